//===- Tests/Platform/Ws2_32/Ws2_32BridgeTest.cpp - WS2_32 seen from the kernel side -===//
//
// The POSIX side of the Windows Sockets tests: the shared record layouts
// against the POSIX ones, the errno column of the error table, keep-alive
// values read back from the kernel, and select over descriptors above 1023.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"
#include "Orvo/Platform/WinsockErrors.h"
#include "Ws2_32TestHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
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
static_assert(sizeof(ip_mreq) == 8);
static_assert(sizeof(ipv6_mreq) == 20 && offsetof(ipv6_mreq, ipv6mr_interface) == 16);
static_assert(sizeof(in6_pktinfo) == 20 && offsetof(in6_pktinfo, ipi6_ifindex) == 16);
// The Windows x64 control-message header (SIZE_T, INT, INT) is the Linux one.
static_assert(sizeof(cmsghdr) == kCmsgHeaderSize);
static_assert(offsetof(cmsghdr, cmsg_level) == 8 && offsetof(cmsghdr, cmsg_type) == 12);
static_assert(CMSG_LEN(0) == kCmsgHeaderSize);
static_assert(sizeof(TBuffer) == sizeof(iovec) &&
              offsetof(TBuffer, Length) == offsetof(iovec, iov_len));
static_assert(sizeof(TPollEntry) == sizeof(pollfd));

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

class TBridgeSideTest : public ::testing::Test {
protected:
    void SetUp() override { Tests::Winsock::Start(); }
    void TearDown() override { Tests::Winsock::Stop(); }
};

int GetInt(int AFd, int ALevel, int AName) {
    int Value = -1;
    socklen_t Length = sizeof Value;
    EXPECT_EQ(getsockopt(AFd, ALevel, AName, &Value, &Length), 0);
    return Value;
}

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
    ASSERT_EQ(Tests::Winsock::SetKeepAliveValues(static_cast<uintptr_t>(Fd), 0, 1000, 1000), 0);
    EXPECT_EQ(GetInt(Fd, SOL_SOCKET, SO_KEEPALIVE), 0);
    close(Fd);
}

