//===- Tests/Support/TestExceptions.h - Checking what a call raised ------===//
//
// A test that looks into an exception must also fail when the call raises
// nothing at all; a bare try/catch around the call passes in that case.
// ExpectRaises runs the call, hands the exception it raised to the checks,
// and fails the test when the call returns.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace Orvo::Testing {

/// Runs ACall, which must raise E (or a descendant of E), and calls ACheck
/// with the raised object itself (not a copy, so its exact class is kept).
/// Adds a failure at the caller's line when ACall returns normally; an
/// exception of another class passes through and fails the test as escaped.
/// (The caller's file and line come from the compiler's builtins, which both
/// GCC and clang provide where std::source_location is missing.)
template <class E, class TCall, class TCheck>
void ExpectRaises(TCall&& ACall, TCheck&& ACheck, const char* AFile = __builtin_FILE(),
                  int ALine = __builtin_LINE()) {
    static_assert(std::is_base_of_v<Exception, E>, "E must be one of the library's exceptions");
    try {
        std::forward<TCall>(ACall)();
    } catch (const E& Raised) {
        std::forward<TCheck>(ACheck)(Raised);
        return;
    }
    ADD_FAILURE_AT(AFile, ALine) << "the call returned instead of raising "
                                 << StringToUtf8(E::StaticClassName());
}

} // namespace Orvo::Testing
