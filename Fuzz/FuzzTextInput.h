//===- Fuzz/FuzzTextInput.h - Fuzz input bytes read as text --------------===//
//
// The text fuzz targets read their input twice: each byte as a Latin-1
// character, and each pair of bytes as one little-endian UTF-16 code unit (a
// trailing odd byte is dropped), so that both narrow and wide texts reach the
// code under test.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlTypes.h"

#include <cstddef>
#include <cstdint>

namespace FuzzInput {

/// Calls ACheck with the input as Latin-1 text, then as UTF-16 code units.
template <class TCheck>
void CheckAsLatin1AndUtf16(const uint8_t* AData, size_t ASize, TCheck ACheck) {
    ACheck(Orvo::string(AData, AData + ASize));
    Orvo::string Wide(ASize / 2, u'\0');
    for (size_t I = 0; I + 1 < ASize; I += 2) {
        Wide[I / 2] = static_cast<char16_t>(AData[I] | (AData[I + 1] << 8));
    }
    ACheck(Wide);
}

} // namespace FuzzInput
