//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeText.cpp - IPv4 and IPv6 text forms -----------===//
//
// inet_ntop and inet_pton for the text forms of Ws2_32Text.cpp.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <arpa/inet.h>
#include <sys/socket.h>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

bool Ipv6ToText(const uint8_t AAddress[16], char* AText, size_t ASize) {
    return inet_ntop(AF_INET6, AAddress, AText, static_cast<socklen_t>(ASize)) != nullptr;
}

bool TextToIpv6(const char* AText, uint8_t AAddress[16]) {
    return inet_pton(AF_INET6, AText, AAddress) == 1;
}

bool TextToIpv4(const char* AText, uint8_t AAddress[4]) {
    return inet_pton(AF_INET, AText, AAddress) == 1;
}

} // namespace Orvo::Win::Bridge
