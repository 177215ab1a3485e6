//===- Tests/System/OvIDNTest.cpp - IDN conversion of host names ---------===//
//
// The binding of Normaliz.dll (and the absent IdnDL.dll), the conversions
// through the built-in module on the RFC 3492 samples and on names the rules
// refuse, and the two-call protocol against a replacement module that
// records its calls.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvIDN.h"

#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Modules.h"
#include "Orvo/Platform/Normaliz.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvGlobalThreads.h"
#include "Support/PunycodeSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Orvo {
namespace {

class OvIDNBinding : public ::testing::Test {
protected:
    void SetUp() override {
        CloseIDNLibrary();
        Win::ResetModuleHooks();
    }
    void TearDown() override {
        CloseIDNLibrary();
        Win::ResetModuleHooks();
    }
};

/// The system error a conversion raises, or 0 when it raises none.
uint32_t RaisedError(const std::function<void()>& AConversion) {
    try {
        AConversion();
    } catch (const EOSError& E) {
        return E.ErrorCode();
    }
    return 0;
}

std::u16string AsciiLower(std::u16string AText) {
    for (auto& C : AText) {
        if (C >= u'A' && C <= u'Z') {
            C = static_cast<char16_t>(C - u'A' + u'a');
        }
    }
    return AText;
}

// ---- A replacement Normaliz that records the protocol ----------------------------------

struct TCall {
    int32_t InputLength;
    bool HasOutput;
    int32_t OutputLength;
};
std::vector<TCall> gCalls;
int32_t gFailOnCall = -1; // the call (0-based) that fails, or -1
Win::DWORD gFailError = 0;

int32_t RecordingIdnToAscii(Win::DWORD AFlags, const Win::WCHAR* AInput, int32_t AInputLength,
                            Win::WCHAR* AOutput, int32_t AOutputLength) {
    EXPECT_EQ(AFlags, 0u);
    gCalls.push_back({AInputLength, AOutput != nullptr, AOutputLength});
    if (static_cast<int32_t>(gCalls.size()) - 1 == gFailOnCall) {
        Win::SetLastError(gFailError);
        return 0;
    }
    // Upper-cases the input, so the result visibly came from here.
    if (AOutputLength == 0) {
        return AInputLength;
    }
    for (int32_t I = 0; I < AInputLength; ++I) {
        const char16_t C = AInput[I];
        AOutput[I] = C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - u'a' + u'A') : C;
    }
    return AInputLength;
}

const Win::TModuleExport kRecordingExports[] = {
    {"IdnToAscii", reinterpret_cast<void*>(&RecordingIdnToAscii)},
    {"IdnToUnicode", reinterpret_cast<void*>(&RecordingIdnToAscii)},
};
const Win::TModuleDefinition kRecordingNormaliz{"Normaliz.dll", kRecordingExports};

/// A conversion whose second call writes two units fewer than its first
/// call asked for.
int32_t ShortSecondCall(Win::DWORD, const Win::WCHAR*, int32_t AInputLength, Win::WCHAR* AOutput,
                        int32_t AOutputLength) {
    if (AOutputLength == 0) {
        return AInputLength;
    }
    for (int32_t I = 0; I < AInputLength - 2; ++I) {
        AOutput[I] = u'x';
    }
    return AInputLength - 2;
}

const Win::TModuleExport kShortExports[] = {
    {"IdnToAscii", reinterpret_cast<void*>(&ShortSecondCall)},
    {"IdnToUnicode", reinterpret_cast<void*>(&ShortSecondCall)},
};
const Win::TModuleDefinition kShortNormaliz{"Normaliz.dll", kShortExports};

// ---- A replacement IdnDL with the script functions' prototypes -------------------------

int32_t FakeLocaleScripts(const Win::WCHAR* ALocale, Win::WCHAR* AScripts, int32_t ALength) {
    return ALocale && AScripts && ALength > 0 ? 11 : 0;
}
int32_t FakeStringScripts(Win::DWORD AFlags, const Win::WCHAR*, int32_t AStringLength, Win::WCHAR*,
                          int32_t) {
    return static_cast<int32_t>(AFlags) + AStringLength;
}
Win::BOOL FakeVerifyScripts(Win::DWORD, const Win::WCHAR*, int32_t ALocaleLength, const Win::WCHAR*,
                            int32_t ATestLength) {
    return ALocaleLength == ATestLength ? Win::kTrue : Win::kFalse;
}

