//===- Examples/ovnet/Main.cpp - The ovnet command-line demo -------------===//
#include "Commands.h"

#include "Orvo/Platform/WinsockErrors.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvWinsock2.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace ovnet {

std::vector<TCommand>& Commands() {
    static std::vector<TCommand> C;
    return C;
}

std::vector<TDemoStep>& DemoSteps() {
    static std::vector<TDemoStep> S;
    return S;
}

void PrintLine(const std::u16string& AText) {
    std::printf("%s\n", Orvo::StringToUtf8(AText).c_str());
}

std::u16string ArgText(const char* AArg) {
    const auto* Bytes = reinterpret_cast<const uint8_t*>(AArg);
    return Orvo::OrvoTextEncoding_OSDefault()->GetString(
        Orvo::TOvBytes(Bytes, Bytes + std::strlen(AArg)));
}

bool AppendHexBytes(const char* AText, std::vector<uint8_t>& VBytes) {
    auto Nibble = [](char C) {
        return C >= '0' && C <= '9'   ? C - '0'
               : C >= 'a' && C <= 'f' ? C - 'a' + 10
               : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                      : -1;
    };
    std::vector<uint8_t> Bytes;
    int High = -1;
    for (const char* P = AText; *P; ++P) {
        if (*P == ' ' || *P == ':' || *P == '-') {
            if (High >= 0) {
                return false; // a separator inside a pair
            }
            continue;
        }
        const int Value = Nibble(*P);
        if (Value < 0) {
            return false;
        }
        if (High < 0) {
            High = Value;
        } else {
            Bytes.push_back(static_cast<uint8_t>(High * 16 + Value));
            High = -1;
        }
    }
    if (High >= 0) {
        return false;
    }
    VBytes.insert(VBytes.end(), Bytes.begin(), Bytes.end());
    return true;
}

bool TakeFlag(std::vector<char*>& VArgs, const char* AFlag) {
    const auto End = std::remove_if(VArgs.begin(), VArgs.end(),
                                    [AFlag](const char* A) { return std::strcmp(A, AFlag) == 0; });
    const bool Found = End != VArgs.end();
    VArgs.erase(End, VArgs.end());
    return Found;
}

namespace {

/// AText with each run of line breaks made one blank, and none at the ends.
std::string OneLine(const std::string& AText) {
    std::string Line;
    bool Break = false;
    for (const char C : AText) {
        if (C == '\r' || C == '\n') {
            Break = true;
            continue;
        }
        if (Break && !Line.empty()) {
            Line += ' ';
        }
        Break = false;
        Line += C;
    }
    return Line;
}

} // namespace

int Failure(const std::string& AMessage) {
    std::fprintf(stderr, "ovnet: %s\n", AMessage.c_str());
    return kFailure;
}

int UsageFailure(const std::string& AMessage) {
    Failure(AMessage);
    return kUsageError;
}

std::string SocketErrorLine(int32_t ACode, const std::u16string& ALibraryText) {
    // The library's message is "Socket Error # N", a line break, then its text.
    const size_t Break = ALibraryText.find_first_of(u"\r\n");
    std::string Line = OneLine(Orvo::StringToUtf8(
        Break == std::u16string::npos ? ALibraryText : ALibraryText.substr(Break)));
    if (Line.empty()) {
        const char* Known = Orvo::Win::WinsockErrorText(ACode);
        Line = Known ? Known : "unknown error";
    }
    return "socket error " + std::to_string(ACode) + ": " + Line;
}

std::string OneLineMessage(const std::exception& AError) {
    if (const auto* Socket = dynamic_cast<const Orvo::EOvSocketError*>(&AError)) {
        if (Socket->LastError() != 0) {
            return SocketErrorLine(Socket->LastError(), Socket->Message());
        }
    }
    return OneLine(AError.what());
}

int SocketFailure(const char* ACall) {
    const int32_t Code = Orvo::WSAGetLastError();
    const char* Text = Orvo::Win::WinsockErrorText(Code);
    std::fprintf(stderr, "ovnet: %s failed: Windows Sockets error %d: %s\n", ACall, Code,
                 Text ? Text : "unknown error");
    return kFailure;
}

void DemoFailure(const std::string& AMessage) {
    throw std::runtime_error(AMessage);
}

