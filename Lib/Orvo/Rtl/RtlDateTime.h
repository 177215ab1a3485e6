//===- Orvo/Rtl/RtlDateTime.h - Dates, times, time zones and file ages --------===//
//
// TDateTime counts days since 1899-12-30 in its integer part and the time of
// day in its fraction; before that day the integer part is negative and the
// fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00).
// The calendar is the proleptic Gregorian one, years 1 to 9999. TTimeZone
// gives the local zone of the process, re-reading the zone setting at every
// call so a changed setting is followed at once.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlFormat.h"

namespace Orvo {

/// A date and time as days since 1899-12-30 00:00 (the whole part) and the
/// fraction of the day; before that day the fraction still counts forward
/// from midnight.
using TDateTime = double;

///@{
/// The units of a day.
constexpr int32_t HoursPerDay = 24;
constexpr int32_t MinsPerHour = 60;
constexpr int32_t SecsPerMin = 60;
constexpr int32_t MSecsPerSec = 1000;
constexpr int32_t MSecsPerDay = 86400000;
///@}
/// Days from 0001-01-01 (day 1) to 1899-12-30 (TDateTime 0).
constexpr int32_t DateDelta = 693594;
/// TDateTime of 1970-01-01 00:00.
constexpr TDateTime UnixDateDelta = 25569;

/// A date-time as whole days since 0001-01-01 (that day is 1) and
/// milliseconds of the day.
struct TTimeStamp {
    ///@{
    /// Milliseconds since midnight (0 to MSecsPerDay - 1), and the day number.
    int32_t Time = 0;
    int32_t Date = 0;
    ///@}
};

/// The date at midnight. Raises EConvertError "Invalid argument to date
/// encode" unless the year is 1 to 9999 and the month and day exist.
TDateTime EncodeDate(uint16_t AYear, uint16_t AMonth, uint16_t ADay);
/// EncodeDate that returns false, with VDate unchanged, instead of raising.
bool TryEncodeDate(uint16_t AYear, uint16_t AMonth, uint16_t ADay, TDateTime& VDate);
/// The time of day as a fraction. Raises EConvertError "Invalid argument to
/// time encode" unless hour < 24, minute < 60, second < 60 and msec < 1000.
TDateTime EncodeTime(uint16_t AHour, uint16_t AMin, uint16_t ASec, uint16_t AMSec);
/// EncodeTime that returns false, with VTime unchanged, instead of raising.
bool TryEncodeTime(uint16_t AHour, uint16_t AMin, uint16_t ASec, uint16_t AMSec, TDateTime& VTime);

/// A date (EncodeDate) and a time of day (EncodeTime) as one value. Before
/// 1899-12-30 the time is subtracted, because the fraction of a negative
/// value still counts forward from midnight; plain addition is right only
/// from that day on.
TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime);

/// The calendar date of the value (rounded to the millisecond); all zero for
/// a value before 0001-01-01.
void DecodeDate(TDateTime AValue, uint16_t& VYear, uint16_t& VMonth, uint16_t& VDay);
/// The time of day of the value, rounded to the millisecond.
void DecodeTime(TDateTime AValue, uint16_t& VHour, uint16_t& VMin, uint16_t& VSec, uint16_t& VMSec);
/// 1 for Sunday to 7 for Saturday.
uint16_t DayOfWeek(TDateTime AValue);

/// The value as days and milliseconds, rounded to the nearest millisecond
/// (ties to even). Raises EConvertError for NaN, an infinity or a magnitude
/// of 2e9 days or more; every function below that takes a TDateTime goes
/// through here.
TTimeStamp DateTimeToTimeStamp(TDateTime AValue);
/// The TDateTime of days and milliseconds (the inverse of DateTimeToTimeStamp); never raises.
TDateTime TimeStampToDateTime(const TTimeStamp& AStamp);

/// The value moved by AMilliseconds along the time line (either sign); the
/// result is a whole number of milliseconds.
TDateTime IncMilliSecond(TDateTime AValue, int64_t AMilliseconds = 1);

/// The runtime's default date settings: the Rtl defaults of TFormatSettings
/// with English day and month names.
const TFormatSettings& DefaultDateTimeFormatSettings();

///@{
/// Formats the value by the pattern. Letters (either case): c, d to dddddd,
/// m to mmmm (minutes right after an hour), yy, yyyy, h, hh, n, nn, s, ss, z,
/// zzz, t, tt, am/pm, a/p, ampm; "/" and ":" give the settings' separators;
/// text in single or double quotes is copied as it is; anything else is
/// copied unchanged. An hour is on a 12-hour clock when an am/pm marker
/// follows it in the pattern. Before 0001-01-01 the date parts are zero and
/// month names come out empty.
string FormatDateTime(string_view AFormat, TDateTime AValue, const TFormatSettings& ASettings);
string FormatDateTime(string_view AFormat, TDateTime AValue);
///@}

/// A length of time in milliseconds.
struct TTimeSpan {
    /// The length; negative for a span backwards.
    int64_t Milliseconds = 0;
    ///@{
    /// The length in minutes, seconds and days, with fractions.
    double TotalMinutes() const { return static_cast<double>(Milliseconds) / 60000.0; }
    double TotalSeconds() const { return static_cast<double>(Milliseconds) / 1000.0; }
    double TotalDays() const { return static_cast<double>(Milliseconds) / MSecsPerDay; }
    ///@}
};

/// The local time zone of the process. Every query re-reads the zone
/// setting. A value the platform cannot convert raises
/// EArgumentOutOfRangeException.
class TTimeZone {
public:
    /// The process's local zone (one object, safe to share).
    static const TTimeZone& Local();

    /// The offset of local time from UTC now (east positive).
    TTimeSpan GetCurrentUtcOffset() const;
    /// The offset in force at the UTC instant AUtc.
    TTimeSpan GetUtcOffsetAtUniversal(TDateTime AUtc) const;
    /// The local time of UTC instant AUtc.
    TDateTime ToLocalTime(TDateTime AUtc) const;
    /// The UTC instant of local time ALocal. A local time that occurs twice
    /// (clocks set back) is taken as standard time unless AForceDaylight; one
    /// that never occurs (clocks set forward) is read with the offset in force
    /// before the change.
    TDateTime ToUniversalTime(TDateTime ALocal, bool AForceDaylight = false) const;

    /// Replaces the zone setting of the process (a POSIX TZ text, or null for
    /// the system default). For programs and tests that choose their zone;
    /// not safe while other threads read the local time.
    static void SetLocalSetting(const char* ASetting);
};

///@{
/// The current local time and the current UTC time.
TDateTime Now();
TDateTime NowUTC();
///@}

/// The last modification time of the file, in local time, links followed.
/// False (VDateTime unchanged) when the file does not exist, cannot be
/// examined or is a directory.
bool FileAge(const string& AFileName, TDateTime& VDateTime);

} // namespace Orvo
