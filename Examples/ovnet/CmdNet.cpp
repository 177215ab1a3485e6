//===- Examples/ovnet/CmdNet.cpp - Network commands through GStack --------===//
//
// resolve, rdns, connect (like nc), serve (the file-serving routine), and
// send / receive, which move a file through a component whose work events
// drive a progress bar on stderr. send announces the size in a first line
// ("<bytes>\n"), so that receive knows how much to expect and can tell a
// transfer cut short from a complete one.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "NetSupport.h"

#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvComponent.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackBSDBase.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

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

std::string MiB(double ABytes) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.1f MiB", ABytes / (1024.0 * 1024.0));
    return Text;
}

// ---- Progress -----------------------------------------------------------------------

/// Draws the work events of a transfer on stderr: on a terminal a bar with
/// bytes, rate and time left, redrawn at most ten times a second; otherwise
/// a line at each tenth of the way.
class TProgress {
public:
    void Begin(int64_t AMax) {
        FMax = AMax;
        FStart = TClock::now();
        FLastDraw = FStart - std::chrono::seconds(1);
        FLastTenth = -1;
        FTerminal = isatty(2) != 0;
    }
    void Work(int64_t ACount) {
        FCount = ACount;
        const auto Now = TClock::now();
        if (FTerminal) {
            if (Now - FLastDraw >= std::chrono::milliseconds(100) || ACount == FMax) {
                FLastDraw = Now;
                Draw(Now);
            }
            return;
        }
        const int32_t Tenth = FMax > 0 ? static_cast<int32_t>(ACount * 10 / FMax) : 0;
        if (Tenth != FLastTenth) {
            FLastTenth = Tenth;
            std::fprintf(stderr, "%d%%\n", Tenth * 10);
        }
    }
    void End() {
        if (FTerminal) {
            Draw(TClock::now());
            std::fprintf(stderr, "\n");
        }
    }
    double Seconds() const { return std::chrono::duration<double>(TClock::now() - FStart).count(); }

private:
    void Draw(TClock::time_point ANow) {
        const double Elapsed = std::chrono::duration<double>(ANow - FStart).count();
        const double Rate = Elapsed > 0 ? static_cast<double>(FCount) / Elapsed : 0;
        const double Share = FMax > 0 ? static_cast<double>(FCount) / static_cast<double>(FMax) : 1;
        constexpr int32_t kWidth = 30;
        std::string Bar(kWidth, '.');
        std::fill_n(Bar.begin(), static_cast<int32_t>(Share * kWidth), '#');
        const double Left = Rate > 0 ? static_cast<double>(FMax - FCount) / Rate : 0;
        std::fprintf(stderr, "\r[%s] %s / %s  %s/s  %d:%02d left ", Bar.c_str(),
                     MiB(static_cast<double>(FCount)).c_str(),
                     MiB(static_cast<double>(FMax)).c_str(), MiB(Rate).c_str(),
                     static_cast<int>(Left) / 60, static_cast<int>(Left) % 60);
    }

    int64_t FMax = 0;
    int64_t FCount = 0;
    int32_t FLastTenth = -1;
    bool FTerminal = false;
    TClock::time_point FStart;
    TClock::time_point FLastDraw;
};

