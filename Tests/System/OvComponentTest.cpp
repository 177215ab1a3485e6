//===- Tests/System/OvComponentTest.cpp - Component base and progress -----===//
#include "Orvo/System/OvComponent.h"

#include "Orvo/Rtl/RtlString.h"
#include "Orvo/System/OvResourceStrings.h"
#include "Orvo/System/OvStack.h"
#include "Orvo/System/OvVersion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvo;

namespace {

// A stack class the tests register; counts its instances.
class TCountingStack : public TOvStack {
public:
    TCountingStack() { ++Alive; }
    ~TCountingStack() override { --Alive; }
    static const char16_t* StaticClassName() { return u"TCountingStack"; }
    static inline int Alive = 0;
};

class TFailingStack : public TOvStack {
public:
    TFailingStack() { EOvStackError::Toss(u"no network here"); }
    static const char16_t* StaticClassName() { return u"TFailingStack"; }
};

struct TLoggedEvent {
    std::string Kind;
    TComponent* Sender;
    TWorkMode Mode;
    int64_t Value;
    bool operator==(const TLoggedEvent&) const = default;
};

// Exposes the protected events and DoStatus and logs every work event.
class TWorker : public TOvComponent {
    OV_COMPONENT_CREATE(TWorker)

    using TOvComponent::DoStatus;
    std::vector<TLoggedEvent> Log;
    bool RaiseOnBegin = false;
    bool RaiseOnEnd = false;

protected:
    using TOvComponent::TOvComponent;

    void InitComponent() override {
        TOvComponent::InitComponent();
        FOnWorkBegin = [this](TComponent* S, TWorkMode M, int64_t Max) {
            Log.push_back({"begin", S, M, Max});
            if (RaiseOnBegin) {
                EOvException::Toss(u"begin handler");
            }
        };
        FOnWork = [this](TComponent* S, TWorkMode M, int64_t Count) {
            Log.push_back({"work", S, M, Count});
        };
        FOnWorkEnd = [this](TComponent* S, TWorkMode M) {
            Log.push_back({"end", S, M, 0});
            if (RaiseOnEnd) {
                EOvException::Toss(u"end handler");
            }
        };
    }
};

// Records the stack usage count when it is freed.
class TUsageWitness : public TComponent {
public:
    TUsageWitness(TComponent* AOwner, uint32_t* ASeen) : TComponent(AOwner), FSeen(ASeen) {}
    ~TUsageWitness() override { *FSeen = GStackUsageCount; }

private:
    uint32_t* FSeen;
};

constexpr TWorkMode R = TWorkMode::wmRead;
constexpr TWorkMode W = TWorkMode::wmWrite;

class OvComponent : public ::testing::Test {
protected:
    void SetUp() override {
        FSaved = GRegisteredStackClass;
        SetStackClass(TOvStackClass::Of<TCountingStack>());
        ASSERT_EQ(GStackUsageCount, 0u) << "a test left a component behind";
    }
    void TearDown() override { SetStackClass(FSaved); }

private:
    TOvStackClass FSaved;
};

} // namespace

TEST_F(OvComponent, OutermostPairRaisesBeginRunningTotalsAndOneEnd) {
    auto C = TWorker::Create();
    TComponent* Me = C.get();
    C->BeginWork(R, 100);
    C->DoWork(R, 30);
    C->BeginWork(R, 5); // nested: no second begin, Max stays
    C->DoWork(R, 20);
    C->EndWork(R); // inner end: no event
    EXPECT_EQ(C->WorkInfo(R).Level, 1);
    EXPECT_EQ(C->WorkInfo(R).Max, 100);
    C->EndWork(R);
    EXPECT_EQ(
        C->Log,
        (std::vector<TLoggedEvent>{
            {"begin", Me, R, 100}, {"work", Me, R, 30}, {"work", Me, R, 50}, {"end", Me, R, 0}}));
    EXPECT_EQ(C->WorkInfo(R).Level, 0);
    EXPECT_EQ(C->WorkInfo(R).Current, 50); // kept until the next outermost begin
}

TEST_F(OvComponent, WorkOutsideBeginIsIgnoredAndUnbalancedEndsSpoilTheNextBegin) {
    auto C = TWorker::Create();
    C->DoWork(R, 7);
    EXPECT_TRUE(C->Log.empty());
    EXPECT_EQ(C->WorkInfo(R).Current, 0);

    C->EndWork(R); // no matching begin: level -1, no event
    EXPECT_EQ(C->WorkInfo(R).Level, -1);
    C->BeginWork(R, 10); // level 0: not outermost
    C->DoWork(R, 3);     // ignored at level 0
    EXPECT_TRUE(C->Log.empty());
    EXPECT_EQ(C->WorkInfo(R).Max, 0);
}

