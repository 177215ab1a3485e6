//===- Orvo/System/OvStack.cpp - The abstract socket stack and its registry ---===//
#include "Orvo/System/OvStack.h"

#include "Orvo/Platform/WinsockErrors.h"
#include "Orvo/System/OvGlobalStrings.h"
#include "Orvo/System/OvResourceStrings.h"
#include "Orvo/System/OvStackWindows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orvo {

TOvStack* GStack = nullptr;
TOvStackClass GRegisteredStackClass;
uint32_t GStackUsageCount = 0;
TOvCriticalSection* GStackCriticalSection = nullptr;

void SetStackClass(TOvStackClass AStackClass) {
    GRegisteredStackClass = AStackClass;
}

TOvStack::TOvStack() = default;
TOvStack::~TOvStack() = default;

namespace {

struct TSocketErrorText {
    int32_t Code;
    const TResourceString* Text;
};

// The codes this stack has a catalogue text for, in code order.
constexpr TSocketErrorText kSocketErrorTexts[] = {
    {10004, &RSStackEINTR},           {10009, &RSStackEBADF},
    {10013, &RSStackEACCES},          {10014, &RSStackEFAULT},
    {10022, &RSStackEINVAL},          {10024, &RSStackEMFILE},
    {10035, &RSStackEWOULDBLOCK},     {10036, &RSStackEINPROGRESS},
    {10037, &RSStackEALREADY},        {10038, &RSStackENOTSOCK},
    {10039, &RSStackEDESTADDRREQ},    {10040, &RSStackEMSGSIZE},
    {10041, &RSStackEPROTOTYPE},      {10042, &RSStackENOPROTOOPT},
    {10043, &RSStackEPROTONOSUPPORT}, {10044, &RSStackESOCKTNOSUPPORT},
    {10045, &RSStackEOPNOTSUPP},      {10046, &RSStackEPFNOSUPPORT},
    {10047, &RSStackEAFNOSUPPORT},    {10048, &RSStackEADDRINUSE},
    {10049, &RSStackEADDRNOTAVAIL},   {10050, &RSStackENETDOWN},
    {10051, &RSStackENETUNREACH},     {10052, &RSStackENETRESET},
    {10053, &RSStackECONNABORTED},    {10054, &RSStackECONNRESET},
    {10055, &RSStackENOBUFS},         {10056, &RSStackEISCONN},
    {10057, &RSStackENOTCONN},        {10058, &RSStackESHUTDOWN},
    {10059, &RSStackETOOMANYREFS},    {10060, &RSStackETIMEDOUT},
    {10061, &RSStackECONNREFUSED},    {10062, &RSStackELOOP},
    {10063, &RSStackENAMETOOLONG},    {10064, &RSStackEHOSTDOWN},
    {10065, &RSStackEHOSTUNREACH},    {10066, &RSStackENOTEMPTY},
};
static_assert(std::size(kSocketErrorTexts) == 38);

} // namespace

// ---- Local addresses ----------------------------------------------------------------

TOvStackLocalAddress::TOvStackLocalAddress(TCollection* ACollection, TOvIPVersion AIPVersion,
                                           const string& AIPAddress)
    : TCollectionItem(ACollection), FIPVersion(AIPVersion), FIPAddress(AIPAddress) {}

TOvStackLocalAddressIPv4::TOvStackLocalAddressIPv4(TCollection* ACollection,
                                                   const string& AIPAddress,
                                                   const string& ASubNetMask)
    : TOvStackLocalAddress(ACollection, Ov_IPv4, AIPAddress), FSubNetMask(ASubNetMask) {}

TOvStackLocalAddressIPv6::TOvStackLocalAddressIPv6(TCollection* ACollection,
                                                   const string& AIPAddress)
    : TOvStackLocalAddress(ACollection, Ov_IPv6, AIPAddress) {}

// The list's Add makes an IPv4 item without an address.
TOvStackLocalAddressList::TOvStackLocalAddressList()
    : TCollection(TCollectionItemClass{[](TCollection* ACollection) -> TCollectionItem* {
          return new TOvStackLocalAddress(ACollection, Ov_IPv4, string());
      }}) {}

