//===- Orvo/System/OvGlobalStrings.cpp - String and character helpers ---------===//
#include "Orvo/System/OvGlobalStrings.h"

#include "Orvo/Platform/Kernel32Locale.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlFileUtils.h"
#include "Orvo/Rtl/RtlFormat.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobalIP.h"

#include <algorithm>
#include <climits>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orvo {

namespace {

// Searches, splits, replaces, compares and converts UTF-16 text. Fetch and FindFetchDelimiter
// share FindDelimiter, which sends one- and two-unit delimiters to a block-wise SSE2 search and
// others to FindSubString. Fetching also consults the shared OrvoPos pointer, which starts as the
// plain search and which SelectOrvoPos resets from the lead bytes. Character positions in strings
// are 1-based with 0 for "not found", whereas array and list lookups and FindFetchDelimiter count
// from 0. The range tests all clip through OrvoLength, and text comparisons that ignore case use
// the locale functions.
int32_t PlainPos(string_view ASubStr, string_view AStr) {
    return Pos(ASubStr, AStr, 1);
}

// Positions start at 1, so 0 and below raise. A position past the end is no error: CharAt answers
// false for it.
int32_t CheckedCharPos(int32_t ACharPos) {
    if (ACharPos < 1) {
        EOvException::Toss(u"Invalid ACharPos");
    }
    return ACharPos;
}

// The character at a 1-based position, or false beyond the end.
bool CharAt(const string& AString, int32_t ACharPos, char16_t& VChar) {
    // This has to precede the cast to size_t, which would turn -1 into a huge value that looks
    // like a position past the end, and would let 0 through to index before the first character.
    CheckedCharPos(ACharPos);
    if (static_cast<size_t>(ACharPos) > AString.size()) {
        return false;
    }
    VChar = AString[static_cast<size_t>(ACharPos) - 1];
    return true;
}

// True when the clipped range is not empty and every character passes.
template <class TTest>
bool AllInRange(const string& AString, int32_t ALength, int32_t AIndex, TTest ATest) {
    // The range is clipped to the text, so testing "12" with length 5 from 1 looks at two
    // characters. An empty range gives false, although std::all_of alone would give true.
    // OrvoLength also asserts that AIndex is at least 1, which the pointer arithmetic below relies
    // on.
    const int32_t Count = OrvoLength(AString, ALength, AIndex);
    if (Count <= 0) {
        return false;
    }
    const char16_t* P = AString.data() + (AIndex - 1);
    return std::all_of(P, P + Count, ATest);
}

// The text before the delimiter at the 0-based AFound (npos: not found).
string TakeFetched(string& VInput, size_t AFound, size_t ADelimLength, bool ADelete) {
    // Without a delimiter the whole input is the last token. Fetching with "=" and ADelete from
    // "a=b" returns "a" and leaves "b"; the next call returns "b" and leaves VInput empty, which
    // ends a caller's loop.
    if (AFound == string::npos) {
        if (!ADelete) {
            return VInput;
        }
        // The swap hands the text over without copying it and empties VInput in the same step.
        string Result;
        Result.swap(VInput);
        return Result;
    }
    string Result = VInput.substr(0, AFound);
    if (ADelete) {
        VInput.erase(0, AFound + ADelimLength);
    }
    return Result;
}

// Turns a 1-based search result into a 0-based index: 5 becomes 4, and 0 (not found) becomes npos,
// the value TakeFetched tests for.
size_t ToIndex(int32_t APosition) {
    return APosition > 0 ? static_cast<size_t>(APosition) - 1 : string::npos;
}

// Tabs, line ends, NUL and the other control codes below the space count as blank; a no-break
// space (0xA0) does not.
bool IsBlank(char16_t C) {
    return C <= u' ';
}

// Both sides are read for ALength units, so callers must have checked that each text is that long.
// The assertion protects the narrowing to the signed count CompareStringW takes. Any answer other
// than "equal" counts as different.
bool CompareEqualIgnoringCase(const char16_t* A, const char16_t* B, size_t ALength) {
    Assert(ALength <= static_cast<size_t>(INT32_MAX), u"Text too long");
    const auto Count = static_cast<Win::INT>(ALength);
    return Win::CompareStringW(Win::LOCALE_USER_DEFAULT, Win::NORM_IGNORECASE, A, Count, B,
                               Count) == Win::CSTR_EQUAL;
}

// The first of a one- or two-unit delimiter (AFirst, then ASecond when
// AWidth is 2) in P[0..AN) at or after AFrom, or npos. The first unit is
// compared sixteen at a time, the second only where the first matched.

[[gnu::always_inline]] inline size_t MatchIn(uint32_t AMask, const char16_t* P, size_t AAt,
                                             char16_t ASecond, size_t AWidth) {
    // Clearing the lowest set bit on each round visits the candidates in text order, so the first
    // hit is the leftmost. With AAt 32 and mask binary 10100, units 34 and 36 are tried. For a
    // width of 2 the caller guarantees that the unit after the block can be read.
    for (; AMask; AMask &= AMask - 1) {
        const size_t At = AAt + static_cast<unsigned>(__builtin_ctz(AMask));
        if (AWidth == 1 || P[At + 1] == ASecond) {
            return At;
        }
    }
    return string_view::npos;
}

[[gnu::always_inline]] inline size_t FindShortTail(const char16_t* P, size_t AN, size_t AFrom,
                                                   char16_t AFirst, char16_t ASecond,
                                                   size_t AWidth) {
    // The bound keeps P[I + 1] inside the text for two-unit delimiters: the last start tried is AN
    // - 2.
    for (size_t I = AFrom; I + AWidth <= AN; ++I) {
        if (P[I] == AFirst && (AWidth == 1 || P[I + 1] == ASecond)) {
            return I;
        }
    }
    return string_view::npos;
}

#if defined(__SSE2__)
/// One bit per unit of the sixteen at P that equal the unit in AFirstV.
/// Packed: the units are first narrowed with unsigned saturation and compared
/// as bytes, which tells apart every unit only for a first unit from 1 to
/// 0xFE (AFirstV then holds it in each byte).
template <bool APacked>
[[gnu::always_inline]] inline uint32_t Matches16(const char16_t* P, __m128i AFirstV) {
    const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 8));
    // The narrowing treats units as signed: 0x0100 to 0x7FFF become 0xFF, and 0x8000 and above
    // become 0. Those two byte values are therefore ambiguous, which is why a first unit of 0 or
    // 0xFF must not use this branch.
    if constexpr (APacked) {
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packus_epi16(A, B), AFirstV)));
    }
    // Each 16-bit comparison yields all ones or zero. Signed packing keeps these as 0xFF and 0x00,
    // so one mask bit per unit remains for any first unit.
    return static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_packs_epi16(_mm_cmpeq_epi16(A, AFirstV), _mm_cmpeq_epi16(B, AFirstV))));
}
#endif

