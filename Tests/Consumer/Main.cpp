//===- Tests/Consumer/Main.cpp - A program built against the library as a user would ===//
//
// Starts the library, uses a few of its units (IPv6 text forms, a code-page
// encoding that goes through ICU, the version), catches one of its exceptions
// by class, and stops it. Prints what it found and exits 0 only when every
// answer is the expected one.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OrvoSystem.h"
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/System/OvGlobalIP.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvVersion.h"

#include <cstdio>
#include <string>

namespace {

int Failures = 0;

void Check(bool AOk, const char* AWhat, const std::string& AGot) {
    std::printf("%s %s: %s\n", AOk ? "ok" : "FAILED", AWhat, AGot.c_str());
    Failures += AOk ? 0 : 1;
}

std::string Hex(const Orvo::TOvBytes& ABytes) {
    std::string Text;
    char Digits[4];
    for (uint8_t Byte : ABytes) {
        std::snprintf(Digits, sizeof Digits, "%02x", Byte);
        Text += Digits;
    }
    return Text;
}

} // namespace

int main() {
    Orvo::Initialize();
    std::printf("OrvoSystem %s\n", OV_VERSION_STRING);

    const Orvo::string Canonical = Orvo::MakeCanonicalIPv6Address(u"2001:db8::1");
    Check(Canonical == u"2001:DB8:0:0:0:0:0:1", "canonical IPv6", Orvo::StringToUtf8(Canonical));

    // Shift_JIS is converted by ICU, so this links and runs only with ICU present.
    const Orvo::TOvBytes Bytes = Orvo::OrvoTextEncoding(u"shift_jis")->GetBytes(u"\u65e5\u672c");
    Check(Hex(Bytes) == "93fa967b", "shift_jis bytes", Hex(Bytes));

    std::string Caught = "nothing";
    try {
        Orvo::TOvStack::IPVersionUnsupported();
    } catch (const Orvo::EOvIPVersionUnsupported& E) {
        Caught = Orvo::StringToUtf8(E.ClassName());
    } catch (...) {
        Caught = "another exception";
    }
    Check(Caught == "EOvIPVersionUnsupported", "exception caught by class", Caught);

    Orvo::Finalize();
    return Failures == 0 ? 0 : 1;
}
