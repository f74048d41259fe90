/*
 * Builds a sprite's mesh from a pixel rectangle of a texture, keeps its texture coordinates in
 * step with that texture, and answers bounds, padding and UV queries. Initialize stores rectangle,
 * pivot and scale, then generates a mesh or builds a quad; both paths set uvTransform, which maps
 * unit positions back to texels. Texture coordinates are computed apart from positions: uvDirty
 * marks them stale, and RefreshUVs fills them once the texture resolves. Vertices and indices sit
 * in a reference-counted SpriteGeometry, which copies of the render data share until
 * UnshareGeometry separates them.
 */
#include "gfx/sprites/Sprite.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/sprites/SpriteMesh.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/TexturePixelStorage.h"
#include "object/types/TypeRegistry.h"

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(Sprite)

namespace {

constexpr float kHalf = 0.5f;

const Vector4 kFullTextureUV(0.0f, 0.0f, 1.0f, 1.0f);

} // namespace

// ---- geometry and render data -------------------------------------------------------------------

SpriteGeometry* SpriteGeometry::Create()
{
    return NewTagged<SpriteGeometry>(kSpriteGeometryCategory);
}

SpriteRenderData::SpriteRenderData() : m_Geometry(SpriteGeometry::Create()) {}

// Shares the other's geometry and takes a reference on it; no vertex or index is copied.
SpriteRenderData::SpriteRenderData(const SpriteRenderData& other)
    : texture(other.texture), alphaTexture(other.alphaTexture), textureRect(other.textureRect),
      textureRectOffset(other.textureRectOffset), settings(other.settings), uvTransform(other.uvTransform),
      uvDirty(other.uvDirty), m_Geometry(other.RetainGeometry())
{
}

// Shares the geometry like the copy constructor. Each object holds one reference, so the one on
// the old block is given back here and the one on the new block in the destructor.
SpriteRenderData& SpriteRenderData::operator=(const SpriteRenderData& other)
{
    if (this == &other)
        return *this;
    SpriteGeometry* geometry = other.RetainGeometry();
    m_Geometry->Release();
    m_Geometry = geometry;
    texture = other.texture;
    alphaTexture = other.alphaTexture;
    textureRect = other.textureRect;
    textureRectOffset = other.textureRectOffset;
    settings = other.settings;
    uvTransform = other.uvTransform;
    uvDirty = other.uvDirty;
    return *this;
}

SpriteRenderData::~SpriteRenderData()
{
    m_Geometry->Release();
}

// Must run before the arrays are changed, or the change would show in every copy that shares them.
// A sole owner keeps its block. Otherwise the contents are copied to a new block and only this
// object's reference to the shared one is released.
void SpriteRenderData::UnshareGeometry()
{
    if (m_Geometry->GetRefCount() == 1)
        return;
    SpriteGeometry* copy = SpriteGeometry::Create();
    copy->vertices = m_Geometry->vertices;
    copy->indices = m_Geometry->indices;
    m_Geometry->Release();
    m_Geometry = copy;
}

// Looks the id up on each call, so a texture that is gone, or an id of another class, gives null.
// Callers must handle that.
Texture* SpriteRenderData::GetTexture() const
{
    SceneObject* object = ObjectRef::Get(texture);
    return object && object->IsDerivedFrom(Texture::GetClassTypeInfo()) ? static_cast<Texture*>(object) : nullptr;
}

// Makes four corners in units relative to the pivot; offset is the pivot's distance from the
// rectangle's centre in pixels. A 100 pixel wide rectangle with its pivot on the left edge has
// offset.x -50, so at 100 pixels per unit x runs from 0 to 1. uvTransform then holds scale 100 and
// pivot texel rect.x, which maps x 1 back to texel rect.x + 100. The UVs stay zero until they are
// refreshed.
void SpriteRenderData::BuildQuad(const Rect& rect, const Vector2& offset, float pixelsToUnits, int32_t meshType)
{
    const float hw = rect.width * kHalf;
    const float hh = rect.height * kHalf;
    const float p = pixelsToUnits;
    uvTransform = Vector4(p, rect.x + hw + offset.x, p, rect.y + hh + offset.y);
    SpriteGeometry& geometry = GetWritableGeometry();
    // Empties the array first, so the four corners below become vertices 0 to 3, as the indices
    // expect.
    geometry.vertices.ResizeUninitialized(0);
    const Vector2 zero(0.0f, 0.0f);
    geometry.vertices.PushBack({Vector3((-hw - offset.x) / p, (hh - offset.y) / p, 0.0f), zero});
    geometry.vertices.PushBack({Vector3((hw - offset.x) / p, (hh - offset.y) / p, 0.0f), zero});
    geometry.vertices.PushBack({Vector3((-hw - offset.x) / p, (-hh - offset.y) / p, 0.0f), zero});
    geometry.vertices.PushBack({Vector3((hw - offset.x) / p, (-hh - offset.y) / p, 0.0f), zero});
    // Corners are top left, top right, bottom left, bottom right. Both triangles share the edge
    // 1-2 and turn clockwise with y upwards.
    static const uint16_t kQuadIndices[] = {0, 1, 2, 2, 1, 3};
    SetIndices(kQuadIndices, 6);
    textureRect = rect;
    // The bit follows the requested mesh type, so a quad built in place of a generated mesh
    // carries it too.
    settings = meshType == 1 ? settings | kSpriteGeneratedMeshBit : settings & ~kSpriteGeneratedMeshBit;
}

