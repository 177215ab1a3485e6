//===- Orvo/System/OvGlobalDates.h - Internet date and time texts -------------===//
//
// Part of unit OvGlobal: the HTTP, cookie, IMAP and RFC 822 date texts in
// their fixed English forms (never the user's locale), the conversions
// between local time and UTC through the local time zone, and three small
// date functions. Nothing here parses dates. Offsets from UTC are TDateTime
// values (days: one hour is 1/24). Safe from any thread.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlDateTime.h"
#include "Orvo/System/OvException.h"

namespace Orvo {

/// For callers that report time-zone information the system would not give
/// (text RSFailedTimeZoneInfo); the library itself never raises it.
OV_DECLARE_EXCEPTION(EOvFailedToRetreiveTimeZoneInfo, EOvException);

/// "Sun, 06 Nov 1994 08:49:37 GMT" for a UTC value.
string DateTimeGMTToHttpStr(TDateTime AGMTValue);
/// "Sun, 06-Nov-1994 08:49:37 GMT" with AUseMinusForSpace; the HTTP form
/// without it.
string DateTimeGMTToCookieStr(TDateTime AGMTValue, bool AUseMinusForSpace = true);
/// " 6-Nov-1994 08:49:37 +0000": the day padded with a space to two places.
string DateTimeGMTToImapStr(TDateTime AGMTValue);

///@{
/// The same texts for a local value, converted to UTC first.
string LocalDateTimeToHttpStr(TDateTime AValue);
string LocalDateTimeToCookieStr(TDateTime AValue, bool AUseMinusForSpace = true);
string LocalDateTimeToImapStr(TDateTime AValue);
///@}

/// "Sun, 6 Nov 1994 08:49:37 -0500": the local value unchanged with the
/// offset in force now (not at the value's date). AUseGMTStr writes "GMT"
/// for a zero offset.
string LocalDateTimeToGMT(TDateTime AValue, bool AUseGMTStr = false);
/// The same as LocalDateTimeToGMT.
string DateTimeToInternetStr(TDateTime AValue, bool AUseGMTStr = false);

/// "+0530", "-0500", "+0000", or "GMT" for exactly 0 with AUseGMTStr.
string UTCOffsetToStr(TDateTime AOffset, bool AUseGMTStr = false);
/// The same as UTCOffsetToStr.
string DateTimeToGmtOffSetStr(TDateTime AOffset, bool AUseGMTStr = false);

/// The current offset of local time from UTC, in days.
TDateTime OffsetFromUTC();
/// The local time as UTC, by the local zone at that time.
TDateTime LocalTimeToUTCTime(TDateTime AValue);
/// The UTC time as local time, by the local zone at that time.
TDateTime UTCTimeToLocalTime(TDateTime AValue);

/// -1, 0 or 1 by the values' days, then their milliseconds of the day:
/// values within the same millisecond compare equal.
int32_t CompareDate(TDateTime D1, TDateTime D2);
/// The value moved by AMSec milliseconds.
TDateTime AddMSecToTime(TDateTime AValue, int32_t AMSec);

/// The file's last modification time (local, links followed), or 0 when it
/// does not exist or cannot be examined. Never raises.
TDateTime OrvoFileAge(const string& AFileName);

} // namespace Orvo
