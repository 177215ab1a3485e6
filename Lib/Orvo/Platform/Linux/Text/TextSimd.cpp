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
// compress (AVX-512 VBMI2) or a shuffle from a table (AVX2). The AVX2 kernel
// also encodes surrogate pairs in the vector, two bytes in each unit's lane.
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

/// The bytes of the surrogates among eight 32-bit lanes C, two in each
/// lane: a high surrogate gives the first two bytes of its pair's four, the
/// low one after it the last two (it takes two bits of the high surrogate
/// from the lane before, in APrev). With H = high - 0xD7C0 (the code point's
/// bits from 10 up): F0 | H >> 8, 80 | (H >> 2) & 3F; then 80 | (H & 3) << 4 |
/// (low >> 6) & 0F, 80 | low & 3F.
OV_AVX2 inline __m256i SpreadPairs(__m256i C, __m256i APrev, __m256i AIsHigh, __m256i AIsSurrogate,
                                   __m256i ASpread) {
    const __m256i H = _mm256_sub_epi32(C, _mm256_set1_epi32(0xD7C0));
    const __m256i High =
        TOps256::Or(TOps256::Or(TOps256::Right(H, 8), 0xF0),
                    TOps256::Left(TOps256::Or(TOps256::And(TOps256::Right(H, 2), 0x3F), 0x80), 8));
    const __m256i Low =
        TOps256::Or(TOps256::Or(TOps256::Or(TOps256::Left(TOps256::And(APrev, 3), 4), 0x80),
                                TOps256::And(TOps256::Right(C, 6), 0x0F)),
                    TOps256::Left(TOps256::Or(TOps256::And(C, 0x3F), 0x80), 8));
    return TOps256::Blend(ASpread, TOps256::Blend(Low, High, AIsHigh), AIsSurrogate);
}

/// Encodes the first AUnits (1 to 8) of the eight units at AIn as two
/// fours; the units after them are read but give no bytes. With APairs the
/// units may hold surrogate pairs, each whole among the AUnits; without, none
/// is a surrogate. Returns the bytes.
template <bool APairs>
OV_AVX2 inline size_t EncodeEight(const char16_t* AIn, uint8_t* AOut, unsigned AUnits) {
    __m256i From80, From800;
    const __m256i C = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn)));
    __m256i Bytes = SpreadUtf8(C, From80, From800);
    if constexpr (APairs) {
        // Each surrogate gives two bytes: from U+0080, not from U+0800.
        const __m256i IsHigh =
            _mm256_cmpeq_epi32(TOps256::And(C, 0xFC00), _mm256_set1_epi32(0xD800));
        const __m256i IsSurrogate =
            _mm256_cmpeq_epi32(TOps256::And(C, 0xF800), _mm256_set1_epi32(0xD800));
        const __m256i Prev =
            _mm256_permutevar8x32_epi32(C, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
        Bytes = SpreadPairs(C, Prev, IsHigh, IsSurrogate, Bytes);
        From800 = _mm256_andnot_si256(IsSurrogate, From800);
    }
    const auto A = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(From80)));
    const auto B = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(From800)));
    const unsigned Keys =
        _bzhi_u32(0x5555 + _pdep_u32(A, 0x5555) + _pdep_u32(B, 0x5555), 2 * AUnits);
    const size_t First = WriteSpread(_mm256_castsi256_si128(Bytes), Keys & 0xFF, AOut);
    return First + WriteSpread(_mm256_extracti128_si256(Bytes, 1), Keys >> 8, AOut + First);
}

/// One bit per unit of the 16 in V where AMask of the unit equals AValue.
OV_AVX2 inline uint32_t UnitBits(__m256i V, short AMask, short AValue) {
    const __m256i Equal = _mm256_cmpeq_epi16(_mm256_and_si256(V, _mm256_set1_epi16(AMask)),
                                             _mm256_set1_epi16(AValue));
    return static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_packs_epi16(_mm256_castsi256_si128(Equal), _mm256_extracti128_si256(Equal, 1))));
}

