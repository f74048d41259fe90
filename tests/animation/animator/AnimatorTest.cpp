/*
 * Covers an Animator as a component: registration, defaults, stored form, and the moments at which
 * it drops or renews its bindings. Most of the lifetime tests watch it from outside through an
 * event callback that appends to one shared list, so a count of events is a count of clears.
 * Animators made by NewAnimator are destroyed by the fixture, while those added to an entity are
 * destroyed with it and must not be in the fixture's list. Where a binding is needed without a rig
 * or graph, the tests put a root state into the main bindings by hand.
 */
#include "../../object/EntityTestSupport.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "animation/animator/Animator.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "animation/rig/CharacterRig.h"
#include "core/containers/EventCallbackLists.h"
#include "object/GraphBehaviour.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformTree.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/types/TypeRegistry.h"
#include "script/manager/ScriptClassRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

class AnimatorTest : public EntityFixture
{
protected:
    // GraphBehaviour is the parent type of Animator, so it is registered ahead of it.
    void RegisterMoreClasses() override
    {
        RegisterClass<GraphBehaviour>({kGraphBehaviourClassId, "GraphBehaviour", "", true});
        RegisterClipAssetBaseClass();
        RegisterAnimationControllerBaseClass();
        RegisterCharacterRig();
        RegisterAnimatorClass();
    }
    // The fixture owns the result. An Animator meant for an entity is made with Make instead, or
    // it would be destroyed twice.
    Animator* NewAnimator()
    {
        auto* animator = static_cast<Animator*>(
            CreateObjectOfType(Animator::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        m_Animators.push_back(animator);
        return animator;
    }
    void TearDown() override
    {
        // The Animators go before the base teardown, while the fixture's classes and managers are
        // still there for their destruction.
        for (Animator* animator : m_Animators)
            DestroySceneObject(animator);
        EntityFixture::TearDown();
    }
    std::vector<Animator*> m_Animators;
};

// The event callbacks an Animator sends when it drops its bindings.
std::vector<int32_t>& Events()
{
    static std::vector<int32_t> events;
    return events;
}
void RecordEvent(void*, SceneObject*, int32_t code)
{
    Events().push_back(code);
}

// Shifts each id by 100 and remembers the ids in the order they arrive, so a test can tell both
// which references were visited and whether the result was stored.
class OffsetRemap : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id + 100;
    }
    std::vector<InstanceId> seen;
};

TEST_F(AnimatorTest, TheClassIsAConcreteGraphBehaviourWithItsHooks)
{
    const TypeInfo* type = FindTypeById(kAnimatorClassId);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, Animator::GetClassTypeInfo());
    EXPECT_EQ(type->parent, GraphBehaviour::GetClassTypeInfo());
    EXPECT_FALSE(type->isAbstract);
    EXPECT_STREQ(type->name, "Animator");
    // Made through the factory and not through NewAnimator, so the test destroys it itself.
    SceneObject* made = type->factory(MemoryCategory::Default, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % 16, 0u);
    DestroySceneObject(made);

    // The init hook checks the state messages and listens for script reloads.
    for (int32_t entry = kScriptEntryFirstAnimation; entry <= kScriptEntryLastAnimation; ++entry)
        EXPECT_EQ(GetScriptEntryValidator(entry),
                  entry <= kScriptEntryFirstAnimation + 4 ? &CheckStateMessageMethod : &CheckStateMachineMessageMethod)
            << entry;
    // A script reload reaches the Animators through this list, which is what the reload test
    // further down invokes.
    EXPECT_NE(GetEventCallbackLists().lists[kScriptDomainReloadEventList].GetCount(), 0u);
    for (const MessageDescriptor* message : {&kTransformChangedMessage, &kRigChangedMessage,
                                             &kControllerModifiedMessage, &kClipModifiedMessage,
                                             &kClipDestroyedMessage, &kComponentAddedMessage})
        EXPECT_TRUE(GetMessageRegistry().HasHandler(type->classIndex, message->id)) << message->name;
}

