//===- Tests/System/OvExceptionTest.cpp - The exception family ------------===//
#include "Orvo/System/OvException.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvWinsock2.h"

#include "Support/TestExceptions.h"

#include <gtest/gtest.h>

#include <exception>
#include <typeinfo>
#include <vector>

using namespace Orvo;

// The exception is requested as EOvException but thrown as a class derived from it, so the
// reported name has to come from the thrown object and not from the type that catches it.
TEST(OvException, TossRaisesExactlyTheNamedClass) {
    Testing::ExpectRaises<EOvException>(
        [] { EOvStackError::Toss(u"x"); },
        [](const auto& E) {
            EXPECT_EQ(E.ClassName(), u"EOvStackError");
            EXPECT_EQ(E.Message(), u"x");
            EXPECT_NE(dynamic_cast<const EOvStackError*>(&E), nullptr);
            // The two casts fix the place in the family from both sides: a stack error, but not
            // the more derived version error.
            EXPECT_EQ(dynamic_cast<const EOvIPVersionUnsupported*>(&E), nullptr);
        });
}

TEST(OvException, CreateErrorCarriesCodeAndIsCaughtAsSocketError) {
    EOvSocketError E(10061, u"m");
    EXPECT_EQ(E.Message(), u"m");
    EXPECT_EQ(E.LastError(), 10061);
    // The number and the class name must both survive when a derived class is caught as
    // EOvSocketError.
    Testing::ExpectRaises<EOvSocketError>([] { throw EOvNotASocket(10038, u"n"); },
                                          [](const auto& S) {
                                              EXPECT_EQ(S.LastError(), 10038);
                                              EXPECT_EQ(S.ClassName(), u"EOvNotASocket");
                                          });
}

TEST(OvException, BuildWithoutSystemCodeUsesTitleOnly) {
    auto E =
        EOvWinsockStubError::Build(0, u"Error on loading Winsock2 library (%s)", {u"WS2_32.DLL"});
    EXPECT_EQ(E.Message(), u"Error on loading Winsock2 library (WS2_32.DLL)");
    // A code of 0 stands for no system error, so nothing is appended and the title is the whole
    // message.
    EXPECT_EQ(E.Title(), E.Message());
    EXPECT_EQ(E.Win32Error(), 0u);
    EXPECT_TRUE(E.Win32ErrorMessage().empty());
}

TEST(OvException, BuildWithSystemCodeAppendsSystemText) {
    auto E =
        EOvWinsockStubError::Build(126, u"Error on loading Winsock2 library (%s)", {u"WS2_32.DLL"});
    EXPECT_EQ(E.Win32Error(), 126u);
    // The system's wording can differ between platforms and languages, so the test requires only
    // that there is some and builds the expected message from the object's own copy.
    EXPECT_FALSE(E.Win32ErrorMessage().empty());
    EXPECT_EQ(E.Message(),
              u"Error on loading Winsock2 library (WS2_32.DLL): " + E.Win32ErrorMessage());
}

namespace {

struct TFamilyCase {
    TClassOvException Class;
    bool (*IsA)(const EOvException&); // exactly that class
    // Must be given a non-null pointer, since rethrowing a null one is undefined.
    bool (*CaughtByParent)(std::exception_ptr);
};

// Builds the row for class E, with P as the parent expected to catch it. The lambdas capture
// nothing, which lets them convert to the plain function pointers of the row. typeid looks at the
// dynamic type, so a class derived from E fails the first check, where a dynamic_cast would accept
// it.
template <class E, class P> TFamilyCase Member() {
    return {TClassOvException::Of<E>(),
            [](const EOvException& X) { return typeid(X) == typeid(E); },
            [](std::exception_ptr X) {
                try {
                    // Rethrowing puts the stored exception through real catch matching: an
                    // EOvNotASocket is taken by the EOvSocketError handler, while a class under
                    // some other parent falls to the catch-all and yields false.
                    std::rethrow_exception(X);
                } catch (const P&) {
                    return true;
                } catch (...) {
                    return false;
                }
            }};
}

} // namespace

// Each parent below Exception has a row of its own, so the rows together prove whole chains, such
// as EOvConnClosedGracefully to EOvSilentException to EOvException to Exception.
TEST(OvException, EveryClassTossesItselfAndIsCaughtByItsParent) {
    const std::vector<TFamilyCase> Cases = {
        Member<EOvException, Exception>(),
        Member<EOvSilentException, EOvException>(),
        Member<EOvConnClosedGracefully, EOvSilentException>(),
        Member<EOvSocketHandleError, EOvException>(),
        Member<EOvPackageSizeTooBig, EOvSocketHandleError>(),
        Member<EOvNotAllBytesSent, EOvSocketHandleError>(),
        Member<EOvCouldNotBindSocket, EOvSocketHandleError>(),
        Member<EOvCanNotBindPortInRange, EOvSocketHandleError>(),
        Member<EOvInvalidPortRange, EOvSocketHandleError>(),
        Member<EOvCannotSetIPVersionWhenConnected, EOvSocketHandleError>(),
        Member<EOvWinsockStubError, EOvException>(),
        Member<EOvStackError, EOvException>(),
        Member<EOvIPVersionUnsupported, EOvStackError>(),
        Member<EOvSocketError, EOvException>(),
        Member<EOvNotASocket, EOvSocketError>(),
        Member<EOvMaliciousPtrRecord, EOvSocketError>(),
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(StringToUtf8(C.Class.ClassName));
        Testing::ExpectRaises<EOvException>([&] { C.Class.Toss(u"msg"); },
                                            [&](const auto& E) {
                                                EXPECT_TRUE(C.IsA(E));
                                                // This works because the check runs while the
                                                // exception is still being handled; outside a
                                                // handler the current exception would be null.
                                                EXPECT_TRUE(
                                                    C.CaughtByParent(std::current_exception()));
                                                EXPECT_EQ(E.ClassName(), C.Class.ClassName);
                                                EXPECT_EQ(E.Message(), u"msg");
                                                EXPECT_STREQ(E.what(), "msg");
                                            });
    }
}

TEST(OvException, RaiseKeepsTheExactClassThroughABaseReference) {
    const EOvNotASocket Original(10038, u"n");
    const EOvException& Base = Original;
    // Throwing the base reference directly would copy just its EOvException part and lose the
    // class and the code. Raise has to throw the object's real class for 10038 to arrive.
    Testing::ExpectRaises<EOvNotASocket>([&] { Base.Raise(); },
                                         [](const auto& E) {
                                             EXPECT_EQ(E.LastError(), 10038);
                                             EXPECT_EQ(E.Message(), u"n");
                                         });
}
