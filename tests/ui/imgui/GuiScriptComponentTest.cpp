// The GUI with real script components over the test script runtime: the
// component joins the GUI list with the display mask the script side gives,
// its GUI method runs through the module's interface, and the script side's
// begin, end and exception filter methods are called around it.
#include "ui/imgui/ImmediateGuiModule.h"

#include "app/ModuleInterfaces.h"
#include "app/UserAuthorization.h"
#include "app/ShellServices.h"
#include "core/script/ScriptRuntimeApi.h"
#include "files/FileSystem.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/managed/ScriptClasses.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/AsyncLoader.h"
#include "resources/UserAuthorizationRequest.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptManager.h"
#include "object/managed/ScriptManagerImages.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"
#include "ui/imgui/AuthorizationPrompt.h"
#include "ui/imgui/GuiManager.h"
#include "ui/imgui/GuiScriptMethods.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The script methods below are plain functions called by the runtime, so they share their log and
// settings with the tests through these statics. SetUp clears the log and restores the mask and
// both exception flags.
std::vector<std::string> s_Calls;
int32_t s_Mask = 1;
bool s_Accept = false;
bool s_Raise = false;
int32_t s_BeginArguments[3] = {};

// Reads one integer parameter. Each entry of the argument array points to the raw value and not to
// a boxed object, so four bytes are copied from there.
int32_t IntegerArgument(void** arguments, int index)
{
    int32_t value = 0;
    std::memcpy(&value, arguments[index], sizeof value);
    return value;
}

// Wraps a plain value in a new object of the named core class, as a script method must when it
// returns a value type. The bytes go right behind the object header, and size has to match the
// class: 1 for Boolean, 4 for Int32.
ScriptObject* Boxed(const char* className, const void* value, size_t size)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptClass* klass = api.FindClass(api.GetCoreLibraryImage(), kCoreScriptNamespace, className);
    ScriptObject* boxed = api.NewObject(nullptr, klass);
    std::memcpy(reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, value, size);
    return boxed;
}

// The panel's GUI method. It logs the event type it sees, and with s_Raise it reports an exception
// through the out parameter instead of a C++ throw. The layout call is spared, so that the
// dispatch gets as far as the pass for the event itself.
ScriptObject* Gui(ScriptObject*, void**, void*, ScriptObject** exception)
{
    GuiState& state = *CurrentGuiState();
    s_Calls.push_back("Gui " + std::to_string(state.event->type));
    if (s_Raise && state.event->type != kGuiLayout)
        *exception = GetScriptRuntimeApi().NewExceptionByName(GetScriptRuntimeApi().GetCoreLibraryImage(),
                                                              kCoreScriptNamespace, "Exception", "thrown");
    return nullptr;
}
// The user's click: on the first event after the layout pass the prompt answers.
bool s_PromptAnswer = false;
ScriptObject* PromptGui(ScriptObject*, void**, void*, ScriptObject**)
{
    const int32_t type = CurrentGuiState()->event->type;
    s_Calls.push_back("PromptGui " + std::to_string(type));
    // Layout calls do not answer. The idle check keeps a request from being completed a second
    // time once it has its answer.
    if (type != kGuiLayout && !IsUserAuthorizationIdle())
        CompleteUserAuthorization(s_PromptAnswer);
    return nullptr;
}
ScriptObject* SetDisplay(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    s_Calls.push_back("SetCurrentDisplay " + std::to_string(IntegerArgument(arguments, 0)));
    return nullptr;
}
ScriptObject* BeginCall(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    for (int i = 0; i < 3; ++i)
        s_BeginArguments[i] = IntegerArgument(arguments, i);
    s_Calls.push_back("BeginGuiCall");
    return nullptr;
}
ScriptObject* EndCall(ScriptObject*, void**, void*, ScriptObject**)
{
    s_Calls.push_back("EndGuiCall");
    return nullptr;
}
// Stands for the script side's decision about an exception: true means it is accepted and goes
// unlogged, false means it is logged as an error.
ScriptObject* Filter(ScriptObject*, void**, void*, ScriptObject**)
{
    s_Calls.push_back("IsExitGuiException");
    const uint8_t value = s_Accept ? 1 : 0;
    return Boxed("Boolean", &value, 1);
}
// Answers the mask query with whatever s_Mask holds at that moment, so a test has to set it before
// the query runs.
ScriptObject* DisplayMask(ScriptObject*, void**, void*, ScriptObject**)
{
    return Boxed("Int32", &s_Mask, sizeof s_Mask);
}

class GuiScriptComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from an object system built anew, whatever an earlier test in the same process
        // left behind.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();

        data = temp.Path() / "game_Data";
        fs::create_directories(data / kScriptAssemblyFolderName);
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        // TearDown puts this directory back. A missing one is kept as an empty string, which
        // TearDown takes as nothing to restore, and a std::string must not be built from null.
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        ASSERT_TRUE(runtime.Start());

        ScriptClass* engineObject = runtime.EngineObjectClass();
        ScriptImage* engine = runtime.Api().GetClassImage(engineObject);
        ScriptClass* behaviour = runtime.Class(engine, kEngineScriptNamespace, "Behaviour", engineObject);
        // The base class of the panel and of the prompt, and the one the module is expected to
        // report as its GUI script class.
        component = runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", behaviour);
        // Before the core table's entries, which fill in what the image lacks.
        ScriptClass* utility = runtime.Class(engine, kEngineScriptNamespace, kGuiUtilityClassName, nullptr);
        ScriptType* integer = runtime.CoreType("Int32");
        ScriptType* object = runtime.CoreType("Object");
        runtime.Method(utility, "SetCurrentDisplay", {integer}, &SetDisplay, nullptr, kTestMethodStatic);
        runtime.Method(utility, "BeginGuiCall", {integer, integer, integer}, &BeginCall, nullptr, kTestMethodStatic);
        runtime.Method(utility, "EndGuiCall", {integer}, &EndCall, nullptr, kTestMethodStatic);
        runtime.Method(utility, "IsExitGuiException", {object}, &Filter, nullptr, kTestMethodStatic,
                       runtime.CoreType("Boolean"));
        runtime.Method(utility, "GetTargetDisplayMask", {object, runtime.CoreType("String")}, &DisplayMask, nullptr,
                       kTestMethodStatic, integer);
        runtime.DeclareCoreTableEntries(engine);
        // Puts a small file where the engine assembly belongs: a marker line and then the name of
        // the image built above. It has to exist before ReloadAssemblies, which is given this file
        // name below.
        std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
            << "GANNET-TEST-IMAGE\n" << runtime.Api().GetImageName(engine);

        manager = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        manager->AssemblyNames().push_back(String());
        ASSERT_EQ(manager->ReloadAssemblies(), 0);
        game = runtime.Image("Game");
        panel = runtime.Class(game, "Game", "Panel", component);
        runtime.Method(panel, "Gui", {}, &Gui);
        s_Calls.clear();
        s_Mask = 1;
        s_Accept = s_Raise = false;
        CreateImmediateGuiModule();
    }
    void TearDown() override
    {
        // AttachPanel stores the entity before its component, so walking backwards destroys the
        // component first. The prompt's entity is not in this list; the GUI destroys that one
        // itself.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroySceneObject(*it);
        DestroyImmediateGuiModule();
        // TearDown also runs after a failed assertion in SetUp, for example when the runtime did
        // not start, and the manager is still null then.
        if (manager)
            DestroySceneObject(manager);
        GetTypeRegistry()->CallCleanupHooks();
        FreeCoreScriptClasses();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
        if (!previousCurrent.empty())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
    }

    // Makes an active entity with a script component of the Panel class. The class is set last,
    // when the component already has its entity, and the tests expect it in the GUI list on
    // return. A test that wants another mask sets s_Mask first. Both objects belong to the
    // fixture, which destroys them in TearDown.
    ScriptComponent* AttachPanel()
    {
        auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(entity);
        entity->SetName("panel");
        entity->Activate();
        auto* script = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(script);
        entity->AddComponent(script);
        script->SetScriptClass(panel, nullptr);
        return script;
    }
    static InputEvent Key(int32_t display = 0)
    {
        InputEvent event(display);
        event.type = kGuiKeyDown;
        event.keyCode = 'k';
        return event;
    }

    MessageDescriptorList messages;
    TempDir temp;
    fs::path data;
    std::string previousCurrent;
    // Declared after temp, so it is destroyed before the folder that holds the assembly file.
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptManager* manager = nullptr;
    ScriptImage* game = nullptr;
    ScriptClass* component = nullptr;
    ScriptClass* panel = nullptr;
    std::vector<SceneObject*> made;
};

