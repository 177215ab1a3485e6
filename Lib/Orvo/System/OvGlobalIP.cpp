//===- Orvo/System/OvGlobalIP.cpp - IP address text forms ---------------------===//
#include "Orvo/System/OvGlobalIP.h"

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlFormat.h"
#include "Orvo/System/OvGlobalFormat.h"
#include "Orvo/System/OvGlobalStrings.h"
#include "Orvo/System/OvResourceStrings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Orvo {

namespace {

bool IsHexDigits(string_view AText) {
    if (AText.empty()) {
        return false;
    }
    for (char16_t C : AText) {
        if (!IsHexidecimal(C)) {
            return false;
        }
    }
    return true;
}

bool IsOctalDigits(string_view AText) {
    for (char16_t C : AText) {
        if (!IsOctal(C)) {
            return false;
        }
    }
    return !AText.empty();
}

// The value of one IPv4 part; false when the part is not a number.
bool ReadIPv4Part(string_view APart, int64_t& VValue) {
    // The common case first: up to 18 decimal digits (no overflow possible),
    // octal when led by "0" and made of octal digits only.
    if (APart.size() <= 18) {
        uint64_t Decimal = 0;
        uint64_t Octal = 0;
        bool AllOctal = true;
        size_t I = 0;
        for (; I < APart.size(); ++I) {
            const auto Digit = static_cast<uint32_t>(APart[I] - u'0');
            if (Digit > 9) {
                break;
            }
            Decimal = Decimal * 10 + Digit;
            Octal = Octal * 8 + Digit;
            AllOctal = AllOctal && Digit < 8;
        }
        if (I == APart.size()) {
            VValue = static_cast<int64_t>(APart[0] == u'0' && AllOctal ? Octal : Decimal);
            return true;
        }
    }
    if (APart.size() >= 2 && APart[0] == u'0' && (APart[1] == u'x' || APart[1] == u'X')) {
        if (!IsHexDigits(APart.substr(2))) {
            return false;
        }
        // Too large for 64 bits counts as 0.
        if (!TryStrToInt64(APart, VValue)) {
            VValue = 0;
        }
        return true;
    }
    int64_t Decimal = 0;
    if (!TryStrToInt64(APart, Decimal)) {
        return false;
    }
    if (APart[0] == u'0' && IsOctalDigits(APart)) {
        uint64_t Octal = 0; // wraps in 64 bits, as the running value does
        for (char16_t C : APart) {
            Octal = Octal * 8 + static_cast<uint64_t>(C - u'0');
        }
        VValue = static_cast<int64_t>(Octal);
    } else {
        VValue = Decimal;
    }
    return true;
}

// The class of each character below 128: its value as a digit (0 to 15),
// kPartDot for ".", kPartOther for anything else.
constexpr uint8_t kPartDot = 16;
constexpr uint8_t kPartOther = 17;
constexpr std::array<uint8_t, 128> kDigitValues = [] {
    std::array<uint8_t, 128> Values{};
    Values.fill(kPartOther);
    for (int C = 0; C < 10; ++C) {
        Values[static_cast<size_t>('0' + C)] = static_cast<uint8_t>(C);
    }
    for (int C = 0; C < 6; ++C) {
        Values[static_cast<size_t>('a' + C)] = Values[static_cast<size_t>('A' + C)] =
            static_cast<uint8_t>(10 + C);
    }
    Values['.'] = kPartDot;
    return Values;
}();

inline unsigned CharClass(char16_t AChar) {
    return AChar < 128 ? kDigitValues[AChar] : kPartOther;
}

/// One part of an IPv4 text: where it ends (its dot or the end of the
/// text), whether it is a number and its value.
struct TIPv4Part {
    size_t End;
    bool Valid;
    int64_t Value;
};

/// The end of the part that starts at AFrom.
size_t PartEnd(string_view AText, size_t AFrom) {
    const size_t Dot = AText.find(u'.', AFrom);
    return Dot == string_view::npos ? AText.size() : Dot;
}

/// Reads the part that starts at AFrom in one pass, its base taken from its
/// prefix: "0x" hexadecimal, a leading "0" with octal digits only octal,
/// else decimal. Anything the plain digit forms do not cover (a sign, blanks,
/// "$", more than 18 decimal digits) is read by the general rule.
[[gnu::always_inline]] inline TIPv4Part ScanIPv4Part(string_view AText, size_t AFrom) {
    const char16_t* P = AText.data();
    const size_t N = AText.size();
    size_t I = AFrom;
    if (I + 1 < N && P[I] == u'0' && (P[I + 1] | 0x20) == u'x') {
        // Sixteen digits always fit in 64 bits; the loop stops before a 17th.
        uint64_t Value = 0;
        const size_t Stop = std::min(N, I + 18);
        for (I += 2; I < Stop; ++I) {
            const unsigned Class = CharClass(P[I]);
            if (Class >= 16) {
                break;
            }
            Value = (Value << 4) | Class;
        }
        if (I == N || P[I] == u'.') {
            return {I, I > AFrom + 2, static_cast<int64_t>(Value)}; // at least one digit
        }
        // More digits (too large for 64 bits counts as 0, leading zeros
        // aside), or a character that is not a digit.
        const size_t End = PartEnd(AText, I);
        bool AllDigits = true;
        bool Overflow = false;
        for (; I < End; ++I) {
            const unsigned Class = CharClass(P[I]);
            AllDigits = AllDigits && Class < 16;
            Overflow = Overflow || Value > (UINT64_MAX >> 4);
            Value = (Value << 4) | (Class & 0xF);
        }
        return {End, AllDigits, Overflow ? 0 : static_cast<int64_t>(Value)};
    }
    uint64_t Decimal = 0;
    uint64_t Octal = 0;
    unsigned Digits = 0; // bit 3 set: some digit above 7
    const size_t Stop = std::min(N, I + 18);
    for (; I < Stop; ++I) {
        const unsigned Class = CharClass(P[I]);
        if (Class >= 10) {
            break;
        }
        Decimal = Decimal * 10 + Class;
        Octal = Octal * 8 + Class;
        Digits |= Class;
    }
    if (I < N && P[I] != u'.') {
        // The general rule, over the whole part.
        const size_t End = PartEnd(AText, I);
        int64_t Value = 0;
        const bool Valid = ReadIPv4Part(AText.substr(AFrom, End - AFrom), Value);
        return {End, Valid, Value};
    }
    const bool IsOctal = I > AFrom && P[AFrom] == u'0' && (Digits & 8) == 0;
    return {I, true, static_cast<int64_t>(IsOctal ? Octal : Decimal)};
}

/// The low 8 x AWidth bits of AValue (AWidth 1 to 4).
inline uint32_t LowBytes(int64_t AValue, int32_t AWidth) {
    const uint32_t Mask = AWidth >= 4 ? 0xFFFFFFFFu : (1u << (8 * AWidth)) - 1;
    return static_cast<uint32_t>(AValue) & Mask;
}

uint32_t ShiftLeft(uint32_t AValue, int32_t ABits) {
    return ABits >= 32 ? 0u : AValue << ABits;
}

// The groups of an IPv6 text as the canonical form lists them: at most
// eight values; those from TailFrom on came from an embedded IPv4 tail and
// are written with exactly four digits.
struct TIPv6Groups {
    std::array<uint16_t, 8> Values{};
    size_t Count = 0;
    size_t TailFrom = 8;
    // The checks on the colon and dot counts keep Count at 8 or below.
    void Add(uint32_t AValue) {
        if (Count < Values.size()) {
            Values[Count++] = static_cast<uint16_t>(AValue);
        }
    }
};

void AppendHex2(string& VOut, uint32_t AByte) {
    VOut.push_back(OvHexDigits[(AByte >> 4) & 0xF]);
    VOut.push_back(OvHexDigits[AByte & 0xF]);
}

// The character classes of IPv6 text: hexadecimal digits carry their value.
constexpr uint8_t kColon = 16;
constexpr uint8_t kDot = 17;
constexpr uint8_t kInvalid = 255;
constexpr std::array<uint8_t, 128> MakeIPv6Classes() {
    std::array<uint8_t, 128> Classes{};
    for (auto& C : Classes) {
        C = kInvalid;
    }
    for (int I = 0; I < 10; ++I) {
        Classes[static_cast<size_t>('0' + I)] = static_cast<uint8_t>(I);
    }
    for (int I = 0; I < 6; ++I) {
        Classes[static_cast<size_t>('a' + I)] = static_cast<uint8_t>(10 + I);
        Classes[static_cast<size_t>('A' + I)] = static_cast<uint8_t>(10 + I);
    }
    Classes[':'] = kColon;
    Classes['.'] = kDot;
    return Classes;
}
constexpr std::array<uint8_t, 128> kIPv6Classes = MakeIPv6Classes();

uint8_t ClassOf(char16_t AChar) {
    return AChar < 128 ? kIPv6Classes[AChar] : kInvalid;
}

// Reads an IPv4 tail, [AFrom, AEnd): four decimal parts of 0 to 255 (leading
// zeros allowed) split by three dots, nothing else; VHigh and VLow get the two
// groups it stands for.
bool ReadIPv4Tail(const char16_t* AFrom, const char16_t* AEnd, uint32_t& VHigh, uint32_t& VLow) {
    uint32_t Parts[4];
    const char16_t* P = AFrom;
    for (size_t Index = 0; Index < 4; ++Index) {
        if (Index > 0) {
            if (P == AEnd || *P != u'.') {
                return false;
            }
            ++P;
        }
        const char16_t* Start = P;
        uint32_t Part = 0;
        for (; P != AEnd; ++P) {
            const auto Digit = static_cast<uint32_t>(*P - u'0');
            if (Digit > 9) {
                break;
            }
            Part = std::min<uint32_t>(Part * 10 + Digit, 256); // 256: out of range
        }
        if (P == Start || Part > 255) {
            return false;
        }
        Parts[Index] = Part;
    }
    VHigh = (Parts[0] << 8) | Parts[1];
    VLow = (Parts[2] << 8) | Parts[3];
    return P == AEnd;
}

// Reads IPv6 text into its groups in one pass, without copying it; false when
// it is not IPv6 text. The text is a row of tokens split at ":" (at most
// seven), where a lone leading or trailing ":" stands for one zero group
// (as if a "0" stood before or after it, so "::" reads as 0::0):
//  - the first token, and each later one except the last, is a group of
//    hexadecimal digits (any number of leading zeros, at most 0xFFFF); one
//    empty token between two colons ("::") stands for the missing zero
//    groups: 8 - colons of them, or 7 - colons with an IPv4 tail;
//  - the last token is a group, or an IPv4 tail (ReadIPv4Tail), and then
//    2 to 6 colons are allowed, else 2 to 7.
bool ParseIPv6(string_view AText, TIPv6Groups& VGroups) {
    constexpr size_t kMaxColons = 7;
    if (AText.empty()) {
        return false;
    }
    const char16_t* P = AText.data();
    const char16_t* const End = P + AText.size();
    const bool TrailingZero = AText.back() == u':';
    uint32_t Tokens[kMaxColons];
    size_t ColonCount = 0;
    size_t DoubleColonAt = kMaxColons; // the empty token, if any
    uint32_t High = 0;
    uint32_t Low = 0; // the last group, or the tail's second group
    bool HasTail = false;
    for (;;) {
        const char16_t* const TokenStart = P;
        uint32_t Group = 0; // stops at 0x10000, out of range without overflowing
        uint8_t Class = kInvalid;
        for (; P != End && (Class = ClassOf(*P)) < 16; ++P) {
            Group = std::min<uint32_t>(Group * 16 + Class, 0x10000);
        }
        // The "0" put before a leading ":" is a token of its own.
        const bool Empty = P == TokenStart && !(P == AText.data() && *P == u':');
        if (P == End) {
            if ((Empty && !TrailingZero) || Group > 0xFFFF) {
                return false;
            }
            Low = Group;
            break;
        }
        if (Class == kDot) {
            if (!ReadIPv4Tail(TokenStart, End, High, Low)) {
                return false;
            }
            HasTail = true;
            break;
        }
        if (Class != kColon || ColonCount == kMaxColons) {
            return false;
        }
        if (Empty) {
            if (ColonCount == 0 || DoubleColonAt != kMaxColons) {
                return false;
            }
            DoubleColonAt = ColonCount;
        } else if (Group > 0xFFFF) {
            return false;
        }
        Tokens[ColonCount++] = Group;
        ++P;
    }
    if (ColonCount < 2 || ColonCount > (HasTail ? 6u : 7u)) {
        return false;
    }
    for (size_t K = 0; K < ColonCount; ++K) {
        if (K != DoubleColonAt) {
            VGroups.Add(Tokens[K]);
            continue;
        }
        for (size_t Z = (HasTail ? 7 : 8) - ColonCount; Z > 0; --Z) {
            VGroups.Add(0);
        }
    }
    if (HasTail) {
        VGroups.TailFrom = VGroups.Count;
        VGroups.Add(High);
    }
    VGroups.Add(Low);
    return true;
}

void CheckRange(const TOvBytes& AValue, int32_t AIndex, int32_t ACount) {
    Assert(AIndex >= 0 &&
               static_cast<int64_t>(AValue.size()) >= static_cast<int64_t>(AIndex) + ACount,
           u"Buffer too short");
}

} // namespace

