//===- Orvo/System/OvComponent.cpp - Component with status and work events ----===//
#include "Orvo/System/OvComponent.h"

#include "Orvo/Platform/WinsockErrors.h"
#include "Orvo/System/OvResourceStrings.h"
#include "Orvo/System/OvStack.h"

namespace Orvo {

// Passes status texts and transfer progress to event handlers and keeps a stack usage reference
// for each component's life. The unit's start-up fills the shared OvStati table, which DoStatus
// formats with the caller's arguments, so status reports need the unit to be started. Work calls
// travel along the FWorkTarget chain to its last component, whose counters and handlers alone are
// used; free notifications clear a link when its target goes away.
std::array<string, kOvStatusCount> OvStati;

namespace {

/// Runs ACall; a time-out is told to the component's status handler (the
/// catalogue's text for it) before it goes on to the caller.
template <typename TCall, typename TReport>
auto ReportingTimeOut(TCall&& ACall, TReport&& AReport) {
    try {
        return ACall();
    } catch (const EOvSocketError& E) {
        if (E.LastError() == Win::WSAETIMEDOUT) {
            AReport();
        }
        throw;
    }
}

} // namespace

// ---- Stack usage ----------------------------------------------------------

Detail::TOvComponentStackUsage::~TOvComponentStackUsage() {
    if (FHeld) {
        TOvStack::DecUsage();
    }
}

void Detail::TOvComponentStackUsage::TakeStackUsage() {
    TOvStack::IncUsage();
    FHeld = true;
}

// ---- TOvComponent ---------------------------------------------------------

void TOvComponent::InitComponent() {
    TOvBaseComponent::InitComponent();
    TakeStackUsage();
}

void TOvComponent::Notification(TComponent* AComponent, TOperation AOperation) {
    if (AOperation == TOperation::opRemove && FWorkTarget &&
        AComponent == static_cast<TComponent*>(FWorkTarget)) {
        FWorkTarget = nullptr;
    }
    TOvBaseComponent::Notification(AComponent, AOperation);
}

void TOvComponent::SetWorkTarget(TOvComponent* AValue) {
    if (AValue == FWorkTarget) {
        return;
    }
    // The link is shared by both directions: while the old target still
    // hands its work to this component, it must keep being told when this
    // one is freed.
    if (FWorkTarget && FWorkTarget->FWorkTarget != this) {
        FWorkTarget->RemoveFreeNotification(this);
    }
    // The new link is stored before AValue is asked for free notifications, which arrive in
    // Notification; a null AValue makes this component handle its own work again.
    FWorkTarget = AValue;
    if (AValue) {
        AValue->FreeNotification(this);
    }
}

void TOvComponent::BeginWork(TWorkMode AWorkMode, int64_t ASize) {
    if (FWorkTarget) {
        FWorkTarget->BeginWork(AWorkMode, ASize);
        return;
    }
    TWorkInfo& W = Info(AWorkMode);
    ++W.Level;
    // Inner calls leave the totals alone: BeginWork(wmRead, 100) followed by BeginWork(wmRead, 40)
    // keeps Max at 100 with Level 2, and only the second EndWork raises the end event.
    if (W.Level == 1) {
        W.Max = ASize;
        W.Current = 0;
        if (FOnWorkBegin) {
            FOnWorkBegin(this, AWorkMode, ASize);
        }
    }
}

void TOvComponent::DoWork(TWorkMode AWorkMode, int64_t ACount) {
    if (FWorkTarget) {
        FWorkTarget->DoWork(AWorkMode, ACount);
        return;
    }
    TWorkInfo& W = Info(AWorkMode);
    if (W.Level > 0) {
        W.Current += ACount;
        if (FOnWork) {
            FOnWork(this, AWorkMode, W.Current);
        }
    }
}

void TOvComponent::EndWork(TWorkMode AWorkMode) {
    if (FWorkTarget) {
        FWorkTarget->EndWork(AWorkMode);
        return;
    }
    TWorkInfo& W = Info(AWorkMode);
    // The handler runs before the level drops, so WorkInfo still shows Level 1 with the final
    // Current and Max.
    if (W.Level == 1 && FOnWorkEnd) {
        FOnWorkEnd(this, AWorkMode);
    }
    --W.Level;
}

void TOvComponent::DoStatus(TOvStatus AStatus) {
    DoStatus(AStatus, {});
}

void TOvComponent::DoStatus(TOvStatus AStatus, std::initializer_list<TVarRec> AArgs) {
    if (!OnStatus) {
        return;
    }
    const string& Text = OvStati[static_cast<size_t>(AStatus)];
    string Message;
    if (AArgs.size() == 0) {
        const string Empty;
        Message = OrvoFormat(Text, {Empty});
    } else {
        Message = OrvoFormat(Text, AArgs);
    }
    OnStatus(this, AStatus, Message);
}

string TOvComponent::ResolveHostWithin(const string& AHost, TOvIPVersion AIPVersion,
                                       int32_t ATimeoutMS) {
    DoStatus(TOvStatus::hsResolving, {AHost});
    return ReportingTimeOut(
        [&] { return GStack->ResolveHost(AHost, AIPVersion, ATimeoutMS); },
        [&] { DoStatus(TOvStatus::hsStatusText, {LoadResString(RSStackETIMEDOUT)}); });
}

void TOvComponent::ConnectWithin(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
                                 TOvIPVersion AIPVersion, int32_t ATimeoutMS) {
    DoStatus(TOvStatus::hsConnecting, {AIP});
    ReportingTimeOut([&] { GStack->Connect(ASocket, AIP, APort, AIPVersion, ATimeoutMS); },
                     [&] { DoStatus(TOvStatus::hsStatusText, {LoadResString(RSStackETIMEDOUT)}); });
    DoStatus(TOvStatus::hsConnected);
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvComponent)

void Orvo::OvComponentInitialization() {
    if (!OvComponentLifecycle().BeginStartUp()) {
        return;
    }
    // The order must follow TOvStatus, because DoStatus uses the enumerator's value as the index.
    // The last four entries, hsStatusText to ftpAborted, share one text.
    OvStati = {LoadResString(RSStatusResolving),    LoadResString(RSStatusConnecting),
               LoadResString(RSStatusConnected),    LoadResString(RSStatusDisconnecting),
               LoadResString(RSStatusDisconnected), LoadResString(RSStatusText),
               LoadResString(RSStatusText),         LoadResString(RSStatusText),
               LoadResString(RSStatusText)};
}

void Orvo::OvComponentFinalization() {
    if (!OvComponentLifecycle().BeginShutdown()) {
        return;
    }
    // Only the texts are emptied; the array keeps its nine entries, so indexing by status stays in
    // range.
    OvStati.fill(string());
}
