//===- Examples/lineserver/LineDriver.cpp - Many clients against the line server -===//
//
// linedriver SERVER [CLIENTS [ROUNDS]]: starts the line server SERVER on a
// port of its choice, runs CLIENTS (default 50) clients at once against it
// over plain POSIX sockets and checks every line of every reply: the
// greeting, HELO, ECHO, a message with dot-stuffed, empty and long lines
// stored with MSG and read back with RETR, commands sent together in one
// send, commands split into single bytes, an unknown command, a line over
// the server's limit, and QUIT followed by the server's close. Then it ends
// the server's standard input and expects it to exit 0. Prints one "ok"
// line and exits 0 when everything matched, else names each mismatch on
// stderr and exits 1.
//
//===----------------------------------------------------------------------===//
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex gReportLock;
std::atomic<int> gFailures{0};
std::atomic<long> gLinesChecked{0};

/// A client's connection and its own strict CR LF line reader.
class TConnection {
public:
    explicit TConnection(uint16_t APort) {
        FSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(APort);
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FSocket < 0 ||
            connect(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
            throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
        }
        timeval TimeOut{20, 0};
        setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &TimeOut, sizeof TimeOut);
        // Single-byte sends go out at once instead of waiting for acknowledgements.
        const int On = 1;
        setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    }
    ~TConnection() { close(FSocket); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    void Send(const std::string& AText) {
        for (size_t Sent = 0; Sent < AText.size();) {
            const ssize_t N = send(FSocket, AText.data() + Sent, AText.size() - Sent, MSG_NOSIGNAL);
            if (N <= 0) {
                throw std::runtime_error(std::string("send: ") + std::strerror(errno));
            }
            Sent += static_cast<size_t>(N);
        }
    }
    /// Sends AText one byte per send.
    void SendByteByByte(const std::string& AText) {
        for (const char C : AText) {
            Send(std::string(1, C));
        }
    }
    /// The next line without its CR LF; raises at the close or a time-out.
    std::string Line() {
        for (;;) {
            const size_t End = FBuffer.find("\r\n");
            if (End != std::string::npos) {
                std::string Result = FBuffer.substr(0, End);
                FBuffer.erase(0, End + 2);
                return Result;
            }
            if (!Receive()) {
                throw std::runtime_error("the server closed the connection");
            }
        }
    }
    /// Whether the server closes the connection with nothing more sent.
    bool ClosesNow() { return FBuffer.empty() && !Receive(); }

private:
    bool Receive() {
        char Chunk[8192];
        const ssize_t N = recv(FSocket, Chunk, sizeof Chunk, 0);
        if (N < 0) {
            throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        }
        FBuffer.append(Chunk, static_cast<size_t>(N));
        return N > 0;
    }

    int FSocket = -1;
    std::string FBuffer;
};

/// One client's conversation; every reply line is compared.
class TClientRun {
public:
    TClientRun(uint16_t APort, int AId, int ARounds)
        : FConnection(APort), FId(AId), FRounds(ARounds) {}

    void Run() {
        Expect("220 lineserver ready");
        const std::string Name = "client-" + std::to_string(FId);
        Command("HELO " + Name, "250 hello " + Name);
        Command("RETR", "550 no message");
        std::mt19937 Random(static_cast<uint32_t>(FId));
        for (int Round = 0; Round < FRounds; ++Round) {
            const std::string Text =
                Name + " round " + std::to_string(Round) + " " +
                std::string(Random() % 200, static_cast<char>('a' + Round % 26));
            Command("ECHO " + Text, "250 " + Text);
        }
        // Three commands in one send, answered in order.
        FConnection.Send("NOOP\r\nECHO one\r\nECHO two\r\n");
        Expect("250 ok");
        Expect("250 one");
        Expect("250 two");
        // A command in single bytes, the CR and LF in sends of their own.
        FConnection.SendByteByByte("ECHO bytes\r\n");
        Expect("250 bytes");
        Command("FROB", "500 unknown command");
        FConnection.Send("ECHO " + std::string(9000, 'x') + "\r\n");
        Expect("500 line too long");
        Command("NOOP", "250 ok"); // the session goes on after it
        Message(Random);
        Command("QUIT", "221 bye");
        if (!FConnection.ClosesNow()) {
            Fail("the server did not close the connection after QUIT");
        }
    }

private:
    void Message(std::mt19937& ARandom) {
        std::vector<std::string> Lines = {"first line", ".starts with a dot", "", "..two dots",
                                          "."};
        Lines.push_back(std::string(3000, 'L'));
        for (int I = 0; I < 40; ++I) {
            Lines.push_back("line " + std::to_string(I) + " of client " + std::to_string(FId) +
                            std::string(ARandom() % 100, '-'));
        }
        Command("MSG", "354 send the message, end with a line of a single dot");
        std::string Body;
        for (const std::string& Line : Lines) {
            Body += (!Line.empty() && Line[0] == '.' ? "." : "") + Line + "\r\n";
        }
        Body += ".\r\n";
        // In pieces of odd sizes, so lines span sends.
        for (size_t At = 0; At < Body.size(); At += 1013) {
            FConnection.Send(Body.substr(At, 1013));
        }
        Expect("250 stored " + std::to_string(Lines.size()) + " lines");
        Command("RETR", "250 " + std::to_string(Lines.size()) + " lines follow");
        for (const std::string& Line : Lines) {
            Expect((!Line.empty() && Line[0] == '.' ? "." : "") + Line);
        }
        Expect(".");
    }

