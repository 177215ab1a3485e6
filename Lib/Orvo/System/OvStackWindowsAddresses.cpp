//===- Orvo/System/OvStackWindowsAddresses.cpp - The machine's addresses over IP Helper -===//
#include "Orvo/System/OvStackWindowsAddresses.h"

#include "Orvo/Platform/Iphlpapi.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlEncoding.h"
#include "Orvo/Rtl/RtlSysUtils.h"
#include "Orvo/System/OvGlobalStrings.h"
#include "Orvo/System/OvGlobalThreads.h"
#include "Orvo/System/OvStackBSDBase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace Orvo {

namespace {

using Win::DWORD;
using Win::IP_ADAPTER_ADDRESSES;
using Win::IP_ADAPTER_INFO;
using Win::IP_UNIDIRECTIONAL_ADAPTER_ADDRESS;
using Win::MIB_IPADDRTABLE;
using Win::ULONG;

// Collects the machine's unicast addresses through IP Helper functions that are bound at run time.
// A call goes through an entry object whose stub binds it on first use, to the library's export or
// to a default answering "not supported", so callers need no separate path for a missing library.
// RunQuery drives each buffer-filling query, and its result is walked to build list items. The
// newer adapter query is tried first, and the older one runs only if that is unsupported. The
// library handle and the entry pointers are shared by all threads through atomics, so the library
// must be loaded before the first query.
std::atomic<Win::HMODULE> gIphlpapiHandle{0};

// ---- Entry points ------------------------------------------------------------------

/// One late-bound IP Helper function: its stub until the first call, then
/// the export or the default.
template <typename TSignature> class TIphlpapiEntry;

template <typename R, typename... TArgs> class TIphlpapiEntry<R(TArgs...)> {
public:
    using TFunction = R (*)(TArgs...);

    // Being constexpr with constant arguments, it lets the namespace-scope entries be initialised
    // at compile time, so each holds its stub before any dynamic initialiser can call it.
    constexpr TIphlpapiEntry(const char16_t* AExport, TFunction AStub, TFunction ADefault) noexcept
        : FFunction(AStub), FExport(AExport), FStub(AStub), FDefault(ADefault) {}

    R operator()(TArgs... AArgs) const {
        // The pointer is loaded once per call, so a rebinding on another thread affects later
        // calls, not one already under way.
        return FFunction.load(std::memory_order_acquire)(AArgs...);
    }

    void InstallStub() noexcept { FFunction.store(FStub, std::memory_order_release); }

    /// Binds to the export, or to the default when there is none; stores
    /// and returns the result.
    TFunction Bind() {
        // The default is assumed first, so a null handle and a missing export end the same way.
        // The result is stored even then: loading the library afterwards does not change an entry
        // that has already bound its default, until InstallStub resets it.
        TFunction Bound = FDefault;
        const Win::HMODULE Handle = gIphlpapiHandle.load(std::memory_order_acquire);
        if (Handle != 0) {
            if (void* Address = LoadLibFunction(Handle, FExport)) {
                Bound = reinterpret_cast<TFunction>(Address);
            }
        }
        // The release store pairs with the acquire load in operator().
        FFunction.store(Bound, std::memory_order_release);
        return Bound;
    }

private:
    std::atomic<TFunction> FFunction;
    const char16_t* FExport;
    TFunction FStub;
    TFunction FDefault;
};

/// The default of a query: no size, not supported.
ULONG NotSupported(ULONG* ASize) {
    // A size of 0 reaches the caller together with the error, so nobody mistakes the untouched
    // buffer for filled data.
    if (ASize) {
        *ASize = 0;
    }
    return Win::ERROR_NOT_SUPPORTED;
}

ULONG DefaultGetAdaptersAddresses(ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES*, ULONG* ASize) {
    return NotSupported(ASize);
}
ULONG DefaultGetAdaptersInfo(IP_ADAPTER_INFO*, ULONG* ASize) {
    return NotSupported(ASize);
}
ULONG DefaultGetIpAddrTable(MIB_IPADDRTABLE*, ULONG* ASize, Win::BOOL) {
    return NotSupported(ASize);
}
DWORD DefaultGetUniDirectionalAdapterInfo(IP_UNIDIRECTIONAL_ADAPTER_ADDRESS*, ULONG* ASize) {
    return NotSupported(ASize);
}
// Every path returns an error, so MaskLengthToText yields an empty text: length 24 gives
// ERROR_NOT_SUPPORTED and length 33 gives ERROR_INVALID_PARAMETER.
DWORD DefaultConvertLengthToIpv4Mask(ULONG AMaskLength, ULONG* AMask) {
    if (AMask) {
        *AMask = Win::INADDR_NONE;
    }
    return AMaskLength > 32 ? Win::ERROR_INVALID_PARAMETER : Win::ERROR_NOT_SUPPORTED;
}

// The stubs are declared ahead of the entries because each needs the other: an entry's initialiser
// takes its stub's address, and the stub's body calls Bind on that entry.
ULONG StubGetAdaptersAddresses(ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES*, ULONG*);
ULONG StubGetAdaptersInfo(IP_ADAPTER_INFO*, ULONG*);
ULONG StubGetIpAddrTable(MIB_IPADDRTABLE*, ULONG*, Win::BOOL);
DWORD StubGetUniDirectionalAdapterInfo(IP_UNIDIRECTIONAL_ADAPTER_ADDRESS*, ULONG*);
DWORD StubConvertLengthToIpv4Mask(ULONG, ULONG*);

TIphlpapiEntry<decltype(Win::GetAdaptersAddresses)> GetAdaptersAddresses{
    u"GetAdaptersAddresses", StubGetAdaptersAddresses, DefaultGetAdaptersAddresses};
TIphlpapiEntry<decltype(Win::GetAdaptersInfo)> GetAdaptersInfo{
    u"GetAdaptersInfo", StubGetAdaptersInfo, DefaultGetAdaptersInfo};
TIphlpapiEntry<decltype(Win::GetIpAddrTable)> GetIpAddrTable{u"GetIpAddrTable", StubGetIpAddrTable,
                                                             DefaultGetIpAddrTable};
TIphlpapiEntry<decltype(Win::GetUniDirectionalAdapterInfo)> GetUniDirectionalAdapterInfo{
    u"GetUniDirectionalAdapterInfo", StubGetUniDirectionalAdapterInfo,
    DefaultGetUniDirectionalAdapterInfo};
TIphlpapiEntry<decltype(Win::ConvertLengthToIpv4Mask)> ConvertLengthToIpv4Mask{
    u"ConvertLengthToIpv4Mask", StubConvertLengthToIpv4Mask, DefaultConvertLengthToIpv4Mask};

// Each stub forwards its own arguments to what Bind returned, so the call that triggers the
// binding also gets a real answer and the caller sees no difference from later calls.
ULONG StubGetAdaptersAddresses(ULONG AFamily, ULONG AFlags, void* AReserved,
                               IP_ADAPTER_ADDRESSES* ABuffer, ULONG* ASize) {
    return GetAdaptersAddresses.Bind()(AFamily, AFlags, AReserved, ABuffer, ASize);
}
ULONG StubGetAdaptersInfo(IP_ADAPTER_INFO* ABuffer, ULONG* ASize) {
    return GetAdaptersInfo.Bind()(ABuffer, ASize);
}
ULONG StubGetIpAddrTable(MIB_IPADDRTABLE* ABuffer, ULONG* ASize, Win::BOOL AOrder) {
    return GetIpAddrTable.Bind()(ABuffer, ASize, AOrder);
}
DWORD StubGetUniDirectionalAdapterInfo(IP_UNIDIRECTIONAL_ADAPTER_ADDRESS* ABuffer, ULONG* ASize) {
    return GetUniDirectionalAdapterInfo.Bind()(ABuffer, ASize);
}
DWORD StubConvertLengthToIpv4Mask(ULONG AMaskLength, ULONG* AMask) {
    return ConvertLengthToIpv4Mask.Bind()(AMaskLength, AMask);
}

// ---- Buffers ---------------------------------------------------------------------

/// The unicast addresses only.
constexpr ULONG kQueryFlags =
    Win::GAA_FLAG_SKIP_ANYCAST | Win::GAA_FLAG_SKIP_MULTICAST | Win::GAA_FLAG_SKIP_DNS_SERVER;

/// A heap buffer of a query, aligned for the records laid out in it; no
/// storage while its size is 0.
class TQueryBuffer {
public:
    explicit TQueryBuffer(ULONG ASize) { Reset(ASize); }

