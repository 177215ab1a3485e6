//===- Tests/Platform/Kernel32/CodePagesTest.cpp - Code-page conversion -----------===//
#include "Orvo/Platform/CodePages.h"
#include "Orvo/Platform/Kernel32.h"
#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"
#include "Orvo/Platform/Linux/Text/TextSimd.h"
#include "Orvo/Platform/Modules.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Orvo::Win;

namespace {

// Exercises conversion between code-page bytes and UTF-16 in three ways: against literal cases,
// against ICU as an independent oracle, and at each vector level against the baseline loops.
// Decode and Encode make a size query, then fill a buffer of exactly that size and expect the same
// count; a failed query gives an empty string. Random texts come from a linear congruential
// generator with fixed seeds, so a failing round repeats on the next run. The VectorLevels fixture
// caps the SIMD level during a test and restores it afterwards. Errors are read through
// GetLastError, so the check has to follow its call directly.
std::u16string Decode(UINT ACodePage, const std::string& ABytes, DWORD AFlags = 0) {
    const INT N = MultiByteToWideChar(ACodePage, AFlags, ABytes.data(),
                                      static_cast<INT>(ABytes.size()), nullptr, 0);
    std::u16string Out(static_cast<size_t>(N), u'\0');
    if (N > 0) {
        EXPECT_EQ(MultiByteToWideChar(ACodePage, AFlags, ABytes.data(),
                                      static_cast<INT>(ABytes.size()), Out.data(), N),
                  N);
    }
    return Out;
}

// The reverse of Decode, with no caller-supplied default character, so unmappable text takes the
// page's own replacement. A result of 0 skips the second call and returns an empty string, which a
// caller sees as a mismatch with its expected bytes.
std::string Encode(UINT ACodePage, const std::u16string& AText, DWORD AFlags = 0) {
    const INT N = WideCharToMultiByte(ACodePage, AFlags, AText.data(),
                                      static_cast<INT>(AText.size()), nullptr, 0, nullptr, nullptr);
    std::string Out(static_cast<size_t>(N), '\0');
    if (N > 0) {
        EXPECT_EQ(WideCharToMultiByte(ACodePage, AFlags, AText.data(),
                                      static_cast<INT>(AText.size()), Out.data(), N, nullptr,
                                      nullptr),
                  N);
    }
    return Out;
}

} // namespace

TEST(CodePages, EveryTableEntryIsKnownWithItsSizes) {
    for (const TCodePageEntry& E : KnownCodePages()) {
        SCOPED_TRACE(E.CodePage);
        CPINFOEXW Info{};
        ASSERT_TRUE(GetCPInfoExW(E.CodePage, 0, &Info));
        EXPECT_EQ(Info.CodePage, E.CodePage);
        EXPECT_GE(Info.MaxCharSize, 1u);
        EXPECT_EQ(Info.DefaultChar[0], '?');
    }
    struct TCase {
        UINT CodePage;
        UINT MaxCharSize;
    };
    // Unlike the loop above, which accepts any size from 1 up, these pages have their exact
    // maximum pinned.
    const TCase Sizes[] = {{1252, 1},  {932, 2},  {54936, 4}, {65001, 4},
                           {65000, 5}, {1200, 2}, {20127, 1}};
    for (const TCase& C : Sizes) {
        SCOPED_TRACE(C.CodePage);
        CPINFOEXW Info{};
        ASSERT_TRUE(GetCPInfoExW(C.CodePage, 0, &Info));
        EXPECT_EQ(Info.MaxCharSize, C.MaxCharSize);
    }
    CPINFOEXW Sjis{};
    ASSERT_TRUE(GetCPInfoExW(932, 0, &Sjis));
    // LeadByte holds inclusive ranges as pairs of first and last byte, so the first two entries
    // say that 0x81 to 0x9F start a two-byte character.
    EXPECT_EQ(Sjis.LeadByte[0], 0x81);
    EXPECT_EQ(Sjis.LeadByte[1], 0x9F);
    CPINFOEXW Acp{};
    // CP_ACP is an alias: the structure has to come back with the number of the page it stands
    // for, not with the alias.
    ASSERT_TRUE(GetCPInfoExW(CP_ACP, 0, &Acp));
    EXPECT_EQ(Acp.CodePage, GetACP());
}

TEST(CodePages, UnknownCodePagesAndBadArgumentsFailTheWindowsWay) {
    CPINFOEXW Info{};
    // A marker value: after the failed call it must still be there, which shows that the structure
    // is left alone on failure.
    Info.CodePage = 77;
    EXPECT_FALSE(GetCPInfoExW(12345, 0, &Info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Info.CodePage, 77u);
    // The second argument is a flags word that must be 0, even for a known page.
    EXPECT_FALSE(GetCPInfoExW(1252, 1, &Info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);

    // Four units of room are shared by the rows below. The five-character inputs overflow them by
    // exactly one, and the other valid inputs fit, so a 0 from those rows comes from the argument
    // under test.
    char16_t Out[4];
    char Bytes[4];
    struct TCase {
        const char* Name;
        INT Result;
        DWORD Error;
    };
    // The conversions run while this array is being initialised, from top to bottom, so Result
    // holds what each call returned. The last error is a single value per thread and survives just
    // until a later row's call sets it.
    const TCase Cases[] = {
        {"unknown code page", MultiByteToWideChar(12345, 0, "a", 1, Out, 4),
         ERROR_INVALID_PARAMETER},
        {"count 0", MultiByteToWideChar(65001, 0, "a", 0, Out, 4), ERROR_INVALID_PARAMETER},
        {"null input", MultiByteToWideChar(65001, 0, nullptr, 1, Out, 4), ERROR_INVALID_PARAMETER},
        {"negative room", MultiByteToWideChar(65001, 0, "a", 1, Out, -1), ERROR_INVALID_PARAMETER},
        {"null output with room", MultiByteToWideChar(65001, 0, "a", 1, nullptr, 4),
         ERROR_INVALID_PARAMETER},
        {"bad flags", MultiByteToWideChar(65001, 0x4, "a", 1, Out, 4), ERROR_INVALID_FLAGS},
        {"too small", MultiByteToWideChar(65001, 0, "abcde", 5, Out, 4), ERROR_INSUFFICIENT_BUFFER},
        {"invalid with flag", MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, "a\xFF", 2, Out, 4),
         ERROR_NO_UNICODE_TRANSLATION},
        {"invalid ASCII with flag",
         MultiByteToWideChar(20127, MB_ERR_INVALID_CHARS, "\x80", 1, Out, 4),
         ERROR_NO_UNICODE_TRANSLATION},
        {"invalid SJIS with flag",
         MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x81", 1, Out, 4),
         ERROR_NO_UNICODE_TRANSLATION},
        {"default char for UTF-8", WideCharToMultiByte(65001, 0, u"a", 1, Bytes, 4, "?", nullptr),
         ERROR_INVALID_PARAMETER},
        {"lone surrogate with flag",
         WideCharToMultiByte(65001, WC_ERR_INVALID_CHARS, u"\xD800", 1, Bytes, 4, nullptr, nullptr),
         ERROR_NO_UNICODE_TRANSLATION},
        {"encode too small", WideCharToMultiByte(1252, 0, u"abcde", 5, Bytes, 4, nullptr, nullptr),
         ERROR_INSUFFICIENT_BUFFER},
        {"flag only for Unicode",
         WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, Bytes, 4, nullptr, nullptr),
         ERROR_INVALID_FLAGS},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(C.Result, 0);
    }
    // The errors are read one by one, right after each call.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        SetLastError(0);
        (void)C;
    }
    // These calls stand outside the table so that GetLastError is read straight after each of
    // them, before another conversion can replace the value.
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "abcde", 5, Out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(Out, 4), u"abcd") << "what fitted is written, nothing beyond";
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, Out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // 0xC3 opens a two-byte sequence, so input that ends right after it is ill-formed and fails
    // under the strict flag.
    EXPECT_EQ(MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, "\xC3", 1, Out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, Bytes, 4, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST(CodePages, CountsSizeQueriesAndTerminators) {
    // A length of -1 means up to and including the terminator. The input is h, a two-byte
    // character and NUL, which makes three units.
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "h\xC3\xA9", -1, nullptr, 0), 3) << "NUL counted";
    char16_t Out[8] = {};
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "h\xC3\xA9", -1, Out, 8), 3);
    EXPECT_EQ(std::u16string(Out), u"h\u00E9");
    // The surrogate pair becomes four UTF-8 bytes and the terminator a fifth.
    EXPECT_EQ(WideCharToMultiByte(65001, 0, u"\U0001F600", -1, nullptr, 0, nullptr, nullptr), 5);
    BOOL Used = kFalse;
    char Bytes[8] = {};
    // U+0100 has no place in page 1252. The expected result is the default character, not a
    // similar letter, and Used reports the substitution.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u0100", 2, Bytes, 8, nullptr, &Used), 2);
    EXPECT_TRUE(Used);
    EXPECT_EQ(std::string(Bytes, 2), "a?");
    // The caller's default character takes the place of the page's own question mark.
    EXPECT_EQ(WideCharToMultiByte(28591, 0, u"\u0100b", 2, Bytes, 8, "*", &Used), 2);
    EXPECT_EQ(std::string(Bytes, 2), "*b");
    // Used was set by the earlier substitution, so this also checks that a conversion without one
    // clears it.
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u3042", 1, Bytes, 8, nullptr, &Used), 2);
    EXPECT_FALSE(Used);
}

