//===- Tests/Platform/Ws2_32/Ws2_32EventsTest.cpp - Event objects and network events
//------------===//
#include "Ws2_32Fixture.h"

namespace Orvo::Win {
namespace {

// Checks event objects on their own, then WSAEventSelect, which ties an event to a socket and
// records the network events chosen by a mask. The path is the same each time: create an event,
// select it on the socket, cause some traffic, then let WaitNetworkEvents wait and fetch the
// record. Events are manual-reset, so one stays set until something resets it. The records are
// made by another thread, so the tests wait with a time limit instead of looking once.
TEST_F(TWinsockTest, EventObjectsAreManualReset) {
    const WSAEVENT A = WSACreateEvent();
    const WSAEVENT B = WSACreateEvent();
    ASSERT_NE(A, WSA_INVALID_EVENT);
    ASSERT_NE(B, WSA_INVALID_EVENT);
    const WSAEVENT Both[2] = {A, B};
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kFalse, 0, kFalse), WSA_WAIT_TIMEOUT);
    ASSERT_TRUE(WSASetEvent(B));
    // When one event is enough, the result is WSA_WAIT_EVENT_0 plus the index of the set event,
    // here 1 for B.
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kFalse, 0, kFalse), WSA_WAIT_EVENT_0 + 1);
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kFalse, 0, kFalse),
              WSA_WAIT_EVENT_0 + 1); // still set
    // Waiting for both must run out the 20 ms, because A is not set yet.
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kTrue, 20, kFalse), WSA_WAIT_TIMEOUT);
    ASSERT_TRUE(WSASetEvent(A));
    ASSERT_TRUE(WSASetEvent(A)); // setting twice changes nothing
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kTrue, 0, kFalse), WSA_WAIT_EVENT_0);
    ASSERT_TRUE(WSAResetEvent(A));
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &A, kFalse, 0, kFalse), WSA_WAIT_TIMEOUT);
    ASSERT_TRUE(WSACloseEvent(A));
    // A closed event is no longer a handle.
    EXPECT_EQ(WSASetEvent(A), kFalse);
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_HANDLE);
    // A is closed but still in the array. One dead handle fails the whole wait, although B is set
    // and would have satisfied it.
    EXPECT_EQ(WSAWaitForMultipleEvents(2, Both, kFalse, 0, kFalse), WSA_WAIT_FAILED);
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_HANDLE);
    EXPECT_EQ(WSAWaitForMultipleEvents(0, Both, kFalse, 0, kFalse), WSA_WAIT_FAILED);
    EXPECT_EQ(WSAGetLastError(), WSA_INVALID_PARAMETER);
    EXPECT_TRUE(WSACloseEvent(B));
}

// The 20 ms pause lets the wait normally begin before the event is set. The other order passes
// too, since a set event stays set.
TEST_F(TWinsockTest, EventSetByAnotherThreadEndsTheWaitConcurrent) {
    const WSAEVENT E = WSACreateEvent();
    std::thread Setter([E] {
        Sleep(20);
        WSASetEvent(E);
    });
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &E, kFalse, WSA_INFINITE, kFalse), WSA_WAIT_EVENT_0);
    Setter.join();
    WSACloseEvent(E);
}

// The WSAEventSelect tests run against the monitor thread: they carry Concurrent.

/// Waits for the event and hands over the socket's recorded events.
WSANETWORKEVENTS WaitNetworkEvents(SOCKET ASocket, WSAEVENT AEvent, DWORD ATimeoutMs = 2000) {
    // Zeroed first, so a timeout returns an empty record and callers can test for silence by
    // comparing lNetworkEvents with 0.
    WSANETWORKEVENTS Events{};
    if (WSAWaitForMultipleEvents(1, &AEvent, kFalse, ATimeoutMs, kFalse) == WSA_WAIT_EVENT_0) {
        // Fetching clears the socket's record, and passing the event resets it as well, so the
        // next wait ends only for something new.
        EXPECT_EQ(WSAEnumNetworkEvents(ASocket, AEvent, &Events), 0);
    }
    return Events;
}

// FD_READ is recorded once and then held back until a receive call. The test follows two
// datagrams, "a" and "b", through that cycle.
TEST_F(TWinsockTest, EventSelectRecordsReadOnceUntilReceiveConcurrent) {
    const SOCKET Receiver = Bound(AF_INET, SOCK_DGRAM);
    const SOCKET Sender = Bound(AF_INET, SOCK_DGRAM);
    TAddress To = LocalOf(Receiver);
    const WSAEVENT E = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(Receiver, E, FD_READ), 0);
    char Buffer[8];
    EXPECT_EQ(recv(Receiver, Buffer, sizeof Buffer, 0), SOCKET_ERROR); // now non-blocking
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(sendto(Sender, "a", 1, 0, To.Get(), To.Length), 1);
    WSANETWORKEVENTS Got = WaitNetworkEvents(Receiver, E);
    EXPECT_EQ(Got.lNetworkEvents, FD_READ);
    EXPECT_EQ(Got.iErrorCode[FD_READ_BIT], 0);
    // A second datagram is not recorded before a receive re-enables FD_READ.
    ASSERT_EQ(sendto(Sender, "b", 1, 0, To.Get(), To.Length), 1);
    // Silence is expected, so this wait uses its full time; 100 ms keeps it shorter than the
    // default of two seconds.
    EXPECT_EQ(WaitNetworkEvents(Receiver, E, 100).lNetworkEvents, 0);
    EXPECT_EQ(recv(Receiver, Buffer, sizeof Buffer, 0), 1);
    EXPECT_EQ(WaitNetworkEvents(Receiver, E).lNetworkEvents, FD_READ); // "b" still waits
    EXPECT_EQ(recv(Receiver, Buffer, sizeof Buffer, 0), 1);
    EXPECT_EQ(WaitNetworkEvents(Receiver, E, 100).lNetworkEvents, 0);
    // A zero mask cancels the selection. It comes before WSACloseEvent so that the socket no
    // longer refers to the event when it goes away.
    ASSERT_EQ(WSAEventSelect(Receiver, 0, 0), 0);
    WSACloseEvent(E);
}

