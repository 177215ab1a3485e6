//===- Tests/Platform/Text/UtfTest.cpp - The one UTF-8 and UTF-16 conversion ---===//
#include "Orvo/Platform/Utf.h"

#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include <random>
#include <string>

namespace {

using namespace Orvo::Win;

TEST(Utf, Utf8ToUtf16ReplacesEachMaximalIllFormedSubpart) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::u16string Text;
    } const Cases[] = {
        {"ascii", "abc", u"abc"},
        {"two, three and four bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80",
         u"\u00E9\u65E5\U0001F600"},
        {"lone continuation",
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"lead without continuation", "\xC3(", u"\uFFFD("},
        {"cut three-byte form, one replacement", "\xE6\x97(", u"\uFFFD("},
        {"overlong two-byte form", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte form ends at the second byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"cut at the end", "a\xF0\x9F\x98", u"a\uFFFD"},
        {"bytes that start nothing", "\xF5\xFF", u"\uFFFD\uFFFD"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Utf8ToUtf16(Case.Bytes), Case.Text);
    }
}

TEST(Utf, Utf16ToUtf8PairsAndLoneSurrogates) {
    EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    const std::u16string Lone = u"x\xD800y\xDC00";
    EXPECT_EQ(Utf16ToUtf8(Lone), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
    std::string Strict = "kept ";
    EXPECT_FALSE(Utf16ToUtf8(Lone, Strict, TLoneSurrogate::Fail));
    EXPECT_EQ(Strict, "kept x"); // the bytes before the surrogate
    std::string Appended = ">";
    EXPECT_TRUE(Utf16ToUtf8(u"\u65E5", Appended, TLoneSurrogate::Fail));
    EXPECT_EQ(Appended, ">\xE6\x97\xA5");
}

// ICU replaces each maximal ill-formed subpart with U+FFFD too: random bytes
// weighted towards the interesting lead and continuation bytes must agree.
TEST(Utf, AgreesWithIcuOnRandomBytes) {
    std::mt19937 Random(20261224);
    const uint8_t Interesting[] = {0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0,
                                   0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x8F, 0x90};
    for (int Round = 0; Round < 2000; ++Round) {
        std::string Bytes(Random() % 24, '\0');
        for (char& B : Bytes) {
            B = static_cast<char>(Random() % 3 ? Interesting[Random() % std::size(Interesting)]
                                               : Random() % 256);
        }
        std::u16string Expected(Bytes.size() + 1, u'\0');
        int32_t Length = 0;
        UErrorCode Status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(Expected.data(), static_cast<int32_t>(Expected.size()), &Length,
                             Bytes.data(), static_cast<int32_t>(Bytes.size()), 0xFFFD, nullptr,
                             &Status);
        ASSERT_TRUE(U_SUCCESS(Status));
        Expected.resize(static_cast<size_t>(Length));
        ASSERT_EQ(Utf8ToUtf16(Bytes), Expected) << "round " << Round;
        // Well-formed text comes back byte for byte.
        EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(Expected)), Expected);
    }
}

} // namespace
