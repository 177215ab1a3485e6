//===- Orvo/System/OvCTypes.h ---------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlUnit.h"

// Declares the start-up and shutdown steps of a unit without content.
OV_DECLARE_UNIT_STEPS(OvCTypes)
