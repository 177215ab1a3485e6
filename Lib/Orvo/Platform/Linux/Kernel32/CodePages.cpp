//===- Orvo/Platform/Linux/Kernel32/CodePages.cpp - Code pages over ICU and native paths ===//
//
// UTF-8, UTF-16 in both byte orders, US-ASCII and ISO 8859-1 are converted by
// hand (they must be fast); every other code page goes through an ICU
// converter whose name comes from the fixed table below, never from a caller.
// Opened converters are kept in one pool per code page: a converter is used
// by one thread at a time and reset before it goes back to the pool.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/CodePages.h"
#include "Orvo/Platform/Utf.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Text/TextSimd.h"

#include <langinfo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace Orvo::Win {

namespace {

constexpr UINT kUtf16LE = 1200;
constexpr UINT kUtf16BE = 1201;
constexpr UINT kUtf32LE = 12000;
constexpr UINT kUtf32BE = 12001;
constexpr UINT kUsAscii = 20127;
constexpr UINT kLatin1 = 28591;
constexpr char16_t kReplacement = 0xFFFD;

// Code page, converter name (null: converted here), description. Ascending.
constexpr TCodePageEntry kCodePages[] = {
    {37, "ibm-37_P100-1995", "IBM EBCDIC - U.S./Canada"},
    {437, "ibm-437_P100-1995", "OEM - United States"},
    {500, "ibm-500_P100-1995", "IBM EBCDIC - International"},
    {737, "ibm-737_P100-1997", "OEM - Greek 437G"},
    {775, "ibm-775_P100-1996", "OEM - Baltic"},
    {850, "ibm-850_P100-1995", "OEM - Multilingual Latin I"},
    {852, "ibm-852_P100-1995", "OEM - Latin II"},
    {855, "ibm-855_P100-1995", "OEM - Cyrillic"},
    {857, "ibm-857_P100-1995", "OEM - Turkish"},
    {858, "ibm-858_P100-1997", "OEM - Multilingual Latin I + Euro"},
    {860, "ibm-860_P100-1995", "OEM - Portuguese"},
    {861, "ibm-861_P100-1995", "OEM - Icelandic"},
    {862, "ibm-862_P100-1995", "OEM - Hebrew"},
    {863, "ibm-863_P100-1995", "OEM - Canadian French"},
    {864, "ibm-864_X110-1999", "OEM - Arabic"},
    {865, "ibm-865_P100-1995", "OEM - Nordic"},
    {866, "ibm-866_P100-1995", "OEM - Russian"},
    {869, "ibm-869_P100-1995", "OEM - Modern Greek"},
    {874, "windows-874-2000", "ANSI/OEM - Thai"},
    {932, "ibm-943_P15A-2003", "ANSI/OEM - Japanese Shift-JIS"},
    {936, "windows-936-2000", "ANSI/OEM - Simplified Chinese GBK"},
    {949, "windows-949-2000", "ANSI/OEM - Korean"},
    {950, "windows-950-2000", "ANSI/OEM - Traditional Chinese Big5"},
    {1200, nullptr, "Unicode UTF-16, little endian byte order"},
    {1201, nullptr, "Unicode UTF-16, big endian byte order"},
    {1250, "ibm-5346_P100-1998", "ANSI - Central Europe"},
    {1251, "ibm-5347_P100-1998", "ANSI - Cyrillic"},
    {1252, "ibm-5348_P100-1997", "ANSI - Latin I"},
    {1253, "ibm-5349_P100-1998", "ANSI - Greek"},
    {1254, "ibm-5350_P100-1998", "ANSI - Turkish"},
    {1255, "ibm-9447_P100-2002", "ANSI - Hebrew"},
    {1256, "ibm-9448_X100-2005", "ANSI - Arabic"},
    {1257, "ibm-9449_P100-2002", "ANSI - Baltic"},
    {1258, "ibm-5354_P100-1998", "ANSI/OEM - Viet Nam"},
    {10000, "macos-0_2-10.2", "MAC - Roman"},
    {10007, "macos-7_3-10.2", "MAC - Cyrillic"},
    {12000, "UTF-32LE", "Unicode UTF-32, little endian byte order"},
    {12001, "UTF-32BE", "Unicode UTF-32, big endian byte order"},
    {20127, nullptr, "US-ASCII"},
    {20866, "ibm-878_P100-1996", "Russian - KOI8-R"},
    {21866, "ibm-1168_P100-2002", "Ukrainian - KOI8-U"},
    {28591, nullptr, "ISO 8859-1 Latin I"},
    {28592, "ibm-912_P100-1995", "ISO 8859-2 Central Europe"},
    {28593, "ibm-913_P100-2000", "ISO 8859-3 Latin 3"},
    {28594, "ibm-914_P100-1995", "ISO 8859-4 Baltic"},
    {28595, "ibm-915_P100-1995", "ISO 8859-5 Cyrillic"},
    {28596, "ibm-1089_P100-1995", "ISO 8859-6 Arabic"},
    {28597, "ibm-9005_X110-2007", "ISO 8859-7 Greek"},
    {28598, "ibm-5012_P100-1999", "ISO 8859-8 Hebrew: Visual Ordering"},
    {28599, "ibm-920_P100-1995", "ISO 8859-9 Turkish"},
    {28600, "iso-8859_10-1998", "ISO 8859-10 Nordic"},
    {28601, "iso-8859_11-2001", "ISO 8859-11 Thai"},
    {28603, "ibm-921_P100-1995", "ISO 8859-13 Estonian"},
    {28604, "iso-8859_14-1998", "ISO 8859-14 Celtic"},
    {28605, "ibm-923_P100-1998", "ISO 8859-15 Latin 9"},
    {50220, "ISO_2022,locale=ja,version=0", "ISO 2022 Japanese with no halfwidth Katakana"},
    {50225, "ISO_2022,locale=ko,version=0", "ISO 2022 Korean"},
    {51932, "ibm-33722_P12A_P12A-2009_U2", "EUC - Japanese"},
    {51949, "ibm-970_P110_P110-2006_U2", "EUC - Korean"},
    {52936, "HZ", "HZ-GB2312 Simplified Chinese"},
    {54936, "gb18030", "GB18030 Simplified Chinese"},
    {65000, "UTF-7", "Unicode UTF-7"},
    {65001, nullptr, "Unicode UTF-8"},
};

/// The most bytes one character takes, where it is fixed by the code page
/// rather than by the converter (0: ask the converter).
UINT FixedMaxCharSize(UINT ACodePage) {
    switch (ACodePage) {
    case kUtf16LE:
    case kUtf16BE:
        return 2;
    case kUtf32LE:
    case kUtf32BE:
    case CP_UTF8:
        return 4;
    case CP_UTF7:
        return 5;
    case kUsAscii:
    case kLatin1:
        return 1;
    default:
        return 0;
    }
}

bool IsUnicodeCodePage(UINT ACodePage) {
    return ACodePage == kUtf16LE || ACodePage == kUtf16BE || ACodePage == kUtf32LE ||
           ACodePage == kUtf32BE || ACodePage == CP_UTF7 || ACodePage == CP_UTF8;
}

// ---- The process's code page --------------------------------------------

struct TCodeSetName {
    const char* Name;
    UINT CodePage;
};

// glibc's code-set names (nl_langinfo(CODESET)) and the code page each means.
constexpr TCodeSetName kCodeSets[] = {
    {"UTF-8", CP_UTF8},
    {"ANSI_X3.4-1968", kUsAscii},
    {"ISO-8859-1", kLatin1},
    {"ISO-8859-2", 28592},
    {"ISO-8859-3", 28593},
    {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},
    {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},
    {"ISO-8859-9", 28599},
    {"ISO-8859-10", 28600},
    {"ISO-8859-11", 28601},
    {"ISO-8859-13", 28603},
    {"ISO-8859-14", 28604},
    {"ISO-8859-15", 28605},
    {"KOI8-R", 20866},
    {"KOI8-U", 21866},
    {"CP1251", 1251},
    {"CP1255", 1255},
    {"TIS-620", 874},
    {"EUC-JP", 51932},
    {"EUC-KR", 51949},
    {"SHIFT_JIS", 932},
    {"SJIS", 932},
    {"GB2312", 936},
    {"GBK", 936},
    {"GB18030", 54936},
    {"BIG5", 950},
    {"BIG5-HKSCS", 950},
};

bool SameAsciiText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) {
        return false;
    }
    for (size_t I = 0; I < A.size(); ++I) {
        auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
        if (Lower(A[I]) != Lower(B[I])) {
            return false;
        }
    }
    return true;
}

