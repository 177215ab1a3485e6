//===- Orvo/Platform/Linux/Ws2_32/Ws2_32.cpp - WS2_32 sockets with the Windows contract -===//
//
// Start-up, last error, the socket calls, options, select and WSAPoll, and
// the export tables of the modules WS2_32 and MSWSOCK. The POSIX work is done
// by the bridge (Ws2_32Bridge.h); this file sees only Windows declarations.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Loader/BuiltinModules.h"
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Internal.h"

#include <atomic>
#include <cstring>

namespace Orvo::Win {

// The bridge's copies of the Windows option numbers are those declared here.
#define ORVO_CHECK_WINDOWS_VALUE(Name, Value) static_assert(Bridge::kWin_##Name == Name);
// Carries out Windows socket calls on Linux descriptors. A typical call checks the start-up count
// and the socket table, hands the descriptor to the bridge, and turns a negative errno result into
// a Windows code in the last error. Handles are the descriptor numbers themselves, while the table
// keeps family, type and mode. Calls that change readiness also leave a note for event selections.
// select and WSAPoll take a close mark per socket before they wait and compare it afterwards, so a
// handle closed meanwhile is reported rather than taken for ready.
ORVO_BRIDGE_WINDOWS_VALUES(ORVO_CHECK_WINDOWS_VALUE)
#undef ORVO_CHECK_WINDOWS_VALUE

namespace Detail {

namespace {

// Successful WSAStartup calls not yet matched by WSACleanup. It does not fall below zero, because
// WSACleanup lowers only a positive count.
std::atomic<int32_t> gStartups{0};

} // namespace

bool Started() {
    return gStartups.load(std::memory_order_acquire) > 0;
}

// Returns SOCKET_ERROR so that an int32_t call can set the error and return in one statement.
// Functions that return a SOCKET or a bool ignore the value and return their own failure.
int32_t Fail(int32_t ACode) {
    SetLastError(static_cast<DWORD>(ACode));
    return SOCKET_ERROR;
}

// AResult must be a negative errno: -12 becomes errno 12, then WSAENOBUFS unless the error table
// has a row for 12. A bad descriptor is handled apart, since Windows callers expect WSAENOTSOCK
// for a handle that has gone.
int32_t CodeOf(int64_t AResult) {
    const int Errno = static_cast<int>(-AResult);
    return Errno == kErrnoBadf ? WSAENOTSOCK : WinsockErrorFromErrno(Errno);
}

bool EnterStarted() {
    if (!Started()) {
        Fail(WSANOTINITIALISED);
        return false;
    }
    return true;
}

// The start-up check comes first, so before WSAStartup even a bad handle gives WSANOTINITIALISED.
// AFd is written only on success.
bool Enter(SOCKET ASocket, int& AFd, TSocketInfo* AInfo) {
    if (!EnterStarted()) {
        return false;
    }
    if (!IsSocketHandle(ASocket, AInfo)) {
        Fail(WSAENOTSOCK);
        return false;
    }
    AFd = static_cast<int>(ASocket);
    return true;
}

// Three outcomes: no value for a command not handled here, a negative errno when the query failed,
// else the answer. Callers must test them in that order.
std::optional<int64_t> ReadIoctlValue(int AFd, uint32_t ACode) {
    switch (ACode) {
    case FIONREAD:
        return Bridge::ReadableBytes(AFd);
    case SIOCATMARK:
        return Bridge::AtMark(AFd);
    default:
        return std::nullopt;
    }
}

// The two common families are answered from the table's record without asking the bridge. For
// others the result may be a negative errno, which AddressRoom checks.
int64_t AddressSizeOf(int AFd, const TSocketInfo& AInfo) {
    switch (AInfo.Family) {
    case AF_INET:
        return Bridge::kSockAddrInSize;
    case AF_INET6:
        return Bridge::kSockAddrIn6Size;
    default:
        return Bridge::AddressSize(AFd);
    }
}

// Turns the caller's buffer array into bridge pieces. A null array is accepted only with a count
// of 0. Both checks come before Resize, so a refused count reserves nothing.
bool TBufferList::Load(const WSABUF* ABuffers, DWORD ACount) {
    if (ACount > 0 && !ABuffers) {
        Fail(WSAEFAULT);
        return false;
    }
    if (ACount > kMaxBuffers) {
        Fail(WSAEINVAL); // more pieces than one kernel call takes
        return false;
    }
    Bridge::TBuffer* Pieces = FPieces.Resize(ACount);
    for (DWORD I = 0; I < ACount; ++I) {
        // Only the pointer and length are taken, so the caller's memory must stay valid until the
        // bridge call is over.
        Pieces[I] = {ABuffers[I].buf, ABuffers[I].len};
    }
    return true;
}

// Two bytes are the least that hold sa_family; a null or shorter address gives 0 instead of being
// read.
int32_t FamilyOf(const sockaddr* AAddress, int32_t ALength) {
    return AAddress && ALength >= 2 ? AAddress->sa_family : 0;
}

} // namespace Detail

using namespace Detail;

namespace {

/// A new socket's result: the handle (recorded in the table), or
/// INVALID_SOCKET with the error set.
SOCKET SocketResult(int64_t AResult, int32_t AFamily, int32_t AType, bool ANonBlocking = false) {
    if (AResult < 0) {
        FailWith(AResult);
        return INVALID_SOCKET;
    }
    // Recorded before the caller sees the handle, so the entry checks know it from its first use
    // and the last WSACleanup can close it.
    TrackSocket(static_cast<int>(AResult), AFamily, AType, ANonBlocking);
    return static_cast<SOCKET>(AResult);
}

/// A 0-or-error result.
int32_t StatusResult(int64_t AResult) {
    return AResult < 0 ? FailWith(AResult) : 0;
}

/// A count result; a cut datagram fails with WSAEMSGSIZE (its start is in the buffer).
int32_t CountResult(int64_t AResult, int32_t AFlags = 0) {
    if (AResult < 0) {
        return FailWith(AResult);
    }
    // The flags are those the bridge handed back, not those requested. A 20-byte datagram received
    // into 10 bytes comes back with MSG_TRUNC and so fails here. Sends leave AFlags at 0 and skip
    // this test.
    if (AFlags & MSG_TRUNC) {
        return Fail(WSAEMSGSIZE);
    }
    return static_cast<int32_t>(AResult);
}

/// True when the overlapped arguments are absent; else WSAEOPNOTSUPP is set.
bool NotOverlapped(const void* AOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion) {
    // Either argument alone is enough to refuse the call, because these functions finish their
    // work before they return.
    if (AOverlapped || ACompletion) {
        Fail(WSAEOPNOTSUPP);
        return false;
    }
    return true;
}

/// Checks that an address buffer can take the socket's addresses. Room for
/// the larger size (28) holds any, so the family is then not asked for.
bool AddressRoom(int AFd, const TSocketInfo& AInfo, const sockaddr* AAddress, int32_t* ALength) {
    // No address wanted means nothing to check, even if a length was passed.
    if (!AAddress || (ALength && *ALength >= Bridge::kSockAddrIn6Size)) {
        return true;
    }
    // Only a missing or small length gets here. An AF_INET buffer of 16 bytes is below 28 but
    // passes below; with an AF_INET6 socket the same 16 bytes fail and *ALength becomes 28.
    const int64_t Size = AddressSizeOf(AFd, AInfo);
    if (Size < 0) {
        FailWith(Size);
        return false;
    }
    if (!ALength || *ALength < Size) {
        if (ALength) {
            *ALength = static_cast<int32_t>(Size); // the size needed
        }
        Fail(WSAEFAULT);
        return false;
    }
    return true;
}

// Swaps without asking for the host's byte order, which presumes a little-endian host. Swapping
// twice restores the value, so the same helper serves both directions.
uint32_t Swap32(uint32_t AValue) {
    return __builtin_bswap32(AValue);
}
uint16_t Swap16(uint16_t AValue) {
    return __builtin_bswap16(AValue);
}

} // namespace

// ---- Start-up and errors ------------------------------------------------------

int32_t WSAStartup(WORD AVersionRequested, WSADATA* AData) {
    // The major version is in the low byte and the minor in the high byte: 0x0202 is 2.2 and
    // 0x0101 is 1.1.
    const uint8_t Major = AVersionRequested & 0xFF;
    const uint8_t Minor = AVersionRequested >> 8;
    // The code is returned directly and the last error stays as it was, unlike in the calls that
    // go through Fail.
    if (!AData) {
        return WSAEFAULT;
    }
    std::memset(AData, 0, sizeof *AData);
    AData->wHighVersion = 0x0202;
    std::strcpy(AData->szDescription, "WinSock 2.0");
    std::strcpy(AData->szSystemStatus, "Running");
    // The data is filled in to show what is supported, but the count is not raised, so this caller
    // owes no WSACleanup.
    if (Major == 0) {
        AData->wVersion = 0x0202;
        return WSAVERNOTSUPPORTED;
    }
    if (Major == 1) {
        // Minor versions above 1 are lowered to 1: a request for 1.0 gives 0x0001, and 1.1 or 1.5
        // gives 0x0101.
        AData->wVersion = static_cast<WORD>((Minor >= 1 ? 1 : 0) << 8 | 1);
        AData->iMaxSockets = 32767; // only version 1 callers read these
        AData->iMaxUdpDg = 65467;
    } else if (Major == 2) {
        // The minor is capped at 2: 2.0 gives 0x0002, 2.1 gives 0x0102 and 2.9 gives 0x0202.
        AData->wVersion = static_cast<WORD>((Minor >= 2 ? 2 : Minor) << 8 | 2);
    } else {
        // A higher major version still succeeds and is offered 2.2; the caller has to compare
        // wVersion with what it asked for.
        AData->wVersion = 0x0202;
    }
    // Reached only on success, so refused requests leave the count alone.
    gStartups.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

int32_t WSACleanup() {
    int32_t Count = gStartups.load(std::memory_order_acquire);
    // A failed exchange reloads Count, and the loop tests it again. If two threads clean up at a
    // count of 1, one takes it to 0 and the other sees 0 and fails. A plain decrement could reach
    // -1, and the next WSAStartup would then leave the module not started.
    while (Count > 0) {
        if (gStartups.compare_exchange_weak(Count, Count - 1, std::memory_order_acq_rel)) {
            // Count still holds the value before the exchange, so 1 means this call took it to 0.
            // Only one thread can see that, so the sockets are closed once per last clean-up.
            if (Count == 1) {
                CloseTrackedSockets(); // the last clean-up frees what is left open
            }
            return 0;
        }
    }
    return Fail(WSANOTINITIALISED);
}

// Socket errors share their place with GetLastError, so an unrelated call between the failure and
// this one can overwrite the code.
int32_t WSAGetLastError() {
    return static_cast<int32_t>(GetLastError());
}
void WSASetLastError(int32_t AError) {
    SetLastError(static_cast<DWORD>(AError));
}

// ---- Sockets ---------------------------------------------------------------------

SOCKET socket(int32_t AFamily, int32_t AType, int32_t AProtocol) {
    if (!EnterStarted()) {
        return INVALID_SOCKET;
    }
    // The family and type go into the table as the caller gave them; later address checks and
    // receives rely on them.
    return SocketResult(Bridge::Socket(AFamily, AType, AProtocol), AFamily, AType);
}

namespace {

// One body for the W and A forms: it reads only three integer fields, which have the same names in
// both structures.
template <typename TInfo>
SOCKET SocketFromInfo(int32_t AFamily, int32_t AType, int32_t AProtocol, const TInfo* AInfo,
                      GROUP AGroup, DWORD AFlags) {
    if (!EnterStarted()) {
        return INVALID_SOCKET;
    }
    // Overlapped sockets serve ordinary calls too; inheritance is off anyway.
    if (AGroup != 0 || (AFlags & ~(WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT))) {
        // Socket groups and other flags are refused rather than ignored. The two accepted flags
        // change nothing in what follows.
        Fail(WSAEINVAL);
        return INVALID_SOCKET;
    }
    if (AInfo) {
        // A field is filled from AInfo only where the caller passed FROM_PROTOCOL_INFO; an
        // explicit value wins. With AF_INET given and the other two left open, only type and
        // protocol come from AInfo. The parameters are overwritten so that the table records the
        // resolved values.
        AFamily = AFamily == FROM_PROTOCOL_INFO ? AInfo->iAddressFamily : AFamily;
        AType = AType == FROM_PROTOCOL_INFO ? AInfo->iSocketType : AType;
        AProtocol = AProtocol == FROM_PROTOCOL_INFO ? AInfo->iProtocol : AProtocol;
    }
    return SocketResult(Bridge::Socket(AFamily, AType, AProtocol), AFamily, AType);
}

} // namespace

SOCKET WSASocketW(int32_t AFamily, int32_t AType, int32_t AProtocol,
                  WSAPROTOCOL_INFOW* AProtocolInfo, GROUP AGroup, DWORD AFlags) {
    return SocketFromInfo(AFamily, AType, AProtocol, AProtocolInfo, AGroup, AFlags);
}

SOCKET WSASocketA(int32_t AFamily, int32_t AType, int32_t AProtocol,
                  WSAPROTOCOL_INFOA* AProtocolInfo, GROUP AGroup, DWORD AFlags) {
    return SocketFromInfo(AFamily, AType, AProtocol, AProtocolInfo, AGroup, AFlags);
}

int32_t closesocket(SOCKET ASocket) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR; // never closes a file that is not a socket
    }
    return StatusResult(CloseSocket(Fd, false));
}

