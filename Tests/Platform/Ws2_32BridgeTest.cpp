//===- Tests/Platform/Ws2_32BridgeTest.cpp - WS2_32 seen from the kernel side -===//
//
// The POSIX side of the Windows Sockets tests: the shared record layouts
// against the POSIX ones, the errno column of the error table, keep-alive
// values read back from the kernel, and select over descriptors above 1023.
//
//===----------------------------------------------------------------------===//
#include "Platform/Linux/Ws2_32Bridge.h"
#include "Platform/WinsockErrors.h"
#include "Ws2_32TestHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace Orvo::Win::Bridge {
namespace {

// The bridge hands these records across unchanged (apart from the family
// number), so the POSIX layouts must be the Windows ones.
static_assert(sizeof(sockaddr_in) == kSockAddrInSize);
static_assert(offsetof(sockaddr_in, sin_port) == 2 && offsetof(sockaddr_in, sin_addr) == 4);
static_assert(sizeof(sockaddr_in6) == kSockAddrIn6Size);
static_assert(offsetof(sockaddr_in6, sin6_port) == 2);
static_assert(offsetof(sockaddr_in6, sin6_flowinfo) == 4);
static_assert(offsetof(sockaddr_in6, sin6_addr) == 8);
static_assert(offsetof(sockaddr_in6, sin6_scope_id) == 24);
// Both members are four-byte IPv4 addresses, so a total of 8 leaves no room for padding.
static_assert(sizeof(ip_mreq) == 8);
// A 16-byte address followed by a four-byte interface index makes 20. Checking the size and the
// offset together rules out padding before or after the index.
static_assert(sizeof(ipv6_mreq) == 20 && offsetof(ipv6_mreq, ipv6mr_interface) == 16);
static_assert(sizeof(in6_pktinfo) == 20 && offsetof(in6_pktinfo, ipi6_ifindex) == 16);
// The Windows x64 control-message header (SIZE_T, INT, INT) is the Linux one.
static_assert(sizeof(cmsghdr) == kCmsgHeaderSize);
static_assert(offsetof(cmsghdr, cmsg_level) == 8 && offsetof(cmsghdr, cmsg_type) == 12);
// With no payload, the length is just the header, so control data starts directly behind it
// without alignment padding.
static_assert(CMSG_LEN(0) == kCmsgHeaderSize);
// The field order matters here: the buffer array can only serve as an iovec array if the length
// sits in the same slot and the elements have the same stride.
static_assert(sizeof(TBuffer) == sizeof(iovec) &&
              offsetof(TBuffer, Length) == offsetof(iovec, iov_len));
static_assert(sizeof(TPollEntry) == sizeof(pollfd));

// The mapping is many to one. EAGAIN and EWOULDBLOCK are the same number on Linux, and EPIPE
// shares WSAECONNRESET with ECONNRESET, so a Winsock code does not always lead back to one errno.
TEST(Ws2_32BridgeTest, ErrorTableErrnoColumnMatchesErrnoH) {
    struct TCase {
        int Errno;
        int32_t Code;
    } const Cases[] = {
        {EINTR, WSAEINTR},
        {EBADF, WSAEBADF},
        {EACCES, WSAEACCES},
        {EFAULT, WSAEFAULT},
        {EINVAL, WSAEINVAL},
        {EMFILE, WSAEMFILE},
        {EAGAIN, WSAEWOULDBLOCK},
        {EWOULDBLOCK, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEINPROGRESS},
        {EALREADY, WSAEALREADY},
        {ENOTSOCK, WSAENOTSOCK},
        {EDESTADDRREQ, WSAEDESTADDRREQ},
        {EMSGSIZE, WSAEMSGSIZE},
        {EPROTOTYPE, WSAEPROTOTYPE},
        {ENOPROTOOPT, WSAENOPROTOOPT},
        {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
        {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
        {EOPNOTSUPP, WSAEOPNOTSUPP},
        {EPFNOSUPPORT, WSAEPFNOSUPPORT},
        {EAFNOSUPPORT, WSAEAFNOSUPPORT},
        {EADDRINUSE, WSAEADDRINUSE},
        {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
        {ENETDOWN, WSAENETDOWN},
        {ENETUNREACH, WSAENETUNREACH},
        {ENETRESET, WSAENETRESET},
        {ECONNABORTED, WSAECONNABORTED},
        {ECONNRESET, WSAECONNRESET},
        {ENOBUFS, WSAENOBUFS},
        {EISCONN, WSAEISCONN},
        {ENOTCONN, WSAENOTCONN},
        {ESHUTDOWN, WSAESHUTDOWN},
        {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNREFUSED, WSAECONNREFUSED},
        {EHOSTDOWN, WSAEHOSTDOWN},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {EPIPE, WSAECONNRESET},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Errno);
        EXPECT_EQ(WinsockErrorFromErrno(C.Errno), C.Code);
    }
}

// Start runs before each test body and Stop after it, even when a fatal assertion ends the body
// early. The tests can therefore call the Winsock helpers without any setup of their own.
class TBridgeSideTest : public ::testing::Test {
protected:
    void SetUp() override { Tests::Winsock::Start(); }
    void TearDown() override { Tests::Winsock::Stop(); }
};

// Reads one integer option straight from the kernel, bypassing the bridge. The check is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value. If the call
// fails, the initial -1 comes back and matches none of the values the callers expect.
int GetInt(int AFd, int ALevel, int AName) {
    int Value = -1;
    socklen_t Length = sizeof Value;
    EXPECT_EQ(getsockopt(AFd, ALevel, AName, &Value, &Length), 0);
    return Value;
}

// The socket is made with plain socket() and its descriptor is passed on as the handle, so the
// same number serves the helper and getsockopt. For 1500 and 999 ms the kernel must hold 2 and 1
// seconds; cutting off the fraction would give 1 and 0.
TEST_F(TBridgeSideTest, KeepAliveValuesReachTheKernel) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(Fd, 0);
    struct TCase {
        uint32_t TimeMs;
        uint32_t IntervalMs;
        int Idle; // seconds, as the kernel holds them
        int Interval;
    } const Cases[] = {
        {30000, 5000, 30, 5},
        {1500, 999, 2, 1}, // rounded up to whole seconds
        {0, 0, 1, 1},      // never below one second
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.TimeMs);
        ASSERT_EQ(Tests::Winsock::SetKeepAliveValues(static_cast<uintptr_t>(Fd), 1, C.TimeMs,
                                                     C.IntervalMs),
                  0);
        EXPECT_EQ(GetInt(Fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(GetInt(Fd, IPPROTO_TCP, TCP_KEEPIDLE), C.Idle);
        EXPECT_EQ(GetInt(Fd, IPPROTO_TCP, TCP_KEEPINTVL), C.Interval);
    }
    // The last loop pass left keep-alive on, so reading 0 afterwards proves that the call really
    // switched it off.
    ASSERT_EQ(Tests::Winsock::SetKeepAliveValues(static_cast<uintptr_t>(Fd), 0, 1000, 1000), 0);
    EXPECT_EQ(GetInt(Fd, SOL_SOCKET, SO_KEEPALIVE), 0);
    close(Fd);
}

TEST_F(TBridgeSideTest, SocketsAreCloseOnExec) {
    uintptr_t Client = 0;
    uintptr_t Server = 0;
    ASSERT_TRUE(Tests::Winsock::MakeTcpPair(Client, Server));
    for (const uintptr_t S : {Client, Server}) {
        EXPECT_TRUE(fcntl(static_cast<int>(S), F_GETFD) & FD_CLOEXEC);
    }
    Tests::Winsock::CloseSocket(Client);
    Tests::Winsock::CloseSocket(Server);
}

// An fd_set holds descriptors 0 to 1023, so a select built on it cannot represent the handles 2000
// and 2050 used here. Only the second handle gets data, which also checks that ready handles are
// packed to the front of the result instead of keeping their input position.
TEST_F(TBridgeSideTest, SelectWorksForDescriptorsAbove1023) {
    rlimit Limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Limit), 0);
    // Copied before the soft limit is changed, so that the end of the test can put the old one
    // back for the rest of the process.
    const rlimit Saved = Limit;
    if (Limit.rlim_max != RLIM_INFINITY && Limit.rlim_max < 2100) {
        GTEST_SKIP() << "the hard descriptor limit is below 2100";
    }
    // The limit is one more than the highest usable descriptor: 2100 allows numbers up to 2099,
    // enough for 2050. Changing the soft limit within the hard one needs no privilege.
    Limit.rlim_cur = 2100;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Limit), 0);
    uintptr_t Client = 0;
    uintptr_t Server = 0;
    ASSERT_TRUE(Tests::Winsock::MakeTcpPair(Client, Server));
    uintptr_t Client2 = 0;
    uintptr_t Server2 = 0;
    ASSERT_TRUE(Tests::Winsock::MakeTcpPair(Client2, Server2));
    // Move the receiving ends far above FD_SETSIZE.
    const int HighA = dup3(static_cast<int>(Server), 2000, O_CLOEXEC);
    // dup3 gives exactly the number asked for. The close-on-exec flag belongs to the descriptor
    // and is not copied from the original, hence O_CLOEXEC again.
    const int HighB = dup3(static_cast<int>(Server2), 2050, O_CLOEXEC);
    ASSERT_EQ(HighA, 2000);
    ASSERT_EQ(HighB, 2050);
    // The duplicates keep the receiving ends open, so the low descriptors can go without ending
    // the connections.
    Tests::Winsock::CloseSocket(Server);
    Tests::Winsock::CloseSocket(Server2);
    ASSERT_EQ(Tests::Winsock::SendBytes(Client2, "x", 1), 1);

    const uintptr_t Handles[] = {2000, 2050};
    uintptr_t Ready[2] = {};
    uint32_t ReadyCount = 0;
    ASSERT_EQ(Tests::Winsock::SelectRead(Handles, 2, 2000, Ready, &ReadyCount), 1)
        << Tests::Winsock::LastError();
    ASSERT_EQ(ReadyCount, 1u);
    EXPECT_EQ(Ready[0], 2050u);
    // A count of 1 passes only handle 2000, which was sent nothing. The call must report 0 ready
    // handles even though 2050 still has an unread byte.
    EXPECT_EQ(Tests::Winsock::SelectRead(Handles, 1, 20, Ready, &ReadyCount), 0);

    // Server and Server2 are already closed; their duplicates 2000 and 2050 take their place in
    // this list.
    for (const uintptr_t S : {Client, Client2, uintptr_t{2000}, uintptr_t{2050}}) {
        Tests::Winsock::CloseSocket(S);
    }
    setrlimit(RLIMIT_NOFILE, &Saved);
}

