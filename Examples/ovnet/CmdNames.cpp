//===- Examples/ovnet/CmdNames.cpp - Host names: IDN forms and address info ===//
//
// "ovnet idn TEXT" prints the ASCII (Punycode) and the Unicode form of a host
// name through IDNToPunnyCode and PunnyCodeToIDN; a name the IDN rules
// refuse exits 1 with the rule it breaks. "ovnet getaddrinfo NODE
// [SERVICE] [--fallback]" resolves through the bound getaddrinfo and prints
// each entry; --fallback hides GetAddrInfoW first, so the unit's IPv4
// fallback answers. "ovnet resolve" and "ovnet rdns" ask GStack (resolve
// with an optional time limit, and every address with --all). The demo step
// converts a few names and resolves a numeric node both ways, without any
// network.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "Demo.h"
#include "NetSupport.h"

#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Normaliz.h"
#include "Orvo/Platform/WinsockErrors.h"
#include "Orvo/Rtl/RtlClasses.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvIDN.h"
#include "Orvo/System/OvStackWindows.h"
#include "Orvo/System/OvWinsock2.h"
#include "Orvo/System/OvWship6.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ovnet {

namespace {

using Orvo::string;

void PrintForms(const string& AText) {
    PrintLine(u"name     " + AText);
    PrintLine(u"ASCII    " + Orvo::IDNToPunnyCode(AText));
    PrintLine(u"Unicode  " + Orvo::PunnyCodeToIDN(AText));
}

/// Why the IDN rules refuse the name in either form ("is not a valid host
/// name: empty label", "has no Unicode form: ..."); empty when they take it.
std::string RefusalOf(const string& AName) {
    using Orvo::Win::TIdnRefusal;
    const TIdnRefusal Ascii = Orvo::Win::IdnRefusal(0, AName, true);
    const TIdnRefusal Unicode = Orvo::Win::IdnRefusal(0, AName, false);
    const auto Words = [](TIdnRefusal ARefusal) {
        return std::string(Orvo::Win::IdnRefusalText(ARefusal));
    };
    if (Ascii == Unicode) {
        return Ascii == TIdnRefusal::None ? "" : "is not a valid host name: " + Words(Ascii);
    }
    if (Unicode == TIdnRefusal::None) {
        return "has no ASCII form: " + Words(Ascii);
    }
    if (Ascii == TIdnRefusal::None) {
        return "has no Unicode form: " + Words(Unicode);
    }
    return "has no ASCII form: " + Words(Ascii) + "; no Unicode form: " + Words(Unicode);
}

/// A refused name exits 1 with the rule it breaks, for either form.
int RunIdn(TArgs AArgs) {
    if (AArgs.size() != 1) {
        return kUsageError;
    }
    Orvo::InitIDNLibrary();
    if (!Orvo::IdnToAscii.Load()) {
        return Failure("Normaliz.dll is not available");
    }
    const string Name = ArgText(AArgs[0]);
    const std::string Refused = RefusalOf(Name);
    if (!Refused.empty()) {
        return Failure(std::string("'") + AArgs[0] + "' " + Refused);
    }
    PrintForms(Name);
    return kSuccess;
}

OVNET_COMMAND("idn", "idn TEXT", "ASCII and Unicode forms of a host name", RunIdn);

const char* SocketTypeName(int32_t AType) {
    switch (AType) {
    case 1:
        return "stream";
    case 2:
        return "datagram";
    case 3:
        return "raw";
    default:
        return "any";
    }
}

/// The address and port of an entry as text ("1.2.3.4:80", "[::1]:80").
string AddressText(const Orvo::ADDRINFOW& AEntry) {
    char16_t Text[128] = {};
    Orvo::Win::DWORD Length = 128;
    if (Orvo::WSAAddressToStringW(AEntry.ai_addr, static_cast<Orvo::Win::DWORD>(AEntry.ai_addrlen),
                                  nullptr, Text, &Length) != 0) {
        return u"(address not printable)";
    }
    return Text;
}

/// Binds the address-info functions (the fallback when asked) and prints
/// the entries for the node and service; returns the Windows Sockets code.
int32_t Resolve(const string& ANode, const string* AService, bool AFallback) {
    Orvo::CloseLibrary();
    Orvo::Win::HideExport("WS2_32.DLL", "GetAddrInfoW", AFallback);
    Orvo::InitLibrary();
    Orvo::InitIDNLibrary();
    std::printf("path: %s\n", Orvo::GOvIPv6FuncsAvailable.load() ? "fallback" : "system");
    Orvo::ADDRINFOW Hints{};
    Hints.ai_flags = Orvo::Win::AI_CANONNAME;
    Orvo::ADDRINFOW* List = nullptr;
    const int32_t Code =
        Orvo::getaddrinfo(ANode.c_str(), AService ? AService->c_str() : nullptr, &Hints, &List);
    if (Code != 0) {
        const int32_t WsaCode = Orvo::gaiErrorToWsaError(Code);
        const char* Text = Orvo::Win::WinsockErrorText(WsaCode);
        std::fflush(stdout);
        Failure("getaddrinfo failed: Windows Sockets error " + std::to_string(WsaCode) + ": " +
                (Text ? Text : "unknown error"));
        return WsaCode;
    }
    for (const Orvo::ADDRINFOW* E = List; E; E = E->ai_next) {
        std::printf("%-8s %-8s protocol %-3d %s", E->ai_family == Orvo::AF_INET6 ? "IPv6" : "IPv4",
                    SocketTypeName(E->ai_socktype), E->ai_protocol,
                    Orvo::StringToUtf8(AddressText(*E)).c_str());
        if (E->ai_canonname) {
            std::printf("  (%s)", Orvo::StringToUtf8(E->ai_canonname).c_str());
        }
        std::printf("\n");
    }
    Orvo::freeaddrinfo(List);
    return 0;
}

int RunGetAddrInfo(TArgs AArgs) {
    bool Fallback = false;
    std::vector<string> Positional;
    for (const char* Arg : AArgs) {
        if (std::strcmp(Arg, "--fallback") == 0) {
            Fallback = true;
        } else {
            Positional.push_back(ArgText(Arg));
        }
    }
    if (Positional.empty() || Positional.size() > 2) {
        return kUsageError;
    }
    const int32_t Code =
        Resolve(Positional[0], Positional.size() == 2 ? &Positional[1] : nullptr, Fallback);
    Orvo::CloseLibrary();
    Orvo::Win::HideExport("WS2_32.DLL", "GetAddrInfoW", false);
    return Code == 0 ? kSuccess : kFailure;
}

OVNET_COMMAND("getaddrinfo", "getaddrinfo NODE [SERVICE] [--fallback]",
              "address info, by the system or the fallback", RunGetAddrInfo);

int RunResolve(TArgs AArgs) {
    using namespace Orvo;
    std::vector<char*> Args(AArgs.begin(), AArgs.end());
    int32_t Timeout = -1;
    if (!TakeTimeout(Args, Timeout)) {
        return kUsageError;
    }
    const bool All = TakeFlag(Args, "--all");
    const bool IPv6 = TakeFlag(Args, "-6");
    if (Args.size() != 1) {
        return kUsageError;
    }
    TStackUsage Usage;
    const TOvIPVersion Version = IPv6 ? Ov_IPv6 : Ov_IPv4;
    if (!All) {
        PrintLine(GStack->ResolveHost(ArgText(Args[0]), Version, Timeout));
        return kSuccess;
    }
    TStringList Addresses;
    dynamic_cast<TOvStackWindows&>(*GStack).AddHostAddressesToList(ArgText(Args[0]), Version,
                                                                   Addresses, Timeout);
    for (int32_t I = 0; I < Addresses.Count(); ++I) {
        PrintLine(Addresses[I]);
    }
    return kSuccess;
}

int RunRdns(TArgs AArgs) {
    using namespace Orvo;
    if (AArgs.size() != 1) {
        return kUsageError;
    }
    const string Address = ArgText(AArgs[0]);
    string Canonical;
    const char* Kind = "";
    if (!CanonicalAddress(Address, Canonical, Kind)) {
        return UsageFailure(std::string("'") + AArgs[0] + "' is not an IPv4 or IPv6 address");
    }
    TStackUsage Usage;
    PrintLine(GStack->HostByAddress(Canonical, VersionOfLiteral(Canonical)));
    return kSuccess;
}

OVNET_COMMAND("resolve", "resolve NAME [-6] [--timeout MS] [--all]",
              "one address of a host name (-6: IPv6; --all: every address, in order)", RunResolve);
OVNET_COMMAND("rdns", "rdns ADDRESS", "the host name registered for an address", RunRdns);

} // namespace

void DemoNames() {
    Orvo::InitIDNLibrary();
    for (const char16_t* Name : {u"b\u00FCcher.example", u"xn--wgv71a.jp", u"Www.Example.COM"}) {
        PrintForms(Name);
    }
    const string Service = u"80";
    for (const bool Fallback : {false, true}) {
        Resolve(u"127.0.0.1", &Service, Fallback);
    }
    // Back to the system's functions, as a stack binds them, for later steps.
    Orvo::CloseLibrary();
    Orvo::Win::HideExport("WS2_32.DLL", "GetAddrInfoW", false);
    Orvo::InitLibrary();
}

} // namespace ovnet
