//===- System/OvWinsock2.h - Windows Sockets 2 entry points --------------===//
#pragma once

#include "Rtl/RtlFormat.h"
#include "Rtl/RtlUnit.h"
#include "System/OvException.h"

namespace Orvo {

/// A Windows Sockets library or function that could not be loaded or bound.
/// Win32Error is the system error code (0 for none), Win32ErrorMessage its
/// system text (empty for 0), Title the formatted headline.
class EOvWinsockStubError : public EOvException {
public:
    explicit EOvWinsockStubError(const string& AMsg) : EOvException(AMsg) {}
    /// Title := OrvoFormat(ATitle, AArgs); the message is the title, followed
    /// by ": " and the system's text for AWin32Error when that is not 0.
    EOvWinsockStubError(uint32_t AWin32Error, const string& ATitle,
                        std::initializer_list<TVarRec> AArgs);
    static EOvWinsockStubError Build(uint32_t AWin32Error, const string& ATitle,
                                     std::initializer_list<TVarRec> AArgs) {
        return EOvWinsockStubError(AWin32Error, ATitle, AArgs);
    }

    uint32_t Win32Error() const noexcept { return FWin32Error; }
    const string& Win32ErrorMessage() const noexcept { return FWin32ErrorMessage; }
    const string& Title() const noexcept { return FTitle; }

    static const char16_t* StaticClassName() { return u"EOvWinsockStubError"; }
    string ClassName() const override { return StaticClassName(); }
    [[noreturn]] void Raise() const override { throw *this; }
    [[noreturn]] static void Toss(const string& AMsg) { throw EOvWinsockStubError(AMsg); }

private:
    uint32_t FWin32Error = 0;
    string FWin32ErrorMessage;
    string FTitle;
};

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvWinsock2)
