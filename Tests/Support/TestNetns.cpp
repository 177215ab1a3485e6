//===- Tests/Support/TestNetns.cpp - Network namespaces of a test's own --===//
#include "Support/TestNetns.h"
#include "Support/TestResolver.h"

#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace Orvo::Testing {

// The mounts live in the child's namespace and go with it, so nothing is unmounted and the test
// process keeps the system's files.
int RunWithFilesBoundOver(const std::vector<std::pair<std::string, std::string>>& ABinds,
                          const std::function<int()>& ABody) {
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t Child = ::fork();
    if (Child == 0) {
        if (!EnterOwnMountNamespace().empty()) {
            ::_exit(kNamespaceRefused);
        }
        for (const auto& [File, Target] : ABinds) {
            if (::mount(File.c_str(), Target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                ::_exit(kNamespaceRefused);
            }
        }
        ::_exit(ABody());
    }
    int Status = 0;
    // A child ended by a signal gives -1. An exit status carries only 8 bits, so ABody should
    // return 0 to 255 and avoid kNamespaceRefused.
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status)) {
        return -1;
    }
    return WEXITSTATUS(Status);
}

std::string RunInNetworkNamespace(const std::vector<std::string>& ASetup,
                                  const std::function<void()>& ABody) {
    std::string Reason;
    // unshare moves only the calling thread, hence a thread of its own; the shells std::system
    // starts from it inherit its namespace. Reason needs no lock, as it is read only after the
    // join. An exception leaving ABody would end the whole process.
    std::thread Worker([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            Reason = std::string("no network namespace of our own: ") + std::strerror(errno);
            return;
        }
        for (const std::string& Command : ASetup) {
            const std::string Quiet = "{ " + Command + "; } >/dev/null 2>&1";
            if (std::system(Quiet.c_str()) != 0) {
                Reason = "the namespace refused: " + Command;
                return;
            }
        }
        ABody();
    });
    Worker.join();
    return Reason;
}

// The order matters: dad_transmits is raised before fd00:1::6 is added, so that address stays
// tentative, while the others skip the check through nodad. addrgenmode none precedes bringing the
// links up, or link-local addresses would appear.
const std::vector<std::string>& KnownAddressSetup() {
    static const std::vector<std::string> kSetup = {
        "ip link add ovt0 type veth peer name ovt1",
        "ip link set ovt0 addrgenmode none",
        "ip link set ovt1 addrgenmode none",
        "echo 100 > /proc/sys/net/ipv6/conf/ovt0/dad_transmits",
        "ip link set ovt0 alias 'Port zero'",
        "ip link set lo up",
        "ip link set ovt1 up",
        "ip link set ovt0 up",
        "ip addr add 10.20.30.40/24 dev ovt0",
        "ip addr add 10.20.31.1/16 dev ovt0",
        "ip addr add fd00:1::5/64 dev ovt0 nodad",
        "ip addr add fd00:1::6/64 dev ovt0",
        "ip addr add fd00:1::7/64 dev ovt0 nodad preferred_lft 0",
        "ip addr add fd00:2::1/80 dev ovt1 nodad",
    };
    return kSetup;
}

// Looks the name up in the calling thread's namespace, so call it inside the body, not from the
// thread that waits for it.
uint32_t InterfaceIndex(const std::string& AName) {
    return if_nametoindex(AName.c_str());
}

} // namespace Orvo::Testing
