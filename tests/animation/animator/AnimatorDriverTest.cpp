#include "AnimatorDriverFixture.h"
#include "animation/graph/ClipNode.h"

namespace
{

TEST_F(AnimatorDriverTest, AnActiveAnimatorBindsItsControllerAndAManualStepWritesTheClip)
{
    Animator* a = AnimatorOn(mover);
    EXPECT_FALSE(a->IsBound()) << "inactive entities do not bind";
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    EXPECT_EQ(a->main.ownsRigData, 1) << "a rig of the hierarchy stands in for the rig";
    ASSERT_NE(a->ownNode, nullptr);
    EXPECT_EQ(a->GetOutputNode(), a->ownNode);
    EXPECT_EQ(a->ownNode->GetController(), controller);
    EXPECT_EQ(a->controllerNodes.size(), 1u);
    EXPECT_TRUE(a->HasBoundTransform(0));
    EXPECT_TRUE(a->HasBoundTransform(CRC32OfString("child")));
    EXPECT_FALSE(a->HasBoundTransform(CRC32OfString("nobody")));

    // EnsureBound hands the speed to the own node.
    a->speed = 0.5f;
    EXPECT_TRUE(a->EnsureBound());
    EXPECT_EQ(a->ownNode->memory->weight, 0.5f);

    a->StepManually(0.1f);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(T(other)->GetLocalPosition(), Vector3(0, 0, 0));
}

// The character's root record counts as at rest only until the first update
// that moves time: from then on the feet's pivot and pinning passes follow it.
TEST_F(AnimatorDriverTest, TheRootRecordLeavesRestWithTheFirstUpdateThatMovesTime)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    ASSERT_NE(a->main.frameOutput, nullptr);
    EXPECT_EQ(a->main.frameOutput->restFlag & 1, 1) << "a new record is at rest";
    a->StepManually(0.0f);
    EXPECT_EQ(a->main.frameOutput->restFlag & 1, 1) << "a zero time step keeps it at rest";
    a->StepManually(0.1f);
    EXPECT_EQ(a->main.frameOutput->restFlag, 0);
    a->StepManually(0.0f);
    EXPECT_EQ(a->main.frameOutput->restFlag, 0) << "only a new record starts at rest again";
}

TEST_F(AnimatorDriverTest, TheSchedulersFramePhasesRunPrepareAndEvaluate)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    ASSERT_TRUE(a->IsPlaying());

    GraphFlushBinding bindings[GraphOutput::kMaximumFlushBindings];
    struct Case
    {
        AnimatorTickMode mode;
        int32_t prepare, evaluate, clock, timing;
    };
    for (const Case& c :
         {Case{kScaledFrameTime, 3, 4, 1, 3}, Case{kRealFrameTime, 3, 4, 2, 3}, Case{kFixedStepTime, 0, 1, 1, 0}})
    {
        a->tickMode = c.mode;
        a->ApplyClockMode();
        EXPECT_EQ(a->GetGraph()->GetTimingMode(), c.timing);
        ASSERT_EQ(a->GetFlushBindings(bindings), 2u);
        EXPECT_EQ(bindings[0].function, &AnimatorPrepareCallback);
        EXPECT_EQ(bindings[0].phase, c.prepare);
        EXPECT_EQ(bindings[1].function, &AnimatorEvaluateCallback);
        EXPECT_EQ(bindings[1].phase, c.evaluate);
        EXPECT_EQ(a->GetClockTimeMode(), c.clock);
    }
    a->tickMode = kScaledFrameTime;
    // A locked clock keeps its timing mode.
    a->GetGraph()->SetTimingLocked(true);
    a->ApplyClockMode();
    EXPECT_EQ(a->GetGraph()->GetTimingMode(), 0);
    a->GetGraph()->SetTimingLocked(false);
    a->ApplyClockMode();

    PhaseScheduler& scheduler = GetPhaseScheduler();
    scheduler.AdvanceFrameGraphs(0.1f, 0.1);
    scheduler.RunPhase(3);
    // The prepare phase evaluated; nothing is written before the evaluate phase.
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(0, 0, 0));
    scheduler.RunPhase(4);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(1, 2, 3));

    // Detached (disabled) it leaves the scheduler.
    a->SetEnabled(false);
    EXPECT_FALSE(a->IsPlaying());
}

TEST_F(AnimatorDriverTest, AControllerAssetsTriggerCrossFadesToTheSecondStateOverTheTransition)
{
    // The controller asset as the project writer fills it: state 1 holds
    // "child" at (1, 2, 3), state 2 at (5, 0, 0); the trigger leads from 1 to 2
    // over 0.25 s. Written and read back before use.
    MachineBuilder m;
    ControllerDef* definition = CrossFadeDefinition(m);
    ClipAsset* second = ConstantClip("child", 5, 0, 0);
    auto* written = MakeLoose<AnimationController>();
    written->SetControllerDef(definition, 4096);
    written->EditClipRefs().PushBack(clip->GetInstanceId());
    written->EditClipRefs().PushBack(second->GetInstanceId());
    const std::vector<uint8_t> bytes = WriteWith([&](BinaryWriter& w) { written->Transfer(w); });
    auto* asset = MakeLoose<AnimationController>();
    ReadWith(bytes, [&](BinaryReader& r) { asset->Transfer(r); });
    asset->WakeAfterLoad(0);
    ASSERT_NE(asset->GetControllerDef(true), nullptr);
    ASSERT_NE(asset->GetClipSet(), nullptr);

    Animator* a = AnimatorOn(mover, false);
    a->controller = asset->GetInstanceId();
    mover->Activate();
    ASSERT_TRUE(a->IsBound());

    PhaseScheduler& scheduler = GetPhaseScheduler();
    const auto frame = [&](float delta) {
        scheduler.AdvanceFrameGraphs(delta, delta);
        scheduler.RunPhase(3);
        scheduler.RunPhase(4);
        return T(child)->GetLocalPosition();
    };
    EXPECT_EQ(frame(0.05f), Vector3(1, 2, 3));
    a->ownNode->ArmTrigger(kJump);
    // The frame that takes the trigger starts the transition; each later one
    // moves 0.1 s into its 0.25 s: 40 %, then 80 % of the way, then there.
    EXPECT_EQ(frame(0.1f), Vector3(1, 2, 3));
    for (float share : {0.4f, 0.8f})
    {
        const Vector3 between = frame(0.1f);
        EXPECT_NEAR(between.x, 1.0f + share * 4.0f, 1e-3f) << share;
        EXPECT_NEAR(between.y, 2.0f - share * 2.0f, 1e-3f) << share;
    }
    EXPECT_EQ(frame(0.1f), Vector3(5, 0, 0));
}

