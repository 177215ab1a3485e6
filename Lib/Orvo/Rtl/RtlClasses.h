//===- Orvo/Rtl/RtlClasses.h - Lists and string lists -------------------------===//
//
// TList, a list of untyped pointers; TStrings, the abstract list of strings
// with an object per line and name=value access; TStringList, its concrete
// form with sorting, case sensitivity and update counting.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlTypes.h"

#include <functional>
#include <utility>
#include <vector>

namespace Orvo {

/// The object attached to a line: a pointer the list does not own (callers
/// also store small integers in it, such as positions).
using TObjectRef = void*;

/// Raises EListError "List index out of bounds (N)" unless AIndex lies from 0
/// to ALimit - 1. The index check of the runtime's pointer lists, collections
/// and component lists.
void CheckListIndex(int32_t AIndex, int32_t ALimit);

/// A list of untyped pointers, 0-based. Index errors raise EListError.
class TList {
public:
    virtual ~TList() = default;
    /// Appends the item; returns its index.
    int32_t Add(void* AItem);
    /// Inserts at AIndex (0 to Count); later items move up.
    void Insert(int32_t AIndex, void* AItem);
    /// Removes the item at AIndex; later items move down.
    void Delete(int32_t AIndex);
    /// Removes the first occurrence; returns its former index or -1.
    int32_t Remove(void* AItem);
    /// Removes the first occurrence and returns AItem, or null when absent.
    void* Extract(void* AItem);
    /// Removes every item.
    void Clear() { FItems.clear(); }
    /// The index of the first occurrence, or -1.
    int32_t IndexOf(const void* AItem) const;
    /// The number of items.
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    ///@{
    /// Read and replace the item at AIndex (0 to Count - 1).
    void* Get(int32_t AIndex) const;
    void Put(int32_t AIndex, void* AItem);
    void* operator[](int32_t AIndex) const { return Get(AIndex); }
    ///@}
    ///@{
    /// The first and the last item; EListError when the list is empty.
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }
    ///@}

private:
    std::vector<void*> FItems;
};

/// The abstract list of strings. Positions are 0-based; index errors raise
/// EStringListError "List index out of bounds (N)".
class TStrings {
public:
    virtual ~TStrings() = default;

    /// The number of lines.
    virtual int32_t Count() const = 0;
    /// The text of line AIndex.
    virtual string Get(int32_t AIndex) const = 0;
    /// Replaces the text of line AIndex (its object stays); a sorted list refuses.
    virtual void Put(int32_t AIndex, const string& AText) = 0;
    /// The object of line AIndex.
    virtual TObjectRef GetObject(int32_t AIndex) const = 0;
    /// Replaces the object of line AIndex.
    virtual void PutObject(int32_t AIndex, TObjectRef AObject) = 0;
    /// Inserts a line without an object at AIndex (0 to Count); later lines move up.
    virtual void Insert(int32_t AIndex, const string& AText) = 0;
    /// Removes line AIndex; later lines move down.
    virtual void Delete(int32_t AIndex) = 0;
    /// Removes every line.
    virtual void Clear() = 0;

    ///@{
    /// Get under its other names.
    string operator[](int32_t AIndex) const { return Get(AIndex); }
    string Strings(int32_t AIndex) const { return Get(AIndex); }
    ///@}
    /// GetObject under its other name.
    TObjectRef Objects(int32_t AIndex) const { return GetObject(AIndex); }

    /// Appends a line (a sorted list places it in order); returns its index.
    virtual int32_t Add(const string& AText);
    /// Add with the line's object; a sorted list that ignores duplicates
    /// returns the existing line's index and leaves its object as it was.
    virtual int32_t AddObject(const string& AText, TObjectRef AObject);
    /// AddObject that may take over AText's storage.
    virtual int32_t AddObject(string&& AText, TObjectRef AObject) {
        return AddObject(static_cast<const string&>(AText), AObject);
    }
    /// Insert with the line's object.
    virtual void InsertObject(int32_t AIndex, const string& AText, TObjectRef AObject);
    /// Adds every line of AOther with its object, inside one update (AOther may
    /// be this list: its lines are then added once).
    void AddStrings(const TStrings& AOther);
    /// Replaces the lines by copies of AOther's, objects included, inside one
    /// update; assigning a list to itself changes nothing.
    void Assign(const TStrings& AOther);

    /// The first line equal to AText under CompareStrings, or -1.
    virtual int32_t IndexOf(const string& AText) const;
    /// The first line whose object is AObject, or -1.
    int32_t IndexOfObject(TObjectRef AObject) const;
    /// The first line whose name (the text before NameValueSeparator) equals AName.
    int32_t IndexOfName(const string& AName) const;
    /// The name of line AIndex: the text before the first separator, or empty
    /// when the line has none.
    string Names(int32_t AIndex) const;
    /// The value of the first line named AName, or empty.
    string Values(const string& AName) const;
    /// Sets the value of the line named AName (adds "name=value" when none);
    /// an empty value deletes the line.
    void SetValue(const string& AName, const string& AValue);
    /// The text after the first separator of line AIndex; empty when the line
    /// has no separator or AIndex is negative (an index at or past the end
    /// raises EStringListError).
    string ValueFromIndex(int32_t AIndex) const;

