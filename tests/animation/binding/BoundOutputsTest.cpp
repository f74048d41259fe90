/*
 * Checks how the outputs bound from a clip binding set reach the transforms and component fields
 * of a small scene, and how rigs, layers and controller parameters feed the same records. A test
 * makes a clip in memory, turns it into a binding set and binds that set below the root entity. It
 * then puts numbers into the default value array of the outputs and hands that same array to the
 * writers, so defaults and written values share storage. Sets and outputs recorded by the fixture
 * are freed in TearDown; a test that destroys outputs itself must not record them.
 */
#include "animation/binding/BoundOutputs.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/clips/ClipAsset.h"
#include "animation/definitions/BlendTree.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/RigDescription.h"
#include "animation/pose/ValueArray.h"
#include "core/hash/Crc32.h"
#include "object/serialize/TransferEntries.h"

#include "../../object/EntityTestSupport.h"
#include "../pose/PoseTestSupport.h"
#include "ArmRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A component with two animatable floats that counts the wakes caused by animation, so a test can
// tell one wake per target from one wake per changed field.
class Dial : public Component
{
    GANNET_CLASS(Dial, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The two floats are described to the layout pass alone; any other pass sees just the base
        // class part.
        if constexpr (std::is_same_v<Pass, TypeLayoutBuilder>)
        {
            for (int i = 0; i < 2; ++i)
            {
                // The tests build their keys from these two field names: m_A leads to value[0] and
                // m_B to value[1].
                pass.BeginField(i == 0 ? "m_A" : "m_B", kFloatTypeName, &value[i], 0);
                pass.SetByteSize(4);
                pass.EndField();
            }
        }
    }
    void WakeAfterLoad(int32_t mode) override
    {
        Component::WakeAfterLoad(mode);
        // Wakes in other modes are not counted, so the counter still stands at 0 when a test first
        // writes its outputs.
        if (mode == kAnimatedChangeWakeMode)
            ++animatedWakes;
    }
    float value[2] = {};
    int animatedWakes = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Dial)
constexpr int32_t kDialId = 322;

// Key for one transform property. The tests use attribute 1 for position, 2 for rotation and 3 for
// scale, which take 3, 4 and 3 curve values; path hash 0 is the root itself.
BindingKey TransformKey(uint32_t path, uint32_t attribute)
{
    BindingKey key;
    key.classId = 4;
    key.pathHash = path;
    key.attribute = attribute;
    return key;
}

class BoundOutputsTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        RegisterClass<Dial>({kDialId, "Dial"});
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        // Path hashes are CRC-32 values, so the table is built before a test hashes its first
        // path.
        BuildCrc32Table();
        StartPropertyBindingRegistry();
        root = MakeEntity("root");
        arm = MakeEntity("arm");
        hand = MakeEntity("hand");
        // A second child with the name of the first, so both have the path "arm/hand" and one
        // hash. It is parented after hand, which makes hand the first one met depth first; only
        // hand carries the dial.
        twin = MakeEntity("hand");
        Parent(root, arm);
        Parent(arm, hand);
        Parent(arm, twin);
        dial = Make<Dial>();
        hand->AddComponent(dial);
    }
    void TearDown() override
    {
        // Outputs go first, while the sets they were made from and the transforms they watch still
        // exist.
        for (BoundOutputSet* outputs : made)
            DestroyBoundOutputs(outputs, allocator);
        for (ClipBindingSet* set : sets)
            FreeClipBindingSet(set, allocator);
        StopPropertyBindingRegistry();
        EntityFixture::TearDown();
    }
    // One clip with the keys: `sampled` dense values, then the constants.
    ClipBindingSet* Set(std::vector<BindingKey> keys, uint32_t sampled, std::vector<float> constants)
    {
        // SetOfClip records the set for TearDown, so callers never free it.
        return SetOfClip(Clip(std::move(keys), sampled, std::move(constants)));
    }
    BoundOutputSet* Outputs(const ClipBindingSet& set, bool dropConstants = false)
    {
        // Binds with neither a rig nor a controller. Tests that need one of them call the create
        // function directly and record the result themselves.
        BoundOutputSet* outputs = CreateBoundOutputs(set, *TransformOf(root), nullptr, nullptr, dropConstants, allocator);
        made.push_back(outputs);
        return outputs;
    }
    static uint32_t Path(const char* path) { return CRC32OfString(path); }

    RigDescription* Rig(bool humanoidHand = false, int32_t rootNode = -1)
    {
        return MakeArmRig(allocator, humanoidHand, rootNode);
    }
    ClipBindingSet* SetOfClip(ClipAsset* clip, const ControllerDef* controller = nullptr)
    {
        InstanceId id = clip->GetInstanceId();
        ClipBindingSet* set = controller ? BuildClipBindingSet(&id, 1, controller, allocator)
                                         : BuildClipBindingSetWithoutController(&id, 1, allocator);
        sets.push_back(set);
        return set;
    }
    // Makes a clip whose keys take their curve values in order, the sampled ones first and then
    // the constants. With 3 sampled values and the keys scale, position, position, the scale takes
    // values 0 to 2 and the positions take constants 0 to 2 and 3 to 5.
    ClipAsset* Clip(std::vector<BindingKey> keys, uint32_t sampled, std::vector<float> constants = {},
                    bool motionCurves = false)
    {
        ClipAsset* clip = MakeLoose<ClipAsset>();
        for (const BindingKey& key : keys)
            clip->bindingConstants.genericBindings.PushBack(key);
        // The clip's records come from its own arena, so they do not show up in the live blocks of
        // the fixture's allocator.
        PagedBlobAllocator& arena = clip->GetArena();
        ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = NewEmptyCurveData(arena, 16);
        curves->dense.curveCount = sampled;
        RelativeArrayRef<float>(curves->constants, &arena).Resize(uint32_t(constants.size()));
        for (size_t i = 0; i < constants.size(); ++i)
            curves->constants[uint32_t(i)] = constants[i];
        data->curves.Set(curves);
        // Pointing channel 0 at curve value 0 is all that sets the moving clip apart from the
        // still one in the layer test.
        if (motionCurves)
            data->channelIndices[0] = 0;
        clip->SetClipDataRecord(data, 1024);
        return clip;
    }

    // Keeps its unreleased blocks in `live`; comparing the size before and after a create and
    // destroy pair shows whether everything came back.
    CountingBlobAllocator allocator;
    Entity *root = nullptr, *arm = nullptr, *hand = nullptr, *twin = nullptr;
    Dial* dial = nullptr;
    std::vector<BoundOutputSet*> made;
    std::vector<ClipBindingSet*> sets;
};
} // namespace

TEST_F(BoundOutputsTest, PathsAreSlashJoinedNamesBelowTheRootAndTheFirstTwinBinds)
{
    DynamicArray<TransformPathEntry> paths(MemoryCategory::Default);
    CollectTransformPaths(*TransformOf(root), 0xFFFFFFFFu, paths);
    // Both twins are listed although their hashes are equal: the collection keeps duplicates, and
    // choosing the first is left to the binding step.
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0].pathHash, 0u);
    EXPECT_EQ(paths[1].pathHash, Path("arm"));
    EXPECT_EQ(paths[2].pathHash, Path("arm/hand"));
    EXPECT_EQ(paths[3].pathHash, Path("arm/hand"));

    ClipBindingSet* set = Set({TransformKey(Path("arm/hand"), 1)}, 3, {});
    BoundOutputSet* outputs = Outputs(*set);
    ASSERT_EQ(outputs->transformOutputCount, 1u);
    EXPECT_EQ(outputs->transformOutputs[0].target, TransformOf(hand)) << "depth first, the first one";
    EXPECT_EQ(outputs->changeMask, 3u);
}

