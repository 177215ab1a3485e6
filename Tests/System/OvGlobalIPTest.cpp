//===- Tests/System/OvGlobalIPTest.cpp - IP address text tests -----------===//
#include "Orvo/System/OvGlobalIP.h"

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

namespace Orvo {
namespace {

TEST(OvGlobalIP, IPv4AcceptedForms) {
    struct TCase {
        const char16_t* Text;
        uint32_t Value;
        // When this is true the Value of the row is not compared. What an error returns is checked
        // in the next test.
        bool Error;
    };
    // Each part before the last gives one byte from the left, and the last part fills the bits
    // that remain. "10.65536" is 0x0A in the top byte plus 65536 = 0x010000 in the lower 24 bits.
    // In "1..2" reading stops at the gap, so the single part 1 is the whole number.
    const TCase Cases[] = {
        {u"192.168.0.1", 0xC0A80001, false},
        {u"192.168.1", 0xC0A80001, false},  // last part 16 bits wide
        {u"10.65536", 0x0A010000, false},   // last part 24 bits wide
        {u"3232235521", 0xC0A80001, false}, // one 32-bit number
        {u"0xC0A80001", 0xC0A80001, false},
        {u"0xC0.0xA8.0.1", 0xC0A80001, false},
        {u"0300.0250.0.01", 0xC0A80001, false}, // octal parts
        {u"1.2.3.08", 0x01020308, false},       // 8 is not octal: decimal
        {u"1.2.300.4", 0x01022C04, false},      // masked to the low byte
        {u"", 0, false},                        // empty: 0 without error
        {u"1..2", 1, false},                    // an empty part ends the reading
        {u"1.2.3.4.5", 0x02030405, false},      // a fifth part pushes the first out
        {u"0xFF.0.0.1", 0xFF000001, false},
        {u"255.255.255.255", 0xFFFFFFFF, false},
        {u"4294967295", 0xFFFFFFFF, false},
        {u"4294967296", 0, false},                   // masked to 32 bits
        {u"1.2.3.-1", 0x010203FF, false},            // two's complement low bits
        {u"1.2.", 0x01000002, false},                // a trailing dot is harmless
        {u"0x1ffffffffffffffff", 0, false},          // beyond 64 bits counts as 0
        {u"0xFFFFFFFFFFFFFFFF", 0xFFFFFFFF, false},  // sixteen digits fill 64 bits
        {u"0x0ffffffffffffffff", 0xFFFFFFFF, false}, // leading zeros do not count
        {u"0xfF.0Xa.1.2", 0xFF0A0102, false},
        {u"0x00000000000000000001.2", 0x01000002, false},
        {u"000000000000000000000010.1", 0x08000001, false}, // long octal, by the general rule
        {u"1.2.3.$FF", 0x010203FF, false},                  // the integer reader's own forms
        {u"+5", 5, false},
        {u"1.2.x.4", 0, true},
        {u"0x.1.2.3", 0, true},
        {u"0x", 0, true},
        {u"1.0xg", 0, true},
        {u"99999999999999999999", 0, true}, // beyond the 64-bit reader
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.Text));
        // The flag starts with the opposite of the expected result, so a function that forgot to
        // set it would fail in both kinds of row.
        bool Err = !C.Error;
        const uint32_t Value = IPv4ToUInt32(C.Text, Err);
        EXPECT_EQ(Err, C.Error);
        if (!C.Error) {
            EXPECT_EQ(Value, C.Value);
            EXPECT_EQ(IPv4ToDWord(C.Text), C.Value);
        }
    }
}

// On an error the bytes read so far are kept and shifted by the width the failing part would have
// had. The caller has to look at the flag, because the value alone looks like an address.
TEST(OvGlobalIP, IPv4ErrorKeepsWhatWasReadWithTheFailingPartsShift) {
    bool Err = false;
    // After 1 and 2 the value is 0x0102. The failing third part is not the last, so the shift is 8
    // bits and the result is 0x00010200.
    EXPECT_EQ(IPv4ToUInt32(u"1.2.x.4", Err), 0x00010200u);
    EXPECT_TRUE(Err);
    EXPECT_EQ(IPv4ToUInt32(u"1.0xg", Err), 0x01000000u); // the last part's 24-bit shift
    EXPECT_TRUE(Err);
    // A hex number that is too long counts as 0, but an invalid digit after the overflow must
    // still be found and reported.
    EXPECT_EQ(IPv4ToUInt32(u"7.0x12345678901234567g", Err), 0x07000000u);
    EXPECT_TRUE(Err);
}

