//===- Tests/Rtl/RtlEncodingTest.cpp - The runtime's encodings -----------===//
#include "Orvo/Rtl/RtlEncoding.h"

#include "Orvo/Platform/CodePages.h"
#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"
#include "Orvo/Rtl/RtlString.h"

#include <gtest/gtest.h>

using namespace Orvo;

// Being standard is a matter of object identity, not of code page: the object obtained for 65001
// is a separate one and does not count, although UTF8() is among the standard instances.
TEST(RtlEncoding, StandardInstancesAndIdentity) {
    TEncoding* Standard[] = {&TEncoding::ASCII(),   &TEncoding::ANSI(),
                             &TEncoding::Unicode(), &TEncoding::BigEndianUnicode(),
                             &TEncoding::UTF7(),    &TEncoding::UTF8()};
    for (TEncoding* E : Standard) {
        EXPECT_TRUE(TEncoding::IsStandardEncoding(E));
    }
    EXPECT_EQ(&TEncoding::Default(), &TEncoding::ANSI());
    auto Fresh = TEncoding::GetEncoding(65001);
    EXPECT_FALSE(TEncoding::IsStandardEncoding(Fresh.get()));
    EXPECT_FALSE(TEncoding::IsStandardEncoding(nullptr));
    EXPECT_EQ(TEncoding::ANSI().CodePage(), DefaultSystemCodePage());
    EXPECT_EQ(TEncoding::ASCII().CodePage(), 20127u);
    EXPECT_TRUE(TEncoding::ASCII().IsSingleByte());
    EXPECT_FALSE(TEncoding::UTF8().IsSingleByte());
}

TEST(RtlEncoding, LookupByNameAndCodePage) {
    struct TCase {
        const char16_t* Name;
        uint32_t CodePage;
    };
    const TCase Names[] = {{u"utf-8", 65001},       {u"UTF-16BE", 1201}, {u"Shift_JIS", 932},
                           {u"iso-8859-15", 28605}, {u"KOI8-R", 20866},  {u"windows-1252", 1252},
                           {u"UTF-32", 12000}};
    for (const TCase& C : Names) {
        SCOPED_TRACE(C.CodePage);
        auto E = TEncoding::GetEncoding(string_view(C.Name));
        EXPECT_EQ(E->CodePage(), C.CodePage);
    }
    // All of these must be refused as they stand, without trimming or cutting. The explicit length
    // 7 keeps the embedded NUL and the x after it; a lookup that stopped at the NUL would see a
    // valid "UTF-8".
    const string_view Bad[] = {u"", u"utf-8 ", string_view(u"UTF-8\0x", 7), u"/etc/passwd",
                               u"ibm-943_P15A-2003"};
    for (string_view Name : Bad) {
        EXPECT_THROW(TEncoding::GetEncoding(Name), EEncodingError);
    }
    EXPECT_THROW(TEncoding::GetEncoding(12345u), EEncodingError);
    // 70000 does not fit in 16 bits, so a lookup that narrowed it would search for 4464 instead.
    EXPECT_THROW(TEncoding::GetEncoding(70000u), EEncodingError);
}

// Names are compared by their full length, and only A to Z fold to a to z. The length 6 in one
// case takes in a trailing NUL, which makes that name differ from the five-character one.
TEST(RtlEncoding, CharsetNamesFoldOnlyAsciiLetters) {
    struct TCase {
        string_view A;
        string_view B;
        bool Same;
    };
    const TCase Cases[] = {
        {u"utf-8", u"UTF-8", true},
        {u"Shift_JIS", u"shift_jis", true},
        {u"", u"", true},
        {u"UTF-8", u"UTF-8x", false},
        {u"UTF-8x", u"UTF-8", false},
        {string_view(u"UTF-8\0", 6), u"UTF-8", false},
        {u"[", u"{", false},                        // 0x5B and 0x7B differ by 32 but are no letters
        {u"\u017Fhift_jis", u"shift_jis", false},   // long s folds to s only by Unicode rules
        {u"\u212AOI8-R", u"KOI8-R", false},         // Kelvin sign
        {u"\u0130SO-8859-1", u"iso-8859-1", false}, // dotted capital I
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.A));
        EXPECT_EQ(SameCharsetName(C.A, C.B), C.Same);
        // The swapped call checks symmetry, so it does not matter which side holds the longer name
        // or the non-ASCII letter.
        EXPECT_EQ(SameCharsetName(C.B, C.A), C.Same);
    }
    // The lookup by name must follow the same folding rule: the Kelvin sign is not a K, and 0
    // stands for an unknown name.
    EXPECT_EQ(TEncoding::CodePageOfName(u"\u212AOI8-R"), 0u);
}

