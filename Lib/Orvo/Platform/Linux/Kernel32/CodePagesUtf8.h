//===- Orvo/Platform/Linux/Kernel32/CodePagesUtf8.h - UTF-8 and UTF-16 codecs ----===//
//
// Each writes into AOut (room for ACap units or bytes) or, with AOut null,
// only counts. Output that does not fit ends the conversion with Overflow
// after what fitted; with AStop, ill-formed input (a lone surrogate) ends it
// with Invalid, otherwise it becomes U+FFFD (one per maximal ill-formed
// subsequence).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"

namespace Orvo::Win::Linux {

/// UTF-8 bytes to UTF-16 units.
TResult DecodeUtf8(const uint8_t* P, size_t N, char16_t* AOut, size_t ACap, bool AStop);

/// UTF-16 bytes in either order to units; an odd last byte is ill-formed.
TResult DecodeUtf16(const uint8_t* P, size_t N, char16_t* AOut, size_t ACap, bool ABigEndian,
                    bool AStop);

/// UTF-16 units to UTF-8 bytes.
TResult EncodeUtf8(const char16_t* AIn, size_t N, uint8_t* AOut, size_t ACap, bool AStop);

/// UTF-16 units to bytes in either order, as they are.
TResult EncodeUtf16(const char16_t* AIn, size_t N, uint8_t* AOut, size_t ACap, bool ABigEndian);

} // namespace Orvo::Win::Linux