// ---- Byte tests ------------------------------------------------------------------

bool IsASCII(uint8_t AByte) {
    return AByte < 0x80;
}

bool IsASCII(const TOvBytes& ABytes) {
    for (uint8_t B : ABytes) {
        if (!IsASCII(B)) {
            return false;
        }
    }
    return true;
}

bool IsASCIILDH(uint8_t AByte) {
    return !(AByte <= 0x2C || (AByte >= 0x2E && AByte <= 0x2F) ||
             (AByte >= 0x3A && AByte <= 0x40) || (AByte >= 0x5B && AByte <= 0x60) ||
             (AByte >= 0x7B && AByte <= 0x7F));
}

bool IsASCIILDH(const TOvBytes& ABytes) {
    for (uint8_t B : ABytes) {
        if (!IsASCIILDH(B)) {
            return false;
        }
    }
    return true;
}

bool StartsWithACE(const TOvBytes& ABytes) {
    if (ABytes.size() < 4 || ABytes[2] != 0x2D || ABytes[3] != 0x2D) {
        return false;
    }
    const char16_t Prefix[2] = {ABytes[0], ABytes[1]};
    return PosInStrArray(string_view(Prefix, 2),
                         {u"bl", u"bq", u"dq", u"lq", u"mq", u"ra", u"wq", u"zq"}, false) >= 0;
}

