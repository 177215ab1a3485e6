//===- Orvo/System/OvWinsock2Macros.cpp - The header macros' replacements ---===//
//
// The part of unit OvWinsock2 that stands in for the Windows header macros:
// address initialisers and variables, message packing, fd_set, the
// control-message walk, NetBIOS addresses and the IN6 predicates.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvWinsock2.h"

#include <cstring>

namespace Orvo {

// ---- Address initialisers and variables ------------------------------------

namespace {

constexpr IN_ADDR In4(uint8_t A, uint8_t B, uint8_t C, uint8_t D) noexcept {
    return IN_ADDR{{A, B, C, D}};
}

// An IPv6 address from its eight 16-bit groups as written in text.
constexpr IN6_ADDR In6(std::initializer_list<uint16_t> AGroups) noexcept {
    IN6_ADDR Result{};
    int32_t I = 0;
    for (const uint16_t G : AGroups) {
        Result.Byte[2 * I] = static_cast<uint8_t>(G >> 8);
        Result.Byte[2 * I + 1] = static_cast<uint8_t>(G);
        ++I;
    }
    return Result;
}

} // namespace

uint16_t In6Word(const IN6_ADDR& AAddress, int32_t AIndex) noexcept {
    uint16_t Result = 0;
    std::memcpy(&Result, AAddress.Byte + 2 * AIndex, 2);
    return Result;
}

namespace {

// The well-known addresses, built once at compile time.
constexpr SCOPE_ID kScopeUnspecified = SCOPE_ID{0};
constexpr IN_ADDR kAny4 = In4(0, 0, 0, 0);
constexpr IN_ADDR kLoopback4 = In4(127, 0, 0, 1);
constexpr IN_ADDR kBroadcast4 = In4(255, 255, 255, 255);
constexpr IN_ADDR kAllNodesOnLink4 = In4(224, 0, 0, 1);
constexpr IN_ADDR kAllRoutersOnLink4 = In4(224, 0, 0, 2);
constexpr IN_ADDR kAllIgmpV3RoutersOnLink4 = In4(224, 0, 0, 22);
constexpr IN_ADDR kAllTeredoNodesOnLink4 = In4(224, 0, 0, 253);
constexpr IN_ADDR kLinkLocalPrefix4 = In4(169, 254, 0, 0);
constexpr IN_ADDR kMulticastPrefix4 = In4(224, 0, 0, 0);
constexpr IN6_ADDR kAny6 = In6({});
constexpr IN6_ADDR kLoopback6 = In6({0, 0, 0, 0, 0, 0, 0, 1});
constexpr IN6_ADDR kAllNodesOnNode6 = In6({0xFF01, 0, 0, 0, 0, 0, 0, 1});
constexpr IN6_ADDR kAllNodesOnLink6 = In6({0xFF02, 0, 0, 0, 0, 0, 0, 1});
constexpr IN6_ADDR kAllRoutersOnLink6 = In6({0xFF02, 0, 0, 0, 0, 0, 0, 2});
constexpr IN6_ADDR kAllMldV2RoutersOnLink6 = In6({0xFF02, 0, 0, 0, 0, 0, 0, 0x16});
constexpr IN6_ADDR kTeredoInitialLinkLocal6 = In6({0xFE80, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFE});
constexpr IN6_ADDR kTeredoOldLinkLocalXp6 =
    In6({0xFE80, 0, 0, 0, 0, 0x5445, 0x5245, 0x444F}); // "TEREDO"
constexpr IN6_ADDR kTeredoOldLinkLocalVista6 = In6({0xFE80, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF});

} // namespace

SCOPE_ID SCOPEID_UNSPECIFIED_INIT() noexcept {
    return kScopeUnspecified;
}
IN_ADDR IN4ADDR_ANY_INIT() noexcept {
    return kAny4;
}
IN_ADDR IN4ADDR_LOOPBACK_INIT() noexcept {
    return kLoopback4;
}
IN_ADDR IN4ADDR_BROADCAST_INIT() noexcept {
    return kBroadcast4;
}
IN_ADDR IN4ADDR_ALLNODESONLINK_INIT() noexcept {
    return kAllNodesOnLink4;
}
IN_ADDR IN4ADDR_ALLROUTERSONLINK_INIT() noexcept {
    return kAllRoutersOnLink4;
}
IN_ADDR IN4ADDR_ALLIGMPV3ROUTERSONLINK_INIT() noexcept {
    return kAllIgmpV3RoutersOnLink4;
}
IN_ADDR IN4ADDR_ALLTEREDONODESONLINK_INIT() noexcept {
    return kAllTeredoNodesOnLink4;
}
IN_ADDR IN4ADDR_LINKLOCALPREFIX_INIT() noexcept {
    return kLinkLocalPrefix4;
}
IN_ADDR IN4ADDR_MULTICASTPREFIX_INIT() noexcept {
    return kMulticastPrefix4;
}
IN6_ADDR IN6ADDR_ANY_INIT() noexcept {
    return kAny6;
}
IN6_ADDR IN6ADDR_LOOPBACK_INIT() noexcept {
    return kLoopback6;
}
IN6_ADDR IN6ADDR_ALLNODESONNODE_INIT() noexcept {
    return kAllNodesOnNode6;
}
IN6_ADDR IN6ADDR_ALLNODESONLINK_INIT() noexcept {
    return kAllNodesOnLink6;
}
IN6_ADDR IN6ADDR_ALLROUTERSONLINK_INIT() noexcept {
    return kAllRoutersOnLink6;
}
IN6_ADDR IN6ADDR_ALLMLDV2ROUTERSONLINK_INIT() noexcept {
    return kAllMldV2RoutersOnLink6;
}
IN6_ADDR IN6ADDR_TEREDOINITIALLINKLOCALADDRESS_INIT() noexcept {
    return kTeredoInitialLinkLocal6;
}
IN6_ADDR IN6ADDR_TEREDOOLDLINKLOCALADDRESSXP_INIT() noexcept {
    return kTeredoOldLinkLocalXp6;
}
IN6_ADDR IN6ADDR_TEREDOOLDLINKLOCALADDRESSVISTA_INIT() noexcept {
    return kTeredoOldLinkLocalVista6;
}

constinit SCOPE_ID scopeid_unspecified = kScopeUnspecified;
constinit IN_ADDR _in4addr_any = kAny4;
constinit IN_ADDR _in4addr_loopback = kLoopback4;
constinit IN_ADDR _in4addr_broadcast = kBroadcast4;
constinit IN_ADDR in4addr_allnodesonlink = kAllNodesOnLink4;
constinit IN_ADDR in4addr_allroutersonlink = kAllRoutersOnLink4;
constinit IN_ADDR in4addr_alligmpv3routersonlink = kAllIgmpV3RoutersOnLink4;
constinit IN_ADDR in4addr_allteredohostsonlink = kAllTeredoNodesOnLink4;
constinit IN_ADDR in4addr_linklocalprefix = kLinkLocalPrefix4;
constinit IN_ADDR in4addr_multicastprefix = kMulticastPrefix4;
constinit IN6_ADDR in6addr_any = kAny6;
constinit IN6_ADDR in6addr_loopback = kLoopback6;
constinit IN6_ADDR in6addr_allnodesonnode = kAllNodesOnNode6;
constinit IN6_ADDR in6addr_allnodesonlink = kAllNodesOnLink6;
constinit IN6_ADDR in6addr_allroutersonlink = kAllRoutersOnLink6;
constinit IN6_ADDR in6addr_solicitednodemulticastprefix = In6({0xFF02, 0, 0, 0, 0, 1, 0xFF00, 0});
constinit IN6_ADDR in6addr_v4mappedprefix = In6({0, 0, 0, 0, 0, 0xFFFF, 0, 0});
constinit IN6_ADDR in6addr_6to4prefix = In6({0x2002, 0, 0, 0, 0, 0, 0, 0});
constinit IN6_ADDR in6addr_teredoprefix = In6({0x2001, 0, 0, 0, 0, 0, 0, 0});

// ---- Message packing -------------------------------------------------------

uint32_t WSAMakeSyncReply(uint16_t ABufferLength, uint16_t AError) noexcept {
    return static_cast<uint32_t>(ABufferLength) | (static_cast<uint32_t>(AError) << 16);
}
uint32_t WSAMakeSelectReply(uint16_t AEvent, uint16_t AError) noexcept {
    return WSAMakeSyncReply(AEvent, AError);
}
uint16_t WSAGetAsyncBuflen(uint32_t AParam) noexcept {
    return static_cast<uint16_t>(AParam);
}
uint16_t WSAGetSelectEvent(uint32_t AParam) noexcept {
    return static_cast<uint16_t>(AParam);
}
uint16_t WSAGetAsyncError(uint32_t AParam) noexcept {
    return static_cast<uint16_t>(AParam >> 16);
}
uint16_t WSAGetSelectError(uint32_t AParam) noexcept {
    return static_cast<uint16_t>(AParam >> 16);
}

// ---- Socket sets -----------------------------------------------------------

void FD_ZERO(TFDSet& ASet) noexcept {
    ASet.fd_count = 0;
}

void FD_SET(SOCKET ASocket, TFDSet& ASet) noexcept {
    if (ASet.fd_count < FD_SETSIZE) {
        ASet.fd_array[ASet.fd_count++] = ASocket;
    }
}

void FD_CLR(SOCKET ASocket, TFDSet& ASet) noexcept {
    const u_int Count = ASet.fd_count < FD_SETSIZE ? ASet.fd_count : FD_SETSIZE;
    for (u_int I = 0; I < Count; ++I) {
        if (ASet.fd_array[I] == ASocket) {
            for (u_int J = I + 1; J < Count; ++J) {
                ASet.fd_array[J - 1] = ASet.fd_array[J];
            }
            ASet.fd_count = Count - 1;
            return;
        }
    }
}

bool FD_ISSET(SOCKET ASocket, TFDSet& ASet) {
    return __WSAFDIsSet(ASocket, &ASet) != 0;
}

// ---- Control messages ------------------------------------------------------

namespace {

// True, with AOffset set to ACmsg's offset from the start of the control
// buffer, when a whole header lies there; false (AOffset untouched)
// otherwise. Offsets are compared as integers, so a huge cmsg_len cannot wrap
// a pointer.
bool HeaderOffset(const WSAMSG* AMsg, const WSACMSGHDR* ACmsg, Win::SIZE_T& AOffset) noexcept {
    if (!AMsg || !ACmsg || !AMsg->Control.buf) {
        return false;
    }
    const uintptr_t Start = reinterpret_cast<uintptr_t>(AMsg->Control.buf);
    const uintptr_t At = reinterpret_cast<uintptr_t>(ACmsg);
    const Win::SIZE_T Length = AMsg->Control.len;
    if (At < Start || At - Start > Length || Length - (At - Start) < sizeof(WSACMSGHDR)) {
        return false;
    }
    AOffset = At - Start;
    return true;
}

Win::SIZE_T CmsgLength(const WSACMSGHDR* ACmsg) noexcept {
    Win::SIZE_T Length = 0;
    std::memcpy(&Length, ACmsg, sizeof(Length)); // the header may sit unaligned
    return Length;
}

} // namespace

WSACMSGHDR* WSA_CMSG_FIRSTHDR(const WSAMSG* AMsg) noexcept {
    if (!AMsg || !AMsg->Control.buf || AMsg->Control.len < sizeof(WSACMSGHDR)) {
        return nullptr;
    }
    return reinterpret_cast<WSACMSGHDR*>(AMsg->Control.buf);
}

WSACMSGHDR* WSA_CMSG_NXTHDR(const WSAMSG* AMsg, const WSACMSGHDR* ACmsg) noexcept {
    if (!ACmsg) {
        return WSA_CMSG_FIRSTHDR(AMsg);
    }
    Win::SIZE_T Offset = 0;
    if (!HeaderOffset(AMsg, ACmsg, Offset)) {
        return nullptr;
    }
    const Win::SIZE_T Length = CmsgLength(ACmsg);
    const Win::SIZE_T Rest = AMsg->Control.len - Offset;
    // A length below a header would not advance; one beyond the buffer ends it.
    if (Length < sizeof(WSACMSGHDR) || Length > Rest) {
        return nullptr;
    }
    const Win::SIZE_T Step = WSA_CMSGHDR_ALIGN(Length);
    if (Step > Rest || Rest - Step < sizeof(WSACMSGHDR)) {
        return nullptr;
    }
    return reinterpret_cast<WSACMSGHDR*>(AMsg->Control.buf + Offset + Step);
}

uint8_t* WSA_CMSG_DATA(const WSACMSGHDR* ACmsg) noexcept {
    if (!ACmsg) {
        return nullptr;
    }
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(ACmsg)) +
           WSA_CMSGDATA_ALIGN(sizeof(WSACMSGHDR));
}

