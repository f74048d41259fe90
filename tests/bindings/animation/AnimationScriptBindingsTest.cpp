// The animation members over the test script runtime, called through their
// thunks as managed code calls them: receiver and handle checks, the name and
// id forms of the parameters, the boolean words, the cleared status records,
// the node kinds and the humanoid tables.

#include "../../animation/animator/AnimatorDriverFixture.h"

#include "bindings/animation/AnimationBindingFrame.h"
#include "bindings/animation/AnimatorBindings.h"
#include "bindings/animation/ClipBindings.h"
#include "bindings/animation/GraphNodeBindings.h"
#include "bindings/animation/RigBindings.h"
#include "bindings/NodeGraphBindings.h"
#include "animation/definitions/HashParameterName.h"
#include "animation/graph/ClipNode.h"
#include "object/graph/NodeGraph.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"
#include "support/ScriptTestRuntime.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <string>

namespace
{

// Raised returns the class name with its namespace, so these constants have to carry the "System."
// prefix to match.
constexpr const char* kNullReference = "System.NullReferenceException";
constexpr const char* kInvalidOperation = "System.InvalidOperationException";

// The native function registered under a managed name of a table.
const void* Entry(const ScriptBindingTable& table, const char* name)
{
    // The names end with a null entry, and functions is indexed in step with them.
    for (uint32_t i = 0; table.names[i]; ++i)
        if (std::strcmp(table.names[i], name) == 0)
            return table.functions[i];
    return nullptr;
}
// The signature is taken on trust from the caller: the table holds untyped pointers, so each alias
// in a test has to match the registered function's parameters and return type exactly. A name that
// is not in the table is reported here by name.
template <class Signature> Signature* Call(const ScriptBindingTable& table, const char* name)
{
    const void* entry = Entry(table, name);
    EXPECT_NE(entry, nullptr) << name;
    return reinterpret_cast<Signature*>(const_cast<void*>(entry));
}

// Adds a script runtime to the Animator fixture, plus a second controller whose parameters can be
// found by name. Graph nodes made by a test are not owned by the base fixture, so they are
// collected in nodes and destroyed in TearDown.
class AnimationScriptBindingsTest : public AnimatorDriverTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the controller below borrows the clip and clip set it
        // provides. The runtime has to be started before its object class can be asked for.
        AnimatorDriverTest::SetUp();
        ASSERT_TRUE(runtime.Start());
        wrapperClass = runtime.EngineObjectClass();
        // A controller whose parameters carry the hashes of their names.
        named.Parameters({{HashParameterName("Jump"), kValueTrigger},
                          {HashParameterName("Speed"), kValueFloat},
                          {HashParameterName("Grounded"), kValueBoolean}});
        const StateMachineDef* machines[] = {named.Machine({named.State(1, {0}), named.State(2, {0})})};
        LayerDef* base = LayerDef::Create(0, 0, named.allocator);
        base->initialWeight = 1.0f;
        const LayerDef* layers[] = {base};
        namedController = MakeLoose<DriverController>();
        // One layer with one machine. The schema and default values come from the same builder as
        // the three hashed parameters, so a name such as "Speed" resolves to a slot that exists in
        // the controller's values.
        namedController->def = ControllerDef::Create(1, layers, 1, machines, named.schema, named.values,
                                                     named.allocator);
        namedController->clipSet = clipSet;
        namedController->clipIds.PushBack(clip->GetInstanceId());
    }
    void TearDown() override
    {
        // The nodes go first, then phase 0 is run so that their destruction is carried through,
        // and only then are the cached script classes and the base fixture taken down.
        for (GraphNode* node : nodes)
            NodeGraph::DestroyNode(node);
        GetPhaseScheduler().RunPhase(0);
        ReleaseAnimationScriptClasses();
        AnimatorDriverTest::TearDown();
    }
    // Makes a new wrapper on each call. Wrap(nullptr) gives a live wrapper without a native
    // object, which is a different case from passing a null wrapper; the tests use both.
    ScriptObject* Wrap(void* native)
    {
        ScriptObject* wrapper = NewScriptObject(wrapperClass);
        SetScriptWrapperTarget(wrapper, native);
        return wrapper;
    }
    ScriptObject* Text(const char* text) const { return runtime.Api().NewStringFromUtf8(text); }
    // Runs the body as a managed call and gives the class name of the exception that came out, or
    // an empty string when it returned normally. Comparing with "" is therefore the check that
    // nothing was raised.
    template <class Body> std::string Raised(Body body) const
    {
        ScriptObject* exception = runtime.CallAsManaged(body);
        return exception ? runtime.ClassNameOf(exception) : "";
    }
    // The controller is assigned by instance id before the entity is activated, and the Animator
    // is expected to be bound right after activation. Tests that use parameters or controller
    // nodes rely on that.
    Animator* NamedAnimator()
    {
        Animator* a = AnimatorOn(mover, false);
        a->controller = namedController->GetInstanceId();
        mover->Activate();
        EXPECT_TRUE(a->IsBound());
        return a;
    }
    // Call it while the handle is still valid: the node pointer is taken now and destroyed in
    // TearDown. A node that the test destroys itself must not be passed here, or it would be
    // destroyed twice.
    WeakHandle Keep(WeakHandle handle)
    {
        nodes.push_back(handle.Get());
        return handle;
    }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptClass* wrapperClass = nullptr;
    MachineBuilder named;
    DriverController* namedController = nullptr;
    std::vector<GraphNode*> nodes;
};

