//===- Tests/Tools/OvnetToolTest.cpp - The built ovnet tool, run as a user would ===//
//
// Each case runs the ovnet binary with arguments and checks its exit code,
// standard output and standard error.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvVersion.h"
#include "Support/TestFiles.h"
#include "Support/TestResolver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef OVNET_PATH
#error "OVNET_PATH must name the built ovnet binary"
#endif

namespace {

struct TRun {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

std::string ReadFile(const std::filesystem::path& APath) {
    std::ifstream In(APath, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

/// Runs ovnet with the shell-quoted arguments AArgs; AEnv is prefixed to the
/// command (e.g. "LC_ALL=C.UTF-8"), ARedirect replaces the stdout target.
TRun RunOvnet(const std::string& AArgs, const std::string& AEnv = "",
              const std::string& ARedirect = "") {
    Orvo::Testing::TTempDir Dir;
    const auto Out = Dir / "out";
    const auto Err = Dir / "err";
    const std::string Command = AEnv + " " + OVNET_PATH + " " + AArgs + " >" +
                                (ARedirect.empty() ? Out.string() : ARedirect) + " 2>" +
                                Err.string() + " </dev/null";
    const int Status = std::system(Command.c_str());
    TRun Run;
    Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Run.Out = ARedirect.empty() ? ReadFile(Out) : "";
    Run.Err = ReadFile(Err);
    return Run;
}

bool Contains(const std::string& AText, const std::string& APart) {
    return AText.find(APart) != std::string::npos;
}

TEST(OvnetTool, HelpGoesToStdoutAndSucceeds) {
    for (const char* Args : {"--help", "-h", "help"}) {
        SCOPED_TRACE(Args);
        const TRun Run = RunOvnet(Args);
        EXPECT_EQ(Run.ExitCode, 0);
        EXPECT_TRUE(Contains(Run.Out, "usage: ovnet COMMAND")) << Run.Out;
        EXPECT_TRUE(Contains(Run.Out, "ovnet encode")) << Run.Out;
        EXPECT_EQ(Run.Err, "");
    }
}

TEST(OvnetTool, CommandHelpShowsThatCommandsUsage) {
    for (const char* Args : {"encode --help", "help encode", "encode -h"}) {
        SCOPED_TRACE(Args);
        const TRun Run = RunOvnet(Args);
        EXPECT_EQ(Run.ExitCode, 0);
        EXPECT_TRUE(Contains(Run.Out, "usage: ovnet encode [--lossy] CHARSET TEXT")) << Run.Out;
    }
}

TEST(OvnetTool, UsageErrorsExitTwoWithTheUsageOnStderr) {
    struct TCase {
        const char* Args;
        const char* ErrPart;
    } const Cases[] = {
        {"", "usage: ovnet COMMAND"},
        {"bogus", "ovnet: unknown command 'bogus'"},
        {"encode utf-8", "usage: ovnet encode"},          // too few
        {"ip 1.2.3.4 extra", "usage: ovnet ip"},          // too many
        {"version extra", "usage: ovnet version"},        // none taken
        {"decode", "usage: ovnet decode"},                // none given
        {"help bogus", "ovnet: unknown command 'bogus'"}, // help of nothing
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Args);
        const TRun Run = RunOvnet(Case.Args);
        EXPECT_EQ(Run.ExitCode, 2);
        EXPECT_TRUE(Contains(Run.Err, Case.ErrPart)) << Run.Err;
        EXPECT_EQ(Run.Out, "");
    }
}

TEST(OvnetTool, VersionPrintsTheLibraryVersion) {
    for (const char* Args : {"--version", "version"}) {
        SCOPED_TRACE(Args);
        const TRun Run = RunOvnet(Args);
        EXPECT_EQ(Run.ExitCode, 0);
        EXPECT_TRUE(Contains(Run.Out, "OrvoSystem " OV_VERSION_STRING "\n")) << Run.Out;
    }
}

TEST(OvnetTool, ErrorsNameWhatWasWrong) {
    struct TCase {
        const char* Args;
        const char* ErrPart;
    } const Cases[] = {
        {"encode nonsense-charset abc", "unknown charset 'nonsense-charset'"},
        {"decode nonsense-charset 41", "unknown charset 'nonsense-charset'"},
        {"decode utf-8 4G", "not hex bytes: '4G'"},
        {"ip 1.2.x.4", "'1.2.x.4' is not a valid IPv4 or IPv6 address"},
        {"error abc", "'abc' is not a number"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Args);
        const TRun Run = RunOvnet(Case.Args);
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_TRUE(Contains(Run.Err, Case.ErrPart)) << Run.Err;
    }
}

TEST(OvnetTool, EncodeRefusesACharacterTheCharsetLacksUnlessLossy) {
    const TRun Strict = RunOvnet("encode iso-8859-1 'a\xC3\xA9\xE6\x97\xA5' ", "LC_ALL=C.UTF-8");
    EXPECT_EQ(Strict.ExitCode, 1);
    EXPECT_TRUE(Contains(Strict.Err, "character U+65E5 at position 3")) << Strict.Err;
    EXPECT_EQ(Strict.Out, "");

    const TRun Lossy =
        RunOvnet("encode --lossy iso-8859-1 'a\xC3\xA9\xE6\x97\xA5'", "LC_ALL=C.UTF-8");
    EXPECT_EQ(Lossy.ExitCode, 0);
    EXPECT_EQ(Lossy.Out, "61 E9 3F\n");
}

TEST(OvnetTool, ArgumentsAreReadInTheLocalesEncoding) {
    // The same bytes: two characters in a UTF-8 locale, one that ASCII lacks
    // in the C locale.
    const TRun Utf8 = RunOvnet("encode utf-16be '\xC3\xA9'", "LC_ALL=C.UTF-8");
    EXPECT_EQ(Utf8.ExitCode, 0);
    EXPECT_EQ(Utf8.Out, "00 E9\n");
    const TRun Latin1Bytes = RunOvnet("encode --lossy utf-16be '\xC3\xA9'", "LC_ALL=C LANG=C");
    EXPECT_EQ(Latin1Bytes.ExitCode, 0);
    EXPECT_NE(Latin1Bytes.Out, "00 E9\n");
}

TEST(OvnetTool, DecodeRefusesInvalidBytesUnlessLossy) {
    const TRun Strict = RunOvnet("decode utf-8 61 C3 28 62");
    EXPECT_EQ(Strict.ExitCode, 1);
    EXPECT_TRUE(Contains(Strict.Err, "at byte offset 1")) << Strict.Err;
    const TRun Lossy = RunOvnet("decode --lossy utf-8 61 C3 28 62");
    EXPECT_EQ(Lossy.ExitCode, 0);
    EXPECT_EQ(Lossy.Out, "a\xEF\xBF\xBD(b\n");
    const TRun Valid = RunOvnet("decode utf-8 C3 A9");
    EXPECT_EQ(Valid.ExitCode, 0);
    EXPECT_EQ(Valid.Out, "\xC3\xA9\n");
}

TEST(OvnetTool, AFailedWriteToStdoutExitsOne) {
    const TRun Full = RunOvnet("version", "", "/dev/full");
    EXPECT_EQ(Full.ExitCode, 1);
    EXPECT_TRUE(Contains(Full.Err, "write error on standard output")) << Full.Err;
}

TEST(OvnetTool, PortsShowTheServiceNames) {
    const TRun Run = RunOvnet("ports");
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    if (!Contains(ReadFile("/etc/services"), "\nssh")) {
        GTEST_SKIP() << "/etc/services does not list ssh";
    }
    EXPECT_TRUE(Contains(Run.Out, "ssh")) << Run.Out.substr(0, 400);
    EXPECT_TRUE(Contains(Run.Out, " 22/tcp")) << Run.Out.substr(0, 400);
}

TEST(OvnetTool, DemoRunsToTheEnd) {
    const TRun Run = RunOvnet("demo");
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_TRUE(Contains(Run.Out, "demo finished")) << Run.Out;
}

/// A loopback TCP port nothing listens on: one the system handed out and
/// that was closed again. 0 when no socket could be made.
uint16_t ClosedLoopbackPort() {
    const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (Socket < 0) {
        return 0;
    }
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof(Address);
    uint16_t Port = 0;
    if (::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0 &&
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0) {
        Port = ntohs(Address.sin_port);
    }
    ::close(Socket);
    return Port;
}

TEST(OvnetTool, RefusedHostNamesExitOneWithTheRuleTheyBreak) {
    const std::string Label64(64, 'a');
    struct TCase {
        std::string Args;
        std::string Err;
    } const Cases[] = {
        {"idn 'a..b'", "ovnet: 'a..b' is not a valid host name: empty label\n"},
        {"idn ''", "ovnet: '' is not a valid host name: empty name\n"},
        {"idn '.'", "ovnet: '.' is not a valid host name: empty label\n"},
        {"idn '-bad-.com'",
         "ovnet: '-bad-.com' is not a valid host name: label begins with a hyphen\n"},
        {"idn 'xn--zz.com'", "ovnet: 'xn--zz.com' is not a valid host name: invalid ACE label\n"},
        // Refused for the Unicode form as well as for the ASCII form.
        {"idn " + Label64 + ".com",
         "ovnet: '" + Label64 +
             ".com' is not a valid host name: label longer than 63 characters\n"},
        {"idn 'a\xE2\x80\x8D"
         "b.com'",
         "ovnet: 'a\xE2\x80\x8D"
         "b.com' is not a valid host name: joiner rule (CONTEXTJ)\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Args);
        const TRun Run = RunOvnet(Case.Args, "LC_ALL=C.UTF-8");
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_EQ(Run.Err, Case.Err);
        EXPECT_EQ(Run.Out, "");
    }
    const TRun Valid = RunOvnet("idn 'b\xC3\xBC"
                                "cher.example'",
                                "LC_ALL=C.UTF-8");
    EXPECT_EQ(Valid.ExitCode, 0) << Valid.Err;
    EXPECT_TRUE(Contains(Valid.Out, "ASCII    xn--bcher-kva.example\n")) << Valid.Out;
}

TEST(OvnetTool, SocketErrorsPrintOnOneLineWithTheirText) {
    const uint16_t Port = ClosedLoopbackPort();
    ASSERT_NE(Port, 0);
    const TRun Refused = RunOvnet("connect 127.0.0.1 " + std::to_string(Port));
    EXPECT_EQ(Refused.ExitCode, 1);
    EXPECT_EQ(Refused.Err, "ovnet: socket error 10061: Connection refused.\n");
    // The resolver's codes have no catalogue text; the Windows Sockets text stands in.
    struct TCase {
        const char* Code;
        const char* Out;
    } const Cases[] = {
        {"10061", "socket error 10061: Connection refused.\n"},
        {"11001", "socket error 11001: Host not found.\n"},
        {"11002", "socket error 11002: The name server did not answer; try again later.\n"},
        {"11003", "socket error 11003: A non-recoverable error occurred during the lookup.\n"},
        {"11004", "socket error 11004: The name is valid but has no data of the requested type.\n"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Code);
        const TRun Run = RunOvnet(std::string("error ") + Case.Code);
        EXPECT_EQ(Run.ExitCode, 0);
        EXPECT_EQ(Run.Out, Case.Out);
    }
}

TEST(OvnetTool, ALookupTheNameServerCannotAnswerShowsCodeAndText) {
    REQUIRE_ISOLATED_RESOLVER(); // the only name server is 127.0.0.1, where nothing listens
    const TRun Run = RunOvnet("resolve no-such-name.invalid");
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Err,
              "ovnet: socket error 11002: The name server did not answer; try again later.\n");
}

TEST(OvnetTool, RdnsOfSomethingThatIsNoAddressIsWrongUsage) {
    for (const char* Arg : {"not-an-ip", "''", "1.2.x.4", "::g"}) {
        SCOPED_TRACE(Arg);
        const TRun Run = RunOvnet(std::string("rdns ") + Arg);
        EXPECT_EQ(Run.ExitCode, 2);
        EXPECT_TRUE(Contains(Run.Err, "is not an IPv4 or IPv6 address\n")) << Run.Err;
        EXPECT_TRUE(Contains(Run.Err, "usage: ovnet rdns ADDRESS")) << Run.Err;
        EXPECT_EQ(Run.Out, "");
    }
    EXPECT_TRUE(Contains(RunOvnet("rdns not-an-ip").Err, "ovnet: 'not-an-ip' is not an IPv4"));
}

} // namespace
