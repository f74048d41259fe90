/*
 * Gives scripts access to sprites and sprite renderers. Each function turns the managed receiver
 * into its native object through SpriteOf or RendererOf, then reads or changes that object;
 * structures travel through pointers, while arrays and objects are returned as script objects.
 * Packing queries pass through two guards that raise when the sprite's settings bits make the
 * answer meaningless. SpriteCreate validates its input and then builds a sprite in a fixed order
 * of steps. The list at the end pairs each script method name with its function and is expanded
 * into the two tables that are registered.
 */
#include "bindings/SpriteBindings.h"

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "gfx/sprites/renderer/SpriteImageRenderer.h"
#include "gfx/sprites/Sprite.h"
#include "gfx/textures/Texture.h"
#include "bindings/ShaderBindings.h"
#include "object/managed/ScriptClasses.h"

#include <string>

namespace
{

constexpr MemoryCategory kScriptSpriteCategory = MemoryCategory(50);
// Passed to both WakeAfterLoad calls in SpriteCreate, so the two wakes run in the same mode.
constexpr int32_t kMadeInCodeMode = 4;
constexpr MemoryCategory kScratchCategory = MemoryCategory::Temporary;

Sprite* SpriteOf(ScriptObject* self)
{
    return GetNativeReceiver<Sprite>(self);
}

SpriteImageRenderer* RendererOf(ScriptObject* self)
{
    return GetNativeReceiver<SpriteImageRenderer>(self);
}

// Guards the packing mode and rotation getters. The mode bit means something only while the packed
// bit is set, so an unpacked sprite raises instead of returning a stray value.
void RequirePacked(const Sprite& sprite)
{
    if (!(sprite.GetRenderData().settings & kSpritePackedBit))
        RaiseEngineException("The sprite is not packed, so it has no packing mode or rotation.");
}

// A sprite packed as a tight mesh has no rectangle of its own in the atlas.
void RequireRectanglePacking(const Sprite& sprite)
{
    // Only packed with the mode bit clear is refused. Settings of 0 (not packed) and 3 (packed as
    // a rectangle) pass, while 1 (packed tight) raises.
    const uint32_t settings = sprite.GetRenderData().settings;
    if ((settings & kSpritePackedBit) && !(settings & kSpritePackingModeBit))
        RaiseEngineException("The sprite is packed as a tight mesh, so it has no texture rectangle; use its "
                             "texture coordinates instead.");
}

// Builds a script array with one Vector2 per vertex, holding either the texture coordinate or the
// x and y of the position. It reads the geometry as it stands, so a caller that wants texture
// coordinates must refresh them first, as SpriteGetUV does.
ScriptObject* VertexArray(const Sprite& sprite, bool uv)
{
    const DynamicArray<SpriteVertex>& vertices = sprite.GetRenderData().GetGeometry().vertices;
    DynamicArray<Vector2> values(kScratchCategory);
    // The elements may start uninitialised because the loop writes every one of them before they
    // are read.
    values.ResizeUninitialized(vertices.size());
    for (uint32_t i = 0; i < vertices.size(); ++i)
        values[i] = uv ? vertices[i].uv : Vector2(vertices[i].position.x, vertices[i].position.y);
    // The script array is made while the scratch values still exist; they are released when this
    // function returns.
    return NewScriptValueArray(CoreScriptClasses().Vector2Class, int32_t(sizeof(Vector2)), values.data(),
                               values.size());
}

} // namespace

