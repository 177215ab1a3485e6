//===- Tests/System/OvGlobalDatesTest.cpp - Internet date texts -----------===//
#include "Orvo/System/OvGlobalDates.h"
#include "Orvo/System/OvResourceStrings.h"

#include "Orvo/Rtl/RtlString.h"

#include "Support/TestDates.h"

#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace Orvo;
using Orvo::Testing::At;
using Orvo::Testing::TZoneScope;

namespace {

// A TDateTime counts days, so one hour is 1/24 of a unit. Zone offsets below are multiples of it:
// 5.5 * kHour is five hours thirty minutes.
constexpr double kHour = 1.0 / 24;

} // namespace

// These writers take the value as UTC already, so no TZoneScope is set and the machine's own zone
// must not affect the texts.
TEST(OvGlobalDates, UtcWritersForTheListedValues) {
    struct {
        TDateTime Value;
        const char16_t *Http, *CookieDash, *Imap;
    } const Cases[] = {
        {At(1994, 11, 6, 8, 49, 37), u"Sun, 06 Nov 1994 08:49:37 GMT",
         u"Sun, 06-Nov-1994 08:49:37 GMT", u" 6-Nov-1994 08:49:37 +0000"},
        {At(2000, 1, 1), u"Sat, 01 Jan 2000 00:00:00 GMT", u"Sat, 01-Jan-2000 00:00:00 GMT",
         u" 1-Jan-2000 00:00:00 +0000"},
        {At(2000, 1, 10, 23, 59, 59, 999), u"Mon, 10 Jan 2000 23:59:59 GMT",
         u"Mon, 10-Jan-2000 23:59:59 GMT", u"10-Jan-2000 23:59:59 +0000"},
        // Before 1899-12-30 the serial is negative; year 999 is padded in two forms only.
        {At(999, 3, 4, 15, 5, 9), u"Mon, 04 Mar 0999 15:05:09 GMT",
         u"Mon, 04-Mar-0999 15:05:09 GMT", u" 4-Mar-999 15:05:09 +0000"},
    };
    // The row with 999 milliseconds must still print 23:59:59. Rounding to whole seconds would
    // carry it into 11 January.
    for (const auto& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.Http));
        EXPECT_EQ(DateTimeGMTToHttpStr(C.Value), C.Http);
        EXPECT_EQ(DateTimeGMTToCookieStr(C.Value, true), C.CookieDash);
        // With the flag false the cookie writer puts spaces in the date instead of dashes, which
        // makes its text equal to the HTTP form.
        EXPECT_EQ(DateTimeGMTToCookieStr(C.Value, false), C.Http);
        // The IMAP form pads a one-digit day with a space rather than a zero, so " 6-Nov" and
        // "10-Jan" have the same width.
        EXPECT_EQ(DateTimeGMTToImapStr(C.Value), C.Imap);
    }
}

TEST(OvGlobalDates, OffsetTexts) {
    struct {
        // The offset is a fraction of a day. 13.75 hours must come out as +1345, because the last
        // two digits are minutes and not hundredths.
        TDateTime Offset;
        bool UseGMT;
        const char16_t* Expected;
    } const Cases[] = {
        {kHour, false, u"+0100"},
        {5.5 * kHour, false, u"+0530"},
        {-5 * kHour, false, u"-0500"},
        {-3.5 * kHour, true, u"-0330"}, // the flag matters only for 0
        {0, true, u"GMT"},
        {0, false, u"+0000"},
        {13.75 * kHour, false, u"+1345"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.Expected));
        EXPECT_EQ(UTCOffsetToStr(C.Offset, C.UseGMT), C.Expected);
        EXPECT_EQ(DateTimeToGmtOffSetStr(C.Offset, C.UseGMT), C.Expected);
    }
}

