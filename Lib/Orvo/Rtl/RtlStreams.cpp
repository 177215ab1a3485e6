//===- Orvo/Rtl/RtlStreams.cpp - The runtime's stream classes -----------------===//
#include "Orvo/Rtl/RtlStreams.h"

#include "Orvo/Platform/Files.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Rtl/RtlSysUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Orvo {

namespace {

/// A + B, held at the 64-bit limits instead of wrapping to the other sign.
int64_t SaturatedSum(int64_t A, int64_t B) noexcept {
    int64_t Sum = 0;
    if (__builtin_add_overflow(A, B, &Sum)) {
        // A sum overflows only when both operands have the same sign, so the sign of B tells which
        // limit was passed.
        return B > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return Sum;
}

} // namespace

// Nothing is clamped to the stream here: the target may be negative or lie beyond ASize, and the
// code that uses the position has to cope with that.
int64_t SeekTarget(int64_t AOffset, TSeekOrigin AOrigin, int64_t APosition,
                   int64_t ASize) noexcept {
    switch (AOrigin) {
    case TSeekOrigin::soBeginning:
        return AOffset;
    case TSeekOrigin::soCurrent:
        return SaturatedSum(APosition, AOffset);
    case TSeekOrigin::soEnd:
        return SaturatedSum(ASize, AOffset);
    }
    return APosition;
}

// ---- TStream ------------------------------------------------------------

int64_t TStream::Size() {
    // Measures by moving to the end, so the old position is noted first and restored afterwards.
    // Streams that can ask for their size directly override this.
    const int64_t Here = Seek(0, TSeekOrigin::soCurrent);
    const int64_t End = Seek(0, TSeekOrigin::soEnd);
    Seek(Here, TSeekOrigin::soBeginning);
    return End;
}

// Resizing is ignored unless a derived stream overrides this.
void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* ABuffer, int32_t ACount) {
    // A short read raises, but the bytes that did arrive are already in ABuffer and the position
    // has moved past them. A zero count never reaches Read.
    if (ACount != 0 && Read(ABuffer, ACount) != ACount) {
        EReadError::Toss(u"Stream read error");
    }
}

void TStream::WriteBuffer(const void* ABuffer, int32_t ACount) {
    if (ACount != 0 && Write(ABuffer, ACount) != ACount) {
        EWriteError::Toss(u"Stream write error");
    }
}

// ---- THandleStream ------------------------------------------------------

int32_t THandleStream::Read(void* ABuffer, int32_t ACount) {
    Win::DWORD Got = 0;
    if (ACount <= 0 ||
        !Win::ReadFile(FHandle, ABuffer, static_cast<Win::DWORD>(ACount), &Got, nullptr)) {
        // A failed read and the end of the file both give 0, so a caller of Read cannot tell them
        // apart.
        return 0;
    }
    return static_cast<int32_t>(Got);
}

int32_t THandleStream::Write(const void* ABuffer, int32_t ACount) {
    Win::DWORD Put = 0;
    if (ACount <= 0) {
        return 0;
    }
    // The outcome is carried by Put, not by the call's result: a failed or partial write shows as
    // a smaller count, which WriteBuffer turns into an exception.
    Win::WriteFile(FHandle, ABuffer, static_cast<Win::DWORD>(ACount), &Put, nullptr);
    return static_cast<int32_t>(Put);
}

int64_t THandleStream::Seek(int64_t AOffset, TSeekOrigin AOrigin) {
    Win::LONGLONG NewPosition = 0;
    const Win::DWORD Method = AOrigin == TSeekOrigin::soBeginning ? Win::FILE_BEGIN
                              : AOrigin == TSeekOrigin::soCurrent ? Win::FILE_CURRENT
                                                                  : Win::FILE_END;
    if (!Win::SetFilePointerEx(FHandle, AOffset, &NewPosition, Method)) {
        return -1;
    }
    return NewPosition;
}

int64_t THandleStream::Size() {
    Win::LONGLONG Size = 0;
    // Asks the system for the size, which leaves the file position alone, unlike the seeking
    // version in TStream.
    return Win::GetFileSizeEx(FHandle, &Size) ? Size : -1;
}

void THandleStream::SetSize(int64_t ANewSize) {
    const int64_t Here = Position();
    // SetEndOfFile cuts or extends the file at the current position, which is why the seek has to
    // come first.
    if (Seek(ANewSize, TSeekOrigin::soBeginning) != ANewSize || !Win::SetEndOfFile(FHandle)) {
        EStreamError::Toss(u"Stream size error. " + SysErrorMessage(Win::GetLastError()));
    }
    // Returns to the old position, or to the new end if the file shrank below it: from position
    // 100, a new size of 40 leaves the position at 40.
    Seek(std::min(Here, ANewSize), TSeekOrigin::soBeginning);
}

// ---- TFileStream --------------------------------------------------------

namespace {

// The system's flags name what other openers may still do, the reverse of the deny modes: denying
// writers leaves FILE_SHARE_READ.
Win::DWORD ShareFlags(uint16_t AMode) {
    switch (AMode & 0x00F0) {
    case fmShareExclusive:
        return 0;
    case fmShareDenyWrite:
        return Win::FILE_SHARE_READ;
    case fmShareDenyRead:
        return Win::FILE_SHARE_WRITE;
    default:
        return Win::FILE_SHARE_READ | Win::FILE_SHARE_WRITE; // compat and deny-none
    }
}

Win::DWORD AccessFlags(uint16_t AMode) {
    switch (AMode & 0x0003) {
    case fmOpenWrite:
        return Win::GENERIC_WRITE;
    case fmOpenReadWrite:
        return Win::GENERIC_READ | Win::GENERIC_WRITE;
    default:
        return Win::GENERIC_READ;
    }
}

} // namespace