TEST_F(AnimatorDriverTest, AnInterruptedTransitionBlendsOnFromThePoseItHadReached)
{
    // State 1 holds "child" at (1, 2, 3), state 2 at (5, 0, 0), state 3 at
    // (1, 10, 3). The jump leads from 1 to 2 over 0.25 s and may be cut short
    // by state 2's own transition, the kick to 3, also over 0.25 s.
    constexpr uint32_t kKick = 50;
    MachineBuilder m;
    m.Parameters({{kJump, kValueTrigger}, {kKick, kValueTrigger}});
    TransitionDef* jump = m.Transition(1, {m.Condition(kConditionIf, kJump, 0.0f)}, 0.25f);
    jump->interruptSource = kInterruptDestination;
    TransitionDef* kick = m.Transition(2, {m.Condition(kConditionIf, kKick, 0.0f)}, 0.25f);
    const StateMachineDef* machines[] = {
        m.Machine({m.State(1, {0}, {jump}), m.State(2, {1}, {kick}), m.State(3, {2})})};
    LayerDef* base = LayerDef::Create(0, 0, m.allocator);
    base->initialWeight = 1.0f;
    const LayerDef* layers[] = {base};
    ControllerDef* definition = ControllerDef::Create(1, layers, 1, machines, m.schema, m.values, m.allocator);
    ClipAsset* second = ConstantClip("child", 5, 0, 0);
    ClipAsset* third = ConstantClip("child", 1, 10, 3);
    auto* asset = MakeLoose<AnimationController>();
    asset->SetControllerDef(definition, 4096);
    for (ClipAsset* c : {clip, second, third})
        asset->EditClipRefs().PushBack(c->GetInstanceId());
    asset->WakeAfterLoad(0);
    ASSERT_NE(asset->GetClipSet(), nullptr);

    Animator* a = AnimatorOn(mover, false);
    a->controller = asset->GetInstanceId();
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    PhaseScheduler& scheduler = GetPhaseScheduler();
    const auto frame = [&](float delta) {
        scheduler.AdvanceFrameGraphs(delta, delta);
        scheduler.RunPhase(3);
        scheduler.RunPhase(4);
        return T(child)->GetLocalPosition();
    };
    EXPECT_EQ(frame(0.05f), Vector3(1, 2, 3));
    a->ownNode->ArmTrigger(kJump);
    EXPECT_EQ(frame(0.1f), Vector3(1, 2, 3));
    // 40 % of the way to state 2.
    const Vector3 reached = frame(0.1f);
    EXPECT_NEAR(reached.x, 2.6f, 1e-3f);
    EXPECT_NEAR(reached.y, 1.2f, 1e-3f);
    EXPECT_NEAR(reached.z, 1.8f, 1e-3f);

    // The kick cuts the jump short: the pose reached is kept and state 3 fades
    // in over it, 40 % and then 80 % of the way, then holds alone.
    a->ownNode->ArmTrigger(kKick);
    const Vector3 cut = frame(0.1f);
    EXPECT_NEAR(cut.x, reached.x, 1e-3f);
    EXPECT_NEAR(cut.y, reached.y, 1e-3f);
    EXPECT_NEAR(cut.z, reached.z, 1e-3f);
    for (float share : {0.4f, 0.8f})
    {
        const Vector3 between = frame(0.1f);
        EXPECT_NEAR(between.x, reached.x + share * (1.0f - reached.x), 1e-3f) << share;
        EXPECT_NEAR(between.y, reached.y + share * (10.0f - reached.y), 1e-3f) << share;
        EXPECT_NEAR(between.z, reached.z + share * (3.0f - reached.z), 1e-3f) << share;
    }
    EXPECT_EQ(frame(0.1f), Vector3(1, 10, 3));
}

TEST_F(AnimatorDriverTest, AnimatorsThatShareAHierarchyAreAllWritten)
{
    // Two characters below one root: their write passes share one transform
    // hierarchy, and each still gets its pose.
    Entity* crowd = MakeEntity("crowd");
    Parent(crowd, mover);
    Entity* second = mover;
    Entity* secondChild = child;
    MakeMover();
    Parent(crowd, mover);
    Animator* a = AnimatorOn(mover);
    Animator* b2 = AnimatorOn(second);
    crowd->Activate();
    mover->Activate();
    second->Activate();
    ASSERT_TRUE(a->IsBound() && b2->IsBound());
    ASSERT_EQ(T(mover)->GetHierarchyHandle().tree, T(second)->GetHierarchyHandle().tree);
    AnimatorPhaseEntry entries[2];
    for (int i = 0; i < 2; ++i)
    {
        entries[i].time = 0.1;
        entries[i].animator = i ? b2 : a;
        entries[i].node = entries[i].animator->ownNode;
    }
    RunAnimatorUpdate(entries, 2, true, true, true);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(T(secondChild)->GetLocalPosition(), Vector3(1, 2, 3));
}

