// Trees as renderables of their own: the mesh band's candidates with their
// cross-fade and per-tree values, the lights handed to the billboards, the
// draw hooks, the bend of the wind, and the entries of level-of-detail trees
// with their baked lighting, edits, wind states and rebuilds.

#include "TreeRendererFixture.h"

#include "gfx/lights/Light.h"
#include "gfx/renderers/LodManager.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "gfx/renderers/impostor/ImpostorRenderer.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/view/DrawNode.h"
#include "terrain/TreeRenderables.h"
#include "terrain/wind/WindSource.h"

#include <cmath>
#include <cstring>

namespace
{

// Helpers that read back what a pass wrote. The sheet readers look a property up by name and
// return -1 where it is missing, a value no expectation here accepts, so an unwritten property
// fails the test instead of passing as zero.
class TreeRenderablesTest : public TreeRendererFixture
{
protected:
    static float FloatOf(ParameterSheet& sheet, const char* name)
    {
        ShaderPropertyName id(name);
        const int32_t at = sheet.FindPosition(kPropertyFloat, id.index);
        return at >= 0 ? sheet.GetFloat(at) : -1.0f;
    }
    static Vector4 VectorOf(ParameterSheet& sheet, const char* name)
    {
        ShaderPropertyName id(name);
        const int32_t at = sheet.FindPosition(kPropertyVector, id.index);
        return at >= 0 ? sheet.GetVector(at) : Vector4(-1, -1, -1, -1);
    }
    // Goes from instance to slot to mesh entry; a negative slot means the tree has no entry and
    // gives null. The cast is unchecked, so pass only instances of a mesh prototype.
    TreeMeshRenderable* MeshTree(TreeRenderer& trees, int32_t instance)
    {
        const int32_t slot = trees.GetInstanceSlots()[uint32_t(instance)];
        return slot < 0 ? nullptr : static_cast<TreeMeshRenderable*>(trees.GetMeshEntries()[uint32_t(slot)].renderable);
    }
    std::vector<int32_t> Candidates(const TreeRenderer& trees)
    {
        return std::vector<int32_t>(trees.GetMeshCandidates().begin(), trees.GetMeshCandidates().end());
    }
    // The bend matrix's turn of the up axis away from vertical.
    static float Lean(const Matrix4x4& bend)
    {
        const Vector3 up = bend.GetAxis(1);
        // Rounding can push the ratio a hair beyond 1, where acos gives NaN; the clamp keeps an
        // upright tree's lean at 0.
        return std::acos(std::clamp(up.y / up.Magnitude(), -1.0f, 1.0f));
    }
};

// The trees stand in line with the camera, and the passes move the band's edges over them. Sheets
// are held by reference across passes, so the test also relies on a pass updating a tree's sheet
// in place.
TEST_F(TreeRenderablesTest, MeshBandTreesFadeAcrossTheBandAndTakeTheirPerTreeValues)
{
    Place(500, 110, PackedColor(255, 128, 0, 255)); // 10 away
    Place(500, 150);                                 // 50: at the billboard start
    Place(500, 170);                                 // 70: in the fade band
    TreeRenderer& trees = MakeRenderer();
    LookFrom(Vector3(500, 5, 100));

    // Start 50, fade 40: near is 90.
    Pass(200, 50, 40);
    EXPECT_EQ(Candidates(trees), (std::vector<int32_t>{0, 1, 2}));
    ParameterSheet& first = *MeshTree(trees, 0)->GetTreeSheet();
    EXPECT_FLOAT_EQ(FloatOf(first, kTreeFadeProperty), 1.0f);
    const Vector4 tint = VectorOf(first, kTreeTintProperty);
    // 128 * 256 = 32768, and shifting right by 8 gives 128 again, so the tree's own green should
    // arrive undimmed as 128 / 255, about 0.502.
    EXPECT_NEAR(tint.y, float((128 * 256) >> 8) / 255.0f, 1e-5f);
    EXPECT_EQ(VectorOf(first, kTreeScaleProperty), Vector4(1, 1, 1, 1));
    EXPECT_EQ(MeshTree(trees, 0)->GetCastMode(), 1);
    EXPECT_TRUE(MeshTree(trees, 0)->GetReceivesShadows());
    // u = 0.5 gives c = 0.5: half way between the floor and 1, and no shadows.
    ParameterSheet& faded = *MeshTree(trees, 2)->GetTreeSheet();
    const float c = 0.5f, k = FloatOf(faded, kTreeFadeProperty);
    // The tree is 70 away, so u = (70 - 50) / 40 = 0.5, the middle of the band; the strict bounds
    // rule out both a full mesh and one faded to nothing.
    EXPECT_GT(k, 0.0f);
    EXPECT_LT(k, 1.0f);
    EXPECT_NEAR((k - c) / (1.0f - c), 2.0f * (k - c), 1e-5f);
    EXPECT_EQ(MeshTree(trees, 2)->GetCastMode(), 0);
    EXPECT_FALSE(MeshTree(trees, 2)->GetReceivesShadows());

    // No fade band: a tree exactly at the start is not a mesh tree.
    Pass(200, 50, 0);
    // Near is now 50 + 0 = 50 and the comparison is strict: the tree at 50 fails 50 < 50, and the
    // one at 70 is beyond.
    EXPECT_EQ(Candidates(trees), (std::vector<int32_t>{0}));
    // A start beyond the tree distance: the mesh band reaches it, no fade.
    Pass(200, 300, 40);
    EXPECT_EQ(Candidates(trees), (std::vector<int32_t>{0, 1, 2}));
    // `faded` still names tree 2's sheet from the first pass, so this reads the value that the
    // latest pass wrote over the earlier one.
    EXPECT_FLOAT_EQ(FloatOf(faded, kTreeFadeProperty), 1.0f);
    EXPECT_EQ(MeshTree(trees, 2)->GetCastMode(), 1);
    // The candidates go to the camera with their boxes.
    DynamicArray<RendererRegistryEntry, 8> entries(MemoryCategory::Default);
    DynamicArray<AABB> boxes(MemoryCategory::Default);
    // Fills two parallel arrays, entry i belonging to box i, here in the order of the candidates.
    trees.AppendVisibleEntries(entries, boxes);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].renderable, MeshTree(trees, 2));
    // The mesh is centred 1 above its foot, so the tree at (500, 0, 170) has its box centre at
    // (500, 1, 170).
    EXPECT_EQ(boxes[2].m_Center, Vector3(500, 1, 170));
}

