//===- Examples/ovnet/Demo.cpp - "ovnet demo": the steps in their order ---===//
//
// The one list of the demo's steps, in the order they run: the library frame
// first, then the utilities, the components, the stack, Windows Sockets and
// names. Each step is defined beside the commands of its subject (Demo.h).
//
//===----------------------------------------------------------------------===//
#include "Demo.h"
#include "Commands.h"

#include <cstdio>
#include <exception>
#include <string>

namespace ovnet {

namespace {

struct TDemoStep {
    const char* Title;
    void (*Run)(); ///< raises (any std::exception) when the step fails
};

constexpr TDemoStep kSteps[] = {
    {"module shutdown and start-up order", &ShowUnitOrder},
    {"stack usage references", &ShowStackLifetime},
    {"a socket error translated and raised", &ShowSocketError},
    {"IP address text and header splitting", &DemoAddresses},
    {"Text encodings", &DemoEncodings},
    {"components: status texts and nested progress", &DemoComponents},
    {"stack: localhost in both families", &DemoResolve},
    {"stack: the machine's local addresses", &DemoLocalAddresses},
    {"stack: a TCP echo through GStack", &DemoEcho},
    {"stack: a datagram with its destination and hop limit", &DemoDatagram},
    {"stack: a wait on a socket set", &DemoSocketSet},
    {"stack: a file served with GServeFileProc", &DemoServeFile},
    {"Windows Sockets entry points: TCP round trip on loopback", &DemoWinsock},
    {"host names: IDN forms and address info on both paths", &DemoNames},
};

int RunDemo(TArgs AArgs) {
    if (!AArgs.empty()) {
        return kUsageError;
    }
    int Failed = 0;
    for (const TDemoStep& Step : kSteps) {
        std::printf("== %s\n", Step.Title);
        try {
            Step.Run();
        } catch (const std::exception& E) {
            std::fflush(stdout);
            Failure(std::string("demo step \"") + Step.Title + "\" failed: " + OneLineMessage(E));
            ++Failed;
        }
    }
    if (Failed) {
        std::printf("demo failed: %d step%s\n", Failed, Failed == 1 ? "" : "s");
        return kFailure;
    }
    std::printf("demo finished\n");
    return kSuccess;
}

OVNET_COMMAND("demo", "demo", "a short tour of the library", RunDemo);

} // namespace

} // namespace ovnet
