//===- Tests/Support/TestResolver.h - A resolver that stays on the machine -===//
//
// Test programs never reach the machine's name server. Before anything
// resolves, each one moves itself into a mount namespace of its own in which
// /etc/resolv.conf names only 127.0.0.1 (where nothing listens, so a name
// that misses the hosts file fails at once) and /etc/nsswitch.conf asks the
// hosts file and that resolver only. Children (ovnet, the name tests' forks)
// inherit the namespace.
//
// This header needs no GoogleTest, so fuzz targets and plain programs use it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <string>

namespace Orvo::Testing {

/// The resolver configuration a test program runs with.
inline constexpr const char* kIsolatedResolvConf = "nameserver 127.0.0.1\n"
                                                   "options timeout:1 attempts:1\n";
/// The name-service configuration a test program runs with.
inline constexpr const char* kIsolatedNsswitch = "hosts: files dns\n"
                                                 "services: files\n"
                                                 "protocols: files\n";

/// Moves the calling process into a mount namespace of its own with the two
/// files above bound over the system's. Call it while the process has one
/// thread, before any lookup. Returns the empty text, or why the namespace
/// was refused (the process then keeps the machine's files, and the reason
/// is kept for ResolverIsolationRefusal). A second call returns the first
/// call's answer.
const std::string& IsolateResolver();

/// Moves the calling thread (and the threads and children it starts) into a
/// mount namespace of its own, together with the namespaces of AMoreFlags
/// (CLONE_NEWNET, ...), and makes every mount there private, so that what is
/// bound afterwards stays inside. Returns the empty text, or the step that
/// was refused and why.
std::string EnterOwnMountNamespace(int AMoreFlags = 0);

/// Why IsolateResolver was refused; empty when it succeeded. Before the
/// first call of IsolateResolver: "the resolver was not isolated".
const std::string& ResolverIsolationRefusal();

} // namespace Orvo::Testing

/// Skips the current test unless the program's resolver is isolated: for
/// tests that look up names absent from every hosts file.
#define REQUIRE_ISOLATED_RESOLVER()                                                                \
    do {                                                                                           \
        if (!::Orvo::Testing::ResolverIsolationRefusal().empty()) {                                \
            GTEST_SKIP() << "lookups could reach the machine's name server: "                      \
                         << ::Orvo::Testing::ResolverIsolationRefusal();                           \
        }                                                                                          \
    } while (false)
