//===- Fuzz/FuzzCmsg.cpp - The control-message walker over any buffer ----===//
//
// The first input byte picks a misalignment of the control buffer (0 to 7
// bytes); the rest is the control buffer, allocated to exactly its length so
// that AddressSanitizer sees any read past it. The walk must end, hand out
// only headers that lie inside the buffer, and bound every data read by
// WSA_CMSG_DATALEN.
//
//===----------------------------------------------------------------------===//
#include "System/OvWinsock2.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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
    }
    // A header handed in from outside the buffer is refused.
    if (Orvo::WSA_CMSG_NXTHDR(&Msg, reinterpret_cast<Orvo::WSACMSGHDR*>(Buffer + Length)) !=
        nullptr) {
        __builtin_trap();
    }
    return Sum == 0xFFFFFFFFu ? 1 : 0; // keeps the reads from being optimised away
}
