//===- Orvo/System/OvAntiFreezeBase.cpp - The anti-freeze hook ----------------===//
#include "Orvo/System/OvAntiFreezeBase.h"

#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobalThreads.h"
#include "Orvo/System/OvResourceStrings.h"

namespace Orvo {

TOvAntiFreezeBase* GAntiFreeze = nullptr;

TOvAntiFreezeBase::~TOvAntiFreezeBase() {
    if (GAntiFreeze == this) {
        GAntiFreeze = nullptr;
    }
}

void TOvAntiFreezeBase::InitComponent() {
    TOvBaseComponent::InitComponent();
    if (!GetIsDesignTime()) {
        if (GAntiFreeze) {
            EOvException::Toss(LoadResString(RSAntiFreezeOnlyOne));
        }
        GAntiFreeze = this;
    }
    FActive = true;
    FApplicationHasPriority = true;
    FIdleTimeOut = kDefaultIdleTimeOut;
    FOnlyWhenIdle = true;
}

void TOvAntiFreezeBase::Process() {
    AbstractError();
}

bool TOvAntiFreezeBase::ShouldUse() {
    // The thread first: other threads never read GAntiFreeze, which the main
    // thread sets and clears without a lock.
    return InMainThread() && GAntiFreeze && GAntiFreeze->Active();
}

void TOvAntiFreezeBase::DoProcess(bool AIdle, bool AOverride) {
    if (ShouldUse() && (AIdle || AOverride || !GAntiFreeze->OnlyWhenIdle())) {
        GAntiFreeze->Process();
    }
}

void TOvAntiFreezeBase::Sleep(int32_t ATimeout) {
    int32_t Remaining = ATimeout < 0 ? 0 : ATimeout;
    if (!ShouldUse()) {
        OrvoSleep(static_cast<uint32_t>(Remaining));
        return;
    }
    // GAntiFreeze and its slice are read afresh at each step: Process may
    // change the slice or free the anti-freeze. The time slept is what is
    // subtracted, so the sleeps add up to the requested time exactly.
    while (GAntiFreeze && GAntiFreeze->IdleTimeOut() > 0 &&
           GAntiFreeze->IdleTimeOut() < Remaining) {
        const int32_t Slice = GAntiFreeze->IdleTimeOut();
        OrvoSleep(static_cast<uint32_t>(Slice));
        Remaining -= Slice;
        DoProcess(true, false);
    }
    OrvoSleep(static_cast<uint32_t>(Remaining));
    DoProcess(true, false);
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvAntiFreezeBase)

// GAntiFreeze follows the instances' lives; the unit has no work of its own.
void Orvo::OvAntiFreezeBaseInitialization() {
    OvAntiFreezeBaseLifecycle().BeginStartUp();
}

void Orvo::OvAntiFreezeBaseFinalization() {
    OvAntiFreezeBaseLifecycle().BeginShutdown();
}