TEST_F(AnimatorTest, ANewAnimatorIsUnboundWithItsDefaultsAndResetRestoresThem)
{
    Animator* a = NewAnimator();
    EXPECT_FALSE(a->IsBound());
    EXPECT_EQ(a->GetTickMode(), kScaledFrameTime);
    EXPECT_EQ(a->GetCullPolicy(), kRunAlways);
    EXPECT_EQ(a->speed, 1.0f);
    // A negative start time together with the state id -1 means that no match is running.
    EXPECT_LT(a->partAlign.startTime, 0.0f);
    EXPECT_EQ(a->partAlign.stateId, -1);
    EXPECT_EQ(a->partAlign.positionWeights.x, 1.0f);
    EXPECT_EQ(a->partAlign.positionWeights.z, 1.0f);
    EXPECT_EQ(a->rootTwist.w, 1.0f);
    EXPECT_EQ(a->scriptSwitch, 1);
    EXPECT_EQ(a->dispatchClipEvents, 1);
    EXPECT_EQ(a->bindingSwitch, 1);
    EXPECT_EQ(a->keepsHierarchy, 1);
    EXPECT_EQ(a->hasStateCallbacks, 0);
    EXPECT_EQ(a->ownNode, nullptr);
    EXPECT_EQ(a->recording.GetCapacity(), -1);

    // Each setting is moved away from its default first, so the checks after Reset cannot pass by
    // chance.
    a->cullPolicy = kPauseWhenHidden;
    a->tickMode = kRealFrameTime;
    a->moveByRootMotion = 1;
    a->keepsHierarchy = 0;
    a->Reset();
    EXPECT_EQ(a->GetCullPolicy(), kRunAlways);
    EXPECT_EQ(a->GetTickMode(), kScaledFrameTime);
    EXPECT_EQ(a->moveByRootMotion, 0);
    EXPECT_EQ(a->keepsHierarchy, 1);
}

TEST_F(AnimatorTest, TheStoredFormFollowsTheBehaviourPart)
{
    Animator* a = NewAnimator();
    a->rig = 7;
    a->controller = 9;
    a->cullPolicy = kSkipPoseWhenHidden;
    a->tickMode = kFixedStepTime;
    a->moveByRootMotion = 1;
    a->rootMotionOption = 0;
    a->keepsHierarchy = 0;
    a->bindingSwitch = 1;
    // The parent's part is written alone to learn its length, which keeps the offsets below free
    // of any knowledge about that part.
    const std::vector<uint8_t> head =
        WriteWith<BinaryWriter>([&](BinaryWriter& w) { a->GraphBehaviour::Transfer(w); });
    const std::vector<uint8_t> bytes = WriteWith<BinaryWriter>([&](BinaryWriter& w) { a->TransferWrite(w); });
    // The 40 bytes are two references of 12 bytes, two integers of 4, and 8 bytes of switches with
    // their padding. That puts the controller at 12, the cull policy at 24, the tick mode at 28
    // and the switches at 32.
    ASSERT_EQ(bytes.size(), head.size() + 40);
    const uint8_t* tail = bytes.data() + head.size();
    int32_t words[2];
    std::memcpy(words, tail, 4);
    std::memcpy(words + 1, tail + 12, 4);
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(words[1], 9);
    std::memcpy(words, tail + 24, 8);
    EXPECT_EQ(words[0], kSkipPoseWhenHidden);
    EXPECT_EQ(words[1], kFixedStepTime);
    const std::vector<uint8_t> switches(tail + 32, tail + 40);
    // Byte 0 is moveByRootMotion and byte 5 is bindingSwitch, the two switches set to 1 above.
    // Switches are padded to a multiple of 4 bytes.
    EXPECT_EQ(switches, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0, 0}));

    // Every read gives the settings back; the swapped one from the other byte order.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](MirroredWriter& w) { a->Transfer(w); });
    for (bool swapped : {false, true})
    {
        // A fresh Animator has other values in these fields, so a read that skipped one would
        // show.
        Animator* b = NewAnimator();
        if (swapped)
            ReadWith<SwappedBinaryReader>(mirrored, [&](SwappedBinaryReader& r) { b->TransferReadSwapped(r); },
                                          kTransferSwapBytes);
        else
            ReadWith(bytes, [&](BinaryReader& r) { b->TransferRead(r); });
        EXPECT_EQ(b->rig, 7) << swapped;
        EXPECT_EQ(b->controller, 9);
        EXPECT_EQ(b->GetCullPolicy(), kSkipPoseWhenHidden);
        EXPECT_EQ(b->GetTickMode(), kFixedStepTime);
        EXPECT_EQ(b->moveByRootMotion, 1);
        EXPECT_EQ(b->keepsHierarchy, 0);
        EXPECT_EQ(b->bindingSwitch, 1);
    }

    for (bool writeBack : {false, true})
    {
        OffsetRemap remap;
        ReferenceRemapper remapper(0, writeBack);
        remapper.SetFunction(&remap);
        // The ids are set again in each round, so the second round does not depend on what the
        // first one left.
        a->rig = 7;
        a->controller = 9;
        a->TransferReferences(remapper);
        // The component's own reference comes first.
        ASSERT_GE(remap.seen.size(), 2u);
        // The parent's part reports its own references before these, so the last two entries are
        // compared and not the whole list.
        EXPECT_EQ(std::vector<InstanceId>(remap.seen.end() - 2, remap.seen.end()), (std::vector<InstanceId>{7, 9}));
        // The remap function is asked in both modes, but its answer is stored only with writeBack:
        // 7 becomes 107, and otherwise stays 7.
        EXPECT_EQ(a->rig, writeBack ? 107 : 7);
        EXPECT_EQ(a->controller, writeBack ? 109 : 9);
    }
}