// Makes a sprite over a rectangle of a texture. A missing texture yields a null result, whereas a
// rectangle past the texture's far edges or an unusable scale raises. These checks come before the
// object is created, so a refused call leaves no half-made sprite behind.
ScriptObject* SpriteCreate(ScriptObject* texture, const Rect* rect, const Vector2* pivot, float pixelsPerUnit,
                           int32_t extrude, int32_t meshType, const Vector4* border)
{
    Texture* source = GetNativeArgument<Texture>(texture);
    if (!source)
        return nullptr;
    const int32_t width = source->GetDataWidth();
    const int32_t height = source->GetDataHeight();
    // Compares the far edges and allows them to touch the texture's. On a texture 64 pixels wide,
    // x 40 with width 24 ends at 64 and passes, while width 25 ends at 65 and raises.
    if (float(rect->x + rect->width) > float(width) || float(rect->y + rect->height) > float(height))
        RaiseArgumentException("The sprite's rectangle (x %g, y %g, width %g, height %g) lies outside the "
                               "texture's %d x %d pixels.",
                               double(rect->x), double(rect->y), double(rect->width), double(rect->height), width,
                               height);
    // Written as a negated comparison so that NaN is refused along with 0 and negative values; a
    // plain test for 0 or less would let NaN through.
    if (!(pixelsPerUnit > 0.0f))
        RaiseArgumentException("A sprite's pixels per unit must be above 0 (%g was given).", double(pixelsPerUnit));
    const TypeInfo* type = Sprite::GetClassTypeInfo();
    // A type without a factory and a factory that returns nothing are handled alike, by the raise
    // below.
    SceneObject* object = type->factory ? type->factory(kScriptSpriteCategory, 0) : nullptr;
    if (!object)
        RaiseInvalidOperation("The sprite could not be made.");
    // The new object is registered, reset and woken before it is given any content, and Initialize
    // then works on that prepared object.
    RegisterNewObject(object);
    object->Reset();
    object->WakeAfterLoad(kMadeInCodeMode);
    // The cast holds because the object came from the factory of Sprite's own type.
    Sprite* sprite = static_cast<Sprite*>(object);
    sprite->Initialize(source, *rect, *pivot, pixelsPerUnit, uint32_t(extrude), meshType, *border,
                       kScriptSpriteTolerance, false, nullptr);
    // Woken a second time because the first wake ran before Initialize, when the texture,
    // rectangle and pivot were not yet set.
    sprite->WakeAfterLoad(kMadeInCodeMode);
    return ScriptObjectResult(sprite);
}

void SpriteGetBounds(ScriptObject* self, AABB* out)
{
    *out = SpriteOf(self)->GetBounds(0.0f, 0.0f, false, false);
}

void SpriteGetRect(ScriptObject* self, Rect* out)
{
    *out = SpriteOf(self)->GetRect();
}

uint8_t SpriteIsPacked(ScriptObject* self)
{
    return ScriptBoolResult((SpriteOf(self)->GetRenderData().settings & kSpritePackedBit) != 0);
}

// Returns 1 for rectangle packing and 0 for tight, so settings of 3 give 1 and settings of 1 give
// 0. An unpacked sprite raises, which keeps its 0 from being read as tight.
int32_t SpriteGetPackingMode(ScriptObject* self)
{
    const Sprite* sprite = SpriteOf(self);
    RequirePacked(*sprite);
    return (sprite->GetRenderData().settings & kSpritePackingModeBit) ? 1 : 0;
}

// Raises for an unpacked sprite, like SpriteGetPackingMode.
int32_t SpriteGetPackingRotation(ScriptObject* self)
{
    const Sprite* sprite = SpriteOf(self);
    RequirePacked(*sprite);
    return int32_t(sprite->GetRenderData().GetPackingRotation());
}

void SpriteGetTextureRect(ScriptObject* self, Rect* out)
{
    const Sprite* sprite = SpriteOf(self);
    // The guard runs before the output is written, so a tight-packed sprite raises and leaves the
    // caller's rectangle as it was.
    RequireRectanglePacking(*sprite);
    *out = sprite->GetRenderData().textureRect;
}

void SpriteGetTextureRectOffset(ScriptObject* self, Vector2* out)
{
    const Sprite* sprite = SpriteOf(self);
    RequireRectanglePacking(*sprite);
    *out = sprite->GetRenderData().textureRectOffset;
}

// The stored pivot is a fraction of the sprite's size and is scaled here to pixels. A 64 by 32
// rectangle with pivot (0.5, 0.25) gives (32, 8). The rectangle's own x and y are not added, so
// the result is relative to the sprite and not to the texture.
void SpriteGetPivotInPixels(ScriptObject* self, Vector2* out)
{
    const Sprite* sprite = SpriteOf(self);
    const Rect& rect = sprite->GetRect();
    *out = Vector2(rect.width * sprite->GetPivot().x, rect.height * sprite->GetPivot().y);
}

void SpriteGetBorder(ScriptObject* self, Vector4* out)
{
    *out = SpriteOf(self)->GetBorder();
}

ScriptObject* SpriteGetVertices(ScriptObject* self)
{
    return VertexArray(*SpriteOf(self), false);
}

// Returns the triangle indices as a script array of UInt16. The element size of 2 must agree with
// both that class and the native uint16_t.
ScriptObject* SpriteGetTriangles(ScriptObject* self)
{
    const DynamicArray<uint16_t>& indices = SpriteOf(self)->GetRenderData().GetGeometry().indices;
    return NewScriptValueArray(FindCoreLibraryClass("UInt16"), 2, indices.data(), indices.size());
}

