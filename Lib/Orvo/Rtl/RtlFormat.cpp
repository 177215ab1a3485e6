//===- Orvo/Rtl/RtlFormat.cpp - Format, format settings, integer text ---------===//
#include "Orvo/Rtl/RtlFormat.h"

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Orvo {

namespace {

// Widths and precisions above this are refused, so that no format text can
// make the formatter allocate without bound.
constexpr int64_t kMaxFieldSize = 1000000;
// Significant digits a double carries; digits past them print as zeros.
constexpr int32_t kDoubleDigits = 17;
// Float precisions (significant digits, or decimals) are clamped to this.
constexpr int32_t kMaxFloatDigits = 18;

// Writes the digits of AValue in ABase right-aligned into ABuf; returns the
// index of the first digit. ABuf holds 24 units.
size_t WriteDigits(char16_t (&ABuf)[24], uint64_t AValue, unsigned ABase) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    size_t Pos = 24;
    // The loop runs at least once, so zero still yields the single digit "0". The longest decimal
    // uint64_t has 20 digits, which leaves at least four units free in front. For 42 in base 10,
    // '2' lands at index 23, '4' at 22, and 22 is returned.
    do {
        ABuf[--Pos] = kDigits[AValue % ABase];
        AValue /= ABase;
    } while (AValue != 0);
    return Pos;
}

string DigitsOf(uint64_t AValue, unsigned ABase) {
    char16_t Buf[24];
    const size_t First = WriteDigits(Buf, AValue, ABase);
    return string(Buf + First, Buf + 24);
}

// A finite double as decimal digits: value = D[0].D[1]D[2]... * 10^Exponent.
// Rounding is half away from zero on these digits, as the runtime rounds.
class TDecimal {
public:
    // Takes a finite value only and drops its sign, so callers write the minus themselves. For
    // 1234.5 the text is "1.2345000000000000e+03", which gives the digits 12345 followed by twelve
    // zeros, and FExponent 3.
    explicit TDecimal(double AValue) {
        char Buf[40];
        auto [End, Ec] = std::to_chars(Buf, Buf + sizeof Buf, std::fabs(AValue),
                                       std::chars_format::scientific, kDoubleDigits - 1);
        (void)Ec; // 17 digits of a finite double always fit
        const std::string_view Text(Buf, static_cast<size_t>(End - Buf));
        const size_t EPos = Text.find('e');
        for (char C : Text.substr(0, EPos)) {
            if (C != '.') {
                FDigits[FCount++] = C;
            }
        }
        const char* ExpBegin = Text.data() + EPos + 1;
        // std::from_chars accepts a leading minus but not a plus, so the plus has to be skipped
        // first.
        if (*ExpBegin == '+') {
            ++ExpBegin;
        }
        std::from_chars(ExpBegin, Text.data() + Text.size(), FExponent);
        if (FDigits[0] == '0') {
            FExponent = 0; // zero
        }
    }

    /// Keeps AKeep significant digits (none when AKeep <= 0: the value then
    /// rounds to zero or to one unit of the next power).
    void RoundTo(int32_t AKeep) {
        // Nothing is cut off here; the digit getters supply zeros for positions past FCount.
        if (AKeep >= FCount) {
            return;
        }
        // The value is below a tenth of the last unit shown, so it can't round up. Example: 0.04
        // with no decimals has exponent -2, which asks for -1 digits and gives zero.
        if (AKeep < 0) {
            SetZero();
            return;
        }
        // The first dropped digit alone decides. With AKeep 0 that is the leading digit: for no
        // decimals, 0.5 goes on to become 1, while 0.4 becomes zero.
        const bool Up = FDigits[AKeep] >= '5';
        FCount = AKeep;
        if (!Up) {
            if (FCount == 0) {
                SetZero();
            }
            return;
        }
        int32_t I = FCount - 1;
        while (I >= 0 && FDigits[I] == '9') {
            FDigits[I--] = '0';
        }
        if (I >= 0) {
            ++FDigits[I];
        } else {
            // 9.99 -> 10.0: a single 1 one power up.
            FDigits[0] = '1';
            FCount = 1;
            ++FExponent;
        }
    }

    /// The digit of the power 10^APower (zeros outside the digits kept).
    char16_t DigitAt(int32_t APower) const {
        // Digit 0 stands at power FExponent, so with exponent 3 the tens digit (power 1) is at
        // index 2. The 64-bit subtraction can't overflow for extreme arguments.
        const int64_t Index = static_cast<int64_t>(FExponent) - APower;
        return Index >= 0 && Index < FCount ? static_cast<char16_t>(FDigits[Index]) : u'0';
    }
    /// The I-th significant digit (zeros past the digits kept).
    char16_t Digit(int32_t AIndex) const {
        return AIndex < FCount ? static_cast<char16_t>(FDigits[AIndex]) : u'0';
    }
    // Callers ask this after RoundTo, so it tells whether the printed text is zero, not whether
    // the original value was.
    bool IsZero() const {
        for (int32_t I = 0; I < FCount; ++I) {
            if (FDigits[I] != '0') {
                return false;
            }
        }
        return true;
    }
    /// The count of significant digits without trailing zeros (at least 1).
    int32_t TrimmedCount() const {
        int32_t N = FCount;
        while (N > 1 && FDigits[N - 1] == '0') {
            --N;
        }
        return N;
    }
    int32_t Exponent() const { return FExponent; }

private:
    // Exponent 0 makes the layout code print one plain "0" in the integer part, whatever power the
    // value had before rounding.
    void SetZero() {
        FDigits[0] = '0';
        FCount = 1;
        FExponent = 0;
    }

    // Digit characters, most significant first; just the first FCount of them are valid, and there
    // is no terminator to rely on.
    char FDigits[kDoubleDigits + 1] = {};
    int32_t FCount = 0;
    int32_t FExponent = 0;
};

// AMinDigits pads the exponent with zeros after its sign. Exponent 3 with a forced sign and three
// digits gives "E+003"; exponent 20 without either gives "E20".
void AppendExponent(string& AOut, int32_t AExponent, bool AForceSign, size_t AMinDigits) {
    AOut.push_back(u'E');
    if (AExponent < 0) {
        AOut.push_back(u'-');
    } else if (AForceSign) {
        AOut.push_back(u'+');
    }
    char16_t Buf[24];
    const size_t First = WriteDigits(
        Buf, static_cast<uint64_t>(AExponent < 0 ? -int64_t{AExponent} : AExponent), 10);
    const size_t Count = 24 - First;
    if (Count < AMinDigits) {
        AOut.append(AMinDigits - Count, u'0');
    }
    AOut.append(Buf + First, Buf + 24);
}

// NAN and INF as the runtime writes them; false for a finite value.
bool AppendSpecial(string& AOut, double AValue) {
    if (std::isnan(AValue)) {
        AOut.append(u"NAN");
    } else if (std::isinf(AValue)) {
        AOut.append(AValue < 0 ? u"-INF" : u"INF");
    } else {
        return false;
    }
    return true;
}

// |AValue| in fixed notation with ADecimals digits after the separator,
// optionally grouping the integer part by thousands. VZero tells whether
// the text shows zero.
void AppendFixedDigits(string& AOut, double AValue, int32_t ADecimals, bool AGroup,
                       const TFormatSettings& S, bool& VZero) {
    TDecimal D(AValue);
    // Keeps the integer digits plus the decimals. For 1234.567 with two decimals, exponent 3 gives
    // 3 + 1 + 2 = 6 digits, hence 1234.57. A value below one has a negative exponent and keeps
    // fewer.
    D.RoundTo(D.Exponent() + 1 + ADecimals);
    VZero = D.IsZero();
    // The exponent must be read again after rounding, since a carry can raise it: 9.99 with one
    // decimal becomes 10.0, exponent 1. The lower bound of 0 gives 0.05 its leading "0".
    const int32_t Top = std::max(D.Exponent(), 0);
    for (int32_t P = Top; P >= 0; --P) {
        AOut.push_back(D.DigitAt(P));
        // Separators follow the digits at powers 3, 6 and so on, as in 1,234,567, but not the
        // units digit. A zero separator character turns grouping off.
        if (AGroup && P > 0 && P % 3 == 0 && S.ThousandSeparator != 0) {
            AOut.push_back(S.ThousandSeparator);
        }
    }
    if (ADecimals > 0) {
        AOut.push_back(S.DecimalSeparator);
        for (int32_t P = -1; P >= -ADecimals; --P) {
            AOut.push_back(D.DigitAt(P));
        }
    }
}

void AppendExponentFormat(string& AOut, double AValue, int32_t APrecision,
                          const TFormatSettings& S) {
    // NaN and infinity must leave here, because TDecimal can only parse the digits of a finite
    // value.
    if (AppendSpecial(AOut, AValue)) {
        return;
    }
    const int32_t Prec = std::clamp(APrecision, 1, kMaxFloatDigits);
    TDecimal D(AValue);
    D.RoundTo(Prec);
    // The sign is decided on the rounded digits, so negative zero prints without a minus.
    if (AValue < 0 && !D.IsZero()) {
        AOut.push_back(u'-');
    }
    AOut.push_back(D.Digit(0));
    if (Prec > 1) {
        AOut.push_back(S.DecimalSeparator);
        for (int32_t I = 1; I < Prec; ++I) {
            AOut.push_back(D.Digit(I));
        }
    }
    // Read after RoundTo, so a carry shows in the exponent: 9.99 at two digits prints as 1.0E+001.
    AppendExponent(AOut, D.Exponent(), true, 3);
}

void AppendGeneralFormat(string& AOut, double AValue, int32_t APrecision,
                         const TFormatSettings& S) {
    if (AppendSpecial(AOut, AValue)) {
        return;
    }
    const int32_t Prec = std::clamp(APrecision, 1, kMaxFloatDigits);
    TDecimal D(AValue);
    D.RoundTo(Prec);
    // Zero would otherwise be laid out from its digits; returning here also keeps negative zero
    // from getting a sign.
    if (D.IsZero()) {
        AOut.push_back(u'0');
        return;
    }
    if (AValue < 0) {
        AOut.push_back(u'-');
    }
    const int32_t N = D.TrimmedCount();
    const int32_t Exp = D.Exponent();
    // Switches to scientific notation when the integer part needs more digits than the precision,
    // or when the value is below 0.00001. At precision 3, 1234 gives "1.23E3"; 0.00001 stays
    // fixed, while 0.000001 gives "1E-6".
    if (Exp >= Prec || Exp < -5) {
        AOut.push_back(D.Digit(0));
        if (N > 1) {
            AOut.push_back(S.DecimalSeparator);
            for (int32_t I = 1; I < N; ++I) {
                AOut.push_back(D.Digit(I));
            }
        }
        AppendExponent(AOut, Exp, false, 1);
        return;
    }
    // Fixed notation: the integer digits, then the fraction's digits up to
    // the last significant one.
    for (int32_t P = std::max(Exp, 0); P >= 0; --P) {
        AOut.push_back(D.DigitAt(P));
    }
    // The power of the last nonzero digit. For 12.5, exponent 1 and three digits give -1, so one
    // decimal follows; for 1500, exponent 3 and two digits give 2, so no separator is written.
    const int32_t LastPower = Exp - (N - 1);
    if (LastPower < 0) {
        AOut.push_back(S.DecimalSeparator);
        for (int32_t P = -1; P >= LastPower; --P) {
            AOut.push_back(D.DigitAt(P));
        }
    }
}

void AppendFixedFormat(string& AOut, double AValue, int32_t ADecimals, bool AGroup,
                       const TFormatSettings& S) {
    if (AppendSpecial(AOut, AValue)) {
        return;
    }
    // The minus can be placed only once rounding has shown whether any nonzero digit is left:
    // -0.001 with two decimals prints "0.00". An index is kept because appending may reallocate
    // the string.
    const size_t Start = AOut.size();
    bool Zero = true;
    AppendFixedDigits(AOut, AValue, std::clamp(ADecimals, 0, kMaxFloatDigits), AGroup, S, Zero);
    if (AValue < 0 && !Zero) {
        AOut.insert(Start, 1, u'-');
    }
}

void AppendMoneyFormat(string& AOut, double AValue, int32_t ADecimals, const TFormatSettings& S) {
    if (AppendSpecial(AOut, AValue)) {
        return;
    }
    // The number is built apart from the output because the patterns below put the currency text
    // and the sign on either side of it.
    string Num;
    bool Zero = true;
    AppendFixedDigits(Num, AValue, std::clamp(ADecimals, 0, kMaxFloatDigits), true, S, Zero);
    const string& C = S.CurrencyString;
    // A negative amount that rounds to zero uses the positive patterns, so it shows neither a
    // minus nor parentheses.
    if (!(AValue < 0) || Zero) {
        // With "$" and 1.00, formats 0 to 3 give "$1.00", "1.00$", "$ 1.00" and "1.00 $". A value
        // outside 1 to 3 is treated as 0.
        switch (S.CurrencyFormat) {
        case 1:
            AOut += Num + C;
            return;
        case 2:
            AOut += C + u" " + Num;
            return;
        case 3:
            AOut += Num + u" " + C;
            return;
        default:
            AOut += C + Num;
            return;
        }
    }
    // Num holds no sign, so each pattern supplies its own minus or parentheses. With "$" and
    // -1.00, format 0 gives "($1.00)", 5 gives "-1.00$" and 8 gives "-1.00 $". A value outside 1
    // to 15 is treated as 0.
    switch (S.NegCurrFormat) {
    case 1:
        AOut += u"-" + C + Num;
        return;
    case 2:
        AOut += C + u"-" + Num;
        return;
    case 3:
        AOut += C + Num + u"-";
        return;
    case 4:
        AOut += u"(" + Num + C + u")";
        return;
    case 5:
        AOut += u"-" + Num + C;
        return;
    case 6:
        AOut += Num + u"-" + C;
        return;
    case 7:
        AOut += Num + C + u"-";
        return;
    case 8:
        AOut += u"-" + Num + u" " + C;
        return;
    case 9:
        AOut += u"-" + C + u" " + Num;
        return;
    case 10:
        AOut += Num + u" " + C + u"-";
        return;
    case 11:
        AOut += C + u" " + Num + u"-";
        return;
    case 12:
        AOut += C + u" " + u"-" + Num;
        return;
    case 13:
        AOut += Num + u"- " + C;
        return;
    case 14:
        AOut += u"(" + C + u" " + Num + u")";
        return;
    case 15:
        AOut += u"(" + Num + u" " + C + u")";
        return;
    default:
        AOut += u"(" + C + Num + u")";
        return;
    }
}

// Walks a format text, one directive at a time, writing straight into the
// result: a directive costs no allocation of its own except for floats.
class TFormatter {
public:
    // Holds views and references, not copies, so the format text, the arguments, the settings and
    // the output string must outlive the formatter.
    TFormatter(string_view AFormat, TVarRecs AArgs, const TFormatSettings& ASettings, string& AOut)
        : FFormat(AFormat), FArgs(AArgs), FSettings(ASettings), FOut(AOut) {}

    // Copies literal stretches in one piece and hands over to Directive just past a "%". A "%" at
    // the very end also goes there and raises. After an exception the output holds whatever was
    // written up to then.
    void Run() {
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
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError(u"Format '" + string(FFormat) +
                            u"' invalid or incompatible with argument");
    }

    // The cursor is shared by values and "*" counts, so arguments are consumed strictly in the
    // order the directive asks for them.
    const TVarRec& NextArg() {
        if (FArgIndex >= FArgs.size()) {
            throw EConvertError(u"No argument for format '" + string(FFormat) + u"'");
        }
        return FArgs[FArgIndex++];
    }

    bool AtDigitOrStar() const {
        return FPos < FFormat.size() &&
               (FFormat[FPos] == u'*' || (FFormat[FPos] >= u'0' && FFormat[FPos] <= u'9'));
    }

    bool At(char16_t AChar) const { return FPos < FFormat.size() && FFormat[FPos] == AChar; }

    // A number, or "*" for the next argument (which must be an integer).
    int64_t ReadCount() {
        // Callers must have checked AtDigitOrStar first; the position isn't tested again here.
        if (FFormat[FPos] == u'*') {
            ++FPos;
            const TVarRec& A = NextArg();
            if (A.Kind != TVarRec::TKind::Integer) {
                Invalid();
            }
            // The value is passed on unchecked: Directive refuses one that is too large, and a
            // negative one has a meaning of its own there.
            return A.VInteger;
        }
        int64_t Value = 0;
        while (FPos < FFormat.size() && FFormat[FPos] >= u'0' && FFormat[FPos] <= u'9') {
            Value = Value * 10 + (FFormat[FPos] - u'0');
            // Testing after every digit keeps Value from overflowing, however long the run of
            // digits is: it can reach at most 10000009 before the text is refused.
            if (Value > kMaxFieldSize) {
                Invalid();
            }
            ++FPos;
        }
        return Value;
    }

    // "%" [index ":"] ["-"] [width] ["." precision] type; the "%" is read.
    void Directive() {
        bool LeftJustify = false;
        int64_t Width = -1;
        int64_t Precision = -1;
        bool HaveWidth = false;
        if (AtDigitOrStar()) {
            // A leading number is ambiguous until the next character is seen: "%2:d" selects
            // argument 2, while "%2d" is a width of 2.
            const int64_t N = ReadCount();
            if (At(u':')) {
                ++FPos;
                if (N < 0) {
                    Invalid();
                }
                // Moves the shared cursor, so later directives go on from here: "%1:s %s" prints
                // arguments 1 and 2, counted from 0. NextArg checks the range when the argument is
                // fetched.
                FArgIndex = static_cast<size_t>(N);
            } else {
                Width = N;
                HaveWidth = true;
            }
        }
        // The minus must come before the width. Once a width has been read, a minus is taken as
        // the type, so "%5-d" raises.
        if (!HaveWidth) {
            if (At(u'-')) {
                LeftJustify = true;
                ++FPos;
            }
            if (AtDigitOrStar()) {
                Width = ReadCount();
            }
        }
        if (At(u'.')) {
            ++FPos;
            // A point without a number means precision 0, not the default: "%.f" prints 2.5 as
            // "3".
            Precision = AtDigitOrStar() ? ReadCount() : 0;
        }
        // Must run before the type is read and before the casts below. It catches a text that ends
        // early and "*" values above the limit, which ReadCount lets through.
        if (FPos >= FFormat.size() || Width > kMaxFieldSize || Precision > kMaxFieldSize) {
            Invalid();
        }
        char16_t Type = FFormat[FPos++];
        if (Type >= u'A' && Type <= u'Z') {
            // Folds the type to lower case, so "%X" and "%x" give the same result, with upper-case
            // digits in both.
            Type = static_cast<char16_t>(Type + 32);
        }
        // A negative width (from "*") means no width; a negative precision
        // the type's default.
        FWidth = Width > 0 ? static_cast<size_t>(Width) : 0;
        FLeft = LeftJustify;
        // The value is fetched last, after any "*" counts: "%*.*f" takes the width, the precision
        // and then the number. An unknown type with no argument left therefore reports the missing
        // argument.
        Convert(Type, NextArg(), Precision < 0 ? -1 : static_cast<int32_t>(Precision));
    }

    // Appends AText padded to the directive's width.
    void Emit(string_view AText) { EmitParts(string_view(), 0, AText); }

    // Appends APrefix, AZeros zeros and ABody as one field padded to the width.
    void EmitParts(string_view APrefix, size_t AZeros, string_view ABody) {
        // The zeros count towards the field and stand between sign and digits. With prefix "-",
        // two zeros, body "42" and width 8, the length is 5, so three spaces precede "-0042".
        const size_t Length = APrefix.size() + AZeros + ABody.size();
        const size_t Pad = FWidth > Length ? FWidth - Length : 0;
        if (!FLeft && Pad) {
            FOut.append(Pad, u' ');
        }
        FOut.append(APrefix);
        if (AZeros) {
            FOut.append(AZeros, u'0');
        }
        FOut.append(ABody);
        if (FLeft && Pad) {
            FOut.append(Pad, u' ');
        }
    }

    // Floats are written after the padding position and moved when short.
    template <class F> void EmitFloat(F AWrite) {
        // The length is known only after writing, so right alignment inserts the spaces at Start
        // afterwards. With width 8, "3.14" gets four spaces in front of it.
        const size_t Start = FOut.size();
        AWrite(FOut);
        const size_t Length = FOut.size() - Start;
        if (FWidth > Length) {
            const size_t Pad = FWidth - Length;
            if (FLeft) {
                FOut.append(Pad, u' ');
            } else {
                FOut.insert(Start, Pad, u' ');
            }
        }
    }

    void ConvertInteger(char16_t AType, const TVarRec& A, int32_t APrecision) {
        using K = TVarRec::TKind;
        bool Negative = false;
        uint64_t Magnitude = 0;
        if (A.Kind == K::Integer) {
            if (AType == u'd') {
                Negative = A.VInteger < 0;
                // Negating in unsigned 64-bit arithmetic avoids signed overflow at the minimum:
                // -2147483648 gives the magnitude 2147483648.
                Magnitude = Negative ? 0u - static_cast<uint64_t>(static_cast<int64_t>(A.VInteger))
                                     : static_cast<uint64_t>(A.VInteger);
            } else {
                // Going through uint32_t stops the sign from spreading into the upper half: -1
                // prints as FFFFFFFF with "x" and as 4294967295 with "u".
                Magnitude = static_cast<uint32_t>(A.VInteger); // 32-bit two's complement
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
            // Has no sign to split off, so even "d" prints the full unsigned range.
            Magnitude = A.VUInt64;
        } else {
            Invalid();
        }
        char16_t Buf[24];
        const size_t First = WriteDigits(Buf, Magnitude, AType == u'x' ? 16 : 10);
        const string_view Digits(Buf + First, 24 - First);
        // The precision is the minimum count of digits, zero padded.
        const size_t Zeros = APrecision > 0 && static_cast<size_t>(APrecision) > Digits.size()
                                 ? static_cast<size_t>(APrecision) - Digits.size()
                                 : 0;
        // The minus isn't counted in the precision: "%.5d" prints -42 as "-00042".
        EmitParts(Negative ? string_view(u"-") : string_view(), Zeros, Digits);
    }

    void ConvertString(const TVarRec& A, int32_t APrecision) {
        using K = TVarRec::TKind;
        string_view Text;
        if (A.Kind == K::String) {
            Text = *A.VString;
        } else if (A.Kind == K::PWideChar) {
            // A null pointer prints as empty text; building a view from null would be undefined
            // behaviour.
            Text = A.VPWideChar ? string_view(A.VPWideChar) : string_view();
        } else if (A.Kind == K::Char) {
            Text = string_view(&A.VChar, 1);
        } else {
            Invalid();
        }
        // The precision is the maximum count of characters.
        if (APrecision >= 0 && Text.size() > static_cast<size_t>(APrecision)) {
            // Precision 0 leaves an empty text, while -1, meaning none was given, keeps the whole
            // text. Padding comes afterwards, so "%5.2s" with "abc" gives three spaces and "ab".
            Text = Text.substr(0, static_cast<size_t>(APrecision));
        }
        Emit(Text);
    }

    void ConvertPointer(const TVarRec& A) {
        using K = TVarRec::TKind;
        uintptr_t Value = 0;
        if (A.Kind == K::Pointer) {
            Value = reinterpret_cast<uintptr_t>(A.VPointer);
        } else if (A.Kind == K::PWideChar) {
            // A character pointer prints its address here, whereas "s" prints the text it points
            // to.
            Value = reinterpret_cast<uintptr_t>(A.VPWideChar);
        } else {
            Invalid();
        }
        char16_t Buf[24];
        const size_t First = WriteDigits(Buf, Value, 16);
        const string_view Digits(Buf + First, 24 - First);
        // Zero-fills to the full pointer size, 16 digits where pointers have 8 bytes, so the
        // subtraction can't go below zero. A precision has no effect on "p".
        EmitParts(string_view(), sizeof(void*) * 2 - Digits.size(), Digits);
    }

    void ConvertFloat(char16_t AType, const TVarRec& A, int32_t APrecision) {
        // Integers aren't converted to floating point: "%f" with an integer argument raises.
        if (A.Kind != TVarRec::TKind::Extended) {
            Invalid();
        }
        const double V = A.VExtended;
        const TFormatSettings& S = FSettings;
        EmitFloat([&](string& Out) {
            // A precision of -1 selects the default: 15 significant digits for "e" and "g", two
            // decimals for "f" and "n", and the settings' CurrencyDecimals for "m".
            switch (AType) {
            case u'e':
                AppendExponentFormat(Out, V, APrecision < 0 ? 15 : APrecision, S);
                break;
            case u'g':
                AppendGeneralFormat(Out, V, APrecision < 0 ? 15 : APrecision, S);
                break;
            case u'f':
                AppendFixedFormat(Out, V, APrecision < 0 ? 2 : APrecision, false, S);
                break;
            case u'n':
                AppendFixedFormat(Out, V, APrecision < 0 ? 2 : APrecision, true, S);
                break;
            default:
                AppendMoneyFormat(Out, V, APrecision < 0 ? S.CurrencyDecimals : APrecision, S);
                break;
            }
        });
    }

    void Convert(char16_t AType, const TVarRec& A, int32_t APrecision) {
        switch (AType) {
        case u'd':
        case u'u':
        case u'x':
            ConvertInteger(AType, A, APrecision);
            return;
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm':
            ConvertFloat(AType, A, APrecision);
            return;
        case u'p':
            ConvertPointer(A);
            return;
        case u's':
            ConvertString(A, APrecision);
            return;
        default:
            Invalid();
        }
    }

    string_view FFormat;
    TVarRecs FArgs;
    const TFormatSettings& FSettings;
    string& FOut;
    // Index of the next unread character of FFormat.
    size_t FPos = 0;
    // Index of the argument NextArg returns next; an explicit index in a directive overwrites it.
    size_t FArgIndex = 0;
    // FWidth and FLeft belong to the current directive. Directive sets both before Convert, and
    // the Emit functions read them.
    size_t FWidth = 0;
    bool FLeft = false;
};

// Parses an integer of type TInt: a decimal text may reach the type's
// maximum (a negative one its minimum); a hexadecimal text may fill every
// bit of the type, and the result is that bit pattern.
template <class TInt> void ValImpl(string_view AText, TInt& VValue, int32_t& VCode) {
    using TUnsigned = std::make_unsigned_t<TInt>;
    constexpr TUnsigned kMax = static_cast<TUnsigned>(std::numeric_limits<TInt>::max());
    size_t I = 0;
    const size_t N = AText.size();
    // Only leading spaces are skipped. A trailing one stops the digit loop, so "12 " fails with
    // code 3.
    while (I < N && AText[I] == u' ') {
        ++I;
    }
    bool Negative = false;
    if (I < N && (AText[I] == u'+' || AText[I] == u'-')) {
        Negative = AText[I] == u'-';
        ++I;
    }
    bool Hex = false;
    // The prefix comes after the sign, so "-$10" is -16. Both "$" and "0x" select hexadecimal.
    if (I < N && AText[I] == u'$') {
        Hex = true;
        ++I;
    } else if (I + 1 < N && AText[I] == u'0' && (AText[I + 1] == u'x' || AText[I + 1] == u'X')) {
        Hex = true;
        I += 2;
    }
    TUnsigned Value = 0;
    // Remembered so that a text with no digits, such as "", "-" or "$", is told apart from one
    // whose value is zero.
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
                // Another shift would push set bits out of the type. For 32 bits "$FFFFFFFF"
                // passes and yields -1, while a ninth digit stops the loop; leading zeros don't
                // count.
                break;
            }
            Value = static_cast<TUnsigned>((Value << 4) | Digit);
        } else {
            // A negative text may go one further than a positive one, because the minimum's
            // magnitude is kMax + 1: 2147483648 for 32 bits.
            const TUnsigned Limit = Negative ? kMax + 1 : kMax;
            // Tests before multiplying, so Value never wraps. For "2147483648", (2147483647 - 8) /
            // 10 is 214748363, less than the 214748364 read so far, so the last digit is refused;
            // with a minus in front it is accepted.
            if (Value > (Limit - Digit) / 10) {
                break;
            }
            Value = static_cast<TUnsigned>(Value * 10 + Digit);
        }
    }
    if (I < N || I == FirstDigit) {
        // VCode is the 1-based position where parsing stopped: "12x" gives 3 and an empty text
        // gives 1. An overflow reports the digit that didn't fit. VValue is left unchanged.
        VCode = static_cast<int32_t>(std::min<size_t>(I + 1, INT32_MAX));
        return;
    }
    VCode = 0;
    // Negating the unsigned value also covers the type's minimum, which has no positive
    // counterpart in TInt.
    VValue = static_cast<TInt>(Negative ? static_cast<TUnsigned>(0u - Value) : Value);
}

