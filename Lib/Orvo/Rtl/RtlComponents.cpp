//===- Orvo/Rtl/RtlComponents.cpp - Components and collections ----------------===//
#include "Orvo/Rtl/RtlComponents.h"

#include "Orvo/Rtl/RtlClasses.h"

#include <algorithm>

namespace Orvo {

// ---- TComponent -----------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) {
        // The owner's opInsert goes out while only the TComponent part of this object exists, so
        // an owner's override must not rely on the descendant class yet.
        AOwner->InsertComponent(this);
    }
}

TComponent::~TComponent() {
    // Set before anyone is told, so a Notification override can see in ComponentState that the
    // sender is going away.
    FComponentState.Include(TComponentStateFlag::csDestroying);
    // Each partner is unlinked before it is told, so an override that does not
    // call the inherited Notification cannot keep this loop going.
    while (!FFreeNotifies.empty()) {
        TComponent* Partner = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        // The pair is stored on both sides; without this the partner would later notify a freed
        // component.
        Unlink(Partner->FFreeNotifies, this);
        Partner->Notification(this, TOperation::opRemove);
    }
    // Each owned destructor calls back into RemoveComponent here, so this runs while FComponents
    // still exists.
    DestroyComponents();
    if (FOwner) {
        FOwner->RemoveComponent(this);
    }
}

void TComponent::Unlink(std::vector<TComponent*>& VList, const TComponent* AItem) {
    // Drops every occurrence; an absent item leaves the list as it was.
    VList.erase(std::remove(VList.begin(), VList.end(), AItem), VList.end());
}

TComponent* TComponent::Components(int32_t AIndex) const {
    CheckListIndex(AIndex, ComponentCount());
    return FComponents[static_cast<size_t>(AIndex)];
}

void TComponent::InsertComponent(TComponent* AComponent) {
    Assert(AComponent && !AComponent->FOwner, u"InsertComponent: component already owned");
    AComponent->FOwner = this;
    // Linked before the broadcast below, so the newcomer receives its own opInsert too.
    FComponents.push_back(AComponent);
    if (FComponentState.Contains(TComponentStateFlag::csDesigning)) {
        AComponent->SetDesigning(true);
    }
    Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner != this) {
        return;
    }
    // Sent while the component is still listed and still has its owner, so it hears of its own
    // removal along with its siblings.
    Notification(AComponent, TOperation::opRemove);
    Unlink(FComponents, AComponent);
    AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
    // Ends because each destructor shrinks the list; the last element is read afresh each round,
    // so a destructor may free siblings as well.
    while (!FComponents.empty()) {
        // Its destructor takes it out of this list.
        delete FComponents.back();
    }
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this) {
        return;
    }
    // Each direction is checked separately, which keeps a partner at most once in either list.
    if (!HasFreeNotification(AComponent)) {
        FFreeNotifies.push_back(AComponent);
    }
    if (!AComponent->HasFreeNotification(this)) {
        AComponent->FFreeNotifies.push_back(this);
    }
    // RemoveFreeNotification leaves this flag set; FreeNotificationCount tells whether
    // registrations remain.
    FComponentState.Include(TComponentStateFlag::csFreeNotification);
    AComponent->FComponentState.Include(TComponentStateFlag::csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent) {
        return;
    }
    Unlink(FFreeNotifies, AComponent);
    Unlink(AComponent->FFreeNotifies, this);
}

bool TComponent::HasFreeNotification(const TComponent* AComponent) const {
    return std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) != FFreeNotifies.end();
}

void TComponent::SetDesigning(bool ADesigning, bool ASetChildren) {
    if (ADesigning) {
        FComponentState.Include(TComponentStateFlag::csDesigning);
    } else {
        FComponentState.Exclude(TComponentStateFlag::csDesigning);
    }
    if (ASetChildren) {
        for (TComponent* Child : FComponents) {
            Child->SetDesigning(ADesigning, true);
        }
    }
}

void TComponent::BeginLoading() {
    FComponentState.Include(TComponentStateFlag::csLoading);
}

