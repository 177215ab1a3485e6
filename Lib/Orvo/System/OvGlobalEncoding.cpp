//===- Orvo/System/OvGlobalEncoding.cpp - Text encodings and their factories --===//
#include "Orvo/System/OvGlobalEncoding.h"

#include "Orvo/Platform/CodePages.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobalFormat.h"
#include "Orvo/System/OvGlobalThreads.h"
#include "Orvo/System/OvResourceStrings.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace Orvo {

// Converts text between UTF-16 code units and bytes, and hands out the objects that do it. The
// overloads taking arrays, strings and ranges check their arguments and funnel into
// pointer-and-count primitives, which the concrete encodings override; those that return a new
// container call the counting primitive first and the writing primitive second. Factories pick an
// encoding by type, code page or charset name, and either reuse an instance kept in
// gSharedEncodings or build a private one. That array is filled lazily through atomic operations,
// also identifies an encoding by pointer in GetEncodingCodePage, and is emptied by
// ReleaseSharedTextEncodings.
OvTextEncodingType GOvDefaultTextEncoding = encASCII;

namespace {

// ---- Argument checks ----------------------------------------------------
// They raise the runtime's base Exception (not EOvException) with the
// catalogue's texts, before any primitive runs.

[[noreturn]] void RaiseWithNumber(const TResourceString& AText, int32_t ANumber) {
    Exception::Toss(OrvoFormat(LoadResString(AText), {ANumber}));
}

[[noreturn]] void RaisePlain(const TResourceString& AText) {
    Exception::Toss(LoadResString(AText));
}

// Checks a zero-based range. The index must name an existing element, so index 0 of an empty array
// raises even with a count of 0. With 5 elements and index 3, a count of 2 passes and a count of 3
// raises.
void CheckCharArray(size_t ALength, int32_t AIndex, int32_t ACount) {
    const int64_t L = static_cast<int64_t>(ALength);
    if (AIndex < 0 || AIndex >= L) {
        RaiseWithNumber(RSCharIndexOutOfBounds, AIndex);
    }
    // The remainder is computed in 64 bits, and subtracting instead of adding index and count
    // leaves no room for overflow.
    if (ACount < 0 || L - AIndex < ACount) {
        RaiseWithNumber(RSInvalidCharCount, ACount);
    }
}

// Checks a one-based range, as strings are indexed here. An index too far to the right is caught
// by the count test: with length 5, index 6 and count 0 pass because 5 - 6 + 1 is 0, while index 7
// leaves -1 and raises the count error.
void CheckString(size_t ALength, int32_t AIndex, int32_t ACount) {
    const int64_t L = static_cast<int64_t>(ALength);
    if (AIndex < 1) {
        RaiseWithNumber(RSCharIndexOutOfBounds, AIndex);
    }
    if (ACount < 0 || L - AIndex + 1 < ACount) {
        RaiseWithNumber(RSInvalidCharCount, ACount);
    }
}

// Checks a zero-based byte range. A negative count passes, so callers must treat a count of zero
// or less as nothing to do before they use it.
void CheckByteArray(size_t ALength, int32_t AIndex, int32_t ACount) {
    const int64_t L = static_cast<int64_t>(ALength);
    if (AIndex < 0 || AIndex >= L) {
        RaiseWithNumber(RSInvalidDestinationIndex, AIndex);
    }
    if (L - AIndex < ACount) {
        RaisePlain(RSInvalidDestinationArray);
    }
}

// Brings a container size into the int32_t range of the primitives; anything larger becomes
// 2147483647 rather than wrapping to a negative count.
int32_t LengthOf(size_t ASize) {
    return ASize > static_cast<size_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(ASize);
}

// Saturates size estimates computed in 64 bits. For example, 3 * (1000000000 + 1) is 3000000003
// and comes back as 2147483647.
int32_t ClampToInt32(int64_t AValue) {
    if (AValue > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (AValue < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(AValue);
}

/// One byte per code unit of US-ASCII or ISO 8859-1 (ACodePage) for as many
/// as both sides hold; a unit the page lacks becomes '?'. Returns the bytes
/// written.
int32_t UnitsToBytes(uint32_t ACodePage, const char16_t* AChars, int32_t ACharCount,
                     uint8_t* ABytes, int32_t AByteCount) {
    // Both counts must be non-negative here, since a negative N would turn into a huge size_t on
    // the next line. The GetBytes methods that call this return early for counts of zero or less.
    const int32_t N = std::min(ACharCount, AByteCount);
    Win::UnitsToSingleBytes(ACodePage, AChars, static_cast<size_t>(N), ABytes);
    return N;
}

/// One code unit per byte of US-ASCII or ISO 8859-1 (ACodePage) for as
/// many as both sides hold; a byte the page lacks becomes U+FFFD. Returns
/// the units written.
int32_t BytesToUnits(uint32_t ACodePage, const uint8_t* ABytes, int32_t AByteCount,
                     char16_t* AChars, int32_t ACharCount) {
    // Same precondition as in UnitsToBytes: the calling GetChars methods have already turned away
    // counts of zero or less.
    const int32_t N = std::min(AByteCount, ACharCount);
    Win::SingleBytesToUnits(ACodePage, ABytes, static_cast<size_t>(N), AChars);
    return N;
}

} // namespace

// ---- TOvTextEncodingBase: the overloads ---------------------------------

int32_t TOvTextEncodingBase::GetByteCount(const TOvWideChars& AChars) {
    // An empty array is answered here, so the primitive is not handed the data pointer of an empty
    // container, which may be null.
    return AChars.empty() ? 0 : GetByteCount(AChars.data(), LengthOf(AChars.size()));
}

int32_t TOvTextEncodingBase::GetByteCount(const TOvWideChars& AChars, int32_t ACharIndex,
                                          int32_t ACharCount) {
    CheckCharArray(AChars.size(), ACharIndex, ACharCount);
    return ACharCount == 0 ? 0 : GetByteCount(AChars.data() + ACharIndex, ACharCount);
}

// Primitive that a concrete encoding has to override; the overloads above and below end up here or
// in its siblings for GetBytes, GetCharCount and GetChars. Calling it on a class without an
// override is an error.
int32_t TOvTextEncodingBase::GetByteCount(const char16_t*, int32_t) {
    AbstractError();
}

int32_t TOvTextEncodingBase::GetByteCount(const string& AStr) {
    return AStr.empty() ? 0 : GetByteCount(AStr.data(), LengthOf(AStr.size()));
}

int32_t TOvTextEncodingBase::GetByteCount(const string& AStr, int32_t ACharIndex,
                                          int32_t ACharCount) {
    CheckString(AStr.size(), ACharIndex, ACharCount);
    // Strings count from 1 and pointers from 0, hence the subtraction: index 1 addresses the first
    // unit.
    return ACharCount == 0 ? 0 : GetByteCount(AStr.data() + (ACharIndex - 1), ACharCount);
}

TOvBytes TOvTextEncodingBase::GetBytes(const TOvWideChars& AChars) {
    return AChars.empty() ? TOvBytes() : GetBytes(AChars.data(), LengthOf(AChars.size()));
}

TOvBytes TOvTextEncodingBase::GetBytes(const TOvWideChars& AChars, int32_t ACharIndex,
                                       int32_t ACharCount) {
    CheckCharArray(AChars.size(), ACharIndex, ACharCount);
    return ACharCount == 0 ? TOvBytes() : GetBytes(AChars.data() + ACharIndex, ACharCount);
}

// A count of 0 is passed on rather than answered here, so the destination index is still checked
// by the pointer overload.
int32_t TOvTextEncodingBase::GetBytes(const TOvWideChars& AChars, int32_t ACharIndex,
                                      int32_t ACharCount, TOvBytes& VBytes, int32_t AByteIndex) {
    CheckCharArray(AChars.size(), ACharIndex, ACharCount);
    return GetBytes(AChars.data() + ACharIndex, ACharCount, VBytes, AByteIndex);
}

// Sizes the result with GetByteCount and then fills it. The second call's return value is ignored,
// so the two primitives must agree: if GetBytes wrote less than was counted, the tail would stay
// as zero bytes.
TOvBytes TOvTextEncodingBase::GetBytes(const char16_t* AChars, int32_t ACharCount) {
    const int32_t Count = GetByteCount(AChars, ACharCount);
    if (Count <= 0) {
        return {};
    }
    TOvBytes Result(static_cast<size_t>(Count));
    GetBytes(AChars, ACharCount, Result.data(), Count);
    return Result;
}

// Writes into an existing array, which is not resized: the encoded text must fit between
// AByteIndex and the end. Returns the number of bytes written.
int32_t TOvTextEncodingBase::GetBytes(const char16_t* AChars, int32_t ACharCount, TOvBytes& VBytes,
                                      int32_t AByteIndex) {
    // The source pointer and count are checked before GetByteCount sees them, because the
    // primitives answer a null pointer or negative count with 0 or a clamped size instead of
    // raising.
    if (!AChars && ACharCount != 0) {
        RaisePlain(RSInvalidSourceArray);
    }
    if (VBytes.empty() && ACharCount != 0) {
        RaisePlain(RSInvalidDestinationArray);
    }
    if (ACharCount < 0) {
        RaiseWithNumber(RSInvalidCharCount, ACharCount);
    }
    const int32_t Needed = GetByteCount(AChars, ACharCount);
    const int64_t L = static_cast<int64_t>(VBytes.size());
    // The index must name an existing byte even when there is nothing to write, so an empty
    // destination raises here for a count of 0.
    if (AByteIndex < 0 || AByteIndex >= L) {
        RaiseWithNumber(RSInvalidDestinationIndex, AByteIndex);
    }
    // With 10 bytes in the array and index 8, two bytes are left; text that needs 3 raises before
    // anything is written.
    if (L - AByteIndex < Needed) {
        RaisePlain(RSInvalidDestinationArray);
    }
    if (ACharCount > 0) {
        // Passing Needed instead of the remaining space limits the primitive to the bytes that
        // were just checked.
        return GetBytes(AChars, ACharCount, VBytes.data() + AByteIndex, Needed);
    }
    return 0;
}

int32_t TOvTextEncodingBase::GetBytes(const char16_t*, int32_t, uint8_t*, int32_t) {
    AbstractError();
}

TOvBytes TOvTextEncodingBase::GetBytes(const string& AStr) {
    return AStr.empty() ? TOvBytes() : GetBytes(AStr.data(), LengthOf(AStr.size()));
}

TOvBytes TOvTextEncodingBase::GetBytes(const string& AStr, int32_t ACharIndex, int32_t ACharCount) {
    CheckString(AStr.size(), ACharIndex, ACharCount);
    if (ACharCount == 0) {
        return {};
    }
    return GetBytes(AStr.data() + (ACharIndex - 1), ACharCount);
}

int32_t TOvTextEncodingBase::GetBytes(const string& AStr, int32_t ACharIndex, int32_t ACharCount,
                                      TOvBytes& VBytes, int32_t AByteIndex) {
    CheckString(AStr.size(), ACharIndex, ACharCount);
    // Returns before the destination is looked at, so with a count of 0 an invalid AByteIndex goes
    // unreported, unlike in the wide character array overload.
    if (ACharCount == 0) {
        return 0;
    }
    return GetBytes(AStr.data() + (ACharIndex - 1), ACharCount, VBytes, AByteIndex);
}

int32_t TOvTextEncodingBase::GetCharCount(const TOvBytes& ABytes) {
    return ABytes.empty() ? 0 : GetCharCount(ABytes.data(), LengthOf(ABytes.size()));
}

int32_t TOvTextEncodingBase::GetCharCount(const TOvBytes& ABytes, int32_t AByteIndex,
                                          int32_t AByteCount) {
    CheckByteArray(ABytes.size(), AByteIndex, AByteCount);
    // This test also absorbs the negative counts that CheckByteArray lets through.
    return AByteCount <= 0 ? 0 : GetCharCount(ABytes.data() + AByteIndex, AByteCount);
}

int32_t TOvTextEncodingBase::GetCharCount(const uint8_t*, int32_t) {
    AbstractError();
}

TOvWideChars TOvTextEncodingBase::GetChars(const TOvBytes& ABytes) {
    return ABytes.empty() ? TOvWideChars() : GetChars(ABytes.data(), LengthOf(ABytes.size()));
}

TOvWideChars TOvTextEncodingBase::GetChars(const TOvBytes& ABytes, int32_t AByteIndex,
                                           int32_t AByteCount) {
    CheckByteArray(ABytes.size(), AByteIndex, AByteCount);
    return AByteCount <= 0 ? TOvWideChars() : GetChars(ABytes.data() + AByteIndex, AByteCount);
}

int32_t TOvTextEncodingBase::GetChars(const TOvBytes& ABytes, int32_t AByteIndex,
                                      int32_t AByteCount, TOvWideChars& VChars,
                                      int32_t ACharIndex) {
    CheckByteArray(ABytes.size(), AByteIndex, AByteCount);
    if (AByteCount <= 0) {
        return 0;
    }
    return GetChars(ABytes.data() + AByteIndex, AByteCount, VChars, ACharIndex);
}

// Mirror of the allocating GetBytes: count, allocate, fill. GetCharCount and GetChars must agree
// on the number of units for the same input.
TOvWideChars TOvTextEncodingBase::GetChars(const uint8_t* ABytes, int32_t AByteCount) {
    const int32_t Count = GetCharCount(ABytes, AByteCount);
    if (Count <= 0) {
        return {};
    }
    TOvWideChars Result(static_cast<size_t>(Count));
    GetChars(ABytes, AByteCount, Result.data(), Count);
    return Result;
}

// Decodes into an existing array without resizing it and returns the number of units written. All
// checks come before the first write.
int32_t TOvTextEncodingBase::GetChars(const uint8_t* ABytes, int32_t AByteCount,
                                      TOvWideChars& VChars, int32_t ACharIndex) {
    if (!ABytes && AByteCount != 0) {
        RaisePlain(RSInvalidSourceArray);
    }
    if (AByteCount < 0) {
        RaiseWithNumber(RSInvalidCharCount, AByteCount);
    }
    const int64_t L = static_cast<int64_t>(VChars.size());
    // An index equal to the length is accepted, unlike in GetBytes, because input that decodes to
    // nothing needs no room. As soon as a unit has to be stored, the capacity test below rejects
    // that index.
    if (ACharIndex < 0 || ACharIndex > L) {
        RaiseWithNumber(RSInvalidDestinationIndex, ACharIndex);
    }
    const int32_t Needed = GetCharCount(ABytes, AByteCount);
    if (Needed <= 0) {
        return 0;
    }
    // The sum is widened to 64 bits so that a large index plus Needed cannot wrap. With 4 units,
    // index 3 and 2 needed, 5 exceeds 4 and raises.
    if (L < static_cast<int64_t>(ACharIndex) + Needed) {
        RaisePlain(RSInvalidDestinationArray);
    }
    return GetChars(ABytes, AByteCount, VChars.data() + ACharIndex, Needed);
}

int32_t TOvTextEncodingBase::GetChars(const uint8_t*, int32_t, char16_t*, int32_t) {
    AbstractError();
}

int32_t TOvTextEncodingBase::GetMaxByteCount(int32_t) {
    AbstractError();
}
int32_t TOvTextEncodingBase::GetMaxCharCount(int32_t) {
    AbstractError();
}
// Default for encodings without a byte order mark. The preamble is separate from conversion: no
// GetBytes overload in the base prepends it.
TOvBytes TOvTextEncodingBase::GetPreamble() {
    return {};
}

string TOvTextEncodingBase::GetString(const TOvBytes& ABytes) {
    return ABytes.empty() ? string() : GetString(ABytes.data(), LengthOf(ABytes.size()));
}

string TOvTextEncodingBase::GetString(const TOvBytes& ABytes, int32_t AByteIndex,
                                      int32_t AByteCount) {
    CheckByteArray(ABytes.size(), AByteIndex, AByteCount);
    return AByteCount <= 0 ? string() : GetString(ABytes.data() + AByteIndex, AByteCount);
}

// Decodes straight into the string's own buffer, avoiding an intermediate array. The string is
// created at its final length first, because GetChars writes through a raw pointer and cannot
// extend it.
string TOvTextEncodingBase::GetString(const uint8_t* ABytes, int32_t AByteCount) {
    const int32_t Count = GetCharCount(ABytes, AByteCount);
    if (Count <= 0) {
        return {};
    }
    string Result(static_cast<size_t>(Count), u'\0');
    GetChars(ABytes, AByteCount, Result.data(), Count);
    return Result;
}

// ---- TOvMBCSEncoding ----------------------------------------------------

TOvMBCSEncoding::TOvMBCSEncoding() : TOvMBCSEncoding(0) {}

TOvMBCSEncoding::TOvMBCSEncoding(int32_t ACodePage) : TOvMBCSEncoding(ACodePage, 0, 0) {}

// Looks the page up on the platform before accepting it, so an object that was constructed holds a
// page the platform described; an unknown number raises EOvException.
TOvMBCSEncoding::TOvMBCSEncoding(int32_t ACodePage, int32_t AMBToWCharFlags,
                                 int32_t AWCharToMBFlags)
    : FCodePage(static_cast<uint32_t>(ACodePage)),
      FMBToWCharFlags(static_cast<uint32_t>(AMBToWCharFlags)),
      FWCharToMBFlags(static_cast<uint32_t>(AWCharToMBFlags)) {
    Win::CPINFOEXW Info{};
    bool Known = Win::GetCPInfoExW(FCodePage, 0, &Info) != Win::kFalse;
    // If the platform does not know US-ASCII under its own number, page 1252 stands in, and 437 is
    // tried only when that fails too.
    if (!Known && FCodePage == 20127) {
        Known = Win::GetCPInfoExW(1252, 0, &Info) || Win::GetCPInfoExW(437, 0, &Info);
    }
    if (!Known) {
        EOvException::Toss(OrvoFormat(LoadResString(RSInvalidCodePage), {ACodePage}));
    }
    // Stores the number the platform reported, not the one requested. Page 0 thereby becomes the
    // actual system default, such as 1252 on a Western system, and a substituted ASCII page
    // becomes the page that replaced it. Conversions and GetPreamble then use this resolved value.
    FCodePage = Info.CodePage;
    FMaxCharSize = static_cast<int32_t>(Info.MaxCharSize);
    FIsSingleByte = FMaxCharSize == 1;
}

int32_t TOvMBCSEncoding::GetByteCount(const char16_t* AChars, int32_t ACharCount) {
    if (ACharCount <= 0 || !AChars) {
        return 0;
    }
    // A null output buffer of size 0 asks for the required size only. The flags must match those
    // in GetBytes, or the count could differ from what is written.
    return LocaleCharsFromUnicode(FCodePage, FWCharToMBFlags, AChars, ACharCount, nullptr, 0,
                                  nullptr, nullptr);
}

int32_t TOvMBCSEncoding::GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                                  int32_t AByteCount) {
    if (ACharCount <= 0 || AByteCount <= 0 || !AChars || !ABytes) {
        return 0;
    }
    return LocaleCharsFromUnicode(FCodePage, FWCharToMBFlags, AChars, ACharCount,
                                  reinterpret_cast<char*>(ABytes), AByteCount, nullptr, nullptr);
}

int32_t TOvMBCSEncoding::GetCharCount(const uint8_t* ABytes, int32_t AByteCount) {
    if (AByteCount <= 0 || !ABytes) {
        return 0;
    }
    // The size query for decoding; it shares page and flags with GetChars so that both see the
    // same text.
    return UnicodeFromLocaleChars(FCodePage, FMBToWCharFlags, reinterpret_cast<const char*>(ABytes),
                                  AByteCount, nullptr, 0);
}

int32_t TOvMBCSEncoding::GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                                  int32_t ACharCount) {
    if (AByteCount <= 0 || ACharCount <= 0 || !ABytes || !AChars) {
        return 0;
    }
    return UnicodeFromLocaleChars(FCodePage, FMBToWCharFlags, reinterpret_cast<const char*>(ABytes),
                                  AByteCount, AChars, ACharCount);
}