/// Blocks of 16 units. A block of ASCII is packed; any other block is
/// encoded by eights (SpreadUtf8), surrogate pairs included, up to its first
/// lone surrogate, and a pair that the block's end would split goes to the
/// next block. An eight read may reach 7 units past its block and its two
/// fours write 12 bytes each, so a block starts only where 24 units are left.
OV_AVX2 size_t EncodeAvx2(const char16_t* AIn, size_t N, uint8_t* AOut, size_t& VBytes) {
    size_t I = 0, Len = 0;
    const __m256i NotAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
    while (I + 24 <= N) {
        const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(AIn + I));
        if (_mm256_testz_si256(V, NotAscii)) {
            const __m128i Packed =
                _mm_packus_epi16(_mm256_castsi256_si128(V), _mm256_extracti128_si256(V, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + Len), Packed);
            I += 16;
            Len += 16;
            // A run of ASCII goes on 32 units at a time while it lasts.
            for (; I + 32 <= N; I += 32, Len += 32) {
                const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(AIn + I));
                const __m256i B =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(AIn + I + 16));
                if (!_mm256_testz_si256(_mm256_or_si256(A, B), NotAscii)) {
                    break;
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(AOut + Len),
                                    _mm256_permute4x64_epi64(_mm256_packus_epi16(A, B), 0xD8));
            }
            continue;
        }
        const uint32_t High = UnitBits(V, static_cast<short>(0xFC00), static_cast<short>(0xD800));
        const uint32_t Low = UnitBits(V, static_cast<short>(0xFC00), static_cast<short>(0xDC00));
        if ((High | Low) == 0) {
            Len += EncodeEight<false>(AIn + I, AOut + Len, 8);
            Len += EncodeEight<false>(AIn + I + 8, AOut + Len, 8);
            I += 16;
            continue;
        }
        // A low surrogate belongs to a pair exactly where a high one comes
        // before it: the first unit where that fails ends the plain part,
        // before its high surrogate if it has one.
        const uint32_t Mismatch = ((High << 1) ^ Low) & 0xFFFF;
        size_t Plain = Mismatch ? static_cast<size_t>(_tzcnt_u32(Mismatch)) : 16;
        if (Plain > 0 && ((High >> (Plain - 1)) & 1)) {
            --Plain;
        }
        if (Plain == 0) {
            break; // a lone surrogate: the caller's rule
        }
        for (size_t Done = 0; Done < Plain;) {
            size_t Units = Plain - Done < 8 ? Plain - Done : 8;
            if ((High >> (Done + Units - 1)) & 1) {
                --Units; // keep the pair in the next eight
            }
            Len += EncodeEight<true>(AIn + I + Done, AOut + Len, static_cast<unsigned>(Units));
            Done += Units;
        }
        I += Plain;
    }
    VBytes = Len;
    return I;
}

/// As NarrowAvx512, 32 units at a time.
OV_AVX2 size_t NarrowAvx2(const char16_t* AIn, size_t N, uint8_t* AOut, unsigned ALimit) {
    const __m256i Above = _mm256_set1_epi16(static_cast<short>(~(ALimit - 1)));
    size_t I = 0;
    for (; I + 32 <= N; I += 32) {
        const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(AIn + I));
        const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(AIn + I + 16));
        if (!_mm256_testz_si256(_mm256_or_si256(A, B), Above)) {
            break;
        }
        // The pack works per 128-bit lane: its quarters come out as A0 B0 A1 B1.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(AOut + I),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(A, B), 0xD8));
    }
    return I;
}

/// Widens 32 bytes at a time; with AAsciiOnly the bytes from 0x80 up become
/// U+FFFD.
template <bool AAsciiOnly>
OV_AVX2 size_t WidenBlocksAvx2(const uint8_t* P, size_t N, char16_t* AOut) {
    const __m256i Replacement = _mm256_set1_epi16(static_cast<short>(0xFFFD));
    size_t I = 0;
    for (; I + 32 <= N; I += 32) {
        const __m256i V = Load32(P + I);
        __m256i Lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(V));
        __m256i Hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(V, 1));
        if constexpr (AAsciiOnly) {
            if (_mm256_movemask_epi8(V) != 0) {
                const __m256i Limit = _mm256_set1_epi16(0x7F);
                Lo = _mm256_blendv_epi8(Lo, Replacement, _mm256_cmpgt_epi16(Lo, Limit));
                Hi = _mm256_blendv_epi8(Hi, Replacement, _mm256_cmpgt_epi16(Hi, Limit));
            }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(AOut + I), Lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(AOut + I + 16), Hi);
    }
    return I;
}

OV_AVX2 size_t WidenAvx2(const uint8_t* P, size_t N, char16_t* AOut, unsigned ALimit) {
    return ALimit == 0x80 ? WidenBlocksAvx2<true>(P, N, AOut) : WidenBlocksAvx2<false>(P, N, AOut);
}