TOvStackLocalAddress* TOvStackLocalAddressList::GetAddress(int32_t AIndex) const {
    // Every item of the list is an address item: the list makes no other.
    return static_cast<TOvStackLocalAddress*>(Items(AIndex));
}

int32_t TOvStackLocalAddressList::IndexOfIP(const string& AIP) const {
    for (int32_t I = 0; I < Count(); ++I) {
        if (GetAddress(I)->IPAddress() == AIP) {
            return I;
        }
    }
    return -1;
}

int32_t TOvStackLocalAddressList::IndexOfIP(const string& AIP, TOvIPVersion AIPVersion) const {
    for (int32_t I = 0; I < Count(); ++I) {
        const TOvStackLocalAddress* Item = GetAddress(I);
        if (Item->IPVersion() == AIPVersion && Item->IPAddress() == AIP) {
            return I;
        }
    }
    return -1;
}

// ---- Abstract operations ------------------------------------------------------

string TOvStack::HostByName(const string&, TOvIPVersion) {
    AbstractError();
}
string TOvStack::HostByName(const string&, TOvIPVersion, int32_t) {
    AbstractError();
}
string TOvStack::ReadHostName() {
    AbstractError();
}
TOvStackSocketHandle TOvStack::Accept(TOvStackSocketHandle, string&, uint16_t&, TOvIPVersion&) {
    AbstractError();
}
void TOvStack::Bind(TOvStackSocketHandle, const string&, uint16_t, TOvIPVersion) {
    AbstractError();
}
void TOvStack::Connect(TOvStackSocketHandle, const string&, uint16_t, TOvIPVersion) {
    AbstractError();
}
void TOvStack::Connect(TOvStackSocketHandle, const string&, uint16_t, TOvIPVersion, int32_t) {
    AbstractError();
}
void TOvStack::Disconnect(TOvStackSocketHandle) {
    AbstractError();
}
int32_t TOvStack::IOControl(TOvStackSocketHandle, uint32_t, uint32_t&) {
    AbstractError();
}
void TOvStack::GetPeerName(TOvStackSocketHandle, string&, uint16_t&, TOvIPVersion&) {
    AbstractError();
}
void TOvStack::GetSocketName(TOvStackSocketHandle, string&, uint16_t&, TOvIPVersion&) {
    AbstractError();
}
string TOvStack::HostByAddress(const string&, TOvIPVersion) {
    AbstractError();
}
string TOvStack::HostByAddress(const string&, TOvIPVersion, int32_t) {
    AbstractError();
}
uint16_t TOvStack::HostToNetwork(uint16_t) {
    AbstractError();
}
uint32_t TOvStack::HostToNetwork(uint32_t) {
    AbstractError();
}
uint64_t TOvStack::HostToNetwork(uint64_t) {
    AbstractError();
}
void TOvStack::Listen(TOvStackSocketHandle, int32_t) {
    AbstractError();
}
int32_t TOvStack::WSGetLastError() {
    AbstractError();
}
void TOvStack::WSSetLastError(int32_t) {
    AbstractError();
}
TOvStackSocketHandle TOvStack::NewSocketHandle(int32_t, int32_t, TOvIPVersion, bool) {
    AbstractError();
}
uint16_t TOvStack::NetworkToHost(uint16_t) {
    AbstractError();
}
uint32_t TOvStack::NetworkToHost(uint32_t) {
    AbstractError();
}
uint64_t TOvStack::NetworkToHost(uint64_t) {
    AbstractError();
}
void TOvStack::GetSocketOption(TOvStackSocketHandle, int32_t, int32_t, int32_t&) {
    AbstractError();
}
void TOvStack::SetSocketOption(TOvStackSocketHandle, int32_t, int32_t, int32_t) {
    AbstractError();
}
int32_t TOvStack::Receive(TOvStackSocketHandle, TOvBytes&) {
    AbstractError();
}
int32_t TOvStack::Send(TOvStackSocketHandle, const TOvBytes&, int32_t, int32_t) {
    AbstractError();
}
int32_t TOvStack::ReceiveFrom(TOvStackSocketHandle, TOvBytes&, string&, uint16_t&, TOvIPVersion&) {
    AbstractError();
}
int32_t TOvStack::SendTo(TOvStackSocketHandle, const TOvBytes&, int32_t, int32_t, const string&,
                         uint16_t, TOvIPVersion) {
    AbstractError();
}
uint32_t TOvStack::ReceiveMsg(TOvStackSocketHandle, TOvBytes&, TOvPacketInfo&) {
    AbstractError();
}
bool TOvStack::SupportsIPv4() {
    AbstractError();
}
bool TOvStack::SupportsIPv6() {
    AbstractError();
}
void TOvStack::SetMulticastTTL(TOvStackSocketHandle, uint8_t, TOvIPVersion) {
    AbstractError();
}
void TOvStack::SetLoopBack(TOvStackSocketHandle, bool, TOvIPVersion) {
    AbstractError();
}
void TOvStack::DropMulticastMembership(TOvStackSocketHandle, const string&, const string&,
                                       TOvIPVersion) {
    AbstractError();
}
void TOvStack::AddMulticastMembership(TOvStackSocketHandle, const string&, const string&,
                                      TOvIPVersion) {
    AbstractError();
}
void TOvStack::WriteChecksum(TOvStackSocketHandle, TOvBytes&, int32_t, const string&, uint16_t,
                             TOvIPVersion) {
    AbstractError();
}
void TOvStack::GetLocalAddressList(TOvStackLocalAddressList&) {
    AbstractError();
}

