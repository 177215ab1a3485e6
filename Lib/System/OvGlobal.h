//===- System/OvGlobal.h - The utility unit ------------------------------===//
//
// Unit OvGlobal: byte buffers, text encodings, text over buffers and streams,
// IP address text forms, string helpers, Internet dates, ticks and threads,
// stream classes, the well-known ports and the fixed formatter. Include this
// header; the unit's source is divided by subject into OvGlobal<Subject>.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Rtl/RtlUnit.h"
#include "System/OvGlobalBytes.h"
#include "System/OvGlobalDates.h"
#include "System/OvGlobalEncoding.h"
#include "System/OvGlobalFormat.h"
#include "System/OvGlobalIP.h"
#include "System/OvGlobalPorts.h"
#include "System/OvGlobalStreams.h"
#include "System/OvGlobalStrings.h"
#include "System/OvGlobalText.h"
#include "System/OvGlobalThreads.h"

OV_DECLARE_UNIT_STEPS(OvGlobal)
