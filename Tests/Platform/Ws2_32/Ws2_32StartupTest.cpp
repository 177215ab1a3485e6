//===- Tests/Platform/Ws2_32/Ws2_32StartupTest.cpp - Start-up, errors, the loader, threads
//------===//
#include "Ws2_32Fixture.h"

namespace Orvo::Win {
namespace {

// Checks the state that the socket functions share across the process or keep for each thread: the
// count of start-ups, the last error, the loaded modules and the text buffer of inet_ntoa. The
// plain tests begin with nothing started and must end that way, because a start-up left over would
// let the calls before start-up succeed. Tests on the fixture run between its WSAStartup and
// WSACleanup. The threaded test holds a start-up of its own, so the clean-ups of its threads do
// not bring the count to zero.
TEST(Ws2_32StartupTest, CallsBeforeStartupFailWithNotInitialised) {
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    fd_set Set{1, {0}};
    WSASetLastError(0);
    EXPECT_EQ(select(0, &Set, nullptr, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // The refused call leaves the set as it was instead of emptying it as a time-out does.
    EXPECT_EQ(Set.fd_count, 1u);
    WSASetLastError(0);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(Ws2_32StartupTest, NegotiatesVersionsAndCountsStartups) {
    struct TCase {
        // The low byte is the major version and the high byte the minor one, so 0x0901 asks for
        // 1.9.
        WORD Requested;
        int32_t Result;
        // What wVersion must hold afterwards, also when the start-up is refused.
        WORD Version;
    } const Cases[] = {
        {0x0000, WSAVERNOTSUPPORTED, 0x0202}, // 0.0: below the oldest version
        {0x0500, WSAVERNOTSUPPORTED, 0x0202}, // 0.5: still below 1.0
        {0x0001, 0, 0x0001},                  // 1.0
        {0x0101, 0, 0x0101},                  // 1.1
        {0x0901, 0, 0x0101},                  // 1.9: the highest 1.x is 1.1
        {0x0002, 0, 0x0002},                  // 2.0
        {0x0202, 0, 0x0202},                  // 2.2
        {0x0302, 0, 0x0202},                  // 2.3: above the highest, 2.2 is offered
        {0x0003, 0, 0x0202},                  // 3.0
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Requested);
        WSADATA Data{};
        EXPECT_EQ(WSAStartup(C.Requested, &Data), C.Result);
        EXPECT_EQ(Data.wVersion, C.Version);
        EXPECT_EQ(Data.wHighVersion, 0x0202);
        // A refused start-up is not counted, so a clean-up after it would fail.
        if (C.Result == 0) {
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
    // Two start-ups need two clean-ups.
    WSADATA Data;
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
    EXPECT_EQ(WSACleanup(), 0);
    // One of the two start-ups is still held here, so a socket can be made.
    const SOCKET S = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(S, INVALID_SOCKET);
    closesocket(S);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAStartup(0x0202, nullptr), WSAEFAULT);
}

TEST_F(TWinsockTest, LastErrorIsSharedWithKernel32) {
    // Both pairs of functions work on one value, so a failed socket call replaces what an earlier
    // Kernel32 call left, and the other way round.
    WSASetLastError(WSAECONNRESET);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNRESET));
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(WSAGetLastError(), static_cast<int32_t>(ERROR_ACCESS_DENIED));
}

TEST_F(TWinsockTest, ModulesExportTheFunctionsByName) {
    struct TCase {
        const char16_t* Module;
        const char* Export;
        // The address must be that of the function linked into the test. Module names differ in
        // case and in having an ending, which must not matter.
        void* Address;
    } const Cases[] = {
        {u"WS2_32.DLL", "select", reinterpret_cast<void*>(&select)},
        {u"ws2_32", "WSAIoctl", reinterpret_cast<void*>(&WSAIoctl)},
        {u"ws2_32", "__WSAFDIsSet", reinterpret_cast<void*>(&__WSAFDIsSet)},
        {u"ws2_32", "WSAEnumProtocolsW", reinterpret_cast<void*>(&WSAEnumProtocolsW)},
        {u"ws2_32", "WSAPoll", reinterpret_cast<void*>(&WSAPoll)},
        {u"MSWSOCK.DLL", "WSARecvEx", reinterpret_cast<void*>(&WSARecvEx)},
        {u"mswsock", "AcceptEx", reinterpret_cast<void*>(&AcceptEx)},
        {u"mswsock", "TransmitFile", reinterpret_cast<void*>(&TransmitFile)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Export);
        const HMODULE M = LoadLibraryW(C.Module);
        ASSERT_NE(M, 0u);
        EXPECT_EQ(GetProcAddress(M, C.Export), C.Address);
        FreeLibrary(M);
    }
    const HMODULE M = LoadLibraryW(u"ws2_32");
    EXPECT_EQ(GetProcAddress(M, "WSAAsyncSelect"), nullptr); // no window messages here
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    FreeLibrary(M);
}
TEST(Ws2_32ThreadTest, StartupsErrorsAndBuffersArePerThreadConcurrent) {
    WSADATA Data;
    ASSERT_EQ(WSAStartup(0x0202, &Data), 0); // keeps the library started throughout
    constexpr int kThreads = 8;
    std::vector<std::thread> Threads;
    // Each thread counts in an element of its own, so no lock is needed, and the counts are read
    // after the join.
    std::vector<int> Failures(kThreads, 0);
    for (int T = 0; T < kThreads; ++T) {
        Threads.emplace_back([T, &Failures] {
            for (int I = 0; I < 200; ++I) {
                WSADATA Own;
                if (WSAStartup(0x0202, &Own) != 0) {
                    ++Failures[T];
                }
                // Each thread sees its own last error...
                const int32_t Mine = 20000 + T;
                // The value differs from thread to thread, so a last error shared between them
                // would show up as a mismatch.
                WSASetLastError(Mine);
                if (WSAGetLastError() != Mine) {
                    ++Failures[T];
                }
                if (send(INVALID_SOCKET - 1, "x", 1, 0) != SOCKET_ERROR ||
                    WSAGetLastError() != WSAENOTSOCK) {
                    ++Failures[T];
                }
                // ...and its own inet_ntoa buffer.
                in_addr A;
                A.SetS_addr(htonl(0x0A000000u | static_cast<u_long>(T)));
                const std::string Expected = "10.0.0." + std::to_string(T);
                if (Expected != inet_ntoa(A)) {
                    ++Failures[T];
                }
                if (WSACleanup() != 0) {
                    ++Failures[T];
                }
            }
        });
    }
    for (auto& Thread : Threads) {
        Thread.join();
    }
    for (int T = 0; T < kThreads; ++T) {
        EXPECT_EQ(Failures[T], 0) << "thread " << T;
    }
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR); // every start-up was matched
}

TEST(Ws2_32ByteOrderTest, SwapsToNetworkOrder) {
    // The two constants hold on a little-endian machine, where host and network order differ.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(htonl(0x12345678u), 0x78563412u);
    EXPECT_EQ(ntohs(htons(0xBEEF)), 0xBEEF);
    EXPECT_EQ(ntohl(htonl(0xDEADBEEFu)), 0xDEADBEEFu);
}

} // namespace
} // namespace Orvo::Win
