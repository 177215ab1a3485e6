//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeAddrInfo.cpp - getaddrinfo and getnameinfo ----===//
//
// getaddrinfo and getnameinfo with Windows flags, families and codes, for the
// address-information calls of Ws2_32AddrInfo.cpp.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include "Orvo/Platform/WinsockErrors.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

namespace {

/// The meaning of each getaddrinfo and getnameinfo code for the database
/// lookups and in Windows Sockets codes; a code not listed is NoRecovery and
/// WSANO_RECOVERY, EAI_SYSTEM the system error of errno.
struct TGaiRow {
    int Gai;
    TLookupError Lookup;
    int32_t Code;
};
constexpr TGaiRow kGaiCodes[] = {
    {0, TLookupError::None, 0},
    {EAI_AGAIN, TLookupError::TryAgain, WSATRY_AGAIN},
    {EAI_BADFLAGS, TLookupError::NoRecovery, WSAEINVAL},
    {EAI_FAIL, TLookupError::NoRecovery, WSANO_RECOVERY},
    {EAI_FAMILY, TLookupError::NoRecovery, WSAEAFNOSUPPORT},
    {EAI_MEMORY, TLookupError::NoRecovery, WSAENOBUFS},
    {EAI_NONAME, TLookupError::HostNotFound, WSAHOST_NOT_FOUND},
    {EAI_SERVICE, TLookupError::NoRecovery, WSATYPE_NOT_FOUND},
    {EAI_SOCKTYPE, TLookupError::NoRecovery, WSAESOCKTNOSUPPORT},
    {EAI_NODATA, TLookupError::NoData, WSANO_DATA},
    {EAI_ADDRFAMILY, TLookupError::NoData, WSANO_DATA},
    {EAI_OVERFLOW, TLookupError::NoRecovery, WSAEFAULT},
};

// Windows AI_ flags and their Linux values.
struct TFlag {
    int32_t Win;
    int Posix;
};

constexpr TFlag kAiFlags[] = {
    {kWin_AI_PASSIVE, AI_PASSIVE},
    {kWin_AI_CANONNAME, AI_CANONNAME},
    {kWin_AI_NUMERICHOST, AI_NUMERICHOST},
    {kWin_AI_NUMERICSERV, AI_NUMERICSERV},
    {kWin_AI_ALL, AI_ALL},
    {kWin_AI_ADDRCONFIG, AI_ADDRCONFIG},
    {kWin_AI_V4MAPPED, AI_V4MAPPED},
};

// Windows NI_ flags and their Linux values.
constexpr TFlag kNiFlags[] = {
    {kWin_NI_NOFQDN, NI_NOFQDN},     {kWin_NI_NUMERICHOST, NI_NUMERICHOST},
    {kWin_NI_NAMEREQD, NI_NAMEREQD}, {kWin_NI_NUMERICSERV, NI_NUMERICSERV},
    {kWin_NI_DGRAM, NI_DGRAM},
};

template <size_t N> int ToPosixFlags(int32_t AFlags, const TFlag (&ATable)[N], int32_t& ARest) {
    int Result = 0;
    ARest = AFlags;
    for (const TFlag& F : ATable) {
        if (AFlags & F.Win) {
            Result |= F.Posix;
            ARest &= ~F.Win;
        }
    }
    return Result;
}

} // namespace

TGaiMeaning GaiMeaning(int ACode) {
    if (ACode == EAI_SYSTEM) {
        return {TLookupError::NoRecovery, WinsockErrorFromErrno(errno)};
    }
    for (const TGaiRow& Row : kGaiCodes) {
        if (Row.Gai == ACode) {
            return {Row.Lookup, Row.Code};
        }
    }
    return {TLookupError::NoRecovery, WSANO_RECOVERY};
}

