//===- Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h - Socket calls in neutral terms -----===//
//
// The POSIX half of the Windows Sockets module. Its sources (Ws2_32Bridge*.cpp)
// are the only ones that see the POSIX socket headers; the Windows half sees
// only this header. Values cross in Windows numbering (families 2 and 23, Windows
// option levels, names and flags); socket addresses cross as bytes in the
// Windows layout; the bridge translates both ways.
//
// Every call returns a count or 0 on success, or minus the errno on failure
// (EINTR never escapes: blocking calls are retried, and a retried call keeps
// the time-out of its first attempt, SO_RCVTIMEO or SO_SNDTIMEO).
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvo::Win::Bridge {

// Windows sizes the bridge needs, checked against the Windows records in
// Ws2_32.cpp and against the POSIX ones in the bridge.
constexpr int32_t kSockAddrInSize = 16;
constexpr int32_t kSockAddrIn6Size = 28;
constexpr size_t kCmsgHeaderSize = 16;

/// The Windows numbers the bridge translates (families, socket types, send and
/// receive flags, shutdown directions, option levels and names, address-info
/// and name-info flags): the names of Ws2_32.h with the prefix kWin_ (on the bridge side the plain
/// names are POSIX macros). Ws2_32.cpp checks every one against Ws2_32.h, so the two cannot drift
/// apart.
#define ORVO_BRIDGE_WINDOWS_VALUES(X)                                                              \
    X(AF_UNSPEC, 0)                                                                                \
    X(AF_INET, 2)                                                                                  \
    X(AF_INET6, 23)                                                                                \
    X(SOCK_STREAM, 1)                                                                              \
    X(SOCK_DGRAM, 2)                                                                               \
    X(SOCK_RAW, 3)                                                                                 \
    X(SOCK_RDM, 4)                                                                                 \
    X(SOCK_SEQPACKET, 5)                                                                           \
    X(MSG_OOB, 0x0001)                                                                             \
    X(MSG_PEEK, 0x0002)                                                                            \
    X(MSG_DONTROUTE, 0x0004)                                                                       \
    X(MSG_WAITALL, 0x0008)                                                                         \
    X(MSG_PUSH_IMMEDIATE, 0x0020)                                                                  \
    X(MSG_TRUNC, 0x0100)                                                                           \
    X(MSG_CTRUNC, 0x0200)                                                                          \
    X(SD_RECEIVE, 0)                                                                               \
    X(SD_SEND, 1)                                                                                  \
    X(SD_BOTH, 2)                                                                                  \
    X(IPPROTO_IP, 0)                                                                               \
    X(IPPROTO_TCP, 6)                                                                              \
    X(IPPROTO_UDP, 17)                                                                             \
    X(IPPROTO_IPV6, 41)                                                                            \
    X(SOL_SOCKET, 0xFFFF)                                                                          \
    X(SO_DEBUG, 0x0001)                                                                            \
    X(SO_ACCEPTCONN, 0x0002)                                                                       \
    X(SO_REUSEADDR, 0x0004)                                                                        \
    X(SO_KEEPALIVE, 0x0008)                                                                        \
    X(SO_DONTROUTE, 0x0010)                                                                        \
    X(SO_BROADCAST, 0x0020)                                                                        \
    X(SO_LINGER, 0x0080)                                                                           \
    X(SO_OOBINLINE, 0x0100)                                                                        \
    X(SO_DONTLINGER, ~0x0080)                                                                      \
    X(SO_EXCLUSIVEADDRUSE, ~0x0004)                                                                \
    X(SO_SNDBUF, 0x1001)                                                                           \
    X(SO_RCVBUF, 0x1002)                                                                           \
    X(SO_SNDLOWAT, 0x1003)                                                                         \
    X(SO_RCVLOWAT, 0x1004)                                                                         \
    X(SO_SNDTIMEO, 0x1005)                                                                         \
    X(SO_RCVTIMEO, 0x1006)                                                                         \
    X(SO_ERROR, 0x1007)                                                                            \
    X(SO_TYPE, 0x1008)                                                                             \
    X(SO_UPDATE_ACCEPT_CONTEXT, 0x700B)                                                            \
    X(SO_UPDATE_CONNECT_CONTEXT, 0x7010)                                                           \
    X(TCP_NODELAY, 1)                                                                              \
    X(TCP_KEEPALIVE, 3)                                                                            \
    X(TCP_MAXSEG, 4)                                                                               \
    X(TCP_KEEPCNT, 16)                                                                             \
    X(TCP_KEEPINTVL, 17)                                                                           \
    X(IP_OPTIONS, 1)                                                                               \
    X(IP_HDRINCL, 2)                                                                               \
    X(IP_TOS, 3)                                                                                   \
    X(IP_TTL, 4)                                                                                   \
    X(IP_MULTICAST_IF, 9)                                                                          \
    X(IP_MULTICAST_TTL, 10)                                                                        \
    X(IP_MULTICAST_LOOP, 11)                                                                       \
    X(IP_ADD_MEMBERSHIP, 12)                                                                       \
    X(IP_DROP_MEMBERSHIP, 13)                                                                      \
    X(IP_DONTFRAGMENT, 14)                                                                         \
    X(IP_PKTINFO, 19)                                                                              \
    X(IP_HOPLIMIT, 21)                                                                             \
    X(IPV6_UNICAST_HOPS, 4)                                                                        \
    X(IPV6_MULTICAST_IF, 9)                                                                        \
    X(IPV6_MULTICAST_HOPS, 10)                                                                     \
    X(IPV6_MULTICAST_LOOP, 11)                                                                     \
    X(IPV6_ADD_MEMBERSHIP, 12)                                                                     \
    X(IPV6_DROP_MEMBERSHIP, 13)                                                                    \
    X(IPV6_DONTFRAG, 14)                                                                           \
    X(IPV6_PKTINFO, 19)                                                                            \
    X(IPV6_HOPLIMIT, 21)                                                                           \
    X(IPV6_V6ONLY, 27)                                                                             \
    X(AI_PASSIVE, 0x00000001)                                                                      \
    X(AI_CANONNAME, 0x00000002)                                                                    \
    X(AI_NUMERICHOST, 0x00000004)                                                                  \
    X(AI_NUMERICSERV, 0x00000008)                                                                  \
    X(AI_ALL, 0x00000100)                                                                          \
    X(AI_ADDRCONFIG, 0x00000400)                                                                   \
    X(AI_V4MAPPED, 0x00000800)                                                                     \
    X(AI_DISABLE_IDN_ENCODING, 0x00080000)                                                         \
    X(NI_NOFQDN, 0x01)                                                                             \
    X(NI_NUMERICHOST, 0x02)                                                                        \
    X(NI_NAMEREQD, 0x04)                                                                           \
    X(NI_NUMERICSERV, 0x08)                                                                        \
    X(NI_DGRAM, 0x10)

// The name is pasted, never expanded, so a POSIX macro of that name does not
// disturb it.
#define ORVO_BRIDGE_DECLARE_WINDOWS_VALUE(Name, Value) constexpr int32_t kWin_##Name = Value;
ORVO_BRIDGE_WINDOWS_VALUES(ORVO_BRIDGE_DECLARE_WINDOWS_VALUE)
#undef ORVO_BRIDGE_DECLARE_WINDOWS_VALUE

/// One piece of a scatter/gather call (the layout of iovec).
struct TBuffer {
    void* Data;
    size_t Length;
};

/// The bytes of ACount pieces.
inline size_t TotalLength(const TBuffer* ABuffers, size_t ACount) {
    size_t Total = 0;
    for (size_t I = 0; I < ACount; ++I) {
        Total += ABuffers[I].Length;
    }
    return Total;
}

/// The pieces of one scatter/gather call, held on the stack for a few and on
/// the heap beyond, so that a call can fill them or move past a partial
/// transfer without touching the caller's array. Not copyable: the pieces
/// may live inside the object.
class TBufferArray {
public:
    TBufferArray() = default;
    TBufferArray(const TBufferArray&) = delete;
    TBufferArray& operator=(const TBufferArray&) = delete;

    /// Room for ACount pieces, their contents unset; earlier pieces are gone.
    /// Throws std::bad_alloc when the heap has no room (the array then holds none).
    TBuffer* Resize(size_t ACount) {
        FCount = 0;
        FData = FLocal;
        if (ACount > std::size(FLocal)) {
            FHeap.resize(ACount);
            FData = FHeap.data();
        }
        FCount = ACount;
        return FData;
    }
    /// Copies of the ACount pieces at ABuffers, as Resize and a copy.
    void Assign(const TBuffer* ABuffers, size_t ACount) {
        TBuffer* Target = Resize(ACount);
        for (size_t I = 0; I < ACount; ++I) {
            Target[I] = ABuffers[I];
        }
    }
    TBuffer* Data() { return FData; }
    const TBuffer* Data() const { return FData; }
    size_t Count() const { return FCount; }

private:
    TBuffer FLocal[16];
    std::vector<TBuffer> FHeap;
    TBuffer* FData = FLocal;
    size_t FCount = 0;
};

/// A poll entry; the bits below are poll's own, so entries are polled in place.
struct TPollEntry {
    int32_t Fd; // negative: skipped
    uint16_t Events;
    uint16_t REvents;
};
constexpr uint16_t kPollRead = 0x01;       // normal data, a connection to accept, or end of data
constexpr uint16_t kPollPri = 0x02;        // urgent data
constexpr uint16_t kPollWrite = 0x04;      // room to send
constexpr uint16_t kPollError = 0x08;      // out: a pending error
constexpr uint16_t kPollHangUp = 0x10;     // out: the connection is closed
constexpr uint16_t kPollInvalid = 0x20;    // out: not an open descriptor
constexpr uint16_t kPollPeerShut = 0x2000; // in and out: the peer shut its sending side down

int64_t Socket(int32_t AFamily, int32_t AType, int32_t AProtocol);
/// Shuts AFd's connection down both ways and puts a fresh socket of the same
/// family, type and protocol at its number. The fresh socket is made first: a
/// failure leaves AFd and its connection as they were.
int64_t RenewSocket(int AFd);
/// The identity (inode number) of the socket open at AFd; 0 when AFd is not
/// an open socket.
uint64_t SocketId(int AFd);
/// True when AFd is an open socket.
inline bool IsSocket(int AFd) {
    return SocketId(AFd) != 0;
}
int64_t Close(int AFd);
/// Resets a stream connection (linger with time 0) and closes AFd.
int64_t AbortiveClose(int AFd);
int64_t Bind(int AFd, const void* AAddress, int32_t ALength);
/// A non-blocking connect that is under way gives -EWOULDBLOCK.
int64_t Connect(int AFd, const void* AAddress, int32_t ALength);
int64_t Listen(int AFd, int32_t ABacklog);
/// What the caller knows of a socket, so that the bridge need not ask the
/// kernel: the Windows family (0: not known) and the blocking mode (1
/// non-blocking, 0 blocking, -1 not known).
struct TKnown {
    int32_t Family = 0;
    int32_t NonBlocking = -1;
};
/// Checks *ALength against the listener's address size before it takes a
/// connection (-EFAULT when short); the new socket inherits non-blocking mode.
/// AKnown spares the kernel the listener's family and mode.
int64_t Accept(int AFd, void* AAddress, int32_t* ALength, TKnown AKnown = {});
/// accept, with the connection put at ATarget's number. Needs no spare
/// descriptor: at the descriptor limit the target's number is given up for
/// the connection once one is waiting. A failure leaves a socket of the
/// target's family, type and protocol at its number. AKnown is the listener's.
int64_t AcceptOnto(int AFd, int ATarget, TKnown AKnown = {});
int64_t LocalAddress(int AFd, void* AAddress, int32_t* ALength);
int64_t PeerAddress(int AFd, void* AAddress, int32_t* ALength);
/// The size of the socket address of AFd's family (16 or 28), or -errno.
int64_t AddressSize(int AFd);
int64_t Shutdown(int AFd, int32_t AHow);

/// sendmsg (sendto for one buffer without control data) with MSG_NOSIGNAL;
/// ATo may be null. A blocking stream send goes on until all is sent, the
/// time-out of the whole call runs out, or an error occurs. AControl holds Windows
/// IP_PKTINFO / IPV6_PKTINFO control messages, or is null.
int64_t Send(int AFd, const TBuffer* ABuffers, size_t ACount, int32_t AFlags, const void* ATo,
             int32_t AToLength, const void* AControl = nullptr, size_t AControlLength = 0);
/// recvmsg (recvfrom for one buffer without control data). *AFlags: Windows
/// flags in, MSG_TRUNC / MSG_CTRUNC out. With MSG_WAITALL a blocking stream
/// receive goes on after a signal until the buffers are full, the connection
/// ends, an error occurs or the time-out of the whole call runs out. AFrom may
/// be null. AControl (may be null) receives Windows control messages; its
/// length is updated to the bytes written. AType is the socket's type when the
/// caller knows it (1 stream, 2 datagram), else 0.
int64_t Receive(int AFd, const TBuffer* ABuffers, size_t ACount, int32_t* AFlags, void* AFrom,
                int32_t* AFromLength, void* AControl = nullptr, size_t* AControlLength = nullptr,
                int32_t AType = 0);
/// Sends all of the bytes, waiting for room on a non-blocking socket.
int64_t SendAll(int AFd, const void* AData, size_t ALength);
/// Sends ACount bytes (0: to the end) of the file from its position, in
/// pieces of at most APerSend (0: any); returns the bytes sent.
int64_t SendFile(int ASocket, int AFile, uint64_t ACount, uint32_t APerSend);

int64_t GetOption(int AFd, int32_t ALevel, int32_t AName, void* AValue, int32_t* ALength);
int64_t SetOption(int AFd, int32_t ALevel, int32_t AName, const void* AValue, int32_t ALength);
int64_t SetNonBlocking(int AFd, bool ANonBlocking);
/// 1 when AFd is in non-blocking mode, 0 when it blocks, or -errno.
int64_t NonBlockingMode(int AFd);
/// Has AHandler run in the child after every fork (pthread_atfork), for state
/// that threads of the parent hold and the child does not inherit. Returns
/// false when it cannot be registered.
bool OnForkChild(void (*AHandler)());
int64_t ReadableBytes(int AFd);
/// 1 when no urgent data is waiting ahead of the read position, else 0.
int64_t AtMark(int AFd);
/// SO_KEEPALIVE with the idle time and the probe interval in milliseconds
/// (rounded up to whole seconds, at least one).
int64_t SetKeepAlive(int AFd, bool AOn, uint32_t AIdleMs, uint32_t AIntervalMs);
/// The local address that a datagram to ADestination would leave from.
int64_t RouteQuery(const void* ADestination, int32_t ALength, void* ALocal, int32_t* ALocalLength);

/// poll over the entries in place, with the remaining time recomputed after
/// signals (the clock is read only for a time-out above 0); ATimeoutMs < 0
/// waits without limit. Returns the count of entries with events.
int64_t Poll(TPollEntry* AEntries, size_t ACount, int64_t ATimeoutMs);

// ---- Readiness sets -----------------------------------------------------------
// A kernel interest set (epoll) that keeps its sockets between waits, so a
// wait costs in proportion to the ready sockets, not to the set.

/// A ready entry of a set: the layout of the kernel's record, written by it in
/// place. Events uses the poll bits above.
struct [[gnu::packed]] TSetEntry {
    uint32_t Events;
    uint64_t Data;
};

/// An event bit of SetChange: the entry reports once, then nothing until it
/// is changed again.
constexpr uint32_t kSetOneShot = 1u << 30;

/// What SetChange does with a descriptor.
enum class TSetChange { Add, Modify, Remove };

/// A new, empty, close-on-exec set, or -errno.
int64_t SetCreate();
/// Adds AFd with the poll bits AEvents (level-triggered) and AData, changes
/// them, or removes AFd; 0 or -errno.
int64_t SetChange(int ASet, TSetChange AChange, int AFd, uint32_t AEvents, uint64_t AData);
/// Waits for ready entries of the set as Poll waits (ATimeoutMs < 0: no limit,
/// the time kept across signals); returns the count written to AEntries.
int64_t SetWait(int ASet, TSetEntry* AEntries, size_t ACount, int64_t ATimeoutMs);

/// Whether the kernel can create sockets of the Windows family.
bool FamilySupported(int32_t AFamily);
int64_t HostName(char* AName, size_t ASize);
/// inet_ntop / inet_pton for IPv6 (AText of at least 46 bytes).
bool Ipv6ToText(const uint8_t AAddress[16], char* AText, size_t ASize);
bool TextToIpv6(const char* AText, uint8_t AAddress[16]);
/// inet_pton for IPv4 (four decimal parts).
bool TextToIpv4(const char* AText, uint8_t AAddress[4]);

// ---- Database lookups ----------------------------------------------------------

enum class TLookupError { None, HostNotFound, TryAgain, NoRecovery, NoData };

/// The room for a name or alias with its NUL: host names of up to 1024
/// characters, as the system's resolver takes them, are held whole.
constexpr size_t kDbTextSize = 1025;
constexpr size_t kDbMaxAliases = 8;
constexpr size_t kDbMaxAddresses = 35;

/// A host, service or protocol record in plain storage.
struct TDbRecord {
    char Name[kDbTextSize];
    char Aliases[kDbMaxAliases][kDbTextSize];
    uint32_t AliasCount;
    uint8_t Addresses[kDbMaxAddresses][16];
    uint32_t AddressCount;
    int32_t AddressLength; // 4 or 16
    int32_t Family;        // Windows family
    int32_t Number;        // port in network order, or protocol number
    char Protocol[32];     // service records
};

/// The IPv4 addresses and canonical name of a host (the local host for null
/// or empty text). A name, or a canonical name, of more than 1024 characters
/// is HostNotFound: neither is ever cut short.
TLookupError HostByName(const char* AName, TDbRecord& AResult);
TLookupError HostByAddress(const uint8_t* AAddress, int32_t ALength, int32_t AFamily,
                           TDbRecord& AResult);
TLookupError ServiceByName(const char* AName, const char* AProtocol, TDbRecord& AResult);
TLookupError ServiceByPort(int32_t APortNetworkOrder, const char* AProtocol, TDbRecord& AResult);
TLookupError ProtocolByName(const char* AName, TDbRecord& AResult);
TLookupError ProtocolByNumber(int32_t ANumber, TDbRecord& AResult);

// ---- Address information -------------------------------------------------------

/// One result of AddrInfo: Windows flags, family and layout.
struct TAddrEntry {
    int32_t Flags;
    int32_t Family;
    int32_t SocketType;
    int32_t Protocol;
    int32_t AddressLength;
    uint8_t Address[kSockAddrIn6Size];
    char* CanonicalName; // the first entry only, else null; UTF-8
    TAddrEntry* Next;
};

/// getaddrinfo with Windows flags and family in AHints (may be null). Returns 0
/// with a list for FreeAddrEntries, or a Windows Sockets code.
int32_t AddrInfo(const char* ANode, const char* AService, const TAddrEntry* AHints,
                 TAddrEntry** AResult);
void FreeAddrEntries(TAddrEntry* AList);
/// getnameinfo with Windows flags on a Windows socket address; 0 or a
/// Windows Sockets code (WSAEFAULT when a buffer is too small).
int32_t NameInfo(const void* AAddress, int32_t ALength, char* AHost, size_t AHostSize,
                 char* AService, size_t AServiceSize, int32_t AFlags);

// ---- Event objects -------------------------------------------------------------

/// A non-blocking, close-on-exec eventfd, or -errno.
int64_t EventFdCreate();
void EventFdSignal(int AFd);
void EventFdDrain(int AFd);
/// True while a TCP connect of the socket is under way.
bool ConnectPending(int AFd);

} // namespace Orvo::Win::Bridge
