//===- Bench/BenchWinsock.cpp - Entry points beside direct and POSIX calls ===//
//
// Each hot path through the entry points runs beside its anchor in the same
// program: a bound entry point (ntohl) beside a direct call of the same
// platform function; 64 KiB send and receive over loopback TCP and 64-byte
// datagrams (sendto + recvfrom) over loopback UDP beside raw POSIX calls;
// select over 64 sockets beside raw poll over 64 descriptors; ioctlsocket
// (FIONREAD: the socket check on every call's path) beside raw ioctl. The
// Google Benchmark cases give absolute times; the ratio table at the end
// times every pair in alternation in one run (Bench/Support/BenchPairs.h).
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvWinsock2.h"

#include "Support/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The Windows-side constants, taken before the POSIX headers define macros of
// the same names.
namespace win {
// Once the POSIX headers define AF_INET or SOL_SOCKET as macros, writing Orvo::AF_INET would no
// longer name the constant. The values differ as well: SOL_SOCKET is 0xFFFF in Winsock and 1 on
// Linux. Calls through Orvo therefore take the win:: names and calls through :: take the plain
// ones.
constexpr int32_t kAfInet = Orvo::AF_INET;
constexpr int32_t kSockStream = Orvo::SOCK_STREAM;
constexpr int32_t kSockDgram = Orvo::SOCK_DGRAM;
constexpr int32_t kSolSocket = Orvo::SOL_SOCKET;
constexpr int32_t kSoSndBuf = Orvo::Win::SO_SNDBUF;
constexpr int32_t kSoRcvBuf = Orvo::Win::SO_RCVBUF;
constexpr Orvo::SOCKET kInvalid = Orvo::INVALID_SOCKET;
constexpr int32_t kFionRead = static_cast<int32_t>(Orvo::Win::FIONREAD);
} // namespace win

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int32_t kBlock = 64 * 1024;
// The send and receive units run on one thread and send a whole block before reading any of it. If
// the two socket buffers together could not hold 64 KiB, the blocking send would wait for a reader
// that has not started yet.
constexpr int32_t kBufferBytes = 1 << 20; // holds a whole block on each side
// 64 is also Winsock's default FD_SETSIZE, the number of handles an fd_set of that size has room
// for.
constexpr int32_t kSelectSockets = 64;

// ---- ntohl -----------------------------------------------------------------
// 256 calls per unit, so that the pair harness's own call does not hide them.

constexpr int kNtohlBatch = 256;

// Each result feeds the next call, so the calls form a chain that cannot be overlapped or folded:
// 0x01020304 + 1 is 0x01020305, which a little-endian host turns into 0x05030201. The parentheses
// around the function name keep a function-like ntohl macro from the POSIX headers from replacing
// the call.
void EntryNtohlBatch() {
    uint32_t Value = 0x01020304u;
    for (int I = 0; I < kNtohlBatch; ++I) {
        Value = (Orvo::ntohl)(Value + 1);
        benchmark::DoNotOptimize(Value);
    }
}

// The same chain as EntryNtohlBatch with only the callee changed, so the difference in time is the
// cost of the entry point.
void DirectNtohlBatch() {
    uint32_t Value = 0x01020304u;
    for (int I = 0; I < kNtohlBatch; ++I) {
        Value = (Orvo::Win::ntohl)(Value + 1);
        benchmark::DoNotOptimize(Value);
    }
}

void BM_EntryPointNtohl(benchmark::State& AState) {
    for (auto _ : AState) {
        EntryNtohlBatch();
    }
    // Counting 256 items per iteration makes the reported rate one of single calls, not batches.
    AState.SetItemsProcessed(AState.iterations() * kNtohlBatch);
}
BENCHMARK(BM_EntryPointNtohl);

void BM_DirectNtohl(benchmark::State& AState) {
    for (auto _ : AState) {
        DirectNtohlBatch();
    }
    AState.SetItemsProcessed(AState.iterations() * kNtohlBatch);
}
BENCHMARK(BM_DirectNtohl);

// ---- 64 KiB over loopback TCP ----------------------------------------------

