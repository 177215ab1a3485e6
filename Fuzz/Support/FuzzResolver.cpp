//===- Fuzz/Support/FuzzResolver.cpp - Fuzz targets resolve on the machine ===//
//
// Linked into every fuzz target: before libFuzzer's main runs (one thread),
// the process takes the test programs' resolver configuration, so no input
// can make a target query the machine's name server. Where the namespace is
// refused the target says so once and runs on; the targets resolve only
// through models or numeric forms.
//
//===----------------------------------------------------------------------===//
#include "Support/TestResolver.h"

#include <cstdio>

namespace {

[[gnu::constructor]] void IsolateBeforeMain() {
    const std::string& Refusal = Orvo::Testing::IsolateResolver();
    if (!Refusal.empty()) {
        std::fprintf(stderr, "fuzz: the machine's resolver stays: %s\n", Refusal.c_str());
    }
}

} // namespace