TEST(CodePages, MalformedInputAndUnpairedSurrogates) {
    // One row type serves both directions: the decoding loop converts Bytes and expects Text, the
    // encoding loop converts Text and expects Bytes.
    struct TCase {
        const char* Name;
        UINT CodePage;
        std::string Bytes;
        std::u16string Text;
    };
    // The number of U+FFFD follows the maximal ill-formed subsequences. E2 82 is a valid
    // beginning, so together it gives one; A0 may not follow ED, so ED A0 80 gives three. Inputs
    // with an embedded NUL pass their length explicitly, since a plain literal would end at the
    // NUL. In the UTF-16LE row the three bytes are one whole unit and half of another, and in the
    // UTF-16BE row the lone surrogate D83D passes through unchanged.
    const TCase Decodes[] = {
        {"overlong", 65001, "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"surrogate in UTF-8", 65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"truncated then ASCII", 65001, "\xE2\x82z", u"\uFFFDz"},
        {"above U+10FFFF", 65001, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"four bytes", 65001, "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"long ASCII run", 65001, "0123456789abcdefg\xC3\xA9", u"0123456789abcdefg\u00E9"},
        {"ASCII high byte", 20127, "a\xE9", u"a\uFFFD"},
        {"Latin-1", 28591, "a\xE9\x80", u"a\u00E9\u0080"},
        {"UTF-16LE odd", 1200, std::string("A\0B", 3), u"A\uFFFD"},
        {"UTF-16BE", 1201, std::string("\0A\xD8\x3D", 4), u"A\xD83D"},
        {"SJIS lone lead byte", 932, "a\x82", u"a\uFFFD"},
        {"SJIS", 932, "\x82\xA0", u"\u3042"},
        {"GB18030 four bytes", 54936, "\x81\x30\x81\x30", u"\u0080"},
        {"UTF-32LE", 12000, std::string("\x00\xF6\x01\x00", 4), u"\U0001F600"},
    };
    for (const TCase& C : Decodes) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Decode(C.CodePage, C.Bytes), C.Text);
    }
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xBD"
    // directly followed by an a would be read as one longer escape. The ASCII row expects a single
    // question mark for the whole pair, not one for each surrogate. For UTF-32 the lone surrogate
    // becomes U+FFFD, stored low byte first as FD FF 00 00.
    const TCase Encodes[] = {
        {"lone high surrogate", 65001,
         "\xEF\xBF\xBD"
         "a",
         u"\xD800"
         u"a"},
        {"lone low surrogate", 65001, "\xEF\xBF\xBD", u"\xDC00"},
        {"pair", 65001, "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"long ASCII run", 65001, "abcdefgh\xC3\xA9", u"abcdefgh\u00E9"},
        {"ASCII pair is one default", 20127, "?", u"\U0001F600"},
        {"UTF-32 lone surrogate", 12000, std::string("\xFD\xFF\x00\x00", 4), u"\xD800"},
        {"UTF-16BE", 1201,
         std::string("\x00"
                     "A",
                     2),
         u"A"},
        {"KOI8-R", 20866, "\xC1", u"\u0430"},
    };
    for (const TCase& C : Encodes) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Encode(C.CodePage, C.Text), C.Bytes);
    }
}

TEST(CodePages, Utf7MatchesTheRfc2152Examples) {
    struct TCase {
        std::u16string Text;
        std::string Utf7;
    };
    // Between + and the end of the run stand the UTF-16 bits in groups of six. U+00A3 is
    // 0000000010100011, which splits into 000000, 001010 and 0011 padded to 001100, the values 0,
    // 10 and 12, written AKM. The closing minus is consumed by the decoder, which is why the
    // smiley row shows two of them: one ends the run and one is text.
    const TCase Cases[] = {
        {u"A\u2262\u0391.", "A+ImIDkQ."},
        {u"Hi Mom -\u263A-!", "Hi Mom -+Jjo--!"},
        {u"\u65E5\u672C\u8A9E", "+ZeVnLIqe-"},
        {u"Item 3 is \u00A31.", "Item 3 is +AKM-1."},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Utf7);
        EXPECT_EQ(Decode(65000, C.Utf7), C.Text);
        // The encoder's own spelling is not compared here, because UTF-7 lets an encoder write
        // some characters, such as the exclamation mark, either directly or in base64. Decoding
        // must restore the text whichever it chose.
        EXPECT_EQ(Decode(65000, Encode(65000, C.Text)), C.Text) << "round trip";
    }
    // One spelling is pinned: the full stop is not a base64 character, so it ends the run by
    // itself and no minus is written.
    EXPECT_EQ(Encode(65000, u"A\u2262\u0391."), "A+ImIDkQ.");
    // A plus sign directly followed by a minus is the escape for a literal plus, not an empty run.
    EXPECT_EQ(Decode(65000, "+-"), u"+");
}

