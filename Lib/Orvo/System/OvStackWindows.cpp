//===- Orvo/System/OvStackWindows.cpp - The Windows Sockets stack and socket set ===//
#include "Orvo/System/OvStackWindows.h"

#include "Orvo/Platform/Files.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Kernel32Files.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/WinsockErrors.h"
#include "Orvo/Rtl/RtlEncoding.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/Rtl/RtlSysInfo.h"
#include "Orvo/System/OvGlobalBytes.h"
#include "Orvo/System/OvGlobalStrings.h"
#include "Orvo/System/OvGlobalThreads.h"
#include "Orvo/System/OvIDN.h"
#include "Orvo/System/OvResourceStrings.h"
#include "Orvo/System/OvStackWindowsAddresses.h"
#include "Orvo/System/OvWship6.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace Orvo {

// Implements the socket stack on Windows Sockets, together with a socket list built on the
// fixed-size set that select takes. Outgoing addresses pass through BuildAddress into a zeroed
// local area, and incoming ones come back through ReadAddress, so byte order and address family
// are handled in those two helpers. Unit start-up registers the stack and list classes, while the
// first stack constructed starts Winsock and the libraries around it. Each list guards its set
// with its own lock, but waits run on copies so that no lock is held while select blocks. Most
// failures are raised as exceptions, though some calls hand back the raw platform result.
TOvStackWindows* GWindowsStack = nullptr;
// Becomes true only after all the library steps in the constructor have succeeded. Unit start-up
// and shutdown both reset it, so the first stack constructed afterwards runs those steps again.
std::atomic<bool> GWinsockStarted{false};

namespace {

using TTcpKeepAlive = Win::tcp_keepalive;
using TInPktInfo = Win::IN_PKTINFO;
using TIn6PktInfo = Win::IN6_PKTINFO;
using TProtocolInfo = WSAPROTOCOL_INFOW;

// The status some systems leave as the last error when no route exists.
constexpr uint32_t kStatusHostUnreachable = 0xC000023Du;

constexpr uint8_t kNextHeaderICMPv6 = 58;
// Two 16-byte addresses, a 4-byte length, three zero bytes and one next-header byte: 16 + 16 + 4 +
// 3 + 1 = 40.
constexpr int32_t kPseudoHeaderLength = 40;
constexpr Win::DWORD kSequentialReadFlags = 0x08000080u; // FILE_ATTRIBUTE_NORMAL | SEQUENTIAL_SCAN
constexpr int32_t kHostNameLength = 250;

// Room for an IPv6 packet-information message and a hop-limit message with
// plenty to spare: the only control messages the stack asks for.
constexpr size_t kControlLength = 256;
static_assert(kControlLength >=
              WSA_CMSG_SPACE(sizeof(TIn6PktInfo)) + WSA_CMSG_SPACE(sizeof(int32_t)));

using TFnGetFileSizeEx = Win::BOOL(Win::HANDLE, Win::LONGLONG*);
// Stays null when Kernel32 lacks the function or start-up did not look for it; ServeFileWindows
// then falls back to the older GetFileSize.
std::atomic<TFnGetFileSizeEx*> GGetFileSizeEx{nullptr};

/// A zeroed 128-byte socket-address area and the length of what it holds.
struct TAddressArea {
    // The zeroing is relied on: an address left unset is the wildcard, and the IPv6 flow and scope
    // fields are never filled in by BuildAddress.
    sockaddr_storage Storage{};
    // Starts as the full capacity of 128, which accept, recvfrom and the name queries need as
    // input and replace with the real length. BuildAddress sets the exact size of the family
    // instead.
    int32_t Length = sizeof(sockaddr_storage);

    // The three accessors are views of the same bytes. The family sits at the same place in each
    // layout, so Family can be read before a view is chosen.
    sockaddr* Name() { return reinterpret_cast<sockaddr*>(&Storage); }
    sockaddr_in* In4() { return reinterpret_cast<sockaddr_in*>(&Storage); }
    sockaddr_in6* In6() { return reinterpret_cast<sockaddr_in6*>(&Storage); }
    int32_t Family() const { return Storage.ss_family; }
};
static_assert(sizeof(sockaddr_storage) == 128);

/// Frees an address-info list on every way out.
struct TAddrInfoList {
    // Receives the list straight from getaddrinfo and stays null when that call fails. The holder
    // cannot be copied, so the list is freed once, also when an error is raised after the lookup.
    ADDRINFOW* List = nullptr;
    TAddrInfoList() = default;
    TAddrInfoList(const TAddrInfoList&) = delete;
    TAddrInfoList& operator=(const TAddrInfoList&) = delete;
    ~TAddrInfoList() {
        if (List) {
            Orvo::freeaddrinfo(List);
        }
    }
};

[[noreturn]] void RaiseInvalidService(const string& AServiceName) {
    EOvInvalidServiceName::Toss(OrvoFormat(LoadResString(RSInvalidServiceName), {AServiceName}));
}

/// Whether a name or address text holds U+0000. Such text is not found
/// (11001): the platform reads text only up to the NUL, so the lookup would
/// be for another host than the text the caller checked.
bool HoldsNul(const string& AText) {
    return AText.find(u'\0') != string::npos;
}

void CheckIPVersion(TOvIPVersion AIPVersion) {
    // Must run before OvIPFamily is indexed, because that table has entries for these two versions
    // only.
    if (AIPVersion != Ov_IPv4 && AIPVersion != Ov_IPv6) {
        TOvStack::IPVersionUnsupported();
    }
}

} // namespace

// ---- Construction and errors ----------------------------------------------------

TOvStackWindows::TOvStackWindows() {
    if (!GWinsockStarted.load()) {
        // An error from any of the four steps is wrapped in EOvStackInitializationFailed with its
        // message kept. The flag is then still false, so the next construction tries again, and
        // the base destructor clears the GBSDStack that the base constructor had just set.
        try {
            InitializeWinSock();
            InitLibrary();
            InitIDNLibrary();
            LoadIphlpapiLibrary();
        } catch (const Exception& E) {
            OrvoRaiseOuterException(EOvStackInitializationFailed(E.Message()));
        }
        GWinsockStarted.store(true);
    }
    // Reached only when start-up succeeded, so the variable does not point at a stack whose
    // constructor raised. The newest stack takes the place of an earlier one.
    GWindowsStack = this;
}

