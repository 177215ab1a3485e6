//===- Tests/Rtl/RtlDateTimeTest.cpp - Calendar, formatting, time zone ----===//
#include "Orvo/Rtl/RtlDateTime.h"

#include "Support/TestDates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orvo;
using Orvo::Testing::At;
using Orvo::Testing::TZoneScope;

TEST(RtlDateTime, EncodeAndDecodeDateOverTheWholeCalendar) {
    struct {
        uint16_t Y, M, D;
        TDateTime Serial; // < 0: only the round trip is checked
        uint16_t WeekDay;
    } const Cases[] = {
        {1899, 12, 30, 0, 7},       // the epoch, a Saturday
        {1899, 12, 29, -1, 6},      // the day before: negative serial
        {1, 1, 1, -693593, 2},      // first day of the calendar, a Monday
        {1994, 11, 6, 34644, 1},    // a Sunday
        {2000, 2, 29, 36585, 3},    // leap day of a century divisible by 400
        {9999, 12, 31, 2958465, 6}, // last day
        {1970, 1, 1, 25569, 5},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Y) + "-" + std::to_string(C.M) + "-" + std::to_string(C.D));
        const TDateTime V = EncodeDate(C.Y, C.M, C.D);
        EXPECT_EQ(V, C.Serial);
        uint16_t Y = 0, M = 0, D = 0;
        DecodeDate(ComposeDateTime(V, 0.75), Y, M, D);
        EXPECT_EQ(Y, C.Y);
        EXPECT_EQ(M, C.M);
        EXPECT_EQ(D, C.D);
        EXPECT_EQ(DayOfWeek(ComposeDateTime(V, 0.5)), C.WeekDay);
    }
}

