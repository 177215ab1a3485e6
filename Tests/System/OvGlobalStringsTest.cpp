//===- Tests/System/OvGlobalStringsTest.cpp - String helper tests --------===//
#include "Orvo/System/OvGlobalStrings.h"

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvException.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

namespace Orvo {
namespace {

using namespace std::literals;

// Checks the string helpers: cutting text at delimiters, searching, splitting, replacing,
// comparing, classifying, converting numbers and editing. Most tests are tables or short lists of
// calls with literal results, many chosen at the edges of a range. Text positions count from 1
// with 0 for not found, whereas array and list searches count from 0 with -1 for not found. One
// test instead compares Fetch and the cursor with a plain find loop over generated text.
TEST(OvGlobalStrings, FetchExamples) {
    struct TCase {
        string Input;
        string Delim;
        bool CaseSensitive;
        string Result;
        string Rest;
    };
    const TCase Cases[] = {
        {u"a:b:c", u":", true, u"a", u"b:c"},
        {u"abc", u":", true, u"abc", u""},
        {u":x", u":", true, u"", u"x"},
        {u"k = v", u" = ", true, u"k", u"v"},
        {u"abc", u"", true, u"abc", u""}, // an empty delimiter is never found
        {u"", u":", true, u"", u""},
        {u"a\0b"s, u"\0"s, true, u"a", u"b"}, // a NUL delimiter
        {u"KEY=Value", u"key=", false, u"", u"Value"},
        {u"Content-Type: x", u": ", false, u"Content-Type", u"x"},
        {u"aXb", u"x", false, u"a", u"b"},
        {u"a\u00E9b", u"\u00C9", false, u"a\u00E9b", u""}, // only a-z fold
        {u"a\u00E9b", u"\u00E9", true, u"a", u"b"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.Input + u" / " + C.Delim));
        // Each case runs twice on separate copies, because the call with delete on consumes its
        // input.
        string Peek = C.Input;
        EXPECT_EQ(Fetch(Peek, C.Delim, false, C.CaseSensitive), C.Result);
        EXPECT_EQ(Peek, C.Input); // delete off only peeks
        string Input = C.Input;
        EXPECT_EQ(Fetch(Input, C.Delim, true, C.CaseSensitive), C.Result);
        EXPECT_EQ(Input, C.Rest);
    }
}

// Tokens as a plain find loop gives them: what a Fetch loop with delete on
// must return, and what the cursor must yield.
std::vector<string> PlainTokens(const string& AText, const string& ADelim) {
    std::vector<string> Tokens;
    size_t From = 0;
    // Stopping at the end of the text means a final delimiter adds no empty token: "a:" gives only
    // "a", while ":x" gives "" and "x".
    while (From < AText.size()) {
        // find would report an empty delimiter at once and From would never advance, so it counts
        // as not found and the rest becomes one token.
        const size_t Found = ADelim.empty() ? string::npos : AText.find(ADelim, From);
        if (Found == string::npos) {
            Tokens.push_back(AText.substr(From));
            break;
        }
        Tokens.push_back(AText.substr(From, Found - From));
        From = Found + ADelim.size();
    }
    return Tokens;
}

TEST(OvGlobalStrings, FetchAndTheCursorFindEveryDelimiterAtEveryOffset) {
    // Units that the vector search must tell apart: 0, 0xFF and those above
    // (saturating packs), halves of two-unit delimiters alone.
    const char16_t Alphabet[] = {u'a',    u'\r',     u'\n',     u':',      u' ',      u'\0',
                                 u'\xFF', u'\u0100', u'\u01FF', u'\u8000', u'\uFFFF', u'\u0D0A'};
    const string Delims[] = {u"\r\n",   u":",      u": ",  u"\0"s,      u"\xFF", u"\u0100",
                             u"\u8000", u"\uFFFF", u"a\r", u"\r\n\r\n", u" "};
    // A fixed seed makes every run produce the same texts, so a failing round can be repeated.
    uint32_t Seed = 9;
    for (int Round = 0; Round < 400; ++Round) {
        string Text;
        // Lengths run from 0 to 96, and every fifth round adds 150, so both very short texts and
        // texts up to 246 units are covered.
        const size_t Length = static_cast<size_t>(Round % 97) + (Round % 5 == 0 ? 150 : 0);
        for (size_t K = 0; K < Length; ++K) {
            // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat
            // quickly, which is why the pick below shifts them out.
            Seed = Seed * 1103515245u + 12345u;
            // Mostly letters, so that delimiters land anywhere in the blocks.
            const uint32_t Pick = (Seed >> 8) % 40;
            // Picks 0 to 11 take a unit from the alphabet and 12 to 39 give a letter, so about 7
            // in 10 units are u'a'.
            Text.push_back(Pick < std::size(Alphabet) ? Alphabet[Pick] : u'a');
        }
        for (const string& Delim : Delims) {
            SCOPED_TRACE(testing::Message()
                         << "round " << Round << " delimiter length " << Delim.size());
            const std::vector<string> Want = PlainTokens(Text, Delim);
            std::vector<string> ByCursor;
            TOvFetchCursor Cursor(Text);
            while (!Cursor.AtEnd()) {
                const size_t Before = Cursor.Offset();
                ByCursor.emplace_back(Cursor.Fetch(Delim));
                EXPECT_EQ(Cursor.Rest(), string_view(Text).substr(Cursor.Offset()));
                // Every fetch must advance, even when the token is empty, or this loop would not
                // end.
                EXPECT_GT(Cursor.Offset(), Before);
            }
            // Fetching at the end is allowed and gives an empty token.
            EXPECT_TRUE(Cursor.Fetch(Delim).empty());
            // ASSERT rather than EXPECT, so the first mismatch ends the test instead of repeating
            // through the remaining rounds.
            ASSERT_EQ(ByCursor, Want);
            std::vector<string> ByFetch;
            string Rest = Text;
            while (!Rest.empty()) {
                ByFetch.push_back(Fetch(Rest, Delim, true, true));
            }
            ASSERT_EQ(ByFetch, Want);
        }
    }
}

TEST(OvGlobalStrings, OrvoPosIsChosenByTheLeadBytes) {
    // OrvoPos holds a function that can be swapped, so it is read with load and compared with the
    // choice for the current lead bytes.
    EXPECT_EQ(OrvoPos.load(), OrvoPosFor(LeadBytes()));
    EXPECT_EQ(OrvoPosFor(TLeadBytes{})(u"b", u"ab"), 2);
    TLeadBytes Some;
    // One lead byte is enough to select the character-aware search.
    Some.set(0x81);
    const TPosProc CharacterAware = OrvoPosFor(Some);
    EXPECT_NE(CharacterAware, OrvoPosFor(TLeadBytes{}));
    // The character-aware search skips a match inside a surrogate pair.
    const string Text = u"\xD83D\xDE00\xDE00";
    // The text is a surrogate pair followed by a lone low half. The plain search matches the
    // second half of the pair at 2; the other search passes over it and finds the lone unit at 3.
    EXPECT_EQ(OrvoPosFor(TLeadBytes{})(u"\xDE00", Text), 2);
    EXPECT_EQ(CharacterAware(u"\xDE00", Text), 3);
}

TEST(OvGlobalStrings, PositionalSearch) {
    // The search starts at position 2 but the result still counts from the start of the text,
    // hence 3.
    EXPECT_EQ(PosIdx(u"ab", u"abab", 2), 3);
    EXPECT_EQ(PosIdx(u"ab", u"abab", 4), 0);
    // A start of 0 behaves like 1.
    EXPECT_EQ(PosIdx(u"ab", u"abab", 0), 1);
    EXPECT_EQ(PosIdx(u"", u"abab", 1), 0);
    EXPECT_EQ(PosIdx(u"ab", u"", 1), 0);
    // The largest start must give 0 and not wrap round to a position inside the text.
    EXPECT_EQ(PosIdx(u"ab", u"abab", UINT32_MAX), 0);
    // NUL is an ordinary unit. The candidate at 2 matches "b" and NUL but then meets "b" instead
    // of "c", so the search has to go on to 4.
    EXPECT_EQ(PosIdx(u"b\0c"s, u"ab\0b\0c"s, 1), 4);
    const string Long = string(1000, u'a') + u"b" + string(1000, u'a');
    // The b stands at 1001, so "ab" begins at 1000 and "ba" at 1001.
    EXPECT_EQ(PosIdx(u"ab", Long, 1), 1000);
    EXPECT_EQ(PosIdx(u"ba", Long, 1000), 1001);
    // The buffer has no terminating NUL, so the search must rely on the count alone.
    const char16_t Buffer[2] = {u'a', u'b'};
    EXPECT_EQ(MemoryPos(u"abc", Buffer, 2), 0);
    EXPECT_EQ(MemoryPos(u"b", Buffer, 2), 2);
    EXPECT_EQ(MemoryPos(u"ab", Buffer, 2), 1);
    // A negative count is treated as nothing to search, whereas a null buffer with a positive
    // count fails an assertion.
    EXPECT_EQ(MemoryPos(u"a", Buffer, -1), 0);
    EXPECT_THROW(MemoryPos(u"a", nullptr, 3), EAssertionFailed);
}

TEST(OvGlobalStrings, ArraySearches) {
    const string Words[] = {u"alpha", u"Beta", u"gamma"};
    EXPECT_EQ(PosInStrArray(u"beta", Words, false), 1);
    EXPECT_EQ(PosInStrArray(u"beta", Words, true), -1);
    EXPECT_EQ(PosInStrArray(u"gamma", Words, true), 2);
    EXPECT_EQ(PosInStrArray(u"x", {u"a", u"x"}, true), 1);
    EXPECT_EQ(PosInStrArray(u"x", std::span<const string>(), true), -1);
    EXPECT_EQ(PosInSmallIntArray(-3, {1, -3, 7}), 1);
    EXPECT_EQ(PosInSmallIntArray(4, {1, -3, 7}), -1);
}

TEST(OvGlobalStrings, CharacterPositions) {
    EXPECT_TRUE(CharIsInEOL(u"a\r", 2));
    // A position past the end is simply false, while one below 1 raises, as the loop at the end of
    // this test checks.
    EXPECT_FALSE(CharIsInEOL(u"a\r", 3));
    EXPECT_FALSE(CharIsInEOL(u"a\r", INT32_MAX));
    // The result is the place within the set, not within the text: the third character "c" is
    // second in "xc".
    EXPECT_EQ(CharPosInSet(u"abc", 3, u"xc"), 2);
    EXPECT_EQ(CharPosInSet(u"abc", 1, u""), 0);
    EXPECT_TRUE(CharEquals(u"abc", 2, u'b'));
    EXPECT_FALSE(CharEquals(u"abc", 4, u'b'));
    // The unary plus turns each lambda into a plain function pointer, giving the braced list the
    // single element type it needs.
    for (auto Call :
         {+[] { CharIsInEOL(u"a\r", 0); }, +[] { CharPosInSet(u"a", -1, u"a"); },
          +[] { CharIsInSet(u"a", 0, u"a"); }, +[] { CharEquals(u"a", INT32_MIN, 'a'); }}) {
        Testing::ExpectRaises<EOvException>(
            Call, [](const auto& E) { EXPECT_EQ(E.Message(), u"Invalid ACharPos"); });
    }
}

TEST(OvGlobalStrings, SplitDelimitedStringExamples) {
    struct TLine {
        string Text;
        // Counts from 1 in the original input, not in the trimmed text.
        int32_t Position;
    };
    struct TCase {
        string Input;
        bool Trim;
        string Delim;
        std::vector<TLine> Lines;
    };
    // Empty pieces are dropped before trimming, so "a, ,b" keeps its middle piece as an empty
    // line. With trimming on, the outer spaces go first and each position is where its piece
    // begins: in " a, b,,c " the a is at 2, but b gets 4, the space after the comma, although the
    // letter stands at 5.
    const TCase Cases[] = {
        {u" a, b,,c ", true, u",", {{u"a", 2}, {u"b", 4}, {u"c", 8}}},
        {u",x,", true, u",", {{u"x", 2}}},
        {u"a, ,b", true, u",", {{u"a", 1}, {u"", 3}, {u"b", 5}}},
        {u"", true, u",", {}},
        {u"   ", true, u",", {}},
        {u"a b", true, u"", {{u"a b", 1}}}, // an empty delimiter is never found
        {u" a , b ", false, u",", {{u" a ", 1}, {u" b ", 5}}},
        {u"a::b::", false, u"::", {{u"a", 1}, {u"b", 4}}},
        {u"\0a\0\0b"s, false, u"\0"s, {{u"a", 2}, {u"b", 5}}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.Input));
        TStringList List;
        // This line must be gone afterwards, which shows that the split replaces the old content.
        List.Add(u"old line");
        SplitDelimitedString(C.Input, &List, C.Trim, C.Delim, true);
        // ASSERT, because the loop below indexes the list by the expected count.
        ASSERT_EQ(List.Count(), static_cast<int32_t>(C.Lines.size()));
        for (size_t I = 0; I < C.Lines.size(); ++I) {
            EXPECT_EQ(List[static_cast<int32_t>(I)], C.Lines[I].Text);
            // The position travels in the line's object slot and is decoded from there; it is not
            // a pointer to follow.
            EXPECT_EQ(PositionOfObject(List.Objects(static_cast<int32_t>(I))), C.Lines[I].Position);
        }
        // The update bracket opened by the split must be closed again, or the list would go on
        // holding back its change events.
        EXPECT_EQ(List.UpdateCount(), 0);
    }
    TStringList List;
    // The doubled spaces produce empty pieces, which are dropped, leaving three columns.
    // "/index.html" starts at unit 8 of the untrimmed text.
    SplitColumns(u"  GET  /index.html  HTTP/1.1 ", &List, u" ");
    ASSERT_EQ(List.Count(), 3);
    EXPECT_EQ(List[1], u"/index.html");
    EXPECT_EQ(PositionOfObject(List.Objects(1)), 8);
    // The leading space acts as a delimiter here, so its empty piece is dropped and "a" is
    // reported at 2.
    SplitColumnsNoTrim(u" a", &List, u" ");
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(PositionOfObject(List.Objects(0)), 2);
    // With the last argument off no positions are stored and the object slots stay null.
    SplitDelimitedString(u"a,b", &List, false, u",", false);
    EXPECT_EQ(List.Objects(1), nullptr);
    EXPECT_THROW(SplitColumns(u"a", nullptr, u" "), EAssertionFailed);
}

