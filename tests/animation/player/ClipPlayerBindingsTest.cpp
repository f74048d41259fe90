/*
 * Covers the way from clip curves to written values: hashing and collecting binding keys,
 * resolving them to targets, blending the states' curves by layer and weight, and writing
 * transforms, fields and custom handlers. The fixture builds a small hierarchy with a Dial on one
 * entity, and its helpers make clips and states. A typical test fills clips, calls Play for each
 * state, then Rebuild to bind keys and fill the states' curve tables, then Sample to write.
 * Rebuild is needed again after a clip's curves change, while changes of weight, time or enabling
 * only need another Sample.
 */
#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipCurveBinding.h"
#include "animation/player/ClipPlayerBindings.h"
#include "animation/player/LegacyAnimationState.h"
#include "math/MathTolerances.h"
#include "math/Quaternion.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "scene/transform/TransformTree.h"

#include "../../object/EntityTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A component with float and boolean fields that counts its wakes.
class Dial : public Component
{
    GANNET_CLASS(Dial, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    // Only the pass that builds a type layout sees the fields; other passes get just what the base
    // class transfers. The layout is what lets a curve find a field by its name.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (std::is_same_v<Pass, TypeLayoutBuilder>)
        {
            Field(pass, "m_Speed", kFloatTypeName, &speed, 4);
            Field(pass, "m_Lift", kFloatTypeName, &lift, 4);
            Field(pass, "m_On", kBoolTypeName, &on, 1);
            // Has the same type name as m_Byte and differs only in the flag 0x100. That flag makes
            // the byte bind as a boolean, while m_Byte stays unbound.
            Field(pass, "m_Flag", kUInt8TypeName, &flag, 1, 0x100);
            Field(pass, "m_Byte", kUInt8TypeName, &plainByte, 1);
            Field(pass, "m_Count", kSInt32TypeName, &count, 4);
        }
    }
    static void Field(TypeLayoutBuilder& pass, const char* name, const char* type, void* at, int32_t size,
                      uint32_t flags = 0)
    {
        pass.BeginField(name, type, at, flags);
        pass.SetByteSize(size);
        pass.EndField();
    }
    // Records the mode of the wake, so that a test can check both how often and why the object was
    // woken.
    void WakeAfterLoad(int32_t mode) override
    {
        Component::WakeAfterLoad(mode);
        wakes.push_back(mode);
    }

    float speed = 0.0f;
    float lift = 0.0f;
    bool on = false;
    uint8_t flag = 0;
    uint8_t plainByte = 0;
    int32_t count = 0;
    std::vector<int32_t> wakes;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Dial)
constexpr int32_t kDialClassId = 330;

// Both keys start with zero tangents, which would ease in and out; SetLinearTangents then makes
// the curve straight. Line(1, 11) therefore gives 1 at time 0 and 11 at time 1.
KeyframeCurve Line(float v0, float v1, float t1 = 1.0f)
{
    KeyframeCurve curve;
    const Keyframe keys[] = {Keyframe(0.0f, v0, 0.0f, 0.0f), Keyframe(t1, v1, 0.0f, 0.0f)};
    curve.SetKeys(keys, 2);
    curve.SetLinearTangents();
    return curve;
}

// With a single key the curve has the same value at whatever time it is sampled, so a test need
// not care about clip time.
KeyframeCurve Constant(float v)
{
    KeyframeCurve curve;
    const Keyframe key(0.0f, v);
    curve.SetKeys(&key, 1);
    return curve;
}

struct StateDeleter
{
    void operator()(LegacyAnimationState* state) const { delete state; }
};
using StatePtr = std::unique_ptr<LegacyAnimationState, StateDeleter>;

class ClipPlayerBindingsTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        // Curves name the dial by this same class id, which is how a key such as "arm/hand" with
        // kDialClassId finds the component.
        RegisterClass<Dial>({kDialClassId, "Dial"});
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        // Started before any binding is made and stopped in TearDown after the states and clips
        // are gone.
        StartPropertyBindingRegistry();
        // The tree is root with children arm and leg, and hand below arm. Curve paths start below
        // root, so the hand is "arm/hand" and the empty path is root itself.
        root = MakeEntity("root");
        arm = MakeEntity("arm");
        hand = MakeEntity("hand");
        leg = MakeEntity("leg");
        Parent(root, arm);
        Parent(arm, hand);
        Parent(root, leg);
        dial = Make<Dial>();
        hand->AddComponent(dial);
        for (Entity* e : {root, arm, hand, leg})
            e->Activate();
    }
    void TearDown() override
    {
        // States are deleted before the clips they were initialised with. The shared layout cache
        // is cleared so that no layout from this test reaches the next.
        m_States.clear();
        for (ClipAsset* clip : m_Clips)
            DestroySceneObject(clip);
        GetAttributeLayoutCache().Clear();
        StopPropertyBindingRegistry();
        EntityFixture::TearDown();
    }

    ClipAsset* NewClip()
    {
        auto* clip = Make<ClipAsset>();
        clip->SetLegacy(true);
        m_Clips.push_back(clip);
        return clip;
    }
    void Position(ClipAsset* clip, const char* path, const KeyframeCurve& x)
    {
        // Class id 4 with this attribute leads to a Transform. Only x gets a curve, which is why
        // the tests compare x alone.
        clip->SetCurve(path, 4, 0, "m_LocalPosition.x", &x, false);
    }
    void Field(ClipAsset* clip, const char* path, int32_t classId, const char* attribute, const KeyframeCurve& c)
    {
        clip->SetCurve(path, classId, 0, attribute, &c, false);
    }
    // An enabled state of the clip at clip time t.
    LegacyAnimationState* Play(ClipAsset* clip, float weight = 1.0f, int32_t layer = 0, float t = 0.0f)
    {
        // The fixture owns the new state through m_States. The order of the Play calls is the
        // order of the list given to Rebuild and Sample, so a test with several layers adds the
        // higher ones first.
        auto* state = new LegacyAnimationState();
        state->Init(String("s"), clip, 0.0, 0, false);
        state->SetEnabled(true);
        state->SetWeight(weight, false);
        state->SetLayer(layer);
        state->SetTime(t);
        m_States.emplace_back(state);
        return state;
    }
    std::vector<LegacyAnimationState*> States() const
    {
        std::vector<LegacyAnimationState*> list;
        for (const StatePtr& s : m_States)
            list.push_back(s.get());
        return list;
    }
    void Rebuild()
    {
        const auto list = States();
        bindings.Rebuild(*TransformOf(root), list.data(), uint32_t(list.size()));
    }
    void Sample(bool physics = false)
    {
        const auto list = States();
        bindings.Sample(list.data(), uint32_t(list.size()), physics);
    }
    // The bound target that names this transform (or object) with this kind.
    int32_t TargetOf(SceneObject* object, int32_t kind) const
    {
        // Returns the first match in binding order. BaseKindOf is applied to the bound kind before
        // the comparison, and a null object with kBoundUnbound finds a key that resolved to
        // nothing.
        for (uint32_t i = 0; i < bindings.GetTargetCount(); ++i)
            if (bindings.GetTarget(i).target == object && BaseKindOf(bindings.GetTarget(i).kind) == kind)
                return int32_t(i);
        return -1;
    }
    float ArmX() const { return TransformOf(arm)->GetLocalPosition().x; }

    Entity* root = nullptr;
    Entity* arm = nullptr;
    Entity* hand = nullptr;
    Entity* leg = nullptr;
    Dial* dial = nullptr;
    ClipPlayerBindings bindings{kCurveBindingCategory};
    std::vector<ClipAsset*> m_Clips;
    std::vector<StatePtr> m_States;
};

} // namespace

