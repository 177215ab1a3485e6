//===- Fuzz/FuzzIPv6.cpp - IPv6 canonical text and parsing ---------------===//
//
// Whatever MakeCanonicalIPv6Address accepts, IPv6ToOvIPv6Address must parse;
// printing the words with IPv6AddressToStr and reading that again must give
// the same words. Text it rejects must be rejected by the parser too, which
// must then leave the address untouched. The canonical text must equal that
// of a plain reading that follows the documented steps one by one, written
// here from the rules alone (its digit tests and hexadecimal writing too).
//
//===----------------------------------------------------------------------===//
#include "FuzzTextInput.h"
#include "Orvo/System/OvGlobalIP.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool IsDecimalDigit(char16_t C) {
    return C >= u'0' && C <= u'9';
}

bool IsHexDigit(char16_t C) {
    return IsDecimalDigit(C) || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
}

/// Upper-case hexadecimal of AValue with at least ADigits digits.
Orvo::string Hex(uint32_t AValue, size_t ADigits) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    Orvo::string Text;
    do {
        Text.insert(Text.begin(), kDigits[AValue % 16]);
        AValue /= 16;
    } while (AValue != 0);
    while (Text.size() < ADigits) {
        Text.insert(Text.begin(), u'0');
    }
    return Text;
}

// One group of hexadecimal digits as written: without leading zeros, or an
// empty text when it is not a group of 0 to FFFF.
Orvo::string ReferenceGroup(const Orvo::string& AText) {
    if (AText.empty()) {
        return {};
    }
    uint32_t Value = 0;
    for (char16_t C : AText) {
        if (!IsHexDigit(C)) {
            return {};
        }
        const uint32_t Digit = C <= u'9' ? C - u'0' : (C | 0x20) - u'a' + 10;
        Value = Value * 16 + Digit;
        if (Value > 0xFFFF) {
            return {};
        }
    }
    return Hex(Value, 1);
}

// One decimal part of an IPv4 tail, or -1.
int32_t ReferenceDecimal(const Orvo::string& AText) {
    if (AText.empty()) {
        return -1;
    }
    int32_t Value = 0;
    for (char16_t C : AText) {
        if (!IsDecimalDigit(C)) {
            return -1;
        }
        Value = Value * 10 + (C - u'0');
        if (Value > 255) {
            return -1;
        }
    }
    return Value;
}

// The documented canonicalisation, step by step on 0-based indexes.
Orvo::string ReferenceCanonical(Orvo::string AText) {
    if (AText.empty()) {
        return {};
    }
    if (AText.front() == u':') {
        AText.insert(0, u"0");
    }
    if (AText.back() == u':') {
        AText.push_back(u'0');
    }
    std::vector<size_t> Colons;
    std::vector<size_t> Dots;
    for (size_t I = 0; I < AText.size(); ++I) {
        const char16_t C = AText[I];
        if (C == u':') {
            Colons.push_back(I);
            if (Colons.size() > 7) {
                return {};
            }
        } else if (C == u'.') {
            Dots.push_back(I);
            if (Dots.size() > 3) {
                return {};
            }
        } else if (IsDecimalDigit(C)) {
        } else if (IsHexDigit(C) && Dots.empty()) {
        } else {
            return {};
        }
    }
    const bool Tail = Dots.size() == 3;
    if (!(Dots.empty() || Tail) || Colons.size() < 2 || Colons.size() > (Tail ? 6u : 7u) ||
        (Tail && Colons.back() > Dots.front())) {
        return {};
    }
    Orvo::string Result;
    auto AddGroup = [&](size_t AFrom, size_t ATo) {
        const Orvo::string Group = ReferenceGroup(AText.substr(AFrom, ATo - AFrom));
        Result += Group + u":";
        return !Group.empty();
    };
    if (!AddGroup(0, Colons[0])) {
        return {};
    }
    bool DoubleSeen = false;
    for (size_t K = 1; K < Colons.size(); ++K) {
        if (Colons[K] == Colons[K - 1] + 1) {
            if (DoubleSeen) {
                return {};
            }
            DoubleSeen = true;
            for (size_t Z = (Tail ? 7 : 8) - Colons.size(); Z > 0; --Z) {
                Result += u"0:";
            }
        } else if (!AddGroup(Colons[K - 1] + 1, Colons[K])) {
            return {};
        }
    }
    if (!Tail) {
        if (!AddGroup(Colons.back() + 1, AText.size())) {
            return {};
        }
    } else {
        const size_t Bounds[5] = {Colons.back(), Dots[0], Dots[1], Dots[2], AText.size()};
        int32_t Parts[4];
        for (size_t P = 0; P < 4; ++P) {
            Parts[P] = ReferenceDecimal(AText.substr(Bounds[P] + 1, Bounds[P + 1] - Bounds[P] - 1));
            if (Parts[P] < 0) {
                return {};
            }
        }
        Result += Hex(static_cast<uint32_t>(Parts[0]), 2) +
                  Hex(static_cast<uint32_t>(Parts[1]), 2) + u":" +
                  Hex(static_cast<uint32_t>(Parts[2]), 2) +
                  Hex(static_cast<uint32_t>(Parts[3]), 2) + u":";
    }
    Result.pop_back();
    return Result;
}

void Check(const Orvo::string& AText) {
    const Orvo::string Canonical = Orvo::MakeCanonicalIPv6Address(AText);
    if (Canonical != ReferenceCanonical(AText)) {
        std::abort();
    }
    Orvo::TOvIPv6Address Words{1, 2, 3, 4, 5, 6, 7, 8};
    const Orvo::TOvIPv6Address Before = Words;
    bool Err = false;
    Orvo::IPv6ToOvIPv6Address(AText, Words, Err);
    if (Canonical.empty()) {
        if (!Err || Words != Before) {
            std::abort();
        }
        return;
    }
    if (Err) {
        std::abort();
    }
    Orvo::TOvIPv6Address Again{};
    bool AgainErr = true;
    Orvo::IPv6ToOvIPv6Address(Orvo::IPv6AddressToStr(Words), Again, AgainErr);
    if (AgainErr || Again != Words) {
        std::abort();
    }
    // The canonical text is itself canonical.
    if (Orvo::MakeCanonicalIPv6Address(Canonical).empty()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    FuzzInput::CheckAsLatin1AndUtf16(AData, ASize, Check);
    return 0;
}
