//===- Examples/ovnet/CmdChecksum.cpp - checksum: the Internet checksum --===//
//
// "ovnet checksum HEX..." prints the Internet checksum of the bytes as the
// stack computes it (host order) and as it is stored in a packet (low byte
// first). HEXBYTES is hexadecimal digits in pairs; blanks, colons and
// hyphens between the pairs are skipped, so "45 00 00 54" and "45000054"
// are the same bytes.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "StackUsage.h"

#include "Orvo/System/OvStack.h"

#include <cstdio>
#include <string>

namespace ovnet {

namespace {

int RunChecksum(TArgs AArgs) {
    if (AArgs.empty()) {
        return kUsageError;
    }
    Orvo::TOvBytes Bytes;
    for (const char* Arg : AArgs) {
        if (!AppendHexBytes(Arg, Bytes)) {
            return Failure(std::string("'") + Arg +
                           "' is not a sequence of hexadecimal byte pairs");
        }
    }
    TStackUsage Usage;
    const uint16_t Sum = Orvo::GStack->CalcCheckSum(Bytes);
    std::printf("checksum 0x%04X over %zu bytes, stored as %02X %02X\n", Sum, Bytes.size(),
                Sum & 0xFF, Sum >> 8);
    return kSuccess;
}

} // namespace

OVNET_COMMAND("checksum", "checksum HEX...", "the Internet checksum of the bytes", RunChecksum);

} // namespace ovnet