template <size_t AWidth, bool APacked>
[[gnu::always_inline]] inline size_t FindShortSse2(const char16_t* P, size_t AN, size_t AFrom,
                                                   char16_t AFirst, char16_t ASecond) {
    size_t I = AFrom;
#if defined(__SSE2__)
    const __m128i FirstV = APacked ? _mm_set1_epi8(static_cast<char>(AFirst))
                                   : _mm_set1_epi16(static_cast<short>(AFirst));
    for (; I + 32 + AWidth - 1 <= AN; I += 32) {
        // The second sixteen units fill the upper half of the mask, so bit 16 stands for P[I + 16]
        // and bit order stays text order.
        const uint32_t Mask =
            Matches16<APacked>(P + I, FirstV) | (Matches16<APacked>(P + I + 16, FirstV) << 16);
        if (Mask) {
            const size_t Found = MatchIn(Mask, P, I, ASecond, AWidth);
            if (Found != string_view::npos) {
                return Found;
            }
        }
    }
    for (; I + 16 + AWidth - 1 <= AN; I += 16) {
        const size_t Found = MatchIn(Matches16<APacked>(P + I, FirstV), P, I, ASecond, AWidth);
        if (Found != string_view::npos) {
            return Found;
        }
    }
    // The last starts by one more block ending at the text's end, the ones
    // already looked at masked off.
    if (I + AWidth <= AN && AN >= 16 + AWidth - 1 && AN - (16 + AWidth - 1) >= AFrom) {
        const size_t At = AN - (16 + AWidth - 1);
        return MatchIn(Matches16<APacked>(P + At, FirstV) & (0xFFFFu << (I - At)), P, At, ASecond,
                       AWidth);
    }
#endif
    // Does the whole search when there is no SSE2 or too little text after AFrom for a block. When
    // no start is left, its loop does not run and the answer is npos.
    return FindShortTail(P, AN, I, AFirst, ASecond, AWidth);
}