[[noreturn]] void InvalidInteger(string_view AText) {
    throw EConvertError(u"'" + string(AText) + u"' is not a valid integer value");
}

} // namespace

string Format(string_view AFormat, TVarRecs AArgs, const TFormatSettings& ASettings) {
    string Result;
    // Room for the literal text and a typical field per argument, so that
    // most results need a single allocation.
    Result.reserve(AFormat.size() + 16 * AArgs.size());
    // Result is local, so a directive that raises leaves the caller with no partial text.
    TFormatter(AFormat, AArgs, ASettings, Result).Run();
    return Result;
}

string Format(string_view AFormat, std::initializer_list<TVarRec> AArgs,
              const TFormatSettings& ASettings) {
    return Format(AFormat, TVarRecs(AArgs.begin(), AArgs.size()), ASettings);
}

string IntToStr(int32_t AValue) {
    return IntToStr(static_cast<int64_t>(AValue));
}

string IntToStr(int64_t AValue) {
    // The sign goes into the buffer in front of the digits, so the result is
    // built from one range, with no insertion in front of a string.
    const uint64_t Magnitude =
        AValue < 0 ? 0u - static_cast<uint64_t>(AValue) : static_cast<uint64_t>(AValue);
    char16_t Buf[24];
    size_t First = WriteDigits(Buf, Magnitude, 10);
    if (AValue < 0) {
        // There is always room for the minus: a 64-bit signed magnitude has at most 19 digits, so
        // First is at least 5 here.
        Buf[--First] = u'-';
    }
    return string(Buf + First, Buf + 24);
}

