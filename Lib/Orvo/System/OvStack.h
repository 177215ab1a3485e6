//===- Orvo/System/OvStack.h - The abstract socket stack and its registry -----===//
//
// GStack, the process-wide stack object, is created from the registered stack
// class by the first usage reference (TOvStack::IncUsage) and freed by the
// last (TOvStack::DecUsage), both under GStackCriticalSection.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlClasses.h"
#include "Orvo/Rtl/RtlComponents.h"
#include "Orvo/Rtl/RtlUnit.h"
#include "Orvo/System/OvException.h"
#include "Orvo/System/OvGlobalBytes.h"
#include "Orvo/System/OvGlobalFormat.h"
#include "Orvo/System/OvGlobalIP.h"

#include <initializer_list>
#include <memory>
#include <span>

namespace Orvo {

class TOvStack;

/// A class reference to TOvStack or a descendant: creating an instance runs
/// that class's constructor. An empty reference (no Create) means no class.
struct TOvStackClass {
    /// The class's name (StaticClassName); null in an empty reference.
    const char16_t* ClassName = nullptr;
    /// Creates an instance of the class; null in an empty reference.
    std::unique_ptr<TOvStack> (*Create)() = nullptr;

    /// True when the reference names a class.
    explicit operator bool() const noexcept { return Create != nullptr; }
    /// The class reference of stack class T (created with its default constructor).
    template <class T> static TOvStackClass Of() {
        return {T::StaticClassName(), [] { return std::unique_ptr<TOvStack>(new T()); }};
    }
};

/// A misuse of the stack registry: no lock, a stack already created, no class
/// registered (IncUsage, DecUsage, CreateSocketList); nothing was created.
OV_DECLARE_EXCEPTION(EOvStackError, EOvException);
/// An IP version other than Ov_IPv4 and Ov_IPv6 was asked for; the operation did nothing.
OV_DECLARE_EXCEPTION(EOvIPVersionUnsupported, EOvStackError);

/// Raised for every failed socket call; LastError is the Windows Sockets code.
class EOvSocketError : public EOvException {
public:
    /// Message AMsg, LastError 0.
    explicit EOvSocketError(const string& AMsg) : EOvException(AMsg) {}
    /// Message AMsg, LastError AErr.
    EOvSocketError(int32_t AErr, const string& AMsg) : EOvException(AMsg), FLastError(AErr) {}
    /// The Windows Sockets code of the failed call (0 when none was given).
    int32_t LastError() const noexcept { return FLastError; }
    /// The class name, as ClassName reports it.
    static const char16_t* StaticClassName() { return u"EOvSocketError"; }
    string ClassName() const override { return StaticClassName(); }
    [[noreturn]] void Raise() const override { throw *this; }
    /// Creates exactly this class with message AMsg (LastError 0) and raises it.
    [[noreturn]] static void Toss(const string& AMsg) { throw EOvSocketError(AMsg); }
    /// Creates exactly this class with LastError AErr and message AMsg and raises it.
    [[noreturn]] static void TossError(int32_t AErr, const string& AMsg) {
        throw EOvSocketError(AErr, AMsg);
    }

private:
    int32_t FLastError = 0;
};

/// The socket error for WSAENOTSOCK: the handle is not an open socket.
OV_DECLARE_EXCEPTION(EOvNotASocket, EOvSocketError);
/// A reverse lookup whose answer cannot be trusted (a name that does not lead
/// back to the address); the stacks here do not raise it.
OV_DECLARE_EXCEPTION(EOvMaliciousPtrRecord, EOvSocketError);

/// A socket handle: the platform's unsigned, pointer-sized socket value.
using TOvStackSocketHandle = uintptr_t;
/// The handle value that means "no socket" (all bits set).
constexpr TOvStackSocketHandle Ov_INVALID_SOCKET = ~static_cast<TOvStackSocketHandle>(0);
/// The result of a failed socket call.
constexpr int32_t Ov_SOCKET_ERROR = -1;

/// What a received datagram carries besides its data (ReceiveMsg).
class TOvPacketInfo {
public:
    /// Clears every field: empty addresses, ports and interfaces 0, versions
    /// Ov_IPv4, TTL 0.
    void Reset() { *this = TOvPacketInfo(); }