int32_t TOvMBCSEncoding::GetMaxByteCount(int32_t ACharCount) {
    // Upper bound with room for one extra character: 10 characters on a page of at most 2 bytes
    // each give 22. The product is formed in 64 bits and clamped.
    return ClampToInt32((static_cast<int64_t>(ACharCount) + 1) * FMaxCharSize);
}

// Relies on a byte yielding at most one code unit, so the byte count itself is the bound.
int32_t TOvMBCSEncoding::GetMaxCharCount(int32_t AByteCount) {
    return AByteCount;
}

TOvBytes TOvMBCSEncoding::GetPreamble() {
    return PreambleOfCodePage(FCodePage);
}

TOvUTF7Encoding::TOvUTF7Encoding() : TOvMBCSEncoding(65000) {}

int32_t TOvUTF7Encoding::GetMaxByteCount(int32_t ACharCount) {
    return ClampToInt32(3 * static_cast<int64_t>(ACharCount) + 2);
}

int32_t TOvUTF7Encoding::GetMaxCharCount(int32_t AByteCount) {
    return AByteCount;
}

TOvUTF8Encoding::TOvUTF8Encoding() : TOvMBCSEncoding(65001) {}

// A single UTF-16 unit takes at most 3 bytes in UTF-8; a surrogate pair takes 4 for its two units,
// which is below the bound. One spare unit is added, so 10 units give 33.
int32_t TOvUTF8Encoding::GetMaxByteCount(int32_t ACharCount) {
    return ClampToInt32(3 * (static_cast<int64_t>(ACharCount) + 1));
}

