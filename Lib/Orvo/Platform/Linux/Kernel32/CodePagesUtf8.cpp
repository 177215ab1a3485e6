//===- Orvo/Platform/Linux/Kernel32/CodePagesUtf8.cpp - UTF-8 and UTF-16 codecs --===//
#include "Orvo/Platform/Linux/Kernel32/CodePagesUtf8.h"

#include "Orvo/Platform/Linux/Text/TextSimd.h"
#include "Orvo/Platform/Utf.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Orvo::Win::Linux {

namespace {

// ---- Native decoders (bytes to UTF-16) ----------------------------------
//
// Each writes into AOut (capacity ACap) or, with AOut null, only counts.
// Output that does not fit stops the conversion with Overflow after the
// units that fitted.

inline uint64_t Load64(const uint8_t* P) {
    uint64_t W;
    std::memcpy(&W, P, 8);
    return W;
}

// The sequence-level rules of UTF-8 (maximal ill-formed subparts) are the
// shared ones of Platform/Utf.h; the loops below only add speed.
inline bool IsContinuation(uint8_t AByte) {
    return IsUtf8Continuation(AByte);
}

// Modes of the UTF-8 loops: only count, or write checking the room at every
// unit. (Writing with the room known in advance is the fast paths' work.)
enum TWriteMode { wmCount, wmChecked };

template <TWriteMode kMode>
TResult DecodeUtf8Loop(const uint8_t* P, size_t N, char16_t* AOut, size_t ACap, bool AStop) {
    TResult R;
    size_t I = 0;
    size_t Len = 0;
    while (I < N) {
        uint8_t B = P[I];
        if (B < 0x80) {
            // Runs of ASCII, eight bytes at a time, then byte by byte.
            while (I + 8 <= N && (Load64(P + I) & 0x8080808080808080ull) == 0) {
                if constexpr (kMode == wmChecked) {
                    if (Len + 8 > ACap) {
                        break;
                    }
                }
                if constexpr (kMode != wmCount) {
                    for (int K = 0; K < 8; ++K) {
                        AOut[Len + K] = P[I + K];
                    }
                }
                Len += 8;
                I += 8;
            }
            while (I < N && P[I] < 0x80) {
                if constexpr (kMode == wmChecked) {
                    if (Len >= ACap) {
                        R.Status = TStatus::Overflow;
                        R.Count = Len;
                        return R;
                    }
                }
                if constexpr (kMode != wmCount) {
                    AOut[Len] = P[I];
                }
                ++Len;
                ++I;
            }
            continue;
        }
        // Well-formed two- and three-byte sequences with their bytes at hand.
        if (B >= 0xC2 && B <= 0xDF && I + 1 < N && (P[I + 1] & 0xC0) == 0x80) {
            if constexpr (kMode == wmChecked) {
                if (Len >= ACap) {
                    R.Status = TStatus::Overflow;
                    break;
                }
            }
            if constexpr (kMode != wmCount) {
                AOut[Len] = static_cast<char16_t>(((B & 0x1F) << 6) | (P[I + 1] & 0x3F));
            }
            ++Len;
            I += 2;
            continue;
        }
        if ((B & 0xF0) == 0xE0 && I + 2 < N && (P[I + 2] & 0xC0) == 0x80 &&
            P[I + 1] >= (B == 0xE0 ? 0xA0 : 0x80) && P[I + 1] <= (B == 0xED ? 0x9F : 0xBF)) {
            if constexpr (kMode == wmChecked) {
                if (Len >= ACap) {
                    R.Status = TStatus::Overflow;
                    break;
                }
            }
            if constexpr (kMode != wmCount) {
                AOut[Len] = static_cast<char16_t>(((B & 0x0F) << 12) | ((P[I + 1] & 0x3F) << 6) |
                                                  (P[I + 2] & 0x3F));
            }
            ++Len;
            I += 3;
            continue;
        }
        // Anything else by the general rule: one U+FFFD per maximal ill-formed subpart.
        const TUtf8Sequence S = ReadUtf8Sequence(P, N, I);
        const bool Valid = S.Valid;
        char32_t Code = S.Code;
        const size_t J = S.Length;
        if (!Valid && AStop) {
            R.Status = TStatus::Invalid;
            break;
        }
        const size_t Units = Valid && Code >= 0x10000 ? 2 : 1;
        if constexpr (kMode == wmChecked) {
            if (Len + Units > ACap) {
                R.Status = TStatus::Overflow;
                break;
            }
        }
        if constexpr (kMode != wmCount) {
            if (!Valid) {
                AOut[Len] = kReplacement; // one per maximal ill-formed subsequence
            } else if (Units == 1) {
                AOut[Len] = static_cast<char16_t>(Code);
            } else {
                Code -= 0x10000;
                AOut[Len] = static_cast<char16_t>(0xD800 + (Code >> 10));
                AOut[Len + 1] = static_cast<char16_t>(0xDC00 + (Code & 0x3FF));
            }
        }
        Len += Units;
        I += J;
    }
    R.Count = Len;
    return R;
}

/// Decodes (kWrite) or counts the UTF-16 units of N bytes. Writing needs
/// room for N units in AOut: N bytes never give more, and the ASCII block
/// stores 16 units only where 16 bytes are left to read. ASCII goes 16
/// bytes at a time; well-formed 2-, 3- and 4-byte sequences are decoded
/// straight; anything else takes the general rule.
template <bool kWrite>
TResult DecodeUtf8Fast(const uint8_t* P, size_t N, char16_t* AOut, bool AStop) {
    TResult R;
    size_t I = 0;
    size_t Len = 0;
    // The vector kernel where the processor has one: it needs the three bytes
    // before its start, and leaves to the loop below what it does not take.
    const Simd::TUtf8Decoder Kernel = kWrite ? Simd::Utf8Decoder() : nullptr;
    while (I < N) {
        if (Kernel && I >= 3) {
            size_t Units = 0;
            I += Kernel(P + I, N - I, AOut + Len, Units);
            Len += Units;
            if (I >= N) {
                break;
            }
        }
        if (I + 16 <= N) {
            // All 16 are stored; only those before the first byte from 0x80
            // count, the rest are overwritten by what follows.
            const unsigned High =
                kWrite ? Simd::WidenSixteen(P + I, AOut + Len) : Simd::HighBitsOfSixteen(P + I);
            if (High == 0) {
                I += 16;
                Len += 16;
                continue;
            }
        }
        // The sequences that start in the next 16 bytes, one by one.
        for (const size_t End = std::min(N, I + 16); I < End;) {
            const uint8_t B = P[I];
            if (B < 0x80) {
                if constexpr (kWrite) {
                    AOut[Len] = B;
                }
                ++Len;
                ++I;
                continue;
            }
            // The checks are combined with & rather than &&: one branch each.
            if (B < 0xE0) {
                if (I + 1 < N && ((B >= 0xC2) & (static_cast<uint8_t>(P[I + 1] ^ 0x80) < 0x40))) {
                    if constexpr (kWrite) {
                        AOut[Len] = static_cast<char16_t>(((B & 0x1F) << 6) | (P[I + 1] & 0x3F));
                    }
                    ++Len;
                    I += 2;
                    continue;
                }
            } else if (B < 0xF0) {
                // The second byte's range (E0: A0..BF, ED: 80..9F, else 80..BF)
                // as its lowest value and its width.
                const unsigned From = B == 0xE0 ? 0xA0 : 0x80;
                const unsigned Width = B == 0xE0 || B == 0xED ? 0x20 : 0x40;
                if (I + 2 < N && ((static_cast<uint8_t>(P[I + 1] - From) < Width) &
                                  (static_cast<uint8_t>(P[I + 2] ^ 0x80) < 0x40))) {
                    if constexpr (kWrite) {
                        AOut[Len] = static_cast<char16_t>(
                            ((B & 0x0F) << 12) | ((P[I + 1] & 0x3F) << 6) | (P[I + 2] & 0x3F));
                    }
                    ++Len;
                    I += 3;
                    continue;
                }
            } else if (B <= 0xF4 && I + 3 < N && IsContinuation(P[I + 2]) &&
                       IsContinuation(P[I + 3]) && P[I + 1] >= (B == 0xF0 ? 0x90 : 0x80) &&
                       P[I + 1] <= (B == 0xF4 ? 0x8F : 0xBF)) {
                if constexpr (kWrite) {
                    const char32_t Code = (static_cast<char32_t>(B & 0x07) << 18) |
                                          ((P[I + 1] & 0x3F) << 12) | ((P[I + 2] & 0x3F) << 6) |
                                          (P[I + 3] & 0x3F);
                    AOut[Len] = static_cast<char16_t>(0xD7C0 + (Code >> 10));
                    AOut[Len + 1] = static_cast<char16_t>(0xDC00 + (Code & 0x3FF));
                }
                Len += 2;
                I += 4;
                continue;
            }
            // Ill-formed: one U+FFFD per maximal ill-formed subsequence.
            const TUtf8Sequence S = ReadUtf8Sequence(P, N, I);
            if (AStop) {
                R.Status = TStatus::Invalid;
                R.Count = Len;
                return R;
            }
            if constexpr (kWrite) {
                AOut[Len] = kReplacement;
            }
            ++Len;
            I += S.Length;
        }
    }
    R.Count = Len;
    return R;
}

/// Where to end a chunk of P[0..N) at or before ACut so that no sequence is
/// split: before the lead of a sequence cut short. After four continuation
/// bytes in a row, P[ACut] starts a subsequence of its own.
size_t Utf8ChunkEnd(const uint8_t* P, size_t ACut) {
    for (size_t Back = 0; Back < 4 && ACut > Back; ++Back) {
        if (!IsContinuation(P[ACut - Back])) {
            return ACut - Back;
        }
    }
    return ACut;
}

// Below this much room the rest is written checking the room at every unit.
constexpr size_t kMinChunk = 64;

// ---- Native encoders (UTF-16 to bytes) ----------------------------------

template <TWriteMode kMode>
TResult EncodeUtf8Loop(const char16_t* AIn, size_t N, uint8_t* AOut, size_t ACap, bool AStop) {
    TResult R;
    size_t Len = 0;
    size_t I = 0;
    while (I < N) {
        // Runs of ASCII, four units at a time.
        while (I + 4 <= N) {
            uint64_t W;
            std::memcpy(&W, AIn + I, 8);
            if (W & 0xFF80FF80FF80FF80ull) {
                break;
            }
            if constexpr (kMode == wmChecked) {
                if (Len + 4 > ACap) {
                    break;
                }
            }
            if constexpr (kMode != wmCount) {
                AOut[Len] = static_cast<uint8_t>(AIn[I]);
                AOut[Len + 1] = static_cast<uint8_t>(AIn[I + 1]);
                AOut[Len + 2] = static_cast<uint8_t>(AIn[I + 2]);
                AOut[Len + 3] = static_cast<uint8_t>(AIn[I + 3]);
            }
            Len += 4;
            I += 4;
        }
        if (I >= N) {
            break;
        }
        size_t Next = I;
        bool Lone = false;
        char32_t C = ReadUtf16CodePoint(std::u16string_view(AIn, N), Next, Lone);
        if (Lone) {
            if (AStop) {
                R.Status = TStatus::Invalid;
                break;
            }
            C = kReplacement;
        }
        const size_t K = Utf8Length(C);
        if constexpr (kMode == wmChecked) {
            if (Len + K > ACap) {
                R.Status = TStatus::Overflow;
                break;
            }
        }
        if constexpr (kMode != wmCount) {
            WriteUtf8(C, AOut + Len);
        }
        Len += K;
        I = Next;
    }
    R.Count = Len;
    return R;
}

/// Encodes N units into AOut, which has room for 3 * N bytes (a unit never
/// takes more than three, a pair of two takes four). ASCII goes 8 units at a
/// time; the 8 bytes are stored only where 8 units are left to read.
TResult EncodeUtf8Fast(const char16_t* AIn, size_t N, uint8_t* AOut, bool AStop) {
    TResult R;
    size_t I = 0;
    size_t Len = 0;
    const Simd::TUtf8Encoder Kernel = Simd::Utf8Encoder();
    while (I < N) {
        if (Kernel) {
            size_t Bytes = 0;
            I += Kernel(AIn + I, N - I, AOut + Len, Bytes);
            Len += Bytes;
            if (I >= N) {
                break;
            }
        }
        if (I + 8 <= N && Simd::NarrowEightAscii(AIn + I, AOut + Len)) {
            I += 8;
            Len += 8;
            continue;
        }
        // Eight units (or the rest) one by one.
        for (const size_t End = std::min(N, I + 8); I < End;) {
            char32_t C = AIn[I];
            uint8_t* O = AOut + Len;
            if (C < 0x80) {
                O[0] = static_cast<uint8_t>(C);
                ++Len;
                ++I;
                continue;
            }
            if (C < 0x800) {
                O[0] = static_cast<uint8_t>(0xC0 | (C >> 6));
                O[1] = static_cast<uint8_t>(0x80 | (C & 0x3F));
                Len += 2;
                ++I;
                continue;
            }
            if ((C & 0xF800) == 0xD800) {
                if (C <= 0xDBFF && I + 1 < N && (AIn[I + 1] & 0xFC00) == 0xDC00) {
                    C = 0x10000 + ((C - 0xD800) << 10) + (AIn[I + 1] - 0xDC00);
                    O[0] = static_cast<uint8_t>(0xF0 | (C >> 18));
                    O[1] = static_cast<uint8_t>(0x80 | ((C >> 12) & 0x3F));
                    O[2] = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
                    O[3] = static_cast<uint8_t>(0x80 | (C & 0x3F));
                    Len += 4;
                    I += 2;
                    continue;
                }
                if (AStop) {
                    R.Status = TStatus::Invalid;
                    R.Count = Len;
                    return R;
                }
                C = kReplacement; // an unpaired surrogate
            }
            O[0] = static_cast<uint8_t>(0xE0 | (C >> 12));
            O[1] = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
            O[2] = static_cast<uint8_t>(0x80 | (C & 0x3F));
            Len += 3;
            ++I;
        }
    }
    R.Count = Len;
    return R;
}

} // namespace