    string SourceIP;         ///< the sender's address text
    uint16_t SourcePort = 0; ///< the sender's port, host order
    uint32_t SourceIF = 0;   ///< the sender's interface (not filled here)
    /// The version of the sender's address.
    TOvIPVersion SourceIPVersion = Ov_IPv4;
    string DestIP;         ///< the local address the datagram was sent to
    uint16_t DestPort = 0; ///< not filled here
    uint32_t DestIF = 0;   ///< the local interface that received it
    /// The version of the local address.
    TOvIPVersion DestIPVersion = Ov_IPv4;
    uint8_t TTL = 0; ///< hop limit or time to live of the datagram
};

/// One of the machine's addresses, an item of a TOvStackLocalAddressList.
/// The interface fields are set by the code that fills the list.
class TOvStackLocalAddress : public TCollectionItem {
public:
    /// Adds the item to ACollection (which then owns it) with the version and
    /// the address text; InterfaceIndex 0, the other texts empty.
    TOvStackLocalAddress(TCollection* ACollection, TOvIPVersion AIPVersion,
                         const string& AIPAddress);

    ///@{
    /// The address's version and text, and the interface it belongs to: its
    /// name, index, description and friendly name (empty or 0 when not set).
    TOvIPVersion IPVersion() const { return FIPVersion; }
    const string& IPAddress() const { return FIPAddress; }
    const string& InterfaceName() const { return FInterfaceName; }
    uint32_t InterfaceIndex() const { return FInterfaceIndex; }
    const string& Description() const { return FDescription; }
    const string& FriendlyName() const { return FFriendlyName; }
    ///@}

    // Setters for the code that fills a list.
    ///@{
    /// Set the interface fields; they never fail.
    void SetInterfaceName(const string& AValue) { FInterfaceName = AValue; }
    void SetInterfaceIndex(uint32_t AValue) { FInterfaceIndex = AValue; }
    void SetDescription(const string& AValue) { FDescription = AValue; }
    void SetFriendlyName(const string& AValue) { FFriendlyName = AValue; }
    ///@}

private:
    TOvIPVersion FIPVersion;
    string FIPAddress;
    string FInterfaceName;
    uint32_t FInterfaceIndex = 0;
    string FDescription;
    string FFriendlyName;
};

/// An IPv4 address with its dotted subnet mask.
class TOvStackLocalAddressIPv4 : public TOvStackLocalAddress {
public:
    /// Adds the item to ACollection (which then owns it) with version Ov_IPv4,
    /// the address text and the dotted mask.
    TOvStackLocalAddressIPv4(TCollection* ACollection, const string& AIPAddress,
                             const string& ASubNetMask);
    /// The dotted subnet mask, as given.
    const string& SubNetMask() const { return FSubNetMask; }

private:
    string FSubNetMask;
};

/// An IPv6 address.
class TOvStackLocalAddressIPv6 : public TOvStackLocalAddress {
public:
    /// Adds the item to ACollection (which then owns it) with version Ov_IPv6 and the address text.
    TOvStackLocalAddressIPv6(TCollection* ACollection, const string& AIPAddress);
};

/// The machine's address list: a collection that owns its items.
class TOvStackLocalAddressList : public TCollection {
public:
    TOvStackLocalAddressList();

