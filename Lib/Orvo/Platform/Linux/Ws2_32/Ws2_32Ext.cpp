//===- Orvo/Platform/Linux/Ws2_32/Ws2_32Ext.cpp - WSAIoctl and the extension functions -===//
//
// WSAIoctl with the control codes the units use, the extension functions it
// hands out by GUID (WSARecvMsg, WSASendMsg, WSAPoll, TransmitFile, AcceptEx,
// GetAcceptExSockaddrs, ConnectEx, DisconnectEx) in their synchronous forms,
// and MSWSOCK's WSARecvEx. Windows side: no POSIX header.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Internal.h"

#include <cstring>

namespace Orvo::Win {

using namespace Detail;

namespace {

// One row of the look-up table. The function address is stored as a plain pointer, so its
// signature is lost here and the caller must cast it back to the type that belongs to the GUID.
struct TExtension {
    const GUID* Id;
    void* Function;
};

// ExtensionPointer searches these rows from the top and hands out the address of the first match.
// A GUID without a row gives WSAEINVAL, so a new extension function needs a row here before
// WSAIoctl can return it.
const TExtension kExtensions[] = {
    {&WSAID_ACCEPTEX, reinterpret_cast<void*>(&AcceptEx)},
    {&WSAID_GETACCEPTEXSOCKADDRS, reinterpret_cast<void*>(&GetAcceptExSockaddrs)},
    {&WSAID_TRANSMITFILE, reinterpret_cast<void*>(&TransmitFile)},
    {&WSAID_CONNECTEX, reinterpret_cast<void*>(&ConnectEx)},
    {&WSAID_DISCONNECTEX, reinterpret_cast<void*>(&DisconnectEx)},
    {&WSAID_WSARECVMSG, reinterpret_cast<void*>(&WSARecvMsg)},
    {&WSAID_WSASENDMSG, reinterpret_cast<void*>(&WSASendMsg)},
    {&WSAID_WSAPOLL, reinterpret_cast<void*>(&WSAPoll)},
};

/// Writes a u_long result after checking the room.
int32_t PutULong(u_long AValue, void* AOutput, DWORD AOutputLength, DWORD* ABytesReturned) {
    if (!AOutput || AOutputLength < sizeof(u_long)) {
        return Fail(WSAEFAULT);
    }
    // Copied bytewise because the caller's buffer need not be aligned for a u_long.
    std::memcpy(AOutput, &AValue, sizeof AValue);
    *ABytesReturned = sizeof(u_long);
    return 0;
}

// Answers SIO_GET_EXTENSION_FUNCTION_POINTER: the input holds a GUID, the output receives the
// address of the matching function. Larger buffers are accepted, but no more than sizeof(void*)
// bytes are written. On failure neither the output nor the returned count is touched.
int32_t ExtensionPointer(const void* AInput, DWORD AInputLength, void* AOutput, DWORD AOutputLength,
                         DWORD* ABytesReturned) {
    if (!AInput || AInputLength < sizeof(GUID) || !AOutput || AOutputLength < sizeof(void*)) {
        return Fail(WSAEFAULT);
    }
    GUID Id;
    // A local copy gives GuidEqual an aligned GUID whatever the alignment of the caller's buffer.
    std::memcpy(&Id, AInput, sizeof Id);
    for (const TExtension& E : kExtensions) {
        if (GuidEqual(*E.Id, Id)) {
            std::memcpy(AOutput, &E.Function, sizeof(void*));
            *ABytesReturned = sizeof(void*);
            return 0;
        }
    }
    return Fail(WSAEINVAL);
}

// Answers SIO_KEEPALIVE_VALS. Any non-zero onoff counts as on, and the two times go to the bridge
// as the caller gave them. There is no output, so success reports 0 bytes.
int32_t KeepAliveValues(int AFd, const void* AInput, DWORD AInputLength, DWORD* ABytesReturned) {
    if (!AInput || AInputLength < sizeof(tcp_keepalive)) {
        return Fail(WSAEFAULT);
    }
    tcp_keepalive Values;
    std::memcpy(&Values, AInput, sizeof Values);
    const int64_t R = Bridge::SetKeepAlive(AFd, Values.onoff != 0, Values.keepalivetime,
                                           Values.keepaliveinterval);
    if (R < 0) {
        return FailWith(R);
    }
    *ABytesReturned = 0;
    return 0;
}

int32_t RoutingInterface(const void* AInput, DWORD AInputLength, void* AOutput, DWORD AOutputLength,
                         DWORD* ABytesReturned) {
    // The cap keeps the cast from turning a huge length negative: 0xFFFFFFFF becomes 0x7FFF
    // instead of -1. Both address sizes accepted here are far below it, so no valid input is cut.
    const int32_t InputLength = static_cast<int32_t>(AInputLength > 0x7FFF ? 0x7FFF : AInputLength);
    // FamilyOf gives 0 for a null or too short address, so both end in the refusal below. Null is
    // then told apart as WSAEFAULT, and a short address gets WSAEAFNOSUPPORT.
    const int32_t Family = FamilyOf(static_cast<const sockaddr*>(AInput), InputLength);
    if (Family != AF_INET && Family != AF_INET6) {
        return Fail(AInput ? WSAEAFNOSUPPORT : WSAEFAULT);
    }
    const DWORD Needed = Family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    // The needed size is stored even though the call fails, so a caller can ask with no buffer,
    // read the count and call again with enough room.
    if (!AOutput || AOutputLength < Needed) {
        *ABytesReturned = Needed;
        return Fail(WSAEFAULT);
    }
    // Goes in as the room and comes back as the length of the address written, which is what the
    // caller is told.
    int32_t Length = static_cast<int32_t>(Needed);
    const int64_t R = Bridge::RouteQuery(AInput, InputLength, AOutput, &Length);
    if (R < 0) {
        return FailWith(R);
    }
    *ABytesReturned = static_cast<DWORD>(Length);
    return 0;
}

/// Waits for a non-blocking connect to finish; 0 or the Windows code.
int32_t FinishConnect(int AFd) {
    // A pending connect makes the socket writable when it ends, whether it succeeded or failed, so
    // the poll tells when it is over but not how it went.
    Bridge::TPollEntry Entry{AFd, Bridge::kPollWrite, 0};
    const int64_t R = Bridge::Poll(&Entry, 1, -1);
    if (R < 0) {
        return CodeOf(R);
    }
    int32_t Error = 0;
    int32_t Length = sizeof Error;
    // SO_ERROR holds the outcome of the connect, 0 for success. The value is returned without
    // CodeOf, so this relies on the bridge giving it as a Windows code already.
    const int64_t G = Bridge::GetOption(AFd, SOL_SOCKET, SO_ERROR, &Error, &Length);
    return G < 0 ? CodeOf(G) : Error;
}

} // namespace

// Codes with an input or a structured result have their own case; any other code is tried as a
// reading ioctl that yields one u_long. Every path completes before returning, which is why an
// overlapped request is refused rather than left pending.
int32_t WSAIoctl(SOCKET ASocket, DWORD ACode, void* AInput, DWORD AInputLength, void* AOutput,
                 DWORD AOutputLength, DWORD* ABytesReturned, WSAOVERLAPPED* AOverlapped,
                 LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    if (AOverlapped || ACompletion) {
        return Fail(WSAEOPNOTSUPP);
    }
    if (!ABytesReturned) {
        return Fail(WSAEFAULT);
    }
    switch (ACode) {
    case SIO_GET_EXTENSION_FUNCTION_POINTER:
        return ExtensionPointer(AInput, AInputLength, AOutput, AOutputLength, ABytesReturned);
    case SIO_KEEPALIVE_VALS:
        return KeepAliveValues(Fd, AInput, AInputLength, ABytesReturned);
    case SIO_ROUTING_INTERFACE_QUERY:
        return RoutingInterface(AInput, AInputLength, AOutput, AOutputLength, ABytesReturned);
    case FIONBIO: {
        if (!AInput || AInputLength < sizeof(u_long)) {
            return Fail(WSAEFAULT);
        }
        u_long On = 0;
        std::memcpy(&On, AInput, sizeof On);
        // SetBlockingMode also records the mode in the socket table. KnownOf passes that record to
        // the bridge, so changing the mode behind its back would leave later calls with a stale
        // answer.
        const int64_t R = SetBlockingMode(Fd, On != 0);
        if (R < 0) {
            return FailWith(R);
        }
        *ABytesReturned = 0;
        return 0;
    }
    default:
        break;
    }
    // Three outcomes: an empty optional means the code is not a reading one (WSAEINVAL), a
    // negative value is -errno from the bridge, and anything else is the answer itself.
    const std::optional<int64_t> Value = ReadIoctlValue(Fd, ACode);
    if (!Value) {
        return Fail(WSAEINVAL);
    }
    if (*Value < 0) {
        return FailWith(*Value);
    }
    return PutULong(static_cast<u_long>(*Value), AOutput, AOutputLength, ABytesReturned);
}

// ---- Messages -----------------------------------------------------------------------

namespace {

/// True for a stream socket; the kernel is asked only for a socket made elsewhere.
bool IsStream(int AFd, const TSocketInfo& AInfo) {
    // Type 0 means the table knows nothing of the socket. If the kernel then gives no answer
    // either, the result is false and the caller goes on as for a datagram socket.
    if (AInfo.Type != 0) {
        return AInfo.Type == SOCK_STREAM;
    }
    int32_t Type = 0;
    int32_t Length = sizeof Type;
    return Bridge::GetOption(AFd, SOL_SOCKET, SO_TYPE, &Type, &Length) == 0 && Type == SOCK_STREAM;
}

} // namespace

// Receives one datagram with its sender and control data. The name length, control length and
// flags in AMsg are both input and output, so a caller that reuses the structure must set them
// again before each call.
INT WSARecvMsg(SOCKET ASocket, WSAMSG* AMsg, DWORD* ABytesReceived, WSAOVERLAPPED* AOverlapped,
               LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion) {
    int Fd = 0;
    TSocketInfo Info;
    TSocketCall Call;
    // Call counts this thread as running on the socket until the function returns. A close from
    // another thread then wakes the receive and leaves the descriptor open until it is done.
    if (!Call.Enter(ASocket, Fd, &Info)) {
        return SOCKET_ERROR;
    }
    if (AOverlapped || ACompletion) {
        return Fail(WSAEOPNOTSUPP);
    }
    if (!AMsg || !ABytesReceived) {
        return Fail(WSAEFAULT);
    }
    if (IsStream(Fd, Info)) {
        // A message with its sender is a datagram's: a stream socket is
        // refused before anything is read, so that no data is lost.
        return Fail(WSAEOPNOTSUPP);
    }
    TBufferList Buffers;
    if (!Buffers.Load(AMsg->lpBuffers, AMsg->dwBufferCount)) {
        return SOCKET_ERROR;
    }
    // The room is checked before the receive, because a datagram taken with too little room for
    // its sender could not be read again. On an IPv4 socket a namelen of 8 is set to 16 and the
    // call fails with nothing consumed.
    if (AMsg->name) {
        const int64_t Size = AddressSizeOf(Fd, Info);
        if (Size < 0) {
            return FailWith(Size);
        }
        if (AMsg->namelen < Size) {
            AMsg->namelen = static_cast<INT>(Size); // the size needed
            return Fail(WSAEFAULT);
        }
    }
    int32_t Flags = static_cast<int32_t>(AMsg->dwFlags);
    // A null control buffer counts as no room, whatever its len field says.
    size_t ControlLength = AMsg->Control.buf ? AMsg->Control.len : 0;
    // With 1 as the least result that counts, a receive of 0 bytes on a socket closed meanwhile
    // becomes WSAEINTR, while data that did arrive is still delivered.
    const int64_t R =
        Call.Outcome(Bridge::Receive(Fd, Buffers.Data(), Buffers.Count(), &Flags, AMsg->name,
                                     &AMsg->namelen, AMsg->Control.buf, &ControlLength),
                     1);
    // Noted after a failed receive too, and before FailWith, so that setting the last error stays
    // the final step.
    NoteSocketCall(Fd, TSocketNote::Received);
    if (R < 0) {
        return FailWith(R);
    }
    // The lengths, flags and byte count are stored before the truncation test, so a caller that
    // gets WSAEMSGSIZE can still read what arrived.
    AMsg->Control.len = static_cast<u_long>(ControlLength);
    AMsg->dwFlags = static_cast<ULONG>(Flags);
    *ABytesReceived = static_cast<DWORD>(R);
    // A cut datagram reports MSG_TRUNC and fails with WSAEMSGSIZE, as a receive does.
    return (Flags & MSG_TRUNC) ? Fail(WSAEMSGSIZE) : 0;
}

// Sends all pieces as one message. The flags come from AFlags; the dwFlags field of AMsg is not
// read.
INT WSASendMsg(SOCKET ASocket, WSAMSG* AMsg, DWORD AFlags, DWORD* ABytesSent,
               WSAOVERLAPPED* AOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion) {
    int Fd = 0;
    TSocketCall Call;
    if (!Call.Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    if (AOverlapped || ACompletion) {
        return Fail(WSAEOPNOTSUPP);
    }
    if (!AMsg || !ABytesSent) {
        return Fail(WSAEFAULT);
    }
    TBufferList Buffers;
    if (!Buffers.Load(AMsg->lpBuffers, AMsg->dwBufferCount)) {
        return SOCKET_ERROR;
    }
    const size_t ControlLength = AMsg->Control.buf ? AMsg->Control.len : 0;
    // The total length is the least that counts as done. If the socket is closed after 40 of 100
    // bytes, the result becomes -EINTR; with all 100 sent, success stands. An empty message has a
    // total of 0, so its result of 0 is kept.
    const int64_t R =
        Call.Outcome(Bridge::Send(Fd, Buffers.Data(), Buffers.Count(), static_cast<int32_t>(AFlags),
                                  AMsg->name, AMsg->namelen, AMsg->Control.buf, ControlLength),
                     Buffers.Total());
    if (R < 0) {
        // The event selection is told only when the send found no room, not for other failures.
        if (CodeOf(R) == WSAEWOULDBLOCK) {
            NoteSocketCall(Fd, TSocketNote::SendBlocked);
        }
        return FailWith(R);
    }
    *ABytesSent = static_cast<DWORD>(R);
    return 0;
}

// ---- Files and connections ------------------------------------------------------------

namespace {

/// Puts a fresh socket of the same kind at the handle after shutting its
/// connection down; a failure leaves the socket and its connection as they were.
int64_t Renew(int AFd, const TSocketInfo& AInfo) {
    const int64_t R = Bridge::RenewSocket(AFd);
    // A socket the table knows nothing of stays untracked. For a known one the blocking mode is
    // left at its default, so the fresh socket is recorded as blocking whatever mode the old one
    // had.
    if (R == 0 && (AInfo.Family != 0 || AInfo.Type != 0)) {
        TrackSocket(AFd, AInfo.Family, AInfo.Type); // a new socket at the same number
    }
    return R;
}

} // namespace

// Sends head, file and tail in that order, then disconnects if asked. The first failing step ends
// the call, and bytes sent by earlier steps are not taken back.
BOOL TransmitFile(SOCKET ASocket, HANDLE AFile, DWORD ABytesToWrite, DWORD ABytesPerSend,
                  OVERLAPPED* AOverlapped, TRANSMIT_FILE_BUFFERS* ABuffers, DWORD AFlags) {
    int Fd = 0;
    TSocketInfo Info;
    TSocketCall Call;
    if (!Call.Enter(ASocket, Fd, &Info)) {
        return kFalse;
    }
    if (AOverlapped) {
        Fail(WSAEOPNOTSUPP);
        return kFalse;
    }
    // The handle is used as a descriptor number, so a value that does not fit an int is refused
    // before the cast below could change it.
    if (AFile > 0x7FFFFFFF) {
        Fail(WSAEINVAL);
        return kFalse;
    }
    // Outcome is called with its default of 0, so only a failed step is turned into WSAEINTR when
    // the socket was closed meanwhile. The last error is set here, and callers just return kFalse.
    const auto Check = [&Call](int64_t AResult) {
        if (AResult < 0) {
            FailWith(Call.Outcome(AResult));
            return false;
        }
        return true;
    };
    if (ABuffers && ABuffers->Head && ABuffers->HeadLength &&
        !Check(Bridge::SendAll(Fd, ABuffers->Head, ABuffers->HeadLength))) {
        return kFalse;
    }
    // A null file handle sends only the buffers, as on Windows.
    if (AFile != 0 &&
        !Check(Bridge::SendFile(Fd, static_cast<int>(AFile), ABytesToWrite, ABytesPerSend))) {
        return kFalse;
    }
    if (ABuffers && ABuffers->Tail && ABuffers->TailLength &&
        !Check(Bridge::SendAll(Fd, ABuffers->Tail, ABuffers->TailLength))) {
        return kFalse;
    }
    // Runs after all data has been handed over. TF_REUSE_SOCKET matters only together with
    // TF_DISCONNECT; without it just the sending side is shut down, so the peer's remaining data
    // can still be received.
    if (AFlags & TF_DISCONNECT) {
        if (!Check((AFlags & TF_REUSE_SOCKET) ? Renew(Fd, Info) : Bridge::Shutdown(Fd, SD_SEND))) {
            return kFalse;
        }
    }
    return kTrue;
}

namespace {

/// Writes one AcceptEx address area: a 4-byte length, then the address.
bool PutAcceptAddress(uint8_t* AArea, DWORD AAreaLength, bool ALocal, int AFd) {
    // The room left after the length prefix: an area of 32 bytes leaves 28. The subtraction needs
    // an area of at least 4 bytes, which AcceptEx has checked before it calls.
    int32_t Length = static_cast<int32_t>(AAreaLength - sizeof(int32_t));
    const int64_t R = ALocal ? Bridge::LocalAddress(AFd, AArea + sizeof(int32_t), &Length)
                             : Bridge::PeerAddress(AFd, AArea + sizeof(int32_t), &Length);
    if (R < 0) {
        FailWith(R);
        return false;
    }
    // The prefix is written last because Length now holds the real address length, for example 16
    // for IPv4, instead of the room.
    std::memcpy(AArea, &Length, sizeof Length);
    return true;
}

/// Reads one AcceptEx address area; null and 0 when it holds no valid length.
void GetAcceptAddress(uint8_t* AArea, DWORD AAreaLength, sockaddr** AAddress, INT* ALength) {
    int32_t Length = 0;
    // The area starts right after the receive data, at an offset the caller chose, so it may be
    // unaligned for an int32_t.
    std::memcpy(&Length, AArea, sizeof Length);
    // The test for a positive length comes first, so the cast cannot turn a negative one into a
    // large valid-looking number. For a 32-byte area, lengths from 1 to 28 pass.
    const bool Valid = Length > 0 && static_cast<DWORD>(Length) <= AAreaLength - sizeof(int32_t);
    if (AAddress) {
        *AAddress = Valid ? reinterpret_cast<sockaddr*>(AArea + sizeof(int32_t)) : nullptr;
    }
    if (ALength) {
        *ALength = Valid ? Length : 0;
    }
}

} // namespace

// Accepts a connection onto the descriptor of AAcceptSocket, so the caller's handle stays the same
// while the socket behind it changes. The output buffer holds the receive data, the local address
// area and the remote area, in that order: with lengths 100, 32 and 32 the areas start at 100 and
// 132.
BOOL AcceptEx(SOCKET AListenSocket, SOCKET AAcceptSocket, void* AOutputBuffer,
              DWORD AReceiveDataLength, DWORD ALocalAddressLength, DWORD ARemoteAddressLength,
              DWORD* ABytesReceived, OVERLAPPED* AOverlapped) {
    int Listener = 0;
    TSocketInfo ListenerInfo;
    TSocketCall Call;
    if (!Call.Enter(AListenSocket, Listener, &ListenerInfo)) {
        return kFalse;
    }
    if (AOverlapped) {
        Fail(WSAEOPNOTSUPP);
        return kFalse;
    }
    TSocketInfo TargetInfo;
    // The start-up check was already made for the listener, so a look-up is enough. The target is
    // not counted as having a call running on it.
    if (!IsSocketHandle(AAcceptSocket, &TargetInfo)) {
        Fail(WSAENOTSOCK);
        return kFalse;
    }
    const int Target = static_cast<int>(AAcceptSocket);
    const int64_t Size = AddressSizeOf(Listener, ListenerInfo);
    if (Size < 0) {
        FailWith(Size);
        return kFalse;
    }
    // AcceptEx on Windows asks for 16 bytes beyond the address size in each area, giving 32 for
    // IPv4 and 44 for IPv6. Checking this before the accept means a bad buffer costs no
    // connection.
    const DWORD AreaNeeded = static_cast<DWORD>(Size) + 16;
    if (!AOutputBuffer || !ABytesReceived || ALocalAddressLength < AreaNeeded ||
        ARemoteAddressLength < AreaNeeded) {
        Fail(WSAEFAULT);
        return kFalse;
    }
    const int64_t Taken = Call.Outcome(Bridge::AcceptOnto(Listener, Target, KnownOf(ListenerInfo)));
    // The listener's part is over. Leaving now lets a close of the listener finish while the
    // receive below may still be waiting for the peer's first data.
    Call.Leave();
    if (TargetInfo.Family != 0 || TargetInfo.Type != 0) {
        // Another socket at the number: the connection (of the listener's
        // kind and mode), or after a failure one of the target's kind.
        const TSocketInfo& Now = Taken < 0 ? TargetInfo : ListenerInfo;
        TrackSocket(Target, Now.Family, Now.Type, Now.NonBlocking);
    }
    // The listener's event selection hears of failed accepts as well, with -1 in place of the new
    // socket.
    NoteSocketCall(Listener, TSocketNote::Accepted, Taken < 0 ? -1 : Target);
    if (Taken < 0) {
        FailWith(Taken);
        return kFalse;
    }
    auto* Out = static_cast<uint8_t*>(AOutputBuffer);
    *ABytesReceived = 0;
    // A length of 0 skips the receive, so the call returns as soon as the connection is there.
    // Otherwise one receive is made, which may bring fewer bytes than asked for. If it fails, the
    // accepted connection stays at the target.
    if (AReceiveDataLength > 0) {
        const Bridge::TBuffer Piece{Out, AReceiveDataLength};
        int32_t Flags = 0;
        const int64_t R = Bridge::Receive(Target, &Piece, 1, &Flags, nullptr, nullptr);
        if (R < 0) {
            FailWith(R);
            return kFalse;
        }
        *ABytesReceived = static_cast<DWORD>(R);
    }
    // The offsets use the requested data length, not the bytes received, so GetAcceptExSockaddrs
    // finds the areas without knowing how much arrived.
    if (!PutAcceptAddress(Out + AReceiveDataLength, ALocalAddressLength, true, Target) ||
        !PutAcceptAddress(Out + AReceiveDataLength + ALocalAddressLength, ARemoteAddressLength,
                          false, Target)) {
        return kFalse;
    }
    return kTrue;
}

// Must be given the same buffer and the same three lengths as the AcceptEx call, since the areas
// are found by these offsets alone. The returned addresses point into the buffer and live only as
// long as it does.
void GetAcceptExSockaddrs(void* AOutputBuffer, DWORD AReceiveDataLength, DWORD ALocalAddressLength,
                          DWORD ARemoteAddressLength, sockaddr** ALocal, INT* ALocalLength,
                          sockaddr** ARemote, INT* ARemoteLength) {
    auto* Out = static_cast<uint8_t*>(AOutputBuffer);
    // An area below 4 bytes cannot hold the length prefix, and the subtraction in GetAcceptAddress
    // would wrap around to a huge limit.
    if (!Out || ALocalAddressLength < sizeof(int32_t) || ARemoteAddressLength < sizeof(int32_t)) {
        if (ALocal) {
            *ALocal = nullptr;
        }
        if (ARemote) {
            *ARemote = nullptr;
        }
        return;
    }
    GetAcceptAddress(Out + AReceiveDataLength, ALocalAddressLength, ALocal, ALocalLength);
    GetAcceptAddress(Out + AReceiveDataLength + ALocalAddressLength, ARemoteAddressLength, ARemote,
                     ARemoteLength);
}

BOOL ConnectEx(SOCKET ASocket, const sockaddr* AName, INT ANameLength, void* ASendBuffer,
               DWORD ASendDataLength, DWORD* ABytesSent, OVERLAPPED* AOverlapped) {
    int Fd = 0;
    TSocketCall Call;
    if (!Call.Enter(ASocket, Fd)) {
        return kFalse;
    }
    if (AOverlapped) {
        Fail(WSAEOPNOTSUPP);
        return kFalse;
    }
    sockaddr_storage Local{};
    int32_t LocalLength = sizeof Local;
    // Only success matters here; the address itself is not used. getsockname has set the last
    // error when it fails.
    if (getsockname(ASocket, reinterpret_cast<sockaddr*>(&Local), &LocalLength) != 0) {
        return kFalse; // an unbound socket: WSAEINVAL, as ConnectEx requires a bound one
    }
    const int64_t R = Call.Outcome(Bridge::Connect(Fd, AName, ANameLength));
    if (R == 0 || CodeOf(R) == WSAEWOULDBLOCK) {
        NoteSocketCall(Fd, TSocketNote::Connecting);
    }
    if (R < 0) {
        // On a non-blocking socket the connect is merely under way, so it is waited for here and
        // the caller sees a finished connection or the real error.
        int32_t Code = CodeOf(R) == WSAEWOULDBLOCK ? FinishConnect(Fd) : CodeOf(R);
        // Whatever error a close from another thread caused, the caller sees WSAEINTR. A connect
        // that did succeed keeps its success.
        if (Code != 0 && Call.Canceled()) {
            Code = WSAEINTR;
        }
        if (Code != 0) {
            Fail(Code);
            return kFalse;
        }
    }
    if (ABytesSent) {
        *ABytesSent = 0;
    }
    if (ASendBuffer && ASendDataLength) {
        // The first data goes out after the connection stands. If this send fails the call fails
        // with a byte count of 0, but the connection is not undone.
        const int64_t Sent = Call.Outcome(Bridge::SendAll(Fd, ASendBuffer, ASendDataLength));
        if (Sent < 0) {
            FailWith(Sent);
            return kFalse;
        }
        if (ABytesSent) {
            *ABytesSent = static_cast<DWORD>(Sent);
        }
    }
    return kTrue;
}

BOOL DisconnectEx(SOCKET ASocket, OVERLAPPED* AOverlapped, DWORD AFlags, DWORD AReserved) {
    int Fd = 0;
    TSocketInfo Info;
    if (!Enter(ASocket, Fd, &Info)) {
        return kFalse;
    }
    if (AOverlapped) {
        Fail(WSAEOPNOTSUPP);
        return kFalse;
    }
    // TF_REUSE_SOCKET is the only flag accepted; any other bit, or a non-zero reserved value, is
    // refused before the connection is touched.
    if (AReserved != 0 || (AFlags & ~TF_REUSE_SOCKET)) {
        Fail(WSAEINVAL);
        return kFalse;
    }
    // With the reuse flag the handle gets a fresh socket and can connect again; without it both
    // directions are shut down and the old socket stays at the handle.
    const int64_t R = (AFlags & TF_REUSE_SOCKET) ? Renew(Fd, Info) : Bridge::Shutdown(Fd, SD_BOTH);
    if (R < 0) {
        FailWith(R);
        return kFalse;
    }
    return kTrue;
}

// ---- MSWSOCK --------------------------------------------------------------------------

int32_t WSARecvEx(SOCKET ASocket, char* ABuffer, int32_t ALength, int32_t* AFlags) {
    int Fd = 0;
    TSocketInfo Info;
    TSocketCall Call;
    if (!Call.Enter(ASocket, Fd, &Info)) {
        return SOCKET_ERROR;
    }
    // A null buffer is accepted with a length of 0. Negative lengths must stop here, since the
    // cast to size_t below would make them huge.
    if (!AFlags || ALength < 0 || (!ABuffer && ALength > 0)) {
        return Fail(WSAEFAULT);
    }
    const Bridge::TBuffer Piece{ABuffer, static_cast<size_t>(ALength)};
    int32_t Flags = *AFlags;
    const int64_t R = Call.Outcome(
        Bridge::Receive(Fd, &Piece, 1, &Flags, nullptr, nullptr, nullptr, nullptr, Info.Type), 1);
    NoteSocketCall(Fd, TSocketNote::Received);
    if (R < 0) {
        return FailWith(R);
    }
    *AFlags = (Flags & MSG_TRUNC) ? MSG_PARTIAL : 0;
    return static_cast<int32_t>(R);
}

} // namespace Orvo::Win
