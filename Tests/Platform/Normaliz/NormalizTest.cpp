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
#include "Orvo/Platform/Ws2_32.h"
#include "Support/PunycodeSamples.h"

#include <gtest/gtest.h>
#include <unicode/uidna.h>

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
    AError = 0;
    SetLastError(0);
    const int32_t Size = AFn(AFlags, AText.data(), static_cast<int32_t>(AText.size()), nullptr, 0);
    if (Size == 0) {
        AError = GetLastError();
        return {};
    }
    std::u16string Out(static_cast<size_t>(Size), u'#');
    const int32_t Written =
        AFn(AFlags, AText.data(), static_cast<int32_t>(AText.size()), Out.data(), Size);
    if (Written != Size) {
        AError = Written == 0 ? GetLastError() : 0xFFFFFFFFu;
        return {};
    }
    return Out;
}

std::u16string ToAscii(std::u16string_view AText, DWORD AFlags = 0) {
    DWORD Error = 0;
    std::u16string Out = Convert(&IdnToAscii, AFlags, AText, Error);
    return Error ? u"<refused>" : Out;
}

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

std::string Narrow(std::u16string_view AText) {
    return std::string(AText.begin(), AText.end());
}

} // namespace

// ---- Conversions ---------------------------------------------------------------------

TEST(NormalizIdn, ConvertsNamesAndKeepsAsciiLabelsAsGiven) {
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
        EXPECT_EQ(ToUnicode(C.Ascii), C.Back);
    }
}

TEST(NormalizIdn, RefusedNamesSetInvalidName) {
    const std::u16string Long64(64, u'a');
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
    UErrorCode Open = U_ZERO_ERROR;
    UIDNA* const Plain = uidna_openUTS46(kOptions, &Open);
    UIDNA* const Std3 = uidna_openUTS46(kOptions | UIDNA_USE_STD3_RULES, &Open);
    ASSERT_TRUE(U_SUCCESS(Open));
    const std::u16string_view kAlphabet = u"aA-._0 z9\x01\x7f";
    std::mt19937 Random(20261224);
    for (int32_t Round = 0; Round < 20000; ++Round) {
        const size_t Length = Round % 10 == 0 ? 230 + Random() % 40 : Random() % 14;
        std::u16string Name;
        for (size_t I = 0; I < Length; ++I) {
            Name.push_back(kAlphabet[Random() % (Round % 3 == 0 ? 5 : kAlphabet.size())]);
        }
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
            const bool IcuAccepts = U_SUCCESS(Error) && Info.errors == 0 && !Name.empty() &&
                                    Name.find(u'\0') == std::u16string::npos;
            const DWORD Flags = WithStd3 ? IDN_USE_STD3_ASCII_RULES : 0;
            EXPECT_EQ(ToAscii(Name, Flags), IcuAccepts ? Name : u"<refused>");
        }
    }
    uidna_close(Plain);
    uidna_close(Std3);
}