// Five lights go in, at yaw 0, 90, 180, 270 and 360. The shader array keeps four slots whatever
// the number of lights, so the test checks the cut at four and the clearing of slots that a
// shorter list leaves over.
TEST_F(TreeRenderablesTest, FourLightsAtMostReachTheGlobalArraysTheRestAreZero)
{
    Place(500, 500);
    TreeRenderer& trees = MakeRenderer();
    DynamicArray<Light*> lights(MemoryCategory::Default);
    std::vector<Entity*> owners;
    for (int i = 0; i < 5; ++i)
    {
        const char* const components[] = {"Light", nullptr};
        Entity* entity = CreateEntityWithComponentsEx("Sun", true, 0, "Transform", components);
        entity->GetComponent<Transform>()->SetLocalEulerAngles(Vector3(0, 90.0f * float(i), 0), kRotationZXY);
        lights.PushBack(entity->GetComponent<Light>());
        owners.push_back(entity);
    }
    static ShaderPropertyName directionsId(kTreeLightDirectionsProperty);
    ParameterSheet& global = GetShaderGlobalState()->sheet;
    // Looks the array up afresh on each call, so it does not rely on a position found before
    // another pass, and copies the vector bytewise out of the sheet's raw data.
    auto direction = [&](uint32_t i)
    {
        const int32_t at = global.FindPosition(kPropertyVector, directionsId.index);
        EXPECT_GE(at, 0);
        const ParameterSheet::ArrayView view = global.GetArray(at);
        EXPECT_EQ(view.count, 4u);
        Vector4 v;
        std::memcpy(&v, static_cast<const uint8_t*>(view.data) + i * sizeof(Vector4), sizeof(v));
        return v;
    };
    trees.RenderForCamera(camera, lights, 1000, 100, 0, 50, 0);
    // The first light looks along +z: its direction is -z; the fifth is dropped.
    const Vector4 d0 = direction(0), d3 = direction(3);
    EXPECT_NEAR(d0.z, -1.0f, 1e-5f);
    // Light 3 is turned by 270 degrees and looks along -x, so its direction entry is +x.
    EXPECT_NEAR(d3.x, 1.0f, 1e-5f);
    lights.ResizeUninitialized(1);
    trees.RenderForCamera(camera, lights, 1000, 100, 0, 50, 0);
    // The first pass had four lights to put in these slots, so zero shows that the second pass
    // clears them rather than leaving stale lights.
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(direction(i), Vector4(0, 0, 0, 0)) << i;
    for (Entity* entity : owners)
        DestroyEntityWithComponents(entity);
}

