//===- Orvo/System/OvStruct.cpp - Binary structure records --------------------===//
#include "Orvo/System/OvStruct.h"

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/System/OvGlobalBytes.h"

namespace Orvo {

namespace {

// The end of a record at AIndex, computed without 32-bit wrap-around.
uint64_t RecordEnd(uint32_t AIndex, uint32_t ALength) {
    // AIndex is widened before the addition, so 0xFFFFFFFF + 4 gives 0x100000003. A 32-bit sum
    // would wrap to 3 and pass the callers' bounds checks.
    return static_cast<uint64_t>(AIndex) + ALength;
}

} // namespace

void TOvStruct::ReadStruct(const TOvBytes& ABytes, uint32_t& VIndex) {
    Assert(RecordEnd(VIndex, BytesLen()) <= ABytes.size(), u"not enough bytes");
}

void TOvStruct::WriteStruct(TOvBytes& VBytes, uint32_t& VIndex) {
    const uint64_t End = RecordEnd(VIndex, BytesLen());
    Assert(End <= UINT32_MAX, u"record end beyond the index range");
    // The buffer only ever grows, so writing a record into the middle of a longer buffer keeps the
    // bytes behind it.
    if (VBytes.size() < End) {
        VBytes.resize(static_cast<size_t>(End));
    }
}

void TOvUnion::ReadStruct(const TOvBytes& ABytes, uint32_t& VIndex) {
    // This comes before the copy, so a short buffer raises while FBuffer and VIndex are still
    // unchanged.
    TOvStruct::ReadStruct(ABytes, VIndex);
    // The count is FBuffer's present size: the record's length must be set before reading, and
    // reading never changes it.
    CopyTOvBytes(ABytes, static_cast<int32_t>(VIndex), FBuffer, 0,
                 static_cast<int32_t>(FBuffer.size()));
    VIndex += static_cast<uint32_t>(FBuffer.size());
}

void TOvUnion::WriteStruct(TOvBytes& VBytes, uint32_t& VIndex) {
    // Makes room for the copy below. A 4-byte record written at index 6 of an 8-byte buffer
    // lengthens it to 10, and VIndex ends at 10.
    TOvStruct::WriteStruct(VBytes, VIndex);
    CopyTOvBytes(FBuffer, 0, VBytes, static_cast<int32_t>(VIndex),
                 static_cast<int32_t>(FBuffer.size()));
    VIndex += static_cast<uint32_t>(FBuffer.size());
}

uint16_t TOvLongWord::s_w1() const {
    return BytesToUInt16(FBuffer, 0);
}
uint16_t TOvLongWord::s_w2() const {
    return BytesToUInt16(FBuffer, 2);
}
void TOvLongWord::Set_s_w1(uint16_t AValue) {
    CopyTOvUInt16(AValue, FBuffer, 0);
}
void TOvLongWord::Set_s_w2(uint16_t AValue) {
    CopyTOvUInt16(AValue, FBuffer, 2);
}
uint32_t TOvLongWord::s_l() const {
    return BytesToUInt32(FBuffer, 0);
}
void TOvLongWord::Set_s_l(uint32_t AValue) {
    CopyTOvUInt32(AValue, FBuffer, 0);
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvStruct)

// The unit has no work of its own at either step.
void Orvo::OvStructInitialization() {
    OvStructLifecycle().BeginStartUp();
}

void Orvo::OvStructFinalization() {
    OvStructLifecycle().BeginShutdown();
}
