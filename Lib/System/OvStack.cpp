//===- System/OvStack.cpp - The abstract socket stack and its registry ---===//
#include "System/OvStack.h"

#include "System/OvResourceStrings.h"

#include <algorithm>
#include <mutex>

namespace Orvo {

// Keeps the shared socket stack object, turns socket error codes into exceptions and provides the
// base for socket lists. The unit's start-up must run before IncUsage or DecUsage, because both
// need the lock it creates. A concrete stack class is registered through SetStackClass, and the
// first usage reference instantiates it. The base operations end in AbstractError, while the
// services further down are built on them. A failed call goes from CheckForSocketError through
// RaiseFor to RaiseSocketError, which picks the exception type.
TOvStack* GStack = nullptr;
TOvStackClass GRegisteredStackClass;
uint32_t GStackUsageCount = 0;
TOvCriticalSection* GStackCriticalSection = nullptr;

// A stack that already exists keeps its class. The new one takes effect when the usage count next
// rises from zero.
void SetStackClass(TOvStackClass AStackClass) {
    GRegisteredStackClass = AStackClass;
}

TOvStack::TOvStack() = default;
TOvStack::~TOvStack() = default;

namespace {

// Ties an error code to the address of its resource string, so the text is loaded only when a
// message is built.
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
// Stops the build when a row is added or dropped without adjusting this count.
static_assert(std::size(kSocketErrorTexts) == 38);

constexpr int32_t kWSAENOTSOCK = 10038;
constexpr int32_t kSOL_SOCKET = 0xFFFF;
constexpr int32_t kSO_KEEPALIVE = 8;

} // namespace

// ---- Abstract operations ------------------------------------------------------

string TOvStack::HostByName(const string&, TOvIPVersion) {
    // This body and those like it below have no return statement; they depend on AbstractError not
    // returning. A descendant has to supply the real operation.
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
    // The groups keep their positions, since word 0 is already the leftmost one. Only the bytes
    // inside a word may change, through the 16-bit overload that the concrete stack supplies.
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

// A code missing from the table leaves Text empty, and the message is still formatted with the
// number, so an unknown error does not fail here.
string TOvStack::WSTranslateSocketErrorMsg(int32_t AErr) {
    string Text;
    const auto* Row = std::find_if(std::begin(kSocketErrorTexts), std::end(kSocketErrorTexts),
                                   [AErr](const TSocketErrorText& R) { return R.Code == AErr; });
    if (Row != std::end(kSocketErrorTexts)) {
        Text = LoadResString(*Row->Text);
    }
    return OrvoFormat(LoadResString(RSStackError), {AErr, Text});
}

void TOvStack::RaiseSocketError(int32_t AErr) {
    // Code 10038 gets a type of its own, which lets a caller tell a bad handle from other socket
    // failures.
    if (AErr == kWSAENOTSOCK) {
        throw EOvNotASocket(AErr, WSTranslateSocketErrorMsg(AErr));
    }
    throw EOvSocketError(AErr, WSTranslateSocketErrorMsg(AErr));
}

// The two unnamed numbers are ignored at this level: only the on or off state reaches the socket
// option.
void TOvStack::SetKeepAliveValues(TOvStackSocketHandle ASocket, bool AEnabled, int32_t, int32_t) {
    SetSocketOption(ASocket, kSOL_SOCKET, kSO_KEEPALIVE, AEnabled ? 1 : 0);
}

// Computes the complement of a one's complement sum over 16-bit words. Bytes 01 02 03 give 0x0201
// + 0x0003 = 0x0204, and the result is 0xFDFB. Empty data gives 0xFFFF.
uint16_t TOvStack::CalcCheckSum(const TOvBytes& AData) {
    uint32_t Sum = 0;
    size_t Pos = 0;
    // Each word is read low byte first (host order); an odd last byte is the
    // low byte of a word whose high byte is zero.
    for (; Pos + 1 < AData.size(); Pos += 2) {
        Sum += static_cast<uint32_t>(AData[Pos]) | (static_cast<uint32_t>(AData[Pos + 1]) << 8);
    }
    if (Pos < AData.size()) {
        Sum += AData[Pos];
    }
    // Carries above bit 15 are added back in. The first fold can itself carry, hence the second:
    // 0x1FFFF becomes 0x10000, then 0x10001, whose low half 0x0001 is complemented to 0xFFFE.
    Sum = (Sum >> 16) + (Sum & 0xFFFF);
    Sum += Sum >> 16;
    return static_cast<uint16_t>(~Sum);
}

// Shorter form for callers that do not need the IP version: the one reported by the full overload
// is dropped. The same holds for the short GetPeerName and GetSocketName.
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

// Only Ov_SOCKET_ERROR counts as failure; other values, zero included, are handed back unchanged.
int32_t TOvStack::CheckForSocketError(int32_t AResult) {
    if (AResult == Ov_SOCKET_ERROR) {
        RaiseLastSocketError();
    }
    return AResult;
}

// An ignored failure returns the error code itself, not Ov_SOCKET_ERROR. With 10035 in AIgnore, a
// call that failed with 10035 returns 10035, so the caller must compare the result with the codes
// it listed.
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

// Guarantees that control does not come back, which CheckForSocketError relies on where it ends
// without a return value.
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
    // Held to the end of the function, so two threads taking the first reference cannot both
    // create a stack. A raise below also releases it.
    std::lock_guard Guard(*Lock);
    if (GStackUsageCount == 0) {
        // With a count of zero the pointer should be null. An object found here was not created
        // through counting, and overwriting the pointer would lose it.
        if (GStack) {
            EOvStackError::Toss(LoadResString(RSStackAlreadyCreated));
        }
        if (!GRegisteredStackClass) {
            EOvStackError::Toss(LoadResString(RSStackClassUndefined));
        }
        // Stored only once the constructor has succeeded.
        GStack = GRegisteredStackClass.Create().release();
    }
    // Counted last, so a missing class or a throwing constructor leaves the count at zero and a
    // later call can try again.
    ++GStackUsageCount;
}

void TOvStack::DecUsage() {
    TOvCriticalSection* Lock = GStackCriticalSection;
    if (!Lock) {
        EOvStackError::Toss(u"GStackCriticalSection is nil in TOvStack.DecUsage");
    }
    std::lock_guard Guard(*Lock);
    // A surplus release is ignored; decrementing the unsigned count at zero would wrap it to its
    // maximum.
    if (GStackUsageCount == 0) {
        return;
    }
    if (--GStackUsageCount == 0) {
        // GStack is already empty while the stack's destructor runs.
        std::unique_ptr<TOvStack> Stack(GStack);
        // The local owner deletes the stack at the end of this block, while Guard is still held. A
        // concurrent IncUsage therefore waits until destruction is over before it creates a new
        // stack.
        GStack = nullptr;
    }
}

} // namespace Orvo

