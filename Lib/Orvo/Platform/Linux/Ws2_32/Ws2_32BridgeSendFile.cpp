//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeSendFile.cpp - Files and whole buffers sent ---===//
//
// A file sent over a socket (sendfile, or reads and sends where the file
// cannot be sent directly) and a buffer sent whole, for TransmitFile
// (Ws2_32Ext.cpp).
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

namespace {

/// Blocks SIGPIPE on this thread around a call that cannot take
/// MSG_NOSIGNAL (sendfile), and swallows a SIGPIPE the call raised.
class TSigPipeGuard {
public:
    TSigPipeGuard() {
        sigemptyset(&FPipe);
        sigaddset(&FPipe, SIGPIPE);
        sigset_t Pending;
        sigpending(&Pending);
        FWasPending = sigismember(&Pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &FPipe, &FOld);
    }
    ~TSigPipeGuard() {
        if (!FWasPending) {
            const timespec Zero{0, 0};
            while (sigtimedwait(&FPipe, nullptr, &Zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
    }
    TSigPipeGuard(const TSigPipeGuard&) = delete;
    TSigPipeGuard& operator=(const TSigPipeGuard&) = delete;

private:
    sigset_t FPipe{};
    sigset_t FOld{};
    bool FWasPending = false;
};

} // namespace

int64_t SendAll(int AFd, const void* AData, size_t ALength) {
    const uint8_t* P = static_cast<const uint8_t*>(AData);
    size_t Left = ALength;
    while (Left > 0) {
        const ssize_t Sent = RetryOnSignal([&] { return send(AFd, P, Left, MSG_NOSIGNAL); });
        if (Sent == -1) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (const int64_t R = WaitWritable(AFd)) {
                    return R;
                }
                continue;
            }
            return Failed();
        }
        P += Sent;
        Left -= static_cast<size_t>(Sent);
    }
    return static_cast<int64_t>(ALength);
}

int64_t SendFile(int ASocket, int AFile, uint64_t ACount, uint32_t APerSend) {
    TSigPipeGuard Guard;
    const size_t Piece = APerSend ? APerSend : size_t{1} << 30;
    uint64_t Sent = 0;
    bool UseCopy = false;
    while (ACount == 0 || Sent < ACount) {
        size_t Want = Piece;
        if (ACount) {
            Want = static_cast<size_t>(std::min<uint64_t>(Want, ACount - Sent));
        }
        ssize_t N = -1;
        if (!UseCopy) {
            N = RetryOnSignal([&] { return sendfile(ASocket, AFile, nullptr, Want); });
            if (N == -1 && (errno == EINVAL || errno == ENOSYS) && Sent == 0) {
                UseCopy = true; // a file that sendfile cannot read from
                continue;
            }
        } else {
            uint8_t Buffer[65536];
            N = RetryOnSignal([&] { return read(AFile, Buffer, std::min(Want, sizeof Buffer)); });
            if (N > 0) {
                const int64_t R = SendAll(ASocket, Buffer, static_cast<size_t>(N));
                if (R < 0) {
                    return R;
                }
            }
        }
        if (N == -1) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (const int64_t R = WaitWritable(ASocket)) {
                    return R;
                }
                continue;
            }
            return Failed();
        }
        if (N == 0) {
            break; // the end of the file
        }
        Sent += static_cast<uint64_t>(N);
    }
    return static_cast<int64_t>(Sent);
}

} // namespace Orvo::Win::Bridge
