//===- Orvo/Platform/Linux/Normaliz/Normaliz.cpp - The Normaliz module over ICU --------===//
//
// IdnToAscii, IdnToUnicode and IdnToNameprepUnicode over ICU's UTS #46
// processing (non-transitional, CheckBidi and CheckJoiners on, the STD3 rules
// only with IDN_USE_STD3_ASCII_RULES), NormalizeString and IsNormalizedString
// over ICU's normalisers, the conversion WS2_32's resolver uses, and
// IdnRefusal, which names the rule a refused host name breaks.
//
// Callers ask for the size first and convert second with the same input
// (the two-call protocol); each thread keeps its last conversion, so the
// second call copies instead of converting again.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Normaliz.h"

#include "Orvo/Platform/Utf.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Loader/BuiltinModules.h"
#include "Orvo/Platform/Linux/Normaliz/NormalizLabels.h"

#include <unicode/uidna.h>
#include <unicode/unorm2.h>

#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orvo::Win {

namespace {

using Linux::Idn::TKind;

// ---- Arguments -----------------------------------------------------------------------

/// The input text of a call: without its terminator, and whether it had one.
struct TInput {
    std::u16string_view Text;
    bool Terminated = false;
};

[[gnu::always_inline]] inline DWORD ReadInput(const WCHAR* AText, int32_t ALength, TInput& AInput) {
    if (!AText || ALength < -1) {
        return ERROR_INVALID_PARAMETER;
    }
    if (ALength == -1) {
        AInput.Text = std::u16string_view(AText);
        AInput.Terminated = true;
    } else {
        AInput.Text = std::u16string_view(AText, static_cast<size_t>(ALength));
        if (!AInput.Text.empty() && AInput.Text.back() == u'\0') {
            AInput.Text.remove_suffix(1);
            AInput.Terminated = true;
        }
    }
    return ERROR_SUCCESS;
}

[[gnu::always_inline]] inline DWORD CheckOutput(const WCHAR* AOutput, int32_t ASize) {
    return ASize < 0 || (ASize > 0 && !AOutput) ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

/// A copy through the C library's memcpy: inlined copies of short, bounded
/// texts become string instructions with a slow start.
[[gnu::noinline]] void CopyUnits(char16_t* ATarget, const char16_t* ASource, size_t ACount) {
    std::memcpy(ATarget, ASource, ACount * sizeof(char16_t));
}

/// Units 0-3 and ACount-4 .. ACount-1 of a text of four to seven units, as
/// two words that overlap.
struct TShortUnits {
    uint64_t First;
    uint64_t Last;
};

TShortUnits LoadShort(const char16_t* AUnits, size_t ACount) {
    TShortUnits Words;
    std::memcpy(&Words.First, AUnits, sizeof(Words.First));
    std::memcpy(&Words.Last, AUnits + ACount - 4, sizeof(Words.Last));
    return Words;
}

#if defined(__SSE2__)
__m128i LoadLanes(const char16_t* AUnits) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(AUnits));
}

void StoreLanes(char16_t* ATarget, __m128i AUnits) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ATarget), AUnits);
}

/// Calls AVisit with the offsets of blocks of eight units that together
/// cover ACount units (eight or more): one every eight units, and the last
/// one ending at ACount (overlapping the one before).
template <typename TVisit>
[[gnu::always_inline]] inline void ForEachBlock(size_t ACount, TVisit AVisit) {
    for (size_t I = 0; I + 8 < ACount; I += 8) {
        AVisit(I);
    }
    AVisit(ACount - 8);
}
#endif

/// ACount units from ASource to ATarget (which do not overlap), in blocks
/// that overlap: nothing is written outside the target's ACount units.
[[gnu::always_inline]] inline void PutUnits(char16_t* ATarget, const char16_t* ASource,
                                            size_t ACount) {
#if defined(__SSE2__)
    if (ACount >= 8) {
        ForEachBlock(ACount,
                     [&](size_t AAt) { StoreLanes(ATarget + AAt, LoadLanes(ASource + AAt)); });
        return;
    }
#endif
    if (ACount >= 4 && ACount < 8) {
        const TShortUnits Words = LoadShort(ASource, ACount);
        std::memcpy(ATarget, &Words.First, sizeof(Words.First));
        std::memcpy(ATarget + ACount - 4, &Words.Last, sizeof(Words.Last));
        return;
    }
    CopyUnits(ATarget, ASource, ACount);
}