OV_DEFINE_UNIT_LIFECYCLE(OvStack)

void Orvo::OvStackInitialization() {
    if (!OvStackLifecycle().BeginStartUp()) {
        return;
    }
    // An existing lock is kept if this step runs again, because replacing it would split callers
    // between two locks.
    if (!GStackCriticalSection) {
        GStackCriticalSection = new TOvCriticalSection;
        // Nothing deletes the lock, so it is announced as an intended leak.
        OrvoRegisterExpectedMemoryLeak(GStackCriticalSection);
    }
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

// Builds a list of whatever class GSocketListClass names, and raises EOvStackError if none has
// been set. The caller owns the result.
std::unique_ptr<TOvSocketList> TOvSocketList::CreateSocketList() {
    if (!GSocketListClass) {
        EOvStackError::Toss(u"Socket List Class is undefined.");
    }
    return GSocketListClass.Create();
}

// Must be paired with Unlock by the caller, also when an exception leaves the locked section; no
// guard object is involved here.
void TOvSocketList::Lock() {
    FLock->Acquire();
}

void TOvSocketList::Unlock() {
    FLock->Release();
}

// Unlike the neighbouring operations, this default does not raise: it ignores its arguments and
// reports false.
bool TOvSocketList::Select(TOvSocketList*, TOvSocketList*, TOvSocketList*, int32_t) {
    return false;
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
