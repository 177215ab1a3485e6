//===- Bench/BenchStrings.cpp - String, address and byte hot paths -------===//
//
// Each library hot path beside its anchor over the same input, and the ratio
// (library time / anchor time; below 1 is faster) printed after the run:
//   IPv4ToUInt32 / glibc inet_aton (the same historic forms)
//   IPv6ToOvIPv6Address and MakeCanonicalIPv6Address / glibc inet_pton
//   MakeCanonicalIPv6Address / glibc inet_pton then inet_ntop (text out too)
//   Fetch header splitting and SplitColumns / a std::u16string::find loop
//   PosIdx / std::u16string::find;  ByteIndex / memchr
//
//===----------------------------------------------------------------------===//
#include "Rtl/RtlClasses.h"
#include "Rtl/RtlString.h"
#include "System/OvGlobalBytes.h"
#include "System/OvGlobalIP.h"
#include "System/OvGlobalStrings.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Orvo::string;

const std::vector<std::string> kIPv4 = {
    "192.168.0.1",  "10.0.0.1",      "127.1",          "10.65536",        "3232235521",
    "0xC0A80001",   "0xC0.0xA8.0.1", "0300.0250.0.01", "255.255.255.255", "8.8.4.4",
    "172.16.254.3", "1.2.3.4",       "0.0.0.0",        "224.0.0.251",     "100.64.12.7"};

const std::vector<std::string> kIPv6 = {"::1",
                                        "::",
                                        "fe80::1",
                                        "2001:db8::ff00:42:8329",
                                        "2001:0db8:0000:0000:0000:ff00:0042:8329",
                                        "::ffff:192.168.1.1",
                                        "1:2:3:4:5:6:7:8",
                                        "2606:4700:4700::1111",
                                        "ff02::fb",
                                        "64:ff9b::192.0.2.33"};

std::vector<string> Wide(const std::vector<std::string>& ATexts) {
    std::vector<string> Result;
    for (const auto& T : ATexts) {
        Result.push_back(Orvo::Utf8ToString(T));
    }
    return Result;
}

void BM_IPv4ToUInt32(benchmark::State& AState) {
    const auto Texts = Wide(kIPv4);
    for (auto _ : AState) {
        for (const string& T : Texts) {
            bool Err = false;
            benchmark::DoNotOptimize(Orvo::IPv4ToUInt32(T, Err));
        }
    }
}
BENCHMARK(BM_IPv4ToUInt32);

void BM_inet_aton(benchmark::State& AState) {
    for (auto _ : AState) {
        for (const std::string& T : kIPv4) {
            in_addr Address{};
            benchmark::DoNotOptimize(inet_aton(T.c_str(), &Address));
            benchmark::DoNotOptimize(Address);
        }
    }
}
BENCHMARK(BM_inet_aton);

void BM_IPv6ToOvIPv6Address(benchmark::State& AState) {
    const auto Texts = Wide(kIPv6);
    for (auto _ : AState) {
        for (const string& T : Texts) {
            Orvo::TOvIPv6Address Address;
            bool Err = false;
            Orvo::IPv6ToOvIPv6Address(T, Address, Err);
            benchmark::DoNotOptimize(Address);
        }
    }
}
BENCHMARK(BM_IPv6ToOvIPv6Address);

void BM_MakeCanonicalIPv6Address(benchmark::State& AState) {
    const auto Texts = Wide(kIPv6);
    for (auto _ : AState) {
        for (const string& T : Texts) {
            benchmark::DoNotOptimize(Orvo::MakeCanonicalIPv6Address(T));
        }
    }
}
BENCHMARK(BM_MakeCanonicalIPv6Address);

void BM_inet_pton6(benchmark::State& AState) {
    for (auto _ : AState) {
        for (const std::string& T : kIPv6) {
            in6_addr Address{};
            benchmark::DoNotOptimize(inet_pton(AF_INET6, T.c_str(), &Address));
            benchmark::DoNotOptimize(Address);
        }
    }
}
BENCHMARK(BM_inet_pton6);

// The anchor for MakeCanonicalIPv6Address, which produces text: parse, then
// print the address as text (each result as its own string, like the library's).
void BM_inet_pton_ntop6(benchmark::State& AState) {
    for (auto _ : AState) {
        for (const std::string& T : kIPv6) {
            in6_addr Address{};
            char Text[INET6_ADDRSTRLEN];
            std::string Result;
            if (inet_pton(AF_INET6, T.c_str(), &Address) == 1 &&
                inet_ntop(AF_INET6, &Address, Text, sizeof(Text)) != nullptr) {
                Result = Text;
            }
            benchmark::DoNotOptimize(Result);
        }
    }
}
BENCHMARK(BM_inet_pton_ntop6);

string HeaderBlock() {
    return u"Host: www.example.com\r\n"
           u"User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0\r\n"
           u"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
           u"Accept-Language: en-US,en;q=0.5\r\n"
           u"Accept-Encoding: gzip, deflate, br\r\n"
           u"Connection: keep-alive\r\n"
           u"Cookie: session=0123456789abcdef0123456789abcdef; theme=dark\r\n"
           u"Upgrade-Insecure-Requests: 1\r\n"
           u"Cache-Control: max-age=0\r\n";
}

void BM_FetchHeaders(benchmark::State& AState) {
    const string Block = HeaderBlock();
    for (auto _ : AState) {
        string Rest = Block;
        while (!Rest.empty()) {
            string Value = Orvo::Fetch(Rest, u"\r\n", true, true);
            string Name = Orvo::Fetch(Value, u": ", true, true);
            benchmark::DoNotOptimize(Name);
            benchmark::DoNotOptimize(Value);
        }
    }
}
BENCHMARK(BM_FetchHeaders);

