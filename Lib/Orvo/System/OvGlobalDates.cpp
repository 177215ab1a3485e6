//===- Orvo/System/OvGlobalDates.cpp - Internet date and time texts -----------===//
#include "Orvo/System/OvGlobalDates.h"

#include "Orvo/System/OvGlobalFormat.h"

#include <algorithm>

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

namespace {

// The fields of a date text as read, before any check.
struct TDateFields {
    int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
    int32_t WeekDay = 0;       // 1 (Sunday) to 7 as DayOfWeek numbers them; 0 when absent
    int32_t OffsetMinutes = 0; // east of UTC positive
};

bool IsAsciiDigit(char16_t C) {
    return C >= u'0' && C <= u'9';
}

bool IsAsciiLetter(char16_t C) {
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}

bool IsBlank(char16_t C) {
    return C == u' ' || C == u'\t';
}

char16_t AsciiLower(char16_t C) {
    return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + (u'a' - u'A')) : C;
}

bool SameAsciiText(string_view A, string_view B) {
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(),
                      [](char16_t X, char16_t Y) { return AsciiLower(X) == AsciiLower(Y); });
}

// 1-based index of AName in ANames (any case), or 0.
template <size_t N> int32_t IndexOfName(string_view AName, const std::array<string, N>& ANames) {
    for (size_t I = 0; I < N; ++I) {
        if (SameAsciiText(AName, ANames[I])) {
            return static_cast<int32_t>(I + 1);
        }
    }
    return 0;
}

int32_t MonthOfName(string_view AName) {
    return IndexOfName(AName, OvEnglishShortMonthNames);
}

// A cursor over a date text, blanks and tabs around it dropped. Skip,
// Digits, Month, TimeOfDay and NumericZone either consume what they matched
// and return true, or consume nothing and return false; Letters consumes
// the run it returns.
class TDateScanner {
public:
    explicit TDateScanner(string_view AText) : FText(AText) {
        while (!FText.empty() && IsBlank(FText.front())) {
            FText.remove_prefix(1);
        }
        while (!FText.empty() && IsBlank(FText.back())) {
            FText.remove_suffix(1);
        }
    }

    bool AtEnd() const { return FPos == FText.size(); }
    char16_t Peek(size_t AAhead = 0) const {
        return FPos + AAhead < FText.size() ? FText[FPos + AAhead] : u'\0';
    }

    bool Skip(char16_t AChar) {
        if (AtEnd() || FText[FPos] != AChar) {
            return false;
        }
        ++FPos;
        return true;
    }

    // A run of AMin to AMax digits that no further digit follows; its
    // length in VCount when asked.
    bool Digits(size_t AMin, size_t AMax, int32_t& VValue, size_t* VCount = nullptr) {
        size_t End = FPos;
        while (End < FText.size() && IsAsciiDigit(FText[End])) {
            ++End;
        }
        const size_t Count = End - FPos;
        if (Count < AMin || Count > AMax) {
            return false;
        }
        if (VCount != nullptr) {
            *VCount = Count;
        }
        VValue = 0;
        for (; FPos < End; ++FPos) {
            VValue = VValue * 10 + (FText[FPos] - u'0');
        }
        return true;
    }

    // The run of ASCII letters here (empty when none).
    string_view Letters() {
        const size_t Start = FPos;
        while (FPos < FText.size() && IsAsciiLetter(FText[FPos])) {
            ++FPos;
        }
        return FText.substr(Start, FPos - Start);
    }

    // A month's three-letter name (any case), no further letter after it.
    bool Month(int32_t& VMonth) {
        const size_t Start = FPos;
        const int32_t Month = MonthOfName(Letters());
        if (Month == 0) {
            FPos = Start;
            return false;
        }
        VMonth = Month;
        return true;
    }

    // hh:mm:ss with two digits each.
    bool TimeOfDay(TDateFields& VFields) {
        const size_t Start = FPos;
        if (Digits(2, 2, VFields.Hour) && Skip(u':') && Digits(2, 2, VFields.Min) && Skip(u':') &&
            Digits(2, 2, VFields.Sec)) {
            return true;
        }
        FPos = Start;
        return false;
    }

