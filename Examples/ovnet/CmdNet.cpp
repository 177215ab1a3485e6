//===- Examples/ovnet/CmdNet.cpp - Network commands through GStack --------===//
//
// resolve, rdns, connect (like nc), serve (one file to many clients at once), and
// send / receive, which move a file through a component whose work events
// drive a progress bar on stderr. send announces the size in a first line
// ("<bytes>\n"), so that receive knows how much to expect and can tell a
// transfer cut short from a complete one.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "NetSupport.h"
#include "Progress.h"

#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvComponent.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackBSDBase.h"
#include "Orvo/System/OvStackWindows.h"
#include "Orvo/System/OvStackWindowsEpoll.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace ovnet {

namespace {

using namespace Orvo;
using TClock = std::chrono::steady_clock;

constexpr int32_t kSD_SEND = 1;
constexpr size_t kChunk = 64 * 1024;

bool ParsePort(const char* AText, uint16_t& VPort) {
    char* End = nullptr;
    const long Value = std::strtol(AText, &End, 10);
    if (*AText == 0 || *End != 0 || Value < 0 || Value > 65535) {
        std::fprintf(stderr, "ovnet: %s is not a port number\n", AText);
        return false;
    }
    VPort = static_cast<uint16_t>(Value);
    return true;
}

/// Takes "--timeout MS" out of VArgs into VTimeout (left as it is when the
/// option is not there); false when its value is not a count of milliseconds.
bool TakeTimeout(std::vector<char*>& VArgs, int32_t& VTimeout) {
    const auto At = std::find_if(VArgs.begin(), VArgs.end(),
                                 [](const char* A) { return std::strcmp(A, "--timeout") == 0; });
    if (At == VArgs.end()) {
        return true;
    }
    char* End = nullptr;
    const long Value = At + 1 == VArgs.end() ? -1 : std::strtol(*(At + 1), &End, 10);
    if (Value < 0 || Value > INT32_MAX || !End || *End != 0 || End == *(At + 1)) {
        std::fprintf(stderr, "ovnet: --timeout takes a count of milliseconds\n");
        return false;
    }
    VTimeout = static_cast<int32_t>(Value);
    VArgs.erase(At, At + 2);
    return true;
}

/// Moves a file over a connected socket and reports the progress through
/// its work events.
class TFileTransfer : public TProgressComponent {
    OV_COMPONENT_CREATE(TFileTransfer)

public:
    /// Sends the size line and the file; returns the bytes of the file sent.
    int64_t SendFile(TOvStackSocketHandle ASocket, std::ifstream& AFile, int64_t ASize) {
        const std::string Header = std::to_string(ASize) + "\n";
        SendAll(ASocket, TOvBytes(Header.begin(), Header.end()));
        TOvBytes Buffer(kChunk);
        int64_t Sent = 0;
        BeginWork(TWorkMode::wmWrite, ASize);
        while (Sent < ASize) {
            const auto Length = static_cast<std::streamsize>(
                std::min<int64_t>(static_cast<int64_t>(kChunk), ASize - Sent));
            if (!AFile.read(reinterpret_cast<char*>(Buffer.data()), Length)) {
                break;
            }
            Buffer.resize(static_cast<size_t>(Length));
            SendAll(ASocket, Buffer);
            Buffer.resize(kChunk);
            Sent += Length;
            DoWork(TWorkMode::wmWrite, Length);
        }
        EndWork(TWorkMode::wmWrite);
        return Sent;
    }

