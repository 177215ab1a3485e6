//===- Rtl/RtlFormat.cpp - Format, format settings, integer text ---------===//
#include "Rtl/RtlFormat.h"

#include "Rtl/RtlException.h"
#include "Rtl/RtlString.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Orvo {

namespace {

// Widths and precisions above this are refused, so that no format text can
// make the formatter allocate without bound.
constexpr int64_t kMaxFieldSize = 1000000;
// Significant digits a double can carry; larger float precisions are clamped.
constexpr int32_t kMaxFloatDigits = 18;

// Widens each char to one UTF-16 unit, which is right only for ASCII such as the digits
// std::to_chars writes.
void AppendAscii(string& AOut, std::string_view AText) {
    AOut.append(AText.begin(), AText.end());
}

// The buffer fits the bases used here: the largest 64-bit value takes 20 decimal or 16 hexadecimal
// digits, so the error code can be ignored. std::to_chars writes lower-case letters, which the
// loop raises to upper case.
string DigitsOf(uint64_t AValue, unsigned ABase) {
    char Buf[24];
    auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, AValue, static_cast<int>(ABase));
    (void)Ec;
    string Result(Buf, End);
    if (ABase == 16) {
        for (auto& C : Result) {
            if (C >= u'a' && C <= u'f') {
                C = static_cast<char16_t>(C - u'a' + u'A');
            }
        }
    }
    return Result;
}

// Only ever lengthens: a text already at or over AWidth stays whole, so no digit is lost.
void PadLeft(string& AText, size_t AWidth, char16_t AFill) {
    if (AText.size() < AWidth) {
        AText.insert(0, AWidth - AText.size(), AFill);
    }
}

// Decimal digits of a double rounded to APrecision significant digits, and
// the exponent of the first digit (value = d.ddd * 10^VExponent).
std::string SignificantDigits(double AValue, int32_t APrecision, int32_t& VExponent) {
    // AValue must be finite, because the parsing below relies on an 'e' in the text; callers
    // filter NaN and infinity through SpecialFloat first. For 1500 and APrecision 3 the text is
    // "1.50e+03", which gives the digits "150" and the exponent 3.
    char Buf[64];
    auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, std::fabs(AValue),
                                   std::chars_format::scientific, APrecision - 1);
    (void)Ec;
    std::string_view Text(Buf, static_cast<size_t>(End - Buf));
    const size_t EPos = Text.find('e');
    std::string Digits;
    for (char C : Text.substr(0, EPos)) {
        if (C != '.') {
            Digits.push_back(C);
        }
    }
    int32_t Exp = 0;
    // std::from_chars accepts a minus but no plus, so a plus is stepped over.
    std::from_chars(Text.data() + EPos + 1 + (Text[EPos + 1] == '+'), Text.data() + Text.size(),
                    Exp);
    VExponent = Exp;
    return Digits;
}

// AMinDigits pads the exponent with zeros: 4 with a forced sign and three digits gives "E+004",
// while 15 with no forced sign and one digit gives "E15".
string ExponentText(int32_t AExponent, bool AForceSign, size_t AMinDigits) {
    string Result = u"E";
    if (AExponent < 0) {
        Result.push_back(u'-');
    } else if (AForceSign) {
        Result.push_back(u'+');
    }
    string Digits = DigitsOf(static_cast<uint64_t>(AExponent < 0 ? -AExponent : AExponent), 10);
    PadLeft(Digits, AMinDigits, u'0');
    return Result + Digits;
}

// Has to run before any digit conversion, since the digit helpers expect a finite value. Returns
// false and leaves VOut alone for ordinary numbers.
bool SpecialFloat(double AValue, string& VOut) {
    if (std::isnan(AValue)) {
        VOut = u"NAN";
    } else if (std::isinf(AValue)) {
        VOut = AValue < 0 ? u"-INF" : u"INF";
    } else {
        return false;
    }
    return true;
}

