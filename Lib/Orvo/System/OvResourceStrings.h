//===- Orvo/System/OvResourceStrings.h - The message catalogue ----------------===//
//
// The library's 79 named, translatable texts. Load one at the moment of use
// with LoadResString(RSName); a translation installed for the name (see
// Rtl/RtlResStr.h) then changes the text everywhere.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlResStr.h"
#include "Orvo/Rtl/RtlUnit.h"

#include <span>

// X(name, text)
/// The catalogue of the library's texts, one X(name, default text) per row;
/// the TResourceString constants are made from it.
#define ORVO_RESOURCE_STRINGS(X)                                                                   \
    X(RSInvalidSourceArray, u"Invalid source array")                                               \
    X(RSInvalidDestinationArray, u"Invalid destination array")                                     \
    X(RSCharIndexOutOfBounds, u"Character index out of bounds (%d)")                               \
    X(RSInvalidCharCount, u"Invalid count (%d)")                                                   \
    X(RSInvalidDestinationIndex, u"Invalid destination index (%d)")                                \
    X(RSInvalidCodePage, u"Invalid codepage (%d)")                                                 \
    X(RSInvalidCharSet, u"Invalid character set (%s)")                                             \
    X(RSInvalidCharSetConv, u"Invalid character set conversion (%s <-> %s)")                       \
    X(RSInvalidCharSetConvWithFlags, u"Invalid character set conversion (%s <-> %s, %s)")          \
    X(RSUnsupportedCodePage, u"Unsupported codepage (%d)")                                         \
    X(RSUnsupportedCharSet, u"Unsupported character set (%s)")                                     \
    X(RSNoEncodingSpecified, u"No encoding specified.")                                            \
    X(RSWinsockCallError, u"Error on call to Winsock2 library function %s")                        \
    X(RSWinsockLoadError, u"Error on loading Winsock2 library (%s)")                               \
    X(RSStatusResolving, u"Resolving hostname %s.")                                                \
    X(RSStatusConnecting, u"Connecting to %s.")                                                    \
    X(RSStatusConnected, u"Connected.")                                                            \
    X(RSStatusDisconnecting, u"Disconnecting.")                                                    \
    X(RSStatusDisconnected, u"Disconnected.")                                                      \
    X(RSStatusText, u"%s")                                                                         \
    X(RSStackError, u"Socket Error # %d\r\n%s")                                                    \
    X(RSStackEINTR, u"Interrupted system call.")                                                   \
    X(RSStackEBADF, u"Bad file number.")                                                           \
    X(RSStackEACCES, u"Access denied.")                                                            \
    X(RSStackEFAULT, u"Buffer fault.")                                                             \
    X(RSStackEINVAL, u"Invalid argument.")                                                         \
    X(RSStackEMFILE, u"Too many open files.")                                                      \
    X(RSStackEWOULDBLOCK, u"Operation would block.")                                               \
    X(RSStackEINPROGRESS, u"Operation now in progress.")                                           \
    X(RSStackEALREADY, u"Operation already in progress.")                                          \
    X(RSStackENOTSOCK, u"Socket operation on non-socket.")                                         \
    X(RSStackEDESTADDRREQ, u"Destination address required.")                                       \
    X(RSStackEMSGSIZE, u"Message too long.")                                                       \
    X(RSStackEPROTOTYPE, u"Protocol wrong type for socket.")                                       \
    X(RSStackENOPROTOOPT, u"Bad protocol option.")                                                 \
    X(RSStackEPROTONOSUPPORT, u"Protocol not supported.")                                          \
    X(RSStackESOCKTNOSUPPORT, u"Socket type not supported.")                                       \
    X(RSStackEOPNOTSUPP, u"Operation not supported on socket.")                                    \
    X(RSStackEPFNOSUPPORT, u"Protocol family not supported.")                                      \
    X(RSStackEAFNOSUPPORT, u"Address family not supported by protocol family.")                    \
    X(RSStackEADDRINUSE, u"Address already in use.")                                               \
    X(RSStackEADDRNOTAVAIL, u"Cannot assign requested address.")                                   \
    X(RSStackENETDOWN, u"Network is down.")                                                        \
    X(RSStackENETUNREACH, u"Network is unreachable.")                                              \
    X(RSStackENETRESET, u"Net dropped connection or reset.")                                       \
    X(RSStackECONNABORTED, u"Software caused connection abort.")                                   \
    X(RSStackECONNRESET, u"Connection reset by peer.")                                             \
    X(RSStackENOBUFS, u"No buffer space available.")                                               \
    X(RSStackEISCONN, u"Socket is already connected.")                                             \
    X(RSStackENOTCONN, u"Socket is not connected.")                                                \
    X(RSStackESHUTDOWN, u"Cannot send or receive after socket is closed.")                         \
    X(RSStackETOOMANYREFS, u"Too many references, cannot splice.")                                 \
    X(RSStackETIMEDOUT, u"Connection timed out.")                                                  \
    X(RSStackECONNREFUSED, u"Connection refused.")                                                 \
    X(RSStackELOOP, u"Too many levels of symbolic links.")                                         \
    X(RSStackENAMETOOLONG, u"File name too long.")                                                 \
    X(RSStackEHOSTDOWN, u"Host is down.")                                                          \
    X(RSStackEHOSTUNREACH, u"No route to host.")                                                   \
    X(RSStackENOTEMPTY, u"Directory not empty")                                                    \
    X(RSStackHOST_NOT_FOUND, u"Host not found.")                                                   \
    X(RSStackClassUndefined, u"Stack Class is undefined.")                                         \
    X(RSStackAlreadyCreated, u"Stack already created.")                                            \
    X(RSIPVersionUnsupported, u"The requested IPVersion / Address family is not supported.")       \
    X(RSInvalidServiceName, u"%s is not a valid service.")                                         \
    X(RSNotAllBytesSent, u"Not all bytes sent.")                                                   \
    X(RSPackageSizeTooBig, u"Package Size Too Big.")                                               \
    X(RSSetSizeExceeded, u"Set Size Exceeded.")                                                    \
    X(RSIPv6Unavailable, u"IPv6 unavailable")                                                      \
    X(RSMaliciousPtrRecord, u"Malicious PTR Record")                                               \
    X(RSConnectionClosedGracefully, u"Connection Closed Gracefully.")                              \
    X(RSCouldNotBindSocket, u"Could not bind socket.")                                             \
    X(RSCannotBindRange, u"Can not bind in port range (%d - %d)")                                  \
    X(RSInvalidPortRange, u"Invalid Port Range (%d - %d)")                                         \
    X(RSCannotSetIPVersionWhenConnected, u"Cannot change IPVersion when connected")                \
    X(RSCorruptServicesFile, u"%s is corrupt.")                                                    \
    X(RSInvalidIPv6Address, u"%s is not a valid IPv6 address")                                     \
    X(RSEndOfStream, u"End of stream: Class %s at %d")                                             \
    X(RSFailedTimeZoneInfo, u"Failed attempting to retrieve time zone information.")               \
    X(RSAntiFreezeOnlyOne, u"Only one TOvAntiFreeze can exist per application.")

