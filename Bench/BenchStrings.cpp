//===- Bench/BenchStrings.cpp - String, address and byte hot paths -------===//
//
// Each library hot path beside an anchor doing the same work on the same
// input, timed in alternation (Support/BenchPairs.h):
//   IPv4ToUInt32 over each historic form / glibc inet_aton
//   IPv6ToOvIPv6Address / inet_pton; MakeCanonicalIPv6Address / inet_pton
//     then inet_ntop into a string
//   Fetch through a 4 KiB header block, line by line and name from value /
//     strcspn splitting that makes the same tokens as strings
//   the fetch cursor over the same block / strcspn splitting into views
//   SplitColumns / a find loop keeping trimmed segments and positions
//   PosIdx / std::u16string::find;  ByteIndex / memchr
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlClasses.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvGlobalBytes.h"
#include "Orvo/System/OvGlobalIP.h"
#include "Orvo/System/OvGlobalStrings.h"
#include "Support/BenchPairs.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Orvo::string;

// The same texts in two encodings: Wide[I] is Narrow[I] converted, so the library and its anchor
// parse equal input. Both vectors are filled before timing starts, which keeps the conversion out
// of the measured loops.
struct TTexts {
    std::vector<std::string> Narrow;
    std::vector<string> Wide;
};

// Wide has to be filled before ANarrow is moved into T, because the move may leave ANarrow empty.
TTexts Texts(std::vector<std::string> ANarrow) {
    TTexts T;
    for (const auto& S : ANarrow) {
        T.Wide.push_back(Orvo::Utf8ToString(S));
    }
    T.Narrow = std::move(ANarrow);
    return T;
}

// Both closures hold a shared pointer to the texts, so the texts outlive this function and still
// exist when main calls RunPairs.
void AddIPv4Pair(const char* AForm, std::vector<std::string> ATexts) {
    auto T = std::make_shared<TTexts>(Texts(std::move(ATexts)));
    BenchPairs::AddPair(
        std::string("IPv4ToUInt32, ") + AForm, "inet_aton", 1.5,
        [T] {
            for (const string& S : T->Wide) {
                // Err and the returned address both pass through DoNotOptimize, so the compiler
                // cannot drop the parse as unused work.
                bool Err = false;
                benchmark::DoNotOptimize(Orvo::IPv4ToUInt32(S, Err));
                benchmark::DoNotOptimize(Err);
            }
        },
        [T] {
            for (const std::string& S : T->Narrow) {
                in_addr Address{};
                benchmark::DoNotOptimize(inet_aton(S.c_str(), &Address));
                benchmark::DoNotOptimize(Address);
            }
        });
}

