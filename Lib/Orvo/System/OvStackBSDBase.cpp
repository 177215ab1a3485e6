//===- Orvo/System/OvStackBSDBase.cpp - The BSD common layer of the stack -----===//
#include "Orvo/System/OvStackBSDBase.h"

#include "Orvo/System/OvGlobalStrings.h"
#include "Orvo/System/OvStackConsts.h"

#include <cstring>

namespace Orvo {

// Supplies the platform-neutral half of a socket stack: calls that take buffers, IP versions or
// integers are turned into calls on raw virtual primitives that a platform subclass overrides. The
// flow is downward: a public slot checks the version, picks a pointer and a length or an option
// level, and then calls one primitive. Failures come back as exceptions, raised either here or
// inside the primitive. Address texts and raw records are converted in both directions, with the
// records in network byte order. The one shared variable of the layer, GBSDStack, is set by the
// constructor and cleared by the destructor.
const int32_t OvIPFamily[2] = {2, 23};
TOvStackBSDBase* GBSDStack = nullptr;

namespace {

// The family of a version; any other version raises before the table is read.
int32_t FamilyOf(TOvIPVersion AIPVersion) {
    if (AIPVersion != Ov_IPv4 && AIPVersion != Ov_IPv6) {
        TOvStack::IPVersionUnsupported();
    }
    // The version is itself the index into the two-entry table, so the check above also keeps the
    // read within bounds. Ov_IPv4 gives 2 and Ov_IPv6 gives 23.
    return OvIPFamily[AIPVersion];
}

// The length of the 32-bit option value passed to the raw primitives.
constexpr int32_t kIntOptionLength = sizeof(int32_t);

} // namespace

TOvStackBSDBase::TOvStackBSDBase() {
    // A later stack replaces an earlier one here, and the earlier one is not put back when the
    // later one is destroyed.
    GBSDStack = this;
}

TOvStackBSDBase::~TOvStackBSDBase() {
    // A cleared variable never points at a freed stack.
    if (GBSDStack == this) {
        GBSDStack = nullptr;
    }
}

// ---- Bodies for slots of TOvStack ---------------------------------------------

TOvStackSocketHandle TOvStackBSDBase::NewSocketHandle(int32_t ASocketType, int32_t AProtocol,
                                                      TOvIPVersion AIPVersion, bool ANonBlocking) {
    const TOvStackSocketHandle Result =
        WSSocket(FamilyOf(AIPVersion), ASocketType, AProtocol, ANonBlocking);
    // WSSocket hands back the invalid value without raising, so the error is raised here, before
    // another socket call can replace the last error.
    if (Result == Ov_INVALID_SOCKET) {
        RaiseLastSocketError();
    }
    return Result;
}

int32_t TOvStackBSDBase::Receive(TOvStackSocketHandle ASocket, TOvBytes& VBuffer) {
    uint8_t Scratch = 0;
    // An empty buffer may have a null data pointer, so the address of a local byte is passed
    // instead. The length is then 0, so nothing is written to that byte.
    void* Target = VBuffer.empty() ? &Scratch : VBuffer.data();
    return CheckForSocketError(WSRecv(ASocket, Target, OrvoLength(VBuffer), 0));
}

int32_t TOvStackBSDBase::Send(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer,
                              int32_t AOffset, int32_t ASize) {
    // The count is the part of the requested range that lies inside the buffer. It must be known
    // before the buffer is indexed, because AOffset may equal the buffer's length when nothing is
    // left to send.
    const int32_t Count = OrvoLength(ABuffer, ASize, AOffset);
    if (Count > 0) {
        return WSSend(ASocket, &ABuffer[static_cast<size_t>(AOffset)], Count, 0);
    }
    const uint8_t Scratch = 0;
    // An empty range still reaches the platform, so a bad socket is noticed even when there are no
    // bytes to send.
    return WSSend(ASocket, &Scratch, 0, 0);
}

int32_t TOvStackBSDBase::ReceiveFrom(TOvStackSocketHandle ASocket, TOvBytes& VBuffer, string& VIP,
                                     uint16_t& VPort, TOvIPVersion& VIPVersion) {
    uint8_t Scratch = 0;
    void* Target = VBuffer.empty() ? &Scratch : VBuffer.data();
    // RecvFrom reports failure by its result, not by raising, so the check belongs here. The
    // sender's address is written by the primitive itself.
    return CheckForSocketError(
        RecvFrom(ASocket, Target, OrvoLength(VBuffer), 0, VIP, VPort, VIPVersion));
}

int32_t TOvStackBSDBase::SendTo(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer,
                                int32_t AOffset, int32_t ASize, const string& AIP, uint16_t APort,
                                TOvIPVersion AIPVersion) {
    const int32_t Count = OrvoLength(ABuffer, ASize, AOffset);
    if (Count > 0) {
        WSSendTo(ASocket, &ABuffer[static_cast<size_t>(AOffset)], Count, 0, AIP, APort, AIPVersion);
    } else {
        const uint8_t Scratch = 0;
        // A datagram without payload is a real packet in UDP, so an empty range is sent and not
        // skipped.
        WSSendTo(ASocket, &Scratch, 0, 0, AIP, APort, AIPVersion);
    }
    // WSSendTo returns nothing and has to raise on a partial send. That duty of the override is
    // what makes Count the true number of bytes sent.
    return Count;
}

void TOvStackBSDBase::GetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel,
                                      int32_t AOptName, int32_t& AOptVal) {
    // The zero matters for options that fill fewer than four bytes: on a little-endian machine a
    // single byte 1 written here still reads as the integer 1.
    int32_t Value = 0;
    int32_t Length = kIntOptionLength;
    // The five-argument call selects the raw overload, not this method. AOptVal is assigned only
    // afterwards, so a call that raises leaves the caller's variable alone.
    GetSocketOption(ASocket, ALevel, AOptName, &Value, Length);
    AOptVal = Value;
}