TEST(RtlDateTime, InvalidDatesAndTimesRaiseConvertError) {
    TDateTime V = 0;
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, V)); // 1900 is no leap year
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, V));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, V));
    EXPECT_FALSE(TryEncodeDate(2001, 4, 31, V));
    EXPECT_THROW(EncodeDate(2001, 13, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
    // Values no calendar can hold are refused, not converted with undefined results.
    EXPECT_THROW(DateTimeToTimeStamp(std::nan("")), EConvertError);
    EXPECT_THROW(DayOfWeek(1e300), EConvertError);
}

TEST(RtlDateTime, NegativeSerialsCountTheTimeForwardFromMidnight) {
    // -1.25 is 1899-12-29 06:00: integer part the day, fraction's magnitude the time.
    uint16_t H = 0, N = 0, S = 0, MS = 0;
    DecodeTime(-1.25, H, N, S, MS);
    EXPECT_EQ(H, 6);
    const TTimeStamp Stamp = DateTimeToTimeStamp(-1.25);
    EXPECT_EQ(Stamp.Date, DateDelta - 1);
    EXPECT_EQ(Stamp.Time, 6 * 3600000);
    EXPECT_EQ(TimeStampToDateTime(Stamp), -1.25);
    // Moving across the epoch goes along the time line, not the serial.
    EXPECT_EQ(IncMilliSecond(-1.25, 18 * 3600000), 0.0);
    EXPECT_EQ(IncMilliSecond(0.25, -12 * 3600000), -1.75);
}

TEST(RtlDateTime, TimeStampsRoundToTheMillisecond) {
    const TDateTime Base = At(2000, 1, 1, 12);
    EXPECT_EQ(DateTimeToTimeStamp(Base + 0.4 / MSecsPerDay).Time, 12 * 3600000);
    EXPECT_EQ(DateTimeToTimeStamp(Base + 0.6 / MSecsPerDay).Time, 12 * 3600000 + 1);
    // 23:59:59.9996 rounds into the next day.
    const TTimeStamp Next = DateTimeToTimeStamp(At(2000, 1, 1) + (MSecsPerDay - 0.4) / MSecsPerDay);
    EXPECT_EQ(Next.Date, DateTimeToTimeStamp(At(2000, 1, 2)).Date);
    EXPECT_EQ(Next.Time, 0);
}

TEST(RtlDateTime, FormatDateTimePatterns) {
    const TDateTime V = At(1994, 11, 6, 8, 49, 37, 42);
    const TDateTime Pm = At(999, 3, 4, 15, 5, 9, 7);
    TFormatSettings S = DefaultDateTimeFormatSettings();
    S.DateSeparator = u'.';
    S.TimeSeparator = u'h';
    struct {
        const char16_t* Pattern;
        TDateTime Value;
        const char16_t* Expected;
    } const Cases[] = {
        {u"yyyy-mm-dd", V, u"1994-11-06"},
        {u"yy/m/d", V, u"94.11.6"}, // "/" is the settings' date separator
        {u"ddd, dd mmm yyyy", V, u"Sun, 06 Nov 1994"},
        {u"dddd mmmm", V, u"Sunday November"},
        {u"hh:nn:ss.zzz", V, u"08h49h37.042"}, // ":" is the settings' time separator
        {u"HH\":\"nn\":\"ss", V, u"08:49:37"}, // quoted colons stay colons
        {u"h:mm", V, u"8h49"},                 // m right after an hour means minutes
        {u"'at' h am/pm", Pm, u"at 3 pm"},
        {u"hh AM/PM", V, u"08 AM"},
        {u"h a/p", Pm, u"3 p"},
        {u"h ampm", Pm, u"3 PM"},
        {u"yyyy z", Pm, u"0999 7"},
        {u"ddddd", V, u"11.6.1994"}, // short date format "M/d/yyyy"
        {u"c", At(1994, 11, 6), u"11.6.1994"},
        {u"x\"y'z\"q", V, u"xy'zq"},
        // Before 0001-01-01 the date decodes to zeros: no month name to write.
        {u"[mmm][mmmm] yyyy-mm-dd ddd", -693594.0, u"[][] 0000-00-00 Sun"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(
            std::string(C.Pattern, C.Pattern + std::char_traits<char16_t>::length(C.Pattern)));
        EXPECT_EQ(FormatDateTime(C.Pattern, C.Value, S), C.Expected);
    }
}

TEST(RtlDateTime, TimeZoneFollowsTheSettingAndItsRules) {
    {
        TZoneScope Zone("EST5EDT,M3.2.0,M11.1.0");
        const TTimeZone& Z = TTimeZone::Local();
        EXPECT_EQ(Z.GetUtcOffsetAtUniversal(At(1994, 1, 15)).Milliseconds, -5 * 3600000);
        EXPECT_EQ(Z.GetUtcOffsetAtUniversal(At(1994, 7, 15)).Milliseconds, -4 * 3600000);
        EXPECT_EQ(Z.ToLocalTime(At(1994, 7, 15, 16)), At(1994, 7, 15, 12));
        EXPECT_EQ(Z.ToUniversalTime(At(1994, 7, 15, 12)), At(1994, 7, 15, 16));
        // 01:30 on 6 Nov 1994 happens twice: standard time unless daylight is forced.
        EXPECT_EQ(Z.ToUniversalTime(At(1994, 11, 6, 1, 30)), At(1994, 11, 6, 6, 30));
        EXPECT_EQ(Z.ToUniversalTime(At(1994, 11, 6, 1, 30), true), At(1994, 11, 6, 5, 30));
        // 02:30 on 13 Mar 1994 never happens: read with the offset before the change.
        EXPECT_EQ(Z.ToUniversalTime(At(1994, 3, 13, 2, 30)), At(1994, 3, 13, 7, 30));
    }
    {
        TZoneScope Zone("IST-5:30");
        EXPECT_EQ(TTimeZone::Local().GetCurrentUtcOffset().TotalMinutes(), 330.0);
        EXPECT_EQ(TTimeZone::Local().ToLocalTime(At(2000, 1, 1)), At(2000, 1, 1, 5, 30));
        // Before the epoch the serial is negative; the conversion still follows the line.
        EXPECT_EQ(TTimeZone::Local().ToLocalTime(At(1899, 12, 29, 20)), At(1899, 12, 30, 1, 30));
    }
}

TEST(RtlDateTime, NowAndNowUTCDifferByTheCurrentOffset) {
    TZoneScope Zone("IST-5:30");
    const TDateTime Utc = NowUTC();
    const TDateTime Local = Now();
    // Local minus UTC is 5:30, up to the time between the two readings.
    EXPECT_NEAR((Local - Utc) * 24 * 60, 330.0, 1.0);
}
