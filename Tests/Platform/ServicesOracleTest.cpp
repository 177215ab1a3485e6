//===- Tests/Platform/ServicesOracleTest.cpp - Ports against getservent ---===//
//
// The port list read from the system's services file must match what the C
// library's own services database lists, line by line, with consecutive
// duplicates dropped as the library drops them.
//
//===----------------------------------------------------------------------===//
#include "Orvo/System/OvGlobalPorts.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>

#include <filesystem>
#include <vector>

using namespace Orvo;

TEST(ServicesOracle, PortsMatchGetservent) {
    if (!std::filesystem::exists(_PATH_SERVICES)) {
        GTEST_SKIP() << "this machine has no " << _PATH_SERVICES;
    }
    std::vector<int32_t> Expected;
    int32_t Previous = 0;
    setservent(0);
    while (const servent* Entry = getservent()) {
        const int32_t Port = ntohs(static_cast<uint16_t>(Entry->s_port));
        if (Port != Previous) {
            Expected.push_back(Port);
        }
        Previous = Port;
    }
    endservent();

    TList* Ports = OvPorts();
    std::vector<int32_t> Actual;
    for (int32_t I = 0; I < Ports->Count(); ++I) {
        Actual.push_back(OvPortOf((*Ports)[I]));
    }
    EXPECT_FALSE(Actual.empty());
    EXPECT_EQ(Actual, Expected);
}