TEST_F(BoundOutputsTest, RootKeysGiveTheRootIndicesAndSuppressionKeepsOnlyTheScale)
{
    // The values needed are 3 for the arm's position, then 3, 3 and 4 for the root's position,
    // scale and rotation, 13 in all.
    ClipBindingSet* set = Set({TransformKey(Path("arm"), 1), TransformKey(0, 1), TransformKey(0, 3), TransformKey(0, 2)},
                              13, {});
    BoundOutputSet* outputs = Outputs(*set);
    // The test above got 3 from a position below the root; the additional root keys here add bit
    // 3.
    EXPECT_EQ(outputs->changeMask, 0xBu);
    EXPECT_GE(outputs->rootPositionOutput, 0);
    EXPECT_GE(outputs->rootRotationOutput, 0);
    EXPECT_GE(outputs->rootScaleOutput, 0);
    // Even with suppression on there is something to apply, because the root's scale is exempt
    // from it.
    EXPECT_TRUE(HasRootOutputs(*outputs, true));

    ValueArray& values = *outputs->defaults.values;
    // Each root index selects an element in the array of its own kind, so the position index must
    // not be used on the scales.
    values.positions[uint32_t(outputs->rootPositionOutput)] = Float4{5, 0, 0, 0};
    values.scales[uint32_t(outputs->rootScaleOutput)] = Float4{2, 2, 2, 0};
    // The same values go in twice, first suppressed and then not, so the flag alone explains why
    // position 5 arrives only on the second call.
    ApplyRootOutputs(*outputs, values, *TransformOf(root), true);
    EXPECT_EQ(TransformOf(root)->GetLocalPosition(), Vector3(0, 0, 0)) << "suppressed";
    EXPECT_EQ(TransformOf(root)->GetLocalScale(), Vector3(2, 2, 2));
    ApplyRootOutputs(*outputs, values, *TransformOf(root), false);
    EXPECT_EQ(TransformOf(root)->GetLocalPosition(), Vector3(5, 0, 0));

    // The writer skips the transform it is told to skip (the root the animator applies itself).
    const uint32_t arm = outputs->rootPositionOutput == 0 ? 1 : 0;
    // There are two positions, so the arm has index 1 if the root has 0, and index 0 otherwise.
    // The local `arm` hides the entity member, hence `this->arm` below.
    values.positions[arm] = Float4{0, 7, 0, 0};
    values.positions[uint32_t(outputs->rootPositionOutput)] = Float4{9, 9, 9, 0};
    WriteTransformOutputs(*outputs, values, TransformOf(root));
    EXPECT_EQ(TransformOf(this->arm)->GetLocalPosition(), Vector3(0, 7, 0));
    // The root keeps 5 from the earlier call instead of taking 9, which shows that the writer
    // passed it by.
    EXPECT_EQ(TransformOf(root)->GetLocalPosition(), Vector3(5, 0, 0));

    BoundOutputSet* none = Outputs(*Set({TransformKey(Path("arm"), 1)}, 3, {}));
    EXPECT_FALSE(HasRootOutputs(*none, false));
}

TEST_F(BoundOutputsTest, ConstantKeysEqualToTheSceneAreDroppedAfterTheLastDifferingOne)
{
    // The scene must hold these positions before the outputs are bound, since binding compares the
    // constants with them.
    TransformOf(arm)->SetLocalPosition(Vector3(1, 2, 3));
    TransformOf(hand)->SetLocalPosition(Vector3(4, 5, 6));
    // A varying key, then constants: arm equal, hand different: both kept.
    ClipBindingSet* set =
        Set({TransformKey(Path("arm/hand"), 3), TransformKey(Path("arm"), 1), TransformKey(Path("arm/hand"), 1)}, 3,
            {1, 2, 3, 4, 5, 7});
    // The sampled scale of the hand is the one varying binding; the two constant positions follow
    // it at indices 1 and 2.
    ASSERT_EQ(set->varyingTransformCount, 1u);
    ASSERT_EQ(set->transformBindingCount, 3u);
    BoundOutputSet* kept = Outputs(*set, true);
    EXPECT_FALSE(kept->allConstantsDropped);
    // The constants sort by path hash: the hand's (differing) key is kept with
    // everything before it; the arm's (equal) one only when it comes first.
    const uint32_t handIndex = set->transformBindings[1].pathHash == Path("arm/hand") ? 1u : 2u;
    // Only the tail can be cut. If the hand sorts to index 1, the arm behind it goes and 2 outputs
    // stay; if the hand sorts to index 2, all 3 stay, the equal arm included.
    EXPECT_EQ(kept->transformOutputCount, handIndex + 1);

    // All constants equal to the scene (within the tolerance): dropped.
    ClipBindingSet* same = Set({TransformKey(Path("arm/hand"), 3), TransformKey(Path("arm"), 1),
                                TransformKey(Path("arm/hand"), 1)},
                               3, {1, 2, 3.000001f, 4, 5, 6});
    // 3.000001 is about a millionth away from the scene's 3 and still counts as equal. The hand's
    // last constant is now 6, so no constant differs and the whole tail can go.
    BoundOutputSet* dropped = Outputs(*same, true);
    EXPECT_TRUE(dropped->allConstantsDropped);
    EXPECT_EQ(dropped->transformOutputCount, 1u);
    // The schema of the defaults shrinks along with the outputs, so output indices and value
    // indices keep matching.
    EXPECT_EQ(dropped->defaults.schema->entries.count, 1u);
    // Binding the same set again without dropping gives all three outputs, so the drop above left
    // the shared set unchanged.
    BoundOutputSet* all = Outputs(*same, false);
    EXPECT_EQ(all->transformOutputCount, 3u);
    EXPECT_FALSE(all->allConstantsDropped);
}

