//===- Orvo/System/OvWinsock2.h - Windows Sockets 2 entry points --------------===//
//
// The library's only door to Windows Sockets 2. Every socket function is an
// entry point named like the Windows function (accept, WSAIoctl, ...): an
// object whose call operator loads one atomic function pointer and calls
// through it. Each entry point starts on a stub that binds it on its first
// call (by export name from WS2_32 or MSWSOCK, or as an extension function
// through WSAIoctl), stores the bound address and forwards the call; every
// later call is one load and one indirect call.
//
// The unit also loads and unloads the libraries, publishes the Windows
// Sockets records, GUIDs and texts the library relies on, and offers the
// platform's header macros as small functions (FD_SET, WSA_CMSG_NXTHDR, ...).
// Records use the layouts 64-bit Windows gives them, since pointers, SOCKET
// and SIZE_T are 64-bit here; they are the platform module's own records.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"
#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlFormat.h"
#include "Orvo/Rtl/RtlUnit.h"
#include "Orvo/System/OvException.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// glibc's <stdlib.h>, which the C++ standard headers include, brings in
// <sys/select.h>; its macros would take the names of this unit's socket-set
// functions and of FD_SETSIZE. Its include guard keeps them away afterwards.
#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO

namespace Orvo {

/// A Windows Sockets library or function that could not be loaded or bound.
/// Win32Error is the system error code (0 for none), Win32ErrorMessage its
/// system text (empty for 0), Title the formatted headline.
class EOvWinsockStubError : public EOvException {
public:
    /// An error with message AMsg and no system code (Win32Error 0, Title empty).
    explicit EOvWinsockStubError(const string& AMsg) : EOvException(AMsg) {}
    /// Title := OrvoFormat(ATitle, AArgs); the message is the title, followed
    /// by ": " and the system's text for AWin32Error when that is not 0.
    EOvWinsockStubError(uint32_t AWin32Error, const string& ATitle,
                        std::initializer_list<TVarRec> AArgs);
    /// The error the second constructor makes, as a value to raise.
    static EOvWinsockStubError Build(uint32_t AWin32Error, const string& ATitle,
                                     std::initializer_list<TVarRec> AArgs) {
        return EOvWinsockStubError(AWin32Error, ATitle, AArgs);
    }

    ///@{
    /// The system error code, its system text and the formatted title, as given
    /// at construction (0 and empty texts for the message-only constructor).
    uint32_t Win32Error() const noexcept { return FWin32Error; }
    const string& Win32ErrorMessage() const noexcept { return FWin32ErrorMessage; }
    const string& Title() const noexcept { return FTitle; }
    ///@}