struct TWinPair {
    // Server stays invalid unless connect and accept both succeed, so BM_EntryPointSendRecv64K
    // tests this one field to learn whether the setup worked.
    Orvo::SOCKET Client = win::kInvalid;
    Orvo::SOCKET Server = win::kInvalid;
};

void SetBuffers(Orvo::SOCKET ASocket) {
    (Orvo::setsockopt)(ASocket, win::kSolSocket, win::kSoSndBuf,
                       reinterpret_cast<const char*>(&kBufferBytes), sizeof(kBufferBytes));
    (Orvo::setsockopt)(ASocket, win::kSolSocket, win::kSoRcvBuf,
                       reinterpret_cast<const char*>(&kBufferBytes), sizeof(kBufferBytes));
}

// The zeroed structure leaves the port at 0, which makes bind choose a free one. The caller has to
// ask getsockname for the real port afterwards.
Orvo::sockaddr_in WinLoopback() {
    Orvo::sockaddr_in A{};
    A.sin_family = win::kAfInet;
    A.sin_addr = Orvo::_in4addr_loopback;
    return A;
}

// One address structure serves three steps: bind reads it with port 0, getsockname overwrites it
// with the chosen port, and connect uses that. Changing this order would send connect to port 0.
TWinPair ConnectThroughEntryPoints() {
    TWinPair P;
    const Orvo::SOCKET Listener = (Orvo::socket)(win::kAfInet, win::kSockStream, 0);
    Orvo::sockaddr_in A = WinLoopback();
    int32_t Length = sizeof(A);
    auto* Address = reinterpret_cast<Orvo::sockaddr*>(&A);
    (Orvo::bind)(Listener, Address, sizeof(A));
    (Orvo::listen)(Listener, 1);
    (Orvo::getsockname)(Listener, Address, &Length);
    P.Client = (Orvo::socket)(win::kAfInet, win::kSockStream, 0);
    SetBuffers(P.Client);
    // An accepted socket inherits its buffer sizes from the listener, so setting them here covers
    // Server. It has to come before connect, because TCP settles its window scaling during the
    // handshake.
    SetBuffers(Listener);
    // The kernel completes the handshake from the listen backlog, so connect returns before accept
    // is called and one thread can play both ends. Closing the listener afterwards does not affect
    // the accepted connection.
    if ((Orvo::connect)(P.Client, Address, sizeof(A)) == 0) {
        P.Server = (Orvo::accept)(Listener, nullptr, nullptr);
    }
    (Orvo::closesocket)(Listener);
    return P;
}

/// A UDP pair through the entry points: two sockets bound to loopback, each
/// holding the other's address.
struct TWinDatagrams {
    Orvo::SOCKET A = win::kInvalid;
    Orvo::SOCKET B = win::kInvalid;
    Orvo::sockaddr_in ToB{};
};

TWinDatagrams DatagramsThroughEntryPoints() {
    TWinDatagrams D;
    D.A = (Orvo::socket)(win::kAfInet, win::kSockDgram, 0);
    D.B = (Orvo::socket)(win::kAfInet, win::kSockDgram, 0);
    for (const Orvo::SOCKET S : {D.A, D.B}) {
        Orvo::sockaddr_in Any = WinLoopback();
        (Orvo::bind)(S, reinterpret_cast<Orvo::sockaddr*>(&Any), sizeof(Any));
    }
    // B's port exists only after the bind in the loop above, so ToB can be filled only now. A
    // sends to this address; B needs no address because it just receives.
    int32_t Length = sizeof(D.ToB);
    (Orvo::getsockname)(D.B, reinterpret_cast<Orvo::sockaddr*>(&D.ToB), &Length);
    return D;
}

struct TPosixPair {
    int Client = -1;
    int Server = -1;
};

// INADDR_LOOPBACK is in host byte order, so htonl is needed. The port stays 0 for bind to choose.
sockaddr_in PosixLoopback() {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return A;
}

