//===- Orvo/Platform/Linux/Normaliz/NormalizLabels.cpp - Label steps of the IDN functions -===//
#include "Orvo/Platform/Linux/Normaliz/NormalizLabels.h"

#include "Orvo/Platform/Utf.h"

#include <unicode/idna.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orvo::Win::Linux::Idn {

namespace {

constexpr uint32_t kStd3Flag = 0x02;
constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxName = 253;

char16_t AsciiLower(char16_t AChar) {
    return AChar >= u'A' && AChar <= u'Z' ? static_cast<char16_t>(AChar - u'A' + u'a') : AChar;
}

[[gnu::always_inline]] inline bool HasAcePrefix(std::u16string_view ALabel) {
    return ALabel.size() >= 4 && AsciiLower(ALabel[0]) == u'x' && AsciiLower(ALabel[1]) == u'n' &&
           ALabel[2] == u'-' && ALabel[3] == u'-';
}

/// The position of the first '.' at or after AFrom in the ASize units at
/// AUnits, or ASize.
size_t NextDotAfter(const char16_t* AUnits, size_t AFrom, size_t ASize) {
    while (AFrom < ASize && AUnits[AFrom] != u'.') {
        ++AFrom;
    }
    return AFrom;
}

/// As NextDotAfter, eight units at a time while eight remain.
size_t NextDot(const char16_t* AUnits, size_t AFrom, size_t ASize) {
#if defined(__SSE2__)
    const __m128i Dots = _mm_set1_epi16(u'.');
    for (; AFrom + 8 <= ASize; AFrom += 8) {
        const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AUnits + AFrom));
        if (const int Mask = _mm_movemask_epi8(_mm_cmpeq_epi16(Units, Dots))) {
            return AFrom + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(Mask))) / 2;
        }
    }
#endif
    return NextDotAfter(AUnits, AFrom, ASize);
}

template <typename TIsDot>
std::vector<std::u16string_view> SplitLabels(std::u16string_view AName, TIsDot AIsDot) {
    std::vector<std::u16string_view> Labels;
    size_t Start = 0;
    for (size_t I = 0; I <= AName.size(); ++I) {
        if (I == AName.size() || AIsDot(AName[I])) {
            Labels.push_back(AName.substr(Start, I - Start));
            Start = I + 1;
        }
    }
    return Labels;
}

// ---- Code points -------------------------------------------------------------------

std::u32string CodePoints(std::u16string_view AText) {
    std::u32string Result;
    for (size_t I = 0; I < AText.size();) {
        UChar32 C = 0;
        U16_NEXT(AText.data(), I, AText.size(), C);
        Result.push_back(static_cast<char32_t>(C));
    }
    return Result;
}

void AppendCodePoint(std::u16string& AOut, char32_t ACodePoint) {
    if (ACodePoint >= 0x10000) {
        AOut.push_back(U16_LEAD(ACodePoint));
        AOut.push_back(U16_TRAIL(ACodePoint));
    } else {
        AOut.push_back(static_cast<char16_t>(ACodePoint));
    }
}

/// Unassigned in ICU's Unicode version, and not one of the noncharacters
/// (which share the category but are permanently excluded).
bool IsUnassigned(char32_t ACodePoint) {
    const auto C = static_cast<UChar32>(ACodePoint);
    return u_charType(C) == U_UNASSIGNED && !U_IS_UNICODE_NONCHAR(C);
}

// ---- Unassigned code points under the whole-name rules ------------------------------

