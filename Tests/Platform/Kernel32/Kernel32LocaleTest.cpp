//===- Tests/Platform/Kernel32/Kernel32LocaleTest.cpp - CompareStringW contract ----===//
#include "Orvo/Platform/Kernel32Locale.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Kernel32Files.h"
#include "Orvo/Platform/Modules.h"

#include <gtest/gtest.h>

namespace Orvo::Win {
namespace {

TEST(Kernel32Locale, CompareStringWResults) {
    struct TCase {
        DWORD Flags;
        const char16_t* A;
        INT CountA;
        const char16_t* B;
        INT CountB;
        INT Result;
    };
    const TCase Cases[] = {
        {0, u"a", -1, u"b", -1, CSTR_LESS_THAN},
        {0, u"b", -1, u"a", -1, CSTR_GREATER_THAN},
        {0, u"a", -1, u"A", -1, CSTR_LESS_THAN}, // lower case first
        {NORM_IGNORECASE, u"abc", -1, u"ABC", -1, CSTR_EQUAL},
        {NORM_IGNORECASE, u"a", -1, u"B", -1, CSTR_LESS_THAN},
        {NORM_IGNORECASE, u"\u00E9", -1, u"e", -1, CSTR_GREATER_THAN}, // accents count
        {NORM_IGNORECASE | NORM_IGNORENONSPACE, u"\u00C9", -1, u"e", -1, CSTR_EQUAL},
        {NORM_IGNORENONSPACE, u"\u00E9", -1, u"E", -1, CSTR_LESS_THAN}, // case still counts
        {NORM_IGNORESYMBOLS, u"a-b", -1, u"ab", -1, CSTR_EQUAL},
        {SORT_STRINGSORT, u"a", -1, u"a", -1, CSTR_EQUAL},
        {0, u"abX", 2, u"ab", -1, CSTR_EQUAL}, // counted
        {0, u"", 0, u"", -1, CSTR_EQUAL},
        {0, u"\xD800", 1, u"\xDC00", 1, CSTR_LESS_THAN}, // unpaired surrogates compare
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Flags << " " << C.Result);
        SetLastError(0);
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, C.Flags, C.A, C.CountA, C.B, C.CountB),
                  C.Result);
    }
}

TEST(Kernel32Locale, CompareStringWFailures) {
    SetLastError(0);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, 0, u"a", 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"a", -2, u"a", 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x80000000u, u"a", 1, u"a", 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST(Kernel32Locale, ExportedByKernel32) {
    const HMODULE Kernel = GetModuleHandleW(u"kernel32");
    ASSERT_NE(Kernel, 0u);
    EXPECT_EQ(GetProcAddress(Kernel, "CompareStringW"), reinterpret_cast<FARPROC>(&CompareStringW));
    EXPECT_EQ(GetProcAddress(Kernel, "GetFileAttributesW"),
              reinterpret_cast<FARPROC>(&GetFileAttributesW));
}

TEST(Kernel32Files, GetFileAttributesWFailures) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(u"/no/such/entry/here"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetFileAttributesW(u"/tmp\xDC00"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_NE(GetFileAttributesW(u"/") & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

} // namespace
} // namespace Orvo::Win