TEST_F(OvComponent, ReadAndWriteProgressInterleavedStayApart) {
    auto C = TWorker::Create();
    TComponent* Me = C.get();
    C->BeginWork(R, 10);
    C->BeginWork(W, 20);
    C->DoWork(R, 1);
    C->DoWork(W, 2);
    C->EndWork(R);
    C->DoWork(W, 3);
    C->EndWork(W);
    EXPECT_EQ(C->Log, (std::vector<TLoggedEvent>{{"begin", Me, R, 10},
                                                 {"begin", Me, W, 20},
                                                 {"work", Me, R, 1},
                                                 {"work", Me, W, 2},
                                                 {"end", Me, R, 0},
                                                 {"work", Me, W, 5},
                                                 {"end", Me, W, 0}}));
}

TEST_F(OvComponent, WorkIsForwardedAlongTheChainOfTargets) {
    auto Front = TWorker::Create();
    auto Middle = TWorker::Create();
    auto Last = TWorker::Create();
    Front->SetWorkTarget(Middle.get());
    Middle->SetWorkTarget(Last.get());
    Front->BeginWork(W, 8);
    Front->DoWork(W, 8);
    Front->EndWork(W);
    TComponent* Handler = Last.get();
    EXPECT_EQ(Last->Log,
              (std::vector<TLoggedEvent>{
                  {"begin", Handler, W, 8}, {"work", Handler, W, 8}, {"end", Handler, W, 0}}));
    EXPECT_TRUE(Front->Log.empty());
    EXPECT_TRUE(Middle->Log.empty());
    EXPECT_EQ(Front->WorkInfo(W).Max, 0);
    EXPECT_EQ(Middle->WorkInfo(W).Level, 0);
}

TEST_F(OvComponent, WorkTargetFollowsFreeNotification) {
    auto Source = TWorker::Create();
    auto First = TWorker::Create();
    auto Second = TWorker::Create();
    Source->SetWorkTarget(First.get());
    Source->SetWorkTarget(First.get()); // the same value changes nothing
    EXPECT_EQ(First->FreeNotificationCount(), 1);

    Source->SetWorkTarget(Second.get()); // the registration moves
    EXPECT_FALSE(First->HasFreeNotification(Source.get()));
    EXPECT_TRUE(Second->HasFreeNotification(Source.get()));
    First.reset();
    EXPECT_EQ(Source->WorkTarget(), Second.get());

    Second.reset(); // freeing the target clears the reference
    EXPECT_EQ(Source->WorkTarget(), nullptr);
    Source->BeginWork(R, 1);
    EXPECT_EQ(Source->Log.size(), 1u); // handled by itself again

    // The forwarding component going first leaves nothing behind in its target.
    auto Target = TWorker::Create();
    Source->SetWorkTarget(Target.get());
    Source.reset();
    EXPECT_EQ(Target->FreeNotificationCount(), 0);
}

TEST_F(OvComponent, MovingTheWorkTargetKeepsTheOldTargetsOwnLinkToThis) {
    // Each is the other's target; the free-notification link between the two
    // serves both references, so moving one of them must not drop it.
    auto First = TWorker::Create();
    auto Second = TWorker::Create();
    First->SetWorkTarget(Second.get());
    Second->SetWorkTarget(First.get());
    First->SetWorkTarget(nullptr);
    EXPECT_TRUE(First->HasFreeNotification(Second.get()));
    First.reset();
    EXPECT_EQ(Second->WorkTarget(), nullptr); // no reference to the freed component
}

TEST_F(OvComponent, HandlerExceptionsPassOutAndLeaveTheLevelAsDescribed) {
    auto C = TWorker::Create();
    C->RaiseOnBegin = true;
    EXPECT_THROW(C->BeginWork(R, 1), EOvException);
    EXPECT_EQ(C->WorkInfo(R).Level, 1); // raised before the handler ran
    C->RaiseOnBegin = false;
    C->RaiseOnEnd = true;
    EXPECT_THROW(C->EndWork(R), EOvException);
    EXPECT_EQ(C->WorkInfo(R).Level, 1); // the decrease was skipped
}

