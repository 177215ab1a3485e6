//===- Orvo/System/OvGlobalStreams.cpp - Stream functions and stream classes --===//
#include "Orvo/System/OvGlobalStreams.h"

#include "Orvo/Rtl/RtlFileUtils.h"
#include "Orvo/System/OvStreamVCL.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Orvo {

// Adapts streams to byte buffers. The free functions forward to TOvStreamHelperVCL or clip a count
// against a stream's size, and the file stream constructors fix an open mode. TOvBaseStream turns
// the raw-pointer Read and Write of a TStream into operations on a TOvBytes, so the size counter
// and the event stream below it never handle raw pointers. The memory buffer streams skip that
// layer: they write straight into the block given at construction and then advance the position.
int64_t ReadTOvBytesFromStream(TStream* AStream, TOvBytes& VBytes, int64_t ACount, int32_t AIndex) {
    return TOvStreamHelperVCL::ReadBytes(AStream, VBytes, static_cast<int32_t>(ACount), AIndex);
}

void WriteTOvBytesToStream(TStream* AStream, const TOvBytes& ABytes, int32_t ASize,
                           int32_t AIndex) {
    TOvStreamHelperVCL::Write(AStream, ABytes, ASize, AIndex);
}

// After the cast an ACount of 0x100000005 asks for 5 bytes, and -1 stays negative and is clipped
// to 0, so a negative count writes nothing here instead of meaning "all that is left".
void WriteMemoryStreamToStream(TCustomMemoryStream* ASource, TStream* ADest, int64_t ACount) {
    Assert(ASource != nullptr && ADest != nullptr, u"WriteMemoryStreamToStream needs two streams");
    // The count is clipped to the block, so nothing beyond it is read.
    const int32_t Count =
        static_cast<int32_t>(std::clamp<int64_t>(static_cast<int32_t>(ACount), 0, ASource->Size()));
    if (Count > 0) {
        ADest->Write(ASource->Memory(), Count);
    }
}

// With size 100 and position 90, Left is 10: ALength 4 gives 4, while 50 and -1 both give 10. A
// position past the end would make the difference negative, hence the floor of 0.
int64_t OrvoLength(TStream* AStream, int64_t ALength) {
    Assert(AStream != nullptr, u"OrvoLength needs a stream");
    const int64_t Left = std::max<int64_t>(0, AStream->Size() - AStream->Position());
    return ALength < 0 ? Left : std::min(Left, ALength);
}

// ---- File streams -------------------------------------------------------

TOvFileCreateStream::TOvFileCreateStream(const string& AFile) : TFileStream(AFile, 0xFF22) {}

// The mode is settled before the base class opens the file. The seek then serves both cases, since
// the end of a new file is position 0.
TOvAppendFileStream::TOvAppendFileStream(const string& AFile)
    : TFileStream(AFile, FileExists(AFile, /*AFollowLink=*/true) ? 0x0022 : 0xFF22) {
    TOvStreamHelperVCL::Seek(this, 0, TSeekOrigin::soEnd);
}

TOvReadFileNonExclusiveStream::TOvReadFileNonExclusiveStream(const string& AFile)
    : TFileStream(AFile, 0x0040) {}

TOvReadFileExclusiveStream::TOvReadFileExclusiveStream(const string& AFile)
    : TFileStream(AFile, 0x0020) {}

// ---- TOvBaseStream ------------------------------------------------------

void TOvBaseStream::SetSize(int64_t ANewSize) {
    OvSetSize(ANewSize);
}

int32_t TOvBaseStream::Read(void* ABuffer, int32_t ACount) {
    // Only negative counts stop here; a count of 0 still reaches OvRead with an empty buffer.
    if (ACount < 0) {
        return 0;
    }
    TOvBytes Temp(static_cast<size_t>(ACount));
    const int32_t Result = OvRead(Temp, 0, ACount);
    if (Result > 0) {
        // A handler may have resized the buffer: never copy more than it holds
        // or than the caller asked for.
        const size_t N =
            std::min({static_cast<size_t>(Result), Temp.size(), static_cast<size_t>(ACount)});
        std::memcpy(ABuffer, Temp.data(), N);
    }
    return Result;
}