// Data of version 2 carries both a tick mode and a later bool, and the bool decides: 1 gives
// kFixedStepTime and 0 gives kScaledFrameTime.
TEST_F(AnimatorTest, AVersionTwoLayoutTurnsItsFormerBoolIntoTheTickMode)
{
    for (uint8_t fixedStep : {uint8_t(1), uint8_t(0)})
    {
        Animator* source = NewAnimator();
        source->cullPolicy = kPauseWhenHidden;
        // Stored in the tick mode field but expected in neither result, so a reader that kept it
        // would fail in at least one round.
        int32_t ignoredTick = 2;
        // The same function writes the bytes and builds the layout tree, so both describe the same
        // fields in the same order. The reader depends on that match to find its way through the
        // bytes.
        const auto former = [&](auto& pass)
        {
            source->GraphBehaviour::Transfer(pass);
            pass.SetVersion(2);
            TransferObjectRef(pass, source->rig, kAnimatorRigField, "PPtr<CharacterRig>");
            TransferObjectRef(pass, source->controller, kAnimatorControllerFieldName, "PPtr<AnimationControllerBase>");
            pass.TransferScalar(source->cullPolicy, kAnimatorCullPolicyField, kSInt32TypeName, 0);
            pass.TransferScalar(ignoredTick, kAnimatorTickModeField, kSInt32TypeName, 0);
            pass.TransferScalar(source->moveByRootMotion, kAnimatorMoveByRootMotionField, kBoolTypeName, 0);
            pass.TransferScalar(source->rootMotionOption, kAnimatorRootMotionOptionField, kBoolTypeName, 0);
            pass.TransferScalar(fixedStep, kAnimatorFormerFixedStepField, kBoolTypeName, 0);
            // Three bools come before this point, so one byte of padding follows them. The two
            // later bools start on a new group of four.
            pass.Align();
            pass.TransferScalar(source->keepsHierarchy, kAnimatorKeepsHierarchyField, kBoolTypeName, 0);
            pass.TransferScalar(source->bindingSwitch, kAnimatorBindingSwitchField, kBoolTypeName, 0);
            pass.Align();
        };
        const std::vector<uint8_t> bytes = WriteWith<BinaryWriter>(former);
        // The tree tells the reader how the bytes were laid out, including their version, which is
        // what makes the conversion run.
        LayoutTree tree(MemoryCategory::Default);
        TypeLayoutBuilder builder(tree, 0, nullptr, 0);
        builder.BeginField(kTransferRootFieldName, "Animator", nullptr, 0);
        former(builder);
        builder.EndField();

        Animator* read = NewAnimator();
        // The block source reads from this array, so the array must stay alive until the read is
        // done.
        DynamicArray<uint8_t> stored = ToArray(bytes);
        ByteArrayBlockSource blocks(stored);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, stored.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&blocks);
        read->TransferLayoutTreeRead(reader);
        EXPECT_FALSE(reader.HasError());
        EXPECT_EQ(read->GetTickMode(), fixedStep ? kFixedStepTime : kScaledFrameTime);
        EXPECT_EQ(read->GetCullPolicy(), kPauseWhenHidden);
    }
}

TEST_F(AnimatorTest, AClearDuringPoseApplicationWaitsForItsEnd)
{
    Animator* a = NewAnimator();
    a->AddEventCallback(&RecordEvent, nullptr);
    Events().clear();
    // A clear resets this flag, so it shows beside the event list whether the clear has really
    // happened.
    a->hasStateCallbacks = 1;
    a->BeginPoseApplication();
    // The pose is being applied, so the bindings are in use. The clear is merely noted, and
    // neither the event nor the flag changes yet.
    a->Clear();
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(a->hasStateCallbacks, 1);
    EXPECT_TRUE(a->HasPendingClear());
    // The clear runs as the guard is released, before the next frame reads the bindings.
    a->EndPoseApplication();
    EXPECT_EQ(Events(), std::vector<int32_t>{kAnimatorClearedEvent});
    EXPECT_EQ(a->hasStateCallbacks, 0);
    EXPECT_FALSE(a->HasPendingClear());
    // Outside the guard a clear is immediate; nothing is left to run later.
    a->Clear();
    a->EndPoseApplication();
    // The second event comes from the immediate clear. Releasing the guard afterwards adds none,
    // as no clear is pending.
    EXPECT_EQ(Events().size(), 2u);
    a->RemoveEventCallback(&RecordEvent, nullptr);
}

