//===- Orvo/Platform/Ws2_32.h - The Windows Sockets 2 functions and records ---===//
//
// The declarations of the built-in modules "WS2_32" and "MSWSOCK": the
// Windows Sockets types, records, constants and functions with the Windows
// calling contract (results of -1 / INVALID_SOCKET, the code in
// WSAGetLastError, which is the thread's last error shared with KERNEL32).
// Our own declarations; no platform SDK header is used.
//
// Layouts are those of 64-bit Windows, since pointers here are 64-bit:
// u_long/DWORD stay 32-bit, SOCKET and SIZE_T are 64-bit, and records that
// hold pointers (WSABUF, WSAMSG, hostent, servent, WSADATA, fd_set) carry
// the padding the 64-bit Windows compiler gives them. The control-message
// header is cmsg_len SIZE_T, cmsg_level INT, cmsg_type INT (16 bytes); data
// and headers are aligned to 8 bytes.
//
// Names that glibc defines as macros (FD_SET, FD_SETSIZE, htons under
// optimisation, s6_addr, ...) are either not declared here or live in this
// namespace as functions; this header never sees a POSIX header.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"
#include "Orvo/Platform/WinsockErrors.h"

#include <cstddef>

namespace Orvo::Win {

///@{
/// The Windows Sockets scalar types with their Windows widths: SOCKET is a
/// handle (64-bit), u_long stays 32-bit, GROUP is a socket group id, WSAEVENT
/// an event handle of WSACreateEvent.
using SOCKET = uintptr_t;
using u_char = uint8_t;
using u_short = uint16_t;
using u_int = uint32_t;
using u_long = uint32_t; // 32-bit, as on Windows
using USHORT = uint16_t;
using SHORT = int16_t;
using CHAR = char;
using GROUP = uint32_t;
using DWORD_PTR = uintptr_t;
using WSAEVENT = HANDLE;
///@}

/// The handle a failed socket, accept or WSASocket returns (the code is in
/// WSAGetLastError); never the handle of an open socket.
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
/// The result of a failed call that returns int32_t; the code is in WSAGetLastError.
constexpr int32_t SOCKET_ERROR = -1;

// ---- Address families, socket types, protocols -----------------------------

///@{
/// Address families (Windows values: AF_INET6 is 23) for socket, the
/// sockaddr records and address info; the PF_ names are the same values.
/// AF_UNSPEC in a lookup's hints takes both IPv4 and IPv6.
constexpr int32_t AF_UNSPEC = 0;
constexpr int32_t AF_UNIX = 1;
constexpr int32_t AF_INET = 2;
constexpr int32_t AF_NETBIOS = 17;
constexpr int32_t AF_INET6 = 23;
constexpr int32_t PF_UNSPEC = AF_UNSPEC;
constexpr int32_t PF_INET = AF_INET;
constexpr int32_t PF_INET6 = AF_INET6;
///@}
/// WSASocket: take the family, type or protocol from the protocol record.
constexpr int32_t FROM_PROTOCOL_INFO = -1;

///@{
/// Socket types for socket and WSASocket: stream (TCP), datagram (UDP), raw,
/// reliably delivered and sequenced packets; a type the system lacks fails
/// with WSAESOCKTNOSUPPORT.
constexpr int32_t SOCK_STREAM = 1;
constexpr int32_t SOCK_DGRAM = 2;
constexpr int32_t SOCK_RAW = 3;
constexpr int32_t SOCK_RDM = 4;
constexpr int32_t SOCK_SEQPACKET = 5;
///@}

///@{
/// IP protocol numbers, for socket's protocol argument and as option levels
/// of getsockopt and setsockopt (IPPROTO_IP, IPPROTO_TCP, IPPROTO_IPV6).
constexpr int32_t IPPROTO_IP = 0;
constexpr int32_t IPPROTO_ICMP = 1;
constexpr int32_t IPPROTO_IGMP = 2;
constexpr int32_t IPPROTO_TCP = 6;
constexpr int32_t IPPROTO_UDP = 17;
constexpr int32_t IPPROTO_IPV6 = 41;
constexpr int32_t IPPROTO_ICMPV6 = 58;
constexpr int32_t IPPROTO_RAW = 255;
///@}

///@{
/// Special IPv4 addresses in host order: any (bind to every interface),
/// loopback 127.0.0.1, the limited broadcast; INADDR_NONE is inet_addr's
/// result for text that is not an address (the same value as the broadcast).
constexpr u_long INADDR_ANY = 0x00000000u;
constexpr u_long INADDR_LOOPBACK = 0x7F000001u;
constexpr u_long INADDR_BROADCAST = 0xFFFFFFFFu;
constexpr u_long INADDR_NONE = 0xFFFFFFFFu;
///@}

// ---- Flags of send and receive calls ---------------------------------------

///@{
/// Flags of the send and receive calls (in) and of WSAMSG::dwFlags and
/// WSARecvEx (out). A flag a call does not support fails it with WSAEOPNOTSUPP.
constexpr int32_t MSG_OOB = 0x0001;
constexpr int32_t MSG_PEEK = 0x0002;
constexpr int32_t MSG_DONTROUTE = 0x0004;
constexpr int32_t MSG_WAITALL = 0x0008;
constexpr int32_t MSG_PUSH_IMMEDIATE = 0x0020;
constexpr int32_t MSG_TRUNC = 0x0100;  // out: the datagram was cut
constexpr int32_t MSG_CTRUNC = 0x0200; // out: control data was cut
constexpr int32_t MSG_BCAST = 0x0400;
constexpr int32_t MSG_MCAST = 0x0800;
constexpr int32_t MSG_PARTIAL = 0x8000; // WSARecvEx: the message continues
///@}

///@{
/// shutdown's directions: stop receiving, stop sending (the peer reads the
/// end of the stream), or both.
constexpr int32_t SD_RECEIVE = 0;
constexpr int32_t SD_SEND = 1;
constexpr int32_t SD_BOTH = 2;
///@}

/// listen's backlog for the largest queue the system allows.
constexpr int32_t SOMAXCONN = 0x7FFFFFFF;

// ---- Option levels and names (Windows values) ------------------------------

/// The option level of the socket's own options (the SO_ names).
constexpr int32_t SOL_SOCKET = 0xFFFF;

///@{
/// Socket-level options (Windows values) of getsockopt and setsockopt at
/// SOL_SOCKET; boolean options take a 32-bit BOOL, SO_LINGER a linger record.
/// An option the platform cannot map fails with WSAENOPROTOOPT.
constexpr int32_t SO_DEBUG = 0x0001;
constexpr int32_t SO_ACCEPTCONN = 0x0002;
constexpr int32_t SO_REUSEADDR = 0x0004;
constexpr int32_t SO_KEEPALIVE = 0x0008;
constexpr int32_t SO_DONTROUTE = 0x0010;
constexpr int32_t SO_BROADCAST = 0x0020;
constexpr int32_t SO_LINGER = 0x0080;
constexpr int32_t SO_OOBINLINE = 0x0100;
constexpr int32_t SO_DONTLINGER = ~SO_LINGER;
constexpr int32_t SO_EXCLUSIVEADDRUSE = ~SO_REUSEADDR;
constexpr int32_t SO_SNDBUF = 0x1001;
constexpr int32_t SO_RCVBUF = 0x1002;
constexpr int32_t SO_SNDLOWAT = 0x1003;
constexpr int32_t SO_RCVLOWAT = 0x1004;
constexpr int32_t SO_SNDTIMEO = 0x1005; // DWORD milliseconds, 0 = no limit
constexpr int32_t SO_RCVTIMEO = 0x1006; // DWORD milliseconds, 0 = no limit
constexpr int32_t SO_ERROR = 0x1007;    // the pending error as a Windows Sockets code
constexpr int32_t SO_TYPE = 0x1008;
///@}
///@{
/// Set after AcceptEx or ConnectEx; accepted and ignored here, where such a
/// socket is complete at once.
constexpr int32_t SO_UPDATE_ACCEPT_CONTEXT = 0x700B;
constexpr int32_t SO_UPDATE_CONNECT_CONTEXT = 0x7010;
///@}

///@{
/// TCP options at level IPPROTO_TCP: no Nagle delay, the keep-alive timing
/// (idle time, probe count, interval) and the maximum segment size.
constexpr int32_t TCP_NODELAY = 0x0001;
constexpr int32_t TCP_KEEPALIVE = 3; // idle seconds before the first probe
constexpr int32_t TCP_MAXSEG = 4;
constexpr int32_t TCP_KEEPCNT = 16;
constexpr int32_t TCP_KEEPINTVL = 17; // seconds between probes
///@}

///@{
/// IPv4 options at level IPPROTO_IP (Windows values); IP_PKTINFO and
/// IP_HOPLIMIT also name the control messages WSARecvMsg delivers.
constexpr int32_t IP_OPTIONS = 1;
constexpr int32_t IP_HDRINCL = 2;
constexpr int32_t IP_TOS = 3;
constexpr int32_t IP_TTL = 4;
constexpr int32_t IP_MULTICAST_IF = 9;
constexpr int32_t IP_MULTICAST_TTL = 10;
constexpr int32_t IP_MULTICAST_LOOP = 11;
constexpr int32_t IP_ADD_MEMBERSHIP = 12;
constexpr int32_t IP_DROP_MEMBERSHIP = 13;
constexpr int32_t IP_DONTFRAGMENT = 14;
constexpr int32_t IP_PKTINFO = 19;  // option and control-message type: IN_PKTINFO
constexpr int32_t IP_HOPLIMIT = 21; // option and control-message type: INT TTL
///@}

///@{
/// IPv6 options at level IPPROTO_IPV6 (Windows values); IPV6_PKTINFO and
/// IPV6_HOPLIMIT also name the control messages WSARecvMsg delivers.
constexpr int32_t IPV6_HDRINCL = 2;
constexpr int32_t IPV6_UNICAST_HOPS = 4;
constexpr int32_t IPV6_MULTICAST_IF = 9;
constexpr int32_t IPV6_MULTICAST_HOPS = 10;
constexpr int32_t IPV6_MULTICAST_LOOP = 11;
constexpr int32_t IPV6_ADD_MEMBERSHIP = 12;
constexpr int32_t IPV6_JOIN_GROUP = IPV6_ADD_MEMBERSHIP;
constexpr int32_t IPV6_DROP_MEMBERSHIP = 13;
constexpr int32_t IPV6_LEAVE_GROUP = IPV6_DROP_MEMBERSHIP;
constexpr int32_t IPV6_DONTFRAG = 14;
constexpr int32_t IPV6_PKTINFO = 19;  // option and control-message type: IN6_PKTINFO
constexpr int32_t IPV6_HOPLIMIT = 21; // option and control-message type: INT hop limit
constexpr int32_t IPV6_V6ONLY = 27;   // on by default, as on Windows
///@}

// ---- ioctl codes ------------------------------------------------------------

///@{
/// The parts of an ioctl code: the direction of its argument (none, out, in,
/// both) and the code family (Windows Sockets 2, vendor).
constexpr uint32_t IOC_VOID = 0x20000000u;
constexpr uint32_t IOC_OUT = 0x40000000u;
constexpr uint32_t IOC_IN = 0x80000000u;
constexpr uint32_t IOC_INOUT = IOC_IN | IOC_OUT;
constexpr uint32_t IOC_WS2 = 0x08000000u;
constexpr uint32_t IOC_VENDOR = 0x18000000u;
///@}

///@{
/// The control codes of ioctlsocket (FIONBIO, FIONREAD, SIOCATMARK) and WSAIoctl
/// (all of them); see WSAIoctl for each one's argument.
constexpr uint32_t FIONBIO = 0x8004667Eu;    // in: u_long, non-zero = non-blocking
constexpr uint32_t FIONREAD = 0x4004667Fu;   // out: u_long, bytes readable
constexpr uint32_t SIOCATMARK = 0x40047307u; // out: u_long, non-zero when no urgent data waits
constexpr uint32_t SIO_GET_EXTENSION_FUNCTION_POINTER = 0xC8000006u;
constexpr uint32_t SIO_ROUTING_INTERFACE_QUERY = 0xC8000014u;
constexpr uint32_t SIO_KEEPALIVE_VALS = 0x98000004u;
///@}

// ---- Records ---------------------------------------------------------------

/// A 16-byte identifier in the Windows layout; names the extension functions
/// of WSAIoctl (the WSAID_ constants) and the providers of WSAPROTOCOL_INFOW.
struct GUID {
    ///@{
    /// The identifier's parts: 32, 16 and 16 bits in host order, then 8 bytes.
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    ///@}
};
static_assert(sizeof(GUID) == 16);

/// True when both GUIDs hold the same 16 bytes.
bool GuidEqual(const GUID& A, const GUID& B);

/// An IPv4 address: the 4 bytes in network order, read and written as one
/// 32-bit value with S_addr and SetS_addr.
struct in_addr {
    /// The address bytes, most significant first.
    uint8_t S_un_b[4]; // the address in network order; read as bytes or as S_addr()
    /// The 4 bytes as one value in network order (as Windows' S_un.S_addr).
    u_long S_addr() const;
    /// Stores a value in network order as the 4 bytes.
    void SetS_addr(u_long ANetworkOrder);
};
static_assert(sizeof(in_addr) == 4);

/// An IPv6 address: 16 bytes in network order.
struct in6_addr {
    /// The address bytes, byte 0 first.
    uint8_t Byte[16];
};
static_assert(sizeof(in6_addr) == 16);
///@{
/// The Windows names of the address records.
using IN_ADDR = in_addr;
using IN6_ADDR = in6_addr;
///@}

/// The generic socket address that the calls take by pointer with a length;
/// sa_family selects the real record (sockaddr_in, sockaddr_in6).
struct sockaddr {
    ///@{
    /// The family (AF_) and the family's address bytes.
    u_short sa_family;
    char sa_data[14];
    ///@}
};
static_assert(sizeof(sockaddr) == 16);

/// An IPv4 socket address (16 bytes, as on Windows).
struct sockaddr_in {
    ///@{
    /// AF_INET, the port and the address in network order, zero padding.
    int16_t sin_family;
    u_short sin_port; // network order
    in_addr sin_addr;
    char sin_zero[8];
    ///@}
};
static_assert(sizeof(sockaddr_in) == 16);

/// An IPv6 socket address (28 bytes, as on Windows).
struct sockaddr_in6 {
    ///@{
    /// AF_INET6, the port in network order, the flow label, the address and the
    /// scope (interface index for link-local addresses, 0 otherwise).
    int16_t sin6_family;
    u_short sin6_port; // network order
    u_long sin6_flowinfo;
    in6_addr sin6_addr;
    u_long sin6_scope_id;
    ///@}
};
static_assert(sizeof(sockaddr_in6) == 28);
static_assert(offsetof(sockaddr_in6, sin6_addr) == 8);
static_assert(offsetof(sockaddr_in6, sin6_scope_id) == 24);
/// The Windows name of sockaddr_in6.
using SOCKADDR_IN6_LH = sockaddr_in6;

/// Room for a socket address of any family (128 bytes, 8-byte aligned).
struct sockaddr_storage {
    ///@{
    /// The family, then padding and alignment only.
    int16_t ss_family;
    char Pad1[6];
    int64_t Align;
    char Pad2[112];
    ///@}
};
static_assert(sizeof(sockaddr_storage) == 128);

///@{
/// The Windows names of the socket-address records.
using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;
using SOCKADDR_STORAGE = sockaddr_storage;
///@}

/// The Windows socket set: a count and up to 64 handles, in order.
constexpr u_int kFdSetCapacity = 64;
/// A socket set of select: fd_count handles in fd_array, in the order they
/// were added; select rewrites it to the ready ones.
struct fd_set {
    ///@{
    /// The count of handles in use, then the handles; entries past fd_count are
    /// not read.
    u_int fd_count;
    SOCKET fd_array[kFdSetCapacity];
    ///@}
};
static_assert(sizeof(fd_set) == 520);

/// select's time-out: two 32-bit longs, as on Windows.
struct timeval {
    ///@{
    /// Seconds and microseconds (below 1 000 000).
    int32_t tv_sec;
    int32_t tv_usec;
    ///@}
};
static_assert(sizeof(timeval) == 8);

/// SO_LINGER's value: whether closesocket waits for unsent data, and how long.
struct linger {
    ///@{
    /// Non-zero to linger; the time to wait.
    u_short l_onoff;
    u_short l_linger; // seconds
    ///@}
};
static_assert(sizeof(linger) == 4);

///@{
/// The text lengths of WSADATA (without the NUL).
constexpr int32_t WSADESCRIPTION_LEN = 256;
constexpr int32_t WSASYS_STATUS_LEN = 128;
///@}

/// What WSAStartup reports: the version it starts (2.2 at most) and the
/// implementation's description and status texts.
struct WSADATA {
    ///@{
    /// The version started and the highest supported (major in the low byte), the
    /// Windows Sockets 1 limits (unused, 0), no vendor data, and the NUL-terminated
    /// description and status texts.
    WORD wVersion;
    WORD wHighVersion;
    u_short iMaxSockets;
    u_short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    ///@}
};
static_assert(sizeof(WSADATA) == 408);
static_assert(offsetof(WSADATA, szDescription) == 16);

/// A host record of gethostbyname and gethostbyaddr, in the calling thread's
/// storage.
struct hostent {
    ///@{
    /// The official name, the null-terminated alias list, the family, the address
    /// length and the null-terminated list of addresses in network order.
    char* h_name;
    char** h_aliases;
    int16_t h_addrtype;
    int16_t h_length;
    char** h_addr_list;
    ///@}
};
static_assert(sizeof(hostent) == 32);

/// A service record of getservbyname and getservbyport, in the calling
/// thread's storage.
struct servent {
    ///@{
    /// The official name, the null-terminated alias list, the protocol name and
    /// the port.
    char* s_name;
    char** s_aliases;
    char* s_proto;
    int16_t s_port; // network order
    ///@}
};
static_assert(sizeof(servent) == 32);

/// A protocol record of getprotobyname and getprotobynumber, in the calling
/// thread's storage.
struct protoent {
    ///@{
    /// The official name, the null-terminated alias list and the protocol number.
    char* p_name;
    char** p_aliases;
    int16_t p_proto;
    ///@}
};
static_assert(sizeof(protoent) == 24);

/// One buffer of a scatter/gather call: its length and address.
struct WSABUF {
    ///@{
    /// The byte count and the first byte.
    u_long len;
    char* buf;
    ///@}
};
static_assert(sizeof(WSABUF) == 16);

/// The message of WSARecvMsg and WSASendMsg: peer address, data buffers,
/// control buffer and flags.
struct WSAMSG {
    ///@{
    /// The peer's address and its length (in and out), the data buffers and their
    /// count, the control-message buffer (its length is updated on receive) and
    /// the message flags (MSG_TRUNC, MSG_CTRUNC out).
    sockaddr* name;
    INT namelen;
    WSABUF* lpBuffers;
    ULONG dwBufferCount;
    WSABUF Control;
    ULONG dwFlags;
    ///@}
};
static_assert(sizeof(WSAMSG) == 56);
static_assert(offsetof(WSAMSG, Control) == 32);

/// The control-message header: the length of header plus data, the level and
/// the type; the data starts at WSA_CMSG_DATA (16 bytes on).
struct WSACMSGHDR {
    ///@{
    /// The byte count of header and data (WsaCmsgLen), the level (IPPROTO_IP,
    /// IPPROTO_IPV6) and the type (IP_PKTINFO, IPV6_HOPLIMIT, ...).
    SIZE_T cmsg_len;
    INT cmsg_level;
    INT cmsg_type;
    ///@}
};
static_assert(sizeof(WSACMSGHDR) == 16);

/// The alignment of control-message headers and data.
constexpr SIZE_T kCmsgAlign = 8;
/// ALength rounded up to kCmsgAlign.
constexpr SIZE_T WsaCmsgAlign(SIZE_T ALength) {
    return (ALength + kCmsgAlign - 1) & ~(kCmsgAlign - 1);
}
/// The byte count a control message with ADataLength bytes of data takes.
constexpr SIZE_T WsaCmsgSpace(SIZE_T ADataLength) {
    return WsaCmsgAlign(sizeof(WSACMSGHDR) + WsaCmsgAlign(ADataLength));
}
/// The cmsg_len of a control message with ADataLength bytes of data.
constexpr SIZE_T WsaCmsgLen(SIZE_T ADataLength) {
    return WsaCmsgAlign(sizeof(WSACMSGHDR)) + ADataLength;
}

/// The IP_PKTINFO control message: the datagram's destination address and
/// the index of the interface it arrived on (or, sent, the source to use).
struct in_pktinfo {
    ///@{
    /// The address and the interface index.
    IN_ADDR ipi_addr; // the destination address of the datagram
    ULONG ipi_ifindex;
    ///@}
};
static_assert(sizeof(in_pktinfo) == 8);

/// The IPV6_PKTINFO control message: the datagram's destination address and
/// the index of the interface it arrived on (or, sent, the source to use).
struct in6_pktinfo {
    ///@{
    /// The address and the interface index.
    IN6_ADDR ipi6_addr;
    ULONG ipi6_ifindex;
    ///@}
};
static_assert(sizeof(in6_pktinfo) == 20);
///@{
/// The Windows names of the packet-information records.
using IN_PKTINFO = in_pktinfo;
using IN6_PKTINFO = in6_pktinfo;
///@}

/// IP_ADD_MEMBERSHIP's and IP_DROP_MEMBERSHIP's value: a multicast group and
/// the local interface address to join it on.
struct ip_mreq {
    ///@{
    /// The group address and the interface address (INADDR_ANY: the system's choice).
    IN_ADDR imr_multiaddr;
    IN_ADDR imr_interface;
    ///@}
};
static_assert(sizeof(ip_mreq) == 8);

/// IPV6_ADD_MEMBERSHIP's and IPV6_DROP_MEMBERSHIP's value: a multicast group
/// and the interface index to join it on.
struct ipv6_mreq {
    ///@{
    /// The group address and the interface index (0: the system's choice).
    IN6_ADDR ipv6mr_multiaddr;
    ULONG ipv6mr_interface;
    ///@}
};
static_assert(sizeof(ipv6_mreq) == 20);

/// SIO_KEEPALIVE_VALS's input: keep-alive on or off and its timing.
struct tcp_keepalive {
    ///@{
    /// Non-zero to turn keep-alive on; the idle time and the probe interval.
    u_long onoff;
    u_long keepalivetime;     // milliseconds of idle time before the first probe
    u_long keepaliveinterval; // milliseconds between probes
    ///@}
};
static_assert(sizeof(tcp_keepalive) == 12);

///@{
/// WSAPoll's events (Windows values): readable and writable normal and
/// priority data; POLLERR, POLLHUP and POLLNVAL are reported in revents only.
constexpr SHORT POLLERR = 0x0001;
constexpr SHORT POLLHUP = 0x0002;
constexpr SHORT POLLNVAL = 0x0004;
constexpr SHORT POLLWRNORM = 0x0010;
constexpr SHORT POLLWRBAND = 0x0020;
constexpr SHORT POLLRDNORM = 0x0100;
constexpr SHORT POLLRDBAND = 0x0200;
constexpr SHORT POLLPRI = 0x0400;
constexpr SHORT POLLIN = POLLRDNORM | POLLRDBAND;
constexpr SHORT POLLOUT = POLLWRNORM;
///@}

/// One socket of WSAPoll: the handle, the events asked for and those that occurred.
struct WSAPOLLFD {
    ///@{
    /// The socket (negative: skipped), the events to wait for, and on return the
    /// events that occurred.
    SOCKET fd;
    SHORT events;
    SHORT revents;
    ///@}
};
static_assert(sizeof(WSAPOLLFD) == 16);

/// The data TransmitFile sends before and after the file.
struct TRANSMIT_FILE_BUFFERS {
    ///@{
    /// The head buffer and its length, the tail buffer and its length (null or 0: none).
    void* Head;
    DWORD HeadLength;
    void* Tail;
    DWORD TailLength;
    ///@}
};
static_assert(sizeof(TRANSMIT_FILE_BUFFERS) == 32);

///@{
/// Flags of TransmitFile and DisconnectEx: shut the connection down after the
/// transfer; make the handle reusable for a new socket.
constexpr DWORD TF_DISCONNECT = 0x01;
constexpr DWORD TF_REUSE_SOCKET = 0x02;
///@}

/// The record of an overlapped operation. The calls here are synchronous and
/// refuse one (WSAEOPNOTSUPP), except where a call says otherwise.
struct OVERLAPPED {
    ///@{
    /// The status, the byte count, the file offset and the event to signal.
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
    ///@}
};
static_assert(sizeof(OVERLAPPED) == 32);
///@{
/// The Windows Sockets name of OVERLAPPED, and the completion routine of an
/// overlapped call (unused here: the calls refuse a routine).
using WSAOVERLAPPED = OVERLAPPED;
using LPWSAOVERLAPPED_COMPLETION_ROUTINE = void (*)(DWORD AError, DWORD ATransferred,
                                                    WSAOVERLAPPED* AOverlapped, DWORD AFlags);
///@}

///@{
/// The length of a protocol record's name (without the NUL) and the most
/// entries of a protocol chain.
constexpr int32_t WSAPROTOCOL_LEN = 255;
constexpr int32_t MAX_PROTOCOL_CHAIN = 7;
///@}

/// The layers of a protocol: length 1 for a base protocol, which is all there is here.
struct WSAPROTOCOLCHAIN {
    ///@{
    /// The count of layers and their catalogue entry ids.
    int32_t ChainLen; // 1 = a base protocol
    DWORD ChainEntries[MAX_PROTOCOL_CHAIN];
    ///@}
};

/// A transport provider as WSAEnumProtocolsW reports it and WSASocketW takes it.
struct WSAPROTOCOL_INFOW {
    ///@{
    /// The service flags (XP1_), provider flags (PFL_), the provider and catalogue
    /// ids, the chain, the version, the family, the address sizes, the socket
    /// type, the protocol, byte order and security scheme, the largest message,
    /// and the NUL-terminated name.
    DWORD dwServiceFlags1;
    DWORD dwServiceFlags2;
    DWORD dwServiceFlags3;
    DWORD dwServiceFlags4;
    DWORD dwProviderFlags;
    GUID ProviderId;
    DWORD dwCatalogEntryId;
    WSAPROTOCOLCHAIN ProtocolChain;
    int32_t iVersion;
    int32_t iAddressFamily;
    int32_t iMaxSockAddr;
    int32_t iMinSockAddr;
    int32_t iSocketType;
    int32_t iProtocol;
    int32_t iProtocolMaxOffset;
    int32_t iNetworkByteOrder;
    int32_t iSecurityScheme;
    DWORD dwMessageSize;
    DWORD dwProviderReserved;
    WCHAR szProtocol[WSAPROTOCOL_LEN + 1];
    ///@}
};
static_assert(sizeof(WSAPROTOCOL_INFOW) == 628);
static_assert(offsetof(WSAPROTOCOL_INFOW, iAddressFamily) == 76);
static_assert(offsetof(WSAPROTOCOL_INFOW, szProtocol) == 116);

/// WSAPROTOCOL_INFOW with an 8-bit name, for WSAEnumProtocolsA and WSASocketA.
struct WSAPROTOCOL_INFOA {
    ///@{
    /// As in WSAPROTOCOL_INFOW.
    DWORD dwServiceFlags1;
    DWORD dwServiceFlags2;
    DWORD dwServiceFlags3;
    DWORD dwServiceFlags4;
    DWORD dwProviderFlags;
    GUID ProviderId;
    DWORD dwCatalogEntryId;
    WSAPROTOCOLCHAIN ProtocolChain;
    int32_t iVersion;
    int32_t iAddressFamily;
    int32_t iMaxSockAddr;
    int32_t iMinSockAddr;
    int32_t iSocketType;
    int32_t iProtocol;
    int32_t iProtocolMaxOffset;
    int32_t iNetworkByteOrder;
    int32_t iSecurityScheme;
    DWORD dwMessageSize;
    DWORD dwProviderReserved;
    CHAR szProtocol[WSAPROTOCOL_LEN + 1];
    ///@}
};
static_assert(sizeof(WSAPROTOCOL_INFOA) == 372);

///@{
/// Service flags of a protocol record (XP1_: connectionless, guaranteed
/// delivery and order, message boundaries, graceful close, urgent data,
/// broadcast, multipoint, handles usable as files), the provider flag for the
/// default entry of its protocol, and the chain length of a base protocol.
constexpr DWORD XP1_CONNECTIONLESS = 0x00000001;
constexpr DWORD XP1_GUARANTEED_DELIVERY = 0x00000002;
constexpr DWORD XP1_GUARANTEED_ORDER = 0x00000004;
constexpr DWORD XP1_MESSAGE_ORIENTED = 0x00000008;
constexpr DWORD XP1_GRACEFUL_CLOSE = 0x00000020;
constexpr DWORD XP1_EXPEDITED_DATA = 0x00000040;
constexpr DWORD XP1_SUPPORT_BROADCAST = 0x00000200;
constexpr DWORD XP1_SUPPORT_MULTIPOINT = 0x00000400;
constexpr DWORD XP1_IFS_HANDLES = 0x00020000;
constexpr DWORD PFL_MATCHES_PROTOCOL_ZERO = 0x00000008;
constexpr DWORD BASE_PROTOCOL = 1;
///@}

///@{
/// WSASocket flags: overlapped operation allowed; the handle is not inherited
/// (sockets here are always close-on-exec).
constexpr DWORD WSA_FLAG_OVERLAPPED = 0x01;
constexpr DWORD WSA_FLAG_NO_HANDLE_INHERIT = 0x80;
///@}

// ---- Extension-function identifiers ----------------------------------------

///@{
/// The identifiers SIO_GET_EXTENSION_FUNCTION_POINTER takes to hand out the
/// extension function of the same name.
constexpr GUID WSAID_ACCEPTEX = {
    0xB5367DF1, 0xCBAC, 0x11CF, {0x95, 0xCA, 0x00, 0x80, 0x5F, 0x48, 0xA1, 0x92}};
constexpr GUID WSAID_GETACCEPTEXSOCKADDRS = {
    0xB5367DF2, 0xCBAC, 0x11CF, {0x95, 0xCA, 0x00, 0x80, 0x5F, 0x48, 0xA1, 0x92}};
constexpr GUID WSAID_TRANSMITFILE = {
    0xB5367DF0, 0xCBAC, 0x11CF, {0x95, 0xCA, 0x00, 0x80, 0x5F, 0x48, 0xA1, 0x92}};
constexpr GUID WSAID_CONNECTEX = {
    0x25A207B9, 0xDDF3, 0x4660, {0x8E, 0xE9, 0x76, 0xE5, 0x8C, 0x74, 0x06, 0x3E}};
constexpr GUID WSAID_DISCONNECTEX = {
    0x7FDA2E11, 0x8630, 0x436F, {0xA0, 0x31, 0xF5, 0x36, 0xA6, 0xEE, 0xC1, 0x57}};
constexpr GUID WSAID_TRANSMITPACKETS = {
    0xD9689DA0, 0x1F90, 0x11D3, {0x99, 0x71, 0x00, 0xC0, 0x4F, 0x68, 0xC8, 0x76}};
constexpr GUID WSAID_WSAPOLL = {
    0x18C76F85, 0xDC66, 0x4964, {0x97, 0x2E, 0x23, 0xC2, 0x72, 0x38, 0x31, 0x2B}};
constexpr GUID WSAID_WSARECVMSG = {
    0xF689D7C8, 0x6F1F, 0x436B, {0x8A, 0x53, 0xE5, 0x4F, 0xE3, 0x51, 0xC3, 0x22}};
constexpr GUID WSAID_WSASENDMSG = {
    0xA441E712, 0x754F, 0x43CA, {0x84, 0xA7, 0x0D, 0xEE, 0x44, 0xCF, 0x60, 0x6D}};
///@}

// ---- Function types --------------------------------------------------------

/// WSAAccept's condition function: sees the caller's address (ACallerId) and
/// returns CF_ACCEPT, CF_REJECT or CF_DEFER.
using LPCONDITIONPROC = int32_t (*)(WSABUF* ACallerId, WSABUF* ACallerData, void* ASQos,
                                    void* AGQos, WSABUF* ACalleeId, WSABUF* ACalleeData,
                                    GROUP* AGroup, DWORD_PTR ACallbackData);
///@{
/// A condition function's answers: take the connection, refuse it, decide later.
constexpr int32_t CF_ACCEPT = 0;
constexpr int32_t CF_REJECT = 1;
constexpr int32_t CF_DEFER = 2;
///@}

///@{
/// Pointers to the extension functions, as WSAIoctl hands them out; each has
/// the contract of the function of the same name below.
using LPFN_ACCEPTEX = BOOL (*)(SOCKET AListenSocket, SOCKET AAcceptSocket, void* AOutputBuffer,
                               DWORD AReceiveDataLength, DWORD ALocalAddressLength,
                               DWORD ARemoteAddressLength, DWORD* ABytesReceived,
                               OVERLAPPED* AOverlapped);
using LPFN_GETACCEPTEXSOCKADDRS = void (*)(void* AOutputBuffer, DWORD AReceiveDataLength,
                                           DWORD ALocalAddressLength, DWORD ARemoteAddressLength,
                                           sockaddr** ALocal, INT* ALocalLength, sockaddr** ARemote,
                                           INT* ARemoteLength);
using LPFN_CONNECTEX = BOOL (*)(SOCKET ASocket, const sockaddr* AName, INT ANameLength,
                                void* ASendBuffer, DWORD ASendDataLength, DWORD* ABytesSent,
                                OVERLAPPED* AOverlapped);
using LPFN_DISCONNECTEX = BOOL (*)(SOCKET ASocket, OVERLAPPED* AOverlapped, DWORD AFlags,
                                   DWORD AReserved);
using LPFN_TRANSMITFILE = BOOL (*)(SOCKET ASocket, HANDLE AFile, DWORD ABytesToWrite,
                                   DWORD ABytesPerSend, OVERLAPPED* AOverlapped,
                                   TRANSMIT_FILE_BUFFERS* ABuffers, DWORD AFlags);
using LPFN_WSARECVMSG = INT (*)(SOCKET ASocket, WSAMSG* AMsg, DWORD* ABytesReceived,
                                WSAOVERLAPPED* AOverlapped,
                                LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
using LPFN_WSASENDMSG = INT (*)(SOCKET ASocket, WSAMSG* AMsg, DWORD AFlags, DWORD* ABytesSent,
                                WSAOVERLAPPED* AOverlapped,
                                LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
using LPFN_WSAPOLL = INT (*)(WSAPOLLFD* AFds, ULONG ACount, INT ATimeout);
///@}

// ---- WS2_32 functions --------------------------------------------------------
// Unless said otherwise: a failure returns SOCKET_ERROR (or INVALID_SOCKET, or
// null) and sets the Windows Sockets code as the thread's last error; before a
// successful WSAStartup every call fails with WSANOTINITIALISED. Blocking calls
// are retried on signals. A handle that is not an open socket gives WSAENOTSOCK.

/// Starts Windows Sockets: versions 1.0 to 2.2 are accepted (a higher request
/// gets 2.2), a request below 1.0 fails with WSAVERNOTSUPPORTED. Returns 0 or
/// the error code (the last error is not set); each success adds one start-up.
int32_t WSAStartup(WORD AVersionRequested, WSADATA* AData);
/// Takes one start-up away; WSANOTINITIALISED when none is left.
int32_t WSACleanup();
/// The calling thread's last Windows Sockets code (its last error).
int32_t WSAGetLastError();
/// Sets the calling thread's last error; never fails.
void WSASetLastError(int32_t AError);

/// Creates a close-on-exec socket; IPv6 sockets start with IPV6_V6ONLY on.
SOCKET socket(int32_t AFamily, int32_t AType, int32_t AProtocol);
/// socket with a protocol record (FROM_PROTOCOL_INFO takes the family, type or
/// protocol from it). Flags other than WSA_FLAG_OVERLAPPED and
/// WSA_FLAG_NO_HANDLE_INHERIT give WSAEINVAL; groups are not supported.
SOCKET WSASocketW(int32_t AFamily, int32_t AType, int32_t AProtocol,
                  WSAPROTOCOL_INFOW* AProtocolInfo, GROUP AGroup, DWORD AFlags);
/// WSASocketW with an 8-bit protocol record.
SOCKET WSASocketA(int32_t AFamily, int32_t AType, int32_t AProtocol,
                  WSAPROTOCOL_INFOA* AProtocolInfo, GROUP AGroup, DWORD AFlags);
/// Closes the socket; the handle is then free for reuse. A handle that is not
/// an open socket gives WSAENOTSOCK and closes nothing.
int32_t closesocket(SOCKET ASocket);
/// Gives the socket its local address; a port in use gives WSAEADDRINUSE.
int32_t bind(SOCKET ASocket, const sockaddr* AName, int32_t ANameLength);
/// A non-blocking connect that cannot finish at once fails with WSAEWOULDBLOCK.
int32_t connect(SOCKET ASocket, const sockaddr* AName, int32_t ANameLength);
/// Makes a bound stream socket accept connections (SOMAXCONN: the longest queue).
int32_t listen(SOCKET ASocket, int32_t ABacklog);
/// The address buffer is checked before a connection is taken, so a too-small
/// one (WSAEFAULT) loses nothing. The new socket has the listener's blocking mode.
SOCKET accept(SOCKET ASocket, sockaddr* AAddress, int32_t* AAddressLength);
/// The local address of the socket; ANameLength holds the buffer size and
/// receives the address size. A buffer too small gives WSAEFAULT.
int32_t getsockname(SOCKET ASocket, sockaddr* AName, int32_t* ANameLength);
/// The peer's address, as getsockname; WSAENOTCONN when not connected.
int32_t getpeername(SOCKET ASocket, sockaddr* AName, int32_t* ANameLength);
/// An option's value in Windows form (SO_ERROR as a Windows Sockets code,
/// time-outs in milliseconds); AValueLength holds the buffer size and receives
/// the value's size. An unknown option gives WSAENOPROTOOPT.
int32_t getsockopt(SOCKET ASocket, int32_t ALevel, int32_t AName, char* AValue,
                   int32_t* AValueLength);
/// Sets an option from its Windows form; an unknown option gives
/// WSAENOPROTOOPT, a value too short WSAEFAULT, and the option keeps its value.
int32_t setsockopt(SOCKET ASocket, int32_t ALevel, int32_t AName, const char* AValue,
                   int32_t AValueLength);
/// FIONBIO, FIONREAD and SIOCATMARK.
int32_t ioctlsocket(SOCKET ASocket, int32_t ACommand, u_long* AArgument);
/// Sends never raise SIGPIPE: a send to a closed peer fails with a code.
int32_t send(SOCKET ASocket, const char* ABuffer, int32_t ALength, int32_t AFlags);
/// send to the address ATo (datagram sockets); the count of bytes sent.
int32_t sendto(SOCKET ASocket, const char* ABuffer, int32_t ALength, int32_t AFlags,
               const sockaddr* ATo, int32_t AToLength);
/// A datagram larger than the buffer fills it and fails with WSAEMSGSIZE.
int32_t recv(SOCKET ASocket, char* ABuffer, int32_t ALength, int32_t AFlags);
/// recv that also writes the sender's address (AFrom may be null).
int32_t recvfrom(SOCKET ASocket, char* ABuffer, int32_t ALength, int32_t AFlags, sockaddr* AFrom,
                 int32_t* AFromLength);
/// Ends sending, receiving or both (SD_); the socket stays open.
int32_t shutdown(SOCKET ASocket, int32_t AHow);

/// Waits for the sockets of the sets (any descriptor number) and rewrites
/// each set to the ready handles, in their order; returns the count of ready
/// entries, 0 on time-out. A null time-out waits without limit. No set with a
/// handle, a count above 64 or a negative time-out gives WSAEINVAL. Sets are
/// left unchanged on failure. Allocates nothing.
int32_t select(int32_t AIgnored, fd_set* ARead, fd_set* AWrite, fd_set* AExcept,
               const timeval* ATimeout);
/// Non-zero when the set holds the socket.
int32_t __WSAFDIsSet(SOCKET ASocket, fd_set* ASet);
/// poll over Windows WSAPOLLFD records. A handle with all bits set (negative)
/// is skipped with revents 0; events other than POLLRDNORM, POLLRDBAND,
/// POLLWRNORM, POLLWRBAND give WSAEINVAL; ATimeout < 0 waits without limit.
INT WSAPoll(WSAPOLLFD* AFds, ULONG ACount, INT ATimeout);

///@{
/// Byte order conversions between host and network order; they cannot fail.
u_long htonl(u_long AValue);
u_short htons(u_short AValue);
u_long ntohl(u_long AValue);
u_short ntohs(u_short AValue);
///@}
///@{
/// The same conversions for a socket: the result in *AResult; WSAENOTSOCK for
/// a handle that is not a socket, WSAEFAULT for a null result.
int32_t WSAHtonl(SOCKET ASocket, u_long AValue, u_long* AResult);
int32_t WSAHtons(SOCKET ASocket, u_short AValue, u_short* AResult);
int32_t WSANtohl(SOCKET ASocket, u_long AValue, u_long* AResult);
int32_t WSANtohs(SOCKET ASocket, u_short AValue, u_short* AResult);
///@}

/// Dotted IPv4 text ("a.b.c.d", "a.b.c", "a.b", "a"; each part decimal, octal
/// or hex; text after a space is ignored) in network order; INADDR_NONE when
/// the text is not an address.
u_long inet_addr(const char* AText);
/// The dotted text of an address, in a buffer of the calling thread that the
/// next call overwrites.
char* inet_ntoa(in_addr AAddress);

/// Strict address text (IPv4: four decimal parts; IPv6: the standard forms,
/// no scope) into 4 or 16 bytes in network order. Returns 1, 0 for text that
/// is not an address, or SOCKET_ERROR with WSAEAFNOSUPPORT (family) or
/// WSAEFAULT (null pointer).
INT inet_pton(INT AFamily, const char* AText, void* AAddress);
/// inet_pton for UTF-16 text.
INT InetPtonW(INT AFamily, const WCHAR* AText, void* AAddress);
/// The text of 4 or 16 address bytes (IPv6 in its shortest form) in a buffer
/// of ASize characters; returns the buffer, or null with WSAEAFNOSUPPORT or,
/// for a buffer too small (nothing written), ERROR_INVALID_PARAMETER.
const char* inet_ntop(INT AFamily, const void* AAddress, char* AText, SIZE_T ASize);
/// inet_ntop into a UTF-16 buffer.
const WCHAR* InetNtopW(INT AFamily, const void* AAddress, WCHAR* AText, SIZE_T ASize);

///@{
/// The record lookups return a record in storage of the calling thread, valid
/// until its next lookup of the same kind; null on failure with
/// WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA.
/// gethostbyname takes names of up to 1024 characters and gives the official
/// name whole; a longer name, or an official name over 1024 characters, is
/// WSAHOST_NOT_FOUND.
hostent* gethostbyname(const char* AName);
hostent* gethostbyaddr(const char* AAddress, int32_t ALength, int32_t AType);
servent* getservbyname(const char* AName, const char* AProtocol);
servent* getservbyport(int32_t APort, const char* AProtocol);
protoent* getprotobyname(const char* AName);
protoent* getprotobynumber(int32_t ANumber);
///@}
/// The host name with its NUL; WSAEFAULT when ANameLength cannot hold it.
int32_t gethostname(char* AName, int32_t ANameLength);

///@{
/// Text of an IPv4 or IPv6 socket address ("1.2.3.4:80", "[::1%2]:80", the
/// port left out when 0). AStringLength holds the buffer size in characters and
/// receives the length with the NUL; a too-small buffer gives WSAEFAULT with
/// the needed size written back.
int32_t WSAAddressToStringA(sockaddr* AAddress, DWORD AAddressLength,
                            WSAPROTOCOL_INFOA* AProtocolInfo, char* AString, DWORD* AStringLength);
int32_t WSAAddressToStringW(sockaddr* AAddress, DWORD AAddressLength,
                            WSAPROTOCOL_INFOW* AProtocolInfo, WCHAR* AString, DWORD* AStringLength);
///@}
///@{
/// Parses address text of the family (AF_INET: dotted forms with an optional
/// ":port"; AF_INET6: "addr", "addr%scope", "[addr]", "[addr%scope]:port")
/// into a zeroed socket address. WSAEINVAL for text that is not an address;
/// WSAEFAULT, with the needed size written back, when AAddressLength is small.
int32_t WSAStringToAddressA(char* AString, int32_t AFamily, WSAPROTOCOL_INFOA* AProtocolInfo,
                            sockaddr* AAddress, int32_t* AAddressLength);
int32_t WSAStringToAddressW(WCHAR* AString, int32_t AFamily, WSAPROTOCOL_INFOW* AProtocolInfo,
                            sockaddr* AAddress, int32_t* AAddressLength);
///@}

///@{
/// The TCP and UDP providers of each family the kernel supports, filtered by
/// the zero-terminated protocol list (null = all). Returns their count; when
/// ABufferLength bytes cannot hold them: SOCKET_ERROR, WSAENOBUFS and the
/// needed length written to ABufferLength, the buffer untouched.
int32_t WSAEnumProtocolsW(int32_t* AProtocols, WSAPROTOCOL_INFOW* ABuffer, DWORD* ABufferLength);
int32_t WSAEnumProtocolsA(int32_t* AProtocols, WSAPROTOCOL_INFOA* ABuffer, DWORD* ABufferLength);
///@}

/// FIONBIO, FIONREAD, SIOCATMARK, SIO_KEEPALIVE_VALS (onto SO_KEEPALIVE and
/// the kernel's idle and interval seconds), SIO_ROUTING_INTERFACE_QUERY (the
/// local address the route to the given address leaves from) and
/// SIO_GET_EXTENSION_FUNCTION_POINTER (a GUID in, a function pointer out;
/// WSAEINVAL for an unknown GUID). Overlapped calls are not supported
/// (WSAEOPNOTSUPP); an unknown code gives WSAEINVAL.
int32_t WSAIoctl(SOCKET ASocket, DWORD ACode, void* AInput, DWORD AInputLength, void* AOutput,
                 DWORD AOutputLength, DWORD* ABytesReturned, WSAOVERLAPPED* AOverlapped,
                 LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);

/// connect with a time limit: puts the socket in non-blocking mode, starts the
/// connection, waits at most ATimeoutMs milliseconds (INFINITE: without limit)
/// for its outcome and restores the socket's blocking mode. Returns 0 when
/// connected; SOCKET_ERROR with the last error WSAETIMEDOUT when the limit
/// passed first (the attempt may still be under way: the socket is of no
/// further use and is to be closed), or with the connection's own error (WSAECONNREFUSED,
/// WSAEHOSTUNREACH, ...) when it failed sooner. A socket already connecting or
/// connected gives the error connect gives.
int32_t ConnectWithin(SOCKET ASocket, const sockaddr* AName, int32_t ANameLength, DWORD ATimeoutMs);

/// connect; connect data (caller or callee buffers with data) gives
/// WSAEOPNOTSUPP, quality-of-service records are ignored.
int32_t WSAConnect(SOCKET ASocket, const sockaddr* AName, int32_t ANameLength, WSABUF* ACallerData,
                   WSABUF* ACalleeData, void* ASQos, void* AGQos);
/// accept; a condition function is called after the connection was taken,
/// with the caller's address: CF_REJECT closes it and fails with
/// WSAECONNREFUSED, CF_DEFER (which cannot be honoured) with WSATRY_AGAIN.
SOCKET WSAAccept(SOCKET ASocket, sockaddr* AAddress, int32_t* AAddressLength,
                 LPCONDITIONPROC ACondition, DWORD_PTR ACallbackData);

///@{
/// Scatter/gather send and receive. Overlapped operation is not supported: a
/// non-null overlapped record or completion routine gives WSAEOPNOTSUPP.
int32_t WSASend(SOCKET ASocket, WSABUF* ABuffers, DWORD ACount, DWORD* ABytesSent, DWORD AFlags,
                WSAOVERLAPPED* AOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
int32_t WSASendTo(SOCKET ASocket, WSABUF* ABuffers, DWORD ACount, DWORD* ABytesSent, DWORD AFlags,
                  const sockaddr* ATo, int32_t AToLength, WSAOVERLAPPED* AOverlapped,
                  LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
int32_t WSARecv(SOCKET ASocket, WSABUF* ABuffers, DWORD ACount, DWORD* ABytesReceived,
                DWORD* AFlags, WSAOVERLAPPED* AOverlapped,
                LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
int32_t WSARecvFrom(SOCKET ASocket, WSABUF* ABuffers, DWORD ACount, DWORD* ABytesReceived,
                    DWORD* AFlags, sockaddr* AFrom, int32_t* AFromLength,
                    WSAOVERLAPPED* AOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
///@}
///@{
/// shutdown of the sending / receiving side. TCP and UDP carry no disconnect
/// data: outbound data gives WSAEOPNOTSUPP, an inbound buffer gets length 0.
int32_t WSASendDisconnect(SOCKET ASocket, WSABUF* AOutboundData);
int32_t WSARecvDisconnect(SOCKET ASocket, WSABUF* AInboundData);
///@}

// ---- Extension functions (also handed out by WSAIoctl) -----------------------

/// recvmsg: the destination address with the interface index (IP_PKTINFO /
/// IPV6_PKTINFO, 19) and the hop limit (IP_HOPLIMIT / IPV6_HOPLIMIT, 21)
/// arrive as Windows control messages when the options are on. On return
/// AMsg->namelen, AMsg->Control.len and AMsg->dwFlags (MSG_TRUNC, MSG_CTRUNC)
/// are updated. Not overlapped (WSAEOPNOTSUPP).
INT WSARecvMsg(SOCKET ASocket, WSAMSG* AMsg, DWORD* ABytesReceived, WSAOVERLAPPED* AOverlapped,
               LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
/// sendmsg; the control buffer may hold IP_PKTINFO / IPV6_PKTINFO messages
/// (source address and interface), anything else gives WSAEINVAL.
INT WSASendMsg(SOCKET ASocket, WSAMSG* AMsg, DWORD AFlags, DWORD* ABytesSent,
               WSAOVERLAPPED* AOverlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
/// Sends the head buffer, ABytesToWrite bytes of the file from its current
/// position (0 = to its end) and the tail buffer, blocking until all is sent.
/// A file HANDLE is its descriptor number here. TF_DISCONNECT shuts the
/// sending side down afterwards. Returns kTrue, or kFalse with the last error.
BOOL TransmitFile(SOCKET ASocket, HANDLE AFile, DWORD ABytesToWrite, DWORD ABytesPerSend,
                  OVERLAPPED* AOverlapped, TRANSMIT_FILE_BUFFERS* ABuffers, DWORD AFlags);
/// The synchronous form (AOverlapped null): takes a connection of the
/// listener onto the handle AAcceptSocket (which keeps its number), receives
/// up to AReceiveDataLength bytes of first data when that is non-zero, then
/// writes the local and the remote address after the data. Each address area
/// (at least the address size + 16 bytes, else WSAEFAULT) holds a 4-byte
/// length followed by the socket address; GetAcceptExSockaddrs reads them.
BOOL AcceptEx(SOCKET AListenSocket, SOCKET AAcceptSocket, void* AOutputBuffer,
              DWORD AReceiveDataLength, DWORD ALocalAddressLength, DWORD ARemoteAddressLength,
              DWORD* ABytesReceived, OVERLAPPED* AOverlapped);
/// Reads the local and the remote address that AcceptEx wrote after the data
/// of AOutputBuffer (the same lengths as given to AcceptEx): pointers into the
/// buffer and their lengths. Nothing is checked; the buffer must come from a
/// successful AcceptEx.
void GetAcceptExSockaddrs(void* AOutputBuffer, DWORD AReceiveDataLength, DWORD ALocalAddressLength,
                          DWORD ARemoteAddressLength, sockaddr** ALocal, INT* ALocalLength,
                          sockaddr** ARemote, INT* ARemoteLength);
/// Synchronous: connects a bound socket (WSAEINVAL when unbound) and sends
/// the optional first data.
BOOL ConnectEx(SOCKET ASocket, const sockaddr* AName, INT ANameLength, void* ASendBuffer,
               DWORD ASendDataLength, DWORD* ABytesSent, OVERLAPPED* AOverlapped);
/// Synchronous: shuts the connection down in both directions; with
/// TF_REUSE_SOCKET the handle then holds a fresh socket of the same kind.
BOOL DisconnectEx(SOCKET ASocket, OVERLAPPED* AOverlapped, DWORD AFlags, DWORD AReserved);

// ---- MSWSOCK ---------------------------------------------------------------

/// recv that reports a datagram larger than the buffer with MSG_PARTIAL in
/// AFlags instead of an error.
int32_t WSARecvEx(SOCKET ASocket, char* ABuffer, int32_t ALength, int32_t* AFlags);

// ---- Address information ------------------------------------------------------

///@{
/// The hints flags of GetAddrInfoW and getaddrinfo (Windows values): addresses
/// to bind to, the canonical name, numeric host or service only, both
/// families, only families the machine has, IPv4-mapped results, and no IDN
/// conversion of the host name. Unknown flags give WSAEINVAL.
constexpr int32_t AI_PASSIVE = 0x00000001;
constexpr int32_t AI_CANONNAME = 0x00000002;
constexpr int32_t AI_NUMERICHOST = 0x00000004;
constexpr int32_t AI_NUMERICSERV = 0x00000008;
constexpr int32_t AI_ALL = 0x00000100;
constexpr int32_t AI_ADDRCONFIG = 0x00000400;
constexpr int32_t AI_V4MAPPED = 0x00000800;
constexpr int32_t AI_DISABLE_IDN_ENCODING = 0x00080000;
///@}

///@{
/// The flags of GetNameInfoW and getnameinfo (short local name, numeric host,
/// a name required, numeric service, datagram service) and the buffer sizes
/// that always suffice for a host and a service.
constexpr int32_t NI_NOFQDN = 0x01;
constexpr int32_t NI_NUMERICHOST = 0x02;
constexpr int32_t NI_NAMEREQD = 0x04;
constexpr int32_t NI_NUMERICSERV = 0x08;
constexpr int32_t NI_DGRAM = 0x10;
constexpr int32_t NI_MAXHOST = 1025;
constexpr int32_t NI_MAXSERV = 32;
///@}

/// One result of GetAddrInfoW, in the Windows order (the name before the address).
struct ADDRINFOW {
    ///@{
    /// The flags, family, socket type and protocol of the result, the length of
    /// its address, the canonical name (first result, with AI_CANONNAME), the
    /// address and the next result (null at the end).
    int32_t ai_flags;
    int32_t ai_family;
    int32_t ai_socktype;
    int32_t ai_protocol;
    SIZE_T ai_addrlen;
    WCHAR* ai_canonname;
    sockaddr* ai_addr;
    ADDRINFOW* ai_next;
    ///@}
};
static_assert(sizeof(ADDRINFOW) == 48);
static_assert(offsetof(ADDRINFOW, ai_canonname) == 24 && offsetof(ADDRINFOW, ai_addr) == 32);

/// One result of getaddrinfo: ADDRINFOW with an 8-bit canonical name.
struct ADDRINFOA {
    ///@{
    /// As in ADDRINFOW.
    int32_t ai_flags;
    int32_t ai_family;
    int32_t ai_socktype;
    int32_t ai_protocol;
    SIZE_T ai_addrlen;
    char* ai_canonname;
    sockaddr* ai_addr;
    ADDRINFOA* ai_next;
    ///@}
};
static_assert(sizeof(ADDRINFOA) == 48);
/// The 8-bit record under its POSIX name.
using addrinfo = ADDRINFOA;

/// Resolves a host and a service over the system resolver. Returns 0 with a
/// list that FreeAddrInfoW releases, or a Windows Sockets code (also set as
/// the last error): WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY,
/// WSANO_DATA, WSATYPE_NOT_FOUND (unknown service), WSAEAFNOSUPPORT,
/// WSAESOCKTNOSUPPORT, WSAEINVAL (bad flags). Non-ASCII host names are
/// converted to their IDN form, as Normaliz's IdnToAscii converts them (a
/// name it refuses is WSAHOST_NOT_FOUND), unless AI_DISABLE_IDN_ENCODING is
/// given. *AResult is only written on success.
INT GetAddrInfoW(const WCHAR* ANodeName, const WCHAR* AServiceName, const ADDRINFOW* AHints,
                 ADDRINFOW** AResult);
/// Frees a whole list of GetAddrInfoW; null is ignored.
void FreeAddrInfoW(ADDRINFOW* AList);
/// The host and service text of a socket address; buffer lengths are in
/// characters with the NUL. A buffer too small gives WSAEFAULT.
INT GetNameInfoW(const sockaddr* AAddress, int32_t AAddressLength, WCHAR* AHost, DWORD AHostLength,
                 WCHAR* AService, DWORD AServiceLength, INT AFlags);
/// A lookup step run by RunLookupWithin, and the step that frees its context.
using LPLOOKUP_ROUTINE = void (*)(void* AContext);
/// Runs ALookup(AContext) on one of the module's resolver threads (at most 16,
/// each gone after a second without work) and waits at most ATimeoutMs
/// milliseconds for it (INFINITE: without limit). Returns 0 once ALookup has
/// returned: the context is the caller's again. Returns WSAETIMEDOUT (also set
/// as the last error) when the limit passes first: from then on the module
/// owns the context and calls ARelease(AContext) exactly once, as soon as
/// ALookup has returned, or at once when it had not started; the caller must
/// not touch the context again. Returns WSAENOBUFS when no resolver thread can
/// be started (nothing run, the context stays the caller's). Neither step may
/// throw; both may run on any thread, after the caller has returned. A lookup
/// in progress cannot be stopped: the system resolver has no way to cancel one.
INT RunLookupWithin(LPLOOKUP_ROUTINE ALookup, LPLOOKUP_ROUTINE ARelease, void* AContext,
                    DWORD ATimeoutMs);

/// The 8-bit forms (UTF-8 text).
INT getaddrinfo(const char* ANodeName, const char* AServiceName, const ADDRINFOA* AHints,
                ADDRINFOA** AResult);
/// Frees a whole list of getaddrinfo; null is ignored.
void freeaddrinfo(ADDRINFOA* AList);
/// GetNameInfoW with UTF-8 buffers.
INT getnameinfo(const sockaddr* AAddress, int32_t AAddressLength, char* AHost, DWORD AHostLength,
                char* AService, DWORD AServiceLength, INT AFlags);

// ---- Records of the optional address-info and socket-security functions ---------
// GetAddrInfoExW, SetAddrInfoExW, FreeAddrInfoExW and the socket-security
// functions of Fwpuclnt.dll are not built in here; their records are
// declared so that the variables a unit binds them to carry their prototypes.

/// A block of bytes by length and pointer.
struct BLOB {
    ///@{
    /// The byte count and the first byte.
    ULONG cbSize;
    uint8_t* pBlobData;
    ///@}
};
static_assert(sizeof(BLOB) == 16);

/// One result of GetAddrInfoExW, in the Windows order.
struct ADDRINFOEXW {
    ///@{
    /// As in ADDRINFOW, with the provider's data block and its length and the
    /// provider's id before the next result.
    int32_t ai_flags;
    int32_t ai_family;
    int32_t ai_socktype;
    int32_t ai_protocol;
    SIZE_T ai_addrlen;
    WCHAR* ai_canonname;
    sockaddr* ai_addr;
    void* ai_blob;
    SIZE_T ai_bloblen;
    GUID* ai_provider;
    ADDRINFOEXW* ai_next;
    ///@}
};
static_assert(sizeof(ADDRINFOEXW) == 72);
static_assert(offsetof(ADDRINFOEXW, ai_blob) == 40 && offsetof(ADDRINFOEXW, ai_next) == 64);

/// The completion routine of an asynchronous address-info call.
using LPLOOKUPSERVICE_COMPLETION_ROUTINE = void (*)(DWORD AError, DWORD ABytes,
                                                    WSAOVERLAPPED* AOverlapped);

/// The security protocol of the socket-security functions.
enum SOCKET_SECURITY_PROTOCOL : int32_t {
    SOCKET_SECURITY_PROTOCOL_DEFAULT = 0,
    SOCKET_SECURITY_PROTOCOL_IPSEC = 1,
    SOCKET_SECURITY_PROTOCOL_IPSEC2 = 2,
    SOCKET_SECURITY_PROTOCOL_INVALID = 3,
};

/// WSASetSocketSecurity's settings (the base form).
struct SOCKET_SECURITY_SETTINGS {
    ///@{
    /// The protocol and its flags.
    SOCKET_SECURITY_PROTOCOL SecurityProtocol;
    ULONG SecurityFlags;
    ///@}
};
static_assert(sizeof(SOCKET_SECURITY_SETTINGS) == 8);

/// What WSAQuerySocketSecurity asks about a peer.
struct SOCKET_SECURITY_QUERY_TEMPLATE {
    ///@{
    /// The protocol, the peer's address and the access asked for the peer's tokens.
    SOCKET_SECURITY_PROTOCOL SecurityProtocol;
    sockaddr_storage PeerAddress;
    ULONG PeerTokenAccessMask;
    ///@}
};
static_assert(sizeof(SOCKET_SECURITY_QUERY_TEMPLATE) == 144);

/// What WSAQuerySocketSecurity answers.
struct SOCKET_SECURITY_QUERY_INFO {
    ///@{
    /// The protocol, the flags, and the peer's application and machine token handles.
    SOCKET_SECURITY_PROTOCOL SecurityProtocol;
    ULONG Flags;
    ULONGLONG PeerApplicationAccessTokenHandle;
    ULONGLONG PeerMachineAccessTokenHandle;
    ///@}
};
static_assert(sizeof(SOCKET_SECURITY_QUERY_INFO) == 24);

/// A peer's target name for WSASetSocketPeerTargetName: the record is
/// followed by the name's characters (PeerTargetNameStringLen bytes), of
/// which AllStrings holds the first.
struct SOCKET_PEER_TARGET_NAME {
    ///@{
    /// The protocol, the peer's address, the name's length in bytes and its first character.
    SOCKET_SECURITY_PROTOCOL SecurityProtocol;
    sockaddr_storage PeerAddress;
    ULONG PeerTargetNameStringLen;
    WCHAR AllStrings[1];
    ///@}
};
static_assert(offsetof(SOCKET_PEER_TARGET_NAME, AllStrings) == 140);

// ---- Event objects and network events ------------------------------------------

///@{
/// The event calls' results and codes: the invalid event, the most events of
/// one wait, the wait results (WSA_WAIT_EVENT_0 + index, I/O completion,
/// time-out, failure), the endless time-out, and the codes of a bad handle, a
/// bad parameter and exhausted memory (the system's error numbers).
constexpr WSAEVENT WSA_INVALID_EVENT = 0;
constexpr DWORD WSA_MAXIMUM_WAIT_EVENTS = 64;
constexpr DWORD WSA_WAIT_EVENT_0 = 0;
constexpr DWORD WSA_WAIT_IO_COMPLETION = 0xC0;
constexpr DWORD WSA_WAIT_TIMEOUT = 258;
constexpr DWORD WSA_WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD WSA_INFINITE = INFINITE;
constexpr int32_t WSA_INVALID_HANDLE = 6;
constexpr int32_t WSA_INVALID_PARAMETER = 87;
constexpr int32_t WSA_NOT_ENOUGH_MEMORY = 8;
///@}

///@{
/// The network events of WSAEventSelect as bits (FD_*_BIT index
/// WSANETWORKEVENTS::iErrorCode) and as masks: readable, writable, urgent
/// data, a connection to accept, a connect finished, the connection closed;
/// FD_MAX_EVENTS is the size of the error-code array.
constexpr int32_t FD_READ_BIT = 0;
constexpr int32_t FD_WRITE_BIT = 1;
constexpr int32_t FD_OOB_BIT = 2;
constexpr int32_t FD_ACCEPT_BIT = 3;
constexpr int32_t FD_CONNECT_BIT = 4;
constexpr int32_t FD_CLOSE_BIT = 5;
constexpr int32_t FD_READ = 1 << FD_READ_BIT;
constexpr int32_t FD_WRITE = 1 << FD_WRITE_BIT;
constexpr int32_t FD_OOB = 1 << FD_OOB_BIT;
constexpr int32_t FD_ACCEPT = 1 << FD_ACCEPT_BIT;
constexpr int32_t FD_CONNECT = 1 << FD_CONNECT_BIT;
constexpr int32_t FD_CLOSE = 1 << FD_CLOSE_BIT;
constexpr int32_t FD_MAX_EVENTS = 10;
///@}

/// What WSAEnumNetworkEvents hands over: the events recorded and each one's code.
struct WSANETWORKEVENTS {
    ///@{
    /// The mask of the recorded events; for each, its Windows Sockets code (0: none).
    int32_t lNetworkEvents;
    int32_t iErrorCode[FD_MAX_EVENTS]; // by FD_*_BIT
    ///@}
};
static_assert(sizeof(WSANETWORKEVENTS) == 44);

/// A manual-reset event, not signalled; WSA_INVALID_EVENT with
/// WSA_NOT_ENOUGH_MEMORY (or the system's code) on failure.
WSAEVENT WSACreateEvent();
/// The event calls fail (kFalse) with WSA_INVALID_HANDLE for a handle that is
/// not a live event.
BOOL WSACloseEvent(WSAEVENT AEvent);
/// Signals the event (kTrue), waking its waiters.
BOOL WSASetEvent(WSAEVENT AEvent);
/// Clears the event (kTrue).
BOOL WSAResetEvent(WSAEVENT AEvent);
/// Waits until one (or, with AWaitAll, each) of the events is signalled:
/// WSA_WAIT_EVENT_0 + the lowest signalled index (0 for all), or
/// WSA_WAIT_TIMEOUT. Events are not reset. WSA_WAIT_FAILED with
/// WSA_INVALID_PARAMETER for 0 or more than 64 events, WSA_INVALID_HANDLE for
/// a handle that is not an event. There are no I/O completion routines here,
/// so AAlertable changes nothing.
DWORD WSAWaitForMultipleEvents(DWORD ACount, const WSAEVENT* AEvents, BOOL AWaitAll, DWORD ATimeout,
                               BOOL AAlertable);
/// Records the network events of the mask for the socket and signals the
/// event when one occurs; the socket becomes non-blocking; the earlier
/// selection and its record are dropped (mask 0 ends the selection). As on
/// Windows, an event is recorded once and again only after its enabling call:
/// FD_READ / FD_OOB after a receive, FD_WRITE after a send that failed with
/// WSAEWOULDBLOCK, FD_ACCEPT after an accept; FD_CONNECT and FD_CLOSE once per
/// connection. A socket accepted from a selected listener gets the
/// listener's selection.
int32_t WSAEventSelect(SOCKET ASocket, WSAEVENT AEvent, int32_t ANetworkEvents);
/// Hands over and clears the socket's recorded events and their error codes,
/// and resets AEvent (may be 0).
int32_t WSAEnumNetworkEvents(SOCKET ASocket, WSAEVENT AEvent, WSANETWORKEVENTS* ANetworkEvents);

} // namespace Orvo::Win
