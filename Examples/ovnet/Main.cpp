//===- Examples/ovnet/Main.cpp - The ovnet command-line demo -------------===//
#include "Rtl/RtlString.h"
#include "System/OrvoSystem.h"

#include <cstdio>

int main(int argc, char** argv) {
    Orvo::Initialize();
    std::printf("ovnet\n");
    (void)argc;
    (void)argv;
    Orvo::Finalize();
    return 0;
}
