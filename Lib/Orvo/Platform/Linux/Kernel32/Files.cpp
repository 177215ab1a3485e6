//===- Orvo/Platform/Linux/Kernel32/Files.cpp - File handles over POSIX descriptors ----===//
#include "Orvo/Platform/Files.h"

#include "Orvo/Platform/Linux/Kernel32/FileNames.h"

#include "Orvo/Platform/Kernel32.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

namespace Orvo::Win {

namespace {

// Carries out the Win32 file calls directly on POSIX descriptors: the handle CreateFileW returns
// is the descriptor number itself, and the other calls cast it back to int. Share modes become
// flock locks taken while opening, so they last until the descriptor is closed. Failures end in
// one helper that records the thread's last error and yields kFalse, with errno translated by
// Win32ErrorFromErrno first.
BOOL FailWith(DWORD ACode) {
    SetLastError(ACode);
    return kFalse;
}

// Must run before anything else can change errno. Paths that close the descriptor first save the
// translated code and use FailWith instead.
BOOL FailFromErrno() {
    return FailWith(Win32ErrorFromErrno(errno));
}

int OpenFlags(DWORD AAccess, DWORD ACreation) {
    // O_CLOEXEC keeps the descriptor out of programs started with exec. With neither generic right
    // set, the mode falls to O_RDONLY.
    int Flags = O_CLOEXEC;
    const bool Read = AAccess & GENERIC_READ;
    const bool Write = AAccess & GENERIC_WRITE;
    Flags |= Read && Write ? O_RDWR : (Write ? O_WRONLY : O_RDONLY);
    switch (ACreation) {
    case CREATE_NEW:
        return Flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS:
        // The same flags as OPEN_ALWAYS; CreateFileW does the emptying itself later.
        return Flags | O_CREAT;
    case OPEN_ALWAYS:
        return Flags | O_CREAT;
    case TRUNCATE_EXISTING:
        return Flags | O_TRUNC;
    default:
        // Reached for OPEN_EXISTING, because CreateFileW has already refused codes outside the
        // valid range.
        return Flags;
    }
}

/// The flock operation that stands for a share mode, or 0 for none.
int LockFor(DWORD AAccess, DWORD AShareMode) {
    const bool SharesRead = AShareMode & FILE_SHARE_READ;
    const bool SharesWrite = AShareMode & FILE_SHARE_WRITE;
    if (SharesWrite && SharesRead) {
        return 0;
    }
    // Readers that share reading hold LOCK_SH side by side. A writer sharing only reading takes
    // LOCK_EX, so it and such a reader exclude each other, whichever opens first.
    if (SharesRead) {
        return (AAccess & GENERIC_WRITE) ? LOCK_EX : LOCK_SH;
    }
    return LOCK_EX;
}

// A range test is enough because the five creation codes are consecutive, from CREATE_NEW (1) to
// TRUNCATE_EXISTING (5).
bool IsValidCreation(DWORD ACreation) {
    return ACreation >= CREATE_NEW && ACreation <= TRUNCATE_EXISTING;
}

} // namespace

// The security attributes, the flags and attributes, and the template handle are accepted but
// ignored.
HANDLE CreateFileW(LPCWSTR AName, DWORD AAccess, DWORD AShareMode, void*, DWORD ACreation, DWORD,
                   HANDLE) {
    std::string Path;
    if (!Linux::FileNameToUtf8(AName, Path) || !IsValidCreation(ACreation)) {
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int Fd;
    do {
        Fd = open(Path.c_str(), OpenFlags(AAccess, ACreation), 0666);
    } while (Fd == -1 && errno == EINTR);
    if (Fd == -1) {
        FailFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    if (const int Lock = LockFor(AAccess, AShareMode)) {
        int Rc;
        do {
            // LOCK_NB makes a conflict fail at once with EWOULDBLOCK; without it the open would
            // wait for the other holder.
            Rc = flock(Fd, Lock | LOCK_NB);
        } while (Rc == -1 && errno == EINTR);
        if (Rc == -1) {
            // Translated before close(), which may overwrite errno.
            const DWORD Code =
                errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno);
            close(Fd);
            FailWith(Code);
            return INVALID_HANDLE_VALUE;
        }
    }
    // CREATE_ALWAYS empties an existing file only once the lock is held, so a
    // refused open leaves the other holder's data alone.
    if (ACreation == CREATE_ALWAYS && ftruncate(Fd, 0) == -1) {
        const DWORD Code = Win32ErrorFromErrno(errno);
        close(Fd);
        FailWith(Code);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<HANDLE>(Fd);
}

BOOL ReadFile(HANDLE AFile, void* ABuffer, DWORD ACount, DWORD* ARead, void* AOverlapped) {
    if (ARead) {
        *ARead = 0;
    }
    if (AOverlapped || (!ABuffer && ACount)) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    ssize_t Got;
    do {
        // One read only: a short count is a success, and end of file gives kTrue with a count of
        // 0.
        Got = read(static_cast<int>(AFile), ABuffer, ACount);
    } while (Got == -1 && errno == EINTR);
    if (Got == -1) {
        return FailFromErrno();
    }
    if (ARead) {
        *ARead = static_cast<DWORD>(Got);
    }
    return kTrue;
}

BOOL WriteFile(HANDLE AFile, const void* ABuffer, DWORD ACount, DWORD* AWritten,
               void* AOverlapped) {
    if (AWritten) {
        *AWritten = 0;
    }
    if (AOverlapped || (!ABuffer && ACount)) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    const auto* P = static_cast<const char*>(ABuffer);
    DWORD Done = 0;
    // write() may take only part of the data: if it takes 60 of 100 bytes, the next round passes P
    // + 60 and 40. A failure midway still reports the bytes already written. A count of zero makes
    // no system call.
    while (Done < ACount) {
        const ssize_t Put = write(static_cast<int>(AFile), P + Done, ACount - Done);
        if (Put == -1) {
            if (errno == EINTR) {
                continue;
            }
            if (AWritten) {
                *AWritten = Done;
            }
            return FailFromErrno();
        }
        Done += static_cast<DWORD>(Put);
    }
    if (AWritten) {
        *AWritten = Done;
    }
    return kTrue;
}

BOOL SetFilePointerEx(HANDLE AFile, LONGLONG ADistance, LONGLONG* ANewPosition, DWORD AMethod) {
    int Whence;
    switch (AMethod) {
    case FILE_BEGIN:
        Whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        Whence = SEEK_CUR;
        break;
    case FILE_END:
        Whence = SEEK_END;
        break;
    default:
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    // Pipes and sockets cannot seek; their ESPIPE has no case in Win32ErrorFromErrno and so
    // becomes ERROR_INVALID_FUNCTION.
    const off_t Pos = lseek(static_cast<int>(AFile), static_cast<off_t>(ADistance), Whence);
    if (Pos == -1) {
        return FailFromErrno();
    }
    if (ANewPosition) {
        *ANewPosition = Pos;
    }
    return kTrue;
}

BOOL GetFileSizeEx(HANDLE AFile, LONGLONG* ASize) {
    struct stat St {};
    if (!ASize) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    if (fstat(static_cast<int>(AFile), &St) == -1) {
        return FailFromErrno();
    }
    *ASize = St.st_size;
    return kTrue;
}

DWORD GetFileSize(HANDLE AFile, DWORD* AHigh) {
    LONGLONG Size = 0;
    if (!GetFileSizeEx(AFile, &Size)) {
        return INVALID_FILE_SIZE;
    }
    // A size of 0x140000000 gives 1 here and 0x40000000 as the return value.
    if (AHigh) {
        *AHigh = static_cast<DWORD>(static_cast<ULONGLONG>(Size) >> 32);
    }
    SetLastError(ERROR_SUCCESS); // a low part of 0xFFFFFFFF is then not a failure
    return static_cast<DWORD>(Size);
}

BOOL SetEndOfFile(HANDLE AFile) {
    // Seeking by 0 from the current position only reads it. ftruncate then cuts the file there, or
    // extends it with zero bytes if the position lies past the end.
    const off_t Pos = lseek(static_cast<int>(AFile), 0, SEEK_CUR);
    if (Pos == -1 || ftruncate(static_cast<int>(AFile), Pos) == -1) {
        return FailFromErrno();
    }
    return kTrue;
}

BOOL CloseHandle(HANDLE AObject) {
    // Checked before the cast to int, which could turn a larger value into the number of some
    // other open descriptor.
    if (AObject == INVALID_HANDLE_VALUE ||
        AObject > static_cast<HANDLE>(std::numeric_limits<int>::max())) {
        return FailWith(ERROR_INVALID_HANDLE);
    }
    // close() is not retried on EINTR: the descriptor is released either way.
    if (close(static_cast<int>(AObject)) == -1 && errno != EINTR) {
        return FailFromErrno();
    }
    return kTrue;
}

} // namespace Orvo::Win
