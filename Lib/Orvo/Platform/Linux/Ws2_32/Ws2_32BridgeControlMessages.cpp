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

/// The header of a Windows control message (WSACMSGHDR): the length of
/// header and data, the level and the type.
struct TWinCmsgHeader {
    uint64_t Length;
    int32_t Level;
    int32_t Type;
};
static_assert(sizeof(TWinCmsgHeader) == kCmsgHeaderSize);

/// Windows control messages start at multiples of this (the alignment of
/// their length field).
constexpr size_t kWinCmsgAlign = alignof(uint64_t);

/// The Windows IPv4 packet information (IN_PKTINFO): the address, then the
/// interface index.
struct TWinPktInfo {
    uint8_t Address[4];
    uint32_t Index;
};
static_assert(sizeof(TWinPktInfo) == 8);

/// ALength rounded up to the next start of a Windows control message.
constexpr size_t WinCmsgAligned(size_t ALength) {
    return (ALength + kWinCmsgAlign - 1) & ~(kWinCmsgAlign - 1);
}

/// Appends one Windows control message; false when it does not fit.
bool PutWinCmsg(uint8_t* AOut, size_t ACapacity, size_t& AUsed, int32_t ALevel, int32_t AType,
                const void* AData, size_t ALength) {
    const size_t Len = kCmsgHeaderSize + ALength;
    if (AUsed > ACapacity || ACapacity - AUsed < Len) {
        return false;
    }
    const TWinCmsgHeader Header{Len, ALevel, AType};
    std::memcpy(AOut + AUsed, &Header, sizeof Header);
    std::memcpy(AOut + AUsed + kCmsgHeaderSize, AData, ALength);
    AUsed += std::min(ACapacity - AUsed, WinCmsgAligned(Len));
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
            TWinPktInfo Win{};
            std::memcpy(Win.Address, &Info.ipi_addr, sizeof Win.Address);
            Win.Index = static_cast<uint32_t>(Info.ipi_ifindex);
            Fits = PutWinCmsg(AOut, ACapacity, Used, kWin_IPPROTO_IP, kWin_IP_PKTINFO, &Win,
                              sizeof Win);
        } else if (C->cmsg_level == IPPROTO_IP && C->cmsg_type == IP_TTL) {
            int32_t Ttl = 0;
            std::memcpy(&Ttl, CMSG_DATA(C), sizeof Ttl);
            Fits = PutWinCmsg(AOut, ACapacity, Used, kWin_IPPROTO_IP, kWin_IP_HOPLIMIT, &Ttl,
                              sizeof Ttl);
        } else if (C->cmsg_level == IPPROTO_IPV6 && C->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo Info{};
            std::memcpy(&Info, CMSG_DATA(C), sizeof Info);
            Fits = PutWinCmsg(AOut, ACapacity, Used, kWin_IPPROTO_IPV6, kWin_IPV6_PKTINFO, &Info,
                              sizeof Info);
        } else if (C->cmsg_level == IPPROTO_IPV6 && C->cmsg_type == IPV6_HOPLIMIT) {
            int32_t Hops = 0;
            std::memcpy(&Hops, CMSG_DATA(C), sizeof Hops);
            Fits = PutWinCmsg(AOut, ACapacity, Used, kWin_IPPROTO_IPV6, kWin_IPV6_HOPLIMIT, &Hops,
                              sizeof Hops);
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
        TWinCmsgHeader Header{};
        std::memcpy(&Header, AIn + Offset, sizeof Header);
        const uint64_t Len = Header.Length;
        if (Len < kCmsgHeaderSize || Len > ALength - Offset) {
            return -EINVAL;
        }
        const uint8_t* Data = AIn + Offset + kCmsgHeaderSize;
        const size_t DataLength = Len - kCmsgHeaderSize;
        cmsghdr* C = reinterpret_cast<cmsghdr*>(AOut + AUsed);
        if (Header.Level == kWin_IPPROTO_IP && Header.Type == kWin_IP_PKTINFO &&
            DataLength >= sizeof(TWinPktInfo)) {
            if (ACapacity - AUsed < CMSG_SPACE(sizeof(in_pktinfo))) {
                return -ENOBUFS;
            }
            TWinPktInfo Win{};
            std::memcpy(&Win, Data, sizeof Win);
            in_pktinfo Info{};
            std::memcpy(&Info.ipi_spec_dst, Win.Address, sizeof Win.Address);
            Info.ipi_ifindex = static_cast<int>(Win.Index);
            C->cmsg_level = IPPROTO_IP;
            C->cmsg_type = IP_PKTINFO;
            C->cmsg_len = CMSG_LEN(sizeof Info);
            std::memcpy(CMSG_DATA(C), &Info, sizeof Info);
            AUsed += CMSG_SPACE(sizeof Info);
        } else if (Header.Level == kWin_IPPROTO_IPV6 && Header.Type == kWin_IPV6_PKTINFO &&
                   DataLength >= sizeof(in6_pktinfo)) {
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
        Offset += std::min<uint64_t>(ALength - Offset, WinCmsgAligned(Len));
    }
    return 0;
}

} // namespace Orvo::Win::Bridge