int32_t TOvUTF8Encoding::GetMaxCharCount(int32_t AByteCount) {
    // Widened before adding 1, so the largest int32_t stays at the maximum instead of overflowing.
    return ClampToInt32(static_cast<int64_t>(AByteCount) + 1);
}

TOvBytes TOvUTF8Encoding::GetPreamble() {
    return {0xEF, 0xBB, 0xBF};
}

// ---- UTF-16 -------------------------------------------------------------

TOvUTF16LittleEndianEncoding::TOvUTF16LittleEndianEncoding() {
    FIsSingleByte = false;
    // A surrogate pair, the longest form of a character in UTF-16, occupies 4 bytes.
    FMaxCharSize = 4;
}

// The size depends on the count alone, so the text is not read. Doubling is done in 64 bits
// because counts above 1073741823 would overflow int32_t.
int32_t TOvUTF16LittleEndianEncoding::GetByteCount(const char16_t*, int32_t ACharCount) {
    return ACharCount <= 0 ? 0 : ClampToInt32(2 * static_cast<int64_t>(ACharCount));
}

int32_t TOvUTF16LittleEndianEncoding::GetBytes(const char16_t* AChars, int32_t ACharCount,
                                               uint8_t* ABytes, int32_t AByteCount) {
    if (ACharCount <= 0 || AByteCount <= 0 || !AChars || !ABytes) {
        return 0;
    }
    // Only whole units are written. With 3 units and room for 5 bytes, N is 2, the return value is
    // 4 and the fifth byte stays untouched.
    const int32_t N = std::min(ACharCount, AByteCount / 2);
    for (int32_t I = 0; I < N; ++I) {
        // Low byte first, whatever the byte order of the machine: U+20AC is stored as AC 20.
        ABytes[2 * I] = static_cast<uint8_t>(AChars[I]);
        ABytes[2 * I + 1] = static_cast<uint8_t>(AChars[I] >> 8);
    }
    return 2 * N;
}