TEST_F(AnimatorDriverTest, AFixedStepAnimatorRunsInTheFixedStepPhasesOnly)
{
    Animator* a = AnimatorOn(mover);
    a->tickMode = kFixedStepTime;
    mover->Activate();
    ASSERT_TRUE(a->IsPlaying());
    PhaseScheduler& scheduler = GetPhaseScheduler();
    scheduler.AdvanceFrameGraphs(0.1f, 0.1);
    scheduler.RunPhase(3);
    scheduler.RunPhase(4);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(0, 0, 0));
    scheduler.AdvanceFixedGraphs(0.02f);
    scheduler.RunPhase(0);
    scheduler.RunPhase(1);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(1, 2, 3));
}

TEST_F(AnimatorDriverTest, ClearWaitsForTheJobsThatReadTheEvaluation)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    static std::atomic<int> done{0};
    done = 0;
    ScheduleJob(
        a->evaluationFence,
        [](void*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = 1;
        },
        nullptr, 0);
    a->Clear();
    EXPECT_EQ(done.load(), 1);
    EXPECT_FALSE(a->IsBound());
}

TEST_F(AnimatorDriverTest, AnEmptyListDoesNothingAndAnAnimatorThatDoesNotPlayIsSkippedUnlessManual)
{
    RunAnimatorUpdate(nullptr, 0, true, true, false);

    Animator* a = AnimatorOn(mover);
    mover->Activate();
    a->DetachFromScheduler();
    ASSERT_FALSE(a->IsPlaying());
    AnimatorPhaseEntry entry;
    entry.time = 0.1;
    entry.animator = a;
    entry.node = a->ownNode;
    RunAnimatorUpdate(&entry, 1, true, true, false);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(0, 0, 0));
    RunAnimatorUpdate(&entry, 1, true, true, true);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(1, 2, 3));
}

TEST_F(AnimatorDriverTest, AHiddenAnimatorSkipsThePoseOrTheWholeFrameByItsCullingMode)
{
    struct Case
    {
        AnimatorCullPolicy mode;
        bool prepared; // the graph ran (the clip node saw the frame)
    };
    for (const Case& c : {Case{kSkipPoseWhenHidden, true}, Case{kPauseWhenHidden, false}})
    {
        MakeMover();
        Animator* a = AnimatorOn(mover);
        mover->Activate();
        a->cullPolicy = c.mode;
        a->visible = 0;
        a->main.frameOutput->forceEvaluate = 1;
        AnimatorPhaseEntry entry;
        entry.time = 0.1;
        entry.animator = a;
        entry.node = a->ownNode;
        a->main.evaluationMemory->values->positions[0] = Float4{9, 9, 9, 0};
        RunAnimatorUpdate(&entry, 1, true, true, true);
        // The force byte lets even a paused one prepare once.
        EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(0, 0, 0)) << "hidden: nothing written";
        EXPECT_EQ(a->main.evaluationMemory->values->positions[0].x, 1.0f) << "the graph ran";
        EXPECT_EQ(a->main.frameOutput->forceEvaluate, 0) << "a non-zero step clears the force byte";

        a->main.evaluationMemory->values->positions[0] = Float4{9, 9, 9, 0};
        RunAnimatorUpdate(&entry, 1, true, true, true);
        EXPECT_EQ(a->main.evaluationMemory->values->positions[0].x, c.prepared ? 1.0f : 9.0f);
    }
}

TEST_F(AnimatorDriverTest, TheIKCallbackOfALayerRunsOnlyWhereItsSwitchIsSetOnAHumanoid)
{
    // Generic rigs run no humanoid passes and so no IK callbacks.
    static int calls = 0;
    calls = 0;
    SetAnimatorIKCallback([](Animator&, int32_t) { ++calls; });
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    a->StepManually(0.1f);
    EXPECT_EQ(calls, 0);
    SetAnimatorIKCallback(nullptr);
}

TEST_F(AnimatorDriverTest, SettingControllersAndRigs)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    ControllerNode* node = a->ownNode;

    // The same controller again does nothing.
    a->SetController(controller);
    EXPECT_EQ(a->ownNode, node);
    EXPECT_TRUE(a->IsBound());

    // A controller without definition is refused with a message naming it.
    auto* empty = MakeLoose<DriverController>();
    empty->SetName("Hollow");
    {
        LogCapture log;
        a->SetController(empty);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("Hollow"), std::string::npos);
    }
    EXPECT_EQ(a->controller, controller->GetInstanceId());

    // Something that is no controller counts as none: unbound, no own controller.
    a->SetController(clip);
    EXPECT_EQ(a->controller, 0);
    EXPECT_FALSE(a->IsBound());

    // A damaged reference to an object of another class is no controller either.
    a->controller = clip->GetInstanceId();
    EXPECT_EQ(a->ResolveController(), nullptr);
    a->RebuildBindings();
    EXPECT_FALSE(a->IsBound());

    a->SetController(controller);
    EXPECT_TRUE(a->IsBound());
    a->StepManually(0.1f);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(1, 2, 3));

    // A new rig rebinds from the rest pose: the child goes back first.
    auto* rig = MakeLoose<CharacterRig>();
    a->SetRig(rig);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(0, 0, 0));
    // A rig without data binds as rig-less.
    EXPECT_TRUE(a->IsBound());
    EXPECT_EQ(a->main.ownsRigData, 1);
}

TEST_F(AnimatorDriverTest, WithoutRigAndHierarchyNothingBinds)
{
    Animator* a = AnimatorOn(mover);
    a->keepsHierarchy = 0;
    mover->Activate();
    EXPECT_FALSE(a->HasRigBindings());
    EXPECT_FALSE(a->EnsureBound());
    a->StepManually(0.1f);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(0, 0, 0));
}

