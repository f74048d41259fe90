// The player's start-up fills the application state services: pausing,
// resuming and the focus reach every active entity as messages that carry
// the flag; inactive entities hear nothing.
#include "core/threads/StartupCallbackTable.h"
#include "object/EntityTestSupport.h"
#include "shell/MainLoop.h"
#include "shell/ProgramEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The message handlers are plain functions without a fixture pointer, so they share this list.
// SetUp empties it before a test starts.
std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}

// Writes one line such as "root pause 1". Missing message data counts as a flag of 0.
void Note(const char* what, SceneObject* component, MessageData* data)
{
    const bool flag = data && data->value != 0;
    Heard().push_back(std::string(static_cast<Component*>(component)->GetEntity()->GetName()) + " " + what + " " +
                      (flag ? "1" : "0"));
}

void OnPause(SceneObject* component, int32_t, MessageData* data)
{
    Note("pause", component, data);
}

void OnFocus(SceneObject* component, int32_t, MessageData* data)
{
    Note("focus", component, data);
}

class ApplicationMessagesTest : public EntityFixture
{
protected:
    // Keeps the base fixture from building the message bits in its own SetUp. The handlers below
    // have to be registered first, and BuildBits is then called by hand.
    bool BuildBitsAtSetUp() const override { return false; }
    void SetUp() override
    {
        EntityFixture::SetUp();
        MessageRegistry& messages = GetMessageRegistry();
        messages.RegisterHandler(ProbeComponent::GetClassTypeInfo(), kApplicationPauseMessage, OnPause,
                                 kApplicationPauseMessage.argumentType);
        messages.RegisterHandler(ProbeComponent::GetClassTypeInfo(), kApplicationFocusMessage, OnFocus,
                                 kApplicationFocusMessage.argumentType);
        BuildBits();
        Heard().clear();
        // Fills the application state services that the tests call; without it the broadcast
        // pointers would not be set.
        RunStartupCallbacks();
    }
    // An entity takes part in broadcasts once it is set active. With false it keeps its component
    // and its handlers but stays inactive.
    Entity* Listening(const char* name, bool active)
    {
        Entity* entity = MakeEntity(name);
        entity->AddComponent(Make<ProbeComponent>());
        if (active)
            entity->SetActive(true);
        return entity;
    }
};

TEST_F(ApplicationMessagesTest, PauseAndFocusReachEveryActiveEntityWithTheirFlag)
{
    Entity* root = Listening("root", true);
    Parent(root, Listening("child", true));
    Listening("asleep", false);

    const ApplicationStateServices& services = GetApplicationStateServices();
    ASSERT_NE(services.broadcastPause, nullptr);
    ASSERT_NE(services.broadcastFocus, nullptr);
    services.broadcastPause(true);
    services.broadcastPause(false);
    services.broadcastFocus(false);
    // The parent hears a message before its child, one broadcast ends before the next begins, and
    // "asleep" does not appear.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"root pause 1", "child pause 1", "root pause 0", "child pause 0",
                                                 "root focus 0", "child focus 0"}));
}

// The first scene's entities hear whether the application starts paused.
TEST_F(ApplicationMessagesTest, TheFirstSceneHearsWhetherTheApplicationStartsPaused)
{
    Listening("root", true);
    ASSERT_EQ(GetApplicationState(), kApplicationRunning);
    StartFirstScene();
    // The application is running, so no pause message comes. The focus message arrives with flag
    // 0.
    EXPECT_EQ(Heard(), std::vector<std::string>{"root focus 0"});
}

} // namespace