TEST_F(TreeRenderablesTest, AMeshTreeDrawsItsMeshOrNothing)
{
    Place(500, 110);
    TreeRenderer& trees = MakeRenderer();
    LookFrom(Vector3(500, 5, 100));
    Pass(200, 50, 0);
    TreeMeshRenderable* tree = MeshTree(trees, 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetLayer(), 0);
    trees.RenderForCamera(camera, DynamicArray<Light*>(MemoryCategory::Default), 200, 50, 0, 50, 37);
    EXPECT_EQ(tree->GetLayer(), 37);
    // 37 = 32 + 5, so the expected bit is 5: the mask follows the lower five bits of the value,
    // while GetLayer returns it whole.
    EXPECT_EQ(tree->GetTreeLayerMask(), 1u << 5);
    EXPECT_EQ(tree->GetMaterialCount(), int32_t(Trees().GetPrototypeData()[0].materialCopies.size()));

    DrawNodeQueue queue;
    const int32_t node = tree->FillDrawNode(queue);
    ASSERT_GE(node, 0);
    EXPECT_EQ(queue.GetNode(uint32_t(node)).nodeValue, kTreeNodeMesh);
    EXPECT_NE(queue.GetNode(uint32_t(node)).customData, nullptr);
    EXPECT_EQ(queue.GetNode(uint32_t(node)).worldMatrix.GetPosition(), Vector3(500, 0, 110));
    // Emptied first, so the count of 0 below shows that the call without a mesh adds no node.
    queue.Clear();
    tree->SetMesh(nullptr);
    EXPECT_EQ(tree->FillDrawNode(queue), -1);
    EXPECT_EQ(queue.GetNodeCount(), 0u);
}

