/*
 * Checks the script calls that create, find, rename, merge and unload scenes, move entities into
 * them and read the build list. Scenes appear as integer handles, so a test takes a handle from
 * one call and passes it to the next, with 0 for no scene. Reading through an unknown handle gives
 * a neutral answer, while a manager call with a bad argument raises an exception that Raised or
 * RaisedClass reports. Some tests reach past the handles to native scenes and entities to set up a
 * state first.
 */
#include "ServiceBindingsFixture.h"

#include "resources/objects/ObjectDestruction.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"
#include "bindings/EntityBindings.h"
#include "bindings/SceneManagementBindings.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptObjects.h"

namespace
{

class SceneManagementBindingsTest : public ServiceBindingsTest
{
protected:
    // An empty class name means that nothing was raised. If creation fails, the check is reported
    // and the handle stays 0.
    int32_t Create(const char* name)
    {
        int32_t handle = 0;
        EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerCreateScene)(Text(name), &handle); }), "") << name;
        return handle;
    }
};

TEST_F(SceneManagementBindingsTest, HandleZeroAndUnknownHandlesReadAsNoScene)
{
    for (int32_t handle : {0, 12345})
    {
        EXPECT_EQ(SceneIsValid(handle), 0);
        EXPECT_EQ(SceneIsLoaded(handle), 0);
        EXPECT_EQ(SceneGetState(handle), 0);
        EXPECT_EQ(SceneGetBuildIndex(handle), -1);
        EXPECT_EQ(SceneGetRootCount(handle), 0);
        EXPECT_EQ(SceneGetName(handle), nullptr);
        // Nothing is compared here: the call only has to return without raising when there is no
        // scene to rename.
        SceneSetName(handle, Text("ignored"));
    }
}

TEST_F(SceneManagementBindingsTest, CreatingChecksTheNameAndAScriptMadeSceneTakesANewName)
{
    int32_t handle = -1;
    // A null name and an empty one are told apart by the exception class.
    EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerCreateScene)(nullptr, &handle); }), kArgumentNullException);
    EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerCreateScene)(Text(""), &handle); }), kArgumentException);
    const int32_t made = Create("Made");
    EXPECT_EQ(SceneIsValid(made), 1);
    EXPECT_EQ(SceneIsLoaded(made), 1);
    const auto again = Raised([&] { NATIVE(SceneManagerCreateScene)(Text("Made"), &handle); });
    EXPECT_EQ(again.first, kArgumentException);
    EXPECT_NE(again.second.find("Made"), std::string::npos);
    SceneSetName(made, Text("Renamed"));
    EXPECT_EQ(TextOf(SceneGetName(made)), "Renamed");

    // A scene read from a file keeps the name of its file.
    Scene* loaded = GetSceneManager()->FindByHandle(made);
    Hash128 zero;
    zero.Clear();
    // The path alone makes the scene count as one read from a file; no file is needed. The rename
    // that worked just above must now be refused, with the path in the message.
    loaded->SetPath("Assets/Levels/Cave.scene", zero);
    const auto rename = Raised([&] { NATIVE(SceneSetName)(made, Text("Other")); });
    EXPECT_EQ(rename.first, kInvalidOperationException);
    EXPECT_NE(rename.second.find("Assets/Levels/Cave.scene"), std::string::npos);
}

TEST_F(SceneManagementBindingsTest, SceneAtTheLoadedCountIsOutOfRangeNamingTheIndex)
{
    const int32_t first = Create("One");
    Create("Two");
    ASSERT_EQ(SceneManagerGetLoadedSceneCount(), 2);
    int32_t handle = 0;
    SceneManagerGetSceneAt(0, &handle);
    EXPECT_EQ(handle, first);
    // With two scenes the valid indexes are 0 and 1, so 2 is the first one past the end and -1
    // lies below the start.
    for (int32_t index : {2, -1})
    {
        const auto raised = Raised([&] { NATIVE(SceneManagerGetSceneAt)(index, &handle); });
        EXPECT_EQ(raised.first, kOutOfRangeException) << index;
        EXPECT_NE(raised.second.find(std::to_string(index)), std::string::npos) << raised.second;
    }
    // No path was added to the build list in this test, so even index 0 names nothing.
    EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerGetSceneByBuildIndex)(0, &handle); }), kArgumentException);
}

