//===- Tests/Platform/Ws2_32/WinsockErrorsTest.cpp - The socket error table ------===//
//
// Bridge side: checks the errno column of the one error table, written as
// plain Linux numbers, against the system's <errno.h>.
//
//===----------------------------------------------------------------------===//
#include "Orvo/Platform/WinsockErrors.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvo::Win;

namespace {

struct TRow {
    int32_t Code;
    const char* Name;
    int Errno;
};

constexpr TRow kRows[] = {
#define ORVO_ROW(code, name, errnum, text) {code, #name, errnum},
    ORVO_WINSOCK_ERRORS(ORVO_ROW)
#undef ORVO_ROW
};

// The errno column of the table for a code (-1 when the code has no row).
constexpr int TableErrno(int32_t ACode) {
    for (const TRow& R : kRows) {
        if (R.Code == ACode) {
            return R.Errno;
        }
    }
    return -1;
}

} // namespace

// Each errno of the table is the system's constant for that condition.
#define ORVO_CHECK_ERRNO(code, constant)                                                           \
    static_assert(TableErrno(code) == (constant), #code " disagrees with " #constant);
ORVO_CHECK_ERRNO(WSAEINTR, EINTR)
ORVO_CHECK_ERRNO(WSAEBADF, EBADF)
ORVO_CHECK_ERRNO(WSAEACCES, EACCES)
ORVO_CHECK_ERRNO(WSAEFAULT, EFAULT)
ORVO_CHECK_ERRNO(WSAEINVAL, EINVAL)
ORVO_CHECK_ERRNO(WSAEMFILE, EMFILE)
ORVO_CHECK_ERRNO(WSAEWOULDBLOCK, EWOULDBLOCK)
ORVO_CHECK_ERRNO(WSAEINPROGRESS, EINPROGRESS)
ORVO_CHECK_ERRNO(WSAEALREADY, EALREADY)
ORVO_CHECK_ERRNO(WSAENOTSOCK, ENOTSOCK)
ORVO_CHECK_ERRNO(WSAEDESTADDRREQ, EDESTADDRREQ)
ORVO_CHECK_ERRNO(WSAEMSGSIZE, EMSGSIZE)
ORVO_CHECK_ERRNO(WSAEPROTOTYPE, EPROTOTYPE)
ORVO_CHECK_ERRNO(WSAENOPROTOOPT, ENOPROTOOPT)
ORVO_CHECK_ERRNO(WSAEPROTONOSUPPORT, EPROTONOSUPPORT)
ORVO_CHECK_ERRNO(WSAESOCKTNOSUPPORT, ESOCKTNOSUPPORT)
ORVO_CHECK_ERRNO(WSAEOPNOTSUPP, EOPNOTSUPP)
ORVO_CHECK_ERRNO(WSAEPFNOSUPPORT, EPFNOSUPPORT)
ORVO_CHECK_ERRNO(WSAEAFNOSUPPORT, EAFNOSUPPORT)
ORVO_CHECK_ERRNO(WSAEADDRINUSE, EADDRINUSE)
ORVO_CHECK_ERRNO(WSAEADDRNOTAVAIL, EADDRNOTAVAIL)
ORVO_CHECK_ERRNO(WSAENETDOWN, ENETDOWN)
ORVO_CHECK_ERRNO(WSAENETUNREACH, ENETUNREACH)
ORVO_CHECK_ERRNO(WSAENETRESET, ENETRESET)
ORVO_CHECK_ERRNO(WSAECONNABORTED, ECONNABORTED)
ORVO_CHECK_ERRNO(WSAECONNRESET, ECONNRESET)
ORVO_CHECK_ERRNO(WSAENOBUFS, ENOBUFS)
ORVO_CHECK_ERRNO(WSAEISCONN, EISCONN)
ORVO_CHECK_ERRNO(WSAENOTCONN, ENOTCONN)
ORVO_CHECK_ERRNO(WSAESHUTDOWN, ESHUTDOWN)
ORVO_CHECK_ERRNO(WSAETOOMANYREFS, ETOOMANYREFS)
ORVO_CHECK_ERRNO(WSAETIMEDOUT, ETIMEDOUT)
ORVO_CHECK_ERRNO(WSAECONNREFUSED, ECONNREFUSED)
ORVO_CHECK_ERRNO(WSAELOOP, ELOOP)
ORVO_CHECK_ERRNO(WSAENAMETOOLONG, ENAMETOOLONG)
ORVO_CHECK_ERRNO(WSAEHOSTDOWN, EHOSTDOWN)
ORVO_CHECK_ERRNO(WSAEHOSTUNREACH, EHOSTUNREACH)
ORVO_CHECK_ERRNO(WSAENOTEMPTY, ENOTEMPTY)
ORVO_CHECK_ERRNO(WSAEUSERS, EUSERS)
ORVO_CHECK_ERRNO(WSAEDQUOT, EDQUOT)
ORVO_CHECK_ERRNO(WSAESTALE, ESTALE)
ORVO_CHECK_ERRNO(WSAEREMOTE, EREMOTE)
ORVO_CHECK_ERRNO(WSAECANCELLED, ECANCELED)
#undef ORVO_CHECK_ERRNO

TEST(WinsockErrors, EveryErrnoOfTheTableMapsBackToItsCode) {
    for (const TRow& R : kRows) {
        SCOPED_TRACE(R.Name);
        EXPECT_STREQ(WinsockErrorName(R.Code), R.Name);
        EXPECT_NE(WinsockErrorText(R.Code), nullptr);
        if (R.Errno != 0) {
            EXPECT_EQ(WinsockErrorFromErrno(R.Errno), R.Code);
        }
    }
}

TEST(WinsockErrors, ErrnoAliasesAndUnknownValues) {
    struct TCase {
        int Errno;
        int32_t Code;
    };
    const TCase Cases[] = {
        {0, 0},
        {EAGAIN, WSAEWOULDBLOCK},
        {EWOULDBLOCK, WSAEWOULDBLOCK},
        {EPERM, WSAEACCES},
        {ENOMEM, WSAENOBUFS},
        {ENFILE, WSAEMFILE},
        {EPIPE, WSAECONNRESET},
        {EDOM, WSAEINVAL}, // no socket meaning
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::strerror(C.Errno));
        EXPECT_EQ(WinsockErrorFromErrno(C.Errno), C.Code);
    }
    EXPECT_EQ(WinsockErrorName(12345), nullptr);
    EXPECT_EQ(WinsockErrorText(12345), nullptr);
}