TEST(OvGlobalIP, EmbeddedNulIsInvalidText) {
    using namespace std::literals;
    bool Err = false;
    // The s suffix keeps the full length with the NUL inside. A plain literal would end there and
    // leave "1.2", which is valid.
    IPv4ToUInt32(u"1.2\u00003.4"s, Err);
    EXPECT_TRUE(Err);
    EXPECT_EQ(MakeCanonicalIPv6Address(u"::\u0000"s), u"");
    EXPECT_EQ(MakeCanonicalIPv6Address(u"::1\u0000"s), u"");
}

// Only the last four parts can affect the result, here 1.1.1.7. Copying the remaining text for
// each part would make 200,001 parts very slow.
TEST(OvGlobalIP, IPv4WithVeryManyPartsStaysLinear) {
    string Text;
    for (int I = 0; I < 200000; ++I) {
        Text += u"1.";
    }
    Text += u"7";
    bool Err = true;
    EXPECT_EQ(IPv4ToUInt32(Text, Err), 0x01010107u);
    EXPECT_FALSE(Err);
}

TEST(OvGlobalIP, IPv4TextForms) {
    EXPECT_EQ(MakeCanonicalIPv4Address(u"127.1"), u"127.0.0.1");
    // Invalid text gives an empty string, while empty text counts as 0 and gives 0.0.0.0.
    EXPECT_EQ(MakeCanonicalIPv4Address(u"abc"), u"");
    EXPECT_EQ(MakeCanonicalIPv4Address(u""), u"0.0.0.0");
    EXPECT_EQ(MakeUInt32IntoIPv4Address(0xC0A80001), u"192.168.0.1");
    EXPECT_EQ(MakeDWordIntoIPv4Address(0), u"0.0.0.0");
    // Each octet gets a leading zero and at least three digits, so 192 is 0300 and 1 is 001.
    EXPECT_EQ(IPv4ToOctal(u"192.168.0.1"), u"0300.0250.000.001");
    // Outer spaces are dropped and a missing fourth octet becomes 0. IPv4ToUInt32 reads "1.2.3"
    // differently, as 1.2.0.3.
    EXPECT_EQ(IPv4ToOctal(u" 1.2.3 "), u"001.002.003.000");
    EXPECT_EQ(IPv4ToHex(u"192.168.0.1"), u"0xC0A80001");
    EXPECT_EQ(IPv4ToHex(u"192.168.0.1", true), u"0xC0.0xA8.0x00.0x01");
    // The hex form needs four valid parts and raises for a shortened address that the other
    // functions accept.
    EXPECT_THROW(IPv4ToHex(u"1.2.3"), EConvertError);
    EXPECT_THROW(IPv4ToHex(u"1.x.3.4"), EConvertError);
    EXPECT_EQ(ByteToOctal(0), u"000");
    EXPECT_EQ(ByteToOctal(10), u"012");
    EXPECT_EQ(ByteToOctal(192), u"0300");
    EXPECT_EQ(ByteToOctal(255), u"0377");
    // The second argument is the number of low bytes to keep. A number outside 1 to 4 acts like 1,
    // so both -7 and 5 leave only 0xFF.
    EXPECT_EQ(IPv4MakeUInt32InRange(0x1FFFFFFFF, 4), 0xFFFFFFFFu);
    EXPECT_EQ(IPv4MakeUInt32InRange(0x123456, 3), 0x123456u);
    EXPECT_EQ(IPv4MakeLongWordInRange(0x12345, 2), 0x2345u);
    EXPECT_EQ(IPv4MakeUInt32InRange(0x1FF, 1), 0xFFu);
    EXPECT_EQ(IPv4MakeUInt32InRange(0x1FF, -7), 0xFFu);
    EXPECT_EQ(IPv4MakeUInt32InRange(-1, 5), 0xFFu);
}