    /// The item at the 0-based AIndex; raises EListError outside the list.
    TOvStackLocalAddress* Addresses(int32_t AIndex) const { return GetAddress(AIndex); }
    /// Addresses under its other name.
    TOvStackLocalAddress* GetAddress(int32_t AIndex) const;
    /// The position of the first item whose address text equals AIP exactly
    /// (case-sensitive, not canonicalised); -1 when none.
    int32_t IndexOfIP(const string& AIP) const;
    /// As above, and the item must have the version AIPVersion.
    int32_t IndexOfIP(const string& AIP, TOvIPVersion AIPVersion) const;
};

/// The message the base stack gives for a socket error code (its slot 18,
/// WSTranslateSocketErrorMsg): "Socket Error # <code>", CR LF, then the
/// catalogue text for the 38 codes it knows. Needs no stack object.
string StackSocketErrorMessage(int32_t AErr);

/// The abstract stack: the one interface through which sockets are created,
/// connected, read and written, names resolved and addresses queried. The
/// virtual operations are declared in their fixed slot order. Each comment
/// states what a platform stack's body does; on this class, every operation
/// other than slots 5, 14, 18, 19, 24, 34 and 39 raises EAbstractError until a
/// subclass gives it a body.
///
/// Several operations are overloaded (HostToNetwork, NetworkToHost, Accept,
/// GetPeerName, GetSocketName, SendTo, CheckForSocketError, and the forms
/// with a time limit of HostByName, HostByAddress and Connect): a subclass that
/// overrides one overload adds "using TOvStack::Name;" to keep the others.
class TOvStack {
public:
    /// Slot 5: the constructor.
    TOvStack();
    virtual ~TOvStack();
    TOvStack(const TOvStack&) = delete;
    TOvStack& operator=(const TOvStack&) = delete;

    /// The class name, as the class reference reports it.
    static const char16_t* StaticClassName() { return u"TOvStack"; }

    /// Takes one usage reference; the first creates GStack from the registered
    /// class. Raises EOvStackError (no lock, stack already present, no class)
    /// or what the class's constructor raises; the count is then unchanged.
    /// Orvo::Initialize() must come first: its start-up of this unit creates
    /// the lock, and without it the call raises EOvStackError with
    /// "GStackCriticalSection is nil in TOvStack.IncUsage" (DecUsage likewise
    /// with "... in TOvStack.DecUsage").
    static void IncUsage();
    /// Releases one usage reference; the last frees GStack. Does nothing when
    /// no reference is held.
    static void DecUsage();