ScriptObject* SpriteGetUV(ScriptObject* self)
{
    Sprite* sprite = SpriteOf(self);
    // Texture coordinates are brought up to date before they are read; without this the array
    // could hold values from before the last change. SpriteGetVertices needs no such step, as it
    // reads positions only.
    sprite->RefreshUVsIfDirty();
    return VertexArray(*sprite, true);
}

// Replaces the sprite's mesh with points and triangle indices from the script. Null arrays raise,
// but a sprite drawn as a full rectangle only logs a message and keeps its geometry, so the script
// carries on.
void SpriteOverrideGeometry(ScriptObject* self, ScriptObject* vertices, ScriptObject* triangles)
{
    Sprite* sprite = SpriteOf(self);
    if (!vertices)
        RaiseArgumentNull("vertices");
    if (!triangles)
        RaiseArgumentNull("triangles");
    if (!sprite->HasGeneratedMesh())
    {
        // The reported line is a constant and not __LINE__, so it does not shift when this file is
        // edited.
        LogMessage(("The geometry of sprite '" + std::string(sprite->GetName()) +
                    "' cannot be overridden: it is drawn as a full rectangle.")
                       .c_str(),
                   0, __FILE__, kSpriteOverrideRefusedLine, 1, sprite);
        return;
    }
    const uint32_t pointCount = GetScriptArrayLength(vertices);
    const uint32_t indexCount = GetScriptArrayLength(triangles);
    // The script arrays are read in place with the element sizes given here, so they must hold
    // Vector2 and 16-bit indices. An empty array has no first element and is passed as null with a
    // count of 0.
    const auto* points =
        pointCount ? static_cast<const Vector2*>(ScriptArrayElementAddress(vertices, 0, sizeof(Vector2))) : nullptr;
    const auto* indices =
        indexCount ? static_cast<const uint16_t*>(ScriptArrayElementAddress(triangles, 0, 2)) : nullptr;
    sprite->OverrideGeometry(points, pointCount, indices, indexCount);
}

ScriptObject* SpriteGetTexture(ScriptObject* self)
{
    // The render data refers to its texture by id, which is resolved to a script object on each
    // read.
    return ScriptObjectResultById(SpriteOf(self)->GetRenderData().texture);
}

ScriptObject* SpriteGetAlphaTexture(ScriptObject* self)
{
    return ScriptObjectResultById(SpriteOf(self)->GetRenderData().alphaTexture);
}

void SpriteGetOuterUV(ScriptObject* self, Vector4* out)
{
    *out = SpriteOf(self)->GetTextureRectUV();
}

void SpriteGetInnerUV(ScriptObject* self, Vector4* out)
{
    *out = SpriteOf(self)->GetInnerUV();
}

void SpriteGetPadding(ScriptObject* self, Vector4* out)
{
    *out = SpriteOf(self)->GetPadding();
}

// The size at which only the borders are left: opposite borders are added, x with z for the width
// and y with w for the height. A border of (4, 6, 5, 2) gives 9 by 8.
void SpriteGetMinimumSize(ScriptObject* self, Vector2* out)
{
    const Vector4& border = SpriteOf(self)->GetBorder();
    *out = Vector2(border.x + border.z, border.y + border.w);
}

// ---- sprite renderer ----

ScriptObject* SpriteRendererGetSprite(ScriptObject* self)
{
    return ScriptObjectResultById(RendererOf(self)->GetSpriteRef());
}

void SpriteRendererSetSprite(ScriptObject* self, ScriptObject* sprite)
{
    SpriteImageRenderer* renderer = RendererOf(self);
    renderer->SetSprite(GetArgumentInstanceId(sprite));
}

void SpriteRendererGetColor(ScriptObject* self, Color* out)
{
    *out = RendererOf(self)->GetColor();
}

void SpriteRendererSetColor(ScriptObject* self, const Color* color)
{
    RendererOf(self)->SetColor(*color);
}

uint8_t SpriteRendererGetFlipX(ScriptObject* self)
{
    return ScriptBoolResult(RendererOf(self)->GetFlipX());
}

// SetFlip takes both axes at once, so the current vertical flip is read and passed back to keep it
// unchanged.
void SpriteRendererSetFlipX(ScriptObject* self, uint8_t flip)
{
    SpriteImageRenderer* renderer = RendererOf(self);
    renderer->SetFlip(ScriptBoolArgument(flip), renderer->GetFlipY());
}

uint8_t SpriteRendererGetFlipY(ScriptObject* self)
{
    return ScriptBoolResult(RendererOf(self)->GetFlipY());
}

