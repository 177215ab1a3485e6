//===- Orvo/System/OvGlobalText.cpp - Text over byte buffers and streams ------===//
#include "Orvo/System/OvGlobalText.h"

#include "Orvo/System/OvGlobalFormat.h"
#include "Orvo/System/OvGlobalStreams.h"
#include "Orvo/System/OvGlobalStrings.h"
#include "Orvo/System/OvResourceStrings.h"
#include "Orvo/System/OvStreamVCL.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Orvo {

namespace {

// Converts text to bytes and back through an encoding, both in buffers and on streams. The range
// functions clip the requested range first and then convert it; string positions count from 1,
// byte positions from 0. Single characters are decoded by trying longer and longer byte prefixes
// until the result is clean. The line reader gathers raw bytes chunk by chunk, searches them for a
// line end, sets the stream to just after what it used, and decodes the line once all its bytes
// are together.
constexpr int32_t kLineChunkSize = 2048;
constexpr char16_t kReplacementChar = 0xFFFD;

// Tells the prefix loops whether the bytes tried so far form whole characters. A replacement
// character among the first ACount units counts as a cut-off sequence, and so does one that was
// really encoded in the input.
bool IsCleanDecode(const TOvWideChars& AChars, int32_t ACount) {
    if (ACount <= 0) {
        return false;
    }
    // The count is capped at the buffer's size so that the search cannot run past its end.
    const int32_t N = std::min<int32_t>(ACount, static_cast<int32_t>(AChars.size()));
    return std::find(AChars.begin(), AChars.begin() + N, kReplacementChar) == AChars.begin() + N;
}

/// The line end in the first AN bytes: VLineBytes bytes belong to the line,
/// VConsumed bytes are used up by it. Returns whether an end was found.
bool FindLineEnd(const uint8_t* AChunk, int32_t AN, int32_t& VLineBytes, int32_t& VConsumed) {
    const auto* Lf = static_cast<const uint8_t*>(std::memchr(AChunk, 10, static_cast<size_t>(AN)));
    const int32_t LfAt = Lf ? static_cast<int32_t>(Lf - AChunk) : AN;
    // The CR search stops at the first LF, so a CR belonging to a later line is not taken. For
    // "ab", CR, LF, "cd" the LF is at 3 and the CR at 2, which gives 2 line bytes and 4 consumed.
    const auto* Cr =
        static_cast<const uint8_t*>(std::memchr(AChunk, 13, static_cast<size_t>(LfAt)));
    if (Cr) {
        VLineBytes = static_cast<int32_t>(Cr - AChunk);
        VConsumed = VLineBytes + (VLineBytes + 1 < AN && AChunk[VLineBytes + 1] == 10 ? 2 : 1);
        return true;
    }
    if (Lf) {
        VLineBytes = LfAt;
        VConsumed = LfAt + 1;
        return true;
    }
    // Without an end the whole chunk is line text, and the caller goes on with the next chunk.
    VLineBytes = AN;
    VConsumed = AN;
    return false;
}

} // namespace

TOvBytes ToBytes(const string& AValue, int32_t ALength, int32_t AIndex,
                 TOvTextEncodingRef ADestEncoding) {
    // OrvoLength turns -1 and overlong lengths into the real count from AIndex, so the code below
    // works with a range that exists.
    const int32_t L = OrvoLength(AValue, ALength, AIndex);
    if (L == 0) {
        return {};
    }
    EnsureEncoding(ADestEncoding);
    const int32_t Count = ADestEncoding->GetByteCount(AValue, AIndex, L);
    TOvBytes Result(static_cast<size_t>(std::max(Count, 0)));
    if (Count > 0) {
        ADestEncoding->GetBytes(AValue, AIndex, L, Result, 0);
    }
    return Result;
}

TOvBytes ToBytes(const string& AValue, TOvTextEncodingRef ADestEncoding) {
    return ToBytes(AValue, -1, 1, std::move(ADestEncoding));
}

TOvBytes ToBytes(char16_t AValue, TOvTextEncodingRef ADestEncoding) {
    EnsureEncoding(ADestEncoding);
    return ADestEncoding->GetBytes(TOvWideChars{AValue});
}

