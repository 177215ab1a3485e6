//===- Orvo/System/OvGlobalBytes.h - Byte buffers and binary conversions ------===//
//
// Part of unit OvGlobal: TOvBytes, numbers to and from buffers in host order
// (little-endian), raw memory copies, buffer edits (append, expand, insert,
// remove) and single-byte searches. Failed preconditions raise
// EAssertionFailed before anything changes. The IPv6 address forms
// (CopyTOvIPV6Address, BytesToIPv6) are in OvGlobalIP.h next to their type.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>
#include <vector>

namespace Orvo {
///@{
/// A byte buffer and a buffer of UTF-16 code units; empty and absent are the same.
using TOvBytes = std::vector<uint8_t>;
using TOvWideChars = std::vector<char16_t>;
///@}
} // namespace Orvo

#include "Orvo/Rtl/RtlTypes.h"

#include <span>

namespace Orvo {

// ---- Byte order -------------------------------------------------------------

///@{
/// Host order to little-endian and back; the identity on this (little-endian)
/// platform.
uint16_t HostToLittleEndian(uint16_t AValue);
uint32_t HostToLittleEndian(uint32_t AValue);
int32_t HostToLittleEndian(int32_t AValue);
uint16_t LittleEndianToHost(uint16_t AValue);
uint32_t LittleEndianToHost(uint32_t AValue);
int32_t LittleEndianToHost(int32_t AValue);
///@}

// ---- Clipping ---------------------------------------------------------------

/// The count of bytes a (start, length) pair takes from ABuffer: the bytes
/// from AIndex to the end (0 when AIndex is at or past the end), cut down to
/// ALength when ALength is 0 or more. Raises EAssertionFailed for an AIndex
/// below 0. For a buffer above 2^31-1 bytes the count stops at 2^31-1.
int32_t OrvoLength(const TOvBytes& ABuffer, int32_t ALength = -1, int32_t AIndex = 0);

// ---- New buffers ------------------------------------------------------------

///@{
/// A new buffer holding the value in host order (8, 4, 2 or 1 bytes).
TOvBytes ToBytes(int64_t AValue);
TOvBytes ToBytes(uint64_t AValue);
TOvBytes ToBytes(int32_t AValue);
TOvBytes ToBytes(uint32_t AValue);
TOvBytes ToBytes(int16_t AValue);
TOvBytes ToBytes(uint16_t AValue);
TOvBytes ToBytes(int8_t AValue);
TOvBytes ToBytes(uint8_t AValue);
///@}

/// A copy of the clipped range (OrvoLength) of ASource; EAssertionFailed for
/// an AIndex below 0.
TOvBytes ToBytes(const TOvBytes& ASource, int32_t ALength = -1, int32_t AIndex = 0);

/// A new buffer of exactly ASize bytes copied from AValue. EAssertionFailed
/// for a negative ASize, or a null AValue with a positive ASize.
TOvBytes RawToBytes(const void* AValue, int32_t ASize);

// ---- Into the start of a sized buffer ----------------------------------------

///@{
/// Writes the value in host order at position 0. EAssertionFailed, with the
/// buffer unchanged, when it is shorter than the value. The length is never
/// changed.
void ToBytesF(TOvBytes& VBytes, int64_t AValue);
void ToBytesF(TOvBytes& VBytes, uint64_t AValue);
void ToBytesF(TOvBytes& VBytes, int32_t AValue);
void ToBytesF(TOvBytes& VBytes, uint32_t AValue);
void ToBytesF(TOvBytes& VBytes, int16_t AValue);
void ToBytesF(TOvBytes& VBytes, uint16_t AValue);
void ToBytesF(TOvBytes& VBytes, int8_t AValue);
void ToBytesF(TOvBytes& VBytes, uint8_t AValue);
///@}

/// Copies ASize bytes of ASource from ASourceIndex to position 0 of VBytes
/// (no clipping). EAssertionFailed when VBytes is shorter than ASize, then
/// for the checks of CopyTOvBytes.
void ToBytesF(TOvBytes& VBytes, const TOvBytes& ASource, int32_t ASize, int32_t ASourceIndex = 0);

/// Copies ASize bytes from AValue to position 0 of VBytes. EAssertionFailed
/// when VBytes is shorter than ASize, ASize is negative, or AValue is null
/// with a positive ASize.
void RawToBytesF(TOvBytes& VBytes, const void* AValue, int32_t ASize);

// ---- Into a buffer at a position ----------------------------------------------

///@{
/// Write the value in host order at ADestIndex. The caller sizes the buffer;
/// a destination outside it (index below 0, or fewer than index + size bytes)
/// raises EAssertionFailed and writes nothing.
void CopyTOvInt16(int16_t ASource, TOvBytes& VDest, int32_t ADestIndex);
void CopyTOvShort(int16_t ASource, TOvBytes& VDest, int32_t ADestIndex);
void CopyTOvUInt16(uint16_t ASource, TOvBytes& VDest, int32_t ADestIndex);
void CopyTOvWord(uint16_t ASource, TOvBytes& VDest, int32_t ADestIndex);
void CopyTOvInt32(int32_t ASource, TOvBytes& VDest, int32_t ADestIndex);
void CopyTOvLongInt(int32_t ASource, TOvBytes& VDest, int32_t ADestIndex);
void CopyTOvUInt32(uint32_t ASource, TOvBytes& VDest, int32_t ADestIndex);
void CopyTOvLongWord(uint32_t ASource, TOvBytes& VDest, int32_t ADestIndex);
void CopyTOvInt64(int64_t ASource, TOvBytes& VDest, int32_t ADestIndex);
void CopyTOvUInt64(uint64_t ASource, TOvBytes& VDest, int32_t ADestIndex);
void CopyTOvTicks(uint64_t ASource, TOvBytes& VDest, int32_t ADestIndex);
///@}

/// Copies ALength bytes of the byte array ASource from ASourceIndex into VDest
/// at ADestIndex. A range outside either side raises EAssertionFailed and
/// copies nothing; a length of 0 or less copies nothing.
void CopyTOvByteArray(std::span<const uint8_t> ASource, int32_t ASourceIndex, TOvBytes& VDest,
                      int32_t ADestIndex, int32_t ALength);

/// The checked buffer-to-buffer copy. Checks, in this order, that ASourceIndex
/// is 0 or more and that ASource holds ASourceIndex + ALength bytes
/// (EAssertionFailed otherwise); then, for an ALength above 0, that VDest
/// holds ADestIndex + ALength bytes from an ADestIndex of 0 or more (also
/// EAssertionFailed), and copies. ASource may be VDest itself.
void CopyTOvBytes(const TOvBytes& ASource, int32_t ASourceIndex, TOvBytes& VDest,
                  int32_t ADestIndex, int32_t ALength);

// ---- Numbers from a buffer --------------------------------------------------------

///@{
/// Read a value in host order at AIndex. EAssertionFailed when the buffer is
/// shorter than AIndex + size, or AIndex is below 0; nothing partial is read.
int16_t BytesToInt16(const TOvBytes& AValue, int32_t AIndex = 0);
int16_t BytesToShort(const TOvBytes& AValue, int32_t AIndex = 0);
uint16_t BytesToUInt16(const TOvBytes& AValue, int32_t AIndex = 0);
uint16_t BytesToWord(const TOvBytes& AValue, int32_t AIndex = 0);
int32_t BytesToInt32(const TOvBytes& AValue, int32_t AIndex = 0);
int32_t BytesToLongInt(const TOvBytes& AValue, int32_t AIndex = 0);
uint32_t BytesToUInt32(const TOvBytes& AValue, int32_t AIndex = 0);
uint32_t BytesToLongWord(const TOvBytes& AValue, int32_t AIndex = 0);
int64_t BytesToInt64(const TOvBytes& AValue, int32_t AIndex = 0);
uint64_t BytesToUInt64(const TOvBytes& AValue, int32_t AIndex = 0);
uint64_t BytesToTicks(const TOvBytes& AValue, int32_t AIndex = 0);
///@}

/// Copies the first ASize bytes of AValue to VBuffer. EAssertionFailed when
/// AValue is shorter than ASize, ASize is negative, or VBuffer is null with a
/// positive ASize.
void BytesToRaw(const TOvBytes& AValue, void* VBuffer, int32_t ASize);

///@{
/// The 16-bit value with AByte1 as its low and AByte2 as its high byte.
uint16_t TwoByteToUInt16(uint8_t AByte1, uint8_t AByte2);
uint16_t TwoByteToWord(uint8_t AByte1, uint8_t AByte2);
///@}

///@{
/// Each byte of the (clipped) range widened to the one character of the same
/// value (0 to 0xFF). EAssertionFailed for an AStartIndex below 0.
string BytesToStringRaw(const TOvBytes& AValue);
string BytesToStringRaw(const TOvBytes& AValue, int32_t AStartIndex, int32_t ALength = -1);
///@}

// ---- Editing -------------------------------------------------------------------------

/// Sets positions 0 to ACount-1 to AValue; nothing for ACount 0 or less. The
/// length is not changed: an ACount above it raises EAssertionFailed.
void FillBytes(TOvBytes& VBytes, int32_t ACount, uint8_t AValue);

/// Grows the buffer by one and stores AByte last. EAssertionFailed when the
/// buffer would exceed 2^31-1 bytes.
void AppendByte(TOvBytes& VBytes, uint8_t AByte);

/// Appends the clipped range of ASource (which may be VBytes itself); a count
/// of 0 leaves VBytes unchanged. EAssertionFailed for an ASourceIndex below 0
/// or a result above 2^31-1 bytes.
void AppendBytes(TOvBytes& VBytes, const TOvBytes& AToAdd, int32_t AIndex = 0,
                 int32_t ALength = -1);

/// Opens a gap of ACount bytes at AIndex filled with AFillByte. Nothing for
/// ACount 0 or less; otherwise an AIndex below 0 or past the end (equal to
/// the length appends) raises EAssertionFailed, as does a result above 2^31-1
/// bytes.
void ExpandBytes(TOvBytes& VBytes, int32_t AIndex, int32_t ACount, uint8_t AFillByte = 0);

/// Inserts the bytes of ASource from ASourceIndex to its end at ADestIndex
/// (ASource may be VBytes itself). Checks as ExpandBytes, and ASourceIndex
/// below 0 raises EAssertionFailed.
void InsertBytes(TOvBytes& VBytes, int32_t ADestIndex, const TOvBytes& ASource,
                 int32_t ASourceIndex = 0);

/// ExpandBytes(VBytes, AIndex, 1, AByte).
void InsertByte(TOvBytes& VBytes, uint8_t AByte, int32_t AIndex);

/// Deletes up to ACount bytes from AIndex; nothing when none are in range.
/// EAssertionFailed for an AIndex below 0.
void RemoveBytes(TOvBytes& VBytes, int32_t ACount, int32_t AIndex = 0);

// ---- Searching --------------------------------------------------------------------------

/// The position of the first AByte at or after AStartIndex, or -1 (also for
/// a start at or past the end). EAssertionFailed for an AStartIndex below 0.
int32_t ByteIndex(uint8_t AByte, const TOvBytes& ABytes, int32_t AStartIndex = 0);

/// The position within ASet of the byte at AIndex of ABytes, or -1 when it
/// is not in the set or AIndex is at or past the end. EOvException "Invalid
/// AIndex" for a negative AIndex.
int32_t ByteIdxInSet(const TOvBytes& ABytes, int32_t AIndex, const TOvBytes& ASet);
/// ByteIdxInSet(...) >= 0.
bool ByteIsInSet(const TOvBytes& ABytes, int32_t AIndex, const TOvBytes& ASet);
/// ByteIsInSet with the set CR, LF.
bool ByteIsInEOL(const TOvBytes& ABytes, int32_t AIndex);

} // namespace Orvo
