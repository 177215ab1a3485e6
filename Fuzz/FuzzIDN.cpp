//===- Fuzz/FuzzIDN.cpp - Host names through IdnToAscii and IdnToUnicode --===//
//
// The first byte picks the flags (its low two bits); the rest is the name,
// read as Latin-1 and as UTF-16. Checked for every name:
// - the two-call protocol: the size asked for is the size written, nothing
//   is written past the counted size, and a buffer one unit short is refused
//   with ERROR_INSUFFICIENT_BUFFER;
// - ICU as the oracle: without IDN_ALLOW_UNASSIGNED the name converts exactly
//   when ICU's UTS #46 ToASCII (same options) accepts it, and the result is
//   ICU's but for the letter case of ASCII labels, which are kept as given;
//   with it the same holds for every name without unassigned code points
//   (in its text or in the decoding of an "xn--" label), since the flag
//   relaxes nothing else;
// - both ways: a name that converts to ASCII converts back to the same
//   Unicode form as converting it to Unicode directly, and its ASCII form
//   converts to itself;
// - the unit's IDNToPunnyCode gives the module's result or raises its error.
// Arbitrary text also goes through the module's own Punycode decoder, whose
// results must encode back to the same text.
//
//===----------------------------------------------------------------------===//
#include "FuzzTextInput.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Normaliz/NormalizLabels.h"
#include "Orvo/Platform/Normaliz.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvIDN.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf16.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Orvo::Win;

void Check(bool ACondition) {
    if (!ACondition) {
        __builtin_trap();
    }
}

using TIdnFn = int32_t (*)(DWORD, const WCHAR*, int32_t, WCHAR*, int32_t);

constexpr char16_t kSentinel = 0xFDD0;
constexpr size_t kSlack = 8;

/// The two-call protocol, checked; true with the result in AOut, or false
/// with the error of the size query in AError.
bool Convert(TIdnFn AFn, DWORD AFlags, std::u16string_view AText, std::u16string& AOut,
             DWORD& AError) {
    const auto Length = static_cast<int32_t>(AText.size());
    SetLastError(0);
    const int32_t Size = AFn(AFlags, AText.data(), Length, nullptr, 0);
    if (Size == 0) {
        AError = GetLastError();
        Check(AError != 0);
        return false;
    }
    Check(Size > 0);
    std::vector<WCHAR> Buffer(static_cast<size_t>(Size) + kSlack, kSentinel);
    if (Size > 1) {
        SetLastError(0);
        Check(AFn(AFlags, AText.data(), Length, Buffer.data(), Size - 1) == 0);
        Check(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
        for (size_t I = static_cast<size_t>(Size) - 1; I < Buffer.size(); ++I) {
            Check(Buffer[I] == kSentinel);
        }
    }
    Check(AFn(AFlags, AText.data(), Length, Buffer.data(), Size) == Size);
    for (size_t I = static_cast<size_t>(Size); I < Buffer.size(); ++I) {
        Check(Buffer[I] == kSentinel);
    }
    AOut.assign(Buffer.data(), static_cast<size_t>(Size));
    return true;
}

const UIDNA* Oracle(DWORD AFlags) {
    constexpr uint32_t kOptions = UIDNA_NONTRANSITIONAL_TO_ASCII |
                                  UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI |
                                  UIDNA_CHECK_CONTEXTJ;
    static UIDNA* const kPlain = [] {
        UErrorCode E = U_ZERO_ERROR;
        return uidna_openUTS46(kOptions, &E);
    }();
    static UIDNA* const kStd3 = [] {
        UErrorCode E = U_ZERO_ERROR;
        return uidna_openUTS46(kOptions | UIDNA_USE_STD3_RULES, &E);
    }();
    return (AFlags & IDN_USE_STD3_ASCII_RULES) ? kStd3 : kPlain;
}

bool OracleToAscii(DWORD AFlags, std::u16string_view AText, std::u16string& AOut) {
    AOut.assign(AText.size() * 4 + 64, u'\0');
    UErrorCode Error = U_ZERO_ERROR;
    UIDNAInfo Info = UIDNA_INFO_INITIALIZER;
    const int32_t Length =
        uidna_nameToASCII(Oracle(AFlags), AText.data(), static_cast<int32_t>(AText.size()),
                          AOut.data(), static_cast<int32_t>(AOut.size()), &Info, &Error);
    if (U_FAILURE(Error) || Info.errors != 0) {
        return false;
    }
    AOut.resize(static_cast<size_t>(Length));
    return true;
}

std::u16string AsciiLower(std::u16string AText) {
    for (auto& C : AText) {
        C = C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C - u'A' + u'a') : C;
    }
    return AText;
}