    // "+hhmm" or "-hhmm", minutes below 60.
    bool NumericZone(int32_t& VOffsetMinutes) {
        const size_t Start = FPos;
        const bool West = Peek() == u'-';
        int32_t Zone = 0;
        if ((Skip(u'+') || Skip(u'-')) && Digits(4, 4, Zone) && Zone % 100 < 60) {
            const int32_t Minutes = Zone / 100 * 60 + Zone % 100;
            VOffsetMinutes = West ? -Minutes : Minutes;
            return true;
        }
        FPos = Start;
        return false;
    }

    // Folding white space and comments (nested, with quoted pairs). False
    // for a line break not followed by a blank or an unclosed comment.
    bool SkipCFWS() {
        for (;;) {
            if (IsBlank(Peek())) {
                ++FPos;
            } else if (Peek() == u'\r' || Peek() == u'\n') {
                if (!SkipLineFold()) {
                    return false;
                }
            } else if (Peek() == u'(') {
                if (!SkipComment()) {
                    return false;
                }
            } else {
                return true;
            }
        }
    }

private:
    // CR LF and at least one blank.
    bool SkipLineFold() {
        if (Peek() == u'\r' && Peek(1) == u'\n' && IsBlank(Peek(2))) {
            FPos += 3;
            return true;
        }
        return false;
    }

    bool SkipComment() {
        int32_t Depth = 0;
        do {
            const char16_t C = Peek();
            if (AtEnd()) {
                return false;
            }
            if (C == u'\r' || C == u'\n') {
                if (!SkipLineFold()) {
                    return false;
                }
                continue;
            }
            if (C == u'\\') {
                if (FPos + 1 >= FText.size()) {
                    return false;
                }
                FPos += 2;
                continue;
            }
            Depth += C == u'(' ? 1 : C == u')' ? -1 : 0;
            ++FPos;
        } while (Depth > 0);
        return true;
    }

    string_view FText;
    size_t FPos = 0;
};

TDateTime LastDayOfTheCalendar() {
    return EncodeDate(9999, 12, 31);
}

// The UTC value of the fields, or false when the date does not exist, a
// field is out of range, the day name is not the date's or the zone moves
// the value out of the calendar.
bool FieldsToUtc(const TDateFields& F, TDateTime& VValue) {
    TDateTime Date = 0, Time = 0;
    if (F.Year < 1 || F.Year > 9999 || F.Month < 1 || F.Month > 12 || F.Day < 1 || F.Day > 31 ||
        F.Sec > 60 ||
        !TryEncodeDate(static_cast<uint16_t>(F.Year), static_cast<uint16_t>(F.Month),
                       static_cast<uint16_t>(F.Day), Date) ||
        !TryEncodeTime(static_cast<uint16_t>(F.Hour), static_cast<uint16_t>(F.Min),
                       static_cast<uint16_t>(F.Sec == 60 ? 59 : F.Sec), 0, Time)) {
        return false;
    }
    if (F.WeekDay != 0 && F.WeekDay != DayOfWeek(Date)) {
        return false;
    }
    // A leap second reads as the first instant of the next minute.
    const int64_t Shift = (F.Sec == 60 ? 1000 : 0) - int64_t{F.OffsetMinutes} * 60000;
    const TDateTime Value = IncMilliSecond(ComposeDateTime(Date, Time), Shift);
    const TTimeStamp Stamp = DateTimeToTimeStamp(Value);
    if (Stamp.Date < 1 || Stamp.Date > DateTimeToTimeStamp(LastDayOfTheCalendar()).Date) {
        return false;
    }
    VValue = Value;
    return true;
}