UINT CodePageOfProcessLocale() {
    const char* CodeSet = nl_langinfo(CODESET);
    if (CodeSet) {
        for (const TCodeSetName& S : kCodeSets) {
            if (SameAsciiText(CodeSet, S.Name)) {
                return S.CodePage;
            }
        }
    }
    return CP_UTF8;
}

const TCodePageEntry* FindEntry(UINT ACodePage) {
    if (ACodePage == CP_ACP || ACodePage == CP_OEMCP || ACodePage == CP_THREAD_ACP) {
        ACodePage = GetACP();
    } else if (ACodePage == CP_MACCP) {
        ACodePage = 10000;
    }
    const auto* End = std::end(kCodePages);
    const auto* It =
        std::lower_bound(std::begin(kCodePages), End, ACodePage,
                         [](const TCodePageEntry& E, UINT C) { return E.CodePage < C; });
    return It != End && It->CodePage == ACodePage ? It : nullptr;
}

size_t EntryIndex(const TCodePageEntry* AEntry) {
    return static_cast<size_t>(AEntry - std::begin(kCodePages));
}

// ---- Converter pools ----------------------------------------------------

struct TConverterPool {
    std::mutex Lock;
    std::vector<UConverter*> Free;
    ~TConverterPool() {
        for (UConverter* C : Free) {
            ucnv_close(C);
        }
    }
};

std::array<TConverterPool, std::size(kCodePages)>& Pools() {
    static std::array<TConverterPool, std::size(kCodePages)> P;
    return P;
}

/// A converter for one code page, borrowed from its pool for one call.
class TBorrowedConverter {
public:
    explicit TBorrowedConverter(const TCodePageEntry& AEntry)
        : FPool(Pools()[EntryIndex(&AEntry)]) {
        {
            std::lock_guard<std::mutex> Guard(FPool.Lock);
            if (!FPool.Free.empty()) {
                FConverter = FPool.Free.back();
                FPool.Free.pop_back();
            }
        }
        if (!FConverter) {
            UErrorCode Err = U_ZERO_ERROR;
            FConverter = ucnv_open(AEntry.ConverterName, &Err);
            if (U_FAILURE(Err)) {
                FConverter = nullptr;
            }
        }
    }
    ~TBorrowedConverter() {
        if (!FConverter) {
            return;
        }
        ucnv_reset(FConverter);
        std::lock_guard<std::mutex> Guard(FPool.Lock);
        FPool.Free.push_back(FConverter);
    }
    TBorrowedConverter(const TBorrowedConverter&) = delete;
    TBorrowedConverter& operator=(const TBorrowedConverter&) = delete;

    UConverter* Get() const { return FConverter; }

private:
    TConverterPool& FPool;
    UConverter* FConverter = nullptr;
};

struct TToUnicodeContext {
    bool Stop;
};

