//===- Tests/System/OvGlobalBytesTest.cpp - Byte buffer tests ------------===//
#include "Orvo/System/OvGlobalBytes.h"

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobalIP.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

#include <climits>

namespace Orvo {
namespace {

// The expected bytes start with the lowest one, so these checks hold on a little-endian host.
TEST(OvGlobalBytes, NumbersAreStoredInHostOrder) {
    EXPECT_EQ(ToBytes(uint32_t{0x01020304}), (TOvBytes{4, 3, 2, 1}));
    EXPECT_EQ(ToBytes(int64_t{-2}), (TOvBytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ToBytes(uint16_t{0x1234}), (TOvBytes{0x34, 0x12}));
    EXPECT_EQ(ToBytes(int8_t{-1}), (TOvBytes{0xFF}));
    EXPECT_EQ(ToBytes(uint8_t{7}).size(), 1u);
    EXPECT_EQ(BytesToUInt16(TOvBytes{1, 2}, 0), 0x0201);
    // Read as signed, two 0xFF bytes give -1; an unsigned read would give 65535.
    EXPECT_EQ(BytesToInt16(TOvBytes{0xFF, 0xFF}, 0), -1);
    EXPECT_EQ(BytesToUInt64(ToBytes(uint64_t{0x0102030405060708}), 0), 0x0102030405060708u);
    EXPECT_EQ(BytesToTicks(ToBytes(uint64_t{99}), 0), 99u);
    // The low byte is the first argument: 0x34 + 0x12 * 256 = 0x1234.
    EXPECT_EQ(TwoByteToWord(0x34, 0x12), 0x1234);
    EXPECT_EQ(HostToLittleEndian(uint16_t{0x1234}), 0x1234);
    EXPECT_EQ(LittleEndianToHost(int32_t{-5}), -5);
}

TEST(OvGlobalBytes, ReadersCheckTheBufferLength) {
    const TOvBytes Five{1, 2, 3, 4, 5};
    // Four bytes from index 1 end exactly at the buffer's end (1 + 4 = 5). From index 2 the read
    // would need a sixth byte, so it raises.
    EXPECT_EQ(BytesToUInt32(Five, 1), 0x05040302u);
    EXPECT_THROW(BytesToUInt32(Five, 2), EAssertionFailed);
    // A negative index is refused too, instead of reading before the buffer.
    EXPECT_THROW(BytesToUInt16(Five, -1), EAssertionFailed);
    EXPECT_THROW(BytesToInt64(Five, 0), EAssertionFailed);
    // Index plus size beyond the 32-bit range must not wrap into "fits".
    EXPECT_THROW(BytesToUInt32(Five, INT32_MAX), EAssertionFailed);
    uint8_t Raw[5] = {};
    BytesToRaw(Five, Raw, 5);
    EXPECT_EQ(Raw[4], 5);
    // Both buffers hold five bytes, so the refusal has to come before anything is copied.
    EXPECT_THROW(BytesToRaw(Five, Raw, 6), EAssertionFailed);
    EXPECT_THROW(BytesToRaw(Five, Raw, -1), EAssertionFailed);
}

TEST(OvGlobalBytes, ToBytesOfARangeClips) {
    const TOvBytes Five{1, 2, 3, 4, 5};
    // A length of -1 means everything up to the end, here 5 - 2 = 3 bytes. An index at or past the
    // end gives an empty result, and only a negative index raises.
    EXPECT_EQ(ToBytes(Five, -1, 2), (TOvBytes{3, 4, 5}));
    EXPECT_EQ(ToBytes(Five, 2, 1), (TOvBytes{2, 3}));
    EXPECT_TRUE(ToBytes(Five, -1, 5).empty());
    EXPECT_TRUE(ToBytes(Five, 100, INT32_MAX).empty());
    EXPECT_THROW(ToBytes(Five, -1, -1), EAssertionFailed);
    EXPECT_EQ(OrvoLength(Five, -1, 2), 3);
    EXPECT_EQ(OrvoLength(Five, 10, 0), 5);
    // The result is the smaller of the requested length and what remains after the index, 5 - 4 =
    // 1. Comparing with the remainder also avoids adding the index to a huge length.
    EXPECT_EQ(OrvoLength(Five, INT32_MAX, 4), 1);
    EXPECT_EQ(OrvoLength(TOvBytes{}, -1, 0), 0);
    EXPECT_THROW(OrvoLength(Five, 1, -1), EAssertionFailed);
    const uint8_t Raw[3] = {9, 8, 7};
    EXPECT_EQ(RawToBytes(Raw, 3), (TOvBytes{9, 8, 7}));
    // A null pointer is accepted as long as no bytes are asked for.
    EXPECT_TRUE(RawToBytes(nullptr, 0).empty());
    EXPECT_THROW(RawToBytes(Raw, -1), EAssertionFailed);
    EXPECT_THROW(RawToBytes(nullptr, 1), EAssertionFailed);
}

TEST(OvGlobalBytes, ToBytesFWritesTheStartOfASizedBuffer) {
    TOvBytes One{0xAA};
    // The destination is never grown: two bytes do not fit into one, and the failed call must
    // leave that byte as it was.
    EXPECT_THROW(ToBytesF(One, uint16_t{0x1234}), EAssertionFailed);
    EXPECT_EQ(One, TOvBytes{0xAA});
    TOvBytes Four{0xAA, 0xBB, 0xCC, 0xDD};
    // Only the first two bytes are overwritten; 0xCC and 0xDD stay.
    ToBytesF(Four, uint16_t{0x1234});
    EXPECT_EQ(Four, (TOvBytes{0x34, 0x12, 0xCC, 0xDD}));
    ToBytesF(Four, int8_t{-1});
    EXPECT_EQ(Four[0], 0xFF);
    EXPECT_THROW(ToBytesF(Four, uint64_t{1}), EAssertionFailed);

    TOvBytes Dest(3, 0);
    // The length comes before the source index: two bytes from index 2 are 3 and 4, and they go to
    // the start of the destination.
    ToBytesF(Dest, TOvBytes{1, 2, 3, 4}, 2, 2);
    EXPECT_EQ(Dest, (TOvBytes{3, 4, 0}));
    EXPECT_THROW(ToBytesF(Dest, TOvBytes{1, 2, 3, 4}, 4, 0), EAssertionFailed); // dest short
    EXPECT_THROW(ToBytesF(Dest, TOvBytes{1, 2, 3, 4}, 2, 3), EAssertionFailed); // source short
    const uint8_t Raw[2] = {7, 8};
    RawToBytesF(Dest, Raw, 2);
    EXPECT_EQ(Dest, (TOvBytes{7, 8, 0}));
    // The length is checked against the three bytes of the destination. The raw pointer carries no
    // size, so the caller answers for the source.
    EXPECT_THROW(RawToBytesF(Dest, Raw, 4), EAssertionFailed);
    RawToBytesF(Dest, nullptr, 0);
    EXPECT_EQ(Dest.size(), 3u);
}

TEST(OvGlobalBytes, CopyFamilyWritesInsideTheBufferOnly) {
    TOvBytes Buffer(8, 0);
    // Index 6 is the last one where two bytes fit into eight; the same write at 7 raises below.
    CopyTOvUInt16(0x0102, Buffer, 6);
    EXPECT_EQ(Buffer[6], 0x02);
    EXPECT_EQ(Buffer[7], 0x01);
    CopyTOvLongWord(0xA1B2C3D4, Buffer, 0);
    EXPECT_EQ(BytesToLongWord(Buffer, 0), 0xA1B2C3D4u);
    CopyTOvInt64(-1, Buffer, 0);
    EXPECT_EQ(BytesToInt64(Buffer, 0), -1);
    // Unchecked in the original contract: here a write past the end raises.
    EXPECT_THROW(CopyTOvUInt16(1, Buffer, 7), EAssertionFailed);
    EXPECT_THROW(CopyTOvUInt32(1, Buffer, -1), EAssertionFailed);
    EXPECT_THROW(CopyTOvTicks(1, Buffer, 1), EAssertionFailed);
    // Near INT32_MAX the sum of index and size would overflow a 32-bit integer and could look
    // small enough to pass.
    EXPECT_THROW(CopyTOvShort(1, Buffer, INT32_MAX), EAssertionFailed);

    TOvIPv6Address Address{1, 2, 3, 4, 5, 6, 7, 0xFFFF};
    TOvBytes Sixteen(17, 0);
    CopyTOvIPV6Address(Address, Sixteen, 1);
    // The eight groups take 16 bytes, so starting at index 1 they fill the 17-byte buffer to its
    // end and the last group lies at 1 + 7 * 2 = 15. Starting at 2 would need 18 bytes.
    EXPECT_EQ(BytesToUInt16(Sixteen, 15), 0xFFFF);
    EXPECT_THROW(CopyTOvIPV6Address(Address, Sixteen, 2), EAssertionFailed);

    const uint8_t Array[4] = {1, 2, 3, 4};
    TOvBytes Dest(3, 0);
    CopyTOvByteArray(Array, 1, Dest, 0, 3);
    EXPECT_EQ(Dest, (TOvBytes{2, 3, 4}));
    // Here the source is too short, 2 + 3 = 5 of four bytes; in the next call it is the
    // destination, 1 + 3 = 4 of three.
    EXPECT_THROW(CopyTOvByteArray(Array, 2, Dest, 0, 3), EAssertionFailed);
    EXPECT_THROW(CopyTOvByteArray(Array, 0, Dest, 1, 3), EAssertionFailed);
}

TEST(OvGlobalBytes, CopyTOvBytesChecksInOrder) {
    const TOvBytes Source{1, 2, 3};
    TOvBytes Dest(3, 0);
    // The source index is checked even for a length of 0.
    EXPECT_THROW(CopyTOvBytes(Source, -1, Dest, 0, 0), EAssertionFailed);
    // An index equal to the source length is valid as long as nothing is copied.
    CopyTOvBytes(Source, 3, Dest, 0, 0);
    EXPECT_EQ(Dest, (TOvBytes{0, 0, 0}));
    EXPECT_THROW(CopyTOvBytes(Source, 1, Dest, 0, 3), EAssertionFailed);
    EXPECT_THROW(CopyTOvBytes(Source, 0, Dest, 1, 3), EAssertionFailed);
    EXPECT_THROW(CopyTOvBytes(Source, 0, Dest, -1, 1), EAssertionFailed);
    EXPECT_THROW(CopyTOvBytes(Source, INT32_MAX, Dest, 0, INT32_MAX), EAssertionFailed);
    CopyTOvBytes(Source, 1, Dest, 1, 2);
    EXPECT_EQ(Dest, (TOvBytes{0, 2, 3}));
    // Overlapping copy within one buffer.
    TOvBytes Same{1, 2, 3, 4};
    // A plain forward byte loop would read bytes it had just overwritten and give 1, 1, 1, 1, so
    // the copy has to cope with overlap.
    CopyTOvBytes(Same, 0, Same, 1, 3);
    EXPECT_EQ(Same, (TOvBytes{1, 1, 2, 3}));
}

TEST(OvGlobalBytes, EditingCases) {
    struct TCase {
        const char* Name;
        TOvBytes Start;
        void (*Edit)(TOvBytes&);
        TOvBytes Expected;
    };
    // Removing takes the count before the index, so RemoveBytes(B, 2, 1) drops the bytes at 1 and
    // 2. Expanding takes the index first. In the two "itself" rows the source is the very buffer
    // being grown, so its bytes must still be read correctly after the storage has moved or
    // shifted.
    const TCase Cases[] = {
        {"expand in the middle",
         {1, 2, 3},
         [](TOvBytes& B) { ExpandBytes(B, 1, 2, 0xFF); },
         {1, 0xFF, 0xFF, 2, 3}},
        {"expand at the end appends",
         {1, 2, 3},
         [](TOvBytes& B) { ExpandBytes(B, 3, 2, 0xFF); },
         {1, 2, 3, 0xFF, 0xFF}},
        {"expand by 0 ignores a bad index",
         {1, 2, 3},
         [](TOvBytes& B) { ExpandBytes(B, 4, 0, 0xFF); },
         {1, 2, 3}},
        {"insert a byte into empty", {}, [](TOvBytes& B) { InsertByte(B, 9, 0); }, {9}},
        {"remove more than there is",
         {1, 2, 3, 4},
         [](TOvBytes& B) { RemoveBytes(B, 10, 1); },
         {1}},
        {"remove at the end",
         {1, 2, 3, 4},
         [](TOvBytes& B) { RemoveBytes(B, 1, 4); },
         {1, 2, 3, 4}},
        {"remove a huge count",
         {1, 2, 3, 4},
         [](TOvBytes& B) { RemoveBytes(B, INT32_MAX, INT32_MAX); },
         {1, 2, 3, 4}},
        {"remove from the middle", {1, 2, 3, 4}, [](TOvBytes& B) { RemoveBytes(B, 2, 1); }, {1, 4}},
        {"append a clipped range",
         {1},
         [](TOvBytes& B) {
             // Only two bytes remain from index 1, so the count of 9 is clipped and 6 and 7 are
             // added.
             AppendBytes(B, {5, 6, 7}, 1, 9);
         },
         {1, 6, 7}},
        {"append from past the end",
         {1},
         [](TOvBytes& B) {
             // The index lies past the end of the two source bytes, so nothing is added and the
             // call does not raise.
             AppendBytes(B, {5, 6}, 5, -1);
         },
         {1}},
        {"append itself", {1, 2}, [](TOvBytes& B) { AppendBytes(B, B, 0, -1); }, {1, 2, 1, 2}},
        {"insert bytes",
         {1, 4},
         [](TOvBytes& B) {
             // The first index is the place in the buffer and the last one the start in the
             // source: 9 is skipped, and 2 and 3 land between 1 and 4.
             InsertBytes(B, 1, {9, 2, 3}, 1);
         },
         {1, 2, 3, 4}},
        {"insert itself", {1, 2}, [](TOvBytes& B) { InsertBytes(B, 1, B, 0); }, {1, 1, 2, 2}},
        {"fill", {1, 2, 3}, [](TOvBytes& B) { FillBytes(B, 2, 0); }, {0, 0, 3}},
        {"fill nothing", {1, 2, 3}, [](TOvBytes& B) { FillBytes(B, -5, 0); }, {1, 2, 3}},
        {"append a byte", {}, [](TOvBytes& B) { AppendByte(B, 4); }, {4}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOvBytes B = C.Start;
        C.Edit(B);
        EXPECT_EQ(B, C.Expected);
    }
}

TEST(OvGlobalBytes, EditingRefusesBadIndexesAndLeavesTheBuffer) {
    struct TCase {
        const char* Name;
        void (*Edit)(TOvBytes&);
    };
    // With three bytes, index 3 is still a valid place to expand, but 4 is not. The huge expansion
    // fails because 3 + INT32_MAX no longer fits a signed 32-bit length.
    const TCase Cases[] = {
        {"expand past the end", [](TOvBytes& B) { ExpandBytes(B, 4, 2, 0); }},
        {"expand before the start", [](TOvBytes& B) { ExpandBytes(B, -1, 2, 0); }},
        {"expand beyond 2^31", [](TOvBytes& B) { ExpandBytes(B, 0, INT32_MAX, 0); }},
        {"remove before the start", [](TOvBytes& B) { RemoveBytes(B, 1, -1); }},
        {"insert past the end", [](TOvBytes& B) { InsertBytes(B, 5, {1}, 0); }},
        {"insert from a negative index", [](TOvBytes& B) { InsertBytes(B, 0, {1}, -1); }},
        {"append from a negative index", [](TOvBytes& B) { AppendBytes(B, {1}, -1, 1); }},
        {"fill past the end", [](TOvBytes& B) { FillBytes(B, 4, 0); }},
        {"insert byte past the end", [](TOvBytes& B) { InsertByte(B, 1, 4); }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOvBytes B{1, 2, 3};
        EXPECT_THROW(C.Edit(B), EAssertionFailed);
        // The checks have to come before any change, so that a refused edit leaves both size and
        // contents alone.
        EXPECT_EQ(B, (TOvBytes{1, 2, 3}));
    }
}

TEST(OvGlobalBytes, Searching) {
    const TOvBytes Line{0x41, 0x0D, 0x0A, 0x0D};
    EXPECT_EQ(ByteIndex(0x0D, Line, 0), 1);
    EXPECT_EQ(ByteIndex(0x0D, Line, 2), 3);
    // Starting at the end finds nothing and returns -1, while a negative start raises.
    EXPECT_EQ(ByteIndex(0x0D, Line, 4), -1);
    EXPECT_EQ(ByteIndex(0x42, Line, 0), -1);
    EXPECT_EQ(ByteIndex(0x41, TOvBytes{}, 0), -1);
    EXPECT_THROW(ByteIndex(0x41, Line, -1), EAssertionFailed);

    EXPECT_FALSE(ByteIsInEOL(Line, 0));
    EXPECT_TRUE(ByteIsInEOL(Line, 1));
    EXPECT_TRUE(ByteIsInEOL(Line, 2));
    EXPECT_FALSE(ByteIsInEOL(Line, 4));
    // The result is the position within the set, not within the line: the byte at index 2 is 0x0A,
    // the second entry of the set.
    EXPECT_EQ(ByteIdxInSet(Line, 2, TOvBytes{0x0D, 0x0A}), 1);
    EXPECT_EQ(ByteIdxInSet(Line, 0, TOvBytes{}), -1);
    // Unlike the other readers in these tests, a negative index here raises EOvException with a
    // message instead of an assertion failure.
    Testing::ExpectRaises<EOvException>(
        [&] { ByteIsInEOL(Line, -1); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"Invalid AIndex"); });
}

TEST(OvGlobalBytes, BytesToStringRawWidensEachByte) {
    const TOvBytes Bytes{0x41, 0xE9, 0x00};
    const string Text = BytesToStringRaw(Bytes);
    ASSERT_EQ(Text.size(), 3u);
    // The expected text is built from single characters because a literal taken through a pointer
    // would end at its first zero. Each byte becomes the code unit of the same value, 0xE9 giving
    // U+00E9, with no decoding, and the zero byte is kept.
    EXPECT_EQ(Text, (string{u'A', u'\u00E9', u'\0'}));
    EXPECT_EQ(BytesToStringRaw(Bytes, 1, 1), u"\u00E9");
    EXPECT_TRUE(BytesToStringRaw(Bytes, 3, -1).empty());
    EXPECT_THROW(BytesToStringRaw(Bytes, -1, 1), EAssertionFailed);
}

} // namespace
} // namespace Orvo
