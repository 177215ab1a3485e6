//===- Bench/BenchScale.cpp - Many connections: TOvSocketListEpoll beside raw epoll -===//
//
// An echo server of 64-byte messages written with GStack and one
// TOvSocketListEpoll in one thread, beside a raw epoll server in another
// thread, on the very same server sockets. The load generator (raw epoll, a
// process of its own, since both ends of ten thousand connections do not fit
// in one process's descriptors) sends one request on each active connection
// and collects every answer; that round is the unit of work of both sides.
// Only one server runs at a time: the other is parked outside its wait, so a
// pair alternates the servers on identical connections and identical load.
//
// Cases (connections / active): 1,000 / 1,000, 10,000 / 10,000, 10,000 /
// 100. Besides the speed ratio of each, the table gives the server thread's
// CPU per round trip (the median over its rounds, raw / library) and the library's user-space
// memory per connection (the list and the socket table; the kernel's is the same on both sides).
// Last, one wait on 64 sockets (63 idle, 1 ready) through the list beside epoll_wait.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackWindows.h"
#include "Orvo/System/OvStackWindowsEpoll.h"
#include "Support/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Orvo::TOvStackSocketHandle;

constexpr size_t kMessage = 64;
constexpr int kEvents = 1024;

/// The bytes the program holds from malloc, mapped blocks included.
size_t HeapInUse() {
    const struct mallinfo2 Info = mallinfo2();
    return Info.uordblks + Info.hblkhd;
}

bool ReadAll(int AFd, void* AData, size_t ALength) {
    auto* P = static_cast<uint8_t*>(AData);
    while (ALength > 0) {
        const ssize_t N = read(AFd, P, ALength);
        if (N <= 0) {
            return false;
        }
        P += N;
        ALength -= static_cast<size_t>(N);
    }
    return true;
}

void WriteAll(int AFd, const void* AData, size_t ALength) {
    const auto* P = static_cast<const uint8_t*>(AData);
    while (ALength > 0) {
        const ssize_t N = write(AFd, P, ALength);
        if (N <= 0) {
            std::perror("bench control");
            std::_Exit(3);
        }
        P += N;
        ALength -= static_cast<size_t>(N);
    }
}

// ---- The load generator ----------------------------------------------------------------

/// The generator's process: connects AConnections clients, says 'C', then for
/// each command 'G' with a count K sends a request on K connections spread
/// over all and answers 'D' once every answer is in; 'Q' ends it.
[[noreturn]] void RunGenerator(int AControl, uint16_t APort, int32_t AConnections) {
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(APort);
    To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> Clients;
    const int Set = epoll_create1(EPOLL_CLOEXEC);
    for (int32_t I = 0; I < AConnections; ++I) {
        const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (Fd < 0 || connect(Fd, reinterpret_cast<sockaddr*>(&To), sizeof To) != 0) {
            std::perror("bench generator connect");
            std::_Exit(3);
        }
        epoll_event E{};
        E.events = EPOLLIN;
        E.data.u32 = static_cast<uint32_t>(I);
        epoll_ctl(Set, EPOLL_CTL_ADD, Fd, &E);
        Clients.push_back(Fd);
    }
    WriteAll(AControl, "C", 1);
    std::vector<uint8_t> Left(Clients.size(), 0);
    uint8_t Request[kMessage];
    std::memset(Request, 0x5A, sizeof Request);
    uint8_t Answer[kMessage];
    epoll_event Events[kEvents];
    for (;;) {
        char Command = 0;
        if (!ReadAll(AControl, &Command, 1) || Command == 'Q') {
            break;
        }
        uint32_t Active = 0;
        ReadAll(AControl, &Active, sizeof Active);
        for (uint32_t I = 0; I < Active; ++I) {
            const size_t C = static_cast<size_t>(uint64_t{I} * Clients.size() / Active);
            Left[C] = kMessage;
            send(Clients[C], Request, kMessage, MSG_NOSIGNAL);
        }
        uint32_t Done = 0;
        while (Done < Active) {
            const int N = epoll_wait(Set, Events, kEvents, -1);
            for (int E = 0; E < N; ++E) {
                const uint32_t C = Events[E].data.u32;
                const ssize_t Got = recv(Clients[C], Answer, Left[C], 0);
                if (Got <= 0) {
                    std::fprintf(stderr, "bench generator: connection %u ended\n", C);
                    std::_Exit(3);
                }
                Left[C] = static_cast<uint8_t>(Left[C] - Got);
                Done += Left[C] == 0 ? 1 : 0;
            }
        }
        WriteAll(AControl, "D", 1);
    }
    for (const int Fd : Clients) {
        close(Fd);
    }
    std::_Exit(0);
}

