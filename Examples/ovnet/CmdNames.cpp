//===- Examples/ovnet/CmdNames.cpp - Host names: IDN forms and address info ===//
//
// "ovnet idn TEXT" prints the ASCII (Punycode) and the Unicode form of a host
// name through IDNToPunnyCode and PunnyCodeToIDN. "ovnet getaddrinfo NODE
// [SERVICE] [--fallback]" resolves through the bound getaddrinfo and prints
// each entry; --fallback hides GetAddrInfoW first, so the unit's IPv4
// fallback answers. The demo step converts a few names and resolves a
// numeric node both ways, without any network.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"

#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/WinsockErrors.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvIDN.h"
#include "Orvo/System/OvWinsock2.h"
#include "Orvo/System/OvWship6.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ovnet {

namespace {

using Orvo::string;

/// The conversion's result, or the system's reason for refusing the name.
string Converted(string (*AConvert)(const string&), const string& AText) {
    try {
        return AConvert(AText);
    } catch (const Orvo::EOSError& E) {
        string Reason = E.Message();
        for (char16_t& C : Reason) {
            C = C == u'\n' ? u' ' : C;
        }
        return u"(refused: " + Reason + u")";
    }
}

void PrintForms(const string& AText) {
    PrintLine(u"name     " + AText);
    PrintLine(u"ASCII    " + Converted(&Orvo::IDNToPunnyCode, AText));
    PrintLine(u"Unicode  " + Converted(&Orvo::PunnyCodeToIDN, AText));
}

int RunIdn(TArgs AArgs) {
    if (AArgs.size() != 1) {
        return kUsageError;
    }
    Orvo::InitIDNLibrary();
    if (!Orvo::IdnToAscii.Load()) {
        std::fprintf(stderr, "ovnet: Normaliz.dll is not available\n");
        return 1;
    }
    PrintForms(ArgText(AArgs[0]));
    return 0;
}

OVNET_COMMAND("idn", "idn TEXT                  ASCII and Unicode forms of a host name", RunIdn);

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
        std::fprintf(stderr, "ovnet: getaddrinfo failed: Windows Sockets error %d: %s\n", WsaCode,
                     Text ? Text : "unknown error");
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
    return Code == 0 ? 0 : 1;
}

OVNET_COMMAND("getaddrinfo",
              "getaddrinfo NODE [SERVICE] [--fallback]  address info, by the system or the "
              "fallback",
              RunGetAddrInfo);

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

OVNET_DEMO_STEP(65, "host names: IDN forms and address info on both paths", DemoNames);

} // namespace

} // namespace ovnet
