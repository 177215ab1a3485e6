//===- Orvo/Platform/Iphlpapi.h - The IP Helper functions and records ---------===//
//
// The declarations of the built-in module "iphlpapi.dll": the adapter and
// address records in the layouts 64-bit Windows gives them, the five queries
// the library binds, and their result codes. Our own declarations; no
// platform SDK header is used.
//
// Every query writes its records into the caller's one buffer: records are
// chained by pointers that point inside that buffer, and texts live there
// too. A buffer that is too small is not written at all; the query reports
// the size it needs instead (ERROR_BUFFER_OVERFLOW for the adapter queries,
// ERROR_INSUFFICIENT_BUFFER for the address table, ERROR_MORE_DATA for the
// receive-only adapters).
//
// On this platform the interfaces are those of the calling thread's network
// namespace: the adapter name is the interface name (8-bit), the friendly
// name the same name in UTF-16, the description the interface's alias when it
// has one, else its name. No adapter is ever receive-only.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"
#include "Orvo/Platform/Ws2_32.h"

#include <cstddef>

namespace Orvo::Win {

// ---- Values ----------------------------------------------------------------

///@{
/// GetAdaptersAddresses flags.
constexpr ULONG GAA_FLAG_SKIP_UNICAST = 0x0001;
constexpr ULONG GAA_FLAG_SKIP_ANYCAST = 0x0002;
constexpr ULONG GAA_FLAG_SKIP_MULTICAST = 0x0004;
constexpr ULONG GAA_FLAG_SKIP_DNS_SERVER = 0x0008;
constexpr ULONG GAA_FLAG_INCLUDE_PREFIX = 0x0010;
constexpr ULONG GAA_FLAG_SKIP_FRIENDLY_NAME = 0x0020;
///@}

///@{
/// Adapter flags (IP_ADAPTER_ADDRESSES::Flags).
constexpr ULONG IP_ADAPTER_DDNS_ENABLED = 0x0001;
constexpr ULONG IP_ADAPTER_DHCP_ENABLED = 0x0004;
constexpr ULONG IP_ADAPTER_RECEIVE_ONLY = 0x0008;
constexpr ULONG IP_ADAPTER_NO_MULTICAST = 0x0010;
constexpr ULONG IP_ADAPTER_IPV4_ENABLED = 0x0080;
constexpr ULONG IP_ADAPTER_IPV6_ENABLED = 0x0100;
///@}

///@{
/// Interface types (IfType; IP_ADAPTER_INFO::Type uses the same numbers).
constexpr ULONG IF_TYPE_OTHER = 1;
constexpr ULONG IF_TYPE_ETHERNET_CSMACD = 6;
constexpr ULONG IF_TYPE_SOFTWARE_LOOPBACK = 24;
constexpr ULONG IF_TYPE_IEEE80211 = 71;
constexpr ULONG IF_TYPE_TUNNEL = 131;
///@}

///@{
/// Operational states (IP_ADAPTER_ADDRESSES::OperStatus).
constexpr INT IfOperStatusUp = 1;
constexpr INT IfOperStatusDown = 2;
constexpr INT IfOperStatusUnknown = 4;
constexpr INT IfOperStatusDormant = 5;
constexpr INT IfOperStatusLowerLayerDown = 7;
///@}

///@{
/// Duplicate-address-detection states of a unicast address.
constexpr INT IpDadStateInvalid = 0;
constexpr INT IpDadStateTentative = 1;
constexpr INT IpDadStateDuplicate = 2;
constexpr INT IpDadStateDeprecated = 3;
constexpr INT IpDadStatePreferred = 4;
///@}

///@{
/// Where an address's prefix and suffix came from.
constexpr INT IpPrefixOriginOther = 0;
constexpr INT IpPrefixOriginManual = 1;
constexpr INT IpSuffixOriginOther = 0;
constexpr INT IpSuffixOriginManual = 1;
///@}

/// Lifetimes that never end.
constexpr ULONG kInfiniteLifetime = 0xFFFFFFFFu;

///@{
/// The fixed text and byte lengths of the adapter records (without the NUL):
/// adapter name, description, physical address, DHCPv6 client id and DNS suffix.
constexpr size_t MAX_ADAPTER_NAME_LENGTH = 256;
constexpr size_t MAX_ADAPTER_DESCRIPTION_LENGTH = 128;
constexpr size_t MAX_ADAPTER_ADDRESS_LENGTH = 8;
constexpr size_t MAX_DHCPV6_DUID_LENGTH = 130;
constexpr size_t MAX_DNS_SUFFIX_STRING_LENGTH = 256;
///@}

///@{
/// Address-table row types (MIB_IPADDRROW::wType).
constexpr uint16_t MIB_IPADDR_PRIMARY = 0x0001;
constexpr uint16_t MIB_IPADDR_DYNAMIC = 0x0004;
constexpr uint16_t MIB_IPADDR_DISCONNECTED = 0x0008;
///@}

// ---- Records (64-bit Windows layouts) ---------------------------------------

/// A socket address by pointer and length.
struct SOCKET_ADDRESS {
    ///@{
    /// The address (owned by the list it belongs to) and its length in bytes.
    sockaddr* lpSockaddr;
    INT iSockaddrLength;
    ///@}
};
static_assert(sizeof(SOCKET_ADDRESS) == 16);

/// One unicast address of an adapter. Length is the record's size.
struct IP_ADAPTER_UNICAST_ADDRESS {
    ///@{
    /// The record's size, the flags, the next address (null at the end), the
    /// address, where its prefix and suffix came from (IpPrefixOrigin,
    /// IpSuffixOrigin), its duplicate-address-detection state (IpDadState),
    /// its lifetimes and the length of its on-link prefix in bits (the mask).
    ULONG Length;
    DWORD Flags;
    IP_ADAPTER_UNICAST_ADDRESS* Next;
    SOCKET_ADDRESS Address;
    INT PrefixOrigin;
    INT SuffixOrigin;
    INT DadState;
    ULONG ValidLifetime;     ///< seconds; kInfiniteLifetime for ever
    ULONG PreferredLifetime; ///< seconds; kInfiniteLifetime for ever
    ULONG LeaseLifetime;
    uint8_t OnLinkPrefixLength;
    ///@}
};
static_assert(sizeof(IP_ADAPTER_UNICAST_ADDRESS) == 64);
static_assert(offsetof(IP_ADAPTER_UNICAST_ADDRESS, Next) == 8);
static_assert(offsetof(IP_ADAPTER_UNICAST_ADDRESS, Address) == 16);
static_assert(offsetof(IP_ADAPTER_UNICAST_ADDRESS, DadState) == 40);
static_assert(offsetof(IP_ADAPTER_UNICAST_ADDRESS, OnLinkPrefixLength) == 56);

/// The anycast, multicast, DNS-server, WINS-server and gateway lists share
/// one shape. This platform never fills them.
struct IP_ADAPTER_LISTED_ADDRESS {
    ///@{
    /// The record's size, the flags, the next entry (null at the end) and the address.
    ULONG Length;
    DWORD Flags;
    IP_ADAPTER_LISTED_ADDRESS* Next;
    SOCKET_ADDRESS Address;
    ///@}
};
static_assert(sizeof(IP_ADAPTER_LISTED_ADDRESS) == 32);
///@{
/// The Windows names of the lists of the shared shape; never filled here.
using IP_ADAPTER_ANYCAST_ADDRESS = IP_ADAPTER_LISTED_ADDRESS;
using IP_ADAPTER_MULTICAST_ADDRESS = IP_ADAPTER_LISTED_ADDRESS;
using IP_ADAPTER_DNS_SERVER_ADDRESS = IP_ADAPTER_LISTED_ADDRESS;
using IP_ADAPTER_WINS_SERVER_ADDRESS = IP_ADAPTER_LISTED_ADDRESS;
using IP_ADAPTER_GATEWAY_ADDRESS = IP_ADAPTER_LISTED_ADDRESS;
///@}

/// An on-link prefix (GAA_FLAG_INCLUDE_PREFIX); never filled here.
struct IP_ADAPTER_PREFIX {
    ///@{
    /// The record's size, the flags, the next prefix, the prefix address and its length in bits.
    ULONG Length;
    DWORD Flags;
    IP_ADAPTER_PREFIX* Next;
    SOCKET_ADDRESS Address;
    ULONG PrefixLength;
    ///@}
};
static_assert(sizeof(IP_ADAPTER_PREFIX) == 40);

/// A DNS suffix; never filled here.
struct IP_ADAPTER_DNS_SUFFIX {
    ///@{
    /// The next suffix and the NUL-terminated suffix text.
    IP_ADAPTER_DNS_SUFFIX* Next;
    WCHAR String[MAX_DNS_SUFFIX_STRING_LENGTH];
    ///@}
};
static_assert(sizeof(IP_ADAPTER_DNS_SUFFIX) == 520);

/// One adapter of GetAdaptersAddresses. Length is the record's size.
struct IP_ADAPTER_ADDRESSES {
    ///@{
    /// The record's size, the interface index and the next adapter (null at the end).
    ULONG Length;
    ULONG IfIndex;
    IP_ADAPTER_ADDRESSES* Next;
    ///@}
    char* AdapterName; ///< 8-bit, NUL-terminated
    ///@{
    /// The first entry of each address list (null when empty; only the unicast
    /// list is filled here).
    IP_ADAPTER_UNICAST_ADDRESS* FirstUnicastAddress;
    IP_ADAPTER_ANYCAST_ADDRESS* FirstAnycastAddress;
    IP_ADAPTER_MULTICAST_ADDRESS* FirstMulticastAddress;
    IP_ADAPTER_DNS_SERVER_ADDRESS* FirstDnsServerAddress;
    ///@}
    WCHAR* DnsSuffix;    ///< UTF-16, NUL-terminated
    WCHAR* Description;  ///< UTF-16, NUL-terminated
    WCHAR* FriendlyName; ///< UTF-16, NUL-terminated
    ///@{
    /// The hardware address and its length, the adapter flags (IP_ADAPTER_), the
    /// MTU, the interface type (IF_TYPE_), the operational state (IfOperStatus),
    /// the IPv6 interface index and zone indices, the prefix list, the link speeds
    /// in bits per second, the WINS and gateway lists, the route metrics, the
    /// locally unique id, the DHCP servers, compartment, network GUID, connection
    /// and tunnel types, the DHCPv6 client id and the DNS suffix list; what the
    /// system does not report is 0 or null.
    BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
    ULONG PhysicalAddressLength;
    ULONG Flags;
    ULONG Mtu;
    ULONG IfType;
    INT OperStatus;
    ULONG Ipv6IfIndex;
    ULONG ZoneIndices[16];
    IP_ADAPTER_PREFIX* FirstPrefix;
    ULONGLONG TransmitLinkSpeed;
    ULONGLONG ReceiveLinkSpeed;
    IP_ADAPTER_WINS_SERVER_ADDRESS* FirstWinsServerAddress;
    IP_ADAPTER_GATEWAY_ADDRESS* FirstGatewayAddress;
    ULONG Ipv4Metric;
    ULONG Ipv6Metric;
    ULONGLONG Luid;
    SOCKET_ADDRESS Dhcpv4Server;
    uint32_t CompartmentId;
    GUID NetworkGuid;
    INT ConnectionType;
    INT TunnelType;
    SOCKET_ADDRESS Dhcpv6Server;
    BYTE Dhcpv6ClientDuid[MAX_DHCPV6_DUID_LENGTH];
    ULONG Dhcpv6ClientDuidLength;
    ULONG Dhcpv6Iaid;
    IP_ADAPTER_DNS_SUFFIX* FirstDnsSuffix;
    ///@}
};
static_assert(sizeof(IP_ADAPTER_ADDRESSES) == 448);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, IfIndex) == 4);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, Next) == 8);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, AdapterName) == 16);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, FirstUnicastAddress) == 24);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, Description) == 64);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, FriendlyName) == 72);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, Flags) == 92);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, IfType) == 100);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, Ipv6IfIndex) == 108);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, FirstPrefix) == 176);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, Luid) == 224);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, NetworkGuid) == 252);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, Dhcpv6Server) == 280);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, FirstDnsSuffix) == 440);

