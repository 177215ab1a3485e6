//===- Orvo/Platform/Linux/Normaliz/NormalizLabels.h - Label steps of the IDN functions -===//
//
// The steps of IdnToAscii and its partners that work label by label: keeping
// ASCII labels as the caller gave them, and the conversion that lets
// unassigned code points through (IDN_ALLOW_UNASSIGNED) while ICU's UTS #46
// processing, which always refuses them, still judges the whole name; with
// its own Punycode (RFC 3492) for the labels that hold them.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <unicode/idna.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Orvo::Win::Linux::Idn {

/// The direction of a conversion: to the ASCII form, to the Unicode form, or
/// to the mapped Unicode form that leaves "xn--" labels encoded.
enum class TKind { ToAscii, ToUnicode, Nameprep };

/// ICU's UTS #46 processing as the IDN functions use it: non-transitional,
/// CheckBidi and CheckJoiners on, the STD3 rules when AStd3 is set. Immutable
/// and shared by all threads; null when ICU cannot provide it.
const icu::IDNA* Uts46(bool AStd3);

/// The four operations of UTS #46 processing.
enum class TUts46Op { NameToAscii, NameToUnicode, LabelToAscii, LabelToUnicode };

/// Runs one operation on AText. The result goes into ATarget (ACapacity
/// units; may be null) when it fits, else into AOverflow; AResult views it.
/// False when the rules refuse the text (AResult then undefined). AErrors,
/// when given, receives ICU's error bits (UIDNA_ERROR_...; 0 when none).
bool RunUts46(TUts46Op AOp, bool AStd3, std::u16string_view AText, char16_t* ATarget,
              size_t ACapacity, std::u16string& AOverflow, std::u16string_view& AResult,
              uint32_t* AErrors = nullptr);

/// True for the four characters UTS #46 takes as label separators.
constexpr bool IsLabelDot(char16_t AChar) {
    return AChar == u'.' || AChar == 0x3002 || AChar == 0xFF0E || AChar == 0xFF61;
}

/// What the rules say about a name of ASCII characters only, decided without
/// ICU (the same verdict ICU's UTS #46 ToASCII gives, which the tests check):
/// empty labels only as the final root label, labels of 1 to 63 characters
/// without a hyphen first, last or in places three and four, with the STD3
/// rules only letters, digits and hyphens, and at most 253 characters (254
/// with a final dot). A name with an "xn--" label is left to ICU (Undecided),
/// which decodes and checks it.
enum class TAsciiVerdict { Valid, Invalid, Undecided };
TAsciiVerdict CheckAsciiName(std::u16string_view AName, bool AStd3);

/// AOut := AProcessed (the whole name as ICU processed it), with each label
/// that was all ASCII in AInput put back as given: unchanged for ToAscii,
/// unchanged unless it is an "xn--" label for ToUnicode, lower-cased for
/// Nameprep. When ICU's mapping changed the number of labels, AOut is
/// AProcessed unchanged.
void KeepAsciiLabels(TKind AKind, std::u16string_view AInput, std::u16string_view AProcessed,
                     std::u16string& AOut);

/// The conversion with unassigned code points let through, and nothing
/// else relaxed: each unassigned code point (also inside an "xn--" label,
/// which must then be the canonical encoding of its decoded form) is put in
/// as a stand-in of its bidi class, ICU applies every rule of UTS #46 to the
/// whole name (mapping, validity, ACE labels, hyphens, bidi, joiners), and
/// the code points are put back in ICU's Unicode form of the name. AOut gets
/// the form ICU's operation would give: for ToAscii the ASCII form (labels
/// beyond ASCII encoded, DNS lengths checked), else the Unicode form. False
/// when refused, and always for a name without unassigned code points (ICU
/// has already refused it) or with a default-ignorable one (invisible once
/// assigned).
bool ConvertAllowingUnassigned(TKind AKind, uint32_t AFlags, std::u16string_view AName,
                               std::u16string& AOut);

/// Stand-ins for unassigned code points while ICU applies the rules to the
/// whole name: assigned letters (and a currency sign) of the bidi class of
/// the code points they stand for, non-joining like every unassigned code
/// point, valid under UTS #46 with and without STD3, of combining class 0,
/// never composed with a neighbour and the mapping of no other character, so
/// they come out of ICU exactly where they went in (the tests check each of
/// these). Three sets: a name that holds characters of one set itself is
/// tried with the next.
struct TStandIns {
    char32_t Ltr;        ///< bidi class L
    char32_t Rtl;        ///< R
    char32_t Arabic;     ///< AL
    char32_t Terminator; ///< ET
};
inline constexpr TStandIns kStandInSets[] = {
    {0xA500, 0x0800, 0x0780, 0x20AC},
    {0xA501, 0x0801, 0x0781, 0x20AD},
    {0xA502, 0x0802, 0x0782, 0x20AE},
};

/// RFC 3492 Punycode of a sequence of code points (without "xn--"); false on
/// overflow.
bool PunycodeEncode(std::u32string_view ACodePoints, std::u16string& AOut);
/// The code points of a Punycode text (without "xn--", case-insensitive);
/// false for text that is not valid Punycode.
bool PunycodeDecode(std::u16string_view AText, std::u32string& AOut);

} // namespace Orvo::Win::Linux::Idn
