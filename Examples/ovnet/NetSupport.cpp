//===- Examples/ovnet/NetSupport.cpp - Sockets through GStack for ovnet ---===//
#include "NetSupport.h"

#include "Commands.h"

#include "Orvo/Platform/Ws2_32.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ovnet {

using namespace Orvo;

bool ParsePort(const char* AText, uint16_t& VPort) {
    char* End = nullptr;
    const long Value = std::strtol(AText, &End, 10);
    if (*AText == 0 || *End != 0 || Value < 0 || Value > 65535) {
        Failure(std::string(AText) + " is not a port number");
        return false;
    }
    VPort = static_cast<uint16_t>(Value);
    return true;
}

bool TakeTimeout(std::vector<char*>& VArgs, int32_t& VTimeout) {
    const auto At = std::find_if(VArgs.begin(), VArgs.end(),
                                 [](const char* A) { return std::strcmp(A, "--timeout") == 0; });
    if (At == VArgs.end()) {
        return true;
    }
    char* End = nullptr;
    const long Value = At + 1 == VArgs.end() ? -1 : std::strtol(*(At + 1), &End, 10);
    if (Value < 0 || Value > INT32_MAX || !End || *End != 0 || End == *(At + 1)) {
        Failure("--timeout takes a count of milliseconds");
        return false;
    }
    VTimeout = static_cast<int32_t>(Value);
    VArgs.erase(At, At + 2);
    return true;
}

TOvStackSocketHandle ListenReusable(const string& AAddress, uint16_t& VPort,
                                    TOvIPVersion AVersion) {
    const TOvStackSocketHandle Listener = GStack->NewSocketHandle(1, 6, AVersion, false);
    try {
        GStack->SetSocketOption(Listener, Win::SOL_SOCKET, Win::SO_REUSEADDR, 1);
        GStack->Bind(Listener, AAddress, VPort, AVersion);
        GStack->Listen(Listener, 64);
    } catch (...) {
        GStack->Disconnect(Listener);
        throw;
    }
    string IP;
    GStack->GetSocketName(Listener, IP, VPort);
    return Listener;
}

} // namespace ovnet