TEST_F(BoundOutputsTest, FloatOutputsWakeEachTargetOnceAndDestroyedTargetsAreForgotten)
{
    BindingKey a, b;
    GetPropertyBindingRegistry()->MakeKey("arm/hand", kDialId, 0, "m_A", false, a);
    GetPropertyBindingRegistry()->MakeKey("arm/hand", kDialId, 0, "m_B", false, b);
    BindingKey missing;
    // No entity has this path, so the key gets a float output and a value but no target.
    GetPropertyBindingRegistry()->MakeKey("nowhere", kDialId, 0, "m_A", false, missing);
    // Set before binding, because the defaults are read from the component when the outputs are
    // created.
    dial->value[0] = 0.25f;
    // Three floats take one value each and the position takes three, 6 in all.
    ClipBindingSet* set = Set({a, b, missing, TransformKey(Path("arm/hand"), 1)}, 6, {});
    BoundOutputSet* outputs = Outputs(*set);
    ASSERT_EQ(outputs->floatOutputCount, 3u);
    ValueArray& values = *outputs->defaults.values;
    int bound = 0;
    // The order of the merged float keys depends on their hashes, so the test counts the bound
    // outputs instead of naming an index. Kind 0 marks an unbound one.
    for (uint32_t f = 0; f < 3; ++f)
        bound += outputs->floatOutputs[f].kind != 0;
    EXPECT_EQ(bound, 2) << "a path not found stays unbound";
    // Defaults come from the scene.
    bool sawQuarter = false;
    for (uint32_t f = 0; f < 3; ++f)
        sawQuarter |= values.floats[f] == 0.25f;
    EXPECT_TRUE(sawQuarter);

    // The value of the unbound output is filled too; the writer has to skip it by its kind.
    for (uint32_t f = 0; f < 3; ++f)
        values.floats[f] = 2.0f;
    WriteFloatOutputs(*outputs, values);
    EXPECT_EQ(dial->value[0], 2.0f);
    EXPECT_EQ(dial->value[1], 2.0f);
    EXPECT_EQ(dial->animatedWakes, 1) << "two changed outputs of one target wake it once";
    // The writer compares with what the fields hold: both are already 2, so the second pass
    // changes nothing.
    WriteFloatOutputs(*outputs, values);
    EXPECT_EQ(dial->animatedWakes, 1) << "nothing changed, nobody woken";

    // Destroying the hand's transform and dial forgets them; the writers skip them.
    Transform* handTransform = TransformOf(hand);
    // The entity leaves the fixture's list before it is destroyed, or the list would keep a
    // dangling pointer.
    m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), hand));
    DestroyEntityWithComponents(hand);
    EXPECT_EQ(outputs->transformOutputs[0].target, nullptr);
    (void)handTransform;
    // The output that never had a target was 0 already; the two bound to the dial must have been
    // reset when it went.
    for (uint32_t f = 0; f < 3; ++f)
        EXPECT_EQ(outputs->floatOutputs[f].kind, 0);
    WriteFloatOutputs(*outputs, values);
    WriteTransformOutputs(*outputs, values, nullptr);
}

