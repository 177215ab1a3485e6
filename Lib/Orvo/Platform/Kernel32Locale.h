//===- Orvo/Platform/Kernel32Locale.h - Locale-aware string comparison --------===//
//
// KERNEL32's CompareStringW with the Windows calling contract. The comparison
// is the Unicode root collation, so the result does not depend on the
// machine's locale settings. Also exported by the built-in module "KERNEL32".
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

namespace Orvo::Win {

/// A locale identifier; the comparisons here use the root collation for every one.
using LCID = DWORD;

///@{
/// The invariant, user default and system default locales.
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
///@}

///@{
/// CompareStringW's flags: ignore case, ignore accents and other non-spacing
/// marks, ignore symbols; SORT_STRINGSORT is accepted and changes nothing here.
constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr DWORD NORM_IGNORENONSPACE = 0x00000002;
constexpr DWORD NORM_IGNORESYMBOLS = 0x00000004;
constexpr DWORD SORT_STRINGSORT = 0x00001000;
///@}

///@{
/// CompareStringW's results: the first string sorts before, equal to, or after
/// the second (0 is a failure).
constexpr INT CSTR_LESS_THAN = 1;
constexpr INT CSTR_EQUAL = 2;
constexpr INT CSTR_GREATER_THAN = 3;
///@}

/// Compares two strings by the root collation. A count of -1 means the string
/// ends at its first NUL; any other count is the number of code units (NULs
/// and unpaired surrogates included). NORM_IGNORECASE ignores case,
/// NORM_IGNORENONSPACE also accents, NORM_IGNORESYMBOLS punctuation and
/// symbols; SORT_STRINGSORT is accepted (the root order already sorts that
/// way). Returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 with the
/// last error ERROR_INVALID_PARAMETER (a null string, a count below -1) or
/// ERROR_INVALID_FLAGS (an unknown flag).
INT CompareStringW(LCID ALocale, DWORD AFlags, LPCWSTR AString1, INT ACount1, LPCWSTR AString2,
                   INT ACount2);

} // namespace Orvo::Win
