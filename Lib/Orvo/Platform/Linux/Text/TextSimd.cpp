//===- Orvo/Platform/Linux/Text/TextSimd.cpp - Vector transcoding kernels ----------===//
//
// Each kernel is compiled for its own instruction set (target attributes) and
// only called when the processor reports that set, so the rest of the build
// keeps the baseline flags.
//
// Decoding takes blocks of 64 (AVX-512) or 32 (AVX2) bytes. A block is
// checked as a whole for well-formedness against the three bytes before it;
// then every position computes the unit its sequence would give if a
// sequence started there, and the units of the positions that do start one
// (bytes that are not continuation bytes) are packed together. Sequences
// that start in the last two positions are left to the next block, so that
// every sequence written was checked in full. A 4-byte sequence ends the
// vector part of a block and is decoded on its own.
//
// Encoding takes 16 (AVX-512) or 4 (AVX2) units at a time, each widened to 32
// bits holding its one to three bytes, which are packed together by a byte
// compress (AVX-512 VBMI2) or a shuffle from a table (AVX2).
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Text/TextSimd.h"

#include "Orvo/Platform/Utf.h"

// GCC's AVX-512 headers start some results from an undefined vector, which
// its flow analysis then reports as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <atomic>
#include <cstring>

namespace Orvo::Win::Simd {

namespace {

#define OV_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define OV_AVX512                                                                                  \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,"        \
                          "popcnt")))

inline bool IsContinuation(uint8_t AByte) {
    return IsUtf8Continuation(AByte);
}

/// The first position at or after AAt that starts a sequence, for a block
/// whose sequences starting before AAt are complete and at most 3 bytes.
inline size_t NextStart(const uint8_t* P, size_t AAt) {
    if (!IsContinuation(P[AAt])) {
        return AAt;
    }
    return IsContinuation(P[AAt + 1]) ? AAt + 2 : AAt + 1;
}

/// Writes the pair of a well-formed 4-byte sequence at P.
inline void WriteFourByte(const uint8_t* P, char16_t* AOut) {
    const char32_t Code = (static_cast<char32_t>(P[0] & 0x07) << 18) |
                          (static_cast<char32_t>(P[1] & 0x3F) << 12) |
                          (static_cast<char32_t>(P[2] & 0x3F) << 6) | (P[3] & 0x3F);
    AOut[0] = static_cast<char16_t>(0xD7C0 + (Code >> 10));
    AOut[1] = static_cast<char16_t>(0xDC00 + (Code & 0x3FF));
}

/// Writes the four bytes of the pair at AIn.
inline void WritePair(const char16_t* AIn, uint8_t* AOut) {
    const char32_t C =
        0x10000 + ((static_cast<char32_t>(AIn[0]) - 0xD800) << 10) + (AIn[1] - 0xDC00);
    AOut[0] = static_cast<uint8_t>(0xF0 | (C >> 18));
    AOut[1] = static_cast<uint8_t>(0x80 | ((C >> 12) & 0x3F));
    AOut[2] = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
    AOut[3] = static_cast<uint8_t>(0x80 | (C & 0x3F));
}

/// Writes the one to three bytes of a unit that is not a surrogate; returns
/// how many.
inline size_t WriteBmpUnit(char16_t AUnit, uint8_t* AOut) {
    if (AUnit < 0x80) {
        AOut[0] = static_cast<uint8_t>(AUnit);
        return 1;
    }
    if (AUnit < 0x800) {
        AOut[0] = static_cast<uint8_t>(0xC0 | (AUnit >> 6));
        AOut[1] = static_cast<uint8_t>(0x80 | (AUnit & 0x3F));
        return 2;
    }
    AOut[0] = static_cast<uint8_t>(0xE0 | (AUnit >> 12));
    AOut[1] = static_cast<uint8_t>(0x80 | ((AUnit >> 6) & 0x3F));
    AOut[2] = static_cast<uint8_t>(0x80 | (AUnit & 0x3F));
    return 3;
}

inline bool IsPairAt(const char16_t* AIn, size_t I, size_t N) {
    return (AIn[I] & 0xFC00) == 0xD800 && I + 1 < N && (AIn[I + 1] & 0xFC00) == 0xDC00;
}

