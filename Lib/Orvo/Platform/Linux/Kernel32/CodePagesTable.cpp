//===- Orvo/Platform/Linux/Kernel32/CodePagesTable.cpp - The fixed code-page table ===//
#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"

#include "Orvo/Platform/Kernel32.h"

#include <langinfo.h>

#include <algorithm>
#include <string_view>

namespace Orvo::Win::Linux {

namespace {

// ---- The process's code page --------------------------------------------

struct TCodeSetName {
    const char* Name;
    UINT CodePage;
};

// glibc's code-set names (nl_langinfo(CODESET)) and the code page each means.
constexpr TCodeSetName kCodeSets[] = {
    {"UTF-8", CP_UTF8},
    {"ANSI_X3.4-1968", kUsAscii},
    {"ISO-8859-1", kLatin1},
    {"ISO-8859-2", 28592},
    {"ISO-8859-3", 28593},
    {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},
    {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},
    {"ISO-8859-9", 28599},
    {"ISO-8859-10", 28600},
    {"ISO-8859-11", 28601},
    {"ISO-8859-13", 28603},
    {"ISO-8859-14", 28604},
    {"ISO-8859-15", 28605},
    {"KOI8-R", 20866},
    {"KOI8-U", 21866},
    {"CP1251", 1251},
    {"CP1255", 1255},
    {"TIS-620", 874},
    {"EUC-JP", 51932},
    {"EUC-KR", 51949},
    {"SHIFT_JIS", 932},
    {"SJIS", 932},
    {"GB2312", 936},
    {"GBK", 936},
    {"GB18030", 54936},
    {"BIG5", 950},
    {"BIG5-HKSCS", 950},
};

bool SameAsciiText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) {
        return false;
    }
    for (size_t I = 0; I < A.size(); ++I) {
        auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
        if (Lower(A[I]) != Lower(B[I])) {
            return false;
        }
    }
    return true;
}

} // namespace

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

UINT CodePageOfProcessLocale() {
    const char* CodeSet = nl_langinfo(CODESET);
    if (CodeSet) {
        for (const TCodeSetName& S : kCodeSets) {
            if (SameAsciiText(CodeSet, S.Name)) {
                return S.CodePage;
            }
        }
    }
    return CP_UTF8;
}

const TCodePageEntry* FindEntry(UINT ACodePage) {
    if (ACodePage == CP_ACP || ACodePage == CP_OEMCP || ACodePage == CP_THREAD_ACP) {
        ACodePage = GetACP();
    } else if (ACodePage == CP_MACCP) {
        ACodePage = 10000;
    }
    const auto* End = std::end(kCodePages);
    const auto* It =
        std::lower_bound(std::begin(kCodePages), End, ACodePage,
                         [](const TCodePageEntry& E, UINT C) { return E.CodePage < C; });
    return It != End && It->CodePage == ACodePage ? It : nullptr;
}

size_t EntryIndex(const TCodePageEntry* AEntry) {
    return static_cast<size_t>(AEntry - std::begin(kCodePages));
}

} // namespace Orvo::Win::Linux

namespace Orvo::Win {

std::span<const TCodePageEntry> KnownCodePages() {
    return Linux::kCodePages;
}

} // namespace Orvo::Win
