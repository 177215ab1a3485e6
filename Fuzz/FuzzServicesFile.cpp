//===- Fuzz/FuzzServicesFile.cpp - The services-file parser on any text ---===//
//
// Arbitrary bytes are decoded the way a services file is (UTF-8, else
// Latin-1) and parsed; the parser may raise its documented exceptions but
// never crash, and every port it keeps differs from the one before it.
//
//===----------------------------------------------------------------------===//
#include "Rtl/RtlString.h"
#include "System/OvGlobalPorts.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace Orvo;
    const std::string Bytes(reinterpret_cast<const char*>(AData), ASize);
    const string Text = Utf8ToString(Bytes);
    TList Ports;
    try {
        OvParseServicesText(Text, u"fuzz", Ports);
    } catch (const EOvCorruptServicesFile&) {
    } catch (const EConvertError&) {
    }
    int32_t Previous = 0;
    for (int32_t I = 0; I < Ports.Count(); ++I) {
        const int32_t Port = OvPortOf(Ports[I]);
        if (Port == Previous) {
            std::abort();
        }
        Previous = Port;
    }
    return 0;
}
