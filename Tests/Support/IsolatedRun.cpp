//===- Tests/Support/IsolatedRun.cpp - Runs a program with the test resolver ===//
//
// `IsolatedRun PROGRAM ARGS...` runs PROGRAM with the resolver configuration
// of the test programs (Support/TestResolver.h), so the programs CTest runs
// directly (the demo, the README example, the stress program) cannot reach
// the machine's name server either. Where the namespace is refused it says
// why on stderr and runs PROGRAM anyway: those programs resolve only names
// of the hosts file.
//
//===----------------------------------------------------------------------===//
#include "Support/TestResolver.h"

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: IsolatedRun PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::string& Refusal = Orvo::Testing::IsolateResolver();
    if (!Refusal.empty()) {
        std::fprintf(stderr, "IsolatedRun: the machine's resolver stays: %s\n", Refusal.c_str());
    }
    ::execv(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
