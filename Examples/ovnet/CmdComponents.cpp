//===- Examples/ovnet/CmdComponents.cpp - Dates, ports and components -----===//
#include "Commands.h"
#include "Demo.h"

#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvComponent.h"
#include "Orvo/System/OvGlobal.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvWinsock2.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace ovnet {

namespace {

using namespace Orvo;

int RunDate(TArgs AArgs) {
    if (!AArgs.empty()) {
        return kUsageError;
    }
    // The clock is read twice, so the two values can differ by slightly more than the UTC offset.
    const TDateTime Local = Now();
    const TDateTime Utc = NowUTC();
    PrintLine(u"local time     " + FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", Local));
    PrintLine(u"utc time       " + FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", Utc));
    PrintLine(u"utc offset     " + UTCOffsetToStr(OffsetFromUTC()));
    PrintLine(u"from UTC:");
    // These three functions expect a UTC value, the group below a local one. Exchanging Utc and
    // Local would shift the printed times by the offset.
    PrintLine(u"  http         " + DateTimeGMTToHttpStr(Utc));
    PrintLine(u"  cookie       " + DateTimeGMTToCookieStr(Utc, true));
    PrintLine(u"  imap         " + DateTimeGMTToImapStr(Utc));
    PrintLine(u"from local time:");
    PrintLine(u"  http         " + LocalDateTimeToHttpStr(Local));
    PrintLine(u"  cookie       " + LocalDateTimeToCookieStr(Local, true));
    PrintLine(u"  imap         " + LocalDateTimeToImapStr(Local));
    PrintLine(u"  rfc822       " + LocalDateTimeToGMT(Local, true));
    return kSuccess;
}

OVNET_COMMAND("date", "date", "the Internet date forms, local and UTC", RunDate);

/// One line per service on APort and protocol, as getent services prints
/// them: name, port/protocol, aliases. False when there is none.
bool PrintServices(uint16_t APort, const char* AProtocol) {
    // The lookup wants the port in network byte order, widened to int: on a little-endian host
    // port 80 (0x0050) is passed as 0x5000. Winsock owns the returned entry and may reuse it at
    // the next lookup, so its texts are copied into Line before returning.
    const servent* Entry = Orvo::getservbyport(static_cast<int32_t>(Orvo::htons(APort)), AProtocol);
    if (!Entry) {
        return false;
    }
    std::string Line = Entry->s_name;
    // Pads the name to 22 columns but leaves at least one blank: a 4-character name grows to 22, a
    // 30-character one to 31. The "%-21s " in RunPorts lines up with this.
    Line.resize(std::max<size_t>(Line.size() + 1, 22), ' ');
    Line += std::to_string(APort) + "/" + AProtocol;
    // The alias array ends with a null pointer; a null array is accepted as having no aliases.
    for (char** Alias = Entry->s_aliases; Alias && *Alias; ++Alias) {
        Line += std::string(" ") + *Alias;
    }
    std::printf("%s\n", Line.c_str());
    return true;
}

int RunPorts(TArgs AArgs) {
    if (!AArgs.empty()) {
        return kUsageError;
    }
    // The path and the final count go to stderr, so standard output holds only the table.
    std::fprintf(stderr, "services file %s\n", StringToUtf8(ServicesFilePath()).c_str());
    TList* Ports = OvPorts();
    // Winsock has to be initialized before the first getservbyport call in PrintServices.
    InitializeWinSock();
    for (int32_t I = 0; I < Ports->Count(); ++I) {
        const uint16_t Port = OvPortOf((*Ports)[I]);
        const bool Tcp = PrintServices(Port, "tcp");
        // The udp lookup stands on the left of && so that it runs even when tcp was found. With
        // the operands exchanged, a port known for both protocols would lose its udp line. The "-"
        // row appears only when both lookups fail.
        if (!PrintServices(Port, "udp") && !Tcp) {
            std::printf("%-21s %u\n", "-", static_cast<unsigned>(Port));
        }
    }
    std::fprintf(stderr, "%d ports\n", Ports->Count());
    return kSuccess;
}

OVNET_COMMAND("ports", "ports", "the well-known ports with their service names", RunPorts);

// A component that reports a transfer: status texts and nested progress.
class TDemoTransfer : public TOvComponent {
    OV_COMPONENT_CREATE(TDemoTransfer)

    void Run(const string& AHost) {
        DoStatus(TOvStatus::hsResolving, {AHost});
        DoStatus(TOvStatus::hsConnecting, {AHost});
        DoStatus(TOvStatus::hsConnected);
        // The outer maximum covers the three parts below, each 60 + 40 = 100 bytes. Each BeginWork
        // needs an EndWork of the same mode, inner ones included.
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
        // The handlers capture nothing, so they stay valid after this method returns.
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

} // namespace

void DemoComponents() {
    auto Viewer = TDemoTransfer::Create();
    // Worker is a plain pointer created with Viewer as its argument, and it is not deleted here.
    // Viewer is also the work target, so it must outlive the Run call.
    TDemoTransfer* Worker = TDemoTransfer::Create(Viewer.get());
    Worker->SetWorkTarget(Viewer.get()); // the worker's progress shows on the viewer
    // Status texts are handled on the worker itself, while its work events are handled on the
    // viewer. Both sets of handlers must be in place before Run, or the first events go unprinted.
    Worker->OnStatus = [](TComponent*, TOvStatus, const string& AText) {
        PrintLine(u"  status: " + AText);
    };
    Viewer->ShowProgress();
    std::printf("  stack usage references: %u\n", GStackUsageCount);
    // Run opens no connection; the host name appears only in the status texts.
    Worker->Run(u"example.test");
}

} // namespace ovnet