/// A dotted IPv4 text of at most 15 characters and its NUL.
struct IP_ADDRESS_STRING {
    /// The NUL-terminated dotted text.
    char String[16];
};

/// One IPv4 address of an adapter as dotted texts.
struct IP_ADDR_STRING {
    ///@{
    /// The next address (null at the end), the address and mask texts, and the
    /// address's context value.
    IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_ADDRESS_STRING IpMask;
    DWORD Context;
    ///@}
};
static_assert(sizeof(IP_ADDR_STRING) == 48);
static_assert(offsetof(IP_ADDR_STRING, IpAddress) == 8);
static_assert(offsetof(IP_ADDR_STRING, IpMask) == 24);

/// One adapter of GetAdaptersInfo (IPv4 only). An adapter without an IPv4
/// address lists the address 0.0.0.0 with the mask 0.0.0.0.
struct IP_ADAPTER_INFO {
    ///@{
    /// The next adapter (null at the end), its combined index, the NUL-terminated
    /// name and description, the hardware address with its length, the interface
    /// index and type (IF_TYPE_), whether DHCP is on, the current address (or
    /// null), the address list, gateway, DHCP and WINS servers as dotted texts,
    /// and the DHCP lease times; what the system does not report is 0 or empty.
    IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    IP_ADDR_STRING* CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    int64_t LeaseObtained;
    int64_t LeaseExpires;
    ///@}
};
static_assert(sizeof(IP_ADAPTER_INFO) == 704);
static_assert(offsetof(IP_ADAPTER_INFO, AdapterName) == 12);
static_assert(offsetof(IP_ADAPTER_INFO, Description) == 272);
static_assert(offsetof(IP_ADAPTER_INFO, Index) == 416);
static_assert(offsetof(IP_ADAPTER_INFO, IpAddressList) == 440);
static_assert(offsetof(IP_ADAPTER_INFO, PrimaryWinsServer) == 592);

