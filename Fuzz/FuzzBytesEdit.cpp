//===- Fuzz/FuzzBytesEdit.cpp - Buffer edits driven by a script ----------===//
//
// Each 5-byte step of the input is one operation (first byte) with two small
// signed arguments (index and count, from -8 to a little past the buffer,
// or near the 32-bit limits) and a byte. Refused preconditions raise
// EAssertionFailed and must leave the buffer as it was; anything else (another
// exception, a read or write outside the buffer) is a failure.
//
//===----------------------------------------------------------------------===//
#include "Rtl/RtlException.h"
#include "System/OvGlobalBytes.h"
#include "System/OvGlobalIP.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using Orvo::TOvBytes;

int32_t Argument(uint8_t AByte, size_t ASize) {
    switch (AByte % 16) {
    case 0:
        return INT32_MAX;
    case 1:
        return INT32_MIN;
    case 2:
        return INT32_MAX - static_cast<int32_t>(AByte % 7);
    default:
        return static_cast<int32_t>(AByte % (ASize + 12)) - 8;
    }
}

void Step(TOvBytes& VBytes, const uint8_t* AStep) {
    const int32_t Index = Argument(AStep[1], VBytes.size());
    const int32_t Count = Argument(AStep[2], VBytes.size());
    const uint8_t Byte = AStep[3];
    const TOvBytes Other(AStep[4] % 9, Byte);
    TOvBytes Scratch(static_cast<size_t>(AStep[4] % 20));
    switch (AStep[0] % 20) {
    case 0:
        Orvo::AppendByte(VBytes, Byte);
        break;
    case 1:
        Orvo::AppendBytes(VBytes, Other, Index, Count);
        break;
    case 2:
        Orvo::AppendBytes(VBytes, VBytes, Index, Count);
        break;
    case 3:
        Orvo::ExpandBytes(VBytes, Index, Count % 64, Byte);
        break;
    case 4:
        Orvo::InsertBytes(VBytes, Index, Other, Count);
        break;
    case 5:
        Orvo::InsertBytes(VBytes, Index, VBytes, Count);
        break;
    case 6:
        Orvo::InsertByte(VBytes, Byte, Index);
        break;
    case 7:
        Orvo::RemoveBytes(VBytes, Count, Index);
        break;
    case 8:
        Orvo::FillBytes(VBytes, Count, Byte);
        break;
    case 9:
        Orvo::CopyTOvBytes(Other, Index, VBytes, Count, static_cast<int32_t>(Byte % 12) - 2);
        break;
    case 10:
        Orvo::CopyTOvBytes(VBytes, Index, VBytes, Count, static_cast<int32_t>(Byte % 12) - 2);
        break;
    case 11:
        Orvo::CopyTOvUInt32(0xA1B2C3D4u, VBytes, Index);
        break;
    case 12:
        Orvo::CopyTOvIPV6Address(Orvo::TOvIPv6Address{}, VBytes, Index);
        break;
    case 13:
        (void)Orvo::BytesToUInt64(VBytes, Index);
        break;
    case 14:
        (void)Orvo::ByteIndex(Byte, VBytes, Index);
        break;
    case 15:
        // A negative index is EOvException "Invalid AIndex" by contract.
        (void)Orvo::ByteIsInEOL(VBytes, Index < 0 ? ~Index : Index);
        break;
    case 16:
        (void)Orvo::ToBytes(VBytes, Count, Index);
        break;
    case 17:
        Orvo::ToBytesF(Scratch, VBytes, Count, Index);
        break;
    case 18:
        (void)Orvo::BytesToStringRaw(VBytes, Index, Count);
        break;
    default:
        Orvo::CopyTOvByteArray(std::span<const uint8_t>(Other), Index, VBytes, Count,
                               static_cast<int32_t>(Byte % 12) - 2);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    TOvBytes Bytes{1, 2, 3};
    for (size_t I = 0; I + 5 <= ASize; I += 5) {
        const TOvBytes Before = Bytes;
        try {
            Step(Bytes, AData + I);
        } catch (const Orvo::EAssertionFailed&) {
            if (Bytes != Before) {
                std::abort(); // a refused edit changed the buffer
            }
        }
        if (Bytes.size() > 4096) {
            Bytes.resize(16);
        }
    }
    return 0;
}