TEST_F(BoundOutputsTest, TheBlockAndDestructionGoThroughTheAllocator)
{
    ClipBindingSet* set = Set({TransformKey(Path("arm"), 1)}, 3, {});
    // Counted after the set is built, so that its blocks are on both sides of the comparison.
    const size_t before = allocator.live.size();
    // Created directly and not recorded in `made`, because the test destroys it here and TearDown
    // would destroy it a second time.
    BoundOutputSet* outputs = CreateBoundOutputs(*set, *TransformOf(root), nullptr, nullptr, false, allocator);
    ASSERT_NE(outputs, nullptr);
    EXPECT_GT(allocator.live.size(), before);
    DestroyBoundOutputs(outputs, allocator);
    EXPECT_EQ(allocator.live.size(), before);
    // Destroying the arm after the outputs went is harmless: the watch went first.
    m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), arm));
    DestroyEntityWithComponents(arm);
}

TEST_F(BoundOutputsTest, SkeletonBindingReadsAndWritesTheBoundNodesPoses)
{
    RigDescription* rig = Rig();
    // Differs from the rig's default of 1, 2, 3, so an x of 4 in the binding's pose can only have
    // come from the scene.
    TransformOf(arm)->SetLocalPosition(Vector3(4, 5, 6));
    const size_t before = allocator.live.size();
    SkeletonTransformBinding* binding = CreateSkeletonTransformBinding(*TransformOf(root), *rig, allocator);
    ASSERT_NE(binding, nullptr);
    ASSERT_EQ(binding->nodeCount, 3u);
    EXPECT_EQ(binding->nodeTransforms[0], TransformOf(root));
    EXPECT_EQ(binding->nodeTransforms[1], TransformOf(arm));
    EXPECT_EQ(binding->nodeTransforms[2], TransformOf(hand)) << "of two transforms with one path, the first";
    EXPECT_EQ(binding->boundFlags, 3u);
    EXPECT_EQ(binding->ownerEntity, root->GetInstanceId());
    ASSERT_NE(binding->pose, nullptr);
    EXPECT_EQ(binding->pose->transforms[1].translation.x, 4.0f) << "read from the scene";

    SkeletonPose& pose = *binding->pose;
    // The binding's own pose is edited and passed back to the writer. Node 0 gets a new value as
    // well, so that the skip flag has something to hold back.
    pose.transforms[0].translation = Float3{9, 9, 9};
    pose.transforms[1].translation = Float3{7, 0, 0};
    WriteSkeletonPose(*binding, pose, true);
    EXPECT_EQ(TransformOf(root)->GetLocalPosition(), Vector3(0, 0, 0)) << "node 0 skipped";
    EXPECT_EQ(TransformOf(arm)->GetLocalPosition(), Vector3(7, 0, 0));
    WriteSkeletonPose(*binding, pose, false);
    EXPECT_EQ(TransformOf(root)->GetLocalPosition(), Vector3(9, 9, 9));
    NotifyTransformChanged(*TransformOf(root));

    // A destroyed node transform is forgotten; the writer passes it by.
    m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), hand));
    DestroyEntityWithComponents(hand);
    // The slot becomes null and is not removed, so the other nodes keep their indices.
    EXPECT_EQ(binding->nodeTransforms[2], nullptr);
    WriteSkeletonPose(*binding, pose, false);
    DestroySkeletonTransformBinding(binding, allocator);
    EXPECT_EQ(allocator.live.size(), before);
}

TEST_F(BoundOutputsTest, HumanBonesOfAHumanoidRigStayUnbound)
{
    // Makes node 2, the hand, the first human bone of the rig.
    RigDescription* rig = Rig(true);
    ClipBindingSet* set = Set({TransformKey(Path("arm/hand"), 1), TransformKey(Path("arm"), 2)}, 7, {});
    BoundOutputSet* outputs = CreateBoundOutputs(*set, *TransformOf(root), rig, nullptr, false, allocator);
    // Recorded by hand because the Outputs helper passes no rig.
    made.push_back(outputs);
    ASSERT_EQ(outputs->transformOutputCount, 2u);
    // The order of the two bindings is not assumed; each is recognized by its path hash.
    for (uint32_t k = 0; k < 2; ++k)
    {
        const bool isHand = set->transformBindings[k].pathHash == Path("arm/hand");
        EXPECT_EQ(outputs->transformOutputs[k].target, isHand ? nullptr : TransformOf(arm));
    }
    // The per-node value bindings: the arm's rotation; not the hand, which the human pose drives.
    ASSERT_EQ(outputs->defaults.nodeBindingCount, 3u);
    // The arm's is the only rotation in the set, so it has index 0 among the rotations. -1 means
    // that the node has no value of that kind.
    EXPECT_EQ(outputs->defaults.nodeBindings[1].rotation, 0);
    // The set does hold a position for the hand, so -1 here comes from the human bone rule and not
    // from a missing key.
    EXPECT_EQ(outputs->defaults.nodeBindings[2].position, -1);
    EXPECT_EQ(outputs->defaults.nodeBindings[0].position, -1);
}

