//===- Tests/System/OvGlobalTextTest.cpp - Text over buffers and streams -===//
#include "Orvo/System/OvGlobalText.h"

#include "Orvo/Rtl/RtlStreams.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

using namespace Orvo;

namespace {

/// Sets GOvDefaultTextEncoding for one test and restores it afterwards.
class TDefaultEncoding {
public:
    // FSaved takes the old default in the initializer list, before the body overwrites it; the
    // destructor has only this copy to restore from.
    explicit TDefaultEncoding(OvTextEncodingType AType) : FSaved(GOvDefaultTextEncoding) {
        GOvDefaultTextEncoding = AType;
    }
    ~TDefaultEncoding() { GOvDefaultTextEncoding = FSaved; }

private:
    OvTextEncodingType FSaved;
};

// The copy has the length of the view. A literal passed here is measured up to its first zero
// byte, so a text with an embedded zero would need an explicit length.
TBytesStream StreamOf(std::string_view AText) {
    return TBytesStream(TBytes(AText.begin(), AText.end()));
}

} // namespace

TEST(OvGlobalText, ToBytesRangesAndTheDefaultEncoding) {
    EXPECT_TRUE(ToBytes(string()).empty());
    // Starts count from 1 and -1 means up to the end. For three characters a start of 4 is
    // therefore still accepted and gives nothing, while 0 raises.
    EXPECT_TRUE(ToBytes(u"abc", -1, 4).empty()) << "a start one past the end";
    EXPECT_THROW(ToBytes(u"abc", -1, 0), EAssertionFailed);
    // The length comes before the start: two characters from the second one are b and c, 0x62 and
    // 0x63.
    EXPECT_EQ(ToBytes(u"abc", 2, 2, OrvoTextEncoding_ASCII()), (TOvBytes{0x62, 0x63}));
    EXPECT_EQ(ToBytes(u'\u00E9'), (TOvBytes{0x3F})) << "ASCII while the default is unchanged";
    {
        // The inner block ends the override before the checks that follow it.
        TDefaultEncoding Utf8(encUTF8);
        // U+00E9 is binary 11 101001, which UTF-8 spreads over 110 00011 and 10 101001, that is C3
        // A9.
        EXPECT_EQ(ToBytes(u'\u00E9'), (TOvBytes{0xC3, 0xA9}));
    }
    TOvTextEncodingRef Caller;
    ToBytes(u"x", Caller);
    EXPECT_FALSE(Caller) << "the caller's reference is not filled";
}

TEST(OvGlobalText, WritingIntoExistingBuffers) {
    TOvBytes Buffer{0x41};
    AppendString(Buffer, u"xy", -1, OrvoTextEncoding_UTF16LE());
    EXPECT_EQ(Buffer, (TOvBytes{0x41, 0x78, 0x00, 0x79, 0x00}));

    // The filler 0xEE occurs in none of the encoded texts, so a byte that was not written stays
    // recognisable.
    TOvBytes Two(2, 0xEE), Three(3, 0xEE);
    Testing::ExpectRaises<Exception>(
        [&] { CopyTOvString(u"abc", Two, 0, -1, OrvoTextEncoding_ASCII()); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"Invalid destination array"); });
    // Three bytes do not fit into two. The filler is intact, so a refused copy leaves no partial
    // text behind.
    EXPECT_EQ(Two, TOvBytes(2, 0xEE));
    CopyTOvString(u"abc", Three, 0, -1, OrvoTextEncoding_ASCII());
    EXPECT_EQ(Three, (TOvBytes{'a', 'b', 'c'}));
    // The source start counts from 1 but the destination index from 0: the third character, c,
    // replaces the byte at index 0.
    CopyTOvString(u"abc", 3, Three, 0, 1, OrvoTextEncoding_ASCII());
    EXPECT_EQ(Three, (TOvBytes{'c', 'b', 'c'}));

    CopyTOvChar(u'z', Three, 2);
    EXPECT_EQ(Three, (TOvBytes{'c', 'b', 'z'}));
    EXPECT_THROW(CopyTOvChar(u'z', Three, 3), Exception);

    TOvBytes One{0};
    // The character needs two bytes and the array has one, so the call raises and the byte keeps
    // its value.
    EXPECT_THROW(ToBytesF(One, u'\u00E9', OrvoTextEncoding_UTF8()), EAssertionFailed);
    EXPECT_EQ(One, TOvBytes{0});
    TOvBytes Four(4, 0xEE);
    // A larger array is not shortened or cleared: the two encoded bytes go to the front and the
    // rest keeps its content.
    ToBytesF(Four, u'\u00E9', OrvoTextEncoding_UTF8());
    EXPECT_EQ(Four, (TOvBytes{0xC3, 0xA9, 0xEE, 0xEE}));
}

