#pragma once

#include "core/containers/ListNode.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "object/MessageRegistry.h"
#include "object/TransformBase.h"
#include "scene/transform/TransformTree.h"
#include "object/serialize/TransferEntries.h"

class Scene;
class Transform;

// The intrusive list of a scene's root transforms, oldest first.
struct SceneRootList
{
    SceneRootList() { head.InitHead(); }
    ListNode head;
    // The scene that holds the list; null for a list of no scene.
    Scene* owner = nullptr;
};

struct SceneRootLink : ListNode
{
    Transform* owner = nullptr;
};

// The messages of the transform hierarchy. The transform-changed message carries
// the change flags as a built-in integer; the others carry nothing.
extern MessageDescriptor kTransformChangedMessage;
extern MessageDescriptor kBeforeParentChangeMessage;
extern MessageDescriptor kParentChangedMessage;
extern MessageDescriptor kChildrenChangedMessage;

// Wake modes the transform tells apart: made in code, and switched on by an
// activation pass. Every other mode brings stored data.
constexpr int32_t kTransformMadeInCodeWake = 4;
constexpr int32_t kTransformActivationWake = 8;
// The entity message-mask bit of a component that handles the transform-changed message.
constexpr uint32_t kTransformMessageMaskBit = 8;

// A component told directly, without the entity's message walk, when its
// transform's pending changes are handed out. The listening component embeds the
// node; a transform keeps its listeners in a chain through next.
struct TransformChangeListener
{
    void (*onChanged)(TransformChangeListener& listener, uint32_t flags) = nullptr;
    void* owner = nullptr;
    TransformChangeListener* next = nullptr;
    // The transform listened to; null while detached.
    Transform* transform = nullptr;
};

// The stored form of a transform: field and type names of the layout. They are
// part of the file format; the sample-project generator writes through the same
// transfer, so this is the one table of them.
inline constexpr const char* kTransformRotationField = "m_LocalRotation";
inline constexpr const char* kTransformPositionField = "m_LocalPosition";
inline constexpr const char* kTransformScaleField = "m_LocalScale";
inline constexpr const char* kTransformChildrenField = "m_Children";
inline constexpr const char* kTransformParentField = "m_Parent";
inline constexpr const char* kTransformReferenceType = "PPtr<Transform>";
// Meta flags of the stored children and of the stored parent.
constexpr uint32_t kTransformChildrenMetaFlags = 0x41;
constexpr uint32_t kTransformParentMetaFlags = 0x1;
// A stored rotation shorter than this is taken as the identity.
constexpr double kStoredRotationLengthTolerance = 1.0e-6;
// Source lines of the repairs of stored hierarchy links.
constexpr int kTransformNullChildLine = 1301;
constexpr int kTransformDuplicateChildLine = 1302;
constexpr int kTransformForeignChildLine = 1303;
constexpr int kTransformParentLoopLine = 1304;
constexpr int kTransformWrongClassParentLine = 1305;

struct TransformWalkAccess
{
    static uint32_t& Stamp(Transform* transform);
};