// Every option row set through the bridge, then read with a plain
// getsockopt: the Windows numbers here come from the Windows documentation,
// not from the bridge's table, so a row wrong both ways still fails.
TEST(Ws2_32BridgeTest, EveryOptionReachesTheKernelInItsUnit) {
    struct TCase {
        const char* Name;
        int Type; // of the socket
        int Family;
        int32_t WinLevel;
        int32_t WinName;
        int32_t WinValue;
        int Level; // where the kernel keeps it
        int Option;
        int Kernel; // the kernel's value afterwards
    } const Cases[] = {
        {"SO_DEBUG off", SOCK_STREAM, AF_INET, 0xFFFF, 0x0001, 0, SOL_SOCKET, SO_DEBUG, 0},
        {"SO_REUSEADDR", SOCK_STREAM, AF_INET, 0xFFFF, 0x0004, 1, SOL_SOCKET, SO_REUSEADDR, 1},
        {"SO_KEEPALIVE", SOCK_STREAM, AF_INET, 0xFFFF, 0x0008, 1, SOL_SOCKET, SO_KEEPALIVE, 1},
        {"SO_DONTROUTE", SOCK_STREAM, AF_INET, 0xFFFF, 0x0010, 1, SOL_SOCKET, SO_DONTROUTE, 1},
        {"SO_BROADCAST", SOCK_DGRAM, AF_INET, 0xFFFF, 0x0020, 1, SOL_SOCKET, SO_BROADCAST, 1},
        {"SO_OOBINLINE", SOCK_STREAM, AF_INET, 0xFFFF, 0x0100, 1, SOL_SOCKET, SO_OOBINLINE, 1},
        // The kernel doubles a buffer size for its bookkeeping.
        {"SO_SNDBUF", SOCK_STREAM, AF_INET, 0xFFFF, 0x1001, 65536, SOL_SOCKET, SO_SNDBUF, 131072},
        {"SO_RCVBUF", SOCK_STREAM, AF_INET, 0xFFFF, 0x1002, 65536, SOL_SOCKET, SO_RCVBUF, 131072},
        {"SO_RCVLOWAT", SOCK_STREAM, AF_INET, 0xFFFF, 0x1004, 7, SOL_SOCKET, SO_RCVLOWAT, 7},
        {"TCP_NODELAY", SOCK_STREAM, AF_INET, 6, 1, 1, IPPROTO_TCP, TCP_NODELAY, 1},
        {"TCP_KEEPALIVE (idle seconds)", SOCK_STREAM, AF_INET, 6, 3, 45, IPPROTO_TCP, TCP_KEEPIDLE,
         45},
        {"TCP_KEEPCNT", SOCK_STREAM, AF_INET, 6, 16, 4, IPPROTO_TCP, TCP_KEEPCNT, 4},
        {"TCP_KEEPINTVL", SOCK_STREAM, AF_INET, 6, 17, 9, IPPROTO_TCP, TCP_KEEPINTVL, 9},
        {"IP_TOS", SOCK_DGRAM, AF_INET, 0, 3, 0x10, IPPROTO_IP, IP_TOS, 0x10},
        {"IP_TTL", SOCK_DGRAM, AF_INET, 0, 4, 33, IPPROTO_IP, IP_TTL, 33},
        {"IP_MULTICAST_TTL", SOCK_DGRAM, AF_INET, 0, 10, 5, IPPROTO_IP, IP_MULTICAST_TTL, 5},
        {"IP_MULTICAST_LOOP", SOCK_DGRAM, AF_INET, 0, 11, 0, IPPROTO_IP, IP_MULTICAST_LOOP, 0},
        {"IP_DONTFRAGMENT", SOCK_DGRAM, AF_INET, 0, 14, 1, IPPROTO_IP, IP_MTU_DISCOVER,
         IP_PMTUDISC_DO},
        {"IP_PKTINFO", SOCK_DGRAM, AF_INET, 0, 19, 1, IPPROTO_IP, IP_PKTINFO, 1},
        {"IP_HOPLIMIT (receive the TTL)", SOCK_DGRAM, AF_INET, 0, 21, 1, IPPROTO_IP, IP_RECVTTL, 1},
        {"IPV6_UNICAST_HOPS", SOCK_DGRAM, AF_INET6, 41, 4, 17, IPPROTO_IPV6, IPV6_UNICAST_HOPS, 17},
        {"IPV6_MULTICAST_HOPS", SOCK_DGRAM, AF_INET6, 41, 10, 3, IPPROTO_IPV6, IPV6_MULTICAST_HOPS,
         3},
        {"IPV6_MULTICAST_LOOP", SOCK_DGRAM, AF_INET6, 41, 11, 0, IPPROTO_IPV6, IPV6_MULTICAST_LOOP,
         0},
        {"IPV6_DONTFRAG", SOCK_DGRAM, AF_INET6, 41, 14, 1, IPPROTO_IPV6, IPV6_DONTFRAG, 1},
        {"IPV6_PKTINFO", SOCK_DGRAM, AF_INET6, 41, 19, 1, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1},
        {"IPV6_HOPLIMIT", SOCK_DGRAM, AF_INET6, 41, 21, 1, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, 1},
        {"IPV6_V6ONLY off", SOCK_DGRAM, AF_INET6, 41, 27, 0, IPPROTO_IPV6, IPV6_V6ONLY, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const int Fd = socket(C.Family, C.Type | SOCK_CLOEXEC, 0);
        if (Fd < 0) {
            continue; // no IPv6 here
        }
        ASSERT_EQ(SetOption(Fd, C.WinLevel, C.WinName, &C.WinValue, sizeof C.WinValue), 0);
        EXPECT_EQ(GetInt(Fd, C.Level, C.Option), C.Kernel);
        close(Fd);
    }
}

// The options whose kernel value is not a plain int.
TEST(Ws2_32BridgeTest, StructuredOptionsReachTheKernelInTheirUnits) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(Fd, 0);
    const uint32_t TimeoutMs = 1500; // SO_RCVTIMEO: a DWORD of milliseconds
    ASSERT_EQ(SetOption(Fd, 0xFFFF, 0x1006, &TimeoutMs, 4), 0);
    timeval Time{};
    socklen_t Length = sizeof Time;
    ASSERT_EQ(getsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Time, &Length), 0);
    EXPECT_EQ(Time.tv_sec, 1);
    EXPECT_EQ(Time.tv_usec, 500000);

    const uint16_t Linger[2] = {1, 7}; // SO_LINGER: on, seconds
    ASSERT_EQ(SetOption(Fd, 0xFFFF, 0x0080, Linger, 4), 0);
    ::linger Kernel{};
    Length = sizeof Kernel;
    ASSERT_EQ(getsockopt(Fd, SOL_SOCKET, SO_LINGER, &Kernel, &Length), 0);
    EXPECT_EQ(Kernel.l_onoff, 1);
    EXPECT_EQ(Kernel.l_linger, 7);
    const int32_t DontLinger = 1; // SO_DONTLINGER: off, the time kept
    ASSERT_EQ(SetOption(Fd, 0xFFFF, ~0x0080, &DontLinger, 4), 0);
    ASSERT_EQ(getsockopt(Fd, SOL_SOCKET, SO_LINGER, &Kernel, &Length), 0);
    EXPECT_EQ(Kernel.l_onoff, 0);
    EXPECT_EQ(Kernel.l_linger, 7);

    const int32_t On = 1; // SO_EXCLUSIVEADDRUSE clears SO_REUSEADDR
    ASSERT_EQ(SetOption(Fd, 0xFFFF, 0x0004, &On, 4), 0);
    ASSERT_EQ(SetOption(Fd, 0xFFFF, ~0x0004, &On, 4), 0);
    EXPECT_EQ(GetInt(Fd, SOL_SOCKET, SO_REUSEADDR), 0);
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

