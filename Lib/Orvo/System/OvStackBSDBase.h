//===- Orvo/System/OvStackBSDBase.h - The BSD common layer of the stack -------===//
//
// TOvStackBSDBase implements buffer-based send and receive, integer and
// multicast socket options, socket creation by IP version and the service
// lookup by port on top of fifteen raw primitives (slots 42 to 56) that a
// platform stack supplies. It also converts between raw address records and
// address texts.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlUnit.h"
#include "Orvo/System/OvStack.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Orvo {

/// A service name that neither the services database nor a numeric text
/// gives a port for ("Invalid service name"); no port is returned.
OV_DECLARE_EXCEPTION(EOvInvalidServiceName, EOvException);
/// A stack that could not start its platform layer.
OV_DECLARE_EXCEPTION(EOvStackInitializationFailed, EOvStackError);
/// A socket set is full (64 handles) or an index lies outside it; the set is unchanged.
OV_DECLARE_EXCEPTION(EOvStackSetSizeExceeded, EOvStackError);

// ---- Raw address records (network order where they hold an address) --------

/// An IPv4 address as its four bytes.
struct TOvSunB {
    ///@{
    /// The bytes in network order, most significant first.
    uint8_t s_b1, s_b2, s_b3, s_b4;
    ///@}
};
/// An IPv4 address as two 16-bit halves.
struct TOvSunW {
    ///@{
    /// The halves as stored (network order within each).
    uint16_t s_w1, s_w2;
    ///@}
};
/// A raw IPv4 address, read as bytes, halves or one 32-bit value in network order.
union TOvIn4Addr {
    ///@{
    /// The same 4 bytes as bytes, as halves and as one value.
    TOvSunB S_un_b;
    TOvSunW S_un_w;
    uint32_t S_addr;
    ///@}
};
/// A pointer to a raw IPv4 address.
using POvIn4Addr = TOvIn4Addr*;
/// A raw IPv6 address, read as 16 bytes or 8 16-bit words in network order.
union TOvIn6Addr {
    ///@{
    /// The same 16 bytes as bytes and as words.
    uint8_t s6_addr[16];
    uint16_t s6_addr16[8];
    ///@}
};
/// A pointer to a raw IPv6 address.
using POvIn6Addr = TOvIn6Addr*;
/// An IPv4 multicast membership: the group and the local interface address.
struct TOvIPMreq {
    ///@{
    /// The group address and the interface address (any: the system's choice).
    TOvIn4Addr IMRMultiAddr;
    TOvIn4Addr IMRInterface;
    ///@}
};
/// An IPv6 multicast membership: the group and the interface index.
struct TOvIPv6Mreq {
    ///@{
    /// The group address and the interface index (0: the system's choice).
    TOvIn6Addr ipv6mr_multiaddr;
    uint32_t ipv6mr_interface;
    ///@}
};
// The overlays of the parts with the whole are anonymous members, as in the
// platform's records; __extension__ accepts them in a pedantic build.
/// A signed 64-bit value and its two 32-bit halves (low half first).
union TOvInt64Parts {
    __extension__ struct {
        uint32_t LowPart;
        uint32_t HighPart;
    };
    /// The whole value.
    int64_t QuadPart;
};
/// An unsigned 64-bit value and its two 32-bit halves (low half first).
union TOvUInt64Parts {
    __extension__ struct {
        uint32_t LowPart;
        uint32_t HighPart;
    };
    /// The whole value.
    uint64_t QuadPart;
};
/// An IPv6 address as its eight 16-bit groups, first group first.
using TOvIPv6AddressRec = std::array<uint16_t, 8>;
#pragma pack(push, 1)
/// An address of either version, packed (17 bytes): the version, then the
/// IPv4 value or the IPv6 groups.
struct TOvIPAddressRec {
    /// Which of the two the record holds.
    TOvIPVersion IPVer;
    __extension__ union {
        __extension__ struct { uint32_t IPv4, Junk1, Junk2, Junk3; };
        TOvIPv6AddressRec IPv6;
    };
};
#pragma pack(pop)
/// A raw address record of either family.
using POvInAddr = void*;