// The same steps in the same order as ConnectThroughEntryPoints, with equal buffer sizes, so that
// the two connections differ in the calls and not in their setup. Server stays -1 when connect or
// accept4 fails.
TPosixPair ConnectPosix() {
    TPosixPair P;
    const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A = PosixLoopback();
    socklen_t Length = sizeof(A);
    ::bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof(A));
    ::listen(Listener, 1);
    ::getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Length);
    P.Client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (const int S : {P.Client, Listener}) {
        ::setsockopt(S, SOL_SOCKET, SO_SNDBUF, &kBufferBytes, sizeof(kBufferBytes));
        ::setsockopt(S, SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof(kBufferBytes));
    }
    if (::connect(P.Client, reinterpret_cast<sockaddr*>(&A), sizeof(A)) == 0) {
        // The close-on-exec flag is not inherited from the listener, so accept4 sets it on the new
        // descriptor.
        P.Server = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ::close(Listener);
    return P;
}

struct TPosixDatagrams {
    int A = -1;
    int B = -1;
    sockaddr_in ToB{};
};

TPosixDatagrams DatagramsPosix() {
    TPosixDatagrams D;
    D.A = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    D.B = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (const int S : {D.A, D.B}) {
        sockaddr_in Any = PosixLoopback();
        ::bind(S, reinterpret_cast<sockaddr*>(&Any), sizeof(Any));
    }
    socklen_t Length = sizeof(D.ToB);
    ::getsockname(D.B, reinterpret_cast<sockaddr*>(&D.ToB), &Length);
    return D;
}

// One unit of work each: false when a call failed. Both sides make exactly
// the same calls with the same sizes.

bool EntrySendRecv64K(const TWinPair& AP, std::vector<char>& AOut, std::vector<char>& AIn) {
    // The socket is in blocking mode, so a short count means that the transfer failed partway and
    // the unit reports failure.
    if ((Orvo::send)(AP.Client, AOut.data(), kBlock, 0) != kBlock) {
        return false;
    }
    // TCP keeps no message boundaries, so one recv may return part of the block. If the first
    // returns 40000 bytes, the next asks for the remaining 25536 at offset 40000. Reading exactly
    // kBlock leaves the connection empty for the next unit.
    for (int32_t Got = 0; Got < kBlock;) {
        const int32_t N = (Orvo::recv)(AP.Server, AIn.data() + Got, kBlock - Got, 0);
        // Zero means that the peer closed and a negative count is an error; going on after either
        // could loop forever.
        if (N <= 0) {
            return false;
        }
        Got += N;
    }
    return true;
}

bool PosixSendRecv64K(const TPosixPair& AP, std::vector<char>& AOut, std::vector<char>& AIn) {
    // With MSG_NOSIGNAL a closed peer makes send return an error; without it SIGPIPE would end the
    // whole program.
    if (::send(AP.Client, AOut.data(), kBlock, MSG_NOSIGNAL) != kBlock) {
        return false;
    }
    for (int32_t Got = 0; Got < kBlock;) {
        const ssize_t N = ::recv(AP.Server, AIn.data() + Got, kBlock - Got, 0);
        if (N <= 0) {
            return false;
        }
        Got += static_cast<int32_t>(N);
    }
    return true;
}

constexpr int32_t kDatagram = 64;

// One buffer serves both directions: sendto has taken its contents before recvfrom writes into it.
// A datagram arrives whole, so a single recvfrom compared with 64 replaces the receive loop of the
// TCP units.
bool EntryDatagram(const TWinDatagrams& AD, char* ABuffer) {
    if ((Orvo::sendto)(AD.A, ABuffer, kDatagram, 0,
                       reinterpret_cast<const Orvo::sockaddr*>(&AD.ToB),
                       sizeof(AD.ToB)) != kDatagram) {
        return false;
    }
    Orvo::sockaddr_in From{};
    // recvfrom reads this as the capacity of From and writes back the actual length, so it is set
    // again for each call.
    int32_t FromLength = sizeof(From);
    return (Orvo::recvfrom)(AD.B, ABuffer, kDatagram, 0, reinterpret_cast<Orvo::sockaddr*>(&From),
                            &FromLength) == kDatagram;
}

