/*
 * Builds small graphs of loose assets, scene entities and components, runs
 * CollectUnreferencedObjects on them and checks which instance ids are still live and which count
 * was logged. References are plain InstanceId fields that a Transfer method reports to a pass. The
 * fixture installs a log hook to read the summary line, and stores pointer and id pairs for the
 * objects it tracks, because a pointer may dangle after a collection. TearDown uses those pairs to
 * drop collected objects from the base fixture's lists before that fixture destroys the rest.
 */
#include "resources/objects/UnreferencedObjects.h"

#include "core/containers/EventCallbackLists.h"
#include "core/log/LogRecord.h"
#include "object/EntityTestSupport.h"
#include "scene/script/ScriptComponent.h"
#include "object/serialize/ValueTransfers.h"
#include "support/LogCapture.h"

#include <cstdarg>
#include <cstdio>

#include <string>

// An asset and a component that each hold one object reference.
class ReferringAsset : public Asset
{
    GANNET_CLASS(ReferringAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The field is a bare InstanceId, so this call is what tells a pass that it refers to
        // another object.
        TransferObjectRef(pass, target, "m_Target", "PPtr<Object>");
    }
    InstanceId target = 0;
};

class ReferringComponent : public Component
{
    GANNET_CLASS(ReferringComponent, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRef(pass, target, "m_Target", "PPtr<Object>");
    }
    InstanceId target = 0;
};

// Stands for the asset class that is looked up by path and never collected.
class LookedUpAsset : public Asset
{
    GANNET_CLASS(LookedUpAsset, Asset)
public:
    using Asset::Asset;
};

GANNET_DEFINE_TRANSFER_ENTRIES(ReferringAsset)
GANNET_DEFINE_TRANSFER_ENTRIES(ReferringComponent)

namespace
{

class UnreferencedObjectsTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // Class 340 has to be one that the collection looks into, or a material could not keep its
        // texture. LookedUpAsset takes 142, an id for which IsTraversedClass answers false.
        RegisterClass<ReferringAsset>({340, "ReferringAsset"});
        RegisterClass<ReferringComponent>({341, "ReferringComponent"});
        RegisterClass<LookedUpAsset>({142, "LookedUpAsset"});
        RegisterScriptComponentClass();
    }
    void TearDown() override
    {
        // Unhooked first, so that what the base teardown prints no longer reaches Print.
        SetLogHook(nullptr);
        // What the collection released is gone; the fixture destroys the rest.
        std::erase_if(m_Objects, [](SceneObject* object) { return !IsLive(object); });
        // Without this the base teardown would be handed entities that the collection has already
        // destroyed.
        std::erase_if(m_Entities, [](Entity* entity) { return !IsLive(entity); });
        EntityFixture::TearDown();
    }
    // Compares the pointer as an address and does not read through it, since the object may be
    // gone. The recorded id must still lead to the same address. A pointer without a record counts
    // as live, so an object in the fixture's lists that a test expects to lose has to be in s_Ids.
    static bool IsLive(const SceneObject* object)
    {
        for (const auto& [live, id] : s_Ids)
        {
            if (live == object)
                return FindLiveObject(id) == object;
        }
        return true;
    }
    template <class T> T* Loose()
    {
        T* object = MakeLoose<T>();
        s_Ids.push_back({object, object->GetInstanceId()});
        return object;
    }
    Entity* SceneEntity(const char* name)
    {
        Entity* entity = MakeEntity(name);
        s_Ids.push_back({entity, entity->GetInstanceId()});
        return entity;
    }
    static bool Alive(InstanceId id) { return FindLiveObject(id) != nullptr; }
    // The count of the last summary line printed.
    static int UnloadedCount()
    {
        // Stays -1 when no summary was printed, so a missing line cannot pass for a count of 0.
        int count = -1;
        for (const std::string& line : s_Printed)
        {
            // The prefix is 10 characters long, so substr(10) starts at the number and stoi stops
            // at the space after it: "Unloading 4 unused objects (" gives 4. Later lines overwrite
            // earlier ones.
            if (line.rfind("Unloading ", 0) == 0 && line.find("unused objects (") != std::string::npos)
                count = std::stoi(line.substr(10));
        }
        return count;
    }
    static bool Print(int level, const char* format, va_list args)
    {
        if (level == kLogFormatPrintLevel)
        {
            // A longer message is cut to 511 characters and a terminator; UnloadedCount needs just
            // the start of the line.
            char line[512];
            std::vsnprintf(line, sizeof(line), format, args);
            s_Printed.push_back(line);
        }
        return false;
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        // The lists are static and outlive a test. Stale pairs could match the address of a new
        // object in IsLive, and a stale summary could be taken for this test's count.
        s_Printed.clear();
        s_Ids.clear();
        SetLogHook(&Print);
    }
    // Static because the hook is a plain function with no fixture instance to reach.
    static inline std::vector<std::string> s_Printed;
    static inline std::vector<std::pair<const SceneObject*, InstanceId>> s_Ids;
};