TEST_F(AnimatorTest, AScriptReloadDropsEveryAnimatorsClipsAndKeepsTheRest)
{
    Animator* a = NewAnimator();
    Animator* b = NewAnimator();
    // Any scene object will do as an entry here, since the test looks at nothing but whether the
    // lists are emptied.
    a->clips.PushBack(b);
    b->clips.PushBack(a);
    a->hasStateCallbacks = 1;
    GetEventCallbackLists().lists[kScriptDomainReloadEventList].Invoke();
    EXPECT_TRUE(a->clips.empty());
    EXPECT_TRUE(b->clips.empty());
    // A full clear would have reset this flag, so its value shows that the reload dropped the clip
    // list alone.
    EXPECT_EQ(a->hasStateCallbacks, 1);
}

TEST_F(AnimatorTest, OnlyAChangedHierarchySwitchClearsTheBindings)
{
    Animator* a = NewAnimator();
    a->AddEventCallback(&RecordEvent, nullptr);
    Events().clear();
    // True is already the default, so this sets the same value and must not cost a rebind.
    a->SetKeepsHierarchy(true);
    EXPECT_TRUE(Events().empty());
    a->SetKeepsHierarchy(false);
    EXPECT_EQ(Events().size(), 1u);
    EXPECT_EQ(a->keepsHierarchy, 0);
    a->RemoveEventCallback(&RecordEvent, nullptr);
}

TEST_F(AnimatorTest, DestroyingGivesTheOwnNodeAndItsMemoryBack)
{
    // Other objects may hold blocks in these categories, so the counts before creation serve as
    // the baseline instead of zero.
    const int64_t nodes = NodeBlobAllocator::GetLiveBlocksOfCategory(kAnimatorGraphCategory);
    const int64_t lists = NodeBlobAllocator::GetLiveBlocksOfCategory(kAnimatorListCategory);
    Animator* a = NewAnimator();
    a->ownNode = CreateAnimationNode<ControllerNode>(a->graphAllocator);
    a->recording.SetCapacity(2);
    // One captured frame makes the recording hold memory that the destruction then has to give
    // back.
    a->recording.CaptureFrame(0.1f, nullptr, nullptr);
    // NewAnimator put it last in the fixture's list. It is taken out because the test destroys it
    // here, and TearDown would do so a second time.
    m_Animators.pop_back();
    DestroySceneObject(a);
    EXPECT_EQ(NodeBlobAllocator::GetLiveBlocksOfCategory(kAnimatorGraphCategory), nodes);
    EXPECT_EQ(NodeBlobAllocator::GetLiveBlocksOfCategory(kAnimatorListCategory), lists);
}

