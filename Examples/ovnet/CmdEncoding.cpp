//===- Examples/ovnet/CmdEncoding.cpp - encode and decode commands -------===//
//
// ovnet encode [--lossy] CHARSET TEXT      prints the bytes of TEXT as hex
// ovnet decode [--lossy] CHARSET HEXBYTES  prints the text of the bytes as UTF-8
// Without --lossy a character the charset lacks, or bytes that are not valid
// in it, fail with the position instead of being substituted.
// CHARSET is a charset name ("utf-8", "iso-8859-2", "Shift_JIS") or a code
// page number ("1252").
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "Demo.h"

#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvGlobalEncoding.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

/// The encoding a charset argument names; false (with the reason on stderr)
/// when it names none.
bool OpenEncoding(const char* ACharset, TOvTextEncodingRef& VEncoding) {
    try {
        VEncoding = EncodingOf(ACharset);
        return true;
    } catch (const std::exception&) {
        Failure(std::string("unknown charset '") + ACharset + "'");
        return false;
    }
}

std::string CodePointText(char32_t ACodePoint) {
    char Text[16];
    std::snprintf(Text, sizeof(Text), "U+%04X", static_cast<unsigned>(ACodePoint));
    return Text;
}

/// The 1-based position of the first character of AText that AEncoding
/// cannot hold (it does not come back unchanged through the encoding), with
/// the character itself; 0 when every character fits.
size_t FirstUnencodable(const TOvTextEncodingRef& AEncoding, const string& AText,
                        char32_t& VCodePoint) {
    for (size_t I = 0, Position = 1; I < AText.size(); ++Position) {
        const bool Pair = I + 1 < AText.size() && AText[I] >= 0xD800 && AText[I] < 0xDC00 &&
                          AText[I + 1] >= 0xDC00 && AText[I + 1] < 0xE000;
        const string One = AText.substr(I, Pair ? 2 : 1);
        if (AEncoding->GetString(AEncoding->GetBytes(One)) != One) {
            VCodePoint = Pair ? 0x10000 + ((One[0] - 0xD800) << 10) + (One[1] - 0xDC00) : One[0];
            return Position;
        }
        I += One.size();
    }
    return 0;
}

/// The 0-based offset of the first byte of ABytes that is not valid in
/// AEncoding: the text decoded so far, encoded again, no longer matches the
/// bytes. ABytes.size() when every byte is valid.
size_t FirstInvalidByte(const TOvTextEncodingRef& AEncoding, const TOvBytes& ABytes) {
    const string Text = AEncoding->GetString(ABytes);
    if (AEncoding->GetBytes(Text) == ABytes) {
        return ABytes.size();
    }
    size_t Offset = 0;
    for (size_t I = 0; I < Text.size(); ++I) {
        const TOvBytes Char = AEncoding->GetBytes(Text.substr(I, 1));
        if (Text[I] == 0xFFFD || Offset + Char.size() > ABytes.size() ||
            !std::equal(Char.begin(), Char.end(), ABytes.begin() + Offset)) {
            return Offset;
        }
        Offset += Char.size();
    }
    return Offset;
}

int RunEncode(TArgs AArgs) {
    std::vector<char*> Args(AArgs.begin(), AArgs.end());
    const bool Lossy = TakeFlag(Args, "--lossy");
    if (Args.size() != 2) {
        return kUsageError;
    }
    TOvTextEncodingRef Encoding;
    if (!OpenEncoding(Args[0], Encoding)) {
        return kFailure;
    }
    const string Text = ArgText(Args[1]);
    char32_t CodePoint = 0;
    if (const size_t Position = Lossy ? 0 : FirstUnencodable(Encoding, Text, CodePoint)) {
        return Failure("character " + CodePointText(CodePoint) + " at position " +
                       std::to_string(Position) + " cannot be encoded in '" + Args[0] +
                       "' (--lossy substitutes it)");
    }
    std::printf("%s\n", Hex(Encoding->GetBytes(Text)).c_str());
    return kSuccess;
}

int RunDecode(TArgs AArgs) {
    std::vector<char*> Args(AArgs.begin(), AArgs.end());
    const bool Lossy = TakeFlag(Args, "--lossy");
    if (Args.size() < 2) {
        return kUsageError;
    }
    TOvBytes Bytes;
    for (size_t I = 1; I < Args.size(); ++I) {
        if (!AppendHexBytes(Args[I], Bytes)) {
            return Failure(std::string("not hex bytes: '") + Args[I] + "'");
        }
    }
    TOvTextEncodingRef Encoding;
    if (!OpenEncoding(Args[0], Encoding)) {
        return kFailure;
    }
    if (const size_t Offset = FirstInvalidByte(Encoding, Bytes); !Lossy && Offset < Bytes.size()) {
        return Failure("the bytes are not valid in '" + std::string(Args[0]) + "' at byte offset " +
                       std::to_string(Offset) + " (--lossy substitutes them)");
    }
    PrintLine(Encoding->GetString(Bytes));
    return kSuccess;
}

OVNET_COMMAND("encode", "encode [--lossy] CHARSET TEXT", "text to bytes (hex) in a charset",
              RunEncode);
OVNET_COMMAND("decode", "decode [--lossy] CHARSET HEX...", "bytes (hex) in a charset to text",
              RunDecode);

} // namespace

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

} // namespace ovnet