// Fixed notation of |AValue| with ADecimals digits after the separator,
// optionally grouping the integer part by thousands.
string FixedDigits(double AValue, int32_t ADecimals, bool AGroup, const TFormatSettings& S) {
    // The largest double has 309 integer digits; with a point and the 18 decimals the callers
    // allow at most, 328 characters are needed.
    char Buf[400];
    auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, std::fabs(AValue),
                                   std::chars_format::fixed, ADecimals);
    if (Ec != std::errc()) {
        return u"0";
    }
    std::string_view Text(Buf, static_cast<size_t>(End - Buf));
    const size_t Dot = Text.find('.');
    std::string_view IntPart = Text.substr(0, Dot);
    string Result;
    for (size_t I = 0; I < IntPart.size(); ++I) {
        // A separator goes in wherever the number of digits still to come is a multiple of three:
        // for 1234567 that is before I = 1 and I = 4, giving 1,234,567 with a comma. A zero
        // ThousandSeparator switches grouping off.
        if (AGroup && I > 0 && (IntPart.size() - I) % 3 == 0 && S.ThousandSeparator != 0) {
            Result.push_back(S.ThousandSeparator);
        }
        Result.push_back(static_cast<char16_t>(IntPart[I]));
    }
    if (Dot != std::string_view::npos) {
        Result.push_back(S.DecimalSeparator);
        AppendAscii(Result, Text.substr(Dot + 1));
    }
    return Result;
}

// Looks at the rounded text, not the value, and skips separators. Callers use it to drop the minus
// from a negative number that rounds to zero.
bool IsZeroText(const string& ADigits) {
    for (char16_t C : ADigits) {
        if (C >= u'1' && C <= u'9') {
            return false;
        }
    }
    return true;
}

// APrecision counts significant digits, including the one before the separator. 1500 with
// precision 3 becomes "1.50E+003" when the separator is a point; unlike FormatGeneral, trailing
// zeros are kept.
string FormatExponent(double AValue, int32_t APrecision, const TFormatSettings& S) {
    string Special;
    if (SpecialFloat(AValue, Special)) {
        return Special;
    }
    const int32_t Prec = std::clamp(APrecision, 1, kMaxFloatDigits);
    int32_t Exp = 0;
    const std::string Digits = SignificantDigits(AValue, Prec, Exp);
    string Result;
    // Negative zero has its sign bit set, so the second test is what keeps it from printing with a
    // minus.
    if (std::signbit(AValue) && AValue != 0) {
        Result.push_back(u'-');
    }
    Result.push_back(static_cast<char16_t>(Digits[0]));
    if (Digits.size() > 1) {
        Result.push_back(S.DecimalSeparator);
        AppendAscii(Result, std::string_view(Digits).substr(1));
    }
    return Result + ExponentText(Exp, true, 3);
}

