//===- Tests/Support/TestDates.cpp - Time zones and dates for tests ------===//
#include "Support/TestDates.h"

#include <cstdlib>

namespace Orvo::Testing {

TZoneScope::TZoneScope(const char* AZone) {
    // The text is copied because the pointer from getenv need not survive a change of the
    // environment. An unset TZ leaves FOld empty, which is not the same as a TZ set to an empty
    // text.
    if (const char* Old = std::getenv("TZ")) {
        FOld = Old;
    }
    TTimeZone::SetLocalSetting(AZone);
}

TZoneScope::~TZoneScope() {
    TTimeZone::SetLocalSetting(FOld ? FOld->c_str() : nullptr);
}

TDateTime At(uint16_t Y, uint16_t M, uint16_t D, uint16_t H, uint16_t N, uint16_t S, uint16_t MS) {
    return ComposeDateTime(EncodeDate(Y, M, D), EncodeTime(H, N, S, MS));
}

int64_t UnixMSecOf(TDateTime AValue) {
    const TTimeStamp Stamp = DateTimeToTimeStamp(AValue);
    // 1970-01-01 in the day count of Stamp.Date. One day and one second later gives 1 * 86400000 +
    // 1000 = 86401000.
    constexpr int64_t kUnixDay = DateDelta + static_cast<int64_t>(UnixDateDelta);
    return (Stamp.Date - kUnixDay) * MSecsPerDay + Stamp.Time;
}

} // namespace Orvo::Testing
