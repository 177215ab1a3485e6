//===- Tests/Rtl/RtlStrUtilsTest.cpp - The runtime's string routines -----===//
#include "Orvo/Rtl/RtlStrUtils.h"

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlFileUtils.h"
#include "Orvo/Rtl/RtlString.h"

#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace Orvo {
namespace {

using namespace std::literals;

TEST(RtlStrUtils, FindCodeUnitAgreesWithAPlainScan) {
    // Every length up to a few vector blocks, the needle at every position.
    for (size_t Length = 0; Length < 40; ++Length) {
        // When At equals Length no needle is planted, and the expected result is the length
        // itself: that is how FindCodeUnit reports "not found". Length 0 covers the empty text.
        for (size_t At = 0; At <= Length; ++At) {
            string Text(Length, u'a');
            if (At < Length) {
                Text[At] = u'\xFFFF';
            }
            EXPECT_EQ(FindCodeUnit(Text.data(), Text.size(), u'\xFFFF'), At) << Length << " " << At;
        }
    }
}

// Positions are 1-based and 0 means not found. The optional third argument is where the search
// starts, but the result still counts from the start of the text: in "abcbc" from 3, the match at
// 2 is passed over and 4 is returned. An offset of 0 or one past the end gives 0 instead of an
// error, and so does an empty needle.
TEST(RtlStrUtils, Pos) {
    EXPECT_EQ(Pos(u"b", u"abc"), 2);
    EXPECT_EQ(Pos(u"bc", u"abcbc", 3), 4);
    EXPECT_EQ(Pos(u"", u"abc"), 0);
    EXPECT_EQ(Pos(u"a", u""), 0);
    EXPECT_EQ(Pos(u"a", u"abc", 0), 0);
    EXPECT_EQ(Pos(u"a", u"abc", INT32_MAX), 0);
    EXPECT_EQ(Pos(u"abcd", u"abc"), 0);
    // The s suffix keeps the NUL in the string; a plain literal would end there and search for
    // nothing.
    EXPECT_EQ(Pos(u"\0"s, u"a\0"s), 2);
    // AnsiPos refuses a match that would split a surrogate pair, so neither half is found on its
    // own, while the whole pair is.
    EXPECT_EQ(AnsiPos(u"\xDE00", u"\xD83D\xDE00"), 0); // inside a pair
    EXPECT_EQ(AnsiPos(u"\xD83D", u"\xD83D\xDE00"), 0);
    EXPECT_EQ(AnsiPos(u"\xD83D\xDE00", u"x\xD83D\xDE00"), 2);
    EXPECT_EQ(AnsiPos(u"b", u"abc"), 2);
}

TEST(RtlStrUtils, TrimAndAsciiCase) {
    // NUL and control characters count as blanks at both ends; the blank between "a" and "b"
    // stays.
    EXPECT_EQ(Trim(u"\t a b \r\n"), u"a b");
    EXPECT_EQ(Trim(u"\0 x\0"s), u"x");
    EXPECT_EQ(Trim(u"   "), u"");
    EXPECT_EQ(TrimLeft(u"  a "), u"a ");
    EXPECT_EQ(TrimRight(u"  a "), u"  a");
    // Only ASCII letters change here; the accented letter is left alone, unlike in the locale
    // routines.
    EXPECT_EQ(UpperCase(u"az\u00E9AZ"), u"AZ\u00E9AZ");
    EXPECT_EQ(LowerCase(u"AZ\u00C9az"), u"az\u00C9az");
}

TEST(RtlStrUtils, LocaleCaseAndComparison) {
    // Case mapping can change the length: six code units become seven here, and the single one in
    // the next line becomes two. The result cannot be written over the source in place.
    EXPECT_EQ(AnsiUpperCase(u"stra\u00DFe"), u"STRASSE");
    EXPECT_EQ(AnsiLowerCase(u"\u0130"), u"i\u0307"); // root locale, not Turkish
    EXPECT_EQ(AnsiUpperCase(u""), u"");
    EXPECT_EQ(AnsiUpperCase(u"a\0b"s), u"A\0B"s);
    EXPECT_EQ(AnsiCompareText(u"abc", u"ABC"), 0);
    // By code point "B" (0x42) would sort before "a" (0x61); the collation puts the letter a
    // first.
    EXPECT_LT(AnsiCompareText(u"a", u"B"), 0); // not code-point order
    EXPECT_GT(AnsiCompareText(u"b", u"A"), 0);
    // The NUL takes part in the comparison, so the text is not cut at it.
    EXPECT_NE(AnsiCompareText(u"a\0"s, u"a"), 0);
    EXPECT_LT(AnsiCompareStr(u"a", u"B"), 0);
    EXPECT_NE(AnsiCompareStr(u"a", u"A"), 0);
    EXPECT_EQ(AnsiCompareStr(u"", u""), 0);
    EXPECT_LT(AnsiCompareStr(u"", u"a"), 0);
    // Antisymmetric on a mixed set, so sorting is well defined.
    const string Texts[] = {u"a", u"A", u"\u00E1", u"b", u"a\0"s, u"\xD800", u"", u"ab"};
    for (const string& X : Texts) {
        for (const string& Y : Texts) {
            // X and Y also meet as the same text, where equality with its own negation forces the
            // result to 0. The lone surrogate is in the set to show that malformed text keeps the
            // order consistent.
            EXPECT_EQ(AnsiCompareStr(X, Y), -AnsiCompareStr(Y, X));
            EXPECT_EQ(AnsiCompareText(X, Y), -AnsiCompareText(Y, X));
        }
    }
}

TEST(RtlStrUtils, StringReplaceFlags) {
    struct TCase {
        string Text, Old, New;
        TReplaceFlags Flags;
        string Result;
    };
    // Without rfReplaceAll only the first match changes. Matches do not overlap: in "aaa" the
    // first two letters become "b" and the search goes on behind them, giving "ba". Ignoring case
    // covers accented letters too. An empty Old matches nothing, so the text comes back unchanged.
    const TCase Cases[] = {
        {u"a.b.c", u".", u"-", {}, u"a-b.c"},
        {u"a.b.c", u".", u"-", rfReplaceAll, u"a-b-c"},
        {u"aAa", u"a", u"x", rfReplaceAll, u"xAx"},
        {u"aAa", u"a", u"x", rfReplaceAll | rfIgnoreCase, u"xxx"},
        {u"Hello", u"LL", u"_", rfIgnoreCase, u"He_o"},
        {u"\u00C9t\u00E9", u"\u00E9", u"e", rfReplaceAll | rfIgnoreCase, u"ete"},
        {u"abc", u"", u"x", rfReplaceAll, u"abc"},
        {u"aaa", u"aa", u"b", rfReplaceAll, u"ba"},
        {u"ab", u"abc", u"x", rfReplaceAll, u"ab"},
        {u"x", u"x", u"", rfReplaceAll, u""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.Text + u"/" + C.Old));
        EXPECT_EQ(StringReplace(C.Text, C.Old, C.New, C.Flags), C.Result);
    }
}

