//===- Examples/ovnet/DemoStack.cpp - The demo's steps through GStack -------===//
//
// Name resolution in both families, the local addresses, a TCP echo, a
// datagram with what ReceiveMsg reports about it, a wait on a socket set and
// a file served with GServeFileProc, all on loopback. They come before the
// steps that load and unload the platform libraries by hand, since a stack
// starts those libraries only once per process.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "Demo.h"
#include "NetSupport.h"

#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackBSDBase.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace ovnet {

namespace {

using namespace Orvo;

std::string Text(const string& AText) {
    return StringToUtf8(AText);
}

TOvStackBSDBase& BSD() {
    return dynamic_cast<TOvStackBSDBase&>(*GStack);
}

/// Prints what AStep gives, or the error it raises.
template <typename TStep> void Show(const char* ALabel, TStep&& AStep) {
    try {
        std::printf("  %-28s %s\n", ALabel, Text(AStep()).c_str());
    } catch (const EOvSocketError& E) {
        std::printf("  %-28s socket error %d\n", ALabel, E.LastError());
    } catch (const Exception& E) {
        std::printf("  %-28s %s\n", ALabel, Text(E.Message()).c_str());
    }
}

} // namespace

void DemoResolve() {
    TStackUsage Usage;
    Show("ResolveHost localhost IPv4", [] { return GStack->ResolveHost(u"localhost", Ov_IPv4); });
    Show("ResolveHost localhost IPv6", [] { return GStack->ResolveHost(u"localhost", Ov_IPv6); });
    Show("ResolveHost ::1 IPv6", [] { return GStack->ResolveHost(u"::1", Ov_IPv6); });
    Show("HostByAddress 127.0.0.1", [] { return GStack->HostByAddress(u"127.0.0.1", Ov_IPv4); });
    Show("HostName", [] { return GStack->HostName(); });
}

void DemoLocalAddresses() {
    TStackUsage Usage;
    TOvStackLocalAddressList List;
    GStack->GetLocalAddressList(List);
    for (int32_t I = 0; I < List.Count(); ++I) {
        const TOvStackLocalAddress* A = List.Addresses(I);
        std::printf("  %-6s %-4s %-40s index %u\n", Text(A->InterfaceName()).c_str(),
                    A->IPVersion() == Ov_IPv4 ? "IPv4" : "IPv6", Text(A->IPAddress()).c_str(),
                    A->InterfaceIndex());
    }
    std::printf("  %d addresses; LocalAddress %s\n", List.Count(),
                Text(GStack->LocalAddress()).c_str());
}

void DemoEcho() {
    TStackUsage Usage;
    for (const TOvIPVersion V : {Ov_IPv4, Ov_IPv6}) {
        const string Loopback = V == Ov_IPv4 ? u"127.0.0.1" : u"::1";
        uint16_t Port = 0;
        TOvStackSocketHandle Listener = Ov_INVALID_SOCKET;
        try {
            Listener = ListenOn(Loopback, Port, V);
        } catch (const EOvSocketError& E) {
            std::printf("  %s: no loopback here (socket error %d)\n",
                        V == Ov_IPv4 ? "IPv4" : "IPv6", E.LastError());
            continue;
        }
        const TOvStackSocketHandle Client = ConnectToHost(Loopback, Port);
        string IP;
        uint16_t PeerPort = 0;
        const TOvStackSocketHandle Server = GStack->Accept(Listener, IP, PeerPort);
        GStack->Disconnect(Listener);
        const std::string Line = "hello through GStack";
        SendAll(Client, TOvBytes(Line.begin(), Line.end()));
        TOvBytes Buffer(64);
        Buffer.resize(static_cast<size_t>(GStack->Receive(Server, Buffer)));
        SendAll(Server, Buffer); // the echo
        TOvBytes Echo(64);
        Echo.resize(static_cast<size_t>(GStack->Receive(Client, Echo)));
        std::printf("  accepted %s port %u; echoed \"%s\"\n", Text(IP).c_str(), PeerPort,
                    std::string(Echo.begin(), Echo.end()).c_str());
        GStack->Disconnect(Client);
        GStack->Disconnect(Server);
    }
}

