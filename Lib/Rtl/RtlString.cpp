//===- Rtl/RtlString.cpp - UTF-16 strings and their conversions ----------===//
#include "Rtl/RtlString.h"

namespace Orvo {

namespace {

// Converts between UTF-16 strings and UTF-8 or single-byte text. Decoding validates a UTF-8
// sequence byte by byte and hands the finished code point to AppendCodePoint; encoding joins
// surrogate pairs first and hands the result to AppendUtf8. Ill-formed input in these two
// directions does not fail the call but leaves U+FFFD in the output. The single-byte pair works
// element for element, so lengths stay equal.
constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(string& AOut, char32_t ACode) {
    if (ACode < 0x10000) {
        AOut.push_back(static_cast<char16_t>(ACode));
    } else {
        // The 20 bits left after the subtraction are split ten and ten. U+1F600 leaves 0xF600,
        // which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        ACode -= 0x10000;
        AOut.push_back(static_cast<char16_t>(0xD800 + (ACode >> 10)));
        AOut.push_back(static_cast<char16_t>(0xDC00 + (ACode & 0x3FF)));
    }
}

void AppendUtf8(std::string& AOut, char32_t ACode) {
    if (ACode < 0x80) {
        AOut.push_back(static_cast<char>(ACode));
    } else if (ACode < 0x800) {
        AOut.push_back(static_cast<char>(0xC0 | (ACode >> 6)));
        AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
    } else if (ACode < 0x10000) {
        AOut.push_back(static_cast<char>(0xE0 | (ACode >> 12)));
        AOut.push_back(static_cast<char>(0x80 | ((ACode >> 6) & 0x3F)));
        AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
    } else {
        AOut.push_back(static_cast<char>(0xF0 | (ACode >> 18)));
        AOut.push_back(static_cast<char>(0x80 | ((ACode >> 12) & 0x3F)));
        AOut.push_back(static_cast<char>(0x80 | ((ACode >> 6) & 0x3F)));
        AOut.push_back(static_cast<char>(0x80 | (ACode & 0x3F)));
    }
}

} // namespace

string Utf8ToString(std::string_view AText) {
    string Result;
    // One input byte yields at most one UTF-16 unit, so this reservation is enough.
    Result.reserve(AText.size());
    const auto* P = reinterpret_cast<const uint8_t*>(AText.data());
    const size_t N = AText.size();
    size_t I = 0;
    while (I < N) {
        const uint8_t B = P[I];
        if (B < 0x80) {
            Result.push_back(B);
            ++I;
            continue;
        }
        // Length and the allowed range of the second byte (Unicode table 3-7),
        // so that overlong forms and surrogates are rejected at the earliest byte.
        size_t Len = 0;
        uint8_t Lo = 0x80, Hi = 0xBF;
        if (B >= 0xC2 && B <= 0xDF) {
            Len = 2;
        } else if (B >= 0xE0 && B <= 0xEF) {
            Len = 3;
            if (B == 0xE0) {
                Lo = 0xA0;
            } else if (B == 0xED) {
                Hi = 0x9F;
            }
        } else if (B >= 0xF0 && B <= 0xF4) {
            Len = 4;
            if (B == 0xF0) {
                Lo = 0x90;
            } else if (B == 0xF4) {
                Hi = 0x8F;
            }
        }
        if (Len == 0) {
            Result.push_back(kReplacement);
            ++I;
            continue;
        }
        // The mask keeps the payload bits of the lead byte. For E2 82 AC it is 0x0F, and Code
        // grows from 0x2 to 0x82 to 0x20AC.
        char32_t Code = B & (0xFF >> (Len + 1));
        size_t J = 1;
        for (; J < Len && I + J < N; ++J) {
            const uint8_t C = P[I + J];
            if (J == 1 ? (C < Lo || C > Hi) : (C < 0x80 || C > 0xBF)) {
                break;
            }
            Code = (Code << 6) | (C & 0x3F);
        }
        if (J == Len) {
            AppendCodePoint(Result, Code);
        } else {
            Result.push_back(kReplacement); // one per maximal ill-formed subsequence
        }
        // J counts only accepted bytes, so the byte that broke a sequence is decoded afresh: E2 82
        // 41 yields U+FFFD and then 'A'.
        I += J;
    }
    return Result;
}

std::string StringToUtf8(string_view AText) {
    std::string Result;
    Result.reserve(AText.size());
    const size_t N = AText.size();
    for (size_t I = 0; I < N; ++I) {
        char32_t C = AText[I];
        if (C >= 0xD800 && C <= 0xDBFF && I + 1 < N && AText[I + 1] >= 0xDC00 &&
            AText[I + 1] <= 0xDFFF) {
            C = 0x10000 + ((C - 0xD800) << 10) + (AText[I + 1] - 0xDC00);
            // The low surrogate was consumed with the high one; without this step it would be seen
            // again as unpaired.
            ++I;
        } else if (C >= 0xD800 && C <= 0xDFFF) {
            C = kReplacement;
        }
        AppendUtf8(Result, C);
    }
    return Result;
}

string AsciiToString(std::string_view AText) {
    string Result(AText.size(), u'\0');
    for (size_t I = 0; I < AText.size(); ++I) {
        // The cast stops a signed char from being sign-extended: byte 0xE9 becomes 0x00E9, not
        // 0xFFE9.
        Result[I] = static_cast<uint8_t>(AText[I]);
    }
    return Result;
}

AnsiString StringToAscii(string_view AText) {
    AnsiString Result(AText.size(), '\0');
    for (size_t I = 0; I < AText.size(); ++I) {
        // Units from 0x80 to 0xFF are kept as single bytes, not only the ASCII ones.
        Result[I] = AText[I] <= 0xFF ? static_cast<char>(AText[I]) : '?';
    }
    return Result;
}

} // namespace Orvo
