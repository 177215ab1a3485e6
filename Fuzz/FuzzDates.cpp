//===- Fuzz/FuzzDates.cpp - Internet date readers against libcurl -------===//
//
// The first input byte picks one of three checks:
// - raw text (Latin-1): whatever the HTTP reader takes, libcurl's curl_getdate
//   takes too and reads as the same time, and so do the cookie reader and,
//   for the preferred form, the RFC 5322 reader; the only differences allowed
//   are the documented rules (two-digit years, the cookie reader's refusal
//   of leap seconds and of years before 1601, curl's 0 for the time -1). Every
//   value any reader returns is a whole second inside the calendar whose
//   HTTP text reads back to it.
// - a cookie date made of fuzzed fields, parts in any order and any
//   delimiters: the cookie reader takes every real date and gives its time,
//   and agrees with curl wherever curl reads it too (but for the year 70).
// - a time from 1601 to 9999: every writer's text reads back to it, and curl
//   reads the HTTP and cookie texts as the same time.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobalDates.h"
#include "Orvo/System/OvGlobalFormat.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace Orvo;

// The obsolete HTTP form's two-digit years are read relative to this.
const TDateTime kNow = EncodeDate(2027, 1, 1);

// The text under check, printed when a check fails.
thread_local std::string GText;

void Require(bool ACondition) {
    if (!ACondition) {
        std::fprintf(stderr, "failed on the text \"%s\"\n", GText.c_str());
        std::abort();
    }
}

int64_t UnixSeconds(TDateTime AValue) {
    const TTimeStamp Stamp = DateTimeToTimeStamp(AValue);
    Require(Stamp.Time % 1000 == 0);
    constexpr int64_t kUnixDay = DateDelta + static_cast<int64_t>(UnixDateDelta);
    return (Stamp.Date - kUnixDay) * 86400 + Stamp.Time / 1000;
}

int32_t YearOf(TDateTime AValue) {
    uint16_t Y = 0, M = 0, D = 0;
    DecodeDate(AValue, Y, M, D);
    return Y;
}

std::optional<int64_t> Curl(const std::string& AText) {
    const time_t Value = curl_getdate(AText.c_str(), nullptr);
    return Value == -1 ? std::nullopt : std::optional<int64_t>(Value);
}

string Widen(const std::string& AText) {
    return string(AText.begin(), AText.end());
}

// Whatever a reader returns is in the calendar, on a whole second, and its
// HTTP text reads back to it.
void CheckValue(TDateTime AValue) {
    const int32_t Year = YearOf(AValue);
    Require(Year >= 1 && Year <= 9999);
    TDateTime Back = 0;
    Require(TryHttpStrToDateTimeGMT(DateTimeGMTToHttpStr(AValue), Back));
    Require(UnixSeconds(Back) == UnixSeconds(AValue));
}

// curl's time of a text equals AExpected; curl gives 0 for the time -1,
// which is its failure value.
bool CurlReads(const std::string& AText, int64_t AExpected) {
    const std::optional<int64_t> C = Curl(AText);
    return C && (*C == AExpected || (AExpected == -1 && *C == 0));
}

// The HTTP reader's time against curl's: equal, or, for a two-digit year of
// the obsolete form, the same day and time in the year curl's rule gives
// (71-99 are 19xx, the rest 20xx) instead of the year at most 50 years on.
bool HttpAgreesWithCurl(const std::string& AText, TDateTime AOurs, bool ATwoDigitYear) {
    if (CurlReads(AText, UnixSeconds(AOurs))) {
        return true;
    }
    uint16_t Y = 0, M = 0, D = 0;
    DecodeDate(AOurs, Y, M, D);
    const uint16_t Digits = Y % 100;
    TDateTime Date = 0;
    if (!ATwoDigitYear ||
        !TryEncodeDate(static_cast<uint16_t>(Digits > 70 ? 1900 + Digits : 2000 + Digits), M, D,
                       Date)) {
        return false;
    }
    uint16_t H = 0, N = 0, S = 0, MS = 0;
    DecodeTime(AOurs, H, N, S, MS);
    const TDateTime Time = EncodeTime(H, N, S, MS);
    return CurlReads(AText, UnixSeconds(ComposeDateTime(Date, Time)));
}

void CheckRawText(const std::string& AText) {
    GText = AText;
    const string Text = Widen(AText);
    TDateTime Http = 0, Cookie = 0, Internet = 0, Imap = 0;
    const bool HttpRead = TryHttpStrToDateTimeGMT(Text, kNow, Http);
    const bool CookieRead = TryCookieStrToDateTimeGMT(Text, Cookie);
    const bool InternetRead = TryInternetStrToDateTimeGMT(Text, Internet);
    for (const auto& [Read, Value] : {std::pair{HttpRead, Http}, std::pair{CookieRead, Cookie},
                                      std::pair{InternetRead, Internet}}) {
        if (Read) {
            CheckValue(Value);
        }
    }
    if (TryImapStrToDateTimeGMT(Text, Imap) || TryImapStrToDate(Text, Imap)) {
        CheckValue(Imap);
    }
    if (!HttpRead) {
        return;
    }
    // The obsolete form is the one with a long day name, and a two-digit year.
    const bool TwoDigitYear = Text.find(u'-') != string::npos;
    const int32_t Year = YearOf(Http);
    if (Year >= 1583) { // curl reads no earlier year
        Require(HttpAgreesWithCurl(AText, Http, TwoDigitYear));
    }
    const bool LeapSecond = Text.find(u":60 ") != string::npos;
    if (Year >= 1601 && !TwoDigitYear && !LeapSecond) {
        Require(CookieRead && UnixSeconds(Cookie) == UnixSeconds(Http));
    }
    if (Text.find(u',') == 3) { // the preferred form is an RFC 5322 date too
        Require(InternetRead && UnixSeconds(Internet) == UnixSeconds(Http));
    }
}

