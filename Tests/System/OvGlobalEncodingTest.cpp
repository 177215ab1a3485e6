//===- Tests/System/OvGlobalEncodingTest.cpp - Encodings and factories ---===//
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvResourceStrings.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace Orvo;

namespace {

/// Runs AAction and returns the message of the base Exception it raised;
/// fails when it raised nothing or a descendant of the base class.
std::u16string BaseExceptionMessage(const std::function<void()>& AAction) {
    // Stays empty when nothing was raised, so the caller's comparison with the expected text fails
    // too.
    std::u16string Message;
    Testing::ExpectRaises<Exception>(AAction, [&](const Exception& E) {
        // A handler for Exception also catches its descendants, so only the class name can show
        // that the base class itself was raised.
        EXPECT_EQ(E.ClassName(), u"Exception") << "a descendant instead of the base class";
        Message = E.Message();
    });
    return Message;
}

/// Counts every primitive call, so that a test can see that none ran.
class TCountingEncoding : public TOvASCIIEncoding {
public:
    // Overriding one GetByteCount or GetBytes hides the inherited overloads of the same name in
    // C++. The tests call those on this class directly, so they have to be made visible again.
    OV_TEXT_ENCODING_OVERLOADS;
    // Like the three overrides below, it counts the call and then passes it on unchanged, so
    // results stay those of the ASCII encoding.
    int32_t GetByteCount(const char16_t* AChars, int32_t ACount) override {
        ++Calls;
        return TOvASCIIEncoding::GetByteCount(AChars, ACount);
    }
    int32_t GetBytes(const char16_t* AChars, int32_t ACount, uint8_t* ABytes, int32_t AN) override {
        ++Calls;
        return TOvASCIIEncoding::GetBytes(AChars, ACount, ABytes, AN);
    }
    int32_t GetCharCount(const uint8_t* ABytes, int32_t ACount) override {
        ++Calls;
        return TOvASCIIEncoding::GetCharCount(ABytes, ACount);
    }
    int32_t GetChars(const uint8_t* ABytes, int32_t AN, char16_t* AChars, int32_t ACount) override {
        ++Calls;
        return TOvASCIIEncoding::GetChars(ABytes, AN, AChars, ACount);
    }
    // One total for the four primitives. It is never reset and is a plain int, so it suits a
    // single thread and a fresh object per test.
    int Calls = 0;
};

} // namespace

