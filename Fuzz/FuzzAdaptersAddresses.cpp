//===- Fuzz/FuzzAdaptersAddresses.cpp - GetAdaptersAddresses at every buffer size -===//
//
// The input describes a machine's interfaces (names, aliases, kinds,
// hardware addresses, IPv4 and IPv6 addresses with prefix lengths and
// kernel flags) and a query (family and flags). The module is asked with no
// buffer, then with every buffer size from 0 to the size it asked for, in a
// buffer with guard bytes behind it. A size below the one asked for must
// answer ERROR_BUFFER_OVERFLOW with that size written back and leave every
// byte alone; the size asked for must succeed without a byte written past
// it, and the records must say what a plain model of the rules says:
// adapters of the family in order, addresses in order, the Windows interface
// types and duplicate-detection states, and every pointer inside the buffer.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Iphlpapi.h"
#include "Orvo/Platform/Linux/Iphlpapi/IphlpapiBridge.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Orvo::Win;
using namespace Orvo::Win::IphlpBridge;

/// Reads the input byte by byte; zeros once it runs out.
class TReader {
public:
    TReader(const uint8_t* AData, size_t ASize) : FData(AData), FSize(ASize) {}
    uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
    /// A text of up to AMax bytes, none of them NUL (names never hold one).
    std::string Text(size_t AMax) {
        std::string Result(Byte() % (AMax + 1), 'x');
        for (char& C : Result) {
            const uint8_t B = Byte();
            C = static_cast<char>(B ? B : 'x');
        }
        return Result;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FAt = 0;
};

std::vector<TInterface> gInterfaces;

int FuzzSource(std::vector<TInterface>& VInterfaces) {
    VInterfaces = gInterfaces;
    return 0;
}

std::vector<TInterface> Decode(TReader& AIn) {
    std::vector<TInterface> Result(AIn.Byte() % 4);
    for (TInterface& Link : Result) {
        Link.Index = AIn.Byte();
        Link.Kind = static_cast<TLinkKind>(AIn.Byte() % 5);
        Link.Name = AIn.Text(16);
        Link.Alias = AIn.Text(16);
        Link.HardwareAddressLength = AIn.Byte() % 9;
        for (uint8_t& B : Link.HardwareAddress) {
            B = AIn.Byte();
        }
        const uint8_t State = AIn.Byte();
        Link.Up = State & 1;
        Link.Running = State & 2;
        Link.Multicast = State & 4;
        Link.Mtu = AIn.Byte() * 16u;
        Link.Addresses.resize(AIn.Byte() % 4);
        for (TInterfaceAddress& Address : Link.Addresses) {
            const uint8_t Kind = AIn.Byte();
            Address.Family = (Kind & 1) ? kFamilyInet6 : kFamilyInet;
            Address.Flags = Kind >> 1;
            Address.PrefixLength = AIn.Byte();
            Address.ScopeId = AIn.Byte();
            for (size_t I = 0; I < (Address.Family == kFamilyInet ? 4u : 16u); ++I) {
                Address.Address[I] = AIn.Byte();
            }
        }
    }
    return Result;
}

// ---- The model ---------------------------------------------------------------

ULONG ModelType(TLinkKind AKind) {
    static const ULONG kTypes[] = {1, 24, 6, 71,
                                   131}; // Other, Loopback, Ethernet, Wireless, Tunnel
    return kTypes[static_cast<int>(AKind)];
}

INT ModelDadState(uint32_t AFlags) {
    return (AFlags & kAddrDadFailed)    ? 2
           : (AFlags & kAddrTentative)  ? 1
           : (AFlags & kAddrDeprecated) ? 3
                                        : 4;
}

bool Ascii(const std::string& AText) {
    for (char C : AText) {
        if (static_cast<uint8_t>(C) >= 0x80) {
            return false;
        }
    }
    return true;
}

void Check(bool ACondition) {
    if (!ACondition) {
        __builtin_trap();
    }
}

struct TRange {
    const uint8_t* Begin;
    const uint8_t* End;
    /// True when the object of ASize bytes at APointer lies inside.
    bool Holds(const void* APointer, size_t ASize) const {
        const auto* P = static_cast<const uint8_t*>(APointer);
        return P >= Begin && P + ASize <= End;
    }
};

/// A NUL-terminated UTF-16 text inside the buffer, compared with AExpected
/// when the source text is ASCII (then it is the same characters).
void CheckWide(const TRange& ARange, const WCHAR* AText, const std::string& ASource) {
    Check(ARange.Holds(AText, sizeof(WCHAR)));
    size_t Length = 0;
    while (ARange.Holds(AText + Length, sizeof(WCHAR)) && AText[Length] != 0) {
        ++Length;
    }
    Check(ARange.Holds(AText + Length, sizeof(WCHAR)));
    if (Ascii(ASource)) {
        Check(Length == ASource.size());
        for (size_t I = 0; I < Length; ++I) {
            Check(AText[I] == static_cast<WCHAR>(ASource[I]));
        }
    }
}

void CheckAddresses(const TRange& ARange, const IP_ADAPTER_ADDRESSES& AAdapter,
                    const TInterface& ALink, ULONG AFamily, ULONG AFlags) {
    const IP_ADAPTER_UNICAST_ADDRESS* U = AAdapter.FirstUnicastAddress;
    if (!(AFlags & GAA_FLAG_SKIP_UNICAST)) {
        for (const TInterfaceAddress& Address : ALink.Addresses) {
            if (AFamily != AF_UNSPEC && static_cast<int32_t>(AFamily) != Address.Family) {
                continue;
            }
            Check(U && ARange.Holds(U, sizeof(*U)));
            Check(U->Length == sizeof(*U) && U->DadState == ModelDadState(Address.Flags));
            Check(U->OnLinkPrefixLength == Address.PrefixLength);
            const sockaddr* S = U->Address.lpSockaddr;
            if (Address.Family == kFamilyInet) {
                Check(U->Address.iSockaddrLength == 16 && ARange.Holds(S, 16));
                const auto* In = reinterpret_cast<const sockaddr_in*>(S);
                Check(In->sin_family == 2 &&
                      std::memcmp(In->sin_addr.S_un_b, Address.Address, 4) == 0);
            } else {
                Check(U->Address.iSockaddrLength == 28 && ARange.Holds(S, 28));
                const auto* In6 = reinterpret_cast<const sockaddr_in6*>(S);
                Check(In6->sin6_family == 23 &&
                      std::memcmp(In6->sin6_addr.Byte, Address.Address, 16) == 0 &&
                      In6->sin6_scope_id == Address.ScopeId);
            }
            U = U->Next;
        }
    }
    Check(U == nullptr);
}

void CheckRecords(const uint8_t* ABuffer, ULONG ASize, ULONG AFamily, ULONG AFlags,
                  const std::vector<const TInterface*>& ASelected) {
    const TRange Range{ABuffer, ABuffer + ASize};
    const auto* A = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(ABuffer);
    for (const TInterface* Link : ASelected) {
        Check(A && Range.Holds(A, sizeof(*A)));
        Check(A->Length == sizeof(*A) && A->IfIndex == Link->Index);
        Check(A->IfType == ModelType(Link->Kind));
        Check(Range.Holds(A->AdapterName, Link->Name.size() + 1) &&
              std::memcmp(A->AdapterName, Link->Name.c_str(), Link->Name.size() + 1) == 0);
        CheckWide(Range, A->FriendlyName,
                  (AFlags & GAA_FLAG_SKIP_FRIENDLY_NAME) ? std::string() : Link->Name);
        CheckWide(Range, A->Description, Link->Alias.empty() ? Link->Name : Link->Alias);
        CheckWide(Range, A->DnsSuffix, std::string());
        Check(A->PhysicalAddressLength == Link->HardwareAddressLength);
        Check(A->FirstAnycastAddress == nullptr && A->FirstMulticastAddress == nullptr &&
              A->FirstDnsServerAddress == nullptr && A->FirstPrefix == nullptr);
        CheckAddresses(Range, *A, *Link, AFamily, AFlags);
        A = A->Next;
    }
    Check(A == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    TReader In(AData, ASize);
    const uint8_t Query = In.Byte();
    const ULONG Families[] = {AF_UNSPEC, AF_INET, AF_INET6};
    const ULONG Family = Families[Query % 3];
    const ULONG Flags = ((Query & 0x04) ? GAA_FLAG_SKIP_UNICAST : 0) |
                        ((Query & 0x08) ? GAA_FLAG_SKIP_FRIENDLY_NAME : 0) | 14;
    gInterfaces = Decode(In);
    SetInterfaceSourceForTesting(FuzzSource);

    std::vector<const TInterface*> Selected;
    for (const TInterface& Link : gInterfaces) {
        bool HasFamily = Family == AF_UNSPEC;
        for (const TInterfaceAddress& Address : Link.Addresses) {
            HasFamily |= static_cast<ULONG>(Address.Family) == Family;
        }
        if (HasFamily) {
            Selected.push_back(&Link);
        }
    }

    ULONG Needed = 12345;
    const ULONG First = GetAdaptersAddresses(Family, Flags, nullptr, nullptr, &Needed);
    if (Selected.empty()) {
        Check(First == ERROR_NO_DATA && Needed == 12345);
        return 0;
    }
    Check(First == ERROR_BUFFER_OVERFLOW && Needed >= sizeof(IP_ADAPTER_ADDRESSES));

    constexpr size_t kGuard = 64;
    constexpr uint8_t kPattern = 0xA5;
    const size_t Total = Needed + kGuard;
    std::unique_ptr<uint64_t[]> Storage(new uint64_t[(Total + 7) / 8]);
    auto* Buffer = reinterpret_cast<uint8_t*>(Storage.get());
    std::memset(Buffer, kPattern, Total);
    const std::vector<uint8_t> Pattern(Total, kPattern);
    for (ULONG Size = 0; Size < Needed; ++Size) {
        ULONG Asked = Size;
        Check(GetAdaptersAddresses(Family, Flags, nullptr,
                                   reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer),
                                   &Asked) == ERROR_BUFFER_OVERFLOW);
        Check(Asked == Needed);
        Check(std::memcmp(Buffer, Pattern.data(), Total) ==
              0); // a too-small buffer is never written
    }
    ULONG Asked = Needed;
    Check(GetAdaptersAddresses(Family, Flags, nullptr,
                               reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer),
                               &Asked) == ERROR_SUCCESS);
    for (size_t I = Needed; I < Total; ++I) {
        Check(Buffer[I] == kPattern); // nothing past the size
    }
    CheckRecords(Buffer, Needed, Family, Flags, Selected);
    SetInterfaceSourceForTesting(nullptr);
    return 0;
}