TResult DecodeUtf8(const uint8_t* P, size_t N, char16_t* AOut, size_t ACap, bool AStop) {
    if (!AOut) {
        TResult R;
        if (N >= 32 && Simd::CountWellFormedUtf8(P, N, R.Count)) {
            return R;
        }
        return DecodeUtf8Fast<false>(P, N, AOut, AStop);
    }
    // Chunks whose worst case (one unit per byte) fits the room left, then
    // the rest with checks.
    size_t I = 0, Len = 0;
    TResult R;
    while (ACap - Len >= kMinChunk) {
        const size_t Room = ACap - Len;
        const bool Last = N - I <= Room;
        const size_t Chunk = Last ? N - I : Utf8ChunkEnd(P + I, Room);
        R = DecodeUtf8Fast<true>(P + I, Chunk, AOut + Len, AStop);
        Len += R.Count;
        I += Chunk;
        if (Last || R.Status != TStatus::Ok) {
            R.Count = Len;
            return R;
        }
    }
    R = DecodeUtf8Loop<wmChecked>(P + I, N - I, AOut + Len, ACap - Len, AStop);
    R.Count += Len;
    return R;
}

TResult DecodeUtf16(const uint8_t* P, size_t N, char16_t* AOut, size_t ACap, bool ABigEndian,
                    bool AStop) {
    TResult R;
    const size_t Units = N / 2;
    const bool Odd = N % 2 != 0;
    if (Odd && AStop) {
        R.Status = TStatus::Invalid;
        return R;
    }
    const size_t Total = Units + (Odd ? 1 : 0);
    if (!AOut) {
        R.Count = Total;
        return R;
    }
    const size_t Fit = std::min(Total, ACap);
    const size_t Whole = std::min(Units, Fit);
    for (size_t I = 0; I < Whole; ++I) {
        const uint8_t A = P[2 * I], B = P[2 * I + 1];
        AOut[I] =
            ABigEndian ? static_cast<char16_t>((A << 8) | B) : static_cast<char16_t>((B << 8) | A);
    }
    if (Fit > Units) {
        AOut[Units] = kReplacement; // the odd trailing byte
    }
    R.Count = Fit;
    if (Fit < Total) {
        R.Status = TStatus::Overflow;
    }
    return R;
}

