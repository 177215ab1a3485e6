//===- Orvo/Platform/Linux/Iphlpapi/Iphlpapi.cpp - iphlpapi.dll over the interface snapshot -===//
//
// Each query takes a fresh snapshot of the interfaces (IphlpapiBridge.h) and
// lays its records out in the caller's buffer. The layout is computed by the
// same code that writes it: a first pass only measures (TArena without a
// base), so the size a query asks for is exactly the size it then fills.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Iphlpapi.h"

#include "Orvo/Platform/CodePages.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Loader/BuiltinModules.h"
#include "Orvo/Platform/Linux/Iphlpapi/IphlpapiBridge.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Orvo::Win {

namespace IphlpBridge {

namespace {
// Answers adapter and address queries with Windows-layout records built from the host's interface
// list, converts prefix lengths to masks, and offers these functions to the module loader as an
// export table. Interface data comes through Snapshot from CurrentInterfaces, which uses the
// replaceable source held in this variable, the one piece of mutable state shared between calls.
// The two linked-list queries must run in the order measure, CheckRoom, write, because the writing
// pass relies on CheckRoom's zeroing for text terminators, unset fields and the null link that
// ends a list. The table queries compute their size directly and pass through the same CheckRoom.
std::atomic<TInterfaceSource> gSource{nullptr};
} // namespace

// A null ASource puts ReadInterfaces back in charge. The release store pairs with the acquire load
// in CurrentInterfaces, so whatever was prepared before the call is visible to a thread that picks
// up the new source.
void SetInterfaceSourceForTesting(TInterfaceSource ASource) {
    gSource.store(ASource, std::memory_order_release);
}

// Returns 0 on success or a POSIX errno, which Snapshot translates; a replacement source has to
// follow the same convention. The pointer is loaded once, so a concurrent change cannot slip in
// between the null test and the call.
int CurrentInterfaces(std::vector<TInterface>& VInterfaces) {
    const TInterfaceSource Source = gSource.load(std::memory_order_acquire);
    return Source ? Source(VInterfaces) : ReadInterfaces(VInterfaces);
}

} // namespace IphlpBridge

namespace {

using namespace IphlpBridge;

/// Room in a caller's buffer, handed out in order with 8-byte alignment.
/// Without a base it only counts, so one building function both measures a
/// layout and writes it.
class TArena {
public:
    // Offsets are aligned relative to this base, so the records are 8-byte aligned in memory only
    // if the caller's buffer is.
    explicit TArena(void* ABase) : FBase(static_cast<uint8_t*>(ABase)) {}