// ---- Baseline ---------------------------------------------------------------

constexpr char16_t kReplacementUnit = 0xFFFD;

/// Narrows units AFrom..N-1, 16 at a time with SSE2, then one by one;
/// units from ALimit up become '?'.
void NarrowWithReplacement(const char16_t* AIn, size_t AFrom, size_t N, uint8_t* AOut,
                           unsigned ALimit) noexcept {
    size_t I = AFrom;
#if defined(__SSE2__)
    // Units from the limit up become '?' before the saturating pack.
    const __m128i Above = _mm_set1_epi16(static_cast<short>(~(ALimit - 1)));
    const __m128i Question = _mm_set1_epi16('?');
    const __m128i Zero = _mm_setzero_si128();
    auto Narrowed = [&](__m128i V) {
        const __m128i Inside = _mm_cmpeq_epi16(_mm_and_si128(V, Above), Zero);
        return _mm_or_si128(_mm_and_si128(Inside, V), _mm_andnot_si128(Inside, Question));
    };
    for (; I + 16 <= N; I += 16) {
        const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + I));
        const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + I + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + I),
                         _mm_packus_epi16(Narrowed(A), Narrowed(B)));
    }
#endif
    for (; I < N; ++I) {
        AOut[I] = AIn[I] < ALimit ? static_cast<uint8_t>(AIn[I]) : uint8_t('?');
    }
}

/// Widens bytes AFrom..N-1, 16 at a time with SSE2, then one by one.
void WidenWithReplacement(const uint8_t* AIn, size_t AFrom, size_t N, char16_t* AOut,
                          unsigned ALimit) noexcept {
    size_t I = AFrom;
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    const __m128i Replacement = _mm_set1_epi16(static_cast<short>(kReplacementUnit));
    for (; I + 16 <= N; I += 16) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + I));
        __m128i Lo = _mm_unpacklo_epi8(V, Zero), Hi = _mm_unpackhi_epi8(V, Zero);
        if (ALimit == 0x80) {
            // Units from 0x80 up, by their sign once shifted into the top byte.
            const __m128i OutLo = _mm_srai_epi16(_mm_slli_epi16(Lo, 8), 15);
            const __m128i OutHi = _mm_srai_epi16(_mm_slli_epi16(Hi, 8), 15);
            Lo = _mm_or_si128(_mm_andnot_si128(OutLo, Lo), _mm_and_si128(OutLo, Replacement));
            Hi = _mm_or_si128(_mm_andnot_si128(OutHi, Hi), _mm_and_si128(OutHi, Replacement));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + I), Lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + I + 8), Hi);
    }
#endif
    for (; I < N; ++I) {
        AOut[I] = AIn[I] < ALimit ? static_cast<char16_t>(AIn[I]) : kReplacementUnit;
    }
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
    switch (Level().load(std::memory_order_relaxed)) {
    case TLevel::Avx512:
        return &NarrowAvx512;
    case TLevel::Avx2:
        return &NarrowAvx2;
    default:
        return nullptr;
    }
}

TWidener Widener() noexcept {
    // The AVX2 kernel writes as fast as the memory takes it on both levels.
    return Level().load(std::memory_order_relaxed) >= TLevel::Avx2 ? &WidenAvx2 : nullptr;
}

void NarrowUnitsBelow(const char16_t* AIn, size_t ACount, uint8_t* AOut, unsigned ALimit) noexcept {
    const TNarrower Kernel = Narrower();
    if (!Kernel) {
        NarrowWithReplacement(AIn, 0, ACount, AOut, ALimit);
        return;
    }
    // The kernel stops before a block with a unit from the limit up; that
    // block (and a few more) take the replacing loop, then the kernel again.
    for (size_t I = 0; I < ACount;) {
        I += Kernel(AIn + I, ACount - I, AOut + I, ALimit);
        const size_t End = ACount - I < 64 ? ACount : I + 64;
        NarrowWithReplacement(AIn, I, End, AOut, ALimit);
        I = End;
    }
}

