//===- Orvo/Platform/Kernel32.h - The kernel functions the units call ---------===//
//
// Thread-local last error, tick counts, sleeping, thread and process ids,
// debugger output and system error texts, with the Windows calling contract.
// The same functions are exported by the built-in module "KERNEL32".
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

namespace Orvo::Win {

///@{
/// The calling thread's last error code.
DWORD GetLastError();
void SetLastError(DWORD ACode);
///@}

///@{
/// Milliseconds since the system started, from the monotonic clock.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
///@}

/// Suspends the calling thread; interrupted sleeps resume for the rest.
void Sleep(DWORD AMilliseconds);

///@{
/// The kernel's id of the calling thread (gettid) and of the process.
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
///@}

/// True when a tracer (debugger) is attached to the process.
BOOL IsDebuggerPresent();
/// Writes the text to standard error when a debugger is attached; otherwise
/// does nothing.
void OutputDebugStringW(LPCWSTR AText);

///@{
/// FormatMessageW flags: leave inserts as they are, take the message from the
/// system, arguments as an array (the only combination used here is the first two).
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
///@}

/// The system's text for AMessageId (FORMAT_MESSAGE_FROM_SYSTEM only), written
/// to ABuffer with its terminating NUL. Returns the count of characters
/// without the NUL, or 0 with the last error set: ERROR_MR_MID_NOT_FOUND
/// (317) for an unknown code, ERROR_INSUFFICIENT_BUFFER when ASize is too small.
DWORD FormatMessageW(DWORD AFlags, const void* ASource, DWORD AMessageId, DWORD ALanguageId,
                     LPWSTR ABuffer, DWORD ASize, void* AArguments);

/// The text FormatMessageW gives for a code, as a plain pointer to ASCII; null
/// for an unknown code. For the platform's own callers.
const char* SystemErrorText(DWORD ACode);

/// The system error code for a POSIX errno (file and process calls).
DWORD Win32ErrorFromErrno(int AErrno);

} // namespace Orvo::Win