// In UTF-8 the h takes one byte and U+00E9 takes two, so two characters make the three bytes
// expected throughout.
TEST(RtlEncoding, PointerConversionsCountsAndPreambles) {
    TEncoding& U8 = TEncoding::UTF8();
    const char16_t Text[] = u"h\u00E9";
    EXPECT_EQ(U8.GetByteCount(Text, 2), 3);
    uint8_t Bytes[3];
    EXPECT_EQ(U8.GetBytes(Text, 2, Bytes, 3), 3);
    // A buffer one byte short gives 0, not the count of the characters that would have fitted.
    EXPECT_EQ(U8.GetBytes(Text, 2, Bytes, 2), 0) << "does not fit";
    EXPECT_EQ(U8.GetCharCount(Bytes, 3), 2);
    char16_t Chars[2];
    EXPECT_EQ(U8.GetChars(Bytes, 3, Chars, 2), 2);
    // A negative count yields 0 here; it is not read as a request to find the terminator.
    EXPECT_EQ(U8.GetByteCount(Text, -1), 0);
    // An upper bound, not an exact size: ten UTF-16 units need at most 30 bytes in UTF-8.
    EXPECT_EQ(U8.GetMaxByteCount(10), 44);
    EXPECT_EQ(U8.GetPreamble(), (TBytes{0xEF, 0xBB, 0xBF}));
    EXPECT_EQ(TEncoding::Unicode().GetPreamble(), (TBytes{0xFF, 0xFE}));
    EXPECT_EQ(TEncoding::ASCII().GetPreamble(), TBytes{});
    EXPECT_EQ(TEncoding::BigEndianUnicode().GetBytes(u"A"), (TBytes{0x00, 0x41}));
    // Between + and - stands Base64: A, K, M are 0, 10, 12, or the bits 000000 001010 001100. The
    // first 16 form 0x00A3 and the last two are padding.
    EXPECT_EQ(TEncoding::UTF7().GetString(TBytes{'+', 'A', 'K', 'M', '-'}), u"\u00A3");
}

TEST(RtlEncoding, LocaleCallsReportDefaults) {
    bool Used = false;
    char Out[4];
    // Latin-1 has no U+0100, so one '?' is written and the flag is set. The result counts that
    // single byte and no terminator.
    EXPECT_EQ(LocaleCharsFromUnicode(28591, 0, u"\u0100", 1, Out, 4, nullptr, &Used), 1);
    EXPECT_TRUE(Used);
    EXPECT_EQ(Out[0], '?');
    char16_t Wide[4];
    EXPECT_EQ(UnicodeFromLocaleChars(1251, 0, "\xC0", 1, Wide, 4), 1);
    EXPECT_EQ(Wide[0], u'\u0410');
    // A null buffer of size 0 asks only for the number of characters needed.
    EXPECT_EQ(UnicodeFromLocaleChars(1251, 0, "\xC0", 1, nullptr, 0), 1);
}

TEST(RtlEncoding, EveryNameOfThePlatformTableGivesItsEncoding) {
    // The runtime's names are the platform table's: each one, in any case,
    // gives an encoding of its page.
    for (const Orvo::Win::Linux::TCodePageDefinition& D : Orvo::Win::Linux::kCodePages) {
        SCOPED_TRACE(D.CodePage);
        for (const char* Name : D.Names) {
            SCOPED_TRACE(Name);
            const string Wide = Utf8ToString(Name);
            // Checks both routes, the bare number and the created object. A name listed under two
            // different pages would fail for one of them, so this also keeps names unique across
            // pages.
            EXPECT_EQ(TEncoding::CodePageOfName(Wide), D.CodePage);
            EXPECT_EQ(TEncoding::GetEncoding(string_view(Wide))->CodePage(), D.CodePage);
        }
    }
    EXPECT_EQ(TEncoding::CodePageOfName(u"no-such-charset"), 0u);
}
