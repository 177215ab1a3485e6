//===- Tests/Rtl/RtlFormatTest.cpp - Format, Val and the integer parsers --===//
#include "Orvo/Rtl/RtlFormat.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvGlobalFormat.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Orvo;

namespace {

// Comparing as UTF-8 lets a failed check print readable text.
std::string U8(const string& AText) {
    return StringToUtf8(AText);
}

// Expected must be set for RunFormatCases. The mismatch table leaves it null, because a call that
// throws has no text to compare.
struct TFormatCase {
    const char16_t* Format;
    std::vector<TVarRec> Args;
    const char16_t* Expected;
};

// The separators and the currency come from ASettings, so each table has to be written for the
// settings it is run with.
void RunFormatCases(const std::vector<TFormatCase>& ACases, const TFormatSettings& ASettings) {
    for (const auto& C : ACases) {
        SCOPED_TRACE(U8(C.Format));
        EXPECT_EQ(U8(Format(C.Format, TVarRecs(C.Args), ASettings)), U8(C.Expected));
    }
}

} // namespace

// Arguments are consumed from a running position, and every "*" takes one too. "%*:d" with 2, 0, 5
// reads 2 as the index and then prints argument 2, which is 5. "%1:s %s" prints argument 1 and
// goes on with argument 2, so argument 0 is never used.
TEST(RtlFormat, DirectivesWithIndexFlagsWidthAndPrecision) {
    const string S = u"abc";
    // The integer types are spelled out because the result depends on them: -1 under "%u" gives
    // 4294967295 as int32_t but 18446744073709551615 as int64_t. For "%e" the precision counts all
    // significant digits, not decimals, so "%.3e" prints 1.23 and the default prints 15 digits.
    // Under "%.3g", 1234.5 has more integer digits than the precision allows and switches to
    // 1.23E3. For "%s" the precision cuts the text, while a width only pads.
    const std::vector<TFormatCase> Cases = {
        {u"plain text", {}, u"plain text"},
        {u"100%%", {}, u"100%"},
        {u"%d|%d", {int32_t{1}, int32_t{-2}}, u"1|-2"},
        {u"%d", {std::numeric_limits<int32_t>::min()}, u"-2147483648"},
        {u"%d", {std::numeric_limits<int64_t>::min()}, u"-9223372036854775808"},
        {u"%d", {std::numeric_limits<uint64_t>::max()}, u"18446744073709551615"},
        // Precision of an integer: minimum digits, zeros after the sign.
        {u"%.3d", {int32_t{-5}}, u"-005"},
        {u"%.0d", {int32_t{0}}, u"0"},
        {u"%5d|%-5d|", {int32_t{42}, int32_t{42}}, u"   42|42   |"},
        {u"%2d", {int32_t{12345}}, u"12345"}, // a width never cuts
        {u"%6.3d", {int32_t{7}}, u"   007"},
        // Index: sets the position; later directives go on from there.
        {u"%d %d %0:d %1:d", {int32_t{10}, int32_t{20}}, u"10 20 10 20"},
        {u"%1:s %s", {S, u"x", u"y"}, u"x y"},
        {u"%1:-4d|", {int32_t{0}, int32_t{9}}, u"9   |"},
        // "*" takes the index, width or precision from the next argument.
        {u"%*d", {int32_t{4}, int32_t{7}}, u"   7"},
        {u"%-*d|", {int32_t{4}, int32_t{7}}, u"7   |"},
        {u"%.*d", {int32_t{4}, int32_t{7}}, u"0007"},
        {u"%*.*d", {int32_t{6}, int32_t{3}, int32_t{7}}, u"   007"},
        {u"%*:d", {int32_t{2}, int32_t{0}, int32_t{5}}, u"5"},
        {u"%*d|", {int32_t{-3}, int32_t{7}}, u"7|"}, // a negative width is no width
        {u"%u", {int32_t{-1}}, u"4294967295"},
        {u"%u", {int64_t{-1}}, u"18446744073709551615"},
        {u"%x", {int32_t{255}}, u"FF"},
        {u"%x", {int32_t{-1}}, u"FFFFFFFF"},
        {u"%.4x", {int32_t{10}}, u"000A"},
        {u"%X", {uint64_t{0xDEADBEEFCAFEull}}, u"DEADBEEFCAFE"},
        {u"%s", {S}, u"abc"},
        {u"%.2s|%5s|%-5s|", {S, S, S}, u"ab|  abc|abc  |"},
        {u"%s%s", {u'c', u"wide"}, u"cwide"},
        {u"%s", {static_cast<const char16_t*>(nullptr)}, u""},
        {u"%p", {reinterpret_cast<const void*>(uintptr_t{0xBEEF})}, u"000000000000BEEF"},
        {u"%f", {1.5}, u"1.50"},
        {u"%.1f", {1.5}, u"1.5"},
        {u"%.0f", {0.5}, u"1"},        // half away from zero
        {u"%.1f", {0.25}, u"0.3"},     // an exact tie rounds up, as the runtime does
        {u"%.2f", {-0.001}, u"0.00"},  // no sign on a zero text
        {u"%.2f", {-1.005}, u"-1.00"}, // 1.005 is 1.00499999... in binary
        {u"%8.2f|%-8.2f|", {3.14159, 3.14159}, u"    3.14|3.14    |"},
        {u"%.3f", {1e20}, u"100000000000000000000.000"},
        {u"%n", {1234567.891}, u"1,234,567.89"},
        {u"%.0n", {-999.5}, u"-1,000"},
        {u"%m", {-12.5}, u"($12.50)"},
        {u"%m", {1234.5}, u"$1,234.50"},
        {u"%e", {1234.5}, u"1.23450000000000E+003"},
        {u"%.3e", {-0.00012345}, u"-1.23E-004"},
        {u"%.2e", {9.96}, u"1.0E+001"}, // the carry reaches the first digit
        {u"%e", {0.0}, u"0.00000000000000E+000"},
        {u"%g", {1234.5}, u"1234.5"},
        {u"%g", {0.0001}, u"0.0001"},
        {u"%g", {0.000001}, u"1E-6"},
        {u"%g", {1e20}, u"1E20"},
        {u"%.3g", {1234.5}, u"1.23E3"},
        {u"%g", {0.0}, u"0"},
        {u"%g", {-2.5}, u"-2.5"},
        {u"%f|%e|%g", {std::nan(""), INFINITY, -INFINITY}, u"NAN|INF|-INF"},
        {u"%D %S", {int32_t{1}, S}, u"1 abc"}, // type letters in either case
    };
    RunFormatCases(Cases, OrvoEnglishFormatSettings());
}

