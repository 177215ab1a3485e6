//===- Orvo/Platform/Utf.h - The one UTF-8 and UTF-16 conversion --------------===//
//
// Every conversion between UTF-16 text and UTF-8 bytes in the library goes
// through these functions, so the rules are stated and tested once:
//
//  - UTF-16 to UTF-8: a surrogate pair is one code point (four bytes). An
//    unpaired surrogate either becomes U+FFFD (EF BF BD), or fails the whole
//    conversion, as the caller chooses: file and host names fail, since
//    mapping them would let two different texts reach the same name.
//  - UTF-8 to UTF-16: the well-formed sequences of Unicode table 3-7 decode
//    (no overlong forms, no surrogates, nothing above U+10FFFF); each maximal
//    ill-formed subpart becomes one U+FFFD, so a sequence cut short costs one
//    replacement and the byte that cut it is read again.
//
// The sequence-level functions are inline so that the code-page module's
// vector loops share the same scalar core for their tails and errors.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Orvo::Win {

/// U+FFFD, the character that stands for an ill-formed sequence.
constexpr char32_t kUtfReplacement = 0xFFFD;

/// Whether the byte continues a UTF-8 sequence (10xxxxxx).
constexpr bool IsUtf8Continuation(uint8_t AByte) noexcept {
    return (AByte & 0xC0) == 0x80;
}

/// One UTF-8 sequence read from P[I] (I < N).
struct TUtf8Sequence {
    char32_t Code; ///< the code point when Valid
    size_t Length; ///< bytes taken: the sequence, or its maximal ill-formed subpart
    bool Valid;    ///< false for an ill-formed subpart (Code is then meaningless)
};

/// Reads the sequence at P[I]. An ASCII byte is a sequence of one. An
/// ill-formed sequence is its maximal subpart: overlong forms, surrogates and
/// values above U+10FFFF end at their second byte, a lead byte that starts
/// nothing at the first.
inline TUtf8Sequence ReadUtf8Sequence(const uint8_t* P, size_t N, size_t I) noexcept {
    const uint8_t B = P[I];
    if (B < 0x80) {
        return {B, 1, true};
    }
    size_t SeqLen = 0;
    uint8_t Lo = 0x80, Hi = 0xBF;
    if (B >= 0xC2 && B <= 0xDF) {
        SeqLen = 2;
    } else if (B >= 0xE0 && B <= 0xEF) {
        SeqLen = 3;
        Lo = B == 0xE0 ? 0xA0 : 0x80;
        Hi = B == 0xED ? 0x9F : 0xBF;
    } else if (B >= 0xF0 && B <= 0xF4) {
        SeqLen = 4;
        Lo = B == 0xF0 ? 0x90 : 0x80;
        Hi = B == 0xF4 ? 0x8F : 0xBF;
    }
    char32_t Code = B & (0xFF >> (SeqLen + 1));
    size_t J = 1;
    if (SeqLen && I + 1 < N && P[I + 1] >= Lo && P[I + 1] <= Hi) {
        Code = (Code << 6) | (P[I + 1] & 0x3F);
        J = 2;
        for (; J < SeqLen && I + J < N && IsUtf8Continuation(P[I + J]); ++J) {
            Code = (Code << 6) | (P[I + J] & 0x3F);
        }
    }
    return {Code, J, SeqLen && J == SeqLen};
}

/// The code point at AText[VIndex] (a pair read as one) and the index after
/// it. VLone is set for an unpaired surrogate, which is returned as it is.
inline char32_t ReadUtf16CodePoint(std::u16string_view AText, size_t& VIndex,
                                   bool& VLone) noexcept {
    const char32_t C = AText[VIndex++];
    VLone = false;
    if (C >= 0xD800 && C <= 0xDBFF && VIndex < AText.size() && AText[VIndex] >= 0xDC00 &&
        AText[VIndex] <= 0xDFFF) {
        return 0x10000 + ((C - 0xD800) << 10) + (AText[VIndex++] - 0xDC00);
    }
    VLone = C >= 0xD800 && C <= 0xDFFF;
    return C;
}

/// Whether every unit of AText is ASCII (below U+0080).
constexpr bool IsAsciiText(std::u16string_view AText) noexcept {
    for (const char16_t C : AText) {
        if (C >= 0x80) {
            return false;
        }
    }
    return true;
}

/// Whether AText holds a surrogate that is not part of a pair.
inline bool HasUnpairedSurrogate(std::u16string_view AText) noexcept {
    for (size_t I = 0; I < AText.size();) {
        bool Lone = false;
        ReadUtf16CodePoint(AText, I, Lone);
        if (Lone) {
            return true;
        }
    }
    return false;
}

/// The bytes of one code point (at most U+10FFFF, no surrogate) in UTF-8.
constexpr size_t Utf8Length(char32_t ACode) noexcept {
    return ACode < 0x80 ? 1 : ACode < 0x800 ? 2 : ACode < 0x10000 ? 3 : 4;
}

/// Writes one code point as UTF-8 at AOut (room for Utf8Length bytes);
/// returns the count written.
inline size_t WriteUtf8(char32_t ACode, uint8_t* AOut) noexcept {
    if (ACode < 0x80) {
        AOut[0] = static_cast<uint8_t>(ACode);
        return 1;
    }
    if (ACode < 0x800) {
        AOut[0] = static_cast<uint8_t>(0xC0 | (ACode >> 6));
        AOut[1] = static_cast<uint8_t>(0x80 | (ACode & 0x3F));
        return 2;
    }
    if (ACode < 0x10000) {
        AOut[0] = static_cast<uint8_t>(0xE0 | (ACode >> 12));
        AOut[1] = static_cast<uint8_t>(0x80 | ((ACode >> 6) & 0x3F));
        AOut[2] = static_cast<uint8_t>(0x80 | (ACode & 0x3F));
        return 3;
    }
    AOut[0] = static_cast<uint8_t>(0xF0 | (ACode >> 18));
    AOut[1] = static_cast<uint8_t>(0x80 | ((ACode >> 12) & 0x3F));
    AOut[2] = static_cast<uint8_t>(0x80 | ((ACode >> 6) & 0x3F));
    AOut[3] = static_cast<uint8_t>(0x80 | (ACode & 0x3F));
    return 4;
}

/// Appends one code point to UTF-16 text (a pair above U+FFFF).
inline void AppendUtf16(std::u16string& VText, char32_t ACode) {
    if (ACode < 0x10000) {
        VText.push_back(static_cast<char16_t>(ACode));
    } else {
        ACode -= 0x10000;
        VText.push_back(static_cast<char16_t>(0xD800 + (ACode >> 10)));
        VText.push_back(static_cast<char16_t>(0xDC00 + (ACode & 0x3FF)));
    }
}

/// What an unpaired surrogate does in UTF-16 to UTF-8.
enum class TLoneSurrogate { Replace, Fail };

/// AText as UTF-8, appended to VOut. With TLoneSurrogate::Fail an unpaired
/// surrogate returns false (VOut then holds the bytes before it); otherwise
/// it becomes U+FFFD and the result is always true.
bool Utf16ToUtf8(std::u16string_view AText, std::string& VOut,
                 TLoneSurrogate ALone = TLoneSurrogate::Replace);
/// AText as UTF-8.
std::string Utf16ToUtf8(std::u16string_view AText);

///@{
/// The UTF-16 text of UTF-8 bytes, appended to VOut; ill-formed bytes as the
/// rules above say.
void Utf8ToUtf16(std::string_view AText, std::u16string& VOut);
std::u16string Utf8ToUtf16(std::string_view AText);
///@}

} // namespace Orvo::Win
