//===- Orvo/System/OvGlobalStreams.h - Stream functions and stream classes ----===//
//
// Part of unit OvGlobal: byte buffers to and from streams, the stream form of
// OrvoLength, four file streams with fixed modes, a stream whose operations
// are four byte-buffer operations (a size counter and an event-driven one),
// and streams over a memory block the caller owns.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlStreams.h"
#include "Orvo/System/OvGlobalBytes.h"

#include <functional>

namespace Orvo {

/// ReadBytes with the count's low 32 bits and AIndex as offset; the result
/// widened with its sign.
int64_t ReadTOvBytesFromStream(TStream* AStream, TOvBytes& VBytes, int64_t ACount = -1,
                               int32_t AIndex = 0);
/// Write with ASize as count and AIndex as offset; the result is dropped.
void WriteTOvBytesToStream(TStream* AStream, const TOvBytes& ABytes, int32_t ASize = -1,
                           int32_t AIndex = 0);
/// Writes the first ACount bytes of the source's block (whatever its
/// position) with one Write of the count's low 32 bits, clipped to the block.
void WriteMemoryStreamToStream(TCustomMemoryStream* ASource, TStream* ADest, int64_t ACount);
/// The bytes left in the stream, max(0, size - position), and at most
/// ALength when that is 0 or more. EAssertionFailed for a null stream.
int64_t OrvoLength(TStream* AStream, int64_t ALength = -1);

/// Creates the file or empties it (mode 0xFF22: read and write, others may read).
class TOvFileCreateStream : public TFileStream {
public:
    /// Raises EFCreateError when the file cannot be created or emptied.
    explicit TOvFileCreateStream(const string& AFile);
};

/// Opens an existing file for reading and writing at its end (0x22), or
/// creates a missing one (0xFF22).
class TOvAppendFileStream : public TFileStream {
public:
    /// Raises EFOpenError or EFCreateError when the file can be neither opened nor created.
    explicit TOvAppendFileStream(const string& AFile);
};

/// Read-only; others may read and write (0x40).
class TOvReadFileNonExclusiveStream : public TFileStream {
public:
    /// Raises EFOpenError when the file cannot be opened.
    explicit TOvReadFileNonExclusiveStream(const string& AFile);
};

/// Read-only; others may read but not write (0x20).
class TOvReadFileExclusiveStream : public TFileStream {
public:
    /// Raises EFOpenError when the file cannot be opened.
    explicit TOvReadFileExclusiveStream(const string& AFile);
};

/// A stream whose reading, writing, seeking and sizing are four operations on
/// byte buffers. Read with a negative count reads nothing.
class TOvBaseStream : public TStream {
public:
    void SetSize(int64_t ANewSize) override;
    /// Reads through OvRead into a buffer of ACount bytes and copies what it
    /// gave (never more than asked); returns that count.
    int32_t Read(void* ABuffer, int32_t ACount) override;
    /// Writes the bytes through OvWrite; returns its result (0 for a count of 0 or less).
    int32_t Write(const void* ABuffer, int32_t ACount) override;
    int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;