TEST(RtlFormat, SettingsChooseSeparators) {
    // Only four fields differ from the English settings. Currency format 3 puts the symbol after
    // the amount with a blank between, as in "2,00 EUR", and the two separators swap roles, so
    // 1234.5 becomes "1.234,50".
    TFormatSettings German = OrvoEnglishFormatSettings();
    German.DecimalSeparator = u',';
    German.ThousandSeparator = u'.';
    German.CurrencyString = u"EUR";
    German.CurrencyFormat = 3;
    RunFormatCases(
        {{u"%.1f", {1.5}, u"1,5"}, {u"%n", {1234.5}, u"1.234,50"}, {u"%m", {2.0}, u"2,00 EUR"}},
        German);
}

TEST(RtlFormat, MismatchesRaiseConvertError) {
    const string S = u"s";
    // A directive must match its argument's type exactly; neither an integer for "%f" nor a bool
    // for "%d" is converted. A negative index from "*" is an error, although a negative width from
    // "*" is merely ignored in the table above. The width limit holds for numbers written in the
    // pattern as well as for those taken from an argument, and the twenty nines exceed 64 bits, so
    // the parser must not wrap them round to an acceptable width.
    const std::vector<TFormatCase> Cases = {
        {u"%d", {}, nullptr}, // no argument
        {u"%d %d", {int32_t{1}}, nullptr},
        {u"%d", {1.5}, nullptr},        // float for an integer
        {u"%f", {int32_t{1}}, nullptr}, // integer for a float
        {u"%s", {int32_t{1}}, nullptr},
        {u"%d", {S}, nullptr},
        {u"%x", {1.0}, nullptr},
        {u"%p", {int32_t{1}}, nullptr},
        {u"%d", {true}, nullptr},
        {u"%k", {int32_t{1}}, nullptr}, // unknown type
        {u"%", {}, nullptr},            // directive cut off
        {u"%5", {int32_t{1}}, nullptr},
        {u"%-", {int32_t{1}}, nullptr},
        {u"%.", {int32_t{1}}, nullptr},
        {u"%*d", {S, int32_t{1}}, nullptr}, // "*" needs an integer
        {u"%*d", {int32_t{3}}, nullptr},    // "*" used the only argument
        {u"%3:d", {int32_t{1}}, nullptr},   // index past the arguments
        {u"%*:d", {int32_t{-1}, int32_t{1}}, nullptr},
        {u"%2000000d", {int32_t{1}}, nullptr}, // width above the limit
        {u"%.2000000d", {int32_t{1}}, nullptr},
        {u"%*d", {int32_t{2000000}, int32_t{1}}, nullptr},
        {u"%99999999999999999999d", {int32_t{1}}, nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(U8(C.Format));
        EXPECT_THROW(Format(C.Format, TVarRecs(C.Args), OrvoEnglishFormatSettings()),
                     EConvertError);
    }
    // An argument of the wrong type and an absent argument give different messages, and both quote
    // the directive as written.
    Testing::ExpectRaises<EConvertError>(
        [&] { OrvoFormat(u"%d", {S}); },
        [](const auto& E) {
            EXPECT_EQ(E.Message(), u"Format '%d' invalid or incompatible with argument");
        });
    Testing::ExpectRaises<EConvertError>(
        [] { OrvoFormat(u"%s", {}); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"No argument for format '%s'"); });
}

