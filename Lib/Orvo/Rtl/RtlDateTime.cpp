//===- Orvo/Rtl/RtlDateTime.cpp - Dates, times, time zones and file ages ------===//
#include "Orvo/Rtl/RtlDateTime.h"

#include "Orvo/Platform/LocalTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Orvo {

namespace {

/// Time-stamp day of 1970-01-01.
constexpr int64_t kUnixStampDate = DateDelta + 25569;

bool IsLeapYear(int32_t AYear) {
    return (AYear % 4 == 0 && AYear % 100 != 0) || AYear % 400 == 0;
}

// AMonth must be 1 to 12, since it indexes the table unchecked.
int32_t DaysInMonth(int32_t AYear, int32_t AMonth) {
    static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return AMonth == 2 && IsLeapYear(AYear) ? 29 : kDays[AMonth - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (after H. Hinnant).
int64_t DaysFromCivil(int64_t AYear, int64_t AMonth, int64_t ADay) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    const int64_t Y = AMonth <= 2 ? AYear - 1 : AYear;
    // Rounds down for negative years too, so YearOfEra stays within 0 to 399.
    const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
    const int64_t YearOfEra = Y - Era * 400;
    // March is month 0 here. For 1970-01-01, Y is 1969, the era 4, the year of era 369 and this
    // value 306; the day of era is then 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    const int64_t DayOfYear = (153 * (AMonth + (AMonth > 2 ? -3 : 9)) + 2) / 5 + ADay - 1;
    const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + DayOfEra - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras.
void CivilFromDays(int64_t ADays, int64_t& VYear, int64_t& VMonth, int64_t& VDay) {
    const int64_t Z = ADays + 719468;
    const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
    const int64_t DayOfEra = Z - Era * 146097;
    // Takes the leap days out before dividing by 365. Day 0 has day of era 135080: less 92, plus
    // 3, it is 134991, which gives year 369.
    const int64_t YearOfEra =
        (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    // For day of year 306 this is 10, which becomes January, and the year moves on by one below.
    const int64_t MonthPart = (5 * DayOfYear + 2) / 153;
    VDay = DayOfYear - (153 * MonthPart + 2) / 5 + 1;
    VMonth = MonthPart < 10 ? MonthPart + 3 : MonthPart - 9;
    VYear = YearOfEra + Era * 400 + (VMonth <= 2 ? 1 : 0);
}

// Milliseconds since 0001-01-01 00:00 (time-stamp day 1 starts at 1 day).
int64_t ToLinearMSecs(TDateTime AValue) {
    // On this scale time always runs forward, unlike in a negative TDateTime, where the fraction
    // counts away from zero; offsets and increments are therefore added here.
    const TTimeStamp S = DateTimeToTimeStamp(AValue);
    return static_cast<int64_t>(S.Date) * MSecsPerDay + S.Time;
}

TDateTime FromLinearMSecs(int64_t AMSecs) {
    int64_t Date = AMSecs / MSecsPerDay;
    int64_t Time = AMSecs % MSecsPerDay;
    // Division truncates toward zero, so a negative remainder borrows a day: -1 becomes day -1
    // with 86399999 ms.
    if (Time < 0) {
        Time += MSecsPerDay;
        --Date;
    }
    TTimeStamp S;
    S.Date = static_cast<int32_t>(Date);
    S.Time = static_cast<int32_t>(Time);
    return TimeStampToDateTime(S);
}

int64_t LinearToUnixSeconds(int64_t AMSecs) {
    const int64_t Unix = AMSecs - kUnixStampDate * MSecsPerDay;
    // Rounds down on both sides of 1970: -1 ms and -1000 ms both give -1, while -1001 gives -2.
    return Unix >= 0 ? Unix / 1000 : -((-Unix + 999) / 1000);
}

int64_t OffsetAtUnixSeconds(int64_t ASeconds) {
    Win::LONG Offset = 0;
    // Every offset lookup in the time zone code comes through here; the platform answers in
    // seconds, and callers work in milliseconds.
    if (!Win::GetLocalUtcOffset(ASeconds, &Offset)) {
        EArgumentOutOfRangeException::Toss(
            u"The date-time value cannot be converted to local time");
    }
    return static_cast<int64_t>(Offset) * 1000;
}

int64_t OffsetAtLinear(int64_t AUtcMSecs) {
    return OffsetAtUnixSeconds(LinearToUnixSeconds(AUtcMSecs));
}

int64_t CurrentUnixMSecs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// ---- FormatDateTime -------------------------------------------------------

class TDateFormatter {
public:
    // The value is decoded once, up front, so an invalid one raises EConvertError before any
    // output is built. ASettings is held by reference and must outlive the formatter.
    TDateFormatter(TDateTime AValue, const TFormatSettings& ASettings)
        : FSettings(ASettings), FWeekDay(DayOfWeek(AValue)) {
        DecodeDate(AValue, FYear, FMonth, FDay);
        DecodeTime(AValue, FHour, FMin, FSec, FMSec);
        FHasTime = DateTimeToTimeStamp(AValue).Time != 0;
    }

    string Run(string_view AFormat) {
        // FOut is not cleared first, so a formatter serves a single Run.
        Append(AFormat, 0);
        return FOut;
    }

private:
    // Folds ASCII letters only; other characters pass through unchanged.
    static char16_t Upper(char16_t C) { return C >= u'a' && C <= u'z' ? C - 32 : C; }

    static size_t CountOf(string_view F, size_t I) {
        size_t N = 1;
        while (I + N < F.size() && Upper(F[I + N]) == Upper(F[I])) {
            ++N;
        }
        return N;
    }

    static bool StartsWithNoCase(string_view F, size_t I, string_view AWord) {
        if (F.size() - I < AWord.size()) {
            return false;
        }
        for (size_t K = 0; K < AWord.size(); ++K) {
            if (Upper(F[I + K]) != Upper(AWord[K])) {
                return false;
            }
        }
        return true;
    }

    // True when an am/pm marker comes later in the pattern (outside quotes).
    static bool HasMarkerAfter(string_view F, size_t I) {
        char16_t Quote = 0;
        for (; I < F.size(); ++I) {
            const char16_t C = F[I];
            if (Quote) {
                // Only the quote character that opened the text closes it; the other kind is plain
                // text inside.
                Quote = C == Quote ? 0 : Quote;
            } else if (C == u'\'' || C == u'"') {
                Quote = C;
            } else if (StartsWithNoCase(F, I, u"am/pm") || StartsWithNoCase(F, I, u"a/p") ||
                       StartsWithNoCase(F, I, u"ampm")) {
                return true;
            }
        }
        return false;
    }

    // Pads with zeros but never cuts: 7 with two digits gives "07", 123 with one digit gives
    // "123".
    void Number(uint32_t AValue, size_t ADigits) {
        string Digits = UIntToStr(AValue);
        if (Digits.size() < ADigits) {
            FOut.append(ADigits - Digits.size(), u'0');
        }
        FOut += Digits;
    }

    void Append(string_view F, int32_t ALevel) {
        // The last letter token seen, which decides whether "m" means month or minute. Separators
        // and quoted text leave it alone.
        char16_t Last = 0;
        size_t I = 0;
        while (I < F.size()) {
            const char16_t Starter = F[I];
            char16_t Token = Upper(Starter);
            if (Token >= u'A' && Token <= u'Z') {
                // In "hh:mm" the "mm" follows an hour and is read as minutes. Last then becomes N,
                // so a further "mm" is the month again.
                if (Token == u'M' && Last == u'H') {
                    Token = u'N';
                }
                Last = Token;
            }
            switch (Token) {
            case u'Y': {
                const size_t N = CountOf(F, I);
                // One or two letters give the two-digit year, three or more the year with at least
                // four digits.
                N <= 2 ? Number(FYear % 100, 2) : Number(FYear, 4);
                I += N;
                break;
            }
            case u'M': {
                const size_t N = CountOf(F, I);
                if (N <= 2) {
                    Number(FMonth, N);
                } else if (FMonth >= 1) { // before year 1 the month decodes to 0
                    FOut += N == 3 ? FSettings.ShortMonthNames[FMonth - 1]
                                   : FSettings.LongMonthNames[FMonth - 1];
                }
                I += N;
                break;
            }
            case u'D': {
                const size_t N = CountOf(F, I);
                if (N <= 2) {
                    Number(FDay, N);
                } else if (N <= 4) {
                    FOut += N == 3 ? FSettings.ShortDayNames[FWeekDay - 1]
                                   : FSettings.LongDayNames[FWeekDay - 1];
                } else if (ALevel < 2) {
                    // Five letters take the short date pattern, six or more the long one. The
                    // level limit stops a settings pattern that refers to itself from recursing
                    // without end.
                    Append(N == 5 ? FSettings.ShortDateFormat : FSettings.LongDateFormat,
                           ALevel + 1);
                }
                I += N;
                break;
            }
            case u'H': {
                const size_t N = CountOf(F, I);
                uint32_t Hour = FHour;
                // A marker anywhere later in this same pattern switches to the 12-hour clock: 0
                // and 12 show as 12, 13 as 1. A nested settings pattern is searched on its own.
                if (HasMarkerAfter(F, I + N)) {
                    Hour = Hour % 12 == 0 ? 12 : Hour % 12;
                }
                Number(Hour, N >= 2 ? 2 : 1);
                I += N;
                break;
            }
            case u'N':
            case u'S': {
                const size_t N = CountOf(F, I);
                // CountOf compares the pattern's own letters, so minutes written as "mm" are
                // measured correctly although Token was changed to N.
                Number(Token == u'N' ? FMin : FSec, N >= 2 ? 2 : 1);
                I += N;
                break;
            }
            case u'Z': {
                const size_t N = CountOf(F, I);
                // A single "z" is unpadded, two or more give three digits: 7 ms is "7" or "007".
                Number(FMSec, N >= 2 ? 3 : 1);
                I += N;
                break;
            }
            case u'T': {
                const size_t N = CountOf(F, I);
                if (ALevel < 2) {
                    Append(N == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat,
                           ALevel + 1);
                }
                I += N;
                break;
            }
            case u'C': {
                if (ALevel < 2) {
                    Append(FSettings.ShortDateFormat, ALevel + 1);
                    // A value exactly at midnight shows the date alone.
                    if (FHasTime) {
                        FOut += u' ';
                        Append(FSettings.LongTimeFormat, ALevel + 1);
                    }
                }
                ++I;
                break;
            }
            case u'A':
                // Advances by the whole marker, or by one character when the letter is only
                // literal text.
                I += AppendMarker(F, I);
                break;
            case u'/':
                FOut += FSettings.DateSeparator;
                ++I;
                break;
            case u':':
                FOut += FSettings.TimeSeparator;
                ++I;
                break;
            case u'\'':
            case u'"': {
                const size_t Close = F.find(Starter, I + 1);
                // An unclosed quote runs to the end of the pattern. A doubled quote encloses
                // nothing and so writes nothing.
                const size_t End = Close == string_view::npos ? F.size() : Close;
                FOut.append(F.substr(I + 1, End - I - 1));
                I = Close == string_view::npos ? F.size() : Close + 1;
                break;
            }
            default:
                FOut += Starter;
                ++I;
                break;
            }
        }
    }

    // An am/pm marker at I (keeping the case of the pattern for am/pm and
    // a/p), or a literal letter; returns the characters used.
    size_t AppendMarker(string_view F, size_t I) {
        const bool Pm = FHour >= 12;
        if (StartsWithNoCase(F, I, u"am/pm")) {
            // The text is copied from the pattern itself, so at 15:00 "AM/PM" gives "PM" and
            // "am/pm" gives "pm"; only "ampm" uses the settings' strings.
            const size_t At = Pm ? I + 3 : I;
            FOut.append(F.substr(At, 2));
            return 5;
        }
        if (StartsWithNoCase(F, I, u"a/p")) {
            FOut += F[Pm ? I + 2 : I];
            return 3;
        }
        if (StartsWithNoCase(F, I, u"ampm")) {
            FOut += Pm ? FSettings.TimePMString : FSettings.TimeAMString;
            return 4;
        }
        FOut += F[I];
        return 1;
    }

    const TFormatSettings& FSettings;
    uint16_t FYear = 0, FMonth = 0, FDay = 0;
    uint16_t FHour = 0, FMin = 0, FSec = 0, FMSec = 0;
    uint16_t FWeekDay;
    bool FHasTime = false;
    string FOut;
};

} // namespace

// ---- Calendar -------------------------------------------------------------

bool TryEncodeDate(uint16_t AYear, uint16_t AMonth, uint16_t ADay, TDateTime& VDate) {
    // The month is tested before DaysInMonth is called, which protects its table index. VDate is
    // left untouched on failure.
    if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1 ||
        ADay > DaysInMonth(AYear, AMonth)) {
        return false;
    }
    // Shifts the count from 1970-01-01 to the TDateTime scale, where that day is 25569 and day 0
    // is 1899-12-30.
    VDate = static_cast<TDateTime>(DaysFromCivil(AYear, AMonth, ADay) + 25569);
    return true;
}

TDateTime EncodeDate(uint16_t AYear, uint16_t AMonth, uint16_t ADay) {
    TDateTime Result = 0;
    if (!TryEncodeDate(AYear, AMonth, ADay, Result)) {
        EConvertError::Toss(u"Invalid argument to date encode");
    }
    return Result;
}

bool TryEncodeTime(uint16_t AHour, uint16_t AMin, uint16_t ASec, uint16_t AMSec, TDateTime& VTime) {
    // Hour 24 and second 60 are refused, so the total below is at most 86399999 and fits 32 bits.
    if (AHour >= 24 || AMin >= 60 || ASec >= 60 || AMSec >= 1000) {
        return false;
    }
    const int32_t MSecs = ((AHour * 60 + AMin) * 60 + ASec) * 1000 + AMSec;
    VTime = static_cast<TDateTime>(MSecs) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(uint16_t AHour, uint16_t AMin, uint16_t ASec, uint16_t AMSec) {
    TDateTime Result = 0;
    if (!TryEncodeTime(AHour, AMin, ASec, AMSec, Result)) {
        EConvertError::Toss(u"Invalid argument to time encode");
    }
    return Result;
}

TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime) {
    // Before day 0 the fraction counts away from zero: day -1 at 06:00 is -1.25, not -0.75.
    return ADate < 0 ? ADate - ATime : ADate + ATime;
}

TTimeStamp DateTimeToTimeStamp(TDateTime AValue) {
    // Anything the day count cannot hold (and NaN) is no date-time at all.
    if (!(std::fabs(AValue) < 2.0e9)) {
        EConvertError::Toss(u"Invalid date-time value");
    }
    // Rounded to even like the runtime's Round; days truncate toward zero and
    // the time of day is the magnitude of the remainder.
    const int64_t MSecs = static_cast<int64_t>(std::nearbyint(AValue * MSecsPerDay));
    TTimeStamp S;
    // For -1.25 the total is -108000000 ms, giving day -1 and a time of 21600000 ms, 06:00. Both
    // -0.25 and 0.25 come out as 06:00 on day 0.
    S.Date = static_cast<int32_t>(DateDelta + MSecs / MSecsPerDay);
    S.Time = static_cast<int32_t>((MSecs < 0 ? -MSecs : MSecs) % MSecsPerDay);
    return S;
}

TDateTime TimeStampToDateTime(const TTimeStamp& AStamp) {
    const TDateTime Days = static_cast<TDateTime>(AStamp.Date - DateDelta);
    const TDateTime Time = static_cast<TDateTime>(AStamp.Time) / MSecsPerDay;
    // Mirrors DateTimeToTimeStamp: the time is subtracted on negative days, so a stamp converts
    // back to the same day and time.
    return Days < 0 ? Days - Time : Days + Time;
}

void DecodeDate(TDateTime AValue, uint16_t& VYear, uint16_t& VMonth, uint16_t& VDay) {
    const TTimeStamp S = DateTimeToTimeStamp(AValue);
    // Days before 0001-01-01 have no calendar date here and decode to zeros; callers that index by
    // month must allow for that.
    if (S.Date <= 0) {
        VYear = VMonth = VDay = 0;
        return;
    }
    int64_t Y = 0, M = 0, D = 0;
    CivilFromDays(static_cast<int64_t>(S.Date) - kUnixStampDate, Y, M, D);
    VYear = static_cast<uint16_t>(Y);
    VMonth = static_cast<uint16_t>(M);
    VDay = static_cast<uint16_t>(D);
}

void DecodeTime(TDateTime AValue, uint16_t& VHour, uint16_t& VMin, uint16_t& VSec,
                uint16_t& VMSec) {
    // Peels off milliseconds, seconds and minutes in turn; what remains is the hour, 0 to 23.
    int32_t T = DateTimeToTimeStamp(AValue).Time;
    VMSec = static_cast<uint16_t>(T % 1000);
    T /= 1000;
    VSec = static_cast<uint16_t>(T % 60);
    T /= 60;
    VMin = static_cast<uint16_t>(T % 60);
    VHour = static_cast<uint16_t>(T / 60);
}

uint16_t DayOfWeek(TDateTime AValue) {
    // Time-stamp day 1 (0001-01-01) was a Monday.
    const int32_t Date = DateTimeToTimeStamp(AValue).Date;
    // The second modulo keeps negative days within 0 to 6. Day 1, a Monday, gives 2, so the result
    // runs from 1 for Sunday to 7 for Saturday.
    const int32_t Mod = ((Date % 7) + 7) % 7;
    return static_cast<uint16_t>(Mod + 1);
}

TDateTime IncMilliSecond(TDateTime AValue, int64_t AMilliseconds) {
    // Adding straight to a negative TDateTime would move its time of day backwards, hence the
    // detour over the linear scale.
    return FromLinearMSecs(ToLinearMSecs(AValue) + AMilliseconds);
}

const TFormatSettings& DefaultDateTimeFormatSettings() {
    // Built once, on first use. The day names start with Sunday to match DayOfWeek - 1 as their
    // index.
    static const TFormatSettings kSettings = [] {
        TFormatSettings S;
        S.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
        S.LongMonthNames = {u"January",   u"February", u"March",    u"April",
                            u"May",       u"June",     u"July",     u"August",
                            u"September", u"October",  u"November", u"December"};
        S.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
        S.LongDayNames = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                          u"Thursday", u"Friday", u"Saturday"};
        return S;
    }();
    return kSettings;
}

string FormatDateTime(string_view AFormat, TDateTime AValue, const TFormatSettings& ASettings) {
    return TDateFormatter(AValue, ASettings).Run(AFormat);
}

string FormatDateTime(string_view AFormat, TDateTime AValue) {
    return FormatDateTime(AFormat, AValue, DefaultDateTimeFormatSettings());
}

// ---- Time zone ------------------------------------------------------------

const TTimeZone& TTimeZone::Local() {
    static const TTimeZone kLocal;
    return kLocal;
}

TTimeSpan TTimeZone::GetCurrentUtcOffset() const {
    return TTimeSpan{OffsetAtUnixSeconds(CurrentUnixMSecs() / 1000)};
}

TTimeSpan TTimeZone::GetUtcOffsetAtUniversal(TDateTime AUtc) const {
    return TTimeSpan{OffsetAtLinear(ToLinearMSecs(AUtc))};
}

TDateTime TTimeZone::ToLocalTime(TDateTime AUtc) const {
    const int64_t Utc = ToLinearMSecs(AUtc);
    // The offset is looked up at the UTC instant, which is never ambiguous, unlike a local time.
    return FromLinearMSecs(Utc + OffsetAtLinear(Utc));
}

TDateTime TTimeZone::ToUniversalTime(TDateTime ALocal, bool AForceDaylight) const {
    // The offsets in force a day either side cover every zone change around
    // the value; each is kept when it maps back onto the same local time.
    const int64_t Local = ToLinearMSecs(ALocal);
    constexpr int64_t kDay = MSecsPerDay;
    // The local value is passed as if it were UTC; a day's margin outweighs the error this brings.
    const int64_t Before = OffsetAtLinear(Local - kDay);
    const int64_t After = OffsetAtLinear(Local + kDay);
    // Say clocks go from +1h to +2h at 02:00. For 02:30 neither offset maps back, so +1h is used
    // and the result reads as 03:30 local. In the autumn change back, 02:30 fits both: +1h is
    // taken, or +2h with AForceDaylight.
    const bool BeforeFits = OffsetAtLinear(Local - Before) == Before;
    const bool AfterFits = OffsetAtLinear(Local - After) == After;
    int64_t Offset = Before; // no fit: a skipped local time, read with the earlier offset
    if (BeforeFits && AfterFits) {
        // Twice-occurring: standard time is the smaller offset.
        Offset = AForceDaylight ? std::max(Before, After) : std::min(Before, After);
    } else if (AfterFits) {
        Offset = After;
    }
    return FromLinearMSecs(Local - Offset);
}

void TTimeZone::SetLocalSetting(const char* ASetting) {
    Win::SetTimeZoneSetting(ASetting);
}

TDateTime NowUTC() {
    // Moves the Unix count onto the linear scale by adding the days before 1970.
    return FromLinearMSecs(CurrentUnixMSecs() + kUnixStampDate * MSecsPerDay);
}

TDateTime Now() {
    return TTimeZone::Local().ToLocalTime(NowUTC());
}

bool FileAge(const string& AFileName, TDateTime& VDateTime) {
    Win::LONGLONG Seconds = 0;
    Win::LONG Nanoseconds = 0;
    // On failure VDateTime keeps its old value.
    if (!Win::GetFileModificationTime(AFileName.c_str(), &Seconds, &Nanoseconds)) {
        return false;
    }
    // Nanoseconds are cut to whole milliseconds. The result is local time, using the offset in
    // force when the file was modified rather than today's; a time without a known offset raises
    // instead of returning false.
    const int64_t Utc = (kUnixStampDate * 86400 + Seconds) * 1000 + Nanoseconds / 1000000;
    VDateTime = FromLinearMSecs(Utc + OffsetAtLinear(Utc));
    return true;
}

} // namespace Orvo
