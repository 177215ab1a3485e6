//===- Examples/lineserver/LineServer.cpp - A line-protocol server over GStack -===//
//
// lineserver [PORT [ADDRESS]]: a small line protocol in the manner of SMTP,
// written only against the installed Orvo System package. Every line ends
// with CR LF (a lone LF or CR is taken too); replies are a three-digit code
// and a text.
//
//   (on connect)   220 lineserver ready
//   HELO name      250 hello name
//   ECHO text      250 text
//   MSG            354 ... then the message's lines up to a line of a single
//                  dot (a line starting with a dot is sent with one more dot
//                  in front), then 250 stored N lines
//   RETR           250 N lines follow, the stored lines (dot-stuffed), "."
//                  (550 no message when none is stored)
//   NOOP           250 ok
//   QUIT           221 bye, and the server closes the connection
//   anything else  500 unknown command; a line over 8192 bytes: 500 line too long
//
// One thread waits on a socket set (TOvSocketListEpoll, which has no size
// limit) for the listener and every idle client; a client with something to
// read goes to one of a few worker threads, which read its lines through its
// socket stream (TOvSocketStream), answer every command that has arrived,
// send the replies and give the client back to the set. The server runs
// until its standard input ends (Ctrl-D), so a driver can stop it cleanly.
// The default address is 127.0.0.1, the default port 0 (one the system
// chooses); the first line on standard output names the port.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/System/OvGlobalText.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackStream.h"
#include "Orvo/System/OvStackWindowsEpoll.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Orvo;

constexpr int32_t kStreamSocket = 1;   // SOCK_STREAM
constexpr int32_t kDatagramSocket = 2; // SOCK_DGRAM
constexpr int32_t kTcp = 6;            // IPPROTO_TCP
constexpr int32_t kUdp = 17;           // IPPROTO_UDP
constexpr int32_t kMaxLine = 8192;
constexpr int32_t kWorkers = 4;
constexpr int32_t kWaitMs = 1000; // the longest wait on the set between looks at the queues

/// One connection: its stream and where it is in the protocol.
struct TClient {
    explicit TClient(TOvStackSocketHandle ASocket) : Socket(ASocket), Stream(ASocket) {}

    TOvStackSocketHandle Socket;
    TOvSocketStream Stream;
    bool InMessage = false;    ///< between MSG and its final dot
    bool SkippingLong = false; ///< the rest of an over-long line is being dropped
    bool Done = false;         ///< QUIT, the peer's close or a failure
    std::vector<std::string> Draft;
    std::vector<std::string> Message;
};

/// A line's bytes: the stream reads them as 8-bit text, one character a byte.
std::string Bytes(const string& ALine) {
    std::string Result(ALine.size(), '\0');
    std::transform(ALine.begin(), ALine.end(), Result.begin(),
                   [](char16_t C) { return static_cast<char>(C & 0xFF); });
    return Result;
}

void Reply(TClient& AClient, const std::string& ALine) {
    WriteStringToStream(&AClient.Stream, Utf8ToString(ALine + "\r\n"), OrvoTextEncoding_8Bit());
}

void MessageLine(TClient& AClient, const std::string& ALine) {
    if (ALine == ".") {
        AClient.InMessage = false;
        AClient.Message = std::move(AClient.Draft);
        AClient.Draft.clear();
        Reply(AClient, "250 stored " + std::to_string(AClient.Message.size()) + " lines");
        return;
    }
    AClient.Draft.push_back(ALine[0] == '.' ? ALine.substr(1) : ALine);
}

