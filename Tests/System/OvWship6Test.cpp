//===- Tests/System/OvWship6Test.cpp - Address-info binding and the fallback ===//
//
// The binding runs against the built-in WS2_32 with exports hidden and
// against replacement modules standing for Wship6.dll and Fwpuclnt.dll. The
// fallback's rules run with the classic lookups replaced by fakes stored into
// their entry points (so aliases, address lists and failures are exact and no
// name ever leaves the process), and its numeric answers are compared entry
// by entry with the system path. A child process in a mount namespace of its
// own, with its own hosts file, resolves an international name end to end.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvWship6.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvIDN.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace Orvo {
namespace {

// ---- Fakes for the classic lookups ------------------------------------------------

struct TFakeHost {
    // The name the fake lookup reports as official. When it differs from the key and Addresses is
    // empty, the entry acts as an alias that the fallback has to follow with another query.
    std::string OfficialName;
    std::vector<std::string> Addresses; // dotted IPv4 text
};

std::map<std::string, TFakeHost> gHosts;
// Host names in the order they were asked for, failed queries included, so a test can prove that a
// lookup did not happen as well as that it did.
std::vector<std::string> gAskedHosts;
// The error a miss reports through WSASetLastError. The tests change it to see which codes the
// fallback passes on.
int32_t gHostError = 11001;
// One item per service query, by name or by port. A null protocol is recorded as an empty string.
std::vector<std::string> gAskedServiceProtocols;

hostent* FakeGetHostByName(const char* AName) {
    // Recorded before the search, so a name that is not in gHosts counts as asked too.
    gAskedHosts.emplace_back(AName);
    auto It = gHosts.find(AName);
    if (It == gHosts.end()) {
        Win::WSASetLastError(gHostError);
        return nullptr;
    }
    // The returned pointer refers to storage that must outlive the call, as with the real
    // function. It is per thread and stays valid until the next call on the same thread overwrites
    // it.
    thread_local hostent Host;
    thread_local std::string Name;
    thread_local std::vector<in_addr> Addresses;
    thread_local std::vector<char*> List;
    Name = It->second.OfficialName;
    Addresses.clear();
    for (const std::string& A : It->second.Addresses) {
        in_addr Value;
        // inet_addr already yields network byte order, which is how a hostent carries its
        // addresses.
        Value.SetS_addr(Win::inet_addr(A.c_str()));
        Addresses.push_back(Value);
    }
    // The pointers are taken only after Addresses is complete, because a push_back that
    // reallocates would leave earlier pointers dangling.
    List.clear();
    for (in_addr& A : Addresses) {
        List.push_back(reinterpret_cast<char*>(&A));
    }
    // The address list of a hostent ends with a null pointer. An entry without addresses gives a
    // list holding just this terminator, not a null list.
    List.push_back(nullptr);
    Host = hostent{Name.data(), nullptr, AF_INET, 4, List.data()};
    return &Host;
}

// AAddress points to four raw bytes in network order, not to text. They are turned into dotted
// text to form the key into gHosts.
hostent* FakeGetHostByAddr(const char* AAddress, int32_t, int32_t) {
    thread_local hostent Host;
    thread_local std::string Name;
    in_addr Value;
    // Copied bytewise, since a char pointer promises no alignment fit for an in_addr.
    std::memcpy(&Value, AAddress, 4);
    const std::string Text = Win::inet_ntoa(Value);
    auto It = gHosts.find(Text);
    if (It == gHosts.end()) {
        Win::WSASetLastError(gHostError);
        return nullptr;
    }
    Name = It->second.OfficialName;
    // Only the name is filled in, with no address list, so an entry for the reverse direction
    // needs just its OfficialName.
    Host = hostent{Name.data(), nullptr, AF_INET, 4, nullptr};
    return &Host;
}

// Services: "both" (TCP 1000, UDP 2000), "tcponly" (TCP 3000), "udponly" (UDP 4000);
// by port, 80 is "http" for either protocol.
servent* FakeService(const char* AName, int16_t APortHostOrder, const char* AProtocol) {
    thread_local servent Entry;
    thread_local std::string Name;
    thread_local std::string Protocol;
    // The strings are copied into thread storage because the servent points into them after the
    // caller's own buffers may be gone. As with the hostents, the next call on the thread replaces
    // the result.
    Name = AName;
    // A query without a protocol is answered as TCP, which fits the port 1000 that "both" gives in
    // that case.
    Protocol = AProtocol ? AProtocol : "tcp";
    // s_port holds network byte order in a signed 16-bit field, hence the swap followed by the
    // narrowing cast.
    Entry = servent{Name.data(), nullptr, Protocol.data(),
                    static_cast<int16_t>(Win::htons(static_cast<u_short>(APortHostOrder)))};
    return &Entry;
}

// "both" answers a null protocol with its TCP port, while "tcponly" and "udponly" match only when
// their protocol is named. A miss returns null without setting an error code.
servent* FakeGetServByName(const char* AName, const char* AProtocol) {
    gAskedServiceProtocols.emplace_back(AProtocol ? AProtocol : "");
    const std::string Name = AName;
    const std::string Protocol = AProtocol ? AProtocol : "";
    if (Name == "both") {
        return FakeService(AName, Protocol == "udp" ? 2000 : 1000, AProtocol);
    }
    if (Name == "tcponly" && Protocol == "tcp") {
        return FakeService(AName, 3000, AProtocol);
    }
    if (Name == "udponly" && Protocol == "udp") {
        return FakeService(AName, 4000, AProtocol);
    }
    return nullptr;
}

servent* FakeGetServByPort(int32_t APort, const char* AProtocol) {
    gAskedServiceProtocols.emplace_back(AProtocol ? AProtocol : "");
    // APort arrives in network byte order and is swapped back before the comparison with 80.
    return Win::ntohs(static_cast<u_short>(APort)) == 80 ? FakeService("http", 80, AProtocol)
                                                         : nullptr;
}

// ---- Results ---------------------------------------------------------------------

struct TEntry {
    // SocketType and Protocol are kept as the list gives them; with no protocol in the hints the
    // fallback's entries carry 0 here.
    int32_t SocketType;
    int32_t Protocol;
    std::string Address;
    // In host byte order, swapped by EntriesOf, so the expected tables can state plain port
    // numbers.
    int32_t Port;
    int32_t Flags;
    // Memberwise equality lets whole vectors of entries be compared in one expectation, which
    // checks their order and number too.
    bool operator==(const TEntry&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints the entries readably instead
// of as raw bytes.
std::ostream& operator<<(std::ostream& AOut, const TEntry& AEntry) {
    return AOut << "{type " << AEntry.SocketType << ", protocol " << AEntry.Protocol << ", "
                << AEntry.Address << ":" << AEntry.Port << ", flags " << AEntry.Flags << "}";
}

// Copies the list into values, so the caller may free it right afterwards. A null list gives an
// empty vector. The checks are EXPECT and not ASSERT because an ASSERT can only be used in a
// function returning void.
std::vector<TEntry> EntriesOf(const ADDRINFOW* AList) {
    std::vector<TEntry> Result;
    for (const ADDRINFOW* E = AList; E; E = E->ai_next) {
        EXPECT_EQ(E->ai_family, AF_INET);
        EXPECT_EQ(E->ai_addrlen, sizeof(sockaddr_in));
        const auto* In = reinterpret_cast<const sockaddr_in*>(E->ai_addr);
        EXPECT_EQ(In->sin_family, AF_INET);
        // inet_ntoa returns a buffer that the next call reuses; constructing the std::string here
        // copies the text in time.
        Result.push_back({E->ai_socktype, E->ai_protocol, Win::inet_ntoa(In->sin_addr),
                          Win::ntohs(In->sin_port), E->ai_flags});
    }
    return Result;
}

ADDRINFOW Hints(int32_t AFlags = 0, int32_t AFamily = 0, int32_t ASocketType = 0,
                int32_t AProtocol = 0) {
    // Zeroing the structure matters: the fallback refuses hints with a nonzero ai_addrlen or a
    // non-null ai_next with 11003, so leftover bytes would change the answer.
    ADDRINFOW H{};
    H.ai_flags = AFlags;
    H.ai_family = AFamily;
    H.ai_socktype = ASocketType;
    H.ai_protocol = AProtocol;
    return H;
}

/// A fallback query: its code, and its entries when it succeeded.
struct TAnswer {
    int32_t Code;
    std::vector<TEntry> Entries;
    // Taken from the first entry of the list, and empty when that entry has none.
    string CanonicalName;
};

// Calls the fallback directly and not through the getaddrinfo variable, so it also works in tests
// where the system's function is bound. It frees the list itself and hands back copies only.
TAnswer Ask(const char16_t* ANode, const char16_t* AService, const ADDRINFOW* AHints) {
    // Starting from a non-null value makes a failure path that stores nothing visible, since the
    // check for null below would then not hold.
    ADDRINFOW* List = reinterpret_cast<ADDRINFOW*>(0x1); // overwritten in every case
    TAnswer A{FallbackGetAddrInfo(ANode, AService, AHints, &List), {}, {}};
    if (A.Code != 0) {
        EXPECT_EQ(List, nullptr) << "a failure leaves no list behind";
        return A;
    }
    A.Entries = EntriesOf(List);
    if (List && List->ai_canonname) {
        // Copied before FallbackFreeAddrInfo releases the list that owns the text.
        A.CanonicalName = List->ai_canonname;
    }
    FallbackFreeAddrInfo(List);
    return A;
}

// ---- Replacement modules ----------------------------------------------------------------

std::atomic<int32_t> gWship6Unloads{0};
// The counters are atomic because one test closes the library from two threads, and either of them
// may be the one that runs the unload callback.
std::atomic<int32_t> gFwpuclntUnloads{0};

// The plain replacements are there to be recognised by address. The binding tests compare what the
// variables hold and do not call these four.
Win::INT FakeGetAddrInfoW(const Win::WCHAR*, const Win::WCHAR*, const ADDRINFOW*, ADDRINFOW**) {
    return 11001;
}
Win::INT FakeGetNameInfoW(const sockaddr*, int32_t, Win::WCHAR*, Win::DWORD, Win::WCHAR*,
                          Win::DWORD, Win::INT) {
    return 11001;
}
void FakeFreeAddrInfoW(ADDRINFOW*) {}
Win::INT FakeInetPtonW(Win::INT, const Win::WCHAR*, void*) {
    return 0;
}
// The optional functions with their prototypes; each answers a code of its own.
Win::INT FakeGetAddrInfoExW(const Win::WCHAR*, const Win::WCHAR*, Win::DWORD, Win::GUID*,
                            const Win::ADDRINFOEXW*, Win::ADDRINFOEXW** AResult, Win::timeval*,
                            Win::WSAOVERLAPPED*, Win::LPLOOKUPSERVICE_COMPLETION_ROUTINE,
                            Win::HANDLE*) {
    *AResult = nullptr;
    // Together with the null stored in AResult this shows that the result parameter arrived in its
    // place: the caller starts with a non-null pointer and must find it cleared.
    return 1001;
}
Win::INT FakeSetAddrInfoExW(const Win::WCHAR*, const Win::WCHAR*, Win::SOCKET_ADDRESS*,
                            Win::DWORD ACount, Win::BLOB*, Win::DWORD, Win::DWORD, Win::GUID*,
                            Win::timeval*, Win::WSAOVERLAPPED*,
                            Win::LPLOOKUPSERVICE_COMPLETION_ROUTINE, Win::HANDLE*) {
    // Adding ACount shows that the fourth argument came through. A count of 2 gives 1004.
    return 1002 + static_cast<Win::INT>(ACount);
}
int32_t gFreedEx = 0;
void FakeFreeAddrInfoExW(Win::ADDRINFOEXW*) {
    ++gFreedEx;
}
Win::INT FakeSetSocketSecurity(Win::SOCKET, const Win::SOCKET_SECURITY_SETTINGS* ASettings,
                               Win::ULONG, Win::WSAOVERLAPPED*,
                               Win::LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
    // Reads through the settings pointer, so 2001 comes back only if the structure itself reached
    // the function.
    return ASettings->SecurityProtocol == Win::SOCKET_SECURITY_PROTOCOL_IPSEC ? 2001 : -1;
}
Win::INT FakeQuerySocketSecurity(Win::SOCKET, const Win::SOCKET_SECURITY_QUERY_TEMPLATE*,
                                 Win::ULONG, Win::SOCKET_SECURITY_QUERY_INFO* AInfo,
                                 Win::ULONG* AInfoLength, Win::WSAOVERLAPPED*,
                                 Win::LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
    // A recognisable value for the caller to find in its own structure, which proves that the
    // output pointer was passed on correctly.
    AInfo->Flags = 7;
    *AInfoLength = sizeof(*AInfo);
    return 2002;
}
Win::INT FakeSetPeerTargetName(Win::SOCKET, const Win::SOCKET_PEER_TARGET_NAME*, Win::ULONG,
                               Win::WSAOVERLAPPED*, Win::LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
    return 2003;
}
Win::INT FakeDeletePeerTargetName(Win::SOCKET, const sockaddr*, Win::ULONG, Win::WSAOVERLAPPED*,
                                  Win::LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
    return 2004;
}
Win::INT FakeImpersonateSocketPeer(Win::SOCKET ASocket, const sockaddr*, Win::ULONG) {
    // Adding the socket shows that the first argument came through. Socket 5 gives 2010.
    return 2005 + static_cast<Win::INT>(ASocket);
}
Win::INT FakeRevertImpersonation() {
    return 2006;
}

// An export table holds untyped addresses. The auto parameter accepts function pointers of
// differing prototypes without a cast at each table row.
void* Address(auto AFunction) {
    return reinterpret_cast<void*>(AFunction);
}

// Has the three functions that a usable Wship6 must offer, along with optional ones. InetNtopW is
// left out on purpose of the tests: inet_ntop must then stay null without the binding being
// refused.
const Win::TModuleExport kWship6Exports[] = {
    {"GetAddrInfoW", Address(&FakeGetAddrInfoW)},
    {"GetNameInfoW", Address(&FakeGetNameInfoW)},
    {"FreeAddrInfoW", Address(&FakeFreeAddrInfoW)},
    {"InetPtonW", Address(&FakeInetPtonW)},
    {"GetAddrInfoExW", Address(&FakeGetAddrInfoExW)},
    {"SetAddrInfoExW", Address(&FakeSetAddrInfoExW)},
    {"FreeAddrInfoExW", Address(&FakeFreeAddrInfoExW)},
};
// Lacks GetNameInfoW, one of the three required functions, which is enough for the module to be
// given up.
const Win::TModuleExport kWship6PartialExports[] = {
    {"GetAddrInfoW", Address(&FakeGetAddrInfoW)},
    {"FreeAddrInfoW", Address(&FakeFreeAddrInfoW)},
};
const Win::TModuleExport kFwpuclntExports[] = {
    {"WSASetSocketSecurity", Address(&FakeSetSocketSecurity)},
    {"WSAQuerySocketSecurity", Address(&FakeQuerySocketSecurity)},
    {"WSASetSocketPeerTargetName", Address(&FakeSetPeerTargetName)},
    {"WSADeleteSocketPeerTargetName", Address(&FakeDeletePeerTargetName)},
    {"WSAImpersonateSocketPeer", Address(&FakeImpersonateSocketPeer)},
    {"WSARevertImpersonation", Address(&FakeRevertImpersonation)},
};
// The last member is a callback counting unloads, which lets the tests tell a module that was
// freed once from one freed twice or never.
const Win::TModuleDefinition kWship6{"Wship6.dll", kWship6Exports, nullptr,
                                     [] { ++gWship6Unloads; }};
// Shares the module name and the counter with kWship6, so a test installs one or the other.
const Win::TModuleDefinition kWship6Partial{"Wship6.dll", kWship6PartialExports, nullptr,
                                            [] { ++gWship6Unloads; }};
const Win::TModuleDefinition kFwpuclnt{"Fwpuclnt.dll", kFwpuclntExports, nullptr,
                                       [] { ++gFwpuclntUnloads; }};

// ---- Fixtures -------------------------------------------------------------------------------

class OvWship6Binding : public ::testing::Test {
protected:
    // The bound functions and loaded modules are global to the process. Resetting before a test as
    // well as after it keeps state left by tests outside this fixture from leaking in.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        // The order matters. The libraries are closed while the replacement modules they may hold
        // are still installed, and the hooks are removed after that. The counters are zeroed last,
        // because closing can itself run the unload callbacks.
        CloseLibrary();
        CloseIDNLibrary();
        UninitializeWinSock();
        Win::ResetModuleHooks();
        gWship6Unloads = 0;
        gFwpuclntUnloads = 0;
    }
};

/// The fallback installed, with the classic lookups on fakes.
class OvWship6Fallback : public OvWship6Binding {
protected:
    void SetUp() override {
        OvWship6Binding::SetUp();
        // One hidden export is enough: without GetAddrInfoW the system set is incomplete, and with
        // no replacement Wship6 installed the fallback is bound.
        Win::HideExport("WS2_32.DLL", "GetAddrInfoW");
        InitLibrary();
        // A fatal failure in SetUp keeps the test body from running, so these tests cannot run
        // against the system functions by mistake.
        ASSERT_EQ(getaddrinfo.Load(), &FallbackGetAddrInfo);
        // Stored after InitLibrary, which also starts Winsock, so that nothing bound during that
        // start can replace the fakes.
        gethostbyname.Store(&FakeGetHostByName);
        gethostbyaddr.Store(&FakeGetHostByAddr);
        getservbyname.Store(&FakeGetServByName);
        getservbyport.Store(&FakeGetServByPort);
        // The fakes' tables and records are globals, so each test starts with no hosts, empty
        // records and the default error.
        gHosts.clear();
        gAskedHosts.clear();
        gAskedServiceProtocols.clear();
        gHostError = 11001;
    }
};

} // namespace

// ---- Binding ------------------------------------------------------------------------------------

TEST_F(OvWship6Binding, SystemFunctionsBoundFromWinsockWhichItStarts) {
    // Guards the check two lines below: if Winsock were already loaded, the test could not show
    // that InitLibrary starts it.
    ASSERT_FALSE(Winsock2Loaded());
    InitLibrary();
    EXPECT_TRUE(Winsock2Loaded());
    // Load reads the stored pointer without calling it, so the comparison tells exactly which
    // implementation was bound.
    EXPECT_EQ(getaddrinfo.Load(), &Win::GetAddrInfoW);
    EXPECT_EQ(getnameinfo.Load(), &Win::GetNameInfoW);
    EXPECT_EQ(freeaddrinfo.Load(), &Win::FreeAddrInfoW);
    EXPECT_EQ(inet_pton.Load(), &Win::InetPtonW);
    EXPECT_EQ(inet_ntop.Load(), &Win::InetNtopW);
    // Absent here, and not an error: the optional and security functions stay null.
    EXPECT_EQ(GetAddrInfoEx.Load(), nullptr);
    EXPECT_EQ(WSASetSocketSecurity.Load(), nullptr);
    // The flag stays false with the system functions bound. It turns true with the fallback, as
    // the next test shows.
    EXPECT_FALSE(GOvIPv6FuncsAvailable.load());

    CloseLibrary();
    EXPECT_EQ(getaddrinfo.Load(), nullptr);
    EXPECT_EQ(inet_pton.Load(), nullptr);
    try {
        ADDRINFOW* List = nullptr;
        // After closing, Load gives null, yet a call through the variable does not jump to a null
        // address: it raises an exception carrying 10093, the Winsock code for not initialised.
        getaddrinfo(u"127.0.0.1", nullptr, nullptr, &List);
        ADD_FAILURE() << "an unbound variable must raise";
    } catch (const EOvWinsockStubError& E) {
        EXPECT_EQ(E.Win32Error(), 10093u);
    }
}

TEST_F(OvWship6Binding, AnyOfTheThreeMissingSelectsTheFallback) {
    for (const char* Missing : {"GetAddrInfoW", "GetNameInfoW", "FreeAddrInfoW"}) {
        SCOPED_TRACE(Missing);
        // SetUp runs once per test and not once per round, so the export hidden in the previous
        // round has to be restored here. Otherwise the later rounds would run with two or three
        // exports missing.
        Reset();
        Win::HideExport("WS2_32.DLL", Missing);
        InitLibrary();
        EXPECT_EQ(getaddrinfo.Load(), &FallbackGetAddrInfo);
        EXPECT_EQ(getnameinfo.Load(), &FallbackGetNameInfo);
        EXPECT_EQ(freeaddrinfo.Load(), &FallbackFreeAddrInfo);
        // The fallback replaces only the three lookup functions. Text conversion has no
        // substitute, so callers must expect inet_pton to be null here.
        EXPECT_EQ(inet_pton.Load(), nullptr);
        EXPECT_TRUE(GOvIPv6FuncsAvailable.load());
        CloseLibrary();
        EXPECT_FALSE(GOvIPv6FuncsAvailable.load());
        EXPECT_EQ(getaddrinfo.Load(), nullptr);
    }
}

TEST_F(OvWship6Binding, Wship6AndFwpuclntLoadedThenFreedOnceHoweverOftenClosed) {
    // Hiding the export sends the binding past WS2_32 to Wship6, where the replacement module is
    // waiting.
    Win::HideExport("WS2_32.DLL", "GetAddrInfoW");
    // Replacements must be installed before InitLibrary, which is when the modules are loaded and
    // their exports read.
    Win::InstallReplacementModule(kWship6);
    Win::InstallReplacementModule(kFwpuclnt);
    InitLibrary();
    EXPECT_EQ(getaddrinfo.Load(), &FakeGetAddrInfoW);
    EXPECT_EQ(getnameinfo.Load(), &FakeGetNameInfoW);
    EXPECT_EQ(freeaddrinfo.Load(), &FakeFreeAddrInfoW);
    EXPECT_EQ(inet_pton.Load(), &FakeInetPtonW);
    EXPECT_EQ(inet_ntop.Load(), nullptr); // this Wship6 lacks it
    EXPECT_EQ(WSAQUERYSOCKETSECURITY.Load(), &FakeQuerySocketSecurity);
    EXPECT_EQ(WSARevertImpersonation.Load(), &FakeRevertImpersonation);
    EXPECT_EQ(Win::ModuleLoadCount("Wship6"), 1u);
    EXPECT_EQ(Win::ModuleLoadCount("Fwpuclnt"), 1u);

    CloseLibrary();
    // The second close finds nothing bound and must leave the unload counters at 1.
    CloseLibrary();
    EXPECT_EQ(gWship6Unloads.load(), 1);
    EXPECT_EQ(gFwpuclntUnloads.load(), 1);
    EXPECT_EQ(Win::ModuleLoadCount("Wship6"), 0u);
    EXPECT_EQ(WSAQUERYSOCKETSECURITY.Load(), nullptr);

    // Two threads closing at once still free nothing twice.
    InitLibrary();
    // Whichever thread comes first releases the modules. The other has to find them already taken,
    // with no second unload.
    std::thread A([] { CloseLibrary(); });
    std::thread B([] { CloseLibrary(); });
    A.join();
    B.join();
    // One unload from the first round and one from this round; a double free by the two threads
    // would make it 3.
    EXPECT_EQ(gWship6Unloads.load(), 2);
    EXPECT_EQ(gFwpuclntUnloads.load(), 2);
}

TEST_F(OvWship6Binding, OptionalFunctionsCarryTheirPrototypes) {
    // Bound and called through the variables as they are: no cast anywhere.
    Win::HideExport("WS2_32.DLL", "GetAddrInfoW");
    Win::InstallReplacementModule(kWship6);
    Win::InstallReplacementModule(kFwpuclnt);
    InitLibrary();
    EXPECT_EQ(GetAddrInfoEx.Load(), &FakeGetAddrInfoExW);
    EXPECT_EQ(SetAddrInfoEx.Load(), &FakeSetAddrInfoExW);
    EXPECT_EQ(FreeAddrInfoEx.Load(), &FakeFreeAddrInfoExW);
    Win::ADDRINFOEXW Hints{};
    // Starts out pointing at a real object, so the null expected after the call can only have been
    // written by the function.
    Win::ADDRINFOEXW* List = &Hints;
    EXPECT_EQ(GetAddrInfoEx(u"host", nullptr, 0, nullptr, &Hints, &List, nullptr, nullptr, nullptr,
                            nullptr),
              1001);
    EXPECT_EQ(List, nullptr);
    // The fourth argument is 2 and the fake returns 1002 plus that count, hence 1004.
    EXPECT_EQ(SetAddrInfoEx(u"host", nullptr, nullptr, 2, nullptr, 0, 0, nullptr, nullptr, nullptr,
                            nullptr, nullptr),
              1004);
    // The function returns nothing, so a counter is the evidence that the call arrived. It is
    // zeroed here because the fixture's Reset does not touch it.
    gFreedEx = 0;
    FreeAddrInfoEx(nullptr);
    EXPECT_EQ(gFreedEx, 1);

    const Win::SOCKET_SECURITY_SETTINGS Settings{Win::SOCKET_SECURITY_PROTOCOL_IPSEC, 0};
    EXPECT_EQ(WSASetSocketSecurity(5, &Settings, sizeof Settings, nullptr, nullptr), 2001);
    Win::SOCKET_SECURITY_QUERY_TEMPLATE Template{};
    Win::SOCKET_SECURITY_QUERY_INFO Info{};
    Win::ULONG InfoLength = 0;
    EXPECT_EQ(
        WSAQUERYSOCKETSECURITY(5, &Template, sizeof Template, &Info, &InfoLength, nullptr, nullptr),
        2002);
    EXPECT_EQ(Info.Flags, 7u);
    EXPECT_EQ(InfoLength, sizeof Info);
    Win::SOCKET_PEER_TARGET_NAME Target{};
    EXPECT_EQ(WSASetSocketPeerTargetName(5, &Target, sizeof Target, nullptr, nullptr), 2003);
    sockaddr Peer{};
    EXPECT_EQ(WSADeleteSocketPeerTargetName(5, &Peer, sizeof Peer, nullptr, nullptr), 2004);
    // 2005 plus the socket number 5.
    EXPECT_EQ(WSAImpersonateSocketPeer(5, &Peer, sizeof Peer), 2010);
    EXPECT_EQ(WSARevertImpersonation(), 2006);
}

TEST_F(OvWship6Binding, Wship6WithoutAllThreeIsFreedAndTheFallbackUsed) {
    Win::HideExport("WS2_32.DLL", "GetAddrInfoW");
    Win::InstallReplacementModule(kWship6Partial);
    Win::InstallReplacementModule(kFwpuclnt);
    InitLibrary();
    EXPECT_EQ(getaddrinfo.Load(), &FallbackGetAddrInfo);
    // Already 1 although nothing has been closed yet: InitLibrary itself lets go of the module
    // once it finds a required function missing.
    EXPECT_EQ(gWship6Unloads.load(), 1);
    EXPECT_EQ(Win::ModuleLoadCount("Fwpuclnt"), 0u); // not even loaded
    EXPECT_EQ(WSASetSocketSecurity.Load(), nullptr);
}

TEST(OvWship6Errors, GaiErrorToWsaError) {
    struct TCase {
        int32_t Code;
        int32_t Expected;
    } const kCases[] = {
        {1, 0}, {2, 11002},     {3, 10022}, {4, 11003},     {5, 10047},
        {6, 8}, {7, 11004},     {8, 11001}, {9, 10109},     {10, 10044},
        {0, 0}, {11004, 11004}, {12, 12},   {11001, 11001}, {-1, -1},
    };
    // Codes 1 to 10 are translated through a table, while 0, -1, 12 and values that are already
    // Winsock codes come back unchanged. The code 11 is the exception and is tried separately
    // below.
    for (const TCase& C : kCases) {
        SCOPED_TRACE(C.Code);
        EXPECT_EQ(gaiErrorToWsaError(C.Code), C.Expected);
    }
    // Code 11 raises an exception that takes its error from the thread's last error, so a known
    // value is planted first.
    Win::SetLastError(5);
    try {
        gaiErrorToWsaError(11);
        ADD_FAILURE() << "11 must raise";
    } catch (const EOSError& E) {
        EXPECT_EQ(E.ErrorCode(), 5u);
    }
}

// ---- The fallback: hints and services
// ------------------------------------------------------------

TEST_F(OvWship6Fallback, NumericNodeAndServiceGiveStreamThenDatagram) {
    const ADDRINFOW H = Hints();
    const TAnswer A = Ask(u"127.0.0.1", u"80", &H);
    ASSERT_EQ(A.Code, 0);
    // With no socket type in the hints, a service yields two entries for one address. Only the
    // first carries AI_NUMERICHOST; the datagram entry made from it has flags 0.
    const std::vector<TEntry> Expected = {{1, 0, "127.0.0.1", 80, Win::AI_NUMERICHOST},
                                          {2, 0, "127.0.0.1", 80, 0}};
    EXPECT_EQ(A.Entries, Expected);
    // A numeric node must be settled without asking the host lookup.
    EXPECT_TRUE(gAskedHosts.empty());
}

TEST_F(OvWship6Fallback, HintsAndServices) {
    const ADDRINFOW Plain = Hints();
    const ADDRINFOW Passive = Hints(Win::AI_PASSIVE);
    const ADDRINFOW Canon = Hints(Win::AI_CANONNAME);
    const ADDRINFOW Ipv6 = Hints(0, AF_INET6);
    const ADDRINFOW Stream = Hints(0, 0, SOCK_STREAM, IPPROTO_TCP);
    const ADDRINFOW Datagram = Hints(0, AF_INET, SOCK_DGRAM);
    const ADDRINFOW Seqpacket = Hints(0, 0, 5);
    ADDRINFOW WithNext = Hints();
    // Any non-null pointer would do. The fallback is expected to refuse the hints, not to follow
    // the chain.
    WithNext.ai_next = &WithNext;
    ADDRINFOW WithLength = Hints();
    WithLength.ai_addrlen = 16;
    struct TCase {
        const char* Why;
        const char16_t* Node;
        const char16_t* Service;
        const ADDRINFOW* Hints;
        int32_t Code;
        std::vector<TEntry> Entries;
    } const kCases[] = {
        {"null node, passive",
         nullptr,
         u"80",
         &Passive,
         0,
         {{1, 0, "0.0.0.0", 80, 0}, {2, 0, "0.0.0.0", 80, 0}}},
        {"null node, not passive",
         nullptr,
         u"80",
         &Plain,
         0,
         {{1, 0, "127.0.0.1", 80, 0}, {2, 0, "127.0.0.1", 80, 0}}},
        {"no hints at all",
         u"10.0.0.1",
         u"7",
         nullptr,
         0,
         {{1, 0, "10.0.0.1", 7, 4}, {2, 0, "10.0.0.1", 7, 0}}},
        {"numeric service modulo 65536",
         u"10.0.0.1",
         u"70000",
         &Stream,
         0,
         {{1, 6, "10.0.0.1", 4464, 4}}},
        {"no service: port 0, one entry",
         u"10.0.0.1",
         nullptr,
         &Plain,
         0,
         {{0, 0, "10.0.0.1", 0, 4}}},
        {"both null", nullptr, nullptr, &Plain, 11001, {}},
        {"IPv6 family", u"10.0.0.1", u"80", &Ipv6, 10047, {}},
        {"hints with ai_next", u"10.0.0.1", u"80", &WithNext, 11003, {}},
        {"hints with ai_addrlen", u"10.0.0.1", u"80", &WithLength, 11003, {}},
        {"canonical name without a node", nullptr, u"80", &Canon, 10022, {}},
        {"unsupported socket type", u"10.0.0.1", u"80", &Seqpacket, 10044, {}},
        {"a service for both: TCP wins, UDP clones",
         u"10.0.0.1",
         u"both",
         &Plain,
         0,
         {{1, 0, "10.0.0.1", 1000, 4}, {2, 0, "10.0.0.1", 2000, 0}}},
        {"a UDP-only service: datagrams only, no clone",
         u"10.0.0.1",
         u"udponly",
         &Plain,
         0,
         {{2, 0, "10.0.0.1", 4000, 4}}},
        {"a TCP-only service asked for datagrams", u"10.0.0.1", u"tcponly", &Datagram, 10109, {}},
        {"an unknown service, any type", u"10.0.0.1", u"nosuch", &Plain, 11001, {}},
        {"-1 is a name, not a number", u"10.0.0.1", u"-1", &Plain, 11001, {}},
        {"-1 is a name, typed", u"10.0.0.1", u"-1", &Stream, 10109, {}},
    };
    for (const TCase& C : kCases) {
        SCOPED_TRACE(C.Why);
        // Failing cases list no entries, so comparing the vectors also confirms that a nonzero
        // code came with an empty answer.
        const TAnswer A = Ask(C.Node, C.Service, C.Hints);
        EXPECT_EQ(A.Code, C.Code);
        EXPECT_EQ(A.Entries, C.Entries);
    }
    // The typed lookups ask only for their own protocol.
    gAskedServiceProtocols.clear();
    // The answer is ignored here; only the protocols recorded by the fake matter.
    Ask(u"10.0.0.1", u"both", &Datagram);
    // One query, for "udp". A TCP query made first and then discarded would appear in the record
    // as well.
    EXPECT_EQ(gAskedServiceProtocols, std::vector<std::string>{"udp"});
}

// ---- The fallback: nodes and the alias walk
// -----------------------------------------------------------

TEST_F(OvWship6Fallback, NamesGoToTheLookupAndNumbersDoNot) {
    gHosts["two.example"] = {"two.example", {"192.0.2.1", "192.0.2.2"}};
    // inet_addr returns the same value for this address as for text it cannot parse. The fallback
    // therefore takes it for a name, and the lookup has to supply the answer.
    gHosts["255.255.255.255"] = {"broadcast", {"255.255.255.255"}};
    // inet_addr would accept this short form as 1.2.0.3. The fallback asks the lookup instead, so
    // the record of asked hosts must contain it.
    gHosts["1.2.3"] = {"1.2.3", {"1.2.0.3"}};
    const ADDRINFOW Plain = Hints();
    const ADDRINFOW Numeric = Hints(Win::AI_NUMERICHOST);
    const ADDRINFOW Canon = Hints(Win::AI_CANONNAME, 0, SOCK_STREAM);

    TAnswer A = Ask(u"two.example", u"both", &Plain);
    ASSERT_EQ(A.Code, 0);
    // Addresses form the outer order and socket types the inner one, so two addresses and two
    // types give four entries. Their flags are 0 because the node was a name.
    const std::vector<TEntry> TwoByTwo = {{1, 0, "192.0.2.1", 1000, 0},
                                          {2, 0, "192.0.2.1", 2000, 0},
                                          {1, 0, "192.0.2.2", 1000, 0},
                                          {2, 0, "192.0.2.2", 2000, 0}};
    EXPECT_EQ(A.Entries, TwoByTwo);
    // The all-ones address and a text without three dots are names.
    EXPECT_EQ(Ask(u"255.255.255.255", nullptr, &Plain).Entries.size(), 1u);
    EXPECT_EQ(Ask(u"1.2.3", nullptr, &Plain).Entries.at(0).Address, "1.2.0.3");
    EXPECT_EQ(gAskedHosts, (std::vector<std::string>{"two.example", "255.255.255.255", "1.2.3"}));
    // A name where a number is required fails without a lookup.
    gAskedHosts.clear();
    // AI_NUMERICHOST forbids a lookup, so the answer is 11001 even though gHosts knows this name.
    EXPECT_EQ(Ask(u"two.example", nullptr, &Numeric).Code, 11001);
    EXPECT_TRUE(gAskedHosts.empty());
    // A numeric node's canonical name is its text.
    A = Ask(u"10.1.2.3", nullptr, &Canon);
    EXPECT_EQ(A.CanonicalName, u"10.1.2.3");
    EXPECT_TRUE(gAskedHosts.empty());
}

TEST_F(OvWship6Fallback, AliasWalkFollowsOfficialNamesUpToItsLimit) {
    // a0 -> a1 -> ... -> a20; only the chosen one has an address.
    const auto Chain = [](int32_t AResolving) {
        // Gives each entry aN the official name aN+1. An entry without addresses sends the walk on
        // to its official name, and the entry numbered AResolving ends it.
        gHosts.clear();
        for (int32_t I = 0; I <= 20; ++I) {
            // Appended, not "a" + temporary: GCC 12 at -O3 warns falsely on that form.
            TFakeHost H{std::string("a").append(std::to_string(I + 1)), {}};
            if (I == AResolving) {
                H.Addresses = {"198.51.100.7"};
            }
            gHosts[std::string("a").append(std::to_string(I))] = H;
        }
    };
    const ADDRINFOW Canon = Hints(Win::AI_CANONNAME, 0, SOCK_STREAM);
    Chain(3);
    TAnswer A = Ask(u"a0", nullptr, &Canon);
    ASSERT_EQ(A.Code, 0);
    EXPECT_EQ(A.Entries, (std::vector<TEntry>{{1, 0, "198.51.100.7", 0, 0}}));
    // The walk asks for a0, a1, a2 and a3. The last of these has the address and reports a4 as its
    // official name, though a4 itself is not asked for.
    EXPECT_EQ(A.CanonicalName, u"a4"); // the official name the last query reported
    // Fifteen aliases are followed; the sixteenth ends the walk.
    Chain(15);
    // Reaching a15 takes sixteen queries: the node itself and fifteen aliases.
    EXPECT_EQ(Ask(u"a0", nullptr, &Canon).Code, 0);
    gAskedHosts.clear();
    Chain(16);
    EXPECT_EQ(Ask(u"a0", nullptr, &Canon).Code, 11003);
    // The address sits at a16, which would need a seventeenth query. The walk stops after a0 to
    // a15 and returns 11003.
    EXPECT_EQ(gAskedHosts.size(), 16u);

    // An entry without addresses whose official name is empty or itself.
    gHosts.clear();
    // Neither entry leads anywhere new, so the walk cannot go on and the answer is 11003, not a
    // success with an empty list.
    gHosts["empty"] = {"", {}};
    gHosts["self"] = {"self", {}};
    EXPECT_EQ(Ask(u"empty", nullptr, &Canon).Code, 11003);
    EXPECT_EQ(Ask(u"self", nullptr, &Canon).Code, 11003);
    // Lookup failures pass 11002 and 11003 through; everything else is 11001.
    for (const int32_t Error : {11002, 11003, 11004, 10093}) {
        SCOPED_TRACE(Error);
        gHostError = Error;
        // Hence 11004 and 10093 both arrive as 11001.
        EXPECT_EQ(Ask(u"missing", nullptr, &Canon).Code,
                  Error == 11002 || Error == 11003 ? Error : 11001);
    }
}

TEST_F(OvWship6Fallback, OverlongNodesAndAliasesFailInsteadOfBeingCutShort) {
    const std::string Long1024(1024, 'h');
    const std::string Long1025 = Long1024 + "h";
    gHosts[Long1024] = {Long1024, {"192.0.2.9"}};
    // A decoy: code that cut the name to 1023 characters would find this entry and succeed with
    // the wrong host.
    gHosts[Long1024.substr(0, 1023)] = {"x", {"192.0.2.10"}};
    const ADDRINFOW Plain = Hints(0, 0, SOCK_STREAM);
    // 1024 characters are looked up as they are.
    EXPECT_EQ(Ask(AsciiToString(Long1024).c_str(), nullptr, &Plain).Code, 0);
    EXPECT_EQ(gAskedHosts, std::vector<std::string>{Long1024});
    // One more is not found, and nothing cut short is ever asked for.
    gAskedHosts.clear();
    // The overlong name does have an entry, so the 11001 below comes from its length and not from
    // a missing host.
    gHosts[Long1025] = {Long1025, {"192.0.2.11"}};
    EXPECT_EQ(Ask(AsciiToString(Long1025).c_str(), nullptr, &Plain).Code, 11001);
    EXPECT_TRUE(gAskedHosts.empty());
    // An alias over 1024 characters ends the walk with 11003, unasked.
    gHosts["short"] = {Long1025, {}};
    EXPECT_EQ(Ask(u"short", nullptr, &Plain).Code, 11003);
    // The alias has an entry with an address in gHosts, yet only "short" was asked. The walk gave
    // up on the length before making a second query.
    EXPECT_EQ(gAskedHosts, std::vector<std::string>{"short"});
}

namespace {

/// A conversion whose second call writes less than its first call counted,
/// so its text ends in NULs.
int32_t ShortIdnToAscii(Win::DWORD, const Win::WCHAR*, int32_t, Win::WCHAR* AOutput,
                        int32_t AOutputLength) {
    const std::u16string_view Result = u"xn--bcher-kva.test";
    // An output length of 0 is the size query, as with the Windows function. It answers 18 + 4 =
    // 22, while the second call writes 18 characters, so a buffer sized by the first answer keeps
    // four NULs at its end.
    if (AOutputLength == 0) {
        return static_cast<int32_t>(Result.size()) + 4;
    }
    std::copy(Result.begin(), Result.end(), AOutput);
    return static_cast<int32_t>(Result.size());
}

const Win::TModuleExport kShortNormalizExports[] = {
    {"IdnToAscii", Address(&ShortIdnToAscii)},
    {"IdnToUnicode", Address(&ShortIdnToAscii)},
};
const Win::TModuleDefinition kShortNormaliz{"Normaliz.dll", kShortNormalizExports};

} // namespace

TEST_F(OvWship6Fallback, ConvertedNamesHoldingANulAreNotFoundAndNeverAsked) {
    // Must come before InitIDNLibrary, which binds the conversion functions from whatever module
    // is installed at that moment.
    Win::InstallReplacementModule(kShortNormaliz);
    InitIDNLibrary();
    // Stored under the name without the NULs. A lookup that passed the text on as a C string would
    // end at the first NUL, find this entry and succeed.
    gHosts["xn--bcher-kva.test"] = {"xn--bcher-kva.test", {"192.0.2.77"}};
    const ADDRINFOW Plain = Hints(0, 0, SOCK_STREAM);
    EXPECT_EQ(Ask(u"b\u00FCcher.test", nullptr, &Plain).Code, 11001);
    EXPECT_TRUE(gAskedHosts.empty());
}

TEST_F(OvWship6Fallback, InternationalNamesAreAskedForInTheirAsciiForm) {
    InitIDNLibrary();
    gHosts["xn--bcher-kva.test"] = {"xn--bcher-kva.test", {"192.0.2.77"}};
    const ADDRINFOW Plain = Hints(0, 0, SOCK_STREAM);
    // The lookup table knows only the ASCII form, so an address can come back only if the node was
    // converted before the query.
    EXPECT_EQ(Ask(u"b\u00FCcher.test", nullptr, &Plain).Entries.at(0).Address, "192.0.2.77");
    // A name the conversion refuses is not found and never asked for.
    EXPECT_EQ(Ask(u"\u05D0a.test", nullptr, &Plain).Code, 11001);
    EXPECT_EQ(gAskedHosts, std::vector<std::string>{"xn--bcher-kva.test"});
}

// ---- The fallback: name information
// ---------------------------------------------------------------------

TEST_F(OvWship6Fallback, NameInfo) {
    // Found through the reverse lookup, which needs the official name only, so the address list
    // stays empty.
    gHosts["192.0.2.5"] = {"host.example.org", {}};
    sockaddr_in In{};
    In.sin_family = AF_INET;
    In.sin_port = Win::htons(80);
    In.sin_addr.SetS_addr(Win::inet_addr("192.0.2.5"));
    const auto* Address = reinterpret_cast<const sockaddr*>(&In);
    sockaddr_in Unnamed = In;
    // Has no entry in gHosts, and port 81 has no service name, so both parts must fall back to
    // numeric text.
    Unnamed.sin_addr.SetS_addr(Win::inet_addr("192.0.2.6"));
    Unnamed.sin_port = Win::htons(81);
    sockaddr_in6 Six{};
    Six.sin6_family = AF_INET6;

    struct TCase {
        const char* Why;
        const sockaddr* Address;
        int32_t Length;
        Win::DWORD HostLength;
        Win::DWORD ServiceLength;
        int32_t Flags;
        int32_t Code;
        std::u16string Host;
        std::u16string Service;
    } const kCases[] = {
        {"names", Address, 16, 64, 16, 0, 0, u"host.example.org", u"http"},
        {"no FQDN", Address, 16, 64, 16, Win::NI_NOFQDN, 0, u"host", u"http"},
        {"numeric both", Address, 16, 64, 16, Win::NI_NUMERICHOST | Win::NI_NUMERICSERV, 0,
         u"192.0.2.5", u"80"},
        {"host buffer of exactly the length", Address, 16, 9, 16, Win::NI_NUMERICHOST, 11003, u"",
         u"http"},
        {"host buffer one longer", Address, 16, 10, 16, Win::NI_NUMERICHOST, 0, u"192.0.2.5",
         u"http"},
        {"service buffer too small", Address, 16, 64, 4, 0, 11003, u"", u""},
        {"no name: numeric text", reinterpret_cast<const sockaddr*>(&Unnamed), 16, 64, 16, 0, 0,
         u"192.0.2.6", u"81"},
        {"no name but one required", reinterpret_cast<const sockaddr*>(&Unnamed), 16, 64, 16,
         Win::NI_NAMEREQD, 11001, u"", u"81"},
        {"numeric and name required", Address, 16, 64, 16, Win::NI_NUMERICHOST | Win::NI_NAMEREQD,
         10022, u"", u""},
        {"no buffers", Address, 16, 0, 0, 0, 11001, u"", u""},
        {"short address", Address, 15, 64, 16, 0, 11003, u"", u""},
        {"null address", nullptr, 16, 64, 16, 0, 11003, u"", u""},
        {"IPv6 address", reinterpret_cast<const sockaddr*>(&Six), 28, 64, 16, 0, 10047, u"", u""},
    };
    for (const TCase& C : kCases) {
        SCOPED_TRACE(C.Why);
        // Zeroed for each case, so a buffer that the function leaves alone reads as an empty
        // string. The sizes are the largest lengths that the table passes.
        Win::WCHAR Host[64] = {};
        Win::WCHAR Service[16] = {};
        EXPECT_EQ(FallbackGetNameInfo(C.Address, C.Length, Host, C.HostLength, Service,
                                      C.ServiceLength, C.Flags),
                  C.Code);
        EXPECT_EQ(std::u16string(Host), C.Host);
        EXPECT_EQ(std::u16string(Service), C.Service);
    }
    // NI_DGRAM asks for the UDP entry; otherwise no protocol is named.
    gAskedServiceProtocols.clear();
    Win::WCHAR Service[16] = {};
    // With no host buffer only the service is looked up. The results are ignored, since the point
    // is which protocol the fake was asked for.
    FallbackGetNameInfo(Address, 16, nullptr, 0, Service, 16, Win::NI_DGRAM);
    FallbackGetNameInfo(Address, 16, nullptr, 0, Service, 16, 0);
    EXPECT_EQ(gAskedServiceProtocols, (std::vector<std::string>{"udp", ""}));
}

// ---- The fallback beside the system path
// ---------------------------------------------------------

TEST_F(OvWship6Binding, FallbackMatchesTheSystemEntryByEntryForNumericQueries) {
    // The queries are numeric or have no node, so both implementations can answer without a name
    // server and their results can be compared exactly.
    const ADDRINFOW Plain = Hints(Win::AI_NUMERICHOST, AF_INET);
    const ADDRINFOW Passive = Hints(Win::AI_PASSIVE, AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const ADDRINFOW Loopback = Hints(0, AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const ADDRINFOW Canon = Hints(Win::AI_CANONNAME | Win::AI_NUMERICHOST, AF_INET, SOCK_STREAM);
    struct TCase {
        const char16_t* Node;
        const char16_t* Service;
        const ADDRINFOW* Hints;
    } const kCases[] = {
        {u"127.0.0.1", u"80", &Plain},      {u"10.1.2.3", u"0", &Plain},
        {u"192.168.0.1", u"65535", &Plain}, {nullptr, u"8080", &Passive},
        {nullptr, u"53", &Loopback},        {u"172.16.5.4", u"443", &Canon},
        {u"0.0.0.0", u"1", &Loopback},
    };
    InitLibrary();
    // Without this check the test could end up comparing the fallback with itself.
    ASSERT_EQ(getaddrinfo.Load(), &Win::GetAddrInfoW);
    for (const TCase& C : kCases) {
        SCOPED_TRACE(StringToUtf8(C.Node ? C.Node : u"(null)") + " " + StringToUtf8(C.Service));
        ADDRINFOW* System = nullptr;
        ASSERT_EQ(getaddrinfo(C.Node, C.Service, C.Hints, &System), 0);
        std::vector<TEntry> Expected;
        // The system's entries are first brought to the form the fallback gives. Raw socket
        // entries are dropped when the hints left the type open, flags are cleared, and the
        // protocol becomes 0 when none was asked for. What remains must match in content and
        // order.
        for (TEntry E : EntriesOf(System)) {
            if (E.SocketType == Win::SOCK_RAW && C.Hints->ai_socktype == 0) {
                continue; // the fallback gives stream and datagram entries only
            }
            E.Flags = 0;
            if (C.Hints->ai_protocol == 0) {
                E.Protocol = 0; // the fallback gives the protocol asked for
            }
            Expected.push_back(E);
        }
        // Copied before the list is freed; a missing name becomes empty text, which is also what
        // Ask reports.
        const string SystemName = System && System->ai_canonname ? System->ai_canonname : u"";
        // Each list goes back to the implementation that made it: this one through the bound
        // variable, the fallback's inside Ask.
        freeaddrinfo(System);

        const TAnswer Fallback = Ask(C.Node, C.Service, C.Hints);
        ASSERT_EQ(Fallback.Code, 0);
        std::vector<TEntry> Got = Fallback.Entries;
        for (TEntry& E : Got) {
            E.Flags = 0;
        }
        EXPECT_EQ(Got, Expected);
        EXPECT_EQ(Fallback.CanonicalName, SystemName);
    }
}

TEST_F(OvWship6Binding, ConcurrentLookupsAndConversions) {
    InitLibrary();
    InitIDNLibrary();
    constexpr int kThreads = 4;
    // Holds the threads until all four have arrived, so that their loops overlap.
    std::latch Start(kThreads);
    std::atomic<int32_t> Failures{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < kThreads; ++T) {
        // T is captured by value because the loop changes it while the thread is running; the
        // other captures refer to objects that live until after the joins.
        Threads.emplace_back([&, T] {
            Start.arrive_and_wait();
            const ADDRINFOW H = Hints(Win::AI_NUMERICHOST, AF_INET, SOCK_STREAM);
            for (int I = 0; I < 100; ++I) {
                const std::u16string Node = u"10.0." + IntToStr(T) + u"." + IntToStr(I);
                ADDRINFOW* List = nullptr;
                // The entry is read only when the code is 0, since at(0) on an empty answer would
                // throw inside the thread.
                const bool System = getaddrinfo(Node.c_str(), u"80", &H, &List) == 0 &&
                                    EntriesOf(List).at(0).Address == StringToUtf8(Node);
                freeaddrinfo(List);
                // The fallback is called directly while the system function stays bound, so both
                // run in the same round without rebinding anything.
                const TAnswer Fallback = Ask(Node.c_str(), u"80", &H);
                const bool Idn = IDNToPunnyCode(u"b\u00FCcher.test") == u"xn--bcher-kva.test" &&
                                 PunnyCodeToIDN(u"xn--bcher-kva.test") == u"b\u00FCcher.test";
                if (!System || Fallback.Code != 0 || Fallback.Entries.size() != 1 || !Idn) {
                    // Counted and not asserted here; the main thread judges the sum after the
                    // joins.
                    ++Failures;
                }
            }
        });
    }
    for (auto& T : Threads) {
        T.join();
    }
    EXPECT_EQ(Failures.load(), 0);
}

} // namespace Orvo

// ---- End to end, with a hosts file of the test's own
// ---------------------------------------------

#include "Support/TestNetns.h"

namespace {

/// 0 when node resolves to 127.0.0.77 through the bound getaddrinfo, else a
/// code naming the step that failed.
int ResolveBuecher() {
    Orvo::ADDRINFOW Hints{};
    Hints.ai_family = Orvo::AF_INET;
    Hints.ai_socktype = Orvo::SOCK_STREAM;
    Orvo::ADDRINFOW* List = nullptr;
    // The node is given in its international form while the hosts file holds only the ASCII form,
    // so success requires a conversion on the way.
    if (Orvo::getaddrinfo(u"b\u00FCcher.test", nullptr, &Hints, &List) != 0 || !List) {
        return 1;
    }
    const auto* In = reinterpret_cast<const Orvo::sockaddr_in*>(List->ai_addr);
    const bool Right = std::string(Orvo::Win::inet_ntoa(In->sin_addr)) == "127.0.0.77";
    // Freed before the verdict is returned, whether or not the address was right.
    Orvo::freeaddrinfo(List);
    return Right ? 0 : 2;
}

/// Runs ABody (given whether the fallback is bound) in a child whose
/// /etc/hosts is AHosts, first on the system's functions, then on the
/// fallback with the IDN functions bound. The child's result: 0, 10 plus the
/// system path's code, 20 plus the fallback's, or kNamespaceRefused.
int OnBothPaths(const std::string& AHosts, int (*ABody)(bool AFallback)) {
    // The parent gives up its bindings and hooks first, so the child starts unbound and its
    // InitLibrary makes a fresh choice.
    Orvo::CloseLibrary();
    Orvo::CloseIDNLibrary();
    Orvo::Win::ResetModuleHooks();
    return Orvo::Testing::RunWithFilesBoundOver({{AHosts, "/etc/hosts"}}, [ABody] {
        Orvo::InitLibrary(); // the system path
        // A result of exactly 10, or 20 further down, means the wrong implementation was bound and
        // ABody did not run on that path.
        if (Orvo::getaddrinfo.Load() != &Orvo::Win::GetAddrInfoW) {
            return 10;
        }
        if (const int Code = ABody(false)) {
            // ABody must return less than 10, or a failure on the system path would be taken for
            // one on the fallback. The bodies used here return at most 6.
            return 10 + Code;
        }
        // The system functions have to be unbound before the export is hidden and InitLibrary runs
        // again, so that the choice is made anew.
        Orvo::CloseLibrary();
        Orvo::Win::HideExport("WS2_32.DLL", "GetAddrInfoW");
        Orvo::InitLibrary(); // the fallback, over gethostbyname
        // The IDN functions are bound for the fallback part only. The system path has to convert
        // international names by itself.
        Orvo::InitIDNLibrary();
        if (Orvo::getaddrinfo.Load() != &Orvo::FallbackGetAddrInfo) {
            return 20;
        }
        if (const int Code = ABody(true)) {
            return 20 + Code;
        }
        return 0;
    });
}

constexpr const char* kNoHostsFile =
    "no mount namespace with a hosts file of its own (unshare or mount refused)";

} // namespace

TEST(OvWship6EndToEnd, InternationalNameResolvesFromTheHostsFileOnBothPaths) {
    Orvo::Testing::TTempDir Dir;
    const std::string Hosts = (Dir / "hosts").string();
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before the child reads it.
    std::ofstream(Hosts) << "127.0.0.1 localhost\n127.0.0.77 xn--bcher-kva.test\n";
    // The lambda captures nothing and so converts to the plain function pointer that OnBothPaths
    // takes. The flag is ignored because both paths must give the same address.
    const int Result = OnBothPaths(Hosts, [](bool) { return ResolveBuecher(); });
    if (Result == Orvo::Testing::kNamespaceRefused) {
        GTEST_SKIP() << kNoHostsFile;
    }
    EXPECT_EQ(Result, 0) << "1x: system path, 2x: fallback; x=1 not resolved, x=2 wrong address";
    Orvo::UninitializeWinSock();
}

namespace {

/// A host name of exactly ALength characters (ALength > 6): labels of 63
/// letters ALetter (DNS labels are at most 63 long) and a final ".test".
std::string LongName(size_t ALength, char ALetter) {
    std::string Name;
    // Builds the part before ".test", which is ALength - 5 characters long. For 300 the target is
    // 295: four labels of 63 with their dots make 256, and a last label of 39 completes it.
    while (Name.size() < ALength - 5) {
        if (!Name.empty()) {
            Name += '.';
        }
        Name += std::string(std::min<size_t>(63, ALength - 5 - Name.size()), ALetter);
    }
    if (Name.back() == '.') {
        Name.back() = ALetter;
    }
    return Name + ".test";
}

/// What a lookup with AI_CANONNAME through the bound getaddrinfo gave: the
/// code, the first address and the canonical name.
struct TLongAnswer {
    // Stays -1 until the lookup has run, so a default answer is not mistaken for success.
    int32_t Code = -1;
    std::string Address;
    std::string Canonical;
};

TLongAnswer ResolveLong(const std::string& ANode) {
    Orvo::ADDRINFOW Hints{};
    Hints.ai_flags = Orvo::Win::AI_CANONNAME;
    Hints.ai_family = Orvo::AF_INET;
    Hints.ai_socktype = Orvo::SOCK_STREAM;
    Orvo::ADDRINFOW* List = nullptr;
    TLongAnswer Answer;
    // The converted name is a temporary that lives until the end of this statement, long enough
    // for the call to read it.
    Answer.Code = Orvo::getaddrinfo(Orvo::AsciiToString(ANode).c_str(), nullptr, &Hints, &List);
    if (Answer.Code == 0 && List) {
        const auto* In = reinterpret_cast<const Orvo::sockaddr_in*>(List->ai_addr);
        Answer.Address = Orvo::Win::inet_ntoa(In->sin_addr);
        if (List->ai_canonname) {
            // The text belongs to the list and is copied before the list is freed.
            Answer.Canonical = Orvo::StringToUtf8(List->ai_canonname);
        }
        Orvo::freeaddrinfo(List);
    }
    return Answer;
}

/// The hosts file's long names: nodes of 300 and 1024 characters with an
/// alias of the same length each, one of 1025, and a short alias of a
/// 1030-character official name.
struct TLongHost {
    std::string Node;
    std::string Address;
    // The first name on the host's line in the hosts file. The canonical name of an alias is this
    // one and not the alias.
    std::string Canonical;
    // When false, the fallback must answer 11001 while the system path still resolves the host.
    bool OnFallback; // within the fallback's 1024 characters
};

std::vector<TLongHost> LongHosts() {
    // The letters differ between the hosts so that no name is a shortened form of another, and a
    // name that was cut short could not match the wrong line.
    const std::string N300 = LongName(300, 'a');
    const std::string N1024 = LongName(1024, 'b');
    return {
        {N300, "127.0.0.31", N300, true},
        {LongName(300, 'c'), "127.0.0.31", N300, true},
        {N1024, "127.0.0.32", N1024, true},
        {LongName(1024, 'd'), "127.0.0.32", N1024, true},
        {LongName(1025, 'e'), "127.0.0.33", LongName(1025, 'e'), false},
        {"short.test", "127.0.0.34", LongName(1030, 'f'), false},
    };
}

/// 0 when every long host resolves as it should on the bound path, else
/// the case's number (1-based).
int ResolveLongHosts(bool AFallback) {
    const std::vector<TLongHost> Hosts = LongHosts();
    for (size_t I = 0; I < Hosts.size(); ++I) {
        const TLongHost& H = Hosts[I];
        const TLongAnswer Answer = ResolveLong(H.Node);
        // The conditional applies to the whole of "!AFallback || H.OnFallback". The system path
        // must resolve all six hosts. The fallback must resolve the first four and refuse the last
        // two, one for its 1025-character node and one for its 1030-character official name.
        const bool Right =
            !AFallback || H.OnFallback
                ? Answer.Code == 0 && Answer.Address == H.Address && Answer.Canonical == H.Canonical
                : Answer.Code == 11001;
        if (!Right) {
            // Counting from 1 keeps 0 free for success; with the offsets of OnBothPaths, 25 means
            // the fifth host failed on the fallback.
            return static_cast<int>(I + 1);
        }
    }
    return 0;
}

} // namespace

TEST(OvWship6EndToEnd, LongNamesAndAliasesResolveOnBothPaths) {
    Orvo::Testing::TTempDir Dir;
    const std::string Hosts = (Dir / "hosts").string();
    {
        // The inner block closes the file, and with that flushes it, before the child process
        // reads it.
        const std::vector<TLongHost> Long = LongHosts();
        std::ofstream File(Hosts);
        File << "127.0.0.1 localhost\n";
        // A hosts line holds the address, the official name and then aliases. Entries 0 and 1
        // therefore share a line, as do 2 and 3, and each pair has the first node as its canonical
        // name.
        File << Long[0].Address << ' ' << Long[0].Node << ' ' << Long[1].Node << '\n';
        File << Long[2].Address << ' ' << Long[2].Node << ' ' << Long[3].Node << '\n';
        File << Long[4].Address << ' ' << Long[4].Node << '\n';
        // Here the order is turned round: the 1030-character name comes first as the official one,
        // and the node that is looked up is its short alias.
        File << Long[5].Address << ' ' << Long[5].Canonical << ' ' << Long[5].Node << '\n';
        // Confirms that LongName hit the lengths exactly. One character off and the cases would no
        // longer sit on both sides of the 1024 limit.
        ASSERT_EQ(Long[0].Node.size(), 300u);
        ASSERT_EQ(Long[3].Node.size(), 1024u);
        ASSERT_EQ(Long[4].Node.size(), 1025u);
    }
    const int Result = OnBothPaths(Hosts, &ResolveLongHosts);
    if (Result == Orvo::Testing::kNamespaceRefused) {
        GTEST_SKIP() << kNoHostsFile;
    }
    // 300 and 1024 characters, each as node and as alias, resolve on both
    // paths with the canonical name whole; over 1024 the fallback says 11001.
    EXPECT_EQ(Result, 0) << "1x: system path, 2x: fallback; x: the case of LongHosts, 1-based";
    Orvo::UninitializeWinSock();
}