TEST_F(OvComponent, DoStatusFormatsTheStatusText) {
    auto C = TWorker::Create();
    std::vector<string> Texts;
    C->OnStatus = [&](TComponent* S, TOvStatus, const string& T) {
        EXPECT_EQ(S, C.get());
        Texts.push_back(T);
    };
    C->DoStatus(TOvStatus::hsConnecting, {u"host"});
    C->DoStatus(TOvStatus::hsConnected);
    C->DoStatus(TOvStatus::hsStatusText, {u"as it is: 100%"});
    C->DoStatus(TOvStatus::hsResolving); // "%s" with no argument comes out empty
    C->DoStatus(TOvStatus::ftpAborted, {u"aborted"});
    EXPECT_EQ(Texts, (std::vector<string>{u"Connecting to host.", u"Connected.", u"as it is: 100%",
                                          u"Resolving hostname .", u"aborted"}));

    // An argument that does not fit raises only when there is a handler to format for.
    EXPECT_THROW(C->DoStatus(TOvStatus::hsResolving, {int32_t(5)}), EConvertError);
    C->OnStatus = nullptr;
    EXPECT_NO_THROW(C->DoStatus(TOvStatus::hsResolving, {int32_t(5)}));
}

TEST_F(OvComponent, EachComponentHoldsOneStackUsageUntilEverythingElseIsFreed) {
    EXPECT_EQ(GStack, nullptr);
    auto Owner = TWorker::Create();
    EXPECT_EQ(GStackUsageCount, 1u);
    ASSERT_NE(GStack, nullptr); // the first component creates the stack
    EXPECT_EQ(TCountingStack::Alive, 1);
    uint32_t SeenByWitness = 99;
    new TUsageWitness(Owner.get(), &SeenByWitness); // freed last of the owned ones
    TWorker* Child = TWorker::Create(Owner.get());
    EXPECT_EQ(Child->Owner(), Owner.get());
    EXPECT_EQ(GStackUsageCount, 2u);

    Owner.reset(); // frees the child and the witness too
    // The child had released its reference; the owner's was still held.
    EXPECT_EQ(SeenByWitness, 1u);
    EXPECT_EQ(GStackUsageCount, 0u);
    EXPECT_EQ(GStack, nullptr); // the last one frees it
    EXPECT_EQ(TCountingStack::Alive, 0);
}

TEST_F(OvComponent, FailedStackCreationFailsTheConstruction) {
    SetStackClass(TOvStackClass::Of<TFailingStack>());
    EXPECT_THROW(TWorker::Create(), EOvStackError);
    EXPECT_EQ(GStackUsageCount, 0u);

    // An owned component whose construction fails leaves its owner clean.
    TComponent Owner(nullptr);
    EXPECT_THROW(TWorker::Create(&Owner), EOvStackError);
    EXPECT_EQ(Owner.ComponentCount(), 0);
}

TEST_F(OvComponent, BaseComponentStateAndVersion) {
    auto Plain = TOvBaseComponent::Create();
    EXPECT_EQ(Plain->Version(), u"" OV_VERSION_STRING);
    EXPECT_FALSE(Plain->GetIsDesignTime());
    Plain->BeginLoading();
    EXPECT_TRUE(Plain->GetIsLoading());
    Plain->Loaded();
    EXPECT_FALSE(Plain->GetIsLoading());

    TComponent Form(nullptr);
    Form.SetDesigning(true);
    EXPECT_TRUE(TOvBaseComponent::Create(&Form)->GetIsDesignTime());
}

TEST(OvComponentUnit, StatusTextsComeFromTheCatalogueAtStartUp) {
    EXPECT_EQ(OvStati[static_cast<size_t>(TOvStatus::hsResolving)], u"Resolving hostname %s.");
    EXPECT_EQ(OvStati[static_cast<size_t>(TOvStatus::ftpReady)], u"%s");

    OvComponentFinalization();
    EXPECT_TRUE(OvStati[0].empty());
    SetResourceTranslation(RSStatusConnected.Name, u"Verbunden.");
    OvComponentInitialization(); // loads the translated text
    RemoveResourceTranslation(RSStatusConnected.Name);
    EXPECT_EQ(OvStati[static_cast<size_t>(TOvStatus::hsConnected)], u"Verbunden.");

    OvComponentFinalization();
    OvComponentInitialization();
    EXPECT_EQ(OvStati[static_cast<size_t>(TOvStatus::hsConnected)], u"Connected.");
}
