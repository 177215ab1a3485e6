//===- Fuzz/FuzzIPv6.cpp - IPv6 canonical text and parsing ---------------===//
//
// Whatever MakeCanonicalIPv6Address accepts, IPv6ToOvIPv6Address must parse;
// printing the words with IPv6AddressToStr and reading that again must give
// the same words. Text it rejects must be rejected by the parser too, which
// must then leave the address untouched.
//
//===----------------------------------------------------------------------===//
#include "FuzzTextInput.h"
#include "System/OvGlobalIP.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(const Orvo::string& AText) {
    const Orvo::string Canonical = Orvo::MakeCanonicalIPv6Address(AText);
    Orvo::TOvIPv6Address Words{1, 2, 3, 4, 5, 6, 7, 8};
    const Orvo::TOvIPv6Address Before = Words;
    bool Err = false;
    Orvo::IPv6ToOvIPv6Address(AText, Words, Err);
    if (Canonical.empty()) {
        if (!Err || Words != Before) {
            std::abort();
        }
        return;
    }
    if (Err) {
        std::abort();
    }
    Orvo::TOvIPv6Address Again{};
    bool AgainErr = true;
    Orvo::IPv6ToOvIPv6Address(Orvo::IPv6AddressToStr(Words), Again, AgainErr);
    if (AgainErr || Again != Words) {
        std::abort();
    }
    // The canonical text is itself canonical.
    if (Orvo::MakeCanonicalIPv6Address(Canonical).empty()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    FuzzInput::CheckAsLatin1AndUtf16(AData, ASize, Check);
    return 0;
}
