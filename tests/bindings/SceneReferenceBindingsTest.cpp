/*
 * Checks that the getters scripts use for scene references turn a stored id or pointer into the
 * right wrapper, and answer null when nothing can be found. The fixture first fills in class table
 * entries. Each test then creates native objects, stores references natively or through a setter
 * binding, reads them back through the getter and compares the native object behind the wrapper
 * with the one stored.
 */
#include "RenderingBindingsFixture.h"

#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareSource.h"
#include "scene/transform/Transform.h"
#include "bindings/SceneReferenceBindings.h"

namespace
{

class SceneReferenceTest : public RenderingBindingsTest
{
protected:
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        // Materials and transforms share one script class here, so the tests tell objects apart by
        // native pointer and not by script class.
        CoreScriptClassTable& core = EditCoreScriptClasses();
        core.MaterialClass = s_ObjectClass;
        core.TransformClass = s_ObjectClass;
    }
    template <class T> static T* Make()
    {
        // The cast is unchecked. It holds because the object is created from T's own type info.
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // An id that names no object, in memory or stored.
    static constexpr InstanceId kNoObject = 0x7FFFFF0;
};

TEST_F(SceneReferenceTest, RendererAndComponentReferencesComeBackAsWrappers)
{
    auto* renderer = Make<RigidMeshRenderer>();
    renderer->Reset();
    ScriptObject* self = Wrap(renderer);
    auto* root = Make<Transform>();
    auto* anchor = Make<Transform>();
    auto* volume = Make<Transform>();
    // Three different transforms are used so that a getter reading a neighbouring field would
    // return the wrong one.
    renderer->SetBatchRoot(root->GetInstanceId());
    renderer->SetLightingAnchor(anchor->GetInstanceId());
    renderer->SetProbeVolumeOverride(volume->GetInstanceId());
    EXPECT_EQ(Native<Transform>(RendererGetStaticBatchRoot(self)), root);
    EXPECT_EQ(Native<Transform>(RendererGetProbeAnchor(self)), anchor);
    EXPECT_EQ(Native<Transform>(RendererGetProbeVolumeOverride(self)), volume);
    // An id of 0 reads as null. It does not raise.
    renderer->SetBatchRoot(0);
    EXPECT_EQ(RendererGetStaticBatchRoot(self), nullptr);

    Mesh* mesh = Make<Mesh>();
    EXPECT_EQ(RigidMeshRendererGetSecondMesh(self), nullptr);
    RigidMeshRendererSetSecondMesh(self, Wrap(mesh));
    EXPECT_EQ(Native<Mesh>(RigidMeshRendererGetSecondMesh(self)), mesh);
    // The slot still held the mesh from the step before, so a null answer also shows that the old
    // mesh is gone.
    RigidMeshRendererSetSecondMesh(self, Wrap(root));
    EXPECT_EQ(RigidMeshRendererGetSecondMesh(self), nullptr) << "a transform is no mesh";

    auto* holder = Make<MeshHolder>();
    holder->SetMeshRef(mesh->GetInstanceId());
    EXPECT_EQ(Native<Mesh>(MeshHolderGetSharedMesh(Wrap(holder))), mesh);

    auto* flare = Make<FlareSource>();
    flare->Reset();
    auto* definition = Make<FlareDefinition>();
    EXPECT_EQ(FlareSourceGetFlare(Wrap(flare)), nullptr);
    flare->SetDefinition(definition);
    EXPECT_EQ(Native<FlareDefinition>(FlareSourceGetFlare(Wrap(flare))), definition);

    // A null reference on a live object returns null, but a wrapper with no native object behind
    // it raises. The braced list compiles only while these getters share one signature.
    for (auto get : {&RendererGetStaticBatchRoot, &RendererGetProbeAnchor, &RendererGetProbeVolumeOverride,
                     &RigidMeshRendererGetSecondMesh, &MeshHolderGetSharedMesh, &FlareSourceGetFlare})
        EXPECT_EQ(Raised([&] { get(NewWrapper()); }), kNullReference);
}

TEST_F(SceneReferenceTest, BonesAndMaterialsLeaveUnresolvedIdsNull)
{
    auto* skinned = Make<SkinnedRenderer>();
    skinned->Reset();
    auto* bone = Make<Transform>();
    // One live id, one that resolves to nothing and one zero. The array must still have three
    // entries, because dropping the dead ones would shift the bones that follow.
    DynamicArray<InstanceId> bones(MemoryCategory::Default);
    bones.PushBack(bone->GetInstanceId());
    bones.PushBack(kNoObject);
    bones.PushBack(0);
    skinned->SetBones(bones);
    ScriptObject* read = SkinnedRendererGetBoneArray(Wrap(skinned));
    ASSERT_EQ(GetScriptArrayLength(read), 3u);
    EXPECT_EQ(Native<Transform>(GetScriptArrayElementRef(read, 0)), bone);
    EXPECT_EQ(GetScriptArrayElementRef(read, 1), nullptr);
    EXPECT_EQ(GetScriptArrayElementRef(read, 2), nullptr);

    Shader* shader = BuildShader("Plain", {{"P"}});
    Material* material = CreateMaterialForShader(shader, 0);
    // Slot 0 gets an unresolvable id, slot 1 is left untouched and slot 2 gets the live material.
    // With the live one last, skipped entries would show up as a wrong position.
    skinned->SetMaterialCount(3);
    skinned->SetMaterialNoNotify(kNoObject, 0);
    skinned->SetMaterialNoNotify(material->GetInstanceId(), 2);
    ScriptObject* materials = RendererGetMaterialArray(Wrap(skinned));
    ASSERT_EQ(GetScriptArrayLength(materials), 3u);
    EXPECT_EQ(GetScriptArrayElementRef(materials, 0), nullptr);
    EXPECT_EQ(GetScriptArrayElementRef(materials, 1), nullptr);
    EXPECT_EQ(Native<Material>(GetScriptArrayElementRef(materials, 2)), material);
}

} // namespace
