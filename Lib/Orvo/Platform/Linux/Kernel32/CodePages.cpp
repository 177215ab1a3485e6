//===- Orvo/Platform/Linux/Kernel32/CodePages.cpp - Code pages over ICU and native paths ===//
//
// The entry points: arguments checked, the code page looked up in the fixed
// table (CodePagesTable), then the conversion of its kind: UTF-8 and UTF-16
// by hand (CodePagesUtf8), US-ASCII, ISO 8859-1 and the other single-byte
// pages through tables (CodePagesSingleByte), every other page through a
// pooled ICU converter whose name comes from the table, never from a caller
// (CodePagesConverters).
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/CodePages.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Kernel32/CodePagesConverters.h"
#include "Orvo/Platform/Linux/Kernel32/CodePagesSingleByte.h"
#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"
#include "Orvo/Platform/Linux/Kernel32/CodePagesUtf8.h"
#include "Orvo/Platform/Linux/Text/TextSimd.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <string>

namespace Orvo::Win {

using namespace Linux;

namespace {

// Maps a conversion result to the Windows convention: the count on success, or 0 with the last
// error set. Success leaves the last error as it was.
INT Finish(const TResult& AResult) {
    switch (AResult.Status) {
    case TStatus::Ok:
        // The count is a size_t while the API returns a signed 32-bit value, so a larger count is
        // reported as an error rather than wrapped into a negative number.
        if (AResult.Count > static_cast<size_t>(INT32_MAX)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return static_cast<INT>(AResult.Count);
    case TStatus::Overflow:
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    case TStatus::Invalid:
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    case TStatus::Failed:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return 0;
}

// ---- Argument checks ----------------------------------------------------

/// Resolves a -1 count to the length including the terminating NUL.
template <class C> bool ResolveCount(const C* AIn, INT ACount, size_t& VCount) {
    // A count of 0 is an error and not an empty conversion. Of the negative counts, just -1 has a
    // meaning.
    if (!AIn || ACount == 0 || ACount < -1) {
        return false;
    }
    if (ACount == -1) {
        size_t L = 0;
        while (AIn[L]) {
            ++L;
        }
        // The terminator counts as input, so "abc" with -1 gives 4 and the converted text is
        // terminated as well. An explicit count adds no terminator.
        VCount = L + 1;
    } else {
        VCount = static_cast<size_t>(ACount);
    }
    return true;
}

/// The first unit outside a page converted by rule (US-ASCII 0x80, ISO
/// 8859-1 0x100); 0 for every other page.
unsigned RuleLimitOf(UINT ACodePage) {
    return ACodePage == kUsAscii ? 0x80 : ACodePage == kLatin1 ? 0x100 : 0;
}

// Treats both buffers as half-open ranges, so neighbours do not overlap: for 100 to 110 and 110 to
// 120, 110 < 110 is false.
bool Overlaps(const void* A, size_t ABytes, const void* B, size_t BBytes) {
    const auto* PA = static_cast<const char*>(A);
    const auto* PB = static_cast<const char*>(B);
    return PA < PB + BBytes && PB < PA + ABytes;
}

} // namespace

// Serves the two pages converted by rule and refuses the others before touching the output. No
// capacity is passed on, so the caller must provide enough room at AOut.
BOOL UnitsToSingleBytes(UINT ACodePage, LPCWSTR AIn, size_t ACount, BYTE* AOut) {
    const unsigned Limit = RuleLimitOf(ACodePage);
    if (Limit == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    Simd::NarrowUnitsBelow(AIn, ACount, AOut, Limit);
    return kTrue;
}

// The opposite direction of UnitsToSingleBytes, with the same page restriction and the same duty
// on the caller to provide the room.
BOOL SingleBytesToUnits(UINT ACodePage, const BYTE* AIn, size_t ACount, LPWSTR AOut) {
    const unsigned Limit = RuleLimitOf(ACodePage);
    if (Limit == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    Simd::WidenBytesBelow(AIn, ACount, AOut, Limit);
    return kTrue;
}

UINT GetACP() {
    // Determined on the first call and then kept for the life of the process, so a later locale
    // change has no effect. Initialization of a local static is thread-safe.
    static const UINT kCodePage = CodePageOfProcessLocale();
    return kCodePage;
}

UINT GetOEMCP() {
    return GetACP();
}

BOOL GetCPInfoExW(UINT ACodePage, DWORD AFlags, CPINFOEXW* AInfo) {
    if (AFlags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return kFalse;
    }
    const TCodePageDefinition* Entry = FindEntry(ACodePage);
    if (!Entry || !AInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    // Filled in locally and copied out at the very end, so a failure leaves the caller's structure
    // untouched. The zero initialization also supplies the terminators that the lead-byte list and
    // the name rely on.
    CPINFOEXW Info{};
    Info.MaxCharSize = FixedMaxCharSize(Entry->CodePage);
    if (Entry->ConverterName) {
        // Borrowed even when the maximum size is already known, since the converter's type is
        // needed below and a page whose converter cannot be opened is refused.
        TBorrowedConverter Conv(*Entry);
        if (!Conv.Get()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return kFalse;
        }
        // A size of 0 from FixedMaxCharSize leaves the answer to the converter.
        if (!Info.MaxCharSize) {
            Info.MaxCharSize = static_cast<UINT>(ucnv_getMaxCharSize(Conv.Get()));
        }
        if (Info.MaxCharSize == 2 && ucnv_getType(Conv.Get()) == UCNV_MBCS) {
            // Lead-byte ranges of a double-byte code page, as pairs.
            UBool Starters[256];
            UErrorCode Err = U_ZERO_ERROR;
            ucnv_getStarters(Conv.Get(), Starters, &Err);
            size_t Out = 0;
            // Stops while a pair is still free, so the list always ends in zeros. With
            // MAX_LEADBYTES at 12 it holds at most 5 ranges. Starters 0x81-0x9F and 0xE0-0xFC
            // become 81 9F E0 FC, followed by zeros.
            for (int B = 0; U_SUCCESS(Err) && B < 256 && Out + 2 < MAX_LEADBYTES; ++B) {
                if (Starters[B]) {
                    int E = B;
                    while (E + 1 < 256 && Starters[E + 1]) {
                        ++E;
                    }
                    Info.LeadByte[Out++] = static_cast<BYTE>(B);
                    Info.LeadByte[Out++] = static_cast<BYTE>(E);
                    // Continues after the range just written. Without this, each byte inside it
                    // would open a range of its own.
                    B = E;
                }
            }
        }
    }
    Info.DefaultChar[0] = '?';
    Info.UnicodeDefaultChar = kReplacement;
    Info.CodePage = Entry->CodePage;
    std::string Name = std::to_string(Entry->CodePage) + "  (" + Entry->Description + ")";
    // Cuts the name to leave room for the terminating NUL.
    const size_t NameLength = std::min(Name.size(), static_cast<size_t>(MAX_PATH - 1));
    for (size_t I = 0; I < NameLength; ++I) {
        // Goes through unsigned char so that a byte from 0x80 up is not sign-extended into a
        // different unit.
        Info.CodePageName[I] = static_cast<unsigned char>(Name[I]);
    }
    *AInfo = Info;
    return kTrue;
}

INT MultiByteToWideChar(UINT ACodePage, DWORD AFlags, LPCSTR AIn, INT ACount, LPWSTR AOut,
                        INT AOutCount) {
    const TCodePageDefinition* Entry = FindEntry(ACodePage);
    size_t Count = 0;
    // Parameters are checked before flags, so a call wrong in both reports
    // ERROR_INVALID_PARAMETER. Overlap matters only when output will be written, and the output's
    // size is taken in bytes.
    if (!Entry || !ResolveCount(AIn, ACount, Count) || AOutCount < 0 || (!AOut && AOutCount > 0) ||
        (AOut && AOutCount > 0 &&
         Overlaps(AIn, Count, AOut, static_cast<size_t>(AOutCount) * sizeof(WCHAR)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (AFlags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const bool Stop = AFlags & MB_ERR_INVALID_CHARS;
    const auto* P = reinterpret_cast<const uint8_t*>(AIn);
    // An output count of 0 asks for the required size. A null Out passes that on to the decoders,
    // even if the caller gave a buffer.
    char16_t* Out = AOutCount > 0 ? AOut : nullptr;
    const size_t Cap = static_cast<size_t>(AOutCount);
    switch (Entry->CodePage) {
    case CP_UTF8:
        return Finish(DecodeUtf8(P, Count, Out, Cap, Stop));
    case kUtf16LE:
        return Finish(DecodeUtf16(P, Count, Out, Cap, false, Stop));
    case kUtf16BE:
        return Finish(DecodeUtf16(P, Count, Out, Cap, true, Stop));
    case kUsAscii:
        return Finish(DecodeSingleByte(RulePage(true), P, Count, Out, Cap, Stop));
    case kLatin1:
        return Finish(DecodeSingleByte(RulePage(false), P, Count, Out, Cap, Stop));
    default:
        // A page with a single-byte table is decoded from it, and the remaining pages go through a
        // pooled converter.
        if (const TSingleBytePage* Page = SingleBytePage(*Entry)) {
            return Finish(DecodeSingleByte(*Page, P, Count, Out, Cap, Stop));
        }
        return Finish(DecodeWithConverter(*Entry, P, Count, Out, Cap, Stop));
    }
}

INT WideCharToMultiByte(UINT ACodePage, DWORD AFlags, LPCWSTR AIn, INT ACount, LPSTR AOut,
                        INT AOutCount, LPCSTR ADefaultChar, BOOL* AUsedDefaultChar) {
    const TCodePageDefinition* Entry = FindEntry(ACodePage);
    size_t Count = 0;
    if (!Entry || !ResolveCount(AIn, ACount, Count) || AOutCount < 0 || (!AOut && AOutCount > 0) ||
        (AOut && AOutCount > 0 &&
         Overlaps(AIn, Count * sizeof(WCHAR), AOut, static_cast<size_t>(AOutCount)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool Unicode = IsUnicodeCodePage(Entry->CodePage);
    // Unicode pages accept neither default-character argument, not even to report that no default
    // was used.
    if (Unicode && (ADefaultChar || AUsedDefaultChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // WC_ERR_INVALID_CHARS is allowed for Unicode pages alone, so Stop below is false for the
    // others and they substitute instead.
    const DWORD Allowed = WC_NO_BEST_FIT_CHARS | (Unicode ? WC_ERR_INVALID_CHARS : 0);
    if (AFlags & ~Allowed) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const bool Stop = AFlags & WC_ERR_INVALID_CHARS;
    const char* Sub = "?";
    size_t SubLength = 1;
    // A default that begins with NUL keeps "?". Otherwise one or two bytes are taken, depending on
    // whether the second is NUL, and anything after them is ignored.
    if (ADefaultChar && ADefaultChar[0]) {
        Sub = ADefaultChar;
        SubLength = ADefaultChar[1] ? 2 : 1;
    }
    auto* Out = AOutCount > 0 ? reinterpret_cast<uint8_t*>(AOut) : nullptr;
    const size_t Cap = static_cast<size_t>(AOutCount);
    TResult R;
    switch (Entry->CodePage) {
    case CP_UTF8:
        R = EncodeUtf8(AIn, Count, Out, Cap, Stop);
        break;
    case kUtf16LE:
        R = EncodeUtf16(AIn, Count, Out, Cap, false);
        break;
    case kUtf16BE:
        R = EncodeUtf16(AIn, Count, Out, Cap, true);
        break;
    case kUsAscii:
        // The limits 0x80 and 0x100 here and below match RuleLimitOf and must stay in step with
        // it. Pages with a table of their own pass 0.
        R = EncodeSingleByte(RulePage(true), 0x80, AIn, Count, Out, Cap, Sub, SubLength);
        break;
    case kLatin1:
        R = EncodeSingleByte(RulePage(false), 0x100, AIn, Count, Out, Cap, Sub, SubLength);
        break;
    default:
        if (const TSingleBytePage* Page = SingleBytePage(*Entry)) {
            R = EncodeSingleByte(*Page, 0, AIn, Count, Out, Cap, Sub, SubLength);
        } else {
            R = EncodeWithConverter(*Entry, AIn, Count, Out, Cap, Stop, Sub, SubLength);
        }
        break;
    }
    // Written before the status is examined, so the caller receives it even when Finish then
    // returns 0.
    if (AUsedDefaultChar) {
        *AUsedDefaultChar = R.UsedDefault ? kTrue : kFalse;
    }
    return Finish(R);
}

} // namespace Orvo::Win
