//===- Bench/BenchEncoding.cpp - Encodings and the line reader -----------===//
//
// UTF-8 encoding and decoding beside ICU (u_strToUTF8, u_strFromUTF8) and
// iconv over ASCII-only and mixed text; ASCII and 8-bit beside a plain loop;
// ReadLnFromStream over CR LF lines in a memory stream beside a memchr line
// splitter that builds the same UTF-16 lines. Compare bytes_per_second of a
// case with its anchor in the same run.
//
//===----------------------------------------------------------------------===//
#include "Rtl/RtlStreams.h"
#include "Rtl/RtlString.h"
#include "System/OrvoSystem.h"
#include "System/OvGlobalEncoding.h"
#include "System/OvGlobalText.h"

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ustring.h>

#include <cstring>

using namespace Orvo;

namespace {

constexpr size_t kTextUnits = 64 * 1024;

/// Text of about kTextUnits UTF-16 units: ASCII only, or a mix of ASCII,
/// Latin accents, CJK and emoji.
const string& SampleText(bool AMixed) {
    static const string kAscii = [] {
        string S;
        while (S.size() < kTextUnits) {
            S += u"The quick brown fox jumps over the lazy dog. 0123456789\r\n";
        }
        return S;
    }();
    static const string kMixed = [] {
        string S;
        while (S.size() < kTextUnits) {
            S += u"Caf\u00E9 cr\u00E8me br\u00FBl\u00E9e, \u65E5\u672C\u8A9E\u306E\u30C6\u30AD"
                 u"\u30B9\u30C8 \U0001F600\U0001F680 na\u00EFve r\u00E9sum\u00E9. ";
        }
        return S;
    }();
    return AMixed ? kMixed : kAscii;
}

const TOvBytes& SampleUtf8(bool AMixed) {
    static const TOvBytes kAscii = OrvoTextEncoding_UTF8()->GetBytes(SampleText(false));
    static const TOvBytes kMixed = OrvoTextEncoding_UTF8()->GetBytes(SampleText(true));
    return AMixed ? kMixed : kAscii;
}

void Utf8GetBytes(benchmark::State& AState) {
    const string& Text = SampleText(AState.range(0) != 0);
    auto Utf8 = OrvoTextEncoding_UTF8();
    for (auto _ : AState) {
        TOvBytes Bytes = Utf8->GetBytes(Text);
        benchmark::DoNotOptimize(Bytes.data());
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Text.size() * 2));
}

void IcuStrToUtf8(benchmark::State& AState) {
    const string& Text = SampleText(AState.range(0) != 0);
    std::vector<char> Out(Text.size() * 3);
    for (auto _ : AState) {
        UErrorCode Err = U_ZERO_ERROR;
        int32_t N = 0;
        u_strToUTF8(Out.data(), static_cast<int32_t>(Out.size()), &N, Text.data(),
                    static_cast<int32_t>(Text.size()), &Err);
        benchmark::DoNotOptimize(N);
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Text.size() * 2));
}

void IconvToUtf8(benchmark::State& AState) {
    const string& Text = SampleText(AState.range(0) != 0);
    std::vector<char> Out(Text.size() * 3);
    iconv_t Cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : AState) {
        char* In = const_cast<char*>(reinterpret_cast<const char*>(Text.data()));
        size_t InLeft = Text.size() * 2;
        char* O = Out.data();
        size_t OutLeft = Out.size();
        iconv(Cd, &In, &InLeft, &O, &OutLeft);
        benchmark::DoNotOptimize(O);
    }
    iconv_close(Cd);
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Text.size() * 2));
}

void Utf8GetString(benchmark::State& AState) {
    const TOvBytes& Bytes = SampleUtf8(AState.range(0) != 0);
    auto Utf8 = OrvoTextEncoding_UTF8();
    for (auto _ : AState) {
        string Text = Utf8->GetString(Bytes);
        benchmark::DoNotOptimize(Text.data());
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Bytes.size()));
}

void IcuStrFromUtf8(benchmark::State& AState) {
    const TOvBytes& Bytes = SampleUtf8(AState.range(0) != 0);
    std::vector<UChar> Out(Bytes.size() + 1);
    for (auto _ : AState) {
        UErrorCode Err = U_ZERO_ERROR;
        int32_t N = 0;
        u_strFromUTF8(Out.data(), static_cast<int32_t>(Out.size()), &N,
                      reinterpret_cast<const char*>(Bytes.data()),
                      static_cast<int32_t>(Bytes.size()), &Err);
        benchmark::DoNotOptimize(N);
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Bytes.size()));
}