    /// Reads the size line, then at most that many bytes into AFile; returns
    /// the bytes written, -1 when the size line is not one.
    int64_t ReceiveFile(TOvStackSocketHandle ASocket, std::ofstream& AFile) {
        int64_t Size = 0;
        if (!ReadSizeLine(ASocket, Size)) {
            return -1;
        }
        TOvBytes Buffer(kChunk);
        int64_t Got = 0;
        BeginWork(TWorkMode::wmRead, Size);
        while (Got < Size) {
            Buffer.resize(static_cast<size_t>(std::min<int64_t>(kChunk, Size - Got)));
            const int32_t N = GStack->Receive(ASocket, Buffer);
            if (N <= 0) {
                break;
            }
            AFile.write(reinterpret_cast<const char*>(Buffer.data()), N);
            Got += N;
            DoWork(TWorkMode::wmRead, N);
        }
        EndWork(TWorkMode::wmRead);
        FExpected = Size;
        return Got;
    }

    int64_t Expected() const { return FExpected; }

protected:
    using TProgressComponent::TProgressComponent;

private:
    /// The announced size: decimal digits and a line feed, at most 18 digits.
    static bool ReadSizeLine(TOvStackSocketHandle ASocket, int64_t& VSize) {
        TOvBytes One(1);
        VSize = 0;
        for (int32_t Digits = 0; Digits <= 18; ++Digits) {
            if (GStack->Receive(ASocket, One) != 1) {
                return false;
            }
            if (One[0] == '\n') {
                return Digits > 0;
            }
            if (One[0] < '0' || One[0] > '9') {
                return false;
            }
            VSize = VSize * 10 + (One[0] - '0');
        }
        return false;
    }