TResult EncodeUtf8(const char16_t* AIn, size_t N, uint8_t* AOut, size_t ACap, bool AStop) {
    if (!AOut) {
        if (!AStop) {
            TResult R;
            R.Count = Simd::Utf8LengthOf(AIn, N);
            return R;
        }
        return EncodeUtf8Loop<wmCount>(AIn, N, AOut, ACap, AStop);
    }
    // Chunks whose worst case (three bytes a unit) fits the room left, never
    // ending between the two units of a pair; then the rest with checks.
    size_t I = 0, Len = 0;
    TResult R;
    while (ACap - Len >= 3 * kMinChunk) {
        const size_t Room = (ACap - Len) / 3;
        const bool Last = N - I <= Room;
        size_t Chunk = Last ? N - I : Room;
        if (!Last && (AIn[I + Chunk - 1] & 0xFC00) == 0xD800) {
            --Chunk;
        }
        R = EncodeUtf8Fast(AIn + I, Chunk, AOut + Len, AStop);
        Len += R.Count;
        I += Chunk;
        if (Last || R.Status != TStatus::Ok) {
            R.Count = Len;
            return R;
        }
    }
    R = EncodeUtf8Loop<wmChecked>(AIn + I, N - I, AOut + Len, ACap - Len, AStop);
    R.Count += Len;
    return R;
}

TResult EncodeUtf16(const char16_t* AIn, size_t N, uint8_t* AOut, size_t ACap, bool ABigEndian) {
    TResult R;
    if (!AOut) {
        R.Count = 2 * N;
        return R;
    }
    const size_t Fit = std::min(N, ACap / 2);
    for (size_t I = 0; I < Fit; ++I) {
        const uint8_t Lo = static_cast<uint8_t>(AIn[I]), Hi = static_cast<uint8_t>(AIn[I] >> 8);
        AOut[2 * I] = ABigEndian ? Hi : Lo;
        AOut[2 * I + 1] = ABigEndian ? Lo : Hi;
    }
    R.Count = 2 * Fit;
    if (Fit < N) {
        R.Status = TStatus::Overflow;
    }
    return R;
}

} // namespace Orvo::Win::Linux
