//===- Tests/Platform/Iphlpapi/IphlpapiTest.cpp - The iphlpapi.dll module ----------===//
#include "Orvo/Platform/Iphlpapi.h"

#include "Orvo/Platform/Linux/Iphlpapi/IphlpapiBridge.h"
#include "Orvo/Platform/Modules.h"
#include "Support/TestNetns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Orvo::Win;
using Orvo::Testing::InterfaceIndex;
using Orvo::Testing::KnownAddressSetup;
using Orvo::Testing::RunInNetworkNamespace;

/// A heap buffer of a query, 8-byte aligned.
struct TBuffer {
    // The 64-bit element type is what gives the alignment: the tests cast this storage to record
    // types and read them in place.
    std::vector<uint64_t> Words;
    // The size in bytes that was asked for. The storage behind it is larger, so bounds are checked
    // against this number and not against Words.
    ULONG Size = 0;
    void* Data() { return Words.data(); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(Words.data()); }
    void Resize(ULONG ASize) {
        // Rounds up to whole words and adds one spare: 20 bytes give 27 / 8 + 1 = 4 words. A size
        // of 0 still allocates one word, so Data() is then not null. The assign also zeroes what
        // an earlier query left, which lets a test reuse one buffer.
        Words.assign((ASize + 7) / 8 + 1, 0);
        Size = ASize;
    }
    /// True when APointer lies inside the first Size bytes.
    bool Holds(const void* APointer) const {
        const auto* P = static_cast<const uint8_t*>(APointer);
        // Half-open range: a pointer just past the last requested byte fails, even though it may
        // still lie in the spare storage. Only the start of the pointed-to object is tested, not
        // its end.
        return P >= Bytes() && P < Bytes() + Size;
    }
};

/// Asks with no buffer, expects ATooSmall and a size, then asks again with a
/// buffer of exactly that size. Returns the second answer.
template <class T, class TQuery> ULONG Ask(TBuffer& VBuffer, ULONG ATooSmall, TQuery AQuery) {
    // A null buffer with size 0 makes the first call a pure size question.
    ULONG Size = 0;
    const ULONG First = AQuery(static_cast<T*>(nullptr), &Size);
    // Any other answer, such as ERROR_NO_DATA, goes straight to the caller, and VBuffer keeps
    // whatever it held before.
    if (First != ATooSmall) {
        return First;
    }
    VBuffer.Resize(Size);
    // Size still holds the number the first call wrote, so it now states the capacity. The query
    // gets no slack: it must fit in the size it reported itself.
    return AQuery(static_cast<T*>(VBuffer.Data()), &Size);
}

// By default asks for both address families and leaves nothing out. The lambda binds the family,
// the flags and the null reserved argument, which brings the five-argument call to the
// two-argument form Ask expects.
ULONG AskAdapters(TBuffer& VBuffer, ULONG AFamily = AF_UNSPEC, ULONG AFlags = 0) {
    return Ask<IP_ADAPTER_ADDRESSES>(
        VBuffer, ERROR_BUFFER_OVERFLOW, [&](IP_ADAPTER_ADDRESSES* ABuffer, ULONG* ASize) {
            return GetAdaptersAddresses(AFamily, AFlags, nullptr, ABuffer, ASize);
        });
}

// Takes the bytes in memory order. Addresses and masks are stored in network order, so the first
// byte is the leftmost number and no swap is needed.
std::string DottedOf(const uint8_t* ABytes) {
    return std::to_string(ABytes[0]) + "." + std::to_string(ABytes[1]) + "." +
           std::to_string(ABytes[2]) + "." + std::to_string(ABytes[3]);
}

