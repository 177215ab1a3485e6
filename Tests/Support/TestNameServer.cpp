//===- Tests/Support/TestNameServer.cpp - A name server of a test's own --===//
#include "Support/TestNameServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace Orvo::Testing {

namespace {

// The child tells the parent what happened through a pipe: records of a kind
// ('S': set-up refused, with the reason; 'F': a failure, with file, line and
// message).
void WriteAll(int AFd, const void* AData, size_t ALength) {
    // A pipe may take fewer bytes than offered, so this loops over the rest. On an error it gives
    // up silently; the reader then finds a record cut short and stops.
    const auto* P = static_cast<const char*>(AData);
    while (ALength > 0) {
        const ssize_t N = ::write(AFd, P, ALength);
        if (N <= 0) {
            return;
        }
        P += N;
        ALength -= static_cast<size_t>(N);
    }
}

// Sends the length first, so the text may hold line breaks or null bytes. The byte order is the
// machine's, as both ends are the same program after a fork.
void WriteText(int AFd, const std::string& AText) {
    const auto Length = static_cast<uint32_t>(AText.size());
    WriteAll(AFd, &Length, sizeof Length);
    WriteAll(AFd, AText.data(), AText.size());
}

// The order kind, line, file, message is the format ReadRecord expects; change both together.
void Report(int AFd, char AKind, const std::string& AFile, int32_t ALine,
            const std::string& AMessage) {
    WriteAll(AFd, &AKind, 1);
    WriteAll(AFd, &ALine, sizeof ALine);
    WriteText(AFd, AFile);
    WriteText(AFd, AMessage);
}

struct TRecord {
    char Kind = 0;
    int32_t Line = 0;
    std::string File;
    std::string Message;
};

// False on an error and at the end of the pipe, even when part of the data has arrived.
bool ReadAll(int AFd, void* AData, size_t ALength) {
    auto* P = static_cast<char*>(AData);
    while (ALength > 0) {
        const ssize_t N = ::read(AFd, P, ALength);
        if (N <= 0) {
            return false;
        }
        P += N;
        ALength -= static_cast<size_t>(N);
    }
    return true;
}

bool ReadText(int AFd, std::string& AText) {
    uint32_t Length = 0;
    // The limit of 16 MiB (1 << 24) is checked before the resize, so a garbled length cannot ask
    // for up to 4 GiB.
    if (!ReadAll(AFd, &Length, sizeof Length) || Length > (1u << 24)) {
        return false;
    }
    AText.resize(Length);
    return ReadAll(AFd, AText.data(), Length);
}

std::string Failed(const char* AStep) {
    return std::string(AStep) + ": " + std::strerror(errno);
}

// The chain of && reads the fields in the order Report wrote them. The normal end of the records
// is a pipe that closes before the next kind byte.
bool ReadRecord(int AFd, TRecord& ARecord) {
    return ReadAll(AFd, &ARecord.Kind, 1) && ReadAll(AFd, &ARecord.Line, sizeof ARecord.Line) &&
           ReadText(AFd, ARecord.File) && ReadText(AFd, ARecord.Message);
}

/// Hands the failures the body added to the parent.
void ReportFailures(int AFd, int AFirstPart) {
    // The child inherits a copy of the test's result, including parts added before the fork.
    // Starting at AFirstPart leaves those out, as the parent has them already: with 2 earlier
    // parts and 1 new failure only index 2 is sent.
    const testing::TestInfo* Info = testing::UnitTest::GetInstance()->current_test_info();
    if (!Info) {
        return;
    }
    const testing::TestResult* Result = Info->result();
    for (int I = AFirstPart; I < Result->total_part_count(); ++I) {
        const testing::TestPartResult& Part = Result->GetTestPartResult(I);
        if (Part.failed()) {
            Report(AFd, 'F', Part.file_name() ? Part.file_name() : "", Part.line_number(),
                   Part.message());
        }
    }
}

int PartCount() {
    const testing::TestInfo* Info = testing::UnitTest::GetInstance()->current_test_info();
    return Info ? Info->result()->total_part_count() : 0;
}

// Leaves only through _exit, so the child never returns into GoogleTest's run or executes the
// parent's exit handlers. A refused set-up also exits with 0, because its reason travels through
// the pipe and other codes mean an abnormal end.
[[noreturn]] void RunChild(int AFd, const TNameServerSetup& ASetup,
                           const std::function<void()>& ABody) {
    // A writable array, as mkdtemp replaces the X characters in place.
    char Template[] = "/tmp/orvo-name-server-XXXXXX";
    if (!::mkdtemp(Template)) {
        Report(AFd, 'S', "", 0, Failed("no directory of our own under /tmp"));
        ::_exit(0);
    }
    const std::string Dir = Template;
    // Stays -1 when the set-up fails before the server is forked; LeaveNameServerNamespace then
    // has no process to end.
    int Server = -1;
    const std::string Reason = EnterNameServerNamespace(ASetup, Dir, Server);
    if (!Reason.empty()) {
        Report(AFd, 'S', "", 0, Reason);
    } else {
        const int FirstPart = PartCount();
        // An escaping exception becomes an ordinary failure, so the reporting and the clean-up
        // below still run.
        try {
            ABody();
        } catch (const std::exception& E) {
            ADD_FAILURE() << "the body raised: " << E.what();
        } catch (...) {
            ADD_FAILURE() << "the body raised an exception of no standard class";
        }
        // Failures are sent only once the body is over. If it crashes instead, the parent learns
        // of it from the exit status alone.
        ReportFailures(AFd, FirstPart);
    }
    LeaveNameServerNamespace(Server, Dir);
    // _exit does not flush the C streams, so output of the body still buffered would be lost.
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace

std::string RunWithNameServer(const TNameServerSetup& ASetup, const std::function<void()>& ABody) {
    int Pipe[2];
    // Close-on-exec keeps dnsmasq and other executed programs from holding the write end, which
    // would delay the end of the pipe the parent reads up to.
    if (::pipe2(Pipe, O_CLOEXEC) != 0) {
        return Failed("pipe");
    }
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        RunChild(Pipe[1], ASetup, ABody);
    }
    ::close(Pipe[1]);
    std::string Skip;
    TRecord Record;
    // Empties the pipe before waiting for the child: a child with more to report than the pipe
    // holds would block in write, and waitpid would never return. The loop ends when the last
    // write end is closed, including the parent's own above.
    while (ReadRecord(Pipe[0], Record)) {
        if (Record.Kind == 'S') {
            Skip = Record.Message;
        } else {
            ADD_FAILURE_AT(Record.File.c_str(), Record.Line) << Record.Message;
        }
    }
    ::close(Pipe[0]);
    int Status = 0;
    // A failed fork is caught here too: the loop above then ended at once, as no writer was left.
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) ||
        WEXITSTATUS(Status) != 0) {
        ADD_FAILURE() << "the name-server child did not finish normally (status " << Status << ")";
    }
    return Skip;
}