void IconvFromUtf8(benchmark::State& AState) {
    const TOvBytes& Bytes = SampleUtf8(AState.range(0) != 0);
    std::vector<char> Out(Bytes.size() * 2 + 2);
    iconv_t Cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : AState) {
        char* In = const_cast<char*>(reinterpret_cast<const char*>(Bytes.data()));
        size_t InLeft = Bytes.size();
        char* O = Out.data();
        size_t OutLeft = Out.size();
        iconv(Cd, &In, &InLeft, &O, &OutLeft);
        benchmark::DoNotOptimize(O);
    }
    iconv_close(Cd);
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Bytes.size()));
}

/// The size queries alone (the first of the two passes of GetBytes and
/// GetString).
void Utf8GetByteCount(benchmark::State& AState) {
    const string& Text = SampleText(AState.range(0) != 0);
    auto Utf8 = OrvoTextEncoding_UTF8();
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Utf8->GetByteCount(Text));
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Text.size() * 2));
}

void Utf8GetCharCount(benchmark::State& AState) {
    const TOvBytes& Bytes = SampleUtf8(AState.range(0) != 0);
    auto Utf8 = OrvoTextEncoding_UTF8();
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Utf8->GetCharCount(Bytes));
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Bytes.size()));
}

/// ICU with the same contract as GetBytes: the exact size first, then the
/// conversion into a buffer of that size.
void IcuStrToUtf8Exact(benchmark::State& AState) {
    const string& Text = SampleText(AState.range(0) != 0);
    for (auto _ : AState) {
        UErrorCode Err = U_ZERO_ERROR;
        int32_t N = 0;
        u_strToUTF8(nullptr, 0, &N, Text.data(), static_cast<int32_t>(Text.size()), &Err);
        std::vector<char> Out(static_cast<size_t>(N));
        Err = U_ZERO_ERROR;
        u_strToUTF8(Out.data(), N, &N, Text.data(), static_cast<int32_t>(Text.size()), &Err);
        benchmark::DoNotOptimize(Out.data());
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Text.size() * 2));
}

void IcuStrFromUtf8Exact(benchmark::State& AState) {
    const TOvBytes& Bytes = SampleUtf8(AState.range(0) != 0);
    for (auto _ : AState) {
        UErrorCode Err = U_ZERO_ERROR;
        int32_t N = 0;
        const auto* In = reinterpret_cast<const char*>(Bytes.data());
        u_strFromUTF8(nullptr, 0, &N, In, static_cast<int32_t>(Bytes.size()), &Err);
        string Out(static_cast<size_t>(N), u'\0');
        Err = U_ZERO_ERROR;
        u_strFromUTF8(Out.data(), N, &N, In, static_cast<int32_t>(Bytes.size()), &Err);
        benchmark::DoNotOptimize(Out.data());
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Bytes.size()));
}

/// range(0): 0 ASCII, 1 8-bit.
void SingleByteGetBytes(benchmark::State& AState) {
    const string& Text = SampleText(false);
    auto E = AState.range(0) ? OrvoTextEncoding_8Bit() : OrvoTextEncoding_ASCII();
    for (auto _ : AState) {
        TOvBytes Bytes = E->GetBytes(Text);
        benchmark::DoNotOptimize(Bytes.data());
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Text.size()));
}

void PlainLoopGetBytes(benchmark::State& AState) {
    const string& Text = SampleText(false);
    const char16_t Limit = AState.range(0) ? 0x100 : 0x80;
    for (auto _ : AState) {
        TOvBytes Bytes(Text.size());
        for (size_t I = 0; I < Text.size(); ++I) {
            Bytes[I] = Text[I] < Limit ? static_cast<uint8_t>(Text[I]) : uint8_t('?');
        }
        benchmark::DoNotOptimize(Bytes.data());
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Text.size()));
}

void SingleByteGetString(benchmark::State& AState) {
    const TOvBytes& Bytes = SampleUtf8(false);
    auto E = AState.range(0) ? OrvoTextEncoding_8Bit() : OrvoTextEncoding_ASCII();
    for (auto _ : AState) {
        string Text = E->GetString(Bytes);
        benchmark::DoNotOptimize(Text.data());
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Bytes.size()));
}