string FormatGeneral(double AValue, int32_t APrecision, const TFormatSettings& S) {
    string Special;
    if (SpecialFloat(AValue, Special)) {
        return Special;
    }
    // Zero leaves early, so the sign test further down only meets nonzero values and negative zero
    // prints as "0".
    if (AValue == 0) {
        return u"0";
    }
    const int32_t Prec = std::clamp(APrecision, 1, kMaxFloatDigits);
    int32_t Exp = 0;
    std::string Digits = SignificantDigits(AValue, Prec, Exp);
    // Trailing zeros carry no information here, but the first digit must stay because the code
    // below reads Digits[0].
    while (Digits.size() > 1 && Digits.back() == '0') {
        Digits.pop_back();
    }
    string Result = AValue < 0 ? u"-" : u"";
    const int32_t N = static_cast<int32_t>(Digits.size());
    // Exp is the exponent after rounding, so the choice follows the printed digits: 999.9 at
    // precision 3 rounds to 1.00e+03, Exp 3 reaches Prec, and the result is "1E3". On the small
    // side 0.00001 (Exp -5) is still written out, and 0.000001 turns to exponent form.
    if (Exp >= Prec || Exp < -5) {
        Result.push_back(static_cast<char16_t>(Digits[0]));
        if (N > 1) {
            Result.push_back(S.DecimalSeparator);
            AppendAscii(Result, std::string_view(Digits).substr(1));
        }
        return Result + ExponentText(Exp, false, 1);
    }
    if (Exp < 0) {
        Result.push_back(u'0');
        Result.push_back(S.DecimalSeparator);
        // The zeros between separator and first digit number one less than the exponent's size:
        // 0.00012 has Exp -4, so three zeros precede "12".
        Result.append(static_cast<size_t>(-Exp - 1), u'0');
        AppendAscii(Result, Digits);
        return Result;
    }
    // Positions beyond the stripped digits are filled with zeros again: 1200 arrives as "12" with
    // Exp 3 and leaves as "1200".
    for (int32_t I = 0; I <= Exp; ++I) {
        Result.push_back(I < N ? static_cast<char16_t>(Digits[static_cast<size_t>(I)]) : u'0');
    }
    if (N > Exp + 1) {
        Result.push_back(S.DecimalSeparator);
        AppendAscii(Result, std::string_view(Digits).substr(static_cast<size_t>(Exp) + 1));
    }
    return Result;
}

// FixedDigits works on the absolute value, so the sign is added here, after rounding: -0.001 with
// two decimals gives "0.00", not "-0.00".
string FormatFixed(double AValue, int32_t ADecimals, bool AGroup, const TFormatSettings& S) {
    string Special;
    if (SpecialFloat(AValue, Special)) {
        return Special;
    }
    string Body = FixedDigits(AValue, std::clamp(ADecimals, 0, kMaxFloatDigits), AGroup, S);
    return (AValue < 0 && !IsZeroText(Body)) ? u"-" + Body : Body;
}

string FormatMoney(double AValue, int32_t ADecimals, const TFormatSettings& S) {
    string Special;
    if (SpecialFloat(AValue, Special)) {
        return Special;
    }
    const string Num = FixedDigits(AValue, std::clamp(ADecimals, 0, kMaxFloatDigits), true, S);
    const string& C = S.CurrencyString;
    // Amounts that round to zero take the positive layout, so they get neither minus nor brackets.
    if (!(AValue < 0) || IsZeroText(Num)) {
        switch (S.CurrencyFormat) {
        case 1:
            return Num + C;
        case 2:
            return C + u" " + Num;
        case 3:
            return Num + u" " + C;
        default:
            return C + Num;
        }
    }
    // Each case is one placement of sign, symbol and space. With "$" and 1.10, case 1 gives
    // "-$1.10", case 8 "-1.10 $" and case 12 "$ -1.10". Zero and any unlisted value fall to the
    // default, "($1.10)".
    switch (S.NegCurrFormat) {
    case 1:
        return u"-" + C + Num;
    case 2:
        return C + u"-" + Num;
    case 3:
        return C + Num + u"-";
    case 4:
        return u"(" + Num + C + u")";
    case 5:
        return u"-" + Num + C;
    case 6:
        return Num + u"-" + C;
    case 7:
        return Num + C + u"-";
    case 8:
        return u"-" + Num + u" " + C;
    case 9:
        return u"-" + C + u" " + Num;
    case 10:
        return Num + u" " + C + u"-";
    case 11:
        return C + u" " + Num + u"-";
    case 12:
        return C + u" " + u"-" + Num;
    case 13:
        return Num + u"- " + C;
    case 14:
        return u"(" + C + u" " + Num + u")";
    case 15:
        return u"(" + Num + u" " + C + u")";
    default:
        return u"(" + C + Num + u")";
    }
}

// Walks a format text, one directive at a time.
class TFormatter {
public:
    // Keeps views and a reference, not copies, so the format text, the arguments and the settings
    // must outlive the formatter.
    TFormatter(string_view AFormat, TVarRecs AArgs, const TFormatSettings& ASettings)
        : FFormat(AFormat), FArgs(AArgs), FSettings(ASettings) {}

