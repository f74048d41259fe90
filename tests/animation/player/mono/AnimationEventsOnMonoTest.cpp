// Clip events fired at the scripts of an entity over the script runtime on
// Mono: the scripts are the C# classes of EventTests, which note what they
// are given. Mono starts once per process, so ctest runs each case alone.

#include "animation/clips/ClipAsset.h"
#include "animation/player/AnimationEvents.h"
#include "bindings/RegisterAllScriptBindings.h"
#include "core/script/ScriptRuntimeApi.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "object/managed/ScriptStrings.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "support/LogCapture.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace fs = std::filesystem;

namespace
{
// Stays set for the rest of the process once a case has begun its set-up, and nothing clears it.
// SetUp reads it before touching the runtime, so a second case in the same process skips instead
// of starting Mono again.
bool g_MonoStarted = false;

// A record whose first word is the script handle of its wrapper, as a legacy
// animation state keeps it.
struct FakeLegacyState
{
    // Zero means that no wrapper exists yet. Dispatching an event with this state is expected to
    // fill it, which the test reads back afterwards.
    uintptr_t scriptHandle = 0;
    int32_t payload = 0;
};

// Brings up the object system, the script runtime and one active entity with a Transform, then
// takes them down again. A test adds scripts with AddScript, dispatches an event with the
// Transform as the player, and compares what the C# side noted through TakeNotes.
class AnimationEventsOnMono : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once with started still false. GoogleTest runs TearDown even
        // so, and the flag makes it return early.
        if (g_MonoStarted)
            GTEST_SKIP() << "Mono starts once per process; ctest runs each case alone";
        // Set before the load is tried, so a load that fails also keeps later cases in this
        // process from trying again.
        g_MonoStarted = true;
        const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_EVENT_TEST_ASSEMBLY, kScriptsAssemblyName);
        // A failed assertion returns from SetUp, and TearDown then has nothing to undo because
        // started is not set yet.
        ASSERT_FALSE(data.empty());
        // The player's order: the classes (whose module registration sets the
        // clips' event hook) before the bindings.
        InitObjectSystem();
        RegisterAllTypes();
        RegisterAllScriptBindings();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        // The table is sized by the class count, so it has to come after the registration of the
        // types.
        CreateClassOrderTable(GetTypeRegistry()->GetClassCount());
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        CreateFileReadService();
        // From here on TearDown does its full work. The flag is set before the manager is made, so
        // a failed assertion further down is still cleaned up; that is why TearDown tests manager
        // and entity for null one by one.
        started = true;

        manager = Make<ScriptManager>();
        manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        manager->AssemblyNames().push_back(String());
        manager->AssemblyNames().push_back(String(kScriptsAssemblyName));
        // The result 0 stands for a load that worked. The class lookups below go through this
        // manager and need the assemblies in place.
        ASSERT_EQ(manager->ReloadAssemblies(), 0);
        receiver = Class("Receiver");
        notes = Class("Notes");
        ASSERT_NE(receiver, nullptr);
        ASSERT_NE(notes, nullptr);
        ASSERT_NE(GetAnimationScriptClasses().eventClass, nullptr);

        entity = Make<Entity>();
        entity->SetName("dancer");
        // This Transform serves as the player in the dispatch calls: the event goes to the scripts
        // on the entity that the component belongs to.
        player = Make<Transform>();
        entity->AddComponent(player);
        // An inactive entity gets no events, so it is activated before the test body runs. Scripts
        // come later and are added to an entity that is already active.
        entity->Activate();
    }
    // The entity goes first, while the manager and the runtime that its scripts depend on still
    // exist; then the manager, the object system, and the script runtime near the end.
    void TearDown() override
    {
        // Covers a skipped case and a failed load of Mono, where none of the systems below were
        // created.
        if (!started)
            return;
        if (entity)
            DestroySceneObject(entity);
        if (manager)
            DestroySceneObject(manager);
        ShutdownObjectSystem();
        DestroyFileReadService();
        DestroyClassOrderTable();
        GetMessageRegistry().Clear();
        ShutdownScriptRuntime();
        UnloadScriptRuntime();
        OverrideDataFolderForTesting(String());
    }

    // The cast is unchecked, but holds because the object is created from T's own type
    // information. Whoever calls this must see to the object's end: the tests destroy their clips
    // themselves, while TearDown destroys the manager and the entity.
    template <class T> static T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // Looks in the EventTests namespace of the test scripts. SetUp asserts that the two classes it
    // asks for are not null; other callers pass the result straight on.
    ScriptClass* Class(const char* name)
    {
        return manager->FindClass(String(kScriptsAssemblyName), String("EventTests"), String(name));
    }
    // The component joins the entity before it gets its class, and must have a live instance right
    // after that. The optional tag is written into the instance's own field and comes out in front
    // of its notes, so "a:" on a script gives "a:Throws;" and the order of the calls can be read
    // from the text.
    ScriptComponent* AddScript(ScriptClass* klass, const char* tag = nullptr)
    {
        auto* script = Make<ScriptComponent>();
        entity->AddComponent(script);
        script->SetScriptClass(klass, nullptr);
        EXPECT_TRUE(script->IsInstanceAlive());
        if (tag)
        {
            bool found = true;
            // The offset counts from the start of the managed object, header included, so it is
            // added to the object pointer as it is.
            const uint32_t offset = FindScriptFieldOffset(klass, "tag", found);
            EXPECT_TRUE(found);
            auto* slot = reinterpret_cast<ScriptObject**>(reinterpret_cast<char*>(script->GetScriptObject()) + offset);
            // A reference written into a managed object goes through the runtime, because a
            // garbage collector may need to know of such writes; a plain assignment would bypass
            // it.
            GetScriptRuntimeApi().StoreReference(slot, NewScriptString(tag));
        }
        return script;
    }
    // Fetches the text noted since the last call and empties it. The tests rely on the emptying:
    // each comparison sees just the calls made after the one before it.
    std::string TakeNotes()
    {
        ScriptCallContext call(FindScriptMethod(notes, "Take", 0));
        // The characters are copied into the returned std::string before the temporary that owns
        // them goes away.
        return ScriptStringToStdString(call.Invoke()).c_str();
    }
    // The sample values differ from one another, so a handler that is given the wrong field shows
    // up in its note: 1.5 is the float, 3 the integer, "hello" the string. The object reference is
    // left for the test to set.
    static ClipEvent Event(const char* name)
    {
        ClipEvent event;
        event.time = 0.25f;
        event.functionName = name;
        event.stringParameter = "hello";
        event.floatParameter = 1.5f;
        event.intParameter = 3;
        event.messageOptions = 2;
        return event;
    }

    MessageDescriptorList messages;
    // Being a member, it is destroyed after TearDown, so the folder outlasts the runtime that was
    // loaded from it.
    TempDir temp;
    bool started = false;
    ScriptManager* manager = nullptr;
    ScriptClass* receiver = nullptr;
    ScriptClass* notes = nullptr;
    Entity* entity = nullptr;
    Transform* player = nullptr;
};

} // namespace

