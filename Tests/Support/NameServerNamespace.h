//===- Tests/Support/NameServerNamespace.h - A name server in namespaces of our own -===//
//
// Moves the calling process into a network and a mount namespace of its own:
// a veth link with known addresses, dnsmasq listening on it with a zone of
// the caller's and no upstream server (--no-resolv, --no-hosts, every record
// on its command line), and an /etc/resolv.conf naming only that server bound
// over the process's. Nothing leaves the namespace. The tests fork a child
// for it (TestNameServer.h); the lookup benchmark moves itself.
//
// This header needs no GoogleTest, so plain programs use it.
//
//===----------------------------------------------------------------------===//
#pragma once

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

/// Moves the calling process, which must have one thread, into namespaces
/// of its own as ASetup says, with its files in ADir (a directory of the
/// caller's), and starts dnsmasq there (its process id in VServer, which
/// ends with the caller). Returns the empty text, or why it could not be done
/// (namespaces refused, dnsmasq missing or not starting).
std::string EnterNameServerNamespace(const TNameServerSetup& ASetup, const std::string& ADir,
                                     int& VServer);

/// Binds a resolver configuration naming ANameServer over /etc/resolv.conf
/// (in ADir), on top of the one before; false when the mount is refused.
bool PointResolverAt(const std::string& ANameServer, const std::string& AOptions,
                     const std::string& ADir);

/// Ends the server EnterNameServerNamespace started (nothing for 0 or less),
/// takes the resolver configurations bound by PointResolverAt off again and
/// removes ADir.
void LeaveNameServerNamespace(int AServer, const std::string& ADir);

} // namespace Orvo::Testing
