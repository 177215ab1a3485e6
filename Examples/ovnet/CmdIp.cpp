//===- Examples/ovnet/CmdIp.cpp - ip: address text; the demo of header splitting===//
//
// "ovnet ip TEXT" prints the canonical IPv4 form of TEXT when it is IPv4 text
// in any of the historic forms, else its canonical IPv6 form, else an error.
// The demo step shows a few canonicalisations and a header block split with
// Fetch.
//
//===----------------------------------------------------------------------===//
#include "Commands.h"
#include "Demo.h"
#include "NetSupport.h"

#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvGlobalIP.h"
#include "Orvo/System/OvGlobalStrings.h"

#include <cstdio>

namespace ovnet {

namespace {

using Orvo::string;

int RunIp(TArgs AArgs) {
    if (AArgs.size() != 1) {
        return kUsageError;
    }
    const string Text = ArgText(AArgs[0]);
    string Canonical;
    const char* Kind = "";
    if (!CanonicalAddress(Text, Canonical, Kind)) {
        return Failure(std::string("'") + AArgs[0] + "' is not a valid IPv4 or IPv6 address");
    }
    std::printf("%s %s\n", Kind, Orvo::StringToUtf8(Canonical).c_str());
    return kSuccess;
}

OVNET_COMMAND("ip", "ip TEXT", "canonical form of an IPv4 or IPv6 address", RunIp);

} // namespace

void DemoAddresses() {
    for (const char16_t* Text : {u"127.1", u"0xC0.0250.0.1", u"3232235521", u"2001:0db8::0001",
                                 u"::ffff:192.168.1.1", u"fe80::1%4", u"1.2.x.4"}) {
        string Canonical;
        const char* Kind = "";
        const bool Valid = CanonicalAddress(Text, Canonical, Kind);
        PrintLine(string(Text) + u"  ->  " +
                  (Valid ? Orvo::AsciiToString(Kind) + u" " + Canonical : string(u"invalid")));
    }
    string Header = u"Host: www.example.com\r\nContent-Type: text/html; charset=utf-8\r\n"
                    u"Content-Length: 42\r\n";
    while (!Header.empty()) {
        string Value = Orvo::Fetch(Header, u"\r\n", true, true);
        const string Name = Orvo::Fetch(Value, u": ", true, true);
        PrintLine(u"header [" + Name + u"] = [" + Value + u"]");
    }
}

} // namespace ovnet
