//===- Orvo/Platform/Linux/Kernel32/CodePagesTable.cpp - The fixed code-page table ===//
#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"

#include "Orvo/Platform/Kernel32.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace Orvo::Win::Linux {

/// The public rows, read off the definitions.
constexpr auto kEntries = [] {
    std::array<TCodePageEntry, std::size(kCodePages)> Rows{};
    for (size_t I = 0; I < Rows.size(); ++I) {
        Rows[I] = {kCodePages[I].CodePage, kCodePages[I].Description};
    }
    return Rows;
}();

// UTF-16 gives 2, the size of one code unit, although a surrogate pair takes 4 bytes.
UINT FixedMaxCharSize(UINT ACodePage) {
    switch (ACodePage) {
    case kUtf16LE:
    case kUtf16BE:
        return 2;
    case kUtf32LE:
    case kUtf32BE:
    case CP_UTF8:
        return 4;
    case CP_UTF7:
        return 5;
    case kUsAscii:
    case kLatin1:
        return 1;
    default:
        return 0;
    }
}

bool IsUnicodeCodePage(UINT ACodePage) {
    return ACodePage == kUtf16LE || ACodePage == kUtf16BE || ACodePage == kUtf32LE ||
           ACodePage == kUtf32BE || ACodePage == CP_UTF7 || ACodePage == CP_UTF8;
}

// Scans the rows in table order and returns the first match. 0 can mean "no match" because the
// lowest number in the table is 37.
UINT CodePageOfCodeSet(std::string_view ACodeSet) {
    for (const TCodePageDefinition& D : kCodePages) {
        for (const char* Name : D.CodeSets) {
            if (SameCharsetName(ACodeSet, std::string_view(Name))) {
                return D.CodePage;
            }
        }
    }
    return 0;
}

UINT CodePageOfProcessLocale() {
    const char* CodeSet = nl_langinfo(CODESET);
    // The null test comes first because a string_view cannot be built from a null pointer. In
    // glibc's "C" locale the code set is "ANSI_X3.4-1968", which gives 20127, not the UTF-8
    // fallback.
    const UINT CodePage = CodeSet ? CodePageOfCodeSet(CodeSet) : 0;
    return CodePage ? CodePage : CP_UTF8;
}

const char* ConverterNameOf(UINT ACodePage) {
    for (const TCodePageDefinition& D : kCodePages) {
        if (D.CodePage == ACodePage) {
            return D.ConverterName;
        }
    }
    return nullptr;
}

const TCodePageDefinition* FindEntry(UINT ACodePage) {
    if (ACodePage == CP_ACP || ACodePage == CP_OEMCP || ACodePage == CP_THREAD_ACP) {
        ACodePage = GetACP();
    } else if (ACodePage == CP_MACCP) {
        ACodePage = 10000;
    }
    const auto* End = std::end(kCodePages);
    // The binary search relies on kCodePages staying in ascending order. For 1249 it stops at the
    // row of 1250, so the number is compared again; past 65001 it gives End, which must not be
    // dereferenced.
    const auto* It =
        std::lower_bound(std::begin(kCodePages), End, ACodePage,
                         [](const TCodePageDefinition& E, UINT C) { return E.CodePage < C; });
    return It != End && It->CodePage == ACodePage ? It : nullptr;
}

// AEntry must point into kCodePages itself, as FindEntry's result does; a copied row would give a
// meaningless index. SingleBytePage picks its slot by this index.
size_t EntryIndex(const TCodePageDefinition* AEntry) {
    return static_cast<size_t>(AEntry - std::begin(kCodePages));
}

} // namespace Orvo::Win::Linux

namespace Orvo::Win {

std::span<const TCodePageEntry> KnownCodePages() {
    return Linux::kEntries;
}

// Searches Names, not CodeSets, so a name listed only as a code set, such as "BIG5-HKSCS", gives
// 0.
UINT CodePageOfCharsetName(std::u16string_view AName) {
    for (const Linux::TCodePageDefinition& D : Linux::kCodePages) {
        for (const char* Name : D.Names) {
            if (SameCharsetName(AName, std::string_view(Name))) {
                return D.CodePage;
            }
        }
    }
    return 0;
}

} // namespace Orvo::Win
