//===- Orvo/Rtl/RtlStreams.h - The runtime's stream classes -------------------===//
//
// TStream with 64-bit positions and sizes and 32-bit read and write counts,
// the handle and file streams over the platform's file functions, and the
// memory streams (over foreign memory, growing, and over a byte array).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlTypes.h"

namespace Orvo {

/// Where a seek's offset counts from: the start, the position, the end.
enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

/// The position a seek of AOffset from AOrigin names in a stream at APosition
/// holding ASize bytes, not clipped (a sum beyond 64 bits stops at the limit);
/// APosition for an origin outside the three.
int64_t SeekTarget(int64_t AOffset, TSeekOrigin AOrigin, int64_t APosition, int64_t ASize) noexcept;

/// A sequence of bytes with a position. Read and Write return the number of
/// bytes moved (0 at the end, or when the stream cannot move any).
class TStream {
public:
    virtual ~TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    /// Reads up to ACount bytes at the position into ABuffer and moves past them;
    /// returns the count read.
    virtual int32_t Read(void* ABuffer, int32_t ACount) = 0;
    /// Writes up to ACount bytes of ABuffer at the position and moves past them;
    /// returns the count written.
    virtual int32_t Write(const void* ABuffer, int32_t ACount) = 0;
    /// Moves the position and returns the new one (-1 when the stream cannot).
    virtual int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) = 0;
    /// The size; the base finds it by seeking to the end and back.
    virtual int64_t Size();
    /// The base does nothing; streams that can change their size override it.
    virtual void SetSize(int64_t ANewSize);

    /// The stream's whole content when it lies in one memory block (memory
    /// streams), so that readers can look at it without copying; else null.
    virtual const uint8_t* MemoryBlock() const noexcept { return nullptr; }

    ///@{
    /// The position, and a seek to APosition from the start.
    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t APosition) { Seek(APosition, TSeekOrigin::soBeginning); }
    ///@}

    /// Reads exactly ACount bytes or raises EReadError "Stream read error".
    void ReadBuffer(void* ABuffer, int32_t ACount);
    /// Writes exactly ACount bytes or raises EWriteError "Stream write error".
    void WriteBuffer(const void* ABuffer, int32_t ACount);

protected:
    TStream() = default;
};

/// A stream over a platform file handle; the handle is not closed by it.
class THandleStream : public TStream {
public:
    /// A stream over AHandle, which the caller keeps open while the stream is used.
    explicit THandleStream(Win::HANDLE AHandle) : FHandle(AHandle) {}

    /// 0 when the handle cannot be read (the platform's last error tells why).
    int32_t Read(void* ABuffer, int32_t ACount) override;
    /// 0 when the handle cannot be written (the platform's last error tells why).
    int32_t Write(const void* ABuffer, int32_t ACount) override;
    int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
    int64_t Size() override;
    /// Raises EStreamError when the file cannot be resized.
    void SetSize(int64_t ANewSize) override;
    /// The handle, as given.
    Win::HANDLE Handle() const noexcept { return FHandle; }

protected:
    /// The handle, for subclasses.
    Win::HANDLE FHandle;
};

// Mode words of TFileStream: an open mode in the low nibble, a share mode in
// bits 4 to 6, or the create flag.
///@{
/// Create (or empty) the file; open it for reading, writing or both; and what
/// others may do with it meanwhile: anything (compatibility), nothing, read,
/// write, or anything.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
///@}

/// A stream over a file it opens and closes. With fmCreate the file is created
/// or emptied and opened for reading and writing; otherwise it must exist.
/// Share modes are kept with advisory locks (see Platform/Files.h).
class TFileStream : public THandleStream {
public:
    /// Raises EFCreateError "Cannot create file "\<name\>". \<reason\>" or
    /// EFOpenError "Cannot open file "\<name\>". \<reason\>"; nothing stays open.
    /// A name containing NUL names no file and fails so, without a system call.
    TFileStream(const string& AFileName, uint16_t AMode, uint32_t ARights = 0);
    ~TFileStream() override;
    /// The file name, as given.
    const string& FileName() const noexcept { return FFileName; }

private:
    string FFileName;
};

/// A stream over a memory block it does not manage; descendants set the block
/// with SetPointer. Reading and seeking stay within the block.
class TCustomMemoryStream : public TStream {
public:
    /// Copies min(ACount, size - position) bytes; 0 at or past the end.
    int32_t Read(void* ABuffer, int32_t ACount) override;
    /// Any position may be set; reads and writes outside the block move nothing.
    int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
    int64_t Size() override { return FSize; }
    /// The block (null before SetPointer).
    void* Memory() const noexcept { return FMemory; }
    const uint8_t* MemoryBlock() const noexcept override { return FMemory; }

protected:
    TCustomMemoryStream() = default;
    /// Sets the block; the position is not changed.
    void SetPointer(void* APointer, int64_t ASize) noexcept {
        FMemory = static_cast<uint8_t*>(APointer);
        FSize = ASize;
    }
    /// The position, for subclasses.
    int64_t FPosition = 0;

private:
    uint8_t* FMemory = nullptr;
    int64_t FSize = 0;
};

/// A memory stream that owns its block and grows as it is written.
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    /// Writes at the position, growing the block when needed; returns ACount (0
    /// for a count of 0 or less, or a position beyond the largest block).
    int32_t Write(const void* ABuffer, int32_t ACount) override;
    /// Resizes the block (new bytes are zero); a position past the new end is
    /// pulled back to it.
    void SetSize(int64_t ANewSize) override;
    /// Empties the stream: size and position 0.
    void Clear();

protected:
    /// The block, for subclasses.
    TBytes FData;
};

/// A memory stream over a byte array it keeps.
class TBytesStream : public TMemoryStream {
public:
    /// A stream over ABytes (taken over), positioned at 0.
    explicit TBytesStream(TBytes ABytes = {});
    /// The bytes, exactly Size() of them.
    const TBytes& Bytes() const noexcept { return FData; }
};

} // namespace Orvo
