//===- Fuzz/FuzzBytesEdit.cpp - Buffer edits driven by a script ----------===//
//
// Each 5-byte step of the input is one operation (first byte) with two small
// signed arguments (index and count, from -8 to a little past the buffer,
// or near the 32-bit limits) and a byte. Refused preconditions raise
// EAssertionFailed and must leave the buffer as it was; anything else (another
// exception, a read or write outside the buffer) is a failure. The growing and
// shrinking edits must also refuse exactly when, and give exactly the buffer
// that, a plain model of the documented rules gives.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/System/OvGlobalBytes.h"
#include "Orvo/System/OvGlobalIP.h"

#include <algorithm>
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

// The documented result of an edit that grows or shrinks the buffer, or
// nothing when the edit must be refused; false for the other operations.
struct TModel {
    bool Known = false;
    bool Refused = false;
    TOvBytes Result;
};

// The clipped range [AIndex, AIndex + count) of ASource; AIndex is 0 or more.
TOvBytes Clipped(const TOvBytes& ASource, int64_t AIndex, int64_t ALength) {
    const int64_t Available = std::max<int64_t>(0, static_cast<int64_t>(ASource.size()) - AIndex);
    const int64_t Count = ALength < 0 ? Available : std::min(Available, ALength);
    return Count <= 0 ? TOvBytes()
                      : TOvBytes(ASource.begin() + AIndex, ASource.begin() + AIndex + Count);
}

// ExpandBytes with AGap as the gap's content.
void ModelExpand(TModel& VModel, const TOvBytes& ABytes, int64_t AIndex, const TOvBytes& AGap) {
    const auto Size = static_cast<int64_t>(ABytes.size());
    VModel.Result = ABytes;
    if (AGap.empty()) {
        return;
    }
    if (AIndex != Size && (AIndex < 0 || AIndex >= Size)) {
        VModel.Refused = true;
        return;
    }
    VModel.Result.insert(VModel.Result.begin() + AIndex, AGap.begin(), AGap.end());
}

TModel Model(const TOvBytes& ABytes, const uint8_t* AStep) {
    const int32_t Index = Argument(AStep[1], ABytes.size());
    const int32_t Count = Argument(AStep[2], ABytes.size());
    const uint8_t Byte = AStep[3];
    const TOvBytes Other(AStep[4] % 9, Byte);
    TModel M;
    M.Known = true;
    switch (AStep[0] % 20) {
    case 1:
    case 2: {
        const TOvBytes& Source = AStep[0] % 20 == 1 ? Other : ABytes;
        if (Index < 0) {
            M.Refused = true;
            break;
        }
        M.Result = ABytes;
        const TOvBytes Added = Clipped(Source, Index, Count);
        M.Result.insert(M.Result.end(), Added.begin(), Added.end());
        break;
    }
    case 3:
        ModelExpand(M, ABytes, Index, TOvBytes(static_cast<size_t>(std::max(Count % 64, 0)), Byte));
        break;
    case 4:
    case 5: {
        const TOvBytes& Source = AStep[0] % 20 == 4 ? Other : ABytes;
        if (Count < 0) {
            M.Refused = true;
            break;
        }
        ModelExpand(M, ABytes, Index, Clipped(Source, Count, -1));
        break;
    }
    case 6:
        ModelExpand(M, ABytes, Index, TOvBytes(1, Byte));
        break;
    case 7: {
        if (Index < 0) {
            M.Refused = true;
            break;
        }
        M.Result = ABytes;
        const int64_t Removed =
            std::min<int64_t>(static_cast<int64_t>(ABytes.size()) - Index, Count);
        if (Removed > 0) {
            M.Result.erase(M.Result.begin() + Index, M.Result.begin() + Index + Removed);
        }
        break;
    }
    default:
        M.Known = false;
        break;
    }
    return M;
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
        const TModel Expected = Model(Bytes, AData + I);
        bool Refused = false;
        try {
            Step(Bytes, AData + I);
        } catch (const Orvo::EAssertionFailed&) {
            Refused = true;
            if (Bytes != Before) {
                std::abort(); // a refused edit changed the buffer
            }
        }
        if (Expected.Known &&
            (Refused != Expected.Refused || (!Refused && Bytes != Expected.Result))) {
            std::abort(); // not the documented edit
        }
        if (Bytes.size() > 4096) {
            Bytes.resize(16);
        }
    }
    return 0;
}
