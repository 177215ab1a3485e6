//===- Fuzz/FuzzInAddr.cpp - Address records to text and back ------------===//
//
// The input's first 4 and first 16 bytes, as an IPv4 and an IPv6 address
// record, must print as a plain model writes them (dotted decimal; eight
// upper-case hexadecimal groups without leading zeros or compression, each
// word in network order) and read back to the same bytes. The input as text
// (Latin-1, then UTF-16) must either be refused with the conversion error or
// the invalid-IPv6 error, or fill a record that prints to a text which reads
// back to that very record.
//
//===----------------------------------------------------------------------===//
#include "FuzzTextInput.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvStackBSDBase.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void Check(bool ACondition) {
    if (!ACondition) {
        __builtin_trap();
    }
}

// The BSD layer with the byte order of a little-endian host.
class TFuzzStack : public Orvo::TOvStackBSDBase {
public:
    using TOvStack::HostToNetwork;
    using TOvStack::NetworkToHost;
    uint16_t HostToNetwork(uint16_t AValue) override {
        return static_cast<uint16_t>((AValue >> 8) | (AValue << 8));
    }
    uint16_t NetworkToHost(uint16_t AValue) override { return HostToNetwork(AValue); }
};

Orvo::string ModelIPv4(const uint8_t* ABytes) {
    Orvo::string Text;
    for (int I = 0; I < 4; ++I) {
        if (I > 0) {
            Text += u'.';
        }
        const std::string Digits = std::to_string(ABytes[I]);
        Text.append(Digits.begin(), Digits.end());
    }
    return Text;
}

Orvo::string ModelIPv6(const uint8_t* ABytes) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    Orvo::string Text;
    for (int I = 0; I < 8; ++I) {
        if (I > 0) {
            Text += u':';
        }
        const unsigned Word = ABytes[2 * I] * 256u + ABytes[2 * I + 1];
        bool Started = false;
        for (int Shift = 12; Shift >= 0; Shift -= 4) {
            const unsigned Digit = (Word >> Shift) & 0xF;
            if (Digit != 0 || Started || Shift == 0) {
                Text += kDigits[Digit];
                Started = true;
            }
        }
    }
    return Text;
}

void RecordRoundTrip(TFuzzStack& AStack, const uint8_t* ABytes, Orvo::TOvIPVersion AVersion) {
    const size_t Size = AVersion == Orvo::Ov_IPv4 ? 4 : 16;
    const Orvo::string Text = AStack.TranslateTInAddrToString(ABytes, AVersion);
    Check(Text == (AVersion == Orvo::Ov_IPv4 ? ModelIPv4(ABytes) : ModelIPv6(ABytes)));
    uint8_t Back[16] = {};
    AStack.TranslateStringToTInAddr(Text, Back, AVersion);
    Check(std::memcmp(Back, ABytes, Size) == 0);
}

bool IsExpectedRefusal(const Orvo::Exception& E) {
    return E.ClassName() == u"EConvertError" || E.ClassName() == u"EOvInvalidIPv6Address";
}

void TextRoundTrip(TFuzzStack& AStack, const Orvo::string& AText, Orvo::TOvIPVersion AVersion) {
    const size_t Size = AVersion == Orvo::Ov_IPv4 ? 4 : 16;
    uint8_t Record[16];
    std::memset(Record, 0xA5, sizeof(Record));
    try {
        AStack.TranslateStringToTInAddr(AText, Record, AVersion);
    } catch (const Orvo::Exception& E) {
        Check(IsExpectedRefusal(E));
        for (const uint8_t Byte : Record) {
            Check(Byte == 0xA5); // a refused text leaves the record alone
        }
        return;
    }
    for (size_t I = Size; I < sizeof(Record); ++I) {
        Check(Record[I] == 0xA5); // nothing written past the record
    }
    RecordRoundTrip(AStack, Record, AVersion);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Orvo::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize > 512) {
        return 0;
    }
    static TFuzzStack Stack;
    uint8_t Bytes[16] = {};
    std::memcpy(Bytes, AData, ASize < sizeof(Bytes) ? ASize : sizeof(Bytes));
    RecordRoundTrip(Stack, Bytes, Orvo::Ov_IPv4);
    RecordRoundTrip(Stack, Bytes, Orvo::Ov_IPv6);
    FuzzInput::CheckAsLatin1AndUtf16(AData, ASize, [](const Orvo::string& AText) {
        TextRoundTrip(Stack, AText, Orvo::Ov_IPv4);
        TextRoundTrip(Stack, AText, Orvo::Ov_IPv6);
    });
    return 0;
}