// Takes points in pixels from the rectangle's lower left corner and stores them in units from the
// pivot. With width 100, pivot 0.5 and 100 pixels per unit, x 75 becomes 0.25. uvTransform must
// already be set, because the UVs are computed from it here when the texture resolves.
void SpriteRenderData::SetVerticesFromPixels(const Vector2* points, uint32_t count, const Vector2& pivot,
                                             const Rect& rect, float pixelsToUnits)
{
    SpriteGeometry& geometry = GetWritableGeometry();
    if (!geometry.vertices.ResizeUninitialized(count))
        return;
    const Vector2 origin(rect.width * pivot.x, rect.height * pivot.y);
    for (uint32_t i = 0; i < count; ++i)
    {
        geometry.vertices[i].position =
            Vector3((points[i].x - origin.x) / pixelsToUnits, (points[i].y - origin.y) / pixelsToUnits, 0.0f);
        geometry.vertices[i].uv = Vector2(0.0f, 0.0f);
    }
    if (const Texture* found = GetTexture())
        UpdateUVs(geometry.vertices, *found, pivot, rect, uvTransform, textureRect, textureRectOffset,
                  GetPackingRotation());
}

void SpriteRenderData::SetIndices(const uint16_t* values, uint32_t count)
{
    SpriteGeometry& geometry = GetWritableGeometry();
    if (!geometry.indices.ResizeUninitialized(count))
        return;
    for (uint32_t i = 0; i < count; ++i)
        geometry.indices[i] = values[i];
}

// Without a texture there is no size to divide by, so uvDirty stays set and a later call tries
// again. The flag is cleared only after the UVs are written.
void SpriteRenderData::RefreshUVs(bool force, const Vector2& pivot, const Rect& rect)
{
    if (!uvDirty && !force)
        return;
    const Texture* found = GetTexture();
    if (!found)
        return;
    UpdateUVs(GetWritableGeometry().vertices, *found, pivot, rect, uvTransform, textureRect, textureRectOffset,
              GetPackingRotation());
    uvDirty = false;
}

// Turns each position into texels by scale and pivot, then divides by the texture size. With scale
// 100 and pivot texel 32, x 0.08 is texel 40, or 0.625 on a texture 64 wide. Rotation 0 keeps that
// result, 1 mirrors u, 2 mirrors v, 3 mirrors both and 4 swaps the axes; anything higher leaves
// the UVs untouched.
void SpriteRenderData::UpdateUVs(SpriteVertex* vertices, uint32_t count, int32_t width, int32_t height,
                                 const Vector2& pivot, const Rect& rect, const Vector4& uvTransform,
                                 const Rect& textureRect, const Vector2& textureRectOffset, uint32_t rotation)
{
    if (rotation > 4)
        return;
    const float w = float(width), h = float(height);
    const float scaleX = uvTransform.x, pivotX = uvTransform.y, scaleY = uvTransform.z, pivotY = uvTransform.w;
    // The right and top edges of the packed area in texels: mirroring turns around them.
    const float right = pivotX - rect.width * pivot.x + textureRect.width + textureRectOffset.x;
    const float top = pivotY - rect.height * pivot.y + textureRect.height + textureRectOffset.y;
    // Left edge plus right edge of the packed area, so subtracting u swaps the two. An area from
    // texel 8 to 56 gives 112 - 48 = 64, which sends 8 to 56 and 56 to 8.
    const float mirrorU = (2.0f * right - textureRect.width) / w;
    const float mirrorV = (2.0f * top - textureRect.height) / h;
    const bool mirrorX = rotation == 1 || rotation == 3;
    const bool mirrorY = rotation == 2 || rotation == 3;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float x = vertices[i].position.x, y = vertices[i].position.y;
        // A quarter turn in the packed texture: u follows y and v follows x, and the mirroring
        // below is skipped.
        if (rotation == 4)
        {
            vertices[i].uv = Vector2((scaleX * y + pivotX) / w, (scaleY * x + pivotY) / h);
            continue;
        }
        float u = (scaleX * x + pivotX) / w;
        float v = (scaleY * y + pivotY) / h;
        if (mirrorX)
            u = mirrorU - u;
        if (mirrorY)
            v = mirrorV - v;
        vertices[i].uv = Vector2(u, v);
    }
}

