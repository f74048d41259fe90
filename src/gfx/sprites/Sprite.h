#pragma once

#include "core/containers/ListNode.h"
#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/PolygonPathList.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/Asset.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

class Texture;

constexpr int32_t kSpriteClassId = 213;
// The shared geometry blocks, and the arrays inside them.
constexpr MemoryCategory kSpriteGeometryCategory = MemoryCategory(78);
constexpr MemoryCategory kSpriteArrayCategory = MemoryCategory(68);
constexpr float kDefaultPixelsToUnits = 100.0f;
// Smaller rectangles always get a plain quad.
constexpr float kMinGeneratedMeshSize = 4.0f;
// Half the depth of a sprite's bounds, and what a flip multiplies the range by.
constexpr float kSpriteBoundsHalfDepth = 0.1f;
constexpr float kSpriteBoundsFlipFactor = -1.0f;
// Refused point counts start here: indices are 16-bit.
constexpr uint32_t kSpriteMaxPointCount = 65536;

// Settings bits: the packing rotation (0 none, 1 mirrored horizontally, 2
// vertically, 3 both, 4 transposed) and the generated-mesh bit. The drawing
// side owns the others.
constexpr uint32_t kSpriteRotationShift = 2;
constexpr uint32_t kSpriteRotationMask = 0xFu << kSpriteRotationShift;
constexpr uint32_t kSpriteGeneratedMeshBit = 1u << 6;

// The stored layout versions of the vertex element: version 1 kept the texture
// coordinate, version 2 keeps the position only.
constexpr int16_t kSpriteVertexVersion = 2;
inline constexpr const char* kSpriteTextureRefTypeName = "PPtr<Texture2D>";

struct SpriteVertex
{
    Vector3 position;
    Vector2 uv;
};

// The mesh of a sprite, shared between sprites and copies of their render data
// until one of them changes it.
struct SpriteGeometry : RefCounted
{
    DynamicArray<SpriteVertex> vertices{kSpriteArrayCategory};
    DynamicArray<uint16_t> indices{kSpriteArrayCategory};

    static SpriteGeometry* Create();
    void Release() { RefCounted::Release(kSpriteGeometryCategory); }
};

// What a sprite hands to drawing: the texture, the area of it the sprite
// occupies, the mesh and how mesh positions map to texels.
class SpriteRenderData
{
public:
    SpriteRenderData();
    // Copies share the geometry.
    SpriteRenderData(const SpriteRenderData& other);
    SpriteRenderData& operator=(const SpriteRenderData& other);
    ~SpriteRenderData();

    // A geometry shared with others is replaced by a private copy; every writer runs it first.
    void UnshareGeometry();
    const SpriteGeometry& GetGeometry() const { return *m_Geometry; }
    SpriteGeometry& GetWritableGeometry()
    {
        UnshareGeometry();
        return *m_Geometry;
    }
    // One more reference to the geometry, which the caller releases.
    SpriteGeometry* RetainGeometry() const
    {
        m_Geometry->Retain();
        return m_Geometry;
    }

    bool IsUvDirty() const { return uvDirty; }
    uint32_t GetPackingRotation() const { return (settings & kSpriteRotationMask) >> kSpriteRotationShift; }
    // The texture reference when it names a live or loadable texture, else null.
    Texture* GetTexture() const;

    // A quad of rect's size around the pivot (rect's centre plus offset).
    void BuildQuad(const Rect& rect, const Vector2& offset, float pixelsToUnits, int32_t meshType);
    // Vertices from points in pixels of rect, around the pivot; texture coordinates when the texture exists.
    void SetVerticesFromPixels(const Vector2* points, uint32_t count, const Vector2& pivot, const Rect& rect,
                               float pixelsToUnits);
    void SetIndices(const uint16_t* values, uint32_t count);
    // Recomputes the texture coordinates when dirty or forced and the texture exists, then clears uvDirty.
    void RefreshUVs(bool force, const Vector2& pivot, const Rect& rect);

