//===- Tests/Rtl/RtlComponentsTest.cpp - Components and collections -------===//
#include "Orvo/Rtl/RtlComponents.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Orvo;

namespace {

// Records the notifications it receives and its own destruction. Names are
// looked up by address: a component being inserted is still under
// construction, so it is only "new" then.
std::map<const TComponent*, std::string>& Names() {
    // Entries are never erased, so the name still resolves after a probe's destructor has run. The
    // "owner remove a" line needs that. A probe built at a reused address overwrites the old name.
    static std::map<const TComponent*, std::string> M;
    return M;
}

// The lookup uses find because operator[] would add an empty name for an unknown address, and the
// next lookup would no longer answer "new".
std::string NameOf(const TComponent* AComponent) {
    const auto It = Names().find(AComponent);
    return It == Names().end() ? "new" : It->second;
}

class TProbe : public TComponent {
public:
    // The base constructor runs before the body stores the name, so a notification sent during
    // insertion finds no entry yet. The log must outlive the probe, because the destructor still
    // writes to it.
    TProbe(TComponent* AOwner, std::string AName, std::vector<std::string>* ALog)
        : TComponent(AOwner), FLog(ALog) {
        Names()[this] = std::move(AName);
    }
    // This body runs before the base destructor, which puts "free a" ahead of the "remove" lines.
    // Once it ends, virtual calls on this object no longer reach the override below.
    ~TProbe() override { FLog->push_back("free " + NameOf(this)); }

protected:
    void Notification(TComponent* AComponent, TOperation AOperation) override {
        // Logging comes before the base call, so a probe's own line precedes those of the
        // components it passes the notification to.
        FLog->push_back(NameOf(this) +
                        (AOperation == TOperation::opInsert ? " insert " : " remove ") +
                        NameOf(AComponent));
        TComponent::Notification(AComponent, AOperation);
    }

private:
    std::vector<std::string>* FLog;
};

} // namespace

TEST(RtlComponents, OwnerFreesOwnedComponentsAndIsToldOfEach) {
    std::vector<std::string> Log;
    auto* Owner = new TProbe(nullptr, "owner", &Log);
    auto* A = new TProbe(Owner, "a", &Log);
    // The pointer is not kept because the owner frees b. Creating a gave the first expected line;
    // creating b gives the other two, and b is not told of its own insertion.
    new TProbe(Owner, "b", &Log);
    EXPECT_EQ(Owner->ComponentCount(), 2);
    EXPECT_EQ(A->Owner(), Owner);
    // The owner is told of each insertion and passes it on to its components.
    EXPECT_EQ(Log,
              (std::vector<std::string>{"owner insert new", "owner insert new", "a insert new"}));
    Log.clear();

    delete A; // freed early: leaves its owner, which tells the rest
    EXPECT_EQ(Owner->ComponentCount(), 1);
    EXPECT_EQ(Log, (std::vector<std::string>{"free a", "owner remove a", "b remove a"}));
    Log.clear();
    // The owner's override is out of reach by the time b is freed, so no "owner remove b" can
    // appear.
    delete Owner;
    EXPECT_EQ(Log, (std::vector<std::string>{"free owner", "free b"}));
}

TEST(RtlComponents, FreeNotificationTellsThePartnerWhicheverGoesFirst) {
    std::vector<std::string> Log;
    auto* A = new TProbe(nullptr, "a", &Log);
    auto* B = new TProbe(nullptr, "b", &Log);
    // One call links both sides, so each partner counts one entry.
    A->FreeNotification(B);
    A->FreeNotification(B); // a second registration changes nothing
    EXPECT_EQ(A->FreeNotificationCount(), 1);
    EXPECT_EQ(B->FreeNotificationCount(), 1);
    EXPECT_TRUE(A->ComponentState().Contains(TComponentStateFlag::csFreeNotification));

    // Deleting A must also drop it from B's list, or B would keep a pointer to a freed component.
    delete A;
    EXPECT_EQ(Log, (std::vector<std::string>{"free a", "b remove a"}));
    EXPECT_EQ(B->FreeNotificationCount(), 0);

    auto* C = new TProbe(nullptr, "c", &Log);
    C->FreeNotification(B);
    C->RemoveFreeNotification(B);
    EXPECT_EQ(B->FreeNotificationCount(), 0);
    Log.clear();
    delete C; // nobody is told
    EXPECT_EQ(Log, (std::vector<std::string>{"free c"}));
    delete B;
}

TEST(RtlComponents, DesigningIsInheritedFromTheOwnerAndLoadingEndsWithLoaded) {
    // Form lives on the stack and frees Child when it leaves scope, so the test has no delete.
    TComponent Form(nullptr);
    Form.SetDesigning(true);
    // Child is created after the flag is set and picks it up from its owner. The later
    // SetDesigning(false) shows that a change also reaches components already owned.
    auto* Child = new TComponent(&Form);
    EXPECT_TRUE(Child->ComponentState().Contains(TComponentStateFlag::csDesigning));
    Form.SetDesigning(false);
    EXPECT_FALSE(Child->ComponentState().Contains(TComponentStateFlag::csDesigning));

    Child->BeginLoading();
    EXPECT_TRUE(Child->ComponentState().Contains(TComponentStateFlag::csLoading));
    Child->Loaded();
    EXPECT_FALSE(Child->ComponentState().Contains(TComponentStateFlag::csLoading));
    // With one component, index 0 is the last valid one and 1 the first refused.
    EXPECT_THROW(Form.Components(1), EListError);
}

namespace {

// Alive is constructions minus destructions over all items, so a leaked item leaves it above 0.
class TCountedItem : public TCollectionItem {
public:
    explicit TCountedItem(TCollection* ACollection) : TCollectionItem(ACollection) { ++Alive; }
    ~TCountedItem() override { --Alive; }
    static inline int Alive = 0;
};

} // namespace

TEST(RtlComponents, CollectionOwnsItsItems) {
    {
        TCollection Items(TCollectionItemClass::Of<TCountedItem>());
        TCollectionItem* First = Items.Add();
        EXPECT_NE(dynamic_cast<TCountedItem*>(First), nullptr);
        auto* Second = new TCountedItem(&Items); // created with its collection: adds itself
        // The order is now Front, First, Second, which is why Second has index 2.
        TCollectionItem* Front = Items.Insert(0);
        EXPECT_EQ(Items.Count(), 3);
        EXPECT_EQ(Items.Items(0), Front);
        EXPECT_EQ(Second->Index(), 2);
        EXPECT_EQ(Items.FindItemID(Second->ID()), Second);
        EXPECT_NE(First->ID(), Second->ID());

        // Moving Second to the front gives Second, Front, First, so Delete(0) frees Second and two
        // items stay alive.
        Second->SetIndex(0);
        EXPECT_EQ(Items.Items(0), Second);
        Items.Delete(0);
        EXPECT_EQ(TCountedItem::Alive, 2);
        EXPECT_EQ(Items.FindItemID(1), nullptr);
        // The refused call removes nothing: Items still has two entries, and the move below leaves
        // one.
        EXPECT_THROW(Items.Delete(5), EListError);

        TCollection Other(TCollectionItemClass::Of<TCountedItem>());
        // First now belongs to Other, whose destructor frees it at the end of the block. Ownership
        // moves with the item.
        First->SetCollection(&Other);
        EXPECT_EQ(Items.Count(), 1);
        EXPECT_EQ(Other.Count(), 1);
        delete Front; // freeing an item takes it out
        EXPECT_EQ(Items.Count(), 0);
    }
    EXPECT_EQ(TCountedItem::Alive, 0);
}
