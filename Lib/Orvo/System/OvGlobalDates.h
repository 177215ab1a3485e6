//===- Orvo/System/OvGlobalDates.h - Internet date and time texts -------------===//
//
// Part of unit OvGlobal: the HTTP, cookie, IMAP and RFC 822 date texts in
// their fixed English forms (never the user's locale), the readers that take
// those texts back to UTC, the conversions between local time and UTC
// through the local time zone, and three small date functions. Offsets from
// UTC are TDateTime values (days: one hour is 1/24). Safe from any thread.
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

/// Raised by the reading functions below for a text that is not a date of
/// the form they read; the message names the text and the form.
OV_DECLARE_EXCEPTION(EOvInvalidDateTimeText, EOvException);

// The readers. Each Try form returns true and sets the value when the whole
// text is a date of its form (blanks and tabs around it are ignored),
// otherwise returns false and leaves the value unchanged; the form without
// Try returns the value or raises EOvInvalidDateTimeText. Day and month names
// and zone names are read in any case. A date that does not exist (31 Nov),
// a field out of range or a day name that is not the date's day is refused,
// never moved to a neighbouring date. A second of 60 (a leap second) is read
// as the first instant of the next minute. The results are UTC values
// between 0001-01-01 and 9999-12-31; a zone offset that would leave that
// range refuses the text.

///@{
/// An HTTP date in any of its three forms: "Sun, 06 Nov 1994 08:49:37 GMT"
/// (the preferred form, written by DateTimeGMTToHttpStr), "Sunday,
/// 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994" (UTC). The
/// two-digit year of the second form is the year with those last two
/// digits that lies at most 49 years before and at most 50 years after
/// the year of ANowUTC (the current UTC time in the forms without it).
bool TryHttpStrToDateTimeGMT(const string& AText, TDateTime& VGMTValue);
bool TryHttpStrToDateTimeGMT(const string& AText, TDateTime ANowUTC, TDateTime& VGMTValue);
TDateTime HttpStrToDateTimeGMT(const string& AText);
///@}

///@{
/// A cookie's expiry date read by the cookie date algorithm: the text is
/// cut at the delimiters into tokens; the first token of the form h:m:s
/// gives the time, the first of one or two digits the day, the first that
/// begins with a month's three letters the month, the first of two to four
/// digits the year (each token may carry trailing non-digits after its
/// digits); other tokens, zone names and day names included, are ignored,
/// and the time is UTC. Years 70 to 99 are 1970 to 1999, years 0 to 69 are
/// 2000 to 2069; the text is refused when a part is missing, the day is not
/// 1 to 31, the year is before 1601, hour, minute or second is out of range
/// (no leap second here) or the date does not exist. Reads every output of
/// DateTimeGMTToCookieStr and DateTimeGMTToHttpStr.
bool TryCookieStrToDateTimeGMT(const string& AText, TDateTime& VGMTValue);
TDateTime CookieStrToDateTimeGMT(const string& AText);
///@}

///@{
/// An RFC 5322 (RFC 822) date: an optional day name and comma, the day,
/// the month, the year, hh:mm with optional :ss, and the zone: "+hhmm" or
/// "-hhmm" (minutes below 60), or a name of the old forms: UT, GMT (0),
/// EST/EDT, CST/CDT, MST/MDT, PST/PDT (-5/-4, -6/-5, -7/-6, -8/-7 hours),
/// and the one-letter military zones (any letter but J), which are read as
/// -0000 (offset unknown: the time is taken as UTC) because their early
/// definition had the signs reversed. Folding white space (line breaks
/// followed by a blank) and comments, nested ones included, may stand
/// between the parts and after the zone. Years of two digits are 2000 to
/// 2049 (00-49) and 1950 to 1999 (50-99), of three digits 1900 plus the
/// number, of four digits as written. Reads every output of LocalDateTimeToGMT
/// and DateTimeToInternetStr, and the HTTP preferred form.
bool TryInternetStrToDateTimeGMT(const string& AText, TDateTime& VGMTValue);
TDateTime InternetStrToDateTimeGMT(const string& AText);
///@}

///@{
/// An IMAP date-time: "17-Jul-1996 02:44:25 -0700", in double quotes or
/// without them; the day has two digits, a blank and one digit (the form
/// DateTimeGMTToImapStr writes) or one digit; the year four digits.
bool TryImapStrToDateTimeGMT(const string& AText, TDateTime& VGMTValue);
TDateTime ImapStrToDateTimeGMT(const string& AText);
///@}

///@{
/// An IMAP date: "17-Jul-1996" (the day of one or two digits, the year of
/// four), in double quotes or without them. The value is that day at
/// midnight; the date has no zone.
bool TryImapStrToDate(const string& AText, TDateTime& VDate);
TDateTime ImapStrToDate(const string& AText);
///@}

/// The file's last modification time (local, links followed), or 0 when it
/// does not exist or cannot be examined. Never raises.
TDateTime OrvoFileAge(const string& AFileName);

} // namespace Orvo
