//===- Orvo/Platform/Normaliz.h - IDN conversion and Unicode normalisation ----===//
//
// The declarations of the built-in module "Normaliz": IdnToAscii,
// IdnToUnicode and IdnToNameprepUnicode convert whole host names between
// their Unicode form and the ASCII form DNS carries (UTS #46 processing,
// non-transitional, with the bidi and joiner checks); NormalizeString and
// IsNormalizedString apply the Unicode normalisation forms C, D, KC and KD.
// Beyond the Windows exports: IdnRefusal tells why a name is refused, and the
// resolver's conversion and its observer serve WS2_32.
// Our own declarations; no platform SDK header is used.
//
// Calling contract of every function that fills a buffer: an input length of
// -1 means a NUL-terminated text, and the terminator is then converted and
// counted too; an output size of 0 asks for the size (the buffer is not
// touched and may be null); the result is the count of UTF-16 units written
// (or needed), or 0 with the thread's last error set: ERROR_INVALID_NAME (123)
// for a name the rules refuse, ERROR_INSUFFICIENT_BUFFER (122) when the output
// does not fit (nothing useful is left in it), ERROR_INVALID_PARAMETER (87)
// for null or negative arguments, ERROR_INVALID_FLAGS (1004) for flags other
// than the ones below, ERROR_NO_UNICODE_TRANSLATION (1113) for a text with an
// unpaired surrogate.
//
// Host names: a label of ASCII characters only is kept exactly as given (case
// included) once the whole name has passed the rules; only labels holding
// other characters are mapped and encoded.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

#include <string>
#include <string_view>

namespace Orvo::Win {

/// Unassigned code points are let through instead of refused.
constexpr DWORD IDN_ALLOW_UNASSIGNED = 0x01;
/// The STD3 ASCII rules: only letters, digits and hyphens in labels.
constexpr DWORD IDN_USE_STD3_ASCII_RULES = 0x02;

///@{
/// The normalisation forms of NormalizeString and IsNormalizedString.
constexpr int32_t NormalizationC = 1;
constexpr int32_t NormalizationD = 2;
constexpr int32_t NormalizationKC = 5;
constexpr int32_t NormalizationKD = 6;
///@}

/// The ASCII form of a host name: each label with other than ASCII characters
/// mapped and encoded as "xn--" and its Punycode.
int32_t IdnToAscii(DWORD AFlags, const WCHAR* AUnicode, int32_t AUnicodeLength, WCHAR* AAscii,
                   int32_t AAsciiLength);
/// The Unicode form of a host name: "xn--" labels decoded, the other labels
/// mapped (ASCII labels kept as given). The name must pass the same rules.
int32_t IdnToUnicode(DWORD AFlags, const WCHAR* AAscii, int32_t AAsciiLength, WCHAR* AUnicode,
                     int32_t AUnicodeLength);
/// The mapped (nameprep) Unicode form of a host name: labels with other than
/// ASCII characters mapped, ASCII labels lower-cased, "xn--" labels not decoded.
int32_t IdnToNameprepUnicode(DWORD AFlags, const WCHAR* AUnicode, int32_t AUnicodeLength,
                             WCHAR* ANameprep, int32_t ANameprepLength);

/// The text in the normalisation form (ERROR_INVALID_PARAMETER for another form).
int32_t NormalizeString(int32_t ANormForm, const WCHAR* ASource, int32_t ASourceLength,
                        WCHAR* ADest, int32_t ADestLength);
/// kTrue when the text is in the form; kFalse otherwise with the last error
/// ERROR_SUCCESS, or kFalse with the error for invalid arguments or text.
BOOL IsNormalizedString(int32_t ANormForm, const WCHAR* ASource, int32_t ASourceLength);

// ---- Why a host name is refused ------------------------------------------------

/// The rule of the IDN processing (UTS #46, with the DNS lengths) that a host
/// name breaks. The IDN functions report every one of them as
/// ERROR_INVALID_NAME (or ERROR_NO_UNICODE_TRANSLATION for an unpaired
/// surrogate), as on Windows; IdnRefusal tells them apart.
enum class TIdnRefusal : uint8_t {
    None,
    EmptyName,
    NulCharacter,
    UnpairedSurrogate,
    EmptyLabel,
    LabelTooLong,
    NameTooLong,
    LeadingHyphen,
    TrailingHyphen,
    HyphensInPlaces3And4,
    LeadingCombiningMark,
    DisallowedCharacter,
    InvalidAceLabel,
    BidiRule,
    JoinerRule,
    ContextRule,
    Other, ///< refused by a rule not listed above
};

/// Why IdnToAscii (AToAscii) or IdnToUnicode, called with AFlags, refuses
/// AName: the first broken rule in the order of TIdnRefusal, or None when the
/// name converts. The Unicode form is held to the DNS lengths as well (labels
/// of at most 63 characters and names of at most 253, counted in the ASCII
/// form), which IdnToUnicode itself does not check. Leaves the thread's last
/// error as it was; safe from any thread.
TIdnRefusal IdnRefusal(DWORD AFlags, std::u16string_view AName, bool AToAscii);

/// The refusal in the words of the IDN rules ("empty label", "label longer
/// than 63 characters", "disallowed character", "bidi rule", ...); the empty
/// text for None.
const char* IdnRefusalText(TIdnRefusal AReason);

// ---- The resolver's conversion --------------------------------------------------

/// The name WS2_32's resolver asks for, in AAscii: an all-ASCII name
/// unchanged; any other name converted as IdnToAscii with flags 0 does. False
/// (AAscii empty) when the name cannot be converted or holds U+0000.
bool ResolverHostName(std::u16string_view AName, std::string& AAscii);

/// Called with each node name GetAddrInfoW and getaddrinfo of WS2_32 hand to
/// the system resolver, after the conversion above; null for none.
using TResolverNameObserver = void (*)(const char* AName);
/// Installs the observer (null removes it) and returns the previous one. The
/// observer runs on the resolving thread and must be thread-safe.
TResolverNameObserver SetResolverNameObserver(TResolverNameObserver AObserver);
/// Reports a name to the installed observer, if any.
void NotifyResolverName(const char* AName);

} // namespace Orvo::Win