    void Reset(ULONG ASize) {
        // The size is rounded up to whole 8-byte words, so 15360 bytes take 1920 words and 20001
        // bytes take 2501. The old contents are dropped, not copied, and the new words are left
        // uninitialised for the query to fill.
        FData.reset(ASize ? new uint64_t[(size_t{ASize} + 7) / 8] : nullptr);
        FSize = ASize;
    }
    // Gives null for a size of 0, which callers that start without storage must check before
    // reading.
    template <class T> T* As() const { return reinterpret_cast<T*>(FData.get()); }
    ULONG Size() const { return FSize; }

private:
    std::unique_ptr<uint64_t[]> FData;
    ULONG FSize = 0;
};

// IP Helper functions return their error code instead of setting the thread's last error, so the
// code is stored there first for OrvoRaiseLastError to pick up.
[[noreturn]] void RaiseCode(ULONG ACode) {
    Win::SetLastError(ACode);
    OrvoRaiseLastError();
}

/// Calls AQuery(buffer, size variable) while it answers ATooSmall, each time
/// with a new buffer of the size it asked for plus slack, for at most
/// kIphlpapiQueryRetryMs and buffers of at most kIphlpapiMaxBufferSize (then
/// that answer is raised). Returns the last answer; VSize holds what the
/// query left in the size variable.
template <class TData, class TQuery>
ULONG RunQuery(TQueryBuffer& VBuffer, ULONG ATooSmall, ULONG& VSize, TQuery AQuery) {
    const auto Start = std::chrono::steady_clock::now();
    for (int32_t Attempt = 1;; ++Attempt) {
        VSize = VBuffer.Size();
        const ULONG Result = AQuery(VBuffer.As<TData>(), &VSize);
        if (Result != ATooSmall) {
            return Result;
        }
        const bool OutOfTime = std::chrono::steady_clock::now() - Start >=
                               std::chrono::milliseconds(kIphlpapiQueryRetryMs);
        if (OutOfTime || VSize > kIphlpapiMaxBufferSize) {
            RaiseCode(Result);
        }
        if (Attempt >= kIphlpapiQuickAttempts) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        VBuffer.Reset(std::min(IphlpapiBufferWithSlack(VSize), kIphlpapiMaxBufferSize));
    }
}

// ---- Texts -------------------------------------------------------------------------

/// 8-bit text of at most AMaxLength bytes (up to its first NUL) in the
/// system code page.
string AnsiText(const char* AText, size_t AMaxLength) {
    if (!AText) {
        return {};
    }
    // strnlen stops at AMaxLength, so a fixed character array that is full and has no NUL is not
    // read past its end.
    return SystemCodePageToString(std::string_view(AText, strnlen(AText, AMaxLength)));
}

string AnsiText(const char* AText) {
    return AText ? AnsiText(AText, std::strlen(AText)) : string();
}

string WideText(const Win::WCHAR* AText) {
    return AText ? string(AText) : string();
}

// The description and friendly name are wide strings in this record while the adapter name is
// 8-bit, hence the two conversions. Null pointers become empty texts.
void SetAdapterTexts(TOvStackLocalAddress& VItem, const IP_ADAPTER_ADDRESSES& AAdapter) {
    VItem.SetDescription(WideText(AAdapter.Description));
    VItem.SetFriendlyName(WideText(AAdapter.FriendlyName));
    VItem.SetInterfaceName(AnsiText(AAdapter.AdapterName));
}

/// The mask of an IPv4 address: from the prefix length on 6.0 and later,
/// else from the address table, read once per collection into VMasks.
string MaskOf(TOvStackBSDBase& AStack, const Win::IP_ADAPTER_UNICAST_ADDRESS& AAddress,
              const string& AText, std::unique_ptr<TStringList>& VMasks) {
    // OnLinkPrefixLength exists in the address record only from Windows Vista (6.0) on, so it must
    // not be read on older systems.
    if (OrvoCheckWindowsVersion(6, 0)) {
        return MaskLengthToText(AStack, AAddress.OnLinkPrefixLength);
    }
    // The list is created before it is filled, so a table that turns out empty or unsupported
    // still counts as read and is not queried again for the next address.
    if (!VMasks) {
        VMasks = std::make_unique<TStringList>();
        ReadIPv4SubnetMasks(AStack, *VMasks);
    }
    return VMasks->Values(AText);
}

void AddAdapterAddresses(TOvStackBSDBase& AStack, TOvStackLocalAddressList& AAddresses,
                         const IP_ADAPTER_ADDRESSES& AAdapter,
                         std::unique_ptr<TStringList>& VMasks) {
    for (auto* Unicast = AAdapter.FirstUnicastAddress; Unicast; Unicast = Unicast->Next) {
        if (Unicast->DadState != Win::IpDadStatePreferred) {
            continue; // tentative, duplicate, deprecated or invalid
        }
        const Win::sockaddr* Address = Unicast->Address.lpSockaddr;
        TOvStackLocalAddress* Item = nullptr;
        if (Address->sa_family == Win::AF_INET) {
            const auto* In = reinterpret_cast<const Win::sockaddr_in*>(Address);
            const string Text = AStack.TranslateTInAddrToString(&In->sin_addr, Ov_IPv4);
            const string Mask = MaskOf(AStack, *Unicast, Text, VMasks);
            Item = new TOvStackLocalAddressIPv4(&AAddresses, Text, Mask);
            Item->SetInterfaceIndex(AAdapter.IfIndex);
        } else if (Address->sa_family == Win::AF_INET6) {
            const auto* In6 = reinterpret_cast<const Win::sockaddr_in6*>(Address);
            Item = new TOvStackLocalAddressIPv6(
                &AAddresses, AStack.TranslateTInAddrToString(&In6->sin6_addr, Ov_IPv6));
            if (OrvoCheckWindowsVersion(5, 1)) {
                Item->SetInterfaceIndex(AAdapter.Ipv6IfIndex);
            }
        }
        if (Item) {
            SetAdapterTexts(*Item, AAdapter);
        }
    }
}

/// The dotted text of an IPv4 address stored in network order.
string DottedText(TOvStackBSDBase& AStack, DWORD ANetworkOrder) {
    return AStack.TranslateTInAddrToString(&ANetworkOrder, Ov_IPv4);
}

string IpText(const Win::IP_ADDRESS_STRING& AText) {
    return AnsiText(AText.String, sizeof(AText.String));
}

} // namespace

