//===- Orvo/Platform/Linux/Kernel32/CodePagesTable.h - The fixed code-page table --===//
//
// The one table of the code pages the platform knows, the facts read from
// it, and the result every conversion returns. Code page numbers from
// outside are only ever looked up here.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/CodePages.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace Orvo::Win::Linux {

constexpr UINT kUtf16LE = 1200;

constexpr UINT kUtf16BE = 1201;

constexpr UINT kUtf32LE = 12000;

constexpr UINT kUtf32BE = 12001;

constexpr UINT kUsAscii = 20127;

constexpr UINT kLatin1 = 28591;

constexpr char16_t kReplacement = 0xFFFD;

/// Everything known of one code page. This table is the one definition of
/// the code pages: the entry points, the runtime's charset names and the
/// process's code set are all looked up in it, and a name or number from
/// outside never goes anywhere else (never to a converter or a file).
struct TCodePageDefinition {
    UINT CodePage;
    const char* ConverterName; ///< ICU's converter; null for the pages converted by hand
    const char* Description;   ///< as GetCPInfoExW reports it
    /// The IANA name first, then the aliases the runtime accepts (compared
    /// with SameCharsetName); no name belongs to two pages.
    std::initializer_list<const char*> Names;
    /// glibc's code-set names (nl_langinfo(CODESET)) that mean this page.
    std::initializer_list<const char*> CodeSets;
};

