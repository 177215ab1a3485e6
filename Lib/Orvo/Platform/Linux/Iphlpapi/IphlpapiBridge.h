//===- Orvo/Platform/Linux/Iphlpapi/IphlpapiBridge.h - Interfaces in neutral terms -----===//
//
// The POSIX half of the IP Helper module: a snapshot of the interfaces of the
// calling thread's network namespace and of their addresses, read with
// getifaddrs and completed over rtnetlink (prefix lengths, the kernel's
// address flags and lifetimes, aliases, MTUs). Its source is the only one
// that sees the POSIX headers; the Windows half (Iphlpapi.cpp) sees only this
// header and builds the Windows records from the snapshot.
//
// The snapshot source can be replaced, so that tests and fuzz targets can
// drive the record building with interfaces of their own.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvo::Win::IphlpBridge {

/// What kind of link an interface is.
enum class TLinkKind : uint8_t { Other, Loopback, Ethernet, Wireless, Tunnel };

/// Address flags, from the kernel's.
constexpr uint32_t kAddrTentative = 0x01;  ///< duplicate detection still runs
constexpr uint32_t kAddrDeprecated = 0x02; ///< preferred lifetime over
constexpr uint32_t kAddrDadFailed = 0x04;  ///< another node has the address
constexpr uint32_t kAddrPermanent = 0x08;  ///< configured, not learned
constexpr uint32_t kAddrSecondary = 0x10;  ///< an additional IPv4 address of its subnet

/// Address families in Windows numbering.
constexpr int32_t kFamilyInet = 2;
constexpr int32_t kFamilyInet6 = 23;

/// Lifetime that never ends.
constexpr uint32_t kForever = 0xFFFFFFFFu;

struct TInterfaceAddress {
    int32_t Family = kFamilyInet; ///< kFamilyInet or kFamilyInet6
    uint8_t Address[16] = {};     ///< network order; 4 bytes used for IPv4
    uint32_t ScopeId = 0;         ///< the interface index for link-local IPv6, else 0
    uint8_t PrefixLength = 0;
    uint32_t Flags = 0; ///< kAddr... bits
    uint32_t ValidLifetime = kForever;
    uint32_t PreferredLifetime = kForever;
};

struct TInterface {
    uint32_t Index = 0;
    std::string Name;  ///< the interface name, bytes as the kernel has them
    std::string Alias; ///< the interface's alias (UTF-8), empty when it has none
    TLinkKind Kind = TLinkKind::Other;
    uint8_t HardwareAddress[8] = {};
    uint32_t HardwareAddressLength = 0;
    uint32_t Mtu = 0;
    bool Up = false;      ///< administratively up
    bool Running = false; ///< the link is operational
    bool Multicast = false;
    std::vector<TInterfaceAddress> Addresses; ///< in the system's order
};

/// Reads the interfaces of the calling thread's network namespace, in the
/// system's order, each with its IPv4 and IPv6 addresses in the system's
/// order. An address that appears in only one of the two readings (it came or
/// went in between) is left out. Returns 0, or the errno of the failure
/// (VInterfaces is then empty).
int ReadInterfaces(std::vector<TInterface>& VInterfaces);

/// A snapshot source: fills the list and returns 0, or returns an errno.
using TInterfaceSource = int (*)(std::vector<TInterface>& VInterfaces);

/// Replaces the snapshot every query of the module is built from; null puts
/// ReadInterfaces back. Safe from any thread.
void SetInterfaceSourceForTesting(TInterfaceSource ASource);

/// The snapshot through the current source (ReadInterfaces unless replaced).
int CurrentInterfaces(std::vector<TInterface>& VInterfaces);

} // namespace Orvo::Win::IphlpBridge