TEST_F(AnimatorDriverTest, BindingToAForeignGraphOutputDropsTheOwnNodeAndController)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_NE(a->ownNode, nullptr);
    NodeBlobAllocator foreign(MemoryCategory(25));
    auto* node = CreateAnimationNode<ControllerNode>(foreign);
    node->SetController(controller);
    a->BindToOutput(node, 0);
    EXPECT_EQ(a->ownNode, nullptr);
    EXPECT_EQ(a->controller, 0);
    EXPECT_EQ(a->GetOutputNode(), node);
    a->Clear();
    a->output = WeakHandle{};
    node->ReleaseRecursive();
    node->DestroyTree(foreign);
}

// The rig, the controller and the clips of a script graph tell their users of
// a change through their user lists; an Animator drops its bindings into their
// data at once, and the next use binds again.
TEST_F(AnimatorDriverTest, AChangedRigControllerOrGraphClipDropsTheBindingsOfTheAnimatorsUsingIt)
{
    auto* rig = MakeLoose<CharacterRig>();
    Animator* a = AnimatorOn(mover);
    a->rig = rig->GetInstanceId();
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    controller->NotifyUsers(kControllerModifiedMessage);
    EXPECT_FALSE(a->IsBound()) << "controller change";
    ASSERT_TRUE(a->EnsureBound());
    rig->NotifyChanged();
    EXPECT_FALSE(a->IsBound()) << "rig change";
    ASSERT_TRUE(a->EnsureBound());

    // Without a controller the clips that the graph plays are the assets it uses.
    Animator* g = AnimatorOn(other, false);
    NodeBlobAllocator foreign(MemoryCategory(25));
    auto* node = CreateAnimationNode<ClipNode>(foreign);
    ClipNode::SetClip(*node, clip);
    other->Activate();
    g->BindToOutput(node, 0);
    ASSERT_TRUE(g->EnsureBound());
    clip->NotifyDependents(kClipModifiedMessage);
    EXPECT_FALSE(g->IsBound()) << "clip change";
    ASSERT_TRUE(g->EnsureBound());
    clip->NotifyDependents(kClipDestroyedMessage);
    EXPECT_FALSE(g->IsBound()) << "clip destruction";
    EXPECT_TRUE(a->IsBound()) << "the clip reaches the controller's users only through the controller";

    g->Clear();
    g->output = WeakHandle{};
    node->ReleaseRecursive();
    node->DestroyTree(foreign);
}

TEST_F(AnimatorDriverTest, UnknownStoredModesRunAsTheDefaultsWithOneWarningAndStayStored)
{
    Animator* a = AnimatorOn(mover);
    a->tickMode = 7;
    a->cullPolicy = 9;
    const std::vector<uint8_t> bytes = WriteWith<BinaryWriter>([&](BinaryWriter& w) { a->TransferWrite(w); });
    Animator* b2 = Make<Animator>();
    LogCapture log;
    ReadWith(bytes, [&](BinaryReader& r) { b2->TransferRead(r); });
    EXPECT_EQ(b2->tickMode, 7);
    EXPECT_EQ(b2->cullPolicy, 9);
    EXPECT_EQ(b2->GetEffectiveTickMode(), kScaledFrameTime);
    EXPECT_EQ(b2->GetEffectiveCullPolicy(), kRunAlways);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    DestroySceneObject(b2);
}

TEST_F(AnimatorDriverTest, CullingWatchesTheSubtreesRenderersByMode)
{
    CullRenderer* seen = Make<CullRenderer>();
    child->AddComponent(seen);
    CullRenderer* unplaced = Make<CullRenderer>();
    other->AddComponent(unplaced);
    seen->SetRegistryHandle(0);
    Animator* a = AnimatorOn(mover);
    mover->Activate();

    struct Case
    {
        AnimatorCullPolicy mode;
        bool seenVisible;
        bool unplacedVisible; // its bit is set, but it is in no scene
        uint32_t watched;
        uint8_t visible;
        int32_t playState;
    };
    for (const Case& c : {Case{kRunAlways, false, false, 0, 1, 1}, Case{kSkipPoseWhenHidden, false, true, 2, 0, 1},
                          Case{kSkipPoseWhenHidden, true, false, 2, 1, 1}, Case{kPauseWhenHidden, false, true, 2, 0, 0},
                          Case{kPauseWhenHidden, true, false, 2, 1, 1}})
    {
        seen->seenBit(c.seenVisible);
        unplaced->seenBit(c.unplacedVisible);
        a->cullPolicy = -1;
        a->SetCullPolicy(c.mode);
        EXPECT_EQ(a->renderers.size(), c.watched) << c.mode;
        EXPECT_EQ(a->visible, c.visible) << c.mode;
        EXPECT_EQ(a->ownNode->GetPlayState(), c.playState) << c.mode;
    }

    // Invisible in PauseWhenHidden (world not running): the event only stores the byte.
    seen->seenBit(false);
    a->SetCullPolicy(kRunAlways);
    a->SetCullPolicy(kPauseWhenHidden);
    ASSERT_EQ(a->visible, 0);
    seen->seenBit(true);
    seen->InvokeEventCallbacks(0);
    EXPECT_EQ(a->visible, 1);
    EXPECT_EQ(a->ownNode->GetPlayState(), 0);

    // World running, but no frame time: still no update and no play-state change.
    a->visible = 0;
    SetWorldRunning(true);
    seen->InvokeEventCallbacks(0);
    EXPECT_EQ(a->visible, 1);
    EXPECT_EQ(a->ownNode->GetPlayState(), 0);

    // With a frame time the catch-up update runs and the node plays again.
    TimeManager time(MemoryCategory::Default, 0);
    SetManager(kTimeManagerSlot, &time);
    time.Update();
    time.UseNominalDeltaNextFrame();
    time.Update();
    ASSERT_NE(time.GetDeltaTime(), 0.0f);
    a->visible = 0;
    seen->InvokeEventCallbacks(0);
    EXPECT_EQ(a->ownNode->GetPlayState(), 1);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(1, 2, 3)) << "the catch-up wrote the pose";
    EXPECT_EQ(a->main.frameOutput->forceEvaluate, 0);
    SetManager(kTimeManagerSlot, nullptr);

    // Hidden again by a visibility change: paused.
    seen->seenBit(false);
    seen->InvokeEventCallbacks(1);
    EXPECT_EQ(a->visible, 0);
    EXPECT_EQ(a->ownNode->GetPlayState(), 0);
    SetWorldRunning(false);

    // A destroyed renderer leaves the list (the last one takes its place).
    const InstanceId unplacedId = unplaced->GetInstanceId();
    EXPECT_EQ(a->renderers[1], unplacedId);
    seen->InvokeEventCallbacks(kObjectDestroyedEvent);
    ASSERT_EQ(a->renderers.size(), 1u);
    EXPECT_EQ(a->renderers[0], unplacedId);

    // A renderer added to the subtree is collected.
    a->SetCullPolicy(kSkipPoseWhenHidden);
    Entity* late = MakeEntity("late");
    Parent(mover, late);
    late->AddComponent(Make<CullRenderer>());
    a->OnComponentAdded(late->GetComponent<CullRenderer>());
    EXPECT_EQ(a->renderers.size(), 3u);
    seen->SetRegistryHandle(-1);
}

