//===- Tests/System/OvGlobalDatesTest.cpp - Internet date texts -----------===//
#include "Orvo/System/OvGlobalDates.h"
#include "Orvo/System/OvGlobalFormat.h"
#include "Orvo/System/OvResourceStrings.h"

#include "Orvo/Rtl/RtlString.h"

#include "Support/TestDates.h"
#include "Support/TestExceptions.h"

#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace Orvo;
using Orvo::Testing::At;
using Orvo::Testing::TZoneScope;

namespace {

// TDateTime values and UTC offsets count in days, so an hour is 1/24 and 5.5 * kHour stands for
// +05:30.
constexpr double kHour = 1.0 / 24;

} // namespace

// The writers take the value as UTC, so no zone is set here. The third case ends in 999
// milliseconds and still prints second 59: the fraction is cut off, since rounding would carry the
// text to midnight of the next day.
TEST(OvGlobalDates, UtcWritersForTheListedValues) {
    struct {
        TDateTime Value;
        // Http does double duty: it is also the expected cookie text when the dash flag is false.
        // Imap pads a one-digit day with a blank, where the other two pad it with a zero.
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
    for (const auto& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.Http));
        EXPECT_EQ(DateTimeGMTToHttpStr(C.Value), C.Http);
        // The flag chooses the separator within the date: true gives 06-Nov-1994, false gives
        // exactly the HTTP text.
        EXPECT_EQ(DateTimeGMTToCookieStr(C.Value, true), C.CookieDash);
        EXPECT_EQ(DateTimeGMTToCookieStr(C.Value, false), C.Http);
        EXPECT_EQ(DateTimeGMTToImapStr(C.Value), C.Imap);
    }
}

// Hours and minutes are taken from the size of the offset and the sign is put in front: -3.5 hours
// is -0330, not -0430 as rounding down to whole hours would give.
TEST(OvGlobalDates, OffsetTexts) {
    struct {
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
        // The second function must agree with UTCOffsetToStr for both values of the flag, so one
        // expected text serves both.
        EXPECT_EQ(DateTimeToGmtOffSetStr(C.Offset, C.UseGMT), C.Expected);
    }
}

// The same clock reading is written in three zones. The forms with an offset keep the reading and
// append the zone, while the HTTP, cookie and IMAP forms first convert it to UTC. Each scope sets
// its own zone, so the blocks don't depend on one another.
TEST(OvGlobalDates, LocalFormsInZonesEastAndWestOfUtc) {
    const TDateTime Value = At(1994, 11, 6, 8, 49, 37);
    {
        // POSIX zone strings count hours west of Greenwich as positive, so EST5 is -0500, and the
        // minus sign in IST-5:30 further down means east.
        TZoneScope Zone("EST5"); // west of UTC, no daylight saving
        EXPECT_EQ(LocalDateTimeToGMT(Value), u"Sun, 6 Nov 1994 08:49:37 -0500");
        EXPECT_EQ(DateTimeToInternetStr(Value, true), u"Sun, 6 Nov 1994 08:49:37 -0500");
        // 08:49:37 at -0500 is 08:49:37 + 5:00 = 13:49:37 UTC, still on the same day.
        EXPECT_EQ(LocalDateTimeToHttpStr(Value), u"Sun, 06 Nov 1994 13:49:37 GMT");
        EXPECT_DOUBLE_EQ(OffsetFromUTC(), -5 * kHour);
    }
    {
        TZoneScope Zone("IST-5:30"); // a half-hour offset east of UTC
        EXPECT_EQ(LocalDateTimeToGMT(Value), u"Sun, 6 Nov 1994 08:49:37 +0530");
        // 14:19:37 - 5:30 = 08:49:37 UTC.
        EXPECT_EQ(LocalDateTimeToCookieStr(At(1994, 11, 6, 14, 19, 37)),
                  u"Sun, 06-Nov-1994 08:49:37 GMT");
        // 05:00 local less 5:30 falls on the day before, at 23:30, so the date has to be worked
        // out after the conversion. The blank before the 5 is the IMAP day padding.
        EXPECT_EQ(LocalDateTimeToImapStr(At(1994, 11, 6, 5, 0)), u" 5-Nov-1994 23:30:00 +0000");
        EXPECT_DOUBLE_EQ(OffsetFromUTC(), 5.5 * kHour);
    }
    {
        TZoneScope Zone("UTC0");
        // At offset zero the second argument decides between GMT and +0000. The year is not padded
        // in this form: 999 stays three digits.
        EXPECT_EQ(LocalDateTimeToGMT(At(999, 1, 2), true), u"Wed, 2 Jan 999 00:00:00 GMT");
        EXPECT_EQ(LocalDateTimeToGMT(At(999, 1, 2), false), u"Wed, 2 Jan 999 00:00:00 +0000");
    }
}