int32_t TOvUTF16LittleEndianEncoding::GetCharCount(const uint8_t*, int32_t AByteCount) {
    // An odd trailing byte is not counted: 5 bytes hold 2 units. GetChars rounds down the same
    // way, which keeps counting and decoding in step.
    return AByteCount <= 0 ? 0 : AByteCount / 2;
}

int32_t TOvUTF16LittleEndianEncoding::GetChars(const uint8_t* ABytes, int32_t AByteCount,
                                               char16_t* AChars, int32_t ACharCount) {
    if (AByteCount <= 0 || ACharCount <= 0 || !ABytes || !AChars) {
        return 0;
    }
    const int32_t N = std::min(AByteCount / 2, ACharCount);
    for (int32_t I = 0; I < N; ++I) {
        // The bytes are promoted to int before the shift, so the high byte is not lost: AC 20
        // gives 0x00AC | 0x2000, which is 0x20AC.
        AChars[I] = static_cast<char16_t>(ABytes[2 * I] | (ABytes[2 * I + 1] << 8));
    }
    return N;
}

int32_t TOvUTF16LittleEndianEncoding::GetMaxByteCount(int32_t ACharCount) {
    return ClampToInt32(2 * static_cast<int64_t>(ACharCount) + 2);
}

int32_t TOvUTF16LittleEndianEncoding::GetMaxCharCount(int32_t AByteCount) {
    // Rounds an odd byte count up and adds one spare unit: 5 bytes give 2 + 1 + 1 = 4. Halving
    // first keeps the sum within int32_t, so no clamp is needed.
    return AByteCount / 2 + (AByteCount % 2 != 0 ? 1 : 0) + 1;
}