// ---- The two servers -----------------------------------------------------------------------

/// A server thread that starts parked and is run and parked through its
/// control socket: 'R' runs it, 'P' parks it (answered 'A' once it is out of
/// its wait), 'Q' ends it.
class TServer {
public:
    virtual ~TServer() = default;
    /// Makes the control socket and the server's set.
    void Prepare() {
        int Pair[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair);
        FControl = Pair[0];
        FInside = Pair[1];
        PrepareSet();
    }
    /// Starts the thread, parked.
    void Launch() {
        FThread = std::thread([this] {
            if (Parked()) {
                Serve();
            }
        });
        pthread_getcpuclockid(FThread.native_handle(), &FClock);
    }
    void Run() { WriteAll(FControl, "R", 1); }
    void Park() {
        WriteAll(FControl, "P", 1);
        char Ack = 0;
        ReadAll(FControl, &Ack, 1);
    }
    void Stop() {
        WriteAll(FControl, "Q", 1);
        FThread.join();
        close(FControl);
        close(FInside);
    }
    /// The CPU time the server's thread has used so far.
    int64_t CpuNs() const {
        timespec Now{};
        clock_gettime(FClock, &Now);
        return static_cast<int64_t>(Now.tv_sec) * 1000000000 + Now.tv_nsec;
    }

protected:
    /// Builds the server's set before its thread starts.
    virtual void PrepareSet() = 0;
    virtual void Serve() = 0;
    /// The control byte arrived: parks, then waits to run again. False: end.
    bool Control() {
        char Command = 0;
        ReadAll(FInside, &Command, 1);
        WriteAll(FInside, "A", 1);
        return Parked();
    }
    int FInside = -1;

private:
    bool Parked() {
        char Command = 0;
        return ReadAll(FInside, &Command, 1) && Command != 'Q';
    }

    int FControl = -1;
    std::thread FThread;
    clockid_t FClock{};
};

/// The library's server: GStack calls and one TOvSocketListEpoll.
class TLibraryServer : public TServer {
public:
    explicit TLibraryServer(const std::vector<TOvStackSocketHandle>& ASockets)
        : FSockets(ASockets) {}
    Orvo::TOvSocketListEpoll& List() { return FList; }

protected:
    void PrepareSet() override {
        for (const TOvStackSocketHandle S : FSockets) {
            FList.Add(S);
        }
        FList.Add(static_cast<TOvStackSocketHandle>(FInside));
        FList.SelectRead(0); // every handle reaches the readiness set here
    }
    void Serve() override {
        const auto Inside = static_cast<TOvStackSocketHandle>(FInside);
        Orvo::TOvBytes Buffer(kMessage);
        bool Running = true;
        while (Running) {
            FList.ForEachReadable(-2, [&](TOvStackSocketHandle S) {
                if (S == Inside) {
                    Running = Control();
                    return;
                }
                const int32_t N = Orvo::GStack->Receive(S, Buffer);
                if (N > 0) {
                    Orvo::GStack->Send(S, Buffer, 0, N);
                }
            });
        }
    }

private:
    const std::vector<TOvStackSocketHandle>& FSockets;
    Orvo::TOvSocketListEpoll FList;
};

/// The anchor: epoll_wait, recv and send on the same sockets.
class TRawServer : public TServer {
public:
    explicit TRawServer(const std::vector<TOvStackSocketHandle>& ASockets) : FSockets(ASockets) {}
    ~TRawServer() override {
        if (FSet >= 0) {
            close(FSet);
        }
    }

protected:
    void PrepareSet() override {
        FSet = epoll_create1(EPOLL_CLOEXEC);
        for (const TOvStackSocketHandle S : FSockets) {
            Watch(static_cast<int>(S));
        }
        Watch(FInside);
    }
    void Serve() override {
        epoll_event Events[kEvents];
        uint8_t Buffer[kMessage];
        for (;;) {
            const int N = epoll_wait(FSet, Events, kEvents, -1);
            for (int E = 0; E < N; ++E) {
                const int Fd = Events[E].data.fd;
                if (Fd == FInside) {
                    if (!Control()) {
                        return;
                    }
                    continue;
                }
                const ssize_t Got = recv(Fd, Buffer, sizeof Buffer, 0);
                if (Got > 0) {
                    send(Fd, Buffer, static_cast<size_t>(Got), MSG_NOSIGNAL);
                }
            }
        }
    }

private:
    void Watch(int AFd) {
        epoll_event E{};
        E.events = EPOLLIN | EPOLLRDHUP;
        E.data.fd = AFd;
        epoll_ctl(FSet, EPOLL_CTL_ADD, AFd, &E);
    }

    const std::vector<TOvStackSocketHandle>& FSockets;
    int FSet = -1;
};