    // Texture coordinates of the vertices for a texture of width x height
    // device texels; rotations other than 0..4 leave them.
    static void UpdateUVs(SpriteVertex* vertices, uint32_t count, int32_t width, int32_t height,
                          const Vector2& pivot, const Rect& rect, const Vector4& uvTransform, const Rect& textureRect,
                          const Vector2& textureRectOffset, uint32_t rotation);
    static void UpdateUVs(DynamicArray<SpriteVertex>& vertices, const Texture& texture, const Vector2& pivot,
                          const Rect& rect, const Vector4& uvTransform, const Rect& textureRect,
                          const Vector2& textureRectOffset, uint32_t rotation);

    template <class Pass> void Transfer(Pass& pass, const char* name);

    InstanceId texture = 0;
    InstanceId alphaTexture = 0;
    Rect textureRect;
    Vector2 textureRectOffset;
    uint32_t settings = 0;
    Vector4 uvTransform{1.0f, 0.0f, 1.0f, 0.0f};
    bool uvDirty = true;

private:
    SpriteGeometry* m_Geometry;
};

// What a sprite-drawing component links into the dependents list of the sprite
// it draws. Leaving the list is the component's own business (Unlink).
class SpriteDependent : public ListNode
{
public:
    // The sprite goes away: the component clears its sprite field. The node has left the list already.
    virtual void DropSprite() = 0;

protected:
    ~SpriteDependent() { Unlink(); }
};