// ---- IPv4 ------------------------------------------------------------------------------

string ByteToOctal(uint8_t AByte) {
    string Result;
    const char16_t First = OvOctalDigits[(AByte >> 6) & 0x3];
    if (First != u'0') {
        Result.push_back(u'0');
    }
    Result.push_back(First);
    Result.push_back(OvOctalDigits[(AByte >> 3) & 0x7]);
    Result.push_back(OvOctalDigits[AByte & 0x7]);
    return Result;
}

string IPv4ToOctal(const string& AIPAddress) {
    string Rest = Trim(AIPAddress);
    string Result;
    for (int I = 0; I < 4; ++I) {
        if (I > 0) {
            Result.push_back(u'.');
        }
        const string Part = Fetch(Rest, u".", true, true);
        Result += ByteToOctal(static_cast<uint8_t>(OrvoStrToInt(Part, 0)));
    }
    return Result;
}

string IPv4ToHex(const string& AIPAddress, bool ADotted) {
    string Rest = Trim(AIPAddress);
    string Result = ADotted ? u"" : u"0x";
    for (int I = 0; I < 4; ++I) {
        const string Part = Fetch(Rest, u".", true, true);
        const auto Byte = static_cast<uint8_t>(OrvoStrToInt(Part));
        if (ADotted) {
            Result += I > 0 ? u".0x" : u"0x";
        }
        Result += ByteToHex(Byte);
    }
    return Result;
}

