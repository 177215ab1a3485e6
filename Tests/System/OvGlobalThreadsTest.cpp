//===- Tests/System/OvGlobalThreadsTest.cpp - Ticks, threads, exchange ----===//
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Threads.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobal.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Orvo;

namespace {

// The fake clock is a global because the tick source is a plain function pointer, which cannot
// carry a captured value.
std::atomic<uint64_t> gFakeTicks{0};
uint64_t FakeTicks() {
    return gFakeTicks.load();
}

// Drives the tick functions from a settable clock; restores the real source.
class OvTicks : public ::testing::Test {
protected:
    // Each test of this fixture starts on the fake clock; those that need the real source call
    // RestoreTickSource themselves.
    void SetUp() override { SetTickSourceForTesting(&FakeTicks); }
    void TearDown() override {
        // The source and the module hooks outlive a test. Without both resets a later test could
        // read the fake clock or still find an export hidden.
        RestoreTickSource();
        Win::ResetModuleHooks();
    }
};

} // namespace

TEST_F(OvTicks, TickDifferencesAreWrapSafe) {
    struct TCase {
        uint32_t Old, New, Diff;
    };
    // Unsigned subtraction gives the distance across the wrap: from 0xFFFFFFF0 it is 0x10 steps to
    // zero and 0x10 more, together 0x20.
    const TCase Cases[] = {
        {0xFFFFFFF0u, 0x10u, 0x20u}, // the counter wrapped
        {5, 5, 0},
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0, 1},
        {100, 250, 150},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Old);
        EXPECT_EQ(GetTickDiff(C.Old, C.New), C.Diff);
    }
    EXPECT_EQ(GetTickDiff64(10, 4), 0xFFFFFFFFFFFFFFFFull - 5); // 2^64 - 6
    EXPECT_EQ(GetTickDiff64(4, 10), 6u);
    EXPECT_EQ(GetTickDiff64(0xFFFFFFFFFFFFFFFFull, 0), 1u);
}

TEST_F(OvTicks, TicksIsTicks64ModuloAllBitsSet) {
    struct TCase {
        uint64_t Reading;
        uint32_t Ticks;
    };
    // The expected value is the remainder of the reading divided by 0xFFFFFFFF: 0x100000000 is one
    // divisor plus 1, so 1. The last row is 0 because 2^64 - 1 = (2^32 - 1) * (2^32 + 1).
    const TCase Cases[] = {
        {0, 0},
        {0xFFFFFFFEull, 0xFFFFFFFEu},
        {0xFFFFFFFFull, 0},         // never 0xFFFFFFFF
        {0x100000000ull, 1},        // not the low 32 bits (which are 0)
        {0x1FFFFFFFEull, 0},        // 2 * 0xFFFFFFFF
        {0xFFFFFFFFFFFFFFFFull, 0}, // 2^64 - 1 is a multiple of 0xFFFFFFFF
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Reading);
        gFakeTicks = C.Reading;
        EXPECT_EQ(Ticks64(), C.Reading);
        EXPECT_EQ(Ticks(), C.Ticks);
    }
}

TEST_F(OvTicks, ElapsedTicksOfSeventyDays) {
    // The ull suffix keeps the product in 64 bits: it is 6,048,000,000, above 2^32 =
    // 4,294,967,296.
    const uint64_t SeventyDays = 70ull * 24 * 60 * 60 * 1000; // above 2^32
    gFakeTicks = 1000;
    const uint64_t Start = Ticks64();
    gFakeTicks = 1000 + SeventyDays;
    EXPECT_EQ(GetElapsedTicks64(Start), SeventyDays);
    // The 32-bit form keeps the low bits of the difference, 6,048,000,000 - 4,294,967,296 =
    // 1,753,032,704. This is truncation, not the remainder by 0xFFFFFFFF that Ticks uses.
    EXPECT_EQ(GetElapsedTicks(Start), static_cast<uint32_t>(SeventyDays));
    EXPECT_NE(static_cast<uint64_t>(GetElapsedTicks(Start)), SeventyDays);
    gFakeTicks = 500; // a start "in the future" wraps modulo 2^64
    EXPECT_EQ(GetElapsedTicks64(1000), 0xFFFFFFFFFFFFFFFFull - 499);
}

TEST_F(OvTicks, StubResolvesTheKernelsSixtyFourBitCount) {
    // This replaces the fake clock by the stub, which looks for the real function on its first
    // reading.
    RestoreTickSource();
    EXPECT_NE(CurrentTickSource(), &Win::GetTickCount64); // the stub, not yet resolved
    // The kernel is read directly first, so the comparison shows that the very first call through
    // the stub already returns a real count.
    const uint64_t Before = Win::GetTickCount64();
    const uint64_t Reading = Ticks64();
    EXPECT_GE(Reading, Before);
    EXPECT_EQ(CurrentTickSource(), &Win::GetTickCount64);
}