namespace {

/// ICU's name for a single-byte page: its converter, or the charset of the
/// two pages converted by rule.
const char* IcuNameOf(UINT ACodePage) {
    if (const char* Name = Linux::ConverterNameOf(ACodePage)) {
        return Name;
    }
    // The last name is a catch-all for whatever has no converter name, so callers must first make
    // sure that the page is a single-byte one, as both loops over KnownCodePages do through
    // MaxCharSize.
    return ACodePage == 20127 ? "US-ASCII" : "ISO-8859-1";
}

} // namespace

TEST(CodePages, SingleByteCodePagesAgreeWithIcuForAllBytes) {
    for (const TCodePageEntry& E : KnownCodePages()) {
        CPINFOEXW Info{};
        ASSERT_TRUE(GetCPInfoExW(E.CodePage, 0, &Info));
        if (Info.MaxCharSize != 1) {
            continue;
        }
        SCOPED_TRACE(E.CodePage);
        // ICU's own table, opened by its canonical name; an unmapped byte
        // must come out as U+FFFD here.
        const char* IcuName = IcuNameOf(E.CodePage);
        UErrorCode Err = U_ZERO_ERROR;
        UConverter* Icu = ucnv_open(IcuName, &Err);
        ASSERT_TRUE(U_SUCCESS(Err));
        // By default ICU would put a replacement character in place of an unmapped byte and report
        // success. With the stop callback the call fails instead, which is how the loop tells
        // unmapped bytes from mapped ones.
        ucnv_setToUCallBack(Icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &Err);
        for (int B = 0; B < 256; ++B) {
            const char Byte = static_cast<char>(B);
            UChar Expected[4];
            // ICU functions return at once when they are handed a failed status, so without this
            // reset one unmapped byte would make all the later ones look unmapped.
            Err = U_ZERO_ERROR;
            int32_t N = ucnv_toUChars(Icu, Expected, 4, &Byte, 1, &Err);
            const std::u16string Want =
                U_SUCCESS(Err) ? std::u16string(Expected, static_cast<size_t>(N)) : u"\uFFFD";
            // Room for more than one unit, so that a conversion producing too many shows up as a
            // wrong string and not as a full buffer.
            char16_t Got[4];
            const INT M = MultiByteToWideChar(E.CodePage, 0, &Byte, 1, Got, 4);
            ASSERT_EQ(std::u16string(Got, static_cast<size_t>(M)), Want) << "byte " << B;
            // The way back is tried just for bytes that ICU maps to exactly one unit. U+FFFD is
            // left out because it also stands for unmapped bytes and so would not lead back to a
            // particular one.
            if (U_SUCCESS(Err) && N == 1 && Want[0] != 0xFFFD && Want[0] != 0x1A) {
                char Back = 0;
                EXPECT_EQ(WideCharToMultiByte(E.CodePage, 0, Got, 1, &Back, 1, nullptr, nullptr),
                          1);
                EXPECT_EQ(static_cast<uint8_t>(Back), B) << "round trip of byte " << B;
            }
        }
        ucnv_close(Icu);
    }
}

TEST(CodePages, ExportedByKernel32) {
    // The module is looked up by its upper-case name without an extension.
    const HMODULE K = GetModuleHandleW(u"KERNEL32");
    ASSERT_NE(K, 0u);
    for (const char* Name : {"GetCPInfoExW", "MultiByteToWideChar", "WideCharToMultiByte", "GetACP",
                             "CreateFileW", "ReadFile", "WriteFile", "SetFilePointerEx",
                             "GetFileSizeEx", "GetFileSize", "CloseHandle"}) {
        SCOPED_TRACE(Name);
        EXPECT_NE(GetProcAddress(K, Name), nullptr);
    }
    using TFn = INT (*)(UINT, DWORD, LPCSTR, INT, LPWSTR, INT);
    // Finding the name is not enough: calling through the looked-up pointer shows that the export
    // is the conversion itself and can be called with this signature.
    auto Fn = reinterpret_cast<TFn>(GetProcAddress(K, "MultiByteToWideChar"));
    char16_t Out[2];
    EXPECT_EQ(Fn(28591, 0, "\xE9", 1, Out, 2), 1);
    EXPECT_EQ(Out[0], u'\u00E9');
}

TEST(CodePages, Utf8SizeQueryMatchesTheBytesWrittenAtEveryOffset) {
    // Pairs and lone surrogates placed across the eight-unit blocks of the
    // vectorised count.
    const std::u16string Pieces[] = {u"a",      u"\u00E9", u"\u65E5", u"\U0001F600", u"\xD800",
                                     u"\xDC00", u"\u07FF", u"\u0800", u"\x7F"};
    // A fixed seed makes each run draw the same texts, so the traced round number is enough to
    // find a failure again.
    uint32_t Seed = 7;
    for (int Round = 0; Round < 200; ++Round) {
        std::u16string Text;
        // Lengths run from 1 to 40 pieces and then start over: round 39 gives 40 pieces, round 40
        // gives 1.
        const int Count = 1 + Round % 40;
        for (int K = 0; K < Count; ++K) {
            Seed = Seed * 1103515245u + 12345u;
            // The upper bits choose the piece because the low bits of such a generator repeat
            // after a short period. When the lone high surrogate is drawn just before the lone low
            // one, the two join into a valid pair, so both readings get counted.
            Text += Pieces[(Seed >> 16) % std::size(Pieces)];
        }
        SCOPED_TRACE(Round);
        const INT Size = WideCharToMultiByte(65001, 0, Text.data(), static_cast<INT>(Text.size()),
                                             nullptr, 0, nullptr, nullptr);
        // Eight bytes more than the query asked for, so a query that is slightly too low shows as
        // two different counts instead of a failed call.
        std::string Out(static_cast<size_t>(Size) + 8, '\0');
        const INT Written =
            WideCharToMultiByte(65001, 0, Text.data(), static_cast<INT>(Text.size()), Out.data(),
                                static_cast<INT>(Out.size()), nullptr, nullptr);
        ASSERT_EQ(Size, Written);
        UErrorCode Err = U_ZERO_ERROR;
        int32_t IcuLength = 0;
        // With no destination ICU just measures. It reports a buffer overflow while doing so,
        // which is expected, so Err is not checked and the length alone is used.
        u_strToUTF8WithSub(nullptr, 0, &IcuLength, Text.data(), static_cast<int32_t>(Text.size()),
                           0xFFFD, nullptr, &Err);
        EXPECT_EQ(Size, IcuLength);
    }
}

/// Checks a conversion written into a buffer one unit short of AExpected:
/// what fitted is a prefix of it, at most one character is missing, and
/// nothing is written past the buffer (AOut holds AZero beyond).
template <typename TChar>
void ExpectFittedPrefix(const std::basic_string<TChar>& AOut,
                        const std::basic_string<TChar>& AExpected, size_t AMaxMissing) {
    // AExpected must not be empty, or the subtraction wraps around. The callers make sure of that
    // by running this check just for lengths above 1.
    const size_t Cap = AExpected.size() - 1;
    size_t Written = 0;
    // The end of the output is found by its first zero, which works because the buffer was cleared
    // beforehand and the test texts contain no NUL.
    while (Written < Cap && AOut[Written] != TChar(0)) {
        ++Written;
    }
    EXPECT_EQ(AOut.substr(0, Written), AExpected.substr(0, Written));
    // AMaxMissing is the length of the longest character in output units. If the expected text
    // ends in a four-byte form and there is room for all but its last byte, stopping before the
    // character leaves four bytes missing, which is still allowed.
    EXPECT_GE(Written + AMaxMissing, AExpected.size());
    for (size_t K = Written; K < AOut.size(); ++K) {
        ASSERT_EQ(AOut[K], TChar(0)) << "written at " << K;
    }
}

