//===- Tests/Tools/OvnetToolTest.cpp - The built ovnet tool, run as a user would ===//
//
// Each case runs the ovnet binary with arguments and checks its exit code,
// standard output and standard error.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvVersion.h"
#include "Support/TestFiles.h"
#include "Support/TestNameServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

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
        {"resolve x --timeout", "usage: ovnet resolve"},  // a limit without its value
        {"connect x 1 --timeout 1s", "usage: ovnet connect"},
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

TEST(OvnetTool, ResolveAndConnectAgainstANameServerWithAndWithoutALimit) {
    Orvo::Testing::TNameServerSetup Setup;
    Setup.Zone = {"--host-record=dual.test,10.53.0.10,fd53::10"};
    for (int I = 1; I <= 5; ++I) {
        Setup.Zone.push_back("--address=/five.test/10.53.6." + std::to_string(I));
    }
    RUN_WITH_NAME_SERVER(Setup, [] {
        std::string Expected;
        for (const std::string& Address : Orvo::Testing::SystemAddresses("five.test", 4)) {
            Expected += Address + "\n";
        }
        EXPECT_EQ(Expected.size(), 5 * std::string("10.53.6.1\n").size());
        const TRun All = RunOvnet("resolve five.test --all --timeout 5000");
        EXPECT_EQ(All.ExitCode, 0) << All.Err;
        EXPECT_EQ(All.Out, Expected);
        const TRun Six = RunOvnet("resolve dual.test -6 --timeout 5000");
        EXPECT_EQ(Six.Out, "FD53:0:0:0:0:0:0:10\n") << Six.Err;
    });
    Setup.NameServer = Orvo::Testing::kSilentIPv4;
    RUN_WITH_NAME_SERVER(Setup, [] {
        for (const char* Args :
             {"resolve dual.test --timeout 200", "connect 10.53.0.98 80 --timeout 200"}) {
            SCOPED_TRACE(Args);
            const auto Start = std::chrono::steady_clock::now();
            // (ThreadSanitizer would wait a second at exit for the lookup
            // still running.)
            const TRun Run = RunOvnet(Args, "TSAN_OPTIONS=atexit_sleep_ms=0");
            EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(900));
            EXPECT_EQ(Run.ExitCode, 1);
            EXPECT_TRUE(Contains(Run.Err, "10060")) << Run.Err;
        }
    });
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

} // namespace
