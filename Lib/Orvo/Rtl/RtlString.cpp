//===- Orvo/Rtl/RtlString.cpp - UTF-16 strings and their conversions ----------===//
#include "Orvo/Rtl/RtlString.h"

#include "Orvo/Platform/Utf.h"

namespace Orvo {

// Converts between the runtime's UTF-16 strings and 8-bit text, leaving UTF-8 to the platform
// layer and mapping the rest unit by unit.
string Utf8ToString(std::string_view AText) {
    return Win::Utf8ToUtf16(AText);
}

std::string StringToUtf8(string_view AText) {
    return Win::Utf16ToUtf8(AText);
}

string AsciiToString(std::string_view AText) {
    string Result(AText.size(), u'\0');
    for (size_t I = 0; I < AText.size(); ++I) {
        // The unsigned cast prevents sign extension: where char is signed, byte 0xE9 would
        // otherwise become 0xFFE9.
        Result[I] = static_cast<uint8_t>(AText[I]);
    }
    return Result;
}

AnsiString StringToAscii(string_view AText) {
    AnsiString Result(AText.size(), '\0');
    for (size_t I = 0; I < AText.size(); ++I) {
        Result[I] = AText[I] <= 0xFF ? static_cast<char>(AText[I]) : '?';
    }
    return Result;
}

} // namespace Orvo
