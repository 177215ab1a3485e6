//===- Orvo/System/OvGlobalPorts.h - Services file and well-known ports -------===//
//
// Part of unit OvGlobal: the list of port numbers the system's services file
// names, read once on first request and kept until the unit stops, and the
// path of that file. On Windows the file lies below the Windows directory
// (system32\drivers\etc\services); here it is the file the C library's own
// service lookup reads (/etc/services), see Platform/SystemFiles.h.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlClasses.h"
#include "Orvo/Rtl/RtlSync.h"
#include "Orvo/System/OvException.h"

#include <atomic>
#include <memory>

namespace Orvo {

/// A services file line whose port has no whitespace before it.
OV_DECLARE_EXCEPTION(EOvCorruptServicesFile, EOvException);

/// The full path of the system's services file.
string ServicesFilePath();

/// Reads the services file at APath and appends its ports to VPorts in line
/// order, skipping a port equal to the one before it (the first compared
/// with 0). A line counts when it has a "/" and no "#" before it; the port is
/// the text between the "/" and the whitespace (codes 0-12 and 14-32) before
/// it. Raises EOvCorruptServicesFile "<APath> is corrupt." when no whitespace
/// precedes the port, EConvertError for a port that is not a number and
/// EFOpenError when the file cannot be read; VPorts keeps the ports appended
/// before the failing line.
void OvReadServicesFile(const string& APath, TList& VPorts);
/// The same over text already in memory (lines split at CR LF, LF or CR);
/// APath only names the file in the corrupt-file message.
void OvParseServicesText(string_view AText, const string& APath, TList& VPorts);

/// The port stored in a list item.
inline int32_t OvPortOf(const void* AItem) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(AItem));
}

/// A port list read once from one services file: the first Get creates the
/// list and fills it; every later Get returns the same list without reading
/// again, also after a failed first read (the list then holds the ports read
/// before the failure). Concurrent first callers read the file once: the
/// others wait and get the same list.
class TOvServicesPortList {
public:
    /// APath is asked for at the first read (null: ServicesFilePath).
    explicit TOvServicesPortList(string (*APath)() = nullptr) : FPath(APath) {}
    ~TOvServicesPortList() { Release(); }
    TOvServicesPortList(const TOvServicesPortList&) = delete;
    TOvServicesPortList& operator=(const TOvServicesPortList&) = delete;

    /// The list, owned by this object. Raises what the first read raises.
    TList* Get();
    /// Frees the list; the next Get reads the file again.
    void Release();
    /// The list when present, or null (never reads).
    TList* Peek() const { return FList.load(std::memory_order_acquire); }

private:
    string (*FPath)();
    std::atomic<TList*> FList{nullptr};
    TCriticalSection FLock;
};

/// The well-known port list of the system's services file (see
/// TOvServicesPortList). Owned by the unit: never free it.
TList* OvPorts();
/// Frees the port list (unit OvGlobal's shutdown).
void OvReleasePorts();

} // namespace Orvo
