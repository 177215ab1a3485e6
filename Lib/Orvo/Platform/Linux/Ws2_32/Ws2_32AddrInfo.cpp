//===- Orvo/Platform/Linux/Ws2_32/Ws2_32AddrInfo.cpp - GetAddrInfoW, GetNameInfoW and kin -===//
//
// The address-information functions in their UTF-16 and 8-bit forms, over the
// bridge's getaddrinfo and getnameinfo. Results are Windows Sockets codes,
// returned and set as the last error. Windows side: no POSIX header.
//
// A node name with other than ASCII characters is converted to its ASCII
// form by the Normaliz module's own conversion (as IdnToAscii does) before
// the system resolver sees it, so the two always agree on the name asked
// for; a name that cannot be converted is not found.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Internal.h"
#include "Orvo/Platform/Normaliz.h"
#include "Orvo/Platform/Utf.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace Orvo::Win {

using namespace Detail;

namespace {

/// UTF-16 to UTF-8; false for an unpaired surrogate (no host or service
/// name holds one).
bool ToUtf8(const WCHAR* AText, std::string& AOut) {
    AOut.clear();
    return Utf16ToUtf8(AText, AOut, TLoneSurrogate::Fail);
}

/// UTF-8 to UTF-16 (an ill-formed sequence becomes U+FFFD).
std::u16string ToUtf16(const char* AText) {
    return Utf8ToUtf16(AText);
}

bool IsAscii(const std::string& AText) {
    for (const char C : AText) {
        if (static_cast<unsigned char>(C) >= 0x80) {
            return false;
        }
    }
    return true;
}

/// The node name as the resolver is to be asked for it (UTF-8 in, ASCII out
/// unless the caller disabled the conversion); false when it cannot be converted.
bool ResolverNode(std::string& ANode, int32_t AFlags) {
    if (IsAscii(ANode) || (AFlags & AI_DISABLE_IDN_ENCODING)) {
        return true;
    }
    return ResolverHostName(ToUtf16(ANode.c_str()), ANode);
}

INT Result(int32_t ACode) {
    SetLastError(static_cast<DWORD>(ACode));
    return ACode;
}

template <typename TInfo> bool HintsValid(const TInfo* AHints) {
    // Windows wants the unused members of the hints zero.
    return !AHints || (AHints->ai_addrlen == 0 && !AHints->ai_canonname && !AHints->ai_addr &&
                       !AHints->ai_next);
}

template <typename TInfo> Bridge::TAddrEntry BridgeHints(const TInfo& AHints) {
    Bridge::TAddrEntry H{};
    H.Flags = AHints.ai_flags;
    H.Family = AHints.ai_family;
    H.SocketType = AHints.ai_socktype;
    H.Protocol = AHints.ai_protocol;
    return H;
}

/// Builds the caller's list: each record one allocation holding the record,
/// its address and (for the first) the canonical name.
template <typename TInfo, typename TChar> TInfo* BuildList(const Bridge::TAddrEntry* AEntries) {
    TInfo* First = nullptr;
    TInfo** Tail = &First;
    for (const Bridge::TAddrEntry* E = AEntries; E; E = E->Next) {
        std::basic_string<TChar> Name;
        if (E->CanonicalName) {
            if constexpr (sizeof(TChar) == 1) {
                Name = E->CanonicalName;
            } else {
                Name = ToUtf16(E->CanonicalName);
            }
        }
        const size_t NameBytes = E->CanonicalName ? (Name.size() + 1) * sizeof(TChar) : 0;
        auto* Block =
            static_cast<uint8_t*>(std::calloc(1, sizeof(TInfo) + sizeof(sockaddr_in6) + NameBytes));
        if (!Block) {
            break; // the caller gets the records made so far
        }
        auto* Info = reinterpret_cast<TInfo*>(Block);
        Info->ai_flags = E->Flags;
        Info->ai_family = E->Family;
        Info->ai_socktype = E->SocketType;
        Info->ai_protocol = E->Protocol;
        Info->ai_addrlen = static_cast<SIZE_T>(E->AddressLength);
        Info->ai_addr = reinterpret_cast<sockaddr*>(Block + sizeof(TInfo));
        std::memcpy(Info->ai_addr, E->Address, static_cast<size_t>(E->AddressLength));
        if (NameBytes) {
            Info->ai_canonname =
                reinterpret_cast<TChar*>(Block + sizeof(TInfo) + sizeof(sockaddr_in6));
            std::memcpy(Info->ai_canonname, Name.c_str(), NameBytes);
        }
        *Tail = Info;
        Tail = &Info->ai_next;
    }
    return First;
}

template <typename TInfo> void FreeList(TInfo* AList) {
    while (AList) {
        TInfo* Next = AList->ai_next;
        std::free(AList);
        AList = Next;
    }
}

template <typename TInfo, typename TChar>
INT AddrInfo(const char* ANode, const char* AService, const TInfo* AHints, TInfo** AResult) {
    if (!HintsValid(AHints)) {
        return Result(WSANO_RECOVERY);
    }
    if (!AResult) {
        return Result(WSAEFAULT);
    }
    Bridge::TAddrEntry Hints{};
    if (AHints) {
        Hints = BridgeHints(*AHints);
    }
    if (ANode) {
        NotifyResolverName(ANode);
    }
    Bridge::TAddrEntry* Entries = nullptr;
    const int32_t Code = Bridge::AddrInfo(ANode, AService, AHints ? &Hints : nullptr, &Entries);
    if (Code != 0) {
        return Result(Code);
    }
    TInfo* List = BuildList<TInfo, TChar>(Entries);
    Bridge::FreeAddrEntries(Entries);
    if (!List) {
        return Result(WSAENOBUFS);
    }
    *AResult = List;
    return Result(0);
}

} // namespace

