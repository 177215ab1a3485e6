//===- Tests/System/OvStackBSDBaseTest.cpp - The BSD common layer --------===//
#include "Orvo/System/OvStackBSDBase.h"
#include "Orvo/System/OvStackConsts.h"

#include "Orvo/Rtl/RtlString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace Orvo;

namespace {

// One call of a primitive as the layer made it.
struct TCall {
    // The tests build these records with positional braces, so the order of the fields matters:
    // moving or inserting one shifts the values in the tables below.
    string Name;
    TOvStackSocketHandle Socket = 0;
    int32_t Level = 0;  // option calls; the family for WSSocket
    int32_t Option = 0; // option calls; the socket type for WSSocket
    TOvBytes Bytes;     // what the layer passed (option records, data sent)
    int32_t Length = 0; // the length argument
    string IP;
    uint16_t Port = 0;
    TOvIPVersion Version = Ov_IPv4;

    // Compares every field, so a field left at its default in an expected record also asserts that
    // the layer passed nothing else there.
    bool operator==(const TCall&) const = default;
};

// Takes a copy, because the layer's buffer may be gone by the time the test compares. A length of
// 0 gives an empty vector.
TOvBytes BytesAt(const void* AData, int32_t ALength) {
    const auto* P = static_cast<const uint8_t*>(AData);
    return TOvBytes(P, P + ALength);
}

// A BSD-layer stack whose primitives record their calls and give results
// the test sets.
class TRecordingStack : public TOvStackBSDBase {
public:
    using TOvStack::HostToNetwork;
    using TOvStack::NetworkToHost;
    using TOvStackBSDBase::GetSocketOption;
    using TOvStackBSDBase::SetSocketOption;

    // Swaps the two bytes whatever the host's order: 0x1234 becomes 0x3412. Swapping again
    // restores the value, which is why NetworkToHost can call the same function.
    uint16_t HostToNetwork(uint16_t AValue) override {
        return static_cast<uint16_t>((AValue >> 8) | (AValue << 8));
    }
    uint16_t NetworkToHost(uint16_t AValue) override { return HostToNetwork(AValue); }
    int32_t WSGetLastError() override { return LastError; }

    int32_t WSRecv(TOvStackSocketHandle ASocket, void* ABuffer, int32_t ABufferLength,
                   int32_t AFlags) override {
        Calls.push_back({u"WSRecv", ASocket, 0, AFlags, {}, ABufferLength});
        // A Result of -1 is raised to 0 first; cast directly to size_t it would become a huge
        // length. Nothing limits Result to the buffer, so a test must not set it above the
        // buffer's length.
        std::memset(ABuffer, 0xAB, static_cast<size_t>(std::max(0, Result)));
        return Result;
    }
    int32_t WSSend(TOvStackSocketHandle ASocket, const void* ABuffer, int32_t ABufferLength,
                   int32_t AFlags) override {
        Calls.push_back(
            {u"WSSend", ASocket, 0, AFlags, BytesAt(ABuffer, ABufferLength), ABufferLength});
        // Acts as a platform that accepts at most Result bytes: with five offered, 100 gives 5 and
        // 3 gives a short send of 3.
        return std::min(Result, ABufferLength);
    }
    void GetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                         void* AOptVal, int32_t& AOptLen) override {
        Calls.push_back({u"GetSocketOption", ASocket, ALevel, AOptName, {}, AOptLen});
        // Writes four bytes without looking at AOptLen, so the caller's buffer must have room for
        // an int32_t.
        std::memcpy(AOptVal, &Result, sizeof(Result));
    }
    void SetSocketOption(TOvStackSocketHandle ASocket, int32_t ALevel, int32_t AOptName,
                         const void* AOptVal, int32_t AOptLen) override {
        Calls.push_back(
            {u"SetSocketOption", ASocket, ALevel, AOptName, BytesAt(AOptVal, AOptLen), AOptLen});
    }
    int32_t RecvFrom(TOvStackSocketHandle ASocket, void*, int32_t ALength, int32_t AFlags,
                     string& VIP, uint16_t& VPort, TOvIPVersion& VIPVersion) override {
        Calls.push_back({u"RecvFrom", ASocket, 0, AFlags, {}, ALength});
        // On a negative Result the sender's address, port and version are left untouched, as there
        // is no sender to report.
        if (Result >= 0) {
            VIP = u"0:0:0:0:0:0:0:1";
            VPort = 4321;
            VIPVersion = Ov_IPv6;
        }
        return Result;
    }
    void WSSendTo(TOvStackSocketHandle ASocket, const void* ABuffer, int32_t ABufferLength,
                  int32_t AFlags, const string& AIP, uint16_t APort,
                  TOvIPVersion AIPVersion) override {
        Calls.push_back({u"WSSendTo", ASocket, 0, AFlags, BytesAt(ABuffer, ABufferLength),
                         ABufferLength, AIP, APort, AIPVersion});
    }
    TOvStackSocketHandle WSSocket(int32_t AFamily, int32_t AStruct, int32_t AProtocol,
                                  bool ANonBlocking) override {
        // The protocol is kept in Length and the non-blocking flag in Version, where Ov_IPv6
        // stands for true and Ov_IPv4 for false.
        Calls.push_back({u"WSSocket",
                         0,
                         AFamily,
                         AStruct,
                         {},
                         AProtocol,
                         {},
                         0,
                         ANonBlocking ? Ov_IPv6 : Ov_IPv4});
        return NewSocket;
    }
    void AddServByPortToList(uint16_t APortNumber, TStrings& AAddresses) override {
        // Port 0 is the failing lookup; other ports give the same two names, in this order.
        if (APortNumber == 0) {
            EOvSocketError::TossError(10022, u"no service");
        }
        AAddresses.Add(u"http");
        AAddresses.Add(u"www");
    }

