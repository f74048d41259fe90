#include "../../app/TimeTestSupport.h"
#include "LegacyPlayerTestSupport.h"
#include "app/FrameHooks.h"
#include "app/TimeManager.h"
#include "core/memory/Allocation.h"
#include "object/ManagerTable.h"

#include <cstdint>
#include <optional>

namespace
{

std::vector<ClipPlayer*> MembersOf(const ListNode& head)
{
    std::vector<ClipPlayer*> members;
    for (const ListNode* node = head.next; node != &head; node = node->next)
        members.push_back(static_cast<const ClipPlayerNode*>(node)->owner);
    return members;
}

// Players on the update list, each with a looping state whose clip has an
// event at its start, so that each advance of a player is seen as one event;
// the time manager runs on a scripted clock.
class AnimationUpdateListTest : public LegacyPlayerFixture
{
protected:
    void SetUp() override
    {
        LegacyPlayerFixture::SetUp();
        ScriptedClock::Install(100.0);
        time.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
        time->ResetTime(true);
        // The first frame only starts the clock.
        Tick();
        CreateAnimationUpdateList(nullptr);
        list = GetAnimationUpdateList();
        ASSERT_NE(list, nullptr);
        clip = MakeClip(0.0f, 1.0f, {0.0f});
    }
    void TearDown() override
    {
        SetWorldRunning(false);
        for (ClipPlayer* p : players)
            p->DetachFromUpdater();
        UnregisterManager(&*time);
        time.reset();
        ScriptedClock::Uninstall();
        LegacyPlayerFixture::TearDown();
    }

    ClipPlayer* AddPlayer(bool fixedStep = false, bool join = true)
    {
        ClipPlayer* p = Make<ClipPlayer>();
        LegacyAnimationState* state = p->CreateState("run", clip, kClipWrapLoop);
        state->SetEnabled(true);
        Host(p);
        if (join)
            p->AttachToUpdater();
        else
            p->DetachFromUpdater();
        // While the world stands still a player joins the per-frame list.
        p->SetAnimatePhysics(fixedStep);
        players.push_back(p);
        return p;
    }
    std::vector<Component*> Advanced() const
    {
        std::vector<Component*> order;
        for (const FiredEvent& e : FiredEvents())
            order.push_back(e.player);
        return order;
    }
    void Tick(double seconds = 0.02)
    {
        ScriptedClock::now += seconds;
        time->Update();
    }

    std::optional<TimeManager> time;
    AnimationUpdateList* list = nullptr;
    ClipAsset* clip = nullptr;
    std::vector<ClipPlayer*> players;
};

struct CreationSeen
{
    AnimationUpdateList* list;
    FrameHook fixedStepHook;
    FrameHook frameHook;
};
CreationSeen s_CreationSeen;
void RecordInterfaceCreation()
{
    s_CreationSeen = {GetAnimationUpdateList(), GetFrameHook(kAnimationFixedStepHookSlot),
                      GetFrameHook(kAnimationFrameHookSlot)};
}
std::vector<MemoryCategory> s_Categories;
void RecordAllocation(uint32_t size, MemoryCategory category)
{
    if (size == sizeof(AnimationUpdateList))
        s_Categories.push_back(category);
}

// The list, then both hook slots, then the module interface; a second run keeps the list.
TEST(AnimationUpdateListCreation, CreatesTheListAndTheHooksBeforeTheInterface)
{
    const bool fresh = GetAnimationUpdateList() == nullptr;
    SetAllocationObserver(&RecordAllocation);
    CreateAnimationUpdateList(&RecordInterfaceCreation);
    SetAllocationObserver(nullptr);
    AnimationUpdateList* list = GetAnimationUpdateList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list) % 16, 0u);
    if (fresh)
    {
        EXPECT_EQ(s_Categories, std::vector<MemoryCategory>{kAnimationUpdateListCategory});
    }
    EXPECT_TRUE(list->frameList.IsEmptyList());
    EXPECT_TRUE(list->fixedStepList.IsEmptyList());
    EXPECT_EQ(GetFrameHook(kAnimationFixedStepHookSlot), &AnimationFrameHook);
    EXPECT_EQ(GetFrameHook(kAnimationFrameHookSlot), &AnimationFrameHook);
    EXPECT_EQ(s_CreationSeen.list, list);
    EXPECT_EQ(s_CreationSeen.fixedStepHook, &AnimationFrameHook);
    EXPECT_EQ(s_CreationSeen.frameHook, &AnimationFrameHook);
    CreateAnimationUpdateList(nullptr);
    EXPECT_EQ(GetAnimationUpdateList(), list);
}