void AddIPPairs() {
    AddIPv4Pair("dotted decimal", {"192.168.0.1", "10.0.0.1", "255.255.255.255", "8.8.4.4",
                                   "172.16.254.3", "1.2.3.4", "224.0.0.251", "100.64.12.7"});
    AddIPv4Pair("short forms", {"127.1", "10.65536", "192.168.1", "3232235521", "10.1.2",
                                "4294967295", "172.16.65535", "1.16777215"});
    // A leading 0 makes a part octal, so 0300.0250.0.01 is 192.168.0.1. Octal also combines with
    // the short forms: in 010.0100.01000 the last part is 512 and fills two bytes, giving
    // 8.64.2.0.
    AddIPv4Pair("octal", {"0300.0250.0.01", "0177.0.0.01", "012.034.056.077", "0377.0377.0377.0377",
                          "010.0100.01000", "037777777777", "0300.0250.01", "00.00.00.00"});
    // Both 0x and 0X prefixes occur, and one text has three parts: 0xC0.0xA8.0x101 is 192.168.1.1.
    AddIPv4Pair("hex dotted", {"0xC0.0xA8.0x0.0x1", "0x7F.0x0.0x0.0x1", "0xFF.0xFF.0xFF.0xFF",
                               "0xa.0xb.0xc.0xd", "0X0A.0X00.0X00.0X01", "0xC0.0xA8.0x101",
                               "0x1.0x2.0x3.0x4", "0xAC.0x10.0xFE.0x3"});
    // A number may have fewer than eight digits: 0x6440C07 reads as 0x06440C07, which is
    // 6.68.12.7.
    AddIPv4Pair("hex number", {"0xC0A80001", "0x7F000001", "0xFFFFFFFF", "0x0A000001", "0x08080404",
                               "0xac10fe03", "0xE00000FB", "0x6440C07"});
    // The list mixes compressed, fully written and IPv4-tailed texts. 2001:db8::ff00:42:8329 and
    // the long text after it are the same address, so parsing is timed with and without the zero
    // run written out.
    auto V6 = std::make_shared<TTexts>(
        Texts({"::1", "::", "fe80::1", "2001:db8::ff00:42:8329",
               "2001:0db8:0000:0000:0000:ff00:0042:8329", "::ffff:192.168.1.1", "1:2:3:4:5:6:7:8",
               "2606:4700:4700::1111", "ff02::fb", "64:ff9b::192.0.2.33"}));
    auto Pton = [V6] {
        for (const std::string& S : V6->Narrow) {
            in6_addr Address{};
            benchmark::DoNotOptimize(inet_pton(AF_INET6, S.c_str(), &Address));
            benchmark::DoNotOptimize(Address);
        }
    };
    BenchPairs::AddPair(
        "IPv6ToOvIPv6Address", "inet_pton", 1.0,
        [V6] {
            for (const string& S : V6->Wide) {
                Orvo::TOvIPv6Address Address;
                bool Err = false;
                Orvo::IPv6ToOvIPv6Address(S, Address, Err);
                benchmark::DoNotOptimize(Address);
            }
        },
        Pton);
    BenchPairs::AddPair(
        "MakeCanonicalIPv6Address", "inet_pton + inet_ntop", 2.0,
        [V6] {
            for (const string& S : V6->Wide) {
                benchmark::DoNotOptimize(Orvo::MakeCanonicalIPv6Address(S));
            }
        },
        [V6] {
            for (const std::string& S : V6->Narrow) {
                in6_addr Address{};
                // INET6_ADDRSTRLEN counts the terminating zero, so the longest text inet_ntop can
                // write fits.
                char Text[INET6_ADDRSTRLEN];
                std::string Result;
                // inet_pton returns 0 for malformed text and -1 for an unknown family, hence the
                // test for exactly 1. Text is uninitialised until inet_ntop succeeds, so it is
                // read only after both calls; otherwise Result stays empty.
                if (inet_pton(AF_INET6, S.c_str(), &Address) == 1 &&
                    inet_ntop(AF_INET6, &Address, Text, sizeof(Text)) != nullptr) {
                    Result = Text;
                }
                benchmark::DoNotOptimize(Result);
            }
        });
}

// ---- Header blocks ------------------------------------------------------------

/// A request header block of 4 KiB: typical fields, then X- fields with
/// values of varied length, CR LF after each line.
std::string HeaderBlock() {
    // No blank line closes the block: it ends with the CR LF of its last field, so the splitting
    // loops stop at the end of the text. Fields are added while the size is below 4032, and a
    // field line is at most 78 bytes, so the result has 4032 to 4109 bytes.
    std::string Block =
        "Host: www.example.com\r\n"
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101\r\n"
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
        "Accept-Language: en-US,en;q=0.5\r\n"
        "Accept-Encoding: gzip, deflate, br\r\n"
        "Connection: keep-alive\r\n"
        "Cookie: session=0123456789abcdef0123456789abcdef; theme=dark\r\n"
        "Upgrade-Insecure-Requests: 1\r\n"
        "Cache-Control: max-age=0\r\n";
    // A fixed seed gives the same block on each run, so timings from different runs compare.
    uint32_t Seed = 7;
    for (int Field = 0; Block.size() < 4096 - 64; ++Field) {
        Seed = Seed * 1103515245u + 12345u;
        std::string Line = "X-Field-" + std::to_string(Field) + ": ";
        // The upper half of Seed is used because the low bits of such a generator repeat after
        // short periods. Lengths run from 4 to 63; the first Seed is 3429651764, whose upper half
        // 52332 leaves 12 modulo 60, so the first value has 16 characters.
        const size_t Length = 4 + (Seed >> 16) % 60;
        for (size_t I = 0; I < Length; ++I) {
            // Steps of 7 through 26 letters visit the whole alphabet before repeating, and no
            // value can contain a colon, CR or LF. The first value starts at letter 6 and reads
            // "gnub...".
            Line.push_back(static_cast<char>('a' + (I * 7 + Seed) % 26));
        }
        Block += Line + "\r\n";
    }
    return Block;
}