int32_t TOvBaseStream::Write(const void* ABuffer, int32_t ACount) {
    // Unlike Read, a count of 0 also ends here, so OvWrite is not called for it.
    if (ACount <= 0) {
        return 0;
    }
    const auto* P = static_cast<const uint8_t*>(ABuffer);
    // OvWrite sees a temporary copy that dies with this statement, so an implementation or handler
    // must not keep a reference to it.
    return OvWrite(TOvBytes(P, P + ACount), 0, ACount);
}

int64_t TOvBaseStream::Seek(int64_t AOffset, TSeekOrigin AOrigin) {
    return OvSeek(AOffset, AOrigin);
}

// ---- TOvCalculateSizeStream ---------------------------------------------

int32_t TOvCalculateSizeStream::OvRead(TOvBytes&, int32_t, int32_t) {
    return 0;
}

int32_t TOvCalculateSizeStream::OvWrite(const TOvBytes& ABuffer, int32_t AOffset, int32_t ACount) {
    const int32_t N = OrvoLength(ABuffer, ACount, AOffset);
    if (N > 0) {
        // Held at the largest position rather than wrapping to a negative one.
        constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
        FPosition = FPosition > kLargest - N ? kLargest : FPosition + N;
        // Overwriting inside the counted extent does not grow it: with size 100, 30 bytes at
        // position 20 move the position to 50 and leave the size at 100.
        FSize = std::max(FSize, FPosition);
    }
    return N;
}

int64_t TOvCalculateSizeStream::OvSeek(int64_t AOffset, TSeekOrigin AOrigin) {
    FPosition = std::max<int64_t>(SeekTarget(AOffset, AOrigin, FPosition, FSize), 0);
    return FPosition;
}

void TOvCalculateSizeStream::OvSetSize(int64_t ANewSize) {
    ANewSize = std::max<int64_t>(ANewSize, 0);
    // Shrinking pulls the position back to the new end and growing leaves it alone. Setting the
    // current size again changes nothing, not even a position beyond the end.
    if (ANewSize != FSize) {
        FSize = ANewSize;
        FPosition = std::min(FPosition, FSize);
    }
}

// ---- TOvEventStream -----------------------------------------------------

int32_t TOvEventStream::OvRead(TOvBytes& VBuffer, int32_t AOffset, int32_t ACount) {
    int32_t Result = 0;
    if (FOnRead) {
        FOnRead(VBuffer, AOffset, ACount, Result);
    }
    return Result;
}

int32_t TOvEventStream::OvWrite(const TOvBytes& ABuffer, int32_t AOffset, int32_t ACount) {
    // Without a handler the full count is reported as written, so the stream acts as a sink. A
    // handler that leaves VResult alone reports 0 instead.
    if (!FOnWrite) {
        return ACount;
    }
    int32_t Result = 0;
    FOnWrite(ABuffer, AOffset, ACount, Result);
    return Result;
}

int64_t TOvEventStream::OvSeek(int64_t AOffset, TSeekOrigin AOrigin) {
    int64_t Position = 0;
    if (FOnSeek) {
        FOnSeek(AOffset, AOrigin, Position);
    }
    return Position;
}

void TOvEventStream::OvSetSize(int64_t ANewSize) {
    if (FOnSetSize) {
        FOnSetSize(ANewSize);
    }
}

// ---- Memory buffer streams ----------------------------------------------

TOvMemoryBufferStream::TOvMemoryBufferStream(void* APtr, int64_t ASize) {
    SetPointer(APtr, ASize);
}

int32_t TOvMemoryBufferStream::Write(const void* ABuffer, int32_t ACount) {
    const int64_t Size = this->Size();
    // Past this test at least one byte of room remains. In a block of 10 at position 8, writing 5
    // bytes copies 2 and moves to 10, and the next write returns 0.
    if (ACount <= 0 || FPosition < 0 || FPosition >= Size) {
        return 0;
    }
    const int32_t N = static_cast<int32_t>(std::min<int64_t>(ACount, Size - FPosition));
    std::memcpy(static_cast<uint8_t*>(Memory()) + FPosition, ABuffer, static_cast<size_t>(N));
    TOvStreamHelperVCL::Seek(this, N, TSeekOrigin::soCurrent);
    return N;
}

TOvReadOnlyMemoryBufferStream::TOvReadOnlyMemoryBufferStream(const void* APtr, int64_t ASize)
    : TOvMemoryBufferStream(const_cast<void*>(APtr), ASize) {}

int32_t TOvReadOnlyMemoryBufferStream::Write(const void*, int32_t) {
    return 0;
}

} // namespace Orvo
