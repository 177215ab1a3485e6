//===- Tests/Rtl/RtlClassesTest.cpp - Lists and string lists -------------===//
#include "Orvo/Rtl/RtlClasses.h"

#include "Orvo/Rtl/RtlString.h"

#include "Support/TestExceptions.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Orvo {
namespace {

TEST(RtlClasses, ListKeepsPointersInOrder) {
    int A = 0, B = 0, C = 0;
    TList List;
    EXPECT_EQ(List.Add(&A), 0);
    EXPECT_EQ(List.Add(&C), 1);
    // Inserting at 1 moves &C from index 1 to 2, so the list reads &A, &B, &C.
    List.Insert(1, &B);
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(List[1], &B);
    EXPECT_EQ(List.IndexOf(&C), 2);
    // Remove gives back the index the pointer had, here 0. &B and &C then fill indexes 0 and 1,
    // which makes 2 the first index that Get and Delete must reject.
    EXPECT_EQ(List.Remove(&A), 0);
    EXPECT_EQ(List.First(), &B);
    // &A has already left the list, so Extract reports that with nullptr instead of raising an
    // error.
    EXPECT_EQ(List.Extract(&A), nullptr);
    EXPECT_THROW(List.Get(2), EListError);
    EXPECT_THROW(List.Insert(-1, &A), EListError);
    EXPECT_THROW(List.Delete(2), EListError);
    List.Clear();
    EXPECT_THROW(List.Last(), EListError);
}

TEST(RtlClasses, StringListLinesAndObjects) {
    TStringList List;
    int One = 1, Two = 2;
    EXPECT_EQ(List.Add(u"b"), 0);
    EXPECT_EQ(List.AddObject(u"c", &Two), 1);
    List.InsertObject(0, u"a", &One);
    List.Insert(3, u"d");
    ASSERT_EQ(List.Count(), 4);
    EXPECT_EQ(List.Text(), u"a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(List.Objects(0), &One);
    EXPECT_EQ(List.Objects(2), &Two);
    EXPECT_EQ(List.Objects(3), nullptr);
    List.Delete(1);
    EXPECT_EQ(List[1], u"c");
    EXPECT_EQ(List.Objects(1), &Two); // objects move with their lines
    EXPECT_EQ(List.IndexOfObject(&Two), 1);
    EXPECT_THROW(List.Get(3), EStringListError);
    EXPECT_THROW(List.Insert(5, u"x"), EStringListError);
    EXPECT_THROW(List.Delete(-1), EStringListError);
    Testing::ExpectRaises<EStringListError>(
        [&] { List.Get(7); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"List index out of bounds (7)"); });
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
}

TEST(RtlClasses, NameValueAccess) {
    TStringList List;
    // The text mixes all three line ends, CR LF, LF and a lone CR, and its last line has none, yet
    // four lines must result. "Accept=text/html=1" also holds two separators; the name ends at the
    // first, and the second belongs to the value.
    List.SetText(u"Host=a\r\nAccept=text/html=1\nplain\rEmpty=");
    ASSERT_EQ(List.Count(), 4);
    EXPECT_EQ(List.Names(1), u"Accept");
    EXPECT_EQ(List.Names(2), u"");
    EXPECT_EQ(List.Values(u"accept"), u"text/html=1"); // case-insensitive by default
    EXPECT_EQ(List.ValueFromIndex(2), u"");
    EXPECT_EQ(List.ValueFromIndex(3), u"");
    EXPECT_EQ(List.ValueFromIndex(-1), u"");
    EXPECT_EQ(List.IndexOfName(u"EMPTY"), 3);
    EXPECT_EQ(List.IndexOfName(u"plain"), -1);
    List.SetValue(u"Host", u"b");
    EXPECT_EQ(List[0], u"Host=b");
    List.SetValue(u"New", u"v");
    EXPECT_EQ(List[4], u"New=v");
    List.SetValue(u"Host", u"");
    EXPECT_EQ(List.IndexOfName(u"Host"), -1);
    List.SetNameValueSeparator(u':');
    List.Add(u"X-A: 1");
    // Only the separator is cut off; the space after it stays part of the value.
    EXPECT_EQ(List.Values(u"x-a"), u" 1");
    EXPECT_EQ(List.Names(0), u""); // no ":" in "Accept=text/html=1"
}

TEST(RtlClasses, CaseSensitivityUsesTheLocaleComparison) {
    TStringList List;
    List.Add(u"\u00E9t\u00E9");
    EXPECT_EQ(List.IndexOf(u"\u00C9T\u00C9"), 0); // beyond ASCII
    // Ignoring case does not mean ignoring accents.
    EXPECT_EQ(List.IndexOf(u"ete"), -1);
    List.SetCaseSensitive(true);
    EXPECT_EQ(List.IndexOf(u"\u00C9T\u00C9"), -1);
    EXPECT_EQ(List.IndexOf(u"\u00E9t\u00E9"), 0);
}

TEST(RtlClasses, SortedListKeepsOrderAndSearchesByHalves) {
    TStringList List;
    List.SetSorted(true);
    int Object = 0;
    for (const char16_t* S : {u"delta", u"Alpha", u"charlie", u"bravo"}) {
        List.Add(S);
    }
    EXPECT_EQ(List.Text(), u"Alpha\r\nbravo\r\ncharlie\r\ndelta\r\n");
    EXPECT_EQ(List.IndexOf(u"CHARLIE"), 2);
    EXPECT_EQ(List.IndexOf(u"echo"), -1);
    // Duplicates are ignored by default, and the existing object stays.
    List.PutObject(1, &Object);
    // The ignored add returns the index of the line already there, 1 for "bravo", and the null
    // object does not replace the stored one.
    EXPECT_EQ(List.AddObject(u"Bravo", nullptr), 1);
    EXPECT_EQ(List.Count(), 4);
    EXPECT_EQ(List.Objects(1), &Object);
    List.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(List.Add(u"alpha"), EStringListError);
    List.SetDuplicates(TDuplicates::dupAccept);
    // The list now holds two lines that differ only in case, at indexes 0 and 1, ahead of "bravo".
    // Find must report the first of such equal lines.
    List.Add(u"alpha");
    EXPECT_EQ(List.Count(), 5);
    int32_t Index = -1;
    EXPECT_TRUE(List.Find(u"ALPHA", Index));
    EXPECT_EQ(Index, 0);
    // On a miss, Index receives the place where the line would go: "b" sorts after both alphas and
    // before "bravo", hence 2.
    EXPECT_FALSE(List.Find(u"b", Index));
    EXPECT_EQ(Index, 2);
    // A caller may not choose a position while the list is sorted, as that could break the order
    // the search by halves depends on.
    EXPECT_THROW(List.Insert(0, u"x"), EStringListError);
    EXPECT_THROW(List.Put(0, u"x"), EStringListError);
    // Turning sorting on sorts what is there.
    TStringList Later;
    Later.Add(u"b");
    Later.Add(u"a");
    Later.SetSorted(true);
    EXPECT_EQ(Later[0], u"a");
}

TEST(RtlClasses, UpdateCountAndChangeEvents) {
    TStringList List;
    int Changing = 0, Changed = 0;
    List.OnChanging = [&](TStringList&) { ++Changing; };
    List.OnChange = [&](TStringList&) { ++Changed; };
    List.Add(u"a");
    EXPECT_EQ(Changing, 1);
    EXPECT_EQ(Changed, 1);
    List.BeginUpdate();
    List.BeginUpdate();
    EXPECT_EQ(List.UpdateCount(), 2);
    EXPECT_EQ(Changing, 2); // the update as a whole is announced once
    // Changes made inside the update raise no OnChange of their own. Changed stays at 1 through
    // the inner EndUpdate and rises only when the outer one brings the count to 0.
    List.Add(u"b");
    List.Delete(0);
    List.EndUpdate();
    EXPECT_EQ(List.UpdateCount(), 1);
    EXPECT_EQ(Changed, 1);
    List.EndUpdate();
    EXPECT_EQ(List.UpdateCount(), 0);
    EXPECT_EQ(Changed, 2);
    List.EndUpdate(); // unbalanced: ignored
    EXPECT_EQ(List.UpdateCount(), 0);
    EXPECT_EQ(Changed, 2);
}

TEST(RtlClasses, AddStringsOfItselfDoublesOnce) {
    TStringList List;
    List.Add(u"a");
    List.Add(u"b");
    // Source and target are the same list, so a loop that rechecked the growing count would never
    // end; exactly the two original lines must be appended.
    List.AddStrings(List);
    EXPECT_EQ(List.Text(), u"a\r\nb\r\na\r\nb\r\n");
    TStringList Copy;
    Copy.Assign(List);
    EXPECT_EQ(Copy.Count(), 4);
}

TEST(RtlClasses, FileRoundTrip) {
    const Testing::TTempDir Dir;
    const auto Path = Dir / "rtlclasses-test.txt";
    TStringList List;
    List.Add(u"\u00E9t\u00E9");
    List.Add(u"two");
    const string Name = AsciiToString(Path.string());
    List.SaveToFile(Name);
    TStringList Read;
    Read.LoadFromFile(Name);
    EXPECT_EQ(Read.Text(), List.Text());
    std::filesystem::remove(Path);
    EXPECT_THROW(Read.LoadFromFile(Name), EFOpenError);
}

// A name with an embedded NUL or an unpaired surrogate names no file: the
// system's byte form would cut it short or replace the surrogate, and so name
// another file. Saving must create nothing, loading must not read that file.
TEST(RtlClasses, NamesWithoutAFileFormOpenNothing) {
    const Testing::TTempDir Dir;
    const auto Plain = Dir / "plain.txt";
    const string PlainName = AsciiToString(Plain.string());
    TStringList Kept;
    Kept.Add(u"kept");
    Kept.SaveToFile(PlainName);
    // This file is the decoy for the surrogate case: a conversion that replaced U+D800 with U+FFFD
    // would land on it. "plain.txt" plays the same part for the name cut at the NUL.
    const auto Replaced = Dir / "odd\xEF\xBF\xBD"; // "odd" and U+FFFD in UTF-8
    Kept.SaveToFile(Utf8ToString(Replaced.string()));
    const struct {
        string Name;
    } Cases[] = {
        {PlainName + string(1, u'\0') + u"more"},
        {AsciiToString((Dir / "odd").string()) + u"\xD800"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(StringToUtf8(Case.Name));
        TStringList List;
        List.Add(u"other");
        EXPECT_THROW(List.LoadFromFile(Case.Name), EFOpenError);
        // A failed load must leave the list's lines as they were.
        EXPECT_EQ(List.Text(), u"other\r\n");
        EXPECT_THROW(List.SaveToFile(Case.Name), EFCreateError);
        TStringList Read;
        // Both decoys are read back because a save that reached one would have overwritten "kept"
        // with "other".
        Read.LoadFromFile(PlainName);
        EXPECT_EQ(Read.Text(), u"kept\r\n");
        Read.LoadFromFile(Utf8ToString(Replaced.string()));
        EXPECT_EQ(Read.Text(), u"kept\r\n");
    }
}

// A directory opens on this platform and fails only when read; loading one
// must raise the library's open error and keep the lines the list holds.
TEST(RtlClasses, LoadingADirectoryIsAnOpenError) {
    const Testing::TTempDir Dir;
    const auto Path = Dir / "rtlclasses-test-dir";
    std::filesystem::create_directories(Path);
    TStringList List;
    List.Add(u"kept");
    try {
        List.LoadFromFile(AsciiToString(Path.string()));
        // ADD_FAILURE records the failure without leaving the test, so the directory is still
        // removed and the list still checked.
        ADD_FAILURE() << "loading a directory succeeded";
    } catch (const EFOpenError&) {
    } catch (const std::exception& E) {
        ADD_FAILURE() << "escaped: " << E.what();
    }
    std::filesystem::remove(Path);
    EXPECT_EQ(List.Text(), u"kept\r\n");
}

} // namespace
} // namespace Orvo

TEST(RtlClasses, SavingToAFullDeviceIsAWriteError) {
    using namespace Orvo;
    // The device refuses every write with "no space left", as a full disk does.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    TStringList List;
    // The list needs a line to write, since the device can be opened and only refuses the data.
    // That is why EWriteError is expected and not EFCreateError.
    List.Add(u"line");
    EXPECT_THROW(List.SaveToFile(u"/dev/full"), EWriteError);
}