/// One IPv4 address of the address table; addresses and masks in network order.
struct MIB_IPADDRROW {
    ///@{
    /// The address, the interface index, the mask, the broadcast address, the
    /// largest datagram reassembled, padding, and the row type (MIB_IPADDR_).
    DWORD dwAddr;
    DWORD dwIndex;
    DWORD dwMask;
    DWORD dwBCastAddr;
    DWORD dwReasmSize;
    uint16_t unused1;
    uint16_t wType;
    ///@}
};
static_assert(sizeof(MIB_IPADDRROW) == 24);

/// The address table: a count, then that many rows.
struct MIB_IPADDRTABLE {
    ///@{
    /// The count of rows and the first of them; the record grows by one row per entry.
    DWORD dwNumEntries;
    MIB_IPADDRROW table[1];
    ///@}
};
static_assert(sizeof(MIB_IPADDRTABLE) == 28 && offsetof(MIB_IPADDRTABLE, table) == 4);

/// The receive-only adapters: a count, then that many IPv4 addresses
/// (network order).
struct IP_UNIDIRECTIONAL_ADAPTER_ADDRESS {
    ///@{
    /// The count of addresses and the first of them; the record grows by one per entry.
    ULONG dwNumInterfaces;
    DWORD Address[1];
    ///@}
};
static_assert(sizeof(IP_UNIDIRECTIONAL_ADAPTER_ADDRESS) == 8);

