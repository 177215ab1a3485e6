//===- Orvo/System/OvStruct.h - Binary structure records ----------------------===//
//
// Fixed binary records that read themselves from and write themselves into a
// byte buffer at a running index. A descendant describes its layout by
// overriding GetBytesLen, ReadStruct and WriteStruct, calling the inherited
// ones first, and moving the same index variable along.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlUnit.h"
#include "Orvo/System/OvGlobalBytes.h"

namespace Orvo {

/// The contract and the bounds rules of a record.
class TOvStruct {
public:
    TOvStruct() = default;
    virtual ~TOvStruct() = default;

    /// The record's length in bytes; 0 here.
    virtual uint32_t GetBytesLen() const { return 0; }
    /// GetBytesLen under its other name.
    uint32_t BytesLen() const { return GetBytesLen(); }

    /// Checks that BytesLen bytes are there from VIndex: raises
    /// EAssertionFailed "not enough bytes" otherwise (nothing changed). Does
    /// not move VIndex; descendants read and advance it.
    virtual void ReadStruct(const TOvBytes& ABytes, uint32_t& VIndex);
    /// Lengthens VBytes (new bytes zero) to at least VIndex + BytesLen. Does
    /// not move VIndex. Raises EAssertionFailed when that end lies beyond the
    /// 32-bit index range.
    virtual void WriteStruct(TOvBytes& VBytes, uint32_t& VIndex);
};

/// A record that is one byte block of settable length.
class TOvUnion : public TOvStruct {
public:
    uint32_t GetBytesLen() const override { return static_cast<uint32_t>(FBuffer.size()); }
    /// The inherited check, then copies BytesLen bytes from VIndex into the
    /// record and advances VIndex by them.
    void ReadStruct(const TOvBytes& ABytes, uint32_t& VIndex) override;
    /// The inherited sizing, then copies the record to VIndex and advances
    /// VIndex by its length.
    void WriteStruct(TOvBytes& VBytes, uint32_t& VIndex) override;

protected:
    /// New bytes are zero; bytes beyond a shorter length are dropped.
    void SetBytesLen(uint32_t ALength) { FBuffer.resize(ALength); }

    /// The record's bytes, for subclasses.
    TOvBytes FBuffer;
};

/// Four bytes with byte, word and 32-bit views. The byte views follow
/// memory order, the word and long views the host's byte order (s_b1 is the
/// low byte of s_l on little-endian machines).
class TOvLongWord : public TOvUnion {
public:
    TOvLongWord() { SetBytesLen(4); }

    ///@{
    /// Read and write bytes 0 to 3.
    uint8_t s_b1() const { return FBuffer[0]; }
    uint8_t s_b2() const { return FBuffer[1]; }
    uint8_t s_b3() const { return FBuffer[2]; }
    uint8_t s_b4() const { return FBuffer[3]; }
    void Set_s_b1(uint8_t AValue) { FBuffer[0] = AValue; }
    void Set_s_b2(uint8_t AValue) { FBuffer[1] = AValue; }
    void Set_s_b3(uint8_t AValue) { FBuffer[2] = AValue; }
    void Set_s_b4(uint8_t AValue) { FBuffer[3] = AValue; }
    ///@}
    ///@{
    /// Bytes 0-1 and 2-3 in host order.
    uint16_t s_w1() const;
    uint16_t s_w2() const;
    void Set_s_w1(uint16_t AValue);
    void Set_s_w2(uint16_t AValue);
    ///@}
    ///@{
    /// Bytes 0-3 in host order.
    uint32_t s_l() const;
    void Set_s_l(uint32_t AValue);
    ///@}
};

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvStruct)
