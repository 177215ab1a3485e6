//===- Tests/Platform/Kernel32/CodePagesTableTest.cpp - The one code-page table ---===//
#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"
#include "Orvo/Platform/CodePages.h"
#include "Orvo/Platform/Kernel32.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

using namespace Orvo::Win;

namespace {

// Walks the static code-page table row by row and checks it against the functions that look pages
// up: names and code sets must resolve back to their row's page, the rows must match
// KnownCodePages, and GetCPInfoExW must accept each page. Expectations come from the table itself,
// so a new row is tested without touching the loops, while a few literal lookups pin fixed values.
// The last test converts all 256 byte values of each single-byte page both ways. Wide copies a
// name char by char, which suits ASCII names.
std::u16string Wide(std::string_view AName) {
    return std::u16string(AName.begin(), AName.end());
}

// The cast to unsigned char is needed because toupper and tolower are undefined for negative
// values other than EOF.
std::string CaseChanged(std::string_view AName, int (*AChange)(int)) {
    std::string Result(AName);
    for (char& C : Result) {
        C = static_cast<char>(AChange(static_cast<unsigned char>(C)));
    }
    return Result;
}

} // namespace

TEST(CodePagesTable, EveryNameResolvesToItsPageInAnyCaseAndBelongsToOnePage) {
    std::map<std::string, UINT> Seen;
    size_t Names = 0;
    for (const Linux::TCodePageDefinition& D : Linux::kCodePages) {
        SCOPED_TRACE(D.CodePage);
        for (const char* Name : D.Names) {
            SCOPED_TRACE(Name);
            ++Names;
            for (const std::string& Spelling :
                 {std::string(Name), CaseChanged(Name, ::toupper), CaseChanged(Name, ::tolower)}) {
                EXPECT_EQ(CodePageOfCharsetName(Wide(Spelling)), D.CodePage);
            }
            // Keys are lower-cased, so two names that differ just in case collide. On a duplicate,
            // emplace keeps the earlier entry and At points to the page that already has the name.
            const auto [At, New] = Seen.emplace(CaseChanged(Name, ::tolower), D.CodePage);
            EXPECT_TRUE(New) << "also a name of " << At->second;
        }
    }
    EXPECT_GT(Names, Linux::kCodePages[0].Names.size());
    // None of these may be trimmed, cut or folded into a match: U+212A is the Kelvin sign, which
    // Unicode case folding turns into k, and the last view has length 6, so its NUL belongs to the
    // name.
    const std::u16string_view Unknowns[] = {
        u"",         u"UTF-8 ",      u"no-such-charset",
        u"../UTF-8", u"\u212AOI8-R", std::u16string_view(u"UTF-8\0", 6)};
    for (std::u16string_view Unknown : Unknowns) {
        EXPECT_EQ(CodePageOfCharsetName(Unknown), 0u);
    }
}

TEST(CodePagesTable, EveryCodeSetResolvesToItsPage) {
    for (const Linux::TCodePageDefinition& D : Linux::kCodePages) {
        SCOPED_TRACE(D.CodePage);
        for (const char* CodeSet : D.CodeSets) {
            SCOPED_TRACE(CodeSet);
            EXPECT_EQ(Linux::CodePageOfCodeSet(CodeSet), D.CodePage);
            EXPECT_EQ(Linux::CodePageOfCodeSet(CaseChanged(CodeSet, ::tolower)), D.CodePage);
        }
    }
    EXPECT_EQ(Linux::CodePageOfCodeSet("UTF-8"), 65001u);
    EXPECT_EQ(Linux::CodePageOfCodeSet("ANSI_X3.4-1968"), 20127u);
    EXPECT_EQ(Linux::CodePageOfCodeSet("no such code set"), 0u);
}

TEST(CodePagesTable, TheTableIsAscendingAndEveryRowIsAPageOfTheEntryPoints) {
    // Starting at 0 and requiring a strictly greater page rules out page 0 and duplicates as well
    // as disorder.
    UINT Before = 0;
    // Fatal on mismatch, because the loop indexes both tables with the same I.
    ASSERT_EQ(KnownCodePages().size(), std::size(Linux::kCodePages));
    for (size_t I = 0; I < std::size(Linux::kCodePages); ++I) {
        const Linux::TCodePageDefinition& D = Linux::kCodePages[I];
        SCOPED_TRACE(D.CodePage);
        EXPECT_GT(D.CodePage, Before);
        Before = D.CodePage;
        EXPECT_EQ(KnownCodePages()[I].CodePage, D.CodePage);
        EXPECT_STREQ(KnownCodePages()[I].Description, D.Description);
        CPINFOEXW Info{};
        ASSERT_TRUE(GetCPInfoExW(D.CodePage, 0, &Info));
        EXPECT_EQ(Info.CodePage, D.CodePage);
    }
}

TEST(CodePagesTable, EverySingleBytePageRoundTripsItsMappedBytes) {
    // Every byte the page maps decodes to one unit that encodes back to the
    // same byte; every other byte decodes to U+FFFD and fails strictly.
    size_t Pages = 0;
    for (const Linux::TCodePageDefinition& D : Linux::kCodePages) {
        CPINFOEXW Info{};
        ASSERT_TRUE(GetCPInfoExW(D.CodePage, 0, &Info));
        if (Info.MaxCharSize != 1) {
            continue;
        }
        SCOPED_TRACE(D.CodePage);
        ++Pages;
        size_t Mapped = 0;
        for (int B = 0; B < 256; ++B) {
            SCOPED_TRACE(B);
            const char Byte = static_cast<char>(B);
            char16_t Unit = 0;
            ASSERT_EQ(MultiByteToWideChar(D.CodePage, 0, &Byte, 1, &Unit, 1), 1);
            if (MultiByteToWideChar(D.CodePage, MB_ERR_INVALID_CHARS, &Byte, 1, &Unit, 1) != 1) {
                EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
                continue;
            }
            ++Mapped;
            char Back = 0;
            // Starts true so that the call has to clear it.
            BOOL Used = kTrue;
            ASSERT_EQ(WideCharToMultiByte(D.CodePage, 0, &Unit, 1, &Back, 1, nullptr, &Used), 1);
            EXPECT_EQ(Back, Byte);
            EXPECT_FALSE(Used);
        }
        EXPECT_GE(Mapped, 128u);
    }
    EXPECT_GT(Pages, 30u);
}
