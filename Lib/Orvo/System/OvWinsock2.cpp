//===- Orvo/System/OvWinsock2.cpp - Windows Sockets 2 entry points ------------===//
#include "Orvo/System/OvWinsock2.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/Rtl/RtlSysUtils.h"
#include "Orvo/System/OvGlobalFormat.h"
#include "Orvo/System/OvGlobalThreads.h"
#include "Orvo/System/OvResourceStrings.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace Orvo {

// The base starts with an empty text because the final message needs FTitle, which is formatted
// after the base is built. The body then sets the message through SetMessage.
EOvWinsockStubError::EOvWinsockStubError(uint32_t AWin32Error, const string& ATitle,
                                         std::initializer_list<TVarRec> AArgs)
    : EOvException(string()), FWin32Error(AWin32Error), FTitle(OrvoFormat(ATitle, AArgs)) {
    if (AWin32Error == 0) {
        SetMessage(FTitle);
    } else {
        FWin32ErrorMessage = SysErrorMessage(AWin32Error);
        SetMessage(FTitle + u": " + FWin32ErrorMessage);
    }
}

// ---- Entry points ----------------------------------------------------------
// Constant-initialised to null; the unit's start-up installs the stubs.

#define ORVO_DEFINE_ENTRY(Name, Export, Type, ...) constinit TWinsockEntry<Type> Name{Export};
// The header expands these same lists for the extern declarations and InstallEntryStubs expands
// them for the stubs, so one new list line yields declaration, definition and stub together.
ORVO_WS2_ENTRIES(ORVO_DEFINE_ENTRY)
ORVO_MSWSOCK_ENTRIES(ORVO_DEFINE_ENTRY)
ORVO_EXTENSION_ENTRIES(ORVO_DEFINE_ENTRY)
#undef ORVO_DEFINE_ENTRY
constinit TWinsockEntry<TFnWSAPoll> WSAPoll{"WSAPoll"};
// The null check sits in a non-virtual call operator that hides the base one, so a call through a
// TWinsockEntry reference would skip it.
constinit TWinsockLateEntry<TFnGetAcceptExSockaddrs> GetAcceptExSockaddrs{"GetAcceptExSockaddrs"};