TOvBytes TOvUTF16LittleEndianEncoding::GetPreamble() {
    return {0xFF, 0xFE};
}

int32_t TOvUTF16BigEndianEncoding::GetBytes(const char16_t* AChars, int32_t ACharCount,
                                            uint8_t* ABytes, int32_t AByteCount) {
    if (ACharCount <= 0 || AByteCount <= 0 || !AChars || !ABytes) {
        return 0;
    }
    const int32_t N = std::min(ACharCount, AByteCount / 2);
    for (int32_t I = 0; I < N; ++I) {
        // High byte first, the reverse of the little-endian class: U+20AC is stored as 20 AC.
        ABytes[2 * I] = static_cast<uint8_t>(AChars[I] >> 8);
        ABytes[2 * I + 1] = static_cast<uint8_t>(AChars[I]);
    }
    return 2 * N;
}

int32_t TOvUTF16BigEndianEncoding::GetChars(const uint8_t* ABytes, int32_t AByteCount,
                                            char16_t* AChars, int32_t ACharCount) {
    if (AByteCount <= 0 || ACharCount <= 0 || !ABytes || !AChars) {
        return 0;
    }
    const int32_t N = std::min(AByteCount / 2, ACharCount);
    for (int32_t I = 0; I < N; ++I) {
        // The first byte of the pair is the high half, so 20 AC is read back as 0x20AC.
        AChars[I] = static_cast<char16_t>((ABytes[2 * I] << 8) | ABytes[2 * I + 1]);
    }
    return N;
}

TOvBytes TOvUTF16BigEndianEncoding::GetPreamble() {
    return {0xFE, 0xFF};
}

// ---- ASCII and 8-bit ----------------------------------------------------

TOvASCIIEncoding::TOvASCIIEncoding() {
    FIsSingleByte = true;
    FMaxCharSize = 1;
}