int32_t bind(SOCKET ASocket, const sockaddr* AName, int32_t ANameLength) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    return StatusResult(Bridge::Bind(Fd, AName, ANameLength));
}

namespace {

/// connect, telling a selection about a connection under way.
int32_t ConnectNoted(const TSocketCall& ACall, int AFd, const sockaddr* AName,
                     int32_t ANameLength) {
    // Outcome has the last word on the bridge's result, so the tests below must use R and not what
    // Connect returned.
    const int64_t R = ACall.Outcome(Bridge::Connect(AFd, AName, ANameLength));
    // Success and a connection still under way are both noted; an outright failure is not. Testing
    // for 0 first matters because CodeOf expects a negative result.
    if (R == 0 || CodeOf(R) == WSAEWOULDBLOCK) {
        NoteSocketCall(AFd, TSocketNote::Connecting);
    }
    return StatusResult(R);
}

/// accept, telling a selection that accept was called (and about the new socket).
SOCKET AcceptNoted(const TSocketCall& ACall, int AFd, const TSocketInfo& AInfo, sockaddr* AAddress,
                   int32_t* AAddressLength) {
    // The listener's family and mode come from the table: the bridge asks the
    // kernel nothing beyond accept4 for a socket of the module's.
    const SOCKET Accepted =
        SocketResult(ACall.Outcome(Bridge::Accept(AFd, AAddress, AAddressLength, KnownOf(AInfo))),
                     AInfo.Family, AInfo.Type, AInfo.NonBlocking);
    // Noted after a failed accept too, with -1 in place of the new descriptor. On success the new
    // socket is already in the table at this point.
    NoteSocketCall(AFd, TSocketNote::Accepted,
                   Accepted == INVALID_SOCKET ? -1 : static_cast<int>(Accepted));
    return Accepted;
}

/// A send's count result; a send that would block re-enables FD_WRITE.
int32_t SendResult(int AFd, int64_t AResult) {
    // The sign test guards CodeOf. The note comes before CountResult, so the last error is set as
    // the final step and still holds when the caller reads it.
    if (AResult < 0 && CodeOf(AResult) == WSAEWOULDBLOCK) {
        NoteSocketCall(AFd, TSocketNote::SendBlocked);
    }
    return CountResult(AResult);
}

} // namespace