    // Copies literal text up to each percent sign, turns a doubled one into a single sign and
    // hands the rest to Directive, which leaves FPos just after the type letter. The result is
    // moved out of FOut, so a formatter serves for one run.
    string Run() {
        while (FPos < FFormat.size()) {
            const size_t Next = FFormat.find(u'%', FPos);
            if (Next == string_view::npos) {
                FOut.append(FFormat.substr(FPos));
                break;
            }
            FOut.append(FFormat.substr(FPos, Next - FPos));
            FPos = Next + 1;
            if (FPos < FFormat.size() && FFormat[FPos] == u'%') {
                FOut.push_back(u'%');
                ++FPos;
                continue;
            }
            Directive();
        }
        return std::move(FOut);
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError(u"Format '" + string(FFormat) +
                            u"' invalid or incompatible with argument");
    }

    const TVarRec& NextArg() {
        // The one bounds check for arguments. An explicit index is stored unchecked by Directive
        // and caught here when it lies past the end.
        if (FArgIndex >= FArgs.size()) {
            throw EConvertError(u"No argument for format '" + string(FFormat) + u"'");
        }
        return FArgs[FArgIndex++];
    }

    bool AtDigitOrStar() const {
        return FPos < FFormat.size() &&
               (FFormat[FPos] == u'*' || (FFormat[FPos] >= u'0' && FFormat[FPos] <= u'9'));
    }

    // A number, or "*" for the next argument (which must be an integer).
    int64_t ReadCount() {
        // Callers must have seen AtDigitOrStar return true, since FPos is not checked again before
        // this read.
        if (FFormat[FPos] == u'*') {
            ++FPos;
            const TVarRec& A = NextArg();
            if (A.Kind != TVarRec::TKind::Integer) {
                Invalid();
            }
            return A.VInteger;
        }
        int64_t Value = 0;
        while (FPos < FFormat.size() && FFormat[FPos] >= u'0' && FFormat[FPos] <= u'9') {
            Value = Value * 10 + (FFormat[FPos] - u'0');
            // Checking after every digit stops the value long before it could overflow int64_t.
            if (Value > kMaxFieldSize) {
                Invalid();
            }
            ++FPos;
        }
        return Value;
    }

    // Reads one directive after its percent sign: optional index and colon, optional minus, width,
    // precision, then the type letter. Arguments named by "*" are taken in reading order before
    // the value, so "%*.*f" uses three in a row. Width and Precision start at -1, which means not
    // given.
    void Directive() {
        bool LeftJustify = false;
        int64_t Width = -1;
        int64_t Precision = -1;
        if (AtDigitOrStar()) {
            const int64_t N = ReadCount();
            // A leading number is ambiguous until the next character is seen: with a colon it is
            // an argument index, otherwise the width.
            if (FPos < FFormat.size() && FFormat[FPos] == u':') {
                ++FPos;
                if (N < 0) {
                    Invalid();
                }
                // The index counts from zero and also moves the running position, so later
                // directives carry on from it: "%0:s %s" prints arguments 0 and 1.
                FArgIndex = static_cast<size_t>(N);
            } else {
                Width = N;
            }
        }
        if (Width < 0) {
            if (FPos < FFormat.size() && FFormat[FPos] == u'-') {
                LeftJustify = true;
                ++FPos;
            }
            if (AtDigitOrStar()) {
                Width = ReadCount();
            }
        }
        if (FPos < FFormat.size() && FFormat[FPos] == u'.') {
            ++FPos;
            // A point without a number means precision 0, not the default: "%.f" turns 2.7 into
            // "3".
            Precision = AtDigitOrStar() ? ReadCount() : 0;
        }
        // The text ended before a type letter, as in "50%" or "%5".
        if (FPos >= FFormat.size()) {
            Invalid();
        }
        // ReadCount limits only written digits; a number taken from an argument through "*" is
        // held to the maximum here, before any padding is allocated.
        if (Width > kMaxFieldSize || Precision > kMaxFieldSize) {
            Invalid();
        }
        char16_t Type = FFormat[FPos++];
        if (Type >= u'A' && Type <= u'Z') {
            // Type letters are case-insensitive. "%X" and "%x" therefore give the same text, with
            // upper-case digits from DigitsOf.
            Type = static_cast<char16_t>(Type + 32);
        }
        string Text = Convert(Type, NextArg(), Precision);
        if (Width > 0 && Text.size() < static_cast<size_t>(Width)) {
            const size_t Pad = static_cast<size_t>(Width) - Text.size();
            if (LeftJustify) {
                Text.append(Pad, u' ');
            } else {
                Text.insert(0, Pad, u' ');
            }
        }
        FOut.append(Text);
    }