TEST_F(AnimatorDriverTest, ADestroyedAnimatorIsNoLongerCalledByTheRenderersItWatched)
{
    // An entity destroyed with its components goes before its children: the
    // child's renderer then fires its events with the Animator gone.
    Entity* top = Make<Entity>();
    top->AddComponent(Make<Transform>());
    Entity* below = Make<Entity>();
    below->AddComponent(Make<Transform>());
    Parent(top, below);
    CullRenderer* renderer = Make<CullRenderer>();
    below->AddComponent(renderer);
    Animator* a = Make<Animator>();
    top->AddComponent(a);
    top->Activate();
    a->SetCullPolicy(kSkipPoseWhenHidden);
    ASSERT_EQ(a->renderers.size(), 1u);
    DestroyEntityWithComponents(top);
    renderer->InvokeEventCallbacks(1);
    renderer->InvokeEventCallbacks(0);
    DestroyEntityWithComponents(below);
}

} // namespace

TEST_F(AnimatorDriverTest, RootMotionMovesTheEntityUnlessNothingMovedOrAScriptTakesTheMove)
{
    Animator* a = AnimatorOn(mover);
    a->moveByRootMotion = 1;
    T(mover)->SetWorldPosition(Vector3(1, 0, 0));
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    RigEvaluationOutput& memory = *a->main.evaluationMemory;
    ASSERT_NE(memory.motion, nullptr) << "the Animator moves by root motion";
    TRSTransform& root = a->main.frameOutput->rootTransform;
    EXPECT_EQ(root.translation.x, 1.0f) << "the root starts at the entity";

    // A rig that names its root advances the root by the motion record:
    // 2 units/s along x for 0.5 s, turned by the root's quarter turn about y.
    a->main.rigData->rootNode = 0;
    const float half = std::sqrt(0.5f);
    root.rotation = Float4{0.0f, half, 0.0f, half};
    RootMotionState::Reset(*memory.motion);
    memory.motion->deltaTime = 0.5f;
    memory.motion->velocity = Float4{2.0f, 0.0f, 0.0f, 0.0f};
    a->ComputeRootMotion();
    EXPECT_NEAR(a->rootStep.x, 0.0f, 1e-5f);
    EXPECT_NEAR(a->rootStep.z, -1.0f, 1e-5f);
    EXPECT_NEAR(a->rootLinearRate.z, -2.0f, 1e-5f);
    EXPECT_NEAR(root.translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(root.translation.z, -1.0f, 1e-5f);

    a->ApplyRootMove();
    Vector3 position = T(mover)->GetWorldPosition();
    EXPECT_NEAR(position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(position.z, -1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(T(mover)->GetWorldRotation().y), half, 1e-5f);
    EXPECT_EQ(a->busyFlags & kBusyMovingRoot, 0u);

    // Moving the entity is the root-motion step's alone.
    root.translation = Float3{7.0f, 0.0f, 0.0f, 0.0f};
    a->MoveTransformByRoot();
    EXPECT_NEAR(T(mover)->GetWorldPosition().x, 1.0f, 1e-5f);

    // A frame with no velocity leaves the entity alone.
    a->rootLinearRate = Vector3(0, 0, 0);
    a->rootAngularRate = Vector3(0, 0, 0);
    a->ApplyRootMove();
    EXPECT_NEAR(T(mover)->GetWorldPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(root.translation.x, 1.0f, 1e-5f) << "the next frame starts where the entity stands";

    // A component that takes the root-move message replaces the built-in move.
    auto* script = Make<ProbeComponent>();
    script->mask = kRootMoveMessageBit;
    mover->AddComponent(script);
    ASSERT_NE(mover->GetMessageMask() & kRootMoveMessageBit, 0u);
    root.translation = Float3{7.0f, 0.0f, 0.0f, 0.0f};
    a->rootLinearRate = Vector3(1, 0, 0);
    a->ApplyRootMove();
    EXPECT_NEAR(T(mover)->GetWorldPosition().x, 1.0f, 1e-5f);
}

namespace
{
std::vector<std::pair<std::string, SceneObject*>>& FiredEvents()
{
    static std::vector<std::pair<std::string, SceneObject*>> fired;
    return fired;
}
bool RecordEvent(ClipEvent& event, SceneObject* target, void*, uintptr_t state, uintptr_t info)
{
    EXPECT_NE(state, 0u);
    EXPECT_NE(info, 0u);
    FiredEvents().emplace_back(event.functionName.c_str(), target);
    return true;
}
} // namespace

TEST_F(AnimatorDriverTest, TheEventsOfAClipCrossedInAFrameGoToTheEntityOnce)
{
    for (auto [time, name] : {std::pair{0.05f, "Step"}, std::pair{0.5f, "Half"}})
    {
        ClipEvent event;
        event.time = time;
        event.functionName = name;
        clip->events.push_back(event);
    }
    FiredEvents().clear();
    const ClipEventDispatchHook previous = GetClipEventDispatchHook();
    SetClipEventDispatchHook(&RecordEvent);
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_TRUE(a->IsBound());

    std::vector<std::vector<std::string>> perFrame;
    for (float delta : {0.1f, 0.1f, 0.4f})
    {
        FiredEvents().clear();
        GetPhaseScheduler().AdvanceFrameGraphs(delta, delta);
        GetPhaseScheduler().RunPhase(3);
        GetPhaseScheduler().RunPhase(4);
        std::vector<std::string> names;
        for (const auto& [name, target] : FiredEvents())
        {
            names.push_back(name);
            EXPECT_EQ(target, a);
        }
        perFrame.push_back(names);
    }
    SetClipEventDispatchHook(previous);
    EXPECT_EQ(perFrame, (std::vector<std::vector<std::string>>{{"Step"}, {}, {"Half"}}));
    EXPECT_TRUE(a->firedEvents.empty());
}

TEST_F(AnimatorDriverTest, RecordingWithANegativeSpeedStepsBackThroughTheRecordedFrames)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    a->recording.SetCapacity(8);
    a->captureMode = kCaptureCapturing;
    for (int i = 0; i < 3; ++i)
        a->StepManually(0.1f);
    ASSERT_EQ(a->recording.GetLast(), 2);
    EXPECT_NEAR(a->recording.GetCurrentTime(), 0.2f, 1e-6f);

    // Backwards at half speed: each 0.1 s frame seeks 0.05 s back from the
    // current recorded frame and plays the step from the recorded frame at or
    // before that time; nothing more is recorded.
    a->speed = -0.5f;
    struct Expected
    {
        int32_t frame;
        float replayTime, step;
    };
    for (const Expected& e : {Expected{1, 0.15f, 0.05f}, Expected{0, 0.05f, 0.05f}, Expected{0, -0.05f, -0.05f}})
    {
        a->StepManually(0.1f);
        EXPECT_EQ(a->recording.GetCurrent(), e.frame) << e.replayTime;
        EXPECT_NEAR(a->replayTime, e.replayTime, 1e-5f);
        EXPECT_NEAR(a->main.frameInput->deltaTime, e.step, 1e-5f) << "the seek's step is the frame's delta";
    }
    EXPECT_EQ(a->recording.GetLast(), 2);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(1, 2, 3)) << "the restored frames still pose the entity";

    // Before the first frame the first is chosen and the step is negative.
    a->SeekReplay(-0.25f);
    EXPECT_EQ(a->recording.GetCurrent(), 0);
    EXPECT_NEAR(a->replayStep, -0.25f, 1e-6f);
    // An empty recording gives no time and no step.
    a->recording.SetCapacity(8);
    a->SeekReplay(0.1f);
    EXPECT_EQ(a->replayTime, 0.0f);
    EXPECT_EQ(a->replayStep, 0.0f);
}

TEST_F(AnimatorDriverTest, AFlattenedCharacterPosesTheTransformsItKeptFromTheRigAndTheClip)
{
    // The arm rig (root, "arm" resting at 1, 2, 3, "arm/hand"), its kept
    // transforms known by their names; the clip puts the hand at (0, 5, 0)
    // below the arm. Flattened, only the hand is kept.
    PagedBlobAllocator rigAllocator;
    RigPathTable paths;
    InsertPathId(paths, "arm");
    InsertPathId(paths, "arm/hand");
    RigDescription* rigData = MakeArmRig(rigAllocator);
    rigData->transformIds[2] = CRC32OfString("hand");
    auto* rig = MakeLoose<CharacterRig>();
    rig->SetData(rigData, paths);
    ClipAsset* handClip = ConstantClip("arm/hand", 0, 5, 0);
    InstanceId handId = handClip->GetInstanceId();
    NodeBlobAllocator handSetAllocator{MemoryCategory(25)};
    ClipBindingSet* handSet = BuildClipBindingSet(&handId, 1, def, handSetAllocator);
    auto* handController = MakeLoose<DriverController>();
    handController->def = def;
    handController->clipIds.PushBack(handId);
    handController->clipSet = handSet;

    // Made here: flattening destroys "arm".
    const auto node = [&](const char* name) {
        Entity* entity = Make<Entity>();
        entity->SetName(name);
        entity->AddComponent(Make<Transform>());
        return entity;
    };
    Entity* character = node("character");
    Entity* arm = node("arm");
    Entity* hand = node("hand");
    Parent(character, arm);
    Parent(arm, hand);
    T(arm)->SetLocalPosition(Vector3(1, 2, 3));
    Animator* a = AnimatorOn(character, false);
    a->rig = rig->GetInstanceId();
    a->controller = handController->GetInstanceId();
    const char* exposed[] = {"arm/hand"};
    FlattenTransformHierarchy(*character, exposed, 1);
    ASSERT_FALSE(a->keepsHierarchy);
    ASSERT_EQ(T(hand)->GetParent(), T(character));

    T(character)->SetWorldPosition(Vector3(10, 0, 0));
    character->Activate();
    ASSERT_TRUE(a->IsBound());
    a->StepManually(0.1f);
    Vector3 world = T(hand)->GetWorldPosition();
    EXPECT_NEAR(world.x, 11.0f, 1e-4f);
    EXPECT_NEAR(world.y, 7.0f, 1e-4f);
    EXPECT_NEAR(world.z, 3.0f, 1e-4f);
    EXPECT_EQ(a->main.frameOutput->poseWritten, 1);
    // Flattened, the kept hand is among the bound transforms and the root is not.
    EXPECT_TRUE(a->HasBoundTransform(*T(hand)));
    EXPECT_FALSE(a->HasBoundTransform(*T(character)));

    // The kept transform follows the character's root.
    T(character)->SetWorldPosition(Vector3(0, 0, -4));
    a->StepManually(0.1f);
    world = T(hand)->GetWorldPosition();
    EXPECT_NEAR(world.x, 1.0f, 1e-4f);
    EXPECT_NEAR(world.z, -1.0f, 1e-4f);

    DestroyEntityWithComponents(hand);
    DestroyEntityWithComponents(character);
    FreeClipBindingSet(handSet, handSetAllocator);
}

TEST_F(AnimatorDriverTest, SamplingAClipBindsItThroughTheSamplingSetAndLeavesGenericCurvesToTheCaller)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ClipAsset* legacy = ConstantClip("child", 4, 4, 4);
    legacy->SetLegacy(true);
    EXPECT_FALSE(a->SampleClip(*legacy, 0.5f));
    EXPECT_EQ(a->sampling.bound, 0) << "a legacy clip is not sampled through the Animator";

    // A generic clip is bound into the sampling set; its curves are the caller's.
    for (int pass = 0; pass < 2; ++pass)
    {
        EXPECT_FALSE(a->SampleClip(*clip, 0.5f));
        EXPECT_EQ(a->sampling.bound, 1);
        EXPECT_NE(a->sampling.bindings, nullptr);
        ASSERT_NE(a->samplingDefinition, nullptr);
        EXPECT_EQ(a->samplingDefinition->layers.count, 1u);
    }
    EXPECT_TRUE(a->IsBound()) << "the main binding is untouched";

    Animator* without = AnimatorOn(other, false);
    EXPECT_FALSE(without->SampleClip(*clip, 0.5f));
    EXPECT_EQ(without->sampling.bound, 0);
}