TEST(OvGlobalStrings, SplitBracketsTheChangesInOneUpdate) {
    TStringList List;
    int Changes = 0;
    // Clearing and adding four lines would each count as a change without the bracket; together
    // they must fire this once.
    List.OnChange = [&](TStringList&) { ++Changes; };
    SplitColumns(u"a b c d", &List, u" ");
    EXPECT_EQ(List.Count(), 4);
    EXPECT_EQ(Changes, 1);
}

TEST(OvGlobalStrings, Replacing) {
    // Matches do not overlap: the first two units become "b" and the single "a" left over stays.
    EXPECT_EQ(ReplaceAll(u"aaa", u"aa", u"b"), u"ba");
    // The replacement contains the searched text's character class only in other cases; here each
    // of the three units doubles, giving six.
    EXPECT_EQ(ReplaceAll(u"aaa", u"a", u"bb"), u"bbbbbb");
    EXPECT_EQ(ReplaceAll(u"abab", u"ab", u"xy"), u"xyxy");
    EXPECT_EQ(ReplaceAll(u"aaaa", u"aa", u"ab"), u"abab"); // resumes after the replaced text
    EXPECT_EQ(ReplaceAll(u"abc", u"", u"x"), u"abc");
    EXPECT_EQ(ReplaceAll(u"ABC", u"b", u"x"), u"ABC");
    EXPECT_EQ(ReplaceOnlyFirst(u"a.b.c", u".", u"::"), u"a::b.c");
    const string Old[] = {u"a", u"b"};
    const string New[] = {u"b", u"c"};
    // The pairs are applied one after another to the whole text: "ab" becomes "bb", then "cc". A
    // single pass would give "bc".
    EXPECT_EQ(StringsReplace(u"ab", Old, New), u"cc");
    const string Short[] = {u"z"};
    // Both lists must have the same length, since each old text needs its partner.
    EXPECT_THROW(StringsReplace(u"ab", Old, Short), EAssertionFailed);
}

