//===- Fuzz/FuzzIPv4.cpp - IPv4 text reading -----------------------------===//
//
// Input bytes are taken as UTF-16 code units (pairs) and as Latin-1, and read
// with IPv4ToUInt32; whatever it accepts, MakeCanonicalIPv4Address must give
// a dotted text that reads back to the same number. Both the number and the
// error flag must match a reference reader written here from the reading
// rules alone (parts split at ".", the part budget and widths, "0x" parts,
// octal parts, and the runtime integer reader's syntax), with no help from
// the library's own text functions.
//
//===----------------------------------------------------------------------===//
#include "FuzzTextInput.h"
#include "Orvo/System/OvGlobalIP.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using Orvo::string;

bool IsDecimalDigit(char16_t C) {
    return C >= u'0' && C <= u'9';
}

int HexDigit(char16_t C) {
    if (IsDecimalDigit(C)) {
        return C - u'0';
    }
    if (C >= u'a' && C <= u'f') {
        return C - u'a' + 10;
    }
    if (C >= u'A' && C <= u'F') {
        return C - u'A' + 10;
    }
    return -1;
}

/// The runtime's 64-bit integer reader: leading blanks, an optional sign,
/// then decimal digits (the value must fit the signed range), or hexadecimal
/// digits after "$" or "0x" (at most 64 bits, taken as two's complement);
/// the whole text must be used.
bool ReadInteger(const string& AText, int64_t& AValue) {
    size_t I = 0;
    while (I < AText.size() && AText[I] == u' ') {
        ++I;
    }
    bool Negative = false;
    if (I < AText.size() && (AText[I] == u'+' || AText[I] == u'-')) {
        Negative = AText[I] == u'-';
        ++I;
    }
    bool Hex = false;
    if (I < AText.size() && AText[I] == u'$') {
        Hex = true;
        ++I;
    } else if (I + 1 < AText.size() && AText[I] == u'0' &&
               (AText[I + 1] == u'x' || AText[I + 1] == u'X')) {
        Hex = true;
        I += 2;
    }
    if (I == AText.size()) {
        return false; // no digit
    }
    unsigned __int128 Value = 0;
    for (; I < AText.size(); ++I) {
        const int Digit =
            Hex ? HexDigit(AText[I]) : (IsDecimalDigit(AText[I]) ? AText[I] - u'0' : -1);
        if (Digit < 0) {
            return false;
        }
        Value = Value * (Hex ? 16 : 10) + static_cast<unsigned>(Digit);
        const unsigned __int128 Limit =
            Hex ? ~uint64_t{0} : (Negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1);
        if (Value > Limit) {
            return false;
        }
    }
    const uint64_t Bits = static_cast<uint64_t>(Value);
    AValue = static_cast<int64_t>(Negative ? 0 - Bits : Bits);
    return true;
}

/// The value masked to the bytes a part of AWidth bytes may fill (one byte
/// for any width but 2, 3 and 4).
uint32_t InRange(int64_t AValue, int64_t AWidth) {
    const uint64_t Bits = static_cast<uint64_t>(AValue);
    switch (AWidth) {
    case 2:
        return static_cast<uint32_t>(Bits & 0xFFFF);
    case 3:
        return static_cast<uint32_t>(Bits & 0xFFFFFF);
    case 4:
        return static_cast<uint32_t>(Bits);
    default:
        return static_cast<uint32_t>(Bits & 0xFF);
    }
}

/// The next part before the first "." (all of the text when there is none);
/// the text keeps what follows the ".".
string TakePart(string& AText) {
    const size_t Dot = AText.find(u'.');
    if (Dot == string::npos) {
        string Part;
        Part.swap(AText);
        return Part;
    }
    string Part = AText.substr(0, Dot);
    AText.erase(0, Dot + 1);
    return Part;
}

bool AllOf(const string& AText, size_t AFrom, bool (*ATest)(char16_t)) {
    if (AFrom >= AText.size()) {
        return false;
    }
    for (size_t I = AFrom; I < AText.size(); ++I) {
        if (!ATest(AText[I])) {
            return false;
        }
    }
    return true;
}

bool IsHexChar(char16_t C) {
    return HexDigit(C) >= 0;
}

bool IsOctalChar(char16_t C) {
    return C >= u'0' && C <= u'7';
}

// The reading rules, part by part.
uint32_t ReferenceIPv4(string AText, bool& VErr) {
    VErr = true;
    uint32_t Result = 0;
    int64_t Budget = 4;
    for (;;) {
        const string Part = TakePart(AText);
        if (Part.empty()) {
            VErr = false;
            return Result;
        }
        int64_t Width = 1;
        if (AText.empty() && Budget > 1) {
            Width = Budget;
            Result = Budget >= 4 ? 0u : Result << (8 * Budget);
        } else {
            Result <<= 8;
        }
        int64_t Value = 0;
        if (Part.size() >= 2 && Part[0] == u'0' && (Part[1] == u'x' || Part[1] == u'X')) {
            if (!AllOf(Part, 2, IsHexChar)) {
                return Result;
            }
            if (!ReadInteger(Part, Value)) {
                Value = 0; // too large for 64 bits
            }
        } else {
            if (!ReadInteger(Part, Value)) {
                return Result;
            }
            if (Part[0] == u'0' && AllOf(Part, 0, IsOctalChar)) {
                uint64_t Octal = 0;
                for (const char16_t C : Part) {
                    Octal = Octal * 8 + static_cast<uint64_t>(C - u'0');
                }
                Value = static_cast<int64_t>(Octal);
            }
        }
        Result += InRange(Value, Width);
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
