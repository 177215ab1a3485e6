//===- Examples/ovnet/Main.cpp - The ovnet command-line demo -------------===//
#include "Commands.h"

#include "Rtl/RtlException.h"
#include "Rtl/RtlString.h"
#include "System/OrvoSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ovnet {

std::vector<TCommand>& Commands() {
    static std::vector<TCommand> C;
    return C;
}

std::vector<TDemoStep>& DemoSteps() {
    static std::vector<TDemoStep> S;
    return S;
}

void PrintLine(const std::u16string& AText) {
    std::printf("%s\n", Orvo::StringToUtf8(AText).c_str());
}

namespace {

int RunDemo(TArgs) {
    auto Steps = DemoSteps();
    std::stable_sort(Steps.begin(), Steps.end(),
                     [](const TDemoStep& A, const TDemoStep& B) { return A.Order < B.Order; });
    for (const TDemoStep& Step : Steps) {
        std::printf("== %s\n", Step.Title);
        Step.Run();
    }
    std::printf("demo finished\n");
    return 0;
}

OVNET_COMMAND("demo", "demo                      a short tour of the library", RunDemo);

int Usage() {
    std::fprintf(stderr, "usage: ovnet COMMAND [ARGS...]\n");
    auto Sorted = Commands();
    std::sort(Sorted.begin(), Sorted.end(),
              [](const TCommand& A, const TCommand& B) { return std::strcmp(A.Name, B.Name) < 0; });
    for (const TCommand& C : Sorted) {
        std::fprintf(stderr, "  ovnet %s\n", C.Usage);
    }
    return 2;
}

} // namespace

} // namespace ovnet

int main(int argc, char** argv) {
    if (argc < 2) {
        return ovnet::Usage();
    }
    for (const ovnet::TCommand& C : ovnet::Commands()) {
        if (std::strcmp(C.Name, argv[1]) == 0) {
            Orvo::Initialize();
            int Result = 1;
            try {
                Result = C.Run(ovnet::TArgs(argv + 2, static_cast<size_t>(argc - 2)));
            } catch (const std::exception& E) {
                std::fprintf(stderr, "ovnet: %s\n", E.what());
            }
            Orvo::Finalize();
            return Result;
        }
    }
    return ovnet::Usage();
}
