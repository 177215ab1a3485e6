//===- Orvo/Rtl/RtlEncoding.cpp - The runtime's encodings and code pages ------===//
#include "Orvo/Rtl/RtlEncoding.h"

#include "Orvo/Platform/CodePages.h"
#include "Orvo/Rtl/RtlFormat.h"

#include <algorithm>
#include <limits>

namespace Orvo {

namespace {

// Converts text between UTF-16 and numbered code pages by way of the platform's two conversion
// calls. A charset name is folded and looked up in the table below to get a number; GetEncoding
// turns that number into an object whose constructor checks it with the platform and keeps the
// resolved page. The whole-string GetBytes and GetString run the virtual pointer forms twice, once
// to size the buffer and once to fill it. The standard instances are built on first use and
// shared, while GetEncoding hands out a new object at each call.
struct TCharsetName {
    const char16_t* Name;
    uint32_t CodePage;
};

// Charset names the runtime knows (IANA names and common aliases). A name
// from outside is only ever compared with these.
constexpr TCharsetName kCharsetNames[] = {
    {u"UTF-7", 65000},
    {u"UTF-8", 65001},
    {u"UTF-16", 1200},
    {u"UTF-16LE", 1200},
    {u"UTF-16BE", 1201},
    {u"UTF-32", 12000},
    {u"UTF-32LE", 12000},
    {u"UTF-32BE", 12001},
    {u"US-ASCII", 20127},
    {u"ASCII", 20127},
    {u"ANSI_X3.4-1968", 20127},
    {u"ISO-8859-1", 28591},
    {u"ISO_8859-1", 28591},
    {u"latin1", 28591},
    {u"l1", 28591},
    {u"ISO-8859-2", 28592},
    {u"latin2", 28592},
    {u"ISO-8859-3", 28593},
    {u"ISO-8859-4", 28594},
    {u"ISO-8859-5", 28595},
    {u"ISO-8859-6", 28596},
    {u"ISO-8859-7", 28597},
    {u"ISO-8859-8", 28598},
    {u"ISO-8859-9", 28599},
    {u"latin5", 28599},
    {u"ISO-8859-10", 28600},
    {u"ISO-8859-11", 28601},
    {u"ISO-8859-13", 28603},
    {u"ISO-8859-14", 28604},
    {u"ISO-8859-15", 28605},
    {u"latin-9", 28605},
    {u"windows-1250", 1250},
    {u"windows-1251", 1251},
    {u"windows-1252", 1252},
    {u"windows-1253", 1253},
    {u"windows-1254", 1254},
    {u"windows-1255", 1255},
    {u"windows-1256", 1256},
    {u"windows-1257", 1257},
    {u"windows-1258", 1258},
    {u"cp1250", 1250},
    {u"cp1251", 1251},
    {u"cp1252", 1252},
    {u"cp1253", 1253},
    {u"cp1254", 1254},
    {u"cp1255", 1255},
    {u"cp1256", 1256},
    {u"cp1257", 1257},
    {u"cp1258", 1258},
    {u"IBM437", 437},
    {u"cp437", 437},
    {u"IBM850", 850},
    {u"cp850", 850},
    {u"IBM852", 852},
    {u"cp852", 852},
    {u"IBM866", 866},
    {u"cp866", 866},
    {u"windows-874", 874},
    {u"TIS-620", 874},
    {u"Shift_JIS", 932},
    {u"shift-jis", 932},
    {u"MS_Kanji", 932},
    {u"csShiftJIS", 932},
    {u"windows-31j", 932},
    {u"GB2312", 936},
    {u"GBK", 936},
    {u"CP936", 936},
    {u"ks_c_5601-1987", 949},
    {u"Big5", 950},
    {u"csBig5", 950},
    {u"KOI8-R", 20866},
    {u"csKOI8R", 20866},
    {u"KOI8-U", 21866},
    {u"ISO-2022-JP", 50220},
    {u"csISO2022JP", 50220},
    {u"ISO-2022-KR", 50225},
    {u"EUC-JP", 51932},
    {u"EUC-KR", 51949},
    {u"HZ-GB-2312", 52936},
    {u"GB18030", 54936},
    {u"macintosh", 10000},
    {u"x-mac-cyrillic", 10007},
    {u"IBM037", 37},
    {u"IBM500", 500},
};

// Negative values become 0 and values above 2147483647 become 2147483647, so the narrowing cast
// never wraps.
int32_t ClampToInt32(int64_t AValue) {
    if (AValue > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return AValue < 0 ? 0 : static_cast<int32_t>(AValue);
}

} // namespace

bool SameCharsetName(string_view A, string_view B) noexcept {
    auto Lower = [](char16_t C) { return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C; };
    // The sizes must be compared first: std::equal takes its length from A alone and would read
    // past the end of a shorter B.
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(),
                      [&](char16_t X, char16_t Y) { return Lower(X) == Lower(Y); });
}

// The mark for 12000 begins with the whole mark for 1200, so code that detects an encoding by
// these bytes has to try the longer one first.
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

// Asked afresh at each call, whereas ANSI() keeps the page that was resolved when it was first
// used.
uint32_t DefaultSystemCodePage() {
    return Win::GetACP();
}

int32_t LocaleCharsFromUnicode(uint32_t ACodePage, uint32_t AFlags, const char16_t* AUnicodeStr,
                               int32_t AUnicodeLength, char* ALocaleStr, int32_t ALocaleLength,
                               const char* ADefaultChar, bool* AUsedDefaultChar) {
    // Starts as false so that the caller's flag gets a defined value even when the conversion
    // fails. The address is passed on only if the caller asked for it, because WideCharToMultiByte
    // on Windows rejects a non-null pointer here for UTF-7 and UTF-8.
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
    // Sizing pass: the count must come from the same text, length and flags as the conversion
    // below, since the buffer gets exactly this many bytes.
    const int32_t Count = GetByteCount(AText.data(), Length);
    TBytes Result(static_cast<size_t>(Count > 0 ? Count : 0));
    // A count of 0 means either empty text or a failed conversion; both give an empty result and
    // no exception.
    if (Count > 0) {
        GetBytes(AText.data(), Length, Result.data(), Count);
    }
    return Result;
}

string TEncoding::GetString(const TBytes& ABytes) const {
    const int32_t Length = ClampToInt32(static_cast<int64_t>(ABytes.size()));
    // Same two passes as GetBytes, counting UTF-16 units instead of bytes; undecodable input
    // likewise gives an empty string.
    const int32_t Count = GetCharCount(ABytes.data(), Length);
    string Result(static_cast<size_t>(Count > 0 ? Count : 0), u'\0');
    if (Count > 0) {
        GetChars(ABytes.data(), Length, Result.data(), Count);
    }
    return Result;
}

TEncoding& TEncoding::ASCII() {
    static TMBCSEncoding E(20127);
    return E;
}

TEncoding& TEncoding::ANSI() {
    // Page 0 asks for the system ANSI page. The constructor replaces it with the real number, so
    // CodePage() on this instance does not report 0.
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

// Compares addresses, so a UTF-8 object made by GetEncoding(65001) is not standard. Default()
// needs no test of its own because it returns the ANSI() object.
bool TEncoding::IsStandardEncoding(const TEncoding* AEncoding) noexcept {
    if (!AEncoding) {
        return false;
    }
    // The accessors may construct their instance here for the first time, and that can throw; the
    // catch keeps the noexcept promise.
    try {
        return AEncoding == &ASCII() || AEncoding == &ANSI() || AEncoding == &Unicode() ||
               AEncoding == &BigEndianUnicode() || AEncoding == &UTF7() || AEncoding == &UTF8();
    } catch (...) {
        return false;
    }
}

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
    // Page 0 also lands here and yields a new encoding for the system ANSI page.
    default:
        return std::make_unique<TMBCSEncoding>(ACodePage);
    }
}

