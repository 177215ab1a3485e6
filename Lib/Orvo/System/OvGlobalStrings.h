//===- Orvo/System/OvGlobalStrings.h - String and character helpers -----------===//
//
// Part of unit OvGlobal: taking tokens off the front of a string (Fetch),
// searching, splitting into columns, replacing, ASCII character classes,
// tolerant number conversion, hexadecimal text, string-list helpers, paths.
// Character positions are 1-based (0 means not found); indexes into buffers,
// arrays and lists are 0-based (-1 means not found). A negative length means
// "to the end"; ranges are clipped with OrvoLength.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlClasses.h"
#include "Orvo/Rtl/RtlStrUtils.h"
#include "Orvo/Rtl/RtlTypes.h"
#include "Orvo/System/OvGlobalBytes.h"

#include <atomic>
#include <initializer_list>
#include <span>

namespace Orvo {

// ---- The substring search of Fetch --------------------------------------------

/// A substring search: the 1-based position of ASubStr in AStr, or 0.
using TPosProc = int32_t (*)(string_view ASubStr, string_view AStr);

/// The search Fetch uses for case-sensitive delimiters. Chosen once when the
/// unit starts (SelectOrvoPos); until then, and on a system code page without
/// lead bytes, the plain Pos.
extern std::atomic<TPosProc> OrvoPos;

/// The search OrvoPos must use for a system code page with the given lead
/// bytes: the plain Pos when there are none, else the character-aware AnsiPos.
TPosProc OrvoPosFor(const TLeadBytes& ALeadBytes);
/// Sets OrvoPos for the system code page's lead bytes; run at unit start-up.
void SelectOrvoPos();

// ---- Token fetching -------------------------------------------------------------

/// The text of VInput before the first ADelim (all of VInput when there is
/// none). With ADelete the text and the delimiter are removed from VInput
/// (VInput becomes empty when there was none); without, VInput is untouched.
/// ACaseSensitive off is FetchCaseInsensitive. An empty ADelim is never found.
string Fetch(string& VInput, const string& ADelim = u" ", bool ADelete = true,
             bool ACaseSensitive = true);

/// Fetch with the delimiter matched regardless of the case of "a"-"z"; the
/// result and the rest keep their case.
string FetchCaseInsensitive(string& VInput, const string& ADelim = u" ", bool ADelete = true);

/// The 0-based index of the first ADelim in AText at or after AFrom, or
/// npos (also for an empty ADelim and for AFrom at or beyond the end): the
/// plain search of Fetch and of the splitters.
size_t FindFetchDelimiter(string_view ADelim, string_view AText, size_t AFrom) noexcept;

/// Takes tokens off the front of a text the way Fetch does with delete on
/// and a case-sensitive delimiter (the plain search), without changing the
/// text and without copying: each token is a view into it, valid as long as
/// the text is. For callers who split whole blocks.
class TOvFetchCursor {
public:
    /// A cursor at the start of AText, which must outlive the cursor and its tokens.
    explicit TOvFetchCursor(string_view AText) noexcept : FText(AText) {}

