//===- Orvo/Platform/CodePages.h - Code-page information and conversion ------===//
//
// GetACP, GetCPInfoExW, MultiByteToWideChar and WideCharToMultiByte with the
// Windows calling contract, exported by the built-in module "KERNEL32". Code
// page numbers are looked up in one fixed table; a number that is not in it
// fails with ERROR_INVALID_PARAMETER and is never handed to a converter.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

#include <span>
#include <string_view>
#include <type_traits>

namespace Orvo::Win {

///@{
/// Code-page numbers with a meaning of their own: the system's ANSI, OEM and
/// Macintosh code pages, the thread's ANSI code page (ANSI, OEM and thread
/// are UTF-8 on this platform, Macintosh is 10000), UTF-7 and UTF-8.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;
///@}

///@{
/// Conversion flags: composed characters; fail on invalid input (instead of
/// replacing it) for MultiByteToWideChar and WideCharToMultiByte; no
/// best-fit replacement of a character the code page lacks.
constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;
///@}

///@{
/// The sizes of CPINFO's lead-byte ranges and default character, and the
/// classic longest path in characters.
constexpr UINT MAX_LEADBYTES = 12;
constexpr UINT MAX_DEFAULTCHAR = 2;
constexpr UINT MAX_PATH = 260;
///@}

/// Information about one code page, as GetCPInfoExW reports it.
struct CPINFOEXW {
    UINT MaxCharSize;                  ///< the most bytes one character takes
    BYTE DefaultChar[MAX_DEFAULTCHAR]; ///< the byte(s) unmappable characters become
    BYTE LeadByte[MAX_LEADBYTES];      ///< lead-byte ranges as pairs, ended by 0 0
    WCHAR UnicodeDefaultChar;          ///< what undecodable bytes become (U+FFFD)
    UINT CodePage;                     ///< the canonical number (CP_ACP resolved)
    WCHAR CodePageName[MAX_PATH];      ///< "1252  (ANSI - Latin I)" style
};

/// The process's ANSI code page, taken once from the locale the process runs
/// in (nl_langinfo(CODESET)): UTF-8 gives 65001, ISO-8859-1 28591,
/// ANSI_X3.4-1968 (the C locale) 20127, and so on; a code set not in the
/// table gives 65001.
UINT GetACP();
/// The OEM code page; the same as GetACP on this platform.
UINT GetOEMCP();

/// Fills AInfo for a code page (CP_ACP, CP_OEMCP and CP_THREAD_ACP stand for
/// GetACP). AFlags must be 0. Returns kFalse with ERROR_INVALID_PARAMETER for
/// an unknown code page or a null AInfo (AInfo is then unchanged), and
/// ERROR_INVALID_FLAGS for other flags.
BOOL GetCPInfoExW(UINT ACodePage, DWORD AFlags, CPINFOEXW* AInfo);

/// Decodes ACount bytes (-1: up to and including a terminating NUL) of code
/// page ACodePage into AOut. With AOutCount 0 it returns the number of
/// UTF-16 units needed and writes nothing. Returns the units written, or 0
/// with the last error: ERROR_INVALID_PARAMETER (unknown code page, null
/// input, ACount 0 or below -1, AOutCount negative, null AOut with a size),
/// ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER (AOut holds the units that
/// fitted), ERROR_NO_UNICODE_TRANSLATION (invalid input with
/// MB_ERR_INVALID_CHARS). Without that flag an invalid or unmapped sequence
/// becomes U+FFFD (UTF-8: one per maximal ill-formed subsequence).
INT MultiByteToWideChar(UINT ACodePage, DWORD AFlags, LPCSTR AIn, INT ACount, LPWSTR AOut,
                        INT AOutCount);

/// Encodes ACount UTF-16 units (-1: up to and including a NUL) into code page
/// ACodePage. With AOutCount 0 it returns the bytes needed. A character the
/// code page cannot represent becomes ADefaultChar (a NUL-terminated string
/// of one or two bytes) or the code page's default character ('?'), and
/// *AUsedDefaultChar is set; no best-fit mapping is ever used. An unpaired
/// surrogate becomes U+FFFD in the Unicode code pages (the default character
/// otherwise). Errors as MultiByteToWideChar; ADefaultChar and
/// AUsedDefaultChar must be null for UTF-7 and UTF-8 (ERROR_INVALID_PARAMETER),
/// and WC_ERR_INVALID_CHARS makes an unpaired surrogate fail with
/// ERROR_NO_UNICODE_TRANSLATION.
INT WideCharToMultiByte(UINT ACodePage, DWORD AFlags, LPCWSTR AIn, INT ACount, LPSTR AOut,
                        INT AOutCount, LPCSTR ADefaultChar, BOOL* AUsedDefaultChar);

/// One row of the fixed code-page table.
struct TCodePageEntry {
    /// The code-page number.
    UINT CodePage;
    /// The code page's name for people ("Western European (Windows)" and the like).
    const char* Description;
};

/// Every code page the platform knows, in ascending order.
std::span<const TCodePageEntry> KnownCodePages();

/// Charset names are equal when they match with "A"-"Z" taken as "a"-"z",
/// unit by unit. Only ASCII letters fold and no locale takes part, so a name
/// from outside never matches a known one by a collation's rules (U+212A
/// KELVIN SIGN is not "k").
template <class TA, class TB>
constexpr bool SameCharsetName(std::basic_string_view<TA> A,
                               std::basic_string_view<TB> B) noexcept {
    if (A.size() != B.size()) {
        return false;
    }
    auto Folded = [](auto AUnit) {
        const auto C =
            static_cast<char32_t>(static_cast<std::make_unsigned_t<decltype(AUnit)>>(AUnit));
        return C >= U'A' && C <= U'Z' ? C + 32 : C;
    };
    for (size_t I = 0; I < A.size(); ++I) {
        if (Folded(A[I]) != Folded(B[I])) {
            return false;
        }
    }
    return true;
}

/// The code page of a charset name (an IANA name or one of its aliases in
/// the platform's table, compared with SameCharsetName), or 0 for a name
/// not in the table. The name is only compared, never used otherwise.
UINT CodePageOfCharsetName(std::u16string_view AName);

/// The one-byte-per-unit form of US-ASCII (20127) or ISO 8859-1 (28591)
/// that the units' ASCII and 8-bit encodings promise: ACount units from AIn
/// become ACount bytes at AOut, a unit the page lacks (each unit of a
/// surrogate pair too) as '?'. Returns kFalse with ERROR_INVALID_PARAMETER for
/// any other code page, AOut then unchanged.
BOOL UnitsToSingleBytes(UINT ACodePage, LPCWSTR AIn, size_t ACount, BYTE* AOut);

/// The reverse of UnitsToSingleBytes: ACount bytes from AIn become ACount
/// units at AOut, a byte the page lacks as U+FFFD. Errors as
/// UnitsToSingleBytes.
BOOL SingleBytesToUnits(UINT ACodePage, const BYTE* AIn, size_t ACount, LPWSTR AOut);

} // namespace Orvo::Win