void ToUnicodeCallback(const void* AContext, UConverterToUnicodeArgs* AArgs, const char*, int32_t,
                       UConverterCallbackReason AReason, UErrorCode* AErr) {
    if (AReason > UCNV_IRREGULAR || static_cast<const TToUnicodeContext*>(AContext)->Stop) {
        return;
    }
    *AErr = U_ZERO_ERROR;
    static const UChar kSub = kReplacement;
    ucnv_cbToUWriteUChars(AArgs, &kSub, 1, 0, AErr);
}

struct TFromUnicodeContext {
    bool Stop;
    bool SubIsUnicode;
    const char* Sub;
    int32_t SubLength;
    bool Used;
};

void FromUnicodeCallback(const void* AContext, UConverterFromUnicodeArgs* AArgs, const UChar*,
                         int32_t, UChar32, UConverterCallbackReason AReason, UErrorCode* AErr) {
    auto* Ctx = static_cast<TFromUnicodeContext*>(const_cast<void*>(AContext));
    if (AReason > UCNV_IRREGULAR || Ctx->Stop) {
        return;
    }
    *AErr = U_ZERO_ERROR;
    Ctx->Used = true;
    if (Ctx->SubIsUnicode) {
        static const UChar kSub = kReplacement;
        const UChar* Source = &kSub;
        ucnv_cbFromUWriteUChars(AArgs, &Source, &kSub + 1, 0, AErr);
    } else {
        ucnv_cbFromUWriteBytes(AArgs, Ctx->Sub, Ctx->SubLength, 0, AErr);
    }
}

// ---- Results ------------------------------------------------------------

enum class TStatus { Ok, Overflow, Invalid, Failed };

struct TResult {
    TStatus Status = TStatus::Ok;
    size_t Count = 0; ///< units or bytes written (or needed, when counting)
    bool UsedDefault = false;
};

INT Finish(const TResult& AResult) {
    switch (AResult.Status) {
    case TStatus::Ok:
        if (AResult.Count > static_cast<size_t>(INT32_MAX)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return static_cast<INT>(AResult.Count);
    case TStatus::Overflow:
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    case TStatus::Invalid:
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    case TStatus::Failed:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return 0;
}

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

// Modes of the UTF-8 loops: only count, write with room for the worst case
// known in advance, or write checking the room at every unit.
enum TWriteMode { wmCount, wmUnchecked, wmChecked };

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
#if defined(__SSE2__)
        if (I + 16 <= N) {
            const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + I));
            const auto High = static_cast<unsigned>(_mm_movemask_epi8(V));
            if constexpr (kWrite) {
                // All 16 are stored; only those before the first byte from
                // 0x80 count, the rest are overwritten by what follows.
                const __m128i Zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + Len),
                                 _mm_unpacklo_epi8(V, Zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + Len + 8),
                                 _mm_unpackhi_epi8(V, Zero));
            }
            if (High == 0) {
                I += 16;
                Len += 16;
                continue;
            }
        }
#endif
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

#if defined(__SSE2__)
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
#endif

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

