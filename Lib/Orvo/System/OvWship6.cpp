//===- Orvo/System/OvWship6.cpp - Address-info binding with an IPv4 fallback --===//
#include "Orvo/System/OvWship6.h"

#include "Orvo/Platform/Utf.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/WinsockErrors.h"
#include "Orvo/Rtl/RtlEncoding.h"
#include "Orvo/Rtl/RtlFormat.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/Rtl/RtlSysUtils.h"
#include "Orvo/System/OvGlobalThreads.h"
#include "Orvo/System/OvIDN.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Orvo {

constinit TWinsockLateEntry<TFnGetAddrInfoW> getaddrinfo{"GetAddrInfoW"};
constinit TWinsockLateEntry<TFnGetNameInfoW> getnameinfo{"GetNameInfoW"};
constinit TWinsockLateEntry<TFnFreeAddrInfoW> freeaddrinfo{"FreeAddrInfoW"};
constinit TWinsockLateEntry<TFnInetPtonW> inet_pton{"InetPtonW"};
constinit TWinsockLateEntry<TFnInetNtopW> inet_ntop{"InetNtopW"};
constinit TWinsockLateEntry<TFnGetAddrInfoExW> GetAddrInfoEx{"GetAddrInfoExW"};
constinit TWinsockLateEntry<TFnSetAddrInfoExW> SetAddrInfoEx{"SetAddrInfoExW"};
constinit TWinsockLateEntry<TFnFreeAddrInfoExW> FreeAddrInfoEx{"FreeAddrInfoExW"};
constinit TWinsockLateEntry<TFnWSASetSocketSecurity> WSASetSocketSecurity{"WSASetSocketSecurity"};
constinit TWinsockLateEntry<TFnWSAQuerySocketSecurity> WSAQUERYSOCKETSECURITY{
    "WSAQuerySocketSecurity"};
constinit TWinsockLateEntry<TFnWSASetSocketPeerTargetName> WSASetSocketPeerTargetName{
    "WSASetSocketPeerTargetName"};
constinit TWinsockLateEntry<TFnWSADeleteSocketPeerTargetName> WSADeleteSocketPeerTargetName{
    "WSADeleteSocketPeerTargetName"};
constinit TWinsockLateEntry<TFnWSAImpersonateSocketPeer> WSAImpersonateSocketPeer{
    "WSAImpersonateSocketPeer"};
constinit TWinsockLateEntry<TFnWSARevertImpersonation> WSARevertImpersonation{
    "WSARevertImpersonation"};

// Set at the end of InitLibrary's fallback path and cleared by CloseLibrary; the path that binds
// the system's functions does not touch it.
constinit std::atomic<bool> GOvIPv6FuncsAvailable{false};