TEST(OvGlobalStrings, ComparingAndCase) {
    EXPECT_TRUE(TextIsSame(u"Content-Length", u"content-LENGTH"));
    // Accented letters are folded here, unlike in the case-insensitive Fetch, which folds only
    // a-z.
    EXPECT_TRUE(TextIsSame(u"\u00C9T\u00C9", u"\u00E9t\u00E9"));
    EXPECT_FALSE(TextIsSame(u"Host", u"Host\0"s)); // ignorable characters still count
    EXPECT_FALSE(TextIsSame(u"e", u"\u00E9"));
    EXPECT_TRUE(TextStartsWith(u"Content-Type: x", u"content-type"));
    EXPECT_FALSE(TextStartsWith(u"Con", u"content"));
    EXPECT_TRUE(TextStartsWith(u"", u""));
    EXPECT_TRUE(TextEndsWith(u"file.TXT", u".txt"));
    EXPECT_FALSE(TextEndsWith(u"file.TXT", u".tx"));
    // A suffix longer than the text is just no match.
    EXPECT_FALSE(TextEndsWith(u"a", u"ba"));
    EXPECT_TRUE(TextEndsWith(u"\xD800", u""));
    // Upper-casing can lengthen the text: 6 units become 7, so the result cannot be written in
    // place.
    EXPECT_EQ(OrvoUpperCase(u"stra\u00DFe"), u"STRASSE");
    EXPECT_EQ(OrvoLowerCase(u"\u00C9T\u00C9"), u"\u00E9t\u00E9");
    // An unpaired surrogate passes through unchanged and does not stop the conversion of what
    // follows.
    EXPECT_EQ(OrvoUpperCase(u"a\xD800z"), u"A\xD800Z");
    // Only the sign of the result is checked, not its size.
    EXPECT_LT(OrvoCompareStr(u"a", u"b"), 0);
    EXPECT_GT(OrvoCompareStr(u"b", u"a"), 0);
    EXPECT_NE(OrvoCompareStr(u"a", u"A"), 0);
    EXPECT_EQ(OrvoCompareStr(u"abc", u"abc"), 0);
}