/// The code pages, in ascending order: number, converter, description,
/// names, code sets.
inline constexpr TCodePageDefinition kCodePages[] = {
    {37, "ibm-37_P100-1995", "IBM EBCDIC - U.S./Canada", {"IBM037"}, {}},
    {437, "ibm-437_P100-1995", "OEM - United States", {"IBM437", "cp437"}, {}},
    {500, "ibm-500_P100-1995", "IBM EBCDIC - International", {"IBM500"}, {}},
    {737, "ibm-737_P100-1997", "OEM - Greek 437G", {}, {}},
    {775, "ibm-775_P100-1996", "OEM - Baltic", {}, {}},
    {850, "ibm-850_P100-1995", "OEM - Multilingual Latin I", {"IBM850", "cp850"}, {}},
    {852, "ibm-852_P100-1995", "OEM - Latin II", {"IBM852", "cp852"}, {}},
    {855, "ibm-855_P100-1995", "OEM - Cyrillic", {}, {}},
    {857, "ibm-857_P100-1995", "OEM - Turkish", {}, {}},
    {858, "ibm-858_P100-1997", "OEM - Multilingual Latin I + Euro", {}, {}},
    {860, "ibm-860_P100-1995", "OEM - Portuguese", {}, {}},
    {861, "ibm-861_P100-1995", "OEM - Icelandic", {}, {}},
    {862, "ibm-862_P100-1995", "OEM - Hebrew", {}, {}},
    {863, "ibm-863_P100-1995", "OEM - Canadian French", {}, {}},
    {864, "ibm-864_X110-1999", "OEM - Arabic", {}, {}},
    {865, "ibm-865_P100-1995", "OEM - Nordic", {}, {}},
    {866, "ibm-866_P100-1995", "OEM - Russian", {"IBM866", "cp866"}, {}},
    {869, "ibm-869_P100-1995", "OEM - Modern Greek", {}, {}},
    {874, "windows-874-2000", "ANSI/OEM - Thai", {"windows-874", "TIS-620"}, {"TIS-620"}},
    {932,
     "ibm-943_P15A-2003",
     "ANSI/OEM - Japanese Shift-JIS",
     {"Shift_JIS", "shift-jis", "MS_Kanji", "csShiftJIS", "windows-31j"},
     {"SHIFT_JIS", "SJIS"}},
    {936,
     "windows-936-2000",
     "ANSI/OEM - Simplified Chinese GBK",
     {"GB2312", "GBK", "CP936"},
     {"GB2312", "GBK"}},
    {949, "windows-949-2000", "ANSI/OEM - Korean", {"ks_c_5601-1987"}, {}},
    {950,
     "windows-950-2000",
     "ANSI/OEM - Traditional Chinese Big5",
     {"Big5", "csBig5"},
     {"BIG5", "BIG5-HKSCS"}},
    {1200,
     nullptr,
     "Unicode UTF-16, little endian byte order",
     {"UTF-16", "UTF-16LE", "UTF16", "UTF16LE"},
     {}},
    {1201, nullptr, "Unicode UTF-16, big endian byte order", {"UTF-16BE", "UTF16BE"}, {}},
    {1250, "ibm-5346_P100-1998", "ANSI - Central Europe", {"windows-1250", "cp1250"}, {}},
    {1251, "ibm-5347_P100-1998", "ANSI - Cyrillic", {"windows-1251", "cp1251"}, {"CP1251"}},
    {1252, "ibm-5348_P100-1997", "ANSI - Latin I", {"windows-1252", "cp1252"}, {}},
    {1253, "ibm-5349_P100-1998", "ANSI - Greek", {"windows-1253", "cp1253"}, {}},
    {1254, "ibm-5350_P100-1998", "ANSI - Turkish", {"windows-1254", "cp1254"}, {}},
    {1255, "ibm-9447_P100-2002", "ANSI - Hebrew", {"windows-1255", "cp1255"}, {"CP1255"}},
    {1256, "ibm-9448_X100-2005", "ANSI - Arabic", {"windows-1256", "cp1256"}, {}},
    {1257, "ibm-9449_P100-2002", "ANSI - Baltic", {"windows-1257", "cp1257"}, {}},
    {1258, "ibm-5354_P100-1998", "ANSI/OEM - Viet Nam", {"windows-1258", "cp1258"}, {}},
    {10000, "macos-0_2-10.2", "MAC - Roman", {"macintosh"}, {}},
    {10007, "macos-7_3-10.2", "MAC - Cyrillic", {"x-mac-cyrillic"}, {}},
    {12000,
     "UTF-32LE",
     "Unicode UTF-32, little endian byte order",
     {"UTF-32", "UTF-32LE", "UTF32", "UTF32LE"},
     {}},
    {12001, "UTF-32BE", "Unicode UTF-32, big endian byte order", {"UTF-32BE", "UTF32BE"}, {}},
    {20127,
     nullptr,
     "US-ASCII",
     {"US-ASCII", "ASCII", "ANSI_X3.4-1968", "iso-ir-6", "ANSI_X3.4-1986", "ISO_646.irv:1991",
      "ISO646-US", "us", "IBM367", "cp367", "csASCII"},
     {"ANSI_X3.4-1968"}},
    {20866, "ibm-878_P100-1996", "Russian - KOI8-R", {"KOI8-R", "csKOI8R"}, {"KOI8-R"}},
    {21866, "ibm-1168_P100-2002", "Ukrainian - KOI8-U", {"KOI8-U"}, {"KOI8-U"}},
    {28591,
     nullptr,
     "ISO 8859-1 Latin I",
     {"ISO-8859-1", "ISO_8859-1", "latin1", "l1"},
     {"ISO-8859-1"}},
    {28592,
     "ibm-912_P100-1995",
     "ISO 8859-2 Central Europe",
     {"ISO-8859-2", "latin2"},
     {"ISO-8859-2"}},
    {28593, "ibm-913_P100-2000", "ISO 8859-3 Latin 3", {"ISO-8859-3"}, {"ISO-8859-3"}},
    {28594, "ibm-914_P100-1995", "ISO 8859-4 Baltic", {"ISO-8859-4"}, {"ISO-8859-4"}},
    {28595, "ibm-915_P100-1995", "ISO 8859-5 Cyrillic", {"ISO-8859-5"}, {"ISO-8859-5"}},
    {28596, "ibm-1089_P100-1995", "ISO 8859-6 Arabic", {"ISO-8859-6"}, {"ISO-8859-6"}},
    {28597, "ibm-9005_X110-2007", "ISO 8859-7 Greek", {"ISO-8859-7"}, {"ISO-8859-7"}},
    {28598,
     "ibm-5012_P100-1999",
     "ISO 8859-8 Hebrew: Visual Ordering",
     {"ISO-8859-8"},
     {"ISO-8859-8"}},
    {28599, "ibm-920_P100-1995", "ISO 8859-9 Turkish", {"ISO-8859-9", "latin5"}, {"ISO-8859-9"}},
    {28600, "iso-8859_10-1998", "ISO 8859-10 Nordic", {"ISO-8859-10"}, {"ISO-8859-10"}},
    {28601, "iso-8859_11-2001", "ISO 8859-11 Thai", {"ISO-8859-11"}, {"ISO-8859-11"}},
    {28603, "ibm-921_P100-1995", "ISO 8859-13 Estonian", {"ISO-8859-13"}, {"ISO-8859-13"}},
    {28604, "iso-8859_14-1998", "ISO 8859-14 Celtic", {"ISO-8859-14"}, {"ISO-8859-14"}},
    {28605,
     "ibm-923_P100-1998",
     "ISO 8859-15 Latin 9",
     {"ISO-8859-15", "latin-9"},
     {"ISO-8859-15"}},
    {50220,
     "ISO_2022,locale=ja,version=0",
     "ISO 2022 Japanese with no halfwidth Katakana",
     {"ISO-2022-JP", "csISO2022JP"},
     {}},
    {50225, "ISO_2022,locale=ko,version=0", "ISO 2022 Korean", {"ISO-2022-KR"}, {}},
    {51932, "ibm-33722_P12A_P12A-2009_U2", "EUC - Japanese", {"EUC-JP"}, {"EUC-JP"}},
    {51949, "ibm-970_P110_P110-2006_U2", "EUC - Korean", {"EUC-KR"}, {"EUC-KR"}},
    {52936, "HZ", "HZ-GB2312 Simplified Chinese", {"HZ-GB-2312"}, {}},
    {54936, "gb18030", "GB18030 Simplified Chinese", {"GB18030"}, {"GB18030"}},
    {65000, "UTF-7", "Unicode UTF-7", {"UTF-7", "UTF7"}, {}},
    {65001, nullptr, "Unicode UTF-8", {"UTF-8", "UTF8"}, {"UTF-8"}},
};

