//===- Tests/Tools/OvnetToolTest.cpp - The built ovnet tool, run as a user would ===//
//
// Each case runs the ovnet binary with arguments and checks its exit code,
// standard output and standard error.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvVersion.h"
#include "Support/TestFiles.h"
#include "Support/TestNameServer.h"
#include "Support/TestResolver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef OVNET_PATH
#error "OVNET_PATH must name the built ovnet binary"
#endif

namespace {

// Runs the built ovnet binary as a child process and compares its exit code and both output
// streams with fixed expectations. Commands that finish by themselves go through RunOvnet, which
// builds a shell command line, waits for it and returns the captured streams. The serve command
// has to stay alive while the test talks to it, so TBackgroundOvnet starts it with fork and execv
// and reads its output line by line from a pipe. There the port must be read from the first output
// line before ConnectLoopback and ReceiveToTheEnd can act as the client.
struct TRun {
    // -1 lies outside the 0 to 255 of real exit statuses, so a run that did not exit normally
    // cannot match an expected code.
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// A file that cannot be opened gives the same empty string as an empty one;
// PortsShowTheServiceNames relies on this to skip where /etc/services is missing.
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
    // The streams go to two files instead of pipes: they stay apart, and the tool cannot block on
    // a full pipe however much it writes.
    Orvo::Testing::TTempDir Dir;
    const auto Out = Dir / "out";
    const auto Err = Dir / "err";
    // The shell splits and unquotes AArgs, so callers quote for it: '' reaches the tool as one
    // empty argument. Standard input is /dev/null, so a command that reads it sees the end at once
    // instead of waiting for a terminal.
    const std::string Command = AEnv + " " + OVNET_PATH + " " + AArgs + " >" +
                                (ARedirect.empty() ? Out.string() : ARedirect) + " 2>" +
                                Err.string() + " </dev/null";
    const int Status = std::system(Command.c_str());
    TRun Run;
    // std::system returns a wait status, not the exit code itself; on Linux an exit with 2 arrives
    // as 512, from which WEXITSTATUS takes the 2.
    Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    // With a redirect the out file is not created, so Out is empty by definition and says nothing
    // about what the tool wrote.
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

// A command line refused with a usage text exits 2 and leaves standard output empty, so a pipeline
// does not take the usage text for data. Help that was asked for goes to standard output with 0
// instead.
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
        // The expected lines come from SystemAddresses instead of being written out, because the
        // comparison with the tool's output is exact and so covers the order of the addresses too.
        std::string Expected;
        for (const std::string& Address : Orvo::Testing::SystemAddresses("five.test", 4)) {
            Expected += Address + "\n";
        }
        // Guards the comparison below: were the expected text empty, an empty output would match
        // it. The five addresses differ only in their last digit, so each line has 10 characters
        // and the sum is 50.
        EXPECT_EQ(Expected.size(), 5 * std::string("10.53.6.1\n").size());
        const TRun All = RunOvnet("resolve five.test --all --timeout 5000");
        EXPECT_EQ(All.ExitCode, 0) << All.Err;
        EXPECT_EQ(All.Out, Expected);
        const TRun Six = RunOvnet("resolve dual.test -6 --timeout 5000");
        // dual.test has an address of each family and -6 must leave only the IPv6 one. It is
        // printed in upper case with the zero groups written out: fd53::10 becomes
        // FD53:0:0:0:0:0:0:10.
        EXPECT_EQ(Six.Out, "FD53:0:0:0:0:0:0:10\n") << Six.Err;
    });
    // The zone stays the same and only the name server's address changes, so from here on a run
    // has to end through its own limit. The connect case is given a numeric address, which puts
    // the limit on the connection instead of a lookup.
    Setup.NameServer = Orvo::Testing::kSilentIPv4;
    RUN_WITH_NAME_SERVER(Setup, [] {
        for (const char* Args :
             {"resolve dual.test --timeout 200", "connect 10.53.0.98 80 --timeout 200"}) {
            SCOPED_TRACE(Args);
            const auto Start = std::chrono::steady_clock::now();
            // (ThreadSanitizer would wait a second at exit for the lookup
            // still running.)
            const TRun Run = RunOvnet(Args, "TSAN_OPTIONS=atexit_sleep_ms=0");
            // Leaves 700 ms beyond the 200 ms limit for starting the shell and the tool.
            EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(900));
            EXPECT_EQ(Run.ExitCode, 1);
            // 10060 is the Windows Sockets code for a time-out (WSAETIMEDOUT); the lookup and the
            // connection both have to report it.
            EXPECT_TRUE(Contains(Run.Err, "10060")) << Run.Err;
        }
    });
}

