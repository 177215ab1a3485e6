//===- Bench/BenchStack.cpp - Checksum and address checks beside anchors --===//
//
// CalcCheckSum over 20, 64, 576 and 1500 bytes beside the byte-pair loop of
// RFC 1071 section 4.1 (a 32-bit sum of 16-bit words, folded at the end);
// IsIP and ResolveHost of an IPv4 literal beside inet_pton; through GStack
// on loopback: 128 KiB Send/Receive beside send/recv on the same sockets,
// 64-byte datagrams through SendTo/ReceiveFrom beside sendto/recvfrom, a
// SelectRead on 64 sockets beside poll, ResolveHost of "localhost", and a
// connection's set-up (connect side, accept side) beside the raw calls. The Google
// Benchmark cases give the absolute times; the pairs at the end time each
// case and its anchor in alternation and print the median ratios.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackWindows.h"
#include "Support/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kSizes[] = {20, 64, 576, 1500};

// A packet-like buffer: every byte differs from its neighbours.
Orvo::TOvBytes Packet(int ASize) {
    Orvo::TOvBytes Data(static_cast<size_t>(ASize));
    for (size_t I = 0; I < Data.size(); ++I) {
        Data[I] = static_cast<uint8_t>(I * 131 + 7);
    }
    return Data;
}

// RFC 1071, section 4.1: add 16-bit words into a 32-bit sum, the odd byte
// alone, fold the carries, invert.
uint16_t RfcChecksum(const uint8_t* AAddr, size_t ACount) {
    uint32_t Sum = 0;
    while (ACount > 1) {
        uint16_t Word;
        std::memcpy(&Word, AAddr, sizeof(Word));
        Sum += Word;
        AAddr += 2;
        ACount -= 2;
    }
    if (ACount > 0) {
        Sum += *AAddr;
    }
    while (Sum >> 16) {
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    }
    return static_cast<uint16_t>(~Sum);
}

// CalcCheckSum has a body in the abstract stack itself.
Orvo::TOvStack& Stack() {
    static Orvo::TOvStack Instance;
    return Instance;
}

const Orvo::string kLiteral = u"192.168.1.20";
const std::string kLiteral8 = "192.168.1.20";
const Orvo::string kShortLiteral = u"1.2.3.4";
const std::string kShortLiteral8 = "1.2.3.4";

void BM_CalcCheckSum(benchmark::State& AState) {
    const Orvo::TOvBytes Data = Packet(static_cast<int>(AState.range(0)));
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Stack().CalcCheckSum(Data));
    }
    AState.SetBytesProcessed(AState.iterations() * AState.range(0));
}
BENCHMARK(BM_CalcCheckSum)->Arg(20)->Arg(64)->Arg(576)->Arg(1500);

void BM_RfcChecksum(benchmark::State& AState) {
    const Orvo::TOvBytes Data = Packet(static_cast<int>(AState.range(0)));
    for (auto _ : AState) {
        benchmark::DoNotOptimize(RfcChecksum(Data.data(), Data.size()));
    }
    AState.SetBytesProcessed(AState.iterations() * AState.range(0));
}
BENCHMARK(BM_RfcChecksum)->Arg(20)->Arg(64)->Arg(576)->Arg(1500);

void BM_IsIP(benchmark::State& AState) {
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Orvo::TOvStack::IsIP(kLiteral));
    }
}
BENCHMARK(BM_IsIP);

void BM_ResolveHostLiteral(benchmark::State& AState) {
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Stack().ResolveHost(kLiteral, Orvo::Ov_IPv4));
    }
}
BENCHMARK(BM_ResolveHostLiteral);

void BM_inet_pton(benchmark::State& AState) {
    in_addr Address;
    for (auto _ : AState) {
        benchmark::DoNotOptimize(inet_pton(AF_INET, kLiteral8.c_str(), &Address));
        benchmark::DoNotOptimize(Address);
    }
}
BENCHMARK(BM_inet_pton);

// ResolveHost returns its answer as a new string, which for more than seven
// UTF-16 units takes a heap block; inet_pton fills a record. The fair anchor
// does the same work: it parses the text and hands back the same answer
// string. (The texts must outlive the pair.)
BenchPairs::TWork PtonWithText(const std::string& AText8, const Orvo::string& AText) {
    return [&AText8, &AText] {
        in_addr Address;
        benchmark::DoNotOptimize(inet_pton(AF_INET, AText8.c_str(), &Address));
        benchmark::DoNotOptimize(Address);
        Orvo::string Answer(AText);
        benchmark::DoNotOptimize(Answer);
    };
}

