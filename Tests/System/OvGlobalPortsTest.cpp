//===- Tests/System/OvGlobalPortsTest.cpp - Services file and ports -------===//
#include "Orvo/System/OvGlobalPorts.h"

#include "Orvo/Rtl/RtlString.h"

#include "Support/TestExceptions.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace Orvo;
namespace fs = std::filesystem;

namespace {

// Checks how services files are parsed into ports and how the resulting list is cached. The
// fixture writes file text into a temporary folder, the parsing functions append ports to a TList,
// and the list is unpacked into plain integers for comparison. The cache tests give
// TOvServicesPortList a path function that returns gFixturePath and counts its calls in
// gPathRequests, so both globals have to be set before the first Get. The last test reads the
// machine's own services file.
std::vector<int32_t> PortsOf(const TList& AList) {
    std::vector<int32_t> Ports;
    for (int32_t I = 0; I < AList.Count(); ++I) {
        Ports.push_back(OvPortOf(AList[I]));
    }
    return Ports;
}

// A temporary folder for fixture files, removed afterwards.
class OvGlobalPorts : public ::testing::Test {
protected:
    // Binary mode keeps CR LF exactly as given. The temporary stream closes at the end of its
    // statement, so the content is on disk before the path is returned. Reusing a name replaces
    // the earlier content.
    string Fixture(const std::string& AName, const std::string& AContent) {
        const fs::path Path = FDir / AName;
        std::ofstream(Path, std::ios::binary) << AContent;
        return Utf8ToString(Path.string());
    }

    Testing::TTempDir FDir;
};

// The path the port lists under test ask for, and how often they asked.
string gFixturePath;
// Atomic because the concurrent test may reach FixturePath from several threads.
std::atomic<int> gPathRequests{0};
string FixturePath() {
    ++gPathRequests;
    return gFixturePath;
}

} // namespace