TEST_F(BoundOutputsTest, TheSkeletonFormTakesItsDefaultsFromTheRigsPose)
{
    RigDescription* rig = Rig();
    BindingKey field;
    GetPropertyBindingRegistry()->MakeKey("arm/hand", kDialId, 0, "m_A", false, field);
    dial->value[0] = 0.5f;
    // Position, scale and one float: 3 + 3 + 1 = 7 sampled values.
    ClipBindingSet* set = Set({TransformKey(Path("arm"), 1), TransformKey(Path("arm"), 3), field}, 7, {});
    SkeletonTransformBinding* exposed = CreateExposedTransformBinding(*TransformOf(root), *rig, allocator);
    ASSERT_NE(exposed, nullptr);
    ASSERT_EQ(exposed->exposedCount, 1u) << "the root's one direct child";
    EXPECT_EQ(exposed->exposed[0].transform, TransformOf(arm));
    // The rig lists its ids in node order, so the arm is entry 1 of the ids as well as node 1.
    EXPECT_EQ(exposed->exposed[0].idIndex, 1);
    EXPECT_EQ(exposed->exposed[0].node, 1);

    BoundOutputSet* outputs =
        CreateBoundOutputsForSkeleton(*set, *TransformOf(root), *rig, nullptr, exposed, false, allocator);
    made.push_back(outputs);
    // In this form the transform keys give no outputs that point at scene transforms, yet their
    // values still exist in the arrays below.
    EXPECT_EQ(outputs->transformOutputCount, 0u);
    ASSERT_EQ(outputs->exposedScaleFlagCount, 1u);
    EXPECT_EQ(outputs->exposedScaleFlags[0], 1) << "the arm's scale is animated";
    const ValueArray& values = *outputs->defaults.values;
    // The 1 and 3 are the arm's default position in the rig; the test never moves the arm in the
    // scene.
    EXPECT_EQ(values.positions[0].x, 1.0f);
    EXPECT_EQ(values.positions[0].z, 3.0f);
    EXPECT_EQ(values.scales[0].x, 1.0f);
    ASSERT_EQ(outputs->floatOutputCount, 1u);
    EXPECT_NE(outputs->floatOutputs[0].kind, 0) << "bound below the path's node";
    // Float defaults still come from the scene's component, also in the skeleton form.
    EXPECT_EQ(values.floats[0], 0.5f);

    // The constants the rig's pose already holds are dropped.
    ClipBindingSet* constants = Set({TransformKey(Path("arm"), 1)}, 0, {1, 2, 3});
    BoundOutputSet* dropped =
        CreateBoundOutputsForSkeleton(*constants, *TransformOf(root), *rig, nullptr, nullptr, true, allocator);
    made.push_back(dropped);
    EXPECT_TRUE(dropped->allConstantsDropped);
    // The fixture does not record skeleton bindings, so the test frees this one.
    DestroySkeletonTransformBinding(exposed, allocator);
}

