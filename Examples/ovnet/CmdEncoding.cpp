//===- Examples/ovnet/CmdEncoding.cpp - encode and decode commands -------===//
//
// ovnet encode CHARSET TEXT      prints the bytes of TEXT in CHARSET as hex
// ovnet decode CHARSET HEXBYTES  prints the text of the bytes as UTF-8
// CHARSET is a charset name ("utf-8", "iso-8859-2", "Shift_JIS") or a code
// page number ("1252").
//
//===----------------------------------------------------------------------===//
#include "Commands.h"

#include "Rtl/RtlString.h"
#include "System/OvGlobalEncoding.h"

#include <cstdio>
#include <string>

namespace ovnet {

namespace {

using namespace Orvo;

/// A charset name, or a code page number when the argument is all digits.
TOvTextEncodingRef EncodingOf(const std::string& ACharset) {
    if (!ACharset.empty() && ACharset.size() <= 5 &&
        ACharset.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long CodePage = std::stoul(ACharset);
        if (CodePage <= 0xFFFF) {
            return OrvoTextEncoding(static_cast<uint16_t>(CodePage));
        }
    }
    return OrvoTextEncoding(Utf8ToString(ACharset));
}

std::string Hex(const TOvBytes& ABytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string Out;
    for (size_t I = 0; I < ABytes.size(); ++I) {
        if (I) {
            Out += ' ';
        }
        Out += kDigits[ABytes[I] >> 4];
        Out += kDigits[ABytes[I] & 15];
    }
    return Out;
}

/// Hex digits in pairs; blanks between bytes are allowed. False for anything else.
bool ParseHex(const std::string& AText, TOvBytes& VBytes) {
    auto Value = [](char C) {
        return C >= '0' && C <= '9'   ? C - '0'
               : C >= 'a' && C <= 'f' ? C - 'a' + 10
               : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                      : -1;
    };
    for (size_t I = 0; I < AText.size();) {
        if (AText[I] == ' ' || AText[I] == ':') {
            ++I;
            continue;
        }
        if (I + 1 >= AText.size() || Value(AText[I]) < 0 || Value(AText[I + 1]) < 0) {
            return false;
        }
        VBytes.push_back(static_cast<uint8_t>(Value(AText[I]) * 16 + Value(AText[I + 1])));
        I += 2;
    }
    return true;
}

int RunEncode(TArgs AArgs) {
    if (AArgs.size() != 2) {
        std::fprintf(stderr, "usage: ovnet encode CHARSET TEXT\n");
        return 2;
    }
    auto Encoding = EncodingOf(AArgs[0]);
    std::printf("%s\n", Hex(Encoding->GetBytes(Utf8ToString(AArgs[1]))).c_str());
    return 0;
}

int RunDecode(TArgs AArgs) {
    TOvBytes Bytes;
    if (AArgs.size() < 2) {
        std::fprintf(stderr, "usage: ovnet decode CHARSET HEXBYTES\n");
        return 2;
    }
    for (size_t I = 1; I < AArgs.size(); ++I) {
        if (!ParseHex(AArgs[I], Bytes)) {
            std::fprintf(stderr, "ovnet decode: not hex bytes: %s\n", AArgs[I]);
            return 2;
        }
    }
    PrintLine(EncodingOf(AArgs[0])->GetString(Bytes));
    return 0;
}

void DemoEncodings() {
    const string Text = u"Gr\u00FC\u00DFe, \u65E5\u672C";
    for (const char* Charset : {"UTF-8", "Shift_JIS"}) {
        auto Encoding = OrvoTextEncoding(AsciiToString(Charset));
        const TOvBytes Bytes = Encoding->GetBytes(Text);
        std::printf("%-10s %s\n", Charset, Hex(Bytes).c_str());
        std::printf("%-10s back: %s\n", "", StringToUtf8(Encoding->GetString(Bytes)).c_str());
    }
    auto Latin1 = OrvoTextEncoding(uint16_t(28591));
    std::printf("%-10s %s (characters it lacks become '?')\n", "28591",
                Hex(Latin1->GetBytes(Text)).c_str());
}

OVNET_COMMAND("encode", "encode CHARSET TEXT       text to bytes (hex) in a charset", RunEncode);
OVNET_COMMAND("decode", "decode CHARSET HEXBYTES   bytes (hex) in a charset to text", RunDecode);
OVNET_DEMO_STEP(30, "Text encodings", DemoEncodings);

} // namespace

} // namespace ovnet
