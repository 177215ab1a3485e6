//===- Bench/BenchEncoding.cpp - Encodings and the line reader -----------===//
//
// Every conversion hot path beside an anchor doing the same work on the same
// input, timed in alternation (Support/BenchPairs.h): single-byte code pages
// beside memcpy of the output and ICU's converters; Latin-1 beside ICU; UTF-8
// over ASCII and over mixed scripts (Latin accents, Cyrillic, Greek, CJK,
// emoji, drawn at random from word lists) beside ICU's u_strFromUTF8 and
// u_strToUTF8 and glibc's iconv; ReadLnFromStream beside a memchr splitter
// that widens each line into one reused string, as the reader does.
//
// Pairs come in two contracts: "into a buffer" (both sides convert into room
// allocated once) and "exact" (both sides size the result, allocate it and
// convert: GetString/GetBytes beside ICU's pre-flight, allocation and
// conversion).
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/CodePages.h"
#include "Orvo/Platform/Linux/Kernel32/CodePagesTable.h"
#include "Orvo/Platform/Linux/Text/TextSimd.h"
#include "Orvo/Rtl/RtlStreams.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/System/OvGlobalText.h"
#include "Support/BenchPairs.h"

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

using namespace Orvo;

namespace {

// Counted in UTF-16 units, so a text takes about 128 KiB as UTF-16; its size in UTF-8 or in a code
// page depends on the words drawn.
constexpr size_t kTextUnits = 64 * 1024;

/// A small linear congruential generator: the same text in every run.
struct TRandom {
    // The fixed start value makes each new TRandom yield the same sequence, so two runs convert
    // identical text and their figures can be compared.
    uint32_t State = 20261224;
    uint32_t Next(uint32_t ABound) {
        // The state wraps modulo 2^32 by unsigned arithmetic. In such a generator the low bits
        // repeat after short periods, so the result is taken from bit 8 upwards. ABound must not
        // be zero, because it is the divisor.
        State = State * 1103515245u + 12345u;
        return (State >> 8) % ABound;
    }
};

/// About kTextUnits UTF-16 units of words drawn from AWords, in runs of one to
/// six words from the same list, with spaces, commas, full stops and line
/// breaks between them.
string TextOfWords(const std::vector<std::vector<std::u16string_view>>& AWords) {
    // The generator is local, so a text depends on the word lists alone and not on which texts
    // were built before it. AWords and each list in it must hold at least one word, since their
    // sizes become the bound given to Next.
    TRandom Random;
    string S;
    // The size is tested between runs, not between words, so the result is at least kTextUnits
    // long and may pass it by the rest of one run.
    while (S.size() < kTextUnits) {
        // The list is drawn first and the word second, so each list has about the same share of
        // the runs whatever its length: with six lists, the 4 Greek words come up as often
        // together as the 16 English ones.
        const auto& List = AWords[Random.Next(static_cast<uint32_t>(AWords.size()))];
        const uint32_t Run = 1 + Random.Next(6);
        for (uint32_t I = 0; I < Run; ++I) {
            S += List[Random.Next(static_cast<uint32_t>(List.size()))];
            // Of the 16 values, 0, 1 and 2 give a full stop, a comma and a line break, and the
            // other 13 a plain space. These ASCII separators break up the non-ASCII text, so a
            // converter keeps meeting changes of sequence length.
            const uint32_t Gap = Random.Next(16);
            S += Gap == 0 ? u". " : Gap == 1 ? u", " : Gap == 2 ? u"\r\n" : u" ";
        }
    }
    return S;
}

const std::vector<std::u16string_view> kEnglish = {
    u"the",  u"quick", u"brown",  u"fox",     u"jumps",  u"over",    u"lazy",    u"dog",
    u"data", u"link",  u"server", u"request", u"header", u"payload", u"timeout", u"2026"};
// The euro sign and the curly quotes lie above U+00FF, so two of these words have no Latin-1 form,
// though page 1252 can hold them; WordsBelow takes them out for page 28591.
const std::vector<std::u16string_view> kLatin = {
    u"caf\u00E9",        u"cr\u00E8me",         u"br\u00FBl\u00E9e", u"na\u00EFve",
    u"r\u00E9sum\u00E9", u"\u00FCber",          u"Stra\u00DFe",      u"M\u00FCnchen",
    u"se\u00F1or",       u"a\u00F1o",           u"gar\u00E7on",      u"\u00C5ngstr\u00F6m",
    u"\u20AC12",         u"\u201Cquoted\u201D", u"fa\u00E7ade",      u"co\u00F6perate"};
const std::vector<std::u16string_view> kCyrillic = {u"\u041C\u043E\u0441\u043A\u0432\u0430",
                                                    u"\u043F\u0440\u0438\u0432\u0435\u0442",
                                                    u"\u0441\u0435\u0440\u0432\u0435\u0440",
                                                    u"\u0437\u0430\u043F\u0440\u043E\u0441",
                                                    u"\u0434\u0430\u043D\u043D\u044B\u0435",
                                                    u"\u0441\u0435\u0442\u044C",
                                                    u"\u043A\u043E\u0434",
                                                    u"\u0442\u0435\u043A\u0441\u0442",
                                                    u"\u0433\u043E\u0440\u043E\u0434",
                                                    u"\u0432\u0440\u0435\u043C\u044F",
                                                    u"\u0451\u043B\u043A\u0430",
                                                    u"\u0423\u043A\u0440\u0430\u0457\u043D\u0430"};
const std::vector<std::u16string_view> kGreek = {
    u"\u03B1\u03BB\u03C6\u03B1", u"\u03B4\u03AF\u03BA\u03C4\u03C5\u03BF",
    u"\u03BB\u03CC\u03B3\u03BF\u03C2", u"\u0391\u03B8\u03AE\u03BD\u03B1"};
const std::vector<std::u16string_view> kCjk = {u"\u65E5\u672C\u8A9E",
                                               u"\u30C6\u30AD\u30B9\u30C8",
                                               u"\u4E2D\u6587",
                                               u"\u7F51\u7EDC",
                                               u"\u670D\u52A1\u5668",
                                               u"\u6771\u4EAC",
                                               u"\u3053\u3093\u306B\u3061\u306F",
                                               u"\uD55C\uAD6D\uC5B4",
                                               u"\u6570\u636E",
                                               u"\u8ACB\u6C42",
                                               u"\u6F22\u5B57",
                                               u"\u5317\u4EAC"};
// Most entries are surrogate pairs, four bytes in UTF-8. U+2764, U+FE0F and U+2705 are single
// units of three bytes, so the list mixes both lengths.
const std::vector<std::u16string_view> kEmoji = {
    u"\U0001F600", u"\U0001F680",   u"\U0001F44D", u"\U0001F389", u"\U0001F30D",
    u"\U0001F4E6", u"\u2764\uFE0F", u"\U0001F914", u"\u2705",     u"\U0001F525"};

const string& AsciiText() {
    // Built on the first call and kept until the program ends. The encode pairs capture this text
    // by reference and depend on that lifetime.
    static const string kText = TextOfWords({kEnglish});
    return kText;
}

const string& MixedText() {
    static const string kText = TextOfWords({kEnglish, kLatin, kCyrillic, kGreek, kCjk, kEmoji});
    return kText;
}

/// The words of AWords whose every unit is below ALimit.
std::vector<std::u16string_view> WordsBelow(const std::vector<std::u16string_view>& AWords,
                                            char16_t ALimit) {
    // The views point at string literals, so copying them into a new list is enough and the result
    // does not depend on AWords staying alive.
    std::vector<std::u16string_view> Result;
    for (std::u16string_view W : AWords) {
        bool Inside = true;
        for (char16_t C : W) {
            // One unit at or above the limit rejects the whole word: with 0x100, the word that
            // starts with U+20AC is dropped although its digits would pass.
            Inside = Inside && C < ALimit;
        }
        if (Inside) {
            Result.push_back(W);
        }
    }
    return Result;
}

/// Text for code page ACodePage: Western words (Latin-1 ones only for
/// 28591), Cyrillic ones for 1251.
const string& PageText(uint32_t ACodePage) {
    // All three texts are built on the first call, whichever page is asked for. They are static
    // because the callers' lambdas hold references to them after the registering function has
    // returned.
    static const string kWestern = TextOfWords({kEnglish, kLatin});
    static const string kLatin1 = TextOfWords({kEnglish, WordsBelow(kLatin, 0x100)});
    static const string kCyrillicText = TextOfWords({kEnglish, kCyrillic});
    // Any page other than 1251 and 28591 gets the Western text, so 1252 and 437 convert the same
    // UTF-16 input.
    return ACodePage == 1251 ? kCyrillicText : ACodePage == 28591 ? kLatin1 : kWestern;
}

std::vector<uint8_t> Utf8Of(const string& AText) {
    const std::string S = StringToUtf8(AText);
    return {S.begin(), S.end()};
}

/// An ICU converter for a code page, by the converter name the platform's
/// table gives it (the same mapping on both sides).
UConverter* OpenConverter(uint32_t ACodePage) {
    // Page 28591 is named here directly; the other pages go through the platform's table.
    const char* Name = ACodePage == 28591 ? "ISO-8859-1" : Win::Linux::ConverterNameOf(ACodePage);
    UErrorCode Err = U_ZERO_ERROR;
    UConverter* C = ucnv_open(Name, &Err);
    if (U_FAILURE(Err)) {
        std::fprintf(stderr, "no converter for %u\n", ACodePage);
        // Without the converter there is neither an anchor nor input bytes for this page, so the
        // whole run ends here. On success the caller owns the converter: PageBytes closes its own,
        // while the pairs keep theirs open for their lambdas.
        std::exit(1);
    }
    return C;
}

/// The bytes of AText in code page ACodePage, made by ICU.
std::vector<uint8_t> PageBytes(uint32_t ACodePage, const string& AText) {
    UConverter* C = OpenConverter(ACodePage);
    // Two bytes per unit is more than a single-byte page needs, where a unit gives at most one
    // byte; the vector is cut to the count ICU returns.
    std::vector<uint8_t> Out(AText.size() * 2);
    UErrorCode Err = U_ZERO_ERROR;
    const int32_t N =
        ucnv_fromUChars(C, reinterpret_cast<char*>(Out.data()), static_cast<int32_t>(Out.size()),
                        AText.data(), static_cast<int32_t>(AText.size()), &Err);
    ucnv_close(C);
    Out.resize(static_cast<size_t>(N));
    return Out;
}

std::string PageName(const char* AWhat, uint32_t ACodePage) {
    // For example, "page bytes to UTF-16, page" and 1252 give "page bytes to UTF-16, page 1252".
    return std::string(AWhat) + " " + std::to_string(ACodePage);
}

// ---- Single-byte code pages ---------------------------------------------

void AddSingleBytePairs(uint32_t ACodePage) {
    const string& Text = PageText(ACodePage);
    // Shared by all calls, one entry per page. The unique_ptr keeps each byte vector at a fixed
    // address when Keep grows, so a reference to an earlier entry stays valid.
    static std::vector<std::unique_ptr<std::vector<uint8_t>>> Keep;
    Keep.push_back(std::make_unique<std::vector<uint8_t>>(PageBytes(ACodePage, Text)));
    const std::vector<uint8_t>& Bytes = *Keep.back();
    TOvTextEncodingRef Page(new TOvMBCSEncoding(static_cast<int32_t>(ACodePage)));
    // One converter serves both directions and all repetitions, because ucnv_toUChars and
    // ucnv_fromUChars reset it before they convert. It stays open so that the lambdas can use it
    // after this function has returned.
    UConverter* Conv = OpenConverter(ACodePage);
    const auto N = static_cast<int32_t>(Bytes.size());
    // A single-byte page gives one UTF-16 unit per byte, so the byte count is also the room
    // needed. The buffers are held by shared_ptr because the lambdas are copied: every copy then
    // works on the same memory, and none is allocated while timing.
    auto Units = std::make_shared<std::vector<char16_t>>(Bytes.size());
    auto Copy = std::make_shared<std::vector<char16_t>>(Bytes.size());
    // Bytes is a reference, and capturing it with [=] copies the vector itself, so this lambda
    // owns its input. Units is captured as a shared pointer and remains shared with the anchors.
    auto Decode = [=] {
        benchmark::DoNotOptimize(Page->GetChars(Bytes.data(), N, Units->data(), N));
        // Tells the compiler that memory may have been read, so the units just written cannot be
        // dropped as unused stores.
        benchmark::ClobberMemory();
    };
    BenchPairs::AddPair(PageName("page bytes to UTF-16, page", ACodePage), "memcpy of the output",
                        0.5, Decode, [=] {
                            // Copies what Decode last left in Units, two bytes per unit: the cost
                            // of merely moving the output, with no table lookup.
                            std::memcpy(Copy->data(), Units->data(), Units->size() * 2);
                            benchmark::ClobberMemory();
                        });
    BenchPairs::AddPair(
        PageName("page bytes to UTF-16, page", ACodePage), "ICU ucnv_toUChars", 2, Decode, [=] {
            // Set afresh for each call, since ICU functions return at once when the error code
            // they are given already holds a failure. The room is exactly N units, so no
            // terminator fits; ICU reports that as a warning and still converts everything.
            UErrorCode Err = U_ZERO_ERROR;
            benchmark::DoNotOptimize(ucnv_toUChars(
                Conv, Units->data(), N, reinterpret_cast<const char*>(Bytes.data()), N, &Err));
            benchmark::ClobberMemory();
        });
    // One byte per unit is enough: the page texts hold no surrogate pairs, and a single-byte page
    // never needs more than one byte for a character.
    auto Out = std::make_shared<std::vector<uint8_t>>(Text.size());
    const auto U = static_cast<int32_t>(Text.size());
    BenchPairs::AddPair(
        PageName("UTF-16 to page bytes, page", ACodePage), "ICU ucnv_fromUChars", 2,
        [=, &Text] {
            benchmark::DoNotOptimize(Page->GetBytes(Text.data(), U, Out->data(), U));
            benchmark::ClobberMemory();
        },
        [=, &Text] {
            UErrorCode Err = U_ZERO_ERROR;
            benchmark::DoNotOptimize(ucnv_fromUChars(Conv, reinterpret_cast<char*>(Out->data()), U,
                                                     Text.data(), U, &Err));
            benchmark::ClobberMemory();
        });
}

void AddLatin1Pairs() {
    // Every character of this text is below U+0100 and so has a byte of its own in Latin-1.
    // Neither side spends time on replacing characters it cannot map.
    const string& Text = PageText(28591);
    UConverter* Conv = OpenConverter(28591);
    const auto U = static_cast<int32_t>(Text.size());
    auto Out = std::make_shared<std::vector<uint8_t>>(Text.size());
    auto Units = std::make_shared<std::vector<char16_t>>(Text.size());
    // Named because it is the anchor of two pairs, the 8-bit encoding and page 28591. Both sides
    // of each pair write to the same Out, so they also share its cache and alignment conditions.
    auto IcuEncode = [=, &Text] {
        UErrorCode Err = U_ZERO_ERROR;
        benchmark::DoNotOptimize(
            ucnv_fromUChars(Conv, reinterpret_cast<char*>(Out->data()), U, Text.data(), U, &Err));
        benchmark::ClobberMemory();
    };
    TOvTextEncodingRef EightBit = OrvoTextEncoding_8Bit();
    BenchPairs::AddPair(
        "Latin-1 UTF-16 to bytes (8-bit)", "ICU ucnv_fromUChars", 2,
        [=, &Text] {
            benchmark::DoNotOptimize(EightBit->GetBytes(Text.data(), U, Out->data(), U));
            benchmark::ClobberMemory();
        },
        IcuEncode);
    TOvTextEncodingRef Page(new TOvMBCSEncoding(28591));
    BenchPairs::AddPair(
        "Latin-1 UTF-16 to bytes (page 28591)", "ICU ucnv_fromUChars", 2,
        [=, &Text] {
            benchmark::DoNotOptimize(Page->GetBytes(Text.data(), U, Out->data(), U));
            benchmark::ClobberMemory();
        },
        IcuEncode);
    // Static, so the lambdas below use it directly and capture nothing of it; it needs no Keep
    // list because this is the only text the function handles.
    static const std::vector<uint8_t> Bytes = PageBytes(28591, Text);
    const auto N = static_cast<int32_t>(Bytes.size());
    auto IcuDecode = [=] {
        UErrorCode Err = U_ZERO_ERROR;
        benchmark::DoNotOptimize(ucnv_toUChars(
            Conv, Units->data(), N, reinterpret_cast<const char*>(Bytes.data()), N, &Err));
        benchmark::ClobberMemory();
    };
    BenchPairs::AddPair(
        "Latin-1 bytes to UTF-16 (8-bit)", "ICU ucnv_toUChars", 2,
        [=] {
            benchmark::DoNotOptimize(EightBit->GetChars(Bytes.data(), N, Units->data(), N));
            benchmark::ClobberMemory();
        },
        IcuDecode);
    BenchPairs::AddPair(
        "Latin-1 bytes to UTF-16 (page 28591)", "ICU ucnv_toUChars", 2,
        [=] {
            benchmark::DoNotOptimize(Page->GetChars(Bytes.data(), N, Units->data(), N));
            benchmark::ClobberMemory();
        },
        IcuDecode);
    // The 8-bit encoding and page 28591 run the same kernels on these bytes.
    BenchPairs::AddPair(
        "Latin-1 bytes to UTF-16 (8-bit)", "the same through page 28591", 1,
        [=] {
            benchmark::DoNotOptimize(EightBit->GetChars(Bytes.data(), N, Units->data(), N));
            benchmark::ClobberMemory();
        },
        [=] {
            benchmark::DoNotOptimize(Page->GetChars(Bytes.data(), N, Units->data(), N));
            benchmark::ClobberMemory();
        });
    BenchPairs::AddPair(
        "Latin-1 UTF-16 to bytes (8-bit)", "the same through page 28591", 1,
        [=, &Text] {
            benchmark::DoNotOptimize(EightBit->GetBytes(Text.data(), U, Out->data(), U));
            benchmark::ClobberMemory();
        },
        [=, &Text] {
            benchmark::DoNotOptimize(Page->GetBytes(Text.data(), U, Out->data(), U));
            benchmark::ClobberMemory();
        });
}

// ---- UTF-8 ----------------------------------------------------------------

void AddUtf8DecodePairs(const char* AWhat, const string& AText, double AGoal) {
    // This function runs once per text and Keep grows each time. The lambdas hold a reference to
    // the vector and the raw pointer In, so the vector must neither move nor be freed; the
    // unique_ptr sees to that.
    static std::vector<std::unique_ptr<std::vector<uint8_t>>> Keep;
    Keep.push_back(std::make_unique<std::vector<uint8_t>>(Utf8Of(AText)));
    const std::vector<uint8_t>& Bytes = *Keep.back();
    const auto N = static_cast<int32_t>(Bytes.size());
    const auto* In = reinterpret_cast<const char*>(Bytes.data());
    TOvTextEncodingRef Utf8 = OrvoTextEncoding_UTF8();
    // UTF-8 never decodes to more units than it has bytes: one, two or three bytes give one unit
    // and four give two. The byte count is therefore enough for any input, and the extra unit
    // leaves room for a terminator.
    auto Units = std::make_shared<std::vector<char16_t>>(Bytes.size() + 1);
    const auto Cap = static_cast<int32_t>(Units->size());
    BenchPairs::AddPair(
        std::string("UTF-8 to UTF-16, ") + AWhat + ", exact", "ICU u_strFromUTF8", AGoal,
        [=, &Bytes] {
            // Sizing, allocating and freeing the result all fall inside the timed call, as they do
            // for the anchor.
            string Text = Utf8->GetString(Bytes);
            benchmark::DoNotOptimize(Text.data());
        },
        [=] {
            UErrorCode Err = U_ZERO_ERROR;
            int32_t Length = 0;
            // The pre-flight: with no room given, ICU only counts the units, stores the count in
            // Length and sets a buffer overflow error.
            u_strFromUTF8(nullptr, 0, &Length, In, N, &Err);
            string Text(static_cast<size_t>(Length), u'\0');
            // The pre-flight left an error behind, and with it still set the second call would
            // return without converting.
            Err = U_ZERO_ERROR;
            u_strFromUTF8(Text.data(), Length, &Length, In, N, &Err);
            benchmark::DoNotOptimize(Text.data());
        });
    auto Decode = [=, &Bytes] {
        benchmark::DoNotOptimize(Utf8->GetChars(Bytes.data(), N, Units->data(), Cap));
        benchmark::ClobberMemory();
    };
    BenchPairs::AddPair(std::string("UTF-8 to UTF-16, ") + AWhat + ", buffer", "ICU u_strFromUTF8",
                        AGoal, Decode, [=] {
                            UErrorCode Err = U_ZERO_ERROR;
                            int32_t Length = 0;
                            u_strFromUTF8(Units->data(), Cap, &Length, In, N, &Err);
                            benchmark::DoNotOptimize(Length);
                            benchmark::ClobberMemory();
                        });
    // The byte order is spelled out so that iconv writes no byte order mark and its output has the
    // layout of char16_t on a little-endian processor. The descriptor is opened once, outside the
    // timed code, and reused.
    iconv_t Cd = iconv_open("UTF-16LE", "UTF-8");
    BenchPairs::AddPair(std::string("UTF-8 to UTF-16, ") + AWhat + ", buffer", "glibc iconv", AGoal,
                        Decode, [=] {
                            // iconv advances both pointers and counts down both sizes, so all four
                            // are set up again for each call. The cast is needed because its
                            // signature takes a non-const input pointer. Room is in bytes, hence
                            // twice the number of units.
                            char* From = const_cast<char*>(In);
                            size_t Left = static_cast<size_t>(N);
                            char* To = reinterpret_cast<char*>(Units->data());
                            size_t Room = Units->size() * 2;
                            iconv(Cd, &From, &Left, &To, &Room);
                            benchmark::ClobberMemory();
                        });
}

void AddUtf8EncodePairs(const char* AWhat, const string& AText, double AIcuGoal,
                        double AIconvGoal) {
    // The lambdas below keep a reference to AText, so the caller must pass a string that outlives
    // the timing, as AsciiText and MixedText do. The decode pairs have no such need, since they
    // make their own bytes.
    const auto U = static_cast<int32_t>(AText.size());
    TOvTextEncodingRef Utf8 = OrvoTextEncoding_UTF8();
    // Three bytes per unit is the worst case: a unit outside a surrogate pair takes up to three
    // bytes, and a pair takes four for its two units. The three units of U+65E5 U+672C U+8A9E, for
    // example, need nine bytes.
    auto Out = std::make_shared<std::vector<uint8_t>>(AText.size() * 3);
    const auto Cap = static_cast<int32_t>(Out->size());
    BenchPairs::AddPair(
        std::string("UTF-16 to UTF-8, ") + AWhat + ", exact", "ICU u_strToUTF8", AIcuGoal,
        [=, &AText] {
            TOvBytes Bytes = Utf8->GetBytes(AText);
            benchmark::DoNotOptimize(Bytes.data());
        },
        [=, &AText] {
            UErrorCode Err = U_ZERO_ERROR;
            int32_t Length = 0;
            u_strToUTF8(nullptr, 0, &Length, AText.data(), U, &Err);
            std::vector<uint8_t> Bytes(static_cast<size_t>(Length));
            // Cleared for the same reason as in decoding: the counting call ends with an overflow
            // error that would stop the real conversion.
            Err = U_ZERO_ERROR;
            u_strToUTF8(reinterpret_cast<char*>(Bytes.data()), Length, &Length, AText.data(), U,
                        &Err);
            benchmark::DoNotOptimize(Bytes.data());
        });
    auto Encode = [=, &AText] {
        benchmark::DoNotOptimize(Utf8->GetBytes(AText.data(), U, Out->data(), Cap));
        benchmark::ClobberMemory();
    };
    BenchPairs::AddPair(std::string("UTF-16 to UTF-8, ") + AWhat + ", buffer", "ICU u_strToUTF8",
                        AIcuGoal, Encode, [=, &AText] {
                            UErrorCode Err = U_ZERO_ERROR;
                            int32_t Length = 0;
                            u_strToUTF8(reinterpret_cast<char*>(Out->data()), Cap, &Length,
                                        AText.data(), U, &Err);
                            benchmark::DoNotOptimize(Length);
                            benchmark::ClobberMemory();
                        });
    iconv_t Cd = iconv_open("UTF-8", "UTF-16LE");
    BenchPairs::AddPair(std::string("UTF-16 to UTF-8, ") + AWhat + ", buffer", "glibc iconv",
                        AIconvGoal, Encode, [=, &AText] {
                            char* From =
                                const_cast<char*>(reinterpret_cast<const char*>(AText.data()));
                            // iconv counts bytes on both sides, so the input length is twice the
                            // number of units.
                            size_t Left = AText.size() * 2;
                            char* To = reinterpret_cast<char*>(Out->data());
                            size_t Room = Out->size();
                            iconv(Cd, &From, &Left, &To, &Room);
                            benchmark::ClobberMemory();
                        });
}

// ---- Lines ------------------------------------------------------------------

/// CR LF lines of 20 to 120 bytes, 1 MiB in total.
const TBytes& LineData() {
    static const TBytes kData = [] {
        TBytes Data;
        const size_t Total = size_t{1} << 20;
        // The loop stops at the first line end at or past Total. The last line starts at Total - 1
        // at the latest and adds at most 121 bytes, so the 128 spare bytes rule out a
        // reallocation.
        Data.reserve(Total + 128);
        uint32_t Seed = 12345;
        while (Data.size() < Total) {
            Seed = Seed * 1103515245u + 12345u;
            // The remainder is 0 to 99, so the text of a line is 20 to 119 bytes and the line with
            // its CR LF 22 to 121. The shift by 16 again avoids the weak low bits of the
            // generator.
            const size_t Length = 20 + (Seed >> 16) % 100;
            for (size_t I = 0; I < Length; ++I) {
                // Only the letters a to z occur, starting at a different one from line to line. No
                // CR or LF can appear inside a line, so both sides find the same line ends.
                Data.push_back(static_cast<uint8_t>('a' + (I + Seed) % 26));
            }
            Data.push_back('\r');
            Data.push_back('\n');
        }
        return Data;
    }();
    return kData;
}

void AddLinePairs() {
    const TBytes& Data = LineData();
    auto Stream = std::make_shared<TBytesStream>(Data);
    TOvTextEncodingRef Ascii = OrvoTextEncoding_ASCII();
    BenchPairs::AddPair(
        "ReadLnFromStream, CR LF lines of 1 MiB", "memchr splitter, reused line", 0.7,
        [=] {
            // Each run reads the stream to its end, so it has to be rewound first; otherwise later
            // runs would time an empty loop.
            Stream->SetPosition(0);
            string Line;
            size_t Lines = 0;
            while (ReadLnFromStream(Stream.get(), Line, -1, Ascii)) {
                benchmark::DoNotOptimize(Line.data());
                ++Lines;
            }
            benchmark::DoNotOptimize(Lines);
        },
        [&Data] {
            // The same lines, each widened into one string that keeps its
            // capacity (the reader's VLine does too), ASCII checked as the
            // reader's encoding does.
            const uint8_t* P = Data.data();
            const uint8_t* End = P + Data.size();
            string Line;
            size_t Lines = 0;
            while (P < End) {
                const auto* Lf =
                    static_cast<const uint8_t*>(std::memchr(P, '\n', static_cast<size_t>(End - P)));
                // Without a further LF the rest of the data is the last line, and P is then set to
                // End, which finishes the loop.
                const uint8_t* LineEnd = Lf ? Lf : End;
                // The test LineEnd > P keeps an empty line from looking at the byte before it. For
                // "ab\r\n", LineEnd is P + 3 and TextEnd is P + 2, so Length is 2 and the next
                // line starts at P + 4.
                const uint8_t* TextEnd = LineEnd > P && LineEnd[-1] == '\r' ? LineEnd - 1 : LineEnd;
                const auto Length = static_cast<size_t>(TextEnd - P);
                Line.resize(Length);
                for (size_t I = 0; I < Length; ++I) {
                    // LineData holds ASCII only, so the replacement is never stored here; the
                    // comparison is kept for its cost.
                    Line[I] = P[I] < 0x80 ? P[I] : char16_t(0xFFFD);
                }
                benchmark::DoNotOptimize(Line.data());
                ++Lines;
                P = Lf ? Lf + 1 : End;
            }
            benchmark::DoNotOptimize(Lines);
        });
}

void RegisterPairs() {
    // Page 28591 is not in this list because AddLatin1Pairs covers it, together with the 8-bit
    // encoding.
    for (uint32_t Page : {1252u, 1251u, 437u}) {
        AddSingleBytePairs(Page);
    }
    AddLatin1Pairs();
    AddUtf8DecodePairs("ASCII", AsciiText(), 5);
    AddUtf8DecodePairs("mixed", MixedText(), 1.5);
    // The two numbers are the goals against ICU and against iconv, in that order; the decode calls
    // take one goal for all three of their pairs.
    AddUtf8EncodePairs("ASCII", AsciiText(), 1.5, 3);
    AddUtf8EncodePairs("mixed", MixedText(), 3, 3);
    AddLinePairs();
}

} // namespace

int main() {
    // Comes before RegisterPairs, which already creates encodings and converts the input texts.
    Orvo::Initialize();
    // BENCH_SIMD_LEVEL=avx2 or baseline caps the vector kernels, to measure
    // the lower levels on a processor that has more.
    const char* Level = std::getenv("BENCH_SIMD_LEVEL");
    // The title names the cap, so that figures from different levels are not confused. An unset
    // variable or any other value leaves the level alone and the title plain.
    std::string Title = "BenchEncoding";
    if (Level && std::string_view(Level) == "avx2") {
        Win::Simd::CapLevel(Win::Simd::TLevel::Avx2);
        Title += " (AVX2 kernels)";
    } else if (Level && std::string_view(Level) == "baseline") {
        Win::Simd::CapLevel(Win::Simd::TLevel::Baseline);
        Title += " (no vector kernels)";
    }
    // Follows the cap, so that the conversions made during registration already run at the chosen
    // level.
    RegisterPairs();
    BenchPairs::RunPairs(Title.c_str());
    // Only after RunPairs, because the timed lambdas use the library's encodings and streams until
    // it returns.
    Orvo::Finalize();
    return 0;
}
