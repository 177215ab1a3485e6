//===- System/OvWinsock2.cpp - Windows Sockets 2 entry points ------------===//
#include "System/OvWinsock2.h"

#include "Rtl/RtlSysUtils.h"
#include "System/OvGlobalFormat.h"

namespace Orvo {

// The base class starts with an empty message because the real text depends on FTitle, which the
// initializer list has formatted before the body runs. For error 0 the system is not asked and
// FWin32ErrorMessage stays empty.
EOvWinsockStubError::EOvWinsockStubError(uint32_t AWin32Error, const string& ATitle,
                                         std::initializer_list<TVarRec> AArgs)
    : EOvException(string()), FWin32Error(AWin32Error), FTitle(OrvoFormat(ATitle, AArgs)) {
    if (AWin32Error == 0) {
        SetMessage(FTitle);
    } else {
        FWin32ErrorMessage = SysErrorMessage(AWin32Error);
        SetMessage(FTitle + u": " + FWin32ErrorMessage);
    }
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvWinsock2)

void Orvo::OvWinsock2Initialization() {
    // No step follows the check, so both outcomes end the same way.
    if (!OvWinsock2Lifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvWinsock2Finalization() {
    if (!OvWinsock2Lifecycle().BeginShutdown()) {
        return;
    }
}
