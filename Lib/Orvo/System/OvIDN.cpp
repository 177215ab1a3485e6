//===- Orvo/System/OvIDN.cpp - IDN conversion of host names -------------------===//
#include "Orvo/System/OvIDN.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/Rtl/RtlSysUtils.h"
#include "Orvo/System/OvGlobalThreads.h"

#include <atomic>
#include <bit>
#include <cstdint>

namespace Orvo {

constinit TWinsockLateEntry<TFnDownlevelGetLocaleScripts> DownlevelGetLocaleScripts{
    "DownlevelGetLocaleScripts"};
constinit TWinsockLateEntry<TFnDownlevelGetStringScripts> DownlevelGetStringScripts{
    "DownlevelGetStringScripts"};
constinit TWinsockLateEntry<TFnDownlevelVerifyScripts> DownlevelVerifyScripts{
    "DownlevelVerifyScripts"};
constinit TWinsockLateEntry<TFnIsNormalizedString> IsNormalizedString{"IsNormalizedString"};
constinit TWinsockLateEntry<TFnNormalizeString> NormalizeString{"NormalizeString"};
constinit TWinsockLateEntry<TFnIdnConvert> IdnToUnicode{"IdnToUnicode"};
constinit TWinsockLateEntry<TFnIdnConvert> IdnToNameprepUnicode{"IdnToNameprepUnicode"};
constinit TWinsockLateEntry<TFnIdnConvert> IdnToAscii{"IdnToAscii"};

namespace {

// The library handles: 0 while not loaded. Binding runs under the stack's
// creation lock; closing takes each handle with an atomic exchange.
TLibHandle gIdnDLHandle = 0;
TLibHandle gNormalizHandle = 0;

TLibHandle LoadedHandle(TLibHandle& AHandle) {
    return std::atomic_ref<TLibHandle>(AHandle).load();
}

/// Loads the library into AHandle when it is not loaded; true when this call loaded it.
bool LoadOnce(TLibHandle& AHandle, const char16_t* AName) {
    if (LoadedHandle(AHandle) != 0) {
        return false;
    }
    const TLibHandle Handle = SafeLoadLibrary(AName, Win::SEM_NOOPENFILEERRORBOX);
    std::atomic_ref<TLibHandle>(AHandle).store(Handle);
    return Handle != 0;
}

template <typename TSignature>
void Bind(TWinsockLateEntry<TSignature>& AEntry, TLibHandle AModule) {
    using TFunction = typename TWinsockLateEntry<TSignature>::TFunction;
    AEntry.Store(
        std::bit_cast<TFunction>(LoadLibFunction(AModule, AsciiToString(AEntry.ExportName()))));
}

void FreeOnce(TLibHandle& AHandle) {
    if (const TLibHandle Handle = InterlockedExchangeTLibHandle(AHandle, 0)) {
        Win::FreeLibrary(Handle);
    }
}

/// The two-call conversion through AConvert; the empty text when unbound.
/// The result is built once, at the size the first call gives, and keeps
/// that length whatever the second call reports written (a conversion that
/// writes less leaves NULs at its end).
/// Every path returns that one object, so it is made in the caller's place.
string Convert(const TWinsockLateEntry<TFnIdnConvert>& AConvert, const string& AText) {
    const auto Function = AConvert.Load();
    if (Function && AText.size() > static_cast<size_t>(INT32_MAX)) {
        Win::SetLastError(Win::ERROR_INVALID_PARAMETER);
        OrvoRaiseLastError();
    }
    if (Function && AText.find(u'\0') != string::npos) {
        // Also a final one, which the functions would take as the terminator.
        Win::SetLastError(Win::ERROR_INVALID_NAME);
        OrvoRaiseLastError();
    }
    const auto Length = static_cast<int32_t>(AText.size());
    const int32_t Size = Function ? Function(0, AText.data(), Length, nullptr, 0) : 0;
    if (Function && Size <= 0) {
        OrvoRaiseLastError();
    }
    string Result(static_cast<size_t>(Size), u'\0');
    if (Function) {
        if (Function(0, AText.data(), Length, Result.data(), Size) <= 0) {
            OrvoRaiseLastError();
        }
    }
    return Result;
}

} // namespace

void InitIDNLibrary() {
    if (LoadOnce(gIdnDLHandle, u"IdnDL.dll")) {
        const TLibHandle Module = LoadedHandle(gIdnDLHandle);
        Bind(DownlevelGetLocaleScripts, Module);
        Bind(DownlevelGetStringScripts, Module);
        Bind(DownlevelVerifyScripts, Module);
    }
    if (LoadOnce(gNormalizHandle, u"Normaliz.dll")) {
        const TLibHandle Module = LoadedHandle(gNormalizHandle);
        Bind(IdnToUnicode, Module);
        Bind(IdnToNameprepUnicode, Module);
        Bind(IdnToAscii, Module);
        Bind(IsNormalizedString, Module);
        Bind(NormalizeString, Module);
    }
}

void CloseIDNLibrary() {
    // The variables are emptied before their library goes, so no call can
    // reach an unloaded image.
    DownlevelGetLocaleScripts.Store(nullptr);
    DownlevelGetStringScripts.Store(nullptr);
    DownlevelVerifyScripts.Store(nullptr);
    IsNormalizedString.Store(nullptr);
    NormalizeString.Store(nullptr);
    IdnToUnicode.Store(nullptr);
    IdnToNameprepUnicode.Store(nullptr);
    IdnToAscii.Store(nullptr);
    FreeOnce(gIdnDLHandle);
    FreeOnce(gNormalizHandle);
}

bool UseIDNAPI() {
    if (OrvoCheckWindowsVersion(6, 2)) {
        return false; // the system's resolver converts names itself
    }
    return IdnToAscii.Load() && IdnToUnicode.Load();
}

string IDNToPunnyCode(const string& AIDN) {
    return Convert(IdnToAscii, AIDN);
}

string PunnyCodeToIDN(const string& APunnyCode) {
    return Convert(IdnToUnicode, APunnyCode);
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvIDN)

void Orvo::OvIDNInitialization() {
    if (!OvIDNLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvIDNFinalization() {
    if (!OvIDNLifecycle().BeginShutdown()) {
        return;
    }
    CloseIDNLibrary();
}