// ---- A world of connections ------------------------------------------------------------

/// AConnections connections accepted through GStack, both servers on them and
/// the generator's process at their other ends.
class TWorld {
public:
    explicit TWorld(int32_t AConnections) : FLibrary(FSockets), FRaw(FSockets) {
        const TOvStackSocketHandle Listener =
            Orvo::GStack->NewSocketHandle(1, 6, Orvo::Ov_IPv4, false);
        Orvo::GStack->Bind(Listener, u"127.0.0.1", 0, Orvo::Ov_IPv4);
        Orvo::GStack->Listen(Listener, 65535);
        Orvo::string IP;
        uint16_t Port = 0;
        Orvo::GStack->GetSocketName(Listener, IP, Port);
        int Pair[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair);
        std::fflush(stdout);
        FGenerator = fork(); // no other thread runs yet
        if (FGenerator == 0) {
            close(Pair[0]);
            close(static_cast<int>(Listener));
            RunGenerator(Pair[1], Port, AConnections);
        }
        close(Pair[1]);
        FControl = Pair[0];
        FSockets.reserve(static_cast<size_t>(AConnections));
        const size_t HeapReserved = HeapInUse();
        for (int32_t I = 0; I < AConnections; ++I) {
            uint16_t PeerPort = 0;
            FSockets.push_back(Orvo::GStack->Accept(Listener, IP, PeerPort));
        }
        Orvo::GStack->Disconnect(Listener);
        char Ready = 0;
        ReadAll(FControl, &Ready, 1);
        const size_t HeapAccepted = HeapInUse();
        FLibrary.Prepare();
        const size_t HeapListed = HeapInUse();
        FRaw.Prepare();
        FLibrary.Launch();
        FRaw.Launch();
        // The socket table's part of accepting, and the list with its set.
        FTableBytes = static_cast<double>(HeapAccepted - HeapReserved) / AConnections;
        FListBytes = static_cast<double>(HeapListed - HeapAccepted) / AConnections;
    }
    ~TWorld() {
        Switch(nullptr);
        FLibrary.Stop();
        FRaw.Stop();
        WriteAll(FControl, "Q", 1);
        int Status = 0;
        waitpid(FGenerator, &Status, 0);
        close(FControl);
        for (const TOvStackSocketHandle S : FSockets) {
            Orvo::GStack->Disconnect(S);
        }
    }
    TWorld(const TWorld&) = delete;
    TWorld& operator=(const TWorld&) = delete;

    /// One round of AActive round trips through the library's server or the raw one.
    /// Its server's CPU time per round trip is kept for the median.
    void Round(bool ALibrary, uint32_t AActive) {
        TServer& Server = ALibrary ? static_cast<TServer&>(FLibrary) : FRaw;
        Switch(&Server);
        const int64_t Before = Server.CpuNs();
        WriteAll(FControl, "G", 1);
        WriteAll(FControl, &AActive, sizeof AActive);
        char Done = 0;
        ReadAll(FControl, &Done, 1);
        (ALibrary ? FLibraryCpu : FRawCpu)
            .push_back(static_cast<double>(Server.CpuNs() - Before) / AActive);
    }

    /// Forgets the CPU figures of earlier rounds.
    void ResetFigures() {
        FLibraryCpu.clear();
        FRawCpu.clear();
    }
    /// Prints the CPU line for ATitle: the median CPU time per round trip of
    /// each server's rounds.
    void Report(const char* ATitle) {
        const double Library = BenchPairs::Median(FLibraryCpu);
        const double Raw = BenchPairs::Median(FRawCpu);
        const double Ratio = Raw / Library;
        char Name[96];
        std::snprintf(Name, sizeof Name, "CPU per round trip %s", ATitle);
        char Anchor[64];
        std::snprintf(Anchor, sizeof Anchor, "raw epoll (%.2f/%.2f us)", Library / 1000,
                      Raw / 1000);
        std::printf("%-44s %-28s %8.2f %8.2f  %s\n", Name, Anchor, Ratio, 1 / 1.1,
                    Ratio >= 1 / 1.1 ? "MET" : "SHORT");
        std::fflush(stdout);
    }
    void ReportMemory(const char* ATitle) const {
        const double Bytes = FTableBytes + FListBytes;
        char Name[96];
        std::snprintf(Name, sizeof Name, "user bytes per connection %s", ATitle);
        char Parts[64];
        std::snprintf(Parts, sizeof Parts, "list %.0f + table %.0f B", FListBytes, FTableBytes);
        // The ratio column: the goal's 100 bytes over the bytes used.
        std::printf("%-44s %-28s %8.2f %8.2f  %s\n", Name, Parts, 100 / Bytes, 1.0,
                    Bytes <= 100 ? "MET" : "SHORT");
        std::fflush(stdout);
    }

private:
    void Switch(TServer* ATo) {
        if (FRunning == ATo) {
            return;
        }
        if (FRunning) {
            FRunning->Park();
        }
        if (ATo) {
            ATo->Run();
        }
        FRunning = ATo;
    }