// The year with the last two digits ATwoDigits that lies at most 49 years
// before and at most 50 years after ANowYear.
int32_t YearNear(int32_t ATwoDigits, int32_t ANowYear) {
    int32_t Year = ANowYear - ANowYear % 100 + ATwoDigits;
    if (Year > ANowYear + 50) {
        Year -= 100;
    } else if (Year <= ANowYear - 50) {
        Year += 100;
    }
    return Year;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" (after the day name and comma).
bool ReadImfFixdate(TDateScanner& S, TDateFields& F) {
    return S.Skip(u' ') && S.Digits(2, 2, F.Day) && S.Skip(u' ') && S.Month(F.Month) &&
           S.Skip(u' ') && S.Digits(4, 4, F.Year) && S.Skip(u' ') && S.TimeOfDay(F) &&
           S.Skip(u' ') && SameAsciiText(S.Letters(), u"GMT");
}

// "Sunday, 06-Nov-94 08:49:37 GMT" (after the day name and comma).
bool ReadRfc850Date(TDateScanner& S, int32_t ANowYear, TDateFields& F) {
    if (S.Skip(u' ') && S.Digits(2, 2, F.Day) && S.Skip(u'-') && S.Month(F.Month) && S.Skip(u'-') &&
        S.Digits(2, 2, F.Year) && S.Skip(u' ') && S.TimeOfDay(F) && S.Skip(u' ') &&
        SameAsciiText(S.Letters(), u"GMT")) {
        F.Year = YearNear(F.Year, ANowYear);
        return true;
    }
    return false;
}

// "Sun Nov  6 08:49:37 1994" (after the day name).
bool ReadAsctimeDate(TDateScanner& S, TDateFields& F) {
    if (!(S.Skip(u' ') && S.Month(F.Month) && S.Skip(u' '))) {
        return false;
    }
    const bool DayOk = S.Skip(u' ') ? S.Digits(1, 1, F.Day) : S.Digits(2, 2, F.Day);
    return DayOk && S.Skip(u' ') && S.TimeOfDay(F) && S.Skip(u' ') && S.Digits(4, 4, F.Year);
}

bool ReadHttpDate(string_view AText, int32_t ANowYear, TDateFields& F) {
    TDateScanner S(AText);
    const string_view Name = S.Letters();
    bool Read = false;
    if (S.Skip(u',')) {
        if ((F.WeekDay = IndexOfName(Name, OvEnglishShortDayNames)) != 0) {
            Read = ReadImfFixdate(S, F);
        } else if ((F.WeekDay = IndexOfName(Name, OvEnglishLongDayNames)) != 0) {
            Read = ReadRfc850Date(S, ANowYear, F);
        }
    } else if ((F.WeekDay = IndexOfName(Name, OvEnglishShortDayNames)) != 0) {
        Read = ReadAsctimeDate(S, F);
    }
    return Read && S.AtEnd();
}

// The obsolete zone names with their offsets in hours; the military letters
// are handled apart.
struct TZoneName {
    const char16_t* Name;
    int32_t Hours;
};
constexpr TZoneName kZoneNames[] = {{u"UT", 0},   {u"GMT", 0},  {u"EST", -5}, {u"EDT", -4},
                                    {u"CST", -6}, {u"CDT", -5}, {u"MST", -7}, {u"MDT", -6},
                                    {u"PST", -8}, {u"PDT", -7}};

bool ZoneOfName(string_view AName, int32_t& VOffsetMinutes) {
    if (AName.size() == 1 && AsciiLower(AName[0]) != u'j') {
        VOffsetMinutes = 0; // a military letter: -0000, offset unknown
        return true;
    }
    for (const TZoneName& Z : kZoneNames) {
        if (SameAsciiText(AName, Z.Name)) {
            VOffsetMinutes = Z.Hours * 60;
            return true;
        }
    }
    return false;
}

// The year of an RFC 5322 date: four digits as written, two or three the
// obsolete way.
int32_t InternetYear(int32_t AValue, size_t ADigits) {
    if (ADigits == 2) {
        return AValue < 50 ? 2000 + AValue : 1900 + AValue;
    }
    return ADigits == 3 ? 1900 + AValue : AValue;
}

// hh:mm with optional :ss, comments and folding white space allowed
// around each part.
bool ReadInternetTime(TDateScanner& S, TDateFields& F) {
    if (!(S.Digits(2, 2, F.Hour) && S.SkipCFWS() && S.Skip(u':') && S.SkipCFWS() &&
          S.Digits(2, 2, F.Min) && S.SkipCFWS())) {
        return false;
    }
    if (S.Skip(u':')) {
        return S.SkipCFWS() && S.Digits(2, 2, F.Sec) && S.SkipCFWS();
    }
    F.Sec = 0;
    return true;
}

bool ReadInternetDate(string_view AText, TDateFields& F) {
    TDateScanner S(AText);
    if (!S.SkipCFWS()) {
        return false;
    }
    if (IsAsciiLetter(S.Peek())) {
        F.WeekDay = IndexOfName(S.Letters(), OvEnglishShortDayNames);
        if (F.WeekDay == 0 || !S.SkipCFWS() || !S.Skip(u',')) {
            return false;
        }
    }
    size_t YearDigits = 0;
    if (!(S.SkipCFWS() && S.Digits(1, 2, F.Day) && S.SkipCFWS() && S.Month(F.Month) &&
          S.SkipCFWS() && S.Digits(2, 4, F.Year, &YearDigits) && S.SkipCFWS() &&
          ReadInternetTime(S, F))) {
        return false;
    }
    F.Year = InternetYear(F.Year, YearDigits);
    if (!S.NumericZone(F.OffsetMinutes) && !ZoneOfName(S.Letters(), F.OffsetMinutes)) {
        return false;
    }
    return S.SkipCFWS() && S.AtEnd();
}

// " 6-Nov-1994", "06-Nov-1994" or "6-Nov-1994".
bool ReadImapDay(TDateScanner& S, TDateFields& F) {
    const bool DayOk = S.Skip(u' ') ? S.Digits(1, 1, F.Day) : S.Digits(1, 2, F.Day);
    return DayOk && S.Skip(u'-') && S.Month(F.Month) && S.Skip(u'-') && S.Digits(4, 4, F.Year);
}

bool ReadImapDateTime(string_view AText, TDateFields& F) {
    TDateScanner S(AText);
    const bool Quoted = S.Skip(u'"');
    return ReadImapDay(S, F) && S.Skip(u' ') && S.TimeOfDay(F) && S.Skip(u' ') &&
           S.NumericZone(F.OffsetMinutes) && S.Skip(u'"') == Quoted && S.AtEnd();
}

bool ReadImapDate(string_view AText, TDateFields& F) {
    TDateScanner S(AText);
    const bool Quoted = S.Skip(u'"');
    return ReadImapDay(S, F) && S.Skip(u'"') == Quoted && S.AtEnd();
}

// The cookie date algorithm's delimiters; every other character, those
// beyond ASCII included, belongs to a token.
bool IsCookieDelimiter(char16_t C) {
    return C == 0x09 || (C >= 0x20 && C <= 0x2F) || (C >= 0x3B && C <= 0x40) ||
           (C >= 0x5B && C <= 0x60) || (C >= 0x7B && C <= 0x7E);
}

// One to AMax digits at the token's start, then the token's end or a
// non-digit; the digits' value in VValue and their count in VCount.
bool CookieNumber(string_view AToken, size_t AMin, size_t AMax, int32_t& VValue, size_t& VCount) {
    VCount = 0;
    VValue = 0;
    while (VCount < AToken.size() && IsAsciiDigit(AToken[VCount])) {
        VValue = VValue * 10 + (AToken[VCount] - u'0');
        if (++VCount > AMax) {
            return false;
        }
    }
    return VCount >= AMin;
}

// time-field ":" time-field ":" time-field, each of one or two digits, then
// the end or a non-digit.
bool CookieTime(string_view AToken, TDateFields& F) {
    int32_t* const Fields[] = {&F.Hour, &F.Min, &F.Sec};
    size_t Count = 0;
    for (size_t I = 0; I < 3; ++I) {
        if (!CookieNumber(AToken, 1, 2, *Fields[I], Count)) {
            return false;
        }
        AToken.remove_prefix(Count);
        if (I < 2) {
            if (AToken.empty() || AToken.front() != u':') {
                return false;
            }
            AToken.remove_prefix(1);
        }
    }
    return true;
}

struct TCookieFound {
    bool Time = false, Day = false, Month = false, Year = false;
};

void ReadCookieToken(string_view AToken, TCookieFound& Found, TDateFields& F) {
    size_t Count = 0;
    if (!Found.Time && CookieTime(AToken, F)) {
        Found.Time = true;
    } else if (!Found.Day && CookieNumber(AToken, 1, 2, F.Day, Count)) {
        Found.Day = true;
    } else if (!Found.Month && AToken.size() >= 3 && MonthOfName(AToken.substr(0, 3)) != 0) {
        F.Month = MonthOfName(AToken.substr(0, 3));
        Found.Month = true;
    } else if (!Found.Year && CookieNumber(AToken, 2, 4, F.Year, Count)) {
        Found.Year = true;
    }
}

bool ReadCookieDate(string_view AText, TDateFields& F) {
    TCookieFound Found;
    size_t Pos = 0;
    while (Pos < AText.size()) {
        while (Pos < AText.size() && IsCookieDelimiter(AText[Pos])) {
            ++Pos;
        }
        const size_t Start = Pos;
        while (Pos < AText.size() && !IsCookieDelimiter(AText[Pos])) {
            ++Pos;
        }
        if (Pos > Start) {
            ReadCookieToken(AText.substr(Start, Pos - Start), Found, F);
        }
    }
    if (F.Year >= 70 && F.Year <= 99) {
        F.Year += 1900;
    } else if (F.Year >= 0 && F.Year <= 69) {
        F.Year += 2000;
    }
    return Found.Time && Found.Day && Found.Month && Found.Year && F.Day >= 1 && F.Day <= 31 &&
           F.Year >= 1601 && F.Hour <= 23 && F.Min <= 59 && F.Sec <= 59;
}

// The Try form of a reader: the fields, then their UTC value.
template <typename TRead> bool TryRead(TRead ARead, TDateTime& VValue) {
    TDateFields F;
    return ARead(F) && FieldsToUtc(F, VValue);
}

// The raising form of a reader: the value, or EOvInvalidDateTimeText
// naming the text and the form.
using TTryReader = bool (*)(const string&, TDateTime&);
TDateTime ReadOrRaise(TTryReader ATry, const string& AText, const char16_t* AForm) {
    TDateTime Value = 0;
    if (!ATry(AText, Value)) {
        EOvInvalidDateTimeText::Toss(
            OrvoFormat(u"\"%s\" is not a valid %s", {AText, string(AForm)}));
    }
    return Value;
}

int32_t YearOf(TDateTime AValue) {
    uint16_t Year = 0, Month = 0, Day = 0;
    DecodeDate(AValue, Year, Month, Day);
    return Year;
}

} // namespace