    /// The text before the next ADelim from the cursor on, and the cursor
    /// moves past that delimiter; when there is none, all that is left, and
    /// then nothing is left. An empty ADelim is never found. At the end it
    /// returns an empty view.
    string_view Fetch(string_view ADelim) noexcept {
        const size_t Start = FPos;
        const size_t Found = FindFetchDelimiter(ADelim, FText, Start);
        const size_t End = Found == string_view::npos ? FText.size() : Found;
        FPos = Found == string_view::npos ? FText.size() : Found + ADelim.size();
        return string_view(FText.data() + Start, End - Start);
    }
    /// Moves past any ADelim at the cursor, one after another: the empty
    /// tokens Fetch would give there. Returns how many it passed.
    size_t SkipRepeats(string_view ADelim) noexcept {
        size_t Count = 0;
        while (!ADelim.empty() && FText.substr(FPos, ADelim.size()) == ADelim) {
            FPos += ADelim.size();
            ++Count;
        }
        return Count;
    }
    /// Nothing is left.
    bool AtEnd() const noexcept { return FPos >= FText.size(); }
    /// What is left.
    string_view Rest() const noexcept { return FText.substr(FPos); }
    /// The 0-based index in the text where what is left starts.
    size_t Offset() const noexcept { return FPos; }

private:
    string_view FText;
    size_t FPos = 0;
};

// ---- Searching --------------------------------------------------------------------

/// The 1-based position of the first ASubStr in AStr at or after AStartPos
/// (0 counts as 1), or 0 (also for an empty ASubStr or AStr, or a start
/// beyond the end). Case-sensitive.
int32_t PosIdx(const string& ASubStr, const string& AStr, uint32_t AStartPos = 0);

/// The 1-based position of ASubStr in the ASize characters at ABuffer, or 0
/// (an empty ASubStr, one longer than the buffer, an ASize of 0 or less).
/// EAssertionFailed for a null ABuffer with a positive ASize.
int32_t MemoryPos(const string& ASubStr, const char16_t* ABuffer, int32_t ASize);

/// The 0-based index of the first element equal to ASearch (TextIsSame when
/// not case-sensitive), or -1.
int32_t PosInStrArray(string_view ASearch, std::span<const string> AStrings,
                      bool ACaseSensitive = true);
/// As above, with the elements as a list.
int32_t PosInStrArray(string_view ASearch, std::initializer_list<string_view> AStrings,
                      bool ACaseSensitive = true);

///@{
/// The 0-based index of the first element equal to ASearch, or -1.
int32_t PosInSmallIntArray(int16_t ASearch, std::span<const int16_t> AValues);
int32_t PosInSmallIntArray(int16_t ASearch, std::initializer_list<int16_t> AValues);
///@}

/// The 1-based index within ASet of the character at ACharPos of AString, or
/// 0 when ACharPos is beyond the end or the character is not in the set.
/// EOvException "Invalid ACharPos" for an ACharPos below 1.
int32_t CharPosInSet(const string& AString, int32_t ACharPos, const string& ASet);
/// CharPosInSet(...) > 0.
bool CharIsInSet(const string& AString, int32_t ACharPos, const string& ASet);
/// The character at ACharPos is CR or LF.
bool CharIsInEOL(const string& AString, int32_t ACharPos);
/// The character at ACharPos is AValue; false beyond the end. EOvException
/// "Invalid ACharPos" for an ACharPos below 1.
bool CharEquals(const string& AString, int32_t ACharPos, char16_t AValue);

// ---- Splitting ------------------------------------------------------------------------

/// Clears AStrings and fills it with the non-empty segments of AData between
/// ADelim (inside BeginUpdate/EndUpdate). With ATrim the input and each
/// segment are trimmed (a segment of blanks gives an empty line). With
/// AIncludePositions each line's object is the 1-based position in AData
/// where its segment starts. EAssertionFailed for a null AStrings.
void SplitDelimitedString(const string& AData, TStrings* AStrings, bool ATrim,
                          const string& ADelim = u" ", bool AIncludePositions = false);
/// SplitDelimitedString with trimming and positions.
void SplitColumns(const string& AData, TStrings* AStrings, const string& ADelim = u" ");
/// SplitDelimitedString without trimming, with positions.
void SplitColumnsNoTrim(const string& AData, TStrings* AStrings, const string& ADelim = u" ");

/// The position stored as a line's object by the splitters.
inline int32_t PositionOfObject(TObjectRef AObject) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(AObject));
}

// ---- Replacing ------------------------------------------------------------------------

/// Every non-overlapping AOld (left to right, case-sensitive) replaced by ANew;
/// an empty AOld changes nothing.
string ReplaceAll(const string& AText, const string& AOld, const string& ANew);
/// Only the first AOld replaced.
string ReplaceOnlyFirst(const string& AText, const string& AOld, const string& ANew);
/// ReplaceAll for each pair (AOld[i], ANew[i]) in turn, each on the previous
/// result. EAssertionFailed, before anything is replaced, when ANew has fewer
/// entries than AOld.
string StringsReplace(const string& AText, std::span<const string> AOld,
                      std::span<const string> ANew);

// ---- Comparing and case -----------------------------------------------------------------

/// AnsiCompareText finds them equal.
bool TextIsSame(const string& A1, const string& A2);
///@{
/// The start (end) of AText equals APrefix (ATail) under the platform's
/// locale-aware case-insensitive comparison; false when AText is shorter,
/// true for an empty APrefix (ATail).
bool TextStartsWith(const string& AText, const string& APrefix);
bool TextEndsWith(const string& AText, const string& ATail);
///@}
///@{
/// AnsiLowerCase, AnsiUpperCase, AnsiCompareStr.
string OrvoLowerCase(const string& AText);
string OrvoUpperCase(const string& AText);
int32_t OrvoCompareStr(const string& A1, const string& A2);
///@}

// ---- Character classes ---------------------------------------------------------------------

///@{
/// ASCII tests of one character, and of the range of AString clipped by
/// OrvoLength (false for an empty range, else every character passes).
bool IsAlpha(char16_t AChar);
bool IsAlpha(const string& AString, int32_t ALength = -1, int32_t AIndex = 1);
bool IsAlphaNumeric(char16_t AChar);
bool IsAlphaNumeric(const string& AString, int32_t ALength = -1, int32_t AIndex = 1);
bool IsOctal(char16_t AChar);
bool IsOctal(const string& AString, int32_t ALength = -1, int32_t AIndex = 1);
bool IsHexidecimal(char16_t AChar);
bool IsHexidecimal(const string& AString, int32_t ALength = -1, int32_t AIndex = 1);
///@}
///@{
/// "0"-"9"; the range form accepts no sign.
bool IsNumeric(char16_t AChar);
bool IsNumeric(const string& AString, int32_t ALength, int32_t AIndex = 1);
///@}
/// The runtime's 64-bit integer reader accepts the whole text (blanks, sign,
/// decimal digits or "$"/"0x" hexadecimal); false for an empty text or a
/// number beyond 64 bits.
bool IsNumeric(const string& AString);