TEST(OvnetTool, EncodeRefusesACharacterTheCharsetLacksUnlessLossy) {
    // The bytes are 'a', U+00E9 (C3 A9) and U+65E5 (E6 97 A5). ISO-8859-1 has the first two, so
    // the error must name the third one.
    const TRun Strict = RunOvnet("encode iso-8859-1 'a\xC3\xA9\xE6\x97\xA5' ", "LC_ALL=C.UTF-8");
    EXPECT_EQ(Strict.ExitCode, 1);
    EXPECT_TRUE(Contains(Strict.Err, "character U+65E5 at position 3")) << Strict.Err;
    // The two characters that could be encoded must not be printed either: a refused text gives no
    // partial output.
    EXPECT_EQ(Strict.Out, "");

    const TRun Lossy =
        RunOvnet("encode --lossy iso-8859-1 'a\xC3\xA9\xE6\x97\xA5'", "LC_ALL=C.UTF-8");
    EXPECT_EQ(Lossy.ExitCode, 0);
    // 61 and E9 are the characters the charset has; 3F is the question mark put in place of
    // U+65E5.
    EXPECT_EQ(Lossy.Out, "61 E9 3F\n");
}

TEST(OvnetTool, ArgumentsAreReadInTheLocalesEncoding) {
    // The same bytes: two characters in a UTF-8 locale, one that ASCII lacks
    // in the C locale.
    const TRun Utf8 = RunOvnet("encode utf-16be '\xC3\xA9'", "LC_ALL=C.UTF-8");
    EXPECT_EQ(Utf8.ExitCode, 0);
    EXPECT_EQ(Utf8.Out, "00 E9\n");
    // Only a difference is checked, because what the C locale makes of bytes above 7F depends on
    // the C library. --lossy keeps the run from failing on characters that cannot be converted.
    const TRun Latin1Bytes = RunOvnet("encode --lossy utf-16be '\xC3\xA9'", "LC_ALL=C LANG=C");
    EXPECT_EQ(Latin1Bytes.ExitCode, 0);
    EXPECT_NE(Latin1Bytes.Out, "00 E9\n");
}

TEST(OvnetTool, DecodeRefusesInvalidBytesUnlessLossy) {
    // C3 opens a two-byte sequence, but 28 is no continuation byte (80 to BF). The offset counts
    // from zero, so the error points at C3, the second byte.
    const TRun Strict = RunOvnet("decode utf-8 61 C3 28 62");
    EXPECT_EQ(Strict.ExitCode, 1);
    EXPECT_TRUE(Contains(Strict.Err, "at byte offset 1")) << Strict.Err;
    const TRun Lossy = RunOvnet("decode --lossy utf-8 61 C3 28 62");
    EXPECT_EQ(Lossy.ExitCode, 0);
    // Only C3 is replaced, by U+FFFD (EF BF BD). The 28 that broke the sequence is read again as a
    // character of its own, '(', and is not swallowed.
    EXPECT_EQ(Lossy.Out, "a\xEF\xBF\xBD(b\n");
    const TRun Valid = RunOvnet("decode utf-8 C3 A9");
    EXPECT_EQ(Valid.ExitCode, 0);
    EXPECT_EQ(Valid.Out, "\xC3\xA9\n");
}

TEST(OvnetTool, AFailedWriteToStdoutExitsOne) {
    // Writes to /dev/full fail with "no space left on device". The short version text may sit in a
    // buffer until it is flushed, so the tool has to notice a failure that late as well.
    const TRun Full = RunOvnet("version", "", "/dev/full");
    EXPECT_EQ(Full.ExitCode, 1);
    EXPECT_TRUE(Contains(Full.Err, "write error on standard output")) << Full.Err;
}