TOvStackWindows::~TOvStackWindows() {
    // A stack that has since been replaced leaves the variable alone, so destroying an old stack
    // does not cut off the newer one.
    if (GWindowsStack == this) {
        GWindowsStack = nullptr;
    }
}

int32_t TOvStackWindows::LastSocketError() {
    const int32_t Error = Orvo::WSAGetLastError();
    return static_cast<uint32_t>(Error) == kStatusHostUnreachable ? Win::WSAEHOSTUNREACH : Error;
}

string TOvStackWindows::TranslateSocketError(int32_t AErr) {
    if (AErr == Win::WSAHOST_NOT_FOUND) {
        return OrvoFormat(LoadResString(RSStackError),
                          {AErr, LoadResString(RSStackHOST_NOT_FOUND)});
    }
    return StackSocketErrorMessage(AErr);
}

void TOvStackWindows::RaiseSocketErrorCode(int32_t AErr) {
    if (AErr == Win::WSAENOTSOCK) {
        throw EOvNotASocket(AErr, TranslateSocketError(AErr));
    }
    throw EOvSocketError(AErr, TranslateSocketError(AErr));
}

int32_t TOvStackWindows::WSGetLastError() {
    // Goes through LastSocketError, so code that asks for the last error sees the unreachable-host
    // status already mapped.
    return LastSocketError();
}

void TOvStackWindows::WSSetLastError(int32_t AErr) {
    Orvo::WSASetLastError(AErr);
}

string TOvStackWindows::WSTranslateSocketErrorMsg(int32_t AErr) {
    return TranslateSocketError(AErr);
}

// ---- Names and services ---------------------------------------------------------

namespace {

/// The hints of a host lookup of the version.
ADDRINFOW HostHints(TOvIPVersion AIPVersion, int32_t AFlags = 0) {
    ADDRINFOW Hints{};
    Hints.ai_flags = AFlags;
    Hints.ai_family = OvIPFamily[AIPVersion];
    Hints.ai_socktype = SOCK_STREAM;
    return Hints;
}

/// The platform's function of that export of WS2_32; an export that is not
/// there raises EOvWinsockStubError 10093 naming it.
template <typename TFunction> TFunction* WinsockFunction(const char* AExport) {
    const Win::HMODULE Module = WinsockHandle();
    void* Address = Module ? LoadLibFunction(Module, AsciiToString(AExport)) : nullptr;
    if (!Address) {
        RaiseUnboundEntry(AExport);
    }
    return std::bit_cast<TFunction*>(Address);
}

/// A lookup that may outlive its caller: it holds copies of its inputs and
/// the functions it calls (bound when it was made), and frees its result.
/// Run and Release never throw.
struct TDeadlineLookup {
    virtual ~TDeadlineLookup() = default;
    virtual void Lookup() = 0;
    int32_t Code = 0;

    static void Run(void* AContext) noexcept {
        auto* Self = static_cast<TDeadlineLookup*>(AContext);
        try {
            Self->Lookup();
        } catch (...) {
            Self->Code = Win::WSAENOBUFS;
        }
    }
    static void Release(void* AContext) noexcept { delete static_cast<TDeadlineLookup*>(AContext); }
};

/// getaddrinfo of one name.
struct TNameLookup final : TDeadlineLookup {
    TFnGetAddrInfoW* GetAddrInfo = Orvo::getaddrinfo.Load();
    TFnFreeAddrInfoW* FreeAddrInfo = Orvo::freeaddrinfo.Load();
    string Name;
    ADDRINFOW Hints{};
    ADDRINFOW* List = nullptr;

    ~TNameLookup() override {
        if (List) {
            FreeAddrInfo(List);
        }
    }
    void Lookup() override { Code = GetAddrInfo(Name.c_str(), nullptr, &Hints, &List); }
};

/// getnameinfo of one address, name required.
struct TAddressLookup final : TDeadlineLookup {
    TFnGetNameInfoW* GetNameInfo = Orvo::getnameinfo.Load();
    TAddressArea Address;
    char16_t Host[Win::NI_MAXHOST] = {};

    void Lookup() override {
        Code = GetNameInfo(Address.Name(), Address.Length, Host, Win::NI_MAXHOST, nullptr, 0,
                           Win::NI_NAMEREQD);
    }
};

/// Runs ALookup: on the calling thread for a negative limit, else on the
/// resolver threads within the limit. The result code of the lookup, or 10060
/// when the limit passed first (the lookup then belongs to the resolver
/// threads and ALookup is empty).
template <typename TLookup>
int32_t RunLookup(std::unique_ptr<TLookup>& ALookup, int32_t ATimeoutMS) {
    if (ATimeoutMS < 0) {
        ALookup->Lookup();
        return ALookup->Code;
    }
    auto* const Run = WinsockFunction<decltype(Win::RunLookupWithin)>("RunLookupWithin");
    TDeadlineLookup* const Context = ALookup.get();
    const int32_t Code = Run(&TDeadlineLookup::Run, &TDeadlineLookup::Release, Context,
                             static_cast<Win::DWORD>(ATimeoutMS));
    if (Code == Win::WSAETIMEDOUT) {
        (void)ALookup.release(); // the resolver threads free it
        return Code;
    }
    return Code != 0 ? Code : Context->Code;
}

/// The name as the resolver is asked for it (its IDN form when UseIDNAPI).
string LookupName(const string& AHostName) {
    return UseIDNAPI() ? IDNToPunnyCode(AHostName) : AHostName;
}

/// getaddrinfo of the name in the version, within ATimeoutMS milliseconds
/// (negative: no limit, on the calling thread). Raises the stack's error for
/// a failed lookup.
std::unique_ptr<TNameLookup> LookUpName(TOvStack& AStack, const string& AHostName,
                                        TOvIPVersion AIPVersion, int32_t ATimeoutMS) {
    CheckIPVersion(AIPVersion);
    if (HoldsNul(AHostName)) {
        AStack.RaiseSocketError(Win::WSAHOST_NOT_FOUND);
    }
    auto Lookup = std::make_unique<TNameLookup>();
    if (!Lookup->GetAddrInfo || !Lookup->FreeAddrInfo) {
        RaiseUnboundEntry(getaddrinfo.ExportName());
    }
    Lookup->Name = LookupName(AHostName);
    if (HoldsNul(Lookup->Name)) {
        AStack.RaiseSocketError(
            Win::WSAHOST_NOT_FOUND); // a conversion that wrote less than it counted
    }
    Lookup->Hints = HostHints(AIPVersion);
    const int32_t Code = RunLookup(Lookup, ATimeoutMS);
    if (Code != 0) {
        AStack.RaiseSocketError(Code == Win::WSAETIMEDOUT ? Code : gaiErrorToWsaError(Code));
    }
    return Lookup;
}

} // namespace

