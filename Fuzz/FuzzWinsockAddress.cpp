//===- Fuzz/FuzzWinsockAddress.cpp - Address text into WS2_32 -------------===//
//
// Arbitrary text through WSAStringToAddressA/W and inet_addr. The first byte
// picks the family ('A' IPv4, 'B' IPv6, else both); the rest is the text.
// Every address that parses must print back to text that parses to the same
// address, the 8-bit and UTF-16 forms must agree, and what inet_pton takes
// WSAStringToAddress takes the same way.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Ws2_32.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Inside the namespace: glibc's <sys/types.h> has u_long and u_short of its own.
namespace Orvo::Win {
namespace {

void Check(bool ACondition) {
    if (!ACondition) {
        __builtin_trap();
    }
}

void ParseAndPrintBack(const std::string& AText, int32_t AFamily) {
    std::string Text = AText;
    sockaddr_storage Address{};
    int32_t Length = sizeof Address;
    const int32_t Result = WSAStringToAddressA(Text.data(), AFamily, nullptr,
                                               reinterpret_cast<sockaddr*>(&Address), &Length);

    std::u16string Wide(AText.begin(), AText.end());
    for (auto& C : Wide) {
        C = static_cast<unsigned char>(C);
    }
    sockaddr_storage WideAddress{};
    int32_t WideLength = sizeof WideAddress;
    const int32_t WideResult = WSAStringToAddressW(
        Wide.data(), AFamily, nullptr, reinterpret_cast<sockaddr*>(&WideAddress), &WideLength);
    // Characters beyond ASCII are refused by the UTF-16 form only.
    bool Ascii = true;
    for (const char C : AText) {
        Ascii = Ascii && static_cast<unsigned char>(C) < 0x80;
    }
    if (Ascii) {
        Check(Result == WideResult);
    }
    if (Result != 0) {
        return;
    }
    Check(Length == (AFamily == AF_INET ? 16 : 28));
    if (WideResult == 0) {
        Check(std::memcmp(&Address, &WideAddress, static_cast<size_t>(Length)) == 0);
    }
    char Printed[128];
    DWORD PrintedLength = sizeof Printed;
    Check(WSAAddressToStringA(reinterpret_cast<sockaddr*>(&Address), static_cast<DWORD>(Length),
                              nullptr, Printed, &PrintedLength) == 0);
    Check(PrintedLength == std::strlen(Printed) + 1);
    sockaddr_storage Again{};
    int32_t AgainLength = sizeof Again;
    Check(WSAStringToAddressA(Printed, AFamily, nullptr, reinterpret_cast<sockaddr*>(&Again),
                              &AgainLength) == 0);
    Check(AgainLength == Length);
    Check(std::memcmp(&Address, &Again, static_cast<size_t>(Length)) == 0);
}

} // namespace

int FuzzOne(const uint8_t* AData, size_t ASize) {
    static const bool Started = [] {
        WSADATA Data;
        return WSAStartup(0x0202, &Data) == 0;
    }();
    Check(Started);
    if (ASize == 0 || ASize > 512) {
        return 0;
    }
    const char Mode = static_cast<char>(AData[0]);
    const std::string Text(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
    const std::string Terminated = Text.substr(0, Text.find('\0'));
    if (Mode != 'B') {
        ParseAndPrintBack(Terminated, AF_INET);
    }
    if (Mode != 'A') {
        ParseAndPrintBack(Terminated, AF_INET6);
    }
    // Strict text that inet_pton takes is an address for WSAStringToAddress too.
    for (const int32_t Family : {AF_INET, AF_INET6}) {
        uint8_t Bytes[16] = {};
        if (inet_pton(Family, Terminated.c_str(), Bytes) != 1) {
            continue;
        }
        std::string Copy = Terminated;
        sockaddr_storage Parsed{};
        int32_t Length = sizeof Parsed;
        Check(WSAStringToAddressA(Copy.data(), Family, nullptr,
                                  reinterpret_cast<sockaddr*>(&Parsed), &Length) == 0);
        const size_t Offset = Family == AF_INET ? 4 : 8;
        Check(std::memcmp(reinterpret_cast<uint8_t*>(&Parsed) + Offset, Bytes,
                          Family == AF_INET ? 4 : 16) == 0);
    }
    const u_long Address = inet_addr(Terminated.c_str());
    if (Address != INADDR_NONE) {
        // A strict dotted address text parses the same way in both functions.
        in_addr A;
        A.SetS_addr(Address);
        std::string Dotted = inet_ntoa(A);
        sockaddr_in Parsed{};
        int32_t Length = sizeof Parsed;
        Check(WSAStringToAddressA(Dotted.data(), AF_INET, nullptr,
                                  reinterpret_cast<sockaddr*>(&Parsed), &Length) == 0);
        Check(Parsed.sin_addr.S_addr() == Address);
    }
    return 0;
}

} // namespace Orvo::Win

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    return Orvo::Win::FuzzOne(AData, ASize);
}
