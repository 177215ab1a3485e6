//===- Tests/System/OvWinsock2Test.cpp - Windows Sockets entry points ----===//
//
// The binding rules run against replacement modules named WS2_32 and MSWSOCK
// whose exports are the small fakes below, so each failure path (library
// missing, start-up failing, export missing, extension lookup failing) can be
// driven and the bound addresses compared with the fakes'.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvWinsock2.h"

// The unit's socket-set functions and FD_SETSIZE must be themselves, not the
// macros glibc's <sys/select.h> defines (it arrives through <cstdlib>).
#if defined(FD_SET) || defined(FD_CLR) || defined(FD_ISSET) || defined(FD_ZERO) ||                 \
    defined(FD_SETSIZE) || defined(htonl) || defined(CMSG_FIRSTHDR) || defined(AF_INET)
#error "a C library macro hides a name of OvWinsock2"
#endif

#include "Orvo/Platform/Modules.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/Rtl/RtlSysUtils.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

// Inside namespace Orvo, so that select, fd_set, u_long and the like name this
// unit's declarations rather than the C library's, which <cstdlib> declares globally.
namespace Orvo {
namespace {

// ---- The fakes ------------------------------------------------------------

std::atomic<int32_t> gStartupResult{0};
// The counters are atomic because the fakes can run on several threads in the concurrency test.
// SetUp zeroes them, so a test reads counts from its own calls.
std::atomic<int32_t> gStartups{0};
std::atomic<int32_t> gCleanups{0};
std::atomic<int32_t> gLastError{0};
std::atomic<int32_t> gIoctlCalls{0};
// Pairs the extension function's name with the socket the lookup was made on, in lookup order.
// FakeWSAIoctl adds an entry on a match, so a failed lookup shows in gIoctlCalls but not here.
std::vector<std::pair<std::string, SOCKET>> gLookups; // written by one thread at a time

// Counts the call even when it is set up to fail, and echoes the requested version back as the
// version in use. A non-zero gStartupResult makes it fail with that code.
int32_t FakeWSAStartup(Win::WORD AVersion, WSAData* AData) {
    ++gStartups;
    if (AData) {
        AData->wVersion = AVersion;
    }
    return gStartupResult.load();
}
int32_t FakeWSACleanup() {
    ++gCleanups;
    return 0;
}
// Reads the code FakeWSAIoctl stored and leaves it in place; SetUp is what clears it.
int32_t FakeWSAGetLastError() {
    return gLastError.load();
}
// The 7 is a marker: together with the 8 from OtherSelect it tells a test which library image a
// call through select reached.
int32_t FakeSelect(int32_t, fd_set*, fd_set*, fd_set*, const timeval*) {
    return 7;
}
int32_t OtherSelect(int32_t, fd_set*, fd_set*, fd_set*, const timeval*) {
    return 8;
}
// Reverses the four bytes by moving each to its mirror place. 0x11223344 gives 0x11, 0x2200,
// 0x330000 and 0x44000000, which combine to 0x44332211. This relies on u_long being 32 bits wide,
// so that A << 24 drops the upper bytes.
u_long Swap32(u_long A) {
    return (A >> 24) | ((A >> 8) & 0xFF00u) | ((A << 8) & 0xFF0000u) | (A << 24);
}
u_long FakeNtohl(u_long A) {
    return Swap32(A);
}
int32_t FakeEnumProtocolsW(int32_t*, WSAPROTOCOL_INFOW*, Win::DWORD*) {
    return 3;
}
Win::BOOL FakeGetQosByName(SOCKET, WSABUF*, QOS*) {
    return Win::kTrue;
}
// Scans just the first fd_count slots, so stale values beyond the count do not match. The set must
// not be null.
int32_t FakeFDIsSet(SOCKET ASocket, fd_set* ASet) {
    for (u_int I = 0; I < ASet->fd_count; ++I) {
        if (ASet->fd_array[I] == ASocket) {
            return 1;
        }
    }
    return 0;
}
// Returns half the length, so a result of 5 for a length of 10 shows both that the fake ran and
// that the length argument arrived intact.
int32_t FakeRecvEx(SOCKET, char*, int32_t ALength, int32_t*) {
    return ALength / 2;
}

// Extension functions: AcceptEx fails "in Windows" after its lookup succeeded.
Win::BOOL FakeAcceptEx(SOCKET, SOCKET, void*, Win::DWORD, Win::DWORD, Win::DWORD, Win::DWORD*,
                       WSAOVERLAPPED*) {
    return Win::kFalse;
}
void FakeGetAcceptExSockaddrs(void*, Win::DWORD, Win::DWORD, Win::DWORD, sockaddr**, int32_t*,
                              sockaddr**, int32_t*) {}
// Echoes the element count: two elements give 2, and an empty call that reaches this function
// gives 0 instead of an error.
int32_t FakePoll(WSAPOLLFD*, u_long ACount, int32_t) {
    return static_cast<int32_t>(ACount);
}

// Gives function pointers of different signatures one common type, for the export tables and for
// comparing bound addresses. std::bit_cast refuses to compile if the two pointer types differ in
// size.
template <typename TFunction> void* Address(TFunction AFunction) {
    return std::bit_cast<void*>(AFunction);
}

// Answers SIO_GET_EXTENSION_FUNCTION_POINTER for AcceptEx,
// GetAcceptExSockaddrs and WSAPoll; any other GUID fails with WSAEOPNOTSUPP.
int32_t FakeWSAIoctl(SOCKET ASocket, Win::DWORD ACode, void* AInput, Win::DWORD AInputLength,
                     void* AOutput, Win::DWORD AOutputLength, Win::DWORD* AReturned, WSAOVERLAPPED*,
                     LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
    // Counted before the arguments are checked, so a rejected request counts as well.
    ++gIoctlCalls;
    // Checks what the binding code passes: the right control code, an input of exactly one GUID
    // and room for a pointer. A wrong request fails with 10022, which differs from the 10045 for
    // an unknown GUID, so the two failures can be told apart.
    if (ACode != SIO_GET_EXTENSION_FUNCTION_POINTER || AInputLength != sizeof(GUID) ||
        AOutputLength < sizeof(void*)) {
        gLastError = 10022;
        return SOCKET_ERROR;
    }
    GUID Guid;
    // Copied out byte by byte, because a void pointer promises no alignment for a GUID.
    std::memcpy(&Guid, AInput, sizeof(Guid));
    struct TAnswer {
        const GUID* Guid;
        const char* Name;
        void* Function;
    };
    const TAnswer Answers[] = {
        {&WSAID_ACCEPTEX, "AcceptEx", Address(&FakeAcceptEx)},
        {&WSAID_GETACCEPTEXSOCKADDRS, "GetAcceptExSockaddrs", Address(&FakeGetAcceptExSockaddrs)},
        {&WSAID_WSAPOLL, "WSAPoll", Address(&FakePoll)},
    };
    // The GUID is compared by value, since the caller may pass a copy rather than the address of
    // the published constant.
    for (const TAnswer& A : Answers) {
        if (GuidEqual(*A.Guid, Guid)) {
            gLookups.emplace_back(A.Name, ASocket);
            // The output receives the function's address itself, not a pointer to the table entry,
            // which goes away on return. AReturned is written without a check, so the caller must
            // supply it.
            std::memcpy(AOutput, &A.Function, sizeof(void*));
            *AReturned = sizeof(void*);
            return 0;
        }
    }
    gLastError = 10045;
    return SOCKET_ERROR;
}

// Names left out matter as much as those listed: WSASendDisconnect and WSAStringToAddressW are
// absent, and the missing-export test depends on that. Adding them here would make those calls
// bind.
const Win::TModuleExport kWs2Exports[] = {
    {"WSAStartup", Address(&FakeWSAStartup)},
    {"WSACleanup", Address(&FakeWSACleanup)},
    {"WSAGetLastError", Address(&FakeWSAGetLastError)},
    {"WSAIoctl", Address(&FakeWSAIoctl)},
    {"select", Address(&FakeSelect)},
    {"ntohl", Address(&FakeNtohl)},
    {"WSAEnumProtocolsW", Address(&FakeEnumProtocolsW)},
    {"WSAGetQOSByName", Address(&FakeGetQosByName)},
    {"__WSAFDIsSet", Address(&FakeFDIsSet)},
};
const Win::TModuleDefinition kFakeWs2{"WS2_32.DLL", kWs2Exports};

// The same library, rebuilt: its select answers differently.
const Win::TModuleExport kOtherWs2Exports[] = {
    {"WSAStartup", Address(&FakeWSAStartup)},
    {"WSACleanup", Address(&FakeWSACleanup)},
    {"select", Address(&OtherSelect)},
};
const Win::TModuleDefinition kOtherWs2{"WS2_32.DLL", kOtherWs2Exports};

// Has the same exports as kFakeWs2, so the load fails solely because the start-up function returns
// false.
const Win::TModuleDefinition kFailingWs2{"WS2_32.DLL", kWs2Exports, [] { return false; }};

const Win::TModuleExport kMswsockExports[] = {{"WSARecvEx", Address(&FakeRecvEx)}};
const Win::TModuleDefinition kFakeMswsock{"MSWSOCK.DLL", kMswsockExports};

// Builds the expected message from the export name and the system's text for the code.
// CallErrorText("select", 10093) is the fixed sentence ending in "select: " followed by whatever
// SysErrorMessage(10093) gives, so the tests do not depend on that wording.
std::u16string CallErrorText(const char* AName, uint32_t ACode) {
    return u"Error on call to Winsock2 library function " + AsciiToString(AName) + u": " +
           SysErrorMessage(ACode);
}

// The counterpart for a library that cannot be loaded: it names the library in parentheses rather
// than a function. Comparing with one text or the other shows which of the two error kinds was
// raised.
std::u16string LoadErrorText(const char16_t* ALibrary, uint32_t ACode) {
    return u"Error on loading Winsock2 library (" + std::u16string(ALibrary) + u"): " +
           SysErrorMessage(ACode);
}

// Runs AAction, which must raise EOvWinsockStubError, and returns the error.
template <typename TAction>
EOvWinsockStubError Raised(TAction AAction, const char* AFile = __builtin_FILE(),
                           int ALine = __builtin_LINE()) {
    // A placeholder that the handler overwrites; the text "none" in a later comparison means the
    // handler did not run. The error is copied out so that the test can examine it after the
    // exception itself is gone. The file and line defaults are taken at the call of Raised, so a
    // failure points at the test's line.
    EOvWinsockStubError Result(u"none");
    Testing::ExpectRaises<EOvWinsockStubError>(
        AAction, [&](const EOvWinsockStubError& E) { Result = E; }, AFile, ALine);
    return Result;
}

class OvWinsock2Binding : public ::testing::Test {
protected:
    // The order matters. Unloading first lets a library left over from before go while its hooks
    // are still in place, and any WSACleanup that causes is counted before the counters are
    // zeroed. The replacements go in after the reset, which would otherwise remove them. Some
    // tests also call this by hand to start afresh midway.
    void SetUp() override {
        UninitializeWinSock();
        Win::ResetModuleHooks();
        Win::InstallReplacementModule(kFakeWs2);
        Win::InstallReplacementModule(kFakeMswsock);
        gStartupResult = 0;
        gStartups = 0;
        gCleanups = 0;
        gLastError = 0;
        gIoctlCalls = 0;
        gLookups.clear();
    }
    // Unloads before the hooks go, so that the entry points are back on their stubs and no later
    // test calls into a fake left bound here.
    void TearDown() override {
        UninitializeWinSock();
        Win::ResetModuleHooks();
    }
};

// ---- Loading --------------------------------------------------------------

TEST_F(OvWinsock2Binding, CallBeforeInitializeRaises10093AndKeepsStubThenBindsAfterLoad) {
    // The stub's address is taken while nothing is loaded; comparing with it later shows whether a
    // call has replaced it.
    const auto Stub = select.Load();
    ASSERT_NE(Stub, nullptr);
    // The second attempt shows that a failed call leaves the entry point as it was: it raises the
    // same error again rather than calling a half-bound address.
    for (int32_t Attempt = 0; Attempt < 2; ++Attempt) {
        const auto E = Raised([] { select(0, nullptr, nullptr, nullptr, nullptr); });
        EXPECT_EQ(E.Win32Error(), 10093u);
        EXPECT_EQ(E.Title(), u"Error on call to Winsock2 library function select");
        EXPECT_EQ(E.Message(), CallErrorText("select", 10093));
        EXPECT_EQ(select.Load(), Stub);
    }
    // An extension function asks WSAIoctl, whose own stub raises, naming WSAIoctl.
    const auto Ext = Raised([] { ConnectEx(1, nullptr, 0, nullptr, 0, nullptr, nullptr); });
    EXPECT_EQ(Ext.Win32Error(), 10093u);
    // The name is WSAIoctl, not ConnectEx, because the lookup itself could not be made. Once the
    // library is loaded, a failed lookup names the extension function instead.
    EXPECT_EQ(Ext.Message(), CallErrorText("WSAIoctl", 10093));

    InitializeWinSock();
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, nullptr), 7);
    // The successful call has swapped the stub for the export's address, so later calls go there
    // directly.
    EXPECT_EQ(select.Load(), &FakeSelect);
}

