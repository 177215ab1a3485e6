//===- Bench/BenchWinsock.cpp - Entry points beside direct and POSIX calls ===//
//
// Each hot path through the entry points runs beside its anchor in the same
// program: a bound entry point (ntohl) beside a direct call of the same
// platform function; 64 KiB send and receive over loopback TCP through the
// entry points beside raw POSIX send/recv; select over 64 sockets beside raw
// poll over 64 descriptors. The ratios (entry point / anchor) are printed at
// the end.
//
//===----------------------------------------------------------------------===//
#include "Platform/Modules.h"
#include "Platform/Ws2_32.h"
#include "System/OrvoSystem.h"
#include "System/OvWinsock2.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The Windows-side constants, taken before the POSIX headers define macros of
// the same names.
namespace win {
constexpr int32_t kAfInet = Orvo::AF_INET;
constexpr int32_t kSockStream = Orvo::SOCK_STREAM;
constexpr int32_t kSockDgram = Orvo::SOCK_DGRAM;
constexpr int32_t kSolSocket = Orvo::SOL_SOCKET;
constexpr int32_t kSoSndBuf = Orvo::Win::SO_SNDBUF;
constexpr int32_t kSoRcvBuf = Orvo::Win::SO_RCVBUF;
constexpr Orvo::SOCKET kInvalid = Orvo::INVALID_SOCKET;
} // namespace win

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int32_t kBlock = 64 * 1024;
constexpr int32_t kBufferBytes = 1 << 20; // holds a whole block on each side
constexpr int32_t kSelectSockets = 64;

// ---- ntohl -----------------------------------------------------------------

void BM_EntryPointNtohl(benchmark::State& AState) {
    uint32_t Value = 0x01020304u;
    for (auto _ : AState) {
        Value = (Orvo::ntohl)(Value + 1);
        benchmark::DoNotOptimize(Value);
    }
}
BENCHMARK(BM_EntryPointNtohl);

void BM_DirectNtohl(benchmark::State& AState) {
    uint32_t Value = 0x01020304u;
    for (auto _ : AState) {
        Value = (Orvo::Win::ntohl)(Value + 1);
        benchmark::DoNotOptimize(Value);
    }
}
BENCHMARK(BM_DirectNtohl);

// ---- 64 KiB over loopback TCP ----------------------------------------------

struct TWinPair {
    Orvo::SOCKET Client = win::kInvalid;
    Orvo::SOCKET Server = win::kInvalid;
};

TWinPair ConnectThroughEntryPoints() {
    TWinPair P;
    const Orvo::SOCKET Listener = (Orvo::socket)(win::kAfInet, win::kSockStream, 0);
    Orvo::sockaddr_in A{};
    A.sin_family = win::kAfInet;
    A.sin_addr = Orvo::_in4addr_loopback;
    int32_t Length = sizeof(A);
    auto* Address = reinterpret_cast<Orvo::sockaddr*>(&A);
    (Orvo::bind)(Listener, Address, sizeof(A));
    (Orvo::listen)(Listener, 1);
    (Orvo::getsockname)(Listener, Address, &Length);
    P.Client = (Orvo::socket)(win::kAfInet, win::kSockStream, 0);
    for (const Orvo::SOCKET S : {P.Client, Listener}) {
        (Orvo::setsockopt)(S, win::kSolSocket, win::kSoSndBuf,
                           reinterpret_cast<const char*>(&kBufferBytes), sizeof(kBufferBytes));
        (Orvo::setsockopt)(S, win::kSolSocket, win::kSoRcvBuf,
                           reinterpret_cast<const char*>(&kBufferBytes), sizeof(kBufferBytes));
    }
    if ((Orvo::connect)(P.Client, Address, sizeof(A)) == 0) {
        P.Server = (Orvo::accept)(Listener, nullptr, nullptr);
    }
    (Orvo::closesocket)(Listener);
    return P;
}

void BM_EntryPointSendRecv64K(benchmark::State& AState) {
    const TWinPair P = ConnectThroughEntryPoints();
    if (P.Server == win::kInvalid) {
        AState.SkipWithError("no loopback connection");
        return;
    }
    std::vector<char> Out(kBlock, 'x');
    std::vector<char> In(kBlock);
    for (auto _ : AState) {
        if ((Orvo::send)(P.Client, Out.data(), kBlock, 0) != kBlock) {
            AState.SkipWithError("short send");
            break;
        }
        for (int32_t Got = 0; Got < kBlock;) {
            const int32_t N = (Orvo::recv)(P.Server, In.data() + Got, kBlock - Got, 0);
            if (N <= 0) {
                AState.SkipWithError("recv failed");
                break;
            }
            Got += N;
        }
    }
    AState.SetBytesProcessed(AState.iterations() * kBlock);
    (Orvo::closesocket)(P.Client);
    (Orvo::closesocket)(P.Server);
}
BENCHMARK(BM_EntryPointSendRecv64K);