// ---- Services of TOvStack -------------------------------------------------------

TOvIPv6Address TOvStack::HostToNetwork(const TOvIPv6Address& AValue) {
    TOvIPv6Address Result;
    for (size_t I = 0; I < AValue.size(); ++I) {
        Result[I] = HostToNetwork(AValue[I]);
    }
    return Result;
}

TOvIPv6Address TOvStack::NetworkToHost(const TOvIPv6Address& AValue) {
    TOvIPv6Address Result;
    for (size_t I = 0; I < AValue.size(); ++I) {
        Result[I] = NetworkToHost(AValue[I]);
    }
    return Result;
}

string StackSocketErrorMessage(int32_t AErr) {
    string Text;
    const auto* Row = std::find_if(std::begin(kSocketErrorTexts), std::end(kSocketErrorTexts),
                                   [AErr](const TSocketErrorText& R) { return R.Code == AErr; });
    if (Row != std::end(kSocketErrorTexts)) {
        Text = LoadResString(*Row->Text);
    }
    return OrvoFormat(LoadResString(RSStackError), {AErr, Text});
}

string TOvStack::WSTranslateSocketErrorMsg(int32_t AErr) {
    return StackSocketErrorMessage(AErr);
}

void TOvStack::RaiseSocketError(int32_t AErr) {
    if (AErr == Win::WSAENOTSOCK) {
        throw EOvNotASocket(AErr, WSTranslateSocketErrorMsg(AErr));
    }
    throw EOvSocketError(AErr, WSTranslateSocketErrorMsg(AErr));
}

void TOvStack::SetKeepAliveValues(TOvStackSocketHandle ASocket, bool AEnabled, int32_t, int32_t) {
    SetSocketOption(ASocket, Win::SOL_SOCKET, Win::SO_KEEPALIVE, AEnabled ? 1 : 0);
}