    std::vector<TCall> Calls;
    // Shared by WSRecv, WSSend, GetSocketOption and RecvFrom: a byte count for three of them, the
    // option's value for GetSocketOption. It has to be set before the call under test.
    int32_t Result = 0;
    int32_t LastError = 0;
    TOvStackSocketHandle NewSocket = 77;
};

TCall Option(int32_t ALevel, int32_t AOption, TOvBytes ABytes) {
    // Taken before the vector is moved. Inside the braces the size would be read after the move
    // into Bytes, when the vector is already empty.
    const auto Length = static_cast<int32_t>(ABytes.size());
    return {u"SetSocketOption", 5, ALevel, AOption, std::move(ABytes), Length};
}

// Matches neither of the two versions, to reach the branches that reject a version.
constexpr auto kBadVersion = static_cast<TOvIPVersion>(2);

} // namespace

TEST(OvStackBSDBase, OptionAndMembershipCallsAsTable) {
    using TOperation = std::function<void(TRecordingStack&)>;
    struct TCase {
        const char* Name;
        TOperation Run;
        std::vector<TCall> Expected;
    };
    const TOvBytes V6Group = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    TOvBytes V6Join = V6Group;
    // The IPv6 record is 20 bytes: the 16-byte group address, then a four-byte interface number.
    // The local address has no place in it, so the join with fe80::9 and the leave with an empty
    // text expect the same bytes.
    V6Join.insert(V6Join.end(), {0, 0, 0, 0}); // interface 0: the default
    // IPv4 options use level 0 and IPv6 options level 41. Integers appear as four bytes with the
    // lowest first, so -2 is FE FF FF FF. An empty list means the method returned quietly without
    // reaching the platform, as for groups that are not multicast. The keep-alive rows show that
    // 7000 and 1000 are not passed on by this layer.
    const TCase Cases[] = {
        {"join IPv4 group",
         [](auto& S) { S.AddMulticastMembership(5, u"224.1.2.3", u"0.0.0.0", Ov_IPv4); },
         {Option(0, 12, {0xE0, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00})}},
        {"leave IPv4 group with an interface",
         [](auto& S) {
             S.DropMulticastMembership(5, u"239.255.255.250", u"192.168.1.10", Ov_IPv4);
         },
         {Option(0, 13, {0xEF, 0xFF, 0xFF, 0xFA, 0xC0, 0xA8, 0x01, 0x0A})}},
        {"join IPv6 group, local address unused",
         [](auto& S) { S.AddMulticastMembership(5, u"ff02::1", u"fe80::9", Ov_IPv6); },
         {Option(41, 12, V6Join)}},
        {"leave IPv6 group",
         [](auto& S) { S.DropMulticastMembership(5, u"FF02:0:0:0:0:0:0:1", u"", Ov_IPv6); },
         {Option(41, 13, V6Join)}},
        {"IPv4 group that is not multicast",
         [](auto& S) { S.AddMulticastMembership(5, u"192.168.1.1", u"0.0.0.0", Ov_IPv4); },
         {}},
        {"IPv6 group that is not multicast",
         [](auto& S) { S.DropMulticastMembership(5, u"fe80::1", u"", Ov_IPv6); },
         {}},
        {"IPv4 group given for IPv6",
         [](auto& S) { S.AddMulticastMembership(5, u"224.1.2.3", u"0.0.0.0", Ov_IPv6); },
         {}},
        {"IPv4 TTL",
         [](auto& S) { S.SetMulticastTTL(5, 255, Ov_IPv4); },
         {Option(0, 10, {0xFF, 0, 0, 0})}},
        {"IPv6 hops",
         [](auto& S) { S.SetMulticastTTL(5, 5, Ov_IPv6); },
         {Option(41, 10, {5, 0, 0, 0})}},
        {"IPv4 loop on",
         [](auto& S) { S.SetLoopBack(5, true, Ov_IPv4); },
         {Option(0, 11, {1, 0, 0, 0})}},
        {"IPv6 loop off",
         [](auto& S) { S.SetLoopBack(5, false, Ov_IPv6); },
         {Option(41, 11, {0, 0, 0, 0})}},
        {"integer option",
         [](auto& S) { S.SetSocketOption(5, 0xFFFF, 4, -2); },
         {Option(0xFFFF, 4, {0xFE, 0xFF, 0xFF, 0xFF})}},
        {"keep-alive on",
         [](auto& S) { S.SetKeepAliveValues(5, true, 7000, 1000); },
         {Option(0xFFFF, 8, {1, 0, 0, 0})}},
        {"keep-alive off",
         [](auto& S) { S.SetKeepAliveValues(5, false, 7000, 1000); },
         {Option(0xFFFF, 8, {0, 0, 0, 0})}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TRecordingStack Stack;
        Case.Run(Stack);
        // Compares the complete list from a fresh stack, so an additional, missing or reordered
        // call fails as well as a wrong argument.
        EXPECT_EQ(Stack.Calls, Case.Expected);
    }
}

TEST(OvStackBSDBase, OptionFailuresMakeNoCall) {
    using TOperation = std::function<void(TRecordingStack&)>;
    struct TCase {
        const char* Name;
        TOperation Run;
        const char16_t* ClassName;
    };
    // For IPv4 the local address is part of the record, so text that is not an address, even an
    // empty one, raises. The IPv6 rows of the previous test accept an empty one.
    const TCase Cases[] = {
        {"TTL", [](auto& S) { S.SetMulticastTTL(5, 1, kBadVersion); }, u"EOvIPVersionUnsupported"},
        {"loop", [](auto& S) { S.SetLoopBack(5, true, kBadVersion); }, u"EOvIPVersionUnsupported"},
        {"join",
         [](auto& S) { S.AddMulticastMembership(5, u"224.0.0.1", u"0.0.0.0", kBadVersion); },
         u"EOvIPVersionUnsupported"},
        {"leave", [](auto& S) { S.DropMulticastMembership(5, u"ff02::1", u"", kBadVersion); },
         u"EOvIPVersionUnsupported"},
        {"socket", [](auto& S) { S.NewSocketHandle(1, 6, kBadVersion, false); },
         u"EOvIPVersionUnsupported"},
        {"local address not a number",
         [](auto& S) { S.AddMulticastMembership(5, u"224.0.0.1", u"eth0", Ov_IPv4); },
         u"EConvertError"},
        {"empty local address",
         [](auto& S) { S.AddMulticastMembership(5, u"224.0.0.1", u"", Ov_IPv4); },
         u"EConvertError"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TRecordingStack Stack;
        try {
            Case.Run(Stack);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            // Compares the exact class name, so an exception of a derived or base class does not
            // pass.
            EXPECT_EQ(E.ClassName(), Case.ClassName);
        }
        // The checks have to come before the platform call; a call recorded here would mean an
        // option was set although the method raised.
        EXPECT_TRUE(Stack.Calls.empty());
    }
}

TEST(OvStackBSDBase, IntegerOptionRead) {
    TRecordingStack Stack;
    Stack.Result = -123456;
    int32_t Value = 0;
    Stack.GetSocketOption(9, 0xFFFF, 0x1008, Value);
    EXPECT_EQ(Value, -123456);
    // The trailing 4 is the length the integer overload passes on, the size of an int32_t.
    EXPECT_EQ(Stack.Calls, (std::vector<TCall>{{u"GetSocketOption", 9, 0xFFFF, 0x1008, {}, 4}}));
}

TEST(OvStackBSDBase, SendClipsTheRangeAndReturnsWhatThePlatformTook) {
    const TOvBytes Five = {1, 2, 3, 4, 5};
    struct TCase {
        TOvBytes Buffer;
        int32_t Offset;
        int32_t Size;
        int32_t PlatformTakes;
        TOvBytes Sent;
        int32_t Expected;
    };
    // A size of -1 means up to the end. Offset 1 with size 100 is cut to the four bytes that
    // remain, and an offset at or past the end gives an empty range rather than an error.
    const TCase Cases[] = {
        {Five, 0, -1, 100, Five, 5},  {Five, 2, -1, 100, {3, 4, 5}, 3},
        {Five, 1, 2, 100, {2, 3}, 2}, {Five, 1, 100, 100, {2, 3, 4, 5}, 4},
        {Five, 0, -1, 3, Five, 3}, // fewer taken: no retry here
        {Five, 5, -1, 100, {}, 0},    {Five, 9, 2, 100, {}, 0},
        {Five, 0, 0, 100, {}, 0},     {{}, 0, -1, 100, {}, 0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Offset << " " << Case.Size);
        TRecordingStack Stack;
        Stack.Result = Case.PlatformTakes;
        EXPECT_EQ(Stack.Send(3, Case.Buffer, Case.Offset, Case.Size), Case.Expected);
        const auto Length = static_cast<int32_t>(Case.Sent.size());
        // Exactly one WSSend is expected in each row, even for an empty range. Length is what was
        // offered, not what was taken: when the platform takes 3 of 5, the record still says 5.
        EXPECT_EQ(Stack.Calls, (std::vector<TCall>{{u"WSSend", 3, 0, 0, Case.Sent, Length}}));
    }
    TRecordingStack Stack;
    // Unlike an offset that is too large, a negative one is refused, and before the platform is
    // called.
    EXPECT_THROW(Stack.Send(3, Five, -1, -1), EAssertionFailed);
    EXPECT_TRUE(Stack.Calls.empty());
}

TEST(OvStackBSDBase, SendToSendsTheClippedRangeAndReturnsItsCount) {
    const TOvBytes Six = {1, 2, 3, 4, 5, 6};
    struct TCase {
        int32_t Offset;
        int32_t Size;
        TOvBytes Sent;
    };
    const TCase Cases[] = {
        {0, -1, Six}, {2, -1, {3, 4, 5, 6}}, {4, 1, {5}}, {6, -1, {}}, {1, 0, {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Offset << " " << Case.Size);
        TRecordingStack Stack;
        const auto Count = static_cast<int32_t>(Case.Sent.size());
        // WSSendTo returns nothing, so the result can only be the length of the clipped range:
        // offset 2 of six bytes gives 4. An empty range still makes a call and returns 0.
        EXPECT_EQ(Stack.SendTo(8, Six, Case.Offset, Case.Size, u"::1", 53, Ov_IPv6), Count);
        const TCall Expected{u"WSSendTo", 8, 0, 0, Case.Sent, Count, u"::1", 53, Ov_IPv6};
        EXPECT_EQ(Stack.Calls, std::vector<TCall>{Expected});
    }
    TRecordingStack Stack;
    EXPECT_EQ(Stack.SendTo(8, Six, 3, u"10.0.0.1", 7, Ov_IPv4), 3); // the overload: to the end
    EXPECT_EQ(Stack.Calls.at(0).Bytes, (TOvBytes{4, 5, 6}));
    EXPECT_THROW(Stack.SendTo(8, Six, -2, 1, u"10.0.0.1", 7, Ov_IPv4), EAssertionFailed);
    // Still the one call of the overload above; the negative offset raised without adding another.
    EXPECT_EQ(Stack.Calls.size(), 1u);
}

TEST(OvStackBSDBase, ReceiveAsksForTheBufferLengthAndRaisesOnError) {
    TRecordingStack Stack;
    TOvBytes Buffer(6, 0);
    Stack.Result = 4;
    EXPECT_EQ(Stack.Receive(2, Buffer), 4);
    EXPECT_EQ(Buffer, (TOvBytes{0xAB, 0xAB, 0xAB, 0xAB, 0, 0})); // not resized
    TOvBytes Empty;
    // Needed before receiving into the empty buffer: the stub fills Result bytes, and the 4 left
    // from above would be written past the end of it.
    Stack.Result = 0;
    EXPECT_EQ(Stack.Receive(2, Empty), 0);
    EXPECT_EQ(Stack.Calls,
              (std::vector<TCall>{{u"WSRecv", 2, 0, 0, {}, 6}, {u"WSRecv", 2, 0, 0, {}, 0}}));

    // A result of -1 makes the layer fetch the code from WSGetLastError and raise with it. Code
    // 10038, further down, arrives as the separate class EOvNotASocket.
    Stack.Result = -1;
    Stack.LastError = 10054;
    try {
        Stack.Receive(2, Buffer);
        ADD_FAILURE() << "no exception";
    } catch (const EOvSocketError& E) {
        EXPECT_EQ(E.LastError(), 10054);
    }
    Stack.LastError = 10038;
    EXPECT_THROW(Stack.Receive(2, Buffer), EOvNotASocket);
}

TEST(OvStackBSDBase, ReceiveFromReportsTheSender) {
    TRecordingStack Stack;
    TOvBytes Buffer(9, 0);
    // The starting values all differ from what the stub reports, so the checks below prove that
    // each output was written.
    string IP = u"unchanged";
    uint16_t Port = 1;
    TOvIPVersion Version = Ov_IPv4;
    Stack.Result = 3;
    EXPECT_EQ(Stack.ReceiveFrom(4, Buffer, IP, Port, Version), 3);
    EXPECT_EQ(IP, u"0:0:0:0:0:0:0:1");
    EXPECT_EQ(Port, 4321);
    EXPECT_EQ(Version, Ov_IPv6);
    // The 9 is the length of the buffer, not the 3 bytes received.
    EXPECT_EQ(Stack.Calls, (std::vector<TCall>{{u"RecvFrom", 4, 0, 0, {}, 9}}));

    Stack.Result = -1;
    Stack.LastError = 10035;
    try {
        Stack.ReceiveFrom(4, Buffer, IP, Port, Version);
        ADD_FAILURE() << "no exception";
    } catch (const EOvSocketError& E) {
        EXPECT_EQ(E.LastError(), 10035);
    }
}

TEST(OvStackBSDBase, NewSocketHandleByVersion) {
    TRecordingStack Stack;
    EXPECT_EQ(Stack.NewSocketHandle(1, 6, Ov_IPv4, false), 77u);
    EXPECT_EQ(Stack.NewSocketHandle(2, 17, Ov_IPv6, true), 77u);
    // The families 2 and 23 stand in the Level position, followed by type and protocol. The last
    // field is the recorded non-blocking flag, not the IP version, though the two coincide in both
    // calls.
    EXPECT_EQ(Stack.Calls, (std::vector<TCall>{{u"WSSocket", 0, 2, 1, {}, 6, {}, 0, Ov_IPv4},
                                               {u"WSSocket", 0, 23, 2, {}, 17, {}, 0, Ov_IPv6}}));
    // An invalid handle from the primitive must not reach the caller; the layer raises with the
    // last error instead.
    Stack.NewSocket = Ov_INVALID_SOCKET;
    Stack.LastError = 10047;
    try {
        Stack.NewSocketHandle(1, 6, Ov_IPv6, false);
        ADD_FAILURE() << "no exception";
    } catch (const EOvSocketError& E) {
        EXPECT_EQ(E.LastError(), 10047);
    }
    EXPECT_EQ(OvIPFamily[Ov_IPv4], 2);
    EXPECT_EQ(OvIPFamily[Ov_IPv6], 23);
}

TEST(OvStackBSDBase, AddressRecordToText) {
    struct TCase {
        TOvBytes Record;
        TOvIPVersion Version;
        const char16_t* Expected;
    };
    // IPv6 text comes out in upper case without leading zeros, so 0D B8 gives DB8 and 00 10 gives
    // 10. Runs of zero groups are written out and not shortened to a double colon.
    const TCase Cases[] = {
        {{0xC0, 0xA8, 0x00, 0x01}, Ov_IPv4, u"192.168.0.1"},
        {{0x7F, 0x00, 0x00, 0x01}, Ov_IPv4, u"127.0.0.1"},
        {{0, 0, 0, 0}, Ov_IPv4, u"0.0.0.0"},
        {{0xFF, 0x0A, 0x64, 0x09}, Ov_IPv4, u"255.10.100.9"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, Ov_IPv6, u"0:0:0:0:0:0:0:1"},
        {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, Ov_IPv6, u"FE80:0:0:0:0:0:0:1"},
        {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0x00, 0x10, 0xFF, 0x00, 0x00, 0x42, 0x83, 0x29, 0xAB, 0xCD},
         Ov_IPv6,
         u"2001:DB8:0:10:FF00:42:8329:ABCD"},
        {TOvBytes(16, 0xFF), Ov_IPv6, u"FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF"},
    };
    TRecordingStack Stack;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(StringToUtf8(Case.Expected));
        EXPECT_EQ(Stack.TranslateTInAddrToString(Case.Record.data(), Case.Version), Case.Expected);
        // Filled with 0x55 so that a byte the conversion fails to write shows up in the comparison
        // with the original record.
        TOvBytes Back(Case.Record.size(), 0x55);
        Stack.TranslateStringToTInAddr(Case.Expected, Back.data(), Case.Version);
        EXPECT_EQ(Back, Case.Record);
    }
    // Sixteen bytes are enough for either record size; only the version is wrong here.
    const TOvBytes Any(16, 0);
    EXPECT_THROW(Stack.TranslateTInAddrToString(Any.data(), kBadVersion), EOvIPVersionUnsupported);
}

TEST(OvStackBSDBase, TextToAddressRecord) {
    struct TCase {
        const char16_t* Text;
        TOvIPVersion Version;
        // An empty record also selects the branch of the loop that expects an exception, so such a
        // row must name the class as well.
        TOvBytes Expected; // empty: raises
        const char16_t* ClassName = u"";
    };
    // IPv4 parts may have spaces around them and are cut to eight bits: 256 becomes 0 and 260
    // becomes 4. A missing part or a letter raises instead. IPv6 accepts the shortened form and a
    // dotted IPv4 tail, but not a plain IPv4 address.
    const TCase Cases[] = {
        {u"10.1.2.3", Ov_IPv4, {0x0A, 0x01, 0x02, 0x03}},
        {u" 10 .1. 2 .3", Ov_IPv4, {0x0A, 0x01, 0x02, 0x03}},
        {u"256.1.2.3", Ov_IPv4, {0x00, 0x01, 0x02, 0x03}}, // the low 8 bits
        {u"1.2.3.260", Ov_IPv4, {0x01, 0x02, 0x03, 0x04}},
        {u"1.2.3", Ov_IPv4, {}, u"EConvertError"},
        {u"a.b.c.d", Ov_IPv4, {}, u"EConvertError"},
        {u"", Ov_IPv4, {}, u"EConvertError"},
        {u"::1", Ov_IPv6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {u"ff02::1:3", Ov_IPv6, {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3}},
        {u"::ffff:192.0.2.1", Ov_IPv6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1}},
        {u"1:2:3:4:5:6:7:8:9", Ov_IPv6, {}, u"EOvInvalidIPv6Address"},
        {u"10.1.2.3", Ov_IPv6, {}, u"EOvInvalidIPv6Address"},
        {u"gg::1", Ov_IPv6, {}, u"EOvInvalidIPv6Address"},
        {u"10.1.2.3", kBadVersion, {}, u"EOvIPVersionUnsupported"},
    };
    TRecordingStack Stack;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(StringToUtf8(Case.Text));
        const size_t Size = Case.Version == Ov_IPv4 ? 4 : 16;
        TOvBytes Record(Size, 0x55);
        if (Case.Expected.empty()) {
            try {
                Stack.TranslateStringToTInAddr(Case.Text, Record.data(), Case.Version);
                ADD_FAILURE() << "no exception";
            } catch (const Exception& E) {
                EXPECT_EQ(E.ClassName(), Case.ClassName);
            }
            // A failed conversion must not leave a half-written record: 1.2.3 has three good
            // parts, yet none of them may have been stored.
            EXPECT_EQ(Record, TOvBytes(Size, 0x55)); // left as it was
        } else {
            Stack.TranslateStringToTInAddr(Case.Text, Record.data(), Case.Version);
            EXPECT_EQ(Record, Case.Expected);
        }
    }
}