Win::SIZE_T WSA_CMSG_DATALEN(const WSAMSG* AMsg, const WSACMSGHDR* ACmsg) noexcept {
    Win::SIZE_T Offset = 0;
    if (!HeaderOffset(AMsg, ACmsg, Offset)) {
        return 0;
    }
    const Win::SIZE_T Header = WSA_CMSG_LEN(0);
    const Win::SIZE_T Rest = AMsg->Control.len - Offset;
    const Win::SIZE_T Length = CmsgLength(ACmsg);
    if (Length <= Header || Rest <= Header) {
        return 0;
    }
    return (Length < Rest ? Length : Rest) - Header;
}

// ---- Sizes and socket addresses --------------------------------------------

u_short SS_PORT(const void* AAddress) noexcept {
    if (!AAddress) {
        return 0;
    }
    u_short Port = 0;
    std::memcpy(&Port, static_cast<const uint8_t*>(AAddress) + 2, sizeof(Port));
    return Port;
}

void SET_NETBIOS_SOCKADDR(SOCKADDR_NB* AAddress, u_short AType, const char* AName,
                          uint8_t APort) noexcept {
    if (!AAddress) {
        return;
    }
    AAddress->snb_family = AF_NETBIOS;
    AAddress->snb_type = AType;
    constexpr int32_t kNameBytes = NETBIOS_NAME_LENGTH - 1;
    int32_t I = 0;
    for (; AName && AName[I] != '\0' && I < kNameBytes; ++I) {
        AAddress->snb_name[I] = AName[I];
    }
    for (; I < kNameBytes; ++I) {
        AAddress->snb_name[I] = ' ';
    }
    AAddress->snb_name[kNameBytes] = static_cast<char>(APort);
}