// Slot 38 runs in the fixed-step block and advances the fixed-step list only,
// slot 56 the per-frame list only; nothing runs while the world stands still.
TEST_F(AnimationUpdateListTest, TheFrameHooksAdvanceTheListOfTheirPhase)
{
    ClipPlayer* perFrame = AddPlayer(false);
    ClipPlayer* fixedStep = AddPlayer(true);
    std::vector<std::pair<Component*, bool>> phases;
    EventHandler() = [&](ClipEvent&, Component& p, LegacyAnimationState*)
    { phases.push_back({&p, GetTimeManager()->IsInFixedStep()}); };

    const double created = perFrame->GetState(0)->GetLastTimeStamp();
    SetWorldRunning(false);
    Tick();
    RunFrameHooks();
    EXPECT_TRUE(phases.empty()) << "the world does not run";
    EXPECT_EQ(perFrame->GetState(0)->GetLastTimeStamp(), created);

    SetWorldRunning(true);
    Tick();
    RunFrameHooks();
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[0], std::make_pair(static_cast<Component*>(fixedStep), true));
    EXPECT_EQ(phases[1], std::make_pair(static_cast<Component*>(perFrame), false));
    EXPECT_EQ(perFrame->GetState(0)->GetLastTimeStamp(), time->GetDynamicTimeAsDouble());
    EXPECT_EQ(fixedStep->GetState(0)->GetLastTimeStamp(), time->GetFixedTimeAsDouble());
    EXPECT_EQ(MembersOf(list->frameList), std::vector<ClipPlayer*>{perFrame});
    EXPECT_EQ(MembersOf(list->fixedStepList), std::vector<ClipPlayer*>{fixedStep});
}

