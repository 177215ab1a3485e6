//===- Fuzz/FuzzCharsetName.cpp - Charset names and code pages from outside ===//
//
// Arbitrary names (UTF-8, and raw units) and code page numbers go through
// the factories and the runtime's lookup. An unknown one must raise the
// defined error and nothing else; a known one must convert.
//
//===----------------------------------------------------------------------===//
#include "Rtl/RtlString.h"
#include "System/OrvoSystem.h"
#include "System/OvException.h"
#include "System/OvGlobalEncoding.h"

#include <cstdlib>

using namespace Orvo;

namespace {

void Exercise(const TOvTextEncodingRef& AEncoding) {
    const TOvBytes Bytes = AEncoding->GetBytes(string(u"ab\u00E9"));
    if (AEncoding->GetString(Bytes).empty()) {
        std::abort();
    }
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
    TryName(Utf8ToString(std::string_view(reinterpret_cast<const char*>(AData), ASize)));
    string Units(ASize / 2, u'\0');
    for (size_t I = 0; I < Units.size(); ++I) {
        Units[I] = static_cast<char16_t>(AData[2 * I] | (AData[2 * I + 1] << 8));
    }
    TryName(Units);
    if (ASize >= 2) {
        const uint16_t CodePage = static_cast<uint16_t>(AData[0] | (AData[1] << 8));
        try {
            Exercise(OrvoTextEncoding(CodePage));
        } catch (const EOvException&) {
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