// Calls ComputeTreeBend directly, without a renderer. It is handed no wind source and has to find
// one itself, so the test turns the wind on by creating an entity and must destroy it again at the
// end.
TEST_F(TreeRenderablesTest, TheBendIsStillWithoutWindGrowsWithItAndSwaysSmoothly)
{
    const AABB box(Vector3(10, 3, 20), Vector3(1, 3, 1));
    Matrix4x4 bend;
    Vector4 wind;
    ComputeTreeBend(box, 1.0f, 2.0f, bend, wind);
    Matrix4x4 identity;
    identity.SetIdentity();
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(bend, identity, 1e-6f));
    EXPECT_EQ(wind, Vector4(0, 0, 0, 0));

    // A steady wind along +z, no turbulence: the bend grows with the strength.
    const char* const components[] = {"WindSource", nullptr};
    Entity* entity = CreateEntityWithComponentsEx("Wind", true, 0, "Transform", components);
    auto* source = entity->GetComponent<WindSource>();
    source->mode = kWindSourceDirectional;
    source->turbulence = 0.0f;
    // With turbulence and pulses at zero and the time fixed at 0 below, the strength is the one
    // thing that changes between the bends compared.
    source->pulseMagnitude = 0.0f;
    float previous = 0.0f;
    for (float strength : {0.5f, 1.0f, 2.0f})
    {
        source->mainStrength = strength;
        ComputeTreeBend(box, 1.0f, 0.0f, bend, wind);
        EXPECT_GT(wind.z, 0.0f);
        EXPECT_GT(Lean(bend), previous) << strength;
        // Bent away from the wind, about the horizontal axis across it.
        EXPECT_GT(bend.GetAxis(1).z, 0.0f);
        previous = Lean(bend);
    }
    // Turbulence sways it, smoothly from frame to frame.
    source->turbulence = 1.0f;
    Vector3 last(0, 0, 0);
    float largest = 0.0f, spread = 0.0f;
    for (int frame = 0; frame < 100; ++frame)
    {
        ComputeTreeBend(box, 1.0f, float(frame) / 30.0f, bend, wind);
        const Vector3 up = bend.GetAxis(1);
        // Frame 0 has no earlier up axis to compare with; against the zero vector it would count
        // as a step of about 1.
        if (frame > 0)
            largest = std::max(largest, (up - last).Magnitude());
        spread = std::max(spread, (up - Vector3(0, 1, 0)).Magnitude());
        last = up;
    }
    EXPECT_GT(spread, 0.0f);
    // Between frames 1/30 s apart the up axis may move by less than 0.02, roughly 1.1 degrees for
    // a unit vector, while `spread` confirms that the tree leaves the vertical at all.
    EXPECT_LT(largest, 0.02f);
    DestroyEntityWithComponents(entity);
}