TEST(OvGlobalDates, LocalFormsInZonesEastAndWestOfUtc) {
    const TDateTime Value = At(1994, 11, 6, 8, 49, 37);
    {
        // A POSIX zone string gives the hours to add to local time to reach UTC, so "EST5" yields
        // the offset -0500 and "IST-5:30" yields +0530.
        TZoneScope Zone("EST5"); // west of UTC, no daylight saving
        EXPECT_EQ(LocalDateTimeToGMT(Value), u"Sun, 6 Nov 1994 08:49:37 -0500");
        EXPECT_EQ(DateTimeToInternetStr(Value, true), u"Sun, 6 Nov 1994 08:49:37 -0500");
        // This form converts before it writes: 08:49:37 plus five hours is 13:49:37. The two calls
        // above keep the local clock time and append the offset.
        EXPECT_EQ(LocalDateTimeToHttpStr(Value), u"Sun, 06 Nov 1994 13:49:37 GMT");
        EXPECT_DOUBLE_EQ(OffsetFromUTC(), -5 * kHour);
    }
    {
        TZoneScope Zone("IST-5:30"); // a half-hour offset east of UTC
        EXPECT_EQ(LocalDateTimeToGMT(Value), u"Sun, 6 Nov 1994 08:49:37 +0530");
        EXPECT_EQ(LocalDateTimeToCookieStr(At(1994, 11, 6, 14, 19, 37)),
                  u"Sun, 06-Nov-1994 08:49:37 GMT");
        // 05:00 minus 5:30 is 23:30 of the day before, so the date has to move back together with
        // the time.
        EXPECT_EQ(LocalDateTimeToImapStr(At(1994, 11, 6, 5, 0)), u" 5-Nov-1994 23:30:00 +0000");
        EXPECT_DOUBLE_EQ(OffsetFromUTC(), 5.5 * kHour);
    }
    {
        TZoneScope Zone("UTC0");
        // The flag swaps +0000 for GMT only because the offset here is zero. In EST5 the same flag
        // changed nothing.
        EXPECT_EQ(LocalDateTimeToGMT(At(999, 1, 2), true), u"Wed, 2 Jan 999 00:00:00 GMT");
        EXPECT_EQ(LocalDateTimeToGMT(At(999, 1, 2), false), u"Wed, 2 Jan 999 00:00:00 +0000");
    }
}

TEST(OvGlobalDates, ConversionsFollowDaylightSavingAtTheValuesDate) {
    // Daylight saving runs from the second Sunday in March to the first Sunday in November. The
    // rule names no year, so it applies to 1994 as well.
    TZoneScope Zone("EST5EDT,M3.2.0,M11.1.0");
    // Noon in July is four hours behind UTC and noon in January five, so the offset must be looked
    // up for the value's date.
    EXPECT_EQ(LocalTimeToUTCTime(At(1994, 7, 1, 12)), At(1994, 7, 1, 16));
    EXPECT_EQ(LocalTimeToUTCTime(At(1994, 1, 1, 12)), At(1994, 1, 1, 17));
    EXPECT_EQ(UTCTimeToLocalTime(At(1994, 7, 1, 16)), At(1994, 7, 1, 12));
    // 6 November 1994 is the first Sunday of the month. By 03:49:37 the clocks have gone back, so
    // five hours are added and not four.
    EXPECT_EQ(LocalDateTimeToHttpStr(At(1994, 11, 6, 3, 49, 37)), u"Sun, 06 Nov 1994 08:49:37 GMT");
    // The RFC 822 form carries the offset in force now, not at the value's date.
    const string Now = LocalDateTimeToGMT(At(1994, 7, 1, 12));
    // The offset depends on the day the test runs, -0400 or -0500, so the expected text is
    // computed and not written out.
    const string Expected = UTCOffsetToStr(OffsetFromUTC());
    EXPECT_EQ(Now.substr(Now.size() - 5), Expected);
}

TEST(OvGlobalDates, FailedTimeZoneInfoIsAUnitException) {
    const EOvFailedToRetreiveTimeZoneInfo E(LoadResString(RSFailedTimeZoneInfo));
    // Reading the class name through a base reference shows that it comes from the object's real
    // type and not from the static one.
    const EOvException& Base = E;
    EXPECT_EQ(Base.ClassName(), u"EOvFailedToRetreiveTimeZoneInfo");
    EXPECT_EQ(E.Message(), u"Failed attempting to retrieve time zone information.");
    // Raise must throw the derived type. A copy cut down to EOvException would not match this
    // handler.
    EXPECT_THROW(E.Raise(), EOvFailedToRetreiveTimeZoneInfo);
}