TEST_F(AnimationScriptBindingsTest, EveryTableEntryResolvesAndTheModulesTablesRegisterInOrder)
{
    const ScriptBindingTable* const* tables = nullptr;
    const uint32_t count = GetAnimationBindingTables(&tables);
    const ScriptBindingTable* const order[] = {
        &kControllerAssetScriptBindings,    &kAnimatorScriptBindings,       &kHierarchyToolScriptBindings,
        &kClipScriptBindings,               &kRigBuilderScriptBindings,     &kRigScriptBindings,
        &kOverrideControllerScriptBindings, &kMixerNodeScriptBindings,      &kLayerMixerNodeScriptBindings,
        &kClipNodeScriptBindings,           &kControllerNodeScriptBindings, &kOffsetNodeScriptBindings,
        &kPoseHandlerScriptBindings,
    };
    // Stops the test on a mismatch, because the loop below indexes order with the module's count.
    ASSERT_EQ(count, std::size(order));
    for (uint32_t t = 0; t < count; ++t)
        EXPECT_EQ(tables[t], order[t]) << t;
    // Walks each table to its null name. Each name needs a function at the same index, and a
    // colon, as in "GannetCore.Animator::Play", which parts class from method.
    for (uint32_t t = 0; t < count; ++t)
        for (uint32_t i = 0; tables[t]->names[i]; ++i)
        {
            EXPECT_NE(tables[t]->functions[i], nullptr) << tables[t]->names[i];
            EXPECT_NE(std::strchr(tables[t]->names[i], ':'), nullptr) << tables[t]->names[i];
        }
}