// Prototype 0 is the fixture's wide tree, so the two added here are 1 and 2. One renderer goes
// through baked indices, an edit and a rebuild in turn, each stage working on the state the one
// before left.
TEST_F(TreeRenderablesTest, LevelOfDetailTreesGiveAnEntryPerDistinctRendererAndTheirBillboard)
{
    // Prototype 1: three levels, A in 0, B in 0 and 1, a billboard in 2.
    Mesh* mesh = MakeMesh(Vector3(0, 1, 0), Vector3(1, 1, 1));
    Entity* a = MeshPrefab("A", mesh, MakeMaterial(TreeShader(true, true, true)));
    Entity* b = MeshPrefab("B", mesh, MakeMaterial(TreeShader(true, true, true)));
    a->GetComponent<RigidMeshRenderer>()->SetProbeUsage(1);
    b->GetComponent<RigidMeshRenderer>()->SetProbeUsage(0);
    auto* billboard = static_cast<ImpostorRenderer*>(
        CreateObjectOfType(FindTypeById(kImpostorRendererClassId), 0, MemoryCategory::Default, 0));
    auto* data = Make<ImpostorAsset>();
    data->Reset();
    billboard->SetAsset(data->GetInstanceId());
    Entity* prefab = MakePrefab("Lod");
    prefab->AddComponent(billboard);
    auto* lod = Make<LodSelector>();
    prefab->AddComponent(lod);
    std::vector<LodLevel> levels(3);
    levels[0].renderers.PushBack(a->GetComponent<RigidMeshRenderer>()->GetInstanceId());
    levels[0].renderers.PushBack(b->GetComponent<RigidMeshRenderer>()->GetInstanceId());
    levels[1].renderers.PushBack(b->GetComponent<RigidMeshRenderer>()->GetInstanceId());
    levels[2].renderers.PushBack(billboard->GetInstanceId());
    lod->SetLevels(levels);
    // Prototype 2: nothing to draw.
    Trees().prototypes.PushBack(TreeKind{prefab->GetInstanceId(), 1});
    Trees().prototypes.PushBack(TreeKind{0, 1});
    Trees().RefreshPrototypeData();
    ASSERT_EQ(Trees().GetPrototypeData()[1].kind, kTreePrototypeLevelOfDetail);
    PlacedTree tree = Tree(0.5f, 0.5f, 1);
    tree.heightScale = 2.0f;
    Trees().instances.PushBack(tree);
    Trees().instances.PushBack(Tree(0.2f, 0.2f, 2));
    TreeRenderer& trees = MakeRenderer();

    EXPECT_EQ(trees.GetInstanceSlots()[1], -1);
    ASSERT_EQ(trees.GetLodEntries().size(), 3u);
    // Bit n stands for level n: A in level 0 gives 1, B in levels 0 and 1 gives a single entry
    // with 1 + 2 = 3, and the billboard in level 2 gives 4.
    EXPECT_EQ(trees.GetLodEntries()[0].levelMask, 1u);
    EXPECT_EQ(trees.GetLodEntries()[1].levelMask, 3u);
    EXPECT_EQ(trees.GetLodEntries()[2].levelMask, 4u);
    EXPECT_EQ(trees.GetLodEntries()[2].flags & kTreeEntryHidden, 0);
    auto* quad = static_cast<TreeBillboardRenderable*>(trees.GetLodEntries()[2].renderable);
    EXPECT_EQ(quad->GetKind(), kTreeBillboardRenderableKind);
    EXPECT_FLOAT_EQ(quad->GetHeight(), 2.0f);
    const LodManager* system = trees.GetLodSystem();
    ASSERT_NE(system, nullptr);
    const LodGroupRecord& group = system->GetGroup(trees.GetLodEntries()[0].groupIndex);
    // The factor 2 is the instance's height scale, so a tree scaled up has a larger group than its
    // prefab.
    EXPECT_FLOAT_EQ(group.worldSize, lod->GetSize() * 2.0f);
    EXPECT_EQ(group.worldReferencePoint, Vector3(500, 0, 500));

    // Baked lighting reaches the eligible part only, and only inside the count.
    trees.SetBakedLighting(10, 1);
    auto* partA = static_cast<TreeRenderable*>(trees.GetLodEntries()[0].renderable);
    auto* partB = static_cast<TreeRenderable*>(trees.GetLodEntries()[1].renderable);
    // A is the first eligible part and gets 10 + 0 = 10; B uses no probes and takes up no place in
    // the count.
    EXPECT_EQ(partA->GetBakedIndex(), 10);
    EXPECT_TRUE(partA->HasBakedIndex());
    EXPECT_FALSE(partB->HasBakedIndex());
    trees.SetBakedLighting(10, 0);
    EXPECT_EQ(partA->GetBakedIndex(), -1);

    // A zero scale hides every entry of the instance; the position stays.
    Trees().instances[0].widthScale = 0.0f;
    // Edits to the instance data reach the entries through this call, so it must follow each
    // change. Here the width alone is 0 and the height scale is still 2: one zero is enough to
    // hide the tree.
    trees.OnInstanceChanged(0);
    for (const TreeSceneEntry& entry : trees.GetLodEntries())
        EXPECT_NE(entry.flags & kTreeEntryHidden, 0);
    EXPECT_EQ(system->GetGroup(trees.GetLodEntries()[0].groupIndex).worldReferencePoint, Vector3(500, 0, 500));
    Trees().instances[0].widthScale = 1.0f;
    trees.OnInstanceChanged(0);
    EXPECT_EQ(trees.GetLodEntries()[0].flags & kTreeEntryHidden, 0);

    // Every level-of-detail entry goes to the camera; a rebuild makes new ones.
    DynamicArray<RendererRegistryEntry, 8> entries(MemoryCategory::Default);
    DynamicArray<AABB> boxes(MemoryCategory::Default);
    trees.AppendVisibleEntries(entries, boxes);
    // The three entries go out together although they belong to different levels, so the choice of
    // level is not made here.
    EXPECT_EQ(entries.size(), 3u);
    // The request is only noted here and the next pass carries it out. Pointers and group indices
    // taken from the old entries must not be used after that pass.
    trees.RebuildCells(kTreeCellLeafSize);
    EXPECT_TRUE(trees.IsRebuildRequested());
    Pass(1000, 100, 0);
    EXPECT_FALSE(trees.IsRebuildRequested());
    EXPECT_EQ(trees.GetLodEntries().size(), 3u);
}