bool PosixDatagram(const TPosixDatagrams& AD, char* ABuffer) {
    if (::sendto(AD.A, ABuffer, kDatagram, 0, reinterpret_cast<const sockaddr*>(&AD.ToB),
                 sizeof(AD.ToB)) != kDatagram) {
        return false;
    }
    sockaddr_in From{};
    socklen_t FromLength = sizeof(From);
    return ::recvfrom(AD.B, ABuffer, kDatagram, 0, reinterpret_cast<sockaddr*>(&From),
                      &FromLength) == kDatagram;
}

// The connection and both buffers are made before the loop and stay out of the timing. After
// SkipWithError the loop has to be left with break, as the library requires.
void BM_EntryPointSendRecv64K(benchmark::State& AState) {
    const TWinPair P = ConnectThroughEntryPoints();
    if (P.Server == win::kInvalid) {
        AState.SkipWithError("no loopback connection");
        return;
    }
    std::vector<char> Out(kBlock, 'x');
    std::vector<char> In(kBlock);
    for (auto _ : AState) {
        if (!EntrySendRecv64K(P, Out, In)) {
            AState.SkipWithError("send or recv failed");
            break;
        }
    }
    // Each block counts once although it is both sent and received, so the figure is the rate of
    // payload delivered.
    AState.SetBytesProcessed(AState.iterations() * kBlock);
    (Orvo::closesocket)(P.Client);
    (Orvo::closesocket)(P.Server);
}
BENCHMARK(BM_EntryPointSendRecv64K);

void BM_PosixSendRecv64K(benchmark::State& AState) {
    const TPosixPair P = ConnectPosix();
    if (P.Server < 0) {
        AState.SkipWithError("no loopback connection");
        return;
    }
    std::vector<char> Out(kBlock, 'x');
    std::vector<char> In(kBlock);
    for (auto _ : AState) {
        if (!PosixSendRecv64K(P, Out, In)) {
            AState.SkipWithError("send or recv failed");
            break;
        }
    }
    AState.SetBytesProcessed(AState.iterations() * kBlock);
    ::close(P.Client);
    ::close(P.Server);
}
BENCHMARK(BM_PosixSendRecv64K);

void BM_EntryPointDatagram64(benchmark::State& AState) {
    const TWinDatagrams D = DatagramsThroughEntryPoints();
    char Buffer[kDatagram] = {};
    for (auto _ : AState) {
        if (!EntryDatagram(D, Buffer)) {
            AState.SkipWithError("sendto or recvfrom failed");
            break;
        }
    }
    (Orvo::closesocket)(D.A);
    (Orvo::closesocket)(D.B);
}
BENCHMARK(BM_EntryPointDatagram64);

void BM_PosixDatagram64(benchmark::State& AState) {
    const TPosixDatagrams D = DatagramsPosix();
    char Buffer[kDatagram] = {};
    for (auto _ : AState) {
        if (!PosixDatagram(D, Buffer)) {
            AState.SkipWithError("sendto or recvfrom failed");
            break;
        }
    }
    ::close(D.A);
    ::close(D.B);
}
BENCHMARK(BM_PosixDatagram64);

// ---- select over 64 sockets / poll over 64 descriptors ---------------------
// 64 UDP sockets, all writable: every call reports all 64.

Orvo::TFDSet SelectTemplate() {
    // FD_ZERO has to come first, since FD_SET appends to the set at its current count. The
    // returned set carries the handles by value, and whoever receives it closes them.
    Orvo::TFDSet Template;
    Orvo::FD_ZERO(Template);
    for (int32_t I = 0; I < kSelectSockets; ++I) {
        Orvo::FD_SET((Orvo::socket)(win::kAfInet, win::kSockDgram, 0), Template);
    }
    return Template;
}

std::vector<pollfd> PollTemplate() {
    std::vector<pollfd> Fds;
    for (int32_t I = 0; I < kSelectSockets; ++I) {
        // The fields are the descriptor, the requested event and a cleared result. POLLOUT asks
        // for writability, matching the write set that EntrySelect passes.
        Fds.push_back({::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), POLLOUT, 0});
    }
    return Fds;
}

