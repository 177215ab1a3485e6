//===- Orvo/System/OvStreamVCL.h - Byte buffers through runtime streams -------===//
//
// Unit OvStreamVCL: TOvStreamHelperVCL reads into and writes from TOvBytes
// through any runtime stream.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlStreams.h"
#include "Orvo/Rtl/RtlUnit.h"
#include "Orvo/System/OvGlobalBytes.h"

namespace Orvo {

/// Byte-buffer reads and writes of a stream, with the buffer's offsets and
/// clipping.
class TOvStreamHelperVCL {
public:
    /// Reads up to ACount bytes from the stream's position into VBytes from
    /// index AOffset, lengthening VBytes to AOffset + ACount when it is
    /// shorter (never shortening it; after a short read its tail keeps what
    /// it held). Returns the stream's Read result; 0 at once for a count of
    /// 0. A negative count reads to the end of the stream in pieces until a
    /// Read gives nothing, lengthening VBytes only as far as the bytes read,
    /// and returns their count (so a stream whose end is not known yet, such
    /// as a socket stream, costs what it delivers, not the size it reports).
    /// A missing stream or a negative offset raises EAssertionFailed with
    /// nothing read.
    static int32_t ReadBytes(TStream* AStream, TOvBytes& VBytes, int32_t ACount = -1,
                             int32_t AOffset = 0);
    /// Writes the bytes of ABytes from AOffset, at most ACount of them
    /// (negative: all), clipped to the buffer. Returns the stream's Write
    /// result, or 0 when nothing is left to write. A missing stream or a
    /// negative offset raises EAssertionFailed.
    static int32_t Write(TStream* AStream, const TOvBytes& ABytes, int32_t ACount = -1,
                         int32_t AOffset = 0);
    /// The stream's 64-bit Seek.
    static int64_t Seek(TStream* AStream, int64_t AOffset, TSeekOrigin AOrigin);
};

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvStreamVCL)