static_assert(sizeof(TOvSunB) == 4 && sizeof(TOvSunW) == 4 && sizeof(TOvIn4Addr) == 4);
static_assert(sizeof(TOvIn6Addr) == 16);
static_assert(sizeof(TOvIPMreq) == 8 && offsetof(TOvIPMreq, IMRInterface) == 4);
static_assert(sizeof(TOvIPv6Mreq) == 20 && offsetof(TOvIPv6Mreq, ipv6mr_interface) == 16);
static_assert(sizeof(TOvInt64Parts) == 8 && sizeof(TOvUInt64Parts) == 8);
static_assert(sizeof(TOvIPv6AddressRec) == 16);
static_assert(sizeof(TOvIPAddressRec) == 17 && offsetof(TOvIPAddressRec, IPv4) == 1);

/// The address family of each IP version (Windows values: 2 and 23).
extern const int32_t OvIPFamily[2];

/// The BSD common layer. Slots 42 to 56 are the platform's primitives and
/// raise EAbstractError here (slot 50 has a body).
class TOvStackBSDBase : public TOvStack {
public:
    /// The inherited constructor, then GBSDStack := this.
    TOvStackBSDBase();
    ~TOvStackBSDBase() override;

    /// The class name, as the class reference reports it.
    static const char16_t* StaticClassName() { return u"TOvStackBSDBase"; }

    using TOvStack::GetSocketOption;
    using TOvStack::SendTo;
    using TOvStack::SetSocketOption;

    // ---- Bodies for slots of TOvStack ---------------------------------------

