/*
 * Turns anchors, pivot, anchored position and size delta into a rectangle inside the parent's
 * rectangle, and keeps the transform's local x and y on the pivot of that rectangle. Data runs
 * both ways: a layout setter goes through ChangeValue and UpdateRect, which recomputes, moves the
 * transform and passes a changed rectangle down to anchored children, while a position set from
 * outside arrives as a message and is folded into the anchored position. m_Dirty marks a rectangle
 * that GetRect must recompute before handing it out. An animation hook for the local z is
 * registered when the class is set up and removed when it is torn down.
 */
#include "app/ModuleInterfaces.h"
#include "core/hash/Crc32.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptHandles.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// A new transform: anchors and pivot in the middle, a square of this side.
constexpr float kDefaultFraction = 0.5f;
constexpr float kDefaultSide = 100.0f;
// What Reset starts from: the unit pair scaled to the default side, the pivot
// and both anchors at half of it, and the pivot on the anchors.
const Vector2 kResetUnit(1.0f, 1.0f);
const Vector2 kResetAnchoredPosition(0.0f, 0.0f);

// The cast relies on InitClass registering this handler for the anchored class. A message without
// data counts as one with no flags, which OnTransformChanged ignores.
void HandleTransformChanged(SceneObject* component, int32_t, MessageData* data)
{
    static_cast<AnchoredTransform*>(component)->OnTransformChanged(data ? uint32_t(data->value) : 0u);
}

AnchoredTransform* AsAnchored(SceneObject* object)
{
    return object && object->GetTypeInfo()->IsDerivedFrom(AnchoredTransform::GetClassTypeInfo())
               ? static_cast<AnchoredTransform*>(object)
               : nullptr;
}

// The binding kind of the anchored transform's animated property, and the change
// an animated depth announces.
constexpr int32_t kAnchoredBindingKind = 28;
constexpr uint32_t kAnimatedDepthChange = kTransformChangedByAncestor;
constexpr MemoryCategory kAnchoredBindingCategory = MemoryCategory(25);
// The wake that tells the whole subtree its rectangles changed.
constexpr int32_t kRelayoutSubtreeWake = 1;

// Maps a float's bits to an integer that sorts like the float. Negative floats have patterns that
// grow as the value falls, so subtracting from 0x80000000 turns them round: -0.0f gives 0, the
// same as +0.0f, and -1.0f (0xBF800000) gives -0x3F800000, the mirror of 1.0f.
int32_t OrderedBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits < 0 ? int32_t(0x80000000u - uint32_t(bits)) : bits;
}

// Measures the distance in neighbouring floats, so the tolerance scales with the size of the
// values: 1.0f and the next float above it are one unit apart. Values of opposite sign match only
// when == holds, which lets +0.0f equal -0.0f.
bool ApproximatelyEqual(float a, float b, int32_t maxUnits)
{
    if (std::signbit(a) != std::signbit(b))
        return a == b;
    return std::llabs(int64_t(OrderedBits(a)) - int64_t(OrderedBits(b))) <= maxUnits;
}

// Lets animation drive the depth of an anchored transform: its x and y belong
// to the layout, so the one property animation may set is the local z.
class AnchoredDepthBinding final : public AnimatedPropertyHook
{
public:
    // Accepts whatever name it is given and keeps its hash in m_Id for the Bind that follows; the
    // real choice is made there, where any name but the depth path gives -1. The one hook object
    // is shared, so a second match before the Bind would replace the hash.
    bool MatchesPropertyName(const char* attribute, bool objectReference, void*) override
    {
        m_Id = objectReference ? 0u : CRC32OfString(attribute ? attribute : "");
        return true;
    }
    int32_t Bind(SceneObject*, void*, AnimatedPropertyBinding* binding) override
    {
        binding->key = m_Id;
        return m_Id == CRC32OfString(kAnchoredDepthPropertyPath) ? kAnimatedFloatValue : -1;
    }
    float ReadValue(const AnimatedPropertyBinding& binding) override
    {
        AnchoredTransform* t = AsAnchored(binding.target);
        return t ? t->GetLocalPosition().z : 0.0f;
    }
    void WriteValue(const AnimatedPropertyBinding& binding, float value) override
    {
        AnchoredTransform* t = AsAnchored(binding.target);
        if (!t)
            return;
        const Vector3 local = t->GetLocalPosition();
        if (local.z == value)
            return;
        // x and y are written back as they were read, so the layout keeps its say over them. The
        // setter itself announces nothing; MarkChanged does that afterwards, and a value equal to
        // the current z has already returned above without any notification.
        t->SetLocalPositionNoNotify(Vector3(local.x, local.y, value));
        t->MarkChanged(kAnimatedDepthChange);
    }

private:
    uint32_t m_Id = 0;
};

