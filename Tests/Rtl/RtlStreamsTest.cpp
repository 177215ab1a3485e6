//===- Tests/Rtl/RtlStreamsTest.cpp - The runtime's streams --------------===//
#include "Orvo/Rtl/RtlStreams.h"

#include "Orvo/Rtl/RtlString.h"

#include "Support/TestExceptions.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

using namespace Orvo;

// Drives memory, byte-array and file streams through their public calls and checks the counts,
// positions and sizes they report. Statements within a test build on the position and contents
// left by the ones before, so their order matters. The seek cases call SeekTarget directly with
// extreme values and then confirm the same result through a stream's Seek. The file cases reopen
// one file in turn, using inner scopes to close each stream before the next open.
TEST(RtlStreams, MemoryStreamGrowsSeeksAndClips) {
    TMemoryStream S;
    const uint8_t Data[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(S.Write(Data, 5), 5);
    EXPECT_EQ(S.Size(), 5);
    // From the end, 5 - 2 = 3, which leaves bytes 4 and 5, so the read of four is clipped to two.
    EXPECT_EQ(S.Seek(-2, TSeekOrigin::soEnd), 3);
    uint8_t Into[4] = {};
    EXPECT_EQ(S.Read(Into, 4), 2);
    EXPECT_EQ(Into[0], 4);
    EXPECT_EQ(S.Read(Into, 4), 0);
    // A position past the end is accepted: a read there gives nothing, while a one-byte write at
    // 10 makes the size 11.
    S.SetPosition(10);
    EXPECT_EQ(S.Read(Into, 1), 0);
    EXPECT_EQ(S.Write(Data, 1), 1) << "writing past the end fills the gap";
    EXPECT_EQ(S.Size(), 11);
    // Shrinking also pulls the position back, here from 11 to the new end at 3.
    S.SetSize(3);
    EXPECT_EQ(S.Position(), 3);
    S.SetPosition(-1);
    EXPECT_EQ(S.Read(Into, 1), 0);
    EXPECT_EQ(S.Write(Data, 1), 0);
    // Read reports a short count, but ReadBuffer needs the whole count and raises.
    EXPECT_THROW(S.ReadBuffer(Into, 1), EReadError);
    S.Clear();
    EXPECT_EQ(S.Size(), 0);

    TBytesStream B(TBytes{9, 8});
    B.SetPosition(2);
    B.WriteBuffer(Data, 2);
    EXPECT_EQ(B.Bytes(), (TBytes{9, 8, 1, 2}));
}

TEST(RtlStreams, MemoryStreamWriteAtAFarPositionWritesNothing) {
    // A position so far out that position + count does not fit in 64 bits.
    const uint8_t Data[16] = {};
    // Adding 16 to either start overflows: max - 8 + 16 is 8 past the largest value.
    for (const int64_t Far :
         {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max() - 8}) {
        SCOPED_TRACE(Far);
        TMemoryStream S;
        S.SetPosition(Far);
        EXPECT_EQ(S.Write(Data, 16), 0);
        EXPECT_EQ(S.Size(), 0);
    }
}

TEST(RtlStreams, SeekTargetBeyondTheRangeStopsAtItsEdge) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct TCase {
        int64_t Offset;
        TSeekOrigin Origin;
        int64_t Position, Size, Expected;
    };
    // Sums that leave the range are clamped, while -5 from 3 stays -2, so negative targets are
    // kept. The last case shows that soBeginning ignores the position 7.
    const TCase Cases[] = {
        {kMax, TSeekOrigin::soCurrent, 1, 0, kMax},   {kMax, TSeekOrigin::soEnd, 0, 10, kMax},
        {kMin, TSeekOrigin::soCurrent, -1, 0, kMin},  {-5, TSeekOrigin::soCurrent, 3, 0, -2},
        {kMin, TSeekOrigin::soBeginning, 7, 0, kMin},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Offset << " from " << static_cast<int>(C.Origin));
        EXPECT_EQ(SeekTarget(C.Offset, C.Origin, C.Position, C.Size), C.Expected);
    }
    TMemoryStream S;
    S.SetPosition(1);
    EXPECT_EQ(S.Seek(kMax, TSeekOrigin::soCurrent), kMax);
}

TEST(RtlStreams, FileStreamModesAndErrors) {
    const Testing::TTempDir Dir;
    const string Name = Utf8ToString((Dir / "f\xC3\xA9.bin").string());
    {
        TFileStream Out(Name, fmCreate);
        const uint8_t Data[3] = {1, 2, 3};
        Out.WriteBuffer(Data, 3);
        EXPECT_EQ(Out.Size(), 3);
        // The position was 3 after the write and has to follow the cut to 2.
        Out.SetSize(2);
        EXPECT_EQ(Out.Size(), 2);
        EXPECT_EQ(Out.Position(), 2);
    }
    {
        TFileStream In(Name, fmOpenRead | fmShareDenyNone);
        uint8_t Into[4] = {};
        EXPECT_EQ(In.Read(Into, 4), 2);
        EXPECT_EQ(In.Write(Into, 1), 0) << "opened for reading";
        EXPECT_EQ(In.Seek(1, TSeekOrigin::soBeginning), 1);
        // Opens for writing while In is still open, because both streams deny nothing.
        TFileStream Other(Name, fmOpenReadWrite | fmShareDenyNone);
    }
    {
        TFileStream Exclusive(Name, fmOpenReadWrite | fmShareExclusive);
        // Even a read-only open is refused while the exclusive stream lives.
        EXPECT_THROW(TFileStream(Name, fmOpenRead | fmShareDenyWrite), EFOpenError);
    }
    Testing::ExpectRaises<EFOpenError>(
        [&] { TFileStream Missing(Utf8ToString((Dir / "missing").string()), fmOpenRead); },
        [](const auto& E) { EXPECT_NE(E.Message().find(u"Cannot open file"), string::npos); });
    EXPECT_THROW(TFileStream(Utf8ToString((Dir / "no" / "dir").string()), fmCreate), EFCreateError);
    {
        // The name cut at the NUL is an existing file, which must stay untouched.
        const string CutShort = Name + string(1, u'\0') + u"x";
        EXPECT_THROW(TFileStream(CutShort, fmCreate), EFCreateError);
        EXPECT_THROW(TFileStream(CutShort, fmOpenRead), EFOpenError);
        // A size of 2 shows that neither attempt truncated the file.
        EXPECT_EQ(TFileStream(Name, fmOpenRead).Size(), 2);
    }
    {
        // An unpaired surrogate names no file; it must not be read as U+FFFD,
        // which would let two different names reach one file.
        const string Lone = Dir.Name("a") + string(1, u'\xD800');
        const string Replaced = Dir.Name("a") + u"\uFFFD";
        // The temporary stream closes at the end of the statement, before the name is opened
        // again.
        TFileStream(Replaced, fmCreate).WriteBuffer("z", 1);
        EXPECT_THROW(TFileStream(Lone, fmCreate), EFCreateError);
        EXPECT_THROW(TFileStream(Lone, fmOpenRead), EFOpenError);
        EXPECT_EQ(TFileStream(Replaced, fmOpenRead).Size(), 1);
    }
}
