//===- Examples/ovnet/CmdComponents.cpp - Dates, ports and components -----===//
#include "Commands.h"

#include "Rtl/RtlString.h"
#include "System/OvComponent.h"
#include "System/OvGlobal.h"
#include "System/OvStack.h"

#include <cstdio>

namespace ovnet {

namespace {

using namespace Orvo;

int RunDate(TArgs) {
    const TDateTime Local = Now();
    const TDateTime Utc = NowUTC();
    PrintLine(u"local time     " + FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", Local));
    PrintLine(u"utc time       " + FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", Utc));
    PrintLine(u"utc offset     " + UTCOffsetToStr(OffsetFromUTC()));
    PrintLine(u"from UTC:");
    PrintLine(u"  http         " + DateTimeGMTToHttpStr(Utc));
    PrintLine(u"  cookie       " + DateTimeGMTToCookieStr(Utc, true));
    PrintLine(u"  imap         " + DateTimeGMTToImapStr(Utc));
    PrintLine(u"from local time:");
    PrintLine(u"  http         " + LocalDateTimeToHttpStr(Local));
    PrintLine(u"  cookie       " + LocalDateTimeToCookieStr(Local, true));
    PrintLine(u"  imap         " + LocalDateTimeToImapStr(Local));
    PrintLine(u"  rfc822       " + LocalDateTimeToGMT(Local, true));
    return 0;
}

OVNET_COMMAND("date", "date                      the Internet date forms, local and UTC", RunDate);

int RunPorts(TArgs) {
    PrintLine(u"services file " + ServicesFilePath());
    TList* Ports = OvPorts();
    string Line;
    for (int32_t I = 0; I < Ports->Count(); ++I) {
        if (I % 16 != 0) {
            Line += u' ';
        }
        Line += IntToStr(OvPortOf((*Ports)[I]));
        if (I % 16 == 15) {
            PrintLine(Line);
            Line.clear();
        }
    }
    if (!Line.empty()) {
        PrintLine(Line);
    }
    PrintLine(IntToStr(Ports->Count()) + u" ports");
    return 0;
}

OVNET_COMMAND("ports", "ports                     the well-known ports of the services file",
              RunPorts);

// A component that reports a transfer: status texts and nested progress.
class TDemoTransfer : public TOvComponent {
    OV_COMPONENT_CREATE(TDemoTransfer)

    void Run(const string& AHost) {
        DoStatus(TOvStatus::hsResolving, {AHost});
        DoStatus(TOvStatus::hsConnecting, {AHost});
        DoStatus(TOvStatus::hsConnected);
        BeginWork(TWorkMode::wmRead, 300);
        for (int32_t Part = 0; Part < 3; ++Part) {
            BeginWork(TWorkMode::wmRead, 100); // inner transfer: no second begin event
            DoWork(TWorkMode::wmRead, 60);
            DoWork(TWorkMode::wmRead, 40);
            EndWork(TWorkMode::wmRead);
        }
        EndWork(TWorkMode::wmRead);
        DoStatus(TOvStatus::hsDisconnected);
    }

    /// Prints the work events this component handles.
    void ShowProgress() {
        FOnWorkBegin = [](TComponent*, TWorkMode, int64_t AMax) {
            std::printf("  work begins: %lld bytes expected\n", static_cast<long long>(AMax));
        };
        FOnWork = [](TComponent*, TWorkMode, int64_t ACount) {
            std::printf("  work: %lld bytes so far\n", static_cast<long long>(ACount));
        };
        FOnWorkEnd = [](TComponent*, TWorkMode) { std::printf("  work ends\n"); };
    }

protected:
    using TOvComponent::TOvComponent;
};

// Stands in for the platform stack when no stack class is registered yet.
class TDemoStack : public TOvStack {
public:
    static const char16_t* StaticClassName() { return u"TDemoStack"; }
};

void DemoComponents() {
    if (!GRegisteredStackClass) {
        SetStackClass(TOvStackClass::Of<TDemoStack>());
    }
    auto Viewer = TDemoTransfer::Create();
    TDemoTransfer* Worker = TDemoTransfer::Create(Viewer.get());
    Worker->SetWorkTarget(Viewer.get()); // the worker's progress shows on the viewer
    Worker->OnStatus = [](TComponent*, TOvStatus, const string& AText) {
        PrintLine(u"  status: " + AText);
    };
    Viewer->ShowProgress();
    std::printf("  stack usage references: %u\n", GStackUsageCount);
    Worker->Run(u"example.test");
}

OVNET_DEMO_STEP(40, "components: status texts and nested progress", DemoComponents);

} // namespace

} // namespace ovnet
