//===- Fuzz/FuzzIPv4.cpp - IPv4 text reading -----------------------------===//
//
// Input bytes are taken as UTF-16 code units (pairs) and as Latin-1, and read
// with IPv4ToUInt32; whatever it accepts, MakeCanonicalIPv4Address must give
// a dotted text that reads back to the same number.
//
//===----------------------------------------------------------------------===//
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
    Check(Orvo::string(AData, AData + ASize));
    Orvo::string Wide(ASize / 2, u'\0');
    for (size_t I = 0; I + 1 < ASize; I += 2) {
        Wide[I / 2] = static_cast<char16_t>(AData[I] | (AData[I + 1] << 8));
    }
    Check(Wide);
    return 0;
}