bool EntrySelect(const Orvo::TFDSet& ATemplate) {
    // select reduces the set to the sockets that are ready, so it works on a copy; the caller's
    // template must keep its handles for the next call and for closing.
    Orvo::TFDSet Write = ATemplate;
    const Orvo::timeval Zero{0, 0};
    // Winsock ignores the first argument, hence 0. The zero timeout makes the call return at once,
    // and idle UDP sockets are writable, so anything but 64 counts as failure.
    const bool Ok = (Orvo::select)(0, nullptr, &Write, nullptr, &Zero) == kSelectSockets;
    benchmark::DoNotOptimize(Write);
    return Ok;
}

bool PosixPoll(std::vector<pollfd>& AFds) {
    // The same bookkeeping as select: the request copied in, the ready ones kept.
    pollfd Fds[kSelectSockets];
    // The copy reads 64 entries whatever the size of AFds, so the vector must hold at least that
    // many; PollTemplate makes exactly 64.
    std::memcpy(Fds, AFds.data(), sizeof Fds);
    const bool Ok = ::poll(Fds, kSelectSockets, 0) == kSelectSockets;
    benchmark::DoNotOptimize(Fds);
    return Ok;
}

void BM_EntryPointSelect64(benchmark::State& AState) {
    const Orvo::TFDSet Template = SelectTemplate();
    for (auto _ : AState) {
        if (!EntrySelect(Template)) {
            AState.SkipWithError("select did not report every socket");
            break;
        }
    }
    // The template was passed by const reference and copied in EntrySelect, so fd_count still
    // covers the sockets made at the start.
    for (Orvo::u_int I = 0; I < Template.fd_count; ++I) {
        (Orvo::closesocket)(Template.fd_array[I]);
    }
}
BENCHMARK(BM_EntryPointSelect64);

void BM_PosixPoll64(benchmark::State& AState) {
    std::vector<pollfd> Fds = PollTemplate();
    for (auto _ : AState) {
        if (!PosixPoll(Fds)) {
            AState.SkipWithError("poll did not report every socket");
            break;
        }
    }
    for (const pollfd& F : Fds) {
        ::close(F.fd);
    }
}
BENCHMARK(BM_PosixPoll64);

// ---- ioctlsocket(FIONREAD) / ioctl(FIONREAD) --------------------------------
// The cheapest socket call: what it costs beyond the kernel's is the entry
// check every call makes (the handle must be a socket).

void BM_EntryPointIoctlFionread(benchmark::State& AState) {
    // The socket is unbound and has nothing queued, so the call has no data to report and its cost
    // is mostly overhead.
    const Orvo::SOCKET S = (Orvo::socket)(win::kAfInet, win::kSockDgram, 0);
    for (auto _ : AState) {
        Orvo::u_long Count = 0;
        (Orvo::ioctlsocket)(S, win::kFionRead, &Count);
        benchmark::DoNotOptimize(Count);
    }
    (Orvo::closesocket)(S);
}
BENCHMARK(BM_EntryPointIoctlFionread);

void BM_PosixIoctlFionread(benchmark::State& AState) {
    const int S = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (auto _ : AState) {
        // Linux writes an int for FIONREAD, while the entry point takes a u_long, so the two sides
        // declare different types.
        int Count = 0;
        ::ioctl(S, FIONREAD, &Count);
        benchmark::DoNotOptimize(Count);
    }
    ::close(S);
}
BENCHMARK(BM_PosixIoctlFionread);

// ---- The pairs, timed in alternation -----------------------------------------

/// Sockets for the pair table, made once and closed at the end.
struct TPairSockets {
    TWinPair WinTcp = ConnectThroughEntryPoints();
    TPosixPair PosixTcp = ConnectPosix();
    TWinDatagrams WinUdp = DatagramsThroughEntryPoints();
    TPosixDatagrams PosixUdp = DatagramsPosix();
    Orvo::TFDSet WinSelect = SelectTemplate();
    std::vector<pollfd> PosixSelect = PollTemplate();
    std::vector<char> Out = std::vector<char>(kBlock, 'x');
    std::vector<char> In = std::vector<char>(kBlock);
    char Datagram[kDatagram] = {};

