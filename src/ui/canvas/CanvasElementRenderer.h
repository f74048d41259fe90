#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/mesh/MeshSharedData.h"
#include "math/AABB.h"
#include "math/Vector4.h"
#include "object/Component.h"
#include "object/serialize/TransferEntries.h"
#include "ui/canvas/CanvasConstants.h"
#include "ui/canvas/CanvasRenderList.h"

#include <cstdint>

class Canvas;
class Mesh;
class Material;
class Texture;
class Transform;

// Change bits of an element renderer: what the next sync copies into its items.
constexpr uint16_t kElementBoundsChanged = 0x001;
constexpr uint16_t kElementMatrixChanged = 0x002;
constexpr uint16_t kElementLocalBoundsChanged = 0x004;
constexpr uint16_t kElementMaterialsChanged = 0x008;
constexpr uint16_t kElementClipChanged = 0x010;
constexpr uint16_t kElementMeshChanged = 0x020;
constexpr uint16_t kElementColorChanged = 0x040;
constexpr uint16_t kElementGroupAlphaChanged = 0x080;
constexpr uint16_t kElementReindex = 0x100;
constexpr uint16_t kElementCullChanged = 0x200;
constexpr uint16_t kElementSyncWhileInactive = 0x400;
constexpr uint16_t kElementGeometryChanged = 0x800;

// Draws one UI element into the nearest canvas above it: up to two items of
// that canvas's render list (the second after the element's children), filled
// from what scripts set here. Nothing of it is stored.
class CanvasElementRenderer : public Component
{
    GANNET_CLASS(CanvasElementRenderer, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    CanvasElementRenderer(MemoryCategory category, int32_t creationMode);
    ~CanvasElementRenderer() override;

    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void WillBeRemoved() override;
    void AboutToDestroy() override;

    static void InitType();
    static void CleanupType() {}

    // ---- settings -----------------------------------------------------------------------------------
    const Vector4& GetColor() const { return m_Color; }
    void SetColor(const Vector4& color);
    void SetMesh(Mesh* mesh);
    void SetMaterialCount(int32_t count);
    void SetPopMaterialCount(int32_t count);
    int32_t GetMaterialCount() const { return int32_t(m_Materials.size()); }
    int32_t GetPopMaterialCount() const { return int32_t(m_PopMaterials.size()); }
    bool SetMaterial(Material* material, int32_t index);
    bool SetPopMaterial(Material* material, int32_t index);
    Material* GetMaterial(int32_t index) const;
    Material* GetPopMaterial(int32_t index) const;
    void SetTexture(Texture* texture);
    void SetAlphaTexture(Texture* texture);
    void SetCull(bool on);
    bool GetCull() const { return m_Cull; }
    void SetClipRect(const Vector4& rect);
    void DisableClipRect();
    bool GetClipEnabled() const { return m_ClipEnabled; }
    const Vector4& GetClipRect() const { return m_ClipRect; }
    void SetHasPopInstruction(bool on);
    bool GetHasPopInstruction() const { return m_HasPopInstruction; }
    void Clear();

    // ---- the canvas -----------------------------------------------------------------------------------
    Canvas* GetCanvas() const { return m_Canvas; }
    // True when the caller should mark the element dirty.
    bool FindCanvas();
    void AttachToList(Canvas* canvas, bool second);
    void SyncItems();
    void OnTransformChanged(uint32_t bits);
    void OnGroupChanged() { MarkDirty(kElementGroupAlphaChanged | kElementGeometryChanged); }
    void OnHierarchyChanged();
    void SetCanvasMoved() { m_CanvasMoved = true; }
    bool GetCanvasMoved() const { return m_CanvasMoved; }

    uint16_t GetDirtyBits() const { return m_Dirty; }
    void MarkDirty(uint16_t bits);
    CanvasRenderSlot& GetSlot(int32_t index) { return m_Slots[index]; }
    int32_t GetVertexContribution() const { return m_VertexContribution; }
    int32_t GetIndexContribution() const { return m_IndexContribution; }
    int32_t GetTextureId() const { return m_TextureId; }
    int32_t GetAlphaTextureId() const { return m_AlphaTextureId; }
    bool GetTextureKindFlag() const { return m_TextureKindFlag; }
    const Vector4& GetTextureParams() const { return m_TextureParams; }
    uint32_t GetSectionCount() const { return m_Sections.size(); }
    MeshSharedData* GetMeshData() const { return m_MeshData; }
    // The mesh last given, for messages.
    InstanceId GetMeshId() const { return m_MeshId; }
    const BoxMinMax& GetMeshBounds() const { return m_MeshBounds; }

    // Sets render-list flag 4 on the canvas and its ancestors up to the first
    // one whose list has items.
    static void MarkAncestorsHierarchyDirty(Canvas* canvas);

    // The canvas whose dirty list holds the element; the manager keeps it.
    Canvas* GetDirtyListCanvas() const { return m_DirtyListCanvas; }
    void SetDirtyListCanvas(Canvas* canvas) { m_DirtyListCanvas = canvas; }

private:
    void ReleaseMeshData();
    // False, logged, for an index outside the list; marks when the id changed.
    bool StoreMaterialAt(DynamicArray<InstanceId>& list, Material* material, int32_t index);
    void ApplyBit(uint16_t bit, uint16_t change, Transform* transform, CanvasRenderSlot* const* slots, int32_t count);
    void RecountContributions();
    int32_t DrawableSections(int32_t slot) const;
    Canvas* FindNearestCanvas() const;

    Vector4 m_Color;
    MeshSharedData* m_MeshData;
    BoxMinMax m_MeshBounds;
    DynamicArray<MeshSection> m_Sections{kCanvasArrayCategory};
    DynamicArray<InstanceId> m_Materials{kCanvasArrayCategory};
    DynamicArray<InstanceId> m_PopMaterials{kCanvasArrayCategory};
    int32_t m_TextureId;
    int32_t m_AlphaTextureId;
    Vector4 m_TextureParams;
    bool m_TextureKindFlag;
    uint16_t m_Dirty;
    bool m_Cull;
    bool m_ClipEnabled;
    Vector4 m_ClipRect;
    bool m_HasPopInstruction;
    Canvas* m_Canvas;
    int32_t m_VertexContribution;
    int32_t m_IndexContribution;
    bool m_CanvasMoved;
    CanvasRenderSlot m_Slots[2];
    Canvas* m_DirtyListCanvas = nullptr;
    InstanceId m_MeshId = 0;
};
