//===- Tests/Support/TestStackSockets.h - Loopback sockets through GStack ===//
//
// A usage reference for a test's lifetime, sockets that close themselves,
// and connected TCP pairs and bound UDP sockets on the loopback address of
// either family, all made through GStack.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackBSDBase.h"

#include <vector>

namespace Orvo::Testing {

/// Holds one usage reference on the stack while it lives.
using TStackReference = TOvStackUsage;

/// GStack as the BSD layer (the registered stack is one).
TOvStackBSDBase& BSDStack();

/// The loopback address text of the family (127.0.0.1 or ::1).
const char16_t* LoopbackText(TOvIPVersion AIPVersion);

/// Whether the machine has the family's loopback address to bind to.
bool LoopbackAvailable(TOvIPVersion AIPVersion);

/// Sockets closed through GStack when the object goes (GStack must still
/// exist then: declare it after the TStackReference).
class TSockets {
public:
    TSockets() = default;
    ~TSockets();
    TSockets(const TSockets&) = delete;
    TSockets& operator=(const TSockets&) = delete;

    /// Keeps AHandle for closing and returns it.
    TOvStackSocketHandle Keep(TOvStackSocketHandle AHandle);
    /// A new socket of the kind (raises as NewSocketHandle does).
    TOvStackSocketHandle Open(int32_t ASocketType, int32_t AProtocol, TOvIPVersion AIPVersion);
    /// Closes AHandle now and forgets it.
    void Close(TOvStackSocketHandle AHandle);
    /// Forgets AHandle without closing it (the test closes it itself).
    void Forget(TOvStackSocketHandle AHandle);

private:
    std::vector<TOvStackSocketHandle> FHandles;
};

/// A listening socket, a client connected to it and the accepted server end.
struct TTcpPair {
    TOvStackSocketHandle Listener = Ov_INVALID_SOCKET;
    TOvStackSocketHandle Client = Ov_INVALID_SOCKET;
    TOvStackSocketHandle Server = Ov_INVALID_SOCKET;
    uint16_t Port = 0;
};

/// A listener on the family's loopback address with a port the system
/// chose; its port in VPort.
TOvStackSocketHandle ListenOnLoopback(TSockets& ASockets, TOvIPVersion AIPVersion, uint16_t& VPort);
/// A connected pair on loopback; every handle kept by ASockets.
TTcpPair ConnectedPair(TSockets& ASockets, TOvIPVersion AIPVersion);
/// A UDP socket bound to the family's loopback address; its port in VPort.
TOvStackSocketHandle BoundDatagramSocket(TSockets& ASockets, TOvIPVersion AIPVersion,
                                         uint16_t& VPort);

/// Whether descriptor number ANumber can exist in this process: raises the
/// soft open-file limit towards the hard one when it is lower.
bool RoomForDescriptor(int ANumber);

/// Sends all of ABuffer with Send, however many calls it takes.
void SendAll(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer);
/// Receives exactly ACount bytes (fewer only when the peer closes first).
TOvBytes ReceiveExactly(TOvStackSocketHandle ASocket, size_t ACount);

} // namespace Orvo::Testing
