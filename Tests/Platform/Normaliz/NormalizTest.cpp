//===- Tests/Platform/Normaliz/NormalizTest.cpp - The Normaliz module -------------===//
//
// IdnToAscii and its partners with their Windows calling contract, the
// normalisation functions, the module's exports, and the conversion the
// WS2_32 resolver receives, observed through its seam (never the network:
// the observed lookups are numeric-only and fail before any query).
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Normaliz.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Normaliz/NormalizLabels.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Utf.h"
#include "Orvo/Platform/Ws2_32.h"
#include "Support/PunycodeSamples.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <latch>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Orvo::Win;

namespace {

using TIdnFn = int32_t (*)(DWORD, const WCHAR*, int32_t, WCHAR*, int32_t);

/// The two-call protocol: the size, then the conversion. AError gets the
/// last error of a failed call (0 on success).
std::u16string Convert(TIdnFn AFn, DWORD AFlags, std::u16string_view AText, DWORD& AError) {
    // Both values are cleared first, so success reports 0 and a failure reports what this call
    // set, not an older error.
    AError = 0;
    SetLastError(0);
    // The explicit count lets a NUL inside the text reach the function, and it means that no
    // terminator is converted or counted.
    const int32_t Size = AFn(AFlags, AText.data(), static_cast<int32_t>(AText.size()), nullptr, 0);
    if (Size == 0) {
        AError = GetLastError();
        return {};
    }
    // The buffer is exactly as large as the first call asked for, so a second call that needs one
    // unit more fails here.
    std::u16string Out(static_cast<size_t>(Size), u'#');
    const int32_t Written =
        AFn(AFlags, AText.data(), static_cast<int32_t>(AText.size()), Out.data(), Size);
    // 0xFFFFFFFF marks a second call that succeeded with another size than the first. It is
    // nonzero, so the wrappers below treat it as a failure too.
    if (Written != Size) {
        AError = Written == 0 ? GetLastError() : 0xFFFFFFFFu;
        return {};
    }
    return Out;
}

// A refusal comes back as a marker text, so one comparison can check accepted and refused names
// alike.
std::u16string ToAscii(std::u16string_view AText, DWORD AFlags = 0) {
    DWORD Error = 0;
    std::u16string Out = Convert(&IdnToAscii, AFlags, AText, Error);
    return Error ? u"<refused>" : Out;
}

// The converted text is dropped; 0 means that the name was accepted.
DWORD AsciiError(std::u16string_view AText, DWORD AFlags = 0) {
    DWORD Error = 0;
    Convert(&IdnToAscii, AFlags, AText, Error);
    return Error;
}

std::u16string ToUnicode(std::u16string_view AText, DWORD AFlags = 0) {
    DWORD Error = 0;
    std::u16string Out = Convert(&IdnToUnicode, AFlags, AText, Error);
    return Error ? u"<refused>" : Out;
}

// Cuts each unit down to one char, so the text survives only if it is ASCII. The callers pass
// ASCII names and results.
std::string Narrow(std::u16string_view AText) {
    return std::string(AText.begin(), AText.end());
}

} // namespace

// ---- Conversions ---------------------------------------------------------------------

TEST(NormalizIdn, ConvertsNamesAndKeepsAsciiLabelsAsGiven) {
    // Back can differ from Unicode because mapping loses information: the capital B of the second
    // row returns as b, while Example.COM, an ASCII label pair, keeps its case both ways.
    struct TCase {
        const char* Why;
        std::u16string_view Unicode;
        std::u16string_view Ascii;
        std::u16string_view Back; // IdnToUnicode of Ascii
    } const kCases[] = {
        {"the classic", u"b\u00FCcher.example", u"xn--bcher-kva.example", u"b\u00FCcher.example"},
        {"ASCII labels keep their case", u"B\u00FCcher.Example.COM", u"xn--bcher-kva.Example.COM",
         u"b\u00FCcher.Example.COM"},
        {"an all-ASCII name is itself", u"Www.Example.COM", u"Www.Example.COM", u"Www.Example.COM"},
        {"ideographic full stop separates labels", u"b\u00FCcher\u3002de", u"xn--bcher-kva.de",
         u"b\u00FCcher.de"},
        {"a final dot stays", u"b\u00FCcher.de.", u"xn--bcher-kva.de.", u"b\u00FCcher.de."},
        {"mapping: full-width letters", u"\uFF21\uFF22\u00E7.test", u"xn--ab-5ia.test",
         u"ab\u00E7.test"},
        {"non-transitional: sharp s kept", u"stra\u00DFe.de", u"xn--strae-oqa.de",
         u"stra\u00DFe.de"},
        {"a Greek final sigma kept", u"\u03B1\u03C2.gr", u"xn--mxa8a.gr", u"\u03B1\u03C2.gr"},
        {"right-to-left label", u"\u05E9\u05DC\u05D5\u05DD.il", u"xn--9dbne9b.il",
         u"\u05E9\u05DC\u05D5\u05DD.il"},
    };
    for (const TCase& C : kCases) {
        SCOPED_TRACE(C.Why);
        EXPECT_EQ(ToAscii(C.Unicode), C.Ascii);
        // Starts from the table's ASCII form and not from the computed one, so an error in one
        // direction does not disturb the check of the other.
        EXPECT_EQ(ToUnicode(C.Ascii), C.Back);
    }
}

TEST(NormalizIdn, RefusedNamesSetInvalidName) {
    const std::u16string Long64(64, u'a');
    // The second row is only 61 units as typed. Encoded it needs xn--, the 60 letters, a delimiter
    // and at least one digit, so 66 or more, which is over the limit of 63.
    struct TCase {
        const char* Why;
        std::u16string Name;
        DWORD Flags;
    } const kCases[] = {
        {"a label over 63 characters", Long64 + u".example", 0},
        {"an encoded label over 63 characters", u"\u00FC" + std::u16string(60, u'a') + u".de", 0},
        {"a private-use code point", u"a\uE000b.example", 0},
        {"a line separator", u"a\u2028b.example", 0},
        {"bidi: a left-to-right letter in a right-to-left label", u"\u05D0a.example", 0},
        {"bidi: a digit-first label beside a right-to-left one", u"1a.\u05D0\u05D1", 0},
        {"a joiner out of context", u"a\u200Db.example", 0},
        {"an empty label", u"a..b\u00FC", 0},
        {"hyphens in places three and four", u"ab--\u00FC.de", 0},
        {"an unassigned code point", u"a\u0378b.test", 0},
        {"STD3: an underscore", u"a_b.example", IDN_USE_STD3_ASCII_RULES},
        {"STD3: a space beside other characters", u"\u00FC b.example", IDN_USE_STD3_ASCII_RULES},
        {"a bogus encoded label", u"xn--a.example", 0},
        {"the empty name", u"", 0},
    };
    for (const TCase& C : kCases) {
        SCOPED_TRACE(C.Why);
        EXPECT_EQ(AsciiError(C.Name, C.Flags), ERROR_INVALID_NAME);
    }
    // Without the STD3 rules the underscore is allowed, and the label kept.
    EXPECT_EQ(ToAscii(u"a_b.example"), u"a_b.example");
}