namespace {

// These two codes are supplied by the binding code itself, for cases where no failed call has left
// an error to report.
constexpr uint32_t kWSAEINVAL = 10022;
constexpr uint32_t kWSANOTINITIALISED = 10093;
// The low byte is the major version and the high byte the minor one, so 0x0202 asks for 2.2.
constexpr Win::WORD kWinsockVersion22 = 0x0202;
constexpr const char16_t* kWs2Name = u"WS2_32.DLL";
constexpr const char16_t* kMswsockName = u"MSWSOCK.DLL";

// The module handles. Stubs read them from any thread; loading and unloading
// are serialised by the callers (the stack's global lock, library shutdown).
std::atomic<Win::HMODULE> gWs2Handle{0};
// Set from inside a stub on the first WSARecvEx call, which is why EnsureMswsockLoaded publishes
// it with a compare-exchange.
std::atomic<Win::HMODULE> gMswsockHandle{0};

[[noreturn]] void RaiseCallError(uint32_t ACode, const char* AName) {
    throw EOvWinsockStubError::Build(ACode, LoadResString(RSWinsockCallError),
                                     {AsciiToString(AName)});
}

[[noreturn]] void RaiseLoadError(uint32_t ACode, const char16_t* ALibrary) {
    throw EOvWinsockStubError::Build(ACode, LoadResString(RSWinsockLoadError), {ALibrary});
}

/// The address of export AName in AModule; raises 10093 when the library is
/// not loaded and 10022 when it lacks the export.
void* BindWinsockEntry(Win::HMODULE AModule, const char* AName) {
    // Tested before the lookup so that a library not loaded and an export not found give different
    // codes. A call made after UninitializeWinSock also ends here, since its entry point is back
    // on the stub and the handle is 0.
    if (AModule == 0) {
        RaiseCallError(kWSANOTINITIALISED, AName);
    }
    void* Address = LoadLibFunction(AModule, AsciiToString(AName));
    if (!Address) {
        RaiseCallError(kWSAEINVAL, AName);
    }
    return Address;
}

/// The address of an extension function, asked of WSAIoctl on ASocket; raises
/// with WSAGetLastError when the lookup fails. An answer of null counts as a
/// failure (WSAEINVAL), so nothing can jump to address 0.
void* BindExtensionEntry(SOCKET ASocket, const char* AName, const GUID& AGuid) {
    // The input buffer parameter of WSAIoctl is a non-const pointer, so the constant GUID is
    // passed as a local copy.
    GUID Guid = AGuid;
    void* Address = nullptr;
    Win::DWORD Returned = 0;
    // WSAIoctl is an entry point too, so the first extension lookup may bind it on the way. With
    // WS2_32 not loaded, the error raised is 10093 naming WSAIoctl, not AName.
    if (WSAIoctl(ASocket, SIO_GET_EXTENSION_FUNCTION_POINTER, &Guid, sizeof(Guid), &Address,
                 sizeof(Address), &Returned, nullptr, nullptr) != 0) {
        RaiseCallError(static_cast<uint32_t>(WSAGetLastError()), AName);
    }
    if (!Address) {
        RaiseCallError(kWSAEINVAL, AName);
    }
    return Address;
}

template <typename TFunction> TFunction AsFunction(void* AAddress) {
    // std::bit_cast compiles only when both types have the same size, so a platform where function
    // and data pointers differ in size is rejected at build time.
    return std::bit_cast<TFunction>(AAddress);
}

// decltype of a reference parameter is a reference type; stripping it gives the class whose
// TSignatureType the stubs need.
template <auto& Entry> using TEntryOf = std::remove_cvref_t<decltype(Entry)>;

// The stubs: one instantiation per entry point. Each binds its entry point,
// stores the address and calls through the entry point with its arguments.

template <auto& Entry, typename TSignature = typename TEntryOf<Entry>::TSignatureType>
struct TWs2Stub;
// Splitting the signature into R and TArgs gives Call exactly the pointer type that Store accepts.
// The entry point itself is the template argument, so htonl and ntohl get separate stubs although
// they share one signature.
template <auto& Entry, typename R, typename... TArgs> struct TWs2Stub<Entry, R(TArgs...)> {
    static R Call(TArgs... AArgs) {
        using TFunction = R (*)(TArgs...);
        // If binding raises, Store is not reached: the stub stays in place and the next call tries
        // again. Threads racing through a first call look up the same export in the same module,
        // so no lock is taken around the store.
        Entry.Store(AsFunction<TFunction>(BindWinsockEntry(gWs2Handle.load(), Entry.ExportName())));
        // Entry now holds the bound address, so this reaches the real function and does not come
        // back to the stub.
        return Entry(AArgs...);
    }
};

template <auto& Entry, typename TSignature = typename TEntryOf<Entry>::TSignatureType>
struct TMswsockStub;
template <auto& Entry, typename R, typename... TArgs> struct TMswsockStub<Entry, R(TArgs...)> {
    static R Call(TArgs... AArgs) {
        using TFunction = R (*)(TArgs...);
        // Must run before the handle is read below. WS2_32 has no such loading on demand, because
        // it also needs the WSAStartup call that InitializeWinSock makes.
        EnsureMswsockLoaded();
        Entry.Store(
            AsFunction<TFunction>(BindWinsockEntry(gMswsockHandle.load(), Entry.ExportName())));
        return Entry(AArgs...);
    }
};

// Extension functions whose first argument is the socket to ask.
template <auto& Entry, const GUID& Guid,
          typename TSignature = typename TEntryOf<Entry>::TSignatureType>
struct TExtensionStub;
// Matches only signatures whose first parameter is a SOCKET. Any other entry would select the
// undefined primary template and fail to compile, which is why WSAPoll, whose first parameter is
// an array, has its own stub.
template <auto& Entry, const GUID& Guid, typename R, typename... TArgs>
struct TExtensionStub<Entry, Guid, R(SOCKET, TArgs...)> {
    static R Call(SOCKET ASocket, TArgs... AArgs) {
        using TFunction = R (*)(SOCKET, TArgs...);
        // The address found on this first socket is kept and used for later calls on every other
        // socket as well.
        Entry.Store(AsFunction<TFunction>(BindExtensionEntry(ASocket, Entry.ExportName(), Guid)));
        return Entry(ASocket, AArgs...);
    }
};

// AcceptEx binds GetAcceptExSockaddrs on the same socket first, then itself.
Win::BOOL AcceptExStub(SOCKET AListen, SOCKET AAccept, void* AOutput, Win::DWORD AReceiveLength,
                       Win::DWORD ALocalLength, Win::DWORD ARemoteLength, Win::DWORD* AReceived,
                       WSAOVERLAPPED* AOverlapped) {
    using TSockaddrs = TWinsockEntry<TFnGetAcceptExSockaddrs>::TFunction;
    // This order keeps the pair consistent: if this lookup raises, AcceptEx is still on its stub
    // and the next call retries both. Storing AcceptEx first could leave it bound with
    // GetAcceptExSockaddrs null, and no later AcceptEx call would pass through here to fill it.
    GetAcceptExSockaddrs.Store(AsFunction<TSockaddrs>(BindExtensionEntry(
        AListen, GetAcceptExSockaddrs.ExportName(), WSAID_GETACCEPTEXSOCKADDRS)));
    using TAcceptEx = TWinsockEntry<TFnAcceptEx>::TFunction;
    AcceptEx.Store(
        AsFunction<TAcceptEx>(BindExtensionEntry(AListen, AcceptEx.ExportName(), WSAID_ACCEPTEX)));
    return AcceptEx(AListen, AAccept, AOutput, AReceiveLength, ALocalLength, ARemoteLength,
                    AReceived, AOverlapped);
}

// WSAPoll asks on the socket of the first poll element. An empty array gives
// no socket to ask: that first call raises WSAEINVAL and keeps the stub.
int32_t WSAPollStub(WSAPOLLFD* AFds, u_long ACount, int32_t ATimeout) {
    // Guards the read of AFds[0] below. Once WSAPoll is bound, calls no longer pass this test and
    // an empty array goes straight to the bound function.
    if (!AFds || ACount == 0) {
        RaiseCallError(kWSAEINVAL, WSAPoll.ExportName());
    }
    using TPoll = TWinsockEntry<TFnWSAPoll>::TFunction;
    WSAPoll.Store(
        AsFunction<TPoll>(BindExtensionEntry(AFds[0].fd, WSAPoll.ExportName(), WSAID_WSAPOLL)));
    return WSAPoll(AFds, ACount, ATimeout);
}

Win::HMODULE LoadWinsockLibrary(const char16_t* AName) {
    // A result of 0 means failure. Both callers read GetLastError directly afterwards, so nothing
    // that could overwrite the last error belongs in between.
    return SafeLoadLibrary(AName, Win::SEM_NOOPENFILEERRORBOX);
}

void FreeMswsock() {
    // The exchange takes the handle and clears it in one step, so a repeated or simultaneous call
    // finds 0 and the handle is freed once.
    if (const Win::HMODULE Handle = gMswsockHandle.exchange(0)) {
        Win::FreeLibrary(Handle);
    }
}

} // namespace