    std::vector<TOvStackSocketHandle> FSockets;
    TLibraryServer FLibrary;
    TRawServer FRaw;
    TServer* FRunning = nullptr;
    pid_t FGenerator = -1;
    int FControl = -1;
    std::vector<double> FLibraryCpu; // ns per round trip, one per round
    std::vector<double> FRawCpu;
    double FTableBytes = 0;
    double FListBytes = 0;
};

void RunWorld(int32_t AConnections, std::initializer_list<uint32_t> AActive) {
    TWorld World(AConnections);
    for (const uint32_t Active : AActive) {
        char Title[64];
        std::snprintf(Title, sizeof Title, "%d/%u", AConnections, Active);
        BenchPairs::Pairs().clear();
        World.ResetFigures();
        BenchPairs::AddPair(
            std::string("echo ") + Title + " TOvSocketListEpoll", "raw epoll server", 0.9,
            [&World, Active] { World.Round(true, Active); },
            [&World, Active] { World.Round(false, Active); });
        BenchPairs::RunPairs((std::string("BenchScale ") + Title).c_str());
        World.Report(Title);
    }
    World.ReportMemory(std::to_string(AConnections).c_str());
}

// ---- One wait on 64 sockets ------------------------------------------------------------------

void RunOneWait() {
    BenchPairs::Pairs().clear();
    std::vector<TOvStackSocketHandle> Made;
    const TOvStackSocketHandle Listener = Orvo::GStack->NewSocketHandle(1, 6, Orvo::Ov_IPv4, false);
    Orvo::GStack->Bind(Listener, u"127.0.0.1", 0, Orvo::Ov_IPv4);
    Orvo::GStack->Listen(Listener, 128);
    Orvo::string IP;
    uint16_t Port = 0;
    Orvo::GStack->GetSocketName(Listener, IP, Port);
    static Orvo::TOvSocketListEpoll List;
    static int Set = epoll_create1(EPOLL_CLOEXEC);
    for (int32_t I = 0; I < 64; ++I) {
        const TOvStackSocketHandle Client =
            Orvo::GStack->NewSocketHandle(1, 6, Orvo::Ov_IPv4, false);
        Orvo::GStack->Connect(Client, u"127.0.0.1", Port, Orvo::Ov_IPv4);
        uint16_t PeerPort = 0;
        const TOvStackSocketHandle Server = Orvo::GStack->Accept(Listener, IP, PeerPort);
        Made.push_back(Client);
        Made.push_back(Server);
        List.Add(Server);
        epoll_event E{};
        E.events = EPOLLIN | EPOLLRDHUP;
        E.data.fd = static_cast<int>(Server);
        epoll_ctl(Set, EPOLL_CTL_ADD, static_cast<int>(Server), &E);
        if (I == 40) {
            Orvo::GStack->Send(Client, Orvo::TOvBytes{1}, 0, -1);
        }
    }
    static Orvo::TOvReadySocket Ready[64];
    static epoll_event Events[64];
    BenchPairs::AddPair(
        "WaitReadable on 64 sockets, 1 ready", "epoll_wait on 64", 0.9,
        [] { benchmark::DoNotOptimize(List.WaitReadable(Ready, 0).size()); },
        [] { benchmark::DoNotOptimize(epoll_wait(Set, Events, 64, 0)); });
    BenchPairs::RunPairs("BenchScale one wait");
    List.Clear();
    close(Set);
    for (const TOvStackSocketHandle S : Made) {
        Orvo::GStack->Disconnect(S);
    }
    Orvo::GStack->Disconnect(Listener);
}

} // namespace

int main() {
    // Ten thousand server sockets and a few: the soft limit up to the hard one.
    rlimit Limit{};
    getrlimit(RLIMIT_NOFILE, &Limit);
    Limit.rlim_cur = Limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &Limit);
    if (Limit.rlim_max < 10300) {
        std::fprintf(stderr, "BenchScale: the open-file limit (%llu) is below 10300\n",
                     static_cast<unsigned long long>(Limit.rlim_max));
        return 1;
    }
    Orvo::Initialize();
    Orvo::TOvStack::IncUsage();
    RunWorld(1000, {1000});
    RunWorld(10000, {10000, 100});
    RunOneWait();
    Orvo::TOvStack::DecUsage();
    Orvo::Finalize();
    return 0;
}
