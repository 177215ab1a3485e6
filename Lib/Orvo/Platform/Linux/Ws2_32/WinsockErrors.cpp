//===- Orvo/Platform/Linux/Ws2_32/WinsockErrors.cpp - errno to Windows Sockets codes -===//
#include "Orvo/Platform/WinsockErrors.h"

namespace Orvo::Win {

namespace {

// Translates errno values to Windows Sockets codes, and those codes to names and texts, by linear
// search of one constant table, so the first matching row wins.
struct TWinsockError {
    int32_t Code;
    const char* Name;
    int Errno;
    const char* Text;
};

constexpr TWinsockError kErrors[] = {
#define ORVO_ERROR_ROW(code, name, errnum, text) {code, #name, errnum, text},
    ORVO_WINSOCK_ERRORS(ORVO_ERROR_ROW)
#undef ORVO_ERROR_ROW
};

const TWinsockError* Find(int32_t ACode) {
    for (const auto& E : kErrors) {
        if (E.Code == ACode) {
            return &E;
        }
    }
    return nullptr;
}

} // namespace

int32_t WinsockErrorFromErrno(int AErrno) {
    if (AErrno == 0) {
        return 0;
    }
    // The table goes first; the switch decides only for an errno without a row, such as 32, and
    // falls back to WSAEINVAL so that a failure still has a code.
    for (const auto& E : kErrors) {
        if (E.Errno == AErrno) {
            return E.Code;
        }
    }
    switch (AErrno) {
    case 1:
        return WSAEACCES; // EPERM
    case 12:
        return WSAENOBUFS; // ENOMEM
    case 23:
        return WSAEMFILE; // ENFILE
    case 32:
        return WSAECONNRESET; // EPIPE: the peer has gone
    case 71:
        return WSAECONNRESET; // EPROTO
    default:
        return WSAEINVAL;
    }
}

// Null for a code without a row, so callers must test the result.
const char* WinsockErrorName(int32_t ACode) {
    const TWinsockError* E = Find(ACode);
    return E ? E->Name : nullptr;
}

const char* WinsockErrorText(int32_t ACode) {
    const TWinsockError* E = Find(ACode);
    return E ? E->Text : nullptr;
}

} // namespace Orvo::Win
