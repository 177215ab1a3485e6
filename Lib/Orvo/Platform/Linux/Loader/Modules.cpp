//===- Orvo/Platform/Linux/Loader/Modules.cpp - The module loader over dlopen --------===//
#include "Orvo/Platform/Modules.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Loader/BuiltinModules.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace Orvo::Win {

namespace {

// One record per module name ever loaded; records live until the process ends,
// so a handle stays a valid pointer and a stale handle is detected by its count.
struct TModuleRecord {
    // The record's own key in Records: a ModuleKey for a built-in or replacement module, "dl:"
    // plus the name as given for a shared object.
    std::string Key;
    const TModuleDefinition* Definition = nullptr; // null for a dlopen module
    // The one dlopen reference the record owns while its count is above zero, however often the
    // module was loaded.
    void* DlHandle = nullptr;
    uint32_t Count = 0;
    // Loads and frees leave the count of such a record alone.
    bool Permanent = false;
};

struct TLoaderState {
    // Recursive because OnLoad and OnUnload run with the lock held and may call back into the
    // loader on the same thread.
    std::recursive_mutex Lock;
    // A module handle is the address of its record, so entries are not erased and each record
    // stays where it was allocated.
    std::map<std::string, std::unique_ptr<TModuleRecord>> Records;
    std::set<std::string> HiddenModules;
    // Pairs of module key and lower-case export name.
    std::set<std::pair<std::string, std::string>> HiddenExports;
    std::map<std::string, const TModuleDefinition*> Replacements;
    UINT ErrorMode = 0;
};

TLoaderState& State() {
    static TLoaderState* S = new TLoaderState; // lives to the end: modules unload late
    return *S;
}

// Changes ASCII letters only, so keys do not depend on the locale.
std::string Lower(std::string_view AText) {
    std::string Result(AText);
    for (auto& C : Result) {
        if (C >= 'A' && C <= 'Z') {
            C = static_cast<char>(C - 'A' + 'a');
        }
    }
    return Result;
}

// The key a module name is known by: lower case, without a Windows directory
// part and without ".dll".
std::string ModuleKey(std::string_view AName) {
    // Only a backslash ends a directory part: "C:\Windows\WS2_32.DLL" becomes "ws2_32", while a
    // path with forward slashes keeps them in its key.
    const size_t Slash = AName.find_last_of('\\');
    if (Slash != std::string_view::npos) {
        AName.remove_prefix(Slash + 1);
    }
    std::string Key = Lower(AName);
    // The name must be longer than the suffix, so a bare ".dll" does not shrink to an empty key.
    if (Key.size() > 4 && Key.compare(Key.size() - 4, 4, ".dll") == 0) {
        Key.resize(Key.size() - 4);
    }
    return Key;
}

// Each UTF-16 unit outside ASCII becomes one '?', and a null name gives an empty string.
std::string NarrowName(LPCWSTR AName) {
    std::string Result;
    for (; AName && *AName; ++AName) {
        Result.push_back(*AName < 0x80 ? static_cast<char>(*AName) : '?');
    }
    return Result;
}

// Windows libraries the units may ask for that have no module here.
constexpr std::string_view kAbsentWindowsLibraries[] = {"wship6", "fwpuclnt", "idndl"};

// A Windows library name (one ending in ".dll", or one of the known names
// above) that has no built-in module is absent here: it never reaches
// dlopen, so no file planted in a library search path can stand in for it.
bool IsWindowsLibraryName(std::string_view AName) {
    const std::string Lowered = Lower(AName);
    if (Lowered.size() >= 4 && Lowered.compare(Lowered.size() - 4, 4, ".dll") == 0) {
        return true;
    }
    // ModuleKey leaves forward slashes in place, so the directory is cut here; "/tmp/idndl" is
    // then recognised as "idndl".
    const size_t Slash = AName.find_last_of('/');
    const std::string Key =
        ModuleKey(Slash == std::string_view::npos ? AName : AName.substr(Slash + 1));
    for (const std::string_view Absent : kAbsentWindowsLibraries) {
        if (Key == Absent) {
            return true;
        }
    }
    return false;
}

const TModuleDefinition* FindDefinition(TLoaderState& S, const std::string& AKey) {
    // Replacements come first, so one can take the place of a built-in module or add a name the
    // table lacks.
    auto R = S.Replacements.find(AKey);
    if (R != S.Replacements.end()) {
        return R->second;
    }
    for (const TModuleDefinition* D : Linux::BuiltinModules()) {
        if (ModuleKey(D->Name) == AKey) {
            return D;
        }
    }
    return nullptr;
}

TModuleRecord& RecordFor(TLoaderState& S, const std::string& AKey) {
    auto& Slot = S.Records[AKey];
    if (!Slot) {
        Slot = std::make_unique<TModuleRecord>();
        Slot->Key = AKey;
    }
    return *Slot;
}

// The handle is only compared with record addresses and not dereferenced, so an arbitrary value is
// harmless. A record whose count fell to zero gives null, which is how a handle is refused after
// its last FreeLibrary.
TModuleRecord* FromHandle(TLoaderState& S, HMODULE AModule) {
    for (auto& [Key, Rec] : S.Records) {
        if (reinterpret_cast<HMODULE>(Rec.get()) == AModule) {
            return Rec->Count > 0 || Rec->Permanent ? Rec.get() : nullptr;
        }
    }
    return nullptr;
}

HMODULE Fail(DWORD ACode) {
    SetLastError(ACode);
    return 0;
}

HMODULE LoadByName(const std::string& AName) {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    const std::string Key = ModuleKey(AName);
    // Tested before the definitions, so hiding a name also hides its replacement.
    if (S.HiddenModules.count(Key)) {
        return Fail(ERROR_MOD_NOT_FOUND);
    }
    if (const TModuleDefinition* Def = FindDefinition(S, Key)) {
        TModuleRecord& Rec = RecordFor(S, Key);
        if (Rec.Permanent) {
            return reinterpret_cast<HMODULE>(&Rec);
        }
        // The definition is chosen only on the step from zero to one. A replacement installed
        // while the module is loaded takes effect once it has been freed completely and loaded
        // again.
        if (Rec.Count == 0) {
            Rec.Definition = Def;
            // On failure the count stays zero, so the record gives no usable handle and the next
            // load runs OnLoad again.
            if (Def->OnLoad && !Def->OnLoad()) {
                return Fail(ERROR_DLL_INIT_FAILED);
            }
        }
        ++Rec.Count;
        return reinterpret_cast<HMODULE>(&Rec);
    }
    if (IsWindowsLibraryName(AName)) {
        return Fail(ERROR_MOD_NOT_FOUND); // known absent: never looked for on disk
    }
    // Not built in: a shared object of this system, by the name as given.
    void* Handle = dlopen(AName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        return Fail(ERROR_MOD_NOT_FOUND);
    }
    // The prefix keeps shared objects apart from built-in keys. The name is used as given, so two
    // spellings of one library have separate records and counts.
    TModuleRecord& Rec = RecordFor(S, "dl:" + AName);
    if (Rec.Count > 0) {
        dlclose(Handle); // the first dlopen's reference serves every load
    } else {
        Rec.DlHandle = Handle;
        Rec.Definition = nullptr;
    }
    ++Rec.Count;
    return reinterpret_cast<HMODULE>(&Rec);
}

} // namespace