/// The first ADelim (one or two units) in AText at or after AFrom, or npos.
inline size_t FindShortDelimiter(string_view ADelim, string_view AText, size_t AFrom) {
    const size_t Width = ADelim.size();
    if (AFrom >= AText.size()) {
        return string_view::npos;
    }
    const char16_t First = ADelim[0];
    // For a one-unit delimiter this equals First and is never compared. ADelim must not be empty,
    // or the index would wrap.
    const char16_t Second = ADelim[Width - 1];
    const char16_t* P = AText.data();
    const size_t N = AText.size();
    // Only this range may use the faster byte comparison; NUL, 0xFF and higher units need the full
    // 16-bit one.
    if (First >= 1 && First <= 0xFE) {
        return Width == 1 ? FindShortSse2<1, true>(P, N, AFrom, First, Second)
                          : FindShortSse2<2, true>(P, N, AFrom, First, Second);
    }
    return Width == 1 ? FindShortSse2<1, false>(P, N, AFrom, First, Second)
                      : FindShortSse2<2, false>(P, N, AFrom, First, Second);
}

// The search of Fetch, the splitters and the cursor: one- and two-unit
// delimiters by FindShortDelimiter, longer ones by FindSubString. A
// one-unit column delimiter is usually near (runs of blanks between
// columns mean one search per blank), so the first units are looked at
// inline first.
[[gnu::always_inline]] inline size_t FindDelimiter(string_view ADelim, string_view AText,
                                                   size_t AFrom) {
    if (ADelim.empty() || ADelim.size() > 2) {
        return FindSubString(ADelim, AText, AFrom);
    }
    if (ADelim.size() == 1 && AFrom < AText.size()) {
        const char16_t Delim = ADelim[0];
        // Looks at no more than eight units: from 5 in a text of 20 it checks 5 to 12.
        const size_t Head = std::min(AText.size(), AFrom + 8);
        for (size_t I = AFrom; I < Head; ++I) {
            if (AText[I] == Delim) {
                return I;
            }
        }
        // The units just checked are skipped. If Head is the end of the text, FindShortDelimiter
        // returns npos at once.
        AFrom = Head;
    }
    return FindShortDelimiter(ADelim, AText, AFrom);
}

void AppendHexByte(string& VText, uint8_t AByte) {
    VText.push_back(OvHexDigits[AByte >> 4]);
    VText.push_back(OvHexDigits[AByte & 0x0F]);
}

} // namespace

// The initial value makes fetching usable before SelectOrvoPos has run.
std::atomic<TPosProc> OrvoPos{&PlainPos};

// Without lead bytes no character spans two bytes, so the plain search is enough; otherwise
// AnsiPos is chosen.
TPosProc OrvoPosFor(const TLeadBytes& ALeadBytes) {
    return ALeadBytes.none() ? &PlainPos : &AnsiPos;
}

void SelectOrvoPos() {
    OrvoPos.store(OrvoPosFor(LeadBytes()));
}

// ---- Token fetching -----------------------------------------------------------

string Fetch(string& VInput, const string& ADelim, bool ADelete, bool ACaseSensitive) {
    if (!ACaseSensitive) {
        return FetchCaseInsensitive(VInput, ADelim, ADelete);
    }
    // Loaded once, so the test below and the call use the same function even if SelectOrvoPos runs
    // meanwhile.
    const TPosProc Search = OrvoPos.load(std::memory_order_relaxed);
    size_t Found = string::npos;
    if (Search == &PlainPos || (ADelim.size() == 1 && ADelim[0] == u'\0')) {
        // Pos from 1, searched here directly; positions past the 32-bit
        // range count as not found, as Pos reports them.
        Found = FindDelimiter(ADelim, VInput, 0);
        Found = Found >= static_cast<size_t>(INT32_MAX) ? string::npos : Found;
    } else {
        Found = ToIndex(Search(ADelim, VInput));
    }
    return TakeFetched(VInput, Found, ADelim.size(), ADelete);
}