TEST(RtlFormat, FixedEnglishSettingsForTheLibrarysMessages) {
    EXPECT_EQ(OrvoFormat(u"%.1f", {1.5}), u"1.5");
    EXPECT_EQ(OrvoFormat(u"Socket Error # %d\r\n%s", {int32_t{10061}, u"Connection refused."}),
              u"Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(OrvoFormat(u"%d", {int32_t{1234567}}), u"1234567"); // no thousand separators
    // The leading zeros come from the precision: ".2" turns 9 into "09" and 0 into "00". A width
    // of 2 would pad with blanks instead.
    EXPECT_EQ(
        OrvoFormat(u"%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT",
                   {u"Tue", int32_t{2}, u"Jan", int32_t{2026}, int32_t{9}, int32_t{5}, int32_t{0}}),
        u"Tue, 02 Jan 2026 09:05:00 GMT");
}

TEST(RtlFormat, ValAcceptsBlanksSignDecimalAndHex) {
    struct TCase {
        const char16_t* Text;
        int64_t Value; // when Code is 0
        int32_t Code;  // 0, or the 1-based position of the first bad character
    };
    // Code points at the character that stopped the parser, or one past the end when the text runs
    // out: "" gives 1, "-" gives 2 and "0x" gives 3. Blanks and prefixes count as positions. In
    // "$100000000" the eight digits after the "$" still fit 32 bits, so the ninth digit, at
    // position 10, is the one refused. The negative range reaches one further than the positive,
    // hence "-2147483648" passes while "2147483648" fails.
    const TCase Cases[] = {
        {u"0", 0, 0},
        {u"  42", 42, 0},
        {u"+7", 7, 0},
        {u"-7", -7, 0},
        {u"$FF", 255, 0},
        {u"0x1f", 31, 0},
        {u"0X1F", 31, 0},
        {u"-$10", -16, 0},
        {u"2147483647", 2147483647, 0},
        {u"-2147483648", -2147483648LL, 0},
        {u"$FFFFFFFF", -1, 0},  // hexadecimal fills every bit
        {u"2147483648", 0, 10}, // one past the maximum: the last digit is refused
        {u"$100000000", 0, 10},
        {u"", 0, 1},
        {u" ", 0, 2},
        {u"-", 0, 2},
        {u"12a", 0, 3},
        {u"12 ", 0, 3}, // trailing blanks are not consumed
        {u"0x", 0, 3},
        {u"$", 0, 2},
        {u"1.5", 0, 2},
        {u"\t1", 0, 1}, // only spaces count as blanks
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(U8(C.Text));
        // 99 is no expected result in the table and -1 is no valid code, so a Val that leaves
        // either one unset where it should write it is caught.
        int32_t Value = 99;
        int32_t Code = -1;
        Val(C.Text, Value, Code);
        EXPECT_EQ(Code, C.Code);
        EXPECT_EQ(Value, C.Code == 0 ? static_cast<int32_t>(C.Value) : 99); // untouched on failure
    }
}

TEST(RtlFormat, SixtyFourBitParsersAndDefaults) {
    struct TCase {
        const char16_t* Text;
        bool Ok;
        int64_t Value;
    };
    // The hexadecimal limit is the number of bits, not the signed maximum: sixteen F digits fill
    // all 64 and read as -1, and a seventeenth digit overflows. Decimal text stops at the signed
    // limits, so 9223372036854775808 is refused.
    const TCase Cases[] = {
        {u"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
        {u"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
        {u"9223372036854775808", false, 0},
        {u"$FFFFFFFFFFFFFFFF", true, -1},
        {u"$1FFFFFFFFFFFFFFFF", false, 0},
        {u"4294967296", true, 4294967296LL},
        {u"x", false, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(U8(C.Text));
        int64_t Value = 0;
        EXPECT_EQ(TryStrToInt64(C.Text, Value), C.Ok);
        // The three entry points must agree on each text: where TryStrToInt64 succeeds, StrToInt64
        // returns the same value; where it fails, StrToInt64 throws and StrToInt64Def returns its
        // default. The default -5 equals no value in the table, so it cannot be mistaken for a
        // parsed one.
        if (C.Ok) {
            EXPECT_EQ(Value, C.Value);
            EXPECT_EQ(StrToInt64(C.Text), C.Value);
        } else {
            EXPECT_EQ(StrToInt64Def(C.Text, -5), -5);
            EXPECT_THROW(StrToInt64(C.Text), EConvertError);
        }
    }
    int32_t V32 = 0;
    // This is 2 to the power 32, whose low 32 bits are all zero. It must be refused and not
    // truncated to 0, although the 64-bit parser accepts the same text.
    EXPECT_FALSE(TryStrToInt(u"4294967296", V32));
    EXPECT_EQ(StrToIntDef(u"bad", 3), 3);
    EXPECT_EQ(StrToInt(u" -12"), -12);
    // The message quotes the whole text, not only the character that stopped the parser.
    Testing::ExpectRaises<EConvertError>(
        [] { StrToInt(u"1x"); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"'1x' is not a valid integer value"); });
}

TEST(RtlFormat, IntegerPrinters) {
    EXPECT_EQ(IntToStr(int32_t{-12}), u"-12");
    // The magnitude of this value does not fit in int64_t, so a printer that simply negates it
    // would overflow.
    EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), u"-9223372036854775808");
    EXPECT_EQ(UIntToStr(std::numeric_limits<uint64_t>::max()), u"18446744073709551615");
    // The second argument is a minimum number of digits: it pads AB to four but does not cut 12345
    // to two. Even with a minimum of 0, the value 0 prints one digit.
    EXPECT_EQ(IntToHex(0xAB, 4), u"00AB");
    EXPECT_EQ(IntToHex(0x12345, 2), u"12345");
    EXPECT_EQ(IntToHex(0, 0), u"0");
    EXPECT_EQ(IntToHex(1, 1000).size(), 32u); // the padding is bounded
}