TEST_F(TBridgeSideTest, SelectWorksForDescriptorsAbove1023) {
    rlimit Limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Limit), 0);
    const rlimit Saved = Limit;
    if (Limit.rlim_max != RLIM_INFINITY && Limit.rlim_max < 2100) {
        GTEST_SKIP() << "the hard descriptor limit is below 2100";
    }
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
    const int HighB = dup3(static_cast<int>(Server2), 2050, O_CLOEXEC);
    ASSERT_EQ(HighA, 2000);
    ASSERT_EQ(HighB, 2050);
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
    EXPECT_EQ(Tests::Winsock::SelectRead(Handles, 1, 20, Ready, &ReadyCount), 0);

    for (const uintptr_t S : {Client, Client2, uintptr_t{2000}, uintptr_t{2050}}) {
        Tests::Winsock::CloseSocket(S);
    }
    setrlimit(RLIMIT_NOFILE, &Saved);
}

void IgnoreAlarm(int) {}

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
    ASSERT_EQ(setitimer(ITIMER_REAL, &Every5Ms, nullptr), 0);
    TPollEntry Entry{Pair[0], kPollRead, 0};
    const auto Start = std::chrono::steady_clock::now();
    const int64_t Result = Poll(&Entry, 1, 80);
    const auto Waited = std::chrono::steady_clock::now() - Start;
    const itimerval Off{};
    setitimer(ITIMER_REAL, &Off, nullptr);
    sigaction(SIGALRM, &Saved, nullptr);
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(Entry.REvents, 0);
    EXPECT_GE(Waited, std::chrono::milliseconds(80));
    ASSERT_EQ(write(Pair[1], "x", 1), 1);
    EXPECT_EQ(Poll(&Entry, 1, -1), 1);
    EXPECT_TRUE(Entry.REvents & kPollRead);
    close(Pair[0]);
    close(Pair[1]);
}

} // namespace
} // namespace Orvo::Win::Bridge

// ---- Helpers for the Windows-side tests --------------------------------------------------