// Upper case is used for the search only, and the token is cut from the original text: fetching
// with "and" from "keyANDrest" returns "key" and, with ADelete, leaves "rest". A lone NUL
// delimiter has no case and goes straight to Pos.
string FetchCaseInsensitive(string& VInput, const string& ADelim, bool ADelete) {
    int32_t Found = 0;
    if (ADelim.size() == 1 && ADelim[0] == u'\0') {
        Found = Pos(ADelim, VInput);
    } else {
        // UpperCase keeps the length, so the position holds for VInput too.
        Found = OrvoPos.load(std::memory_order_relaxed)(UpperCase(ADelim), UpperCase(VInput));
    }
    return TakeFetched(VInput, ToIndex(Found), ADelim.size(), ADelete);
}

// Gives the raw 0-based index or npos, without the 32-bit limit that Fetch applies.
size_t FindFetchDelimiter(string_view ADelim, string_view AText, size_t AFrom) noexcept {
    return FindDelimiter(ADelim, AText, AFrom);
}

// ---- Searching ------------------------------------------------------------------

int32_t PosIdx(const string& ASubStr, const string& AStr, uint32_t AStartPos) {
    // Start positions 0 and 1 both mean the first character. The result counts from the start of
    // the text, not from AStartPos: "b" in "abcb" from 3 gives 4.
    const size_t From = AStartPos == 0 ? 0 : static_cast<size_t>(AStartPos) - 1;
    const size_t Found = FindSubString(ASubStr, AStr, From);
    return Found == string::npos || Found >= INT32_MAX ? 0 : static_cast<int32_t>(Found + 1);
}

int32_t MemoryPos(const string& ASubStr, const char16_t* ABuffer, int32_t ASize) {
    if (ASize <= 0 || ASubStr.empty() || ASubStr.size() > static_cast<size_t>(ASize)) {
        return 0;
    }
    // Asserted after the size checks, so a null buffer with a size of 0 simply gives 0.
    Assert(ABuffer != nullptr, u"Invalid buffer");
    const size_t Found =
        FindSubString(ASubStr, string_view(ABuffer, static_cast<size_t>(ASize)), 0);
    return Found == string::npos ? 0 : static_cast<int32_t>(Found + 1);
}

// Returns a 0-based index and -1 for no match, unlike the 1-based searches above, so 0 is a hit
// here. The first match wins when entries repeat.
int32_t PosInStrArray(string_view ASearch, std::span<const string> AStrings, bool ACaseSensitive) {
    for (size_t I = 0; I < AStrings.size() && I < static_cast<size_t>(INT32_MAX); ++I) {
        if (ACaseSensitive ? AStrings[I] == ASearch : AnsiCompareText(AStrings[I], ASearch) == 0) {
            return static_cast<int32_t>(I);
        }
    }
    return -1;
}

int32_t PosInStrArray(string_view ASearch, std::initializer_list<string_view> AStrings,
                      bool ACaseSensitive) {
    int32_t Index = 0;
    for (string_view S : AStrings) {
        if (ACaseSensitive ? S == ASearch : AnsiCompareText(S, ASearch) == 0) {
            return Index;
        }
        ++Index;
    }
    return -1;
}

int32_t PosInSmallIntArray(int16_t ASearch, std::span<const int16_t> AValues) {
    const auto It = std::find(AValues.begin(), AValues.end(), ASearch);
    return It == AValues.end() ? -1 : static_cast<int32_t>(It - AValues.begin());
}

int32_t PosInSmallIntArray(int16_t ASearch, std::initializer_list<int16_t> AValues) {
    return PosInSmallIntArray(ASearch, std::span<const int16_t>(AValues.begin(), AValues.size()));
}

// The result is the place within ASet, not within AString: a "b" tested against "abc" gives 2. A
// position past the end gives 0, the same as a character outside the set.
int32_t CharPosInSet(const string& AString, int32_t ACharPos, const string& ASet) {
    char16_t C = 0;
    if (!CharAt(AString, ACharPos, C)) {
        return 0;
    }
    const size_t Found = ASet.find(C);
    return Found == string::npos || Found >= INT32_MAX ? 0 : static_cast<int32_t>(Found + 1);
}

bool CharIsInSet(const string& AString, int32_t ACharPos, const string& ASet) {
    return CharPosInSet(AString, ACharPos, ASet) > 0;
}

bool CharIsInEOL(const string& AString, int32_t ACharPos) {
    static const string kEOL = u"\r\n";
    return CharIsInSet(AString, ACharPos, kEOL);
}

