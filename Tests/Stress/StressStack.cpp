//===- Tests/Stress/StressStack.cpp - GStack under load on loopback -------===//
//
// Echo round trips over many connections served through socket sets of up
// to 64 handles, one long stream through tiny socket buffers, peer resets
// during transfers and exhausted descriptors, all through GStack, with every
// byte checked and every descriptor accounted for at the end.
//
//   StressStack [--connections N] [--round-trips M] [--stream-mib S]
//               [--resets R] [--client-threads T]
//
//   StressStack --scale-connections N [--scale-active A] [--scale-trips M]
//
// The second form runs only the scale case: N connections served by one
// TOvSocketListEpoll in one thread, A of them doing M round trips each while
// the rest stay idle, then one round trip on every connection.
//
// Exits 0 when every check holds; prints the figures of each phase.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackBSDBase.h"
#include "Orvo/System/OvStackWindows.h"
#include "Orvo/System/OvStackWindowsEpoll.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Orvo;
using TClock = std::chrono::steady_clock;

constexpr int32_t kStream = 1;
constexpr int32_t kTCP = 6;
// These are the Winsock numbers, not those of the Linux headers (where SOL_SOCKET is 1), because
// the calls through GStack and BSD() take Winsock values and report Winsock error codes.
constexpr int32_t kSOL_SOCKET = 0xFFFF;
constexpr int32_t kSO_SNDBUF = 0x1001;
constexpr int32_t kSO_RCVBUF = 0x1002;
constexpr int32_t kSO_LINGER = 0x0080;
constexpr int32_t kSD_SEND = 1;
constexpr int32_t kWSAECONNRESET = 10054;
constexpr int32_t kWSAEMFILE = 10024;
// Limit shared by MessageSize and the buffers of both ends: a message can't be longer than this,
// so RunClient can fill its buffer without a bounds check.
constexpr size_t kMaxMessage = 64 * 1024;

struct TOptions {
    int32_t Connections = 64;
    int32_t RoundTrips = 20;
    int32_t StreamMiB = 8;
    int32_t Resets = 8;
    int32_t ClientThreads = 8;
    int32_t ScaleConnections = 0; // above 0: only the scale case runs
    int32_t ScaleActive = 100;
    int32_t ScaleTrips = 200;
};

// ---- Failures and figures ------------------------------------------------------------

std::mutex GFailureLock;
// Guarded by GFailureLock while threads run. The printing loops read it without the lock, which
// holds because the threads that could add to it have been joined by then.
std::vector<std::string> GFailures;
// Atomic because the loops of all threads poll it without the lock to stop early. It is not reset
// anywhere, so a failure in one phase also keeps the later phases from running.
std::atomic<bool> GFailed{false};

void Fail(const std::string& AText) {
    std::lock_guard Guard(GFailureLock);
    // Texts after the twentieth are dropped, so that one fault hitting thousands of connections
    // doesn't flood the output; the flag below is set regardless.
    if (GFailures.size() < 20) {
        GFailures.push_back(AText);
    }
    GFailed = true;
}

// Line breaks become blanks so that each failure prints as a single line.
std::string Describe(const std::exception& E) {
    std::string Text = E.what();
    std::replace(Text.begin(), Text.end(), '\r', ' ');
    std::replace(Text.begin(), Text.end(), '\n', ' ');
    return Text;
}

/// Runs ABody, recording what it raises as a failure of AWhat.
template <typename TBody> void Guarded(const char* AWhat, TBody&& ABody) {
    // The thread bodies run inside this function because an exception leaving a std::thread ends
    // the whole process through std::terminate. Here it becomes a recorded failure and the thread
    // ends normally.
    try {
        ABody();
    } catch (const std::exception& E) {
        Fail(std::string(AWhat) + ": " + Describe(E));
    }
}

double SecondsSince(TClock::time_point AStart) {
    return std::chrono::duration<double>(TClock::now() - AStart).count();
}

// Serves two purposes: main compares the count before and after the phases, and ExhaustionPhase
// sets its tight limit relative to it.
size_t OpenDescriptors() {
    size_t Count = 0;
    for ([[maybe_unused]] const auto& Entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++Count;
    }
    return Count - 1; // the iterator's own
}

// ---- Bytes ----------------------------------------------------------------------------

/// The byte at AOffset of message ATrip on connection AConnection.
uint8_t MessageByte(uint32_t AConnection, uint32_t ATrip, uint32_t AOffset) {
    // Unsigned arithmetic wraps, and the cast keeps the low 8 bits. Connection 1, trip 2, offset 3
    // gives 131 + 62 + 21 + 0 = 214. The odd factor 131 makes connections less than 256 apart
    // differ at the same trip and offset, so mixed-up echoes show. The last term separates offsets
    // 256 apart, where AOffset * 7 alone would repeat.
    return static_cast<uint8_t>(AConnection * 131u + ATrip * 31u + AOffset * 7u + (AOffset >> 8));
}

/// The byte at AOffset of the long stream (distinct for offsets 256 apart).
uint8_t StreamByte(uint64_t AOffset) {
    // Depends on the offset alone, so sender and receiver compute the same stream without sharing
    // state. Offset 0x0102 gives 0x02 ^ 0x01 = 0x03, while offset 0x0002 gives 0x02.
    return static_cast<uint8_t>(AOffset ^ (AOffset >> 8) ^ (AOffset >> 16) ^ (AOffset >> 24));
}