// Starts from its own copy of the block, as the Fetch loop must, so that both
// pay the same set-up and differ only in how they split.
void BM_FindHeaders(benchmark::State& AState) {
    const string Source = HeaderBlock();
    for (auto _ : AState) {
        const string Block = Source;
        size_t Start = 0;
        while (Start < Block.size()) {
            size_t End = Block.find(u"\r\n", Start);
            if (End == string::npos) {
                End = Block.size();
            }
            const size_t Colon = Block.find(u": ", Start);
            string Name, Value;
            if (Colon != string::npos && Colon < End) {
                Name = Block.substr(Start, Colon - Start);
                Value = Block.substr(Colon + 2, End - Colon - 2);
            } else {
                Name = Block.substr(Start, End - Start);
            }
            benchmark::DoNotOptimize(Name);
            benchmark::DoNotOptimize(Value);
            Start = End + 2;
        }
    }
}
BENCHMARK(BM_FindHeaders);

const string kColumns =
    u"  drwxr-xr-x    2 owner    group        4096 Dec 22 12:00 some directory name  ";

void BM_SplitColumns(benchmark::State& AState) {
    Orvo::TStringList List;
    for (auto _ : AState) {
        Orvo::SplitColumns(kColumns, &List, u" ");
        benchmark::DoNotOptimize(List.Count());
    }
}
BENCHMARK(BM_SplitColumns);

// The anchor does the same work: trim, skip empty segments, keep positions.
void BM_FindColumns(benchmark::State& AState) {
    struct TColumn {
        string Text;
        size_t Position;
    };
    std::vector<TColumn> Columns;
    for (auto _ : AState) {
        Columns.clear();
        size_t Start = kColumns.find_first_not_of(u' ');
        const size_t Stop = kColumns.find_last_not_of(u' ') + 1;
        while (Start < Stop) {
            size_t End = kColumns.find(u' ', Start);
            if (End == string::npos || End > Stop) {
                End = Stop;
            }
            if (End > Start) {
                Columns.push_back({kColumns.substr(Start, End - Start), Start + 1});
            }
            Start = End + 1;
        }
        benchmark::DoNotOptimize(Columns.size());
    }
}
BENCHMARK(BM_FindColumns);

string LongText() {
    string Text;
    for (int I = 0; I < 400; ++I) {
        Text += u"the quick brown fox jumps over the lazy dog; ";
    }
    return Text + u"boundary=----=_Part_42";
}

void BM_PosIdx(benchmark::State& AState) {
    const string Text = LongText();
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Orvo::PosIdx(u"boundary=", Text, 1));
    }
}
BENCHMARK(BM_PosIdx);

void BM_u16string_find(benchmark::State& AState) {
    const string Text = LongText();
    const string Needle = u"boundary=";
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Text.find(Needle));
    }
}
BENCHMARK(BM_u16string_find);

Orvo::TOvBytes Packet() {
    Orvo::TOvBytes Bytes(16384, 'a');
    Bytes.back() = '\n';
    return Bytes;
}

void BM_ByteIndex(benchmark::State& AState) {
    const Orvo::TOvBytes Bytes = Packet();
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Orvo::ByteIndex('\n', Bytes, 0));
    }
}
BENCHMARK(BM_ByteIndex);

void BM_memchr(benchmark::State& AState) {
    const Orvo::TOvBytes Bytes = Packet();
    for (auto _ : AState) {
        benchmark::DoNotOptimize(std::memchr(Bytes.data(), '\n', Bytes.size()));
    }
}
BENCHMARK(BM_memchr);

// Keeps each benchmark's time per iteration for the ratios: the median when
// the run is repeated, else the single run's time.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& ARuns) override {
        for (const Run& R : ARuns) {
            const std::string Name = R.run_name.str();
            if (R.run_type == Run::RT_Aggregate && R.aggregate_name == "median") {
                FMedians[Name] = R.GetAdjustedCPUTime();
            } else if (R.run_type == Run::RT_Iteration) {
                FTimes[Name] = R.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(ARuns);
    }
    void PrintRatio(const char* ALibrary, const char* AAnchor) {
        const double Library = TimeOf(ALibrary);
        const double Anchor = TimeOf(AAnchor);
        if (Library > 0 && Anchor > 0) {
            std::printf("ratio %-28s / %-18s %.2f\n", ALibrary, AAnchor, Library / Anchor);
        }
    }

private:
    double TimeOf(const std::string& AName) const {
        const auto Median = FMedians.find(AName);
        if (Median != FMedians.end()) {
            return Median->second;
        }
        const auto Time = FTimes.find(AName);
        return Time != FTimes.end() ? Time->second : 0;
    }

    std::map<std::string, double> FTimes;
    std::map<std::string, double> FMedians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    Reporter.PrintRatio("BM_IPv4ToUInt32", "BM_inet_aton");
    Reporter.PrintRatio("BM_IPv6ToOvIPv6Address", "BM_inet_pton6");
    Reporter.PrintRatio("BM_MakeCanonicalIPv6Address", "BM_inet_pton6");
    Reporter.PrintRatio("BM_MakeCanonicalIPv6Address", "BM_inet_pton_ntop6");
    Reporter.PrintRatio("BM_FetchHeaders", "BM_FindHeaders");
    Reporter.PrintRatio("BM_SplitColumns", "BM_FindColumns");
    Reporter.PrintRatio("BM_PosIdx", "BM_u16string_find");
    Reporter.PrintRatio("BM_ByteIndex", "BM_memchr");
    benchmark::Shutdown();
    return 0;
}
