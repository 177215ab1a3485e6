//===- Orvo/System/OvGlobalThreads.h - Ticks, threads and process services ----===//
//
// Part of unit OvGlobal: a millisecond tick counter with wrap-safe
// differences, thread identity, naming and priority, sleeping, a local event,
// debugger output, atomic exchange of handles, pointers, objects and interface
// references, late binding of library functions, the platform's version and
// raising of operating-system errors.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlInterface.h"
#include "Orvo/Rtl/RtlSync.h"
#include "Orvo/Rtl/RtlThread.h"
#include "Orvo/Rtl/RtlTypes.h"

#include <atomic>

namespace Orvo {

// ---- Ticks -------------------------------------------------------------

/// A 64-bit millisecond tick source.
using TOvTickSource = uint64_t (*)();

/// The current 64-bit tick count (milliseconds since the system started).
/// The first call resolves the source: GetTickCount64 of module "KERNEL32"
/// when it is there, else GetTickCount widened to 64 bits (which wraps to 0
/// after 2^32 ms). Safe from any thread.
uint64_t Ticks64();
/// Ticks64 modulo 4294967295 (0xFFFFFFFF, not 2^32): never 0xFFFFFFFF.
uint32_t Ticks();
/// Milliseconds from AOld to ANew modulo 2^32 (wrap-safe).
uint32_t GetTickDiff(uint32_t AOld, uint32_t ANew);
/// Milliseconds from AOld to ANew modulo 2^64.
uint64_t GetTickDiff64(uint64_t AOld, uint64_t ANew);
/// GetTickDiff64(AOld, Ticks64()) cut to its low 32 bits.
uint32_t GetElapsedTicks(uint64_t AOld);
/// GetTickDiff64(AOld, Ticks64()).
uint64_t GetElapsedTicks64(uint64_t AOld);

/// Arms the tick source with its resolving stub; the unit's start-up calls it.
void InstallTickSourceStub();
/// The function the tick source currently calls (the stub until the first
/// reading), for inspection.
TOvTickSource CurrentTickSource();
/// Replaces the tick source (tests drive the wrap rules with it). The
/// replacement stays until RestoreTickSource or the next start-up.
void SetTickSourceForTesting(TOvTickSource ASource);
/// Re-arms the resolving stub, so that the next reading resolves again.
void RestoreTickSource();

// ---- Threads and process --------------------------------------------------

///@{
/// The kernel's id of the calling thread and of the process.
TThreadID CurrentThreadId();
TThreadID CurrentProcessId();
///@}
/// True on the thread that started the process (MainThreadID).
bool InMainThread();
/// True when AThread is the calling thread.
bool IsCurrentThread(const TThread& AThread);
/// The thread object's system handle.
uintptr_t GetThreadHandle(const TThread& AThread);
/// Sets the thread's Priority. APolicy is not used on this platform.
void OrvoSetThreadPriority(TThread& AThread, TThreadPriority APriority, int32_t APolicy = -1);
/// Suspends the calling thread for AMilliseconds.
void OrvoSleep(uint32_t AMilliseconds);
/// Names thread AThreadID (all bits set: the calling thread) for debuggers;
/// the name is narrowed to 8 bits and cut to the system's 15 bytes.
void SetThreadName(const string& AName, TThreadID AThreadID = static_cast<TThreadID>(-1));
/// Writes the text to an attached debugger; without one nothing happens.
void DebugOutput(const string& AText);

/// An unnamed, process-local event.
class TOvLocalEvent : public TEvent {
public:
    /// An event with the initial state and reset mode (note the order: state first).
    TOvLocalEvent(bool AInitialState, bool AManualReset) : TEvent(AManualReset, AInitialState) {}
    /// Waits without a time limit; returns the wait result.
    TWaitResult WaitForEver() { return WaitFor(INFINITE); }
};

// ---- Atomic exchange (full barriers) ----------------------------------------

///@{
/// A system handle and a module handle, as the exchange operations take them.
using THandle = Win::HANDLE;
using TLibHandle = Win::HMODULE;
///@}

///@{
/// Stores AValue into the handle variable and returns its previous content.
THandle InterlockedExchangeTHandle(THandle& VTarget, THandle AValue);
TLibHandle InterlockedExchangeTLibHandle(TLibHandle& VTarget, TLibHandle AValue);
///@}

/// Stores AValue when the target equals AComparand; returns the previous
/// content in every case.
void* InterlockedCompareExchangePtr(void*& VTarget, void* AValue, void* AComparand);

/// InterlockedCompareExchangePtr for a typed pointer.
template <class T> T* InterlockedCompareExchangeObj(T*& VTarget, T* AValue, T* AComparand) {
    return TInterlocked::CompareExchange(VTarget, AValue, AComparand);
}

/// Compare-and-exchange of an interface reference with exact counting: the
/// result is the previous content as a reference of the caller's. When the
/// exchange happens the target holds one reference to AValue and the
/// reference it held to the previous content passes to the result; when it
/// does not, the target and AValue's count are unchanged. Made for
/// publishing a shared instance once (empty comparand): the target must not
/// be released by another thread while the call runs.
template <class T>
TIntfPtr<T> InterlockedCompareExchangeIntf(TIntfPtr<T>& VTarget, const TIntfPtr<T>& AValue,
                                           const TIntfPtr<T>& AComparand) {
    T* const Value = AValue.Get();
    if (Value) {
        Value->_AddRef(); // the reference the target holds after an exchange
    }
    T* Previous = AComparand.Get();
    const bool Exchanged =
        std::atomic_ref<T*>(*VTarget.RawSlot()).compare_exchange_strong(Previous, Value);
    if (Exchanged) {
        return TIntfPtr<T>::Adopt(Previous); // the target's old reference
    }
    if (Value) {
        Value->_Release();
    }
    return TIntfPtr<T>(Previous);
}

// ---- Libraries, errors, versions and memory ---------------------------------

/// The address of export AName in the loaded module AModule (GetProcAddress
/// with the name narrowed to 8 bits), or null when the module lacks it.
void* LoadLibFunction(Win::HMODULE AModule, const string& AName);

/// Raises EOSError for the calling thread's last error. Never returns.
[[noreturn]] void OrvoRaiseLastError();

/// Raises AException with the exception being handled as its inner one; use
/// inside a catch block.
template <class E> [[noreturn]] void OrvoRaiseOuterException(E AException) {
    RaiseOuterException(std::move(AException));
}

///@{
/// The Windows version the platform reports (10.0).
int32_t OrvoWindowsMajorVersion();
int32_t OrvoWindowsMinorVersion();
///@}
/// 2 for the NT family.
int32_t OrvoWindowsPlatform();
/// The low 16 bits of the build number.
uint16_t OrvoWindowsBuildNumber();
/// True when the platform is version AMajor.AMinor or newer.
bool OrvoCheckWindowsVersion(int32_t AMajor, int32_t AMinor);

/// Frees the object the variable refers to and empties the variable (the
/// variable is empty while the destructor runs).
template <class T> void OvDisposeAndNil(T*& VObject) {
    T* Object = VObject;
    VObject = nullptr;
    delete Object;
}

} // namespace Orvo