// Every unit yields one byte, since a unit outside ASCII is replaced by a single '?'. The text
// therefore need not be read, and a surrogate pair counts as 2.
int32_t TOvASCIIEncoding::GetByteCount(const char16_t*, int32_t ACharCount) {
    return ACharCount <= 0 ? 0 : ACharCount;
}

int32_t TOvASCIIEncoding::GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                                   int32_t AByteCount) {
    // Besides covering null pointers, this keeps negative counts away from UnitsToBytes, which
    // converts its count to size_t.
    if (ACharCount <= 0 || AByteCount <= 0 || !AChars || !ABytes) {
        return 0;
    }
    return UnitsToBytes(20127, AChars, ACharCount, ABytes, AByteCount);
}

int32_t TOvASCIIEncoding::GetCharCount(const uint8_t*, int32_t AByteCount) {
    return AByteCount <= 0 ? 0 : AByteCount;
}

int32_t TOvASCIIEncoding::GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                                   int32_t ACharCount) {
    if (AByteCount <= 0 || ACharCount <= 0 || !ABytes || !AChars) {
        return 0;
    }
    return BytesToUnits(20127, ABytes, AByteCount, AChars, ACharCount);
}

int32_t TOvASCIIEncoding::GetMaxByteCount(int32_t ACharCount) {
    return ACharCount;
}
int32_t TOvASCIIEncoding::GetMaxCharCount(int32_t AByteCount) {
    return AByteCount;
}

TOv8BitEncoding::TOv8BitEncoding() {
    FIsSingleByte = true;
    FMaxCharSize = 1;
}

int32_t TOv8BitEncoding::GetByteCount(const char16_t*, int32_t ACharCount) {
    return ACharCount <= 0 ? 0 : ACharCount;
}

int32_t TOv8BitEncoding::GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                                  int32_t AByteCount) {
    if (ACharCount <= 0 || AByteCount <= 0 || !AChars || !ABytes) {
        return 0;
    }
    // Units up to U+00FF keep their value, so U+00E9 becomes the byte E9, while U+20AC has no
    // place on this page and becomes '?'.
    return UnitsToBytes(28591, AChars, ACharCount, ABytes, AByteCount);
}

int32_t TOv8BitEncoding::GetCharCount(const uint8_t*, int32_t AByteCount) {
    return AByteCount <= 0 ? 0 : AByteCount;
}

int32_t TOv8BitEncoding::GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                                  int32_t ACharCount) {
    if (AByteCount <= 0 || ACharCount <= 0 || !ABytes || !AChars) {
        return 0;
    }
    return BytesToUnits(28591, ABytes, AByteCount, AChars, ACharCount);
}

int32_t TOv8BitEncoding::GetMaxByteCount(int32_t ACharCount) {
    return ACharCount;
}
int32_t TOv8BitEncoding::GetMaxCharCount(int32_t AByteCount) {
    return AByteCount;
}

// ---- TOvVCLEncoding -----------------------------------------------------

TOvVCLEncoding::TOvVCLEncoding(TEncoding* AEncoding, bool AFreeEncoding) {
    Wrap(AEncoding, AFreeEncoding);
}

TOvVCLEncoding::TOvVCLEncoding(const string& ACharset) {
    // Ownership moves from the returned smart pointer to this object; passing true lets Wrap
    // decide whether the destructor has to delete it.
    Wrap(TEncoding::GetEncoding(ACharset).release(), true);
}

TOvVCLEncoding::TOvVCLEncoding(uint16_t ACodepage) {
    Wrap(TEncoding::GetEncoding(static_cast<uint32_t>(ACodepage)).release(), true);
}

// Common tail of the constructors. It must receive a non-null encoding, since IsSingleByte is
// called on it directly, and it settles who owns the encoding.
void TOvVCLEncoding::Wrap(TEncoding* AEncoding, bool AFreeEncoding) {
    Assert(AEncoding != nullptr, u"TOvVCLEncoding needs an encoding");
    FEncoding = AEncoding;
    // The platform's standard encodings are shared by the whole process, so they are not deleted
    // here even if the caller asked for it; deleting one would leave other users with a dangling
    // pointer.
    FFreeEncoding = AFreeEncoding && !TEncoding::IsStandardEncoding(AEncoding);
    FIsSingleByte = AEncoding->IsSingleByte();
}

TOvVCLEncoding::~TOvVCLEncoding() {
    if (FFreeEncoding) {
        delete FEncoding;
    }
}

// This and the following methods forward unchanged, so the handling of null pointers, negative
// counts and unmappable text is that of the wrapped encoding.
int32_t TOvVCLEncoding::GetByteCount(const char16_t* AChars, int32_t ACharCount) {
    return FEncoding->GetByteCount(AChars, ACharCount);
}

int32_t TOvVCLEncoding::GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                                 int32_t AByteCount) {
    return FEncoding->GetBytes(AChars, ACharCount, ABytes, AByteCount);
}

int32_t TOvVCLEncoding::GetCharCount(const uint8_t* ABytes, int32_t AByteCount) {
    return FEncoding->GetCharCount(ABytes, AByteCount);
}

int32_t TOvVCLEncoding::GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                                 int32_t ACharCount) {
    return FEncoding->GetChars(ABytes, AByteCount, AChars, ACharCount);
}

int32_t TOvVCLEncoding::GetMaxByteCount(int32_t ACharCount) {
    return FEncoding->GetMaxByteCount(ACharCount);
}

int32_t TOvVCLEncoding::GetMaxCharCount(int32_t AByteCount) {
    return FEncoding->GetMaxCharCount(AByteCount);
}

// ---- Shared instances ---------------------------------------------------