// Only neighbouring ports are compared for duplicates: 7, 7 gives one entry, but 7, 9, 7 gives
// three. The literals after \x0b and \x01 are split because a hex escape would otherwise swallow
// the digit that follows.
TEST_F(OvGlobalPorts, ParsingRules) {
    struct {
        const char* Name;
        std::string Content;
        std::vector<int32_t> Ports;
    } const Cases[] = {
        {"comments only", "# services\n#\n\n   \n", {}},
        {"commented-out entry", "#echo 7/tcp\necho 9/tcp\n", {9}},
        {"comment after the protocol", "echo 7/tcp # Echo/service\n", {7}},
        {"tabs and runs of spaces", "echo\t\t7/tcp\ndiscard   9/udp\nftp \t 21/tcp\n", {7, 9, 21}},
        {"consecutive duplicates", "echo 7/tcp\necho 7/udp\n", {7}},
        {"the same port apart", "echo 7/tcp\ndiscard 9/tcp\necho 7/udp\n", {7, 9, 7}},
        {"port 0 first is not added", "zero 0/tcp\necho 7/tcp\n", {7}},
        {"other control characters separate",
         "a\x0b"
         "1/tcp\nb\x01"
         "2/tcp\n",
         {1, 2}},
        {"CR LF line ends", "echo 7/tcp\r\ndiscard 9/udp\r\n", {7, 9}},
        {"aliases and no final line end", "www 80/tcp http # WorldWideWeb", {80}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TList Ports;
        const string Path = Fixture("services", C.Content);
        OvReadServicesFile(Path, Ports);
        EXPECT_EQ(PortsOf(Ports), C.Ports);
    }
}

TEST_F(OvGlobalPorts, FailuresKeepThePortsReadBefore) {
    const string Path = Fixture("services", "a 1/tcp\nb 2/tcp\n3/tcp\nc 4/tcp\n");
    TList Ports;
    // The third line has a port but no name, so parsing stops there: 1 and 2 stay in the list and
    // 4 is never reached.
    Testing::ExpectRaises<EOvCorruptServicesFile>(
        [&] { OvReadServicesFile(Path, Ports); },
        [&](const auto& E) { EXPECT_EQ(E.Message(), Path + u" is corrupt."); });
    EXPECT_EQ(PortsOf(Ports), (std::vector<int32_t>{1, 2}));

    TList NotNumbers;
    // This line has the right shape, so the failure comes from converting "x2" and has a different
    // exception type.
    EXPECT_THROW(OvReadServicesFile(Fixture("bad", "a 1/tcp\nb x2/tcp\n"), NotNumbers),
                 EConvertError);
    EXPECT_EQ(PortsOf(NotNumbers), (std::vector<int32_t>{1}));

    TList Slash; // the first "/" decides: here the one inside the name
    EXPECT_THROW(OvParseServicesText(u"a/b 5/tcp", u"mem", Slash), EOvCorruptServicesFile);

    TList Wide; // a no-break space is not whitespace here
    EXPECT_THROW(OvParseServicesText(u"a\u00A07/tcp", u"mem", Wide), EOvCorruptServicesFile);

    TList Missing;
    EXPECT_THROW(OvReadServicesFile(Utf8ToString((FDir / "none").string()), Missing), EFOpenError);
}

TEST_F(OvGlobalPorts, ListIsReadOnceAndKeptEvenAfterAFailure) {
    gFixturePath = Fixture("services", "echo 7/tcp\n");
    gPathRequests = 0;
    TOvServicesPortList List(&FixturePath);
    // Peek does not trigger the read; it gives null until Get has run.
    EXPECT_EQ(List.Peek(), nullptr);
    TList* First = List.Get();
    Fixture("services", "echo 7/tcp\ndiscard 9/tcp\n"); // later changes are not seen
    EXPECT_EQ(List.Get(), First);
    EXPECT_EQ(PortsOf(*First), (std::vector<int32_t>{7}));
    EXPECT_EQ(gPathRequests, 1);

    List.Release(); // read anew after a release
    EXPECT_EQ(PortsOf(*List.Get()), (std::vector<int32_t>{7, 9}));

    gFixturePath = Fixture("broken", "a 1/tcp\n2/tcp\n");
    TOvServicesPortList Broken(&FixturePath);
    // The throwing call still keeps port 1, which the next Get returns.
    EXPECT_THROW(Broken.Get(), EOvCorruptServicesFile);
    TList* Partial = Broken.Get(); // no second read, no second exception
    EXPECT_EQ(PortsOf(*Partial), (std::vector<int32_t>{1}));
}

TEST_F(OvGlobalPorts, ConcurrentFirstCallersReadTheFileOnce) {
    std::string Content;
    for (int I = 1; I <= 2000; ++I) {
        const std::string Port = std::to_string(I);
        // The ports all differ, so the duplicate rule drops none and the count must be exactly
        // 2000.
        Content.append("s").append(Port).append(" ").append(Port).append("/tcp\n");
    }
    gFixturePath = Fixture("services", Content);
    gPathRequests = 0;
    TOvServicesPortList List(&FixturePath);
    constexpr int kThreads = 8;
    // Sized before the threads start. Each thread writes only its own element, so the vector needs
    // no lock.
    std::vector<TList*> Seen(kThreads, nullptr);
    std::vector<std::thread> Threads;
    for (int T = 0; T < kThreads; ++T) {
        // T is captured by value because the loop goes on changing it while the threads run.
        Threads.emplace_back([&, T] { Seen[T] = List.Get(); });
    }
    for (auto& T : Threads) {
        T.join();
    }
    EXPECT_EQ(gPathRequests, 1);
    for (TList* L : Seen) {
        EXPECT_EQ(L, Seen[0]);
    }
    EXPECT_EQ(Seen[0]->Count(), 2000);
}

TEST_F(OvGlobalPorts, TheSystemsServicesFile) {
    EXPECT_EQ(ServicesFilePath(), u"/etc/services");
    if (!fs::exists("/etc/services")) {
        GTEST_SKIP() << "this machine has no /etc/services";
    }
    TList* Ports = OvPorts();
    EXPECT_EQ(OvPorts(), Ports);
    EXPECT_GT(Ports->Count(), 0);
}