AnchoredDepthBinding* g_DepthBinding = nullptr;
AnchoredNativeSizeHooks g_NativeSizeHooks;

// Scripts hear that stored layout values were applied to the transform.
void CallLayoutReapplied(AnchoredTransform& transform)
{
    // A wake can come while there is no script manager, no script method to call or no wrapper for
    // the transform. Each of these ends the call quietly.
    if (!HasManager(kScriptManagerSlot))
        return;
    const ScriptMethodRef method = CoreScriptClasses().AnchoredLayoutReappliedMethod;
    if (method.IsNull())
        return;
    ScriptObject* wrapper = GetOrCreateScriptObject(&transform);
    if (!wrapper)
        return;
    ScriptCallContext call(method);
    call.SetLogContext(transform.GetInstanceId());
    call.PushObject(wrapper);
    call.Invoke();
}
} // namespace

AnchoredNativeSizeHooks& GetAnchoredNativeSizeHooks()
{
    return g_NativeSizeHooks;
}

bool ApproximatelyEqual2(const Vector2& a, const Vector2& b, int32_t maxUnits)
{
    return ApproximatelyEqual(a.x, b.x, maxUnits) && ApproximatelyEqual(a.y, b.y, maxUnits);
}

bool AnchoredTransform::NearlyEqual(const Vector2& a, const Vector2& b, int32_t maxUnits)
{
    return ApproximatelyEqual2(a, b, maxUnits);
}

// m_Dirty starts at 1 because m_Rect has not been laid out yet; the first GetRect fills it.
AnchoredTransform::AnchoredTransform(MemoryCategory category, int32_t creationMode)
    : Transform(category, creationMode), m_Rect(), m_AnchorMin(kDefaultFraction, kDefaultFraction),
      m_AnchorMax(kDefaultFraction, kDefaultFraction), m_AnchoredPosition(0.0f, 0.0f),
      m_SizeDelta(kDefaultSide, kDefaultSide), m_Pivot(kDefaultFraction, kDefaultFraction), m_Flag(0), m_Dirty(1)
{
}

void AnchoredTransform::Reset()
{
    Transform::Reset();
    m_AnchorMin = m_AnchorMax = m_Pivot = kResetUnit * 0.5f;
    m_AnchoredPosition = kResetAnchoredPosition;
    m_SizeDelta = kResetUnit * kDefaultSide;
    m_Dirty = 1;
}

void AnchoredTransform::InitClass()
{
    RegisterFormerFieldName("AnchoredTransform", kFormerAnchoredPositionField, kAnchoredPositionField);
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged,
                                         nullptr);
    // Without an animation module there is nothing to register with, and an existing hook must not
    // be replaced: CleanupClass frees the one pointer it finds in g_DepthBinding.
    AnimationModuleInterface* animation = GetAnimationModule();
    if (!animation || g_DepthBinding)
        return;
    void* memory = AllocateTagged(uint32_t(sizeof(AnchoredDepthBinding)), kAnchoredBindingCategory,
                                  alignof(AnchoredDepthBinding), __FILE__, __LINE__);
    if (!memory)
        return;
    g_DepthBinding = new (memory) AnchoredDepthBinding();
    animation->RegisterBinding(kAnchoredTransformClassId, kAnchoredBindingKind, g_DepthBinding);
}

void AnchoredTransform::CleanupClass()
{
    if (!g_DepthBinding)
        return;
    // The registration goes before the hook is destroyed, so the module is not left holding a
    // freed pointer. The hook is freed even when the module is no longer there.
    if (AnimationModuleInterface* animation = GetAnimationModule())
        animation->UnregisterBinding(kAnchoredTransformClassId, kAnchoredBindingKind);
    g_DepthBinding->~AnchoredDepthBinding();
    FreeTagged(g_DepthBinding, kAnchoredBindingCategory);
    g_DepthBinding = nullptr;
}

void RegisterAnchoredTransformClass()
{
    RegisterClass<AnchoredTransform>({kAnchoredTransformClassId, "AnchoredTransform", "Engine", false, false,
                                      &AnchoredTransform::InitClass, nullptr, &AnchoredTransform::CleanupClass});
}

void AnchoredTransform::WakeAfterLoad(int32_t mode)
{
    // The base wake goes first because it gives the transform its slot and writes the stored
    // position into it. The rectangle and the subtree message below build on that.
    Transform::WakeAfterLoad(mode);
    if (mode != kTransformMadeInCodeWake && mode != kTransformActivationWake)
    {
        // Stored values replaced the layout; the rectangle is laid out when next asked for.
        m_Dirty = 1;
        if (mode == kRelayoutSubtreeWake)
        {
            MessageData empty;
            SendMessageToSubtree(kRectChangedMessage, empty);
        }
    }
    CallLayoutReapplied(*this);
}

