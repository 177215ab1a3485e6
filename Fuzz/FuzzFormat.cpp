//===- Fuzz/FuzzFormat.cpp - libFuzzer target for Format -----------------===//
//
// Two modes, chosen by the first byte.
//
// Checked mode: the input describes a format of literal text, "%%" and
// directives d u x s p (either case) with an optional index, "-", a width or
// "*", and a precision or ".*", and the arguments of every kind. The
// expected text is built piece by piece: the integer and string fields by
// snprintf with the same flags (where C and the rules differ, the C call is
// given the rules' meaning: a precision of 0 still writes one digit, a
// negative "*" width is no width), the rest by a plain model of the rules.
// A directive whose argument does not fit, or that has no argument, must
// raise EConvertError; anything else must give exactly the expected text.
//
// Raw mode: the first bytes choose up to eight arguments (integers of each
// width, floats, strings, characters, pointers, booleans); the rest is any
// format text in UTF-16. Format must never crash or touch memory outside its
// arguments; a mismatch may only raise EConvertError.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/System/OvGlobalFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace Orvo;

namespace {

// Reads little-endian values off the front of the input.
class TReader {
public:
    TReader(const uint8_t* AData, size_t ASize) : FData(AData), FSize(ASize) {}
    template <class T> T Take() {
        T Value{};
        const size_t N = std::min(sizeof(T), FSize);
        std::memcpy(&Value, FData, N);
        FData += N;
        FSize -= N;
        return Value;
    }
    size_t Size() const { return FSize; }

private:
    const uint8_t* FData;
    size_t FSize;
};

void Check(bool ACondition) {
    if (!ACondition) {
        std::abort();
    }
}

// ---- Checked mode ------------------------------------------------------------

enum class TKind { Integer, Int64, UInt64, String, PWideChar, Char, Pointer, Float };

struct TArg {
    TKind Kind = TKind::Integer;
    int64_t Signed = 0; // Integer, Int64
    uint64_t Unsigned = 0;
    string Text; // String, PWideChar (NUL-terminated copy), Char
    uintptr_t Address = 0;
};

/// The arguments as the formatter takes them; the texts live in AArgs.
std::vector<TVarRec> RecordsOf(const std::vector<TArg>& AArgs) {
    std::vector<TVarRec> Records;
    for (const TArg& A : AArgs) {
        switch (A.Kind) {
        case TKind::Integer:
            Records.emplace_back(static_cast<int32_t>(A.Signed));
            break;
        case TKind::Int64:
            Records.emplace_back(A.Signed);
            break;
        case TKind::UInt64:
            Records.emplace_back(A.Unsigned);
            break;
        case TKind::String:
            Records.emplace_back(A.Text);
            break;
        case TKind::PWideChar:
            Records.emplace_back(A.Text.c_str());
            break;
        case TKind::Char:
            Records.emplace_back(A.Text[0]);
            break;
        case TKind::Pointer:
            Records.emplace_back(reinterpret_cast<const void*>(A.Address));
            break;
        case TKind::Float:
            Records.emplace_back(static_cast<double>(A.Signed) / 8);
            break;
        }
    }
    return Records;
}

TArg MakeArg(TReader& AIn) {
    TArg A;
    A.Kind = static_cast<TKind>(AIn.Take<uint8_t>() % 8);
    const uint8_t Shape = AIn.Take<uint8_t>();
    switch (A.Kind) {
    case TKind::Integer:
        // Small values often, so that they also serve as widths and precisions.
        A.Signed = (Shape & 1) ? AIn.Take<int8_t>() % 48 : AIn.Take<int32_t>();
        break;
    case TKind::Int64:
    case TKind::Float:
        A.Signed = AIn.Take<int64_t>();
        break;
    case TKind::UInt64:
        A.Unsigned = AIn.Take<uint64_t>();
        break;
    case TKind::Char:
        A.Text = string(1, (Shape & 1) ? static_cast<char16_t>(AIn.Take<uint16_t>())
                                       : static_cast<char16_t>(u'a' + Shape % 26));
        break;
    case TKind::String:
    case TKind::PWideChar: {
        const size_t Length = Shape % 24;
        for (size_t I = 0; I < Length; ++I) {
            const uint8_t B = AIn.Take<uint8_t>();
            // Mostly printable ASCII (snprintf checks those), sometimes any unit.
            A.Text.push_back(B < 0xF0 ? static_cast<char16_t>(0x20 + B % 0x5F)
                                      : static_cast<char16_t>(AIn.Take<uint16_t>()));
        }
        if (A.Kind == TKind::PWideChar) {
            A.Text = A.Text.substr(0, A.Text.find(u'\0')); // it ends at the first NUL
        }
        break;
    }
    case TKind::Pointer:
        A.Address = AIn.Take<uintptr_t>();
        break;
    }
    return A;
}

/// snprintf into a buffer of the size it asks for.
template <class... TArgs> string CFormat(const char* AFormat, TArgs... AArgs) {
    const int Length = std::snprintf(nullptr, 0, AFormat, AArgs...);
    std::string Out(static_cast<size_t>(Length) + 1, '\0');
    std::snprintf(Out.data(), Out.size(), AFormat, AArgs...);
    Out.pop_back();
    return string(Out.begin(), Out.end());
}

std::string Narrow(const string& AText) {
    return std::string(AText.begin(), AText.end());
}

string Widen(const std::string& AText) {
    return string(AText.begin(), AText.end());
}

bool PlainAscii(const string& AText) {
    for (const char16_t C : AText) {
        if (C == 0 || C >= 0x80) {
            return false;
        }
    }
    return true;
}

/// A field padded to a width by the rules: spaces in front, or behind with "-".
string Pad(const string& AText, int64_t AWidth, bool ALeft) {
    const size_t Width = AWidth > 0 ? static_cast<size_t>(AWidth) : 0;
    if (AText.size() >= Width) {
        return AText;
    }
    const string Spaces(Width - AText.size(), u' ');
    return ALeft ? AText + Spaces : Spaces + AText;
}

/// The model of one format: the text and the expected result, or no result
/// when Format must raise EConvertError.
class TModel {
public:
    explicit TModel(const std::vector<TArg>& AArgs) : FArgs(AArgs) {}