// ---- Library -------------------------------------------------------------------------

void LoadIphlpapiLibrary() {
    // Does nothing when a handle is already held, so repeated calls are harmless. After a failed
    // load the handle is still 0 and the next call tries again.
    if (gIphlpapiHandle.load(std::memory_order_acquire) == 0) {
        gIphlpapiHandle.store(SafeLoadLibrary(u"iphlpapi.dll", Win::SEM_NOOPENFILEERRORBOX),
                              std::memory_order_release);
    }
}

void UnloadIphlpapiLibrary() {
    // Taking the handle out by exchange means that only one caller gets a given non-zero value, so
    // it is freed once. A Bind that reads the handle after this sees 0 and picks the default.
    const Win::HMODULE Handle = gIphlpapiHandle.exchange(0, std::memory_order_acq_rel);
    // The stubs go back before the library goes, so no later call can jump
    // into an unloaded module.
    InstallIphlpapiStubs();
    if (Handle != 0) {
        Win::FreeLibrary(Handle);
    }
}

void InstallIphlpapiStubs() {
    GetAdaptersAddresses.InstallStub();
    GetAdaptersInfo.InstallStub();
    GetIpAddrTable.InstallStub();
    GetUniDirectionalAdapterInfo.InstallStub();
    ConvertLengthToIpv4Mask.InstallStub();
}