// Takes the size from the sprite hook. No entity, no hook or a hook that returns false changes
// nothing; an entity without a sprite gets the default 100 by 100 and keeps its pivot.
void AnchoredTransform::SetNativeSize()
{
    Entity* entity = GetEntity();
    const auto spriteSizeOf = g_NativeSizeHooks.spriteSizeOf;
    bool hasSprite = false;
    Vector2 size(0.0f, 0.0f);
    Vector2 boundsMin(0.0f, 0.0f);
    if (!entity || !spriteSizeOf || !spriteSizeOf(*entity, hasSprite, size, boundsMin))
        return;
    if (!hasSprite)
        size = kResetUnit * kDefaultSide;
    if (ChangeValue(m_SizeDelta, size))
        UpdateRect(true);
    // The pivot becomes the sprite's own origin as a fraction of its size: bounds starting at
    // (-25, -10) with size (100, 40) give (0.25, 0.25). A zero side would divide by zero, so the
    // pivot then stays.
    if (hasSprite && size.x != 0.0f && size.y != 0.0f)
        SetPivot(Vector2(-boundsMin.x / size.x, -boundsMin.y / size.y));
}

// ---- layout -----------------------------------------------------------------------------------------

Rect AnchoredTransform::ComputeLayout()
{
    // The result is in the parent's space, while m_Rect is relative to this transform's own pivot.
    // With a parent rectangle at x -100 and 200 wide, anchors at 0 and 1, size delta -20, pivot
    // 0.5 and anchored position 0, x is -100 + 10 = -90 and the width 200 - 20 = 180: an inset of
    // 10 on both sides.
    Rect parent;
    if (AnchoredTransform* anchoredParent = AsAnchored(GetParent()))
        parent = anchoredParent->GetRect();
    const Vector2 low(parent.x + parent.width * m_AnchorMin.x, parent.y + parent.height * m_AnchorMin.y);
    const Vector2 high(parent.x + parent.width * m_AnchorMax.x, parent.y + parent.height * m_AnchorMax.y);
    return Rect(low.x + m_AnchoredPosition.x - m_Pivot.x * m_SizeDelta.x,
                low.y + m_AnchoredPosition.y - m_Pivot.y * m_SizeDelta.y, (high.x - low.x) + m_SizeDelta.x,
                (high.y - low.y) + m_SizeDelta.y);
}

// Brings local position and rectangle in line with the layout values and reports what changed
// without telling anyone; UpdateRect does the telling. The local z is carried over, since the
// layout has no opinion on depth. m_Dirty is cleared here, before a caller sends messages, so
// handlers find the layout current.
uint32_t AnchoredTransform::Recompute()
{
    uint32_t bits = 0;
    const Vector2 pivot = PivotPosition(ComputeLayout());
    const Vector3 local = GetLocalPosition();
    if (local.x != pivot.x || local.y != pivot.y)
    {
        SetLocalPositionNoNotify(Vector3(pivot.x, pivot.y, local.z));
        bits |= kLocalPositionMoved;
    }
    const Rect layout = ComputeLayout();
    const Rect rect(-layout.width * m_Pivot.x, -layout.height * m_Pivot.y, layout.width, layout.height);
    if (!(rect == m_Rect))
    {
        m_Rect = rect;
        bits |= kRectChanged;
    }
    m_Dirty = 0;
    return bits;
}

// A rectangle passed in is stored as given, with the layout values, local position and m_Dirty
// left alone; without one the layout is recomputed. Without notify the children are still updated,
// but no change is marked and no message sent.
void AnchoredTransform::UpdateRect(bool notify, const Rect* rect)
{
    uint32_t bits;
    if (rect)
    {
        bits = *rect == m_Rect ? 0u : kRectChanged;
        m_Rect = *rect;
    }
    else
        bits = Recompute();
    if ((bits & kLocalPositionMoved) && notify)
        MarkChanged(kAnchoredLayoutChangeFlags);
    if (!(bits & kRectChanged))
        return;
    // Children take their anchors from this rectangle, so they follow when it changes, and the
    // recursion stops at a child whose own rectangle comes out the same. Their messages precede
    // this transform's.
    for (int32_t i = 0; i < GetChildCount(); ++i)
    {
        if (AnchoredTransform* child = AsAnchored(GetChildTransform(i)))
            child->UpdateRect(notify);
    }
    if (notify && GetEntity())
    {
        MessageData empty;
        SendMessageToEntity(kRectChangedMessage, empty);
    }
}

const Rect& AnchoredTransform::GetRect()
{
    if (m_Dirty)
        Recompute();
    return m_Rect;
}

void AnchoredTransform::GetWorldPositionAndSize(Vector3& position, Vector2& size)
{
    const Rect& rect = GetRect();
    size = Vector2(rect.width, rect.height);
    position = GetWorldPosition();
}

