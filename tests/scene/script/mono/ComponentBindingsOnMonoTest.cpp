// The component family's bindings over C# scripts on Mono: look-ups by type
// and type name, tag comparison, messages by name, and colour texts.

#include "MonoScriptFixture.h"

#include "object/LayerTagManager.h"
#include "scene/transform/Transform.h"
#include "bindings/ComponentBindings.h"
#include "object/managed/ScriptExceptions.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <initializer_list>

namespace
{

// Adds entity trees with scripts on them and calls into the C# look-ups. The component indices in
// the tests follow from the order of adding: Node adds the transform first, so it is 0 and the
// scripts start at 1, while the fixture's own entity already has its script when SetUp adds the
// transform, which is therefore 1.
class ComponentBindingsOnMonoTest : public MonoScriptFixture
{
protected:
    // A class that is not found fails the expectation with its name, but null is still returned
    // and the test goes on.
    ScriptClass* Game(const char* name)
    {
        ScriptClass* klass = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String(name));
        EXPECT_NE(klass, nullptr) << name;
        return klass;
    }
    // A null parent hangs the new node under the fixture's entity. Scripts keep the order of the
    // list: {"Listener", "Marked"} gives the transform at 0, Listener at 1 and Marked at 2.
    Entity* Node(Entity* parent, std::initializer_list<const char*> scripts)
    {
        auto* node = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        auto* transform =
            static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        node->AddComponent(transform);
        transform->SetParent(static_cast<Transform*>((parent ? parent : entity)->GetTransform()));
        for (const char* name : scripts)
        {
            auto* component = static_cast<ScriptComponent*>(
                CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            node->AddComponent(component);
            component->SetScriptClass(Game(name), nullptr);
        }
        // Comes last, so that activation finds the node under its parent with its script classes
        // set.
        node->Activate();
        return node;
    }
    void SetUp() override
    {
        MonoScriptFixture::SetUp();
        // The base set-up can end without an entity, and then there is nothing to add the
        // transform to.
        if (!entity)
            return;
        entity->AddComponent(
            static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
    }
    static ScriptObject* Wrapper(SceneObject* object) { return GetOrCreateScriptObject(object); }
    // Passes null through, so a look-up that finds nothing compares equal to an expected nullptr.
    static SceneObject* Native(ScriptObject* wrapper)
    {
        return wrapper ? static_cast<SceneObject*>(GetScriptWrapperTarget(wrapper)) : nullptr;
    }
    // Without an exception slot a raise fails the test. With one, the raise, or null if there was
    // none, is handed to the caller to judge.
    ScriptObject* CallLookup(const char* name, ScriptObject* argument, ScriptObject** exception = nullptr)
    {
        ScriptCallContext context(FindScriptMethod(Game("Lookups"), name, 1));
        context.PushObject(argument);
        ScriptObject* raised = nullptr;
        ScriptObject* result = context.Invoke(&raised);
        if (exception)
            *exception = raised;
        else
            EXPECT_EQ(raised, nullptr) << name;
        return result;
    }
    // Taking the text also empties it: after "O1" has been read, the next message gives "O1,L1"
    // and not "O1,O1,L1".
    std::string Heard() { return Text(ScriptCallContext(FindScriptMethod(Game("Heard"), "Take", 0)).Invoke()); }
};

TEST_F(ComponentBindingsOnMonoTest, LookUpsByTypeAndByTypeNameFromAComponent)
{
    Entity* child = Node(nullptr, {"Marked"});
    ScriptObject* from = Wrapper(child->GetComponentAtIndex(0));
    // Managed callers through the result-slot form: a native class, a script
    // class, and a type the entity has none of.
    EXPECT_EQ(Native(CallLookup("FastTransform", from)), child->GetComponentAtIndex(0));
    EXPECT_EQ(Native(CallLookup("FastMarked", from)), child->GetComponentAtIndex(1));
    EXPECT_EQ(Native(CallLookup("FastTransform", Wrapper(script))), entity->GetComponentAtIndex(1));
    EXPECT_EQ(CallLookup("FastRecord", Wrapper(script)), nullptr);

    // A missing receiver clears the slot before it raises.
    ScriptObject* type = GetScriptTypeObject(FindScriptClassForType(Transform::GetClassTypeInfo()));
    // The binding is given the address of frame[1], and the slot it clears is the one before it.
    // frame[0] starts with a live wrapper, so the null found afterwards must have been written by
    // the call.
    ScriptObject* frame[2] = {from, nullptr};
    EXPECT_THROW(ComponentGetComponentFastPath(nullptr, type, &frame[1]), ScriptRaise);
    EXPECT_EQ(frame[0], nullptr);
    ScriptObject* exception = nullptr;
    CallLookup("FastTransform", nullptr, &exception);
    EXPECT_NE(exception, nullptr) << "a null receiver raises in managed code";

    struct Row
    {
        const char* name;
        SceneObject* expected;
    };
    // Just the two names the child has components for give a result. A class that does not exist
    // and an empty name give null like the rest, without a raise.
    const Row rows[] = {
        {"Transform", child->GetComponentAtIndex(0)},
        {"Marked", child->GetComponentAtIndex(1)},
        {"Entity", nullptr},
        {"Unmarked", nullptr},
        {"NoSuchClass", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Native(ComponentGetComponentByName(from, NewScriptString(row.name))), row.expected) << row.name;

    // The child carries one Marked and the fixture's entity none, which is what the two texts
    // count.
    EXPECT_EQ(Text(CallLookup("MarkedIntoList", from)), "1");
    EXPECT_EQ(Text(CallLookup("MarkedIntoList", Wrapper(script))), "0");
}

TEST_F(ComponentBindingsOnMonoTest, CompareTagAndTheMessagesReachOnlyScriptsThatDefineTheMethod)
{
    auto* tags = static_cast<LayerTagManager*>(
        CreateObjectOfType(LayerTagManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    tags->Reset();
    // The binding turns tag names into ids through the manager in this slot, so it has to be in
    // place before the first comparison.
    SetManager(kLayerTagManagerSlot, tags);
    ScriptObject* self = Wrapper(script);
    entity->SetTag(uint16_t(tags->GetTagId("MainCamera")));
    EXPECT_EQ(ComponentCompareTag(self, NewScriptString("MainCamera")), 1);
    EXPECT_EQ(ComponentCompareTag(self, NewScriptString("Untagged")), 0);
    EXPECT_THROW(ComponentCompareTag(self, nullptr), ScriptRaise);
    // An unknown tag raises, while a known tag the entity does not have, as above, merely compares
    // unequal.
    EXPECT_THROW(ComponentCompareTag(self, NewScriptString("Nonsense")), ScriptRaise);
    // Emptied before the manager is destroyed, so that the slot is not left pointing at it.
    SetManager(kLayerTagManagerSlot, nullptr);
    DestroySceneObject(tags);

    // entity (Routines) -> parent (Listener, Marked) -> child (OtherListener)
    Entity* parent = Node(nullptr, {"Listener", "Marked"});
    Entity* child = Node(parent, {"OtherListener"});
    ScriptObject* value = NewScriptString("1");
    // Index 1 is the child's only script; index 2 is the parent's Marked, after its transform and
    // Listener.
    ScriptObject* atChild = Wrapper(child->GetComponentAtIndex(1));
    ScriptObject* atParent = Wrapper(parent->GetComponentAtIndex(2));
    // Stays on the child's own entity. An entry is the letter of the script that heard, O for
    // OtherListener and L for Listener, followed by the value sent.
    ComponentSendMessage(atChild, NewScriptString("Hear"), value, 0);
    EXPECT_EQ(Heard(), "O1");
    // Starts at the child and climbs, so O comes before L.
    ComponentSendMessageUpwards(atChild, NewScriptString("Hear"), value, 0);
    EXPECT_EQ(Heard(), "O1,L1");
    // Starts at the parent and goes down, so L now comes before O. It is sent through Marked, yet
    // reaches the Listener beside it on the same entity.
    ComponentBroadcastMessage(atParent, NewScriptString("Hear"), value, 7);
    EXPECT_EQ(Heard(), "L1,O1");
    // Neither this message nor the next finds a method to run; with 0 as the last argument that
    // passes without a raise.
    ComponentSendMessage(self, NewScriptString("Hear"), value, 0);
    ComponentSendMessage(atParent, NewScriptString("NobodyHasThis"), value, 0);
    EXPECT_EQ(Heard(), "");
    EXPECT_EQ(Native(ComponentGetEntity(atChild)), child);

    // A component without an owner is a missing receiver.
    auto* loose = static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    EXPECT_THROW(ComponentGetEntity(Wrapper(loose)), ScriptRaise);
    DestroySceneObject(loose);
}

TEST_F(ComponentBindingsOnMonoTest, ColourTextsThroughTheManagedParser)
{
    struct Row
    {
        const char* text;
        const char* expected;
    };
    // Three or four hex digits are each doubled: #1234 is read as 11 22 33 44 in hex, that is 17
    // 34 51 68. Six or eight are read in pairs, so the last pair of #ff000080 gives alpha 128.
    // Without alpha digits alpha is 255. Five digits, a digit that is not hex or an unknown name
    // fail and give opaque white.
    const Row rows[] = {
        {"#fff", "ok 255 255 255 255"},   {"#ff000080", "ok 255 0 0 128"}, {"#1234", "ok 17 34 51 68"},
        {"#123456", "ok 18 52 86 255"},  {"#12345", "no 255 255 255 255"}, {"#12g", "no 255 255 255 255"},
        {"red", "ok 255 0 0 255"},        {"nonsense", "no 255 255 255 255"},
    };
    for (const Row& row : rows)
    {
        ScriptCallContext context(FindScriptMethod(Game("Lookups"), "Parse", 1));
        context.PushString(row.text);
        EXPECT_EQ(Text(context.Invoke()), row.expected) << row.text;
    }
    // Starts as something other than white, so the last check proves that a null text, though it
    // fails, still writes opaque white to the output.
    PackedColor colour(1, 2, 3, 4);
    EXPECT_EQ(ParseColourTextBinding(nullptr, &colour), 0);
    EXPECT_EQ(colour, PackedColor(255, 255, 255, 255));
}

} // namespace
