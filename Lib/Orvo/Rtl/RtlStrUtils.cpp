//===- Orvo/Rtl/RtlStrUtils.cpp - The runtime's string routines ---------------===//
#include "Orvo/Rtl/RtlStrUtils.h"

#include "Orvo/Platform/Kernel32Locale.h"
#include "Orvo/Rtl/RtlException.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orvo {

namespace {

// Searches, trims, case-maps, compares and edits UTF-16 text, with no changing state shared
// between calls. FindCodeUnit proposes candidate starts to FindSubString, on which Pos, AnsiPos
// and StringReplace are built. The Ansi case functions hand their work to ICU through MapCase, and
// the Ansi comparisons go through Collate. Offsets are 0-based inside; Pos, AnsiPos, Delete and
// Insert translate from or to 1-based positions, where 0 means not found.
int32_t Sign(int32_t AValue) {
    return (AValue > 0) - (AValue < 0);
}

// The ICU and platform calls count in int32_t.
int32_t CheckedLength(string_view AText) {
    // A quarter of the int32_t range leaves headroom for case mapping, which can turn one code
    // unit into as many as three.
    Assert(AText.size() <= static_cast<size_t>(INT32_MAX / 4), u"Text too long");
    return static_cast<int32_t>(AText.size());
}

// Control characters, NUL included, count as blank; the no-break space U+00A0 and other blanks
// above space do not.
bool IsBlank(char16_t C) {
    return C <= u' ';
}

using TIcuCaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// The first attempt uses a buffer as long as the input, which is enough unless the mapping grows
// the text. On overflow ICU still returns the full length, so one retry fits exactly: "ß" has
// length 1, the first call reports 2, and the second writes "SS".
string MapCase(string_view AText, TIcuCaseMap AMap) {
    if (AText.empty()) {
        return {};
    }
    const int32_t Length = CheckedLength(AText);
    string Result(AText.size(), u'\0');
    UErrorCode Status = U_ZERO_ERROR;
    int32_t Needed =
        AMap(Result.data(), static_cast<int32_t>(Result.size()), AText.data(), Length, "", &Status);
    if (Status == U_BUFFER_OVERFLOW_ERROR) {
        Result.assign(static_cast<size_t>(Needed), u'\0');
        // ICU functions return at once when handed a failing status, so without this reset the
        // second call would do nothing.
        Status = U_ZERO_ERROR;
        Needed = AMap(Result.data(), Needed, AText.data(), Length, "", &Status);
    }
    // A result that fills the buffer exactly gives only a not-terminated warning, which U_FAILURE
    // does not count. After a real failure the caller gets the text back unmapped.
    if (U_FAILURE(Status)) {
        return string(AText);
    }
    Result.resize(static_cast<size_t>(Needed));
    return Result;
}

// Root collation by the platform's comparison, ties broken by code points.
int32_t Collate(string_view A, string_view B, bool AIgnoreCase) {
    const int32_t LengthA = CheckedLength(A);
    const int32_t LengthB = CheckedLength(B);
    // An empty view may carry a null pointer, so a valid address is passed along with the zero
    // length instead.
    const char16_t Empty = 0;
    const char16_t* PA = A.empty() ? &Empty : A.data();
    const char16_t* PB = B.empty() ? &Empty : B.data();
    const Win::INT Result = Win::CompareStringW(
        Win::LOCALE_USER_DEFAULT, AIgnoreCase ? Win::NORM_IGNORECASE : 0, PA, LengthA, PB, LengthB);
    if (Result == Win::CSTR_LESS_THAN) {
        return -1;
    }
    if (Result == Win::CSTR_GREATER_THAN) {
        return 1;
    }
    // Reached when the collation finds the texts equal, and also when the comparison call fails,
    // since its 0 is neither less nor greater. Either way the code points decide.
    if (AIgnoreCase) {
        UErrorCode Status = U_ZERO_ERROR;
        return Sign(u_strCaseCompare(PA, LengthA, PB, LengthB,
                                     U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &Status));
    }
    // The last argument selects code point order. By plain code units a surrogate pair (D800 and
    // up) would sort before U+E000 to U+FFFF, although its character lies above them.
    return Sign(u_strCompare(PA, LengthA, PB, LengthB, true));
}

// Simple case folding, one code unit for one: surrogates and the rare
// letters whose folding leaves the basic plane stay as they are.
string FoldUnits(string_view AText) {
    // The length must not change: StringReplace applies offsets found in the folded copy to the
    // original text.
    string Result(AText);
    for (char16_t& C : Result) {
        if (C >= 0x80 && (C < 0xD800 || C > 0xDFFF)) {
            const UChar32 F = u_foldCase(C, U_FOLD_CASE_DEFAULT);
            if (F <= 0xFFFF) {
                C = static_cast<char16_t>(F);
            }
        } else if (C >= u'A' && C <= u'Z') {
            C = static_cast<char16_t>(C + 32);
        }
    }
    return Result;
}

// The rest of a candidate match: short needles (delimiters) compare in
// line, mismatching early; long ones as memory.
bool RestEquals(const char16_t* A, const char16_t* B, size_t ACount) {
    if (ACount > 16) {
        return std::memcmp(A, B, ACount * sizeof(char16_t)) == 0;
    }
    for (size_t I = 0; I < ACount; ++I) {
        if (A[I] != B[I]) {
            return false;
        }
    }
    return true;
}

} // namespace

