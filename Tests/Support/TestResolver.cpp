//===- Tests/Support/TestResolver.cpp - A resolver that stays on the machine ===//
#include "Support/TestResolver.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Orvo::Testing {

namespace {

std::string& Refusal() {
    static std::string Reason = "the resolver was not isolated";
    return Reason;
}

std::string Failed(const char* AStep) {
    return std::string(AStep) + ": " + std::strerror(errno);
}

// The files live in one directory of the user's that is never emptied: a
// file bound over another may not lose its name while a child of a test
// binds its own file over the same target. Each file is written once, under
// a temporary name and linked into place, so a reader never sees it half
// written and no process replaces a file another has bound.
std::string FileWithText(const std::string& ADir, const char* AName, const char* AText) {
    const std::string Path = ADir + "/" + AName;
    std::ifstream Existing(Path);
    std::ostringstream Held;
    Held << Existing.rdbuf();
    if (Held.str() == AText) {
        return Path;
    }
    const std::string Temporary = Path + "." + std::to_string(::getpid());
    {
        std::ofstream Out(Temporary, std::ios::trunc);
        Out << AText;
        if (!Out.flush()) {
            return {};
        }
    }
    // An outdated file is replaced; a current one another process linked
    // first stays.
    const bool Placed = Existing ? ::rename(Temporary.c_str(), Path.c_str()) == 0
                                 : ::link(Temporary.c_str(), Path.c_str()) == 0 || errno == EEXIST;
    ::unlink(Temporary.c_str());
    return Placed ? Path : std::string();
}

// A directory of the calling user's, never a link planted by someone else.
std::string OwnDirectory() {
    const std::string Dir = "/tmp/orvo-test-resolver-" + std::to_string(::getuid());
    ::mkdir(Dir.c_str(), 0700);
    struct stat Status {};
    if (::lstat(Dir.c_str(), &Status) != 0 || !S_ISDIR(Status.st_mode) ||
        Status.st_uid != ::getuid()) {
        return {};
    }
    return Dir;
}

// The namespace, then each file bound over its target.
std::string BindOwnFiles() {
    const std::string Dir = OwnDirectory();
    if (Dir.empty()) {
        return "no directory of our own under /tmp";
    }
    if (std::string Refused = EnterOwnMountNamespace(); !Refused.empty()) {
        return Refused;
    }
    const struct {
        const char* Name;
        const char* Text;
        const char* Target;
    } kFiles[] = {{"resolv.conf", kIsolatedResolvConf, "/etc/resolv.conf"},
                  {"nsswitch.conf", kIsolatedNsswitch, "/etc/nsswitch.conf"}};
    for (const auto& File : kFiles) {
        const std::string Path = FileWithText(Dir, File.Name, File.Text);
        if (Path.empty()) {
            return std::string("cannot write ") + File.Name + " in " + Dir;
        }
        if (::mount(Path.c_str(), File.Target, nullptr, MS_BIND, nullptr) != 0) {
            return Failed((std::string("binding over ") + File.Target).c_str());
        }
    }
    return {};
}

} // namespace

std::string EnterOwnMountNamespace(int AMoreFlags) {
    if (::unshare(CLONE_NEWNS | AMoreFlags) != 0) {
        return Failed("no mount namespace of our own");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return Failed("making / private");
    }
    return {};
}

const std::string& IsolateResolver() {
    static const bool Done = [] {
        Refusal() = BindOwnFiles();
        return true;
    }();
    (void)Done;
    return Refusal();
}

const std::string& ResolverIsolationRefusal() {
    return Refusal();
}

} // namespace Orvo::Testing