string TOvStackWindows::FirstAddressText(const ADDRINFOW* AList, TOvIPVersion AIPVersion) {
    if (!AList || !AList->ai_addr) {
        RaiseSocketError(Win::WSAHOST_NOT_FOUND); // success without an address is none
    }
    const auto* Address = reinterpret_cast<const uint8_t*>(AList->ai_addr);
    return TranslateTInAddrToString(Address + (AIPVersion == Ov_IPv4 ? 4 : 8), AIPVersion);
}

string TOvStackWindows::HostByName(const string& AHostName, TOvIPVersion AIPVersion) {
    return TOvStackWindows::HostByName(AHostName, AIPVersion, -1);
}

string TOvStackWindows::HostByName(const string& AHostName, TOvIPVersion AIPVersion,
                                   int32_t ATimeoutMS) {
    const auto Lookup = LookUpName(*this, AHostName, AIPVersion, ATimeoutMS);
    return FirstAddressText(Lookup->List, AIPVersion);
}

void TOvStackWindows::AddHostAddressesToList(const string& AHostName, TOvIPVersion AIPVersion,
                                             TStrings& AAddresses, int32_t ATimeoutMS) {
    const auto Lookup = LookUpName(*this, AHostName, AIPVersion, ATimeoutMS);
    const ADDRINFOW* List = Lookup->List;
    FirstAddressText(List, AIPVersion); // none at all is 11001
    TStringList Texts;
    for (const ADDRINFOW* Entry = List; Entry; Entry = Entry->ai_next) {
        if (Entry->ai_addr) {
            const auto* Address = reinterpret_cast<const uint8_t*>(Entry->ai_addr);
            Texts.Add(
                TranslateTInAddrToString(Address + (AIPVersion == Ov_IPv4 ? 4 : 8), AIPVersion));
        }
    }
    AAddresses.AddStrings(Texts);
}

void TOvStackWindows::NumericAddress(const string& AAddress, TOvIPVersion AIPVersion, void* AArea,
                                     int32_t& VLength) {
    CheckIPVersion(AIPVersion);
    if (HoldsNul(AAddress)) {
        RaiseSocketError(Win::WSAHOST_NOT_FOUND);
    }
    const ADDRINFOW Hints = HostHints(AIPVersion, Win::AI_NUMERICHOST);
    TAddrInfoList Result;
    const int32_t Code = Orvo::getaddrinfo(AAddress.c_str(), nullptr, &Hints, &Result.List);
    if (Code != 0) {
        RaiseSocketError(gaiErrorToWsaError(Code));
    }
    if (!Result.List || !Result.List->ai_addr ||
        Result.List->ai_addrlen > sizeof(sockaddr_storage)) {
        RaiseSocketError(Win::WSAHOST_NOT_FOUND);
    }
    VLength = static_cast<int32_t>(Result.List->ai_addrlen);
    std::memcpy(AArea, Result.List->ai_addr, Result.List->ai_addrlen);
}

string TOvStackWindows::HostByAddress(const string& AAddress, TOvIPVersion AIPVersion) {
    return TOvStackWindows::HostByAddress(AAddress, AIPVersion, -1);
}

string TOvStackWindows::HostByAddress(const string& AAddress, TOvIPVersion AIPVersion,
                                      int32_t ATimeoutMS) {
    auto Lookup = std::make_unique<TAddressLookup>();
    NumericAddress(AAddress, AIPVersion, &Lookup->Address.Storage, Lookup->Address.Length);
    if (!Lookup->GetNameInfo) {
        RaiseUnboundEntry(getnameinfo.ExportName());
    }
    const int32_t Code = RunLookup(Lookup, ATimeoutMS);
    if (Code != 0) {
        RaiseSocketError(Code == Win::WSAETIMEDOUT ? Code : gaiErrorToWsaError(Code));
    }
    return string(Lookup->Host);
}

string TOvStackWindows::ReadHostName() {
    // The array is zeroed and one byte longer than the length passed on, so the name is terminated
    // even when it fills all 250 bytes. A failure gives an empty string, not an exception.
    char Name[kHostNameLength + 1] = {};
    if (Orvo::gethostname(Name, kHostNameLength) != 0) {
        return {};
    }
    return SystemCodePageToString(Name);
}

uint16_t TOvStackWindows::WSGetServByName(const string& AServiceName) {
    if (HoldsNul(AServiceName)) {
        RaiseInvalidService(AServiceName); // the lookup would read only up to the NUL
    }
    const AnsiString Name = StringToSystemCodePage(AServiceName);
    if (const servent* Service = Orvo::getservbyname(Name.c_str(), nullptr)) {
        return Orvo::ntohs(static_cast<u_short>(Service->s_port));
    }
    int32_t Port = 0;
    try {
        Port = OrvoStrToInt(AServiceName);
    } catch (const Exception&) {
        OrvoRaiseOuterException(
            EOvInvalidServiceName(OrvoFormat(LoadResString(RSInvalidServiceName), {AServiceName})));
    }
    if (Port < 0 || Port > 65535) {
        RaiseInvalidService(AServiceName);
    }
    return static_cast<uint16_t>(Port);
}