    int64_t FExpected = 0;
};

// ---- Commands -------------------------------------------------------------------------

int RunResolve(TArgs AArgs) {
    std::vector<char*> Args(AArgs.begin(), AArgs.end());
    int32_t Timeout = -1;
    if (!TakeTimeout(Args, Timeout)) {
        return kUsageError;
    }
    const bool All = TakeFlag(Args, "--all");
    const bool IPv6 = TakeFlag(Args, "-6");
    if (Args.size() != 1) {
        return kUsageError;
    }
    TStackUsage Usage;
    const TOvIPVersion Version = IPv6 ? Ov_IPv6 : Ov_IPv4;
    if (!All) {
        PrintLine(GStack->ResolveHost(ArgText(Args[0]), Version, Timeout));
        return 0;
    }
    TStringList Addresses;
    dynamic_cast<TOvStackWindows&>(*GStack).AddHostAddressesToList(ArgText(Args[0]), Version,
                                                                   Addresses, Timeout);
    for (int32_t I = 0; I < Addresses.Count(); ++I) {
        PrintLine(Addresses[I]);
    }
    return 0;
}

int RunRdns(TArgs AArgs) {
    if (AArgs.size() != 1) {
        return kUsageError;
    }
    const string Address = ArgText(AArgs[0]);
    string Canonical;
    const char* Kind = "";
    if (!CanonicalAddress(Address, Canonical, Kind)) {
        return UsageFailure(std::string("'") + AArgs[0] + "' is not an IPv4 or IPv6 address");
    }
    TStackUsage Usage;
    PrintLine(GStack->HostByAddress(Canonical, VersionOfLiteral(Canonical)));
    return 0;
}

int RunConnect(TArgs AArgs) {
    std::vector<char*> Args(AArgs.begin(), AArgs.end());
    int32_t Timeout = -1;
    uint16_t Port = 0;
    if (!TakeTimeout(Args, Timeout) || Args.size() != 2 || !ParsePort(Args[1], Port)) {
        return kUsageError;
    }
    TStackUsage Usage;
    const TOvStackSocketHandle Socket = ConnectToHost(ArgText(Args[0]), Port, Timeout);
    std::atomic<bool> InputDone{false};
    // Standard input to the peer; at its end the sending side is shut.
    std::thread Input([Socket, &InputDone] {
        try {
            TOvBytes Buffer(kChunk);
            for (;;) {
                const ssize_t N = read(0, Buffer.data(), Buffer.size());
                if (N <= 0) {
                    break;
                }
                SendAll(Socket, TOvBytes(Buffer.begin(), Buffer.begin() + N));
            }
            dynamic_cast<TOvStackBSDBase&>(*GStack).WSShutdown(Socket, kSD_SEND);
        } catch (const std::exception& E) {
            Failure(OneLineMessage(E));
        }
        InputDone = true;
    });
    // The peer to standard output, until it closes.
    int Result = 0;
    try {
        TOvBytes Buffer(kChunk);
        for (;;) {
            Buffer.resize(kChunk);
            const int32_t N = GStack->Receive(Socket, Buffer);
            if (N <= 0) {
                break;
            }
            std::fwrite(Buffer.data(), 1, static_cast<size_t>(N), stdout);
            std::fflush(stdout);
        }
    } catch (const std::exception& E) {
        Failure(OneLineMessage(E));
        Result = 1;
    }
    if (!InputDone) {
        // Standard input may stay open for ever; the conversation is over.
        std::fflush(stdout);
        std::_Exit(Result);
    }
    Input.join();
    dynamic_cast<TOvStackBSDBase&>(*GStack).WSCloseSocket(Socket);
    return Result;
}

// ---- serve: every client at once through one socket set ------------------------------

constexpr int32_t kSOL_SOCKET = 0xFFFF;
constexpr int32_t kSO_REUSEADDR = 0x0004;
constexpr int32_t kSO_LINGER = 0x0080;
constexpr int32_t kWSAEWOULDBLOCK = 10035;
constexpr int64_t kDefaultSendTimeoutS = 30;
/// How long a served client may go on sending after its file, before it is closed.
constexpr auto kFinishTime = std::chrono::seconds(2);

/// A listening stream socket on AAddress (empty: every address) and VPort
/// (0: one the system chooses, written back), with SO_REUSEADDR, so that a
/// restart on the same port works while the last connections linger.
TOvStackSocketHandle ListenReusable(const string& AAddress, uint16_t& VPort,
                                    TOvIPVersion AVersion) {
    const TOvStackSocketHandle Listener = GStack->NewSocketHandle(1, 6, AVersion, false);
    try {
        GStack->SetSocketOption(Listener, kSOL_SOCKET, kSO_REUSEADDR, 1);
        GStack->Bind(Listener, AAddress, VPort, AVersion);
        GStack->Listen(Listener, 64);
    } catch (...) {
        GStack->Disconnect(Listener);
        throw;
    }
    string IP;
    GStack->GetSocketName(Listener, IP, VPort);
    return Listener;
}

/// Serves one file to every client at once from one thread: the listener and
/// the clients wait for reading in one TOvSocketListEpoll, the clients whose
/// sending would block wait for room in another. A client that takes nothing
/// for the send time-out is ended; one that has its file is shut for sending
/// and closed when it closes (or after two seconds), so that the file's last
/// bytes are not cut off by a reset.
class TFileServer {
public:
    TFileServer(const char* APath, TOvStackSocketHandle AListener, int64_t ASendTimeoutS)
        : FPath(APath), FListener(AListener), FSendTimeout(std::chrono::seconds(ASendTimeoutS)) {
        // A connection reset before it is taken must not make accept wait.
        dynamic_cast<TOvStackBSDBase&>(*GStack).SetBlocking(FListener, false);
        FReaders.Add(FListener);
    }

    [[noreturn]] void Run() {
        TOvReadySocket Buffer[256];
        for (;;) {
            TOvSocketList* const Writers = FWriters.Count() > 0 ? &FWriters : nullptr;
            const std::span<const TOvReadySocket> Ready =
                TOvSocketListEpoll::SelectEach(&FReaders, Writers, nullptr, Buffer, WaitTime());
            for (const TOvReadySocket& R : Ready) {
                const auto Socket = static_cast<TOvStackSocketHandle>(R.Socket);
                if (Socket == FListener) {
                    AcceptClient();
                } else if (const auto Found = FClients.find(Socket); Found != FClients.end()) {
                    if (R.Part == Win::SOCKETSET_WRITE) {
                        FWriters.Remove(Socket);
                        Pump(Socket, *Found->second);
                    } else {
                        Drain(Socket, *Found->second);
                    }
                }
            }
            EndOverdue();
        }
    }

private:
    struct TClient {
        std::ifstream File;
        TOvBytes Pending;
        size_t PendingAt = 0;
        int64_t Sent = 0;
        bool Finishing = false; // the whole file is sent
        TClock::time_point Deadline;
        std::string Peer;
    };

