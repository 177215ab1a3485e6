//===- Tests/Support/TestNameServer.h - A name server of a test's own ----===//
//
// Tests of real name-server behaviour run in a forked child with a network
// and a mount namespace of its own: a veth link with known addresses, dnsmasq
// listening on it with a zone of the test's own and no upstream server
// (--no-resolv, --no-hosts, every record on its command line), and an
// /etc/resolv.conf naming only that server bound over the test program's.
// Nothing leaves the namespace. The child's GoogleTest failures are handed
// to the test in the parent, so the body uses the usual checks.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Orvo::Testing {

/// The name server's addresses on its link (ovd0).
inline constexpr const char* kNameServerIPv4 = "10.53.0.1";
inline constexpr const char* kNameServerIPv6 = "fd53::1";
/// An address on the link whose neighbour entry points at a station that does
/// not exist: everything sent to it (queries, SYNs) is dropped without an answer.
inline constexpr const char* kSilentIPv4 = "10.53.0.98";

/// What the child's namespace holds.
struct TNameServerSetup {
    /// dnsmasq options giving the zone (--host-record=, --cname=, ...). The
    /// server answers for ".test" only: an unknown name there is NXDOMAIN, a
    /// name elsewhere is refused (no upstream), a private reverse name
    /// without a record is NXDOMAIN.
    std::vector<std::string> Zone;
    /// The address the resolver configuration names (kSilentIPv4 for a
    /// server that never answers).
    std::string NameServer = kNameServerIPv4;
    /// The resolver options line.
    std::string ResolverOptions = "options timeout:1 attempts:1";
};

/// Forks a child, makes its namespaces and name server as ASetup says, runs
/// ABody there and reports every GoogleTest failure of the body (and an
/// exception that escapes it) in the calling test. Returns the empty text, or
/// why the child could not be set up (namespaces refused, dnsmasq missing or
/// not starting): the caller skips with it, ABody has then not run.
std::string RunWithNameServer(const TNameServerSetup& ASetup, const std::function<void()>& ABody);

/// The addresses the system's getaddrinfo gives for AName in its order
/// (AFamily 4, 6, or 0 for both; stream entries only); empty when it fails. The oracle of
/// the tests.
std::vector<std::string> SystemAddresses(const std::string& AName, int AFamily);

/// The calling process's threads and open descriptors (from /proc/self).
size_t ThreadCount();
size_t DescriptorCount();
/// The bytes the C library's allocator has handed out and not taken back.
size_t HeapInUse();

} // namespace Orvo::Testing

/// Runs the body (a callable) with a name server set up by Setup, or skips
/// the test with the reason it could not be made.
#define RUN_WITH_NAME_SERVER(Setup, ...)                                                           \
    do {                                                                                           \
        const std::string Reason = ::Orvo::Testing::RunWithNameServer(Setup, __VA_ARGS__);         \
        if (!Reason.empty()) {                                                                     \
            GTEST_SKIP() << Reason;                                                                \
        }                                                                                          \
    } while (false)
