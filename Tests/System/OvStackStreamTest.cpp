//===- Tests/System/OvStackStreamTest.cpp - The stream over a connected socket ===//
#include "Orvo/System/OvStackStream.h"

#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/System/OvGlobalStreams.h"
#include "Orvo/System/OvGlobalText.h"
#include "Orvo/System/OvWinsock2.h"
#include "Support/TestExceptions.h"
#include "Support/TestStackSockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Orvo;
using namespace Orvo::Testing;

namespace {

TOvBytes BytesOf(const std::string& AText) {
    return TOvBytes(AText.begin(), AText.end());
}

// A connected loopback pair: the test reads the client end through a
// TOvSocketStream, a peer thread sends on the server end.
class SocketStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        Pair = ConnectedPair(Sockets, Ov_IPv4);
        // The peer closes the server end itself.
        Sockets.Forget(Pair.Server);
    }
    void TearDown() override {
        if (Peer.joinable()) {
            Peer.join();
        }
        if (!PeerClosed) {
            BSDStack().WSCloseSocket(Pair.Server);
        }
    }

    // Sends each piece as its own send, a pause between them so that they
    // arrive as separate receives, then closes the server end when asked.
    void StartPeer(std::vector<std::string> APieces, bool AClose = true) {
        PeerClosed = AClose;
        Peer = std::thread([this, Pieces = std::move(APieces), AClose] {
            for (const std::string& Piece : Pieces) {
                SendAll(Pair.Server, BytesOf(Piece));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (AClose) {
                BSDStack().WSCloseSocket(Pair.Server);
            }
        });
    }

    TStackReference Reference;
    TSockets Sockets;
    TTcpPair Pair;
    std::thread Peer;
    bool PeerClosed = false;
};

std::vector<std::string> OneByteAtATime(const std::string& AText) {
    std::vector<std::string> Pieces;
    for (const char C : AText) {
        Pieces.emplace_back(1, C);
    }
    return Pieces;
}