void SpriteRenderData::UpdateUVs(DynamicArray<SpriteVertex>& vertices, const Texture& texture, const Vector2& pivot,
                                 const Rect& rect, const Vector4& uvTransform, const Rect& textureRect,
                                 const Vector2& textureRectOffset, uint32_t rotation)
{
    UpdateUVs(vertices.data(), vertices.size(), texture.GetDeviceWidth(), texture.GetDeviceHeight(), pivot, rect,
              uvTransform, textureRect, textureRectOffset, rotation);
}

// ---- the sprite -----------------------------------------------------------------------------------

Sprite::Sprite(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
    // The list head has to be set up before AddDependent or ForgetDependents touches it.
    m_Dependents.InitHead();
}

Sprite::~Sprite()
{
    ForgetDependents();
}

// Order matters here: rectangle, offset and scale are stored first because both mesh paths read
// them, and textureRectOffset comes last because it is derived from the textureRect they produce.
void Sprite::Initialize(Texture* texture, const Rect& rect, const Vector2& pivot, float pixelsToUnits,
                        uint32_t extrude, int32_t meshType, const Vector4& border, float detail,
                        bool usesCustomOutline, PolygonPathList* outlines)
{
    const TexturePixelStorage* storage = texture ? texture->GetPixelStorage() : nullptr;
    // A generated mesh needs type 1, a rectangle of the minimum size in both directions and pixel
    // bytes to read. A custom outline takes this path whatever those say.
    const bool generated = (meshType == 1 && rect.width >= kMinGeneratedMeshSize &&
                            rect.height >= kMinGeneratedMeshSize && storage && storage->HasBytes()) ||
                           usesCustomOutline;
    m_Rect = rect;
    m_Pivot = pivot;
    // The rectangle's position cancels out, leaving size times (pivot - 0.5): width 100 with pivot
    // 0.25 gives -25.
    m_Offset = Vector2(rect.x + rect.width * pivot.x, rect.y + rect.height * pivot.y) -
               Vector2(rect.x + rect.width * kHalf, rect.y + rect.height * kHalf);
    // Zero, negative or NaN keeps the scale already stored, which is a divisor for every position.
    if (pixelsToUnits > 0.0f)
        m_PixelsToUnits = pixelsToUnits;
    m_Extrude = extrude;
    m_Border = border;
    m_UsesCustomOutline = usesCustomOutline;
    m_RenderData.texture = InstanceIdOf(texture);
    if (generated)
    {
        SpriteGeometry& geometry = m_RenderData.GetWritableGeometry();
        Rect area;
        GenerateSpriteMesh(m_RenderData.texture, m_PixelsToUnits, m_Rect, m_Offset, detail, 0, true, extrude, true,
                           usesCustomOutline, outlines, &geometry.vertices, &geometry.indices, &area,
                           &m_RenderData.uvTransform);
        // The generated area is relative to the sprite's rectangle and is moved into texture
        // space: area.x 8 with rect.x 100 gives 108, and the offset below comes out as 8 again.
        // For a quad the offset is zero.
        m_RenderData.textureRect = Rect(area.x + rect.x, area.y + rect.y, area.width, area.height);
        m_RenderData.settings |= kSpriteGeneratedMeshBit;
    }
    else
        m_RenderData.BuildQuad(m_Rect, m_Offset, m_PixelsToUnits, meshType);
    m_RenderData.textureRectOffset =
        Vector2(m_RenderData.textureRect.x - rect.x, m_RenderData.textureRect.y - rect.y);
    // Only marked here; the coordinates are filled in by the next refresh that finds the texture.
    m_RenderData.uvDirty = true;
}

