//===- Orvo/Rtl/RtlSysUtils.cpp - System error texts and library loading ------===//
#include "Orvo/Rtl/RtlSysUtils.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Rtl/RtlFormat.h"

#include <atomic>

namespace Orvo {

namespace {
// Turns system error codes into texts and EOSError exceptions, loads libraries under a temporary
// error mode, and counts blocks registered as expected leaks. The parameterless RaiseLastOSError
// fetches the calling thread's last error and passes it to the overload, which takes its text from
// SysErrorMessage. The leak counter is the only state kept here.
std::atomic<size_t> gExpectedLeaks{0};
} // namespace

string SysErrorMessage(uint32_t AErrorCode) {
    Win::WCHAR Buffer[512];
    // No insert arguments are passed, so placeholders such as %1 must stay in the text unexpanded.
    const Win::DWORD Length =
        Win::FormatMessageW(Win::FORMAT_MESSAGE_FROM_SYSTEM | Win::FORMAT_MESSAGE_IGNORE_INSERTS,
                            nullptr, AErrorCode, 0, Buffer, 512, nullptr);
    if (Length == 0) {
        return u"System Error.  Code: " + UIntToStr(AErrorCode) + u".";
    }
    return string(Buffer, Length);
}

void RaiseLastOSError() {
    RaiseLastOSError(Win::GetLastError());
}

void RaiseLastOSError(uint32_t AErrorCode) {
    if (AErrorCode == 0) {
        throw EOSError(u"A call to an OS function failed", 0);
    }
    throw EOSError(u"System Error.  Code: " + UIntToStr(AErrorCode) + u".\r\n" +
                       SysErrorMessage(AErrorCode),
                   AErrorCode);
}

Win::HMODULE SafeLoadLibrary(const string& AName, uint32_t AErrorMode) {
    const Win::UINT Old = Win::SetErrorMode(AErrorMode);
    const Win::HMODULE Module = Win::LoadLibraryW(AName.c_str());
    const Win::DWORD Error = Win::GetLastError();
    Win::SetErrorMode(Old);
    Win::SetLastError(Error); // restoring the mode must not hide why the load failed
    return Module;
}

bool RegisterExpectedMemoryLeak(const void* APointer) {
    // Null succeeds without being counted; a pointer registered twice counts twice, since no
    // addresses are kept.
    if (APointer) {
        gExpectedLeaks.fetch_add(1);
    }
    return true;
}

size_t ExpectedMemoryLeakCount() {
    return gExpectedLeaks.load();
}

} // namespace Orvo
