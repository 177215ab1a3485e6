//===- Tests/System/OvStackWindowsAddressesTest.cpp - Local addresses over IP Helper -===//
#include "Orvo/System/OvStackWindowsAddresses.h"

#include "Orvo/Platform/Iphlpapi.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/Rtl/RtlSysUtils.h"
#include "Orvo/System/OvStackBSDBase.h"
#include "Support/TestFiles.h"
#include "Support/TestNetns.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace Orvo;
using Orvo::Testing::InterfaceIndex;
using Orvo::Testing::KnownAddressSetup;
using Orvo::Testing::RunInNetworkNamespace;
using Win::ULONG;

/// A BSD-layer stack whose 16-bit byte order has a body, for the address texts.
class TAddressStack : public TOvStackBSDBase {
public:
    using TOvStack::NetworkToHost;
    // Swaps the two bytes whatever the host's order, so 0x2001 becomes 0x0120; that is the right
    // conversion on a little-endian host. The using-declaration above keeps the base class's other
    // overloads visible, which this override would otherwise hide.
    uint16_t NetworkToHost(uint16_t AValue) override {
        return static_cast<uint16_t>((AValue >> 8) | (AValue << 8));
    }
};

/// One item as the tests compare it.
struct TItem {
    TOvIPVersion Version;
    std::string Address;
    std::string Mask; // IPv4 only
    // For an IPv6 item this is the adapter's IPv6 interface index, which can differ from the IPv4
    // one: the scripted adapter has 42 for IPv4 and 43 for IPv6.
    uint32_t Index;
    std::string Name, Description, FriendlyName;
    // Compares every field, so comparing two vectors of items checks order and count as well as
    // the addresses.
    bool operator==(const TItem&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print mismatched items, so it
// must stay in the same namespace as TItem.
void PrintTo(const TItem& A, std::ostream* AOut) {
    *AOut << (A.Version == Ov_IPv4 ? "v4 " : "v6 ") << A.Address << " " << A.Mask << " #" << A.Index
          << " " << A.Name << " '" << A.Description << "' '" << A.FriendlyName << "'";
}

// Copies the list into plain values that can be compared and printed, and that no longer depend on
// the list once it is cleared.
std::vector<TItem> ItemsOf(const TOvStackLocalAddressList& AList) {
    std::vector<TItem> Items;
    for (int32_t I = 0; I < AList.Count(); ++I) {
        const TOvStackLocalAddress* A = AList.Addresses(I);
        const auto* V4 = dynamic_cast<const TOvStackLocalAddressIPv4*>(A);
        // The class of an item and the version it reports must agree. V4 is null for an IPv6 item,
        // and its mask then becomes an empty string below.
        EXPECT_EQ(V4 != nullptr, A->IPVersion() == Ov_IPv4);
        Items.push_back({A->IPVersion(), StringToUtf8(A->IPAddress()),
                         V4 ? StringToUtf8(V4->SubNetMask()) : "", A->InterfaceIndex(),
                         StringToUtf8(A->InterfaceName()), StringToUtf8(A->Description()),
                         StringToUtf8(A->FriendlyName())});
    }
    return Items;
}

// Builds an expected IPv4 item. The interface index is asked for at the moment of the call, so
// call this where the interface exists, inside the namespace's callback for a namespace's
// interfaces. Without a description the interface name stands in, as for an interface that has no
// alias.
TItem V4(const std::string& AAddress, const std::string& AMask, const std::string& AIf,
         const std::string& ADescription = "") {
    return {Ov_IPv4, AAddress,
            AMask,   InterfaceIndex(AIf),
            AIf,     ADescription.empty() ? AIf : ADescription,
            AIf};
}

// The address must be spelled the way the list spells it: eight upper-case groups, no leading
// zeros and no "::" shortening. The mask stays empty because only IPv4 items have one.
TItem V6(const std::string& AAddress, const std::string& AIf) {
    return {Ov_IPv6, AAddress, "", InterfaceIndex(AIf), AIf, AIf, AIf};
}

class OvStackWindowsAddressesTest : public ::testing::Test {
protected:
    // Restarting both before and after each test keeps hooks and bound entry points, which live
    // outside the fixture, from leaking from one test into the next.
    void SetUp() override { Restart(); }
    void TearDown() override { Restart(); }
    /// No hooks, the library unloaded and every entry point on its stub.
    static void Restart() {
        Win::ResetModuleHooks();
        // A bound entry keeps its binding even when the library is loaded again. Only unloading
        // makes the next call look the function up afresh.
        UnloadIphlpapiLibrary();
    }
    // Collecting appends to FList and leaves existing items alone, so a test that enumerates
    // repeatedly has to clear the list itself.
    void Collect() { CollectLocalAddresses(FStack, FList); }

    TAddressStack FStack;
    TOvStackLocalAddressList FList;
};

// ---- The machine of a namespace of our own ------------------------------------------

TEST_F(OvStackWindowsAddressesTest, KnownNamespaceGivesTheExactListAfterItemsAlreadyThere) {
    LoadIphlpapiLibrary();
    ASSERT_NE(IphlpapiHandle(), 0u);
    // The constructor puts the item into the list it is given, which is why the pointer is not
    // kept. The item marks the start of the list, so the test can see that collecting neither
    // replaces nor reorders what was there.
    new TOvStackLocalAddressIPv4(&FList, u"192.0.2.99", u"255.255.255.255");
    RUN_IN_NAMESPACE(KnownAddressSetup(), [&] {
        Collect();
        // Loopback, the tentative fd00:1::6 and the deprecated fd00:1::7 are
        // left out; adapters come by index (ovt1 was made first).
        std::vector<TItem> Adapters[2] = {
            {V6("FD00:2:0:0:0:0:0:1", "ovt1")},
            {V4("10.20.30.40", "255.255.255.0", "ovt0", "Port zero"),
             V4("10.20.31.1", "255.255.0.0", "ovt0", "Port zero")},
        };
        // V6 uses the interface name as description, but ovt0 carries an alias, so the description
        // is replaced before the item joins the adapter's IPv4 ones.
        TItem Ovt0V6 = V6("FD00:1:0:0:0:0:0:5", "ovt0");
        Ovt0V6.Description = "Port zero";
        Adapters[1].push_back(Ovt0V6);
        // The array is written with ovt1 first. If ovt0 has the lower index, the two groups change
        // places so that the expected order is still by index.
        if (InterfaceIndex("ovt0") < InterfaceIndex("ovt1")) {
            std::swap(Adapters[0], Adapters[1]);
        }
        // The hand-made item was given only an address and a mask, so its index is 0 and its names
        // are empty.
        std::vector<TItem> Expected = {{Ov_IPv4, "192.0.2.99", "255.255.255.255", 0, "", "", ""}};
        for (const auto& Items : Adapters) {
            Expected.insert(Expected.end(), Items.begin(), Items.end());
        }
        EXPECT_EQ(ItemsOf(FList), Expected);
        EXPECT_EQ(FList.UpdateCount(), 0);
    });
}

/// The IPv4 addresses in the `ip -o -4 addr` lines of a file.
std::set<std::string> AddressesInIpListing(const std::filesystem::path& AFile) {
    // The listing file is appended to many times and repeats its addresses; the set folds the
    // repeats together.
    std::set<std::string> Result;
    std::ifstream In(AFile);
    for (std::string Line; std::getline(In, Line);) {
        std::istringstream Words(Line);
        for (std::string Word; Words >> Word;) {
            if (Word == "inet" && Words >> Word) {
                Result.insert(Word.substr(0, Word.find('/')));
            }
        }
    }
    return Result;
}

// Replaces the file's contents. With no lines it still creates an empty file, which is how the
// churn test raises its stop flag. The stream closes on return, so a command started afterwards
// reads the complete file.
void WriteLines(const std::filesystem::path& AFile, const std::vector<std::string>& ALines) {
    std::ofstream Out(AFile);
    for (const std::string& Line : ALines) {
        Out << Line << '\n';
    }
}

// Veth pairs while another process adds addresses one at a time (so that
// the list grows between any two calls for a good while), then removes
// them, over and over: every enumeration succeeds and lists only addresses
// that the system showed at some point.
TEST_F(OvStackWindowsAddressesTest, EnumerationUnderAddressChurnNeverFails) {
    // Thirty pairs with five churned addresses each give 150 additions per pass, besides one fixed
    // address per pair that stays throughout.
    constexpr int kPairs = 30;
    constexpr int kChurned = 5; // addresses per interface
    constexpr int kEnumerations = 1000;
    Testing::TTempDir Dir;
    const std::string D = Dir.Path().string();
    std::vector<std::string> Links;
    // The script tests for the stop file only between passes, so a pass that has begun runs to its
    // end, including both of its snapshots.
    std::vector<std::string> Churn = {"while [ ! -e " + D + "/stop ]; do"};
    std::vector<std::string> Deletes;
    for (int I = 0; I < kPairs; ++I) {
        const std::string If = "ovc" + std::to_string(I);
        // These lines are read by "ip -batch" and therefore leave out the leading "ip". The lines
        // in Churn are run by the shell and need it.
        Links.push_back("link add " + If + " type veth peer name ovd" + std::to_string(I));
        Links.push_back("link set " + If + " up");
        Links.push_back("addr add 10.1." + std::to_string(I) + ".1/24 dev " + If);
        for (int K = 1; K <= kChurned; ++K) {
            const std::string Churned =
                "10.2." + std::to_string(I) + "." + std::to_string(K) + "/32 dev " + If;
            // Each addition is an ip process of its own, which spreads the growth of the list over
            // time. The deletions go through one batch instead.
            Churn.push_back("ip addr add " + Churned);
            Deletes.push_back("addr del " + Churned);
        }
    }
    // Taken when all additions of the pass are done, so an address that an enumeration caught
    // halfway through the pass still gets into the file. It appends, because snapshots of earlier
    // passes must survive.
    Churn.push_back("ip -o -4 addr >> " + D + "/seen");
    Churn.push_back("ip -batch " + D + "/del");
    Churn.push_back("ip -o -4 addr >> " + D + "/seen");
    Churn.push_back("done");
    // Created after the loop has ended, so once this file exists nothing more is written to the
    // "seen" file.
    Churn.push_back("touch " + D + "/stopped");
    WriteLines(Dir / "links", Links);
    WriteLines(Dir / "del", Deletes);
    WriteLines(Dir / "churn", Churn);
    // IPv6 off, so that every address is one `ip -o -4 addr` lists.
    const std::vector<std::string> Setup = {
        "sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1",
        "ip link set lo up", "ip -batch " + D + "/links"};
    LoadIphlpapiLibrary();
    RUN_IN_NAMESPACE(Setup, [&] {
        // The first snapshot creates the file and records the fixed addresses. It must come before
        // the background script starts, since ">" would wipe out snapshots already appended.
        ASSERT_EQ(std::system(("ip -o -4 addr > " + D + "/seen").c_str()), 0);
        // The trailing "&" lets the call return while the script keeps running. The zero result
        // therefore only says that it was launched.
        ASSERT_EQ(std::system(("sh " + D + "/churn >/dev/null 2>&1 &").c_str()), 0);
        int Errors = 0;
        std::set<std::string> Listed;
        for (int I = 0; I < kEnumerations; ++I) {
            FList.Clear();
            try {
                Collect();
            } catch (const Exception& E) {
                // Every failure is counted, but only the first three messages are reported, so
                // that a broken run does not flood the output with a thousand of them.
                if (++Errors <= 3) {
                    ADD_FAILURE() << StringToUtf8(E.Message());
                }
            }
            // Addresses from all rounds are pooled and checked once after the churn has stopped,
            // because the snapshot that shows an address may be taken later than the enumeration
            // that found it.
            for (int32_t A = 0; A < FList.Count(); ++A) {
                Listed.insert(StringToUtf8(FList.Addresses(A)->IPAddress()));
            }
        }
        WriteLines(Dir / "stop", {});
        // Waits at most 1000 times 10 ms, about ten seconds, for the script to finish its last
        // pass. Reading the "seen" file earlier could miss that pass's snapshot.
        for (int Wait = 0; Wait < 1000 && !std::filesystem::exists(Dir / "stopped"); ++Wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(Errors, 0);
        const std::set<std::string> Seen = AddressesInIpListing(Dir / "seen");
        for (const std::string& Address : Listed) {
            EXPECT_TRUE(Seen.count(Address)) << Address << " was never shown by ip";
        }
        const std::string Last =
            "10.2." + std::to_string(kPairs - 1) + "." + std::to_string(kChurned);
        EXPECT_TRUE(Listed.count(Last)) << "the churned addresses were never listed";
    });
}

TEST_F(OvStackWindowsAddressesTest, WithoutAdaptersAddressesTheAdaptersInfoGiveIPv4Only) {
    // The export has to be hidden before anything binds to it. With the entry missing, collecting
    // falls back to the older adapter query, which knows IPv4 only.
    Win::HideExport("iphlpapi.dll", "GetAdaptersAddresses");
    LoadIphlpapiLibrary();
    RUN_IN_NAMESPACE(KnownAddressSetup(), [&] {
        Collect();
        // ovt1's 0.0.0.0 (it has no IPv4 address) is left out; the
        // description is the alias, the friendly name the adapter name.
        EXPECT_EQ(ItemsOf(FList), (std::vector<TItem>{
                                      V4("10.20.30.40", "255.255.255.0", "ovt0", "Port zero"),
                                      V4("10.20.31.1", "255.255.0.0", "ovt0", "Port zero"),
                                  }));
        EXPECT_EQ(FList.UpdateCount(), 0);
    });
}

TEST_F(OvStackWindowsAddressesTest, SubnetMaskTableHoldsEveryIPv4Address) {
    LoadIphlpapiLibrary();
    RUN_IN_NAMESPACE(KnownAddressSetup(), [&] {
        TStringList Masks;
        ReadIPv4SubnetMasks(FStack, Masks);
        ASSERT_EQ(Masks.Count(), 3);
        EXPECT_EQ(Masks.Values(u"127.0.0.1"), u"255.0.0.0");
        EXPECT_EQ(Masks.Values(u"10.20.30.40"), u"255.255.255.0");
        EXPECT_EQ(Masks.Values(u"10.20.31.1"), u"255.255.0.0");
        // None of the namespace's interfaces is receive-only, so the call succeeds and adds
        // nothing.
        TStringList ReceiveOnly;
        ReadUniDirectionalAddresses(FStack, ReceiveOnly);
        EXPECT_EQ(ReceiveOnly.Count(), 0);
    });
}

// Follows one entry through its states: stub, then bound to the default because the module is
// hidden, then still on the default after a successful load, and finally on the real function once
// unloading has put the stub back.
TEST_F(OvStackWindowsAddressesTest, AnEntryBoundToItsDefaultStaysThereUntilTheStubsReturn) {
    Win::HideModule("iphlpapi.dll");
    LoadIphlpapiLibrary();
    EXPECT_EQ(IphlpapiHandle(), 0u);
    RUN_IN_NAMESPACE(KnownAddressSetup(), [&] {
        Collect(); // binds both adapter queries to their defaults
        EXPECT_EQ(FList.Count(), 0);
        Win::HideModule("iphlpapi.dll", false);
        LoadIphlpapiLibrary();
        ASSERT_NE(IphlpapiHandle(), 0u);
        // The library is loaded by now, yet the list stays empty, because the first Collect
        // already bound the queries to their defaults and loading alone does not undo that.
        Collect();
        EXPECT_EQ(FList.Count(), 0);
        UnloadIphlpapiLibrary();
        LoadIphlpapiLibrary();
        Collect();
        // The four items are the two IPv4 addresses of ovt0, fd00:1::5 on ovt0 and fd00:2::1 on
        // ovt1.
        EXPECT_EQ(FList.Count(), 4);
    });
}

// ---- The test machine, against getifaddrs ----------------------------------------------

std::string DottedOf(const void* ABytes) {
    const auto* B = static_cast<const uint8_t*>(ABytes);
    return std::to_string(B[0]) + "." + std::to_string(B[1]) + "." + std::to_string(B[2]) + "." +
           std::to_string(B[3]);
}

// Joins byte pairs into groups as the list prints them: 0x0D, 0xB8 becomes "DB8" and a zero pair
// becomes "0". Runs of zero groups are not shortened.
std::string GroupsOf(const uint8_t* ABytes) {
    std::string Text;
    // The longest piece is a colon, four hex digits and the terminator, six characters in all.
    char Group[8];
    for (int I = 0; I < 16; I += 2) {
        std::snprintf(Group, sizeof(Group), "%s%X", I ? ":" : "", ABytes[I] * 256 + ABytes[I + 1]);
        Text += Group;
    }
    return Text;
}

/// IPv6 addresses ("hex digits/interface") that duplicate detection has not
/// passed, from the kernel's own table: tentative (0x40), deprecated (0x20)
/// or failed (0x08).
std::set<std::string> UnusableIPv6() {
    std::set<std::string> Result;
    // If the table cannot be opened, the loop reads nothing and the result is an empty set, so no
    // IPv6 address is filtered out.
    std::ifstream Table("/proc/net/if_inet6");
    std::string Line;
    while (std::getline(Table, Line)) {
        std::istringstream Fields(Line);
        std::string Hex, Index, Prefix, Scope, Flags, Name;
        Fields >> Hex >> Index >> Prefix >> Scope >> Flags >> Name;
        // The column is hexadecimal text, and 0x68 is 0x40, 0x20 and 0x08 combined. Flags of "80"
        // pass, while "a0" is caught by its 0x20 bit.
        if (std::stoul(Flags, nullptr, 16) & 0x68) {
            Result.insert(Hex + "/" + Name);
        }
    }
    return Result;
}

/// The list the rules give for what getifaddrs reports: interfaces in the
/// order of their link entries, loopback left out, each interface's
/// addresses in the order listed, IPv4 masks as getifaddrs gives them.
std::vector<TItem> ModelFromGetifaddrs() {
    ifaddrs* List = nullptr;
    if (getifaddrs(&List) != 0) {
        // The function returns a value, so a fatal assertion cannot be used here. The failure is
        // recorded and an empty model returned.
        ADD_FAILURE() << "getifaddrs failed";
        return {};
    }
    const std::set<std::string> Unusable = UnusableIPv6();
    std::vector<std::string> Links;
    for (ifaddrs* E = List; E; E = E->ifa_next) {
        // An entry may come without an address, so the pointer is tested before the family is
        // read. The AF_PACKET entries stand for the interfaces themselves and fix their order.
        if (E->ifa_addr && E->ifa_addr->sa_family == AF_PACKET && !(E->ifa_flags & IFF_LOOPBACK)) {
            Links.push_back(E->ifa_name);
        }
    }
    std::vector<TItem> Items;
    for (const std::string& Link : Links) {
        // The whole list is walked once per interface. That groups the addresses by interface and
        // keeps the order within each group as getifaddrs reports it.
        for (ifaddrs* E = List; E; E = E->ifa_next) {
            const std::string Name = E->ifa_name;
            // An IPv4 entry may be reported under a label such as "eth0:1". Cutting at the colon
            // gives "eth0", so the address is counted under its interface.
            if (!E->ifa_addr || Name.substr(0, Name.find(':')) != Link) {
                continue;
            }
            if (E->ifa_addr->sa_family == AF_INET) {
                Items.push_back(
                    V4(DottedOf(&reinterpret_cast<sockaddr_in*>(E->ifa_addr)->sin_addr),
                       DottedOf(&reinterpret_cast<sockaddr_in*>(E->ifa_netmask)->sin_addr), Link));
            } else if (E->ifa_addr->sa_family == AF_INET6) {
                const uint8_t* Bytes =
                    reinterpret_cast<sockaddr_in6*>(E->ifa_addr)->sin6_addr.s6_addr;
                // Thirty-two digits and a terminator. Each snprintf writes two digits and a
                // terminator that the next one overwrites. The digits are lower case to match the
                // spelling in the kernel's table.
                char Hex[33];
                for (int I = 0; I < 16; ++I) {
                    std::snprintf(Hex + 2 * I, 3, "%02x", Bytes[I]);
                }
                if (!Unusable.count(std::string(Hex) + "/" + Link)) {
                    Items.push_back(V6(GroupsOf(Bytes), Link));
                }
            }
        }
    }
    // Can be freed here because the names and addresses have been copied into strings by now.
    freeifaddrs(List);
    return Items;
}

TEST_F(OvStackWindowsAddressesTest, TheTestMachineAgreesWithGetifaddrs) {
    LoadIphlpapiLibrary();
    Collect();
    std::vector<TItem> Items = ItemsOf(FList);
    // Aliases are overwritten with the interface name on the collected side, so a machine whose
    // interfaces have aliases still compares equal.
    for (TItem& Item : Items) {
        Item.Description = Item.Name; // the model has no aliases
    }
    EXPECT_EQ(Items, ModelFromGetifaddrs());
}

// ---- Failure paths ------------------------------------------------------------------------

TEST_F(OvStackWindowsAddressesTest, NoLibraryGivesAnEmptyListAndNoError) {
    Win::HideModule("iphlpapi.dll");
    LoadIphlpapiLibrary();
    EXPECT_EQ(IphlpapiHandle(), 0u);
    EXPECT_NO_THROW(Collect());
    EXPECT_EQ(FList.Count(), 0);
    EXPECT_EQ(MaskLengthToText(FStack, 24), u""); // the default answers "not supported"
    TStringList Lines;
    // The line already present shows that the two readers neither clear the list they are given
    // nor add to it when the library is missing.
    Lines.Add(u"kept");
    ReadIPv4SubnetMasks(FStack, Lines);
    ReadUniDirectionalAddresses(FStack, Lines);
    EXPECT_EQ(Lines.Count(), 1);
}

TEST_F(OvStackWindowsAddressesTest, MaskLengthToText) {
    LoadIphlpapiLibrary();
    struct TCase {
        uint32_t Length;
        const char16_t* Mask;
    };
    // A length of 25 fills three octets and leaves one bit for the fourth, hence 128. Zero is a
    // valid length and gives a real mask, while lengths above 32 give an empty text.
    const TCase Cases[] = {{0, u"0.0.0.0"},
                           {8, u"255.0.0.0"},
                           {24, u"255.255.255.0"},
                           {25, u"255.255.255.128"},
                           {32, u"255.255.255.255"},
                           {33, u""},
                           {255, u""}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Length);
        EXPECT_EQ(MaskLengthToText(FStack, Case.Length), Case.Mask);
    }
}

// ---- Replacement modules -----------------------------------------------------------------

/// Lays adapter records out in a caller's buffer, the way the module does.
class TLayout {
public:
    // The layout is not told the buffer's size and does no bounds check. The caller must have made
    // sure that there is enough room.
    explicit TLayout(void* ABuffer) : FBase(static_cast<uint8_t*>(ABuffer)) {}
    // Hands out the next zeroed stretch of the buffer. Callers rely on the zeros: they leave Next
    // pointers null, unset fields at 0 and strings terminated.
    template <class T> T* Take(size_t ACount = 1) {
        // Rounds the offset up to a multiple of eight so that records following a text are
        // aligned: 13 becomes 16, and 16 stays 16. This assumes that the buffer itself starts on
        // such a boundary.
        FUsed = (FUsed + 7) & ~size_t{7};
        T* Place = reinterpret_cast<T*>(FBase + FUsed);
        std::memset(static_cast<void*>(Place), 0, sizeof(T) * ACount);
        FUsed += sizeof(T) * ACount;
        return Place;
    }
    template <class TChar> TChar* Text(std::basic_string_view<TChar> AText) {
        // The extra character is never written by the copy; it stays zero from Take and ends the
        // string.
        TChar* Place = Take<TChar>(AText.size() + 1);
        std::memcpy(Place, AText.data(), AText.size() * sizeof(TChar));
        return Place;
    }

private:
    uint8_t* FBase;
    size_t FUsed = 0;
};

struct TFakeAddress {
    bool IPv6;
    // An IPv4 address uses the first four bytes only, in network order.
    uint8_t Bytes[16];
    uint8_t Prefix;
    int32_t DadState;
};

struct TFakeAdapter {
    // The two indexes are separate so that a test can tell which one an item was given.
    ULONG IfIndex, Ipv6IfIndex, IfType, Flags;
    const char* Name;
    std::u16string_view Description, FriendlyName;
    std::vector<TFakeAddress> Addresses;
};

// Writes the records and the texts and addresses they point to into one buffer, chained by
// pointers into that same buffer. The first adapter record lands at the very start, where the
// caller expects the head of the chain.
void LayOutAdapters(void* ABuffer, const std::vector<TFakeAdapter>& AAdapters) {
    TLayout Layout(ABuffer);
    // Points at the Next field that the following adapter has to fill in. It is null before the
    // first adapter, which has no predecessor, and the last Next stays null from the zeroed
    // memory.
    Win::IP_ADAPTER_ADDRESSES** Link = nullptr;
    for (const TFakeAdapter& Fake : AAdapters) {
        auto* A = Layout.Take<Win::IP_ADAPTER_ADDRESSES>();
        if (Link) {
            *Link = A;
        }
        Link = &A->Next;
        A->IfIndex = Fake.IfIndex;
        A->Ipv6IfIndex = Fake.Ipv6IfIndex;
        A->IfType = Fake.IfType;
        A->Flags = Fake.Flags;
        A->AdapterName = Layout.Text(std::string_view(Fake.Name));
        A->Description = Layout.Text(Fake.Description);
        A->FriendlyName = Layout.Text(Fake.FriendlyName);
        Win::IP_ADAPTER_UNICAST_ADDRESS** Next = &A->FirstUnicastAddress;
        for (const TFakeAddress& Address : Fake.Addresses) {
            auto* U = Layout.Take<Win::IP_ADAPTER_UNICAST_ADDRESS>();
            *Next = U;
            Next = &U->Next;
            U->DadState = Address.DadState;
            U->OnLinkPrefixLength = Address.Prefix;
            // Space for the larger IPv6 structure is taken in both cases; an IPv4 address is
            // written through a cast into its beginning.
            auto* In6 = Layout.Take<Win::sockaddr_in6>();
            In6->sin6_family = static_cast<int16_t>(Address.IPv6 ? 23 : 2); // Windows families
            std::memcpy(Address.IPv6 ? static_cast<void*>(&In6->sin6_addr)
                                     : static_cast<void*>(
                                           &reinterpret_cast<Win::sockaddr_in*>(In6)->sin_addr),
                        Address.Bytes, Address.IPv6 ? 16 : 4);
            // The length tells the reader which structure is meant: 28 bytes for IPv6, the size of
            // sockaddr_in for IPv4.
            U->Address = {reinterpret_cast<Win::sockaddr*>(In6),
                          Address.IPv6 ? 28 : static_cast<Win::INT>(sizeof(Win::sockaddr_in))};
        }
    }
}

/// The replacement modules' scripted answers and what they saw.
struct TScript {
    int Calls = 0;
    // The buffer size passed in on each call, in order, as it was before the script changed it.
    std::vector<ULONG> SizesSeen;
    ULONG Needed = 20000; // the size the first call asks for
    ULONG Final = 0;      // the answer once the buffer is big enough
    // Makes every call ask for one byte more than it was given, so no buffer is ever big enough.
    bool KeepGrowing = false;
};
// These are globals because the replacement functions are called through plain function pointers
// and have no other way to reach their script. Install resets all three.
TScript gAddressesScript, gInfoScript, gReceiveOnlyScript;

/// One scripted too-small round: true when the call must answer ATooSmall
/// (having written the size it wants).
bool TooSmall(TScript& VScript, ULONG* ASize) {
    ++VScript.Calls;
    // Recorded before the size is overwritten below, so the tests see what the caller offered and
    // not what the script answered.
    VScript.SizesSeen.push_back(*ASize);
    // With the default of 20000, a smaller buffer is refused and 20000 is written back. The next
    // call, with at least that much, goes through.
    if (*ASize < VScript.Needed || VScript.KeepGrowing) {
        *ASize = VScript.KeepGrowing ? *ASize + 1 : VScript.Needed;
        return true;
    }
    return false;
}

ULONG ScriptedAdaptersAddresses(ULONG, ULONG, void*, Win::IP_ADAPTER_ADDRESSES* ABuffer,
                                ULONG* ASize) {
    if (TooSmall(gAddressesScript, ASize)) {
        return Win::ERROR_BUFFER_OVERFLOW;
    }
    // Checked only after the size round, so a scripted failure arrives on the second call, when
    // the caller already holds a buffer of the right size.
    if (gAddressesScript.Final != 0) {
        return gAddressesScript.Final;
    }
    const uint8_t Global6[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42};
    TFakeAddress Usable6{true, {}, 64, Win::IpDadStatePreferred};
    std::memcpy(Usable6.Bytes, Global6, 16);
    // Differs from the usable address only in its last byte and its state, so if it is missing
    // from the list the state must be the reason.
    TFakeAddress Tentative6 = Usable6;
    Tentative6.Bytes[15] = 0x43;
    Tentative6.DadState = Win::IpDadStateTentative;
    LayOutAdapters(ABuffer, {
                                {42,
                                 43,
                                 6,
                                 0,
                                 "{0042}",
                                 u"Replacement adapter",
                                 u"Replacement",
                                 {{false, {198, 51, 100, 7}, 25, 4},
                                  Tentative6,
                                  Usable6,
                                  {false, {198, 51, 100, 10}, 33, 4}}},
                                {1,
                                 1,
                                 Win::IF_TYPE_SOFTWARE_LOOPBACK,
                                 0,
                                 "lo",
                                 u"Loop",
                                 u"Loop",
                                 {{false, {127, 0, 0, 1}, 8, 4}}},
                                {44,
                                 44,
                                 6,
                                 Win::IP_ADAPTER_RECEIVE_ONLY,
                                 "{0044}",
                                 u"Receive only",
                                 u"R",
                                 {{false, {198, 51, 100, 8}, 24, 4}}},
                            });
    return Win::ERROR_SUCCESS;
}

// Unlike an export that is missing, this one is found and called, but refuses. Collecting then has
// to turn to the adapter info query as well.
ULONG UnsupportedAdaptersAddresses(ULONG, ULONG, void*, Win::IP_ADAPTER_ADDRESSES*, ULONG* ASize) {
    *ASize = 0;
    return Win::ERROR_NOT_SUPPORTED;
}

// Copies at most one character less than the field holds. The terminator comes from the entry
// having been zeroed beforehand.
void FillAddressString(Win::IP_ADDR_STRING& VEntry, const char* AAddress, const char* AMask) {
    std::strncpy(VEntry.IpAddress.String, AAddress, sizeof(VEntry.IpAddress.String) - 1);
    std::strncpy(VEntry.IpMask.String, AMask, sizeof(VEntry.IpMask.String) - 1);
}

// Answers with one adapter and a chain of three addresses: a usable one, one that
// ScriptedReceiveOnly also reports, and an unconfigured 0.0.0.0. Only the first should reach the
// list.
ULONG ScriptedAdaptersInfo(Win::IP_ADAPTER_INFO* ABuffer, ULONG* ASize) {
    if (TooSmall(gInfoScript, ASize)) {
        return Win::ERROR_BUFFER_OVERFLOW;
    }
    TLayout Layout(ABuffer);
    auto* A = Layout.Take<Win::IP_ADAPTER_INFO>();
    std::strcpy(A->AdapterName, "{0050}");
    std::strcpy(A->Description, "Fallback adapter");
    A->Index = 50;
    FillAddressString(A->IpAddressList, "198.51.100.7", "255.255.255.0");
    A->IpAddressList.Next = Layout.Take<Win::IP_ADDR_STRING>();
    FillAddressString(*A->IpAddressList.Next, "198.51.100.9", "255.255.255.0");
    A->IpAddressList.Next->Next = Layout.Take<Win::IP_ADDR_STRING>();
    FillAddressString(*A->IpAddressList.Next->Next, "0.0.0.0", "0.0.0.0");
    return Win::ERROR_SUCCESS;
}

Win::DWORD ScriptedReceiveOnly(Win::IP_UNIDIRECTIONAL_ADAPTER_ADDRESS* ABuffer, ULONG* ASize) {
    // Four bytes for the count and two addresses of four bytes each. It is set on every call
    // because Install resets the script to its default of 20000.
    gReceiveOnlyScript.Needed = 12;
    if (TooSmall(gReceiveOnlyScript, ASize)) {
        return Win::ERROR_MORE_DATA;
    }
    if (gReceiveOnlyScript.Final != 0) {
        return gReceiveOnlyScript.Final;
    }
    // The first address also belongs to the scripted adapter and must be filtered out there. The
    // second belongs to no scripted adapter and shows up only when the receive-only list is read
    // directly.
    const uint8_t Addresses[2][4] = {{198, 51, 100, 9}, {203, 0, 113, 1}};
    ABuffer->dwNumInterfaces = 2;
    std::memcpy(ABuffer->Address, Addresses, sizeof(Addresses));
    return Win::ERROR_SUCCESS;
}

/// Answers success without ever asking for room.
ULONG EmptyIpAddrTable(Win::MIB_IPADDRTABLE*, ULONG*, Win::BOOL) {
    return Win::ERROR_SUCCESS;
}

// The cast to void* drops the function's type, so the compiler cannot check a replacement's
// signature against the entry it stands in for.
#define ORVO_EXPORT(name, fn)                                                                      \
    { name, reinterpret_cast<void*>(&fn) }

// The mask conversion is the ordinary one, because the replacement takes the module's place and
// IPv4 items would otherwise get no masks.
const Win::TModuleExport kScriptedExports[] = {
    ORVO_EXPORT("GetAdaptersAddresses", ScriptedAdaptersAddresses),
    ORVO_EXPORT("ConvertLengthToIpv4Mask", Win::ConvertLengthToIpv4Mask),
};
const Win::TModuleDefinition kScripted{"iphlpapi.dll", kScriptedExports};

const Win::TModuleExport kFallbackExports[] = {
    ORVO_EXPORT("GetAdaptersAddresses", UnsupportedAdaptersAddresses),
    ORVO_EXPORT("GetAdaptersInfo", ScriptedAdaptersInfo),
    ORVO_EXPORT("GetUniDirectionalAdapterInfo", ScriptedReceiveOnly),
};
const Win::TModuleDefinition kFallback{"iphlpapi.dll", kFallbackExports};

const Win::TModuleExport kEmptyTableExports[] = {
    ORVO_EXPORT("GetIpAddrTable", EmptyIpAddrTable),
};
const Win::TModuleDefinition kEmptyTable{"iphlpapi.dll", kEmptyTableExports};

#undef ORVO_EXPORT

class OvStackWindowsReplacementTest : public OvStackWindowsAddressesTest {
protected:
    // The module is put in place before loading so that the load finds it. Scripts are reset
    // first, so a test that wants other answers must set them after this call. The item added last
    // shows whether collecting keeps earlier entries.
    void Install(const Win::TModuleDefinition& AModule) {
        gAddressesScript = gInfoScript = gReceiveOnlyScript = TScript();
        Win::InstallReplacementModule(AModule);
        LoadIphlpapiLibrary();
        new TOvStackLocalAddressIPv4(&FList, u"192.0.2.99", u"255.255.255.255");
    }
};

TEST_F(OvStackWindowsReplacementTest, TooSmallFirstThenDataWithTheSizeAskedFor) {
    Install(kScripted);
    Collect();
    EXPECT_EQ(gAddressesScript.SizesSeen,
              (std::vector<ULONG>{kIphlpapiFirstBufferSize, IphlpapiBufferWithSlack(20000)}));
    // The loopback and receive-only adapters and the tentative address are
    // left out; the IPv6 item carries the IPv6 interface index; a prefix
    // length of 33 has no mask.
    const std::vector<TItem> Expected = {
        {Ov_IPv4, "192.0.2.99", "255.255.255.255", 0, "", "", ""},
        {Ov_IPv4, "198.51.100.7", "255.255.255.128", 42, "{0042}", "Replacement adapter",
         "Replacement"},
        {Ov_IPv6, "2001:DB8:0:0:0:0:0:42", "", 43, "{0042}", "Replacement adapter", "Replacement"},
        {Ov_IPv4, "198.51.100.10", "", 42, "{0042}", "Replacement adapter", "Replacement"},
    };
    EXPECT_EQ(ItemsOf(FList), Expected);
    EXPECT_EQ(FList.UpdateCount(), 0);
}

TEST_F(OvStackWindowsReplacementTest, FallbackLeavesOutReceiveOnlyAndUnconfiguredAddresses) {
    Install(kFallback);
    Collect();
    EXPECT_EQ(gInfoScript.SizesSeen,
              (std::vector<ULONG>{kIphlpapiFirstBufferSize, IphlpapiBufferWithSlack(20000)}));
    // The twelve bytes needed fit into the first buffer offered, so no second call is made.
    EXPECT_EQ(gReceiveOnlyScript.Calls, 1);
    const std::vector<TItem> Expected = {
        {Ov_IPv4, "192.0.2.99", "255.255.255.255", 0, "", "", ""},
        {Ov_IPv4, "198.51.100.7", "255.255.255.0", 50, "{0050}", "Fallback adapter", "{0050}"},
    };
    EXPECT_EQ(ItemsOf(FList), Expected);
    TStringList ReceiveOnly;
    ReadUniDirectionalAddresses(FStack, ReceiveOnly);
    ASSERT_EQ(ReceiveOnly.Count(), 2);
    // The addresses keep the order in which the module reported them, so the one that belongs to
    // no adapter comes second.
    EXPECT_EQ(ReceiveOnly.Get(1), u"203.0.113.1");
}

TEST_F(OvStackWindowsReplacementTest, ASuccessWithoutABufferHasNoRows) {
    // The address table is first asked with no buffer at all; a success
    // then leaves nothing to read.
    Install(kEmptyTable);
    TStringList Masks;
    ReadIPv4SubnetMasks(FStack, Masks);
    EXPECT_EQ(Masks.Count(), 0);
}

TEST_F(OvStackWindowsReplacementTest, UnexpectedAnswersRaiseTheSystemErrorAndKeepTheList) {
    struct TCase {
        const char* Name;
        const Win::TModuleDefinition* Module;
        TScript* Script;
        ULONG Final;
        bool KeepGrowing;
        ULONG Raised;
        // The exact number of calls expected, or -1 where only a range is checked.
        int Calls;
    };
    const TCase Cases[] = {
        {"adapter addresses fail", &kScripted, &gAddressesScript, 31, false, 31, 2},
        {"receive-only adapters fail", &kFallback, &gReceiveOnlyScript, 1392, false, 1392, 1},
        // Retried until the buffer would pass its largest size (-1: more
        // calls than the quick ones, fewer than a thousand).
        {"the size asked for grows for ever", &kScripted, &gAddressesScript, 0, true,
         Win::ERROR_BUFFER_OVERFLOW, -1},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The previous case's module is still installed and bound, so both are undone before the
        // next one goes in. The list is cleared too, because Install adds its own item each time.
        Restart();
        FList.Clear();
        Install(*Case.Module);
        // Has to follow Install, which resets the scripts.
        Case.Script->Final = Case.Final;
        Case.Script->KeepGrowing = Case.KeepGrowing;
        try {
            Collect();
            // Reached only when Collect returns normally, which is a failure in all of these
            // cases.
            ADD_FAILURE() << "no exception";
        } catch (const EOSError& E) {
            EXPECT_EQ(E.ErrorCode(), Case.Raised);
        }
        if (Case.Calls < 0) {
            // Growth goes on past the quick attempts but must end, so the count is bounded on both
            // sides and not tied to an exact number.
            EXPECT_GT(Case.Script->Calls, kIphlpapiQuickAttempts);
            EXPECT_LT(Case.Script->Calls, 1000);
        } else {
            EXPECT_EQ(Case.Script->Calls, Case.Calls);
        }
        // Only the item from Install may be left, so a failed collection adds nothing. The check
        // is fatal because the next line reads item 0.
        ASSERT_EQ(FList.Count(), 1);
        EXPECT_EQ(FList.Addresses(0)->IPAddress(), u"192.0.2.99");
        // The exception must not leave the list in the middle of an update, so whatever was begun
        // has to be ended on this path too.
        EXPECT_EQ(FList.UpdateCount(), 0);
    }
}

// ---- Threads ---------------------------------------------------------------------------------

TEST_F(OvStackWindowsAddressesTest, ConcurrentCollectionsBindOnceAndAgree) {
    LoadIphlpapiLibrary();
    constexpr int kThreads = 4;
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed.
    std::vector<std::vector<TItem>> Results(kThreads);
    std::atomic<int> Ready{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < kThreads; ++T) {
        Threads.emplace_back([&, T] {
            TOvStackLocalAddressList List;
            Ready.fetch_add(1);
            // Spins until all four threads have arrived, so that they reach the still unbound
            // entry points at about the same time.
            while (Ready.load() < kThreads) {
            }
            // The stack object is shared by all threads, while each collects into a list of its
            // own.
            CollectLocalAddresses(FStack, List);
            Results[T] = ItemsOf(List);
        });
    }
    for (std::thread& Thread : Threads) {
        Thread.join();
    }
    // Read only after every thread has been joined. All results are compared with the first, so
    // one thread that got a default or a partial list would stand out.
    for (int T = 1; T < kThreads; ++T) {
        EXPECT_EQ(Results[T], Results[0]);
    }
}

} // namespace