    // Turns one argument into text, without the width. A kind of argument that does not suit the
    // type letter raises EConvertError; there is no conversion between integers and floats, so
    // "%f" refuses an integer.
    string Convert(char16_t AType, const TVarRec& A, int64_t APrecision) {
        using K = TVarRec::TKind;
        const int32_t Prec = static_cast<int32_t>(APrecision);
        switch (AType) {
        case u'd':
        case u'u':
        case u'x': {
            bool Negative = false;
            uint64_t Magnitude = 0;
            if (A.Kind == K::Integer) {
                if (AType == u'd') {
                    Negative = A.VInteger < 0;
                    Magnitude = Negative
                                    ? 0u - static_cast<uint64_t>(static_cast<int64_t>(A.VInteger))
                                    : static_cast<uint64_t>(A.VInteger);
                } else {
                    // Going through uint32_t keeps a 32-bit argument at 32 bits: -1 prints as
                    // FFFFFFFF with "%x", not as sixteen F digits.
                    Magnitude = static_cast<uint32_t>(A.VInteger);
                }
            } else if (A.Kind == K::Int64) {
                if (AType == u'd') {
                    Negative = A.VInt64 < 0;
                    Magnitude = Negative ? 0u - static_cast<uint64_t>(A.VInt64)
                                         : static_cast<uint64_t>(A.VInt64);
                } else {
                    Magnitude = static_cast<uint64_t>(A.VInt64);
                }
            } else if (A.Kind == K::UInt64) {
                Magnitude = A.VUInt64;
            } else {
                Invalid();
            }
            string Digits = DigitsOf(Magnitude, AType == u'x' ? 16 : 10);
            // For integers the precision is a minimum digit count, filled with zeros before the
            // sign is added: "%.3d" of -5 gives "-005".
            if (Prec > 0) {
                PadLeft(Digits, static_cast<size_t>(Prec), u'0');
            }
            return Negative ? u"-" + Digits : Digits;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            if (A.Kind != K::Extended) {
                Invalid();
            }
            const double V = A.VExtended;
            switch (AType) {
            case u'e':
                // A negative APrecision means none was given. The default is then 15 significant
                // digits for e and g, two decimals for f and n, and the settings' own count for m.
                return FormatExponent(V, APrecision < 0 ? 15 : Prec, FSettings);
            case u'g':
                return FormatGeneral(V, APrecision < 0 ? 15 : Prec, FSettings);
            case u'f':
                return FormatFixed(V, APrecision < 0 ? 2 : Prec, false, FSettings);
            case u'n':
                return FormatFixed(V, APrecision < 0 ? 2 : Prec, true, FSettings);
            default:
                return FormatMoney(V, APrecision < 0 ? FSettings.CurrencyDecimals : Prec,
                                   FSettings);
            }
        }
        case u'p': {
            if (A.Kind != K::Pointer && A.Kind != K::PWideChar) {
                Invalid();
            }
            string Digits = DigitsOf(reinterpret_cast<uintptr_t>(A.VPointer), 16);
            // Two hexadecimal digits per byte give every pointer the same width, 16 digits where
            // pointers have 64 bits.
            PadLeft(Digits, sizeof(void*) * 2, u'0');
            return Digits;
        }
        case u's': {
            string Text;
            if (A.Kind == K::String) {
                Text = *A.VString;
            } else if (A.Kind == K::PWideChar) {
                Text = A.VPWideChar ? string(A.VPWideChar) : string();
            } else if (A.Kind == K::Char) {
                Text = string(1, A.VChar);
            } else {
                Invalid();
            }
            // For strings the precision is a maximum length in UTF-16 units: "%.3s" of "Hello"
            // gives "Hel".
            if (APrecision >= 0 && Text.size() > static_cast<size_t>(APrecision)) {
                Text.resize(static_cast<size_t>(APrecision));
            }
            return Text;
        }
        default:
            Invalid();
        }
    }

