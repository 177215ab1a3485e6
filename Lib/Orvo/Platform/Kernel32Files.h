//===- Orvo/Platform/Kernel32Files.h - File attribute queries -----------------===//
//
// KERNEL32's GetFileAttributesW with the Windows calling contract, over the
// POSIX file system. Also exported by the built-in module "KERNEL32".
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/WinTypes.h"

namespace Orvo::Win {

/// GetFileAttributesW's failure result (the code is in the last error).
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
///@{
/// Attribute bits: no write permission for anyone, hidden (never set
/// here), a directory, anything other than a directory or a regular file,
/// none of the others, a symbolic link.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
///@}

/// The attributes of the entry named by the NUL-terminated UTF-16 path. A
/// symbolic link is reported as itself (FILE_ATTRIBUTE_REPARSE_POINT), with
/// FILE_ATTRIBUTE_DIRECTORY added when it leads to a directory, as a Windows
/// directory link carries. READONLY when nobody may write the entry; NORMAL
/// for a file with no other attribute; DEVICE for devices, pipes and sockets.
/// Returns INVALID_FILE_ATTRIBUTES with the last error set when the entry
/// does not exist (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ...), or with
/// ERROR_INVALID_PARAMETER for a null name.
DWORD GetFileAttributesW(LPCWSTR AFileName);

/// The attributes of what the path finally refers to, every symbolic link
/// followed; INVALID_FILE_ATTRIBUTES with the last error when that does not
/// exist (a dangling link). This platform's own helper for the runtime's
/// "follow links" file queries; not a KERNEL32 export.
DWORD GetTargetFileAttributesW(LPCWSTR AFileName);

} // namespace Orvo::Win