void TOvStackWindows::AddServByPortToList(uint16_t APortNumber, TStrings& AAddresses) {
    // The table is searched in network order. A port without a service raises the last socket
    // error and leaves AAddresses unchanged.
    const servent* Service = Orvo::getservbyport(Orvo::htons(APortNumber), nullptr);
    if (!Service) {
        RaiseLastSocketError();
    }
    TUpdateScope Update(AAddresses);
    AAddresses.Add(SystemCodePageToString(Service->s_name));
    // The official name has been added already and the aliases follow it; their array ends with a
    // null pointer. The entry belongs to Winsock and a later lookup on this thread may overwrite
    // it, so the texts are converted at once and nothing is freed.
    for (char** Alias = Service->s_aliases; Alias && *Alias; ++Alias) {
        AAddresses.Add(SystemCodePageToString(*Alias));
    }
}

// ---- Addresses ----------------------------------------------------------------

namespace {

/// Reads a plain dotted text of four parts of one to three digits straight
/// into the address bytes, with exactly the result the general conversion
/// gives (the low 8 bits of each part); false for any other text, which then
/// takes the general way. Datagram sends convert their address every time.
bool PlainDottedToBytes(const string& AIP, uint8_t (&VBytes)[4]) {
    size_t Pos = 0;
    for (int32_t Part = 0; Part < 4; ++Part) {
        if (Part > 0) {
            if (Pos >= AIP.size() || AIP[Pos] != u'.') {
                return false;
            }
            ++Pos;
        }
        uint32_t Value = 0;
        const size_t Start = Pos;
        while (Pos < AIP.size() && Pos - Start < 3 && AIP[Pos] >= u'0' && AIP[Pos] <= u'9') {
            Value = Value * 10 + static_cast<uint32_t>(AIP[Pos] - u'0');
            ++Pos;
        }
        // An empty part or a fourth digit leaves the text to the general conversion. Bytes of
        // earlier parts may already be written by then, which does no harm because that conversion
        // replaces all four or raises.
        if (Pos == Start || (Pos < AIP.size() && AIP[Pos] >= u'0' && AIP[Pos] <= u'9')) {
            return false;
        }
        VBytes[Part] = static_cast<uint8_t>(Value);
    }
    // Anything after the fourth part, even a space, makes this text one for the general
    // conversion.
    return Pos == AIP.size();
}

/// Builds the address to bind, connect or send to; an empty AIP stays the
/// wildcard when AEmptyIsAny.
void BuildAddress(TOvStackBSDBase& AStack, TAddressArea& VArea, const string& AIP, uint16_t APort,
                  TOvIPVersion AIPVersion, bool AEmptyIsAny) {
    // An empty text is skipped only when the caller allows the wildcard. With AEmptyIsAny false it
    // goes to the conversion, which has to judge it like any other text.
    const bool Convert = !(AEmptyIsAny && AIP.empty());
    switch (AIPVersion) {
    case Ov_IPv4:
        VArea.In4()->sin_family = AF_INET;
        // The quick reader writes directly into the address field, and the slower conversion runs
        // only when it declines the text.
        if (Convert && !PlainDottedToBytes(AIP, VArea.In4()->sin_addr.S_un_b)) {
            AStack.TranslateStringToTInAddr(AIP, &VArea.In4()->sin_addr, Ov_IPv4);
        }
        VArea.In4()->sin_port = Orvo::htons(APort);
        // The length must match the family, since the storage itself is 128 bytes and bind,
        // connect and sendto are told how much of it counts.
        VArea.Length = sizeof(sockaddr_in);
        break;
    case Ov_IPv6:
        VArea.In6()->sin6_family = AF_INET6;
        if (Convert) {
            AStack.TranslateStringToTInAddr(AIP, &VArea.In6()->sin6_addr, Ov_IPv6);
        }
        VArea.In6()->sin6_port = Orvo::htons(APort);
        VArea.Length = sizeof(sockaddr_in6);
        break;
    default:
        TOvStack::IPVersionUnsupported();
    }
}

/// Whether the area holds an address of a family the stack knows.
bool KnownFamily(const TAddressArea& AArea) {
    return AArea.Family() == AF_INET || AArea.Family() == AF_INET6;
}

/// Reads the address text, port and version of an IPv4 or IPv6 address;
/// another family raises EOvIPVersionUnsupported.
void ReadAddress(TOvStackBSDBase& AStack, TAddressArea& AArea, string& VIP, uint16_t& VPort,
                 TOvIPVersion& VIPVersion) {
    // The family decides which layout is read. An unknown family raises before any of the three
    // outputs is written, so the caller's variables keep their values.
    switch (AArea.Family()) {
    case AF_INET:
        AStack.TranslateTInAddrToString(&AArea.In4()->sin_addr, Ov_IPv4, VIP);
        VPort = Orvo::ntohs(AArea.In4()->sin_port);
        VIPVersion = Ov_IPv4;
        break;
    case AF_INET6:
        AStack.TranslateTInAddrToString(&AArea.In6()->sin6_addr, Ov_IPv6, VIP);
        VPort = Orvo::ntohs(AArea.In6()->sin6_port);
        VIPVersion = Ov_IPv6;
        break;
    default:
        TOvStack::IPVersionUnsupported();
    }
}

} // namespace

TOvStackSocketHandle TOvStackWindows::Accept(TOvStackSocketHandle ASocket, string& VIP,
                                             uint16_t& VPort, TOvIPVersion& VIPVersion) {
    TAddressArea Peer;
    const SOCKET Result = Orvo::accept(ASocket, Peer.Name(), &Peer.Length);
    // A failed accept is returned and not raised, so the caller must test for the invalid socket;
    // the output parameters are then untouched.
    if (Result == INVALID_SOCKET) {
        return Result;
    }
    if (!KnownFamily(Peer)) {
        // The caller will not receive this handle once the exception is raised, so it has to be
        // closed here or it would leak.
        Orvo::closesocket(Result);
        IPVersionUnsupported();
    }
    ReadAddress(*this, Peer, VIP, VPort, VIPVersion);
    return Result;
}

