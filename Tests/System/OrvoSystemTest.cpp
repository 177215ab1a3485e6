//===- Tests/System/OrvoSystemTest.cpp - Unit order and unit counters -----===//
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobal.h"
#include "Orvo/System/OvStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvo;

namespace {

std::vector<std::pair<std::u16string, bool>> gSteps;
void RecordStep(const char16_t* AUnit, bool AStartUp) {
    gSteps.emplace_back(AUnit, AStartUp);
}

const std::vector<std::u16string> kUnitOrder = {
    u"OvException",     u"OvResourceStrings", u"OvStreamVCL", u"OvStream",       u"OvGlobal",
    u"OvBaseComponent", u"OvAntiFreezeBase",  u"OvCTypes",    u"OvWinsock2",     u"OvWship6",
    u"OvStackConsts",   u"OvStackBSDBase",    u"OvIDN",       u"OvStackWindows", u"OvStack",
    u"OvComponent",     u"OvStruct",          u"OrvoSystem",
};

} // namespace

TEST(OrvoSystem, UnitTableHoldsEveryUnitInStartUpOrder) {
    std::vector<std::u16string> Names;
    for (const TUnitEntry& Unit : GetPackageInfoTable().Units) {
        Names.emplace_back(Unit.Name);
        EXPECT_NE(Unit.Initialization, nullptr);
        EXPECT_NE(Unit.Finalization, nullptr);
    }
    EXPECT_EQ(Names, kUnitOrder);
}

TEST(OrvoSystem, FinalizeStopsInReverseAndInitializeStartsInOrder) {
    // The test binary started every unit; stop and start them again.
    gSteps.clear();
    SetUnitStepObserver(&RecordStep);
    Finalize();
    Initialize();
    SetUnitStepObserver(nullptr);
    ASSERT_EQ(gSteps.size(), 2 * kUnitOrder.size());
    for (size_t I = 0; I < kUnitOrder.size(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(gSteps[I].first, kUnitOrder[kUnitOrder.size() - 1 - I]);
        EXPECT_FALSE(gSteps[I].second);
        EXPECT_EQ(gSteps[kUnitOrder.size() + I].first, kUnitOrder[I]);
        EXPECT_TRUE(gSteps[kUnitOrder.size() + I].second);
    }
    for (const TUnitEntry& Unit : GetPackageInfoTable().Units) {
        EXPECT_EQ(Unit.Lifecycle().Counter(), -1); // started once
    }
}

TEST(OrvoSystem, EachStepWorksOncePerLoad) {
    TUnitLifecycle L;
    EXPECT_TRUE(L.BeginStartUp());   // 0 -> -1: works
    EXPECT_FALSE(L.BeginStartUp());  // -1 -> -2: nothing
    EXPECT_FALSE(L.BeginShutdown()); // -2 -> -1: nothing until each start-up is matched
    EXPECT_TRUE(L.BeginShutdown());  // -1 -> 0: works
    EXPECT_FALSE(L.BeginShutdown()); // a stray shutdown does nothing
    EXPECT_FALSE(L.BeginStartUp());  // 1 -> 0: and absorbs the next start-up
    EXPECT_TRUE(L.BeginStartUp());
}

TEST(OrvoSystem, SecondStartUpOfTheUtilityUnitDoesNothing) {
    // The utility unit's start-up arms the tick stub; a second call must not.
    auto Probe = +[]() -> uint64_t { return 123; };
    SetTickSourceForTesting(Probe);
    OvGlobalInitialization(); // already started: no work
    EXPECT_EQ(CurrentTickSource(), Probe);
    OvGlobalFinalization(); // matches the extra start-up only
    EXPECT_EQ(OvGlobalLifecycle().Counter(), -1);
    // A real stop and start re-arms the stub.
    OvGlobalFinalization();
    OvGlobalInitialization();
    EXPECT_NE(CurrentTickSource(), Probe);
    RestoreTickSource();
}

TEST(OrvoSystem, StackUnitRegistersThePlatformStackClass) {
    const TOvStackClass Registered = GRegisteredStackClass;
    SetStackClass({});
    OvStackFinalization();
    OvStackInitialization();
    ASSERT_TRUE(GRegisteredStackClass);
    EXPECT_EQ(string(GRegisteredStackClass.ClassName), u"TOvStackWindows");
    SetStackClass(Registered);
}

TEST(OrvoSystem, StackUnitKeepsItsLockAcrossShutdown) {
    TOvCriticalSection* Lock = GStackCriticalSection;
    ASSERT_NE(Lock, nullptr);
    OvStackFinalization();
    EXPECT_EQ(GStackCriticalSection, Lock); // never freed
    OvStackInitialization();
    EXPECT_EQ(GStackCriticalSection, Lock);
}

TEST(OrvoSystem, SystemScopeStartsAndStopsTheUnits) {
    // The test binary started every unit: a scope's steps are matched ones.
    gSteps.clear();
    SetUnitStepObserver(&RecordStep);
    {
        TOvSystemScope System;
        ASSERT_EQ(gSteps.size(), kUnitOrder.size());
        for (size_t I = 0; I < kUnitOrder.size(); ++I) {
            EXPECT_EQ(gSteps[I], std::make_pair(kUnitOrder[I], true));
        }
    }
    SetUnitStepObserver(nullptr);
    ASSERT_EQ(gSteps.size(), 2 * kUnitOrder.size());
    EXPECT_EQ(gSteps.back(), std::make_pair(kUnitOrder.front(), false));
    for (const TUnitEntry& Unit : GetPackageInfoTable().Units) {
        EXPECT_EQ(Unit.Lifecycle().Counter(), -1);
    }
}