// Reads fuzz bytes one at a time, zeros after the end.
class TFuzzBytes {
public:
    TFuzzBytes(const uint8_t* AData, size_t ASize) : FData(AData), FSize(ASize) {}
    uint32_t Next() { return FPos < FSize ? FData[FPos++] : 0; }
    uint32_t Below(uint32_t ALimit) { return (Next() | Next() << 8) % ALimit; }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

std::string Narrow(const string& AText) {
    return std::string(AText.begin(), AText.end());
}

std::string Number(uint32_t AValue, bool APad) {
    std::string Text = std::to_string(AValue);
    return APad && Text.size() < 2 ? "0" + Text : Text;
}

void CheckCookieParts(TFuzzBytes& B) {
    const uint32_t Year = 1601 + B.Below(8399), Month = 1 + B.Below(12), Day = 1 + B.Below(31);
    const uint32_t Hour = B.Below(24), Min = B.Below(60), Sec = B.Below(60);
    const bool TwoDigitYear = B.Below(4) == 0;
    std::string Parts[] = {
        Number(Day, B.Next() & 1),
        Narrow(OvEnglishShortMonthNames[Month - 1]),
        TwoDigitYear ? Number(Year % 100, true) : Number(Year, false),
        Number(Hour, B.Next() & 1) + ":" + Number(Min, B.Next() & 1) + ":" +
            Number(Sec, B.Next() & 1),
    };
    bool NoMonth = false; // a month name behind a letter is no month
    if (B.Next() & 1) {
        NoMonth = B.Next() & 1;
        Parts[1] = NoMonth ? "x" + Parts[1] : Narrow(OvEnglishLongMonthNames[Month - 1]);
    }
    for (size_t I = 3; I > 0; --I) { // the parts in an order of the input's choice
        std::swap(Parts[I], Parts[B.Below(static_cast<uint32_t>(I + 1))]);
    }
    static const char* const kDelimiters[] = {" ", ", ", "-", " -", "/", ";", "  ", "\t"};
    std::string Text = B.Next() & 1 ? Narrow(OvEnglishShortDayNames[B.Below(7)]) + ", " : "";
    for (size_t I = 0; I < 4; ++I) {
        Text += (I > 0 ? kDelimiters[B.Below(8)] : "") + Parts[I];
    }
    if (B.Next() & 1) {
        Text += " GMT";
    }
    GText = Text;
    TDateTime Ours = 0;
    const bool Read = TryCookieStrToDateTimeGMT(Widen(Text), Ours);
    TDateTime Date = 0;
    const bool RealDate = TryEncodeDate(static_cast<uint16_t>(Year), static_cast<uint16_t>(Month),
                                        static_cast<uint16_t>(Day), Date);
    const bool Plain = !TwoDigitYear && !NoMonth;
    if (Plain) {
        // Every field is found: the only 1-2 digit token is the day, the only
        // token of four digits the year, the only one with colons the time.
        Require(Read == RealDate);
        if (Read) {
            const TDateTime Time =
                EncodeTime(static_cast<uint16_t>(Hour), static_cast<uint16_t>(Min),
                           static_cast<uint16_t>(Sec), 0);
            Require(UnixSeconds(Ours) == UnixSeconds(ComposeDateTime(Date, Time)));
        }
    }
    if (!Read) {
        return;
    }
    CheckValue(Ours);
    if (Curl(Text) && !(TwoDigitYear && Year % 100 == 70)) { // cookies: 70 is 1970
        Require(CurlReads(Text, UnixSeconds(Ours)));
    }
}

void CheckWritersReadBack(TFuzzBytes& B) {
    const TDateTime First = EncodeDate(1601, 1, 1);
    const int64_t Span = static_cast<int64_t>(EncodeDate(9999, 12, 31) - First + 1) * 86400;
    uint64_t Pick = 0;
    for (int I = 0; I < 8; ++I) {
        Pick = Pick << 8 | B.Next();
    }
    const TDateTime Value =
        IncMilliSecond(First, static_cast<int64_t>(Pick % static_cast<uint64_t>(Span)) * 1000);
    const int64_t Expected = UnixSeconds(Value);
    const string Http = DateTimeGMTToHttpStr(Value);
    const string Cookie = DateTimeGMTToCookieStr(Value);
    GText = Narrow(Http);
    TDateTime Read = 0;
    Require(TryHttpStrToDateTimeGMT(Http, Read) && UnixSeconds(Read) == Expected);
    Require(TryInternetStrToDateTimeGMT(Http, Read) && UnixSeconds(Read) == Expected);
    Require(TryCookieStrToDateTimeGMT(Http, Read) && UnixSeconds(Read) == Expected);
    Require(TryCookieStrToDateTimeGMT(Cookie, Read) && UnixSeconds(Read) == Expected);
    Require(TryImapStrToDateTimeGMT(DateTimeGMTToImapStr(Value), Read) &&
            UnixSeconds(Read) == Expected);
    Require(CurlReads(Narrow(Http), Expected) && CurlReads(Narrow(Cookie), Expected));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Orvo::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize < 1 || ASize > 256) {
        return 0;
    }
    TFuzzBytes B(AData + 1, ASize - 1);
    switch (AData[0] % 3) {
    case 0: {
        // curl reads up to the first NUL; so does the comparison.
        const std::string Raw(reinterpret_cast<const char*>(AData + 1), ASize - 1);
        CheckRawText(Raw.substr(0, Raw.find('\0')));
        break;
    }
    case 1:
        CheckCookieParts(B);
        break;
    default:
        CheckWritersReadBack(B);
        break;
    }
    return 0;
}
