//===- Orvo/System/OvResourceStrings.cpp - The message catalogue --------------===//
#include "Orvo/System/OvResourceStrings.h"

namespace Orvo {

#define ORVO_DEFINE_RESOURCE_STRING(name, text) const TResourceString name{#name, text};
ORVO_RESOURCE_STRINGS(ORVO_DEFINE_RESOURCE_STRING)
#undef ORVO_DEFINE_RESOURCE_STRING

std::span<const TResourceString* const> OvResourceStringTable() {
#define ORVO_RESOURCE_STRING_ADDRESS(name, text) &name,
    static const TResourceString* const kTable[] = {
        ORVO_RESOURCE_STRINGS(ORVO_RESOURCE_STRING_ADDRESS)};
#undef ORVO_RESOURCE_STRING_ADDRESS
    return kTable;
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvResourceStrings)

// The catalogue is constant data; the unit has nothing to start or stop.
void Orvo::OvResourceStringsInitialization() {
    OvResourceStringsLifecycle().BeginStartUp();
}
void Orvo::OvResourceStringsFinalization() {
    OvResourceStringsLifecycle().BeginShutdown();
}
