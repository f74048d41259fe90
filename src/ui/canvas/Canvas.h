#pragma once

#include "gfx/transient/canvas/WorldCanvasBatchSource.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "ui/canvas/CanvasBatches.h"
#include "ui/canvas/CanvasConstants.h"
#include "ui/canvas/CanvasRenderList.h"

#include <cstdint>
#include <vector>

class Transform;
class CanvasElementRenderer;

// Stored field names. The sorting fields and the display share their names
// with the renderers' and the cameras'.
inline constexpr const char* kCanvasRenderModeField = "m_RenderMode";
inline constexpr const char* kCanvasCameraField = "m_Camera";
inline constexpr const char* kCanvasPlaneDistanceField = "m_PlaneDistance";
inline constexpr const char* kCanvasPixelPerfectField = "m_PixelPerfect";
inline constexpr const char* kCanvasExtraFlagField = "m_ReceivesEvents";
inline constexpr const char* kCanvasOverrideSortingField = "m_OverrideSorting";
inline constexpr const char* kCanvasOverridePixelPerfectField = "m_OverridePixelPerfect";
inline constexpr const char* kCanvasGridFractionField = "m_SortingBucketNormalizedSize";
inline constexpr const char* kCanvasSortingLayerField = "m_SortingLayerID";
inline constexpr const char* kCanvasSortingOrderField = "m_SortingOrder";
inline constexpr const char* kCanvasTargetDisplayField = "m_TargetDisplay";
constexpr int16_t kCanvasVersion = 2;