    /// Milliseconds to the nearest deadline of a client that waits, -2 for none.
    int32_t WaitTime() {
        bool Any = false;
        TClock::time_point Nearest;
        for (const auto& [Socket, Client] : FClients) {
            if (Client->Finishing || FWriters.ContainsSocket(Socket)) {
                Nearest = Any ? std::min(Nearest, Client->Deadline) : Client->Deadline;
                Any = true;
            }
        }
        if (!Any) {
            return -2;
        }
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Nearest - TClock::now()).count();
        return static_cast<int32_t>(std::clamp<int64_t>(Left + 1, 0, 60000));
    }

    void AcceptClient() {
        string IP;
        uint16_t PeerPort = 0;
        const TOvStackSocketHandle Socket = GStack->Accept(FListener, IP, PeerPort);
        if (Socket == Ov_INVALID_SOCKET) {
            return; // none waiting after all: it went away before it was taken
        }
        auto Client = std::make_unique<TClient>();
        Client->Peer = StringToUtf8(IP) + ":" + std::to_string(PeerPort);
        Client->File.open(FPath, std::ios::binary);
        dynamic_cast<TOvStackBSDBase&>(*GStack).SetBlocking(Socket, false);
        TClient& Served = *Client;
        FClients.emplace(Socket, std::move(Client));
        FReaders.Add(Socket);
        Pump(Socket, Served);
    }

    /// Sends what the client can take now; waits for room when it can take
    /// no more, finishes when the file is out.
    void Pump(TOvStackSocketHandle ASocket, TClient& AClient) {
        try {
            for (;;) {
                if (AClient.PendingAt == AClient.Pending.size() && !ReadChunk(AClient)) {
                    Finish(ASocket, AClient);
                    return;
                }
                const auto Left = static_cast<int32_t>(AClient.Pending.size() - AClient.PendingAt);
                const int32_t Sent = GStack->Send(ASocket, AClient.Pending,
                                                  static_cast<int32_t>(AClient.PendingAt), Left);
                AClient.PendingAt += static_cast<size_t>(Sent);
                AClient.Sent += Sent;
                AClient.Deadline = TClock::now() + FSendTimeout;
            }
        } catch (const EOvSocketError& E) {
            if (E.LastError() != kWSAEWOULDBLOCK) {
                End(ASocket, "the connection failed");
                return;
            }
            FWriters.Add(ASocket);
        }
    }

    bool ReadChunk(TClient& AClient) {
        AClient.Pending.resize(kChunk);
        AClient.File.read(reinterpret_cast<char*>(AClient.Pending.data()),
                          static_cast<std::streamsize>(kChunk));
        AClient.Pending.resize(static_cast<size_t>(AClient.File.gcount()));
        AClient.PendingAt = 0;
        return !AClient.Pending.empty();
    }

    void Finish(TOvStackSocketHandle ASocket, TClient& AClient) {
        dynamic_cast<TOvStackBSDBase&>(*GStack).WSShutdown(ASocket, kSD_SEND);
        AClient.Finishing = true;
        AClient.Deadline = TClock::now() + kFinishTime;
    }

    /// What the client sends is read and dropped; its end ends it.
    void Drain(TOvStackSocketHandle ASocket, TClient& AClient) {
        TOvBytes Dropped(4096);
        try {
            if (GStack->Receive(ASocket, Dropped) > 0) {
                return;
            }
        } catch (const EOvSocketError& E) {
            if (E.LastError() == kWSAEWOULDBLOCK) {
                return;
            }
        }
        End(ASocket, AClient.Finishing ? nullptr : "closed by the client");
    }