bool PlainText(std::u16string_view AText) {
    for (size_t I = 0; I < AText.size(); ++I) {
        const char16_t C = AText[I];
        if (C == 0) {
            return false;
        }
        if (C >= 0xD800 && C <= 0xDBFF && I + 1 < AText.size() && AText[I + 1] >= 0xDC00 &&
            AText[I + 1] <= 0xDFFF) {
            ++I;
        } else if (C >= 0xD800 && C <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

bool IsUnassigned(UChar32 C) {
    return u_charType(C) == U_UNASSIGNED && !U_IS_UNICODE_NONCHAR(C);
}

/// Whether the name holds an unassigned code point, in its text or in the
/// decoded form of one of its "xn--" labels (of any letter case).
bool HoldsUnassigned(std::u16string_view AName) {
    for (size_t I = 0; I < AName.size();) {
        UChar32 C = 0;
        U16_NEXT(AName.data(), I, AName.size(), C);
        if (IsUnassigned(C)) {
            return true;
        }
    }
    size_t Start = 0;
    for (size_t I = 0; I <= AName.size(); ++I) {
        if (I < AName.size() && !Linux::Idn::IsLabelDot(AName[I])) {
            continue;
        }
        const std::u16string Label = AsciiLower(std::u16string(AName.substr(Start, I - Start)));
        std::u32string Decoded;
        if (Label.size() >= 4 && Label.compare(0, 4, u"xn--") == 0 &&
            Linux::Idn::PunycodeDecode(std::u16string_view(Label).substr(4), Decoded)) {
            for (const char32_t D : Decoded) {
                if (IsUnassigned(static_cast<UChar32>(D))) {
                    return true;
                }
            }
        }
        Start = I + 1;
    }
    return false;
}

void CheckName(DWORD AFlags, const std::u16string& AName) {
    std::u16string Ascii;
    DWORD Error = 0;
    const bool Converted = Convert(&IdnToAscii, AFlags, AName, Ascii, Error);

    // A final NUL within the count is the terminator: converted and counted,
    // not part of the name.
    std::u16string_view Name = AName;
    std::u16string_view Result = Ascii;
    if (!Name.empty() && Name.back() == u'\0') {
        Name.remove_suffix(1);
        Check(!Converted || (!Result.empty() && Result.back() == u'\0'));
        Result = Result.substr(0, Result.empty() ? 0 : Result.size() - 1);
    }
    std::u16string Expected;
    const bool OracleAccepts =
        PlainText(Name) && !Name.empty() && OracleToAscii(AFlags, Name, Expected);
    if (!(AFlags & IDN_ALLOW_UNASSIGNED) || !HoldsUnassigned(Name)) {
        Check(Converted == OracleAccepts);
        if (Converted) {
            Check(AsciiLower(std::u16string(Result)) == AsciiLower(Expected));
        }
    } else if (OracleAccepts) {
        Check(Converted && AsciiLower(std::u16string(Result)) == AsciiLower(Expected));
    }

    // The unit's conversion (flags 0) agrees with the module, except that it
    // refuses a name holding U+0000 anywhere, a final one too (the export
    // reads a final one as the terminator).
    if (AFlags == 0) {
        const bool HoldsNul = AName.find(u'\0') != std::u16string::npos;
        try {
            const Orvo::string Unit = Orvo::IDNToPunnyCode(AName);
            Check(!HoldsNul && Converted && Unit == Ascii);
        } catch (const Orvo::EOSError& E) {
            Check(HoldsNul ? E.ErrorCode() == ERROR_INVALID_NAME
                           : !Converted && E.ErrorCode() == Error);
        }
    }
    if (!Converted) {
        return;
    }
    for (const char16_t C : Ascii) {
        Check(C < 0x80);
    }
    std::u16string Again;
    Check(Convert(&IdnToAscii, AFlags, Ascii, Again, Error) && Again == Ascii);
    std::u16string FromAscii;
    std::u16string Direct;
    const bool Back = Convert(&IdnToUnicode, AFlags, Ascii, FromAscii, Error);
    Check(Back);
    Check(Convert(&IdnToUnicode, AFlags, AName, Direct, Error) && Direct == FromAscii);
}

void CheckPunycode(const std::u16string& AText) {
    std::u32string Decoded;
    if (!Linux::Idn::PunycodeDecode(AText, Decoded)) {
        return;
    }
    std::u16string Encoded;
    std::u32string Again;
    Check(Linux::Idn::PunycodeEncode(Decoded, Encoded));
    Check(Linux::Idn::PunycodeDecode(Encoded, Again) && Again == Decoded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static const bool kStarted = [] {
        Orvo::Initialize();
        Orvo::InitIDNLibrary();
        return true;
    }();
    (void)kStarted;
    if (ASize == 0 || ASize > 512) {
        return 0;
    }
    const DWORD Flags = AData[0] & 0x03;
    FuzzInput::CheckAsLatin1AndUtf16(AData + 1, ASize - 1, [&](const Orvo::string& AText) {
        CheckName(Flags, AText);
        CheckPunycode(AText);
    });
    return 0;
}