namespace {

/// ICU's UTS #46 ToASCII with the module's options, or "<refused>".
std::u16string IcuToAscii(std::u16string_view AText) {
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
    std::vector<WCHAR> Out(static_cast<size_t>(ASize) + 8, 0xFDD0);
    const int32_t Written =
        IdnToAscii(0, AText.data(), static_cast<int32_t>(AText.size()), Out.data(), ASize);
    for (size_t I = static_cast<size_t>(ASize); I < Out.size(); ++I) {
        EXPECT_EQ(Out[I], 0xFDD0) << "written past the buffer at " << I;
    }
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
            Name.push_back(I % 10 == 9 ? u'.' : static_cast<char16_t>(u'a' + I % 26));
        }
        // The result has many lengths too, and fills its buffer exactly.
        std::u16string Wide = Name;
        Wide[0] = 0xFC;
        const int32_t WideSize =
            IdnToAscii(0, Wide.data(), static_cast<int32_t>(Length), nullptr, 0);
        EXPECT_EQ(SecondCall(Wide, WideSize), IcuToAscii(Wide)) << Length;
        for (size_t At = 0; At < Length; ++At) {
            if (Name[At] == u'.') {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "length " << Length << ", unit " << At);
            std::u16string Changed = Name;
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
                Second[At] = Second[At] == u'z' ? u'y' : u'z';
                const int32_t Size =
                    IdnToAscii(0, First.data(), static_cast<int32_t>(Length), nullptr, 0);
                const std::u16string Expected = IcuToAscii(Second);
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

TEST(NormalizIdn, CallingContract) {
    const std::u16string Name = u"b\u00FCcher.example";
    // -1: NUL-terminated, the terminator converted and counted.
    EXPECT_EQ(IdnToAscii(0, Name.c_str(), -1, nullptr, 0), 22);
    WCHAR Out[32];
    std::fill(std::begin(Out), std::end(Out), u'#');
    ASSERT_EQ(IdnToAscii(0, Name.c_str(), -1, Out, 32), 22);
    EXPECT_EQ(std::u16string(Out), u"xn--bcher-kva.example");
    // A counted input without the terminator gives none.
    std::fill(std::begin(Out), std::end(Out), u'#');
    ASSERT_EQ(IdnToAscii(0, Name.data(), static_cast<int32_t>(Name.size()), Out, 21), 21);
    EXPECT_EQ(Out[21], u'#');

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
        SetLastError(0);
        EXPECT_EQ(IdnToAscii(C.Flags, C.Input, C.InputLength, C.Output, C.OutputLength), 0);
        EXPECT_EQ(GetLastError(), C.Error);
    }
}

TEST(NormalizIdn, UnicodeAndNameprepForms) {
    // ToUnicode decodes "xn--" labels, whatever their case, and keeps others.
    EXPECT_EQ(ToUnicode(u"XN--BCHER-KVA.Example"), u"b\u00FCcher.Example");
    EXPECT_EQ(ToUnicode(u"xn--a.example"), u"<refused>");
    // Nameprep maps and lower-cases, and leaves encoded labels encoded.
    DWORD Error = 0;
    EXPECT_EQ(Convert(&IdnToNameprepUnicode, 0, u"B\u00DCcher.XN--BCHER-KVA.De", Error),
              u"b\u00FCcher.xn--bcher-kva.de");
    EXPECT_EQ(Error, 0u);
}

TEST(NormalizIdn, AllowUnassignedLetsUnassignedCodePointsThrough) {
    // U+0378 is unassigned; Python's punycode codec gives "ab-g4b" for a, U+0378, b.
    EXPECT_EQ(AsciiError(u"a\u0378b.test"), ERROR_INVALID_NAME);
    EXPECT_EQ(ToAscii(u"A\u0378B.Test", IDN_ALLOW_UNASSIGNED), u"xn--ab-g4b.Test");
    EXPECT_EQ(ToUnicode(u"xn--ab-g4b.test"), u"<refused>");
    EXPECT_EQ(ToUnicode(u"xn--ab-g4b.test", IDN_ALLOW_UNASSIGNED), u"a\u0378b.test");
    // The other characters must still pass the rules, and assigned names convert as before.
    EXPECT_EQ(AsciiError(u"a\u0378\uE000.test", IDN_ALLOW_UNASSIGNED), ERROR_INVALID_NAME);
    EXPECT_EQ(ToAscii(u"b\u00FCcher.example", IDN_ALLOW_UNASSIGNED), u"xn--bcher-kva.example");
}

TEST(NormalizIdn, OwnPunycodeMatchesTheRfcSamples) {
    for (const auto& S : TestSupport::kPunycodeSamples) {
        SCOPED_TRACE(S.Name);
        std::u32string CodePoints;
        for (const char16_t* P = S.Unicode; *P; ++P) {
            CodePoints.push_back(*P); // the samples are all in the basic plane
        }
        std::u16string Encoded;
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
        std::u16string Out(C.Output.size() + 1, u'#');
        EXPECT_EQ(NormalizeString(C.Form, C.Input.data(), Length, Out.data(),
                                  static_cast<int32_t>(Out.size())),
                  Size);
        EXPECT_EQ(Out.substr(0, static_cast<size_t>(Size)), C.Output);
        EXPECT_EQ(
            IsNormalizedString(C.Form, C.Output.data(), static_cast<int32_t>(C.Output.size())),
            kTrue);
        if (C.Input != C.Output) {
            SetLastError(99);
            EXPECT_EQ(IsNormalizedString(C.Form, C.Input.data(), Length), kFalse);
            EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        }
    }
    // -1 counts the terminator; a buffer one short is refused.
    EXPECT_EQ(NormalizeString(NormalizationC, u"e\u0301", -1, nullptr, 0), 2);
    WCHAR Out[4] = {};
    SetLastError(0);
    EXPECT_EQ(NormalizeString(NormalizationC, u"e\u0301", -1, Out, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(0);
    EXPECT_EQ(NormalizeString(3, u"a", -1, Out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(IsNormalizedString(NormalizationC, u"a\xDC00", -1), kFalse);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

// ---- The module -----------------------------------------------------------------------

TEST(NormalizModule, ExportsTheFiveFunctions) {
    ResetModuleHooks();
    const HMODULE Module = LoadLibraryW(u"Normaliz.dll");
    ASSERT_NE(Module, 0u);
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
        Expected.push_back(ToAscii(N));
    }
    constexpr int kThreads = 4;
    std::latch Start(kThreads);
    std::atomic<int> Mismatches{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < kThreads; ++T) {
        Threads.emplace_back([&, T] {
            Start.arrive_and_wait();
            for (int I = 0; I < 200; ++I) {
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
std::vector<std::string> gSeen;

void RecordName(const char* AName) {
    std::lock_guard Guard(gSeenLock);
    gSeen.emplace_back(AName);
}

class NormalizResolverSeam : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA Data{};
        ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
        gSeen.clear();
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
        Hints.ai_flags = AI_NUMERICHOST | AExtraFlags;
        ADDRINFOW* Result = nullptr;
        const INT Code = GetAddrInfoW(ANode, nullptr, &Hints, &Result);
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
    EXPECT_EQ(NumericOnly(u"127.0.0.1"), 0);
    // The 8-bit form takes UTF-8.
    ADDRINFOA Hints{};
    Hints.ai_flags = AI_NUMERICHOST;
    ADDRINFOA* Result = nullptr;
    EXPECT_EQ(getaddrinfo("\xE6\x97\xA5\xE6\x9C\xAC.jp", nullptr, &Hints, &Result),
              WSAHOST_NOT_FOUND);
    const std::vector<std::string> Expected = {"xn--bcher-kva.example", "xn--bcher-kva.Example",
                                               "127.0.0.1", "xn--wgv71a.jp"};
    EXPECT_EQ(gSeen, Expected);
    // The resolver and IdnToAscii agree on each name.
    for (const std::u16string_view Name : {u"b\u00FCcher.example", u"B\u00FCcher.Example"}) {
        std::string Asked;
        ASSERT_TRUE(ResolverHostName(Name, Asked));
        EXPECT_EQ(Asked, Narrow(ToAscii(Name)));
    }
}

TEST_F(NormalizResolverSeam, UnconvertibleNamesAreNotFoundAndNeverAsked) {
    EXPECT_EQ(NumericOnly(u"a\uE000.example"), WSAHOST_NOT_FOUND);
    EXPECT_EQ(NumericOnly(u"\u05D0a.example"), WSAHOST_NOT_FOUND);
    EXPECT_TRUE(gSeen.empty());
    // With the conversion disabled the name goes as UTF-8, unconverted.
    EXPECT_EQ(NumericOnly(u"b\u00FCcher.example", AI_DISABLE_IDN_ENCODING), WSAHOST_NOT_FOUND);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0], "b\xC3\xBC"
                        "cher.example");
}
