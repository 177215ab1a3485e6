//===- Fuzz/FuzzSocketStream.cpp - Lines from a socket stream in arbitrary receives ===//
//
// Byte 0 seeds the sizes of the receives, byte 1 picks a maximum line
// length; the rest is what the peer sends before it closes. A stack of this
// file hands the bytes to TOvSocketStream in receives of those sizes (from
// one byte to a few thousand), so no socket is needed. Every line and every
// position must be those of a plain model of the rules on a socket, where
// the receives and the reader's chunks must not matter: LF, CR LF and a lone
// CR end a line and are never part of it; a line longer than the maximum is
// cut there and its rest stays for the next call; the last bytes before the
// close are a line of their own; after them the reader reports the end.
// The same bytes in one receive must give the same lines.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/System/OvGlobalText.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace Orvo;

namespace {

void Check(bool ACondition) {
    if (!ACondition) {
        std::abort();
    }
}

/// What the fake peer sends, and how it cuts it into receives.
struct TPeer {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t At = 0;
    std::minstd_rand Sizes;
    bool OneReceive = false;
};
TPeer gPeer;

/// A stack whose Receive hands out the peer's bytes in pieces and 0 at the end.
class TFuzzStack : public TOvStack {
public:
    int32_t Receive(TOvStackSocketHandle, TOvBytes& VBuffer) override {
        const size_t Left = gPeer.Size - gPeer.At;
        size_t N = std::min(Left, VBuffer.size());
        if (!gPeer.OneReceive) {
            // Mostly small pieces, now and then a large one.
            const uint32_t Pick = static_cast<uint32_t>(gPeer.Sizes());
            N = std::min<size_t>(N, Pick % 8 == 0 ? 1 + Pick % 5000 : 1 + Pick % 7);
        }
        std::memcpy(VBuffer.data(), gPeer.Data + gPeer.At, N);
        gPeer.At += N;
        return static_cast<int32_t>(N);
    }
    int32_t Send(TOvStackSocketHandle, const TOvBytes&, int32_t, int32_t ASize) override {
        return ASize;
    }
};

/// One line by the rules: its bytes and the position after it; false at the end.
bool ModelLine(const uint8_t* AData, size_t ASize, size_t& VPosition, int32_t AMax,
               std::vector<uint8_t>& VLine) {
    VLine.clear();
    if (VPosition >= ASize) {
        return false;
    }
    const size_t Max = AMax < 0 ? size_t{INT32_MAX} : static_cast<size_t>(AMax);
    size_t End = VPosition;
    while (End < ASize && AData[End] != 10 && AData[End] != 13) {
        ++End;
    }
    if (End - VPosition > Max) {
        VLine.assign(AData + VPosition, AData + VPosition + Max);
        VPosition += Max;
        return true;
    }
    VLine.assign(AData + VPosition, AData + End);
    VPosition = End;
    if (End < ASize) {
        VPosition += AData[End] == 13 && End + 1 < ASize && AData[End + 1] == 10 ? 2 : 1;
    }
    return true;
}

/// Reads every line of the peer's bytes through a socket stream and checks
/// each against the model.
void ReadAll(const uint8_t* AData, size_t ASize, uint8_t ASeed, int32_t AMax, bool AOneReceive) {
    gPeer = TPeer{AData, ASize, 0, std::minstd_rand(ASeed + 1u), AOneReceive};
    TOvSocketStream Stream(1);
    const TOvTextEncodingRef Encoding = OrvoTextEncoding_8Bit();
    size_t ModelPosition = 0;
    std::vector<uint8_t> ModelBytes;
    for (;;) {
        string Line;
        const bool Got = ReadLnFromStream(&Stream, Line, AMax, Encoding);
        Check(ModelLine(AData, ASize, ModelPosition, AMax, ModelBytes) == Got);
        if (!Got) {
            Check(Line.empty() && Stream.PeerClosed());
            Check(Stream.Position() == static_cast<int64_t>(ASize));
            Check(!ReadLnFromStream(&Stream, Line, AMax, Encoding)); // the end stays
            return;
        }
        Check(Stream.Position() == static_cast<int64_t>(ModelPosition));
        Check(Line.size() == ModelBytes.size());
        for (size_t I = 0; I < Line.size(); ++I) {
            Check(Line[I] == ModelBytes[I]);
        }
        if (AMax == 0 && ModelBytes.empty() && ModelPosition < ASize) {
            return; // a maximum of 0 takes nothing and makes no progress
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Orvo::Initialize();
    SetStackClass(TOvStackClass::Of<TFuzzStack>());
    TOvStack::IncUsage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize < 2 || ASize > 1 << 16) {
        return 0;
    }
    const int32_t Max = AData[1] == 0xFF ? -1 : AData[1] * 13;
    ReadAll(AData + 2, ASize - 2, AData[0], Max, false);
    ReadAll(AData + 2, ASize - 2, AData[0], Max, true);
    return 0;
}
