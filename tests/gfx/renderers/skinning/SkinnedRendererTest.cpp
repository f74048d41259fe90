/*
 * Tests the skinned renderer's own state apart from drawing: settings and Reset, blend shape
 * weights, membership of the skin list, binding to an animator, the blend shape binder and the
 * stored form. Binding works by hashes: the mesh lists bone name hashes, the animation table maps
 * a hash to a bone index, and a renderer at or below an animator takes its indices from there
 * until it gets a bones array of its own. Two derived fixtures change what exists before the
 * shared SetUp runs: one leaves out the animation module, the other creates the registry of former
 * field names.
 */
#include "app/AnimationBindingKey.h"
#include "SkinnedTestSupport.h"

#include "app/FrameHooks.h"
#include "core/hash/Crc32.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"

namespace
{

using SkinnedRendererTest = SkinnedFixture;

TEST_F(SkinnedRendererTest, ConstructionValuesAndReset)
{
    SkinnedRenderer* renderer = MakeSkinned(MakeSkinnedMesh());
    EXPECT_TRUE(renderer->GetSkinnedMotionVectors());
    EXPECT_TRUE(renderer->GetBoundsNeedUpdate());
    renderer->SetQuality(2);
    renderer->SetBoundsFromBones(true);
    renderer->SetSkinnedMotionVectors(false);
    // Bounds given from outside count as up to date, so setting them clears the flag that
    // construction set.
    renderer->SetLocalBounds(AABB(Vector3(1, 1, 1), Vector3(2, 2, 2)));
    EXPECT_FALSE(renderer->GetBoundsNeedUpdate());
    // Not a full return to the constructed state: settings and stored bounds go back, but the
    // update flag stays false, although a new renderer starts with true.
    renderer->Reset();
    EXPECT_EQ(renderer->GetQuality(), 0);
    EXPECT_FALSE(renderer->GetBoundsFromBones());
    EXPECT_TRUE(renderer->GetSkinnedMotionVectors());
    EXPECT_FALSE(renderer->GetBoundsNeedUpdate()) << "Reset leaves it";
    EXPECT_EQ(renderer->GetStoredLocalBounds().m_Extent, Vector3(0, 0, 0));
}

// Hook 76 belongs to the shell, whose mesh step calls the skinning step; a
// class that took the slot would be replaced by it without a word.
TEST_F(SkinnedRendererTest, TheClassLeavesFrameHook76ToTheShell)
{
    EXPECT_NE(GetFrameHook(76), &UpdateSkinnedRenderersStep);
}

TEST_F(SkinnedRendererTest, BlendShapeWeightsGrowRefuseAndCountActiveOnes)
{
    SkinnedMeshSpec spec;
    spec.blendChannels = 8;
    SkinnedRenderer* renderer = MakeSkinned(MakeSkinnedMesh(spec));
    ASSERT_EQ(renderer->GetBlendShapeCount(), 8);
    LogCapture log;
    // Valid channels are 0 to 7, so 8 is the first one refused; it is logged and the weight array
    // isn't grown for it.
    renderer->SetBlendShapeWeight(8, 1.0f);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kSkinnedBlendShapeIndexLine);
    EXPECT_NE(LogCapture::Records()[0].message.find("8"), std::string::npos);
    EXPECT_TRUE(renderer->GetBlendShapeWeights().empty());