    string_view FFormat;
    TVarRecs FArgs;
    const TFormatSettings& FSettings;
    size_t FPos = 0;
    size_t FArgIndex = 0;
    string FOut;
};

// Parses the digits of an integer; ALimit is the largest magnitude allowed
// for a positive result (a negative one may be one more), and AHexWidth the
// number of bits a hexadecimal text may fill.
template <class TInt> void ValImpl(string_view AText, TInt& VValue, int32_t& VCode) {
    using TUnsigned = std::make_unsigned_t<TInt>;
    constexpr TUnsigned kMax = static_cast<TUnsigned>(std::numeric_limits<TInt>::max());
    size_t I = 0;
    const size_t N = AText.size();
    // Only leading spaces are skipped. A trailing space stops the digit loop and counts as an
    // error, so "12 " yields code 3.
    while (I < N && AText[I] == u' ') {
        ++I;
    }
    bool Negative = false;
    if (I < N && (AText[I] == u'+' || AText[I] == u'-')) {
        Negative = AText[I] == u'-';
        ++I;
    }
    bool Hex = false;
    if (I < N && AText[I] == u'$') {
        Hex = true;
        // The sign is read before the prefix, so "-$10" is valid and means -16. A lone "0" does
        // not match the prefix and stays decimal.
        ++I;
    } else if (I + 1 < N && AText[I] == u'0' && (AText[I + 1] == u'x' || AText[I + 1] == u'X')) {
        Hex = true;
        I += 2;
    }
    TUnsigned Value = 0;
    const size_t FirstDigit = I;
    for (; I < N; ++I) {
        const char16_t C = AText[I];
        unsigned Digit;
        if (C >= u'0' && C <= u'9') {
            Digit = C - u'0';
        } else if (Hex && C >= u'a' && C <= u'f') {
            Digit = C - u'a' + 10;
        } else if (Hex && C >= u'A' && C <= u'F') {
            Digit = C - u'A' + 10;
        } else {
            break;
        }
        if (Hex) {
            // A hexadecimal text may fill every bit; the result wraps to the signed type.
            if (Value > (std::numeric_limits<TUnsigned>::max() >> 4)) {
                // The top four bits are already in use, so another shift would lose them. For 32
                // bits "$FFFFFFFF" is accepted and becomes -1, while a ninth F stops with code 10.
                break;
            }
            Value = static_cast<TUnsigned>((Value << 4) | Digit);
        } else {
            // A negative number may reach one further than a positive one, as in two's complement.
            // For 32 bits "2147483648" stops at its last digit, since 214748364 exceeds
            // (2147483647 - 8) / 10 = 214748363, but with a minus the limit is 2147483648 and it
            // passes.
            const TUnsigned Limit = Negative ? kMax + 1 : kMax;
            // Testing before multiplying keeps Value from ever wrapping.
            if (Value > (Limit - Digit) / 10) {
                break;
            }
            Value = static_cast<TUnsigned>(Value * 10 + Digit);
        }
    }
    // Fails when a character was left over or no digit was found, which covers an empty text (code
    // 1) and a bare "$" (code 2). VCode is the position counted from 1, and VValue is left as it
    // was.
    if (I < N || I == FirstDigit) {
        VCode = static_cast<int32_t>(std::min<size_t>(I + 1, INT32_MAX));
        return;
    }
    VCode = 0;
    VValue = static_cast<TInt>(Negative ? static_cast<TUnsigned>(0u - Value) : Value);
}