namespace {

// Adds AValue to VSum with the carry out of bit 63 brought back in at bit 0
// (one's-complement addition): the sum never overflows, whatever the count.
inline void AddEndAround(uint64_t& VSum, uint64_t AValue) {
    VSum += AValue;
    VSum += VSum < AValue ? 1 : 0;
}

// The checksum's words are little-endian 16-bit values from the start of
// the buffer. Blocks of whole 64-byte steps are summed exactly in narrow
// lanes; a block is small enough that no lane can overflow, and each
// block's exact sum joins the 64-bit one's-complement total.
constexpr size_t kChecksumStep = 64;
constexpr size_t kChecksumBlock = size_t(1) << 19;

// The exact sum of the words of at most kChecksumBlock bytes, a word at a
// time in 64-bit sums that a block cannot fill; a last odd byte is the low
// byte of a word whose high byte is zero. Short packets and the tail after
// the blocks take this path.
[[gnu::always_inline]] inline uint64_t SumTailWords(const uint8_t* AData, size_t ACount) {
    uint64_t Sum = 0;
    for (; ACount >= 16; AData += 16, ACount -= 16) {
        uint64_t Quads[2];
        std::memcpy(Quads, AData, sizeof(Quads));
        Sum += (Quads[0] & 0xFFFFFFFFu) + (Quads[0] >> 32) + (Quads[1] & 0xFFFFFFFFu) +
               (Quads[1] >> 32);
    }
    if (ACount >= 8) {
        uint64_t Quad;
        std::memcpy(&Quad, AData, sizeof(Quad));
        Sum += (Quad & 0xFFFFFFFFu) + (Quad >> 32);
        AData += 8;
        ACount -= 8;
    }
    if (ACount >= 4) {
        uint32_t Pair;
        std::memcpy(&Pair, AData, sizeof(Pair));
        Sum += Pair;
        AData += 4;
        ACount -= 4;
    }
    if (ACount >= 2) {
        Sum += AData[0] | (static_cast<uint32_t>(AData[1]) << 8);
        AData += 2;
        ACount -= 2;
    }
    if (ACount > 0) {
        Sum += AData[0];
    }
    return Sum;
}

#if defined(__SSE2__)
// The exact sum of the words of ACount bytes (a multiple of 64, at most
// kChecksumBlock). Each word is biased by -32768 so that the signed
// multiply-add of pairs (with 1) cannot overflow; the bias is added back
// once at the end: 65536 for every pair of words.
uint64_t SumBlockWords(const uint8_t* AData, size_t ACount) {
    const __m128i Bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i Ones = _mm_set1_epi16(1);
    __m128i Sum0 = _mm_setzero_si128();
    __m128i Sum1 = _mm_setzero_si128();
    __m128i Sum2 = _mm_setzero_si128();
    __m128i Sum3 = _mm_setzero_si128();
    auto PairSums = [&](size_t AOffset) {
        const __m128i Words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + AOffset));
        return _mm_madd_epi16(_mm_xor_si128(Words, Bias), Ones);
    };
    for (size_t I = 0; I < ACount; I += kChecksumStep) {
        Sum0 = _mm_add_epi32(Sum0, PairSums(I));
        Sum1 = _mm_add_epi32(Sum1, PairSums(I + 16));
        Sum2 = _mm_add_epi32(Sum2, PairSums(I + 32));
        Sum3 = _mm_add_epi32(Sum3, PairSums(I + 48));
    }
    // Each lane took at most kChecksumBlock / 64 sums of magnitude <= 65536,
    // so the four accumulators still fit one 32-bit lane together.
    static_assert(4 * (kChecksumBlock / kChecksumStep) * 65536 <= uint64_t(INT32_MAX) + 1);
    const __m128i Sum = _mm_add_epi32(_mm_add_epi32(Sum0, Sum1), _mm_add_epi32(Sum2, Sum3));
    int32_t Lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Lanes), Sum);
    const int64_t Total = static_cast<int64_t>(ACount / 4) * 65536 + int64_t(Lanes[0]) + Lanes[1] +
                          Lanes[2] + Lanes[3];
    return static_cast<uint64_t>(Total);
}
#else
uint64_t SumBlockWords(const uint8_t* AData, size_t ACount) {
    return SumTailWords(AData, ACount);
}
#endif

// The 64-bit one's-complement sum of the words of the buffer.
uint64_t OnesComplementSum(const uint8_t* AData, size_t ACount) {
    uint64_t Total = 0;
    while (ACount >= kChecksumStep) {
        const size_t Block = std::min(ACount, kChecksumBlock) & ~(kChecksumStep - 1);
        AddEndAround(Total, SumBlockWords(AData, Block));
        AData += Block;
        ACount -= Block;
    }
    AddEndAround(Total, SumTailWords(AData, ACount));
    return Total;
}

