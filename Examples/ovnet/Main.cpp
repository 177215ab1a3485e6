//===- Examples/ovnet/Main.cpp - ovnet: the registry, help and dispatch ---===//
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

// Drives the command line: looks a command up in a table, runs it and turns its result into the
// exit code. Control goes from main through Dispatch to RunCommand, which starts the library,
// calls the handler and shuts the library down again. The command and demo step tables are
// function-local statics, so they exist however early a registration reaches them. The helpers in
// between convert arguments, print text and report failures for the handlers.
std::vector<TCommand>& Commands() {
    static std::vector<TCommand> C;
    return C;
}

namespace {

std::vector<TCommand> SortedCommands() {
    auto Sorted = Commands();
    std::sort(Sorted.begin(), Sorted.end(),
              [](const TCommand& A, const TCommand& B) { return std::strcmp(A.Name, B.Name) < 0; });
    return Sorted;
}

void PrintUsage(std::FILE* AOut) {
    std::fprintf(AOut, "usage: ovnet COMMAND [ARGS...]\n"
                       "       ovnet COMMAND --help | ovnet --help | ovnet --version\n"
                       "commands:\n");
    const auto Sorted = SortedCommands();
    size_t Width = 0;
    for (const TCommand& C : Sorted) {
        Width = std::max(Width, std::strlen(C.Synopsis));
    }
    for (const TCommand& C : Sorted) {
        std::fprintf(AOut, "  ovnet %-*s  %s\n", static_cast<int>(Width), C.Synopsis,
                     C.Description);
    }
}

void PrintCommandUsage(std::FILE* AOut, const TCommand& ACommand) {
    std::fprintf(AOut, "usage: ovnet %s\n  %s\n", ACommand.Synopsis, ACommand.Description);
}

// The result points into the registry, or is null for an unknown name. It stays valid only while
// no command is added, since growth may move the entries.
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
            Failure(std::string("unknown command '") + argv[2] + "'");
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
        Failure(std::string("unknown command '") + Name + "'");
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
        ovnet::Failure(std::string("write error on standard output: ") + std::strerror(errno));
        Result = ovnet::kFailure;
    }
    return Result;
}
