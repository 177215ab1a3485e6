//===- Tests/System/OvStructTest.cpp - Binary structure records -----------===//
#include "Orvo/System/OvStruct.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

using namespace Orvo;

namespace {

// A union whose length the test sets.
class TBlock : public TOvUnion {
public:
    explicit TBlock(uint32_t ALength) { SetBytesLen(ALength); }
    using TOvUnion::SetBytesLen;
    // Returns the buffer by reference, so a later SetBytesLen or ReadStruct shows through it; the
    // tests call it afresh after each change.
    const TOvBytes& Bytes() const { return FBuffer; }
};

// A record of two parts read and written one after the other.
class TPair : public TOvStruct {
public:
    // The sum covers both parts, 4 + 4 = 8, so a length check made on the whole record takes in
    // Second as well as First.
    uint32_t GetBytesLen() const override { return First.BytesLen() + Second.BytesLen(); }
    void ReadStruct(const TOvBytes& ABytes, uint32_t& VIndex) override {
        // Must come before the parts. With 7 bytes left, First alone would fit and move VIndex to
        // 4 before Second failed; checking all 8 bytes here leaves VIndex where it was.
        TOvStruct::ReadStruct(ABytes, VIndex);
        First.ReadStruct(ABytes, VIndex);
        Second.ReadStruct(ABytes, VIndex);
    }
    void WriteStruct(TOvBytes& VBytes, uint32_t& VIndex) override {
        TOvStruct::WriteStruct(VBytes, VIndex);
        First.WriteStruct(VBytes, VIndex);
        Second.WriteStruct(VBytes, VIndex);
    }
    TOvLongWord First, Second;
};

} // namespace

TEST(OvStruct, LongWordViewsOfTheSameFourBytes) {
    TOvLongWord L;
    uint32_t Index = 0;
    // The lowest byte comes first: 7F 00 gives the word 0x007F, 00 01 gives 0x0100, and the four
    // together 0x0100007F.
    L.ReadStruct(TOvBytes{0x7F, 0x00, 0x00, 0x01}, Index);
    EXPECT_EQ(Index, 4u);
    EXPECT_EQ(L.s_b1(), 0x7F);
    EXPECT_EQ(L.s_b4(), 0x01);
    EXPECT_EQ(L.s_w1(), 0x007F);
    EXPECT_EQ(L.s_w2(), 0x0100);
    EXPECT_EQ(L.s_l(), 0x0100007Fu);

    L.Set_s_w2(0xBEEF); // bytes 2 and 3 only
    EXPECT_EQ(L.s_l(), 0xBEEF007Fu);
    L.Set_s_b3(0x11); // byte 2: the low byte of s_w2
    EXPECT_EQ(L.s_w2(), 0xBE11);
    EXPECT_EQ(L.s_w1(), 0x007F);
    L.Set_s_l(0x04030201);
    EXPECT_EQ(L.s_b1(), 1);
    EXPECT_EQ(L.s_b2(), 2);
    // Bytes 01 02 03 04 become FF FF 03 04, then FF FF 03 09 after the next call, which reads back
    // as 0x0903FFFF.
    L.Set_s_w1(0xFFFF);
    L.Set_s_b4(9);
    EXPECT_EQ(L.s_l(), 0x0903FFFFu);
}

TEST(OvStruct, ReadingNeedsEnoughBytesFromTheIndex) {
    const TOvBytes Five{1, 2, 3, 4, 5};
    struct {
        uint32_t Index;
        bool Fits;
    } const Cases[] = {
        {1, true}, {2, false}, {5, false}, {0xFFFFFFFEu, false}, // no wrap-around of index + length
    };
    // Index 1 just fits, since 1 + 4 = 5 is the size of Five. For 0xFFFFFFFE a 32-bit sum would
    // wrap to 2 and pass for a valid end.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Index);
        TOvLongWord L;
        // A known pattern, so that a failed read which had changed some of the bytes would show up
        // below.
        L.Set_s_l(0xAAAAAAAA);
        uint32_t Index = C.Index;
        if (C.Fits) {
            L.ReadStruct(Five, Index);
            EXPECT_EQ(Index, C.Index + 4);
            EXPECT_EQ(L.s_b1(), Five[C.Index]);
            continue;
        }
        Testing::ExpectRaises<EAssertionFailed>(
            [&] { L.ReadStruct(Five, Index); },
            [](const auto& E) { EXPECT_EQ(E.Message(), u"not enough bytes"); });
        EXPECT_EQ(Index, C.Index); // nothing moved
        EXPECT_EQ(L.s_l(), 0xAAAAAAAAu);
    }
}

TEST(OvStruct, WritingLengthensTheDestination) {
    TOvLongWord L;
    L.Set_s_l(0x04030201);
    TOvBytes Out{9, 9, 9, 9};
    uint32_t Index = 6;
    // The write ends at 6 + 4 = 10, so Out grows from 4 to 10 bytes and the gap at 4 and 5 is
    // filled with zeros.
    L.WriteStruct(Out, Index);
    EXPECT_EQ(Index, 10u);
    EXPECT_EQ(Out, (TOvBytes{9, 9, 9, 9, 0, 0, 1, 2, 3, 4}));

    Index = 1; // inside: overwrites, keeps the length
    L.WriteStruct(Out, Index);
    EXPECT_EQ(Out, (TOvBytes{9, 1, 2, 3, 4, 0, 1, 2, 3, 4}));

    Index = 0xFFFFFFFEu; // the end would lie beyond the index range
    EXPECT_THROW(L.WriteStruct(Out, Index), EAssertionFailed);
    // The failed write must not have resized Out either.
    EXPECT_EQ(Out.size(), 10u);
}

TEST(OvStruct, UnionLengthAndEmptyUnion) {
    TBlock Block(3);
    EXPECT_EQ(Block.BytesLen(), 3u);
    uint32_t Index = 1;
    Block.ReadStruct(TOvBytes{1, 2, 3, 4}, Index);
    EXPECT_EQ(Block.Bytes(), (TOvBytes{2, 3, 4}));
    Block.SetBytesLen(5); // new bytes zero
    EXPECT_EQ(Block.Bytes(), (TOvBytes{2, 3, 4, 0, 0}));
    Block.SetBytesLen(1); // dropped from the end
    EXPECT_EQ(Block.Bytes(), (TOvBytes{2}));

    TBlock Empty(0);
    TOvBytes None;
    Index = 0;
    // A record of length zero needs no bytes, so reading at the end of an empty buffer succeeds
    // and writing adds nothing.
    Empty.ReadStruct(None, Index);
    Empty.WriteStruct(None, Index);
    EXPECT_EQ(Index, 0u);
    EXPECT_TRUE(None.empty());
    EXPECT_EQ(TOvStruct().BytesLen(), 0u);
}

TEST(OvStruct, PartsChainOnOneIndex) {
    TPair P;
    P.First.Set_s_l(0x11223344);
    P.Second.Set_s_l(0x55667788);
    TOvBytes Out;
    uint32_t Index = 0;
    P.WriteStruct(Out, Index);
    EXPECT_EQ(Index, 8u);

    TPair Back;
    Index = 0;
    Back.ReadStruct(Out, Index);
    EXPECT_EQ(Index, 8u);
    // Second is right only if First moved the shared index to 4 before Second was read.
    EXPECT_EQ(Back.Second.s_l(), 0x55667788u);
    // Leaves 7 bytes: enough for First, one short for the pair.
    Out.pop_back();
    Index = 0;
    EXPECT_THROW(Back.ReadStruct(Out, Index), EAssertionFailed); // checked before any part
    EXPECT_EQ(Index, 0u);
}