void WidenBytesBelow(const uint8_t* AIn, size_t ACount, char16_t* AOut, unsigned ALimit) noexcept {
    const TWidener Kernel = Widener();
    WidenWithReplacement(AIn, Kernel ? Kernel(AIn, ACount, AOut, ALimit) : 0, ACount, AOut, ALimit);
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

// ---- Whole-buffer baseline loops (SSE2) --------------------------------------

#if defined(__SSE2__)
namespace {

/// Per byte: A >= B, unsigned.
inline __m128i AtLeast(__m128i A, uint8_t B) {
    const __m128i Limit = _mm_set1_epi8(static_cast<char>(B));
    return _mm_cmpeq_epi8(_mm_max_epu8(A, Limit), A);
}

inline __m128i EqualTo(__m128i A, uint8_t B) {
    return _mm_cmpeq_epi8(A, _mm_set1_epi8(static_cast<char>(B)));
}

inline size_t SumOfBytes(__m128i AV) {
    const __m128i S = _mm_sad_epu8(AV, _mm_setzero_si128());
    return static_cast<size_t>(_mm_cvtsi128_si32(S)) +
           static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(S, S)));
}

/// The faults of UTF-8 in the 16 bytes V, given the 1, 2 and 3 bytes before
/// each (P1, P2, P3): a continuation byte where no lead expects one or none
/// where one is expected, a C0, C1 or F5..FF byte, or a second byte outside
/// the range its lead allows (E0: A0..BF, ED: 80..9F, F0: 90..BF, F4:
/// 80..8F). Non-zero lanes are faults.
inline __m128i Utf8Faults(__m128i V, __m128i P1, __m128i P2, __m128i P3) {
    const __m128i Continuation = _mm_cmplt_epi8(V, _mm_set1_epi8(-64));
    // Non-zero where a lead before expects a continuation byte: a byte from
    // C0 one back, from E0 two back, from F0 three back.
    const __m128i Expected =
        _mm_or_si128(_mm_or_si128(_mm_subs_epu8(P1, _mm_set1_epi8(static_cast<char>(0xBF))),
                                  _mm_subs_epu8(P2, _mm_set1_epi8(static_cast<char>(0xDF)))),
                     _mm_subs_epu8(P3, _mm_set1_epi8(static_cast<char>(0xEF))));
    // A fault where "continuation" and "none expected" agree.
    __m128i Faults = _mm_cmpeq_epi8(Continuation, _mm_cmpeq_epi8(Expected, _mm_setzero_si128()));
    Faults = _mm_or_si128(Faults,
                          EqualTo(_mm_and_si128(V, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0));
    Faults = _mm_or_si128(Faults, AtLeast(V, 0xF5));
    const __m128i From90 = AtLeast(V, 0x90), FromA0 = AtLeast(V, 0xA0);
    Faults = _mm_or_si128(Faults, _mm_andnot_si128(FromA0, EqualTo(P1, 0xE0)));
    Faults = _mm_or_si128(Faults, _mm_and_si128(FromA0, EqualTo(P1, 0xED)));
    Faults = _mm_or_si128(Faults, _mm_andnot_si128(From90, EqualTo(P1, 0xF0)));
    return _mm_or_si128(Faults, _mm_and_si128(From90, EqualTo(P1, 0xF4)));
}

} // namespace

