//===- Orvo/Rtl/RtlInterface.h - Reference-counted interfaces -----------------===//
//
// IInterface is the root of the reference-counted interfaces; TInterfacedObject
// implements its thread-safe count for a concrete class; TIntfPtr is the smart
// pointer that holds one counted reference. Object identity is the pointer
// value; the count is observable through RefCount.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace Orvo {

/// The root of the reference-counted interfaces: an object freed by its last
/// reference (see TInterfacedObject and TIntfPtr).
class IInterface {
public:
    /// Adds one reference; returns the new count.
    virtual int32_t _AddRef() noexcept = 0;
    /// Drops one reference; the object frees itself with its last one.
    virtual int32_t _Release() noexcept = 0;
    /// The current count (for tests and checks; another thread may change it).
    virtual int32_t RefCount() const noexcept = 0;

protected:
    virtual ~IInterface() = default;
};

/// Implements the count of interface TIntf (which derives from IInterface).
/// An object starts with no references: hold it in a TIntfPtr at once.
template <class TIntf = IInterface> class TInterfacedObject : public TIntf {
public:
    /// Adds one reference atomically; returns the new count.
    int32_t _AddRef() noexcept override { return FRefCount.fetch_add(1) + 1; }
    /// Drops one reference atomically and frees the object when it was the
    /// last; returns the new count.
    int32_t _Release() noexcept override {
        const int32_t Count = FRefCount.fetch_sub(1) - 1;
        if (Count == 0) {
            delete this;
        }
        return Count;
    }
    /// The current count.
    int32_t RefCount() const noexcept override { return FRefCount.load(); }

private:
    std::atomic<int32_t> FRefCount{0};
};

/// Holds one counted reference to an interface (or none).
template <class T> class TIntfPtr {
public:
    TIntfPtr() noexcept = default;
    /// No reference.
    TIntfPtr(std::nullptr_t) noexcept {}
    /// Takes a new reference to AObject.
    TIntfPtr(T* AObject) noexcept : FPtr(AObject) {
        if (FPtr) {
            FPtr->_AddRef();
        }
    }
    ///@{
    /// A copy takes a reference of its own; a move takes over AOther's, leaving
    /// it empty; a reference to a derived interface converts.
    TIntfPtr(const TIntfPtr& AOther) noexcept : TIntfPtr(AOther.FPtr) {}
    TIntfPtr(TIntfPtr&& AOther) noexcept : FPtr(std::exchange(AOther.FPtr, nullptr)) {}
    template <class U> TIntfPtr(const TIntfPtr<U>& AOther) noexcept : TIntfPtr(AOther.Get()) {}
    ///@}
    ~TIntfPtr() { Reset(); }

    /// Holds AOther's reference and releases the one held before.
    TIntfPtr& operator=(TIntfPtr AOther) noexcept {
        std::swap(FPtr, AOther.FPtr);
        return *this;
    }

    /// Adopts a reference the caller already holds (no _AddRef).
    static TIntfPtr Adopt(T* AObject) noexcept {
        TIntfPtr P;
        P.FPtr = AObject;
        return P;
    }
    /// Gives up the reference without releasing it.
    T* Detach() noexcept { return std::exchange(FPtr, nullptr); }
    /// Releases the reference held (which may free the object) and holds none.
    void Reset() noexcept {
        if (T* P = std::exchange(FPtr, nullptr)) {
            P->_Release();
        }
    }

    ///@{
    /// The object (null when none), access to it, and whether there is one.
    T* Get() const noexcept { return FPtr; }
    T* operator->() const noexcept { return FPtr; }
    T& operator*() const noexcept { return *FPtr; }
    explicit operator bool() const noexcept { return FPtr != nullptr; }
    ///@}
    ///@{
    /// True when both hold the same object (or both none), or when A holds none.
    friend bool operator==(const TIntfPtr& A, const TIntfPtr& B) noexcept {
        return A.FPtr == B.FPtr;
    }
    friend bool operator==(const TIntfPtr& A, std::nullptr_t) noexcept { return !A.FPtr; }
    ///@}

    /// The raw slot, for atomic publication (std::atomic_ref) by the
    /// interlocked exchange operations.
    T** RawSlot() noexcept { return &FPtr; }

private:
    T* FPtr = nullptr;
};

} // namespace Orvo