TEST_F(OvTicks, StubFallsBackToTheWidenedCountWithoutTheExport) {
    for (bool HideTheModule : {false, true}) {
        SCOPED_TRACE(HideTheModule ? "module hidden" : "export hidden");
        // Hooks add up until they are reset; without this the export hidden in the first round
        // would still be hidden in the second.
        Win::ResetModuleHooks();
        if (HideTheModule) {
            Win::HideModule("KERNEL32");
        } else {
            Win::HideExport("KERNEL32", "GetTickCount64");
        }
        // The stub has to be put back after the hiding and before the reading, because that
        // reading decides which source is kept.
        RestoreTickSource();
        // The stub is remembered before the first reading, which replaces it. The source found
        // afterwards must be neither the stub nor the 64-bit function, so it is the fallback.
        const TOvTickSource Stub = CurrentTickSource();
        const uint64_t Reading = Ticks64();
        EXPECT_LE(Reading, 0xFFFFFFFFull); // zero high bits
        EXPECT_NE(CurrentTickSource(), Stub);
        EXPECT_NE(CurrentTickSource(), &Win::GetTickCount64);
        const uint64_t Later = Ticks64();
        // The subtraction is unsigned, so a later reading that went backwards would give a huge
        // value and fail this check too.
        EXPECT_LE(Later - Reading, 1000u); // the same clock, widened
    }
}

TEST_F(OvTicks, ConcurrentFirstReadingsAllResolve) {
    // The threads must start with the unresolved stub, so that several of them can meet the first
    // resolution at the same time.
    RestoreTickSource();
    std::vector<std::thread> Threads;
    std::atomic<int> Zero{0};
    for (int I = 0; I < 8; ++I) {
        Threads.emplace_back([&] {
            for (int J = 0; J < 100; ++J) {
                // Ticks is called only when Ticks64 gave 0. The workers merely count such
                // readings; the checks run after the joins.
                if (Ticks64() == 0 && Ticks() == 0) {
                    ++Zero;
                }
            }
        });
    }
    for (auto& T : Threads) {
        T.join();
    }
    EXPECT_EQ(CurrentTickSource(), &Win::GetTickCount64);
    EXPECT_EQ(Zero.load(), 0);
}

namespace {

class ICounted : public IInterface {};
class TCounted : public TInterfacedObject<ICounted> {
public:
    ~TCounted() override { ++Destroyed; }
    // The count covers the whole process and is not reset, so tests save it first and compare the
    // growth.
    static inline std::atomic<int> Destroyed{0};
};

} // namespace

TEST(OvInterlocked, CompareExchangeIntfCountsExactly) {
    TIntfPtr<ICounted> Target;
    // The new object has one reference, held by Value; the counts below are all built on this 1.
    TIntfPtr<ICounted> Value(new TCounted);
    ASSERT_EQ(Value->RefCount(), 1);

    // Empty target, empty comparand: installs the value, returns empty.
    TIntfPtr<ICounted> Previous = InterlockedCompareExchangeIntf(Target, Value, {});
    EXPECT_FALSE(Previous);
    EXPECT_EQ(Target.Get(), Value.Get());
    EXPECT_EQ(Value->RefCount(), 2); // the caller's and the target's

    // Target already set: returns the content, leaves target and value alone.
    TIntfPtr<ICounted> Other(new TCounted);
    Previous = InterlockedCompareExchangeIntf(Target, Other, {});
    EXPECT_EQ(Previous.Get(), Value.Get());
    EXPECT_EQ(Target.Get(), Value.Get());
    EXPECT_EQ(Other->RefCount(), 1);
    EXPECT_EQ(Value->RefCount(), 3); // caller, target, result
    // The result's reference is dropped so that Value is back at 2, its own and the target's,
    // before the next exchange.
    Previous.Reset();

    // A successful exchange with a set comparand: the old reference of the
    // target passes to the result, the target holds one to the new value.
    Previous = InterlockedCompareExchangeIntf(Target, Other, Value);
    EXPECT_EQ(Target.Get(), Other.Get());
    EXPECT_EQ(Previous.Get(), Value.Get());
    EXPECT_EQ(Other->RefCount(), 2);
    EXPECT_EQ(Value->RefCount(), 2); // caller and result
    Previous.Reset();
    EXPECT_EQ(Value->RefCount(), 1);

    // Here Value holds the only reference to its object, which goes at once. The other object is
    // shared with Target and lives until the last of the three resets.
    const int DestroyedBefore = TCounted::Destroyed.load();
    Value.Reset();
    Other.Reset();
    Target.Reset();
    EXPECT_EQ(TCounted::Destroyed.load(), DestroyedBefore + 2); // nothing leaked
}