TEST_F(AnimatorDriverTest, ManyAnimatorsCrossFadeTheirPositionsAndAFloatPropertyOnSixWorkers)
{
    // Six job workers run the steps of a dozen characters, two of them under
    // one root; each cross-fades from "child" at (1, 2, 3) with its gauge at
    // 0 to (5, 0, 0) and 10 over the 0.25 s transition its trigger starts.
    ShutdownDefaultJobQueue();
    StartBackgroundJobQueue("Animators", "Animator worker", 6);
    ASSERT_EQ(GetWorkerThreadCount(), 6);

    MachineBuilder m;
    ControllerDef* definition = CrossFadeDefinition(m);
    ClipAsset* first = PositionAndLevelClip("child", 1, 2, 3, 0);
    ClipAsset* second = PositionAndLevelClip("child", 5, 0, 0, 10);
    auto* asset = MakeLoose<AnimationController>();
    asset->SetControllerDef(definition, 4096);
    asset->EditClipRefs().PushBack(first->GetInstanceId());
    asset->EditClipRefs().PushBack(second->GetInstanceId());
    asset->WakeAfterLoad(0);

    Entity* crowd = MakeEntity("crowd");
    std::vector<Animator*> all;
    std::vector<Entity*> children;
    std::vector<Gauge*> gauges;
    for (int i = 0; i < 12; ++i)
    {
        if (i > 0)
            MakeMover();
        if (i < 2)
            Parent(crowd, mover);
        auto* gauge = Make<Gauge>();
        child->AddComponent(gauge);
        Animator* a = AnimatorOn(mover, false);
        a->controller = asset->GetInstanceId();
        all.push_back(a);
        children.push_back(child);
        gauges.push_back(gauge);
    }
    crowd->Activate();
    for (Animator* a : all)
    {
        a->GetEntity()->Activate();
        ASSERT_TRUE(a->IsBound());
    }

    PhaseScheduler& scheduler = GetPhaseScheduler();
    const auto frame = [&](float delta) {
        scheduler.AdvanceFrameGraphs(delta, delta);
        scheduler.RunPhase(3);
        scheduler.RunPhase(4);
    };
    frame(0.05f);
    for (size_t i = 0; i < all.size(); ++i)
    {
        EXPECT_EQ(T(children[i])->GetLocalPosition(), Vector3(1, 2, 3)) << i;
        EXPECT_EQ(gauges[i]->level, 0.0f) << i;
        all[i]->ownNode->ArmTrigger(kJump);
    }
    frame(0.1f);
    for (float share : {0.4f, 0.8f})
    {
        frame(0.1f);
        for (size_t i = 0; i < all.size(); ++i)
        {
            EXPECT_NEAR(T(children[i])->GetLocalPosition().x, 1.0f + share * 4.0f, 1e-3f) << i << " at " << share;
            EXPECT_NEAR(gauges[i]->level, share * 10.0f, 1e-3f) << i << " at " << share;
        }
    }
    frame(0.1f);
    for (size_t i = 0; i < all.size(); ++i)
    {
        EXPECT_EQ(T(children[i])->GetLocalPosition(), Vector3(5, 0, 0)) << i;
        EXPECT_EQ(gauges[i]->level, 10.0f) << i;
    }
}

