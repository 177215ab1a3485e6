//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeTransfer.cpp - Send and receive ---------------===//
//
// send and receive with Windows flags, addresses and control messages: a
// blocking stream send goes on until all is sent and a MSG_WAITALL receive
// until its buffers are full, within one time-out for the whole call.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

static_assert(sizeof(TBuffer) == sizeof(iovec) &&
              offsetof(TBuffer, Length) == offsetof(iovec, iov_len));

namespace {

int PosixSendFlags(int32_t AFlags, int& AOut) {
    // MSG_PUSH_IMMEDIATE has no equivalent: data is pushed at once here anyway.
    if (AFlags & ~(kWin_MSG_OOB | kWin_MSG_DONTROUTE | kWin_MSG_PUSH_IMMEDIATE)) {
        return -EOPNOTSUPP;
    }
    AOut = MSG_NOSIGNAL | (AFlags & kWin_MSG_OOB ? MSG_OOB : 0) |
           (AFlags & kWin_MSG_DONTROUTE ? MSG_DONTROUTE : 0);
    return 0;
}

int PosixReceiveFlags(int32_t AFlags, int& AOut) {
    // MSG_PUSH_IMMEDIATE is accepted and has no effect.
    if (AFlags & ~(kWin_MSG_OOB | kWin_MSG_PEEK | kWin_MSG_WAITALL | kWin_MSG_PUSH_IMMEDIATE)) {
        return -EOPNOTSUPP;
    }
    AOut = (AFlags & kWin_MSG_OOB ? MSG_OOB : 0) | (AFlags & kWin_MSG_PEEK ? MSG_PEEK : 0) |
           (AFlags & kWin_MSG_WAITALL ? MSG_WAITALL : 0);
    return 0;
}

/// True for a stream socket that cannot have had a connection: a listening one,
/// or one without a local port (a connection would have given it one). Linux
/// reports a send on these as EPIPE, Windows as WSAENOTCONN.
bool NeverConnected(int AFd) {
    int Listening = 0;
    if (GetInt(AFd, SOL_SOCKET, SO_ACCEPTCONN, Listening) == 0 && Listening) {
        return true;
    }
    sockaddr_storage Local{};
    socklen_t LocalLength = sizeof Local;
    if (getsockname(AFd, reinterpret_cast<sockaddr*>(&Local), &LocalLength) == -1) {
        return false;
    }
    return Local.ss_family == AF_INET    ? reinterpret_cast<sockaddr_in&>(Local).sin_port == 0
           : Local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(Local).sin6_port == 0
                                         : false;
}

/// -errno of a failed send or receive. A port-unreachable answer to a datagram
/// (ECONNREFUSED here) is a reset connection (WSAECONNRESET) on Windows.
int64_t TransferFailed(int AFd) {
    const int Error = errno;
    int Type = 0;
    if (Error == ECONNREFUSED && GetInt(AFd, SOL_SOCKET, SO_TYPE, Type) == 0 &&
        Type == SOCK_DGRAM) {
        return -ECONNRESET;
    }
    return -static_cast<int64_t>(Error);
}

/// The -errno of a failed send that sent nothing.
int64_t SendFailed(int AFd) {
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && !IsNonBlocking(AFd)) {
        return -ETIMEDOUT; // SO_SNDTIMEO ran out
    }
    if (errno == EPIPE) {
        // Still connected: this side has shut its sending down.
        sockaddr_storage Peer;
        socklen_t PeerLength = sizeof Peer;
        if (getpeername(AFd, reinterpret_cast<sockaddr*>(&Peer), &PeerLength) == 0) {
            return -ESHUTDOWN;
        }
        return NeverConnected(AFd) ? -ENOTCONN : -EPIPE;
    }
    return TransferFailed(AFd);
}

