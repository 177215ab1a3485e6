//===- Bench/BenchStack.cpp - Checksum and address checks beside anchors --===//
//
// CalcCheckSum over 20, 64, 576 and 1500 bytes beside the byte-pair loop of
// RFC 1071 section 4.1 (a 32-bit sum of 16-bit words, folded at the end);
// IsIP and ResolveHost of an IPv4 literal beside inet_pton. The Google
// Benchmark cases give the absolute times; the pairs at the end time each
// case and its anchor in alternation and print the median ratios.
//
//===----------------------------------------------------------------------===//
#include "Support/BenchPairs.h"
#include "System/OrvoSystem.h"
#include "System/OvStack.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kSizes[] = {20, 64, 576, 1500};

// A packet-like buffer: every byte differs from its neighbours.
Orvo::TOvBytes Packet(int ASize) {
    Orvo::TOvBytes Data(static_cast<size_t>(ASize));
    for (size_t I = 0; I < Data.size(); ++I) {
        Data[I] = static_cast<uint8_t>(I * 131 + 7);
    }
    return Data;
}

// RFC 1071, section 4.1: add 16-bit words into a 32-bit sum, the odd byte
// alone, fold the carries, invert.
uint16_t RfcChecksum(const uint8_t* AAddr, size_t ACount) {
    uint32_t Sum = 0;
    while (ACount > 1) {
        uint16_t Word;
        std::memcpy(&Word, AAddr, sizeof(Word));
        Sum += Word;
        AAddr += 2;
        ACount -= 2;
    }
    if (ACount > 0) {
        Sum += *AAddr;
    }
    while (Sum >> 16) {
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    }
    return static_cast<uint16_t>(~Sum);
}

// CalcCheckSum has a body in the abstract stack itself.
Orvo::TOvStack& Stack() {
    static Orvo::TOvStack Instance;
    return Instance;
}

const Orvo::string kLiteral = u"192.168.1.20";
const std::string kLiteral8 = "192.168.1.20";
const Orvo::string kShortLiteral = u"1.2.3.4";
const std::string kShortLiteral8 = "1.2.3.4";

void BM_CalcCheckSum(benchmark::State& AState) {
    const Orvo::TOvBytes Data = Packet(static_cast<int>(AState.range(0)));
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Stack().CalcCheckSum(Data));
    }
    AState.SetBytesProcessed(AState.iterations() * AState.range(0));
}
BENCHMARK(BM_CalcCheckSum)->Arg(20)->Arg(64)->Arg(576)->Arg(1500);

void BM_RfcChecksum(benchmark::State& AState) {
    const Orvo::TOvBytes Data = Packet(static_cast<int>(AState.range(0)));
    for (auto _ : AState) {
        benchmark::DoNotOptimize(RfcChecksum(Data.data(), Data.size()));
    }
    AState.SetBytesProcessed(AState.iterations() * AState.range(0));
}
BENCHMARK(BM_RfcChecksum)->Arg(20)->Arg(64)->Arg(576)->Arg(1500);

void BM_IsIP(benchmark::State& AState) {
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Orvo::TOvStack::IsIP(kLiteral));
    }
}
BENCHMARK(BM_IsIP);

void BM_ResolveHostLiteral(benchmark::State& AState) {
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Stack().ResolveHost(kLiteral, Orvo::Ov_IPv4));
    }
}
BENCHMARK(BM_ResolveHostLiteral);

void BM_inet_pton(benchmark::State& AState) {
    in_addr Address;
    for (auto _ : AState) {
        benchmark::DoNotOptimize(inet_pton(AF_INET, kLiteral8.c_str(), &Address));
        benchmark::DoNotOptimize(Address);
    }
}
BENCHMARK(BM_inet_pton);

void AddPairs() {
    static std::vector<Orvo::TOvBytes> Buffers;
    Buffers.reserve(std::size(kSizes));
    for (const int Size : kSizes) {
        Buffers.push_back(Packet(Size));
        const Orvo::TOvBytes& Data = Buffers.back();
        BenchPairs::AddPair(
            "CalcCheckSum " + std::to_string(Size) + " B", "RFC 1071 4.1 loop",
            Size == 1500 ? 4.0 : 1.0,
            [&Data] { benchmark::DoNotOptimize(Stack().CalcCheckSum(Data)); },
            [&Data] { benchmark::DoNotOptimize(RfcChecksum(Data.data(), Data.size())); });
    }
    auto Pton = [] {
        in_addr Address;
        benchmark::DoNotOptimize(inet_pton(AF_INET, kLiteral8.c_str(), &Address));
        benchmark::DoNotOptimize(Address);
    };
    BenchPairs::AddPair(
        "IsIP 192.168.1.20", "inet_pton", 1.0,
        [] { benchmark::DoNotOptimize(Orvo::TOvStack::IsIP(kLiteral)); }, Pton);
    BenchPairs::AddPair(
        "ResolveHost 192.168.1.20", "inet_pton", 1.0,
        [] { benchmark::DoNotOptimize(Stack().ResolveHost(kLiteral, Orvo::Ov_IPv4)); }, Pton);
    // The result of ResolveHost is a new string; up to seven UTF-16 units it
    // lives inside the string object, longer ones take a heap block that
    // inet_pton never needs. This pair shows the cost without that block.
    BenchPairs::AddPair(
        "ResolveHost 1.2.3.4 (no heap block)", "inet_pton", 1.0,
        [] { benchmark::DoNotOptimize(Stack().ResolveHost(kShortLiteral, Orvo::Ov_IPv4)); },
        [] {
            in_addr Address;
            benchmark::DoNotOptimize(inet_pton(AF_INET, kShortLiteral8.c_str(), &Address));
            benchmark::DoNotOptimize(Address);
        });
}

} // namespace

int main(int argc, char** argv) {
    Orvo::Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    AddPairs();
    BenchPairs::RunPairs("BenchStack");
    benchmark::Shutdown();
    Orvo::Finalize();
    return 0;
}
