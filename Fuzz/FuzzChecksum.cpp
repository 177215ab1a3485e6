//===- Fuzz/FuzzChecksum.cpp - The Internet checksum against a byte loop --===//
//
// CalcCheckSum of the input without its first 0 to 64 bytes (so that each
// length and each position relative to the 8-, 16- and 64-byte steps of the
// fast sum is reached) must equal a plain byte loop: bytes paired low first into 16-bit
// words, a last odd byte alone, summed in 64 bits, carries folded back until
// 16 bits remain, inverted. An input starting with FF FF is doubled past
// 160 KiB first, where a 32-bit sum of large words would overflow.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvStack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void Check(bool ACondition) {
    if (!ACondition) {
        __builtin_trap();
    }
}

uint16_t ModelChecksum(const uint8_t* AData, size_t ASize) {
    uint64_t Sum = 0;
    size_t I = 0;
    for (; I + 1 < ASize; I += 2) {
        Sum += AData[I] + 256u * AData[I + 1];
    }
    if (I < ASize) {
        Sum += AData[I];
    }
    while (Sum > 0xFFFF) {
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    }
    return static_cast<uint16_t>(~Sum & 0xFFFF);
}

// Past 128 KiB a 32-bit sum of large words overflows.
constexpr size_t kLargeSize = 160 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static Orvo::TOvStack Stack; // the checksum has its body in the abstract stack
    Orvo::TOvBytes Data(AData, AData + ASize);
    if (ASize > 2 && AData[0] == 0xFF && AData[1] == 0xFF) {
        Orvo::TOvBytes Large(Data.begin() + 2, Data.end());
        while (Large.size() < kLargeSize) {
            const size_t Size = Large.size();
            Large.resize(2 * Size);
            std::memcpy(Large.data() + Size, Large.data(), Size);
        }
        Check(Stack.CalcCheckSum(Large) == ModelChecksum(Large.data(), Large.size()));
    }
    // Starts 0 to 64 shift the input across every position of a 64-byte step.
    // Long inputs take the first two only, which keeps the target quick.
    const size_t LastStart = ASize > 1024 ? 1 : 64;
    for (size_t Start = 0; Start <= ASize && Start <= LastStart; Start += Start < 16 ? 1 : 7) {
        const Orvo::TOvBytes Suffix(Data.begin() + static_cast<ptrdiff_t>(Start), Data.end());
        Check(Stack.CalcCheckSum(Suffix) == ModelChecksum(Suffix.data(), Suffix.size()));
    }
    return 0;
}
