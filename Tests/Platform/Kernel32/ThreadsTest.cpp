//===- Tests/Platform/Kernel32/ThreadsTest.cpp - Thread naming and priority --------===//
#include "Orvo/Platform/Threads.h"
#include "Orvo/Platform/Kernel32.h"

#include <gtest/gtest.h>

using namespace Orvo::Win;

TEST(PlatformThreads, PriorityLevelsMapToNiceValues) {
    struct TCase {
        INT Priority;
        int Nice;
    };
    const TCase Cases[] = {
        {THREAD_PRIORITY_IDLE, 19},           {-3, 19}, // below lowest counts as idle
        {THREAD_PRIORITY_LOWEST, 10},         {THREAD_PRIORITY_BELOW_NORMAL, 5},
        {THREAD_PRIORITY_NORMAL, 0},          {THREAD_PRIORITY_ABOVE_NORMAL, -5},
        {THREAD_PRIORITY_HIGHEST, -10},       {3, -10},
        {THREAD_PRIORITY_TIME_CRITICAL, -20},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Priority);
        EXPECT_EQ(NiceValueForPriority(C.Priority), C.Nice);
    }
}

TEST(PlatformThreads, UnknownThreadFailsWithTheLastError) {
    const DWORD NoSuchThread = 0x7FFFFFF0u;
    SetLastError(0);
    EXPECT_EQ(SetThreadNameById(NoSuchThread, "x"), kFalse);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(GetThreadNameById(NoSuchThread), "");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(SetThreadPriorityById(NoSuchThread, THREAD_PRIORITY_NORMAL), kFalse);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    int Nice = 1234;
    EXPECT_EQ(GetThreadNiceValueById(NoSuchThread, Nice), kFalse);
    EXPECT_EQ(Nice, 1234); // unchanged on failure
}