// Has to be a real handler although it does nothing: an ignored signal would not interrupt the
// wait, and the default action of SIGALRM would end the process.
void IgnoreAlarm(int) {}

// With a signal every 5 ms, an 80 ms wait is interrupted many times. A Poll that gave up at the
// first signal would return too early, and one that restarted with the full 80 ms would never
// finish.
TEST_F(TBridgeSideTest, PollRetriesAfterSignalsWithTheRemainingTime) {
    int Pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair), 0);
    // A timer interrupts the wait every 5 ms (no SA_RESTART): the wait still
    // lasts its whole time-out and reports nothing.
    struct sigaction Action {};
    struct sigaction Saved {};
    Action.sa_handler = IgnoreAlarm;
    sigemptyset(&Action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &Action, &Saved), 0);
    const itimerval Every5Ms{{0, 5000}, {0, 5000}};
    // The timer starts only after the handler is in place, since an earlier alarm would kill the
    // process.
    ASSERT_EQ(setitimer(ITIMER_REAL, &Every5Ms, nullptr), 0);
    TPollEntry Entry{Pair[0], kPollRead, 0};
    const auto Start = std::chrono::steady_clock::now();
    const int64_t Result = Poll(&Entry, 1, 80);
    const auto Waited = std::chrono::steady_clock::now() - Start;
    const itimerval Off{};
    // Disarm first, then restore the handler: in the other order an alarm could still arrive under
    // the old action.
    setitimer(ITIMER_REAL, &Off, nullptr);
    sigaction(SIGALRM, &Saved, nullptr);
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(Entry.REvents, 0);
    EXPECT_GE(Waited, std::chrono::milliseconds(80));
    ASSERT_EQ(write(Pair[1], "x", 1), 1);
    // The byte is already waiting, so the unlimited time-out returns at once. The same entry is
    // used again, so REvents must change from 0 to the read flag.
    EXPECT_EQ(Poll(&Entry, 1, -1), 1);
    EXPECT_TRUE(Entry.REvents & kPollRead);
    close(Pair[0]);
    close(Pair[1]);
}

} // namespace
} // namespace Orvo::Win::Bridge

