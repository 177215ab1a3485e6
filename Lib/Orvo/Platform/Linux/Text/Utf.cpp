//===- Orvo/Platform/Linux/Text/Utf.cpp - The one UTF-8 and UTF-16 conversion ------===//
#include "Orvo/Platform/Utf.h"

namespace Orvo::Win {

// Converts between UTF-16 and UTF-8, appending to the caller's string. ASCII is copied directly;
// other text is decoded to one code point and encoded again. The overloads that return a string
// wrap the appending ones and replace ill-formed input. When a lone surrogate makes the call fail,
// the text converted before it stays in VOut.
bool Utf16ToUtf8(std::u16string_view AText, std::string& VOut, TLoneSurrogate ALone) {
    VOut.reserve(VOut.size() + AText.size());
    uint8_t Bytes[4];
    for (size_t I = 0; I < AText.size();) {
        if (AText[I] < 0x80) {
            VOut.push_back(static_cast<char>(AText[I++]));
            continue;
        }
        bool Lone = false;
        char32_t Code = ReadUtf16CodePoint(AText, I, Lone);
        if (Lone) {
            if (ALone == TLoneSurrogate::Fail) {
                return false;
            }
            Code = kUtfReplacement;
        }
        VOut.append(reinterpret_cast<const char*>(Bytes), WriteUtf8(Code, Bytes));
    }
    return true;
}

std::string Utf16ToUtf8(std::u16string_view AText) {
    std::string Result;
    Utf16ToUtf8(AText, Result, TLoneSurrogate::Replace);
    return Result;
}

void Utf8ToUtf16(std::string_view AText, std::u16string& VOut) {
    // Enough for the whole result: a 3-byte form gives one unit and a 4-byte form two.
    VOut.reserve(VOut.size() + AText.size());
    const auto* P = reinterpret_cast<const uint8_t*>(AText.data());
    const size_t N = AText.size();
    for (size_t I = 0; I < N;) {
        if (P[I] < 0x80) {
            VOut.push_back(P[I++]);
            continue;
        }
        const TUtf8Sequence S = ReadUtf8Sequence(P, N, I);
        AppendUtf16(VOut, S.Valid ? S.Code : kUtfReplacement);
        // An ill-formed sequence also advances by its Length, behind one replacement.
        I += S.Length;
    }
}

std::u16string Utf8ToUtf16(std::string_view AText) {
    std::u16string Result;
    Utf8ToUtf16(AText, Result);
    return Result;
}

} // namespace Orvo::Win
