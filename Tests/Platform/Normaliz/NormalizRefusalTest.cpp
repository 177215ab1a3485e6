//===- Tests/Platform/Normaliz/NormalizRefusalTest.cpp - Why a host name is refused ---===//
#include "Orvo/Platform/Normaliz.h"

#include "Orvo/Platform/Kernel32.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvo::Win;

namespace {

// Checks that a refused host name is blamed on the right rule and that this verdict agrees with
// the conversion itself. Each table row goes through IdnRefusal for the ASCII and the Unicode
// form, then through a size-only IdnToAscii call, whose result must be 0 exactly when a reason was
// given. A second test checks the words for the reasons. Narrow makes names printable for failure
// messages, with a question mark for each unit outside ASCII.
std::string Narrow(std::u16string_view AText) {
    std::string Out;
    for (const char16_t C : AText) {
        Out += C < 0x80 ? static_cast<char>(C) : '?';
    }
    return Out;
}

} // namespace

TEST(NormalizRefusal, NamesTheRuleEachRefusedNameBreaks) {
    // 63 characters is the longest label DNS allows, so the first string is accepted before .com
    // and the second is refused.
    const std::u16string Label63(63, u'a');
    const std::u16string Label64(64, u'a');
    // No label here is over 63 characters, so only the total length can be the reason for refusal.
    const std::u16string Name254 =
        Label63 + u"." + Label63 + u"." + Label63 + u"." + Label63 + u"." + u"ab"; // 256 characters
    struct {
        std::u16string Name;
        DWORD Flags;
        // The expected reasons when the third argument of IdnRefusal is true and when it is false.
        TIdnRefusal Ascii, Unicode;
    } const Cases[] = {
        {u"bücher.example", 0, TIdnRefusal::None, TIdnRefusal::None},
        {Label63 + u".com", 0, TIdnRefusal::None, TIdnRefusal::None},
        {u"a.", 0, TIdnRefusal::None, TIdnRefusal::None},
        {u"", 0, TIdnRefusal::EmptyName, TIdnRefusal::EmptyName},
        {std::u16string(u"a\0b", 3), 0, TIdnRefusal::NulCharacter, TIdnRefusal::NulCharacter},
        {u"a\xD800z", 0, TIdnRefusal::UnpairedSurrogate, TIdnRefusal::UnpairedSurrogate},
        {u"a..b", 0, TIdnRefusal::EmptyLabel, TIdnRefusal::EmptyLabel},
        {u".", 0, TIdnRefusal::EmptyLabel, TIdnRefusal::EmptyLabel},
        // The Unicode form is held to the DNS lengths too.
        {Label64 + u".com", 0, TIdnRefusal::LabelTooLong, TIdnRefusal::LabelTooLong},
        {u"b\u00FC" + Label63 + u".com", 0, TIdnRefusal::LabelTooLong, TIdnRefusal::LabelTooLong},
        {Name254, 0, TIdnRefusal::NameTooLong, TIdnRefusal::NameTooLong},
        {u"-bad-.com", 0, TIdnRefusal::LeadingHyphen, TIdnRefusal::LeadingHyphen},
        {u"bad-.com", 0, TIdnRefusal::TrailingHyphen, TIdnRefusal::TrailingHyphen},
        {u"ab--c.com", 0, TIdnRefusal::HyphensInPlaces3And4, TIdnRefusal::HyphensInPlaces3And4},
        {u"\u0301a.com", 0, TIdnRefusal::LeadingCombiningMark, TIdnRefusal::LeadingCombiningMark},
        {u"a\u0080b.com", 0, TIdnRefusal::DisallowedCharacter, TIdnRefusal::DisallowedCharacter},
        {u"a_b.com", IDN_USE_STD3_ASCII_RULES, TIdnRefusal::DisallowedCharacter,
         TIdnRefusal::DisallowedCharacter},
        {u"xn--zz.com", 0, TIdnRefusal::InvalidAceLabel, TIdnRefusal::InvalidAceLabel},
        {u"a\u05D0.com", 0, TIdnRefusal::BidiRule, TIdnRefusal::BidiRule},
        {u"a\u200Db.com", 0, TIdnRefusal::JoinerRule, TIdnRefusal::JoinerRule},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(Narrow(C.Name));
        // A marker value: if IdnRefusal wrote a last error of its own, the check after both calls
        // would show it.
        SetLastError(4242);
        EXPECT_EQ(IdnRefusal(C.Flags, C.Name, true), C.Ascii);
        EXPECT_EQ(IdnRefusal(C.Flags, C.Name, false), C.Unicode);
        EXPECT_EQ(GetLastError(), 4242u); // the caller's last error stays
        // A refusal is exactly a failed conversion (the Unicode form's DNS lengths aside).
        const int32_t Size =
            IdnToAscii(C.Flags, C.Name.data(), static_cast<int32_t>(C.Name.size()), nullptr, 0);
        // This conversion comes after the last-error check because a failing IdnToAscii sets the
        // last error itself.
        EXPECT_EQ(Size == 0, C.Ascii != TIdnRefusal::None);
    }
}

TEST(NormalizRefusal, EveryRefusalHasWords) {
    EXPECT_STREQ(IdnRefusalText(TIdnRefusal::None), "");
    EXPECT_STREQ(IdnRefusalText(TIdnRefusal::EmptyLabel), "empty label");
    EXPECT_STREQ(IdnRefusalText(TIdnRefusal::LabelTooLong), "label longer than 63 characters");
    EXPECT_STREQ(IdnRefusalText(TIdnRefusal::InvalidAceLabel), "invalid ACE label");
    EXPECT_STREQ(IdnRefusalText(TIdnRefusal::BidiRule), "bidi rule");
    // Walks the enumerators by number, so a reason added between EmptyName and Other is covered
    // without a change here. None is left out because its text is empty.
    for (int R = static_cast<int>(TIdnRefusal::EmptyName);
         R <= static_cast<int>(TIdnRefusal::Other); ++R) {
        SCOPED_TRACE(R);
        EXPECT_GT(std::string(IdnRefusalText(static_cast<TIdnRefusal>(R))).size(), 5u);
    }
}