int32_t connect(SOCKET ASocket, const sockaddr* AName, int32_t ANameLength) {
    int Fd = 0;
    TSocketCall Call;
    if (!Call.Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    return ConnectNoted(Call, Fd, AName, ANameLength);
}

int32_t listen(SOCKET ASocket, int32_t ABacklog) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    const int32_t Result = StatusResult(Bridge::Listen(Fd, ABacklog));
    // A failed listen leaves no note, so a selection does not take the socket for a listener.
    if (Result == 0) {
        NoteSocketCall(Fd, TSocketNote::Listening);
    }
    return Result;
}

SOCKET accept(SOCKET ASocket, sockaddr* AAddress, int32_t* AAddressLength) {
    int Fd = 0;
    TSocketInfo Info;
    TSocketCall Call;
    // Info has to be filled here: AcceptNoted gives the new socket the listener's family, type and
    // blocking mode from it.
    if (!Call.Enter(ASocket, Fd, &Info)) {
        return INVALID_SOCKET;
    }
    return AcceptNoted(Call, Fd, Info, AAddress, AAddressLength);
}

int32_t getsockname(SOCKET ASocket, sockaddr* AName, int32_t* ANameLength) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    if (!AName || !ANameLength) {
        return Fail(WSAEFAULT);
    }
    if (const int64_t R = Bridge::LocalAddress(Fd, AName, ANameLength)) {
        return FailWith(R);
    }
    // An unbound socket has no name on Windows (here: the wildcard with port 0).
    const auto* Bytes = reinterpret_cast<const uint8_t*>(AName);
    // Bytes 2 and 3 hold the port in both address layouts. One non-zero byte is enough to count as
    // bound, so the wildcard address with port 80 is a valid answer.
    bool Unbound = Bytes[2] == 0 && Bytes[3] == 0;
    // An IPv4 address is the 4 bytes at offset 4. An IPv6 address is the 16 bytes at offset 8,
    // behind the flow information.
    const int32_t AddressStart = AName->sa_family == AF_INET ? 4 : 8;
    const int32_t AddressLength = AName->sa_family == AF_INET ? 4 : 16;
    for (int32_t I = 0; I < AddressLength && Unbound; ++I) {
        Unbound = Bytes[AddressStart + I] == 0;
    }
    return Unbound ? Fail(WSAEINVAL) : 0;
}

int32_t getpeername(SOCKET ASocket, sockaddr* AName, int32_t* ANameLength) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    if (!AName || !ANameLength) {
        return Fail(WSAEFAULT);
    }
    return StatusResult(Bridge::PeerAddress(Fd, AName, ANameLength));
}

int32_t getsockopt(SOCKET ASocket, int32_t ALevel, int32_t AName, char* AValue,
                   int32_t* AValueLength) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    // Level and name are passed on as Windows numbers; the static assertions at the top keep the
    // bridge's copies of them equal to those declared here.
    return StatusResult(Bridge::GetOption(Fd, ALevel, AName, AValue, AValueLength));
}