TResult DecodeUtf8(const uint8_t* P, size_t N, char16_t* AOut, size_t ACap, bool AStop) {
    if (!AOut) {
#if defined(__SSE2__)
        TResult R;
        if (N >= 32 && CountWellFormedUtf8(P, N, R.Count)) {
            return R;
        }
#endif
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

// ---- Single-byte code pages ---------------------------------------------
//
// US-ASCII and ISO 8859-1 are converted by rule; every other code page whose
// converter takes exactly one byte per character is converted through two
// tables read once from its converter (so the results are the converter's
// own). Bytes below a page's identity bound stand for the code point of the
// same value both ways, so runs of them go 16 at a time.

constexpr uint16_t kUnmappedByte = 0xFFFF;

/// The decoding and encoding tables of one single-byte code page.
struct TSingleBytePage {
    char16_t ToUnicode[256];    ///< U+FFFD where Unmapped
    bool Unmapped[256];         ///< bytes the page gives no character
    unsigned IdentityBelow = 0; ///< 0x80, 0x100 or 0: bytes below map to themselves
    /// The byte of each BMP code unit (kUnmappedByte: none), by high byte; the
    /// blocks without any mapping share one.
    std::array<const uint16_t*, 256> FromUnicode{};
    std::vector<std::array<uint16_t, 256>> Blocks;
    /// The same mappings for the vector kernels (table pages only).
    Simd::TPageVectors Vectors;

    uint16_t ByteOf(char16_t AUnit) const { return FromUnicode[AUnit >> 8][AUnit & 0xFF]; }
};

/// The decoding kernel's tables: the low and high byte of each byte's unit.
void FillUnitVectors(TSingleBytePage& APage) {
    for (size_t B = 0; B < 256; ++B) {
        APage.Vectors.UnitLow[B] = static_cast<uint8_t>(APage.ToUnicode[B] & 0xFF);
        APage.Vectors.UnitHigh[B] = static_cast<uint8_t>(APage.ToUnicode[B] >> 8);
    }
}

/// ASCII (bytes from 0x80 unmapped) or Latin-1 (every byte itself).
TSingleBytePage MakeRulePage(bool AAscii) {
    TSingleBytePage Page;
    for (int B = 0; B < 256; ++B) {
        Page.Unmapped[B] = AAscii && B >= 0x80;
        Page.ToUnicode[B] = Page.Unmapped[B] ? kReplacement : static_cast<char16_t>(B);
    }
    Page.IdentityBelow = AAscii ? 0x80 : 0x100;
    FillUnitVectors(Page); // for the decoding kernel; encoding by rule needs none
    Page.Vectors.AsciiSame = true;
    return Page;
}

const TSingleBytePage& RulePage(bool AAscii) {
    static const TSingleBytePage kAscii = MakeRulePage(true);
    static const TSingleBytePage kLatin1 = MakeRulePage(false);
    return AAscii ? kAscii : kLatin1;
}

/// The byte of every BMP code unit, by high byte (kUnmappedByte: none).
using TUnitBlocks = std::array<std::array<uint16_t, 256>, 256>;

/// Copies a page's mappings into the kernels' tables: the units of the
/// bytes, and the bytes of the first block and of the block other than it
/// with the most mappings.
void FillPageVectors(TSingleBytePage& APage, const TUnitBlocks& ABlocks) {
    Simd::TPageVectors& V = APage.Vectors;
    FillUnitVectors(APage);
    size_t Second = 0, Most = 0;
    for (size_t H = 1; H < 256; ++H) {
        const auto Count = static_cast<size_t>(
            std::count_if(ABlocks[H].begin(), ABlocks[H].end(),
                          [](uint16_t AByte) { return AByte != kUnmappedByte; }));
        if (Count > Most) {
            Second = H;
            Most = Count;
        }
    }
    V.SecondBlock = static_cast<uint8_t>(Second);
    for (size_t K = 0; K < 2; ++K) {
        const auto& Block = ABlocks[K == 0 ? 0 : Second];
        for (size_t L = 0; L < 256; ++L) {
            const bool Mapped = Block[L] != kUnmappedByte;
            V.Byte[K][L] = Mapped ? static_cast<uint8_t>(Block[L]) : 0;
            V.Mapped[K][L] = Mapped ? 0xFF : 0;
        }
    }
}

/// Decodes all 256 bytes (unmappable ones skipped, the offsets telling which
/// byte gave which unit) into APage. False when a byte gives more than one
/// unit or a surrogate.
bool ReadToUnicode(UConverter* AConv, TSingleBytePage& APage) {
    char AllBytes[256];
    for (int B = 0; B < 256; ++B) {
        AllBytes[B] = static_cast<char>(B);
        APage.ToUnicode[B] = kReplacement;
        APage.Unmapped[B] = true;
    }
    std::vector<UChar> Units(512);
    std::vector<int32_t> Offsets(Units.size());
    UChar* Target = Units.data();
    const char* Source = AllBytes;
    UErrorCode Err = U_ZERO_ERROR;
    ucnv_toUnicode(AConv, &Target, Target + Units.size(), &Source, AllBytes + 256, Offsets.data(),
                   true, &Err);
    if (U_FAILURE(Err)) {
        return false;
    }
    for (size_t K = 0; K < static_cast<size_t>(Target - Units.data()); ++K) {
        const auto B = static_cast<size_t>(Offsets[K]);
        if (B >= 256 || !APage.Unmapped[B] || (Units[K] & 0xF800) == 0xD800) {
            return false;
        }
        APage.ToUnicode[B] = Units[K];
        APage.Unmapped[B] = false;
    }
    return true;
}

/// Encodes every BMP code unit but the surrogates in one run into VBlocks.
/// False when a unit gives more than one byte.
bool ReadFromUnicode(UConverter* AConv, TUnitBlocks& VBlocks) {
    std::vector<UChar> Bmp;
    Bmp.reserve(0x10000 - 0x800);
    for (uint32_t U = 0; U < 0x10000; ++U) {
        if ((U & 0xF800) != 0xD800) {
            Bmp.push_back(static_cast<UChar>(U));
        }
    }
    std::vector<char> Bytes(Bmp.size() + 16);
    std::vector<int32_t> Offsets(Bytes.size(), -1);
    char* Out = Bytes.data();
    const UChar* From = Bmp.data();
    UErrorCode Err = U_ZERO_ERROR;
    ucnv_fromUnicode(AConv, &Out, Bytes.data() + Bytes.size(), &From, Bmp.data() + Bmp.size(),
                     Offsets.data(), true, &Err);
    if (U_FAILURE(Err)) {
        return false;
    }
    for (auto& Block : VBlocks) {
        Block.fill(kUnmappedByte);
    }
    for (size_t K = 0; K < static_cast<size_t>(Out - Bytes.data()); ++K) {
        const auto At = static_cast<size_t>(Offsets[K]);
        if (At >= Bmp.size()) {
            return false;
        }
        uint16_t& Slot = VBlocks[Bmp[At] >> 8][Bmp[At] & 0xFF];
        if (Slot != kUnmappedByte) {
            return false;
        }
        Slot = static_cast<uint8_t>(Bytes[K]);
    }
    return true;
}

/// The set of all supplementary code points.
const USet* Supplementary() {
    static const USet* const kSet = [] {
        USet* Set = uset_openEmpty();
        uset_addRange(Set, 0x10000, 0x10FFFF);
        uset_freeze(Set);
        return Set;
    }();
    return kSet;
}

/// Whether the converter maps any supplementary character, round trip or
/// fallback (then the tables, which take them all as unmappable, cannot
/// stand in for it).
bool MapsSupplementary(UConverter* AConv) {
    UErrorCode Err = U_ZERO_ERROR;
    USet* Mapped = uset_openEmpty();
    ucnv_getUnicodeSet(AConv, Mapped, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &Err);
    const bool Some = U_FAILURE(Err) || uset_containsSome(Mapped, Supplementary());
    uset_close(Mapped);
    return Some;
}

/// Reads a single-byte converter's mappings into tables, with unmappable
/// input skipped. Null when the converter is not plainly one byte per
/// character (a byte giving two units, a code unit giving two bytes, or any
/// supplementary character mapped).
std::unique_ptr<TSingleBytePage> ReadSingleBytePage(UConverter* AConv) {
    if (ucnv_getMaxCharSize(AConv) != 1 || ucnv_getType(AConv) != UCNV_SBCS) {
        return nullptr;
    }
    UErrorCode Err = U_ZERO_ERROR;
    ucnv_setToUCallBack(AConv, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &Err);
    ucnv_setFromUCallBack(AConv, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &Err);
    auto Page = std::make_unique<TSingleBytePage>();
    auto All = std::make_unique<TUnitBlocks>();
    if (U_FAILURE(Err) || !ReadToUnicode(AConv, *Page) || !ReadFromUnicode(AConv, *All) ||
        MapsSupplementary(AConv)) {
        return nullptr;
    }
    static const std::array<uint16_t, 256> kNoBlock = [] {
        std::array<uint16_t, 256> A;
        A.fill(kUnmappedByte);
        return A;
    }();
    // Reserved in full first: FromUnicode points into Blocks.
    Page->Blocks.reserve(static_cast<size_t>(std::count_if(
        All->begin(), All->end(), [](const auto& ABlock) { return ABlock != kNoBlock; })));
    for (size_t H = 0; H < 256; ++H) {
        if ((*All)[H] != kNoBlock) {
            Page->Blocks.push_back((*All)[H]);
            Page->FromUnicode[H] = Page->Blocks.back().data();
        } else {
            Page->FromUnicode[H] = kNoBlock.data();
        }
    }
    FillPageVectors(*Page, *All);
    unsigned Identity = 0;
    while (Identity < 256 && Page->ToUnicode[Identity] == Identity &&
           Page->ByteOf(static_cast<char16_t>(Identity)) == Identity) {
        ++Identity;
    }
    Page->IdentityBelow = Identity >= 0x100 ? 0x100 : Identity >= 0x80 ? 0x80 : 0;
    Page->Vectors.AsciiSame = Identity >= 0x80;
    return Page;
}

/// The tables of a code page converted through a single-byte converter, or
/// null for every other page. Read on first use; a converter is opened
/// privately for it (the pooled ones keep their callbacks).
const TSingleBytePage* SingleBytePage(const TCodePageEntry& AEntry) {
    struct TSlot {
        std::once_flag Once;
        std::unique_ptr<TSingleBytePage> Page;
    };
    static std::array<TSlot, std::size(kCodePages)> Slots;
    TSlot& Slot = Slots[EntryIndex(&AEntry)];
    std::call_once(Slot.Once, [&] {
        if (!AEntry.ConverterName || IsUnicodeCodePage(AEntry.CodePage)) {
            return;
        }
        UErrorCode Err = U_ZERO_ERROR;
        UConverter* Conv = ucnv_open(AEntry.ConverterName, &Err);
        if (U_SUCCESS(Err)) {
            Slot.Page = ReadSingleBytePage(Conv);
        }
        if (Conv) {
            ucnv_close(Conv);
        }
    });
    return Slot.Page.get();
}

/// Decodes AN bytes into AOut (room for AN units) through the page's table;
/// blocks of 16 bytes below the identity bound are widened as they are.
void DecodeBytesByTable(const TSingleBytePage& APage, const uint8_t* P, size_t AN, char16_t* AOut) {
    size_t I = 0;
    if (const Simd::TPageDecoder Kernel = Simd::PageDecoder()) {
        I = Kernel(APage.Vectors, P, AN, AOut);
    }
#if defined(__SSE2__)
    if (APage.IdentityBelow != 0) {
        const __m128i Zero = _mm_setzero_si128();
        // The bytes from the bound up: those from 0x80, or none.
        const int Keep = APage.IdentityBelow == 0x80 ? 0xFFFF : 0;
        for (; I + 16 <= AN; I += 16) {
            const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + I));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + I), _mm_unpacklo_epi8(V, Zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + I + 8), _mm_unpackhi_epi8(V, Zero));
            // The few bytes of the block that the table changes.
            for (auto Other = static_cast<unsigned>(_mm_movemask_epi8(V) & Keep); Other != 0;
                 Other &= Other - 1) {
                const size_t K = I + static_cast<size_t>(__builtin_ctz(Other));
                AOut[K] = APage.ToUnicode[P[K]];
            }
        }
    }
