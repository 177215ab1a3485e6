//===- System/OvStruct.cpp - Binary structure records --------------------===//
#include "System/OvStruct.h"

#include "Rtl/RtlException.h"

#include <cstring>

namespace Orvo {

namespace {

// Host-order transfers of the record's bytes. (Local stand-ins for the
// buffer helpers of OvGlobalBytes.)
template <class T> T BytesToNumber(const TOvBytes& ABytes, size_t AIndex) {
    T Value;
    // Copying instead of casting the pointer allows an unaligned AIndex. There is no bounds check,
    // so the caller must ensure that sizeof(T) bytes exist there.
    std::memcpy(&Value, ABytes.data() + AIndex, sizeof(T));
    return Value;
}

template <class T> void CopyNumber(T AValue, TOvBytes& VBytes, size_t AIndex) {
    std::memcpy(VBytes.data() + AIndex, &AValue, sizeof(T));
}

// The end of a record at AIndex, computed without 32-bit wrap-around.
uint64_t RecordEnd(uint32_t AIndex, uint32_t ALength) {
    // Widening comes before the addition: 0xFFFFFFFE + 4 gives 0x100000002 rather than 2, which
    // would pass the size checks.
    return static_cast<uint64_t>(AIndex) + ALength;
}

} // namespace

// Only checks the range; VIndex stays put, and the descendant copies the data and advances it.
void TOvStruct::ReadStruct(const TOvBytes& ABytes, uint32_t& VIndex) {
    Assert(RecordEnd(VIndex, BytesLen()) <= ABytes.size(), u"not enough bytes");
}

void TOvStruct::WriteStruct(TOvBytes& VBytes, uint32_t& VIndex) {
    const uint64_t End = RecordEnd(VIndex, BytesLen());
    // Checked before growing the buffer, so that the 32-bit VIndex can still hold the position
    // after the record.
    Assert(End <= UINT32_MAX, u"record end beyond the index range");
    // The buffer only ever grows here, so records already written beyond this one survive.
    if (VBytes.size() < End) {
        VBytes.resize(static_cast<size_t>(End));
    }
}

void TOvUnion::ReadStruct(const TOvBytes& ABytes, uint32_t& VIndex) {
    TOvStruct::ReadStruct(ABytes, VIndex);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!FBuffer.empty()) {
        std::memcpy(FBuffer.data(), ABytes.data() + VIndex, FBuffer.size());
    }
    VIndex += static_cast<uint32_t>(FBuffer.size());
}

void TOvUnion::WriteStruct(TOvBytes& VBytes, uint32_t& VIndex) {
    TOvStruct::WriteStruct(VBytes, VIndex);
    if (!FBuffer.empty()) {
        std::memcpy(VBytes.data() + VIndex, FBuffer.data(), FBuffer.size());
    }
    VIndex += static_cast<uint32_t>(FBuffer.size());
}

// The halves and s_l share the same four bytes. On a little-endian host, s_l = 0x11223344 reads
// back as s_w1 = 0x3344 and s_w2 = 0x1122.
uint16_t TOvLongWord::s_w1() const {
    return BytesToNumber<uint16_t>(FBuffer, 0);
}
uint16_t TOvLongWord::s_w2() const {
    return BytesToNumber<uint16_t>(FBuffer, 2);
}
void TOvLongWord::Set_s_w1(uint16_t AValue) {
    CopyNumber(AValue, FBuffer, 0);
}
void TOvLongWord::Set_s_w2(uint16_t AValue) {
    CopyNumber(AValue, FBuffer, 2);
}
uint32_t TOvLongWord::s_l() const {
    return BytesToNumber<uint32_t>(FBuffer, 0);
}
void TOvLongWord::Set_s_l(uint32_t AValue) {
    CopyNumber(AValue, FBuffer, 0);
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