// Gives the TWinsockLateEntry template in the header a way to raise, since RaiseCallError is local
// to this source file.
[[noreturn]] void RaiseUnboundEntry(const char* AName) {
    RaiseCallError(kWSANOTINITIALISED, AName);
}

void InstallEntryStubs() {
// The trailing dots swallow the list columns a macro does not use, such as the export name and the
// type.
#define ORVO_INSTALL_WS2(Name, ...) Name.Store(&TWs2Stub<Name>::Call);
#define ORVO_INSTALL_MSWSOCK(Name, ...) Name.Store(&TMswsockStub<Name>::Call);
#define ORVO_INSTALL_EXTENSION(Name, Export, Type, Guid)                                           \
    Name.Store(&TExtensionStub<Name, Guid>::Call);
    // The extension list also puts the generic stub into AcceptEx. The separate store after the
    // lists replaces it, so that store has to stay behind them.
    ORVO_WS2_ENTRIES(ORVO_INSTALL_WS2)
    ORVO_MSWSOCK_ENTRIES(ORVO_INSTALL_MSWSOCK)
    ORVO_EXTENSION_ENTRIES(ORVO_INSTALL_EXTENSION)
#undef ORVO_INSTALL_WS2
#undef ORVO_INSTALL_MSWSOCK
#undef ORVO_INSTALL_EXTENSION
    // The two whose binding differs from their list's rule.
    AcceptEx.Store(&AcceptExStub);
    // WSAPoll is in none of the lists; without this line it would stay null, and its call operator
    // does not check for that.
    WSAPoll.Store(&WSAPollStub);
    // Clears an address bound earlier, so a call after unloading raises 10093 until AcceptEx has
    // bound it again.
    GetAcceptExSockaddrs.Store(nullptr);
}

Win::HMODULE WinsockHandle() noexcept {
    return gWs2Handle.load();
}

bool Winsock2Loaded() noexcept {
    return gWs2Handle.load() != 0;
}

void InitializeWinSock() {
    // Calls are not counted: after several InitializeWinSock calls a single UninitializeWinSock
    // unloads the library.
    if (gWs2Handle.load() != 0) {
        return;
    }
    const Win::HMODULE Handle = LoadWinsockLibrary(kWs2Name);
    if (Handle == 0) {
        RaiseLoadError(Win::GetLastError(), kWs2Name);
    }
    gWs2Handle.store(Handle); // WSAStartup's stub binds from it
    WSAData Data{};
    int32_t Result = 0;
    try {
        Result = WSAStartup(kWinsockVersion22, &Data);
    } catch (...) {
        // WSAStartup raises here when its export cannot be bound. The handle is cleared before the
        // library is freed, so no stub can pick up a handle to a freed module, and the next
        // InitializeWinSock starts again from the load.
        InstallEntryStubs();
        gWs2Handle.store(0);
        Win::FreeLibrary(Handle);
        throw;
    }
    // WSAStartup returns its error code directly, so Result is reported instead of
    // WSAGetLastError. WSACleanup is not called on this path because it pairs only with a
    // successful WSAStartup.
    if (Result != 0) {
        // WSAStartup is bound into the image about to go: back to the stubs first.
        InstallEntryStubs();
        gWs2Handle.store(0);
        Win::FreeLibrary(Handle);
        RaiseLoadError(static_cast<uint32_t>(Result), kWs2Name);
    }
}

void UninitializeWinSock() {
    InstallEntryStubs(); // nothing bound may outlive its library
    // Done before the WS2_32 test because a WSARecvEx call can load MSWSOCK even when WS2_32 was
    // never loaded.
    FreeMswsock();
    const Win::HMODULE Handle = gWs2Handle.load();
    if (Handle == 0) {
        return;
    }
    try {
        // Runs through the stub installed above, which binds from gWs2Handle, so the handle must
        // stay set until this call has returned.
        WSACleanup();
    } catch (const EOvWinsockStubError&) {
        // A library without WSACleanup is unloaded all the same.
    }
    InstallEntryStubs(); // WSACleanup itself
    gWs2Handle.store(0);
    Win::FreeLibrary(Handle);
}

