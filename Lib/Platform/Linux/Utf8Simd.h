//===- Platform/Linux/Utf8Simd.h - Vector UTF-8 transcoding kernels ------===//
//
// UTF-8 to UTF-16 and back, many units at a time, for the code-page
// converters. Each kernel converts well-formed input in its 1-, 2- and
// 3-byte forms (4-byte forms are decoded one by one inside it) and stops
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

} // namespace Orvo::Win::Simd
