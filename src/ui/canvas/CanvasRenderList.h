#pragma once

#include "app/JobQueue.h"
#include "core/memory/DynamicArray.h"
#include "gfx/mesh/MeshSharedData.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"
#include "ui/canvas/CanvasConstants.h"

#include <cstdint>

class CanvasRenderList;

// An element renderer's hold on one item of a render list; all -1 while empty.
struct CanvasRenderSlot
{
    CanvasRenderList* list = nullptr;
    int32_t itemIndex = -1;
    int32_t backPointerIndex = -1;
    int32_t drawOrder = -1;

    bool IsInList() const { return list != nullptr; }
    void Reset() { *this = CanvasRenderSlot{}; }
};

// The box every section of a fresh item carries.
inline AABB DefaultSectionBox()
{
    return AABB(Vector3::Zero, Vector3::Zero);
}

// One thing a canvas draws: an element's first or second draw, or the
// placeholder of a nested canvas.
struct alignas(16) CanvasRenderItem
{
    CanvasRenderItem();

    InstanceId materialIds[kCanvasMaxSections];
    MeshSection sections[kCanvasMaxSections];
    int32_t drawableSectionCount;
    int32_t textureId;
    int32_t alphaTextureId;
    Vector4 textureParams;
    MeshSharedData* meshData;
    int32_t itemIndex;
    Matrix4x4 matrix;
    BoxMinMax localBounds;
    BoxMinMax canvasBounds;
    // (xmin, ymin, -xmax, -ymax) and (xmax, ymax, -xmin, -ymin): two
    // rectangles overlap when every lane of one's low is below the other's high.
    alignas(16) float rectLow[4];
    alignas(16) float rectHigh[4];
    Vector4 color;
    float groupAlpha;
    Vector4 clipRect;
    bool textureKindFlag;
    bool clipEnabled;
    bool isNestedCanvas;
    bool flat;
    bool cull;
    // The element renderer the item belongs to, for warnings; 0 for placeholders.
    InstanceId ownerId;

    // canvasBounds, the rectangle vectors and flatness from localBounds through matrix.
    void UpdateBounds();
    void SetMeshData(MeshSharedData* data);
};

class Canvas;

// The items of one canvas in hierarchy order, and the slots that own them.
class CanvasRenderList
{
public:
    CanvasRenderList();
    ~CanvasRenderList();
    CanvasRenderList(const CanvasRenderList&) = delete;
    CanvasRenderList& operator=(const CanvasRenderList&) = delete;

    void AddSlotItem(CanvasRenderSlot& slot);
    CanvasRenderItem& AppendItem();
    // Always marks the list for rebuilding, also for an empty slot.
    void ReleaseSlot(CanvasRenderSlot& slot);
    // Waits for the fence first; every slot still naming this list is emptied.
    void Clear(JobGroup& fence);
    void Destroy(JobGroup& fence);

    uint32_t GetItemCount() const { return items.size(); }
    CanvasRenderItem& GetItem(int32_t index) { return items[uint32_t(index)]; }
    void SetFlags(uint16_t bits) { flags = uint16_t(flags | bits); }

    Matrix4x4 matrix;
    DynamicArray<CanvasRenderSlot*> slotPointers{kCanvasArrayCategory};
    DynamicArray<CanvasRenderItem, 16> items{kCanvasArrayCategory};
    int32_t vertexTotal = 0;
    int32_t indexTotal = 0;
    uint16_t flags = 0;
};