    // The first accepted weight grows the array to the full channel count, with zeros around it,
    // not just up to index 3.
    renderer->SetBlendShapeWeight(3, 0.5f);
    ASSERT_EQ(renderer->GetBlendShapeWeights().size(), 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(renderer->GetBlendShapeWeights()[i], i == 3 ? 0.5f : 0.0f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(3), 0.5f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(9), 0.0f);

    struct Case
    {
        std::vector<float> weights;
        int32_t active;
    };
    // The active count is the index of the last non-zero weight plus one, not the number of
    // non-zero weights: a lone 2 at index 2 gives 3. The last case has ten weights for eight
    // channels, and its ones at 8 and 9 are ignored.
    const Case cases[] = {{{0.5f, 0, 0, 0}, 1}, {{0, 0, 0, 0}, 0}, {{0, 0, 2, 0, 0, 0, 0, 0}, 3},
                          // Beyond the channel count nothing counts.
                          {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, 0}};
    for (const Case& c : cases)
    {
        // Written directly, because the setter refuses channel 8 and sizes the array to the
        // channel count; a length of 10 couldn't be reached through it.
        DynamicArray<float>& weights = const_cast<DynamicArray<float>&>(renderer->GetBlendShapeWeights());
        weights.ResizeUninitialized(uint32_t(c.weights.size()));
        std::copy(c.weights.begin(), c.weights.end(), weights.data());
        EXPECT_EQ(renderer->GetActiveBlendShapeCount(), c.active);
    }
}

TEST_F(SkinnedRendererTest, SkinningRootFallsBackToTheDrawTransformWithoutLoading)
{
    SkinnedRenderer* renderer = MakeSkinned(MakeSkinnedMesh());
    Entity* root = MakeNode();
    renderer->SetRootBone(TransformOf(root));
    EXPECT_EQ(renderer->GetSkinningRoot(), TransformOf(root));
    // The root is not loaded any more: its id stays, the look-up finds nothing.
    const InstanceId id = TransformOf(root)->GetInstanceId();
    // From here on the root id names nothing, and GetSkinningRoot has to give the draw transform
    // in its place.
    DestroyEntityWithComponents(root);
    ASSERT_EQ(FindLiveObject(id), nullptr);
    EXPECT_EQ(renderer->GetSkinningRoot(), renderer->GetDrawTransform());
    EXPECT_EQ(FindLiveObject(id), nullptr) << "nothing was loaded";
}

TEST_F(SkinnedRendererTest, InvisibleRenderersStayOutOfTheSkinListWhileBoundsFromBonesReapply)
{
    SkinnedRenderer* renderer = MakeSkinned(MakeSkinnedMesh());
    renderer->SetBoundsFromBones(true);
    // The renderer hasn't become visible yet, so applying the pending changes must not put it in
    // the skin list.
    FlushActiveRenderers(true);
    EXPECT_TRUE(SkinList().empty());
    // Applying the scene entry links it again for the next frame.
    EXPECT_TRUE(renderer->IsInSceneList());
    renderer->HandleBecameVisible();
    EXPECT_EQ(SkinList(), std::vector<SkinnedRenderer*>{renderer});
    EXPECT_TRUE(renderer->GetSkinBeforeDraw());
    renderer->HandleBecameInvisible();
    EXPECT_TRUE(SkinList().empty());
    renderer->HandleBecameVisible();
    // Visible again but disabled: visibility alone doesn't earn a place in the list.
    renderer->SetEnabled(false);
    renderer->UpdateSkinListMembership(true);
    EXPECT_TRUE(SkinList().empty());
}

TEST_F(SkinnedRendererTest, BonesArrayUnbindsTheAnimatorOnlyWhenNotEmpty)
{
    Entity* top = MakeNode();
    top->AddComponent(Make<FakeAnimator>());
    Mesh* mesh = MakeSkinnedMesh();
    mesh->GetBoneNameHashes().PushBack(11);
    mesh->GetBoneNameHashes().PushBack(12);
    // Maps name hash to bone index: the mesh's hashes 11 and 12 come out as 4 and 7, in the mesh's
    // order.
    animation.table = {{11, 4}, {12, 7}};
    SkinnedRenderer* renderer = MakeSkinned(mesh, top);
    ASSERT_EQ(renderer->GetBoneIndices().size(), 2u);
    EXPECT_NE(renderer->GetAnimator(), nullptr);
    EXPECT_EQ(renderer->GetRootBoneIndex(), 0) << "the animator sits on the renderer's entity";
    EXPECT_EQ(renderer->GetBoneIndices()[1], 7);
    DynamicArray<InstanceId> none(MemoryCategory::Default);
    // An empty array has no bones to put in place of the animator's, so the binding stays. The two
    // real bones set after it end the binding and clear the indices.
    renderer->SetBones(none);
    EXPECT_NE(renderer->GetAnimator(), nullptr);
    renderer->SetBones(MakeBones(2));
    EXPECT_EQ(renderer->GetAnimator(), nullptr);
    EXPECT_TRUE(renderer->WaitAndGetBoneIndices().empty());
}

TEST_F(SkinnedRendererTest, BindingFindsTheNearestAnimatorAndItsRootIndex)
{
    // The animator sits on top, with hips below it and the renderer on body below that. The path
    // starts beneath the animator's entity, so it is hips/body with no part for top.
    Entity* top = MakeNode();
    top->AddComponent(Make<FakeAnimator>());
    Entity* middle = MakeNode(top);
    middle->SetName("hips");
    Entity* child = MakeNode(middle);
    child->SetName("body");
    Mesh* mesh = MakeSkinnedMesh();
    mesh->GetBoneNameHashes().PushBack(11);
    mesh->GetBoneNameHashes().PushBack(12);
    const uint32_t pathHash = CRC32OfString("hips/body");
    animation.table = {{11, 1}, {12, 2}, {pathHash, 9}};
    SkinnedRenderer* renderer = MakeSkinned(mesh, child);
    EXPECT_EQ(renderer->GetBoneIndices().size(), 2u);
    EXPECT_EQ(renderer->GetRootBoneIndex(), 9) << "from the CRC-32 of the path";
    // Object event 3 unbinds; others are ignored.
    renderer->GetAnimator()->InvokeEventCallbacks(2);
    EXPECT_NE(renderer->GetAnimator(), nullptr);
    renderer->GetAnimator()->InvokeEventCallbacks(kAnimatorBindingInvalidatedEvent);
    EXPECT_EQ(renderer->GetAnimator(), nullptr);

    // The root hash of the mesh wins over the path.
    mesh->SetRootBoneNameHash(77);
    // The path's hash is still in the table with 9, so 5 can only come from the mesh's own root
    // hash.
    animation.table[77] = 5;
    renderer->BindAnimator();
    EXPECT_EQ(renderer->GetRootBoneIndex(), 5);
    // A failed mapping leaves the index array empty.
    animation.table.erase(12);
    renderer->BindAnimator();
    EXPECT_NE(renderer->GetAnimator(), nullptr);
    EXPECT_TRUE(renderer->WaitAndGetBoneIndices().empty());
}

TEST_F(SkinnedRendererTest, AHashCountUnlikeTheBindPosesIsLoggedWithTheMesh)
{
    Entity* top = MakeNode();
    top->AddComponent(Make<FakeAnimator>());
    Mesh* mesh = MakeSkinnedMesh();
    // One hash against two bind poses is the mismatch under test.
    mesh->GetBoneNameHashes().PushBack(11);
    SkinnedRenderer* renderer = MakeSkinned(mesh, top);
    // Capturing starts after MakeSkinned, so the one record belongs to the BindAnimator call
    // below.
    LogCapture log;
    renderer->BindAnimator();
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kSkinnedBoneHashCountLine);
    EXPECT_EQ(LogCapture::Records()[0].context, mesh);
    EXPECT_EQ(renderer->GetAnimator(), nullptr);
}

