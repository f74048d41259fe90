/*
 * Checks how a projector corrects its settings, finds its place in the draw order, builds its
 * matrices and draws its material over the objects it reaches. The drawing tests fill a queue with
 * receivers through AddNode, then Prepare lets the projector append an extra node that carries a
 * callback, and DrawExtraNode runs that callback. Prepare must have succeeded first, because
 * DrawExtraNode takes the last node of the queue as the projector's. Receiver draws end up in the
 * global g_Draws as pairs of node and sub-mesh. The queue holds a reference to the material's
 * property state from Prepare until it is cleared.
 */
#include "gfx/projector/Projector.h"

#include "core/memory/NewTagged.h"
#include "gfx/materials/MaterialFixture.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

// A renderable that only answers its layer.
class LayerRenderable : public RenderableBase
{
public:
    explicit LayerRenderable(int32_t layer) : RenderableBase(0), m_Layer(layer) {}
    int32_t GetLayer() const override { return m_Layer; }

private:
    int32_t m_Layer;
};

// (node, sub-mesh) of every receiver draw.
std::vector<std::pair<uint32_t, uint32_t>> g_Draws;

void RecordDraw(const DrawNode*, uint32_t nodeIndex, const uint32_t*, uint32_t subset)
{
    g_Draws.emplace_back(nodeIndex, subset);
}

// Transforms the point with w = 1 and returns the result before the division by w, so callers can
// test clip space directly or divide themselves.
Vector4 Apply(const Matrix4x4& m, const Vector3& p)
{
    Vector4 out;
    for (int r = 0; r < 4; ++r)
        out[r] = m.Get(r, 0) * p.x + m.Get(r, 1) * p.y + m.Get(r, 2) * p.z + m.Get(r, 3);
    return out;
}