// Folds a one's-complement sum to 16 bits; a sum that is not 0 stays not 0.
// Adding a value to itself rotated by half its width leaves in the upper
// half the end-around sum of the two halves: the lower half's carry is the
// end-around carry, and that sum always fits the half.
uint16_t FoldTo16(uint64_t ASum) {
    const auto Sum32 = static_cast<uint32_t>((ASum + std::rotr(ASum, 32)) >> 32);
    return static_cast<uint16_t>((Sum32 + std::rotr(Sum32, 16)) >> 16);
}

} // namespace

uint16_t TOvStack::CalcCheckSum(const TOvBytes& AData) {
    // Short packets (headers, ICMP echoes) sum their few words directly.
    const uint64_t Sum = AData.size() < kChecksumStep
                             ? SumTailWords(AData.data(), AData.size())
                             : OnesComplementSum(AData.data(), AData.size());
    return static_cast<uint16_t>(~FoldTo16(Sum));
}

// ---- Address checks and host resolution ---------------------------------------

namespace {

enum class TQuickIPv4 { Valid, Invalid, Undecided };

// IsIP decided in one pass where the text alone settles it: four parts of
// decimal digits (leading zeros allowed) from 0 to 255 and exactly three
// dots are valid. A part that is empty, or whose digits already exceed 255,
// or a fourth dot makes the text invalid whatever follows, since no rest of
// such a part can make the integer reader accept a value from 0 to 255. Any
// other character (a blank, a sign, a letter) leaves the text to the
// general rule.
TQuickIPv4 QuickIPv4(const string& AIP) {
    int Dots = 0;
    int Digits = 0;
    uint32_t Value = 0;
    for (const char16_t C : AIP) {
        if (C >= u'0' && C <= u'9') {
            Value = Value * 10 + static_cast<uint32_t>(C - u'0');
            if (Value > 255) {
                return TQuickIPv4::Invalid;
            }
            ++Digits;
        } else if (C == u'.') {
            if (Digits == 0 || ++Dots == 4) {
                return TQuickIPv4::Invalid;
            }
            Digits = 0;
            Value = 0;
        } else {
            return TQuickIPv4::Undecided;
        }
    }
    return Dots == 3 && Digits > 0 ? TQuickIPv4::Valid : TQuickIPv4::Invalid;
}

// The general rule: four parts cut off with Fetch, each converted with
// OrvoStrToInt (blanks trimmed, -1 for text that is not a number) and valid
// from 0 to 255; nothing may follow the fourth part, not even a dot.
bool IsFourPartIPv4(const string& AIP) {
    string Rest = AIP;
    bool Valid = true;
    bool DotAfterFourth = false;
    for (int I = 0; I < 4; ++I) {
        if (I == 3) {
            DotAfterFourth = Rest.find(u'.') != string::npos;
        }
        const int32_t Part = OrvoStrToInt(Fetch(Rest, u"."), -1);
        Valid = Valid && Part >= 0 && Part <= 255;
    }
    return Valid && Rest.empty() && !DotAfterFourth;
}

// How a text compares with "LOCALHOST" (TextIsSame) as far as its ASCII
// letters tell: an ASCII text equals it exactly when it equals it letter for
// letter ignoring case; a text with other characters takes the general
// comparison.
enum class TLocalHostName { Ascii, Other, Compare };

const string& LocalHostName() {
    static const string kLocalHost = u"LOCALHOST";
    return kLocalHost;
}

TLocalHostName MatchLocalHostName(const string& AHost) {
    const string& kLocalHost = LocalHostName();
    const auto IsAscii = [](char16_t C) { return C < 0x80; };
    const auto SettleBy = [&](size_t AFrom) {
        // Only a text with other characters can still compare equal.
        return std::all_of(AHost.begin() + AFrom, AHost.end(), IsAscii) ? TLocalHostName::Other
                                                                        : TLocalHostName::Compare;
    };
    if (AHost.size() != kLocalHost.size()) {
        return SettleBy(0);
    }
    for (size_t I = 0; I < AHost.size(); ++I) {
        const char16_t C = AHost[I];
        if (!IsAscii(C)) {
            return TLocalHostName::Compare;
        }
        if ((C >= u'a' && C <= u'z' ? C - 32 : C) != kLocalHost[I]) {
            return SettleBy(I);
        }
    }
    return TLocalHostName::Ascii;
}

} // namespace