// ---- Helpers for the Windows-side tests --------------------------------------------------

namespace Orvo::Tests::Winsock {

// Returns a descriptor for a nameless file holding a copy of the data, positioned at its start, or
// -1 on failure. The caller owns it and has to close it. A length of 0 skips the loop and gives an
// empty file.
int CreateTempFile(const uint8_t* AData, size_t ALength) {
    char Path[] = "/tmp/orvo-ws2-XXXXXX";
    // mkostemp writes the chosen name over the X characters, so Path has to be a writable array.
    const int Fd = mkostemp(Path, O_CLOEXEC);
    if (Fd < 0) {
        return -1;
    }
    // The name goes at once, but the contents live until the last descriptor is closed, so no exit
    // path has a file to clean up.
    unlink(Path);
    size_t Done = 0;
    // write may take fewer bytes than offered, so each pass continues at Done. A result of 0
    // counts as failure, otherwise the loop could spin forever.
    while (Done < ALength) {
        const ssize_t N = write(Fd, AData + Done, ALength - Done);
        if (N <= 0) {
            close(Fd);
            return -1;
        }
        Done += static_cast<size_t>(N);
    }
    // Writing left the offset at the end, where a reader would find nothing.
    lseek(Fd, 0, SEEK_SET);
    return Fd;
}

void CloseFile(int AFd) {
    close(AFd);
}

// if_nametoindex gives 0 when there is no interface called "lo"; valid indexes start at 1.
uint32_t LoopbackIndex() {
    return if_nametoindex("lo");
}

} // namespace Orvo::Tests::Winsock
