//===- Tests/Support/TestMain.cpp - Test entry point ----------------------===//
//
// Every test binary first takes a resolver configuration of its own (loopback
// only, Support/TestResolver.h), then starts the library's units before its
// tests and stops them afterwards, as a host does when it maps and unmaps the
// module.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OrvoSystem.h"
#include "Support/TestResolver.h"

#include <gtest/gtest.h>

namespace {

class TLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Orvo::Initialize(); }
    void TearDown() override { Orvo::Finalize(); }
};

} // namespace

int main(int argc, char** argv) {
    // Still one thread here: the mount namespace is the whole process's.
    Orvo::Testing::IsolateResolver();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TLibraryEnvironment);
    return RUN_ALL_TESTS();
}