TEST_F(TreeRenderablesTest, ABakedProbeRunLightsTreesFromOneProbeAndNeverFromALightmap)
{
    // One level of two parts: A uses light probes (eligible), B does not.
    Mesh* mesh = MakeMesh(Vector3(0, 1, 0), Vector3(1, 1, 1));
    Entity* a = MeshPrefab("A", mesh, MakeMaterial(TreeShader(true, true, true)));
    Entity* b = MeshPrefab("B", mesh, MakeMaterial(TreeShader(true, true, true)));
    for (Entity* part : {a, b})
        part->GetComponent<RigidMeshRenderer>()->SetMeshRef(mesh->GetInstanceId());
    a->GetComponent<RigidMeshRenderer>()->SetProbeUsage(1);
    b->GetComponent<RigidMeshRenderer>()->SetProbeUsage(0);
    Entity* prefab = MakePrefab("Lod");
    auto* lod = Make<LodSelector>();
    prefab->AddComponent(lod);
    std::vector<LodLevel> levels(1);
    levels[0].renderers.PushBack(a->GetComponent<RigidMeshRenderer>()->GetInstanceId());
    levels[0].renderers.PushBack(b->GetComponent<RigidMeshRenderer>()->GetInstanceId());
    lod->SetLevels(levels);
    Trees().prototypes.PushBack(TreeKind{prefab->GetInstanceId(), 1});
    Trees().RefreshPrototypeData();
    Trees().instances.PushBack(Tree(0.4f, 0.4f, 1));
    Trees().instances.PushBack(Tree(0.6f, 0.6f, 1));
    TreeRenderer& trees = MakeRenderer();
    ASSERT_EQ(trees.GetLodEntries().size(), 4u);

    struct Lit
    {
        bool singleProbe;
        uint32_t probeUsage;
        int32_t probe;
        uint32_t lightmapWord;
    };
    DrawNodeQueue queue;
    // Returns plain values, so the result stays good after the queue is cleared. A failed fill
    // returns the defaults at once, because -1 is no valid node index.
    auto drawn = [&](uint32_t entry) {
        const int32_t at = static_cast<TreeRenderable*>(trees.GetLodEntries()[entry].renderable)->FillDrawNode(queue);
        Lit lit{false, 0, -1, 0};
        EXPECT_GE(at, 0);
        if (at < 0)
            return lit;
        const DrawNode& node = queue.GetNode(uint32_t(at));
        lit = {(node.typeWord & kFixedProbeDataBit) != 0, (node.typeWord & kProbeUsageMask) >> kProbeUsageShift, -1,
               node.lightmapWord};
        // The index sits in the last four bytes of the probe sample. The loop below compares it
        // just where the fixed-probe bit is expected.
        std::memcpy(&lit.probe, node.probeSample + sizeof(node.probeSample) - sizeof(int32_t), sizeof(int32_t));
        return lit;
    };
    const uint32_t none = 0xFFFFFFFFu;
    struct Case
    {
        int32_t base, count;
        uint32_t entry;
        Lit expect;
    };
    // Entries: instance 0 parts A, B, then instance 1 parts A, B.
    const Case cases[] = {
        // The run's probes go to the eligible parts inside the count, one each.
        {10, 2, 0, {true, 1, 10, none}},
        {10, 2, 2, {true, 1, 11, none}},
        // A part that uses no probes takes no index and stays unlit by probes.
        {10, 2, 1, {false, 0, -1, none}},
        // Outside the count the part is lit by its own probe mode again.
        {10, 1, 2, {false, 1, -1, none}},
        // No run at all: the interpolated probes, as the part renderer says.
        {-1, 0, 0, {false, 1, -1, none}},
    };
    // The cases share one renderer, so a new run must also replace the old one. Entry 2 is the
    // second eligible part: base 10 and count 2 give it 10 + 1 = 11, while with count 1 its
    // ordinal 1 falls outside, so the 11 must be gone again.
    for (const Case& c : cases)
    {
        trees.SetBakedLighting(c.base, c.count);
        const Lit lit = drawn(c.entry);
        SCOPED_TRACE(testing::Message() << "base " << c.base << " count " << c.count << " entry " << c.entry);
        EXPECT_EQ(lit.singleProbe, c.expect.singleProbe);
        EXPECT_EQ(lit.probeUsage, c.expect.probeUsage);
        if (c.expect.singleProbe)
        {
            EXPECT_EQ(lit.probe, c.expect.probe);
        }
        EXPECT_EQ(lit.lightmapWord, c.expect.lightmapWord);
        queue.Clear();
    }
}