TEST(NormalizIdn, AsciiNamesAreJudgedAsIcuJudgesThem) {
    // Names of ASCII characters are checked without ICU; ICU's UTS #46
    // ToASCII with the same options is the reference, on random names built
    // from the characters that matter to the rules (and long ones).
    constexpr uint32_t kOptions = UIDNA_NONTRANSITIONAL_TO_ASCII |
                                  UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI |
                                  UIDNA_CHECK_CONTEXTJ;
    // ICU functions do nothing when the error code already holds a failure, so one check after
    // both opens covers them both.
    UErrorCode Open = U_ZERO_ERROR;
    UIDNA* const Plain = uidna_openUTS46(kOptions, &Open);
    UIDNA* const Std3 = uidna_openUTS46(kOptions | UIDNA_USE_STD3_RULES, &Open);
    ASSERT_TRUE(U_SUCCESS(Open));
    // The order matters: the first five characters are the letters, the hyphen, the dot and the
    // underscore, and some rounds draw from these alone.
    const std::u16string_view kAlphabet = u"aA-._0 z9\x01\x7f";
    // A fixed seed gives the same names on each run, so a failure can be repeated.
    std::mt19937 Random(20261224);
    for (int32_t Round = 0; Round < 20000; ++Round) {
        // Every tenth round makes a long name of 230 to 269 units; the others have 0 to 13, which
        // includes the empty name.
        const size_t Length = Round % 10 == 0 ? 230 + Random() % 40 : Random() % 14;
        std::u16string Name;
        for (size_t I = 0; I < Length; ++I) {
            // Every third round uses only the first five characters, which makes empty labels and
            // badly placed hyphens frequent.
            Name.push_back(kAlphabet[Random() % (Round % 3 == 0 ? 5 : kAlphabet.size())]);
        }
        // The random units are overwritten here. Dots at 63, 127, 191 and 255 keep each label
        // within its limit, so the total length decides whether the name is accepted.
        if (Length > 200) {
            for (size_t I = 0; I < Name.size(); ++I) {
                Name[I] = I % 64 == 63 ? u'.' : u'a'; // labels of 63, near the name limit
            }
        }
        for (const bool WithStd3 : {false, true}) {
            SCOPED_TRACE(Narrow(Name) + (WithStd3 ? " (STD3)" : ""));
            char16_t Out[1024];
            UErrorCode Error = U_ZERO_ERROR;
            UIDNAInfo Info = UIDNA_INFO_INITIALIZER;
            uidna_nameToASCII(WithStd3 ? Std3 : Plain, Name.data(),
                              static_cast<int32_t>(Name.size()), Out, 1024, &Info, &Error);
            // ICU reports a broken rule in Info.errors while Error still says success, so both
            // must be looked at.
            const bool IcuAccepts = U_SUCCESS(Error) && Info.errors == 0 && !Name.empty() &&
                                    Name.find(u'\0') == std::u16string::npos;
            const DWORD Flags = WithStd3 ? IDN_USE_STD3_ASCII_RULES : 0;
            // An accepted ASCII name must come back as typed. ICU's own output is not compared,
            // because ICU lower-cases it.
            EXPECT_EQ(ToAscii(Name, Flags), IcuAccepts ? Name : u"<refused>");
        }
    }
    uidna_close(Plain);
    uidna_close(Std3);
}

namespace {

/// ICU's UTS #46 ToASCII with the module's options, or "<refused>".
std::u16string IcuToAscii(std::u16string_view AText) {
    // Opened on the first call and kept for the rest of the run, since the test below asks ICU for
    // thousands of names.
    static UIDNA* const kIdna = [] {
        UErrorCode Error = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE |
                                   UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
                               &Error);
    }();
    char16_t Out[512];
    UErrorCode Error = U_ZERO_ERROR;
    UIDNAInfo Info = UIDNA_INFO_INITIALIZER;
    const int32_t Length = uidna_nameToASCII(
        kIdna, AText.data(), static_cast<int32_t>(AText.size()), Out, 512, &Info, &Error);
    return U_SUCCESS(Error) && Info.errors == 0 ? std::u16string(Out, static_cast<size_t>(Length))
                                                : u"<refused>";
}

/// The labels of a name, split at its dots.
std::vector<std::u16string> Labels(std::u16string_view AName) {
    // Starting with one empty label means that n dots give n + 1 labels: a name without a dot
    // gives one, and a final dot leaves an empty last label.
    std::vector<std::u16string> Result(1);
    for (const char16_t C : AName) {
        if (C == u'.') {
            Result.emplace_back();
        } else {
            Result.back().push_back(C);
        }
    }
    return Result;
}

/// The second call of the protocol with a buffer of exactly ASize units and
/// sentinels behind it, which must stay untouched.
std::u16string SecondCall(std::u16string_view AText, int32_t ASize) {
    // Eight extra units stand behind the part the function is told about. 0xFDD0 is a
    // noncharacter, which a converted name cannot contain.
    std::vector<WCHAR> Out(static_cast<size_t>(ASize) + 8, 0xFDD0);
    const int32_t Written =
        IdnToAscii(0, AText.data(), static_cast<int32_t>(AText.size()), Out.data(), ASize);
    for (size_t I = static_cast<size_t>(ASize); I < Out.size(); ++I) {
        EXPECT_EQ(Out[I], 0xFDD0) << "written past the buffer at " << I;
    }
    // This marker differs from the one IcuToAscii returns, so a failed call cannot match a refusal
    // by ICU.
    return Written == ASize ? std::u16string(Out.data(), static_cast<size_t>(ASize)) : u"<failed>";
}

} // namespace

TEST(NormalizIdn, EveryUnitOfTheNameIsSeen) {
    // Names of every length up to 40 units with one unit changed at each
    // place: what the conversion looks for, and what the second call
    // compares and copies, must be found wherever it stands.
    for (size_t Length = 1; Length <= 40; ++Length) {
        std::u16string Name;
        for (size_t I = 0; I < Length; ++I) {
            // Dots stand at 9, 19, 29 and 39, so the unit at index At belongs to label At / 10.
            // The label swap further down relies on this.
            Name.push_back(I % 10 == 9 ? u'.' : static_cast<char16_t>(u'a' + I % 26));
        }
        // The result has many lengths too, and fills its buffer exactly.
        std::u16string Wide = Name;
        // A non-ASCII first unit forces the first label to be encoded, which makes the result
        // longer than the name.
        Wide[0] = 0xFC;
        const int32_t WideSize =
            IdnToAscii(0, Wide.data(), static_cast<int32_t>(Length), nullptr, 0);
        EXPECT_EQ(SecondCall(Wide, WideSize), IcuToAscii(Wide)) << Length;
        for (size_t At = 0; At < Length; ++At) {
            // Dots are left alone so that each change stays within one label and the label
            // numbering holds.
            if (Name[At] == u'.') {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "length " << Length << ", unit " << At);
            std::u16string Changed = Name;
            // A lone lead surrogate: a letter, a dot or the end follows it, never a trail
            // surrogate. This has its own error code, apart from the one for broken naming rules.
            Changed[At] = 0xD800;
            EXPECT_EQ(AsciiError(Changed), ERROR_NO_UNICODE_TRANSLATION);
            if (At + 1 < Length) { // a final NUL is the terminator
                Changed[At] = u'\0';
                EXPECT_EQ(AsciiError(Changed), ERROR_INVALID_NAME);
            }
            Changed[At] = 0xFC;
            EXPECT_EQ(ToAscii(Changed), IcuToAscii(Changed));
            Changed[At] = u'Q';
            EXPECT_EQ(ToAscii(Changed), Changed);
            // A capital beside a label that ICU converts: its label is kept as given.
            const size_t Other = At < 10 ? 10 : 0;
            if (Other < Length && Name[Other] != u'.') {
                std::u16string Mixed = Changed;
                Mixed[Other] = 0xFC;
                // ICU would lower-case the Q, so it is asked about the name with a q, and the
                // label at At is then taken from the mixed name. For At = 3 and Other = 10, label
                // 0 keeps its Q and label 1 is ICU's encoding.
                std::u16string Lower = Mixed;
                Lower[At] = u'q';
                auto Expected = Labels(IcuToAscii(Lower));
                Expected[At / 10] = Labels(Mixed)[At / 10];
                std::u16string Joined;
                for (size_t L = 0; L < Expected.size(); ++L) {
                    Joined += (L ? u"." : u"") + Expected[L];
                }
                EXPECT_EQ(ToAscii(Mixed), Joined);
            }
            // A name changed between the two calls is converted anew, not
            // answered from the first call.
            for (const std::u16string& First : {Name, Wide}) {
                std::u16string Second = First;
                // A z becomes y and anything else becomes z, so the second name always differs
                // from the first in exactly one unit.
                Second[At] = Second[At] == u'z' ? u'y' : u'z';
                const int32_t Size =
                    IdnToAscii(0, First.data(), static_cast<int32_t>(Length), nullptr, 0);
                const std::u16string Expected = IcuToAscii(Second);
                // The new name may need another size than the one just reported. If it fits, the
                // call gets ample room and must give the new result; if not, it gets exactly the
                // old size and must fail.
                const bool Fits = Expected.size() <= static_cast<size_t>(Size);
                WCHAR Out[512];
                const int32_t Written = IdnToAscii(0, Second.data(), static_cast<int32_t>(Length),
                                                   Out, Fits ? 512 : Size);
                if (Fits) {
                    EXPECT_EQ(std::u16string(Out, static_cast<size_t>(Written)), Expected);
                } else {
                    EXPECT_EQ(Written, 0);
                }
            }
        }
    }
}

