// The entity operations behind the scripts' component additions and entity
// creation, over the test script runtime: which classes are added, and every
// refusal logged with the entity's id and answered with null, never thrown.

#include "object/types/TypeRegistry.h"
#include "ScriptBindingsOver.h"
#include "TerrainClassesWorld.h"
#include "support/LogCapture.h"

#include "bindings/EntityBindings.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/Entity.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"

#include <string>

namespace
{

// Builds an entity that already has a transform, plus a script class Mover derived from the script
// component base, on top of a loaded script runtime. Tests act on the entity through its wrapper.
// Entities they make themselves go into a list that teardown destroys while the scripts are still
// open.
class EntityOperationsTest : public ScriptBindingsOver<TerrainClassesWorld>
{
protected:
    static constexpr const char* kManagedClasses[] = {"Entity", "Component", "Transform", "Terrain", "Gizmo"};

    void SetUp() override
    {
        TerrainClassesWorld::SetUp();
        ASSERT_TRUE(OpenScripts(kManagedClasses));
        ASSERT_EQ(LoadScripts(), 0);
        // Read only after the scripts are loaded. Mover is derived from this class, so a null here
        // has to stop the setup.
        scriptBase = CoreScriptClasses().ComponentScriptClass;
        ASSERT_NE(scriptBase, nullptr);
        mover = runtime.Class(engine, "Game", "Mover", scriptBase);
        entity = static_cast<Entity*>(
            CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // An entity created straight from its type gets its transform by hand. This is why later
        // attempts to add a Transform count as a second one and are refused.
        entity->AddComponent(static_cast<Component*>(
            CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
        self = Wrap(entity);
        ASSERT_NE(self, nullptr);
    }
    void TearDown() override
    {
        // Entities go before the scripts close, because their script components hold instances of
        // script classes.
        DestroyEntityWithComponents(entity);
        for (Entity* made : created)
            DestroyEntityWithComponents(made);
        CloseScripts();
        TerrainClassesWorld::TearDown();
    }
    ScriptObject* TypeOf(ScriptClass* klass) const { return GetScriptTypeObject(klass); }

    ScriptClass* scriptBase = nullptr;
    ScriptClass* mover = nullptr;
    Entity* entity = nullptr;
    ScriptObject* self = nullptr;
    // Tests add an entity here right after checking it for null, so that a later failed assertion
    // still leaves it to teardown.
    std::vector<Entity*> created;
};

TEST_F(EntityOperationsTest, AddingByTypeLogsEveryRefusalWithTheEntityAndAnswersNull)
{
    struct Case
    {
        const char* what;
        ScriptObject* type;
        bool added;
        // Tells the refusals apart: no class and a class without a native one log with 512, the
        // script base with 1, the second transform with 4. For the class that is added the value
        // is not compared.
        uint32_t mode;
        std::string mentions;
    };
    const Case cases[] = {
        {"no class", nullptr, false, 512, ""},
        {"the script base itself", TypeOf(scriptBase), false, 1, ""},
        {"a managed class with no native class", TypeOf(classes["Gizmo"]), false, 512, "Gizmo"},
        {"a native class", TypeOf(classes["Terrain"]), true, 0, ""},
        {"a second transform, refused", TypeOf(classes["Transform"]), false, 4, ""},
    };
    for (const Case& c : cases)
    {
        // A capture of its own for each case, so the single record expected below belongs to that
        // case.
        LogCapture log;
        ScriptObject* added = nullptr;
        EXPECT_EQ(Raised([&] { added = EntityAddComponentOfType(self, c.type); }), kNoRaise) << c.what;
        EXPECT_EQ(added != nullptr, c.added) << c.what;
        if (c.added)
        {
            EXPECT_TRUE(LogCapture::Records().empty()) << c.what;
            // A successful addition logs nothing, so there is no record for the checks below to
            // read.
            continue;
        }
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.what;
        EXPECT_EQ(LogCapture::Records()[0].mode, c.mode) << c.what;
        EXPECT_EQ(LogCapture::Records()[0].instanceId, entity->GetInstanceId()) << c.what;
        EXPECT_NE(LogCapture::Records()[0].message.find(c.mentions), std::string::npos) << c.what;
    }
    // The cases share one entity, so the terrain added by the fourth is still there after the
    // fifth was refused.
    EXPECT_NE(entity->GetComponent<Terrain>(), nullptr);
}

TEST_F(EntityOperationsTest, AScriptSubclassIsAddedAsAScriptComponentAndMadeKnown)
{
    // The class must be unknown at the start, or finding its record afterwards would not show that
    // the addition registered it.
    ASSERT_EQ(scripts->FindClassRecord(mover), nullptr);
    ScriptObject* added = EntityAddComponentOfType(self, TypeOf(mover));
    EXPECT_NE(scripts->FindClassRecord(mover), nullptr) << "registered on its first addition";
    ScriptComponent* script = nullptr;
    // The entity also has its transform, so the components are searched for the one that is a
    // script component.
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        if (ScriptComponent* found = AsScriptComponent(entity->GetComponentAtIndex(i)))
            script = found;
    ASSERT_NE(script, nullptr);
    // The native type is the general script component, id 114; which script it runs is told only
    // by its script class.
    EXPECT_EQ(script->GetClassTypeInfo()->persistentClassId, 114);
    EXPECT_EQ(script->GetScriptClass(), mover);
    EXPECT_NE(added, nullptr);
}

// The creation layer binds the script itself: any caller's script component
// wakes with its class, not only the bindings'.
TEST_F(EntityOperationsTest, TheCreationLayerBindsTheScriptClassBeforeTheWake)
{
    String message;
    // This calls the layer below the bindings, with the native class id and the script class as
    // separate arguments. A refusal would leave its reason in the message, so the message must
    // stay empty here.
    Component* added = AddComponentWithRequirements(entity, 114, mover, &message);
    ScriptComponent* script = AsScriptComponent(added);
    ASSERT_NE(script, nullptr) << message.c_str();
    EXPECT_EQ(script->GetScriptClass(), mover);
    EXPECT_NE(script->GetScriptObject(), nullptr) << "an instance of the class is made";
    EXPECT_TRUE(message.empty()) << message.c_str();
}

TEST_F(EntityOperationsTest, AddingByNameSkipsTheNamespaceAndLogsAnUnknownName)
{
    // Only the part after the dot is looked up, so this name finds Terrain.
    EXPECT_NE(EntityAddComponentByClassName(self, NewScriptString("GannetCore.Terrain")), nullptr);
    EXPECT_NE(entity->GetComponent<Terrain>(), nullptr);
    // The first name belongs to no class, while the second is a known class that the entity
    // already has. Both end the same way: null, and one record with mode 4 that names the class.
    for (const char* refused : {"NoSuchComponent", "Transform"})
    {
        LogCapture log;
        EXPECT_EQ(EntityAddComponentByClassName(self, NewScriptString(refused)), nullptr) << refused;
        ASSERT_EQ(LogCapture::Records().size(), 1u) << refused;
        EXPECT_EQ(LogCapture::Records()[0].mode, 4u);
        EXPECT_EQ(LogCapture::Records()[0].instanceId, entity->GetInstanceId());
        EXPECT_NE(LogCapture::Records()[0].message.find(refused), std::string::npos);
    }
}

TEST_F(EntityOperationsTest, ANullNameMakesAnEntityWithoutANameAndWithItsTransform)
{
    ScriptObject* wrapper = NewScriptObject(classes["Entity"]);
    // The wrapper starts without a native object; the call makes the entity and ties it to the
    // wrapper, from which it is read back below.
    EntityConstruct(wrapper, nullptr);
    auto* made = static_cast<Entity*>(GetScriptWrapperTarget(wrapper));
    ASSERT_NE(made, nullptr);
    created.push_back(made);
    EXPECT_STREQ(made->GetName(), "");
    EXPECT_EQ(made->GetComponentCount(), 1u);
    EXPECT_NE(made->GetComponent<Transform>(), nullptr);
}

// Without the built-in resources the primitive is still made, with its name
// and parts, and the missing mesh is named in an error; a kind outside 0..5
// makes nothing and raises the argument exception in the script.
TEST_F(EntityOperationsTest, APrimitiveWithoutItsBuiltinMeshIsMadeWithAnErrorAndAnUnknownKindIsRefused)
{
    {
        LogCapture log;
        // Kind 2 is the cylinder. The native function is called directly here, without the script
        // layer.
        Entity* made = CreatePrimitiveEntity(2);
        ASSERT_NE(made, nullptr);
        created.push_back(made);
        EXPECT_STREQ(made->GetName(), "Cylinder");
        EXPECT_TRUE(made->IsEffectivelyActive());
        ASSERT_NE(made->GetComponent<Transform>(), nullptr);
        ASSERT_NE(made->GetComponent<MeshHolder>(), nullptr);
        // A reference of 0 means no mesh: the holder is added even though its mesh was not found.
        EXPECT_EQ(made->GetComponent<MeshHolder>()->GetMeshRef(), 0);
        ASSERT_NE(made->GetComponent<RigidMeshRenderer>(), nullptr);
        EXPECT_EQ(made->GetComponent<RigidMeshRenderer>()->GetMaterialCount(), 1);
        bool named = false;
        // Other records may be logged along with the one about the mesh, so all of them are
        // searched and their number is not checked.
        for (const LogCapture::Record& r : LogCapture::Records())
            named = named || r.message.find("Cylinder.mesh") != std::string::npos;
        EXPECT_TRUE(named);
    }
    // The nearest values on either side of the valid range 0 to 5.
    for (const int32_t kind : {-1, 6})
    {
        SCOPED_TRACE(kind);
        EXPECT_EQ(CreatePrimitiveEntity(kind), nullptr);
        // The native function above only answers null. The raise belongs to the script-facing
        // function, which is called through its thunk as a script would reach it, and its message
        // must contain the refused number.
        const auto raised = Raised([&] { ScriptNativeThunk<&EntityCreatePrimitive>::Call(kind); });
        EXPECT_EQ(raised.first, "System.ArgumentException");
        EXPECT_NE(raised.second.find(std::to_string(kind)), std::string::npos) << raised.second;
    }
}

} // namespace
