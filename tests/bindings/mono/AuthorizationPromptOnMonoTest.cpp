// The engine assembly's authorization prompt on Mono, reached the way the
// player reaches it: the GUI module's prompt query makes the prompt entity for
// an open request, and a click on its allow or deny button, dispatched as the
// player dispatches input, answers the request; the next event removes the
// prompt. Mono starts once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "app/UserAuthorization.h"
#include "bindings/ApplicationBindings.h"
#include "bindings/GuiBindings.h"
#include "bindings/ScreenBindings.h"
#include "bindings/SystemInfoBindings.h"
#include "input/InputEventQueue.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "resources/AsyncLoader.h"
#include "resources/UserAuthorizationRequest.h"
#include "scene/script/ScriptComponent.h"
#include "support/LogCapture.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "ui/imgui/AuthorizationPrompt.h"
#include "ui/imgui/GuiBindingTables.h"
#include "ui/imgui/GuiConstants.h"
#include "ui/imgui/GuiManager.h"
#include "ui/imgui/GuiScriptMethods.h"
#include "ui/imgui/ImmediateGuiModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Drives the authorization prompt with synthetic GUI events and checks the request, the grants and
// the prompt's lifetime on the native side. The world class registers the GUI, screen, system info
// and application bindings before it loads the scripts, and creates the GUI module last. The case
// asks the script where the two buttons are, then runs the same request twice, once denied and
// once allowed, by sending repaint, press, release and repaint in that order. The world must be
// gone before the script runtime shuts down, hence the inner block.
constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

class PromptMonoWorld : public MonoScriptWorld
{
public:
    explicit PromptMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        CreateInputEventQueue();
        InstallGuiScriptBindings();
        for (int32_t i = 0; i < kGuiBindingTableCount; ++i)
            RegisterGuiBindingTable(GetGuiBindingTable(i));
        RegisterSystemInfoBindings();
        RegisterScreenBindings();
        RegisterApplicationBindings();
        LoadScripts(kBindingTestAssemblyName);
        CreateImmediateGuiModule();
    }
    ~PromptMonoWorld()
    {
        // Teardown begins with the module, which was created last, and the input queue stays until
        // both the module and the scene roots are gone.
        DestroyImmediateGuiModule();
        DestroyRoots();
        DestroyInputEventQueue();
        ForgetGuiScriptMethods();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

struct Point
{
    float x, y;
};

TEST(AuthorizationPromptOnMono, AClickOnThePromptsButtonsAnswersTheRequestAndThePromptGoes)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<PromptMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("AuthorizationPromptScenario");
        ASSERT_NE(scenario, nullptr);
        EXPECT_EQ(CallForText(scenario, "Questions", nullptr),
                  "This content asks to use your webcam. Allow it?\n"
                  "This content asks to use your microphone. Allow it?\n"
                  "This content asks to use your webcam and microphone. Allow it?");
        Point allow{}, deny{};
        // All four numbers must convert or the case stops, since the clicks below depend on them.
        // A text of \"10,20|30,20\" would give allow (10,20) and deny (30,20).
        ASSERT_EQ(std::sscanf(CallForText(scenario, "Buttons", nullptr).c_str(), "%f,%f|%f,%f", &allow.x, &allow.y,
                              &deny.x, &deny.y),
                  4);
        GuiManager* gui = GetGuiManager();
        ASSERT_NE(gui, nullptr);
        // Sends one event for button 0 at the given point and returns DispatchEvent's answer. The
        // last argument is passed through: the repaints below use false, the press and release use
        // true.
        const auto send = [&](int32_t type, Point at, bool input)
        {
            InputEvent event(0);
            event.type = type;
            event.button = 0;
            event.mouseX = at.x;
            event.mouseY = at.y;
            return gui->DispatchEvent(event, input);
        };

        const uint32_t both = kUserAuthorizationWebcam | kUserAuthorizationMicrophone;
        // Each row starts with the webcam granted and asks for both devices. A denial therefore
        // leaves the webcam grant as it was, while an allowance adds the microphone and gives
        // both.
        struct
        {
            bool allow;
            uint32_t granted;
        } const rows[] = {{false, kUserAuthorizationWebcam}, {true, both}};
        LogCapture log;
        for (const auto& row : rows)
        {
            // The reset puts each row back to the webcam grant alone, so the second row does not
            // depend on how the first one ended.
            ResetUserAuthorization(kUserAuthorizationWebcam);
            AsyncOperation* operation = RequestUserAuthorization(both);
            const Point at = row.allow ? allow : deny;
            // This repaint returns false, yet it has to come first: the prompt and its script
            // object are looked up right after it, and the press needs a prompt to land on.
            EXPECT_FALSE(send(kGuiRepaint, at, false));
            ScriptComponent* prompt = GetAuthorizationPrompt();
            ASSERT_NE(prompt, nullptr);
            ASSERT_NE(prompt->GetScriptObject(), nullptr) << "the managed prompt behaviour";
            // The id is kept in place of a pointer, because the lookup after the final repaint
            // must work on an object that no longer exists. It is read before the click, while the
            // request is still open.
            const InstanceId entity = GetUserAuthorization().prompt;
            EXPECT_TRUE(send(kGuiMouseDown, at, true));
            EXPECT_FALSE(operation->IsDone()) << "a press alone does not answer";
            EXPECT_TRUE(send(kGuiMouseUp, at, true));
            EXPECT_TRUE(operation->IsDone()) << row.allow;
            EXPECT_EQ(GetUserAuthorization().granted, row.granted) << row.allow;
            EXPECT_TRUE(IsUserAuthorizationIdle());

            // The request is already answered here, and the event is sent for its effect on the
            // prompt alone, so its result is not checked.
            send(kGuiRepaint, at, false);
            EXPECT_EQ(FindLiveObject(entity), nullptr) << "the answered prompt is gone";
            // The operation is released only after its last IsDone check; the pointer must not be
            // used past this line.
            operation->Release();
        }
        // A record fails the case when the lowest bit of its mode is set, so a mode of 2 passes
        // and a mode of 3 fails. The message of each such record is reported.
        for (const LogCapture::Record& r : LogCapture::Records())
            if (r.mode & 1)
                ADD_FAILURE() << r.message;
        ResetUserAuthorization(0);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