TEST_F(TWinsockTest, EventSelectFollowsAConnectionConcurrent) {
    const SOCKET Listener = Bound(AF_INET, SOCK_STREAM);
    const WSAEVENT ListenEvent = WSACreateEvent();
    // The listener itself reports FD_ACCEPT. The other bits are there for the sockets it accepts,
    // which inherit this mask and event.
    ASSERT_EQ(WSAEventSelect(Listener, ListenEvent, FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE), 0);
    ASSERT_EQ(listen(Listener, 4), 0);
    TAddress Target = LocalOf(Listener);

    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    const WSAEVENT ClientEvent = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(Client, ClientEvent, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE), 0);
    const int32_t R = connect(Client, Target.Get(), Target.Length);
    // The selection made the client non-blocking, so connect may finish at once or report that it
    // is still under way.
    EXPECT_TRUE(R == 0 || WSAGetLastError() == WSAEWOULDBLOCK);
    WSANETWORKEVENTS Got{};
    // FD_CONNECT and FD_WRITE may be recorded together or one after the other. Each fetch empties
    // the record, so the results of up to two waits are merged, and the loop stops early once both
    // bits are in.
    for (int I = 0; I < 2 && Got.lNetworkEvents != (FD_CONNECT | FD_WRITE); ++I) {
        const WSANETWORKEVENTS More = WaitNetworkEvents(Client, ClientEvent);
        Got.lNetworkEvents |= More.lNetworkEvents;
        Got.iErrorCode[FD_CONNECT_BIT] |= More.iErrorCode[FD_CONNECT_BIT];
    }
    EXPECT_EQ(Got.lNetworkEvents, FD_CONNECT | FD_WRITE);
    EXPECT_EQ(Got.iErrorCode[FD_CONNECT_BIT], 0);

    EXPECT_EQ(WaitNetworkEvents(Listener, ListenEvent).lNetworkEvents, FD_ACCEPT);
    const SOCKET Server = Track(accept(Listener, nullptr, nullptr));
    ASSERT_NE(Server, INVALID_SOCKET);
    // The accepted socket has the listener's selection (and event).
    EXPECT_EQ(WaitNetworkEvents(Server, ListenEvent).lNetworkEvents, FD_WRITE);
    ASSERT_EQ(send(Client, "data", 4, 0), 4);
    EXPECT_EQ(WaitNetworkEvents(Server, ListenEvent).lNetworkEvents, FD_READ);
    char Buffer[8];
    EXPECT_EQ(recv(Server, Buffer, sizeof Buffer, 0), 4);
    ASSERT_EQ(shutdown(Client, SD_SEND), 0);
    const WSANETWORKEVENTS Close = WaitNetworkEvents(Server, ListenEvent);
    // Only the FD_CLOSE bit is tested, so another event recorded along with it does no harm. The
    // error 0 stands for an orderly end.
    EXPECT_TRUE(Close.lNetworkEvents & FD_CLOSE);
    EXPECT_EQ(Close.iErrorCode[FD_CLOSE_BIT], 0);
    WSACloseEvent(ListenEvent);
    WSACloseEvent(ClientEvent);
}

TEST_F(TWinsockTest, EventSelectReportsARefusedConnectConcurrent) {
    const SOCKET Closed = Bound(AF_INET, SOCK_STREAM);
    TAddress Target = LocalOf(Closed);
    const SOCKET Client = Track(socket(AF_INET, SOCK_STREAM, 0));
    const WSAEVENT E = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(Client, E, FD_CONNECT), 0);
    // A refusal on loopback can come back from connect itself or arrive later as an event, so both
    // outcomes are accepted. In the second case the code is in the record's FD_CONNECT slot.
    if (connect(Client, Target.Get(), Target.Length) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED); // refused at once: nothing to record
    } else {
        const WSANETWORKEVENTS Got = WaitNetworkEvents(Client, E);
        EXPECT_EQ(Got.lNetworkEvents, FD_CONNECT);
        EXPECT_EQ(Got.iErrorCode[FD_CONNECT_BIT], WSAECONNREFUSED);
    }
    WSACloseEvent(E);
}

} // namespace
} // namespace Orvo::Win
