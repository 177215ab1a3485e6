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
#include <iterator>

namespace Orvo::Win::Linux {

constexpr UINT kUtf16LE = 1200;

constexpr UINT kUtf16BE = 1201;

constexpr UINT kUtf32LE = 12000;

constexpr UINT kUtf32BE = 12001;

constexpr UINT kUsAscii = 20127;

constexpr UINT kLatin1 = 28591;

constexpr char16_t kReplacement = 0xFFFD;

// Code page, converter name (null: converted here), description. Ascending.
inline constexpr TCodePageEntry kCodePages[] = {
    {37, "ibm-37_P100-1995", "IBM EBCDIC - U.S./Canada"},
    {437, "ibm-437_P100-1995", "OEM - United States"},
    {500, "ibm-500_P100-1995", "IBM EBCDIC - International"},
    {737, "ibm-737_P100-1997", "OEM - Greek 437G"},
    {775, "ibm-775_P100-1996", "OEM - Baltic"},
    {850, "ibm-850_P100-1995", "OEM - Multilingual Latin I"},
    {852, "ibm-852_P100-1995", "OEM - Latin II"},
    {855, "ibm-855_P100-1995", "OEM - Cyrillic"},
    {857, "ibm-857_P100-1995", "OEM - Turkish"},
    {858, "ibm-858_P100-1997", "OEM - Multilingual Latin I + Euro"},
    {860, "ibm-860_P100-1995", "OEM - Portuguese"},
    {861, "ibm-861_P100-1995", "OEM - Icelandic"},
    {862, "ibm-862_P100-1995", "OEM - Hebrew"},
    {863, "ibm-863_P100-1995", "OEM - Canadian French"},
    {864, "ibm-864_X110-1999", "OEM - Arabic"},
    {865, "ibm-865_P100-1995", "OEM - Nordic"},
    {866, "ibm-866_P100-1995", "OEM - Russian"},
    {869, "ibm-869_P100-1995", "OEM - Modern Greek"},
    {874, "windows-874-2000", "ANSI/OEM - Thai"},
    {932, "ibm-943_P15A-2003", "ANSI/OEM - Japanese Shift-JIS"},
    {936, "windows-936-2000", "ANSI/OEM - Simplified Chinese GBK"},
    {949, "windows-949-2000", "ANSI/OEM - Korean"},
    {950, "windows-950-2000", "ANSI/OEM - Traditional Chinese Big5"},
    {1200, nullptr, "Unicode UTF-16, little endian byte order"},
    {1201, nullptr, "Unicode UTF-16, big endian byte order"},
    {1250, "ibm-5346_P100-1998", "ANSI - Central Europe"},
    {1251, "ibm-5347_P100-1998", "ANSI - Cyrillic"},
    {1252, "ibm-5348_P100-1997", "ANSI - Latin I"},
    {1253, "ibm-5349_P100-1998", "ANSI - Greek"},
    {1254, "ibm-5350_P100-1998", "ANSI - Turkish"},
    {1255, "ibm-9447_P100-2002", "ANSI - Hebrew"},
    {1256, "ibm-9448_X100-2005", "ANSI - Arabic"},
    {1257, "ibm-9449_P100-2002", "ANSI - Baltic"},
    {1258, "ibm-5354_P100-1998", "ANSI/OEM - Viet Nam"},
    {10000, "macos-0_2-10.2", "MAC - Roman"},
    {10007, "macos-7_3-10.2", "MAC - Cyrillic"},
    {12000, "UTF-32LE", "Unicode UTF-32, little endian byte order"},
    {12001, "UTF-32BE", "Unicode UTF-32, big endian byte order"},
    {20127, nullptr, "US-ASCII"},
    {20866, "ibm-878_P100-1996", "Russian - KOI8-R"},
    {21866, "ibm-1168_P100-2002", "Ukrainian - KOI8-U"},
    {28591, nullptr, "ISO 8859-1 Latin I"},
    {28592, "ibm-912_P100-1995", "ISO 8859-2 Central Europe"},
    {28593, "ibm-913_P100-2000", "ISO 8859-3 Latin 3"},
    {28594, "ibm-914_P100-1995", "ISO 8859-4 Baltic"},
    {28595, "ibm-915_P100-1995", "ISO 8859-5 Cyrillic"},
    {28596, "ibm-1089_P100-1995", "ISO 8859-6 Arabic"},
    {28597, "ibm-9005_X110-2007", "ISO 8859-7 Greek"},
    {28598, "ibm-5012_P100-1999", "ISO 8859-8 Hebrew: Visual Ordering"},
    {28599, "ibm-920_P100-1995", "ISO 8859-9 Turkish"},
    {28600, "iso-8859_10-1998", "ISO 8859-10 Nordic"},
    {28601, "iso-8859_11-2001", "ISO 8859-11 Thai"},
    {28603, "ibm-921_P100-1995", "ISO 8859-13 Estonian"},
    {28604, "iso-8859_14-1998", "ISO 8859-14 Celtic"},
    {28605, "ibm-923_P100-1998", "ISO 8859-15 Latin 9"},
    {50220, "ISO_2022,locale=ja,version=0", "ISO 2022 Japanese with no halfwidth Katakana"},
    {50225, "ISO_2022,locale=ko,version=0", "ISO 2022 Korean"},
    {51932, "ibm-33722_P12A_P12A-2009_U2", "EUC - Japanese"},
    {51949, "ibm-970_P110_P110-2006_U2", "EUC - Korean"},
    {52936, "HZ", "HZ-GB2312 Simplified Chinese"},
    {54936, "gb18030", "GB18030 Simplified Chinese"},
    {65000, "UTF-7", "Unicode UTF-7"},
    {65001, nullptr, "Unicode UTF-8"},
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

/// The table's row of a code page (CP_ACP, CP_OEMCP and CP_THREAD_ACP stand
/// for GetACP, CP_MACCP for 10000), or null.
const TCodePageEntry* FindEntry(UINT ACodePage);

/// The position of a row of the table.
size_t EntryIndex(const TCodePageEntry* AEntry);

} // namespace Orvo::Win::Linux