void EnsureMswsockLoaded() {
    if (gMswsockHandle.load() != 0) {
        return;
    }
    const Win::HMODULE Handle = LoadWinsockLibrary(kMswsockName);
    if (Handle == 0) {
        RaiseLoadError(Win::GetLastError(), kMswsockName);
    }
    Win::HMODULE Expected = 0;
    // Stores the handle only if the variable is still 0. The losing thread gives back just its own
    // reference; Windows counts loads per module, so the library stays loaded for the thread that
    // won.
    if (!gMswsockHandle.compare_exchange_strong(Expected, Handle)) {
        Win::FreeLibrary(Handle); // another thread loaded it meanwhile
    }
}

// ---- Address initialisers and variables ------------------------------------

namespace {

IN_ADDR In4(uint8_t A, uint8_t B, uint8_t C, uint8_t D) noexcept {
    return IN_ADDR{{A, B, C, D}};
}

// An IPv6 address from its eight 16-bit groups as written in text.
IN6_ADDR In6(std::initializer_list<uint16_t> AGroups) noexcept {
    // Starts from zero, so groups left out stay zero and an empty list gives the address ::. The
    // list may hold at most eight groups, as the loop does not check against the 16 bytes.
    IN6_ADDR Result{};
    int32_t I = 0;
    for (const uint16_t G : AGroups) {
        // The high byte goes first whatever the host's byte order: group 0xFF02 at position 0
        // becomes Byte[0] = 0xFF and Byte[1] = 0x02.
        Result.Byte[2 * I] = static_cast<uint8_t>(G >> 8);
        Result.Byte[2 * I + 1] = static_cast<uint8_t>(G);
        ++I;
    }
    return Result;
}

} // namespace

uint16_t In6Word(const IN6_ADDR& AAddress, int32_t AIndex) noexcept {
    uint16_t Result = 0;
    // The word is read in host order, so the bytes 00 01 give 0x0100 on a little-endian machine.
    // The predicates below therefore compare words only with 0 and 0xFFFF, which read the same in
    // either order.
    std::memcpy(&Result, AAddress.Byte + 2 * AIndex, 2);
    return Result;
}

SCOPE_ID SCOPEID_UNSPECIFIED_INIT() noexcept {
    return SCOPE_ID{0};
}
IN_ADDR IN4ADDR_ANY_INIT() noexcept {
    return In4(0, 0, 0, 0);
}
IN_ADDR IN4ADDR_LOOPBACK_INIT() noexcept {
    return In4(127, 0, 0, 1);
}
IN_ADDR IN4ADDR_BROADCAST_INIT() noexcept {
    return In4(255, 255, 255, 255);
}
IN_ADDR IN4ADDR_ALLNODESONLINK_INIT() noexcept {
    return In4(224, 0, 0, 1);
}
IN_ADDR IN4ADDR_ALLROUTERSONLINK_INIT() noexcept {
    return In4(224, 0, 0, 2);
}
IN_ADDR IN4ADDR_ALLIGMPV3ROUTERSONLINK_INIT() noexcept {
    return In4(224, 0, 0, 22);
}
IN_ADDR IN4ADDR_ALLTEREDONODESONLINK_INIT() noexcept {
    return In4(224, 0, 0, 253);
}
// A network prefix with its host part zero, meant for comparing or combining and not as the
// address of a machine.
IN_ADDR IN4ADDR_LINKLOCALPREFIX_INIT() noexcept {
    return In4(169, 254, 0, 0);
}
IN_ADDR IN4ADDR_MULTICASTPREFIX_INIT() noexcept {
    return In4(224, 0, 0, 0);
}
IN6_ADDR IN6ADDR_ANY_INIT() noexcept {
    return In6({});
}
IN6_ADDR IN6ADDR_LOOPBACK_INIT() noexcept {
    return In6({0, 0, 0, 0, 0, 0, 0, 1});
}
IN6_ADDR IN6ADDR_ALLNODESONNODE_INIT() noexcept {
    return In6({0xFF01, 0, 0, 0, 0, 0, 0, 1});
}
IN6_ADDR IN6ADDR_ALLNODESONLINK_INIT() noexcept {
    return In6({0xFF02, 0, 0, 0, 0, 0, 0, 1});
}
IN6_ADDR IN6ADDR_ALLROUTERSONLINK_INIT() noexcept {
    return In6({0xFF02, 0, 0, 0, 0, 0, 0, 2});
}
IN6_ADDR IN6ADDR_ALLMLDV2ROUTERSONLINK_INIT() noexcept {
    return In6({0xFF02, 0, 0, 0, 0, 0, 0, 0x16});
}
IN6_ADDR IN6ADDR_TEREDOINITIALLINKLOCALADDRESS_INIT() noexcept {
    return In6({0xFE80, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFE});
}
IN6_ADDR IN6ADDR_TEREDOOLDLINKLOCALADDRESSXP_INIT() noexcept {
    return In6({0xFE80, 0, 0, 0, 0, 0x5445, 0x5245, 0x444F}); // "TEREDO"
}
IN6_ADDR IN6ADDR_TEREDOOLDLINKLOCALADDRESSVISTA_INIT() noexcept {
    return In6({0xFE80, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF});
}