// Initialisation does not count its callers: the second call neither loads nor starts the library
// again, so the load count stays at 1 and a single unload is enough.
TEST_F(OvWinsock2Binding, InitializeTwiceLoadsAndStartsOnce) {
    EXPECT_FALSE(Winsock2Loaded());
    EXPECT_EQ(WinsockHandle(), 0u);
    InitializeWinSock();
    InitializeWinSock();
    EXPECT_TRUE(Winsock2Loaded());
    EXPECT_NE(WinsockHandle(), 0u);
    EXPECT_EQ(gStartups.load(), 1);
    EXPECT_EQ(Win::ModuleLoadCount("WS2_32.DLL"), 1u);
}

TEST_F(OvWinsock2Binding, LoadFailuresRaiseLoadErrorAndLeaveLibraryUnloaded) {
    struct TCase {
        const char* Name;
        // A plain function pointer, so the lambdas in the table capture nothing and can change
        // only global state, such as the module hooks and gStartupResult.
        void (*Arrange)();
        uint32_t Code;
    };
    const TCase Cases[] = {
        {"library missing", [] { Win::HideModule("WS2_32.DLL"); }, 126},
        // The library's own start-up fails (the loader reports ERROR_DLL_INIT_FAILED).
        {"library start-up fails", [] { Win::InstallReplacementModule(kFailingWs2); }, 1114},
        // WSAStartup's result is the code; the library must be freed again.
        {"WSAStartup fails", [] { gStartupResult = 10091; }, 10091},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The test framework runs SetUp once per test, not per case. Without this call the hidden
        // module or failing start-up of one case would carry over into the next.
        SetUp();
        // Must be read before the load is attempted, since that attempt is what binds WSAStartup.
        const auto StartupStub = WSAStartup.Load();
        C.Arrange();
        const auto E = Raised([] { InitializeWinSock(); });
        EXPECT_EQ(E.Win32Error(), C.Code);
        EXPECT_EQ(E.Title(), u"Error on loading Winsock2 library (WS2_32.DLL)");
        EXPECT_EQ(E.Message(), LoadErrorText(u"WS2_32.DLL", C.Code));
        EXPECT_FALSE(Winsock2Loaded());
        // Matters most for the third case, where the library did load and only WSAStartup failed:
        // a count of 1 here would mean the failed attempt kept its reference.
        EXPECT_EQ(Win::ModuleLoadCount("WS2_32.DLL"), 0u);
        // WSAStartup was bound into the image that went: it is on its stub again.
        EXPECT_EQ(WSAStartup.Load(), StartupStub);
    }
    // A library without WSAStartup: the binding error, and the library freed.
    SetUp();
    // Hides a single export, so the module still loads and the failure comes from binding
    // WSAStartup.
    Win::HideExport("WS2_32.DLL", "WSAStartup");
    const auto NoStartup = Raised([] { InitializeWinSock(); });
    EXPECT_EQ(NoStartup.Win32Error(), 10022u);
    // Unlike the cases above, the text is that of a failed call, because the library was found and
    // one of its functions was not.
    EXPECT_EQ(NoStartup.Message(), CallErrorText("WSAStartup", 10022));
    EXPECT_FALSE(Winsock2Loaded());
    EXPECT_EQ(Win::ModuleLoadCount("WS2_32.DLL"), 0u);
    // Passing false shows the export again. No SetUp follows, so the attempt below would otherwise
    // fail the same way.
    Win::HideExport("WS2_32.DLL", "WSAStartup", false);

    // A second attempt after a failed WSAStartup starts afresh.
    gStartupResult = 0;
    InitializeWinSock();
    EXPECT_TRUE(Winsock2Loaded());
    EXPECT_EQ(Win::ModuleLoadCount("WS2_32.DLL"), 1u);
}

