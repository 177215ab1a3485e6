//===- Tests/Support/TestNetns.h - Namespaces of a test's own -------------===//
//
// A test that needs files of its own in place of the system's (a hosts file,
// a name-service configuration) runs its checks in a child process with a
// mount namespace of its own.
//
// A test that needs interfaces with known addresses makes its own network
// namespace: a thread of the test process unshares its network namespace
// (the rest of the process keeps the machine's), runs the test's `ip`
// commands there and then the test body. Sockets, netlink and child
// processes of that thread see only the namespace's interfaces; when the
// thread ends the namespace and its interfaces go.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Orvo::Testing {

/// Runs ABody on a new thread inside a fresh network namespace, after each
/// of ASetup (shell commands, run in order) has succeeded there. Returns the
/// empty text, or why the namespace could not be set up (the caller skips
/// with it); ABody has then not run.
std::string RunInNetworkNamespace(const std::vector<std::string>& ASetup,
                                  const std::function<void()>& ABody);

/// The setup of a namespace whose addresses the address tests know: loopback
/// up (127.0.0.1/8, ::1); a veth pair without link-local addresses: ovt0
/// (alias "Port zero") with 10.20.30.40/24, 10.20.31.1/16, fd00:1::5/64,
/// fd00:1::6/64 (tentative: duplicate detection runs for 100 s) and
/// fd00:1::7/64 (deprecated: preferred lifetime 0), and ovt1 with only
/// fd00:2::1/80.
const std::vector<std::string>& KnownAddressSetup();

/// The exit code of a child that refused its mount namespace or a mount.
constexpr int kNamespaceRefused = 77;

/// Forks a child with a mount namespace of its own, bind-mounts each file of
/// ABinds (first) over its target (second) there, and exits the child with
/// ABody's result. Returns that result, kNamespaceRefused when the namespace
/// or a mount is refused, or -1 when the child did not exit normally.
int RunWithFilesBoundOver(const std::vector<std::pair<std::string, std::string>>& ABinds,
                          const std::function<int()>& ABody);

/// The index of a network interface of the calling thread's namespace, 0
/// when there is none of that name.
uint32_t InterfaceIndex(const std::string& AName);

} // namespace Orvo::Testing

/// Runs the body (a callable, the rest of the arguments) in a namespace set
/// up with Setup, or skips the test with the reason it could not be made.
#define RUN_IN_NAMESPACE(Setup, ...)                                                               \
    do {                                                                                           \
        const std::string Reason = ::Orvo::Testing::RunInNetworkNamespace(Setup, __VA_ARGS__);     \
        if (!Reason.empty()) {                                                                     \
            GTEST_SKIP() << Reason;                                                                \
        }                                                                                          \
    } while (false)