    /// Reads up to ACount bytes into VBuffer from AOffset; returns the count read.
    virtual int32_t OvRead(TOvBytes& VBuffer, int32_t AOffset, int32_t ACount) = 0;
    /// Writes ACount bytes of ABuffer from AOffset; returns the count written.
    virtual int32_t OvWrite(const TOvBytes& ABuffer, int32_t AOffset, int32_t ACount) = 0;
    /// Moves the position by AOffset from AOrigin; returns the new position.
    virtual int64_t OvSeek(int64_t AOffset, TSeekOrigin AOrigin) = 0;
    /// Sets the size of the stream.
    virtual void OvSetSize(int64_t ANewSize) = 0;

protected:
    TOvBaseStream() = default;
};

/// Stores nothing; measures the size and position that writing would give.
class TOvCalculateSizeStream : public TOvBaseStream {
public:
    TOvCalculateSizeStream() = default;
    int32_t OvRead(TOvBytes& VBuffer, int32_t AOffset, int32_t ACount) override;
    int32_t OvWrite(const TOvBytes& ABuffer, int32_t AOffset, int32_t ACount) override;
    int64_t OvSeek(int64_t AOffset, TSeekOrigin AOrigin) override;
    void OvSetSize(int64_t ANewSize) override;

protected:
    /// The position writing has reached (seeks move it, never below 0).
    int64_t FPosition = 0;
    /// The largest position written, or the size last set.
    int64_t FSize = 0;
};

///@{
/// The handlers of TOvEventStream's operations: each gets the operation's
/// arguments and sets its result (the count read or written, the new
/// position); what a handler raises passes to the stream's caller.
using TOvStreamReadEvent =
    std::function<void(TOvBytes& VBuffer, int32_t AOffset, int32_t ACount, int32_t& VResult)>;
using TOvStreamWriteEvent =
    std::function<void(const TOvBytes& ABuffer, int32_t AOffset, int32_t ACount, int32_t& VResult)>;
using TOvStreamSeekEvent =
    std::function<void(int64_t AOffset, TSeekOrigin AOrigin, int64_t& VPosition)>;
using TOvStreamSetSizeEvent = std::function<void(int64_t ANewSize)>;
///@}

/// Hands every operation to its event. Without a handler: reads give 0,
/// writes take everything, seeks give 0, sizing does nothing.
class TOvEventStream : public TOvBaseStream {
public:
    TOvEventStream() = default;
    int32_t OvRead(TOvBytes& VBuffer, int32_t AOffset, int32_t ACount) override;
    int32_t OvWrite(const TOvBytes& ABuffer, int32_t AOffset, int32_t ACount) override;
    int64_t OvSeek(int64_t AOffset, TSeekOrigin AOrigin) override;
    void OvSetSize(int64_t ANewSize) override;

    ///@{
    /// The handler of each operation (empty: the default result above).
    const TOvStreamReadEvent& OnRead() const { return FOnRead; }
    void SetOnRead(TOvStreamReadEvent AEvent) { FOnRead = std::move(AEvent); }
    const TOvStreamWriteEvent& OnWrite() const { return FOnWrite; }
    void SetOnWrite(TOvStreamWriteEvent AEvent) { FOnWrite = std::move(AEvent); }
    const TOvStreamSeekEvent& OnSeek() const { return FOnSeek; }
    void SetOnSeek(TOvStreamSeekEvent AEvent) { FOnSeek = std::move(AEvent); }
    const TOvStreamSetSizeEvent& OnSetSize() const { return FOnSetSize; }
    void SetOnSetSize(TOvStreamSetSizeEvent AEvent) { FOnSetSize = std::move(AEvent); }
    ///@}

protected:
    ///@{
    /// The handlers, for subclasses.
    TOvStreamReadEvent FOnRead;
    TOvStreamWriteEvent FOnWrite;
    TOvStreamSeekEvent FOnSeek;
    TOvStreamSetSizeEvent FOnSetSize;
    ///@}
};

/// A stream over a block the caller owns and keeps alive; the block is never
/// copied, grown or freed. Writes stop at its end.
class TOvMemoryBufferStream : public TCustomMemoryStream {
public:
    /// A stream over the ASize bytes at APtr, positioned at 0.
    TOvMemoryBufferStream(void* APtr, int64_t ASize);
    /// Copies min(ACount, size - position) bytes at the position; 0 at or past
    /// the end.
    int32_t Write(const void* ABuffer, int32_t ACount) override;
};

/// The same over memory that must not change: Write always returns 0.
class TOvReadOnlyMemoryBufferStream : public TOvMemoryBufferStream {
public:
    /// A read-only stream over the ASize bytes at APtr, positioned at 0.
    TOvReadOnlyMemoryBufferStream(const void* APtr, int64_t ASize);
    int32_t Write(const void* ABuffer, int32_t ACount) override;
};

} // namespace Orvo
