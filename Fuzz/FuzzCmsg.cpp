//===- Fuzz/FuzzCmsg.cpp - The control-message walker over any buffer ----===//
//
// The first input byte picks a misalignment of the control buffer (0 to 7
// bytes); the rest is the control buffer, allocated to exactly its length so
// that AddressSanitizer sees any read past it. The walk must end, hand out
// only headers that lie inside the buffer, and bound every data read by
// WSA_CMSG_DATALEN. The headers and data lengths it gives must be exactly
// those of a plain walk over the same bytes by the rules: a header is 16
// bytes (cmsg_len of 8 bytes, level, type); the first is at the start when
// the buffer holds one; the next lies cmsg_len rounded up to 8 further on
// and must lie wholly inside the buffer; a cmsg_len below 16 ends the walk;
// the data is cmsg_len less 16 bytes, cut at the end of the buffer.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvWinsock2.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct TSeen {
    size_t Offset;
    size_t DataLength;
    bool operator==(const TSeen&) const = default;
};

constexpr size_t kHeader = 16;

/// The walk by the rules, in offsets from the start of the buffer.
std::vector<TSeen> ModelWalk(const uint8_t* ABuffer, size_t ALength) {
    std::vector<TSeen> Seen;
    size_t Offset = 0;
    while (ALength >= kHeader && Offset <= ALength - kHeader) {
        uint64_t Length = 0;
        std::memcpy(&Length, ABuffer + Offset, sizeof Length);
        const size_t Room = ALength - Offset - kHeader;
        Seen.push_back({Offset, Length < kHeader ? 0 : std::min<uint64_t>(Length - kHeader, Room)});
        if (Length < kHeader || Length > ALength - Offset) {
            break; // too short to step on, or the next header would lie beyond the end
        }
        Offset += (Length + 7) & ~uint64_t{7};
    }
    return Seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize == 0) {
        return 0;
    }
    const size_t Shift = AData[0] & 7;
    const size_t Length = ASize - 1;
    std::unique_ptr<uint8_t[]> Storage(new uint8_t[Shift + Length]);
    uint8_t* const Buffer = Storage.get() + Shift;
    std::memcpy(Buffer, AData + 1, Length);

    Orvo::WSAMSG Msg{};
    Msg.Control.buf = reinterpret_cast<char*>(Buffer);
    Msg.Control.len = static_cast<Orvo::u_long>(Length);

    const size_t MaxHeaders = Length / sizeof(Orvo::WSACMSGHDR) + 1;
    size_t Seen = 0;
    std::vector<TSeen> Walked;
    uint32_t Sum = 0;
    for (Orvo::WSACMSGHDR* H = Orvo::WSA_CMSG_FIRSTHDR(&Msg); H;
         H = Orvo::WSA_CMSG_NXTHDR(&Msg, H)) {
        const auto* At = reinterpret_cast<const uint8_t*>(H);
        if (++Seen > MaxHeaders || At < Buffer || At + sizeof(Orvo::WSACMSGHDR) > Buffer + Length) {
            __builtin_trap(); // the walk left the buffer or went round in circles
        }
        int32_t Level = 0;
        int32_t Type = 0;
        std::memcpy(&Level, At + offsetof(Orvo::WSACMSGHDR, cmsg_level), sizeof(Level));
        std::memcpy(&Type, At + offsetof(Orvo::WSACMSGHDR, cmsg_type), sizeof(Type));
        Sum += static_cast<uint32_t>(Level ^ Type);
        const uint8_t* Data = Orvo::WSA_CMSG_DATA(H);
        const size_t DataLength = Orvo::WSA_CMSG_DATALEN(&Msg, H);
        if (DataLength > 0 && Data + DataLength > Buffer + Length) {
            __builtin_trap();
        }
        for (size_t I = 0; I < DataLength; ++I) {
            Sum += Data[I];
        }
        Walked.push_back({static_cast<size_t>(At - Buffer), DataLength});
    }
    if (Walked != ModelWalk(Buffer, Length)) {
        __builtin_trap(); // a header missed, one too many, or a wrong data length
    }
    // A header handed in from outside the buffer is refused.
    if (Orvo::WSA_CMSG_NXTHDR(&Msg, reinterpret_cast<Orvo::WSACMSGHDR*>(Buffer + Length)) !=
        nullptr) {
        __builtin_trap();
    }
    return Sum == 0xFFFFFFFFu ? 1 : 0; // keeps the reads from being optimised away
}