void Command(TClient& AClient, const std::string& ALine) {
    const size_t Space = ALine.find(' ');
    std::string Verb = ALine.substr(0, Space);
    std::transform(Verb.begin(), Verb.end(), Verb.begin(),
                   [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    const std::string Argument = Space == std::string::npos ? "" : ALine.substr(Space + 1);
    if (Verb == "HELO") {
        Reply(AClient, Argument.empty() ? "501 HELO needs a name" : "250 hello " + Argument);
    } else if (Verb == "ECHO") {
        Reply(AClient, "250 " + Argument);
    } else if (Verb == "MSG") {
        AClient.InMessage = true;
        AClient.Draft.clear();
        Reply(AClient, "354 send the message, end with a line of a single dot");
    } else if (Verb == "RETR") {
        if (AClient.Message.empty()) {
            Reply(AClient, "550 no message");
            return;
        }
        Reply(AClient, "250 " + std::to_string(AClient.Message.size()) + " lines follow");
        for (const std::string& Line : AClient.Message) {
            Reply(AClient, (!Line.empty() && Line[0] == '.' ? "." : "") + Line);
        }
        Reply(AClient, ".");
    } else if (Verb == "NOOP") {
        Reply(AClient, "250 ok");
    } else if (Verb == "QUIT") {
        Reply(AClient, "221 bye");
        AClient.Done = true;
    } else {
        Reply(AClient, "500 unknown command");
    }
}

/// Handles one line as read with a maximum of kMaxLine + 1: a longer line is
/// answered once and its rest dropped, the message being written is dropped.
void Line(TClient& AClient, const std::string& ALine) {
    const bool Long = ALine.size() > static_cast<size_t>(kMaxLine);
    if (AClient.SkippingLong) {
        AClient.SkippingLong = Long;
        return;
    }
    if (Long) {
        AClient.SkippingLong = true;
        AClient.InMessage = false;
        AClient.Draft.clear();
        Reply(AClient, "500 line too long");
    } else if (AClient.InMessage) {
        MessageLine(AClient, ALine);
    } else {
        Command(AClient, ALine);
    }
}

/// One turn of a client that has something to read: every line that has
/// arrived is answered, then the replies are sent.
void Serve(TClient& AClient) {
    try {
        do {
            string Text;
            if (!ReadLnFromStream(&AClient.Stream, Text, kMaxLine + 1, OrvoTextEncoding_8Bit())) {
                AClient.Done = true; // the peer closed
                break;
            }
            Line(AClient, Bytes(Text));
        } while (!AClient.Done && AClient.Stream.Buffered() > 0);
        AClient.Stream.Flush();
    } catch (const Exception& E) {
        std::fprintf(stderr, "lineserver: a client failed: %s\n",
                     StringToUtf8(E.Message()).c_str());
        AClient.Done = true;
    }
}

/// Clients handed between the waiting thread and the workers.
class TQueue {
public:
    void Push(TClient* AClient) {
        {
            std::lock_guard Guard(FLock);
            FItems.push_back(AClient);
        }
        FReady.notify_one();
    }
    /// The next client, waiting for one; null once Stop was called.
    TClient* Pop() {
        std::unique_lock Guard(FLock);
        FReady.wait(Guard, [this] { return FStopped || !FItems.empty(); });
        if (FItems.empty()) {
            return nullptr;
        }
        TClient* Client = FItems.front();
        FItems.pop_front();
        return Client;
    }
    /// Everything queued, without waiting.
    std::deque<TClient*> TakeAll() {
        std::lock_guard Guard(FLock);
        return std::exchange(FItems, {});
    }
    void Stop() {
        {
            std::lock_guard Guard(FLock);
            FStopped = true;
        }
        FReady.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FReady;
    std::deque<TClient*> FItems;
    bool FStopped = false;
};

class TServer {
public:
    TServer(const string& AAddress, uint16_t APort) {
        FVersion = AAddress.find(u':') != string::npos ? Ov_IPv6 : Ov_IPv4;
        FListener = GStack->NewSocketHandle(kStreamSocket, kTcp, FVersion, false);
        GStack->Bind(FListener, AAddress, APort, FVersion);
        GStack->Listen(FListener, 128);
        string IP;
        GStack->GetSocketName(FListener, IP, FPort);
        // A datagram socket that the workers send a byte to when they give a
        // client back, so that the wait on the set ends at once.
        FWakeAddress = FVersion == Ov_IPv6 ? u"::1" : u"127.0.0.1";
        FWake = GStack->NewSocketHandle(kDatagramSocket, kUdp, FVersion, false);
        GStack->Bind(FWake, FWakeAddress, 0, FVersion);
        GStack->GetSocketName(FWake, IP, FWakePort);
        // The set without a size limit, so that more than 64 clients can wait.
        UseEpollSocketLists();
        FIdle = TOvSocketList::CreateSocketList();
        FIdle->Add(FListener);
        FIdle->Add(FWake);
    }
    ~TServer() {
        FWork.Stop();
        for (std::thread& Worker : FWorkers) {
            Worker.join();
        }
        for (auto& [Socket, Client] : FClients) {
            GStack->Disconnect(Socket);
        }
        GStack->Disconnect(FListener);
        GStack->Disconnect(FWake);
    }

    uint16_t Port() const { return FPort; }

    /// Ends the current wait on the set (from any thread).
    void Wake() { GStack->SendTo(FWake, TOvBytes{1}, 0, FWakeAddress, FWakePort, FVersion); }

    /// Serves until AStop is set.
    void Run(const std::atomic<bool>& AStop) {
        for (int32_t I = 0; I < kWorkers; ++I) {
            FWorkers.emplace_back([this] {
                while (TClient* Client = FWork.Pop()) {
                    Serve(*Client);
                    FBack.Push(Client);
                    Wake();
                }
            });
        }
        while (!AStop) {
            TakeBack();
            TOvSocketList* Ready = nullptr;
            if (!FIdle->SelectReadList(Ready, kWaitMs)) {
                continue;
            }
            const std::unique_ptr<TOvSocketList> Owned(Ready);
            for (int32_t I = 0; I < Ready->Count(); ++I) {
                const TOvStackSocketHandle Socket = Ready->Items(I);
                if (Socket == FListener) {
                    Accept();
                } else if (Socket == FWake) {
                    TOvBytes Byte(1);
                    GStack->Receive(FWake, Byte);
                } else {
                    FIdle->Remove(Socket);
                    FWork.Push(FClients.at(Socket).get());
                }
            }
        }
    }

private:
    void Accept() {
        string IP;
        uint16_t Port = 0;
        const TOvStackSocketHandle Socket = GStack->Accept(FListener, IP, Port);
        if (Socket == Ov_INVALID_SOCKET) {
            return; // the client went away before it was taken
        }
        auto Client = std::make_unique<TClient>(Socket);
        try {
            FIdle->Add(Socket);
        } catch (const Exception&) {
            // The set is full: this client cannot be waited for.
            Reply(*Client, "421 too many clients");
            Client.reset();
            GStack->Disconnect(Socket);
            return;
        }
        Reply(*Client, "220 lineserver ready");
        try {
            Client->Stream.Flush();
        } catch (const Exception&) {
            Client->Done = true; // dropped at the next look at the set
        }
        FClients.emplace(Socket, std::move(Client));
    }

    /// Puts the clients the workers have finished back into the set, and
    /// closes those that are done.
    void TakeBack() {
        for (TClient* Client : FBack.TakeAll()) {
            const TOvStackSocketHandle Socket = Client->Socket;
            if (Client->Done) {
                FClients.erase(Socket); // frees the stream before the socket closes
                GStack->Disconnect(Socket);
            } else {
                FIdle->Add(Socket);
            }
        }
    }

    TOvIPVersion FVersion = Ov_IPv4;
    TOvStackSocketHandle FListener = Ov_INVALID_SOCKET;
    uint16_t FPort = 0;
    TOvStackSocketHandle FWake = Ov_INVALID_SOCKET;
    string FWakeAddress;
    uint16_t FWakePort = 0;
    std::unique_ptr<TOvSocketList> FIdle;
    std::map<TOvStackSocketHandle, std::unique_ptr<TClient>> FClients;
    TQueue FWork; ///< clients with something to read, for the workers
    TQueue FBack; ///< clients the workers have finished with
    std::vector<std::thread> FWorkers;
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 3) {
        std::fprintf(stderr, "usage: lineserver [PORT [ADDRESS]]\n");
        return 2;
    }
    const int Port = argc > 1 ? std::atoi(argv[1]) : 0;
    if (Port < 0 || Port > 65535) {
        std::fprintf(stderr, "lineserver: %s is not a port number\n", argv[1]);
        return 2;
    }
    TOvSystemScope System;
    TOvStackUsage Usage;
    try {
        const string Address = Utf8ToString(argc > 2 ? argv[2] : "127.0.0.1");
        TServer Server(Address, static_cast<uint16_t>(Port));
        std::printf("lineserver: listening on %s port %u\n", StringToUtf8(Address).c_str(),
                    Server.Port());
        std::fflush(stdout);
        std::atomic<bool> Stop{false};
        std::thread Input([&Stop, &Server] {
            while (std::getchar() != EOF) {
            }
            Stop = true;
            Server.Wake();
        });
        try {
            Server.Run(Stop);
        } catch (...) {
            Input.detach(); // it may wait on standard input for ever
            throw;
        }
        Input.join();
    } catch (const Exception& E) {
        std::fprintf(stderr, "lineserver: %s\n", StringToUtf8(E.Message()).c_str());
        return 1;
    }
    return 0;
}
