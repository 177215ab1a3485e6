//===- Fuzz/FuzzIPv4.cpp - IPv4 text reading -----------------------------===//
//
// Input bytes are taken as UTF-16 code units (pairs) and as Latin-1, and read
// with IPv4ToUInt32; whatever it accepts, MakeCanonicalIPv4Address must give
// a dotted text that reads back to the same number.
//
//===----------------------------------------------------------------------===//
#include "FuzzTextInput.h"
#include "System/OvGlobalIP.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(const Orvo::string& AText) {
    bool Err = true;
    const uint32_t Value = Orvo::IPv4ToUInt32(AText, Err);
    const Orvo::string Canonical = Orvo::MakeCanonicalIPv4Address(AText);
    if (Err != Canonical.empty()) {
        std::abort();
    }
    if (!Err) {
        bool Again = true;
        if (Orvo::IPv4ToUInt32(Canonical, Again) != Value || Again) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    FuzzInput::CheckAsLatin1AndUtf16(AData, ASize, Check);
    return 0;
}