Win::HMODULE IphlpapiHandle() noexcept {
    return gIphlpapiHandle.load(std::memory_order_acquire);
}

// ---- Collection ------------------------------------------------------------------------

void CollectLocalAddresses(TOvStackBSDBase& AStack, TOvStackLocalAddressList& AAddresses) {
    // A false result comes back before any item is added, so the fallback cannot list an address
    // twice.
    if (!CollectByAdaptersAddresses(AStack, AAddresses)) {
        CollectByAdaptersInfo(AStack, AAddresses);
    }
}

bool CollectByAdaptersAddresses(TOvStackBSDBase& AStack, TOvStackLocalAddressList& AAddresses) {
    TQueryBuffer Buffer(kIphlpapiFirstBufferSize);
    ULONG Size = 0;
    const ULONG Result = RunQuery<IP_ADAPTER_ADDRESSES>(
        Buffer, Win::ERROR_BUFFER_OVERFLOW, Size, [](IP_ADAPTER_ADDRESSES* ABuffer, ULONG* ASize) {
            return GetAdaptersAddresses(static_cast<ULONG>(Win::AF_UNSPEC), kQueryFlags, nullptr,
                                        ABuffer, ASize);
        });
    switch (Result) {
    case Win::ERROR_SUCCESS:
        break;
    case Win::ERROR_NOT_SUPPORTED:
        return false;
    case Win::ERROR_NO_DATA:
    case Win::ERROR_ADDRESS_NOT_ASSOCIATED:
        return true;
    default:
        RaiseCode(Result);
    }
    if (Size == 0) {
        return true;
    }
    TUpdateScope Update(AAddresses);
    std::unique_ptr<TStringList> Masks; // the address table, on older systems only
    for (auto* Adapter = Buffer.As<IP_ADAPTER_ADDRESSES>(); Adapter; Adapter = Adapter->Next) {
        if (Adapter->IfType == Win::IF_TYPE_SOFTWARE_LOOPBACK ||
            (Adapter->Flags & Win::IP_ADAPTER_RECEIVE_ONLY)) {
            continue;
        }
        AddAdapterAddresses(AStack, AAddresses, *Adapter, Masks);
    }
    return true;
}

