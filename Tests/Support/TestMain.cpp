//===- Tests/Support/TestMain.cpp - Test entry point ----------------------===//
//
// Every test binary starts the library's units before its tests and stops them
// afterwards, as a host does when it maps and unmaps the module.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OrvoSystem.h"

#include <gtest/gtest.h>

namespace {

class TLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Orvo::Initialize(); }
    void TearDown() override { Orvo::Finalize(); }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TLibraryEnvironment);
    return RUN_ALL_TESTS();
}