bool TOvStack::IsIP(const string& AIP) {
    const TQuickIPv4 Quick = QuickIPv4(AIP);
    return Quick == TQuickIPv4::Undecided ? IsFourPartIPv4(AIP) : Quick == TQuickIPv4::Valid;
}

string TOvStack::MakeCanonicalIPv6Address(const string& AAddr) {
    return Orvo::MakeCanonicalIPv6Address(AAddr);
}

bool TOvStack::IsValidIPv4MulticastGroup(const string& Value) {
    if (!IsIP(Value)) {
        return false;
    }
    string Rest = Value;
    const int32_t First = OrvoStrToInt(Fetch(Rest, u"."), -1);
    return First >= 224 && First <= 239;
}

bool TOvStack::IsValidIPv6MulticastGroup(const string& Value) {
    const string Canonical = MakeCanonicalIPv6Address(Value);
    return !Canonical.empty() && TextStartsWith(Canonical, u"FF");
}

namespace {

// Raises EOvSocketError WSAHOST_NOT_FOUND (11001) through AStack for a host
// text holding U+0000: the platform would read the name only up to the NUL,
// another host than the text the caller checked.
void RefuseHostWithNul(TOvStack& AStack, const string& AHost) {
    if (AHost.find(u'\0') != string::npos) {
        AStack.RaiseSocketError(Win::WSAHOST_NOT_FOUND);
    }
}

// ResolveHost of either form, ALookUp() giving the answer when the text
// itself does not. Every answer is built straight in the caller's result,
// never copied or moved on the way. The two shortcuts of every call, an IPv4
// literal of digits and dots and "localhost" in ASCII letters, hold no U+0000
// by their form; every other way first refuses a text holding one.
template <class TLookUp>
string ResolveOrLookUp(TOvStack& AStack, const string& AHost, TOvIPVersion AIPVersion,
                       const TLookUp& ALookUp) {
    if (AIPVersion == Ov_IPv4) {
        // A text that starts with a digit or a dot can never equal
        // "LOCALHOST", so a text the quick check settles skips that test.
        switch (QuickIPv4(AHost)) {
        case TQuickIPv4::Valid:
            return AHost;
        case TQuickIPv4::Invalid:
            RefuseHostWithNul(AStack, AHost);
            return ALookUp();
        case TQuickIPv4::Undecided:
            break;
        }
    }
    const TLocalHostName LocalHost = MatchLocalHostName(AHost);
    if (LocalHost != TLocalHostName::Ascii) {
        RefuseHostWithNul(AStack, AHost);
    }
    const bool IsLocalHost =
        LocalHost == TLocalHostName::Ascii ||
        (LocalHost == TLocalHostName::Compare && TextIsSame(AHost, LocalHostName()));
    switch (AIPVersion) {
    case Ov_IPv4:
        if (IsLocalHost) {
            static const string kLoopback = u"127.0.0.1";
            return kLoopback;
        }
        if (IsFourPartIPv4(AHost)) {
            return AHost;
        }
        return ALookUp();
    case Ov_IPv6: {
        if (IsLocalHost) {
            static const string kLoopback = u"::1";
            return kLoopback;
        }
        string Canonical = MakeCanonicalIPv6Address(AHost);
        if (!Canonical.empty()) {
            return Canonical;
        }
        return ALookUp();
    }
    }
    TOvStack::IPVersionUnsupported();
}

} // namespace

string TOvStack::ResolveHost(const string& AHost, TOvIPVersion AIPVersion) {
    return ResolveOrLookUp(*this, AHost, AIPVersion, [&] { return HostByName(AHost, AIPVersion); });
}

