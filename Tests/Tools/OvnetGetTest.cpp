//===- Tests/Tools/OvnetGetTest.cpp - ovnet get against real HTTP peers ---===//
//
// The built ovnet fetches from python3's http.server and from a peer of this
// file that answers with scripted responses (chunked with extensions and
// trailers, by length, to the close, cut short, not HTTP), on IPv4 and IPv6
// loopback; curl fetches from ovnet serve. Bodies are compared by hash.
//
//===----------------------------------------------------------------------===//
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef OVNET_PATH
#error "OVNET_PATH must name the built ovnet binary"
#endif

// Drives the ovnet binary as a separate process and judges it by exit code, stderr text and the
// bytes it writes. Helpers pick a free loopback port; a thread inside the test or a spawned server
// then answers there, and a command run through the shell does the fetching. For spawned servers
// the order is free port, start, wait for the listener, fetch, while the scripted peer listens
// before its constructor returns and needs no wait. The parameterised tests run once per address
// family and are skipped where that family cannot be bound.
extern char** environ;

namespace {

using Orvo::Testing::TTempDir;

// A file that cannot be opened reads as an empty string, the same as an empty file, so a case that
// expects no body passes whether or not an output file was created.
std::string ReadFile(const std::filesystem::path& APath) {
    std::ifstream In(APath, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

void WriteFile(const std::filesystem::path& APath, const std::string& AText) {
    // The temporary stream closes at the end of the statement, so the bytes are flushed before a
    // server started afterwards can read the file.
    std::ofstream(APath, std::ios::binary) << AText;
}

/// FNV-1a over the bytes: bodies of a mebibyte compare as one number.
uint64_t Hash(const std::string& ABytes) {
    uint64_t H = 14695981039346656037ull;
    // The bytes are taken as unsigned char so that values above 127 are not sign-extended into the
    // upper bits of H before the XOR.
    for (const unsigned char C : ABytes) {
        H = (H ^ C) * 1099511628211ull;
    }
    return H;
}

std::string RandomBytes(size_t ACount, uint32_t ASeed) {
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on
    // every run and a failure can be reproduced.
    std::mt19937 Random(ASeed);
    std::string Bytes(ACount, '\0');
    for (char& C : Bytes) {
        C = static_cast<char>(Random());
    }
    return Bytes;
}

bool Contains(const std::string& AText, const std::string& APart) {
    // An empty part is found in any text, so a test case with an empty ErrPart puts no demand on
    // stderr.
    return AText.find(APart) != std::string::npos;
}

struct TFamily {
    int Domain;
    const char* Address; ///< as bound
    const char* UrlHost; ///< as written in a URL
};
/// Names the family in the test's name.
void PrintTo(const TFamily& AFamily, std::ostream* AOut) {
    *AOut << AFamily.Address;
}

/// The family in the test's name: IPv4 or IPv6.
std::string FamilyName(const ::testing::TestParamInfo<TFamily>& AInfo) {
    // The address itself would not do here, because gtest accepts only letters, digits and
    // underscores in a parameter name and an address has dots or colons.
    return AInfo.param.Domain == AF_INET ? "IPv4" : "IPv6";
}

const TFamily kIPv4{AF_INET, "127.0.0.1", "127.0.0.1"};
// In a URL the IPv6 address needs brackets, otherwise its colons could not be told from the one
// before the port; inet_pton takes it without them.
const TFamily kIPv6{AF_INET6, "::1", "[::1]"};

/// A socket bound to the family's loopback address (port 0: a free one);
/// -1 when the family cannot be bound here.
int BoundSocket(const TFamily& AFamily, uint16_t APort) {
    const int S = socket(AFamily.Domain, SOCK_STREAM, 0);
    if (S < 0) {
        return -1;
    }
    const int On = 1;
    setsockopt(S, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    // The storage is large enough for either family, but bind must be given the size of the
    // structure actually filled in, which is why Length is set in each branch.
    sockaddr_storage Address{};
    socklen_t Length = 0;
    if (AFamily.Domain == AF_INET) {
        auto& A4 = reinterpret_cast<sockaddr_in&>(Address);
        A4.sin_family = AF_INET;
        A4.sin_port = htons(APort);
        inet_pton(AF_INET, AFamily.Address, &A4.sin_addr);
        Length = sizeof A4;
    } else {
        auto& A6 = reinterpret_cast<sockaddr_in6&>(Address);
        A6.sin6_family = AF_INET6;
        A6.sin6_port = htons(APort);
        inet_pton(AF_INET6, AFamily.Address, &A6.sin6_addr);
        Length = sizeof A6;
    }
    if (bind(S, reinterpret_cast<sockaddr*>(&Address), Length) != 0) {
        // Closing here keeps the failure path from leaking the descriptor, since the caller only
        // receives -1.
        close(S);
        return -1;
    }
    return S;
}

uint16_t PortOf(int ASocket) {
    sockaddr_storage Address{};
    socklen_t Length = sizeof Address;
    getsockname(ASocket, reinterpret_cast<sockaddr*>(&Address), &Length);
    // The kernel has filled in the family, which selects the structure to read; the port is in
    // network byte order until ntohs turns it round.
    return ntohs(Address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(Address).sin_port
                                              : reinterpret_cast<sockaddr_in6&>(Address).sin6_port);
}

/// A port free at the moment on the family's loopback address, 0 when the
/// family is not there.
uint16_t FreePort(const TFamily& AFamily) {
    const int S = BoundSocket(AFamily, 0);
    if (S < 0) {
        return 0;
    }
    const uint16_t Port = PortOf(S);
    // The port is released again here so that the server under test can bind it, which means it is
    // not reserved between this call and that bind.
    close(S);
    return Port;
}

/// Whether something accepts connections on the port within ten seconds.
bool WaitForListener(const TFamily& AFamily, uint16_t APort) {
    // 200 tries with a pause of 50 ms after each make up the ten seconds.
    for (int Try = 0; Try < 200; ++Try) {
        // Binding to port 0 and reading the name back yields a filled-in loopback address of the
        // right family; only its port is then replaced by the one to probe. A new socket is used
        // for each try. The successful probe is a real connection that the server sees and that
        // closes without sending anything.
        const int S = BoundSocket(AFamily, 0);
        sockaddr_storage Address{};
        socklen_t Length = sizeof Address;
        getsockname(S, reinterpret_cast<sockaddr*>(&Address), &Length);
        if (AFamily.Domain == AF_INET) {
            reinterpret_cast<sockaddr_in&>(Address).sin_port = htons(APort);
        } else {
            reinterpret_cast<sockaddr_in6&>(Address).sin6_port = htons(APort);
        }
        const bool Up = connect(S, reinterpret_cast<sockaddr*>(&Address), Length) == 0;
        close(S);
        if (Up) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

/// A program run in the background for the object's lifetime; it is ended
/// with SIGTERM when the object goes.
class TBackground {
public:
    explicit TBackground(std::vector<std::string> AArgs) {
        std::vector<char*> Argv;
        for (std::string& Arg : AArgs) {
            // The pointers refer to the strings in AArgs, which is taken by value and so outlives
            // the spawn call below.
            Argv.push_back(Arg.data());
        }
        // posix_spawnp finds the end of the argument list by this null pointer.
        Argv.push_back(nullptr);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
        // The program is looked up in PATH when its name has no slash, as with python3, and it
        // inherits the environment of the test.
        if (posix_spawnp(&FPid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) {
            FPid = -1;
        }
        posix_spawn_file_actions_destroy(&Actions);
    }
    ~TBackground() {
        // The check matters beyond tidiness: kill with a pid of -1 would signal every process the
        // user may signal. The waitpid after it reaps the child and blocks until it has really
        // ended, so its files and port are no longer in use when the destructor returns.
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    TBackground(const TBackground&) = delete;
    TBackground& operator=(const TBackground&) = delete;
    bool Started() const { return FPid > 0; }

private:
    pid_t FPid = -1;
};

struct TRun {
    int ExitCode = -1;
    std::string Err;
};

/// Runs a shell command line with stdout and stderr kept; the stderr text is
/// returned.
TRun RunCommand(const std::string& ACommand) {
    TTempDir Dir;
    const auto Err = Dir / "err";
    // The stderr redirection is appended to the command line, so it applies to the last command in
    // it; stdout goes wherever ACommand sends it. Stdin is empty, so a program that reads it
    // cannot hang the test.
    const int Status = std::system((ACommand + " 2>" + Err.string() + " </dev/null").c_str());
    // The exit code is -1 when the shell did not exit normally. The error file is read before Dir
    // goes out of scope.
    return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, ReadFile(Err)};
}

TRun RunGet(const std::string& AUrl, const std::filesystem::path& AOut) {
    // The single quotes keep the shell from treating ? and the IPv6 brackets in the URL as
    // patterns.
    return RunCommand(std::string(OVNET_PATH) + " get -v '" + AUrl + "' -o " + AOut.string() +
                      " >/dev/null");
}

bool HavePython() {
    return std::system("python3 -c pass >/dev/null 2>&1") == 0;
}

/// Answers one connection: reads the request head, keeps it, sends each
/// piece of the response as its own send (a pause between them) and closes.
class TScriptedPeer {
public:
    TScriptedPeer(const TFamily& AFamily, std::vector<std::string> APieces) {
        FListener = BoundSocket(AFamily, 0);
        if (FListener < 0) {
            return;
        }
        // Listening starts before the port is handed out and before the thread runs, so a client
        // that connects early waits in the backlog instead of being refused.
        listen(FListener, 4);
        FPort = PortOf(FListener);
        FThread = std::thread([this, Pieces = std::move(APieces)] { Serve(Pieces); });
    }
    ~TScriptedPeer() {
        if (FThread.joinable()) {
            shutdown(FListener, SHUT_RDWR); // ends a wait for a client that never came
            FThread.join();
        }
        if (FListener >= 0) {
            close(FListener);
        }
    }
    uint16_t Port() const { return FPort; }
    /// The request head as received (after the peer has answered).
    std::string Request() {
        // Joining first makes it valid to read FRequest without a lock, as the thread has finished
        // writing it. The call blocks until a client has been served, so it belongs after the
        // fetch; further calls return the same text at once.
        if (FThread.joinable()) {
            FThread.join();
        }
        return FRequest;
    }

private:
    void Serve(const std::vector<std::string>& APieces) {
        const int Client = accept(FListener, nullptr, nullptr);
        if (Client < 0) {
            return;
        }
        char Buffer[4096];
        // The whole text collected so far is searched each time, because the blank line that ends
        // the head may be split between two reads.
        while (!Contains(FRequest, "\r\n\r\n")) {
            const ssize_t N = recv(Client, Buffer, sizeof Buffer, 0);
            if (N <= 0) {
                break;
            }
            FRequest.append(Buffer, static_cast<size_t>(N));
        }
        for (const std::string& Piece : APieces) {
            // A send may take only part of a piece, so the rest is offered again from Sent on.
            // With MSG_NOSIGNAL a client that has already closed causes an error return here
            // rather than a SIGPIPE that would end the test program.
            for (size_t Sent = 0; Sent < Piece.size();) {
                const ssize_t N =
                    send(Client, Piece.data() + Sent, Piece.size() - Sent, MSG_NOSIGNAL);
                if (N <= 0) {
                    break;
                }
                Sent += static_cast<size_t>(N);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Closing only the sending side tells the client that the response is over, which is what
        // ends a body without a length and what the cut-short cases rely on.
        shutdown(Client, SHUT_WR);
        // Read what is left so that the close does not reset the connection.
        while (recv(Client, Buffer, sizeof Buffer, 0) > 0) {
        }
        close(Client);
    }

    int FListener = -1;
    uint16_t FPort = 0;
    std::string FRequest;
    std::thread FThread;
};

std::vector<std::string> ByteByByte(const std::string& AText) {
    std::vector<std::string> Pieces;
    for (const char C : AText) {
        Pieces.emplace_back(1, C);
    }
    return Pieces;
}

/// A chunked body of ABody in chunks of pseudo-random sizes, with a chunk
/// extension on every tenth chunk.
std::string Chunked(const std::string& ABody) {
    std::mt19937 Random(7);
    std::ostringstream Out;
    size_t At = 0;
    for (int Index = 0; At < ABody.size(); ++Index) {
        // Sizes run from 1 to 40000, capped by what is left. A size of 0 cannot come up, which
        // matters because a zero chunk would end the body early.
        const size_t Size = std::min<size_t>(ABody.size() - At, 1 + Random() % 40000);
        // Chunk sizes are hexadecimal on the wire: a chunk of 255 bytes is announced as ff. Chunks
        // 0, 10, 20 and so on carry the extension, whose quoted semicolon must not be taken for a
        // separator.
        Out << std::hex << Size << (Index % 10 == 0 ? ";ext=\"a;b\"" : "") << "\r\n"
            << ABody.substr(At, Size) << "\r\n";
        At += Size;
    }
    Out << "0\r\n\r\n";
    return Out.str();
}

class OvnetGet : public ::testing::TestWithParam<TFamily> {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the tests can rely on the
        // family being there.
        if (FreePort(GetParam()) == 0) {
            GTEST_SKIP() << "no " << GetParam().Address << " to bind to here";
        }
    }
    std::string Url(uint16_t APort, const std::string& ATarget) const {
        return std::string("http://") + GetParam().UrlHost + ":" + std::to_string(APort) + ATarget;
    }
};

TEST_P(OvnetGet, ScriptedResponses) {
    const std::string Big = RandomBytes(1 << 20, 3);
    // The blank line is left out on purpose: each case that uses Head adds its own framing fields
    // and then ends the head itself.
    const std::string Head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    struct TCase {
        const char* Name;
        std::vector<std::string> Pieces;
        std::string Body;
        int ExitCode;
        const char* ErrPart;
    };
    // Pieces are cut at awkward places, such as inside a chunk's data or between data and its CR
    // LF. Expected bodies follow from the framing: with Content-Length 7, "abc" plus CR LF plus
    // "ef" is exactly 7 bytes and the rest is dropped; with length 10 and 3 bytes sent, 7 are
    // reported missing. Failing cases still expect the bytes received before the error, and a 404
    // its whole body, along with exit code 1.
    const TCase Cases[] = {
        {"chunked with extensions and trailers",
         {Head + "Transfer-Encoding: chunked\r\n\r\n", "5;name=value\r\nhel", "lo\r\n",
          "6 ; a=1;b\r\n wor", "ld\r\n0;last\r\nX-Checksum: abc\r\nX-Two:  2 \r\n\r\n"},
         "hello world",
         0,
         "trailer x-checksum: abc\ntrailer x-two: 2\n"},
        {"chunked, one byte at a time",
         ByteByByte(Head +
                    "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\n\r\r\n\r\n1\r\n\n\r\n0\r\n\r\n"),
         "\r\r\n\n", 0, "HTTP/1.1 200 OK"},
        {"a mebibyte in chunks",
         {Head + "Transfer-Encoding: chunked\r\n\r\n", Chunked(Big)},
         Big,
         0,
         "HTTP/1.1 200 OK"},
        {"by Content-Length, bytes after it ignored",
         {Head + "Content-Length: 7\r\n\r\nabc", "\r\nefgIGNORED"},
         "abc\r\nef",
         0,
         ""},
        {"by Content-Length, a mebibyte",
         {Head + "Content-Length: " + std::to_string(Big.size()) + "\r\n\r\n", Big},
         Big,
         0,
         ""},
        {"to the close",
         {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nuntil", " the close\r"},
         "until the close\r",
         0,
         ""},
        {"100 Continue first, folded field, date fields",
         {"HTTP/1.1 100 Continue\r\n\r\n",
          Head + "X-Folded: one\r\n two\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                 "Last-Modified: Sunday, 06-Nov-94 08:49:37 GMT\r\nContent-Length: 2\r\n\r\nok"},
         "ok",
         0,
         "Date: Sun, 06 Nov 1994 08:49:37 GMT (read back: 1994-11-06 08:49:37 UTC)\n"
         "Last-Modified: Sunday, 06-Nov-94 08:49:37 GMT (read back: 1994-11-06 08:49:37 UTC)\n"},
        {"dates in the other form and none at all",
         {Head + "Date: Sun Nov  6 08:49:37 1994\r\nLast-Modified: yesterday\r\n"
                 "Content-Length: 0\r\n\r\n"},
         "",
         0,
         "Date: Sun Nov  6 08:49:37 1994 (read back: 1994-11-06 08:49:37 UTC)\n"
         "Last-Modified: yesterday (not an HTTP date)\n"},
        {"not found",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"},
         "nope",
         1,
         "ovnet: HTTP 404 Not Found"},
        {"cut short",
         {Head + "Content-Length: 10\r\n\r\nabc"},
         "abc",
         1,
         "the connection closed 7 bytes before the body's end"},
        {"a chunk without its CR LF",
         {Head + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n"},
         "ab",
         1,
         "a chunk's data is not followed by CR LF"},
        {"not HTTP", {"SSH-2.0-OpenSSH\r\n"}, "", 1, "not an HTTP/1.x status line"},
        {"closed inside the head",
         {"HTTP/1.1 200 OK\r\nServer"},
         "",
         1,
         "the connection closed inside the response head"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTempDir Dir;
        // The peer serves a single connection, so each case gets a new one, and a new directory
        // keeps an earlier body from being mistaken for this one.
        TScriptedPeer Peer(GetParam(), Case.Pieces);
        const TRun Run = RunGet(Url(Peer.Port(), "/path/x?q=1"), Dir / "body");
        EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Run.Err;
        EXPECT_TRUE(Contains(Run.Err, Case.ErrPart)) << Run.Err;
        const std::string Got = ReadFile(Dir / "body");
        EXPECT_EQ(Got.size(), Case.Body.size());
        EXPECT_EQ(Hash(Got), Hash(Case.Body));
        // By now ovnet has exited and its socket is closed, so the peer's final read loop ends and
        // the join inside this call returns.
        const std::string Request = Peer.Request();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(Request.rfind("GET /path/x?q=1 HTTP/1.1\r\n", 0), 0u) << Request;
        EXPECT_TRUE(Contains(Request, "\r\nHost: " + std::string(GetParam().UrlHost) + ":" +
                                          std::to_string(Peer.Port()) + "\r\n"))
            << Request;
    }
}

TEST_P(OvnetGet, FromPythonHttpServer) {
    if (!HavePython()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    TTempDir Root;
    // The 17 extra bytes give 5242897, a size that is not a multiple of any power-of-two buffer,
    // so the last read is a partial one.
    const std::string Big = RandomBytes((5 << 20) + 17, 11);
    WriteFile(Root / "big.bin", Big);
    WriteFile(Root / "small.txt", "small\r\n");
    const uint16_t Port = FreePort(GetParam());
    // Server is declared after Root and is therefore destroyed first, so the process has ended
    // before its directory is removed.
    TBackground Server({"python3", "-m", "http.server", std::to_string(Port), "--bind",
                        GetParam().Address, "--directory", Root.Path().string()});
    ASSERT_TRUE(Server.Started());
    ASSERT_TRUE(WaitForListener(GetParam(), Port)) << "python3's http.server did not start";
    TTempDir Dir;
    for (const char* Name : {"big.bin", "small.txt"}) {
        SCOPED_TRACE(Name);
        const TRun Run = RunGet(Url(Port, std::string("/") + Name), Dir / Name);
        EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
        EXPECT_TRUE(Contains(Run.Err, " 200 OK\n")) << Run.Err;
        // Both fields are HTTP dates the reader takes back.
        EXPECT_TRUE(Contains(Run.Err, "\nLast-Modified: ")) << Run.Err;
        EXPECT_TRUE(Contains(Run.Err, "\nDate: ")) << Run.Err;
        EXPECT_FALSE(Contains(Run.Err, "not an HTTP date")) << Run.Err;
        // Matching only the first two digits of the year accepts the current date without fixing
        // it.
        EXPECT_TRUE(Contains(Run.Err, " GMT (read back: 20")) << Run.Err;
        EXPECT_EQ(Hash(ReadFile(Dir / Name)), Hash(ReadFile(Root / Name)));
    }
    const TRun Missing = RunGet(Url(Port, "/missing"), Dir / "missing");
    EXPECT_EQ(Missing.ExitCode, 1);
    EXPECT_TRUE(Contains(Missing.Err, "ovnet: HTTP 404")) << Missing.Err;
}

INSTANTIATE_TEST_SUITE_P(Loopback, OvnetGet, ::testing::Values(kIPv4, kIPv6), FamilyName);

// Exit code 2 stands for a wrong command line, with the usage text, and 1 for a URL that is
// refused or a fetch that fails.
TEST(OvnetGetUsage, WrongUrlsAndArgumentsAreNamed) {
    const uint16_t Closed = FreePort(kIPv4); // nothing listens there
    struct TCase {
        std::string Args;
        int ExitCode;
        std::string ErrPart;
    } const Cases[] = {
        {"", 2, "usage: ovnet get URL [-o FILE] [-v]"},
        {"http://a http://b", 2, "usage: ovnet get"},
        {"http://127.0.0.1/ -o", 2, "usage: ovnet get"},
        {"ftp://127.0.0.1/", 1, "ovnet: only http:// URLs can be fetched: 'ftp://127.0.0.1/'"},
        {"http://[::1/", 1, "no ']' after the IPv6 address"},
        {"http://127.0.0.1:99999/", 1, "'99999' is not a port number"},
        {"http:///path", 1, "no host in 'http:///path'"},
        {"http://127.0.0.1:" + std::to_string(Closed) + "/", 1, "10061"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Args);
        // The arguments are not quoted, so the shell splits them at spaces: the case with two URLs
        // passes two arguments and the empty one passes none.
        const TRun Run = RunCommand(std::string(OVNET_PATH) + " get " + Case.Args + " >/dev/null");
        EXPECT_EQ(Run.ExitCode, Case.ExitCode);
        EXPECT_TRUE(Contains(Run.Err, Case.ErrPart)) << Run.Err;
    }
}

// A fixture of its own gives these tests a separate suite to instantiate while keeping the family
// check and Url of the base.
class OvnetServe : public OvnetGet {};

TEST_P(OvnetServe, CurlFetchesTheFile) {
    if (RunCommand("curl --version >/dev/null").ExitCode != 0) {
        GTEST_SKIP() << "curl is not installed";
    }
    TTempDir Dir;
    const std::string Data = RandomBytes((3 << 20) + 5, 5);
    WriteFile(Dir / "data.bin", Data);
    const uint16_t Port = FreePort(GetParam());
    std::vector<std::string> Args = {OVNET_PATH, "serve"};
    // The option goes in before the file and the port, which are appended last for both families.
    if (GetParam().Domain == AF_INET6) {
        Args.push_back("-6");
    }
    Args.insert(Args.end(), {(Dir / "data.bin").string(), std::to_string(Port)});
    TBackground Serve(Args);
    ASSERT_TRUE(Serve.Started());
    ASSERT_TRUE(WaitForListener(GetParam(), Port)) << "ovnet serve did not start";
    // ovnet serve sends the file's bytes without an HTTP head, which curl
    // takes as an HTTP/0.9 answer.
    for (int Fetch = 0; Fetch < 2; ++Fetch) {
        SCOPED_TRACE(Fetch);
        // With -g curl does not expand brackets as a range, so the IPv6 host reaches it unchanged.
        const TRun Run = RunCommand("curl --http0.9 -g -sS -o " + (Dir / "got.bin").string() +
                                    " '" + Url(Port, "/") + "'");
        EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
        EXPECT_EQ(Hash(ReadFile(Dir / "got.bin")), Hash(Data));
    }
}

INSTANTIATE_TEST_SUITE_P(Loopback, OvnetServe, ::testing::Values(kIPv4, kIPv6), FamilyName);

} // namespace