    // ---- Virtual operations in slot order ---------------------------------

protected:
    /// Slot 0: one address text for a host name (the first the resolver
    /// gives; IPv6 in the eight-group form). Raises EOvSocketError (11001
    /// "Host not found." and the other resolver codes) when it cannot be
    /// resolved, EOvIPVersionUnsupported for another version.
    virtual string HostByName(const string& AHostName, TOvIPVersion AIPVersion);
    /// Slot 1: the machine's host name; the empty text when it cannot be read.
    virtual string ReadHostName();
    /// HostByName with a time limit: returns within ATimeoutMS milliseconds
    /// (and a few more) or raises EOvSocketError 10060 "Connection timed
    /// out."; a negative limit waits as long as HostByName does. A lookup the
    /// call gave up on finishes on its own and frees what it holds.
    virtual string HostByName(const string& AHostName, TOvIPVersion AIPVersion, int32_t ATimeoutMS);

public:
    /// Slot 2: accepts a connection on a listening socket and reports the
    /// peer's address, port and version. The invalid socket value comes back
    /// (nothing raised, the var parameters untouched) when the platform
    /// refuses; a peer of another family raises EOvIPVersionUnsupported after
    /// the new socket is closed.
    virtual TOvStackSocketHandle Accept(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                                        TOvIPVersion& VIPVersion);
    /// Slot 3: binds the socket to AIP (empty: every local address) and
    /// APort (0: the platform chooses). Raises EOvSocketError on failure, the
    /// runtime's conversion error or EOvInvalidIPv6Address for an address
    /// text that is not one.
    virtual void Bind(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
                      TOvIPVersion AIPVersion);
    /// Slot 4: connects the socket to AIP:APort. Raises EOvSocketError on
    /// failure (10061 refused, 10060 timed out, ...), the conversion errors
    /// for an address text that is not one.
    virtual void Connect(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
                         TOvIPVersion AIPVersion);
    /// Connect with a time limit: a non-blocking connect and a wait of at
    /// most ATimeoutMS milliseconds, the socket's blocking mode restored
    /// afterwards. Raises EOvSocketError 10060 when the limit passes (the
    /// socket is then of no further use: close it), the connection's own
    /// error (10061, 10065, ...) when it fails sooner; a negative limit is
    /// the plain Connect.
    virtual void Connect(TOvStackSocketHandle ASocket, const string& AIP, uint16_t APort,
                         TOvIPVersion AIPVersion, int32_t ATimeoutMS);
    /// Slot 6: shuts the sending side down and closes the socket; the
    /// platform's results are ignored, nothing is raised.
    virtual void Disconnect(TOvStackSocketHandle ASocket);
    /// Slot 7: the platform's ioctlsocket; returns its raw result (-1 on
    /// failure, the code in WSGetLastError), raises nothing.
    virtual int32_t IOControl(TOvStackSocketHandle s, uint32_t cmd, uint32_t& arg);
    /// Slot 8: the address, port and version of the connected peer. Raises
    /// EOvSocketError on failure (10057 when not connected).
    virtual void GetPeerName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                             TOvIPVersion& VIPVersion);
    /// Slot 9: the local address, port and version the socket is bound to.
    /// Raises EOvSocketError on failure.
    virtual void GetSocketName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort,
                               TOvIPVersion& VIPVersion);
    /// Slot 10: the host name of an address text. An address without a name
    /// raises EOvSocketError (never the numeric text back); an address text
    /// that is not one raises too.
    virtual string HostByAddress(const string& AAddress, TOvIPVersion AIPVersion);
    /// HostByAddress with a time limit, as the HostByName form: 10060 when
    /// ATimeoutMS passes first, no limit when it is negative.
    virtual string HostByAddress(const string& AAddress, TOvIPVersion AIPVersion,
                                 int32_t ATimeoutMS);
    ///@{
    /// Slots 11 to 13: host to network byte order (a full byte reversal on
    /// this platform).
    virtual uint16_t HostToNetwork(uint16_t AValue);
    virtual uint32_t HostToNetwork(uint32_t AValue);
    virtual uint64_t HostToNetwork(uint64_t AValue);
    ///@}
    /// Slot 14: each word through the 16-bit HostToNetwork, word 0 first; the
    /// order of the words stays.
    virtual TOvIPv6Address HostToNetwork(const TOvIPv6Address& AValue);
    /// Slot 15: starts listening with a backlog of ABackLog connections.
    /// Raises EOvSocketError on failure.
    virtual void Listen(TOvStackSocketHandle ASocket, int32_t ABackLog);
    /// Slot 16: the calling thread's last Windows Sockets error; read it on
    /// the failing thread before its next socket call.
    virtual int32_t WSGetLastError();
    /// Slot 17: sets the calling thread's last Windows Sockets error.
    virtual void WSSetLastError(int32_t AErr);
    /// Slot 18: "Socket Error # <code>", CR LF, then the catalogue text for
    /// the 38 codes this stack knows (nothing for any other code).
    virtual string WSTranslateSocketErrorMsg(int32_t AErr);
    /// Slot 19: raises EOvNotASocket for 10038, EOvSocketError for any other
    /// code, with the message of WSTranslateSocketErrorMsg. Never returns.
    [[noreturn]] virtual void RaiseSocketError(int32_t AErr);
    /// Slot 20: a new socket of the type, protocol and version; raises
    /// EOvSocketError for the platform's error (10024 when no descriptor is
    /// left, 10047 for an unsupported family) and EOvIPVersionUnsupported for
    /// another version.
    virtual TOvStackSocketHandle NewSocketHandle(int32_t ASocketType, int32_t AProtocol,
                                                 TOvIPVersion AIPVersion, bool ANonBlocking);
    ///@{
    /// Slots 21 to 23: network to host byte order.
    virtual uint16_t NetworkToHost(uint16_t AValue);
    virtual uint32_t NetworkToHost(uint32_t AValue);
    virtual uint64_t NetworkToHost(uint64_t AValue);
    ///@}
    /// Slot 24: each word through the 16-bit NetworkToHost.
    virtual TOvIPv6Address NetworkToHost(const TOvIPv6Address& AValue);
    /// Slot 25: reads a 32-bit socket option (Windows level and name).
    /// Raises EOvSocketError on failure (10042 for an unknown option).
    virtual void GetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                                 int32_t& AOptVal);
    /// Slot 26: sets a 32-bit socket option. Raises EOvSocketError on failure.
    virtual void SetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                                 int32_t AOptVal);
    /// Slot 27: receives at most VBuffer's length into it (the buffer is not
    /// resized); returns the count, 0 when the peer closed the connection.
    /// Raises EOvSocketError on failure (10054 for a reset, 10060 for a
    /// receive time-out, 10035 on a non-blocking socket with nothing to read).
    virtual int32_t Receive(TOvStackSocketHandle ASocket, TOvBytes& VBuffer);
    /// Slot 28: sends ASize bytes from AOffset (-1: to the end, clipped to the
    /// buffer) with one platform call and returns what the platform took,
    /// which may be fewer. A negative AOffset raises EAssertionFailed before
    /// any call; a failure raises EOvSocketError.
    virtual int32_t Send(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer, int32_t AOffset,
                         int32_t ASize);
    /// Slot 29: receives one datagram into VBuffer (its length is the most
    /// taken) and reports the sender's address, port and version; returns
    /// the count. Raises EOvSocketError on failure.
    virtual int32_t ReceiveFrom(TOvStackSocketHandle ASocket, TOvBytes& VBuffer, string& VIP,
                                uint16_t& VPort, TOvIPVersion& VIPVersion);
    /// Slot 30: sends the clipped range as one datagram to AIP:APort and
    /// returns its count. Raises EOvPackageSizeTooBig when the datagram is
    /// larger than the platform allows, EOvNotAllBytesSent when it went out
    /// short, EOvSocketError for other failures.
    virtual int32_t SendTo(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer, int32_t AOffset,
                           int32_t ASize, const string& AIP, uint16_t APort,
                           TOvIPVersion AIPVersion);
    /// Slot 31: receives one datagram into VBuffer and fills APkt (reset
    /// first) with the sender and, where the socket asked for them, the
    /// destination address, interface index and hop limit; returns the count.
    /// Raises EOvSocketError on failure: 10045 for a stream socket, before
    /// anything is read (its data stays for Receive).
    virtual uint32_t ReceiveMsg(TOvStackSocketHandle ASocket, TOvBytes& VBuffer,
                                TOvPacketInfo& APkt);
    ///@{
    /// Slots 32 and 33: whether the platform offers IPv4 and IPv6 protocols.
    virtual bool SupportsIPv4();
    virtual bool SupportsIPv6();
    ///@}
    /// Slot 34: SetSocketOption(ASocket, SOL_SOCKET, SO_KEEPALIVE, 1 or 0);
    /// the times are not used here (a platform stack replaces this).
    virtual void SetKeepAliveValues(TOvStackSocketHandle ASocket, bool AEnabled, int32_t ATimeMS,
                                    int32_t AInterval);
    ///@{
    /// Slots 35 to 38: the multicast time to live (hop limit), loop-back,
    /// and leaving or joining a group. A group address that is not multicast
    /// is ignored; a failing option raises EOvSocketError, another version
    /// EOvIPVersionUnsupported.
    virtual void SetMulticastTTL(TOvStackSocketHandle AHandle, uint8_t AValue,
                                 TOvIPVersion AIPVersion);
    virtual void SetLoopBack(TOvStackSocketHandle AHandle, bool AValue, TOvIPVersion AIPVersion);
    virtual void DropMulticastMembership(TOvStackSocketHandle AHandle, const string& AGroupIP,
                                         const string& ALocalIP, TOvIPVersion AIPVersion);
    virtual void AddMulticastMembership(TOvStackSocketHandle AHandle, const string& AGroupIP,
                                        const string& ALocalIP, TOvIPVersion AIPVersion);
    ///@}
    /// Slot 39: the Internet checksum (RFC 1071) of AData in host order
    /// (written low byte first it is the checksum in network order); 0xFFFF
    /// for an empty buffer. Exact for every length: the sum keeps every carry.
    virtual uint16_t CalcCheckSum(const TOvBytes& AData);
    /// Slot 40: writes the checksum of the packet in VBuffer at AOffset, low
    /// byte first: the plain Internet checksum for IPv4, with the ICMPv6
    /// pseudo-header (the route's source address for AIP) for IPv6. The
    /// checksum field must be zero for IPv4. Raises EOvSocketError when the
    /// route query fails.
    virtual void WriteChecksum(TOvStackSocketHandle s, TOvBytes& VBuffer, int32_t AOffset,
                               const string& AIP, uint16_t APort, TOvIPVersion AIPVersion);
    /// Slot 41: appends the machine's usable unicast addresses (loopback,
    /// receive-only adapters and addresses still in duplicate detection left
    /// out) to AAddresses, adapters in system order. Raises the operating
    /// system's error (EOSError) for an unexpected answer of the platform;
    /// items added before stay.
    virtual void GetLocalAddressList(TOvStackLocalAddressList& AAddresses);

    // ---- Non-virtual services ------------------------------------------------

    /// The machine's host name (ReadHostName).
    string HostName() { return ReadHostName(); }
    /// The first IPv4 address of a freshly filled local address list, or the
    /// empty text when there is none.
    string LocalAddress() { return GetLocalAddress(); }
    /// The machine's IPv4 addresses; the list belongs to the stack and every
    /// call refills the same object (callers on several threads serialise).
    /// Raises what GetLocalAddressList raises; the list is then empty and
    /// its update closed.
    TStrings& LocalAddresses() { return GetLocalAddresses(); }
    ///@{
    /// LocalAddress and LocalAddresses under their other names.
    string GetLocalAddress();
    TStrings& GetLocalAddresses();
    ///@}
    /// Appends the machine's IPv4 addresses to AAddresses (inside
    /// BeginUpdate/EndUpdate when the machine has any address); lines
    /// already there stay. Raises what GetLocalAddressList raises, before
    /// anything is added.
    void AddLocalAddressesToList(TStrings& AAddresses);

    /// One address text for a host name or address: "LOCALHOST" (any case)
    /// is 127.0.0.1 or ::1, an IPv4 literal comes back unchanged, an IPv6
    /// literal in canonical form; anything else goes to HostByName. Raises
    /// what HostByName raises, EOvIPVersionUnsupported for another version.
    /// A text holding U+0000 raises EOvSocketError 11001, whatever precedes it.
    string ResolveHost(const string& AHost, TOvIPVersion AIPVersion);
    /// ResolveHost with a time limit: the same answers without a lookup;
    /// a lookup goes to the HostByName form with ATimeoutMS (10060 when it
    /// passes, no limit when negative).
    string ResolveHost(const string& AHost, TOvIPVersion AIPVersion, int32_t ATimeoutMS);
    /// Whether AIP is a dotted IPv4 address of four parts from 0 to 255, each
    /// read by OrvoStrToInt (blanks around a part allowed), with nothing
    /// after the fourth, not even a dot. Never raises.
    static bool IsIP(const string& AIP);
    /// The full canonical form of an IPv6 text, or empty when it is not one.
    static string MakeCanonicalIPv6Address(const string& AAddr);
    /// IsIP and a first part from 224 to 239.
    static bool IsValidIPv4MulticastGroup(const string& Value);
    /// A valid IPv6 text whose canonical form starts with "FF".
    static bool IsValidIPv6MulticastGroup(const string& Value);

    ///@{
    /// Accept, GetPeerName and GetSocketName without the IP version.
    TOvStackSocketHandle Accept(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort);
    void GetPeerName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort);
    void GetSocketName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort);
    ///@}
    /// SendTo of everything from AOffset to the end of the buffer.
    int32_t SendTo(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer, int32_t AOffset,
                   const string& AIP, uint16_t APort, TOvIPVersion AIPVersion);

    /// Returns AResult; when it is -1 raises the exception for the calling
    /// thread's last error (WSGetLastError) instead.
    int32_t CheckForSocketError(int32_t AResult);
    /// As above, but a last error listed in AIgnore is returned (the code,
    /// not -1) instead of raised.
    int32_t CheckForSocketError(int32_t AResult, std::span<const int32_t> AIgnore);
    /// As above, with the ignored codes as a list.
    int32_t CheckForSocketError(int32_t AResult, std::initializer_list<int32_t> AIgnore) {
        return CheckForSocketError(AResult,
                                   std::span<const int32_t>(AIgnore.begin(), AIgnore.size()));
    }
    /// Raises the exception for WSGetLastError. Never returns.
    [[noreturn]] void RaiseLastSocketError();
    /// Raises EOvIPVersionUnsupported. Never returns.
    [[noreturn]] static void IPVersionUnsupported();

