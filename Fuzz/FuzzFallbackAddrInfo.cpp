//===- Fuzz/FuzzFallbackAddrInfo.cpp - The IPv4 fallback resolver ---------===//
//
// FallbackGetAddrInfo with fuzzed hints, numeric nodes and services, checked
// entry by entry against a plain model of the rules, with glibc's inet_aton
// as the oracle for which texts are dotted quads. No name ever leaves the
// process: the harness puts fakes into the classic lookups' entry points, so
// a node that is not numeric reaches a gethostbyname that refuses it, and
// services come from a fixed table. The first entry then goes through
// FallbackGetNameInfo with fuzzed flags and buffer sizes, which must never
// write past the sizes given.
//
// Input: byte 0 the flags, byte 1 the family, byte 2 the socket type, byte 3
// the protocol, byte 4 which hint fields are (wrongly) set, byte 5 the node
// (bit 0 null), byte 6 the service (0 null, 1-4 a name of the table, else
// the text), byte 7 the name-info flags, byte 8 the buffer sizes; then the
// node's text and the service's text, split at the first 0 byte. Node bytes
// map onto "0123456789.xXaf", service bytes onto "0123456789-".
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvWinsock2.h"
#include "Orvo/System/OvWship6.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace model {

constexpr int32_t kAfInet = Orvo::AF_INET;
constexpr int32_t kNumericHost = Orvo::Win::AI_NUMERICHOST;
constexpr int32_t kCanonName = Orvo::Win::AI_CANONNAME;
constexpr int32_t kPassive = Orvo::Win::AI_PASSIVE;

void Check(bool ACondition) {
    if (!ACondition) {
        __builtin_trap();
    }
}

int gHostLookups = 0;

Orvo::hostent* RefusingGetHostByName(const char*) {
    ++gHostLookups;
    Orvo::Win::WSASetLastError(11001);
    return nullptr;
}

Orvo::hostent* RefusingGetHostByAddr(const char*, int32_t, int32_t) {
    Orvo::Win::WSASetLastError(11001);
    return nullptr;
}

struct TService {
    const char* Name;
    int32_t Tcp; // 0: none
    int32_t Udp;
};
constexpr TService kServices[] = {
    {"http", 80, 80}, {"tftp", 0, 69}, {"ssh", 22, 0}, {"split", 1000, 2000}};

Orvo::servent* TableGetServByName(const char* AName, const char* AProtocol) {
    thread_local Orvo::servent Entry;
    for (const TService& S : kServices) {
        const int32_t Port = std::strcmp(AProtocol, "tcp") == 0 ? S.Tcp : S.Udp;
        if (std::strcmp(AName, S.Name) == 0 && Port != 0) {
            Entry =
                Orvo::servent{const_cast<char*>(S.Name), nullptr, const_cast<char*>(AProtocol),
                              static_cast<int16_t>(Orvo::Win::htons(static_cast<uint16_t>(Port)))};
            return &Entry;
        }
    }
    return nullptr;
}

Orvo::servent* NoServByPort(int32_t, const char*) {
    return nullptr;
}

struct TEntry {
    int32_t SocketType;
    int32_t Port;
    uint32_t Address; // network order
    int32_t Flags;
};

struct TExpected {
    int32_t Code = 0;
    std::vector<TEntry> Entries;
    std::string CanonicalName;
    bool Lookup = false; // whether gethostbyname is asked
};

bool AllDigits(const std::string& AText) {
    if (AText.empty()) {
        return false;
    }
    for (const char C : AText) {
        if (C < '0' || C > '9') {
            return false;
        }
    }
    return true;
}

std::string Dotted(uint32_t ANetworkOrder) {
    const auto* B = reinterpret_cast<const uint8_t*>(&ANetworkOrder);
    char Text[16];
    std::snprintf(Text, sizeof Text, "%u.%u.%u.%u", B[0], B[1], B[2], B[3]);
    return Text;
}

} // namespace model

// The oracle for dotted quads: glibc's inet_aton, declared after every
// Windows-side name is taken, since the POSIX headers define macros.
#include <arpa/inet.h>