TEST_F(GuiScriptComponentTest, AComponentWithAGuiMethodIsCalledThroughTheModuleWithTheScriptSideAroundIt)
{
    // Mask 3 covers displays 0 and 1. The key on display 1 below therefore reaches the panel,
    // while the one on display 2 would need bit 4 and does not.
    s_Mask = 3;
    ScriptComponent* script = AttachPanel();
    ASSERT_TRUE(script->IsInGuiList());
    EXPECT_EQ(script->GetGuiDisplayMask(), 3) << "the script side's mask";
    EXPECT_EQ(GetGuiManager()->GetBehaviourList().next, &script->GetGuiNode());

    s_Calls.clear();
    InputEvent key = Key(1);
    GetGuiManager()->DispatchEvent(key, true);
    // The display is set once for the dispatch, while begin and end surround each GUI call. Type 8
    // is the layout pass and type 4 the key press itself.
    const std::vector<std::string> expected = {"SetCurrentDisplay 1", "BeginGuiCall", "Gui 8", "EndGuiCall",
                                               "BeginGuiCall", "Gui 4", "EndGuiCall"};
    EXPECT_EQ(s_Calls, expected);
    // These are the arguments of the last begin call, the one for the key press, since each call
    // overwrites the three values.
    EXPECT_EQ(s_BeginArguments[0], 0) << "mode";
    EXPECT_EQ(s_BeginArguments[1], script->GetInstanceId());
    EXPECT_EQ(s_BeginArguments[2], 1) << "with layout";
    EXPECT_NE(script->GetGuiState(), nullptr) << "the component made its id list";

    // A display outside the mask calls nothing but the set-display method.
    s_Calls.clear();
    InputEvent other = Key(2);
    GetGuiManager()->DispatchEvent(other, true);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"SetCurrentDisplay 2"}));
}

TEST_F(GuiScriptComponentTest, AnExceptionTheFilterRefusesIsLoggedAndOneItAcceptsIsNot)
{
    AttachPanel();
    s_Raise = true;
    // Both rounds return false from the dispatch, since the GUI method does not mark the event as
    // used. The difference lies in the log: refused leaves a record, accepted leaves none.
    for (bool accept : {false, true})
    {
        s_Accept = accept;
        LogCapture log;
        s_Calls.clear();
        InputEvent key = Key();
        EXPECT_FALSE(GetGuiManager()->DispatchEvent(key, true));
        // The filter is the last script call because a GUI call that raised is not followed by
        // EndGuiCall.
        EXPECT_EQ(s_Calls.back(), "IsExitGuiException") << accept;
        EXPECT_EQ(std::count(s_Calls.begin(), s_Calls.end(), "EndGuiCall"), 1) << "only the layout call ended";
        EXPECT_EQ(LogCapture::Records().empty(), accept) << accept;
        EXPECT_EQ(GetGuiState(0)->clipStack.GetDepth(), 0u);
    }
}

TEST_F(GuiScriptComponentTest, WithoutTheQueryTheMaskIsDisplayZeroAndTheGuiClassIsTheBehaviourBase)
{
    ImmediateGuiModuleInterface* module = GetImmediateGuiModule();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetGuiScriptClass(), component);
    // An answer of -1 is not taken as a mask with all bits set: the result falls back to 1, the
    // bit of display 0. A null class gives the same 1, while an ordinary answer such as 4, display
    // 2, is passed on unchanged.
    s_Mask = -1;
    EXPECT_EQ(module->RegisterScriptClass(panel), 1);
    s_Mask = 4;
    EXPECT_EQ(module->RegisterScriptClass(panel), 4);
    EXPECT_EQ(module->RegisterScriptClass(nullptr), 1);
}