int32_t setsockopt(SOCKET ASocket, int32_t ALevel, int32_t AName, const char* AValue,
                   int32_t AValueLength) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    return StatusResult(Bridge::SetOption(Fd, ALevel, AName, AValue, AValueLength));
}

int32_t ioctlsocket(SOCKET ASocket, int32_t ACommand, u_long* AArgument) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    if (!AArgument) {
        return Fail(WSAEFAULT);
    }
    // ACommand is signed but the command codes use the top bit, so it is compared and passed on as
    // unsigned.
    if (static_cast<uint32_t>(ACommand) == FIONBIO) {
        // Any non-zero argument selects non-blocking mode. The change goes through SetBlockingMode
        // and not straight to the bridge, because accept takes the listener's mode from the table.
        return StatusResult(SetBlockingMode(Fd, *AArgument != 0));
    }
    const std::optional<int64_t> R = ReadIoctlValue(Fd, static_cast<uint32_t>(ACommand));
    // No value means an unknown command and is told apart from a failed query below. In both cases
    // the caller's argument is left unchanged.
    if (!R) {
        return Fail(WSAEINVAL);
    }
    if (*R < 0) {
        return FailWith(*R);
    }
    *AArgument = static_cast<u_long>(*R);
    return 0;
}

int32_t shutdown(SOCKET ASocket, int32_t AHow) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    return StatusResult(Bridge::Shutdown(Fd, AHow));
}

int32_t WSASendDisconnect(SOCKET ASocket, WSABUF* AOutboundData) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    // Disconnect data cannot be sent, so it is refused before the shutdown takes effect. An empty
    // buffer is harmless and passes.
    if (AOutboundData && AOutboundData->len > 0) {
        return Fail(WSAEOPNOTSUPP);
    }
    return StatusResult(Bridge::Shutdown(Fd, SD_SEND));
}

int32_t WSARecvDisconnect(SOCKET ASocket, WSABUF* AInboundData) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    if (AInboundData) {
        // Tells the caller that no disconnect data arrived. It is set before the shutdown, so it
        // also holds when that fails.
        AInboundData->len = 0;
    }
    return StatusResult(Bridge::Shutdown(Fd, SD_RECEIVE));
}

// ---- Data ---------------------------------------------------------------------------

int32_t send(SOCKET ASocket, const char* ABuffer, int32_t ALength, int32_t AFlags) {
    // The null address makes this a send to the connected peer; checks and notes are those of
    // sendto.
    return sendto(ASocket, ABuffer, ALength, AFlags, nullptr, 0);
}