TEST_F(SkinnedRendererTest, StoredFormRoundTripsInNativeAndSwappedOrder)
{
    SkinnedMeshSpec spec;
    spec.blendChannels = 2;
    Mesh* mesh = MakeSkinnedMesh(spec);
    SkinnedRenderer* renderer = MakeSkinned(mesh);
    // The settings differ from what Reset restores, so a field missing from the stored form shows
    // up in the copy.
    renderer->SetQuality(2);
    renderer->SetBoundsFromBones(true);
    renderer->SetSkinnedMotionVectors(false);
    renderer->SetBones(MakeBones(2));
    renderer->SetBlendShapeWeight(1, 0.25f);
    renderer->SetLocalBounds(AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)));
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *renderer, kTransferKeepOwner));
    auto* copy = Make<SkinnedRenderer>();
    // Made without MakeSkinned, so the fixture's records of its renderers are filled in by hand.
    m_Skinned.push_back(copy);
    m_SkinnedIds[copy] = copy->GetInstanceId();
    copy->Reset();
    ASSERT_TRUE(ReadObjectFromMemory(*copy, bytes, kTransferKeepOwner));
    EXPECT_EQ(copy->GetQuality(), 2);
    EXPECT_TRUE(copy->GetBoundsFromBones());
    EXPECT_FALSE(copy->GetSkinnedMotionVectors());
    EXPECT_EQ(copy->GetMeshRef(), mesh->GetInstanceId());
    EXPECT_EQ(copy->GetBones().size(), 2u);
    ASSERT_EQ(copy->GetBlendShapeWeights().size(), 2u);
    EXPECT_EQ(copy->GetBlendShapeWeights()[1], 0.25f);
    EXPECT_EQ(copy->GetStoredLocalBounds().m_Center, Vector3(1, 2, 3));
    EXPECT_FALSE(copy->GetBoundsNeedUpdate());
    // The tail: bounds (24 bytes), the dirty byte, alignment to 4.
    const uint8_t* end = bytes.data() + bytes.size();
    // The update flag is one byte followed by three bytes of padding, so it sits at end - 4, and
    // the last float before it, the z extent, at end - 8.
    EXPECT_EQ(end[-4], 0);
    float extentZ;
    std::memcpy(&extentZ, end - 8, 4);
    EXPECT_EQ(extentZ, 6.0f);

    // The swapped reader swaps every float of the weights on its own.
    DynamicArray<uint8_t> swapped(MemoryCategory::Default);
    // Written and read back with the same swap flag, so a field that one direction swaps and the
    // other doesn't comes back wrong.
    ASSERT_TRUE(WriteObjectToMemory(swapped, *renderer, kTransferKeepOwner | kTransferSwapBytes));
    auto* third = Make<SkinnedRenderer>();
    m_Skinned.push_back(third);
    m_SkinnedIds[third] = third->GetInstanceId();
    third->Reset();
    ASSERT_TRUE(ReadObjectFromMemory(*third, swapped, kTransferKeepOwner | kTransferSwapBytes));
    ASSERT_EQ(third->GetBlendShapeWeights().size(), 2u);
    EXPECT_EQ(third->GetBlendShapeWeights()[1], 0.25f);
    EXPECT_EQ(third->GetQuality(), 2);
    EXPECT_EQ(third->GetStoredLocalBounds().m_Extent, Vector3(4, 5, 6));
}

