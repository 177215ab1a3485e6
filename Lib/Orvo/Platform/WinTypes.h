//===- Orvo/Platform/WinTypes.h - Windows-style types and error codes ---------===//
//
// The fixed-width names the platform functions are declared with, and the
// system error codes the library's platform layer reports. Our own
// declarations: no platform SDK header is used.
//
//===----------------------------------------------------------------------===//
#pragma once

// Every header that declares or uses the Windows Sockets names comes through
// here. Those names (htons, s6_addr, AF_INET, POLLIN, FIONBIO, ...) are macros
// in the POSIX socket headers, so one included earlier would turn the
// declarations below into dozens of unrelated errors; say what is wrong once.
#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_NETINET_TCP_H) ||                 \
    defined(_ARPA_INET_H) || defined(_NETDB_H) || defined(_SYS_POLL_H) || defined(_SYS_IOCTL_H)
#error "Orvo System headers cannot share a translation unit with the POSIX socket headers \
(<sys/socket.h>, <netinet/in.h>, <arpa/inet.h>, <netdb.h>, <poll.h>, <sys/ioctl.h>, ...): \
their macros rename the Windows Sockets names. Use them in a separate source file."
#endif

#include <cstdint>

namespace Orvo::Win {

///@{
/// The Windows integer types with their Windows widths: DWORD, ULONG and LONG
/// are 32-bit here as on Windows; BOOL is a 32-bit integer, non-zero for true.
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t; // 32-bit, as on Windows (never 'unsigned long' here)
using ULONG = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using INT = int32_t;
using BOOL = int32_t;
using ULONGLONG = uint64_t;
using LONGLONG = int64_t;
///@}
///@{
/// A UTF-16 code unit and the pointers to NUL-terminated UTF-16 and 8-bit texts.
using WCHAR = char16_t; // UTF-16 code unit (wchar_t is 32-bit on this platform)
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
///@}
///@{
/// Pointer-sized values: a kernel object handle, a module handle (0 for none),
/// an untyped function address, and unsigned pointer-sized integers.
using HANDLE = uintptr_t;
using HMODULE = uintptr_t;
using FARPROC = void*;
using ULONG_PTR = uintptr_t;
using SIZE_T = uintptr_t;
///@}

///@{
/// The BOOL results of the platform calls: kTrue for success, kFalse with the
/// code in the thread's last error.
constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;
///@}
/// The handle a failed file or object creation returns; never an open handle.
constexpr HANDLE INVALID_HANDLE_VALUE = ~static_cast<HANDLE>(0);
/// A wait without time limit.
constexpr DWORD INFINITE = 0xFFFFFFFFu;

// System error codes.
///@{
/// The system error codes the platform calls set as the thread's last error
/// (GetLastError), with their Windows numbers; RaiseLastOSError and
/// SysErrorMessage give their texts.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
constexpr DWORD ERROR_ADDRESS_NOT_ASSOCIATED = 1228;
constexpr DWORD ERROR_TIMEOUT = 1460;
///@}

} // namespace Orvo::Win
