//===- Orvo/Platform/Linux/Kernel32/Threads.cpp - Thread naming and priority over Linux -===//
#include "Orvo/Platform/Threads.h"

#include "Orvo/Platform/Kernel32.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cerrno>
#include <fstream>

namespace Orvo::Win {

namespace {

// Names threads of this process and sets or reads their nice values, all by thread id. The calling
// thread is renamed through pthreads, another one through its comm file, and names are read back
// from that file. Failures go through FailWithErrno, which turns an errno into the last error.
std::string CommPath(DWORD AThreadId) {
    return "/proc/self/task/" + std::to_string(AThreadId) + "/comm";
}

BOOL FailWithErrno(int AErrno) {
    SetLastError(Win32ErrorFromErrno(AErrno));
    return kFalse;
}

} // namespace

BOOL SetThreadNameById(DWORD AThreadId, std::string_view AName) {
    // Cut first, because pthread_setname_np refuses a name that is too long instead of shortening
    // it; the copy also supplies the terminating NUL.
    const std::string Name(AName.substr(0, kMaxThreadNameLength));
    if (AThreadId == GetCurrentThreadId()) {
        const int Error = pthread_setname_np(pthread_self(), Name.c_str());
        return Error == 0 ? kTrue : FailWithErrno(Error);
    }
    // Another thread of this process: the kernel's comm file of that task.
    std::ofstream Comm(CommPath(AThreadId));
    if (!Comm) {
        return FailWithErrno(EBADF);
    }
    Comm << Name;
    // Forces the write now, so that the stream state tested next includes the kernel's answer.
    Comm.flush();
    return Comm ? kTrue : FailWithErrno(EINVAL);
}

std::string GetThreadNameById(DWORD AThreadId) {
    std::ifstream Comm(CommPath(AThreadId));
    std::string Name;
    if (!Comm || !std::getline(Comm, Name)) {
        FailWithErrno(EBADF);
        return {};
    }
    return Name;
}

// The tests run from high to low, so a value between two levels takes the lower one: 5 lies above
// HIGHEST (2) and below TIME_CRITICAL (15) and gives -10.
int NiceValueForPriority(INT APriority) {
    if (APriority >= THREAD_PRIORITY_TIME_CRITICAL) {
        return -20;
    }
    if (APriority >= THREAD_PRIORITY_HIGHEST) {
        return -10;
    }
    if (APriority >= THREAD_PRIORITY_ABOVE_NORMAL) {
        return -5;
    }
    if (APriority >= THREAD_PRIORITY_NORMAL) {
        return 0;
    }
    if (APriority >= THREAD_PRIORITY_BELOW_NORMAL) {
        return 5;
    }
    if (APriority >= THREAD_PRIORITY_LOWEST) {
        return 10;
    }
    return 19;
}

BOOL SetThreadPriorityById(DWORD AThreadId, INT APriority) {
    // On Linux the nice value of PRIO_PROCESS with a thread id is per thread.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(AThreadId), NiceValueForPriority(APriority)) ==
        -1) {
        const int Error = errno;
        // A missing thread gives the same error here as in the name functions.
        return FailWithErrno(Error == ESRCH ? EBADF : Error);
    }
    return kTrue;
}

BOOL GetThreadNiceValueById(DWORD AThreadId, int& VNice) {
    // -1 is also a legitimate nice value, so only an errno cleared beforehand can tell it from a
    // failure.
    errno = 0;
    const int Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(AThreadId));
    if (Nice == -1 && errno != 0) {
        const int Error = errno;
        return FailWithErrno(Error == ESRCH ? EBADF : Error);
    }
    VNice = Nice;
    return kTrue;
}

} // namespace Orvo::Win