namespace {

/// The longest node or alias the fallback looks up, in characters; a longer
/// one fails instead of being looked up cut short (which would resolve
/// another host than the one asked for).
constexpr size_t kMaxHostName = 1024;
/// The most aliases the walk follows.
constexpr int32_t kMaxAliases = 16;

// The library handles. The lookup handle is WS2_32's or Wship6's and is
// never freed through this variable.
TLibHandle gWship6Handle = 0;
TLibHandle gFwpuclntHandle = 0;
TLibHandle gLookupHandle = 0;

// A null address becomes a null function pointer, so storing it leaves the variable unbound.
template <typename TSignature> void Bind(TWinsockLateEntry<TSignature>& AEntry, void* AAddress) {
    using TFunction = typename TWinsockLateEntry<TSignature>::TFunction;
    AEntry.Store(std::bit_cast<TFunction>(AAddress));
}

template <typename TSignature>
void BindByName(TWinsockLateEntry<TSignature>& AEntry, TLibHandle AModule) {
    // The result is stored even when the library or the export is missing, so an address from an
    // earlier binding does not survive.
    Bind(AEntry, AModule ? LoadLibFunction(AModule, AsciiToString(AEntry.ExportName())) : nullptr);
}

void* Lookup(TLibHandle AModule, const char16_t* AName) {
    return AModule ? LoadLibFunction(AModule, AName) : nullptr;
}

/// Sets each variable (each of its own type) to null.
template <typename... TEntries> void EmptyAll(TEntries&... AEntries) {
    (AEntries.Store(nullptr), ...);
}

void FreeOnce(TLibHandle& AHandle) {
    // The handle is swapped for zero in one step, so of several calls only the one that receives
    // the nonzero value frees the library.
    if (const TLibHandle Handle = InterlockedExchangeTLibHandle(AHandle, 0)) {
        Win::FreeLibrary(Handle);
    }
}

void BindSecurityFunctions() {
    const TLibHandle Handle = SafeLoadLibrary(u"Fwpuclnt.dll", Win::SEM_NOOPENFILEERRORBOX);
    // The handle is recorded before any export is looked up, so CloseLibrary can free the library
    // whatever the lookups find.
    std::atomic_ref<TLibHandle>(gFwpuclntHandle).store(Handle);
    if (Handle == 0) {
        return; // a missing Fwpuclnt.dll leaves them null
    }
    // Each export is bound on its own: a library that lacks one leaves that variable null and the
    // others usable.
    BindByName(WSASetSocketSecurity, Handle);
    BindByName(WSAQUERYSOCKETSECURITY, Handle);
    BindByName(WSASetSocketPeerTargetName, Handle);
    BindByName(WSADeleteSocketPeerTargetName, Handle);
    BindByName(WSAImpersonateSocketPeer, Handle);
    BindByName(WSARevertImpersonation, Handle);
}

// ---- Text ----------------------------------------------------------------------

/// Text the classic calls return, in the system's default code page; empty for null.
string FromAnsi(const char* AText) {
    return AText ? SystemCodePageToString(AText) : string();
}

/// The node as the classic calls are asked for it: a name with other than
/// ASCII characters in its ASCII form, as the system's resolver would ask
/// for it (AConverted holds it, ANode then points to it). Without the IDN
/// functions the name stays as given. False when the conversion refuses it.
bool LookupName(string_view& ANode, string& AConverted) {
    if (Win::IsAsciiText(ANode) || !IdnToAscii.Load()) {
        return true;
    }
    try {
        AConverted = IDNToPunnyCode(string(ANode));
        // ANode is only a view, so from here on it is valid just as long as AConverted lives and
        // stays unchanged. ResolveNode keeps both in the same scope for this reason.
        ANode = AConverted;
        return true;
    } catch (const EOSError&) {
        // ResolveNode turns this into kHostNotFound, so a name that cannot be converted looks to
        // the caller like an unknown host.
        return false;
    }
}

/// A zero-filled heap copy of the text, or null when memory runs out.
Win::WCHAR* CopyText(const string& AText) {
    // The extra zeroed character is the terminator, which the copy below does not write. The block
    // comes from calloc because FallbackFreeAddrInfo releases it with free.
    auto* Copy = static_cast<Win::WCHAR*>(std::calloc(AText.size() + 1, sizeof(Win::WCHAR)));
    if (Copy) {
        std::memcpy(Copy, AText.data(), AText.size() * sizeof(Win::WCHAR));
    }
    return Copy;
}

// ---- Result entries --------------------------------------------------------------

/// One IPv4 entry in zero-filled heap records; null when memory runs out.
/// APort and AAddress are in network order.
ADDRINFOW* NewEntry(int32_t ASocketType, int32_t AProtocol, u_short APort,
                    const in_addr& AAddress) {
    auto* Entry = static_cast<ADDRINFOW*>(std::calloc(1, sizeof(ADDRINFOW)));
    if (!Entry) {
        return nullptr;
    }
    // The address is a separate block from its entry, and FallbackFreeAddrInfo frees the two
    // separately. A failure here releases the entry first, so a caller gets either a complete
    // entry or null.
    auto* Address = static_cast<sockaddr_in*>(std::calloc(1, sizeof(sockaddr_in)));
    if (!Address) {
        std::free(Entry);
        return nullptr;
    }
    Address->sin_family = AF_INET;
    Address->sin_port = APort;
    Address->sin_addr = AAddress;
    Entry->ai_family = AF_INET;
    Entry->ai_socktype = ASocketType;
    Entry->ai_protocol = AProtocol;
    Entry->ai_addrlen = sizeof(sockaddr_in);
    Entry->ai_addr = reinterpret_cast<sockaddr*>(Address);
    return Entry;
}

const in_addr& AddressOf(const ADDRINFOW& AEntry) {
    // The cast holds because the entries passed here come from NewEntry, which always attaches a
    // sockaddr_in.
    return reinterpret_cast<const sockaddr_in*>(AEntry.ai_addr)->sin_addr;
}

/// After each entry, a datagram entry for the same address with the UDP port.
int32_t CloneForDatagrams(u_short AUdpPort, ADDRINFOW* AList) {
    for (ADDRINFOW* Entry = AList; Entry; Entry = Entry->ai_next->ai_next) {
        ADDRINFOW* Clone = NewEntry(SOCK_DGRAM, Entry->ai_protocol, AUdpPort, AddressOf(*Entry));
        if (!Clone) {
            return static_cast<int32_t>(Win::ERROR_NOT_ENOUGH_MEMORY);
        }
        Clone->ai_next = Entry->ai_next;
        Entry->ai_next = Clone;
    }
    return 0;
}

// ---- The query -----------------------------------------------------------------------

struct TQuery {
    int32_t Flags = 0;
    int32_t SocketType = 0;
    int32_t Protocol = 0;
    u_short Port = 0; // network order
    // Network order as well. It is kept apart from Port because a named service may have different
    // TCP and UDP ports.
    u_short UdpPort = 0;
    // Set when the caller left the socket type open and the service suits both: the entries are
    // then built as stream entries and CloneForDatagrams adds the datagram ones.
    bool Clone = false;
};

int32_t ReadHints(const ADDRINFOW* AHints, bool AHasNode, TQuery& AQuery) {
    if (!AHints) {
        return 0;
    }
    if (AHints->ai_addrlen != 0 || AHints->ai_canonname || AHints->ai_addr || AHints->ai_next) {
        return Win::WSANO_RECOVERY;
    }
    AQuery.Flags = AHints->ai_flags;
    if ((AQuery.Flags & Win::AI_CANONNAME) && !AHasNode) {
        return Win::WSAEINVAL;
    }
    if (AHints->ai_family != AF_UNSPEC && AHints->ai_family != AF_INET) {
        return Win::WSAEAFNOSUPPORT;
    }
    AQuery.SocketType = AHints->ai_socktype;
    if (AQuery.SocketType < 0 || AQuery.SocketType > 3) {
        return Win::WSAESOCKTNOSUPPORT;
    }
    AQuery.Protocol = AHints->ai_protocol;
    return 0;
}

int32_t ReadService(const string& AService, TQuery& AQuery) {
    int32_t Number = 0;
    if (TryStrToInt(AService, Number) && Number >= 0) {
        AQuery.Port = htons(static_cast<u_short>(Number & 0xFFFF));
        AQuery.UdpPort = AQuery.Port;
        if (AQuery.SocketType == 0) {
            AQuery.SocketType = SOCK_STREAM;
            AQuery.Clone = true;
        }
        return 0;
    }
    const std::string Name = StringToSystemCodePage(AService);
    bool FoundTcp = false;
    bool FoundUdp = false;
    if (AQuery.SocketType == 0 || AQuery.SocketType == SOCK_DGRAM) {
        if (const servent* Entry = getservbyname(Name.c_str(), "udp")) {
            AQuery.Port = AQuery.UdpPort = static_cast<u_short>(Entry->s_port);
            FoundUdp = true;
        }
    }
    if (AQuery.SocketType == 0 || AQuery.SocketType == SOCK_STREAM) {
        if (const servent* Entry = getservbyname(Name.c_str(), "tcp")) {
            AQuery.Port = static_cast<u_short>(Entry->s_port);
            FoundTcp = true;
        }
    }
    if (AQuery.Port == 0) {
        return AQuery.SocketType != 0 ? Win::WSATYPE_NOT_FOUND : Win::WSAHOST_NOT_FOUND;
    }
    if (AQuery.SocketType == 0) {
        AQuery.SocketType = FoundTcp ? SOCK_STREAM : SOCK_DGRAM;
        AQuery.Clone = FoundTcp && FoundUdp;
    }
    return 0;
}

/// The dotted-quad test: exactly three dots and an address inet_addr takes,
/// other than the all-ones one (which goes to the name lookup).
bool IsDottedQuad(string_view ANode, in_addr& AAddress) {
    int32_t Dots = 0;
    for (const char16_t C : ANode) {
        Dots += C == u'.' ? 1 : 0;
    }
    // The dots are counted because inet_addr also takes shorter forms such as "127.1", which here
    // count as names.
    if (Dots != 3) {
        return false;
    }
    const u_long Value = inet_addr(StringToSystemCodePage(ANode).c_str());
    if (Value == Win::INADDR_NONE) {
        return false;
    }
    AAddress.SetS_addr(Value);
    return true;
}

/// One pass of the alias walk: the entries of the name's addresses in AList
/// and its official name in AAlias (empty when it has none).
int32_t HostQuery(const string& AName, const TQuery& AQuery, ADDRINFOW*& AList, string& AAlias) {
    AList = nullptr;
    AAlias.clear();
    const hostent* Host = gethostbyname(StringToSystemCodePage(AName).c_str());
    if (!Host) {
        const int32_t Error = WSAGetLastError();
        return Error == Win::WSATRY_AGAIN || Error == Win::WSANO_RECOVERY ? Error
                                                                          : Win::WSAHOST_NOT_FOUND;
    }
    AAlias = FromAnsi(Host->h_name); // copied before any other lookup reuses the record
    if (Host->h_addrtype == AF_INET && Host->h_length == 4 && Host->h_addr_list) {
        ADDRINFOW** Tail = &AList;
        for (char** Address = Host->h_addr_list; *Address; ++Address) {
            in_addr Value;
            std::memcpy(&Value, *Address, sizeof(Value));
            *Tail = NewEntry(AQuery.SocketType, AQuery.Protocol, AQuery.Port, Value);
            if (!*Tail) {
                return static_cast<int32_t>(Win::ERROR_NOT_ENOUGH_MEMORY);
            }
            Tail = &(*Tail)->ai_next;
        }
    }
    return 0;
}

/// Follows the official names a name's lookups report until one has
/// addresses: at most 16 aliases, none longer than 1024 characters.
int32_t AliasWalk(string_view ANode, const TQuery& AQuery, ADDRINFOW*& AList) {
    if (ANode.size() > kMaxHostName) {
        return Win::WSAHOST_NOT_FOUND;
    }
    string Name(ANode);
    string Alias;
    for (int32_t Aliases = 0;;) {
        if (const int32_t Error = HostQuery(Name, AQuery, AList, Alias)) {
            return Error;
        }
        if (AList) {
            break;
        }
        if (Alias.empty() || Alias == Name || ++Aliases >= kMaxAliases ||
            Alias.size() > kMaxHostName) {
            return Win::WSANO_RECOVERY;
        }
        std::swap(Name, Alias);
    }
    if (AQuery.Flags & Win::AI_CANONNAME) {
        AList->ai_canonname = CopyText(Alias);
        if (!AList->ai_canonname) {
            return static_cast<int32_t>(Win::ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    return 0;
}

int32_t ResolveNode(const Win::WCHAR* ANode, const TQuery& AQuery, ADDRINFOW*& AList) {
    string_view Node = ANode ? string_view(ANode) : string_view();
    string Converted;
    if (ANode && (!LookupName(Node, Converted) || Node.find(u'\0') != string_view::npos)) {
        return Win::WSAHOST_NOT_FOUND; // a converted name with a NUL would be looked up cut short
    }
    in_addr Address{};
    if (!ANode || IsDottedQuad(Node, Address)) {
        if (!ANode) {
            Address.SetS_addr(
                htonl((AQuery.Flags & Win::AI_PASSIVE) ? Win::INADDR_ANY : Win::INADDR_LOOPBACK));
        }
        AList = NewEntry(AQuery.SocketType, AQuery.Protocol, AQuery.Port, Address);
        if (!AList) {
            return static_cast<int32_t>(Win::ERROR_NOT_ENOUGH_MEMORY);
        }
        if (ANode) {
            AList->ai_flags |= Win::AI_NUMERICHOST;
            if (AQuery.Flags & Win::AI_CANONNAME) {
                AList->ai_canonname = CopyText(FromAnsi(inet_ntoa(Address)));
                if (!AList->ai_canonname) {
                    return static_cast<int32_t>(Win::ERROR_NOT_ENOUGH_MEMORY);
                }
            }
        }
        return 0;
    }
    if (AQuery.Flags & Win::AI_NUMERICHOST) {
        return Win::WSAHOST_NOT_FOUND; // a name, where a number was required
    }
    return AliasWalk(Node, AQuery, AList);
}

int32_t AddrInfoBody(const Win::WCHAR* ANode, const Win::WCHAR* AService, const ADDRINFOW* AHints,
                     ADDRINFOW*& AList) {
    TQuery Query;
    // The order of the steps matters: ReadService reads and may settle the socket type that
    // ReadHints took over, and ResolveNode copies type, protocol and port into each entry.
    if (const int32_t Error = ReadHints(AHints, ANode != nullptr, Query)) {
        return Error;
    }
    if (AService) {
        if (const int32_t Error = ReadService(AService, Query)) {
            return Error;
        }
    }
    if (const int32_t Error = ResolveNode(ANode, Query, AList)) {
        return Error;
    }
    // Without a service, Clone stays false and the entries keep port 0 and the socket type of the
    // hints, which may be 0.
    return Query.Clone ? CloneForDatagrams(Query.UdpPort, AList) : 0;
}

// ---- Name information ------------------------------------------------------------------

bool Usable(const Win::WCHAR* ABuffer, Win::DWORD ALength) {
    return ABuffer && ALength > 0;
}

/// Copies the text with its terminator when it fits (its length below ASize).
int32_t Deliver(const string& AText, Win::WCHAR* ABuffer, Win::DWORD ASize) {
    if (AText.size() >= ASize) {
        return Win::WSANO_RECOVERY;
    }
    std::memcpy(ABuffer, AText.c_str(), (AText.size() + 1) * sizeof(Win::WCHAR));
    return 0;
}

string ServiceText(u_short APort, int32_t AFlags) {
    if (!(AFlags & Win::NI_NUMERICSERV)) {
        const char* Protocol = (AFlags & Win::NI_DGRAM) ? "udp" : nullptr;
        if (const servent* Entry = getservbyport(static_cast<int32_t>(APort), Protocol)) {
            if (Entry->s_name) {
                return FromAnsi(Entry->s_name);
            }
        }
    }
    return IntToStr(static_cast<int32_t>(ntohs(APort)));
}

/// The host's text; 0, or the error when NI_NAMEREQD finds no name.
int32_t HostText(const in_addr& AAddress, int32_t AFlags, string& AText) {
    if (!(AFlags & Win::NI_NUMERICHOST)) {
        const hostent* Host = gethostbyaddr(reinterpret_cast<const char*>(&AAddress), 4, AF_INET);
        if (Host && Host->h_name) {
            AText = FromAnsi(Host->h_name);
            if (AFlags & Win::NI_NOFQDN) {
                AText = AText.substr(0, AText.find(u'.'));
            }
            return 0;
        }
        if (AFlags & Win::NI_NAMEREQD) {
            const int32_t Error = WSAGetLastError();
            return Error == Win::WSATRY_AGAIN || Error == Win::WSANO_RECOVERY
                       ? Error
                       : Win::WSAHOST_NOT_FOUND;
        }
    }
    AText = FromAnsi(inet_ntoa(AAddress));
    return 0;
}

int32_t NameInfoBody(const sockaddr* AAddress, int32_t AAddressLength, Win::WCHAR* AHost,
                     Win::DWORD AHostLength, Win::WCHAR* AService, Win::DWORD AServiceLength,
                     int32_t AFlags) {
    if (!AAddress || AAddressLength < static_cast<int32_t>(sizeof(sockaddr_in))) {
        return Win::WSANO_RECOVERY;
    }
    const auto& In = *reinterpret_cast<const sockaddr_in*>(AAddress);
    if (In.sin_family != AF_INET) {
        return Win::WSAEAFNOSUPPORT;
    }
    const bool HostWanted = Usable(AHost, AHostLength);
    const bool ServiceWanted = Usable(AService, AServiceLength);
    if (!HostWanted && !ServiceWanted) {
        return Win::WSAHOST_NOT_FOUND;
    }
    if ((AFlags & Win::NI_NUMERICHOST) && (AFlags & Win::NI_NAMEREQD)) {
        return Win::WSAEINVAL;
    }
    if (ServiceWanted) {
        if (const int32_t Error =
                Deliver(ServiceText(In.sin_port, AFlags), AService, AServiceLength)) {
            return Error;
        }
    }
    if (!HostWanted) {
        return 0;
    }
    string Host;
    if (const int32_t Error = HostText(In.sin_addr, AFlags, Host)) {
        return Error;
    }
    return Deliver(Host, AHost, AHostLength);
}

} // namespace

// ---- Binding ------------------------------------------------------------------------------

void InitLibrary() {
    if (!Winsock2Loaded()) {
        InitializeWinSock();
    }
    TLibHandle LookupHandle = WinsockHandle();
    void* GetAddr = Lookup(LookupHandle, u"GetAddrInfoW");
    // Wship6.dll is tried only when WS2_32 lacks GetAddrInfoW; if one of the other two is missing
    // there, the fallback is used.
    if (!GetAddr) {
        LookupHandle = SafeLoadLibrary(u"Wship6.dll", Win::SEM_NOOPENFILEERRORBOX);
        std::atomic_ref<TLibHandle>(gWship6Handle).store(LookupHandle);
        GetAddr = Lookup(LookupHandle, u"GetAddrInfoW");
    }
    std::atomic_ref<TLibHandle>(gLookupHandle).store(LookupHandle);
    // Each lookup runs only if the one before it succeeded, so a non-null Free proves that all
    // three came from the same library. A list made by one implementation must not reach the
    // other's free function.
    void* GetName = GetAddr ? Lookup(LookupHandle, u"GetNameInfoW") : nullptr;
    void* Free = GetName ? Lookup(LookupHandle, u"FreeAddrInfoW") : nullptr;
    if (Free) {
        Bind(getaddrinfo, GetAddr);
        Bind(getnameinfo, GetName);
        Bind(freeaddrinfo, Free);
        BindByName(inet_pton, LookupHandle);
        BindByName(inet_ntop, LookupHandle);
        BindByName(GetAddrInfoEx, LookupHandle);
        BindByName(SetAddrInfoEx, LookupHandle);
        BindByName(FreeAddrInfoEx, LookupHandle);
        BindSecurityFunctions();
        return;
    }
    CloseLibrary(); // frees a Wship6.dll that lacked the functions
    // These stores must follow CloseLibrary, which empties the same variables and clears the flag.
    // inet_pton and inet_ntop have no fallback and stay null.
    getaddrinfo.Store(&FallbackGetAddrInfo);
    getnameinfo.Store(&FallbackGetNameInfo);
    freeaddrinfo.Store(&FallbackFreeAddrInfo);
    GOvIPv6FuncsAvailable.store(true);
}

void CloseLibrary() {
    // The variables are emptied before their libraries go, so no call can
    // reach an unloaded image.
    EmptyAll(GetAddrInfoEx, SetAddrInfoEx, FreeAddrInfoEx, WSASetSocketSecurity,
             WSAQUERYSOCKETSECURITY, WSASetSocketPeerTargetName, WSADeleteSocketPeerTargetName,
             WSAImpersonateSocketPeer, WSARevertImpersonation, getaddrinfo, getnameinfo,
             freeaddrinfo, inet_pton, inet_ntop);
    GOvIPv6FuncsAvailable.store(false);
    std::atomic_ref<TLibHandle>(gLookupHandle).store(0);
    FreeOnce(gWship6Handle);
    FreeOnce(gFwpuclntHandle);
}

int32_t gaiErrorToWsaError(int32_t AGaiError) {
    switch (AGaiError) {
    case 1:
        return 0;
    case 2:
        return Win::WSATRY_AGAIN;
    case 3:
        return Win::WSAEINVAL;
    case 4:
        return Win::WSANO_RECOVERY;
    case 5:
        return Win::WSAEAFNOSUPPORT;
    case 6:
        return static_cast<int32_t>(Win::ERROR_NOT_ENOUGH_MEMORY);
    case 7:
        return 11004;
    case 8:
        return Win::WSAHOST_NOT_FOUND;
    case 9:
        return Win::WSATYPE_NOT_FOUND;
    case 10:
        return Win::WSAESOCKTNOSUPPORT;
    case 11:
        OrvoRaiseLastError();
    default:
        return AGaiError;
    }
}

// ---- The fallback ----------------------------------------------------------------------------

Win::INT FallbackGetAddrInfo(const Win::WCHAR* ANodeName, const Win::WCHAR* AServiceName,
                             const ADDRINFOW* AHints, ADDRINFOW** AResult) {
    if (!AResult) {
        return Win::WSAEFAULT;
    }
    *AResult = nullptr;
    if (!ANodeName && !AServiceName) {
        return Win::WSAHOST_NOT_FOUND;
    }
    ADDRINFOW* List = nullptr;
    int32_t Code = 0;
    try {
        Code = AddrInfoBody(ANodeName, AServiceName, AHints, List);
    } catch (const std::bad_alloc&) {
        Code = static_cast<int32_t>(Win::ERROR_NOT_ENOUGH_MEMORY);
    } catch (const EOvWinsockStubError& E) {
        Code = static_cast<int32_t>(E.Win32Error()); // Windows Sockets is not loaded
    }
    if (Code != 0) {
        FallbackFreeAddrInfo(List); // never a partial list
        return Code;
    }
    *AResult = List;
    return 0;
}

Win::INT FallbackGetNameInfo(const Win::sockaddr* AAddress, int32_t AAddressLength,
                             Win::WCHAR* AHost, Win::DWORD AHostLength, Win::WCHAR* AService,
                             Win::DWORD AServiceLength, int32_t AFlags) {
    try {
        return NameInfoBody(AAddress, AAddressLength, AHost, AHostLength, AService, AServiceLength,
                            AFlags);
    } catch (const std::bad_alloc&) {
        return static_cast<int32_t>(Win::ERROR_NOT_ENOUGH_MEMORY);
    } catch (const EOvWinsockStubError& E) {
        return static_cast<int32_t>(E.Win32Error());
    }
}

void FallbackFreeAddrInfo(ADDRINFOW* AList) {
    while (AList) {
        // The link is read before its entry is freed. Fields that were never set are null from
        // calloc, and free ignores null.
        ADDRINFOW* Next = AList->ai_next;
        std::free(AList->ai_canonname);
        std::free(AList->ai_addr);
        std::free(AList);
        AList = Next;
    }
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvWship6)

void Orvo::OvWship6Initialization() {
    // Start-up binds nothing; the variables stay null until InitLibrary is called.
    if (!OvWship6Lifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvWship6Finalization() {
    if (!OvWship6Lifecycle().BeginShutdown()) {
        return;
    }
    // This works even if InitLibrary never ran, since zero handles are skipped.
    CloseLibrary();
}
