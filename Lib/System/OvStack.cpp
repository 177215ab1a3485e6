//===- System/OvStack.cpp - The abstract socket stack and its registry ---===//
#include "System/OvStack.h"

#include "System/OvResourceStrings.h"

#include <mutex>

namespace Orvo {

TOvStack* GStack = nullptr;
TOvStackClass GRegisteredStackClass;
uint32_t GStackUsageCount = 0;
TOvCriticalSection* GStackCriticalSection = nullptr;

void SetStackClass(TOvStackClass AStackClass) {
    GRegisteredStackClass = AStackClass;
}

TOvStack::TOvStack() = default;
TOvStack::~TOvStack() = default;

void TOvStack::IncUsage() {
    TOvCriticalSection* Lock = GStackCriticalSection;
    if (!Lock) {
        EOvStackError::Toss(u"GStackCriticalSection is nil in TOvStack.IncUsage");
    }
    std::lock_guard Guard(*Lock);
    if (GStackUsageCount == 0) {
        if (GStack) {
            EOvStackError::Toss(LoadResString(RSStackAlreadyCreated));
        }
        if (!GRegisteredStackClass) {
            EOvStackError::Toss(LoadResString(RSStackClassUndefined));
        }
        // Stored only once the constructor has succeeded.
        GStack = GRegisteredStackClass.Create().release();
    }
    ++GStackUsageCount;
}

void TOvStack::DecUsage() {
    TOvCriticalSection* Lock = GStackCriticalSection;
    if (!Lock) {
        EOvStackError::Toss(u"GStackCriticalSection is nil in TOvStack.DecUsage");
    }
    std::lock_guard Guard(*Lock);
    if (GStackUsageCount == 0) {
        return;
    }
    if (--GStackUsageCount == 0) {
        // GStack is already empty while the stack's destructor runs.
        std::unique_ptr<TOvStack> Stack(GStack);
        GStack = nullptr;
    }
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvStack)

void Orvo::OvStackInitialization() {
    if (!OvStackLifecycle().BeginStartUp()) {
        return;
    }
    if (!GStackCriticalSection) {
        GStackCriticalSection = new TOvCriticalSection;
        OrvoRegisterExpectedMemoryLeak(GStackCriticalSection);
    }
}

void Orvo::OvStackFinalization() {
    // GStack lives only while usage references are held, and the lock is
    // never freed: nothing to do.
    OvStackLifecycle().BeginShutdown();
}
