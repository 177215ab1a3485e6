//===- Tests/Support/TestFiles.h - A temporary directory per test --------===//
//
// Tests run in parallel processes, and several checkouts may test at once on
// one machine, so every fixture directory must be unique: mkdtemp makes it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlTypes.h"

#include <filesystem>
#include <string>

namespace Orvo::Testing {

/// A new, empty directory under the system's temporary directory, removed
/// with everything in it when the object goes.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::string& ARelative) const {
        return FPath / ARelative;
    }
    /// The path of ARelative inside the directory, as a library string.
    string Name(const std::string& ARelative) const;

private:
    std::filesystem::path FPath;
};

} // namespace Orvo::Testing
