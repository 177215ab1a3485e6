//===- Tests/Support/TestFiles.cpp - A temporary directory per test ------===//
#include "Support/TestFiles.h"

#include "Orvo/Rtl/RtlString.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace Orvo::Testing {

// Creates a uniquely named directory on construction and deletes its whole tree on destruction.
TTempDir::TTempDir() {
    // mkdtemp overwrites the six X characters in place, so the text becomes the real path.
    std::string Template = (std::filesystem::temp_directory_path() / "orvo-test-XXXXXX").string();
    if (!mkdtemp(Template.data())) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    FPath = Template;
}

TTempDir::~TTempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
}

string TTempDir::Name(const std::string& ARelative) const {
    return Utf8ToString((FPath / ARelative).string());
}

} // namespace Orvo::Testing