bool CharEquals(const string& AString, int32_t ACharPos, char16_t AValue) {
    char16_t C = 0;
    return CharAt(AString, ACharPos, C) && C == AValue;
}

// ---- Splitting ---------------------------------------------------------------------

void SplitDelimitedString(const string& AData, TStrings* AStrings, bool ATrim, const string& ADelim,
                          bool AIncludePositions) {
    Assert(AStrings != nullptr, u"No string list");
    AStrings->BeginUpdate();
    // The catch block pairs BeginUpdate with EndUpdate when adding a string raises, then passes
    // the exception on.
    try {
        AStrings->Clear();
        string_view Work = AData;
        size_t Offset = 0;
        // Offset remembers how many leading blanks were cut, so that reported positions still
        // refer to AData and not to the trimmed view.
        if (ATrim) {
            while (Offset < Work.size() && IsBlank(Work[Offset])) {
                ++Offset;
            }
            size_t End = Work.size();
            while (End > Offset && IsBlank(Work[End - 1])) {
                --End;
            }
            Work = Work.substr(Offset, End - Offset);
        }
        // Adds the segment [ALeft, ARight) of Work (0-based).
        auto AddSegment = [&](size_t ALeft, size_t ARight) {
            // Taken before the segment itself is trimmed, so it marks where the segment begins,
            // blanks included. For "  ab, cd" split at "," with trimming, Offset is 2: "ab" gets 0
            // + 2 + 1 = 3 and "cd" gets 3 + 2 + 1 = 6, the position of the blank before it.
            const size_t Position = ALeft + Offset + 1;
            if (ATrim) {
                size_t L = ALeft;
                while (L < ARight && IsBlank(Work[L])) {
                    ++L;
                }
                while (ARight > L && IsBlank(Work[ARight - 1])) {
                    --ARight;
                }
                ALeft = L;
            }
            string Segment(Work.substr(ALeft, ARight - ALeft));
            if (AIncludePositions) {
                // The position travels in the object slot as a plain number, held at the largest
                // 32-bit value. Nobody may dereference or free it as an object.
                AStrings->AddObject(
                    std::move(Segment),
                    reinterpret_cast<TObjectRef>(static_cast<intptr_t>(
                        std::min<size_t>(Position, static_cast<size_t>(INT32_MAX)))));
            } else {
                AStrings->Add(Segment);
            }
        };
        TOvFetchCursor Cursor(Work);
        while (!Cursor.AtEnd()) {
            // Runs of delimiters give empty segments, which are not added.
            Cursor.SkipRepeats(ADelim);
            // The skip may have consumed trailing delimiters, and without this test a fetch would
            // be tried with nothing left.
            if (Cursor.AtEnd()) {
                break;
            }
            // Must be read before Fetch, which moves the cursor beyond the segment.
            const size_t Left = Cursor.Offset();
            const string_view Segment = Cursor.Fetch(ADelim);
            // Tested before trimming: splitting "a, ,b" at "," with ATrim still adds an empty
            // string for the blank in the middle.
            if (!Segment.empty()) {
                AddSegment(Left, Left + Segment.size());
            }
        }
    } catch (...) {
        AStrings->EndUpdate();
        throw;
    }
    AStrings->EndUpdate();
}

// Splitting "ab  cd" at a blank adds "ab" with position 1 and "cd" with position 5; the run of
// blanks adds no empty column.
void SplitColumns(const string& AData, TStrings* AStrings, const string& ADelim) {
    SplitDelimitedString(AData, AStrings, true, ADelim, true);
}

void SplitColumnsNoTrim(const string& AData, TStrings* AStrings, const string& ADelim) {
    SplitDelimitedString(AData, AStrings, false, ADelim, true);
}

// ---- Replacing ------------------------------------------------------------------------

string ReplaceAll(const string& AText, const string& AOld, const string& ANew) {
    // An empty pattern leaves the text unchanged. It must not reach the loop below, where a search
    // that advances by AOld.size() would make no progress.
    if (AOld.empty()) {
        return AText;
    }
    if (AOld.size() != ANew.size()) {
        return StringReplace(AText, AOld, ANew, rfReplaceAll);
    }
    // Same length: overwrite each occurrence in a copy.
    string Result = AText;
    size_t Found = FindSubString(AOld, Result, 0);
    while (Found != string::npos) {
        std::memcpy(Result.data() + Found, ANew.data(), ANew.size() * sizeof(char16_t));
        // The search continues in the untouched AText, past the whole occurrence, so replaced text
        // is never matched again: "aaa" with "aa" to "bb" gives "bba". Equal lengths keep the
        // index valid in both strings.
        Found = FindSubString(AOld, AText, Found + AOld.size());
    }
    return Result;
}

