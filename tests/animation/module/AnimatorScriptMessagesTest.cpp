/*
 * Checks which script methods are accepted as animation messages by looking at their parameter
 * types. The first fixture brings up the engine's classes with the animation module, and the
 * second adds a script runtime with the managed Animator, state info and node types. A test
 * declares a script class with one method named after a message, builds a ScriptClassRecord for it
 * and looks whether the record kept the method. The method has to be added before the record is
 * built, since the record is not told of later additions.
 */
#include "object/types/TypeRegistry.h"
// The script fixture wants the object factory declared first.
#include "../../bindings/ScriptBindingsOver.h"
#include "animation/animator/Animator.h"
#include "animation/module/AnimationModule.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "script/manager/ScriptClassRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Every class, the animation module registered and the Animator's class hook
// run, as the player has them once the module is up.
class AnimationModuleWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        RegisterModule_Animation();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        // The message registry is set up from the type registry, so the classes and their id
        // tables must be complete first.
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        Animator::InitClass();
        // Built after the class hook, so that the bits cover the handlers known once it has run.
        GetMessageRegistry().BuildHandlerBits();
    }
    void TearDown() override
    {
        // Undoes the set-up in reverse: the class hook first, while the message and type
        // registries are still there.
        Animator::CleanupClass();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
    }
};

class AnimatorScriptMessagesTest : public ScriptBindingsOver<AnimationModuleWorld>
{
protected:
    void SetUp() override
    {
        AnimationModuleWorld::SetUp();
        // A failed assertion here ends the set-up and the test body is not run.
        ASSERT_TRUE(OpenScripts({kAnimatorScriptClassName}));
        // The engine-side managed types are declared after the scripts are opened and before they
        // are loaded. The test's own classes go into the game image later.
        stateInfo = runtime.Class(engine, kAnimationScriptNamespace, kStateInfoScriptClassName, nullptr,
                                  kTestClassValueType);
        node = runtime.Class(engine, kAnimationGraphScriptNamespace, kAnimationNodeScriptClassName, nullptr,
                             kTestClassValueType);
        component = runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", runtime.EngineObjectClass());
        ASSERT_EQ(LoadScripts(), 0);
        game = runtime.Image("Game");
    }
    void TearDown() override
    {
        // Released before the scripts close, because the records refer to classes of that runtime.
        for (ScriptClassRecord* record : records)
            record->Release();
        CloseScripts();
        AnimationModuleWorld::TearDown();
    }

    // These belong to the runtime and are not freed here; the records are the only thing the
    // fixture releases itself.
    ScriptClass* stateInfo = nullptr;
    ScriptClass* node = nullptr;
    ScriptClass* component = nullptr;
    ScriptImage* game = nullptr;
    std::vector<ScriptClassRecord*> records;
};

// Walks a table of signatures. Types are compared only when the count fits the message: three or
// four for a state message, two or three for a state machine message.
TEST_F(AnimatorScriptMessagesTest, StateMessagesKeepTheirListedFormsAndRefuseWrongTypes)
{
    ScriptType* animator = runtime.TypeOf(classes[kAnimatorScriptClassName]);
    ScriptType* info = runtime.TypeOf(stateInfo);
    ScriptType* handle = runtime.TypeOf(node);
    ScriptType* int32 = runtime.CoreType("Int32");
    ScriptType* single = runtime.CoreType("Single");
    struct Case
    {
        int32_t entry;
        std::vector<ScriptType*> parameters;
        // Whether the record should hold the method (true) or have nothing in that entry (false).
        bool kept;
    };
    // The entries are consecutive: the state messages begin at the first, the pose message is four
    // further on, and the two state machine messages follow it.
    const int32_t entered = kScriptEntryFirstAnimation;
    const int32_t pose = kScriptEntryFirstAnimation + 4;
    const int32_t machineEntered = kScriptEntryFirstAnimation + 5;
    const int32_t machineLeft = kScriptEntryLastAnimation;
    const std::vector<Case> cases = {
        // The state messages: (animator, state info, layer) with or without the node.
        {entered, {animator, info, int32}, true},
        {entered, {animator, info, int32, handle}, true},
        {pose, {animator, info, int32}, true},
        {entered, {animator, info, single}, false},
        {entered, {info, animator, int32}, false},
        {pose, {animator, info, int32, int32}, false},
        // Another count is not this check's to refuse.
        {entered, {animator}, true},
        {pose, {}, true},
        // The state machine messages: (animator, path) with or without the node.
        {machineEntered, {animator, int32}, true},
        {machineLeft, {animator, int32, handle}, true},
        {machineEntered, {info, int32}, false},
        {machineLeft, {animator, int32, info}, false},
        {machineLeft, {animator, single, handle}, false},
        {machineEntered, {animator, info, int32, handle}, true},
    };
    std::vector<std::string> names;
    // Reserved up front so that push_back does not move the strings: their c_str pointers are
    // handed to the runtime, and moving a short string would change its address.
    names.reserve(cases.size());
    for (const Case& c : cases)
    {
        // Each case gets a class of its own, StateScript0, StateScript1 and so on, so one case's
        // method cannot be found in another's record.
        names.push_back("StateScript" + std::to_string(names.size()));
        ScriptClass* klass = runtime.Class(game, "Game", names.back().c_str(), component);
        const TestMethodDeclaration declaration{klass,
                                                GetScriptEntryName(c.entry),
                                                c.parameters.data(),
                                                uint32_t(c.parameters.size()),
                                                nullptr,
                                                0,
                                                nullptr,
                                                nullptr};
        ScriptMethod* method = runtime.Control().AddMethod(&declaration);
        ScriptClassRecord* record = CreateScriptClassRecord(klass, scripts, 5);
        records.push_back(record);
        // A kept method must be the very one declared above, not just any entry that is set.
        EXPECT_EQ(record->Method(c.entry).method, c.kept ? method : nullptr)
            << names.back() << " " << GetScriptEntryName(c.entry);
    }
}

TEST_F(AnimatorScriptMessagesTest, WithoutItsManagedClassesATypedStateMessageIsRefused)
{
    // The engine assembly of a project without animation declares none of them.
    SetAnimatorScriptClassSource(nullptr);
    ScriptClass* klass = runtime.Class(game, "Game", "Orphan", component);
    ScriptType* animator = runtime.TypeOf(classes[kAnimatorScriptClassName]);
    // The same signature is accepted in the test above, so a refusal here can only come from the
    // missing class source.
    ScriptType* parameters[3] = {animator, runtime.TypeOf(stateInfo), runtime.CoreType("Int32")};
    const TestMethodDeclaration declaration{
        klass, GetScriptEntryName(kScriptEntryFirstAnimation), parameters, 3, nullptr, 0, nullptr, nullptr};
    runtime.Control().AddMethod(&declaration);
    ScriptClassRecord* record = CreateScriptClassRecord(klass, scripts, 5);
    records.push_back(record);
    EXPECT_TRUE(record->Method(kScriptEntryFirstAnimation).IsNull());
    // The source was cleared for the whole process, not just for this fixture, so the module is
    // registered again before the test ends.
    RegisterModule_Animation();
}

} // namespace
