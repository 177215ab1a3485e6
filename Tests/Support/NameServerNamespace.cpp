//===- Tests/Support/NameServerNamespace.cpp - A name server in namespaces of our own -===//
#include "Support/NameServerNamespace.h"
#include "Support/TestResolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace Orvo::Testing {

namespace {

// The resolver configurations PointResolverAt has bound, newest on top.
int GResolverMounts = 0;

// Reads errno, so call it straight after the failing step, before another library call can
// overwrite the value.
std::string Failed(const char* AStep) {
    return std::string(AStep) + ": " + std::strerror(errno);
}

// The order matters: the veth pair must exist before it is configured, and addrgenmode none comes
// before the links go up, so the kernel adds no link-local addresses of its own. The IPv6 address
// has nodad because a tentative address cannot be bound yet, and dnsmasq binds it as soon as it
// starts.
const std::vector<std::string>& LinkSetup() {
    static const std::vector<std::string> kSetup = {
        "ip link set lo up",
        "ip link add ovd0 type veth peer name ovd1",
        "ip link set ovd0 addrgenmode none",
        "ip link set ovd1 addrgenmode none",
        "ip link set ovd0 up",
        "ip link set ovd1 up",
        std::string("ip addr add ") + kNameServerIPv4 + "/24 dev ovd0",
        std::string("ip addr add ") + kNameServerIPv6 + "/64 dev ovd0 nodad",
        // A station that never answers: its frames go out on the link, where
        // nobody has that hardware address.
        std::string("ip neigh add ") + kSilentIPv4 +
            " lladdr 02:00:00:00:00:98 dev ovd0 nud permanent",
    };
    return kSetup;
}

// Looks in fixed places instead of PATH, which for ordinary users often lacks the sbin
// directories. Empty when none of the candidates is executable.
std::string DnsmasqPath() {
    for (const char* Path : {"/usr/sbin/dnsmasq", "/usr/bin/dnsmasq", "/sbin/dnsmasq"}) {
        if (::access(Path, X_OK) == 0) {
            return Path;
        }
    }
    return {};
}

std::vector<std::string> DnsmasqArguments(const std::string& AProgram,
                                          const TNameServerSetup& ASetup, const std::string& ALog) {
    // Staying in the foreground keeps the forked process id the server's own, which the later
    // waitpid and kill rely on. The empty configuration file keeps the machine's dnsmasq settings
    // out.
    std::vector<std::string> Arguments = {
        AProgram,
        "--keep-in-foreground",
        "--conf-file=/dev/null",
        "--no-resolv",
        "--no-hosts",
        "--no-poll",
        "--bogus-priv",
        "--local=/test/",
        std::string("--listen-address=") + kNameServerIPv4 + "," + kNameServerIPv6,
        "--bind-interfaces",
        "--port=53",
        "--pid-file=",
        "--log-facility=" + ALog,
    };
    // Each zone option becomes one argument of execv; no shell sees it, so it needs no quoting.
    Arguments.insert(Arguments.end(), ASetup.Zone.begin(), ASetup.Zone.end());
    return Arguments;
}

// Forks and executes the server, returning its process id, or -1 when fork fails. A failed execv
// shows up only as a child that exits with 127, which AwaitServer then reports as a server that
// did not start.
pid_t StartDnsmasq(const std::vector<std::string>& AArguments, const std::string& AErrors) {
    const pid_t Server = ::fork();
    if (Server == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int Errors = ::open(AErrors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Output goes to a file so that AwaitServer can quote it. If the file cannot be opened the
        // server still runs, with the caller's output streams.
        if (Errors >= 0) {
            ::dup2(Errors, STDOUT_FILENO);
            ::dup2(Errors, STDERR_FILENO);
        }
        std::vector<char*> Argv;
        for (const std::string& A : AArguments) {
            Argv.push_back(const_cast<char*>(A.c_str()));
        }
        // execv needs the closing null pointer. The other entries point into AArguments, which
        // must stay unchanged until then.
        Argv.push_back(nullptr);
        ::execv(Argv[0], Argv.data());
        ::_exit(127);
    }
    return Server;
}

// Probes over TCP because connect tells at once whether somebody listens on the port; a UDP socket
// would connect either way.
bool Listening(const char* AAddress) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(53);
    ::inet_pton(AF_INET, AAddress, &A.sin_addr);
    const bool Up = ::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
    ::close(Fd);
    return Up;
}

std::string FileText(const std::string& APath) {
    std::ifstream In(APath);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

/// Waits until the server takes connections; the reason when it does not.
std::string AwaitServer(pid_t AServer, const std::string& AErrors) {
    // 250 attempts with a pause of 20 ms each make the 5 s named in the message below.
    for (int Attempt = 0; Attempt < 250; ++Attempt) {
        int Status = 0;
        // With WNOHANG waitpid gives 0 while the server runs and its process id once it has ended,
        // so an early exit is reported at once instead of after the full wait.
        if (::waitpid(AServer, &Status, WNOHANG) == AServer) {
            return "dnsmasq did not start: " + FileText(AErrors);
        }
        if (Listening(kNameServerIPv4)) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "dnsmasq did not listen within 5 s: " + FileText(AErrors);
}

} // namespace

bool PointResolverAt(const std::string& ANameServer, const std::string& AOptions,
                     const std::string& ADir) {
    // The address is part of the file name, so pointing at another server writes a new file and
    // leaves the one already bound as it was.
    const std::string ResolvConf = ADir + "/resolv.conf." + ANameServer;
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is mounted.
    std::ofstream(ResolvConf) << "nameserver " << ANameServer << "\n" << AOptions << "\n";
    if (::mount(ResolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        return false;
    }
    // Counts successful mounts only, so that LeaveNameServerNamespace takes off exactly as many as
    // were put on.
    ++GResolverMounts;
    return true;
}

// Undoes the set-up in reverse: the server is ended and waited for first, so it no longer writes
// its log into ADir, then the mounts go, and last the directory that holds their source files.
void LeaveNameServerNamespace(int AServer, const std::string& ADir) {
    // The test matters beyond skipping work: kill with -1 would signal every process the caller
    // may signal, and with 0 its whole process group.
    if (AServer > 0) {
        ::kill(AServer, SIGTERM);
        ::waitpid(AServer, nullptr, 0);
    }
    for (; GResolverMounts > 0; --GResolverMounts) {
        ::umount2("/etc/resolv.conf", MNT_DETACH);
    }
    // The error_code overload keeps a failed removal from throwing out of the clean-up.
    std::error_code Ignored;
    std::filesystem::remove_all(ADir, Ignored);
}

// Stops at the first step that fails and undoes nothing itself; the caller runs
// LeaveNameServerNamespace in either case. VServer stays untouched until the server is forked, so
// the caller must set it to 0 or less beforehand.
std::string EnterNameServerNamespace(const TNameServerSetup& ASetup, const std::string& ADir,
                                     int& VServer) {
    // A reference, so the process id reaches the caller even when AwaitServer fails afterwards.
    pid_t& AServer = VServer;
    const std::string Program = DnsmasqPath();
    if (Program.empty()) {
        return "dnsmasq is not installed (Debian package dnsmasq-base)";
    }
    // Must come before the ip commands, which would otherwise act on the machine's own interfaces.
    if (std::string Refused = EnterOwnMountNamespace(CLONE_NEWNET); !Refused.empty()) {
        return Refused;
    }
    for (const std::string& Command : LinkSetup()) {
        // The braces group the command so that the redirection covers all of its output.
        const std::string Quiet = "{ " + Command + "; } >/dev/null 2>&1";
        if (std::system(Quiet.c_str()) != 0) {
            return "the namespace refused: " + Command;
        }
    }
    if (!PointResolverAt(ASetup.NameServer, ASetup.ResolverOptions, ADir)) {
        return Failed("binding over /etc/resolv.conf");
    }
    const std::string Errors = ADir + "/dnsmasq.err";
    AServer = StartDnsmasq(DnsmasqArguments(Program, ASetup, ADir + "/dnsmasq.log"), Errors);
    if (AServer < 0) {
        return Failed("fork");
    }
    return AwaitServer(AServer, Errors);
}

} // namespace Orvo::Testing
