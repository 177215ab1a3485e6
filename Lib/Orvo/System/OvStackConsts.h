//===- Orvo/System/OvStackConsts.h - Socket option values of the stack --------===//
//
// The option levels and names the BSD layer uses, in Windows numbering, and
// the values for switching a boolean option on and off.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlUnit.h"

#include <cstdint>

namespace Orvo {

/// Value for switching a boolean socket option on.
extern const int32_t Ov_SO_True;
/// Value for switching a boolean socket option off.
extern const int32_t Ov_SO_False;

constexpr int32_t Ov_SOL_SOCKET = 0xFFFF;
constexpr int32_t Ov_SO_KEEPALIVE = 8;
constexpr int32_t Ov_IPPROTO_IP = 0;
constexpr int32_t Ov_IPPROTO_IPV6 = 41;
constexpr int32_t Ov_IP_MULTICAST_TTL = 10;
constexpr int32_t Ov_IP_MULTICAST_LOOP = 11;
constexpr int32_t Ov_IP_ADD_MEMBERSHIP = 12;
constexpr int32_t Ov_IP_DROP_MEMBERSHIP = 13;
constexpr int32_t Ov_IPV6_MULTICAST_HOPS = 10;
constexpr int32_t Ov_IPV6_MULTICAST_LOOP = 11;
constexpr int32_t Ov_IPV6_ADD_MEMBERSHIP = 12;
constexpr int32_t Ov_IPV6_DROP_MEMBERSHIP = 13;

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvStackConsts)