// An object-reference curve samples an entry number; the clip's own list of
// referenced objects turns it into the object the value array carries.
TEST_F(AnimatorDriverTest, AnObjectReferenceCurveGivesTheObjectItsSampleSelectsFromTheClipsList)
{
    ClipAsset* swap = MakeLoose<ClipAsset>();
    swap->bindingConstants.genericBindings.PushBack(PositionKey("child"));
    BindingKey reference;
    reference.classId = kGaugeId;
    reference.pathHash = CRC32OfString("child");
    reference.attribute = CRC32OfString("m_Target");
    reference.isObjectCurve = 1;
    swap->bindingConstants.genericBindings.PushBack(reference);
    const InstanceId first = T(child)->GetInstanceId(), second = T(other)->GetInstanceId();
    swap->bindingConstants.bindingObjects.PushBack(first);
    swap->bindingConstants.bindingObjects.PushBack(second);
    PagedBlobAllocator& arena = swap->GetArena();
    ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
    CurveData* curves = NewEmptyCurveData(arena, 16);
    RelativeArrayRef<float>(curves->constants, &arena).Resize(4);
    const float samples[4] = {1, 2, 3, 1}; // the last selects the second object of the list
    for (uint32_t i = 0; i < 4; ++i)
        curves->constants[i] = samples[i];
    data->curves.Set(curves);
    data->stopTime = 1.0f;
    swap->SetClipDataRecord(data, 1024);
    FreeClipBindingSet(clipSet, setAllocator);
    const InstanceId id = swap->GetInstanceId();
    clipSet = BuildClipBindingSet(&id, 1, def, setAllocator);
    controller->clipSet = clipSet;
    controller->clipIds[0] = id;

    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    a->StepManually(0.1f);
    EXPECT_EQ(T(child)->GetLocalPosition(), Vector3(1, 2, 3));
    const ValueArray* values = a->main.evaluationMemory->values;
    ASSERT_EQ(values->integers.count, 1u);
    EXPECT_EQ(values->integers[0], second);
}