#endif
    for (; I < AN; ++I) {
        AOut[I] = APage.ToUnicode[P[I]];
    }
}

TResult DecodeSingleByte(const TSingleBytePage& APage, const uint8_t* P, size_t N, char16_t* AOut,
                         size_t ACap, bool AStop) {
    TResult R;
    // With AStop the first unmapped byte ends the conversion; the units
    // before it that do not fit make it an overflow instead.
    size_t Valid = N;
    if (AStop && APage.IdentityBelow != 0x100) {
        for (size_t I = 0; I < N; ++I) {
            if (APage.Unmapped[P[I]]) {
                Valid = I;
                break;
            }
        }
    }
    if (!AOut) {
        R.Count = N;
        R.Status = Valid < N ? TStatus::Invalid : TStatus::Ok;
        return R;
    }
    const size_t Fit = std::min(Valid, ACap);
    DecodeBytesByTable(APage, P, Fit, AOut);
    R.Count = Fit;
    if (Valid > ACap) {
        R.Status = TStatus::Overflow;
    } else if (Valid < N) {
        R.Status = TStatus::Invalid;
    }
    return R;
}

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
#if defined(__SSE2__)
        if (I + 8 <= N) {
            const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + I));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(AOut + Len), _mm_packus_epi16(V, V));
            const __m128i IsAscii = _mm_cmpeq_epi16(
                _mm_and_si128(V, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
            const auto Other = static_cast<unsigned>(_mm_movemask_epi8(IsAscii)) ^ 0xFFFFu;
            if (Other == 0) {
                I += 8;
                Len += 8;
                continue;
            }
        }
#endif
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

TResult EncodeUtf8(const char16_t* AIn, size_t N, uint8_t* AOut, size_t ACap, bool AStop) {
    if (!AOut) {
        if (!AStop) {
            TResult R;
            R.Count = Utf8LengthOf(AIn, N);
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

/// The byte of one code unit in APage, or kUnmappedByte; ALimit bounds the
/// pages converted by rule (ASCII 0x80, Latin-1 0x100), 0 for table pages.
inline uint16_t PageByteOf(const TSingleBytePage& APage, unsigned ALimit, char16_t AUnit) {
    if (ALimit != 0) {
        return AUnit < ALimit ? AUnit : kUnmappedByte;
    }
    return APage.ByteOf(AUnit);
}

/// Encodes into a single-byte page: a surrogate pair or a lone surrogate is
/// one unmappable character, replaced by ASub. Blocks of 16 units below the
/// identity bound are narrowed with a saturating pack; a block holding any
/// other unit goes unit by unit, and so does the part where the room left
/// is below 16 bytes.
TResult EncodeSingleByte(const TSingleBytePage& APage, unsigned ALimit, const char16_t* AIn,
                         size_t N, uint8_t* AOut, size_t ACap, const char* ASub,
                         size_t ASubLength) {
    TResult R;
    size_t Len = 0;
    size_t I = 0;
    const unsigned Fast = APage.IdentityBelow;
    // Table pages: blocks of mapped units by the vector kernel where there is
    // one; pages by rule: runs below the limit by the narrowing kernel.
    const Simd::TPageEncoder Kernel = ALimit == 0 && AOut ? Simd::PageEncoder() : nullptr;
    const Simd::TNarrower Narrower = ALimit != 0 && AOut ? Simd::Narrower() : nullptr;
    while (I < N) {
        if (Kernel || Narrower) {
            const size_t Room = std::min(N - I, ACap - Len);
            const size_t Done = Kernel ? Kernel(APage.Vectors, AIn + I, Room, AOut + Len)
                                       : Narrower(AIn + I, Room, AOut + Len, ALimit);
            I += Done;
            Len += Done;
            if (I >= N) {
                break;
            }
        }
#if defined(__SSE2__)
        if (Fast != 0 && I + 16 <= N && (!AOut || Len + 16 <= ACap)) {
            const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + I));
            const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + I + 8));
            const __m128i Above = _mm_set1_epi16(static_cast<short>(~(Fast - 1)));
            const __m128i Outside = _mm_or_si128(_mm_and_si128(A, Above), _mm_and_si128(B, Above));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(Outside, _mm_setzero_si128())) == 0xFFFF) {
                if (AOut) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + Len),
                                     _mm_packus_epi16(A, B));
                }
                I += 16;
                Len += 16;
                continue;
            }
        }