TEST(OvGlobalText, BytesToStringAndBytesToChar) {
    // Byte indexes count from 0 here. A start beyond the end gives the empty text, whereas a
    // negative one raises.
    EXPECT_EQ(BytesToString(TOvBytes{1, 2, 3}, 5), u"");
    EXPECT_THROW(BytesToString(TOvBytes{1}, -1), EAssertionFailed);
    EXPECT_EQ(BytesToString(TOvBytes{'a', 'b', 'c'}, 1, 1), u"b");

    const TOvBytes Text{0xC3, 0xA9, 0x41};
    auto Utf8 = OrvoTextEncoding_UTF8();
    char16_t C = 0;
    // The result is the number of bytes used, so a caller can add it to the index: 0 + 2 leads to
    // the A at index 2, and 2 + 1 = 3 is the end, where a further call raises.
    EXPECT_EQ(BytesToChar(Text, C, 0, Utf8), 2);
    EXPECT_EQ(C, u'\u00E9');
    EXPECT_EQ(BytesToChar(Text, C, 2, Utf8), 1);
    EXPECT_EQ(C, u'A');
    EXPECT_THROW(BytesToChar(Text, C, 3, Utf8), EAssertionFailed);
    EXPECT_THROW(BytesToChar(TOvBytes{0xF0, 0x9F, 0x98, 0x80}, 0, Utf8), EAssertionFailed)
        << "a character outside the basic plane is two code units";
    EXPECT_EQ(BytesToChar(TOvBytes{0x00, 0x42}, 0, OrvoTextEncoding_UTF16BE()), u'B');
}

TEST(OvGlobalText, StringsThroughStreams) {
    TMemoryStream Stream;
    // The start of 2 skips the h. The accented letter takes two bytes and "llo" three, which makes
    // the size 5.
    WriteStringToStream(&Stream, u"h\u00E9llo", -1, 2, OrvoTextEncoding_UTF8());
    EXPECT_EQ(Stream.Size(), 5);
    Stream.SetPosition(0);
    // The length counts bytes, not characters: two bytes give one letter. Then -1 reads the rest,
    // and at the end a request for 10 bytes gives the empty text without raising.
    EXPECT_EQ(ReadStringFromStream(&Stream, 2, OrvoTextEncoding_UTF8()), u"\u00E9");
    EXPECT_EQ(ReadStringFromStream(&Stream, -1, OrvoTextEncoding_UTF8()), u"llo");
    EXPECT_EQ(ReadStringFromStream(&Stream, 10, OrvoTextEncoding_UTF8()), u"");
}

