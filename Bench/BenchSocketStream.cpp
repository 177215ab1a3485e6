//===- Bench/BenchSocketStream.cpp - Lines from a socket: the stream beside a hand-made reader ===//
//
// A block of CR LF lines goes over a loopback connection and is read back
// line by line: through TOvSocketStream and ReadLnFromStream, and through the
// reader a program writes by hand (receive into a buffer, look for the line
// feed, drop the CR, widen the bytes into a string). Both sides send the same
// block the same way, receive the same bytes and make the same strings.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/System/OvGlobalText.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackStream.h"

#include "Support/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Orvo;

struct TConnection {
    TOvStackSocketHandle Client = Ov_INVALID_SOCKET;
    TOvStackSocketHandle Server = Ov_INVALID_SOCKET;
};

TConnection Connect() {
    const TOvStackSocketHandle Listener = GStack->NewSocketHandle(1, 6, Ov_IPv4, false);
    GStack->Bind(Listener, u"127.0.0.1", 0, Ov_IPv4);
    GStack->Listen(Listener, 1);
    string IP;
    uint16_t Port = 0;
    GStack->GetSocketName(Listener, IP, Port);
    TConnection Result;
    Result.Client = GStack->NewSocketHandle(1, 6, Ov_IPv4, false);
    GStack->Connect(Result.Client, u"127.0.0.1", Port, Ov_IPv4);
    Result.Server = GStack->Accept(Listener, IP, Port);
    GStack->Disconnect(Listener);
    return Result;
}

/// ALines lines of ALength bytes, each ended by CR LF.
TOvBytes Lines(int32_t ALines, int32_t ALength) {
    TOvBytes Block;
    for (int32_t Line = 0; Line < ALines; ++Line) {
        for (int32_t I = 0; I < ALength; ++I) {
            Block.push_back(static_cast<uint8_t>('a' + (Line + I) % 26));
        }
        Block.push_back('\r');
        Block.push_back('\n');
    }
    return Block;
}

void SendAll(TOvStackSocketHandle ASocket, const TOvBytes& ABlock) {
    const auto Size = static_cast<int32_t>(ABlock.size());
    for (int32_t Sent = 0; Sent < Size;) {
        Sent += GStack->Send(ASocket, ABlock, Sent, Size - Sent);
    }
}

/// The reader programs wrote by hand: what has arrived in a buffer, a line
/// is what comes before the next LF, without a CR before it.
class THandReader {
public:
    explicit THandReader(TOvStackSocketHandle ASocket) : FSocket(ASocket), FChunk(65536) {}

    void Line(string& VLine) {
        for (;;) {
            const auto Begin = FPending.begin() + static_cast<ptrdiff_t>(FAt);
            const auto End = std::find(Begin, FPending.end(), uint8_t{'\n'});
            if (End != FPending.end()) {
                const auto Last = End != Begin && *(End - 1) == '\r' ? End - 1 : End;
                VLine.assign(Begin, Last); // each byte one character, as the 8-bit encoding
                FAt = static_cast<size_t>(End - FPending.begin()) + 1;
                return;
            }
            FPending.erase(FPending.begin(), Begin);
            FAt = 0;
            const int32_t N = GStack->Receive(FSocket, FChunk);
            FPending.insert(FPending.end(), FChunk.begin(), FChunk.begin() + N);
        }
    }

private:
    TOvStackSocketHandle FSocket;
    TOvBytes FChunk;
    TOvBytes FPending;
    size_t FAt = 0;
};

void AddPairs() {
    struct TShape {
        const char* Name;
        int32_t Lines;
        int32_t Length;
    };
    static const TShape Shapes[] = {{"ReadLnFromStream socket 64 x 80 B", 64, 80},
                                    {"ReadLnFromStream socket 8 x 4000 B", 8, 4000}};
    for (const TShape& Shape : Shapes) {
        const TConnection Connection = Connect();
        const TOvBytes Block = Lines(Shape.Lines, Shape.Length);
        auto Stream = std::make_shared<TOvSocketStream>(Connection.Server);
        auto Hand = std::make_shared<THandReader>(Connection.Server);
        const int32_t Count = Shape.Lines;
        const TOvTextEncodingRef Encoding = OrvoTextEncoding_8Bit();
        BenchPairs::AddPair(
            Shape.Name, "hand-made recv and LF search", 0.9,
            [=] {
                SendAll(Connection.Client, Block);
                string Line;
                for (int32_t I = 0; I < Count; ++I) {
                    ReadLnFromStream(Stream.get(), Line, -1, Encoding);
                    benchmark::DoNotOptimize(Line.data());
                }
            },
            [=] {
                SendAll(Connection.Client, Block);
                string Line;
                for (int32_t I = 0; I < Count; ++I) {
                    Hand->Line(Line);
                    benchmark::DoNotOptimize(Line.data());
                }
            });
    }
}

} // namespace

int main(int argc, char** argv) {
    TOvSystemScope System;
    TOvStackUsage Usage;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    AddPairs();
    BenchPairs::RunPairs("BenchSocketStream");
    benchmark::Shutdown();
    BenchPairs::Pairs().clear(); // the streams go while the stack is there
    return 0;
}
