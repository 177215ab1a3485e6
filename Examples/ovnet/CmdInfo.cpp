//===- Examples/ovnet/CmdInfo.cpp - ovnet version, error, format ----===//
#include "Commands.h"
#include "StackUsage.h"

#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvGlobal.h"
#include "Orvo/System/OvVersion.h"

#include <charconv>
#include <cstdio>
#include <deque>
#include <vector>

using namespace Orvo;

namespace ovnet {

namespace {

// Three small commands: the version figures, the text of a socket error code, and a trial run of
// OrvoFormat. Each Run function checks its argument count first and returns kUsageError when it
// does not fit; the OVNET_COMMAND line after it ties it to its name and help text. The command
// line delivers only text, so the format command derives a type for each argument and unescapes
// the format before using both.
int RunVersion(TArgs AArgs) {
    if (!AArgs.empty()) {
        return kUsageError;
    }
    std::printf("OrvoSystem %s\n", OV_VERSION_STRING);
    std::printf("platform %d (NT), version %d.%d, build %u\n", OrvoWindowsPlatform(),
                OrvoWindowsMajorVersion(), OrvoWindowsMinorVersion(),
                static_cast<unsigned>(OrvoWindowsBuildNumber()));
    return kSuccess;
}

OVNET_COMMAND("version", "version", "library and platform version figures", RunVersion);

int RunError(TArgs AArgs) {
    int32_t Code = 0;
    if (AArgs.size() != 1) {
        return kUsageError;
    }
    if (!TryStrToInt(ArgText(AArgs[0]), Code)) {
        return Failure(std::string("'") + AArgs[0] + "' is not a number");
    }
    TStackUsage Usage;
    // On one line, as the tool prints every socket error.
    std::printf("%s\n", SocketErrorLine(Code, GStack->WSTranslateSocketErrorMsg(Code)).c_str());
    return kSuccess;
}

OVNET_COMMAND("error", "error CODE", "the message of a socket error code", RunError);

// The escapes \r, \n, \t and \\ in a format typed on the command line.
string Unescape(const std::string& AText) {
    std::string Out;
    for (size_t I = 0; I < AText.size(); ++I) {
        char C = AText[I];
        // A backslash that ends the text has no partner and is kept as it is.
        if (C == '\\' && I + 1 < AText.size()) {
            switch (AText[I + 1]) {
            case 'r':
                C = '\r';
                break;
            case 'n':
                C = '\n';
                break;
            case 't':
                C = '\t';
                break;
            case '\\':
                C = '\\';
                break;
            default:
                // An unknown escape keeps its backslash, and the character after it is handled in
                // the next round: \q stays \q.
                Out.push_back(C);
                continue;
            }
            // Skips the second character of the pair, so that \\n gives a backslash and an n, not
            // a line feed.
            ++I;
        }
        Out.push_back(C);
    }
    return ArgText(Out.c_str());
}

bool ParseFloat(const std::string& AText, double& VValue) {
    // Without this test from_chars would also take "inf", "nan" and integers too long for 64 bits;
    // those stay text.
    if (AText.find_first_of(".eE") == std::string::npos) {
        return false;
    }
    const auto [End, Ec] = std::from_chars(AText.data(), AText.data() + AText.size(), VValue);
    // The whole text must be used up: "1.5x" is refused, although VValue then already holds 1.5.
    return Ec == std::errc() && End == AText.data() + AText.size();
}

int RunFormat(TArgs AArgs) {
    if (AArgs.empty()) {
        return kUsageError;
    }
    std::deque<string> Texts; // stable addresses for the string arguments
    std::vector<TVarRec> Args;
    for (size_t I = 1; I < AArgs.size(); ++I) {
        const std::string Arg = AArgs[I];
        int64_t Integer = 0;
        double Float = 0;
        // The narrowest reading wins: 7 becomes a 32-bit integer, 3000000000 a 64-bit one, 1.5 a
        // double, and the rest strings.
        if (TryStrToInt64(ArgText(Arg.c_str()), Integer)) {
            // A 32-bit value stays an Integer, so that "*" can take it.
            if (Integer >= INT32_MIN && Integer <= INT32_MAX) {
                Args.emplace_back(static_cast<int32_t>(Integer));
            } else {
                Args.emplace_back(Integer);
            }
        } else if (ParseFloat(Arg, Float)) {
            Args.emplace_back(Float);
        } else {
            Texts.push_back(ArgText(Arg.c_str()));
            Args.emplace_back(Texts.back());
        }
    }
    PrintLine(OrvoFormat(Unescape(AArgs[0]), TVarRecs(Args)));
    return kSuccess;
}

OVNET_COMMAND("format", "format FMT ARGS...", "OrvoFormat (\\r \\n \\t escapes in FMT)", RunFormat);

} // namespace

} // namespace ovnet
