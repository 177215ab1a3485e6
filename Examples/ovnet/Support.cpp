//===- Examples/ovnet/Support.cpp - Helpers every command shares ----------===//
//
// Printing, reading arguments and hexadecimal bytes, and the one way a
// command reports a failure (Failure, UsageFailure, SocketFailure), which
// puts every message on one line after "ovnet: ".
//
//===----------------------------------------------------------------------===//
#include "Commands.h"

#include "Orvo/Platform/WinsockErrors.h"
#include "Orvo/Rtl/RtlException.h"
#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvGlobalEncoding.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvWinsock2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ovnet {

// Gives the commands their text conversion, argument parsing and error reporting. Arguments come
// in as raw characters and are decoded, read as hexadecimal or taken out of the list as flags.
// Errors go out through Failure, which prints to stderr and returns a code; UsageFailure and
// SocketFailure build on it. OneLineMessage turns an exception into text for such a message, using
// SocketErrorLine when a socket error carries a code.
void PrintLine(const std::u16string& AText) {
    std::printf("%s\n", Orvo::StringToUtf8(AText).c_str());
}

// Decodes with the OS default encoding, since the argument's bytes need not be UTF-8; the closing
// NUL is left out.
std::u16string ArgText(const char* AArg) {
    const auto* Bytes = reinterpret_cast<const uint8_t*>(AArg);
    return Orvo::OrvoTextEncoding_OSDefault()->GetString(
        Orvo::TOvBytes(Bytes, Bytes + std::strlen(AArg)));
}

// Collects into a local vector and appends only after the whole text has parsed, so VBytes is
// unchanged when the result is false. "0A:ff" appends 10 and 255; an empty text succeeds and
// appends nothing.
bool AppendHexBytes(const char* AText, std::vector<uint8_t>& VBytes) {
    auto Nibble = [](char C) {
        return C >= '0' && C <= '9'   ? C - '0'
               : C >= 'a' && C <= 'f' ? C - 'a' + 10
               : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                      : -1;
    };
    std::vector<uint8_t> Bytes;
    // The first digit of an unfinished pair, or -1 between pairs.
    int High = -1;
    for (const char* P = AText; *P; ++P) {
        if (*P == ' ' || *P == ':' || *P == '-') {
            if (High >= 0) {
                return false; // a separator inside a pair
            }
            continue;
        }
        const int Value = Nibble(*P);
        if (Value < 0) {
            return false;
        }
        if (High < 0) {
            High = Value;
        } else {
            Bytes.push_back(static_cast<uint8_t>(High * 16 + Value));
            High = -1;
        }
    }
    // A digit without a partner is left over, as in "abc".
    if (High >= 0) {
        return false;
    }
    VBytes.insert(VBytes.end(), Bytes.begin(), Bytes.end());
    return true;
}

// Removes every exact match of AFlag, not just the first, and keeps the other arguments in order,
// so later code sees only what remains.
bool TakeFlag(std::vector<char*>& VArgs, const char* AFlag) {
    const auto End = std::remove_if(VArgs.begin(), VArgs.end(),
                                    [AFlag](const char* A) { return std::strcmp(A, AFlag) == 0; });
    const bool Found = End != VArgs.end();
    VArgs.erase(End, VArgs.end());
    return Found;
}

namespace {

/// AText with each run of line breaks made one blank, and none at the ends.
std::string OneLine(const std::string& AText) {
    std::string Line;
    // A break is only remembered here and becomes a blank when another character follows, which
    // drops trailing breaks; the test for an empty Line drops leading ones. "\nA\r\n\nB\n" becomes
    // "A B".
    bool Break = false;
    for (const char C : AText) {
        if (C == '\r' || C == '\n') {
            Break = true;
            continue;
        }
        if (Break && !Line.empty()) {
            Line += ' ';
        }
        Break = false;
        Line += C;
    }
    return Line;
}

} // namespace

int Failure(const std::string& AMessage) {
    std::fprintf(stderr, "ovnet: %s\n", AMessage.c_str());
    return kFailure;
}

int UsageFailure(const std::string& AMessage) {
    Failure(AMessage);
    return kUsageError;
}

// Cuts off the library's first line so that the code isn't shown twice: 10061 with "Socket Error #
// 10061", a break and "Refused" gives "socket error 10061: Refused".
std::string SocketErrorLine(int32_t ACode, const std::u16string& ALibraryText) {
    // The library's message is "Socket Error # N", a line break, then its text.
    const size_t Break = ALibraryText.find_first_of(u"\r\n");
    std::string Line = OneLine(Orvo::StringToUtf8(
        Break == std::u16string::npos ? ALibraryText : ALibraryText.substr(Break)));
    // Nothing followed the break, so the text comes from the code.
    if (Line.empty()) {
        const char* Known = Orvo::Win::WinsockErrorText(ACode);
        Line = Known ? Known : "unknown error";
    }
    return "socket error " + std::to_string(ACode) + ": " + Line;
}

std::string OneLineMessage(const std::exception& AError) {
    if (const auto* Socket = dynamic_cast<const Orvo::EOvSocketError*>(&AError)) {
        // Code 0 names no socket error, so such an exception falls through to its plain message.
        if (Socket->LastError() != 0) {
            return SocketErrorLine(Socket->LastError(), Socket->Message());
        }
    }
    return OneLine(AError.what());
}

int SocketFailure(const char* ACall) {
    // Read before anything else, because a later socket call could replace the thread's last
    // error; call this function straight after the failed call.
    const int32_t Code = Orvo::WSAGetLastError();
    const char* Text = Orvo::Win::WinsockErrorText(Code);
    return Failure(std::string(ACall) + " failed: Windows Sockets error " + std::to_string(Code) +
                   ": " + (Text ? Text : "unknown error"));
}

// Unlike the functions above it prints nothing and never returns; the caller's handler has to
// report the message.
void DemoFailure(const std::string& AMessage) {
    throw std::runtime_error(AMessage);
}

} // namespace ovnet
