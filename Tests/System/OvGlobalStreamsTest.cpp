//===- Tests/System/OvGlobalStreamsTest.cpp - Stream classes -------------===//
#include "Orvo/System/OvGlobalStreams.h"
#include "Orvo/System/OvStreamVCL.h"

#include "Orvo/Rtl/RtlString.h"

#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

using namespace Orvo;

namespace {

// Checks the stream classes and the functions that move bytes between streams and byte arrays.
// Most tests work in memory and follow one stream through a sequence of calls, so each expected
// position or size depends on the calls before it. The file tests use this fixture's temporary
// folder and open streams in nested scopes, because an open stream restricts who else may open the
// same file.
class TTempDir : public ::testing::Test {
protected:
    string PathOf(const char* AName) { return FDir.Name(AName); }
    void WriteFile(const char* AName, size_t ASize) {
        std::ofstream(FDir / AName, std::ios::binary) << std::string(ASize, 'q');
    }
    Testing::TTempDir FDir;
};

} // namespace

TEST(OvGlobalStreams, HelperReadBytesAndWrite) {
    TBytesStream Stream(TBytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Stream.SetPosition(4);
    TOvBytes Buffer{0xAA};
    // A count of -1 reads the rest: from position 4 of 10 that is 6 bytes. They land at index 1,
    // so the buffer grows to 7 and its first byte survives.
    EXPECT_EQ(TOvStreamHelperVCL::ReadBytes(&Stream, Buffer, -1, 1), 6);
    EXPECT_EQ(Buffer, (TOvBytes{0xAA, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(TOvStreamHelperVCL::ReadBytes(&Stream, Buffer, -1, 0), 0) << "at the end";
    EXPECT_EQ(Buffer.size(), 7u);

    Stream.SetPosition(8);
    TOvBytes Short(1, 0xBB);
    // Only 2 bytes remain at position 8, but the buffer is still sized to the 5 requested.
    EXPECT_EQ(TOvStreamHelperVCL::ReadBytes(&Stream, Short, 5, 0), 2);
    EXPECT_EQ(Short, (TOvBytes{8, 9, 0, 0, 0})) << "grown to the count; tail zero";
    EXPECT_THROW(TOvStreamHelperVCL::ReadBytes(nullptr, Short), EAssertionFailed);

    TMemoryStream Out;
    // An index past the end of the array writes nothing, while a negative one, below, fails an
    // assertion.
    EXPECT_EQ(TOvStreamHelperVCL::Write(&Out, TOvBytes{1, 2, 3}, -1, 5), 0);
    // Five bytes are asked for, but only 2 remain from index 1 of 3, so the count is clipped.
    EXPECT_EQ(TOvStreamHelperVCL::Write(&Out, TOvBytes{1, 2, 3}, 5, 1), 2);
    EXPECT_EQ(TOvStreamHelperVCL::Write(&Out, TOvBytes{}, -1, 0), 0);
    EXPECT_EQ(Out.Size(), 2);
    EXPECT_THROW(TOvStreamHelperVCL::Write(&Out, TOvBytes{1}, -1, -1), EAssertionFailed);
    EXPECT_EQ(TOvStreamHelperVCL::Seek(&Out, 0, TSeekOrigin::soBeginning), 0);
}

TEST(OvGlobalStreams, FreeFunctions) {
    TBytesStream Stream(TBytes{1, 2, 3, 4, 5});
    Stream.SetPosition(1);
    // The length counts from the current position: 5 - 1 = 4.
    EXPECT_EQ(OrvoLength(&Stream), 4);
    EXPECT_EQ(OrvoLength(&Stream, 2), 2);
    // Past the end the result is 0, not 5 - 9 = -4.
    Stream.SetPosition(9);
    EXPECT_EQ(OrvoLength(&Stream), 0);
    EXPECT_THROW(OrvoLength(static_cast<TStream*>(nullptr)), EAssertionFailed);

    Stream.SetPosition(3);
    TOvBytes Read;
    EXPECT_EQ(ReadTOvBytesFromStream(&Stream, Read), 2);
    EXPECT_EQ(Read, (TOvBytes{4, 5}));

    TMemoryStream Out;
    // Count comes before index here: 2 bytes from index 1, which are 8 and 9.
    WriteTOvBytesToStream(&Out, TOvBytes{7, 8, 9}, 2, 1);
    // Moved off the start to show that the copies below ignore the source position.
    Out.SetPosition(1);
    TMemoryStream Copy;
    WriteMemoryStreamToStream(&Out, &Copy, 2);
    WriteMemoryStreamToStream(&Out, &Copy, 99);
    EXPECT_EQ(Copy.Size(), 4) << "the block from its start, clipped to the block";
    Copy.SetPosition(0);
    TOvBytes Got;
    ReadTOvBytesFromStream(&Copy, Got);
    EXPECT_EQ(Got, (TOvBytes{8, 9, 8, 9}));
}

TEST(OvGlobalStreams, CalculateSizeStream) {
    TOvCalculateSizeStream S;
    const TOvBytes Hundred(100, 1);
    EXPECT_EQ(S.Write(Hundred.data(), 100), 100);
    EXPECT_EQ(S.Seek(10, TSeekOrigin::soBeginning), 10);
    // Writing 5 bytes at 10 ends at 15, inside the 100 already measured, so the size stays.
    EXPECT_EQ(S.Write(Hundred.data(), 5), 5);
    EXPECT_EQ(S.Size(), 100);
    EXPECT_EQ(S.Position(), 15);
    // Shrinking below the position pulls it back from 15 to 12.
    S.SetSize(12);
    EXPECT_EQ(S.Position(), 12);
    EXPECT_EQ(S.Seek(-5, TSeekOrigin::soBeginning), 0);
    // Counted from the end: 12 + 50 = 62.
    EXPECT_EQ(S.Seek(50, TSeekOrigin::soEnd), 62);
    EXPECT_EQ(S.Size(), 12) << "seeking past the end does not grow it";
    EXPECT_EQ(S.OvWrite(TOvBytes{1, 2, 3}, 1, -1), 2);
    uint8_t Into[4] = {9, 9, 9, 9};
    // The stream keeps no data, so a read returns 0 and leaves the caller's buffer untouched.
    EXPECT_EQ(S.Read(Into, 4), 0);
    EXPECT_EQ(Into[0], 9);
}

TEST(OvGlobalStreams, CalculateSizeStreamAtTheLargestPositionStaysThere) {
    // Measuring past the largest position holds there instead of wrapping to
    // a negative position and size.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    TOvCalculateSizeStream S;
    const TOvBytes Five(5, 1);
    EXPECT_EQ(S.Seek(kMax - 2, TSeekOrigin::soBeginning), kMax - 2);
    // Five more bytes would end 3 past the largest value, so position and size stop at kMax.
    S.Write(Five.data(), 5);
    EXPECT_EQ(S.Position(), kMax);
    EXPECT_EQ(S.Size(), kMax);
}

TEST(OvGlobalStreams, EventStream) {
    // Without handlers, a write reports every byte as taken, while reads and seeks give 0.
    TOvEventStream Bare;
    const uint8_t Data[3] = {1, 2, 3};
    uint8_t Into[3] = {};
    EXPECT_EQ(Bare.Write(Data, 3), 3);
    EXPECT_EQ(Bare.Read(Into, 3), 0);
    EXPECT_EQ(Bare.Seek(5, TSeekOrigin::soBeginning), 0);
    Bare.SetSize(5);

    TOvEventStream S;
    TOvBytes Written;
    int64_t SizeSet = -1;
    // The handler's last argument becomes the result of Write, so C - 1 makes a 3-byte write
    // report 2.
    S.SetOnWrite([&](const TOvBytes& B, int32_t O, int32_t C, int32_t& R) {
        Written.assign(B.begin() + O, B.begin() + O + C);
        R = C - 1;
    });
    // What the handler stores at the offset in B must reach the caller's own buffer, as the check
    // of Into[0] shows.
    S.SetOnRead([](TOvBytes& B, int32_t O, int32_t, int32_t& R) {
        B[static_cast<size_t>(O)] = 0x5A;
        R = 1;
    });
    // The handler alone decides the position: 4 * 2 = 8, whatever the origin.
    S.SetOnSeek([](int64_t O, TSeekOrigin, int64_t& P) { P = O * 2; });
    S.SetOnSetSize([&](int64_t N) { SizeSet = N; });
    EXPECT_EQ(S.Write(Data, 3), 2);
    EXPECT_EQ(Written, (TOvBytes{1, 2, 3}));
    EXPECT_EQ(S.Read(Into, 3), 1);
    EXPECT_EQ(Into[0], 0x5A);
    EXPECT_EQ(S.Seek(4, TSeekOrigin::soCurrent), 8);
    S.SetSize(77);
    EXPECT_EQ(SizeSet, 77);
}

TEST(OvGlobalStreams, MemoryBufferStreams) {
    uint8_t Block[8] = {};
    const uint8_t Ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    TOvMemoryBufferStream S(Block, sizeof Block);
    // The block cannot grow: 8 of 10 bytes fit, and the next write, at the end, stores 0.
    EXPECT_EQ(S.Write(Ten, 10), 8);
    EXPECT_EQ(S.Write(Ten, 10), 0);
    EXPECT_EQ(Block[7], 8);
    EXPECT_EQ(S.Size(), 8);
    S.SetPosition(6);
    uint8_t Into[4] = {};
    // From position 6 of 8 only two bytes are left, 7 and 8.
    EXPECT_EQ(S.Read(Into, 4), 2);
    EXPECT_EQ(Into[1], 8);

    const uint8_t Fixed[4] = {4, 3, 2, 1};
    TOvReadOnlyMemoryBufferStream R(Fixed, sizeof Fixed);
    // The refused write does not move the position, so the read that follows still gets all four
    // bytes.
    EXPECT_EQ(R.Write(Ten, 2), 0);
    EXPECT_EQ(R.Read(Into, 4), 4);
    EXPECT_EQ(Into[0], 4);
}

// Each inner scope closes its streams before the next one opens the same files, otherwise the
// sharing rules would refuse the later opens.
TEST_F(TTempDir, FileStreamModes) {
    WriteFile("twenty", 20);
    {
        TOvAppendFileStream Existing(PathOf("twenty"));
        // Appending starts at the end of existing content, so one more byte makes 21.
        EXPECT_EQ(Existing.Position(), 20);
        const uint8_t More = 'm';
        EXPECT_EQ(Existing.Write(&More, 1), 1);
    }
    EXPECT_EQ(std::filesystem::file_size(FDir / "twenty"), 21u);
    {
        TOvAppendFileStream Missing(PathOf("new"));
        EXPECT_EQ(Missing.Position(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(FDir / "new"));
    {
        // A link whose target is missing is followed: the target is created.
        std::filesystem::create_symlink(FDir / "target", FDir / "dangling");
        TOvAppendFileStream ThroughLink(PathOf("dangling"));
        EXPECT_EQ(ThroughLink.Position(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(FDir / "target"));
    {
        TOvFileCreateStream Create(PathOf("twenty"));
        EXPECT_EQ(Create.Size(), 0) << "an existing file is emptied";
        EXPECT_THROW(TOvFileCreateStream Second(PathOf("twenty")), EFCreateError)
            << "the first writer denies writing to others";
        TOvReadFileNonExclusiveStream Reader(PathOf("new"));
    }
    {
        // Two exclusive readers can hold the same file together; what they shut out is a writer.
        TOvReadFileExclusiveStream A(PathOf("new"));
        TOvReadFileExclusiveStream B(PathOf("new"));
        uint8_t Byte;
        EXPECT_EQ(A.Read(&Byte, 1), 0);
        EXPECT_EQ(A.Write(&Byte, 1), 0) << "read-only";
        EXPECT_THROW(TOvAppendFileStream Writer(PathOf("new")), EFOpenError)
            << "readers deny writing";
    }
    EXPECT_THROW(TOvReadFileExclusiveStream(PathOf("missing")), EFOpenError);
}