TEST(OvGlobalDates, CompareDateByDayThenMillisecond) {
    const TDateTime Noon = At(2000, 1, 1, 12);
    struct {
        TDateTime A, B;
        // The sign gives the order: -1 when A is earlier, 0 for the same millisecond, 1 when A is
        // later.
        int32_t Expected;
    } const Cases[] = {
        {Noon, Noon + 0.4 / MSecsPerDay, 0}, // within the same millisecond
        {Noon, Noon + 1.0 / MSecsPerDay, -1},
        {At(2000, 1, 1, 23, 59, 59, 999), At(2000, 1, 2), -1},
        {At(2000, 1, 2), At(2000, 1, 1, 23, 59, 59, 999), 1},
        {At(1899, 12, 29, 23), At(1899, 12, 29, 1), 1}, // negative serials: later time is later
        {At(1899, 12, 29, 23), At(1899, 12, 30, 0), -1},
    };
    for (size_t I = 0; I < std::size(Cases); ++I) {
        SCOPED_TRACE(I);
        // Comparing the raw doubles would fail for 1899-12-29. There 23:00 is about -1.96 and
        // 01:00 about -1.04, so the later time has the smaller number.
        EXPECT_EQ(CompareDate(Cases[I].A, Cases[I].B), Cases[I].Expected);
    }
}

TEST(OvGlobalDates, AddMSecToTimeMovesAlongTheTimeLine) {
    EXPECT_EQ(AddMSecToTime(At(2000, 1, 1, 23, 59, 59, 500), 700), At(2000, 1, 2, 0, 0, 0, 200));
    EXPECT_EQ(AddMSecToTime(At(2000, 1, 1), -1), At(1999, 12, 31, 23, 59, 59, 999));
    // Adding plain fractions would give 1/24 - 2/24 = -1/24, which reads as 01:00 on 1899-12-30
    // again. The sum has to be made on a continuous time line.
    EXPECT_EQ(AddMSecToTime(At(1899, 12, 30, 1), -2 * 3600000), At(1899, 12, 29, 23));
    // INT32_MAX milliseconds are 24 days, 20:31:23.647. CompareDate is used so that a rounding
    // error below one millisecond does not matter.
    EXPECT_EQ(
        CompareDate(AddMSecToTime(At(2000, 1, 1), INT32_MAX), At(2000, 1, 25, 20, 31, 23, 647)), 0);
}

TEST(OvGlobalDates, FileAgeOfExistingLinkedAndMissingFiles) {
    namespace fs = std::filesystem;
    TZoneScope Zone("IST-5:30");
    const Testing::TTempDir TempDir;
    const fs::path Dir = TempDir.Path();
    const fs::path File = Dir / "file.txt";
    // The temporary stream closes at the end of this statement. A stream still open could write
    // later and replace the time set below.
    std::ofstream(File) << "x";
    // 2001-02-03 04:05:06 UTC is 09:35:06 local.
    const auto Sys = std::chrono::sys_days{std::chrono::year{2001} / 2 / 3} +
                     std::chrono::hours{4} + std::chrono::minutes{5} + std::chrono::seconds{6};
    fs::last_write_time(File, std::chrono::file_clock::from_sys(Sys));
    // The link's own timestamp is the moment of its creation, so the 2001 result further down
    // shows that the link is followed to its target.
    fs::create_symlink(File, Dir / "link");

    const TDateTime Expected = At(2001, 2, 3, 9, 35, 6);
    EXPECT_EQ(CompareDate(OrvoFileAge(Utf8ToString(File.string())), Expected), 0);
    EXPECT_EQ(CompareDate(OrvoFileAge(Utf8ToString((Dir / "link").string())), Expected), 0);
    // A missing file yields 0.0 and no exception, so callers have to test for that value.
    EXPECT_EQ(OrvoFileAge(Utf8ToString((Dir / "missing").string())), 0.0);
    EXPECT_EQ(OrvoFileAge(Utf8ToString(Dir.string())), 0.0); // a directory has no file age
}