TEST_F(BoundOutputsTest, LayersMoveTheRootByTheirMaskOrByClipsWithMotionCurves)
{
    // Node 1 is the root node of this rig, so the mask entry for the path "arm" decides whether a
    // layer moves the root.
    RigDescription* rig = Rig(false, 1);
    ClipAsset* still = Clip({TransformKey(Path("arm"), 1)}, 3);
    ClipAsset* moving = Clip({TransformKey(Path("arm"), 1)}, 3, {}, true);
    BoundValueTable* table = BoundValueTable::Create(2, 0, 0, allocator);
    // State machines name clips by their index in this table: 0 is the still clip, 1 the moving
    // one.
    table->targets[0].target = still;
    table->targets[1].target = moving;

    // Builds a machine of one state with a single blend tree that plays the given clip, so machine
    // 0 leads to the still clip and machine 1 to the moving one.
    const auto machineOf = [&](uint32_t clip)
    {
        const BlendTreeDef* tree = BlendTree::CreateSingleClip(clip, allocator);
        StateDescription description;
        description.blendTrees = &tree;
        description.trackSlotCount = 1;
        const StateDef* state = CreateStateDefinition(description, allocator);
        return CreateStateMachineDefinition(&state, 1, 0, nullptr, 0, nullptr, 0, 1, allocator);
    };
    const StateMachineDef* machines[2] = {machineOf(0), machineOf(1)};
    // A negative weight means a layer without a node mask, which is different from a mask that
    // lists the arm with weight 0.
    const auto layerOf = [&](uint32_t machine, float maskWeight)
    {
        LayerDef* layer = LayerDef::Create(machine, 0, allocator);
        if (maskWeight >= 0.0f)
        {
            NodeMask* mask = new (allocator.Allocate(sizeof(NodeMask), 4)) NodeMask();
            RelativeArrayRef<NodeMaskEntry>(mask->entries, &allocator).Resize(2);
            // The hand stands first with weight 1, so a lookup that took the first entry and
            // ignored the path would wrongly flag layer 1.
            mask->entries[0] = {Path("arm/hand"), 1.0f};
            mask->entries[1] = {Path("arm"), maskWeight};
            layer->nodeMask.Set(mask);
        }
        return layer;
    };
    // Unlisted on the first layer, listed below and above the threshold,
    // unlisted on a later layer, and unlisted with a moving clip.
    const LayerDef* layers[5] = {layerOf(0, -1), layerOf(0, 0.0f), layerOf(0, 1.0f), layerOf(0, -1), layerOf(1, -1)};
    ControllerDef* controller = ControllerDef::Create(5, layers, 2, machines, nullptr, nullptr, allocator);
    // 9 is neither of the two possible results, so a flag that was never written shows up.
    uint8_t flags[5] = {9, 9, 9, 9, 9};
    ComputeLayerRootMotionFlags(rig, *controller, table, flags);
    // In order: no mask on the first layer gives 1, weight 0 gives 0, weight 1 gives 1, no mask on
    // a later layer with the still clip gives 0, and the same with the moving clip gives 1.
    const uint8_t expected[5] = {1, 0, 1, 0, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(flags[i], expected[i]) << "layer " << i;
}

TEST_F(BoundOutputsTest, ControllerParameterDefaultsFillTheirCurvesValues)
{
    ValueArraySchema* parameters = ValueArraySchema::Create(kValueFloat, 1, allocator);
    parameters->entries[0].id = 901;
    ValueArray* parameterDefaults = CreateValueArray(*parameters, allocator);
    parameterDefaults->floats[0] = 0.75f;
    const LayerDef* layers[1] = {LayerDef::Create(0, 0, allocator)};
    // No state machines are needed: the test reads only the parameter's default and the flag of
    // the one layer.
    ControllerDef* controller = ControllerDef::Create(1, layers, 0, nullptr, parameters, parameterDefaults, allocator);
    BindingKey parameterCurve;
    parameterCurve.classId = 95;
    // The attribute of a class 95 curve is matched with the parameter's id. Both are 901, so the
    // float starts at the parameter's 0.75.
    parameterCurve.attribute = 901;
    ClipBindingSet* set = SetOfClip(Clip({parameterCurve, TransformKey(Path("arm"), 1)}, 4), controller);
    ASSERT_NE(set, nullptr);
    BoundOutputSet* outputs = CreateBoundOutputs(*set, *TransformOf(root), nullptr, controller, false, allocator);
    made.push_back(outputs);
    ASSERT_EQ(outputs->defaults.values->floats.count, 1u);
    EXPECT_EQ(outputs->defaults.values->floats[0], 0.75f);
    ASSERT_EQ(outputs->defaults.layerCount, 1u);
    EXPECT_EQ(outputs->defaults.layerRootMotion[0], 1) << "the first layer moves an unlisted root";
}