TEST_F(AnimatorTest, ABoundAnimatorsRootFollowsTheChangedPartsOfItsTransform)
{
    Entity* entity = MakeEntity("walker");
    // The entity destroys it with its components.
    Animator* a = Make<Animator>();
    entity->AddComponent(a);
    BuildBits();
    Transform* transform = TransformOf(entity);
    // The position, rotation and scale all differ from the defaults of a new root state, so a
    // copied part can be told from an untouched one.
    transform->SetWorldPose(Vector3(1.0f, 2.0f, 3.0f), Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
    transform->SetLocalScale(Vector3(2.0f, 3.0f, 4.0f));

    // The message goes to the entity, which passes it on to the component's registered handler.
    auto sendChanged = [&](uint32_t bits) {
        MessageData data{nullptr, bits, 0};
        entity->SendMessage(kTransformChangedMessage, data);
    };
    // Unbound there is no root to follow with.
    sendChanged(kTransformPositionChanged | kTransformRotationChanged | kTransformScaleChanged);
    EXPECT_EQ(a->main.frameOutput, nullptr);

    struct Case
    {
        uint32_t bits;
        bool position, rotation, scale;
    };
    // Each bit copies its own part and nothing else. The last case has a bit that belongs to none
    // of the three parts and must leave the root as it was.
    for (const Case& c : {Case{kTransformPositionChanged, true, false, false},
                          Case{kTransformRotationChanged, false, true, false},
                          Case{kTransformPositionChanged | kTransformRotationChanged, true, true, false},
                          Case{kTransformScaleChanged, false, false, true}, Case{0x40, false, false, false}})
    {
        // A new root state for each case starts at zero translation, no rotation and scale one, so
        // nothing carries over from the case before.
        a->main.frameOutput = RigRootState::Create(a->main.allocator);
        a->main.bound = 1;
        sendChanged(c.bits);
        const TRSTransform& root = a->main.frameOutput->rootTransform;
        EXPECT_EQ(root.translation.x, c.position ? 1.0f : 0.0f) << c.bits;
        EXPECT_EQ(root.translation.z, c.position ? 3.0f : 0.0f) << c.bits;
        EXPECT_NEAR(root.rotation.y, c.rotation ? 0.6f : 0.0f, 1e-6f) << c.bits;
        EXPECT_NEAR(root.rotation.w, c.rotation ? 0.8f : 1.0f, 1e-6f) << c.bits;
        EXPECT_NEAR(root.scale.y, c.scale ? 3.0f : 1.0f, 1e-5f) << c.bits;
        // Gives back the root state made above before the next case replaces the pointer.
        a->main.ReleaseRig();
    }
}

TEST_F(AnimatorTest, WakingAndSwitchingTheEnabledStateDropTheBindings)
{
    Entity* entity = MakeEntity("walker");
    // The entity destroys it with its components.
    Animator* a = Make<Animator>();
    a->AddEventCallback(&RecordEvent, nullptr);
    Events().clear();
    // Being added wakes it (inactive: one clear, nothing binds); activating the
    // entity attaches it: a clear, then the rebind's own clear.
    entity->AddComponent(a);
    EXPECT_EQ(Events().size(), 1u);
    EXPECT_FALSE(a->HasRigBindings());
    entity->Activate();
    EXPECT_TRUE(a->IsAttached());
    EXPECT_EQ(Events().size(), 3u);
    // Rig-less with its hierarchy: the rig part binds, the controller part has nothing.
    EXPECT_TRUE(a->HasRigBindings());
    EXPECT_NE(a->main.rigData, nullptr);
    EXPECT_EQ(a->main.ownsRigData, 1);
    EXPECT_FALSE(a->IsBound());
    Events().clear();

    RigRootState* fake = nullptr;
    // Puts the Animator into a recognisable bound state. The old rig part is released first, as
    // its pointer is overwritten. Afterwards a frameOutput other than fake means that the bindings
    // were dropped, and visible at 0 shows whether it is set again.
    auto bind = [&] {
        a->main.ReleaseRig();
        a->hasStateCallbacks = 1;
        a->visible = 0;
        a->main.frameOutput = fake = RigRootState::Create(a->main.allocator);
        a->main.bound = 1;
    };
    bind();
    a->SetEnabled(false);
    // Switching the enabled state costs two events, a clear and then the clear inside the rebind.
    // The list was emptied above, so the counts run 2, 4 and 6 through the next steps.
    EXPECT_EQ(Events().size(), 2u);
    EXPECT_NE(a->main.frameOutput, fake);
    EXPECT_EQ(a->hasStateCallbacks, 0);
    // The entity is still active, so the subtree counts as seen again.
    EXPECT_EQ(a->visible, 1);

    bind();
    a->SetEnabled(true);
    EXPECT_EQ(Events().size(), 4u);
    EXPECT_NE(a->main.frameOutput, fake);

    // Re-waking runs the sequence once, not once more through the attach hooks.
    a->WakeAfterLoad(kActivationWakeMode);
    EXPECT_EQ(Events().size(), 6u);

    // While the pose is applied the enabled change leaves the bindings alone.
    bind();
    // Rebinding now would pull the root state away from the pose being applied, so the change of
    // the enabled state must leave it in place.
    a->BeginPoseApplication();
    a->SetEnabled(false);
    EXPECT_EQ(a->main.frameOutput, fake);
    a->EndPoseApplication();
    // With the guard released, the same kind of switch drops the bindings again.
    a->SetEnabled(true);
    EXPECT_NE(a->main.frameOutput, fake);

    // Deactivation clears once and nothing binds again.
    bind();
    Events().clear();
    entity->SetActive(false);
    EXPECT_FALSE(a->HasRigBindings());
    // One event and not two, because an inactive entity does not bind again after the clear.
    EXPECT_EQ(Events().size(), 1u);
    // The entity destroys the Animator later, and the callback is removed so that this does not
    // add to the shared list.
    a->RemoveEventCallback(&RecordEvent, nullptr);
}

} // namespace
