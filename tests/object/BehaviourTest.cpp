/*
 * Tests when a behaviour attaches to its entity, in what order the update lists run their
 * components, and which messages a script component takes. The fixtures build on EntityFixture,
 * which supplies the entities and components, and add classes through RegisterMoreClasses. The
 * update components write their labels to the shared s_Runs, so a test clears it before it
 * compares the order.
 */
#include "EntityTestSupport.h"

#include "app/FrameHooks.h"
#include "scene/script/ScriptComponent.h"
#include "shell/CoreLoopHooks.h"

#include <gtest/gtest.h>

namespace
{

// ---- behaviours -----------------------------------------------------------------------------------

class BehaviourTest : public EntityFixture
{
};

TEST_F(BehaviourTest, AttachesExactlyWhileEnabledAndActive)
{
    Entity* entity = MakeEntity("e");
    auto* behaviour = Make<ProbeBehaviour>();
    // Disabled before it is added, so the next steps can change one condition at a time: first the
    // flag, then the entity's activation.
    behaviour->SetEnabled(false);
    entity->AddComponent(behaviour);
    behaviour->SetEnabled(true);
    EXPECT_TRUE(behaviour->GetEnabled());
    EXPECT_FALSE(behaviour->IsAttached()) << "the entity is inactive";
    entity->Activate();
    EXPECT_TRUE(behaviour->IsAttached());
    EXPECT_EQ(behaviour->attaches, 1);
    behaviour->SetEnabled(true);
    EXPECT_EQ(behaviour->attaches, 1) << "repeating a value calls neither hook";
    behaviour->SetEnabled(false);
    EXPECT_FALSE(behaviour->IsAttached());
    EXPECT_EQ(behaviour->detaches, 1);
    behaviour->SetEnabled(false);
    EXPECT_EQ(behaviour->detaches, 1);
    // Attaches a second time, so that the deactivation has something to detach and the count goes
    // from 1 to 2.
    behaviour->SetEnabled(true);
    entity->Deactivate(0);
    EXPECT_EQ(behaviour->detaches, 2) << "deactivation detaches";

    auto* loose = MakeLoose<ProbeBehaviour>();
    loose->SetEnabled(false);
    loose->SetEnabled(true);
    loose->WakeAfterLoad(8);
    EXPECT_EQ(loose->attaches, 0) << "no entity, no attachment";
}

TEST_F(BehaviourTest, EnabledByteIsFollowedByAlignment)
{
    auto* behaviour = MakeLoose<ProbeBehaviour>();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*behaviour, tree, 0);
    const LayoutTreeNode& enabled = tree.GetNode(tree.GetNodeCount() - 1);
    EXPECT_EQ(enabled.byteSize, 1);
    // Masked and compared with the whole constant, so a missing bit fails even when others are
    // set.
    EXPECT_EQ(enabled.metaFlags & kEnabledMetaFlags, kEnabledMetaFlags);
    EXPECT_TRUE(enabled.metaFlags & kMetaAlignAfter);
}

// ---- update lists ---------------------------------------------------------------------------------

std::vector<std::string> s_Runs;

// Carries its own list node, so the node must be unlinked before the component is destroyed. onRun
// is called after the label is recorded, which lets a test change the list in the middle of a run.
class Updated : public Component
{
    GANNET_CLASS(Updated, Component)
public:
    using Component::Component;
    void RunUpdate() override
    {
        s_Runs.push_back(label);
        if (onRun)
            onRun(this);
    }
    void RunFixedUpdate() override { s_Runs.push_back(std::string("fixed ") + label); }
    void RunLateUpdate() override { s_Runs.push_back(std::string("late ") + label); }
    UpdateListNode node;
    const char* label = "";
    Updated* other = nullptr;
    void (*onRun)(Updated*) = nullptr;
};

class UpdateListTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override { RegisterClass<Updated>({330, "Updated"}); }
    Updated* Add(const char* label, int32_t key, ComponentUpdateList* list = GetUpdateList())
    {
        auto* u = MakeLoose<Updated>();
        u->label = label;
        // The list reaches the component through this pointer, so it is set before the node is
        // added.
        u->node.component = u;
        list->Add(u->node, key);
        return u;
    }
    void TearDown() override
    {
        // The cast holds only while the tests of this fixture make no loose objects of another
        // class. Removing a node that is in no list does nothing, so removed components need no
        // special case.
        for (SceneObject* object : m_Objects)
            ComponentUpdateList::Remove(static_cast<Updated*>(object)->node);
        EntityFixture::TearDown();
    }
};