TEST_F(OvWinsock2Binding, UnloadReturnsEntryPointsToStubsAndLoadAgainRebinds) {
    // Kept from before the load, to check that unloading restores this very address and not just
    // some other one.
    const auto Stub = select.Load();
    InitializeWinSock();
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, nullptr), 7);
    UninitializeWinSock();
    // The unload runs WSACleanup once, to match the one successful WSAStartup.
    EXPECT_EQ(gCleanups.load(), 1);
    EXPECT_FALSE(Winsock2Loaded());
    EXPECT_EQ(Win::ModuleLoadCount("WS2_32.DLL"), 0u);
    EXPECT_EQ(select.Load(), Stub);
    // After the unload a call behaves as it did before the first load, raising 10093 instead of
    // jumping into the freed image.
    EXPECT_EQ(Raised([] { select(0, nullptr, nullptr, nullptr, nullptr); }).Win32Error(), 10093u);

    // The next load is another image: calls must reach it, not the old one.
    Win::InstallReplacementModule(kOtherWs2);
    InitializeWinSock();
    EXPECT_EQ(gStartups.load(), 2);
    // Only OtherSelect answers 8; a 7 would mean that the address bound in the first image had
    // survived the unload.
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, nullptr), 8);
    UninitializeWinSock();
    UninitializeWinSock(); // a second unload finds nothing to do
    // There were two loads and three unloads in this test, yet two clean-ups: the extra unload did
    // not call WSACleanup.
    EXPECT_EQ(gCleanups.load(), 2);
}

// ---- Every entry point -----------------------------------------------------

// Calls an entry point with value-initialised arguments (0, null).
template <typename R, typename... TArgs>
void CallWithZeros(const TWinsockEntry<R(TArgs...)>& AEntry) {
    // The parameter types are deduced from the entry point's signature, so one template fits them
    // all: a pointer becomes null and an integer 0. Such arguments will do because the calls are
    // expected to raise in the stub, before a library function sees them.
    AEntry(TArgs{}...);
}

// Ties the name an error message should carry to a call that provokes it. The name is that of the
// export, which can differ from the entry point's own, as with WSAStringToAddress and
// WSAStringToAddressW.
struct TEntryCase {
    const char* Export;
    void (*Call)();
};

// Every entry point with a stub, by list: X-list order, the export each binds.
std::vector<TEntryCase> EntryCases(int32_t AList) {
    // AList picks the group: 0 for the functions of WS2_32 bound by name, 1 for those of MSWSOCK,
    // and anything else for the extension functions.
    std::vector<TEntryCase> Cases;
// Each list applies this macro to its entries, so an entry added to a list is tested without a
// change here. The semicolon belongs to the macro because the lists are expanded as they stand,
// and the trailing dots absorb further columns. The lambda captures nothing, which lets it convert
// to the plain pointer in TEntryCase.
#define ORVO_CASE(Name, Export, ...) Cases.push_back({Export, [] { CallWithZeros(Name); }});
    if (AList == 0) {
        ORVO_WS2_ENTRIES(ORVO_CASE)
    } else if (AList == 1) {
        ORVO_MSWSOCK_ENTRIES(ORVO_CASE)
    } else {
        ORVO_EXTENSION_ENTRIES(ORVO_CASE)
        Cases.push_back({"WSAPoll", [] {
                             // WSAPoll needs one real element. With a null array and a count of 0
                             // it raises its own 10022 before asking WSAIoctl, so CallWithZeros
                             // would not reach the lookup.
                             WSAPOLLFD Fd{};
                             WSAPoll(&Fd, 1, 0);
                         }});
    }
#undef ORVO_CASE
    return Cases;
}

// Just enough for InitializeWinSock to succeed; the other names are then missing from a library
// that is loaded.
const Win::TModuleExport kStartOnlyExports[] = {
    {"WSAStartup", Address(&FakeWSAStartup)},
    {"WSACleanup", Address(&FakeWSACleanup)},
};
const Win::TModuleDefinition kStartOnlyWs2{"WS2_32.DLL", kStartOnlyExports};
// Present but without exports, so WSARecvEx fails on its binding (10022) and not on loading the
// library (126).
const Win::TModuleDefinition kEmptyMswsock{"MSWSOCK.DLL", {}};

TEST_F(OvWinsock2Binding, EveryEntryPointStartsOnItsStubAndReportsItsExport) {
    const auto ByName = EntryCases(0);
    const auto Mswsock = EntryCases(1);
    const auto Extension = EntryCases(2);
    // With GetAcceptExSockaddrs, which has no stub.
    EXPECT_EQ(ByName.size() + Mswsock.size() + Extension.size() + 1,
              static_cast<size_t>(kWinsockEntryCount));
    // A fixed number beside the sum above: that one still balances if an entry and the total
    // change together, while this one makes a change to the by-name list show up.
    EXPECT_EQ(ByName.size(), 110u);
    Win::InstallReplacementModule(kStartOnlyWs2);
    Win::InstallReplacementModule(kEmptyMswsock);
    struct TPhase {
        const char* Name;
        bool Loaded;
        uint32_t Code; // for the by-name entry points; extensions ask WSAIoctl
    };
    // The phases depend on their order. The first needs the library unloaded, and the second loads
    // it and leaves it so for TearDown. The codes tell the two reasons apart: 10093 for no
    // library, 10022 for a library without the export.
    for (const TPhase Phase : {TPhase{"not loaded", false, 10093}, TPhase{"loaded", true, 10022}}) {
        SCOPED_TRACE(Phase.Name);
        if (Phase.Loaded) {
            InitializeWinSock();
        }
        for (const TEntryCase& C : ByName) {
            SCOPED_TRACE(C.Export);
            if (Phase.Loaded && (std::string_view(C.Export) == "WSAStartup" ||
                                 std::string_view(C.Export) == "WSACleanup")) {
                continue; // exported: they would simply run
            }
            const auto E = Raised(C.Call);
            EXPECT_EQ(E.Win32Error(), Phase.Code);
            EXPECT_EQ(E.Message(), CallErrorText(C.Export, Phase.Code));
        }
        for (const TEntryCase& C : Extension) {
            SCOPED_TRACE(C.Export);
            // The extension functions have no export of their own to miss. Their lookup goes
            // through WSAIoctl, which is unavailable in both phases, so it is the name reported.
            EXPECT_EQ(Raised(C.Call).Message(), CallErrorText("WSAIoctl", Phase.Code));
        }
        // MSWSOCK loads on demand whatever the state of WS2_32.
        EXPECT_EQ(Raised(Mswsock[0].Call).Message(), CallErrorText("WSARecvEx", 10022));
    }
}

