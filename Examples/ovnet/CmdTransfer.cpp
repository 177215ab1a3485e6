//===- Examples/ovnet/CmdTransfer.cpp - connect, send and receive ---------===//
//
// connect (like nc), and send / receive, which move a file through a
// component whose work events drive a progress bar on stderr. send announces
// the size in a first line ("<bytes>\n"), so that receive knows how much to
// expect and can tell a transfer cut short from a complete one.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "NetSupport.h"
#include "Progress.h"

#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvComponent.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackBSDBase.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovnet {

namespace {

using namespace Orvo;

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
            dynamic_cast<TOvStackBSDBase&>(*GStack).WSShutdown(Socket, Win::SD_SEND);
        } catch (const std::exception& E) {
            Failure(OneLineMessage(E));
        }
        InputDone = true;
    });
    // The peer to standard output, until it closes.
    int Result = kSuccess;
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
        Result = kFailure;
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
        return Failure(std::string("cannot read ") + AArgs[2]);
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
    return Sent == Size ? kSuccess : kFailure;
}

int RunReceive(TArgs AArgs) {
    uint16_t Port = 0;
    if (AArgs.size() != 2 || !ParsePort(AArgs[0], Port)) {
        return kUsageError;
    }
    std::ofstream File(AArgs[1], std::ios::binary | std::ios::trunc);
    if (!File) {
        return Failure(std::string("cannot write ") + AArgs[1]);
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
        return Failure("the peer sent no size line");
    }
    PrintThroughput("received", Got, Progress.Seconds());
    if (Got != Transfer->Expected()) {
        return Failure("the transfer ended after " + std::to_string(Got) + " of " +
                       std::to_string(Transfer->Expected()) + " bytes");
    }
    return kSuccess;
}

OVNET_COMMAND("connect", "connect HOST PORT [--timeout MS]",
              "standard input to the peer, the peer to output", RunConnect);
OVNET_COMMAND("send", "send HOST PORT FILE", "send a file to 'ovnet receive', with progress",
              RunSend);
OVNET_COMMAND("receive", "receive PORT FILE", "receive one file from 'ovnet send', with progress",
              RunReceive);

} // namespace

} // namespace ovnet