// ---- AVX-512 --------------------------------------------------------------

/// Lanes where V is not well-formed UTF-8 given the 1, 2 and 3 bytes before
/// each lane (P1, P2, P3): a continuation byte where none is expected or none
/// where one is, C0, C1 and F5..FF, and a second byte outside its lead's
/// range (E0: A0.., ED: ..9F, F0: 90.., F4: ..8F).
OV_AVX512 inline __mmask64 Faults512(__m512i V, __m512i P1, __m512i P2, __m512i P3) {
    const __mmask64 Continuation = _mm512_cmplt_epi8_mask(V, _mm512_set1_epi8(-64));
    const __mmask64 Expected = _mm512_cmpge_epu8_mask(P1, _mm512_set1_epi8(char(0xC0))) |
                               _mm512_cmpge_epu8_mask(P2, _mm512_set1_epi8(char(0xE0))) |
                               _mm512_cmpge_epu8_mask(P3, _mm512_set1_epi8(char(0xF0)));
    __mmask64 Faults = Continuation ^ Expected;
    Faults |= _mm512_cmpeq_epi8_mask(_mm512_and_si512(V, _mm512_set1_epi8(char(0xFE))),
                                     _mm512_set1_epi8(char(0xC0)));
    Faults |= _mm512_cmpge_epu8_mask(V, _mm512_set1_epi8(char(0xF5)));
    const __mmask64 From90 = _mm512_cmpge_epu8_mask(V, _mm512_set1_epi8(char(0x90)));
    const __mmask64 FromA0 = _mm512_cmpge_epu8_mask(V, _mm512_set1_epi8(char(0xA0)));
    Faults |= _mm512_cmpeq_epi8_mask(P1, _mm512_set1_epi8(char(0xE0))) & ~FromA0;
    Faults |= _mm512_cmpeq_epi8_mask(P1, _mm512_set1_epi8(char(0xED))) & FromA0;
    Faults |= _mm512_cmpeq_epi8_mask(P1, _mm512_set1_epi8(char(0xF0))) & ~From90;
    Faults |= _mm512_cmpeq_epi8_mask(P1, _mm512_set1_epi8(char(0xF4))) & From90;
    return Faults;
}

/// The units of the sequences starting at the 32 positions from P whose bits
/// are set in AStarts (sequences of 1 to 3 bytes, their bytes at hand),
/// packed into AOut. Returns the count written.
OV_AVX512 inline __m512i Wide32(const uint8_t* P) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)));
}

OV_AVX512 inline size_t Pack32(const uint8_t* P, uint32_t AStarts, char16_t* AOut) {
    const __m512i B0 = Wide32(P);
    const __m512i Low6 = _mm512_set1_epi16(0x3F);
    const __m512i T1 = _mm512_and_si512(Wide32(P + 1), Low6);
    const __m512i T2 = _mm512_and_si512(Wide32(P + 2), Low6);
    const __m512i Two =
        _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(B0, 6), _mm512_set1_epi16(0x7C0)), T1);
    const __m512i Three =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(B0, 12), _mm512_slli_epi16(T1, 6)), T2);
    __m512i Unit =
        _mm512_mask_mov_epi16(B0, _mm512_cmpge_epu16_mask(B0, _mm512_set1_epi16(0xC0)), Two);
    Unit = _mm512_mask_mov_epi16(Unit, _mm512_cmpge_epu16_mask(B0, _mm512_set1_epi16(0xE0)), Three);
    const auto Count = static_cast<size_t>(_mm_popcnt_u32(AStarts));
    _mm512_mask_storeu_epi16(
        AOut, static_cast<__mmask32>(_bzhi_u32(0xFFFFFFFFu, static_cast<unsigned>(Count))),
        _mm512_maskz_compress_epi16(AStarts, Unit));
    return Count;
}