std::vector<std::string> SystemAddresses(const std::string& AName, int AFamily) {
    addrinfo Hints{};
    Hints.ai_family = AFamily == 6 ? AF_INET6 : AFamily == 4 ? AF_INET : AF_UNSPEC;
    // Naming one socket type gives one entry per address instead of one for each type.
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* List = nullptr;
    std::vector<std::string> Addresses;
    if (::getaddrinfo(AName.c_str(), nullptr, &Hints, &List) != 0) {
        return Addresses;
    }
    for (const addrinfo* A = List; A; A = A->ai_next) {
        char Text[INET6_ADDRSTRLEN] = {};
        const void* Raw =
            A->ai_family == AF_INET6
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(A->ai_addr)->sin6_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(A->ai_addr)->sin_addr);
        ::inet_ntop(A->ai_family, Raw, Text, sizeof Text);
        Addresses.emplace_back(Text);
    }
    ::freeaddrinfo(List);
    return Addresses;
}

namespace {
size_t EntriesIn(const char* ADir) {
    std::error_code Error;
    size_t Count = 0;
    // A directory that cannot be opened counts as 0, and an error on the way ends the count early;
    // neither throws.
    for (auto It = std::filesystem::directory_iterator(ADir, Error);
         !Error && It != std::filesystem::directory_iterator(); It.increment(Error)) {
        ++Count;
    }
    return Count;
}
} // namespace

size_t ThreadCount() {
    return EntriesIn("/proc/self/task");
}

// Includes the descriptor that reading the directory itself opens, so compare two results instead
// of taking one as exact.
size_t DescriptorCount() {
    return EntriesIn("/proc/self/fd");
}

size_t HeapInUse() {
    return ::mallinfo2().uordblks;
}

} // namespace Orvo::Testing