// ---- Numbers from text ------------------------------------------------------------------------

///@{
/// The trimmed text as an integer; EConvertError when it is not one (or out
/// of range), the default instead in the two-argument forms.
int32_t OrvoStrToInt(const string& AValue);
int32_t OrvoStrToInt(const string& AValue, int32_t ADefault);
int64_t OrvoStrToInt64(const string& AValue);
int64_t OrvoStrToInt64(const string& AValue, int64_t ADefault);
int64_t OrvoStrToStreamSize(const string& AValue);
int64_t OrvoStrToStreamSize(const string& AValue, int64_t ADefault);
///@}

// ---- Lengths ------------------------------------------------------------------------------------

/// The count of characters a 1-based (start, length) pair takes from AString:
/// max(0, Length - AIndex + 1), cut down to ALength when that is 0 or more.
/// EAssertionFailed for an AIndex below 1.
int32_t OrvoLength(const string& AString, int32_t ALength = -1, int32_t AIndex = 1);

// ---- Hexadecimal text
// -----------------------------------------------------------------------------

/// Two upper-case digits, high nibble first.
string ByteToHex(uint8_t AByte);
///@{
/// Eight upper-case digits, most significant first.
string UInt32ToHex(uint32_t AValue);
string LongWordToHex(uint32_t AValue);
///@}
/// Two digits per byte of the clipped range (0-based AIndex); EAssertionFailed
/// for an AIndex below 0.
string ToHex(const TOvBytes& AValue, int32_t ALength = -1, int32_t AIndex = 0);
/// Eight digits per element: its four bytes in memory order (least
/// significant first on this platform).
string ToHex(std::span<const uint32_t> AValue);

// ---- Small choices
// -----------------------------------------------------------------------------------

///@{
/// The larger and the smaller of the two values.
int64_t OrvoMax(int64_t AValueOne, int64_t AValueTwo);
int32_t OrvoMax(int32_t AValueOne, int32_t AValueTwo);
uint16_t OrvoMax(uint16_t AValueOne, uint16_t AValueTwo);
int64_t OrvoMin(int64_t AValueOne, int64_t AValueTwo);
int32_t OrvoMin(int32_t AValueOne, int32_t AValueTwo);
uint16_t OrvoMin(uint16_t AValueOne, uint16_t AValueTwo);
///@}

///@{
/// ATrue when ACondition holds, else AFalse.
int32_t iif(bool ACondition, int32_t ATrue, int32_t AFalse);
string iif(bool ACondition, const string& ATrue, const string& AFalse);
///@}
///@{
/// (Keeps literals from choosing the Boolean form.)
string iif(bool ACondition, const char16_t* ATrue, const char16_t* AFalse);
bool iif(bool ACondition, bool ATrue, bool AFalse);
///@}

// ---- String lists
// ---------------------------------------------------------------------------------------

///@{
/// Adds "name<separator>value" (with AObject as the line's object).
void OrvoAddPair(TStrings& AStrings, const string& AName, const string& AValue);
void OrvoAddPair(TStrings& AStrings, const string& AName, const string& AValue, TObjectRef AObject);
///@}
/// The first line equal to AValue (exactly, or by TextIsSame), or -1. A
/// TStringList of the same case sensitivity answers itself (by binary search
/// when sorted).
int32_t OrvoIndexOf(const TStrings& AStrings, const string& AValue, bool ACaseSensitive = false);
/// The first line whose name equals AName, or -1; as OrvoIndexOf.
int32_t OrvoIndexOfName(const TStrings& AStrings, const string& AName, bool ACaseSensitive = false);
/// The value part of line AIndex (empty for a negative index, as the runtime).
string OrvoValueFromIndex(const TStrings& AStrings, int32_t AIndex);

// ---- Editing, paths and files
// ------------------------------------------------------------------------------

/// The runtime's Delete and Insert (1-based, clipped).
void OvDelete(string& VText, int32_t AIndex, int32_t ACount);
/// Inserts ASource into VText before the 1-based AIndex (clipped to the text).
void OvInsert(const string& ASource, string& VText, int32_t AIndex);
/// APath with one "/" at its end (added when missing; an empty path becomes "/").
string OrvoIncludeTrailingPathDelimiter(const string& APath);
/// APath without its last character when that is "/".
string OrvoExcludeTrailingPathDelimiter(const string& APath);
/// DirectoryExists with links followed.
bool OrvoDirectoryExists(const string& ADirectory);
/// Raises EOvException with AMessage; marks paths not implemented.
[[noreturn]] void ToDo(const string& AMessage);

} // namespace Orvo