OV_AVX512 size_t DecodeAvx512(const uint8_t* P, size_t N, char16_t* AOut, size_t& VUnits) {
    size_t I = 0, Len = 0;
    // 64 bytes of the block and the two after it that the 16-bit loads read.
    while (I + 66 <= N && !IsContinuation(P[I])) {
        const __m512i V = _mm512_loadu_si512(P + I);
        if (_mm512_movepi8_mask(V) == 0) {
            _mm512_storeu_si512(AOut + Len, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(V)));
            _mm512_storeu_si512(AOut + Len + 32,
                                _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(V, 1)));
            I += 64;
            Len += 64;
            continue;
        }
        if (Faults512(V, _mm512_loadu_si512(P + I - 1), _mm512_loadu_si512(P + I - 2),
                      _mm512_loadu_si512(P + I - 3)) != 0) {
            break;
        }
        const __mmask64 Four = _mm512_cmpge_epu8_mask(V, _mm512_set1_epi8(char(0xF0)));
        const size_t FourAt = Four ? static_cast<size_t>(_tzcnt_u64(Four)) : 64;
        const size_t Limit = FourAt < 62 ? FourAt : 62;
        const uint64_t Starts =
            ~static_cast<uint64_t>(_mm512_cmplt_epi8_mask(V, _mm512_set1_epi8(-64))) &
            _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(Limit));
        Len += Pack32(P + I, static_cast<uint32_t>(Starts), AOut + Len);
        Len += Pack32(P + I + 32, static_cast<uint32_t>(Starts >> 32), AOut + Len);
        if (FourAt < 62) {
            I += FourAt;
            if (FourAt <= 60) { // all four bytes lie in the checked block
                WriteFourByte(P + I, AOut + Len);
                Len += 2;
                I += 4;
            }
            continue;
        }
        I = NextStart(P, I + 62);
    }
    VUnits = Len;
    return I;
}

OV_AVX512 size_t EncodeAvx512(const char16_t* AIn, size_t N, uint8_t* AOut, size_t& VBytes) {
    size_t I = 0, Len = 0;
    const __m512i ByteIndex = _mm512_set1_epi32(0x03020100);
    while (I + 32 <= N) {
        const __m512i V = _mm512_loadu_si512(AIn + I);
        if (_mm512_cmpge_epu16_mask(V, _mm512_set1_epi16(0x80)) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(AOut + Len), _mm512_cvtepi16_epi8(V));
            I += 32;
            Len += 32;
            continue;
        }
        const __mmask32 Surrogates = _mm512_cmpeq_epi16_mask(
            _mm512_and_si512(V, _mm512_set1_epi16(static_cast<short>(0xF800))),
            _mm512_set1_epi16(static_cast<short>(0xD800)));
        const size_t Plain = Surrogates ? static_cast<size_t>(_tzcnt_u32(Surrogates)) : 32;
        for (size_t Half = 0; Half < 2 && Half * 16 < Plain; ++Half) {
            const __m512i C = _mm512_cvtepu16_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(AIn + I + 16 * Half)));
            const __mmask16 From80 = _mm512_cmpge_epu32_mask(C, _mm512_set1_epi32(0x80));
            const __mmask16 From800 = _mm512_cmpge_epu32_mask(C, _mm512_set1_epi32(0x800));
            const __m512i Low = _mm512_or_si512(_mm512_and_si512(C, _mm512_set1_epi32(0x3F)),
                                                _mm512_set1_epi32(0x80));
            const __m512i Mid =
                _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(C, 6), _mm512_set1_epi32(0x3F)),
                                _mm512_set1_epi32(0x80));
            const __m512i Two =
                _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(C, 6), _mm512_set1_epi32(0xC0)),
                                _mm512_slli_epi32(Low, 8));
            const __m512i Three = _mm512_or_si512(
                _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(C, 12), _mm512_set1_epi32(0xE0)),
                                _mm512_slli_epi32(Mid, 8)),
                _mm512_slli_epi32(Low, 16));
            __m512i Bytes = _mm512_mask_mov_epi32(C, From80, Two);
            Bytes = _mm512_mask_mov_epi32(Bytes, From800, Three);
            // Bytes per unit (1 to 3; 0 for units past the plain ones),
            // spread over the unit's four byte lanes and compared with 0..3.
            const size_t Units = Plain - Half * 16 < 16 ? Plain - Half * 16 : 16;
            const auto Lanes =
                static_cast<__mmask16>(_bzhi_u32(0xFFFF, static_cast<unsigned>(Units)));
            const __m512i One = _mm512_set1_epi32(0x01010101);
            __m512i Length = _mm512_maskz_mov_epi32(Lanes, One);
            Length = _mm512_mask_add_epi32(Length, From80 & Lanes, Length, One);
            Length = _mm512_mask_add_epi32(Length, From800 & Lanes, Length, One);
            const __mmask64 Keep = _mm512_cmpgt_epu8_mask(Length, ByteIndex);
            const auto Count = static_cast<size_t>(_mm_popcnt_u64(Keep));
            _mm512_mask_storeu_epi8(AOut + Len,
                                    _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(Count)),
                                    _mm512_maskz_compress_epi8(Keep, Bytes));
            Len += Count;
        }
        I += Plain;
        if (Plain < 32) {
            if (!IsPairAt(AIn, I, N)) {
                break; // a lone surrogate: the caller's rule
            }
            WritePair(AIn + I, AOut + Len);
            Len += 4;
            I += 2;
        }
    }
    VBytes = Len;
    return I;
}