namespace Orvo::Tests::Winsock {

int CreateTempFile(const uint8_t* AData, size_t ALength) {
    char Path[] = "/tmp/orvo-ws2-XXXXXX";
    const int Fd = mkostemp(Path, O_CLOEXEC);
    if (Fd < 0) {
        return -1;
    }
    unlink(Path);
    size_t Done = 0;
    while (Done < ALength) {
        const ssize_t N = write(Fd, AData + Done, ALength - Done);
        if (N <= 0) {
            close(Fd);
            return -1;
        }
        Done += static_cast<size_t>(N);
    }
    lseek(Fd, 0, SEEK_SET);
    return Fd;
}

void CloseFile(int AFd) {
    close(AFd);
}

uint32_t LoopbackIndex() {
    return if_nametoindex("lo");
}

int MakePipe(int& AWriteEnd) {
    int Ends[2];
    if (pipe2(Ends, O_CLOEXEC) != 0) {
        return -1;
    }
    AWriteEnd = Ends[1];
    return Ends[0];
}

int64_t WriteDescriptor(int AFd, const char* AData, size_t ALength) {
    return write(AFd, AData, ALength);
}

int64_t ReadDescriptor(int AFd, char* AData, size_t ALength) {
    return read(AFd, AData, ALength);
}

bool IsOpenDescriptor(int AFd) {
    return fcntl(AFd, F_GETFD) != -1;
}

bool IsNonBlockingDescriptor(int AFd) {
    const int Flags = fcntl(AFd, F_GETFL);
    return Flags != -1 && (Flags & O_NONBLOCK);
}

namespace {

struct TSignalSource {
    std::atomic<bool> Stop{false};
    std::thread Thread;
    struct sigaction Saved {};
};

TSignalSource& Signals() {
    static TSignalSource S;
    return S;
}

void CountSignal(int) {}

rlimit& SavedLimit() {
    static rlimit Limit{};
    return Limit;
}

std::vector<int>& Fillers() {
    static std::vector<int> Fds;
    return Fds;
}

} // namespace

void StartSignals(int32_t AEveryMs, int32_t AForMs) {
    TSignalSource& S = Signals();
    struct sigaction Action {};
    Action.sa_handler = CountSignal; // no SA_RESTART: blocking calls see EINTR
    sigemptyset(&Action.sa_mask);
    sigaction(SIGUSR1, &Action, &S.Saved);
    S.Stop = false;
    const pthread_t Target = pthread_self();
    S.Thread = std::thread([&S, Target, AEveryMs, AForMs] {
        const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(AForMs);
        while (!S.Stop && std::chrono::steady_clock::now() < End) {
            std::this_thread::sleep_for(std::chrono::milliseconds(AEveryMs));
            pthread_kill(Target, SIGUSR1);
        }
    });
}

void StopSignals() {
    TSignalSource& S = Signals();
    S.Stop = true;
    if (S.Thread.joinable()) {
        S.Thread.join();
    }
    sigaction(SIGUSR1, &S.Saved, nullptr);
}

int64_t ProcessCpuMs() {
    timespec Used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Used);
    return static_cast<int64_t>(Used.tv_sec) * 1000 + Used.tv_nsec / 1000000;
}

bool LowerDescriptorLimit(uint64_t ALimit) {
    if (getrlimit(RLIMIT_NOFILE, &SavedLimit()) != 0) {
        return false;
    }
    rlimit Lower = SavedLimit();
    Lower.rlim_cur = ALimit;
    return setrlimit(RLIMIT_NOFILE, &Lower) == 0;
}

void RestoreDescriptorLimit() {
    setrlimit(RLIMIT_NOFILE, &SavedLimit());
}

bool ExhaustDescriptors() {
    int Highest = 0;
    DIR* Open = opendir("/proc/self/fd");
    if (!Open) {
        return false;
    }
    for (dirent* E; (E = readdir(Open));) {
        Highest = std::max(Highest, std::atoi(E->d_name));
    }
    closedir(Open); // its own descriptor is free again: filled below
    if (!LowerDescriptorLimit(static_cast<uint64_t>(Highest) + 1)) {
        return false;
    }
    for (int Fd; (Fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        Fillers().push_back(Fd);
    }
    return errno == EMFILE;
}

void RestoreDescriptors() {
    for (const int Fd : Fillers()) {
        close(Fd);
    }
    Fillers().clear();
    RestoreDescriptorLimit();
}

} // namespace Orvo::Tests::Winsock
