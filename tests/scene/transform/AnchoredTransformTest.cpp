/*
 * Checks how two anchors, an anchored position, a size delta and a pivot become a rectangle and a
 * local position, and how moves, new parents, sprites, animation and stored data act on those
 * values. Several tests hang children under a root whose rectangle runs from -50 to 50, so the
 * expected numbers can be worked out by hand. The rectangle goes stale and is laid out again when
 * asked for, so a test that needs a settled start calls GetRect first. Messages gather in the
 * shared Received() list, which is cleared just before the step being measured. Hooks, modules and
 * managers are shared too, and the tests that install them take them out again.
 */
#include "TransformTestSupport.h"

#include "app/ModuleInterfaces.h"
#include "core/hash/Crc32.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectStore.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <cmath>
#include <cstring>

namespace
{

class AnchoredTransformTest : public TransformFixture
{
protected:
    // An entity with a listening anchored transform, after Reset, under the parent.
    AnchoredTransform* MakeAnchored(Transform* parent = nullptr)
    {
        Entity* entity = Make<Entity>();
        auto* anchored = Make<AnchoredTransform>();
        anchored->Reset();
        entity->AddComponent(anchored);
        // The listener gives RectChangedCount messages to count for this entity.
        entity->AddComponent(Make<TransformListener>());
        m_Entities.push_back(entity);
        m_Ids[entity] = entity->GetInstanceId();
        if (parent)
            parent->AppendChild(anchored);
        return anchored;
    }
    // Counts everything in the list since it was last cleared, and matches on the entity because
    // parents and children report into the same list.
    static int RectChangedCount(Transform* transform)
    {
        int count = 0;
        for (const ReceivedMessage& m : Received())
            count += m.messageId == kRectChangedMessage.id && m.entity == transform->GetEntity();
        return count;
    }
    static void ExpectRect(const Rect& r, float x, float y, float width, float height)
    {
        EXPECT_FLOAT_EQ(r.x, x);
        EXPECT_FLOAT_EQ(r.y, y);
        EXPECT_FLOAT_EQ(r.width, width);
        EXPECT_FLOAT_EQ(r.height, height);
    }
    // A root whose rectangle is (-50, -50, 100, 100): centred anchors and pivot, 100 by 100.
    AnchoredTransform* MakeSquareRoot()
    {
        AnchoredTransform* root = MakeAnchored();
        // Besides checking the numbers, GetRect lays the root out, so a test starts with a
        // rectangle that is not stale.
        ExpectRect(root->GetRect(), -50, -50, 100, 100);
        return root;
    }
};

// Steps a float by its bit pattern, because neighbouring floats of one sign have neighbouring
// integer patterns. For a positive value the result is larger: UnitsAbove(1.0f, 10) is 1 + 10 *
// 2^-23, about 1.0000012. A negative value would move away from zero instead, so callers negate
// the result rather than the argument.
float UnitsAbove(float value, int units)
{
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    bits += units;
    std::memcpy(&value, &bits, 4);
    return value;
}

TEST_F(AnchoredTransformTest, ConstructionAndResetGiveACentredSquare)
{
    auto* fresh = Make<AnchoredTransform>();
    EXPECT_TRUE(fresh->IsRectDirty());
    EXPECT_EQ(fresh->GetAnchorMin(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(fresh->GetAnchorMax(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(fresh->GetPivot(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(fresh->GetAnchoredPosition(), Vector2(0, 0));
    EXPECT_EQ(fresh->GetSizeDelta(), Vector2(100, 100));
    ExpectRect(fresh->GetRect(), -50, -50, 100, 100);
    EXPECT_FALSE(fresh->IsRectDirty());
    // A size other than the default shows that Reset restores the values as well as marking the
    // rectangle stale.
    fresh->SetSizeDelta(Vector2(4, 4));
    fresh->Reset();
    EXPECT_TRUE(fresh->IsRectDirty());
    EXPECT_EQ(fresh->GetSizeDelta(), Vector2(100, 100));
    // This one was never put on an entity or into m_Entities, so the test destroys it itself.
    DestroySceneObject(fresh);
}

TEST_F(AnchoredTransformTest, TheLayoutPlacesThePivotAndTheRectangleInTheParentsRectangle)
{
    // The first five values go in. The layout is the rectangle in the parent's space, local is
    // where the pivot lands there, and rect is the same rectangle measured from the pivot.
    struct Case
    {
        Vector2 anchorMin, anchorMax, anchoredPosition, sizeDelta, pivot;
        Rect layout;
        Vector2 local;
        Rect rect;
    };
    // Size is the anchor span plus the size delta, and the pivot lies at its share of the anchor
    // span plus the anchored position. In the last row the width is 100 - 20 = 80 and the height 0
    // + 8; the pivot is at x = 50 and y = 50 - 4 = 46, so the layout starts at 50 - 80 = -30 and
    // 46 - 8 = 38.
    const Case cases[] = {
        // Stretched over the whole parent.
        {{0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {-50, -50, 100, 100}, {0, 0}, {-50, -50, 100, 100}},
        // A point anchor in the middle with a fixed size.
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {20, 10}, {0.5f, 0.5f}, {-10, -5, 20, 10}, {0, 0}, {-10, -5, 20, 10}},
        // Lower-left anchor, pivot at the corner, offset by the anchored position.
        {{0, 0}, {0, 0}, {5, 5}, {10, 20}, {0, 0}, {-45, -45, 10, 20}, {-45, -45}, {0, 0, 10, 20}},
        // Stretched in x only, pivot at the top right.
        {{0, 1}, {1, 1}, {0, -4}, {-20, 8}, {1, 1}, {-30, 38, 80, 8}, {50, 46}, {-80, -8, 80, 8}},
    };
    AnchoredTransform* root = MakeSquareRoot();
    for (const Case& c : cases)
    {
        AnchoredTransform* child = MakeAnchored(root);
        // The x and y of 7 must be replaced by the layout while the z of 3 survives. This comes
        // before the layout setters because a move also changes the anchored position, which is
        // then set afresh.
        child->SetLocalPosition(Vector3(7, 7, 3));
        child->SetAnchorMin(c.anchorMin);
        child->SetAnchorMax(c.anchorMax);
        child->SetAnchoredPosition(c.anchoredPosition);
        child->SetSizeDelta(c.sizeDelta);
        child->SetPivot(c.pivot);
        const Rect layout = child->ComputeLayout();
        ExpectRect(layout, c.layout.x, c.layout.y, c.layout.width, c.layout.height);
        ExpectRect(child->GetRect(), c.rect.x, c.rect.y, c.rect.width, c.rect.height);
        EXPECT_EQ(child->GetLocalPosition(), Vector3(c.local.x, c.local.y, 3)) << "z is the user's";
    }
}

TEST_F(AnchoredTransformTest, AMoveByTheUserMovesTheAnchoredPosition)
{
    AnchoredTransform* root = MakeSquareRoot();
    AnchoredTransform* child = MakeAnchored(root);
    child->SetAnchorMin(Vector2(0, 0));
    child->SetAnchoredPosition(Vector2(1, 2));
    const Rect before = child->GetRect();
    const Vector3 local = child->GetLocalPosition();
    // The move is added to the anchored position, (1, 2) + (3, 4) = (4, 6). The rectangle is
    // measured from the pivot and so stays the same.
    child->SetLocalPosition(local + Vector3(3, 4, 0));
    EXPECT_EQ(child->GetAnchoredPosition(), Vector2(4, 6));
    EXPECT_EQ(child->GetLocalPosition(), local + Vector3(3, 4, 0));
    EXPECT_TRUE(child->GetRect() == before);

    // While the rectangle is stale the move still wins over the old layout.
    child->SetAnchor(0, 0);
    ASSERT_TRUE(child->IsRectDirty());
    child->SetLocalPosition(Vector3(10, 20, 0));
    EXPECT_EQ(child->GetLocalPosition(), Vector3(10, 20, 0));
    EXPECT_FALSE(child->IsRectDirty());
    // With the pivot in the middle, the centre of the layout has to be the local position just
    // set.
    const Rect layout = child->ComputeLayout();
    EXPECT_NEAR(layout.x + layout.width * 0.5f, 10, 1e-4f);
    EXPECT_NEAR(layout.y + layout.height * 0.5f, 20, 1e-4f);
}

TEST_F(AnchoredTransformTest, LayoutValuesWithinTenUnitsInTheLastPlaceChangeNothing)
{
    AnchoredTransform* t = MakeAnchored();
    // Settles the first layout before the list is cleared, so that only what SetPivot causes is
    // counted.
    t->GetRect();
    Received().clear();
    t->SetPivot(Vector2(UnitsAbove(0.5f, 9), 0.5f));
    EXPECT_EQ(t->GetPivot(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(RectChangedCount(t), 0);
    // A real change sends its message from the setter, before GetRect is called. With the pivot at
    // the left edge the rectangle starts at x = 0 instead of -50.
    t->SetPivot(Vector2(0, 0.5f));
    EXPECT_EQ(RectChangedCount(t), 1);
    ExpectRect(t->GetRect(), 0, -50, 100, 100);
}

TEST_F(AnchoredTransformTest, ApproximateEqualityCountsUnitsInTheLastPlaceAndRespectsTheSign)
{
    struct Case
    {
        Vector2 a, b;
        bool equal;
    };
    // The two zeros are equal although their sign bits differ, but tiny values of opposite sign
    // are not, however close they lie. Ten units still count as equal and eleven do not, and one
    // differing component is enough to make the vectors differ.
    const Case cases[] = {
        {{0.0f, 1.0f}, {-0.0f, 1.0f}, true},
        {{1e-30f, 0.0f}, {-1e-30f, 0.0f}, false},
        {{1.0f, 2.0f}, {UnitsAbove(1.0f, 10), 2.0f}, true},
        {{1.0f, 2.0f}, {UnitsAbove(1.0f, 11), 2.0f}, false},
        {{-3.0f, 2.0f}, {-UnitsAbove(3.0f, 10), 2.0f}, true},
        {{1.0f, 2.0f}, {1.0f, UnitsAbove(2.0f, 11)}, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ApproximatelyEqual2(c.a, c.b, 10), c.equal) << c.a.x << " " << c.b.x << " " << c.b.y;
        // Swapping the arguments also checks that the order does not matter, and that NearlyEqual
        // has the same limit of ten.
        EXPECT_EQ(AnchoredTransform::NearlyEqual(c.b, c.a), c.equal);
    }
}

TEST_F(AnchoredTransformTest, ARectangleChangeReachesAnchoredChildrenButNotPlainOnes)
{
    AnchoredTransform* root = MakeSquareRoot();
    AnchoredTransform* stretched = MakeAnchored(root);
    stretched->SetAnchorMin(Vector2(0, 0));
    stretched->SetAnchorMax(Vector2(1, 1));
    stretched->SetSizeDelta(Vector2(0, 0));
    Entity* plainEntity = MakeNode(nullptr, true);
    Transform* plain = TransformOf(plainEntity);
    root->AppendChild(plain);
    plain->SetLocalPosition(Vector3(1, 2, 3));
    // An anchored transform below a plain one: the plain transform between them stops the change,
    // so this one must get no message when the root is resized.
    AnchoredTransform* below = MakeAnchored(plain);
    below->GetRect();
    Received().clear();

    // The stretched child has a size delta of 0 and so takes the root's new rectangle, (-100, -30,
    // 200, 60), whole.
    root->SetSizeDelta(Vector2(200, 60));
    ExpectRect(stretched->GetRect(), -100, -30, 200, 60);
    EXPECT_EQ(RectChangedCount(root), 1);
    EXPECT_EQ(RectChangedCount(stretched), 1);
    EXPECT_EQ(RectChangedCount(plain), 0);
    EXPECT_EQ(RectChangedCount(below), 0);
    EXPECT_EQ(plain->GetLocalPosition(), Vector3(1, 2, 3));
    // A plain parent is a rectangle of no size.
    ExpectRect(below->GetRect(), -50, -50, 100, 100);
}

TEST_F(AnchoredTransformTest, WorldPositionAndSizeAreReachedThroughTheLayoutValues)
{
    AnchoredTransform* root = MakeSquareRoot();
    root->SetLocalPosition(Vector3(10, 0, 0));
    root->SetLocalScale(Vector3(2, 2, 2));
    AnchoredTransform* child = MakeAnchored(root);
    child->SetAnchorMin(Vector2(0, 0));
    child->SetAnchorMax(Vector2(1, 0));
    // The position is in world space, here (10, 4) in the root's space after taking off its offset
    // of 10 and its scale of 2. The size is not divided by that scale: the width of 40 needs a
    // size delta of 40 - 100 = -60.
    child->SetWorldPositionAndSize(Vector3(30, 8, 0), Vector2(40, 12), true);
    Vector3 position;
    Vector2 size;
    child->GetWorldPositionAndSize(position, size);
    ExpectNear(position, Vector3(30, 8, 0));
    EXPECT_FLOAT_EQ(size.x, 40);
    EXPECT_FLOAT_EQ(size.y, 12);
    EXPECT_FLOAT_EQ(child->GetSizeDelta().x, -60) << "the anchors already span 100";
}

TEST_F(AnchoredTransformTest, MovingUnderAnAnchoredParentKeepsTheWorldPositionAndTheLayout)
{
    AnchoredTransform* parent = MakeSquareRoot();
    parent->SetLocalPosition(Vector3(5, 5, 0));
    AnchoredTransform* t = MakeAnchored();
    t->SetAnchorMin(Vector2(0, 0));
    t->SetAnchorMax(Vector2(0, 0));
    t->SetSizeDelta(Vector2(10, 10));
    t->SetLocalPosition(Vector3(1, 1, 0));
    ASSERT_TRUE(t->SetParent(parent));
    ExpectNear(t->GetWorldPosition(), Vector3(1, 1, 0));
    // Local (-4, -4) is the pivot; the anchors sit at the parent's corner (-50, -50).
    EXPECT_NEAR(t->GetAnchoredPosition().x, 46, 1e-4f);
    EXPECT_NEAR(t->GetAnchoredPosition().y, 46, 1e-4f);
    // Both anchors are at one point, so they add nothing to the size under the new parent. Only
    // the anchored position had to change, and the rectangle still starts at -0.5 * 10 = -5.
    EXPECT_EQ(t->GetSizeDelta(), Vector2(10, 10));
    ExpectRect(t->GetRect(), -5, -5, 10, 10);
}

// Stands in for the animation module and remembers the last binding registered, without owning the
// handler. The hook is cleared only when the same class and kind are unregistered, so an
// unregister with other numbers leaves it set and the test sees it.
struct BindingRecorder : AnimationModuleInterface
{
    void RegisterBinding(int32_t classId, int32_t kind, AnimatedPropertyHook* handler) override
    {
        registered = {classId, kind};
        hook = handler;
    }
    void UnregisterBinding(int32_t classId, int32_t kind) override
    {
        if (registered == std::pair<int32_t, int32_t>{classId, kind})
            hook = nullptr;
    }
    std::pair<int32_t, int32_t> registered{};
    AnimatedPropertyHook* hook = nullptr;
};

// The sprite renderer's answer, as the start-up's hook gives it: present or
// not, with or without a sprite of that size and lower corner.
struct NativeSizeAnswer
{
    bool present = false;
    bool hasSprite = false;
    Vector2 size{0, 0};
    Vector2 boundsMin{0, 0};
};
// AnswerNativeSize is a plain function with no state of its own, so each case hands over its
// answer through this variable before calling SetNativeSize.
NativeSizeAnswer g_NativeSize;

// Fills in the outputs even when it returns false, which lets a case check that the caller then
// ignores them.
bool AnswerNativeSize(Entity&, bool& hasSprite, Vector2& size, Vector2& boundsMin)
{
    hasSprite = g_NativeSize.hasSprite;
    size = g_NativeSize.size;
    boundsMin = g_NativeSize.boundsMin;
    return g_NativeSize.present;
}

TEST_F(AnchoredTransformTest, SetNativeSizeTakesTheSpritesSizeAndPivot)
{
    AnchoredNativeSizeHooks& hooks = GetAnchoredNativeSizeHooks();
    // The hooks are shared, so the old ones are copied here and put back at the end. The checks in
    // between are EXPECT ones, which do not leave the test early.
    const AnchoredNativeSizeHooks saved = hooks;
    hooks.spriteSizeOf = &AnswerNativeSize;
    AnchoredTransform* root = MakeSquareRoot();
    AnchoredTransform* child = MakeAnchored(root);
    child->SetSizeDelta(Vector2(30, 40));
    child->SetPivot(Vector2(0.25f, 0.75f));
    struct Case
    {
        const char* what;
        NativeSizeAnswer answer;
        Vector2 sizeDelta, pivot;
        int rectChanges;
    };
    // The rows run in order on one child, so the third finds what the second left and changes
    // nothing. The pivot is the lower corner negated and divided by the size: 1 / 2 = 0.5 and 1 /
    // 4 = 0.25. Without a sprite the size falls back to 100 by 100 and the pivot is kept.
    const Case cases[] = {
        {"no sprite renderer", {false, true, {8, 8}, {-4, -4}}, {30, 40}, {0.25f, 0.75f}, 0},
        {"a sprite 2 x 4 units with its pivot at (0.5, 0.25)", {true, true, {2, 4}, {-1, -1}}, {2, 4}, {0.5f, 0.25f}, 1},
        {"the same sprite again", {true, true, {2, 4}, {-1, -1}}, {2, 4}, {0.5f, 0.25f}, 0},
        {"a renderer without a sprite", {true, false, {0, 0}, {0, 0}}, {100, 100}, {0.5f, 0.25f}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_NativeSize = c.answer;
        Received().clear();
        child->SetNativeSize();
        EXPECT_EQ(child->GetSizeDelta().x, c.sizeDelta.x);
        EXPECT_EQ(child->GetSizeDelta().y, c.sizeDelta.y);
        EXPECT_FLOAT_EQ(child->GetPivot().x, c.pivot.x);
        EXPECT_FLOAT_EQ(child->GetPivot().y, c.pivot.y);
        // Only whether a message came is compared, since size and pivot can both change in one
        // call.
        EXPECT_EQ(RectChangedCount(child) > 0, c.rectChanges > 0);
        // The lower corner is the size times the pivot, negated. For the 2 by 4 sprite that is
        // (-1, -1), the sprite's own lower corner.
        ExpectRect(child->GetRect(), -c.sizeDelta.x * c.pivot.x, -c.sizeDelta.y * c.pivot.y, c.sizeDelta.x,
                   c.sizeDelta.y);
    }
    hooks = saved;
}

#ifdef GANNET_SCRIPT_RUNTIME_LIBRARY
// Every wake of an anchored transform hands its script object to the managed
// layout callback, while a script manager is there; without one nothing is called.
std::vector<void*> g_ReappliedWith;
ScriptObject* g_Wrapper = nullptr;
// Gives the same wrapper for every object, so the test can tell by pointer what the callback was
// handed.
ScriptObject* WrapperOf(SceneObject*)
{
    return g_Wrapper;
}
// The argument slot holds the object pointer itself, so it can be compared with g_Wrapper
// directly.
ScriptObject* RecordReapplied(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    g_ReappliedWith.push_back(arguments[0]);
    return nullptr;
}

TEST_F(AnchoredTransformTest, WakingHandsTheTransformToTheManagedLayoutCallback)
{
    LogCapture quiet; // the core table logs the entries this runtime lacks
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ASSERT_TRUE(runtime.Start());
    ScriptClass* objectClass = runtime.EngineObjectClass();
    ScriptImage* engine = runtime.Api().GetClassImage(objectClass);
    ScriptClass* anchoredClass = runtime.Class(engine, kEngineScriptNamespace, "AnchoredTransform", objectClass);
    ScriptMethod* callback = runtime.Method(anchoredClass, "CallLayoutReapplied", {runtime.TypeOf(anchoredClass)},
                                            &RecordReapplied, nullptr, kTestMethodStatic);
    EditCoreScriptClasses().AnchoredLayoutReappliedMethod = ScriptMethodRef{callback, false};
    g_Wrapper = runtime.Api().NewObject(runtime.Api().GetCurrentDomain(), anchoredClass);
    // Static, so that the address handed over does not depend on the scope of the test.
    static const ScriptClassServices services{nullptr, nullptr, nullptr, &WrapperOf};
    SetScriptClassServices(&services);
    g_ReappliedWith.clear();

    AnchoredTransform* anchored = MakeAnchored();
    // The callback and the wrapper are already in place here, so the missing manager is the only
    // reason for no call.
    anchored->WakeAfterLoad(0);
    EXPECT_TRUE(g_ReappliedWith.empty()) << "no script manager";

    GlobalManager scripts(MemoryCategory::Default, 0);
    SetManager(kScriptManagerSlot, &scripts);
    for (int32_t mode : {0, 1})
        anchored->WakeAfterLoad(mode);
    // The manager lives on this test's stack, so its slot must be emptied before the test ends.
    // The clean-up also stands before the ASSERT below, which would otherwise return and leave
    // these settings behind.
    SetManager(kScriptManagerSlot, nullptr);
    SetScriptClassServices(nullptr);
    FreeCoreScriptClasses();
    ASSERT_EQ(g_ReappliedWith.size(), 2u);
    for (void* argument : g_ReappliedWith)
        EXPECT_EQ(argument, g_Wrapper);
}
#endif

TEST_F(AnchoredTransformTest, AnimationDrivesOnlyTheDepthThroughItsBinding)
{
    BindingRecorder animation;
    // Must come before InitClass, which registers the binding with the module installed at that
    // moment.
    SetAnimationModule(&animation);
    AnchoredTransform::InitClass();
    ASSERT_NE(animation.hook, nullptr);
    EXPECT_EQ(animation.registered, (std::pair<int32_t, int32_t>{kAnchoredTransformClassId, 28}));
    AnimatedPropertyHook& hook = *animation.hook;

    AnchoredTransform* t = MakeAnchored();
    AnimatedPropertyBinding binding;
    binding.target = t;
    // Bind is given no path, so its answer depends on the latest MatchesPropertyName call. The
    // same Bind arguments give a float value here and -1 after the two calls further down, so the
    // order of the pairs matters.
    ASSERT_TRUE(hook.MatchesPropertyName(kAnchoredDepthPropertyPath, false, nullptr));
    EXPECT_EQ(hook.Bind(t, nullptr, &binding), kAnimatedFloatValue);
    EXPECT_EQ(binding.key, CRC32OfString(kAnchoredDepthPropertyPath));
    hook.MatchesPropertyName(kAnchoredDepthPropertyPath, true, nullptr);
    EXPECT_EQ(hook.Bind(t, nullptr, &binding), -1) << "not as an object reference";
    hook.MatchesPropertyName("m_LocalPosition.x", false, nullptr);
    EXPECT_EQ(hook.Bind(t, nullptr, &binding), -1);

    const Vector3 before = t->GetLocalPosition();
    Received().clear();
    // Only z may change; x and y are compared with the position taken before.
    hook.WriteValue(binding, 7.5f);
    EXPECT_EQ(t->GetLocalPosition(), Vector3(before.x, before.y, 7.5f));
    EXPECT_EQ(hook.ReadValue(binding), 7.5f);
    EXPECT_FALSE(ChangedPayloads().empty());
    Received().clear();
    hook.WriteValue(binding, 7.5f);
    EXPECT_TRUE(ChangedPayloads().empty()) << "an equal depth changes nothing";

    Entity* plain = MakeNode();
    // The target is now a transform that is not anchored, and reading it gives 0.
    binding.target = TransformOf(plain);
    EXPECT_EQ(hook.ReadValue(binding), 0.0f);
    // Runs while the recorder is still installed, so that the unregister call reaches it and
    // clears the hook.
    AnchoredTransform::CleanupClass();
    EXPECT_EQ(animation.hook, nullptr);
    SetAnimationModule(nullptr);
}

// Adds writing to a byte array and a fixed set of layout values, so the stored bytes and both ways
// of reading them are checked against the same numbers.
class AnchoredTransformStoredFormTest : public AnchoredTransformTest
{
protected:
    // The readers and the layout tree in the test take the same transfer flag as this writer, so
    // both sides agree on which fields are present.
    static DynamicArray<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer(kTransferKeepOwner);
        writer.Init(&cache);
        object.TransferWrite(writer);
        writer.Finish();
        return bytes;
    }
    // All ten numbers differ, so a swapped or skipped field cannot go unnoticed.
    static void SetLayout(AnchoredTransform* t)
    {
        t->SetAnchorMin(Vector2(0.1f, 0.2f));
        t->SetAnchorMax(Vector2(0.3f, 0.4f));
        t->SetAnchoredPosition(Vector2(5, 6));
        t->SetSizeDelta(Vector2(7, 8));
        t->SetPivot(Vector2(0.9f, 1));
    }
    // Call it before GetRect, which would lay the rectangle out and clear the stale mark checked
    // last.
    static void ExpectLayout(AnchoredTransform* t)
    {
        EXPECT_EQ(t->GetAnchorMin(), Vector2(0.1f, 0.2f));
        EXPECT_EQ(t->GetAnchorMax(), Vector2(0.3f, 0.4f));
        EXPECT_EQ(t->GetAnchoredPosition(), Vector2(5, 6));
        EXPECT_EQ(t->GetSizeDelta(), Vector2(7, 8));
        EXPECT_EQ(t->GetPivot(), Vector2(0.9f, 1));
        EXPECT_TRUE(t->IsRectDirty()) << "read data leaves the rectangle to be laid out";
    }
};

TEST_F(AnchoredTransformStoredFormTest, TheFiveValuesFollowTheTransformsFieldsInEveryPass)
{
    AnchoredTransform* source = MakeAnchored();
    SetLayout(source);
    const DynamicArray<uint8_t> bytes = Write(*source);
    Entity* plain = MakeNode();
    const DynamicArray<uint8_t> base = Write(*TransformOf(plain));
    // The plain transform's bytes give the length of the inherited part. What is left is five
    // values of two 4-byte floats, 5 * 2 * 4 = 40.
    ASSERT_EQ(bytes.size(), base.size() + 40u);
    const float expected[10] = {0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 7, 8, 0.9f, 1};
    // Fixes the order as well as the values: anchor minimum, anchor maximum, anchored position,
    // size delta, pivot.
    EXPECT_EQ(std::memcmp(bytes.data() + base.size(), expected, 40), 0);

    auto* read = Make<AnchoredTransform>();
    // Clears the stale mark first, so that ExpectLayout can show that reading sets it again.
    read->GetRect();
    {
        ByteArrayBlockSource source(bytes);
        BinaryReader reader(kTransferKeepOwner, MemoryCategory::Default);
        reader.Init(&source, 0, bytes.size());
        read->TransferRead(reader);
        // Ending exactly at the array's size shows that no byte was left over or read twice.
        EXPECT_EQ(reader.End(), bytes.size());
    }
    ExpectLayout(read);

    // By name through the stored layout.
    LayoutTree tree(MemoryCategory::Default);
    // The tree describes the source's fields, and the second reader finds its way through the same
    // bytes by that description instead of by the fixed order.
    BuildLayoutTree(*source, tree, kTransferKeepOwner);
    auto* named = Make<AnchoredTransform>();
    named->GetRect();
    {
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), kTransferKeepOwner, MemoryCategory::Default);
        reader.OpenStream(&source);
        named->TransferLayoutTreeRead(reader);
        EXPECT_FALSE(reader.HasError());
        reader.End();
    }
    ExpectLayout(named);
    // Neither object was put on an entity, so both are destroyed here.
    DestroySceneObject(read);
    DestroySceneObject(named);
}

} // namespace