TEST(OvGlobalIP, IPv6Canonicalisation) {
    struct TCase {
        const char16_t* Text;
        // An empty text stands for rejected input. No valid address has an empty canonical form.
        const char16_t* Canonical;
    };
    // Groups lose leading zeros and use capitals, but a dotted tail gives two words of four
    // digits, such as C0A8:0101. Its numbers are decimal even with leading zeros, unlike in the
    // IPv4 reader. 4294967297 would wrap to 1 in 32 bits, so its range check must not rely on the
    // wrapped value. With seven groups "::" is refused, since it would stand for a single zero.
    const TCase Cases[] = {
        {u"::", u"0:0:0:0:0:0:0:0"},
        {u"::1", u"0:0:0:0:0:0:0:1"},
        {u"1::", u"1:0:0:0:0:0:0:0"},
        {u"2001:0db8::0001", u"2001:DB8:0:0:0:0:0:1"},
        {u"::ffff:192.168.1.1", u"0:0:0:0:0:FFFF:C0A8:0101"},
        {u"1:2:3:4:5:6:1.2.3.4", u"1:2:3:4:5:6:0102:0304"},
        {u":1:2:3:4:5:6:7", u"0:1:2:3:4:5:6:7"},
        {u"1:2:3", u"1:2:3"},
        {u"0000000000abcd::", u"ABCD:0:0:0:0:0:0:0"}, // any number of leading zeros
        {u"::001.002.003.004", u"0:0:0:0:0:0:0102:0304"},
        // Long digit runs: the value stops growing once out of range.
        {u"000000000ffff::", u"FFFF:0:0:0:0:0:0:0"},
        {u"ffffffffffffffffffff::1", u""},
        {u"::0000000255.1.1.1", u"0:0:0:0:0:0:FF01:0101"},
        {u"::4294967297.1.1.1", u""},
        {u"::1.2.3.4:", u""},
        {u"", u""},
        {u":", u""},
        {u"1::2::3", u""},
        {u":::", u""},
        {u"10000::1", u""},
        {u"fe80::1%4", u""},
        {u"[::1]", u""},
        {u"1.2.3.4", u""},
        {u"::1.2.3", u""},
        {u"::1.2.3.256", u""},
        {u"::a.b.c.d", u""},
        {u"::a1.2.3.4", u""},
        {u"1.2.3.4::", u""},
        {u"1:2:3:4:5:6:7:8:9", u""},
        {u"1:2:3:4:5:6:7::", u""},
        {u"::2:3:4:5:6:7:8", u""},
        {u"::1.2.3.4.5", u""},
        {u"::1..3.4", u""},
        {u"::\xD800", u""},
        {u" ::1", u""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.Text));
        EXPECT_EQ(MakeCanonicalIPv6Address(C.Text), C.Canonical);
    }
}

TEST(OvGlobalIP, IPv6Parsing) {
    TOvIPv6Address Address{};
    bool Err = true;
    IPv6ToOvIPv6Address(u"1:2:3", Address, Err);
    EXPECT_FALSE(Err);
    // Missing groups are filled with zeros on the right, whereas the canonical form leaves "1:2:3"
    // as it is.
    EXPECT_EQ(Address, (TOvIPv6Address{1, 2, 3, 0, 0, 0, 0, 0}));
    IPv6ToOvIPv6Address(u"::ffff:192.168.1.1", Address);
    EXPECT_EQ(Address, (TOvIPv6Address{0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 0x0101}));
    // This writer pads each word to four digits, so its text for the same address differs from the
    // canonical form.
    EXPECT_EQ(IPv6AddressToStr(TOvIPv6Address{0, 0, 0, 0, 0, 0, 0, 1}),
              u"0000:0000:0000:0000:0000:0000:0000:0001");
    EXPECT_EQ(IPv6AddressToStr(Address), u"0000:0000:0000:0000:0000:FFFF:C0A8:0101");

    // Failure leaves the address untouched; the raising form names the text.
    const TOvIPv6Address Before = Address;
    // The result must be stored only after the whole text has passed. The first group is readable
    // here, and writing it early would change Address.
    IPv6ToOvIPv6Address(u"1::2::3", Address, Err);
    EXPECT_TRUE(Err);
    EXPECT_EQ(Address, Before);
    Testing::ExpectRaises<EOvInvalidIPv6Address>(
        [&] { IPv6ToOvIPv6Address(u"fe80::1%4", Address); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"fe80::1%4 is not a valid IPv6 address"); });
}