uint32_t IPv4MakeUInt32InRange(int64_t AValue, int32_t ACount) {
    const auto Bits = static_cast<uint64_t>(AValue);
    switch (ACount) {
    case 2:
        return static_cast<uint32_t>(Bits & 0xFFFFu);
    case 3:
        return static_cast<uint32_t>(Bits & 0xFFFFFFu);
    case 4:
        return static_cast<uint32_t>(Bits & 0xFFFFFFFFu);
    default:
        return static_cast<uint32_t>(Bits & 0xFFu);
    }
}

uint32_t IPv4MakeLongWordInRange(int64_t AValue, int32_t ACount) {
    return IPv4MakeUInt32InRange(AValue, ACount);
}

uint32_t IPv4ToUInt32(const string& AIPAddress, bool& VErr) {
    VErr = true;
    uint32_t Result = 0;
    int32_t Budget = 4;
    const string_view Text = AIPAddress;
    size_t I = 0;
    for (;;) {
        // Each part is read where it lies, in one pass up to its dot.
        const TIPv4Part Part = ScanIPv4Part(Text, I);
        if (Part.End == I) {
            VErr = false;
            return Result;
        }
        // Nothing after this part (no dot, or a dot that ends the text).
        const bool Last = Part.End + 1 >= Text.size();
        int32_t Width = 1;
        if (Last && Budget > 1) {
            Width = Budget;
            Result = ShiftLeft(Result, 8 * Budget);
        } else {
            Result = ShiftLeft(Result, 8);
        }
        if (!Part.Valid) {
            return Result;
        }
        Result += LowBytes(Part.Value, Width);
        if (Budget > INT32_MIN + 1) {
            --Budget;
        }
        I = Part.End < Text.size() ? Part.End + 1 : Part.End;
    }
}

