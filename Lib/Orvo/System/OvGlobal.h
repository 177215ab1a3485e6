//===- Orvo/System/OvGlobal.h - The utility unit ------------------------------===//
//
// Unit OvGlobal: byte buffers, text encodings, text over buffers and streams,
// IP address text forms, string helpers, Internet dates, ticks and threads,
// stream classes, the well-known ports and the fixed formatter. Include this
// header; the unit's source is divided by subject into OvGlobal<Subject>.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlUnit.h"
#include "Orvo/System/OvGlobalBytes.h"
#include "Orvo/System/OvGlobalDates.h"
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/System/OvGlobalFormat.h"
#include "Orvo/System/OvGlobalIP.h"
#include "Orvo/System/OvGlobalPorts.h"
#include "Orvo/System/OvGlobalStreams.h"
#include "Orvo/System/OvGlobalStrings.h"
#include "Orvo/System/OvGlobalText.h"
#include "Orvo/System/OvGlobalThreads.h"

OV_DECLARE_UNIT_STEPS(OvGlobal)