/// Random concatenations of the first ACount pieces, long enough for the
/// ASCII blocks and the chunks of the exact-size fill to end at every kind of
/// position.
template <typename TString>
TString RandomText(const TString* APieces, size_t ACount, uint32_t& VSeed, int ARound) {
    TString Text;
    // From 1 to 150 pieces, repeating every 150 rounds.
    const int Count = 1 + ARound % 150;
    for (int K = 0; K < Count; ++K) {
        // The seed belongs to the caller and is advanced here, so the next call goes on in the
        // same sequence instead of drawing the same text again.
        VSeed = VSeed * 1103515245u + 12345u;
        Text += APieces[(VSeed >> 16) % ACount];
    }
    return Text;
}

/// Decodes ABytes every way (size query, exact buffer, one unit short,
/// strict) and compares with ICU's replacement of each maximal ill-formed
/// subsequence by U+FFFD.
void ExpectUtf8DecodingLikeIcu(const std::string& ABytes) {
    const auto* In = ABytes.data();
    const auto Length = static_cast<int32_t>(ABytes.size());
    UErrorCode Err = U_ZERO_ERROR;
    int32_t IcuLength = 0;
    // Measuring without a destination sets an overflow status. Err therefore has to be cleared
    // before the second call, which would otherwise do nothing.
    u_strFromUTF8WithSub(nullptr, 0, &IcuLength, In, Length, 0xFFFD, nullptr, &Err);
    std::u16string Expected(static_cast<size_t>(IcuLength), u'\0');
    Err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(Expected.data(), IcuLength, &IcuLength, In, Length, 0xFFFD, nullptr, &Err);
    ASSERT_TRUE(U_SUCCESS(Err));

    ASSERT_EQ(MultiByteToWideChar(65001, 0, In, Length, nullptr, 0), IcuLength);
    // The 16 extra zero units are a guard zone: the converter is told about IcuLength units of
    // room, and anything written beyond them shows up in the comparison of the tail.
    std::u16string Out(Expected.size() + 16, u'\0');
    ASSERT_EQ(MultiByteToWideChar(65001, 0, In, Length, Out.data(), IcuLength), IcuLength);
    EXPECT_EQ(Out.substr(0, Expected.size()), Expected);
    EXPECT_EQ(Out.substr(Expected.size()), std::u16string(16, u'\0'));

    if (IcuLength > 1) { // a room of 0 is the size query
        // The previous conversion filled the buffer. ExpectFittedPrefix takes the first zero as
        // the end of the output, so leftovers would be counted as written.
        std::fill(Out.begin(), Out.end(), u'\0');
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(65001, 0, In, Length, Out.data(), IcuLength - 1), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // At most two units may be missing, the size of a surrogate pair that no longer fits.
        ExpectFittedPrefix(Out, Expected, 2);
    }

    // This ICU call has no substitution and so reports ill-formed input. Well-formed input still
    // ends in an overflow status because there is no destination, so the test is for this one
    // error and not for success in general. IcuLength is overwritten here, which is why the size
    // of Expected is used from now on.
    Err = U_ZERO_ERROR;
    u_strFromUTF8(nullptr, 0, &IcuLength, In, Length, &Err);
    const bool WellFormed = Err != U_INVALID_CHAR_FOUND;
    SetLastError(0);
    const INT Strict = MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, In, Length, Out.data(),
                                           static_cast<INT>(Out.size()));
    EXPECT_EQ(Strict, WellFormed ? static_cast<INT>(Expected.size()) : 0);
    // The strict size query has to find the same fault, or report the same length, as the strict
    // conversion.
    EXPECT_EQ(MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, In, Length, nullptr, 0), Strict);
    if (!WellFormed) {
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
}

TEST(CodePages, Utf8DecodingMatchesIcuAcrossBlocksChunksAndBufferEnds) {
    // ASCII runs, well-formed sequences and every class of ill-formed one:
    // stray continuation, C0/C1 and F5..FF leads, overlong 3- and 4-byte
    // forms, surrogates, values above U+10FFFF, sequences cut short by ASCII,
    // by another lead, or by the end of the input.
    const std::string Pieces[] = {"a",
                                  "0123456",
                                  "abcdefghijklmnopqrst",
                                  "\xC3\xA9",
                                  "\xDF\xBF",
                                  "\xE6\x97\xA5",
                                  "\xEF\xBF\xBF",
                                  "\xF0\x9F\x98\x80",
                                  "\xF4\x8F\xBF\xBF",
                                  "\x80",
                                  "\xBF\xBF",
                                  "\xC0\xAF",
                                  "\xC1",
                                  "\xF5\x80",
                                  "\xF7\xBF\xBF\xBF",
                                  "\xFF",
                                  "\xE0\x80\x80",
                                  "\xE0\x9F",
                                  "\xED\xA0\x80",
                                  "\xF0\x80\x80",
                                  "\xF0\x8F",
                                  "\xF4\x90\x80\x80",
                                  "\xE2\x82",
                                  "\xF0\x9F\x98",
                                  "\xC3",
                                  "\xE1\xC3\xA9"};
    // Splits the array: the pieces before this index are well-formed, the rest are not. A new
    // well-formed piece has to go in front of the split and raise this number, or rounds meant to
    // be well-formed will contain errors.
    const size_t kWellFormed = 9; // the first pieces
    uint32_t Seed = 11;
    for (int Round = 0; Round < 3000; ++Round) {
        // Any pieces; well-formed ones only; well-formed ones and one other.
        const int Kind = Round % 3;
        // Dividing the round by 3 gives the three kinds of one group the same number of pieces,
        // and lets the count climb by one from group to group.
        std::string Bytes =
            RandomText(Pieces, Kind == 0 ? std::size(Pieces) : kWellFormed, Seed, Round / 3);
        if (Kind == 2) {
            Seed = Seed * 1103515245u + 12345u;
            const std::string& Fault =
                Pieces[kWellFormed + (Seed >> 16) % (std::size(Pieces) - kWellFormed)];
            // Places the fault at 0 to 100 percent of the text, both ends included: with 200 bytes
            // and a remainder of 50 it goes in at byte 100. The position ignores character
            // boundaries, so it may also cut a sequence in two and produce further ill-formed
            // parts.
            Bytes.insert(Bytes.size() * (Seed % 101) / 100, Fault);
        }
        SCOPED_TRACE(Round);
        ExpectUtf8DecodingLikeIcu(Bytes);
    }
    // Each ill-formed piece right after and before each well-formed
    // non-ASCII one, and at the end, at every offset within a 16-byte block.
    for (size_t W = 3; W < kWellFormed; ++W) {
        for (size_t F = kWellFormed; F < std::size(Pieces); ++F) {
            for (size_t Offset = 0; Offset < 16; ++Offset) {
                SCOPED_TRACE(testing::Message() << W << " " << F << " " << Offset);
                // Lengths 20 to 35 put the piece after the run at each remainder modulo 16, with
                // more than one block of ASCII always in front of it.
                const std::string Lead(20 + Offset, 'x');
                // The ASCII tail leaves the decoder enough input to go on in blocks after the
                // fault, so a wrong resume position would show in the text that follows.
                ExpectUtf8DecodingLikeIcu(Lead + Pieces[W] + Pieces[F] + Pieces[W] +
                                          std::string(20, 'y'));
                // The same without a tail, so that an unfinished sequence is cut off by the end of
                // the input and not by another byte.
                ExpectUtf8DecodingLikeIcu(Lead + Pieces[W] + Pieces[F]);
            }
        }
    }
}

