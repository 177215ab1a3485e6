//===- Orvo/System/OvStackStream.h - A runtime stream over a connected socket -===//
//
// Part of unit OvStack: TOvSocketStream, a TStream over a connected stream
// socket of GStack. It keeps what it receives in a window, so that the
// library's readers (ReadLnFromStream, ReadCharFromStream,
// ReadStringFromStream, ReadTOvBytesFromStream), which read ahead and give
// back by setting the position, work on a socket as on a file; writes are
// gathered in a buffer and sent whole.
//
// What the stream operations mean on a socket:
// - Position is the number of bytes taken from the connection since the
//   stream was made: what was read, less what was given back.
// - Size, before the peer has closed, is the position plus the largest 32-bit
//   count (2^31 - 1): there is no end yet. It first waits (one receive, the
//   socket's receive time-out applies) when nothing is buffered, so that a
//   peer that has closed is seen as the end. After the close, Size is the
//   number of bytes the connection carried; Position reaching it is the end,
//   where the readers answer as at the end of a file.
//   A negative count (read "everything") therefore reads until the peer
//   closes; the readers grow their buffer with what arrives, not by the
//   reported size. To read a known count, ask for it, and call Fill first to
//   wait for all of it.
// - Seek moves within the window: every byte after the start of the window
//   up to the last one received. The window keeps at least
//   kOvSocketStreamKeepBehind bytes behind the position (more than any reader
//   gives back); a target outside it raises EStreamError and leaves the
//   position. Seeking from the end waits for the size as above.
// - SetSize does nothing.
// - Read blocks until at least one byte is there or the peer has closed (0),
//   then returns at most what is buffered: a short count is normal. A carriage
//   return that would be the last byte handed out is kept for the next read
//   while a byte may follow it (a read of more than one byte that has only
//   the CR waits for its follower), so that a CR LF split across receives or
//   across the line reader's chunks ends one line, never a line and an empty
//   one. Reads within the bytes the last Fill asked for are exact: Fill(N)
//   and then ReadTOvBytesFromStream or ReadStringFromStream of N bytes give
//   all N.
// - Write gathers bytes in the write buffer and sends it whole (as many send
//   calls as it takes) when it is full, on Flush, before the stream waits to
//   receive (so a request is out before its reply is awaited), and when the
//   stream is freed.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlStreams.h"
#include "Orvo/System/OvStack.h"

namespace Orvo {

/// The bytes behind the position that the window always keeps for readers
/// that give back what they read ahead.
constexpr int32_t kOvSocketStreamKeepBehind = 8192;
/// The most bytes one receive asks for.
constexpr int32_t kOvSocketStreamReceiveSize = 65536;
/// The write buffer's size unless the constructor is given another.
constexpr int32_t kOvSocketStreamWriteBufferSize = 16384;

/// A TStream over a connected stream socket of GStack (see the header's
/// comment for what Position, Size, Seek, Read and Write mean). The socket
/// stays the caller's: the stream never closes it, and GStack must exist as
/// long as the stream. Receive and send failures raise EOvSocketError as
/// GStack raises them (10060 when the socket's receive time-out passes, 10054
/// for a reset); the buffered bytes and the position are unchanged then. A
/// reader that fails part-way (a line reader after some chunks) has moved the
/// position past what it had read: seeking back to the position taken before
/// the call reads it again. One thread at a time.
class TOvSocketStream : public TStream {
public:
    /// A stream over ASocket with a write buffer of AWriteBufferSize bytes (0
    /// or less: every Write is sent before it returns). Receives nothing yet.
    explicit TOvSocketStream(TOvStackSocketHandle ASocket,
                             int32_t AWriteBufferSize = kOvSocketStreamWriteBufferSize);
    /// Sends what the write buffer holds; a failure then is dropped (call
    /// Flush first to see it).
    ~TOvSocketStream() override;

    /// Copies up to ACount buffered bytes after the position and moves past
    /// them; receives first when none is buffered. 0 at the peer's close (or
    /// for a count of 0 or less). Raises what Receive raises.
    int32_t Read(void* ABuffer, int32_t ACount) override;
    /// Takes all ACount bytes into the write buffer, sending it when full;
    /// returns ACount (0 for a count of 0 or less). Raises EOvSocketError when
    /// a send fails; the unsent bytes stay in the buffer.
    int32_t Write(const void* ABuffer, int32_t ACount) override;
    /// Moves the position within the window and returns it. Raises
    /// EStreamError for a target outside the window (position unchanged).
    int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override;
    /// The received total after the peer's close, else the position plus
    /// 2^31 - 1; waits for one receive when nothing is buffered.
    int64_t Size() override;

    /// Sends everything in the write buffer, looping over short sends.
    /// Raises EOvSocketError on failure; the bytes not sent stay buffered.
    void Flush();
    /// Receives until at least ACount bytes are buffered after the position
    /// or the peer has closed; returns how many are buffered (fewer than
    /// ACount only after the close). Reads up to the position plus ACount
    /// are then exact (no CR kept back). Raises what Receive raises.
    int64_t Fill(int64_t ACount);

    /// The bytes received but not yet read.
    int64_t Buffered() const noexcept { return WindowEnd() - FPosition; }
    /// Whether a receive has seen the peer's close.
    bool PeerClosed() const noexcept { return FClosed; }
    /// The bytes waiting in the write buffer.
    int64_t PendingWrite() const noexcept { return static_cast<int64_t>(FWriteBuffer.size()); }
    /// The socket the stream reads and writes.
    TOvStackSocketHandle Socket() const noexcept { return FSocket; }

private:
    int64_t WindowEnd() const noexcept { return FBase + static_cast<int64_t>(FWindow.size()); }
    uint8_t ByteAt(int64_t APosition) const noexcept {
        return FWindow[static_cast<size_t>(APosition - FBase)];
    }
    /// One receive appended to the window (the write buffer sent first);
    /// sets FClosed when the peer has closed.
    void ReceiveMore();
    /// Drops window bytes far enough behind the position.
    void Compact();

    TOvStackSocketHandle FSocket;
    size_t FWriteCapacity;
    TOvBytes FWindow;        ///< received bytes from FBase on
    TOvBytes FReceiveBuffer; ///< what one receive fills
    TOvBytes FWriteBuffer;
    int64_t FBase = 0;     ///< the position of FWindow's first byte
    int64_t FPosition = 0; ///< the stream's position
    int64_t FExactEnd = 0; ///< reads ending here or before keep no CR back
    bool FClosed = false;
};

} // namespace Orvo
