//===- Orvo/System/OvGlobalThreads.cpp - Ticks, threads and process services --===//
#include "Orvo/System/OvGlobalThreads.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/Rtl/RtlSysInfo.h"
#include "Orvo/Rtl/RtlSysUtils.h"

namespace Orvo {

namespace {

// Serves tick counts from one shared atomic function pointer and wraps the system's thread,
// process, library and version calls. The pointer starts at a resolving stub; the first reading
// runs it, and it stores the function it picked, so later readings go straight there. Re-arming
// the stub makes the next reading choose again. The elapsed-time functions build on this reading
// and on differences that allow for one wrap of the counter.
uint64_t ResolvingTickStub();

// The tick source: one load and one indirect call per reading. Every writer
// stores a valid function, so a reader never calls anything else.
std::atomic<TOvTickSource> gTickSource{&ResolvingTickStub};

uint64_t WidenedTickCount() {
    return Win::GetTickCount();
}

uint64_t ResolvingTickStub() {
    TOvTickSource Source = &WidenedTickCount;
    // GetModuleHandleW takes no reference on the module, so there is nothing to free afterwards.
    if (const Win::HMODULE Kernel = Win::GetModuleHandleW(u"KERNEL32")) {
        if (void* Address = LoadLibFunction(Kernel, u"GetTickCount64")) {
            Source = reinterpret_cast<TOvTickSource>(Address);
        }
    }
    // Threads resolving at once all store the same choice.
    gTickSource.store(Source);
    // Calls the local choice instead of going through gTickSource, so this reading does not depend
    // on what another thread stores there meanwhile.
    return Source();
}

} // namespace

uint64_t Ticks64() {
    return gTickSource.load()();
}

uint32_t Ticks() {
    // The count 0xFFFFFFFF gives 0 and 0x100000000 gives 1.
    return static_cast<uint32_t>(Ticks64() % 0xFFFFFFFFull);
}

uint32_t GetTickDiff(uint32_t AOld, uint32_t ANew) {
    // When the counter wrapped, the two parts on either side of zero are added. From 0xFFFFFFF0 to
    // 0x10 this is 15 + 16 + 1 = 32.
    return ANew >= AOld ? ANew - AOld : 0xFFFFFFFFu - AOld + ANew + 1u;
}

uint64_t GetTickDiff64(uint64_t AOld, uint64_t ANew) {
    return ANew >= AOld ? ANew - AOld : 0xFFFFFFFFFFFFFFFFull - AOld + ANew + 1u;
}

uint32_t GetElapsedTicks(uint64_t AOld) {
    // The cut makes the result start again at 0 after 2^32 ms, about 49.7 days; longer spans need
    // GetElapsedTicks64.
    return static_cast<uint32_t>(GetTickDiff64(AOld, Ticks64()));
}

uint64_t GetElapsedTicks64(uint64_t AOld) {
    return GetTickDiff64(AOld, Ticks64());
}

void InstallTickSourceStub() {
    gTickSource.store(&ResolvingTickStub);
}

TOvTickSource CurrentTickSource() {
    return gTickSource.load();
}

void SetTickSourceForTesting(TOvTickSource ASource) {
    // Null selects the stub, which keeps the rule that the pointer can be called at any time.
    gTickSource.store(ASource ? ASource : &ResolvingTickStub);
}

void RestoreTickSource() {
    InstallTickSourceStub();
}

TThreadID CurrentThreadId() {
    return Win::GetCurrentThreadId();
}

TThreadID CurrentProcessId() {
    return Win::GetCurrentProcessId();
}

bool InMainThread() {
    return Win::GetCurrentThreadId() == MainThreadID;
}

bool IsCurrentThread(const TThread& AThread) {
    return AThread.ThreadID() == Win::GetCurrentThreadId();
}

uintptr_t GetThreadHandle(const TThread& AThread) {
    return AThread.Handle();
}

void OrvoSetThreadPriority(TThread& AThread, TThreadPriority APriority, int32_t APolicy) {
    (void)APolicy; // scheduling policies are not chosen on this platform
    AThread.SetPriority(APriority);
}

void OrvoSleep(uint32_t AMilliseconds) {
    Win::Sleep(AMilliseconds);
}

void SetThreadName(const string& AName, TThreadID AThreadID) {
    TThread::NameThreadForDebugging(StringToAscii(AName), AThreadID);
}

void DebugOutput(const string& AText) {
    Win::OutputDebugStringW(AText.c_str());
}

THandle InterlockedExchangeTHandle(THandle& VTarget, THandle AValue) {
    return TInterlocked::Exchange(VTarget, AValue);
}

TLibHandle InterlockedExchangeTLibHandle(TLibHandle& VTarget, TLibHandle AValue) {
    return TInterlocked::Exchange(VTarget, AValue);
}

void* InterlockedCompareExchangePtr(void*& VTarget, void* AValue, void* AComparand) {
    return TInterlocked::CompareExchange(VTarget, AValue, AComparand);
}

void* LoadLibFunction(Win::HMODULE AModule, const string& AName) {
    // GetProcAddress takes export names only as 8-bit text, hence the narrowing.
    return Win::GetProcAddress(AModule, StringToAscii(AName).c_str());
}

void OrvoRaiseLastError() {
    RaiseLastOSError();
}

int32_t OrvoWindowsMajorVersion() {
    return Win32MajorVersion;
}
int32_t OrvoWindowsMinorVersion() {
    return Win32MinorVersion;
}
int32_t OrvoWindowsPlatform() {
    return Win32Platform;
}
uint16_t OrvoWindowsBuildNumber() {
    return static_cast<uint16_t>(Win32BuildNumber & 0xFFFF);
}

bool OrvoCheckWindowsVersion(int32_t AMajor, int32_t AMinor) {
    const int32_t Major = OrvoWindowsMajorVersion();
    // The minor number counts only when the major numbers are equal. Asked for 6.2, version 10.0
    // passes by its major number, while 6.1 fails by its minor one.
    return Major > AMajor || (Major == AMajor && OrvoWindowsMinorVersion() >= AMinor);
}

} // namespace Orvo
