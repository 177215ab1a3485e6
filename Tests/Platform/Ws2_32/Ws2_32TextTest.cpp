//===- Tests/Platform/Ws2_32/Ws2_32TextTest.cpp - Providers, address text, databases, address info
//---===//
#include "Ws2_32Fixture.h"

namespace Orvo::Win {
namespace {

// Asks for the size first, then retries with one byte too few, then with the exact length, and
// last with a protocol filter through the narrow form.
TEST_F(TWinsockTest, EnumProtocolsReportsTheNeededLength) {
    DWORD Length = 0;
    // With no buffer and a length of 0 the call fails, but it still writes the number of bytes
    // needed into Length.
    EXPECT_EQ(WSAEnumProtocolsW(nullptr, nullptr, &Length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
    ASSERT_GT(Length, 0u);
    // One WSAPROTOCOL_INFOW takes 628 bytes, so the length must be a whole number of records: 1256
    // bytes means two.
    ASSERT_EQ(Length % 628, 0u);
    const DWORD Count = Length / 628;
    std::vector<WSAPROTOCOL_INFOW> Infos(Count);
    // One byte less than needed must be refused, and the full length is written back over the
    // short one.
    DWORD Short = Length - 1;
    EXPECT_EQ(WSAEnumProtocolsW(nullptr, Infos.data(), &Short), SOCKET_ERROR);
    EXPECT_EQ(Short, Length);
    // Success returns the number of records, not 0.
    ASSERT_EQ(WSAEnumProtocolsW(nullptr, Infos.data(), &Length), static_cast<int32_t>(Count));
    bool Tcp4 = false;
    bool Udp4 = false;
    // The flags gather over the whole list, so the test does not depend on the order of the
    // records.
    for (const auto& I : Infos) {
        Tcp4 = Tcp4 || (I.iAddressFamily == AF_INET && I.iProtocol == IPPROTO_TCP &&
                        I.iSocketType == SOCK_STREAM && I.iMaxSockAddr == 16);
        Udp4 = Udp4 || (I.iAddressFamily == AF_INET && I.iProtocol == IPPROTO_UDP &&
                        (I.dwServiceFlags1 & XP1_CONNECTIONLESS));
        EXPECT_NE(I.szProtocol[0], 0);
    }
    EXPECT_TRUE(Tcp4);
    EXPECT_TRUE(Udp4);
    // One TCP and one UDP record are expected for each address family, so IPv6 doubles the count
    // from 2 to 4.
    EXPECT_EQ(Count, Ipv6Loopback() ? 4u : 2u);

    // The filter is a list ended by 0. It can only shrink the result, so room for Count records is
    // enough.
    int32_t UdpOnly[] = {IPPROTO_UDP, 0};
    std::vector<WSAPROTOCOL_INFOA> Narrow(Count);
    DWORD NarrowLength = static_cast<DWORD>(Narrow.size() * sizeof(WSAPROTOCOL_INFOA));
    const int32_t N = WSAEnumProtocolsA(UdpOnly, Narrow.data(), &NarrowLength);
    // Rejects SOCKET_ERROR as well as an empty result, which would let the loop below pass without
    // checking anything.
    ASSERT_GT(N, 0);
    for (int32_t I = 0; I < N; ++I) {
        EXPECT_EQ(Narrow[static_cast<size_t>(I)].iProtocol, IPPROTO_UDP);
    }
}

TEST(Ws2_32TextTest, InetAddrParsesTheDottedForms) {
    // Expected is the address as a little-endian host reads it from memory. For example, 16909060
    // is 0x01020304, stored as the bytes 1, 2, 3, 4 and read back as 0x04030201. In "10.1.2" the
    // final 2 fills two bytes, giving 10.1.0.2. 4294967296 is one more than 32 bits can hold.
    struct TCase {
        const char* Text;
        u_long Expected; // network order as host bytes a.b.c.d
    } const Cases[] = {
        {"1.2.3.4", 0x04030201u},
        {"127.0.0.1", 0x0100007Fu},
        {"0x7f.1", 0x0100007Fu}, // two parts: the last fills 24 bits
        {"127.1", 0x0100007Fu},
        {"10.1.2", 0x0200010Au},      // three parts: the last fills 16 bits
        {"0177.0.0.01", 0x0100007Fu}, // octal
        {"16909060", 0x04030201u},    // one part: all 32 bits
        {"1.2.3.4 trailing", 0x04030201u},
        {"1.2.3.256", INADDR_NONE},
        {"1.2.3.4.5", INADDR_NONE},
        {"1..3.4", INADDR_NONE},
        {"1.2.3.", INADDR_NONE},
        {"", INADDR_NONE},
        {"08", INADDR_NONE}, // not an octal digit
        {"4294967296", INADDR_NONE},
        {"abc", INADDR_NONE},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(inet_addr(C.Text), C.Expected);
    }
    // A null text gives the same result as one that cannot be parsed.
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
    in_addr A;
    A.SetS_addr(0x0100007Fu);
    EXPECT_STREQ(inet_ntoa(A), "127.0.0.1");
}

// Each row goes through the narrow and wide parsers, which must agree. Rows with a Back text are
// then formatted again in both widths. A Result of 1 means converted and 0 means the text is not a
// valid address.
TEST_F(TWinsockTest, InetPtonAndNtopAreStrict) {
    struct TCase {
        int32_t Family;
        const char* Text;
        INT Result;
        const char* Back;
    } const Cases[] = {
        {AF_INET, "192.0.2.1", 1, "192.0.2.1"},
        {AF_INET, "127.1", 0, nullptr}, // the short forms are inet_addr's only
        {AF_INET, "0x7f.0.0.1", 0, nullptr},
        {AF_INET, "1.2.3.4 ", 0, nullptr},
        {AF_INET6, "2001:DB8::0:1", 1, "2001:db8::1"},
        {AF_INET6, "::ffff:192.0.2.1", 1, "::ffff:192.0.2.1"},
        {AF_INET6, "fe80::1%1", 0, nullptr}, // no scope
        {AF_INET6, "1::2::3", 0, nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // Both buffers start zeroed because an IPv4 address fills only 4 of the 16 bytes compared
        // below; without that, the comparison would read indeterminate bytes.
        uint8_t Bytes[16] = {};
        EXPECT_EQ(inet_pton(C.Family, C.Text, Bytes), C.Result);
        const std::string Narrow = C.Text;
        // The texts are plain ASCII, so widening each char gives the right UTF-16 text.
        const std::u16string Wide(Narrow.begin(), Narrow.end());
        uint8_t WideBytes[16] = {};
        EXPECT_EQ(InetPtonW(C.Family, Wide.c_str(), WideBytes), C.Result);
        EXPECT_EQ(std::memcmp(Bytes, WideBytes, 16), 0);
        if (!C.Back) {
            continue;
        }
        char Text[64];
        // On success the return value is the caller's own buffer, so the pointer itself is
        // compared.
        ASSERT_EQ(inet_ntop(C.Family, Bytes, Text, sizeof Text), Text);
        EXPECT_STREQ(Text, C.Back);
        WCHAR WideText[64];
        ASSERT_EQ(InetNtopW(C.Family, Bytes, WideText, 64), WideText);
        EXPECT_EQ(std::u16string(WideText), std::u16string(C.Back, C.Back + std::strlen(C.Back)));
        // One character short: refused, nothing written.
        char Short[64] = "untouched";
        EXPECT_EQ(inet_ntop(C.Family, Bytes, Short, std::strlen(C.Back)), nullptr);
        EXPECT_EQ(WSAGetLastError(), static_cast<int32_t>(ERROR_INVALID_PARAMETER));
        EXPECT_STREQ(Short, "untouched");
    }
    uint8_t Bytes[16];
    // An unknown family is an error with a code, unlike bad text, which just returns 0.
    EXPECT_EQ(inet_pton(99, "1.2.3.4", Bytes), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    // The null buffer of size 0 is also unusable, yet the family error is the one that must be
    // reported.
    EXPECT_EQ(inet_ntop(99, Bytes, nullptr, 0), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(TWinsockTest, AddressTextBothWays) {
    struct TCase {
        const char* Text;
        int32_t Family;
        const char* Back; // null: the text is not an address
    } const Cases[] = {
        {"192.168.1.2", AF_INET, "192.168.1.2"},
        {"192.168.1.2:8080", AF_INET, "192.168.1.2:8080"},
        {"10.1:1", AF_INET, "10.0.0.1:1"},
        {"::1", AF_INET6, "::1"},
        {"[::1]:443", AF_INET6, "[::1]:443"},
        {"fe80::1%5", AF_INET6, "fe80::1%5"},
        {"[fe80::1%5]:80", AF_INET6, "[fe80::1%5]:80"},
        {"2001:db8:0:0:0:0:0:1", AF_INET6, "2001:db8::1"},
        {"::ffff:1.2.3.4", AF_INET6, "::ffff:1.2.3.4"},
        {"1.2.3.4:65536", AF_INET, nullptr},
        {"1.2.3.4:", AF_INET, nullptr},
        {"[::1", AF_INET6, nullptr},
        {"[::1]x", AF_INET6, nullptr},
        {"::1%", AF_INET6, nullptr},
        {"1.2.3.4", AF_INET6, nullptr},
        {"::1", AF_INET, nullptr},
        {"1.2.3.4", 99, nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        sockaddr_storage A{};
        // Length carries the room available into the call and the size of the address out of it.
        int32_t Length = sizeof A;
        // The call takes a non-const string, so it gets a modifiable copy.
        std::string Text = C.Text;
        const int32_t R = WSAStringToAddressA(Text.data(), C.Family, nullptr,
                                              reinterpret_cast<sockaddr*>(&A), &Length);
        // Every rejected row must give the same code, whether the text is malformed, belongs to
        // the other family or comes with the unknown family 99.
        if (!C.Back) {
            EXPECT_EQ(R, SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
            continue;
        }
        ASSERT_EQ(R, 0);
        // 16 is the size of sockaddr_in and 28 that of sockaddr_in6.
        EXPECT_EQ(Length, C.Family == AF_INET ? 16 : 28);
        char Out[64];
        DWORD OutLength = sizeof Out;
        ASSERT_EQ(WSAAddressToStringA(reinterpret_cast<sockaddr*>(&A), static_cast<DWORD>(Length),
                                      nullptr, Out, &OutLength),
                  0);
        EXPECT_STREQ(Out, C.Back);
        // The length written back counts the NUL.
        EXPECT_EQ(OutLength, std::strlen(C.Back) + 1);
        // The UTF-16 forms agree.
        std::u16string Wide(Text.begin(), Text.end());
        sockaddr_storage W{};
        int32_t WLength = sizeof W;
        ASSERT_EQ(WSAStringToAddressW(Wide.data(), C.Family, nullptr,
                                      reinterpret_cast<sockaddr*>(&W), &WLength),
                  0);
        // Compares the whole address, so port and scope must match as well as the IP bytes. Both
        // structures were zeroed first, so fields a parser leaves alone compare equal.
        EXPECT_EQ(std::memcmp(&A, &W, static_cast<size_t>(Length)), 0);
        WCHAR WOut[64];
        // The wide form counts characters, not bytes, so sizeof WOut would be twice too large
        // here.
        DWORD WOutLength = 64;
        ASSERT_EQ(WSAAddressToStringW(reinterpret_cast<sockaddr*>(&W), static_cast<DWORD>(WLength),
                                      nullptr, WOut, &WOutLength),
                  0);
        EXPECT_EQ(std::u16string(WOut), std::u16string(C.Back, C.Back + std::strlen(C.Back)));
    }
    // Short buffers report the size needed.
    sockaddr_in6 A6{};
    // One byte less than a sockaddr_in6 needs.
    int32_t Short = 27;
    char Text[] = "::1";
    EXPECT_EQ(
        WSAStringToAddressA(Text, AF_INET6, nullptr, reinterpret_cast<sockaddr*>(&A6), &Short),
        SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(Short, 28);
    sockaddr_in A4 = Loopback4(80);
    char Out[4];
    DWORD OutLength = sizeof Out;
    EXPECT_EQ(
        WSAAddressToStringA(reinterpret_cast<sockaddr*>(&A4), sizeof A4, nullptr, Out, &OutLength),
        SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // sizeof on the literal includes the NUL, so the expected length is 12 + 1 = 13.
    EXPECT_EQ(OutLength, sizeof "127.0.0.1:80");
}

// The name is in no hosts file: the lookup asks the test's own resolver on
// loopback, where nothing answers.
TEST_F(TWinsockTest, UnknownHostNameFailsWithAResolverCode) {
    REQUIRE_ISOLATED_RESOLVER();
    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    const int32_t Code = WSAGetLastError();
    // Which code comes back depends on how the resolver reports the failure, so each of the three
    // is accepted.
    EXPECT_TRUE(Code == WSAHOST_NOT_FOUND || Code == WSATRY_AGAIN || Code == WSANO_DATA) << Code;
}

// Checks the host, service and protocol records field by field, then the exact buffer size
// gethostname needs.
TEST_F(TWinsockTest, DatabaseRecordsInWindowsLayout) {
    const hostent* Host = gethostbyname("127.0.0.1");
    ASSERT_NE(Host, nullptr) << WSAGetLastError();
    EXPECT_EQ(Host->h_addrtype, AF_INET);
    EXPECT_EQ(Host->h_length, 4);
    ASSERT_NE(Host->h_addr_list[0], nullptr);
    // The address bytes are in network order, and the list must end with a null pointer after this
    // single entry.
    EXPECT_EQ(std::memcmp(Host->h_addr_list[0], "\x7f\0\0\x01", 4), 0);
    EXPECT_EQ(Host->h_addr_list[1], nullptr);

    const servent* Service = getservbyname("http", "tcp");
    // A machine may have no services database, so these checks run only when the entry is found.
    // The protocol lookup below is treated the same way.
    if (Service) {
        // s_port is held in network order and has to be swapped before it is compared with 80.
        EXPECT_EQ(ntohs(static_cast<u_short>(Service->s_port)), 80);
        EXPECT_STREQ(Service->s_proto, "tcp");
        const servent* ByPort = getservbyport(htons(80), "tcp");
        ASSERT_NE(ByPort, nullptr);
        EXPECT_STREQ(ByPort->s_name, "http");
    }
    // A missing name is reported as null together with WSANO_DATA.
    EXPECT_EQ(getservbyname("no-such-service", "tcp"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANO_DATA);
    const protoent* Protocol = getprotobynumber(IPPROTO_UDP);
    if (Protocol) {
        EXPECT_STREQ(Protocol->p_name, "udp");
        EXPECT_EQ(getprotobyname("udp")->p_proto, IPPROTO_UDP);
    }

    char Name[256];
    ASSERT_EQ(gethostname(Name, sizeof Name), 0);
    // Counts the NUL: a name of 5 characters needs 6. Room for 5 must fail and room for exactly 6
    // must succeed.
    const int32_t Needed = static_cast<int32_t>(std::strlen(Name)) + 1;
    EXPECT_EQ(gethostname(Name, Needed - 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(gethostname(Name, Needed), 0);
}

// A lookup may be given the text of the thread's previous record, which the
// same storage is about to hold again.
TEST_F(TWinsockTest, DatabaseLookupsTakeTheTextOfThePreviousRecord) {
    const hostent* Host = gethostbyname("127.0.0.1");
    ASSERT_NE(Host, nullptr) << WSAGetLastError();
    // h_name points into the record this call is about to refill. A lookup that cleared the
    // storage before reading its argument would lose the text.
    Host = gethostbyname(Host->h_name);
    ASSERT_NE(Host, nullptr) << WSAGetLastError();
    EXPECT_STREQ(Host->h_name, "127.0.0.1");
    ASSERT_NE(Host->h_addr_list[0], nullptr);
    EXPECT_EQ(std::memcmp(Host->h_addr_list[0], "\x7f\0\0\x01", 4), 0);
    // The literal address probes whether a reverse lookup works here at all; the call inside then
    // passes the record's own address bytes as its input.
    if (gethostbyaddr("\x7f\0\0\x01", 4, AF_INET)) { // a machine that names 127.0.0.1
        Host = gethostbyaddr(Host->h_addr_list[0], 4, AF_INET);
        ASSERT_NE(Host, nullptr) << WSAGetLastError();
        ASSERT_NE(Host->h_addr_list[0], nullptr);
        EXPECT_EQ(std::memcmp(Host->h_addr_list[0], "\x7f\0\0\x01", 4), 0);
    }

    const servent* Service = getservbyname("http", "tcp");
    if (!Service) {
        // The skip ends the test, so the protocol lookups below run only where the http service
        // was found.
        GTEST_SKIP() << "no services database on this machine";
    }
    // Both arguments point into the previous service record.
    Service = getservbyname(Service->s_name, Service->s_proto);
    ASSERT_NE(Service, nullptr) << WSAGetLastError();
    EXPECT_EQ(ntohs(static_cast<u_short>(Service->s_port)), 80);
    // The port is passed by value, so here only s_proto still refers to the old record.
    Service = getservbyport(Service->s_port, Service->s_proto);
    ASSERT_NE(Service, nullptr) << WSAGetLastError();
    EXPECT_STREQ(Service->s_name, "http");

    const protoent* Protocol = getprotobyname("udp");
    if (Protocol) {
        Protocol = getprotobyname(Protocol->p_name);
        ASSERT_NE(Protocol, nullptr) << WSAGetLastError();
        EXPECT_EQ(Protocol->p_proto, IPPROTO_UDP);
    }
}

// Checks a numeric lookup, a name lookup with a canonical name, and the narrow form. Each list
// that is returned is freed by the test.
TEST_F(TWinsockTest, GetAddrInfoWBuildsWindowsRecords) {
    ADDRINFOW Hints{};
    // The node must already be an address, so no name lookup takes place.
    Hints.ai_flags = AI_NUMERICHOST;
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* List = nullptr;
    ASSERT_EQ(GetAddrInfoW(u"127.0.0.1", u"80", &Hints, &List), 0);
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(List->ai_family, AF_INET);
    EXPECT_EQ(List->ai_socktype, SOCK_STREAM);
    EXPECT_EQ(List->ai_addrlen, 16u);
    sockaddr_in A;
    // Copied into a real sockaddr_in so its fields can be read without relying on the alignment or
    // type of the storage behind ai_addr.
    std::memcpy(&A, List->ai_addr, sizeof A);
    EXPECT_EQ(A.sin_family, AF_INET);
    EXPECT_EQ(ntohs(A.sin_port), 80);
    EXPECT_EQ(A.sin_addr.S_addr(), htonl(INADDR_LOOPBACK));
    // One address with one socket type gives exactly one record.
    EXPECT_EQ(List->ai_next, nullptr);
    FreeAddrInfoW(List);
    // Freeing a null list must be harmless.
    FreeAddrInfoW(nullptr);

    // Clearing the hints leaves the family unspecified, so localhost may give IPv4 records, IPv6
    // records or both. The loop below accepts either and checks that size and family agree.
    Hints = {};
    Hints.ai_flags = AI_CANONNAME;
    List = nullptr;
    ASSERT_EQ(GetAddrInfoW(u"localhost", nullptr, &Hints, &List), 0);
    ASSERT_NE(List, nullptr);
    ASSERT_NE(List->ai_canonname, nullptr);
    EXPECT_FALSE(std::u16string(List->ai_canonname).empty());
    for (ADDRINFOW* I = List; I; I = I->ai_next) {
        EXPECT_TRUE(I->ai_family == AF_INET || I->ai_family == AF_INET6);
        EXPECT_EQ(I->ai_addrlen, I->ai_family == AF_INET ? 16u : 28u);
        EXPECT_EQ(I->ai_addr->sa_family, I->ai_family);
    }
    FreeAddrInfoW(List);

    ADDRINFOA NarrowHints{};
    // No family is set here; the text "::1" alone has to lead to AF_INET6.
    NarrowHints.ai_flags = AI_NUMERICHOST;
    ADDRINFOA* Narrow = nullptr;
    ASSERT_EQ(getaddrinfo("::1", "443", &NarrowHints, &Narrow), 0);
    ASSERT_NE(Narrow, nullptr);
    EXPECT_EQ(Narrow->ai_family, AF_INET6);
    EXPECT_EQ(Narrow->ai_addrlen, 28u);
    freeaddrinfo(Narrow);
}

TEST_F(TWinsockTest, GetAddrInfoWFailsWithWindowsCodes) {
    // Each row breaks one thing in an otherwise plain request and names the code expected for it.
    // AddrLen goes into the hints, where ai_addrlen has to be 0.
    struct TCase {
        const char* Name;
        const char16_t* Node;
        const char16_t* Service;
        int32_t Flags;
        int32_t Family;
        SIZE_T AddrLen;
        int32_t Code;
    } const Cases[] = {
        {"not numeric", u"not-an-address", nullptr, AI_NUMERICHOST, AF_UNSPEC, 0,
         WSAHOST_NOT_FOUND},
        {"unknown service", u"127.0.0.1", u"no-such-service", AI_NUMERICHOST, AF_INET, 0,
         WSATYPE_NOT_FOUND},
        {"unknown family", u"127.0.0.1", nullptr, 0, 99, 0, WSAEAFNOSUPPORT},
        {"unknown flag", u"127.0.0.1", nullptr, 0x40000000, AF_INET, 0, WSAEINVAL},
        {"neither node nor service", nullptr, nullptr, 0, AF_INET, 0, WSAHOST_NOT_FOUND},
        {"hints not zeroed", u"127.0.0.1", nullptr, 0, AF_INET, 1, WSANO_RECOVERY},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ADDRINFOW Hints{};
        Hints.ai_flags = C.Flags;
        Hints.ai_family = C.Family;
        Hints.ai_addrlen = C.AddrLen;
        // A marker value that is never dereferenced; it shows whether a failed call wrote to the
        // output pointer.
        ADDRINFOW* List = reinterpret_cast<ADDRINFOW*>(1);
        EXPECT_EQ(GetAddrInfoW(C.Node, C.Service, &Hints, &List), C.Code);
        // The code is both returned and left as the thread's last error, so both must match.
        EXPECT_EQ(WSAGetLastError(), C.Code);
        EXPECT_EQ(List, reinterpret_cast<ADDRINFOW*>(1)); // untouched on failure
    }
}

// Loopback addresses with the numeric flags give fixed text, so the results can be compared
// exactly. The failing calls come from a host buffer or an address length that is too small.
TEST_F(TWinsockTest, GetNameInfoWGivesNumericTextAndChecksRoom) {
    const sockaddr_in A = Loopback4(80);
    WCHAR Host[NI_MAXHOST];
    WCHAR Service[NI_MAXSERV];
    ASSERT_EQ(GetNameInfoW(reinterpret_cast<const sockaddr*>(&A), sizeof A, Host, NI_MAXHOST,
                           Service, NI_MAXSERV, NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_EQ(std::u16string(Host), u"127.0.0.1");
    EXPECT_EQ(std::u16string(Service), u"80");
    EXPECT_EQ(GetNameInfoW(reinterpret_cast<const sockaddr*>(&A), sizeof A, Host, 9, nullptr, 0,
                           NI_NUMERICHOST),
              WSAEFAULT); // 9 characters cannot hold "127.0.0.1" and its NUL
    // 8 bytes is less than the 16 of a sockaddr_in, so the address itself is refused although the
    // host buffer is large enough.
    EXPECT_EQ(GetNameInfoW(reinterpret_cast<const sockaddr*>(&A), 8, Host, NI_MAXHOST, nullptr, 0,
                           NI_NUMERICHOST),
              WSAEFAULT);
    // A buffer of length 0 asks for nothing: the other part is still given.
    Host[0] = u'x';
    ASSERT_EQ(GetNameInfoW(reinterpret_cast<const sockaddr*>(&A), sizeof A, Host, 0, Service,
                           NI_MAXSERV, NI_NUMERICSERV),
              0);
    EXPECT_EQ(std::u16string(Service), u"80");
    EXPECT_EQ(Host[0], u'x');
    char Narrow[NI_MAXHOST];
    // Same check with the parts swapped: the service buffer has length 0 and must keep its "x"
    // while the host is still given.
    char NarrowPort[NI_MAXSERV] = "x";
    ASSERT_EQ(getnameinfo(reinterpret_cast<const sockaddr*>(&A), sizeof A, Narrow, sizeof Narrow,
                          NarrowPort, 0, NI_NUMERICHOST),
              0);
    EXPECT_STREQ(Narrow, "127.0.0.1");
    EXPECT_STREQ(NarrowPort, "x");
    const sockaddr_in6 A6 = Loopback6(8080);
    char NarrowHost[64];
    char NarrowService[8];
    ASSERT_EQ(getnameinfo(reinterpret_cast<const sockaddr*>(&A6), sizeof A6, NarrowHost,
                          sizeof NarrowHost, NarrowService, sizeof NarrowService,
                          NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_STREQ(NarrowHost, "::1");
    EXPECT_STREQ(NarrowService, "8080");
    // A scoped address keeps its scope number.
    sockaddr_in6 Scoped{};
    // Builds fe80::1 byte by byte: FE 80 first, zeros from the initialiser, and 1 in the last
    // byte.
    Scoped.sin6_family = AF_INET6;
    Scoped.sin6_addr.Byte[0] = 0xFE;
    Scoped.sin6_addr.Byte[1] = 0x80;
    Scoped.sin6_addr.Byte[15] = 1;
    // Uses the index of an interface that exists on this machine instead of a made-up number.
    Scoped.sin6_scope_id = H::LoopbackIndex();
    ASSERT_EQ(getnameinfo(reinterpret_cast<const sockaddr*>(&Scoped), sizeof Scoped, NarrowHost,
                          sizeof NarrowHost, nullptr, 0, NI_NUMERICHOST),
              0);
    // The scope is expected as a decimal number after the percent sign: index 1 gives "fe80::1%1".
    EXPECT_EQ(std::string(NarrowHost), "fe80::1%" + std::to_string(H::LoopbackIndex()));
}

} // namespace
} // namespace Orvo::Win
