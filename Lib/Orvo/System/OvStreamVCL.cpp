//===- Orvo/System/OvStreamVCL.cpp - Byte buffers through runtime streams -----===//
#include "Orvo/System/OvStreamVCL.h"

#include <algorithm>
#include <limits>

// Moves bytes between a caller's byte buffer and a runtime stream, keeping no state of its own.
// Reading grows the buffer to fit and writing clips to it. The unit's start-up and shutdown steps
// do nothing beyond their lifecycle check.
OV_DEFINE_UNIT_LIFECYCLE(OvStreamVCL)

void Orvo::OvStreamVCLInitialization() {
    if (!OvStreamVCLLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvStreamVCLFinalization() {
    if (!OvStreamVCLLifecycle().BeginShutdown()) {
        return;
    }
}

namespace Orvo {

namespace {

/// The first piece a read to the end asks for; a piece that comes back full
/// doubles the next, up to the last.
constexpr int64_t kFirstPiece = int64_t(1) << 20;
constexpr int64_t kLargestPiece = int64_t(1) << 24;

/// Reads to the end of the stream into VBytes from AOffset. The buffer grows
/// with what arrives, piece by piece, not by the size the stream reports: a
/// stream whose end is not known yet (a socket stream before the peer's
/// close) reports far more than it will ever hold. A buffer lengthened here
/// ends with the last byte read.
int32_t ReadToEnd(TStream* AStream, TOvBytes& VBytes, int32_t AOffset) {
    const int64_t Left =
        std::min<int64_t>(std::max<int64_t>(0, AStream->Size() - AStream->Position()),
                          std::numeric_limits<int32_t>::max() - int64_t(AOffset));
    const size_t Held = VBytes.size();
    int64_t Total = 0;
    int64_t Piece = std::min(Left, kFirstPiece);
    int32_t Result = 0;
    while (Total < Left) {
        const int64_t Want = std::min(Left - Total, Piece);
        const int64_t End = AOffset + Total + Want;
        if (static_cast<int64_t>(VBytes.size()) < End) {
            VBytes.resize(static_cast<size_t>(End));
        }
        Result = AStream->Read(VBytes.data() + AOffset + Total, static_cast<int32_t>(Want));
        if (Result <= 0) {
            break;
        }
        Total += Result;
        if (Result == Want) {
            Piece = std::min(Piece * 2, kLargestPiece); // the stream keeps up: larger pieces
        }
    }
    const size_t Filled = std::max(Held, static_cast<size_t>(AOffset + Total));
    if (VBytes.size() > Filled) {
        VBytes.resize(Filled);
    }
    return Total > 0 || Result >= 0 ? static_cast<int32_t>(Total) : Result;
}

} // namespace

int32_t TOvStreamHelperVCL::ReadBytes(TStream* AStream, TOvBytes& VBytes, int32_t ACount,
                                      int32_t AOffset) {
    Assert(AStream != nullptr, u"ReadBytes needs a stream");
    Assert(AOffset >= 0, u"ReadBytes needs an offset of 0 or more");
    if (ACount < 0) {
        return ReadToEnd(AStream, VBytes, AOffset);
    }
    if (ACount == 0) {
        return 0;
    }
    const int64_t End = static_cast<int64_t>(AOffset) + ACount;
    Assert(End <= std::numeric_limits<int32_t>::max(), u"ReadBytes: buffer too large");
    if (static_cast<int64_t>(VBytes.size()) < End) {
        VBytes.resize(static_cast<size_t>(End));
    }
    return AStream->Read(VBytes.data() + AOffset, ACount);
}

int32_t TOvStreamHelperVCL::Write(TStream* AStream, const TOvBytes& ABytes, int32_t ACount,
                                  int32_t AOffset) {
    Assert(AStream != nullptr, u"Write needs a stream");
    Assert(AOffset >= 0, u"Write needs an offset of 0 or more");
    const int32_t Count = OrvoLength(ABytes, ACount, AOffset);
    return Count == 0 ? 0 : AStream->Write(ABytes.data() + AOffset, Count);
}

int64_t TOvStreamHelperVCL::Seek(TStream* AStream, int64_t AOffset, TSeekOrigin AOrigin) {
    return AStream->Seek(AOffset, AOrigin);
}

} // namespace Orvo