void CollectByAdaptersInfo(TOvStackBSDBase& AStack, TOvStackLocalAddressList& AAddresses) {
    TQueryBuffer Buffer(kIphlpapiFirstBufferSize);
    ULONG Size = 0;
    const ULONG Result = RunQuery<IP_ADAPTER_INFO>(
        Buffer, Win::ERROR_BUFFER_OVERFLOW, Size,
        [](IP_ADAPTER_INFO* ABuffer, ULONG* ASize) { return GetAdaptersInfo(ABuffer, ASize); });
    switch (Result) {
    case Win::ERROR_SUCCESS:
        break;
    case Win::ERROR_NOT_SUPPORTED:
    case Win::ERROR_NO_DATA:
        return;
    default:
        RaiseCode(Result);
    }
    if (Size == 0) {
        return;
    }
    // Stays null before 5.1, where the receive-only query is skipped; the filter below tests for
    // that.
    std::unique_ptr<TStringList> ReceiveOnly;
    if (OrvoCheckWindowsVersion(5, 1)) {
        ReceiveOnly = std::make_unique<TStringList>();
        ReadUniDirectionalAddresses(AStack, *ReceiveOnly);
    }
    // Comes after the receive-only query, so an error raised there leaves the list with no update
    // begun.
    TUpdateScope Update(AAddresses);
    for (auto* Adapter = Buffer.As<IP_ADAPTER_INFO>(); Adapter; Adapter = Adapter->Next) {
        // The first address entry is embedded in the adapter record, so its address is taken;
        // further ones are linked through Next.
        for (auto* Entry = &Adapter->IpAddressList; Entry; Entry = Entry->Next) {
            const string Address = IpText(Entry->IpAddress);
            // An adapter without an assigned address reports 0.0.0.0. Receive-only addresses are
            // matched as dotted text, which both queries supply in the same form.
            if (Address.empty() || Address == u"0.0.0.0" ||
                (ReceiveOnly && ReceiveOnly->IndexOf(Address) >= 0)) {
                continue;
            }
            auto* Item = new TOvStackLocalAddressIPv4(&AAddresses, Address, IpText(Entry->IpMask));
            Item->SetDescription(AnsiText(Adapter->Description, sizeof(Adapter->Description)));
            // This older record has no friendly name, so the adapter name serves as both.
            const string Name = AnsiText(Adapter->AdapterName, sizeof(Adapter->AdapterName));
            Item->SetFriendlyName(Name);
            Item->SetInterfaceName(Name);
            Item->SetInterfaceIndex(Adapter->Index);
        }
    }
}