#endif
        // Sixteen units (or the rest) one by one; a pair may end one beyond.
        for (const size_t End = std::min(N, I + 16); I < End;) {
            const char16_t U = AIn[I];
            size_t Units = 1;
            uint16_t Byte = kUnmappedByte;
            if ((U & 0xF800) == 0xD800) {
                if (U <= 0xDBFF && I + 1 < N && (AIn[I + 1] & 0xFC00) == 0xDC00) {
                    Units = 2;
                }
            } else {
                Byte = PageByteOf(APage, ALimit, U);
            }
            const bool Mapped = Byte != kUnmappedByte;
            const size_t K = Mapped ? 1 : ASubLength;
            if (AOut) {
                if (Len + K > ACap) {
                    R.Status = TStatus::Overflow;
                    R.Count = Len;
                    return R;
                }
                if (Mapped) {
                    AOut[Len] = static_cast<uint8_t>(Byte);
                } else {
                    std::memcpy(AOut + Len, ASub, K);
                }
            }
            R.UsedDefault = R.UsedDefault || !Mapped;
            Len += K;
            I += Units;
        }
    }
    R.Count = Len;
    return R;
}

// ---- Converter-based conversion -----------------------------------------

TResult DecodeWithConverter(const TCodePageEntry& AEntry, const uint8_t* P, size_t N,
                            char16_t* AOut, size_t ACap, bool AStop) {
    TResult R;
    TBorrowedConverter Conv(AEntry);
    if (!Conv.Get()) {
        R.Status = TStatus::Failed;
        return R;
    }
    TToUnicodeContext Ctx{AStop};
    UErrorCode Err = U_ZERO_ERROR;
    ucnv_setToUCallBack(Conv.Get(), ToUnicodeCallback, &Ctx, nullptr, nullptr, &Err);
    const char* Src = reinterpret_cast<const char*>(P);
    const char* SrcEnd = Src + N;
    size_t Extra = 0; // units that did not fit (or all of them, when counting)
    if (AOut) {
        UChar* Target = reinterpret_cast<UChar*>(AOut);
        ucnv_toUnicode(Conv.Get(), &Target, Target + ACap, &Src, SrcEnd, nullptr, true, &Err);
        R.Count = static_cast<size_t>(Target - reinterpret_cast<UChar*>(AOut));
    }
    // The converter reports a full target while input is left even when that
    // input yields nothing (a closing "-" of UTF-7), so the rest is run into
    // scratch space to see whether anything really did not fit.
    if (!AOut || Err == U_BUFFER_OVERFLOW_ERROR) {
        UChar Scratch[1024];
        do {
            Err = U_ZERO_ERROR;
            UChar* Target = Scratch;
            ucnv_toUnicode(Conv.Get(), &Target, Scratch + std::size(Scratch), &Src, SrcEnd, nullptr,
                           true, &Err);
            Extra += static_cast<size_t>(Target - Scratch);
        } while (Err == U_BUFFER_OVERFLOW_ERROR);
        if (!AOut) {
            R.Count = Extra;
            Extra = 0;
        }
    }
    if (Extra > 0) {
        R.Status = TStatus::Overflow;
    } else if (U_FAILURE(Err)) {
        R.Status = TStatus::Invalid;
    }
    return R;
}