namespace Linux {

// Makes KERNEL32 a permanent record: it is loaded for as long as the process runs.
void EnsureKernel32Loaded() {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    TModuleRecord& Rec = RecordFor(S, ModuleKey(Kernel32Module().Name));
    // Only the first call acts. It uses the built-in definition directly, and a handle already
    // given out stays valid because the record is the same.
    if (!Rec.Permanent) {
        Rec.Permanent = true;
        Rec.Definition = &Kernel32Module();
        Rec.Count = 1;
    }
}

} // namespace Linux

HMODULE LoadLibraryW(LPCWSTR AName) {
    if (!AName || !*AName) {
        return Fail(ERROR_MOD_NOT_FOUND);
    }
    return LoadByName(NarrowName(AName));
}

HMODULE LoadLibraryA(LPCSTR AName) {
    if (!AName || !*AName) {
        return Fail(ERROR_MOD_NOT_FOUND);
    }
    return LoadByName(AName);
}

UINT SetErrorMode(UINT AMode) {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    const UINT Old = S.ErrorMode;
    S.ErrorMode = AMode;
    return Old;
}

UINT GetErrorMode() {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    return S.ErrorMode;
}

// Finds a module that is already loaded and takes no reference, so the caller owes no FreeLibrary
// for the result.
HMODULE GetModuleHandleW(LPCWSTR AName) {
    Linux::EnsureKernel32Loaded();
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    const std::string Name = NarrowName(AName);
    const std::string Key = ModuleKey(Name);
    if (S.HiddenModules.count(Key)) {
        return Fail(ERROR_MOD_NOT_FOUND);
    }
    // A built-in or replacement module wins over a shared object loaded under the same name.
    for (const std::string& K : {Key, "dl:" + Name}) {
        auto It = S.Records.find(K);
        if (It != S.Records.end() && (It->second->Count > 0 || It->second->Permanent)) {
            return reinterpret_cast<HMODULE>(It->second.get());
        }
    }
    return Fail(ERROR_MOD_NOT_FOUND);
}