private:
    /// RaiseSocketError, and EOvSocketError should an override return.
    [[noreturn]] void RaiseFor(int32_t AErr);

    std::unique_ptr<TStringList> FLocalAddresses;
};

// ---- Socket sets ----------------------------------------------------------------

class TOvSocketList;

/// A class reference to TOvSocketList or a descendant: its name, its
/// constructor and its class-level Select (slot 8).
struct TOvSocketListClass {
    /// The signature of a class's Select (slot 8).
    using TSelect = bool (*)(TOvSocketList* AReadList, TOvSocketList* AWriteList,
                             TOvSocketList* AExceptList, int32_t ATimeout);

    /// The class's name (StaticClassName); null in an empty reference.
    const char16_t* ClassName = nullptr;
    /// Creates an empty set of the class; null in an empty reference.
    std::unique_ptr<TOvSocketList> (*Create)() = nullptr;
    /// The class's Select; null in an empty reference.
    TSelect SelectOf = nullptr;

    /// True when the reference names a class.
    explicit operator bool() const noexcept { return Create != nullptr; }
    /// The referenced class's Select: waits on up to three sets of that class
    /// (null for none) as TOvSocketList::Select of the class describes.
    /// Raises EOvStackError when the reference is empty.
    bool Select(TOvSocketList* AReadList, TOvSocketList* AWriteList, TOvSocketList* AExceptList,
                int32_t ATimeout = -2) const;
    /// The class reference of socket-list class T (created with its default
    /// constructor; its Select is T::Select).
    template <class T> static TOvSocketListClass Of() {
        return {T::StaticClassName(), [] { return std::unique_ptr<TOvSocketList>(new T()); },
                [](TOvSocketList* AReadList, TOvSocketList* AWriteList, TOvSocketList* AExceptList,
                   int32_t ATimeout) {
                    return T::Select(AReadList, AWriteList, AExceptList, ATimeout);
                }};
    }
};