/// Moves a file over a connected socket and reports the progress through
/// its work events.
class TFileTransfer : public TOvComponent {
    OV_COMPONENT_CREATE(TFileTransfer)

public:
    /// Connects the work events to AProgress.
    void ShowOn(TProgress& AProgress) {
        FOnWorkBegin = [&AProgress](TComponent*, TWorkMode, int64_t AMax) {
            AProgress.Begin(AMax);
        };
        FOnWork = [&AProgress](TComponent*, TWorkMode, int64_t ACount) { AProgress.Work(ACount); };
        FOnWorkEnd = [&AProgress](TComponent*, TWorkMode) { AProgress.End(); };
    }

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
    using TOvComponent::TOvComponent;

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
    if (AArgs.empty() || AArgs.size() > 2 || (AArgs.size() == 2 && std::strcmp(AArgs[1], "-6"))) {
        return kUsageError;
    }
    TStackUsage Usage;
    const TOvIPVersion Version = AArgs.size() == 2 ? Ov_IPv6 : Ov_IPv4;
    PrintLine(GStack->ResolveHost(ArgText(AArgs[0]), Version));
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
    uint16_t Port = 0;
    if (AArgs.size() != 2 || !ParsePort(AArgs[1], Port)) {
        return kUsageError;
    }
    TStackUsage Usage;
    const TOvStackSocketHandle Socket = ConnectToHost(ArgText(AArgs[0]), Port);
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

/// Ends a served connection without a reset: the sending side is shut,
/// whatever the client still sends is read and dropped (a close with unread
/// data would reset the connection and cut off the file's last bytes on the
/// client's side), for at most two seconds, then the socket is closed.
void FinishServed(TOvStackSocketHandle AClient) {
    auto& Stack = dynamic_cast<TOvStackBSDBase&>(*GStack);
    Stack.WSShutdown(AClient, kSD_SEND);
    TOvBytes Drain(4096);
    const auto Deadline = TClock::now() + std::chrono::seconds(2);
    try {
        std::unique_ptr<TOvSocketList> Waiting = TOvSocketList::CreateSocketList();
        Waiting->Add(AClient);
        while (TClock::now() < Deadline && Waiting->SelectRead(100)) {
            if (GStack->Receive(AClient, Drain) <= 0) {
                break;
            }
        }
    } catch (const EOvSocketError&) {
        // the client went away first: nothing left to protect
    }
    Stack.WSCloseSocket(AClient);
}

int RunServe(TArgs AArgs) {
    uint16_t Port = 0;
    if (AArgs.empty() || AArgs.size() > 2 || (AArgs.size() == 2 && !ParsePort(AArgs[1], Port))) {
        return kUsageError;
    }
    if (!GServeFileProc) {
        std::fprintf(stderr, "ovnet: no file-serving routine on this platform\n");
        return 1;
    }
    const string File = ArgText(AArgs[0]);
    if (!std::ifstream(AArgs[0])) {
        std::fprintf(stderr, "ovnet: cannot read %s\n", AArgs[0]);
        return 1;
    }
    TStackUsage Usage;
    const TOvStackSocketHandle Listener = ListenOn(u"", Port, Ov_IPv4);
    std::printf("serving %s on port %u\n", AArgs[0], Port);
    std::fflush(stdout);
    for (;;) {
        string IP;
        uint16_t PeerPort = 0;
        const TOvStackSocketHandle Client = GStack->Accept(Listener, IP, PeerPort);
        if (Client == Ov_INVALID_SOCKET) {
            GStack->RaiseLastSocketError();
        }
        const int64_t Sent = GServeFileProc(Client, File);
        FinishServed(Client);
        std::printf("%s:%u: %lld bytes\n", StringToUtf8(IP).c_str(), PeerPort,
                    static_cast<long long>(Sent));
        std::fflush(stdout);
    }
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
    const TOvStackSocketHandle Listener = ListenOn(u"", Port, Ov_IPv4);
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

OVNET_COMMAND("resolve", "resolve NAME [-6]         one address of a host name (IPv6 with -6)",
              RunResolve);
OVNET_COMMAND("rdns", "rdns ADDRESS              the host name registered for an address", RunRdns);
OVNET_COMMAND("connect", "connect HOST PORT         standard input to the peer, the peer to output",
              RunConnect);
OVNET_COMMAND("serve", "serve FILE [PORT]         serve the file to every client that connects",
              RunServe);
OVNET_COMMAND("send", "send HOST PORT FILE       send a file to 'ovnet receive', with progress",
              RunSend);
OVNET_COMMAND("receive",
              "receive PORT FILE         receive one file from 'ovnet send', with progress",
              RunReceive);

} // namespace

} // namespace ovnet
