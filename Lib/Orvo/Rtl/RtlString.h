//===- Orvo/Rtl/RtlString.h - UTF-16 strings and their conversions ------------===//
//
// Conversions between the runtime's UTF-16 string and UTF-8 for input and
// output, and a few small helpers every layer needs.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlTypes.h"

namespace Orvo {

/// UTF-8 to UTF-16. Malformed input never fails: each maximal ill-formed
/// subsequence becomes one U+FFFD.
string Utf8ToString(std::string_view AText);

/// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string StringToUtf8(string_view AText);

/// Widens 8-bit text byte by byte (Latin-1); used for ASCII literals and
/// for export names and other texts known to be ASCII.
string AsciiToString(std::string_view AText);

/// Narrows text code unit by code unit; units above 0xFF become '?'.
AnsiString StringToAscii(string_view AText);

} // namespace Orvo