void TOvStackWindows::Bind(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
                           TOvIPVersion AIPVersion) {
    TAddressArea Address;
    // Binding accepts an empty AIP as all local addresses; port 0 lets the system choose a free
    // port.
    BuildAddress(*this, Address, AIP, APort, AIPVersion, true);
    CheckForSocketError(Orvo::bind(ASocket, Address.Name(), Address.Length));
}

void TOvStackWindows::Connect(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
                              TOvIPVersion AIPVersion) {
    TAddressArea Address;
    // Unlike in Bind, an empty address has no meaning for a peer, so it goes to the conversion.
    BuildAddress(*this, Address, AIP, APort, AIPVersion, false);
    CheckForSocketError(Orvo::connect(ASocket, Address.Name(), Address.Length));
}

void TOvStackWindows::Connect(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
                              TOvIPVersion AIPVersion, int32_t ATimeoutMS) {
    if (ATimeoutMS < 0) {
        Connect(ASocket, AIP, APort, AIPVersion);
        return;
    }
    TAddressArea Address;
    BuildAddress(*this, Address, AIP, APort, AIPVersion, false);
    auto* const ConnectWithin = WinsockFunction<decltype(Win::ConnectWithin)>("ConnectWithin");
    CheckForSocketError(ConnectWithin(ASocket, Address.Name(), Address.Length,
                                      static_cast<Win::DWORD>(ATimeoutMS)));
}

void TOvStackWindows::Disconnect(TOvStackSocketHandle ASocket) {
    // Shutting down the sending side first tells the peer that no more data will follow. Both
    // results are ignored, so a connection that is already broken still has its handle closed.
    WSShutdown(ASocket, SD_SEND);
    WSCloseSocket(ASocket);
}

int32_t TOvStackWindows::IOControl(TOvStackSocketHandle s, uint32_t cmd, uint32_t& arg) {
    // Returns the platform result without raising, so the caller checks it. The cast keeps the
    // bits of commands whose top bit is set, and arg carries the value both ways.
    return Orvo::ioctlsocket(s, static_cast<int32_t>(cmd), &arg);
}

void TOvStackWindows::GetPeerName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                                  TOvIPVersion& VIPVersion) {
    TAddressArea Address;
    // The query has to succeed before the area is read; on an unconnected stream socket it fails
    // and the output parameters stay as they were.
    CheckForSocketError(Orvo::getpeername(ASocket, Address.Name(), &Address.Length));
    ReadAddress(*this, Address, VIP, VPort, VIPVersion);
}

void TOvStackWindows::GetSocketName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                                    TOvIPVersion& VIPVersion) {
    TAddressArea Address;
    CheckForSocketError(Orvo::getsockname(ASocket, Address.Name(), &Address.Length));
    ReadAddress(*this, Address, VIP, VPort, VIPVersion);
}

void TOvStackWindows::Listen(TOvStackSocketHandle ASocket, int32_t ABackLog) {
    CheckForSocketError(Orvo::listen(ASocket, ABackLog));
}

// ---- Byte order -----------------------------------------------------------------

namespace {

/// A 64-bit value in the other byte order: each 32-bit half converted with
/// AConvert and the halves exchanged (a full byte reversal on this platform).
template <typename TConvert> uint64_t SwapHalves(uint64_t AValue, const TConvert& AConvert) {
    // Traced on a little-endian machine with 0x0102030405060708: the halves 0x01020304 and
    // 0x05060708 become 0x04030201 and 0x08070605, and exchanging them gives 0x0807060504030201.
    // Converting the halves without the exchange would leave them in the wrong order.
    TOvUInt64Parts Parts;
    Parts.QuadPart = AValue;
    TOvUInt64Parts Result;
    Result.LowPart = AConvert(Parts.HighPart);
    Result.HighPart = AConvert(Parts.LowPart);
    return Result.QuadPart;
}

} // namespace

uint16_t TOvStackWindows::HostToNetwork(uint16_t AValue) {
    return Orvo::htons(AValue);
}

uint32_t TOvStackWindows::HostToNetwork(uint32_t AValue) {
    return Orvo::htonl(AValue);
}

uint64_t TOvStackWindows::HostToNetwork(uint64_t AValue) {
    return SwapHalves(AValue, Orvo::htonl);
}

uint16_t TOvStackWindows::NetworkToHost(uint16_t AValue) {
    return Orvo::ntohs(AValue);
}

uint32_t TOvStackWindows::NetworkToHost(uint32_t AValue) {
    return Orvo::ntohl(AValue);
}

uint64_t TOvStackWindows::NetworkToHost(uint64_t AValue) {
    return SwapHalves(AValue, Orvo::ntohl);
}

// ---- Datagrams ------------------------------------------------------------------

int32_t TOvStackWindows::RecvFrom(TOvStackSocketHandle ASocket, void* ABuffer, int32_t ALength,
                                  int32_t AFlags, string& VIP, uint16_t& VPort,
                                  TOvIPVersion& VIPVersion) {
    TAddressArea Sender;
    const int32_t Result = Orvo::recvfrom(ASocket, static_cast<char*>(ABuffer), ALength, AFlags,
                                          Sender.Name(), &Sender.Length);
    // Zero is a success too, since an empty datagram has a sender. On an error the area holds no
    // address to read, and the raw result goes back for ReceiveFrom to check.
    if (Result >= 0) {
        ReadAddress(*this, Sender, VIP, VPort, VIPVersion);
    }
    return Result;
}