// ---- Results ------------------------------------------------------------

/// How a conversion ended: done, out of room, stopped at invalid input, or
/// not run (no converter).
enum class TStatus { Ok, Overflow, Invalid, Failed };

/// The outcome of one conversion.
struct TResult {
    TStatus Status = TStatus::Ok;
    size_t Count = 0; ///< units or bytes written (or needed, when counting)
    bool UsedDefault = false;
};

/// The most bytes one character takes, where it is fixed by the code page
/// rather than by the converter (0: ask the converter).
UINT FixedMaxCharSize(UINT ACodePage);

/// UTF-7, UTF-8, UTF-16 and UTF-32 in either byte order.
bool IsUnicodeCodePage(UINT ACodePage);

/// The code page of the locale's code set (nl_langinfo(CODESET)); 65001
/// for a code set not in the table.
UINT CodePageOfProcessLocale();

/// The code page whose CodeSets hold ACodeSet (ASCII case ignored), or 0.
UINT CodePageOfCodeSet(std::string_view ACodeSet);

/// The ICU converter of a code page in the table; null for the pages
/// converted by hand and for numbers not in the table.
const char* ConverterNameOf(UINT ACodePage);

/// The table's row of a code page (CP_ACP, CP_OEMCP and CP_THREAD_ACP stand
/// for GetACP, CP_MACCP for 10000), or null.
const TCodePageDefinition* FindEntry(UINT ACodePage);

/// The position of a row of the table.
size_t EntryIndex(const TCodePageDefinition* AEntry);

} // namespace Orvo::Win::Linux