/// The UTF-16 length of N bytes (N >= 32) when they are well-formed UTF-8,
/// 16 bytes at a time and without decoding: one unit per byte that is not a
/// continuation byte and one more per four-byte lead. False when the bytes
/// are not well formed; the general loop counts them then.
bool CountWellFormedUtf8(const uint8_t* P, size_t N, size_t& VUnits) {
    auto Load = [P](size_t AAt) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + AAt));
    };
    const __m128i First = Load(0);
    __m128i Faults = Utf8Faults(First, _mm_slli_si128(First, 1), _mm_slli_si128(First, 2),
                                _mm_slli_si128(First, 3));
    size_t Continuations =
        SumOfBytes(_mm_sub_epi8(_mm_setzero_si128(), _mm_cmplt_epi8(First, _mm_set1_epi8(-64))));
    size_t FourByteLeads = SumOfBytes(_mm_sub_epi8(_mm_setzero_si128(), AtLeast(First, 0xF0)));
    size_t I = 16;
    while (I + 16 <= N) {
        // Byte counters of at most 255 per lane, summed before they wrap.
        __m128i Cont = _mm_setzero_si128(), Four = _mm_setzero_si128();
        for (int Step = 0; Step < 255 && I + 16 <= N; ++Step, I += 16) {
            const __m128i V = Load(I);
            if (_mm_movemask_epi8(_mm_or_si128(V, Load(I - 3))) == 0) {
                continue; // these bytes and the three before are ASCII
            }
            Faults = _mm_or_si128(Faults, Utf8Faults(V, Load(I - 1), Load(I - 2), Load(I - 3)));
            Cont = _mm_sub_epi8(Cont, _mm_cmplt_epi8(V, _mm_set1_epi8(-64)));
            Four = _mm_sub_epi8(Four, AtLeast(V, 0xF0));
        }
        Continuations += SumOfBytes(Cont);
        FourByteLeads += SumOfBytes(Four);
    }
    if (I < N) {
        // The last 16 bytes, counting only the lanes not counted yet.
        static const uint8_t kTailMask[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const size_t At = N - 16;
        const __m128i Fresh =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailMask + 16 - (I - At)));
        const __m128i V = Load(At);
        Faults = _mm_or_si128(Faults, Utf8Faults(V, Load(At - 1), Load(At - 2), Load(At - 3)));
        Continuations += SumOfBytes(_mm_and_si128(
            Fresh, _mm_sub_epi8(_mm_setzero_si128(), _mm_cmplt_epi8(V, _mm_set1_epi8(-64)))));
        FourByteLeads +=
            SumOfBytes(_mm_and_si128(Fresh, _mm_sub_epi8(_mm_setzero_si128(), AtLeast(V, 0xF0))));
    }
    // A sequence cut short by the end of the input.
    if (_mm_movemask_epi8(Faults) != 0 || P[N - 1] >= 0xC0 || P[N - 2] >= 0xE0 ||
        P[N - 3] >= 0xF0) {
        return false;
    }
    VUnits = N - Continuations + FourByteLeads;
    return true;
}
#else
bool CountWellFormedUtf8(const uint8_t*, size_t, size_t&) {
    return false; // the caller's general loop counts
}
#endif

/// The UTF-8 length of N units without branches on the data: one byte per
/// unit, one more from U+0080, one more from U+0800, and two less per
/// surrogate pair (4 bytes, not 3 + 3). Lone surrogates count as the 3 bytes
/// of U+FFFD. Eight units at a time with SSE2.
size_t Utf8LengthOf(const char16_t* AIn, size_t N) {
    size_t Length = N;
    size_t I = 0;
#if defined(__SSE2__)
    const __m128i k7F = _mm_set1_epi16(0x7F);
    const __m128i k7FF = _mm_set1_epi16(0x7FF);
    const __m128i kZero = _mm_setzero_si128();
    const __m128i kOnes = _mm_set1_epi16(1);
    const __m128i kTop6 = _mm_set1_epi16(static_cast<short>(0xFC00));
    const __m128i kHigh = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i kLow = _mm_set1_epi16(static_cast<short>(0xDC00));
    auto Sum = [&](__m128i ALanes) {
        const __m128i S = _mm_madd_epi16(ALanes, kOnes);
        alignas(16) int32_t Parts[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(Parts), S);
        return static_cast<size_t>(Parts[0]) + Parts[1] + Parts[2] + Parts[3];
    };
    while (I + 9 <= N) {
        // Lane counters of 16 bits grow by at most 2 per step: flush often.
        __m128i Below = kZero, Pairs = kZero;
        size_t Steps = 0;
        for (; I + 9 <= N && Steps < 8192; I += 8, ++Steps) {
            const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + I));
            const __m128i Next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + I + 1));
            Below = _mm_sub_epi16(Below, _mm_cmpeq_epi16(_mm_subs_epu16(V, k7F), kZero));
            Below = _mm_sub_epi16(Below, _mm_cmpeq_epi16(_mm_subs_epu16(V, k7FF), kZero));
            Pairs = _mm_sub_epi16(Pairs,
                                  _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(V, kTop6), kHigh),
                                                _mm_cmpeq_epi16(_mm_and_si128(Next, kTop6), kLow)));
        }
        Length += 16 * Steps - Sum(Below) - 2 * Sum(Pairs);
    }
#endif
    for (; I < N; ++I) {
        const char16_t C = AIn[I];
        Length += (C >= 0x80) + (C >= 0x800);
        if (I + 1 < N) {
            Length -= 2 * (((C & 0xFC00) == 0xD800) & ((AIn[I + 1] & 0xFC00) == 0xDC00));
        }
    }
    return Length;
}

} // namespace Orvo::Win::Simd