void TOvStackWindows::WSSendTo(TOvStackSocketHandle ASocket, const void* ABuffer,
                               int32_t ABufferLength, int32_t AFlags, const string& AIP,
                               uint16_t APort, TOvIPVersion AIPVersion) {
    TAddressArea Address;
    BuildAddress(*this, Address, AIP, APort, AIPVersion, false);
    const int32_t Result = Orvo::sendto(ASocket, static_cast<const char*>(ABuffer), ABufferLength,
                                        AFlags, Address.Name(), Address.Length);
    if (Result == Ov_SOCKET_ERROR) {
        const int32_t Error = WSGetLastError();
        if (Error == Win::WSAEMSGSIZE) {
            EOvPackageSizeTooBig::Toss(LoadResString(RSPackageSizeTooBig));
        }
        RaiseSocketError(Error);
    }
    if (Result != ABufferLength) {
        EOvNotAllBytesSent::Toss(LoadResString(RSNotAllBytesSent));
    }
}

uint32_t TOvStackWindows::ReceiveMsg(TOvStackSocketHandle ASocket, TOvBytes& VBuffer,
                                     TOvPacketInfo& APkt) {
    uint8_t Scratch = 0;
    char* const Data = VBuffer.empty() ? reinterpret_cast<char*>(&Scratch)
                                       : reinterpret_cast<char*>(VBuffer.data());
    if (!OrvoCheckWindowsVersion(5, 1)) {
        string IP;
        uint16_t Port = 0;
        TOvIPVersion Version = Ov_IPv4;
        const int32_t Result =
            RecvFrom(ASocket, Data, static_cast<int32_t>(VBuffer.size()), 0, IP, Port, Version);
        APkt.Reset();
        APkt.SourceIP = IP;
        APkt.SourcePort = Port;
        APkt.SourceIPVersion = Version;
        APkt.DestIPVersion = Version;
        return static_cast<uint32_t>(Result);
    }

    // The control buffer has a fixed size that holds both messages whatever
    // the size of the data buffer.
    alignas(WSACMSGHDR) uint8_t Control[kControlLength];
    WSABUF DataBuffer{static_cast<u_long>(VBuffer.size()), Data};
    TAddressArea Sender;
    WSAMSG Msg{};
    Msg.name = Sender.Name();
    Msg.namelen = Sender.Length;
    Msg.lpBuffers = &DataBuffer;
    Msg.dwBufferCount = 1;
    Msg.Control.len = static_cast<u_long>(sizeof(Control));
    Msg.Control.buf = reinterpret_cast<char*>(Control);
    Msg.dwFlags = 0;
    Win::DWORD Received = 0;
    CheckForSocketError(Orvo::WSARecvMsg(ASocket, &Msg, &Received, nullptr, nullptr));

    APkt.Reset();
    ReadAddress(*this, Sender, APkt.SourceIP, APkt.SourcePort, APkt.SourceIPVersion);
    for (WSACMSGHDR* Header = WSA_CMSG_NXTHDR(&Msg, nullptr); Header;
         Header = WSA_CMSG_NXTHDR(&Msg, Header)) {
        // Each message's data is read only within its own length.
        const Win::SIZE_T Length = WSA_CMSG_DATALEN(&Msg, Header);
        const uint8_t* Bytes = WSA_CMSG_DATA(Header);
        // One type number serves both families.
        static_assert(Win::IP_PKTINFO == Win::IPV6_PKTINFO &&
                      Win::IP_HOPLIMIT == Win::IPV6_HOPLIMIT);
        if (Header->cmsg_type == Win::IP_PKTINFO) {
            if (APkt.SourceIPVersion == Ov_IPv4 && Length >= sizeof(TInPktInfo)) {
                TInPktInfo Info;
                std::memcpy(&Info, Bytes, sizeof Info);
                APkt.DestIP = TranslateTInAddrToString(&Info.ipi_addr, Ov_IPv4);
                APkt.DestIF = Info.ipi_ifindex;
                APkt.DestIPVersion = Ov_IPv4;
            } else if (APkt.SourceIPVersion == Ov_IPv6 && Length >= sizeof(TIn6PktInfo)) {
                TIn6PktInfo Info;
                std::memcpy(&Info, Bytes, sizeof Info);
                APkt.DestIP = TranslateTInAddrToString(&Info.ipi6_addr, Ov_IPv6);
                APkt.DestIF = Info.ipi6_ifindex;
                APkt.DestIPVersion = Ov_IPv6;
            }
        } else if (Header->cmsg_type == Win::IP_HOPLIMIT && Length >= 1) {
            APkt.TTL = Bytes[0];
        }
    }
    return Received;
}

// ---- Sockets and options ----------------------------------------------------------

int32_t TOvStackWindows::WSCloseSocket(TOvStackSocketHandle ASocket) {
    return Orvo::closesocket(ASocket);
}

int32_t TOvStackWindows::WSRecv(TOvStackSocketHandle ASocket, void* ABuffer, int32_t ABufferLength,
                                int32_t AFlags) {
    // The raw result is returned, -1 included, because the base Receive does the checking. An
    // override that raised here would also work, but direct callers count on seeing the result.
    return Orvo::recv(ASocket, static_cast<char*>(ABuffer), ABufferLength, AFlags);
}

int32_t TOvStackWindows::WSSend(TOvStackSocketHandle ASocket, const void* ABuffer,
                                int32_t ABufferLength, int32_t AFlags) {
    // Here the check is made inside the primitive, unlike in WSRecv. The base Send passes the
    // result on without looking at it, so dropping this check would let -1 reach callers as a byte
    // count.
    return CheckForSocketError(
        Orvo::send(ASocket, static_cast<const char*>(ABuffer), ABufferLength, AFlags));
}

int32_t TOvStackWindows::WSShutdown(TOvStackSocketHandle ASocket, int32_t AHow) {
    return Orvo::shutdown(ASocket, AHow);
}

TOvStackSocketHandle TOvStackWindows::WSSocket(int32_t AFamily, int32_t AStruct, int32_t AProtocol,
                                               bool ANonBlocking) {
    // The flag selects how the socket is created, with the overlapped attribute requested
    // explicitly. It does not switch the blocking mode, which is the job of SetBlocking.
    if (ANonBlocking) {
        return Orvo::WSASocket(AFamily, AStruct, AProtocol, nullptr, 0, Win::WSA_FLAG_OVERLAPPED);
    }
    return Orvo::socket(AFamily, AStruct, AProtocol);
}