namespace {

// The values index gSharedEncodings and ssCount gives its size, so new slots have to go before
// ssCount.
enum TSharedSlot { ssOSDefault, ss8Bit, ssASCII, ssUTF16BE, ssUTF16LE, ssUTF7, ssUTF8, ssCount };

TOvTextEncodingRef gSharedEncodings[ssCount];

// Reads the slot atomically, with acquire order so that an object published by another thread is
// seen fully constructed. It takes no reference: the raw pointer is backed only by the one the
// slot holds.
IOvTextEncoding* LoadSlot(TOvTextEncodingRef& ASlot) {
    return std::atomic_ref<IOvTextEncoding*>(*ASlot.RawSlot()).load(std::memory_order_acquire);
}

// Creates the instance on first use without a lock. Several threads may each build one, but the
// compare-and-exchange stores only the first into the empty slot.
template <class T> TOvTextEncodingRef SharedInstance(TSharedSlot ASlot) {
    TOvTextEncodingRef& Slot = gSharedEncodings[ASlot];
    if (IOvTextEncoding* Current = LoadSlot(Slot)) {
        return TOvTextEncodingRef(Current);
    }
    TOvTextEncodingRef Fresh(new T());
    TOvTextEncodingRef Winner = InterlockedCompareExchangeIntf(Slot, Fresh, TOvTextEncodingRef());
    // When another thread published first, Fresh dies here unseen.
    return Winner ? Winner : Fresh;
}

} // namespace

// Empties the slots and drops the reference each one held. A later request builds a new instance,
// and GetEncodingCodePage no longer recognises an object handed out earlier, because its slot has
// changed.
void ReleaseSharedTextEncodings() {
    for (TOvTextEncodingRef& Slot : gSharedEncodings) {
        // The slot is cleared before the release, so the pointer is already out of the array if
        // that release destroys the object.
        IOvTextEncoding* Old = std::atomic_ref<IOvTextEncoding*>(*Slot.RawSlot())
                                   .exchange(nullptr, std::memory_order_acq_rel);
        if (Old) {
            Old->_Release();
        }
    }
}

TOvTextEncodingRef OrvoTextEncoding_OSDefault() {
    return SharedInstance<TOvMBCSEncoding>(ssOSDefault);
}
TOvTextEncodingRef OrvoTextEncoding_8Bit() {
    return SharedInstance<TOv8BitEncoding>(ss8Bit);
}
TOvTextEncodingRef OrvoTextEncoding_ASCII() {
    return SharedInstance<TOvASCIIEncoding>(ssASCII);
}
TOvTextEncodingRef OrvoTextEncoding_UTF16BE() {
    return SharedInstance<TOvUTF16BigEndianEncoding>(ssUTF16BE);
}
TOvTextEncodingRef OrvoTextEncoding_UTF16LE() {
    return SharedInstance<TOvUTF16LittleEndianEncoding>(ssUTF16LE);
}
TOvTextEncodingRef OrvoTextEncoding_UTF7() {
    return SharedInstance<TOvUTF7Encoding>(ssUTF7);
}
TOvTextEncodingRef OrvoTextEncoding_UTF8() {
    return SharedInstance<TOvUTF8Encoding>(ssUTF8);
}

TOvTextEncodingRef OrvoTextEncoding_Default() {
    OvTextEncodingType Type = GOvDefaultTextEncoding;
    // OrvoTextEncoding answers encOrvoDefault by calling this function, so passing that value on
    // would recurse without end. ASCII takes its place.
    if (Type == encOrvoDefault) {
        Type = encASCII;
    }
    return OrvoTextEncoding(Type);
}

TOvTextEncodingRef OrvoTextEncoding(OvTextEncodingType AType) {
    switch (AType) {
    case encOrvoDefault:
        return OrvoTextEncoding_Default();
    case encOSDefault:
        return OrvoTextEncoding_OSDefault();
    case enc8Bit:
        return OrvoTextEncoding_8Bit();
    case encASCII:
        return OrvoTextEncoding_ASCII();
    case encUTF16BE:
        return OrvoTextEncoding_UTF16BE();
    case encUTF16LE:
        return OrvoTextEncoding_UTF16LE();
    case encUTF7:
        return OrvoTextEncoding_UTF7();
    case encUTF8:
        return OrvoTextEncoding_UTF8();
    // Values outside the listed types fall back to the operating system's default encoding instead
    // of raising.
    default:
        return OrvoTextEncoding_OSDefault();
    }
}

TOvTextEncodingRef OrvoTextEncoding(uint16_t ACodepage) {
    switch (ACodepage) {
    case 20127:
        return OrvoTextEncoding_ASCII();
    case 1200:
        return OrvoTextEncoding_UTF16LE();
    case 1201:
        return OrvoTextEncoding_UTF16BE();
    case 65000:
        return OrvoTextEncoding_UTF7();
    case 65001:
        return OrvoTextEncoding_UTF8();
    default:
        // Other pages get a new object on each call. That includes 28591, which is not mapped to
        // the shared 8-bit instance here, and 0, which the constructor resolves to the system
        // default. An unknown page raises from the constructor.
        return TOvTextEncodingRef(new TOvMBCSEncoding(ACodepage));
    }
}