TEST_F(UpdateListTest, KeysInOrderThenAddOrder)
{
    s_Runs.clear();
    Add("first 5", 5);
    Add("minus 1", -1);
    Add("second 5", 5);
    GetUpdateList()->Run();
    // The second run shows that a run leaves the list and its order as they were.
    GetUpdateList()->Run();
    EXPECT_EQ(s_Runs,
              (std::vector<std::string>{"minus 1", "first 5", "second 5", "minus 1", "first 5", "second 5"}));
}

TEST_F(UpdateListTest, ChangesDuringARunTakeEffectSafely)
{
    s_Runs.clear();
    Updated* remover = Add("remover", 1);
    Updated* removed = Add("removed", 1);
    Updated* adder = Add("adder", 2);
    remover->other = removed;
    remover->onRun = [](Updated* self) { ComponentUpdateList::Remove(self->other->node); };
    // Static because the callback is a plain function pointer, and a lambda that captures could
    // not become one.
    static Updated* s_Late;
    s_Late = MakeLoose<Updated>();
    s_Late->label = "late";
    s_Late->node.component = s_Late;
    // Key 0 lies before the running key 2, so the new node is passed over in this run and comes
    // first in the next.
    adder->onRun = [](Updated*) { GetUpdateList()->Add(s_Late->node, 0); };
    GetUpdateList()->Run();
    EXPECT_EQ(s_Runs, (std::vector<std::string>{"remover", "adder"}));
    s_Runs.clear();
    // Without this the second run would add the late node again.
    adder->onRun = nullptr;
    remover->onRun = nullptr;
    GetUpdateList()->Run();
    EXPECT_EQ(s_Runs, (std::vector<std::string>{"late", "remover", "adder"}));

    UpdateListNode unlinked;
    ComponentUpdateList::Remove(unlinked);
    EXPECT_FALSE(unlinked.IsInList());
}

TEST_F(UpdateListTest, FrameHooksRunTheLists)
{
    s_Runs.clear();
    Add("u", 0);
    Add("f", 0, GetFixedUpdateList());
    Add("l", 0, GetLateUpdateList());
    InstallCoreLoopHooks();
    SetWorldRunning(false);
    // Hook 51 yields "u" and 63 "late l". Hook 36 belongs to the fixed list and adds nothing while
    // the world is stopped.
    for (int hook : {51, 63, 36})
        GetFrameHook(hook)();
    EXPECT_EQ(s_Runs, (std::vector<std::string>{"u", "late l"}))
        << "no fixed update while the world is stopped";
    // The frame loop takes the run state at the start of its pass; only the
    // list hooks are left in the table for it.
    FrameHookTable saved = GetFrameHookTable();
    // With an empty table the pass takes over the run state without running a list, so the call of
    // hook 36 below is what appends "fixed f".
    GetFrameHookTable() = FrameHookTable{};
    SetWorldRunning(true);
    RunFrameHooks();
    GetFrameHookTable() = saved;
    GetFrameHook(36)();
    EXPECT_EQ(s_Runs.back(), "fixed f");
    // Another pass is needed for the stopped state to take effect, so that it does not leak into
    // later tests.
    SetWorldRunning(false);
    RunFrameHooks();
    GetFrameHookTable() = FrameHookTable{};
}

// ---- the script component -------------------------------------------------------------------------

MessageDescriptor s_ScriptVisible{"ScriptVisible", 0, kNoMessageId, nullptr, kMessageDefaultHandled};

class ScriptComponentTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterScriptComponentClass();
        // The static makes the descriptor go in once per process, although this function runs for
        // each test of the fixture.
        static bool added = (AddMessageDescriptor(&s_ScriptVisible), true);
        (void)added;
    }
};

TEST_F(ScriptComponentTest, DefaultHandlerTakesFlaggedMessagesButNoScriptWantsThem)
{
    MessageRegistry& registry = GetMessageRegistry();
    const int32_t index = ScriptComponent::GetClassTypeInfo()->classIndex;
    EXPECT_TRUE(registry.HasHandler(index, s_ScriptVisible.id));
    EXPECT_FALSE(registry.HasHandler(index, kComponentRemovedMessage.id)) << "not a default-handled message";
    Entity* entity = MakeEntity("e");
    entity->AddComponent(Make<ScriptComponent>());
    EXPECT_FALSE(entity->WillHandleMessage(s_ScriptVisible))
        << "without a script runtime no script has the method";
    MessageData data;
    // Sending a message that no script wants has to pass quietly.
    entity->SendMessage(s_ScriptVisible, data);
}

} // namespace
