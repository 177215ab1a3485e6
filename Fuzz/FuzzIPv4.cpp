//===- Fuzz/FuzzIPv4.cpp - IPv4 text reading -----------------------------===//
//
// Input bytes are taken as UTF-16 code units (pairs) and as Latin-1, and read
// with IPv4ToUInt32; whatever it accepts, MakeCanonicalIPv4Address must give
// a dotted text that reads back to the same number. Both the number and the
// error flag must match a plain part-by-part reading built from Fetch and
// the character tests, step by step as the reader is documented.
//
//===----------------------------------------------------------------------===//
#include "FuzzTextInput.h"
#include "Rtl/RtlFormat.h"
#include "System/OvGlobalIP.h"
#include "System/OvGlobalStrings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The documented reading, one Fetch per part; slow but plain.
uint32_t ReferenceIPv4(Orvo::string AText, bool& VErr) {
    VErr = true;
    uint32_t Result = 0;
    int64_t Budget = 4;
    for (;;) {
        const Orvo::string Part = Orvo::Fetch(AText, u".", true, true);
        if (Part.empty()) {
            VErr = false;
            return Result;
        }
        int32_t Width = 1;
        if (AText.empty() && Budget > 1) {
            Width = static_cast<int32_t>(Budget);
            Result = Budget >= 4 ? 0u : Result << (8 * Budget);
        } else {
            Result <<= 8;
        }
        int64_t Value = 0;
        if (Part.size() >= 2 && Part[0] == u'0' && (Part[1] == u'x' || Part[1] == u'X')) {
            if (!Orvo::IsHexidecimal(Part, -1, 3)) {
                return Result;
            }
            Value = Orvo::StrToInt64Def(Part, 0);
        } else {
            if (!Orvo::IsNumeric(Part)) {
                return Result;
            }
            if (Part[0] == u'0' && Orvo::IsOctal(Part, -1, 1)) {
                uint64_t Octal = 0;
                for (char16_t C : Part) {
                    Octal = Octal * 8 + static_cast<uint64_t>(C - u'0');
                }
                Value = static_cast<int64_t>(Octal);
            } else {
                Value = Orvo::StrToInt64Def(Part, 0);
            }
        }
        Result += Orvo::IPv4MakeUInt32InRange(Value, Width);
        --Budget;
    }
}

void Check(const Orvo::string& AText) {
    bool Err = true;
    const uint32_t Value = Orvo::IPv4ToUInt32(AText, Err);
    const Orvo::string Canonical = Orvo::MakeCanonicalIPv4Address(AText);
    if (Err != Canonical.empty()) {
        std::abort();
    }
    bool ReferenceErr = false;
    if (ReferenceIPv4(AText, ReferenceErr) != Value || ReferenceErr != Err) {
        std::abort();
    }
    if (!Err) {
        bool Again = true;
        if (Orvo::IPv4ToUInt32(Canonical, Again) != Value || Again) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    FuzzInput::CheckAsLatin1AndUtf16(AData, ASize, Check);
    return 0;
}