// These are writable globals that stay zero until FillAddressVariables has run. A static
// initialiser reading in6addr_loopback would get :: instead of ::1; the _INIT functions give the
// right value at any time.
SCOPE_ID scopeid_unspecified{};
IN_ADDR _in4addr_any{};
IN_ADDR _in4addr_loopback{};
IN_ADDR _in4addr_broadcast{};
IN_ADDR in4addr_allnodesonlink{};
IN_ADDR in4addr_allroutersonlink{};
IN_ADDR in4addr_alligmpv3routersonlink{};
IN_ADDR in4addr_allteredohostsonlink{};
IN_ADDR in4addr_linklocalprefix{};
IN_ADDR in4addr_multicastprefix{};
IN6_ADDR in6addr_any{};
IN6_ADDR in6addr_loopback{};
IN6_ADDR in6addr_allnodesonnode{};
IN6_ADDR in6addr_allnodesonlink{};
IN6_ADDR in6addr_allroutersonlink{};
IN6_ADDR in6addr_solicitednodemulticastprefix{};
IN6_ADDR in6addr_v4mappedprefix{};
IN6_ADDR in6addr_6to4prefix{};
IN6_ADDR in6addr_teredoprefix{};

namespace {

void FillAddressVariables() {
    scopeid_unspecified = SCOPEID_UNSPECIFIED_INIT();
    _in4addr_any = IN4ADDR_ANY_INIT();
    _in4addr_loopback = IN4ADDR_LOOPBACK_INIT();
    _in4addr_broadcast = IN4ADDR_BROADCAST_INIT();
    in4addr_allnodesonlink = IN4ADDR_ALLNODESONLINK_INIT();
    in4addr_allroutersonlink = IN4ADDR_ALLROUTERSONLINK_INIT();
    in4addr_alligmpv3routersonlink = IN4ADDR_ALLIGMPV3ROUTERSONLINK_INIT();
    in4addr_allteredohostsonlink = IN4ADDR_ALLTEREDONODESONLINK_INIT();
    in4addr_linklocalprefix = IN4ADDR_LINKLOCALPREFIX_INIT();
    in4addr_multicastprefix = IN4ADDR_MULTICASTPREFIX_INIT();
    in6addr_any = IN6ADDR_ANY_INIT();
    in6addr_loopback = IN6ADDR_LOOPBACK_INIT();
    in6addr_allnodesonnode = IN6ADDR_ALLNODESONNODE_INIT();
    in6addr_allnodesonlink = IN6ADDR_ALLNODESONLINK_INIT();
    in6addr_allroutersonlink = IN6ADDR_ALLROUTERSONLINK_INIT();
    // The last four variables have no _INIT function, so their values are written out here. This
    // one is ff02::1:ff00:0, whose low 24 bits are left zero for the low bits of the address being
    // solicited.
    in6addr_solicitednodemulticastprefix = In6({0xFF02, 0, 0, 0, 0, 1, 0xFF00, 0});
    in6addr_v4mappedprefix = In6({0, 0, 0, 0, 0, 0xFFFF, 0, 0});
    in6addr_6to4prefix = In6({0x2002, 0, 0, 0, 0, 0, 0, 0});
    in6addr_teredoprefix = In6({0x2001, 0, 0, 0, 0, 0, 0, 0});
}

} // namespace

// ---- Message packing -------------------------------------------------------

uint32_t WSAMakeSyncReply(uint16_t ABufferLength, uint16_t AError) noexcept {
    // Both halves are widened to unsigned before the shift; a uint16_t would otherwise promote to
    // int, and shifting 0x8000 or more by 16 would overflow it. Length 0x0200 with error 0x2733
    // gives 0x27330200.
    return static_cast<uint32_t>(ABufferLength) | (static_cast<uint32_t>(AError) << 16);
}
uint32_t WSAMakeSelectReply(uint16_t AEvent, uint16_t AError) noexcept {
    return WSAMakeSyncReply(AEvent, AError);
}
uint16_t WSAGetAsyncBuflen(uint32_t AParam) noexcept {
    // The cast drops the error half: 0x27330200 gives back 0x0200, and WSAGetAsyncError's shift
    // gives 0x2733.
    return static_cast<uint16_t>(AParam);
}
uint16_t WSAGetSelectEvent(uint32_t AParam) noexcept {
    return static_cast<uint16_t>(AParam);
}
uint16_t WSAGetAsyncError(uint32_t AParam) noexcept {
    return static_cast<uint16_t>(AParam >> 16);
}
uint16_t WSAGetSelectError(uint32_t AParam) noexcept {
    return static_cast<uint16_t>(AParam >> 16);
}

// ---- Socket sets -----------------------------------------------------------

void FD_ZERO(TFDSet& ASet) noexcept {
    // The old handles stay in fd_array; only the count says which slots are valid.
    ASet.fd_count = 0;
}

void FD_SET(SOCKET ASocket, TFDSet& ASet) noexcept {
    // A socket that finds the set full is dropped without any sign to the caller, who can compare
    // fd_count before and after. A socket added twice takes two slots and needs two FD_CLR calls.
    if (ASet.fd_count < FD_SETSIZE) {
        ASet.fd_array[ASet.fd_count++] = ASocket;
    }
}

