//===- Orvo/System/OvException.h - The library's exception family -------------===//
//
// EOvException and the socket-handle and connection exceptions. Every class
// has Toss(message), which creates exactly that class and raises it; the
// other units declare their own classes with the same pattern.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlUnit.h"

namespace Orvo {

/// Root of the library's exceptions.
class EOvException : public Exception {
public:
    explicit EOvException(const string& AMsg) : Exception(AMsg) {}
    static const char16_t* StaticClassName() { return u"EOvException"; }
    string ClassName() const override { return StaticClassName(); }
    [[noreturn]] void Raise() const override { throw *this; }
    [[noreturn]] static void Toss(const string& AMsg) { throw EOvException(AMsg); }
};

/// A class reference to EOvException or a descendant: its name and the
/// operation that raises an instance of exactly that class.
struct TClassOvException {
    const char16_t* ClassName;
    /// Raises an instance of exactly the class; never returns.
    void (*Toss)(const string& AMsg);

    template <class E> static constexpr TClassOvException Of() {
        return {E::StaticClassName(), &E::Toss};
    }
};

OV_DECLARE_EXCEPTION(EOvSilentException, EOvException);
OV_DECLARE_EXCEPTION(EOvConnClosedGracefully, EOvSilentException);
OV_DECLARE_EXCEPTION(EOvSocketHandleError, EOvException);
OV_DECLARE_EXCEPTION(EOvPackageSizeTooBig, EOvSocketHandleError);
OV_DECLARE_EXCEPTION(EOvNotAllBytesSent, EOvSocketHandleError);
OV_DECLARE_EXCEPTION(EOvCouldNotBindSocket, EOvSocketHandleError);
OV_DECLARE_EXCEPTION(EOvCanNotBindPortInRange, EOvSocketHandleError);
OV_DECLARE_EXCEPTION(EOvInvalidPortRange, EOvSocketHandleError);
OV_DECLARE_EXCEPTION(EOvCannotSetIPVersionWhenConnected, EOvSocketHandleError);

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvException)