bool TOvStackWindows::CheckIPVersionSupport(TOvIPVersion AIPVersion) {
    if (AIPVersion != Ov_IPv4 && AIPVersion != Ov_IPv6) {
        return false; // a version it does not know is not supported; nothing raised
    }
    const TOvStackSocketHandle Probe = WSSocket(OvIPFamily[AIPVersion], SOCK_STREAM, 0, false);
    if (Probe == Ov_INVALID_SOCKET) {
        return false;
    }
    WSCloseSocket(Probe);
    return true;
}

void TOvStackWindows::GetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel,
                                      int32_t AOptName, void* AOptVal, int32_t& AOptLen) {
    // AOptLen goes in as the size of the caller's memory and comes out as the number of bytes the
    // system wrote.
    CheckForSocketError(
        Orvo::getsockopt(ASocket, ALevel, AOptName, static_cast<char*>(AOptVal), &AOptLen));
}

void TOvStackWindows::SetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel,
                                      int32_t AOptName, const void* AOptVal, int32_t AOptLen) {
    CheckForSocketError(
        Orvo::setsockopt(ASocket, ALevel, AOptName, static_cast<const char*>(AOptVal), AOptLen));
}

void TOvStackWindows::SetBlocking(TOvStackSocketHandle ASocket, bool ABlocking) {
    // The control command has the opposite sense to the parameter: a non-zero value turns
    // non-blocking mode on.
    u_long NonBlocking = ABlocking ? 0 : 1;
    CheckForSocketError(
        Orvo::ioctlsocket(ASocket, static_cast<int32_t>(Win::FIONBIO), &NonBlocking));
}

bool TOvStackWindows::WouldBlock(int32_t AResult) {
    return AResult == Win::WSAEWOULDBLOCK;
}

void TOvStackWindows::SetKeepAliveValues(TOvStackSocketHandle ASocket, bool AEnabled,
                                         int32_t ATimeMS, int32_t AInterval) {
    // Turning keep-alive on with its times takes one control call on version 5.0 and later.
    // Turning it off, or an older system, goes to the plain option below, where both times are
    // ignored.
    if (AEnabled && OrvoCheckWindowsVersion(5, 0)) {
        // The fields are the on switch, the idle time before the first probe and the interval
        // between probes, both in milliseconds.
        TTcpKeepAlive Values{1, static_cast<u_long>(ATimeMS), static_cast<u_long>(AInterval)};
        Win::DWORD Returned = 0;
        // A refusal of the times is not reported.
        Orvo::WSAIoctl(ASocket, Win::SIO_KEEPALIVE_VALS, &Values, sizeof Values, nullptr, 0,
                       &Returned, nullptr, nullptr);
        return;
    }
    // The base overload with an integer value is named explicitly; it wraps the value and calls
    // the raw virtual overload, so the call still ends in setsockopt above.
    TOvStackBSDBase::SetSocketOption(ASocket, SOL_SOCKET, Win::SO_KEEPALIVE, AEnabled ? 1 : 0);
}

// ---- Protocol support -------------------------------------------------------------

namespace {

bool HasProtocolOfFamily(TOvStackWindows& AStack, int32_t AFamily) {
    std::vector<TProtocolInfo> Buffer;
    Win::DWORD Length = 0;
    int32_t Count = Orvo::WSAEnumProtocols(nullptr, nullptr, &Length);
    if (Count == Ov_SOCKET_ERROR) {
        if (AStack.WSGetLastError() != Win::WSAENOBUFS) {
            return false;
        }
        Buffer.resize((Length + sizeof(TProtocolInfo) - 1) / sizeof(TProtocolInfo));
        Length = static_cast<Win::DWORD>(Buffer.size() * sizeof(TProtocolInfo));
        Count = Orvo::WSAEnumProtocols(nullptr, Buffer.data(), &Length);
        if (Count == Ov_SOCKET_ERROR) {
            return false;
        }
    }
    for (int32_t I = 0; I < Count && I < static_cast<int32_t>(Buffer.size()); ++I) {
        if (Buffer[I].iAddressFamily == AFamily) {
            return true;
        }
    }
    return false;
}

} // namespace

bool TOvStackWindows::SupportsIPv4() {
    // Looks at the installed protocols and opens no socket, unlike CheckIPVersionSupport, so the
    // two can in principle disagree.
    return HasProtocolOfFamily(*this, AF_INET);
}

bool TOvStackWindows::SupportsIPv6() {
    return HasProtocolOfFamily(*this, AF_INET6);
}

// ---- Checksums --------------------------------------------------------------------

void TOvStackWindows::WriteChecksum(TOvStackSocketHandle s, TOvBytes& VBuffer, int32_t AOffset,
                                    const string& AIP, uint16_t APort, TOvIPVersion AIPVersion) {
    switch (AIPVersion) {
    case Ov_IPv4:
        // The sum covers VBuffer as it stands, including the two bytes at AOffset. Only the IPv6
        // branch needs the socket and the destination, because its checksum also covers the
        // addresses.
        CopyTOvUInt16(HostToLittleEndian(CalcCheckSum(VBuffer)), VBuffer, AOffset);
        break;
    case Ov_IPv6:
        WriteChecksumIPv6(s, VBuffer, AOffset, AIP, APort);
        break;
    default:
        IPVersionUnsupported();
    }
}

