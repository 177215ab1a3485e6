//===- Tests/Platform/ModulesTest.cpp - The module loader and its hooks ---===//
#include "Platform/Modules.h"
#include "Platform/Kernel32.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Orvo::Win;

namespace {

// Drives the module loader through its Windows-style calls and reads back handles, last errors and
// load counts. A fake module, made of two small functions and two counting callbacks, lets the
// tests see when start-up and shut-down run. The fixture resets the hooks and the counters before
// each test, so a test that needs the fake installs it first. Many failing calls follow a
// SetLastError(0), so a value left by an earlier call cannot pass for the expected one.
int FakeAnswer() {
    return 42;
}
int FakeOther() {
    return 7;
}

int gLoads = 0;
int gUnloads = 0;
// CountLoad returns this, so a test can make the start-up step fail on demand.
bool gLoadSucceeds = true;

bool CountLoad() {
    ++gLoads;
    return gLoadSucceeds;
}
void CountUnload() {
    ++gUnloads;
}

// Exports are stored as void*, so a caller must cast back to the exact function type, here int
// (*)().
const TModuleExport kFakeExports[] = {
    {"Answer", reinterpret_cast<void*>(&FakeAnswer)},
    {"Other", reinterpret_cast<void*>(&FakeOther)},
};
// Static storage keeps the definition, its table and its callbacks alive however long the loader
// refers to them.
const TModuleDefinition kFakeModule{"FAKEMOD.DLL", kFakeExports, &CountLoad, &CountUnload};

// Every test starts from no hooks and leaves none behind.
class ModuleLoader : public ::testing::Test {
protected:
    void SetUp() override {
        ResetModuleHooks();
        gLoads = gUnloads = 0;
        gLoadSucceeds = true;
    }
    // Runs even when an ASSERT ends a test early, so a hidden or installed module does not reach
    // the next test.
    void TearDown() override { ResetModuleHooks(); }
};

} // namespace

TEST_F(ModuleLoader, KernelIsAlwaysLoadedAndFoundCaseInsensitively) {
    const HMODULE Kernel = GetModuleHandleW(u"kernel32.dll");
    ASSERT_NE(Kernel, 0u);
    EXPECT_EQ(GetModuleHandleW(u"KERNEL32"), Kernel);
    EXPECT_EQ(LoadLibraryW(u"Kernel32"), Kernel);
    EXPECT_EQ(GetProcAddress(Kernel, "GetTickCount64"), reinterpret_cast<void*>(&GetTickCount64));
    EXPECT_EQ(FreeLibrary(Kernel), kTrue);
    EXPECT_NE(GetModuleHandleW(u"KERNEL32"), 0u); // stays loaded
}

TEST_F(ModuleLoader, MissingModuleAndExportSetTheLastError) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"NoSuchModule.dll"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(u"NoSuchModule"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(u"KERNEL32"), "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    SetLastError(0);
    // A zero handle is reported as a bad handle, not as a missing export.
    EXPECT_EQ(GetProcAddress(0, "GetTickCount"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleLoader, HiddenModuleAndHiddenExport) {
    // Hidden under one spelling and asked for under two others: case and the .DLL ending do not
    // matter to the match.
    HideModule("KERNEL32.DLL");
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(u"KERNEL32"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(u"kernel32"), 0u);
    HideModule("KERNEL32.DLL", false);
    const HMODULE Kernel = GetModuleHandleW(u"KERNEL32");
    ASSERT_NE(Kernel, 0u);

    HideExport("kernel32", "GetTickCount64");
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(Kernel, "GetTickCount64"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetProcAddress(Kernel, "GetTickCount"), nullptr); // only that export
    HideExport("kernel32", "GetTickCount64", false);
    EXPECT_NE(GetProcAddress(Kernel, "GetTickCount64"), nullptr);
}

TEST_F(ModuleLoader, ReplacementModuleCountsLoadsAndUnloads) {
    EXPECT_EQ(LoadLibraryW(u"fakemod"), 0u); // not there before it is installed
    InstallReplacementModule(kFakeModule);
    const HMODULE First = LoadLibraryW(u"FakeMod.dll");
    ASSERT_NE(First, 0u);
    const HMODULE Second = LoadLibraryA("FAKEMOD");
    EXPECT_EQ(Second, First);
    // Both the wide and the 8-bit load add to one count. GetModuleHandleW below adds nothing, so
    // two FreeLibrary calls bring it from 2 to 0.
    EXPECT_EQ(ModuleLoadCount("fakemod"), 2u);
    EXPECT_EQ(gLoads, 1); // the start-up step runs on the first load only
    EXPECT_EQ(GetModuleHandleW(u"fakemod"), First);
    auto* Answer = reinterpret_cast<int (*)()>(GetProcAddress(First, "Answer"));
    ASSERT_NE(Answer, nullptr);
    EXPECT_EQ(Answer(), 42);

    EXPECT_EQ(FreeLibrary(First), kTrue);
    EXPECT_EQ(ModuleLoadCount("fakemod"), 1u);
    EXPECT_EQ(gUnloads, 0);
    EXPECT_EQ(FreeLibrary(First), kTrue);
    EXPECT_EQ(ModuleLoadCount("fakemod"), 0u);
    EXPECT_EQ(gUnloads, 1);
    // The handle of an unloaded module is no longer valid.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(First, "Answer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(FreeLibrary(First), kFalse);
    EXPECT_EQ(GetModuleHandleW(u"fakemod"), 0u);
}

TEST_F(ModuleLoader, FailingStartUpFailsTheLoad) {
    InstallReplacementModule(kFakeModule);
    // A start-up that returns false must leave the count at 0, so that the later load can succeed.
    gLoadSucceeds = false;
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"fakemod"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(ModuleLoadCount("fakemod"), 0u);
    gLoadSucceeds = true;
    const HMODULE Module = LoadLibraryW(u"fakemod");
    ASSERT_NE(Module, 0u);
    FreeLibrary(Module);
}

TEST_F(ModuleLoader, HidingAReplacementAndItsExport) {
    InstallReplacementModule(kFakeModule);
    const HMODULE Module = LoadLibraryW(u"fakemod");
    ASSERT_NE(Module, 0u);
    // Hiding also affects a module that is already loaded: the next lookup through its handle
    // fails.
    HideExport("FAKEMOD.DLL", "Other");
    EXPECT_EQ(GetProcAddress(Module, "Other"), nullptr);
    EXPECT_NE(GetProcAddress(Module, "Answer"), nullptr);
    HideModule("fakemod");
    EXPECT_EQ(LoadLibraryW(u"fakemod"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // A module already loaded stays usable through the handle its caller holds.
    EXPECT_NE(GetProcAddress(Module, "Answer"), nullptr);
    FreeLibrary(Module);
}

TEST_F(ModuleLoader, SystemLibrariesLoadThroughTheDynamicLinker) {
    // This is a real shared library with no table of exports in the test, so it needs a Linux
    // system with glibc.
    const HMODULE Libc = LoadLibraryA("libc.so.6");
    ASSERT_NE(Libc, 0u);
    EXPECT_NE(GetProcAddress(Libc, "strlen"), nullptr);
    EXPECT_EQ(GetProcAddress(Libc, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(FreeLibrary(Libc), kTrue);
}

TEST_F(ModuleLoader, LastErrorIsPerThread) {
    SetLastError(5);
    // 99 is neither the expected 0 nor the 5 set above, so it shows whether the thread wrote its
    // result.
    DWORD Other = 99;
    std::thread([&] { Other = GetLastError(); }).join();
    EXPECT_EQ(Other, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}
