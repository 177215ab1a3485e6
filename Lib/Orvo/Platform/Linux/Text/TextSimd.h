//===- Orvo/Platform/Linux/Text/TextSimd.h - Vector transcoding kernels ------------===//
//
// UTF-8 to UTF-16 and back, and single-byte code pages through their
// tables, many units at a time, for the code-page converters. Each kernel converts well-formed
// input in its 1-, 2- and 3-byte forms (4-byte forms are decoded one by one inside it) and stops
// before anything else: an ill-formed sequence, a surrogate unit, the end of
// the room it needs. The caller goes on from there with its scalar loop and
// calls the kernel again, so the results are always those of the scalar
// rules. The kernel is chosen once by the processor's features (AVX-512 with
// VBMI2, else AVX2, else none); tests may cap the choice to compare them.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvo::Win::Simd {

/// The instruction sets a kernel may use, in ascending order.
enum class TLevel { Baseline, Avx2, Avx512 };

/// The highest level this processor runs.
TLevel CpuLevel() noexcept;

/// Caps the level the kernels below use (never above CpuLevel) and returns
/// the cap before. For tests that compare the levels; not for use while
/// other threads convert.
TLevel CapLevel(TLevel ALevel) noexcept;

/// Decodes UTF-8 from P (N bytes; the 3 bytes before P must be readable,
/// and P must start a sequence) into AOut, which has room for N units.
/// Returns the bytes consumed, always ending at a sequence boundary, and
/// sets VUnits to the units written. Returns 0 when the kernel cannot start
/// there (no kernel, too few bytes, an ill-formed block).
using TUtf8Decoder = size_t (*)(const uint8_t* P, size_t N, char16_t* AOut, size_t& VUnits);

/// Encodes UTF-16 from AIn (N units) into AOut, which has room for 3 N
/// bytes. Returns the units consumed (never splitting a pair) and sets
/// VBytes to the bytes written; it stops before a lone surrogate.
using TUtf8Encoder = size_t (*)(const char16_t* AIn, size_t N, uint8_t* AOut, size_t& VBytes);

/// The decoder of the current level, or null at the baseline.
TUtf8Decoder Utf8Decoder() noexcept;
/// The encoder of the current level, or null at the baseline.
TUtf8Encoder Utf8Encoder() noexcept;

/// The tables of a single-byte code page in the form the page kernels read:
/// the low and high byte of the unit of every byte, and for two blocks of
/// 256 code units (U+0000.. and the page's busiest other block) the byte of
/// each unit and whether it has one.
struct TPageVectors {
    alignas(64) uint8_t UnitLow[256];
    alignas(64) uint8_t UnitHigh[256];
    alignas(64) uint8_t Byte[2][256];
    alignas(64) uint8_t Mapped[2][256]; ///< 0xFF where Byte holds a mapping, else 0
    uint8_t SecondBlock = 0;            ///< the high byte of the second block
    bool AsciiSame = false;             ///< bytes below 0x80 decode to themselves
};

/// Decodes whole blocks of bytes from P (N bytes) into AOut (room for N
/// units) through APage. Returns the bytes decoded (0 when the level has no
/// such kernel); the caller decodes the rest.
using TPageDecoder = size_t (*)(const TPageVectors& APage, const uint8_t* P, size_t N,
                                char16_t* AOut);

/// Encodes whole blocks of units from AIn (N units, room for N bytes) as long
/// as every unit of a block lies in one of APage's two blocks and has a
/// byte there. Returns the units encoded, one byte each.
using TPageEncoder = size_t (*)(const TPageVectors& APage, const char16_t* AIn, size_t N,
                                uint8_t* AOut);

/// Narrows units below ALimit (0x80 or 0x100) to one byte each, from AIn
/// (N units, room for N bytes), in whole blocks up to the first block with a
/// unit from ALimit up. Returns the units narrowed.
using TNarrower = size_t (*)(const char16_t* AIn, size_t N, uint8_t* AOut, unsigned ALimit);

/// The page kernels of the current level, or null below AVX-512 VBMI.
TPageDecoder PageDecoder() noexcept;
TPageEncoder PageEncoder() noexcept;
/// The narrowing kernel of the current level, or null below AVX-512.
TNarrower Narrower() noexcept;

} // namespace Orvo::Win::Simd