// ---- Binding by name ------------------------------------------------------

TEST_F(OvWinsock2Binding, MissingExportRaises10022OnEveryCallAndNeverBinds) {
    // The export is hidden after the library has loaded and still counts as missing, because
    // binding happens at the first call and not at load time.
    InitializeWinSock();
    Win::HideExport("WS2_32.DLL", "select");
    struct TCase {
        const char* Export;
        void (*Call)();
        // Reads the address currently held, as void*, since the entry points in the table have
        // different signatures.
        void* (*Current)();
    };
    const TCase Cases[] = {
        {"select", [] { select(0, nullptr, nullptr, nullptr, nullptr); },
         [] { return Address(select.Load()); }},
        // Absent from the library altogether.
        {"WSASendDisconnect", [] { WSASendDisconnect(1, nullptr); },
         [] { return Address(WSASendDisconnect.Load()); }},
        // The generic name reports the export it binds to.
        {"WSAStringToAddressW", [] { WSAStringToAddress(nullptr, 0, nullptr, nullptr, nullptr); },
         [] { return Address(WSAStringToAddress.Load()); }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Export);
        void* const Stub = C.Current();
        // Repeating the call shows that a failure is not remembered as a binding: the lookup is
        // made again and the address stays that of the stub.
        for (int32_t Attempt = 0; Attempt < 3; ++Attempt) {
            const auto E = Raised(C.Call);
            EXPECT_EQ(E.Win32Error(), 10022u);
            EXPECT_EQ(E.Message(), CallErrorText(C.Export, 10022));
            EXPECT_EQ(C.Current(), Stub);
        }
    }
    // Shown again, the same entry point binds on its next call.
    Win::HideExport("WS2_32.DLL", "select", false);
    EXPECT_EQ(select(0, nullptr, nullptr, nullptr, nullptr), 7);
}