namespace {

/// The Windows hints as getaddrinfo's: 0, or the Windows Sockets code of a
/// flag or family it does not know (AOut then partly set).
int32_t PosixHints(const TAddrEntry& AHints, addrinfo& AOut) {
    int32_t Rest = 0;
    AOut.ai_flags = ToPosixFlags(AHints.Flags, kAiFlags, Rest);
    // AI_DISABLE_IDN_ENCODING is the only other flag known here; the
    // Windows side has converted international names already.
    if (Rest & ~kWin_AI_DISABLE_IDN_ENCODING) {
        return WSAEINVAL;
    }
    if (AHints.Family != kWin_AF_UNSPEC) {
        AOut.ai_family = PosixFamily(AHints.Family);
        if (AOut.ai_family < 0) {
            return WSAEAFNOSUPPORT;
        }
    }
    AOut.ai_socktype = AHints.SocketType;
    AOut.ai_protocol = AHints.Protocol;
    return 0;
}

/// A new entry for one result of getaddrinfo (with the canonical name when
/// AWithName), or null for an address Windows cannot show.
TAddrEntry* EntryOf(const addrinfo& AResult, int32_t AFlags, bool AWithName) {
    sockaddr_storage Storage{};
    if (!AResult.ai_addr || AResult.ai_addrlen > sizeof Storage) {
        return nullptr;
    }
    std::memcpy(&Storage, AResult.ai_addr, AResult.ai_addrlen);
    auto* E = new TAddrEntry{};
    E->AddressLength = sizeof E->Address;
    if (FromPosix(Storage, E->Address, &E->AddressLength) != 0) {
        delete E;
        return nullptr;
    }
    E->Family = Storage.ss_family == AF_INET ? kWin_AF_INET : kWin_AF_INET6;
    E->SocketType = AResult.ai_socktype;
    E->Protocol = AResult.ai_protocol;
    E->Flags = AFlags;
    if (AWithName && AResult.ai_canonname) {
        const size_t Length = std::strlen(AResult.ai_canonname);
        E->CanonicalName = new char[Length + 1];
        std::memcpy(E->CanonicalName, AResult.ai_canonname, Length + 1);
    }
    return E;
}

} // namespace

int32_t AddrInfo(const char* ANode, const char* AService, const TAddrEntry* AHints,
                 TAddrEntry** AResult) {
    if (!AResult || (!ANode && !AService)) {
        return AResult ? WSAHOST_NOT_FOUND : WSAEFAULT;
    }
    addrinfo Hints{};
    if (AHints) {
        if (const int32_t R = PosixHints(*AHints, Hints)) {
            return R;
        }
    }
    addrinfo* List = nullptr;
    if (const int R = getaddrinfo(ANode, AService, &Hints, &List)) {
        return GaiMeaning(R).Code;
    }
    TAddrEntry* First = nullptr;
    TAddrEntry** Tail = &First;
    for (const addrinfo* A = List; A; A = A->ai_next) {
        if (TAddrEntry* E = EntryOf(*A, AHints ? AHints->Flags : 0, A == List)) {
            *Tail = E;
            Tail = &E->Next;
        }
    }
    freeaddrinfo(List);
    if (!First) {
        return WSANO_DATA;
    }
    *AResult = First;
    return 0;
}

void FreeAddrEntries(TAddrEntry* AList) {
    while (AList) {
        TAddrEntry* Next = AList->Next;
        delete[] AList->CanonicalName;
        delete AList;
        AList = Next;
    }
}

int32_t NameInfo(const void* AAddress, int32_t ALength, char* AHost, size_t AHostSize,
                 char* AService, size_t AServiceSize, int32_t AFlags) {
    sockaddr_storage A;
    socklen_t Len = 0;
    if (const int64_t R = ToPosix(AAddress, ALength, A, Len)) {
        return R == -EAFNOSUPPORT ? WSAEAFNOSUPPORT : WSAEFAULT;
    }
    int32_t Rest = 0;
    const int Flags = ToPosixFlags(AFlags, kNiFlags, Rest);
    if (Rest) {
        return WSAEINVAL;
    }
    // A buffer of length 0 asks for nothing, as a null one does.
    if (AHostSize == 0) {
        AHost = nullptr;
    }
    if (AServiceSize == 0) {
        AService = nullptr;
    }
    if (!AHost && !AService) {
        return WSAHOST_NOT_FOUND;
    }
    // Ask with full-size buffers, then check the caller's room.
    char Host[NI_MAXHOST] = {};
    char Service[NI_MAXSERV] = {};
    const int R = getnameinfo(reinterpret_cast<sockaddr*>(&A), Len, AHost ? Host : nullptr,
                              AHost ? sizeof Host : 0, AService ? Service : nullptr,
                              AService ? sizeof Service : 0, Flags);
    if (R != 0) {
        return GaiMeaning(R).Code;
    }
    // glibc names the scope of a numeric IPv6 address by its interface ("%lo");
    // Windows writes the scope number.
    if (char* Percent = std::strchr(Host, '%'); Percent && A.ss_family == AF_INET6) {
        std::snprintf(Percent, sizeof Host - static_cast<size_t>(Percent - Host), "%%%u",
                      reinterpret_cast<const sockaddr_in6&>(A).sin6_scope_id);
    }
    if ((AHost && std::strlen(Host) + 1 > AHostSize) ||
        (AService && std::strlen(Service) + 1 > AServiceSize)) {
        return WSAEFAULT;
    }
    if (AHost) {
        std::memcpy(AHost, Host, std::strlen(Host) + 1);
    }
    if (AService) {
        std::memcpy(AService, Service, std::strlen(Service) + 1);
    }
    return 0;
}

} // namespace Orvo::Win::Bridge
