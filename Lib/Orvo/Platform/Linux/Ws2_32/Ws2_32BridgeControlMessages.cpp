//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeControlMessages.cpp - Control messages both ways
//---===//
//
// The kernel's packet-information and hop-limit control messages rewritten
// into the Windows ones for a receive, and the Windows ones for a send.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

static_assert(sizeof(cmsghdr) == kCmsgHeaderSize);

namespace {

/// Appends one Windows control message; false when it does not fit.
bool PutWinCmsg(uint8_t* AOut, size_t ACapacity, size_t& AUsed, int32_t ALevel, int32_t AType,
                const void* AData, size_t ALength) {
    const size_t Len = kCmsgHeaderSize + ALength;
    if (AUsed > ACapacity || ACapacity - AUsed < Len) {
        return false;
    }
    const uint64_t CmsgLen = Len;
    std::memcpy(AOut + AUsed, &CmsgLen, 8);
    std::memcpy(AOut + AUsed + 8, &ALevel, 4);
    std::memcpy(AOut + AUsed + 12, &AType, 4);
    std::memcpy(AOut + AUsed + kCmsgHeaderSize, AData, ALength);
    AUsed += std::min(ACapacity - AUsed, (Len + 7) & ~size_t{7});
    return true;
}

} // namespace

size_t ConvertControlIn(msghdr& AMsg, uint8_t* AOut, size_t ACapacity, bool& ATruncated) {
    size_t Used = 0;
    for (cmsghdr* C = CMSG_FIRSTHDR(&AMsg); C; C = CMSG_NXTHDR(&AMsg, C)) {
        bool Fits = true;
        if (C->cmsg_level == IPPROTO_IP && C->cmsg_type == IP_PKTINFO) {
            in_pktinfo Info{};
            std::memcpy(&Info, CMSG_DATA(C), sizeof Info);
            uint8_t Win[8];
            const uint32_t Index = static_cast<uint32_t>(Info.ipi_ifindex);
            std::memcpy(Win, &Info.ipi_addr, 4);
            std::memcpy(Win + 4, &Index, 4);
            Fits = PutWinCmsg(AOut, ACapacity, Used, 0, 19, Win, sizeof Win);
        } else if (C->cmsg_level == IPPROTO_IP && C->cmsg_type == IP_TTL) {
            int32_t Ttl = 0;
            std::memcpy(&Ttl, CMSG_DATA(C), sizeof Ttl);
            Fits = PutWinCmsg(AOut, ACapacity, Used, 0, 21, &Ttl, sizeof Ttl);
        } else if (C->cmsg_level == IPPROTO_IPV6 && C->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo Info{};
            std::memcpy(&Info, CMSG_DATA(C), sizeof Info);
            Fits = PutWinCmsg(AOut, ACapacity, Used, 41, 19, &Info, sizeof Info);
        } else if (C->cmsg_level == IPPROTO_IPV6 && C->cmsg_type == IPV6_HOPLIMIT) {
            int32_t Hops = 0;
            std::memcpy(&Hops, CMSG_DATA(C), sizeof Hops);
            Fits = PutWinCmsg(AOut, ACapacity, Used, 41, 21, &Hops, sizeof Hops);
        }
        if (!Fits) {
            ATruncated = true;
            break;
        }
    }
    return Used;
}

int64_t ConvertControlOut(const uint8_t* AIn, size_t ALength, uint8_t* AOut, size_t ACapacity,
                          size_t& AUsed) {
    AUsed = 0;
    size_t Offset = 0;
    while (ALength - Offset >= kCmsgHeaderSize) {
        uint64_t Len = 0;
        int32_t Level = 0;
        int32_t Type = 0;
        std::memcpy(&Len, AIn + Offset, 8);
        std::memcpy(&Level, AIn + Offset + 8, 4);
        std::memcpy(&Type, AIn + Offset + 12, 4);
        if (Len < kCmsgHeaderSize || Len > ALength - Offset) {
            return -EINVAL;
        }
        const uint8_t* Data = AIn + Offset + kCmsgHeaderSize;
        const size_t DataLength = Len - kCmsgHeaderSize;
        cmsghdr* C = reinterpret_cast<cmsghdr*>(AOut + AUsed);
        if (Level == 0 && Type == 19 && DataLength >= 8) {
            if (ACapacity - AUsed < CMSG_SPACE(sizeof(in_pktinfo))) {
                return -ENOBUFS;
            }
            in_pktinfo Info{};
            uint32_t Index = 0;
            std::memcpy(&Info.ipi_spec_dst, Data, 4);
            std::memcpy(&Index, Data + 4, 4);
            Info.ipi_ifindex = static_cast<int>(Index);
            C->cmsg_level = IPPROTO_IP;
            C->cmsg_type = IP_PKTINFO;
            C->cmsg_len = CMSG_LEN(sizeof Info);
            std::memcpy(CMSG_DATA(C), &Info, sizeof Info);
            AUsed += CMSG_SPACE(sizeof Info);
        } else if (Level == 41 && Type == 19 && DataLength >= sizeof(in6_pktinfo)) {
            if (ACapacity - AUsed < CMSG_SPACE(sizeof(in6_pktinfo))) {
                return -ENOBUFS;
            }
            C->cmsg_level = IPPROTO_IPV6;
            C->cmsg_type = IPV6_PKTINFO;
            C->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
            std::memcpy(CMSG_DATA(C), Data, sizeof(in6_pktinfo));
            AUsed += CMSG_SPACE(sizeof(in6_pktinfo));
        } else {
            return -EINVAL;
        }
        Offset += std::min(ALength - Offset, (Len + 7) & ~uint64_t{7});
    }
    return 0;
}

} // namespace Orvo::Win::Bridge
