//===- Tests/Consumer/PosixSocketsFirst.cpp - A source the library's headers refuse ===//
//
// Must not compile: a POSIX socket header comes before the library's socket
// classes. The build's test compiles it and expects the library's one clear
// error instead of a cascade from renamed Windows Sockets names.
//
//===----------------------------------------------------------------------===//
#include <sys/socket.h>

#include "Orvo/System/OvStackBSDBase.h"

int main() {
    return 0;
}