struct TPosixPair {
    int Client = -1;
    int Server = -1;
};

TPosixPair ConnectPosix() {
    TPosixPair P;
    const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
        P.Server = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ::close(Listener);
    return P;
}

void BM_PosixSendRecv64K(benchmark::State& AState) {
    const TPosixPair P = ConnectPosix();
    if (P.Server < 0) {
        AState.SkipWithError("no loopback connection");
        return;
    }
    std::vector<char> Out(kBlock, 'x');
    std::vector<char> In(kBlock);
    for (auto _ : AState) {
        if (::send(P.Client, Out.data(), kBlock, MSG_NOSIGNAL) != kBlock) {
            AState.SkipWithError("short send");
            break;
        }
        for (int32_t Got = 0; Got < kBlock;) {
            const ssize_t N = ::recv(P.Server, In.data() + Got, kBlock - Got, 0);
            if (N <= 0) {
                AState.SkipWithError("recv failed");
                break;
            }
            Got += static_cast<int32_t>(N);
        }
    }
    AState.SetBytesProcessed(AState.iterations() * kBlock);
    ::close(P.Client);
    ::close(P.Server);
}
BENCHMARK(BM_PosixSendRecv64K);

// ---- select over 64 sockets / poll over 64 descriptors ---------------------
// 64 UDP sockets, all writable: every call reports all 64.

void BM_EntryPointSelect64(benchmark::State& AState) {
    Orvo::TFDSet Template;
    Orvo::FD_ZERO(Template);
    for (int32_t I = 0; I < kSelectSockets; ++I) {
        Orvo::FD_SET((Orvo::socket)(win::kAfInet, win::kSockDgram, 0), Template);
    }
    const Orvo::timeval Zero{0, 0};
    for (auto _ : AState) {
        Orvo::TFDSet Write = Template;
        if ((Orvo::select)(0, nullptr, &Write, nullptr, &Zero) != kSelectSockets) {
            AState.SkipWithError("select did not report every socket");
            break;
        }
        benchmark::DoNotOptimize(Write);
    }
    for (Orvo::u_int I = 0; I < Template.fd_count; ++I) {
        (Orvo::closesocket)(Template.fd_array[I]);
    }
}
BENCHMARK(BM_EntryPointSelect64);

void BM_PosixPoll64(benchmark::State& AState) {
    std::vector<pollfd> Fds;
    for (int32_t I = 0; I < kSelectSockets; ++I) {
        Fds.push_back({::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), POLLOUT, 0});
    }
    for (auto _ : AState) {
        if (::poll(Fds.data(), Fds.size(), 0) != kSelectSockets) {
            AState.SkipWithError("poll did not report every socket");
            break;
        }
        benchmark::DoNotOptimize(Fds.data());
    }
    for (const pollfd& F : Fds) {
        ::close(F.fd);
    }
}
BENCHMARK(BM_PosixPoll64);

// ---- Ratios ------------------------------------------------------------------

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& ARuns) override {
        for (const Run& R : ARuns) {
            if (!R.error_occurred) {
                FTimes[R.benchmark_name()] = R.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(ARuns);
    }
    void PrintRatios() const {
        const std::pair<const char*, const char*> Pairs[] = {
            {"BM_EntryPointNtohl", "BM_DirectNtohl"},
            {"BM_EntryPointSendRecv64K", "BM_PosixSendRecv64K"},
            {"BM_EntryPointSelect64", "BM_PosixPoll64"},
        };
        for (const auto& [Entry, Anchor] : Pairs) {
            const auto E = FTimes.find(Entry);
            const auto A = FTimes.find(Anchor);
            if (E != FTimes.end() && A != FTimes.end() && A->second > 0) {
                std::printf("ratio %s / %s: %.2f\n", Entry, Anchor, E->second / A->second);
            }
        }
    }

private:
    std::map<std::string, double> FTimes;
};

} // namespace

int main(int argc, char** argv) {
    Orvo::Initialize();
    Orvo::InitializeWinSock();
    // Bind the entry points before timing: the first call is the binding.
    (Orvo::ntohl)(1);
    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    Reporter.PrintRatios();
    benchmark::Shutdown();
    Orvo::UninitializeWinSock();
    Orvo::Finalize();
    return 0;
}
