//===- Orvo/Platform/Modules.h - The module loader ----------------------------===//
//
// Libraries are bound at run time by name and export name, as the units expect:
// load a module, look up an export, call it through a function variable.
// The loader knows a set of built-in modules (KERNEL32, WS2_32, ...), each a
// table of exports implemented over POSIX; a Windows library name without a
// built-in module is absent, and any other name goes to dlopen.
// Names match case-insensitively, with ".dll" optional.
//
// Hooks: a module or a single export can be hidden, and a replacement module
// can be installed under any name. They are part of this layer's API, so that
// callers (and tests) can drive the paths where a library or function is
// missing or fails.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

#include <span>
#include <string>
#include <string_view>

namespace Orvo::Win {

/// One export of a built-in module.
struct TModuleExport {
    ///@{
    /// The export's name and the function's address.
    const char* Name;
    void* Address;
    ///@}
};

/// A built-in module: its name, its exports, and optional steps run when the
/// module's load count goes from 0 to 1 (OnLoad; returning false fails the
/// load with ERROR_DLL_INIT_FAILED) and from 1 to 0 (OnUnload).
struct TModuleDefinition {
    ///@{
    /// The module's name (as LoadLibraryW takes it, without regard to case), its
    /// exports, and the load and unload steps (null for none).
    const char* Name;
    std::span<const TModuleExport> Exports;
    bool (*OnLoad)() = nullptr;
    void (*OnUnload)() = nullptr;
    ///@}
};

///@{
/// Loads a module and adds one to its load count. Returns its handle, or 0
/// with the last error ERROR_MOD_NOT_FOUND (126) when no such module exists or
/// it is hidden. A Windows library name without a built-in module (any name
/// ending in ".dll", and "Wship6", "Fwpuclnt", "IdnDL") is known to be absent
/// and fails the same way without any look on disk; only other names go to
/// dlopen.
HMODULE LoadLibraryW(LPCWSTR AName);
HMODULE LoadLibraryA(LPCSTR AName);
///@}

///@{
/// Error-mode flags: no critical-error dialog, no open-file error box.
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;
///@}

/// Sets the process's error mode and returns the previous one. The mode is
/// recorded; no dialog exists on this platform to be suppressed.
UINT SetErrorMode(UINT AMode);
/// The process's error mode, as SetErrorMode last recorded it.
UINT GetErrorMode();

/// The handle of a module that is loaded, without changing its count; 0 with
/// ERROR_MOD_NOT_FOUND when it is not loaded. KERNEL32 is always loaded.
HMODULE GetModuleHandleW(LPCWSTR AName);

/// The address of an export; null with ERROR_PROC_NOT_FOUND (127) when the
/// module does not have it (or it is hidden), ERROR_INVALID_HANDLE for a
/// handle that is not a loaded module.
FARPROC GetProcAddress(HMODULE AModule, LPCSTR AName);

/// Takes one from the module's load count; at 0 the module is unloaded and its
/// handle no longer valid. KERNEL32 stays loaded. Returns kFalse with
/// ERROR_INVALID_HANDLE for a handle that is not a loaded module.
BOOL FreeLibrary(HMODULE AModule);

// ---- Hooks ---------------------------------------------------------------

/// Hides (or shows again) a module: while hidden, loading it fails with 126
/// and GetModuleHandleW does not find it. A module already loaded stays usable
/// through the handle its callers hold.
void HideModule(std::string_view AName, bool AHidden = true);

/// Hides (or shows again) one export of a module: GetProcAddress fails with 127.
void HideExport(std::string_view AModule, std::string_view AExport, bool AHidden = true);

/// Installs a module under ADefinition.Name that takes the place of a built-in
/// module of that name (or adds a new one) for every later load. The
/// definition must outlive its installation.
void InstallReplacementModule(const TModuleDefinition& ADefinition);
/// Removes the replacement installed under AName (nothing when none); later
/// loads get the built-in module again.
void RemoveReplacementModule(std::string_view AName);

/// Clears every hidden module and export and every replacement.
void ResetModuleHooks();

/// The current load count of a module by name (0 when not loaded).
uint32_t ModuleLoadCount(std::string_view AName);

} // namespace Orvo::Win