// Measures the encoded character before writing, because a failed check must leave the buffer as
// it was. Bytes behind the encoded character keep their old values.
void ToBytesF(TOvBytes& VBytes, char16_t AValue, TOvTextEncodingRef ADestEncoding) {
    EnsureEncoding(ADestEncoding);
    const TOvWideChars Chars{AValue};
    Assert(static_cast<int64_t>(VBytes.size()) >= ADestEncoding->GetByteCount(Chars),
           u"ToBytesF: buffer too short for the character");
    ADestEncoding->GetBytes(Chars, 0, 1, VBytes, 0);
}

void CopyTOvChar(char16_t ASource, TOvBytes& VDest, int32_t ADestIndex,
                 TOvTextEncodingRef ADestEncoding) {
    EnsureEncoding(ADestEncoding);
    ADestEncoding->GetBytes(TOvWideChars{ASource}, 0, 1, VDest, ADestIndex);
}

void CopyTOvString(const string& ASource, int32_t ASourceIndex, TOvBytes& VDest, int32_t ADestIndex,
                   int32_t ALength, TOvTextEncodingRef ADestEncoding) {
    const int32_t L = OrvoLength(ASource, ALength, ASourceIndex);
    // With nothing to copy, neither the encoding nor VDest is touched, so ADestIndex is not
    // checked either.
    if (L > 0) {
        EnsureEncoding(ADestEncoding);
        ADestEncoding->GetBytes(ASource, ASourceIndex, L, VDest, ADestIndex);
    }
}

void CopyTOvString(const string& ASource, TOvBytes& VDest, int32_t ADestIndex, int32_t ALength,
                   TOvTextEncodingRef ADestEncoding) {
    CopyTOvString(ASource, 1, VDest, ADestIndex, ALength, std::move(ADestEncoding));
}

void AppendString(TOvBytes& VBytes, const string& AStr, int32_t ALength,
                  TOvTextEncodingRef ADestEncoding) {
    const int32_t L = OrvoLength(AStr, ALength, 1);
    if (L > 0) {
        // The text is encoded into a separate buffer first; if the encoding raises, VBytes still
        // has its old content.
        const TOvBytes Tail = ToBytes(AStr, L, 1, std::move(ADestEncoding));
        VBytes.insert(VBytes.end(), Tail.begin(), Tail.end());
    }
}

string BytesToString(const TOvBytes& AValue, int32_t AStartIndex, int32_t AMaxCount,
                     TOvTextEncodingRef AByteEncoding) {
    const int32_t L = OrvoLength(AValue, AMaxCount, AStartIndex);
    if (L == 0) {
        return {};
    }
    EnsureEncoding(AByteEncoding);
    return AByteEncoding->GetString(AValue, AStartIndex, L);
}

string BytesToString(const TOvBytes& AValue, TOvTextEncodingRef AByteEncoding) {
    return BytesToString(AValue, 0, -1, std::move(AByteEncoding));
}

int32_t BytesToChar(const TOvBytes& AValue, char16_t& VChar, int32_t AIndex,
                    TOvTextEncodingRef AByteEncoding) {
    EnsureEncoding(AByteEncoding);
    int32_t Result = 0;
    // The longest prefix worth trying: what is left from AIndex, but no more than two UTF-16 units
    // can need.
    const int32_t Most =
        std::min(OrvoLength(AValue, -1, AIndex), AByteEncoding->GetMaxByteCount(2));
    TOvWideChars Scratch(2);
    int32_t Got = 0;
    // Each round decodes again from AIndex with one more byte. The UTF-8 bytes E2 82 AC are
    // incomplete at lengths 1 and 2 and give one clean character at 3, so the result is 3.
    for (int32_t I = 1; I <= Most; ++I) {
        Got = AByteEncoding->GetChars(AValue, AIndex, I, Scratch, 0);
        ++Result;
        if (IsCleanDecode(Scratch, Got)) {
            break;
        }
    }
    // Got is 0 when there were no bytes to try and 2 when they form a surrogate pair, which does
    // not fit one char16_t. Both stop here, before VChar is written.
    Assert(Got == 1, u"BytesToChar: the bytes are not exactly one character");
    VChar = Scratch[0];
    return Result;
}

