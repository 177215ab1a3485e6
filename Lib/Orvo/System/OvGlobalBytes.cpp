//===- Orvo/System/OvGlobalBytes.cpp - Byte buffers and binary conversions ----===//
#include "Orvo/System/OvGlobalBytes.h"

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/System/OvException.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Orvo {

namespace {

// Converts between integers, raw memory, text and TOvBytes buffers, and edits such buffers in
// place. The typed functions are thin wrappers over a few templates that copy a value's bytes in
// host order, after a range check where the buffer already exists. OrvoLength turns an optional
// length and a start index into a usable count, and the slicing, appending and inserting functions
// build on it. Indexes and counts are int32_t, so the growing functions hold buffers to INT32_MAX
// bytes.
constexpr int64_t kMaxBufferSize = INT32_MAX;

// True when [AIndex, AIndex + ACount) lies within a buffer of ASize bytes.
bool RangeFits(size_t ASize, int64_t AIndex, int64_t ACount) {
    // The sum is formed in 64 bits, so int32_t arguments cannot overflow it. With 8 bytes, index 6
    // and count 4 give 10 and fail, while index 8 and count 0 fit.
    return AIndex >= 0 && ACount >= 0 && static_cast<uint64_t>(AIndex + ACount) <= ASize;
}

template <class T> void WriteAt(TOvBytes& VDest, int32_t AIndex, T AValue) {
    Assert(RangeFits(VDest.size(), AIndex, sizeof(T)), u"Destination out of range");
    // memcpy is used because AIndex need not be aligned for T; a direct store through a T pointer
    // would be undefined there.
    std::memcpy(VDest.data() + AIndex, &AValue, sizeof(T));
}

template <class T> T ReadAt(const TOvBytes& ASource, int32_t AIndex) {
    // The required size is computed in 64 bits, so an index near INT32_MAX cannot wrap. Reading 4
    // bytes at index 5 needs 9 bytes and fails on a buffer of 8.
    Assert(static_cast<int64_t>(ASource.size()) >=
               static_cast<int64_t>(AIndex) + static_cast<int64_t>(sizeof(T)),
           u"Buffer too short");
    Assert(AIndex >= 0, u"Invalid index");
    T Value;
    std::memcpy(&Value, ASource.data() + AIndex, sizeof(T));
    return Value;
}

template <class T> TOvBytes NewBytes(T AValue) {
    TOvBytes Result(sizeof(T));
    std::memcpy(Result.data(), &AValue, sizeof(T));
    return Result;
}

// The buffer may be longer than the value; bytes after the first sizeof(T) keep their contents.
template <class T> void WriteFirst(TOvBytes& VBytes, T AValue) {
    Assert(VBytes.size() >= sizeof(T), u"Buffer too short");
    std::memcpy(VBytes.data(), &AValue, sizeof(T));
}

// Callers run this before they enlarge the buffer, with a count that is already known to be
// positive.
void CheckGrowth(size_t ASize, int64_t ACount) {
    Assert(static_cast<int64_t>(ASize) + ACount <= kMaxBufferSize, u"Buffer too large");
}

} // namespace

// This and the five conversions below return the value unchanged, which matches little-endian
// order only on a little-endian host.
uint16_t HostToLittleEndian(uint16_t AValue) {
    return AValue;
}
uint32_t HostToLittleEndian(uint32_t AValue) {
    return AValue;
}
int32_t HostToLittleEndian(int32_t AValue) {
    return AValue;
}
uint16_t LittleEndianToHost(uint16_t AValue) {
    return AValue;
}
uint32_t LittleEndianToHost(uint32_t AValue) {
    return AValue;
}
int32_t LittleEndianToHost(int32_t AValue) {
    return AValue;
}

int32_t OrvoLength(const TOvBytes& ABuffer, int32_t ALength, int32_t AIndex) {
    Assert(AIndex >= 0, u"Invalid index");
    // A start past the end clamps to 0, and a negative ALength means everything up to the end. For
    // 10 bytes and index 7, lengths -1, 2 and 5 give 3, 2 and 3; index 12 gives 0.
    const int64_t Available =
        std::clamp<int64_t>(static_cast<int64_t>(ABuffer.size()) - AIndex, 0, kMaxBufferSize);
    return static_cast<int32_t>(ALength >= 0 ? std::min<int64_t>(Available, ALength) : Available);
}

TOvBytes ToBytes(int64_t AValue) {
    return NewBytes(AValue);
}
TOvBytes ToBytes(uint64_t AValue) {
    return NewBytes(AValue);
}
TOvBytes ToBytes(int32_t AValue) {
    return NewBytes(AValue);
}
TOvBytes ToBytes(uint32_t AValue) {
    return NewBytes(AValue);
}
TOvBytes ToBytes(int16_t AValue) {
    return NewBytes(AValue);
}
TOvBytes ToBytes(uint16_t AValue) {
    return NewBytes(AValue);
}
TOvBytes ToBytes(int8_t AValue) {
    return NewBytes(AValue);
}
TOvBytes ToBytes(uint8_t AValue) {
    return NewBytes(AValue);
}

TOvBytes ToBytes(const TOvBytes& ASource, int32_t ALength, int32_t AIndex) {
    const int32_t Count = OrvoLength(ASource, ALength, AIndex);
    if (Count <= 0) {
        return {};
    }
    // A positive Count implies that AIndex lies inside the source, so both iterators are valid. A
    // request that is too long is shortened, not refused.
    return TOvBytes(ASource.begin() + AIndex, ASource.begin() + AIndex + Count);
}

TOvBytes RawToBytes(const void* AValue, int32_t ASize) {
    Assert(ASize >= 0, u"Invalid size");
    // Size 0 returns before the pointer test, so a null AValue is accepted with it.
    if (ASize == 0) {
        return {};
    }
    Assert(AValue != nullptr, u"Invalid source");
    const auto* Bytes = static_cast<const uint8_t*>(AValue);
    return TOvBytes(Bytes, Bytes + ASize);
}

void ToBytesF(TOvBytes& VBytes, int64_t AValue) {
    WriteFirst(VBytes, AValue);
}
void ToBytesF(TOvBytes& VBytes, uint64_t AValue) {
    WriteFirst(VBytes, AValue);
}
void ToBytesF(TOvBytes& VBytes, int32_t AValue) {
    WriteFirst(VBytes, AValue);
}
void ToBytesF(TOvBytes& VBytes, uint32_t AValue) {
    WriteFirst(VBytes, AValue);
}
void ToBytesF(TOvBytes& VBytes, int16_t AValue) {
    WriteFirst(VBytes, AValue);
}
void ToBytesF(TOvBytes& VBytes, uint16_t AValue) {
    WriteFirst(VBytes, AValue);
}
void ToBytesF(TOvBytes& VBytes, int8_t AValue) {
    WriteFirst(VBytes, AValue);
}
void ToBytesF(TOvBytes& VBytes, uint8_t AValue) {
    WriteFirst(VBytes, AValue);
}

// ASize is exact here: a source that is too short is refused by CopyTOvBytes, where ToBytes would
// shorten the slice. Bytes of VBytes beyond ASize are kept.
void ToBytesF(TOvBytes& VBytes, const TOvBytes& ASource, int32_t ASize, int32_t ASourceIndex) {
    Assert(static_cast<int64_t>(VBytes.size()) >= ASize, u"Buffer too short");
    CopyTOvBytes(ASource, ASourceIndex, VBytes, 0, ASize);
}

void RawToBytesF(TOvBytes& VBytes, const void* AValue, int32_t ASize) {
    Assert(static_cast<int64_t>(VBytes.size()) >= ASize, u"Buffer too short");
    Assert(ASize >= 0, u"Invalid size");
    if (ASize > 0) {
        Assert(AValue != nullptr, u"Invalid source");
        // memmove allows AValue to point into VBytes itself.
        std::memmove(VBytes.data(), AValue, static_cast<size_t>(ASize));
    }
}

void CopyTOvInt16(int16_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    WriteAt(VDest, ADestIndex, ASource);
}
// The Short, Word, LongInt, LongWord and Ticks forms, here and among the readers below, are other
// names for the sized functions and share their checks.
void CopyTOvShort(int16_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    CopyTOvInt16(ASource, VDest, ADestIndex);
}
void CopyTOvUInt16(uint16_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    WriteAt(VDest, ADestIndex, ASource);
}
void CopyTOvWord(uint16_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    CopyTOvUInt16(ASource, VDest, ADestIndex);
}
void CopyTOvInt32(int32_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    WriteAt(VDest, ADestIndex, ASource);
}
void CopyTOvLongInt(int32_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    CopyTOvInt32(ASource, VDest, ADestIndex);
}
void CopyTOvUInt32(uint32_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    WriteAt(VDest, ADestIndex, ASource);
}
void CopyTOvLongWord(uint32_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    CopyTOvUInt32(ASource, VDest, ADestIndex);
}
void CopyTOvInt64(int64_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    WriteAt(VDest, ADestIndex, ASource);
}
void CopyTOvUInt64(uint64_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    WriteAt(VDest, ADestIndex, ASource);
}
void CopyTOvTicks(uint64_t ASource, TOvBytes& VDest, int32_t ADestIndex) {
    CopyTOvUInt64(ASource, VDest, ADestIndex);
}

void CopyTOvByteArray(std::span<const uint8_t> ASource, int32_t ASourceIndex, TOvBytes& VDest,
                      int32_t ADestIndex, int32_t ALength) {
    // A length of 0 or less returns before the range checks, so the indexes are not looked at in
    // that case.
    if (ALength <= 0) {
        return;
    }
    Assert(RangeFits(ASource.size(), ASourceIndex, ALength), u"Source out of range");
    Assert(RangeFits(VDest.size(), ADestIndex, ALength), u"Destination out of range");
    // memmove is needed because the span may view the destination's own bytes.
    std::memmove(VDest.data() + ADestIndex, ASource.data() + ASourceIndex,
                 static_cast<size_t>(ALength));
}

void CopyTOvBytes(const TOvBytes& ASource, int32_t ASourceIndex, TOvBytes& VDest,
                  int32_t ADestIndex, int32_t ALength) {
    // The source index is checked even when nothing is to be copied, unlike in CopyTOvByteArray;
    // the destination is checked only for a positive length.
    Assert(ASourceIndex >= 0, u"Invalid source index");
    Assert(static_cast<int64_t>(ASource.size()) >= static_cast<int64_t>(ASourceIndex) + ALength,
           u"Source too short");
    if (ALength > 0) {
        Assert(RangeFits(VDest.size(), ADestIndex, ALength), u"Destination out of range");
        // memmove: the source may be the destination itself.
        std::memmove(VDest.data() + ADestIndex, ASource.data() + ASourceIndex,
                     static_cast<size_t>(ALength));
    }
}

int16_t BytesToInt16(const TOvBytes& AValue, int32_t AIndex) {
    return ReadAt<int16_t>(AValue, AIndex);
}
int16_t BytesToShort(const TOvBytes& AValue, int32_t AIndex) {
    return BytesToInt16(AValue, AIndex);
}
uint16_t BytesToUInt16(const TOvBytes& AValue, int32_t AIndex) {
    return ReadAt<uint16_t>(AValue, AIndex);
}
uint16_t BytesToWord(const TOvBytes& AValue, int32_t AIndex) {
    return BytesToUInt16(AValue, AIndex);
}
int32_t BytesToInt32(const TOvBytes& AValue, int32_t AIndex) {
    return ReadAt<int32_t>(AValue, AIndex);
}
int32_t BytesToLongInt(const TOvBytes& AValue, int32_t AIndex) {
    return BytesToInt32(AValue, AIndex);
}
uint32_t BytesToUInt32(const TOvBytes& AValue, int32_t AIndex) {
    return ReadAt<uint32_t>(AValue, AIndex);
}
uint32_t BytesToLongWord(const TOvBytes& AValue, int32_t AIndex) {
    return BytesToUInt32(AValue, AIndex);
}
int64_t BytesToInt64(const TOvBytes& AValue, int32_t AIndex) {
    return ReadAt<int64_t>(AValue, AIndex);
}
uint64_t BytesToUInt64(const TOvBytes& AValue, int32_t AIndex) {
    return ReadAt<uint64_t>(AValue, AIndex);
}
uint64_t BytesToTicks(const TOvBytes& AValue, int32_t AIndex) {
    return BytesToUInt64(AValue, AIndex);
}

// Copies exactly ASize bytes from the start of the buffer. VBuffer must have room for them, which
// cannot be checked here; it may be null when ASize is 0.
void BytesToRaw(const TOvBytes& AValue, void* VBuffer, int32_t ASize) {
    Assert(static_cast<int64_t>(AValue.size()) >= ASize, u"Buffer too short");
    Assert(ASize >= 0, u"Invalid size");
    if (ASize > 0) {
        Assert(VBuffer != nullptr, u"Invalid destination");
        std::memmove(VBuffer, AValue.data(), static_cast<size_t>(ASize));
    }
}

uint16_t TwoByteToUInt16(uint8_t AByte1, uint8_t AByte2) {
    // The pair is read in host order, so AByte1 is the low byte on a little-endian host: 1 and 2
    // give 1 + 2 * 256 = 513.
    const TOvBytes Pair{AByte1, AByte2};
    return BytesToUInt16(Pair, 0);
}
uint16_t TwoByteToWord(uint8_t AByte1, uint8_t AByte2) {
    return TwoByteToUInt16(AByte1, AByte2);
}

string BytesToStringRaw(const TOvBytes& AValue) {
    // Length -1 asks OrvoLength for everything from index 0 to the end.
    return BytesToStringRaw(AValue, 0, -1);
}

string BytesToStringRaw(const TOvBytes& AValue, int32_t AStartIndex, int32_t ALength) {
    const int32_t Count = OrvoLength(AValue, ALength, AStartIndex);
    if (Count <= 0) {
        return {};
    }
    // Each byte becomes one character of the same value without any decoding, so byte 233 becomes
    // character 233.
    return string(AValue.begin() + AStartIndex, AValue.begin() + AStartIndex + Count);
}

void FillBytes(TOvBytes& VBytes, int32_t ACount, uint8_t AValue) {
    if (ACount <= 0) {
        return;
    }
    // The buffer is never enlarged; bytes from ACount onwards keep their values.
    Assert(static_cast<size_t>(ACount) <= VBytes.size(), u"Count beyond the buffer");
    std::memset(VBytes.data(), AValue, static_cast<size_t>(ACount));
}

void AppendByte(TOvBytes& VBytes, uint8_t AByte) {
    CheckGrowth(VBytes.size(), 1);
    VBytes.push_back(AByte);
}

void AppendBytes(TOvBytes& VBytes, const TOvBytes& AToAdd, int32_t AIndex, int32_t ALength) {
    const int32_t Count = OrvoLength(AToAdd, ALength, AIndex);
    if (Count <= 0) {
        return;
    }
    CheckGrowth(VBytes.size(), Count);
    // vector::insert must not be given iterators into its own vector, so a self-append goes
    // through a copy. Appending {1, 2, 3} to itself from index 1 gives {1, 2, 3, 2, 3}.
    if (&VBytes == &AToAdd) {
        const TOvBytes Copy(AToAdd.begin() + AIndex, AToAdd.begin() + AIndex + Count);
        VBytes.insert(VBytes.end(), Copy.begin(), Copy.end());
        return;
    }
    const size_t OldSize = VBytes.size();
    // The resize comes first because CopyTOvBytes writes only within the existing size. OldSize
    // fits int32_t thanks to CheckGrowth.
    VBytes.resize(OldSize + static_cast<size_t>(Count));
    CopyTOvBytes(AToAdd, AIndex, VBytes, static_cast<int32_t>(OldSize), Count);
}

void ExpandBytes(TOvBytes& VBytes, int32_t AIndex, int32_t ACount, uint8_t AFillByte) {
    if (ACount <= 0) {
        return;
    }
    const int64_t Size = static_cast<int64_t>(VBytes.size());
    // An index equal to the size is accepted and appends, which also covers index 0 of an empty
    // buffer. For {1, 2, 3}, index 1, count 2 and fill 0 give {1, 0, 0, 2, 3}.
    if (AIndex != Size) {
        Assert(AIndex >= 0, u"Invalid index");
        Assert(AIndex < Size, u"Index out of range");
    }
    CheckGrowth(VBytes.size(), ACount);
    // vector::insert moves the tail up (overlap-safe) and fills the gap.
    VBytes.insert(VBytes.begin() + AIndex, static_cast<size_t>(ACount), AFillByte);
}

void InsertBytes(TOvBytes& VBytes, int32_t ADestIndex, const TOvBytes& ASource,
                 int32_t ASourceIndex) {
    const int32_t Count = OrvoLength(ASource, -1, ASourceIndex);
    if (Count <= 0) {
        return;
    }
    // Opening the gap would shift or overwrite the source when it is the same buffer, so the tail
    // is copied first. Inserting {1, 2, 3} into itself at 1 from source index 1 then gives {1, 2,
    // 3, 2, 3}. The inner call gets a separate object, so it recurses only once.
    if (&VBytes == &ASource) {
        const TOvBytes Copy(ASource.begin() + ASourceIndex, ASource.end());
        InsertBytes(VBytes, ADestIndex, Copy, 0);
        return;
    }
    // The zeros are placeholders that the copy below overwrites completely; ExpandBytes also
    // checks the destination index.
    ExpandBytes(VBytes, ADestIndex, Count, 0);
    CopyTOvBytes(ASource, ASourceIndex, VBytes, ADestIndex, Count);
}

void InsertByte(TOvBytes& VBytes, uint8_t AByte, int32_t AIndex) {
    ExpandBytes(VBytes, AIndex, 1, AByte);
}

void RemoveBytes(TOvBytes& VBytes, int32_t ACount, int32_t AIndex) {
    Assert(AIndex >= 0, u"Invalid index");
    // The count is cut to what follows AIndex: with 5 bytes, index 3 and count 10 remove 2. A
    // start at or past the end, or a count of 0 or less, changes nothing.
    const int64_t Removed = std::min<int64_t>(static_cast<int64_t>(VBytes.size()) - AIndex, ACount);
    if (Removed <= 0) {
        return;
    }
    VBytes.erase(VBytes.begin() + AIndex, VBytes.begin() + AIndex + Removed);
}

int32_t ByteIndex(uint8_t AByte, const TOvBytes& ABytes, int32_t AStartIndex) {
    // The cast turns a negative start into a huge value, so one comparison catches both cases.
    if (static_cast<size_t>(AStartIndex) >= ABytes.size()) {
        // Also every negative start, which is refused.
        Assert(AStartIndex >= 0, u"Invalid index");
        return -1;
    }
    // The search stops at INT32_MAX bytes so that a found position fits the int32_t result.
    const size_t Rest = std::min<size_t>(ABytes.size(), kMaxBufferSize) - AStartIndex;
    const void* Hit = std::memchr(ABytes.data() + AStartIndex, AByte, Rest);
    // The position counts from the start of the buffer, not from AStartIndex: searching {7, 1, 7}
    // for 7 from index 1 gives 2.
    return Hit ? static_cast<int32_t>(static_cast<const uint8_t*>(Hit) - ABytes.data()) : -1;
}

// The result is a position in ASet, not in ABytes: for ABytes {65, 10}, AIndex 1 and ASet {13, 10}
// it is 1. An index past the end gives -1, but a negative one raises EOvException.
int32_t ByteIdxInSet(const TOvBytes& ABytes, int32_t AIndex, const TOvBytes& ASet) {
    if (AIndex < 0) {
        EOvException::Toss(u"Invalid AIndex");
    }
    if (static_cast<size_t>(AIndex) >= ABytes.size()) {
        return -1;
    }
    return ByteIndex(ABytes[static_cast<size_t>(AIndex)], ASet, 0);
}

bool ByteIsInSet(const TOvBytes& ABytes, int32_t AIndex, const TOvBytes& ASet) {
    // Position 0 is a match too, so the test is against 0 and not for a positive value.
    return ByteIdxInSet(ABytes, AIndex, ASet) >= 0;
}

bool ByteIsInEOL(const TOvBytes& ABytes, int32_t AIndex) {
    // Carriage return and line feed are matched as single bytes, so either one alone counts. The
    // set is built once, on the first call.
    static const TOvBytes kEOL{13, 10};
    return ByteIsInSet(ABytes, AIndex, kEOL);
}

} // namespace Orvo