// ---- Functions ---------------------------------------------------------------

/// The adapters with their unicast addresses (AFamily AF_UNSPEC, AF_INET or
/// AF_INET6; with a single family only adapters that have an address of it).
/// Adapters come in the system's order, each with its addresses in the
/// system's order. GAA_FLAG_SKIP_UNICAST leaves the address lists empty and
/// GAA_FLAG_SKIP_FRIENDLY_NAME the friendly names; the anycast, multicast,
/// DNS-server, prefix and gateway lists are never filled. Returns 0; 111 with
/// *ASize set to the size needed when the buffer is null or smaller (nothing
/// is written to it); 232 when there is no adapter to report; 87 for another
/// family, a reserved pointer or a null size pointer; the system error code
/// when the interfaces cannot be read.
ULONG GetAdaptersAddresses(ULONG AFamily, ULONG AFlags, void* AReserved,
                           IP_ADAPTER_ADDRESSES* AAdapterAddresses, ULONG* ASize);

/// The adapters other than loopback with their IPv4 addresses, in the
/// system's order. Returns 0; 111 with the size needed; 232 when there is no
/// adapter; 87 for a null size pointer; the system error code when the
/// interfaces cannot be read.
ULONG GetAdaptersInfo(IP_ADAPTER_INFO* AAdapterInfo, ULONG* ASize);

/// Every IPv4 address with its interface index and mask, loopback included,
/// in the system's order or, with AOrder, by ascending address. Returns 0
/// (also for an empty table); 122 with the size needed; 87 for a null size
/// pointer; the system error code when the interfaces cannot be read.
ULONG GetIpAddrTable(MIB_IPADDRTABLE* AIpAddrTable, ULONG* ASize, BOOL AOrder);

/// The receive-only adapters: this platform has none, so a success reports a
/// count of 0. Returns 0; 234 with the size needed (4) for a smaller buffer;
/// 87 for a null size pointer.
DWORD GetUniDirectionalAdapterInfo(IP_UNIDIRECTIONAL_ADAPTER_ADDRESS* AInfo, ULONG* ASize);

/// The IPv4 mask of a prefix length, in network order. Returns 0, or 87 with
/// the mask set to all bits for a length above 32.
DWORD ConvertLengthToIpv4Mask(ULONG AMaskLength, ULONG* AMask);

} // namespace Orvo::Win