TEST(OvStackBSDBase, ServicesByPortInAListTheCallerOwns) {
    TRecordingStack Stack;
    const std::unique_ptr<TStrings> Names = Stack.WSGetServByPort(80);
    ASSERT_NE(Names, nullptr);
    // Text ends each entry with CR LF, the last one included, and keeps the order in which
    // AddServByPortToList added the names.
    EXPECT_EQ(Names->Text(), u"http\r\nwww\r\n");
    try {
        // The error raised while the list is being filled has to pass through to the caller with
        // its code intact.
        Stack.WSGetServByPort(0);
        ADD_FAILURE() << "no exception";
    } catch (const EOvSocketError& E) {
        EXPECT_EQ(E.LastError(), 10022);
    }
}

TEST(OvStackBSDBase, PrimitivesAreAbstractAndGBSDStackFollowsConstruction) {
    {
        // Kept in a block of its own so that its destructor has run before GBSDStack is compared
        // with null below.
        TOvStackBSDBase Bare;
        EXPECT_EQ(GBSDStack, &Bare);
        TOvBytes Buffer(4, 0);
        string IP;
        uint16_t Port = 0;
        TOvIPVersion Version = Ov_IPv4;
        // The final entry, Send, is implemented in this layer and fails only when it reaches the
        // abstract WSSend. The lambdas hold references to the locals above, so they must run
        // inside this block.
        const std::function<void()> Calls[] = {
            [&] { Bare.WSCloseSocket(1); },
            [&] { Bare.WSRecv(1, Buffer.data(), 4, 0); },
            [&] { Bare.WSSend(1, Buffer.data(), 4, 0); },
            [&] { Bare.WSShutdown(1, 1); },
            [&] { Bare.CheckIPVersionSupport(Ov_IPv4); },
            [&] {
                int32_t Length = 4;
                Bare.GetSocketOption(1, 0, 1, Buffer.data(), Length);
            },
            [&] { Bare.SetSocketOption(1, 0, 1, Buffer.data(), 4); },
            [&] { Bare.WSGetServByName(u"http"); },
            [&] { Bare.WSGetServByPort(80); },
            [&] { Bare.RecvFrom(1, Buffer.data(), 4, 0, IP, Port, Version); },
            [&] { Bare.WSSendTo(1, Buffer.data(), 4, 0, u"10.0.0.1", 1, Ov_IPv4); },
            [&] { Bare.WSSocket(2, 1, 0, false); },
            [&] { Bare.SetBlocking(1, true); },
            [&] { Bare.WouldBlock(10035); },
            [&] { Bare.Send(1, Buffer, 0, -1); },
        };
        for (size_t I = 0; I < std::size(Calls); ++I) {
            // The position in the array, counted from 0, is all that identifies a failing call, as
            // the entries have no names.
            SCOPED_TRACE(I);
            EXPECT_THROW(Calls[I](), EAbstractError);
        }
    }
    EXPECT_EQ(GBSDStack, nullptr); // cleared with its stack
    auto First = std::make_unique<TRecordingStack>();
    auto Second = std::make_unique<TRecordingStack>();
    // The stack constructed last takes over the variable, even though the first one is still
    // alive.
    EXPECT_EQ(GBSDStack, Second.get());
    First.reset(); // freeing an older stack leaves the variable
    EXPECT_EQ(GBSDStack, Second.get());
    Second.reset();
    EXPECT_EQ(GBSDStack, nullptr);
    EXPECT_EQ(Ov_SO_True, 1);
    EXPECT_EQ(Ov_SO_False, 0);
}