void TOvStackBSDBase::SetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel,
                                      int32_t AOptName, int32_t AOptVal) {
    const int32_t Value = AOptVal;
    // Five arguments again select the raw overload. The length is always 4, so an option that
    // expects a structure must go to that overload directly.
    SetSocketOption(ASocket, ALevel, AOptName, &Value, kIntOptionLength);
}

namespace {

// The level and option of a per-version setting; any other version raises.
void LevelAndOption(TOvIPVersion AIPVersion, int32_t AIPv4Option, int32_t AIPv6Option,
                    int32_t& VLevel, int32_t& VOption) {
    // Both known versions return from inside the switch, which leaves the raise below it for other
    // values. For Ov_IPv6 the level becomes 41, for Ov_IPv4 it becomes 0.
    switch (AIPVersion) {
    case Ov_IPv4:
        VLevel = Ov_IPPROTO_IP;
        VOption = AIPv4Option;
        return;
    case Ov_IPv6:
        VLevel = Ov_IPPROTO_IPV6;
        VOption = AIPv6Option;
        return;
    }
    TOvStack::IPVersionUnsupported();
}

} // namespace

void TOvStackBSDBase::SetMulticastTTL(TOvStackSocketHandle AHandle, uint8_t AValue,
                                      TOvIPVersion AIPVersion) {
    int32_t Level = 0;
    int32_t Option = 0;
    // A hop limit for Ov_IPv6 ends up as level 41, option 10. The byte is then widened to the
    // 32-bit value that the integer overload writes, so the range stays 0 to 255.
    LevelAndOption(AIPVersion, Ov_IP_MULTICAST_TTL, Ov_IPV6_MULTICAST_HOPS, Level, Option);
    SetSocketOption(AHandle, Level, Option, AValue);
}

void TOvStackBSDBase::SetLoopBack(TOvStackSocketHandle AHandle, bool AValue,
                                  TOvIPVersion AIPVersion) {
    int32_t Level = 0;
    int32_t Option = 0;
    LevelAndOption(AIPVersion, Ov_IP_MULTICAST_LOOP, Ov_IPV6_MULTICAST_LOOP, Level, Option);
    SetSocketOption(AHandle, Level, Option, AValue ? 1 : 0);
}

// The IPv4 and IPv6 option numbers of joining and leaving coincide, so the
// option is chosen without regard to the version.
static_assert(Ov_IP_ADD_MEMBERSHIP == Ov_IPV6_ADD_MEMBERSHIP);
static_assert(Ov_IP_DROP_MEMBERSHIP == Ov_IPV6_DROP_MEMBERSHIP);

void TOvStackBSDBase::DropMulticastMembership(TOvStackSocketHandle AHandle, const string& AGroupIP,
                                              const string& ALocalIP, TOvIPVersion AIPVersion) {
    // The IPv4 constant serves both versions, which holds only as long as the assertions above do.
    MembershipSockOpt(AHandle, AGroupIP, ALocalIP, Ov_IP_DROP_MEMBERSHIP, AIPVersion);
}