int32_t sendto(SOCKET ASocket, const char* ABuffer, int32_t ALength, int32_t AFlags,
               const sockaddr* ATo, int32_t AToLength) {
    int Fd = 0;
    TSocketCall Call;
    if (!Call.Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    // A negative length must be caught before the cast to size_t, where -1 would become a huge
    // size. A null buffer with length 0 passes, which allows an empty datagram.
    if (ALength < 0 || (!ABuffer && ALength > 0)) {
        return Fail(WSAEFAULT);
    }
    // The bridge has one piece type for sending and receiving, so the const has to be cast away
    // here.
    const Bridge::TBuffer Piece{const_cast<char*>(ABuffer), static_cast<size_t>(ALength)};
    return SendResult(Fd,
                      Call.Outcome(Bridge::Send(Fd, &Piece, 1, AFlags, ATo, AToLength), ALength));
}

int32_t recv(SOCKET ASocket, char* ABuffer, int32_t ALength, int32_t AFlags) {
    return recvfrom(ASocket, ABuffer, ALength, AFlags, nullptr, nullptr);
}

int32_t recvfrom(SOCKET ASocket, char* ABuffer, int32_t ALength, int32_t AFlags, sockaddr* AFrom,
                 int32_t* AFromLength) {
    int Fd = 0;
    TSocketInfo Info;
    TSocketCall Call;
    if (!Call.Enter(ASocket, Fd, &Info)) {
        return SOCKET_ERROR;
    }
    if (ALength < 0 || (!ABuffer && ALength > 0)) {
        return Fail(WSAEFAULT);
    }
    // Checked before receiving: a short address buffer then fails while the datagram is still
    // queued, and the caller can retry with the length it is told.
    if (!AddressRoom(Fd, Info, AFrom, AFromLength)) {
        return SOCKET_ERROR;
    }
    const Bridge::TBuffer Piece{ABuffer, static_cast<size_t>(ALength)};
    // Goes in as the request and comes back with the result's flags, where CountResult looks for
    // MSG_TRUNC.
    int32_t Flags = AFlags;
    const int64_t R = Call.Outcome(
        Bridge::Receive(Fd, &Piece, 1, &Flags, AFrom, AFromLength, nullptr, nullptr, Info.Type), 1);
    // Noted whether or not the receive succeeded. It stands before CountResult so that the error
    // code is the last thing set.
    NoteSocketCall(Fd, TSocketNote::Received);
    return CountResult(R, Flags);
}

int32_t WSASend(SOCKET ASocket, WSABUF* ABuffers, DWORD ACount, DWORD* ABytesSent, DWORD AFlags,
                WSAOVERLAPPED* AOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion) {
    return WSASendTo(ASocket, ABuffers, ACount, ABytesSent, AFlags, nullptr, 0, AOverlapped,
                     ACompletion);
}

int32_t WSASendTo(SOCKET ASocket, WSABUF* ABuffers, DWORD ACount, DWORD* ABytesSent, DWORD AFlags,
                  const sockaddr* ATo, int32_t AToLength, WSAOVERLAPPED* AOverlapped,
                  LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion) {
    int Fd = 0;
    TSocketCall Call;
    // The handle is checked before the overlapped arguments, so a bad handle gives WSAENOTSOCK
    // even when both are wrong.
    if (!Call.Enter(ASocket, Fd) || !NotOverlapped(AOverlapped, ACompletion)) {
        return SOCKET_ERROR;
    }
    TBufferList Buffers;
    // Required here, because with no overlapped completion it is the only way to report the count.
    if (!ABytesSent) {
        return Fail(WSAEFAULT);
    }
    if (!Buffers.Load(ABuffers, ACount)) {
        return SOCKET_ERROR;
    }
    const int64_t R = Call.Outcome(Bridge::Send(Fd, Buffers.Data(), Buffers.Count(),
                                                static_cast<int32_t>(AFlags), ATo, AToLength),
                                   Buffers.Total());
    // SendResult adds the would-block note and sets the error; *ABytesSent keeps its old value.
    if (R < 0) {
        return SendResult(Fd, R);
    }
    *ABytesSent = static_cast<DWORD>(R);
    // Unlike sendto, success is 0 and the count goes through the pointer.
    return 0;
}

int32_t WSARecv(SOCKET ASocket, WSABUF* ABuffers, DWORD ACount, DWORD* ABytesReceived,
                DWORD* AFlags, WSAOVERLAPPED* AOverlapped,
                LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion) {
    return WSARecvFrom(ASocket, ABuffers, ACount, ABytesReceived, AFlags, nullptr, nullptr,
                       AOverlapped, ACompletion);
}

int32_t WSARecvFrom(SOCKET ASocket, WSABUF* ABuffers, DWORD ACount, DWORD* ABytesReceived,
                    DWORD* AFlags, sockaddr* AFrom, int32_t* AFromLength,
                    WSAOVERLAPPED* AOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion) {
    int Fd = 0;
    TSocketInfo Info;
    TSocketCall Call;
    if (!Call.Enter(ASocket, Fd, &Info) || !NotOverlapped(AOverlapped, ACompletion)) {
        return SOCKET_ERROR;
    }
    if (!ABytesReceived || !AFlags) {
        return Fail(WSAEFAULT);
    }
    TBufferList Buffers;
    // Both checks must pass before the bridge is asked, so that no data is taken from the socket
    // by a call that then fails on its arguments.
    if (!Buffers.Load(ABuffers, ACount) || !AddressRoom(Fd, Info, AFrom, AFromLength)) {
        return SOCKET_ERROR;
    }
    int32_t Flags = static_cast<int32_t>(*AFlags);
    const int64_t R = Call.Outcome(Bridge::Receive(Fd, Buffers.Data(), Buffers.Count(), &Flags,
                                                   AFrom, AFromLength, nullptr, nullptr, Info.Type),
                                   1);
    NoteSocketCall(Fd, TSocketNote::Received);
    // On a plain failure neither the count nor the flags of the caller are touched.
    if (R < 0) {
        return FailWith(R);
    }
    *ABytesReceived = static_cast<DWORD>(R);
    *AFlags = static_cast<DWORD>(Flags & ~MSG_TRUNC);
    // For a cut datagram the count and flags above are already stored although the call fails with
    // WSAEMSGSIZE. MSG_TRUNC is removed from the caller's flags because the error reports it.
    // CountResult is used only for its test; a count of 0 or more becomes 0.
    return CountResult(R, Flags) < 0 ? SOCKET_ERROR : 0;
}

int32_t WSAConnect(SOCKET ASocket, const sockaddr* AName, int32_t ANameLength, WSABUF* ACallerData,
                   WSABUF* ACalleeData, void*, void*) {
    int Fd = 0;
    TSocketCall Call;
    if (!Call.Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    // Refused before connecting, so the socket is still unconnected; a buffer of length 0 is
    // accepted.
    if (ACallerData && ACallerData->len > 0) {
        return Fail(WSAEOPNOTSUPP); // TCP and UDP carry no connect data
    }
    if (ACalleeData) {
        ACalleeData->len = 0;
    }
    return ConnectNoted(Call, Fd, AName, ANameLength);
}

SOCKET WSAAccept(SOCKET ASocket, sockaddr* AAddress, int32_t* AAddressLength,
                 LPCONDITIONPROC ACondition, DWORD_PTR ACallbackData) {
    int Fd = 0;
    TSocketInfo Info;
    TSocketCall Call;
    if (!Call.Enter(ASocket, Fd, &Info)) {
        return INVALID_SOCKET;
    }
    const SOCKET Accepted = AcceptNoted(Call, Fd, Info, AAddress, AAddressLength);
    Call.Leave(); // the condition runs on the new socket
    // Without a condition function this is plain accept.
    if (Accepted == INVALID_SOCKET || !ACondition) {
        return Accepted;
    }
    const int NewFd = static_cast<int>(Accepted);
    sockaddr_storage Caller{};
    sockaddr_storage Callee{};
    // The lengths go in as the room available and come back as the sizes used, which the two
    // WSABUFs below then carry.
    int32_t CallerLength = sizeof Caller;
    int32_t CalleeLength = sizeof Callee;
    Bridge::PeerAddress(NewFd, &Caller, &CallerLength);
    Bridge::LocalAddress(NewFd, &Callee, &CalleeLength);
    WSABUF CallerId{static_cast<u_long>(CallerLength), reinterpret_cast<char*>(&Caller)};
    WSABUF CalleeId{static_cast<u_long>(CalleeLength), reinterpret_cast<char*>(&Callee)};
    GROUP Group = 0;
    // The condition is offered the two addresses only; the null arguments stand for caller data,
    // service quality and callee data, which do not exist here. Group is a place to write to and
    // is not read afterwards.
    const int32_t Verdict =
        ACondition(&CallerId, nullptr, nullptr, nullptr, &CalleeId, nullptr, &Group, ACallbackData);
    if (Verdict == CF_ACCEPT) {
        return Accepted;
    }
    // The kernel has already completed the connection, so turning it down means closing it. The
    // close comes before Fail so that it cannot replace the error code set there.
    CloseSocket(NewFd, false);
    // A deferred connection cannot be put back in the queue here.
    Fail(Verdict == CF_REJECT ? WSAECONNREFUSED : Verdict == CF_DEFER ? WSATRY_AGAIN : WSAEINVAL);
    return INVALID_SOCKET;
}

// ---- Waiting ------------------------------------------------------------------------

int32_t __WSAFDIsSet(SOCKET ASocket, fd_set* ASet) {
    if (!ASet) {
        return 0;
    }
    // The count comes from the caller's structure and is capped, so a larger value cannot lead the
    // search past the array.
    const u_int Count = ASet->fd_count < kFdSetCapacity ? ASet->fd_count : kFdSetCapacity;
    for (u_int I = 0; I < Count; ++I) {
        if (ASet->fd_array[I] == ASocket) {
            return 1;
        }
    }
    return 0;
}

namespace {

// What makes an entry of each set ready: read (data, a connection, the end or
// an error to collect), write (room to send; a failed connect is not), except
// (urgent data or a failed connect).
constexpr uint16_t kReadyRead =
    Bridge::kPollRead | Bridge::kPollHangUp | Bridge::kPollError | Bridge::kPollPeerShut;
// A failed connect shows up as an error event, which is why the error bit counts here and for
// reading.
constexpr uint16_t kReadyExcept = Bridge::kPollPri | Bridge::kPollError;

/// Per set: the events that make an entry ready, and those that keep it from it.
constexpr uint16_t kReadyWhen[3] = {kReadyRead, Bridge::kPollWrite, kReadyExcept};
// The error bit vetoes writing. A refused connect that polls as write plus error is therefore
// dropped from the write set but kept in the except set.
constexpr uint16_t kReadyUnless[3] = {0, Bridge::kPollError, 0};

/// True when a socket of the wait was closed while it ran.
bool AnyClosed(const Bridge::TPollEntry* AEntries, const uint64_t* AMarks, size_t ACount) {
    // AEntries[I] and AMarks[I] must describe the same socket, so select advances both with one
    // index.
    for (size_t I = 0; I < ACount; ++I) {
        if (ClosedSince(static_cast<SOCKET>(AEntries[I].Fd), AMarks[I])) {
            return true;
        }
    }
    return false;
}

} // namespace

int32_t select(int32_t, fd_set* ARead, fd_set* AWrite, fd_set* AExcept, const timeval* ATimeout) {
    if (!EnterStarted()) {
        return SOCKET_ERROR;
    }
    fd_set* const Sets[3] = {ARead, AWrite, AExcept};
    // Only the events that need asking for. Errors, hang-ups and invalid descriptors are reported
    // by poll without a request.
    constexpr uint16_t kWant[3] = {Bridge::kPollRead | Bridge::kPollPeerShut, Bridge::kPollWrite,
                                   Bridge::kPollPri};
    // One pass builds the poll entries; every handle is checked on the way
    // and its close mark kept (a close of one while the wait runs wakes it).
    Bridge::TPollEntry Entries[3 * kFdSetCapacity];
    // Sized for three full sets. A socket that is in two sets takes two entries, each with its own
    // mark.
    uint64_t Marks[3 * kFdSetCapacity];
    size_t Count = 0;
    // Declared before the first mark is taken and alive until the function returns, so it covers
    // both the poll and the comparison of the marks.
    const TSocketWait Wait;
    for (int S = 0; S < 3; ++S) {
        if (!Sets[S]) {
            continue;
        }
        const u_int Total = Sets[S]->fd_count;
        // Has to be checked before the loop reads the handles, and it also keeps Entries and Marks
        // within their size.
        if (Total > kFdSetCapacity) {
            return Fail(WSAEINVAL);
        }
        for (u_int I = 0; I < Total; ++I) {
            const SOCKET Handle = Sets[S]->fd_array[I];
            // The mark goes to the slot the entry takes on the next statement; Count moves on only
            // after both.
            if (!IsSocketHandle(Handle, nullptr, &Marks[Count])) {
                return Fail(WSAENOTSOCK);
            }
            Entries[Count++] = {static_cast<int32_t>(Handle), kWant[S], 0};
        }
    }
    // With nothing to watch the poll could sleep without end, so null or empty sets are an error
    // and not a way to wait.
    if (Count == 0) {
        return Fail(WSAEINVAL);
    }
    // Without a timeout structure the wait has no limit, which the poll takes as -1.
    int64_t TimeoutMs = -1;
    if (ATimeout) {
        if (ATimeout->tv_sec < 0 || ATimeout->tv_usec < 0) {
            return Fail(WSAEINVAL);
        }
        // Microseconds are rounded up: 1 s and 500 us give 1000 + 1499 / 1000 = 1001 ms. Rounding
        // down would turn a wait of 500 us into no wait at all. Zero in both fields stays 0 and
        // only looks. The 64-bit arithmetic keeps the product from overflowing.
        TimeoutMs = int64_t{ATimeout->tv_sec} * 1000 + (int64_t{ATimeout->tv_usec} + 999) / 1000;
    }
    const int64_t R = Bridge::Poll(Entries, Count, TimeoutMs);
    if (R < 0) {
        return FailWith(R);
    }
    // A timeout empties the sets, since no entry is ready. The error returns before this leave
    // them as the caller passed them.
    if (R == 0) {
        for (fd_set* Set : Sets) {
            if (Set) {
                Set->fd_count = 0;
            }
        }
        return 0;
    }
    // A socket closed while it was polled fails the call and leaves the sets alone.
    uint16_t Seen = 0;
    // Merging the events first means the marks are compared only when some entry shows a sign of a
    // close.
    for (size_t I = 0; I < Count; ++I) {
        Seen |= Entries[I].REvents;
    }
    // A close during the wait shuts the receiving side down (the peer-shut
    // bit, or a hang-up) before the descriptor goes (invalid).
    constexpr uint16_t kMaybeClosed =
        Bridge::kPollHangUp | Bridge::kPollError | Bridge::kPollInvalid | Bridge::kPollPeerShut;
    if ((Seen & Bridge::kPollInvalid) ||
        ((Seen & kMaybeClosed) && AnyClosed(Entries, Marks, Count))) {
        return Fail(WSAENOTSOCK);
    }
    int32_t Ready = 0;
    // Walks the entries in the order they were built: set by set, null sets skipped, one step per
    // handle. Both loops must keep the same order, or results would go to the wrong handles.
    const Bridge::TPollEntry* Next = Entries;
    for (int S = 0; S < 3; ++S) {
        if (!Sets[S]) {
            continue;
        }
        const uint16_t When = kReadyWhen[S];
        const uint16_t Unless = kReadyUnless[S];
        u_int Kept = 0;
        const u_int Total = Sets[S]->fd_count;
        for (u_int I = 0; I < Total; ++I, ++Next) {
            const uint16_t Got = Next->REvents;
            // Packs the ready handles to the front in place. Each handle is copied to slot Kept,
            // but the slot is kept only if the handle is ready. With 5, 6, 7 and only 6 ready, 5
            // goes to slot 0, 6 replaces it, and 7 lands in slot 1 beyond the new count of 1. Kept
            // does not pass I, so no unread handle is overwritten.
            Sets[S]->fd_array[Kept] = Sets[S]->fd_array[I];
            Kept += (Got & When) && !(Got & Unless) ? 1 : 0;
        }
        Sets[S]->fd_count = Kept;
        // A socket ready in two sets counts twice, since the sum is over set entries.
        Ready += static_cast<int32_t>(Kept);
    }
    return Ready;
}

INT WSAPoll(WSAPOLLFD* AFds, ULONG ACount, INT ATimeout) {
    if (!EnterStarted()) {
        return SOCKET_ERROR;
    }
    // The count is tested before the pointer, so a null array with count 0 gives WSAEINVAL and not
    // WSAEFAULT.
    if (ACount == 0) {
        return Fail(WSAEINVAL);
    }
    if (!AFds) {
        return Fail(WSAEFAULT);
    }
    if (ACount > kMaxPollEntries) {
        return Fail(WSAEINVAL);
    }
    // One entry asking for other events, such as POLLERR, fails the whole call before the wait;
    // those are reported without being asked for.
    constexpr SHORT kAllowed = POLLRDNORM | POLLRDBAND | POLLWRNORM | POLLWRBAND;
    // A handle that is not a socket is skipped by the poll and reported
    // POLLNVAL; these events mark it (poll never writes an entry's events).
    constexpr uint16_t kNotSocket = 0xFFFF;
    // Each socket's close mark is kept: a close of one while the wait runs
    // wakes it and reports POLLNVAL for that entry.
    Bridge::TPollEntry Local[64];
    uint64_t LocalMarks[64];
    std::vector<Bridge::TPollEntry> Heap;
    std::vector<uint64_t> HeapMarks;
    Bridge::TPollEntry* Entries = Local;
    uint64_t* Marks = LocalMarks;
    // Up to 64 entries stay on the stack. The vectors are sized once, so the pointers taken from
    // them remain good for the rest of the call.
    if (ACount > std::size(Local)) {
        Heap.resize(ACount);
        HeapMarks.resize(ACount);
        Entries = Heap.data();
        Marks = HeapMarks.data();
    }
    const TSocketWait Wait;
    for (ULONG I = 0; I < ACount; ++I) {
        const SHORT E = AFds[I].events;
        if (E & ~kAllowed) {
            return Fail(WSAEINVAL);
        }
        const auto Signed = static_cast<intptr_t>(AFds[I].fd);
        if (Signed < 0) {
            // poll ignores a negative descriptor and reports no events for it. No mark is stored
            // for this entry, so it must not be compared later.
            Entries[I] = {-1, 0, 0}; // skipped
            continue;
        }
        if (!IsSocketHandle(AFds[I].fd, nullptr, &Marks[I])) {
            Entries[I] = {-1, kNotSocket, 0};
            continue;
        }
        // Peer-shut is requested on top of the caller's events so that POLLHUP can be reported to
        // a caller that asked only to write. POLLRDNORM with POLLWRNORM becomes read, write and
        // peer-shut.
        Entries[I] = {
            static_cast<int32_t>(Signed),
            static_cast<uint16_t>(
                (E & POLLRDNORM ? Bridge::kPollRead : 0) | (E & POLLRDBAND ? Bridge::kPollPri : 0) |
                (E & (POLLWRNORM | POLLWRBAND) ? Bridge::kPollWrite : 0) | Bridge::kPollPeerShut),
            0};
    }
    // Windows callers may pass other negative values for an endless wait; they are brought to the
    // one value -1.
    const int64_t R = Bridge::Poll(Entries, ACount, ATimeout < 0 ? -1 : ATimeout);
    if (R < 0) {
        return FailWith(R);
    }
    INT Ready = 0;
    for (ULONG I = 0; I < ACount; ++I) {
        // Skipped entries and handles that are not sockets both have descriptor -1; only the
        // marker in Events tells them apart. REvents is tested before ClosedSince, so the unset
        // mark of a skipped entry is not read.
        const bool Gone = (Entries[I].Fd < 0 && Entries[I].Events == kNotSocket) ||
                          (Entries[I].REvents && ClosedSince(AFds[I].fd, Marks[I]));
        // A closed handle loses its other events and reports POLLNVAL alone, because its
        // descriptor number may already belong to another socket.
        const uint16_t Got = Gone ? Bridge::kPollInvalid : Entries[I].REvents;
        const SHORT Want = AFds[I].events;
        // Data events are limited to those requested, while error, hang-up and invalid come
        // through unasked. An entry wanting POLLWRNORM that polls as write plus error gets
        // POLLWRNORM and POLLERR.
        SHORT Out = 0;
        Out |= (Got & Bridge::kPollRead) ? (Want & POLLRDNORM) : 0;
        Out |= (Got & Bridge::kPollPri) ? (Want & POLLRDBAND) : 0;
        // The poll has one write event for both Windows bits, so the caller gets back whichever of
        // the two it asked for.
        Out |= (Got & Bridge::kPollWrite) ? (Want & (POLLWRNORM | POLLWRBAND)) : 0;
        Out |= (Got & Bridge::kPollError) ? POLLERR : 0;
        Out |= (Got & (Bridge::kPollHangUp | Bridge::kPollPeerShut)) ? POLLHUP : 0;
        Out |= (Got & Bridge::kPollInvalid) ? POLLNVAL : 0;
        AFds[I].revents = Out;
        // Counts entries, not events, and so includes those with only POLLNVAL.
        Ready += Out != 0 ? 1 : 0;
    }
    return Ready;
}

// ---- Byte order ---------------------------------------------------------------------

u_long htonl(u_long AValue) {
    // For example 0x01020304 becomes 0x04030201.
    return Swap32(AValue);
}
u_short htons(u_short AValue) {
    // Port 80, 0x0050, becomes 0x5000.
    return Swap16(AValue);
}
u_long ntohl(u_long AValue) {
    return Swap32(AValue);
}
u_short ntohs(u_short AValue) {
    return Swap16(AValue);
}

namespace {

// The shared body of the four calls below. The socket plays no part in the swap, but a bad one
// must still fail. *AResult is written only on success.
template <typename T> int32_t SwapFor(SOCKET ASocket, T AValue, T* AResult, T (*ASwap)(T)) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    if (!AResult) {
        return Fail(WSAEFAULT);
    }
    *AResult = ASwap(AValue);
    return 0;
}

} // namespace

int32_t WSAHtonl(SOCKET ASocket, u_long AValue, u_long* AResult) {
    // The helper's type must match T exactly, so this compiles only while u_long is the 32-bit
    // type of Swap32, not the 64-bit long of Linux.
    return SwapFor<u_long>(ASocket, AValue, AResult, Swap32);
}
int32_t WSAHtons(SOCKET ASocket, u_short AValue, u_short* AResult) {
    return SwapFor<u_short>(ASocket, AValue, AResult, Swap16);
}
int32_t WSANtohl(SOCKET ASocket, u_long AValue, u_long* AResult) {
    return SwapFor<u_long>(ASocket, AValue, AResult, Swap32);
}
int32_t WSANtohs(SOCKET ASocket, u_short AValue, u_short* AResult) {
    return SwapFor<u_short>(ASocket, AValue, AResult, Swap16);
}

// ---- The modules ------------------------------------------------------------------------

namespace Linux {

namespace {

// Makes one row from a function's name: the text callers look up and its address. The two cannot
// drift apart, but an overloaded function could not be listed this way.
#define ORVO_EXPORT(name)                                                                          \
    { #name, reinterpret_cast < void*>(&name) }

// The names under which callers find the functions of this module. A function missing here can be
// called directly but not looked up by name.
const TModuleExport kWs2_32Exports[] = {
    ORVO_EXPORT(WSAStartup),
    ORVO_EXPORT(WSACleanup),
    ORVO_EXPORT(WSAGetLastError),
    ORVO_EXPORT(WSASetLastError),
    ORVO_EXPORT(accept),
    ORVO_EXPORT(bind),
    ORVO_EXPORT(closesocket),
    ORVO_EXPORT(connect),
    ORVO_EXPORT(ioctlsocket),
    ORVO_EXPORT(getpeername),
    ORVO_EXPORT(getsockname),
    ORVO_EXPORT(getsockopt),
    ORVO_EXPORT(setsockopt),
    ORVO_EXPORT(htonl),
    ORVO_EXPORT(htons),
    ORVO_EXPORT(ntohl),
    ORVO_EXPORT(ntohs),
    ORVO_EXPORT(inet_addr),
    ORVO_EXPORT(inet_ntoa),
    ORVO_EXPORT(inet_pton),
    ORVO_EXPORT(inet_ntop),
    ORVO_EXPORT(InetPtonW),
    ORVO_EXPORT(InetNtopW),
    ORVO_EXPORT(listen),
    ORVO_EXPORT(recv),
    ORVO_EXPORT(recvfrom),
    ORVO_EXPORT(select),
    ORVO_EXPORT(send),
    ORVO_EXPORT(sendto),
    ORVO_EXPORT(shutdown),
    ORVO_EXPORT(socket),
    ORVO_EXPORT(gethostbyaddr),
    ORVO_EXPORT(gethostbyname),
    ORVO_EXPORT(gethostname),
    ORVO_EXPORT(getservbyport),
    ORVO_EXPORT(getservbyname),
    ORVO_EXPORT(getprotobynumber),
    ORVO_EXPORT(getprotobyname),
    ORVO_EXPORT(__WSAFDIsSet),
    ORVO_EXPORT(WSAIoctl),
    ORVO_EXPORT(WSASocketA),
    ORVO_EXPORT(WSASocketW),
    ORVO_EXPORT(WSAEnumProtocolsA),
    ORVO_EXPORT(WSAEnumProtocolsW),
    ORVO_EXPORT(WSAHtonl),
    ORVO_EXPORT(WSAHtons),
    ORVO_EXPORT(WSANtohl),
    ORVO_EXPORT(WSANtohs),
    ORVO_EXPORT(WSAAddressToStringA),
    ORVO_EXPORT(WSAAddressToStringW),
    ORVO_EXPORT(WSAStringToAddressA),
    ORVO_EXPORT(WSAStringToAddressW),
    ORVO_EXPORT(WSAConnect),
    ORVO_EXPORT(ConnectWithin),
    ORVO_EXPORT(WSAAccept),
    ORVO_EXPORT(WSASend),
    ORVO_EXPORT(WSASendTo),
    ORVO_EXPORT(WSARecv),
    ORVO_EXPORT(WSARecvFrom),
    ORVO_EXPORT(WSAPoll),
    ORVO_EXPORT(WSACreateEvent),
    ORVO_EXPORT(WSACloseEvent),
    ORVO_EXPORT(WSASetEvent),
    ORVO_EXPORT(WSAResetEvent),
    ORVO_EXPORT(WSAWaitForMultipleEvents),
    ORVO_EXPORT(WSAEventSelect),
    ORVO_EXPORT(WSAEnumNetworkEvents),
    ORVO_EXPORT(WSASendDisconnect),
    ORVO_EXPORT(WSARecvDisconnect),
    ORVO_EXPORT(GetAddrInfoW),
    ORVO_EXPORT(FreeAddrInfoW),
    ORVO_EXPORT(GetNameInfoW),
    ORVO_EXPORT(RunLookupWithin),
    ORVO_EXPORT(getaddrinfo),
    ORVO_EXPORT(freeaddrinfo),
    ORVO_EXPORT(getnameinfo),
};

const TModuleExport kMswsockExports[] = {
    ORVO_EXPORT(WSARecvEx),
    ORVO_EXPORT(AcceptEx),
    ORVO_EXPORT(GetAcceptExSockaddrs),
    ORVO_EXPORT(TransmitFile),
};

#undef ORVO_EXPORT

// Ties a module name to its table. Both have static storage, so the references returned below stay
// valid while the program runs and are not for the caller to free.
const TModuleDefinition kWs2_32{"WS2_32.DLL", kWs2_32Exports};
const TModuleDefinition kMswsock{"MSWSOCK.DLL", kMswsockExports};

} // namespace

const TModuleDefinition& Ws2_32Module() {
    return kWs2_32;
}
const TModuleDefinition& MswsockModule() {
    return kMswsock;
}

} // namespace Linux

} // namespace Orvo::Win
