//===- Orvo/System/OvStackWindows.h - The Windows Sockets stack and socket set ===//
//
// TOvStackWindows gives a body to every stack operation the abstract stack
// and the BSD layer leave open, each a thin layer over the Windows Sockets
// entry points (OvWinsock2) and the address-info functions (OvWship6). Its
// first construction in a process starts Windows Sockets, the address-info
// and IDN functions and IP Helper; the unit's shutdown unloads them.
//
// TOvSocketListWindows, the socket set of this platform (one fd_set of at
// most 64 handles inside the object, waited on with select), is in
// OvStackWindowsSocketList.h, which this header includes. The set without a
// size limit, TOvSocketListEpoll, is in OvStackWindowsEpoll.h.
//
// The unit's start-up registers both classes (SetStackClass and
// GSocketListClass) and the file-serving routine (GServeFileProc).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlUnit.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvStackBSDBase.h"
#include "Orvo/System/OvStackWindowsSocketList.h"
#include "Orvo/System/OvWinsock2.h"
#include "Orvo/System/OvWship6.h"

#include <atomic>

namespace Orvo {

/// IPv6 was asked for where the machine offers none; for components, the
/// stack itself reports EOvIPVersionUnsupported or the socket error instead.
OV_DECLARE_EXCEPTION(EOvIPv6Unavailable, EOvException);

/// The Windows Sockets stack. Operations raise EOvSocketError (EOvNotASocket
/// for 10038) with the Windows Sockets code where the platform call fails,
/// unless their comment says that the platform's result is returned.
class TOvStackWindows : public TOvStackBSDBase {
public:
    /// Starts the platform libraries once per process (InitializeWinSock,
    /// InitLibrary, InitIDNLibrary, LoadIphlpapiLibrary). A failure raises
    /// EOvStackInitializationFailed with the failure's message, the failure
    /// as its inner exception; nothing is marked started, so the next
    /// construction tries all four again.
    TOvStackWindows();
    /// Unloads nothing: the unit's shutdown does.
    ~TOvStackWindows() override;

    /// The class name, as the class reference reports it.
    static const char16_t* StaticClassName() { return u"TOvStackWindows"; }