TEST_F(AnimationScriptBindingsTest, AnUnboundOrDestroyedAnimatorRaisesNullReferenceOnEveryKindOfMember)
{
    // A wrapper whose native object is absent, as after destruction. The last entry of the list
    // passes no wrapper at all, and both must end in the same exception.
    ScriptObject* unbound = Wrap(nullptr);
    using Getter = uint8_t(ScriptObject*);
    using FloatByName = void(ScriptObject*, ScriptObject*, float);
    using Status = void(ScriptObject*, StateInfo*, int32_t);
    using Speed = float(ScriptObject*);
    StateInfo status;
    const std::vector<std::function<void()>> calls = {
        [&] { Call<Getter>(kAnimatorScriptBindings, "GannetCore.Animator::IsBound")(unbound); },
        [&] { Call<Speed>(kAnimatorScriptBindings, "GannetCore.Animator::GetSpeed")(unbound); },
        [&] { Call<FloatByName>(kAnimatorScriptBindings, "GannetCore.Animator::WriteFloatParameter")(unbound, Text("Speed"), 1.0f); },
        [&] { Call<Status>(kAnimatorScriptBindings, "GannetCore.Animator::GetCurrentStateStatus")(unbound, &status, 0); },
        [&] { Call<Getter>(kAnimatorScriptBindings, "GannetCore.Animator::GetMoveByRootMotion")(nullptr); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(Raised(calls[i]), kNullReference) << i;
    // The static hash needs no object.
    using Hash = int32_t(ScriptObject*);
    // Passes a null name, not a null receiver: the hash is static, so its only argument is the
    // string, and null hashes to 0 without raising.
    EXPECT_EQ(Raised([&] { Call<Hash>(kAnimatorScriptBindings, "GannetCore.Animator::HashName")(nullptr); }), "");
}

TEST_F(AnimationScriptBindingsTest, ParametersByNameAndIdMeetAndMissingOnesAnswerZeroWithoutRaising)
{
    Animator* a = NamedAnimator();
    ScriptObject* self = Wrap(a);
    EXPECT_EQ(AnimatorHashName(nullptr), 0);
    EXPECT_EQ(uint32_t(AnimatorHashName(Text("Speed"))), HashParameterName("Speed"));

    using WriteFloat = void(ScriptObject*, ScriptObject*, float);
    using ReadFloatById = float(ScriptObject*, int32_t);
    using ReadFloat = float(ScriptObject*, ScriptObject*);
    using WriteBoolById = void(ScriptObject*, int32_t, uint32_t);
    using ReadBool = uint8_t(ScriptObject*, ScriptObject*);
    using CurveById = uint8_t(ScriptObject*, int32_t);
    const ScriptBindingTable& t = kAnimatorScriptBindings;
    // The starting values -1 and 9 are answers no check expects, so a call that writes nothing
    // cannot pass unnoticed.
    float read = -1.0f;
    uint8_t flag = 9;
    // Writes by name and reads by id, so getting 4.5 back shows that both forms reach the same
    // parameter.
    EXPECT_EQ(Raised([&] {
                  Call<WriteFloat>(t, "GannetCore.Animator::WriteFloatParameter")(self, Text("Speed"), 4.5f);
                  read = Call<ReadFloatById>(t, "GannetCore.Animator::ReadFloatParameterById")(
                      self, AnimatorHashName(Text("Speed")));
              }),
              "");
    EXPECT_EQ(read, 4.5f);
    // A missing parameter: written without effect, read as zero, no exception.
    EXPECT_EQ(Raised([&] {
                  // read still holds 4.5 from the step before, so the 0 checked below must come
                  // from this read and not from a variable left untouched.
                  Call<WriteFloat>(t, "GannetCore.Animator::WriteFloatParameter")(self, Text("Nowhere"), 2.0f);
                  read = Call<ReadFloat>(t, "GannetCore.Animator::ReadFloatParameter")(self, Text("Nowhere"));
                  flag = Call<CurveById>(t, "GannetCore.Animator::IsParameterCurveDrivenById")(self, 12345);
              }),
              "");
    EXPECT_EQ(read, 0.0f);
    EXPECT_EQ(flag, 0);
    // Only the low byte of a boolean word counts, and 1 or 0 reaches the Animator.
    const int32_t grounded = AnimatorHashName(Text("Grounded"));
    struct Case
    {
        uint32_t word;
        uint8_t stored;
    };
    // 2 has low byte 2 and is stored as 1; 0x100 has low byte 0 and is stored as 0 although the
    // word is not zero; 0xFF01 has low byte 1 and is stored as 1, the upper bits being dropped.
    for (const Case& c : {Case{2, 1}, Case{0x100, 0}, Case{0xFF01, 1}, Case{0, 0}})
    {
        EXPECT_EQ(Raised([&] {
                      Call<WriteBoolById>(t, "GannetCore.Animator::WriteBoolParameterById")(self, grounded, c.word);
                      flag = Call<ReadBool>(t, "GannetCore.Animator::ReadBoolParameter")(self, Text("Grounded"));
                  }),
                  "");
        // Reads the stored byte from the Animator directly. Starting at 7 and expecting exactly 0
        // or 1, it would show a raw 2 that had been passed through, which a plain truth test would
        // miss.
        uint8_t native = 7;
        a->ReadBoolParameter(uint32_t(grounded), native);
        EXPECT_EQ(native, c.stored) << c.word;
        EXPECT_EQ(flag, c.stored) << c.word;
    }
}

// A script asks about a transform itself, not about the id of a skeleton node.
TEST_F(AnimationScriptBindingsTest, ATransformIsBoundWhenTheAnimatorsBindingsHoldIt)
{
    Animator* a = NamedAnimator();
    ScriptObject* self = Wrap(a);
    Entity* outsider = MakeEntity("outsider");
    using Bound = uint8_t(ScriptObject*, ScriptObject*);
    Bound* isBound = Call<Bound>(kAnimatorScriptBindings, "GannetCore.Animator::IsTransformBound");
    struct Case
    {
        Transform* transform;
        uint8_t bound;
    };
    // The first three transforms belong to the fixture's animated hierarchy, the root included;
    // the outsider was made apart from it and must answer 0.
    for (const Case& c : {Case{T(mover), 1}, Case{T(child), 1}, Case{T(other), 1}, Case{T(outsider), 0}})
    {
        uint8_t answer = 9;
        EXPECT_EQ(Raised([&] { answer = isBound(self, Wrap(c.transform)); }), "");
        EXPECT_EQ(answer, c.bound) << c.transform->GetName();
    }
    // A null transform is a question with the answer no, unlike a null receiver, which raises.
    uint8_t answer = 9;
    EXPECT_EQ(Raised([&] { answer = isBound(self, nullptr); }), "");
    EXPECT_EQ(answer, 0);
    a->Clear();
    EXPECT_EQ(isBound(self, Wrap(T(child))), 0) << "an unbound Animator holds no transform";
}

TEST_F(AnimationScriptBindingsTest, StateQueriesClearTheRecordAndPlayIsACrossFadeOfNoDuration)
{
    // This Animator gets no controller, so the queries have no state to report and the cleared
    // record is all they can give.
    Animator* bare = AnimatorOn(other, false);
    ScriptObject* self = Wrap(bare);
    StateInfo state;
    TransitionStatus transition;
    // Filling both records with 0xAB makes each byte that a query fails to clear visible in the
    // byte comparison below, padding included.
    std::memset(static_cast<void*>(&state), 0xAB, sizeof(state));
    std::memset(static_cast<void*>(&transition), 0xAB, sizeof(transition));
    using Status = void(ScriptObject*, StateInfo*, int32_t);
    using Transition = void(ScriptObject*, TransitionStatus*, int32_t);
    const ScriptBindingTable& t = kAnimatorScriptBindings;
    EXPECT_EQ(Raised([&] {
                  Call<Status>(t, "GannetCore.Animator::GetCurrentStateStatus")(self, &state, 0);
                  Call<Transition>(t, "GannetCore.Animator::GetTransitionStatus")(self, &transition, 0);
              }),
              "");
    const unsigned char zeros[sizeof(StateInfo)] = {};
    EXPECT_EQ(std::memcmp(&state, zeros, sizeof(state)), 0);
    EXPECT_EQ(std::memcmp(&transition, zeros, sizeof(transition)), 0) << "the global word is cleared too";

    // Play (s, l, t) and CrossFade (s, 0, l, t) leave the same request.
    Animator* a = NamedAnimator();
    ScriptObject* animator = Wrap(a);
    using Play = void(ScriptObject*, int32_t, int32_t, float);
    using CrossFade = void(ScriptObject*, int32_t, float, int32_t, float);
    // Stops here if there is not exactly one controller node, since the next line takes the first.
    ASSERT_EQ(a->controllerNodes.size(), 1u);
    ControllerNode* node = a->controllerNodes[0];
    EXPECT_EQ(Raised([&] { Call<Play>(t, "GannetCore.Animator::Play")(animator, 2, 0, 0.25f); }), "");
    ASSERT_NE(node->GetTransitionRequest(0), nullptr);
    // Copied by value, because the CrossFade below leaves its own request on the same layer and
    // the two are then compared field by field.
    const TransitionInfo played = *node->GetTransitionRequest(0);
    // The argument order differs from Play: the duration stands before the layer. With state 2,
    // layer 0 and time 0.25, Play passes (2, 0, 0.25) and CrossFade (2, 0.0, 0, 0.25).
    EXPECT_EQ(Raised([&] { Call<CrossFade>(t, "GannetCore.Animator::CrossFade")(animator, 2, 0.0f, 0, 0.25f); }), "");
    const TransitionInfo faded = *node->GetTransitionRequest(0);
    EXPECT_EQ(played.requestedId, faded.requestedId);
    EXPECT_EQ(played.duration, faded.duration);
    EXPECT_EQ(played.offset, faded.offset);
    EXPECT_EQ(played.fixedDuration, faded.fixedDuration);

    // A null controller or rig clears the reference.
    using SetObject = void(ScriptObject*, ScriptObject*);
    EXPECT_EQ(Raised([&] {
                  Call<SetObject>(t, "GannetCore.Animator::SetController")(animator, nullptr);
                  Call<SetObject>(t, "GannetCore.Animator::SetRig")(animator, nullptr);
              }),
              "");
    // References are held as instance ids, so a cleared one reads 0.
    EXPECT_EQ(a->controller, 0);
    EXPECT_EQ(a->rig, 0);
}

TEST_F(AnimationScriptBindingsTest, NodeHandlesAreCheckedForLifeAndKindBeforeTheNodeIsTouched)
{
    WeakHandle controller, clipNode, offset;
    // A null controller or clip does not stop the creation: the handles come out valid and refer
    // to nodes that simply have no asset.
    EXPECT_EQ(Raised([&] {
                  ScriptControllerNodeCreate(nullptr, &controller);
                  ScriptClipNodeCreate(nullptr, &clipNode);
                  ScriptOffsetNodeCreate(&offset);
              }),
              "");
    Keep(controller);
    Keep(clipNode);
    Keep(offset);
    ASSERT_TRUE(WeakHandle::IsValid(controller));
    const ScriptBindingTable& c = kControllerNodeScriptBindings;
    using GetObject = ScriptObject*(WeakHandle*);
    using WriteFloat = void(WeakHandle*, ScriptObject*, float);
    using GetFloat = float(WeakHandle*);
    using GetBool = uint8_t(WeakHandle*);
    // An address that is never followed; it only differs from null, so a null answer shows that
    // the call really returned one.
    ScriptObject* asset = reinterpret_cast<ScriptObject*>(1);
    EXPECT_EQ(Raised([&] { asset = Call<GetObject>(c, "GannetCore.Graph.ControllerNode::GetController")(&controller); }), "");
    EXPECT_EQ(asset, nullptr) << "a node made without a controller answers none";
    // Each variable starts at the opposite of what a fresh clip node should answer, which is speed
    // 1, writes motion, and second flag off.
    float speed = 0.0f;
    uint8_t writes = 0, second = 1;
    const ScriptBindingTable& k = kClipNodeScriptBindings;
    EXPECT_EQ(Raised([&] {
                  speed = Call<GetFloat>(k, "GannetCore.Graph.ClipNode::GetSpeed")(&clipNode);
                  writes = Call<GetBool>(k, "GannetCore.Graph.ClipNode::GetWritesMotion")(&clipNode);
                  second = Call<GetBool>(k, "GannetCore.Graph.ClipNode::GetMotionFlag2")(&clipNode);
              }),
              "");
    EXPECT_EQ(speed, 1.0f);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(second, 0);

    // Another kind's handle, an empty handle, a missing record and a destroyed node.
    WeakHandle empty;
    WeakHandle noRecord;
    // Only the version differs from the empty handle above, and that changes the outcome: the
    // empty handle raises InvalidOperation, this one NullReference.
    noRecord.version = 3;
    WeakHandle destroyed;
    // Not given to Keep, because this test destroys the node itself. Phase 0 is run before the
    // handle is used, so that it is tested after the destruction has been carried through.
    ScriptMixerNodeCreate(&destroyed);
    NodeGraph::DestroyNode(destroyed.Get());
    GetPhaseScheduler().RunPhase(0);
    struct Case
    {
        WeakHandle* handle;
        const char* raised;
    };
    for (const Case& each : {Case{&clipNode, kInvalidOperation}, Case{&offset, kInvalidOperation},
                             Case{&empty, kInvalidOperation}, Case{&noRecord, kNullReference},
                             Case{&destroyed, kInvalidOperation}})
    {
        EXPECT_EQ(Raised([&] {
                      Call<WriteFloat>(c, "GannetCore.Graph.ControllerNode::WriteFloatParameter")(each.handle,
                                                                                                Text("Speed"), 1.0f);
                  }),
                  each.raised);
    }
    // The reverse direction of the first case: a controller node's handle is refused by a clip
    // node member just as a clip node's is by a controller node member.
    EXPECT_EQ(Raised([&] { Call<GetFloat>(k, "GannetCore.Graph.ClipNode::GetSpeed")(&controller); }), kInvalidOperation);
}

// A graph the script built hands its output to an Animator: the Animator's
// own controller node goes, the script's node drives it and plays; a bad
// handle raises before the Animator changes.
TEST_F(AnimationScriptBindingsTest, AScriptsGraphOutputDrivesTheAnimator)
{
    Animator* a = NamedAnimator();
    ScriptObject* self = Wrap(a);
    // Remembered so that the failed attempts below can be shown to have left the output as it was.
    AnimationNode* own = a->GetOutputNode();
    ASSERT_NE(own, nullptr);
    WeakHandle mixer;
    ScriptMixerNodeCreate(&mixer);
    Keep(mixer);
    using Play = void(ScriptObject*, const WeakHandle*);
    Play* play = Call<Play>(kAnimatorScriptBindings, "GannetCore.Animator::PlayGraphOutput");
    ASSERT_NE(play, nullptr);

    WeakHandle empty;
    // An empty handle raises ArgumentException here, not the InvalidOperation that node members
    // raise, since the handle is an argument and not the receiver.
    EXPECT_EQ(Raised([&] { play(self, &empty); }), "System.ArgumentException");
    EXPECT_EQ(Raised([&] { play(Wrap(nullptr), &mixer); }), kNullReference);
    EXPECT_EQ(a->GetOutputNode(), own);

    // The same call with a live mixer changes three things, checked in turn: the output node, the
    // node's play state, and the Animator's controller id.
    EXPECT_EQ(Raised([&] { play(self, &mixer); }), "");
    EXPECT_EQ(a->GetOutputNode(), mixer.Get());
    EXPECT_EQ(mixer.Get()->GetPlayState(), 1);
    EXPECT_EQ(a->controller, 0) << "the Animator's own controller gave way";
}

// The graph an Animator plays takes the time and the update mode a script
// gives it; without a graph both read 0 and a set changes nothing.
TEST_F(AnimationScriptBindingsTest, AScriptSetsAndReadsTheTimeAndUpdateModeOfTheGraphTheAnimatorPlays)
{
    Animator* a = NamedAnimator();
    ScriptObject* self = Wrap(a);
    const ScriptBindingTable& host = kNodeGraphBindings;
    using SetTime = void(ScriptObject*, double);
    using GetTime = double(ScriptObject*);
    using SetMode = void(ScriptObject*, int32_t);
    using GetMode = int32_t(ScriptObject*);
    SetTime* setTime = Call<SetTime>(host, "GannetCore.Animator::SetGraphTime");
    GetTime* getTime = Call<GetTime>(host, "GannetCore.Animator::GetGraphTime");
    SetMode* setMode = Call<SetMode>(host, "GannetCore.Animator::SetGraphUpdateMode");
    GetMode* getMode = Call<GetMode>(host, "GannetCore.Animator::GetGraphUpdateMode");
    ASSERT_TRUE(setTime && getTime && setMode && getMode);

    WeakHandle mixer;
    ScriptMixerNodeCreate(&mixer);
    Keep(mixer);
    // The mixer is played first so that the Animator has a graph the script supplied, which the
    // time and mode calls then act on.
    Call<void(ScriptObject*, const WeakHandle*)>(kAnimatorScriptBindings, "GannetCore.Animator::PlayGraphOutput")(
        self, &mixer);
    NodeGraph* graph = a->GetGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(Raised([&] { setTime(self, 2.5); }), "");
    // Checked on the graph as well as through the getter, so a setter and getter that merely
    // agreed with each other would not be enough.
    EXPECT_EQ(graph->GetTime(), 2.5);
    EXPECT_EQ(getTime(self), 2.5);
    EXPECT_EQ(Raised([&] { setMode(self, 3); }), "");
    EXPECT_EQ(graph->GetUpdateMode(), 3);
    EXPECT_EQ(getMode(self), 3);
    EXPECT_EQ(Raised([&] { getTime(Wrap(nullptr)); }), kNullReference);

    // Leaves the Animator alive but without a graph. The calls must then neither raise nor store
    // anything: the getters give 0, not the earlier 2.5 and 3 nor the 4.0 and 1 just passed.
    a->DetachFromScheduler();
    ASSERT_EQ(a->GetGraph(), nullptr);
    EXPECT_EQ(Raised([&] {
                  setTime(self, 4.0);
                  setMode(self, 1);
              }),
              "");
    EXPECT_EQ(getTime(self), 0.0);
    EXPECT_EQ(getMode(self), 0);
}

TEST_F(AnimationScriptBindingsTest, AControllerNodeOfAControllerAnswersLikeTheAnimator)
{
    ScriptObject* asset = Wrap(namedController);
    WeakHandle handle;
    ASSERT_EQ(Raised([&] { ScriptControllerNodeCreate(asset, &handle); }), "");
    Keep(handle);
    // The cast holds because the handle was filled by the controller node creator just above.
    auto* node = static_cast<ControllerNode*>(handle.Get());
    EXPECT_EQ(node->GetController(), namedController);
    using Count = int32_t(WeakHandle*);
    using ReadFloat = float(WeakHandle*, ScriptObject*);
    using WriteFloatById = void(WeakHandle*, int32_t, float);
    const ScriptBindingTable& c = kControllerNodeScriptBindings;
    int32_t parameters = -1;
    float read = 0.0f;
    EXPECT_EQ(Raised([&] {
                  parameters = Call<Count>(c, "GannetCore.Graph.ControllerNode::GetParameterCount")(&handle);
                  Call<WriteFloatById>(c, "GannetCore.Graph.ControllerNode::WriteFloatParameterById")(
                      &handle, int32_t(HashParameterName("Speed")), 3.0f);
                  read = Call<ReadFloat>(c, "GannetCore.Graph.ControllerNode::ReadFloatParameter")(&handle, Text("Speed"));
              }),
              "");
    // The three parameters set up for the named controller: Jump, Speed and Grounded.
    EXPECT_EQ(parameters, 3);
    // The written value is checked only on a node that is ready; the parameter count above must be
    // right either way.
    if (node->IsReady())
    {
        EXPECT_EQ(read, 3.0f);
    }
}

TEST_F(AnimationScriptBindingsTest, TheHumanoidTablesAnswerTheirCountsAndInverseIndices)
{
    using Count = int32_t();
    using DofOf = int32_t(int32_t, int32_t);
    using SlotOf = int32_t(int32_t);
    const ScriptBindingTable& r = kRigScriptBindings;
    EXPECT_EQ(Call<Count>(r, "GannetCore.HumanoidTables::GetDofCount")(), 92);
    EXPECT_EQ(Call<Count>(r, "GannetCore.HumanoidTables::GetSlotCount")(), 54);
    // Asks 54 times 3, or 162, slot and axis pairs, while there are only 92 degrees of freedom. A
    // negative answer means the axis has none and is skipped; any other index must lead back to
    // the slot it came from.
    for (int32_t slot = 0; slot < 54; ++slot)
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            const int32_t dof = Call<DofOf>(r, "GannetCore.HumanoidTables::DofOfSlot")(slot, axis);
            if (dof >= 0)
            {
                EXPECT_EQ(Call<SlotOf>(r, "GannetCore.HumanoidTables::SlotOfDof")(dof), slot) << slot;
            }
        }
    // Valid indices run from 0 to 91, so 92 is the first one outside and answers -1.
    EXPECT_EQ(Call<SlotOf>(r, "GannetCore.HumanoidTables::SlotOfDof")(92), -1);
    // A rig wrapper without a rig raises like every engine object.
    using RigValid = uint8_t(ScriptObject*);
    EXPECT_EQ(Raised([&] { Call<RigValid>(r, "GannetCore.CharacterRig::IsValid")(Wrap(nullptr)); }), kNullReference);
}

TEST_F(AnimationScriptBindingsTest, TheHierarchyToolsFlattenWithoutExposedNamesAndRestoreWhatTheyFlattened)
{
    // The arm rig (root, "arm" at 1, 2, 3, "arm/hand") on a character of that shape.
    PagedBlobAllocator allocator;
    RigPathTable table;
    // These paths have to match the names and nesting of the entities built below, since the rig
    // finds its bones by path.
    InsertPathId(table, "arm");
    InsertPathId(table, "arm/hand");
    auto* rig = MakeLoose<CharacterRig>();
    rig->SetData(MakeArmRig(allocator), table);
    // Only the character is the fixture's to destroy: flattening destroys the bones.
    Entity* character = MakeEntity("character");
    // Gives the new entity its Transform before parenting it, as the hierarchy is kept between
    // transforms. Returning the entity lets calls be nested.
    auto bone = [&](const char* name, Entity* parent) {
        Entity* entity = Make<Entity>();
        entity->SetName(name);
        entity->AddComponent(Make<Transform>());
        Parent(parent, entity);
        return entity;
    };
    // The inner call runs first and puts "arm" under the character; its result is the parent of
    // "hand", which gives the path "arm/hand".
    bone("hand", bone("arm", character));
    auto* animator = Make<Animator>();
    character->AddComponent(animator);
    animator->rig = rig->GetInstanceId();

    using Flatten = void(ScriptObject*, ScriptObject*);
    using Restore = void(ScriptObject*);
    const ScriptBindingTable& h = kHierarchyToolScriptBindings;
    EXPECT_EQ(Raised([&] { Call<Flatten>(h, "GannetCore.HierarchyTools::FlattenHierarchy")(Wrap(character), nullptr); }),
              "");
    EXPECT_EQ(TransformOf(character)->GetChildCount(), 0) << "no exposed names: every bone goes";
    EXPECT_FALSE(animator->keepsHierarchy);
    // The bones were destroyed by the flattening, so they have to be built anew from the rig;
    // finding "arm/hand" shows that the nesting came back as well as the names.
    EXPECT_EQ(Raised([&] { Call<Restore>(h, "GannetCore.HierarchyTools::RestoreHierarchy")(Wrap(character)); }), "");
    EXPECT_NE(TransformOf(character)->FindByPath("arm/hand"), nullptr);
    EXPECT_TRUE(animator->keepsHierarchy);
    // The entity is required by both.
    EXPECT_EQ(Raised([&] { Call<Flatten>(h, "GannetCore.HierarchyTools::FlattenHierarchy")(nullptr, nullptr); }),
              kNullReference);
    EXPECT_EQ(Raised([&] { Call<Restore>(h, "GannetCore.HierarchyTools::RestoreHierarchy")(Wrap(nullptr)); }),
              kNullReference);
}

TEST_F(AnimationScriptBindingsTest, AClassCacheWithoutItsClassesKeepsNullEntriesAndLogsOnlyTheSixThatMatter)
{
    // The capture has to start before the first request for the cache, because the messages are
    // logged while it is built and a second request only returns the same cache.
    LogCapture log;
    AnimationBindingClasses* cache = GetAnimationBindingClasses();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(GetAnimationBindingClasses(), cache) << "built once";
    // The runtime of this fixture declares none of these classes, so each lookup fails and the
    // entry stays null.
    for (ScriptClass* klass : cache->classes)
        EXPECT_EQ(klass, nullptr);
    // Counts the messages rather than the null entries: all entries are null, but only six of the
    // lookups are reported.
    size_t missing = 0;
    for (const LogCapture::Record& record : LogCapture::Records())
        missing += record.message.find("could not be found") != std::string::npos ? 1 : 0;
    EXPECT_EQ(missing, 6u);
    // Without the classes the array results are null rather than arrays of nothing.
    Animator* a = NamedAnimator();
    // A marker that is never followed, so that a null result can be told from a call that returned
    // nothing new.
    ScriptObject* clips = reinterpret_cast<ScriptObject*>(1);
    using Clips = ScriptObject*(ScriptObject*, int32_t);
    EXPECT_EQ(Raised([&] { clips = Call<Clips>(kAnimatorScriptBindings, "GannetCore.Animator::GetCurrentClips")(Wrap(a), 0); }), "");
    EXPECT_EQ(clips, nullptr);
}

TEST_F(AnimationScriptBindingsTest, TheNameListsHoldEveryDegreeOfFreedomAndSlot)
{
    // The lists have to be built before the name getters are called, and they are destroyed at the
    // end so that they do not outlive the test.
    BuildRigNameLists();
    using Names = ScriptObject*();
    ScriptObject* dofs = Call<Names>(kRigScriptBindings, "GannetCore.HumanoidTables::GetDofNames")();
    ScriptObject* slots = Call<Names>(kRigScriptBindings, "GannetCore.HumanoidTables::GetSlotNames")();
    ASSERT_NE(dofs, nullptr);
    ASSERT_NE(slots, nullptr);
    // The lengths must equal the counts the table itself reports, 92 and 54, so that a script can
    // index the names by degree of freedom or slot.
    EXPECT_EQ(GetScriptArrayLength(dofs), 92u);
    EXPECT_EQ(GetScriptArrayLength(slots), 54u);
    // Compares the first managed string with the native list, which shows that the array holds the
    // names themselves and starts at the same slot.
    EXPECT_EQ(ScriptStringToStdString(GetScriptArrayElementRef(slots, 0)), GetRigSlotNames()[0]);
    DestroyRigNameLists();
}

} // namespace
