//===- Fuzz/FuzzFormat.cpp - libFuzzer target for Format -----------------===//
//
// The input's first bytes choose up to eight arguments (integers of each
// width, floats, strings, characters, pointers, booleans); the rest is the
// format text in UTF-16. Format must never crash or touch memory outside its
// arguments; a mismatch may only raise EConvertError.
//
//===----------------------------------------------------------------------===//
#include "Rtl/RtlException.h"
#include "System/OvGlobalFormat.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Orvo;

namespace {

// Reads little-endian values off the front of the input.
class TReader {
public:
    TReader(const uint8_t* AData, size_t ASize) : FData(AData), FSize(ASize) {}
    template <class T> T Take() {
        T Value{};
        const size_t N = std::min(sizeof(T), FSize);
        std::memcpy(&Value, FData, N);
        FData += N;
        FSize -= N;
        return Value;
    }
    size_t Size() const { return FSize; }
    const uint8_t* Data() const { return FData; }

private:
    const uint8_t* FData;
    size_t FSize;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    TReader In(AData, ASize);
    const uint8_t Count = In.Take<uint8_t>() % 9;
    std::vector<string> Strings; // the string arguments point into this
    Strings.reserve(Count);
    std::vector<TVarRec> Args;
    for (uint8_t I = 0; I < Count; ++I) {
        switch (In.Take<uint8_t>() % 9) {
        case 0:
            Args.emplace_back(In.Take<int32_t>() % 2000);
            break; // small: widths via "*"
        case 1:
            Args.emplace_back(In.Take<int32_t>());
            break;
        case 2:
            Args.emplace_back(In.Take<int64_t>());
            break;
        case 3:
            Args.emplace_back(In.Take<uint64_t>());
            break;
        case 4:
            Args.emplace_back(In.Take<double>());
            break;
        case 5: {
            const uint8_t Length = In.Take<uint8_t>() % 16;
            string S;
            for (uint8_t J = 0; J < Length; ++J) {
                S.push_back(static_cast<char16_t>(In.Take<uint16_t>()));
            }
            Strings.push_back(std::move(S));
            Args.emplace_back(Strings.back());
            break;
        }
        case 6:
            Args.emplace_back(static_cast<char16_t>(In.Take<uint16_t>()));
            break;
        case 7:
            Args.emplace_back(reinterpret_cast<const void*>(In.Take<uintptr_t>()));
            break;
        default:
            Args.emplace_back(static_cast<bool>(In.Take<uint8_t>() & 1));
            break;
        }
    }
    // The format text: bytes below 0x80 as they are (so seeds stay readable),
    // others paired into UTF-16 code units.
    string Format;
    while (In.Size() > 0) {
        const uint8_t B = In.Take<uint8_t>();
        if (B < 0x80 || In.Size() == 0) {
            Format.push_back(B);
        } else {
            Format.push_back(static_cast<char16_t>((B << 8) | In.Take<uint8_t>()));
        }
    }
    try {
        const string Result = OrvoFormat(Format, TVarRecs(Args));
        // Every literal character and field lands in the result; a result far
        // beyond the limits of width and precision would mean a runaway.
        if (Result.size() > Format.size() + Args.size() * 2100000) {
            __builtin_trap();
        }
    } catch (const EConvertError&) {
    }
    return 0;
}
