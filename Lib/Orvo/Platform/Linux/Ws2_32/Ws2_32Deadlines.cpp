//===- Orvo/Platform/Linux/Ws2_32/Ws2_32Deadlines.cpp - Lookups and connects with a time limit
//-===//
//
// RunLookupWithin hands a lookup to a small pool of resolver threads and waits
// for it until a deadline. The system resolver cannot cancel a lookup, so a
// caller that gives up leaves its job behind: a job still queued is taken out
// and freed at once, a job already running is freed by its thread when the
// lookup returns. The pool never holds more than kMaxResolverThreads threads,
// and a thread without work for kIdleMs ends, so nothing stays behind once the
// lookups in progress have returned.
//
// ConnectWithin is a non-blocking connect and a wait for its outcome.
// Windows side: no POSIX header.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Internal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace Orvo::Win {

using namespace Detail;

namespace {

constexpr size_t kMaxResolverThreads = 16;
constexpr std::chrono::milliseconds kIdleMs{1000};

using TClock = std::chrono::steady_clock;

enum class TJobState { Queued, Running, Done, Abandoned };

struct TLookupJob {
    // A constructor of its own: clang 14 cannot make an aggregate from
    // make_shared's parenthesised arguments.
    TLookupJob(LPLOOKUP_ROUTINE ALookup, LPLOOKUP_ROUTINE ARelease, void* AContext)
        : Lookup(ALookup), Release(ARelease), Context(AContext) {}

    LPLOOKUP_ROUTINE Lookup;
    LPLOOKUP_ROUTINE Release;
    void* Context;
    TJobState State = TJobState::Queued;
    std::condition_variable Finished;
};

using TJobRef = std::shared_ptr<TLookupJob>;

class TResolverPool {
public:
    /// 0, WSAETIMEDOUT or WSAENOBUFS, as RunLookupWithin.
    INT Run(const TJobRef& AJob, DWORD ATimeoutMs) {
        std::unique_lock Lock(FMutex);
        FQueue.push_back(AJob);
        if (FQueue.size() > FIdle && FThreads < kMaxResolverThreads) {
            if (!StartThread() && FThreads == 0) {
                FQueue.pop_back();
                return WSAENOBUFS;
            }
        } else {
            FWork.notify_one();
        }
        const auto Done = [&] { return AJob->State == TJobState::Done; };
        if (ATimeoutMs == INFINITE) {
            AJob->Finished.wait(Lock, Done);
            return 0;
        }
        if (AJob->Finished.wait_until(Lock, TClock::now() + std::chrono::milliseconds(ATimeoutMs),
                                      Done)) {
            return 0;
        }
        if (AJob->State == TJobState::Queued) {
            std::erase(FQueue, AJob);
            Lock.unlock();
            AJob->Release(AJob->Context);
        } else {
            AJob->State = TJobState::Abandoned; // its thread frees it
        }
        return WSAETIMEDOUT;
    }

private:
    /// Called with the lock held; false when the system refuses a thread.
    bool StartThread() {
        try {
            std::thread(&TResolverPool::Serve, this).detach();
        } catch (const std::system_error&) {
            return false;
        }
        ++FThreads;
        return true;
    }

    void Serve() {
        std::unique_lock Lock(FMutex);
        for (;;) {
            ++FIdle;
            const bool HasWork = FWork.wait_for(Lock, kIdleMs, [&] { return !FQueue.empty(); });
            --FIdle;
            if (!HasWork) {
                --FThreads;
                return;
            }
            const TJobRef Job = std::move(FQueue.front());
            FQueue.pop_front();
            Job->State = TJobState::Running;
            Lock.unlock();
            Job->Lookup(Job->Context);
            Lock.lock();
            if (Job->State == TJobState::Abandoned) {
                Lock.unlock();
                Job->Release(Job->Context);
                Lock.lock();
            } else {
                Job->State = TJobState::Done;
                Job->Finished.notify_one();
            }
        }
    }

    std::mutex FMutex;
    std::condition_variable FWork;
    std::deque<TJobRef> FQueue;
    size_t FThreads = 0;
    size_t FIdle = 0;
};

// The pool lives as long as the process: resolver threads may still be in a
// lookup at exit. A forked child has none of its parent's threads (and maybe
// a lock a parent thread held), so it starts with a fresh pool; the parent's
// is left to the child's exit.
TResolverPool*& PoolSlot() {
    static TResolverPool* Pool = [] {
        Bridge::OnForkChild([] { PoolSlot() = new TResolverPool(); });
        return new TResolverPool();
    }();
    return Pool;
}

/// Waits for the connection under way on AFd; 0 or the Windows code.
int32_t AwaitConnect(int AFd, DWORD ATimeoutMs) {
    Bridge::TPollEntry Entry{AFd, Bridge::kPollWrite, 0};
    const int64_t R =
        Bridge::Poll(&Entry, 1, ATimeoutMs == INFINITE ? -1 : static_cast<int64_t>(ATimeoutMs));
    if (R < 0) {
        return CodeOf(R);
    }
    if (R == 0) {
        return WSAETIMEDOUT;
    }
    int32_t Error = 0;
    int32_t Length = sizeof Error;
    const int64_t G = Bridge::GetOption(AFd, SOL_SOCKET, SO_ERROR, &Error, &Length);
    return G < 0 ? CodeOf(G) : Error;
}

} // namespace

INT RunLookupWithin(LPLOOKUP_ROUTINE ALookup, LPLOOKUP_ROUTINE ARelease, void* AContext,
                    DWORD ATimeoutMs) {
    if (!ALookup || !ARelease) {
        SetLastError(WSAEINVAL);
        return WSAEINVAL;
    }
    TJobRef Job;
    try {
        Job = std::make_shared<TLookupJob>(ALookup, ARelease, AContext);
    } catch (const std::bad_alloc&) {
        SetLastError(WSAENOBUFS);
        return WSAENOBUFS;
    }
    const INT Code = PoolSlot()->Run(Job, ATimeoutMs);
    SetLastError(static_cast<DWORD>(Code));
    return Code;
}

int32_t ConnectWithin(SOCKET ASocket, const sockaddr* AName, int32_t ANameLength,
                      DWORD ATimeoutMs) {
    int Fd = 0;
    TSocketCall Call; // a close from another thread wakes the wait
    if (!Call.Enter(ASocket, Fd)) {
        return SOCKET_ERROR;
    }
    const int64_t Mode = Bridge::NonBlockingMode(Fd);
    if (Mode < 0) {
        return FailWith(Mode);
    }
    if (Mode == 0) {
        if (const int64_t R = SetBlockingMode(Fd, true)) {
            return FailWith(R);
        }
    }
    int32_t Code = 0;
    if (connect(ASocket, AName, ANameLength) != 0) {
        Code = WSAGetLastError();
        if (Code == WSAEWOULDBLOCK) {
            Code = AwaitConnect(Fd, ATimeoutMs);
        }
        if (Code != 0 && Call.Canceled()) {
            Code = WSAEINTR;
        }
    }
    if (Mode == 0) {
        SetBlockingMode(Fd, false);
    }
    return Code == 0 ? 0 : Fail(Code);
}

} // namespace Orvo::Win