    ///@{
    /// The separator between a line's name and value ('=' by default).
    char16_t NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char16_t ASeparator) { FNameValueSeparator = ASeparator; }
    ///@}

    ///@{
    /// The lines joined with LineBreak after each; setting splits at CR LF,
    /// LF or CR.
    string Text() const;
    void SetText(string_view AText);
    ///@}
    ///@{
    /// The text Text puts after each line (CR LF by default).
    string LineBreak() const { return FLineBreak; }
    void SetLineBreak(string ALineBreak) { FLineBreak = std::move(ALineBreak); }
    ///@}

    ///@{
    /// Open and close an update: changes inside raise no change events; the
    /// first BeginUpdate signals "changing", the last EndUpdate "changed".
    /// An EndUpdate without a BeginUpdate does nothing.
    void BeginUpdate();
    void EndUpdate();
    ///@}
    /// The number of updates open (BeginUpdate calls not yet closed).
    int32_t UpdateCount() const { return FUpdateCount; }

    /// Reads a text file: a UTF-8 or UTF-16 byte-order mark is honoured;
    /// otherwise the bytes are read as UTF-8 when valid and as Latin-1 when
    /// not. Raises EFOpenError when the file cannot be opened (a directory
    /// included) and EReadError when reading it fails; the lines are kept then.
    void LoadFromFile(const string& AFileName);
    /// Writes Text as UTF-8 without a byte-order mark. Raises EFCreateError when
    /// the file cannot be created and EWriteError when the bytes do not all
    /// reach it.
    void SaveToFile(const string& AFileName) const;

    /// Compares two lines the way IndexOf and sorting do (0 when equal); the
    /// base compares with AnsiCompareText.
    virtual int32_t CompareStrings(const string& A, const string& B) const;

protected:
    /// Called around every change while no update is open.
    virtual void SetUpdateState(bool AUpdating) { (void)AUpdating; }
    /// Raises EStringListError "List index out of bounds (AIndex)".
    [[noreturn]] static void IndexError(int32_t AIndex);

private:
    char16_t FNameValueSeparator = u'=';
    string FLineBreak = u"\r\n";
    int32_t FUpdateCount = 0;
};

/// Holds an update open for its lifetime: BeginUpdate now, EndUpdate on
/// every way out (exceptions included). For string lists, collections and
/// anything else with that pair of calls.
template <class TList> class TUpdateScope {
public:
    /// Opens the update of AList, which must outlive the scope.
    explicit TUpdateScope(TList& AList) : FList(AList) { FList.BeginUpdate(); }
    ~TUpdateScope() { FList.EndUpdate(); }
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
    TList& FList;
};

/// What a sorted string list does with a line it already holds: ignore the
/// new one (Add returns the existing index), accept it, or raise EStringListError.
enum class TDuplicates { dupIgnore, dupAccept, dupError };

/// The concrete string list. Unsorted by default and case-insensitive, as
/// the runtime's is. A sorted list keeps its lines in CompareStrings order:
/// Add places each line, IndexOf searches by halves, Insert and Put raise.
class TStringList : public TStrings {
public:
    /// A change event of the list; empty for none.
    using TNotifyEvent = std::function<void(TStringList& ASender)>;

    int32_t Count() const override { return static_cast<int32_t>(FItems.size()); }
    string Get(int32_t AIndex) const override;
    void Put(int32_t AIndex, const string& AText) override;
    TObjectRef GetObject(int32_t AIndex) const override;
    void PutObject(int32_t AIndex, TObjectRef AObject) override;
    /// Raises EStringListError on a sorted list.
    void Insert(int32_t AIndex, const string& AText) override;
    void Delete(int32_t AIndex) override;
    void Clear() override;
    int32_t Add(const string& AText) override;
    int32_t AddObject(const string& AText, TObjectRef AObject) override;
    int32_t AddObject(string&& AText, TObjectRef AObject) override;
    /// Raises EStringListError on a sorted list.
    void InsertObject(int32_t AIndex, const string& AText, TObjectRef AObject) override;
    /// On a sorted list a binary search; otherwise a scan.
    int32_t IndexOf(const string& AText) const override;
    /// AnsiCompareStr when case-sensitive, else AnsiCompareText.
    int32_t CompareStrings(const string& A, const string& B) const override;

    /// Binary search of a sorted list: true when found; VIndex is the line's
    /// index or where it would be inserted.
    bool Find(const string& AText, int32_t& VIndex) const;
    /// Sorts the lines by CompareStrings, keeping equal lines in their order
    /// (inside a change event pair); fewer than two lines change nothing.
    void Sort();
    /// Sorts by ACompare(list, index A, index B) (negative, 0, positive), keeping
    /// equal lines in their order; the comparison sees the list as it was before.
    void CustomSort(const std::function<int32_t(TStringList&, int32_t, int32_t)>& ACompare);

    ///@{
    /// Whether the list keeps its lines in order; turning it on sorts the lines.
    bool Sorted() const { return FSorted; }
    void SetSorted(bool ASorted);
    ///@}
    ///@{
    /// Whether comparisons heed case; a change re-sorts a sorted list.
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool ACaseSensitive);
    ///@}
    ///@{
    /// How a sorted list treats a line it holds already (dupIgnore by default).
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates ADuplicates) { FDuplicates = ADuplicates; }
    ///@}

    /// Called after each change while no update is open, and when the last update closes.
    TNotifyEvent OnChange;
    /// Called before each change while no update is open, and when the first update opens.
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool AUpdating) override;

private:
    struct TItem {
        TItem(string&& AText, TObjectRef AObject) : Text(std::move(AText)), Object(AObject) {}
        string Text;
        TObjectRef Object = nullptr;
    };
    void Changing();
    void Changed();
    void CheckIndex(int32_t AIndex, int32_t ALimit) const;
    void InsertItem(int32_t AIndex, string&& AText, TObjectRef AObject);
    int32_t AddItem(string&& AText, TObjectRef AObject);
    void CheckUnsorted() const;

    std::vector<TItem> FItems;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

} // namespace Orvo