TEST(OvGlobalDates, ConversionsFollowDaylightSavingAtTheValuesDate) {
    // The rule starts daylight saving on the second Sunday of March and ends it on the first
    // Sunday of November. It names no year, so it covers the 1994 dates below as well.
    TZoneScope Zone("EST5EDT,M3.2.0,M11.1.0");
    // July is at -0400 and January at -0500, so noon becomes 16:00 in one case and 17:00 in the
    // other. One fixed offset could not satisfy both lines.
    EXPECT_EQ(LocalTimeToUTCTime(At(1994, 7, 1, 12)), At(1994, 7, 1, 16));
    EXPECT_EQ(LocalTimeToUTCTime(At(1994, 1, 1, 12)), At(1994, 1, 1, 17));
    EXPECT_EQ(UTCTimeToLocalTime(At(1994, 7, 1, 16)), At(1994, 7, 1, 12));
    // 6 November 1994 is itself the Sunday of the change. 03:49:37 lies after the switch at 02:00,
    // so standard time applies: 03:49:37 + 5:00 = 08:49:37.
    EXPECT_EQ(LocalDateTimeToHttpStr(At(1994, 11, 6, 3, 49, 37)), u"Sun, 06 Nov 1994 08:49:37 GMT");
    // The RFC 822 form carries the offset in force now, not at the value's date.
    const string Now = LocalDateTimeToGMT(At(1994, 7, 1, 12));
    const string Expected = UTCOffsetToStr(OffsetFromUTC());
    // The sign and four digits are the last five characters. They are compared with the current
    // offset because a fixed text would hold during only part of the year.
    EXPECT_EQ(Now.substr(Now.size() - 5), Expected);
}

TEST(OvGlobalDates, FailedTimeZoneInfoIsAUnitException) {
    const EOvFailedToRetreiveTimeZoneInfo E(LoadResString(RSFailedTimeZoneInfo));
    // ClassName is called through the base reference to show that it reports the class of the
    // object, not of the reference. Raise must likewise throw the derived type, which the last
    // line catches.
    const EOvException& Base = E;
    EXPECT_EQ(Base.ClassName(), u"EOvFailedToRetreiveTimeZoneInfo");
    EXPECT_EQ(E.Message(), u"Failed attempting to retrieve time zone information.");
    EXPECT_THROW(E.Raise(), EOvFailedToRetreiveTimeZoneInfo);
}

// The result is the sign of the difference after both values are reduced to milliseconds: 0.4 ms
// apart counts as equal, 1 ms apart does not. The negative serials need care because the fraction
// of a TDateTime runs forward even below zero: 23:00 on 1899-12-29 is about -1.958 and 01:00 about
// -1.042, so comparing the raw numbers would reverse them.
TEST(OvGlobalDates, CompareDateByDayThenMillisecond) {
    const TDateTime Noon = At(2000, 1, 1, 12);
    struct {
        TDateTime A, B;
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
        // The rows have no name, so the index identifies a failing one.
        SCOPED_TRACE(I);
        EXPECT_EQ(CompareDate(Cases[I].A, Cases[I].B), Cases[I].Expected);
    }
}