TEST_F(ClipPlayerBindingsTest, KeyHashesAreElfHashesOfSignedBytes)
{
    // The two texts are hashed apart and combined by exclusive or together with 4, so equal texts
    // cancel and leave 4. For "ab" the hash is 0x61 * 16 + 0x62 = 0x672, and 0x672 ^ 4 = 0x676. A
    // result of 0 or 1 is replaced by 2: "\x05" gives 5 ^ 4 = 1 and so becomes 2.
    struct Case
    {
        const char* path;
        const char* attribute;
        uint32_t hash;
    } cases[] = {
        {"", "", 4},
        {"a", "", 0x61 ^ 4},
        {"ab", "", (0x61u * 16 + 0x62) ^ 4},
        {"\xE9", "", 0x0FFFFF19u ^ 4}, // -23 sign-extended, then the top nibble folded
        {"a", "a", 4},
        {"", "\x04", 2}, // 0 and 1 are the set's empty and deleted marks
        {"", "\x05", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashCurveBindingKey(c.path, c.attribute), c.hash) << c.path;
}

TEST_F(ClipPlayerBindingsTest, TheKeySetKeepsFirstAppearanceIndicesWhileItGrows)
{
    CurveBindingSet set;
    set.Init();
    EXPECT_GE(set.GetBucketCount(), 2048u);
    // All texts are stored before the first c_str is taken, because a later push_back could move
    // the strings and leave the keys with stale pointers.
    std::vector<std::string> paths;
    for (int i = 0; i < 5000; ++i)
        paths.push_back("node" + std::to_string(i));
    // The first pass adds the keys and the second finds them again. Both must give index i, so
    // neither growing the table nor a repeated insert may renumber a key.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 5000; ++i)
        {
            // The index goes in as -1; the set hands out the number, counting keys in the order
            // they first appear.
            const CurveBindingKey key{paths[size_t(i)].c_str(), 4, "m_LocalPosition", nullptr,
                                      HashCurveBindingKey(paths[size_t(i)].c_str(), "m_LocalPosition"), -1};
            const CurveBindingKey* in = set.Insert(key);
            ASSERT_NE(in, nullptr);
            EXPECT_EQ(in->bindingIndex, i);
        }
    EXPECT_EQ(set.size(), 5000u);
    // The same texts at other addresses, another class or another script are other keys, or the same.
    std::string copy = paths[17];
    // The copy has equal text at another address, so finding index 17 shows that keys compare by
    // characters and not by pointers. The two lookups after it keep the hash but change the class
    // id or the script, and must miss.
    const uint32_t hash = HashCurveBindingKey(copy.c_str(), "m_LocalPosition");
    ASSERT_NE(set.Find({copy.c_str(), 4, "m_LocalPosition", nullptr, hash, -1}), nullptr);
    EXPECT_EQ(set.Find({copy.c_str(), 4, "m_LocalPosition", nullptr, hash, -1})->bindingIndex, 17);
    EXPECT_EQ(set.Find({copy.c_str(), 1, "m_LocalPosition", nullptr, hash, -1}), nullptr);
    EXPECT_EQ(set.Find({copy.c_str(), 4, "m_LocalPosition", dial, hash, -1}), nullptr);
}

TEST_F(ClipPlayerBindingsTest, FieldLayoutsGiveFloatAndBooleanFieldsOnly)
{
    // A cache of its own, so that the size checked at the end counts only the lookups made here.
    AttributeLayoutCache cache(kCurveBindingCategory);
    struct Case
    {
        const char* attribute;
        bool found;
        void* address;
        int32_t kind;
    } cases[] = {
        {"m_Speed", true, &dial->speed, kBoundFloatField},
        {"m_On", true, &dial->on, kBoundBooleanField},
        {"m_Flag", true, &dial->flag, kBoundBooleanField},
        {"m_Byte", false, nullptr, 0},
        {"m_Count", false, nullptr, 0}, // a kind without a writer stays unbound
        {"m_Missing", false, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        uintptr_t address = 0;
        int32_t kind = 0;
        EXPECT_EQ(ResolveCurveAttribute(cache, kDialClassId, *dial, c.attribute, address, kind), c.found)
            << c.attribute;
        if (c.found)
        {
            EXPECT_EQ(address, reinterpret_cast<uintptr_t>(c.address)) << c.attribute;
            EXPECT_EQ(kind, c.kind) << c.attribute;
        }
    }
    EXPECT_EQ(cache.size(), 1u) << "one layout per class";
    // The layout does recognise a 32-bit integer, so m_Count is refused later, when the attribute
    // is resolved.
    EXPECT_EQ(FieldKindOfLayoutNode(kSInt32TypeName, 0), kBoundIntegerField);
}

TEST_F(ClipPlayerBindingsTest, ClipsShareTargetsAndEachStateHasItsOwnCurves)
{
    ClipAsset* first = NewClip();
    ClipAsset* second = NewClip();
    Position(first, "arm", Constant(1.0f));
    Position(second, "arm", Constant(2.0f));
    Field(second, "", 1, "m_IsActive", Constant(1.0f));
    Field(second, "arm/hand", kDialClassId, "m_Speed", Constant(3.0f));
    Position(second, "nowhere", Constant(4.0f));
    LegacyAnimationState* a = Play(first);
    LegacyAnimationState* b = Play(second);
    Rebuild();
    // Five curves give four targets, because both clips animate the position of arm. The key below
    // "nowhere" counts too, as an unbound target.
    ASSERT_EQ(bindings.GetTargetCount(), 4u);
    const int32_t position = TargetOf(TransformOf(arm), kBoundTransformPosition);
    const int32_t active = TargetOf(root, kBoundEntityActiveState);
    const int32_t speed = TargetOf(dial, kBoundFloatField);
    ASSERT_GE(position, 0);
    ASSERT_GE(active, 0);
    ASSERT_GE(speed, 0);
    EXPECT_EQ(bindings.GetTarget(uint32_t(speed)).address, reinterpret_cast<uintptr_t>(&dial->speed));
    const int32_t nowhere = TargetOf(nullptr, kBoundUnbound);
    ASSERT_GE(nowhere, 0);
    // Binding order is the order of first appearance.
    EXPECT_EQ(position, 0);
    EXPECT_EQ(a->GetCurveTable()[position], &first->positionCurves[0].curve);
    EXPECT_EQ(b->GetCurveTable()[position], &second->positionCurves[0].curve);
    // A state's table has one slot for each target, and a null slot means that its clip has no
    // curve there.
    EXPECT_EQ(a->GetCurveTable()[speed], nullptr);
    EXPECT_NE(b->GetCurveTable()[nowhere], nullptr) << "an unbound key's curve still enters the table";
    // The hash is cached in the entry.
    EXPECT_EQ(first->positionCurves[0].word, HashCurveBindingKey("arm", kCurvePositionAttribute));

    // With weight 0 the first state drops out, so arm must get exactly the 2 of the second clip
    // instead of a mix with 1.
    a->SetWeight(0.0f, false);
    // Forgets the wakes from setting up, so that only those caused by Sample are compared.
    dial->wakes.clear();
    Sample();
    EXPECT_EQ(ArmX(), 2.0f);
    EXPECT_EQ(dial->speed, 3.0f);
    EXPECT_EQ(dial->wakes, std::vector<int32_t>{kAnimatedChangeWakeMode});
}

TEST_F(ClipPlayerBindingsTest, AnimatedMarksAndRootsFollowTheTransformCurves)
{
    ClipAsset* clip = NewClip();
    Position(clip, "arm", Constant(1.0f));
    Position(clip, "arm/hand", Constant(1.0f));
    // The leg has no dial, so this curve finds no target and must not mark the leg's transform as
    // animated.
    Field(clip, "leg", kDialClassId, "m_Speed", Constant(1.0f));
    Play(clip);
    Rebuild();
    EXPECT_TRUE(TransformOf(arm)->HasAnimatedMark());
    EXPECT_TRUE(TransformOf(hand)->HasAnimatedMark());
    EXPECT_FALSE(TransformOf(leg)->HasAnimatedMark());
    // Both arm and hand are animated, but hand lies below arm, so arm alone is listed as a root.
    ASSERT_EQ(bindings.GetAnimatedRoots().size(), 1u);
    EXPECT_EQ(bindings.GetAnimatedRoots()[0], TransformOf(arm));
    EXPECT_EQ(bindings.GetChangeMask(), kClipChangedPosition);

    // Clears the change flags so that a set flag afterwards can only come from Sample.
    TransformOf(arm)->SetHasChanged(false);
    TransformOf(leg)->SetHasChanged(false);
    Sample();
    EXPECT_TRUE(TransformOf(arm)->HasChanged());
    EXPECT_FALSE(TransformOf(leg)->HasChanged());

    // A null curve removes the entry from the clip. The marks on the transforms are taken back
    // only by the Rebuild that follows.
    clip->SetCurve("arm", 4, 0, "m_LocalPosition", nullptr, false);
    clip->SetCurve("arm/hand", 4, 0, "m_LocalPosition", nullptr, false);
    Rebuild();
    EXPECT_FALSE(TransformOf(arm)->HasAnimatedMark());
    EXPECT_FALSE(TransformOf(hand)->HasAnimatedMark());
    EXPECT_EQ(bindings.GetAnimatedRoots().size(), 0u);

    KeyframeCurve turn = Constant(0.5f);
    // Once root itself is animated, leg needs no entry of its own although it has a position
    // curve. The mask joins the rotation of root with the position of leg.
    clip->SetCurve("", 4, 0, "m_LocalRotation.y", &turn, false);
    Position(clip, "leg", Constant(1.0f));
    Rebuild();
    ASSERT_EQ(bindings.GetAnimatedRoots().size(), 1u) << "an animated root stands for all below it";
    EXPECT_EQ(bindings.GetAnimatedRoots()[0], TransformOf(root));
    EXPECT_EQ(bindings.GetChangeMask(), kClipChangedPosition | kClipChangedRotation);
}

TEST_F(ClipPlayerBindingsTest, MixingTransformsFilterOnlyTransformCurves)
{
    ClipAsset* clip = NewClip();
    Position(clip, "arm", Constant(1.0f));
    Position(clip, "leg", Constant(1.0f));
    Field(clip, "leg", kDialClassId, "m_Speed", Constant(1.0f));
    Field(clip, "arm/hand", kDialClassId, "m_Speed", Constant(1.0f));
    LegacyAnimationState* state = Play(clip);
    // With arm as the only mixing transform, the position curve of leg must be dropped from the
    // state's table.
    state->AddMaskTransform(*TransformOf(arm), false);
    Rebuild();
    void** table = state->GetCurveTable();
    EXPECT_NE(table[TargetOf(TransformOf(arm), kBoundTransformPosition)], nullptr);
    EXPECT_EQ(table[TargetOf(TransformOf(leg), kBoundTransformPosition)], nullptr);
    // The field curve passes although hand is not in the mask, since the mask is applied to
    // transform curves only.
    EXPECT_NE(table[TargetOf(dial, kBoundFloatField)], nullptr);
}

TEST_F(ClipPlayerBindingsTest, ADestroyedTargetFailsValidationAndFreesTheTable)
{
    ClipAsset* clip = NewClip();
    Field(clip, "arm/hand", kDialClassId, "m_Speed", Constant(1.0f));
    Position(clip, "nowhere", Constant(1.0f));
    Play(clip);
    Rebuild();
    EXPECT_TRUE(bindings.Validate());
    // The dial was the last component added to hand, so it has the last index. It is detached
    // before it is destroyed so that the entity does not keep it in its list.
    hand->RemoveComponentAtIndex(hand->GetComponentCount() - 1);
    DestroySceneObject(dial);
    EXPECT_FALSE(bindings.Validate());
    // A failed validation also throws the bindings away, so a Rebuild is due before the next
    // Sample.
    EXPECT_FALSE(bindings.HasBindings());
    Rebuild();
    EXPECT_TRUE(bindings.Validate()) << "unbound keys hold no stale target";
}

TEST_F(ClipPlayerBindingsTest, LayeredWeights)
{
    struct Case
    {
        std::vector<std::pair<int32_t, float>> layerAndWeight; // in list order, higher layer first
        // Bit i stands for the state at list position i. Mask 5 is binary 101, so the middle state
        // takes no part and its layer uses up no weight.
        uint32_t mask;
        // A higher layer takes its weight first and leaves the rest to those below: 0.75 in layer
        // 2 leaves 0.25 for layer 1. States in one layer share in proportion, so two of weight 1
        // get 0.5 each. The results add up to 1, which lifts a lone 0.5 to 1, except when all
        // weights are 0; then they stay 0 and nothing is divided by zero.
        std::vector<float> expected;
    } cases[] = {
        {{{0, 0.5f}}, 1, {1.0f}},
        {{{0, 1.0f}, {0, 1.0f}}, 3, {0.5f, 0.5f}},
        {{{2, 0.75f}, {1, 1.0f}}, 3, {0.75f, 0.25f}},
        {{{2, 1.0f}, {1, 1.0f}, {1, 0.5f}}, 7, {1.0f, 0.0f, 0.0f}},
        {{{2, 0.5f}, {1, 1.0f}, {0, 1.0f}}, 5, {0.5f, 0.0f, 0.5f}},
        {{{0, 0.0f}, {0, 0.0f}}, 3, {0.0f, 0.0f}},
    };
    ClipAsset* clip = NewClip();
    for (const Case& c : cases)
    {
        m_States.clear();
        for (auto [layer, weight] : c.layerAndWeight)
            Play(clip, weight, layer);
        const auto list = States();
        // Filled with -1 so that a weight left unwritten shows up; states outside the mask must be
        // set to 0.
        std::vector<float> weights(list.size(), -1.0f);
        ComputeLayeredWeights(list.data(), uint32_t(list.size()), weights.data(), c.mask);
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_FLOAT_EQ(weights[i], c.expected[i]) << "case mask " << c.mask << " state " << i;
    }
}

TEST_F(ClipPlayerBindingsTest, PositionsBlendByLayerAndUnanimatedTargetsKeepTheirValues)
{
    ClipAsset* over = NewClip();
    ClipAsset* under = NewClip();
    Position(over, "arm", Constant(10.0f));
    Position(under, "arm", Constant(20.0f));
    Position(under, "leg", Constant(5.0f));
    Play(over, 0.75f, 2);
    LegacyAnimationState* low = Play(under, 1.0f, 1);
    TransformOf(hand)->SetLocalPositionNoNotify(Vector3(7.0f, 0.0f, 0.0f));
    Rebuild();
    Sample();
    // The upper layer takes 0.75 and leaves 0.25, which gives 7.5 + 5 = 12.5.
    EXPECT_FLOAT_EQ(ArmX(), 0.75f * 10.0f + 0.25f * 20.0f);
    EXPECT_FLOAT_EQ(TransformOf(leg)->GetLocalPosition().x, 5.0f) << "alone on its target: full weight";
    EXPECT_EQ(TransformOf(hand)->GetLocalPosition().x, 7.0f);

    // The table stays as it was and only the set of contributing states changes. On arm the upper
    // state is now alone, so its 0.75 counts as full weight and gives 10.
    low->SetEnabled(false);
    TransformOf(leg)->SetLocalPositionNoNotify(Vector3(-1.0f, 0.0f, 0.0f));
    Sample();
    EXPECT_FLOAT_EQ(ArmX(), 10.0f);
    EXPECT_EQ(TransformOf(leg)->GetLocalPosition().x, -1.0f) << "no cached state animates it";
}

TEST_F(ClipPlayerBindingsTest, RotationsBlendWithSignAndEulerCurvesAreDegrees)
{
    ClipAsset* plus = NewClip();
    ClipAsset* minus = NewClip();
    ClipAsset* euler = NewClip();
    ClipAsset* zero = NewClip();
    const Quaternion q = Normalize(Quaternion(0.1f, 0.7f, 0.0f, 0.7f));
    const float components[4] = {q.x, q.y, q.z, q.w};
    const char* names[4] = {"m_LocalRotation.x", "m_LocalRotation.y", "m_LocalRotation.z", "m_LocalRotation.w"};
    for (int i = 0; i < 4; ++i)
    {
        // A quaternion and its negative are the same rotation. Added as they are, the two equal
        // weights would cancel to zero, so the blend has to turn one of them to the sign of the
        // other.
        const KeyframeCurve c = Constant(components[i]), n = Constant(-components[i]), z = Constant(0.0f);
        plus->SetCurve("arm", 4, 0, names[i], &c, false);
        minus->SetCurve("arm", 4, 0, names[i], &n, false);
        zero->SetCurve("leg", 4, 0, names[i], &z, false);
    }
    const KeyframeCurve ninety = Constant(90.0f);
    euler->SetCurve("arm/hand", 4, 0, "m_LocalEuler.y", &ninety, false);
    Play(plus);
    Play(minus);
    Play(euler);
    Play(zero);
    // Leg starts with a real rotation, so reading identity later proves that the zero curves were
    // blended and the result replaced, not skipped.
    TransformOf(leg)->SetLocalRotationNoNotify(q);
    Rebuild();
    Sample();
    const Quaternion blended = TransformOf(arm)->GetLocalRotation();
    EXPECT_NEAR(blended.x, q.x, 1e-5f);
    EXPECT_NEAR(blended.y, q.y, 1e-5f);
    EXPECT_NEAR(blended.w, q.w, 1e-5f);
    // The curve holds 90 degrees, while this function takes radians, hence half of pi.
    const Quaternion expected = EulerToQuaternion(Vector3(0.0f, kPi / 2, 0.0f), kRotationZXY);
    const Quaternion turned = TransformOf(hand)->GetLocalRotation();
    // The sign of the result is free, since both signs mean the same rotation, so only the size of
    // the dot product is compared.
    EXPECT_NEAR(std::fabs(Dot(turned, expected)), 1.0f, 1e-5f);
    const Quaternion identity = TransformOf(leg)->GetLocalRotation();
    EXPECT_EQ(identity.w, 1.0f) << "a blended rotation of no length";
}

TEST_F(ClipPlayerBindingsTest, ThePathOverAllStatesGivesTheCachedResults)
{
    // 20 states over five layers animating three transforms with varied weights,
    // then the same with 13 states more that animate nothing here.
    std::vector<ClipAsset*> clips;
    for (int i = 0; i < 20; ++i)
    {
        ClipAsset* clip = NewClip();
        // At the sampled time 0.3 this clip gives 1.3 * i, so each clip from the second on adds a
        // different value and a lost or swapped state would shift the blend.
        Position(clip, "arm", Line(float(i), float(2 * i)));
        if (i % 3 == 0)
            Position(clip, "leg", Constant(float(i) - 4.0f));
        if (i % 4 == 1)
            Field(clip, "arm/hand", kDialClassId, "m_Speed", Constant(float(i)));
        clips.push_back(clip);
    }
    ClipAsset* elsewhere = NewClip();
    Position(elsewhere, "nowhere", Constant(1.0f));
    auto run = [&](int extra) {
        m_States.clear();
        // Layers run from 4 down to 0 with four states in each, highest first, and the weights
        // cycle from 0.1 to 0.38.
        for (int i = 0; i < 20; ++i)
            Play(clips[size_t(i)], 0.1f + 0.07f * float(i % 5), 4 - i / 4, 0.3f);
        // These states have full weight in the lowest layer but only an unbound key. They must
        // change the route taken and not the blended values.
        for (int i = 0; i < extra; ++i)
            Play(elsewhere, 1.0f, 0);
        Rebuild();
        Sample();
        // The active state count travels with the values: it tells whether the cache was used, as
        // it stays 0 on the path over all states.
        return std::vector<float>{ArmX(), TransformOf(leg)->GetLocalPosition().x, dial->speed,
                                  float(bindings.GetActiveStateCount())};
    };
    const std::vector<float> cached = run(0);
    EXPECT_EQ(cached[3], 20.0f);
    const std::vector<float> all = run(13);
    EXPECT_EQ(all[3], 0.0f) << "33 contributing states do not fit the cache";
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(all[size_t(i)], cached[size_t(i)], 1e-5f) << i;

    // 32 cached and one more state of any kind also leave the cache.
    m_States.clear();
    for (int i = 0; i < 32; ++i)
        Play(clips[size_t(i % 20)], 1.0f, 0);
    // Even a disabled state counts towards the limit of 32, because it is in the list passed to
    // Sample. Taking it away brings the cache back without a new Rebuild.
    LegacyAnimationState* off = Play(elsewhere, 1.0f, 0);
    off->SetEnabled(false);
    Rebuild();
    Sample();
    EXPECT_EQ(bindings.GetActiveStateCount(), 0u);
    m_States.pop_back();
    Sample();
    EXPECT_EQ(bindings.GetActiveStateCount(), 32u);
}

TEST_F(ClipPlayerBindingsTest, AdditiveStatesAddTheirChangeFromTheFirstKey)
{
    ClipAsset* base = NewClip();
    Position(base, "arm", Constant(3.0f));
    ClipAsset* add = NewClip();
    Position(add, "arm", Line(1.0f, 11.0f));
    const KeyframeCurve zero = Constant(0.0f), turn = Line(0.0f, 90.0f);
    // With x and z held at zero, the curves describe a pure turn about y, from 0 to 90 degrees.
    add->SetCurve("leg", 4, 0, "m_LocalEuler.x", &zero, false);
    add->SetCurve("leg", 4, 0, "m_LocalEuler.y", &turn, false);
    add->SetCurve("leg", 4, 0, "m_LocalEuler.z", &zero, false);
    Play(base);
    LegacyAnimationState* additive = Play(add, 0.5f, 0, 0.0f);
    // Mode 1 makes the state additive: it adds its weight times the difference from its first key,
    // on top of what the normal states give.
    additive->SetBlendMode(1);
    Rebuild();
    Sample();
    EXPECT_FLOAT_EQ(ArmX(), 3.0f) << "at the first key nothing changes";
    EXPECT_FLOAT_EQ(TransformOf(leg)->GetLocalRotation().w, 1.0f);

    additive->SetTime(1.0f);
    Sample();
    // The curve has moved from 1 to 11, so half of that change is added: 3 + 5 = 8.
    EXPECT_FLOAT_EQ(ArmX(), 3.0f + 0.5f * 10.0f);
    const float h = std::sqrt(0.5f);
    // A turn of 90 degrees has y and w equal to h, about 0.707. Going halfway there from identity
    // gives y 0.354 and w 0.854, and normalising yields about 0.383 and 0.924, which is a turn of
    // 45 degrees.
    const Quaternion half = Normalize(Quaternion(0.0f, h * 0.5f, 0.0f, (h - 1.0f) * 0.5f + 1.0f));
    const Quaternion leg = TransformOf(this->leg)->GetLocalRotation();
    EXPECT_NEAR(leg.y, half.y, 1e-5f);
    EXPECT_NEAR(leg.w, half.w, 1e-5f);

    additive->SetWeight(3.0f, false);
    Sample();
    EXPECT_FLOAT_EQ(ArmX(), 3.0f + 10.0f) << "weights are clamped to 1";
}

TEST_F(ClipPlayerBindingsTest, FieldsWrittenThroughConsecutiveTargetsWakeTheirObjectOnce)
{
    ClipAsset* clip = NewClip();
    Field(clip, "arm/hand", kDialClassId, "m_Speed", Constant(2.0f));
    Field(clip, "arm/hand", kDialClassId, "m_Lift", Constant(3.0f));
    Field(clip, "arm/hand", kDialClassId, "m_On", Constant(1.0f));
    Play(clip);
    Rebuild();
    // Emptied just before sampling. Three fields are written on the same object one after another,
    // and a wake for each field would leave three entries instead of one.
    dial->wakes.clear();
    Sample();
    EXPECT_EQ(dial->speed, 2.0f);
    EXPECT_EQ(dial->lift, 3.0f);
    EXPECT_TRUE(dial->on);
    EXPECT_EQ(dial->wakes, std::vector<int32_t>{kAnimatedChangeWakeMode});
}

namespace
{
// Animates "m_Glow" of a dial.
class GlowHandler : public BindingHandler
{
public:
    float ReadValue(const BoundValue&) override { return value; }
    void WriteValue(const BoundValue&, float x) override
    {
        value = x;
        ++writes;
    }
    // Claims the attribute by name, with a null name refused first because strcmp must not be
    // given one.
    bool MatchesPropertyName(const char* attribute, bool, void*) override
    {
        return attribute && std::strcmp(attribute, "m_Glow") == 0;
    }
    int32_t Bind(SceneObject*, void*, BoundValue* bound) override
    {
        // Bind fills in the handler's own key and returns the value type, which tells the caller
        // to read and write floats.
        bound->key = 1;
        return kBoundFloatType;
    }
    float value = 0.0f;
    int writes = 0;
};
} // namespace

TEST_F(ClipPlayerBindingsTest, CustomHandlersAndTheOneKeyForm)
{
    GlowHandler glow;
    // Registered before Rebuild, because that is when keys are resolved. The dial's layout has no
    // field m_Glow, so only the handler can bind this curve.
    GetPropertyBindingRegistry()->RegisterHandler(kDialClassId, 3, &glow);
    ClipAsset* clip = NewClip();
    Field(clip, "arm/hand", kDialClassId, "m_Glow", Constant(0.25f));
    Play(clip);
    Rebuild();
    ASSERT_EQ(bindings.GetTargetCount(), 1u);
    EXPECT_EQ(bindings.GetTarget(0).handler, &glow);
    // Slot 3 is also the number of the scale kind: the target still goes to the handler.
    EXPECT_EQ(bindings.GetTarget(0).kind, 3);
    Sample();
    EXPECT_EQ(glow.value, 0.25f);
    EXPECT_EQ(glow.writes, 1);

    // The one-key form resolves below any root.
    BoundCurveTarget target;
    const CurveBindingKey rotation{"hand", 4, kCurveRotationAttribute, nullptr,
                                   HashCurveBindingKey("hand", kCurveRotationAttribute), -1};
    ASSERT_TRUE(BindCurve(GetAttributeLayoutCache(), rotation, *TransformOf(arm), target));
    EXPECT_EQ(target.kind, kBoundTransformRotation);
    EXPECT_EQ(target.target, TransformOf(hand));
    EXPECT_EQ(target.targetId, TransformOf(hand)->GetInstanceId());
    // The path stops matching at "none", so binding fails. No key set is involved here, and the
    // key carries a literal 2 in place of a computed hash.
    const CurveBindingKey missing{"hand/none", 4, kCurveRotationAttribute, nullptr, 2, -1};
    EXPECT_FALSE(BindCurve(GetAttributeLayoutCache(), missing, *TransformOf(arm), target));
    // An empty path means the given transform's own entity, here leg. Writing 0 through the target
    // switches that entity off.
    const CurveBindingKey active{"", 1, "m_IsActive", nullptr, 2, -1};
    ASSERT_TRUE(BindCurve(GetAttributeLayoutCache(), active, *TransformOf(leg), target));
    EXPECT_EQ(target.kind, kBoundEntityActiveState);
    SetBoundFloat(target, 0.0f);
    EXPECT_FALSE(leg->GetActiveSelf());
    // The handler is a local object known to the registry by address, so it is taken out before it
    // goes out of scope.
    GetPropertyBindingRegistry()->UnregisterHandler(kDialClassId, 3);
}