    void Literal(const string& AText) {
        FFormat += AText;
        FExpected += AText;
    }

    void Percent() {
        FFormat += u"%%";
        FExpected += u"%";
    }

    /// One directive; AIn gives its shape.
    void Directive(TReader& AIn) {
        const uint8_t Shape = AIn.Take<uint8_t>();
        const uint8_t Sizes = AIn.Take<uint8_t>();
        static constexpr char16_t kTypes[] = u"duxspDUXSP";
        const char16_t Type = kTypes[AIn.Take<uint8_t>() % 10];
        FFormat += u'%';
        if (Shape & 1) {
            const size_t Index = Sizes % 10; // may point past the arguments
            FFormat += Widen(std::to_string(Index)) + u":";
            FNext = Index;
        }
        const bool Left = Shape & 2;
        if (Left) {
            FFormat += u'-';
        }
        int64_t Width = -1;
        if (Shape & 4) {
            FFormat += u'*';
            Width = StarValue();
        } else if (Shape & 8) {
            const int64_t Digits = (Sizes >> 4) * 3 % 41;
            // A leading zero is part of the width here, not a flag.
            FFormat += ((Shape & 0x40) ? u"0" : u"") + Widen(std::to_string(Digits));
            Width = Digits;
        }
        int64_t Precision = -1;
        if (Shape & 16) {
            FFormat += u'.';
            if (Shape & 32) {
                FFormat += u'*';
                Precision = StarValue();
            } else if (Shape & 0x80) {
                Precision = Sizes % 29;
                FFormat += Widen(std::to_string(Precision));
            } else {
                Precision = 0; // "." alone
            }
        }
        FFormat += Type;
        if (Width > 1000000 || Precision > 1000000) {
            FFailed = true;
        }
        const TArg* A = Next();
        if (!A || FFailed) {
            FFailed = true;
            return;
        }
        const char16_t Lower = Type | 0x20;
        std::optional<string> Field;
        if (Lower == u's') {
            Field = StringField(*A, Left, Width, Precision);
        } else if (Lower == u'p') {
            Field = PointerField(*A, Left, Width);
        } else {
            Field = IntegerField(Lower, *A, Left, Width, Precision);
        }
        if (!Field) {
            FFailed = true;
            return;
        }
        FExpected += *Field;
    }