    /// The class name, as ClassName reports it.
    static const char16_t* StaticClassName() { return u"EOvWinsockStubError"; }
    string ClassName() const override { return StaticClassName(); }
    [[noreturn]] void Raise() const override { throw *this; }
    /// Creates exactly this class with message AMsg and raises it.
    [[noreturn]] static void Toss(const string& AMsg) { throw EOvWinsockStubError(AMsg); }

private:
    uint32_t FWin32Error = 0;
    string FWin32ErrorMessage;
    string FTitle;
};

// ---- Basic types and constants ---------------------------------------------
// The records and constants are the platform module's own (Platform/Ws2_32.h),
// published here under the names callers of this unit use. Sharing the types
// makes each entry point's function type exactly the type of the function it
// binds to, so every call through an entry point is a call of the right type.

using Win::DWORD_PTR;
using Win::GROUP;
using Win::SOCKET;
using Win::u_char;
using Win::u_int;
using Win::u_long; // 32-bit, as on Windows
using Win::u_short;
using Win::WSAEVENT;
/// A window handle, as the asynchronous Windows Sockets 1 calls take it; only
/// passed through.
using HWND = uintptr_t;

using Win::INVALID_SOCKET;
using Win::SOCKET_ERROR;

using Win::AF_INET;
using Win::AF_INET6;
using Win::AF_NETBIOS;
using Win::AF_UNSPEC;
using Win::FIONBIO;
using Win::IPPROTO_TCP;
using Win::IPPROTO_UDP;
using Win::MAX_PROTOCOL_CHAIN;
using Win::POLLIN;
using Win::POLLOUT;
using Win::POLLRDBAND;
using Win::POLLRDNORM;
using Win::POLLWRNORM;
using Win::SD_BOTH;
using Win::SD_RECEIVE;
using Win::SD_SEND;
using Win::SIO_GET_EXTENSION_FUNCTION_POINTER;
using Win::SO_REUSEADDR;
using Win::SOCK_DGRAM;
using Win::SOCK_STREAM;
using Win::SOL_SOCKET;
using Win::WSADESCRIPTION_LEN;
using Win::WSAPROTOCOL_LEN;
using Win::WSASYS_STATUS_LEN;
/// The capacity of a socket set: bounds every set of the library.
constexpr u_int FD_SETSIZE = Win::kFdSetCapacity;
/// The bytes of a NetBIOS name in SOCKADDR_NB.
constexpr int32_t NETBIOS_NAME_LENGTH = 16;

// ---- Records (64-bit Windows layouts) --------------------------------------

using Win::GUID;
/// True when both GUIDs hold the same 16 bytes.
using Win::GuidEqual;

/// An IPv4 address: the 4 bytes in network order (S_un_b), read and written
/// as one 32-bit value with S_addr() and SetS_addr().
using Win::in_addr;
using Win::IN_ADDR;
/// The IPv4 address record under the library's type name.
using TInAddr = in_addr;
static_assert(sizeof(in_addr) == 4);

/// An IPv6 address: 16 bytes, byte 0 first (Byte); In6Word reads the
/// 16-bit words in memory order.
using Win::in6_addr;
using Win::IN6_ADDR;
/// The IPv6 address record under the library's type name.
using TIn6Addr = in6_addr;
static_assert(sizeof(in6_addr) == 16);

/// The i-th 16-bit word of an IPv6 address in memory order (i from 0 to 7).
uint16_t In6Word(const IN6_ADDR& AAddress, int32_t AIndex) noexcept;

/// The scope identifier of an IPv6 address (zone and level packed in 32 bits).
struct SCOPE_ID {
    /// Zone (low 28 bits) and level (high 4 bits) of the scope.
    uint32_t Value;
};
static_assert(sizeof(SCOPE_ID) == 4);

using Win::SOCKADDR;
using Win::sockaddr;
/// The generic socket address under the library's type name.
using TSockAddr = sockaddr;
static_assert(sizeof(sockaddr) == 16);

using Win::SOCKADDR_IN;
using Win::sockaddr_in;
/// The IPv4 socket address under the library's type name.
using TSockAddrIn = sockaddr_in;
static_assert(sizeof(sockaddr_in) == 16);

/// The IPv6 socket address: family 23, port, flow information, address, scope
/// identifier; the port lies where sockaddr_in has it (SS_PORT relies on that).
using Win::sockaddr_in6;
using Win::SOCKADDR_IN6_LH;
///@{
/// The IPv6 socket address under its Windows and the library's type names.
using SOCKADDR_IN6 = sockaddr_in6;
using TSockAddrIn6 = sockaddr_in6;
///@}
static_assert(sizeof(sockaddr_in6) == 28);
static_assert(offsetof(sockaddr_in6, sin6_port) == offsetof(sockaddr_in, sin_port));

using Win::SOCKADDR_STORAGE;
using Win::sockaddr_storage;
/// Room for any socket address, under the library's type name.
using TSockAddrStorage = sockaddr_storage;
static_assert(sizeof(sockaddr_storage) == 128);

/// A NetBIOS socket address: family 17, name type, 16 bytes of name.
struct SOCKADDR_NB {
    ///@{
    /// AF_NETBIOS, the name type and the name, padded with spaces.
    int16_t snb_family;
    u_short snb_type;
    char snb_name[NETBIOS_NAME_LENGTH];
    ///@}
};
static_assert(sizeof(SOCKADDR_NB) == 20);
/// The NetBIOS socket address under the library's type name.
using TSockAddrNB = SOCKADDR_NB;

/// The Windows socket set: a count, then up to 64 handles in order.
using Win::fd_set;
/// The socket set under the library's type name.
using TFDSet = fd_set;
static_assert(sizeof(fd_set) == 520);

/// select's time-out: two 32-bit values, as on Windows.
using Win::timeval;
/// select's time-out under the library's type name.
using TTimeVal = timeval;
static_assert(sizeof(timeval) == 8);

/// Filled by WSAStartup; the library never reads it.
using Win::WSADATA;
///@{
/// WSADATA under its other Windows and the library's type names.
using WSAData = WSADATA;
using TWSAData = WSADATA;
///@}
static_assert(sizeof(WSAData) == 408);

using Win::hostent;
using Win::protoent;
using Win::servent;

using Win::WSABUF;
/// A scatter/gather buffer under the library's type name.
using TWSABuf = WSABUF;

/// A message for WSARecvMsg and WSASendMsg; Control is the control buffer.
using Win::WSAMSG;
/// The message record under the library's type name.
using TWSAMsg = WSAMSG;
static_assert(sizeof(WSAMSG) == 56 && offsetof(WSAMSG, Control) == 32);

/// A control-message header (cmsg_len SIZE_T, cmsg_level, cmsg_type: 16
/// bytes); its data follows at WSA_CMSG_DATA.
using Win::WSACMSGHDR;
///@{
/// The control-message header under its other Windows and the library's type names.
using CMSGHDR = WSACMSGHDR;
using TWSACMsgHdr = WSACMSGHDR;
///@}
static_assert(sizeof(WSACMSGHDR) == 16);

using Win::WSAPOLLFD;
/// WSAPoll's record under the library's type name.
using TWSAPollFD = WSAPOLLFD;

using Win::LPWSAOVERLAPPED_COMPLETION_ROUTINE;
using Win::OVERLAPPED;
using Win::TRANSMIT_FILE_BUFFERS;
using Win::WSAOVERLAPPED;

using Win::WSAPROTOCOL_INFOA;
using Win::WSAPROTOCOL_INFOW;
using Win::WSAPROTOCOLCHAIN;

using Win::LPCONDITIONPROC;
/// An untyped function address, as WSASetBlockingHook takes and returns it.
using FARPROC = void*;

using Win::FD_MAX_EVENTS;
using Win::WSANETWORKEVENTS;
static_assert(sizeof(WSANETWORKEVENTS) == 44);

/// The multicast source-filter records, for their sizes.
struct ip_msfilter {
    ///@{
    /// The IPv4 filter: group address, interface address, filter mode (include or
    /// exclude), the count of sources and the first of them (the record grows by
    /// one address per source; IP_MSFILTER_SIZE).
    in_addr imsf_multiaddr;
    in_addr imsf_interface;
    int32_t imsf_fmode;
    u_long imsf_numsrc;
    in_addr imsf_slist[1];
    ///@}
};
static_assert(sizeof(ip_msfilter) == 20);

/// The protocol-independent multicast source filter.
struct group_filter {
    ///@{
    /// The interface index, the group address, the filter mode, the count of
    /// sources and the first of them (the record grows by one address per source;
    /// GROUP_FILTER_SIZE).
    u_long gf_interface;
    sockaddr_storage gf_group;
    int32_t gf_fmode;
    u_long gf_numsrc;
    sockaddr_storage gf_slist[1];
    ///@}
};
static_assert(offsetof(group_filter, gf_slist) == 144);

// Records that the library only passes through; callers that fill them
// declare their layout where they need it.
struct QOS;
struct WSANAMESPACE_INFOA;
struct WSANAMESPACE_INFOW;
struct WSASERVICECLASSINFOA;
struct WSASERVICECLASSINFOW;
struct WSAQUERYSETA;
struct WSAQUERYSETW;
struct WSACOMPLETION;
struct TRANSMIT_PACKETS_ELEMENT;

// ---- Published GUIDs and texts ---------------------------------------------

///@{
/// The published identifiers: those of the extension functions
/// (SIO_GET_EXTENSION_FUNCTION_POINTER), of the registered I/O function table,
/// the default quality-of-service policy and the real-time notification
/// capability, with the Windows values.
inline constexpr GUID WSAID_ACCEPTEX = {
    0xB5367DF1, 0xCBAC, 0x11CF, {0x95, 0xCA, 0x00, 0x80, 0x5F, 0x48, 0xA1, 0x92}};
inline constexpr GUID WSAID_CONNECTEX = {
    0x25A207B9, 0xDDF3, 0x4660, {0x8E, 0xE9, 0x76, 0xE5, 0x8C, 0x74, 0x06, 0x3E}};
inline constexpr GUID WSAID_DISCONNECTEX = {
    0x7FDA2E11, 0x8630, 0x436F, {0xA0, 0x31, 0xF5, 0x36, 0xA6, 0xEE, 0xC1, 0x57}};
inline constexpr GUID WSAID_GETACCEPTEXSOCKADDRS = {
    0xB5367DF2, 0xCBAC, 0x11CF, {0x95, 0xCA, 0x00, 0x80, 0x5F, 0x48, 0xA1, 0x92}};
inline constexpr GUID WSAID_TRANSMITFILE = {
    0xB5367DF0, 0xCBAC, 0x11CF, {0x95, 0xCA, 0x00, 0x80, 0x5F, 0x48, 0xA1, 0x92}};
inline constexpr GUID WSAID_TRANSMITPACKETS = {
    0xD9689DA0, 0x1F90, 0x11D3, {0x99, 0x71, 0x00, 0xC0, 0x4F, 0x68, 0xC8, 0x76}};
inline constexpr GUID WSAID_WSAPOLL = {
    0x18C76F85, 0xDC66, 0x4964, {0x97, 0x2E, 0x23, 0xC2, 0x72, 0x38, 0x31, 0x2B}};
inline constexpr GUID WSAID_WSARECVMSG = {
    0xF689D7C8, 0x6F1F, 0x436B, {0x8A, 0x53, 0xE5, 0x4F, 0xE3, 0x51, 0xC3, 0x22}};
inline constexpr GUID WSAID_WSASENDMSG = {
    0xA441E712, 0x754F, 0x43CA, {0x84, 0xA7, 0x0D, 0xEE, 0x44, 0xCF, 0x60, 0x6D}};
inline constexpr GUID WSAID_MULTIPLE_RIO = {
    0x8509E081, 0x96DD, 0x4005, {0xB1, 0x65, 0x9E, 0x2E, 0xE8, 0xC7, 0x9E, 0x3F}};
inline constexpr GUID SOCKET_DEFAULT2_QM_POLICY = {
    0xAEC2EF9C, 0x3A4D, 0x4D3E, {0x88, 0x42, 0x23, 0x99, 0x42, 0xE3, 0x9A, 0x47}};
inline constexpr GUID REAL_TIME_NOTIFICATION_CAPABILITY = {
    0x6B59819A, 0x5CAE, 0x492D, {0xA9, 0x01, 0x2A, 0x3C, 0x2C, 0x50, 0x16, 0x4F}};
///@}

///@{
/// The value names of a service type's registry entries (IPX socket, SAP id,
/// TCP port, UDP port, object id): 8-bit (A), UTF-16 (W), and unsuffixed (UTF-16).
inline constexpr const char* SERVICE_TYPE_VALUE_IPXPORTA = "IpxSocket";
inline constexpr const char16_t* SERVICE_TYPE_VALUE_IPXPORTW = u"IpxSocket";
inline constexpr const char* SERVICE_TYPE_VALUE_SAPIDA = "SapId";
inline constexpr const char16_t* SERVICE_TYPE_VALUE_SAPIDW = u"SapId";
inline constexpr const char16_t* SERVICE_TYPE_VALUE_SAPID = SERVICE_TYPE_VALUE_SAPIDW;
inline constexpr const char* SERVICE_TYPE_VALUE_TCPPORTA = "TcpPort";
inline constexpr const char16_t* SERVICE_TYPE_VALUE_TCPPORTW = u"TcpPort";
inline constexpr const char16_t* SERVICE_TYPE_VALUE_TCPPORT = SERVICE_TYPE_VALUE_TCPPORTW;
inline constexpr const char* SERVICE_TYPE_VALUE_UDPPORTA = "UdpPort";
inline constexpr const char16_t* SERVICE_TYPE_VALUE_UDPPORTW = u"UdpPort";
inline constexpr const char16_t* SERVICE_TYPE_VALUE_UDPPORT = SERVICE_TYPE_VALUE_UDPPORTW;
inline constexpr const char* SERVICE_TYPE_VALUE_OBJECTIDA = "ObjectId";
inline constexpr const char16_t* SERVICE_TYPE_VALUE_OBJECTIDW = u"ObjectId";
inline constexpr const char16_t* SERVICE_TYPE_VALUE_OBJECTID = SERVICE_TYPE_VALUE_OBJECTIDW;
///@}

// ---- Entry points ----------------------------------------------------------

/// An entry point: a function variable named like the Windows function.
/// Calling it loads the atomic pointer once and calls through it; until its
/// first call it holds its stub, which binds it. Load and Store give the
/// pointer itself (Store is for the unit's binding and for callers that bind
/// their own function, such as tests).
template <typename TSignature> class TWinsockEntry;

/// The entry point of a function with signature R(TArgs...).
template <typename R, typename... TArgs> class TWinsockEntry<R(TArgs...)> {
public:
    ///@{
    /// The function type and the pointer type the entry point holds.
    using TSignatureType = R(TArgs...);
    using TFunction = R (*)(TArgs...);
    ///@}

    /// AExport: the export this entry point binds to (for the messages too).
    explicit constexpr TWinsockEntry(const char* AExport) noexcept : FExport(AExport) {}
    TWinsockEntry(const TWinsockEntry&) = delete;
    TWinsockEntry& operator=(const TWinsockEntry&) = delete;

    /// Calls the function the entry point holds (the stub until bound); what the
    /// function raises or reports passes to the caller unchanged.
    R operator()(TArgs... AArgs) const {
        return FFunction.load(std::memory_order_acquire)(AArgs...);
    }

    /// The pointer the entry point holds now (its stub, the bound function, or null).
    TFunction Load() const noexcept { return FFunction.load(std::memory_order_acquire); }
    /// Replaces the pointer; later calls from any thread go to AFunction.
    void Store(TFunction AFunction) noexcept {
        FFunction.store(AFunction, std::memory_order_release);
    }
    /// The export name the entry point binds to.
    const char* ExportName() const noexcept { return FExport; }

private:
    std::atomic<TFunction> FFunction{nullptr};
    const char* FExport;
};

// Function types of the entry points. Those the platform module declares are
// taken from its declarations; the others are fixed-width forms of the
// Windows prototypes (int is int32_t, long and u_long are 32-bit, SOCKET is
// pointer-sized).
///@{
/// The function types of the entry points the platform module implements:
/// exactly the types of its declarations, each function's contract being the
/// one of the function it names (shared types such as TFnGetName, TFnRecv or
/// TFnEventBool serve several functions of one signature).
using TFnWSAStartup = decltype(Win::WSAStartup);
using TFnWSACleanup = decltype(Win::WSACleanup);
using TFnAccept = decltype(Win::accept);
using TFnBind = decltype(Win::bind);
using TFnCloseSocket = decltype(Win::closesocket);
using TFnConnect = decltype(Win::connect);
using TFnIoctlSocket = decltype(Win::ioctlsocket);
using TFnGetName = decltype(Win::getsockname);
using TFnGetSockOpt = decltype(Win::getsockopt);
using TFnByteOrder32 = decltype(Win::htonl);
using TFnByteOrder16 = decltype(Win::htons);
using TFnInetAddr = decltype(Win::inet_addr);
using TFnInetNtoa = decltype(Win::inet_ntoa);
using TFnListen = decltype(Win::listen);
using TFnRecv = decltype(Win::recv);
using TFnRecvFrom = decltype(Win::recvfrom);
using TFnSelect = decltype(Win::select);
using TFnSend = decltype(Win::send);
using TFnSendTo = decltype(Win::sendto);
using TFnSetSockOpt = decltype(Win::setsockopt);
using TFnShutdown = decltype(Win::shutdown);
using TFnSocket = decltype(Win::socket);
using TFnGetHostByAddr = decltype(Win::gethostbyaddr);
using TFnGetHostByName = decltype(Win::gethostbyname);
using TFnGetHostName = decltype(Win::gethostname);
using TFnGetServByPort = decltype(Win::getservbyport);
using TFnGetServByName = decltype(Win::getservbyname);
using TFnGetProtoByNumber = decltype(Win::getprotobynumber);
using TFnGetProtoByName = decltype(Win::getprotobyname);
using TFnWSASetLastError = decltype(Win::WSASetLastError);
using TFnNoArgInt = decltype(Win::WSAGetLastError);
using TFnWSAFDIsSet = decltype(Win::__WSAFDIsSet);
using TFnWSAAccept = decltype(Win::WSAAccept);
using TFnWSAAddressToStringA = decltype(Win::WSAAddressToStringA);
using TFnWSAAddressToStringW = decltype(Win::WSAAddressToStringW);
using TFnWSAConnect = decltype(Win::WSAConnect);
using TFnWSAEnumProtocolsA = decltype(Win::WSAEnumProtocolsA);
using TFnWSAEnumProtocolsW = decltype(Win::WSAEnumProtocolsW);
using TFnWSAByteOrder32 = decltype(Win::WSAHtonl);
using TFnWSAByteOrder16 = decltype(Win::WSAHtons);
using TFnWSAIoctl = decltype(Win::WSAIoctl);
using TFnWSARecv = decltype(Win::WSARecv);
using TFnWSARecvFrom = decltype(Win::WSARecvFrom);
using TFnWSASend = decltype(Win::WSASend);
using TFnWSASendTo = decltype(Win::WSASendTo);
using TFnWSASocketA = decltype(Win::WSASocketA);
using TFnWSASocketW = decltype(Win::WSASocketW);
using TFnWSAStringToAddressA = decltype(Win::WSAStringToAddressA);
using TFnWSAStringToAddressW = decltype(Win::WSAStringToAddressW);
using TFnWSARecvEx = decltype(Win::WSARecvEx);
using TFnAcceptEx = decltype(Win::AcceptEx);
using TFnGetAcceptExSockaddrs = decltype(Win::GetAcceptExSockaddrs);
using TFnConnectEx = decltype(Win::ConnectEx);
using TFnDisconnectEx = decltype(Win::DisconnectEx);
using TFnTransmitFile = decltype(Win::TransmitFile);
using TFnWSARecvMsg = decltype(Win::WSARecvMsg);
using TFnWSASendMsg = decltype(Win::WSASendMsg);
using TFnWSAPoll = decltype(Win::WSAPoll);
using TFnEventBool = decltype(Win::WSACloseEvent);
using TFnWSACreateEvent = decltype(Win::WSACreateEvent);
using TFnWSAEnumNetworkEvents = decltype(Win::WSAEnumNetworkEvents);
using TFnWSAEventSelect = decltype(Win::WSAEventSelect);
using TFnWSADisconnect = decltype(Win::WSASendDisconnect);
using TFnWSAWaitForMultipleEvents = decltype(Win::WSAWaitForMultipleEvents);
///@}

///@{
/// The function types of the Windows functions the platform module does not
/// implement, in fixed-width form; their entry points bind by name, and a call
/// whose export is missing raises EOvWinsockStubError.
using TFnWSAIsBlocking = Win::BOOL();
using TFnWSASetBlockingHook = FARPROC(FARPROC);
using TFnAsyncGetServByName = Win::HANDLE(HWND, u_int, const char*, const char*, char*, int32_t);
using TFnAsyncGetServByPort = Win::HANDLE(HWND, u_int, int32_t, const char*, char*, int32_t);
using TFnAsyncGetByName = Win::HANDLE(HWND, u_int, const char*, char*, int32_t);
using TFnAsyncGetProtoByNumber = Win::HANDLE(HWND, u_int, int32_t, char*, int32_t);
using TFnAsyncGetHostByAddr = Win::HANDLE(HWND, u_int, const char*, int32_t, int32_t, char*,
                                          int32_t);
using TFnWSACancelAsyncRequest = int32_t(Win::HANDLE);
using TFnWSAAsyncSelect = int32_t(SOCKET, HWND, u_int, int32_t);
using TFnWSADuplicateSocketA = int32_t(SOCKET, Win::DWORD, WSAPROTOCOL_INFOA*);
using TFnWSADuplicateSocketW = int32_t(SOCKET, Win::DWORD, WSAPROTOCOL_INFOW*);
using TFnWSAEnumNameSpaceProvidersA = int32_t(Win::DWORD*, WSANAMESPACE_INFOA*);
using TFnWSAEnumNameSpaceProvidersW = int32_t(Win::DWORD*, WSANAMESPACE_INFOW*);
using TFnWSAGetOverlappedResult = Win::BOOL(SOCKET, WSAOVERLAPPED*, Win::DWORD*, Win::BOOL,
                                            Win::DWORD*);
using TFnWSAGetQosByName = Win::BOOL(SOCKET, WSABUF*, QOS*);
using TFnWSAGetServiceClassInfoA = int32_t(GUID*, GUID*, Win::DWORD*, WSASERVICECLASSINFOA*);
using TFnWSAGetServiceClassInfoW = int32_t(GUID*, GUID*, Win::DWORD*, WSASERVICECLASSINFOW*);
using TFnWSAGetServiceClassNameByClassIdA = int32_t(GUID*, char*, Win::DWORD*);
using TFnWSAGetServiceClassNameByClassIdW = int32_t(GUID*, char16_t*, Win::DWORD*);
using TFnWSAInstallServiceClassA = int32_t(WSASERVICECLASSINFOA*);
using TFnWSAInstallServiceClassW = int32_t(WSASERVICECLASSINFOW*);
using TFnWSAJoinLeaf = SOCKET(SOCKET, const sockaddr*, int32_t, WSABUF*, WSABUF*, QOS*, QOS*,
                              Win::DWORD);
using TFnWSALookupServiceBeginA = int32_t(WSAQUERYSETA*, Win::DWORD, Win::HANDLE*);
using TFnWSALookupServiceBeginW = int32_t(WSAQUERYSETW*, Win::DWORD, Win::HANDLE*);
using TFnWSALookupServiceEnd = int32_t(Win::HANDLE);
using TFnWSALookupServiceNextA = int32_t(Win::HANDLE, Win::DWORD, Win::DWORD*, WSAQUERYSETA*);
using TFnWSALookupServiceNextW = int32_t(Win::HANDLE, Win::DWORD, Win::DWORD*, WSAQUERYSETW*);
using TFnWSANSPIoctl = int32_t(Win::HANDLE, Win::DWORD, void*, Win::DWORD, void*, Win::DWORD,
                               Win::DWORD*, WSACOMPLETION*);
using TFnWSARemoveServiceClass = int32_t(GUID*);
using TFnWSASetServiceA = int32_t(WSAQUERYSETA*, int32_t, Win::DWORD);
using TFnWSASetServiceW = int32_t(WSAQUERYSETW*, int32_t, Win::DWORD);
using TFnWSAProviderConfigChange = int32_t(Win::HANDLE*, WSAOVERLAPPED*,
                                           LPWSAOVERLAPPED_COMPLETION_ROUTINE);
using TFnTransmitPackets = Win::BOOL(SOCKET, TRANSMIT_PACKETS_ELEMENT*, Win::DWORD, Win::DWORD,
                                     WSAOVERLAPPED*, Win::DWORD);
///@}

/// Entry points bound by export name from WS2_32: X(variable, export, type).
#define ORVO_WS2_ENTRIES(X)                                                                        \
    X(WSAStartup, "WSAStartup", TFnWSAStartup)                                                     \
    X(WSACleanup, "WSACleanup", TFnWSACleanup)                                                     \
    X(accept, "accept", TFnAccept)                                                                 \
    X(bind, "bind", TFnBind)                                                                       \
    X(closesocket, "closesocket", TFnCloseSocket)                                                  \
    X(connect, "connect", TFnConnect)                                                              \
    X(ioctlsocket, "ioctlsocket", TFnIoctlSocket)                                                  \
    X(getpeername, "getpeername", TFnGetName)                                                      \
    X(getsockname, "getsockname", TFnGetName)                                                      \
    X(getsockopt, "getsockopt", TFnGetSockOpt)                                                     \
    X(htonl, "htonl", TFnByteOrder32)                                                              \
    X(htons, "htons", TFnByteOrder16)                                                              \
    X(inet_addr, "inet_addr", TFnInetAddr)                                                         \
    X(inet_ntoa, "inet_ntoa", TFnInetNtoa)                                                         \
    X(listen, "listen", TFnListen)                                                                 \
    X(ntohl, "ntohl", TFnByteOrder32)                                                              \
    X(ntohs, "ntohs", TFnByteOrder16)                                                              \
    X(recv, "recv", TFnRecv)                                                                       \
    X(recvfrom, "recvfrom", TFnRecvFrom)                                                           \
    X(select, "select", TFnSelect)                                                                 \
    X(send, "send", TFnSend)                                                                       \
    X(sendto, "sendto", TFnSendTo)                                                                 \
    X(setsockopt, "setsockopt", TFnSetSockOpt)                                                     \
    X(shutdown, "shutdown", TFnShutdown)                                                           \
    X(socket, "socket", TFnSocket)                                                                 \
    X(gethostbyaddr, "gethostbyaddr", TFnGetHostByAddr)                                            \
    X(gethostbyname, "gethostbyname", TFnGetHostByName)                                            \
    X(gethostname, "gethostname", TFnGetHostName)                                                  \
    X(getservbyport, "getservbyport", TFnGetServByPort)                                            \
    X(getservbyname, "getservbyname", TFnGetServByName)                                            \
    X(getprotobynumber, "getprotobynumber", TFnGetProtoByNumber)                                   \
    X(getprotobyname, "getprotobyname", TFnGetProtoByName)                                         \
    X(WSASetLastError, "WSASetLastError", TFnWSASetLastError)                                      \
    X(WSAGetLastError, "WSAGetLastError", TFnNoArgInt)                                             \
    X(WSAIsBlocking, "WSAIsBlocking", TFnWSAIsBlocking)                                            \
    X(WSAUnhookBlockingHook, "WSAUnhookBlockingHook", TFnNoArgInt)                                 \
    X(WSASetBlockingHook, "WSASetBlockingHook", TFnWSASetBlockingHook)                             \
    X(WSACancelBlockingCall, "WSACancelBlockingCall", TFnNoArgInt)                                 \
    X(WSAAsyncGetServByName, "WSAAsyncGetServByName", TFnAsyncGetServByName)                       \
    X(WSAAsyncGetServByPort, "WSAAsyncGetServByPort", TFnAsyncGetServByPort)                       \
    X(WSAAsyncGetProtoByName, "WSAAsyncGetProtoByName", TFnAsyncGetByName)                         \
    X(WSAAsyncGetProtoByNumber, "WSAAsyncGetProtoByNumber", TFnAsyncGetProtoByNumber)              \
    X(WSAAsyncGetHostByName, "WSAAsyncGetHostByName", TFnAsyncGetByName)                           \
    X(WSAAsyncGetHostByAddr, "WSAAsyncGetHostByAddr", TFnAsyncGetHostByAddr)                       \
    X(WSACancelAsyncRequest, "WSACancelAsyncRequest", TFnWSACancelAsyncRequest)                    \
    X(WSAAsyncSelect, "WSAAsyncSelect", TFnWSAAsyncSelect)                                         \
    X(__WSAFDIsSet, "__WSAFDIsSet", TFnWSAFDIsSet)                                                 \
    X(WSAAccept, "WSAAccept", TFnWSAAccept)                                                        \
    X(WSAAddressToStringA, "WSAAddressToStringA", TFnWSAAddressToStringA)                          \
    X(WSAAddressToStringW, "WSAAddressToStringW", TFnWSAAddressToStringW)                          \
    X(WSACloseEvent, "WSACloseEvent", TFnEventBool)                                                \
    X(WSAConnect, "WSAConnect", TFnWSAConnect)                                                     \
    X(WSACreateEvent, "WSACreateEvent", TFnWSACreateEvent)                                         \
    X(WSADuplicateSocketA, "WSADuplicateSocketA", TFnWSADuplicateSocketA)                          \
    X(WSADuplicateSocketW, "WSADuplicateSocketW", TFnWSADuplicateSocketW)                          \
    X(WSAEnumNetworkEvents, "WSAEnumNetworkEvents", TFnWSAEnumNetworkEvents)                       \
    X(WSAEnumProtocolsA, "WSAEnumProtocolsA", TFnWSAEnumProtocolsA)                                \
    X(WSAEnumProtocolsW, "WSAEnumProtocolsW", TFnWSAEnumProtocolsW)                                \
    X(WSAEnumNameSpaceProvidersA, "WSAEnumNameSpaceProvidersA", TFnWSAEnumNameSpaceProvidersA)     \
    X(WSAEnumNameSpaceProvidersW, "WSAEnumNameSpaceProvidersW", TFnWSAEnumNameSpaceProvidersW)     \
    X(WSAEventSelect, "WSAEventSelect", TFnWSAEventSelect)                                         \
    X(WSAGetOverlappedResult, "WSAGetOverlappedResult", TFnWSAGetOverlappedResult)                 \
    X(WSAGetServiceClassInfoA, "WSAGetServiceClassInfoA", TFnWSAGetServiceClassInfoA)              \
    X(WSAGetServiceClassInfoW, "WSAGetServiceClassInfoW", TFnWSAGetServiceClassInfoW)              \
    X(WSAGetServiceClassNameByClassIdA, "WSAGetServiceClassNameByClassIdA",                        \
      TFnWSAGetServiceClassNameByClassIdA)                                                         \
    X(WSAGetServiceClassNameByClassIdW, "WSAGetServiceClassNameByClassIdW",                        \
      TFnWSAGetServiceClassNameByClassIdW)                                                         \
    X(WSAHtonl, "WSAHtonl", TFnWSAByteOrder32)                                                     \
    X(WSAHtons, "WSAHtons", TFnWSAByteOrder16)                                                     \
    X(WSAIoctl, "WSAIoctl", TFnWSAIoctl)                                                           \
    X(WSAInstallServiceClassA, "WSAInstallServiceClassA", TFnWSAInstallServiceClassA)              \
    X(WSAInstallServiceClassW, "WSAInstallServiceClassW", TFnWSAInstallServiceClassW)              \
    X(WSAJoinLeaf, "WSAJoinLeaf", TFnWSAJoinLeaf)                                                  \
    X(WSALookupServiceBeginA, "WSALookupServiceBeginA", TFnWSALookupServiceBeginA)                 \
    X(WSALookupServiceBeginW, "WSALookupServiceBeginW", TFnWSALookupServiceBeginW)                 \
    X(WSALookupServiceEnd, "WSALookupServiceEnd", TFnWSALookupServiceEnd)                          \
    X(WSALookupServiceNextA, "WSALookupServiceNextA", TFnWSALookupServiceNextA)                    \
    X(WSALookupServiceNextW, "WSALookupServiceNextW", TFnWSALookupServiceNextW)                    \
    X(WSANSPIoctl, "WSANSPIoctl", TFnWSANSPIoctl)                                                  \
    X(WSANtohl, "WSANtohl", TFnWSAByteOrder32)                                                     \
    X(WSANtohs, "WSANtohs", TFnWSAByteOrder16)                                                     \
    X(WSARecv, "WSARecv", TFnWSARecv)                                                              \
    X(WSARecvDisconnect, "WSARecvDisconnect", TFnWSADisconnect)                                    \
    X(WSARecvFrom, "WSARecvFrom", TFnWSARecvFrom)                                                  \
    X(WSARemoveServiceClass, "WSARemoveServiceClass", TFnWSARemoveServiceClass)                    \
    X(WSAResetEvent, "WSAResetEvent", TFnEventBool)                                                \
    X(WSASend, "WSASend", TFnWSASend)                                                              \
    X(WSASendDisconnect, "WSASendDisconnect", TFnWSADisconnect)                                    \
    X(WSASendTo, "WSASendTo", TFnWSASendTo)                                                        \
    X(WSASetEvent, "WSASetEvent", TFnEventBool)                                                    \
    X(WSASetServiceA, "WSASetServiceA", TFnWSASetServiceA)                                         \
    X(WSASetServiceW, "WSASetServiceW", TFnWSASetServiceW)                                         \
    X(WSASocketA, "WSASocketA", TFnWSASocketA)                                                     \
    X(WSASocketW, "WSASocketW", TFnWSASocketW)                                                     \
    X(WSAStringToAddressA, "WSAStringToAddressA", TFnWSAStringToAddressA)                          \
    X(WSAStringToAddressW, "WSAStringToAddressW", TFnWSAStringToAddressW)                          \
    X(WSAWaitForMultipleEvents, "WSAWaitForMultipleEvents", TFnWSAWaitForMultipleEvents)           \
    X(WSAProviderConfigChange, "WSAProviderConfigChange", TFnWSAProviderConfigChange)              \
    /* Under another export name; the generic names take the UTF-16 functions. */                  \
    X(WSAGetQosByName, "WSAGetQOSByName", TFnWSAGetQosByName)                                      \
    X(WSAAddressToString, "WSAAddressToStringW", TFnWSAAddressToStringW)                           \
    X(WSADuplicateSocket, "WSADuplicateSocketW", TFnWSADuplicateSocketW)                           \
    X(WSAEnumNameSpaceProviders, "WSAEnumNameSpaceProvidersW", TFnWSAEnumNameSpaceProvidersW)      \
    X(WSAEnumProtocols, "WSAEnumProtocolsW", TFnWSAEnumProtocolsW)                                 \
    X(WSAGetServiceClassInfo, "WSAGetServiceClassInfoW", TFnWSAGetServiceClassInfoW)               \
    X(WSAGetServiceClassNameByClassId, "WSAGetServiceClassNameByClassIdW",                         \
      TFnWSAGetServiceClassNameByClassIdW)                                                         \
    X(WSAInstallServiceClass, "WSAInstallServiceClassW", TFnWSAInstallServiceClassW)               \
    X(WSALookupServiceBegin, "WSALookupServiceBeginW", TFnWSALookupServiceBeginW)                  \
    X(WSALookupServiceNext, "WSALookupServiceNextW", TFnWSALookupServiceNextW)                     \
    X(WSASetService, "WSASetServiceW", TFnWSASetServiceW)                                          \
    X(WSASocket, "WSASocketW", TFnWSASocketW)                                                      \
    X(WSAStringToAddress, "WSAStringToAddressW", TFnWSAStringToAddressW)

/// The entry point bound by export name from MSWSOCK (loaded on its first call).
#define ORVO_MSWSOCK_ENTRIES(X) X(WSARecvEx, "WSARecvEx", TFnWSARecvEx)

/// Extension functions with a stub, bound through WSAIoctl with their GUID on
/// the socket of the call (the first argument): X(variable, name, type, GUID).
#define ORVO_EXTENSION_ENTRIES(X)                                                                  \
    X(AcceptEx, "AcceptEx", TFnAcceptEx, WSAID_ACCEPTEX)                                           \
    X(ConnectEx, "ConnectEx", TFnConnectEx, WSAID_CONNECTEX)                                       \
    X(DisconnectEx, "DisconnectEx", TFnDisconnectEx, WSAID_DISCONNECTEX)                           \
    X(TransmitFile, "TransmitFile", TFnTransmitFile, WSAID_TRANSMITFILE)                           \
    X(TransmitPackets, "TransmitPackets", TFnTransmitPackets, WSAID_TRANSMITPACKETS)               \
    X(WSARecvMsg, "WSARecvMsg", TFnWSARecvMsg, WSAID_WSARECVMSG)                                   \
    X(WSASendMsg, "WSASendMsg", TFnWSASendMsg, WSAID_WSASENDMSG)

/// Declares the entry point of one row of the tables above.
#define ORVO_DECLARE_ENTRY(Name, Export, Type, ...) extern TWinsockEntry<Type> Name;
ORVO_WS2_ENTRIES(ORVO_DECLARE_ENTRY)
ORVO_MSWSOCK_ENTRIES(ORVO_DECLARE_ENTRY)
ORVO_EXTENSION_ENTRIES(ORVO_DECLARE_ENTRY)
#undef ORVO_DECLARE_ENTRY

/// WSAPoll (WSAID_WSAPOLL): bound through WSAIoctl on the socket of the first
/// poll element. A first call with an empty array cannot be bound: it raises
/// EOvWinsockStubError 10022 and keeps the stub.
extern TWinsockEntry<TFnWSAPoll> WSAPoll;

/// Raises EOvWinsockStubError(10093, RSWinsockCallError, [AName]).
[[noreturn]] void RaiseUnboundEntry(const char* AName);

/// An entry point without a stub: null until another stub binds it. Its call
/// operator checks for null (a call before binding raises EOvWinsockStubError
/// 10093 naming the function) instead of jumping to address 0.
template <typename TSignature> class TWinsockLateEntry;

/// The late entry point of a function with signature R(TArgs...).
template <typename R, typename... TArgs>
class TWinsockLateEntry<R(TArgs...)> : public TWinsockEntry<R(TArgs...)> {
public:
    using TWinsockEntry<R(TArgs...)>::TWinsockEntry;
    /// Calls the bound function; raises EOvWinsockStubError 10093 naming the
    /// export when nothing is bound yet.
    R operator()(TArgs... AArgs) const {
        auto Function = this->Load();
        if (!Function) {
            RaiseUnboundEntry(this->ExportName());
        }
        return Function(AArgs...);
    }
};

/// GetAcceptExSockaddrs (WSAID_GETACCEPTEXSOCKADDRS): bound by the stub of
/// AcceptEx on AcceptEx's listening socket, before AcceptEx itself.
extern TWinsockLateEntry<TFnGetAcceptExSockaddrs> GetAcceptExSockaddrs;

/// The count of entry points (119 with a stub, GetAcceptExSockaddrs without).
constexpr int32_t kWinsockEntryCount = 120;

// ---- Loader ----------------------------------------------------------------

/// Loads WS2_32 and starts Windows Sockets 2.2 when it is not loaded; does
/// nothing when it is. Raises EOvWinsockStubError (RSWinsockLoadError,
/// "WS2_32.DLL") with the load's last error, or with WSAStartup's result; a
/// failed start-up leaves the library unloaded and every entry point on its stub.
void InitializeWinSock();

/// Unloads MSWSOCK if loaded; if WS2_32 is loaded, calls WSACleanup through
/// its entry point (result and binding failure ignored) and unloads it. Every
/// entry point is back on its stub before its library goes, so no later call
/// can go into an unloaded image; a later InitializeWinSock binds afresh.
void UninitializeWinSock();

/// The WS2_32 module handle, 0 when not loaded.
Win::HMODULE WinsockHandle() noexcept;
/// Whether WS2_32 is loaded.
bool Winsock2Loaded() noexcept;

/// Loads MSWSOCK (without any start-up call) when it is not loaded; raises
/// EOvWinsockStubError (RSWinsockLoadError, "MSWSOCK.DLL") with the last
/// error on failure. Called by the stub of WSARecvEx.
void EnsureMswsockLoaded();

/// Stores each entry point's stub into it and sets GetAcceptExSockaddrs to
/// null. Run at unit start-up and before a library is unloaded.
void InstallEntryStubs();

// ---- Address variables (filled at unit start-up) ---------------------------

///@{
/// The well-known addresses as variables, with the values of the initialisers
/// of the same names below; zero before the unit's start-up, and callers may
/// change them (the predicates never read them).
extern SCOPE_ID scopeid_unspecified;
extern IN_ADDR _in4addr_any;
extern IN_ADDR _in4addr_loopback;
extern IN_ADDR _in4addr_broadcast;
extern IN_ADDR in4addr_allnodesonlink;
extern IN_ADDR in4addr_allroutersonlink;
extern IN_ADDR in4addr_alligmpv3routersonlink;
extern IN_ADDR in4addr_allteredohostsonlink;
extern IN_ADDR in4addr_linklocalprefix;
extern IN_ADDR in4addr_multicastprefix;
extern IN6_ADDR in6addr_any;
extern IN6_ADDR in6addr_loopback;
extern IN6_ADDR in6addr_allnodesonnode;
extern IN6_ADDR in6addr_allnodesonlink;
extern IN6_ADDR in6addr_allroutersonlink;
extern IN6_ADDR in6addr_solicitednodemulticastprefix;
extern IN6_ADDR in6addr_v4mappedprefix;
extern IN6_ADDR in6addr_6to4prefix;
extern IN6_ADDR in6addr_teredoprefix;
///@}

// ---- Address initialisers --------------------------------------------------

///@{
/// The well-known addresses as values (what Windows' initialiser macros give):
/// the unspecified scope; IPv4 any, loopback, broadcast, the all-nodes,
/// all-routers, IGMPv3 and Teredo multicast groups, the link-local and
/// multicast prefixes; IPv6 any (::), loopback (::1), the node- and
/// link-local all-nodes, all-routers and MLDv2 groups, and the Teredo
/// link-local addresses. They cannot fail.
SCOPE_ID SCOPEID_UNSPECIFIED_INIT() noexcept;
IN_ADDR IN4ADDR_ANY_INIT() noexcept;
IN_ADDR IN4ADDR_LOOPBACK_INIT() noexcept;
IN_ADDR IN4ADDR_BROADCAST_INIT() noexcept;
IN_ADDR IN4ADDR_ALLNODESONLINK_INIT() noexcept;
IN_ADDR IN4ADDR_ALLROUTERSONLINK_INIT() noexcept;
IN_ADDR IN4ADDR_ALLIGMPV3ROUTERSONLINK_INIT() noexcept;
IN_ADDR IN4ADDR_ALLTEREDONODESONLINK_INIT() noexcept;
IN_ADDR IN4ADDR_LINKLOCALPREFIX_INIT() noexcept;
IN_ADDR IN4ADDR_MULTICASTPREFIX_INIT() noexcept;
IN6_ADDR IN6ADDR_ANY_INIT() noexcept;
IN6_ADDR IN6ADDR_LOOPBACK_INIT() noexcept;
IN6_ADDR IN6ADDR_ALLNODESONNODE_INIT() noexcept;
IN6_ADDR IN6ADDR_ALLNODESONLINK_INIT() noexcept;
IN6_ADDR IN6ADDR_ALLROUTERSONLINK_INIT() noexcept;
IN6_ADDR IN6ADDR_ALLMLDV2ROUTERSONLINK_INIT() noexcept;
IN6_ADDR IN6ADDR_TEREDOINITIALLINKLOCALADDRESS_INIT() noexcept;
IN6_ADDR IN6ADDR_TEREDOOLDLINKLOCALADDRESSXP_INIT() noexcept;
IN6_ADDR IN6ADDR_TEREDOOLDLINKLOCALADDRESSVISTA_INIT() noexcept;
///@}

// ---- Macro functions: message packing --------------------------------------

/// Low half ABufferLength (or AEvent), high half AError.
uint32_t WSAMakeSyncReply(uint16_t ABufferLength, uint16_t AError) noexcept;
/// Low half AEvent, high half AError.
uint32_t WSAMakeSelectReply(uint16_t AEvent, uint16_t AError) noexcept;
/// The low 16 bits.
uint16_t WSAGetAsyncBuflen(uint32_t AParam) noexcept;
/// The low 16 bits: the event of a select reply.
uint16_t WSAGetSelectEvent(uint32_t AParam) noexcept;
/// The high 16 bits.
uint16_t WSAGetAsyncError(uint32_t AParam) noexcept;
/// The high 16 bits: the error of a select reply.
uint16_t WSAGetSelectError(uint32_t AParam) noexcept;

// ---- Macro functions: socket sets ------------------------------------------

/// Empties the set.
void FD_ZERO(TFDSet& ASet) noexcept;
/// Appends the socket when the set holds fewer than 64; a full set is left
/// unchanged. Does not look for the socket first.
void FD_SET(SOCKET ASocket, TFDSet& ASet) noexcept;
/// Removes the first slot holding the socket, moving later slots down; a
/// socket not in the set leaves it unchanged.
void FD_CLR(SOCKET ASocket, TFDSet& ASet) noexcept;
/// Whether __WSAFDIsSet (through its entry point) finds the socket.
bool FD_ISSET(SOCKET ASocket, TFDSet& ASet);

// ---- Macro functions: control messages -------------------------------------
// The walk never leaves msg.Control: a header is handed out only when all of
// it lies inside the control buffer, and a header whose cmsg_len is smaller
// than a header ends the walk (it would otherwise never advance).

/// The alignment of control-message headers and data.
constexpr Win::SIZE_T kCmsgAlignment = alignof(WSACMSGHDR);
/// The length rounded up to the alignment of a header (8).
constexpr Win::SIZE_T WSA_CMSGHDR_ALIGN(Win::SIZE_T ALength) noexcept {
    return (ALength + kCmsgAlignment - 1) & ~(kCmsgAlignment - 1);
}
/// The length rounded up to the alignment of control data (8).
constexpr Win::SIZE_T WSA_CMSGDATA_ALIGN(Win::SIZE_T ALength) noexcept {
    return (ALength + kCmsgAlignment - 1) & ~(kCmsgAlignment - 1);
}
/// The bytes a control message with ALength bytes of data takes in a buffer.
constexpr Win::SIZE_T WSA_CMSG_SPACE(Win::SIZE_T ALength) noexcept {
    return WSA_CMSGDATA_ALIGN(WSA_CMSGHDR_ALIGN(ALength) + sizeof(WSACMSGHDR));
}
/// The cmsg_len of a control message with ALength bytes of data.
constexpr Win::SIZE_T WSA_CMSG_LEN(Win::SIZE_T ALength) noexcept {
    return WSA_CMSGDATA_ALIGN(sizeof(WSACMSGHDR)) + ALength;
}
///@{
/// The same as the WSA_ forms of the same names.
constexpr Win::SIZE_T CMSGHDR_ALIGN(Win::SIZE_T ALength) noexcept {
    return WSA_CMSGHDR_ALIGN(ALength);
}
constexpr Win::SIZE_T CMSGDATA_ALIGN(Win::SIZE_T ALength) noexcept {
    return WSA_CMSGDATA_ALIGN(ALength);
}
constexpr Win::SIZE_T CMSG_SPACE(Win::SIZE_T ALength) noexcept {
    return WSA_CMSG_SPACE(ALength);
}
constexpr Win::SIZE_T CMSG_LEN(Win::SIZE_T ALength) noexcept {
///@}
    return WSA_CMSG_LEN(ALength);
}

/// The first header: the start of AMsg->Control when AMsg and its buffer are
/// not null and the control length holds a header; else null.
WSACMSGHDR* WSA_CMSG_FIRSTHDR(const WSAMSG* AMsg) noexcept;
/// The header after ACmsg (the first one for a null ACmsg): ACmsg plus its
/// aligned cmsg_len, or null when that header would not lie wholly inside
/// AMsg->Control, when ACmsg is not a header inside it, or when ACmsg's
/// cmsg_len is smaller than a header.
WSACMSGHDR* WSA_CMSG_NXTHDR(const WSAMSG* AMsg, const WSACMSGHDR* ACmsg) noexcept;
/// The address of the header's data (16 bytes after the header); null for null.
uint8_t* WSA_CMSG_DATA(const WSACMSGHDR* ACmsg) noexcept;
/// The count of data bytes of ACmsg that lie inside AMsg->Control: its
/// cmsg_len less the header, cut at the end of the buffer; 0 when ACmsg is not
/// a header inside the buffer. Readers of the data use this bound.
Win::SIZE_T WSA_CMSG_DATALEN(const WSAMSG* AMsg, const WSACMSGHDR* ACmsg) noexcept;
///@{
/// The same as WSA_CMSG_FIRSTHDR and WSA_CMSG_NXTHDR.
inline WSACMSGHDR* CMSG_FIRSTHDR(const WSAMSG* AMsg) noexcept {
    return WSA_CMSG_FIRSTHDR(AMsg);
}
inline WSACMSGHDR* CMSG_NXTHDR(const WSAMSG* AMsg, const WSACMSGHDR* ACmsg) noexcept {
///@}
    return WSA_CMSG_NXTHDR(AMsg, ACmsg);
}

// ---- Macro functions: sizes and socket addresses ---------------------------

/// The size of an ip_msfilter with ACount sources (16 + 4 x count).
constexpr uint32_t IP_MSFILTER_SIZE(uint32_t ACount) noexcept {
    return static_cast<uint32_t>(offsetof(ip_msfilter, imsf_slist) + ACount * sizeof(in_addr));
}
/// The size of a group_filter with ACount sources (144 + 128 x count).
constexpr uint32_t GROUP_FILTER_SIZE(uint32_t ACount) noexcept {
    return static_cast<uint32_t>(offsetof(group_filter, gf_slist) +
                                 ACount * sizeof(sockaddr_storage));
}

/// The 16-bit port field (bytes 2 and 3, network order, as stored) of any
/// socket address; 0 for null.
u_short SS_PORT(const void* AAddress) noexcept;

/// Family 17, the type, the name's first 15 bytes padded with spaces, and the
/// port byte as the 16th name byte. A null name counts as empty; a null
/// address does nothing.
void SET_NETBIOS_SOCKADDR(SOCKADDR_NB* AAddress, u_short AType, const char* AName,
                          uint8_t APort) noexcept;

///@{
/// Family 23, port 0, flow information 0, address :: (or ::1); the scope
/// identifier is left unchanged.
void IN6ADDR_SETANY(SOCKADDR_IN6* AAddress) noexcept;
void IN6ADDR_SETLOOPBACK(SOCKADDR_IN6* AAddress) noexcept;
///@}
///@{
/// Family 23 and address :: (or ::1); the scope identifier is not looked at.
bool IN6ADDR_ISANY(const SOCKADDR_IN6* AAddress) noexcept;
bool IN6ADDR_ISLOOPBACK(const SOCKADDR_IN6* AAddress) noexcept;
///@}

// ---- Macro functions: IPv6 address predicates (false for null) -------------

/// True when both addresses hold the same 16 bytes (false when either is null).
bool IN6_ADDR_EQUAL(const IN6_ADDR* A, const IN6_ADDR* B) noexcept;
/// The address is \:: (all zero).
bool IN6_IS_ADDR_UNSPECIFIED(const IN6_ADDR* A) noexcept;
/// The address is \::1.
bool IN6_IS_ADDR_LOOPBACK(const IN6_ADDR* A) noexcept;
/// A multicast address: ff00::/8.
bool IN6_IS_ADDR_MULTICAST(const IN6_ADDR* A) noexcept;
/// An address with a 64-bit interface identifier: not multicast, and the top
/// three bits not 000.
bool IN6_IS_ADDR_EUI64(const IN6_ADDR* A) noexcept;
/// The subnet-router anycast address: EUI-64 form with an all-zero interface
/// identifier.
bool IN6_IS_ADDR_SUBNET_ROUTER_ANYCAST(const IN6_ADDR* A) noexcept;
/// A reserved subnet anycast address: EUI-64 form with the interface
/// identifier fdff:ffff:ffff:ff80 to fdff:ffff:ffff:ffff.
bool IN6_IS_ADDR_SUBNET_RESERVED_ANYCAST(const IN6_ADDR* A) noexcept;
/// A subnet-router or reserved subnet anycast address.
bool IN6_IS_ADDR_ANYCAST(const IN6_ADDR* A) noexcept;
/// A link-local unicast address: fe80::/10.
bool IN6_IS_ADDR_LINKLOCAL(const IN6_ADDR* A) noexcept;
/// A site-local unicast address: fec0::/10.
bool IN6_IS_ADDR_SITELOCAL(const IN6_ADDR* A) noexcept;
/// An IPv4-mapped address: \::ffff:a.b.c.d.
bool IN6_IS_ADDR_V4MAPPED(const IN6_ADDR* A) noexcept;
/// An IPv4-compatible address \::a.b.c.d, other than \:: and \::1.
bool IN6_IS_ADDR_V4COMPAT(const IN6_ADDR* A) noexcept;
/// An IPv4-translated address: \::ffff:0:a.b.c.d.
bool IN6_IS_ADDR_V4TRANSLATED(const IN6_ADDR* A) noexcept;
///@{
/// A multicast address of the scope: node-local (ff?1::), link-local (ff?2::),
/// site-local (ff?5::), organisation-local (ff?8::) or global (ff?e::).
bool IN6_IS_ADDR_MC_NODELOCAL(const IN6_ADDR* A) noexcept;
bool IN6_IS_ADDR_MC_LINKLOCAL(const IN6_ADDR* A) noexcept;
bool IN6_IS_ADDR_MC_SITELOCAL(const IN6_ADDR* A) noexcept;
bool IN6_IS_ADDR_MC_ORGLOCAL(const IN6_ADDR* A) noexcept;
bool IN6_IS_ADDR_MC_GLOBAL(const IN6_ADDR* A) noexcept;
///@}
/// Sets all 16 bytes to zero; null does nothing.
void IN6_SET_ADDR_UNSPECIFIED(IN6_ADDR* A) noexcept;

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvWinsock2)
