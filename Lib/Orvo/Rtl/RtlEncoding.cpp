//===- Orvo/Rtl/RtlEncoding.cpp - The runtime's encodings and code pages ------===//
#include "Orvo/Rtl/RtlEncoding.h"

#include "Orvo/Platform/CodePages.h"
#include "Orvo/Rtl/RtlFormat.h"

#include <algorithm>
#include <limits>

namespace Orvo {

namespace {

// Saturates a 64-bit count into the range 0 to 2147483647: 3000000000 becomes 2147483647 and -5
// becomes 0. Callers therefore hand on a length that is never negative.
int32_t ClampToInt32(int64_t AValue) {
    if (AValue > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return AValue < 0 ? 0 : static_cast<int32_t>(AValue);
}

} // namespace

bool SameCharsetName(string_view A, string_view B) noexcept {
    return Win::SameCharsetName(A, B);
}

// The mark of 1200 (FF FE) is also the start of the mark of 12000 (FF FE 00 00), so code that
// matches data against these must try 12000 first. A code page without a mark gives an empty
// array.
TBytes PreambleOfCodePage(uint32_t ACodePage) {
    switch (ACodePage) {
    case 1200:
        return {0xFF, 0xFE};
    case 1201:
        return {0xFE, 0xFF};
    case 12000:
        return {0xFF, 0xFE, 0x00, 0x00};
    case 12001:
        return {0x00, 0x00, 0xFE, 0xFF};
    case 65001:
        return {0xEF, 0xBB, 0xBF};
    default:
        return {};
    }
}

uint32_t DefaultSystemCodePage() {
    return Win::GetACP();
}

int32_t LocaleCharsFromUnicode(uint32_t ACodePage, uint32_t AFlags, const char16_t* AUnicodeStr,
                               int32_t AUnicodeLength, char* ALocaleStr, int32_t ALocaleLength,
                               const char* ADefaultChar, bool* AUsedDefaultChar) {
    // The API reports through its own BOOL type, so the answer goes through a local. The API gets
    // a pointer to it only when the caller asked, because Win32 rejects that argument for some
    // code pages, UTF-8 among them.
    Win::BOOL Used = Win::kFalse;
    const int32_t Result =
        Win::WideCharToMultiByte(ACodePage, AFlags, AUnicodeStr, AUnicodeLength, ALocaleStr,
                                 ALocaleLength, ADefaultChar, AUsedDefaultChar ? &Used : nullptr);
    if (AUsedDefaultChar) {
        *AUsedDefaultChar = Used != Win::kFalse;
    }
    return Result;
}

int32_t UnicodeFromLocaleChars(uint32_t ACodePage, uint32_t AFlags, const char* ALocaleStr,
                               int32_t ALocaleLength, char16_t* AUnicodeStr,
                               int32_t AUnicodeLength) {
    return Win::MultiByteToWideChar(ACodePage, AFlags, ALocaleStr, ALocaleLength, AUnicodeStr,
                                    AUnicodeLength);
}

// ---- TEncoding ----------------------------------------------------------

TBytes TEncoding::GetBytes(string_view AText) const {
    const int32_t Length = ClampToInt32(static_cast<int64_t>(AText.size()));
    // Two passes: the first only measures, the second fills a buffer of exactly that size. In
    // UTF-8, "é" measures 2, so two bytes are allocated and written. A count of zero or less gives
    // an empty result.
    const int32_t Count = GetByteCount(AText.data(), Length);
    TBytes Result(static_cast<size_t>(Count > 0 ? Count : 0));
    if (Count > 0) {
        GetBytes(AText.data(), Length, Result.data(), Count);
    }
    return Result;
}

string TEncoding::GetString(const TBytes& ABytes) const {
    const int32_t Length = ClampToInt32(static_cast<int64_t>(ABytes.size()));
    const int32_t Count = GetCharCount(ABytes.data(), Length);
    string Result(static_cast<size_t>(Count > 0 ? Count : 0), u'\0');
    if (Count > 0) {
        GetChars(ABytes.data(), Length, Result.data(), Count);
    }
    return Result;
}

TEncoding& TEncoding::ASCII() {
    // Built on the first call and shared from then on; callers get a reference and must not free
    // it. If the constructor raises, the next call tries again.
    static TMBCSEncoding E(20127);
    return E;
}

TEncoding& TEncoding::ANSI() {
    // Code page 0 stands for the system's ANSI page; the constructor replaces it with the real
    // number, which then stays fixed for this shared object.
    static TMBCSEncoding E(0);
    return E;
}

TEncoding& TEncoding::Default() {
    return ANSI();
}

TEncoding& TEncoding::Unicode() {
    static TUnicodeEncoding E;
    return E;
}

TEncoding& TEncoding::BigEndianUnicode() {
    static TBigEndianUnicodeEncoding E;
    return E;
}

TEncoding& TEncoding::UTF7() {
    static TUTF7Encoding E;
    return E;
}

TEncoding& TEncoding::UTF8() {
    static TUTF8Encoding E;
    return E;
}

// Compares addresses, not code pages: the shared UTF8() object is standard, while an object from
// GetEncoding(65001) is not.
bool TEncoding::IsStandardEncoding(const TEncoding* AEncoding) noexcept {
    if (!AEncoding) {
        return false;
    }
    // The accessors may construct their object here, and the ASCII and ANSI constructors can
    // raise. An exception leaving a noexcept function would end the program.
    try {
        return AEncoding == &ASCII() || AEncoding == &ANSI() || AEncoding == &Unicode() ||
               AEncoding == &BigEndianUnicode() || AEncoding == &UTF7() || AEncoding == &UTF8();
    } catch (...) {
        return false;
    }
}

// Each call creates a new object that the caller owns, unlike the shared accessors. A number
// without its own case goes to TMBCSEncoding, whose constructor raises EEncodingError if the page
// is unsupported.
std::unique_ptr<TEncoding> TEncoding::GetEncoding(uint32_t ACodePage) {
    switch (ACodePage) {
    case 65000:
        return std::make_unique<TUTF7Encoding>();
    case 65001:
        return std::make_unique<TUTF8Encoding>();
    case 1200:
        return std::make_unique<TUnicodeEncoding>();
    case 1201:
        return std::make_unique<TBigEndianUnicodeEncoding>();
    default:
        return std::make_unique<TMBCSEncoding>(ACodePage);
    }
}

uint32_t TEncoding::CodePageOfName(string_view AName) noexcept {
    return Win::CodePageOfCharsetName(AName);
}

std::unique_ptr<TEncoding> TEncoding::GetEncoding(string_view AName) {
    const uint32_t CodePage = CodePageOfName(AName);
    // Zero means the name is unknown. Passed on, it would reach the default case of GetEncoding
    // and quietly select the ANSI page.
    if (CodePage == 0) {
        // The name is not repeated in the message: it came from outside.
        EEncodingError::Toss(u"Unknown encoding name");
    }
    return GetEncoding(CodePage);
}

// ---- TMBCSEncoding ------------------------------------------------------

TMBCSEncoding::TMBCSEncoding(uint32_t ACodePage, uint32_t AMBToWCharFlags, uint32_t AWCharToMBFlags)
    : FCodePage(ACodePage), FMBToWCharFlags(AMBToWCharFlags), FWCharToMBFlags(AWCharToMBFlags) {
    Win::CPINFOEXW Info{};
    if (!Win::GetCPInfoExW(ACodePage, 0, &Info)) {
        EEncodingError::Toss(u"Unsupported code page (" + UIntToStr(ACodePage) + u")");
    }
    // Keeps the resolved number instead of the requested one, so 0 becomes the actual page.
    // GetPreamble depends on this: if 0 resolves to 65001, it returns the UTF-8 mark.
    FCodePage = Info.CodePage;
    FMaxCharSize = static_cast<int32_t>(Info.MaxCharSize);
    FIsSingleByte = Info.MaxCharSize == 1;
}

int32_t TMBCSEncoding::GetByteCount(const char16_t* AChars, int32_t ACharCount) const {
    // The API reads a length of -1 as "up to the terminating zero" and treats 0 as an error, so
    // neither may reach it.
    if (ACharCount <= 0) {
        return 0;
    }
    return LocaleCharsFromUnicode(FCodePage, FWCharToMBFlags, AChars, ACharCount, nullptr, 0,
                                  nullptr, nullptr);
}

int32_t TMBCSEncoding::GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                                int32_t AByteCount) const {
    // An output size of 0 would turn the call into a measuring one, returning the size needed with
    // nothing written.
    if (ACharCount <= 0 || AByteCount <= 0) {
        return 0;
    }
    return LocaleCharsFromUnicode(FCodePage, FWCharToMBFlags, AChars, ACharCount,
                                  reinterpret_cast<char*>(ABytes), AByteCount, nullptr, nullptr);
}

int32_t TMBCSEncoding::GetCharCount(const uint8_t* ABytes, int32_t AByteCount) const {
    if (AByteCount <= 0) {
        return 0;
    }
    return UnicodeFromLocaleChars(FCodePage, FMBToWCharFlags, reinterpret_cast<const char*>(ABytes),
                                  AByteCount, nullptr, 0);
}

int32_t TMBCSEncoding::GetChars(const uint8_t* ABytes, int32_t AByteCount, char16_t* AChars,
                                int32_t ACharCount) const {
    // As in GetBytes, a zero output size must not reach the API, which would return a count of
    // characters it never stored.
    if (AByteCount <= 0 || ACharCount <= 0) {
        return 0;
    }
    return UnicodeFromLocaleChars(FCodePage, FMBToWCharFlags, reinterpret_cast<const char*>(ABytes),
                                  AByteCount, AChars, ACharCount);
}

int32_t TMBCSEncoding::GetMaxByteCount(int32_t ACharCount) const {
    // The sum and product are formed in 64 bits and then saturated, so a large count cannot
    // overflow. With 10 characters of at most 2 bytes the bound is 11 * 2 = 22.
    return ClampToInt32((static_cast<int64_t>(ACharCount) + 1) * FMaxCharSize);
}

int32_t TMBCSEncoding::GetMaxCharCount(int32_t AByteCount) const {
    // Allows one UTF-16 unit per byte; a four-byte UTF-8 sequence, for instance, yields only two
    // units.
    return AByteCount;
}

TBytes TMBCSEncoding::GetPreamble() const {
    return PreambleOfCodePage(FCodePage);
}

// Widens pure ASCII text directly and turns to the ANSI encoding at the first byte of 0x80 or
// above.
string SystemCodePageToString(std::string_view AText) {
    string Wide(AText.size(), u'\0');
    for (size_t I = 0; I < AText.size(); ++I) {
        // Plain char may be signed; without the cast, 0xE9 would compare as negative and pass for
        // ASCII.
        const auto Byte = static_cast<uint8_t>(AText[I]);
        if (Byte >= 0x80) {
            const auto* Bytes = reinterpret_cast<const uint8_t*>(AText.data());
            // Converts from the start of the text, not from I, and drops the partly filled Wide,
            // whose length may not fit the result.
            return TEncoding::ANSI().GetString(TBytes(Bytes, Bytes + AText.size()));
        }
        Wide[I] = Byte;
    }
    return Wide;
}

AnsiString StringToSystemCodePage(string_view AText) {
    AnsiString Narrow(AText.size(), '\0');
    for (size_t I = 0; I < AText.size(); ++I) {
        // The whole text is converted again, since one UTF-16 unit may need several bytes and
        // Narrow has room for just one each.
        if (AText[I] >= 0x80) {
            const TBytes Bytes = TEncoding::ANSI().GetBytes(AText);
            return AnsiString(Bytes.begin(), Bytes.end());
        }
        Narrow[I] = static_cast<char>(AText[I]);
    }
    return Narrow;
}

} // namespace Orvo