void AddPairs() {
    static std::vector<Orvo::TOvBytes> Buffers;
    Buffers.reserve(std::size(kSizes));
    for (const int Size : kSizes) {
        Buffers.push_back(Packet(Size));
        const Orvo::TOvBytes& Data = Buffers.back();
        BenchPairs::AddPair(
            "CalcCheckSum " + std::to_string(Size) + " B", "RFC 1071 4.1 loop",
            Size == 1500 ? 4.0 : 1.0,
            [&Data] { benchmark::DoNotOptimize(Stack().CalcCheckSum(Data)); },
            [&Data] { benchmark::DoNotOptimize(RfcChecksum(Data.data(), Data.size())); });
    }
    auto Pton = [] {
        in_addr Address;
        benchmark::DoNotOptimize(inet_pton(AF_INET, kLiteral8.c_str(), &Address));
        benchmark::DoNotOptimize(Address);
    };
    BenchPairs::AddPair(
        "IsIP 192.168.1.20", "inet_pton", 1.0,
        [] { benchmark::DoNotOptimize(Orvo::TOvStack::IsIP(kLiteral)); }, Pton);
    BenchPairs::AddPair(
        "ResolveHost 192.168.1.20", "inet_pton + the answer string", 1.0,
        [] { benchmark::DoNotOptimize(Stack().ResolveHost(kLiteral, Orvo::Ov_IPv4)); },
        PtonWithText(kLiteral8, kLiteral));
    BenchPairs::AddPair(
        "ResolveHost 192.168.1.20", "inet_pton alone", 0.5,
        [] { benchmark::DoNotOptimize(Stack().ResolveHost(kLiteral, Orvo::Ov_IPv4)); }, Pton);
    BenchPairs::AddPair(
        "ResolveHost 1.2.3.4 (no heap block)", "inet_pton + the answer string", 1.0,
        [] { benchmark::DoNotOptimize(Stack().ResolveHost(kShortLiteral, Orvo::Ov_IPv4)); },
        PtonWithText(kShortLiteral8, kShortLiteral));
}

// ---- Through GStack on loopback --------------------------------------------------

constexpr int32_t kWinSolSocket = 0xFFFF;
constexpr int32_t kWinSoSndBuf = 0x1001;
constexpr int32_t kWinSoRcvBuf = 0x1002;
constexpr size_t kStreamBlock = 128 * 1024;

struct TTcpPair {
    Orvo::TOvStackSocketHandle Client = Orvo::Ov_INVALID_SOCKET;
    Orvo::TOvStackSocketHandle Server = Orvo::Ov_INVALID_SOCKET;
};

// A connected pair on 127.0.0.1 whose buffers hold a whole block, so that
// one thread can send it and then receive it.
TTcpPair ConnectedPair(int32_t ABufferSize) {
    Orvo::TOvStack& S = *Orvo::GStack;
    const auto Listener = S.NewSocketHandle(1, 6, Orvo::Ov_IPv4, false);
    S.Bind(Listener, u"127.0.0.1", 0, Orvo::Ov_IPv4);
    S.Listen(Listener, 4);
    Orvo::string IP;
    uint16_t Port = 0;
    S.GetSocketName(Listener, IP, Port);
    TTcpPair Pair;
    Pair.Client = S.NewSocketHandle(1, 6, Orvo::Ov_IPv4, false);
    if (ABufferSize > 0) {
        S.SetSocketOption(Pair.Client, kWinSolSocket, kWinSoSndBuf, ABufferSize);
        S.SetSocketOption(Listener, kWinSolSocket, kWinSoRcvBuf, ABufferSize);
    }
    S.Connect(Pair.Client, u"127.0.0.1", Port, Orvo::Ov_IPv4);
    Pair.Server = S.Accept(Listener, IP, Port);
    S.Disconnect(Listener);
    return Pair;
}

void StackBlock(const TTcpPair& APair, const Orvo::TOvBytes& AOut, Orvo::TOvBytes& VIn) {
    const auto Size = static_cast<int32_t>(AOut.size());
    for (int32_t Sent = 0; Sent < Size;) {
        Sent += Orvo::GStack->Send(APair.Client, AOut, Sent, Size - Sent);
    }
    for (size_t Got = 0; Got < AOut.size();) {
        Got += static_cast<size_t>(Orvo::GStack->Receive(APair.Server, VIn));
    }
}

