//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeOptions.cpp - Socket options over POSIX ===//
//
// getsockopt and setsockopt in Windows terms: one table row per Windows level
// and name with the Linux option it stands for and the kind of its value.
// Each kind of value is a pair of functions, reading the option back in the
// Windows form and setting it from that form, so a new kind is one pair and
// a constant.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include "Orvo/Platform/WinsockErrors.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

namespace {

struct TOption;

/// How one kind of option value crosses between the Windows form and the
/// kernel's: Get writes the Windows form into AValue (*ALength is its room on
/// entry and the length written on return), Set reads it from AValue.
struct TOptionValue {
    int64_t (*Get)(int AFd, const TOption& AOption, void* AValue, int32_t* ALength);
    int64_t (*Set)(int AFd, const TOption& AOption, const void* AValue, int32_t ALength);
};

struct TOption {
    int32_t WinLevel;
    int32_t WinName;
    int Level;
    int Name;
    const TOptionValue* Value;
    int32_t Size; // for byte values: the least length a set needs
};

// ---- Helpers of the value kinds ------------------------------------------------

/// An integer option value as Windows callers give it: 4 bytes, or a single byte.
int64_t ReadInt(const void* AValue, int32_t ALength, int& AOut) {
    if (!AValue || ALength < 1) {
        return -EFAULT;
    }
    if (ALength >= 4) {
        int32_t V = 0;
        std::memcpy(&V, AValue, 4);
        AOut = V;
    } else {
        AOut = *static_cast<const uint8_t*>(AValue);
    }
    return 0;
}

/// Reports the 4 bytes needed when the caller's room is short.
int64_t ShortOf(int32_t* ALength) {
    if (ALength) {
        *ALength = 4;
    }
    return -EFAULT;
}

/// Writes 4 bytes of Windows value: AValue's own bytes.
int64_t PutFour(const void* AFour, void* AOut, int32_t* ALength) {
    if (*ALength < 4) {
        return ShortOf(ALength);
    }
    std::memcpy(AOut, AFour, 4);
    *ALength = 4;
    return 0;
}

int64_t PutInt(int32_t AValue, void* AOut, int32_t* ALength) {
    return PutFour(&AValue, AOut, ALength);
}

/// Reads the kernel's int, maps it with AMap and writes the Windows int.
template <int32_t (*AMap)(int)>
int64_t GetMappedInt(int AFd, const TOption& AOption, void* AValue, int32_t* ALength) {
    int V = 0;
    if (const int64_t R = GetInt(AFd, AOption.Level, AOption.Name, V)) {
        return R;
    }
    return PutInt(AMap(V), AValue, ALength);
}

/// Reads the Windows int, maps it with AMap and sets the kernel's int.
template <int (*AMap)(int)>
int64_t SetMappedInt(int AFd, const TOption& AOption, const void* AValue, int32_t ALength) {
    int V = 0;
    if (const int64_t R = ReadInt(AValue, ALength, V)) {
        return R;
    }
    return SetInt(AFd, AOption.Level, AOption.Name, AMap(V));
}

int32_t Same(int AValue) {
    return AValue;
}

int64_t Refused(int, const TOption&, void*, int32_t*) {
    return -ENOPROTOOPT;
}

int64_t RefusedSet(int, const TOption&, const void*, int32_t) {
    return -ENOPROTOOPT;
}

int64_t GetLinger(int AFd, ::linger& AOut) {
    socklen_t Len = sizeof AOut;
    return getsockopt(AFd, SOL_SOCKET, SO_LINGER, &AOut, &Len) == -1 ? Failed() : 0;
}

int64_t SetLinger(int AFd, const ::linger& AValue) {
    return setsockopt(AFd, SOL_SOCKET, SO_LINGER, &AValue, sizeof AValue) == -1 ? Failed() : 0;
}

// ---- The kinds of value --------------------------------------------------------

/// A plain int both ways.
constexpr TOptionValue kInt{&GetMappedInt<Same>, &SetMappedInt<Same>};

/// Read only (SO_ACCEPTCONN, SO_TYPE).
constexpr TOptionValue kGetOnly{&GetMappedInt<Same>, &RefusedSet};

/// Accepted and ignored when set, unknown when read (the context updates).
constexpr TOptionValue kSetIgnored{
    &Refused, [](int, const TOption&, const void*, int32_t) -> int64_t { return 0; }};

/// The kernel reports twice the size asked for (bookkeeping room); a read shows
/// the size the caller set, as Windows does.
constexpr TOptionValue kBufferSize{&GetMappedInt<[](int V) { return V / 2; }>, &SetMappedInt<Same>};

/// SO_EXCLUSIVEADDRUSE over SO_REUSEADDR: without SO_REUSEADDR a bound
/// address is exclusive here already, so setting it clears SO_REUSEADDR.
constexpr TOptionValue kExclusive{
    &GetMappedInt<[](int V) { return V ? 0 : 1; }>,
    [](int AFd, const TOption& AOption, const void* AValue, int32_t ALength) -> int64_t {
        int V = 0;
        if (const int64_t R = ReadInt(AValue, ALength, V)) {
            return R;
        }
        return V ? SetInt(AFd, AOption.Level, AOption.Name, 0) : 0;
    }};

/// The pending error, read once, as a Windows Sockets code.
constexpr TOptionValue kError{&GetMappedInt<WinsockErrorFromErrno>, &RefusedSet};

/// IP_DONTFRAGMENT over path MTU discovery.
constexpr TOptionValue kDontFragment{
    &GetMappedInt<[](int V) { return V == IP_PMTUDISC_DO ? 1 : 0; }>,
    &SetMappedInt<[](int V) { return V ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT; }>};

/// SO_LINGER: two 16-bit words, on and seconds.
constexpr TOptionValue kLinger{
    [](int AFd, const TOption&, void* AValue, int32_t* ALength) -> int64_t {
        ::linger L{};
        if (const int64_t R = GetLinger(AFd, L)) {
            return R;
        }
        const uint16_t Win[2] = {static_cast<uint16_t>(L.l_onoff ? 1 : 0),
                                 static_cast<uint16_t>(L.l_linger)};
        return PutFour(Win, AValue, ALength);
    },
    [](int AFd, const TOption&, const void* AValue, int32_t ALength) -> int64_t {
        if (!AValue || ALength < 4) {
            return -EFAULT;
        }
        uint16_t Win[2];
        std::memcpy(Win, AValue, 4);
        return SetLinger(AFd, ::linger{Win[0] ? 1 : 0, Win[1]});
    }};

/// SO_DONTLINGER: the inverse of SO_LINGER's switch, its time kept.
constexpr TOptionValue kDontLinger{
    [](int AFd, const TOption&, void* AValue, int32_t* ALength) -> int64_t {
        ::linger L{};
        if (const int64_t R = GetLinger(AFd, L)) {
            return R;
        }
        return PutInt(L.l_onoff ? 0 : 1, AValue, ALength);
    },
    [](int AFd, const TOption&, const void* AValue, int32_t ALength) -> int64_t {
        int V = 0;
        if (const int64_t R = ReadInt(AValue, ALength, V)) {
            return R;
        }
        ::linger L{};
        if (const int64_t R = GetLinger(AFd, L)) {
            return R;
        }
        L.l_onoff = V ? 0 : 1;
        return SetLinger(AFd, L);
    }};

/// SO_RCVTIMEO, SO_SNDTIMEO: a DWORD of milliseconds over a timeval.
constexpr TOptionValue kTimeoutMs{
    [](int AFd, const TOption& AOption, void* AValue, int32_t* ALength) -> int64_t {
        ::timeval T{};
        socklen_t Len = sizeof T;
        if (getsockopt(AFd, AOption.Level, AOption.Name, &T, &Len) == -1) {
            return Failed();
        }
        const int64_t Ms = static_cast<int64_t>(T.tv_sec) * 1000 + T.tv_usec / 1000;
        return PutInt(static_cast<int32_t>(std::min<int64_t>(Ms, INT32_MAX)), AValue, ALength);
    },
    [](int AFd, const TOption& AOption, const void* AValue, int32_t ALength) -> int64_t {
        if (!AValue || ALength < 4) {
            return -EFAULT;
        }
        uint32_t Ms = 0;
        std::memcpy(&Ms, AValue, 4);
        const ::timeval T{static_cast<time_t>(Ms / 1000),
                          static_cast<suseconds_t>(Ms % 1000) * 1000};
        return setsockopt(AFd, AOption.Level, AOption.Name, &T, sizeof T) == -1 ? Failed() : 0;
    }};

/// IP_MULTICAST_IF: an address, or 0.x.x.x for the interface index x.x.x.
constexpr TOptionValue kMulticastIf4{
    [](int AFd, const TOption& AOption, void* AValue, int32_t* ALength) -> int64_t {
        in_addr A{};
        socklen_t Len = sizeof A;
        if (getsockopt(AFd, AOption.Level, AOption.Name, &A, &Len) == -1) {
            return Failed();
        }
        return PutFour(&A, AValue, ALength);
    },
    [](int AFd, const TOption& AOption, const void* AValue, int32_t ALength) -> int64_t {
        if (!AValue || ALength < 4) {
            return -EFAULT;
        }
        uint8_t Bytes[4];
        std::memcpy(Bytes, AValue, 4);
        ip_mreqn Req{};
        if (Bytes[0] == 0 && (Bytes[1] | Bytes[2] | Bytes[3]) != 0) {
            Req.imr_ifindex = (Bytes[1] << 16) | (Bytes[2] << 8) | Bytes[3];
        } else {
            std::memcpy(&Req.imr_address, Bytes, 4);
        }
        return setsockopt(AFd, AOption.Level, AOption.Name, &Req, sizeof Req) == -1 ? Failed() : 0;
    }};

/// Bytes passed through as they are (IP options, membership records).
constexpr TOptionValue kBytes{
    [](int AFd, const TOption& AOption, void* AValue, int32_t* ALength) -> int64_t {
        socklen_t Len = static_cast<socklen_t>(*ALength);
        if (getsockopt(AFd, AOption.Level, AOption.Name, AValue, &Len) == -1) {
            return Failed();
        }
        *ALength = static_cast<int32_t>(Len);
        return 0;
    },
    [](int AFd, const TOption& AOption, const void* AValue, int32_t ALength) -> int64_t {
        if ((!AValue && ALength > 0) || ALength < AOption.Size) {
            return -EFAULT;
        }
        return setsockopt(AFd, AOption.Level, AOption.Name, AValue,
                          static_cast<socklen_t>(ALength)) == -1
                   ? Failed()
                   : 0;
    }};

// ---- The table -----------------------------------------------------------------

// Windows level and name, then the Linux ones and the kind of value.
const TOption kOptions[] = {
    {kWin_SOL_SOCKET, kWin_SO_DEBUG, SOL_SOCKET, SO_DEBUG, &kInt, 0},
    {kWin_SOL_SOCKET, kWin_SO_ACCEPTCONN, SOL_SOCKET, SO_ACCEPTCONN, &kGetOnly, 0},
    {kWin_SOL_SOCKET, kWin_SO_REUSEADDR, SOL_SOCKET, SO_REUSEADDR, &kInt, 0},
    {kWin_SOL_SOCKET, kWin_SO_KEEPALIVE, SOL_SOCKET, SO_KEEPALIVE, &kInt, 0},
    {kWin_SOL_SOCKET, kWin_SO_DONTROUTE, SOL_SOCKET, SO_DONTROUTE, &kInt, 0},
    {kWin_SOL_SOCKET, kWin_SO_BROADCAST, SOL_SOCKET, SO_BROADCAST, &kInt, 0},
    {kWin_SOL_SOCKET, kWin_SO_LINGER, SOL_SOCKET, SO_LINGER, &kLinger, 0},
    {kWin_SOL_SOCKET, kWin_SO_OOBINLINE, SOL_SOCKET, SO_OOBINLINE, &kInt, 0},
    {kWin_SOL_SOCKET, kWin_SO_DONTLINGER, SOL_SOCKET, SO_LINGER, &kDontLinger, 0},
    {kWin_SOL_SOCKET, kWin_SO_EXCLUSIVEADDRUSE, SOL_SOCKET, SO_REUSEADDR, &kExclusive, 0},
    {kWin_SOL_SOCKET, kWin_SO_SNDBUF, SOL_SOCKET, SO_SNDBUF, &kBufferSize, 0},
    {kWin_SOL_SOCKET, kWin_SO_RCVBUF, SOL_SOCKET, SO_RCVBUF, &kBufferSize, 0},
    {kWin_SOL_SOCKET, kWin_SO_SNDLOWAT, SOL_SOCKET, SO_SNDLOWAT, &kInt, 0},
    {kWin_SOL_SOCKET, kWin_SO_RCVLOWAT, SOL_SOCKET, SO_RCVLOWAT, &kInt, 0},
    {kWin_SOL_SOCKET, kWin_SO_SNDTIMEO, SOL_SOCKET, SO_SNDTIMEO, &kTimeoutMs, 0},
    {kWin_SOL_SOCKET, kWin_SO_RCVTIMEO, SOL_SOCKET, SO_RCVTIMEO, &kTimeoutMs, 0},
    {kWin_SOL_SOCKET, kWin_SO_ERROR, SOL_SOCKET, SO_ERROR, &kError, 0},
    {kWin_SOL_SOCKET, kWin_SO_TYPE, SOL_SOCKET, SO_TYPE, &kGetOnly, 0},
    // An AcceptEx or ConnectEx socket is complete here at once, so the update
    // has nothing to do.
    {kWin_SOL_SOCKET, kWin_SO_UPDATE_ACCEPT_CONTEXT, SOL_SOCKET, 0, &kSetIgnored, 0},
    {kWin_SOL_SOCKET, kWin_SO_UPDATE_CONNECT_CONTEXT, SOL_SOCKET, 0, &kSetIgnored, 0},
    {kWin_IPPROTO_TCP, kWin_TCP_NODELAY, IPPROTO_TCP, TCP_NODELAY, &kInt, 0},
    {kWin_IPPROTO_TCP, kWin_TCP_KEEPALIVE, IPPROTO_TCP, TCP_KEEPIDLE, &kInt, 0},
    {kWin_IPPROTO_TCP, kWin_TCP_MAXSEG, IPPROTO_TCP, TCP_MAXSEG, &kInt, 0},
    {kWin_IPPROTO_TCP, kWin_TCP_KEEPCNT, IPPROTO_TCP, TCP_KEEPCNT, &kInt, 0},
    {kWin_IPPROTO_TCP, kWin_TCP_KEEPINTVL, IPPROTO_TCP, TCP_KEEPINTVL, &kInt, 0},
    {kWin_IPPROTO_IP, kWin_IP_OPTIONS, IPPROTO_IP, IP_OPTIONS, &kBytes, 0},
    {kWin_IPPROTO_IP, kWin_IP_HDRINCL, IPPROTO_IP, IP_HDRINCL, &kInt, 0},
    {kWin_IPPROTO_IP, kWin_IP_TOS, IPPROTO_IP, IP_TOS, &kInt, 0},
    {kWin_IPPROTO_IP, kWin_IP_TTL, IPPROTO_IP, IP_TTL, &kInt, 0},
    {kWin_IPPROTO_IP, kWin_IP_MULTICAST_IF, IPPROTO_IP, IP_MULTICAST_IF, &kMulticastIf4, 0},
    {kWin_IPPROTO_IP, kWin_IP_MULTICAST_TTL, IPPROTO_IP, IP_MULTICAST_TTL, &kInt, 0},
    {kWin_IPPROTO_IP, kWin_IP_MULTICAST_LOOP, IPPROTO_IP, IP_MULTICAST_LOOP, &kInt, 0},
    {kWin_IPPROTO_IP, kWin_IP_ADD_MEMBERSHIP, IPPROTO_IP, IP_ADD_MEMBERSHIP, &kBytes, 8},
    {kWin_IPPROTO_IP, kWin_IP_DROP_MEMBERSHIP, IPPROTO_IP, IP_DROP_MEMBERSHIP, &kBytes, 8},
    {kWin_IPPROTO_IP, kWin_IP_DONTFRAGMENT, IPPROTO_IP, IP_MTU_DISCOVER, &kDontFragment, 0},
    {kWin_IPPROTO_IP, kWin_IP_PKTINFO, IPPROTO_IP, IP_PKTINFO, &kInt, 0},
    {kWin_IPPROTO_IP, kWin_IP_HOPLIMIT, IPPROTO_IP, IP_RECVTTL, &kInt, 0},
    {kWin_IPPROTO_IPV6, kWin_IPV6_UNICAST_HOPS, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &kInt, 0},
    {kWin_IPPROTO_IPV6, kWin_IPV6_MULTICAST_IF, IPPROTO_IPV6, IPV6_MULTICAST_IF, &kInt, 0},
    {kWin_IPPROTO_IPV6, kWin_IPV6_MULTICAST_HOPS, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &kInt, 0},
    {kWin_IPPROTO_IPV6, kWin_IPV6_MULTICAST_LOOP, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &kInt, 0},
    {kWin_IPPROTO_IPV6, kWin_IPV6_ADD_MEMBERSHIP, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &kBytes, 20},
    {kWin_IPPROTO_IPV6, kWin_IPV6_DROP_MEMBERSHIP, IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, &kBytes, 20},
    {kWin_IPPROTO_IPV6, kWin_IPV6_DONTFRAG, IPPROTO_IPV6, IPV6_DONTFRAG, &kInt, 0},
    {kWin_IPPROTO_IPV6, kWin_IPV6_PKTINFO, IPPROTO_IPV6, IPV6_RECVPKTINFO, &kInt, 0},
    {kWin_IPPROTO_IPV6, kWin_IPV6_HOPLIMIT, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &kInt, 0},
    {kWin_IPPROTO_IPV6, kWin_IPV6_V6ONLY, IPPROTO_IPV6, IPV6_V6ONLY, &kInt, 0},
};

/// The option for a Windows level and name; null with AError set otherwise
/// (EINVAL for an unknown level, ENOPROTOOPT for an unknown name; UDP has no
/// options here but is a known level).
const TOption* FindOption(int32_t ALevel, int32_t AName, int64_t& AError) {
    bool LevelKnown = ALevel == kWin_IPPROTO_UDP;
    for (const auto& O : kOptions) {
        if (O.WinLevel == ALevel) {
            LevelKnown = true;
            if (O.WinName == AName) {
                return &O;
            }
        }
    }
    AError = LevelKnown ? -ENOPROTOOPT : -EINVAL;
    return nullptr;
}

} // namespace

int64_t GetOption(int AFd, int32_t ALevel, int32_t AName, void* AValue, int32_t* ALength) {
    int64_t Error = 0;
    const TOption* O = FindOption(ALevel, AName, Error);
    if (!O) {
        return Error;
    }
    if (!AValue || !ALength || *ALength < 0) {
        return -EFAULT;
    }
    return O->Value->Get(AFd, *O, AValue, ALength);
}

int64_t SetOption(int AFd, int32_t ALevel, int32_t AName, const void* AValue, int32_t ALength) {
    int64_t Error = 0;
    const TOption* O = FindOption(ALevel, AName, Error);
    return O ? O->Value->Set(AFd, *O, AValue, ALength) : Error;
}

} // namespace Orvo::Win::Bridge