string ReplaceOnlyFirst(const string& AText, const string& AOld, const string& ANew) {
    return StringReplace(AText, AOld, ANew);
}

string StringsReplace(const string& AText, std::span<const string> AOld,
                      std::span<const string> ANew) {
    Assert(ANew.size() >= AOld.size(), u"Fewer new patterns than old ones");
    string Result = AText;
    // The pairs run one after another over the growing result, so order matters: "a" to "b"
    // followed by "b" to "c" turns "ab" into "bb" and then "cc". Surplus entries in ANew are
    // ignored.
    for (size_t I = 0; I < AOld.size(); ++I) {
        Result = ReplaceAll(Result, AOld[I], ANew[I]);
    }
    return Result;
}

// ---- Comparing and case ---------------------------------------------------------------

bool TextIsSame(const string& A1, const string& A2) {
    return AnsiCompareText(A1, A2) == 0;
}

bool TextStartsWith(const string& AText, const string& APrefix) {
    if (APrefix.empty()) {
        return true;
    }
    // Needed before the comparison, which reads APrefix.size() units from AText.
    if (AText.size() < APrefix.size()) {
        return false;
    }
    return CompareEqualIgnoringCase(AText.data(), APrefix.data(), APrefix.size());
}

bool TextEndsWith(const string& AText, const string& ATail) {
    if (ATail.empty()) {
        return true;
    }
    if (AText.size() < ATail.size()) {
        return false;
    }
    // Compares only the last ATail.size() units; the length test above keeps the subtraction from
    // wrapping.
    return CompareEqualIgnoringCase(AText.data() + (AText.size() - ATail.size()), ATail.data(),
                                    ATail.size());
}

string OrvoLowerCase(const string& AText) {
    return AnsiLowerCase(AText);
}

string OrvoUpperCase(const string& AText) {
    return AnsiUpperCase(AText);
}

int32_t OrvoCompareStr(const string& A1, const string& A2) {
    return AnsiCompareStr(A1, A2);
}

// ---- Character classes -----------------------------------------------------------------

bool IsAlpha(char16_t AChar) {
    // ASCII letters only, independent of locale: an accented letter is not alphabetic here. The
    // digit tests below are equally limited to ASCII.
    return (AChar >= u'A' && AChar <= u'Z') || (AChar >= u'a' && AChar <= u'z');
}
// False for an empty range, as in each of the range overloads below, which all go through
// AllInRange.
bool IsAlpha(const string& AString, int32_t ALength, int32_t AIndex) {
    return AllInRange(AString, ALength, AIndex, [](char16_t C) { return IsAlpha(C); });
}
bool IsAlphaNumeric(char16_t AChar) {
    return IsAlpha(AChar) || IsNumeric(AChar);
}
bool IsAlphaNumeric(const string& AString, int32_t ALength, int32_t AIndex) {
    return AllInRange(AString, ALength, AIndex, [](char16_t C) { return IsAlphaNumeric(C); });
}
bool IsOctal(char16_t AChar) {
    return AChar >= u'0' && AChar <= u'7';
}
bool IsOctal(const string& AString, int32_t ALength, int32_t AIndex) {
    return AllInRange(AString, ALength, AIndex, [](char16_t C) { return IsOctal(C); });
}
bool IsHexidecimal(char16_t AChar) {
    return (AChar >= u'0' && AChar <= u'9') || (AChar >= u'A' && AChar <= u'F') ||
           (AChar >= u'a' && AChar <= u'f');
}
bool IsHexidecimal(const string& AString, int32_t ALength, int32_t AIndex) {
    return AllInRange(AString, ALength, AIndex, [](char16_t C) { return IsHexidecimal(C); });
}
bool IsNumeric(char16_t AChar) {
    return AChar >= u'0' && AChar <= u'9';
}
bool IsNumeric(const string& AString, int32_t ALength, int32_t AIndex) {
    return AllInRange(AString, ALength, AIndex, [](char16_t C) { return IsNumeric(C); });
}
// Asks whether the text converts to a 64-bit integer, not whether it is all digits. "-12" passes
// here but fails the range overload, while a run of thirty digits fails here and passes there.
bool IsNumeric(const string& AString) {
    int64_t Value = 0;
    return !AString.empty() && TryStrToInt64(AString, Value);
}

