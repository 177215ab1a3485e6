//===- Orvo/System/OvComponent.h - Component with status and work events ------===//
//
// TOvComponent holds one usage reference on the socket stack from the end of
// its construction (InitComponent) until after everything else of its
// destruction, reports status changes through OnStatus and the progress of
// transfers through the three work events. Work calls nest per direction and
// are handed on along a chain of work targets.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/System/OvBaseComponent.h"
#include "Orvo/System/OvGlobalFormat.h"
#include "Orvo/System/OvStack.h"

#include <array>
#include <functional>

namespace Orvo {

/// The states a component reports through OnStatus: resolving, connecting,
/// connected, disconnecting, disconnected, a free text, and a file transfer
/// running, ready or aborted; each has its text in OvStati.
enum class TOvStatus {
    hsResolving,
    hsConnecting,
    hsConnected,
    hsDisconnecting,
    hsDisconnected,
    hsStatusText,
    ftpTransfer,
    ftpReady,
    ftpAborted
};
/// The number of TOvStatus values (the size of OvStati).
constexpr size_t kOvStatusCount = 9;

/// The direction of work: reading (receiving) or writing (sending).
enum class TWorkMode { wmRead, wmWrite };
/// The number of TWorkMode values.
constexpr size_t kWorkModeCount = 2;

/// The progress of one direction.
struct TWorkInfo {
    int64_t Current = 0; ///< work done since the outermost BeginWork
    int64_t Max = 0;     ///< the total given to the outermost BeginWork
    int32_t Level = 0;   ///< nesting depth of BeginWork calls
};

// Event handlers: the sender is the component that handles the call.
///@{
/// The handlers of a component's status report (with the formatted status
/// text) and of the beginning, progress (the running total) and end of its
/// work in one direction; what a handler raises passes to the component's caller.
using TOvStatusEvent =
    std::function<void(TComponent* ASender, TOvStatus AStatus, const string& AStatusText)>;
using TWorkBeginEvent =
    std::function<void(TComponent* ASender, TWorkMode AWorkMode, int64_t AWorkCountMax)>;
using TWorkEvent =
    std::function<void(TComponent* ASender, TWorkMode AWorkMode, int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TComponent* ASender, TWorkMode AWorkMode)>;
///@}

/// The format text of each status, filled from the catalogue when the unit
/// starts and emptied when it stops.
extern std::array<string, kOvStatusCount> OvStati;

namespace Detail {
/// Holds the component's stack usage reference. A base listed before the
/// component's own base, so it is destroyed after every other part of the
/// component (owned components included).
class TOvComponentStackUsage {
protected:
    ~TOvComponentStackUsage();
    /// Takes the reference (TOvStack::IncUsage); raises what that raises.
    void TakeStackUsage();

private:
    bool FHeld = false;
};
} // namespace Detail

/// The base of the protocol components: holds a usage reference of GStack for
/// its lifetime, reports status (OnStatus) and the progress of reading and
/// writing (BeginWork, DoWork, EndWork and their events), optionally handing
/// the progress to another component (the work target).
class TOvComponent : private Detail::TOvComponentStackUsage, public TOvBaseComponent {
    OV_COMPONENT_CREATE(TOvComponent)

    /// Outermost call per direction: sets Max to ASize, Current to 0 and
    /// raises OnWorkBegin; inner calls only raise the level. With a work
    /// target the call goes to the target instead.
    virtual void BeginWork(TWorkMode AWorkMode, int64_t ASize = 0);
    /// While a BeginWork is open, adds ACount to Current and raises OnWork
    /// with the running total; otherwise does nothing. Forwarded like BeginWork.
    virtual void DoWork(TWorkMode AWorkMode, int64_t ACount);
    /// Raises OnWorkEnd when the outermost level closes, then lowers the
    /// level. Forwarded like BeginWork. An exception from OnWorkEnd leaves the
    /// level as it was.
    virtual void EndWork(TWorkMode AWorkMode);

    /// The component that receives this one's work calls, or null.
    TOvComponent* WorkTarget() const { return FWorkTarget; }
    /// Hands later work calls to AValue (not owned; cleared when it is freed).
    void SetWorkTarget(TOvComponent* AValue);

    /// The progress of the direction AWorkMode.
    const TWorkInfo& WorkInfo(TWorkMode AWorkMode) const {
        return FWorkInfos[static_cast<size_t>(AWorkMode)];
    }

    /// Called by DoStatus with the status and its formatted text; empty for none.
    TOvStatusEvent OnStatus;

protected:
    using TOvBaseComponent::TOvBaseComponent;

    /// The inherited hook, then one stack usage reference. When IncUsage
    /// raises, construction fails with that exception and no reference is
    /// held (the destructor then releases none).
    void InitComponent() override;
    /// Clears the work target when it is removed.
    void Notification(TComponent* AComponent, TOperation AOperation) override;

    /// DoStatus(AStatus, {}) — a "%s" in the status text comes out empty.
    void DoStatus(TOvStatus AStatus);
    /// When OnStatus is assigned, formats OvStati[AStatus] with AArgs
    /// (OrvoFormat) and calls it; formats nothing otherwise. Raises
    /// EConvertError when AArgs do not fit the text.
    void DoStatus(TOvStatus AStatus, std::initializer_list<TVarRec> AArgs);

    /// GStack->ResolveHost within ATimeoutMS milliseconds (negative: no
    /// limit), after the status "Resolving hostname <AHost>.". A time-out is
    /// reported as the status text "Connection timed out." and then raised
    /// (EOvSocketError 10060); other errors are raised unreported.
    string ResolveHostWithin(const string& AHost, TOvIPVersion AIPVersion, int32_t ATimeoutMS);
    /// GStack->Connect within ATimeoutMS milliseconds, between the statuses
    /// "Connecting to <AIP>." and "Connected."; a time-out is reported as
    /// ResolveHostWithin reports it, then raised.
    void ConnectWithin(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
                       TOvIPVersion AIPVersion, int32_t ATimeoutMS);

    ///@{
    /// The work events, the progress of each direction and the work target, for
    /// subclasses (the events are published by the subclasses that offer them).
    TWorkEvent FOnWork;
    TWorkBeginEvent FOnWorkBegin;
    TWorkEndEvent FOnWorkEnd;
    std::array<TWorkInfo, kWorkModeCount> FWorkInfos{};
    TOvComponent* FWorkTarget = nullptr;
    ///@}

private:
    TWorkInfo& Info(TWorkMode AWorkMode) { return FWorkInfos[static_cast<size_t>(AWorkMode)]; }
};

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvComponent)
