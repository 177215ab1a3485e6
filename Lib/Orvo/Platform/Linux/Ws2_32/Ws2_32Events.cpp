//===- Orvo/Platform/Linux/Ws2_32/Ws2_32Events.cpp - Event objects and WSAEventSelect -===//
//
// Events are manual-reset flags with an eventfd that is readable exactly while
// the flag is set, so waits are polls. WSAEventSelect's network events are
// found by one monitor thread that polls every selected socket for the events
// still armed; a found event is recorded, disarmed and signalled, and the
// socket calls re-arm it (NoteSocketCall), as Windows re-enables them.
// Windows side: no POSIX header.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Internal.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace Orvo::Win {

using namespace Detail;

namespace {

struct TEvent {
    int Fd;
    bool Signalled = false; // guarded by the registry lock
};

/// The live events; every handle is checked against it.
struct TEventRegistry {
    std::mutex Lock;
    std::set<TEvent*> Live;
};

TEventRegistry& Events() {
    static TEventRegistry* R = new TEventRegistry; // used until the process ends
    return *R;
}

TEvent* Find(WSAEVENT AEvent) {
    auto* E = reinterpret_cast<TEvent*>(AEvent);
    return Events().Live.count(E) ? E : nullptr;
}

bool Invalid() {
    SetLastError(WSA_INVALID_HANDLE);
    return false;
}

/// Sets or clears the flag; the eventfd follows it. Lock held.
void Change(TEvent& AEvent, bool ASignalled) {
    if (AEvent.Signalled == ASignalled) {
        return;
    }
    AEvent.Signalled = ASignalled;
    if (ASignalled) {
        Bridge::EventFdSignal(AEvent.Fd);
    } else {
        Bridge::EventFdDrain(AEvent.Fd);
    }
}

bool SetSignalled(WSAEVENT AEvent, bool ASignalled) {
    std::lock_guard Guard(Events().Lock);
    TEvent* E = Find(AEvent);
    if (!E) {
        return Invalid();
    }
    Change(*E, ASignalled);
    return true;
}

// ---- Network events ---------------------------------------------------------------

constexpr int32_t kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

struct TSelection {
    WSAEVENT Event = 0;
    int32_t Mask = 0;
    int32_t Armed = 0;
    int32_t Recorded = 0;
    int32_t Errors[FD_MAX_EVENTS] = {};
    bool Listening = false;
    bool Connecting = false;
    bool Stream = false;
    bool Connected = false; // a stream socket with a peer
    bool Finished = false;  // the connection has ended (FD_CLOSE or a failed connect)
};

struct TSelections {
    std::mutex Lock;
    std::map<int, TSelection> Sockets;
    std::atomic<int32_t> Count{0};
    int WakeFd = -1;
    bool MonitorStarted = false;
};

TSelections& Selections() {
    static TSelections* S = new TSelections; // the monitor uses it until the process ends
    return *S;
}

void Wake(TSelections& S) {
    if (S.WakeFd >= 0) {
        Bridge::EventFdSignal(S.WakeFd);
    }
}

int BitIndex(int32_t ABit) {
    int Index = 0;
    while ((1 << Index) != ABit) {
        ++Index;
    }
    return Index;
}

/// Records a network event and signals the selection's event. Selection lock held.
void Record(TSelection& ASelection, int32_t ABit, int32_t AError = 0) {
    if (!(ASelection.Mask & ASelection.Armed & ABit)) {
        return;
    }
    ASelection.Recorded |= ABit;
    ASelection.Errors[BitIndex(ABit)] = AError;
    ASelection.Armed &= ~ABit;
    SetSignalled(ASelection.Event, true);
}

int32_t PendingError(int AFd) {
    int32_t Error = 0;
    int32_t Length = sizeof Error;
    Bridge::GetOption(AFd, SOL_SOCKET, SO_ERROR, &Error, &Length);
    return Error;
}

bool Connected(int AFd) {
    sockaddr_storage Peer;
    int32_t Length = sizeof Peer;
    return Bridge::PeerAddress(AFd, &Peer, &Length) == 0;
}

/// Turns the poll result of one socket into network events. Every condition
/// that fired disarms its events even when nothing is recorded, and an ended
/// connection is only polled for data, so that a lasting condition (end of
/// data, hang-up) cannot spin.
void Evaluate(int AFd, TSelection& S, uint16_t AEvents) {
    const bool Read = AEvents & Bridge::kPollRead;
    const bool Write = AEvents & Bridge::kPollWrite;
    const bool Closed =
        AEvents & (Bridge::kPollHangUp | Bridge::kPollPeerShut | Bridge::kPollError);
    if (S.Listening) {
        if (Read) {
            Record(S, FD_ACCEPT);
            S.Armed &= ~FD_ACCEPT;
        }
        return;
    }
    if (S.Connecting) {
        if (!Write && !Closed) {
            return;
        }
        S.Connecting = false;
        const int32_t Error = PendingError(AFd);
        Record(S, FD_CONNECT, Error);
        S.Armed &= ~FD_CONNECT;
        if (Error != 0) {
            S.Finished = true; // nothing more happens on a failed connection
            return;
        }
        S.Connected = true;
    }
    if (!S.Stream && (AEvents & Bridge::kPollError)) {
        PendingError(AFd); // collects an ICMP error, which would keep the socket ready
    }
    if (Write) {
        Record(S, FD_WRITE);
        S.Armed &= ~FD_WRITE;
    }
    if (AEvents & Bridge::kPollPri) {
        Record(S, FD_OOB);
        S.Armed &= ~FD_OOB;
    }
    if (Read) {
        if (Bridge::ReadableBytes(AFd) > 0 || !S.Stream) {
            Record(S, FD_READ);
        }
        S.Armed &= ~FD_READ;
    }
    if (S.Stream && Closed && !S.Finished) {
        const int32_t Error = (AEvents & Bridge::kPollError) ? PendingError(AFd) : 0;
        Record(S, FD_CLOSE, Error);
        S.Armed &= ~FD_CLOSE;
        S.Finished = true;
    }
}

bool ShouldPoll(const TSelection& S) {
    const int32_t Want = S.Mask & S.Armed;
    if (Want == 0) {
        return false;
    }
    if (S.Listening) {
        return (Want & FD_ACCEPT) != 0;
    }
    if (S.Connecting || !S.Stream) {
        return true;
    }
    if (!S.Connected) {
        return false; // an idle stream socket: connect or listen brings it in
    }
    return !S.Finished || (Want & FD_READ);
}

uint16_t PollEventsFor(const TSelection& S) {
    const int32_t Want = S.Mask & S.Armed;
    uint16_t Events = 0;
    if (Want & (FD_READ | FD_ACCEPT)) {
        Events |= Bridge::kPollRead;
    }
    if (Want & (FD_WRITE | FD_CONNECT)) {
        Events |= Bridge::kPollWrite;
    }
    if (Want & FD_OOB) {
        Events |= Bridge::kPollPri;
    }
    return Events;
}

/// A poll that failed (too many sockets for the descriptor limit, no memory):
/// every socket it was to watch gets the events it waits for recorded with
/// the failure's code, so that its waiters wake and learn of it. Lock held.
void ReportPollFailure(TSelections& S, const std::vector<Bridge::TPollEntry>& AEntries,
                       int32_t ACode) {
    for (size_t I = 1; I < AEntries.size(); ++I) {
        const auto Found = S.Sockets.find(AEntries[I].Fd);
        if (Found == S.Sockets.end()) {
            continue;
        }
        TSelection& Selection = Found->second;
        const int32_t Waiting = Selection.Mask & Selection.Armed;
        for (int32_t Bit = 1; Bit <= FD_CLOSE; Bit <<= 1) {
            if (Waiting & Bit) {
                Record(Selection, Bit, ACode);
            }
        }
    }
}

constexpr int64_t kFirstBackOffMs = 10;
constexpr int64_t kLastBackOffMs = 640;

void Monitor(int AWakeFd) {
    TSelections& S = Selections();
    std::vector<Bridge::TPollEntry> Entries;
    int64_t BackOffMs = 0; // grows while polls keep failing
    for (;;) {
        Entries.clear();
        Entries.push_back({AWakeFd, Bridge::kPollRead, 0});
        {
            std::lock_guard Guard(S.Lock);
            for (const auto& [Fd, Selection] : S.Sockets) {
                // FD_CLOSE alone polls for the hang-up, which is always reported.
                if (ShouldPoll(Selection)) {
                    Entries.push_back(
                        {Fd,
                         static_cast<uint16_t>(PollEventsFor(Selection) | Bridge::kPollPeerShut),
                         0});
                }
            }
        }
        if (const int64_t R = Bridge::Poll(Entries.data(), Entries.size(), -1); R < 0) {
            {
                std::lock_guard Guard(S.Lock);
                ReportPollFailure(S, Entries, CodeOf(R));
            }
            // Never spin on a lasting failure: wait before the next pass.
            BackOffMs = BackOffMs == 0 ? kFirstBackOffMs : std::min(BackOffMs * 2, kLastBackOffMs);
            Bridge::Poll(nullptr, 0, BackOffMs);
            continue;
        }
        if (Entries.size() > 1) {
            BackOffMs = 0;
        }
        if (Entries[0].REvents) {
            Bridge::EventFdDrain(AWakeFd);
        }
        std::lock_guard Guard(S.Lock);
        for (size_t I = 1; I < Entries.size(); ++I) {
            const auto Found = S.Sockets.find(Entries[I].Fd);
            if (Entries[I].REvents && Found != S.Sockets.end()) {
                Evaluate(Found->first, Found->second, Entries[I].REvents);
            }
        }
    }
}

/// Starts the monitor on first use. Selection lock held.
bool EnsureMonitor(TSelections& S) {
    if (S.MonitorStarted) {
        return true;
    }
    const int64_t Fd = Bridge::EventFdCreate();
    if (Fd < 0) {
        FailWith(Fd);
        return false;
    }
    try {
        std::thread(Monitor, static_cast<int>(Fd)).detach();
    } catch (const std::system_error&) {
        Bridge::Close(static_cast<int>(Fd));
        Fail(WSAENOBUFS); // no thread can be started now; a later call tries again
        return false;
    }
    S.WakeFd = static_cast<int>(Fd);
    S.MonitorStarted = true;
    return true;
}

TSelection NewSelection(int AFd, WSAEVENT AEvent, int32_t AMask) {
    TSelection Selection;
    Selection.Event = AEvent;
    Selection.Mask = AMask;
    Selection.Armed = kAllEvents;
    int32_t Value = 0;
    int32_t Length = sizeof Value;
    Selection.Listening =
        Bridge::GetOption(AFd, SOL_SOCKET, SO_ACCEPTCONN, &Value, &Length) == 0 && Value;
    Length = sizeof Value;
    Selection.Stream =
        Bridge::GetOption(AFd, SOL_SOCKET, SO_TYPE, &Value, &Length) == 0 && Value == SOCK_STREAM;
    Selection.Connecting = Selection.Stream && Bridge::ConnectPending(AFd);
    Selection.Connected = Selection.Stream && !Selection.Connecting && Connected(AFd);
    return Selection;
}

} // namespace