namespace {

void SetIn6(SOCKADDR_IN6* AAddress, const IN6_ADDR& AValue) noexcept {
    if (!AAddress) {
        return;
    }
    AAddress->sin6_family = AF_INET6;
    AAddress->sin6_port = 0;
    AAddress->sin6_flowinfo = 0;
    AAddress->sin6_addr = AValue;
}

bool IsIn6(const SOCKADDR_IN6* AAddress, const IN6_ADDR& AValue) noexcept {
    return AAddress && AAddress->sin6_family == AF_INET6 &&
           std::memcmp(AAddress->sin6_addr.Byte, AValue.Byte, 16) == 0;
}

} // namespace

void IN6ADDR_SETANY(SOCKADDR_IN6* AAddress) noexcept {
    SetIn6(AAddress, IN6ADDR_ANY_INIT());
}
void IN6ADDR_SETLOOPBACK(SOCKADDR_IN6* AAddress) noexcept {
    SetIn6(AAddress, IN6ADDR_LOOPBACK_INIT());
}
bool IN6ADDR_ISANY(const SOCKADDR_IN6* AAddress) noexcept {
    return IsIn6(AAddress, IN6ADDR_ANY_INIT());
}
bool IN6ADDR_ISLOOPBACK(const SOCKADDR_IN6* AAddress) noexcept {
    return IsIn6(AAddress, IN6ADDR_LOOPBACK_INIT());
}