TEST(OvGlobalText, ReadCharFromStream) {
    auto Utf8 = OrvoTextEncoding_UTF8();
    char16_t C = u'?';
    auto Both = StreamOf("\xC3\xA9");
    EXPECT_EQ(ReadCharFromStream(&Both, C, Utf8), 2);
    EXPECT_EQ(C, u'\u00E9');
    EXPECT_EQ(Both.Position(), 2);

    auto Half = StreamOf("\xC3");
    // The marker is set again because the first reading replaced it; otherwise the check after the
    // failure could not show that C was left alone.
    C = u'?';
    // C3 announces a second byte that the stream does not have. Unlike the empty stream below,
    // which just returns 0, a character cut short raises.
    Testing::ExpectRaises<EOvException>(
        [&] { ReadCharFromStream(&Half, C, Utf8); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"Unable to read byte"); });
    EXPECT_EQ(Half.Position(), 0) << "position restored";
    EXPECT_EQ(C, u'?');

    TBytesStream Empty;
    EXPECT_EQ(ReadCharFromStream(&Empty, C, Utf8), 0);
    EXPECT_EQ(C, u'?');
}

TEST(OvGlobalText, ReadLnFromStreamLineEnds) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        int32_t Max;
        std::vector<string> Lines;      ///< the lines of successive calls until false
        std::vector<int64_t> Positions; ///< the position after each call
    };
    // In "ab\r\rcd" the first CR ends "ab" at 3 and the second ends an empty line at 4. With a
    // maximum of 3, "abcdef\n" is cut at 3 with no line end consumed, but "abc\r\n" also consumes
    // the line end directly behind the third character, hence 5.
    const TCase Cases[] = {
        {"CR LF", "ab\r\ncd", -1, {u"ab", u"cd"}, {4, 6}},
        {"lone CR, CR", "ab\r\rcd", -1, {u"ab", u"", u"cd"}, {3, 4, 6}},
        {"LF and trailing LF", "ab\ncd\n", -1, {u"ab", u"cd"}, {3, 6}},
        {"maximum 3", "abcdef\n", 3, {u"abc", u"def"}, {3, 7}},
        {"maximum met exactly", "abc\r\nd", 3, {u"abc", u"d"}, {5, 6}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Stream = StreamOf(C.Bytes);
        for (size_t I = 0; I < C.Lines.size(); ++I) {
            string Line = u"junk";
            ASSERT_TRUE(ReadLnFromStream(&Stream, Line, C.Max));
            EXPECT_EQ(Line, C.Lines[I]);
            EXPECT_EQ(Stream.Position(), C.Positions[I]);
        }
        // The call after the last line must return false and still clear the old text. A trailing
        // LF therefore does not produce an extra empty line.
        string Line = u"junk";
        EXPECT_FALSE(ReadLnFromStream(&Stream, Line, C.Max));
        EXPECT_EQ(Line, u"");
    }
}

TEST(OvGlobalText, ReadLnFromStreamChunkBoundariesAndMaxima) {
    // With 2047 characters the CR is byte 2048, the last of the first chunk, and the LF opens the
    // next one. A CR LF pair counts as one line end only when both bytes are in the same chunk.
    std::string Bytes(2047, 'x');
    Bytes += "\r\nnext";
    auto Split = StreamOf(Bytes);
    string Line;
    ASSERT_TRUE(ReadLnFromStream(&Split, Line));
    EXPECT_EQ(Line.size(), 2047u);
    EXPECT_EQ(Split.Position(), 2048) << "the CR closes the chunk; its LF stays";
    ASSERT_TRUE(ReadLnFromStream(&Split, Line));
    EXPECT_EQ(Line, u"") << "the LF after the chunk is an empty line";
    ASSERT_TRUE(ReadLnFromStream(&Split, Line));
    EXPECT_EQ(Line, u"next");

    // The maximum of 4096 spans two chunks of 2048. The next call takes the remaining 5000 - 4096
    // = 904 characters, which end with the stream instead of a line end.
    auto Long = StreamOf(std::string(5000, 'y'));
    ASSERT_TRUE(ReadLnFromStream(&Long, Line, 4096));
    EXPECT_EQ(Line, string(4096, u'y'));
    EXPECT_EQ(Long.Position(), 4096);
    ASSERT_TRUE(ReadLnFromStream(&Long, Line));
    EXPECT_EQ(Line.size(), 904u);

    auto Three = StreamOf(std::string(3000, 'z') + "\n" + "w");
    ASSERT_TRUE(ReadLnFromStream(&Three, Line));
    EXPECT_EQ(Line, string(3000, u'z')) << "a line spread over two chunks";
    EXPECT_EQ(Three.Position(), 3001);

    // The call succeeds without consuming anything, so a loop that reads until false would never
    // finish with this maximum.
    auto Zero = StreamOf("abc\n");
    ASSERT_TRUE(ReadLnFromStream(&Zero, Line, 0));
    EXPECT_EQ(Line, u"");
    EXPECT_EQ(Zero.Position(), 0) << "a maximum of 0 does not move the stream";

    auto Utf8 = StreamOf("\xC3\xA9t\xC3\xA9\r\n");
    ASSERT_TRUE(ReadLnFromStream(&Utf8, Line, -1, OrvoTextEncoding_UTF8()));
    EXPECT_EQ(Line, u"\u00E9t\u00E9");
    EXPECT_THROW(ReadLnFromStream(nullptr, Line), EAssertionFailed);
}