string TOvStack::ResolveHost(const string& AHost, TOvIPVersion AIPVersion, int32_t ATimeoutMS) {
    return ResolveOrLookUp(*this, AHost, AIPVersion,
                           [&] { return HostByName(AHost, AIPVersion, ATimeoutMS); });
}

// ---- Local addresses of the machine ------------------------------------------------

namespace {

// Appends the address of every IPv4 item in list order.
void AppendIPv4Addresses(const TOvStackLocalAddressList& AList, TStrings& VAddresses) {
    for (int32_t I = 0; I < AList.Count(); ++I) {
        const TOvStackLocalAddress* Item = AList.Addresses(I);
        if (Item->IPVersion() == Ov_IPv4) {
            VAddresses.Add(Item->IPAddress());
        }
    }
}

} // namespace

void TOvStack::AddLocalAddressesToList(TStrings& AAddresses) {
    TOvStackLocalAddressList List;
    GetLocalAddressList(List);
    if (List.Count() > 0) {
        TUpdateScope Update(AAddresses);
        AppendIPv4Addresses(List, AAddresses);
    }
}

TStrings& TOvStack::GetLocalAddresses() {
    if (!FLocalAddresses) {
        FLocalAddresses = std::make_unique<TStringList>();
    }
    TUpdateScope Update(*FLocalAddresses);
    FLocalAddresses->Clear();
    TOvStackLocalAddressList List;
    GetLocalAddressList(List);
    AppendIPv4Addresses(List, *FLocalAddresses);
    return *FLocalAddresses;
}

string TOvStack::GetLocalAddress() {
    TOvStackLocalAddressList List;
    GetLocalAddressList(List);
    for (int32_t I = 0; I < List.Count(); ++I) {
        if (List.Addresses(I)->IPVersion() == Ov_IPv4) {
            return List.Addresses(I)->IPAddress();
        }
    }
    return string();
}

// ---- Overloads without the IP version ---------------------------------------------------

TOvStackSocketHandle TOvStack::Accept(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort) {
    TOvIPVersion Version = Ov_IPv4;
    return Accept(ASocket, VIP, VPort, Version);
}

void TOvStack::GetPeerName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort) {
    TOvIPVersion Version = Ov_IPv4;
    GetPeerName(ASocket, VIP, VPort, Version);
}

void TOvStack::GetSocketName(TOvStackSocketHandle ASocket, string& VIP, uint16_t& VPort) {
    TOvIPVersion Version = Ov_IPv4;
    GetSocketName(ASocket, VIP, VPort, Version);
}

int32_t TOvStack::SendTo(TOvStackSocketHandle ASocket, const TOvBytes& ABuffer, int32_t AOffset,
                         const string& AIP, uint16_t APort, TOvIPVersion AIPVersion) {
    return SendTo(ASocket, ABuffer, AOffset, -1, AIP, APort, AIPVersion);
}

int32_t TOvStack::CheckForSocketError(int32_t AResult) {
    if (AResult == Ov_SOCKET_ERROR) {
        RaiseLastSocketError();
    }
    return AResult;
}

int32_t TOvStack::CheckForSocketError(int32_t AResult, std::span<const int32_t> AIgnore) {
    if (AResult != Ov_SOCKET_ERROR) {
        return AResult;
    }
    const int32_t Error = WSGetLastError(); // read once, on the failing thread
    if (std::find(AIgnore.begin(), AIgnore.end(), Error) != AIgnore.end()) {
        return Error;
    }
    RaiseFor(Error);
}

void TOvStack::RaiseLastSocketError() {
    RaiseFor(WSGetLastError());
}

void TOvStack::RaiseFor(int32_t AErr) {
    RaiseSocketError(AErr);
    // An override that returns breaks its contract; the failure still raises.
    throw EOvSocketError(AErr, WSTranslateSocketErrorMsg(AErr));
}

void TOvStack::IPVersionUnsupported() {
    EOvIPVersionUnsupported::Toss(LoadResString(RSIPVersionUnsupported));
}