// ---- Single-byte pages (AVX-512 VBMI) -----------------------------------------

/// A lookup of 256 bytes (four vectors from ATable) by every byte of AIndex.
OV_AVX512 inline __m512i Lookup256(const uint8_t* ATable, __m512i AIndex, __mmask64 AUpper) {
    const __m512i A = _mm512_load_si512(ATable), B = _mm512_load_si512(ATable + 64);
    const __m512i C = _mm512_load_si512(ATable + 128), D = _mm512_load_si512(ATable + 192);
    return _mm512_mask_blend_epi8(AUpper, _mm512_permutex2var_epi8(A, AIndex, B),
                                  _mm512_permutex2var_epi8(C, AIndex, D));
}

/// Decodes blocks of 64 bytes. The bytes are first put in the order (by
/// their 8-byte groups) in which the two interleavings of low and high bytes
/// give the units in text order. With AAsciiSame the bytes below 0x80 are
/// their own units and only the upper half is looked up.
template <bool AAsciiSame>
OV_AVX512 size_t DecodePageBlocks(const TPageVectors& APage, const uint8_t* P, size_t N,
                                  char16_t* AOut) {
    const __m512i Order = _mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0);
    const uint8_t* Low = APage.UnitLow;
    const uint8_t* High = APage.UnitHigh;
    const __m512i LowC = _mm512_load_si512(Low + 128), LowD = _mm512_load_si512(Low + 192);
    const __m512i HighC = _mm512_load_si512(High + 128), HighD = _mm512_load_si512(High + 192);
    size_t I = 0;
    for (; I + 64 <= N; I += 64) {
        const __m512i V = _mm512_permutexvar_epi64(Order, _mm512_loadu_si512(P + I));
        const __mmask64 Upper = _mm512_movepi8_mask(V);
        __m512i L, H;
        if constexpr (AAsciiSame) {
            L = _mm512_mask_blend_epi8(Upper, V, _mm512_permutex2var_epi8(LowC, V, LowD));
            H = _mm512_maskz_permutex2var_epi8(Upper, HighC, V, HighD);
        } else {
            L = Lookup256(Low, V, Upper);
            H = Lookup256(High, V, Upper);
        }
        _mm512_storeu_si512(AOut + I, _mm512_unpacklo_epi8(L, H));
        _mm512_storeu_si512(AOut + I + 32, _mm512_unpackhi_epi8(L, H));
    }
    return I;
}

OV_AVX512 size_t DecodePageAvx512(const TPageVectors& APage, const uint8_t* P, size_t N,
                                  char16_t* AOut) {
    return APage.AsciiSame ? DecodePageBlocks<true>(APage, P, N, AOut)
                           : DecodePageBlocks<false>(APage, P, N, AOut);
}

