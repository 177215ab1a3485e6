//===- Fuzz/FuzzUtf8Simd.cpp - Vector UTF-8 paths beside the scalar one --===//
//
// The input is taken both as UTF-8 bytes and as UTF-16 units. Each is
// converted at every vector level the processor has and at the baseline
// (the scalar loop alone); the results, the errors with the strict flags and
// the results into a room cut short must all be the same. ICU is the oracle
// of the baseline: u_strFromUTF8WithSub and u_strToUTF8WithSub with U+FFFD
// give one replacement per maximal ill-formed subsequence (per lone
// surrogate), as the code pages do.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/CodePages.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Text/TextSimd.h"

#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvo::Win;

namespace {

void Check(bool ACondition) {
    if (!ACondition) {
        std::abort();
    }
}

struct TOutcome {
    INT Result;
    DWORD Error;
    std::vector<uint8_t> Data; ///< the bytes of what the result reports written
    bool operator==(const TOutcome&) const = default;
};

TOutcome Decode(const std::string& ABytes, DWORD AFlags, INT ARoom) {
    std::vector<char16_t> Out(static_cast<size_t>(ARoom) + 1);
    SetLastError(0);
    const INT R = MultiByteToWideChar(CP_UTF8, AFlags, ABytes.data(),
                                      static_cast<INT>(ABytes.size()), Out.data(), ARoom);
    const auto* B = reinterpret_cast<const uint8_t*>(Out.data());
    return {R, R ? 0 : GetLastError(), {B, B + 2 * static_cast<size_t>(R > 0 ? R : 0)}};
}

TOutcome Encode(const std::u16string& AText, DWORD AFlags, INT ARoom) {
    std::vector<uint8_t> Out(static_cast<size_t>(ARoom) + 1);
    SetLastError(0);
    const INT R = WideCharToMultiByte(CP_UTF8, AFlags, AText.data(), static_cast<INT>(AText.size()),
                                      reinterpret_cast<char*>(Out.data()), ARoom, nullptr, nullptr);
    Out.resize(static_cast<size_t>(R > 0 ? R : 0));
    return {R, R ? 0 : GetLastError(), Out};
}

std::vector<Simd::TLevel> VectorLevels() {
    std::vector<Simd::TLevel> Result;
    for (Simd::TLevel L : {Simd::TLevel::Avx2, Simd::TLevel::Avx512}) {
        if (L <= Simd::CpuLevel()) {
            Result.push_back(L);
        }
    }
    return Result;
}

void CheckDecoding(const std::string& ABytes) {
    const INT Size = static_cast<INT>(ABytes.size());
    Simd::CapLevel(Simd::TLevel::Baseline);
    const TOutcome Whole = Decode(ABytes, 0, Size);
    // The oracle for the baseline.
    std::vector<UChar> Icu(ABytes.size() + 1);
    int32_t IcuLength = 0;
    UErrorCode Err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(Icu.data(), static_cast<int32_t>(Icu.size()), &IcuLength, ABytes.data(),
                         Size, 0xFFFD, nullptr, &Err);
    Check(U_SUCCESS(Err) && Whole.Result == IcuLength &&
          std::memcmp(Whole.Data.data(), Icu.data(), 2 * static_cast<size_t>(IcuLength)) == 0);
    const TOutcome Strict = Decode(ABytes, MB_ERR_INVALID_CHARS, Size);
    const TOutcome Short = Decode(ABytes, 0, Size / 2 + 1);
    for (Simd::TLevel L : VectorLevels()) {
        Simd::CapLevel(L);
        Check(Decode(ABytes, 0, Size) == Whole);
        Check(Decode(ABytes, MB_ERR_INVALID_CHARS, Size) == Strict);
        Check(Decode(ABytes, 0, Size / 2 + 1) == Short);
    }
}

void CheckEncoding(const std::u16string& AText) {
    const INT Room = 3 * static_cast<INT>(AText.size());
    Simd::CapLevel(Simd::TLevel::Baseline);
    const TOutcome Whole = Encode(AText, 0, Room);
    std::vector<char> Icu(static_cast<size_t>(Room) + 1);
    int32_t IcuLength = 0;
    UErrorCode Err = U_ZERO_ERROR;
    u_strToUTF8WithSub(Icu.data(), static_cast<int32_t>(Icu.size()), &IcuLength, AText.data(),
                       static_cast<int32_t>(AText.size()), 0xFFFD, nullptr, &Err);
    Check(U_SUCCESS(Err) && Whole.Result == IcuLength &&
          std::memcmp(Whole.Data.data(), Icu.data(), static_cast<size_t>(IcuLength)) == 0);
    const TOutcome Strict = Encode(AText, WC_ERR_INVALID_CHARS, Room);
    const TOutcome Short = Encode(AText, 0, Room / 2 + 1);
    for (Simd::TLevel L : VectorLevels()) {
        Simd::CapLevel(L);
        Check(Encode(AText, 0, Room) == Whole);
        Check(Encode(AText, WC_ERR_INVALID_CHARS, Room) == Strict);
        Check(Encode(AText, 0, Room / 2 + 1) == Short);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize == 0 || ASize > 1 << 16) {
        return 0;
    }
    CheckDecoding(std::string(reinterpret_cast<const char*>(AData), ASize));
    std::u16string Text(ASize / 2, u'\0');
    std::memcpy(Text.data(), AData, 2 * Text.size());
    if (!Text.empty()) {
        CheckEncoding(Text);
    }
    Simd::CapLevel(Simd::CpuLevel());
    return 0;
}
