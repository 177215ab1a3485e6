//===- System/OvIDN.h ---------------------------------------------------===//
#pragma once

#include "Rtl/RtlUnit.h"

// Declares the start-up and shutdown steps that OvIDN.cpp defines.
OV_DECLARE_UNIT_STEPS(OvIDN)