TEST(OvGlobalStrings, CharacterClasses) {
    EXPECT_TRUE(IsNumeric(u"-12"));
    // With a range the sign is no longer accepted, so the same text fails; the arguments are
    // length, then start.
    EXPECT_FALSE(IsNumeric(u"-12", -1, 1));
    EXPECT_FALSE(IsNumeric(u""));
    EXPECT_TRUE(IsNumeric(u"$FF"));
    EXPECT_TRUE(IsNumeric(u"0x1f"));
    // Leading spaces are allowed but trailing ones are not, in contrast to OrvoStrToInt below,
    // which accepts both.
    EXPECT_TRUE(IsNumeric(u"  7"));
    EXPECT_FALSE(IsNumeric(u"7 "));
    // All digits, yet too large for the integer conversion, so it does not count as numeric.
    EXPECT_FALSE(IsNumeric(u"99999999999999999999"));
    EXPECT_TRUE(IsNumeric(u"x12", -1, 2));
    EXPECT_FALSE(IsNumeric(u"12", -1, 3)); // empty range
    EXPECT_THROW(IsNumeric(u"12", -1, 0), EAssertionFailed);
    EXPECT_TRUE(IsAlpha(u"abcZ"));
    EXPECT_FALSE(IsAlpha(u"ab\u00E9"));
    // The range covers only the first 2 units and leaves out the accented letter that failed
    // above.
    EXPECT_TRUE(IsAlpha(u"ab\u00E9", 2, 1));
    EXPECT_TRUE(IsAlphaNumeric(u"a1"));
    EXPECT_TRUE(IsOctal(u"0717"));
    EXPECT_FALSE(IsOctal(u'8'));
    EXPECT_TRUE(IsHexidecimal(u"09afAF"));
    EXPECT_FALSE(IsHexidecimal(u"g"));
}