void TOvStackBSDBase::AddMulticastMembership(TOvStackSocketHandle AHandle, const string& AGroupIP,
                                             const string& ALocalIP, TOvIPVersion AIPVersion) {
    MembershipSockOpt(AHandle, AGroupIP, ALocalIP, Ov_IP_ADD_MEMBERSHIP, AIPVersion);
}

void TOvStackBSDBase::MembershipSockOpt(TOvStackSocketHandle AHandle, const string& AGroupIP,
                                        const string& ALocalIP, int32_t ASockOpt,
                                        TOvIPVersion AIPVersion) {
    switch (AIPVersion) {
    case Ov_IPv4: {
        // The group is tested before any conversion, so a rejected group also hides a malformed
        // ALocalIP. Callers get no sign that nothing was joined or left.
        if (!IsValidIPv4MulticastGroup(AGroupIP)) {
            return;
        }
        TOvIPMreq Request{};
        TranslateStringToTInAddr(AGroupIP, &Request.IMRMultiAddr, Ov_IPv4);
        TranslateStringToTInAddr(ALocalIP, &Request.IMRInterface, Ov_IPv4);
        SetSocketOption(AHandle, Ov_IPPROTO_IP, ASockOpt, &Request,
                        static_cast<int32_t>(sizeof(Request)));
        return;
    }
    case Ov_IPv6: {
        if (!IsValidIPv6MulticastGroup(AGroupIP)) {
            return;
        }
        // Interface 0 is the platform's default; the local address is not used.
        TOvIPv6Mreq Request{};
        TranslateStringToTInAddr(AGroupIP, &Request.ipv6mr_multiaddr, Ov_IPv6);
        Request.ipv6mr_interface = 0;
        SetSocketOption(AHandle, Ov_IPPROTO_IPV6, ASockOpt, &Request,
                        static_cast<int32_t>(sizeof(Request)));
        return;
    }
    }
    IPVersionUnsupported();
}

// ---- The primitives ---------------------------------------------------------------

int32_t TOvStackBSDBase::WSCloseSocket(TOvStackSocketHandle) {
    // These bodies stand in for pure virtual functions: a subclass that omits one still compiles
    // and can be constructed, and the gap shows only when the slot is called. AbstractError must
    // not return, since the functions with a result have no return statement.
    AbstractError();
}
int32_t TOvStackBSDBase::WSRecv(TOvStackSocketHandle, void*, int32_t, int32_t) {
    AbstractError();
}
int32_t TOvStackBSDBase::WSSend(TOvStackSocketHandle, const void*, int32_t, int32_t) {
    AbstractError();
}
int32_t TOvStackBSDBase::WSShutdown(TOvStackSocketHandle, int32_t) {
    AbstractError();
}
bool TOvStackBSDBase::CheckIPVersionSupport(TOvIPVersion) {
    AbstractError();
}
void TOvStackBSDBase::GetSocketOption(TOvStackSocketHandle, int32_t, int32_t, void*, int32_t&) {
    AbstractError();
}
void TOvStackBSDBase::SetSocketOption(TOvStackSocketHandle, int32_t, int32_t, const void*,
                                      int32_t) {
    AbstractError();
}
uint16_t TOvStackBSDBase::WSGetServByName(const string&) {
    AbstractError();
}
void TOvStackBSDBase::AddServByPortToList(uint16_t, TStrings&) {
    AbstractError();
}
int32_t TOvStackBSDBase::RecvFrom(TOvStackSocketHandle, void*, int32_t, int32_t, string&, uint16_t&,
                                  TOvIPVersion&) {
    AbstractError();
}
void TOvStackBSDBase::WSSendTo(TOvStackSocketHandle, const void*, int32_t, int32_t, const string&,
                               uint16_t, TOvIPVersion) {
    AbstractError();
}
TOvStackSocketHandle TOvStackBSDBase::WSSocket(int32_t, int32_t, int32_t, bool) {
    AbstractError();
}
void TOvStackBSDBase::SetBlocking(TOvStackSocketHandle, bool) {
    AbstractError();
}
bool TOvStackBSDBase::WouldBlock(int32_t) {
    AbstractError();
}

std::unique_ptr<TStrings> TOvStackBSDBase::WSGetServByPort(uint16_t APortNumber) {
    // The list is freed by its owner should the filler raise.
    auto Result = std::make_unique<TStringList>();
    // The filler decides what an unknown port means. The Windows one raises, so there the caller
    // gets an exception and not an empty list.
    AddServByPortToList(APortNumber, *Result);
    return Result;
}

// ---- Address texts ----------------------------------------------------------------