/// "a.b.c.d/len state" or "xxxx:...:xxxx/len state" (lower-case hex groups).
std::string AddressLine(const IP_ADAPTER_UNICAST_ADDRESS& AAddress) {
    // The family decides how the generic address is read; everything that is not AF_INET is taken
    // as IPv6.
    const sockaddr* Address = AAddress.Address.lpSockaddr;
    std::string Text;
    if (Address->sa_family == AF_INET) {
        Text = DottedOf(reinterpret_cast<const sockaddr_in*>(Address)->sin_addr.S_un_b);
    } else {
        const uint8_t* Bytes = reinterpret_cast<const sockaddr_in6*>(Address)->sin6_addr.Byte;
        // Room for a colon, four hex digits and the terminating null, six characters at most.
        char Group[8];
        // Joins two bytes, high byte first: 0xfd and 0x00 give 253 * 256 + 0 = fd00. Leading zeros
        // are dropped but runs of zero groups are not shortened, so the loopback address reads
        // 0:0:0:0:0:0:0:1.
        for (int I = 0; I < 16; I += 2) {
            std::snprintf(Group, sizeof(Group), "%s%x", I ? ":" : "",
                          Bytes[I] * 256 + Bytes[I + 1]);
            Text += Group;
        }
    }
    // The state is printed as its number: 1 is tentative, 2 duplicate, 3 deprecated and 4
    // preferred.
    return Text + "/" + std::to_string(AAddress.OnLinkPrefixLength) + " " +
           std::to_string(AAddress.DadState);
}

// Each UTF-16 unit outside ASCII becomes one '?', so this suits only comparisons with ASCII texts;
// the test of decoded names compares the UTF-16 text itself. AText must not be null, as it is read
// at once.
std::string Narrow(const WCHAR* AText) {
    std::string Result;
    for (; *AText; ++AText) {
        Result += *AText < 0x80 ? static_cast<char>(*AText) : '?';
    }
    return Result;
}

/// One adapter as the test compares it.
struct TAdapterView {
    uint32_t Index;
    std::string Name, FriendlyName, Description;
    ULONG IfType;
    std::vector<std::string> Addresses;
    // Compares member by member, and Addresses in order. Where the order of addresses is not part
    // of the expectation, the test has to sort them first.
    bool operator==(const TAdapterView&) const = default;
};

// GoogleTest finds this function by its name and argument type and uses it to show both lists when
// a comparison fails.
void PrintTo(const TAdapterView& A, std::ostream* AOut) {
    *AOut << A.Index << " " << A.Name << " '" << A.FriendlyName << "' '" << A.Description << "' "
          << A.IfType << " [";
    for (const std::string& Line : A.Addresses) {
        *AOut << Line << "; ";
    }
    *AOut << "]";
}

/// The adapters of a filled buffer; every pointer must lie inside it.
std::vector<TAdapterView> ViewsOf(const TBuffer& ABuffer) {
    // Call this only after a query succeeded: the start of the buffer is taken as the first
    // record, and the Next links lead to the others.
    std::vector<TAdapterView> Views;
    for (auto* A =
             static_cast<const IP_ADAPTER_ADDRESSES*>(static_cast<const void*>(ABuffer.Bytes()));
         A; A = A->Next) {
        EXPECT_TRUE(ABuffer.Holds(A));
        EXPECT_EQ(A->Length, sizeof(IP_ADAPTER_ADDRESSES));
        // The texts are stored behind the records in the same block. The caller owns only that
        // block, so a pointer leading out of it would refer to memory the caller does not control.
        EXPECT_TRUE(ABuffer.Holds(A->AdapterName) && ABuffer.Holds(A->FriendlyName) &&
                    ABuffer.Holds(A->Description) && ABuffer.Holds(A->DnsSuffix));
        TAdapterView View{
            A->IfIndex, A->AdapterName, Narrow(A->FriendlyName), Narrow(A->Description), A->IfType,
            {}};
        for (auto* U = A->FirstUnicastAddress; U; U = U->Next) {
            EXPECT_TRUE(ABuffer.Holds(U) && ABuffer.Holds(U->Address.lpSockaddr));
            // The literal sizes pin the Windows layouts: 2 + 2 + 4 + 8 = 16 bytes for sockaddr_in
            // and 2 + 2 + 4 + 16 + 4 = 28 for sockaddr_in6.
            EXPECT_EQ(U->Address.iSockaddrLength,
                      U->Address.lpSockaddr->sa_family == AF_INET ? 16 : 28);
            View.Addresses.push_back(AddressLine(*U));
        }
        Views.push_back(std::move(View));
    }
    return Views;
}