    const string& Format() const { return FFormat; }
    bool Failed() const { return FFailed; }
    const string& Expected() const { return FExpected; }

private:
    const TArg* Next() {
        if (FNext >= FArgs.size()) {
            return nullptr;
        }
        return &FArgs[FNext++];
    }

    // A "*": the next argument, which must be an Integer.
    int64_t StarValue() {
        const TArg* A = Next();
        if (!A || A->Kind != TKind::Integer) {
            FFailed = true;
            return -1;
        }
        return A->Signed;
    }

    static std::optional<string> IntegerField(char16_t AType, const TArg& A, bool ALeft,
                                              int64_t AWidth, int64_t APrecision) {
        bool Negative = false;
        uint64_t Magnitude = 0;
        switch (A.Kind) {
        case TKind::Integer:
            Negative = AType == u'd' && A.Signed < 0;
            Magnitude = AType == u'd' ? (Negative ? 0 - static_cast<uint64_t>(A.Signed)
                                                  : static_cast<uint64_t>(A.Signed))
                                      : static_cast<uint32_t>(A.Signed);
            break;
        case TKind::Int64:
            Negative = AType == u'd' && A.Signed < 0;
            Magnitude =
                Negative ? 0 - static_cast<uint64_t>(A.Signed) : static_cast<uint64_t>(A.Signed);
            break;
        case TKind::UInt64:
            Magnitude = A.Unsigned;
            break;
        default:
            return std::nullopt;
        }
        // C writes no digit for a value 0 at precision 0; the rules write one.
        const int Precision = APrecision == 0 ? 1 : static_cast<int>(APrecision);
        const int Width = AWidth > 0 ? static_cast<int>(AWidth) : 0;
        if (Negative) {
            const long long Value =
                static_cast<long long>(0 - Magnitude); // two's complement of the magnitude
            return CFormat(ALeft ? "%-*.*lld" : "%*.*lld", Width, Precision, Value);
        }
        return CFormat(AType == u'x' ? (ALeft ? "%-*.*llX" : "%*.*llX")
                                     : (ALeft ? "%-*.*llu" : "%*.*llu"),
                       Width, Precision, static_cast<unsigned long long>(Magnitude));
    }

    static std::optional<string> StringField(const TArg& A, bool ALeft, int64_t AWidth,
                                             int64_t APrecision) {
        if (A.Kind != TKind::String && A.Kind != TKind::PWideChar && A.Kind != TKind::Char) {
            return std::nullopt;
        }
        if (PlainAscii(A.Text)) {
            return CFormat(ALeft ? "%-*.*s" : "%*.*s", AWidth > 0 ? static_cast<int>(AWidth) : 0,
                           APrecision < 0 ? -1 : static_cast<int>(APrecision),
                           Narrow(A.Text).c_str());
        }
        // Units C cannot print: at most the precision's count, then padded.
        string Text = A.Text;
        if (APrecision >= 0 && Text.size() > static_cast<size_t>(APrecision)) {
            Text.resize(static_cast<size_t>(APrecision));
        }
        return Pad(Text, AWidth, ALeft);
    }

    static std::optional<string> PointerField(const TArg& A, bool ALeft, int64_t AWidth) {
        uint64_t Value = 0;
        if (A.Kind == TKind::Pointer) {
            Value = A.Address;
        } else if (A.Kind == TKind::PWideChar) {
            Value = reinterpret_cast<uintptr_t>(A.Text.c_str()); // what the argument points to
        } else {
            return std::nullopt;
        }
        return Pad(CFormat("%016llX", static_cast<unsigned long long>(Value)), AWidth, ALeft);
    }