void FD_CLR(SOCKET ASocket, TFDSet& ASet) noexcept {
    // Limits the scan to the array even if the caller's fd_count is larger: with a count of 100,
    // 64 slots are searched and a removal leaves 63.
    const u_int Count = ASet.fd_count < FD_SETSIZE ? ASet.fd_count : FD_SETSIZE;
    for (u_int I = 0; I < Count; ++I) {
        if (ASet.fd_array[I] == ASocket) {
            // Closing the gap slot by slot keeps the order of the rest: removing 7 from 5, 7, 9
            // leaves 5, 9.
            for (u_int J = I + 1; J < Count; ++J) {
                ASet.fd_array[J - 1] = ASet.fd_array[J];
            }
            ASet.fd_count = Count - 1;
            return;
        }
    }
}

// Not noexcept, unlike the other set functions: __WSAFDIsSet is an entry point and raises 10093
// when WS2_32 is not loaded.
bool FD_ISSET(SOCKET ASocket, TFDSet& ASet) {
    return __WSAFDIsSet(ASocket, &ASet) != 0;
}

// ---- Control messages ------------------------------------------------------

namespace {

// The offset of ACmsg from the start of the control buffer when a whole
// header lies there; -1 otherwise. Offsets are compared as integers, so a
// huge cmsg_len cannot wrap a pointer.
bool HeaderOffset(const WSAMSG* AMsg, const WSACMSGHDR* ACmsg, Win::SIZE_T& AOffset) noexcept {
    // On every false return AOffset keeps the value the caller gave it.
    if (!AMsg || !ACmsg || !AMsg->Control.buf) {
        return false;
    }
    const uintptr_t Start = reinterpret_cast<uintptr_t>(AMsg->Control.buf);
    const uintptr_t At = reinterpret_cast<uintptr_t>(ACmsg);
    const Win::SIZE_T Length = AMsg->Control.len;
    // The tests run in this order so that neither subtraction can go below zero. In a 40-byte
    // buffer a header at offset 24 has exactly its 16 bytes and is accepted; at offset 32 only 8
    // remain and it is refused.
    if (At < Start || At - Start > Length || Length - (At - Start) < sizeof(WSACMSGHDR)) {
        return false;
    }
    AOffset = At - Start;
    return true;
}

// Reads the first eight bytes of the header, where cmsg_len lies. It checks nothing itself, so
// callers run HeaderOffset first to know that those bytes are inside the buffer.
Win::SIZE_T CmsgLength(const WSACMSGHDR* ACmsg) noexcept {
    Win::SIZE_T Length = 0;
    std::memcpy(&Length, ACmsg, sizeof(Length)); // the header may sit unaligned
    return Length;
}

} // namespace

WSACMSGHDR* WSA_CMSG_FIRSTHDR(const WSAMSG* AMsg) noexcept {
    if (!AMsg || !AMsg->Control.buf || AMsg->Control.len < sizeof(WSACMSGHDR)) {
        return nullptr;
    }
    return reinterpret_cast<WSACMSGHDR*>(AMsg->Control.buf);
}

WSACMSGHDR* WSA_CMSG_NXTHDR(const WSAMSG* AMsg, const WSACMSGHDR* ACmsg) noexcept {
    if (!ACmsg) {
        return WSA_CMSG_FIRSTHDR(AMsg);
    }
    Win::SIZE_T Offset = 0;
    if (!HeaderOffset(AMsg, ACmsg, Offset)) {
        return nullptr;
    }
    const Win::SIZE_T Length = CmsgLength(ACmsg);
    // Cannot underflow, because HeaderOffset has shown that Offset plus a whole header fits in the
    // buffer.
    const Win::SIZE_T Rest = AMsg->Control.len - Offset;
    // A length below a header would not advance; one beyond the buffer ends it.
    if (Length < sizeof(WSACMSGHDR) || Length > Rest) {
        return nullptr;
    }
    // Rounding comes after the length check, since adding 7 to a length near the top of the 64-bit
    // range would wrap to a tiny step.
    const Win::SIZE_T Step = WSA_CMSGHDR_ALIGN(Length);
    // The rounded step can pass the end even when the length does not: a length of 20 with 20
    // bytes left rounds to 24. With 48 bytes left, the same length puts the next header at 24,
    // where 24 bytes remain and a header fits.
    if (Step > Rest || Rest - Step < sizeof(WSACMSGHDR)) {
        return nullptr;
    }
    return reinterpret_cast<WSACMSGHDR*>(AMsg->Control.buf + Offset + Step);
}

// Only computes an address. For a header that ends the buffer it points just past the end, so
// WSA_CMSG_DATALEN has to be asked before reading.
uint8_t* WSA_CMSG_DATA(const WSACMSGHDR* ACmsg) noexcept {
    if (!ACmsg) {
        return nullptr;
    }
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(ACmsg)) +
           WSA_CMSGDATA_ALIGN(sizeof(WSACMSGHDR));
}