// ---- Numbers from text --------------------------------------------------------------------

int32_t OrvoStrToInt(const string& AValue) {
    // Surrounding blanks are trimmed first, so " 42 " reads as 42. Without a default a bad number
    // is left to StrToInt to raise; the overloads with ADefault return that value instead.
    return StrToInt(Trim(AValue));
}
int32_t OrvoStrToInt(const string& AValue, int32_t ADefault) {
    return StrToIntDef(Trim(AValue), ADefault);
}
int64_t OrvoStrToInt64(const string& AValue) {
    return StrToInt64(Trim(AValue));
}
int64_t OrvoStrToInt64(const string& AValue, int64_t ADefault) {
    return StrToInt64Def(Trim(AValue), ADefault);
}
int64_t OrvoStrToStreamSize(const string& AValue) {
    return OrvoStrToInt64(AValue);
}
int64_t OrvoStrToStreamSize(const string& AValue, int64_t ADefault) {
    return OrvoStrToInt64(AValue, ADefault);
}

// ---- Lengths -------------------------------------------------------------------------------

int32_t OrvoLength(const string& AString, int32_t ALength, int32_t AIndex) {
    // For a text of 5 characters and AIndex 3, three are available: ALength -1 gives 3, 2 gives 2
    // and 9 gives 3. An index past the end gives 0. The 64-bit arithmetic and the clamp keep long
    // texts from overflowing the 32-bit result.
    Assert(AIndex >= 1, u"Invalid index");
    const int64_t Available =
        std::clamp<int64_t>(static_cast<int64_t>(AString.size()) - AIndex + 1, 0, INT32_MAX);
    return static_cast<int32_t>(ALength >= 0 ? std::min<int64_t>(Available, ALength) : Available);
}

// ---- Hexadecimal text -------------------------------------------------------------------------

string ByteToHex(uint8_t AByte) {
    string Result;
    AppendHexByte(Result, AByte);
    return Result;
}

string UInt32ToHex(uint32_t AValue) {
    string Result;
    Result.reserve(8);
    // Takes the most significant byte first, so 0x1A2B gives "00001A2B", padded to eight digits.
    for (int Shift = 24; Shift >= 0; Shift -= 8) {
        AppendHexByte(Result, static_cast<uint8_t>(AValue >> Shift));
    }
    return Result;
}

string LongWordToHex(uint32_t AValue) {
    return UInt32ToHex(AValue);
}

string ToHex(const TOvBytes& AValue, int32_t ALength, int32_t AIndex) {
    const int32_t Count = OrvoLength(AValue, ALength, AIndex);
    string Result;
    Result.reserve(static_cast<size_t>(std::max(Count, 0)) * 2);
    for (int32_t I = 0; I < Count; ++I) {
        // AIndex is 0-based for byte buffers, unlike the 1-based index of the string helpers.
        AppendHexByte(Result, AValue[static_cast<size_t>(AIndex + I)]);
    }
    return Result;
}

string ToHex(std::span<const uint32_t> AValue) {
    string Result;
    Result.reserve(AValue.size() * 8);
    for (uint32_t V : AValue) {
        // Writes each word's bytes as they lie in memory: on a little-endian machine the value 1
        // gives "01000000", where UInt32ToHex gives "00000001".
        uint8_t Bytes[4];
        std::memcpy(Bytes, &V, 4);
        for (uint8_t B : Bytes) {
            AppendHexByte(Result, B);
        }
    }
    return Result;
}

// ---- Small choices -----------------------------------------------------------------------------