TEST(IphlpapiTest, AdaptersAddressesReportTheNamespaceExactly) {
    RUN_IN_NAMESPACE(KnownAddressSetup(), [] {
        TBuffer Buffer;
        ASSERT_EQ(AskAdapters(Buffer), ERROR_SUCCESS);
        std::vector<TAdapterView> Views = ViewsOf(Buffer);
        // IPv6 addresses of one adapter are compared as a set; their order is
        // the kernel's (the getifaddrs comparison checks it).
        for (TAdapterView& View : Views) {
            // Only IPv6 texts contain a colon. The IPv4 lines in front keep their order and are
            // compared in it. For an adapter without IPv6 the search gives the end, and the sort
            // has nothing to do.
            auto FirstIPv6 =
                std::find_if(View.Addresses.begin(), View.Addresses.end(),
                             [](const std::string& L) { return L.find(':') != L.npos; });
            std::sort(FirstIPv6, View.Addresses.end());
        }
        // Indexes are looked up at run time because the kernel assigns them. The description is
        // the interface's alias, as for ovt0, and the plain name where there is none.
        std::vector<TAdapterView> Expected = {
            {InterfaceIndex("lo"),
             "lo",
             "lo",
             "lo",
             IF_TYPE_SOFTWARE_LOOPBACK,
             {"127.0.0.1/8 4", "0:0:0:0:0:0:0:1/128 4"}},
            {InterfaceIndex("ovt1"),
             "ovt1",
             "ovt1",
             "ovt1",
             IF_TYPE_ETHERNET_CSMACD,
             {"fd00:2:0:0:0:0:0:1/80 4"}},
            {InterfaceIndex("ovt0"),
             "ovt0",
             "ovt0",
             "Port zero",
             IF_TYPE_ETHERNET_CSMACD,
             {"10.20.30.40/24 4", "10.20.31.1/16 4", "fd00:1:0:0:0:0:0:5/64 4",
              "fd00:1:0:0:0:0:0:6/64 1", "fd00:1:0:0:0:0:0:7/64 3"}},
        };
        // Only the expected list is sorted. Views stays as the query gave it, so the comparison
        // also demands that adapters come in ascending index order.
        std::sort(Expected.begin(), Expected.end(),
                  [](const TAdapterView& A, const TAdapterView& B) { return A.Index < B.Index; });
        EXPECT_EQ(Views, Expected);

        // One family: only adapters that have an address of it, only those addresses.
        ASSERT_EQ(AskAdapters(Buffer, AF_INET), ERROR_SUCCESS);
        Views = ViewsOf(Buffer);
        // These are lo and ovt0, since ovt1 has only an IPv6 address. The two IPv4 addresses
        // expected next therefore belong to the second record.
        ASSERT_EQ(Views.size(), 2u);
        EXPECT_EQ(Views[1].Addresses,
                  (std::vector<std::string>{"10.20.30.40/24 4", "10.20.31.1/16 4"}));
        // All three adapters have IPv6, so none drops out, but the two IPv4 addresses of ovt0 do:
        // its five addresses become three. A skipped friendly name is an empty text and not a null
        // pointer, as ViewsOf checks the pointer and reads it.
        ASSERT_EQ(AskAdapters(Buffer, AF_INET6, GAA_FLAG_SKIP_FRIENDLY_NAME), ERROR_SUCCESS);
        Views = ViewsOf(Buffer);
        ASSERT_EQ(Views.size(), 3u);
        EXPECT_EQ(Views[0].FriendlyName, "");
        EXPECT_EQ(Views[2].Addresses.size(), 3u);
        ASSERT_EQ(AskAdapters(Buffer, AF_UNSPEC, GAA_FLAG_SKIP_UNICAST), ERROR_SUCCESS);
        for (const TAdapterView& View : ViewsOf(Buffer)) {
            EXPECT_TRUE(View.Addresses.empty());
        }
    });
}