// While a request is open the module's prompt query makes the hidden,
// unnamed prompt entity and its behaviour takes the events alone; after the
// answer the next event removes it and the other behaviours are called again.
TEST_F(GuiScriptComponentTest, ThePromptEntityLivesWhileARequestIsOpenAndTakesTheEventsAlone)
{
    AttachPanel();
    const uint32_t both = kUserAuthorizationWebcam | kUserAuthorizationMicrophone;
    const int32_t keyDown = Key().type;
    // Lives outside the loop, so the engine lacks the class in the first round only, and the
    // second round goes straight to making the prompt.
    ScriptClass* promptClass = nullptr;
    struct
    {
        bool answer;
        // Each round starts with the webcam already granted and asks for both. A refusal leaves
        // the webcam grant standing, and an acceptance adds the microphone.
        uint32_t granted;
    } const answers[] = {{false, kUserAuthorizationWebcam}, {true, both}};
    for (const auto& row : answers)
    {
        ResetUserAuthorization(kUserAuthorizationWebcam);
        EXPECT_EQ(GetAuthorizationPrompt(), nullptr) << "no request, no prompt";
        // Opens the request that GetAuthorizationPrompt looks for. It stays open through the
        // failed attempts below, so the same request gets its prompt once the class exists.
        AsyncOperation* operation = RequestUserAuthorization(both);
        if (promptClass == nullptr)
        {
            // Without the engine's prompt class the user cannot be asked: said once.
            LogCapture log;
            EXPECT_EQ(GetAuthorizationPrompt(), nullptr);
            EXPECT_EQ(GetAuthorizationPrompt(), nullptr);
            EXPECT_EQ(LogCapture::Records().size(), 1u);
            ScriptImage* engine = runtime.Api().GetClassImage(component);
            promptClass = runtime.Class(engine, kEngineScriptNamespace, kAuthorizationPromptClassName, component);
            runtime.Method(promptClass, "Gui", {}, &PromptGui);
        }

        ScriptComponent* prompt = GetAuthorizationPrompt();
        ASSERT_NE(prompt, nullptr) << row.answer;
        EXPECT_EQ(GetAuthorizationPrompt(), prompt) << "made once";
        EXPECT_EQ(prompt->GetScriptClass(), promptClass);
        Entity* entity = prompt->GetEntity();
        ASSERT_NE(entity, nullptr);
        // Kept as an id because the entity is destroyed during the second dispatch; its pointer
        // must not be used after that, but the id can still be looked up.
        const InstanceId entityId = entity->GetInstanceId();
        EXPECT_EQ(GetUserAuthorization().prompt, entityId);
        EXPECT_STREQ(entity->GetName(), "");
        EXPECT_EQ(entity->GetVisibilityFlags(), kAuthorizationPromptVisibility);
        EXPECT_EQ(prompt->GetVisibilityFlags(), kAuthorizationPromptVisibility);

        s_PromptAnswer = row.answer;
        s_Calls.clear();
        InputEvent key = Key();
        GetGuiManager()->DispatchEvent(key, true);
        EXPECT_EQ(s_Calls, (std::vector<std::string>{"SetCurrentDisplay 0", "BeginGuiCall", "PromptGui 8", "EndGuiCall",
                                                     "BeginGuiCall", "PromptGui " + std::to_string(keyDown),
                                                     "EndGuiCall"}))
            << "the panel is not called while the prompt asks";
        // The answer is given inside PromptGui, so the operation is already finished when the
        // dispatch returns.
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(GetUserAuthorization().granted, row.granted);
        EXPECT_TRUE(IsUserAuthorizationIdle());

        s_Calls.clear();
        InputEvent next = Key();
        // The answered prompt is still there until this event comes. The dispatch removes it and
        // delivers the same event to the panel, so no input is lost in the change.
        GetGuiManager()->DispatchEvent(next, true);
        EXPECT_EQ(FindLiveObject(entityId), nullptr) << "the answered prompt is destroyed";
        EXPECT_EQ(GetUserAuthorization().prompt, 0);
        EXPECT_EQ(std::count(s_Calls.begin(), s_Calls.end(), "Gui " + std::to_string(keyDown)), 1)
            << "the panel again";
        // Gives back the caller's hold on the operation, after its last use in this round.
        operation->Release();
    }
    // Takes back the grants of the last round so that they do not carry over into other tests.
    ResetUserAuthorization(0);
}

} // namespace
