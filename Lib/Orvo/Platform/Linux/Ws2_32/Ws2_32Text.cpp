//===- Orvo/Platform/Linux/Ws2_32/Ws2_32Text.cpp - WS2_32 address text, databases, providers -===//
//
// inet_addr and inet_ntoa, WSAAddressToString and WSAStringToAddress, the
// host/service/protocol records in per-thread storage, gethostname and
// WSAEnumProtocols. Windows side: no POSIX header.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/Linux/Ws2_32/Ws2_32Internal.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace Orvo::Win {

using namespace Detail;

namespace {

// Turns socket addresses into text and back, and answers host, service, protocol and provider
// queries in the form Winsock callers expect. Text is parsed here for IPv4 and handed to Bridge
// for IPv6; parsers work on plain 8-bit text, so the wide entry points narrow their input first.
// Database lookups fill a local Bridge record, map its error to a WSA code, then copy it into
// per-thread storage whose pointers go back to the caller. Apart from inet_addr, inet_ntoa and the
// small value helpers, the public calls must pass EnterStarted before doing any work.
bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

/// One number of dotted IPv4 text: decimal, octal (leading 0) or hex (0x).
/// Advances APos; false when there is no number or it exceeds 32 bits.
bool ParsePart(std::string_view AText, size_t& APos, uint64_t& AValue) {
    uint32_t Base = 10;
    // The prefix is skipped before Start is taken, so "0x" with nothing after it counts as having
    // no digits and fails.
    if (APos + 1 < AText.size() && AText[APos] == '0' &&
        (AText[APos + 1] == 'x' || AText[APos + 1] == 'X')) {
        Base = 16;
        APos += 2;
    } else if (APos < AText.size() && AText[APos] == '0') {
        // The leading 0 is not skipped: it is read as an octal digit, which lets a plain "0" parse
        // as zero.
        Base = 8;
    }
    const size_t Start = APos;
    AValue = 0;
    for (; APos < AText.size(); ++APos) {
        const char C = AText[APos];
        uint32_t Digit = 0;
        if (IsDigit(C)) {
            Digit = static_cast<uint32_t>(C - '0');
        } else if (Base == 16 && ((C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'))) {
            Digit = static_cast<uint32_t>((C | 0x20) - 'a' + 10);
        } else {
            break;
        }
        // Reached only by 8 or 9 in an octal part, so "08" makes the whole text invalid instead of
        // ending the number there.
        if (Digit >= Base) {
            return false;
        }
        AValue = AValue * Base + Digit;
        // Checked after each digit, which keeps the 64-bit accumulator from wrapping however long
        // the text is.
        if (AValue > 0xFFFFFFFFu) {
            return false;
        }
    }
    // Stopping at a foreign character is not an error here; the caller decides whether what stands
    // at APos is acceptable.
    return APos > Start;
}

/// Dotted IPv4 text in its 1- to 4-part forms, as a host-order value.
/// AAllowTrail: text after a space or tab is ignored (inet_addr).
bool ParseIpv4(std::string_view AText, bool AAllowTrail, uint32_t& AResult) {
    uint64_t Parts[4] = {};
    size_t Count = 0;
    size_t Pos = 0;
    for (;;) {
        // Rejects a fifth part, and also a trailing or doubled dot, since ParsePart then finds no
        // digits.
        if (Count == 4 || !ParsePart(AText, Pos, Parts[Count])) {
            return false;
        }
        ++Count;
        if (Pos < AText.size() && AText[Pos] == '.') {
            ++Pos;
            continue;
        }
        break;
    }
    if (Pos < AText.size() && !(AAllowTrail && (AText[Pos] == ' ' || AText[Pos] == '\t'))) {
        return false;
    }
    uint64_t Value = 0;
    // Every part but the last is one byte, placed from the top down. For "10.1.258" this gives 10
    // << 24 and 1 << 16; the last part, 258, then fills the low 16 bits, and the result is
    // 10.1.1.2.
    for (size_t I = 0; I + 1 < Count; ++I) {
        if (Parts[I] > 0xFF) {
            return false;
        }
        Value |= Parts[I] << (24 - 8 * I);
    }
    // The last part covers all bytes the earlier ones left: 32 bits when it stands alone, 24, 16
    // or 8 bits after one, two or three others. Count is at least 1 here, so the subtraction
    // cannot wrap.
    const uint64_t LastLimit = 0xFFFFFFFFu >> (8 * (Count - 1));
    if (Parts[Count - 1] > LastLimit) {
        return false;
    }
    AResult = static_cast<uint32_t>(Value | Parts[Count - 1]);
    return true;
}

/// A decimal number up to ALimit with no sign and at least one digit.
bool ParseDecimal(std::string_view AText, uint64_t ALimit, uint64_t& AValue) {
    // Ten digits are enough for 4294967295, the largest limit in use, and cannot overflow 64 bits.
    // Leading zeros count towards the ten.
    if (AText.empty() || AText.size() > 10) {
        return false;
    }
    AValue = 0;
    for (const char C : AText) {
        if (!IsDigit(C)) {
            return false;
        }
        AValue = AValue * 10 + static_cast<uint64_t>(C - '0');
    }
    return AValue <= ALimit;
}

// Reads "address" or "address:port". A missing port gives 0, but a colon with nothing after it
// fails, because ParseDecimal wants at least one digit. AOut is written only once both pieces have
// parsed.
bool ParseSockAddrIn(std::string_view AText, sockaddr_in& AOut) {
    uint64_t Port = 0;
    const size_t Colon = AText.find(':');
    if (Colon != std::string_view::npos) {
        if (!ParseDecimal(AText.substr(Colon + 1), 0xFFFF, Port)) {
            return false;
        }
        AText = AText.substr(0, Colon);
    }
    uint32_t Address = 0;
    if (!ParseIpv4(AText, false, Address)) {
        return false;
    }
    AOut = {};
    AOut.sin_family = AF_INET;
    AOut.sin_port = htons(static_cast<u_short>(Port));
    AOut.sin_addr.SetS_addr(htonl(Address));
    return true;
}

// Reads IPv6 text with an optional "%scope" and, in the bracketed form, an optional port.
// "[fe80::1%3]:80" yields port 80, then scope 3, then the address "fe80::1". Without brackets no
// port can be given, as a colon belongs to the address.
bool ParseSockAddrIn6(std::string_view AText, sockaddr_in6& AOut) {
    uint64_t Port = 0;
    if (!AText.empty() && AText.front() == '[') {
        const size_t Close = AText.find(']');
        if (Close == std::string_view::npos) {
            return false;
        }
        const std::string_view After = AText.substr(Close + 1);
        // After the bracket there may be nothing, or a colon with a valid port; anything else
        // fails.
        if (!After.empty() &&
            (After.front() != ':' || !ParseDecimal(After.substr(1), 0xFFFF, Port))) {
            return false;
        }
        AText = AText.substr(1, Close - 1);
    }
    uint64_t Scope = 0;
    const size_t Percent = AText.find('%');
    if (Percent != std::string_view::npos) {
        // The scope must be a number; an interface name after the percent sign is rejected.
        if (!ParseDecimal(AText.substr(Percent + 1), 0xFFFFFFFFu, Scope)) {
            return false;
        }
        AText = AText.substr(0, Percent);
    }
    // Bridge takes a pointer without a length, so the view, which may end in the middle of the
    // caller's string, is copied and terminated. The size check leaves one byte for the
    // terminator.
    char Address[64];
    if (AText.empty() || AText.size() >= sizeof Address) {
        return false;
    }
    std::memcpy(Address, AText.data(), AText.size());
    Address[AText.size()] = 0;
    AOut = {};
    if (!Bridge::TextToIpv6(Address, AOut.sin6_addr.Byte)) {
        return false;
    }
    AOut.sin6_family = AF_INET6;
    AOut.sin6_port = htons(static_cast<u_short>(Port));
    AOut.sin6_scope_id = static_cast<u_long>(Scope);
    return true;
}

// Shared by the 8-bit and wide forms of WSAStringToAddress. The pointers, the family and the
// buffer size are checked before the text is parsed, so a short buffer is reported even when the
// text is invalid too.
int32_t StringToAddress(std::string_view AText, int32_t AFamily, sockaddr* AAddress,
                        int32_t* AAddressLength) {
    if (!AAddress || !AAddressLength) {
        return Fail(WSAEFAULT);
    }
    const int32_t Needed = AFamily == AF_INET    ? int32_t{sizeof(sockaddr_in)}
                           : AFamily == AF_INET6 ? int32_t{sizeof(sockaddr_in6)}
                                                 : 0;
    if (Needed == 0) {
        return Fail(WSAEINVAL);
    }
    // The size needed is written back, so the caller can retry with a larger buffer.
    if (*AAddressLength < Needed) {
        *AAddressLength = Needed;
        return Fail(WSAEFAULT);
    }
    if (AFamily == AF_INET) {
        // Parsing goes into a local, so the caller's buffer stays untouched when the text is bad.
        sockaddr_in Result;
        if (!ParseSockAddrIn(AText, Result)) {
            return Fail(WSAEINVAL);
        }
        std::memcpy(AAddress, &Result, sizeof Result);
    } else {
        sockaddr_in6 Result;
        if (!ParseSockAddrIn6(AText, Result)) {
            return Fail(WSAEINVAL);
        }
        std::memcpy(AAddress, &Result, sizeof Result);
    }
    *AAddressLength = Needed;
    return 0;
}

/// The text of a socket address into AText (at least 64 bytes); false for a
/// family other than IPv4 and IPv6 or a short address.
bool AddressText(const sockaddr* AAddress, DWORD ALength, char* AText, size_t ASize) {
    // The length is unsigned here but signed in FamilyOf; capping it keeps a huge value from
    // turning negative. The size tests below still use the full ALength.
    const int32_t Family =
        FamilyOf(AAddress, static_cast<int32_t>(ALength > 0x7FFF ? 0x7FFF : ALength));
    if (Family == AF_INET && ALength >= sizeof(sockaddr_in)) {
        sockaddr_in A;
        std::memcpy(&A, AAddress, sizeof A);
        const uint8_t* B = A.sin_addr.S_un_b;
        // Port 0 means no port and is left out, matching the parser, which reads a missing port as
        // 0.
        if (A.sin_port) {
            std::snprintf(AText, ASize, "%u.%u.%u.%u:%u", B[0], B[1], B[2], B[3],
                          ntohs(A.sin_port));
        } else {
            std::snprintf(AText, ASize, "%u.%u.%u.%u", B[0], B[1], B[2], B[3]);
        }
        return true;
    }
    if (Family == AF_INET6 && ALength >= sizeof(sockaddr_in6)) {
        sockaddr_in6 A;
        std::memcpy(&A, AAddress, sizeof A);
        char Address[64];
        if (!Bridge::Ipv6ToText(A.sin6_addr.Byte, Address, sizeof Address)) {
            return false;
        }
        char Scope[16] = "";
        if (A.sin6_scope_id) {
            // A percent sign, up to ten digits and the terminator take 12 of the 16 bytes.
            std::snprintf(Scope, sizeof Scope, "%%%u", A.sin6_scope_id);
        }
        // Brackets are added only with a port, to separate its colon from those of the address:
        // "[fe80::1%3]:80" against "fe80::1%3".
        if (A.sin6_port) {
            std::snprintf(AText, ASize, "[%s%s]:%u", Address, Scope, ntohs(A.sin6_port));
        } else {
            std::snprintf(AText, ASize, "%s%s", Address, Scope);
        }
        return true;
    }
    return false;
}

/// UTF-16 text as 8-bit text; false when it holds a character beyond ASCII or
/// is too long.
bool NarrowAscii(const WCHAR* AText, char* AOut, size_t ASize) {
    size_t I = 0;
    for (; AText[I]; ++I) {
        // The second test keeps a byte for the terminator: a 64-byte buffer takes at most 63
        // characters. On failure AOut may be partly filled and unterminated, so it must not be
        // used.
        if (AText[I] >= 0x80 || I + 1 >= ASize) {
            return false;
        }
        AOut[I] = static_cast<char>(AText[I]);
    }
    AOut[I] = 0;
    return true;
}

// ---- Per-thread records ------------------------------------------------------------

struct THostStorage {
    // Once linked, Host points into the arrays and the record beside it. Copying this struct would
    // leave the copy pointing at the original.
    hostent Host;
    // The extra slot in each list is for the null pointer that ends it.
    char* Aliases[Bridge::kDbMaxAliases + 1];
    char* Addresses[Bridge::kDbMaxAddresses + 1];
    Bridge::TDbRecord Record;
};

// Same layout as the host storage: Service points into Aliases and Record, so the three must stay
// together.
struct TServiceStorage {
    servent Service;
    char* Aliases[Bridge::kDbMaxAliases + 1];
    Bridge::TDbRecord Record;
};

struct TProtocolStorage {
    protoent Protocol;
    char* Aliases[Bridge::kDbMaxAliases + 1];
    Bridge::TDbRecord Record;
};

// Each thread has one result of each kind, owned by this module and not freed by the caller.
// gethostbyname and gethostbyaddr share tHost, so either one overwrites what the other returned.
thread_local THostStorage tHost;
thread_local TServiceStorage tService;
thread_local TProtocolStorage tProtocol;
thread_local char tNtoa[16];

// Returns true for a successful lookup; otherwise it passes the matching WSA code to Fail, so
// callers have only to return null.
bool LookupSucceeded(Bridge::TLookupError AError) {
    switch (AError) {
    case Bridge::TLookupError::None:
        return true;
    case Bridge::TLookupError::HostNotFound:
        Fail(WSAHOST_NOT_FOUND);
        break;
    case Bridge::TLookupError::TryAgain:
        Fail(WSATRY_AGAIN);
        break;
    case Bridge::TLookupError::NoRecovery:
        Fail(WSANO_RECOVERY);
        break;
    case Bridge::TLookupError::NoData:
        Fail(WSANO_DATA);
        break;
    }
    return false;
}

// Points the caller's array at the alias texts and ends it with null. AAliases must have room for
// AliasCount + 1 pointers, and ARecord must outlive them.
void LinkAliases(Bridge::TDbRecord& ARecord, char** AAliases) {
    for (uint32_t I = 0; I < ARecord.AliasCount; ++I) {
        AAliases[I] = ARecord.Aliases[I];
    }
    AAliases[ARecord.AliasCount] = nullptr;
}

// A lookup fills a record of its own and only then replaces the thread's one:
// the name it was given may be the text of that record (h_name, s_proto, ...).

hostent* LinkHost(const Bridge::TDbRecord& AFound) {
    THostStorage& S = tHost;
    // The copy must come before the linking: every pointer set below has to lead into the thread's
    // record, not into AFound, which is a local of the calling function.
    S.Record = AFound;
    LinkAliases(S.Record, S.Aliases);
    for (uint32_t I = 0; I < S.Record.AddressCount; ++I) {
        S.Addresses[I] = reinterpret_cast<char*>(S.Record.Addresses[I]);
    }
    S.Addresses[S.Record.AddressCount] = nullptr;
    S.Host.h_name = S.Record.Name;
    S.Host.h_aliases = S.Aliases;
    S.Host.h_addrtype = static_cast<int16_t>(S.Record.Family);
    S.Host.h_length = static_cast<int16_t>(S.Record.AddressLength);
    S.Host.h_addr_list = S.Addresses;
    return &S.Host;
}

servent* LinkService(const Bridge::TDbRecord& AFound) {
    TServiceStorage& S = tService;
    S.Record = AFound;
    LinkAliases(S.Record, S.Aliases);
    S.Service.s_name = S.Record.Name;
    S.Service.s_aliases = S.Aliases;
    S.Service.s_proto = S.Record.Protocol;
    // Keeps the low 16 bits as a signed value, so 0xBB01 (47873) becomes -17663. getservbyport
    // masks its argument, which undoes this when s_port is passed back in.
    S.Service.s_port = static_cast<int16_t>(S.Record.Number);
    return &S.Service;
}

protoent* LinkProtocol(const Bridge::TDbRecord& AFound) {
    TProtocolStorage& S = tProtocol;
    S.Record = AFound;
    LinkAliases(S.Record, S.Aliases);
    S.Protocol.p_name = S.Record.Name;
    S.Protocol.p_aliases = S.Aliases;
    S.Protocol.p_proto = static_cast<int16_t>(S.Record.Number);
    return &S.Protocol;
}

} // namespace

u_long in_addr::S_addr() const {
    u_long V = 0;
    std::memcpy(&V, S_un_b, 4);
    return V;
}

void in_addr::SetS_addr(u_long ANetworkOrder) {
    std::memcpy(S_un_b, &ANetworkOrder, 4);
}

// Comparing raw bytes works because a GUID's fields fill its 16 bytes with no padding.
bool GuidEqual(const GUID& A, const GUID& B) {
    return std::memcmp(&A, &B, sizeof(GUID)) == 0;
}

// ---- Address text ------------------------------------------------------------------

u_long inet_addr(const char* AText) {
    uint32_t Value = 0;
    if (!AText || !ParseIpv4(AText, true, Value)) {
        return INADDR_NONE;
    }
    return htonl(Value);
}

// The next call on the same thread overwrites the text, so two results used in one expression both
// show the later address.
char* inet_ntoa(in_addr AAddress) {
    const uint8_t* B = AAddress.S_un_b;
    std::snprintf(tNtoa, sizeof tNtoa, "%u.%u.%u.%u", B[0], B[1], B[2], B[3]);
    return tNtoa;
}

namespace {

// Gives 1 for a parsed address, 0 for text that is not one, and the result of Fail for a bad
// family or a null pointer. The family is checked first, so it decides the error when both are
// wrong.
INT PtonNarrow(INT AFamily, const char* AText, void* AAddress) {
    if (AFamily != AF_INET && AFamily != AF_INET6) {
        return Fail(WSAEAFNOSUPPORT);
    }
    if (!AText || !AAddress) {
        return Fail(WSAEFAULT);
    }
    // Filled instead of the caller's buffer, which therefore changes only on success, by 4 or 16
    // bytes.
    uint8_t Bytes[16];
    const bool Parsed =
        AFamily == AF_INET ? Bridge::TextToIpv4(AText, Bytes) : Bridge::TextToIpv6(AText, Bytes);
    if (!Parsed) {
        return 0;
    }
    std::memcpy(AAddress, Bytes, AFamily == AF_INET ? 4 : 16);
    return 1;
}

/// The text of an address into AText (at least 64 bytes); false for a bad family.
bool NtopText(INT AFamily, const void* AAddress, char* AText, size_t ASize) {
    if (AFamily == AF_INET) {
        const auto* B = static_cast<const uint8_t*>(AAddress);
        std::snprintf(AText, ASize, "%u.%u.%u.%u", B[0], B[1], B[2], B[3]);
        return true;
    }
    return AFamily == AF_INET6 &&
           Bridge::Ipv6ToText(static_cast<const uint8_t*>(AAddress), AText, ASize);
}

} // namespace

INT inet_pton(INT AFamily, const char* AText, void* AAddress) {
    if (!EnterStarted()) {
        return SOCKET_ERROR;
    }
    return PtonNarrow(AFamily, AText, AAddress);
}

INT InetPtonW(INT AFamily, const WCHAR* AText, void* AAddress) {
    if (!EnterStarted()) {
        return SOCKET_ERROR;
    }
    char Text[64];
    // Text that is too long or not ASCII cannot be an address, so it gives 0 and not an error. The
    // argument checks of PtonNarrow are repeated in the same order, so that a bad family or null
    // output still takes precedence.
    if (AText && !NarrowAscii(AText, Text, sizeof Text)) {
        if (AFamily != AF_INET && AFamily != AF_INET6) {
            return Fail(WSAEAFNOSUPPORT);
        }
        return AAddress ? 0 : Fail(WSAEFAULT);
    }
    // A null text is passed on as null, leaving PtonNarrow to report it.
    return PtonNarrow(AFamily, AText ? Text : nullptr, AAddress);
}

const char* inet_ntop(INT AFamily, const void* AAddress, char* AText, SIZE_T ASize) {
    if (!EnterStarted()) {
        return nullptr;
    }
    char Text[64];
    if (!AAddress || !NtopText(AFamily, AAddress, Text, sizeof Text)) {
        Fail(AAddress ? WSAEAFNOSUPPORT : WSAEFAULT);
        return nullptr;
    }
    const size_t Needed = std::strlen(Text) + 1;
    if (!AText || ASize < Needed) {
        Fail(static_cast<int32_t>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    std::memcpy(AText, Text, Needed);
    return AText;
}

const WCHAR* InetNtopW(INT AFamily, const void* AAddress, WCHAR* AText, SIZE_T ASize) {
    if (!EnterStarted()) {
        return nullptr;
    }
    char Text[64];
    if (!AAddress || !NtopText(AFamily, AAddress, Text, sizeof Text)) {
        Fail(AAddress ? WSAEAFNOSUPPORT : WSAEFAULT);
        return nullptr;
    }
    const size_t Needed = std::strlen(Text) + 1;
    if (!AText || ASize < Needed) {
        Fail(static_cast<int32_t>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    // ASize counts characters, not bytes. The loop runs through the terminator, so none has to be
    // added.
    for (size_t I = 0; I < Needed; ++I) {
        AText[I] = static_cast<unsigned char>(Text[I]);
    }
    return AText;
}

int32_t WSAStringToAddressA(char* AString, int32_t AFamily, WSAPROTOCOL_INFOA*, sockaddr* AAddress,
                            int32_t* AAddressLength) {
    if (!EnterStarted()) {
        return SOCKET_ERROR;
    }
    if (!AString) {
        return Fail(WSAEINVAL);
    }
    return StringToAddress(AString, AFamily, AAddress, AAddressLength);
}

int32_t WSAStringToAddressW(WCHAR* AString, int32_t AFamily, WSAPROTOCOL_INFOW*, sockaddr* AAddress,
                            int32_t* AAddressLength) {
    if (!EnterStarted()) {
        return SOCKET_ERROR;
    }
    char Text[256];
    // The buffer limits the text to 255 characters; longer input is reported as invalid, like
    // non-ASCII input.
    if (!AString || !NarrowAscii(AString, Text, sizeof Text)) {
        return Fail(WSAEINVAL);
    }
    return StringToAddress(Text, AFamily, AAddress, AAddressLength);
}

namespace {

// The text of an address into the caller's 8-bit or UTF-16 buffer, with the
// size check first and the size needed written back.
template <class TChar>
int32_t AddressToString(sockaddr* AAddress, DWORD AAddressLength, TChar* AString,
                        DWORD* AStringLength) {
    if (!EnterStarted()) {
        return SOCKET_ERROR;
    }
    // Holds the longest form: 45 characters of IPv6 text, 11 of scope, 2 brackets, 6 of port and
    // the terminator, 65 in all.
    char Text[96];
    if (!AStringLength) {
        return Fail(WSAEFAULT);
    }
    if (!AAddress || !AddressText(AAddress, AAddressLength, Text, sizeof Text)) {
        return Fail(AAddress ? WSAEINVAL : WSAEFAULT);
    }
    const DWORD Needed = static_cast<DWORD>(std::strlen(Text) + 1);
    if (!AString || *AStringLength < Needed) {
        *AStringLength = Needed;
        return Fail(WSAEFAULT);
    }
    for (DWORD I = 0; I < Needed; ++I) {
        AString[I] = static_cast<TChar>(static_cast<unsigned char>(Text[I]));
    }
    *AStringLength = Needed;
    return 0;
}

} // namespace

int32_t WSAAddressToStringA(sockaddr* AAddress, DWORD AAddressLength, WSAPROTOCOL_INFOA*,
                            char* AString, DWORD* AStringLength) {
    return AddressToString(AAddress, AAddressLength, AString, AStringLength);
}

int32_t WSAAddressToStringW(sockaddr* AAddress, DWORD AAddressLength, WSAPROTOCOL_INFOW*,
                            WCHAR* AString, DWORD* AStringLength) {
    return AddressToString(AAddress, AAddressLength, AString, AStringLength);
}

// ---- Databases -----------------------------------------------------------------------

hostent* gethostbyname(const char* AName) {
    Bridge::TDbRecord Found;
    // The order matters: when EnterStarted fails, the lookup is not run and the thread's earlier
    // result is kept.
    if (!EnterStarted() || !LookupSucceeded(Bridge::HostByName(AName, Found))) {
        return nullptr;
    }
    return LinkHost(Found);
}

hostent* gethostbyaddr(const char* AAddress, int32_t ALength, int32_t AType) {
    if (!EnterStarted()) {
        return nullptr;
    }
    if (AType != AF_INET && AType != AF_INET6) {
        Fail(WSAEAFNOSUPPORT);
        return nullptr;
    }
    // The length must match the family exactly, 4 or 16 bytes, since the address is raw binary and
    // not text.
    if (!AAddress || ALength != (AType == AF_INET ? 4 : 16)) {
        Fail(WSAEFAULT);
        return nullptr;
    }
    Bridge::TDbRecord Found;
    if (!LookupSucceeded(Bridge::HostByAddress(reinterpret_cast<const uint8_t*>(AAddress), ALength,
                                               AType, Found))) {
        return nullptr;
    }
    return LinkHost(Found);
}

servent* getservbyname(const char* AName, const char* AProtocol) {
    if (!EnterStarted()) {
        return nullptr;
    }
    if (!AName) {
        Fail(WSAEFAULT);
        return nullptr;
    }
    Bridge::TDbRecord Found;
    if (!LookupSucceeded(Bridge::ServiceByName(AName, AProtocol, Found))) {
        return nullptr;
    }
    return LinkService(Found);
}

servent* getservbyport(int32_t APort, const char* AProtocol) {
    Bridge::TDbRecord Found;
    if (!EnterStarted() ||
        !LookupSucceeded(Bridge::ServiceByPort(APort & 0xFFFF, AProtocol, Found))) {
        return nullptr;
    }
    return LinkService(Found);
}

protoent* getprotobyname(const char* AName) {
    if (!EnterStarted()) {
        return nullptr;
    }
    if (!AName) {
        Fail(WSAEFAULT);
        return nullptr;
    }
    Bridge::TDbRecord Found;
    if (!LookupSucceeded(Bridge::ProtocolByName(AName, Found))) {
        return nullptr;
    }
    return LinkProtocol(Found);
}

protoent* getprotobynumber(int32_t ANumber) {
    Bridge::TDbRecord Found;
    if (!EnterStarted() || !LookupSucceeded(Bridge::ProtocolByNumber(ANumber, Found))) {
        return nullptr;
    }
    return LinkProtocol(Found);
}

int32_t gethostname(char* AName, int32_t ANameLength) {
    if (!EnterStarted()) {
        return SOCKET_ERROR;
    }
    if (!AName || ANameLength <= 0) {
        return Fail(WSAEFAULT);
    }
    // A negative result is an error code for FailWith; any other value is dropped, as callers
    // expect plain 0 for success.
    const int64_t R = Bridge::HostName(AName, static_cast<size_t>(ANameLength));
    return R < 0 ? FailWith(R) : 0;
}

// ---- Providers ------------------------------------------------------------------------

namespace {

// This platform's provider id ("Orvo" in the first field).
constexpr GUID kProviderId = {0x4F72766F, 0x5753, 0x0002, {0x80, 0, 0, 0, 0, 0, 0, 1}};

// One row of the provider table, independent of character width; FillProvider expands it into the
// 8-bit or wide structure.
struct TProvider {
    int32_t Family;
    int32_t Type;
    int32_t Protocol;
    const char* Name;
};

// A row's position determines its catalog id (1001 for the first, 1004 for the last), so inserting
// or reordering rows changes the ids callers see.
constexpr TProvider kProviders[] = {
    {AF_INET, SOCK_STREAM, IPPROTO_TCP, "Tcpip [TCP/IP]"},
    {AF_INET, SOCK_DGRAM, IPPROTO_UDP, "Tcpip [UDP/IP]"},
    {AF_INET6, SOCK_STREAM, IPPROTO_TCP, "Tcpip [TCP/IPv6]"},
    {AF_INET6, SOCK_DGRAM, IPPROTO_UDP, "Tcpip [UDP/IPv6]"},
};

// A null list accepts every protocol. Otherwise the list ends at the first 0, so a list that
// starts with 0 matches nothing.
bool Wanted(const int32_t* AProtocols, int32_t AProtocol) {
    if (!AProtocols) {
        return true;
    }
    for (; *AProtocols; ++AProtocols) {
        if (*AProtocols == AProtocol) {
            return true;
        }
    }
    return false;
}

template <typename TInfo>
void FillProvider(const TProvider& AProvider, DWORD AEntryId, TInfo& AOut) {
    // Clears the fields not set below and also supplies the terminator for szProtocol, which the
    // copy loop does not write.
    std::memset(&AOut, 0, sizeof AOut);
    // Selects the service flags and the message size. Streams report 0; datagrams report 65535
    // less the headers: 20 + 8 bytes for IPv4 (65507), and 8 for IPv6 (65527), whose own header is
    // not counted in the payload length.
    const bool Stream = AProvider.Type == SOCK_STREAM;
    AOut.dwServiceFlags1 = Stream
                               ? (XP1_GUARANTEED_DELIVERY | XP1_GUARANTEED_ORDER |
                                  XP1_GRACEFUL_CLOSE | XP1_EXPEDITED_DATA | XP1_IFS_HANDLES)
                               : (XP1_CONNECTIONLESS | XP1_MESSAGE_ORIENTED |
                                  XP1_SUPPORT_BROADCAST | XP1_SUPPORT_MULTIPOINT | XP1_IFS_HANDLES);
    // Lets a socket opened with protocol 0 match this entry.
    AOut.dwProviderFlags = PFL_MATCHES_PROTOCOL_ZERO;
    AOut.ProviderId = kProviderId;
    AOut.dwCatalogEntryId = AEntryId;
    AOut.ProtocolChain.ChainLen = BASE_PROTOCOL;
    AOut.iVersion = 2;
    AOut.iAddressFamily = AProvider.Family;
    // The sizes of sockaddr_in and sockaddr_in6; minimum and maximum are equal because each family
    // has one fixed form.
    const int32_t Size = AProvider.Family == AF_INET ? 16 : 28;
    AOut.iMaxSockAddr = Size;
    AOut.iMinSockAddr = Size;
    AOut.iSocketType = AProvider.Type;
    AOut.iProtocol = AProvider.Protocol;
    // The largest datagram payload of each family.
    AOut.dwMessageSize = Stream ? 0 : AProvider.Family == AF_INET ? 65507 : 65527;
    // Character by character, so the same code fills 8-bit and wide names. The names in the table
    // must stay shorter than szProtocol.
    for (size_t I = 0; AProvider.Name[I]; ++I) {
        AOut.szProtocol[I] = static_cast<unsigned char>(AProvider.Name[I]);
    }
}

template <typename TInfo>
int32_t EnumProtocols(const int32_t* AProtocols, TInfo* ABuffer, DWORD* ABufferLength) {
    if (!EnterStarted()) {
        return SOCKET_ERROR;
    }
    if (!ABufferLength) {
        return Fail(WSAEFAULT);
    }
    const bool Has[2] = {Bridge::FamilySupported(AF_INET), Bridge::FamilySupported(AF_INET6)};
    // Sized for the whole table, so the entries can be built and counted before the caller's
    // buffer is checked.
    TInfo Found[std::size(kProviders)];
    DWORD Count = 0;
    for (size_t I = 0; I < std::size(kProviders); ++I) {
        const TProvider& P = kProviders[I];
        if (Has[P.Family == AF_INET ? 0 : 1] && Wanted(AProtocols, P.Protocol)) {
            // The id comes from the table index, not from Count, so an entry keeps its id when
            // others are filtered out: UDP over IPv6 is 1004 even if it is the only one returned.
            FillProvider(P, static_cast<DWORD>(1001 + I), Found[Count++]);
        }
    }
    const DWORD Needed = Count * static_cast<DWORD>(sizeof(TInfo));
    // The length is in bytes, unlike the returned count. A null buffer is a size query: the bytes
    // needed are stored and the call fails with WSAENOBUFS. On success the length is left as it
    // was.
    if (!ABuffer || *ABufferLength < Needed) {
        *ABufferLength = Needed;
        return Fail(WSAENOBUFS);
    }
    std::memcpy(ABuffer, Found, Needed);
    return static_cast<int32_t>(Count);
}

} // namespace

int32_t WSAEnumProtocolsW(int32_t* AProtocols, WSAPROTOCOL_INFOW* ABuffer, DWORD* ABufferLength) {
    return EnumProtocols(AProtocols, ABuffer, ABufferLength);
}

int32_t WSAEnumProtocolsA(int32_t* AProtocols, WSAPROTOCOL_INFOA* ABuffer, DWORD* ABufferLength) {
    return EnumProtocols(AProtocols, ABuffer, ABufferLength);
}

} // namespace Orvo::Win
