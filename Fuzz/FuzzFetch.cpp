//===- Fuzz/FuzzFetch.cpp - Token fetching and splitting -----------------===//
//
// The first byte picks the delimiter length (0 to 3), the next bytes are the
// delimiter, the rest the text (bytes widened; 0xFF bytes pair up into
// surrogates). Fetch must return a prefix of its input and leave the rest
// after the delimiter, cut at the delimiter's first occurrence (found
// without regard to a-z case when not case-sensitive); splitting must give
// exactly the lines and positions of a plain reading of the input.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlClasses.h"
#include "Orvo/Rtl/RtlStrUtils.h"
#include "Orvo/System/OvGlobalStrings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

Orvo::string Widen(const uint8_t* AData, size_t ASize) {
    Orvo::string Text;
    for (size_t I = 0; I < ASize; ++I) {
        Text.push_back(AData[I] == 0xFF ? u'\xD800' : AData[I] == 0xFE ? u'\xDC00' : AData[I]);
    }
    return Text;
}

// Where Fetch must cut: the first occurrence of the delimiter, or npos.
size_t ExpectedCut(const Orvo::string& AText, const Orvo::string& ADelim, bool ACaseSensitive) {
    if (ADelim.empty()) {
        return Orvo::string::npos;
    }
    if (ACaseSensitive) {
        return AText.find(ADelim);
    }
    return Orvo::UpperCase(AText).find(Orvo::UpperCase(ADelim));
}

bool IsBlank(char16_t C) {
    return C <= u' ';
}

// The segments of the documented splitting: (line, 1-based position).
std::vector<std::pair<Orvo::string, int32_t>>
ExpectedSplit(const Orvo::string& AText, const Orvo::string& ADelim, bool ATrim) {
    Orvo::string Work = AText;
    size_t Offset = 0;
    if (ATrim) {
        Work = Orvo::Trim(AText);
        while (Offset < AText.size() && IsBlank(AText[Offset])) {
            ++Offset;
        }
    }
    std::vector<std::pair<Orvo::string, int32_t>> Lines;
    auto Add = [&](size_t ALeft, size_t ARight) {
        Orvo::string Line = Work.substr(ALeft, ARight - ALeft);
        Lines.emplace_back(ATrim ? Orvo::Trim(Line) : Line,
                           static_cast<int32_t>(ALeft + Offset + 1));
    };
    size_t Left = 0;
    size_t Found = ADelim.empty() ? Orvo::string::npos : Work.find(ADelim);
    while (Found != Orvo::string::npos) {
        if (Found > Left) {
            Add(Left, Found);
        }
        Left = Found + ADelim.size();
        Found = Work.find(ADelim, Left);
    }
    if (Left < Work.size()) {
        Add(Left, Work.size());
    }
    return Lines;
}

void CheckFetch(const Orvo::string& AText, const Orvo::string& ADelim, bool ACaseSensitive) {
    Orvo::string Peek = AText;
    const Orvo::string Peeked = Orvo::Fetch(Peek, ADelim, false, ACaseSensitive);
    Orvo::string Input = AText;
    const Orvo::string Result = Orvo::Fetch(Input, ADelim, true, ACaseSensitive);
    if (Peek != AText || Peeked != Result || AText.compare(0, Result.size(), Result) != 0) {
        std::abort();
    }
    const size_t Cut = ExpectedCut(AText, ADelim, ACaseSensitive);
    if ((Cut == Orvo::string::npos ? AText.size() : Cut) != Result.size()) {
        std::abort();
    }
    if (Cut == Orvo::string::npos) {
        if (!Input.empty()) {
            std::abort();
        }
    } else if (Result.size() + ADelim.size() + Input.size() != AText.size()) {
        std::abort();
    }
}

void CheckSplit(const Orvo::string& AText, const Orvo::string& ADelim, bool ATrim) {
    Orvo::TStringList List;
    Orvo::SplitDelimitedString(AText, &List, ATrim, ADelim, true);
    const auto Expected = ExpectedSplit(AText, ADelim, ATrim);
    if (static_cast<size_t>(List.Count()) != Expected.size()) {
        std::abort();
    }
    for (int32_t I = 0; I < List.Count(); ++I) {
        const int32_t Position = Orvo::PositionOfObject(List.Objects(I));
        if (Position < 1 || static_cast<size_t>(Position) > AText.size()) {
            std::abort();
        }
        const Orvo::string Line = List[I];
        if (Line != Expected[static_cast<size_t>(I)].first ||
            Position != Expected[static_cast<size_t>(I)].second) {
            std::abort();
        }
        if (!ATrim && AText.compare(static_cast<size_t>(Position) - 1, Line.size(), Line) != 0) {
            std::abort();
        }
    }
    if (List.UpdateCount() != 0) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize == 0) {
        return 0;
    }
    const size_t DelimLength = std::min<size_t>(AData[0] % 4, ASize - 1);
    const Orvo::string Delim = Widen(AData + 1, DelimLength);
    const Orvo::string Text = Widen(AData + 1 + DelimLength, ASize - 1 - DelimLength);
    CheckFetch(Text, Delim, true);
    CheckFetch(Text, Delim, false);
    CheckSplit(Text, Delim, true);
    CheckSplit(Text, Delim, false);
    return 0;
}