TEST(OvnetTool, PortsShowTheServiceNames) {
    const TRun Run = RunOvnet("ports");
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    // The names come from the system's service list, so the case only makes sense where a line of
    // it begins with ssh.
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

// ---- serve ----------------------------------------------------------------------------

/// ovnet running in the background with its standard output on a pipe;
/// ended (SIGTERM) when the object goes.
class TBackgroundOvnet {
public:
    // The arguments go to execv as they are, without a shell, so they need no quoting. If the pipe
    // cannot be made, FPid and FOut stay -1: the destructor then does nothing and ServingPort
    // gives 0.
    explicit TBackgroundOvnet(const std::vector<std::string>& AArgs) {
        int Pipe[2];
        if (pipe(Pipe) != 0) {
            return;
        }
        FPid = fork();
        if (FPid == 0) {
            // Descriptor 1 becomes the write end, after which neither original is needed in the
            // child. Standard error is left as the test's own, so the server's messages show up in
            // the test log.
            dup2(Pipe[1], 1);
            close(Pipe[0]);
            close(Pipe[1]);
            std::vector<char*> Argv{const_cast<char*>(OVNET_PATH)};
            for (const std::string& A : AArgs) {
                Argv.push_back(const_cast<char*>(A.c_str()));
            }
            // execv finds the end of the list by the null pointer. The strings are still valid at
            // that point, since the child has its own copy of the parent's memory.
            Argv.push_back(nullptr);
            execv(OVNET_PATH, Argv.data());
            // Reached only when execv failed. _exit skips the exit handlers and does not flush the
            // stdio buffers copied from the parent, which would print the test output twice.
            _exit(127);
        }
        // The parent must give up its write end: while it is open, the pipe reports no end of
        // file, and ReadLine would wait out its full time after the server has died.
        close(Pipe[1]);
        FOut = Pipe[0];
    }
    // Waits after the signal, so the process is gone and its listening socket closed when the
    // destructor returns. The restart on the same port in the serve case depends on this.
    ~TBackgroundOvnet() {
        // The check matters for -1 in particular: kill(-1, ...) would signal every process the
        // user may signal.
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
        if (FOut >= 0) {
            close(FOut);
        }
    }
    // A copy would signal the same process and close the same descriptor a second time.
    TBackgroundOvnet(const TBackgroundOvnet&) = delete;
    TBackgroundOvnet& operator=(const TBackgroundOvnet&) = delete;

    /// The next line of its output, or "" when none comes within ASeconds.
    std::string ReadLine(int ASeconds) {
        // Fixed once for the whole call, so output that trickles in without a newline does not
        // extend the wait.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ASeconds);
        for (;;) {
            // Looks in the buffer before polling, because one read may bring several lines. After
            // "a\nb\n" the first call returns "a" and the second gets "b" without touching the
            // pipe.
            if (const size_t End = FBuffered.find('\n'); End != std::string::npos) {
                std::string Line = FBuffered.substr(0, End);
                FBuffered.erase(0, End + 1);
                return Line;
            }
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                Deadline - std::chrono::steady_clock::now());
            pollfd P{FOut, POLLIN, 0};
            char Chunk[256];
            const ssize_t N = Left.count() > 0 && poll(&P, 1, static_cast<int>(Left.count())) > 0
                                  ? read(FOut, Chunk, sizeof Chunk)
                                  : 0;
            // Time-out, end of output and a read error all give "", as does an empty line of
            // output. A line begun but not finished stays in FBuffered for the next call.
            if (N <= 0) {
                return "";
            }
            FBuffered.append(Chunk, static_cast<size_t>(N));
        }
    }
    /// The port of its "serving ... port N" line (0 when there is none).
    uint16_t ServingPort() {
        // Takes the line out of the stream, so this has to be the first read from the server and
        // can be done only once.
        const std::string Line = ReadLine(10);
        // The last " port " is taken, so the same word earlier in the line, say in a file name,
        // does no harm. Its 6 characters are skipped: "serving ... port 4711" leaves "4711" for
        // stoi.
        const size_t At = Line.rfind(" port ");
        return Line.rfind("serving ", 0) == 0 && At != std::string::npos
                   ? static_cast<uint16_t>(std::stoi(Line.substr(At + 6)))
                   : 0;
    }

private:
    pid_t FPid = -1;
    int FOut = -1;
    std::string FBuffered;
};

/// A TCP connection to loopback of the family on APort; -1 when refused.
int ConnectLoopback(int AFamily, uint16_t APort, int AReceiveBuffer = 0) {
    const int Fd = socket(AFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Has to happen before connect, because TCP settles the window scaling in the handshake. 0
    // keeps the system's default size.
    if (AReceiveBuffer > 0) {
        setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &AReceiveBuffer, sizeof AReceiveBuffer);
    }
    // Large enough and suitably aligned for either family; Length then tells connect how much of
    // it is used.
    sockaddr_storage To{};
    socklen_t Length = 0;
    if (AFamily == AF_INET) {
        auto& In = reinterpret_cast<sockaddr_in&>(To);
        In.sin_family = AF_INET;
        In.sin_port = htons(APort);
        In.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Length = sizeof In;
    } else {
        auto& In6 = reinterpret_cast<sockaddr_in6&>(To);
        In6.sin6_family = AF_INET6;
        In6.sin6_port = htons(APort);
        In6.sin6_addr = in6addr_loopback;
        Length = sizeof In6;
    }
    if (connect(Fd, reinterpret_cast<sockaddr*>(&To), Length) != 0) {
        close(Fd);
        return -1;
    }
    return Fd;
}