TOvTextEncodingRef OrvoTextEncoding(const string& ACharSet) {
    // The names of the pages with a shared instance are those of the
    // platform's table, as for every other page.
    switch (TEncoding::CodePageOfName(ACharSet)) {
    case 20127:
        return OrvoTextEncoding_ASCII();
    case 65000:
        return OrvoTextEncoding_UTF7();
    case 65001:
        return OrvoTextEncoding_UTF8();
    case 1200:
        return OrvoTextEncoding_UTF16LE();
    case 1201:
        return OrvoTextEncoding_UTF16BE();
    default:
        return TOvTextEncodingRef(new TOvVCLEncoding(ACharSet));
    }
}

TOvTextEncodingRef OrvoTextEncoding(TEncoding* AEncoding, bool AFreeEncoding) {
    return TOvTextEncodingRef(new TOvVCLEncoding(AEncoding, AFreeEncoding));
}

// Returns null on purpose as a "not chosen" value; EnsureEncoding and iif replace it with a real
// encoding.
TOvTextEncodingRef enDefault() {
    return nullptr;
}
TOvTextEncodingRef en7Bit() {
    return OrvoTextEncoding_ASCII();
}
TOvTextEncodingRef en8Bit() {
    return OrvoTextEncoding_8Bit();
}
TOvTextEncodingRef enUTF8() {
    return OrvoTextEncoding_UTF8();
}

// With AShared false the caller gets an instance of its own, which GetEncodingCodePage reports as
// 0 because it sits in no slot. The functions below follow the same rule.
TOvTextEncodingRef Orvo8BitEncoding(bool AShared) {
    return AShared ? OrvoTextEncoding_8Bit() : TOvTextEncodingRef(new TOv8BitEncoding());
}
TOvTextEncodingRef OrvoASCIIEncoding(bool AShared) {
    return AShared ? OrvoTextEncoding_ASCII() : TOvTextEncodingRef(new TOvASCIIEncoding());
}
TOvTextEncodingRef OrvoUTF16BigEndianEncoding(bool AShared) {
    return AShared ? OrvoTextEncoding_UTF16BE()
                   : TOvTextEncodingRef(new TOvUTF16BigEndianEncoding());
}
TOvTextEncodingRef OrvoUTF16LittleEndianEncoding(bool AShared) {
    return AShared ? OrvoTextEncoding_UTF16LE()
                   : TOvTextEncodingRef(new TOvUTF16LittleEndianEncoding());
}
TOvTextEncodingRef OrvoOSDefaultEncoding(bool AShared) {
    return AShared ? OrvoTextEncoding_OSDefault() : TOvTextEncodingRef(new TOvMBCSEncoding());
}
TOvTextEncodingRef OrvoUTF7Encoding(bool AShared) {
    return AShared ? OrvoTextEncoding_UTF7() : TOvTextEncodingRef(new TOvUTF7Encoding());
}
TOvTextEncodingRef OrvoUTF8Encoding(bool AShared) {
    return AShared ? OrvoTextEncoding_UTF8() : TOvTextEncodingRef(new TOvUTF8Encoding());
}

// Recognises an encoding by identity, not by type or content: only the objects currently held in
// the shared slots have a number. Null, private instances and wrapped platform encodings give 0.
uint16_t GetEncodingCodePage(const TOvTextEncodingRef& AEncoding) {
    IOvTextEncoding* E = AEncoding.Get();
    if (!E) {
        return 0;
    }
    auto Is = [E](TSharedSlot ASlot) { return LoadSlot(gSharedEncodings[ASlot]) == E; };
    if (Is(ssOSDefault)) {
        // The page behind this slot depends on the machine, so it is asked for at run time instead
        // of being a constant.
        return static_cast<uint16_t>(DefaultSystemCodePage());
    }
    if (Is(ss8Bit)) {
        return 28591;
    }
    if (Is(ssASCII)) {
        return 20127;
    }
    if (Is(ssUTF16BE)) {
        return 1201;
    }
    if (Is(ssUTF16LE)) {
        return 1200;
    }
    if (Is(ssUTF7)) {
        return 65000;
    }
    if (Is(ssUTF8)) {
        return 65001;
    }
    return 0;
}

// Fills in an encoding only where none was chosen; one already set is left alone. The result is
// non-null, as each branch of the type switch returns an instance.
void EnsureEncoding(TOvTextEncodingRef& VEncoding, OvTextEncodingType ADefault) {
    if (!VEncoding) {
        VEncoding = OrvoTextEncoding(ADefault);
    }
}

// Picks the first that is set: AEncoding, then ADefault, then the encoding for AType. ADefault is
// copied first, so the caller's reference is not changed.
TOvTextEncodingRef iif(const TOvTextEncodingRef& AEncoding, const TOvTextEncodingRef& ADefault,
                       OvTextEncodingType AType) {
    if (AEncoding) {
        return AEncoding;
    }
    TOvTextEncodingRef Result = ADefault;
    EnsureEncoding(Result, AType);
    return Result;
}

// Re-encodes VBytes in place by way of UTF-16. From UTF-8 to the 8-bit encoding, C3 A9 decodes to
// the unit U+00E9 and comes back as the single byte E9. Characters the target lacks are lost to
// its replacement.
void CheckByteEncoding(TOvBytes& VBytes, const TOvTextEncodingRef& ASrcEncoding,
                       const TOvTextEncodingRef& ADestEncoding) {
    Assert(ASrcEncoding && ADestEncoding, u"CheckByteEncoding needs two encodings");
    // Compares objects, not code pages: two separate instances of the same encoding still take the
    // full round trip.
    if (ASrcEncoding.Get() == ADestEncoding.Get()) {
        return;
    }
    VBytes = ADestEncoding->GetBytes(ASrcEncoding->GetChars(VBytes));
}

} // namespace Orvo
