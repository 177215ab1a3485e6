//===- Bench/BenchFormat.cpp - OrvoFormat beside snprintf ------------------===//
//
// The two texts the library formats most, the socket error message and an
// HTTP-date-like line, with OrvoFormat beside snprintf writing the same text
// into a string of its own (OrvoFormat returns a new string), timed in
// alternation (Support/BenchPairs.h).
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvGlobalFormat.h"
#include "Support/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace Orvo;

namespace {

const string kRefused = u"Connection refused.";
const string kDay = u"Tue";
const string kMonth = u"Jan";

/// A string made from the bytes snprintf wrote, as OrvoFormat makes one.
std::string Text(const char* ABuffer, int ALength) {
    return std::string(ABuffer, ALength > 0 ? static_cast<size_t>(ALength) : 0);
}

} // namespace

int main() {
    BenchPairs::AddPair(
        "OrvoFormat, socket error", "snprintf into a string", 1.2,
        [] {
            string T = OrvoFormat(u"Socket Error # %d\r\n%s", {int32_t{10061}, kRefused});
            benchmark::DoNotOptimize(T.data());
        },
        [] {
            char Buf[64];
            const int N = std::snprintf(Buf, sizeof Buf, "Socket Error # %d\r\n%s", 10061,
                                        "Connection refused.");
            std::string T = Text(Buf, N);
            benchmark::DoNotOptimize(T.data());
        });
    BenchPairs::AddPair(
        "OrvoFormat, HTTP date", "snprintf into a string", 1.2,
        [] {
            string T = OrvoFormat(
                u"%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT",
                {kDay, int32_t{2}, kMonth, int32_t{2026}, int32_t{9}, int32_t{5}, int32_t{0}});
            benchmark::DoNotOptimize(T.data());
        },
        [] {
            char Buf[64];
            const int N = std::snprintf(Buf, sizeof Buf, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT",
                                        "Tue", 2, "Jan", 2026, 9, 5, 0);
            std::string T = Text(Buf, N);
            benchmark::DoNotOptimize(T.data());
        });
    BenchPairs::RunPairs("BenchFormat");
    return 0;
}
