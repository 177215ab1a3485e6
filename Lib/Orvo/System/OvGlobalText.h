//===- Orvo/System/OvGlobalText.h - Text over byte buffers and streams --------===//
//
// Part of unit OvGlobal: strings and characters to and from TOvBytes and
// runtime streams through an optional encoding, and the line reader. An
// empty encoding means the library default (OrvoTextEncoding_Default), which
// is resolved only when there is something to convert; the caller's
// reference is never changed. No function writes or expects a byte-order mark.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlStreams.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobalEncoding.h"

namespace Orvo {

/// A stream ended before the text that was asked for (RSEndOfStream).
OV_DECLARE_EXCEPTION(EOvEndOfStream, EOvException);

///@{
/// The bytes of ALength characters of AValue from the 1-based AIndex (-1: to
/// the end). An index below 1 raises EAssertionFailed.
TOvBytes ToBytes(const string& AValue, int32_t ALength, int32_t AIndex = 1,
                 TOvTextEncodingRef ADestEncoding = nullptr);
TOvBytes ToBytes(const string& AValue, TOvTextEncodingRef ADestEncoding = nullptr);
///@}
/// The bytes of one character (a lone surrogate is encoded unpaired).
TOvBytes ToBytes(char16_t AValue, TOvTextEncodingRef ADestEncoding = nullptr);
/// Encodes one character at position 0 of VBytes, which must hold its bytes
/// (EAssertionFailed otherwise, VBytes unchanged). The length does not change.
void ToBytesF(TOvBytes& VBytes, char16_t AValue, TOvTextEncodingRef ADestEncoding = nullptr);
/// Encodes one character at ADestIndex; VBytes does not grow (the encoding's
/// argument checks raise when it has no room).
void CopyTOvChar(char16_t ASource, TOvBytes& VDest, int32_t ADestIndex,
                 TOvTextEncodingRef ADestEncoding = nullptr);
///@{
/// Encodes the clipped range at ADestIndex; VDest does not grow.
void CopyTOvString(const string& ASource, int32_t ASourceIndex, TOvBytes& VDest, int32_t ADestIndex,
                   int32_t ALength = -1, TOvTextEncodingRef ADestEncoding = nullptr);
void CopyTOvString(const string& ASource, TOvBytes& VDest, int32_t ADestIndex, int32_t ALength = -1,
                   TOvTextEncodingRef ADestEncoding = nullptr);
///@}
/// Appends the bytes of the first ALength characters (-1: all) to VBytes.
void AppendString(TOvBytes& VBytes, const string& AStr, int32_t ALength = -1,
                  TOvTextEncodingRef ADestEncoding = nullptr);

///@{
/// The text of AMaxCount bytes (-1: all) from the 0-based AStartIndex. A
/// start below 0 raises EAssertionFailed.
string BytesToString(const TOvBytes& AValue, int32_t AStartIndex, int32_t AMaxCount = -1,
                     TOvTextEncodingRef AByteEncoding = nullptr);
string BytesToString(const TOvBytes& AValue, TOvTextEncodingRef AByteEncoding = nullptr);
///@}
///@{
/// Decodes exactly one character from AIndex into VChar and returns its byte
/// count. EAssertionFailed (VChar unchanged) when no prefix of at most
/// GetMaxByteCount(2) bytes decodes cleanly to exactly one character.
int32_t BytesToChar(const TOvBytes& AValue, char16_t& VChar, int32_t AIndex = 0,
                    TOvTextEncodingRef AByteEncoding = nullptr);
char16_t BytesToChar(const TOvBytes& AValue, int32_t AIndex = 0,
                     TOvTextEncodingRef AByteEncoding = nullptr);
///@}

/// The text of up to ASize bytes (-1: to the end) read from the position.
string ReadStringFromStream(TStream* AStream, int32_t ASize = -1,
                            TOvTextEncodingRef AByteEncoding = nullptr);
///@{
/// Writes the bytes of the clipped range at the stream's position.
void WriteStringToStream(TStream* AStream, const string& AStr, int32_t ALength, int32_t AIndex = 1,
                         TOvTextEncodingRef ADestEncoding = nullptr);
void WriteStringToStream(TStream* AStream, const string& AStr,
                         TOvTextEncodingRef ADestEncoding = nullptr);
///@}
/// Reads one character byte by byte and returns the bytes consumed; 0 (VChar
/// and stream unchanged) at the end of the stream. A stream that ends inside
/// the character raises EOvException "Unable to read byte" with the position
/// restored; bytes that never decode to exactly one character raise
/// EAssertionFailed with the bytes tried consumed.
int32_t ReadCharFromStream(TStream* AStream, char16_t& VChar,
                           TOvTextEncodingRef AByteEncoding = nullptr);
/// Reads one line ended by LF, CR LF or a lone CR (the end is not part of the
/// line) in chunks of 2048 bytes, and gives back the bytes read past it. At
/// most AMaxLineLength bytes (negative: no limit) are taken; the rest of a
/// longer line stays in the stream. False with an empty line when the
/// position is at or past the end.
bool ReadLnFromStream(TStream* AStream, string& VLine, int32_t AMaxLineLength = -1,
                      const TOvTextEncodingRef& AByteEncoding = nullptr);
/// The line, or at the end of the stream EOvEndOfStream (AExceptionIfEOF) or
/// the empty string.
string ReadLnFromStream(TStream* AStream, int32_t AMaxLineLength = -1, bool AExceptionIfEOF = false,
                        const TOvTextEncodingRef& AByteEncoding = nullptr);

} // namespace Orvo