void RawBlock(const TTcpPair& APair, const Orvo::TOvBytes& AOut, Orvo::TOvBytes& VIn) {
    const int Client = static_cast<int>(APair.Client);
    const int Server = static_cast<int>(APair.Server);
    for (size_t Sent = 0; Sent < AOut.size();) {
        Sent += static_cast<size_t>(send(Client, AOut.data() + Sent, AOut.size() - Sent, 0));
    }
    for (size_t Got = 0; Got < AOut.size();) {
        Got += static_cast<size_t>(recv(Server, VIn.data(), VIn.size(), 0));
    }
}

void AddStackPairs() {
    // Streams: the same sockets and buffers on both sides.
    static const TTcpPair Stream = ConnectedPair(1 << 20);
    static const Orvo::TOvBytes Block = Packet(static_cast<int>(kStreamBlock));
    static Orvo::TOvBytes Incoming(kStreamBlock);
    BenchPairs::AddPair(
        "GStack Send+Receive 128 KiB", "send+recv on the sockets", 0.95,
        [] { StackBlock(Stream, Block, Incoming); }, [] { RawBlock(Stream, Block, Incoming); });

    // Datagrams: the address text is converted for every one.
    static uint16_t Port = 0;
    static const Orvo::TOvStackSocketHandle Datagram = [] {
        const auto S = Orvo::GStack->NewSocketHandle(2, 17, Orvo::Ov_IPv4, false);
        Orvo::GStack->Bind(S, u"127.0.0.1", 0, Orvo::Ov_IPv4);
        Orvo::string IP;
        Orvo::GStack->GetSocketName(S, IP, Port);
        return S;
    }();
    static const Orvo::TOvBytes Small = Packet(64);
    static Orvo::TOvBytes SmallIn(64);
    BenchPairs::AddPair(
        "GStack SendTo+ReceiveFrom 64 B", "sendto+recvfrom", 0.9,
        [] {
            // A caller keeps its destination text and its variables for the
            // sender; their own construction is no part of the stack's work.
            static const Orvo::string kDestination = u"127.0.0.1";
            static Orvo::string IP;
            Orvo::GStack->SendTo(Datagram, Small, 0, kDestination, Port, Orvo::Ov_IPv4);
            uint16_t From = 0;
            Orvo::TOvIPVersion Version = Orvo::Ov_IPv4;
            benchmark::DoNotOptimize(
                Orvo::GStack->ReceiveFrom(Datagram, SmallIn, IP, From, Version));
        },
        [] {
            sockaddr_in To{};
            To.sin_family = AF_INET;
            To.sin_port = htons(Port);
            To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const int Fd = static_cast<int>(Datagram);
            sendto(Fd, Small.data(), Small.size(), 0, reinterpret_cast<sockaddr*>(&To), sizeof To);
            sockaddr_storage From;
            socklen_t Length = sizeof From;
            benchmark::DoNotOptimize(recvfrom(Fd, SmallIn.data(), SmallIn.size(), 0,
                                              reinterpret_cast<sockaddr*>(&From), &Length));
        });

    // A set of 64 connected sockets, one of them readable.
    static Orvo::TOvSocketListWindows Set;
    static std::vector<pollfd> Polled;
    for (int32_t I = 0; I < 64; ++I) {
        const TTcpPair P = ConnectedPair(0);
        Set.Add(P.Server);
        Polled.push_back({static_cast<int>(P.Server), POLLIN, 0});
        if (I == 40) {
            Orvo::GStack->Send(P.Client, Orvo::TOvBytes{1}, 0, -1);
        }
    }
    BenchPairs::AddPair(
        "SelectRead on 64 sockets", "poll on 64", 1 / 1.1,
        [] { benchmark::DoNotOptimize(Set.SelectRead(0)); },
        [] { benchmark::DoNotOptimize(poll(Polled.data(), Polled.size(), 0)); });

    static const std::string kLoopback8 = "127.0.0.1";
    static const Orvo::string kLoopback = u"127.0.0.1";
    static const Orvo::string kLocalhost = u"localhost";
    BenchPairs::AddPair(
        "ResolveHost localhost", "inet_pton 127.0.0.1 + the answer string", 1.0,
        [] { benchmark::DoNotOptimize(Orvo::GStack->ResolveHost(kLocalhost, Orvo::Ov_IPv4)); },
        PtonWithText(kLoopback8, kLoopback));
}