TEST(OvGlobalStrings, NumbersFromText) {
    EXPECT_EQ(OrvoStrToInt(u" 42 "), 42);
    EXPECT_EQ(OrvoStrToInt(u"$10"), 16);
    EXPECT_EQ(OrvoStrToInt(u"010"), 10); // a leading 0 is not octal
    EXPECT_EQ(OrvoStrToInt(u"x", 7), 7);
    // One more than the largest 32-bit value, so the default is returned instead of a wrapped
    // number.
    EXPECT_EQ(OrvoStrToInt(u"2147483648", 7), 7);
    EXPECT_THROW(OrvoStrToInt(u"abc"), EConvertError);
    EXPECT_THROW(OrvoStrToInt(u""), EConvertError);
    // The lowest value must parse although its digits without the sign do not fit in 64 bits.
    EXPECT_EQ(OrvoStrToInt64(u"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(OrvoStrToInt64(u"9223372036854775808", -1), -1);
    EXPECT_THROW(OrvoStrToInt64(u"1e3"), EConvertError);
    EXPECT_EQ(OrvoStrToStreamSize(u"\t100\r\n"), 100);
    EXPECT_EQ(OrvoStrToStreamSize(u"-", 5), 5);
}

TEST(OvGlobalStrings, LengthsAndHex) {
    // Counted from start 2 of 5 units: 5 - 2 + 1 = 4. A larger count, as in the next call, is
    // clipped to the same 4.
    EXPECT_EQ(OrvoLength(u"abcde", -1, 2), 4);
    EXPECT_EQ(OrvoLength(u"abcde", 10, 2), 4);
    EXPECT_EQ(OrvoLength(u"abcde", -1, 7), 0);
    // The largest start must not overflow in that sum; it is past the end and gives 0.
    EXPECT_EQ(OrvoLength(u"abcde", 2, INT32_MAX), 0);
    EXPECT_EQ(OrvoLength(u"abcde", 0, 1), 0);
    EXPECT_THROW(OrvoLength(u"abcde", -1, 0), EAssertionFailed);
    EXPECT_EQ(ToHex(TOvBytes{0x0A, 0xFF}), u"0AFF");
    // Here the start counts from 0, unlike the text ranges: one byte from index 1.
    EXPECT_EQ(ToHex(TOvBytes{0x0A, 0xFF}, 1, 1), u"FF");
    EXPECT_EQ(ToHex(TOvBytes{0x0A}, -1, 5), u"");
    EXPECT_EQ(ByteToHex(255), u"FF");
    EXPECT_EQ(ByteToHex(0), u"00");
    EXPECT_EQ(UInt32ToHex(0xC0A80001), u"C0A80001");
    EXPECT_EQ(LongWordToHex(1), u"00000001");
    const uint32_t Words[] = {0x12345678, 0xFF};
    // Each word is written lowest byte first, so 0x12345678 becomes 78563412, whereas UInt32ToHex
    // above puts the highest digits first.
    EXPECT_EQ(ToHex(Words), u"78563412FF000000");
}

TEST(OvGlobalStrings, SmallChoices) {
    EXPECT_EQ(OrvoMax(int64_t{-1}, int64_t{INT64_MAX}), INT64_MAX);
    EXPECT_EQ(OrvoMin(int32_t{-1}, int32_t{3}), -1);
    // 65535 would be -1 as a signed 16-bit value, so this shows that the comparison stays
    // unsigned.
    EXPECT_EQ(OrvoMax(uint16_t{1}, uint16_t{65535}), 65535);
    EXPECT_EQ(iif(true, 1, 2), 1);
    EXPECT_EQ(iif(false, u"a", u"b"), u"b");
    EXPECT_EQ(iif(false, string(u"a"), string(u"b")), u"b");
    EXPECT_EQ(iif(false, true, false), false);
}

TEST(OvGlobalStrings, StringListHelpers) {
    TStringList List;
    OrvoAddPair(List, u"Host", u"example");
    int Marker = 0;
    // The list hands back the very address it was given, so the optional object stays attached to
    // its line.
    OrvoAddPair(List, u"abc", u"1", &Marker);
    EXPECT_EQ(List[0], u"Host=example");
    EXPECT_EQ(List.Objects(1), &Marker);
    List.SetNameValueSeparator(u':');
    OrvoAddPair(List, u"X", u"y");
    EXPECT_EQ(List[2], u"X:y");
    // Restored because the name lookups further down split the first line, "Host=example", at this
    // separator.
    List.SetNameValueSeparator(u'=');

    TStringList Lines;
    Lines.Add(u"abc");
    EXPECT_EQ(OrvoIndexOf(Lines, u"ABC", false), 0);
    EXPECT_EQ(OrvoIndexOf(Lines, u"ABC", true), -1);
    EXPECT_EQ(OrvoIndexOf(Lines, u"abc", true), 0);
    // The case argument must win over the list's own setting, so the searches are repeated with
    // that setting reversed.
    Lines.SetCaseSensitive(true);
    EXPECT_EQ(OrvoIndexOf(Lines, u"ABC", false), 0);
    EXPECT_EQ(OrvoIndexOf(Lines, u"ABC", true), -1);

    EXPECT_EQ(OrvoIndexOfName(List, u"HOST", false), 0);
    EXPECT_EQ(OrvoIndexOfName(List, u"HOST", true), -1);
    EXPECT_EQ(OrvoIndexOfName(List, u"Host", true), 0);
    EXPECT_EQ(OrvoValueFromIndex(List, 0), u"example");
    // An index of -1, the result of a failed name lookup, gives an empty value; an index past the
    // end raises.
    EXPECT_EQ(OrvoValueFromIndex(List, -1), u"");
    EXPECT_THROW(OrvoValueFromIndex(List, 9), EStringListError);
}

TEST(OvGlobalStrings, EditingAndPaths) {
    string S = u"abcdef";
    OvDelete(S, 2, 2);
    EXPECT_EQ(S, u"adef");
    // The count is clipped to what remains: from position 3 of "adef" only "ef" is removed.
    OvDelete(S, 3, INT32_MAX);
    EXPECT_EQ(S, u"ad");
    // A start below 1, a start past the end and a negative count each leave the text alone.
    OvDelete(S, 0, 1);
    OvDelete(S, 3, 1);
    OvDelete(S, 1, -1);
    EXPECT_EQ(S, u"ad");
    OvInsert(u"XY", S, 2);
    EXPECT_EQ(S, u"aXYd");
    // Insert positions are clamped instead of refused: too low puts the text in front, too high
    // puts it at the end.
    OvInsert(u"<", S, INT32_MIN);
    OvInsert(u">", S, INT32_MAX);
    EXPECT_EQ(S, u"<aXYd>");
    EXPECT_EQ(OrvoIncludeTrailingPathDelimiter(u"/tmp"), u"/tmp/");
    EXPECT_EQ(OrvoIncludeTrailingPathDelimiter(u"/tmp/"), u"/tmp/");
    EXPECT_EQ(OrvoIncludeTrailingPathDelimiter(u""), u"/");
    EXPECT_EQ(OrvoExcludeTrailingPathDelimiter(u"/tmp/"), u"/tmp");
    EXPECT_EQ(OrvoExcludeTrailingPathDelimiter(u"/tmp"), u"/tmp");
    const auto Dir = std::filesystem::temp_directory_path();
    EXPECT_TRUE(OrvoDirectoryExists(Utf8ToString(Dir.string())));
    EXPECT_FALSE(OrvoDirectoryExists(Utf8ToString((Dir / "no-such-dir-ov").string())));
    Testing::ExpectRaises<EOvException>([] { ToDo(u"later"); },
                                        [](const auto& E) { EXPECT_EQ(E.Message(), u"later"); });
}

} // namespace
} // namespace Orvo
