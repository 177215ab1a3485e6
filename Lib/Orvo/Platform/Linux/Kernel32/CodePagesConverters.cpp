//===- Orvo/Platform/Linux/Kernel32/CodePagesConverters.cpp - Pooled ICU converters ===//
#include "Orvo/Platform/Linux/Kernel32/CodePagesConverters.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <mutex>
#include <vector>

namespace Orvo::Win::Linux {

// ---- Converter pools ----------------------------------------------------

struct TConverterPool {
    // Guards Free, which is changed by any thread that borrows or returns a converter.
    std::mutex Lock;
    // Idle converters owned by the pool. One that is lent out is not in the list and belongs to
    // its TBorrowedConverter until that is destroyed.
    std::vector<UConverter*> Free;
    ~TConverterPool() {
        for (UConverter* C : Free) {
            ucnv_close(C);
        }
    }
};
namespace {

// One pool for each entry of kCodePages, at the position EntryIndex gives, so a converter is
// reused for its own page only. The array is built on first use.
std::array<TConverterPool, std::size(kCodePages)>& Pools() {
    static std::array<TConverterPool, std::size(kCodePages)> P;
    return P;
}

struct TToUnicodeContext {
    bool Stop;
};

void ToUnicodeCallback(const void* AContext, UConverterToUnicodeArgs* AArgs, const char*, int32_t,
                       UConverterCallbackReason AReason, UErrorCode* AErr) {
    // Reasons above UCNV_IRREGULAR are notices such as reset and close, not bad input. They must
    // be tested first: ucnv_reset can call back after the context is gone, because Ctx is
    // destroyed before the borrowed converter. With Stop set, returning with the error still in
    // place ends the conversion.
    if (AReason > UCNV_IRREGULAR || static_cast<const TToUnicodeContext*>(AContext)->Stop) {
        return;
    }
    *AErr = U_ZERO_ERROR;
    // Clearing the error above lets the conversion go on, with one replacement unit in place of
    // the bad input.
    static const UChar kSub = kReplacement;
    ucnv_cbToUWriteUChars(AArgs, &kSub, 1, 0, AErr);
}

struct TFromUnicodeContext {
    bool Stop;
    bool SubIsUnicode;
    const char* Sub;
    int32_t SubLength;
    // Set by the callback and read back by EncodeWithConverter, which reports it as UsedDefault.
    bool Used;
};

void FromUnicodeCallback(const void* AContext, UConverterFromUnicodeArgs* AArgs, const UChar*,
                         int32_t, UChar32, UConverterCallbackReason AReason, UErrorCode* AErr) {
    // ICU passes the context as const, but the object behind it is a non-const local of
    // EncodeWithConverter, so writing Used is allowed. It is not read until the reason has been
    // checked, for the same cause as in ToUnicodeCallback.
    auto* Ctx = static_cast<TFromUnicodeContext*>(const_cast<void*>(AContext));
    if (AReason > UCNV_IRREGULAR || Ctx->Stop) {
        return;
    }
    *AErr = U_ZERO_ERROR;
    Ctx->Used = true;
    // For a Unicode page the replacement unit is itself encoded by the converter. For other pages
    // the substitute's bytes are already in the target encoding and are written as they are.
    if (Ctx->SubIsUnicode) {
        static const UChar kSub = kReplacement;
        const UChar* Source = &kSub;
        ucnv_cbFromUWriteUChars(AArgs, &Source, &kSub + 1, 0, AErr);
    } else {
        ucnv_cbFromUWriteBytes(AArgs, Ctx->Sub, Ctx->SubLength, 0, AErr);
    }
}

} // namespace

// Takes an idle converter from the page's pool or opens a new one. Opening happens outside the
// lock, so it does not hold up other threads. If it fails, Get() gives null and callers must check
// for that.
TBorrowedConverter::TBorrowedConverter(const TCodePageDefinition& AEntry)
    : FPool(Pools()[EntryIndex(&AEntry)]) {
    {
        std::lock_guard<std::mutex> Guard(FPool.Lock);
        if (!FPool.Free.empty()) {
            FConverter = FPool.Free.back();
            FPool.Free.pop_back();
        }
    }
    if (!FConverter) {
        UErrorCode Err = U_ZERO_ERROR;
        FConverter = ucnv_open(AEntry.ConverterName, &Err);
        if (U_FAILURE(Err)) {
            FConverter = nullptr;
        }
    }
}
TBorrowedConverter::~TBorrowedConverter() {
    if (!FConverter) {
        return;
    }
    // Clears shift states and half-read characters so that the next borrower starts afresh. It is
    // done before the converter goes back in the list, while no other thread can reach it.
    ucnv_reset(FConverter);
    std::lock_guard<std::mutex> Guard(FPool.Lock);
    FPool.Free.push_back(FConverter);
}

// ---- Converter-based conversion -----------------------------------------

TResult DecodeWithConverter(const TCodePageDefinition& AEntry, const uint8_t* P, size_t N,
                            char16_t* AOut, size_t ACap, bool AStop) {
    TResult R;
    TBorrowedConverter Conv(AEntry);
    if (!Conv.Get()) {
        R.Status = TStatus::Failed;
        return R;
    }
    TToUnicodeContext Ctx{AStop};
    UErrorCode Err = U_ZERO_ERROR;
    // Set on each borrow, because a pooled converter still carries the callback and context
    // pointer of its previous use.
    ucnv_setToUCallBack(Conv.Get(), ToUnicodeCallback, &Ctx, nullptr, nullptr, &Err);
    const char* Src = reinterpret_cast<const char*>(P);
    const char* SrcEnd = Src + N;
    size_t Extra = 0; // units that did not fit (or all of them, when counting)
    if (AOut) {
        UChar* Target = reinterpret_cast<UChar*>(AOut);
        // The flush argument is true because the whole input is given at once, so a character cut
        // off at the end is reported instead of being kept for a later call.
        ucnv_toUnicode(Conv.Get(), &Target, Target + ACap, &Src, SrcEnd, nullptr, true, &Err);
        R.Count = static_cast<size_t>(Target - reinterpret_cast<UChar*>(AOut));
    }
    // The converter reports a full target while input is left even when that
    // input yields nothing (a closing "-" of UTF-7), so the rest is run into
    // scratch space to see whether anything really did not fit.
    if (!AOut || Err == U_BUFFER_OVERFLOW_ERROR) {
        UChar Scratch[1024];
        // Src keeps its place between rounds. An input that yields 2500 units is counted as 1024 +
        // 1024 + 452.
        do {
            Err = U_ZERO_ERROR;
            UChar* Target = Scratch;
            ucnv_toUnicode(Conv.Get(), &Target, Scratch + std::size(Scratch), &Src, SrcEnd, nullptr,
                           true, &Err);
            Extra += static_cast<size_t>(Target - Scratch);
        } while (Err == U_BUFFER_OVERFLOW_ERROR);
        if (!AOut) {
            R.Count = Extra;
            Extra = 0;
        }
    }
    // Overflow takes precedence over invalid input found in the same run. If the target was
    // reported full but the rest produced nothing, Extra is 0 and the result stays Ok.
    if (Extra > 0) {
        R.Status = TStatus::Overflow;
    } else if (U_FAILURE(Err)) {
        R.Status = TStatus::Invalid;
    }
    return R;
}

TResult EncodeWithConverter(const TCodePageDefinition& AEntry, const char16_t* AIn, size_t N,
                            uint8_t* AOut, size_t ACap, bool AStop, const char* ASub,
                            size_t ASubLength) {
    TResult R;
    TBorrowedConverter Conv(AEntry);
    if (!Conv.Get()) {
        R.Status = TStatus::Failed;
        return R;
    }
    TFromUnicodeContext Ctx{AStop, IsUnicodeCodePage(AEntry.CodePage), ASub,
                            static_cast<int32_t>(ASubLength), false};
    UErrorCode Err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(Conv.Get(), FromUnicodeCallback, &Ctx, nullptr, nullptr, &Err);
    const UChar* Src = reinterpret_cast<const UChar*>(AIn);
    const UChar* SrcEnd = Src + N;
    size_t Extra = 0;
    if (AOut) {
        char* Target = reinterpret_cast<char*>(AOut);
        ucnv_fromUnicode(Conv.Get(), &Target, Target + ACap, &Src, SrcEnd, nullptr, true, &Err);
        R.Count = static_cast<size_t>(Target - reinterpret_cast<char*>(AOut));
    }
    // Works as in DecodeWithConverter: count everything when there is no output, or find out
    // whether anything was really left over once the target is full.
    if (!AOut || Err == U_BUFFER_OVERFLOW_ERROR) {
        char Scratch[2048];
        do {
            Err = U_ZERO_ERROR;
            char* Target = Scratch;
            ucnv_fromUnicode(Conv.Get(), &Target, Scratch + sizeof Scratch, &Src, SrcEnd, nullptr,
                             true, &Err);
            Extra += static_cast<size_t>(Target - Scratch);
        } while (Err == U_BUFFER_OVERFLOW_ERROR);
        if (!AOut) {
            R.Count = Extra;
            Extra = 0;
        }
    }
    if (Extra > 0) {
        R.Status = TStatus::Overflow;
    } else if (U_FAILURE(Err)) {
        R.Status = TStatus::Invalid;
    }
    // Also covers substitutions made during the scratch run, so a call that merely counts reports
    // them too.
    R.UsedDefault = Ctx.Used;
    return R;
}

} // namespace Orvo::Win::Linux