TEST(OvGlobalDates, AddMSecToTimeMovesAlongTheTimeLine) {
    // 59.500 s + 0.700 s = 60.200 s, which carries through minute, hour and day.
    EXPECT_EQ(AddMSecToTime(At(2000, 1, 1, 23, 59, 59, 500), 700), At(2000, 1, 2, 0, 0, 0, 200));
    EXPECT_EQ(AddMSecToTime(At(2000, 1, 1), -1), At(1999, 12, 31, 23, 59, 59, 999));
    // Adding the fraction directly would go wrong here: 0.0417 - 0.0833 = -0.0417, which reads as
    // 01:00 on 1899-12-30 again. The sum has to be made on a continuous count of milliseconds.
    EXPECT_EQ(AddMSecToTime(At(1899, 12, 30, 1), -2 * 3600000), At(1899, 12, 29, 23));
    // INT32_MAX is 2147483647 ms, or 24 days 20:31:23.647. CompareDate is used so that a
    // difference in the last bits of the double does not count.
    EXPECT_EQ(
        CompareDate(AddMSecToTime(At(2000, 1, 1), INT32_MAX), At(2000, 1, 25, 20, 31, 23, 647)), 0);
}

TEST(OvGlobalDates, FileAgeOfExistingLinkedAndMissingFiles) {
    namespace fs = std::filesystem;
    // A zone away from UTC is needed, or a file time returned without conversion to local time
    // would pass unnoticed.
    TZoneScope Zone("IST-5:30");
    const Testing::TTempDir TempDir;
    const fs::path Dir = TempDir.Path();
    const fs::path File = Dir / "file.txt";
    std::ofstream(File) << "x";
    // 2001-02-03 04:05:06 UTC is 09:35:06 local.
    const auto Sys = std::chrono::sys_days{std::chrono::year{2001} / 2 / 3} +
                     std::chrono::hours{4} + std::chrono::minutes{5} + std::chrono::seconds{6};
    // The file clock may have an epoch of its own, so the system time is converted before it is
    // stored. A fixed time in the past also keeps the result apart from the moment the file was
    // created.
    fs::last_write_time(File, std::chrono::file_clock::from_sys(Sys));
    fs::create_symlink(File, Dir / "link");

    const TDateTime Expected = At(2001, 2, 3, 9, 35, 6);
    EXPECT_EQ(CompareDate(OrvoFileAge(Utf8ToString(File.string())), Expected), 0);
    // The link itself was made just now, so getting the time of 2001 shows that the link is
    // followed to its target.
    EXPECT_EQ(CompareDate(OrvoFileAge(Utf8ToString((Dir / "link").string())), Expected), 0);
    // A missing file gives 0.0 and raises nothing, so callers have to test for zero.
    EXPECT_EQ(OrvoFileAge(Utf8ToString((Dir / "missing").string())), 0.0);
    EXPECT_EQ(OrvoFileAge(Utf8ToString(Dir.string())), 0.0); // a directory has no file age
}