    /// Room for ACount objects of T (zeroed by the caller beforehand); null
    /// while measuring.
    template <class T> T* Take(size_t ACount = 1) {
        // Rounds the running offset up to a multiple of 8 before placing anything. After a 5-byte
        // text at offset 0, FUsed is 5 and the next object starts at (5 + 7) & ~7 = 8. The padding
        // is counted in both passes, which keeps their offsets identical.
        FUsed = (FUsed + 7) & ~static_cast<size_t>(7);
        T* Place = FBase ? reinterpret_cast<T*>(FBase + FUsed) : nullptr;
        FUsed += sizeof(T) * ACount;
        return Place;
    }
    /// A copy of the text and its NUL; null while measuring.
    template <class TChar> TChar* Text(const std::basic_string<TChar>& AText) {
        // One extra character is reserved but not written: its NUL is already there because
        // CheckRoom zeroed the buffer. Without that zeroing the text would run on into whatever
        // follows.
        TChar* Place = Take<TChar>(AText.size() + 1);
        if (Place) {
            std::memcpy(Place, AText.data(), AText.size() * sizeof(TChar));
        }
        return Place;
    }
    // Bytes up to the end of the last object, including the padding between objects but none after
    // the last.
    size_t Used() const { return FUsed; }

private:
    uint8_t* FBase;
    size_t FUsed = 0;
};

/// Whether a layout of AUsed bytes fits the caller's buffer. Returns 0 and
/// zeroes those bytes when it does; otherwise writes the size needed and
/// returns ATooSmall, leaving the buffer alone.
ULONG CheckRoom(size_t AUsed, void* ABuffer, ULONG* ASize, ULONG ATooSmall) {
    // Tested first because the size is reported through a ULONG; a larger value would be cut by
    // the cast below and the caller would allocate too little.
    if (AUsed > std::numeric_limits<ULONG>::max()) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // A null buffer is a size query whatever *ASize holds. On success *ASize keeps the caller's
    // value, so it is not a count of the bytes used.
    if (!ABuffer || *ASize < AUsed) {
        *ASize = static_cast<ULONG>(AUsed);
        return ATooSmall;
    }
    std::memset(ABuffer, 0, AUsed);
    return ERROR_SUCCESS;
}

// Converts in two calls, the first with no output buffer to learn the length, the second to fill.
// Empty input returns early because MultiByteToWideChar treats a zero length as an error. If the
// measuring call reports failure the result is an empty string, so a bad name does not fail the
// whole query.
std::u16string Utf16Of(const std::string& AText) {
    if (AText.empty()) {
        return {};
    }
    const INT Length = static_cast<INT>(AText.size()); // names and aliases are short
    const INT Units = MultiByteToWideChar(CP_UTF8, 0, AText.data(), Length, nullptr, 0);
    std::u16string Result(static_cast<size_t>(std::max(Units, 0)), u'\0');
    if (Units > 0) {
        MultiByteToWideChar(CP_UTF8, 0, AText.data(), Length, Result.data(), Units);
    }
    return Result;
}

// The switch has no default, which lets a compiler warn when a new TLinkKind is left out; until it
// is handled, such a kind reports IF_TYPE_OTHER.
ULONG IfTypeOf(TLinkKind AKind) {
    switch (AKind) {
    case TLinkKind::Loopback:
        return IF_TYPE_SOFTWARE_LOOPBACK;
    case TLinkKind::Ethernet:
        return IF_TYPE_ETHERNET_CSMACD;
    case TLinkKind::Wireless:
        return IF_TYPE_IEEE80211;
    case TLinkKind::Tunnel:
        return IF_TYPE_TUNNEL;
    case TLinkKind::Other:
        break;
    }
    return IF_TYPE_OTHER;
}

// The flags can be set together, so the order of the tests decides: an address that is both failed
// and tentative reports Duplicate, and one that is both tentative and deprecated reports
// Tentative.
INT DadStateOf(uint32_t AFlags) {
    if (AFlags & kAddrDadFailed) {
        return IpDadStateDuplicate;
    }
    if (AFlags & kAddrTentative) {
        return IpDadStateTentative;
    }
    if (AFlags & kAddrDeprecated) {
        return IpDadStateDeprecated;
    }
    return IpDadStatePreferred;
}

// Up is tested first, so a link that is not up is Down whatever Running says. Up without Running
// becomes LowerLayerDown.
INT OperStatusOf(const TInterface& ALink) {
    if (!ALink.Up) {
        return IfOperStatusDown;
    }
    return ALink.Running ? IfOperStatusUp : IfOperStatusLowerLayerDown;
}

/// The mask of a prefix length as a host-order value.
uint32_t MaskOf(uint32_t APrefixLength) {
    // Zero is handled apart because shifting a 32-bit value by 32 is undefined, and the clamp
    // keeps 32 - length from wrapping for lengths above 32. For 24 the shift is 8, giving
    // 0xFFFFFF00.
    return APrefixLength == 0 ? 0 : ~0u << (32 - std::min<uint32_t>(APrefixLength, 32));
}

/// Stores a host-order IPv4 value as its 4 bytes in network order.
DWORD NetworkOrder(uint32_t AHostValue) {
    // Splitting by shifts and copying the bytes gives the same memory layout on any host byte
    // order: 0xC0A8010A is stored as 192, 168, 1, 10.
    const uint8_t Bytes[4] = {
        static_cast<uint8_t>(AHostValue >> 24), static_cast<uint8_t>(AHostValue >> 16),
        static_cast<uint8_t>(AHostValue >> 8), static_cast<uint8_t>(AHostValue)};
    DWORD Result;
    std::memcpy(&Result, Bytes, sizeof(Result));
    return Result;
}

// The inverse of NetworkOrder for 4 bytes in network order. Masking, sorting and text output work
// on this form, where the first octet is the most significant.
uint32_t HostValue(const uint8_t* ABytes) {
    return (uint32_t{ABytes[0]} << 24) | (uint32_t{ABytes[1]} << 16) | (uint32_t{ABytes[2]} << 8) |
           ABytes[3];
}

/// The dotted text of a host-order IPv4 value, cut to fit 15 characters.
void Dotted(uint32_t AHostValue, IP_ADDRESS_STRING& VText) {
    std::string Text;
    for (int Shift = 24; Shift >= 0; Shift -= 8) {
        Text += std::to_string((AHostValue >> Shift) & 0xFF);
        if (Shift) {
            Text += '.';
        }
    }
    std::memset(VText.String, 0, sizeof(VText.String));
    std::memcpy(VText.String, Text.data(), std::min(Text.size(), sizeof(VText.String) - 1));
}

/// A text cut to fit a fixed field with its NUL.
template <size_t N> void CopyField(char (&VField)[N], const std::string& AText) {
    // Clearing the whole field supplies the NUL, and at most N - 1 bytes are copied so that it
    // survives. The cut is by bytes and can split a multi-byte character.
    std::memset(VField, 0, N);
    std::memcpy(VField, AText.data(), std::min(AText.size(), N - 1));
}

// Compares family numbers directly, so AFamily must use the same numbering as
// TInterfaceAddress::Family.
bool HasFamily(const TInterface& ALink, int32_t AFamily) {
    return std::any_of(ALink.Addresses.begin(), ALink.Addresses.end(),
                       [&](const TInterfaceAddress& A) { return A.Family == AFamily; });
}

// ---- GetAdaptersAddresses ------------------------------------------------------

/// An adapter's texts, converted once for both passes.
struct TAdapterTexts {
    std::string AdapterName;
    std::u16string Description;
    std::u16string FriendlyName;
};

// The description falls back to the interface name when there is no alias. A skipped friendly name
// stays an empty string, which BuildAdapters still places, so callers get a pointer to an empty
// text instead of null.
TAdapterTexts TextsOf(const TInterface& ALink, bool ASkipFriendlyName) {
    TAdapterTexts Texts;
    Texts.AdapterName = ALink.Name;
    Texts.Description = Utf16Of(ALink.Alias.empty() ? ALink.Name : ALink.Alias);
    if (!ASkipFriendlyName) {
        Texts.FriendlyName = Utf16Of(ALink.Name);
    }
    return Texts;
}

// Any family other than kFamilyInet is laid out as IPv6. The port is left at zero from the cleared
// buffer. While measuring, the result is null but the room is still counted and VLength still set.
sockaddr* PlaceSocketAddress(TArena& AArena, const TInterfaceAddress& AAddress, INT& VLength) {
    if (AAddress.Family == kFamilyInet) {
        auto* Address = AArena.Take<sockaddr_in>();
        VLength = sizeof(sockaddr_in);
        if (Address) {
            Address->sin_family = AF_INET;
            std::memcpy(Address->sin_addr.S_un_b, AAddress.Address, 4);
        }
        return reinterpret_cast<sockaddr*>(Address);
    }
    auto* Address = AArena.Take<sockaddr_in6>();
    VLength = sizeof(sockaddr_in6);
    if (Address) {
        Address->sin6_family = AF_INET6;
        std::memcpy(Address->sin6_addr.Byte, AAddress.Address, 16);
        Address->sin6_scope_id = AAddress.ScopeId;
    }
    return reinterpret_cast<sockaddr*>(Address);
}

// VLink points at the place to store the next record's address: first the caller's head pointer,
// then the Next field of the record just written. With no matching address the head is left
// untouched.
void PlaceUnicastAddresses(TArena& AArena, const TInterface& ALink, ULONG AFamily,
                           IP_ADAPTER_UNICAST_ADDRESS** VLink) {
    for (const TInterfaceAddress& Source : ALink.Addresses) {
        if (AFamily != AF_UNSPEC && static_cast<int32_t>(AFamily) != Source.Family) {
            continue;
        }
        auto* Address = AArena.Take<IP_ADAPTER_UNICAST_ADDRESS>();
        INT Length = 0;
        sockaddr* SocketAddress = PlaceSocketAddress(AArena, Source, Length);
        // Skips only the field writes while measuring. It has to stay after PlaceSocketAddress, or
        // the measured size would lack room for the socket addresses.
        if (!Address) {
            continue;
        }
        Address->Length = sizeof(IP_ADAPTER_UNICAST_ADDRESS);
        Address->Address = {SocketAddress, Length};
        const bool Manual = (Source.Flags & kAddrPermanent) != 0;
        Address->PrefixOrigin = Manual ? IpPrefixOriginManual : IpPrefixOriginOther;
        Address->SuffixOrigin = Manual ? IpSuffixOriginManual : IpSuffixOriginOther;
        Address->DadState = DadStateOf(Source.Flags);
        Address->ValidLifetime = Source.ValidLifetime;
        Address->PreferredLifetime = Source.PreferredLifetime;
        Address->LeaseLifetime = Source.ValidLifetime;
        Address->OnLinkPrefixLength = Source.PrefixLength;
        *VLink = Address;
        VLink = &Address->Next;
    }
}

void FillAdapter(IP_ADAPTER_ADDRESSES& VAdapter, const TInterface& ALink) {
    VAdapter.Length = sizeof(IP_ADAPTER_ADDRESSES);
    VAdapter.IfIndex = ALink.Index;
    VAdapter.PhysicalAddressLength = ALink.HardwareAddressLength;
    // Copies the full width of the destination field whatever the real length, so HardwareAddress
    // must be at least that large; PhysicalAddressLength tells the caller how many bytes count.
    std::memcpy(VAdapter.PhysicalAddress, ALink.HardwareAddress, sizeof(VAdapter.PhysicalAddress));
    // Looks at all of the link's addresses, not just the family asked for, so an IPv4-only query
    // still reports IPv6 as enabled on a link that has both.
    const bool HasIPv4 = HasFamily(ALink, kFamilyInet);
    const bool HasIPv6 = HasFamily(ALink, kFamilyInet6);
    VAdapter.Flags = (HasIPv4 ? IP_ADAPTER_IPV4_ENABLED : 0) |
                     (HasIPv6 ? IP_ADAPTER_IPV6_ENABLED : 0) |
                     (ALink.Multicast ? 0 : IP_ADAPTER_NO_MULTICAST);
    VAdapter.Mtu = ALink.Mtu;
    VAdapter.IfType = IfTypeOf(ALink.Kind);
    VAdapter.OperStatus = OperStatusOf(ALink);
    VAdapter.Ipv6IfIndex = HasIPv6 ? ALink.Index : 0;
    // Packs the interface type into the top 16 bits and the low 24 bits of the index into the next
    // 24, leaving the lowest 24 bits zero. Type 6 with index 2 gives 0x0006000002000000.
    VAdapter.Luid = (ULONGLONG{VAdapter.IfType} << 48) | (ULONGLONG{ALink.Index & 0xFFFFFF} << 24);
    VAdapter.ConnectionType = 1; // dedicated
    VAdapter.TunnelType = ALink.Kind == TLinkKind::Tunnel ? 1 : 0;
}

// Both passes must make the same Take and Text calls in the same order, so choices here may depend
// only on the arguments, never on whether the arena has a base. ATexts runs parallel to ALinks,
// one entry per adapter.
void BuildAdapters(TArena& AArena, const std::vector<const TInterface*>& ALinks,
                   const std::vector<TAdapterTexts>& ATexts, ULONG AFamily, ULONG AFlags) {
    IP_ADAPTER_ADDRESSES** Link = nullptr;
    for (size_t I = 0; I < ALinks.size(); ++I) {
        auto* Adapter = AArena.Take<IP_ADAPTER_ADDRESSES>();
        char* Name = AArena.Text(ATexts[I].AdapterName);
        WCHAR* Description = AArena.Text(ATexts[I].Description);
        WCHAR* FriendlyName = AArena.Text(ATexts[I].FriendlyName);
        WCHAR* DnsSuffix = AArena.Text(std::u16string());
        IP_ADAPTER_UNICAST_ADDRESS* First = nullptr;
        if (!(AFlags & GAA_FLAG_SKIP_UNICAST)) {
            PlaceUnicastAddresses(AArena, *ALinks[I], AFamily, &First);
        }
        // All room for this adapter has been claimed by now, so the measuring pass can leave;
        // moving this test up would make the measured size too small.
        if (!Adapter) {
            continue;
        }
        FillAdapter(*Adapter, *ALinks[I]);
        Adapter->AdapterName = Name;
        Adapter->Description = Description;
        Adapter->FriendlyName = FriendlyName;
        Adapter->DnsSuffix = DnsSuffix;
        Adapter->FirstUnicastAddress = First;
        if (Link) {
            *Link = Adapter;
        }
        Link = &Adapter->Next;
    }
}

// ---- GetAdaptersInfo --------------------------------------------------------------

void FillAddressText(IP_ADDR_STRING& VEntry, const TInterfaceAddress* AAddress) {
    Dotted(AAddress ? HostValue(AAddress->Address) : 0, VEntry.IpAddress);
    Dotted(AAddress ? MaskOf(AAddress->PrefixLength) : 0, VEntry.IpMask);
}

// The first IPv4 address goes into the entry embedded in the adapter record; further ones take
// separate entries chained through Next. Three IPv4 addresses therefore claim one IP_ADAPTER_INFO
// and two IP_ADDR_STRING. Other families are passed over.
void BuildAdapterInfos(TArena& AArena, const std::vector<const TInterface*>& ALinks) {
    IP_ADAPTER_INFO** Link = nullptr;
    for (const TInterface* Source : ALinks) {
        auto* Adapter = AArena.Take<IP_ADAPTER_INFO>();
        IP_ADDR_STRING* Entry = Adapter ? &Adapter->IpAddressList : nullptr;
        bool First = true;
        for (const TInterfaceAddress& Address : Source->Addresses) {
            if (Address.Family != kFamilyInet) {
                continue;
            }
            if (!First) {
                IP_ADDR_STRING* Next = AArena.Take<IP_ADDR_STRING>();
                if (Entry) {
                    Entry->Next = Next;
                }
                // Becomes null while measuring, as Take returns null there; the tests on Entry
                // cover that case.
                Entry = Next;
            }
            if (Entry) {
                FillAddressText(*Entry, &Address);
            }
            First = false;
        }
        if (!Adapter) {
            continue;
        }
        // First is still true only if the loop met no IPv4 address.
        if (First) {
            FillAddressText(Adapter->IpAddressList, nullptr); // no IPv4 address: 0.0.0.0
        }
        Adapter->ComboIndex = Source->Index;
        CopyField(Adapter->AdapterName, Source->Name);
        CopyField(Adapter->Description, Source->Alias.empty() ? Source->Name : Source->Alias);
        Adapter->AddressLength = Source->HardwareAddressLength;
        std::memcpy(Adapter->Address, Source->HardwareAddress, sizeof(Adapter->Address));
        Adapter->Index = Source->Index;
        Adapter->Type = IfTypeOf(Source->Kind);
        if (Link) {
            *Link = Adapter;
        }
        Link = &Adapter->Next;
    }
}

// The result is tested as a truth value by callers, which works because ERROR_SUCCESS is 0.
ULONG Snapshot(std::vector<TInterface>& VLinks) {
    const int Error = CurrentInterfaces(VLinks);
    return Error ? Win32ErrorFromErrno(Error) : ERROR_SUCCESS;
}

} // namespace

