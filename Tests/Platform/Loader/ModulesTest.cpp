//===- Tests/Platform/Loader/ModulesTest.cpp - The module loader and its hooks ---===//
#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Kernel32.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace Orvo::Win;

namespace {

int FakeAnswer() {
    return 42;
}
int FakeOther() {
    return 7;
}

int gLoads = 0;
int gUnloads = 0;
bool gLoadSucceeds = true;

bool CountLoad() {
    ++gLoads;
    return gLoadSucceeds;
}
void CountUnload() {
    ++gUnloads;
}

const TModuleExport kFakeExports[] = {
    {"Answer", reinterpret_cast<void*>(&FakeAnswer)},
    {"Other", reinterpret_cast<void*>(&FakeOther)},
};
const TModuleDefinition kFakeModule{"FAKEMOD.DLL", kFakeExports, &CountLoad, &CountUnload};

// Every test starts from no hooks and leaves none behind.
class ModuleLoader : public ::testing::Test {
protected:
    void SetUp() override {
        ResetModuleHooks();
        gLoads = gUnloads = 0;
        gLoadSucceeds = true;
    }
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
    EXPECT_EQ(GetProcAddress(0, "GetTickCount"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleLoader, HiddenModuleAndHiddenExport) {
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
    const HMODULE Libc = LoadLibraryA("libc.so.6");
    ASSERT_NE(Libc, 0u);
    EXPECT_NE(GetProcAddress(Libc, "strlen"), nullptr);
    EXPECT_EQ(GetProcAddress(Libc, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(FreeLibrary(Libc), kTrue);
}

TEST_F(ModuleLoader, WindowsLibrariesWithoutAModuleAreAbsentWhateverIsOnDisk) {
    // A real shared object planted under Windows library names, where a
    // dlopen of the path would load it.
    const std::filesystem::path SharedObject = "/lib/x86_64-linux-gnu/libdl.so.2";
    if (!std::filesystem::exists(SharedObject)) {
        GTEST_SKIP() << "no " << SharedObject << " to plant";
    }
    Orvo::Testing::TTempDir Dir;
    for (const char* Name : {"Wship6.dll", "Fwpuclnt.DLL", "Other.dll", "IdnDL"}) {
        std::filesystem::copy_file(SharedObject, Dir / Name);
    }
    struct TCase {
        const char* Why;
        std::string Name;
    } const kCases[] = {
        {"a known absent library by name", "Wship6.dll"},
        {"a known absent library without .dll", "fwpuclnt"},
        {"a known absent library by a full path", (Dir / "Wship6.dll").string()},
        {"any other .dll by a full path", (Dir / "Other.dll").string()},
        {"upper-case .DLL by a full path", (Dir / "Fwpuclnt.DLL").string()},
        {"a known name without .dll by a full path", (Dir / "IdnDL").string()},
        {"a Windows path", "C:\\Windows\\System32\\Wship6.dll"},
    };
    for (const TCase& C : kCases) {
        SCOPED_TRACE(C.Why);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(C.Name.c_str()), 0u);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
    // The same file under a name that is not a Windows library name loads.
    std::filesystem::copy_file(SharedObject, Dir / "libplanted.so");
    const HMODULE Planted = LoadLibraryA((Dir / "libplanted.so").c_str());
    EXPECT_NE(Planted, 0u);
    FreeLibrary(Planted);
    // Built-in modules and replacements keep their Windows names.
    const HMODULE Ws2 = LoadLibraryA("ws2_32.dll");
    EXPECT_NE(Ws2, 0u);
    FreeLibrary(Ws2);
    const TModuleDefinition FakeWship6{"Wship6.dll", kFakeExports};
    InstallReplacementModule(FakeWship6);
    const HMODULE Replacement = LoadLibraryA("WSHIP6.DLL");
    EXPECT_NE(Replacement, 0u);
    FreeLibrary(Replacement);
}

TEST_F(ModuleLoader, LastErrorIsPerThread) {
    SetLastError(5);
    DWORD Other = 99;
    std::thread([&] { Other = GetLastError(); }).join();
    EXPECT_EQ(Other, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}
