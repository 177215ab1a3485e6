//===- Orvo/Platform/Linux/Kernel32/Kernel32.cpp - KERNEL32 over POSIX -----------------===//
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Kernel32Files.h"
#include "Orvo/Platform/Kernel32Locale.h"

#include "Orvo/Platform/CodePages.h"
#include "Orvo/Platform/Files.h"

#include "Orvo/Platform/Linux/Loader/BuiltinModules.h"
#include "Orvo/Platform/WinsockErrors.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace Orvo::Win {

namespace {

// Provides the basic KERNEL32 services on Linux: the last error, clocks, sleeping, ids, debugger
// output and system messages, plus the export table that offers them by name. The last error is
// kept per thread, so a failure in one thread never disturbs another's GetLastError.
// Win32ErrorFromErrno turns errno values into the codes that the file calls store there, and
// FormatMessageW turns codes into text through SystemErrorText. The export table also lists the
// file, module, code page and locale functions, and Kernel32Module hands it out under the DLL's
// name.
thread_local DWORD tLastError = 0;

// Both parts are widened to 64 bits before the arithmetic, and the nanoseconds are rounded down:
// 12 s and 345678901 ns give 12345.
ULONGLONG MonotonicMilliseconds() {
    timespec Now{};
    // CLOCK_BOOTTIME counts suspended time too, as the system's uptime does.
    clock_gettime(CLOCK_BOOTTIME, &Now);
    return static_cast<ULONGLONG>(Now.tv_sec) * 1000u +
           static_cast<ULONGLONG>(Now.tv_nsec) / 1000000u;
}

// Pairs a Win32 code with a string literal, so SystemErrorText can return the pointer without
// anyone having to free it.
struct TSystemText {
    DWORD Code;
    const char* Text;
};

// Searched from the top, so the order is free, but a repeated code would only ever yield its first
// text. Keep the texts plain ASCII: FormatMessageW widens them byte by byte without decoding.
constexpr TSystemText kSystemTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "The function is not valid for this object."},
    {ERROR_FILE_NOT_FOUND, "The file could not be found."},
    {ERROR_PATH_NOT_FOUND, "The path could not be found."},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open."},
    {ERROR_ACCESS_DENIED, "Access was denied."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory to complete the operation."},
    {ERROR_INVALID_DATA, "The data is not valid."},
    {ERROR_OUTOFMEMORY, "There is not enough storage to complete the operation."},
    {ERROR_WRITE_PROTECT, "The medium is write-protected."},
    {ERROR_SHARING_VIOLATION, "The file is in use by another process."},
    {ERROR_LOCK_VIOLATION, "A part of the file is locked by another process."},
    {ERROR_HANDLE_EOF, "The end of the file was reached."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file already exists."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {ERROR_BROKEN_PIPE, "The pipe has been closed at the other end."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not available on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer passed to the call is too small."},
    {ERROR_INVALID_NAME, "The file name, directory name or volume label is not valid."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "The object already exists."},
    {ERROR_BAD_EXE_FORMAT, "The module is not a valid program for this system."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name is too long."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_INVALID_FLAGS, "The flags are not valid."},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target code page."},
    {ERROR_DLL_INIT_FAILED, "The start-up routine of a module failed."},
    {ERROR_TIMEOUT, "The operation returned because its time-out expired."},
};

// Set by FormatMessageW when neither the table above nor WinsockErrorText has a text for the code.
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

} // namespace

DWORD GetLastError() {
    return tLastError;
}
void SetLastError(DWORD ACode) {
    tLastError = ACode;
}

// Keeps the low 32 bits, so the value wraps to 0 after 4294967296 ms, about 49.7 days. Unsigned
// subtraction of two readings still gives the right interval across one wrap; GetTickCount64
// avoids the matter.
DWORD GetTickCount() {
    return static_cast<DWORD>(MonotonicMilliseconds());
}
ULONGLONG GetTickCount64() {
    return MonotonicMilliseconds();
}

