//===- Tests/Platform/ResolverIsolationTest.cpp - Lookups stay on the machine ===//
//
// The test programs' resolver configuration (Support/TestResolver.h) is in
// force: a name in no hosts file is asked of 127.0.0.1 only, fails at once
// when nothing listens there, and no datagram leaves for any other address.
// The checks run in a network namespace of the test's own whose default
// route leads out of one end of a veth pair, so a query to the machine's
// name server (or anywhere off loopback) would show in that end's transmit
// count.
//
//===----------------------------------------------------------------------===//
#include "Support/TestNetns.h"
#include "Support/TestResolver.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr const char* kUnknownName = "orvo-no-such-host.invalid";

const std::vector<std::string>& DummyRouteSetup() {
    static const std::vector<std::string> kSetup = {
        "ip link set lo up",
        "ip link add ovd0 type veth peer name ovd1",
        // No IPv6 link-local address, so the link sends nothing of its own.
        "ip link set ovd0 addrgenmode none",
        "ip link set ovd1 addrgenmode none",
        "ip link set ovd1 up",
        "ip link set ovd0 up",
        "ip addr add 10.99.0.1/24 dev ovd0",
        "ip route add default via 10.99.0.2 dev ovd0",
    };
    return kSetup;
}

// The interface's transmit count from the link statistics of the calling
// thread's namespace.
uint64_t PacketsSentOn(const std::string& AInterface) {
    ifaddrs* List = nullptr;
    if (::getifaddrs(&List) != 0) {
        ADD_FAILURE() << "getifaddrs failed";
        return 0;
    }
    uint64_t Count = 0;
    for (const ifaddrs* Entry = List; Entry; Entry = Entry->ifa_next) {
        if (Entry->ifa_addr && Entry->ifa_addr->sa_family == AF_PACKET && Entry->ifa_data &&
            AInterface == Entry->ifa_name) {
            Count = static_cast<const rtnl_link_stats*>(Entry->ifa_data)->tx_packets;
        }
    }
    ::freeifaddrs(List);
    return Count;
}

std::string ReadFile(const char* APath) {
    std::ostringstream Text;
    Text << std::ifstream(APath).rdbuf();
    return Text.str();
}

// One lookup of the unknown name through the system resolver: its result and
// how long it took.
std::pair<int, TClock::duration> LookUpUnknownName() {
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* List = nullptr;
    const TClock::time_point Start = TClock::now();
    const int Result = ::getaddrinfo(kUnknownName, "80", &Hints, &List);
    const TClock::duration Taken = TClock::now() - Start;
    if (List) {
        ::freeaddrinfo(List);
    }
    return {Result, Taken};
}

TEST(TResolverIsolationTest, TheProgramRunsWithTheLoopbackResolver) {
    REQUIRE_ISOLATED_RESOLVER();
    EXPECT_EQ(ReadFile("/etc/resolv.conf"), Orvo::Testing::kIsolatedResolvConf);
    EXPECT_EQ(ReadFile("/etc/nsswitch.conf"), Orvo::Testing::kIsolatedNsswitch);
}

TEST(TResolverIsolationTest, UnknownNameFailsAtOnceAndNothingLeavesLoopback) {
    REQUIRE_ISOLATED_RESOLVER();
    RUN_IN_NAMESPACE(DummyRouteSetup(), [] {
        const uint64_t SentBefore = PacketsSentOn("ovd0");
        const auto [Result, Taken] = LookUpUnknownName();
        EXPECT_NE(Result, 0);
        // Nothing listens on 127.0.0.1:53: the refusal ends the lookup well
        // before the configuration's one-second time-out.
        EXPECT_LT(Taken, 900ms);
        EXPECT_EQ(PacketsSentOn("ovd0"), SentBefore) << "a packet left for a non-loopback address";
    });
}

TEST(TResolverIsolationTest, TheQueryGoesToTheLoopbackResolver) {
    REQUIRE_ISOLATED_RESOLVER();
    RUN_IN_NAMESPACE(DummyRouteSetup(), [] {
        const int Server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(Server, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(53);
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(Server, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);

        const uint64_t SentBefore = PacketsSentOn("ovd0");
        // The server never answers: the lookup ends at the one-second time-out.
        std::thread Lookup([] { EXPECT_NE(LookUpUnknownName().first, 0); });
        pollfd Wait{Server, POLLIN, 0};
        const int Ready = ::poll(&Wait, 1, 5000);
        char Query[512];
        const ssize_t Length = Ready == 1 ? ::recv(Server, Query, sizeof Query, 0) : -1;
        Lookup.join();
        ::close(Server);

        ASSERT_GT(Length, 12) << "no query reached 127.0.0.1:53";
        // The question's first label follows the 12-byte header: its length, then its text.
        const auto LabelLength = static_cast<unsigned char>(Query[12]);
        ASSERT_GE(Length, 13 + LabelLength);
        EXPECT_EQ(std::string(Query + 13, LabelLength), "orvo-no-such-host");
        EXPECT_EQ(PacketsSentOn("ovd0"), SentBefore);
    });
}

} // namespace