OV_AVX512 size_t EncodePageAvx512(const TPageVectors& APage, const char16_t* AIn, size_t N,
                                  uint8_t* AOut) {
    const __m512i SecondBlock = _mm512_set1_epi8(static_cast<char>(APage.SecondBlock));
    size_t I = 0;
    for (; I + 64 <= N; I += 64) {
        const __m512i A = _mm512_loadu_si512(AIn + I), B = _mm512_loadu_si512(AIn + I + 32);
        // The low and the high bytes of the 64 units, each in text order.
        const __m512i Low = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(A)),
                                               _mm512_cvtepi16_epi8(B), 1);
        const __m512i High = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvtepi16_epi8(_mm512_srli_epi16(A, 8))),
            _mm512_cvtepi16_epi8(_mm512_srli_epi16(B, 8)), 1);
        const __mmask64 Upper = _mm512_movepi8_mask(Low);
        const __mmask64 InFirst = _mm512_cmpeq_epi8_mask(High, _mm512_setzero_si512());
        const __mmask64 InSecond = _mm512_cmpeq_epi8_mask(High, SecondBlock) & ~InFirst;
        const __mmask64 Mapped =
            (InFirst &
             _mm512_test_epi8_mask(Lookup256(APage.Mapped[0], Low, Upper), _mm512_set1_epi8(-1))) |
            (InSecond &
             _mm512_test_epi8_mask(Lookup256(APage.Mapped[1], Low, Upper), _mm512_set1_epi8(-1)));
        if (Mapped != ~__mmask64{0}) {
            break; // a unit elsewhere, unmapped, or a surrogate: the caller's loop
        }
        _mm512_storeu_si512(AOut + I,
                            _mm512_mask_blend_epi8(InSecond, Lookup256(APage.Byte[0], Low, Upper),
                                                   Lookup256(APage.Byte[1], Low, Upper)));
    }
    return I;
}

OV_AVX512 size_t NarrowAvx512(const char16_t* AIn, size_t N, uint8_t* AOut, unsigned ALimit) {
    const __m512i Limit = _mm512_set1_epi16(static_cast<short>(ALimit));
    size_t I = 0;
    for (; I + 64 <= N; I += 64) {
        const __m512i A = _mm512_loadu_si512(AIn + I), B = _mm512_loadu_si512(AIn + I + 32);
        if ((_mm512_cmpge_epu16_mask(A, Limit) | _mm512_cmpge_epu16_mask(B, Limit)) != 0) {
            break;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(AOut + I), _mm512_cvtepi16_epi8(A));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(AOut + I + 32), _mm512_cvtepi16_epi8(B));
    }
    return I;
}

// ---- AVX2 -------------------------------------------------------------------

OV_AVX2 inline __m256i AtLeast256(__m256i A, uint8_t B) {
    const __m256i Limit = _mm256_set1_epi8(static_cast<char>(B));
    return _mm256_cmpeq_epi8(_mm256_max_epu8(A, Limit), A);
}

OV_AVX2 inline __m256i EqualTo256(__m256i A, uint8_t B) {
    return _mm256_cmpeq_epi8(A, _mm256_set1_epi8(static_cast<char>(B)));
}

/// As Faults512, 32 lanes; non-zero lanes are faults.
OV_AVX2 inline __m256i Faults256(__m256i V, __m256i P1, __m256i P2, __m256i P3) {
    const __m256i Continuation = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), V);
    const __m256i Expected =
        _mm256_or_si256(_mm256_or_si256(_mm256_subs_epu8(P1, _mm256_set1_epi8(char(0xBF))),
                                        _mm256_subs_epu8(P2, _mm256_set1_epi8(char(0xDF)))),
                        _mm256_subs_epu8(P3, _mm256_set1_epi8(char(0xEF))));
    __m256i Faults =
        _mm256_cmpeq_epi8(Continuation, _mm256_cmpeq_epi8(Expected, _mm256_setzero_si256()));
    Faults = _mm256_or_si256(Faults,
                             EqualTo256(_mm256_and_si256(V, _mm256_set1_epi8(char(0xFE))), 0xC0));
    Faults = _mm256_or_si256(Faults, AtLeast256(V, 0xF5));
    const __m256i From90 = AtLeast256(V, 0x90), FromA0 = AtLeast256(V, 0xA0);
    Faults = _mm256_or_si256(Faults, _mm256_andnot_si256(FromA0, EqualTo256(P1, 0xE0)));
    Faults = _mm256_or_si256(Faults, _mm256_and_si256(FromA0, EqualTo256(P1, 0xED)));
    Faults = _mm256_or_si256(Faults, _mm256_andnot_si256(From90, EqualTo256(P1, 0xF0)));
    return _mm256_or_si256(Faults, _mm256_and_si256(From90, EqualTo256(P1, 0xF4)));
}