INT GetAddrInfoW(const WCHAR* ANodeName, const WCHAR* AServiceName, const ADDRINFOW* AHints,
                 ADDRINFOW** AResult) {
    if (!EnterStarted()) {
        return WSANOTINITIALISED;
    }
    std::string Node;
    std::string Service;
    if ((ANodeName && !ToUtf8(ANodeName, Node)) ||
        (AServiceName && !ToUtf8(AServiceName, Service))) {
        return Result(WSAEINVAL);
    }
    if (ANodeName && !ResolverNode(Node, AHints ? AHints->ai_flags : 0)) {
        return Result(WSAHOST_NOT_FOUND);
    }
    return AddrInfo<ADDRINFOW, WCHAR>(ANodeName ? Node.c_str() : nullptr,
                                      AServiceName ? Service.c_str() : nullptr, AHints, AResult);
}

void FreeAddrInfoW(ADDRINFOW* AList) {
    FreeList(AList);
}

INT getaddrinfo(const char* ANodeName, const char* AServiceName, const ADDRINFOA* AHints,
                ADDRINFOA** AResult) {
    if (!EnterStarted()) {
        return WSANOTINITIALISED;
    }
    std::string Node = ANodeName ? ANodeName : "";
    if (ANodeName && !ResolverNode(Node, AHints ? AHints->ai_flags : 0)) {
        return Result(WSAHOST_NOT_FOUND);
    }
    return AddrInfo<ADDRINFOA, char>(ANodeName ? Node.c_str() : nullptr, AServiceName, AHints,
                                     AResult);
}

void freeaddrinfo(ADDRINFOA* AList) {
    FreeList(AList);
}

INT getnameinfo(const sockaddr* AAddress, int32_t AAddressLength, char* AHost, DWORD AHostLength,
                char* AService, DWORD AServiceLength, INT AFlags) {
    if (!EnterStarted()) {
        return WSANOTINITIALISED;
    }
    return Result(Bridge::NameInfo(AAddress, AAddressLength, AHost, AHost ? AHostLength : 0,
                                   AService, AService ? AServiceLength : 0, AFlags));
}

INT GetNameInfoW(const sockaddr* AAddress, int32_t AAddressLength, WCHAR* AHost, DWORD AHostLength,
                 WCHAR* AService, DWORD AServiceLength, INT AFlags) {
    if (!EnterStarted()) {
        return WSANOTINITIALISED;
    }
    char Host[NI_MAXHOST];
    char Service[NI_MAXSERV];
    // A buffer of length 0 asks for nothing, as a null one does.
    if (AHostLength == 0) {
        AHost = nullptr;
    }
    if (AServiceLength == 0) {
        AService = nullptr;
    }
    const int32_t Code =
        Bridge::NameInfo(AAddress, AAddressLength, AHost ? Host : nullptr, AHost ? sizeof Host : 0,
                         AService ? Service : nullptr, AService ? sizeof Service : 0, AFlags);
    if (Code != 0) {
        return Result(Code);
    }
    const std::u16string WideHost = AHost ? ToUtf16(Host) : std::u16string();
    const std::u16string WideService = AService ? ToUtf16(Service) : std::u16string();
    if ((AHost && WideHost.size() + 1 > AHostLength) ||
        (AService && WideService.size() + 1 > AServiceLength)) {
        return Result(WSAEFAULT);
    }
    if (AHost) {
        std::memcpy(AHost, WideHost.c_str(), (WideHost.size() + 1) * sizeof(WCHAR));
    }
    if (AService) {
        std::memcpy(AService, WideService.c_str(), (WideService.size() + 1) * sizeof(WCHAR));
    }
    return Result(0);
}

} // namespace Orvo::Win