namespace {

int RunDemo(TArgs AArgs) {
    if (!AArgs.empty()) {
        return kUsageError;
    }
    auto Steps = DemoSteps();
    std::stable_sort(Steps.begin(), Steps.end(),
                     [](const TDemoStep& A, const TDemoStep& B) { return A.Order < B.Order; });
    int Failed = 0;
    for (const TDemoStep& Step : Steps) {
        std::printf("== %s\n", Step.Title);
        try {
            Step.Run();
        } catch (const std::exception& E) {
            std::fflush(stdout);
            std::fprintf(stderr, "ovnet: demo step \"%s\" failed: %s\n", Step.Title,
                         OneLineMessage(E).c_str());
            ++Failed;
        }
    }
    if (Failed) {
        std::printf("demo failed: %d step%s\n", Failed, Failed == 1 ? "" : "s");
        return kFailure;
    }
    std::printf("demo finished\n");
    return kSuccess;
}

OVNET_COMMAND("demo", "demo                      a short tour of the library", RunDemo);

std::vector<TCommand> SortedCommands() {
    auto Sorted = Commands();
    std::sort(Sorted.begin(), Sorted.end(),
              [](const TCommand& A, const TCommand& B) { return std::strcmp(A.Name, B.Name) < 0; });
    return Sorted;
}

/// A usage line split into its synopsis and its description (the text after
/// the first run of two or more blanks).
std::pair<std::string, std::string> SplitUsage(const char* AUsage) {
    const std::string Usage = AUsage;
    const size_t Gap = Usage.find("  ");
    if (Gap == std::string::npos) {
        return {Usage, ""};
    }
    return {Usage.substr(0, Gap), Usage.substr(Usage.find_first_not_of(' ', Gap))};
}

void PrintUsage(std::FILE* AOut) {
    std::fprintf(AOut, "usage: ovnet COMMAND [ARGS...]\n"
                       "       ovnet COMMAND --help | ovnet --help | ovnet --version\n"
                       "commands:\n");
    const auto Sorted = SortedCommands();
    size_t Width = 0;
    for (const TCommand& C : Sorted) {
        Width = std::max(Width, SplitUsage(C.Usage).first.size());
    }
    for (const TCommand& C : Sorted) {
        const auto [Synopsis, Description] = SplitUsage(C.Usage);
        std::fprintf(AOut, "  ovnet %-*s  %s\n", static_cast<int>(Width), Synopsis.c_str(),
                     Description.c_str());
    }
}

void PrintCommandUsage(std::FILE* AOut, const TCommand& ACommand) {
    const auto [Synopsis, Description] = SplitUsage(ACommand.Usage);
    std::fprintf(AOut, "usage: ovnet %s\n  %s\n", Synopsis.c_str(), Description.c_str());
}

const TCommand* FindCommand(const char* AName) {
    for (const TCommand& C : Commands()) {
        if (std::strcmp(C.Name, AName) == 0) {
            return &C;
        }
    }
    return nullptr;
}

bool IsHelp(const char* AArg) {
    return std::strcmp(AArg, "--help") == 0 || std::strcmp(AArg, "-h") == 0;
}

/// Runs a command between the library's start-up and shutdown; an exception
/// that escapes it is a failure.
int RunCommand(const TCommand& ACommand, TArgs AArgs) {
    Orvo::Initialize();
    int Result = kFailure;
    try {
        Result = ACommand.Run(AArgs);
    } catch (const std::exception& E) {
        std::fflush(stdout);
        Failure(OneLineMessage(E));
        Result = kFailure;
    }
    Orvo::Finalize();
    if (Result == kUsageError) {
        PrintCommandUsage(stderr, ACommand);
    }
    return Result;
}

int Dispatch(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return kUsageError;
    }
    const char* Name = argv[1];
    if (IsHelp(Name) || std::strcmp(Name, "help") == 0) {
        if (argc > 2) {
            if (const TCommand* C = FindCommand(argv[2])) {
                PrintCommandUsage(stdout, *C);
                return kSuccess;
            }
            std::fprintf(stderr, "ovnet: unknown command '%s'\n", argv[2]);
            PrintUsage(stderr);
            return kUsageError;
        }
        PrintUsage(stdout);
        return kSuccess;
    }
    if (std::strcmp(Name, "--version") == 0) {
        Name = "version";
    }
    const TCommand* Command = FindCommand(Name);
    if (!Command) {
        std::fprintf(stderr, "ovnet: unknown command '%s'\n", Name);
        PrintUsage(stderr);
        return kUsageError;
    }
    if (argc > 2 && IsHelp(argv[2])) {
        PrintCommandUsage(stdout, *Command);
        return kSuccess;
    }
    return RunCommand(*Command, TArgs(argv + 2, static_cast<size_t>(argc - 2)));
}

} // namespace

} // namespace ovnet

int main(int argc, char** argv) {
    // A closed pipe makes a write fail (and the tool exit 1) instead of
    // killing the process; arguments are read in the locale's encoding.
    std::signal(SIGPIPE, SIG_IGN);
    std::setlocale(LC_CTYPE, "");
    int Result = ovnet::Dispatch(argc, argv);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "ovnet: write error on standard output: %s\n", std::strerror(errno));
        Result = ovnet::kFailure;
    }
    return Result;
}