namespace {

using Orvo::Testing::UnixMSecOf;

// The readers by name, so that one table covers them all.
enum class TReader { Http, Cookie, Internet, ImapDateTime, ImapDate };

// Forwards to the Try function of the form: the result says whether the text was read, and VValue
// receives the UTC time, or the plain date for ImapDate.
bool TryReader(TReader AReader, const string& AText, TDateTime& VValue) {
    switch (AReader) {
    case TReader::Http:
        return TryHttpStrToDateTimeGMT(AText, VValue);
    case TReader::Cookie:
        return TryCookieStrToDateTimeGMT(AText, VValue);
    case TReader::Internet:
        return TryInternetStrToDateTimeGMT(AText, VValue);
    case TReader::ImapDateTime:
        return TryImapStrToDateTimeGMT(AText, VValue);
    case TReader::ImapDate:
        return TryImapStrToDate(AText, VValue);
    }
    // Reached only for a value that is none of the enumerators, since each case above returns.
    return false;
}

// Counterpart of TryReader for the functions that return the value directly and raise
// EOvInvalidDateTimeText on a text they can't read. Keep the two switches in step, as the tests
// run the same text through both.
TDateTime RaisingReader(TReader AReader, const string& AText) {
    switch (AReader) {
    case TReader::Http:
        return HttpStrToDateTimeGMT(AText);
    case TReader::Cookie:
        return CookieStrToDateTimeGMT(AText);
    case TReader::Internet:
        return InternetStrToDateTimeGMT(AText);
    case TReader::ImapDateTime:
        return ImapStrToDateTimeGMT(AText);
    case TReader::ImapDate:
        return ImapStrToDate(AText);
    }
    return 0;
}

// One text with the value it must give. Text is UTF-8 and is converted before the call; Expected
// is in UTC, whatever zone the text names.
struct TReadCase {
    TReader Reader;
    const char* Text;
    TDateTime Expected;
};

// Checks both reader variants on one case. A failed assertion leaves only this helper, so the
// caller's loop goes on with the next case.
void ExpectReads(const TReadCase& C) {
    SCOPED_TRACE(C.Text);
    // Starts at a value that no case expects, so a reader that returns true without storing a
    // result is noticed.
    TDateTime Value = -1;
    ASSERT_TRUE(TryReader(C.Reader, Utf8ToString(C.Text), Value));
    // Compared as whole Unix milliseconds: subtracting a zone offset can leave the double a few
    // bits away from the one built by At.
    EXPECT_EQ(UnixMSecOf(Value), UnixMSecOf(C.Expected));
    EXPECT_EQ(UnixMSecOf(RaisingReader(C.Reader, Utf8ToString(C.Text))), UnixMSecOf(C.Expected));
}

} // namespace

