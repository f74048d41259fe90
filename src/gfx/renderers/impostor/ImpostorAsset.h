#pragma once

#include "core/containers/ListNode.h"
#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "object/Asset.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"
#include "object/serialize/VectorArrayTransfer.h"

#include <cstdint>

constexpr int32_t kImpostorAssetClassId = 226;
constexpr int16_t kImpostorAssetVersion = 2;
// Memory category of assets made by scripts.
constexpr MemoryCategory kScriptImpostorAssetCategory = MemoryCategory(50);

// Stored field names.
inline constexpr const char* kImpostorQuadWidthField = "m_QuadWidth";
inline constexpr const char* kImpostorBaseOffsetField = "m_BaseOffset";
inline constexpr const char* kImpostorQuadHeightField = "m_QuadHeight";
inline constexpr const char* kImpostorViewRectsField = "m_ViewRects";
inline constexpr const char* kImpostorOutlineVerticesField = "m_OutlineVertices";
inline constexpr const char* kImpostorOutlineIndicesField = "m_OutlineIndices";
inline constexpr const char* kImpostorMaterialField = "m_Material";
// Version 1 kept, beside the rectangles, one byte per rectangle: set for
// rectangles stored at half their size.
inline constexpr const char* kImpostorLegacyHalfSizeField = "m_HalfSizeViews";
constexpr float kImpostorLegacyRectScale = 2.0f;

// Source lines of the outline-index errors.
constexpr int kImpostorIndexOutOfRangeReadLine = 1;
constexpr int kImpostorIndexOutOfRangeSetLine = 2;

// The geometry and image table of an impostor: shared by the asset, the draw
// nodes and the geometry jobs of a frame, copied before the asset changes it.
struct ImpostorData : RefCounted
{
    explicit ImpostorData(MemoryCategory memoryCategory)
        : category(memoryCategory), viewRects(memoryCategory), outlineVertices(memoryCategory),
          outlineIndices(memoryCategory)
    {
    }
    // A private copy of other with count 1, its arrays in their own categories.
    ImpostorData(MemoryCategory memoryCategory, const ImpostorData& other);

    // One reference more.
    ImpostorData* Retain()
    {
        RefCounted::Retain();
        return this;
    }
    // Drops one reference; the last one destroys the block.
    void Release() { RefCounted::Release(category); }

    MemoryCategory category;
    float quadWidth = 0.0f;
    float quadHeight = 0.0f;
    float baseOffset = 0.0f;
    // One texture rectangle per view direction.
    DynamicArray<Vector4> viewRects;
    // Corner positions of the outline, in quad units.
    DynamicArray<Vector2> outlineVertices;
    // A triangle list into outlineVertices.
    DynamicArray<uint16_t> outlineIndices;
};

// A block of zeros and empty arrays in the category; null without memory.
ImpostorData* CreateImpostorData(MemoryCategory category);

// What follows an asset.
class ImpostorAssetListener
{
public:
    // The asset is going away: forget it.
    virtual void OnAssetDestroyed() = 0;
    // Its values changed.
    virtual void OnAssetChanged() = 0;

protected:
    ~ImpostorAssetListener() = default;
};

// A listener's link in an asset's list.
struct ImpostorListenerNode : ListNode
{
    ImpostorAssetListener* owner = nullptr;
};