// Changes the size delta by the missing amount, so the part that comes from the anchors stays: a
// layout 180 wide with delta -20 that should be 150 gets delta -50. Recompute must run before the
// distance is measured, since a new size can move things. The distance then goes through the
// parent's inverse matrix as a direction, without translation, because the anchored position is in
// the parent's space.
void AnchoredTransform::SetWorldPositionAndSize(const Vector3& position, const Vector2& size, bool notify)
{
    const Rect layout = ComputeLayout();
    m_SizeDelta += size - Vector2(layout.width, layout.height);
    Recompute();
    const Vector3 d = position - GetWorldPosition();
    const Matrix4x4 inverse = GetParent() ? GetParent()->GetInverseWorldMatrix() : GetInverseWorldMatrix();
    const Vector3 moved = inverse.MultiplyVector3(d);
    m_AnchoredPosition.x += moved.x;
    m_AnchoredPosition.y += moved.y;
    UpdateRect(notify);
}

// Leaves the field untouched when the new value is within tolerance, so the setters skip the
// relayout and its messages.
bool AnchoredTransform::ChangeValue(Vector2& field, const Vector2& value)
{
    if (ApproximatelyEqual2(field, value, kLayoutTolerance))
        return false;
    field = value;
    return true;
}

void AnchoredTransform::SetAnchorMin(const Vector2& value)
{
    if (ChangeValue(m_AnchorMin, value))
        UpdateRect(true);
}

void AnchoredTransform::SetAnchorMax(const Vector2& value)
{
    if (ChangeValue(m_AnchorMax, value))
        UpdateRect(true);
}

void AnchoredTransform::SetAnchoredPosition(const Vector2& value)
{
    if (ChangeValue(m_AnchoredPosition, value))
        UpdateRect(true);
}

void AnchoredTransform::SetSizeDelta(const Vector2& value)
{
    if (ChangeValue(m_SizeDelta, value))
        UpdateRect(true);
}

void AnchoredTransform::SetPivot(const Vector2& pivot, bool notify)
{
    // A pivot always tells what depends on it; notify only names the caller's wish.
    (void)notify;
    if (ChangeValue(m_Pivot, pivot))
        UpdateRect(true);
}

// ---- the user's moves -----------------------------------------------------------------------------------

void AnchoredTransform::AdoptLocalPosition()
{
    // The gap between the actual local position and the pivot the layout asks for is added to the
    // anchored position. With both at x 10 and a move to 25, the gap of 15 takes an anchored x of
    // 10 to 25, and the next layout puts the pivot where the user did. When UpdateRect itself
    // moved the transform there is no gap left, which ends the exchange of messages.
    const Vector3 local = GetLocalPosition();
    const Vector2 pivot = PivotPosition(ComputeLayout());
    const Vector2 adopted(m_AnchoredPosition.x + (local.x - pivot.x), m_AnchoredPosition.y + (local.y - pivot.y));
    // The user's new local position stays even while the rectangle is stale: the
    // anchored position follows it, and the layout is brought up to date with it.
    if (ApproximatelyEqual2(adopted, m_AnchoredPosition, kLayoutTolerance) && !m_Dirty)
        return;
    m_AnchoredPosition = adopted;
    UpdateRect(true);
}

void AnchoredTransform::OnTransformChanged(uint32_t flags)
{
    // A new parent means a new reference rectangle, so the layout values win and the position
    // follows them. Replaced data and sibling order changes are no moves by the user: adopting the
    // position then would overwrite the anchored position just loaded.
    if (flags & kTransformParentChanged)
    {
        UpdateRect(true);
        return;
    }
    if (!(flags & kTransformPositionChanged) || (flags & (kTransformDataReplaced | kTransformSiblingOrderChanged)))
        return;
    AdoptLocalPosition();
}

void AnchoredTransform::RestoreLayoutAfterReparent(const LayoutRecord& record, bool keepWorldPosition)
{
    m_AnchorMin = record.anchorMin;
    m_AnchorMax = record.anchorMax;
    m_AnchoredPosition = record.anchoredPosition;
    m_SizeDelta = record.sizeDelta;
    m_Pivot = record.pivot;
    if (!keepWorldPosition)
    {
        m_Dirty = 1;
        return;
    }
    // Going to the tree directly skips the notification that SetWorldPosition would send, so
    // OnTransformChanged does not run while the layout values are half restored.
    GetHierarchyHandle().tree->SetWorldPosition(GetSlot(), record.worldPosition);
    // The pivot stays where it was in the world: the anchored position follows it
    // in the new parent's rectangle.
    const Vector3 local = GetLocalPosition();
    const Vector2 pivot = PivotPosition(ComputeLayout());
    m_AnchoredPosition.x += local.x - pivot.x;
    m_AnchoredPosition.y += local.y - pivot.y;
    m_Dirty = 1;
}