// ---- IPv6 address predicates -----------------------------------------------

namespace {

bool AllBytes(const IN6_ADDR* A, int32_t AFrom, int32_t ATo, uint8_t AValue) noexcept {
    for (int32_t I = AFrom; I <= ATo; ++I) {
        if (A->Byte[I] != AValue) {
            return false;
        }
    }
    return true;
}

bool MulticastScope(const IN6_ADDR* A, uint8_t AScope) noexcept {
    return IN6_IS_ADDR_MULTICAST(A) && (A->Byte[1] & 0x0F) == AScope;
}

} // namespace

bool IN6_ADDR_EQUAL(const IN6_ADDR* A, const IN6_ADDR* B) noexcept {
    return A && B && std::memcmp(A->Byte, B->Byte, 16) == 0;
}
// Compared with the initialisers' values, not the public variables, which
// callers can change and which are zero before the unit's start-up.
bool IN6_IS_ADDR_UNSPECIFIED(const IN6_ADDR* A) noexcept {
    const IN6_ADDR Any = IN6ADDR_ANY_INIT();
    return IN6_ADDR_EQUAL(A, &Any);
}
bool IN6_IS_ADDR_LOOPBACK(const IN6_ADDR* A) noexcept {
    const IN6_ADDR Loopback = IN6ADDR_LOOPBACK_INIT();
    return IN6_ADDR_EQUAL(A, &Loopback);
}
bool IN6_IS_ADDR_MULTICAST(const IN6_ADDR* A) noexcept {
    return A && A->Byte[0] == 0xFF;
}
bool IN6_IS_ADDR_EUI64(const IN6_ADDR* A) noexcept {
    return A && (A->Byte[0] & 0xE0) != 0 && !IN6_IS_ADDR_MULTICAST(A);
}
bool IN6_IS_ADDR_SUBNET_ROUTER_ANYCAST(const IN6_ADDR* A) noexcept {
    return IN6_IS_ADDR_EUI64(A) && AllBytes(A, 8, 15, 0);
}
bool IN6_IS_ADDR_SUBNET_RESERVED_ANYCAST(const IN6_ADDR* A) noexcept {
    return IN6_IS_ADDR_EUI64(A) && A->Byte[8] == 0xFD && AllBytes(A, 9, 14, 0xFF) &&
           (A->Byte[15] & 0x80) != 0;
}
bool IN6_IS_ADDR_ANYCAST(const IN6_ADDR* A) noexcept {
    return IN6_IS_ADDR_SUBNET_RESERVED_ANYCAST(A) || IN6_IS_ADDR_SUBNET_ROUTER_ANYCAST(A);
}
bool IN6_IS_ADDR_LINKLOCAL(const IN6_ADDR* A) noexcept {
    return A && A->Byte[0] == 0xFE && (A->Byte[1] & 0xC0) == 0x80;
}
bool IN6_IS_ADDR_SITELOCAL(const IN6_ADDR* A) noexcept {
    return A && A->Byte[0] == 0xFE && (A->Byte[1] & 0xC0) == 0xC0;
}
bool IN6_IS_ADDR_V4MAPPED(const IN6_ADDR* A) noexcept {
    return A && AllBytes(A, 0, 9, 0) && In6Word(*A, 5) == 0xFFFF;
}
bool IN6_IS_ADDR_V4COMPAT(const IN6_ADDR* A) noexcept {
    return A && AllBytes(A, 0, 11, 0) &&
           !(In6Word(*A, 6) == 0 && A->Byte[14] == 0 && (A->Byte[15] == 0 || A->Byte[15] == 1));
}
bool IN6_IS_ADDR_V4TRANSLATED(const IN6_ADDR* A) noexcept {
    return A && AllBytes(A, 0, 7, 0) && In6Word(*A, 4) == 0xFFFF && In6Word(*A, 5) == 0;
}
bool IN6_IS_ADDR_MC_NODELOCAL(const IN6_ADDR* A) noexcept {
    return MulticastScope(A, 0x1);
}
bool IN6_IS_ADDR_MC_LINKLOCAL(const IN6_ADDR* A) noexcept {
    return MulticastScope(A, 0x2);
}
bool IN6_IS_ADDR_MC_SITELOCAL(const IN6_ADDR* A) noexcept {
    return MulticastScope(A, 0x5);
}
bool IN6_IS_ADDR_MC_ORGLOCAL(const IN6_ADDR* A) noexcept {
    return MulticastScope(A, 0x8);
}
bool IN6_IS_ADDR_MC_GLOBAL(const IN6_ADDR* A) noexcept {
    return MulticastScope(A, 0xE);
}
void IN6_SET_ADDR_UNSPECIFIED(IN6_ADDR* A) noexcept {
    if (A) {
        std::memset(A->Byte, 0, 16);
    }
}

} // namespace Orvo
