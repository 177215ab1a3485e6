//===- Examples/ovnet/CmdStack.cpp - The stack's own services -------------===//
//
// "ovnet checksum HEXBYTES" prints the Internet checksum of the bytes as the
// stack computes it (host order) and as it is stored in a packet (low byte
// first). HEXBYTES is hexadecimal digits in pairs; blanks, colons and
// hyphens between the pairs are skipped, so "45 00 00 54" and "45000054"
// are the same bytes.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "DemoStack.h"

#include "System/OvStack.h"

#include <cstdio>
#include <string>

namespace ovnet {

namespace {

int NibbleOf(char C) {
    if (C >= '0' && C <= '9') {
        return C - '0';
    }
    const char Lower = static_cast<char>(C | 0x20);
    return Lower >= 'a' && Lower <= 'f' ? Lower - 'a' + 10 : -1;
}

// The bytes of the argument; false for a character that is no hexadecimal
// digit or separator, or for an odd count of digits.
bool BytesOfHex(const char* AText, Orvo::TOvBytes& VBytes) {
    std::string Digits;
    for (const char* P = AText; *P != '\0'; ++P) {
        if (*P == ' ' || *P == ':' || *P == '-') {
            continue;
        }
        if (NibbleOf(*P) < 0) {
            return false;
        }
        Digits += *P;
    }
    if (Digits.size() % 2 != 0) {
        return false;
    }
    for (size_t I = 0; I < Digits.size(); I += 2) {
        VBytes.push_back(static_cast<uint8_t>(NibbleOf(Digits[I]) << 4 | NibbleOf(Digits[I + 1])));
    }
    return true;
}

int RunChecksum(TArgs AArgs) {
    if (AArgs.size() != 1) {
        std::fprintf(stderr, "usage: ovnet checksum HEXBYTES\n");
        return 2;
    }
    Orvo::TOvBytes Bytes;
    if (!BytesOfHex(AArgs[0], Bytes)) {
        std::fprintf(stderr, "ovnet: %s is not a sequence of hexadecimal byte pairs\n", AArgs[0]);
        return 1;
    }
    EnsureStackClass();
    TStackUsage Usage;
    const uint16_t Sum = Orvo::GStack->CalcCheckSum(Bytes);
    std::printf("checksum 0x%04X over %zu bytes, stored as %02X %02X\n", Sum, Bytes.size(),
                Sum & 0xFF, Sum >> 8);
    return 0;
}

} // namespace

OVNET_COMMAND("checksum", "checksum HEXBYTES         the Internet checksum of the bytes",
              RunChecksum);

} // namespace ovnet