/// Message sizes from 1 byte to 64 KiB, spread evenly over the powers of two.
uint32_t MessageSize(uint32_t& VState) {
    // VState advances once for each of the two choices and is kept by the caller, so the same
    // starting state yields the same sequence of sizes.
    VState = VState * 1664525u + 1013904223u;
    const uint32_t Bits = (VState >> 8) % 17; // 0 to 16
    VState = VState * 1664525u + 1013904223u;
    // Adds a position within the chosen power of two: Bits 4 gives 16 to 31, and Bits 0 gives
    // exactly 1. Bits 16 gives 65536 or more, which the cap below turns into 65536.
    const uint32_t Size = (1u << Bits) + (VState >> 4) % (1u << Bits);
    return std::min<uint32_t>(Size, kMaxMessage);
}

TOvStackBSDBase& BSD() {
    // The reference cast raises std::bad_cast if the stack is of another kind. GStack must exist,
    // so calls belong between IncUsage and DecUsage in main.
    return dynamic_cast<TOvStackBSDBase&>(*GStack);
}

void SendAll(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer, size_t ALength) {
    int32_t Offset = 0;
    const auto Length = static_cast<int32_t>(ALength);
    // One Send may take just a part, so the loop goes on from the offset reached. Errors leave as
    // exceptions, which is how the writing case of ResetPhase gets out of its endless sending.
    // ALength may be below the buffer's size, and the callers stay within 64 KiB, so the narrowing
    // to int32_t loses nothing.
    while (Offset < Length) {
        Offset += GStack->Send(ASocket, ABuffer, Offset, Length - Offset);
    }
}

TOvStackSocketHandle NewStreamSocket() {
    return GStack->NewSocketHandle(kStream, kTCP, Ov_IPv4, false);
}

TOvStackSocketHandle Listen(uint16_t& VPort, int32_t ABufferSize = 0) {
    const TOvStackSocketHandle Listener = NewStreamSocket();
    // Set before Listen, because accepted connections take their buffer sizes from the listener
    // and the TCP window scale is settled while connecting.
    if (ABufferSize > 0) {
        GStack->SetSocketOption(Listener, kSOL_SOCKET, kSO_RCVBUF, ABufferSize);
        GStack->SetSocketOption(Listener, kSOL_SOCKET, kSO_SNDBUF, ABufferSize);
    }
    // Port 0 lets the kernel pick a free port, which GetSocketName then reads back into VPort for
    // ConnectTo. Runs in parallel therefore don't collide on a port.
    GStack->Bind(Listener, u"127.0.0.1", 0, Ov_IPv4);
    // The backlog lets a connect complete before anybody accepts. StreamPhase and ResetPhase need
    // this, since they call ConnectTo and then AcceptOne on the same thread; ScalePhase needs it
    // for clients that connect before its server has started.
    GStack->Listen(Listener, 4096);
    string IP;
    GStack->GetSocketName(Listener, IP, VPort);
    return Listener;
}

TOvStackSocketHandle ConnectTo(uint16_t APort, int32_t ABufferSize = 0) {
    const TOvStackSocketHandle Client = NewStreamSocket();
    // Done before Connect, so that the connection is negotiated with the small buffers.
    if (ABufferSize > 0) {
        GStack->SetSocketOption(Client, kSOL_SOCKET, kSO_RCVBUF, ABufferSize);
        GStack->SetSocketOption(Client, kSOL_SOCKET, kSO_SNDBUF, ABufferSize);
    }
    GStack->Connect(Client, u"127.0.0.1", APort, Ov_IPv4);
    return Client;
}

TOvStackSocketHandle AcceptOne(TOvStackSocketHandle AListener) {
    string IP;
    uint16_t Port = 0;
    const TOvStackSocketHandle S = GStack->Accept(AListener, IP, Port);
    // Turns an invalid handle into an exception, so callers can use the result untested and
    // Guarded records the socket error.
    if (S == Ov_INVALID_SOCKET) {
        GStack->RaiseLastSocketError();
    }
    return S;
}

/// Closes with a reset instead of an orderly close.
void AbortiveClose(TOvStackSocketHandle ASocket) {
    // Linger switched on with a time of zero makes the close drop unsent data and send RST instead
    // of FIN.
    const Win::linger Linger{1, 0};
    BSD().SetSocketOption(ASocket, kSOL_SOCKET, kSO_LINGER, &Linger, sizeof Linger);
    BSD().WSCloseSocket(ASocket);
}

// ---- Echo through socket sets --------------------------------------------------------------