// Scans the table in order, so "LATIN1" gives 28591. No entry has page 0, which leaves 0 free to
// mean unknown.
uint32_t TEncoding::CodePageOfName(string_view AName) noexcept {
    for (const TCharsetName& N : kCharsetNames) {
        if (SameCharsetName(AName, N.Name)) {
            return N.CodePage;
        }
    }
    return 0;
}

std::unique_ptr<TEncoding> TEncoding::GetEncoding(string_view AName) {
    const uint32_t CodePage = CodePageOfName(AName);
    // Must stop here: passed on, 0 would select the ANSI page instead of reporting an unknown
    // name. A known name can still raise later if the platform lacks its page.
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
    // Stores the page the platform resolved, not the one requested, so conversions and GetPreamble
    // work with a real number even after a request for 0.
    FCodePage = Info.CodePage;
    FMaxCharSize = static_cast<int32_t>(Info.MaxCharSize);
    FIsSingleByte = Info.MaxCharSize == 1;
}

int32_t TMBCSEncoding::GetByteCount(const char16_t* AChars, int32_t ACharCount) const {
    // Keeps a length of -1 from reaching the platform call, which would take it as "read up to the
    // terminating null".
    if (ACharCount <= 0) {
        return 0;
    }
    return LocaleCharsFromUnicode(FCodePage, FWCharToMBFlags, AChars, ACharCount, nullptr, 0,
                                  nullptr, nullptr);
}

