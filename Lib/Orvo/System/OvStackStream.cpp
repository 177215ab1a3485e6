//===- Orvo/System/OvStackStream.cpp - A runtime stream over a connected socket -===//
#include "Orvo/System/OvStackStream.h"

#include "Orvo/System/OvGlobalFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Orvo {

namespace {

constexpr uint8_t kCarriageReturn = 13;

} // namespace

TOvSocketStream::TOvSocketStream(TOvStackSocketHandle ASocket, int32_t AWriteBufferSize)
    : FSocket(ASocket), FWriteCapacity(static_cast<size_t>(std::max(AWriteBufferSize, 0))) {}

TOvSocketStream::~TOvSocketStream() {
    try {
        Flush();
    } catch (...) {
        // A destructor cannot raise; Flush before freeing reports the failure.
    }
}

void TOvSocketStream::Compact() {
    // Bytes before this stay for readers that give back what they read ahead.
    const int64_t Keep = std::max(FBase, FPosition - kOvSocketStreamKeepBehind);
    const size_t Drop = static_cast<size_t>(Keep - FBase);
    // Only when the drop is worth the move: at most as many bytes move as are
    // dropped, so the copying stays in proportion to what was received.
    if (Drop >= static_cast<size_t>(kOvSocketStreamReceiveSize) && Drop * 2 >= FWindow.size()) {
        FWindow.erase(FWindow.begin(), FWindow.begin() + static_cast<ptrdiff_t>(Drop));
        FBase = Keep;
    }
}

void TOvSocketStream::ReceiveMore() {
    Flush();
    if (FReceiveBuffer.empty()) {
        FReceiveBuffer.resize(kOvSocketStreamReceiveSize);
    }
    Compact();
    const int32_t N = GStack->CheckForSocketError(GStack->Receive(FSocket, FReceiveBuffer));
    if (N <= 0) {
        FClosed = true;
        return;
    }
    FWindow.insert(FWindow.end(), FReceiveBuffer.begin(), FReceiveBuffer.begin() + N);
}

int32_t TOvSocketStream::Read(void* ABuffer, int32_t ACount) {
    if (ACount <= 0) {
        return 0;
    }
    for (;;) {
        const int64_t Have = Buffered();
        if (Have == 0) {
            if (FClosed) {
                return 0;
            }
            ReceiveMore();
            continue;
        }
        int64_t N = std::min<int64_t>(ACount, Have);
        // A CR that would end the bytes handed out may be the first half of a
        // CR LF: it stays for the next read, so the line reader sees the pair
        // together. Not for one-byte reads, nor within what Fill asked for.
        const bool MayFollow = N < Have || !FClosed;
        if (ACount > 1 && MayFollow && FPosition + N > FExactEnd &&
            ByteAt(FPosition + N - 1) == kCarriageReturn) {
            if (N == 1) {
                ReceiveMore();
                continue;
            }
            --N;
        }
        std::memcpy(ABuffer, FWindow.data() + (FPosition - FBase), static_cast<size_t>(N));
        FPosition += N;
        return static_cast<int32_t>(N);
    }
}

int32_t TOvSocketStream::Write(const void* ABuffer, int32_t ACount) {
    if (ACount <= 0) {
        return 0;
    }
    const auto* Bytes = static_cast<const uint8_t*>(ABuffer);
    FWriteBuffer.insert(FWriteBuffer.end(), Bytes, Bytes + ACount);
    if (FWriteBuffer.size() >= FWriteCapacity) {
        Flush();
    }
    return ACount;
}

void TOvSocketStream::Flush() {
    size_t Sent = 0;
    try {
        while (Sent < FWriteBuffer.size()) {
            const int32_t Chunk = static_cast<int32_t>(
                std::min<size_t>(FWriteBuffer.size() - Sent, std::numeric_limits<int32_t>::max()));
            const int32_t N = GStack->CheckForSocketError(
                GStack->Send(FSocket, FWriteBuffer, static_cast<int32_t>(Sent), Chunk));
            if (N <= 0) {
                EWriteError::Toss(u"Stream write error");
            }
            Sent += static_cast<size_t>(N);
        }
    } catch (...) {
        FWriteBuffer.erase(FWriteBuffer.begin(),
                           FWriteBuffer.begin() + static_cast<ptrdiff_t>(Sent));
        throw;
    }
    FWriteBuffer.clear();
}

int64_t TOvSocketStream::Fill(int64_t ACount) {
    FExactEnd = std::max(FExactEnd, FPosition + std::max<int64_t>(ACount, 0));
    while (Buffered() < ACount && !FClosed) {
        ReceiveMore();
    }
    return Buffered();
}

int64_t TOvSocketStream::Size() {
    while (Buffered() == 0 && !FClosed) {
        ReceiveMore();
    }
    if (FClosed) {
        return WindowEnd();
    }
    return FPosition + std::numeric_limits<int32_t>::max();
}

int64_t TOvSocketStream::Seek(int64_t AOffset, TSeekOrigin AOrigin) {
    int64_t Target = AOffset;
    if (AOrigin == TSeekOrigin::soCurrent) {
        Target = FPosition + AOffset;
    } else if (AOrigin == TSeekOrigin::soEnd) {
        Target = Size() + AOffset;
    }
    if (Target == FPosition) {
        return FPosition;
    }
    if (Target < FBase || Target > WindowEnd()) {
        EStreamError::Toss(OrvoFormat(u"Seek to %d outside the buffered window %d to %d of a "
                                      u"socket stream",
                                      {Target, FBase, WindowEnd()}));
    }
    FPosition = Target;
    return FPosition;
}

} // namespace Orvo