/// One sendto for a single piece without control data, else sendmsg.
ssize_t SendCall(int AFd, const msghdr& AMsg, int AFlags) {
    if (AMsg.msg_iovlen == 1 && !AMsg.msg_control) {
        return sendto(AFd, AMsg.msg_iov[0].iov_base, AMsg.msg_iov[0].iov_len, AFlags,
                      static_cast<const sockaddr*>(AMsg.msg_name), AMsg.msg_namelen);
    }
    return sendmsg(AFd, &AMsg, AFlags);
}

/// True when a send that went out in part goes on: a blocking stream socket.
bool SendGoesOn(int AFd) {
    int Type = 0;
    return !IsNonBlocking(AFd) && GetInt(AFd, SOL_SOCKET, SO_TYPE, Type) == 0 &&
           Type == SOCK_STREAM;
}

/// Drops the first ADone bytes of the pieces from AFirst on.
void Advance(iovec* APieces, size_t ACount, size_t& AFirst, size_t ADone) {
    while (AFirst < ACount && ADone >= APieces[AFirst].iov_len) {
        ADone -= APieces[AFirst].iov_len;
        ++AFirst;
    }
    if (AFirst < ACount) {
        APieces[AFirst].iov_base = static_cast<uint8_t*>(APieces[AFirst].iov_base) + ADone;
        APieces[AFirst].iov_len -= ADone;
    }
}

/// The pieces of a call as the kernel's records (same layout, checked above).
iovec* AsIovec(TBufferArray& APieces) {
    return reinterpret_cast<iovec*>(APieces.Data());
}

/// Sends the pieces with AMsg's address and control data. A blocking stream
/// send without an address goes on until everything is sent, as on Windows,
/// within one time-out for the whole call. Returns the bytes sent, or minus
/// the errno when nothing was sent.
int64_t SendWithin(int AFd, msghdr& AMsg, int AFlags, const TBuffer* ABuffers, size_t ACount,
                   bool AToAddress) {
    TBufferArray Buffers;
    Buffers.Assign(ABuffers, ACount);
    iovec* const Pieces = AsIovec(Buffers);
    TCallDeadline Deadline(AFd, SO_SNDTIMEO);
    size_t Total = 0;
    size_t First = 0;
    bool Retrying = false; // after a signal or a partial send: waits are the deadline's
    for (;;) {
        AMsg.msg_iov = Pieces + First;
        AMsg.msg_iovlen = ACount - First;
        const ssize_t Sent = SendCall(AFd, AMsg, Retrying ? AFlags | MSG_DONTWAIT : AFlags);
        if (Sent == -1) {
            if ((errno == EINTR || (Retrying && (errno == EAGAIN || errno == EWOULDBLOCK))) &&
                Deadline.WaitReady(POLLOUT)) {
                Retrying = true;
                continue;
            }
            return Total > 0 ? static_cast<int64_t>(Total) : SendFailed(AFd);
        }
        Total += static_cast<size_t>(Sent);
        Advance(Pieces, ACount, First, static_cast<size_t>(Sent));
        if (First == ACount || AToAddress || (!Retrying && !SendGoesOn(AFd)) ||
            !Deadline.WaitReady(POLLOUT)) {
            return static_cast<int64_t>(Total);
        }
        Retrying = true;
        AMsg.msg_control = nullptr; // the control data went with the first part
        AMsg.msg_controllen = 0;
    }
}

} // namespace

int64_t Send(int AFd, const TBuffer* ABuffers, size_t ACount, int32_t AFlags, const void* ATo,
             int32_t AToLength, const void* AControl, size_t AControlLength) {
    int Flags = 0;
    if (const int R = PosixSendFlags(AFlags, Flags)) {
        return R;
    }
    msghdr Msg{};
    sockaddr_storage To;
    socklen_t ToLength = 0;
    if (ATo) {
        if (const int64_t R = ToPosix(ATo, AToLength, To, ToLength)) {
            return R;
        }
        Msg.msg_name = &To;
        Msg.msg_namelen = ToLength;
    }
    alignas(cmsghdr) uint8_t Control[128];
    if (AControl && AControlLength) {
        size_t Used = 0;
        if (const int64_t R = ConvertControlOut(static_cast<const uint8_t*>(AControl),
                                                AControlLength, Control, sizeof Control, Used)) {
            return R;
        }
        Msg.msg_control = Used ? Control : nullptr;
        Msg.msg_controllen = Used;
    }
    return SendWithin(AFd, Msg, Flags, ABuffers, ACount, ATo != nullptr);
}

