//===- Orvo/System/OvAntiFreezeBase.h - The anti-freeze hook ------------------===//
//
// Blocking code in the main thread calls TOvAntiFreezeBase::DoProcess and
// TOvAntiFreezeBase::Sleep so that a user interface keeps handling its
// messages while the code waits. At most one anti-freeze exists outside
// design time (GAntiFreeze); a user-interface package supplies Process.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/System/OvBaseComponent.h"

namespace Orvo {

/// The base of the component that keeps a user interface answering while the
/// main thread blocks in the library: blocking waits of the main thread are
/// cut into slices, and between them the one registered component
/// (GAntiFreeze) handles the interface's pending messages (Process).
class TOvAntiFreezeBase : public TOvBaseComponent {
public:
    /// Empties GAntiFreeze when it refers to this component.
    ~TOvAntiFreezeBase() override;

    /// True only when the caller is the main thread, GAntiFreeze is set and
    /// GAntiFreeze is active (tested in that order, so other threads never
    /// read GAntiFreeze).
    static bool ShouldUse();
    /// Calls GAntiFreeze->Process() when ShouldUse and (AIdle or AOverride or
    /// not OnlyWhenIdle). Exceptions from Process pass out.
    static void DoProcess(bool AIdle = true, bool AOverride = false);
    /// Waits ATimeout milliseconds. Without ShouldUse: one plain sleep. In the
    /// main thread with an active anti-freeze: slices of IdleTimeOut, each
    /// followed by DoProcess(true, false), then the rest and one more
    /// DoProcess. A negative ATimeout counts as 0; an IdleTimeOut of 0 or less
    /// (also when set so by Process during the wait) ends the slicing: the
    /// rest is slept at once and processed once. Every call ends after
    /// ATimeout milliseconds of sleep in total.
    static void Sleep(int32_t ATimeout);

    /// Handles the user interface's pending messages once. Abstract here
    /// (raises EAbstractError).
    virtual void Process();

    ///@{
    /// Whether the component takes part (ShouldUse); on by default.
    bool Active() const { return FActive; }
    void SetActive(bool AValue) { FActive = AValue; }
    ///@}
    ///@{
    /// Kept for the concrete Process; not read here.
    bool ApplicationHasPriority() const { return FApplicationHasPriority; }
    void SetApplicationHasPriority(bool AValue) { FApplicationHasPriority = AValue; }
    ///@}
    ///@{
    /// The length of one sleep slice, milliseconds.
    int32_t IdleTimeOut() const { return FIdleTimeOut; }
    void SetIdleTimeOut(int32_t AValue) { FIdleTimeOut = AValue; }
    ///@}
    ///@{
    /// Whether DoProcess calls Process only for idle calls (or overriding ones).
    bool OnlyWhenIdle() const { return FOnlyWhenIdle; }
    void SetOnlyWhenIdle(bool AValue) { FOnlyWhenIdle = AValue; }
    ///@}

    /// The default IdleTimeOut, milliseconds.
    static constexpr int32_t kDefaultIdleTimeOut = 250;

protected:
    using TOvBaseComponent::TOvBaseComponent;

    /// Outside design time becomes GAntiFreeze, or raises EOvException
    /// "Only one TOvAntiFreeze can exist per application." when another one
    /// is; then sets the four defaults.
    void InitComponent() override;

private:
    bool FActive = true;
    bool FApplicationHasPriority = true;
    int32_t FIdleTimeOut = kDefaultIdleTimeOut;
    bool FOnlyWhenIdle = true;
};

/// The one anti-freeze outside design time, or null. Not owned. Set and
/// cleared in the main thread, without a lock.
extern TOvAntiFreezeBase* GAntiFreeze;

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvAntiFreezeBase)