TEST(CodePages, Utf8EncodingMatchesIcuAcrossBlocksChunksAndBufferEnds) {
    // Pairs and unpaired surrogates (U+FFFD) placed across the ASCII blocks
    // and the chunk ends of the exact-size fill; a high surrogate may end the
    // text.
    const std::u16string Pieces[] = {
        u"a",      u"0123456", u"abcdefghijklmnopqrst", u"\u00E9",     u"\u07FF", u"\u0800",
        u"\u65E5", u"\uFFFF",  u"\U0001F600",           u"\U0010FFFF", u"\xD800", u"\xDBFF",
        u"\xDC00", u"\xDFFF"};
    uint32_t Seed = 5;
    for (int Round = 0; Round < 1500; ++Round) {
        // All the pieces may be drawn each time, and a high surrogate next to a low one forms a
        // valid pair, so the lone and the paired reading both occur.
        const std::u16string Text = RandomText(Pieces, std::size(Pieces), Seed, Round);
        SCOPED_TRACE(Round);
        const auto Length = static_cast<int32_t>(Text.size());
        UErrorCode Err = U_ZERO_ERROR;
        int32_t IcuLength = 0;
        u_strToUTF8WithSub(nullptr, 0, &IcuLength, Text.data(), Length, 0xFFFD, nullptr, &Err);
        std::string Expected(static_cast<size_t>(IcuLength), '\0');
        Err = U_ZERO_ERROR;
        u_strToUTF8WithSub(Expected.data(), IcuLength, &IcuLength, Text.data(), Length, 0xFFFD,
                           nullptr, &Err);
        ASSERT_TRUE(U_SUCCESS(Err));

        std::string Out(Expected.size() + 16, '\0');
        // The room passed is the exact length although the buffer is 16 bytes longer, so the zero
        // tail can reveal a write past the end.
        ASSERT_EQ(WideCharToMultiByte(65001, 0, Text.data(), Length, Out.data(), IcuLength, nullptr,
                                      nullptr),
                  IcuLength);
        EXPECT_EQ(Out.substr(0, Expected.size()), Expected);
        EXPECT_EQ(Out.substr(Expected.size()), std::string(16, '\0'));

        if (IcuLength > 1) { // a room of 0 is the size query
            std::fill(Out.begin(), Out.end(), '\0');
            SetLastError(0);
            EXPECT_EQ(WideCharToMultiByte(65001, 0, Text.data(), Length, Out.data(), IcuLength - 1,
                                          nullptr, nullptr),
                      0);
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            // Up to four bytes may be missing, the longest UTF-8 form, when the last character
            // does not fit.
            ExpectFittedPrefix(Out, Expected, 4);
        }

        // Without substitution ICU reports an unpaired surrogate as an invalid character. The
        // overflow status of a well-formed text is expected here, since there is no destination.
        Err = U_ZERO_ERROR;
        u_strToUTF8(nullptr, 0, &IcuLength, Text.data(), Length, &Err);
        const bool WellFormed = Err != U_INVALID_CHAR_FOUND;
        const INT Strict =
            WideCharToMultiByte(65001, WC_ERR_INVALID_CHARS, Text.data(), Length, Out.data(),
                                static_cast<INT>(Out.size()), nullptr, nullptr);
        EXPECT_EQ(Strict, WellFormed ? static_cast<INT>(Expected.size()) : 0);
        EXPECT_EQ(WideCharToMultiByte(65001, WC_ERR_INVALID_CHARS, Text.data(), Length, nullptr, 0,
                                      nullptr, nullptr),
                  Strict);
    }
}

TEST(CodePagesConcurrent, PooledConvertersServeManyThreads) {
    // Stateful and multi-byte converters from the pool, used by many threads
    // at once, each checking its own results.
    const std::string Sjis = "\x82\xA0\x82\xA2 abc \x93\xFA\x96\x7B";
    const std::u16string SjisText = u"\u3042\u3044 abc \u65E5\u672C";
    const std::u16string Jis = u"\u65E5\u672C\u8A9E text";
    std::vector<std::thread> Threads;
    // Worker threads just count their mismatches, and the main thread checks the total after
    // joining them.
    std::atomic<int> Failures{0};
    for (int T = 0; T < 8; ++T) {
        Threads.emplace_back([&] {
            for (int K = 0; K < 200; ++K) {
                // The buffers are local to the thread, so the converters behind the two functions
                // are what the threads have in common. A state mixed up between two of them would
                // give wrong text.
                char16_t Out[32];
                const INT N = MultiByteToWideChar(932, 0, Sjis.data(),
                                                  static_cast<INT>(Sjis.size()), Out, 32);
                // A failed call returns 0 and gives an empty string, which differs from the
                // expected text and is counted too.
                if (std::u16string(Out, static_cast<size_t>(N)) != SjisText) {
                    Failures.fetch_add(1);
                }
                char Bytes[64];
                const INT M =
                    WideCharToMultiByte(50220, 0, Jis.data(), static_cast<INT>(Jis.size()), Bytes,
                                        64, nullptr, nullptr);
                char16_t Back[32];
                // Feeds exactly the M bytes written above back in, so a failure in either
                // direction ends up in the comparison below.
                const INT B = MultiByteToWideChar(50220, 0, Bytes, M, Back, 32);
                if (std::u16string(Back, static_cast<size_t>(B)) != Jis) {
                    Failures.fetch_add(1);
                }
            }
        });
    }
    for (auto& T : Threads) {
        T.join();
    }
    EXPECT_EQ(Failures.load(), 0);
}

namespace {

/// Text made of pieces drawn at random: runs long enough to fill the
/// vector blocks, with the pieces that end them (4-byte forms, ill-formed
/// sequences) at every offset.
template <class TText>
TText RandomText(uint32_t& VSeed, const std::vector<TText>& APieces, size_t APieceCount) {
    TText Text;
    for (size_t K = 0; K < APieceCount; ++K) {
        VSeed = VSeed * 1103515245u + 12345u;
        // Piece and repeat count are taken from different bits of one draw, which saves a second
        // step of the generator.
        const TText& Piece = APieces[(VSeed >> 8) % APieces.size()];
        // One to 24 copies in a row: an eight-character piece can grow into a run of 192, while a
        // single copy leaves a short break between two runs.
        const size_t Repeat = 1 + (VSeed >> 20) % 24;
        for (size_t R = 0; R < Repeat; ++R) {
            Text += Piece;
        }
    }
    return Text;
}

/// Conversions at each vector level the processor has, compared with the
/// baseline loops.
class VectorLevels : public ::testing::Test {
protected:
    // Runs after a test that stopped at a failed assertion as well, so a lowered level does not
    // carry over into the tests that follow.
    void TearDown() override { Simd::CapLevel(Simd::CpuLevel()); }