// A flat, camera-facing stand-in for an object: an outline mesh and one image
// rectangle per view direction, with the material it is drawn with.
class ImpostorAsset : public Asset
{
    GANNET_CLASS(ImpostorAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    ImpostorAsset(MemoryCategory category, int32_t creationMode);
    ~ImpostorAsset() override;

    void Reset() override;
    void AboutToDestroy() override;

    float GetQuadWidth() const { return m_Data->quadWidth; }
    float GetQuadHeight() const { return m_Data->quadHeight; }
    float GetBaseOffset() const { return m_Data->baseOffset; }
    uint32_t GetViewRectCount() const { return m_Data->viewRects.size(); }
    uint32_t GetOutlineVertexCount() const { return m_Data->outlineVertices.size(); }
    InstanceId GetMaterial() const { return m_Material; }
    void SetMaterial(InstanceId id) { m_Material = id; }
    // The box the quad sweeps turning about the vertical axis.
    AABB GetBounds() const;

    // An equal value changes nothing; another one is stored in a private block
    // and the listeners are told.
    void SetQuadWidth(float value);
    void SetQuadHeight(float value);
    void SetBaseOffset(float value);
    // Geometry is read afresh by every draw and the bounds do not depend on it:
    // the listeners are not told.
    void SetViewRects(const Vector4* rects, uint32_t count);
    void SetOutlineVertices(const Vector2* vertices, uint32_t count);
    // Refused with an error (the old indices kept) when an index names no
    // outline vertex. Answers whether the indices were taken.
    bool SetOutlineIndices(const uint16_t* indices, uint32_t count);

    // The current block; the asset keeps its reference.
    ImpostorData* GetData() const { return m_Data; }
    // The current block with one reference added for the caller.
    ImpostorData* RetainData() const { return m_Data ? m_Data->Retain() : nullptr; }

    // Makes the block private to the asset (copy on write).
    void Unshare();
    void NotifyChanged();
    // Tells the listeners the asset goes, unlinks them and drops the block.
    void ReleaseData();

    // Links at the front of the listener list (out of any list it was in).
    void LinkListener(ImpostorListenerNode& node);
    // The listeners in list order, for tests and tools.
    const ListNode& GetListenerList() const { return m_Listeners; }

    template <class Pass> void Transfer(Pass& pass);

private:
    template <class Pass> void ConvertLegacyHalfSizeViews(Pass& pass);
    // An index at or above the vertex count empties the indices, with one error.
    void CheckReadIndices();
    void SetValue(float ImpostorData::*field, float value);

    ImpostorData* m_Data = nullptr;
    InstanceId m_Material = 0;
    ListNode m_Listeners;
};

void RegisterImpostorAsset();
// The factory: an asset of the category, reset.
ImpostorAsset* CreateImpostorAsset(MemoryCategory category, int32_t creationMode);

// Whether every index names one of vertexCount vertices.
bool OutlineIndicesInRange(const uint16_t* indices, uint32_t count, uint32_t vertexCount);

template <class Pass> void ImpostorAsset::ConvertLegacyHalfSizeViews(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (!pass.IsVersionAtMost(1))
            return;
        DynamicArray<uint8_t> halfSize(MemoryCategory::Temporary);
        pass.ReadByteArray(halfSize, kImpostorLegacyHalfSizeField);
        DynamicArray<Vector4>& rects = m_Data->viewRects;
        const uint32_t n = halfSize.size() < rects.size() ? halfSize.size() : rects.size();
        for (uint32_t i = 0; i < n; ++i)
        {
            if (halfSize[i] == 0)
                continue;
            rects[i].z *= kImpostorLegacyRectScale;
            rects[i].w *= kImpostorLegacyRectScale;
        }
    }
    else
        (void)pass;
}

template <class Pass> void ImpostorAsset::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kImpostorAssetVersion);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, m_Material, kImpostorMaterialField, "PPtr<Material>");
        return;
    }
    else
    {
        if constexpr (PassTraits<Pass>::kReads)
            Unshare();
        ImpostorData& data = *m_Data;
        // Stored in the order width, offset, height.
        pass.TransferScalar(data.quadWidth, kImpostorQuadWidthField, kFloatTypeName, 0);
        pass.TransferScalar(data.baseOffset, kImpostorBaseOffsetField, kFloatTypeName, 0);
        pass.TransferScalar(data.quadHeight, kImpostorQuadHeightField, kFloatTypeName, 0);
        TransferVector4Array(pass, data.viewRects, kImpostorViewRectsField);
        ConvertLegacyHalfSizeViews(pass);
        TransferVector2Array(pass, data.outlineVertices, kImpostorOutlineVerticesField);
        // 16-bit values, then alignment to 4.
        TransferInt16Array(pass, data.outlineIndices, kImpostorOutlineIndicesField);
        TransferObjectRef(pass, m_Material, kImpostorMaterialField, "PPtr<Material>");
        if constexpr (PassTraits<Pass>::kReads)
            CheckReadIndices();
    }
}