void TOvStack::IncUsage() {
    TOvCriticalSection* Lock = GStackCriticalSection;
    if (!Lock) {
        EOvStackError::Toss(u"GStackCriticalSection is nil in TOvStack.IncUsage");
    }
    std::lock_guard Guard(*Lock);
    if (GStackUsageCount == 0) {
        if (GStack) {
            EOvStackError::Toss(LoadResString(RSStackAlreadyCreated));
        }
        if (!GRegisteredStackClass) {
            EOvStackError::Toss(LoadResString(RSStackClassUndefined));
        }
        // Stored only once the constructor has succeeded.
        GStack = GRegisteredStackClass.Create().release();
    }
    ++GStackUsageCount;
}

void TOvStack::DecUsage() {
    TOvCriticalSection* Lock = GStackCriticalSection;
    if (!Lock) {
        EOvStackError::Toss(u"GStackCriticalSection is nil in TOvStack.DecUsage");
    }
    std::lock_guard Guard(*Lock);
    if (GStackUsageCount == 0) {
        return;
    }
    if (--GStackUsageCount == 0) {
        // GStack is already empty while the stack's destructor runs.
        std::unique_ptr<TOvStack> Stack(GStack);
        GStack = nullptr;
    }
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvStack)

void Orvo::OvStackInitialization() {
    if (!OvStackLifecycle().BeginStartUp()) {
        return;
    }
    if (!GStackCriticalSection) {
        GStackCriticalSection = new TOvCriticalSection;
        OrvoRegisterExpectedMemoryLeak(GStackCriticalSection);
    }
    // The stack of this platform; a program may register another before its
    // first usage reference.
    SetStackClass(TOvStackClass::Of<TOvStackWindows>());
}

void Orvo::OvStackFinalization() {
    // GStack lives only while usage references are held, and the lock is
    // never freed: nothing to do.
    OvStackLifecycle().BeginShutdown();
}

// ---- Socket sets ----------------------------------------------------------------

namespace Orvo {

TOvSocketListClass GSocketListClass;
TOvServeFile GServeFileProc = nullptr;

TOvSocketList::TOvSocketList() : FLock(std::make_unique<TOvCriticalSection>()) {}

TOvSocketList::~TOvSocketList() {
    FLock.reset();
}

std::unique_ptr<TOvSocketList> TOvSocketList::CreateSocketList() {
    if (!GSocketListClass) {
        EOvStackError::Toss(u"Socket List Class is undefined.");
    }
    return GSocketListClass.Create();
}

void TOvSocketList::Lock() {
    FLock->Acquire();
}

void TOvSocketList::Unlock() {
    FLock->Release();
}

bool TOvSocketList::Select(TOvSocketList*, TOvSocketList*, TOvSocketList*, int32_t) {
    return false;
}

bool TOvSocketListClass::Select(TOvSocketList* AReadList, TOvSocketList* AWriteList,
                                TOvSocketList* AExceptList, int32_t ATimeout) const {
    if (!SelectOf) {
        EOvStackError::Toss(u"Socket List Class is undefined.");
    }
    return SelectOf(AReadList, AWriteList, AExceptList, ATimeout);
}

TOvStackSocketHandle TOvSocketList::GetItem(int32_t) {
    AbstractError();
}
void TOvSocketList::Add(TOvStackSocketHandle) {
    AbstractError();
}
std::unique_ptr<TOvSocketList> TOvSocketList::Clone() {
    AbstractError();
}
int32_t TOvSocketList::Count() {
    AbstractError();
}
void TOvSocketList::Remove(TOvStackSocketHandle) {
    AbstractError();
}
void TOvSocketList::Clear() {
    AbstractError();
}
bool TOvSocketList::ContainsSocket(TOvStackSocketHandle) {
    AbstractError();
}
bool TOvSocketList::SelectRead(int32_t) {
    AbstractError();
}
bool TOvSocketList::SelectReadList(TOvSocketList*&, int32_t) {
    AbstractError();
}

} // namespace Orvo