int32_t TMBCSEncoding::GetBytes(const char16_t* AChars, int32_t ACharCount, uint8_t* ABytes,
                                int32_t AByteCount) const {
    // An output size of 0 would turn the call into a size query, returning the bytes needed as if
    // they had been written.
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
    // As in GetBytes, a zero output size must not reach the platform call, where it means "count
    // only".
    if (AByteCount <= 0 || ACharCount <= 0) {
        return 0;
    }
    return UnicodeFromLocaleChars(FCodePage, FMBToWCharFlags, reinterpret_cast<const char*>(ABytes),
                                  AByteCount, AChars, ACharCount);
}

int32_t TMBCSEncoding::GetMaxByteCount(int32_t ACharCount) const {
    // Widened to 64 bits before the addition, so neither step overflows. With 2-byte characters,
    // 10 units give (10 + 1) * 2 = 22; a count of -1 or below gives 0.
    return ClampToInt32((static_cast<int64_t>(ACharCount) + 1) * FMaxCharSize);
}

int32_t TMBCSEncoding::GetMaxCharCount(int32_t AByteCount) const {
    // Allows one UTF-16 unit per byte; a 4-byte UTF-8 sequence, for example, needs only two.
    return AByteCount;
}

TBytes TMBCSEncoding::GetPreamble() const {
    return PreambleOfCodePage(FCodePage);
}

string SystemCodePageToString(std::string_view AText) {
    string Wide(AText.size(), u'\0');
    for (size_t I = 0; I < AText.size(); ++I) {
        // Plain char may be signed, in which case 0xE9 would read as -23 and slip past the test
        // for 0x80.
        const auto Byte = static_cast<uint8_t>(AText[I]);
        // The first non-ASCII byte abandons the widened prefix and decodes the whole text again.
        // The result may then be shorter than the input, as multi-byte characters take several
        // bytes each.
        if (Byte >= 0x80) {
            const auto* Bytes = reinterpret_cast<const uint8_t*>(AText.data());
            return TEncoding::ANSI().GetString(TBytes(Bytes, Bytes + AText.size()));
        }
        Wide[I] = Byte;
    }
    return Wide;
}

AnsiString StringToSystemCodePage(string_view AText) {
    AnsiString Narrow(AText.size(), '\0');
    for (size_t I = 0; I < AText.size(); ++I) {
        // Mirror of SystemCodePageToString: one unit of 0x80 or above sends the whole text through
        // ANSI(), and the byte length may then differ from AText.size(). If that conversion fails,
        // the result is empty.
        if (AText[I] >= 0x80) {
            const TBytes Bytes = TEncoding::ANSI().GetBytes(AText);
            return AnsiString(Bytes.begin(), Bytes.end());
        }
        Narrow[I] = static_cast<char>(AText[I]);
    }
    return Narrow;
}

} // namespace Orvo
