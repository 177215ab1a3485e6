//===- Tests/System/OvExceptionTest.cpp - The exception family ------------===//
#include "System/OvException.h"
#include "System/OvStack.h"
#include "System/OvWinsock2.h"

#include <gtest/gtest.h>

using namespace Orvo;

TEST(OvException, TossRaisesExactlyTheNamedClass) {
    try {
        EOvStackError::Toss(u"x");
        FAIL() << "Toss returned";
    } catch (const EOvException& E) {
        EXPECT_EQ(E.ClassName(), u"EOvStackError");
        EXPECT_EQ(E.Message(), u"x");
        EXPECT_NE(dynamic_cast<const EOvStackError*>(&E), nullptr);
        EXPECT_EQ(dynamic_cast<const EOvIPVersionUnsupported*>(&E), nullptr);
    }
}

TEST(OvException, CreateErrorCarriesCodeAndIsCaughtAsSocketError) {
    EOvSocketError E(10061, u"m");
    EXPECT_EQ(E.Message(), u"m");
    EXPECT_EQ(E.LastError(), 10061);
    try {
        throw EOvNotASocket(10038, u"n");
    } catch (const EOvSocketError& S) {
        EXPECT_EQ(S.LastError(), 10038);
        EXPECT_EQ(S.ClassName(), u"EOvNotASocket");
    }
}

TEST(OvException, BuildWithoutSystemCodeUsesTitleOnly) {
    auto E =
        EOvWinsockStubError::Build(0, u"Error on loading Winsock2 library (%s)", {u"WS2_32.DLL"});
    EXPECT_EQ(E.Message(), u"Error on loading Winsock2 library (WS2_32.DLL)");
    EXPECT_EQ(E.Title(), E.Message());
    EXPECT_EQ(E.Win32Error(), 0u);
    EXPECT_TRUE(E.Win32ErrorMessage().empty());
}

TEST(OvException, BuildWithSystemCodeAppendsSystemText) {
    auto E =
        EOvWinsockStubError::Build(126, u"Error on loading Winsock2 library (%s)", {u"WS2_32.DLL"});
    EXPECT_EQ(E.Win32Error(), 126u);
    EXPECT_FALSE(E.Win32ErrorMessage().empty());
    EXPECT_EQ(E.Message(),
              u"Error on loading Winsock2 library (WS2_32.DLL): " + E.Win32ErrorMessage());
}