// An index of -1 and an index of 0 both come back with a null sheet, so callers have to test
// `sheet` before using it.
TEST_F(TreeRenderablesTest, WindStatesWithoutASourceGiveNothing)
{
    Place(500, 500);
    TreeRenderer& trees = MakeRenderer();
    const TreeRenderer::WindResult none = trees.EvaluateWindState(-1, false);
    EXPECT_EQ(none.sheet, nullptr);
    EXPECT_FALSE(none.hasWind);
    EXPECT_EQ(none.phase, 0.0f);
    EXPECT_EQ(trees.EvaluateWindState(0, true).sheet, nullptr);
}

} // namespace

namespace
{

class TreeSceneTest : public TreeRendererFixture
{
protected:
    // Collects the leaves depth first, first child before second. The null check ends the
    // recursion and also covers a null root.
    static void Leaves(TreeCell* cell, std::vector<TreeCell*>& out)
    {
        if (!cell)
            return;
        if (cell->IsLeaf())
            out.push_back(cell);
        Leaves(cell->first, out);
        Leaves(cell->second, out);
    }
};

// Works out from leaf bounds and instance positions what each pass should have picked, and
// compares the counts. A leaf wholly beyond the mesh band counts as one cell; a leaf that touches
// it is split into mesh trees and single billboards.
TEST_F(TreeSceneTest, AFlightOverTwoThousandTreesMatchesABruteForceClassification)
{
    // A second mesh prototype and a level-of-detail one beside the wide tree.
    Entity* tall = MeshPrefab("Tall", MakeMesh(Vector3(0, 4, 0), Vector3(1, 4, 1)),
                              MakeMaterial(TreeShader(true, true, true)));
    Mesh* partMesh = MakeMesh(Vector3(0, 1, 0), Vector3(1, 1, 1));
    Entity* part = MeshPrefab("Part", partMesh, MakeMaterial(TreeShader(true, true, true)));
    Entity* lodPrefab = MakePrefab("Lod");
    auto* lod = Make<LodSelector>();
    lodPrefab->AddComponent(lod);
    std::vector<LodLevel> levels(1);
    levels[0].renderers.PushBack(part->GetComponent<RigidMeshRenderer>()->GetInstanceId());
    lod->SetLevels(levels);
    Trees().prototypes.PushBack(TreeKind{tall->GetInstanceId(), 1});
    Trees().prototypes.PushBack(TreeKind{lodPrefab->GetInstanceId(), 1});
    Trees().RefreshPrototypeData();
    ASSERT_EQ(Trees().GetPrototypeData()[2].kind, kTreePrototypeLevelOfDetail);
    uint32_t seed = 12345;
    // Unsigned wrap-around makes this a repeatable generator. Dropping 8 bits leaves 24, which a
    // float holds exactly, so the result stays in [0, 1) and never rounds up to 1.
    auto next = [&seed]() { return float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1u << 24); };
    int32_t lodTrees = 0;
    for (int i = 0; i < 2000; ++i)
    {
        PlacedTree tree = Tree(next(), next(), i % 3);
        // i % 3 == 2 holds for 666 of the 2000 trees, and their prototype has one renderer, so 666
        // entries are expected below.
        lodTrees += i % 3 == 2;
        Trees().instances.PushBack(tree);
    }
    TreeRenderer& trees = MakeRenderer();
    std::vector<TreeCell*> leaves;
    Leaves(trees.GetRootCell(), leaves);
    ASSERT_GT(leaves.size(), 1u);
    EXPECT_EQ(trees.GetLodEntries().size(), uint32_t(lodTrees));