char16_t BytesToChar(const TOvBytes& AValue, int32_t AIndex, TOvTextEncodingRef AByteEncoding) {
    char16_t Result = 0;
    BytesToChar(AValue, Result, AIndex, std::move(AByteEncoding));
    return Result;
}

string ReadStringFromStream(TStream* AStream, int32_t ASize, TOvTextEncodingRef AByteEncoding) {
    TOvBytes Bytes;
    const int32_t Read = TOvStreamHelperVCL::ReadBytes(AStream, Bytes, ASize);
    // A negative count would mean "all bytes" to BytesToString, so it is raised to 0.
    return BytesToString(Bytes, 0, std::max(Read, 0), std::move(AByteEncoding));
}

void WriteStringToStream(TStream* AStream, const string& AStr, int32_t ALength, int32_t AIndex,
                         TOvTextEncodingRef ADestEncoding) {
    const int32_t L = OrvoLength(AStr, ALength, AIndex);
    if (L > 0) {
        TOvStreamHelperVCL::Write(AStream, ToBytes(AStr, L, AIndex, std::move(ADestEncoding)));
    }
}

void WriteStringToStream(TStream* AStream, const string& AStr, TOvTextEncodingRef ADestEncoding) {
    WriteStringToStream(AStream, AStr, -1, 1, std::move(ADestEncoding));
}

// Works like BytesToChar, but fetches a further byte only when the ones so far do not decode
// cleanly, so it never reads beyond the character it returns.
int32_t ReadCharFromStream(TStream* AStream, char16_t& VChar, TOvTextEncodingRef AByteEncoding) {
    Assert(AStream != nullptr, u"ReadCharFromStream needs a stream");
    EnsureEncoding(AByteEncoding);
    // Kept so that a failure inside the loop can put the stream back where the character began.
    const int64_t Start = AStream->Position();
    uint8_t Byte = 0;
    if (AStream->Read(&Byte, 1) < 1) {
        return 0;
    }
    int32_t Count = 1;
    // At least one byte of room is needed, since the byte already read is stored before any limit
    // is tested.
    TOvBytes Buffer(static_cast<size_t>(std::max(AByteEncoding->GetMaxByteCount(2), 1)));
    const int32_t Most = static_cast<int32_t>(Buffer.size());
    TOvWideChars Scratch(2);
    int32_t Got = 0;
    try {
        for (;;) {
            Buffer[static_cast<size_t>(Count - 1)] = Byte;
            Got = AByteEncoding->GetChars(Buffer, 0, Count, Scratch, 0);
            // The limit also protects Buffer: at Count == Most another byte would have no place.
            if (IsCleanDecode(Scratch, Got) || Count >= Most) {
                break;
            }
            if (AStream->Read(&Byte, 1) < 1) {
                EOvException::Toss(u"Unable to read byte");
            }
            ++Count;
        }
    } catch (...) {
        // Covers a stream that ends too early as well as exceptions from the encoding or from
        // Read. The check after the loop lies outside the try block, so its failure does not move
        // the stream back.
        AStream->SetPosition(Start);
        throw;
    }
    Assert(Got == 1, u"ReadCharFromStream: the bytes are not exactly one character");
    VChar = Scratch[0];
    return Count;
}

