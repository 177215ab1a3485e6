//===- System/OvBaseComponent.h ---------------------------------------------------===//
#pragma once

#include "Rtl/RtlUnit.h"

// Declares the start-up and shutdown steps that OvBaseComponent.cpp defines.
OV_DECLARE_UNIT_STEPS(OvBaseComponent)