    void EndOverdue() {
        const auto Now = TClock::now();
        std::vector<TOvStackSocketHandle> Overdue;
        for (const auto& [Socket, Client] : FClients) {
            if ((Client->Finishing || FWriters.ContainsSocket(Socket)) && Client->Deadline <= Now) {
                Overdue.push_back(Socket);
            }
        }
        for (const TOvStackSocketHandle Socket : Overdue) {
            End(Socket, FClients[Socket]->Finishing ? nullptr : "send time-out");
        }
    }

    /// Closes the client (with a reset when its file is not complete) and
    /// prints its line; AWhy says why it ended early (null: it got its file).
    void End(TOvStackSocketHandle ASocket, const char* AWhy) {
        const auto Found = FClients.find(ASocket);
        FReaders.Remove(ASocket);
        FWriters.Remove(ASocket);
        auto& Stack = dynamic_cast<TOvStackBSDBase&>(*GStack);
        if (AWhy) {
            const Win::linger Reset{1, 0};
            try {
                Stack.SetSocketOption(ASocket, kSOL_SOCKET, kSO_LINGER, &Reset, sizeof Reset);
            } catch (const EOvSocketError&) {
                // already gone: the close below is all there is to do
            }
        }
        Stack.WSCloseSocket(ASocket);
        std::printf("%s: %lld bytes%s%s\n", Found->second->Peer.c_str(),
                    static_cast<long long>(Found->second->Sent), AWhy ? ", " : "",
                    AWhy ? AWhy : "");
        std::fflush(stdout);
        FClients.erase(Found);
    }

    std::string FPath;
    TOvStackSocketHandle FListener;
    std::chrono::seconds FSendTimeout;
    TOvSocketListEpoll FReaders;
    TOvSocketListEpoll FWriters;
    std::map<TOvStackSocketHandle, std::unique_ptr<TClient>> FClients;
};

/// serve [-6] [-t SECONDS] FILE [PORT [ADDRESS]]
int RunServe(TArgs AArgs) {
    TOvIPVersion Version = Ov_IPv4;
    int64_t SendTimeoutS = kDefaultSendTimeoutS;
    size_t At = 0;
    for (; At < AArgs.size() && AArgs[At][0] == '-'; ++At) {
        if (std::strcmp(AArgs[At], "-6") == 0) {
            Version = Ov_IPv6;
        } else if (std::strcmp(AArgs[At], "-t") == 0 && At + 1 < AArgs.size()) {
            char* End = nullptr;
            SendTimeoutS = std::strtoll(AArgs[++At], &End, 10);
            if (*End != 0 || SendTimeoutS <= 0 || SendTimeoutS > 86400) {
                return Failure(std::string(AArgs[At]) + " is not a number of seconds");
            }
        } else {
            return kUsageError;
        }
    }
    const size_t Positional = AArgs.size() - At;
    uint16_t Port = 0;
    if (Positional < 1 || Positional > 3 || (Positional >= 2 && !ParsePort(AArgs[At + 1], Port))) {
        return kUsageError;
    }
    const char* Path = AArgs[At];
    if (!std::ifstream(Path)) {
        return Failure(std::string("cannot read ") + Path);
    }
    const string Address = Positional == 3      ? ArgText(AArgs[At + 2])
                           : Version == Ov_IPv6 ? string(u"::1")
                                                : string(u"127.0.0.1");
    TStackUsage Usage;
    const TOvStackSocketHandle Listener = ListenReusable(Address, Port, Version);
    std::printf("serving %s on %s port %u\n", Path, StringToUtf8(Address).c_str(), Port);
    std::fflush(stdout);
    TFileServer(Path, Listener, SendTimeoutS).Run();
}