// Parameters are checked before the snapshot is taken, and ERROR_NO_DATA comes before any size is
// reported. Since the interfaces can change between a size query and the filling call, a caller
// must be ready for ERROR_BUFFER_OVERFLOW again and retry with the new size.
ULONG GetAdaptersAddresses(ULONG AFamily, ULONG AFlags, void* AReserved,
                           IP_ADAPTER_ADDRESSES* AAdapterAddresses, ULONG* ASize) {
    if (!ASize || AReserved ||
        (AFamily != AF_UNSPEC && AFamily != static_cast<ULONG>(AF_INET) &&
         AFamily != static_cast<ULONG>(AF_INET6))) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<TInterface> Links;
    if (ULONG Error = Snapshot(Links)) {
        return Error;
    }
    // Holds pointers into Links, so Links must not be changed from here on. Both passes read this
    // same selection, which is what makes the measured size hold for the write.
    std::vector<const TInterface*> Selected;
    std::vector<TAdapterTexts> Texts;
    for (const TInterface& Link : Links) {
        if (AFamily == AF_UNSPEC || HasFamily(Link, static_cast<int32_t>(AFamily))) {
            Selected.push_back(&Link);
            Texts.push_back(TextsOf(Link, (AFlags & GAA_FLAG_SKIP_FRIENDLY_NAME) != 0));
        }
    }
    if (Selected.empty()) {
        return ERROR_NO_DATA;
    }
    TArena Measure(nullptr);
    BuildAdapters(Measure, Selected, Texts, AFamily, AFlags);
    if (ULONG Result = CheckRoom(Measure.Used(), AAdapterAddresses, ASize, ERROR_BUFFER_OVERFLOW)) {
        return Result;
    }
    TArena Write(AAdapterAddresses);
    BuildAdapters(Write, Selected, Texts, AFamily, AFlags);
    return ERROR_SUCCESS;
}