TEST(RtlStrUtils, DeleteAndInsertClip) {
    struct TDelete {
        int32_t Index, Count;
        const char16_t* Result;
    };
    // Index is 1-based, and an index or count outside the text is clipped or ignored: {4, 9}
    // removes only "d". Index 0 deletes nothing, while Insert below takes 0 as the front. With
    // both values at INT32_MAX their sum does not fit in 32 bits, so the end must not be computed
    // that way.
    const TDelete Deletes[] = {
        {1, 1, u"bcd"},     {2, 2, u"ad"},   {4, 9, u"abc"},   {5, 1, u"abcd"},
        {0, 2, u"abcd"},    {1, 0, u"abcd"}, {1, -1, u"abcd"}, {INT32_MAX, INT32_MAX, u"abcd"},
        {1, INT32_MAX, u""}};
    for (const TDelete& D : Deletes) {
        SCOPED_TRACE(testing::Message() << D.Index << "," << D.Count);
        // Delete edits its argument in place, so every case needs a fresh string.
        string S = u"abcd";
        Delete(S, D.Index, D.Count);
        EXPECT_EQ(S, D.Result);
    }
    struct TInsert {
        int32_t Index;
        const char16_t* Result;
    };
    // An index past the end appends, and one below 1 inserts at the front, down to INT32_MIN,
    // where subtracting 1 would overflow.
    const TInsert Inserts[] = {{1, u"-ab"}, {2, u"a-b"}, {3, u"ab-"},
                               {4, u"ab-"}, {0, u"-ab"}, {INT32_MIN, u"-ab"}};
    for (const TInsert& I : Inserts) {
        SCOPED_TRACE(I.Index);
        string S = u"ab";
        Insert(u"-", S, I.Index);
        EXPECT_EQ(S, I.Result);
    }
}