    // Lists the levels above the baseline that this processor supports, lowest first. The result
    // is empty where there is none; tests that just compare levels then skip, and those with an
    // outside oracle still run the baseline.
    static std::vector<Simd::TLevel> Levels() {
        std::vector<Simd::TLevel> Result;
        for (Simd::TLevel L : {Simd::TLevel::Avx2, Simd::TLevel::Avx512}) {
            if (L <= Simd::CpuLevel()) {
                Result.push_back(L);
            }
        }
        return Result;
    }

    // The outcome of one conversion in either direction. The defaulted comparison covers count,
    // error and output together, so two levels agree just when they also fail in the same way.
    struct TDecoded {
        INT Result;
        DWORD Error;
        std::u16string Units;
        bool operator==(const TDecoded&) const = default;
    };

    static TDecoded DecodeUtf8(const std::string& ABytes, DWORD AFlags, INT ARoom) {
        // ARoom must be at least 1, because a room of 0 would turn the call into a size query.
        std::u16string Out(static_cast<size_t>(ARoom), u'\0');
        SetLastError(0);
        const INT R = MultiByteToWideChar(65001, AFlags, ABytes.data(),
                                          static_cast<INT>(ABytes.size()), Out.data(), ARoom);
        // Only the units reported are compared; beyond them is scratch.
        Out.resize(static_cast<size_t>(R > 0 ? R : 0));
        // The error is recorded just for a result of 0, since a successful call is not required to
        // set it.
        return {R, R ? 0 : GetLastError(), Out};
    }

    static TDecoded EncodeUtf8(const std::u16string& AText, DWORD AFlags, INT ARoom) {
        std::string Out(static_cast<size_t>(ARoom), '\0');
        SetLastError(0);
        const INT R =
            WideCharToMultiByte(65001, AFlags, AText.data(), static_cast<INT>(AText.size()),
                                Out.data(), ARoom, nullptr, nullptr);
        // The bytes are widened one by one so that encoding can share TDecoded. Where char is
        // signed, 0xC3 becomes the unit 0xFFC3, so an expected byte string has to be widened in
        // the same way before it is compared.
        return {R, R ? 0 : GetLastError(),
                std::u16string(Out.begin(), Out.begin() + (R > 0 ? R : 0))};
    }
};

} // namespace

TEST_F(VectorLevels, DecodingAgreesWithTheScalarLoop) {
    if (Levels().empty()) {
        GTEST_SKIP() << "no vector level on this processor";
    }
    const std::vector<std::string> Pieces = {
        "abcdefgh", "x", "\xC3\xA9", "\xD0\x96", "\xDF\xBF", "\xE6\x97\xA5", "\xEF\xBF\xBD",
        "\xE0\xA0\x80", "\xED\x9F\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
        // ill-formed: stray continuation, truncated leads, C0/C1, F5+,
        // overlong, surrogate, above U+10FFFF
        "\x80", "\xBF\xBF", "\xC3", "\xE6\x97", "\xF0\x9F\x98", "\xC0\xAF", "\xC1\xBF", "\xF5\x80",
        "\xFF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x80\x80\x80"};
    uint32_t Seed = 11;
    for (int Round = 0; Round < 300; ++Round) {
        SCOPED_TRACE(Round);
        // Two rounds out of three use well-formed text, which lets long runs stay in the vector
        // loops. The remaining ones draw from the ill-formed pieces as well.
        const bool Clean = Round % 3 != 0;
        // The first 11 pieces are the well-formed ones, so this number has to change together with
        // the list.
        std::vector<std::string> Use(Pieces.begin(), Pieces.begin() + (Clean ? 11 : Pieces.size()));
        const std::string Bytes = RandomText(Seed, Use, 1 + Round % 12);
        // UTF-8 never decodes to more units than it has bytes, so this room is always enough.
        const INT Size = static_cast<INT>(Bytes.size()) + 1;
        for (DWORD Flags : {DWORD{0}, MB_ERR_INVALID_CHARS}) {
            // The second room is about half the byte count: 100 ASCII bytes overflow their 51
            // units, while a text of three-byte forms fits. The third does not depend on the text,
            // so the buffer ends at changing places within it.
            for (INT Room : {Size, Size / 2 + 1, 70}) {
                // The reference is computed anew for each combination of flags and room, because
                // the level loop below leaves a higher cap behind.
                Simd::CapLevel(Simd::TLevel::Baseline);
                const TDecoded Want = DecodeUtf8(Bytes, Flags, Room);
                for (Simd::TLevel L : Levels()) {
                    SCOPED_TRACE(static_cast<int>(L));
                    Simd::CapLevel(L);
                    ASSERT_EQ(DecodeUtf8(Bytes, Flags, Room), Want)
                        << "flags " << Flags << " room " << Room;
                }
            }
        }
    }
}

TEST_F(VectorLevels, EncodingAgreesWithTheScalarLoop) {
    if (Levels().empty()) {
        GTEST_SKIP() << "no vector level on this processor";
    }
    const std::vector<std::u16string> Pieces = {
        u"abcdefgh", u"x",          u"\u00E9",     u"\u0416", u"\u07FF", u"\u0800", u"\u65E5",
        u"\uFFFF",   u"\U0001F600", u"\U0010FFFF", u"\xD800", u"\xDBFF", u"\xDC00", u"\xDFFF"};
    uint32_t Seed = 5;
    for (int Round = 0; Round < 300; ++Round) {
        SCOPED_TRACE(Round);
        const bool Clean = Round % 3 != 0;
        // The first 10 pieces contain no lone surrogates. The number has to follow the list when
        // well-formed pieces are added.
        std::vector<std::u16string> Use(Pieces.begin(),
                                        Pieces.begin() + (Clean ? 10 : Pieces.size()));
        const std::u16string Text = RandomText(Seed, Use, 1 + Round % 12);
        // A single unit takes at most three bytes and a pair takes four for its two units, so
        // three bytes per unit are always enough.
        const INT Size = 3 * static_cast<INT>(Text.size()) + 4;
        for (DWORD Flags : {DWORD{0}, WC_ERR_INVALID_CHARS}) {
            // The second room is little more than one byte per unit: 100 units give 304 / 3 + 1 =
            // 102 bytes, enough for plain ASCII but too small for a text of three-byte characters.
            for (INT Room : {Size, Size / 3 + 1, 200}) {
                Simd::CapLevel(Simd::TLevel::Baseline);
                const TDecoded Want = EncodeUtf8(Text, Flags, Room);
                for (Simd::TLevel L : Levels()) {
                    SCOPED_TRACE(static_cast<int>(L));
                    Simd::CapLevel(L);
                    ASSERT_EQ(EncodeUtf8(Text, Flags, Room), Want)
                        << "flags " << Flags << " room " << Room;
                }
            }
        }
    }
}