class ProjectorTest : public MaterialTest
{
protected:
    static void RegisterProjectorClasses()
    {
        RegisterMaterialClasses();
        RegisterComponentClass();
        RegisterBehaviourClass();
        RegisterClass<Projector>({kProjectorClassId, "Projector"});
    }
    void SetUp() override
    {
        SetUpMaterialsWith(&RegisterProjectorClasses);
        SetThreadGraphicsDevice(&device);
        projector = static_cast<Projector*>(
            CreateObjectOfType(Projector::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The list is a global and would otherwise still hold the draws of the test before.
        g_Draws.clear();
    }
    void TearDown() override
    {
        // Clearing the queue gives back the material state it references, so this comes before the
        // materials are torn down.
        queue.Clear();
        // The camera manager keeps a pointer to an attached projector, so it is taken off the list
        // before it is destroyed. This runs for every test, attached or not.
        GetCameraManager().UnregisterExtraDrawSource(projector);
        DestroySceneObject(projector);
        // The passes go while the device that made their programs is there.
        for (SubShader* sub : m_Subs)
            while (!sub->passes.empty())
                sub->RemovePassAt(0);
        // Gives back the fixture's own reference to each pass, after the sub-shaders have dropped
        // theirs.
        for (ShaderPass* pass : m_Passes)
            pass->Release();
        ForgetShaderInMaterialsNow(nullptr);
        SetThreadGraphicsDevice(nullptr);
        MaterialTest::TearDown();
    }

    // A material whose shader's first sub-shader has `count` passes that apply.
    Material* DrawingMaterial(int32_t count, ShaderTagMap tags = {})
    {
        Material* material = MakeMaterial(PropertyShader("Props", std::move(tags)));
        SubShader* sub = material->GetShader()->GetRuntimeShader()->GetSubShaders().front();
        // The shader's own passes are taken out so that exactly `count` passes of the test's
        // making remain. The number of draws per receiver follows from that count.
        while (!sub->passes.empty())
            sub->RemovePassAt(0);
        m_Subs.push_back(sub);
        for (int32_t i = 0; i < count; ++i)
        {
            auto* pass = MakeOneByteProgramPass(material->GetShader(), "Props", m_Ids);
            // The extra reference keeps the pass alive when TearDown takes it out of its
            // sub-shader; the Release there balances it.
            pass->AddReference();
            m_Passes.push_back(pass);
            sub->AppendPass(pass);
        }
        return material;
    }
    // A visible node with bounds around the point, drawn by its own mesh.
    DrawNode& AddNode(const Vector3& center, int32_t layer = 0, int32_t materials = 1, Material* each = nullptr)
    {
        DrawNode& node = queue.GetNode(queue.AppendNode());
        node.worldMatrix.SetTranslate(center);
        node.worldBounds = AABB(center, Vector3(0.1f, 0.1f, 0.1f));
        // This flag marks a node with a mesh of its own. Tests that want a part of a combined mesh
        // clear it and set the sub-mesh range instead.
        node.drawFlags = kDrawNodeNotStaticBatched;
        node.drawCallback = &RecordDraw;
        // The node keeps only a raw pointer. The vector holds unique pointers, so the renderable
        // stays where it is when the vector grows.
        renderables.push_back(std::make_unique<LayerRenderable>(layer));
        node.renderable = renderables.back().get();
        node.materialCount = materials;
        // The slots live in the queue's own memory, so they are not freed here. Each one gets the
        // same state, or null when no material is passed.
        node.materials = static_cast<DrawNodeMaterialSlot*>(
            queue.AllocateChunkMemory(uint32_t(sizeof(DrawNodeMaterialSlot)) * uint32_t(materials)));
        for (int32_t m = 0; m < materials; ++m)
            node.materials[m] = {each ? each->GetState() : nullptr, -1};
        return node;
    }
    // The node count is taken before the projector appends its own node, so it covers the
    // receivers alone.
    bool Prepare() { return projector->AddExtraDrawNode(camera, queue, queue.GetNodeCount(), 2501); }
    void DrawExtraNode()
    {
        const uint32_t last = queue.GetNodeCount() - 1;
        const DrawNode& node = queue.nodes[last];
        // The callback is valid only for this kind of extra node, so a different kind stops the
        // helper before the call.
        ASSERT_EQ(node.extraKind, kDrawNodeExtraWithCallback);
        node.extraCallback(queue.nodes.data(), node.extraQueue, last, global);
    }

    RecordingGraphicsDevice device;
    ShaderGlobalState global;
    Projector* projector = nullptr;
    DrawNodeQueue queue;
    CameraView camera;
    std::vector<std::unique_ptr<LayerRenderable>> renderables;
    std::vector<ShaderPass*> m_Passes;
    std::vector<SubShader*> m_Subs;
    ShaderPropertyIdSet m_Ids{MemoryCategory(20)};
};

} // namespace

TEST_F(ProjectorTest, CheckedValuesKeepTheVolumeOpen)
{
    projector->orthographic = true;
    projector->nearClip = 2.0f;
    projector->farClip = 2.0f;
    projector->aspectRatio = 0.0f;
    projector->fieldOfView = -1.0e-7f;
    projector->orthographicSize = 3.0f;
    // Near and far are both 2, so far moves out by the minimum gap. An aspect of 0 becomes the
    // positive replacement, while a view angle of -1e-7 keeps its sign and becomes the negative
    // one. The size of 3 is large enough to stay.
    projector->CheckConsistency();
    EXPECT_FLOAT_EQ(projector->farClip, 2.0f + kProjectorMinimumGap);
    EXPECT_EQ(projector->aspectRatio, kProjectorReplacementMagnitude);
    EXPECT_EQ(projector->fieldOfView, -kProjectorReplacementMagnitude);
    EXPECT_EQ(projector->orthographicSize, 3.0f);

    projector->orthographic = false;
    projector->nearClip = 0.0f;
    projector->farClip = -5.0f;
    // Near is raised from 0 to its minimum first, and far is then placed one gap beyond the raised
    // near value. In the other order far could end up too close.
    projector->CheckConsistency();
    EXPECT_EQ(projector->nearClip, kProjectorMinimumNear);
    EXPECT_FLOAT_EQ(projector->farClip, kProjectorMinimumNear + kProjectorMinimumGap);
}

TEST_F(ProjectorTest, TheSortValueIsTheMaterialsQueueWithTheGeometryQueueAndNoMaterialAs2501)
{
    EXPECT_EQ(projector->GetSortValue(), kProjectorDefaultQueue);
    Material* material = MakeMaterial(PropertyShader());
    projector->material = material->GetInstanceId();
    // Only a queue of exactly 2000 is moved to 2501; the neighbouring 1999 and the later 3000 are
    // kept.
    for (const auto& [queueValue, sorted] : {std::pair{2000, 2501}, std::pair{3000, 3000}, std::pair{1999, 1999}})
    {
        material->SetRenderQueue(queueValue);
        EXPECT_EQ(projector->GetSortValue(), sorted) << queueValue;
    }
    projector->AttachToUpdater();
    // The second call must not add a second source, or the projector would be listed twice.
    projector->AttachToUpdater();
    ASSERT_EQ(GetCameraManager().GetExtraDrawSources().size(), 1u);
    // The source was registered with the sort value of that moment: 1999, the last queue value set
    // by the loop.
    EXPECT_EQ(GetCameraManager().GetExtraDrawSources()[0].key, 1999);
    projector->DetachFromUpdater();
    EXPECT_TRUE(GetCameraManager().GetExtraDrawSources().empty());
}

TEST_F(ProjectorTest, TheMatricesMapTheAxisToTheTextureCentreAndDepthToDistanceAndRange)
{
    projector->nearClip = 1.0f;
    projector->farClip = 11.0f;
    for (bool orthographic : {false, true})
    {
        projector->orthographic = orthographic;
        ProjectorMatrices m;
        projector->ComputeMatrices(m);
        // Depth 6 lies on the axis halfway between the planes at 1 and 11. The division by w below
        // is what lets one check serve both the perspective and the orthographic matrix.
        const Vector4 t = Apply(m.texture, Vector3(0, 0, 6));
        EXPECT_NEAR(t.x / t.w, 0.5f, 1e-5f) << orthographic;
        EXPECT_NEAR(t.y / t.w, 0.5f, 1e-5f) << orthographic;
        // Distance is depth over the far plane, 6 / 11 = 0.545, whereas the clip range runs from 0
        // at the near plane to 1 at the far plane.
        EXPECT_NEAR(Apply(m.distance, Vector3(0, 0, 6)).x, 6.0f / 11.0f, 1e-5f);
        EXPECT_NEAR(Apply(m.clipRange, Vector3(0, 0, 1)).x, 0.0f, 1e-5f);
        EXPECT_NEAR(Apply(m.clipRange, Vector3(0, 0, 11)).x, 1.0f, 1e-5f);
        // In front of the projector the clip volume holds the point, behind it not.
        const Vector4 inside = Apply(m.clip, Vector3(0, 0, 6));
        EXPECT_LT(std::fabs(inside.z), inside.w);
        const Vector4 behind = Apply(m.clip, Vector3(0, 0, -6));
        // Behind the projector either the depth leaves the range from -w to w or w is not
        // positive. Both are tested together because the two projections may fail in different
        // ways.
        EXPECT_FALSE(std::fabs(behind.z) < behind.w && behind.w > 0);
    }
}

TEST_F(ProjectorTest, ReceiversAreTheVisibleNodesInsideTheVolumeOffTheIgnoredLayers)
{
    // Bit 4 stands for layer 4. Of the three nodes added next only the first can receive: the
    // second is on that layer and the third lies behind the projector.
    projector->ignoreLayers = 1u << 4;
    AddNode(Vector3(0, 0, 5));
    AddNode(Vector3(0, 0, 6), 4);
    AddNode(Vector3(0, 0, -5));
    // Without a material nothing is drawn.
    EXPECT_FALSE(Prepare());
    Material* material = DrawingMaterial(1);
    projector->material = material->GetInstanceId();
    // A camera that does not see the projector's layer, or whose exclusion resolves, draws no projector.
    camera.visibleLayerMask = ~1u;
    EXPECT_FALSE(Prepare());
    camera.visibleLayerMask = ~0u;
    // The state may not exist before the first successful Prepare. A new state starts with one
    // reference, hence the max with 1 below, plus one more for the queue.
    const int32_t references = material->GetState() ? material->GetState()->GetReferenceCount() : 0;
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(queue.extraCount, 1u);
    // The three receivers take the indices 0 to 2, so the projector's node is number 3.
    EXPECT_EQ(queue.nodes[3].extraQueue, 2501);
    EXPECT_EQ(material->GetState()->GetReferenceCount(), std::max(references, 1) + 1);
    DrawExtraNode();
    EXPECT_EQ(g_Draws, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
    // The receiver's texture coordinates come from the projector's matrix times its world matrix.
    ProjectorMatrices m;
    projector->ComputeMatrices(m);
    const int32_t position = global.sheet.FindPosition(kPropertyMatrix, ShaderPropertyName(kProjectorMatrixName).index);
    ASSERT_GE(position, 0);
    // The texture matrix takes world positions, so the receiver's world matrix is applied first
    // and stands on the right.
    const Matrix4x4 expected = m.texture * queue.nodes[0].worldMatrix;
    const Matrix4x4 stored = global.sheet.GetMatrix(position);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(stored[i], expected[i]) << i;
    // Clearing the queue gives back the property state.
    const int32_t held = material->GetState()->GetReferenceCount();
    queue.Clear();
    EXPECT_EQ(material->GetState()->GetReferenceCount(), held - 1);
}

TEST_F(ProjectorTest, EveryPassDrawsEachMaterialsSubMeshSkippingEmptyBatchRangesAndRefusingShaders)
{
    Material* material = DrawingMaterial(2);
    projector->material = material->GetInstanceId();
    ShaderTagMap refusing;
    refusing[ShaderTagRegistry::Intern(kNoProjectorTag)] = ShaderTagRegistry::Intern(kNoProjectorTagValue);
    Material* refuser = MakeMaterial(PropertyShader("Refuser", refusing));
    // AddNode stores the result of GetState, so the properties are built beforehand to have a
    // state to store.
    refuser->BuildProperties();
    Material* plain = MakeMaterial(PropertyShader("Plain"));
    plain->BuildProperties();

    // Own mesh: the material index is the sub-mesh.
    AddNode(Vector3(0, 0, 5), 0, 2, plain);
    // Part of a combined mesh: sub-meshes 3 and 4, the third material on the last.
    DrawNode& batched = AddNode(Vector3(0, 0, 5), 0, 3, plain);
    batched.drawFlags = 0;
    // Materials map to sub-meshes from 3 on: the first gives 3, the second 4, and the third would
    // give 5 but is held at the last one, 4.
    batched.firstSubmesh = 3;
    batched.submeshCount = 2;
    // Part of a combined mesh with no sub-mesh of it: skipped.
    DrawNode& empty = AddNode(Vector3(0, 0, 5), 0, 1, plain);
    empty.drawFlags = 0;
    empty.submeshCount = 0;
    // A material whose shader keeps projectors off.
    AddNode(Vector3(0, 0, 5), 0, 1, refuser);
    ASSERT_TRUE(Prepare());
    device.ClearCalls();
    DrawExtraNode();
    // Per receiver, each pass draws every material in order.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 3},
                                                                 {1, 4}, {1, 4}, {1, 3}, {1, 4}, {1, 4}};
    // Node 0 has two materials and node 1 three, each drawn in two passes: 4 + 6 = 10 draws. A
    // pass runs through all materials of a receiver before the next pass starts.
    EXPECT_EQ(g_Draws, expected);
    // The world matrix of every receiver not skipped, and the view and projection put back at the end.
    EXPECT_EQ(device.Count("SetWorldMatrixWithKind"), 3u);
    const auto calls = device.Calls();
    std::vector<std::string> last;
    // The other device calls are filtered out so that the order of the last view and projection
    // changes can be checked on its own.
    for (const auto& call : calls)
        if (call.name == "SetViewMatrix" || call.name == "SetProjectionMatrix")
            last.push_back(call.name);
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(last[last.size() - 2], "SetProjectionMatrix");
    EXPECT_EQ(last.back(), "SetViewMatrix");
    // An index far past the range is held at the last sub-mesh, 3 + 2 - 1 = 4.
    EXPECT_EQ(ProjectedSubmesh(queue.nodes[1], 7), 4u);
    EXPECT_TRUE(ProjectorSkipsNode(queue.nodes[2]));
    EXPECT_FALSE(ProjectorSkipsNode(queue.nodes[0]));
}
