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

int32_t TOvStreamHelperVCL::ReadBytes(TStream* AStream, TOvBytes& VBytes, int32_t ACount,
                                      int32_t AOffset) {
    Assert(AStream != nullptr, u"ReadBytes needs a stream");
    Assert(AOffset >= 0, u"ReadBytes needs an offset of 0 or more");
    int64_t Count = ACount;
    if (Count < 0) {
        // A position past the end gives 0, not a negative count. With size 10 and position 4, a
        // count of -1 becomes 6, and offset 2 then needs a buffer of 8 bytes.
        Count = std::max<int64_t>(0, AStream->Size() - AStream->Position());
        Count = std::min<int64_t>(Count, std::numeric_limits<int32_t>::max());
    }
    if (Count == 0) {
        return 0;
    }
    // Added in 64 bits, so a large offset plus count cannot wrap before the limit check.
    const int64_t End = static_cast<int64_t>(AOffset) + Count;
    Assert(End <= std::numeric_limits<int32_t>::max(), u"ReadBytes: buffer too large");
    if (static_cast<int64_t>(VBytes.size()) < End) {
        VBytes.resize(static_cast<size_t>(End));
    }
    Assert(!VBytes.empty(), u"ReadBytes needs a buffer");
    return AStream->Read(VBytes.data() + AOffset, static_cast<int32_t>(Count));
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