// Expected values are the text's time minus its offset. For example, 23:32 at -0330 on 13 February
// is 03:02 on the 14th, and 08:49:37 at +1359 is 18:50:37 on the day before. The case in year 1
// reaches 01:00 UTC only because its offset is negative.
TEST(OvGlobalDatesReaders, ReadTheExamplesOfTheirRfcs) {
    const TDateTime Http = At(1994, 11, 6, 8, 49, 37);
    const TReadCase Cases[] = {
        // HTTP: the preferred form and the two obsolete ones.
        {TReader::Http, "Sun, 06 Nov 1994 08:49:37 GMT", Http},
        {TReader::Http, "Sunday, 06-Nov-94 08:49:37 GMT", Http},
        {TReader::Http, "Sun Nov  6 08:49:37 1994", Http},
        {TReader::Http, "Thu Nov 10 08:49:37 1994", At(1994, 11, 10, 8, 49, 37)},
        {TReader::Http, "  sun, 06 NOV 1994 08:49:37 gmt\t", Http}, // any case, blanks around
        {TReader::Http, "Mon, 07 Nov 1994 00:00:60 GMT", At(1994, 11, 7, 0, 1)}, // leap second
        {TReader::Http, "Tue, 01 Jan 0999 00:00:00 GMT", At(999, 1, 1)},
        // RFC 5322 appendix A and RFC 822's own examples.
        {TReader::Internet, "Fri, 21 Nov 1997 09:55:06 -0600", At(1997, 11, 21, 15, 55, 6)},
        {TReader::Internet, "Tue, 1 Jul 2003 10:52:37 +0200", At(2003, 7, 1, 8, 52, 37)},
        {TReader::Internet,
         "Thu,\r\n      13\r\n        Feb\r\n          1969\r\n      23:32\r\n"
         "               -0330 (Newfoundland Time)",
         At(1969, 2, 14, 3, 2)},
        {TReader::Internet, "21 Nov 97 09:55:06 GMT", At(1997, 11, 21, 9, 55, 6)},
        {TReader::Internet, "Fri, 21 Nov 1997 09(comment):   55  :  06 -0600",
         At(1997, 11, 21, 15, 55, 6)},
        {TReader::Internet, "26 Aug 76 14:29 EDT", At(1976, 8, 26, 18, 29)},
        {TReader::Internet, "Sun, 06 Nov 1994 08:49:37 GMT", Http},
        {TReader::Internet, "(a (nested) \\) comment) 6 Nov 1994 08:49:37 (x) PST (y)",
         At(1994, 11, 6, 16, 49, 37)},
        {TReader::Internet, "6 Nov 1994 08:49:37 z", Http}, // military letters: -0000
        {TReader::Internet, "6 Nov 1994 08:49:37 A", Http},
        {TReader::Internet, "6 Nov 1994 08:49:37 Y", Http},
        {TReader::Internet, "6 Nov 1994 08:49:37 -0000", Http},
        {TReader::Internet, "Sun, 6 Nov 1994 08:49:37 +1359", At(1994, 11, 5, 18, 50, 37)},
        {TReader::Internet, "1 Jan 0001 00:00:00 -0100", At(1, 1, 1, 1)},
        // Cookie dates: RFC 6265's example, other forms found in the wild.
        {TReader::Cookie, "Wed, 09 Jun 2021 10:18:14 GMT", At(2021, 6, 9, 10, 18, 14)},
        {TReader::Cookie, "Wed, 09-Jun-21 10:18:14 GMT", At(2021, 6, 9, 10, 18, 14)},
        {TReader::Cookie, "Sun Nov  6 08:49:37 1994", Http},
        {TReader::Cookie, "Sunday, 06-Nov-94 08:49:37 GMT", Http},
        {TReader::Cookie, "1994 november 6 8:49:37", Http},       // any order, short fields
        {TReader::Cookie, "6-Nov-1994 08:49:37 +0100", Http},     // zones are ignored: UTC
        {TReader::Cookie, "Mon, 6th Nov 1994 08:49:37am", Http},  // trailing non-digits
        {TReader::Cookie, "08:49:37;06;Nov;1994;08:50:00", Http}, // first of each kind
        {TReader::Cookie, "Thu, 01 Jan 1970 00:00:00 GMT", At(1970, 1, 1)},
        {TReader::Cookie, "1 Jan 70 00:00:00", At(1970, 1, 1)},
        {TReader::Cookie, "1 Jan 69 00:00:00", At(2069, 1, 1)},
        {TReader::Cookie, "1 Jan 1601 00:00:00", At(1601, 1, 1)},
        // IMAP (RFC 3501): the date-time of INTERNALDATE and APPEND, the date of SEARCH.
        {TReader::ImapDateTime, "\"17-Jul-1996 02:44:25 -0700\"", At(1996, 7, 17, 9, 44, 25)},
        {TReader::ImapDateTime, "\" 6-Nov-1994 08:49:37 +0000\"", Http},
        {TReader::ImapDateTime, " 6-Nov-1994 08:49:37 +0000", Http},
        {TReader::ImapDateTime, "6-nov-1994 09:49:37 +0100", Http},
        {TReader::ImapDate, "1-Feb-1994", At(1994, 2, 1)},
        {TReader::ImapDate, "\"17-Jul-1996\"", At(1996, 7, 17)},
    };
    for (const TReadCase& C : Cases) {
        ExpectReads(C);
    }
}