FARPROC GetProcAddress(HMODULE AModule, LPCSTR AName) {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    TModuleRecord* Rec = FromHandle(S, AModule);
    if (!Rec) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Hiding ignores the case of the export name, whereas the lookup below needs an exact match.
    if (!AName || S.HiddenExports.count({Rec->Key, Lower(AName)})) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (Rec->Definition) {
        for (const TModuleExport& E : Rec->Definition->Exports) {
            if (std::string_view(E.Name) == AName) {
                return E.Address;
            }
        }
    } else if (void* Address = dlsym(Rec->DlHandle, AName)) {
        return Address;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE AModule) {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    TModuleRecord* Rec = FromHandle(S, AModule);
    if (!Rec) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    if (Rec->Permanent) {
        return kTrue;
    }
    // With two loads the count is 2: the first free only lowers it, the second unloads. The record
    // itself remains, so a later load returns the same handle value.
    if (--Rec->Count == 0) {
        if (Rec->Definition && Rec->Definition->OnUnload) {
            Rec->Definition->OnUnload();
        }
        if (Rec->DlHandle) {
            dlclose(Rec->DlHandle);
            Rec->DlHandle = nullptr;
        }
    }
    return kTrue;
}

// Affects lookups by name only: a loaded module stays loaded, and handles already held still work.
void HideModule(std::string_view AName, bool AHidden) {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    if (AHidden) {
        S.HiddenModules.insert(ModuleKey(AName));
    } else {
        S.HiddenModules.erase(ModuleKey(AName));
    }
}

void HideExport(std::string_view AModule, std::string_view AExport, bool AHidden) {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    auto Key = std::make_pair(ModuleKey(AModule), Lower(AExport));
    if (AHidden) {
        S.HiddenExports.insert(Key);
    } else {
        S.HiddenExports.erase(Key);
    }
}

void InstallReplacementModule(const TModuleDefinition& ADefinition) {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    // Only the address is kept, so the definition must outlive both its installation and any
    // record loaded from it.
    S.Replacements[ModuleKey(ADefinition.Name)] = &ADefinition;
}

void RemoveReplacementModule(std::string_view AName) {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    // A module already loaded from the replacement keeps that definition until its count returns
    // to zero.
    S.Replacements.erase(ModuleKey(AName));
}

// Clears the hiding and replacement tables but leaves loaded modules, their counts and the error
// mode as they are.
void ResetModuleHooks() {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    S.HiddenModules.clear();
    S.HiddenExports.clear();
    S.Replacements.clear();
}

uint32_t ModuleLoadCount(std::string_view AName) {
    TLoaderState& S = State();
    std::lock_guard Guard(S.Lock);
    // Looks up the key without the "dl:" prefix, so a shared object asked for by its plain name
    // counts as 0.
    auto It = S.Records.find(ModuleKey(AName));
    return It == S.Records.end() ? 0 : It->second->Count;
}

} // namespace Orvo::Win