// The ASCII form has 21 units, 13 for the encoded label and 8 for .example. With an input length
// of -1 the terminator counts too, which makes 22.
TEST(NormalizIdn, CallingContract) {
    const std::u16string Name = u"b\u00FCcher.example";
    // -1: NUL-terminated, the terminator converted and counted.
    EXPECT_EQ(IdnToAscii(0, Name.c_str(), -1, nullptr, 0), 22);
    // Filling with a visible character before each call shows which units the call wrote.
    WCHAR Out[32];
    std::fill(std::begin(Out), std::end(Out), u'#');
    ASSERT_EQ(IdnToAscii(0, Name.c_str(), -1, Out, 32), 22);
    EXPECT_EQ(std::u16string(Out), u"xn--bcher-kva.example");
    // A counted input without the terminator gives none.
    std::fill(std::begin(Out), std::end(Out), u'#');
    ASSERT_EQ(IdnToAscii(0, Name.data(), static_cast<int32_t>(Name.size()), Out, 21), 21);
    // The first unit behind the 21 written ones still holds the filling, so no terminator was
    // added.
    EXPECT_EQ(Out[21], u'#');

    // Each row breaks one rule and keeps the other arguments valid, so the error code can be put
    // down to that rule. The first row offers 21 units where 22 are needed.
    struct TCase {
        const char* Why;
        const WCHAR* Input;
        int32_t InputLength;
        WCHAR* Output;
        int32_t OutputLength;
        DWORD Flags;
        DWORD Error;
    } const kCases[] = {
        {"one unit short", Name.c_str(), -1, Out, 21, 0, ERROR_INSUFFICIENT_BUFFER},
        {"null input", nullptr, 3, Out, 32, 0, ERROR_INVALID_PARAMETER},
        {"input length below -1", Name.c_str(), -2, Out, 32, 0, ERROR_INVALID_PARAMETER},
        {"negative output size", Name.c_str(), -1, Out, -1, 0, ERROR_INVALID_PARAMETER},
        {"null output with a size", Name.c_str(), -1, nullptr, 5, 0, ERROR_INVALID_PARAMETER},
        {"unknown flags", Name.c_str(), -1, Out, 32, 0x10, ERROR_INVALID_FLAGS},
        {"an unpaired surrogate", u"a\xD800z.de", -1, Out, 32, 0, ERROR_NO_UNICODE_TRANSLATION},
        {"a NUL inside the counted text", u"a\0b.de", 6, Out, 32, 0, ERROR_INVALID_NAME},
    };
    for (const TCase& C : kCases) {
        SCOPED_TRACE(C.Why);
        // Clears the error of the previous row, which could otherwise satisfy the check when two
        // neighbouring rows expect the same code.
        SetLastError(0);
        EXPECT_EQ(IdnToAscii(C.Flags, C.Input, C.InputLength, C.Output, C.OutputLength), 0);
        EXPECT_EQ(GetLastError(), C.Error);
    }
}

TEST(NormalizIdn, UnicodeAndNameprepForms) {
    // ToUnicode decodes "xn--" labels, whatever their case, and keeps others.
    EXPECT_EQ(ToUnicode(u"XN--BCHER-KVA.Example"), u"b\u00FCcher.Example");
    // The bad encoding makes the whole name fail; it is not passed through as plain text.
    EXPECT_EQ(ToUnicode(u"xn--a.example"), u"<refused>");
    // Nameprep maps and lower-cases, and leaves encoded labels encoded.
    DWORD Error = 0;
    // IdnToUnicode keeps an ASCII label as typed, but this form lower-cases it: De comes back as
    // de, and the encoded label loses its capitals without being decoded.
    EXPECT_EQ(Convert(&IdnToNameprepUnicode, 0, u"B\u00DCcher.XN--BCHER-KVA.De", Error),
              u"b\u00FCcher.xn--bcher-kva.de");
    EXPECT_EQ(Error, 0u);
}

TEST(NormalizIdn, AllowUnassignedLetsUnassignedCodePointsThrough) {
    // U+0378 is unassigned; Python's punycode codec gives "ab-g4b" for a, U+0378, b.
    EXPECT_EQ(AsciiError(u"a\u0378b.test"), ERROR_INVALID_NAME);
    // The label that gets encoded is mapped to small letters first, while Test, which needs no
    // encoding, keeps its capital.
    EXPECT_EQ(ToAscii(u"A\u0378B.Test", IDN_ALLOW_UNASSIGNED), u"xn--ab-g4b.Test");
    EXPECT_EQ(ToUnicode(u"xn--ab-g4b.test"), u"<refused>");
    EXPECT_EQ(ToUnicode(u"xn--ab-g4b.test", IDN_ALLOW_UNASSIGNED), u"a\u0378b.test");
    // The other characters must still pass the rules, and assigned names convert as before.
    EXPECT_EQ(AsciiError(u"a\u0378\uE000.test", IDN_ALLOW_UNASSIGNED), ERROR_INVALID_NAME);
    EXPECT_EQ(ToAscii(u"b\u00FCcher.example", IDN_ALLOW_UNASSIGNED), u"xn--bcher-kva.example");
}