// Most rows are one step away from a text that is accepted, so each pins a single rule. The two
// calendar limits come from the offset: 31 Dec 9999 23:59:59 at -0100 would be in year 10000, and
// 1 Jan 0001 00:00 at +0100 would be in the year before 1.
TEST(OvGlobalDatesReaders, RefuseTextsOutsideTheirFormsAndLeaveTheValue) {
    struct {
        TReader Reader;
        const char* Text;
    } const Cases[] = {
        {TReader::Http, ""},
        {TReader::Http, "Sun, 06 Nov 1994 08:49:37 UTC"}, // HTTP dates are GMT only
        {TReader::Http, "Mon, 06 Nov 1994 08:49:37 GMT"}, // not that date's day
        {TReader::Http, "Sun, 31 Nov 1994 08:49:37 GMT"}, // no such date
        {TReader::Http, "Sun, 06 Nov 1994 24:00:00 GMT"},
        {TReader::Http, "Sun, 06 Nov 1994 08:60:00 GMT"},
        {TReader::Http, "Sun, 06 Nov 1994 08:49:61 GMT"},
        {TReader::Http, "Sun, 6 Nov 1994 08:49:37 GMT"}, // the day has two digits
        {TReader::Http, "Sun, 06 Nov 94 08:49:37 GMT"},
        {TReader::Http, "Sun, 06 Nov 1994 08:49:37 GMT x"},
        {TReader::Http, "Sunday, 06 Nov 1994 08:49:37 GMT"}, // long name: the obsolete form
        {TReader::Http, "Sun, 06-Nov-94 08:49:37 GMT"},
        {TReader::Http, "Sunday, 06-Nov-1994 08:49:37 GMT"},
        {TReader::Http, "Sun Nov 6 08:49:37 1994"},
        {TReader::Http, "Sun Nov 06 08:49:37 1994 GMT"},
        {TReader::Http, "Sun, 06 November 1994 08:49:37 GMT"},
        {TReader::Internet, "Fri, 21 Nov 1997 09:55:06"}, // the zone is required
        {TReader::Internet, "Fri, 21 Nov 1997 09:55:06 +0160"},
        {TReader::Internet, "Fri, 21 Nov 1997 09:55:06 +060"},
        {TReader::Internet, "Fri, 21 Nov 1997 09:55:06 J"},
        {TReader::Internet, "Fri, 21 Nov 1997 09:55:06 CET"},
        {TReader::Internet, "Fri, 21 Nov 1997 09:55:06 -0600 (unclosed"},
        {TReader::Internet, "Fri, 21 Nov 1997\r\n09:55:06 -0600"}, // a fold needs a blank
        {TReader::Internet, "Fri, 21 Nov 1997 09:55:06 -0600\n"},
        {TReader::Internet, "Sat, 21 Nov 1997 09:55:06 -0600"},
        {TReader::Internet, "Fri 21 Nov 1997 09:55:06 -0600"},
        {TReader::Internet, "27 Aug 76 0932 PDT"},
        {TReader::Internet, "21 Nov 1997 9:55:06 -0600"},
        {TReader::Internet, "21 Nov 19970 09:55:06 -0600"},
        {TReader::Internet, "Fri, 31 Dec 9999 23:59:59 -0100"}, // beyond the calendar
        {TReader::Internet, "1 Jan 0001 00:00:00 +0100"},
        {TReader::Cookie, "Wed, 09 Jun 2021"}, // no time
        {TReader::Cookie, "Wed, 32 Jun 2021 10:18:14 GMT"},
        {TReader::Cookie, "Wed, 09 Jun 1600 10:18:14 GMT"},
        {TReader::Cookie, "Wed, 09 Jun 2021 24:18:14 GMT"},
        {TReader::Cookie, "Wed, 09 Jun 2021 10:18:60 GMT"}, // no leap second here
        {TReader::Cookie, "31 Feb 2021 00:00:00"},
        {TReader::Cookie, "09 2021 10:18:14"},      // no month
        {TReader::Cookie, "09 Jun 10:18:14"},       // no year
        {TReader::Cookie, "Jun 2021 10:18:14 123"}, // no day: 123 is no day-of-month
        {TReader::ImapDateTime, "\"17-Jul-1996 02:44:25 -0700"},
        {TReader::ImapDateTime, "17-Jul-96 02:44:25 -0700"},
        {TReader::ImapDateTime, "17-Jul-1996 02:44:25"},
        {TReader::ImapDateTime, "\" 17-Jul-1996 02:44:25 -0700\""},
        {TReader::ImapDateTime, "17 Jul 1996 02:44:25 -0700"},
        {TReader::ImapDate, "1-Feb-94"},
        {TReader::ImapDate, "1 Feb 1994"},
        {TReader::ImapDate, "30-Feb-1994"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // An arbitrary marker, different from zero, so that both clearing the value and storing a
        // partial result would show.
        TDateTime Value = 12345.5;
        EXPECT_FALSE(TryReader(C.Reader, Utf8ToString(C.Text), Value));
        // Exact comparison is right here, as the value must not have been touched at all.
        EXPECT_EQ(Value, 12345.5);
        // The raising variant must refuse the same text, and its message must quote that text in
        // full. Only this part of the message is searched for, so the name of the expected form
        // can follow it. For the empty text the quotes stand side by side.
        Orvo::Testing::ExpectRaises<EOvInvalidDateTimeText>(
            [&] { RaisingReader(C.Reader, Utf8ToString(C.Text)); },
            [&](const EOvInvalidDateTimeText& E) {
                EXPECT_NE(E.Message().find(u"\"" + Utf8ToString(C.Text) + u"\" is not a valid"),
                          string::npos);
            });
    }
}

TEST(OvGlobalDatesReaders, TwoDigitYearsByTheRulesOfEachForm) {
    struct {
        // The current date is handed to the reader, so these results don't depend on the year in
        // which the test runs.
        TDateTime Now;
        uint16_t TwoDigits, Year;
    } const HttpCases[] = {
        // Never more than 50 years ahead, never 50 or more behind.
        {At(2027, 1, 1), 77, 2077}, {At(2027, 1, 1), 78, 1978}, {At(2027, 12, 31), 0, 2000},
        {At(2090, 6, 1), 40, 2140}, {At(2090, 6, 1), 41, 2041}, {At(1990, 6, 1), 40, 2040},
        {At(1990, 6, 1), 41, 1941},
    };
    for (const auto& C : HttpCases) {
        // The full date is worked out first because the text needs its weekday: a day name that
        // doesn't fit the date is refused, so a wrong century would usually fail to read at all.
        const TDateTime Expected = At(C.Year, 11, 6, 8, 49, 37);
        // DayOfWeek counts from 1 and the name table from 0, hence the subtraction. The precision
        // in %.2d writes year 0 as 00, since this form needs two digits. In 2027, 77 gives 2077,
        // exactly 50 years ahead; 78 would be 51 ahead and so falls back to 1978.
        const string Text = OrvoFormat(
            u"%s, 06-Nov-%.2d 08:49:37 GMT",
            {OvEnglishLongDayNames[DayOfWeek(Expected) - 1], static_cast<int32_t>(C.TwoDigits)});
        SCOPED_TRACE(StringToUtf8(Text));
        TDateTime Value = 0;
        ASSERT_TRUE(TryHttpStrToDateTimeGMT(Text, C.Now, Value));
        EXPECT_EQ(UnixMSecOf(Value), UnixMSecOf(Expected));
    }
    // These forms use fixed limits, not the current year. Internet dates turn 49 into 2049 and 50
    // into 1950, and a three-digit year is added to 1900, so 101 is 2001. Cookie dates go by the
    // number: 0094 is 94 and becomes 1994.
    const TReadCase Cases[] = {
        {TReader::Internet, "1 Jan 49 00:00 +0000", At(2049, 1, 1)},
        {TReader::Internet, "1 Jan 50 00:00 +0000", At(1950, 1, 1)},
        {TReader::Internet, "1 Jan 68 00:00 +0000", At(1968, 1, 1)},
        {TReader::Internet, "1 Jan 101 00:00 +0000", At(2001, 1, 1)},
        {TReader::Cookie, "1 Jan 0094 00:00:00", At(1994, 1, 1)}, // the value counts, not digits
        {TReader::Cookie, "1 Jan 00 00:00:00", At(2000, 1, 1)},
    };
    for (const TReadCase& C : Cases) {
        ExpectReads(C);
    }
}

namespace {

// Every writer's text of AValue read back by the readers of its form; the
// local writers' texts (at the zone's -0500) as the UTC time five hours on.
void ExpectWritersReadBack(TDateTime AValue) {
    const string Http = DateTimeGMTToHttpStr(AValue);
    SCOPED_TRACE(StringToUtf8(Http));
    const int64_t Expected = UnixMSecOf(AValue);
    // The local writers take AValue as local time, so the instant they name is 5 * 3600000 ms
    // later than the same reading in UTC.
    const int64_t FromLocal = Expected + 5 * 3600000;
    struct {
        // This pointer type also picks the overload with two parameters; the HTTP reader has
        // another one that takes the current date.
        bool (*Reader)(const string&, TDateTime&);
        string Text;
        int64_t Expected;
    } const Cases[] = {
        {TryHttpStrToDateTimeGMT, Http, Expected},
        {TryCookieStrToDateTimeGMT, Http, Expected},
        {TryInternetStrToDateTimeGMT, Http, Expected},
        {TryCookieStrToDateTimeGMT, DateTimeGMTToCookieStr(AValue), Expected},
        {TryHttpStrToDateTimeGMT, DateTimeGMTToCookieStr(AValue, false), Expected},
        {TryImapStrToDateTimeGMT, DateTimeGMTToImapStr(AValue), Expected},
        {TryInternetStrToDateTimeGMT, LocalDateTimeToGMT(AValue), FromLocal},
        {TryInternetStrToDateTimeGMT, DateTimeToInternetStr(AValue, true), FromLocal},
        {TryHttpStrToDateTimeGMT, LocalDateTimeToHttpStr(AValue), FromLocal},
        {TryCookieStrToDateTimeGMT, LocalDateTimeToCookieStr(AValue), FromLocal},
        {TryImapStrToDateTimeGMT, LocalDateTimeToImapStr(AValue), FromLocal},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.Text));
        TDateTime Read = 0;
        ASSERT_TRUE(C.Reader(C.Text, Read));
        EXPECT_EQ(UnixMSecOf(Read), C.Expected);
    }
}

} // namespace