TEST(IphlpapiTest, AdapterRecordsCarryLinkState) {
    RUN_IN_NAMESPACE(KnownAddressSetup(), [] {
        TBuffer Buffer;
        ASSERT_EQ(AskAdapters(Buffer), ERROR_SUCCESS);
        for (auto* A = static_cast<IP_ADAPTER_ADDRESSES*>(Buffer.Data()); A; A = A->Next) {
            SCOPED_TRACE(A->AdapterName);
            EXPECT_EQ(A->OperStatus, IfOperStatusUp);
            EXPECT_EQ(A->Flags & IP_ADAPTER_RECEIVE_ONLY, 0u);
            EXPECT_EQ(A->Ipv6IfIndex, A->IfIndex); // every adapter here has IPv6
            // Only ovt1 has no IPv4 address, so it is the one adapter whose flag must be clear.
            EXPECT_EQ((A->Flags & IP_ADAPTER_IPV4_ENABLED) != 0,
                      std::string(A->AdapterName) != "ovt1");
            // An Ethernet hardware address has six bytes; the loopback is reported with none.
            EXPECT_EQ(A->PhysicalAddressLength, std::string(A->AdapterName) == "lo" ? 0u : 6u);
            EXPECT_GT(A->Mtu, 0u);
        }
    });
}

TEST(IphlpapiTest, TooSmallBuffersAreLeftAloneAndTheSizeIsWrittenBack) {
    RUN_IN_NAMESPACE(KnownAddressSetup(), [] {
        struct TCase {
            const char* Name;
            ULONG TooSmall;
            // One signature for all four queries. The lambdas capture nothing, so they convert to
            // this plain function pointer, and each casts the buffer to its own record type.
            ULONG (*Query)(void* ABuffer, ULONG* ASize);
        };
        const TCase Cases[] = {
            {"GetAdaptersAddresses", ERROR_BUFFER_OVERFLOW,
             [](void* B, ULONG* S) {
                 return GetAdaptersAddresses(AF_UNSPEC, 14, nullptr,
                                             static_cast<IP_ADAPTER_ADDRESSES*>(B), S);
             }},
            {"GetAdaptersInfo", ERROR_BUFFER_OVERFLOW,
             [](void* B, ULONG* S) {
                 return GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(B), S);
             }},
            {"GetIpAddrTable", ERROR_INSUFFICIENT_BUFFER,
             [](void* B, ULONG* S) {
                 return GetIpAddrTable(static_cast<MIB_IPADDRTABLE*>(B), S, kFalse);
             }},
            {"GetUniDirectionalAdapterInfo", ERROR_MORE_DATA,
             [](void* B, ULONG* S) {
                 return GetUniDirectionalAdapterInfo(
                     static_cast<IP_UNIDIRECTIONAL_ADAPTER_ADDRESS*>(B), S);
             }},
        };
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(Case.Name);
            ULONG Needed = 0;
            ASSERT_EQ(Case.Query(nullptr, &Needed), Case.TooSmall);
            // Must hold before the next step: Needed - 1 would wrap to the largest ULONG if Needed
            // were 0.
            ASSERT_GT(Needed, 0u);
            // One byte too few is the tightest failing case. The fill pattern shows whether the
            // query wrote a part of its answer before giving up.
            std::vector<uint8_t> Short(Needed - 1, 0xA5);
            ULONG Size = Needed - 1;
            EXPECT_EQ(Case.Query(Short.data(), &Size), Case.TooSmall);
            // Size went in as Needed - 1, so equality proves the query replaced the capacity with
            // the size it needs.
            EXPECT_EQ(Size, Needed);
            EXPECT_TRUE(
                std::all_of(Short.begin(), Short.end(), [](uint8_t B) { return B == 0xA5; }));
            // The same size without the missing byte must succeed, which fixes the limit from both
            // sides.
            TBuffer Exact;
            Exact.Resize(Needed);
            Size = Needed;
            EXPECT_EQ(Case.Query(Exact.Data(), &Size), ERROR_SUCCESS);
        }
        ULONG Size = 0;
        EXPECT_EQ(GetIpAddrTable(nullptr, &Size, kFalse), ERROR_INSUFFICIENT_BUFFER);
        // The row count takes 4 bytes, then comes one row per IPv4 address. ovt1 has none and adds
        // no row.
        EXPECT_EQ(Size, 4u + 3u * sizeof(MIB_IPADDRROW)); // 127.0.0.1 and the two of ovt0
        // The previous call left the table's size here; back to 0, the next call is a size
        // question again.
        Size = 0;
        EXPECT_EQ(GetUniDirectionalAdapterInfo(nullptr, &Size), ERROR_MORE_DATA);
        // Only the count field: no adapter qualifies, yet the empty list still needs its 4 bytes,
        // hence ERROR_MORE_DATA and not success.
        EXPECT_EQ(Size, 4u);
    });
}