/// Serves up to 64 connections through one socket set: what arrives goes
/// back; a connection whose peer has finished is closed.
class TEchoWorker {
public:
    /// Called by the acceptor while the worker waits: the list is shared.
    void Adopt(TOvStackSocketHandle ASocket) { FSet.Add(ASocket); }
    // FExpected is set before the thread exists, so Run can read it without a lock. It is the
    // number of connections that must have come and been closed before the worker ends, not just a
    // limit.
    void Start(int32_t AExpected) {
        FExpected = AExpected;
        FThread = std::thread([this] { Guarded("echo server", [this] { Run(); }); });
    }
    void Join() { FThread.join(); }

private:
    void Run() {
        TOvBytes Buffer(kMaxMessage);
        TOvSocketList* Ready = nullptr; // made by the first successful wait
        std::unique_ptr<TOvSocketList> Owned;
        // The sleep and the select below are both bounded, so this condition is looked at again
        // regularly and a failure in another thread ends the worker too.
        while (FClosed < FExpected && !GFailed) {
            if (FSet.Count() == 0) { // select needs at least one handle
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (!FSet.SelectReadList(Ready, 200)) {
                continue;
            }
            // Ready keeps pointing at the list the first successful wait made and is passed in
            // again on later waits, so ownership is taken once.
            if (!Owned) {
                Owned.reset(Ready);
            }
            // Walks the result list, not FSet, so removing a finished connection from FSet doesn't
            // shift the entries still to be visited.
            for (int32_t I = 0; I < Ready->Count(); ++I) {
                const TOvStackSocketHandle S = Ready->Items(I);
                // Each receive starts with the full length again, whatever the one before left.
                Buffer.resize(kMaxMessage);
                const int32_t Got = GStack->Receive(S, Buffer);
                // Zero means that the client has shut down its sending side, as RunClient does
                // after its last trip. The handle leaves the set before it is closed; otherwise
                // the next select would be given a closed descriptor, or one whose number the
                // kernel has already reused for another connection.
                if (Got == 0) {
                    FSet.Remove(S);
                    GStack->Disconnect(S);
                    ++FClosed;
                } else {
                    SendAll(S, Buffer, static_cast<size_t>(Got));
                }
            }
        }
    }

    TOvSocketListWindows FSet;
    std::thread FThread;
    int32_t FExpected = 0;
    // Touched by the worker's thread alone, so it needs no lock, unlike FSet, which the acceptor
    // adds to.
    int32_t FClosed = 0;
};

// Each client thread writes to its own element; EchoPhase adds them up after joining the threads,
// so no locking is needed.
struct TEchoFigures {
    uint64_t RoundTrips = 0;
    uint64_t BytesChecked = 0;
};

/// One client thread: its connections all open at once, a round trip on
/// each in turn, every echoed byte compared; then each is finished and must
/// deliver nothing more.
void RunClient(const TOptions& AOptions, const std::vector<TOvStackSocketHandle>& AClients,
               int32_t AThread, TEchoFigures& VFigures) {
    std::vector<uint32_t> Mine;
    // Deals the connections out in strides: with 64 connections and 8 threads, thread 3 takes 3,
    // 11, 19 and so on up to 59. No connection belongs to two threads, and with more threads than
    // connections some simply get none.
    for (uint32_t C = static_cast<uint32_t>(AThread); C < AClients.size();
         C += static_cast<uint32_t>(AOptions.ClientThreads)) {
        Mine.push_back(C);
    }
    std::vector<uint32_t> States(AClients.size());
    // The seed comes from the connection's number, so the sizes a connection sends are the same
    // for any number of client threads.
    for (const uint32_t C : Mine) {
        States[C] = C * 2654435761u + 1;
    }
    TOvBytes Message(kMaxMessage);
    TOvBytes Echo(kMaxMessage);
    for (uint32_t Trip = 0; Trip < static_cast<uint32_t>(AOptions.RoundTrips) && !GFailed; ++Trip) {
        for (const uint32_t C : Mine) {
            const uint32_t Size = MessageSize(States[C]);
            for (uint32_t I = 0; I < Size; ++I) {
                Message[I] = MessageByte(C, Trip, I);
            }
            SendAll(AClients[C], Message, Size);
            uint32_t Got = 0;
            // TCP keeps no message boundaries, so the echo may come back in several pieces; Got is
            // the offset in the message of the next piece.
            while (Got < Size) {
                // Sized to what is still missing, so a receive can't take more than the rest of
                // this message.
                Echo.resize(Size - Got);
                const int32_t N = GStack->Receive(AClients[C], Echo);
                if (N <= 0) {
                    Fail("connection " + std::to_string(C) + " closed during trip " +
                         std::to_string(Trip));
                    return;
                }
                for (int32_t I = 0; I < N; ++I) {
                    if (Echo[I] != MessageByte(C, Trip, Got + I)) {
                        Fail("connection " + std::to_string(C) + " trip " + std::to_string(Trip) +
                             ": wrong byte at " + std::to_string(Got + I));
                        return;
                    }
                }
                Got += static_cast<uint32_t>(N);
            }
            VFigures.BytesChecked += Size;
            ++VFigures.RoundTrips;
        }
    }
    // Shutting down the sending side makes the worker's Receive return 0; the worker then closes
    // its end, and the Receive here returns 0 in turn. Any other result means surplus bytes in the
    // echo. Without this step the workers wouldn't reach their expected number of closed
    // connections and Join wouldn't return.
    for (const uint32_t C : Mine) {
        BSD().WSShutdown(AClients[C], kSD_SEND);
        Echo.resize(16);
        if (GStack->Receive(AClients[C], Echo) != 0) {
            Fail("connection " + std::to_string(C) + " delivered bytes after its last trip");
        }
        BSD().WSCloseSocket(AClients[C]);
    }
}

void EchoPhase(const TOptions& AOptions) {
    const auto Start = TClock::now();
    uint16_t Port = 0;
    const TOvStackSocketHandle Listener = Listen(Port);
    const int32_t N = AOptions.Connections;
    // Rounds up to whole sets of 64: 64 connections need (64 + 63) / 64 = 1 worker, 65 need 2.
    const int32_t WorkerCount = (N + 63) / 64;
    std::vector<std::unique_ptr<TEchoWorker>> Workers;
    for (int32_t W = 0; W < WorkerCount; ++W) {
        Workers.push_back(std::make_unique<TEchoWorker>());
        // The last worker gets the remainder: for 65 connections the second expects min(64, 65 -
        // 64) = 1.
        Workers.back()->Start(std::min(64, N - W * 64));
    }
    // Accepting runs beside the connects below, so the number of connections isn't bound to what
    // the backlog can hold.
    std::thread Acceptor([&] {
        Guarded("accept", [&] {
            for (int32_t I = 0; I < N; ++I) {
                Workers[I / 64]->Adopt(AcceptOne(Listener));
            }
        });
    });
    std::vector<TOvStackSocketHandle> Clients;
    Guarded("connect", [&] {
        for (int32_t I = 0; I < N; ++I) {
            Clients.push_back(ConnectTo(Port));
        }
    });
    Acceptor.join();
    std::vector<TEchoFigures> Figures(static_cast<size_t>(AOptions.ClientThreads));
    std::vector<std::thread> ClientThreads;
    // The client threads start after all connections are made, since they share Clients by
    // reference and index into it; from here on the vector no longer changes.
    if (!GFailed) {
        for (int32_t T = 0; T < AOptions.ClientThreads; ++T) {
            ClientThreads.emplace_back([&, T] {
                Guarded("echo client", [&] { RunClient(AOptions, Clients, T, Figures[T]); });
            });
        }
    }
    for (std::thread& T : ClientThreads) {
        T.join();
    }
    // Joined after the clients, whose shutdowns are what lets the workers finish.
    for (auto& W : Workers) {
        W->Join();
    }
    BSD().WSCloseSocket(Listener);
    TEchoFigures Total;
    for (const TEchoFigures& F : Figures) {
        Total.RoundTrips += F.RoundTrips;
        Total.BytesChecked += F.BytesChecked;
    }
    const uint64_t Expected = static_cast<uint64_t>(N) * static_cast<uint64_t>(AOptions.RoundTrips);
    // Checked just when nothing has failed, since an early stop leaves the total short anyway and
    // would add a misleading second message.
    if (!GFailed && Total.RoundTrips != Expected) {
        Fail("round trips: " + std::to_string(Total.RoundTrips) + " of " +
             std::to_string(Expected));
    }
    std::printf("echo: %d connections in %d socket sets, %llu round trips, %llu bytes checked, "
                "%.2f s\n",
                N, WorkerCount, static_cast<unsigned long long>(Total.RoundTrips),
                static_cast<unsigned long long>(Total.BytesChecked), SecondsSince(Start));
}

// ---- Many connections, few of them active ----------------------------------------------------

constexpr uint32_t kMaxScaleMessage = 512;

/// The process's resident memory in KiB (VmRSS), 0 when unknown.
uint64_t ResidentKiB() {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The 6 below skips "VmRSS:"; strtoull passes over the blanks and stops at the unit.
        if (Line.rfind("VmRSS:", 0) == 0) {
            return std::strtoull(Line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

/// Serves every connection through one TOvSocketListEpoll in one thread:
/// the listener's connections are added as they come, what arrives goes
/// back, a connection whose peer has finished is removed and closed.
class TScaleServer {
public:
    TScaleServer(TOvStackSocketHandle AListener, int32_t AExpected)
        : FListener(AListener), FExpected(AExpected) {
        // The listener sits in the same list as its connections, so a single wait covers both new
        // connections and arriving data.
        FList.Add(FListener);
        // Started in the body rather than the initializer list: FThread is declared before the
        // counters that Run uses, and they must be initialised first.
        FThread = std::thread([this] { Guarded("scale server", [this] { Run(); }); });
    }
    void Join() {
        // The thread has to end before the list is touched from outside. The listener leaves the
        // list here, so the caller must close it after Join, not before.
        FThread.join();
        FList.Remove(FListener);
    }
    // Like the memory figure, a plain field written by the server's thread, so it is to be read
    // after Join.
    int32_t MostInList() const { return FMostInList; }
    /// The resident memory when every connection was in the list.
    uint64_t MemoryAtScaleKiB() const { return FMemoryAtScale; }

private:
    void Run() {
        TOvBytes Buffer(kMaxScaleMessage);
        while (FClosed < FExpected && !GFailed) {
            // The limited wait brings the loop back to its condition, so a failure recorded by
            // another thread stops the server even when no handle becomes readable.
            FList.ForEachReadable(200, [&](TOvStackSocketHandle S) {
                if (S == FListener) {
                    FList.Add(AcceptOne(FListener));
                    FMostInList = std::max(FMostInList, FList.Count());
                    // The extra one is the listener: for 10000 connections the memory is taken at
                    // 10001 handles. This count can be reached because the clients open every
                    // connection before they finish the first.
                    if (FMostInList == FExpected + 1) {
                        FMemoryAtScale = ResidentKiB();
                    }
                    return;
                }
                Buffer.resize(kMaxScaleMessage);
                const int32_t Got = GStack->Receive(S, Buffer);
                if (Got == 0) {
                    // Taken out of the list while the handle still names this connection; after
                    // the close its number may belong to a new one.
                    FList.Remove(S);
                    GStack->Disconnect(S);
                    ++FClosed;
                } else {
                    SendAll(S, Buffer, static_cast<size_t>(Got));
                }
            });
        }
    }

    TOvSocketListEpoll FList;
    TOvStackSocketHandle FListener;
    std::thread FThread;
    int32_t FExpected = 0;
    int32_t FClosed = 0;
    int32_t FMostInList = 0;
    uint64_t FMemoryAtScale = 0;
};

/// One round trip on each of the connections AWhich: every message sent,
/// then every echo received and compared. Returns the bytes checked.
uint64_t ScaleTrip(const std::vector<TOvStackSocketHandle>& AClients,
                   const std::vector<uint32_t>& AWhich, uint32_t ATrip, TOvBytes& VBuffer) {
    uint64_t Checked = 0;
    // Gives 1 to 512: connection 3 in trip 2 gets 1 + (111 + 202) % 512 = 314. Both loops compute
    // it afresh, so no sizes need to be stored. VBuffer must hold kMaxScaleMessage bytes.
    auto SizeOf = [&](uint32_t C) { return 1 + (C * 37u + ATrip * 101u) % kMaxScaleMessage; };
    // All messages go out before the first echo is read, so the server can find many connections
    // readable in one wait. This works on one thread because messages this small fit in the socket
    // buffers and the sends don't have to wait for a reader.
    for (const uint32_t C : AWhich) {
        const uint32_t Size = SizeOf(C);
        for (uint32_t I = 0; I < Size; ++I) {
            VBuffer[I] = MessageByte(C, ATrip, I);
        }
        SendAll(AClients[C], VBuffer, Size);
    }
    TOvBytes Echo;
    for (const uint32_t C : AWhich) {
        const uint32_t Size = SizeOf(C);
        uint32_t Got = 0;
        while (Got < Size && !GFailed) {
            Echo.resize(Size - Got);
            const int32_t N = GStack->Receive(AClients[C], Echo);
            if (N <= 0) {
                Fail("scale connection " + std::to_string(C) + " closed in trip " +
                     std::to_string(ATrip));
                return Checked;
            }
            for (int32_t I = 0; I < N; ++I) {
                if (Echo[I] != MessageByte(C, ATrip, Got + I)) {
                    Fail("scale connection " + std::to_string(C) + " trip " +
                         std::to_string(ATrip) + ": wrong byte at " + std::to_string(Got + I));
                    return Checked;
                }
            }
            Got += static_cast<uint32_t>(N);
        }
        Checked += Size;
    }
    return Checked;
}

/// The load of the scale case, in a process of its own (both ends of ten
/// thousand connections need more descriptors than one process may have):
/// every connection opened, the active ones doing their trips, then one trip
/// on every connection, each finished and checked to deliver nothing more.
/// Returns the exit code.
int RunScaleClients(const TOptions& AOptions, uint16_t APort) {
    const auto Start = TClock::now();
    const int32_t N = AOptions.ScaleConnections;
    const int32_t Active = std::min(AOptions.ScaleActive, N);
    std::vector<TOvStackSocketHandle> Clients;
    Guarded("scale connect", [&] {
        for (int32_t I = 0; I < N; ++I) {
            Clients.push_back(ConnectTo(APort));
        }
    });
    const double ConnectSeconds = SecondsSince(Start);
    // The active connections spread over the whole range of numbers.
    std::vector<uint32_t> Busy;
    // With 10000 connections and 100 active this picks 0, 100, 200 up to 9900. Active is at most
    // N, so the numbers are distinct, and the 64-bit product keeps I * N from overflowing.
    for (int32_t I = 0; I < Active; ++I) {
        Busy.push_back(static_cast<uint32_t>(static_cast<int64_t>(I) * N / Active));
    }
    // Sized by the connections really made. After a failed connect Clients is shorter than N and
    // the numbers in Busy could lie past its end; GFailed is set then and keeps both kinds of trip
    // from running.
    std::vector<uint32_t> Everyone(Clients.size());
    for (uint32_t C = 0; C < Everyone.size(); ++C) {
        Everyone[C] = C;
    }
    TOvBytes Buffer(kMaxScaleMessage);
    uint64_t Checked = 0;
    uint64_t Trips = 0;
    const auto TripsStart = TClock::now();
    Guarded("scale trips", [&] {
        for (uint32_t Trip = 0; Trip < static_cast<uint32_t>(AOptions.ScaleTrips) && !GFailed;
             ++Trip) {
            Checked += ScaleTrip(Clients, Busy, Trip, Buffer);
            Trips += Busy.size();
        }
    });
    const double TripSeconds = SecondsSince(TripsStart);
    // Every connection, the idle ones too, is still served.
    Guarded("scale trip on every connection", [&] {
        if (!GFailed) {
            // The trip number is one past the last of the active trips, so the expected bytes
            // differ from those of the trip before.
            Checked +=
                ScaleTrip(Clients, Everyone, static_cast<uint32_t>(AOptions.ScaleTrips), Buffer);
            Trips += Everyone.size();
        }
        // Every connection is shut down before the first wait for an end, so the server can close
        // them in any order while this loop reads.
        for (const TOvStackSocketHandle C : Clients) {
            BSD().WSShutdown(C, kSD_SEND);
        }
        TOvBytes Rest(16);
        for (size_t C = 0; C < Clients.size() && !GFailed; ++C) {
            Rest.resize(16);
            if (GStack->Receive(Clients[C], Rest) != 0) {
                Fail("scale connection " + std::to_string(C) +
                     " delivered bytes after its last trip");
            }
        }
    });
    // Outside the guarded part, so the handles are closed after a failure as well.
    for (const TOvStackSocketHandle C : Clients) {
        BSD().WSCloseSocket(C);
    }
    std::printf("scale clients: %d connections (%d active, %d trips each), %llu round trips, "
                "%llu bytes checked; connect %.2f s, active trips %.2f s (%.0f round trips/s), "
                "total %.2f s\n",
                N, Active, AOptions.ScaleTrips, static_cast<unsigned long long>(Trips),
                static_cast<unsigned long long>(Checked), ConnectSeconds, TripSeconds,
                TripSeconds > 0
                    ? static_cast<double>(Busy.size()) * AOptions.ScaleTrips / TripSeconds
                    : 0.0,
                SecondsSince(Start));
    // After the fork this process has its own copy of GFailures. The parent learns nothing but the
    // exit status, so the texts must be printed here.
    for (const std::string& F : GFailures) {
        std::printf("FAILED (clients): %s\n", F.c_str());
    }
    // The caller leaves through std::_Exit, which doesn't write out buffered output on Linux.
    std::fflush(stdout);
    return GFailed ? 1 : 0;
}

/// The number of threads of this process.
size_t ThreadCount() {
    size_t Count = 0;
    for ([[maybe_unused]] const auto& Entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        // Each entry under /proc/self/task is one thread, so unlike OpenDescriptors nothing has to
        // be subtracted.
        ++Count;
    }
    return Count;
}

void ScalePhase(const TOptions& AOptions) {
    const auto Start = TClock::now();
    const int32_t N = AOptions.ScaleConnections;
    uint16_t Port = 0;
    const TOvStackSocketHandle Listener = Listen(Port);
    // Taken before any connection exists, as the base for the figure per connection.
    const uint64_t MemoryBefore = ResidentKiB();
    // The clients' process is forked while this one has a single thread, so
    // it may use the library as it is.
    if (ThreadCount() != 1) {
        // Only the calling thread lives on in a forked child; a lock held by another thread would
        // stay locked there for good.
        Fail("scale: the process has more than one thread before the fork");
        return;
    }
    // Text still in the buffer would be copied by the fork and printed by both processes.
    std::fflush(stdout);
    const pid_t Child = fork();
    if (Child < 0) {
        Fail("scale: fork failed");
        return;
    }
    if (Child == 0) {
        // Closes the child's copy of the descriptor; the parent's listener stays open.
        BSD().WSCloseSocket(Listener);
        // Ends the child on the spot, without returning into main, whose remaining checks and
        // Finalize belong to the parent.
        std::_Exit(RunScaleClients(AOptions, Port));
    }
    // Made after the fork because its constructor starts a thread. Clients that connect earlier
    // wait in the listener's backlog.
    TScaleServer Server(Listener, N);
    int Status = 0;
    // The child is waited for first: its exit closes all its sockets, so the server sees the end
    // of every connection even if the clients stopped halfway.
    waitpid(Child, &Status, 0);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
        // This also sets GFailed in this process, which ends the server's loop when fewer than N
        // connections arrived; Join below would otherwise wait for the missing ones.
        Fail("scale: the clients failed (status " + std::to_string(Status) + ")");
    }
    // The clients' end closed every connection: the server finishes.
    Server.Join();
    BSD().WSCloseSocket(Listener);
    // Shows that all N connections were in the list at the same time, together with the listener.
    if (Server.MostInList() != N + 1) {
        Fail("scale server list held " + std::to_string(Server.MostInList()) + " handles, not " +
             std::to_string(N + 1));
    }
    const uint64_t AtScale = Server.MemoryAtScaleKiB();
    // Growth from 4000 to 14000 KiB over 10000 connections would print as 10000 * 1024 / 10000 =
    // 1024 bytes each. The figures become doubles before the subtraction, so a smaller second
    // value gives a negative number instead of wrapping.
    std::printf("scale server: one TOvSocketListEpoll in one thread, at most %d handles; resident "
                "memory %llu KiB before, %llu KiB with every connection (%.0f bytes per "
                "connection); %.2f s\n",
                Server.MostInList(), static_cast<unsigned long long>(MemoryBefore),
                static_cast<unsigned long long>(AtScale),
                (static_cast<double>(AtScale) - static_cast<double>(MemoryBefore)) * 1024 / N,
                SecondsSince(Start));
}

// ---- One long stream through small buffers --------------------------------------------------

void StreamPhase(const TOptions& AOptions) {
    const auto Start = TClock::now();
    constexpr int32_t kBuffer = 4096;
    // MiB to bytes: 8 << 20 is 8388608. Widened first, since 2048 MiB is already 2^31 and beyond
    // int32_t.
    const uint64_t Total = static_cast<uint64_t>(AOptions.StreamMiB) << 20;
    uint16_t Port = 0;
    const TOvStackSocketHandle Listener = Listen(Port, kBuffer);
    const TOvStackSocketHandle Client = ConnectTo(Port, kBuffer);
    const TOvStackSocketHandle Server = AcceptOne(Listener);
    // The accepted connection doesn't depend on the listener, which is no longer needed.
    BSD().WSCloseSocket(Listener);
    int32_t Granted = 0;
    // Read back for the printed figure, because the kernel may grant another size than the one
    // asked for.
    GStack->GetSocketOption(Client, kSOL_SOCKET, kSO_SNDBUF, Granted);
    // Sending needs its own thread: the buffers hold a small part of the stream, so a send blocks
    // until the receiver below has read on.
    std::thread Sender([&] {
        Guarded("stream sender", [&] {
            TOvBytes Chunk(kMaxMessage);
            for (uint64_t Offset = 0; Offset < Total && !GFailed;) {
                const size_t Length = std::min<uint64_t>(Chunk.size(), Total - Offset);
                for (size_t I = 0; I < Length; ++I) {
                    Chunk[I] = StreamByte(Offset + I);
                }
                SendAll(Client, Chunk, Length);
                Offset += Length;
            }
            // Ends the stream, which the receiver sees as a Receive of 0. It also runs when
            // GFailed cut the loop short, so the receiver isn't left waiting.
            GStack->Disconnect(Client);
        });
    });
    uint64_t Received = 0;
    Guarded("stream receiver", [&] {
        TOvBytes Buffer(kMaxMessage);
        for (;;) {
            const int32_t N = GStack->Receive(Server, Buffer);
            if (N == 0) {
                break;
            }
            for (int32_t I = 0; I < N; ++I) {
                if (Buffer[I] != StreamByte(Received + I)) {
                    Fail("stream: wrong byte at " + std::to_string(Received + I));
                    return;
                }
            }
            Received += static_cast<uint64_t>(N);
        }
    });
    Sender.join();
    BSD().WSCloseSocket(Server);
    if (!GFailed && Received != Total) {
        Fail("stream: " + std::to_string(Received) + " of " + std::to_string(Total) + " bytes");
    }
    std::printf("stream: %llu bytes checked through %d-byte socket buffers (the kernel granted "
                "%d), %.2f s\n",
                static_cast<unsigned long long>(Received), kBuffer, Granted, SecondsSince(Start));
}

// ---- Resets ---------------------------------------------------------------------------------

/// The socket error code of what AAction raises; -1 when it raises
/// something else, 0 when it returns.
template <typename TAction> int32_t ErrorOf(TAction&& AAction, std::string& VOther) {
    try {
        // Handlers are tried in order, so the specific one stands before the general one. VOther
        // is filled just for the result -1; other results leave it alone.
        AAction();
    } catch (const EOvSocketError& E) {
        return E.LastError();
    } catch (const std::exception& E) {
        VOther = Describe(E);
        return -1;
    }
    return 0;
}

void ResetPhase(const TOptions& AOptions) {
    const auto Start = TClock::now();
    uint16_t Port = 0;
    const TOvStackSocketHandle Listener = Listen(Port);
    int32_t Clean = 0;
    for (int32_t R = 0; R < AOptions.Resets && !GFailed; ++R) {
        const TOvStackSocketHandle Client = ConnectTo(Port);
        const TOvStackSocketHandle Server = AcceptOne(Listener);
        // Even rounds test a reset met while reading, odd ones a reset met while writing; 8 resets
        // give 4 of each.
        const bool ClientSends = R % 2 == 0;
        const TOvStackSocketHandle Writer = ClientSends ? Client : Server;
        const TOvStackSocketHandle Reader = ClientSends ? Server : Client;
        std::string Other;
        int32_t Error = 0;
        if (ClientSends) {
            // The reader meets the reset with data of the writer still unread.
            TOvBytes Data(48 * 1024, 0x3C);
            // Nobody reads yet, so the 48 KiB must fit in the socket buffers of the two ends;
            // otherwise this send would block the only thread involved.
            SendAll(Writer, Data, Data.size());
            AbortiveClose(Writer);
            Error = ErrorOf(
                [&] {
                    TOvBytes Buffer(1000);
                    // Reads until the error comes. An orderly end would return 0, leave the loop
                    // and make ErrorOf return 0, which counts as a failure below.
                    while (GStack->Receive(Reader, Buffer) > 0) {
                    }
                },
                Other);
            BSD().WSCloseSocket(Reader);
        } else {
            // The writer is sending when the reader resets the connection.
            std::thread Resetter([&] {
                TOvBytes Buffer(4096);
                // Waits for the first data, so the reset falls into a transfer that is under way.
                GStack->Receive(Reader, Buffer);
                // This closes Reader, so after the join only Writer is left to close. In the
                // reading case it is the other way round.
                AbortiveClose(Reader);
            });
            Error = ErrorOf(
                [&] {
                    TOvBytes Data(64 * 1024, 0x5A);
                    // Has no exit of its own: the exception from SendAll is what ends it.
                    for (;;) {
                        SendAll(Writer, Data, Data.size());
                    }
                },
                Other);
            Resetter.join();
            BSD().WSCloseSocket(Writer);
        }
        // Anything else fails the round, including an orderly end (0) and an exception that isn't
        // a socket error (-1), whose text is in Other.
        if (Error == kWSAECONNRESET) {
            ++Clean;
        } else {
            Fail("reset " + std::to_string(R) + (ClientSends ? " (reading)" : " (writing)") + ": " +
                 (Error == -1 ? Other : "socket error " + std::to_string(Error)));
        }
    }
    BSD().WSCloseSocket(Listener);
    std::printf("resets: %d of %d reported as socket error 10054, %.2f s\n", Clean, AOptions.Resets,
                SecondsSince(Start));
}

// ---- Descriptors ------------------------------------------------------------------------------

void ExhaustionPhase() {
    rlimit Saved{};
    getrlimit(RLIMIT_NOFILE, &Saved);
    rlimit Tight = Saved;
    // The limit bounds descriptor numbers: with 10 open and no gaps it becomes 26, leaving room
    // for 16 sockets. The hard limit stays as it was, so the old soft one can be restored without
    // privileges.
    Tight.rlim_cur = OpenDescriptors() + 16;
    if (setrlimit(RLIMIT_NOFILE, &Tight) != 0) {
        std::printf("descriptors: the open-file limit cannot be lowered here; phase skipped\n");
        return;
    }
    std::vector<TOvStackSocketHandle> Made;
    int32_t Error = 0;
    std::string Other;
    // Stops at the first error. The bound of 64 lies well above the room left, so running through
    // it without an error means the limit had no effect, and the check below reports that.
    for (int32_t I = 0; I < 64 && Error == 0; ++I) {
        Error = ErrorOf([&] { Made.push_back(NewStreamSocket()); }, Other);
    }
    if (Error != kWSAEMFILE) {
        Fail("descriptors exhausted: " + (Error == -1 ? Other : "error " + std::to_string(Error)));
    }
    const size_t AtLimit = Made.size();
    if (!Made.empty()) {
        // Frees one descriptor and takes it again, to show that the failed attempt did no lasting
        // harm and a socket can be made as soon as there is room.
        BSD().WSCloseSocket(Made.back());
        Made.pop_back();
        Guarded("socket after closing one", [&] { Made.push_back(NewStreamSocket()); });
    }
    for (const TOvStackSocketHandle S : Made) {
        BSD().WSCloseSocket(S);
    }
    // Must be restored before returning, since main goes on to count descriptors, and listing
    // /proc/self/fd needs one itself.
    setrlimit(RLIMIT_NOFILE, &Saved);
    std::printf("descriptors: %zu sockets up to the limit, then error %d; one more after "
                "closing one\n",
                AtLimit, Error);
}

bool ParseOptions(int argc, char** argv, TOptions& VOptions) {
    // Options come in pairs of name and value, and a later pair overrides an earlier one of the
    // same name.
    for (int I = 1; I + 1 < argc; I += 2) {
        const std::string Name = argv[I];
        const int32_t Value = std::atoi(argv[I + 1]);
        if (Value < 0) {
            return false;
        }
        if (Name == "--connections") {
            VOptions.Connections = std::max(1, Value);
        } else if (Name == "--round-trips") {
            VOptions.RoundTrips = Value;
        } else if (Name == "--stream-mib") {
            VOptions.StreamMiB = Value;
        } else if (Name == "--resets") {
            VOptions.Resets = Value;
        } else if (Name == "--client-threads") {
            // At least one, because without a client thread nobody would shut the connections down
            // and the echo workers would wait forever.
            VOptions.ClientThreads = std::max(1, Value);
        } else if (Name == "--scale-connections") {
            VOptions.ScaleConnections = Value;
        } else if (Name == "--scale-active") {
            VOptions.ScaleActive = std::max(1, Value);
        } else if (Name == "--scale-trips") {
            VOptions.ScaleTrips = Value;
        } else {
            return false;
        }
    }
    // An odd argc means the program name plus complete pairs. With a lone "--resets" argc is 2,
    // the loop doesn't run and the result is false.
    return argc % 2 == 1;
}

} // namespace

int main(int argc, char** argv) {
    TOptions Options;
    // Wrong usage exits with 2, which keeps it apart from 1 for failed checks.
    if (!ParseOptions(argc, argv, Options)) {
        std::fprintf(stderr, "usage: StressStack [--connections N] [--round-trips M] "
                             "[--stream-mib S] [--resets R] [--client-threads T]\n"
                             "       StressStack --scale-connections N [--scale-active A] "
                             "[--scale-trips M]\n");
        return 2;
    }
    // The descriptors the connections need and some to spare: raise the
    // soft open-file limit towards the hard one when it is lower.
    rlimit Limit{};
    getrlimit(RLIMIT_NOFILE, &Limit);
    // Two per connection; the scale case's ends are in two processes.
    const rlim_t Needed =
        static_cast<rlim_t>(std::max(Options.Connections * 2, Options.ScaleConnections)) + 256;
    // The default 64 connections need 64 * 2 + 256 = 384, and 10000 scale connections need 10256.
    // The forked clients inherit the limit, so raising it once here serves both processes.
    if (Limit.rlim_cur < Needed) {
        // Root may raise the hard limit too; otherwise up to it.
        rlimit Raised{Needed, std::max(Needed, Limit.rlim_max)};
        // Going above the hard limit fails without privileges. The fallback then takes as much as
        // the hard limit allows.
        if (setrlimit(RLIMIT_NOFILE, &Raised) != 0) {
            Limit.rlim_cur = std::min(Needed, Limit.rlim_max);
            setrlimit(RLIMIT_NOFILE, &Limit);
        }
    }
    Orvo::Initialize();
    const auto Start = TClock::now();
    size_t Before = 0;
    size_t After = 0;
    {
        Orvo::TOvStack::IncUsage();
        // Counted after IncUsage, and After is counted before DecUsage, so descriptors the stack
        // itself holds throughout are in both counts and cancel out.
        Before = OpenDescriptors();
        if (Options.ScaleConnections > 0) {
            ScalePhase(Options);
        } else {
            EchoPhase(Options);
        }
        // Each further phase runs only if nothing has failed so far, and not at all in the scale
        // form.
        if (!GFailed && Options.ScaleConnections == 0) {
            StreamPhase(Options);
        }
        if (!GFailed && Options.ScaleConnections == 0) {
            ResetPhase(Options);
        }
        if (!GFailed && Options.ScaleConnections == 0) {
            ExhaustionPhase();
        }
        After = OpenDescriptors();
        Orvo::TOvStack::DecUsage();
    }
    Orvo::Finalize();
    // Compared before the failures are printed, so a descriptor left open is listed below and
    // changes the exit code.
    if (After != Before) {
        Fail("descriptors open: " + std::to_string(Before) + " before, " + std::to_string(After) +
             " after");
    }
    std::printf("descriptors open: %zu before, %zu after; total %.2f s\n", Before, After,
                SecondsSince(Start));
    for (const std::string& F : GFailures) {
        std::printf("FAILED: %s\n", F.c_str());
    }
    return GFailed ? 1 : 0;
}
