//===- Tests/Support/TestDates.h - Time zones and dates for tests --------===//
//
// Shared by the tests of the runtime's date functions and of the Internet
// date texts: a scope that runs a test in a chosen time zone, a short way
// to write a date-time value and the value as Unix milliseconds.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlDateTime.h"

#include <optional>
#include <string>

namespace Orvo::Testing {

/// Puts the process into the zone AZone (a POSIX TZ text) for the scope's
/// life and restores the previous setting (or the system default when TZ was
/// not set) when it ends. Not for tests that run threads reading local time.
class TZoneScope {
public:
    explicit TZoneScope(const char* AZone);
    ~TZoneScope();
    TZoneScope(const TZoneScope&) = delete;
    TZoneScope& operator=(const TZoneScope&) = delete;

private:
    std::optional<std::string> FOld;
};

/// The date-time of the given calendar date and time of day; raises
/// EConvertError for an invalid date or time.
TDateTime At(uint16_t Y, uint16_t M, uint16_t D, uint16_t H = 0, uint16_t N = 0, uint16_t S = 0,
             uint16_t MS = 0);

/// The value as milliseconds since 1970-01-01 00:00 (negative before), so
/// that two values compare exactly and oracles' Unix times compare at all.
int64_t UnixMSecOf(TDateTime AValue);

} // namespace Orvo::Testing
