//===- Orvo/Rtl/RtlFormat.h - Format, format settings, integer text -----------===//
//
// The runtime's Format with explicit settings, the argument record of an
// "array of const", and the integer parsers and printers.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlTypes.h"

#include <array>
#include <initializer_list>
#include <span>

namespace Orvo {

/// One argument of an "array of const". It does not own what it points to:
/// build it in the call expression, as the initializer lists below do.
struct TVarRec {
    /// Which member of the union holds the value: a 32-bit or 64-bit integer, an
    /// unsigned 64-bit integer, a double, a string (by pointer), a UTF-16 text
    /// pointer, a character, an untyped pointer or a Boolean.
    enum class TKind : uint8_t {
        Integer,
        Int64,
        UInt64,
        Extended,
        String,
        PWideChar,
        Char,
        Pointer,
        Boolean
    };
    /// The kind of the value this argument holds.
    TKind Kind;
    union {
        int32_t VInteger;
        int64_t VInt64;
        uint64_t VUInt64;
        double VExtended;
        const string* VString;
        const char16_t* VPWideChar;
        char16_t VChar;
        const void* VPointer;
        bool VBoolean;
    };

    ///@{
    /// One argument from a value: 8-, 16- and 32-bit integers are Integer,
    /// unsigned 32-bit and 64-bit are Int64, unsigned 64-bit is UInt64; a string
    /// or text is held by address and must outlive the call.
    TVarRec(int32_t A) : Kind(TKind::Integer), VInteger(A) {}
    TVarRec(uint32_t A) : Kind(TKind::Int64), VInt64(A) {}
    TVarRec(int64_t A) : Kind(TKind::Int64), VInt64(A) {}
    TVarRec(uint64_t A) : Kind(TKind::UInt64), VUInt64(A) {}
    TVarRec(int16_t A) : Kind(TKind::Integer), VInteger(A) {}
    TVarRec(uint16_t A) : Kind(TKind::Integer), VInteger(A) {}
    TVarRec(uint8_t A) : Kind(TKind::Integer), VInteger(A) {}
    TVarRec(double A) : Kind(TKind::Extended), VExtended(A) {}
    TVarRec(const string& A) : Kind(TKind::String), VString(&A) {}
    TVarRec(char16_t A) : Kind(TKind::Char), VChar(A) {}
    TVarRec(bool A) : Kind(TKind::Boolean), VBoolean(A) {}
    TVarRec(const void* A) : Kind(TKind::Pointer), VPointer(A) {}
    TVarRec(const char16_t* A) : Kind(TKind::PWideChar), VPWideChar(A) {}
    ///@}
};

/// The arguments of a call, as a view of TVarRec values.
using TVarRecs = std::span<const TVarRec>;

/// Number and date settings used by Format and the date writers.
struct TFormatSettings {
    ///@{
    /// The currency symbol, its placement for positive and negative amounts (the
    /// runtime's format numbers) and the decimals of the "m" directive.
    string CurrencyString = u"$";
    uint8_t CurrencyFormat = 0;
    uint8_t NegCurrFormat = 0;
    uint8_t CurrencyDecimals = 2;
    ///@}
    ///@{
    /// The separators of dates, times, lists, thousands and decimals.
    char16_t DateSeparator = u'/';
    char16_t TimeSeparator = u':';
    char16_t ListSeparator = u',';
    char16_t ThousandSeparator = u',';
    char16_t DecimalSeparator = u'.';
    ///@}
    ///@{
    /// The date and time patterns of FormatDateTime's "c", "ddddd", "dddddd",
    /// "t" and "tt", and the texts for before and after noon.
    string ShortDateFormat = u"M/d/yyyy";
    string LongDateFormat = u"dddd, MMMM dd, yyyy";
    string TimeAMString = u"AM";
    string TimePMString = u"PM";
    string ShortTimeFormat = u"h:mm AMPM";
    string LongTimeFormat = u"h:mm:ss AMPM";
    ///@}
    ///@{
    /// The month names (January first) and day names (Sunday first), short and long.
    std::array<string, 12> ShortMonthNames;
    std::array<string, 12> LongMonthNames;
    std::array<string, 7> ShortDayNames;
    std::array<string, 7> LongDayNames;
    ///@}
};

/// Formats AArgs by AFormat. Directives: "%" [index ":"] ["-"] [width]
/// ["." precision] type, with "*" taking index, width or precision from the
/// next argument (an Integer), types d u e f g n m p s x in either case, and
/// "%%" for a percent sign. An index sets the position of the next argument.
/// Precision: minimum digits for d u x, maximum characters for s, decimals
/// for f n m (default 2, m: CurrencyDecimals), significant digits for e g
/// (default 15); a negative width from "*" means none. Floats round half away
/// from zero on their 17 significant digits.
/// A directive that does not match its argument, a missing argument, a bad
/// directive or a width or precision above 1,000,000 raises EConvertError;
/// nothing is returned then.
string Format(string_view AFormat, TVarRecs AArgs, const TFormatSettings& ASettings);
/// Format with the arguments as a list.
string Format(string_view AFormat, std::initializer_list<TVarRec> AArgs,
              const TFormatSettings& ASettings);

///@{
/// The decimal text of the value ("-" before a negative one); never fails.
string IntToStr(int32_t AValue);
string IntToStr(int64_t AValue);
string UIntToStr(uint64_t AValue);
///@}
/// Upper-case hexadecimal, at least ADigits digits (zero padded).
string IntToHex(uint64_t AValue, int32_t ADigits);

///@{
/// Parses an integer the runtime's way: leading blanks, an optional sign,
/// decimal digits or hexadecimal after "$" or "0x"; the whole text must be
/// consumed. VCode is 0 on success, else the 1-based position of the first
/// character that could not be used. VValue is set only on success.
void Val(string_view AText, int32_t& VValue, int32_t& VCode);
void Val(string_view AText, int64_t& VValue, int32_t& VCode);
///@}

/// Raises EConvertError "'<text>' is not a valid integer value" on failure.
int32_t StrToInt(string_view AText);
/// The 64-bit form of StrToInt.
int64_t StrToInt64(string_view AText);
///@{
/// StrToInt and StrToInt64 that return ADefault instead of raising.
int32_t StrToIntDef(string_view AText, int32_t ADefault);
int64_t StrToInt64Def(string_view AText, int64_t ADefault);
///@}
///@{
/// True with VValue set when AText is an integer (as Val reads it); false with
/// VValue unchanged when not.
bool TryStrToInt(string_view AText, int32_t& VValue);
bool TryStrToInt64(string_view AText, int64_t& VValue);
///@}

} // namespace Orvo