size_t FindCodeUnit(const char16_t* AText, size_t ACount, char16_t AChar) noexcept {
    size_t I = 0;
#if defined(__SSE2__)
    const __m128i Needle = _mm_set1_epi16(static_cast<short>(AChar));
    // A block is loaded only when it fits entirely before ACount, so nothing past the end is read;
    // the loads need no alignment.
    for (; I + 16 <= ACount; I += 16) {
        const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AText + I));
        const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AText + I + 8));
        const int MaskA = _mm_movemask_epi8(_mm_cmpeq_epi16(A, Needle));
        const int MaskB = _mm_movemask_epi8(_mm_cmpeq_epi16(B, Needle));
        if (MaskA | MaskB) {
            // Each matching unit sets two adjacent mask bits, so the lowest set bit is halved to
            // get the unit index: a match in unit 3 sets bits 6 and 7, and 6 >> 1 is 3. MaskA is
            // looked at first because its units come earlier in the text.
            return MaskA ? I + (static_cast<unsigned>(__builtin_ctz(MaskA)) >> 1)
                         : I + 8 + (static_cast<unsigned>(__builtin_ctz(MaskB)) >> 1);
        }
    }
    for (; I + 8 <= ACount; I += 8) {
        const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AText + I));
        const int Mask = _mm_movemask_epi8(_mm_cmpeq_epi16(A, Needle));
        if (Mask) {
            return I + (static_cast<unsigned>(__builtin_ctz(Mask)) >> 1);
        }
    }
#endif
    // Takes the fewer than eight units left over, or the whole text when SSE2 is not available.
    for (; I < ACount; ++I) {
        if (AText[I] == AChar) {
            return I;
        }
    }
    return ACount;
}

size_t FindSubString(string_view ASub, string_view AText, size_t AFrom) noexcept {
    const size_t SubLength = ASub.size();
    // AFrom is tested before the subtraction, which would otherwise wrap around for a start beyond
    // the end.
    if (SubLength == 0 || AFrom >= AText.size() || SubLength > AText.size() - AFrom) {
        return string_view::npos;
    }
    // Candidate starts run from AFrom to Last.
    const size_t Last = AText.size() - SubLength;
    const char16_t First = ASub[0];
    const char16_t* Text = AText.data();
    if (SubLength == 1) {
        // A miss gives the count passed in, so Hit then equals AText.size() and becomes npos.
        const size_t Hit = AFrom + FindCodeUnit(Text + AFrom, AText.size() - AFrom, First);
        return Hit < AText.size() ? Hit : string_view::npos;
    }
    size_t I = AFrom;
    while (I <= Last) {
        // Only possible starts are scanned, so a miss lands on Last + 1 and the rest of a
        // candidate always fits in the text. For "ab" in "xaab" Last is 2: the hit at 1 fails on
        // its second unit, and the scan resumes at 2 and matches.
        const size_t Hit = I + FindCodeUnit(Text + I, Last - I + 1, First);
        if (Hit > Last) {
            break;
        }
        if (RestEquals(Text + Hit + 1, ASub.data() + 1, SubLength - 1)) {
            return Hit;
        }
        I = Hit + 1;
    }
    return string_view::npos;
}

int32_t Pos(string_view ASubStr, string_view AStr, int32_t AOffset) noexcept {
    if (AOffset < 1) {
        return 0;
    }
    const size_t Found = FindSubString(ASubStr, AStr, static_cast<size_t>(AOffset) - 1);
    // A match too far along for a 1-based int32_t position is reported as 0, which also keeps
    // Found + 1 from overflowing.
    return Found == string_view::npos || Found >= INT32_MAX ? 0 : static_cast<int32_t>(Found + 1);
}

int32_t AnsiPos(string_view ASubStr, string_view AStr) noexcept {
    auto IsHigh = [](char16_t C) { return C >= 0xD800 && C <= 0xDBFF; };
    auto IsLow = [](char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; };
    size_t From = 0;
    for (;;) {
        const size_t Found = FindSubString(ASubStr, AStr, From);
        if (Found == string_view::npos || Found >= INT32_MAX) {
            return 0;
        }
        const size_t End = Found + ASubStr.size();
        // A boundary cuts a pair when a high surrogate stands just before it and a low one just
        // after. Searching for DE00 alone in the pair D83D DE00 hits index 1, is seen to start
        // inside, and so yields 0.
        const bool StartsInside = Found > 0 && IsHigh(AStr[Found - 1]) && IsLow(AStr[Found]);
        const bool EndsInside = End < AStr.size() && IsHigh(AStr[End - 1]) && IsLow(AStr[End]);
        if (!StartsInside && !EndsInside) {
            return static_cast<int32_t>(Found + 1);
        }
        // Advances one unit rather than a whole match, so an occurrence overlapping the rejected
        // one is still considered.
        From = Found + 1;
    }
}