TEST(OvInterlocked, ConcurrentPublicationInstallsExactlyOneInstance) {
    TIntfPtr<ICounted> Shared;
    const int DestroyedBefore = TCounted::Destroyed.load();
    constexpr int kThreads = 8;
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so it needs no lock.
    std::vector<ICounted*> Seen(kThreads);
    std::vector<std::thread> Threads;
    for (int I = 0; I < kThreads; ++I) {
        Threads.emplace_back([&, I] {
            TIntfPtr<ICounted> Mine(new TCounted);
            TIntfPtr<ICounted> Winner = InterlockedCompareExchangeIntf(Shared, Mine, {});
            // An empty result means this thread's instance was installed; otherwise the result is
            // the one that got there first. The raw pointer stays valid after the thread ends
            // because Shared keeps that instance alive.
            Seen[I] = Winner ? Winner.Get() : Mine.Get();
        });
    }
    for (auto& T : Threads) {
        T.join();
    }
    for (ICounted* P : Seen) {
        EXPECT_EQ(P, Shared.Get());
    }
    // After the joins the threads' own pointers are gone and only Shared still holds a reference.
    // Seven of the eight instances have been destroyed by then.
    EXPECT_EQ(Shared->RefCount(), 1);
    EXPECT_EQ(TCounted::Destroyed.load(), DestroyedBefore + kThreads - 1);
    Shared.Reset();
    EXPECT_EQ(TCounted::Destroyed.load(), DestroyedBefore + kThreads);
}

TEST(OvInterlocked, HandlePointerAndObjectExchange) {
    THandle H = 3;
    EXPECT_EQ(InterlockedExchangeTHandle(H, 9), 3u);
    EXPECT_EQ(H, 9u);
    TLibHandle L = 0;
    EXPECT_EQ(InterlockedExchangeTLibHandle(L, 0x1234), 0u);
    EXPECT_EQ(L, 0x1234u);
    int A = 0, B = 0;
    void* P = &A;
    // The arguments are target, new value and comparand. The result is the former content, not a
    // success flag: an exchange took place when the result equals the comparand.
    EXPECT_EQ(InterlockedCompareExchangePtr(P, &B, nullptr), &A); // no match
    EXPECT_EQ(P, &A);
    EXPECT_EQ(InterlockedCompareExchangePtr(P, &B, &A), &A);
    EXPECT_EQ(P, &B);
    int* O = nullptr;
    EXPECT_EQ(InterlockedCompareExchangeObj(O, &A, static_cast<int*>(nullptr)), nullptr);
    EXPECT_EQ(O, &A);
}

TEST(OvThreads, IdentityNamingAndSleep) {
    EXPECT_TRUE(InMainThread());
    EXPECT_EQ(CurrentThreadId(), Win::GetCurrentThreadId());
    EXPECT_EQ(CurrentProcessId(), Win::GetCurrentProcessId());
    // This starts as true, the wrong answer, so the check fails if the thread does not set it.
    bool OtherInMain = true;
    std::string Name;
    // The thread is joined in the same statement, so the locals it captures by reference outlive
    // it and its writes are visible to the checks below.
    std::thread([&] {
        OtherInMain = InMainThread();
        SetThreadName(u"worker\u00e9-with-a-long-name");
        Name = Win::GetThreadNameById(CurrentThreadId());
    }).join();
    EXPECT_FALSE(OtherInMain);
    // The accented letter is the single byte 0xE9: 6 bytes for "worker", 1 for the letter and 8
    // for "-with-a-" make 15, and the rest of the name is cut off.
    EXPECT_EQ(Name, "worker\xe9-with-a-"); // 8-bit, 15 bytes
    const uint64_t Before = Win::GetTickCount64();
    OrvoSleep(20);
    // One millisecond less than the requested sleep is accepted.
    EXPECT_GE(Win::GetTickCount64() - Before, 19u);
    DebugOutput(u"no debugger attached: nothing happens");
}

namespace {

class TIdleThread : public TThread {
public:
    // The event starts unset and is reset manually, so once set it stays set; a signal given
    // before Execute begins to wait is not lost.
    TOvLocalEvent Done{false, true};
    std::atomic<bool> SawItself{false};
    // Execute uses Done, and members are destroyed before the base class destructor runs. The
    // thread must therefore be released and finished here, also when a test ends early.
    ~TIdleThread() override {
        Done.SetEvent();
        WaitFor();
    }

protected:
    void Execute() override {
        SawItself = IsCurrentThread(*this);
        Done.WaitForEver();
    }
};

} // namespace

