//===- Orvo/Platform/Threads.h - Thread naming and scheduling priority --------===//
//
// The few thread services the runtime's thread class needs beyond what the
// C++ standard library offers: naming a thread for debuggers and setting a
// thread's scheduling priority. Threads are identified by the kernel's thread
// id (the value GetCurrentThreadId returns).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

#include <string>
#include <string_view>

namespace Orvo::Win {

/// The longest thread name the system keeps, in bytes; longer names are cut.
constexpr size_t kMaxThreadNameLength = 15;

/// Names thread AThreadId of this process (the calling thread when AThreadId
/// is its own id). The name is cut to kMaxThreadNameLength bytes. Returns
/// kFalse with the last error set when the thread does not exist or cannot be
/// named; the name is then unchanged.
BOOL SetThreadNameById(DWORD AThreadId, std::string_view AName);

/// The current name of thread AThreadId of this process; empty with the last
/// error set when it cannot be read.
std::string GetThreadNameById(DWORD AThreadId);

///@{
/// Windows thread priority levels.
constexpr INT THREAD_PRIORITY_IDLE = -15;
constexpr INT THREAD_PRIORITY_LOWEST = -2;
constexpr INT THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr INT THREAD_PRIORITY_NORMAL = 0;
constexpr INT THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr INT THREAD_PRIORITY_HIGHEST = 2;
constexpr INT THREAD_PRIORITY_TIME_CRITICAL = 15;
///@}

/// The scheduler's nice value (19 lowest to -20 highest) that stands for a
/// Windows priority level on this system: idle 19, lowest 10, below normal 5,
/// normal 0, above normal -5, highest -10, time critical -20. Levels between
/// the named ones take the nice value of the nearest named level below.
int NiceValueForPriority(INT APriority);

/// Applies the nice value for APriority to thread AThreadId of this process.
/// Returns kFalse with the last error (ERROR_ACCESS_DENIED when the process
/// may not raise priorities, ERROR_INVALID_HANDLE for an unknown thread) when
/// the system refuses; the thread's scheduling is then unchanged.
BOOL SetThreadPriorityById(DWORD AThreadId, INT APriority);

/// The nice value thread AThreadId runs with; kFalse with the last error set
/// when it cannot be read (VNice unchanged).
BOOL GetThreadNiceValueById(DWORD AThreadId, int& VNice);

} // namespace Orvo::Win