string MaskLengthToText(TOvStackBSDBase& AStack, uint32_t ALength) {
    ULONG Mask = 0;
    // Length 24 converts to the mask shown as 255.255.255.0. A failure gives an empty text, so one
    // bad length does not stop the whole collection.
    if (ConvertLengthToIpv4Mask(ALength, &Mask) != Win::ERROR_SUCCESS) {
        return {};
    }
    return DottedText(AStack, Mask);
}

void ReadIPv4SubnetMasks(TOvStackBSDBase& AStack, TStrings& AMasks) {
    // Starts without storage, so the first call passes null and size 0 only to learn the size
    // needed, and the second normally fetches the table.
    TQueryBuffer Buffer(0);
    ULONG Size = 0;
    const ULONG Result = RunQuery<MIB_IPADDRTABLE>(
        Buffer, Win::ERROR_INSUFFICIENT_BUFFER, Size, [](MIB_IPADDRTABLE* ABuffer, ULONG* ASize) {
            return GetIpAddrTable(ABuffer, ASize, Win::kFalse);
        });
    if (Result == Win::ERROR_NOT_SUPPORTED) {
        return;
    }
    if (Result != Win::ERROR_SUCCESS) {
        RaiseCode(Result);
    }
    const auto* Table = Buffer.As<MIB_IPADDRTABLE>();
    if (!Table) {
        return; // answered without ever asking for room: no rows
    }
    const Win::MIB_IPADDRROW* Rows = Table->table; // the rows run past the declared one
    for (DWORD I = 0; I < Table->dwNumEntries; ++I) {
        OrvoAddPair(AMasks, DottedText(AStack, Rows[I].dwAddr), DottedText(AStack, Rows[I].dwMask));
    }
}

void ReadUniDirectionalAddresses(TOvStackBSDBase& AStack, TStrings& AAddresses) {
    TQueryBuffer Buffer(kIphlpapiFirstBufferSize);
    ULONG Size = 0;
    // This query signals a short buffer with ERROR_MORE_DATA, unlike the adapter queries, so that
    // code drives the retry.
    const ULONG Result = RunQuery<IP_UNIDIRECTIONAL_ADAPTER_ADDRESS>(
        Buffer, Win::ERROR_MORE_DATA, Size,
        [](IP_UNIDIRECTIONAL_ADAPTER_ADDRESS* ABuffer, ULONG* ASize) {
            return GetUniDirectionalAdapterInfo(ABuffer, ASize);
        });
    if (Result == Win::ERROR_NOT_SUPPORTED || Result == Win::ERROR_NO_DATA) {
        return;
    }
    if (Result != Win::ERROR_SUCCESS) {
        RaiseCode(Result);
    }
    const auto* Info = Buffer.As<IP_UNIDIRECTIONAL_ADAPTER_ADDRESS>();
    if (!Info) {
        return;
    }
    const DWORD* Addresses = Info->Address; // the addresses run past the declared one
    for (ULONG I = 0; I < Info->dwNumInterfaces; ++I) {
        // Stored as dotted text because CollectByAdaptersInfo compares it with the texts of its
        // own records.
        AAddresses.Add(DottedText(AStack, Addresses[I]));
    }
}

} // namespace Orvo
