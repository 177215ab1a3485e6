//===- Bench/Support/WarmPairs.h - Pairs registered after a first call ---===//
//
// BenchPairs calibrates each side from its first calls, so work that a side
// does only once (tables read on first use, buffers touched the first time)
// would set its count of calls per chunk far too low. AddWarmPair runs each
// side once before it registers the pair.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "BenchPairs.h"

namespace BenchPairs {

/// AddPair after one call of ALibrary and one of AAnchor.
inline void AddWarmPair(std::string AName, std::string AAnchorName, double AGoal, TWork ALibrary,
                        TWork AAnchor) {
    ALibrary();
    AAnchor();
    AddPair(std::move(AName), std::move(AAnchorName), AGoal, std::move(ALibrary),
            std::move(AAnchor));
}

} // namespace BenchPairs
