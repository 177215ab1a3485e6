//===- Orvo/Rtl/RtlClasses.cpp - Lists and string lists -----------------------===//
#include "Orvo/Rtl/RtlClasses.h"

#include "Orvo/Rtl/RtlFileUtils.h"
#include "Orvo/Rtl/RtlFormat.h"
#include "Orvo/Rtl/RtlStrUtils.h"
#include "Orvo/Rtl/RtlString.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace Orvo {

namespace {

// UTF-16 text of a file's bytes: a byte-order mark decides; otherwise UTF-8
// when the bytes are valid UTF-8, else Latin-1.
string DecodeFileText(const std::string& ABytes) {
    // The cast to an unsigned byte matters: a plain char may be negative, and 0xEF would then
    // never compare equal.
    auto Byte = [&](size_t I) { return static_cast<uint8_t>(ABytes[I]); };
    if (ABytes.size() >= 3 && Byte(0) == 0xEF && Byte(1) == 0xBB && Byte(2) == 0xBF) {
        return Utf8ToString(std::string_view(ABytes).substr(3));
    }
    if (ABytes.size() >= 2 &&
        ((Byte(0) == 0xFF && Byte(1) == 0xFE) || (Byte(0) == 0xFE && Byte(1) == 0xFF))) {
        const bool Little = Byte(0) == 0xFF;
        string Text;
        // Two bytes make one UTF-16 unit, so surrogate pairs pass through unit by unit. After the
        // mark FF FE, the bytes 41 00 give 0x0041; after FE FF, the same unit is stored as 00 41.
        // The bound I + 1 keeps an odd last byte from being read as half a unit.
        for (size_t I = 2; I + 1 < ABytes.size(); I += 2) {
            Text.push_back(Little ? static_cast<char16_t>(Byte(I) | (Byte(I + 1) << 8))
                                  : static_cast<char16_t>((Byte(I) << 8) | Byte(I + 1)));
        }
        return Text;
    }
    string Text = Utf8ToString(ABytes);
    // U+FFFD alone does not prove bad input, since a file may really contain it. The round trip
    // decides: EF BF BD encodes back to the same bytes and stays UTF-8, while a lone E9 comes back
    // as EF BF BD, differs, and sends the whole file to the Latin-1 reading.
    if (Text.find(u'\xFFFD') != string::npos && StringToUtf8(Text) != ABytes) {
        return AsciiToString(ABytes);
    }
    return Text;
}

[[noreturn]] void RaiseOpenError(const string& AFileName) {
    throw EFOpenError(u"Cannot open file \"" + AFileName + u"\"");
}

// The system's bytes for a file name; false when the name has none: an
// embedded NUL would cut the name short and an unpaired surrogate would come
// out as U+FFFD, and either would open another file.
bool FileNameBytes(const string& AFileName, std::string& VBytes) {
    if (AFileName.find(u'\0') != string::npos) {
        return false;
    }
    VBytes = StringToUtf8(AFileName);
    // Converting back and comparing detects any name that the UTF-8 form cannot carry exactly.
    // VBytes is written even when the result is false, so callers must test the result first.
    return Utf8ToString(VBytes) == AFileName;
}

// The whole content of the file. A directory opens on this platform and fails
// only at the first read, so it is refused beforehand like a file that cannot
// be opened. Reads go through istream::read, which turns the exceptions of the
// file buffer into its bad state; no standard exception leaves here.
std::string ReadFileBytes(const string& AFileName) {
    std::string Path;
    if (!FileNameBytes(AFileName, Path) || DirectoryExists(AFileName)) {
        RaiseOpenError(AFileName);
    }
    std::ifstream File(Path, std::ios::binary);
    if (!File) {
        RaiseOpenError(AFileName);
    }
    std::string Bytes;
    std::array<char, 65536> Chunk;
    // The last chunk is usually short, which makes read() report failure although bytes arrived;
    // gcount() keeps them. A file of 70000 bytes gives 65536, then 4464, then 0, which ends the
    // loop.
    while (File.read(Chunk.data(), Chunk.size()) || File.gcount() > 0) {
        Bytes.append(Chunk.data(), static_cast<size_t>(File.gcount()));
    }
    // Reaching the end sets the eof and fail bits in normal use, so only the bad bit tells a real
    // read error.
    if (File.bad()) {
        throw EReadError(u"Stream read error");
    }
    return Bytes;
}

} // namespace

