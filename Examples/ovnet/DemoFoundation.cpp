//===- Examples/ovnet/DemoFoundation.cpp - Demo: units, stack, errors ----===//
#include "Commands.h"
#include "Demo.h"
#include "StackUsage.h"

#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobal.h"

#include <cstdio>

using namespace Orvo;

namespace ovnet {

namespace {

void PrintStep(const char16_t* AUnit, bool AStartUp) {
    std::printf("  %s %s\n", AStartUp ? "start" : "stop ", StringToUtf8(AUnit).c_str());
}

} // namespace

void ShowUnitOrder() {
    // ovnet has started the module; stop and start it again with an observer.
    SetUnitStepObserver(&PrintStep);
    Finalize();
    Initialize();
    SetUnitStepObserver(nullptr);
}

void ShowStackLifetime() {
    std::printf("  registered stack class: %s\n",
                GRegisteredStackClass ? StringToUtf8(GRegisteredStackClass.ClassName).c_str()
                                      : "none");
    std::printf("  first usage reference\n");
    TOvStack::IncUsage();
    TOvStack* First = GStack;
    TOvStack::IncUsage();
    std::printf("  second usage reference: same stack %s, count %u\n",
                GStack == First ? "yes" : "no", GStackUsageCount);
    TOvStack::DecUsage();
    std::printf("  one released: GStack %s, count %u\n", GStack ? "present" : "empty",
                GStackUsageCount);
    TOvStack::DecUsage();
    std::printf("  last released: GStack %s, count %u\n", GStack ? "present" : "empty",
                GStackUsageCount);
}

void ShowSocketError() {
    TStackUsage Usage;
    GStack->WSSetLastError(10035);
    std::printf("  CheckForSocketError(-1, [10035]) with last error 10035 returns %d\n",
                GStack->CheckForSocketError(-1, {10035}));
    GStack->WSSetLastError(10061);
    try {
        GStack->CheckForSocketError(-1);
    } catch (const EOvSocketError& E) {
        std::printf("  caught %s, LastError %d, message:\n", StringToUtf8(E.ClassName()).c_str(),
                    E.LastError());
        string Message = E.Message();
        for (size_t At = Message.find(u'\n'); At != string::npos; At = Message.find(u'\n', At)) {
            Message.insert(++At, u"    ");
        }
        PrintLine(u"    " + Message);
    }
}

} // namespace ovnet
