//===- Fuzz/FuzzServicesFile.cpp - The services-file parser on any text ---===//
//
// Arbitrary bytes are decoded the way a services file is (UTF-8, else
// Latin-1) and parsed. A plain model of the file's rules reads the same text
// on its own: lines end at CR LF, LF or CR; a line without "/" or with a "#"
// before its first "/" is skipped; the port is the text between the last
// whitespace (codes 0-12 and 14-32) before the "/" and the "/"; no whitespace
// before it is a corrupt file; a port equal to the one before it (0 at the
// start) is not added again. The parser must give the model's ports in the
// model's order and fail exactly where the model fails, with the same error.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlFormat.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvGlobalPorts.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Orvo;

enum class TFailure { None, Corrupt, NotANumber };

struct TModelResult {
    std::vector<int32_t> Ports;
    TFailure Failure = TFailure::None;
};

bool IsSpace(char16_t C) {
    return C <= 12 || (C >= 14 && C <= 32);
}

std::vector<string> SplitLines(const string& AText) {
    std::vector<string> Lines;
    string Line;
    for (size_t I = 0; I < AText.size(); ++I) {
        const char16_t C = AText[I];
        if (C == u'\r' || C == u'\n') {
            Lines.push_back(Line);
            Line.clear();
            if (C == u'\r' && I + 1 < AText.size() && AText[I + 1] == u'\n') {
                ++I;
            }
        } else {
            Line.push_back(C);
        }
    }
    if (!Line.empty()) {
        Lines.push_back(Line);
    }
    return Lines;
}

/// The port text as a number: the runtime's integer conversion of the
/// trimmed text (no whitespace is left in it, by how it was cut out).
bool PortNumber(const string& AText, int32_t& AValue) {
    return TryStrToInt(AText, AValue);
}

/// The position of the last whitespace character of AText, or npos.
size_t LastSpace(const string& AText) {
    for (size_t I = AText.size(); I > 0; --I) {
        if (IsSpace(AText[I - 1])) {
            return I - 1;
        }
    }
    return string::npos;
}

TModelResult Model(const string& AText) {
    TModelResult R;
    int32_t Previous = 0;
    for (const string& Line : SplitLines(AText)) {
        const size_t Slash = Line.find(u'/');
        if (Slash == string::npos) {
            continue; // no protocol: a blank line or a comment
        }
        // Name and port come before the protocol; a "#" there comments the line out.
        const string Head = Line.substr(0, Slash);
        if (Head.find(u'#') != string::npos) {
            continue;
        }
        const size_t Space = LastSpace(Head);
        if (Space == string::npos) {
            R.Failure = TFailure::Corrupt; // no name before the port
            return R;
        }
        int32_t Port = 0;
        if (!PortNumber(Head.substr(Space + 1), Port)) {
            R.Failure = TFailure::NotANumber;
            return R;
        }
        if (Port != Previous) {
            R.Ports.push_back(Port);
        }
        Previous = Port;
    }
    return R;
}

void Check(bool ACondition) {
    if (!ACondition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace Orvo;
    const std::string Bytes(reinterpret_cast<const char*>(AData), ASize);
    const string Text = Utf8ToString(Bytes);
    TList Ports;
    TFailure Failure = TFailure::None;
    try {
        OvParseServicesText(Text, u"fuzz", Ports);
    } catch (const EOvCorruptServicesFile&) {
        Failure = TFailure::Corrupt;
    } catch (const EConvertError&) {
        Failure = TFailure::NotANumber;
    }
    const TModelResult Expected = Model(Text);
    Check(Failure == Expected.Failure);
    Check(Ports.Count() == static_cast<int32_t>(Expected.Ports.size()));
    for (int32_t I = 0; I < Ports.Count(); ++I) {
        Check(OvPortOf(Ports[I]) == Expected.Ports[static_cast<size_t>(I)]);
    }
    return 0;
}