[[noreturn]] void InvalidInteger(string_view AText) {
    throw EConvertError(u"'" + string(AText) + u"' is not a valid integer value");
}

} // namespace

string Format(string_view AFormat, TVarRecs AArgs, const TFormatSettings& ASettings) {
    return TFormatter(AFormat, AArgs, ASettings).Run();
}

string Format(string_view AFormat, std::initializer_list<TVarRec> AArgs,
              const TFormatSettings& ASettings) {
    // The view over the list is used only during this call, while the list's array still exists;
    // the returned string owns its text.
    return Format(AFormat, TVarRecs(AArgs.begin(), AArgs.size()), ASettings);
}

string IntToStr(int32_t AValue) {
    // Widening first lets the 64-bit version handle the smallest 32-bit value like any other.
    return IntToStr(static_cast<int64_t>(AValue));
}

string IntToStr(int64_t AValue) {
    if (AValue < 0) {
        // The magnitude is taken in unsigned arithmetic, so the smallest int64_t prints correctly
        // as well.
        return u"-" + DigitsOf(0u - static_cast<uint64_t>(AValue), 10);
    }
    return DigitsOf(static_cast<uint64_t>(AValue), 10);
}

string UIntToStr(uint64_t AValue) {
    return DigitsOf(AValue, 10);
}

// ADigits is a minimum, capped at 32, and longer values are not cut: 255 with 4 gives "00FF", with
// 1 it gives "FF".
string IntToHex(uint64_t AValue, int32_t ADigits) {
    string Result = DigitsOf(AValue, 16);
    if (ADigits > 0) {
        PadLeft(Result, static_cast<size_t>(std::min<int32_t>(ADigits, 32)), u'0');
    }
    return Result;
}

// VCode is 0 on success, otherwise the position, counted from 1, where parsing stopped. VValue is
// written only on success.
void Val(string_view AText, int32_t& VValue, int32_t& VCode) {
    ValImpl(AText, VValue, VCode);
}
void Val(string_view AText, int64_t& VValue, int32_t& VCode) {
    ValImpl(AText, VValue, VCode);
}

// On failure VValue keeps what the caller had in it, because Val does not write it then.
bool TryStrToInt(string_view AText, int32_t& VValue) {
    int32_t Code = 0;
    Val(AText, VValue, Code);
    return Code == 0;
}

bool TryStrToInt64(string_view AText, int64_t& VValue) {
    int32_t Code = 0;
    Val(AText, VValue, Code);
    return Code == 0;
}

// Raises EConvertError quoting the whole text, for a number out of range as well as for a
// malformed one.
int32_t StrToInt(string_view AText) {
    int32_t Value = 0;
    if (!TryStrToInt(AText, Value)) {
        InvalidInteger(AText);
    }
    return Value;
}

int64_t StrToInt64(string_view AText) {
    int64_t Value = 0;
    if (!TryStrToInt64(AText, Value)) {
        InvalidInteger(AText);
    }
    return Value;
}

// Parses into a local, so the default is returned for any failure, including overflow, and no
// exception is raised.
int32_t StrToIntDef(string_view AText, int32_t ADefault) {
    int32_t Value = 0;
    return TryStrToInt(AText, Value) ? Value : ADefault;
}

int64_t StrToInt64Def(string_view AText, int64_t ADefault) {
    int64_t Value = 0;
    return TryStrToInt64(AText, Value) ? Value : ADefault;
}

} // namespace Orvo