void PlainLoopGetString(benchmark::State& AState) {
    const TOvBytes& Bytes = SampleUtf8(false);
    const bool EightBit = AState.range(0) != 0;
    for (auto _ : AState) {
        string Text(Bytes.size(), u'\0');
        for (size_t I = 0; I < Bytes.size(); ++I) {
            Text[I] = EightBit || Bytes[I] < 0x80 ? Bytes[I] : char16_t(0xFFFD);
        }
        benchmark::DoNotOptimize(Text.data());
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Bytes.size()));
}

/// CR LF lines of 20 to 120 bytes, AMiB in total.
const TBytes& LineData(int64_t AMiB) {
    static std::vector<std::pair<int64_t, TBytes>> Cache;
    for (const auto& [Size, Data] : Cache) {
        if (Size == AMiB) {
            return Data;
        }
    }
    TBytes Data;
    const size_t Total = static_cast<size_t>(AMiB) << 20;
    Data.reserve(Total + 128);
    uint32_t Seed = 12345;
    while (Data.size() < Total) {
        Seed = Seed * 1103515245u + 12345u;
        const size_t Length = 20 + (Seed >> 16) % 100;
        for (size_t I = 0; I < Length; ++I) {
            Data.push_back(static_cast<uint8_t>('a' + (I + Seed) % 26));
        }
        Data.push_back('\r');
        Data.push_back('\n');
    }
    Cache.emplace_back(AMiB, std::move(Data));
    return Cache.back().second;
}

void ReadLnFromStreamLines(benchmark::State& AState) {
    const TBytes& Data = LineData(AState.range(0));
    auto Ascii = OrvoTextEncoding_ASCII();
    TBytesStream Stream(Data);
    for (auto _ : AState) {
        Stream.SetPosition(0);
        string Line;
        size_t Lines = 0;
        while (ReadLnFromStream(&Stream, Line, -1, Ascii)) {
            ++Lines;
        }
        benchmark::DoNotOptimize(Lines);
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Data.size()));
}

void MemchrLineSplitter(benchmark::State& AState) {
    const TBytes& Data = LineData(AState.range(0));
    for (auto _ : AState) {
        const uint8_t* P = Data.data();
        const uint8_t* End = P + Data.size();
        string Line;
        size_t Lines = 0;
        while (P < End) {
            const auto* Lf =
                static_cast<const uint8_t*>(std::memchr(P, '\n', static_cast<size_t>(End - P)));
            const uint8_t* LineEnd = Lf ? Lf : End;
            const uint8_t* TextEnd = LineEnd > P && LineEnd[-1] == '\r' ? LineEnd - 1 : LineEnd;
            Line.assign(P, TextEnd); // the same UTF-16 line the reader returns
            benchmark::DoNotOptimize(Line.data());
            ++Lines;
            P = Lf ? Lf + 1 : End;
        }
        benchmark::DoNotOptimize(Lines);
    }
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Data.size()));
}

} // namespace

BENCHMARK(Utf8GetBytes)->Arg(0)->Arg(1);
BENCHMARK(IcuStrToUtf8)->Arg(0)->Arg(1);
BENCHMARK(IcuStrToUtf8Exact)->Arg(0)->Arg(1);
BENCHMARK(IconvToUtf8)->Arg(0)->Arg(1);
BENCHMARK(Utf8GetString)->Arg(0)->Arg(1);
BENCHMARK(IcuStrFromUtf8)->Arg(0)->Arg(1);
BENCHMARK(IcuStrFromUtf8Exact)->Arg(0)->Arg(1);
BENCHMARK(IconvFromUtf8)->Arg(0)->Arg(1);
BENCHMARK(Utf8GetByteCount)->Arg(0)->Arg(1);
BENCHMARK(Utf8GetCharCount)->Arg(0)->Arg(1);
BENCHMARK(SingleByteGetBytes)->Arg(0)->Arg(1);
BENCHMARK(PlainLoopGetBytes)->Arg(0)->Arg(1);
BENCHMARK(SingleByteGetString)->Arg(0)->Arg(1);
BENCHMARK(PlainLoopGetString)->Arg(0)->Arg(1);
BENCHMARK(ReadLnFromStreamLines)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(MemchrLineSplitter)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    Orvo::Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Orvo::Finalize();
    return 0;
}