TEST_F(UnreferencedObjectsTest, AMaterialAndItsTextureLiveAsLongAsARendererRefersToThem)
{
    auto* texture = Loose<ProbeTexture>();
    auto* material = Loose<ReferringAsset>();
    material->target = texture->GetInstanceId();
    auto* unused = Loose<ProbeTexture>();
    Entity* entity = SceneEntity("renderer");
    auto* renderer = Make<ReferringComponent>();
    entity->AddComponent(renderer);
    renderer->target = material->GetInstanceId();
    // The ids are copied now, because a collected object can no longer be asked for its id.
    const InstanceId textureId = texture->GetInstanceId();
    const InstanceId materialId = material->GetInstanceId();
    const InstanceId unusedId = unused->GetInstanceId();
    {
        LogCapture log;
        CollectUnreferencedObjects(0);
        // Just the unused texture goes: the chain from entity to component to material to texture
        // is unbroken.
        EXPECT_EQ(UnloadedCount(), 1);
    }
    EXPECT_TRUE(Alive(textureId));
    EXPECT_TRUE(Alive(materialId));
    EXPECT_FALSE(Alive(unusedId));
    EXPECT_TRUE(Alive(entity->GetInstanceId())) << "scene entities are never collected here";

    // The component goes with its entity, which removes the last reference to the material. The
    // texture is then referred to by an unreferenced object alone, and one collection must release
    // both, hence the count of 2.
    DestroyObjectWithChecks(entity, false);
    LogCapture log;
    CollectUnreferencedObjects(0);
    EXPECT_EQ(UnloadedCount(), 2);
    EXPECT_FALSE(Alive(textureId));
    EXPECT_FALSE(Alive(materialId));
}

TEST_F(UnreferencedObjectsTest, KeptLookedUpAndSceneObjectsSurviveWithoutReferences)
{
    auto* kept = Loose<ProbeTexture>();
    kept->SetVisibilityFlags(kKeepWithoutReferencesVisibilityBit);
    auto* lookedUp = Loose<LookedUpAsset>();
    lookedUp->SetPersistent(true);
    Entity* entity = SceneEntity("bare");
    // A keep-bit asset is a root: what it refers to stays too.
    auto* keptMaterial = Loose<ReferringAsset>();
    keptMaterial->SetVisibilityFlags(kKeepWithoutReferencesVisibilityBit);
    auto* texture = Loose<ProbeTexture>();
    keptMaterial->target = texture->GetInstanceId();

    LogCapture log;
    CollectUnreferencedObjects(0);
    // 0 and not -1: the summary is printed even when nothing is released.
    EXPECT_EQ(UnloadedCount(), 0);
    for (const SceneObject* object : std::initializer_list<const SceneObject*>{
             kept, lookedUp, entity, entity->GetTransform(), keptMaterial, texture})
        EXPECT_TRUE(Alive(object->GetInstanceId())) << object->GetTypeName();
    lookedUp->SetPersistent(false);
}