// The mirror of SpriteRendererSetFlipX: here the horizontal flip is the one carried over.
void SpriteRendererSetFlipY(ScriptObject* self, uint8_t flip)
{
    SpriteImageRenderer* renderer = RendererOf(self);
    renderer->SetFlip(renderer->GetFlipX(), ScriptBoolArgument(flip));
}

void SpriteRendererGetBounds(ScriptObject* self, AABB* out)
{
    *out = RendererOf(self)->GetSpriteBounds();
}

namespace
{

// Each row pairs a script method's full name with the function that implements it. The list is
// expanded once for names and once for functions, so the two tables always agree in length and
// order, and a new binding needs only one new row. Names ending in _ByRef belong to functions that
// take or fill structures through pointers.
#define SPRITE(X)                                                                                                \
    X("GannetCore.Sprite::CreateImpl_ByRef", SpriteCreate)                                                    \
    X("GannetCore.Sprite::GetBoundsImpl_ByRef", SpriteGetBounds)                                              \
    X("GannetCore.Sprite::GetRectImpl_ByRef", SpriteGetRect)                                                  \
    X("GannetCore.Sprite::get_packed", SpriteIsPacked)                                                           \
    X("GannetCore.Sprite::get_packingMode", SpriteGetPackingMode)                                                \
    X("GannetCore.Sprite::get_packingRotation", SpriteGetPackingRotation)                                        \
    X("GannetCore.Sprite::GetTextureRectImpl_ByRef", SpriteGetTextureRect)                                    \
    X("GannetCore.Sprite::GetTextureRectOffsetImpl_ByRef", SpriteGetTextureRectOffset)                        \
    X("GannetCore.Sprite::GetPivotImpl_ByRef", SpriteGetPivotInPixels)                                        \
    X("GannetCore.Sprite::GetBorderImpl_ByRef", SpriteGetBorder)                                              \
    X("GannetCore.Sprite::get_vertices", SpriteGetVertices)                                                      \
    X("GannetCore.Sprite::get_triangles", SpriteGetTriangles)                                                    \
    X("GannetCore.Sprite::get_uv", SpriteGetUV)                                                                  \
    X("GannetCore.Sprite::OverrideGeometry", SpriteOverrideGeometry)                                             \
    X("GannetCore.Sprite::get_texture", SpriteGetTexture)                                                        \
    X("GannetCore.Sprite::get_alphaTexture", SpriteGetAlphaTexture)                                              \
    X("GannetCore.Sprite::GetOuterUVImpl_ByRef", SpriteGetOuterUV)                                            \
    X("GannetCore.Sprite::GetInnerUVImpl_ByRef", SpriteGetInnerUV)                                            \
    X("GannetCore.Sprite::GetPaddingImpl_ByRef", SpriteGetPadding)                                            \
    X("GannetCore.Sprite::GetMinimumSizeImpl_ByRef", SpriteGetMinimumSize)                                    \
    X("GannetCore.SpriteRenderer::get_sprite", SpriteRendererGetSprite)                                          \
    X("GannetCore.SpriteRenderer::set_sprite", SpriteRendererSetSprite)                                          \
    X("GannetCore.SpriteRenderer::GetColorImpl_ByRef", SpriteRendererGetColor)                                \
    X("GannetCore.SpriteRenderer::SetColorImpl_ByRef", SpriteRendererSetColor)                                \
    X("GannetCore.SpriteRenderer::get_flipX", SpriteRendererGetFlipX)                                            \
    X("GannetCore.SpriteRenderer::set_flipX", SpriteRendererSetFlipX)                                            \
    X("GannetCore.SpriteRenderer::get_flipY", SpriteRendererGetFlipY)                                            \
    X("GannetCore.SpriteRenderer::set_flipY", SpriteRendererSetFlipY)                                            \
    X("GannetCore.SpriteRenderer::GetBoundsImpl_ByRef", SpriteRendererGetBounds)

// Picks the name from a row. The trailing comma lets the rows follow one another and the closing
// null come after them in the initialiser.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The null entry ends the list, since the binding table holds no count.
const char* const kSpriteNames[] = {SPRITE(BINDING_NAME) nullptr};
const void* const kSpriteFunctions[] = {SPRITE(BINDING_FUNCTION) nullptr};

} // namespace

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be private to its source file.
const ScriptBindingTable kSpriteBindings = {kSpriteNames, kSpriteFunctions};

void RegisterSpriteBindings()
{
    RegisterScriptBindingTable(kSpriteBindings);
}