/// A thread-safe set of socket handles that can be waited on. Every
/// operation that touches the handles holds the list's re-entrant lock;
/// waits work on copies and hold no lock. Abstract operations raise
/// EAbstractError here.
///
/// A wait runs on a copy of the set, so a handle that another thread closes
/// and reopens while the wait runs can be a different socket by the time
/// the wait returns: the kernel reuses descriptor numbers as the platform
/// reuses handles. (A socket of the Windows Sockets module closed during a
/// wait for reading ends it with 10038; one made at the same number
/// afterwards is still another socket.) Remove a handle from every shared
/// set before closing it.
class TOvSocketList {
public:
    TOvSocketList();
    virtual ~TOvSocketList();
    TOvSocketList(const TOvSocketList&) = delete;
    TOvSocketList& operator=(const TOvSocketList&) = delete;

    /// The class name, as the class reference reports it.
    static const char16_t* StaticClassName() { return u"TOvSocketList"; }

    /// A new, empty set of the class in GSocketListClass; the caller owns
    /// it. Raises EOvStackError when no class is registered.
    static std::unique_ptr<TOvSocketList> CreateSocketList();

    ///@{
    /// Take and release the list's re-entrant lock, to keep the set unchanged
    /// across several calls; each Lock needs its Unlock on the same thread.
    void Lock();
    void Unlock();
    ///@}

