//===- Tests/Platform/Ws2_32/Ws2_32TestHelpers.h - Helpers across the two test sides -===//
//
// The Windows Sockets tests live in two files that must not see each other's
// headers: the Windows-side tests (Windows declarations, Ws2_32Fixture.h) and Ws2_32BridgeTest.cpp
// (POSIX headers). These neutral helpers let each reach what only the other
// can do.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvo::Tests::Winsock {

// ---- Implemented on the POSIX side (Ws2_32BridgeTest.cpp) ----

/// A temporary file holding ALength bytes of AData, opened for reading at
/// offset 0; returns its descriptor, or -1. The file is removed at once.
int CreateTempFile(const uint8_t* AData, size_t ALength);
/// Closes a descriptor made by CreateTempFile.
void CloseFile(int AFd);
/// The kernel's index of the loopback interface.
uint32_t LoopbackIndex();
/// A pipe: returns the read end (the write end in AWriteEnd), or -1.
int MakePipe(int& AWriteEnd);
/// write / read on a descriptor: the count or -1.
int64_t WriteDescriptor(int AFd, const char* AData, size_t ALength);
int64_t ReadDescriptor(int AFd, char* AData, size_t ALength);
/// True when the descriptor is open / is in non-blocking mode.
bool IsOpenDescriptor(int AFd);
bool IsNonBlockingDescriptor(int AFd);
/// Interrupts the calling thread with a signal (a handler without SA_RESTART)
/// every AEveryMs until StopSignals, or for at most AForMs.
void StartSignals(int32_t AEveryMs, int32_t AForMs);
void StopSignals();
/// The CPU time the process has used, in milliseconds.
int64_t ProcessCpuMs();
/// Lowers the soft descriptor limit to ALimit (false when refused);
/// RestoreDescriptorLimit puts the limit back.
bool LowerDescriptorLimit(uint64_t ALimit);
void RestoreDescriptorLimit();
/// Leaves no free descriptor: the soft limit goes down to just above the
/// highest open descriptor and every free number below is filled. False when
/// refused. RestoreDescriptors closes the fillers and restores the limit.
bool ExhaustDescriptors();
void RestoreDescriptors();

// ---- Implemented on the Windows side (Ws2_32TestHelpers.cpp) ----

/// A started TCP connection over 127.0.0.1: the two ends as handles.
bool MakeTcpPair(uintptr_t& AClient, uintptr_t& AServer);
void CloseSocket(uintptr_t ASocket);
/// send of the bytes through WS2_32; the count or -1.
int32_t SendBytes(uintptr_t ASocket, const char* AData, int32_t ALength);
/// select on a read set of the handles; writes the ready ones in order.
int32_t SelectRead(const uintptr_t* AHandles, uint32_t ACount, int32_t ATimeoutMs,
                   uintptr_t* AReady, uint32_t* AReadyCount);
/// WSAIoctl(SIO_KEEPALIVE_VALS); the result, or -1.
int32_t SetKeepAliveValues(uintptr_t ASocket, uint32_t AOn, uint32_t ATimeMs, uint32_t AIntervalMs);
/// The thread's Windows Sockets error.
int32_t LastError();
/// WSAStartup(2.2) / WSACleanup for the POSIX-side tests.
void Start();
void Stop();

} // namespace Orvo::Tests::Winsock