Win::SIZE_T WSA_CMSG_DATALEN(const WSAMSG* AMsg, const WSACMSGHDR* ACmsg) noexcept {
    Win::SIZE_T Offset = 0;
    if (!HeaderOffset(AMsg, ACmsg, Offset)) {
        return 0;
    }
    const Win::SIZE_T Header = WSA_CMSG_LEN(0);
    const Win::SIZE_T Rest = AMsg->Control.len - Offset;
    const Win::SIZE_T Length = CmsgLength(ACmsg);
    // Either value at or below the 16 header bytes means no data, and the unsigned subtraction
    // below would otherwise wrap.
    if (Length <= Header || Rest <= Header) {
        return 0;
    }
    // With a cmsg_len of 40 but only 32 bytes left in the buffer, the result is 32 - 16 = 16 bytes
    // and not the 24 the header claims.
    return (Length < Rest ? Length : Rest) - Header;
}

// ---- Sizes and socket addresses --------------------------------------------

u_short SS_PORT(const void* AAddress) noexcept {
    if (!AAddress) {
        return 0;
    }
    u_short Port = 0;
    // The port follows the two-byte family in both IPv4 and IPv6 addresses, and memcpy lets the
    // address be unaligned. Port 80 is stored as 00 50 and comes back as 0x5000 on a little-endian
    // host, so callers need ntohs for the number.
    std::memcpy(&Port, static_cast<const uint8_t*>(AAddress) + 2, sizeof(Port));
    return Port;
}

void SET_NETBIOS_SOCKADDR(SOCKADDR_NB* AAddress, u_short AType, const char* AName,
                          uint8_t APort) noexcept {
    if (!AAddress) {
        return;
    }
    AAddress->snb_family = AF_NETBIOS;
    AAddress->snb_type = AType;
    constexpr int32_t kNameBytes = NETBIOS_NAME_LENGTH - 1;
    int32_t I = 0;
    // Both loops share I, so the padding starts where the name stopped: "ABC" gives three letters,
    // twelve spaces and then the port byte at index 15. No terminating zero is stored, and longer
    // names are cut at 15 bytes.
    for (; AName && AName[I] != '\0' && I < kNameBytes; ++I) {
        AAddress->snb_name[I] = AName[I];
    }
    for (; I < kNameBytes; ++I) {
        AAddress->snb_name[I] = ' ';
    }
    AAddress->snb_name[kNameBytes] = static_cast<char>(APort);
}

namespace {

// A caller with a fresh record has to set sin6_scope_id itself, since it is not written here.
void SetIn6(SOCKADDR_IN6* AAddress, const IN6_ADDR& AValue) noexcept {
    if (!AAddress) {
        return;
    }
    AAddress->sin6_family = AF_INET6;
    AAddress->sin6_port = 0;
    AAddress->sin6_flowinfo = 0;
    AAddress->sin6_addr = AValue;
}

// Port and flow information are not compared either, so ::1 with port 80 still counts as loopback.
// The family test keeps a record of another family from being compared as IPv6.
bool IsIn6(const SOCKADDR_IN6* AAddress, const IN6_ADDR& AValue) noexcept {
    return AAddress && AAddress->sin6_family == AF_INET6 &&
           std::memcmp(AAddress->sin6_addr.Byte, AValue.Byte, 16) == 0;
}

} // namespace

void IN6ADDR_SETANY(SOCKADDR_IN6* AAddress) noexcept {
    SetIn6(AAddress, IN6ADDR_ANY_INIT());
}
void IN6ADDR_SETLOOPBACK(SOCKADDR_IN6* AAddress) noexcept {
    SetIn6(AAddress, IN6ADDR_LOOPBACK_INIT());
}
bool IN6ADDR_ISANY(const SOCKADDR_IN6* AAddress) noexcept {
    return IsIn6(AAddress, IN6ADDR_ANY_INIT());
}
bool IN6ADDR_ISLOOPBACK(const SOCKADDR_IN6* AAddress) noexcept {
    return IsIn6(AAddress, IN6ADDR_LOOPBACK_INIT());
}

// ---- IPv6 address predicates -----------------------------------------------

namespace {

// Both ends are included, so 8 to 15 tests eight bytes. A is not checked for null here; callers do
// that earlier in their condition.
bool AllBytes(const IN6_ADDR* A, int32_t AFrom, int32_t ATo, uint8_t AValue) noexcept {
    for (int32_t I = AFrom; I <= ATo; ++I) {
        if (A->Byte[I] != AValue) {
            return false;
        }
    }
    return true;
}

// The low four bits of byte 1 hold the scope and the flag bits above them are masked off, so
// ff12::1 has scope 2 just like ff02::1. The multicast test comes first and also turns away null.
bool MulticastScope(const IN6_ADDR* A, uint8_t AScope) noexcept {
    return IN6_IS_ADDR_MULTICAST(A) && (A->Byte[1] & 0x0F) == AScope;
}

} // namespace