TEST(OvGlobalDatesReaders, EveryWritersTextReadsBackFrom1601To9999) {
    TZoneScope Zone("EST5"); // the local writers' offset: -0500, all year
    // The start is the earliest year the cookie reader accepts. The end leaves room for the
    // offset: 18:59:59 + 5:00 = 23:59:59 on the last day of 9999.
    const TDateTime First = At(1601, 1, 1), Last = At(9999, 12, 31, 18, 59, 59);
    int32_t Count = 0;
    // Steps of 97 days land on a different weekday each time, as 97 is 6 more than a multiple of
    // 7. Day stays a whole number, so the additions are exact.
    for (TDateTime Day = First; Day <= Last; Day += 97.0) {
        // A time of day that changes from step to step, always on a whole second.
        const int64_t Second = (Count++ * 7919) % 86400;
        ExpectWritersReadBack(Day);
        // IncMilliSecond is used instead of adding a fraction: the days before 1899-12-30 are
        // negative, and there a plain addition would move the time of day the wrong way.
        ExpectWritersReadBack(IncMilliSecond(Day, Second * 1000));
    }
    ExpectWritersReadBack(Last); // the latest local time whose UTC time is in the calendar
    // Guards against a loop that ends early and passes without having tested the range.
    EXPECT_GT(Count, 30000);
    // One second later the local writer's text names a UTC time past 9999.
    TDateTime Read = 0;
    // 19:00:00 at -0500 is midnight on 1 January 10000. The writer still produces the text, but
    // the reader has to refuse it.
    EXPECT_FALSE(TryInternetStrToDateTimeGMT(LocalDateTimeToGMT(IncMilliSecond(Last, 1000)), Read));
}

TEST(OvGlobalDatesReaders, RfcDatesAsPythonReadsThem) {
    // Made by Tests/System/Data/MakeInternetDates.py with email.utils.parsedate_tz.
    struct {
        const char* Text;
        // Tells whether the text must be read at all. UnixSeconds is looked at only when this is
        // true.
        bool Read;
        int64_t UnixSeconds;
    } const Cases[] = {
#include "System/Data/InternetDates.inc"
    };
    // An empty or cut-off table would let the loop pass with little or nothing checked.
    ASSERT_GT(std::size(Cases), 600u);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TDateTime Value = 0;
        // Tests acceptance and refusal alike: reading a text marked as unreadable is as much a
        // failure as refusing a good one.
        ASSERT_EQ(TryInternetStrToDateTimeGMT(Utf8ToString(C.Text), Value), C.Read);
        if (C.Read) {
            EXPECT_EQ(UnixMSecOf(Value), C.UnixSeconds * 1000);
        }
    }
}