// Pixels trimmed from the left, bottom, right and top, in that order. A 64 wide sprite with stored
// width 48 and offset 8 has 8 on the left and 64 - 56 = 8 on the right.
Vector4 Sprite::GetPadding() const
{
    const Rect& stored = m_RenderData.textureRect;
    const Vector2& offset = m_RenderData.textureRectOffset;
    return Vector4(offset.x, offset.y, m_Rect.width - (stored.width + offset.x),
                   m_Rect.height - (stored.height + offset.y));
}

namespace {

// Texel corners {minX, minY, maxX, maxY} as normalised coordinates of the texture; the whole texture without one.
Vector4 TexelsToUV(const SpriteRenderData& data, const Vector4& texels)
{
    const Texture* texture = data.GetTexture();
    if (!texture)
        return kFullTextureUV;
    float tx = 0.0f, ty = 0.0f;
    texture->GetTexelSize(tx, ty);
    return Vector4(texels.x * tx, texels.y * ty, texels.z * tx, texels.w * ty);
}

} // namespace

// Returns minimum and maximum corners, not origin and size.
Vector4 Sprite::GetTextureRectUV() const
{
    const Rect& r = m_RenderData.textureRect;
    return TexelsToUV(m_RenderData, Vector4(r.x, r.y, r.x + r.width, r.y + r.height));
}

// Converts the border to texture coordinates by taking off what trimming already removed. With
// rect.x 0, width 64 and a stored area from 8 to 56, a border of 10 on each side gives texels 8 +
// 10 - 8 = 10 and 56 - (10 - 8) = 54.
Vector4 Sprite::GetInnerUV() const
{
    const Rect& r = m_RenderData.textureRect;
    const Vector2& offset = m_RenderData.textureRectOffset;
    const Vector4 padding = GetPadding();
    // The border is measured from rect's edges; the stored area may be trimmed inside them.
    return TexelsToUV(m_RenderData, Vector4(r.x + m_Border.x - offset.x, r.y + m_Border.y - offset.y,
                                            r.x + r.width - (m_Border.z - padding.z),
                                            r.y + r.height - (m_Border.w - padding.w)));
}

// The box is placed so that the pivot falls on (x, y). Width 100, pivot 0.25 and 100 pixels per
// unit at x 0 give -0.25 to 0.75. A flip scales the finished edges, position included.
AABB Sprite::GetBounds(float x, float y, bool flipX, bool flipY) const
{
    const float hw = m_Rect.width / m_PixelsToUnits * kHalf;
    const float hh = m_Rect.height / m_PixelsToUnits * kHalf;
    const Vector2 o(m_Offset.x / m_PixelsToUnits, m_Offset.y / m_PixelsToUnits);
    float x0 = x - o.x - hw, x1 = x - o.x + hw;
    float y0 = y - o.y - hh, y1 = y - o.y + hh;
    if (flipX)
    {
        x0 *= kSpriteBoundsFlipFactor;
        x1 *= kSpriteBoundsFlipFactor;
    }
    if (flipY)
    {
        y0 *= kSpriteBoundsFlipFactor;
        y1 *= kSpriteBoundsFlipFactor;
    }
    // Growing an empty box by both corners sorts them, so it does not matter if a flip swapped the
    // edges. The result is returned as centre and half size.
    BoxMinMax box = BoxMinMax::Empty();
    BoxMinMax::Include(box, Vector3(x0, y0, -kSpriteBoundsHalfDepth));
    BoxMinMax::Include(box, Vector3(x1, y1, kSpriteBoundsHalfDepth));
    return AABB((box.m_Min + box.m_Max) * kHalf, (box.m_Max - box.m_Min) * kHalf);
}

// Replaces the mesh with the caller's points, in pixels within the sprite, and triangles. Every
// check runs before the first write, so a refused mesh leaves the old one as it was.
bool Sprite::OverrideGeometry(const Vector2* points, uint32_t pointCount, const uint16_t* indices,
                              uint32_t indexCount)
{
    const auto refuse = [this](const String& text)
    {
        LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1, this);
        return false;
    };
    if (pointCount >= kSpriteMaxPointCount)
        return refuse(FormatString("A sprite mesh takes at most %u points; %u were given",
                                   kSpriteMaxPointCount - 1, pointCount));
    if (indexCount % 3 != 0)
        return refuse(FormatString("A sprite mesh takes whole triangles; %u indices were given", indexCount));
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        if (indices[i] >= pointCount)
            return refuse(FormatString("A sprite mesh index (%u) is not below the point count (%u)",
                                       unsigned(indices[i]), pointCount));
    }
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        const Vector2& p = points[i];
        // Written as a negated range test so that NaN coordinates are refused too. Points exactly
        // on the edges are allowed.
        if (!(p.x >= 0.0f && p.x <= m_Rect.width && p.y >= 0.0f && p.y <= m_Rect.height))
            return refuse(FormatString("A sprite mesh point (%g, %g) lies outside the sprite's %g x %g pixels",
                                       double(p.x), double(p.y), double(m_Rect.width), double(m_Rect.height)));
    }
    // Has to come before SetVerticesFromPixels, which computes the UVs from it. The sum is the
    // pivot's texel: for width 100, pivot 0.25 and rect.x 10 it is 50 + 10 - 25 = 35.
    m_RenderData.uvTransform = Vector4(m_PixelsToUnits, m_Rect.width * kHalf + m_Rect.x + m_Offset.x,
                                       m_PixelsToUnits, m_Rect.height * kHalf + m_Rect.y + m_Offset.y);
    m_RenderData.SetVerticesFromPixels(points, pointCount, m_Pivot, m_Rect, m_PixelsToUnits);
    m_RenderData.SetIndices(indices, indexCount);
    return true;
}

