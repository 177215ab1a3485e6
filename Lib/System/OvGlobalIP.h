//===- System/OvGlobalIP.h - part of unit OvGlobal ---------------------===//
#pragma once

#include "Rtl/RtlTypes.h"

#include <array>

namespace Orvo {

/// The IP version of an address or socket. Other values can occur (a cast
/// from a number); the stack raises EOvIPVersionUnsupported for them.
enum TOvIPVersion : uint8_t { Ov_IPv4 = 0, Ov_IPv6 = 1 };

/// Eight 16-bit words; word 0 is the leftmost group of the text form.
using TOvIPv6Address = std::array<uint16_t, 8>;

} // namespace Orvo