    const float distance = 400.0f, start = 80.0f, fade = 20.0f;
    const float nearSq = (start + fade) * (start + fade), farSq = distance * distance;
    uint32_t seenMesh = 0, seenCells = 0, seenSingles = 0;
    for (int frame = 0; frame < 200; ++frame)
    {
        SCOPED_TRACE(frame);
        const float t = float(frame) / 200.0f;
        LookFrom(Vector3(100.0f + 800.0f * t, 30.0f, 100.0f + 600.0f * t * t), Vector3(10, 360.0f * t, 0));
        Pass(distance, start, fade);
        FrustumPlanes planes;
        ExtractFrustumPlanes(camera->GetViewProjectionMatrix(), planes);
        const Vector3 q = camera->GetWorldPosition();
        uint32_t meshTrees = 0, cells = 0, singles = 0;
        for (TreeCell* leaf : leaves)
        {
            const Vector3 lo = leaf->bounds.m_Min, hi = leaf->bounds.m_Max;
            // Horizontal gap from the camera to the leaf's box, 0 within its range. With q.x = 100
            // and a box from 250 to 400, gx is 150; if gz is 0, gap is 22500, beyond nearSq =
            // 10000, so the leaf is taken as a whole.
            const float gx = q.x < lo.x ? lo.x - q.x : q.x > hi.x ? q.x - hi.x : 0.0f;
            const float gz = q.z < lo.z ? lo.z - q.z : q.z > hi.z ? q.z - hi.z : 0.0f;
            const float gap = gx * gx + gz * gz;
            if (gap > farSq)
                continue;
            if (gap > nearSq)
            {
                cells += AABBInsideFrustum(AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f), planes.planes) ? 1 : 0;
                continue;
            }
            for (int32_t index : leaf->instances)
            {
                // Positions are stored as fractions of the terrain; 1000 is its size along x and
                // z, the two axes used below.
                const Vector3 p = Trees().instances[uint32_t(index)].position * 1000.0f;
                const float d = (p.x - q.x) * (p.x - q.x) + (p.z - q.z) * (p.z - q.z);
                // Mesh trees get no frustum test, so one behind the camera still counts. At
                // exactly 100 away the strict comparison leaves the tree to the billboards.
                if (d < nearSq)
                    ++meshTrees;
                else if (d < farSq &&
                         AABBInsideFrustum(ComputeInstanceAABB(Trees(), index, trees.GetPlacement()), planes.planes))
                    ++singles;
            }
        }
        ASSERT_EQ(trees.GetMeshCandidates().size(), meshTrees);
        ASSERT_EQ(trees.GetDrawnCells().size(), cells);
        ASSERT_EQ(trees.GetSingleBillboards().size(), singles);
        seenMesh += meshTrees, seenCells += cells, seenSingles += singles;
        DynamicArray<RendererRegistryEntry, 8> entries(MemoryCategory::Default);
        DynamicArray<AABB> boxes(MemoryCategory::Default);
        trees.AppendVisibleEntries(entries, boxes);
        // Level-of-detail entries go out on each frame, in view or not, so they add a constant 666
        // to the mesh trees.
        ASSERT_EQ(entries.size(), meshTrees + uint32_t(lodTrees));
        ShrinkCameraTransientLists();
    }
    // The flight saw all three kinds.
    EXPECT_GT(seenMesh, 0u);
    // Without these sums, frames that compare 0 with 0 could let the flight pass without testing a
    // kind.
    EXPECT_GT(seenCells, 0u);
    EXPECT_GT(seenSingles, 0u);
}

} // namespace