void Detail::NoteSocketCall(int AFd, TSocketNote ANote, int ANewFd) {
    TSelections& S = Selections();
    if (S.Count.load(std::memory_order_acquire) == 0) {
        return;
    }
    std::lock_guard Guard(S.Lock);
    const auto Found = S.Sockets.find(AFd);
    if (Found == S.Sockets.end()) {
        return;
    }
    TSelection& Selection = Found->second;
    switch (ANote) {
    case TSocketNote::Received:
        Selection.Armed |= FD_READ | FD_OOB;
        break;
    case TSocketNote::SendBlocked:
        Selection.Armed |= FD_WRITE;
        break;
    case TSocketNote::Accepted:
        Selection.Armed |= FD_ACCEPT;
        if (ANewFd >= 0) {
            // The accepted socket takes the listener's selection.
            S.Sockets[ANewFd] = NewSelection(ANewFd, Selection.Event, Selection.Mask);
            SetBlockingMode(ANewFd, true);
            S.Count.store(static_cast<int32_t>(S.Sockets.size()), std::memory_order_release);
        }
        break;
    case TSocketNote::Connecting:
        Selection.Connecting = true;
        Selection.Finished = false;
        Selection.Armed = kAllEvents;
        break;
    case TSocketNote::Listening:
        Selection.Listening = true;
        Selection.Armed |= FD_ACCEPT;
        break;
    case TSocketNote::Closed:
        S.Sockets.erase(Found);
        S.Count.store(static_cast<int32_t>(S.Sockets.size()), std::memory_order_release);
        break;
    }
    Wake(S);
}

