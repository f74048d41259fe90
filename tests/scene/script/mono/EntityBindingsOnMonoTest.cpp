// The entity family's bindings over C# scripts on Mono: creation, finding by
// path and tag, activation, layer and tag, adding components and the searches.

#include "MonoScriptFixture.h"

#include "object/LayerTagManager.h"
#include "scene/transform/Transform.h"
#include "bindings/EntityBindings.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptExceptions.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <initializer_list>

namespace
{

// Drives the entity bindings from both sides: directly as C++ functions taking script wrappers,
// and through C# test classes that call into them. SetUp adds a tag manager to the running script
// fixture, Node builds entities in a hierarchy, and Call invokes a static script method. Wrapper
// and Native convert between an engine object and its script wrapper, so results can be compared
// as native pointers. Entities a case makes go into one list, which TearDown empties before the
// base fixture shuts the object system down.
class EntityBindingsOnMonoTest : public MonoScriptFixture
{
protected:
    ScriptClass* Game(const char* name)
    {
        ScriptClass* klass = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String(name));
        EXPECT_NE(klass, nullptr) << name;
        return klass;
    }
    // The transform goes on first, so it is component 0, and the parent is set before any script
    // is attached. Activation comes last, when the entity already has its place in the hierarchy
    // and all its components.
    Entity* Node(const char* name, Entity* parent, std::initializer_list<const char*> scripts = {})
    {
        auto* node = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        node->SetName(name);
        auto* transform =
            static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        node->AddComponent(transform);
        if (parent)
            transform->SetParent(static_cast<Transform*>(parent->GetTransform()));
        for (const char* script : scripts)
        {
            auto* component = static_cast<ScriptComponent*>(
                CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            node->AddComponent(component);
            component->SetScriptClass(Game(script), nullptr);
        }
        node->Activate();
        made.push_back(node);
        return node;
    }
    ScriptObject* Call(const char* klass, const char* name, std::initializer_list<ScriptObject*> objects,
                       int32_t flag = -1)
    {
        // The parameter count is part of the method lookup, so a given flag adds one: {self} with
        // flag 0 looks for two parameters, {} without a flag for none. The flag is pushed after
        // the objects and must therefore be the last parameter in C#.
        ScriptCallContext context(FindScriptMethod(Game(klass), name, int32_t(objects.size()) + (flag >= 0)));
        for (ScriptObject* object : objects)
            context.PushObject(object);
        if (flag >= 0)
            context.PushBool(flag != 0);
        ScriptObject* exception = nullptr;
        ScriptObject* result = context.Invoke(&exception);
        EXPECT_EQ(exception, nullptr) << name;
        return result;
    }
    void SetUp() override
    {
        MonoScriptFixture::SetUp();
        // A skip or failed assertion only returns from the base SetUp, and this body still runs.
        // The entity is created late there, so a null one means the object system may not be up.
        if (!entity)
            return;
        tags = static_cast<LayerTagManager*>(
            CreateObjectOfType(LayerTagManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        tags->Reset();
        SetManager(kLayerTagManagerSlot, tags);
    }
    void TearDown() override
    {
        // Newest first, so children made after their parent are destroyed before it.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroySceneObject(*it);
        if (tags)
        {
            // The slot is emptied first, so that nothing can reach the manager through it during
            // or after its destruction.
            SetManager(kLayerTagManagerSlot, nullptr);
            DestroySceneObject(tags);
        }
        MonoScriptFixture::TearDown();
    }
    static ScriptObject* Wrapper(SceneObject* object) { return GetOrCreateScriptObject(object); }
    static SceneObject* Native(ScriptObject* wrapper)
    {
        return wrapper ? static_cast<SceneObject*>(GetScriptWrapperTarget(wrapper)) : nullptr;
    }
    LayerTagManager* tags = nullptr;
    std::vector<Entity*> made;
};

TEST_F(EntityBindingsOnMonoTest, CreationFindingByPathAndByTag)
{
    for (const char* name : {static_cast<const char*>(nullptr), "named"})
    {
        // For the first name the script receives a null string reference, not an empty string.
        auto* created = static_cast<Entity*>(Native(Call("Entities", "Make", {name ? NewScriptString(name) : nullptr})));
        ASSERT_NE(created, nullptr);
        // The script made this entity, not Node, so it has to be recorded by hand to be destroyed
        // in TearDown.
        made.push_back(created);
        EXPECT_STREQ(created->GetName(), name ? name : "") << "a null name: no name";
        ASSERT_GT(created->GetComponentCount(), 0u);
        EXPECT_EQ(created->GetComponentAtIndex(0)->GetTypeInfo(), Transform::GetClassTypeInfo());
    }

    // root "a" -> "b" -> "c";  root "x" -> "a" -> "b" (inactive)
    Entity* a = Node("a", nullptr);
    Entity* b = Node("b", a);
    Entity* c = Node("c", b);
    Entity* x = Node("x", nullptr);
    Entity* innerA = Node("a", x);
    Entity* innerB = Node("b", innerA);
    innerB->SetActive(false);
    struct Row
    {
        const char* path;
        Entity* expected;
    };
    // A leading slash ties the path to a root: "b/c" finds c below a, but "/b/c" finds nothing
    // because b is not a root. "/x/a/b" names an existing entity, yet gives null because innerB is
    // inactive.
    const Row rows[] = {
        {"a/b/c", c}, {"/a/b", b}, {"x/a", innerA}, {"/x/a/b", nullptr}, {"b/c", c},
        {"/b/c", nullptr}, {"a/missing", nullptr}, {"c", c},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FindEntityByPath(row.path), row.expected) << row.path;
    EXPECT_EQ(EntityFindByPath(nullptr), nullptr);

    const int32_t player = tags->GetTagId("Player");
    ASSERT_GE(player, 0);
    // Two active entities share the tag: the single search is expected to give b, and the search
    // for all has to count both.
    b->SetTag(uint16_t(player));
    x->SetTag(uint16_t(player));
    EXPECT_EQ(Native(EntityFindWithTag(NewScriptString("Player"))), b);
    ScriptObject* all = EntityFindAllWithTag(NewScriptString("Player"));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(GetScriptArrayLength(all), 2u);
    // An unknown tag name raises, and so does a null one. An empty answer is not used for either.
    EXPECT_THROW(EntityFindWithTag(NewScriptString("Nonsense")), ScriptRaise);
    EXPECT_THROW(EntityFindAllWithTag(nullptr), ScriptRaise);

    EXPECT_EQ(Native(EntityGetTransform(Wrapper(c))), c->GetComponentAtIndex(0));
    EXPECT_EQ(EntityManagedTypeOfTypeId(Transform::GetClassTypeInfo()->persistentClassId),
              GetScriptTypeObject(FindScriptClassForType(Transform::GetClassTypeInfo())));
    // An id that belongs to no type gives null and does not raise.
    EXPECT_EQ(EntityManagedTypeOfTypeId(-12345), nullptr);
    EXPECT_EQ(Text(Call("Entities", "Constants", {})), "1 1 1 1 1 1 0");
}

TEST_F(EntityBindingsOnMonoTest, LayerTagAndActivation)
{
    Entity* parent = Node("parent", nullptr);
    Entity* child = Node("child", parent);
    ScriptObject* self = Wrapper(parent);
    {
        LogCapture log;
        EntitySetLayer(self, 31);
        EXPECT_EQ(EntityGetLayer(self), 31u);
        // Layers run from 0 to 31. The values 32 and -1 are each refused with one log record and
        // leave the layer at 31, so two records also show that the valid call logged nothing.
        EntitySetLayer(self, 32);
        EntitySetLayer(self, -1);
        EXPECT_EQ(EntityGetLayer(self), 31u);
        EXPECT_EQ(LogCapture::Records().size(), 2u);
    }
    {
        LogCapture log;
        // Setting a null or unknown tag logs and keeps tag 0, unlike the searches by tag, which
        // raise.
        EntitySetTag(self, nullptr);
        EntitySetTag(self, NewScriptString("Nonsense"));
        EXPECT_EQ(parent->GetTag(), 0u);
        EXPECT_EQ(LogCapture::Records().size(), 2u);
        EntitySetTag(self, NewScriptString("Player"));
        EXPECT_EQ(Text(EntityGetTag(self)), "Player");
        EXPECT_EQ(EntityCompareTag(self, NewScriptString("Player")), 1);
        // Set on the native entity, because the binding takes a name and this number has none.
        parent->SetTag(uint16_t(29));
        EXPECT_THROW(EntityGetTag(self), ScriptRaise) << "a tag without a name";
    }

    // Switching the parent off leaves the child's own flag at 1 but makes it inactive in the
    // hierarchy. Only the recursive call changes the child's own flag.
    EntitySetActive(self, 0);
    EXPECT_EQ(EntityGetActiveSelf(self), 0);
    EXPECT_EQ(EntityGetActiveInHierarchy(Wrapper(child)), 0);
    EXPECT_EQ(EntityGetActiveSelf(Wrapper(child)), 1);
    EntitySetActiveRecursively(self, 0);
    EXPECT_EQ(EntityGetActiveSelf(Wrapper(child)), 0);
    EntitySetActiveRecursively(self, 1);
    EXPECT_EQ(EntityGetActiveInHierarchy(Wrapper(child)), 1);
    EXPECT_EQ(EntityIsStatic(self), 0);
    EXPECT_THROW(EntityIsStatic(nullptr), ScriptRaise);
}

TEST_F(EntityBindingsOnMonoTest, AddingComponentsAndTheSearches)
{
    Entity* parent = Node("parent", nullptr);
    Entity* sleeper = Node("sleeper", parent, {"Marked"});
    // The only Marked component below the parent now sits on an inactive entity, so the children
    // search finds nothing with the flag at 0 and one with it at 1.
    sleeper->SetActive(false);
    ScriptObject* self = Wrapper(parent);
    EXPECT_EQ(Text(Call("Entities", "Children", {self}, 0)), "0 0 False");
    EXPECT_EQ(Text(Call("Entities", "Children", {self}, 1)), "1 1 True");

    ScriptObject* marked = GetScriptTypeObject(Game("Marked"));
    // Added after the two children searches, whose counts therefore come from the sleeper alone.
    ScriptObject* added = EntityAddComponentOfType(self, marked);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Native(EntityGetComponentOfType(self, marked)), Native(added));
    EXPECT_EQ(Native(EntityGetComponentInParent(Wrapper(sleeper), marked)), Native(added))
        << "the inactive start is passed over on the way up";
    ScriptObject* list = ScriptCallContext(FindScriptMethod(Game("Searches"), "LongList", 0)).Invoke();
    // With a list passed in, the return value is null.
    EXPECT_EQ(EntityGetComponentsInternal(self, marked, 1, 1, 1, 0, list), nullptr);
    EXPECT_THROW(EntityGetComponentOfType(self, nullptr), ScriptRaise);

    {
        LogCapture log;
        EXPECT_EQ(EntityAddComponentByClassName(self, NewScriptString("NoSuchComponent")), nullptr);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    // Here the class can exist and still be refused, since an entity is not a component.
    ScriptObject* byName = EntityAddComponentByClassName(self, NewScriptString("Entity"));
    EXPECT_EQ(byName, nullptr) << "not a component class";
    EXPECT_EQ(Native(EntityGetComponentByName(self, NewScriptString("Marked"))), Native(added));
}

TEST_F(EntityBindingsOnMonoTest, AScriptsRequiredComponentsComeBeforeIt)
{
    // The attribute on a base class counts for the classes derived from it.
    for (const char* script : {"NeedsLight", "AlsoNeedsLight"})
    {
        // A new holder for each script, so a Light found on it cannot be left over from the
        // previous pass.
        ScriptObject* self = Wrapper(Node("holder", nullptr));
        ASSERT_NE(EntityAddComponentOfType(self, GetScriptTypeObject(Game(script))), nullptr) << script;
        EXPECT_NE(Native(EntityGetComponentByName(self, NewScriptString("Light"))), nullptr) << script;
    }
}

} // namespace