TEST_F(OvWinsock2Binding, GenericAndWideNamesBindSeparatelyToTheSameExport) {
    InitializeWinSock();
    const auto WideStub = WSAEnumProtocolsW.Load();
    // The generic and the wide name are two entry points with an address each. The call binds the
    // generic one alone, so the wide one is still on its stub two lines below, until its own first
    // call.
    EXPECT_EQ(WSAEnumProtocols(nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(WSAEnumProtocols.Load(), &FakeEnumProtocolsW);
    EXPECT_EQ(WSAEnumProtocolsW.Load(), WideStub);
    EXPECT_EQ(WSAEnumProtocolsW(nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(WSAEnumProtocolsW.Load(), &FakeEnumProtocolsW);
    // WSAGetQosByName binds the export spelt "WSAGetQOSByName".
    EXPECT_EQ(WSAGetQosByName(1, nullptr, nullptr), Win::kTrue);
    // Had the lookup used the entry point's own spelling, it would have found no such export in
    // kWs2Exports and raised 10022.
    EXPECT_EQ(WSAGetQosByName.Load(), &FakeGetQosByName);
}

TEST_F(OvWinsock2Binding, WSARecvExLoadsMswsockOnFirstCallAndUnloadFreesIt) {
    Win::HideModule("MSWSOCK.DLL");
    // WS2_32 is not loaded at this point either, yet the error is 126 for MSWSOCK rather than
    // 10093: this entry point depends on its own library alone.
    const auto E = Raised([] { WSARecvEx(1, nullptr, 10, nullptr); });
    EXPECT_EQ(E.Win32Error(), 126u);
    EXPECT_EQ(E.Message(), LoadErrorText(u"MSWSOCK.DLL", 126));
    Win::HideModule("MSWSOCK.DLL", false);

    InitializeWinSock();
    EXPECT_EQ(Win::ModuleLoadCount("MSWSOCK.DLL"), 0u); // not loaded with WS2_32
    char Buffer[10];
    EXPECT_EQ(WSARecvEx(1, Buffer, 10, nullptr), 5);
    EXPECT_EQ(WSARecvEx.Load(), &FakeRecvEx);
    EXPECT_EQ(WSARecvEx(1, Buffer, 10, nullptr), 5);
    // Two calls, one load: the second went straight to the bound address.
    EXPECT_EQ(Win::ModuleLoadCount("MSWSOCK.DLL"), 1u);
    UninitializeWinSock();
    EXPECT_EQ(Win::ModuleLoadCount("MSWSOCK.DLL"), 0u);
    // The address lay in the library just freed, so the unload must take this entry point off it
    // as well.
    EXPECT_NE(WSARecvEx.Load(), &FakeRecvEx);
}

// ---- Binding extension functions ------------------------------------------

TEST_F(OvWinsock2Binding, GetAcceptExSockaddrsIsNullUntilFirstAcceptEx) {
    EXPECT_EQ(GetAcceptExSockaddrs.Load(), nullptr);
    const auto Early =
        Raised([] { GetAcceptExSockaddrs(nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr); });
    // This entry point holds null instead of a stub, and calling it raises 10093 under its own
    // name, not that of WSAIoctl. The same state holds after a load, until AcceptEx fills it in.
    EXPECT_EQ(Early.Win32Error(), 10093u);
    EXPECT_EQ(Early.Message(), CallErrorText("GetAcceptExSockaddrs", 10093));

    InitializeWinSock();
    EXPECT_EQ(GetAcceptExSockaddrs.Load(), nullptr);
    // The call fails after both lookups succeeded: both stay bound.
    EXPECT_EQ(AcceptEx(42, 43, nullptr, 0, 32, 32, nullptr, nullptr), Win::kFalse);
    EXPECT_EQ(GetAcceptExSockaddrs.Load(), &FakeGetAcceptExSockaddrs);
    EXPECT_EQ(AcceptEx.Load(), &FakeAcceptEx);
    // The first call of AcceptEx looks up GetAcceptExSockaddrs before itself, so anyone who has
    // made that call can read the addresses afterwards. Both lookups use the listening socket 42,
    // not the accepting socket 43.
    const std::vector<std::pair<std::string, SOCKET>> Expected = {{"GetAcceptExSockaddrs", 42},
                                                                  {"AcceptEx", 42}};
    EXPECT_EQ(gLookups, Expected);
    AcceptEx(42, 43, nullptr, 0, 32, 32, nullptr, nullptr);
    EXPECT_EQ(gIoctlCalls.load(), 2); // no lookup after binding

    UninitializeWinSock();
    // Unloading returns the pair to different states: this one to null, AcceptEx to its stub.
    EXPECT_EQ(GetAcceptExSockaddrs.Load(), nullptr);
    EXPECT_NE(AcceptEx.Load(), &FakeAcceptEx);
}

TEST_F(OvWinsock2Binding, FailedExtensionLookupRaisesWSAGetLastErrorAndKeepsStub) {
    InitializeWinSock();
    const auto Stub = ConnectEx.Load();
    // The GUID of ConnectEx is not among the answers of FakeWSAIoctl, which stores 10045 and
    // fails; the stub then raises with the code it gets from WSAGetLastError.
    const auto E = Raised([] { ConnectEx(5, nullptr, 0, nullptr, 0, nullptr, nullptr); });
    EXPECT_EQ(E.Win32Error(), 10045u);
    EXPECT_EQ(E.Message(), CallErrorText("ConnectEx", 10045));
    EXPECT_EQ(ConnectEx.Load(), Stub);
}

TEST_F(OvWinsock2Binding, WSAPollLooksUpOnFirstElementAndEmptyFirstCallFailsCleanly) {
    InitializeWinSock();
    const auto Stub = WSAPoll.Load();
    // Without an element there is no socket to make the lookup on, so the stub raises 10022
    // itself. The count of 0 below confirms that WSAIoctl was not asked.
    const auto E = Raised([] { WSAPoll(nullptr, 0, 0); });
    EXPECT_EQ(E.Win32Error(), 10022u);
    EXPECT_EQ(E.Message(), CallErrorText("WSAPoll", 10022));
    EXPECT_EQ(WSAPoll.Load(), Stub);
    EXPECT_EQ(gIoctlCalls.load(), 0);

    WSAPOLLFD Fds[2] = {{9, POLLIN, 0}, {11, POLLIN, 0}};
    EXPECT_EQ(WSAPoll(Fds, 2, 0), 2);
    EXPECT_EQ(WSAPoll.Load(), &FakePoll);
    ASSERT_EQ(gLookups.size(), 1u);
    // The lookup was made on socket 9, the first element; 11 played no part in it.
    EXPECT_EQ(gLookups[0].second, 9u);
    EXPECT_EQ(WSAPoll(nullptr, 0, 0), 0); // bound: the function itself decides
}

TEST_F(OvWinsock2Binding, FirstCallsThroughOneEntryPointConcurrent) {
    InitializeWinSock();
    constexpr int32_t kThreads = 16;
    // Holds the threads back until all 16 have arrived, so that their first calls overlap and
    // several may find the stub still in place.
    std::latch Start(kThreads);
    std::atomic<int32_t> Wrong{0};
    std::vector<std::thread> Threads;
    for (int32_t T = 0; T < kThreads; ++T) {
        Threads.emplace_back([&, T] {
            Start.arrive_and_wait();
            for (u_long I = 0; I < 200; ++I) {
                // Thread number in the upper half, loop counter in the lower, so no two calls use
                // the same value. Thread 3 at step 5 asks for 0x00030005 and expects 0x05000300; a
                // result meant for another call would not match.
                const u_long Value = static_cast<u_long>(T) << 16 | I;
                if (ntohl(Value) != Swap32(Value)) {
                    ++Wrong;
                }
                // The set belongs to the thread. What is shared is __WSAFDIsSet, which FD_ISSET
                // calls, so a second entry point goes through its first calls under contention
                // too.
                TFDSet Set{};
                FD_SET(static_cast<SOCKET>(T), Set);
                if (!FD_ISSET(static_cast<SOCKET>(T), Set)) {
                    ++Wrong;
                }
            }
        });
    }
    for (auto& Thread : Threads) {
        Thread.join();
    }
    // The threads count mismatches rather than assert, and the count is read after the joins, when
    // no thread can still change it.
    EXPECT_EQ(Wrong.load(), 0);
    EXPECT_EQ(ntohl.Load(), &FakeNtohl);
    EXPECT_EQ(__WSAFDIsSet.Load(), &FakeFDIsSet);
}

// ---- Published constants and address variables ----------------------------

std::string GuidText(const GUID& G) {
    // The text takes 38 characters: 32 digits, four hyphens and two braces. With the terminator
    // that is 39, so it fits.
    char Text[40];
    std::snprintf(Text, sizeof(Text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", G.Data1,
                  G.Data2, G.Data3, G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4],
                  G.Data4[5], G.Data4[6], G.Data4[7]);
    return Text;
}

TEST(OvWinsock2Constants, GuidsAndServiceTypeTexts) {
    struct TCase {
        const GUID* Guid;
        const char* Text;
    };
    const TCase Cases[] = {
        {&WSAID_ACCEPTEX, "{B5367DF1-CBAC-11CF-95CA-00805F48A192}"},
        {&WSAID_CONNECTEX, "{25A207B9-DDF3-4660-8EE9-76E58C74063E}"},
        {&WSAID_DISCONNECTEX, "{7FDA2E11-8630-436F-A031-F536A6EEC157}"},
        {&WSAID_GETACCEPTEXSOCKADDRS, "{B5367DF2-CBAC-11CF-95CA-00805F48A192}"},
        {&WSAID_TRANSMITFILE, "{B5367DF0-CBAC-11CF-95CA-00805F48A192}"},
        {&WSAID_TRANSMITPACKETS, "{D9689DA0-1F90-11D3-9971-00C04F68C876}"},
        {&WSAID_WSAPOLL, "{18C76F85-DC66-4964-972E-23C27238312B}"},
        {&WSAID_WSARECVMSG, "{F689D7C8-6F1F-436B-8A53-E54FE351C322}"},
        {&WSAID_WSASENDMSG, "{A441E712-754F-43CA-84A7-0DEE44CF606D}"},
        {&WSAID_MULTIPLE_RIO, "{8509E081-96DD-4005-B165-9E2EE8C79E3F}"},
        {&SOCKET_DEFAULT2_QM_POLICY, "{AEC2EF9C-3A4D-4D3E-8842-239942E39A47}"},
        {&REAL_TIME_NOTIFICATION_CAPABILITY, "{6B59819A-5CAE-492D-A901-2A3C2C50164F}"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        // Comparing as text makes a failure print both GUIDs in the usual notation.
        EXPECT_EQ(GuidText(*C.Guid), C.Text);
    }
    EXPECT_FALSE(GuidEqual(WSAID_ACCEPTEX, WSAID_GETACCEPTEXSOCKADDRS)); // differ in one byte
    // The narrow constants are compared as C strings; the wide ones go through std::u16string,
    // because the string macros of the test framework do not take char16_t.
    EXPECT_STREQ(SERVICE_TYPE_VALUE_IPXPORTA, "IpxSocket");
    EXPECT_EQ(std::u16string(SERVICE_TYPE_VALUE_IPXPORTW), u"IpxSocket");
    EXPECT_EQ(std::u16string(SERVICE_TYPE_VALUE_SAPID), u"SapId");
    EXPECT_STREQ(SERVICE_TYPE_VALUE_TCPPORTA, "TcpPort");
    EXPECT_EQ(std::u16string(SERVICE_TYPE_VALUE_UDPPORT), u"UdpPort");
    EXPECT_EQ(std::u16string(SERVICE_TYPE_VALUE_OBJECTIDW), u"ObjectId");
}

// Copies an object's memory as it lies, so addresses can be compared in the order they travel on
// the wire, whatever the byte order of the machine. ASize must not exceed the object's size.
std::vector<uint8_t> BytesOf(const void* AData, size_t ASize) {
    const auto* P = static_cast<const uint8_t*>(AData);
    return std::vector<uint8_t>(P, P + ASize);
}

TEST(OvWinsock2Constants, AddressVariablesMatchTheirInitialisers) {
    struct TCase {
        const char* Name;
        const void* Variable;
        size_t Size;
        std::vector<uint8_t> Bytes;
    };
    using B = std::vector<uint8_t>;
    // The parentheses matter: they give sixteen zero bytes, while braces would give the two
    // elements 16 and 0.
    const B Zero16(16, 0);
    const TCase Cases[] = {
        {"scopeid_unspecified", &scopeid_unspecified, 4, B{0, 0, 0, 0}},
        {"_in4addr_any", &_in4addr_any, 4, B{0, 0, 0, 0}},
        {"_in4addr_loopback", &_in4addr_loopback, 4, B{127, 0, 0, 1}},
        {"_in4addr_broadcast", &_in4addr_broadcast, 4, B{255, 255, 255, 255}},
        {"in4addr_allnodesonlink", &in4addr_allnodesonlink, 4, B{224, 0, 0, 1}},
        {"in4addr_allroutersonlink", &in4addr_allroutersonlink, 4, B{224, 0, 0, 2}},
        {"in4addr_alligmpv3routersonlink", &in4addr_alligmpv3routersonlink, 4, B{224, 0, 0, 22}},
        {"in4addr_allteredohostsonlink", &in4addr_allteredohostsonlink, 4, B{224, 0, 0, 253}},
        {"in4addr_linklocalprefix", &in4addr_linklocalprefix, 4, B{169, 254, 0, 0}},
        {"in4addr_multicastprefix", &in4addr_multicastprefix, 4, B{224, 0, 0, 0}},
        {"in6addr_any", &in6addr_any, 16, Zero16},
        {"in6addr_loopback", &in6addr_loopback, 16,
         B{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"in6addr_allnodesonnode", &in6addr_allnodesonnode, 16,
         B{0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"in6addr_allnodesonlink", &in6addr_allnodesonlink, 16,
         B{0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"in6addr_allroutersonlink", &in6addr_allroutersonlink, 16,
         B{0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
        {"in6addr_solicitednodemulticastprefix", &in6addr_solicitednodemulticastprefix, 16,
         B{0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0, 0, 0}},
        {"in6addr_v4mappedprefix", &in6addr_v4mappedprefix, 16,
         B{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"in6addr_6to4prefix", &in6addr_6to4prefix, 16,
         B{0x20, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"in6addr_teredoprefix", &in6addr_teredoprefix, 16,
         B{0x20, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(BytesOf(C.Variable, C.Size), C.Bytes);
    }
    // Initialisers without a variable.
    const auto Ll = [](uint8_t A, uint8_t B2, uint8_t C, uint8_t D, uint8_t E, uint8_t F) {
        // A link-local address: the fe80 prefix, eight zero bytes, then the six bytes that differ
        // between the Teredo initialisers. That makes sixteen in all.
        return B{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, A, B2, C, D, E, F};
    };
    // The initialiser yields a value, so it is stored in a variable to have an address for
    // BytesOf.
    auto Mld = IN6ADDR_ALLMLDV2ROUTERSONLINK_INIT();
    EXPECT_EQ(BytesOf(&Mld, 16), (B{0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x16}));
    auto Initial = IN6ADDR_TEREDOINITIALLINKLOCALADDRESS_INIT();
    EXPECT_EQ(BytesOf(&Initial, 16), Ll(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE));
    auto Xp = IN6ADDR_TEREDOOLDLINKLOCALADDRESSXP_INIT();
    EXPECT_EQ(BytesOf(&Xp, 16), Ll('T', 'E', 'R', 'E', 'D', 'O'));
    auto Vista = IN6ADDR_TEREDOOLDLINKLOCALADDRESSVISTA_INIT();
    EXPECT_EQ(BytesOf(&Vista, 16), Ll(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF));
}

// ---- Macro functions -------------------------------------------------------

TEST(OvWinsock2Macros, MessagePackingAndSizes) {
    // The first argument goes to the low half and the second to the high half, and the getters
    // below take the same value apart again. For the select reply, 10054 is 0x2746, so the result
    // is 0x27460001.
    EXPECT_EQ(WSAMakeSyncReply(0x1234, 0xABCD), 0xABCD1234u);
    EXPECT_EQ(WSAMakeSelectReply(0x0001, 10054), (10054u << 16) | 1u);
    EXPECT_EQ(WSAGetAsyncBuflen(0xABCD1234u), 0x1234);
    EXPECT_EQ(WSAGetSelectEvent(0xABCD1234u), 0x1234);
    EXPECT_EQ(WSAGetAsyncError(0xABCD1234u), 0xABCD);
    EXPECT_EQ(WSAGetSelectError(0xABCD1234u), 0xABCD);
    // A fixed part of 16 bytes plus 4 for each source: three sources give 16 + 12 = 28. The group
    // filter grows by 128 per source: 144 + 2 * 128 = 400.
    EXPECT_EQ(IP_MSFILTER_SIZE(0), 16u);
    EXPECT_EQ(IP_MSFILTER_SIZE(3), 28u);
    EXPECT_EQ(GROUP_FILTER_SIZE(0), 144u);
    EXPECT_EQ(GROUP_FILTER_SIZE(2), 400u);

    sockaddr_in V4{};
    V4.sin_port = 0x5000; // as stored, not converted
    sockaddr_in6 V6{};
    V6.sin6_port = 0x1F90;
    // One function serves both families, as the port lies at the same offset in the two
    // structures. A null address gives 0.
    EXPECT_EQ(SS_PORT(&V4), 0x5000);
    EXPECT_EQ(SS_PORT(&V6), 0x1F90);
    EXPECT_EQ(SS_PORT(nullptr), 0);
}

TEST(OvWinsock2Macros, SocketSetFunctions) {
    struct TCase {
        const char* Name;
        std::vector<SOCKET> Before;
        void (*Act)(TFDSet&);
        std::vector<SOCKET> After;
    };
    std::vector<SOCKET> Full;
    // Sockets 100 to 163, 64 in number, which fill the array completely.
    for (SOCKET S = 100; S < 164; ++S) {
        Full.push_back(S);
    }
    const TCase Cases[] = {
        {"set appends", {1, 2}, [](TFDSet& S) { FD_SET(3, S); }, {1, 2, 3}},
        {"set twice takes two slots", {1}, [](TFDSet& S) { FD_SET(1, S); }, {1, 1}},
        {"set on a full set changes nothing", Full, [](TFDSet& S) { FD_SET(7, S); }, Full},
        {"clear the middle keeps the order", {1, 2, 3}, [](TFDSet& S) { FD_CLR(2, S); }, {1, 3}},
        {"clear the last", {1, 2, 3}, [](TFDSet& S) { FD_CLR(3, S); }, {1, 2}},
        {"clear removes the first of two", {5, 1, 5}, [](TFDSet& S) { FD_CLR(5, S); }, {1, 5}},
        {"clear of an absent socket", {1, 2}, [](TFDSet& S) { FD_CLR(9, S); }, {1, 2}},
        {"zero", {1, 2}, [](TFDSet& S) { FD_ZERO(S); }, {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFDSet Set;
        // Fills the slots with a value no case uses, so that a function relying on zeroed memory,
        // or leaving the count too high, shows up in the comparison. The count and the sockets are
        // written afterwards and replace it where needed.
        std::memset(&Set, 0xEE, sizeof(Set));
        Set.fd_count = static_cast<u_int>(C.Before.size());
        std::copy(C.Before.begin(), C.Before.end(), Set.fd_array);
        C.Act(Set);
        // Compares the slots up to fd_count, so one check covers the count, the members and their
        // order.
        EXPECT_EQ(std::vector<SOCKET>(Set.fd_array, Set.fd_array + Set.fd_count), C.After);
    }
}

TEST_F(OvWinsock2Binding, FdIsSetAsksTheEntryPoint) {
    TFDSet Set{};
    // FD_ISSET is not plain arithmetic on the set: it calls __WSAFDIsSet and so needs the library.
    // FD_SET, FD_CLR and FD_ZERO run without it in the test above.
    EXPECT_EQ(Raised([&] { FD_ISSET(1, Set); }).Win32Error(), 10093u);
    InitializeWinSock();
    FD_SET(4, Set);
    FD_SET(6, Set);
    EXPECT_TRUE(FD_ISSET(6, Set));
    EXPECT_FALSE(FD_ISSET(5, Set));
    EXPECT_EQ(__WSAFDIsSet.Load(), &FakeFDIsSet);
}

// A control buffer aligned as the platform hands it out.
struct alignas(8) TControl {
    // Larger than the longest control length used (48), so that even a header placed at offset 40,
    // which ends at 56, is real memory and the bounds checks alone decide the result.
    uint8_t Bytes[96];
};

// Writes one header of 16 bytes at the offset, with level 0. The length is stored as given,
// without a check, so that the cases can plant impossible ones. AOffset + 16 must stay within the
// buffer.
void PutHeader(TControl& AControl, size_t AOffset, Win::SIZE_T ALength, int32_t AType) {
    WSACMSGHDR H{ALength, 0, AType};
    std::memcpy(AControl.Bytes + AOffset, &H, sizeof(H));
}

TEST(OvWinsock2Macros, ControlMessageWalk) {
    // A header takes 16 bytes. LEN adds the data as it is, 16 + 4 = 20, while SPACE rounds the
    // data up to a multiple of 8 first: 16 + 8 = 24 for 4 bytes and 16 + 24 = 40 for 20.
    EXPECT_EQ(WSA_CMSG_LEN(4), 20u);
    EXPECT_EQ(WSA_CMSG_SPACE(0), 16u);
    EXPECT_EQ(WSA_CMSG_SPACE(4), 24u);
    EXPECT_EQ(WSA_CMSG_SPACE(20), 40u);
    EXPECT_EQ(WSA_CMSGHDR_ALIGN(9), 16u);
    EXPECT_EQ(CMSGDATA_ALIGN(16), 16u);

    struct TCase {
        const char* Name;
        std::vector<std::pair<size_t, Win::SIZE_T>> Headers; // offset, cmsg_len
        u_long ControlLength;
        std::vector<size_t> Walk; // offsets of the headers the walk visits
    };
    // In the two-message case, length 20 rounds up to 24, where the second header starts, and its
    // 24 bytes end at 48, the end of the buffer. In the wrapping case the length is 4 below the
    // top of the range: rounding it up to a multiple of 8 overflows to 0, and an unchecked walk
    // would return to the same header again and again.
    const TCase Cases[] = {
        {"control shorter than a header", {{0, 20}}, sizeof(WSACMSGHDR) - 1, {}},
        {"header with no data fills the buffer", {{0, 16}}, 16, {0}},
        {"two messages", {{0, 20}, {24, 24}}, 48, {0, 24}},
        // The second header would end past the buffer: the walk stops at the first.
        {"next header cut short", {{0, 20}, {24, 24}}, 39, {0}},
        // cmsg_len 0 would never advance; below a header it is not a message.
        {"zero length", {{0, 0}}, 48, {0}},
        {"length below a header", {{0, 8}}, 48, {0}},
        {"length past the buffer", {{0, 1u << 30}}, 48, {0}},
        {"length that would wrap", {{0, ~Win::SIZE_T(0) - 3}}, 48, {0}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Zeroed for each case, so whatever follows the planted headers reads as a header of
        // length 0 and not as a remnant of the case before.
        TControl Control{};
        for (const auto& [Offset, Length] : C.Headers) {
            PutHeader(Control, Offset, Length, 19);
        }
        WSAMSG Msg{};
        Msg.Control.buf = reinterpret_cast<char*>(Control.Bytes);
        Msg.Control.len = C.ControlLength;
        std::vector<size_t> Walk;
        for (WSACMSGHDR* H = WSA_CMSG_FIRSTHDR(&Msg); H; H = WSA_CMSG_NXTHDR(&Msg, H)) {
            // Offsets are recorded rather than pointers, so the result can be compared with the
            // table.
            Walk.push_back(static_cast<size_t>(reinterpret_cast<uint8_t*>(H) - Control.Bytes));
            // Ends the test if the walk stops advancing; without this limit such an error would
            // loop forever and show no failure.
            ASSERT_LE(Walk.size(), 8u);
        }
        EXPECT_EQ(Walk, C.Walk);
    }

    TControl Control{};
    PutHeader(Control, 0, 20, 19);
    WSAMSG Msg{};
    Msg.Control.buf = reinterpret_cast<char*>(Control.Bytes);
    // Long enough for the header and two bytes of data, though the header claims a length of 20,
    // which means four.
    Msg.Control.len = 18;
    WSACMSGHDR* First = CMSG_FIRSTHDR(&Msg);
    ASSERT_NE(First, nullptr);
    // A null current header asks for the first one, so a walk can be started with this call as
    // well.
    EXPECT_EQ(CMSG_NXTHDR(&Msg, nullptr), First);
    EXPECT_EQ(WSA_CMSG_DATA(First), Control.Bytes + 16);
    EXPECT_EQ(WSA_CMSG_DATALEN(&Msg, First), 2u); // 4 declared, 2 inside the buffer
    Msg.Control.len = 48;
    // With 48 bytes of control data the declared length fits, and so it decides: 20 - 16 = 4.
    EXPECT_EQ(WSA_CMSG_DATALEN(&Msg, First), 4u);
    // Headers not inside the buffer, and null arguments.
    EXPECT_EQ(WSA_CMSG_NXTHDR(&Msg, reinterpret_cast<WSACMSGHDR*>(Control.Bytes + 40)), nullptr);
    // A header at offset 40 would end at 56, beyond the 48 bytes of control data, so it is treated
    // as having no data instead of being read.
    EXPECT_EQ(WSA_CMSG_DATALEN(&Msg, reinterpret_cast<WSACMSGHDR*>(Control.Bytes + 40)), 0u);
    EXPECT_EQ(WSA_CMSG_FIRSTHDR(nullptr), nullptr);
    EXPECT_EQ(WSA_CMSG_DATA(nullptr), nullptr);
    // The length is still 48 here, so it is the null buffer alone that yields null.
    Msg.Control.buf = nullptr;
    EXPECT_EQ(WSA_CMSG_FIRSTHDR(&Msg), nullptr);
}

TEST(OvWinsock2Macros, SetNetbiosSockaddr) {
    struct TCase {
        const char* Name;
        const char* Expected; // the 15 name bytes
    };
    // Short names are padded with spaces to 15 bytes, longer ones are cut there, and null counts
    // as an empty name.
    const TCase Cases[] = {
        {"AB", "AB             "},
        {"", "               "},
        {nullptr, "               "},
        {"EXACTLYFIFTEEN!", "EXACTLYFIFTEEN!"},
        {"A NAME LONGER THAN FIFTEEN", "A NAME LONGER T"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name ? C.Name : "null");
        SOCKADDR_NB Nb;
        // Filled beforehand so that a byte the function fails to pad would show up as 0x55.
        std::memset(&Nb, 0x55, sizeof(Nb));
        SET_NETBIOS_SOCKADDR(&Nb, 3, C.Name, 0x20);
        EXPECT_EQ(Nb.snb_family, 17);
        EXPECT_EQ(Nb.snb_type, 3);
        // The length is given because the name has no terminator: the port byte, 0x20 here,
        // follows directly in the sixteenth place.
        EXPECT_EQ(std::string(Nb.snb_name, 15), C.Expected);
        EXPECT_EQ(static_cast<uint8_t>(Nb.snb_name[15]), 0x20);
    }
    SET_NETBIOS_SOCKADDR(nullptr, 0, "X", 0); // does nothing
}

TEST(OvWinsock2Macros, In6AddrSetAndTest) {
    sockaddr_in6 A;
    // The fill shows which fields the function writes: port and flow information must turn to 0,
    // while the scope id must keep its 0x77 bytes.
    std::memset(&A, 0x77, sizeof(A));
    IN6ADDR_SETANY(&A);
    EXPECT_EQ(A.sin6_family, 23);
    EXPECT_EQ(A.sin6_port, 0);
    EXPECT_EQ(A.sin6_flowinfo, 0u);
    EXPECT_EQ(A.sin6_scope_id, 0x77777777u); // left unchanged
    EXPECT_TRUE(IN6ADDR_ISANY(&A));
    EXPECT_FALSE(IN6ADDR_ISLOOPBACK(&A));
    IN6ADDR_SETLOOPBACK(&A);
    EXPECT_TRUE(IN6ADDR_ISLOOPBACK(&A));
    EXPECT_FALSE(IN6ADDR_ISANY(&A));
    EXPECT_EQ(A.sin6_addr.Byte[15], 1);
    // The address is still the loopback one; changing the family from 23 to 2 is enough to make
    // the test fail.
    A.sin6_family = 2; // the family counts
    EXPECT_FALSE(IN6ADDR_ISLOOPBACK(&A));
    EXPECT_FALSE(IN6ADDR_ISANY(nullptr));

    // Starts from an address with a non-zero byte, so the call has something to clear.
    IN6_ADDR B = IN6ADDR_LOOPBACK_INIT();
    IN6_SET_ADDR_UNSPECIFIED(&B);
    EXPECT_TRUE(IN6_IS_ADDR_UNSPECIFIED(&B));
    EXPECT_TRUE(IN6_ADDR_EQUAL(&B, &in6addr_any));
    EXPECT_FALSE(IN6_ADDR_EQUAL(&B, nullptr));
}

// Each predicate's bit in the table below.
enum : uint32_t {
    kUnspec = 1 << 0,
    kLoop = 1 << 1,
    kMcast = 1 << 2,
    kEui64 = 1 << 3,
    kRouterAny = 1 << 4,
    kReservedAny = 1 << 5,
    kAny = 1 << 6,
    kLinkLocal = 1 << 7,
    kSiteLocal = 1 << 8,
    kV4Mapped = 1 << 9,
    kV4Compat = 1 << 10,
    kV4Translated = 1 << 11,
    kMcNode = 1 << 12,
    kMcLink = 1 << 13,
    kMcSite = 1 << 14,
    kMcOrg = 1 << 15,
    kMcGlobal = 1 << 16,
};

// Runs the address through the whole list of predicates and packs the answers into one number, so
// a single comparison also checks that the others say no.
uint32_t Predicates(const IN6_ADDR* A) {
    using TPredicate = bool (*)(const IN6_ADDR*) noexcept;
    // The order must match the enum above, because the position becomes the bit:
    // IN6_IS_ADDR_LOOPBACK is at index 1 and sets 1 << 1, which is kLoop. A predicate added in the
    // middle shifts the bits after it.
    const TPredicate All[] = {
        IN6_IS_ADDR_UNSPECIFIED,
        IN6_IS_ADDR_LOOPBACK,
        IN6_IS_ADDR_MULTICAST,
        IN6_IS_ADDR_EUI64,
        IN6_IS_ADDR_SUBNET_ROUTER_ANYCAST,
        IN6_IS_ADDR_SUBNET_RESERVED_ANYCAST,
        IN6_IS_ADDR_ANYCAST,
        IN6_IS_ADDR_LINKLOCAL,
        IN6_IS_ADDR_SITELOCAL,
        IN6_IS_ADDR_V4MAPPED,
        IN6_IS_ADDR_V4COMPAT,
        IN6_IS_ADDR_V4TRANSLATED,
        IN6_IS_ADDR_MC_NODELOCAL,
        IN6_IS_ADDR_MC_LINKLOCAL,
        IN6_IS_ADDR_MC_SITELOCAL,
        IN6_IS_ADDR_MC_ORGLOCAL,
        IN6_IS_ADDR_MC_GLOBAL,
    };
    uint32_t Result = 0;
    for (size_t I = 0; I < std::size(All); ++I) {
        if (All[I](A)) {
            Result |= 1u << I;
        }
    }
    return Result;
}

TEST(OvWinsock2Macros, In6AddressPredicates) {
    struct TCase {
        const char* Text;
        // Bytes left out of an initialiser are zero. The row for 2001:db8:: relies on this, as its
        // zero lower half is what makes it a subnet router anycast address.
        uint8_t Bytes[16];
        uint32_t Expected;
    };
    // Several rows sit on either side of a boundary. febf::1 is the top of the link-local range
    // and fec0::1 is already site-local. For multicast the scope is the low half of the second
    // byte: ff15::1 has 0x15, so scope 5, which is site-local whatever the upper half holds. Scope
    // 3 in ff03::1 matches none of the named scopes.
    const TCase Cases[] = {
        {"::", {}, kUnspec},
        {"::1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kLoop},
        // ::2 is V4-compatible; ::0.0.1.0 too (b14 non-zero).
        {"::2", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, kV4Compat},
        {"::0.0.1.0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, kV4Compat},
        {"::1.2.3.4", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, kV4Compat},
        {"::ffff:1.2.3.4", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4}, kV4Mapped},
        {"::ffff:0:1.2.3.4", {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 2, 3, 4}, kV4Translated},
        {"2001:db8::1", {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kEui64},
        // The lowest EUI-64 prefix and the highest non-EUI-64 one.
        {"2000::1", {0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kEui64},
        {"1fff::1", {0x1F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0},
        {"2001:db8::", {0x20, 0x01, 0x0D, 0xB8}, kEui64 | kRouterAny | kAny},
        {"2001:db8::fdff:ffff:ffff:ff80",
         {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80},
         kEui64 | kReservedAny | kAny},
        // Top bit of b15 clear: not reserved anycast.
        {"2001:db8::fdff:ffff:ffff:ff7f",
         {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         kEui64},
        {"fe80::1", {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kEui64 | kLinkLocal},
        {"febf::1", {0xFE, 0xBF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kEui64 | kLinkLocal},
        {"fec0::1", {0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kEui64 | kSiteLocal},
        {"fe40::1", {0xFE, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kEui64},
        {"ff01::1", {0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kMcast | kMcNode},
        {"ff02::1", {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kMcast | kMcLink},
        {"ff15::1", {0xFF, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kMcast | kMcSite},
        {"ff08::1", {0xFF, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kMcast | kMcOrg},
        {"ff0e::1", {0xFF, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kMcast | kMcGlobal},
        {"ff03::1", {0xFF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kMcast},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        IN6_ADDR A;
        std::memcpy(A.Byte, C.Bytes, 16);
        EXPECT_EQ(Predicates(&A), C.Expected);
    }
    // A null address satisfies none of the predicates, and none of them reads through it.
    EXPECT_EQ(Predicates(nullptr), 0u);
}

} // namespace
} // namespace Orvo
