//===- Orvo/System/OvGlobalDates.cpp - Internet date and time texts -----------===//
#include "Orvo/System/OvGlobalDates.h"

#include "Orvo/System/OvGlobalFormat.h"

namespace Orvo {

namespace {

// Writes the fixed English date texts for HTTP, cookies, IMAP and message headers, and wraps the
// runtime's zone conversions, comparison and file times. The text writers take their pieces from
// PartsOf and differ in separators, day padding and zone suffix. The local HTTP, cookie and IMAP
// forms convert to UTC and hand over to the GMT writer, while LocalDateTimeToGMT prints the local
// value and appends an offset. No state is kept between calls.
struct TDateParts {
    uint16_t Year = 0, Month = 0, Day = 0;
    string DayName, MonthName, Time;
};

// The parts every writer uses; the time pattern quotes its colons so the
// settings' time separator never shows.
TDateParts PartsOf(TDateTime AValue) {
    TDateParts P;
    DecodeDate(AValue, P.Year, P.Month, P.Day);
    // DayOfWeek counts from 1 for Sunday and the table from 0, so Sunday reads entry 0.
    P.DayName = OvEnglishShortDayNames[DayOfWeek(AValue) - 1];
    // DecodeDate gives all zero before year 1; the name tables need a month.
    P.MonthName = P.Month >= 1 ? OvEnglishShortMonthNames[P.Month - 1] : string();
    P.Time = FormatDateTime(u"HH\":\"nn\":\"ss", AValue, OrvoEnglishFormatSettings());
    return P;
}

} // namespace

string DateTimeGMTToHttpStr(TDateTime AGMTValue) {
    const TDateParts P = PartsOf(AGMTValue);
    return OrvoFormat(u"%s, %.2d %s %.4d %s %s",
                      {P.DayName, P.Day, P.MonthName, P.Year, P.Time, u"GMT"});
}

string DateTimeGMTToCookieStr(TDateTime AGMTValue, bool AUseMinusForSpace) {
    const TDateParts P = PartsOf(AGMTValue);
    const string Sep = AUseMinusForSpace ? u"-" : u" ";
    return OrvoFormat(u"%s, %.2d%s%s%s%.4d %s %s",
                      {P.DayName, P.Day, Sep, P.MonthName, Sep, P.Year, P.Time, u"GMT"});
}

string DateTimeGMTToImapStr(TDateTime AGMTValue) {
    const TDateParts P = PartsOf(AGMTValue);
    string Day = IntToStr(static_cast<int32_t>(P.Day));
    // IMAP wants the day two characters wide: 6 becomes " 6", 16 stays as it is.
    if (Day.size() == 1) {
        Day = u" " + Day;
    }
    return OrvoFormat(u"%s-%s-%d %s %s", {Day, P.MonthName, P.Year, P.Time, u"+0000"});
}

string LocalDateTimeToHttpStr(TDateTime AValue) {
    return DateTimeGMTToHttpStr(LocalTimeToUTCTime(AValue));
}

string LocalDateTimeToCookieStr(TDateTime AValue, bool AUseMinusForSpace) {
    return DateTimeGMTToCookieStr(LocalTimeToUTCTime(AValue), AUseMinusForSpace);
}

string LocalDateTimeToImapStr(TDateTime AValue) {
    return DateTimeGMTToImapStr(LocalTimeToUTCTime(AValue));
}

string LocalDateTimeToGMT(TDateTime AValue, bool AUseGMTStr) {
    const TDateParts P = PartsOf(AValue);
    return OrvoFormat(u"%s, %d %s %d %s %s", {P.DayName, P.Day, P.MonthName, P.Year, P.Time,
                                              UTCOffsetToStr(OffsetFromUTC(), AUseGMTStr)});
}

string DateTimeToInternetStr(TDateTime AValue, bool AUseGMTStr) {
    return LocalDateTimeToGMT(AValue, AUseGMTStr);
}

string UTCOffsetToStr(TDateTime AOffset, bool AUseGMTStr) {
    if (AOffset == 0.0 && AUseGMTStr) {
        return u"GMT";
    }
    uint16_t Hour = 0, Min = 0, Sec = 0, MSec = 0;
    // The sign is taken off first because DecodeTime yields only unsigned parts; -5/24 decodes as
    // 5 hours, 0 minutes.
    DecodeTime(AOffset < 0 ? -AOffset : AOffset, Hour, Min, Sec, MSec);
    string Result = OrvoFormat(u" %0.2d%0.2d", {Hour, Min});
    // The format starts with a space that holds the sign's place: 5.5/24 gives " 0530", then
    // "+0530".
    Result[0] = AOffset < 0 ? u'-' : u'+';
    return Result;
}

string DateTimeToGmtOffSetStr(TDateTime AOffset, bool AUseGMTStr) {
    return UTCOffsetToStr(AOffset, AUseGMTStr);
}

TDateTime OffsetFromUTC() {
    // Minutes to hours to days: -300 becomes -5, then about -0.2083.
    return TTimeZone::Local().GetCurrentUtcOffset().TotalMinutes() / 60 / 24;
}

TDateTime LocalTimeToUTCTime(TDateTime AValue) {
    return TTimeZone::Local().ToUniversalTime(AValue, false);
}

TDateTime UTCTimeToLocalTime(TDateTime AValue) {
    return TTimeZone::Local().ToLocalTime(AValue);
}

int32_t CompareDate(TDateTime D1, TDateTime D2) {
    const TTimeStamp A = DateTimeToTimeStamp(D1);
    const TTimeStamp B = DateTimeToTimeStamp(D2);
    // Whole days and milliseconds are compared instead of the raw values, so differences below a
    // millisecond do not count.
    if (A.Date != B.Date) {
        return A.Date > B.Date ? 1 : -1;
    }
    if (A.Time != B.Time) {
        return A.Time > B.Time ? 1 : -1;
    }
    return 0;
}

TDateTime AddMSecToTime(TDateTime AValue, int32_t AMSec) {
    return IncMilliSecond(AValue, AMSec);
}

TDateTime OrvoFileAge(const string& AFileName) {
    TDateTime Result = 0;
    try {
        if (!FileAge(AFileName, Result)) {
            // 0 is also a real TDateTime, 30 December 1899, so callers must read it as no time.
            return 0;
        }
    } catch (const Exception&) {
        // A time the zone cannot convert counts as unreadable.
        return 0;
    }
    return Result;
}

} // namespace Orvo
