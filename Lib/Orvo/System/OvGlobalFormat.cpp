//===- Orvo/System/OvGlobalFormat.cpp - Fixed formatting and the library's lock ===//
#include "Orvo/System/OvGlobalFormat.h"

#include "Orvo/Rtl/RtlSysUtils.h"

namespace Orvo {

// The settings record and the date writers share these four tables, so a changed spelling or order
// here shows up in both.
const std::array<string, 7> OvEnglishShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed",
                                                      u"Thu", u"Fri", u"Sat"};
const std::array<string, 7> OvEnglishLongDayNames = {
    u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
const std::array<string, 12> OvEnglishShortMonthNames = {
    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const std::array<string, 12> OvEnglishLongMonthNames = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};

const TFormatSettings& OrvoEnglishFormatSettings() {
    // Built once and never changed: every call sees the same fixed values,
    // whatever the process's locale, so sharing one record across threads is
    // the same as building a fresh one per call.
    static const TFormatSettings kSettings = [] {
        // The lambda fills a local record so that the static can be const. C++ runs it on the
        // first call only, and other threads calling meanwhile wait until it returns.
        TFormatSettings S;
        S.CurrencyString = u"$";
        S.CurrencyFormat = 0;
        S.NegCurrFormat = 0;
        S.CurrencyDecimals = 2;
        S.DateSeparator = u'/';
        S.TimeSeparator = u':';
        S.ListSeparator = u',';
        S.ThousandSeparator = u',';
        S.DecimalSeparator = u'.';
        S.ShortDateFormat = u"M/d/yyyy";
        S.LongDateFormat = u"dddd, MMMM dd, yyyy";
        S.TimeAMString = u"AM";
        S.TimePMString = u"PM";
        S.ShortTimeFormat = u"h:mm AMPM";
        S.LongTimeFormat = u"h:mm:ss AMPM";
        // The name tables are read here, on that first call, so they must be constructed by then.
        S.ShortMonthNames = OvEnglishShortMonthNames;
        S.LongMonthNames = OvEnglishLongMonthNames;
        S.ShortDayNames = OvEnglishShortDayNames;
        S.LongDayNames = OvEnglishLongDayNames;
        return S;
    }();
    // The reference stays valid until statics are destroyed at exit, so callers may keep it.
    return kSettings;
}

string OrvoFormat(string_view AFormat, std::initializer_list<TVarRec> AArgs) {
    // Passing the settings explicitly keeps the user's locale out: 2.5 under "%.1f" gives "2.5"
    // even where a comma is the decimal mark.
    return Format(AFormat, AArgs, OrvoEnglishFormatSettings());
}

// For argument lists already built; keep its settings equal to the braced-list overload's.
string OrvoFormat(string_view AFormat, TVarRecs AArgs) {
    return Format(AFormat, AArgs, OrvoEnglishFormatSettings());
}

bool OrvoRegisterExpectedMemoryLeak(const void* APointer) {
    // Nothing is recorded here, so a false result reaches only the caller.
    return RegisterExpectedMemoryLeak(APointer);
}

} // namespace Orvo