TFileStream::TFileStream(const string& AFileName, uint16_t AMode, uint32_t)
    : THandleStream(Win::INVALID_HANDLE_VALUE), FFileName(AFileName) {
    // All bits of fmCreate must be set; sharing just some of them with another mode does not make
    // it a create.
    const bool Create = (AMode & fmCreate) == fmCreate;
    if (AFileName.find(u'\0') != string::npos) {
        // The system would see the name cut at the NUL and open another file.
        Win::SetLastError(Win::ERROR_INVALID_NAME);
    } else {
        // Creating empties a file that already exists and opens it for both reading and writing,
        // whatever access AMode names; opening requires the file to exist.
        FHandle = Win::CreateFileW(
            AFileName.c_str(), Create ? Win::GENERIC_READ | Win::GENERIC_WRITE : AccessFlags(AMode),
            ShareFlags(AMode), nullptr, Create ? Win::CREATE_ALWAYS : Win::OPEN_EXISTING,
            Win::FILE_ATTRIBUTE_NORMAL, 0);
    }
    // A name with a NUL also ends up here, because FHandle still has the invalid value given to
    // the base class. The error is read before the message is assembled, since later system calls
    // could overwrite it.
    if (FHandle == Win::INVALID_HANDLE_VALUE) {
        const string Reason = SysErrorMessage(Win::GetLastError());
        if (Create) {
            EFCreateError::Toss(u"Cannot create file \"" + AFileName + u"\". " + Reason);
        }
        EFOpenError::Toss(u"Cannot open file \"" + AFileName + u"\". " + Reason);
    }
}

TFileStream::~TFileStream() {
    if (FHandle != Win::INVALID_HANDLE_VALUE) {
        Win::CloseHandle(FHandle);
    }
}

// ---- Memory streams -----------------------------------------------------

int32_t TCustomMemoryStream::Read(void* ABuffer, int32_t ACount) {
    // Seek stores positions outside the block unchecked, so they are caught here, before they can
    // form an address.
    if (ACount <= 0 || FPosition < 0 || FPosition >= FSize) {
        return 0;
    }
    // Near the end fewer bytes are delivered: with size 10, position 8 and a count of 5, two bytes
    // are copied and the position becomes 10.
    const int64_t N = std::min<int64_t>(ACount, FSize - FPosition);
    std::memcpy(ABuffer, FMemory + FPosition, static_cast<size_t>(N));
    FPosition += N;
    return static_cast<int32_t>(N);
}

int64_t TCustomMemoryStream::Seek(int64_t AOffset, TSeekOrigin AOrigin) {
    FPosition = SeekTarget(AOffset, AOrigin, FPosition, FSize);
    return FPosition;
}

int32_t TMemoryStream::Write(const void* ABuffer, int32_t ACount) {
    constexpr int64_t kLargest = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) * 2;
    // A position beyond the largest block is refused before position + count
    // is formed: that sum could wrap and point the copy before the block.
    if (ACount <= 0 || FPosition < 0 || FPosition > kLargest) {
        return 0;
    }
    const int64_t End = FPosition + ACount;
    // A write that stays within the current size skips this and only overwrites bytes.
    if (End > Size()) {
        if (End > kLargest) {
            return 0;
        }
        if (static_cast<size_t>(End) > FData.capacity()) {
            // At least doubling the capacity keeps many small writes from reallocating each time:
            // at capacity 64, an End of 65 reserves 128, while an End of 500 reserves 500.
            FData.reserve(std::max<size_t>(static_cast<size_t>(End), FData.capacity() * 2));
        }
        // Writing beyond the end takes the gap into the stream as well: with size 4, position 10
        // and a count of 2, End is 12 and bytes 4 to 9 come from this resize.
        FData.resize(static_cast<size_t>(End));
        // Growing may have moved the data, and Read works from the base class's pointer and size,
        // so both must be renewed after each resize.
        SetPointer(FData.data(), End);
    }
    std::memcpy(FData.data() + FPosition, ABuffer, static_cast<size_t>(ACount));
    FPosition = End;
    return ACount;
}

void TMemoryStream::SetSize(int64_t ANewSize) {
    ANewSize = std::max<int64_t>(ANewSize, 0);
    FData.resize(static_cast<size_t>(ANewSize));
    SetPointer(FData.data(), ANewSize);
    // Only a position beyond the new end is pulled back; growing the stream leaves it where it
    // was.
    FPosition = std::min(FPosition, ANewSize);
}

void TMemoryStream::Clear() {
    FData.clear();
    SetPointer(FData.data(), 0);
    FPosition = 0;
}

TBytesStream::TBytesStream(TBytes ABytes) {
    // Takes over the caller's bytes by moving them. Pointer and size are then read from FData,
    // because ABytes no longer holds the data.
    FData = std::move(ABytes);
    SetPointer(FData.data(), static_cast<int64_t>(FData.size()));
}

} // namespace Orvo
