//===- Fuzz/FuzzEncodingDecode.cpp - Decoding arbitrary bytes ------------===//
//
// The first byte picks an encoding, the rest is decoded. The character count
// must equal what decoding writes, and valid UTF-8 and UTF-16 must round-trip
// exactly (UTF-8 also against ICU's decoder). Decoding and encoding back
// into exactly the counted room and into one less never write past it.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobalEncoding.h"

#include <unicode/ustring.h>

#include <cstdlib>
#include <vector>

using namespace Orvo;

namespace {

std::vector<TOvTextEncodingRef>& Encodings() {
    static std::vector<TOvTextEncodingRef> E = [] {
        std::vector<TOvTextEncodingRef> V = {
            OrvoTextEncoding_ASCII(),    OrvoTextEncoding_8Bit(),    OrvoTextEncoding_UTF7(),
            OrvoTextEncoding_UTF8(),     OrvoTextEncoding_UTF16LE(), OrvoTextEncoding_UTF16BE(),
            OrvoTextEncoding_OSDefault()};
        for (uint16_t CodePage : {932, 936, 949, 950, 1252, 1251, 20866, 50220, 51932, 54936, 12000,
                                  12001, 28591, 20127}) {
            V.push_back(OrvoTextEncoding(CodePage));
        }
        V.push_back(OrvoTextEncoding(&TEncoding::UTF8(), false));
        return V;
    }();
    return E;
}

void Check(bool ACondition) {
    if (!ACondition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Orvo::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize < 1 || ASize > 1 << 16) {
        return 0;
    }
    auto& All = Encodings();
    const size_t Which = AData[0] % All.size();
    IOvTextEncoding* E = All[Which].Get();
    const TOvBytes Bytes(AData + 1, AData + ASize);
    const int32_t N = static_cast<int32_t>(Bytes.size());

    const int32_t Count = E->GetCharCount(Bytes.data(), N);
    Check(Count >= 0 && Count <= E->GetMaxCharCount(N));
    std::vector<char16_t> Out(static_cast<size_t>(Count) + 1, u'\x1234');
    if (Count > 0) {
        Check(E->GetChars(Bytes.data(), N, Out.data(), Count) == Count);
    }
    Check(Out[static_cast<size_t>(Count)] == u'\x1234'); // nothing past the count
    // A short room writes no more than it is given.
    if (Count > 1) {
        std::vector<char16_t> Short(static_cast<size_t>(Count), u'\x1234');
        E->GetChars(Bytes.data(), N, Short.data(), Count - 1);
        Check(Short.back() == u'\x1234');
    }
    // The overloads agree with the primitives.
    const string Text = E->GetString(Bytes);
    Check(static_cast<int32_t>(Text.size()) == Count);
    // Encoding back never writes past its count either.
    const int32_t ByteCount = E->GetByteCount(Text);
    Check(ByteCount >= 0 && ByteCount <= E->GetMaxByteCount(static_cast<int32_t>(Text.size())));
    // Into exactly that room every byte is written; one byte less writes no
    // more than it is given.
    const int32_t TextLength = static_cast<int32_t>(Text.size());
    std::vector<uint8_t> Encoded(static_cast<size_t>(ByteCount) + 1, 0xA5);
    if (ByteCount > 0) {
        Check(E->GetBytes(Text.data(), TextLength, Encoded.data(), ByteCount) == ByteCount);
    }
    Check(Encoded[static_cast<size_t>(ByteCount)] == 0xA5);
    if (ByteCount > 1) {
        std::vector<uint8_t> ShortBytes(static_cast<size_t>(ByteCount), 0xA5);
        E->GetBytes(Text.data(), TextLength, ShortBytes.data(), ByteCount - 1);
        Check(ShortBytes.back() == 0xA5);
    }

    if (Which == 4 || Which == 5) {
        // UTF-16: code units pass unchanged, so whole pairs round-trip.
        TOvBytes Even(Bytes.begin(), Bytes.begin() + (Bytes.size() & ~size_t(1)));
        Check(E->GetBytes(Text) == Even);
    }
    if (Which == 3) {
        UErrorCode Err = U_ZERO_ERROR;
        std::vector<UChar> Icu(Bytes.size() + 1);
        int32_t IcuLength = 0;
        u_strFromUTF8(Icu.data(), static_cast<int32_t>(Icu.size()), &IcuLength,
                      reinterpret_cast<const char*>(Bytes.data()), N, &Err);
        if (U_SUCCESS(Err)) {
            Check(Text == string(Icu.data(), static_cast<size_t>(IcuLength)));
            Check(E->GetBytes(Text) == Bytes);
        }
        // Malformed input: ICU's substitution count agrees with ours.
        Err = U_ZERO_ERROR;
        int32_t SubLength = 0;
        u_strFromUTF8WithSub(Icu.data(), static_cast<int32_t>(Icu.size()), &SubLength,
                             reinterpret_cast<const char*>(Bytes.data()), N, 0xFFFD, nullptr, &Err);
        if (U_SUCCESS(Err)) {
            Check(Text == string(Icu.data(), static_cast<size_t>(SubLength)));
        }
    }
    return 0;
}