TEST_F(VectorLevels, EncodingOfFinelyMixedUnitsAgreesWithIcu) {
    // One unit or pair at a time from every class, so that pairs, lone
    // surrogates and 2- and 3-byte units fall on every offset of the 8- and
    // 16-unit blocks; ICU's replacement of lone surrogates is the oracle.
    const std::u16string Units[] = {u"a",          u" ",          u"\u00E9", u"\u07FF",
                                    u"\u0800",     u"\u65E5",     u"\uFFFF", u"\U0001F600",
                                    u"\U0010FFFF", u"\U00010000", u"\xD800", u"\xDC00"};
    uint32_t Seed = 17;
    // The baseline is tested against ICU too, so this test has something to check on a processor
    // without vector levels.
    std::vector<Simd::TLevel> All = {Simd::TLevel::Baseline};
    for (Simd::TLevel L : Levels()) {
        All.push_back(L);
    }
    for (int Round = 0; Round < 400; ++Round) {
        SCOPED_TRACE(Round);
        std::u16string Text;
        const size_t Length = 20 + Round % 90;
        // The two lone surrogates stand last in the array, and leaving them out in three rounds of
        // four gives long stretches without replacements.
        const size_t Kinds = Round % 4 == 0 ? std::size(Units) : std::size(Units) - 2;
        // The text may end up one unit longer than Length, because a pair adds two units at once.
        while (Text.size() < Length) {
            Seed = Seed * 1103515245u + 12345u;
            Text += Units[(Seed >> 8) % Kinds];
        }
        std::string Want(Text.size() * 3, '\0');
        int32_t WantLength = 0;
        UErrorCode Err = U_ZERO_ERROR;
        u_strToUTF8WithSub(Want.data(), static_cast<int32_t>(Want.size()), &WantLength, Text.data(),
                           static_cast<int32_t>(Text.size()), 0xFFFD, nullptr, &Err);
        ASSERT_TRUE(U_SUCCESS(Err));
        Want.resize(static_cast<size_t>(WantLength));
        for (Simd::TLevel L : All) {
            SCOPED_TRACE(static_cast<int>(L));
            Simd::CapLevel(L);
            const TDecoded Got = EncodeUtf8(Text, 0, static_cast<INT>(Text.size() * 3));
            ASSERT_EQ(Got.Result, WantLength);
            // Both sides went through the same widening of char to char16_t, so equal bytes give
            // equal units whatever the sign of char.
            ASSERT_EQ(Got.Units, std::u16string(Want.begin(), Want.end()));
        }
    }
}