TEST(NormalizIdn, AllowUnassignedRelaxesNothingElse) {
    // U+0590 is unassigned, right-to-left by default; U+0378 left-to-right.
    const std::u16string Long50(50, u'a');
    struct TCase {
        const char* Why;
        std::u16string_view Name;
        std::u16string_view Ascii; // with IDN_ALLOW_UNASSIGNED; empty: refused
    } const kCases[] = {
        {"an encoded label that decodes to ASCII", u"xn--paypal-.com", u""},
        {"the same under another label", u"www.xn--google-.com", u""},
        {"the shortest such label", u"xn--a-.b", u""},
        {"a non-canonical encoding (a delimiter first) of U+0378", u"xn---zva.test", u""},
        {"bidi across labels", u"1a.\u05D0", u""},
        {"bidi across labels, the letter unassigned", u"1a.\u0590", u""},
        {"bidi within a label, the letter unassigned", u"\u05D0\u0378.example", u""},
        {"a right-to-left unassigned letter among its own", u"\u05D0\u0590.il", u"xn--bcb1k.il"},
        {"a joiner out of context beside an unassigned one", u"a\u0378\u200Db.test", u""},
        {"a default-ignorable unassigned code point", u"a\u2065b.test", u""},
        {"an unassigned code point with a disallowed one", u"a\u0378\uE000.test", u""},
        {"hyphens in places three and four", u"ab--\u0378.test", u""},
        {"a leading hyphen", u"-\u0378.test", u""},
    };
    for (const TCase& C : kCases) {
        SCOPED_TRACE(C.Why);
        const std::u16string Expected = C.Ascii.empty() ? u"<refused>" : std::u16string(C.Ascii);
        EXPECT_EQ(ToAscii(C.Name, IDN_ALLOW_UNASSIGNED), Expected);
        // Every row must be refused without the flag, including the one that the flag lets
        // through.
        EXPECT_EQ(ToAscii(C.Name), u"<refused>");
        if (C.Ascii.empty()) {
            // The other direction must refuse the name too, so that the flag does not let it
            // through as readable text.
            EXPECT_EQ(ToUnicode(C.Name, IDN_ALLOW_UNASSIGNED), u"<refused>");
        } else {
            // The accepted row must also decode to the name it came from.
            EXPECT_EQ(ToUnicode(C.Ascii, IDN_ALLOW_UNASSIGNED), C.Name);
        }
    }
    // The lengths DNS allows bind the real encoding: 50 letters and U+0378
    // give a label of 59 characters, 60 letters one of 69.
    EXPECT_EQ(ToAscii(Long50 + u"\u0378.test", IDN_ALLOW_UNASSIGNED),
              u"xn--" + Long50 + u"-4x5a.test");
    // The delimiter and the digits count towards the 63 characters, so a label that is 61 units as
    // typed is refused.
    EXPECT_EQ(ToAscii(std::u16string(60, u'a') + u"\u0378.test", IDN_ALLOW_UNASSIGNED),
              u"<refused>");
    // A name holding a stand-in the module uses is converted all the same.
    EXPECT_EQ(ToUnicode(ToAscii(u"\uA500\u0378.test", IDN_ALLOW_UNASSIGNED), IDN_ALLOW_UNASSIGNED),
              u"\uA500\u0378.test");
}

