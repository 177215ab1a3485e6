//===- Orvo/Rtl/RtlStrUtils.h - The runtime's string routines -----------------===//
//
// Substring search (Pos, AnsiPos), trimming, ASCII and locale-aware case
// mapping and comparison, StringReplace with its flags, the 1-based Delete
// and Insert, and the lead-byte set of the system code page. The locale-aware
// routines use the Unicode root locale and root collation, so their results
// are the same whatever the machine's locale.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlTypes.h"

#include <bitset>

namespace Orvo {

/// The 0-based index of the first code unit AChar in [AText, AText + ACount),
/// or ACount when there is none. A vectorised scan: the building block of the
/// substring searches.
size_t FindCodeUnit(const char16_t* AText, size_t ACount, char16_t AChar) noexcept;

/// The 0-based index of the first occurrence of ASub in AText at or after
/// AFrom, compared code unit by code unit, or string::npos. An empty ASub is
/// never found.
size_t FindSubString(string_view ASub, string_view AText, size_t AFrom = 0) noexcept;

/// The 1-based position of the first occurrence of ASubStr in AStr at or
/// after AOffset, or 0. 0 for an empty ASubStr or AStr and for an AOffset
/// below 1 or beyond the end.
int32_t Pos(string_view ASubStr, string_view AStr, int32_t AOffset = 1) noexcept;

/// Pos that only reports whole characters: a match that starts or ends
/// inside a surrogate pair of AStr is passed over. 0 when none is left.
int32_t AnsiPos(string_view ASubStr, string_view AStr) noexcept;

///@{
/// The text without the characters up to and including space (code 0 to 32)
/// at both ends, the start or the end.
string Trim(string_view AText);
string TrimLeft(string_view AText);
string TrimRight(string_view AText);
///@}

///@{
/// Changes only "a"-"z" (UpperCase) or "A"-"Z" (LowerCase); the length and
/// every other code unit stay as they are.
string UpperCase(string_view AText);
string LowerCase(string_view AText);
///@}

///@{
/// Full Unicode case mapping of the root locale ("ß" becomes "SS", so the
/// length may change). Unpaired surrogates pass through unchanged.
string AnsiUpperCase(string_view AText);
string AnsiLowerCase(string_view AText);
///@}

///@{
/// Compares by the root collation ignoring case (AnsiCompareText) or with
/// case (AnsiCompareStr): negative, 0 or positive. Texts that the collation
/// finds equal are ordered by their (case-folded) code points, so 0 means the
/// texts are the same up to case (or the same), never merely alike: text
/// differing in ignorable characters such as NUL does not compare equal.
int32_t AnsiCompareText(string_view A, string_view B);
int32_t AnsiCompareStr(string_view A, string_view B);
///@}

/// The flags of StringReplace.
enum class TReplaceFlag : uint8_t { rfReplaceAll = 1, rfIgnoreCase = 2 };
/// A set of TReplaceFlag values.
struct TReplaceFlags {
    /// The flags' bits.
    uint8_t Bits = 0;
    constexpr TReplaceFlags() = default;
    /// The set holding AFlag only.
    constexpr TReplaceFlags(TReplaceFlag AFlag) : Bits(static_cast<uint8_t>(AFlag)) {}
    /// Whether the set holds AFlag.
    constexpr bool Has(TReplaceFlag AFlag) const { return Bits & static_cast<uint8_t>(AFlag); }
    /// The union of the two sets.
    constexpr TReplaceFlags operator|(TReplaceFlags AOther) const {
        TReplaceFlags R;
        R.Bits = static_cast<uint8_t>(Bits | AOther.Bits);
        return R;
    }
};
/// The set of the two flags.
constexpr TReplaceFlags operator|(TReplaceFlag A, TReplaceFlag B) {
    return TReplaceFlags(A) | TReplaceFlags(B);
}
///@{
/// The flags under their plain names.
constexpr TReplaceFlag rfReplaceAll = TReplaceFlag::rfReplaceAll;
constexpr TReplaceFlag rfIgnoreCase = TReplaceFlag::rfIgnoreCase;
///@}

/// AText with the first (rfReplaceAll: every non-overlapping, left to right)
/// occurrence of AOldPattern replaced by ANewPattern. rfIgnoreCase matches
/// with simple case folding, one code unit for one, so the text between
/// matches keeps its case. An empty AOldPattern changes nothing.
string StringReplace(string_view AText, string_view AOldPattern, string_view ANewPattern,
                     TReplaceFlags AFlags = {});

/// Deletes up to ACount characters of VText from the 1-based AIndex. Nothing
/// happens for an AIndex below 1 or beyond the end, or an ACount below 1.
void Delete(string& VText, int32_t AIndex, int32_t ACount);

/// Inserts ASource into VText before the 1-based AIndex; an index below 1
/// inserts at the front, one beyond the end appends.
void Insert(string_view ASource, string& VText, int32_t AIndex);

///@{
/// The lead bytes of the system code page: the bytes that begin a multi-byte
/// character. The system code page of this platform is UTF-8 (65001), which
/// has no lead bytes in this sense, as the Windows code-page query reports
/// for it; the set is therefore empty.
using TLeadBytes = std::bitset<256>;
const TLeadBytes& LeadBytes();
///@}

} // namespace Orvo
