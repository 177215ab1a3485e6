//===- Orvo/System/OvGlobalPorts.cpp - Services file and well-known ports -----===//
#include "Orvo/System/OvGlobalPorts.h"

#include "Orvo/Platform/SystemFiles.h"
#include "Orvo/System/OvGlobalFormat.h"
#include "Orvo/System/OvGlobalStrings.h"
#include "Orvo/System/OvResourceStrings.h"

#include <array>
#include <mutex>

namespace Orvo {

namespace {

// Whitespace before a port: codes 0-12 and 14-32; a carriage return is not.
bool IsServicesWhitespace(char16_t C) {
    return C <= 32 && C != 13;
}

void AddPortsOfLines(const TStrings& ALines, const string& APath, TList& VPorts) {
    int32_t Previous = 0;
    for (int32_t I = 0; I < ALines.Count(); ++I) {
        const string Line = ALines[I];
        const size_t Slash = Line.find(u'/');
        if (Slash == string::npos) {
            continue;
        }
        const size_t Hash = Line.find(u'#');
        if (Hash != string::npos && Hash < Slash) {
            continue;
        }
        size_t Start = Slash;
        while (Start > 0 && !IsServicesWhitespace(Line[Start - 1])) {
            --Start;
        }
        if (Start == 0) {
            EOvCorruptServicesFile::Toss(OrvoFormat(LoadResString(RSCorruptServicesFile), {APath}));
        }
        const int32_t Port = OrvoStrToInt(Line.substr(Start, Slash - Start));
        if (Port != Previous) {
            VPorts.Add(reinterpret_cast<void*>(static_cast<intptr_t>(Port)));
        }
        Previous = Port;
    }
}

TOvServicesPortList& ProcessPortList() {
    static TOvServicesPortList List;
    return List;
}

} // namespace

string ServicesFilePath() {
    // The platform's counterpart of the Windows directory rule: it names the
    // whole path, so nothing is appended here.
    std::array<char16_t, 260> Buffer{};
    const Win::UINT Length =
        Win::GetServicesFilePathW(Buffer.data(), static_cast<Win::UINT>(Buffer.size()));
    if (Length >= Buffer.size()) {
        return string();
    }
    return string(Buffer.data(), Length);
}

void OvReadServicesFile(const string& APath, TList& VPorts) {
    TStringList Lines;
    Lines.LoadFromFile(APath);
    AddPortsOfLines(Lines, APath, VPorts);
}

void OvParseServicesText(string_view AText, const string& APath, TList& VPorts) {
    TStringList Lines;
    Lines.SetText(AText);
    AddPortsOfLines(Lines, APath, VPorts);
}

TList* TOvServicesPortList::Get() {
    if (TList* List = FList.load(std::memory_order_acquire)) {
        return List;
    }
    std::lock_guard Guard(FLock);
    if (TList* List = FList.load(std::memory_order_relaxed)) {
        return List;
    }
    // The list is published when the read ends, whether it succeeds or not:
    // a failed read leaves the ports read so far and is never retried.
    // Callers arriving meanwhile wait on the lock.
    auto Owned = std::make_unique<TList>();
    TList* List = Owned.get();
    struct TPublish {
        std::atomic<TList*>& Slot;
        std::unique_ptr<TList>& Owned;
        ~TPublish() { Slot.store(Owned.release(), std::memory_order_release); }
    } Publish{FList, Owned};
    OvReadServicesFile(FPath ? FPath() : ServicesFilePath(), *List);
    return List;
}

void TOvServicesPortList::Release() {
    std::lock_guard Guard(FLock);
    delete FList.exchange(nullptr, std::memory_order_acq_rel);
}

TList* OvPorts() {
    return ProcessPortList().Get();
}

void OvReleasePorts() {
    ProcessPortList().Release();
}

} // namespace Orvo