namespace {

// The STD3 option is not included, because IcuName adds it for the second of its two instances.
constexpr uint32_t kUts46Options = UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI |
                                   UIDNA_CHECK_CONTEXTJ;

/// ICU's UTS #46 result for a whole name, or "<refused>".
std::u16string IcuName(bool AToAscii, bool AStd3, std::u16string_view AText) {
    // Indexed by AStd3: false picks the first instance, true the one with the STD3 rules.
    static UIDNA* const kIdna[2] = {[] {
                                        UErrorCode Error = U_ZERO_ERROR;
                                        return uidna_openUTS46(kUts46Options, &Error);
                                    }(),
                                    [] {
                                        UErrorCode Error = U_ZERO_ERROR;
                                        return uidna_openUTS46(kUts46Options | UIDNA_USE_STD3_RULES,
                                                               &Error);
                                    }()};
    char16_t Out[1024];
    UErrorCode Error = U_ZERO_ERROR;
    UIDNAInfo Info = UIDNA_INFO_INITIALIZER;
    const auto Length = static_cast<int32_t>(AText.size());
    const int32_t Written =
        AToAscii
            ? uidna_nameToASCII(kIdna[AStd3], AText.data(), Length, Out, 1024, &Info, &Error)
            : uidna_nameToUnicode(kIdna[AStd3], AText.data(), Length, Out, 1024, &Info, &Error);
    return U_SUCCESS(Error) && Info.errors == 0 ? std::u16string(Out, static_cast<size_t>(Written))
                                                : u"<refused>";
}

bool IsUnassignedPoint(char32_t C) {
    // ICU reports noncharacters as unassigned as well. They can never be assigned, so they are
    // taken out here.
    return u_charType(static_cast<UChar32>(C)) == U_UNASSIGNED &&
           !U_IS_UNICODE_NONCHAR(static_cast<UChar32>(C));
}

std::u32string PointsOf(std::u16string_view AText) {
    std::u32string Result;
    for (size_t I = 0; I < AText.size();) {
        UChar32 C = 0;
        U16_NEXT(AText.data(), I, AText.size(), C);
        Result.push_back(static_cast<char32_t>(C));
    }
    return Result;
}

std::u16string UnitsOf(std::u32string_view APoints) {
    std::u16string Result;
    for (const char32_t C : APoints) {
        // Code points from 0x10000 up need two units, so this is the reverse of PointsOf.
        if (C >= 0x10000) {
            Result.push_back(U16_LEAD(C));
            Result.push_back(U16_TRAIL(C));
        } else {
            Result.push_back(static_cast<char16_t>(C));
        }
    }
    return Result;
}

/// The test's own stand-ins (other characters than the module's): assigned,
/// inert letters of the unassigned code point's bidi class; 0 for a
/// default-ignorable one, which must be refused.
char32_t OracleStandIn(char32_t C) {
    // Such characters may not be replaced by a letter: ICU would then accept a name that has to be
    // refused. The 0 tells OracleName so.
    if (u_hasBinaryProperty(static_cast<UChar32>(C), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
        return 0;
    }
    switch (u_charDirection(static_cast<UChar32>(C))) {
    case U_LEFT_TO_RIGHT:
        return 0xA510;
    case U_RIGHT_TO_LEFT:
        return 0x0810;
    case U_RIGHT_TO_LEFT_ARABIC:
        return 0x0790;
    case U_EUROPEAN_NUMBER_TERMINATOR:
        return 0x20B0;
    default:
        return 0;
    }
}
// The order is left-to-right, right-to-left, Arabic, terminator. A test below picks the entries by
// index and expects those classes.
constexpr char32_t kOracleStandIns[] = {0xA510, 0x0810, 0x0790, 0x20B0};

/// What the oracle expects of a name: whether it holds unassigned code
/// points (itself or in an "xn--" label), and the name with the oracle's
/// stand-ins in their place (empty when one has none, or an "xn--" label
/// that holds them is not the canonical encoding).
struct TOracleName {
    bool HasUnassigned = false;
    std::u16string StandIn;
    // The replaced code points in the order in which they stand in the name; PutBack needs that
    // order.
    std::u32string Originals;
};

TOracleName OracleName(std::u16string_view AName) {
    TOracleName Result;
    // Once false it stays false: a single label without a usable replacement spoils the whole
    // name.
    bool Usable = true;
    // Works on its own copy and returns it, but also records each original in Result, so the
    // labels must be handled from left to right.
    const auto Replace = [&](std::u32string APoints) {
        for (char32_t& C : APoints) {
            if (IsUnassignedPoint(C)) {
                Result.HasUnassigned = true;
                Result.Originals.push_back(C);
                C = OracleStandIn(C);
                Usable = Usable && C != 0;
            }
        }
        return APoints;
    };
    size_t Start = 0;
    // Runs one step past the last unit, so the last label is handled like the others although no
    // dot closes it.
    for (size_t I = 0; I <= AName.size(); ++I) {
        if (I < AName.size() && !Linux::Idn::IsLabelDot(AName[I])) {
            continue;
        }
        const std::u16string_view Label = AName.substr(Start, I - Start);
        std::u16string Lower(Label);
        // Only ASCII letters are lowered: the prefix and the digits of an encoded label mean the
        // same in either case.
        for (char16_t& C : Lower) {
            C = C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C;
        }
        std::u32string Decoded;
        std::u16string Again;
        // An encoded label is opened only if it decodes and holds an unassigned code point. Any
        // other label goes to ICU as typed, with its faults, so that ICU judges it.
        if (Lower.size() >= 4 && Lower.compare(0, 4, u"xn--") == 0 &&
            Linux::Idn::PunycodeDecode(std::u16string_view(Lower).substr(4), Decoded) &&
            std::any_of(Decoded.begin(), Decoded.end(), IsUnassignedPoint)) {
            // Encoding the decoded code points must give the same digits again. If not, the label
            // is not in its canonical form and the name has to be refused.
            Usable = Usable && Linux::Idn::PunycodeEncode(Decoded, Again) &&
                     Again == std::u16string_view(Lower).substr(4);
            Linux::Idn::PunycodeEncode(Replace(Decoded), Again);
            Result.StandIn += u"xn--" + Again;
        } else {
            Result.StandIn += UnitsOf(Replace(PointsOf(Label)));
        }
        if (I < AName.size()) {
            // The separator is copied as typed, so ICU sees an ideographic full stop where the
            // name has one.
            Result.StandIn.push_back(AName[I]);
        }
        Start = I + 1;
    }
    if (!Usable) {
        // An empty text is the sign for a refusal; the comparison then expects one without asking
        // ICU.
        Result.StandIn.clear();
    }
    return Result;
}

/// AText with the oracle's stand-ins replaced by AOriginals, in order.
std::u16string PutBack(std::u16string_view AText, std::u32string_view AOriginals) {
    std::u32string Points = PointsOf(AText);
    size_t Next = 0;
    for (char32_t& C : Points) {
        if (std::find(std::begin(kOracleStandIns), std::end(kOracleStandIns), C) !=
            std::end(kOracleStandIns)) {
            C = Next < AOriginals.size() ? AOriginals[Next] : 0xFFFD;
            ++Next;
        }
    }
    // Each original must be used exactly once. Otherwise the marker text makes the caller's
    // comparison fail.
    return Next == AOriginals.size() ? UnitsOf(Points) : u"<stand-ins lost>";
}

// The module keeps the case of ASCII labels and ICU does not, so both sides of a comparison go
// through this first. Only A to Z change.
std::u16string Lowered(std::u16string AText) {
    for (char16_t& C : AText) {
        C = C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C;
    }
    return AText;
}

/// The first unassigned code point at or after AFrom whose bidi class is ADirection.
char32_t FirstUnassigned(char32_t AFrom, UCharDirection ADirection, bool AIgnorable = false) {
    // A plain search through the properties ICU reports at run time, so the test follows the
    // Unicode data in use instead of naming code points that may be assigned later.
    for (char32_t C = AFrom; C <= 0x10FFFF; ++C) {
        if (IsUnassignedPoint(C) && u_charDirection(static_cast<UChar32>(C)) == ADirection &&
            u_hasBinaryProperty(static_cast<UChar32>(C), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ==
                AIgnorable) {
            return C;
        }
    }
    return 0;
}

/// Random host names from the pieces the rules care about: scripts of both
/// directions and both planes, digits of both kinds, joiners with and
/// without their context, combining marks, mapped, ignored and disallowed
/// characters, unassigned code points of every bidi class, the module's own
/// stand-ins, real and fake "xn--" labels, and the four label separators.
class TNameMaker {
public:
    TNameMaker() {
        for (const char32_t C :
             {FirstUnassigned(0x300, U_LEFT_TO_RIGHT), FirstUnassigned(0x10000, U_LEFT_TO_RIGHT),
              FirstUnassigned(0x580, U_RIGHT_TO_LEFT),
              FirstUnassigned(0x600, U_RIGHT_TO_LEFT_ARABIC),
              FirstUnassigned(0x20A0, U_EUROPEAN_NUMBER_TERMINATOR),
              FirstUnassigned(0x2060, U_BOUNDARY_NEUTRAL, true)}) {
            // Each code point found goes into both lists: among all the pieces, and into the short
            // list that Plain draws from on purpose.
            FPieces.push_back(UnitsOf(std::u32string(1, C)));
            FUnassigned.push_back(FPieces.back());
        }
    }

    // Joins one to three labels. About one separator in eight is the ideographic full stop, and
    // about one name in ten ends in a dot.
    std::u16string Name() {
        std::u16string Result;
        const size_t Labels = 1 + FRandom() % 3;
        for (size_t L = 0; L < Labels; ++L) {
            if (L > 0) {
                Result += FRandom() % 8 == 0 ? u"\u3002" : u".";
            }
            Result += Label();
        }
        if (FRandom() % 10 == 0) {
            Result += u".";
        }
        return Result;
    }

private:
    // Joins 1 to AMaxPieces pieces, so AMaxPieces must be above 0. About one draw in six comes
    // from the unassigned code points, which would otherwise be rare among so many pieces.
    std::u16string Plain(size_t AMaxPieces) {
        std::u16string Result;
        const size_t Count = 1 + FRandom() % AMaxPieces;
        for (size_t I = 0; I < Count; ++I) {
            Result += FRandom() % 6 == 0 ? FUnassigned[FRandom() % FUnassigned.size()]
                                         : FPieces[FRandom() % FPieces.size()];
        }
        return Result;
    }

    // Of eight cases, one is a fixed encoded label, one a freshly encoded label and six are plain
    // text.
    std::u16string Label() {
        switch (FRandom() % 8) {
        case 0:
            return std::u16string(kFakeAce[FRandom() % std::size(kFakeAce)]);
        case 1: { // a real encoding, sometimes in capitals or with a digit changed
            std::u16string Encoded;
            // Lowered first, because capitals are kept as they are by the encoder and ICU would
            // not take them as a mapped label. If nothing can be encoded, a harmless letter stands
            // in.
            if (!Linux::Idn::PunycodeEncode(PointsOf(Lowered(Plain(4))), Encoded)) {
                return u"a";
            }
            std::u16string Result = u"xn--" + Encoded;
            // About a quarter of these labels get another last digit, which mostly changes what
            // they decode to. About a quarter of the rest get a capital X to test the prefix in
            // mixed case.
            if (FRandom() % 4 == 0) {
                Result.back() = Result.back() == u'a' ? u'b' : u'a';
            } else if (FRandom() % 4 == 0) {
                Result[0] = u'X';
            }
            return Result;
        }
        default:
            return Plain(4);
        }
    }

    // A mix of good and bad labels: xn--bcher-kva and xn--9dbne9b convert in the tests above,
    // while xn--paypal- and xn--a are refused there.
    static constexpr std::u16string_view kFakeAce[] = {
        u"xn--paypal-",   u"xn--a-",      u"xn---abc",   u"xn--a",     u"xn--",   u"xn--bcher-kva",
        u"XN--BCHER-KVA", u"xn--9dbne9b", u"xn--ab-g4b", u"xn--bcb1k", u"xn--zca"};
    // Some pieces hold two characters, such as a letter with a combining mark, so that valid pairs
    // turn up often. The constructor appends the unassigned code points to this list.
    std::vector<std::u16string> FPieces = {u"a",          u"Q",
                                           u"7",          u"-",
                                           u"\u00FC",     u"e\u0301",
                                           u"\u00DF",     u"\u03C2",
                                           u"\u0436",     u"\u4E2D",
                                           u"\uAC00",     u"\u0915",
                                           u"\u094D",     u"\u200C",
                                           u"\u200D",     u"\u05D0",
                                           u"\u05D1",     u"\u0628",
                                           u"\u0627",     u"\u0660",
                                           u"\u06F0",     u"$",
                                           u"_",          u"\u0300",
                                           u"\uFF41",     u"\u00AD",
                                           u"\uE000",     u"\U00010000",
                                           u"\U0001E900", u"\uA500",
                                           u"\u0800",     u"\u0780",
                                           u"\u20AC",     u"\u2028",
                                           u"\u0E01",     u"\u10D0",
                                           u"\u1200",     u"\u0B95\u0BCD",
                                           u"\u0710",     u"\u0CB0",
                                           u"\u3042",     u"\u0531",
                                           u"\u13A0",     u"\u1780"};
    std::vector<std::u16string> FUnassigned;
    // A fixed seed gives the same series of names in each run, so the round number in a failure
    // message is enough to find the name.
    std::mt19937 FRandom{20270101};
};

} // namespace

// Each name is checked twice against ICU: with no special flag the results must agree directly,
// and with the flag ICU is asked about a name in which assigned letters replace the unassigned
// code points.
TEST(NormalizIdn, AllowUnassignedDiffersFromIcuOnlyInUnassignedCodePoints) {
    TNameMaker Maker;
    int32_t WithUnassigned = 0;
    int32_t AcceptedWithUnassigned = 0;
    for (int32_t Round = 0; Round < 20000; ++Round) {
        const std::u16string Name = Maker.Name();
        const bool Std3 = Round % 3 == 0;
        const DWORD Std3Flag = Std3 ? IDN_USE_STD3_ASCII_RULES : 0;
        SCOPED_TRACE(testing::Message() << "round " << Round << (Std3 ? " (STD3)" : ""));
        const std::u16string IcuAscii = IcuName(true, Std3, Name);
        const std::u16string IcuUnicode = IcuName(false, Std3, Name);
        // Flags 0: ICU's verdict and result (ASCII labels keep their case).
        EXPECT_EQ(Lowered(ToAscii(Name, Std3Flag)), Lowered(IcuAscii));
        EXPECT_EQ(Lowered(ToUnicode(Name, Std3Flag)), Lowered(IcuUnicode));
        const TOracleName Oracle = OracleName(Name);
        const DWORD Allow = Std3Flag | IDN_ALLOW_UNASSIGNED;
        const std::u16string Ascii = ToAscii(Name, Allow);
        const std::u16string Unicode = ToUnicode(Name, Allow);
        // With no unassigned code point in the name the flag must change nothing, so ICU's answer
        // for the original name still counts.
        if (!Oracle.HasUnassigned) {
            EXPECT_EQ(Lowered(Ascii), Lowered(IcuAscii));
            EXPECT_EQ(Lowered(Unicode), Lowered(IcuUnicode));
            continue;
        }
        ++WithUnassigned;
        // Confirms that the name belongs in this branch: without the replacements ICU refuses it.
        EXPECT_EQ(IcuAscii, u"<refused>");
        // The name with stand-ins of the same bidi class, as ICU judges it.
        const std::u16string Expected =
            Oracle.StandIn.empty() ? u"<refused>" : IcuName(false, Std3, Oracle.StandIn);
        const bool Accepted = Expected != u"<refused>";
        EXPECT_EQ(Lowered(Unicode),
                  Accepted ? Lowered(PutBack(Expected, Oracle.Originals)) : u"<refused>");
        EXPECT_EQ(Ascii != u"<refused>",
                  Accepted && IcuName(true, Std3, Oracle.StandIn) != u"<refused>");
        // With no text from ICU to compare, the result is checked by its properties: it is ASCII,
        // it decodes to the Unicode form found above, and converting it again changes nothing.
        if (Ascii != u"<refused>") {
            ++AcceptedWithUnassigned;
            EXPECT_TRUE(IsAsciiText(Ascii));
            EXPECT_EQ(Lowered(ToUnicode(Ascii, Allow)), Lowered(Unicode));
            EXPECT_EQ(ToAscii(Ascii, Allow), Ascii);
        }
    }
    // The generator reaches both outcomes often.
    RecordProperty("NamesWithUnassigned", WithUnassigned);
    RecordProperty("AcceptedWithUnassigned", AcceptedWithUnassigned);
    // These lower bounds keep the test meaningful: if the generator hardly made such names, or
    // nearly all were refused, the comparisons above would prove little.
    EXPECT_GT(WithUnassigned, 3000);
    EXPECT_GT(AcceptedWithUnassigned, 300);
}

TEST(NormalizIdn, StandInsAreInertLettersOfTheirBidiClass) {
    // Every unassigned code point but the default-ignorable ones has a
    // stand-in: non-joining, of combining class 0, and of one of four classes.
    for (char32_t C = 0; C <= 0x10FFFF; ++C) {
        const auto P = static_cast<UChar32>(C);
        if (!IsUnassignedPoint(C) || u_hasBinaryProperty(P, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
            continue;
        }
        // A joining type or combining class of its own would let a code point affect its
        // neighbours, and a plain letter could then not take its place.
        ASSERT_EQ(u_getIntPropertyValue(P, UCHAR_JOINING_TYPE), U_JT_NON_JOINING)
            << static_cast<uint32_t>(C);
        ASSERT_EQ(u_getCombiningClass(P), 0) << static_cast<uint32_t>(C);
        // Fails if the Unicode data in use gives an unassigned code point a bidi class that
        // OracleStandIn does not handle.
        ASSERT_NE(OracleStandIn(C), 0u) << static_cast<uint32_t>(C);
    }
    struct TStandIn {
        char32_t Point;
        UCharDirection Direction;
    };
    std::vector<TStandIn> All;
    for (const auto& Set : Linux::Idn::kStandInSets) {
        All.push_back({Set.Ltr, U_LEFT_TO_RIGHT});
        All.push_back({Set.Rtl, U_RIGHT_TO_LEFT});
        All.push_back({Set.Arabic, U_RIGHT_TO_LEFT_ARABIC});
        All.push_back({Set.Terminator, U_EUROPEAN_NUMBER_TERMINATOR});
    }
    All.push_back({kOracleStandIns[0], U_LEFT_TO_RIGHT});
    All.push_back({kOracleStandIns[1], U_RIGHT_TO_LEFT});
    All.push_back({kOracleStandIns[2], U_RIGHT_TO_LEFT_ARABIC});
    All.push_back({kOracleStandIns[3], U_EUROPEAN_NUMBER_TERMINATOR});
    UErrorCode Error = U_ZERO_ERROR;
    const UNormalizer2* Nfc = unorm2_getNFCInstance(&Error);
    // The first instance tells which pairs compose, this one what a character is mapped to. Both
    // belong to ICU and are not closed here.
    const UNormalizer2* Fold = unorm2_getNFKCCasefoldInstance(&Error);
    ASSERT_TRUE(U_SUCCESS(Error));
    for (const TStandIn& S : All) {
        SCOPED_TRACE(static_cast<uint32_t>(S.Point));
        const auto P = static_cast<UChar32>(S.Point);
        EXPECT_EQ(u_charDirection(P), S.Direction);
        EXPECT_EQ(u_getIntPropertyValue(P, UCHAR_JOINING_TYPE), U_JT_NON_JOINING);
        EXPECT_EQ(u_getCombiningClass(P), 0);
        // Rules out marks, which may not begin a label, and characters that are themselves
        // unassigned in the Unicode data in use.
        EXPECT_EQ(U_GET_GC_MASK(P) & (U_GC_M_MASK | U_GC_CN_MASK), 0u);
        const std::u16string Alone = UnitsOf(std::u32string(1, S.Point));
        // ICU must return the character unchanged, with and without the STD3 rules, or it could
        // not be found again when the originals are put back.
        EXPECT_EQ(IcuName(false, false, Alone), Alone);
        EXPECT_EQ(IcuName(false, true, Alone), Alone);
    }
    // No code point composes with one, and none maps to one but itself.
    for (char32_t C = 0; C <= 0x10FFFF; ++C) {
        // Surrogates are no characters, and the append below would turn one into malformed text.
        if (C >= 0xD800 && C <= 0xDFFF) {
            continue;
        }
        const auto P = static_cast<UChar32>(C);
        char16_t Units[2];
        int32_t Length = 0;
        // Writes one or two units and moves Length on, so Length ends as the size of the input.
        U16_APPEND_UNSAFE(Units, Length, P);
        char16_t Mapped[64];
        UErrorCode MapError = U_ZERO_ERROR;
        const int32_t MappedLength = unorm2_normalize(Fold, Units, Length, Mapped, 64, &MapError);
        // A mapping longer than the buffer would set an error and be caught here.
        ASSERT_TRUE(U_SUCCESS(MapError));
        const std::u32string Points =
            PointsOf(std::u16string_view(Mapped, static_cast<size_t>(MappedLength)));
        for (const TStandIn& S : All) {
            ASSERT_LT(unorm2_composePair(Nfc, static_cast<UChar32>(S.Point), P), 0)
                << static_cast<uint32_t>(C);
            ASSERT_LT(unorm2_composePair(Nfc, P, static_cast<UChar32>(S.Point)), 0)
                << static_cast<uint32_t>(C);
            if (C != S.Point) {
                ASSERT_EQ(Points.find(S.Point), std::u32string::npos) << static_cast<uint32_t>(C);
            }
        }
    }
}

TEST(NormalizIdn, OwnPunycodeMatchesTheRfcSamples) {
    for (const auto& S : TestSupport::kPunycodeSamples) {
        SCOPED_TRACE(S.Name);
        std::u32string CodePoints;
        for (const char16_t* P = S.Unicode; *P; ++P) {
            CodePoints.push_back(*P); // the samples are all in the basic plane
        }
        std::u16string Encoded;
        // Encoding and decoding are each compared with the sample and not only with each other, so
        // two errors that cancel out do not go unseen.
        ASSERT_TRUE(Linux::Idn::PunycodeEncode(CodePoints, Encoded));
        EXPECT_EQ(Encoded, S.Punycode);
        std::u32string Decoded;
        ASSERT_TRUE(Linux::Idn::PunycodeDecode(S.Punycode, Decoded));
        // Decoding gives the code points; the samples' upper-case letters are
        // basic code points, kept as they are.
        EXPECT_EQ(Decoded, CodePoints);
    }
    std::u32string Decoded;
    EXPECT_FALSE(Linux::Idn::PunycodeDecode(u"a-\u00FC", Decoded));    // not a digit
    EXPECT_FALSE(Linux::Idn::PunycodeDecode(u"99999999999", Decoded)); // overflow
}

// ---- Normalisation -------------------------------------------------------------------

TEST(NormalizForms, NormalizeAndTest) {
    // In the fourth row the long s with dot becomes s and U+0307, and the dot below, U+0323, then
    // moves in front because its combining class is lower.
    struct TCase {
        int32_t Form;
        std::u16string_view Input;
        std::u16string_view Output;
    } const kCases[] = {
        {NormalizationC, u"e\u0301", u"\u00E9"},
        {NormalizationD, u"\u00E9", u"e\u0301"},
        {NormalizationKC, u"\uFB01\u2460", u"fi1"},
        {NormalizationKD, u"\u1E9B\u0323", u"\u0073\u0323\u0307"},
        {NormalizationC, u"", u""},
    };
    for (const TCase& C : kCases) {
        SCOPED_TRACE(C.Form);
        const auto Length = static_cast<int32_t>(C.Input.size());
        const int32_t Size = NormalizeString(C.Form, C.Input.data(), Length, nullptr, 0);
        EXPECT_EQ(Size, static_cast<int32_t>(C.Output.size()));
        // The spare unit keeps the buffer size above 0 for the empty row; with a size of 0 the
        // second call would be another size query.
        std::u16string Out(C.Output.size() + 1, u'#');
        EXPECT_EQ(NormalizeString(C.Form, C.Input.data(), Length, Out.data(),
                                  static_cast<int32_t>(Out.size())),
                  Size);
        EXPECT_EQ(Out.substr(0, static_cast<size_t>(Size)), C.Output);
        EXPECT_EQ(
            IsNormalizedString(C.Form, C.Output.data(), static_cast<int32_t>(C.Output.size())),
            kTrue);
        if (C.Input != C.Output) {
            // Text that is not normalised is an answer and not an error. Both return kFalse, so
            // the function must replace the old 99 with ERROR_SUCCESS to let the caller tell them
            // apart.
            SetLastError(99);
            EXPECT_EQ(IsNormalizedString(C.Form, C.Input.data(), Length), kFalse);
            EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        }
    }
    // -1 counts the terminator; a buffer one short is refused.
    EXPECT_EQ(NormalizeString(NormalizationC, u"e\u0301", -1, nullptr, 0), 2);
    WCHAR Out[4] = {};
    SetLastError(0);
    // The composed letter and the terminator need two units and only one is offered.
    EXPECT_EQ(NormalizeString(NormalizationC, u"e\u0301", -1, Out, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(0);
    // 3 is none of the four normalisation forms, so the call fails before the text matters.
    EXPECT_EQ(NormalizeString(3, u"a", -1, Out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    // The same kFalse as for text that is not normalised, but here the last error names a real
    // failure: an unpaired trail surrogate.
    EXPECT_EQ(IsNormalizedString(NormalizationC, u"a\xDC00", -1), kFalse);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

// ---- The module -----------------------------------------------------------------------

TEST(NormalizModule, ExportsTheFiveFunctions) {
    // This test has no fixture to do it, and a module or export hidden earlier in the same process
    // would make the lookups fail.
    ResetModuleHooks();
    const HMODULE Module = LoadLibraryW(u"Normaliz.dll");
    ASSERT_NE(Module, 0u);
    // The exported address must be that of the function itself, so calls through the module and
    // direct calls run the same code.
    EXPECT_EQ(GetProcAddress(Module, "IdnToAscii"), reinterpret_cast<void*>(&IdnToAscii));
    EXPECT_EQ(GetProcAddress(Module, "IdnToUnicode"), reinterpret_cast<void*>(&IdnToUnicode));
    EXPECT_EQ(GetProcAddress(Module, "IdnToNameprepUnicode"),
              reinterpret_cast<void*>(&IdnToNameprepUnicode));
    EXPECT_EQ(GetProcAddress(Module, "NormalizeString"), reinterpret_cast<void*>(&NormalizeString));
    EXPECT_EQ(GetProcAddress(Module, "IsNormalizedString"),
              reinterpret_cast<void*>(&IsNormalizedString));
    EXPECT_EQ(FreeLibrary(Module), kTrue);
    // The script library of older systems does not exist here.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"IdnDL.dll"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(NormalizIdn, ConcurrentConversionsAgree) {
    const std::u16string Names[] = {u"b\u00FCcher.example", u"Www.Example.COM",
                                    u"\u05E9\u05DC\u05D5\u05DD.il", u"\u65E5\u672C\u8A9E.jp"};
    std::vector<std::u16string> Expected;
    for (const auto& N : Names) {
        // The reference results are made on one thread before the others start.
        Expected.push_back(ToAscii(N));
    }
    constexpr int kThreads = 4;
    // Holds the threads until all have arrived, so that their first conversions overlap. The count
    // must equal the number of threads, or they would wait for ever.
    std::latch Start(kThreads);
    std::atomic<int> Mismatches{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < kThreads; ++T) {
        // T is copied because the loop goes on changing it. The rest is captured by reference and
        // outlives the threads, which are joined below.
        Threads.emplace_back([&, T] {
            Start.arrive_and_wait();
            for (int I = 0; I < 200; ++I) {
                // The offset keeps the threads on different names: at I = 0 threads 0 to 3 take
                // names 0 to 3.
                const size_t K = static_cast<size_t>(I + T) % std::size(Names);
                if (ToAscii(Names[K]) != Expected[K] || ToUnicode(Expected[K]).empty()) {
                    ++Mismatches;
                }
            }
        });
    }
    for (auto& T : Threads) {
        T.join();
    }
    EXPECT_EQ(Mismatches.load(), 0);
}

// ---- The resolver's conversion ---------------------------------------------------------

namespace {

std::mutex gSeenLock;
// The names in the order of the lookups. SetUp empties it, so a test sees only its own.
std::vector<std::string> gSeen;

void RecordName(const char* AName) {
    std::lock_guard Guard(gSeenLock);
    // Stores a copy of the text, so the record does not depend on how long AName stays valid.
    gSeen.emplace_back(AName);
}

class NormalizResolverSeam : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA Data{};
        // Windows socket calls need this start first; 0x0202 asks for version 2.2. TearDown makes
        // the matching WSACleanup call.
        ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
        gSeen.clear();
        // The earlier observer is kept so that TearDown can put it back.
        FPrevious = SetResolverNameObserver(&RecordName);
    }
    void TearDown() override {
        SetResolverNameObserver(FPrevious);
        WSACleanup();
    }

    /// A numeric-only lookup: the resolver is handed the name but refuses it
    /// without asking anyone, as the name is not a number.
    static INT NumericOnly(const WCHAR* ANode, int32_t AExtraFlags = 0) {
        ADDRINFOW Hints{};
        // Extra flags are added to the numeric-only one and cannot remove it, so no caller can
        // cause a network query.
        Hints.ai_flags = AI_NUMERICHOST | AExtraFlags;
        ADDRINFOW* Result = nullptr;
        const INT Code = GetAddrInfoW(ANode, nullptr, &Hints, &Result);
        // A result list exists only on success, and then the caller has to free it.
        if (Code == 0) {
            FreeAddrInfoW(Result);
        }
        return Code;
    }

    TResolverNameObserver FPrevious = nullptr;
};

} // namespace

TEST_F(NormalizResolverSeam, TheResolverIsAskedForTheAsciiForm) {
    EXPECT_EQ(NumericOnly(u"b\u00FCcher.example"), WSAHOST_NOT_FOUND);
    EXPECT_EQ(NumericOnly(u"B\u00FCcher.Example"), WSAHOST_NOT_FOUND);
    // A numeric address passes through the conversion unchanged and is the one lookup here that
    // succeeds.
    EXPECT_EQ(NumericOnly(u"127.0.0.1"), 0);
    // The 8-bit form takes UTF-8.
    ADDRINFOA Hints{};
    Hints.ai_flags = AI_NUMERICHOST;
    ADDRINFOA* Result = nullptr;
    // The bytes are UTF-8 for U+65E5 and U+672C, which should reach the resolver as xn--wgv71a.jp.
    EXPECT_EQ(getaddrinfo("\xE6\x97\xA5\xE6\x9C\xAC.jp", nullptr, &Hints, &Result),
              WSAHOST_NOT_FOUND);
    // One entry for each of the four lookups, in order. The capital E of Example is kept, as
    // IdnToAscii keeps it.
    const std::vector<std::string> Expected = {"xn--bcher-kva.example", "xn--bcher-kva.Example",
                                               "127.0.0.1", "xn--wgv71a.jp"};
    EXPECT_EQ(gSeen, Expected);
    // The resolver and IdnToAscii agree on each name.
    for (const std::u16string_view Name : {u"b\u00FCcher.example", u"B\u00FCcher.Example"}) {
        std::string Asked;
        ASSERT_TRUE(ResolverHostName(Name, Asked));
        // Both sides are ASCII, so narrowing loses nothing.
        EXPECT_EQ(Asked, Narrow(ToAscii(Name)));
    }
}

TEST(NormalizIdn, AllThreeConversionsRefuseANulWithinTheCount) {
    // The count is given because a view made from the literal alone would end at the NUL: 11 units
    // before it, the NUL, and 5 after it make 17.
    const std::u16string_view Name(u"b\u00FCcher.test\0.evil", 17);
    for (const TIdnFn Fn : {&IdnToAscii, &IdnToUnicode, &IdnToNameprepUnicode}) {
        for (const DWORD Flags : {DWORD{0}, DWORD{IDN_ALLOW_UNASSIGNED}}) {
            DWORD Error = 0;
            EXPECT_EQ(Convert(Fn, Flags, Name, Error), u"");
            EXPECT_EQ(Error, ERROR_INVALID_NAME);
        }
    }
    // The resolver's conversion refuses it too, ASCII or not.
    std::string Asked = "untouched";
    EXPECT_FALSE(ResolverHostName(std::u16string_view(u"127.0.0.1\0evil.example", 22), Asked));
    EXPECT_EQ(Asked, "");
    EXPECT_FALSE(ResolverHostName(Name, Asked));
}

TEST_F(NormalizResolverSeam, UnconvertibleNamesAreNotFoundAndNeverAsked) {
    EXPECT_EQ(NumericOnly(u"a\uE000.example"), WSAHOST_NOT_FOUND);
    EXPECT_EQ(NumericOnly(u"\u05D0a.example"), WSAHOST_NOT_FOUND);
    // The error came before the resolver was handed anything: the observer saw neither name.
    EXPECT_TRUE(gSeen.empty());
    // With the conversion disabled the name goes as UTF-8, unconverted.
    EXPECT_EQ(NumericOnly(u"b\u00FCcher.example", AI_DISABLE_IDN_ENCODING), WSAHOST_NOT_FOUND);
    // Stops the test here if nothing was recorded, as the next line reads the first entry.
    ASSERT_EQ(gSeen.size(), 1u);
    // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
    // the \xBC escape.
    EXPECT_EQ(gSeen[0], "b\xC3\xBC"
                        "cher.example");
}
