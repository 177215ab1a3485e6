//===- Orvo/System/OvGlobalIP.h - IP address text forms -----------------------===//
//
// Part of unit OvGlobal: IPv4 text in its historic forms (dotted, fewer
// parts, hexadecimal, octal, one 32-bit number) to a number and back, the
// canonical IPv6 text form and its parsing into eight 16-bit words, and the
// byte tests of host labels (ASCII, letter-digit-hyphen, ACE prefixes).
// Nothing here asks the operating system; every function is pure.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlTypes.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobalBytes.h"

#include <array>

namespace Orvo {

/// The IP version of an address or socket. Other values can occur (a cast
/// from a number); the stack raises EOvIPVersionUnsupported for them.
enum TOvIPVersion : uint8_t { Ov_IPv4 = 0, Ov_IPv6 = 1 };

/// Eight 16-bit words; word 0 is the leftmost group of the text form.
using TOvIPv6Address = std::array<uint16_t, 8>;

/// Text that is not an IPv6 address.
OV_DECLARE_EXCEPTION(EOvInvalidIPv6Address, EOvException);

///@{
/// The digit tables of the hexadecimal and octal writers (upper case).
inline constexpr std::array<char16_t, 16> OvHexDigits{
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u'A', u'B', u'C', u'D', u'E', u'F'};
inline constexpr std::array<char16_t, 8> OvOctalDigits{u'0', u'1', u'2', u'3',
                                                       u'4', u'5', u'6', u'7'};
///@}

// ---- Byte tests of host labels -------------------------------------------------

///@{
/// Below 0x80 (for a buffer: every byte; true when empty).
bool IsASCII(uint8_t AByte);
bool IsASCII(const TOvBytes& ABytes);
///@}
///@{
/// Not one of the non-LDH ASCII code points 0x00-0x2C, 0x2E-0x2F, 0x3A-0x40,
/// 0x5B-0x60, 0x7B-0x7F (bytes of 0x80 and above pass); for a buffer: every
/// byte (true when empty).
bool IsASCIILDH(uint8_t AByte);
bool IsASCIILDH(const TOvBytes& ABytes);
///@}
/// At least four bytes, the third and fourth "-", the first two one of "bl",
/// "bq", "dq", "lq", "mq", "ra", "wq", "zq" regardless of case.
bool StartsWithACE(const TOvBytes& ABytes);

// ---- IPv4 ---------------------------------------------------------------------------

/// Octal text of a byte, always starting with "0": 0 gives "000", 192 "0300".
string ByteToOctal(uint8_t AByte);
/// Each of four dotted parts (invalid or missing: 0) in ByteToOctal form.
string IPv4ToOctal(const string& AIPAddress);
/// "0x" and eight hexadecimal digits, or with ADotted four "0x"-prefixed
/// bytes joined by ".". EConvertError for a part that is not a number.
string IPv4ToHex(const string& AIPAddress, bool ADotted = false);

///@{
/// AValue's low 16 bits for ACount 2, 24 for 3, 32 for 4, else its low 8 bits.
uint32_t IPv4MakeUInt32InRange(int64_t AValue, int32_t ACount);
uint32_t IPv4MakeLongWordInRange(int64_t AValue, int32_t ACount);
///@}

///@{
/// Reads IPv4 text in its historic forms (see the unit's tests for the
/// table). VErr is true when the text is invalid; the number returned then
/// is what had been read up to the failing part. An empty text is 0 without
/// error; reading stops without error at an empty part.
uint32_t IPv4ToUInt32(const string& AIPAddress, bool& VErr);
uint32_t IPv4ToUInt32(const string& AIPAddress);
uint32_t IPv4ToDWord(const string& AIPAddress, bool& VErr);
uint32_t IPv4ToDWord(const string& AIPAddress);
///@}

///@{
/// The four bytes, most significant first, in decimal joined by ".".
string MakeUInt32IntoIPv4Address(uint32_t AValue);
string MakeDWordIntoIPv4Address(uint32_t AValue);
///@}

/// The dotted decimal form of an accepted IPv4 text, or empty when invalid.
string MakeCanonicalIPv4Address(const string& AAddr);

// ---- IPv6 ---------------------------------------------------------------------------

/// Eight upper-case hexadecimal groups without leading zeros (an IPv4 tail
/// becomes two four-digit groups), or empty when the text is invalid. No
/// "::" in the result, no zone, no brackets. Without "::" the group count is
/// not checked (1:2:3 stays 1:2:3).
string MakeCanonicalIPv6Address(const string& AAddr);

/// Eight groups of exactly four upper-case hexadecimal digits joined by ":".
string IPv6AddressToStr(const TOvIPv6Address& AValue);

///@{
/// Parses canonicalisable IPv6 text into words (missing groups are 0). The
/// first form raises EOvInvalidIPv6Address "<text> is not a valid IPv6
/// address"; the second sets VErr and leaves VAddress untouched.
void IPv6ToOvIPv6Address(const string& AAddr, TOvIPv6Address& VAddress);
void IPv6ToOvIPv6Address(const string& AAddr, TOvIPv6Address& VAddress, bool& VErr);
///@}

// ---- From bytes ---------------------------------------------------------------------

/// The four bytes from AIndex in decimal joined by "."; EAssertionFailed when
/// fewer than AIndex + 4 bytes exist or AIndex is negative.
string BytesToIPv4Str(const TOvBytes& AValue, int32_t AIndex = 0);
/// Copies 16 bytes from AIndex into VAddress's memory unchanged (no byte
/// order conversion); EAssertionFailed as BytesToIPv4Str for 16 bytes.
void BytesToIPv6(const TOvBytes& AValue, TOvIPv6Address& VAddress, int32_t AIndex = 0);
/// Copies the 16 bytes of ASource, as they lie in memory, into VDest at
/// ADestIndex; EAssertionFailed, writing nothing, when they do not fit.
void CopyTOvIPV6Address(const TOvIPv6Address& ASource, TOvBytes& VDest, int32_t ADestIndex);

} // namespace Orvo