namespace {

/// One receive: recvfrom for a single piece without control data when the
/// socket type is known (a datagram's real length comes back with
/// MSG_TRUNC), else recvmsg. Sets AMsg.msg_flags and msg_namelen as recvmsg does.
ssize_t ReceiveCall(int AFd, msghdr& AMsg, int AFlags, int32_t AType) {
    if (AMsg.msg_iovlen == 1 && !AMsg.msg_control &&
        (AType == kWin_SOCK_STREAM || AType == kWin_SOCK_DGRAM)) {
        const size_t Room = AMsg.msg_iov[0].iov_len;
        const bool Datagram = AType == kWin_SOCK_DGRAM;
        socklen_t NameLength = AMsg.msg_namelen;
        const ssize_t Got =
            recvfrom(AFd, AMsg.msg_iov[0].iov_base, Room, AFlags | (Datagram ? MSG_TRUNC : 0),
                     static_cast<sockaddr*>(AMsg.msg_name), AMsg.msg_name ? &NameLength : nullptr);
        if (Got == -1) {
            return -1;
        }
        AMsg.msg_namelen = AMsg.msg_name ? NameLength : 0;
        AMsg.msg_flags = Datagram && static_cast<size_t>(Got) > Room ? MSG_TRUNC : 0;
        return Datagram ? static_cast<ssize_t>(std::min(static_cast<size_t>(Got), Room)) : Got;
    }
    return recvmsg(AFd, &AMsg, AFlags);
}

/// True when a MSG_WAITALL receive that came back short goes on: a blocking
/// stream socket that was not only peeked at.
bool ReceiveGoesOn(int AFd, int AFlags) {
    int Type = 0;
    return (AFlags & MSG_WAITALL) && !(AFlags & MSG_PEEK) && !IsNonBlocking(AFd) &&
           GetInt(AFd, SOL_SOCKET, SO_TYPE, Type) == 0 && Type == SOCK_STREAM;
}

/// Fills the rest of a MSG_WAITALL receive after a short count; returns the
/// bytes of the whole call. Ends at the end of the data, an error (reported
/// by the next call) or the end of the call's time-out.
int64_t ReceiveRest(int AFd, const TBuffer* ABuffers, size_t ACount, size_t AGot, int AFlags,
                    TCallDeadline& ADeadline) {
    TBufferArray Buffers;
    Buffers.Assign(ABuffers, ACount);
    iovec* const Pieces = AsIovec(Buffers);
    size_t First = 0;
    Advance(Pieces, ACount, First, AGot);
    size_t Total = AGot;
    msghdr Msg{};
    while (First < ACount && ADeadline.WaitReady(POLLIN)) {
        Msg.msg_iov = Pieces + First;
        Msg.msg_iovlen = ACount - First;
        const ssize_t Got = recvmsg(AFd, &Msg, AFlags | MSG_DONTWAIT);
        if (Got == 0 || (Got == -1 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
        if (Got > 0) {
            Total += static_cast<size_t>(Got);
            Advance(Pieces, ACount, First, static_cast<size_t>(Got));
        }
    }
    return static_cast<int64_t>(Total);
}

/// One receive within the call's time-out, retried after signals: the bytes
/// received, or minus the errno (ETIMEDOUT when SO_RCVTIMEO ran out).
int64_t ReceiveWithin(int AFd, msghdr& AMsg, int AFlags, int32_t AType, TCallDeadline& ADeadline) {
    int CallFlags = AFlags;
    for (;;) {
        const ssize_t Got = ReceiveCall(AFd, AMsg, CallFlags, AType);
        if (Got != -1) {
            return Got;
        }
        const bool Interrupted = errno == EINTR || ((CallFlags & MSG_DONTWAIT) &&
                                                    (errno == EAGAIN || errno == EWOULDBLOCK));
        if (!Interrupted || !ADeadline.WaitReady(POLLIN)) {
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && !IsNonBlocking(AFd)) {
                return -ETIMEDOUT; // SO_RCVTIMEO ran out
            }
            return TransferFailed(AFd);
        }
        CallFlags = AFlags | MSG_DONTWAIT; // the deadline's wait stands for the blocking one
    }
}

/// Writes what a receive reports besides its bytes: the Windows flags
/// (MSG_TRUNC, MSG_CTRUNC) to *AFlags, the control messages to AControl
/// (null: none wanted, *AControlLength becomes 0) and the sender's address
/// from AFromPosix to AFrom. 0, or minus the errno when the address does not fit.
int64_t ReportReceived(msghdr& AMsg, const sockaddr_storage& AFromPosix, int32_t* AFlags,
                       void* AFrom, int32_t* AFromLength, void* AControl, size_t* AControlLength) {
    int32_t OutFlags = (AMsg.msg_flags & MSG_TRUNC) ? kWin_MSG_TRUNC : 0;
    bool ControlCut = (AMsg.msg_flags & MSG_CTRUNC) != 0;
    if (AControl) {
        *AControlLength =
            ConvertControlIn(AMsg, static_cast<uint8_t*>(AControl), *AControlLength, ControlCut);
    } else if (AControlLength) {
        *AControlLength = 0;
    }
    if (ControlCut) {
        OutFlags |= kWin_MSG_CTRUNC;
    }
    if (AFlags) {
        *AFlags = OutFlags;
    }
    if (AFrom) {
        if (AMsg.msg_namelen == 0) {
            *AFromLength = 0; // a stream socket has no sender address per message
        } else if (const int64_t R = FromPosix(AFromPosix, AFrom, AFromLength)) {
            return R;
        }
    }
    return 0;
}

} // namespace

int64_t Receive(int AFd, const TBuffer* ABuffers, size_t ACount, int32_t* AFlags, void* AFrom,
                int32_t* AFromLength, void* AControl, size_t* AControlLength, int32_t AType) {
    int Flags = 0;
    if (const int R = PosixReceiveFlags(AFlags ? *AFlags : 0, Flags)) {
        return R;
    }
    if (AFrom && !AFromLength) {
        return -EFAULT;
    }
    msghdr Msg{};
    sockaddr_storage From;
    Msg.msg_name = AFrom ? &From : nullptr;
    Msg.msg_namelen = AFrom ? sizeof From : 0;
    Msg.msg_iov = reinterpret_cast<iovec*>(const_cast<TBuffer*>(ABuffers));
    Msg.msg_iovlen = ACount;
    alignas(cmsghdr) uint8_t Control[256];
    const bool WantControl = AControl && AControlLength && *AControlLength > 0;
    if (WantControl) {
        Msg.msg_control = Control;
        Msg.msg_controllen = sizeof Control;
    }
    TCallDeadline Deadline(AFd, SO_RCVTIMEO);
    const int64_t Got = ReceiveWithin(AFd, Msg, Flags, AType, Deadline);
    if (Got < 0) {
        return Got;
    }
    if (const int64_t R = ReportReceived(Msg, From, AFlags, AFrom, AFromLength,
                                         WantControl ? AControl : nullptr, AControlLength)) {
        return R;
    }
    // Windows ends a MSG_WAITALL receive only with full buffers, the end of
    // the data, an error or the time-out; Linux also after a signal.
    if (Got > 0 && (Flags & MSG_WAITALL) &&
        static_cast<size_t>(Got) < TotalLength(ABuffers, ACount) && ReceiveGoesOn(AFd, Flags)) {
        return ReceiveRest(AFd, ABuffers, ACount, static_cast<size_t>(Got), Flags, Deadline);
    }
    return Got;
}

} // namespace Orvo::Win::Bridge