TEST(IphlpapiTest, NothingToReportIsNoData) {
    // A fresh namespace has only its loopback interface, down and without addresses.
    RUN_IN_NAMESPACE(std::vector<std::string>{}, [] {
        ULONG Size = 0;
        // The loopback is not listed by this query, so nothing remains.
        EXPECT_EQ(GetAdaptersInfo(nullptr, &Size), ERROR_NO_DATA);
        // Asking for one family leaves out adapters without an address of it, here the only one.
        // The call with AF_UNSPEC below still reports that adapter.
        EXPECT_EQ(GetAdaptersAddresses(AF_INET, 0, nullptr, nullptr, &Size), ERROR_NO_DATA);
        EXPECT_EQ(GetAdaptersAddresses(AF_INET6, 0, nullptr, nullptr, &Size), ERROR_NO_DATA);
        TBuffer Buffer;
        ASSERT_EQ(AskAdapters(Buffer), ERROR_SUCCESS);
        const std::vector<TAdapterView> Views = ViewsOf(Buffer);
        ASSERT_EQ(Views.size(), 1u);
        EXPECT_EQ(Views[0].Name, "lo");
        EXPECT_TRUE(Views[0].Addresses.empty());
        EXPECT_EQ(static_cast<IP_ADAPTER_ADDRESSES*>(Buffer.Data())->OperStatus, IfOperStatusDown);
        // The address table is empty, not missing.
        Size = 0;
        EXPECT_EQ(GetIpAddrTable(nullptr, &Size, kTrue), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(Size, 4u);
        // Size is still 4 from the size question, which one table on the stack covers. The 99
        // shows that the query really writes the zero count.
        MIB_IPADDRTABLE Table{};
        Table.dwNumEntries = 99;
        EXPECT_EQ(GetIpAddrTable(&Table, &Size, kTrue), ERROR_SUCCESS);
        EXPECT_EQ(Table.dwNumEntries, 0u);
    });
}

TEST(IphlpapiTest, AdaptersInfoListsIPv4PerAdapterWithoutLoopback) {
    RUN_IN_NAMESPACE(KnownAddressSetup(), [] {
        TBuffer Buffer;
        // GetAdaptersInfo already takes just a buffer and a size, so it is passed without a
        // wrapper.
        ASSERT_EQ(Ask<IP_ADAPTER_INFO>(Buffer, ERROR_BUFFER_OVERFLOW, GetAdaptersInfo),
                  ERROR_SUCCESS);
        struct TView {
            uint32_t Index;
            std::string Name, Description;
            UINT Type;
            std::vector<std::string> Addresses;
            bool operator==(const TView&) const = default;
        };
        std::vector<TView> Views;
        for (auto* A = static_cast<const IP_ADAPTER_INFO*>(Buffer.Data()); A; A = A->Next) {
            EXPECT_TRUE(Buffer.Holds(A));
            TView View{A->Index, A->AdapterName, A->Description, A->Type, {}};
            for (const IP_ADDR_STRING* E = &A->IpAddressList; E; E = E->Next) {
                EXPECT_TRUE(Buffer.Holds(E));
                View.Addresses.push_back(std::string(E->IpAddress.String) + "/" + E->IpMask.String);
            }
            Views.push_back(std::move(View));
        }
        std::vector<TView> Expected = {
            {InterfaceIndex("ovt1"), "ovt1", "ovt1", IF_TYPE_ETHERNET_CSMACD, {"0.0.0.0/0.0.0.0"}},
            {InterfaceIndex("ovt0"),
             "ovt0",
             "Port zero",
             IF_TYPE_ETHERNET_CSMACD,
             {"10.20.30.40/255.255.255.0", "10.20.31.1/255.255.0.0"}},
        };
        std::sort(Expected.begin(), Expected.end(),
                  [](const TView& A, const TView& B) { return A.Index < B.Index; });
        EXPECT_TRUE(Views == Expected);
    });
}

TEST(IphlpapiTest, IpAddrTableInSystemOrderOrByAddress) {
    RUN_IN_NAMESPACE(KnownAddressSetup(), [] {
        for (BOOL Order : {kFalse, kTrue}) {
            SCOPED_TRACE(Order);
            TBuffer Buffer;
            ASSERT_EQ(Ask<MIB_IPADDRTABLE>(Buffer, ERROR_INSUFFICIENT_BUFFER,
                                           [&](MIB_IPADDRTABLE* B, ULONG* S) {
                                               return GetIpAddrTable(B, S, Order);
                                           }),
                      ERROR_SUCCESS);
            const auto* Table = static_cast<const MIB_IPADDRTABLE*>(Buffer.Data());
            const MIB_IPADDRROW* Rows = Table->table;
            std::vector<std::string> Lines;
            for (DWORD I = 0; I < Table->dwNumEntries; ++I) {
                uint8_t Address[4], Mask[4];
                // The DWORDs hold the address in network byte order, so copying them yields the
                // bytes in the order of the dotted text on any host.
                std::memcpy(Address, &Rows[I].dwAddr, 4);
                std::memcpy(Mask, &Rows[I].dwMask, 4);
                Lines.push_back(DottedOf(Address) + "/" + DottedOf(Mask) + "@" +
                                std::to_string(Rows[I].dwIndex));
            }
            const std::string Lo = "127.0.0.1/255.0.0.0@" + std::to_string(InterfaceIndex("lo"));
            const std::string Ovt0 = std::to_string(InterfaceIndex("ovt0"));
            const std::string A = "10.20.30.40/255.255.255.0@" + Ovt0;
            const std::string B = "10.20.31.1/255.255.0.0@" + Ovt0;
            const std::vector<std::string> Expected =
                Order ? std::vector<std::string>{A, B, Lo} : std::vector<std::string>{Lo, A, B};
            EXPECT_EQ(Lines, Expected);
        }
    });
}

TEST(IphlpapiTest, ParameterErrors) {
    ULONG Size = 0;
    // Stands in for the reserved argument, which must be null; its address alone makes the call
    // invalid.
    int Reserved = 0;
    EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, &Reserved, nullptr, &Size),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetAdaptersAddresses(AF_UNIX, 0, nullptr, nullptr, &Size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetIpAddrTable(nullptr, nullptr, kFalse), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetUniDirectionalAdapterInfo(nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ConvertLengthToIpv4Mask(8, nullptr), ERROR_INVALID_PARAMETER);
    // None of the refused calls may have written a size.
    EXPECT_EQ(Size, 0u);
}

TEST(IphlpapiTest, ConvertLengthToIpv4Mask) {
    struct TCase {
        ULONG Length;
        DWORD Result;
        const char* Mask;
    };
    // The rows cover the ends and the byte borders. Length 9 fills the first byte and sets the top
    // bit of the second: 255.128.0.0. A length above 32 is an error, yet the mask is still
    // written, with all bits set.
    const TCase Cases[] = {
        {0, ERROR_SUCCESS, "0.0.0.0"},
        {1, ERROR_SUCCESS, "128.0.0.0"},
        {9, ERROR_SUCCESS, "255.128.0.0"},
        {24, ERROR_SUCCESS, "255.255.255.0"},
        {31, ERROR_SUCCESS, "255.255.255.254"},
        {32, ERROR_SUCCESS, "255.255.255.255"},
        {33, ERROR_INVALID_PARAMETER, "255.255.255.255"},
        {0xFFFFFFFFu, ERROR_INVALID_PARAMETER, "255.255.255.255"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Length);
        // A start value that matches no expected mask, so a call that fails to write shows up,
        // also for the refused lengths.
        ULONG Mask = 0x12345678;
        EXPECT_EQ(ConvertLengthToIpv4Mask(Case.Length, &Mask), Case.Result);
        uint8_t Bytes[4];
        std::memcpy(Bytes, &Mask, 4);
        EXPECT_EQ(DottedOf(Bytes), Case.Mask);
    }
}

// ---- Records from a snapshot of the test's own ------------------------------------

using namespace Orvo::Win::IphlpBridge;

// The source is installed as a plain function and cannot carry data of its own, so tests hand it
// the interfaces and the error through these two variables. Fill them before the first query.
std::vector<TInterface> gSnapshot;
int gSnapshotError = 0;

// Hands out a copy, so every query of a test starts from the same interfaces. The result is 0 for
// success or an errno value.
int TestSource(std::vector<TInterface>& VInterfaces) {
    VInterfaces = gSnapshot;
    return gSnapshotError;
}

class IphlpapiSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { SetInterfaceSourceForTesting(TestSource); }
    void TearDown() override {
        // Null ends the replacement, so later tests read the system again. The variables are
        // emptied too, because they outlive the fixture and the next test may count on an empty
        // snapshot when it numbers its interfaces.
        SetInterfaceSourceForTesting(nullptr);
        gSnapshot.clear();
        gSnapshotError = 0;
    }
    // Builds fd00::ALast with prefix 64; the flags are what the tests vary.
    static TInterfaceAddress V6(uint8_t ALast, uint32_t AFlags) {
        TInterfaceAddress A;
        A.Family = kFamilyInet6;
        A.Address[0] = 0xFD;
        A.Address[15] = ALast;
        A.PrefixLength = 64;
        A.Flags = AFlags;
        return A;
    }
};