bool TryHttpStrToDateTimeGMT(const string& AText, TDateTime ANowUTC, TDateTime& VGMTValue) {
    const int32_t NowYear = YearOf(ANowUTC);
    return TryRead([&](TDateFields& F) { return ReadHttpDate(AText, NowYear, F); }, VGMTValue);
}

bool TryHttpStrToDateTimeGMT(const string& AText, TDateTime& VGMTValue) {
    return TryHttpStrToDateTimeGMT(AText, NowUTC(), VGMTValue);
}

TDateTime HttpStrToDateTimeGMT(const string& AText) {
    return ReadOrRaise(TryHttpStrToDateTimeGMT, AText, u"HTTP date");
}

bool TryCookieStrToDateTimeGMT(const string& AText, TDateTime& VGMTValue) {
    return TryRead([&](TDateFields& F) { return ReadCookieDate(AText, F); }, VGMTValue);
}

TDateTime CookieStrToDateTimeGMT(const string& AText) {
    return ReadOrRaise(TryCookieStrToDateTimeGMT, AText, u"cookie date");
}

bool TryInternetStrToDateTimeGMT(const string& AText, TDateTime& VGMTValue) {
    return TryRead([&](TDateFields& F) { return ReadInternetDate(AText, F); }, VGMTValue);
}

TDateTime InternetStrToDateTimeGMT(const string& AText) {
    return ReadOrRaise(TryInternetStrToDateTimeGMT, AText, u"RFC 5322 date");
}

bool TryImapStrToDateTimeGMT(const string& AText, TDateTime& VGMTValue) {
    return TryRead([&](TDateFields& F) { return ReadImapDateTime(AText, F); }, VGMTValue);
}

TDateTime ImapStrToDateTimeGMT(const string& AText) {
    return ReadOrRaise(TryImapStrToDateTimeGMT, AText, u"IMAP date-time");
}

bool TryImapStrToDate(const string& AText, TDateTime& VDate) {
    return TryRead([&](TDateFields& F) { return ReadImapDate(AText, F); }, VDate);
}

TDateTime ImapStrToDate(const string& AText) {
    return ReadOrRaise(TryImapStrToDate, AText, u"IMAP date");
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