// ---- TList ------------------------------------------------------------------

void CheckListIndex(int32_t AIndex, int32_t ALimit) {
    // ALimit is exclusive. Access passes Count(), while insertion passes Count() + 1 so that the
    // position just past the last item is accepted.
    if (AIndex < 0 || AIndex >= ALimit) {
        EListError::Toss(u"List index out of bounds (" + IntToStr(AIndex) + u")");
    }
}

int32_t TList::Add(void* AItem) {
    FItems.push_back(AItem);
    return Count() - 1;
}

void TList::Insert(int32_t AIndex, void* AItem) {
    CheckListIndex(AIndex, Count() + 1);
    FItems.insert(FItems.begin() + AIndex, AItem);
}

void TList::Delete(int32_t AIndex) {
    CheckListIndex(AIndex, Count());
    FItems.erase(FItems.begin() + AIndex);
}

// Removes the first match only and returns the index it had before removal, or -1 when the item is
// not in the list.
int32_t TList::Remove(void* AItem) {
    const int32_t Index = IndexOf(AItem);
    if (Index >= 0) {
        Delete(Index);
    }
    return Index;
}

// The result is the item itself if it was removed. A stored null gives nullptr as well, so that
// result does not tell whether something was removed.
void* TList::Extract(void* AItem) {
    return Remove(AItem) >= 0 ? AItem : nullptr;
}

// Compares the pointers themselves, not what they point to.
int32_t TList::IndexOf(const void* AItem) const {
    auto It = std::find(FItems.begin(), FItems.end(), AItem);
    return It == FItems.end() ? -1 : static_cast<int32_t>(It - FItems.begin());
}

void* TList::Get(int32_t AIndex) const {
    CheckListIndex(AIndex, Count());
    return FItems[static_cast<size_t>(AIndex)];
}

void TList::Put(int32_t AIndex, void* AItem) {
    CheckListIndex(AIndex, Count());
    FItems[static_cast<size_t>(AIndex)] = AItem;
}

// ---- TStrings ---------------------------------------------------------------

void TStrings::IndexError(int32_t AIndex) {
    throw EStringListError(u"List index out of bounds (" + IntToStr(AIndex) + u")");
}

int32_t TStrings::Add(const string& AText) {
    const int32_t Index = Count();
    Insert(Index, AText);
    return Index;
}

// The object goes to the index that Add reports, not to the end, because a sorted list places the
// text elsewhere.
int32_t TStrings::AddObject(const string& AText, TObjectRef AObject) {
    const int32_t Index = Add(AText);
    PutObject(Index, AObject);
    return Index;
}

void TStrings::InsertObject(int32_t AIndex, const string& AText, TObjectRef AObject) {
    Insert(AIndex, AText);
    PutObject(AIndex, AObject);
}

