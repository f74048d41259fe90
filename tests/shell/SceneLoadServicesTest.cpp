// What the scene loader asks of the shell after a replacing load: the
// scene-loaded message with the build index to every active entity, the
// discard of input that was pending, and the unreferenced-object sweep whose
// mark operation keeps what a marking handler names.
#include "core/containers/EventCallbackLists.h"
#include "input/InputTestSupport.h"
#include "object/EntityTestSupport.h"
#include "object/ObjectSweep.h"
#include "resources/Scene.h"
#include "shell/SceneSwitchHousekeeping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// The message handler is a plain function with no access to the fixture, so what it hears is
// collected here and cleared in SetUp.
std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}

void OnSceneLoaded(SceneObject* component, int32_t, MessageData* data)
{
    // The index travels as an unsigned value; its low 32 bits are turned back into a signed
    // number, so 0xFFFFFFFF reads as -1.
    Heard().push_back(std::string(static_cast<Component*>(component)->GetEntity()->GetName()) + " " +
                      std::to_string(int32_t(uint32_t(data->value))));
}

class SceneLoadServicesTest : public EntityFixture
{
protected:
    // Keeps the base SetUp from building the message bits, since the handler is registered only
    // after it. SetUp calls BuildBits itself once the registration is done.
    bool BuildBitsAtSetUp() const override { return false; }
    void SetUp() override
    {
        EntityFixture::SetUp();
        GetMessageRegistry().RegisterHandler(ProbeComponent::GetClassTypeInfo(), kSceneLoadedMessage, OnSceneLoaded,
                                             kSceneLoadedMessage.argumentType);
        BuildBits();
        Heard().clear();
        InstallSceneLoadServices();
    }
    void TearDown() override
    {
        // The service table is global, so it is emptied before the base fixture takes the objects
        // down.
        GetSceneServices() = SceneServices();
        // What the sweep destroyed is not destroyed again.
        std::erase_if(m_Objects, [this](SceneObject* object) { return !Alive(object); });
        EntityFixture::TearDown();
    }
    // Looks the object up by the id saved in Loose and only compares the pointer, because the
    // object may already be destroyed and must not be read. Objects not made by Loose count as
    // alive, which leaves them in m_Objects for the base fixture to handle.
    bool Alive(SceneObject* object) const
    {
        for (size_t i = 0; i < m_Ids.size(); ++i)
        {
            if (m_Ids[i].first == object)
                return FindLiveObject(m_Ids[i].second) == object;
        }
        return true;
    }
    SceneObject* Loose()
    {
        SceneObject* object = MakeLoose<ProbeTexture>();
        // The id has to be taken now, while the object certainly exists; after a sweep it could no
        // longer be asked for.
        m_Ids.push_back({object, object->GetInstanceId()});
        return object;
    }
    Entity* Listening(const char* name, bool active)
    {
        Entity* entity = MakeEntity(name);
        entity->AddComponent(Make<ProbeComponent>());
        if (active)
            entity->SetActive(true);
        return entity;
    }

    std::vector<std::pair<SceneObject*, InstanceId>> m_Ids;
};

TEST_F(SceneLoadServicesTest, TheSceneLoadedMessageCarriesTheBuildIndexToActiveEntities)
{
    Entity* root = Listening("root", true);
    // The child is active too, so each send should reach the root first and then the child, while
    // "asleep" hears nothing.
    Parent(root, Listening("child", true));
    Listening("asleep", false);

    const SceneServices& services = GetSceneServices();
    ASSERT_NE(services.sendSceneLoadedMessage, nullptr);
    services.sendSceneLoadedMessage(3);
    services.sendSceneLoadedMessage(-1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"root 3", "child 3", "root -1", "child -1"}));
}

InstanceId s_Kept = 0;

// Called while the sweep is marking, with the sweep's own table, which it passes on so that the
// mark lands in the running sweep. The id comes from a file-level variable because the callback is
// a plain function.
void MarkKept(void*, ObjectMarkingTable* table)
{
    GetSceneServices().markObjectUsed(s_Kept, table);
}

TEST_F(SceneLoadServicesTest, TheSweepDestroysWhatNothingReferencesAndKeepsWhatAHandlerMarks)
{
    SceneObject* unreferenced = Loose();
    SceneObject* kept = Loose();
    s_Kept = kept->GetInstanceId();
    CallbackList& marking = GetEventCallbackLists().lists[kObjectMarkingEventList];
    marking.Register(nullptr, &MarkKept, nullptr);

    const SceneServices& services = GetSceneServices();
    ASSERT_NE(services.sweepObjects, nullptr);
    ASSERT_NE(services.markObjectUsed, nullptr);
    services.sweepObjects(0);
    // Left registered, the handler would go on marking this test's id in later sweeps.
    marking.Unregister(&MarkKept, nullptr);

    EXPECT_FALSE(Alive(unreferenced));
    EXPECT_TRUE(Alive(kept));
}

class SceneLoadInputTest : public InputTest
{
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        InstallSceneLoadServices();
    }
    void TearDown() override
    {
        GetSceneServices() = SceneServices();
        InputTest::TearDown();
    }
};

TEST_F(SceneLoadInputTest, KeysAndMouseMotionFromBeforeTheLoadAreDiscarded)
{
    const int32_t key = GetKeyCodeFromName("space");
    input->SetKeyState(key, true);
    input->SetMouseDelta(4, 2);
    // Makes sure the key really was held, or the checks after the discard would pass without
    // proving anything.
    ASSERT_TRUE(input->IsKeyHeld(key));

    ASSERT_NE(GetSceneServices().discardPendingInput, nullptr);
    GetSceneServices().discardPendingInput();
    EXPECT_FALSE(input->IsKeyHeld(key));
    // The press itself must go as well as the held state, or the new scene would react to a key
    // struck before it loaded.
    EXPECT_FALSE(input->WasKeyPressed(key));
    EXPECT_EQ(input->GetMouseDeltaX(), 0.0f);
}

} // namespace