/// Everything the peer sends until it ends (EOF or a reset), within 30 s.
std::string ReceiveToTheEnd(int AFd) {
    // The limit holds for each recv, not for the sum: a peer that keeps sending is read on, and 30
    // s of silence end the loop.
    const timeval Limit{30, 0};
    setsockopt(AFd, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
    std::string Got;
    char Chunk[65536];
    for (;;) {
        const ssize_t N = recv(AFd, Chunk, sizeof Chunk, 0);
        // End of file, reset and time-out are not told apart; callers judge by comparing the bytes
        // received.
        if (N <= 0) {
            return Got;
        }
        Got.append(Chunk, static_cast<size_t>(N));
    }
}

/// A file larger than the socket buffers of both ends together.
std::string PatternFile(const std::filesystem::path& APath, size_t ASize) {
    std::string Data(ASize, '\0');
    for (size_t I = 0; I < ASize; ++I) {
        // I * 7 alone repeats after 256 bytes; the second term shifts the pattern by one in each
        // 4096-byte block, so a lost or doubled block shows. Byte 0 is 0 and byte 4096 is 28672 +
        // 1, which leaves 1 in the low eight bits.
        Data[I] = static_cast<char>((I * 7 + (I >> 12)) & 0xFF);
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a server opens it.
    std::ofstream(APath, std::ios::binary) << Data;
    return Data;
}

// Two clients at once, one of which never reads: the other gets the whole
// file meanwhile, the stuck one is ended by the send time-out, and a restart
// on the same port works at once (SO_REUSEADDR) though the server's side of
// the finished connections lingers.
TEST(OvnetTool, ServeServesClientsAtOnceAndEndsOneThatNeverReads) {
    Orvo::Testing::TTempDir Dir;
    const std::string Data = PatternFile(Dir / "served.bin", 24u << 20);
    const std::string Path = (Dir / "served.bin").string();
    uint16_t Port = 0;
    {
        // Port 0 lets the system choose a free one, which the server then reports; -t 1 sets the
        // send time-out to one second.
        TBackgroundOvnet Server({"serve", "-t", "1", Path, "0"});
        Port = Server.ServingPort();
        ASSERT_NE(Port, 0);
        // The small receive buffer makes the server's sending stall early. Nothing may read from
        // this socket until the time-out has been reported, or the server could go on sending.
        const int Stuck = ConnectLoopback(AF_INET, Port, 4096);
        ASSERT_GE(Stuck, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // its buffers fill
        const int Reader = ConnectLoopback(AF_INET, Port);
        ASSERT_GE(Reader, 0);
        const auto Start = std::chrono::steady_clock::now();
        const std::string Got = ReceiveToTheEnd(Reader);
        EXPECT_EQ(Got.size(), Data.size());
        // Compared inside EXPECT_TRUE so that a failure does not print two strings of 24 MiB.
        EXPECT_TRUE(Got == Data);
        // Well within the time the stuck client is given before it is ended.
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20));
        close(Reader);

        bool Complete = false;
        bool TimedOut = false;
        // The two connections may end in either order, so both lines are read first and each flag
        // keeps what an earlier line has set.
        for (int Line = 0; Line < 2; ++Line) {
            const std::string Text = Server.ReadLine(15);
            SCOPED_TRACE(Text);
            Complete = Complete || Contains(Text, ": " + std::to_string(Data.size()) + " bytes");
            TimedOut = TimedOut || Contains(Text, "send time-out");
        }
        EXPECT_TRUE(Complete);
        EXPECT_TRUE(TimedOut);
        // The stuck client's connection is over: it gets what was under way, then the end.
        const std::string Partial = ReceiveToTheEnd(Stuck);
        // A time-out in mid-transfer must leave a true beginning of the file: shorter than the
        // whole and equal to it as far as it goes.
        EXPECT_LT(Partial.size(), Data.size());
        EXPECT_TRUE(Data.compare(0, Partial.size(), Partial) == 0);
        close(Stuck);
    }
    TBackgroundOvnet Again({"serve", Path, std::to_string(Port)});
    EXPECT_EQ(Again.ServingPort(), Port);
}

TEST(OvnetTool, ServeListensOnIPv6LoopbackWithMinus6) {
    // Binds to ::1 and does not stop at creating the socket, since a system can offer the IPv6
    // family without having the loopback address. The port is 0 from the zero initialisation, so
    // no port can clash.
    const int Probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 Any{};
    Any.sin6_family = AF_INET6;
    Any.sin6_addr = in6addr_loopback;
    const bool HasIPv6 =
        Probe >= 0 && bind(Probe, reinterpret_cast<sockaddr*>(&Any), sizeof Any) == 0;
    if (Probe >= 0) {
        close(Probe);
    }
    if (!HasIPv6) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    Orvo::Testing::TTempDir Dir;
    const std::string Data = PatternFile(Dir / "small.bin", 5000);
    TBackgroundOvnet Server({"serve", "-6", (Dir / "small.bin").string(), "0"});
    const uint16_t Port = Server.ServingPort();
    ASSERT_NE(Port, 0);
    EXPECT_LT(ConnectLoopback(AF_INET, Port), 0); // loopback of the other family: nobody there
    const int Client = ConnectLoopback(AF_INET6, Port);
    ASSERT_GE(Client, 0);
    EXPECT_TRUE(ReceiveToTheEnd(Client) == Data);
    close(Client);
}

TEST(OvnetTool, ServeRefusesWrongArguments) {
    // The exit code differs by row: a bad option or a port above 65535 is wrong usage (2), while a
    // time-out of 0 and an unreadable file give 1.
    struct TCase {
        const char* Args;
        int ExitCode;
        const char* ErrPart;
    } const Cases[] = {
        {"serve", 2, "usage: ovnet serve"},
        {"serve -x file", 2, "usage: ovnet serve"},
        {"serve -t 0 /etc/hostname", 1, "0 is not a number of seconds"},
        {"serve /nonexistent/file", 1, "cannot read /nonexistent/file"},
        {"serve /etc/hostname 70000", 2, "70000 is not a port number"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Args);
        const TRun Run = RunOvnet(Case.Args);
        EXPECT_EQ(Run.ExitCode, Case.ExitCode);
        EXPECT_TRUE(Contains(Run.Err, Case.ErrPart)) << Run.Err;
    }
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
    // Port 0 in Address asks the system for a free port, and getsockname reads back which one it
    // was. Without a listen call a connection to it is refused; a failure of either call leaves
    // Port at 0.
    if (::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0 &&
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0) {
        Port = ntohs(Address.sin_port);
    }
    ::close(Socket);
    return Port;
}

TEST(OvnetTool, RefusedHostNamesExitOneWithTheRuleTheyBreak) {
    // One character more than the 63 that DNS allows in a label.
    const std::string Label64(64, 'a');
    // The literals with \x8D are split before the "b" because a hex escape takes in all hex digits
    // that follow. E2 80 8D is U+200D, the zero width joiner, which is allowed only in certain
    // contexts.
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
        // The whole text is compared, so the reason must appear exactly once and no usage text may
        // follow it.
        EXPECT_EQ(Run.Err, Case.Err);
        EXPECT_EQ(Run.Out, "");
    }
    // C3 BC is U+00FC. In the ASCII form the plain letters "bcher" come first, and "kva" encodes
    // the missing character together with its place.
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
    // 10061 is the Windows Sockets number for a refused connection; Linux itself uses 111, so the
    // tool must report the translated code.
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
    // Explaining a code is a success even though the text describes an error: it goes to standard
    // output, exits 0 and lacks the "ovnet: " prefix.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Code);
        const TRun Run = RunOvnet(std::string("error ") + Case.Code);
        EXPECT_EQ(Run.ExitCode, 0);
        EXPECT_EQ(Run.Out, Case.Out);
    }
}

TEST(OvnetTool, ALookupTheNameServerCannotAnswerShowsCodeAndText) {
    // Has to come before the run: a working name server would answer that the name does not exist,
    // which is a different code from 11002.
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
        // The same 1.2.x.4 gives 1 with the ip command; rdns treats a malformed address as wrong
        // usage, so it exits 2 and adds its usage line.
        EXPECT_EQ(Run.ExitCode, 2);
        EXPECT_TRUE(Contains(Run.Err, "is not an IPv4 or IPv6 address\n")) << Run.Err;
        EXPECT_TRUE(Contains(Run.Err, "usage: ovnet rdns ADDRESS")) << Run.Err;
        EXPECT_EQ(Run.Out, "");
    }
    // The loop checks only the end of the message; this pins its beginning, with the refused
    // argument in quotes.
    EXPECT_TRUE(Contains(RunOvnet("rdns not-an-ip").Err, "ovnet: 'not-an-ip' is not an IPv4"));
}

} // namespace