    ///@{
    /// The base's overloads beside the ones this class overrides.
    using TOvStack::Accept;
    using TOvStack::GetPeerName;
    using TOvStack::GetSocketName;
    using TOvStack::HostToNetwork;
    using TOvStack::NetworkToHost;
    ///@}
    using TOvStackBSDBase::GetSocketOption;
    using TOvStackBSDBase::SendTo;
    using TOvStackBSDBase::SetSocketOption;

protected:
    /// The first address getaddrinfo gives for the name (in IDN form when
    /// UseIDNAPI). Raises EOvSocketError with the translated code (11001
    /// "Host not found.") when the name does not resolve or holds U+0000.
    string HostByName(const string& AHostName, TOvIPVersion AIPVersion) override;
    /// The same lookup on one of the Windows Sockets module's resolver
    /// threads, waited for at most ATimeoutMS milliseconds (10060 after).
    string HostByName(const string& AHostName, TOvIPVersion AIPVersion,
                      int32_t ATimeoutMS) override;
    /// gethostname in the system code page; the empty text on failure.
    string ReadHostName() override;

public:
    /// Returns the new socket, or Ov_INVALID_SOCKET (the var parameters then
    /// unchanged) for the caller to test. A peer of another family closes the
    /// new socket and raises EOvIPVersionUnsupported.
    TOvStackSocketHandle Accept(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                                TOvIPVersion& VIPVersion) override;
    /// An empty AIP binds to every local address (the wildcard).
    void Bind(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
              TOvIPVersion AIPVersion) override;
    void Connect(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
                 TOvIPVersion AIPVersion) override;
    /// Over the Windows Sockets module's ConnectWithin.
    void Connect(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
                 TOvIPVersion AIPVersion, int32_t ATimeoutMS) override;
    /// Shuts the sending side down and closes the socket; results ignored.
    void Disconnect(TOvStackSocketHandle ASocket) override;
    /// ioctlsocket; its result is returned.
    int32_t IOControl(TOvStackSocketHandle s, uint32_t cmd, uint32_t& arg) override;
    /// The addresses come back as text: IPv4 dotted, IPv6 in eight upper-case
    /// groups without zero compression.
    void GetPeerName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                     TOvIPVersion& VIPVersion) override;
    void GetSocketName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                       TOvIPVersion& VIPVersion) override;
    /// The name registered for a numeric address; an address without a name
    /// raises EOvSocketError (never the numeric text); a text holding U+0000
    /// raises 11001.
    string HostByAddress(const string& AAddress, TOvIPVersion AIPVersion) override;
    /// The name look-up on a resolver thread, as the HostByName form.
    string HostByAddress(const string& AAddress, TOvIPVersion AIPVersion,
                         int32_t ATimeoutMS) override;
    /// Appends every address the resolver gives for the name in the version,
    /// in its order (one per address, texts as HostByName gives them), within
    /// ATimeoutMS milliseconds (negative: no limit). Raises as the HostByName
    /// forms do; nothing is appended then.
    void AddHostAddressesToList(const string& AHostName, TOvIPVersion AIPVersion,
                                TStrings& AAddresses, int32_t ATimeoutMS = -1);
    uint16_t HostToNetwork(uint16_t AValue) override;
    uint32_t HostToNetwork(uint32_t AValue) override;
    uint64_t HostToNetwork(uint64_t AValue) override;
    void Listen(TOvStackSocketHandle ASocket, int32_t ABackLog) override;
    /// WSAGetLastError, with 0xC000023D reported as 10065.
    int32_t WSGetLastError() override;
    void WSSetLastError(int32_t AErr) override;
    /// The inherited texts, and "Host not found." for 11001.
    string WSTranslateSocketErrorMsg(int32_t AErr) override;
    uint16_t NetworkToHost(uint16_t AValue) override;
    uint32_t NetworkToHost(uint32_t AValue) override;
    uint64_t NetworkToHost(uint64_t AValue) override;
    /// Receives one datagram into VBuffer (not resized); APkt gets the sender
    /// and, where the socket's options ask for them, the destination address
    /// with its interface and the hop limit. Returns the byte count.
    uint32_t ReceiveMsg(TOvStackSocketHandle ASocket, TOvBytes& VBuffer,
                        TOvPacketInfo& APkt) override;
    /// Whether the platform has a protocol of the family.
    bool SupportsIPv4() override;
    bool SupportsIPv6() override;
    /// Enabled: SIO_KEEPALIVE_VALS with the idle time and the interval in
    /// milliseconds (the kernel takes whole seconds, rounded up; a refusal
    /// is ignored). Disabled: SO_KEEPALIVE 0, which raises on failure.
    void SetKeepAliveValues(TOvStackSocketHandle ASocket, bool AEnabled, int32_t ATimeMS,
                            int32_t AInterval) override;
    /// Writes the Internet checksum of VBuffer (whose checksum field is 0)
    /// at AOffset, low byte first; for IPv6 over the ICMPv6 pseudo-header of
    /// the route the socket would take to AIP.
    void WriteChecksum(TOvStackSocketHandle s, TOvBytes& VBuffer, int32_t AOffset,
                       const string& AIP, uint16_t APort, TOvIPVersion AIPVersion) override;
    /// The machine's addresses of both families.
    void GetLocalAddressList(TOvStackLocalAddressList& AAddresses) override;

    // ---- The primitives -----------------------------------------------------

    /// closesocket; its result is returned.
    int32_t WSCloseSocket(TOvStackSocketHandle ASocket) override;
    /// recv; its result is returned.
    int32_t WSRecv(TOvStackSocketHandle ASocket, void* ABuffer, int32_t ABufferLength,
                   int32_t AFlags) override;
    /// send; raises on -1.
    int32_t WSSend(TOvStackSocketHandle ASocket, const void* ABuffer, int32_t ABufferLength,
                   int32_t AFlags) override;
    /// shutdown; its result is returned.
    int32_t WSShutdown(TOvStackSocketHandle ASocket, int32_t AHow) override;
    /// Whether a stream socket of the family can be made; false for a version
    /// other than IPv4 and IPv6. Never raises.
    bool CheckIPVersionSupport(TOvIPVersion AIPVersion) override;
    void GetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                         void* AOptVal, int32_t& AOptLen) override;
    void SetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                         const void* AOptVal, int32_t AOptLen) override;
    /// The port of a named service; a name that is no service but a number
    /// from 0 to 65535 is that port. Anything else raises
    /// EOvInvalidServiceName "<name> is not a valid service.", as does a name
    /// holding U+0000.
    uint16_t WSGetServByName(const string& AServiceName) override;
    /// Appends the official name and the aliases of the service on the port;
    /// raises the last socket error when there is none.
    void AddServByPortToList(uint16_t APortNumber, TStrings& AAddresses) override;
    /// recvfrom; its result is returned (a negative one leaves the var
    /// parameters untouched).
    int32_t RecvFrom(TOvStackSocketHandle ASocket, void* ABuffer, int32_t ALength, int32_t AFlags,
                     string& VIP, uint16_t& VPort, TOvIPVersion& VIPVersion) override;
    /// sendto; raises EOvPackageSizeTooBig for a datagram too large,
    /// EOvNotAllBytesSent when fewer bytes went out, else the socket error.
    void WSSendTo(TOvStackSocketHandle ASocket, const void* ABuffer, int32_t ABufferLength,
                  int32_t AFlags, const string& AIP, uint16_t APort,
                  TOvIPVersion AIPVersion) override;
    /// WSASocket with WSA_FLAG_OVERLAPPED when ANonBlocking, else socket;
    /// the result is returned untested.
    TOvStackSocketHandle WSSocket(int32_t AFamily, int32_t AStruct, int32_t AProtocol,
                                  bool ANonBlocking) override;
    /// FIONBIO; raises on -1.
    void SetBlocking(TOvStackSocketHandle ASocket, bool ABlocking) override;
    /// True exactly for 10035 (WSAEWOULDBLOCK).
    bool WouldBlock(int32_t AResult) override;

    // ---- IPv6 checksums -----------------------------------------------------

    /// The local address (16 bytes into ASource) from which the socket would
    /// reach AIP, and AIP itself (16 bytes into ADest). Raises on failure.
    void WSQuerryIPv6Route(TOvStackSocketHandle s, const string& AIP, uint16_t APort, void* ASource,
                           void* ADest);
    /// The IPv6 case of WriteChecksum.
    void WriteChecksumIPv6(TOvStackSocketHandle s, TOvBytes& VBuffer, int32_t AOffset,
                           const string& AIP, uint16_t APort);

    /// The message WSTranslateSocketErrorMsg gives, without a stack object.
    static string TranslateSocketError(int32_t AErr);
    /// Raises the exception RaiseSocketError raises for AErr, without a
    /// stack object. Never returns.
    [[noreturn]] static void RaiseSocketErrorCode(int32_t AErr);
    /// The calling thread's last Windows Sockets error as WSGetLastError
    /// reports it, without a stack object.
    static int32_t LastSocketError();

private:
    /// The address text of the list's first entry; 11001 for an empty list.
    string FirstAddressText(const ADDRINFOW* AList, TOvIPVersion AIPVersion);
    /// The socket address of a numeric address text into AArea (room for
    /// 128 bytes) and its length; raises the resolver's code for a text that
    /// is no address of the version.
    void NumericAddress(const string& AAddress, TOvIPVersion AIPVersion, void* AArea,
                        int32_t& VLength);
};

/// The most recently constructed Windows stack (cleared when it is freed).
extern TOvStackWindows* GWindowsStack;
/// True once a construction has started the platform libraries; cleared by
/// the unit's start-up and shutdown.
extern std::atomic<bool> GWinsockStarted;

/// Sends the whole file over a connected socket; returns its size, or 0 when
/// it cannot be opened, sent or measured. Never raises.
int64_t ServeFileWindows(TOvStackSocketHandle ASocket, const string& AFileName);

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvStackWindows)