    const std::vector<TArg>& FArgs;
    size_t FNext = 0;
    string FFormat;
    string FExpected;
    bool FFailed = false;
};

void CheckedMode(TReader& AIn) {
    std::vector<TArg> Args(AIn.Take<uint8_t>() % 9);
    for (TArg& A : Args) {
        A = MakeArg(AIn);
    }
    TModel Model(Args);
    for (int Piece = 0; Piece < 12 && AIn.Size() > 0; ++Piece) {
        const uint8_t What = AIn.Take<uint8_t>();
        switch (What % 4) {
        case 0: {
            string Text;
            for (size_t I = What / 4 % 8; I > 0; --I) {
                const char16_t C = static_cast<char16_t>(0x20 + AIn.Take<uint8_t>() % 0x5F);
                Text.push_back(C == u'%' ? u'#' : C);
            }
            Model.Literal(Text);
            break;
        }
        case 1:
            Model.Percent();
            break;
        default:
            Model.Directive(AIn);
            break;
        }
        if (Model.Failed()) {
            break;
        }
    }
    const std::vector<TVarRec> Records = RecordsOf(Args);
    try {
        const string Result = OrvoFormat(Model.Format(), TVarRecs(Records));
        Check(!Model.Failed() && Result == Model.Expected());
    } catch (const EConvertError&) {
        Check(Model.Failed());
    }
}

// ---- Raw mode ----------------------------------------------------------------

void RawMode(TReader& AIn) {
    const uint8_t Count = AIn.Take<uint8_t>() % 9;
    std::vector<string> Strings; // the string arguments point into this
    Strings.reserve(Count);
    std::vector<TVarRec> Args;
    for (uint8_t I = 0; I < Count; ++I) {
        switch (AIn.Take<uint8_t>() % 9) {
        case 0:
            Args.emplace_back(AIn.Take<int32_t>() % 2000);
            break; // small: widths via "*"
        case 1:
            Args.emplace_back(AIn.Take<int32_t>());
            break;
        case 2:
            Args.emplace_back(AIn.Take<int64_t>());
            break;
        case 3:
            Args.emplace_back(AIn.Take<uint64_t>());
            break;
        case 4:
            Args.emplace_back(AIn.Take<double>());
            break;
        case 5: {
            const uint8_t Length = AIn.Take<uint8_t>() % 16;
            string S;
            for (uint8_t J = 0; J < Length; ++J) {
                S.push_back(static_cast<char16_t>(AIn.Take<uint16_t>()));
            }
            Strings.push_back(std::move(S));
            Args.emplace_back(Strings.back());
            break;
        }
        case 6:
            Args.emplace_back(static_cast<char16_t>(AIn.Take<uint16_t>()));
            break;
        case 7:
            Args.emplace_back(reinterpret_cast<const void*>(AIn.Take<uintptr_t>()));
            break;
        default:
            Args.emplace_back(static_cast<bool>(AIn.Take<uint8_t>() & 1));
            break;
        }
    }
    // The format text: bytes below 0x80 as they are (so seeds stay readable),
    // others paired into UTF-16 code units.
    string Format;
    while (AIn.Size() > 0) {
        const uint8_t B = AIn.Take<uint8_t>();
        if (B < 0x80 || AIn.Size() == 0) {
            Format.push_back(B);
        } else {
            Format.push_back(static_cast<char16_t>((B << 8) | AIn.Take<uint8_t>()));
        }
    }
    try {
        const string Result = OrvoFormat(Format, TVarRecs(Args));
        // Every literal character and field lands in the result; a result far
        // beyond the limits of width and precision would mean a runaway.
        Check(Result.size() <= Format.size() + Args.size() * 2100000);
    } catch (const EConvertError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    TReader In(AData, ASize);
    if (In.Take<uint8_t>() & 1) {
        CheckedMode(In);
    } else {
        RawMode(In);
    }
    return 0;
}