bool IN6_ADDR_EQUAL(const IN6_ADDR* A, const IN6_ADDR* B) noexcept {
    // Two null pointers do not count as equal.
    return A && B && std::memcmp(A->Byte, B->Byte, 16) == 0;
}
// Compared with the initialisers' values, not the public variables, which
// callers can change and which are zero before the unit's start-up.
bool IN6_IS_ADDR_UNSPECIFIED(const IN6_ADDR* A) noexcept {
    const IN6_ADDR Any = IN6ADDR_ANY_INIT();
    return IN6_ADDR_EQUAL(A, &Any);
}
bool IN6_IS_ADDR_LOOPBACK(const IN6_ADDR* A) noexcept {
    const IN6_ADDR Loopback = IN6ADDR_LOOPBACK_INIT();
    return IN6_ADDR_EQUAL(A, &Loopback);
}
bool IN6_IS_ADDR_MULTICAST(const IN6_ADDR* A) noexcept {
    return A && A->Byte[0] == 0xFF;
}
bool IN6_IS_ADDR_EUI64(const IN6_ADDR* A) noexcept {
    // True when any of the top three address bits is set and the address is not multicast: 2001::
    // passes with 0x20, while ::1 fails with 0x00.
    return A && (A->Byte[0] & 0xE0) != 0 && !IN6_IS_ADDR_MULTICAST(A);
}
bool IN6_IS_ADDR_SUBNET_ROUTER_ANYCAST(const IN6_ADDR* A) noexcept {
    // The low 64 bits, the interface part, must be zero: 2001:db8:: passes and 2001:db8::1 does
    // not.
    return IN6_IS_ADDR_EUI64(A) && AllBytes(A, 8, 15, 0);
}
bool IN6_IS_ADDR_SUBNET_RESERVED_ANYCAST(const IN6_ADDR* A) noexcept {
    // The interface part must be FD, six bytes of FF and a last byte of 0x80 or more, whose low
    // seven bits are free. One ending in fdff:ffff:ffff:fffe passes.
    return IN6_IS_ADDR_EUI64(A) && A->Byte[8] == 0xFD && AllBytes(A, 9, 14, 0xFF) &&
           (A->Byte[15] & 0x80) != 0;
}
bool IN6_IS_ADDR_ANYCAST(const IN6_ADDR* A) noexcept {
    return IN6_IS_ADDR_SUBNET_RESERVED_ANYCAST(A) || IN6_IS_ADDR_SUBNET_ROUTER_ANYCAST(A);
}
bool IN6_IS_ADDR_LINKLOCAL(const IN6_ADDR* A) noexcept {
    // Keeps the top two bits of byte 1, so fe80 to febf match; the site-local test below takes
    // fec0 to feff.
    return A && A->Byte[0] == 0xFE && (A->Byte[1] & 0xC0) == 0x80;
}
bool IN6_IS_ADDR_SITELOCAL(const IN6_ADDR* A) noexcept {
    return A && A->Byte[0] == 0xFE && (A->Byte[1] & 0xC0) == 0xC0;
}
bool IN6_IS_ADDR_V4MAPPED(const IN6_ADDR* A) noexcept {
    return A && AllBytes(A, 0, 9, 0) && In6Word(*A, 5) == 0xFFFF;
}
bool IN6_IS_ADDR_V4COMPAT(const IN6_ADDR* A) noexcept {
    // :: and ::1 also begin with twelve zero bytes, so they are excluded by hand; ::2 is the
    // lowest address that passes.
    return A && AllBytes(A, 0, 11, 0) &&
           !(In6Word(*A, 6) == 0 && A->Byte[14] == 0 && (A->Byte[15] == 0 || A->Byte[15] == 1));
}
bool IN6_IS_ADDR_V4TRANSLATED(const IN6_ADDR* A) noexcept {
    return A && AllBytes(A, 0, 7, 0) && In6Word(*A, 4) == 0xFFFF && In6Word(*A, 5) == 0;
}
bool IN6_IS_ADDR_MC_NODELOCAL(const IN6_ADDR* A) noexcept {
    return MulticastScope(A, 0x1);
}
bool IN6_IS_ADDR_MC_LINKLOCAL(const IN6_ADDR* A) noexcept {
    return MulticastScope(A, 0x2);
}
bool IN6_IS_ADDR_MC_SITELOCAL(const IN6_ADDR* A) noexcept {
    return MulticastScope(A, 0x5);
}
bool IN6_IS_ADDR_MC_ORGLOCAL(const IN6_ADDR* A) noexcept {
    return MulticastScope(A, 0x8);
}
bool IN6_IS_ADDR_MC_GLOBAL(const IN6_ADDR* A) noexcept {
    return MulticastScope(A, 0xE);
}
void IN6_SET_ADDR_UNSPECIFIED(IN6_ADDR* A) noexcept {
    if (A) {
        std::memset(A->Byte, 0, 16);
    }
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvWinsock2)

void Orvo::OvWinsock2Initialization() {
    // When BeginStartUp returns false nothing is touched; repeating the steps would put entry
    // points that are already bound back on their stubs.
    if (!OvWinsock2Lifecycle().BeginStartUp()) {
        return;
    }
    FillAddressVariables();
    // Has to run before InitializeWinSock, whose WSAStartup call relies on the stub; until then
    // the entry points hold null.
    InstallEntryStubs();
}

// Unloading is UninitializeWinSock's, called by the Windows stack's shutdown.
void Orvo::OvWinsock2Finalization() {
    if (!OvWinsock2Lifecycle().BeginShutdown()) {
        return;
    }
}