// Turns the UI elements below it into drawable geometry. A canvas without an
// enabled canvas above it is a root; the root decides how the tree reaches the
// screen, nested canvases read its settings through the getters below.
class Canvas : public Behaviour
{
    GANNET_CLASS(Canvas, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    Canvas(MemoryCategory category, int32_t creationMode);
    ~Canvas() override;

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void CheckConsistency() override { Validate(); }
    void AboutToDestroy() override;
    void AttachToUpdater() override { OnAdd(); }
    void DetachFromUpdater() override { OnRemove(); }

    template <class Pass> void Transfer(Pass& pass);

    static void InitType();
    static void CleanupType();

    // ---- the tree -----------------------------------------------------------------------------------
    Canvas* GetRootCanvas();
    Canvas* GetParentCanvas() const { return m_ParentCanvas; }
    bool IsRoot() const { return m_ParentCanvas == nullptr; }
    // The nearest canvas, itself included, that overrides sorting, else the root.
    Canvas* GetSortRoot();
    const std::vector<Canvas*>& GetChildCanvases() const { return m_ChildCanvases; }
    void AttachToParent();
    void ApplyOverrideSorting();
    // Sibling order: true when a goes first.
    static bool CompareSiblings(Canvas* a, Canvas* b);
    Transform* GetCanvasTransform() const;
    // The world-to-local matrix of the root's transform.
    Matrix4x4 GetRootMatrix();

    // ---- settings -----------------------------------------------------------------------------------
    int32_t GetRenderMode();
    int32_t GetStoredRenderMode() const { return m_RenderMode; }
    void SetRenderMode(int32_t mode);
    InstanceId GetCamera() { return GetRootCanvas()->m_Camera; }
    void SetCamera(InstanceId camera);
    float GetScaleFactor() { return GetRootCanvas()->m_ScaleFactor; }
    void SetScaleFactor(float value);
    float GetReferenceScale() { return GetRootCanvas()->m_ReferenceScale; }
    void SetReferenceScale(float value);
    bool GetPixelPerfect();
    bool GetOwnPixelPerfect() const { return m_PixelPerfect != 0; }
    void SetPixelPerfect(bool on);
    bool GetOverridePixelPerfect() const { return m_OverridePixelPerfect != 0; }
    void SetOverridePixelPerfect(bool on) { m_OverridePixelPerfect = on; }
    float GetPlaneDistance() const { return m_PlaneDistance; }
    void SetPlaneDistance(float value);
    int32_t GetTargetDisplay() { return GetRootCanvas()->m_TargetDisplay; }
    void SetTargetDisplay(int32_t index);
    int32_t GetSortingLayerId();
    int32_t GetOwnSortingLayerId() const { return m_SortingLayerId; }
    void SetSortingLayerId(int32_t id);
    void SetSortingLayerName(const char* name);
    String GetSortingLayerName() const;
    int16_t GetSortingOrder();
    void SetSortingOrder(int32_t order);
    bool GetOverrideSorting() const { return m_OverrideSorting != 0; }
    void SetOverrideSorting(bool on);
    float GetSortingGridFraction();
    void SetSortingGridFraction(float value);
    float GetAlpha();
    bool GetExtraFlag() const { return m_ExtraFlag != 0; }
    int16_t GetSortingLayerOrder() const { return m_SortingLayerOrder; }
    float GetPlaceInParent() const { return m_PlaceInParent; }
    void SetPlaceInParent(float place) { m_PlaceInParent = place; }

    // ---- geometry -----------------------------------------------------------------------------------
    CanvasRenderList& GetRenderList() { return m_RenderList; }
    CanvasBatchState& GetBatchState() { return m_BatchState; }
    JobGroup& GetFence() { return m_BatchState.fence; }
    WorldCanvasBatchSource& GetGeometryListeners() { return m_GeometryListeners; }
    void ReleaseDeviceGeometry();
    void ReleaseGeometry();
    // The union of the batch bounds and the children's, recomputed when dirty.
    const BoxMinMax& GetBounds();
    void MarkBoundsDirtyUpwards();
    void Prepare(bool refit);
    void RebuildRenderList();
    int32_t GetGridCellSize();
    // ---- screen fitting -----------------------------------------------------------------------------
    // Makes an overlay or camera root cover its display or its camera's view,
    // then fits the nested canvases (which only follow their root).
    static void FitToScreen(Canvas* canvas, bool followCamera);
    // Places a camera root at the plane distance in front of its camera and
    // adds 1 (position) and 2 (rotation) to bits; answers the effective mode.
    int32_t FollowCamera(uint32_t& bits);
    // FollowCamera, then one change mark with what moved.
    void UpdateFollowCamera();
    // The camera of a camera root, null when it does not resolve to one.
    class Camera* ResolveCamera();
    // The pixels the canvas covers: its camera's viewport, else its display.
    Rect GetPixelRect();
    // The projection of overlay geometry onto the display; false while the
    // display has no area.
    bool GetOverlayMatrix(Matrix4x4& out);
    // The point of the element's local space snapped to the pixel grid of the
    // canvas, back in the element's space; the point itself when nothing snaps.
    static Vector2 PixelAdjustPoint(const Vector2& point, Transform* element, Canvas* canvas);
    // The element's rectangle with its edges snapped to the pixel grid.
    static Rect PixelAdjustRect(class AnchoredTransform* element, Canvas* canvas);

    // ---- drawing ------------------------------------------------------------------------------------
    // This canvas and its nested canvases with the device, over the screen.
    void DrawOverlay();
    void DrawOverlayBatch(const CanvasBatch& batch, struct DrawExtraBuffer* vertexBuffer,
                          struct DrawExtraBuffer* indexBuffer);
    // One transient batch per batch for the camera; counter numbers them per root.
    void SubmitToCamera(class Camera* camera, int32_t& counter, bool force);

    // ---- messages -------------------------------------------------------------------------------------
    void OnTransformChanged(uint32_t bits);
    void OnHierarchyChanged();

private:
    void OnAdd();
    void OnRemove();
    void Validate();
    void SetRenderListMatrixAndFlags();
    void RecomputeSortingLayerOrder();
    void SendToSubtree(const MessageDescriptor& message);
    bool IsInChildList(Canvas* child) const;
    void RemoveChild(Canvas* child);
    void LeavePlace();
    void CollectItems(Transform* transform, int32_t& counter);
    void NumberSlots(int32_t& counter);

    int32_t m_RenderMode;
    InstanceId m_Camera;
    uint8_t m_RecomputeOverlayMatrix;
    Matrix4x4 m_OverlayMatrix;
    CanvasRenderList m_RenderList;
    CanvasBatchState m_BatchState;
    Canvas* m_ParentCanvas;
    float m_PlaceInParent;
    float m_ScaleFactor;
    float m_ReferenceScale;
    uint8_t m_PixelPerfect;
    uint8_t m_OverridePixelPerfect;
    uint8_t m_ExtraFlag;
    float m_PlaneDistance;
    int32_t m_SortingLayerId;
    int16_t m_SortingOrder;
    uint8_t m_TargetDisplay;
    uint8_t m_OverrideSorting;
    BoxMinMax m_Bounds;
    uint8_t m_BoundsDirty;
    float m_SortingGridFraction;
    float m_LastPlaneDistance;
    uint8_t m_LastPixelPerfect;
    uint8_t m_LastOverrideSorting;
    float m_LastGridFraction;
    int16_t m_SortingLayerOrder;
    std::vector<Canvas*> m_ChildCanvases;
    WorldCanvasBatchSource m_GeometryListeners;
};

template <class Pass> void Canvas::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kCanvasVersion);
    int32_t mode = m_RenderMode;
    TransferField(pass, mode, kCanvasRenderModeField);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (FieldWasRead(pass))
            m_RenderMode = mode;
    }
    TransferObjectRef(pass, m_Camera, kCanvasCameraField, "PPtr<Camera>");
    TransferField(pass, m_PlaneDistance, kCanvasPlaneDistanceField);
    pass.TransferScalar(m_PixelPerfect, kCanvasPixelPerfectField, kBoolTypeName, 0);
    pass.TransferScalar(m_ExtraFlag, kCanvasExtraFlagField, kBoolTypeName, 0);
    pass.TransferScalar(m_OverrideSorting, kCanvasOverrideSortingField, kBoolTypeName, 0);
    pass.TransferScalar(m_OverridePixelPerfect, kCanvasOverridePixelPerfectField, kBoolTypeName, 0);
    TransferField(pass, m_SortingGridFraction, kCanvasGridFractionField);
    pass.Align();
    pass.TransferScalar(m_SortingLayerId, kCanvasSortingLayerField, kSInt32TypeName, 1);
    pass.TransferScalar(m_SortingOrder, kCanvasSortingOrderField, kSInt16TypeName, 1);
    pass.TransferScalar(m_TargetDisplay, kCanvasTargetDisplayField, kUInt8TypeName, 1);
}

// The size of a display: a secondary monitor's own, else the screen's.
Vector2 GetDisplaySize(int32_t display);
// Whether the screen point falls on the transform's rectangle, seen through
// the camera, or taken as screen coordinates without one.
bool RectangleContainsScreenPoint(const Vector2& point, class AnchoredTransform* transform,
                                  class Camera* camera);