int64_t OrvoMax(int64_t AValueOne, int64_t AValueTwo) {
    return std::max(AValueOne, AValueTwo);
}
int32_t OrvoMax(int32_t AValueOne, int32_t AValueTwo) {
    return std::max(AValueOne, AValueTwo);
}
uint16_t OrvoMax(uint16_t AValueOne, uint16_t AValueTwo) {
    return std::max(AValueOne, AValueTwo);
}
int64_t OrvoMin(int64_t AValueOne, int64_t AValueTwo) {
    return std::min(AValueOne, AValueTwo);
}
int32_t OrvoMin(int32_t AValueOne, int32_t AValueTwo) {
    return std::min(AValueOne, AValueTwo);
}
uint16_t OrvoMin(uint16_t AValueOne, uint16_t AValueTwo) {
    return std::min(AValueOne, AValueTwo);
}

// Being ordinary functions, the iif overloads have both choices evaluated before the call, so
// neither may depend on ACondition to be valid.
int32_t iif(bool ACondition, int32_t ATrue, int32_t AFalse) {
    return ACondition ? ATrue : AFalse;
}
string iif(bool ACondition, const string& ATrue, const string& AFalse) {
    return ACondition ? ATrue : AFalse;
}
// Without this overload string literals would pick the bool one, because pointer to bool is a
// standard conversion and ranks ahead of building a string.
string iif(bool ACondition, const char16_t* ATrue, const char16_t* AFalse) {
    const char16_t* Chosen = ACondition ? ATrue : AFalse;
    // A string must not be built from a null pointer, so null becomes an empty string.
    return Chosen ? string(Chosen) : string();
}
bool iif(bool ACondition, bool ATrue, bool AFalse) {
    return ACondition ? ATrue : AFalse;
}

// ---- String lists
// -----------------------------------------------------------------------------------

void OrvoAddPair(TStrings& AStrings, const string& AName, const string& AValue) {
    // Appends without looking for the name, so adding the same name twice gives two lines.
    AStrings.Add(AName + AStrings.NameValueSeparator() + AValue);
}

void OrvoAddPair(TStrings& AStrings, const string& AName, const string& AValue,
                 TObjectRef AObject) {
    AStrings.AddObject(AName + AStrings.NameValueSeparator() + AValue, AObject);
}

// A TStringList compares by its own CaseSensitive setting, so its IndexOf can answer only when
// that setting equals the one asked for. Otherwise the lines are scanned in order and the first
// match, or -1, is returned without touching the list's setting.
int32_t OrvoIndexOf(const TStrings& AStrings, const string& AValue, bool ACaseSensitive) {
    if (const auto* List = dynamic_cast<const TStringList*>(&AStrings);
        List && List->CaseSensitive() == ACaseSensitive) {
        return List->IndexOf(AValue);
    }
    for (int32_t I = 0; I < AStrings.Count(); ++I) {
        const string Line = AStrings.Get(I);
        if (ACaseSensitive ? Line == AValue : TextIsSame(Line, AValue)) {
            return I;
        }
    }
    return -1;
}

// Follows the same rule as OrvoIndexOf, but compares only the name part of each line.
int32_t OrvoIndexOfName(const TStrings& AStrings, const string& AName, bool ACaseSensitive) {
    if (const auto* List = dynamic_cast<const TStringList*>(&AStrings);
        List && List->CaseSensitive() == ACaseSensitive) {
        return List->IndexOfName(AName);
    }
    for (int32_t I = 0; I < AStrings.Count(); ++I) {
        const string Name = AStrings.Names(I);
        if (ACaseSensitive ? Name == AName : TextIsSame(Name, AName)) {
            return I;
        }
    }
    return -1;
}

string OrvoValueFromIndex(const TStrings& AStrings, int32_t AIndex) {
    return AStrings.ValueFromIndex(AIndex);
}

// ---- Editing, paths and files
// ----------------------------------------------------------------------------

void OvDelete(string& VText, int32_t AIndex, int32_t ACount) {
    Delete(VText, AIndex, ACount);
}

void OvInsert(const string& ASource, string& VText, int32_t AIndex) {
    Insert(ASource, VText, AIndex);
}

string OrvoIncludeTrailingPathDelimiter(const string& APath) {
    return IncludeTrailingPathDelimiter(APath);
}

string OrvoExcludeTrailingPathDelimiter(const string& APath) {
    return ExcludeTrailingPathDelimiter(APath);
}

bool OrvoDirectoryExists(const string& ADirectory) {
    return DirectoryExists(ADirectory, true);
}

// Raises an EOvException with the given text, so statements after a call are not reached.
void ToDo(const string& AMessage) {
    EOvException::Toss(AMessage);
}

} // namespace Orvo