namespace model {

/// What the rules say the fallback answers.
TExpected Expect(const ::Orvo::ADDRINFOW* AHints, bool ANodeNull, const std::string& ANode,
                 bool AServiceNull, const std::string& AService) {
    TExpected E;
    if (ANodeNull && AServiceNull) {
        E.Code = 11001;
        return E;
    }
    int32_t Flags = 0;
    int32_t Type = 0;
    if (AHints) {
        if (AHints->ai_addrlen || AHints->ai_canonname || AHints->ai_addr || AHints->ai_next) {
            E.Code = 11003;
            return E;
        }
        Flags = AHints->ai_flags;
        if ((Flags & kCanonName) && ANodeNull) {
            E.Code = 10022;
            return E;
        }
        if (AHints->ai_family != 0 && AHints->ai_family != kAfInet) {
            E.Code = 10047;
            return E;
        }
        Type = AHints->ai_socktype;
        if (Type < 0 || Type > 3) {
            E.Code = 10044;
            return E;
        }
    }
    int32_t Port = 0;
    int32_t UdpPort = 0;
    bool Clone = false;
    if (!AServiceNull) {
        // The harness's numeric services are digits only, or a minus and
        // digits (a negative number: looked up as a name).
        // A number: digits, or a minus before digits that are all zeros
        // (minus zero is zero; any other negative number is taken as a name).
        const bool Minus = !AService.empty() && AService[0] == '-';
        const std::string Unsigned = Minus ? AService.substr(1) : AService;
        const size_t First = std::min(Unsigned.find_first_not_of('0'), Unsigned.size());
        const std::string Digits = First == Unsigned.size() ? "0" : Unsigned.substr(First);
        const bool Numeric = AllDigits(Unsigned) && Digits.size() <= 10 &&
                             std::stoll(Digits) <= INT32_MAX && (!Minus || Digits == "0");
        if (Numeric) {
            Port = UdpPort = static_cast<int32_t>(std::stoll(Digits) & 0xFFFF);
            if (Type == 0) {
                Type = 1;
                Clone = true;
            }
        } else {
            const TService* Found = nullptr;
            for (const TService& S : kServices) {
                Found = AService == S.Name ? &S : Found;
            }
            const bool Tcp = Found && Found->Tcp && (Type == 0 || Type == 1);
            const bool Udp = Found && Found->Udp && (Type == 0 || Type == 2);
            Port = Tcp ? Found->Tcp : Udp ? Found->Udp : 0;
            UdpPort = Udp ? Found->Udp : 0;
            if (Port == 0) {
                E.Code = Type != 0 ? 10109 : 11001;
                return E;
            }
            if (Type == 0) {
                Type = Tcp ? 1 : 2;
                Clone = Tcp && Udp;
            }
        }
    }
    uint32_t Address = 0;
    bool Numeric = ANodeNull;
    if (ANodeNull) {
        Address = htonl((Flags & kPassive) ? 0 : 0x7F000001u);
    } else {
        int Dots = 0;
        for (const char C : ANode) {
            Dots += C == '.';
        }
        in_addr Parsed{};
        if (Dots == 3 && inet_aton(ANode.c_str(), &Parsed) && Parsed.s_addr != 0xFFFFFFFFu) {
            Numeric = true;
            Address = Parsed.s_addr;
        }
    }
    if (!Numeric) {
        E.Code = 11001; // refused, by the flag or by the harness's lookup
        E.Lookup = !(Flags & kNumericHost) && ANode.size() <= 1024;
        return E;
    }
    E.Entries.push_back({Type, Port, Address, ANodeNull ? 0 : kNumericHost});
    if (!ANodeNull && (Flags & kCanonName)) {
        E.CanonicalName = Dotted(Address);
    }
    if (Clone) {
        E.Entries.push_back({2, UdpPort, Address, 0});
    }
    return E;
}

std::string Narrow(const char16_t* AText) {
    std::string Result;
    for (; AText && *AText; ++AText) {
        Result.push_back(static_cast<char>(*AText));
    }
    return Result;
}

void CheckNameInfo(const ::Orvo::ADDRINFOW& AEntry, int32_t AFlags, uint8_t ASizes) {
    constexpr char16_t kSentinel = 0xFDD0;
    const auto HostLength = static_cast<Orvo::Win::DWORD>(ASizes & 0x0F) * 2;
    const auto ServiceLength = static_cast<Orvo::Win::DWORD>(ASizes >> 4);
    std::vector<char16_t> Host(HostLength + 4, kSentinel);
    std::vector<char16_t> Service(ServiceLength + 4, kSentinel);
    const int32_t Code =
        Orvo::FallbackGetNameInfo(AEntry.ai_addr, static_cast<int32_t>(AEntry.ai_addrlen),
                                  Host.data(), HostLength, Service.data(), ServiceLength, AFlags);
    for (size_t I = HostLength; I < Host.size(); ++I) {
        Check(Host[I] == kSentinel);
    }
    for (size_t I = ServiceLength; I < Service.size(); ++I) {
        Check(Service[I] == kSentinel);
    }
    if (HostLength == 0 && ServiceLength == 0) {
        Check(Code == 11001);
        return;
    }
    const int32_t Numeric = Orvo::Win::NI_NUMERICHOST;
    const int32_t Required = Orvo::Win::NI_NAMEREQD;
    if ((AFlags & Numeric) && (AFlags & Required)) {
        Check(Code == 10022);
        return;
    }
    const auto* In = reinterpret_cast<const Orvo::sockaddr_in*>(AEntry.ai_addr);
    const std::string PortText = std::to_string(Orvo::Win::ntohs(In->sin_port));
    if (ServiceLength > 0) {
        if (PortText.size() >= ServiceLength) {
            Check(Code == 11003);
            return;
        }
        Check(Narrow(Service.data()) == PortText); // no service has a name by port here
    }
    if (HostLength == 0) {
        Check(Code == 0);
        return;
    }
    if (AFlags & Required) {
        Check(Code == 11001); // the harness's reverse lookup finds no name
        return;
    }
    std::uint32_t Address;
    std::memcpy(&Address, &In->sin_addr, 4);
    const std::string Text = Dotted(Address);
    Check(Code == (Text.size() >= HostLength ? 11003 : 0));
    if (Code == 0) {
        Check(Narrow(Host.data()) == Text);
    }
}

} // namespace model

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static const bool kStarted = [] {
        Orvo::Initialize();
        Orvo::InitializeWinSock();
        Orvo::gethostbyname.Store(&model::RefusingGetHostByName);
        Orvo::gethostbyaddr.Store(&model::RefusingGetHostByAddr);
        Orvo::getservbyname.Store(&model::TableGetServByName);
        Orvo::getservbyport.Store(&model::NoServByPort);
        return true;
    }();
    (void)kStarted;
    if (ASize < 9 || ASize > 2100) {
        return 0;
    }
    Orvo::ADDRINFOW Hints{};
    Hints.ai_flags = AData[0] & 0x87;
    const int32_t Families[] = {0, 2, 23, AData[1]};
    Hints.ai_family = Families[AData[1] & 3];
    Hints.ai_socktype = static_cast<int8_t>(AData[2]) % 6;
    Hints.ai_protocol = AData[3] & 0x1F;
    Orvo::ADDRINFOW Other{};
    if (AData[4] & 0x01) {
        Hints.ai_next = &Other;
    }
    if (AData[4] & 0x02) {
        Hints.ai_addrlen = 16;
    }
    const bool NoHints = AData[4] & 0x80;
    const bool NodeNull = AData[5] & 1;

    const uint8_t* Rest = AData + 9;
    const size_t RestSize = ASize - 9;
    const auto* Split = static_cast<const uint8_t*>(std::memchr(Rest, 0, RestSize));
    const size_t NodeSize = Split ? static_cast<size_t>(Split - Rest) : RestSize;
    static const char kNodeChars[] = "0123456789.xXaf";
    std::string Node;
    for (size_t I = 0; I < NodeSize; ++I) {
        Node.push_back(kNodeChars[Rest[I] % (sizeof kNodeChars - 1)]);
    }
    std::string Service;
    bool ServiceNull = AData[6] == 0;
    if (AData[6] >= 1 && AData[6] <= 4) {
        Service = model::kServices[AData[6] - 1].Name;
    } else if (!ServiceNull && Split) {
        static const char kServiceChars[] = "0123456789-";
        for (const uint8_t* P = Split + 1; P < Rest + RestSize; ++P) {
            Service.push_back(kServiceChars[*P % (sizeof kServiceChars - 1)]);
        }
    }
    const std::u16string WideNode(Node.begin(), Node.end());
    const std::u16string WideService(Service.begin(), Service.end());

    model::gHostLookups = 0;
    Orvo::ADDRINFOW* List = reinterpret_cast<Orvo::ADDRINFOW*>(0x1);
    const int32_t Code = Orvo::FallbackGetAddrInfo(NodeNull ? nullptr : WideNode.c_str(),
                                                   ServiceNull ? nullptr : WideService.c_str(),
                                                   NoHints ? nullptr : &Hints, &List);
    const model::TExpected E =
        model::Expect(NoHints ? nullptr : &Hints, NodeNull, Node, ServiceNull, Service);
    model::Check(Code == E.Code);
    model::Check(model::gHostLookups == (E.Lookup ? 1 : 0));
    if (Code != 0) {
        model::Check(List == nullptr);
        return 0;
    }
    const int32_t Protocol = NoHints ? 0 : Hints.ai_protocol;
    size_t Index = 0;
    for (const Orvo::ADDRINFOW* A = List; A; A = A->ai_next, ++Index) {
        model::Check(Index < E.Entries.size());
        const model::TEntry& X = E.Entries[Index];
        const auto* In = reinterpret_cast<const Orvo::sockaddr_in*>(A->ai_addr);
        std::uint32_t Address;
        std::memcpy(&Address, &In->sin_addr, 4);
        model::Check(A->ai_family == 2 && A->ai_addrlen == 16 && In->sin_family == 2);
        model::Check(A->ai_socktype == X.SocketType && A->ai_protocol == Protocol);
        model::Check(Orvo::Win::ntohs(In->sin_port) == X.Port && Address == X.Address);
        model::Check(A->ai_flags == X.Flags);
        const std::string Canonical = model::Narrow(A->ai_canonname);
        model::Check(Canonical == (Index == 0 ? E.CanonicalName : std::string()));
    }
    model::Check(Index == E.Entries.size());
    model::CheckNameInfo(*List, AData[7] & 0x1F, AData[8]);
    Orvo::FallbackFreeAddrInfo(List);
    return 0;
}