    /// Slot 20: WSSocket for the family of AIPVersion; raises the last socket
    /// error for the invalid socket value, EOvIPVersionUnsupported (before
    /// any call) for a version other than Ov_IPv4 and Ov_IPv6.
    TOvStackSocketHandle NewSocketHandle(int32_t ASocketType, int32_t AProtocol,
                                         TOvIPVersion AIPVersion, bool ANonBlocking) override;
    /// Slot 27: receives at most the buffer's length (it is not resized);
    /// returns the count, 0 when the peer closed. Raises on failure.
    int32_t Receive(TOvStackSocketHandle ASocket, TOvBytes& VBuffer) override;
    /// Slot 28: sends OrvoLength(ABuffer, ASize, AOffset) bytes from AOffset
    /// with one WSSend and returns what the platform took (may be fewer).
    /// A negative AOffset raises EAssertionFailed before any call.
    int32_t Send(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer, int32_t AOffset,
                 int32_t ASize) override;
    /// Slot 29: one datagram into the buffer and its sender. Raises on failure.
    int32_t ReceiveFrom(TOvStackSocketHandle ASocket, TOvBytes& VBuffer, string& VIP,
                        uint16_t& VPort, TOvIPVersion& VIPVersion) override;
    /// Slot 30: sends the clipped range as one datagram; returns its count
    /// (WSSendTo raises when not all of it was sent).
    int32_t SendTo(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer, int32_t AOffset,
                   int32_t ASize, const string& AIP, uint16_t APort,
                   TOvIPVersion AIPVersion) override;
    /// Slots 25 and 26: a 32-bit option through the raw slots 47 and 48.
    void GetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                         int32_t& AOptVal) override;
    void SetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                         int32_t AOptVal) override;
    /// Slots 35 and 36: IP_MULTICAST_TTL/LOOP or IPV6_MULTICAST_HOPS/LOOP.
    void SetMulticastTTL(TOvStackSocketHandle AHandle, uint8_t AValue,
                         TOvIPVersion AIPVersion) override;
    void SetLoopBack(TOvStackSocketHandle AHandle, bool AValue, TOvIPVersion AIPVersion) override;
    /// Slots 37 and 38: leave or join a group; a group address that is not
    /// multicast is ignored without a call.
    void DropMulticastMembership(TOvStackSocketHandle AHandle, const string& AGroupIP,
                                 const string& ALocalIP, TOvIPVersion AIPVersion) override;
    void AddMulticastMembership(TOvStackSocketHandle AHandle, const string& AGroupIP,
                                const string& ALocalIP, TOvIPVersion AIPVersion) override;

    // ---- The primitives, slots 42 to 56 -------------------------------------

    /// Slot 42: closes a socket; the platform's result.
    virtual int32_t WSCloseSocket(TOvStackSocketHandle ASocket);
    /// Slot 43: receive into raw memory; bytes, 0 at close, -1 on error.
    virtual int32_t WSRecv(TOvStackSocketHandle ASocket, void* ABuffer, int32_t ABufferLength,
                           int32_t AFlags);
    /// Slot 44: send from raw memory; the count the platform took.
    virtual int32_t WSSend(TOvStackSocketHandle ASocket, const void* ABuffer, int32_t ABufferLength,
                           int32_t AFlags);
    /// Slot 45: shuts one or both directions down; the platform's result.
    virtual int32_t WSShutdown(TOvStackSocketHandle ASocket, int32_t AHow);
    /// Slot 46: whether the platform can make sockets of that family.
    virtual bool CheckIPVersionSupport(TOvIPVersion AIPVersion);
    ///@{
    /// Slots 47 and 48: raw option read and write.
    virtual void GetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                                 void* AOptVal, int32_t& AOptLen);
    virtual void SetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                                 const void* AOptVal, int32_t AOptLen);
    ///@}
    /// Slot 49: the port of a named service (or of a numeric text).
    virtual uint16_t WSGetServByName(const string& AServiceName);
    /// Slot 50: the names of the services on a port, in a list the caller
    /// owns. Raises what AddServByPortToList raises (the list is freed).
    virtual std::unique_ptr<TStrings> WSGetServByPort(uint16_t APortNumber);
    /// Slot 51: appends the names of the services on a port.
    virtual void AddServByPortToList(uint16_t APortNumber, TStrings& AAddresses);
    /// Slot 52: one datagram and its sender; the platform's result (a
    /// negative one leaves the var parameters untouched).
    virtual int32_t RecvFrom(TOvStackSocketHandle ASocket, void* ABuffer, int32_t ALength,
                             int32_t AFlags, string& VIP, uint16_t& VPort,
                             TOvIPVersion& VIPVersion);
    /// Slot 53: sends one datagram to an address.
    virtual void WSSendTo(TOvStackSocketHandle ASocket, const void* ABuffer, int32_t ABufferLength,
                          int32_t AFlags, const string& AIP, uint16_t APort,
                          TOvIPVersion AIPVersion);
    /// Slot 54: a new socket, or the invalid socket value (not checked here).
    virtual TOvStackSocketHandle WSSocket(int32_t AFamily, int32_t AStruct, int32_t AProtocol,
                                          bool ANonBlocking);
    /// Slot 55: switches blocking mode.
    virtual void SetBlocking(TOvStackSocketHandle ASocket, bool ABlocking);
    /// Slot 56: whether an error code only means the call would have to wait.
    virtual bool WouldBlock(int32_t AResult);

    // ---- Address texts ------------------------------------------------------

    /// The text of a raw TOvIn4Addr (dotted decimal) or TOvIn6Addr (eight
    /// upper-case groups, no zero compression: FE80:0:0:0:0:0:0:1).
    /// EOvIPVersionUnsupported for another version.
    string TranslateTInAddrToString(const void* AInAddr, TOvIPVersion AIPVersion);
    /// The same text written into VText, reusing its storage (a caller that
    /// reads many addresses into one variable allocates once). VText is
    /// unchanged when the version raises EOvIPVersionUnsupported.
    void TranslateTInAddrToString(const void* AInAddr, TOvIPVersion AIPVersion, string& VText);
    /// Fills a raw address record (4 or 16 bytes) from text. IPv4: four
    /// parts cut at "." through the raising OrvoStrToInt (EConvertError), the
    /// low 8 bits of each stored (256 gives 0); IPv6: raises
    /// EOvInvalidIPv6Address for text that is not IPv6. A text that raises
    /// leaves the record as it was.
    void TranslateStringToTInAddr(const string& AIP, void* AInAddr, TOvIPVersion AIPVersion);

protected:
    /// The common body of joining and leaving a group.
    void MembershipSockOpt(TOvStackSocketHandle AHandle, const string& AGroupIP,
                           const string& ALocalIP, int32_t ASockOpt, TOvIPVersion AIPVersion);
};

/// The most recently constructed BSD-layer stack (cleared when it is freed).
extern TOvStackBSDBase* GBSDStack;

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvStackBSDBase)
