//===- Examples/ovnet/Commands.h - The command registry and shared helpers ===//
//
// Each source of ovnet registers its commands with OVNET_COMMAND; main
// dispatches on the first argument. The demo's steps are listed in Demo.cpp.
//
// Exit codes follow the usual conventions: 0 success, 1 failure (the reason on
// stderr, prefixed "ovnet: "), 2 wrong usage. A command that returns
// kUsageError has its usage printed on stderr by main; "ovnet CMD --help"
// prints it on stdout. A demo step reports a failure by raising; the demo
// then ends with exit 1.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

namespace ovnet {

using TArgs = std::span<char* const>;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

struct TCommand {
    const char* Name;
    /// "name ARGS": how the command is called (the help aligns the columns).
    const char* Synopsis;
    /// What it does, in a few words.
    const char* Description;
    int (*Run)(TArgs AArgs); ///< AArgs are the arguments after the command name
};

std::vector<TCommand>& Commands();

struct TRegistrar {
    TRegistrar(TCommand ACommand) { Commands().push_back(ACommand); }
};

/// Prints a library string (UTF-16) as UTF-8 followed by a new line.
void PrintLine(const std::u16string& AText);

/// A command-line argument read in the locale's character encoding.
std::u16string ArgText(const char* AArg);

/// Appends the bytes of hexadecimal digit pairs to VBytes; blanks, colons and
/// hyphens between the pairs are skipped ("45 00", "45:00" and "4500" are the
/// same bytes). False (VBytes unchanged) for any other character or an odd
/// count of digits.
bool AppendHexBytes(const char* AText, std::vector<uint8_t>& VBytes);

/// Removes every occurrence of AFlag (e.g. "--lossy") from VArgs; true when
/// there was one.
bool TakeFlag(std::vector<char*>& VArgs, const char* AFlag);

/// Prints "ovnet: MESSAGE" on stderr and returns kFailure.
int Failure(const std::string& AMessage);

/// Prints "ovnet: MESSAGE" on stderr and returns kUsageError (main then
/// prints the command's usage): for an argument of the wrong kind.
int UsageFailure(const std::string& AMessage);

/// An exception's text on one line, as the tool prints failures: a socket
/// error as "socket error N: text" (the Windows Sockets text where the
/// library's message has none), any other text with each line break made a
/// blank. The library's texts themselves keep their line breaks.
std::string OneLineMessage(const std::exception& AError);

/// "socket error N: text" for the Windows Sockets code ACode, with the text
/// ALibraryText (the library's message after its first line break, when it
/// has one) or else the Windows Sockets text of the code.
std::string SocketErrorLine(int32_t ACode, const std::u16string& ALibraryText);

/// Prints "ovnet: CALL failed: Windows Sockets error N: text" for the calling
/// thread's last Windows Sockets error and returns kFailure.
int SocketFailure(const char* ACall);

/// Raises the failure of a demo step (a std::runtime_error with AMessage).
[[noreturn]] void DemoFailure(const std::string& AMessage);

} // namespace ovnet

#define OVNET_CONCAT2(A, B) A##B
#define OVNET_CONCAT(A, B) OVNET_CONCAT2(A, B)
#define OVNET_COMMAND(Name, Synopsis, Description, Fn)                                             \
    static ::ovnet::TRegistrar OVNET_CONCAT(gCommand, __LINE__)(                                   \
        ::ovnet::TCommand{Name, Synopsis, Description, Fn})