TEST_F(IphlpapiSnapshotTest, KindsAndAddressFlagsMapToWindowsValues) {
    // The Windows interface types are given as numbers, so the check does not depend on the
    // library's own constants.
    const std::pair<TLinkKind, ULONG> Kinds[] = {
        {TLinkKind::Loopback, 24}, {TLinkKind::Ethernet, 6}, {TLinkKind::Wireless, 71},
        {TLinkKind::Tunnel, 131},  {TLinkKind::Other, 1},
    };
    for (const auto& [Kind, Type] : Kinds) {
        TInterface Link;
        Link.Index = static_cast<uint32_t>(gSnapshot.size() + 1);
        Link.Name = "if" + std::to_string(Link.Index);
        Link.Kind = Kind;
        gSnapshot.push_back(Link);
    }
    // The fourth address carries two flags: failed duplicate detection outranks tentative and
    // gives 2, not 1. Permanent and secondary do not affect the state, so the fifth stays at 4.
    gSnapshot[1].Addresses = {V6(1, 0), V6(2, kAddrTentative), V6(3, kAddrDeprecated),
                              V6(4, kAddrDadFailed | kAddrTentative),
                              V6(5, kAddrPermanent | kAddrSecondary)};
    TBuffer Buffer;
    ASSERT_EQ(AskAdapters(Buffer), ERROR_SUCCESS);
    const std::vector<TAdapterView> Views = ViewsOf(Buffer);
    // Stops the test on a wrong count, as the loop uses the same index for both lists.
    ASSERT_EQ(Views.size(), std::size(Kinds));
    for (size_t I = 0; I < Views.size(); ++I) {
        EXPECT_EQ(Views[I].IfType, Kinds[I].second);
    }
    EXPECT_EQ(Views[1].Addresses,
              (std::vector<std::string>{"fd00:0:0:0:0:0:0:1/64 4", "fd00:0:0:0:0:0:0:2/64 1",
                                        "fd00:0:0:0:0:0:0:3/64 3", "fd00:0:0:0:0:0:0:4/64 2",
                                        "fd00:0:0:0:0:0:0:5/64 4"}));
}

