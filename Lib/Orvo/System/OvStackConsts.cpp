//===- Orvo/System/OvStackConsts.cpp - Socket option values of the stack ------===//
#include "Orvo/System/OvStackConsts.h"

namespace Orvo {

const int32_t Ov_SO_True = 1;
const int32_t Ov_SO_False = 0;

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvStackConsts)

void Orvo::OvStackConstsInitialization() {
    if (!OvStackConstsLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvStackConstsFinalization() {
    if (!OvStackConstsLifecycle().BeginShutdown()) {
        return;
    }
}