WSAEVENT WSACreateEvent() {
    const int64_t Fd = Bridge::EventFdCreate();
    if (Fd < 0) {
        FailWith(Fd);
        return WSA_INVALID_EVENT;
    }
    auto* E = new TEvent{static_cast<int>(Fd)};
    std::lock_guard Guard(Events().Lock);
    Events().Live.insert(E);
    return reinterpret_cast<WSAEVENT>(E);
}

BOOL WSACloseEvent(WSAEVENT AEvent) {
    TEvent* E = nullptr;
    {
        std::lock_guard Guard(Events().Lock);
        E = Find(AEvent);
        if (!E) {
            return Invalid();
        }
        Events().Live.erase(E);
    }
    Bridge::Close(E->Fd);
    delete E;
    return kTrue;
}

BOOL WSASetEvent(WSAEVENT AEvent) {
    return SetSignalled(AEvent, true) ? kTrue : kFalse;
}
BOOL WSAResetEvent(WSAEVENT AEvent) {
    return SetSignalled(AEvent, false) ? kTrue : kFalse;
}

DWORD WSAWaitForMultipleEvents(DWORD ACount, const WSAEVENT* AEvents, BOOL AWaitAll, DWORD ATimeout,
                               BOOL) {
    if (ACount == 0 || ACount > WSA_MAXIMUM_WAIT_EVENTS || !AEvents) {
        SetLastError(WSA_INVALID_PARAMETER);
        return WSA_WAIT_FAILED;
    }
    const int64_t Start = static_cast<int64_t>(GetTickCount64());
    for (;;) {
        Bridge::TPollEntry Entries[WSA_MAXIMUM_WAIT_EVENTS];
        size_t Count = 0;
        {
            std::lock_guard Guard(Events().Lock);
            bool All = true;
            for (DWORD I = 0; I < ACount; ++I) {
                TEvent* E = Find(AEvents[I]);
                if (!E) {
                    Invalid();
                    return WSA_WAIT_FAILED;
                }
                if (E->Signalled && !AWaitAll) {
                    return WSA_WAIT_EVENT_0 + I;
                }
                All = All && E->Signalled;
                if (!E->Signalled) {
                    Entries[Count++] = {E->Fd, Bridge::kPollRead, 0};
                }
            }
            if (AWaitAll && All) {
                return WSA_WAIT_EVENT_0;
            }
        }
        int64_t Left = -1;
        if (ATimeout != WSA_INFINITE) {
            Left = int64_t{ATimeout} - (static_cast<int64_t>(GetTickCount64()) - Start);
            if (Left < 0) {
                return WSA_WAIT_TIMEOUT;
            }
        }
        const int64_t R = Bridge::Poll(Entries, Count, Left);
        if (R < 0) {
            FailWith(R);
            return WSA_WAIT_FAILED;
        }
        if (R == 0) {
            return WSA_WAIT_TIMEOUT;
        }
    }
}