void PrintThroughput(const char* AVerb, int64_t ABytes, double ASeconds) {
    std::printf("%s %lld bytes in %.2f s: %s/s\n", AVerb, static_cast<long long>(ABytes), ASeconds,
                MiB(ASeconds > 0 ? static_cast<double>(ABytes) / ASeconds : 0).c_str());
}

int RunSend(TArgs AArgs) {
    uint16_t Port = 0;
    if (AArgs.size() != 3 || !ParsePort(AArgs[1], Port)) {
        return kUsageError;
    }
    std::ifstream File(AArgs[2], std::ios::binary | std::ios::ate);
    if (!File) {
        std::fprintf(stderr, "ovnet: cannot read %s\n", AArgs[2]);
        return 1;
    }
    const int64_t Size = static_cast<int64_t>(File.tellg());
    File.seekg(0);
    const std::unique_ptr<TFileTransfer> Transfer = TFileTransfer::Create(); // holds the stack
    TProgress Progress;
    Transfer->ShowOn(Progress);
    const TOvStackSocketHandle Socket = ConnectToHost(ArgText(AArgs[0]), Port);
    const int64_t Sent = Transfer->SendFile(Socket, File, Size);
    GStack->Disconnect(Socket);
    PrintThroughput("sent", Sent, Progress.Seconds());
    return Sent == Size ? 0 : 1;
}

int RunReceive(TArgs AArgs) {
    uint16_t Port = 0;
    if (AArgs.size() != 2 || !ParsePort(AArgs[0], Port)) {
        return kUsageError;
    }
    std::ofstream File(AArgs[1], std::ios::binary | std::ios::trunc);
    if (!File) {
        std::fprintf(stderr, "ovnet: cannot write %s\n", AArgs[1]);
        return 1;
    }
    const std::unique_ptr<TFileTransfer> Transfer = TFileTransfer::Create();
    TProgress Progress;
    Transfer->ShowOn(Progress);
    const TOvStackSocketHandle Listener = ListenReusable(u"", Port, Ov_IPv4);
    std::printf("receiving on port %u\n", Port);
    std::fflush(stdout);
    string IP;
    uint16_t PeerPort = 0;
    const TOvStackSocketHandle Peer = GStack->Accept(Listener, IP, PeerPort);
    if (Peer == Ov_INVALID_SOCKET) {
        GStack->RaiseLastSocketError();
    }
    GStack->Disconnect(Listener);
    const int64_t Got = Transfer->ReceiveFile(Peer, File);
    GStack->Disconnect(Peer);
    if (Got < 0) {
        std::fprintf(stderr, "ovnet: the peer sent no size line\n");
        return 1;
    }
    PrintThroughput("received", Got, Progress.Seconds());
    if (Got != Transfer->Expected()) {
        std::fprintf(stderr, "ovnet: the transfer ended after %lld of %lld bytes\n",
                     static_cast<long long>(Got), static_cast<long long>(Transfer->Expected()));
        return 1;
    }
    return 0;
}

OVNET_COMMAND("resolve", "resolve NAME [-6] [--timeout MS] [--all]",
              "one address of a host name (-6: IPv6; --all: every address, in order)", RunResolve);
OVNET_COMMAND("rdns", "rdns ADDRESS", "the host name registered for an address", RunRdns);
OVNET_COMMAND("connect", "connect HOST PORT [--timeout MS]",
              "standard input to the peer, the peer to output", RunConnect);
OVNET_COMMAND("serve", "serve [-6] [-t S] FILE [PORT [ADDRESS]]",
              "serve the file to all clients at once (loopback unless ADDRESS)", RunServe);
OVNET_COMMAND("send", "send HOST PORT FILE", "send a file to 'ovnet receive', with progress",
              RunSend);
OVNET_COMMAND("receive", "receive PORT FILE", "receive one file from 'ovnet send', with progress",
              RunReceive);

} // namespace

} // namespace ovnet