/// Whether the ACount units at A and B are the same, compared in the blocks
/// PutUnits copies.
[[gnu::always_inline]] inline bool SameUnits(const char16_t* A, const char16_t* B, size_t ACount) {
#if defined(__SSE2__)
    if (ACount >= 8) {
        int Same = 0xFFFF;
        ForEachBlock(ACount, [&](size_t AAt) {
            Same &= _mm_movemask_epi8(_mm_cmpeq_epi16(LoadLanes(A + AAt), LoadLanes(B + AAt)));
        });
        return Same == 0xFFFF;
    }
#endif
    if (ACount >= 4 && ACount < 8) {
        const TShortUnits WordsA = LoadShort(A, ACount);
        const TShortUnits WordsB = LoadShort(B, ACount);
        return ((WordsA.First ^ WordsB.First) | (WordsA.Last ^ WordsB.Last)) == 0;
    }
    return std::memcmp(A, B, ACount * sizeof(char16_t)) == 0;
}

/// Writes the result the Windows way: the count (with the terminator when
/// the input had one), or 0 with ERROR_INSUFFICIENT_BUFFER.
[[gnu::always_inline]] inline int32_t Deliver(std::u16string_view AResult, bool ATerminated,
                                              WCHAR* AOutput, int32_t ASize) {
    const size_t Count = AResult.size() + (ATerminated ? 1 : 0);
    if (Count > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (ASize == 0) {
        return static_cast<int32_t>(Count);
    }
    if (Count > static_cast<size_t>(ASize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    PutUnits(AOutput, AResult.data(), AResult.size());
    if (ATerminated) {
        AOutput[AResult.size()] = u'\0';
    }
    return static_cast<int32_t>(Count);
}

int32_t Failed(DWORD ACode) {
    SetLastError(ACode);
    return 0;
}

// ---- Host names ------------------------------------------------------------------------

/// The output space of a conversion: the caller's scratch area (the
/// thread's cache, so a result that fits needs no further copy), else a
/// buffer of the thread that is only ever grown.
struct TOutputSpace {
    char16_t* Scratch;
    size_t ScratchCapacity;
    std::u16string& Buffer;
};

/// The whole name through UTS #46 in the direction of AKind: ICU's result in
/// AResult, which points into the scratch area or the buffer. False when the
/// rules refuse the name.
bool ProcessName(TKind AKind, DWORD AFlags, std::u16string_view AName, TOutputSpace& ASpace,
                 std::u16string_view& AResult) {
    return Linux::Idn::RunUts46(AKind == TKind::ToAscii ? Linux::Idn::TUts46Op::NameToAscii
                                                        : Linux::Idn::TUts46Op::NameToUnicode,
                                (AFlags & IDN_USE_STD3_ASCII_RULES) != 0, AName, ASpace.Scratch,
                                ASpace.ScratchCapacity, ASpace.Buffer, AResult);
}

/// What one pass over a name finds.
struct TNameScan {
    bool Ascii = true;
    bool UpperAscii = false;
    bool HasNul = false;
    bool UnpairedSurrogate = false;
};

TNameScan ScanResult(bool ANonAscii, bool ANul, bool AUpper, bool ASurrogate,
                     std::u16string_view AName) {
    TNameScan Scan;
    Scan.Ascii = !ANonAscii;
    Scan.HasNul = ANul;
    Scan.UpperAscii = AUpper;
    Scan.UnpairedSurrogate = ASurrogate && HasUnpairedSurrogate(AName);
    return Scan;
}

/// One pass, four units at a time. The capital and surrogate tests may
/// report false positives for other characters (each only sends the name
/// down a slower, exact path), never false negatives.
TNameScan ScanWords(std::u16string_view AName) {
    constexpr uint64_t kOnes = 0x0001000100010001u;
    constexpr uint64_t kHigh = 0x8000800080008000u;
    constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFu;
    const auto HasZeroLane = [](uint64_t AWord) { return (AWord - kOnes) & ~AWord & kHigh; };
    uint64_t NonAscii = 0;
    uint64_t Nul = 0;
    uint64_t Upper = 0;
    uint64_t Surrogate = 0;
    const auto Add = [&](uint64_t AWord) {
        NonAscii |= AWord & 0xFF80FF80FF80FF80u;
        Nul |= HasZeroLane(AWord);
        const uint64_t Low = AWord & kLow15; // lanes below 0x8000: no carry between lanes
        Upper |= (Low + (0x8000 - 0x41) * kOnes) & ~(Low + (0x8000 - 0x5B) * kOnes) & kHigh;
        Surrogate |= HasZeroLane((AWord & 0xF800F800F800F800u) ^ 0xD800D800D800D800u);
    };
    const auto Load = [&](size_t AAt) {
        uint64_t Word;
        std::memcpy(&Word, AName.data() + AAt, sizeof(Word));
        return Word;
    };
    if (AName.size() >= 4) {
        for (size_t I = 0; I + 4 <= AName.size(); I += 4) {
            Add(Load(I));
        }
        Add(Load(AName.size() - 4)); // the last four again: every test only accumulates
    } else {
        for (const char16_t C : AName) {
            // One unit beside three spaces, which have none of the properties tested.
            Add(0x0020002000200000u | C);
        }
    }
    return ScanResult(NonAscii != 0, Nul != 0, Upper != 0, Surrogate != 0, AName);
}

#if defined(__SSE2__)
/// The same pass eight units at a time, for names of four units or more
/// (shorter than eight: the first four and the last four as one block),
/// copying the name to ACopy (unless null) as it goes. Exact for capitals
/// (an unsigned test of unit - 'A' < 26, done signed on biased lanes).
[[gnu::always_inline]] inline TNameScan ScanLanes(std::u16string_view AName, char16_t* ACopy) {
    const __m128i HighBits = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
    const __m128i SurrogateBits = _mm_set1_epi16(static_cast<int16_t>(0xF800));
    const __m128i SurrogateBlock = _mm_set1_epi16(static_cast<int16_t>(0xD800));
    const __m128i UpperBias = _mm_set1_epi16(static_cast<int16_t>(0x8000 - 0x41));
    const __m128i UpperEnd = _mm_set1_epi16(static_cast<int16_t>(0x8000 + 26));
    const __m128i Zero = _mm_setzero_si128();
    __m128i NonAscii = Zero;
    __m128i Nul = Zero;
    __m128i Upper = Zero;
    __m128i Surrogate = Zero;
    const auto Add = [&](__m128i AUnits) {
        NonAscii = _mm_or_si128(NonAscii, _mm_and_si128(AUnits, HighBits));
        Nul = _mm_or_si128(Nul, _mm_cmpeq_epi16(AUnits, Zero));
        Upper = _mm_or_si128(Upper, _mm_cmplt_epi16(_mm_add_epi16(AUnits, UpperBias), UpperEnd));
        Surrogate = _mm_or_si128(
            Surrogate, _mm_cmpeq_epi16(_mm_and_si128(AUnits, SurrogateBits), SurrogateBlock));
    };
    const size_t Size = AName.size();
    if (Size >= 8) {
        ForEachBlock(Size, [&](size_t AAt) {
            const __m128i Units = LoadLanes(AName.data() + AAt);
            if (ACopy) {
                StoreLanes(ACopy + AAt, Units);
            }
            Add(Units);
        });
    } else {
        const TShortUnits Words = LoadShort(AName.data(), Size);
        if (ACopy) {
            std::memcpy(ACopy, &Words.First, sizeof(Words.First));
            std::memcpy(ACopy + Size - 4, &Words.Last, sizeof(Words.Last));
        }
        Add(_mm_set_epi64x(static_cast<int64_t>(Words.Last), static_cast<int64_t>(Words.First)));
    }
    const auto Any = [](__m128i ALanes) { return _mm_movemask_epi8(ALanes) != 0; };
    const bool Wide = _mm_movemask_epi8(_mm_cmpeq_epi16(NonAscii, Zero)) != 0xFFFF;
    return ScanResult(Wide, Any(Nul), Any(Upper), Any(Surrogate), AName);
}
#endif

/// One pass over a name; when ACopy is not null, the name is also copied
/// there (room for all its units).
[[gnu::always_inline]] inline TNameScan ScanName(std::u16string_view AName,
                                                 char16_t* ACopy = nullptr) {
#if defined(__SSE2__)
    if (AName.size() >= 4) {
        return ScanLanes(AName, ACopy);
    }
#endif
    if (ACopy) {
        CopyUnits(ACopy, AName.data(), AName.size());
    }
    return ScanWords(AName);
}

/// Converts a host name whose pass found AScan: ERROR_SUCCESS with the
/// result in AResult, or the code. AResult points into AName, into the
/// scratch area, or into storage of the calling thread that the next
/// conversion on the thread reuses.
[[gnu::always_inline]] inline DWORD ConvertScanned(TKind AKind, DWORD AFlags,
                                                   std::u16string_view AName, const TNameScan& Scan,
                                                   std::u16string_view& AResult, char16_t* AScratch,
                                                   size_t AScratchCapacity) {
    if (AFlags & ~(IDN_ALLOW_UNASSIGNED | IDN_USE_STD3_ASCII_RULES)) {
        return ERROR_INVALID_FLAGS;
    }
    if (Scan.UnpairedSurrogate) {
        return ERROR_NO_UNICODE_TRANSLATION;
    }
    if (AName.empty() || Scan.HasNul || AName.size() > static_cast<size_t>(INT32_MAX / 4 - 16)) {
        return ERROR_INVALID_NAME;
    }
    if (AKind == TKind::ToAscii && Scan.Ascii) {
        // Every label is ASCII and kept as given; most such names need no ICU.
        const auto Verdict = Linux::Idn::CheckAsciiName(AName, AFlags & IDN_USE_STD3_ASCII_RULES);
        if (Verdict != Linux::Idn::TAsciiVerdict::Undecided) {
            AResult = AName;
            return Verdict == Linux::Idn::TAsciiVerdict::Valid ? ERROR_SUCCESS : ERROR_INVALID_NAME;
        }
    }
    thread_local std::u16string Buffer;
    TOutputSpace Space{AScratch, AScratchCapacity, Buffer};
    std::u16string_view Processed;
    const TKind IcuKind = AKind == TKind::ToAscii ? TKind::ToAscii : TKind::ToUnicode;
    if (!ProcessName(IcuKind, AFlags, AName, Space, Processed)) {
        if (!(AFlags & IDN_ALLOW_UNASSIGNED) ||
            !Linux::Idn::ConvertAllowingUnassigned(AKind, AFlags, AName, Buffer)) {
            return ERROR_INVALID_NAME;
        }
        Processed = Buffer;
    }
    if (AKind == TKind::ToAscii && Scan.Ascii) {
        AResult = AName; // every label is ASCII and kept as given
    } else if (AKind != TKind::Nameprep && !Scan.UpperAscii) {
        AResult = Processed; // ICU gives ASCII labels without capitals back unchanged
    } else {
        thread_local std::u16string Rebuilt;
        Linux::Idn::KeepAsciiLabels(AKind, AName, Processed, Rebuilt);
        AResult = Rebuilt;
    }
    return ERROR_SUCCESS;
}

/// Converts a host name as ConvertScanned does, without a scratch area.
DWORD ConvertName(TKind AKind, DWORD AFlags, std::u16string_view AName,
                  std::u16string_view& AResult) {
    return ConvertScanned(AKind, AFlags, AName, ScanName(AName), AResult, nullptr, 0);
}

/// The calling thread's last conversion, for the second call of the
/// protocol. Trivially constructible (zero-filled for each thread, so no
/// guard runs on access) and bounded: longer names are converted each time.
/// The pass over a new name copies it to Input; the conversion writes its
/// result to Output where it can.
struct TLastConversion {
    static constexpr size_t kCapacity = 256;
    bool Valid;
    bool OutputIsInput;
    TKind Kind;
    DWORD Flags;
    uint32_t InputLength;
    uint32_t OutputLength;
    char16_t Input[kCapacity];
    char16_t Output[kCapacity];

    bool Matches(TKind AKind, DWORD AFlags, std::u16string_view AText) const {
        return Valid && Kind == AKind && Flags == AFlags && InputLength == AText.size() &&
               SameUnits(Input, AText.data(), AText.size());
    }
    std::u16string_view Result() const {
        return OutputIsInput ? std::u16string_view(Input, InputLength)
                             : std::u16string_view(Output, OutputLength);
    }
    /// Keeps the conversion of AText, already copied to Input, unless its
    /// result is too long.
    void Remember(TKind AKind, DWORD AFlags, std::u16string_view AText,
                  std::u16string_view AResult) {
        OutputIsInput = AResult.data() == AText.data(); // the ASCII results are the input
        if (!OutputIsInput) {
            if (AResult.size() > kCapacity) {
                return;
            }
            OutputLength = static_cast<uint32_t>(AResult.size());
            if (AResult.data() != Output) { // ICU has mostly written it here already
                CopyUnits(Output, AResult.data(), AResult.size());
            }
        }
        Kind = AKind;
        Flags = AFlags;
        InputLength = static_cast<uint32_t>(AText.size());
        Valid = true;
    }
};
static_assert(std::is_trivially_default_constructible_v<TLastConversion>);

/// A name that is not the thread's last conversion: converted (into Last
/// where it fits, for the second call) and delivered.
[[gnu::noinline]] int32_t ConvertAndDeliver(TLastConversion& Last, TKind AKind, DWORD AFlags,
                                            const WCHAR* AText, size_t ALength, bool ATerminated,
                                            WCHAR* AOutput, int32_t AOutputSize) {
    // The input comes in registers: a record passed on the stack is stored
    // in halves and read whole, which the processor cannot forward.
    const TInput Input{std::u16string_view(AText, ALength), ATerminated};
    // Both areas are about to be overwritten: the pass copies the name to
    // Input, and Output is the conversion's scratch space.
    Last.Valid = false;
    const bool Keep = Input.Text.size() <= TLastConversion::kCapacity;
    const TNameScan Scan = ScanName(Input.Text, Keep ? Last.Input : nullptr);
    std::u16string_view Result;
    if (const DWORD Code = ConvertScanned(AKind, AFlags, Input.Text, Scan, Result, Last.Output,
                                          TLastConversion::kCapacity)) {
        return Failed(Code);
    }
    if (Keep) {
        Last.Remember(AKind, AFlags, Input.Text, Result);
    }
    return Deliver(Result, Input.Terminated, AOutput, AOutputSize);
}

/// The calling contract of the three conversions. The second call of the
/// protocol finds its name as the thread's last conversion and only copies.
[[gnu::always_inline]] inline int32_t IdnCall(TKind AKind, DWORD AFlags, const WCHAR* AInput,
                                              int32_t AInputLength, WCHAR* AOutput,
                                              int32_t AOutputSize) {
    TInput Input;
    if (const DWORD Code = ReadInput(AInput, AInputLength, Input)) {
        return Failed(Code);
    }
    if (const DWORD Code = CheckOutput(AOutput, AOutputSize)) {
        return Failed(Code);
    }
    thread_local TLastConversion LastOfThread;
    // The thread's block is looked up once: the empty statement hides where
    // the pointer comes from, so the compiler keeps it in a register instead
    // of repeating the lookup (a call in a shared library) at each use.
    TLastConversion* LastPointer = &LastOfThread;
    asm("" : "+r"(LastPointer));
    TLastConversion& Last = *LastPointer;
    if (Last.Matches(AKind, AFlags, Input.Text)) {
        return Deliver(Last.Result(), Input.Terminated, AOutput, AOutputSize);
    }
    return ConvertAndDeliver(Last, AKind, AFlags, Input.Text.data(), Input.Text.size(),
                             Input.Terminated, AOutput, AOutputSize);
}

// ---- Normalisation -----------------------------------------------------------------------

const UNormalizer2* Normalizer(int32_t AForm) {
    UErrorCode Error = U_ZERO_ERROR;
    const UNormalizer2* Result = nullptr;
    switch (AForm) {
    case NormalizationC:
        Result = unorm2_getNFCInstance(&Error);
        break;
    case NormalizationD:
        Result = unorm2_getNFDInstance(&Error);
        break;
    case NormalizationKC:
        Result = unorm2_getNFKCInstance(&Error);
        break;
    case NormalizationKD:
        Result = unorm2_getNFKDInstance(&Error);
        break;
    default:
        return nullptr;
    }
    return U_SUCCESS(Error) ? Result : nullptr;
}

/// Reads the arguments common to both normalisation functions.
DWORD NormalizationInput(int32_t AForm, const WCHAR* ASource, int32_t ALength, TInput& AInput,
                         const UNormalizer2*& ANormalizer) {
    ANormalizer = Normalizer(AForm);
    if (!ANormalizer) {
        return ERROR_INVALID_PARAMETER;
    }
    if (const DWORD Code = ReadInput(ASource, ALength, AInput)) {
        return Code;
    }
    if (AInput.Text.size() > static_cast<size_t>(INT32_MAX / 4)) {
        return ERROR_INVALID_PARAMETER;
    }
    return ScanName(AInput.Text).UnpairedSurrogate ? ERROR_NO_UNICODE_TRANSLATION : ERROR_SUCCESS;
}

} // namespace

int32_t IdnToAscii(DWORD AFlags, const WCHAR* AUnicode, int32_t AUnicodeLength, WCHAR* AAscii,
                   int32_t AAsciiLength) {
    return IdnCall(TKind::ToAscii, AFlags, AUnicode, AUnicodeLength, AAscii, AAsciiLength);
}

int32_t IdnToUnicode(DWORD AFlags, const WCHAR* AAscii, int32_t AAsciiLength, WCHAR* AUnicode,
                     int32_t AUnicodeLength) {
    return IdnCall(TKind::ToUnicode, AFlags, AAscii, AAsciiLength, AUnicode, AUnicodeLength);
}

int32_t IdnToNameprepUnicode(DWORD AFlags, const WCHAR* AUnicode, int32_t AUnicodeLength,
                             WCHAR* ANameprep, int32_t ANameprepLength) {
    return IdnCall(TKind::Nameprep, AFlags, AUnicode, AUnicodeLength, ANameprep, ANameprepLength);
}

int32_t NormalizeString(int32_t ANormForm, const WCHAR* ASource, int32_t ASourceLength,
                        WCHAR* ADest, int32_t ADestLength) {
    TInput Input;
    const UNormalizer2* Norm = nullptr;
    if (const DWORD Code = NormalizationInput(ANormForm, ASource, ASourceLength, Input, Norm)) {
        return Failed(Code);
    }
    if (const DWORD Code = CheckOutput(ADest, ADestLength)) {
        return Failed(Code);
    }
    std::u16string Result(Input.Text.size() * 3 + 4, u'\0');
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        UErrorCode Error = U_ZERO_ERROR;
        const int32_t Length =
            unorm2_normalize(Norm, Input.Text.data(), static_cast<int32_t>(Input.Text.size()),
                             Result.data(), static_cast<int32_t>(Result.size()), &Error);
        if (Error == U_BUFFER_OVERFLOW_ERROR) {
            Result.resize(static_cast<size_t>(Length));
            continue;
        }
        if (U_FAILURE(Error)) {
            return Failed(ERROR_NO_UNICODE_TRANSLATION);
        }
        Result.resize(static_cast<size_t>(Length));
        return Deliver(Result, Input.Terminated, ADest, ADestLength);
    }
    return Failed(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL IsNormalizedString(int32_t ANormForm, const WCHAR* ASource, int32_t ASourceLength) {
    TInput Input;
    const UNormalizer2* Norm = nullptr;
    if (const DWORD Code = NormalizationInput(ANormForm, ASource, ASourceLength, Input, Norm)) {
        return Failed(Code);
    }
    UErrorCode Error = U_ZERO_ERROR;
    const UBool Normalized = unorm2_isNormalized(Norm, Input.Text.data(),
                                                 static_cast<int32_t>(Input.Text.size()), &Error);
    if (U_FAILURE(Error)) {
        return Failed(ERROR_NO_UNICODE_TRANSLATION);
    }
    SetLastError(ERROR_SUCCESS);
    return Normalized ? kTrue : kFalse;
}

// ---- The resolver's conversion ----------------------------------------------------------

bool ResolverHostName(std::u16string_view AName, std::string& AAscii) {
    AAscii.clear();
    if (AName.find(u'\0') != std::u16string_view::npos) {
        return false; // the resolver would read the name only up to the NUL
    }
    if (!IsAsciiText(AName) && ConvertName(TKind::ToAscii, 0, AName, AName) != ERROR_SUCCESS) {
        return false;
    }
    AAscii.reserve(AName.size());
    for (const char16_t C : AName) {
        AAscii.push_back(static_cast<char>(C));
    }
    return true;
}

// ---- Why a host name is refused -----------------------------------------------------------

namespace {

/// ICU's error bits in the order of TIdnRefusal; the first one set names the refusal.
constexpr std::pair<uint32_t, TIdnRefusal> kIcuRefusals[] = {
    {UIDNA_ERROR_EMPTY_LABEL, TIdnRefusal::EmptyLabel},
    {UIDNA_ERROR_LABEL_TOO_LONG, TIdnRefusal::LabelTooLong},
    {UIDNA_ERROR_DOMAIN_NAME_TOO_LONG, TIdnRefusal::NameTooLong},
    {UIDNA_ERROR_LEADING_HYPHEN, TIdnRefusal::LeadingHyphen},
    {UIDNA_ERROR_TRAILING_HYPHEN, TIdnRefusal::TrailingHyphen},
    {UIDNA_ERROR_HYPHEN_3_4, TIdnRefusal::HyphensInPlaces3And4},
    {UIDNA_ERROR_LEADING_COMBINING_MARK, TIdnRefusal::LeadingCombiningMark},
    {UIDNA_ERROR_DISALLOWED, TIdnRefusal::DisallowedCharacter},
    {UIDNA_ERROR_PUNYCODE | UIDNA_ERROR_LABEL_HAS_DOT | UIDNA_ERROR_INVALID_ACE_LABEL,
     TIdnRefusal::InvalidAceLabel},
    {UIDNA_ERROR_BIDI, TIdnRefusal::BidiRule},
    {UIDNA_ERROR_CONTEXTJ, TIdnRefusal::JoinerRule},
    {UIDNA_ERROR_CONTEXTO_PUNCTUATION | UIDNA_ERROR_CONTEXTO_DIGITS, TIdnRefusal::ContextRule},
};

/// The refusal ICU's processing of the whole name reports, None when none.
TIdnRefusal IcuRefusal(Linux::Idn::TUts46Op AOp, DWORD AFlags, std::u16string_view AName) {
    std::u16string Output;
    std::u16string_view Result;
    uint32_t Errors = 0;
    Linux::Idn::RunUts46(AOp, (AFlags & IDN_USE_STD3_ASCII_RULES) != 0, AName, nullptr, 0, Output,
                         Result, &Errors);
    for (const auto& [Bits, Refusal] : kIcuRefusals) {
        if (Errors & Bits) {
            return Refusal;
        }
    }
    return TIdnRefusal::None;
}

} // namespace

TIdnRefusal IdnRefusal(DWORD AFlags, std::u16string_view AName, bool AToAscii) {
    const DWORD SavedError = GetLastError();
    const TNameScan Scan = ScanName(AName);
    std::u16string_view Converted;
    const DWORD Code = ConvertScanned(AToAscii ? TKind::ToAscii : TKind::ToUnicode, AFlags, AName,
                                      Scan, Converted, nullptr, 0);
    TIdnRefusal Refusal = TIdnRefusal::None;
    if (Code == ERROR_SUCCESS) {
        // The Unicode form passed; the ASCII form of the name keeps the DNS lengths.
        if (!AToAscii) {
            Refusal = IcuRefusal(Linux::Idn::TUts46Op::NameToAscii, AFlags, AName);
            if (Refusal != TIdnRefusal::LabelTooLong && Refusal != TIdnRefusal::NameTooLong) {
                Refusal = TIdnRefusal::None;
            }
        }
    } else if (Scan.UnpairedSurrogate) {
        Refusal = TIdnRefusal::UnpairedSurrogate;
    } else if (AName.empty()) {
        Refusal = TIdnRefusal::EmptyName;
    } else if (Scan.HasNul) {
        Refusal = TIdnRefusal::NulCharacter;
    } else {
        Refusal = IcuRefusal(AToAscii ? Linux::Idn::TUts46Op::NameToAscii
                                      : Linux::Idn::TUts46Op::NameToUnicode,
                             AFlags, AName);
        Refusal = Refusal == TIdnRefusal::None ? TIdnRefusal::Other : Refusal;
    }
    SetLastError(SavedError);
    return Refusal;
}

const char* IdnRefusalText(TIdnRefusal AReason) {
    switch (AReason) {
    case TIdnRefusal::None:
        return "";
    case TIdnRefusal::EmptyName:
        return "empty name";
    case TIdnRefusal::NulCharacter:
        return "NUL character in the name";
    case TIdnRefusal::UnpairedSurrogate:
        return "unpaired surrogate";
    case TIdnRefusal::EmptyLabel:
        return "empty label";
    case TIdnRefusal::LabelTooLong:
        return "label longer than 63 characters";
    case TIdnRefusal::NameTooLong:
        return "name longer than 253 characters";
    case TIdnRefusal::LeadingHyphen:
        return "label begins with a hyphen";
    case TIdnRefusal::TrailingHyphen:
        return "label ends with a hyphen";
    case TIdnRefusal::HyphensInPlaces3And4:
        return "hyphens in the third and fourth places of a label";
    case TIdnRefusal::LeadingCombiningMark:
        return "label begins with a combining mark";
    case TIdnRefusal::DisallowedCharacter:
        return "disallowed character";
    case TIdnRefusal::InvalidAceLabel:
        return "invalid ACE label";
    case TIdnRefusal::BidiRule:
        return "bidi rule";
    case TIdnRefusal::JoinerRule:
        return "joiner rule (CONTEXTJ)";
    case TIdnRefusal::ContextRule:
        return "contextual rule (CONTEXTO)";
    case TIdnRefusal::Other:
        break;
    }
    return "refused by the IDN rules";
}

namespace {
std::atomic<TResolverNameObserver> gResolverObserver{nullptr};
} // namespace

TResolverNameObserver SetResolverNameObserver(TResolverNameObserver AObserver) {
    return gResolverObserver.exchange(AObserver);
}

void NotifyResolverName(const char* AName) {
    if (const TResolverNameObserver Observer = gResolverObserver.load()) {
        Observer(AName);
    }
}

// ---- The module ------------------------------------------------------------------------------

namespace Linux {

namespace {

/// The module loads only when ICU can give both processing instances and
/// the normalisers.
bool NormalizLoad() {
    return Linux::Idn::Uts46(false) && Linux::Idn::Uts46(true) && Normalizer(NormalizationC) &&
           Normalizer(NormalizationKD);
}

#define ORVO_EXPORT(name)                                                                          \
    { #name, reinterpret_cast < void*>(&name) }

const TModuleExport kNormalizExports[] = {
    ORVO_EXPORT(IdnToAscii),           ORVO_EXPORT(IdnToUnicode),
    ORVO_EXPORT(IdnToNameprepUnicode), ORVO_EXPORT(NormalizeString),
    ORVO_EXPORT(IsNormalizedString),
};

#undef ORVO_EXPORT

const TModuleDefinition kNormaliz{"NORMALIZ.DLL", kNormalizExports, &NormalizLoad};

} // namespace

const TModuleDefinition& NormalizModule() {
    return kNormaliz;
}

} // namespace Linux

} // namespace Orvo::Win
