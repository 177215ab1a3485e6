//===- Examples/ovnet/NetSupport.h - Sockets through GStack for ovnet -----===//
//
// The few steps the network commands and the demo share: sending a whole
// buffer, connecting to a host by name or address, listening on a port.
// Callers hold a usage reference (TStackUsage) while they use these.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "StackUsage.h"

#include "Orvo/System/OvGlobalIP.h"
#include "Orvo/System/OvStack.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovnet {

/// Sends all of ABuffer, however many Send calls it takes.
inline void SendAll(Orvo::TOvStackSocketHandle ASocket, const Orvo::TOvBytes& ABuffer) {
    const auto Size = static_cast<int32_t>(ABuffer.size());
    for (int32_t Sent = 0; Sent < Size;) {
        Sent += Orvo::GStack->Send(ASocket, ABuffer, Sent, Size - Sent);
    }
}

/// Ov_IPv6 for a text with a colon (an IPv6 literal), else Ov_IPv4.
inline Orvo::TOvIPVersion VersionOfLiteral(const Orvo::string& AAddress) {
    return AAddress.find(u':') != Orvo::string::npos ? Orvo::Ov_IPv6 : Orvo::Ov_IPv4;
}

/// The canonical form of an address text and its kind ("IPv4", "IPv6"): IPv4
/// text in any of the historic forms, else IPv6 text. False when AText is
/// neither (the empty text included: it would read as 0.0.0.0).
inline bool CanonicalAddress(const Orvo::string& AText, Orvo::string& VCanonical,
                             const char*& VKind) {
    if (AText.empty()) {
        return false;
    }
    if (AText.find(u':') == Orvo::string::npos) {
        VCanonical = Orvo::MakeCanonicalIPv4Address(AText);
        VKind = "IPv4";
    } else {
        VCanonical = Orvo::MakeCanonicalIPv6Address(AText);
        VKind = "IPv6";
    }
    return !VCanonical.empty();
}

/// A stream socket connected to AHost (an address or a name, IPv4 first,
/// then IPv6) on APort, within ATimeoutMS milliseconds for the lookups and
/// the connect together (negative: no limit; 10060 when it passes). Raises
/// the stack's errors.
inline Orvo::TOvStackSocketHandle ConnectToHost(const Orvo::string& AHost, uint16_t APort,
                                                int32_t ATimeoutMS = -1) {
    const auto Start = std::chrono::steady_clock::now();
    const auto Left = [&]() -> int32_t {
        if (ATimeoutMS < 0) {
            return -1;
        }
        const auto Spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - Start)
                               .count();
        return static_cast<int32_t>(std::max<int64_t>(ATimeoutMS - Spent, 0));
    };
    Orvo::TOvIPVersion Version = VersionOfLiteral(AHost);
    Orvo::string Address;
    try {
        Address = Orvo::GStack->ResolveHost(AHost, Version, Left());
    } catch (const Orvo::EOvSocketError& E) {
        if (Version == Orvo::Ov_IPv6 || E.LastError() == 10060) {
            throw;
        }
        Version = Orvo::Ov_IPv6;
        Address = Orvo::GStack->ResolveHost(AHost, Version, Left());
    }
    const Orvo::TOvStackSocketHandle Socket = Orvo::GStack->NewSocketHandle(1, 6, Version, false);
    try {
        Orvo::GStack->Connect(Socket, Address, APort, Version, Left());
    } catch (...) {
        Orvo::GStack->Disconnect(Socket);
        throw;
    }
    return Socket;
}

/// A listening stream socket on AAddress (empty: every address) and VPort
/// (0: one the system chooses, written back).
inline Orvo::TOvStackSocketHandle ListenOn(const Orvo::string& AAddress, uint16_t& VPort,
                                           Orvo::TOvIPVersion AVersion) {
    const Orvo::TOvStackSocketHandle Listener =
        Orvo::GStack->NewSocketHandle(1, 6, AVersion, false);
    Orvo::GStack->Bind(Listener, AAddress, VPort, AVersion);
    Orvo::GStack->Listen(Listener, 16);
    Orvo::string IP;
    Orvo::GStack->GetSocketName(Listener, IP, VPort);
    return Listener;
}

/// The bytes a command moves per call.
constexpr size_t kChunk = 64 * 1024;

/// A port number 0 to 65535 from AText into VPort; false (after saying why on
/// stderr) for anything else.
bool ParsePort(const char* AText, uint16_t& VPort);

/// Takes "--timeout MS" out of VArgs into VTimeout (left as it is when the
/// option is not there); false (after saying why on stderr) when its value is
/// not a count of milliseconds.
bool TakeTimeout(std::vector<char*>& VArgs, int32_t& VTimeout);

/// A listening stream socket on AAddress (empty: every address) and VPort
/// (0: one the system chooses, written back), with SO_REUSEADDR, so that a
/// restart on the same port works while the last connections linger.
Orvo::TOvStackSocketHandle ListenReusable(const Orvo::string& AAddress, uint16_t& VPort,
                                          Orvo::TOvIPVersion AVersion);

} // namespace ovnet