// Applies the count and index rules of OverrideGeometry to a mesh that was read from storage. One
// bad index drops the whole mesh, since an index past the vertices would read beyond the array.
void Sprite::CheckReadGeometry()
{
    const SpriteGeometry& geometry = m_RenderData.GetGeometry();
    const uint32_t vertexCount = geometry.vertices.size();
    const uint32_t indexCount = geometry.indices.size();
    bool sound = vertexCount < kSpriteMaxPointCount && indexCount % 3 == 0;
    for (uint32_t i = 0; sound && i < indexCount; ++i)
        sound = geometry.indices[i] < vertexCount;
    if (sound)
        return;
    LogMessage(FormatString("The sprite's stored mesh (%u vertices, %u indices) has indices that do not name "
                            "whole triangles of its vertices; the mesh is dropped",
                            vertexCount, indexCount)
                   .c_str(),
               0, __FILE__, __LINE__, 1, this);
    // Both arrays are emptied together, so no index is left without its vertex.
    SpriteGeometry& writable = m_RenderData.GetWritableGeometry();
    writable.vertices.ResizeUninitialized(0);
    writable.indices.ResizeUninitialized(0);
}

void Sprite::RefreshUVsIfDirty()
{
    if (m_RenderData.IsUvDirty())
        m_RenderData.RefreshUVs(false, m_Pivot, m_Rect);
}

// Inserting before the head appends to the end of the circular list, so dependents are told in the
// order they were added.
void Sprite::AddDependent(SpriteDependent& dependent)
{
    ListNode::InsertBefore(&m_Dependents, &dependent);
}

// Tells each dependent that the sprite is going. The head is read afresh each round and the node
// is unlinked before the call, so the loop moves on without relying on DropSprite to change the
// list.
void Sprite::ForgetDependents()
{
    while (!m_Dependents.IsEmptyList())
    {
        auto* dependent = static_cast<SpriteDependent*>(m_Dependents.next);
        dependent->Unlink();
        dependent->DropSprite();
    }
}

// Stored UVs are refreshed only when marked stale, and only after the base class has finished its
// own waking.
void Sprite::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    RefreshUVsIfDirty();
}

namespace {

// The texture layer's other hook stays as it is.
void SetSpriteReloadHook(void (*hook)())
{
    // Copies the whole set and changes one entry, because the setter takes all hooks at once.
    TextureReloadHooks hooks = GetTextureReloadHooks();
    hooks.invalidateAllSpriteUVs = hook;
    SetTextureReloadHooks(hooks);
}

} // namespace

void Sprite::InitType()
{
    SetSpriteReloadHook(&InvalidateAllSpriteUVs);
}

// Clears the hook, so no texture reload calls into the sprite class after its cleanup.
void Sprite::CleanupType()
{
    SetSpriteReloadHook(nullptr);
}

// Installed as the texture layer's reload hook. It only marks the sprites; each one recomputes its
// UVs at its next refresh, with the size the texture has by then.
void InvalidateAllSpriteUVs()
{
    DynamicArray<SceneObject*> sprites(MemoryCategory::Temporary);
    CollectObjectsOfClass(Sprite::GetClassTypeInfo(), sprites, false);
    for (SceneObject* object : sprites)
        static_cast<Sprite*>(object)->GetRenderData().uvDirty = true;
}

// Hands over InitType and CleanupType, which install and remove the reload hook.
void RegisterSpriteClass()
{
    RegisterClass<Sprite>({kSpriteClassId, "Sprite", "", false, false, &Sprite::InitType, nullptr,
                           &Sprite::CleanupType});
}
