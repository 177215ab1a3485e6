//===- Orvo/Rtl/RtlSysUtils.h - System error texts and library loading --------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"
#include "Orvo/Rtl/RtlException.h"

namespace Orvo {

/// The system's text for an error code; for a code the system has no text
/// for, "System Error.  Code: N." in the runtime's manner.
string SysErrorMessage(uint32_t AErrorCode);

///@{
/// Raises EOSError for the calling thread's last error ("System Error.  Code:
/// N.\r\n<text>"); never returns.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(uint32_t AErrorCode);
///@}

/// Loads a library with the given error mode in force for the call, then
/// restores the previous mode. Returns 0 with the last error set on failure.
Win::HMODULE SafeLoadLibrary(const string& AName,
                             uint32_t AErrorMode = 0x8000 /* SEM_NOOPENFILEERRORBOX */);

/// Marks a block as meant to live until the process ends; always succeeds.
bool RegisterExpectedMemoryLeak(const void* APointer);
/// The number of blocks registered so far.
size_t ExpectedMemoryLeakCount();

} // namespace Orvo