TEST_F(SceneManagementBindingsTest, MergingChecksBothScenesAndIntoItselfDoesNothing)
{
    const int32_t scene = Create("Alone");
    // Each argument is checked on its own: an unknown handle is refused in either position.
    EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerMergeScenes)(scene, 999); }), kArgumentException);
    EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerMergeScenes)(0, scene); }), kArgumentException);
    SceneManagerMergeScenes(scene, scene);
    EXPECT_EQ(SceneIsLoaded(scene), 1);
    EXPECT_EQ(SceneManagerGetLoadedSceneCount(), 1);
}

TEST_F(SceneManagementBindingsTest, UnloadingImmediatelyWhileObjectsActivateRaisesAndAMissingSceneRaises)
{
    Create("Gone");
    // Neither 0 nor 1, so the last check can tell that both refused calls left the output alone.
    uint8_t done = 7;
    const int32_t previous = ExchangeActivationMode(1);
    EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerUnloadScene)(Text("Gone"), -1, 1, &done); }), kInvalidOperationException);
    // Restored before the next call, so that call can fail only because of the missing scene name,
    // not because of activation.
    ExchangeActivationMode(previous);
    EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerUnloadScene)(Text("Nowhere"), -1, 1, &done); }), kArgumentException);
    EXPECT_EQ(done, 7);
}

TEST_F(SceneManagementBindingsTest, OnlyARootEntityMovesAndOnlyIntoAnExistingScene)
{
    const int32_t target = Create("Target");
    // Each entity gets a transform, since parenting below works on transforms.
    auto make = [](const char* name) {
        auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->SetName(name);
        entity->AddComponent(static_cast<Transform*>(
            CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
        return entity;
    };
    Entity* root = make("root");
    Entity* child = make("child");
    static_cast<Transform*>(child->GetTransform())->SetParent(static_cast<Transform*>(root->GetTransform()));
    auto wrap = [&](Entity* entity) {
        ScriptObject* wrapper = NewScriptObject(runtime.EngineObjectClass());
        SetScriptWrapperTarget(wrapper, entity);
        return wrapper;
    };
    EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerMoveEntityToScene)(wrap(child), target); }), kArgumentException);
    EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerMoveEntityToScene)(wrap(root), 0); }), kArgumentException);
    EXPECT_EQ(RaisedClass([&] { NATIVE(SceneManagerMoveEntityToScene)(nullptr, target); }), "System.NullReferenceException");
    // None of the three refused moves may have attached anything to the target.
    EXPECT_EQ(SceneGetRootCount(target), 0);
    SceneManagerMoveEntityToScene(wrap(root), target);
    EXPECT_EQ(SceneGetRootCount(target), 1);
    // The entity names its scene by the same handle.
    int32_t scene = 0;
    // The child was never moved itself; it reports the target because it follows its root. The
    // root count stays 1, since a child is not a root.
    EntityGetScene(wrap(child), &scene);
    EXPECT_EQ(scene, target);
    DestroyEntityHierarchy(root);
    EXPECT_EQ(SceneGetRootCount(target), 0);
}

TEST_F(SceneManagementBindingsTest, TheBuildListAnswersPathsAndIndexes)
{
    settings->AddScenePath("Assets/Main.scene");
    EXPECT_EQ(SceneManagerGetBuildSceneCount(), 1);
    EXPECT_EQ(TextOf(BuildSceneListGetPath(0)), "Assets/Main.scene");
    // Indexes on either side of the single entry give empty text and do not raise.
    EXPECT_EQ(TextOf(BuildSceneListGetPath(1)), "");
    EXPECT_EQ(TextOf(BuildSceneListGetPath(-1)), "");
    // The lookup takes the bare scene name: "Main" finds "Assets/Main.scene" at index 0, and a
    // name not in the list gives -1.
    EXPECT_EQ(BuildSceneListGetBuildIndex(Text("Main")), 0);
    EXPECT_EQ(BuildSceneListGetBuildIndex(Text("Other")), -1);
}

} // namespace
