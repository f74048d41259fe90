/*
 * Exercises a clip node from choosing its clip to writing sampled curves into an output set, using
 * clips built in memory. The fixture extends the shared graph fixture: it starts the object
 * system, remembers the clips it creates and holds one binding entry that the evaluation context
 * points at. A typical test makes a clip, binds a node to it, sets the node's time by hand,
 * evaluates, and reads values back through the fixture. Binding comes before evaluation, because
 * the sampled curves reach the output through the binding. Tests that bind a node release it
 * before teardown destroys it. The remaining tests drive time through graph frames or check
 * events, log records and object lookups.
 */
#include "GraphTestSupport.h"

#include "animation/clips/ClipAsset.h"
#include "animation/graph/ClipNode.h"
#include "animation/graph/GraphEvaluationConstants.h"
#include "animation/graph/MixerNode.h"
#include "animation/pose/ClipSampling.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/RigDescription.h"
#include "object/ContentObject.h"
#include "object/graph/NodeGraph.h"
#include "object/types/TypeRegistry.h"
#include "support/LogCapture.h"

#include <cmath>

namespace
{

// Adds clips and a clip binding to the graph fixture. Clips are scene objects, so they are not
// covered by nodeMemory and need their own cleanup. The binding entry and its index array are
// members because the context refers to them for as long as a node is bound and evaluated.
class ClipNodeTest : public GraphFixture
{
protected:
    void SetUp() override
    {
        GraphFixture::SetUp();
        // The object system is shut down before it is initialised, so the class registrations
        // below are made anew for each test.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        // The tables are built last, after all four registrations and before the first clip is
        // created by type.
        GetTypeRegistry()->BuildIdTables();
        // An index of -1 means that no curve feeds the value, so a test sets only the entries it
        // wants driven by the clip.
        for (int16_t& index : floatIndices)
            index = -1;
    }
    void TearDown() override
    {
        // The base teardown destroys the nodes while the clips they refer to still exist. The
        // clips follow, and the object system goes last because destroying a clip still needs it.
        GraphFixture::TearDown();
        for (ClipAsset* clip : clips)
            DestroySceneObject(clip);
        ShutdownObjectSystem();
    }
    // A clip of constant curves (value i is 0.5 + i) from start to stop.
    ClipAsset* NewClip(uint32_t curveValues, float start, float stop)
    {
        auto* clip = static_cast<ClipAsset*>(
            CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // Listed at once, so TearDown destroys the clip even when a failed assertion ends the test
        // early.
        clips.push_back(clip);
        PagedBlobAllocator& arena = clip->GetArena();
        // The record and its curves are placed in the clip's own arena, which is why neither a
        // test nor TearDown frees them separately.
        ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
        CurveData* curves = NewEmptyCurveData(arena, 16);
        // The curve data starts empty, so the array needs its size before the loop may write to
        // it. With three values the constants become 0.5, 1.5 and 2.5.
        RelativeArrayRef<float>(curves->constants, &arena).Resize(curveValues);
        for (uint32_t i = 0; i < curveValues; ++i)
            curves->constants[i] = float(i) + 0.5f;
        data->curves.Set(curves);
        data->startTime = start;
        data->stopTime = stop;
        clip->SetClipDataRecord(data, int32_t(sizeof(ClipData)));
        return clip;
    }
    // Bind finds the clip by searching the context's binding entries, so the entry is filled in
    // and published first. Tests that want curve values set floatIndices before calling this.
    // There is just one entry, so a second call would point it at the new clip and leave an
    // earlier node without a match.
    ClipNode* NewBoundNode(ClipAsset* clip)
    {
        ClipNode* node = Make<ClipNode>();
        ClipNode::SetClip(*node, clip);
        entry.clip = clip;
        entry.binding.floatIndices = floatIndices;
        context.clipBindings = &entry;
        context.clipBindingCount = 1;
        node->Bind(context);
        return node;
    }

    // Clips that TearDown still has to destroy. A test that destroys one itself must take it out
    // of this list first.
    std::vector<ClipAsset*> clips;
    // The context keeps a pointer to this entry, so it must live as long as nodes are bound
    // through it.
    ClipBindingEntry entry;
    // One curve number for each float value of the layout. Setting floatIndices[1] = 2, for
    // example, feeds value 1 from curve 2.
    int16_t floatIndices[kValueCount];
};

TEST_F(ClipNodeTest, SetClipAndSetTime)
{
    ClipNode* node = Make<ClipNode>();
    ClipNode::SetClip(*node, NewClip(1, 0.5f, 2.5f));
    // The length is stop less start, here 2.5 - 0.5 = 2, and not the stop time itself.
    EXPECT_EQ(node->GetDuration(), 2.0);
    EXPECT_EQ(node->GetClipLength(), 2.0f);
    // Taking the clip away is allowed and brings the duration back to 0.
    ClipNode::SetClip(*node, nullptr);
    EXPECT_EQ(node->GetDuration(), 0.0);
    node->SetTime(0.25);
    node->SetTime(1.0 / 3.0);
    // Setting the time moves the old time into previousTime, so two calls are needed to see a
    // value other than the initial one there.
    EXPECT_EQ(node->previousTime, 0.25);
    // The time is held as a double but rounded through float. 1/3 shows the rounding, whereas 0.25
    // is exact in both types.
    EXPECT_EQ(node->time, double(float(1.0 / 3.0)));
}

TEST_F(ClipNodeTest, TheTimeAdvancesOncePerFrameUnlessPaused)
{
    ClipNode* node = Make<ClipNode>();
    node->clipSpeedScale = 2.0f;
    // The record holds the frame number, the current time and the previous time, so this frame's
    // step is 10.1 - 10.0 = 0.1.
    GraphFrameRecord frame{1, 10.1, 10.0};
    TraverseGraphForFrame(frame, node);
    EXPECT_EQ(node->startState, ClipNode::kStartedThisFrame);
    EXPECT_EQ(node->GetEventMode(), ClipNode::kEventFirstFrame);
    const double once = node->time;
    // The step is scaled by the clip speed in float, added to the old time in double, and the sum
    // is rounded to float. The comparison is exact, so the expectation repeats each rounding in
    // the same order; a plain 0.2 would not match.
    EXPECT_EQ(once, double(float(double(float(0.1) * 2.0f) + 0.0)));
    node->OnGraphFrame(frame, nullptr);
    EXPECT_EQ(node->time, once) << "one frame number advances once";

    // A new frame number is enough for another step, since the two times are unchanged. The time
    // goes from about 0.2 to about 0.4, and the state moves on from started-this-frame to running.
    frame.frameNumber = 2;
    node->OnGraphFrame(frame, nullptr);
    EXPECT_EQ(node->startState, ClipNode::kRunning);
    EXPECT_EQ(node->GetEventMode(), ClipNode::kEventModeIdle);
    EXPECT_EQ(node->previousTime, once);
    EXPECT_EQ(node->time, double(float(double(float(0.1) * 2.0f) + once)));

    const double kept = node->time;
    // Play state 0 pauses the node: the next frame has a new number and a step of 0.1, yet the
    // time stays where it was.
    node->SetPlayState(0);
    frame.frameNumber = 3;
    node->OnGraphFrame(frame, nullptr);
    EXPECT_EQ(node->time, kept);
}

TEST_F(ClipNodeTest, TheGraphSchedulersWalkAdvancesClipNodesBelowAMixer)
{
    MixerNode* mixer = Make<MixerNode>();
    ClipNode* node = Make<ClipNode>();
    ASSERT_TRUE(AnimationNode::Connect(node, mixer, -1, -1));
    NodeGraph graph;
    // No time has passed yet, so this evaluation has a step of 0 and does not start the node. That
    // is why the state after the later step of 0.25 is still started-this-frame.
    graph.Evaluate(mixer);
    EXPECT_EQ(node->time, 0.0);
    graph.Advance(0.25);
    graph.Evaluate(mixer);
    EXPECT_EQ(node->time, 0.25);
    EXPECT_EQ(node->startState, ClipNode::kStartedThisFrame);
    graph.Evaluate(mixer);
    EXPECT_EQ(node->time, 0.25) << "evaluated twice in one frame";
}

TEST_F(ClipNodeTest, AZeroStepDoesNotStartTheNode)
{
    ClipNode* node = Make<ClipNode>();
    // Current and previous time are both 3.0. The frame is recorded as seen, but the node stays
    // unstarted and does not enter the first-frame event mode, so its start is left for a frame
    // with a real step.
    node->OnGraphFrame(GraphFrameRecord{4, 3.0, 3.0}, nullptr);
    EXPECT_EQ(node->startState, ClipNode::kStartNone);
    EXPECT_EQ(node->GetEventMode(), ClipNode::kEventModeIdle);
    EXPECT_EQ(node->lastFrame, 4);
}

TEST_F(ClipNodeTest, BindTakesTheFirstMatchingEntryAndRebindsToNewRuntimeData)
{
    ClipAsset* clip = NewClip(3, 0.0f, 1.0f);
    ClipAsset* other = NewClip(1, 0.0f, 1.0f);
    ClipBindingEntry entries[3];
    // Entry 0 belongs to another clip, while entries 1 and 2 both match. The search therefore has
    // to pass over a wrong entry and stop at the first right one.
    entries[0].clip = other;
    entries[1].clip = clip;
    entries[2].clip = clip;
    context.clipBindings = entries;
    context.clipBindingCount = 3;
    ClipNode* node = Make<ClipNode>();
    ClipNode::SetClip(*node, clip);
    node->Bind(context);
    EXPECT_EQ(node->bound, 1);
    EXPECT_EQ(node->GetClipBinding(), &entries[1].binding);
    EXPECT_EQ(node->GetBoundClipData(), clip->GetClipData());
    ASSERT_NE(node->GetClipState(), nullptr);
    EXPECT_EQ(node->GetClipState()->constantCount, 3u) << "counted from the clip's curves";
    // Kept for the comparison after the second Bind.
    const int64_t held = node->allocator.GetLiveBlocks();
    EXPECT_GT(held, 0);

    // New runtime data: the old binding is dropped and the node binds anew.
    ClipData* former = clip->GetClipData();
    // The replacement uses the same curves as the former record, which would still count 3
    // constants. The 2 expected below can therefore come only from storedCurveCount.
    ClipData* replacement = new (clip->GetArena().Allocate(sizeof(ClipData), 16)) ClipData();
    replacement->curves.Set(former->curves.Get());
    clip->SetClipDataRecord(replacement, int32_t(sizeof(ClipData)));
    entries[1].storedCurveCount = 2;
    context.useStoredCurveCounts = 1;
    node->Bind(context);
    EXPECT_EQ(node->GetBoundClipData(), replacement);
    ASSERT_NE(node->GetClipState(), nullptr);
    EXPECT_EQ(node->GetClipState()->constantCount, 2u) << "the stored count when the context says so";
    // An unchanged block count shows that binding anew gave back what the first bind had
    // allocated.
    EXPECT_EQ(node->allocator.GetLiveBlocks(), held);

    node->Release();
    EXPECT_EQ(node->bound, 0);
    EXPECT_EQ(node->GetClipState(), nullptr);
    EXPECT_EQ(node->allocator.GetLiveBlocks(), 0);
}

TEST_F(ClipNodeTest, WithoutClipDataTheSkipByteDecidesWhatIsWritten)
{
    ClipNode* node = Make<ClipNode>();
    node->outputFlag = 4;
    ValueArray* reference = CreateValueArray(*schema, GetHeapBlobAllocator());
    reference->floats[2] = 7.0f;
    settings.referenceValues = reference;

    BeginGraphEvaluation(context, settings, output);
    node->Evaluate(context, settings, output);
    // As created, the node without clip data leaves the whole mask clear, yet it still reports its
    // outputFlag.
    for (uint32_t i = 0; i < kValueCount; ++i)
        EXPECT_EQ(Written(i), 0);
    EXPECT_EQ(output.resultFlag, 4);

    // With the byte at 0 the node fills each value and marks it written. Value 2 becomes 7 and not
    // its default of 102, so the values are taken from the reference in the settings.
    node->noDefaultMotion = 0;
    node->Evaluate(context, settings, output);
    for (uint32_t i = 0; i < kValueCount; ++i)
        EXPECT_EQ(Written(i), 1);
    EXPECT_EQ(Value(2), 7.0f);
    FreeValueArray(reference, GetHeapBlobAllocator());
}

TEST_F(ClipNodeTest, EvaluateWritesTheSampledCurvesThroughTheBinding)
{
    const int64_t temporaries = NodeBlobAllocator::GetLiveBlocksOfCategory(kEvaluationTemporaryCategory);
    // Value 1 reads curve 2, which holds 2.5, and value 3 reads curve 0, which holds 0.5. The
    // crossed order shows that the binding is followed and not the position in the clip.
    floatIndices[1] = 2;
    floatIndices[3] = 0;
    ClipNode* node = NewBoundNode(NewClip(3, 0.0f, 0.0f));
    MakeOutput(true);
    node->time = 0.5;
    EvaluateRoot(*node);
    EXPECT_EQ(Value(1), 2.5f);
    EXPECT_EQ(Value(3), 0.5f);
    EXPECT_EQ(Value(0), 100.0f) << "a value without a curve keeps the default";
    EXPECT_EQ(output.resultFlag, 1);
    EXPECT_EQ(output.buffers->motion->horizontalWeight, 1.0f) << "no weight value and no skeleton: 1";
    // Equal to the count taken at the start, so evaluation returned the temporary blocks it took.
    EXPECT_EQ(NodeBlobAllocator::GetLiveBlocksOfCategory(kEvaluationTemporaryCategory), temporaries);
    node->Release();
}

// A damaged clip whose dense curve count no stored sample backs: the node does
// not bind to it (no cache, no value buffer sized by the count) and evaluates
// as a node without clip data; the refusal names the clip.
TEST_F(ClipNodeTest, AClipWithCurveCountsPastItsStoredDataIsNotBound)
{
    floatIndices[1] = 0;
    ClipAsset* clip = NewClip(2, 0.0f, 1.0f);
    clip->SetName("DamagedWalk");
    clip->GetClipData()->curves.Get()->dense.curveCount = 100000000u;
    const int64_t temporaries = NodeBlobAllocator::GetLiveBlocksOfCategory(kEvaluationTemporaryCategory);
    // The capture has to exist before NewBoundNode, because the refusal is logged during Bind.
    LogCapture log;
    ClipNode* node = NewBoundNode(clip);
    // The node counts as bound although the clip was refused. Code that needs clip data must
    // therefore look at the clip state or the bound data, not at this byte alone.
    EXPECT_EQ(node->bound, 1);
    EXPECT_EQ(node->GetClipState(), nullptr);
    EXPECT_EQ(node->GetBoundClipData(), nullptr);
    EXPECT_EQ(node->allocator.GetLiveBlocks(), 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("'DamagedWalk'"), std::string::npos)
        << LogCapture::Records()[0].message;

    // EndGraphEvaluation is left out, so the mask is read just as the node left it.
    BeginGraphEvaluation(context, settings, output);
    node->Evaluate(context, settings, output);
    EXPECT_EQ(Written(1), 0) << "evaluated as a node without clip data";
    EXPECT_EQ(NodeBlobAllocator::GetLiveBlocksOfCategory(kEvaluationTemporaryCategory), temporaries);
    node->Release();
}

// A clip whose motion moves along x from 0 to 10 over its one second (one
// dense curve, sampled at 0 s and 1 s).
ClipAsset* NewWalkAlongX(std::vector<ClipAsset*>& clips)
{
    auto* clip = static_cast<ClipAsset*>(
        CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    clips.push_back(clip);
    PagedBlobAllocator& arena = clip->GetArena();
    ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
    CurveData* curves = NewEmptyCurveData(arena, 16);
    curves->dense.curveCount = 1;
    curves->dense.frameCount = 2;
    // Two frames at a rate of 1 lie at times 0 and 1. Sampling between them is linear, so time
    // 0.25 gives 2.5.
    curves->dense.sampleRate = 1.0f;
    RelativeArrayRef<float>(curves->dense.samples, &arena).Resize(2);
    curves->dense.samples[1] = 10.0f;
    data->curves.Set(curves);
    RelativeArrayRef<FloatPair>(data->valueRange, &arena).Resize(1);
    // The pair holds the curve's values at the start and at the stop of the clip, matching the two
    // samples.
    data->valueRange[0] = FloatPair{0.0f, 10.0f};
    // The entry is a curve number: the motion's x component is read from curve 0.
    data->channelIndices[ClipData::kMotionSet] = 0;
    data->startTime = 0.0f;
    data->stopTime = 1.0f;
    clip->SetClipDataRecord(data, int32_t(sizeof(ClipData)));
    return clip;
}

// Matching a target: the clip is sampled again at the target time and the
// motion there is handed over in the frame of the root at the current time.
TEST_F(ClipNodeTest, ATargetIsTheMotionAtTheTargetTimeSeenFromTheCurrentRoot)
{
    ClipNode* node = NewBoundNode(NewWalkAlongX(clips));
    MakeOutput(true);
    node->time = 0.25;
    node->previousTime = 0.25;
    // A target index of -1 asks for no target, and the target transform then stays at zero
    // translation.
    frame.targetIndex = -1;
    EvaluateRoot(*node);
    ASSERT_NE(output.buffers->motion, nullptr);
    EXPECT_NEAR(output.buffers->motion->motionTransform.translation.x, 2.5f, 1e-5f);
    EXPECT_EQ(output.buffers->motion->targetTransform.translation.x, 0.0f) << "no target asked for";

    // The expected x is the motion at the target time less the 2.5 already covered: 10 - 2.5 =
    // 7.5, 5 - 2.5 = 2.5 and 0 - 2.5 = -2.5. A target earlier than the current time lies behind
    // the root.
    for (const auto& [targetTime, expected] : {std::pair{1.0f, 7.5f}, std::pair{0.5f, 2.5f}, std::pair{0.0f, -2.5f}})
    {
        frame.targetIndex = 0;
        frame.targetNormalizedTime = targetTime;
        EvaluateRoot(*node);
        const RootMotionState& motion = *output.buffers->motion;
        EXPECT_NEAR(motion.motionTransform.translation.x, 2.5f, 1e-5f) << targetTime;
        EXPECT_NEAR(motion.targetTransform.translation.x, expected, 1e-5f) << targetTime;
        EXPECT_NEAR(motion.targetTransform.rotation.w, 1.0f, 1e-5f) << targetTime;
    }
    node->Release();
}

// A generic rig whose root node (1, the hips, 1 above node 0 at rest) stands
// under node 0; the clip moves its motion along x from 0 to 10 and holds the
// hips at (3, 1, 0). With the root taking the motion, the hips' values become
// their place relative to it; node 0 goes back to rest.
TEST_F(ClipNodeTest, AGenericRigsRootChainValuesFollowTheRootsMotion)
{
    // The fixture's float layout is swapped for one with two positions. The old output set and
    // defaults are freed before the schema they were laid out from, and the context is pointed at
    // the new pair before a new output set is made.
    ValueArraySchema* positions = ValueArraySchema::Create(kValuePosition, 2, GetHeapBlobAllocator());
    FreeOutputBuffers(output.buffers, GetHeapBlobAllocator());
    // MakeOutput starts by freeing output.buffers, so the pointer is cleared to keep the old set
    // from being freed twice.
    output.buffers = nullptr;
    FreeValueArray(defaults, GetHeapBlobAllocator());
    ValueArraySchema::Destroy(schema, GetHeapBlobAllocator());
    schema = positions;
    defaults = CreateValueArray(*schema, GetHeapBlobAllocator());
    context.valueLayout = schema;
    context.defaultValues = defaults;
    MakeOutput(true);

    PagedBlobAllocator rigMemory;
    Skeleton* skeleton = CreateSkeleton(2, 0, rigMemory);
    ASSERT_NE(skeleton, nullptr);
    skeleton->nodes.Get()[1].parent = 0;
    skeleton->ids.Get()[0] = 10;
    skeleton->ids.Get()[1] = 11;
    SkeletonPose* rest = CreateSkeletonPose(*skeleton, rigMemory);
    rest->transforms[1].translation = Float3{0.0f, 1.0f, 0.0f, 0.0f};
    RigDescription* rig = BuildRigDescription(skeleton, rest, nullptr, nullptr, skeleton, 1, TRSTransform{}, rigMemory);
    ASSERT_NE(rig, nullptr);
    // The first number is the position value each node reads, so node 0 uses position 0 and node 1
    // uses position 1. The layout has no other kind of value, hence the -1 entries.
    const TransformValueBinding bindings[2] = {{0, -1, -1}, {1, -1, -1}};
    context.rigData = rig;
    context.skeletonBindings = bindings;

    auto* clip = static_cast<ClipAsset*>(
        CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    clips.push_back(clip);
    PagedBlobAllocator& arena = clip->GetArena();
    ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
    CurveData* curves = NewEmptyCurveData(arena, 16);
    curves->dense.curveCount = 4;
    curves->dense.frameCount = 2;
    curves->dense.sampleRate = 1.0f;
    RelativeArrayRef<float>(curves->dense.samples, &arena).Resize(8);
    // One row of four curves per frame: the motion's x, then the hips' x, y and z. Only the first
    // curve changes, from 0 to 10.
    const float rows[8] = {0, 3, 1, 0, 10, 3, 1, 0};
    std::copy(rows, rows + 8, curves->dense.samples.begin());
    data->curves.Set(curves);
    RelativeArrayRef<FloatPair>(data->valueRange, &arena).Resize(4);
    for (uint32_t i = 0; i < 4; ++i)
        data->valueRange[i] = FloatPair{rows[i], rows[4 + i]};
    data->channelIndices[ClipData::kMotionSet] = 0;
    data->stopTime = 1.0f;
    clip->SetClipDataRecord(data, int32_t(sizeof(ClipData)));

    // Position 0 has no curve. Position 1 starts at curve 1 and takes three curves in a row,
    // giving (3, 1, 0).
    int16_t positionIndices[2] = {-1, 1};
    entry.binding.positionIndices = positionIndices;
    ClipNode* node = NewBoundNode(clip);
    node->time = node->previousTime = 0.25;
    EvaluateRoot(*node);
    const ValueArray& values = *output.buffers->values;
    EXPECT_NEAR(output.buffers->motion->motionTransform.translation.x, 2.5f, 1e-5f);
    EXPECT_NEAR(values.positions[1].x, 0.5f, 1e-5f) << "3 less the root's 2.5";
    EXPECT_NEAR(values.positions[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(values.positions[0].x, 0.0f, 1e-5f) << "node 0 at rest";

    // Without a root node the values stay as the clip wrote them.
    rig->rootNode = -1;
    EvaluateRoot(*node);
    EXPECT_NEAR(values.positions[1].x, 3.0f, 1e-5f);
    node->Release();
    // The rig memory and the bindings are locals of this test, while the context lives on until
    // the fixture is gone, so its pointers to them are cleared.
    context.rigData = nullptr;
    context.skeletonBindings = nullptr;
}

TEST_F(ClipNodeTest, AdditiveResultsAndTheLoopPoseUseTheClipsBoundaryValues)
{
    floatIndices[0] = 0;
    floatIndices[1] = 1;
    ClipAsset* clip = NewClip(2, 0.0f, 2.0f);
    ClipData* data = clip->GetClipData();
    RelativeArrayRef<FloatPair>(data->valueRange, &clip->GetArena()).Resize(2);
    // Start value 0.125 and stop value 0.375 differ from the constants 0.5 and 1.5, so the results
    // show where the boundary values were used.
    for (FloatPair& pair : data->valueRange)
        pair = FloatPair{0.125f, 0.375f};
    ClipNode* node = NewBoundNode(clip);
    node->time = 1.0;

    settings.additive = 1;
    BeginGraphEvaluation(context, settings, output);
    node->Evaluate(context, settings, output);
    EXPECT_FLOAT_EQ(Value(0), 0.5f - 0.125f) << "less the start value, the clip's reference";
    EXPECT_FLOAT_EQ(Value(1), 1.5f - 0.125f);

    // Halfway through a looping cycle, half the start-to-stop difference.
    settings.additive = 0;
    data->flags[ClipData::kLoops] = 1;
    data->flags[ClipData::kLoopBlend] = 1;
    node->Evaluate(context, settings, output);
    // Time 1 in a clip from 0 to 2 is halfway, so half of 0.125 - 0.375 is added: 0.5 - 0.125 =
    // 0.375.
    EXPECT_FLOAT_EQ(Value(0), 0.5f + (0.125f - 0.375f) * 0.5f);
    node->Release();
}

TEST_F(ClipNodeTest, AnAdditiveHumanoidClipIsRelativeToItsReferencePoseWhenItHasOne)
{
    ClipAsset* clip = NewClip(2, 0.0f, 2.0f);
    ClipData* data = clip->GetClipData();
    data->channelIndices[42] = 0; // the first body value
    RelativeArrayRef<FloatPair>(data->valueRange, &clip->GetArena()).Resize(2);
    for (FloatPair& pair : data->valueRange)
        pair = FloatPair{0.125f, 0.375f};
    ClipNode* node = NewBoundNode(clip);
    node->time = 1.0;
    // The body pose exists only in a humanoid output set, so the set is replaced before anything
    // is evaluated.
    MakeOutput(true, true);
    settings.additive = 1;

    // Without reference values the start of the clip is the reference.
    BeginGraphEvaluation(context, settings, output);
    node->Evaluate(context, settings, output);
    EXPECT_FLOAT_EQ(output.buffers->bodyPose->values[0], 0.5f - 0.125f);

    // Once the array has entries, it replaces the start values as the reference without another
    // Bind. The result changes from 0.375 to 0.25.
    RelativeArrayRef<float>(data->referenceValues, &clip->GetArena()).Resize(2);
    for (float& value : data->referenceValues)
        value = 0.25f;
    node->Evaluate(context, settings, output);
    EXPECT_FLOAT_EQ(output.buffers->bodyPose->values[0], 0.5f - 0.25f) << "the clip's reference pose";
    node->Release();
}

TEST_F(ClipNodeTest, ThePoseWeightComesFromTheNamedWrittenValue)
{
    floatIndices[2] = 1;
    ClipNode* node = NewBoundNode(NewClip(2, 0.0f, 1.0f));
    MakeOutput(true);
    // This is an index into the value layout, not a curve number. Value 2 is fed by curve 1, which
    // holds 1.5, and the weight is passed on without being limited to 1.
    context.poseWeightValue = 2;
    BeginGraphEvaluation(context, settings, output);
    node->Evaluate(context, settings, output);
    EXPECT_EQ(output.buffers->motion->horizontalWeight, 1.5f);
    node->Release();
}

TEST_F(ClipNodeTest, EventsAreReportedOnlyForAStartedClipWithEvents)
{
    ClipAsset* clip = NewClip(1, 0.0f, 2.0f);
    ClipNode* node = NewBoundNode(clip);
    FiredClipEventList events(kGraphArrayCategory);
    node->PrepareFrameWeights(1.0f, events);
    EXPECT_TRUE(events.empty()) << "not started";
    node->startState = ClipNode::kStartedThisFrame;
    node->PrepareFrameWeights(1.0f, events);
    EXPECT_TRUE(events.empty()) << "no events";

    ClipEvent event;
    event.time = 0.0f;
    clip->events.push_back(event);
    node->PrepareFrameWeights(0.0f, events);
    EXPECT_TRUE(events.empty()) << "weight 0 in the idle mode";

    // In the first-frame mode events are reported even at weight 0, unlike in the idle mode above.
    node->SetEventMode(ClipNode::kEventFirstFrame);
    node->previousTime = 0.0;
    node->time = 0.5;
    node->speed = 1.0f;
    node->PrepareFrameWeights(0.0f, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].clip, clip);
    EXPECT_EQ(events[0].clipId, clip->GetInstanceId());
    EXPECT_EQ(events[0].time, 0.5f);
    // The step is reported as starting just before 0, so that an event at exactly time 0 falls
    // inside it.
    EXPECT_EQ(events[0].previousTime, -kClipEventStartEpsilon);
    EXPECT_EQ(events[0].eventDirection, 1.0f);

    node->speed = -1.0f;
    node->PrepareFrameWeights(0.5f, events);
    // The list is appended to and not cleared, so the second report follows the first.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].previousTime, kClipEventStartEpsilon) << "backwards, the start moves forward";
    EXPECT_EQ(events[1].weight, 0.5f);
    node->Release();
}

TEST_F(ClipNodeTest, TheUnsupportedOperationOnlyWarns)
{
    ClipNode* node = Make<ClipNode>();
    node->time = 1.0;
    LogCapture log;
    node->SetClipTimeRange(0.0f, 1.0f);
    // The call has no effect on the node's time. It logs one record, whose line and mode are
    // compared exactly.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, 471);
    EXPECT_EQ(LogCapture::Records()[0].mode, 512u);
    EXPECT_EQ(node->time, 1.0);
}

TEST_F(ClipNodeTest, TheSourceObjectIsKeptByInstanceIdUntilItGoes)
{
    ClipAsset* clip = NewClip(1, 0.0f, 1.0f);
    ClipNode* node = Make<ClipNode>();
    node->SetSourceObject(clip);
    EXPECT_EQ(node->sourceObject.instanceId, clip->GetInstanceId());
    EXPECT_EQ(node->sourceObject.Get(), clip);
    // The test destroys this clip itself, so it leaves the list first; otherwise TearDown would
    // destroy it a second time.
    std::erase(clips, clip);
    DestroySceneObject(clip);
    // The node holds an instance id that is looked up on each Get, so a destroyed object yields
    // null and not a dangling pointer.
    EXPECT_EQ(node->sourceObject.Get(), nullptr);
}

TEST_F(ClipNodeTest, CollectClipsAndTheClipQuery)
{
    ClipAsset* clip = NewClip(1, 0.0f, 1.0f);
    ClipNode* node = Make<ClipNode>();
    ClipNode::SetClip(*node, clip);
    AnimationClipList list(kGraphArrayCategory);
    node->CollectClips(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], clip);
    // The query goes through the base type, as graph code holding only an AnimationNode would make
    // it. Neither this nor CollectClips needs a bound node.
    AnimationNode* asNode = node;
    EXPECT_EQ(asNode->GetClip(), clip);
}

} // namespace