int32_t WSAEventSelect(SOCKET ASocket, WSAEVENT AEvent, int32_t ANetworkEvents) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    if (ANetworkEvents & ~kAllEvents) {
        return Fail(WSAEINVAL);
    }
    if (ANetworkEvents != 0) {
        std::lock_guard Guard(Events().Lock);
        if (!Find(AEvent)) {
            return Fail(WSAEINVAL);
        }
    }
    if (const int64_t R = SetBlockingMode(Fd, true); R < 0) {
        return FailWith(R);
    }
    TSelections& S = Selections();
    std::lock_guard Guard(S.Lock);
    if (ANetworkEvents == 0) {
        S.Sockets.erase(Fd);
    } else {
        if (!EnsureMonitor(S)) {
            return SOCKET_ERROR;
        }
        S.Sockets[Fd] = NewSelection(Fd, AEvent, ANetworkEvents);
    }
    S.Count.store(static_cast<int32_t>(S.Sockets.size()), std::memory_order_release);
    Wake(S);
    return 0;
}

int32_t WSAEnumNetworkEvents(SOCKET ASocket, WSAEVENT AEvent, WSANETWORKEVENTS* ANetworkEvents) {
    int Fd = 0;
    if (!Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    if (!ANetworkEvents) {
        return Fail(WSAEFAULT);
    }
    *ANetworkEvents = {};
    TSelections& S = Selections();
    std::lock_guard Guard(S.Lock);
    if (AEvent && !SetSignalled(AEvent, false)) {
        return Fail(WSAEINVAL);
    }
    const auto Found = S.Sockets.find(Fd);
    if (Found != S.Sockets.end()) {
        TSelection& Selection = Found->second;
        ANetworkEvents->lNetworkEvents = Selection.Recorded;
        for (int I = 0; I < FD_MAX_EVENTS; ++I) {
            ANetworkEvents->iErrorCode[I] = Selection.Errors[I];
            Selection.Errors[I] = 0;
        }
        Selection.Recorded = 0;
    }
    return 0;
}

} // namespace Orvo::Win
