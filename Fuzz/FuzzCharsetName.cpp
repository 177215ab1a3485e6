//===- Fuzz/FuzzCharsetName.cpp - Charset names and code pages from outside ===//
//
// Arbitrary names (UTF-8, and raw units) and code page numbers go through
// the factories and the runtime's lookup. An unknown one must raise the
// defined error and nothing else; a known one must convert, and converting
// must be lossless for what the charset can hold: a text whose characters
// each come back from encode + decode on their own must come back whole
// (no state, boundary or length fault), and the Unicode charsets hold every
// well-formed text. The texts are fixed samples of several scripts and a
// text made of the input's own units.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobalEncoding.h"

#include <cstdlib>
#include <vector>

using namespace Orvo;

namespace {

void Check(bool ACondition) {
    if (!ACondition) {
        std::abort();
    }
}

/// The input's units as a second text (set for each input).
string& InputText() {
    static string Text;
    return Text;
}

/// The characters of a text: a surrogate pair is one character.
std::vector<string> CharactersOf(const string& AText) {
    std::vector<string> Result;
    for (size_t I = 0; I < AText.size(); ++I) {
        const bool Pair = AText[I] >= 0xD800 && AText[I] < 0xDC00 && I + 1 < AText.size() &&
                          AText[I + 1] >= 0xDC00 && AText[I + 1] < 0xE000;
        Result.push_back(AText.substr(I, Pair ? 2 : 1));
        I += Pair ? 1 : 0;
    }
    return Result;
}

bool WellFormed(const string& AText) {
    for (const string& C : CharactersOf(AText)) {
        if (C.size() == 1 && C[0] >= 0xD800 && C[0] < 0xE000) {
            return false;
        }
    }
    return true;
}

string RoundTrip(const TOvTextEncodingRef& AEncoding, const string& AText) {
    return AEncoding->GetString(AEncoding->GetBytes(AText));
}

bool IsUnicode(uint16_t ACodePage) {
    return ACodePage == 1200 || ACodePage == 1201 || ACodePage == 65000 || ACodePage == 65001;
}

void CheckRoundTrip(const TOvTextEncodingRef& AEncoding, const string& AText, bool AUnicode) {
    if (AUnicode && WellFormed(AText)) {
        Check(RoundTrip(AEncoding, AText) == AText);
        return;
    }
    for (const string& C : CharactersOf(AText)) {
        if (RoundTrip(AEncoding, C) != C) {
            return; // the charset cannot hold the text
        }
    }
    Check(RoundTrip(AEncoding, AText) == AText);
}

void Exercise(const TOvTextEncodingRef& AEncoding, bool AUnicode = false) {
    static const string kSamples[] = {
        u"ab\u00E9",
        u"Plain ASCII, digits 0123456789 and ~!@#$%^&*()",
        u"Gr\u00FC\u00DFe \u00E0 \u00C9t\u00E9 \u0142\u00F3d\u017A",
        u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440",
        u"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8 \uD55C\uAD6D\uC5B4 \u4E2D\u6587",
        u"emoji \U0001F600\U0001F680 and a+b=c",
    };
    Check(!AEncoding->GetString(AEncoding->GetBytes(string(u"ab"))).empty());
    for (const string& Sample : kSamples) {
        CheckRoundTrip(AEncoding, Sample, AUnicode);
    }
    CheckRoundTrip(AEncoding, InputText(), AUnicode);
}

void TryName(const string& AName) {
    try {
        Exercise(OrvoTextEncoding(AName));
    } catch (const EEncodingError&) {
    }
    try {
        auto E = TEncoding::GetEncoding(string_view(AName));
        if (TEncoding::CodePageOfName(AName) == 0) {
            std::abort();
        }
    } catch (const EEncodingError&) {
        if (TEncoding::CodePageOfName(AName) != 0) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Orvo::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize > 256) {
        return 0;
    }
    string Units(ASize / 2, u'\0');
    for (size_t I = 0; I < Units.size(); ++I) {
        Units[I] = static_cast<char16_t>(AData[2 * I] | (AData[2 * I + 1] << 8));
    }
    InputText() = Units.substr(0, 48);
    TryName(Utf8ToString(std::string_view(reinterpret_cast<const char*>(AData), ASize)));
    TryName(Units);
    if (ASize >= 2) {
        const uint16_t CodePage = static_cast<uint16_t>(AData[0] | (AData[1] << 8));
        bool Known = true;
        TOvTextEncodingRef Encoding;
        try {
            Encoding = OrvoTextEncoding(CodePage);
        } catch (const EOvException&) {
            Known = false;
        }
        if (Known) {
            Exercise(Encoding, IsUnicode(CodePage));
        }
        try {
            TOvVCLEncoding* Wrapped = new TOvVCLEncoding(CodePage);
            TOvTextEncodingRef Hold(Wrapped);
            Exercise(Hold);
        } catch (const EEncodingError&) {
        }
    }
    return 0;
}