string UIntToStr(uint64_t AValue) {
    return DigitsOf(AValue, 10);
}

string IntToHex(uint64_t AValue, int32_t ADigits) {
    string Result = DigitsOf(AValue, 16);
    // ADigits is a minimum and never shortens the text: 255 with 4 gives "00FF", with 1 still
    // "FF". Negative counts act as 0, and padding stops at 32 digits.
    const size_t Wanted = static_cast<size_t>(std::clamp<int32_t>(ADigits, 0, 32));
    if (Result.size() < Wanted) {
        Result.insert(0, Wanted - Result.size(), u'0');
    }
    return Result;
}

void Val(string_view AText, int32_t& VValue, int32_t& VCode) {
    ValImpl(AText, VValue, VCode);
}
void Val(string_view AText, int64_t& VValue, int32_t& VCode) {
    ValImpl(AText, VValue, VCode);
}

bool TryStrToInt(string_view AText, int32_t& VValue) {
    int32_t Code = 0;
    // On failure VValue keeps what the caller had in it, since parsing stores the number only on
    // success.
    Val(AText, VValue, Code);
    return Code == 0;
}

bool TryStrToInt64(string_view AText, int64_t& VValue) {
    int32_t Code = 0;
    Val(AText, VValue, Code);
    return Code == 0;
}

int32_t StrToInt(string_view AText) {
    int32_t Value = 0;
    // Bad syntax and a number out of range raise the same EConvertError, which quotes the text as
    // given.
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

int32_t StrToIntDef(string_view AText, int32_t ADefault) {
    int32_t Value = 0;
    // The default also replaces a number that doesn't fit the type, not just malformed text.
    return TryStrToInt(AText, Value) ? Value : ADefault;
}

int64_t StrToInt64Def(string_view AText, int64_t ADefault) {
    int64_t Value = 0;
    return TryStrToInt64(AText, Value) ? Value : ADefault;
}

} // namespace Orvo
