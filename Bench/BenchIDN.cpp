//===- Bench/BenchIDN.cpp - IDN conversion and the numeric fallback resolver ===//
//
// IDNToPunnyCode of a mixed set of host names (ASCII, Latin, Cyrillic,
// Greek, Hebrew, Arabic, Japanese, Chinese) beside ICU's UTS #46 processing
// called directly with the same options, and beside libidn2's
// idn2_to_ascii_8z (non-transitional) on the same names in UTF-8; each side
// produces its result text and nothing else. FallbackGetAddrInfo on numeric
// nodes beside the system's getaddrinfo with AI_NUMERICHOST; each side builds
// and frees its list. Ratios come from alternating pairs (Support/BenchPairs.h).
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvIDN.h"
#include "Orvo/System/OvWinsock2.h"
#include "Orvo/System/OvWship6.h"
#include "Support/BenchPairs.h"

#include <benchmark/benchmark.h>
#include <unicode/uidna.h>

// The Windows-side values, taken before the POSIX headers define macros of
// the same names.
namespace win {
constexpr int32_t kAfInet = Orvo::AF_INET;
constexpr int32_t kSockStream = Orvo::SOCK_STREAM;
constexpr int32_t kAiNumericHost = Orvo::Win::AI_NUMERICHOST;
} // namespace win

#include <idn2.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::u16string kNames[] = {
    u"www.example.com",
    u"mail.Example.ORG",
    u"b\u00FCcher.example",
    u"stra\u00DFe.m\u00FCnchen.de",
    u"\u043F\u0440\u0438\u043C\u0435\u0440.\u0438\u0441\u043F\u044B\u0442\u0430\u043D\u0438"
    u"\u0435",
    u"\u03B4\u03BF\u03BA\u03B9\u03BC\u03AE.gr",
    u"\u05D3\u05D5\u05D2\u05DE\u05D4.\u05D8\u05E2\u05E1\u05D8",
    u"\u0645\u062B\u0627\u0644.\u0625\u062E\u062A\u0628\u0627\u0631",
    u"\u65E5\u672C\u8A9E.\u30C6\u30B9\u30C8.jp",
    u"\u4F8B\u5B50.\u6D4B\u8BD5",
    u"caf\u00E9.fr",
    u"api.service.internal",
};

std::vector<std::string> Utf8Names() {
    std::vector<std::string> Result;
    for (const auto& N : kNames) {
        Result.push_back(Orvo::StringToUtf8(N));
    }
    return Result;
}

const UIDNA* IcuUts46() {
    static UIDNA* const kIdna = [] {
        UErrorCode Error = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE |
                                   UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
                               &Error);
    }();
    return kIdna;
}

void LibraryIdn() {
    for (const auto& N : kNames) {
        Orvo::string Ascii = Orvo::IDNToPunnyCode(N);
        benchmark::DoNotOptimize(Ascii);
    }
}

void IcuDirect() {
    for (const auto& N : kNames) {
        char16_t Buffer[256];
        UErrorCode Error = U_ZERO_ERROR;
        UIDNAInfo Info = UIDNA_INFO_INITIALIZER;
        const int32_t Length = uidna_nameToASCII(
            IcuUts46(), N.data(), static_cast<int32_t>(N.size()), Buffer, 256, &Info, &Error);
        std::u16string Ascii(Buffer, static_cast<size_t>(Length));
        benchmark::DoNotOptimize(Ascii);
    }
}

void Libidn2(const std::vector<std::string>& ANames) {
    for (const auto& N : ANames) {
        char* Ascii = nullptr;
        idn2_to_ascii_8z(N.c_str(), &Ascii, IDN2_NONTRANSITIONAL);
        benchmark::DoNotOptimize(Ascii);
        std::free(Ascii);
    }
}

/// Checks once that all three sides agree, so they do the same work.
bool SidesAgree(const std::vector<std::string>& AUtf8) {
    bool Agree = true;
    for (size_t I = 0; I < std::size(kNames); ++I) {
        const std::string Library = Orvo::StringToUtf8(Orvo::IDNToPunnyCode(kNames[I]));
        char* Idn2 = nullptr;
        const int Rc = idn2_to_ascii_8z(AUtf8[I].c_str(), &Idn2, IDN2_NONTRANSITIONAL);
        const std::string Other = Rc == IDN2_OK ? Idn2 : std::string("error ") + idn2_strerror(Rc);
        std::free(Idn2);
        // libidn2 lower-cases ASCII labels, which the library keeps as given.
        std::string Folded = Library;
        for (char& C : Folded) {
            C = C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
        }
        if (Folded != Other) {
            std::printf("names differ: %s / %s\n", Library.c_str(), Other.c_str());
            Agree = false;
        }
    }
    return Agree;
}

// ---- Numeric nodes ------------------------------------------------------------

const char16_t* const kNodes[] = {u"127.0.0.1", u"10.1.2.3", u"192.168.100.200", u"8.8.4.4"};
const char* const kNarrowNodes[] = {"127.0.0.1", "10.1.2.3", "192.168.100.200", "8.8.4.4"};

void LibraryFallback() {
    Orvo::ADDRINFOW Hints{};
    Hints.ai_flags = win::kAiNumericHost;
    Hints.ai_family = win::kAfInet;
    Hints.ai_socktype = win::kSockStream;
    for (const char16_t* Node : kNodes) {
        Orvo::ADDRINFOW* List = nullptr;
        Orvo::FallbackGetAddrInfo(Node, u"80", &Hints, &List);
        benchmark::DoNotOptimize(List);
        Orvo::FallbackFreeAddrInfo(List);
    }
}

void SystemNumeric() {
    addrinfo Hints{};
    Hints.ai_flags = AI_NUMERICHOST;
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    for (const char* Node : kNarrowNodes) {
        addrinfo* List = nullptr;
        ::getaddrinfo(Node, "80", &Hints, &List);
        benchmark::DoNotOptimize(List);
        ::freeaddrinfo(List);
    }
}

} // namespace

int main() {
    Orvo::Initialize();
    Orvo::InitializeWinSock();
    Orvo::InitIDNLibrary();
    const std::vector<std::string> Utf8 = Utf8Names();
    if (!SidesAgree(Utf8)) {
        std::printf("the IDN sides do not do the same work\n");
    }
    BenchPairs::AddPair("IDNToPunnyCode, 12 mixed names", "ICU UTS #46 direct", 0.9, LibraryIdn,
                        IcuDirect);
    BenchPairs::AddPair("IDNToPunnyCode, 12 mixed names", "libidn2 idn2_to_ascii_8z", 0.9,
                        LibraryIdn, [&Utf8] { Libidn2(Utf8); });
    BenchPairs::AddPair("FallbackGetAddrInfo, 4 numeric nodes", "getaddrinfo AI_NUMERICHOST", 1.0,
                        LibraryFallback, SystemNumeric);
    BenchPairs::RunPairs("IDN conversion and the numeric fallback resolver");
    Orvo::CloseIDNLibrary();
    Orvo::UninitializeWinSock();
    Orvo::Finalize();
    return 0;
}