// Runs a table of events against two scripts, a Receiver and a Bystander. The columns give the
// method named by the event, the object reference, the notes expected from both scripts together,
// and whether an error is logged.
TEST_F(AnimationEventsOnMono, EachParameterKindGetsItsArgumentAndUnfitMethodsAreNotCalled)
{
    ScriptComponent* script = AddScript(receiver);
    Transform* other = player;
    // Added second, so its note follows the Receiver's in the NoArguments row.
    ScriptComponent* bystander = AddScript(Class("Bystander"));
    struct Case
    {
        const char* method;
        InstanceId object;
        const char* notes;
        // Empty notes have two meanings that this flag tells apart: with true the method exists
        // but its parameters do not fit, with false no script has a method of that name.
        bool error;
    } cases[] = {
        {"NoArguments", 0, "NoArguments;Bystander NoArguments;", false},
        {"WithFloat", 0, "WithFloat 1.5;", false},
        {"WithInt", 0, "WithInt 3;", false},
        {"WithString", 0, "WithString hello;", false},
        {"WithEnum", 0, "WithEnum 3;", false},
        // An engine object: its wrapper, null when the reference does not resolve.
        {"WithObject", other->GetInstanceId(), "WithObject Transform;", false},
        {"WithObject", 987654, "WithObject null;", false},
        {"WithTransform", other->GetInstanceId(), "WithTransform Transform;", false},
        // A script component is seen as its script class.
        {"WithReceiver", script->GetInstanceId(), "WithReceiver Receiver;", false},
        // An object of another class: not an enum either, so it does not fit.
        {"WithReceiver", bystander->GetInstanceId(), "", true},
        {"WithTransform", script->GetInstanceId(), "", true},
        {"WithDouble", 0, "", true},
        {"WithTwo", 0, "", true},
        // No component has it: nothing happens, silently.
        {"Missing", 0, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.object));
        ClipEvent event = Event(c.method);
        event.objectReference = c.object;
        // Made anew for each row, so the record counts below belong to that row alone.
        LogCapture log;
        // True even for the rows in which nothing is called. The result tells that the entity
        // could take the event, not that a handler ran; an inactive entity gives false.
        EXPECT_TRUE(DispatchEventToEntity(event, *player, nullptr, nullptr, nullptr));
        EXPECT_EQ(TakeNotes(), c.notes);
        if (c.error)
        {
            ASSERT_EQ(LogCapture::Records().size(), 1u);
            const LogCapture::Record& record = LogCapture::Records()[0];
            EXPECT_EQ(record.mode, 1u);
            // The context is the component whose method was refused, and the message has to name
            // both the method and the script class.
            EXPECT_EQ(record.context, script);
            EXPECT_NE(record.message.find(c.method), std::string::npos) << record.message;
            EXPECT_NE(record.message.find("Receiver"), std::string::npos) << record.message;
        }
        else
            EXPECT_TRUE(LogCapture::Records().empty());
        // No context was passed in, so the caller's event must come out of the dispatch with its
        // three context pointers still null.
        EXPECT_EQ(event.legacyState, nullptr);
        EXPECT_EQ(event.stateStatus, nullptr);
        EXPECT_EQ(event.clipInfo, nullptr);
    }
}