namespace Orvo {

/// Declares the constant of one row of the catalogue.
#define ORVO_DECLARE_RESOURCE_STRING(name, text) extern const TResourceString name;
// The same list is expanded three times: here for the declarations, in the .cpp for the
// definitions, and in OvResourceStringTable for the addresses. A row added to the list reaches all
// three, and its position sets its place in the table. Placeholders must keep the kind and order
// of the arguments their callers pass: WSTranslateSocketErrorMsg fills RSStackError with the code
// and then its text, so 10038 gives "Socket Error # 10038", a line break and "Socket operation on
// non-socket."; a code without a row in its table leaves the second line empty.
ORVO_RESOURCE_STRINGS(ORVO_DECLARE_RESOURCE_STRING)
#undef ORVO_DECLARE_RESOURCE_STRING

/// Every text of the catalogue, in catalogue order.
std::span<const TResourceString* const> OvResourceStringTable();

} // namespace Orvo

// Stands at global scope, after the namespace is closed, as the matching OV_DEFINE_UNIT_LIFECYCLE
// does in the .cpp. The unit's two steps only report to its lifecycle object and build or free no
// text, since the strings are namespace-scope constants. That is why the start-up step can ignore
// the result of BeginStartUp, whereas OvStackInitialization must return early on false before it
// creates its lock.
OV_DECLARE_UNIT_STEPS(OvResourceStrings)
