//===- Orvo/Rtl/RtlComponents.h - Components and collections ------------------===//
//
// TComponent: a component owns the components created with it as owner and
// frees them with itself; components tell each other when one is removed
// (Notification) and a component can ask another to tell it when that one is
// freed (FreeNotification). TCollection owns its items; an item created with
// a collection adds itself to it. Both belong to one thread at a time.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/Rtl/RtlException.h"

#include <vector>

namespace Orvo {

/// What Notification reports: a component inserted into an owner, or removed
/// (from its owner, or freed).
enum class TOperation { opInsert, opRemove };

/// The flags of a component's state.
enum class TComponentStateFlag : uint32_t {
    csLoading = 1u << 0, ///< being read from a stream (until Loaded)
    csReading = 1u << 1,
    csWriting = 1u << 2,
    csDestroying = 1u << 3, ///< its destructor has begun
    csDesigning = 1u << 4,  ///< lives in a form designer
    csFreeNotification = 1u << 5,
};

/// A set of TComponentStateFlag.
class TComponentState {
public:
    ///@{
    /// Test, add and remove one flag; whether no flag is set.
    bool Contains(TComponentStateFlag AFlag) const { return (FBits & Bit(AFlag)) != 0; }
    void Include(TComponentStateFlag AFlag) { FBits |= Bit(AFlag); }
    void Exclude(TComponentStateFlag AFlag) { FBits &= ~Bit(AFlag); }
    bool Empty() const { return FBits == 0; }
    ///@}

private:
    static uint32_t Bit(TComponentStateFlag AFlag) { return static_cast<uint32_t>(AFlag); }
    uint32_t FBits = 0;
};

/// The root of the components. Create with new; a component with an owner
/// is freed by its owner (or earlier with delete, which takes it out of its
/// owner first), one without an owner by whoever created it.
class TComponent {
public:
    /// Inserts the new component into AOwner's components (when given); a
    /// component of a designing owner is designing too.
    explicit TComponent(TComponent* AOwner);
    /// Marks the component destroying, notifies every component registered
    /// for its free notification (opRemove), frees the owned components (last
    /// first) and takes itself out of its owner.
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    /// The owner, or null.
    TComponent* Owner() const { return FOwner; }
    /// The number of owned components.
    int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
    /// The owned component at AIndex (0-based); raises EListError outside.
    TComponent* Components(int32_t AIndex) const;
    /// The component's state flags.
    const TComponentState& ComponentState() const { return FComponentState; }

    /// Adds AComponent (ownerless) to the owned components and sends
    /// Notification(AComponent, opInsert).
    void InsertComponent(TComponent* AComponent);
    /// Sends Notification(AComponent, opRemove), then drops AComponent from
    /// the owned components; it is then ownerless (not freed).
    void RemoveComponent(TComponent* AComponent);
    /// Frees every owned component, last first.
    void DestroyComponents();

    /// Registers this component and AComponent with each other: whichever is
    /// freed first calls Notification(itself, opRemove) on the other. A second
    /// registration of the same pair changes nothing.
    void FreeNotification(TComponent* AComponent);
    /// Undoes FreeNotification for the pair (both directions).
    void RemoveFreeNotification(TComponent* AComponent);
    /// How many components this one will notify when it is freed.
    int32_t FreeNotificationCount() const { return static_cast<int32_t>(FFreeNotifies.size()); }
    /// Whether this component will notify AComponent when it is freed.
    bool HasFreeNotification(const TComponent* AComponent) const;

    /// Sets or clears the designing flag, of the owned components too when
    /// ASetChildren (the form designer's step).
    void SetDesigning(bool ADesigning, bool ASetChildren = true);
    ///@{
    /// Sets the loading flag (the stream reader's step before reading the
    /// component's properties); Loaded clears it.
    void BeginLoading();
    virtual void Loaded();
    ///@}

protected:
    /// Called on this component when AComponent is inserted into or removed
    /// from its owner, and when a component registered with FreeNotification is
    /// freed. This implementation forgets a removed component's registration
    /// and passes the call on to every owned component. Overrides call it.
    virtual void Notification(TComponent* AComponent, TOperation AOperation);

private:
    static void Unlink(std::vector<TComponent*>& VList, const TComponent* AItem);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    TComponentState FComponentState;
};

class TCollection;
class TCollectionItem;

/// A class reference to TCollectionItem or a descendant: creating an
/// instance runs that class's constructor with the collection.
struct TCollectionItemClass {
    /// Creates an item of the class in ACollection; null in an empty reference.
    TCollectionItem* (*Create)(TCollection* ACollection) = nullptr;

    /// The class reference of item class T (created with its collection constructor).
    template <class T> static TCollectionItemClass Of() {
        return {[](TCollection* ACollection) -> TCollectionItem* { return new T(ACollection); }};
    }
};

/// An item of a collection; created with its collection, it adds itself.
class TCollectionItem {
public:
    /// Appends the item to ACollection (when given), which then owns it.
    explicit TCollectionItem(TCollection* ACollection);
    /// Takes the item out of its collection.
    virtual ~TCollectionItem();
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    /// The collection the item belongs to, or null.
    TCollection* Collection() const { return FCollection; }
    /// Moves the item to another collection (or none; the caller then owns it).
    void SetCollection(TCollection* ACollection);
    /// The position in the collection, or -1 without one.
    int32_t Index() const;
    /// Moves the item to position AIndex of its collection.
    void SetIndex(int32_t AIndex);
    /// A number unique within the collection, given when the item is added.
    int32_t ID() const { return FID; }

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
    int32_t FID = 0;
};

/// An owned list of items of one item class.
class TCollection {
public:
    /// An empty collection whose Add and Insert create items of AItemClass.
    explicit TCollection(TCollectionItemClass AItemClass);
    /// Frees every item.
    virtual ~TCollection();
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    /// Creates an item of the item class at the end.
    TCollectionItem* Add();
    /// Creates an item of the item class at AIndex (0 to Count).
    TCollectionItem* Insert(int32_t AIndex);
    /// Frees the item at AIndex; raises EListError outside the list.
    void Delete(int32_t AIndex);
    /// Frees every item.
    void Clear();
    /// The number of items.
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    /// The item at AIndex; raises EListError outside the list.
    TCollectionItem* Items(int32_t AIndex) const;
    /// The item with ID AID, or null.
    TCollectionItem* FindItemID(int32_t AID) const;
    /// The class of the items Add and Insert create.
    TCollectionItemClass ItemClass() const { return FItemClass; }

    ///@{
    /// Brackets a batch of changes; the calls nest. An EndUpdate without a
    /// BeginUpdate does nothing.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() {
        if (FUpdateCount > 0) {
            --FUpdateCount;
        }
    }
    ///@}
    /// The number of BeginUpdate calls not yet ended.
    int32_t UpdateCount() const { return FUpdateCount; }

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* AItem);
    void RemoveItem(TCollectionItem* AItem);

    TCollectionItemClass FItemClass;
    std::vector<TCollectionItem*> FItems;
    int32_t FNextID = 0;
    int32_t FUpdateCount = 0;
};

} // namespace Orvo
