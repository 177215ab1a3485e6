//===- Orvo/Platform/Files.h - File handles with the Windows calling contract -===//
//
// CreateFileW, ReadFile, WriteFile, SetFilePointerEx, GetFileSizeEx,
// GetFileSize, SetEndOfFile, CloseHandle and GetFileAttributesW over POSIX
// descriptors, exported by the built-in module "KERNEL32". A file handle is
// the descriptor's number; failures return kFalse (or INVALID_HANDLE_VALUE,
// INVALID_FILE_SIZE, INVALID_FILE_ATTRIBUTES) with the code in the last error.
//
// Share modes are honoured with flock(2) locks, which are advisory: an open
// that denies writing to others takes a shared lock (an exclusive one when it
// writes itself), an open that shares nothing takes an exclusive lock, and a
// conflicting lock fails the open with ERROR_SHARING_VIOLATION. Opens that
// share both reading and writing take no lock, so they are never refused,
// and programs that do not use flock are not held back at all.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Kernel32Files.h"
#include "Orvo/Platform/WinTypes.h"

namespace Orvo::Win {

///@{
/// CreateFileW's access: reading, writing (or both).
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
///@}
///@{
/// CreateFileW's share mode: what other openers may do while the handle is
/// open (kept with advisory locks); 0 shares nothing.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
///@}
///@{
/// CreateFileW's creation: only a new file, a new or emptied file, only an
/// existing file, either, or an existing file emptied.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
///@}
///@{
/// SetFilePointerEx's origins: the start, the position, the end.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
///@}
/// GetFileSize's failure result (a real size with these low bits is told
/// apart by the last error, which is then ERROR_SUCCESS).
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

/// Opens or creates a file (the name is UTF-16, converted to UTF-8 for the
/// system). Returns the handle, or INVALID_HANDLE_VALUE with the last error
/// (ERROR_FILE_NOT_FOUND, ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED,
/// ERROR_SHARING_VIOLATION, ERROR_INVALID_PARAMETER, ...); nothing stays open
/// on failure. ASecurity, AFlags and ATemplate are accepted and ignored.
HANDLE CreateFileW(LPCWSTR AName, DWORD AAccess, DWORD AShareMode, void* ASecurity, DWORD ACreation,
                   DWORD AFlags, HANDLE ATemplate);

/// Reads up to ACount bytes (one read, retried on EINTR); *ARead gets the
/// count, 0 at the end of the file. AOverlapped must be null.
BOOL ReadFile(HANDLE AFile, void* ABuffer, DWORD ACount, DWORD* ARead, void* AOverlapped);
/// Writes all ACount bytes unless an error stops it; *AWritten gets the count.
BOOL WriteFile(HANDLE AFile, const void* ABuffer, DWORD ACount, DWORD* AWritten, void* AOverlapped);
/// Moves the file position (the distance is the 64-bit value Windows passes
/// as LARGE_INTEGER); *ANewPosition, when given, gets the new position. A
/// position before the start fails with ERROR_INVALID_PARAMETER.
BOOL SetFilePointerEx(HANDLE AFile, LONGLONG ADistance, LONGLONG* ANewPosition, DWORD AMethod);
/// The file's size in *ASize; kFalse with the last error when the handle is
/// not an open file.
BOOL GetFileSizeEx(HANDLE AFile, LONGLONG* ASize);
/// The low 32 bits of the size; the high ones go to *AHigh when given.
/// INVALID_FILE_SIZE with the last error set on failure.
DWORD GetFileSize(HANDLE AFile, DWORD* AHigh);
/// Cuts or extends the file to its current position.
BOOL SetEndOfFile(HANDLE AFile);
/// Closes the handle (released even when the close is interrupted); kFalse
/// with ERROR_INVALID_HANDLE for a value that cannot be a handle, or the
/// system's code when the close fails.
BOOL CloseHandle(HANDLE AObject);

} // namespace Orvo::Win
