//===- Orvo/System/OvStackWindowsSocketList.cpp - The socket set of 64 handles ===//
#include "Orvo/System/OvStackWindowsSocketList.h"

#include "Orvo/System/OvResourceStrings.h"
#include "Orvo/System/OvStackWindows.h"

#include <memory>

namespace Orvo {

namespace {

TOvSocketListWindows* AsWindowsList(TOvSocketList* AList) {
    if (!AList) {
        return nullptr;
    }
    auto* List = dynamic_cast<TOvSocketListWindows*>(AList);
    if (!List) {
        EOvStackError::Toss(u"A socket list of class TOvSocketListWindows is required.");
    }
    return List;
}

} // namespace

// ---- The socket set -----------------------------------------------------------------

void TOvSocketListWindows::Add(TOvStackSocketHandle AHandle) {
    TOvSocketListLock Guard(*this);
    if (FFDSet.fd_count >= FD_SETSIZE) {
        EOvStackSetSizeExceeded::Toss(LoadResString(RSSetSizeExceeded));
    }
    FFDSet.fd_array[FFDSet.fd_count++] = AHandle;
}

void TOvSocketListWindows::Remove(TOvStackSocketHandle AHandle) {
    TOvSocketListLock Guard(*this);
    for (u_int I = 0; I < FFDSet.fd_count; ++I) {
        if (FFDSet.fd_array[I] == AHandle) {
            --FFDSet.fd_count;
            FFDSet.fd_array[I] = FFDSet.fd_array[FFDSet.fd_count];
            FFDSet.fd_array[FFDSet.fd_count] = 0;
            return;
        }
    }
}

void TOvSocketListWindows::Clear() {
    TOvSocketListLock Guard(*this);
    FD_ZERO(FFDSet);
}

int32_t TOvSocketListWindows::Count() {
    TOvSocketListLock Guard(*this);
    return static_cast<int32_t>(FFDSet.fd_count);
}

TOvStackSocketHandle TOvSocketListWindows::GetItem(int32_t AIndex) {
    TOvSocketListLock Guard(*this);
    if (AIndex < 0 || static_cast<u_int>(AIndex) >= FFDSet.fd_count) {
        EOvStackSetSizeExceeded::Toss(LoadResString(RSSetSizeExceeded));
    }
    return FFDSet.fd_array[AIndex];
}

bool TOvSocketListWindows::ContainsSocket(TOvStackSocketHandle AHandle) {
    TOvSocketListLock Guard(*this);
    return FD_ISSET(AHandle, FFDSet);
}

std::unique_ptr<TOvSocketList> TOvSocketListWindows::Clone() {
    auto Copy = std::make_unique<TOvSocketListWindows>();
    TOvSocketListLock Guard(*this);
    Copy->SetFDSet(FFDSet);
    return Copy;
}

void TOvSocketListWindows::GetFDSet(TFDSet& VSet) {
    TOvSocketListLock Guard(*this);
    VSet = FFDSet;
}

void TOvSocketListWindows::SetFDSet(const TFDSet& VSet) {
    TOvSocketListLock Guard(*this);
    FFDSet = VSet;
}

bool TOvSocketListWindows::FDSelect(TFDSet* AReadSet, TFDSet* AWriteSet, TFDSet* AExceptSet,
                                    int32_t ATimeout) {
    timeval Time{ATimeout / 1000, (ATimeout % 1000) * 1000};
    const int32_t Result =
        Orvo::select(0, AReadSet, AWriteSet, AExceptSet, ATimeout == -2 ? nullptr : &Time);
    if (Result == Ov_SOCKET_ERROR) {
        // Read on this thread before any other socket call; no stack object
        // is needed, so a wait without a usage reference reports it too.
        TOvStackWindows::RaiseSocketErrorCode(TOvStackWindows::LastSocketError());
    }
    return Result > 0;
}

bool TOvSocketListWindows::SelectRead(int32_t ATimeout) {
    TFDSet Local;
    GetFDSet(Local);
    return FDSelect(&Local, nullptr, nullptr, ATimeout);
}

bool TOvSocketListWindows::SelectReadList(TOvSocketList*& VSocketList, int32_t ATimeout) {
    TOvSocketListWindows* Target = AsWindowsList(VSocketList);
    TFDSet Local;
    GetFDSet(Local);
    if (!FDSelect(&Local, nullptr, nullptr, ATimeout)) {
        return false;
    }
    if (!Target) {
        std::unique_ptr<TOvSocketList> Created = CreateSocketList();
        if (!dynamic_cast<TOvSocketListWindows*>(Created.get())) {
            // Another class is registered; the result needs this one.
            Created = std::make_unique<TOvSocketListWindows>();
        }
        Target = static_cast<TOvSocketListWindows*>(Created.get());
        VSocketList = Created.release();
    }
    Target->SetFDSet(Local);
    return true;
}

bool TOvSocketListWindows::Select(TOvSocketList* AReadList, TOvSocketList* AWriteList,
                                  TOvSocketList* AExceptList, int32_t ATimeout) {
    TOvSocketListWindows* const Lists[3] = {AsWindowsList(AReadList), AsWindowsList(AWriteList),
                                            AsWindowsList(AExceptList)};
    TFDSet Sets[3];
    TFDSet* Pointers[3] = {nullptr, nullptr, nullptr};
    for (int32_t I = 0; I < 3; ++I) {
        if (Lists[I]) {
            Lists[I]->GetFDSet(Sets[I]);
            Pointers[I] = &Sets[I];
        }
    }
    const bool Result = FDSelect(Pointers[0], Pointers[1], Pointers[2], ATimeout);
    for (int32_t I = 0; I < 3; ++I) {
        if (Lists[I]) {
            Lists[I]->SetFDSet(Sets[I]);
        }
    }
    return Result;
}

} // namespace Orvo