TEST_F(SkinnedRendererTest, BinderRegistersWithTheModuleAndMapsNamesToChannels)
{
    // The count has to be exactly one: a missing registration fails, and so does a doubled one.
    EXPECT_EQ(std::count(animation.registered.begin(), animation.registered.end(),
                         std::make_pair(kSkinnedRendererClassId, kBlendShapeWeightBindingKind)),
              1);
    ASSERT_NE(BlendShapeWeightBinder::Get(), nullptr);

    BlendShapeBinding binding;
    // The true flag alone causes this refusal; names of the same form are accepted with false
    // below.
    EXPECT_FALSE(BlendShapeWeightBinder::ParseName("blendShape.shape1", true, binding));
    EXPECT_FALSE(BlendShapeWeightBinder::ParseName("other.shape1", false, binding));
    ASSERT_TRUE(BlendShapeWeightBinder::ParseName(kBlendShapeNamePrefix, false, binding));
    EXPECT_EQ(binding.nameHash, CRC32OfString(""));

    SkinnedMeshSpec spec;
    spec.blendChannels = 4;
    SkinnedRenderer* renderer = MakeSkinned(MakeSkinnedMesh(spec));
    // An unlikely start value, to show that a failed Bind leaves the channel alone.
    int32_t channel = -7;
    ASSERT_TRUE(BlendShapeWeightBinder::ParseName("blendShape.nothing", false, binding));
    EXPECT_EQ(BlendShapeWeightBinder::Bind(renderer, binding, channel), -1);
    EXPECT_EQ(channel, -7);
    ASSERT_TRUE(BlendShapeWeightBinder::ParseName("blendShape.shape2", false, binding));
    // The result isn't the channel plus an offset, since shape1 gives 100002 further down as well.
    // The channel comes back through the third argument.
    EXPECT_EQ(BlendShapeWeightBinder::Bind(renderer, binding, channel), 100002);
    EXPECT_EQ(channel, 2);
    // Bind has left the renderer and the channel in the binding, which is how SetValue and
    // GetValue find the weight without further arguments.
    BlendShapeWeightBinder::SetValue(binding, 0.75f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(2), 0.75f);
    EXPECT_EQ(BlendShapeWeightBinder::GetValue(binding), 0.75f);

    // Through the registered hook: the name's hash goes into the key, the
    // channel into the bound record.
    // (Other classes' init hooks register with the module too: the hook is
    // the binder the count above found registered.)
    AnimatedPropertyHook* hook = BlendShapeWeightBinder::Get();
    BindingKey key;
    EXPECT_FALSE(hook->MatchesPropertyName("blendShape.shape1", true, &key));
    ASSERT_TRUE(hook->MatchesPropertyName("blendShape.shape1", false, &key));
    EXPECT_EQ(key.attribute, CRC32OfString("shape1"));
    AnimatedPropertyBinding bound;
    bound.target = renderer;
    EXPECT_EQ(hook->Bind(renderer, &key, &bound), 100002);
    EXPECT_EQ(bound.key, 1u);
    hook->WriteValue(bound, 0.5f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(1), 0.5f);
    EXPECT_EQ(hook->ReadValue(bound), 0.5f);
    // The same record is bound again with a name that has no channel: Bind fails and the key keeps
    // its earlier 1.
    key.attribute = CRC32OfString("nothing");
    EXPECT_EQ(hook->Bind(renderer, &key, &bound), -1);
    EXPECT_EQ(bound.key, 1u);

    String path, name;
    // The path is made from the index alone; turning it into a property name needs the renderer,
    // whose mesh supplies the name of channel 3.
    BlendShapeWeightBinder::IndexToPath(path, 3);
    BlendShapeWeightBinder::PathToPropertyName(name, renderer, path.c_str());
    EXPECT_EQ(std::string(name.c_str()), std::string(kBlendShapeNamePrefix) + "shape3");
    SkinnedMeshSpec three;
    // Channels are 0 to 2 here, so the path for 3 has no match and the name left by the call
    // before is emptied.
    three.blendChannels = 3;
    SkinnedRenderer* small = MakeSkinned(MakeSkinnedMesh(three));
    BlendShapeWeightBinder::PathToPropertyName(name, small, path.c_str());
    EXPECT_TRUE(name.empty());
}