TResult EncodeWithConverter(const TCodePageEntry& AEntry, const char16_t* AIn, size_t N,
                            uint8_t* AOut, size_t ACap, bool AStop, const char* ASub,
                            size_t ASubLength) {
    TResult R;
    TBorrowedConverter Conv(AEntry);
    if (!Conv.Get()) {
        R.Status = TStatus::Failed;
        return R;
    }
    TFromUnicodeContext Ctx{AStop, IsUnicodeCodePage(AEntry.CodePage), ASub,
                            static_cast<int32_t>(ASubLength), false};
    UErrorCode Err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(Conv.Get(), FromUnicodeCallback, &Ctx, nullptr, nullptr, &Err);
    const UChar* Src = reinterpret_cast<const UChar*>(AIn);
    const UChar* SrcEnd = Src + N;
    size_t Extra = 0;
    if (AOut) {
        char* Target = reinterpret_cast<char*>(AOut);
        ucnv_fromUnicode(Conv.Get(), &Target, Target + ACap, &Src, SrcEnd, nullptr, true, &Err);
        R.Count = static_cast<size_t>(Target - reinterpret_cast<char*>(AOut));
    }
    if (!AOut || Err == U_BUFFER_OVERFLOW_ERROR) {
        char Scratch[2048];
        do {
            Err = U_ZERO_ERROR;
            char* Target = Scratch;
            ucnv_fromUnicode(Conv.Get(), &Target, Scratch + sizeof Scratch, &Src, SrcEnd, nullptr,
                             true, &Err);
            Extra += static_cast<size_t>(Target - Scratch);
        } while (Err == U_BUFFER_OVERFLOW_ERROR);
        if (!AOut) {
            R.Count = Extra;
            Extra = 0;
        }
    }
    if (Extra > 0) {
        R.Status = TStatus::Overflow;
    } else if (U_FAILURE(Err)) {
        R.Status = TStatus::Invalid;
    }
    R.UsedDefault = Ctx.Used;
    return R;
}

// ---- Argument checks ----------------------------------------------------

/// Resolves a -1 count to the length including the terminating NUL.
template <class C> bool ResolveCount(const C* AIn, INT ACount, size_t& VCount) {
    if (!AIn || ACount == 0 || ACount < -1) {
        return false;
    }
    if (ACount == -1) {
        size_t L = 0;
        while (AIn[L]) {
            ++L;
        }
        VCount = L + 1;
    } else {
        VCount = static_cast<size_t>(ACount);
    }
    return true;
}

bool Overlaps(const void* A, size_t ABytes, const void* B, size_t BBytes) {
    const auto* PA = static_cast<const char*>(A);
    const auto* PB = static_cast<const char*>(B);
    return PA < PB + BBytes && PB < PA + ABytes;
}

} // namespace

std::span<const TCodePageEntry> KnownCodePages() {
    return kCodePages;
}

void NarrowUnitsBelow(const char16_t* AIn, size_t ACount, uint8_t* AOut, unsigned ALimit) {
    size_t I = 0;
#if defined(__SSE2__)
    // Units from the limit up become '?' before the saturating pack.
    const __m128i Above = _mm_set1_epi16(static_cast<short>(~(ALimit - 1)));
    const __m128i Question = _mm_set1_epi16('?');
    const __m128i Zero = _mm_setzero_si128();
    auto Narrowed = [&](__m128i V) {
        const __m128i Inside = _mm_cmpeq_epi16(_mm_and_si128(V, Above), Zero);
        return _mm_or_si128(_mm_and_si128(Inside, V), _mm_andnot_si128(Inside, Question));
    };
    for (; I + 16 <= ACount; I += 16) {
        const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + I));
        const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AIn + I + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + I),
                         _mm_packus_epi16(Narrowed(A), Narrowed(B)));
    }
#endif
    for (; I < ACount; ++I) {
        AOut[I] = AIn[I] < ALimit ? static_cast<uint8_t>(AIn[I]) : uint8_t('?');
    }
}

