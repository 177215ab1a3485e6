//===- Orvo/System/OvStackConsts.h - Socket option values of the stack --------===//
//
// The option levels and names the BSD layer uses, in Windows numbering, and
// the values for switching a boolean option on and off. The numbers are the
// platform's own (Orvo/Platform/Ws2_32.h).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Ws2_32.h"
#include "Orvo/Rtl/RtlUnit.h"

#include <cstdint>

namespace Orvo {

/// Value for switching a boolean socket option on.
extern const int32_t Ov_SO_True;
/// Value for switching a boolean socket option off.
extern const int32_t Ov_SO_False;

///@{
/// The option levels and names the stack sets (Windows values, the platform's
/// own constants): keep-alive, and the multicast hop limit, loop-back and
/// group membership of IPv4 and IPv6.
constexpr int32_t Ov_SOL_SOCKET = Win::SOL_SOCKET;
constexpr int32_t Ov_SO_KEEPALIVE = Win::SO_KEEPALIVE;
constexpr int32_t Ov_IPPROTO_IP = Win::IPPROTO_IP;
constexpr int32_t Ov_IPPROTO_IPV6 = Win::IPPROTO_IPV6;
constexpr int32_t Ov_IP_MULTICAST_TTL = Win::IP_MULTICAST_TTL;
constexpr int32_t Ov_IP_MULTICAST_LOOP = Win::IP_MULTICAST_LOOP;
constexpr int32_t Ov_IP_ADD_MEMBERSHIP = Win::IP_ADD_MEMBERSHIP;
constexpr int32_t Ov_IP_DROP_MEMBERSHIP = Win::IP_DROP_MEMBERSHIP;
constexpr int32_t Ov_IPV6_MULTICAST_HOPS = Win::IPV6_MULTICAST_HOPS;
constexpr int32_t Ov_IPV6_MULTICAST_LOOP = Win::IPV6_MULTICAST_LOOP;
constexpr int32_t Ov_IPV6_ADD_MEMBERSHIP = Win::IPV6_ADD_MEMBERSHIP;
constexpr int32_t Ov_IPV6_DROP_MEMBERSHIP = Win::IPV6_DROP_MEMBERSHIP;
///@}

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvStackConsts)
