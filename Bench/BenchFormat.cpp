//===- Bench/BenchFormat.cpp - OrvoFormat beside snprintf ------------------===//
//
// The two texts the library formats most: the socket error message and an
// HTTP-date-like line, each with OrvoFormat and with snprintf writing the
// same text. The ratio OrvoFormat / snprintf is printed at the end.
//
//===----------------------------------------------------------------------===//
#include "System/OvGlobalFormat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace Orvo;

namespace {

const string kRefused = u"Connection refused.";
const string kDay = u"Tue";
const string kMonth = u"Jan";

void OrvoSocketError(benchmark::State& AState) {
    for (auto _ : AState) {
        string Text = OrvoFormat(u"Socket Error # %d\r\n%s", {int32_t{10061}, kRefused});
        benchmark::DoNotOptimize(Text);
    }
}

void SnprintfSocketError(benchmark::State& AState) {
    for (auto _ : AState) {
        char Buf[64];
        int N =
            std::snprintf(Buf, sizeof Buf, "Socket Error # %d\r\n%s", 10061, "Connection refused.");
        benchmark::DoNotOptimize(N);
        benchmark::DoNotOptimize(Buf);
    }
}

void OrvoHttpDate(benchmark::State& AState) {
    for (auto _ : AState) {
        string Text = OrvoFormat(
            u"%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT",
            {kDay, int32_t{2}, kMonth, int32_t{2026}, int32_t{9}, int32_t{5}, int32_t{0}});
        benchmark::DoNotOptimize(Text);
    }
}

void SnprintfHttpDate(benchmark::State& AState) {
    for (auto _ : AState) {
        char Buf[64];
        int N = std::snprintf(Buf, sizeof Buf, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", "Tue", 2,
                              "Jan", 2026, 9, 5, 0);
        benchmark::DoNotOptimize(N);
        benchmark::DoNotOptimize(Buf);
    }
}

BENCHMARK(OrvoSocketError);
BENCHMARK(SnprintfSocketError);
BENCHMARK(OrvoHttpDate);
BENCHMARK(SnprintfHttpDate);

// Nanoseconds per call of AFn, measured over a fixed number of calls.
template <class F> double NanosPerCall(F AFn) {
    constexpr int kCalls = 200000;
    const auto Start = std::chrono::steady_clock::now();
    for (int I = 0; I < kCalls; ++I) {
        AFn();
    }
    const auto Elapsed = std::chrono::steady_clock::now() - Start;
    return std::chrono::duration<double, std::nano>(Elapsed).count() / kCalls;
}

void PrintRatios() {
    char Buf[64];
    const double OrvoError = NanosPerCall([] {
        string T = OrvoFormat(u"Socket Error # %d\r\n%s", {int32_t{10061}, kRefused});
        benchmark::DoNotOptimize(T);
    });
    const double CError = NanosPerCall([&] {
        int N =
            std::snprintf(Buf, sizeof Buf, "Socket Error # %d\r\n%s", 10061, "Connection refused.");
        benchmark::DoNotOptimize(N);
        benchmark::DoNotOptimize(Buf);
    });
    const double OrvoDate = NanosPerCall([] {
        string T = OrvoFormat(
            u"%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT",
            {kDay, int32_t{2}, kMonth, int32_t{2026}, int32_t{9}, int32_t{5}, int32_t{0}});
        benchmark::DoNotOptimize(T);
    });
    const double CDate = NanosPerCall([&] {
        int N = std::snprintf(Buf, sizeof Buf, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", "Tue", 2,
                              "Jan", 2026, 9, 5, 0);
        benchmark::DoNotOptimize(N);
        benchmark::DoNotOptimize(Buf);
    });
    std::printf("socket error: OrvoFormat %.1f ns, snprintf %.1f ns, ratio %.2f\n", OrvoError,
                CError, OrvoError / CError);
    std::printf("http date:    OrvoFormat %.1f ns, snprintf %.1f ns, ratio %.2f\n", OrvoDate, CDate,
                OrvoDate / CDate);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