TEST_F(SocketStreamTest, LinesComeOutWholeAcrossReceivesAndEndAtTheClose) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Pieces;
        int32_t Max;
        std::vector<std::string> Lines;
    };
    const TCase Cases[] = {
        {"one byte at a time", OneByteAtATime("ab\r\ncd\nef"), -1, {"ab", "cd", "ef"}},
        {"CR LF split across sends",
         {"ab\r", "\ncd\r", "\n", "e\r", "\nf"},
         -1,
         {"ab", "cd", "e", "f"}},
        {"lone CR ends a line, also as the last byte", {"ab\r", "cd\r"}, -1, {"ab", "cd"}},
        {"CR CR is an empty line", {"ab\r", "\r", "cd"}, -1, {"ab", "", "cd"}},
        {"maximum in the middle of a line", {"ab", "cdef", "\nxy\n"}, 3, {"abc", "def", "xy"}},
        {"maximum of a line split byte by byte",
         OneByteAtATime("abcdefg\n"),
         3,
         {"abc", "def", "g"}},
        {"close in the middle of a line", {"abc\nde"}, -1, {"abc", "de"}},
        {"empty lines", {"\n\r\n", "\n"}, -1, {"", "", ""}},
        {"CR LF where the line reader's chunk ends",
         {std::string(2047, 'x') + "\r\nz"},
         -1,
         {std::string(2047, 'x'), "z"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TearDown();
        SetUp();
        StartPeer(Case.Pieces);
        TOvSocketStream Stream(Pair.Client);
        for (const std::string& Expected : Case.Lines) {
            string Line;
            ASSERT_TRUE(ReadLnFromStream(&Stream, Line, Case.Max));
            EXPECT_EQ(StringToUtf8(Line), Expected);
        }
        string Line = u"left";
        EXPECT_FALSE(ReadLnFromStream(&Stream, Line, Case.Max));
        EXPECT_TRUE(Line.empty());
        EXPECT_FALSE(ReadLnFromStream(&Stream, Line));
        EXPECT_TRUE(Stream.PeerClosed());
        ExpectRaises<EOvEndOfStream>([&] { ReadLnFromStream(&Stream, -1, true); },
                                     [&](const EOvEndOfStream& E) {
                                         EXPECT_NE(E.Message().find(u"ReadLnFromStream"),
                                                   string::npos);
                                     });
        EXPECT_EQ(ReadLnFromStream(&Stream, -1, false), u"");
    }
}

TEST_F(SocketStreamTest, LinesOfOneByteToOneMebibyte) {
    const size_t Lengths[] = {1, 2, 2047, 2048, 2049, 8191, 8192, 65535, 65536, 65537, 1 << 20};
    std::string Text;
    for (const size_t Length : Lengths) {
        std::string Line(Length, ' ');
        for (size_t I = 0; I < Length; ++I) {
            Line[I] = static_cast<char>('a' + (I * 7 + Length) % 26);
        }
        Text += Line + "\r\n";
    }
    Peer = std::thread([this, Text] {
        SendAll(Pair.Server, BytesOf(Text));
        BSDStack().WSCloseSocket(Pair.Server);
    });
    PeerClosed = true;
    TOvSocketStream Stream(Pair.Client);
    size_t At = 0;
    for (const size_t Length : Lengths) {
        SCOPED_TRACE(Length);
        string Line;
        ASSERT_TRUE(ReadLnFromStream(&Stream, Line, -1, OrvoTextEncoding_ASCII()));
        ASSERT_EQ(Line.size(), Length);
        EXPECT_EQ(StringToUtf8(Line), Text.substr(At, Length));
        At += Length + 2;
        EXPECT_EQ(Stream.Position(), static_cast<int64_t>(At));
    }
    string Line;
    EXPECT_FALSE(ReadLnFromStream(&Stream, Line));
    EXPECT_EQ(Stream.Size(), static_cast<int64_t>(Text.size()));
}

TEST_F(SocketStreamTest, LineOverTheMaximumLeavesItsRestForTheNextCall) {
    const std::string Long(5000, 'q');
    StartPeer({Long.substr(0, 3000), Long.substr(3000) + "\nz\n"});
    TOvSocketStream Stream(Pair.Client);
    string Line = u"left";
    // A maximum of 0 takes nothing and does not move the stream.
    ASSERT_TRUE(ReadLnFromStream(&Stream, Line, 0));
    EXPECT_TRUE(Line.empty());
    EXPECT_EQ(Stream.Position(), 0);
    ASSERT_TRUE(ReadLnFromStream(&Stream, Line, 4096));
    EXPECT_EQ(Line.size(), 4096u);
    EXPECT_EQ(Stream.Position(), 4096);
    ASSERT_TRUE(ReadLnFromStream(&Stream, Line, 4096));
    EXPECT_EQ(Line.size(), 904u);
    EXPECT_EQ(ReadLnFromStream(&Stream, -1, false), u"z");
}

TEST_F(SocketStreamTest, BytesAfterTheLineStayForTheOtherReaders) {
    // "é" in UTF-8 is C3 A9, split across two sends.
    StartPeer({"hello\r\nwor", "ld\xC3", "\xA9", "tail\r", "\n"});
    TOvSocketStream Stream(Pair.Client);
    EXPECT_EQ(ReadLnFromStream(&Stream), u"hello");
    ASSERT_GE(Stream.Fill(5), 5);
    EXPECT_EQ(ReadStringFromStream(&Stream, 5), u"world");
    char16_t C = 0;
    EXPECT_EQ(ReadCharFromStream(&Stream, C, OrvoTextEncoding_UTF8()), 2);
    EXPECT_EQ(C, u'\u00E9');
    TOvBytes Bytes;
    // Exact after Fill, even when the last byte is a CR with more to come.
    ASSERT_GE(Stream.Fill(5), 5);
    EXPECT_EQ(ReadTOvBytesFromStream(&Stream, Bytes, 5), 5);
    EXPECT_EQ(Bytes, BytesOf("tail\r"));
    EXPECT_EQ(ReadCharFromStream(&Stream, C), 1);
    EXPECT_EQ(C, u'\n');
    EXPECT_EQ(ReadCharFromStream(&Stream, C), 0);
    // After the close, a negative count is the rest: nothing.
    EXPECT_EQ(ReadTOvBytesFromStream(&Stream, Bytes, -1), 0);
}

// Before the close the stream reports a size far beyond what it holds; a
// read of everything grows its buffer with what arrives, not by that size.
TEST_F(SocketStreamTest, ReadingEverythingCostsWhatArrivesNotTheReportedSize) {
    const std::string Body(300000, 'x');
    StartPeer({"head\n", Body.substr(0, 100000), Body.substr(100000)});
    TOvSocketStream Stream(Pair.Client);
    EXPECT_EQ(ReadLnFromStream(&Stream), u"head");
    EXPECT_GT(Stream.Size() - Stream.Position(), int64_t(1) << 30) << "no end is known yet";
    TOvBytes Bytes(3, 'a');
    EXPECT_EQ(ReadTOvBytesFromStream(&Stream, Bytes, -1, 3), 300000);
    ASSERT_EQ(Bytes.size(), 300003u);
    EXPECT_EQ(std::string(Bytes.begin() + 3, Bytes.end()), Body);
    EXPECT_EQ(std::string(Bytes.begin(), Bytes.begin() + 3), "aaa");
    EXPECT_LT(Bytes.capacity(), size_t(1) << 24);
}

TEST_F(SocketStreamTest, ReadCharGivesBackWhenTheCloseCutsACharacter) {
    StartPeer({"\xC3"});
    TOvSocketStream Stream(Pair.Client);
    char16_t C = u'x';
    ExpectRaises<EOvException>(
        [&] { ReadCharFromStream(&Stream, C, OrvoTextEncoding_UTF8()); },
        [](const EOvException& E) { EXPECT_EQ(E.Message(), u"Unable to read byte"); });
    EXPECT_EQ(Stream.Position(), 0);
    EXPECT_EQ(C, u'x');
}

TEST_F(SocketStreamTest, SeekMovesOnlyWithinTheWindow) {
    StartPeer({"abcdef"});
    TOvSocketStream Stream(Pair.Client);
    ASSERT_EQ(Stream.Fill(6), 6);
    char Buffer[6] = {};
    ASSERT_EQ(Stream.Read(Buffer, 4), 4);
    EXPECT_EQ(Stream.Seek(-3, TSeekOrigin::soCurrent), 1);
    EXPECT_EQ(Stream.Seek(6, TSeekOrigin::soBeginning), 6);
    ExpectRaises<EStreamError>([&] { Stream.Seek(7, TSeekOrigin::soBeginning); },
                               [](const EStreamError&) {});
    ExpectRaises<EStreamError>([&] { Stream.Seek(-1, TSeekOrigin::soBeginning); },
                               [](const EStreamError&) {});
    EXPECT_EQ(Stream.Position(), 6);
    EXPECT_EQ(Stream.Seek(-2, TSeekOrigin::soEnd), 4);
}

TEST_F(SocketStreamTest, ReceiveTimeOutRaises10060AndTheStreamGoesOn) {
    const Win::DWORD TimeOut = 100;
    ASSERT_EQ(Orvo::setsockopt(Pair.Client, Win::SOL_SOCKET, Win::SO_RCVTIMEO,
                               reinterpret_cast<const char*>(&TimeOut), sizeof TimeOut),
              0);
    TOvSocketStream Stream(Pair.Client);
    string Line;
    ExpectRaises<EOvSocketError>([&] { ReadLnFromStream(&Stream, Line); },
                                 [](const EOvSocketError& E) { EXPECT_EQ(E.LastError(), 10060); });
    // Half a line, then the time-out: seeking back reads the half again.
    SendAll(Pair.Server, BytesOf("ha"));
    const int64_t Start = Stream.Position();
    ExpectRaises<EOvSocketError>([&] { ReadLnFromStream(&Stream, Line); },
                                 [](const EOvSocketError& E) { EXPECT_EQ(E.LastError(), 10060); });
    EXPECT_EQ(Stream.Seek(Start, TSeekOrigin::soBeginning), 0);
    StartPeer({"lf\nlate\n"});
    EXPECT_EQ(ReadLnFromStream(&Stream), u"half");
    EXPECT_EQ(ReadLnFromStream(&Stream), u"late");
}

TEST_F(SocketStreamTest, ResetRaises10054) {
    const Win::linger Abort{1, 0};
    ASSERT_EQ(Orvo::setsockopt(Pair.Server, Win::SOL_SOCKET, Win::SO_LINGER,
                               reinterpret_cast<const char*>(&Abort), sizeof Abort),
              0);
    StartPeer({});
    Peer.join();
    TOvSocketStream Stream(Pair.Client);
    string Line;
    ExpectRaises<EOvSocketError>([&] { ReadLnFromStream(&Stream, Line); },
                                 [](const EOvSocketError& E) { EXPECT_EQ(E.LastError(), 10054); });
}

TEST_F(SocketStreamTest, WritesAreGatheredAndSentWhole) {
    PeerClosed = false;
    std::string Big(1 << 20, 'w');
    for (size_t I = 0; I < Big.size(); ++I) {
        Big[I] = static_cast<char>('a' + I % 23);
    }
    const std::string Expected = "HELO there\r\n" + Big + "end";
    TOvBytes Got;
    Peer = std::thread([&] { Got = ReceiveExactly(Pair.Server, Expected.size()); });
    {
        TOvSocketStream Stream(Pair.Client, 64);
        WriteStringToStream(&Stream, u"HELO there\r\n");
        EXPECT_EQ(Stream.PendingWrite(), 12);
        WriteTOvBytesToStream(&Stream, BytesOf(Big));
        EXPECT_EQ(Stream.PendingWrite(), 0);
        WriteStringToStream(&Stream, u"end");
        EXPECT_EQ(Stream.PendingWrite(), 3);
    } // freeing the stream sends the rest
    Peer.join();
    EXPECT_EQ(Got, BytesOf(Expected));
}

TEST_F(SocketStreamTest, PendingWritesGoOutBeforeAReadWaits) {
    // An echo peer: replies only after it has the request.
    PeerClosed = true;
    Peer = std::thread([this] {
        const TOvBytes Request = ReceiveExactly(Pair.Server, 5);
        TOvBytes Reply = BytesOf("re:");
        Reply.insert(Reply.end(), Request.begin(), Request.end());
        SendAll(Pair.Server, Reply);
        BSDStack().WSCloseSocket(Pair.Server);
    });
    TOvSocketStream Stream(Pair.Client);
    WriteStringToStream(&Stream, u"ping\n");
    EXPECT_EQ(ReadLnFromStream(&Stream), u"re:ping");
}

TEST_F(SocketStreamTest, FailedSendRaisesAndKeepsTheUnsentBytes) {
    BSDStack().WSShutdown(Pair.Client, 1); // no more sending on this end
    TOvSocketStream Stream(Pair.Client, 1024);
    WriteStringToStream(&Stream, u"lost");
    ExpectRaises<EOvSocketError>([&] { Stream.Flush(); }, [](const EOvSocketError&) {});
    EXPECT_EQ(Stream.PendingWrite(), 4);
}

} // namespace
