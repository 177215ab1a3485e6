//===- Orvo/Platform/Linux/Kernel32/Kernel32Locale.cpp - CompareStringW over ICU -------===//
#include "Orvo/Platform/Kernel32Locale.h"

#include "Orvo/Platform/Kernel32.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <array>

namespace Orvo::Win {

namespace {

constexpr DWORD kKnownFlags =
    NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | SORT_STRINGSORT;

// One root collator per combination of the three comparison flags, per
// thread: a collator whose attributes are set is not shared across threads.
class TCollators {
public:
    ~TCollators() {
        for (UCollator* C : FCollators) {
            if (C) {
                ucol_close(C);
            }
        }
    }

    UCollator* For(DWORD AFlags) {
        const unsigned Key = AFlags & (NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS);
        if (!FCollators[Key]) {
            FCollators[Key] = Open(Key);
        }
        return FCollators[Key];
    }

private:
    static UCollator* Open(unsigned AFlags) {
        UErrorCode Status = U_ZERO_ERROR;
        UCollator* C = ucol_open("", &Status);
        if (U_FAILURE(Status)) {
            return nullptr;
        }
        const bool IgnoreCase = AFlags & NORM_IGNORECASE;
        const bool IgnoreAccents = AFlags & NORM_IGNORENONSPACE;
        if (IgnoreAccents) {
            // Primary strength ignores accents and case; the case level brings
            // case back when only accents are to be ignored.
            ucol_setStrength(C, UCOL_PRIMARY);
            if (!IgnoreCase) {
                ucol_setAttribute(C, UCOL_CASE_LEVEL, UCOL_ON, &Status);
            }
        } else {
            ucol_setStrength(C, IgnoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
        }
        if (AFlags & NORM_IGNORESYMBOLS) {
            ucol_setAttribute(C, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &Status);
        }
        if (U_FAILURE(Status)) {
            ucol_close(C);
            return nullptr;
        }
        return C;
    }

    std::array<UCollator*, 8> FCollators{};
};

// The length of a counted or NUL-terminated (-1) string, or -1 when the
// count is not allowed.
int32_t LengthOf(LPCWSTR AText, INT ACount) {
    if (ACount == -1) {
        return u_strlen(AText);
    }
    return ACount < -1 ? -1 : ACount;
}

} // namespace

INT CompareStringW(LCID, DWORD AFlags, LPCWSTR AString1, INT ACount1, LPCWSTR AString2,
                   INT ACount2) {
    if (!AString1 || !AString2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (AFlags & ~kKnownFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const int32_t Length1 = LengthOf(AString1, ACount1);
    const int32_t Length2 = LengthOf(AString2, ACount2);
    if (Length1 < 0 || Length2 < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    thread_local TCollators tCollators;
    UCollator* Collator = tCollators.For(AFlags);
    if (!Collator) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    switch (ucol_strcoll(Collator, AString1, Length1, AString2, Length2)) {
    case UCOL_LESS:
        return CSTR_LESS_THAN;
    case UCOL_EQUAL:
        return CSTR_EQUAL;
    default:
        return CSTR_GREATER_THAN;
    }
}

} // namespace Orvo::Win