/// The stand-in of ASet for an unassigned code point; 0 for one that has
/// none: default-ignorable code points (once assigned they are invisible, so
/// they are not let through) and any whose properties the sets do not cover.
char32_t StandInFor(char32_t ACodePoint, const TStandIns& ASet) {
    const auto C = static_cast<UChar32>(ACodePoint);
    if (u_hasBinaryProperty(C, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
        u_getIntPropertyValue(C, UCHAR_JOINING_TYPE) != U_JT_NON_JOINING ||
        u_getCombiningClass(C) != 0) {
        return 0;
    }
    switch (u_charDirection(C)) {
    case U_LEFT_TO_RIGHT:
        return ASet.Ltr;
    case U_RIGHT_TO_LEFT:
        return ASet.Rtl;
    case U_RIGHT_TO_LEFT_ARABIC:
        return ASet.Arabic;
    case U_EUROPEAN_NUMBER_TERMINATOR:
        return ASet.Terminator;
    default:
        return 0;
    }
}

/// The name of stand-ins: the name with each unassigned code point replaced
/// by its stand-in of one set, the replaced code points in order.
struct TStandInName {
    std::u16string Text;
    std::u32string Originals;
};

/// Appends ACodePoints to AOut with their unassigned code points replaced;
/// false for one without a stand-in.
bool AppendStandIns(std::u32string_view ACodePoints, const TStandIns& ASet, TStandInName& AOut,
                    std::u32string& AReplaced) {
    AReplaced.clear();
    for (const char32_t C : ACodePoints) {
        if (!IsUnassigned(C)) {
            AReplaced.push_back(C);
            continue;
        }
        const char32_t StandIn = StandInFor(C, ASet);
        if (StandIn == 0) {
            return false;
        }
        AReplaced.push_back(StandIn);
        AOut.Originals.push_back(C);
    }
    return true;
}

/// An "xn--" label whose decoded form holds unassigned code points: ADone
/// is set, and the label goes to AOut encoded again with stand-ins, so that
/// ICU checks it as it checks every encoded label. False when the label is
/// not the canonical encoding of its decoded form (the case of letters
/// aside) or a code point has no stand-in. Other labels: ADone stays false.
bool StandInAceLabel(std::u16string_view ALabel, const TStandIns& ASet, TStandInName& AOut,
                     bool& ADone) {
    ADone = false;
    std::u16string Lower;
    for (const char16_t C : ALabel) {
        Lower.push_back(AsciiLower(C)); // UTS #46 maps capitals before it decodes
    }
    const std::u16string_view Encoded = std::u16string_view(Lower).substr(4);
    std::u32string Decoded;
    if (!PunycodeDecode(Encoded, Decoded) ||
        std::none_of(Decoded.begin(), Decoded.end(), IsUnassigned)) {
        return true; // ICU judges it as it is
    }
    ADone = true;
    std::u16string Again;
    std::u32string Replaced;
    if (!PunycodeEncode(Decoded, Again) || Again != Encoded ||
        !AppendStandIns(Decoded, ASet, AOut, Replaced) || !PunycodeEncode(Replaced, Again)) {
        return false;
    }
    AOut.Text += u"xn--";
    AOut.Text += Again;
    return true;
}

/// One label of the name into AOut, with stand-ins.
bool StandInLabel(std::u16string_view ALabel, const TStandIns& ASet, TStandInName& AOut) {
    if (IsAsciiText(ALabel)) {
        bool Done = false;
        if (HasAcePrefix(ALabel) && !StandInAceLabel(ALabel, ASet, AOut, Done)) {
            return false;
        }
        if (!Done) {
            AOut.Text += ALabel;
        }
        return true;
    }
    std::u32string Replaced;
    if (!AppendStandIns(CodePoints(ALabel), ASet, AOut, Replaced)) {
        return false;
    }
    for (const char32_t C : Replaced) {
        AppendCodePoint(AOut.Text, C);
    }
    return true;
}

/// The whole name with stand-ins of ASet; false when one is missing.
bool StandInWholeName(std::u16string_view AName, const TStandIns& ASet, TStandInName& AOut) {
    size_t Start = 0;
    for (size_t I = 0; I <= AName.size(); ++I) {
        if (I < AName.size() && !IsLabelDot(AName[I])) {
            continue;
        }
        if (!StandInLabel(AName.substr(Start, I - Start), ASet, AOut)) {
            return false;
        }
        if (I < AName.size()) {
            AOut.Text.push_back(AName[I]); // the separator as given: ICU maps it
        }
        Start = I + 1;
    }
    return true;
}

/// AProcessed (ICU's Unicode form of the name of stand-ins) with the
/// originals put back in order. False when the stand-ins found are not
/// exactly those put in (the name held a character of the set itself).
bool PutBackOriginals(std::u16string_view AProcessed, const TStandIns& ASet,
                      std::u32string_view AOriginals, std::u16string& AOut) {
    AOut.clear();
    size_t Next = 0;
    for (const char32_t C : CodePoints(AProcessed)) {
        const bool StandIn =
            C == ASet.Ltr || C == ASet.Rtl || C == ASet.Arabic || C == ASet.Terminator;
        if (!StandIn) {
            AppendCodePoint(AOut, C);
            continue;
        }
        if (Next >= AOriginals.size() || StandInFor(AOriginals[Next], ASet) != C) {
            return false;
        }
        AppendCodePoint(AOut, AOriginals[Next++]);
    }
    return Next == AOriginals.size();
}

/// The ASCII form of a processed Unicode name: each label with a character
/// beyond ASCII as "xn--" and its Punycode, then the DNS lengths that
/// UTS #46 ToASCII checks (labels of at most 63 characters, the name of at
/// most 253 without a final dot).
bool AsciiForm(std::u16string_view AUnicode, std::u16string& AOut) {
    AOut.clear();
    const auto IsDot = [](char16_t AChar) { return AChar == u'.'; };
    for (const std::u16string_view Label : SplitLabels(AUnicode, IsDot)) {
        std::u16string Encoded;
        if (IsAsciiText(Label)) {
            Encoded.assign(Label);
        } else if (PunycodeEncode(CodePoints(Label), Encoded)) {
            Encoded.insert(0, u"xn--");
        } else {
            return false;
        }
        if (Encoded.size() > kMaxLabel) {
            return false;
        }
        AOut += Encoded;
        AOut.push_back(u'.');
    }
    AOut.pop_back(); // the separator after the last label
    const size_t Length = !AOut.empty() && AOut.back() == u'.' ? AOut.size() - 1 : AOut.size();
    return Length <= kMaxName;
}

// ---- Punycode parameters (RFC 3492 section 5) ---------------------------------------------

constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 0x80;
constexpr uint32_t kMaxInt = 0xFFFFFFFFu;

uint32_t Adapt(uint32_t ADelta, uint32_t ANumPoints, bool AFirstTime) {
    ADelta = AFirstTime ? ADelta / kDamp : ADelta / 2;
    ADelta += ADelta / ANumPoints;
    uint32_t K = 0;
    while (ADelta > ((kBase - kTMin) * kTMax) / 2) {
        ADelta /= kBase - kTMin;
        K += kBase;
    }
    return K + (kBase - kTMin + 1) * ADelta / (ADelta + kSkew);
}

char16_t Digit(uint32_t AValue) {
    return static_cast<char16_t>(AValue < 26 ? u'a' + AValue : u'0' + (AValue - 26));
}

/// The value of a Punycode digit, or kBase for a character that is not one.
uint32_t DigitValue(char16_t AChar) {
    if (AChar >= u'0' && AChar <= u'9') {
        return AChar - u'0' + 26;
    }
    if (AChar >= u'a' && AChar <= u'z') {
        return AChar - u'a';
    }
    if (AChar >= u'A' && AChar <= u'Z') {
        return AChar - u'A';
    }
    return kBase;
}

uint32_t Threshold(uint32_t AK, uint32_t ABias) {
    return AK <= ABias ? kTMin : AK >= ABias + kTMax ? kTMax : AK - ABias;
}

} // namespace