TEST_F(AnimationEventsOnMono, AnUnfitMethodLogsOncePerScriptEachTimeTheEventFires)
{
    AddScript(receiver);
    AddScript(receiver);
    ClipEvent event = Event("WithTwo");
    LogCapture log;
    DispatchEventToEntity(event, *player, nullptr, nullptr, nullptr);
    DispatchEventToEntity(event, *player, nullptr, nullptr, nullptr);
    // Two scripts times two firings make four records: the error is neither merged across scripts
    // nor remembered from the first firing.
    EXPECT_EQ(LogCapture::Records().size(), 4u);
    EXPECT_EQ(TakeNotes(), "");
}

TEST_F(AnimationEventsOnMono, AnInactiveEntityGetsNothingAndAThrowIsReportedForItsComponent)
{
    ScriptComponent* script = AddScript(receiver, "a:");
    AddScript(receiver, "b:");
    ClipEvent event = Event("Throws");
    // Deactivated after the scripts were added, so the refusal comes from the state of the entity
    // and not from a lack of receivers.
    entity->Deactivate(0);
    EXPECT_FALSE(DispatchEventToEntity(event, *player, nullptr, nullptr, nullptr));
    EXPECT_EQ(TakeNotes(), "");
    entity->Activate();

    // Exchanging returns the previous mode, so the mode is read by swapping in 0 and is put back
    // by the next line before the dispatch.
    const int32_t modeBefore = ExchangeActivationMode(0);
    ExchangeActivationMode(modeBefore);
    LogCapture log;
    // A handler that throws does not change the result either.
    EXPECT_TRUE(DispatchEventToEntity(event, *player, nullptr, nullptr, nullptr));
    // Both are called: the first one's exception stops nothing.
    EXPECT_EQ(TakeNotes(), "a:Throws;b:Throws;");
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    // The first record belongs to the first script, which shows that the calls follow the order in
    // which the components were added.
    EXPECT_EQ(LogCapture::Records()[0].instanceId, script->GetInstanceId());
    EXPECT_NE(LogCapture::Records()[0].message.find("the event handler failed"), std::string::npos);
    // The handlers run in an activation mode of their own, and the earlier mode must return even
    // though both of them threw. This exchange reads the mode and leaves it unchanged.
    EXPECT_EQ(ExchangeActivationMode(modeBefore), modeBefore);
}

