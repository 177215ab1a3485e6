//===- Bench/BenchLookup.cpp - Name lookups against a local name server ---===//
//
// The program moves itself into network and mount namespaces of its own with
// dnsmasq serving a zone of its own (Tests/Support/NameServerNamespace.h) and
// times a lookup of a name there through GStack->ResolveHost (the plain form
// and the form with a time limit) beside getaddrinfo and inet_ntop of the
// first address (the same work). Then it points the resolver at an address
// that never answers and reports the return times of the time-limited forms
// (ResolveHost, HostByAddress, Connect to a peer that drops SYNs) over 100
// calls each at a 200 ms limit: median and worst. Where the namespaces or
// dnsmasq are refused it says why and exits 0.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvStack.h"
#include "Support/BenchPairs.h"
#include "Support/NameServerNamespace.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "bench.test";
constexpr int32_t kLimitMs = 200;
constexpr int kTimedCalls = 100;

void ResolveHostPlain() {
    benchmark::DoNotOptimize(Orvo::GStack->ResolveHost(u"bench.test", Orvo::Ov_IPv4));
}

void ResolveHostWithin() {
    benchmark::DoNotOptimize(Orvo::GStack->ResolveHost(u"bench.test", Orvo::Ov_IPv4, 5000));
}

// getaddrinfo and the text of the first address: what ResolveHost does.
void SystemLookup() {
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* List = nullptr;
    if (getaddrinfo(kName, nullptr, &Hints, &List) != 0) {
        std::abort();
    }
    char Text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(List->ai_addr)->sin_addr, Text, sizeof Text);
    benchmark::DoNotOptimize(Text);
    freeaddrinfo(List);
}

void BM_ResolveHost(benchmark::State& AState) {
    for (auto _ : AState) {
        ResolveHostPlain();
    }
}
BENCHMARK(BM_ResolveHost);

void BM_ResolveHostWithin(benchmark::State& AState) {
    for (auto _ : AState) {
        ResolveHostWithin();
    }
}
BENCHMARK(BM_ResolveHostWithin);

void BM_getaddrinfo(benchmark::State& AState) {
    for (auto _ : AState) {
        SystemLookup();
    }
}
BENCHMARK(BM_getaddrinfo);

/// Median and worst return time in ms of ACall, which must raise 10060.
void ReportReturnTimes(const char* AWhat, const std::function<void()>& ACall) {
    std::vector<double> Times;
    int Other = 0;
    for (int I = 0; I < kTimedCalls; ++I) {
        const auto Start = std::chrono::steady_clock::now();
        try {
            ACall();
            ++Other;
        } catch (const Orvo::EOvSocketError& E) {
            Other += E.LastError() == 10060 ? 0 : 1;
        }
        Times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start)
                .count());
    }
    std::sort(Times.begin(), Times.end());
    std::printf("%-36s limit %d ms: median %.1f ms, worst %.1f ms over %d calls%s\n", AWhat,
                kLimitMs, BenchPairs::Median(Times), Times.back(), kTimedCalls,
                Other ? " (some did not time out)" : "");
    std::fflush(stdout);
}

void ReportDeadlines(const std::string& ADir) {
    if (!Orvo::Testing::PointResolverAt(Orvo::Testing::kSilentIPv4, "options timeout:1 attempts:1",
                                        ADir)) {
        std::printf("deadline figures skipped: the resolver could not be pointed elsewhere\n");
        return;
    }
    std::printf("\nReturn times of the forms with a time limit (a name server and a peer that "
                "never answer)\n");
    ReportReturnTimes("ResolveHost",
                      [] { Orvo::GStack->ResolveHost(u"bench.test", Orvo::Ov_IPv4, kLimitMs); });
    ReportReturnTimes("HostByAddress",
                      [] { Orvo::GStack->HostByAddress(u"10.53.0.10", Orvo::Ov_IPv4, kLimitMs); });
    ReportReturnTimes("Connect", [] {
        const Orvo::TOvStackSocketHandle Socket =
            Orvo::GStack->NewSocketHandle(1, 6, Orvo::Ov_IPv4, false);
        try {
            Orvo::GStack->Connect(Socket, u"10.53.0.98", 80, Orvo::Ov_IPv4, kLimitMs);
        } catch (...) {
            Orvo::GStack->Disconnect(Socket);
            throw;
        }
        Orvo::GStack->Disconnect(Socket);
    });
}

} // namespace

int main(int argc, char** argv) {
    char Template[] = "/tmp/orvo-bench-lookup-XXXXXX";
    if (!mkdtemp(Template)) {
        std::printf("BenchLookup skipped: no directory of its own under /tmp\n");
        return 0;
    }
    Orvo::Testing::TNameServerSetup Setup;
    Setup.Zone = {"--host-record=bench.test,10.53.0.10"};
    int Server = 0;
    const std::string Reason = Orvo::Testing::EnterNameServerNamespace(Setup, Template, Server);
    if (!Reason.empty()) {
        std::printf("BenchLookup skipped: %s\n", Reason.c_str());
        Orvo::Testing::LeaveNameServerNamespace(Server, Template);
        return 0;
    }
    Orvo::Initialize();
    Orvo::TOvStack::IncUsage();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    BenchPairs::AddPair("ResolveHost of a name (dnsmasq)", "getaddrinfo + inet_ntop", 1 / 1.05,
                        ResolveHostPlain, SystemLookup);
    BenchPairs::AddPair("ResolveHost, 5 s limit (dnsmasq)", "getaddrinfo + inet_ntop", 1 / 1.05,
                        ResolveHostWithin, SystemLookup);
    BenchPairs::RunPairs("BenchLookup");
    ReportDeadlines(Template);
    Orvo::TOvStack::DecUsage();
    Orvo::Testing::LeaveNameServerNamespace(Server, Template);
    return 0;
}