/// For each 8-bit mask of 16-bit lanes: the shuffle that packs the marked
/// lanes to the front.
struct TPackTable {
    alignas(16) uint8_t Shuffle[256][16];
    constexpr TPackTable() : Shuffle{} {
        for (unsigned Mask = 0; Mask < 256; ++Mask) {
            unsigned Out = 0;
            for (unsigned Lane = 0; Lane < 8; ++Lane) {
                if (Mask & (1u << Lane)) {
                    Shuffle[Mask][2 * Out] = static_cast<uint8_t>(2 * Lane);
                    Shuffle[Mask][2 * Out + 1] = static_cast<uint8_t>(2 * Lane + 1);
                    ++Out;
                }
            }
            for (; Out < 8; ++Out) {
                Shuffle[Mask][2 * Out] = Shuffle[Mask][2 * Out + 1] = 0x80;
            }
        }
    }
};
constexpr TPackTable kPack{};

/// As Pack32, for 16 positions.
OV_AVX2 inline __m256i Wide16(const uint8_t* P) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
}

OV_AVX2 inline __m256i Load32(const uint8_t* P) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}

OV_AVX2 inline size_t Pack16(const uint8_t* P, uint32_t AStarts, char16_t* AOut) {
    const __m256i B0 = Wide16(P);
    const __m256i Low6 = _mm256_set1_epi16(0x3F);
    const __m256i T1 = _mm256_and_si256(Wide16(P + 1), Low6);
    const __m256i T2 = _mm256_and_si256(Wide16(P + 2), Low6);
    const __m256i Two =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(B0, 6), _mm256_set1_epi16(0x7C0)), T1);
    const __m256i Three =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(B0, 12), _mm256_slli_epi16(T1, 6)), T2);
    const __m256i IsTwo = _mm256_cmpgt_epi16(B0, _mm256_set1_epi16(0xBF));
    const __m256i IsThree = _mm256_cmpgt_epi16(B0, _mm256_set1_epi16(0xDF));
    __m256i Unit = _mm256_blendv_epi8(B0, Two, IsTwo);
    Unit = _mm256_blendv_epi8(Unit, Three, IsThree);
    size_t Count = 0;
    for (int Half = 0; Half < 2; ++Half) {
        const unsigned Mask = (AStarts >> (8 * Half)) & 0xFF;
        const __m128i Lanes =
            Half ? _mm256_extracti128_si256(Unit, 1) : _mm256_castsi256_si128(Unit);
        const __m128i Packed = _mm_shuffle_epi8(
            Lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.Shuffle[Mask])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + Count), Packed);
        Count += static_cast<size_t>(_mm_popcnt_u32(Mask));
    }
    return Count;
}

OV_AVX2 size_t DecodeAvx2(const uint8_t* P, size_t N, char16_t* AOut, size_t& VUnits) {
    size_t I = 0, Len = 0;
    while (I + 34 <= N && !IsContinuation(P[I])) {
        const __m256i V = Load32(P + I);
        const auto High = static_cast<uint32_t>(_mm256_movemask_epi8(V));
        if (High == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(AOut + Len),
                                _mm256_cvtepu8_epi16(_mm256_castsi256_si128(V)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(AOut + Len + 16),
                                _mm256_cvtepu8_epi16(_mm256_extracti128_si256(V, 1)));
            I += 32;
            Len += 32;
            continue;
        }
        if (!_mm256_testz_si256(
                Faults256(V, Load32(P + I - 1), Load32(P + I - 2), Load32(P + I - 3)),
                _mm256_set1_epi8(-1))) {
            break;
        }
        const auto Four = static_cast<uint32_t>(_mm256_movemask_epi8(AtLeast256(V, 0xF0)));
        const size_t FourAt = Four ? static_cast<size_t>(_tzcnt_u32(Four)) : 32;
        const size_t Limit = FourAt < 30 ? FourAt : 30;
        const uint32_t Starts = ~static_cast<uint32_t>(_mm256_movemask_epi8(
                                    _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), V))) &
                                _bzhi_u32(0xFFFFFFFFu, static_cast<unsigned>(Limit));
        Len += Pack16(P + I, Starts & 0xFFFF, AOut + Len);
        Len += Pack16(P + I + 16, Starts >> 16, AOut + Len);
        if (FourAt < 30) {
            I += FourAt;
            if (FourAt <= 28) {
                WriteFourByte(P + I, AOut + Len);
                Len += 2;
                I += 4;
            }
            continue;
        }
        I = NextStart(P, I + 30);
    }
    VUnits = Len;
    return I;
}