bool ReadLnFromStream(TStream* AStream, string& VLine, int32_t AMaxLineLength,
                      const TOvTextEncodingRef& AByteEncoding) {
    Assert(AStream != nullptr, u"ReadLnFromStream needs a stream");
    VLine.clear();
    // Even "no limit" is capped at the int32_t maximum, because the line's length is later passed
    // on as int32_t. The sums use 64 bits and cannot overflow.
    const int64_t Max = AMaxLineLength < 0 ? std::numeric_limits<int32_t>::max() : AMaxLineLength;
    int64_t Position = AStream->Position();
    const int64_t Size = AStream->Size();
    if (Position >= Size) {
        return false;
    }
    // Chunks are read straight into a stack buffer: the same Read calls as
    // through ReadTOvBytesFromStream, without a heap buffer per line. A
    // memory stream's chunk is looked at in place instead of being copied;
    // its position ends where the copying reads would leave it.
    uint8_t Buffer[kLineChunkSize];
    const uint8_t* Memory = AStream->MemoryBlock();
    // Holds raw bytes, not text, so a multi-byte character split between two chunks is whole again
    // when it is decoded.
    TOvBytes Collected;
    const uint8_t* Single = nullptr; // the line when it lies in one chunk
    int32_t SingleLength = 0;
    bool EndFound = false;
    do {
        const int32_t Want =
            static_cast<int32_t>(std::min<int64_t>(kLineChunkSize, Size - Position));
        const uint8_t* Chunk = Buffer;
        int32_t N = 0;
        if (!Memory) {
            N = AStream->Read(Buffer, Want);
        } else if (Position >= 0) {
            Chunk = Memory + Position;
            N = Want;
        }
        if (N < 1) {
            break;
        }
        int32_t Keep = 0;
        int32_t Consumed = 0;
        EndFound = FindLineEnd(Chunk, std::min(N, Want), Keep, Consumed) || EndFound;
        Position += Consumed;
        const int64_t Have = static_cast<int64_t>(Collected.size()) + SingleLength;
        // The limit counts bytes and leaves out the line end. With Max 10 and "hello world" plus
        // LF, Keep is 11 and Consumed 12; Keep becomes 10 and the position moves back to 10, so
        // "d" and the LF stay for the next call. A line of exactly Max bytes still has its end
        // consumed.
        if (Have + Keep > Max) {
            Keep = static_cast<int32_t>(Max - Have);
            EndFound = true;
            Position = Position - Consumed + Keep;
        }
        if (Keep > 0) {
            // Pointing into the chunk is allowed only when the end was found, because another
            // round would overwrite Buffer. In other cases the bytes are copied to Collected.
            if (!Single && Collected.empty() && EndFound) {
                Single = Chunk;
                SingleLength = Keep;
            } else {
                Collected.insert(Collected.end(), Chunk, Chunk + Keep);
            }
        }
    } while (Position < Size && !EndFound);
    // Read may have taken up to a full chunk beyond the line; this gives the surplus back. For a
    // memory block it is the only step that moves the stream.
    AStream->SetPosition(Position);
    if (!Single && !Collected.empty()) {
        Single = Collected.data();
        SingleLength = static_cast<int32_t>(Collected.size());
    }
    if (SingleLength > 0) {
        // GetString of the bytes, decoded into the line's own storage.
        TOvTextEncodingRef Default;
        // The caller's reference is const, so a missing encoding is resolved into the local
        // Default, which keeps the raw pointer valid until the decoding is done.
        IOvTextEncoding* Encoding = AByteEncoding.Get();
        if (!Encoding) {
            EnsureEncoding(Default);
            Encoding = Default.Get();
        }
        const int32_t Count = Encoding->GetCharCount(Single, SingleLength);
        char16_t Chars[kLineChunkSize];
        if (Count > 0 && Count <= kLineChunkSize) {
            // Most lines: decoded on the stack, then copied in one go (cheaper
            // than filling the string before decoding into it).
            Encoding->GetChars(Single, SingleLength, Chars, Count);
            VLine.assign(Chars, static_cast<size_t>(Count));
        } else if (Count > 0) {
            VLine.resize(static_cast<size_t>(Count));
            Encoding->GetChars(Single, SingleLength, VLine.data(), Count);
        }
    }
    return true;
}

string ReadLnFromStream(TStream* AStream, int32_t AMaxLineLength, bool AExceptionIfEOF,
                        const TOvTextEncodingRef& AByteEncoding) {
    string Line;
    // False means only that the stream was at its end. Without AExceptionIfEOF the caller gets the
    // same empty string for that as for an empty line.
    if (!ReadLnFromStream(AStream, Line, AMaxLineLength, AByteEncoding) && AExceptionIfEOF) {
        EOvEndOfStream::Toss(
            OrvoFormat(LoadResString(RSEndOfStream), {u"ReadLnFromStream", AStream->Position()}));
    }
    return Line;
}

} // namespace Orvo