    void Command(const std::string& ALine, const std::string& AReply) {
        FConnection.Send(ALine + "\r\n");
        Expect(AReply);
    }
    void Expect(const std::string& AExpected) {
        const std::string Got = FConnection.Line();
        ++gLinesChecked;
        if (Got != AExpected) {
            Fail("expected '" + AExpected.substr(0, 80) + "', got '" + Got.substr(0, 80) + "'");
            throw std::runtime_error("conversation out of step");
        }
    }
    void Fail(const std::string& AWhat) {
        ++gFailures;
        std::lock_guard Guard(gReportLock);
        std::fprintf(stderr, "linedriver: client %d: %s\n", FId, AWhat.c_str());
    }

    TConnection FConnection;
    int FId;
    int FRounds;
};

/// The server as a child: its standard input and output are pipes.
struct TServerProcess {
    pid_t Pid = -1;
    int Input = -1; ///< the server's standard input; closing it stops the server
    FILE* Output = nullptr;
};

TServerProcess StartServer(const char* APath) {
    int In[2];
    int Out[2];
    if (pipe(In) != 0 || pipe(Out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    TServerProcess Server;
    Server.Pid = fork();
    if (Server.Pid == 0) {
        dup2(In[0], 0);
        dup2(Out[1], 1);
        close(In[0]);
        close(In[1]);
        close(Out[0]);
        close(Out[1]);
        execl(APath, APath, "0", static_cast<char*>(nullptr));
        std::perror("linedriver: exec");
        _exit(127);
    }
    close(In[0]);
    close(Out[1]);
    Server.Input = In[1];
    Server.Output = fdopen(Out[0], "r");
    return Server;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: linedriver SERVER [CLIENTS [ROUNDS]]\n");
        return 2;
    }
    const int Clients = argc > 2 ? std::atoi(argv[2]) : 50;
    const int Rounds = argc > 3 ? std::atoi(argv[3]) : 20;
    TServerProcess Server = StartServer(argv[1]);
    char First[256] = {};
    unsigned Port = 0;
    if (!std::fgets(First, sizeof First, Server.Output) ||
        std::sscanf(First, "lineserver: listening on %*s port %u", &Port) != 1) {
        std::fprintf(stderr, "linedriver: the server did not say its port: '%s'\n", First);
        return 1;
    }
    std::vector<std::thread> Threads;
    for (int Id = 0; Id < Clients; ++Id) {
        Threads.emplace_back([Port, Id, Rounds] {
            try {
                TClientRun(static_cast<uint16_t>(Port), Id, Rounds).Run();
            } catch (const std::exception& E) {
                ++gFailures;
                std::lock_guard Guard(gReportLock);
                std::fprintf(stderr, "linedriver: client %d: %s\n", Id, E.what());
            }
        });
    }
    for (std::thread& Thread : Threads) {
        Thread.join();
    }
    close(Server.Input);
    int Status = 0;
    waitpid(Server.Pid, &Status, 0);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
        std::fprintf(stderr, "linedriver: the server did not exit cleanly (status %d)\n", Status);
        ++gFailures;
    }
    if (gFailures > 0) {
        std::fprintf(stderr, "linedriver: %d failures\n", gFailures.load());
        return 1;
    }
    std::printf("ok %d clients, %ld lines checked\n", Clients, gLinesChecked.load());
    return 0;
}
