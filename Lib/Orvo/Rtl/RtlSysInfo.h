//===- Orvo/Rtl/RtlSysInfo.h - The platform's version figures -----------------===//
//
// The version of the platform as the runtime reports it. This system presents
// itself as a current member of the NT family: platform 2 (NT), version 10.0,
// build 19045. The figures are fixed: the units use them only to choose
// between the code paths of old and new Windows versions, and every path this
// platform layer offers is the newest one.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace Orvo {

/// The platform family: 0 Win32s, 1 Windows 9x, 2 NT.
constexpr int32_t VER_PLATFORM_WIN32_NT = 2;

///@{
/// The Windows version the platform reports: NT family, 10.0, build 19045.
inline constexpr int32_t Win32Platform = VER_PLATFORM_WIN32_NT;
inline constexpr int32_t Win32MajorVersion = 10;
inline constexpr int32_t Win32MinorVersion = 0;
inline constexpr int32_t Win32BuildNumber = 19045;
///@}

} // namespace Orvo