// Leaves loopback interfaces out, unlike GetAdaptersAddresses, so a machine with nothing else gets
// ERROR_NO_DATA. An adapter without an IPv4 address is still listed.
ULONG GetAdaptersInfo(IP_ADAPTER_INFO* AAdapterInfo, ULONG* ASize) {
    if (!ASize) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<TInterface> Links;
    if (ULONG Error = Snapshot(Links)) {
        return Error;
    }
    std::vector<const TInterface*> Selected;
    for (const TInterface& Link : Links) {
        if (Link.Kind != TLinkKind::Loopback) {
            Selected.push_back(&Link);
        }
    }
    if (Selected.empty()) {
        return ERROR_NO_DATA;
    }
    TArena Measure(nullptr);
    BuildAdapterInfos(Measure, Selected);
    if (ULONG Result = CheckRoom(Measure.Used(), AAdapterInfo, ASize, ERROR_BUFFER_OVERFLOW)) {
        return Result;
    }
    TArena Write(AAdapterInfo);
    BuildAdapterInfos(Write, Selected);
    return ERROR_SUCCESS;
}

// Builds finished rows first and copies them in one block, so no measuring pass is needed. Having
// no IPv4 address is not an error here: the result is a table with zero entries.
ULONG GetIpAddrTable(MIB_IPADDRTABLE* AIpAddrTable, ULONG* ASize, BOOL AOrder) {
    if (!ASize) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<TInterface> Links;
    if (ULONG Error = Snapshot(Links)) {
        return Error;
    }
    std::vector<MIB_IPADDRROW> Rows;
    std::vector<uint32_t> Keys; // each row's address in host order, for sorting
    for (const TInterface& Link : Links) {
        for (const TInterfaceAddress& Address : Link.Addresses) {
            if (Address.Family != kFamilyInet) {
                continue;
            }
            const uint32_t Value = HostValue(Address.Address);
            const uint32_t Mask = MaskOf(Address.PrefixLength);
            MIB_IPADDRROW Row{};
            Row.dwAddr = NetworkOrder(Value);
            Row.dwIndex = Link.Index;
            Row.dwMask = NetworkOrder(Mask);
            Row.dwBCastAddr = NetworkOrder(Value | ~Mask);
            Row.dwReasmSize = 65535;
            // Two of the bits are the inverse of a source flag: primary means not secondary, and
            // dynamic means not permanent. Disconnected follows the link's Running state, so it is
            // the same for all addresses of one interface.
            Row.wType =
                static_cast<uint16_t>(((Address.Flags & kAddrSecondary) ? 0 : MIB_IPADDR_PRIMARY) |
                                      ((Address.Flags & kAddrPermanent) ? 0 : MIB_IPADDR_DYNAMIC) |
                                      (Link.Running ? 0 : MIB_IPADDR_DISCONNECTED));
            Rows.push_back(Row);
            Keys.push_back(Value);
        }
    }
    if (AOrder) {
        std::vector<size_t> Order(Rows.size());
        for (size_t I = 0; I < Order.size(); ++I) {
            Order[I] = I;
        }
        std::stable_sort(Order.begin(), Order.end(),
                         [&](size_t A, size_t B) { return Keys[A] < Keys[B]; });
        std::vector<MIB_IPADDRROW> Sorted;
        for (size_t I : Order) {
            Sorted.push_back(Rows[I]);
        }
        Rows.swap(Sorted);
    }
    // Counts from the offset of the array, not the size of the struct, so an empty table needs
    // only the part before its first row.
    const size_t Needed = offsetof(MIB_IPADDRTABLE, table) + Rows.size() * sizeof(MIB_IPADDRROW);
    if (ULONG Result = CheckRoom(Needed, AIpAddrTable, ASize, ERROR_INSUFFICIENT_BUFFER)) {
        return Result;
    }
    AIpAddrTable->dwNumEntries = static_cast<DWORD>(Rows.size());
    if (!Rows.empty()) {
        std::memcpy(AIpAddrTable->table, Rows.data(), Rows.size() * sizeof(MIB_IPADDRROW));
    }
    return ERROR_SUCCESS;
}