// Places an entity in the scene: local position, rotation and scale relative to
// the parent, and the parent and ordered children links. The numbers of the whole
// hierarchy live in one TransformTree; the transform holds its slot there and a
// stored copy of its local values for the time it has no tree. Every operation
// that reads or writes the numbers builds the tree first when there is none.
class Transform : public TransformBase
{
    GANNET_CLASS(Transform, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    Transform(MemoryCategory category, int32_t creationMode);
    ~Transform() override;

    // ---- object model -----------------------------------------------------------------------------
    Transform* GetParentTransform() const override { return m_Parent; }
    int32_t GetChildCount() const override { return int32_t(m_Children.size()); }
    Transform* GetChildTransform(int32_t index) const override { return m_Children[uint32_t(index)]; }
    // The trees of both hierarchies are given up (their values go to the stored
    // copies), then the place in the hierarchy moves; the trees are built anew
    // when next used.
    void HandOverInto(TransformBase& target, bool copyValues) override;
    // The subtree moves into a tree of its own; the parent's tree gets its slots back.
    void DetachFromParent(bool updateHierarchy) override;
    // Leaves the root list, the parent and the children and gives up its slots
    // while still on the main thread: a transform released in a batch is deleted
    // later on another thread, and its destructor must not touch objects in use.
    void AboutToDestroy() override;
    void WakeAfterLoad(int32_t mode) override;
    void AfterDataCopy() override { CheckAfterDataCopy(); }
    void Reset() override;
    uint32_t GetMessageMask() const override;
    void SetEntityMessageMask(uint32_t mask) override;

    // The listener hears this transform's changes from now on (it leaves the
    // transform it listened to before). Detaching is safe for a detached listener.
    void AttachChangeListener(TransformChangeListener& listener);
    static void DetachChangeListener(TransformChangeListener& listener);
    TransformChangeListener* GetChangeListeners() const { return m_ChangeListeners; }
    // Set at start-up by the floors whose components listen: attaches the
    // listening components of the transform's entity (a transform added to an
    // entity that already has them).
    static void SetChangeListenerCollector(void (*collector)(Transform& transform));

    // Only the children array gains the child; the caller links the slots.
    void AppendChildLink(Transform* child) { m_Children.PushBack(child); }
    // The source's world pose and scale onto the destination's slot (the
    // transforms of both objects; nothing when either has none), the anchored
    // layout kept.
    static void CopyWorldPoseFrom(SceneObject* source, SceneObject* destination);
    // Appends a child that has no parent, without any notification; its
    // hierarchy moves into this one's tree. Appending this transform's own root
    // links a loop (damaged data) and gives up the tree.
    void AppendChild(Transform* child);

    // ---- stored data -------------------------------------------------------------------------------
    template <class Pass> void Transfer(Pass& pass);
    // Repairs what damaged or hand-edited data holds: non-finite numbers, an
    // unnormalised rotation, parent loops and children lists that disagree with
    // the parent links (each kind of link error logged).
    void CheckAfterDataCopy();
    // The slot's values into the stored copy.
    void SyncStoredTRS();

    // ---- the hierarchy ---------------------------------------------------------------------------
    Transform* GetParent() const { return m_Parent; }
    Transform* GetRoot() { return RootOfHierarchy(); }
    // The number of ancestors.
    int32_t GetDepth() const;
    // True for the transform itself and its ancestors; false for null.
    bool IsChildOf(const Transform* ancestor) const;
    // The place among the parent's children; 0 without parent, the count when missing.
    int32_t GetSiblingIndex() const;
    // The child's place in the children; the count when it is not a child.
    int32_t FindChild(const Transform* child) const;
    // No parent, and not persistent.
    bool CanBeSceneRoot() const { return !m_Parent && !IsPersistent(); }
    // The slot of the subtree's last transform in chain order.
    int32_t GetLastDescendantIndex();

    // Flags of SetParent: keep the world pose; change only the links.
    static constexpr uint32_t kKeepWorldPose = 1;
    static constexpr uint32_t kLinksOnly = 8;
    // Moves the transform with its subtree under another parent (null: a root).
    // False, with nothing changed, while either entity is destroyed or runs an
    // activation (logged), or when the parent lies in the subtree.
    bool SetParent(Transform* parent, uint32_t flags = kKeepWorldPose);
    // Puts the transform at the index among its siblings (0x7FFFFFFF: last).
    void MoveToSiblingPosition(uint32_t index, bool notify);
    static constexpr uint32_t kLastSibling = 0x7FFFFFFF;

    // ---- paths ------------------------------------------------------------------------------------
    // Names separated by "/" below this transform, ".." for the parent; a path
    // that starts with "/" starts at a root entity. Null when nothing matches.
    Transform* FindByPath(const char* path, bool activeOnly = false);
    // Depth first in pre-order, this transform included.
    Transform* FindInSubtreeByName(const char* name);
    // The names from below the ancestor down to this transform, joined by "/";
    // from the root's name with a null ancestor.
    String GetPathFrom(const Transform* ancestor) const;

    // ---- the tree ---------------------------------------------------------------------------------
    void EnsureTree()
    {
        if (!m_Tree) [[unlikely]]
            BuildTree();
    }
    // One tree of exactly the hierarchy's size, slots in depth-first order.
    void BuildTree();
    // Room for extra more slots: the tree grows to twice what is needed.
    void ReserveTreeCapacity(int32_t extra);
    void ReallocateTree(int32_t capacity);
    // Every transform of the hierarchy takes its values into its stored copy and
    // drops the tree, which is freed.
    void ReleaseTrees();
    TransformTree* GetTree() const { return m_Tree; }
    int32_t GetSlot() const { return m_Slot; }
    TransformHandle GetHierarchyHandle()
    {
        EnsureTree();
        return {m_Tree, m_Slot};
    }
    int32_t GetHierarchyCount()
    {
        EnsureTree();
        return m_Tree->subtreeSize[0];
    }
    int32_t GetHierarchyCapacity()
    {
        EnsureTree();
        return m_Tree->capacity;
    }
    // The stored copy, the value of record while there is no tree.
    Vector3 GetStoredPosition() const { return m_StoredPosition; }
    Quaternion GetStoredRotation() const { return m_StoredRotation; }
    Vector3 GetStoredScale() const { return m_StoredScale; }
    void SetStoredValues(const Vector3& position, const Quaternion& rotation, const Vector3& scale);

    // ---- scene root lists -------------------------------------------------------------------------
    // The scene whose root list holds the tree's root; null when none.
    SceneRootList* GetScene() const;
    // The root list this transform is in; null when none.
    SceneRootList* GetRootList() const { return m_Scene; }
    // Nothing when in no list.
    void LeaveRootList();
    // Nothing when already in a list.
    void JoinRootList(SceneRootList* scene);

    // ---- local values -----------------------------------------------------------------------------
    Vector3 GetLocalPosition() const { return Tree().GetLocalPosition(m_Slot); }
    Quaternion GetLocalRotation() const { return Tree().GetLocalRotation(m_Slot); }
    Vector3 GetLocalScale() const { return Tree().GetLocalScale(m_Slot); }
    void SetLocalPosition(const Vector3& position);
    void SetLocalRotation(const Quaternion& rotation);
    void SetLocalScale(const Vector3& scale);
    void SetLocalPose(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    // Store and mark the systems, and leave the change byte pending for FlushPendingChanges.
    void SetLocalPositionNoNotify(const Vector3& position);
    void SetLocalRotationNoNotify(const Quaternion& rotation);
    void SetLocalScaleNoNotify(const Vector3& scale);

    // Degrees, in the rotation order's sequence (codes above 5 as code 0).
    void SetLocalEulerAngles(const Vector3& degrees, int order);
    Vector3 GetLocalEulerAngles(int order) const;
    // A turn by radians about an axis of the parent's space, or of the world.
    void RotateInParentSpace(const Vector3& axis, float radians);
    void RotateAroundWorldAxis(const Vector3& axis, float radians);

    // ---- world values -----------------------------------------------------------------------------
    Vector3 GetWorldPosition() const { return Tree().GetWorldPosition(m_Slot); }
    Quaternion GetWorldRotation() const { return Tree().GetWorldRotation(m_Slot); }
    void GetWorldPose(Vector3& position, Quaternion& rotation) const
    {
        Tree().GetWorldPose(m_Slot, position, rotation);
    }
    Vector3 LocalPointToWorld(const Vector3& p) const { return Tree().LocalPointToWorld(m_Slot, p); }
    Vector3 LocalVectorToWorld(const Vector3& v) const { return Tree().LocalVectorToWorld(m_Slot, v); }
    Vector3 RotateToWorld(const Vector3& d) const { return Tree().RotateToWorld(m_Slot, d); }
    Vector3 WorldPointToLocal(const Vector3& p) const { return Tree().WorldPointToLocal(m_Slot, p); }
    Vector3 WorldVectorToLocal(const Vector3& v) const { return Tree().WorldVectorToLocal(m_Slot, v); }
    Vector3 RotateToLocal(const Vector3& d) const { return Tree().RotateToLocal(m_Slot, d); }
    Matrix4x4 GetWorldMatrix() const
    {
        Matrix4x4 m;
        Tree().GetWorldMatrix(m_Slot, m);
        return m;
    }
    void CopyWorldMatrix(Matrix4x4& out) const { Tree().GetWorldMatrix(m_Slot, out); }
    Matrix4x4 GetInverseWorldMatrix() const
    {
        Matrix4x4 m;
        Tree().GetInverseWorldMatrix(m_Slot, m);
        return m;
    }
    Matrix4x4 GetWorldPoseMatrix() const
    {
        Matrix4x4 m;
        Tree().GetWorldPoseMatrix(m_Slot, m);
        return m;
    }
    Matrix4x4 GetInverseWorldPoseMatrix() const
    {
        Matrix4x4 m;
        Tree().GetInverseWorldPoseMatrix(m_Slot, m);
        return m;
    }
    Matrix3x3 GetWorldScaleMatrix() const
    {
        Matrix3x3 m;
        Tree().GetWorldScaleMatrix(m_Slot, m);
        return m;
    }
    Vector3 GetApproxWorldScale() const;
    ScaleClass GetWorldScaleClass() const { return Tree().GetWorldScaleClass(m_Slot); }

    void SetWorldPosition(const Vector3& position);
    void SetWorldPositionNoNotify(const Vector3& position);
    void SetWorldRotation(const Quaternion& rotation);
    void SetWorldRotationNoNotify(const Quaternion& rotation);
    void SetWorldPose(const Vector3& position, const Quaternion& rotation);
    void SetWorldPoseNoNotify(const Vector3& position, const Quaternion& rotation);
    // The world position that puts the local point on the target.
    Vector3 PositionForLocalPointAt(const Vector3& target, const Vector3& localPoint) const;
    void SetWorldPositionOfLocalPoint(const Vector3& target, const Vector3& localPoint);

    // ---- change notification ---------------------------------------------------------------------
    // After another subsystem changed the transform's data itself.
    void MarkChanged(uint32_t flags);
    // The same marks and the queued tree, but nothing sent now: the pending
    // change goes out with the next flush or change of the transform.
    void MarkChangedNoDispatch(uint32_t flags);
    // Propagates; a parent change then refreshes the entity's active state and
    // tells the subtree, a sibling-order change tells the parent. Never queues.
    void MarkChangedAndNotifyHierarchy(uint32_t flags);
    // Sends the pending change bytes of the subtree.
    void FlushPendingChanges();
    // The message (with an empty argument when none is given) to the entity of
    // every transform of the subtree, in chain order.
    void SendMessageToSubtree(const MessageDescriptor& message, MessageData& argument);
    bool HasChanged() const;
    void SetHasChanged(bool value);
    static uint32_t GetHasChangedMask();

    // Creates the change queue and registers the has-changed system; frees it.
    static void InitClass();
    static void CleanupClass();

private:
    TransformTree& Tree() const
    {
        if (!m_Tree) [[unlikely]]
            const_cast<Transform*>(this)->BuildTree();
        return *m_Tree;
    }
    void Enqueue();
    void NotifyChanged(bool changed, uint32_t flags);
    void OrIntoChangeByte(bool changed, uint32_t bits);
    void UnlinkFromParent();
    void UnlinkAll();
    // Takes the subtree's slots out of the tree, its values into the stored
    // copies; the whole tree when this is its root.
    void GiveUpSubtreeSlots();
    Transform* RootOfHierarchy();
    // The slot moves of SetParent, with the links already changed.
    void MoveSlots(Transform* oldParent, Transform* newParent, int32_t after);
    // Slots out of the chain go to the free chain, naming no transform.
    static void ReleaseSubtreeSlots(TransformTree& tree, int32_t first, int32_t last);
    // The root list new parentless transforms join; null for none.
    static SceneRootList* TargetRootList();
    // A parent link that closes a loop is cut (logged).
    void CutParentLoop();
    // A new mark for the walks that guard against damaged links.
    static uint32_t NextWalkStamp();
    // The transforms of slots 0 .. count - 1 of a tree their subtree was copied into.
    static void BindCopiedSlots(TransformTree& tree, int32_t count);
    // The subtree's transforms take their values into the stored copies and drop the tree.
    static void DropSlots(TransformTree& tree, int32_t slot);
    // The slot's message bit: the entity handles the message or a listener waits.
    void RefreshMessageInterest();
    void DetachAllChangeListeners();

    TransformTree* m_Tree;
    int32_t m_Slot;
    Quaternion m_StoredRotation;
    Vector3 m_StoredPosition;
    Vector3 m_StoredScale;
    DynamicArray<Transform*> m_Children;
    Transform* m_Parent;
    SceneRootLink m_RootLink;
    SceneRootList* m_Scene;
    uint32_t m_WalkStamp = 0;
    TransformChangeListener* m_ChangeListeners = nullptr;
    // A component of the entity handles the transform-changed message.
    bool m_EntityHandlesChange = false;

    friend struct TransformTree;
    friend struct TransformWalkAccess;
    friend class TransformMessageList;
};

// The root list that new parentless transforms join (the scene manager's receiving
// scene); null for none.
void SetNewRootListProvider(SceneRootList* (*provider)());

// One pending transform-changed message: the transform, its id to find out
// whether a handler destroyed it, and the payload.
struct TransformMessageEntry
{
    Transform* transform;
    InstanceId id;
    uint32_t flags;
};

// The messages of one subtree, collected before the first one is sent: on the
// caller's stack while they fit, else in temporary memory.
class TransformMessageList
{
public:
    TransformMessageList(TransformMessageEntry* inlineEntries, int32_t inlineCount, int32_t needed);
    ~TransformMessageList();
    TransformMessageList(const TransformMessageList&) = delete;
    TransformMessageList& operator=(const TransformMessageList&) = delete;

    void Add(Transform* transform, uint32_t flags)
    {
        if (m_Count == m_Capacity) [[unlikely]]
            Grow();
        m_Entries[m_Count++] = {transform, transform ? transform->GetInstanceId() : 0, flags};
    }
    // Each entry's flags as the transform-changed payload. An entry whose object
    // a handler destroyed, or moved out of the subtree of root, is skipped.
    void SendTransformChanged(Transform* root);
    // The same message with one argument to every entry.
    void Send(Transform* root, const MessageDescriptor& message, MessageData& argument);

private:
    bool StillInSubtree(const TransformMessageEntry& entry, Transform* root, InstanceId rootId) const;
    // Past the stack's room the list moves to temporary memory of the subtree's size.
    void Grow();

    TransformMessageEntry* m_Entries;
    int32_t m_Count;
    int32_t m_Capacity;
    int32_t m_Needed;
    bool m_Allocated;
};

// The transform of user-interface elements: besides position, rotation and
// scale it keeps a rectangle laid out in its parent's rectangle. Two anchors
// (fractions of the parent rectangle) span a region, the size delta is added to
// that span, the anchored position places the pivot relative to the anchors, and
// the pivot is a fraction of the own rectangle. The layout decides the local x
// and y; a move by the user moves the anchored position instead. A parent that
// is not an anchored transform counts as a rectangle of zero size at its origin.
class AnchoredTransform : public Transform
{
    GANNET_CLASS(AnchoredTransform, Transform)
    GANNET_TRANSFER_ENTRIES()
public:
    AnchoredTransform(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    template <class Pass> void Transfer(Pass& pass);

    // ---- the layout values ------------------------------------------------------------------------
    Vector2 GetAnchorMin() const { return m_AnchorMin; }
    Vector2 GetAnchorMax() const { return m_AnchorMax; }
    Vector2 GetAnchoredPosition() const { return m_AnchoredPosition; }
    Vector2 GetSizeDelta() const { return m_SizeDelta; }
    Vector2 GetPivot() const { return m_Pivot; }
    // Each setter ends in UpdateRect with notification; an (approximately) equal value changes nothing.
    void SetAnchorMin(const Vector2& value);
    void SetAnchorMax(const Vector2& value);
    void SetAnchoredPosition(const Vector2& value);
    void SetSizeDelta(const Vector2& value);
    void SetPivot(const Vector2& pivot, bool notify = true);
    // Stored without any recomputation (applying stored values); the rectangle turns dirty.
    void SetAnchoredPositionRaw(const Vector2& value)
    {
        m_AnchoredPosition = value;
        m_Dirty = 1;
    }
    // The anchored position: what the hierarchy code keeps across moves.
    Vector2 GetAnchor() const { return m_AnchoredPosition; }
    void SetAnchor(float x, float y) { SetAnchoredPositionRaw(Vector2(x, y)); }

    // ---- the rectangle ----------------------------------------------------------------------------
    // The lower-left corner relative to the parent's pivot, and the size.
    Rect ComputeLayout();
    // Bit 1: the local position moved; bit 2: the rectangle changed.
    static constexpr uint32_t kLocalPositionMoved = 1;
    static constexpr uint32_t kRectChanged = 2;
    uint32_t Recompute();
    // Stores the given rectangle, or recomputes without one; then tells what changed
    // (the transform's own change, the anchored children, the rect-changed message).
    void UpdateRect(bool notify, const Rect* rect = nullptr);
    // What the UI calls after writing a layout value.
    void OnRectPropertiesChanged(bool notify, const Rect* rect = nullptr) { UpdateRect(notify, rect); }
    // The rectangle in local space ({-width x pivot.x, -height x pivot.y, width, height}),
    // recomputed first when dirty.
    const Rect& GetRect();
    bool IsRectDirty() const { return m_Dirty != 0; }
    // The world position of the pivot and the rectangle's size.
    void GetWorldPositionAndSize(Vector3& position, Vector2& size);
    // Size delta and anchored position adjusted so that the rectangle has the size
    // and the pivot the world position.
    void SetWorldPositionAndSize(const Vector3& position, const Vector2& size, bool notify);
    // The transform-changed message of the transform itself.
    void OnTransformChanged(uint32_t flags);

    // What a parent change must keep of the layout: the world position and the five layout values.
    struct LayoutRecord
    {
        Vector3 worldPosition;
        Vector2 anchorMin;
        Vector2 anchorMax;
        Vector2 anchoredPosition;
        Vector2 sizeDelta;
        Vector2 pivot;
    };
    LayoutRecord SaveLayoutForReparent() const
    {
        return {GetWorldPosition(), m_AnchorMin, m_AnchorMax, m_AnchoredPosition, m_SizeDelta, m_Pivot};
    }
    // The recorded layout again under the current parent; with keepWorldPosition
    // the pivot stays on the recorded world position and the anchored position
    // follows, else the layout places the transform in the new parent.
    void RestoreLayoutAfterReparent(const LayoutRecord& record, bool keepWorldPosition);
    // The anchored layout changed the transform's data: position and data replaced.
    void MarkLayoutChanged() { MarkChanged(kAnchoredLayoutChangeFlags); }

    static constexpr uint32_t kAnchoredLayoutChangeFlags = 0x81;
    // Layout values closer than this many units in the last place count as equal.
    static constexpr int32_t kLayoutTolerance = 10;
    static bool NearlyEqual(const Vector2& a, const Vector2& b, int32_t maxUnits = kLayoutTolerance);

    // The size delta from the sprite of the entity's sprite renderer (its
    // rectangle over its pixels per unit; the default size without a sprite),
    // then, with a sprite, the pivot that puts the rectangle on the sprite's
    // box. Without a sprite renderer nothing changes.
    void SetNativeSize();

    // Registers the former field name and the transform-changed handler.
    static void InitClass();
    static void CleanupClass();

private:
    // The pivot's place in the parent for a layout.
    Vector2 PivotPosition(const Rect& layout) const
    {
        return Vector2(layout.x + layout.width * m_Pivot.x, layout.y + layout.height * m_Pivot.y);
    }
    // The anchored position that the current local position stands for.
    void AdoptLocalPosition();
    // A layout value set with the tolerance; true when it changed.
    bool ChangeValue(Vector2& field, const Vector2& value);

    Rect m_Rect;
    Vector2 m_AnchorMin;
    Vector2 m_AnchorMax;
    Vector2 m_AnchoredPosition;
    Vector2 m_SizeDelta;
    Vector2 m_Pivot;
    uint8_t m_Flag;
    uint8_t m_Dirty;
};

// What an anchored transform learns of the sprite renderer on its entity,
// which lives above it: filled at start-up by the sprite renderer's class.
struct AnchoredNativeSizeHooks
{
    // False when the entity carries no sprite renderer. Otherwise hasSprite
    // says whether its sprite resolves; with one, size is the sprite's
    // rectangle over its pixels per unit and boundsMin the lower corner of its
    // local box.
    bool (*spriteSizeOf)(Entity& entity, bool& hasSprite, Vector2& size, Vector2& boundsMin) = nullptr;
};
AnchoredNativeSizeHooks& GetAnchoredNativeSizeHooks();

// Each component compared in units in the last place: values of different sign
// are equal only as numbers (+0 and -0).
bool ApproximatelyEqual2(const Vector2& a, const Vector2& b, int32_t maxUnits);

// Sent to the components of an entity whose anchored rectangle changed.
extern MessageDescriptor kRectChangedMessage;

// The stored names of the anchored layout.
inline constexpr const char* kAnchorMinField = "m_AnchorMin";
inline constexpr const char* kAnchorMaxField = "m_AnchorMax";
inline constexpr const char* kAnchoredPositionField = "m_AnchoredPosition";
inline constexpr const char* kSizeDeltaField = "m_SizeDelta";
inline constexpr const char* kPivotField = "m_Pivot";
// The property path animation binds to drive an anchored transform's local z.
inline constexpr const char* kAnchoredDepthPropertyPath = "m_LocalPosition.z";
// What older data stored the anchored position under.
inline constexpr const char* kFormerAnchoredPositionField = "m_Position";

// Source line of a parent change refused while an activation runs.
constexpr int kSetParentDuringActivationLine = 1401;

// Nested path look-ups give up past this depth.
constexpr int32_t kMaxPathNesting = 2000;
// The root-entity branch of a path look-up: the first active entity (tagged ones
// first) whose name and transform match the path's first component.
Transform* FindActiveTransformByPath(const char* path);
Transform* MatchRootEntityPath(const char* path, Entity* entity, bool absolute);
void AppendPathComponent(String& path, const char* name);

void RegisterTransformClass();
void RegisterAnchoredTransformClass();