const icu::IDNA* Uts46(bool AStd3) {
    constexpr uint32_t kOptions = UIDNA_NONTRANSITIONAL_TO_ASCII |
                                  UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI |
                                  UIDNA_CHECK_CONTEXTJ;
    const auto Open = [](uint32_t AOptions) -> const icu::IDNA* {
        UErrorCode Error = U_ZERO_ERROR;
        icu::IDNA* Idna = icu::IDNA::createUTS46Instance(AOptions, Error);
        return U_SUCCESS(Error) ? Idna : nullptr;
    };
    // Both made on first use, behind one guard.
    static const icu::IDNA* const kInstances[2] = {Open(kOptions),
                                                   Open(kOptions | UIDNA_USE_STD3_RULES)};
    return kInstances[AStd3 ? 1 : 0];
}

bool RunUts46(TUts46Op AOp, bool AStd3, std::u16string_view AText, char16_t* ATarget,
              size_t ACapacity, std::u16string& AOverflow, std::u16string_view& AResult,
              uint32_t* AErrors) {
    const icu::IDNA* Idna = Uts46(AStd3);
    if (!Idna || AText.size() > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    // Read-only alias of the input; writable alias of the target, which ICU
    // fills in place and leaves for a buffer of its own only when it grows
    // beyond the target's capacity.
    const icu::UnicodeString Source(false, AText.data(), static_cast<int32_t>(AText.size()));
    icu::UnicodeString Dest;
    if (ATarget && ACapacity > 0) {
        Dest.setTo(ATarget, 0, static_cast<int32_t>(std::min<size_t>(ACapacity, INT32_MAX)));
    }
    icu::IDNAInfo Info;
    UErrorCode Error = U_ZERO_ERROR;
    switch (AOp) {
    case TUts46Op::NameToAscii:
        Idna->nameToASCII(Source, Dest, Info, Error);
        break;
    case TUts46Op::NameToUnicode:
        Idna->nameToUnicode(Source, Dest, Info, Error);
        break;
    case TUts46Op::LabelToAscii:
        Idna->labelToASCII(Source, Dest, Info, Error);
        break;
    case TUts46Op::LabelToUnicode:
        Idna->labelToUnicode(Source, Dest, Info, Error);
        break;
    }
    if (AErrors) {
        *AErrors = Info.getErrors();
    }
    if (U_FAILURE(Error) || Info.hasErrors() || Dest.isBogus()) {
        return false;
    }
    const auto Length = static_cast<size_t>(Dest.length());
    if (ATarget && Dest.getBuffer() == ATarget) {
        AResult = std::u16string_view(ATarget, Length);
    } else {
        AOverflow.assign(Dest.getBuffer(), Length);
        AResult = AOverflow;
    }
    return true;
}

TAsciiVerdict CheckAsciiName(std::u16string_view AName, bool AStd3) {
    if (AName.empty()) {
        return TAsciiVerdict::Invalid;
    }
    const char16_t* const Units = AName.data();
    const size_t Size = AName.size();
    for (size_t Start = 0;;) {
        const size_t End = NextDot(Units, Start, Size);
        const size_t Length = End - Start;
        const char16_t* const Label = Units + Start;
        if (Length == 0) {
            if (End != Size || Start == 0) {
                return TAsciiVerdict::Invalid;
            }
        } else if (Length > kMaxLabel) {
            return TAsciiVerdict::Invalid;
        } else if (HasAcePrefix(std::u16string_view(Label, Length))) {
            return TAsciiVerdict::Undecided;
        } else if (Label[0] == u'-' || Label[Length - 1] == u'-' ||
                   (Length >= 4 && Label[2] == u'-' && Label[3] == u'-')) {
            return TAsciiVerdict::Invalid;
        } else if (AStd3) {
            for (size_t I = 0; I < Length; ++I) {
                const char16_t C = Label[I];
                const char16_t L = AsciiLower(C);
                if (!((L >= u'a' && L <= u'z') || (C >= u'0' && C <= u'9') || C == u'-')) {
                    return TAsciiVerdict::Invalid;
                }
            }
        }
        if (End == Size) {
            break;
        }
        Start = End + 1;
    }
    if (Size > kMaxName && (Size > kMaxName + 1 || AName.back() != u'.')) {
        return TAsciiVerdict::Invalid;
    }
    return TAsciiVerdict::Valid;
}

void KeepAsciiLabels(TKind AKind, std::u16string_view AInput, std::u16string_view AProcessed,
                     std::u16string& AOut) {
    size_t InputLabels = 1;
    for (const char16_t C : AInput) {
        InputLabels += IsLabelDot(C) ? 1 : 0;
    }
    size_t ProcessedLabels = 1;
    for (const char16_t C : AProcessed) {
        ProcessedLabels += C == u'.' ? 1 : 0;
    }
    if (InputLabels != ProcessedLabels) {
        AOut.assign(AProcessed);
        return;
    }
    // Both texts label by label, in one pass and without allocating.
    AOut.clear();
    size_t In = 0;
    size_t Out = 0;
    for (;;) {
        size_t InEnd = In;
        bool Ascii = true;
        for (; InEnd < AInput.size() && !IsLabelDot(AInput[InEnd]); ++InEnd) {
            Ascii = Ascii && AInput[InEnd] < 0x80;
        }
        const size_t OutEnd = std::min(AProcessed.find(u'.', Out), AProcessed.size());
        const std::u16string_view Given = AInput.substr(In, InEnd - In);
        if (Ascii && AKind == TKind::Nameprep) {
            for (const char16_t C : Given) {
                AOut.push_back(AsciiLower(C));
            }
        } else if (Ascii && !(AKind == TKind::ToUnicode && HasAcePrefix(Given))) {
            AOut.append(Given);
        } else {
            AOut.append(AProcessed.substr(Out, OutEnd - Out));
        }
        if (InEnd >= AInput.size()) {
            return;
        }
        AOut.push_back(u'.');
        In = InEnd + 1;
        Out = OutEnd + 1;
    }
}

bool ConvertAllowingUnassigned(TKind AKind, uint32_t AFlags, std::u16string_view AName,
                               std::u16string& AOut) {
    const bool Std3 = (AFlags & kStd3Flag) != 0;
    for (const TStandIns& Set : kStandInSets) {
        TStandInName Name;
        if (!StandInWholeName(AName, Set, Name) || Name.Originals.empty()) {
            return false; // without unassigned code points ICU's refusal stands
        }
        std::u16string Overflow;
        std::u16string_view Processed;
        if (!RunUts46(TUts46Op::NameToUnicode, Std3, Name.Text, nullptr, 0, Overflow, Processed)) {
            return false;
        }
        std::u16string Unicode;
        if (!PutBackOriginals(Processed, Set, Name.Originals, Unicode)) {
            continue; // the name holds characters of this set: the next one
        }
        if (AKind != TKind::ToAscii) {
            AOut = std::move(Unicode);
            return true;
        }
        return AsciiForm(Unicode, AOut);
    }
    return false;
}

bool PunycodeEncode(std::u32string_view ACodePoints, std::u16string& AOut) {
    AOut.clear();
    for (const char32_t C : ACodePoints) {
        if (C < 0x80) {
            AOut.push_back(static_cast<char16_t>(C));
        }
    }
    const auto Basic = static_cast<uint32_t>(AOut.size());
    if (Basic > 0) {
        AOut.push_back(u'-');
    }
    uint32_t N = kInitialN;
    uint32_t Delta = 0;
    uint32_t Bias = kInitialBias;
    const auto Total = static_cast<uint32_t>(ACodePoints.size());
    for (uint32_t Handled = Basic; Handled < Total;) {
        uint32_t M = kMaxInt;
        for (const char32_t C : ACodePoints) {
            if (C >= N && C < M) {
                M = C;
            }
        }
        if (M - N > (kMaxInt - Delta) / (Handled + 1)) {
            return false;
        }
        Delta += (M - N) * (Handled + 1);
        N = M;
        for (const char32_t C : ACodePoints) {
            if (C < N && ++Delta == 0) {
                return false;
            }
            if (C != N) {
                continue;
            }
            uint32_t Q = Delta;
            for (uint32_t K = kBase;; K += kBase) {
                const uint32_t T = Threshold(K, Bias);
                if (Q < T) {
                    break;
                }
                AOut.push_back(Digit(T + (Q - T) % (kBase - T)));
                Q = (Q - T) / (kBase - T);
            }
            AOut.push_back(Digit(Q));
            Bias = Adapt(Delta, Handled + 1, Handled == Basic);
            Delta = 0;
            ++Handled;
        }
        ++Delta;
        ++N;
    }
    return true;
}

bool PunycodeDecode(std::u16string_view AText, std::u32string& AOut) {
    AOut.clear();
    const size_t Dash = AText.rfind(u'-');
    size_t Pos = 0;
    if (Dash != std::u16string_view::npos) {
        for (size_t I = 0; I < Dash; ++I) {
            if (AText[I] >= 0x80) {
                return false;
            }
            AOut.push_back(AText[I]);
        }
        Pos = Dash + 1;
    }
    uint32_t N = kInitialN;
    uint32_t I = 0;
    uint32_t Bias = kInitialBias;
    while (Pos < AText.size()) {
        const uint32_t OldI = I;
        uint32_t W = 1;
        for (uint32_t K = kBase;; K += kBase) {
            if (Pos >= AText.size()) {
                return false;
            }
            const uint32_t Value = DigitValue(AText[Pos++]);
            if (Value >= kBase || Value > (kMaxInt - I) / W) {
                return false;
            }
            I += Value * W;
            const uint32_t T = Threshold(K, Bias);
            if (Value < T) {
                break;
            }
            if (W > kMaxInt / (kBase - T)) {
                return false;
            }
            W *= kBase - T;
        }
        const auto Count = static_cast<uint32_t>(AOut.size() + 1);
        Bias = Adapt(I - OldI, Count, OldI == 0);
        if (I / Count > kMaxInt - N) {
            return false;
        }
        N += I / Count;
        I %= Count;
        if (N > 0x10FFFF || (N >= 0xD800 && N <= 0xDFFF) || N < kInitialN) {
            return false;
        }
        AOut.insert(AOut.begin() + I, static_cast<char32_t>(N));
        ++I;
    }
    return true;
}

} // namespace Orvo::Win::Linux::Idn