// What a member does to the lists while it advances, as one table: the first
// of three per-frame members acts in its event.
TEST_F(AnimationUpdateListTest, ChangesMadeDuringTheWalkAreSeenByIt)
{
    struct Case
    {
        const char* what;
        std::function<void(std::vector<ClipPlayer*>&)> action;
        std::vector<int> advanced;
        std::vector<int> frameList;
        std::vector<int> fixedStepList;
    };
    const Case cases[] = {
        {"nothing", [](std::vector<ClipPlayer*>&) {}, {0, 1, 2}, {0, 1, 2}, {}},
        {"removes the next member", [](std::vector<ClipPlayer*>& p) { p[1]->DetachFromUpdater(); }, {0, 2},
         {0, 2}, {}},
        {"moves itself to the fixed steps", [](std::vector<ClipPlayer*>& p) { p[0]->SetAnimatePhysics(true); },
         {0, 1, 2}, {1, 2}, {0}},
        // Appended behind the members advanced so far, ahead of those still waiting.
        {"adds a member", [](std::vector<ClipPlayer*>& p) { p[3]->AttachToUpdater(); }, {0, 1, 2},
         {0, 3, 1, 2}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (ClipPlayer* p : players)
            p->DetachFromUpdater();
        players.clear();
        std::vector<ClipPlayer*> p = {AddPlayer(), AddPlayer(), AddPlayer(), AddPlayer(false, false)};
        FiredEvents().clear();
        bool acted = false;
        EventHandler() = [&](ClipEvent&, Component& member, LegacyAnimationState*)
        {
            if (&member == p[0] && !acted)
            {
                acted = true;
                c.action(p);
            }
        };
        Tick();
        list->UpdateMembers();
        auto named = [&](const std::vector<int>& indices)
        {
            std::vector<ClipPlayer*> out;
            for (int i : indices)
                out.push_back(p[size_t(i)]);
            return out;
        };
        std::vector<Component*> expected;
        for (ClipPlayer* player : named(c.advanced))
            expected.push_back(player);
        EXPECT_EQ(Advanced(), expected);
        EXPECT_EQ(MembersOf(list->frameList), named(c.frameList));
        EXPECT_EQ(MembersOf(list->fixedStepList), named(c.fixedStepList));
    }
    // The member added during the last walk is advanced by the next one.
    FiredEvents().clear();
    EventHandler() = nullptr;
    Tick();
    list->UpdateMembers();
    EXPECT_EQ(Advanced(), std::vector<Component*>{players[3]});
}

// An event handler that removes its own clip from the player: the state is
// stopped and marked, fires nothing more, and is freed after its advance; a
// state already advanced when another state's handler removes it goes at the
// end of the same update.
TEST_F(AnimationUpdateListTest, AHandlerThatRemovesItsOwnClipFreesTheStateAfterTheAdvance)
{
    for (bool selfRemoval : {true, false})
    {
        SCOPED_TRACE(selfRemoval ? "its own handler" : "a later state's handler");
        FiredEvents().clear();
        ClipPlayer* p = Make<ClipPlayer>();
        ClipAsset* removed = MakeClip(0.0f, 1.0f, {0.1f, 0.2f});
        ClipAsset* kept = MakeClip(0.0f, 1.0f, {0.1f});
        removed->SetName("first");
        kept->SetName("second");
        p->AddClip(removed, "first");
        p->AddClip(kept, "second");
        LegacyAnimationState* first = p->FindState("first");
        LegacyAnimationState* second = p->FindState("second");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        first->SetEnabled(true);
        second->SetEnabled(true);
        EventHandler() = [&](ClipEvent& e, Component&, LegacyAnimationState* s)
        {
            if ((selfRemoval && s == first && e.functionName == "e0") || (!selfRemoval && s == second))
            {
                p->RemoveClip(removed);
                EXPECT_EQ(p->GetStateCount(), 2u) << "not freed inside the call";
                EXPECT_TRUE(first->GetFlags() & kStateMarkedForDestruction);
            }
        };
        const double created = first->GetLastTimeStamp();
        p->Update(created + 0.5);
        const std::vector<std::string> expected =
            selfRemoval ? std::vector<std::string>{"e0", "e0"} : std::vector<std::string>{"e0", "e1", "e0"};
        EXPECT_EQ(FiredNames(), expected) << "a removed state fires nothing more";
        ASSERT_EQ(p->GetStateCount(), 1u);
        EXPECT_EQ(p->GetState(0), second);
        EXPECT_TRUE(removed->GetUsers().IsEmptyList());
        EXPECT_TRUE(p->GetDirtyFlags() & kClipPlayerResortStates);
        EventHandler() = nullptr;
        p->Update(created + 1.0);
    }
}

// A handler that destroys the clip itself: the state forgets it and fires no
// more of its events, and stays with the player.
TEST_F(AnimationUpdateListTest, AHandlerThatDestroysTheClipStopsItsEvents)
{
    ClipPlayer* p = Make<ClipPlayer>();
    ClipAsset* doomed = MakeClip(0.0f, 1.0f, {0.1f, 0.2f, 0.3f});
    LegacyAnimationState* state = p->CreateState("s", doomed, kClipWrapLoop);
    state->SetEnabled(true);
    EventHandler() = [&](ClipEvent&, Component&, LegacyAnimationState*) { DestroySceneObject(doomed); };
    p->Update(state->GetLastTimeStamp() + 0.5);
    EXPECT_EQ(FiredNames(), std::vector<std::string>{"e0"});
    EXPECT_EQ(state->GetClip(), nullptr);
    EXPECT_EQ(p->GetStateCount(), 1u);
}

} // namespace
