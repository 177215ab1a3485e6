//===- Orvo/System/OvGlobalFormat.h - Fixed formatting and the library's lock -===//
//
// Part of unit OvGlobal: OrvoFormat, which formats with fixed English settings
// whatever the user's locale, the English name tables shared with the date
// writers, the lock class and the expected-leak registration.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlFormat.h"
#include "Orvo/Rtl/RtlSync.h"

#include <array>

namespace Orvo {

/// English day abbreviations, Sunday first (index DayOfWeek - 1).
extern const std::array<string, 7> OvEnglishShortDayNames;
/// English day names in full, Sunday first.
extern const std::array<string, 7> OvEnglishLongDayNames;
/// English month abbreviations, January first (index month - 1).
extern const std::array<string, 12> OvEnglishShortMonthNames;
/// English month names in full, January first.
extern const std::array<string, 12> OvEnglishLongMonthNames;

/// The English settings OrvoFormat formats with: "." decimal separator, ","
/// thousand separator, "$" currency, "M/d/yyyy" short dates and so on.
const TFormatSettings& OrvoEnglishFormatSettings();

///@{
/// The runtime's Format with the English settings. Raises EConvertError when
/// the format and the arguments do not match. Safe from any thread.
string OrvoFormat(string_view AFormat, std::initializer_list<TVarRec> AArgs);
string OrvoFormat(string_view AFormat, TVarRecs AArgs);
///@}

/// The library's lock: re-entrant for the thread that holds it.
class TOvCriticalSection : public TCriticalSection {};

/// Tells the leak report that the block is meant to live until the process
/// ends; returns the runtime's result.
bool OrvoRegisterExpectedMemoryLeak(const void* APointer);

} // namespace Orvo