const Win::TModuleExport kIdnDLExports[] = {
    {"DownlevelGetLocaleScripts", reinterpret_cast<void*>(&FakeLocaleScripts)},
    {"DownlevelGetStringScripts", reinterpret_cast<void*>(&FakeStringScripts)},
    {"DownlevelVerifyScripts", reinterpret_cast<void*>(&FakeVerifyScripts)},
};
const Win::TModuleDefinition kIdnDL{"IdnDL.dll", kIdnDLExports};

} // namespace

TEST_F(OvIDNBinding, BindsNormalizOnceAndLeavesTheAbsentIdnDLNull) {
    EXPECT_EQ(IdnToAscii.Load(), nullptr);
    InitIDNLibrary();
    EXPECT_EQ(IdnToAscii.Load(), &Win::IdnToAscii);
    EXPECT_EQ(IdnToUnicode.Load(), &Win::IdnToUnicode);
    EXPECT_EQ(IdnToNameprepUnicode.Load(), &Win::IdnToNameprepUnicode);
    EXPECT_EQ(NormalizeString.Load(), &Win::NormalizeString);
    EXPECT_EQ(IsNormalizedString.Load(), &Win::IsNormalizedString);
    EXPECT_EQ(DownlevelGetLocaleScripts.Load(), nullptr);
    EXPECT_EQ(DownlevelGetStringScripts.Load(), nullptr);
    EXPECT_EQ(DownlevelVerifyScripts.Load(), nullptr);
    EXPECT_EQ(Win::ModuleLoadCount("Normaliz"), 1u);
    InitIDNLibrary(); // a loaded library is not looked at again
    EXPECT_EQ(Win::ModuleLoadCount("Normaliz"), 1u);

    // Windows 10 is reported: the resolver converts, so the stack does not.
    ASSERT_TRUE(OrvoCheckWindowsVersion(6, 2));
    EXPECT_FALSE(UseIDNAPI());

    CloseIDNLibrary();
    CloseIDNLibrary();
    EXPECT_EQ(Win::ModuleLoadCount("Normaliz"), 0u);
    EXPECT_EQ(IdnToAscii.Load(), nullptr);
    EXPECT_EQ(NormalizeString.Load(), nullptr);
}

TEST_F(OvIDNBinding, WithoutNormalizBothConversionsGiveTheEmptyText) {
    Win::HideModule("Normaliz.dll");
    InitIDNLibrary();
    EXPECT_EQ(IdnToAscii.Load(), nullptr);
    EXPECT_FALSE(UseIDNAPI());
    EXPECT_EQ(RaisedError([] { EXPECT_EQ(IDNToPunnyCode(u"b\u00FCcher.example"), u""); }), 0u);
    EXPECT_EQ(RaisedError([] { EXPECT_EQ(PunnyCodeToIDN(u"xn--bcher-kva.example"), u""); }), 0u);
}

TEST_F(OvIDNBinding, RfcSamplesAndAsciiNamesConvertAndComeBack) {
    InitIDNLibrary();
    for (const auto& S : TestSupport::kPunycodeSamples) {
        SCOPED_TRACE(S.Name);
        const string Name = string(S.Unicode) + u".example";
        // The mapping lower-cases; the encoding of the other characters is the sample's.
        const string Label = u"xn--" + AsciiLower(S.Punycode);
        const string Ascii = Label + u".example";
        if (Label.size() > 63) {
            // (H): its encoded label is longer than DNS allows.
            EXPECT_EQ(RaisedError([&] { IDNToPunnyCode(Name); }), Win::ERROR_INVALID_NAME);
            continue;
        }
        EXPECT_EQ(IDNToPunnyCode(Name), Ascii);
        EXPECT_EQ(PunnyCodeToIDN(Ascii), AsciiLower(Name));
    }
    for (const char16_t* Name : {u"www.Example.COM", u"localhost", u"a-b.c-d.e", u"host."}) {
        SCOPED_TRACE(StringToUtf8(Name));
        EXPECT_EQ(IDNToPunnyCode(Name), Name);
        EXPECT_EQ(PunnyCodeToIDN(Name), Name);
    }
}