    /// The handle at AIndex.
    TOvStackSocketHandle Items(int32_t AIndex) { return GetItem(AIndex); }

    /// Appends a handle (duplicates are kept).
    virtual void Add(TOvStackSocketHandle AHandle);
    /// A copy of the set, owned by the caller.
    virtual std::unique_ptr<TOvSocketList> Clone();
    /// The number of handles in the set.
    virtual int32_t Count();
    /// Removes one occurrence; a handle not present changes nothing.
    virtual void Remove(TOvStackSocketHandle AHandle);
    /// Empties the set.
    virtual void Clear();
    /// Whether the set holds the handle.
    virtual bool ContainsSocket(TOvStackSocketHandle AHandle);
    /// Waits until a handle of the set is readable or ATimeout milliseconds
    /// pass (-2: no limit); the set is not changed. True when one is ready.
    virtual bool SelectRead(int32_t ATimeout = -2);
    /// As SelectRead; when true, VSocketList (created when null, owned by the
    /// caller) receives the readable handles only. When false it is left.
    virtual bool SelectReadList(TOvSocketList*& VSocketList, int32_t ATimeout = -2);

    /// Waits on up to three sets (null for none). The base class does nothing
    /// and returns false; a platform class hides this with its own. Through
    /// the registered class, call GSocketListClass.Select: it reaches the
    /// registered class's own.
    static bool Select(TOvSocketList* AReadList, TOvSocketList* AWriteList,
                       TOvSocketList* AExceptList, int32_t ATimeout = -2);

protected:
    /// Items: the handle at AIndex; a platform class raises for an index outside the set.
    virtual TOvStackSocketHandle GetItem(int32_t AIndex);

private:
    std::unique_ptr<TOvCriticalSection> FLock;
};

