//===- Fuzz/FuzzFetch.cpp - Token fetching and splitting -----------------===//
//
// The first byte picks the delimiter length (0 to 3), the next bytes are the
// delimiter, the rest the text (bytes widened; 0xFF bytes pair up into
// surrogates). Fetch must return a prefix of its input and leave the rest
// after the delimiter; splitting must give segments found at their positions.
//
//===----------------------------------------------------------------------===//
#include "Rtl/RtlClasses.h"
#include "System/OvGlobalStrings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

Orvo::string Widen(const uint8_t* AData, size_t ASize) {
    Orvo::string Text;
    for (size_t I = 0; I < ASize; ++I) {
        Text.push_back(AData[I] == 0xFF ? u'\xD800' : AData[I] == 0xFE ? u'\xDC00' : AData[I]);
    }
    return Text;
}

void CheckFetch(const Orvo::string& AText, const Orvo::string& ADelim, bool ACaseSensitive) {
    Orvo::string Peek = AText;
    const Orvo::string Peeked = Orvo::Fetch(Peek, ADelim, false, ACaseSensitive);
    Orvo::string Input = AText;
    const Orvo::string Result = Orvo::Fetch(Input, ADelim, true, ACaseSensitive);
    if (Peek != AText || Peeked != Result || AText.compare(0, Result.size(), Result) != 0) {
        std::abort();
    }
    if (Result.size() == AText.size()) {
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
    for (int32_t I = 0; I < List.Count(); ++I) {
        const int32_t Position = Orvo::PositionOfObject(List.Objects(I));
        if (Position < 1 || static_cast<size_t>(Position) > AText.size()) {
            std::abort();
        }
        const Orvo::string Line = List[I];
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