TEST_F(VectorLevels, SingleBytesOfAsciiAndLatin1AgreeWithTheRule) {
    // Runs inside the limit (the kernels' blocks) broken by units and bytes
    // outside it at every offset, for both limits and lengths around the
    // block sizes.
    std::vector<Simd::TLevel> All = {Simd::TLevel::Baseline};
    for (Simd::TLevel L : Levels()) {
        All.push_back(L);
    }
    uint32_t Seed = 29;
    // Returns a value from 0 to ABound - 1 and advances the captured seed, so the order of the
    // calls is part of the reproducible sequence.
    auto Next = [&Seed](uint32_t ABound) {
        Seed = Seed * 1103515245u + 12345u;
        return (Seed >> 8) % ABound;
    };
    for (unsigned Limit : {0x80u, 0x100u}) {
        for (size_t Length : {size_t{1}, size_t{15}, size_t{16}, size_t{33}, size_t{64},
                              size_t{100}, size_t{257}}) {
            SCOPED_TRACE(testing::Message() << "limit " << Limit << " length " << Length);
            std::u16string Text(Length, u'a');
            std::string Bytes(Length, 'a');
            for (size_t K = 0; K < Length; ++K) {
                const bool Outside = Next(40) == 0;
                // The outside range starts at 0x80 for both limits. With the limit 0x100 a draw
                // from 0x80 to 0xFF is therefore still representable, which does no harm because
                // the expected byte is worked out from the unit itself further down.
                Text[K] = Outside ? static_cast<char16_t>(0x80 + Next(0xFF00)) : Next(Limit);
                Bytes[K] = static_cast<char>(Next(256));
            }
            std::string WantBytes(Length, '\0');
            std::u16string WantUnits(Length, u'\0');
            for (size_t K = 0; K < Length; ++K) {
                // The rule works unit by unit and keeps the length: each unit below the limit
                // becomes the byte of the same value, and any other becomes one question mark.
                WantBytes[K] = Text[K] < Limit ? static_cast<char>(Text[K]) : '?';
                const auto B = static_cast<uint8_t>(Bytes[K]);
                // With the limit 0x100 all byte values map to themselves. With 0x80 the upper half
                // becomes U+FFFD.
                WantUnits[K] = B < Limit ? B : u'\uFFFD';
            }
            for (Simd::TLevel L : All) {
                SCOPED_TRACE(static_cast<int>(L));
                Simd::CapLevel(L);
                std::string Narrow(Length, '\0');
                std::u16string Wide(Length, u'\0');
                // The limit decides the page: 0x80 is ASCII, 0x100 is Latin-1.
                const UINT Page = Limit == 0x80 ? 20127 : 28591;
                ASSERT_TRUE(UnitsToSingleBytes(Page, Text.data(), Length,
                                               reinterpret_cast<uint8_t*>(Narrow.data())));
                ASSERT_TRUE(SingleBytesToUnits(Page, reinterpret_cast<const uint8_t*>(Bytes.data()),
                                               Length, Wide.data()));
                EXPECT_EQ(Narrow, WantBytes);
                EXPECT_EQ(Wide, WantUnits);
            }
        }
    }
    // Only the two pages by rule have this form; others leave AOut alone.
    char16_t Unit = u'x';
    uint8_t Byte = 'x';
    // Page 1252 is here because having single bytes is not enough: its bytes do not simply equal
    // their code points, so it is refused like a multi-byte or an unknown page.
    for (UINT Other : {1252u, 65001u, 0u, 12345u}) {
        SCOPED_TRACE(Other);
        SetLastError(0);
        EXPECT_FALSE(UnitsToSingleBytes(Other, u"a", 1, &Byte));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(SingleBytesToUnits(Other, reinterpret_cast<const uint8_t*>("a"), 1, &Unit));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(Byte, 'x');
    EXPECT_EQ(Unit, u'x');
}

namespace {

/// What ICU makes of AText in a single-byte page with "?" for whatever the
/// page cannot represent (one per unpaired surrogate and per pair).
std::string IcuEncodeWithQuestionMarks(UConverter* AIcu, const std::u16string& AText) {
    UErrorCode Err = U_ZERO_ERROR;
    // The replacement is stored in the converter itself and stays in force for later calls on the
    // same one.
    ucnv_setSubstChars(AIcu, "?", 1, &Err);
    ucnv_setFromUCallBack(AIcu, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &Err);
    // A single-byte page needs at most one byte per unit, so twice the length leaves ample room
    // and the conversion cannot overflow.
    std::string Out(AText.size() * 2 + 4, '\0');
    const int32_t N = ucnv_fromUChars(AIcu, Out.data(), static_cast<int32_t>(Out.size()),
                                      AText.data(), static_cast<int32_t>(AText.size()), &Err);
    // One check covers all three ICU calls, because a failed status makes the later ones do
    // nothing and stays as it is.
    EXPECT_TRUE(U_SUCCESS(Err));
    Out.resize(static_cast<size_t>(N));
    return Out;
}

} // namespace

TEST_F(VectorLevels, SingleBytePagesAgreeWithIcuOnLongTextsAtEveryLevel) {
    // Long texts go through the page kernels and the 16-unit blocks; each
    // page's text mixes what it maps with what it does not, surrogates too.
    uint32_t Seed = 3;
    auto Next = [&Seed](uint32_t ABound) {
        Seed = Seed * 1103515245u + 12345u;
        return (Seed >> 8) % ABound;
    };
    std::vector<Simd::TLevel> All = {Simd::TLevel::Baseline};
    for (Simd::TLevel L : Levels()) {
        All.push_back(L);
    }
    for (const TCodePageEntry& E : KnownCodePages()) {
        CPINFOEXW Info{};
        ASSERT_TRUE(GetCPInfoExW(E.CodePage, 0, &Info));
        if (Info.MaxCharSize != 1) {
            continue;
        }
        SCOPED_TRACE(E.CodePage);
        const char* IcuName = IcuNameOf(E.CodePage);
        UErrorCode Err = U_ZERO_ERROR;
        UConverter* Icu = ucnv_open(IcuName, &Err);
        ASSERT_TRUE(U_SUCCESS(Err));
        // Bytes: runs of one value (whole blocks alike) and random ones.
        std::string Bytes;
        while (Bytes.size() < 700) {
            const char B = static_cast<char>(Next(256));
            // One draw in four adds 70 equal bytes and the others add one. The length may
            // therefore pass 700: 699 bytes plus a run of 70 end at 769.
            Bytes.append(Next(4) == 0 ? 70 : 1, B);
        }
        // Text: what the bytes decode to, with units from elsewhere mixed in.
        std::u16string Text = Decode(E.CodePage, Bytes);
        // The first unit is always replaced, and after it one unit in steps of 1 to 200, so that
        // some stretches stay long enough for whole blocks.
        for (size_t K = 0; K < Text.size(); K += 1 + Next(200)) {
            // Not all of these are unmappable in each page, as U+0100 exists in some of them, so
            // the expected bytes are left to ICU. The bound in the draw below has to match the
            // number of entries.
            const char16_t Others[] = {u'\u4E2D', u'\uFFFD', u'\xD800', u'\xDC00', u'\u0100'};
            Text[K] = Others[Next(5)];
        }
        // No single-byte page has this pair, so at least one replacement is certain and Used must
        // be true for each page. The ASCII tail checks that conversion goes on correctly after it.
        Text += u"\U0001F600 tail";
        const std::string Want = IcuEncodeWithQuestionMarks(Icu, Text);
        for (Simd::TLevel L : All) {
            SCOPED_TRACE(static_cast<int>(L));
            Simd::CapLevel(L);
            std::u16string Units = Decode(E.CodePage, Bytes);
            ASSERT_EQ(Units.size(), Bytes.size());
            for (size_t K = 0; K < Bytes.size(); ++K) {
                char16_t One = 0;
                // A call with a single byte cannot use a block, which makes it the reference for
                // the long conversion at the same level.
                ASSERT_EQ(MultiByteToWideChar(E.CodePage, 0, &Bytes[K], 1, &One, 1), 1);
                ASSERT_EQ(Units[K], One) << "byte " << K;
            }
            BOOL Used = kFalse;
            // At most one byte comes out per unit, so this room is enough and a result of 0 would
            // be a real failure.
            std::string Out(Text.size() + 4, '\0');
            const INT N =
                WideCharToMultiByte(E.CodePage, 0, Text.data(), static_cast<INT>(Text.size()),
                                    Out.data(), static_cast<INT>(Out.size()), nullptr, &Used);
            ASSERT_EQ(Out.substr(0, static_cast<size_t>(N > 0 ? N : 0)), Want);
            EXPECT_EQ(Encode(E.CodePage, Text), Want) << "the size query too";
            EXPECT_TRUE(Used);
        }
        ucnv_close(Icu);
    }
}

TEST(CodePages, StrictSingleByteDecodingReportsTheFirstUnmappedByteAsTheConverterDid) {
    // Each single-byte page with an unmapped byte: the units before it that
    // do not fit make an overflow; otherwise the byte fails the call.
    int Pages = 0;
    for (const TCodePageEntry& E : KnownCodePages()) {
        CPINFOEXW Info{};
        // Pages without a converter name are the ones converted by rule and are left out, as are
        // multi-byte pages.
        if (!GetCPInfoExW(E.CodePage, 0, &Info) || Info.MaxCharSize != 1 ||
            !Linux::ConverterNameOf(E.CodePage)) {
            continue;
        }
        char Bad = 0;
        char16_t Out[8];
        int B = 0;
        for (; B < 256; ++B) {
            Bad = static_cast<char>(B);
            // With eight units of room for one byte the buffer cannot be the cause, so a 0 means
            // that the byte is unmapped.
            if (MultiByteToWideChar(E.CodePage, MB_ERR_INVALID_CHARS, &Bad, 1, Out, 8) == 0) {
                break;
            }
        }
        // All 256 bytes map in this page, so there is nothing that could fail strictly.
        if (B == 256) {
            continue;
        }
        SCOPED_TRACE(E.CodePage);
        ++Pages;
        // Two mapped bytes come before the unmapped one and two after it, so the outcome depends
        // on whether the first two fit.
        const std::string In = std::string("ab") + Bad + "cd";
        struct TCase {
            INT Room;
            DWORD Error;
        };
        // With room for 2, a and b fit and the bad byte is reached, so the translation error is
        // reported although the rest would not have fitted either. With room for 1, b already
        // overflows before the bad byte is seen.
        const TCase Cases[] = {{8, ERROR_NO_UNICODE_TRANSLATION},
                               {2, ERROR_NO_UNICODE_TRANSLATION},
                               {1, ERROR_INSUFFICIENT_BUFFER},
                               {0, ERROR_NO_UNICODE_TRANSLATION}}; // 0: the size query
        for (const TCase& C : Cases) {
            SCOPED_TRACE(C.Room);
            SetLastError(0);
            EXPECT_EQ(MultiByteToWideChar(E.CodePage, MB_ERR_INVALID_CHARS, In.data(), 5,
                                          C.Room ? Out : nullptr, C.Room),
                      0);
            EXPECT_EQ(GetLastError(), C.Error);
        }
        // Without the strict flag the same input converts in full, and the bad byte, third in the
        // text, turns into U+FFFD.
        EXPECT_EQ(MultiByteToWideChar(E.CodePage, 0, In.data(), 5, Out, 8), 5);
        EXPECT_EQ(Out[2], u'\uFFFD');
    }
    // Makes sure that the loop found at least one page with an unmapped byte, since the checks
    // above would otherwise pass without having run.
    EXPECT_GT(Pages, 0);
}
