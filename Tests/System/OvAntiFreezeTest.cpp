//===- Tests/System/OvAntiFreezeTest.cpp - The anti-freeze hook -----------===//
#include "Orvo/System/OvAntiFreezeBase.h"

#include "Orvo/System/OvException.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace Orvo;

namespace {

// Counts the message passes; a hook may act during one.
class TCountingAntiFreeze : public TOvAntiFreezeBase {
    OV_COMPONENT_CREATE(TCountingAntiFreeze)

    void Process() override {
        ++Passes;
        if (OnPass) {
            OnPass(*this);
        }
    }
    int Passes = 0;
    std::function<void(TCountingAntiFreeze&)> OnPass;

protected:
    using TOvAntiFreezeBase::TOvAntiFreezeBase;
};

class OvAntiFreeze : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(GAntiFreeze, nullptr); }
    void TearDown() override { EXPECT_EQ(GAntiFreeze, nullptr) << "an anti-freeze was left"; }
};

} // namespace

TEST_F(OvAntiFreeze, WithoutAnAntiFreezeNothingIsProcessed) {
    EXPECT_FALSE(TOvAntiFreezeBase::ShouldUse());
    EXPECT_NO_THROW(TOvAntiFreezeBase::DoProcess(true, true));
    TOvAntiFreezeBase::Sleep(1);
    TOvAntiFreezeBase::Sleep(-1); // negative counts as 0, not as a very long wait
}

TEST_F(OvAntiFreeze, CreationSetsDefaultsAndTheProcessWideInstance) {
    auto A = TCountingAntiFreeze::Create();
    EXPECT_EQ(GAntiFreeze, A.get());
    EXPECT_TRUE(A->Active());
    EXPECT_TRUE(A->ApplicationHasPriority());
    EXPECT_EQ(A->IdleTimeOut(), 250);
    EXPECT_TRUE(A->OnlyWhenIdle());
    EXPECT_TRUE(TOvAntiFreezeBase::ShouldUse()); // the test runs in the main thread

    Testing::ExpectRaises<EOvException>(
        [] { TCountingAntiFreeze::Create(); },
        [](const auto& E) {
            EXPECT_EQ(E.Message(), u"Only one TOvAntiFreeze can exist per application.");
        });
    EXPECT_EQ(GAntiFreeze, A.get()); // the first stays

    A.reset();
    EXPECT_EQ(GAntiFreeze, nullptr);
    auto Again = TCountingAntiFreeze::Create(); // one again after the first is gone
    EXPECT_EQ(GAntiFreeze, Again.get());
    Again.reset();
}

TEST_F(OvAntiFreeze, DesignTimeInstancesNeverBecomeTheProcessWideOne) {
    TComponent Form(nullptr);
    Form.SetDesigning(true);
    auto* Designed = TCountingAntiFreeze::Create(&Form);
    EXPECT_EQ(GAntiFreeze, nullptr);
    EXPECT_EQ(Designed->IdleTimeOut(), 250); // defaults all the same
    auto Live = TCountingAntiFreeze::Create();
    EXPECT_EQ(GAntiFreeze, Live.get());
}

TEST_F(OvAntiFreeze, DoProcessDecision) {
    auto A = TCountingAntiFreeze::Create();
    struct {
        bool Active, OnlyWhenIdle, Idle, Override;
        int Passes;
    } const Cases[] = {
        {true, true, true, false, 1},   // an idle wait
        {true, true, false, false, 0},  // busy, only when idle
        {true, false, false, false, 1}, // busy, always
        {true, true, false, true, 1},   // forced
        {false, false, true, true, 0},  // inactive: never
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Active << C.OnlyWhenIdle << C.Idle << C.Override);
        A->Passes = 0;
        A->SetActive(C.Active);
        A->SetOnlyWhenIdle(C.OnlyWhenIdle);
        TOvAntiFreezeBase::DoProcess(C.Idle, C.Override);
        EXPECT_EQ(A->Passes, C.Passes);
    }
}

TEST_F(OvAntiFreeze, SleepProcessesAfterEverySlice) {
    auto A = TCountingAntiFreeze::Create();
    A->SetOnlyWhenIdle(true); // never suppresses processing inside Sleep
    struct {
        int32_t Slice, Timeout;
        int Passes;
    } const Cases[] = {
        {25, 60, 3},                           // 25, 25, 10
        {25, 25, 1},                           // no longer than one slice: once
        {25, 26, 2}, {25, 0, 1}, {25, -40, 1}, // negative: as 0
        {0, 30, 1},                            // no slice: the whole wait at once
        {-5, 30, 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Slice << "/" << C.Timeout);
        A->Passes = 0;
        A->SetIdleTimeOut(C.Slice);
        TOvAntiFreezeBase::Sleep(C.Timeout);
        EXPECT_EQ(A->Passes, C.Passes);
    }
}

TEST_F(OvAntiFreeze, SleepFollowsChangesMadeDuringAPass) {
    auto A = TCountingAntiFreeze::Create();
    A->SetIdleTimeOut(5);
    A->OnPass = [](TCountingAntiFreeze& Self) {
        if (Self.Passes == 2) {
            Self.SetIdleTimeOut(0); // ends the slicing
        }
    };
    TOvAntiFreezeBase::Sleep(100);
    EXPECT_EQ(A->Passes, 3);

    // The anti-freeze freed during a pass: the rest is a plain sleep.
    A.reset();
    auto B = TCountingAntiFreeze::Create();
    int Passes = 0;
    B->SetIdleTimeOut(5);
    B->OnPass = [&](TCountingAntiFreeze& Self) {
        Passes = Self.Passes;
        B.reset();
    };
    TOvAntiFreezeBase::Sleep(30);
    EXPECT_EQ(Passes, 1);
    EXPECT_EQ(GAntiFreeze, nullptr);
}

TEST_F(OvAntiFreeze, ProcessExceptionsReachTheBlockingCaller) {
    auto A = TCountingAntiFreeze::Create();
    A->SetIdleTimeOut(5);
    A->OnPass = [](TCountingAntiFreeze&) { EOvException::Toss(u"from the pass"); };
    EXPECT_THROW(TOvAntiFreezeBase::Sleep(20), EOvException);
    EXPECT_EQ(A->Passes, 1);
}

TEST_F(OvAntiFreeze, WorkerThreadsOnlySleepConcurrent) {
    auto A = TCountingAntiFreeze::Create();
    A->SetIdleTimeOut(2);
    bool Used = true;
    std::thread Worker([&] {
        Used = TOvAntiFreezeBase::ShouldUse();
        TOvAntiFreezeBase::DoProcess(true, true);
        TOvAntiFreezeBase::Sleep(10);
    });
    Worker.join();
    EXPECT_FALSE(Used);
    EXPECT_EQ(A->Passes, 0);
}

TEST_F(OvAntiFreeze, WorkersSleepingWhileTheMainThreadSwapsTheAntiFreezeConcurrent) {
    // A worker never looks at the process-wide instance, so the main thread
    // may create and free it while workers wait.
    std::atomic<bool> Stop{false};
    std::atomic<int> Used{0};
    std::thread Worker([&] {
        while (!Stop.load()) {
            Used += TOvAntiFreezeBase::ShouldUse() ? 1 : 0;
            TOvAntiFreezeBase::DoProcess(true, true);
            TOvAntiFreezeBase::Sleep(0);
        }
    });
    for (int Round = 0; Round < 200; ++Round) {
        auto A = TCountingAntiFreeze::Create();
        EXPECT_EQ(A->Passes, 0);
    }
    Stop.store(true);
    Worker.join();
    EXPECT_EQ(Used.load(), 0);
}