// A rectangle of a texture turned into a small flat mesh for drawing in two
// dimensions: the rectangle in texture pixels, the pivot, a nine-slice border,
// the scale between pixels and world units and the render data.
class Sprite : public Asset, public SpriteOutlineSource
{
    GANNET_CLASS(Sprite, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    Sprite(MemoryCategory category, int32_t creationMode);
    ~Sprite() override;

    // Sets the sprite up from scratch. A generated mesh is made for mesh type 1
    // when rect is at least kMinGeneratedMeshSize on both sides and the texture
    // keeps its pixels, or from outlines when usesCustomOutline is set; else a quad.
    void Initialize(Texture* texture, const Rect& rect, const Vector2& pivot, float pixelsToUnits, uint32_t extrude,
                    int32_t meshType, const Vector4& border, float detail, bool usesCustomOutline,
                    PolygonPathList* outlines);

    SpriteRenderData& GetRenderData() { return m_RenderData; }
    const SpriteRenderData& GetRenderData() const { return m_RenderData; }
    bool HasGeneratedMesh() const { return (m_RenderData.settings & kSpriteGeneratedMeshBit) != 0; }

    // {left, bottom, right, top} transparent pixels around the stored area.
    Vector4 GetPadding() const;
    // {minU, minV, maxU, maxV} of the stored area, and of the area inside the
    // border; (0, 0, 1, 1) without a texture.
    Vector4 GetTextureRectUV() const;
    Vector4 GetInnerUV() const;
    // The local box of the sprite drawn at (x, y), flipped as asked.
    AABB GetBounds(float x, float y, bool flipX, bool flipY) const;

    // Replaces the mesh by points in pixels of rect (0..width, 0..height) and
    // triangles of 16-bit indices; refuses (logged, nothing changed) too many
    // points, a count that is no multiple of 3, an index past the points and a
    // point outside rect.
    bool OverrideGeometry(const Vector2* points, uint32_t pointCount, const uint16_t* indices, uint32_t indexCount);

    virtual void RefreshUVsIfDirty();

    void AddDependent(SpriteDependent& dependent);
    // Every dependent drops the sprite; then the list is empty.
    void ForgetDependents();

    // The outline in world units: the mesh boundary of a custom-outline sprite,
    // else the given paths in the list, or outlines traced from the texture.
    void GetOutline(float detail, uint8_t option1, bool option2, int32_t extrude, PolygonPathList& outlines) override;

    const Rect& GetRect() const { return m_Rect; }
    const Vector2& GetOffset() const { return m_Offset; }
    const Vector4& GetBorder() const { return m_Border; }
    const Vector2& GetPivot() const { return m_Pivot; }
    float GetPixelsToUnits() const { return m_PixelsToUnits; }
    uint32_t GetExtrude() const { return m_Extrude; }
    bool UsesCustomOutline() const { return m_UsesCustomOutline; }

    void WakeAfterLoad(int32_t mode) override;

    template <class Pass> void Transfer(Pass& pass);

    // The class's hooks: texture reloads mark every sprite's texture coordinates.
    static void InitType();
    static void CleanupType();

private:
    // Stored geometry that drawing or the outline would read out of bounds is dropped (logged).
    void CheckReadGeometry();

    Rect m_Rect;
    Vector2 m_Offset;
    Vector4 m_Border;
    Vector2 m_Pivot;
    SpriteRenderData m_RenderData;
    float m_PixelsToUnits = kDefaultPixelsToUnits;
    uint32_t m_Extrude = 0;
    bool m_UsesCustomOutline = false;
    ListNode m_Dependents;
};

void RegisterSpriteClass();

// Marks the texture coordinates of every live sprite for recomputing.
void InvalidateAllSpriteUVs();

template <class Pass> void SpriteRenderData::Transfer(Pass& pass, const char* name)
{
    if (!pass.BeginComposite(name, "SpriteRenderData", this, 0))
        return;
    TransferObjectRef(pass, texture, "texture", kSpriteTextureRefTypeName);
    TransferObjectRef(pass, alphaTexture, "alphaTexture", kSpriteTextureRefTypeName);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        if constexpr (PassTraits<Pass>::kReads)
        {
            // Stored vertices carry no texture coordinates: they are computed again.
            UnshareGeometry();
            uvDirty = true;
        }
        TransferArray(pass, m_Geometry->vertices, "vertices", 12, 0,
                      [](Pass& p, SpriteVertex& vertex)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, "SpriteVertex", &vertex, 0))
                              return;
                          p.SetVersion(kSpriteVertexVersion);
                          if constexpr (PassTraits<Pass>::kReads)
                              vertex.uv = Vector2(0.0f, 0.0f);
                          TransferVector3(p, vertex.position, "position");
                          if constexpr (PassTraits<Pass>::kReadsByName)
                          {
                              if (p.IsVersionAtMost(1))
                                  TransferVector2(p, vertex.uv, "uv");
                          }
                          p.EndComposite();
                      });
        TransferInt16Array(pass, m_Geometry->indices, "indices");
        TransferRect(pass, textureRect, "textureRect");
        TransferVector2(pass, textureRectOffset, "textureRectOffset");
        TransferField(pass, settings, "settings");
        TransferVector4(pass, uvTransform, "uvTransform");
    }
    pass.EndComposite();
}

template <class Pass> void Sprite::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        m_RenderData.Transfer(pass, "m_RenderData");
        return;
    }
    else
    {
        TransferRect(pass, m_Rect, "m_Rect");
        TransferVector2(pass, m_Offset, "m_Offset");
        TransferVector4(pass, m_Border, "m_Border");
        TransferField(pass, m_PixelsToUnits, "m_PixelsToUnits");
        TransferVector2(pass, m_Pivot, "m_Pivot");
        TransferField(pass, m_Extrude, "m_Extrude");
        // Through a byte: a stored value other than 0 and 1 must not land in a bool.
        uint8_t custom = m_UsesCustomOutline ? 1 : 0;
        pass.TransferScalar(custom, "m_UsesCustomOutline", kBoolTypeName, 0);
        if constexpr (PassTraits<Pass>::kReads)
            m_UsesCustomOutline = custom != 0;
        pass.Align();
        m_RenderData.Transfer(pass, "m_RenderData");
        pass.Align();
        if constexpr (PassTraits<Pass>::kReads)
            CheckReadGeometry();
    }
}