/// The fetch cursor over the wide block beside strcspn over the narrow one,
/// both yielding each line's name and value as views.
void AddCursorPair(std::shared_ptr<std::string> ANarrow, std::shared_ptr<string> AWide) {
    BenchPairs::AddPair(
        "TOvFetchCursor, 4 KiB header block", "strcspn splitting into views", 1.5,
        [AWide] {
            static constexpr Orvo::string_view kLineEnd = u"\r\n", kColon = u": ";
            Orvo::TOvFetchCursor Lines(*AWide);
            while (!Lines.AtEnd()) {
                // The outer cursor hands over one line and an inner cursor splits it. The name has
                // to be fetched first, since Rest then yields what follows the separator.
                Orvo::TOvFetchCursor Line(Lines.Fetch(kLineEnd));
                const Orvo::string_view Name = Line.Fetch(kColon);
                const Orvo::string_view Value = Line.Rest();
                benchmark::DoNotOptimize(Name.data());
                benchmark::DoNotOptimize(Value.data());
            }
        },
        [ANarrow] {
            const char* P = ANarrow->c_str();
            while (*P) {
                const size_t LineLength = std::strcspn(P, "\r\n");
                const char* Colon = static_cast<const char*>(memmem(P, LineLength, ": ", 2));
                const char* Value = Colon ? Colon + 2 : P + LineLength;
                benchmark::DoNotOptimize(P);
                benchmark::DoNotOptimize(Value);
                P += LineLength;
                // CR LF advances by two, a lone CR or LF by one and the terminator by zero, which
                // lets the loop end there. P[1] is read only after a CR, so the read goes no
                // further than the terminator.
                P += *P == '\r' && P[1] == '\n' ? 2 : *P ? 1 : 0;
            }
        });
}

void AddHeaderPairs() {
    auto Narrow = std::make_shared<std::string>(HeaderBlock());
    auto Wide = std::make_shared<string>(Orvo::Utf8ToString(*Narrow));
    // Fetch consumes its input, so each round starts from a copy of the
    // block in a string that keeps its capacity; the anchor makes the same
    // copy of its own block before splitting it.
    auto Rest = std::make_shared<string>();
    auto Copy = std::make_shared<std::string>();
    // Reserving up front means that even the first round's assign does not need to allocate.
    Rest->reserve(Wide->size());
    Copy->reserve(Narrow->size());
    BenchPairs::AddPair(
        "Fetch, 4 KiB header block", "strcspn splitting", 0.7,
        [Wide, Rest] {
            Rest->assign(*Wide);
            while (!Rest->empty()) {
                // Value first holds the whole line; the second Fetch takes the name off its front
                // and leaves the value behind, so "Connection: keep-alive" ends as "Connection"
                // and "keep-alive".
                string Value = Orvo::Fetch(*Rest, u"\r\n", true, true);
                string Name = Orvo::Fetch(Value, u": ", true, true);
                benchmark::DoNotOptimize(Name.data());
                benchmark::DoNotOptimize(Value.data());
            }
        },
        [Narrow, Copy] {
            Copy->assign(*Narrow);
            const char* P = Copy->c_str();
            while (*P) {
                const size_t LineLength = std::strcspn(P, "\r\n");
                const char* Colon = static_cast<const char*>(memmem(P, LineLength, ": ", 2));
                // The same tokens as new strings, as Fetch returns them.
                const size_t NameLength = Colon ? static_cast<size_t>(Colon - P) : LineLength;
                std::string Name(P, NameLength);
                std::string Value = Colon ? std::string(Colon + 2, P + LineLength) : std::string();
                benchmark::DoNotOptimize(Name.data());
                benchmark::DoNotOptimize(Value.data());
                P += LineLength;
                P += *P == '\r' && P[1] == '\n' ? 2 : *P ? 1 : 0;
            }
        });
    // The cursor pair reads the original blocks, which the rounds above leave intact because they
    // consume or split Rest and Copy instead.
    AddCursorPair(Narrow, Wide);
}