void TOvStackWindows::WSQuerryIPv6Route(TOvStackSocketHandle s, const string& AIP, uint16_t APort,
                                        void* ASource, void* ADest) {
    // The IPv6 checksum needs the source address the system would pick, so the routing query asks
    // which local interface leads to the destination. ASource and ADest must each have room for 16
    // bytes. ADest is filled before the query, so it is written even when the query raises.
    sockaddr_in6 Destination{};
    Destination.sin6_family = AF_INET6;
    TranslateStringToTInAddr(AIP, &Destination.sin6_addr, Ov_IPv6);
    std::memcpy(ADest, &Destination.sin6_addr, sizeof(Destination.sin6_addr));
    Destination.sin6_port = Orvo::htons(APort);
    sockaddr_in6 Source{};
    Win::DWORD Returned = 0;
    CheckForSocketError(Orvo::WSAIoctl(s, Win::SIO_ROUTING_INTERFACE_QUERY, &Destination,
                                       sizeof Destination, &Source, sizeof Source, &Returned,
                                       nullptr, nullptr));
    std::memcpy(ASource, &Source.sin6_addr, sizeof(Source.sin6_addr));
}

void TOvStackWindows::WriteChecksumIPv6(TOvStackSocketHandle s, TOvBytes& VBuffer, int32_t AOffset,
                                        const string& AIP, uint16_t APort) {
    // The field takes two bytes: in an 8-byte packet, offset 6 is the last one allowed and 7
    // raises. The checks keep the later writes inside both buffers.
    Assert(AOffset >= 0 && static_cast<size_t>(AOffset) + 2 <= VBuffer.size(),
           u"The checksum field lies outside the packet");
    // The checksum is computed over a copy with the IPv6 pudo-header in front: source in bytes 0
    // to 15, destination in 16 to 31, length in 32 to 35 and the next-header value in 39. Bytes 36
    // to 38 must be zero and are not written again. A 64-byte packet gives a 104-byte copy.
    TOvBytes Buffer(kPseudoHeaderLength + VBuffer.size());
    WSQuerryIPv6Route(s, AIP, APort, Buffer.data(), Buffer.data() + 16);
    // The length counts the packet alone, without the 40 bytes in front, and must be in network
    // order: 64 is stored as 00 00 00 40 in hexadecimal.
    const uint32_t Length = HostToNetwork(static_cast<uint32_t>(VBuffer.size()));
    std::memcpy(Buffer.data() + 32, &Length, sizeof Length);
    Buffer[39] = kNextHeaderICMPv6;
    std::memcpy(Buffer.data() + kPseudoHeaderLength, VBuffer.data(), VBuffer.size());
    // The checksum field has to count as zero in its own sum. It is cleared in the copy, so an old
    // checksum in VBuffer does not affect the result and VBuffer stays unchanged until the last
    // step.
    Buffer[kPseudoHeaderLength + AOffset] = 0;
    Buffer[kPseudoHeaderLength + AOffset + 1] = 0;
    CopyTOvUInt16(HostToLittleEndian(CalcCheckSum(Buffer)), VBuffer, AOffset);
}

// ---- Local addresses --------------------------------------------------------------

void TOvStackWindows::GetLocalAddressList(TOvStackLocalAddressList& AAddresses) {
    CollectLocalAddresses(*this, AAddresses);
}

// ---- File serving -----------------------------------------------------------------

int64_t ServeFileWindows(TOvStackSocketHandle ASocket, const string& AFileName) {
    const Win::HANDLE File =
        Win::CreateFileW(AFileName.c_str(), Win::GENERIC_READ, Win::FILE_SHARE_READ, nullptr,
                         Win::OPEN_EXISTING, kSequentialReadFlags, 0);
    // The result 0 stands for a file that could not be opened as well as for an empty one. Opening
    // with read sharing only also fails while another program has the file open for writing.
    if (File == Win::INVALID_HANDLE_VALUE) {
        return 0;
    }
    int64_t Result = 0;
    try {
        // A byte count of 0 means the whole file, and the second 0 leaves the size of each send to
        // the system.
        if (Orvo::TransmitFile(ASocket, File, 0, 0, nullptr, nullptr, 0)) {
            // The transmit call gives no byte count, so the size of the file is reported in its
            // place, and only after the call has succeeded.
            if (TFnGetFileSizeEx* SizeEx = GGetFileSizeEx.load()) {
                Win::LONGLONG Size = 0;
                Result = SizeEx(File, &Size) ? Size : 0;
            } else {
                Win::DWORD High = 0;
                const Win::DWORD Low = Win::GetFileSize(File, &High);
                // The value 0xFFFFFFFF marks an error but is also a legal low half, as in a file
                // of 0x1FFFFFFFF bytes, so the last error has to settle which it is.
                const bool Failed = Low == 0xFFFFFFFFu && Win::GetLastError() != 0;
                Result = Failed ? 0 : static_cast<int64_t>((uint64_t{High} << 32) | Low);
            }
        }
    } catch (...) {
        Result = 0; // binding TransmitFile failed: the routine never raises
    }
    // Reached on every path after the open, because the handler above swallows exceptions.
    Win::CloseHandle(File);
    return Result;
}

} // namespace Orvo

// ---- Unit steps ---------------------------------------------------------------------

OV_DEFINE_UNIT_LIFECYCLE(OvStackWindows)

void Orvo::OvStackWindowsInitialization() {
    if (!OvStackWindowsLifecycle().BeginStartUp()) {
        return;
    }
    GWinsockStarted.store(false);
    GSocketListClass = TOvSocketListClass::Of<TOvSocketListWindows>();
    if (OrvoWindowsPlatform() == VER_PLATFORM_WIN32_NT) {
        if (const Win::HMODULE Kernel = Win::GetModuleHandleW(u"Kernel32.dll")) {
            GGetFileSizeEx.store(
                reinterpret_cast<TFnGetFileSizeEx*>(LoadLibFunction(Kernel, u"GetFileSizeEx")));
        }
        GServeFileProc = &ServeFileWindows;
    }
    InstallIphlpapiStubs();
}

void Orvo::OvStackWindowsFinalization() {
    if (!OvStackWindowsLifecycle().BeginShutdown()) {
        return;
    }
    // Runs only when the lifecycle agrees to shut down. The flag is cleared last, so a stack
    // constructed after a new start-up loads the libraries afresh and does not assume they are
    // still there.
    CloseLibrary();
    UninitializeWinSock();
    UnloadIphlpapiLibrary();
    GWinsockStarted.store(false);
}