TEST(OvGlobalIP, BytesToAddresses) {
    // The leading 9 is not part of the address. It shows that the start index is respected.
    const TOvBytes Bytes{9, 192, 168, 0, 1};
    EXPECT_EQ(BytesToIPv4Str(Bytes, 1), u"192.168.0.1");
    // From index 2 only three bytes are left, one short of an address.
    EXPECT_THROW(BytesToIPv4Str(Bytes, 2), EAssertionFailed);
    EXPECT_THROW(BytesToIPv4Str(Bytes, -1), EAssertionFailed);
    // Seventeen bytes make index 1 the last start that leaves the sixteen bytes needed. Index 2
    // must therefore fail.
    TOvBytes Sixteen(17, 0);
    Sixteen[15] = 0x00;
    Sixteen[16] = 0x01;
    TOvIPv6Address Address{};
    BytesToIPv6(Sixteen, Address, 1);
    // Bytes in network order leave each word in network order.
    EXPECT_EQ(Address[7], 0x0100);
    EXPECT_THROW(BytesToIPv6(Sixteen, Address, 2), EAssertionFailed);
}

TEST(OvGlobalIP, HostLabelByteTests) {
    EXPECT_TRUE(IsASCII(0x7F));
    EXPECT_FALSE(IsASCII(0x80));
    // An empty array passes both this test and the LDH test, so callers have to check for an empty
    // label themselves.
    EXPECT_TRUE(IsASCII(TOvBytes{}));
    EXPECT_FALSE(IsASCII(TOvBytes{0x41, 0xC3}));
    struct TLdh {
        uint8_t Byte;
        bool Ldh;
    };
    // Letters, digits and the hyphen pass, and so does the non-ASCII byte 0xE9. 0x40 and 0x5B are
    // the neighbours of A and Z and check the edges of that range.
    const TLdh Ldh[] = {{0x2D, true},  {0xE9, true},  {0x30, true},  {0x7A, true},  {0x2E, false},
                        {0x5F, false}, {0x7F, false}, {0x00, false}, {0x40, false}, {0x5B, false}};
    for (const TLdh& C : Ldh) {
        SCOPED_TRACE(C.Byte);
        EXPECT_EQ(IsASCIILDH(C.Byte), C.Ldh);
    }
    EXPECT_TRUE(IsASCIILDH(TOvBytes{}));
    EXPECT_FALSE(IsASCIILDH(TOvBytes{'a', '.', 'b'}));
    // The length excludes the closing NUL, which would otherwise become an extra byte in the
    // label.
    auto Bytes = [](const char* A) { return TOvBytes(A, A + std::char_traits<char>::length(A)); };
    // The prefix XN is not among those recognised here, so this test cannot be used to detect such
    // labels.
    EXPECT_FALSE(StartsWithACE(Bytes("XN--abc")));
    EXPECT_TRUE(StartsWithACE(Bytes("Bq--abc")));
    // Four bytes are enough without any text after them. With a missing or different fourth byte
    // the answer is false.
    EXPECT_TRUE(StartsWithACE(Bytes("zq--")));
    EXPECT_FALSE(StartsWithACE(Bytes("bq-")));
    EXPECT_FALSE(StartsWithACE(Bytes("bq-x")));
    EXPECT_FALSE(StartsWithACE(TOvBytes{0, 'q', '-', '-'}));
    // The tables are indexed by digit value, and the letters are capitals, which matches the hex
    // texts expected above.
    EXPECT_EQ(OvHexDigits[15], u'F');
    EXPECT_EQ(OvOctalDigits[7], u'7');
}

} // namespace
} // namespace Orvo