// Array indexes count from 0 and string indexes from 1, so index 0 is valid for a filled array but
// out of bounds for a string. The table also fixes which check answers first: index 5 with count 0
// on a three-character string is reported as an invalid count, not as an invalid index.
TEST(OvGlobalEncoding, ArgumentChecksRaiseTheBaseExceptionWithCatalogueTexts) {
    auto E = OrvoTextEncoding_UTF8();
    const TOvWideChars Empty, One{u'a'};
    const string Abc = u"abc";
    // The 0xEE filling makes a stray write visible; the last line of the test compares the whole
    // buffer with it.
    TOvBytes Three{0x61, 0x62, 0x63}, Four(4, 0xEE), NoBytes;
    TOvWideChars Two(2);
    const uint8_t Byte41 = 0x41;
    struct TCase {
        const char* Name;
        // The actions capture the locals by reference and are run later in the loop, so the
        // buffers have to outlive the table.
        std::function<void()> Action;
        const char16_t* Message;
    };
    // In the row with too little room, the two characters need 2 + 1 = 3 bytes, but from index 2
    // of four only 2 are left. A destination index equal to the length is refused in row 8 even
    // with nothing to write, while row 22 lets it through and fails only because the character
    // needs room.
    const TCase Cases[] = {
        {"empty char array, index 0", [&] { E->GetByteCount(Empty, 0, 0); },
         u"Character index out of bounds (0)"},
        {"char array, negative count", [&] { E->GetByteCount(One, 0, -1); }, u"Invalid count (-1)"},
        {"char array, count past end", [&] { E->GetBytes(One, 0, 2); }, u"Invalid count (2)"},
        {"string index 5 count 0", [&] { E->GetByteCount(Abc, 5, 0); }, u"Invalid count (0)"},
        {"string index 0", [&] { E->GetByteCount(Abc, 0, 1); },
         u"Character index out of bounds (0)"},
        {"string index 2 count 3", [&] { E->GetByteCount(Abc, 2, 3); }, u"Invalid count (3)"},
        {"empty bytes, index 0", [&] { E->GetString(NoBytes, 0, 0); },
         u"Invalid destination index (0)"},
        {"bytes, count past end", [&] { E->GetString(Three, 1, 5); }, u"Invalid destination array"},
        {"row 10, too little room", [&] { E->GetBytes(u"\u00E9a", 2, Four, 2); },
         u"Invalid destination array"},
        {"row 10, no source",
         [&] { E->GetBytes(static_cast<const char16_t*>(nullptr), 1, Four, 0); },
         u"Invalid source array"},
        {"row 10, empty destination", [&] { E->GetBytes(u"a", 1, NoBytes, 0); },
         u"Invalid destination array"},
        {"row 10, negative count", [&] { E->GetBytes(u"a", -2, Four, 0); }, u"Invalid count (-2)"},
        {"row 10, empty buffer and count 0", [&] { E->GetBytes(u"a", 0, NoBytes, 0); },
         u"Invalid destination index (0)"},
        {"row 8, destination index = length", [&] { E->GetBytes(One, 0, 0, Four, 4); },
         u"Invalid destination index (4)"},
        {"row 22, one character into no room", [&] { E->GetChars(&Byte41, 1, Two, 2); },
         u"Invalid destination array"},
        {"row 22, index past length", [&] { E->GetChars(&Byte41, 1, Two, 3); },
         u"Invalid destination index (3)"},
        {"row 22, no source", [&] { E->GetChars(static_cast<const uint8_t*>(nullptr), 1, Two, 0); },
         u"Invalid source array"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The message is compared in full, so the number in brackets must be the argument that was
        // refused.
        EXPECT_EQ(BaseExceptionMessage(C.Action), C.Message);
    }
    EXPECT_EQ(Four, TOvBytes(4, 0xEE)) << "a failed check wrote into the buffer";
}

TEST(OvGlobalEncoding, BoundaryRangesThatPass) {
    auto E = OrvoTextEncoding_UTF8();
    const string Abc = u"abc";
    TOvBytes Three{0x61, 0x62, 0x63};
    EXPECT_EQ(E->GetByteCount(TOvWideChars{u'a'}, 0, 0), 0);
    // Index 4 is just past the last character of a three-character string and is accepted with
    // count 0; index 5 is where the exception begins.
    EXPECT_EQ(E->GetByteCount(Abc, 4, 0), 0);
    // A negative count gives an empty string here, while GetByteCount on a character array raises
    // for -1.
    EXPECT_EQ(E->GetString(Three, 1, -1), u"");
    TOvBytes Any;
    EXPECT_EQ(E->GetBytes(Abc, 4, 0, Any, 7), 0) << "row 14 with count 0 ignores the destination";

    TOvBytes Four(4, 0xEE);
    // The first character takes 2 bytes and the second 1, which exactly fills positions 1 to 3.
    // The result is the number of bytes written, and the byte before the start index keeps its old
    // value.
    EXPECT_EQ(E->GetBytes(u"\u00E9a", 2, Four, 1), 3);
    EXPECT_EQ(Four, (TOvBytes{0xEE, 0xC3, 0xA9, 0x61}));

    TOvWideChars Two(2, u'x');
    // One byte is half a UTF-16 unit, so it decodes to no character. That lets the start index 2
    // pass on an array of length 2, where a single decoded character would raise.
    const uint8_t Lead = 0x41;
    auto U16 = OrvoTextEncoding_UTF16LE();
    EXPECT_EQ(U16->GetChars(&Lead, 1, Two, 2), 0) << "decodes to nothing: no room needed";
    EXPECT_TRUE(U16->GetChars(&Lead, 1).empty());
}

// Empty input must be answered before the virtual functions are reached. The checks share one
// object, so the count of 2 at the end relies on the 0 confirmed just before it.
TEST(OvGlobalEncoding, EmptyInputsCallNoPrimitive) {
    TIntfPtr<TCountingEncoding> E(new TCountingEncoding);
    EXPECT_TRUE(E->GetBytes(string()).empty());
    EXPECT_EQ(E->GetString(TOvBytes()), u"");
    EXPECT_TRUE(E->GetChars(TOvBytes()).empty());
    EXPECT_EQ(E->GetByteCount(TOvWideChars()), 0);
    EXPECT_EQ(E->Calls, 0);
    EXPECT_EQ(E->GetString(TOvBytes{0x41}), u"A");
    // The two calls are GetCharCount, which sizes the result, and GetChars, which fills it.
    EXPECT_EQ(E->Calls, 2) << "count, then fill";
}

TEST(OvGlobalEncoding, ConversionTablePerClass) {
    struct TCase {
        const char* Name;
        TOvTextEncodingRef Encoding;
        string Text;
        TOvBytes Bytes;
    };
    const TCase Encode[] = {
        {"ASCII", OrvoTextEncoding_ASCII(), u"\u00E9", {0x3F}},
        {"8-bit", OrvoTextEncoding_8Bit(), u"\u00E9", {0xE9}},
        {"UTF-8", OrvoTextEncoding_UTF8(), u"\u00E9", {0xC3, 0xA9}},
        {"UTF-16LE", OrvoTextEncoding_UTF16LE(), u"\u00E9", {0xE9, 0x00}},
        {"UTF-16BE", OrvoTextEncoding_UTF16BE(), u"\u00E9", {0x00, 0xE9}},
        {"ASCII pair", OrvoTextEncoding_ASCII(), u"\U0001F600", {0x3F, 0x3F}},
        {"8-bit above FF", OrvoTextEncoding_8Bit(), u"\u0100", {0x3F}},
        {"UTF-8 lone surrogate", OrvoTextEncoding_UTF8(), u"\xD800", {0xEF, 0xBF, 0xBD}},
        {"UTF-16 lone surrogate", OrvoTextEncoding_UTF16LE(), u"\xDC00", {0x00, 0xDC}},
        {"UTF-7",
         OrvoTextEncoding_UTF7(),
         u"A\u2262\u0391.",
         {'A', '+', 'I', 'm', 'I', 'D', 'k', 'Q', '.'}},
    };
    for (const TCase& C : Encode) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(C.Encoding->GetBytes(C.Text), C.Bytes);
    }
    // Undecodable bytes become U+FFFD, not a question mark. 0xE0 can't be followed by 0x80, so
    // those two bytes give a replacement each; F0 9F 98 is a valid beginning that breaks off and
    // gives a single one. In the UTF-7 row the first hyphen after the encoded run closes it and
    // the second is text.
    const TCase Decode[] = {
        {"ASCII high byte", OrvoTextEncoding_ASCII(), u"A\uFFFD", {0x41, 0x80}},
        {"8-bit high byte", OrvoTextEncoding_8Bit(), u"A\u0080", {0x41, 0x80}},
        {"UTF-16LE odd byte ignored", OrvoTextEncoding_UTF16LE(), u"A", {0x41, 0x00, 0x42}},
        {"UTF-16BE", OrvoTextEncoding_UTF16BE(), u"AB", {0x00, 0x41, 0x00, 0x42}},
        {"UTF-8 malformed", OrvoTextEncoding_UTF8(), u"a\uFFFD\uFFFDb", {'a', 0xE0, 0x80, 'b'}},
        {"UTF-8 truncated", OrvoTextEncoding_UTF8(), u"\uFFFD", {0xF0, 0x9F, 0x98}},
        {"UTF-7",
         OrvoTextEncoding_UTF7(),
         u"Hi Mom -\u263A-!",
         {'H', 'i', ' ', 'M', 'o', 'm', ' ', '-', '+', 'J', 'j', 'o', '-', '-', '!'}},
    };
    for (const TCase& C : Decode) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(C.Encoding->GetString(C.Bytes), C.Text);
    }
}

