//===- Orvo/System/OvWinsock2.cpp - Windows Sockets 2 entry points ------------===//
#include "Orvo/System/OvWinsock2.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/WinsockErrors.h"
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
    if (AModule == 0) {
        RaiseCallError(Win::WSANOTINITIALISED, AName);
    }
    void* Address = LoadLibFunction(AModule, AsciiToString(AName));
    if (!Address) {
        RaiseCallError(Win::WSAEINVAL, AName);
    }
    return Address;
}

/// The address of an extension function, asked of WSAIoctl on ASocket; raises
/// with WSAGetLastError when the lookup fails. An answer of null counts as a
/// failure (WSAEINVAL), so nothing can jump to address 0.
void* BindExtensionEntry(SOCKET ASocket, const char* AName, const GUID& AGuid) {
    GUID Guid = AGuid;
    void* Address = nullptr;
    Win::DWORD Returned = 0;
    if (WSAIoctl(ASocket, SIO_GET_EXTENSION_FUNCTION_POINTER, &Guid, sizeof(Guid), &Address,
                 sizeof(Address), &Returned, nullptr, nullptr) != 0) {
        RaiseCallError(static_cast<uint32_t>(WSAGetLastError()), AName);
    }
    if (!Address) {
        RaiseCallError(Win::WSAEINVAL, AName);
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
    if (!AFds || ACount == 0) {
        RaiseCallError(Win::WSAEINVAL, WSAPoll.ExportName());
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

[[noreturn]] void RaiseUnboundEntry(const char* AName) {
    RaiseCallError(Win::WSANOTINITIALISED, AName);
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

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvWinsock2)

void Orvo::OvWinsock2Initialization() {
    if (!OvWinsock2Lifecycle().BeginStartUp()) {
        return;
    }
    InstallEntryStubs();
}

// Unloading is UninitializeWinSock's, called by the Windows stack's shutdown.
void Orvo::OvWinsock2Finalization() {
    if (!OvWinsock2Lifecycle().BeginShutdown()) {
        return;
    }
}
