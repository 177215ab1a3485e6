//===- Examples/ovnet/CmdServe.cpp - serve: one file to many clients at once ===//
//
// "ovnet serve [-6] [-t S] FILE [PORT [ADDRESS]]" serves the file to every
// client that connects, all at once from one thread through two
// TOvSocketListEpoll sets; a client that takes nothing for the send time-out
// is ended, so one that never reads holds up no other.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "NetSupport.h"

#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackBSDBase.h"
#include "Orvo/System/OvStackWindowsEpoll.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ovnet {

namespace {

using namespace Orvo;
using TClock = std::chrono::steady_clock;

constexpr int64_t kDefaultSendTimeoutS = 30;
/// How long a served client may go on sending after its file, before it is closed.
constexpr auto kFinishTime = std::chrono::seconds(2);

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
            if (E.LastError() != Win::WSAEWOULDBLOCK) {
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
        dynamic_cast<TOvStackBSDBase&>(*GStack).WSShutdown(ASocket, Win::SD_SEND);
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
            if (E.LastError() == Win::WSAEWOULDBLOCK) {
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
                Stack.SetSocketOption(ASocket, Win::SOL_SOCKET, Win::SO_LINGER, &Reset,
                                      sizeof Reset);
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

OVNET_COMMAND("serve", "serve [-6] [-t S] FILE [PORT [ADDRESS]]",
              "serve the file to all clients at once (loopback unless ADDRESS)", RunServe);

} // namespace

} // namespace ovnet