TEST_F(AnimationEventsOnMono, TheEventArgumentCarriesTheStoredFieldsAndTheAnimatorsContext)
{
    ClipAsset* clip = Make<ClipAsset>();
    AddScript(receiver);
    StateStatus status;
    status.fullPathId = 77;
    status.normalizedTime = 0.5f;
    status.speed = 2.0f;
    const ClipInfoPair info{clip->GetInstanceId(), 0.75f};
    ClipEvent event = Event("WithEvent");
    event.objectReference = player->GetInstanceId();
    // The status and the clip information are passed as pointers to locals, so they are valid for
    // the length of this call.
    DispatchEventToEntity(event, *player, nullptr, &status, &info);
    // The text starts with the stored fields in order: time 0.25, function name, string, object,
    // float 1.5, integer 3, options 2. After them come the two source flags and the context, here
    // path 77 from the status and weight 0.75 from the pair.
    EXPECT_EQ(TakeNotes(), "WithEvent 0.25 WithEvent hello Transform 1.5 3 2 legacy=False animator=True state=null "
                           "path=77 normalized=0.5 speed=2 clip=" +
                               std::to_string(clip->GetInstanceId()) + " weight=0.75;");

    // A clip that went away is clip 0; a legacy state comes with its wrapper.
    const ClipInfoPair gone{123456, 0.5f};
    // Clip information without a status is enough to make the animator the source. The status
    // fields then read 0, and the weight 0.5 is kept although the clip's id finds nothing.
    DispatchEventToEntity(event, *player, nullptr, nullptr, &gone);
    EXPECT_EQ(TakeNotes(), "WithEvent 0.25 WithEvent hello Transform 1.5 3 2 legacy=False animator=True state=null "
                           "path=0 normalized=0 speed=0 clip=0 weight=0.5;");
    FakeLegacyState state;
    DispatchEventToEntity(event, *player, reinterpret_cast<LegacyAnimationState*>(&state), nullptr, nullptr);
    EXPECT_EQ(TakeNotes(), "WithEvent 0.25 WithEvent hello Transform 1.5 3 2 legacy=True animator=False "
                           "state=AnimationState path=0 normalized=0 speed=0 clip=0 weight=0;");
    // The wrapper's handle was written back into the native record during the dispatch.
    EXPECT_NE(state.scriptHandle, 0u);
    // The clip was not added to the entity, so destroying the entity would not cover it.
    DestroySceneObject(clip);
}

// First compares the native struct with the managed class field by field, then sends an event to a
// boxed object and back. The byte copy in the second part is valid just because of the layout that
// the first part checks.
TEST_F(AnimationEventsOnMono, TheScriptValueMirrorsTheManagedClassAndComesBackToTheSevenFields)
{
    ScriptClass* eventClass = GetAnimationScriptClasses().eventClass;
    const struct
    {
        const char* field;
        size_t offset;
    } fields[] = {{"m_Time", offsetof(ScriptAnimationEvent, time)},
                  {"m_FunctionName", offsetof(ScriptAnimationEvent, functionName)},
                  {"m_StringParameter", offsetof(ScriptAnimationEvent, stringParameter)},
                  {"m_ObjectReferenceParameter", offsetof(ScriptAnimationEvent, objectReference)},
                  {"m_FloatParameter", offsetof(ScriptAnimationEvent, floatParameter)},
                  {"m_IntParameter", offsetof(ScriptAnimationEvent, intParameter)},
                  {"m_MessageOptions", offsetof(ScriptAnimationEvent, messageOptions)},
                  {"m_Source", offsetof(ScriptAnimationEvent, source)},
                  {"m_StateSender", offsetof(ScriptAnimationEvent, legacyState)},
                  {"m_AnimatorStateInfo", offsetof(ScriptAnimationEvent, stateStatus)},
                  {"m_AnimatorClipInfo", offsetof(ScriptAnimationEvent, clipInfo)}};
    for (const auto& f : fields)
    {
        bool found = true;
        // The managed offset includes the object header and offsetof does not, so the header size
        // is added: a native offset of 8 must be reported as 8 plus that size.
        EXPECT_EQ(FindScriptFieldOffset(eventClass, f.field, found), f.offset + kScriptObjectHeaderSize) << f.field;
        EXPECT_TRUE(found) << f.field;
    }

    ClipEvent event = Event("Round");
    event.objectReference = player->GetInstanceId();
    ScriptAnimationEvent value;
    // Cleared before the conversion, so the checks on source and legacyState find defined contents
    // whichever fields ToScript writes.
    ClearScriptEvent(value);
    ToScript(event, value);
    EXPECT_EQ(value.source, kEventSourceNone);
    EXPECT_EQ(value.legacyState, nullptr);
    ScriptObject* boxed = BoxScriptEvent(eventClass, value);
    ASSERT_NE(boxed, nullptr);
    ScriptAnimationEvent back;
    // The boxed value begins right after the object header, so the copy skips the header and takes
    // exactly one struct.
    std::memcpy(static_cast<void*>(&back), reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, sizeof back);
    ClipEvent read;
    FromScript(back, read);
    // Exact comparison is right here, because the floats are copied without arithmetic.
    EXPECT_EQ(read.time, event.time);
    EXPECT_STREQ(read.functionName.c_str(), "Round");
    EXPECT_STREQ(read.stringParameter.c_str(), "hello");
    EXPECT_EQ(read.objectReference, player->GetInstanceId());
    EXPECT_EQ(read.floatParameter, event.floatParameter);
    EXPECT_EQ(read.intParameter, event.intParameter);
    EXPECT_EQ(read.messageOptions, event.messageOptions);

    // A wrapper that lost its native object gives reference 0.
    Transform* gone = Make<Transform>();
    event.objectReference = gone->GetInstanceId();
    ClearScriptEvent(value);
    ToScript(event, value);
    ASSERT_NE(value.objectReference, nullptr);
    // Destroyed while the value still holds the wrapper, so the wrapper outlives its native object
    // and the next conversion finds no instance id behind it.
    DestroySceneObject(gone);
    FromScript(value, read);
    EXPECT_EQ(read.objectReference, 0);
}