/// For the lengths of four units (two bits each, 1 to 3 bytes): the shuffle
/// that packs their bytes out of four 32-bit lanes, and their total.
struct TSpreadTable {
    alignas(16) uint8_t Shuffle[256][16];
    uint8_t Total[256];
    constexpr TSpreadTable() : Shuffle{}, Total{} {
        for (unsigned Key = 0; Key < 256; ++Key) {
            unsigned Out = 0;
            for (unsigned Lane = 0; Lane < 4; ++Lane) {
                const unsigned Length = (Key >> (2 * Lane)) & 3;
                for (unsigned B = 0; B < Length; ++B) {
                    Shuffle[Key][Out++] = static_cast<uint8_t>(4 * Lane + B);
                }
            }
            Total[Key] = static_cast<uint8_t>(Out);
            for (; Out < 16; ++Out) {
                Shuffle[Key][Out] = 0x80;
            }
        }
    }
};
constexpr TSpreadTable kSpread{};

/// The 32-bit lane operations of SpreadUtf8.
struct TOps256 {
    OV_AVX2 static __m256i Greater(__m256i A, int B) {
        return _mm256_cmpgt_epi32(A, _mm256_set1_epi32(B));
    }
    OV_AVX2 static __m256i And(__m256i A, int B) {
        return _mm256_and_si256(A, _mm256_set1_epi32(B));
    }
    OV_AVX2 static __m256i Or(__m256i A, int B) { return _mm256_or_si256(A, _mm256_set1_epi32(B)); }
    OV_AVX2 static __m256i Or(__m256i A, __m256i B) { return _mm256_or_si256(A, B); }
    OV_AVX2 static __m256i Right(__m256i A, int B) { return _mm256_srli_epi32(A, B); }
    OV_AVX2 static __m256i Left(__m256i A, int B) { return _mm256_slli_epi32(A, B); }
    OV_AVX2 static __m256i Blend(__m256i A, __m256i B, __m256i M) {
        return _mm256_blendv_epi8(A, B, M);
    }
};

/// The bytes of eight units that are not surrogates, one to three in each
/// 32-bit lane of C (the unit), and the masks of the lanes from U+0080 and U+0800.
OV_AVX2 inline __m256i SpreadUtf8(__m256i C, __m256i& VFrom80, __m256i& VFrom800) {
    VFrom80 = TOps256::Greater(C, 0x7F);
    VFrom800 = TOps256::Greater(C, 0x7FF);
    const __m256i Low = TOps256::Or(TOps256::And(C, 0x3F), 0x80);
    const __m256i Mid = TOps256::Or(TOps256::And(TOps256::Right(C, 6), 0x3F), 0x80);
    const __m256i Two = TOps256::Or(TOps256::Or(TOps256::Right(C, 6), 0xC0), TOps256::Left(Low, 8));
    const __m256i Three =
        TOps256::Or(TOps256::Or(TOps256::Or(TOps256::Right(C, 12), 0xE0), TOps256::Left(Mid, 8)),
                    TOps256::Left(Low, 16));
    return TOps256::Blend(TOps256::Blend(C, Two, VFrom80), Three, VFrom800);
}

/// Packs the bytes of four lanes by their key (two bits of length each) and
/// writes them: at most 12 bytes, as the room holds 3 a unit. Returns the
/// count that belongs to the units.
OV_AVX2 inline size_t WriteSpread(__m128i ABytes, unsigned AKey, uint8_t* AOut) {
    const __m128i Packed = _mm_shuffle_epi8(
        ABytes, _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.Shuffle[AKey])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(AOut), Packed);
    const auto Rest = static_cast<uint32_t>(_mm_extract_epi32(Packed, 2));
    std::memcpy(AOut + 8, &Rest, 4);
    return kSpread.Total[AKey];
}