void WidenBytesBelow(const uint8_t* AIn, size_t ACount, char16_t* AOut, unsigned ALimit) {
    size_t I = 0;
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    const __m128i Replacement = _mm_set1_epi16(static_cast<short>(kReplacement));
    for (; I + 16 <= ACount; I += 16) {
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
    for (; I < ACount; ++I) {
        AOut[I] = AIn[I] < ALimit ? static_cast<char16_t>(AIn[I]) : kReplacement;
    }
}

UINT GetACP() {
    static const UINT kCodePage = CodePageOfProcessLocale();
    return kCodePage;
}

UINT GetOEMCP() {
    return GetACP();
}

BOOL GetCPInfoExW(UINT ACodePage, DWORD AFlags, CPINFOEXW* AInfo) {
    if (AFlags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return kFalse;
    }
    const TCodePageEntry* Entry = FindEntry(ACodePage);
    if (!Entry || !AInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    CPINFOEXW Info{};
    Info.MaxCharSize = FixedMaxCharSize(Entry->CodePage);
    if (Entry->ConverterName) {
        TBorrowedConverter Conv(*Entry);
        if (!Conv.Get()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return kFalse;
        }
        if (!Info.MaxCharSize) {
            Info.MaxCharSize = static_cast<UINT>(ucnv_getMaxCharSize(Conv.Get()));
        }
        if (Info.MaxCharSize == 2 && ucnv_getType(Conv.Get()) == UCNV_MBCS) {
            // Lead-byte ranges of a double-byte code page, as pairs.
            UBool Starters[256];
            UErrorCode Err = U_ZERO_ERROR;
            ucnv_getStarters(Conv.Get(), Starters, &Err);
            size_t Out = 0;
            for (int B = 0; U_SUCCESS(Err) && B < 256 && Out + 2 < MAX_LEADBYTES; ++B) {
                if (Starters[B]) {
                    int E = B;
                    while (E + 1 < 256 && Starters[E + 1]) {
                        ++E;
                    }
                    Info.LeadByte[Out++] = static_cast<BYTE>(B);
                    Info.LeadByte[Out++] = static_cast<BYTE>(E);
                    B = E;
                }
            }
        }
    }
    Info.DefaultChar[0] = '?';
    Info.UnicodeDefaultChar = kReplacement;
    Info.CodePage = Entry->CodePage;
    std::string Name = std::to_string(Entry->CodePage) + "  (" + Entry->Description + ")";
    const size_t NameLength = std::min(Name.size(), static_cast<size_t>(MAX_PATH - 1));
    for (size_t I = 0; I < NameLength; ++I) {
        Info.CodePageName[I] = static_cast<unsigned char>(Name[I]);
    }
    *AInfo = Info;
    return kTrue;
}

INT MultiByteToWideChar(UINT ACodePage, DWORD AFlags, LPCSTR AIn, INT ACount, LPWSTR AOut,
                        INT AOutCount) {
    const TCodePageEntry* Entry = FindEntry(ACodePage);
    size_t Count = 0;
    if (!Entry || !ResolveCount(AIn, ACount, Count) || AOutCount < 0 || (!AOut && AOutCount > 0) ||
        (AOut && AOutCount > 0 &&
         Overlaps(AIn, Count, AOut, static_cast<size_t>(AOutCount) * sizeof(WCHAR)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (AFlags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const bool Stop = AFlags & MB_ERR_INVALID_CHARS;
    const auto* P = reinterpret_cast<const uint8_t*>(AIn);
    char16_t* Out = AOutCount > 0 ? AOut : nullptr;
    const size_t Cap = static_cast<size_t>(AOutCount);
    switch (Entry->CodePage) {
    case CP_UTF8:
        return Finish(DecodeUtf8(P, Count, Out, Cap, Stop));
    case kUtf16LE:
        return Finish(DecodeUtf16(P, Count, Out, Cap, false, Stop));
    case kUtf16BE:
        return Finish(DecodeUtf16(P, Count, Out, Cap, true, Stop));
    case kUsAscii:
        return Finish(DecodeSingleByte(RulePage(true), P, Count, Out, Cap, Stop));
    case kLatin1:
        return Finish(DecodeSingleByte(RulePage(false), P, Count, Out, Cap, Stop));
    default:
        if (const TSingleBytePage* Page = SingleBytePage(*Entry)) {
            return Finish(DecodeSingleByte(*Page, P, Count, Out, Cap, Stop));
        }
        return Finish(DecodeWithConverter(*Entry, P, Count, Out, Cap, Stop));
    }
}

INT WideCharToMultiByte(UINT ACodePage, DWORD AFlags, LPCWSTR AIn, INT ACount, LPSTR AOut,
                        INT AOutCount, LPCSTR ADefaultChar, BOOL* AUsedDefaultChar) {
    const TCodePageEntry* Entry = FindEntry(ACodePage);
    size_t Count = 0;
    if (!Entry || !ResolveCount(AIn, ACount, Count) || AOutCount < 0 || (!AOut && AOutCount > 0) ||
        (AOut && AOutCount > 0 &&
         Overlaps(AIn, Count * sizeof(WCHAR), AOut, static_cast<size_t>(AOutCount)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool Unicode = IsUnicodeCodePage(Entry->CodePage);
    if (Unicode && (ADefaultChar || AUsedDefaultChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD Allowed = WC_NO_BEST_FIT_CHARS | (Unicode ? WC_ERR_INVALID_CHARS : 0);
    if (AFlags & ~Allowed) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const bool Stop = AFlags & WC_ERR_INVALID_CHARS;
    const char* Sub = "?";
    size_t SubLength = 1;
    if (ADefaultChar && ADefaultChar[0]) {
        Sub = ADefaultChar;
        SubLength = ADefaultChar[1] ? 2 : 1;
    }
    auto* Out = AOutCount > 0 ? reinterpret_cast<uint8_t*>(AOut) : nullptr;
    const size_t Cap = static_cast<size_t>(AOutCount);
    TResult R;
    switch (Entry->CodePage) {
    case CP_UTF8:
        R = EncodeUtf8(AIn, Count, Out, Cap, Stop);
        break;
    case kUtf16LE:
        R = EncodeUtf16(AIn, Count, Out, Cap, false);
        break;
    case kUtf16BE:
        R = EncodeUtf16(AIn, Count, Out, Cap, true);
        break;
    case kUsAscii:
        R = EncodeSingleByte(RulePage(true), 0x80, AIn, Count, Out, Cap, Sub, SubLength);
        break;
    case kLatin1:
        R = EncodeSingleByte(RulePage(false), 0x100, AIn, Count, Out, Cap, Sub, SubLength);
        break;
    default:
        if (const TSingleBytePage* Page = SingleBytePage(*Entry)) {
            R = EncodeSingleByte(*Page, 0, AIn, Count, Out, Cap, Sub, SubLength);
        } else {
            R = EncodeWithConverter(*Entry, AIn, Count, Out, Cap, Stop, Sub, SubLength);
        }
        break;
    }
    if (AUsedDefaultChar) {
        *AUsedDefaultChar = R.UsedDefault ? kTrue : kFalse;
    }
    return Finish(R);
}

} // namespace Orvo::Win
