//===- Fuzz/FuzzLineReader.cpp - Characters and lines from arbitrary bytes ===//
//
// Byte 0 picks an encoding, byte 1 a maximum line length; the rest is the
// stream. Lines are read to the end (each call must make progress or stop),
// and single characters are decoded from the buffer and from the stream.
// Only the documented exceptions may come out. Lines read from a stream
// without a memory block must be the same as from one with it, and every
// line and position must be those of a plain model of the line rules: a line
// is read in chunks of 2048 bytes from its start; LF, CR LF and a lone CR
// end it (a CR as the last byte of a chunk ends it alone); the line-end bytes
// are never part of it; a line longer than the maximum is cut there and the
// rest stays for the next call.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlStreams.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobalText.h"

#include <algorithm>
#include <cstdlib>

using namespace Orvo;

namespace {

TOvTextEncodingRef PickEncoding(uint8_t AChoice) {
    switch (AChoice % 7) {
    case 0:
        return OrvoTextEncoding_ASCII();
    case 1:
        return OrvoTextEncoding_8Bit();
    case 2:
        return OrvoTextEncoding_UTF7();
    case 3:
        return OrvoTextEncoding_UTF8();
    case 4:
        return OrvoTextEncoding_UTF16LE();
    case 5:
        return OrvoTextEncoding_UTF16BE();
    default:
        return OrvoTextEncoding(uint16_t(932));
    }
}

/// The same bytes without a memory block to look at: the line reader must
/// take the reading path and come to the same lines.
class TReadOnlyBytesStream : public TBytesStream {
public:
    using TBytesStream::TBytesStream;
    const uint8_t* MemoryBlock() const noexcept override { return nullptr; }
};

void Check(bool ACondition) {
    if (!ACondition) {
        std::abort();
    }
}

/// One line by the rules: its bytes and the position after it; false at the end.
bool ModelLine(const TBytes& ABytes, int64_t& APosition, int32_t AMax, TBytes& ALine) {
    constexpr size_t kChunk = 2048;
    ALine.clear();
    const size_t Size = ABytes.size();
    size_t Pos = static_cast<size_t>(APosition);
    if (Pos >= Size) {
        return false;
    }
    const size_t Max = AMax < 0 ? size_t{INT32_MAX} : static_cast<size_t>(AMax);
    bool End = false;
    while (Pos < Size && !End) {
        const size_t N = std::min(kChunk, Size - Pos);
        size_t K = N;
        size_t C = N;
        for (size_t I = 0; I < N; ++I) {
            const uint8_t B = ABytes[Pos + I];
            if (B == 10 || B == 13) {
                K = I;
                C = I + 1 + (B == 13 && I + 1 < N && ABytes[Pos + I + 1] == 10 ? 1 : 0);
                End = true;
                break;
            }
        }
        if (ALine.size() + K > Max) {
            K = Max - ALine.size();
            C = K; // the rest of the line and its end stay
            End = true;
        }
        ALine.insert(ALine.end(), ABytes.begin() + static_cast<long>(Pos),
                     ABytes.begin() + static_cast<long>(Pos + K));
        Pos += C;
    }
    APosition = static_cast<int64_t>(Pos);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Orvo::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize < 2 || ASize > 1 << 15) {
        return 0;
    }
    auto Encoding = PickEncoding(AData[0]);
    const int32_t Max = AData[1] == 0xFF ? -1 : AData[1] * 17;
    const TBytes Bytes(AData + 2, AData + ASize);

    TBytesStream Stream(Bytes);
    TReadOnlyBytesStream Reading(Bytes);
    string Line;
    string ReadLine;
    int64_t Before = Stream.Position();
    int64_t ModelPosition = 0;
    TBytes ModelBytes;
    for (;;) {
        const bool Got = ReadLnFromStream(&Stream, Line, Max, Encoding);
        Check(ReadLnFromStream(&Reading, ReadLine, Max, Encoding) == Got);
        Check(ReadLine == Line && Reading.Position() == Stream.Position());
        Check(ModelLine(Bytes, ModelPosition, Max, ModelBytes) == Got);
        Check(ModelPosition == Stream.Position());
        Check(Line == (Got ? Encoding->GetString(ModelBytes) : string()));
        if (!Got) {
            break;
        }
        const int64_t After = Stream.Position();
        Check(After <= Stream.Size());
        if (After == Before) {
            Check(Max == 0); // only a maximum of 0 may leave the stream where it was
            break;
        }
        Before = After;
    }

    for (int32_t Index = 0; Index <= static_cast<int32_t>(Bytes.size()) && Index < 64; ++Index) {
        try {
            char16_t C = 0;
            const int32_t Used = BytesToChar(Bytes, C, Index, Encoding);
            Check(Used >= 1 && Index + Used <= static_cast<int32_t>(Bytes.size()));
        } catch (const EAssertionFailed&) {
        } catch (const EOvException&) {
            std::abort(); // BytesToChar raises only assertion failures and argument errors
        } catch (const Exception&) {
        }
    }

    TBytesStream Chars(Bytes);
    for (int K = 0; K < 64; ++K) {
        const int64_t At = Chars.Position();
        try {
            char16_t C = 0;
            const int32_t Used = ReadCharFromStream(&Chars, C, Encoding);
            if (Used == 0) {
                Check(At == Chars.Size());
                break;
            }
            Check(Chars.Position() == At + Used);
        } catch (const EAssertionFailed&) {
            break;
        } catch (const EOvException&) {
            Check(Chars.Position() == At); // "Unable to read byte": position restored
            break;
        } catch (const Exception&) {
            Check(Chars.Position() == At);
            break;
        }
    }
    return 0;
}