/// Encodes eight units that are not surrogates, as two fours; returns the bytes.
OV_AVX2 inline size_t EncodeEight(const char16_t* AIn, uint8_t* AOut) {
    __m256i From80, From800;
    const __m256i Bytes =
        SpreadUtf8(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn))),
                   From80, From800);
    const auto A = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(From80)));
    const auto B = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(From800)));
    const unsigned Keys = 0x5555 + _pdep_u32(A, 0x5555) + _pdep_u32(B, 0x5555);
    const size_t First = WriteSpread(_mm256_castsi256_si128(Bytes), Keys & 0xFF, AOut);
    return First + WriteSpread(_mm256_extracti128_si256(Bytes, 1), Keys >> 8, AOut + First);
}

OV_AVX2 size_t EncodeAvx2(const char16_t* AIn, size_t N, uint8_t* AOut, size_t& VBytes) {
    size_t I = 0, Len = 0;
    while (I + 16 <= N) {
        const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(AIn + I));
        if (_mm256_testz_si256(V, _mm256_set1_epi16(static_cast<short>(0xFF80)))) {
            const __m128i Packed =
                _mm_packus_epi16(_mm256_castsi256_si128(V), _mm256_extracti128_si256(V, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + Len), Packed);
            I += 16;
            Len += 16;
            continue;
        }
        const __m256i Surrogate =
            _mm256_cmpeq_epi16(_mm256_and_si256(V, _mm256_set1_epi16(static_cast<short>(0xF800))),
                               _mm256_set1_epi16(static_cast<short>(0xD800)));
        const auto SurrogateBits = static_cast<uint32_t>(_mm256_movemask_epi8(Surrogate));
        const size_t Plain =
            SurrogateBits ? static_cast<size_t>(_tzcnt_u32(SurrogateBits)) / 2 : 16;
        size_t Done = 0;
        for (; Done + 8 <= Plain; Done += 8) {
            Len += EncodeEight(AIn + I + Done, AOut + Len);
        }
        I += Done;
        if (Done == 16) {
            continue;
        }
        // Fewer than eight plain units before the surrogate, one by one.
        for (; Done < Plain; ++Done, ++I) {
            Len += WriteBmpUnit(AIn[I], AOut + Len);
        }
        if (!IsPairAt(AIn, I, N)) {
            break;
        }
        WritePair(AIn + I, AOut + Len);
        Len += 4;
        I += 2;
    }
    VBytes = Len;
    return I;
}

// ---- Choice ---------------------------------------------------------------

TLevel DetectLevel() noexcept {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2")) {
        return TLevel::Avx512;
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
        return TLevel::Avx2;
    }
    return TLevel::Baseline;
}

std::atomic<TLevel>& Level() {
    static std::atomic<TLevel> Current{CpuLevel()};
    return Current;
}

} // namespace

TPageDecoder PageDecoder() noexcept {
    return Level().load(std::memory_order_relaxed) == TLevel::Avx512 ? &DecodePageAvx512 : nullptr;
}

TNarrower Narrower() noexcept {
    return Level().load(std::memory_order_relaxed) == TLevel::Avx512 ? &NarrowAvx512 : nullptr;
}

TPageEncoder PageEncoder() noexcept {
    return Level().load(std::memory_order_relaxed) == TLevel::Avx512 ? &EncodePageAvx512 : nullptr;
}

TLevel CpuLevel() noexcept {
    static const TLevel kLevel = DetectLevel();
    return kLevel;
}

TLevel CapLevel(TLevel ALevel) noexcept {
    const TLevel Cpu = CpuLevel();
    return Level().exchange(ALevel < Cpu ? ALevel : Cpu);
}

TUtf8Decoder Utf8Decoder() noexcept {
    switch (Level().load(std::memory_order_relaxed)) {
    case TLevel::Avx512:
        return &DecodeAvx512;
    case TLevel::Avx2:
        return &DecodeAvx2;
    default:
        return nullptr;
    }
}

TUtf8Encoder Utf8Encoder() noexcept {
    switch (Level().load(std::memory_order_relaxed)) {
    case TLevel::Avx512:
        return &EncodeAvx512;
    case TLevel::Avx2:
        return &EncodeAvx2;
    default:
        return nullptr;
    }
}

} // namespace Orvo::Win::Simd