TEST_F(OvIDNBinding, RefusedNamesRaiseTheSystemError) {
    InitIDNLibrary();
    struct TCase {
        const char* Why;
        string Name;
        bool LengthOnly; // DNS lengths bind the ASCII form only (UTS #46 ToUnicode)
    } const kCases[] = {
        {"a label over 63 characters", string(64, u'a') + u".example", true},
        {"a disallowed code point", u"a\uE000b.example", false},
        {"a bidi rule violation", u"\u05D0a.example", false},
        {"an empty label", u"a..b", false},
        {"the empty name", u"", false},
    };
    for (const TCase& C : kCases) {
        SCOPED_TRACE(C.Why);
        EXPECT_EQ(RaisedError([&] { IDNToPunnyCode(C.Name); }), Win::ERROR_INVALID_NAME);
        if (!C.LengthOnly) {
            EXPECT_EQ(RaisedError([&] { PunnyCodeToIDN(C.Name); }), Win::ERROR_INVALID_NAME);
        }
    }
    EXPECT_EQ(RaisedError([] { PunnyCodeToIDN(u"xn--a.example"); }), Win::ERROR_INVALID_NAME);
    // A NUL within the text is refused, not taken as its end.
    const string WithNul(u"b\u00FCcher.test\0.evil", 17);
    EXPECT_EQ(RaisedError([&] { IDNToPunnyCode(WithNul); }), Win::ERROR_INVALID_NAME);
    EXPECT_EQ(RaisedError([&] { PunnyCodeToIDN(WithNul); }), Win::ERROR_INVALID_NAME);
}

TEST_F(OvIDNBinding, TwoCallProtocolAndRefusalOnEitherCall) {
    Win::InstallReplacementModule(kRecordingNormaliz);
    InitIDNLibrary();
    ASSERT_EQ(IdnToAscii.Load(), &RecordingIdnToAscii);
    gCalls.clear();
    gFailOnCall = -1;
    EXPECT_EQ(IDNToPunnyCode(u"abc.de"), u"ABC.DE");
    ASSERT_EQ(gCalls.size(), 2u);
    // First the size (no buffer, size 0), then the buffer of exactly that size;
    // the input's characters counted, without a terminator.
    EXPECT_EQ(gCalls[0].InputLength, 6);
    EXPECT_FALSE(gCalls[0].HasOutput);
    EXPECT_EQ(gCalls[0].OutputLength, 0);
    EXPECT_EQ(gCalls[1].InputLength, 6);
    EXPECT_TRUE(gCalls[1].HasOutput);
    EXPECT_EQ(gCalls[1].OutputLength, 6);

    for (const int32_t Failing : {0, 1}) {
        SCOPED_TRACE(Failing);
        gCalls.clear();
        gFailOnCall = Failing;
        gFailError = Failing == 0 ? Win::ERROR_INVALID_NAME : Win::ERROR_INSUFFICIENT_BUFFER;
        EXPECT_EQ(RaisedError([] { IDNToPunnyCode(u"abc.de"); }), gFailError);
        EXPECT_EQ(static_cast<int32_t>(gCalls.size()), Failing + 1);
    }
    gFailOnCall = -1;
    // A NUL anywhere, also last (which the function would take as the
    // terminator), is refused before any call.
    gCalls.clear();
    for (const string& Name : {string(u"abc\0de", 6), string(u"abc.de\0", 7)}) {
        EXPECT_EQ(RaisedError([&] { IDNToPunnyCode(Name); }), Win::ERROR_INVALID_NAME);
        EXPECT_EQ(RaisedError([&] { PunnyCodeToIDN(Name); }), Win::ERROR_INVALID_NAME);
    }
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(OvIDNBinding, TheResultHasTheLengthOfTheFirstCallsCount) {
    Win::InstallReplacementModule(kShortNormaliz);
    InitIDNLibrary();
    // Six units asked for, four written: the text keeps six, the last two NUL.
    EXPECT_EQ(IDNToPunnyCode(u"abc.de"), string(u"xxxx\0\0", 6));
    EXPECT_EQ(PunnyCodeToIDN(u"abc.de").size(), 6u);
}

TEST_F(OvIDNBinding, ScriptFunctionsCarryTheirPrototypes) {
    Win::InstallReplacementModule(kIdnDL);
    InitIDNLibrary();
    // Bound and called through the variables as they are: no cast anywhere.
    EXPECT_EQ(DownlevelGetLocaleScripts.Load(), &FakeLocaleScripts);
    EXPECT_EQ(DownlevelGetStringScripts.Load(), &FakeStringScripts);
    EXPECT_EQ(DownlevelVerifyScripts.Load(), &FakeVerifyScripts);
    Win::WCHAR Scripts[16] = {};
    EXPECT_EQ(DownlevelGetLocaleScripts(u"en-US", Scripts, 16), 11);
    EXPECT_EQ(DownlevelGetStringScripts(2, u"abc", 3, Scripts, 16), 5);
    EXPECT_EQ(DownlevelVerifyScripts(0, u"Latn;", 5, u"Cyrl;", 5), Win::kTrue);
    CloseIDNLibrary();
    EXPECT_EQ(DownlevelVerifyScripts.Load(), nullptr);
}

} // namespace Orvo