void AddColumnPair() {
    // Spaces at both ends and runs of several spaces between columns make both sides trim and skip
    // empty segments.
    auto Columns = std::make_shared<string>(
        u"  drwxr-xr-x    2 owner    group        4096 Dec 22 12:00 some directory name  ");
    auto List = std::make_shared<Orvo::TStringList>();
    struct TColumn {
        string Text;
        size_t Position;
    };
    auto Found = std::make_shared<std::vector<TColumn>>();
    BenchPairs::AddPair(
        "SplitColumns, directory line", "find loop into a vector", 0.5,
        [Columns, List] {
            Orvo::SplitColumns(*Columns, List.get(), u" ");
            benchmark::DoNotOptimize(List->Count());
        },
        [Columns, Found] {
            const string& Text = *Columns;
            // clear keeps the capacity, so after the first round the vector itself no longer
            // allocates; the segment strings are still built anew.
            Found->clear();
            size_t Start = Text.find_first_not_of(u' ');
            // Stop is one past the last character that is not a space. For text of spaces alone,
            // npos + 1 wraps to 0 while Start is npos, so the loop is skipped.
            const size_t Stop = Text.find_last_not_of(u' ') + 1;
            while (Start < Stop) {
                size_t End = Text.find(u' ', Start);
                if (End == string::npos || End > Stop) {
                    End = Stop;
                }
                // Inside a run of spaces End equals Start and nothing is kept. Here "drwxr-xr-x"
                // covers indexes 2 to 11 and is stored with the one-based position 3; Start then
                // steps through 13, 14 and 15 before "2" is found at 16 and stored with position
                // 17.
                if (End > Start) {
                    Found->push_back({Text.substr(Start, End - Start), Start + 1});
                }
                Start = End + 1;
            }
            benchmark::DoNotOptimize(Found->size());
        });
}

void AddSearchPairs() {
    auto Text = std::make_shared<string>();
    for (int I = 0; I < 400; ++I) {
        *Text += u"the quick brown fox jumps over the lazy dog; ";
    }
    *Text += u"boundary=----=_Part_42";
    // The needle occurs once, at index 18000 after 400 phrases of 45 characters. The "b" of
    // "brown" gives a false first-character match in each phrase, so the search has candidates to
    // reject on the way.
    auto Needle = std::make_shared<string>(u"boundary=");
    BenchPairs::AddPair(
        "PosIdx, 18 KiB", "std::u16string::find", 0.9,
        [Text, Needle] { benchmark::DoNotOptimize(Orvo::PosIdx(*Needle, *Text, 1)); },
        [Text, Needle] { benchmark::DoNotOptimize(Text->find(*Needle)); });
    auto Bytes = std::make_shared<Orvo::TOvBytes>(16384, 'a');
    // The only newline is the last byte, at index 16383, so both searches have to cover the whole
    // buffer.
    Bytes->back() = '\n';
    BenchPairs::AddPair(
        "ByteIndex, 16 KiB", "memchr", 0.9,
        [Bytes] { benchmark::DoNotOptimize(Orvo::ByteIndex('\n', *Bytes, 0)); },
        [Bytes] { benchmark::DoNotOptimize(std::memchr(Bytes->data(), '\n', Bytes->size())); });
}

} // namespace

// The Add functions register closures and run nothing themselves; RunPairs comes last because it
// times what has been registered.
int main() {
    AddIPPairs();
    AddHeaderPairs();
    AddColumnPair();
    AddSearchPairs();
    BenchPairs::RunPairs("BenchStrings");
    return 0;
}