class SkinnedWithoutAnimationTest : public SkinnedFixture
{
protected:
    void SetUp() override
    {
        // Set before the shared SetUp, which acts on it.
        withAnimationModule = false;
        SkinnedFixture::SetUp();
    }
};

TEST_F(SkinnedWithoutAnimationTest, NoModuleNoBinderAndNoBinding)
{
    EXPECT_EQ(BlendShapeWeightBinder::Get(), nullptr);
    Entity* top = MakeNode();
    top->AddComponent(Make<FakeAnimator>());
    Mesh* mesh = MakeSkinnedMesh();
    // Two hashes, as the bind poses demand, so that the absent module is what prevents the binding
    // and not a count mismatch.
    mesh->GetBoneNameHashes().PushBack(1);
    mesh->GetBoneNameHashes().PushBack(2);
    SkinnedRenderer* renderer = MakeSkinned(mesh, top);
    EXPECT_TRUE(renderer->GetBoneIndices().empty());
    EXPECT_EQ(renderer->GetAnimator(), nullptr);
}

} // namespace

namespace
{

// The former field names go into a registry that the object store makes.
class SkinnedStoredFormTest : public SkinnedFixture
{
protected:
    void SetUp() override
    {
        // Created before the shared SetUp and destroyed after its TearDown, so the registry
        // outlasts the fixture's work with classes and objects.
        CreateFormerFieldNameRegistry();
        SkinnedFixture::SetUp();
    }
    void TearDown() override
    {
        SkinnedFixture::TearDown();
        DestroyFormerFieldNameRegistry();
    }
};

// The direct children of the class node after the renderer base's fields.
std::vector<std::pair<std::string, int32_t>> OwnFields(const LayoutTree& tree)
{
    std::vector<std::pair<std::string, int32_t>> out;
    // Turns true at the quality field and stays true, which relies on quality being the first of
    // the class's own fields; one placed before it would be missed.
    bool own = false;
    for (LayoutTreeIterator child = LayoutTreeIterator(&tree, 0).FirstChild(); child;
         child = child.NextSibling())
    {
        if (std::string(child.Name()) == SkinnedRendererNames::kQuality)
            own = true;
        if (own)
            out.push_back({child.Name(), child.GetNode().byteSize});
    }
    return out;
}

TEST_F(SkinnedStoredFormTest, TheLayoutListsTheFieldsInOrderWithTheirSizesAndVersion)
{
    SkinnedRenderer* renderer = MakeSkinned(MakeSkinnedMesh());
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*renderer, tree, 0);
    using N = SkinnedRendererNames;
    // A size of -1 marks the arrays, whose length varies. The padding after the last flag isn't
    // part of its size, so that stays 1.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {N::kQuality, 4},          {N::kBoundsFromBones, 1}, {N::kKeepPreviousSkin, 1},
        {N::kMesh, 12},            {N::kBones, -1},          {N::kBlendShapeWeights, -1},
        {N::kSkeletonRoot, 12},    {N::kLocalBounds, 24},    {N::kBoundsNeedUpdate, 1}};
    EXPECT_EQ(OwnFields(tree), expected);
    EXPECT_EQ(LayoutTreeIterator(&tree, 0).GetNode().version, kSkinnedRendererVersion);
    EXPECT_EQ(std::string(LayoutTreeIterator(&tree, 0).TypeName()), N::kClassName);
}

TEST_F(SkinnedStoredFormTest, ByNameTheFormerMeshFieldIsRead)
{
    Mesh* mesh = MakeSkinnedMesh();
    SkinnedRenderer* stored = MakeSkinned(mesh);
    stored->SetQuality(4);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *stored, kTransferKeepOwner));
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*stored, tree, 0);
    // The name changes in the layout while the stored bytes stay as written, so the reader meets
    // the former field name with unchanged data.
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        if (std::string(LayoutTreeIterator(&tree, i).Name()) == SkinnedRendererNames::kMesh)
            tree.SetFieldName(i, SkinnedRendererNames::kFormerMesh);
    }
    auto* copy = Make<SkinnedRenderer>();
    m_Skinned.push_back(copy);
    m_SkinnedIds[copy] = copy->GetInstanceId();
    copy->Reset();
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), kTransferKeepOwner, MemoryCategory::Default);
    reader.OpenStream(&source);
    copy->TransferLayoutTreeRead(reader);
    reader.End();
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(copy->GetMeshRef(), mesh->GetInstanceId());
    // A field that kept its name must still be read correctly beside the renamed one.
    EXPECT_EQ(copy->GetQuality(), 4);
}

} // namespace
