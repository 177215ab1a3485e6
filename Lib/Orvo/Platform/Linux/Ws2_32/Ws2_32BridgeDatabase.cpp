//===- Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeDatabase.cpp - Host, service and protocol records
//---===//
//
// The host name and the netdb records (hosts, services, protocols) copied
// into plain storage for the database calls of Ws2_32Text.cpp.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Bridge.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// After the POSIX headers: it uses them.
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32BridgeInternal.h"

namespace Orvo::Win::Bridge {

// Runs the C library's resolver and database calls and copies their text and addresses into the
// caller's TDbRecord, which each lookup clears first. Host lookups turn resolver codes into a
// TLookupError through GaiMeaning; service and protocol lookups end in FromServent or
// FromProtoent, where a null entry becomes NoData. HostName uses no record: it returns the length
// without the NUL, or a negative errno, -EFAULT when the name and its NUL do not fit.
int64_t HostName(char* AName, size_t ASize) {
    char Name[kDbTextSize] = {};
    // The last byte is held back so that the zeroed array still ends in a NUL if the name fills
    // the rest.
    if (gethostname(Name, sizeof Name - 1) == -1) {
        return Failed();
    }
    const size_t Length = std::strlen(Name);
    if (!AName || ASize < Length + 1) {
        return -EFAULT;
    }
    std::memcpy(AName, Name, Length + 1);
    return static_cast<int64_t>(Length);
}

namespace {

/// Copies text, cut to what the target holds with its NUL.
template <size_t N> void CopyText(char (&ATarget)[N], const char* ASource) {
    // At most N - 1 bytes are read, so with N = 4 "abcdef" becomes "abc" and a NUL. A null source
    // gives an empty string.
    const size_t Length = ASource ? strnlen(ASource, N - 1) : 0;
    if (Length) {
        std::memcpy(ATarget, ASource, Length);
    }
    ATarget[Length] = 0;
}

void CopyAliases(TDbRecord& AResult, char** AAliases) {
    AResult.AliasCount = 0;
    // The list ends at a null pointer and may itself be null; aliases beyond kDbMaxAliases are
    // dropped.
    for (; AAliases && *AAliases && AResult.AliasCount < kDbMaxAliases; ++AAliases) {
        CopyText(AResult.Aliases[AResult.AliasCount++], *AAliases);
    }
}

} // namespace

TLookupError HostByName(const char* AName, TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    char Local[kDbTextSize] = {};
    // A null or empty name asks for this machine, so its own host name is looked up instead.
    if (!AName || !*AName) {
        if (gethostname(Local, sizeof Local - 1) == -1) {
            return TLookupError::NoRecovery;
        }
        AName = Local;
    }
    if (std::strlen(AName) >= kDbTextSize) {
        return TLookupError::HostNotFound;
    }
    addrinfo Hints{};
    // Asking for IPv4 only is what allows the sockaddr_in cast in the loop below.
    Hints.ai_family = AF_INET;
    // With a single socket type the resolver does not repeat each address for stream, datagram and
    // raw sockets.
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_CANONNAME;
    addrinfo* List = nullptr;
    // GaiMeaning may read errno, so no other call may come between it and getaddrinfo. A failed
    // lookup leaves no list to free.
    const TLookupError Error = GaiMeaning(getaddrinfo(AName, nullptr, &Hints, &List)).Lookup;
    if (Error != TLookupError::None) {
        return Error;
    }
    // The resolver puts the canonical name in the first entry only.
    const char* Canonical = List->ai_canonname ? List->ai_canonname : AName;
    if (std::strlen(Canonical) >= kDbTextSize) {
        freeaddrinfo(List);
        return TLookupError::HostNotFound; // never a name cut short, which names another host
    }
    CopyText(AResult.Name, Canonical);
    AResult.Family = kWin_AF_INET;
    AResult.AddressLength = 4;
    for (addrinfo* A = List; A && AResult.AddressCount < kDbMaxAddresses; A = A->ai_next) {
        const auto* In = reinterpret_cast<const sockaddr_in*>(A->ai_addr);
        // Addresses are kept once, in the resolver's order: results X, Y, X leave AddressCount at
        // 2.
        bool Seen = false;
        for (uint32_t I = 0; I < AResult.AddressCount; ++I) {
            Seen = Seen || std::memcmp(AResult.Addresses[I], &In->sin_addr, 4) == 0;
        }
        if (!Seen) {
            std::memcpy(AResult.Addresses[AResult.AddressCount++], &In->sin_addr, 4);
        }
    }
    freeaddrinfo(List);
    return TLookupError::None;
}

TLookupError HostByAddress(const uint8_t* AAddress, int32_t ALength, int32_t AFamily,
                           TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    sockaddr_storage A{};
    socklen_t Len = 0;
    // Family and length must agree, 4 bytes for IPv4 or 16 for IPv6; other pairs end in
    // NoRecovery.
    if (AFamily == kWin_AF_INET && ALength == 4) {
        auto& In = reinterpret_cast<sockaddr_in&>(A);
        In.sin_family = AF_INET;
        std::memcpy(&In.sin_addr, AAddress, 4);
        Len = sizeof In;
    } else if (AFamily == kWin_AF_INET6 && ALength == 16) {
        auto& In6 = reinterpret_cast<sockaddr_in6&>(A);
        In6.sin6_family = AF_INET6;
        std::memcpy(&In6.sin6_addr, AAddress, 16);
        Len = sizeof In6;
    } else {
        return TLookupError::NoRecovery;
    }
    char Host[NI_MAXHOST] = {};
    // Without NI_NAMEREQD an address that has no name would succeed with its numeric text as the
    // host.
    const int Code = getnameinfo(reinterpret_cast<sockaddr*>(&A), Len, Host, sizeof Host, nullptr,
                                 0, NI_NAMEREQD);
    const TLookupError Error = GaiMeaning(Code).Lookup;
    if (Error != TLookupError::None) {
        return Error;
    }
    CopyText(AResult.Name, Host);
    AResult.Family = AFamily;
    AResult.AddressLength = ALength;
    // The record lists the address that was asked about; the name is not resolved forward again.
    std::memcpy(AResult.Addresses[0], AAddress, static_cast<size_t>(ALength));
    AResult.AddressCount = 1;
    return TLookupError::None;
}

namespace {

TLookupError FromServent(const servent* AEntry, TDbRecord& AResult) {
    if (!AEntry) {
        return TLookupError::NoData;
    }
    CopyText(AResult.Name, AEntry->s_name);
    CopyAliases(AResult, AEntry->s_aliases);
    // The port stays in network byte order, as ServiceByPort expects it: port 80 reads as 20480 on
    // a little-endian machine.
    AResult.Number = AEntry->s_port;
    CopyText(AResult.Protocol, AEntry->s_proto);
    return TLookupError::None;
}

TLookupError FromProtoent(const protoent* AEntry, TDbRecord& AResult) {
    if (!AEntry) {
        return TLookupError::NoData;
    }
    CopyText(AResult.Name, AEntry->p_name);
    CopyAliases(AResult, AEntry->p_aliases);
    // Unlike a port, a protocol number is in host order. The Protocol text stays empty from the
    // caller's memset.
    AResult.Number = AEntry->p_proto;
    return TLookupError::None;
}

} // namespace

TLookupError ServiceByName(const char* AName, const char* AProtocol, TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    servent Entry{};
    servent* Found = nullptr;
    char Buffer[4096];
    // The entry's strings lie in Buffer, so FromServent has to copy them before this function
    // returns. Found is null when nothing matched, and a null AProtocol matches any protocol.
    getservbyname_r(AName, AProtocol, &Entry, Buffer, sizeof Buffer, &Found);
    return FromServent(Found, AResult);
}

TLookupError ServiceByPort(int32_t APortNetworkOrder, const char* AProtocol, TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    servent Entry{};
    servent* Found = nullptr;
    char Buffer[4096];
    // The port is passed on unswapped, since getservbyport_r also takes network byte order.
    getservbyport_r(APortNetworkOrder, AProtocol, &Entry, Buffer, sizeof Buffer, &Found);
    return FromServent(Found, AResult);
}

TLookupError ProtocolByName(const char* AName, TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    protoent Entry{};
    protoent* Found = nullptr;
    char Buffer[4096];
    // The _r form works in this call's own Entry and Buffer, so concurrent lookups do not
    // overwrite each other's result.
    getprotobyname_r(AName, &Entry, Buffer, sizeof Buffer, &Found);
    return FromProtoent(Found, AResult);
}

TLookupError ProtocolByNumber(int32_t ANumber, TDbRecord& AResult) {
    std::memset(&AResult, 0, sizeof AResult);
    protoent Entry{};
    protoent* Found = nullptr;
    char Buffer[4096];
    // Looks up the plain number, so 6 finds the "tcp" entry where the protocols database lists it.
    getprotobynumber_r(ANumber, &Entry, Buffer, sizeof Buffer, &Found);
    return FromProtoent(Found, AResult);
}

} // namespace Orvo::Win::Bridge