void TStrings::AddStrings(const TStrings& AOther) {
    // Stands outside the try block: if it throws, the count has not risen and there is no update
    // to end. From here on, both the normal and the failing path must call EndUpdate exactly once.
    BeginUpdate();
    try {
        // The count is taken first: AOther may be this list.
        const int32_t Count = AOther.Count();
        for (int32_t I = 0; I < Count; ++I) {
            AddObject(AOther.Get(I), AOther.GetObject(I));
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Assign(const TStrings& AOther) {
    // Without this test, Clear would empty the source before it is copied.
    if (&AOther == this) {
        return;
    }
    BeginUpdate();
    try {
        Clear();
        // The separator and the line break travel with the lines; sorting, duplicate and case
        // settings of the target are left alone here.
        FNameValueSeparator = AOther.FNameValueSeparator;
        FLineBreak = AOther.FLineBreak;
        // Opens a nested update, which raises the count to at least 2 and back, so no change is
        // signalled before the outer EndUpdate.
        AddStrings(AOther);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int32_t TStrings::CompareStrings(const string& A, const string& B) const {
    return AnsiCompareText(A, B);
}

int32_t TStrings::IndexOf(const string& AText) const {
    for (int32_t I = 0; I < Count(); ++I) {
        if (CompareStrings(Get(I), AText) == 0) {
            return I;
        }
    }
    return -1;
}

int32_t TStrings::IndexOfObject(TObjectRef AObject) const {
    for (int32_t I = 0; I < Count(); ++I) {
        if (GetObject(I) == AObject) {
            return I;
        }
    }
    return -1;
}

// The name is what stands before the first separator, and lines without one are skipped. With '='
// as separator, "a=b=c" has the name "a" and the value "b=c". The first matching line wins.
int32_t TStrings::IndexOfName(const string& AName) const {
    for (int32_t I = 0; I < Count(); ++I) {
        const string Line = Get(I);
        const size_t Sep = Line.find(FNameValueSeparator);
        if (Sep != string::npos && CompareStrings(Line.substr(0, Sep), AName) == 0) {
            return I;
        }
    }
    return -1;
}

string TStrings::Names(int32_t AIndex) const {
    const string Line = Get(AIndex);
    const size_t Sep = Line.find(FNameValueSeparator);
    return Sep == string::npos ? string() : Line.substr(0, Sep);
}

string TStrings::Values(const string& AName) const {
    const int32_t Index = IndexOfName(AName);
    return Index < 0 ? string() : ValueFromIndex(Index);
}

// An empty value means removal: the line is deleted if the name exists, and nothing is added if it
// does not. Otherwise the first line with that name is replaced whole, or a new one added.
void TStrings::SetValue(const string& AName, const string& AValue) {
    const int32_t Index = IndexOfName(AName);
    if (AValue.empty()) {
        if (Index >= 0) {
            Delete(Index);
        }
        return;
    }
    const string Line = AName + FNameValueSeparator + AValue;
    if (Index < 0) {
        Add(Line);
    } else {
        Put(Index, Line);
    }
}

string TStrings::ValueFromIndex(int32_t AIndex) const {
    // A negative index, such as a failed IndexOfName, yields an empty string here; one past the
    // end still goes to Get and its check.
    if (AIndex < 0) {
        return {};
    }
    const string Line = Get(AIndex);
    const size_t Sep = Line.find(FNameValueSeparator);
    return Sep == string::npos ? string() : Line.substr(Sep + 1);
}

// Each line is followed by the line break, the last one too, so a list holding one empty string
// differs from an empty list.
string TStrings::Text() const {
    string Result;
    for (int32_t I = 0; I < Count(); ++I) {
        Result += Get(I);
        Result += FLineBreak;
    }
    return Result;
}

// Splits at CR, LF or CR LF. "a\r\n\nb" gives "a", "" and "b": the pair after "a" counts once, and
// the lone LF ends an empty line. A break at the very end adds no further line. The list is
// cleared before AText is read, so the view must not point into this list's own strings.
void TStrings::SetText(string_view AText) {
    BeginUpdate();
    try {
        Clear();
        size_t Start = 0;
        while (Start < AText.size()) {
            size_t End = Start;
            while (End < AText.size() && AText[End] != u'\r' && AText[End] != u'\n') {
                ++End;
            }
            Add(string(AText.substr(Start, End - Start)));
            // CR is tested before LF, so CR LF is consumed as one break, while LF CR counts as
            // two.
            if (End < AText.size() && AText[End] == u'\r') {
                ++End;
            }
            if (End < AText.size() && AText[End] == u'\n') {
                ++End;
            }
            Start = End;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::BeginUpdate() {
    // The state changes before the count rises, so that "changing" is still
    // signalled for the update as a whole.
    if (FUpdateCount == 0) {
        SetUpdateState(true);
    }
    ++FUpdateCount;
}

// Only the outermost call signals the change. The count is already 0 when SetUpdateState runs,
// which lets the notification through; a call without a matching BeginUpdate does nothing.
void TStrings::EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        SetUpdateState(false);
    }
}

void TStrings::LoadFromFile(const string& AFileName) {
    // The file is read and decoded in full before SetText clears the list, so a failed read leaves
    // the old lines in place.
    SetText(DecodeFileText(ReadFileBytes(AFileName)));
}

void TStrings::SaveToFile(const string& AFileName) const {
    std::string Path;
    std::ofstream File;
    // A name that cannot be converted leaves the stream closed and so ends in the same error as a
    // failed open.
    if (FileNameBytes(AFileName, Path)) {
        File.open(Path, std::ios::binary | std::ios::trunc);
    }
    if (!File.is_open()) {
        throw EFCreateError(u"Cannot create file \"" + AFileName + u"\"");
    }
    // No byte-order mark is written; LoadFromFile recognises the result by its being valid UTF-8.
    const std::string Bytes = StringToUtf8(Text());
    File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    File.close(); // flushes: a full disk shows here, not as a silent success
    if (File.fail()) {
        throw EWriteError(u"Stream write error");
    }
}

// ---- TStringList ------------------------------------------------------------

void TStringList::CheckIndex(int32_t AIndex, int32_t ALimit) const {
    if (AIndex < 0 || AIndex >= ALimit) {
        IndexError(AIndex);
    }
}

inline void TStringList::Changing() {
    // Inside an update the count is above 0 and single changes stay silent; SetUpdateState reports
    // the update as a whole.
    if (UpdateCount() == 0 && OnChanging) {
        OnChanging(*this);
    }
}

inline void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange) {
        OnChange(*this);
    }
}

void TStringList::SetUpdateState(bool AUpdating) {
    if (AUpdating) {
        Changing();
    } else {
        Changed();
    }
}

string TStringList::Get(int32_t AIndex) const {
    CheckIndex(AIndex, Count());
    return FItems[static_cast<size_t>(AIndex)].Text;
}

// Guards the calls that let the caller choose position or text, since either could break the order
// that Find relies on.
void TStringList::CheckUnsorted() const {
    if (FSorted) {
        throw EStringListError(u"Operation not allowed on sorted list");
    }
}

void TStringList::Put(int32_t AIndex, const string& AText) {
    // Both checks come before Changing, so a refused call signals nothing.
    CheckUnsorted();
    CheckIndex(AIndex, Count());
    Changing();
    FItems[static_cast<size_t>(AIndex)].Text = AText;
    Changed();
}

TObjectRef TStringList::GetObject(int32_t AIndex) const {
    CheckIndex(AIndex, Count());
    return FItems[static_cast<size_t>(AIndex)].Object;
}

// Allowed on a sorted list, because objects take no part in the ordering.
void TStringList::PutObject(int32_t AIndex, TObjectRef AObject) {
    CheckIndex(AIndex, Count());
    Changing();
    FItems[static_cast<size_t>(AIndex)].Object = AObject;
    Changed();
}

// Callers must have validated AIndex. There is no sorted check here, because AddItem uses this to
// insert at the place Find has chosen.
void TStringList::InsertItem(int32_t AIndex, string&& AText, TObjectRef AObject) {
    Changing();
    if (static_cast<size_t>(AIndex) == FItems.size()) {
        FItems.emplace_back(std::move(AText), AObject);
    } else {
        FItems.insert(FItems.begin() + AIndex, TItem{std::move(AText), AObject});
    }
    Changed();
}

void TStringList::Insert(int32_t AIndex, const string& AText) {
    InsertObject(AIndex, AText, nullptr);
}

void TStringList::InsertObject(int32_t AIndex, const string& AText, TObjectRef AObject) {
    CheckUnsorted();
    CheckIndex(AIndex, Count() + 1);
    // The copy is made before the list changes, so AText may refer to a string held by the list
    // itself.
    InsertItem(AIndex, string(AText), AObject);
}

int32_t TStringList::Add(const string& AText) {
    return AddObject(AText, nullptr);
}

int32_t TStringList::AddObject(const string& AText, TObjectRef AObject) {
    return AddItem(string(AText), AObject);
}

int32_t TStringList::AddObject(string&& AText, TObjectRef AObject) {
    return AddItem(std::move(AText), AObject);
}

int32_t TStringList::AddItem(string&& AText, TObjectRef AObject) {
    if (!FSorted) {
        // Appending: no index to check and nothing to shift; inside an update
        // the two notifications are only the update-count test.
        Changing();
        FItems.emplace_back(std::move(AText), AObject);
        Changed();
        return static_cast<int32_t>(FItems.size()) - 1;
    }
    int32_t Index = 0;
    // Find sets Index even on a miss, to the place where the text keeps the order.
    if (Find(AText, Index)) {
        switch (FDuplicates) {
        case TDuplicates::dupIgnore:
            // The existing entry stays as it is: AObject is not stored and no change is signalled.
            return Index;
        case TDuplicates::dupError:
            throw EStringListError(u"String list does not allow duplicates");
        case TDuplicates::dupAccept:
            // The new item goes in front of its equals, since Find then reports the first of them.
            break;
        }
    }
    InsertItem(Index, std::move(AText), AObject);
    return Index;
}

void TStringList::Delete(int32_t AIndex) {
    CheckIndex(AIndex, Count());
    Changing();
    FItems.erase(FItems.begin() + AIndex);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list signals no change.
    if (FItems.empty()) {
        return;
    }
    Changing();
    FItems.clear();
    Changed();
}

int32_t TStringList::CompareStrings(const string& A, const string& B) const {
    return FCaseSensitive ? AnsiCompareStr(A, B) : AnsiCompareText(A, B);
}

// Binary search, valid only while the items are ordered by CompareStrings. On a miss VIndex is the
// insertion point: for "e" in "b", "d", "f", Mid 1 moves Low to 2, Mid 2 moves High to 1, and
// VIndex is 2.
bool TStringList::Find(const string& AText, int32_t& VIndex) const {
    int32_t Low = 0;
    int32_t High = Count() - 1;
    bool Found = false;
    while (Low <= High) {
        const int32_t Mid = Low + (High - Low) / 2;
        const int32_t C = CompareStrings(FItems[static_cast<size_t>(Mid)].Text, AText);
        if (C < 0) {
            Low = Mid + 1;
        } else {
            // Moving High on equality too keeps the search going left. For "b" in "a", "b", "b",
            // "c", Mid 1 matches, Mid 0 is smaller and sets Low to 1, the first "b".
            High = Mid - 1;
            if (C == 0) {
                Found = true;
                if (FDuplicates != TDuplicates::dupAccept) {
                    // With duplicates not accepted one hit is enough: Low is now above High, so
                    // the loop ends with VIndex at Mid.
                    Low = Mid;
                }
            }
        }
    }
    VIndex = Low;
    return Found;
}

int32_t TStringList::IndexOf(const string& AText) const {
    // Without sorting the order is arbitrary, so only the linear search can be used.
    if (!FSorted) {
        return TStrings::IndexOf(AText);
    }
    int32_t Index = 0;
    return Find(AText, Index) ? Index : -1;
}

void TStringList::Sort() {
    CustomSort([](TStringList& L, int32_t A, int32_t B) {
        return L.CompareStrings(L.FItems[static_cast<size_t>(A)].Text,
                                L.FItems[static_cast<size_t>(B)].Text);
    });
}

// ACompare receives indexes, not texts, and must return a negative number when the first belongs
// before the second, consistently for all pairs. Lists with fewer than two items return without
// notifications.
void TStringList::CustomSort(
    const std::function<int32_t(TStringList&, int32_t, int32_t)>& ACompare) {
    if (Count() < 2) {
        return;
    }
    Changing();
    // Sort a permutation, so the comparison sees the list as it stands.
    std::vector<int32_t> Order(FItems.size());
    for (size_t I = 0; I < Order.size(); ++I) {
        Order[I] = static_cast<int32_t>(I);
    }
    // The stable sort keeps equal items in their previous relative order. Only the indexes move
    // here, so an exception from ACompare leaves the items as they were.
    std::stable_sort(Order.begin(), Order.end(),
                     [&](int32_t A, int32_t B) { return ACompare(*this, A, B) < 0; });
    std::vector<TItem> Sorted;
    Sorted.reserve(FItems.size());
    for (int32_t I : Order) {
        // Each index occurs once in Order, so no item is moved from twice.
        Sorted.push_back(std::move(FItems[static_cast<size_t>(I)]));
    }
    FItems = std::move(Sorted);
    Changed();
}

void TStringList::SetSorted(bool ASorted) {
    if (ASorted && !FSorted) {
        // The items are put in order before the flag is set, as Find depends on it. Switching the
        // flag off keeps the current order.
        Sort();
    }
    FSorted = ASorted;
}

void TStringList::SetCaseSensitive(bool ACaseSensitive) {
    if (ACaseSensitive != FCaseSensitive) {
        FCaseSensitive = ACaseSensitive;
        // The flag changes what CompareStrings returns, so a sorted list must be reordered or Find
        // would search by a different order than the items have.
        if (FSorted) {
            Sort();
        }
    }
}

} // namespace Orvo