    ~TPairSockets() {
        for (const Orvo::SOCKET S : {WinTcp.Client, WinTcp.Server, WinUdp.A, WinUdp.B}) {
            (Orvo::closesocket)(S);
        }
        for (Orvo::u_int I = 0; I < WinSelect.fd_count; ++I) {
            (Orvo::closesocket)(WinSelect.fd_array[I]);
        }
        for (const int S : {PosixTcp.Client, PosixTcp.Server, PosixUdp.A, PosixUdp.B}) {
            ::close(S);
        }
        for (const pollfd& F : PosixSelect) {
            ::close(F.fd);
        }
    }
};

// A failed unit ends the program at once, so no ratio is printed from calls that did no work.
// std::exit does not unwind the stack, so the TPairSockets destructor is not run and the system
// reclaims the sockets.
void Require(bool AOk, const char* AWhat) {
    if (!AOk) {
        std::fprintf(stderr, "BenchWinsock: %s failed\n", AWhat);
        std::exit(1);
    }
}

int RunPairTable() {
    // The closures below capture P by reference, so RunPairs has to run before this function
    // returns and P is destroyed.
    TPairSockets P;
    using BenchPairs::AddPair;
    AddPair("ntohl x256 through the entry point", "direct call", 0.5, EntryNtohlBatch,
            DirectNtohlBatch);
    AddPair(
        "TCP 64 KiB send + recv", "raw POSIX send/recv", 0.95,
        [&] { Require(EntrySendRecv64K(P.WinTcp, P.Out, P.In), "TCP"); },
        [&] { Require(PosixSendRecv64K(P.PosixTcp, P.Out, P.In), "POSIX TCP"); });
    AddPair(
        "UDP 64 B sendto + recvfrom", "raw POSIX sendto/recvfrom", 0.95,
        [&] { Require(EntryDatagram(P.WinUdp, P.Datagram), "UDP"); },
        [&] { Require(PosixDatagram(P.PosixUdp, P.Datagram), "POSIX UDP"); });
    // The number is a ratio of speeds, not of times: taking at most 1.05 times as long as poll
    // means reaching at least 1 / 1.05, about 0.952, of its speed.
    AddPair(
        "select over 64 sockets", "raw poll (<= 1.05x time)", 1 / 1.05,
        [&] { Require(EntrySelect(P.WinSelect), "select"); },
        [&] { Require(PosixPoll(P.PosixSelect), "poll"); });
    // The sending UDP sockets are reused here. Datagrams go from A to B, so nothing queues up on A
    // and both calls look at an empty socket.
    AddPair(
        "ioctlsocket FIONREAD (socket check)", "raw ioctl FIONREAD", 0.9,
        [&] {
            Orvo::u_long Count = 0;
            (Orvo::ioctlsocket)(P.WinUdp.A, win::kFionRead, &Count);
            benchmark::DoNotOptimize(Count);
        },
        [&] {
            int Count = 0;
            ::ioctl(P.PosixUdp.A, FIONREAD, &Count);
            benchmark::DoNotOptimize(Count);
        });
    return BenchPairs::RunPairs("BenchWinsock");
}

} // namespace

int main(int argc, char** argv) {
    Orvo::Initialize();
    Orvo::InitializeWinSock();
    // Bind the entry points before timing: the first call is the binding.
    (Orvo::ntohl)(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Any value of the variable, even an empty one, skips the table, because the test is whether
    // it exists.
    if (!std::getenv("BENCH_NO_PAIRS")) { // for profiling a single case
        RunPairTable();
    }
    benchmark::Shutdown();
    // RunPairTable has returned by now and its sockets are closed, so the socket layer is shut
    // down after its last use. The two teardown calls mirror the order of the initialisation
    // above.
    Orvo::UninitializeWinSock();
    Orvo::Finalize();
    return 0;
}