TEST_F(AnimatorDriverTest, AHumanoidsPassesWriteItsBodyPoseToTheBonesAndCallTheIKPassOfItsLayer)
{
    HumanoidRig h;
    Entity* human = nullptr;
    std::vector<Entity*> bones;
    CharacterRig* rig = MakeHumanoid(h, human, bones);
    ASSERT_NE(rig->GetData(), nullptr);

    static int calls = 0;
    calls = 0;
    SetAnimatorIKCallback([](Animator&, int32_t layer) {
        EXPECT_EQ(layer, 0);
        ++calls;
    });
    Animator* a = AnimatorOn(human);
    a->rig = rig->GetInstanceId();
    // Every bone starts turned away from the pose the passes will give it.
    const Quaternion turned = Normalize(Quaternion{0.3f, 0.0f, 0.0f, 1.0f});
    for (size_t i = 1; i < bones.size(); ++i)
        T(bones[i])->SetLocalRotation(turned);
    human->Activate();
    ASSERT_TRUE(a->IsBound());
    ASSERT_NE(a->main.evaluationMemory->skeletonPose, nullptr) << "a kept humanoid writes a skeleton pose";
    a->StepManually(0.1f);
    SetAnimatorIKCallback(nullptr);
    EXPECT_EQ(calls, 1) << "the one layer has its IK pass switched on";

    const Transform* hips = T(bones[size_t(h.hips)]);
    const SkeletonPose& pose = *a->main.evaluationMemory->skeletonPose;
    const TRSTransform& written = pose.transforms[uint32_t(h.hips)];
    const Quaternion q = hips->GetLocalRotation();
    EXPECT_NEAR(q.x, written.rotation.x, 1e-5f);
    EXPECT_NEAR(q.w, written.rotation.w, 1e-5f);
    int moved = 0;
    for (size_t i = 1; i < bones.size(); ++i)
    {
        const Quaternion r = T(bones[i])->GetLocalRotation();
        ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.w)) << i;
        moved += std::fabs(Dot(r, turned)) < 0.9999f ? 1 : 0;
    }
    EXPECT_GT(moved, 20) << "the passes posed the bones";
    // Node 3, the first lower leg, stands where the generated skeleton puts it
    // below its upper leg: the body pose went through the humanoid to the bone.
    const Vector3 knee = T(bones[3])->GetLocalPosition();
    const Float4& upper = h.positions[2];
    const Float4& lower = h.positions[3];
    EXPECT_NEAR(knee.x, lower.x - upper.x, 1e-4f);
    EXPECT_NEAR(knee.y, lower.y - upper.y, 1e-4f);
    EXPECT_NEAR(knee.z, lower.z - upper.z, 1e-4f);
}

TEST_F(AnimatorDriverTest, AHumanoidsRootPassRunsInTheGraphStepBeforeTheRootAdvances)
{
    HumanoidRig h;
    Entity* human = nullptr;
    std::vector<Entity*> bones;
    CharacterRig* rig = MakeHumanoid(h, human, bones);
    Animator* a = AnimatorOn(human);
    a->rig = rig->GetInstanceId();
    human->Activate();
    ASSERT_TRUE(a->IsBound());
    a->SetRootPosition(Vector3(1.0f, 2.0f, 3.0f));
    const RigRootState& root = *a->main.frameOutput;
    EXPECT_EQ(root.restFlag & 1, 1) << "at rest before time first moves";

    a->StepManually(0.1f);
    // The pass leaves where the root stands after the graph's step (no root
    // motion here: where it was put) for the foot pinning that follows.
    const TRSTransform& after = a->main.workspace->rootAfterStep;
    EXPECT_NEAR(after.translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(after.translation.y, 2.0f, 1e-5f);
    EXPECT_NEAR(after.translation.z, 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(root.pivotWeight, 0.5f) << "no foot moved: the pivot stays centred";
    EXPECT_EQ(root.restFlag & 1, 0) << "a moving step ends the rest";
    for (int i = 0; i < 3; ++i)
        a->StepManually(0.1f);
    const Vector3 p = a->GetRootPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}