void TComponent::Loaded() {
    FComponentState.Exclude(TComponentStateFlag::csLoading);
}

void TComponent::Notification(TComponent* AComponent, TOperation AOperation) {
    if (AOperation == TOperation::opRemove && AComponent) {
        // The broadcast reaches the owner's whole tree, so a component removed without being freed
        // also loses its registrations there.
        RemoveFreeNotification(AComponent);
    }
    // A component may leave the list while it is told; walk from the end and
    // stay inside the list.
    int32_t I = ComponentCount() - 1;
    while (I >= 0) {
        FComponents[static_cast<size_t>(I)]->Notification(AComponent, AOperation);
        --I;
        I = std::min(I, ComponentCount() - 1);
    }
}

// ---- TCollectionItem ------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* ACollection) {
    SetCollection(ACollection);
}

TCollectionItem::~TCollectionItem() {
    SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* ACollection) {
    if (ACollection == FCollection) {
        return;
    }
    // The old collection is left first, because InsertItem overwrites FCollection and assigns a
    // new ID.
    if (FCollection) {
        FCollection->RemoveItem(this);
    }
    if (ACollection) {
        ACollection->InsertItem(this);
    }
}

int32_t TCollectionItem::Index() const {
    if (!FCollection) {
        return -1;
    }
    const auto& Items = FCollection->FItems;
    return static_cast<int32_t>(std::find(Items.begin(), Items.end(), this) - Items.begin());
}

void TCollectionItem::SetIndex(int32_t AIndex) {
    const int32_t Current = Index();
    // An item without a collection ignores any index, even one out of range.
    if (Current < 0 || Current == AIndex) {
        return;
    }
    CheckListIndex(AIndex, FCollection->Count());
    auto& Items = FCollection->FItems;
    // AIndex is the final position, counted after the removal: moving A to 2 in A B C D gives B C
    // A D.
    Items.erase(Items.begin() + Current);
    Items.insert(Items.begin() + AIndex, this);
}

// ---- TCollection ----------------------------------------------------------

TCollection::TCollection(TCollectionItemClass AItemClass) : FItemClass(AItemClass) {
    Assert(FItemClass.Create != nullptr, u"TCollection: no item class");
}

TCollection::~TCollection() {
    Clear();
}

TCollectionItem* TCollection::Add() {
    // The item's constructor appends it through SetCollection, so adding it here as well would
    // list it twice.
    return FItemClass.Create(this);
}

TCollectionItem* TCollection::Insert(int32_t AIndex) {
    // One more than Count allows appending: three items accept 0 to 3. Checking before creation
    // means a bad index leaves no stray item behind.
    CheckListIndex(AIndex, Count() + 1);
    TCollectionItem* Item = Add();
    Item->SetIndex(AIndex);
    return Item;
}

void TCollection::Delete(int32_t AIndex) {
    CheckListIndex(AIndex, Count());
    delete FItems[static_cast<size_t>(AIndex)];
}

void TCollection::Clear() {
    while (!FItems.empty()) {
        // The item's destructor calls RemoveItem, which shortens the list and ends the loop.
        delete FItems.back();
    }
}

TCollectionItem* TCollection::Items(int32_t AIndex) const {
    CheckListIndex(AIndex, Count());
    return FItems[static_cast<size_t>(AIndex)];
}

TCollectionItem* TCollection::FindItemID(int32_t AID) const {
    for (TCollectionItem* Item : FItems) {
        if (Item->FID == AID) {
            return Item;
        }
    }
    return nullptr;
}

void TCollection::InsertItem(TCollectionItem* AItem) {
    FItems.push_back(AItem);
    AItem->FCollection = this;
    // The counter never steps back on removal, so the ID of a deleted item is not handed out
    // again; an item that returns gets a new one.
    AItem->FID = FNextID++;
}

void TCollection::RemoveItem(TCollectionItem* AItem) {
    FItems.erase(std::remove(FItems.begin(), FItems.end(), AItem), FItems.end());
    AItem->FCollection = nullptr;
}

} // namespace Orvo