// The framework builds a new fixture object for each test, so every test gets its own FDir and no
// files carry over from another.
class RtlFileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(FDir / "sub");
        // The temporary stream is closed at the end of the statement, so the content is written
        // before a test looks at the file.
        std::ofstream(FDir / "file.txt") << "x";
    }
    string Name(const char* ARelative) const { return FDir.Name(ARelative); }
    Testing::TTempDir FDir;
};

TEST_F(RtlFileUtilsTest, FileAndDirectoryQueries) {
    EXPECT_TRUE(DirectoryExists(Name("sub")));
    EXPECT_FALSE(DirectoryExists(Name("file.txt")));
    EXPECT_TRUE(FileExists(Name("file.txt")));
    EXPECT_FALSE(FileExists(Name("sub")));
    EXPECT_FALSE(FileExists(Name("missing")));
    EXPECT_FALSE(DirectoryExists(u""));
    // A NUL would cut the name short in the platform call: refused instead.
    EXPECT_FALSE(DirectoryExists(Name("sub") + u"\0/missing"s));
    EXPECT_FALSE(FileExists(Name("file.txt") + u"\0"s));
    // A lone surrogate has no valid UTF-8 form, so this name cannot stand for the file; dropping
    // the bad unit would wrongly find file.txt.
    EXPECT_FALSE(FileExists(Name("file.txt") + u"\xD800"));
}

TEST_F(RtlFileUtilsTest, LinksFollowedOrNot) {
    std::error_code Error;
    // The overload with an error code does not throw, so a system that forbids links skips the
    // test. The calls after it do throw, as links are known to work by then.
    std::filesystem::create_directory_symlink(FDir / "sub", FDir / "dirlink", Error);
    if (Error) {
        GTEST_SKIP() << "symbolic links cannot be made here: " << Error.message();
    }
    std::filesystem::create_symlink(FDir / "file.txt", FDir / "filelink");
    // "gone" is never created, so following this link leads nowhere. The second argument of the
    // queries decides whether the link or its target is examined.
    std::filesystem::create_symlink(FDir / "gone", FDir / "dangling");
    EXPECT_TRUE(DirectoryExists(Name("dirlink"), true));
    EXPECT_TRUE(DirectoryExists(Name("dirlink"), false)); // a directory link
    EXPECT_TRUE(FileExists(Name("filelink"), true));
    EXPECT_FALSE(FileExists(Name("dangling"), true));
    EXPECT_TRUE(FileExists(Name("dangling"), false)); // the link itself exists
    EXPECT_FALSE(DirectoryExists(Name("dangling"), true));
}

TEST(RtlFileUtils, TrailingDelimiters) {
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"a"), u"a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(u"a/"), u"a/");
    // An empty path becomes "/", which is the root and not the current directory; callers that
    // mean the latter must handle the empty case first.
    EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"/");
    // Just one delimiter is removed, so a doubled one leaves "a/".
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u"a//"), u"a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter(u""), u"");
}

} // namespace
} // namespace Orvo

namespace Orvo {
namespace {

using namespace std::literals;

// Each thread has its own collators: comparisons from many threads at once
// must agree with the same comparisons made on one.
TEST(RtlStrUtils, ConcurrentComparisonsAgree) {
    const string Texts[] = {u"Host", u"host", u"\u00E9t\u00E9", u"ETE", u"a\0"s, u"b"};
    // The 36 results are stored row by row before any thread starts. The threads only read them,
    // so no lock is needed.
    std::vector<int32_t> Expected;
    for (const string& A : Texts) {
        for (const string& B : Texts) {
            Expected.push_back(AnsiCompareText(A, B));
        }
    }
    std::atomic<int> Mismatches{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T) {
        // Capturing by reference is sound because all threads are joined before these locals go
        // out of scope.
        Threads.emplace_back([&] {
            for (int Round = 0; Round < 200; ++Round) {
                // The index restarts each round and must walk the pairs in the same order in which
                // Expected was filled.
                size_t I = 0;
                for (const string& A : Texts) {
                    for (const string& B : Texts) {
                        if (AnsiCompareText(A, B) != Expected[I++]) {
                            // Four threads may count at once, so the counter is atomic; the single
                            // check follows after the join.
                            ++Mismatches;
                        }
                    }
                }
            }
        });
    }
    for (auto& T : Threads) {
        // Joining comes before the count is read, so it is final by then. A thread destroyed while
        // still joinable would end the program.
        T.join();
    }
    EXPECT_EQ(Mismatches.load(), 0);
}

} // namespace
} // namespace Orvo