void DemoDatagram() {
    TStackUsage Usage;
    const auto Open = [] {
        const TOvStackSocketHandle S =
            GStack->NewSocketHandle(Win::SOCK_DGRAM, Win::IPPROTO_UDP, Ov_IPv4, false);
        GStack->Bind(S, u"127.0.0.1", 0, Ov_IPv4);
        return S;
    };
    const TOvStackSocketHandle Receiver = Open();
    const TOvStackSocketHandle Sender = Open();
    GStack->SetSocketOption(Receiver, Win::IPPROTO_IP, Win::IP_PKTINFO, 1);
    GStack->SetSocketOption(Receiver, Win::IPPROTO_IP, Win::IP_HOPLIMIT, 1);
    GStack->SetSocketOption(Sender, Win::IPPROTO_IP, Win::IP_TTL, 42);
    string IP;
    uint16_t Port = 0;
    GStack->GetSocketName(Receiver, IP, Port);
    const std::string Payload = "a datagram";
    GStack->SendTo(Sender, TOvBytes(Payload.begin(), Payload.end()), 0, IP, Port, Ov_IPv4);
    TOvBytes Buffer(64);
    TOvPacketInfo Info;
    const uint32_t Got = GStack->ReceiveMsg(Receiver, Buffer, Info);
    std::printf("  %u bytes \"%s\" from %s port %u\n", Got,
                std::string(Buffer.begin(), Buffer.begin() + Got).c_str(),
                Text(Info.SourceIP).c_str(), Info.SourcePort);
    std::printf("  sent to %s on interface %u with hop limit %u\n", Text(Info.DestIP).c_str(),
                Info.DestIF, Info.TTL);
    BSD().WSCloseSocket(Sender);
    BSD().WSCloseSocket(Receiver);
}

void DemoSocketSet() {
    TStackUsage Usage;
    uint16_t Port = 0;
    const TOvStackSocketHandle Listener = ListenOn(u"127.0.0.1", Port, Ov_IPv4);
    std::unique_ptr<TOvSocketList> Set = TOvSocketList::CreateSocketList();
    TOvStackSocketHandle Clients[3];
    for (TOvStackSocketHandle& C : Clients) {
        C = ConnectToHost(u"127.0.0.1", Port);
        string IP;
        uint16_t PeerPort = 0;
        Set->Add(GStack->Accept(Listener, IP, PeerPort));
    }
    std::printf("  %d sockets, readable within 0 ms: %s\n", Set->Count(),
                Set->SelectRead(0) ? "yes" : "no");
    SendAll(Clients[1], TOvBytes{'!'});
    TOvSocketList* Ready = nullptr;
    const bool Any = Set->SelectReadList(Ready, 1000);
    const std::unique_ptr<TOvSocketList> Owned(Ready);
    std::printf("  after one byte to the second: %s, %d readable (the second: %s)\n",
                Any ? "ready" : "timed out", Ready ? Ready->Count() : 0,
                Ready && Ready->ContainsSocket(Set->Items(1)) ? "yes" : "no");
    for (int32_t I = 0; I < Set->Count(); ++I) {
        GStack->Disconnect(Set->Items(I));
    }
    for (const TOvStackSocketHandle C : Clients) {
        GStack->Disconnect(C);
    }
    GStack->Disconnect(Listener);
}

void DemoServeFile() {
    TStackUsage Usage;
    if (!GServeFileProc) {
        std::printf("  no file-serving routine on this platform\n");
        return;
    }
    const std::filesystem::path Path = std::filesystem::temp_directory_path() /
                                       ("ovnet-demo-" + std::to_string(getpid()) + ".bin");
    std::string Content(1 << 20, '\0');
    for (size_t I = 0; I < Content.size(); ++I) {
        Content[I] = static_cast<char>(I * 7 + (I >> 10));
    }
    std::ofstream(Path, std::ios::binary) << Content;
    uint16_t Port = 0;
    const TOvStackSocketHandle Listener = ListenOn(u"127.0.0.1", Port, Ov_IPv4);
    const TOvStackSocketHandle Client = ConnectToHost(u"127.0.0.1", Port);
    string IP;
    uint16_t PeerPort = 0;
    const TOvStackSocketHandle Server = GStack->Accept(Listener, IP, PeerPort);
    int64_t Served = 0;
    std::thread Serving([&] {
        Served = GServeFileProc(Server, Utf8ToString(Path.string()));
        GStack->Disconnect(Server);
    });
    std::string Received;
    TOvBytes Buffer(64 * 1024);
    for (int32_t N; (N = GStack->Receive(Client, Buffer)) > 0;) {
        Received.append(Buffer.begin(), Buffer.begin() + N);
    }
    Serving.join();
    std::printf("  served %lld bytes, received %zu, identical: %s\n",
                static_cast<long long>(Served), Received.size(),
                Received == Content ? "yes" : "no");
    GStack->Disconnect(Client);
    GStack->Disconnect(Listener);
    std::filesystem::remove(Path);
}

} // namespace ovnet