TEST(OvGlobalEncoding, MaxCountsPreamblesAndSingleByteFlags) {
    struct TCase {
        const char* Name;
        TOvTextEncodingRef Encoding;
        // The limits for 10 characters and for 5 bytes. The byte limits fit a size per character
        // with one spare character: (10 + 1) * 3 = 33 for UTF-8, 11 * 2 = 22 for UTF-16 and 11 * 4
        // = 44 for code page 12000. UTF-7 fits 10 * 3 + 2 = 32, and ASCII and 8-bit have no spare.
        int32_t MaxBytes10, MaxChars5;
        TOvBytes Preamble;
        bool SingleByte;
    };
    // The casts to uint16_t choose the overload that takes a code page. The wrapped UTF-8 differs
    // from the direct one in both limits and has no preamble, so the two can't simply be
    // exchanged.
    const TCase Cases[] = {
        {"UTF-8", OrvoTextEncoding_UTF8(), 33, 6, {0xEF, 0xBB, 0xBF}, false},
        {"UTF-7", OrvoTextEncoding_UTF7(), 32, 5, {}, false},
        {"UTF-16LE", OrvoTextEncoding_UTF16LE(), 22, 4, {0xFF, 0xFE}, false},
        {"UTF-16BE", OrvoTextEncoding_UTF16BE(), 22, 4, {0xFE, 0xFF}, false},
        {"ASCII", OrvoTextEncoding_ASCII(), 10, 5, {}, true},
        {"8-bit", OrvoTextEncoding_8Bit(), 10, 5, {}, true},
        {"code page 1252", OrvoTextEncoding(uint16_t(1252)), 11, 5, {}, true},
        {"code page 932", OrvoTextEncoding(uint16_t(932)), 22, 5, {}, false},
        {"code page 12000", OrvoTextEncoding(uint16_t(12000)), 44, 5, {0xFF, 0xFE, 0, 0}, false},
        {"wrapped runtime UTF-8", OrvoTextEncoding(&TEncoding::UTF8(), false), 44, 5, {}, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(C.Encoding->GetMaxByteCount(10), C.MaxBytes10);
        EXPECT_EQ(C.Encoding->GetMaxCharCount(5), C.MaxChars5);
        EXPECT_EQ(C.Encoding->GetPreamble(), C.Preamble);
        EXPECT_EQ(C.Encoding->GetIsSingleByte(), C.SingleByte);
    }
    // Together with the 4 for five bytes this fixes the rounding: an odd byte counts as a started
    // unit, and one more is added. (4 + 1) / 2 + 1 = 3 and (5 + 1) / 2 + 1 = 4 in integer
    // division.
    EXPECT_EQ(OrvoTextEncoding_UTF16LE()->GetMaxCharCount(4), 3);
}

// Comparing two references compares the objects they point to, so these lines test identity, not
// equal behaviour. Names are matched without regard to case, and a plain UTF-16 means
// little-endian.
TEST(OvGlobalEncoding, FactoriesHandOutTheSharedInstances) {
    auto Utf8 = OrvoTextEncoding_UTF8();
    EXPECT_EQ(OrvoTextEncoding(string(u"utf-8")), Utf8);
    EXPECT_EQ(OrvoTextEncoding(string(u"UTF8")), Utf8);
    EXPECT_EQ(OrvoTextEncoding(uint16_t(65001)), Utf8);
    EXPECT_EQ(OrvoTextEncoding(encUTF8), Utf8);
    EXPECT_EQ(enUTF8(), Utf8);
    EXPECT_EQ(OrvoUTF8Encoding(true), Utf8);
    EXPECT_EQ(OrvoTextEncoding(string(u"us")), OrvoTextEncoding_ASCII());
    EXPECT_EQ(OrvoTextEncoding(string(u"CSASCII")), OrvoTextEncoding_ASCII());
    EXPECT_EQ(OrvoTextEncoding(string(u"UTF-16")), OrvoTextEncoding_UTF16LE());
    EXPECT_EQ(OrvoTextEncoding(string(u"utf16be")), OrvoTextEncoding_UTF16BE());
    EXPECT_EQ(OrvoTextEncoding(string(u"UTF7")), OrvoTextEncoding_UTF7());
    EXPECT_EQ(OrvoTextEncoding(uint16_t(20127)), OrvoTextEncoding_ASCII());
    EXPECT_EQ(OrvoTextEncoding(uint16_t(1201)), OrvoTextEncoding_UTF16BE());
    // A value outside the enumeration falls back to the encoding of the operating system.
    EXPECT_EQ(OrvoTextEncoding(static_cast<OvTextEncodingType>(42)), OrvoTextEncoding_OSDefault());
    EXPECT_EQ(en7Bit(), OrvoTextEncoding_ASCII());
    EXPECT_EQ(en8Bit(), OrvoTextEncoding_8Bit());
    // The default here is an empty reference, which callers have to check before use.
    EXPECT_FALSE(enDefault());

    // Code page 28591 by number creates a new object on each call, although the shared 8-bit
    // encoding reports the same page.
    auto A = OrvoTextEncoding(uint16_t(28591)), B = OrvoTextEncoding(uint16_t(28591));
    EXPECT_NE(A, B);
    EXPECT_NE(A, OrvoTextEncoding_8Bit());
    // The lookup recognises the shared instances by identity, so a private object gives 0 even
    // when its conversion is known. Zero therefore means "not a shared instance", as it also does
    // for null.
    EXPECT_EQ(GetEncodingCodePage(A), 0);
    EXPECT_EQ(GetEncodingCodePage(OrvoTextEncoding_8Bit()), 28591);
    // Passing false asks for a private UTF-8 object, a new one on each call.
    auto Private = OrvoUTF8Encoding(false);
    EXPECT_NE(Private, OrvoUTF8Encoding(false));
    EXPECT_NE(Private, Utf8);
    EXPECT_EQ(GetEncodingCodePage(Private), 0);
    EXPECT_EQ(GetEncodingCodePage(nullptr), 0);

    struct TCodePage {
        TOvTextEncodingRef Encoding;
        uint16_t CodePage;
    };
    const TCodePage Pages[] = {
        {OrvoTextEncoding_OSDefault(), static_cast<uint16_t>(DefaultSystemCodePage())},
        {OrvoTextEncoding_ASCII(), 20127},
        {OrvoTextEncoding_UTF16BE(), 1201},
        {OrvoTextEncoding_UTF16LE(), 1200},
        {OrvoTextEncoding_UTF7(), 65000},
        {OrvoTextEncoding_UTF8(), 65001},
    };
    for (const TCodePage& P : Pages) {
        SCOPED_TRACE(P.CodePage);
        EXPECT_EQ(GetEncodingCodePage(P.Encoding), P.CodePage);
    }
}

TEST(OvGlobalEncoding, DefaultFollowsTheVariable) {
    // The variable is global to the process, so it is put back at the end. The checks in between
    // are EXPECT, not ASSERT, so that a failure doesn't skip the restoring line.
    const OvTextEncodingType Saved = GOvDefaultTextEncoding;
    EXPECT_EQ(OrvoTextEncoding_Default(), OrvoTextEncoding_ASCII());
    // Here the variable names the default itself. That must end at ASCII and not look the default
    // up again without end.
    GOvDefaultTextEncoding = encOrvoDefault;
    EXPECT_EQ(OrvoTextEncoding_Default(), OrvoTextEncoding_ASCII());
    GOvDefaultTextEncoding = encUTF8;
    EXPECT_EQ(OrvoTextEncoding_Default(), OrvoTextEncoding_UTF8());
    // Asking for the default by its enumerator follows the variable in the same way as the factory
    // does.
    EXPECT_EQ(OrvoTextEncoding(encOrvoDefault), OrvoTextEncoding_UTF8());
    GOvDefaultTextEncoding = Saved;
}

TEST(OvGlobalEncoding, CodePageEncodingsAndTheirFailures) {
    // The page is checked in the constructor, so an unknown number fails at once and not at the
    // first conversion.
    Testing::ExpectRaises<EOvException>(
        [] { TOvMBCSEncoding Unknown(12345); },
        [](const auto& E) { EXPECT_EQ(E.Message(), u"Invalid codepage (12345)"); });
    // Building the class directly gives an object for page 20127 too, where the factory would hand
    // out the shared ASCII encoding.
    TIntfPtr<TOvMBCSEncoding> Ascii(new TOvMBCSEncoding(20127));
    EXPECT_EQ(Ascii->CodePage(), 20127u);
    TIntfPtr<TOvMBCSEncoding> Ansi(new TOvMBCSEncoding());
    EXPECT_EQ(Ansi->CodePage(), DefaultSystemCodePage()) << "code page 0 is resolved";
    auto Cp1252 = OrvoTextEncoding(uint16_t(1252));
    // The euro sign exists in page 1252 as 0x80. U+0100 does not, and must become a question mark
    // and not a plain A.
    EXPECT_EQ(Cp1252->GetBytes(u"\u20AC\u0100"), (TOvBytes{0x80, '?'})) << "no best fit";
    EXPECT_EQ(Cp1252->GetString(TOvBytes{0x80, 0xE9}), u"\u20AC\u00E9");
    // The factory lets the constructor's exception through; it neither returns an empty reference
    // nor falls back to a default.
    EXPECT_THROW(OrvoTextEncoding(uint16_t(12345)), EOvException);
}

TEST(OvGlobalEncoding, WrappedRuntimeEncodings) {
    auto Latin2 = OrvoTextEncoding(string(u"iso-8859-2"));
    EXPECT_EQ(Latin2->GetBytes(u"\u0141"), (TOvBytes{0xA3}));
    EXPECT_TRUE(Latin2->GetIsSingleByte());
    EXPECT_TRUE(Latin2->GetPreamble().empty());
    // Unknown names raise EEncodingError, unlike unknown numbers, which raise EOvException. A name
    // shaped like a path is treated as just another unknown name.
    EXPECT_THROW(OrvoTextEncoding(string(u"no-such-charset")), EEncodingError);
    EXPECT_THROW(OrvoTextEncoding(string(u"../../etc/passwd")), EEncodingError);

    auto Utf32 = OrvoTextEncoding(string(u"UTF32"));
    EXPECT_EQ(Utf32->GetBytes(u"A"), (TOvBytes{0x41, 0, 0, 0})) << "UTF32 means UTF-32LE";

    // Ownership is requested with true but refused, because the runtime's standard instances are
    // shared and must not be deleted by a wrapper.
    TIntfPtr<TOvVCLEncoding> Standard(new TOvVCLEncoding(&TEncoding::UTF8(), true));
    EXPECT_FALSE(Standard->FreeEncoding()) << "a standard instance is never owned";
    // Given only a number, the wrapper creates the runtime encoding itself and therefore has to
    // free it.
    TIntfPtr<TOvVCLEncoding> ByNumber(new TOvVCLEncoding(uint16_t(866)));
    EXPECT_TRUE(ByNumber->FreeEncoding());
    EXPECT_EQ(ByNumber->GetString(TOvBytes{0x80}), u"\u0410");
    // With false the caller stays the owner. The wrapper ends with its block, the object is then
    // used once more, and the test deletes it.
    auto* Own = new TMBCSEncoding(437);
    { TIntfPtr<TOvVCLEncoding> Borrowing(new TOvVCLEncoding(Own, false)); }
    EXPECT_EQ(Own->CodePage(), 437u) << "a borrowed encoding survives its wrapper";
    delete Own;
}

TEST(OvGlobalEncoding, EnsureIifAndCheckByteEncoding) {
    auto Utf8 = OrvoTextEncoding_UTF8();
    TOvTextEncodingRef Set = Utf8, Empty;
    // EnsureEncoding fills in an empty reference and leaves a set one alone, so the enumerator is
    // only a fallback.
    EnsureEncoding(Set, encASCII);
    EXPECT_EQ(Set, Utf8);
    EnsureEncoding(Empty, encUTF16BE);
    EXPECT_EQ(Empty, OrvoTextEncoding_UTF16BE());
    // iif takes the first reference that is set, in the order of its arguments, and turns to the
    // enumerator when both are empty.
    EXPECT_EQ(iif(nullptr, nullptr, encUTF7), OrvoTextEncoding_UTF7());
    EXPECT_EQ(iif(nullptr, Utf8, encUTF7), Utf8);
    EXPECT_EQ(iif(OrvoTextEncoding_ASCII(), Utf8, encUTF7), OrvoTextEncoding_ASCII());

    // A lone 0xE9 is malformed UTF-8. Had the first call below converted it, the byte would have
    // become EF BF BD.
    TOvBytes Buffer{0xE9};
    const uint8_t* Before = Buffer.data();
    CheckByteEncoding(Buffer, Utf8, Utf8);
    EXPECT_EQ(Buffer.data(), Before) << "same object: the buffer is not touched";
    // 0xE9 is read as U+00E9 by the 8-bit encoding and written as C3 A9, so the buffer is replaced
    // and grows.
    CheckByteEncoding(Buffer, OrvoTextEncoding_8Bit(), Utf8);
    EXPECT_EQ(Buffer, (TOvBytes{0xC3, 0xA9}));
    TOvBytes Again{0xC3, 0xA9, 0xFF};
    CheckByteEncoding(Again, OrvoUTF8Encoding(false), Utf8);
    // The shortcut depends on the object, not on the code page: two UTF-8 objects still convert,
    // and the stray 0xFF becomes U+FFFD, written as EF BF BD.
    EXPECT_EQ(Again, (TOvBytes{0xC3, 0xA9, 0xEF, 0xBF, 0xBD})) << "distinct objects re-encode";
}

TEST(OvGlobalEncoding, CheckByteEncodingNeedsBothEncodings) {
    const TOvTextEncodingRef Utf8 = OrvoTextEncoding_UTF8();
    const TOvTextEncodingRef None;
    struct TCase {
        const char* Name;
        // The fields are references, so the two named constants above must live as long as the
        // table.
        const TOvTextEncodingRef& Source;
        const TOvTextEncodingRef& Dest;
    } const Cases[] = {
        {"no source", None, Utf8}, {"no destination", Utf8, None}, {"neither", None, None}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOvBytes Bytes{0x41, 0xE9};
        EXPECT_THROW(CheckByteEncoding(Bytes, C.Source, C.Dest), EAssertionFailed);
        // The check comes before the conversion, so the bytes are unchanged after the exception.
        EXPECT_EQ(Bytes, (TOvBytes{0x41, 0xE9}));
    }
}

TEST(OvGlobalEncoding, NoEncodingSpecifiedIsAUnitException) {
    const EOvNoEncodingSpecified E(LoadResString(RSNoEncodingSpecified));
    const EOvException& Base = E;
    EXPECT_EQ(Base.ClassName(), u"EOvNoEncodingSpecified");
    EXPECT_EQ(E.Message(), u"No encoding specified.");
    EXPECT_THROW(E.Raise(), EOvNoEncodingSpecified);
}

TEST(OvGlobalEncoding, SharedInstanceCountsAreObservable) {
    auto A = OrvoTextEncoding_UTF16LE();
    // Counted while A is held, so it includes A and the slot. Other holders in the process are
    // possible, which is why the later tests compare with this number or use a lower bound.
    const int32_t Count = A->RefCount();
    {
        auto B = OrvoTextEncoding_UTF16LE();
        EXPECT_EQ(A->RefCount(), Count + 1);
    }
    EXPECT_EQ(A->RefCount(), Count);
    EXPECT_GE(Count, 2) << "the slot holds its own reference";
}

TEST(OvGlobalEncodingConcurrent, FirstCallsAllReceiveTheSameInstance) {
    // Earlier tests in this process may have filled the shared slots, so each
    // round empties them first; the instance held from before the reset shows
    // that the racing calls really created a new one.
    using TFactory = TOvTextEncodingRef (*)();
    const TFactory Factories[] = {OrvoTextEncoding_OSDefault, OrvoTextEncoding_8Bit,
                                  OrvoTextEncoding_ASCII,     OrvoTextEncoding_UTF16BE,
                                  OrvoTextEncoding_UTF16LE,   OrvoTextEncoding_UTF7,
                                  OrvoTextEncoding_UTF8};
    constexpr int kThreads = 8;
    for (TFactory Factory : Factories) {
        // This reference must stay alive for the round: if the old object were freed, the new one
        // could get the same address and the comparison with Seen[0] would prove nothing.
        const TOvTextEncodingRef Before = Factory();
        ReleaseSharedTextEncodings();
        // Sized in advance so that each thread writes its own element and no lock is needed. Raw
        // pointers are enough, as the filled slot keeps the object alive.
        std::vector<IOvTextEncoding*> Seen(kThreads);
        std::atomic<int> Ready{0};
        std::vector<std::thread> Threads;
        for (int T = 0; T < kThreads; ++T) {
            // T is copied because the loop goes on changing it. The rest may be captured by
            // reference, since the threads are joined before the round ends.
            Threads.emplace_back([&, T] {
                Ready.fetch_add(1);
                // Spins until all eight threads have arrived, so that their first calls fall as
                // close together as possible. Without it an early thread could fill the slot
                // before the others start.
                while (Ready.load() < kThreads) {
                }
                auto E = Factory();
                Seen[T] = E.Get();
                // Uses the encoding as well, since a thread must not receive an object that isn't
                // ready yet. The bound is 1 because the size differs: one byte in ASCII, two in
                // UTF-16.
                EXPECT_EQ(E->GetBytes(string(u"A")).size() >= 1, true);
            });
        }
        // Joining comes before Seen is read; it makes the threads' writes visible here.
        for (auto& T : Threads) {
            T.join();
        }
        EXPECT_NE(Seen[0], Before.Get()) << "the slot was not empty when the race began";
        for (int T = 1; T < kThreads; ++T) {
            EXPECT_EQ(Seen[T], Seen[0]);
        }
        EXPECT_EQ(Factory().Get(), Seen[0]);
    }
}

TEST(OvGlobalEncoding, EveryNameOfThePlatformTableGivesAnEncodingOfItsPage) {
    // The five pages with a shared instance give it by any of their names;
    // every other name gives an encoding that converts as its page does.
    for (const Orvo::Win::Linux::TCodePageDefinition& D : Orvo::Win::Linux::kCodePages) {
        SCOPED_TRACE(D.CodePage);
        // The page number where that page has a shared instance, otherwise 0. Each name must give
        // the same answer as the number does.
        const uint16_t Shared = GetEncodingCodePage(OrvoTextEncoding(uint16_t(D.CodePage)));
        for (const char* Name : D.Names) {
            SCOPED_TRACE(Name);
            const TOvTextEncodingRef ByName = OrvoTextEncoding(Utf8ToString(Name));
            ASSERT_TRUE(ByName);
            EXPECT_EQ(GetEncodingCodePage(ByName), Shared);
            // Built directly and not through the factory, so that the name's result is compared
            // with the page's own conversion and not with itself.
            const TOvTextEncodingRef ByNumber(
                new TOvMBCSEncoding(static_cast<int32_t>(D.CodePage)));
            // Many pages agree on the ASCII part; the accented letter is what tells them apart.
            EXPECT_EQ(ByName->GetBytes(string(u"Az09 \u00E9")),
                      ByNumber->GetBytes(string(u"Az09 \u00E9")));
        }
    }
}