TEST_F(UnreferencedObjectsTest, StoredEntitiesGoWithTheirComponentsUnlessSomethingRefersToThem)
{
    auto storedEntity = [&](const char* name) {
        Entity* entity = SceneEntity(name);
        auto* component = Make<ReferringComponent>();
        entity->AddComponent(component);
        // Recorded by hand, because Make knows nothing of s_Ids.
        s_Ids.push_back({component, component->GetInstanceId()});
        // An entity that is not persistent survives without references, as "bare" does in the test
        // above, so the whole group is switched over.
        for (SceneObject* object : {static_cast<SceneObject*>(entity), static_cast<SceneObject*>(component),
                                    static_cast<SceneObject*>(entity->GetTransform())})
            object->SetPersistent(true);
        return entity;
    };
    Entity* unreferenced = storedEntity("unreferenced");
    Entity* referenced = storedEntity("referenced");
    const InstanceId goneComponent = unreferenced->GetComponentAtIndex(1)->GetInstanceId();
    const InstanceId keptComponent = referenced->GetComponentAtIndex(1)->GetInstanceId();
    const InstanceId keptTransform = referenced->GetTransform()->GetInstanceId();
    const InstanceId goneEntity = unreferenced->GetInstanceId();
    Entity* scene = SceneEntity("scene");
    auto* holder = Make<ReferringComponent>();
    scene->AddComponent(holder);
    // The holder sits on a scene entity and refers to the stored entity alone. The component and
    // transform of that entity must survive through it.
    holder->target = referenced->GetInstanceId();
    // A script component outside any entity that nothing refers to goes too.
    auto* script = Loose<ScriptComponent>();
    const InstanceId scriptId = script->GetInstanceId();

    LogCapture log;
    CollectUnreferencedObjects(0);
    // The unreferenced entity, its transform and its added component make 3, and the loose script
    // component makes 4.
    EXPECT_EQ(UnloadedCount(), 4);
    EXPECT_FALSE(Alive(goneEntity));
    EXPECT_FALSE(Alive(goneComponent));
    EXPECT_FALSE(Alive(scriptId));
    EXPECT_TRUE(Alive(referenced->GetInstanceId()));
    EXPECT_TRUE(Alive(keptComponent));
    EXPECT_TRUE(Alive(keptTransform));
    // Undone for the survivors alone; the released group must not be touched any more.
    for (SceneObject* object : std::initializer_list<SceneObject*>{
             referenced, referenced->GetComponentAtIndex(0), referenced->GetComponentAtIndex(1)})
        object->SetPersistent(false);
}

// The handlers are plain functions, so they exchange data with the test through these globals.
InstanceId g_MarkedByHandler = 0;
ProbeTexture* g_MadeByHandler = nullptr;

void MarkOne(ObjectMarkingTable* table)
{
    MarkEntryDirtyByKey(g_MarkedByHandler, table);
}

void MakeOneWhileMarking(ObjectMarkingTable*)
{
    g_MadeByHandler = static_cast<ProbeTexture*>(
        CreateObjectOfType(ProbeTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

TEST_F(UnreferencedObjectsTest, HandlersOfTheMarkingEventAddRootsAndAChangedCountIsLogged)
{
    auto* byHandler = Loose<ReferringAsset>();
    auto* reached = Loose<ProbeTexture>();
    // The handler marks byHandler and not this texture, which therefore survives only if marking
    // goes on through the reference.
    byHandler->target = reached->GetInstanceId();
    auto* unused = Loose<ProbeTexture>();
    const InstanceId unusedId = unused->GetInstanceId();
    g_MarkedByHandler = byHandler->GetInstanceId();
    CallbackList& list = GetEventCallbackLists().lists[kObjectMarkingEventList];
    list.Register(&MarkOne, nullptr);
    list.Register(&MakeOneWhileMarking, nullptr);
    LogCapture log;
    CollectUnreferencedObjects(0);
    // Unregistered before the checks, because a failing ASSERT_NE leaves the test at once and the
    // handlers would stay in the shared list.
    list.Unregister(&MarkOne);
    list.Unregister(&MakeOneWhileMarking);

    EXPECT_TRUE(Alive(byHandler->GetInstanceId()));
    EXPECT_TRUE(Alive(reached->GetInstanceId()));
    EXPECT_FALSE(Alive(unusedId)) << "the sweep still runs";
    ASSERT_NE(g_MadeByHandler, nullptr);
    EXPECT_TRUE(Alive(g_MadeByHandler->GetInstanceId())) << "not in the table built at the start";
    // Created without Make or Loose, so the fixture must be told of it to destroy it.
    m_Objects.push_back(g_MadeByHandler);
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || (record.line == kObjectCountChangedWhileMarkingLine && record.mode == 1u);
    EXPECT_TRUE(logged);
}

TEST(UnreferencedObjectClassesTest, SixteenLeafClassesAreNeverTraversed)
{
    int leaves = 0;
    // Each false answer adds 1. The range also covers the ids 340 and 341 of the test classes, so
    // treating one of them as a leaf would change the count.
    for (int32_t id = 0; id < 400; ++id)
        leaves += !IsTraversedClass(id);
    EXPECT_EQ(leaves, 16);
    EXPECT_FALSE(IsTraversedClass(28));
    EXPECT_FALSE(IsTraversedClass(142));
    EXPECT_TRUE(IsTraversedClass(21));
    EXPECT_TRUE(IsTraversedClass(114));
}

} // namespace