namespace {

// Writes one to three digits without leading zeros. The tens digit is tested against the whole
// value, so 207 keeps its inner zero and gives 2, 0, 7, while 7 gives a single digit.
void AppendDecimal(string& VText, uint8_t AValue) {
    if (AValue >= 100) {
        VText += static_cast<char16_t>(u'0' + AValue / 100);
    }
    if (AValue >= 10) {
        VText += static_cast<char16_t>(u'0' + AValue / 10 % 10);
    }
    VText += static_cast<char16_t>(u'0' + AValue % 10);
}

// Upper-case hexadecimal with at least one digit and no leading zeros.
void AppendHex(string& VText, uint16_t AValue) {
    // Finds the highest non-zero group of four bits. 0x01A0 stops at shift 8 and prints 1A0; for 0
    // the search ends at shift 0, so one digit is still printed.
    int Shift = 12;
    while (Shift > 0 && (AValue >> Shift) == 0) {
        Shift -= 4;
    }
    for (; Shift >= 0; Shift -= 4) {
        VText += OvHexDigits[(AValue >> Shift) & 0xF];
    }
}

} // namespace

string TOvStackBSDBase::TranslateTInAddrToString(const void* AInAddr, TOvIPVersion AIPVersion) {
    string Result;
    TranslateTInAddrToString(AInAddr, AIPVersion, Result);
    return Result;
}

void TOvStackBSDBase::TranslateTInAddrToString(const void* AInAddr, TOvIPVersion AIPVersion,
                                               string& VText) {
    switch (AIPVersion) {
    case Ov_IPv4: {
        TOvIn4Addr Address;
        // Copying the record avoids any alignment demand on AInAddr, which may point into the
        // middle of a larger structure.
        std::memcpy(&Address, AInAddr, sizeof(Address));
        const uint8_t Bytes[4] = {Address.S_un_b.s_b1, Address.S_un_b.s_b2, Address.S_un_b.s_b3,
                                  Address.S_un_b.s_b4};
        VText.clear();
        // Fifteen characters hold the longest text, 255.255.255.255.
        VText.reserve(15);
        for (int I = 0; I < 4; ++I) {
            if (I > 0) {
                VText += u'.';
            }
            AppendDecimal(VText, Bytes[I]);
        }
        return;
    }
    case Ov_IPv6: {
        TOvIPv6Address Words;
        std::memcpy(Words.data(), AInAddr, sizeof(Words));
        // The record holds network order, so the bytes FE 80 read as 0x80FE on a little-endian
        // machine and must be swapped to 0xFE80 before printing.
        Words = NetworkToHost(Words);
        VText.clear();
        // Eight groups of four digits and seven colons make 39 characters.
        VText.reserve(39);
        for (size_t I = 0; I < Words.size(); ++I) {
            if (I > 0) {
                VText += u':';
            }
            AppendHex(VText, Words[I]);
        }
        return;
    }
    }
    IPVersionUnsupported();
}

void TOvStackBSDBase::TranslateStringToTInAddr(const string& AIP, void* AInAddr,
                                               TOvIPVersion AIPVersion) {
    switch (AIPVersion) {
    case Ov_IPv4: {
        // Fetch cuts the leading part off its argument on each pass, so it works on a copy of AIP.
        // The bytes are gathered in a local array and copied out together once all four have been
        // converted.
        string Rest = AIP;
        uint8_t Bytes[4];
        for (uint8_t& Byte : Bytes) {
            // Only the low 8 bits are kept: 256 is stored as 0.
            Byte = static_cast<uint8_t>(OrvoStrToInt(Fetch(Rest, u".")) & 0xFF);
        }
        std::memcpy(AInAddr, Bytes, sizeof(Bytes));
        return;
    }
    case Ov_IPv6: {
        TOvIPv6Address Words;
        IPv6ToOvIPv6Address(AIP, Words);
        // The parser yields words in host order while the record needs network order. A text that
        // raises does so before AInAddr is written.
        Words = HostToNetwork(Words);
        std::memcpy(AInAddr, Words.data(), sizeof(Words));
        return;
    }
    }
    IPVersionUnsupported();
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvStackBSDBase)

void Orvo::OvStackBSDBaseInitialization() {
    // This unit has nothing of its own to set up; the call only moves its lifecycle forward, and
    // the same holds for the shutdown step below.
    if (!OvStackBSDBaseLifecycle().BeginStartUp()) {
        return;
    }
}

void Orvo::OvStackBSDBaseFinalization() {
    if (!OvStackBSDBaseLifecycle().BeginShutdown()) {
        return;
    }
}