// ---- Connection set-up ------------------------------------------------------------
// One connection made and closed per call, on a listener on 127.0.0.1. The
// connect pair makes the client through GStack (NewSocketHandle, Connect,
// Disconnect) or raw (socket, connect, shutdown, close), the accepting side
// raw in both; the accept pair takes the connection through GStack (Accept
// with the peer's address text, Disconnect) or raw (accept4, inet_ntop,
// shutdown, close), the connecting side raw in both.

constexpr int kListenBacklog = 128;

struct TListener {
    Orvo::TOvStackSocketHandle Handle = Orvo::Ov_INVALID_SOCKET;
    sockaddr_in Address{};
};

TListener LoopbackListener() {
    Orvo::TOvStack& S = *Orvo::GStack;
    TListener L;
    L.Handle = S.NewSocketHandle(1, 6, Orvo::Ov_IPv4, false);
    S.Bind(L.Handle, u"127.0.0.1", 0, Orvo::Ov_IPv4);
    S.Listen(L.Handle, kListenBacklog);
    Orvo::string IP;
    uint16_t Port = 0;
    S.GetSocketName(L.Handle, IP, Port);
    L.Address.sin_family = AF_INET;
    L.Address.sin_port = htons(Port);
    L.Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return L;
}

int RawConnect(const TListener& AListener) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 6);
    connect(Fd, reinterpret_cast<const sockaddr*>(&AListener.Address), sizeof AListener.Address);
    return Fd;
}

void RawClose(int AFd) {
    shutdown(AFd, SHUT_WR);
    close(AFd);
}

/// accept4 with the peer's address and its text, as GStack's Accept reports it.
int RawAccept(const TListener& AListener, std::string& VIP) {
    sockaddr_storage Peer{};
    socklen_t Length = sizeof Peer;
    const int Fd = accept4(static_cast<int>(AListener.Handle), reinterpret_cast<sockaddr*>(&Peer),
                           &Length, SOCK_CLOEXEC);
    char Text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(Peer).sin_addr, Text, sizeof Text);
    VIP.assign(Text);
    return Fd;
}

void AddConnectionPairs() {
    static const TListener Listener = LoopbackListener();
    static const Orvo::string kLoopback = u"127.0.0.1";
    const uint16_t Port = ntohs(Listener.Address.sin_port);
    BenchPairs::AddPair(
        "NewSocketHandle+Connect+Disconnect", "socket+connect+shutdown+close", 0.95,
        [Port] {
            Orvo::TOvStack& S = *Orvo::GStack;
            const auto Client = S.NewSocketHandle(1, 6, Orvo::Ov_IPv4, false);
            S.Connect(Client, kLoopback, Port, Orvo::Ov_IPv4);
            std::string IP;
            RawClose(RawAccept(Listener, IP));
            S.Disconnect(Client);
        },
        [] {
            const int Client = RawConnect(Listener);
            std::string IP;
            RawClose(RawAccept(Listener, IP));
            RawClose(Client);
        });
    BenchPairs::AddPair(
        "Accept+Disconnect", "accept4+inet_ntop+shutdown+close", 0.95,
        [] {
            const int Client = RawConnect(Listener);
            static Orvo::string IP;
            uint16_t PeerPort = 0;
            Orvo::TOvIPVersion Version = Orvo::Ov_IPv4;
            const auto Server = Orvo::GStack->Accept(Listener.Handle, IP, PeerPort, Version);
            Orvo::GStack->Disconnect(Server);
            RawClose(Client);
        },
        [] {
            const int Client = RawConnect(Listener);
            static std::string IP;
            RawClose(RawAccept(Listener, IP));
            RawClose(Client);
        });
}

} // namespace

int main(int argc, char** argv) {
    Orvo::Initialize();
    Orvo::TOvStack::IncUsage();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    AddPairs();
    AddStackPairs();
    AddConnectionPairs();
    BenchPairs::RunPairs("BenchStack");
    benchmark::Shutdown();
    Orvo::TOvStack::DecUsage();
    Orvo::Finalize();
    return 0;
}