TEST(OvGlobalText, ReadLnFromStreamAtTheEnd) {
    auto Stream = StreamOf("ab");
    Stream.SetPosition(2);
    // With false as the last argument the end of the stream gives the empty text, which looks the
    // same as an empty line; with true it raises.
    EXPECT_EQ(ReadLnFromStream(&Stream, -1, false), u"");
    Testing::ExpectRaises<EOvEndOfStream>(
        [&] { ReadLnFromStream(&Stream, -1, true); },
        [](const auto& E) {
            EXPECT_EQ(E.Message(), u"End of stream: Class ReadLnFromStream at 2");
            EXPECT_EQ(E.ClassName(), u"EOvEndOfStream");
        });
    Stream.SetPosition(9);
    string Line = u"x";
    EXPECT_FALSE(ReadLnFromStream(&Stream, Line)) << "past the end";
}

TEST(OvGlobalText, ReadLnFromStreamOverOtherStreams) {
    // The same lines from a stream that is not a memory stream, and from a
    // memory stream at a negative position.
    TOvBytes Data;
    // A line end follows the letters 699, 1399, 2099 and 2799, giving four lines of 700 characters
    // and a last one of 200, all below the maximum of 1000 used below.
    for (int I = 0; I < 3000; ++I) {
        Data.push_back(static_cast<uint8_t>('a' + I % 26));
        if (I % 700 == 699) {
            Data.push_back('\r');
            Data.push_back('\n');
        }
    }
    // It derives from TStream directly and forwards the three operations, so the reader gets the
    // bytes only through Read and Seek.
    class TOnlyStream : public TStream {
    public:
        explicit TOnlyStream(TBytes ABytes) : FInner(std::move(ABytes)) {}
        int32_t Read(void* B, int32_t C) override { return FInner.Read(B, C); }
        int32_t Write(const void* B, int32_t C) override { return FInner.Write(B, C); }
        int64_t Seek(int64_t O, TSeekOrigin R) override { return FInner.Seek(O, R); }

    private:
        TBytesStream FInner;
    };
    TOnlyStream Plain(Data);
    TBytesStream Memory(Data);
    string A, B;
    for (;;) {
        const bool GotA = ReadLnFromStream(&Plain, A, 1000);
        const bool GotB = ReadLnFromStream(&Memory, B, 1000);
        // Result, text and position are compared after each call, including the final false one,
        // so leaving the loop on GotA alone is enough.
        ASSERT_EQ(GotA, GotB);
        ASSERT_EQ(A, B);
        ASSERT_EQ(Plain.Position(), Memory.Position());
        if (!GotA) {
            break;
        }
    }
    // A negative position still returns true with an empty line, unlike a position past the end,
    // which returns false.
    Memory.SetPosition(-5);
    string Line = u"x";
    EXPECT_TRUE(ReadLnFromStream(&Memory, Line));
    EXPECT_EQ(Line, u"") << "nothing is read before the block";
}
