//===- Examples/ovnet/CmdAddresses.cpp - The machine's local addresses ---===//
//
// "ovnet addresses" prints a table of the machine's usable unicast addresses
// as the stack reports them through IP Helper: interface name, index,
// family, address and, for IPv4, the subnet mask.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"

#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvStackBSDBase.h"
#include "Orvo/System/OvStackWindowsAddresses.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace ovnet {

namespace {

using namespace Orvo;

/// The collection needs only the stack's address texts.
class TAddressTextStack : public TOvStackBSDBase {
public:
    using TOvStack::NetworkToHost;
    // The using-declaration above keeps the base's other NetworkToHost overloads visible, which
    // this override alone would hide.
    uint16_t NetworkToHost(uint16_t AValue) override {
        // The two bytes are swapped unconditionally, as a little-endian host needs: 0x1234 becomes
        // 0x3412.
        return static_cast<uint16_t>((AValue >> 8) | (AValue << 8));
    }
};

int RunAddresses(TArgs AArgs) {
    if (!AArgs.empty()) {
        return kUsageError;
    }
    // Must come before CollectLocalAddresses, whose data comes through IP Helper.
    LoadIphlpapiLibrary();
    TAddressTextStack Stack;
    TOvStackLocalAddressList List;
    CollectLocalAddresses(Stack, List);
    struct TRow {
        std::string Interface, Index, Family, Address, Mask;
    };
    // The headings are row 0, so they count towards the column widths and go through the same
    // printing loop as the data.
    std::vector<TRow> Rows = {{"INTERFACE", "INDEX", "FAMILY", "ADDRESS", "MASK"}};
    for (int32_t I = 0; I < List.Count(); ++I) {
        const TOvStackLocalAddress* Item = List.Addresses(I);
        // The cast gives null for an item of another class. Such an item is labelled IPv6 and gets
        // "-" as its mask.
        const auto* V4 = dynamic_cast<const TOvStackLocalAddressIPv4*>(Item);
        Rows.push_back({StringToUtf8(Item->InterfaceName()), std::to_string(Item->InterfaceIndex()),
                        V4 ? "IPv4" : "IPv6", StringToUtf8(Item->IPAddress()),
                        V4 ? StringToUtf8(V4->SubNetMask()) : "-"});
    }
    // Mask has no width because the last column is printed unpadded. Widths count UTF-8 bytes, the
    // unit in which printf pads.
    size_t Width[4] = {};
    for (const TRow& Row : Rows) {
        const std::string* Cells[4] = {&Row.Interface, &Row.Index, &Row.Family, &Row.Address};
        for (size_t C = 0; C < 4; ++C) {
            Width[C] = std::max(Width[C], Cells[C]->size());
        }
    }
    for (const TRow& Row : Rows) {
        // Each * takes its width from an int argument placed before the text, hence the casts. The
        // index is right-aligned, the other columns left-aligned.
        std::printf("%-*s  %*s  %-*s  %-*s  %s\n", static_cast<int>(Width[0]),
                    Row.Interface.c_str(), static_cast<int>(Width[1]), Row.Index.c_str(),
                    static_cast<int>(Width[2]), Row.Family.c_str(), static_cast<int>(Width[3]),
                    Row.Address.c_str(), Row.Mask.c_str());
    }
    // An empty list still prints the headings and counts as success.
    if (List.Count() == 0) {
        std::printf("(no usable address besides loopback)\n");
    }
    return kSuccess;
}

OVNET_COMMAND("addresses", "addresses", "the machine's local addresses with their masks",
              RunAddresses);

} // namespace

} // namespace ovnet