string Trim(string_view AText) {
    size_t Start = 0;
    size_t End = AText.size();
    while (Start < End && IsBlank(AText[Start])) {
        ++Start;
    }
    // In a text of blanks alone Start has already reached End, so this loop does not run and the
    // result is empty.
    while (End > Start && IsBlank(AText[End - 1])) {
        --End;
    }
    return string(AText.substr(Start, End - Start));
}

string TrimLeft(string_view AText) {
    size_t Start = 0;
    while (Start < AText.size() && IsBlank(AText[Start])) {
        ++Start;
    }
    return string(AText.substr(Start));
}

string TrimRight(string_view AText) {
    size_t End = AText.size();
    while (End > 0 && IsBlank(AText[End - 1])) {
        --End;
    }
    return string(AText.substr(0, End));
}

string UpperCase(string_view AText) {
    string Result(AText);
    for (char16_t& C : Result) {
        if (C >= u'a' && C <= u'z') {
            C = static_cast<char16_t>(C - 32);
        }
    }
    return Result;
}

string LowerCase(string_view AText) {
    string Result(AText);
    for (char16_t& C : Result) {
        if (C >= u'A' && C <= u'Z') {
            C = static_cast<char16_t>(C + 32);
        }
    }
    return Result;
}

string AnsiUpperCase(string_view AText) {
    return MapCase(AText, &u_strToUpper);
}

string AnsiLowerCase(string_view AText) {
    return MapCase(AText, &u_strToLower);
}

int32_t AnsiCompareText(string_view A, string_view B) {
    return Collate(A, B, true);
}

int32_t AnsiCompareStr(string_view A, string_view B) {
    return Collate(A, B, false);
}

string StringReplace(string_view AText, string_view AOldPattern, string_view ANewPattern,
                     TReplaceFlags AFlags) {
    if (AOldPattern.empty() || AOldPattern.size() > AText.size()) {
        return string(AText);
    }
    string FoldedText;
    string FoldedPattern;
    string_view Haystack = AText;
    string_view Needle = AOldPattern;
    if (AFlags.Has(rfIgnoreCase)) {
        // Only the search runs on folded copies; the output is cut from AText and so keeps its
        // case. Replacing "x" by "-" in "aXbxc" with both flags finds 1 and 3 in "axbxc" and gives
        // "a-b-c".
        FoldedText = FoldUnits(AText);
        FoldedPattern = FoldUnits(AOldPattern);
        Haystack = FoldedText;
        Needle = FoldedPattern;
    }
    size_t Found = FindSubString(Needle, Haystack, 0);
    if (Found == string_view::npos) {
        return string(AText);
    }
    const bool All = AFlags.Has(rfReplaceAll);
    string Result;
    Result.reserve(AText.size());
    size_t Start = 0;
    while (Found != string_view::npos) {
        Result.append(AText.substr(Start, Found - Start));
        Result.append(ANewPattern);
        // The search goes on behind the match in the source text, so matches never overlap and
        // inserted text is not searched again: "aa" occurs once in "aaa", leaving the last "a".
        Start = Found + AOldPattern.size();
        if (!All) {
            break;
        }
        Found = FindSubString(Needle, Haystack, Start);
    }
    // Copies what follows the last replaced match, which without rfReplaceAll is everything after
    // the first.
    Result.append(AText.substr(Start));
    return Result;
}

void Delete(string& VText, int32_t AIndex, int32_t ACount) {
    if (AIndex < 1 || ACount < 1 || static_cast<size_t>(AIndex) > VText.size()) {
        return;
    }
    const size_t Start = static_cast<size_t>(AIndex) - 1;
    // The count is cut to what remains: for "abcde", index 4 and count 10, Start is 3 and two
    // units go, leaving "abc".
    VText.erase(Start, std::min(static_cast<size_t>(ACount), VText.size() - Start));
}

void Insert(string_view ASource, string& VText, int32_t AIndex) {
    if (ASource.empty()) {
        return;
    }
    // The index is tested before the conversion to size_t, where a negative one would become huge.
    // For "abc" and index 9 the smaller of 8 and 3 is taken, which appends.
    const size_t At = AIndex < 1 ? 0 : std::min(static_cast<size_t>(AIndex) - 1, VText.size());
    VText.insert(At, ASource);
}

const TLeadBytes& LeadBytes() {
    static const TLeadBytes kNone;
    return kNone;
}

} // namespace Orvo