TEST_F(IphlpapiSnapshotTest, NamesKeepTheirBytesAndTextsDecodeAsUtf8) {
    TInterface Link;
    Link.Index = 7;
    Link.Name = "br\xC3\xBC\xFF";    // "brü" and a byte that is not UTF-8
    Link.Alias = "Caf\xC3\xA9 link"; // "Café link"
    Link.Kind = TLinkKind::Ethernet;
    gSnapshot = {Link};
    TBuffer Buffer;
    ASSERT_EQ(AskAdapters(Buffer), ERROR_SUCCESS);
    const auto* A = static_cast<const IP_ADAPTER_ADDRESSES*>(Buffer.Data());
    // The narrow name is passed through byte for byte, including the one that is not UTF-8.
    EXPECT_STREQ(A->AdapterName, Link.Name.c_str());
    // In the wide text C3 BC becomes U+00FC, and the invalid FF becomes one replacement character
    // instead of failing the query.
    EXPECT_EQ(std::u16string(A->FriendlyName), u"br\u00FC\uFFFD");
    EXPECT_EQ(std::u16string(A->Description), u"Caf\u00E9 link");
    EXPECT_EQ(std::u16string(A->DnsSuffix), u"");
    // GetAdaptersInfo keeps the alias's bytes.
    ASSERT_EQ(Ask<IP_ADAPTER_INFO>(Buffer, ERROR_BUFFER_OVERFLOW, GetAdaptersInfo), ERROR_SUCCESS);
    EXPECT_STREQ(static_cast<const IP_ADAPTER_INFO*>(Buffer.Data())->Description,
                 Link.Alias.c_str());
}

