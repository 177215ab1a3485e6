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
    /// An exception with message AMsg.
    explicit EOvException(const string& AMsg) : Exception(AMsg) {}
    /// The class name, as ClassName reports it.
    static const char16_t* StaticClassName() { return u"EOvException"; }
    string ClassName() const override { return StaticClassName(); }
    [[noreturn]] void Raise() const override { throw *this; }
    /// Creates exactly this class with message AMsg and raises it.
    [[noreturn]] static void Toss(const string& AMsg) { throw EOvException(AMsg); }
};

/// A class reference to EOvException or a descendant: its name and the
/// operation that raises an instance of exactly that class.
struct TClassOvException {
    /// The class's name (StaticClassName of the class).
    const char16_t* ClassName;
    /// Raises an instance of exactly the class; never returns.
    void (*Toss)(const string& AMsg);

    /// The class reference of exception class E.
    template <class E> static constexpr TClassOvException Of() {
        return {E::StaticClassName(), &E::Toss};
    }
};

/// The root of exceptions that end an operation without being a failure to
/// report: a handler may catch them and carry on quietly.
OV_DECLARE_EXCEPTION(EOvSilentException, EOvException);
/// The peer closed the connection in the orderly way; ends a read loop
/// rather than reporting an error.
OV_DECLARE_EXCEPTION(EOvConnClosedGracefully, EOvSilentException);
/// The root of the errors of a socket handle that are not a Windows Sockets
/// code of their own.
OV_DECLARE_EXCEPTION(EOvSocketHandleError, EOvException);
/// A datagram too large for the socket to send in one piece (WSAEMSGSIZE);
/// nothing was sent.
OV_DECLARE_EXCEPTION(EOvPackageSizeTooBig, EOvSocketHandleError);
/// A datagram send took fewer bytes than given.
OV_DECLARE_EXCEPTION(EOvNotAllBytesSent, EOvSocketHandleError);
/// A socket could not be bound to the address and port asked for.
OV_DECLARE_EXCEPTION(EOvCouldNotBindSocket, EOvSocketHandleError);
/// No port of the range asked for could be bound ("Can not bind in port
/// range (%d - %d)").
OV_DECLARE_EXCEPTION(EOvCanNotBindPortInRange, EOvSocketHandleError);
/// A port range whose bounds are out of order or outside 0 to 65535.
OV_DECLARE_EXCEPTION(EOvInvalidPortRange, EOvSocketHandleError);
/// The IP version of a connected socket cannot change; it keeps its version.
OV_DECLARE_EXCEPTION(EOvCannotSetIPVersionWhenConnected, EOvSocketHandleError);

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvException)