void Sleep(DWORD AMilliseconds) {
    // Splits the time because tv_nsec must stay below one second: 1500 ms becomes 1 s and
    // 500000000 ns.
    timespec Remaining{static_cast<time_t>(AMilliseconds / 1000),
                       static_cast<long>(AMilliseconds % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the time left in Remaining, so the next
    // round waits only for the rest rather than starting over.
    while (nanosleep(&Remaining, &Remaining) == -1 && errno == EINTR) {
    }
}

DWORD GetCurrentThreadId() {
    // The kernel's thread id is fetched once per thread and then served from the thread-local
    // copy, sparing later calls the system call.
    thread_local const DWORD tId = static_cast<DWORD>(syscall(SYS_gettid));
    return tId;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

BOOL IsDebuggerPresent() {
    // If the file cannot be opened, the first getline fails and the answer is kFalse.
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line)) {
        if (Line.rfind("TracerPid:", 0) == 0) {
            // The prefix is 10 characters long, so parsing starts just after the colon; strtol
            // skips the white space before the number. The kernel writes 0 when no process is
            // tracing this one.
            return std::strtol(Line.c_str() + 10, nullptr, 10) != 0 ? kTrue : kFalse;
        }
    }
    return kFalse;
}

void OutputDebugStringW(LPCWSTR AText) {
    // Without a debugger the text is dropped. The check is made anew on each call, so a debugger
    // attached or detached while the program runs is noticed.
    if (!AText || !IsDebuggerPresent()) {
        return;
    }
    std::string Text;
    for (; *AText; ++AText) {
        // Works on UTF-16 units, not characters, so a surrogate pair comes out as two question
        // marks.
        Text.push_back(*AText < 0x80 ? static_cast<char>(*AText) : '?');
    }
    // The text goes through "%s" because a percent sign in it would otherwise be taken as a
    // conversion.
    std::fprintf(stderr, "%s", Text.c_str());
}

// Codes without an entry in the table go on to WinsockErrorText, whose result is returned as it
// is. Callers must be ready for null, as FormatMessageW is.
const char* SystemErrorText(DWORD ACode) {
    for (const auto& T : kSystemTexts) {
        if (T.Code == ACode) {
            return T.Text;
        }
    }
    return WinsockErrorText(static_cast<int32_t>(ACode));
}

// Only system messages are supported; the source, language and insert arguments are ignored. A
// return of 0 means failure with the last error set, while success leaves the last error as it
// was.
DWORD FormatMessageW(DWORD AFlags, const void*, DWORD AMessageId, DWORD, LPWSTR ABuffer,
                     DWORD ASize, void*) {
    if (!(AFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !ABuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* Text = SystemErrorText(AMessageId);
    if (!Text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const size_t Length = std::strlen(Text);
    // ASize counts UTF-16 units and must include the terminator, while the returned length leaves
    // it out: "Access was denied." needs room for 19 and returns 18. A buffer that is too small is
    // left untouched.
    if (ASize < Length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t I = 0; I < Length; ++I) {
        // Going through unsigned char prevents sign extension where char is signed.
        ABuffer[I] = static_cast<unsigned char>(Text[I]);
    }
    ABuffer[Length] = 0;
    return static_cast<DWORD>(Length);
}

// Several errno values share one code, so the mapping cannot be reversed. It reads only its
// argument and leaves the last error alone; storing the result is the caller's work.
DWORD Win32ErrorFromErrno(int AErrno) {
    switch (AErrno) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EBUSY:
    // Running programs cannot be opened for writing on Linux; that refusal is reported as a file
    // in use.
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOSYS:
        return ERROR_CALL_NOT_IMPLEMENTED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    // Linux gives EISDIR when a directory is opened for writing or read like a file.
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    // Also takes EAGAIN, which is why CreateFileW tests for EWOULDBLOCK itself before translating
    // a failed lock.
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

namespace Linux {

namespace {

// The casts erase the signatures, so the compiler cannot check a caller that gets a function by
// name: it must cast the address back to the exact type. A new function needs its own entry here
// to be part of the module.
const TModuleExport kKernel32Exports[] = {
    {"GetLastError", reinterpret_cast<void*>(&GetLastError)},
    {"SetLastError", reinterpret_cast<void*>(&SetLastError)},
    {"GetTickCount", reinterpret_cast<void*>(&GetTickCount)},
    {"GetTickCount64", reinterpret_cast<void*>(&GetTickCount64)},
    {"Sleep", reinterpret_cast<void*>(&Sleep)},
    {"GetCurrentThreadId", reinterpret_cast<void*>(&GetCurrentThreadId)},
    {"GetCurrentProcessId", reinterpret_cast<void*>(&GetCurrentProcessId)},
    {"IsDebuggerPresent", reinterpret_cast<void*>(&IsDebuggerPresent)},
    {"OutputDebugStringW", reinterpret_cast<void*>(&OutputDebugStringW)},
    {"FormatMessageW", reinterpret_cast<void*>(&FormatMessageW)},
    {"LoadLibraryW", reinterpret_cast<void*>(&LoadLibraryW)},
    {"LoadLibraryA", reinterpret_cast<void*>(&LoadLibraryA)},
    {"GetModuleHandleW", reinterpret_cast<void*>(&GetModuleHandleW)},
    {"GetProcAddress", reinterpret_cast<void*>(&GetProcAddress)},
    {"FreeLibrary", reinterpret_cast<void*>(&FreeLibrary)},
    {"SetErrorMode", reinterpret_cast<void*>(&SetErrorMode)},
    {"CompareStringW", reinterpret_cast<void*>(&CompareStringW)},
    {"GetACP", reinterpret_cast<void*>(&GetACP)},
    {"GetOEMCP", reinterpret_cast<void*>(&GetOEMCP)},
    {"GetCPInfoExW", reinterpret_cast<void*>(&GetCPInfoExW)},
    {"MultiByteToWideChar", reinterpret_cast<void*>(&MultiByteToWideChar)},
    {"WideCharToMultiByte", reinterpret_cast<void*>(&WideCharToMultiByte)},
    {"CreateFileW", reinterpret_cast<void*>(&CreateFileW)},
    {"ReadFile", reinterpret_cast<void*>(&ReadFile)},
    {"WriteFile", reinterpret_cast<void*>(&WriteFile)},
    {"SetFilePointerEx", reinterpret_cast<void*>(&SetFilePointerEx)},
    {"GetFileSizeEx", reinterpret_cast<void*>(&GetFileSizeEx)},
    {"GetFileSize", reinterpret_cast<void*>(&GetFileSize)},
    {"SetEndOfFile", reinterpret_cast<void*>(&SetEndOfFile)},
    {"CloseHandle", reinterpret_cast<void*>(&CloseHandle)},
    {"GetFileAttributesW", reinterpret_cast<void*>(&GetFileAttributesW)},
};

const TModuleDefinition kKernel32{"KERNEL32.DLL", kKernel32Exports};

} // namespace

// Returns a reference to a constant that lives as long as the program, so the caller neither
// copies nor frees it.
const TModuleDefinition& Kernel32Module() {
    return kKernel32;
}

} // namespace Linux

} // namespace Orvo::Win