// Three scripts handle one event, and each handler adds a component and tries to destroy the
// middle script, in b's case itself. The walk must neither skip a script nor reach the new ones.
TEST_F(AnimationEventsOnMono, AHandlerThatChangesTheComponentsLeavesTheWalkOverTheScriptsThereWere)
{
    AddScript(receiver, "a:");
    ScriptComponent* victim = AddScript(receiver, "b:");
    AddScript(receiver, "c:");
    // The victim is handed over once, by a call that names no target object, and must be set
    // before the event fires.
    ScriptCallContext setVictim(FindScriptMethod(receiver, "SetVictim", 1));
    setVictim.PushObject(victim->GetScriptObject());
    setVictim.Invoke();
    // Counted after the three scripts were added, so the growth checked below comes from the
    // handlers alone.
    const uint32_t before = entity->GetComponentCount();

    ClipEvent event = Event("ChangesTheEntity");
    LogCapture log;
    EXPECT_TRUE(DispatchEventToEntity(event, *player, nullptr, nullptr, nullptr));
    // Every handler adds a receiver, which waits for the next event; the calls
    // run in activation mode 1, where destroying at once is refused.
    EXPECT_EQ(TakeNotes(), "a:ChangesTheEntity;b:ChangesTheEntity;c:ChangesTheEntity;");
    EXPECT_EQ(entity->GetComponentCount(), before + 3);
    size_t refused = 0;
    // Counts just the records with this text, so other log output does not upset the result.
    for (const LogCapture::Record& record : LogCapture::Records())
        refused += record.message.find("Destroying objects immediately is not allowed") != std::string::npos;
    EXPECT_EQ(refused, 3u);
    // The id still finds the same object, so the three refused calls left the victim alive.
    EXPECT_EQ(FindLiveObject(victim->GetInstanceId()), victim);
}

TEST_F(AnimationEventsOnMono, TheAnimationModuleLetsAClipFireAtItsPlayersScripts)
{
    // The module's registration installs the clips' hook.
    EXPECT_EQ(GetClipEventDispatchHook(), &DispatchClipEventHook);
    AddScript(receiver);
    ClipAsset* clip = Make<ClipAsset>();
    // Three events on either side of the range that is fired below: 0.1 and 0.3 lie between 0 and
    // 0.5, while 0.9 lies beyond it.
    for (auto [time, name] : {std::pair{0.1f, "NoArguments"}, std::pair{0.3f, "WithInt"}, std::pair{0.9f, "WithFloat"}})
    {
        ClipEvent event = Event(name);
        event.time = time;
        clip->events.push_back(event);
    }
    StateStatus status;
    const ClipInfoPair info{clip->GetInstanceId(), 1.0f};
    // The status and clip information travel as integers that hold the addresses of the two
    // locals, so both must live until the call returns.
    clip->FireEvents(0.0f, 0.5f, player, reinterpret_cast<uintptr_t>(&status), reinterpret_cast<uintptr_t>(&info), false);
    EXPECT_EQ(TakeNotes(), "NoArguments;WithInt 3;");
    // Not a component: nothing is called.
    clip->FireEvents(0.0f, 0.5f, clip, 0, 0, false);
    // The notes were emptied by the check above, so an empty result means that the second firing
    // called nothing.
    EXPECT_EQ(TakeNotes(), "");
    DestroySceneObject(clip);
}
