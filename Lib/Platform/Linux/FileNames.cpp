//===- Platform/Linux/FileNames.cpp - UTF-16 file names to system bytes --===//
#include "Platform/Linux/FileNames.h"

namespace Orvo::Win::Linux {

// Re-encodes a zero-terminated UTF-16 name as UTF-8 bytes in VPath. It returns false for a null
// name or an unpaired surrogate. VPath is cleared first, but after a surrogate failure it still
// holds the bytes converted so far, so use it only when the result is true. An empty name succeeds
// with an empty path.
bool FileNameToUtf8(LPCWSTR AName, std::string& VPath) {
    VPath.clear();
    if (!AName) {
        return false;
    }
    for (const WCHAR* P = AName; *P; ++P) {
        uint32_t C = *P;
        if (C >= 0xD800 && C <= 0xDBFF) {
            // P[1] may be the terminating zero, which is below 0xDC00, so the test also ends a
            // name cut off after a high surrogate.
            if (P[1] < 0xDC00 || P[1] > 0xDFFF) {
                return false;
            }
            C = 0x10000 + ((C - 0xD800) << 10) + (P[1] - 0xDC00u);
            ++P;
        } else if (C >= 0xDC00 && C <= 0xDFFF) {
            return false;
        }
        if (C < 0x80) {
            VPath.push_back(static_cast<char>(C));
        } else if (C < 0x800) {
            VPath.push_back(static_cast<char>(0xC0 | (C >> 6)));
            VPath.push_back(static_cast<char>(0x80 | (C & 0x3F)));
        } else if (C < 0x10000) {
            VPath.push_back(static_cast<char>(0xE0 | (C >> 12)));
            VPath.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
            VPath.push_back(static_cast<char>(0x80 | (C & 0x3F)));
        } else {
            VPath.push_back(static_cast<char>(0xF0 | (C >> 18)));
            VPath.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
            VPath.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
            VPath.push_back(static_cast<char>(0x80 | (C & 0x3F)));
        }
    }
    return true;
}

} // namespace Orvo::Win::Linux
