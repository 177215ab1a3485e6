//===- Orvo/System/OvWship6.h - Address-info binding with an IPv4 fallback ----===//
//
// getaddrinfo, getnameinfo and freeaddrinfo are bound once (InitLibrary) to
// the UTF-16 functions of WS2_32 (or Wship6.dll), or, when those are
// missing, to this unit's IPv4 fallback over the classic Windows Sockets
// calls. The three are always set together, from the same source.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Platform/Iphlpapi.h"
#include "Orvo/Rtl/RtlUnit.h"
#include "Orvo/System/OvWinsock2.h"

#include <atomic>

namespace Orvo {

using Win::ADDRINFOW;
/// A pointer to an address-info result.
using PADDRINFOW = ADDRINFOW*;

///@{
/// The types of the bound functions: exactly those of the platform's
/// declarations, whose contracts they have.
using TFnGetAddrInfoW = decltype(Win::GetAddrInfoW);
using TFnGetNameInfoW = decltype(Win::GetNameInfoW);
using TFnFreeAddrInfoW = decltype(Win::FreeAddrInfoW);
using TFnInetPtonW = decltype(Win::InetPtonW);
using TFnInetNtopW = decltype(Win::InetNtopW);
///@}

///@{
/// The optional functions nothing in the library calls, bound and offered
/// only, with the prototypes of the exports they stand for.
using TFnGetAddrInfoExW = Win::INT(const Win::WCHAR* AName, const Win::WCHAR* AServiceName,
                                   Win::DWORD ANameSpace, Win::GUID* ANspId,
                                   const Win::ADDRINFOEXW* AHints, Win::ADDRINFOEXW** AResult,
                                   Win::timeval* ATimeout, Win::WSAOVERLAPPED* AOverlapped,
                                   Win::LPLOOKUPSERVICE_COMPLETION_ROUTINE ACompletion,
                                   Win::HANDLE* AHandle);
using TFnSetAddrInfoExW = Win::INT(const Win::WCHAR* AName, const Win::WCHAR* AServiceName,
                                   Win::SOCKET_ADDRESS* AAddresses, Win::DWORD AAddressCount,
                                   Win::BLOB* ABlob, Win::DWORD AFlags, Win::DWORD ANameSpace,
                                   Win::GUID* ANspId, Win::timeval* ATimeout,
                                   Win::WSAOVERLAPPED* AOverlapped,
                                   Win::LPLOOKUPSERVICE_COMPLETION_ROUTINE ACompletion,
                                   Win::HANDLE* ANameHandle);
using TFnFreeAddrInfoExW = void(Win::ADDRINFOEXW* AList);
using TFnWSASetSocketSecurity = Win::INT(Win::SOCKET ASocket,
                                         const Win::SOCKET_SECURITY_SETTINGS* ASettings,
                                         Win::ULONG ASettingsLength,
                                         Win::WSAOVERLAPPED* AOverlapped,
                                         Win::LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
using TFnWSAQuerySocketSecurity = Win::INT(Win::SOCKET ASocket,
                                           const Win::SOCKET_SECURITY_QUERY_TEMPLATE* ATemplate,
                                           Win::ULONG ATemplateLength,
                                           Win::SOCKET_SECURITY_QUERY_INFO* AInfo,
                                           Win::ULONG* AInfoLength, Win::WSAOVERLAPPED* AOverlapped,
                                           Win::LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
using TFnWSASetSocketPeerTargetName = Win::INT(Win::SOCKET ASocket,
                                               const Win::SOCKET_PEER_TARGET_NAME* ATargetName,
                                               Win::ULONG ATargetNameLength,
                                               Win::WSAOVERLAPPED* AOverlapped,
                                               Win::LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
using TFnWSADeleteSocketPeerTargetName =
    Win::INT(Win::SOCKET ASocket, const Win::sockaddr* APeerAddress, Win::ULONG APeerAddressLength,
             Win::WSAOVERLAPPED* AOverlapped, Win::LPWSAOVERLAPPED_COMPLETION_ROUTINE ACompletion);
using TFnWSAImpersonateSocketPeer = Win::INT(Win::SOCKET ASocket, const Win::sockaddr* APeerAddress,
                                             Win::ULONG APeerAddressLength);
using TFnWSARevertImpersonation = Win::INT();
///@}

///@{
/// The bound functions (null until InitLibrary). A call through an unbound
/// variable raises EOvWinsockStubError naming it.
extern TWinsockLateEntry<TFnGetAddrInfoW> getaddrinfo;
extern TWinsockLateEntry<TFnGetNameInfoW> getnameinfo;
extern TWinsockLateEntry<TFnFreeAddrInfoW> freeaddrinfo;
extern TWinsockLateEntry<TFnInetPtonW> inet_pton;
extern TWinsockLateEntry<TFnInetNtopW> inet_ntop;
extern TWinsockLateEntry<TFnGetAddrInfoExW> GetAddrInfoEx;
extern TWinsockLateEntry<TFnSetAddrInfoExW> SetAddrInfoEx;
extern TWinsockLateEntry<TFnFreeAddrInfoExW> FreeAddrInfoEx;
extern TWinsockLateEntry<TFnWSASetSocketSecurity> WSASetSocketSecurity;
extern TWinsockLateEntry<TFnWSAQuerySocketSecurity> WSAQUERYSOCKETSECURITY;
extern TWinsockLateEntry<TFnWSASetSocketPeerTargetName> WSASetSocketPeerTargetName;
extern TWinsockLateEntry<TFnWSADeleteSocketPeerTargetName> WSADeleteSocketPeerTargetName;
extern TWinsockLateEntry<TFnWSAImpersonateSocketPeer> WSAImpersonateSocketPeer;
extern TWinsockLateEntry<TFnWSARevertImpersonation> WSARevertImpersonation;
///@}

/// True while the fallback functions are installed.
extern std::atomic<bool> GOvIPv6FuncsAvailable;

/// Binds the variables: the system's functions when all three are found,
/// the fallback otherwise. Starts Windows Sockets first when needed and
/// raises only what InitializeWinSock raises.
void InitLibrary();
/// Frees the libraries this unit loaded (each once, however often it is
/// called) and empties every variable.
void CloseLibrary();
/// The Windows Sockets code for an address-info result (8 gives 11001; 11
/// raises the last operating-system error).
int32_t gaiErrorToWsaError(int32_t AGaiError);

///@{
/// The IPv4 fallback functions, with the Windows contracts of the functions
/// they stand for; they never raise. A list from FallbackGetAddrInfo may only
/// be freed by FallbackFreeAddrInfo.
Win::INT FallbackGetAddrInfo(const Win::WCHAR* ANodeName, const Win::WCHAR* AServiceName,
                             const ADDRINFOW* AHints, ADDRINFOW** AResult);
Win::INT FallbackGetNameInfo(const Win::sockaddr* AAddress, int32_t AAddressLength,
                             Win::WCHAR* AHost, Win::DWORD AHostLength, Win::WCHAR* AService,
                             Win::DWORD AServiceLength, int32_t AFlags);
void FallbackFreeAddrInfo(ADDRINFOW* AList);
///@}

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvWship6)
