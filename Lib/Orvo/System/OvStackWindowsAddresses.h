//===- Orvo/System/OvStackWindowsAddresses.h - The machine's addresses over IP Helper -===//
//
// Part of unit OvStackWindows: the run-time binding of "iphlpapi.dll" and the
// collection of the machine's unicast addresses into a
// TOvStackLocalAddressList. The stack's GetLocalAddressList calls
// CollectLocalAddresses; the unit's start-up installs the stubs, the stack's
// constructor loads the library and the unit's shutdown unloads it.
//
// Five entry points (GetAdaptersAddresses, GetAdaptersInfo, GetIpAddrTable,
// GetUniDirectionalAdapterInfo, ConvertLengthToIpv4Mask) start on a stub that
// binds on the first call. A missing library or export binds a default that
// reports ERROR_NOT_SUPPORTED (50) instead of raising; an entry point stays
// on what it bound until UnloadIphlpapiLibrary puts the stubs back. No lock
// is taken: binding is one pointer store, and threads that bind at once
// store the same value.
//
// Every query follows one buffer discipline: the buffer comes from the heap,
// the query is repeated while it answers that the buffer is too small, each
// time with the size it asked for plus slack (the addresses may change
// between two calls), for at most kIphlpapiQueryRetryMs of retrying and
// buffers of at most kIphlpapiMaxBufferSize, and the buffer is freed on every
// way out. An unexpected answer becomes the thread's last error and is raised
// as the operating-system error (EOSError).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"
#include "Orvo/Rtl/RtlClasses.h"
#include "Orvo/System/OvStack.h"

#include <cstdint>

namespace Orvo {

class TOvStackBSDBase;

/// How long one query goes on retrying while it answers "too small". A
/// query that still answers it then (a module whose size needs keep
/// growing) is raised as the operating-system error for that answer instead
/// of being asked for ever. The calls after the first few are a millisecond
/// apart, so that address churn can settle.
constexpr int32_t kIphlpapiQueryRetryMs = 1000;
/// The largest buffer a query offers; a query that asks for more is raised
/// as the operating-system error for its "too small" answer.
constexpr uint32_t kIphlpapiMaxBufferSize = 64u << 20;
/// The calls made at once before the retries are spaced out.
constexpr int32_t kIphlpapiQuickAttempts = 4;

/// The buffer offered after a query asked for ANeeded bytes: an eighth more
/// and 1 KiB, room for addresses added before the next call.
constexpr uint32_t IphlpapiBufferWithSlack(uint32_t ANeeded) {
    return ANeeded + ANeeded / 8 + 1024;
}

/// The size of the first buffer of the adapter and receive-only queries.
constexpr uint32_t kIphlpapiFirstBufferSize = 15360;

/// Loads "iphlpapi.dll" with SafeLoadLibrary (error mode 0x8000) when it is
/// not loaded. A failed load leaves the handle 0 and raises nothing.
void LoadIphlpapiLibrary();

/// Puts every entry point back on its stub, then frees the library if it is
/// loaded; the handle is 0 afterwards. A later call binds afresh.
void UnloadIphlpapiLibrary();

/// Stores each entry point's stub into it.
void InstallIphlpapiStubs();

/// The library handle, 0 when it is not loaded.
Win::HMODULE IphlpapiHandle() noexcept;

/// Appends the machine's usable unicast addresses to AAddresses (items it
/// holds stay first): one TOvStackLocalAddressIPv4 (with its dotted mask)
/// or TOvStackLocalAddressIPv6 per address, adapters in the system's order,
/// addresses in adapter order; loopback and receive-only adapters and
/// addresses whose duplicate detection has not ended well are left out. When
/// GetAdaptersAddresses is not supported it falls back to GetAdaptersInfo
/// (IPv4 only). AStack gives the address texts (TranslateTInAddrToString).
/// With no library at all it adds nothing and raises nothing. An unexpected
/// answer of a query raises EOSError for that code; items already added stay
/// and every BeginUpdate on AAddresses is ended.
void CollectLocalAddresses(TOvStackBSDBase& AStack, TOvStackLocalAddressList& AAddresses);

// ---- The steps of CollectLocalAddresses ------------------------------------

/// Fills AAddresses from GetAdaptersAddresses. Returns false (nothing added)
/// when the query answers ERROR_NOT_SUPPORTED, true otherwise (also when it
/// reports no data). Raises as CollectLocalAddresses.
bool CollectByAdaptersAddresses(TOvStackBSDBase& AStack, TOvStackLocalAddressList& AAddresses);

/// Fills AAddresses with the IPv4 addresses of GetAdaptersInfo, leaving out
/// empty texts, 0.0.0.0 and receive-only addresses. Adds nothing when the
/// query is not supported or has no data; raises as CollectLocalAddresses.
void CollectByAdaptersInfo(TOvStackBSDBase& AStack, TOvStackLocalAddressList& AAddresses);

/// The dotted mask of a prefix length through ConvertLengthToIpv4Mask; the
/// empty text when the conversion fails (a length above 32). Never raises.
string MaskLengthToText(TOvStackBSDBase& AStack, uint32_t ALength);

/// Appends a name=value pair "address=mask" per row of GetIpAddrTable, in
/// table order. Leaves the list unchanged when the query is not supported;
/// raises EOSError for another failure.
void ReadIPv4SubnetMasks(TOvStackBSDBase& AStack, TStrings& AMasks);

/// Appends the dotted address of each receive-only adapter of
/// GetUniDirectionalAdapterInfo. Adds nothing when the query is not
/// supported or has no data; raises EOSError for another failure.
void ReadUniDirectionalAddresses(TOvStackBSDBase& AStack, TStrings& AAddresses);

} // namespace Orvo
