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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

/// Widens bytes to one unit each, from P (N bytes, room for N units), in
/// whole blocks: a byte below ALimit (0x80 or 0x100) as the unit of its
/// value, any other as U+FFFD. Returns the bytes widened.
using TWidener = size_t (*)(const uint8_t* P, size_t N, char16_t* AOut, unsigned ALimit);

/// The page kernels of the current level, or null below AVX-512 VBMI.
TPageDecoder PageDecoder() noexcept;
TPageEncoder PageEncoder() noexcept;
/// The narrowing and widening kernels of the current level, or null at the
/// baseline.
TNarrower Narrower() noexcept;
TWidener Widener() noexcept;

/// One byte per code unit for ACount units: a unit below ALimit (0x80 or
/// 0x100) as its own value, any other as '?' (0x3F), pairs included.
/// AOut has room for ACount bytes. The kernels of the current level, then
/// 16 units at a time with SSE2, then one by one.
void NarrowUnitsBelow(const char16_t* AIn, size_t ACount, uint8_t* AOut, unsigned ALimit) noexcept;

/// One code unit per byte for ACount bytes: a byte below ALimit (0x80 or
/// 0x100) as the unit of its value, any other as U+FFFD. AOut has room for
/// ACount units. Levels as NarrowUnitsBelow.
void WidenBytesBelow(const uint8_t* AIn, size_t ACount, char16_t* AOut, unsigned ALimit) noexcept;

// ---- Baseline blocks and loops ------------------------------------------------
// SSE2 where the build has it, else the plain loops; the converters' scalar
// loops take whatever these leave.

/// Stores the 16 bytes at P widened to units at AOut (room for 16) and
/// returns the bits (bit K for byte K) of the bytes from 0x80 up: the units
/// before the first of them are that text's UTF-16, the rest are scratch.
inline unsigned WidenSixteen(const uint8_t* P, char16_t* AOut) noexcept {
#if defined(__SSE2__)
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i Zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut), _mm_unpacklo_epi8(V, Zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + 8), _mm_unpackhi_epi8(V, Zero));
    return static_cast<unsigned>(_mm_movemask_epi8(V));
#else
    unsigned High = 0;
    for (unsigned K = 0; K < 16; ++K) {
        AOut[K] = P[K];
        High |= static_cast<unsigned>(P[K] >> 7) << K;
    }
    return High;
#endif
}

/// The bits of WidenSixteen without storing anything.
inline unsigned HighBitsOfSixteen(const uint8_t* P) noexcept {
#if defined(__SSE2__)
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P))));
#else
    unsigned High = 0;
    for (unsigned K = 0; K < 16; ++K) {
        High |= static_cast<unsigned>(P[K] >> 7) << K;
    }
    return High;
#endif
}

/// Stores the 8 units at AIn narrowed to bytes at AOut (room for 8) and
/// tells whether all of them are ASCII; if not, the 8 bytes are scratch.
inline bool NarrowEightAscii(const char16_t* AIn, uint8_t* AOut) noexcept {
#if defined(__SSE2__)
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(AOut), _mm_packus_epi16(V, V));
    const __m128i IsAscii = _mm_cmpeq_epi16(
        _mm_and_si128(V, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
    return _mm_movemask_epi8(IsAscii) == 0xFFFF;
#else
    char16_t Any = 0;
    for (unsigned K = 0; K < 8; ++K) {
        AOut[K] = static_cast<uint8_t>(AIn[K]);
        Any |= AIn[K];
    }
    return Any < 0x80;
#endif
}

/// Whether all 16 units at AIn lie below ABound (0x80 or 0x100); if so
/// and AOut is not null, their bytes are stored there (room for 16).
inline bool NarrowSixteenBelow(const char16_t* AIn, unsigned ABound, uint8_t* AOut) noexcept {
#if defined(__SSE2__)
    const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + 8));
    const __m128i Above = _mm_set1_epi16(static_cast<short>(~(ABound - 1)));
    const __m128i Outside = _mm_or_si128(_mm_and_si128(A, Above), _mm_and_si128(B, Above));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(Outside, _mm_setzero_si128())) != 0xFFFF) {
        return false;
    }
    if (AOut) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut), _mm_packus_epi16(A, B));
    }
    return true;
#else
    char16_t Any = 0;
    for (unsigned K = 0; K < 16; ++K) {
        Any |= AIn[K];
    }
    if (Any >= ABound) {
        return false;
    }
    for (unsigned K = 0; AOut && K < 16; ++K) {
        AOut[K] = static_cast<uint8_t>(AIn[K]);
    }
    return true;
#endif
}

/// The UTF-16 length of N bytes (N >= 32) when they are well-formed UTF-8,
/// counted without decoding. False when they are not (or the build has no
/// SSE2); the caller's general loop counts them then.
bool CountWellFormedUtf8(const uint8_t* P, size_t N, size_t& VUnits);

/// The UTF-8 length of N units: one byte per unit, one more from U+0080,
/// one more from U+0800, two less per surrogate pair; a lone surrogate
/// counts as the 3 bytes of U+FFFD.
size_t Utf8LengthOf(const char16_t* AIn, size_t N);

/// Widens whole blocks of 16 bytes from AFrom on (up to N) for a page whose
/// bytes below AIdentityBelow (0x80 or 0x100) are their own units, the
/// others taken from AToUnicode. Returns where it stopped; the caller's loop
/// does the rest (all of it without SSE2).
inline size_t WidenAboveIdentity(const char16_t* AToUnicode, unsigned AIdentityBelow,
                                 const uint8_t* P, size_t AFrom, size_t N,
                                 char16_t* AOut) noexcept {
    size_t I = AFrom;
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    // The bytes from the bound up: those from 0x80, or none.
    const int Keep = AIdentityBelow == 0x80 ? 0xFFFF : 0;
    for (; I + 16 <= N; I += 16) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + I));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + I), _mm_unpacklo_epi8(V, Zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + I + 8), _mm_unpackhi_epi8(V, Zero));
        // The few bytes of the block that the table changes.
        for (auto Other = static_cast<unsigned>(_mm_movemask_epi8(V) & Keep); Other != 0;
             Other &= Other - 1) {
            const size_t K = I + static_cast<size_t>(__builtin_ctz(Other));
            AOut[K] = AToUnicode[P[K]];
        }
    }
#else
    (void)AToUnicode, (void)AIdentityBelow, (void)P, (void)N, (void)AOut;
#endif
    return I;
}

} // namespace Orvo::Win::Simd