// Reports no unidirectional adapters, without reading the interfaces. The room needed is just what
// precedes the address array, and a short buffer gives ERROR_MORE_DATA, unlike the other queries.
DWORD GetUniDirectionalAdapterInfo(IP_UNIDIRECTIONAL_ADAPTER_ADDRESS* AInfo, ULONG* ASize) {
    if (!ASize) {
        return ERROR_INVALID_PARAMETER;
    }
    const size_t Needed = offsetof(IP_UNIDIRECTIONAL_ADAPTER_ADDRESS, Address);
    if (ULONG Result = CheckRoom(Needed, AInfo, ASize, ERROR_MORE_DATA)) {
        return Result;
    }
    AInfo->dwNumInterfaces = 0;
    return ERROR_SUCCESS;
}

DWORD ConvertLengthToIpv4Mask(ULONG AMaskLength, ULONG* AMask) {
    if (!AMask) {
        return ERROR_INVALID_PARAMETER;
    }
    // Checked here because MaskOf would quietly clamp a longer length to 32. The output is written
    // even on this failure. A valid length of 20 gives 0xFFFFF000, stored as 255.255.240.0.
    if (AMaskLength > 32) {
        *AMask = INADDR_NONE;
        return ERROR_INVALID_PARAMETER;
    }
    *AMask = NetworkOrder(MaskOf(AMaskLength));
    return ERROR_SUCCESS;
}

namespace Linux {

namespace {

// Takes the exported name from the function's own identifier, so renaming a function also changes
// the name it is exported under.
#define ORVO_EXPORT(name)                                                                          \
    { #name, reinterpret_cast < void*>(&name) }

const TModuleExport kIphlpapiExports[] = {
    ORVO_EXPORT(GetAdaptersAddresses),    ORVO_EXPORT(GetAdaptersInfo),
    ORVO_EXPORT(GetIpAddrTable),          ORVO_EXPORT(GetUniDirectionalAdapterInfo),
    ORVO_EXPORT(ConvertLengthToIpv4Mask),
};

#undef ORVO_EXPORT

const TModuleDefinition kIphlpapi{"iphlpapi.dll", kIphlpapiExports};

} // namespace

// The reference is to a constant with static storage duration, so it stays valid after the call.
const TModuleDefinition& IphlpapiModule() {
    return kIphlpapi;
}

} // namespace Linux

} // namespace Orvo::Win
