//===- System/OvStack.h - The abstract socket stack and its registry -----===//
//
// GStack, the process-wide stack object, is created from the registered stack
// class by the first usage reference (TOvStack::IncUsage) and freed by the
// last (TOvStack::DecUsage), both under GStackCriticalSection.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Rtl/RtlUnit.h"
#include "System/OvException.h"
#include "System/OvGlobalFormat.h"

#include <memory>

namespace Orvo {

class TOvStack;

/// A class reference to TOvStack or a descendant: creating an instance runs
/// that class's constructor. An empty reference (no Create) means no class.
struct TOvStackClass {
    const char16_t* ClassName = nullptr;
    std::unique_ptr<TOvStack> (*Create)() = nullptr;

    explicit operator bool() const noexcept { return Create != nullptr; }
    template <class T> static TOvStackClass Of() {
        return {T::StaticClassName(), [] { return std::unique_ptr<TOvStack>(new T()); }};
    }
};

OV_DECLARE_EXCEPTION(EOvStackError, EOvException);
OV_DECLARE_EXCEPTION(EOvIPVersionUnsupported, EOvStackError);

/// Raised for every failed socket call; LastError is the Windows Sockets code.
class EOvSocketError : public EOvException {
public:
    explicit EOvSocketError(const string& AMsg) : EOvException(AMsg) {}
    /// Message AMsg, LastError AErr.
    EOvSocketError(int32_t AErr, const string& AMsg) : EOvException(AMsg), FLastError(AErr) {}
    int32_t LastError() const noexcept { return FLastError; }
    static const char16_t* StaticClassName() { return u"EOvSocketError"; }
    string ClassName() const override { return StaticClassName(); }
    [[noreturn]] void Raise() const override { throw *this; }
    [[noreturn]] static void Toss(const string& AMsg) { throw EOvSocketError(AMsg); }
    [[noreturn]] static void TossError(int32_t AErr, const string& AMsg) {
        throw EOvSocketError(AErr, AMsg);
    }

private:
    int32_t FLastError = 0;
};

OV_DECLARE_EXCEPTION(EOvNotASocket, EOvSocketError);
OV_DECLARE_EXCEPTION(EOvMaliciousPtrRecord, EOvSocketError);

/// The abstract stack.
class TOvStack {
public:
    TOvStack();
    virtual ~TOvStack();
    TOvStack(const TOvStack&) = delete;
    TOvStack& operator=(const TOvStack&) = delete;

    static const char16_t* StaticClassName() { return u"TOvStack"; }

    /// Takes one usage reference; the first creates GStack from the registered
    /// class. Raises EOvStackError (no lock, stack already present, no class)
    /// or what the class's constructor raises; the count is then unchanged.
    static void IncUsage();
    /// Releases one usage reference; the last frees GStack. Does nothing when
    /// no reference is held.
    static void DecUsage();
};

/// The stack object; present while at least one usage reference is held.
extern TOvStack* GStack;
/// The class GStack is created from.
extern TOvStackClass GRegisteredStackClass;
/// The number of usage references held.
extern uint32_t GStackUsageCount;
/// Guards the count and the creation and destruction of GStack. Created by
/// the unit's start-up and never freed.
extern TOvCriticalSection* GStackCriticalSection;

/// Stores the class for stacks created later. No lock, no check.
void SetStackClass(TOvStackClass AStackClass);

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvStack)