TEST(OvThreads, ThreadObjectServices) {
    TIdleThread Thread;
    EXPECT_FALSE(IsCurrentThread(Thread));
    EXPECT_EQ(GetThreadHandle(Thread), Thread.Handle());
    OrvoSetThreadPriority(Thread, tpLowest, 0);
    EXPECT_EQ(Thread.Priority(), tpLowest);
    Thread.Start();
    Thread.Done.SetEvent();
    // SawItself is written by the other thread, so it may be read only after this wait; before it
    // Execute might not have run yet.
    Thread.WaitFor();
    EXPECT_TRUE(Thread.SawItself.load());
}

TEST(OvThreads, LocalEventTakesInitialStateThenResetMode) {
    TOvLocalEvent Signalled(true, false); // initially set, auto reset
    EXPECT_FALSE(Signalled.ManualReset());
    // The first wait consumes the initial signal because the event resets itself, so the second
    // one, a poll with a timeout of 0, finds nothing.
    EXPECT_EQ(Signalled.WaitForEver(), wrSignaled);
    EXPECT_EQ(Signalled.WaitFor(0), wrTimeout);
    TOvLocalEvent Manual(false, true);
    EXPECT_TRUE(Manual.ManualReset());
    EXPECT_EQ(Manual.WaitFor(0), wrTimeout);
}

TEST(OvVersions, PlatformPresentsItselfAsCurrentNt) {
    EXPECT_EQ(OrvoWindowsPlatform(), 2);
    EXPECT_EQ(OrvoWindowsMajorVersion(), 10);
    EXPECT_EQ(OrvoWindowsMinorVersion(), 0);
    EXPECT_EQ(OrvoWindowsBuildNumber(), 19045);
    struct TCase {
        int32_t Major, Minor;
        bool AtLeast;
    };
    // The major number decides first and the minor counts only when the majors are equal: 9.99 is
    // below 10.0, while 10.1 is above it.
    const TCase Cases[] = {{5, 2, true},   {6, 0, true},   {6, 1, true}, {10, 0, true},
                           {10, 1, false}, {11, 0, false}, {9, 99, true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Major * 100 + C.Minor);
        EXPECT_EQ(OrvoCheckWindowsVersion(C.Major, C.Minor), C.AtLeast);
    }
}

TEST(OvErrors, RaiseLastErrorAndOuterException) {
    Win::SetLastError(Win::ERROR_FILE_NOT_FOUND);
    Testing::ExpectRaises<EOSError>([] { OrvoRaiseLastError(); },
                                    [](const auto& E) {
                                        EXPECT_EQ(E.ErrorCode(), Win::ERROR_FILE_NOT_FOUND);
                                        // Only the beginning of the message is compared; a result
                                        // of 0 from find means that the text starts there.
                                        EXPECT_EQ(E.Message().find(u"System Error.  Code: 2."), 0u);
                                    });
    const auto RaiseOuter = [] {
        try {
            EConvertError::Toss(u"inner");
        } catch (const EConvertError&) {
            // The outer exception is raised inside the handler, while the inner one is still being
            // handled, and the checks below find that one attached to it.
            OrvoRaiseOuterException(EOvException(u"outer"));
        }
    };
    Testing::ExpectRaises<EOvException>(RaiseOuter, [](const auto& Outer) {
        EXPECT_EQ(Outer.Message(), u"outer");
        // This must stop the lambda on failure, since rethrowing a null exception pointer is
        // undefined behaviour.
        ASSERT_TRUE(Outer.InnerException());
        Testing::ExpectRaises<EConvertError>(
            [&] { std::rethrow_exception(Outer.InnerException()); },
            [](const auto& Inner) { EXPECT_EQ(Inner.Message(), u"inner"); });
    });
}

namespace {

struct TDisposeProbe {
    // The probe keeps the address of the variable that points to it, which lets its destructor
    // look at the variable while the object is being freed.
    TDisposeProbe** Variable;
    static inline bool SawEmptyVariable = false;
    ~TDisposeProbe() { SawEmptyVariable = *Variable == nullptr; }
};

} // namespace

TEST(OvLibraries, LoadLibFunctionAndDisposeAndNil) {
    const Win::HMODULE Kernel = Win::GetModuleHandleW(u"KERNEL32");
    EXPECT_EQ(LoadLibFunction(Kernel, u"GetTickCount64"),
              reinterpret_cast<void*>(&Win::GetTickCount64));
    // A name that is not exported gives a null pointer and does not raise, so callers have to test
    // the result.
    EXPECT_EQ(LoadLibFunction(Kernel, u"NotExportedAnywhere"), nullptr);
    static TDisposeProbe* Variable = nullptr;
    Variable = new TDisposeProbe{&Variable};
    // The variable has to be cleared before the object is deleted; in the opposite order the
    // destructor would still find its own address there.
    OvDisposeAndNil(Variable);
    EXPECT_EQ(Variable, nullptr);
    EXPECT_TRUE(TDisposeProbe::SawEmptyVariable); // already empty while freed
}
