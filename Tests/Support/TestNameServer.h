//===- Tests/Support/TestNameServer.h - A name server of a test's own ----===//
//
// Tests of real name-server behaviour run in a forked child that moves into
// namespaces of its own with a name server (NameServerNamespace.h). The
// child's GoogleTest failures are handed to the test in the parent, so the
// body uses the usual checks.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Support/NameServerNamespace.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Orvo::Testing {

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