/// Holds a socket list's lock for a scope (Lock on construction, Unlock on
/// destruction).
class TOvSocketListLock {
public:
    /// Takes AList's lock; the destructor gives it back.
    explicit TOvSocketListLock(TOvSocketList& AList) : FList(AList) { FList.Lock(); }
    ~TOvSocketListLock() { FList.Unlock(); }
    TOvSocketListLock(const TOvSocketListLock&) = delete;
    TOvSocketListLock& operator=(const TOvSocketListLock&) = delete;

private:
    TOvSocketList& FList;
};

/// The class CreateSocketList instantiates; empty until a stack unit
/// registers its class.
extern TOvSocketListClass GSocketListClass;

/// Serves a file over a connected socket; returns the bytes sent (0 on any
/// failure; never raises).
using TOvServeFile = int64_t (*)(TOvStackSocketHandle ASocket, const string& AFileName);
/// The platform's file-serving routine, set by the stack unit's start-up.
extern TOvServeFile GServeFileProc;

/// The stack object; present while at least one usage reference is held.
extern TOvStack* GStack;
/// The class GStack is created from.
extern TOvStackClass GRegisteredStackClass;
/// The number of usage references held.
extern uint32_t GStackUsageCount;
/// Guards the count and the creation and destruction of GStack. Created by
/// the unit's start-up and never freed.
extern TOvCriticalSection* GStackCriticalSection;

/// Stores the class for stacks created later. No lock, no check.
void SetStackClass(TOvStackClass AStackClass);

/// Holds one stack usage reference for its lifetime, so GStack exists while
/// it lives: IncUsage on construction (what IncUsage raises then passes on,
/// and no reference is held), DecUsage when it goes (a failure of the
/// stack's destructor then ends the program, as a destructor cannot raise).
class TOvStackUsage {
public:
    TOvStackUsage() { TOvStack::IncUsage(); }
    ~TOvStackUsage() { TOvStack::DecUsage(); }
    TOvStackUsage(const TOvStackUsage&) = delete;
    TOvStackUsage& operator=(const TOvStackUsage&) = delete;
};

} // namespace Orvo

OV_DECLARE_UNIT_STEPS(OvStack)
