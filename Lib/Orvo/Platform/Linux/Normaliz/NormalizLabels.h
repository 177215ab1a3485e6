//===- Orvo/Platform/Linux/Normaliz/NormalizLabels.h - Label steps of the IDN functions -===//
//
// The steps of IdnToAscii and its partners that work label by label: keeping
// ASCII labels as the caller gave them, and the conversion that lets
// unassigned code points through (IDN_ALLOW_UNASSIGNED), with its own
// Punycode (RFC 3492), since ICU's UTS #46 processing always refuses them.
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

/// The conversion with unassigned code points let through: labels without
/// them go through UTS #46 one by one; a label with them is mapped with
/// NFKC_Casefold, its other characters must pass UTS #46, and it is encoded
/// ("xn--" and its Punycode) or decoded as AKind asks. AOut gets the name
/// with lower-case ASCII labels, as ICU gives it. False when refused.
bool ConvertAllowingUnassigned(TKind AKind, uint32_t AFlags, std::u16string_view AName,
                               std::u16string& AOut);

/// RFC 3492 Punycode of a sequence of code points (without "xn--"); false on
/// overflow.
bool PunycodeEncode(std::u32string_view ACodePoints, std::u16string& AOut);
/// The code points of a Punycode text (without "xn--", case-insensitive);
/// false for text that is not valid Punycode.
bool PunycodeDecode(std::u16string_view AText, std::u32string& AOut);

} // namespace Orvo::Win::Linux::Idn