TEST_F(IphlpapiSnapshotTest, AFailedReadingIsTheSystemError) {
    // The snapshot is empty as well, which alone would lead to other answers such as
    // ERROR_NO_DATA. The reading's error must come first.
    gSnapshotError = 13; // EACCES
    ULONG Size = 0;
    EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &Size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetAdaptersInfo(nullptr, &Size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetIpAddrTable(nullptr, &Size, kFalse), ERROR_ACCESS_DENIED);
    // A failed reading leaves the size alone, so a caller cannot mistake it for a buffer to
    // allocate.
    EXPECT_EQ(Size, 0u);
}

TEST(IphlpapiTest, TheModuleExportsTheFiveQueries) {
    const HMODULE Module = LoadLibraryA("IPHLPAPI.DLL");
    ASSERT_NE(Module, 0u);
    // The export must be the very function this program links to, so a caller that binds by name
    // and one that calls directly reach the same code.
    EXPECT_EQ(GetProcAddress(Module, "GetAdaptersAddresses"),
              reinterpret_cast<void*>(&GetAdaptersAddresses));
    EXPECT_EQ(GetProcAddress(Module, "GetAdaptersInfo"), reinterpret_cast<void*>(&GetAdaptersInfo));
    EXPECT_EQ(GetProcAddress(Module, "GetIpAddrTable"), reinterpret_cast<void*>(&GetIpAddrTable));
    EXPECT_EQ(GetProcAddress(Module, "GetUniDirectionalAdapterInfo"),
              reinterpret_cast<void*>(&GetUniDirectionalAdapterInfo));
    EXPECT_EQ(GetProcAddress(Module, "ConvertLengthToIpv4Mask"),
              reinterpret_cast<void*>(&ConvertLengthToIpv4Mask));
    // Gives back the reference taken by LoadLibraryA.
    EXPECT_EQ(FreeLibrary(Module), kTrue);
}

} // namespace
