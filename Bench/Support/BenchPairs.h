//===- Bench/Support/BenchPairs.h - Library cases timed beside anchors ---===//
//
// This machine's speed swings from one second to the next, so a library case
// and its anchor are never timed one after the other. Each pair runs in
// alternating chunks inside one run (the order flips every round); each round
// gives one ratio, anchor time / library time (above 1: the library is
// faster), and the table reports the median of those paired ratios beside the
// pair's goal with MET or SHORT.
//
// Register pairs with AddPair, then call RunPairs() (after the Google
// Benchmark cases, if the program has any). Give both sides exactly the same
// work: no copy or allocation on one side that the other does not make.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace BenchPairs {

/// One unit of work; called many times in a row.
using TWork = std::function<void()>;

struct TPair {
    std::string Name;       ///< what is measured, e.g. "CalcCheckSum 1500 B"
    std::string AnchorName; ///< what it is measured beside, e.g. "RFC 1071 loop"
    double Goal;            ///< the least acceptable speed ratio (anchor / library)
    TWork Library;
    TWork Anchor;
};

inline std::vector<TPair>& Pairs() {
    static std::vector<TPair> Registered;
    return Registered;
}

/// Registers a pair. AGoal is the least speed ratio anchor/library that
/// counts as met (1.0: as fast as the anchor; 0.95: at most 1/0.95 the time).
inline void AddPair(std::string AName, std::string AAnchorName, double AGoal, TWork ALibrary,
                    TWork AAnchor) {
    Pairs().push_back(
        {std::move(AName), std::move(AAnchorName), AGoal, std::move(ALibrary), std::move(AAnchor)});
}

inline double SecondsOf(const TWork& AWork, long ACount) {
    const auto Start = std::chrono::steady_clock::now();
    for (long I = 0; I < ACount; ++I) {
        AWork();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

/// The count of calls that takes about AChunkSeconds.
inline long Calibrate(const TWork& AWork, double AChunkSeconds) {
    long Count = 1;
    for (;;) {
        const double Seconds = SecondsOf(AWork, Count);
        if (Seconds >= AChunkSeconds / 4 || Count > (1L << 40)) {
            return std::max(1L, static_cast<long>(Count * AChunkSeconds / std::max(Seconds, 1e-9)));
        }
        Count *= 4;
    }
}

inline double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    const size_t N = AValues.size();
    return N % 2 ? AValues[N / 2] : (AValues[N / 2 - 1] + AValues[N / 2]) / 2;
}

/// The median ratio of one pair over ARounds alternating rounds.
inline double MeasurePair(const TPair& APair, int ARounds, double AChunkSeconds) {
    // One call of each side first: work done only once (tables read on first
    // use, memory touched the first time) must not set the chunk counts.
    APair.Library();
    APair.Anchor();
    const long LibraryCount = Calibrate(APair.Library, AChunkSeconds);
    const long AnchorCount = Calibrate(APair.Anchor, AChunkSeconds);
    std::vector<double> Ratios;
    for (int Round = 0; Round < ARounds; ++Round) {
        double Library = 0, Anchor = 0;
        if (Round % 2 == 0) {
            Library = SecondsOf(APair.Library, LibraryCount) / LibraryCount;
            Anchor = SecondsOf(APair.Anchor, AnchorCount) / AnchorCount;
        } else {
            Anchor = SecondsOf(APair.Anchor, AnchorCount) / AnchorCount;
            Library = SecondsOf(APair.Library, LibraryCount) / LibraryCount;
        }
        Ratios.push_back(Anchor / Library);
    }
    return Median(Ratios);
}

/// Runs every registered pair and prints the table. BENCH_PAIR_ROUNDS and
/// BENCH_PAIR_CHUNK_MS in the environment change the rounds (default 15) and
/// the chunk length (default 20 ms). Returns the number of pairs short of
/// their goal.
inline int RunPairs(const char* ATitle) {
    const char* RoundsText = std::getenv("BENCH_PAIR_ROUNDS");
    const char* ChunkText = std::getenv("BENCH_PAIR_CHUNK_MS");
    const int Rounds = RoundsText ? std::max(1, std::atoi(RoundsText)) : 15;
    const double Chunk = (ChunkText ? std::max(1, std::atoi(ChunkText)) : 20) / 1000.0;
    std::printf("\n%s: speed ratio = anchor time / library time, median of %d paired rounds\n",
                ATitle, Rounds);
    std::printf("%-44s %-28s %8s %8s  %s\n", "case", "anchor", "ratio", "goal", "");
    int Short = 0;
    for (const TPair& Pair : Pairs()) {
        const double Ratio = MeasurePair(Pair, Rounds, Chunk);
        const bool Met = Ratio >= Pair.Goal;
        Short += Met ? 0 : 1;
        std::printf("%-44s %-28s %8.2f %8.2f  %s\n", Pair.Name.c_str(), Pair.AnchorName.c_str(),
                    Ratio, Pair.Goal, Met ? "MET" : "SHORT");
        std::fflush(stdout);
    }
    return Short;
}

} // namespace BenchPairs
