//===- Tests/Curl/OvGlobalDatesCurlTest.cpp - Date readers against libcurl ---===//
//
// The HTTP and cookie date readers against libcurl's curl_getdate: where both
// read a text they give the same time, except where a rule of the reader's
// RFC says otherwise (each such row names its rule). A binary of its own, so
// that only it links libcurl.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvGlobalDates.h"

#include "Orvo/Rtl/RtlString.h"

#include "Support/TestDates.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>

using namespace Orvo;
using Orvo::Testing::At;
using Orvo::Testing::UnixMSecOf;

namespace {

// The two-digit years of the obsolete HTTP form are read relative to this.
const TDateTime kNow = At(2027, 1, 1);

std::optional<int64_t> CurlSeconds(const std::string& AText) {
    const time_t Value = curl_getdate(AText.c_str(), nullptr);
    return Value == -1 ? std::nullopt : std::optional<int64_t>(Value);
}

std::optional<int64_t> HttpSeconds(const std::string& AText) {
    TDateTime Value = 0;
    if (!TryHttpStrToDateTimeGMT(Utf8ToString(AText), kNow, Value)) {
        return std::nullopt;
    }
    return UnixMSecOf(Value) / 1000;
}

std::optional<int64_t> CookieSeconds(const std::string& AText) {
    TDateTime Value = 0;
    if (!TryCookieStrToDateTimeGMT(Utf8ToString(AText), Value)) {
        return std::nullopt;
    }
    return UnixMSecOf(Value) / 1000;
}

int64_t Seconds(TDateTime AValue) {
    return UnixMSecOf(AValue) / 1000;
}

} // namespace

TEST(OvGlobalDatesCurl, HttpAndCookieFormsAsCurlReadsThem) {
    const int64_t Sample = Seconds(At(1994, 11, 6, 8, 49, 37));
    // Texts both readers take and read as curl does.
    const char* const Agreed[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT",  "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun Nov  6 08:49:37 1994",       "Wed, 09 Jun 2021 10:18:14 GMT",
        "Mon, 01 Jan 1601 00:00:00 GMT",  "Fri, 31 Dec 9999 23:59:59 GMT",
        "Monday, 06-Nov-78 08:49:37 GMT",
    };
    for (const char* Text : Agreed) {
        SCOPED_TRACE(Text);
        ASSERT_TRUE(CurlSeconds(Text).has_value());
        EXPECT_EQ(HttpSeconds(Text), CurlSeconds(Text));
        EXPECT_EQ(CookieSeconds(Text), CurlSeconds(Text));
    }
    enum TReader { Http, Cookie };
    struct {
        TReader Reader;
        const char* Text;
        bool Reads;       // whether the reader takes the text
        const char* Rule; // why the reader and curl differ, or null when they agree
        int64_t Ours;     // the reader's time where they differ
    } const Cases[] = {
        {Cookie, "Wed, 09-Jun-2021 10:18:14 GMT", true, nullptr, 0},
        {Cookie, "Wed, 09-Jun-21 10:18:14 GMT", true, nullptr, 0},
        {Cookie, "1994 Nov 6 08:49:37", true, nullptr, 0},
        {Cookie, "Nov 6 1994 8:49:37 GMT", true, nullptr, 0},
        {Cookie, "06 nov 1994 08:49:37", true, nullptr, 0},
        {Cookie, "Sun, 06 Nov 1994 08:49:37 UTC", true, nullptr, 0},
        {Cookie, "Mon, 06 Nov 1994 08:49:37 GMT", true, nullptr, 0}, // day names are ignored
        {Http, "Thursday, 06-Nov-70 08:49:37 GMT", true, nullptr, 0},
        {Http, "Sun, 06 Nov 1994 08:49:37 UTC", false, nullptr, 0},
        {Http, "Mon, 07 Nov 1994 23:59:60 GMT", true, nullptr, 0},    // a leap second
        {Cookie, "Mon, 07 Nov 1994 23:59:60 GMT", false, nullptr, 0}, // none for cookies
        // Refused where curl moves an impossible date into the next month or
        // ignores a day name that is not the date's.
        {Http, "Sun, 31 Nov 1994 08:49:37 GMT", false, nullptr, 0},
        {Cookie, "Sun, 31 Nov 1994 08:49:37 GMT", false, nullptr, 0},
        {Http, "Mon, 06 Nov 1994 08:49:37 GMT", false, nullptr, 0},
        // The documented differences.
        {Http, "Wednesday, 06-Nov-75 08:49:37 GMT", true,
         "a two-digit year lies at most 50 years ahead (curl: 71-99 are 19xx)",
         Seconds(At(2075, 11, 6, 8, 49, 37))},
        {Cookie, "1 Jan 70 00:00:00", true, "the year 70 is 1970 (curl: 2070)",
         Seconds(At(1970, 1, 1))},
        {Cookie, "Sun, 06 Nov 1994 08:49:37 +0100", true, "zones are ignored, the time is UTC",
         Sample},
        {Cookie, "Sun, 06 Nov 1994 08:49:37 PST", true, "zones are ignored, the time is UTC",
         Sample},
        {Cookie, "Sun, 06 Nov 1994 08:49:37 A", true,
         "zones are ignored (curl reads military letters as offsets)", Sample},
        {Http, "Wed, 31 Dec 1969 23:59:59 GMT", true,
         "curl gives 0 for the one valid time of -1, its failure value", -1},
        {Cookie, "Wed, 31 Dec 1969 23:59:59 GMT", true,
         "curl gives 0 for the one valid time of -1, its failure value", -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const std::optional<int64_t> Curl = CurlSeconds(C.Text);
        const std::optional<int64_t> Ours =
            C.Reader == Http ? HttpSeconds(C.Text) : CookieSeconds(C.Text);
        ASSERT_TRUE(Curl.has_value()); // every row is one curl reads
        ASSERT_EQ(Ours.has_value(), C.Reads);
        if (!Ours) {
            continue;
        }
        if (C.Rule == nullptr) {
            EXPECT_EQ(*Ours, *Curl);
        } else {
            SCOPED_TRACE(C.Rule);
            EXPECT_EQ(*Ours, C.Ours);
            EXPECT_NE(*Curl, C.Ours) << "curl no longer differs";
        }
    }
}

TEST(OvGlobalDatesCurl, WritersTextsReadAsCurlReadsThemFrom1601To9999) {
    int32_t Count = 0;
    for (TDateTime Day = At(1601, 1, 1); Day <= At(9999, 12, 31); Day += 131.0) {
        const TDateTime Value = IncMilliSecond(Day, (Count++ * 7919LL) % 86400 * 1000);
        const int64_t Expected = Seconds(Value);
        for (const string& Text :
             {DateTimeGMTToHttpStr(Value), DateTimeGMTToCookieStr(Value),
              DateTimeGMTToCookieStr(Value, false), DateTimeGMTToImapStr(Value)}) {
            const std::string Narrow = StringToUtf8(Text);
            SCOPED_TRACE(Narrow);
            EXPECT_EQ(CurlSeconds(Narrow), Expected);
            EXPECT_EQ(CookieSeconds(Narrow), Expected);
        }
    }
    EXPECT_GT(Count, 20000);
}