uint32_t IPv4ToUInt32(const string& AIPAddress) {
    bool Err = false;
    return IPv4ToUInt32(AIPAddress, Err);
}

uint32_t IPv4ToDWord(const string& AIPAddress, bool& VErr) {
    return IPv4ToUInt32(AIPAddress, VErr);
}

uint32_t IPv4ToDWord(const string& AIPAddress) {
    return IPv4ToUInt32(AIPAddress);
}

string MakeUInt32IntoIPv4Address(uint32_t AValue) {
    return IntToStr(static_cast<int32_t>(AValue >> 24)) + u"." +
           IntToStr(static_cast<int32_t>((AValue >> 16) & 0xFF)) + u"." +
           IntToStr(static_cast<int32_t>((AValue >> 8) & 0xFF)) + u"." +
           IntToStr(static_cast<int32_t>(AValue & 0xFF));
}

string MakeDWordIntoIPv4Address(uint32_t AValue) {
    return MakeUInt32IntoIPv4Address(AValue);
}

string MakeCanonicalIPv4Address(const string& AAddr) {
    bool Err = false;
    const uint32_t Value = IPv4ToUInt32(AAddr, Err);
    return Err ? string() : MakeUInt32IntoIPv4Address(Value);
}

// ---- IPv6 ------------------------------------------------------------------------------

string MakeCanonicalIPv6Address(const string& AAddr) {
    TIPv6Groups Groups;
    if (!ParseIPv6(AAddr, Groups)) {
        return {};
    }
    // At most eight groups of four digits and seven colons.
    char16_t Out[8 * 5];
    size_t Length = 0;
    for (size_t I = 0; I < Groups.Count; ++I) {
        const uint32_t Value = Groups.Values[I];
        // Groups from an IPv4 tail keep four digits; others lose leading zeros.
        const int FirstShift = I >= Groups.TailFrom ? 12
                               : Value >= 0x1000    ? 12
                               : Value >= 0x100     ? 8
                               : Value >= 0x10      ? 4
                                                    : 0;
        for (int Shift = FirstShift; Shift >= 0; Shift -= 4) {
            Out[Length++] = OvHexDigits[(Value >> Shift) & 0xF];
        }
        Out[Length++] = u':';
    }
    return string(Out, Length - 1);
}

string IPv6AddressToStr(const TOvIPv6Address& AValue) {
    string Result;
    Result.reserve(39);
    for (size_t I = 0; I < AValue.size(); ++I) {
        if (I > 0) {
            Result.push_back(u':');
        }
        AppendHex2(Result, AValue[I] >> 8);
        AppendHex2(Result, AValue[I] & 0xFF);
    }
    return Result;
}

void IPv6ToOvIPv6Address(const string& AAddr, TOvIPv6Address& VAddress, bool& VErr) {
    // The words are those of the canonical form's groups; missing ones are 0.
    TIPv6Groups Groups;
    VErr = !ParseIPv6(AAddr, Groups);
    if (!VErr) {
        VAddress = Groups.Values;
    }
}

void IPv6ToOvIPv6Address(const string& AAddr, TOvIPv6Address& VAddress) {
    bool Err = false;
    IPv6ToOvIPv6Address(AAddr, VAddress, Err);
    if (Err) {
        EOvInvalidIPv6Address::Toss(OrvoFormat(LoadResString(RSInvalidIPv6Address), {AAddr}));
    }
}

// ---- From bytes ------------------------------------------------------------------------

string BytesToIPv4Str(const TOvBytes& AValue, int32_t AIndex) {
    CheckRange(AValue, AIndex, 4);
    const auto* P = AValue.data() + AIndex;
    return IntToStr(int32_t{P[0]}) + u"." + IntToStr(int32_t{P[1]}) + u"." +
           IntToStr(int32_t{P[2]}) + u"." + IntToStr(int32_t{P[3]});
}

void BytesToIPv6(const TOvBytes& AValue, TOvIPv6Address& VAddress, int32_t AIndex) {
    CheckRange(AValue, AIndex, 16);
    std::memcpy(VAddress.data(), AValue.data() + AIndex, 16);
}

void CopyTOvIPV6Address(const TOvIPv6Address& ASource, TOvBytes& VDest, int32_t ADestIndex) {
    CheckRange(VDest, ADestIndex, 16);
    std::memcpy(VDest.data() + ADestIndex, ASource.data(), 16);
}

} // namespace Orvo
