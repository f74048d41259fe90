/*
 * Lays out, draws and measures a text placed over the camera picture by its entity's transform.
 * Draw and ComputeScreenRect both get their mesh and block origin from RequestLayout, which
 * converts the string to UTF-16, asks the shared text cache and remembers the answer until a
 * field, the font data or the cache's generation changes. Both methods must position the text by
 * the same formulas, or the reported rectangle drifts from the picture. Fonts and materials are
 * held as instance ids and resolved on use, with a default font, shared through file-level state,
 * standing in for a missing one.
 */
#include "text/layout/ScreenText.h"

#include "app/SharedOperations.h"
#include "core/log/LogMessage.h"
#include "core/text/UnicodeConversion.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/DisplayManager.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "resources/BuiltinResources.h"
#include "scene/transform/Transform.h"
#include "text/fonts/Font.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/TextModule.h"

#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(ScreenText)

namespace
{
// Kept as an id, not a pointer, so each use resolves it anew; 0 means not found yet.
InstanceId s_DefaultFont = 0;
// The world texts' default font: looked up once.
bool s_WorldDefaultFetched = false;
InstanceId s_WorldDefaultFont = 0;
DefaultTextFontLookup s_DefaultFontLookup = nullptr;

Font* LookUpBuiltinDefaultFont()
{
    BuiltinResourceTable* table = GetBuiltinResourceTable();
    SceneObject* found =
        table ? table->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName) : nullptr;
    // The cast of a null pointer is null, so a missing table, a missing resource and a resource of
    // another type all end as null.
    return dynamic_cast<Font*>(found);
}

// Floors instead of truncating, so negative coordinates round in the same direction as positive
// ones and a text does not jump when it crosses zero.
float RoundToPixel(float v)
{
    return std::floor(v + kTextRounding);
}

// Resolved by the type registry's class check, cheaper than a dynamic cast on
// the per-frame path.
template <class T> T* ResolveAs(InstanceId id)
{
    SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
    // The static cast is valid only because the class check comes first; an id of another type
    // gives null.
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

Material* ResolveMaterial(InstanceId id)
{
    return ResolveAs<Material>(id);
}

Font* ResolveFont(InstanceId id)
{
    return ResolveAs<Font>(id);
}

// Null for an element without an entity; the callers then use position 0 and scale 1.
Transform* TransformOfElement(const Component& element)
{
    Entity* entity = element.GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}
} // namespace

// Tries the remembered id first. When that no longer resolves to a font, the look-up runs again,
// so a default font that has gone away is replaced on the next call.
Font* GetDefaultTextFont()
{
    if (Font* known = ResolveFont(s_DefaultFont))
        return known;
    s_DefaultFont = 0;
    Font* found = s_DefaultFontLookup ? s_DefaultFontLookup() : LookUpBuiltinDefaultFont();
    if (found == nullptr)
    {
        LogMessage("The built-in default font is missing: texts without a font of their own are not drawn.",
                   0, __FILE__, __LINE__, 4);
        return nullptr;
    }
    s_DefaultFont = found->GetInstanceId();
    return found;
}

Font* GetDefaultTextFontOnce()
{
    if (!s_WorldDefaultFetched)
    {
        // Set before the look-up, so a failed one is remembered too: later calls return null
        // without searching until ForgetScreenTextDefaultFont runs.
        s_WorldDefaultFetched = true;
        Font* found = s_DefaultFontLookup ? s_DefaultFontLookup() : LookUpBuiltinDefaultFont();
        s_WorldDefaultFont = found ? found->GetInstanceId() : 0;
    }
    return ResolveFont(s_WorldDefaultFont);
}

void ForgetScreenTextDefaultFont()
{
    s_DefaultFont = 0;
    s_WorldDefaultFetched = false;
    s_WorldDefaultFont = 0;
}

void SetDefaultTextFontLookup(DefaultTextFontLookup lookup)
{
    s_DefaultFontLookup = lookup;
    // Without this, a font found through the previous look-up would still be returned.
    ForgetScreenTextDefaultFont();
}

// A failed conversion leaves the output empty, so callers lay out no text instead of a partial
// one.
void TextToUtf16(const String& text, DynamicArray<uint16_t>& out)
{
    if (!StringToUtf16Array(text, out))
        out.Free();
}

CachedTextMesh* GetTextElementLayout(const String& text, FontData* fontData,
                                     const TextElementSettings& element)
{
    DynamicArray<uint16_t> units(kTextUtf16Category);
    TextToUtf16(text, units);
    CachedTextSettings settings;
    settings.anchor = element.anchor;
    settings.alignment = element.alignment;
    // One line per line break, at the font's own pixel scale.
    settings.wrapWidth = 0.0f;
    settings.tabSize = element.tabSize;
    settings.lineSpacing = element.lineSpacing;
    settings.richText = element.richText;
    settings.pixelCorrect = element.pixelCorrect;
    settings.color = element.color;
    settings.pixelScale = kTextUnit;
    settings.fontSize = element.fontSize;
    settings.style = element.style;
    return GetCachedTextMesh(units.data(), int32_t(units.size()), fontData, settings);
}

// Asks the layout for the anchor's position, then undoes the alignment shift. With a width of 100,
// alignment 2 moves the block right by the full 100; alignment 1 moves it by the width times
// kTextRounding, snapped to a whole pixel for pixel-correct text. Other alignments need no shift.
Vector2 GetTextBlockOrigin(const CachedTextMesh& cached, int32_t alignment, bool pixelCorrect)
{
    const float* rect = cached.GetTextRect();
    const float w = rect[2], h = rect[3];
    Vector2 block = cached.GetAnchoredPosition(0.0f, 0.0f, -w, kTextBlockHeightFactor * h);
    // The cache aligns the lines around x = 0: move them so that the block
    // starts at its left edge.
    if (alignment == 1)
    {
        const float half = w * kTextRounding;
        block.x += pixelCorrect ? RoundToPixel(half) : half;
    }
    else if (alignment == 2)
        block.x += w;
    return block;
}

ScreenText::ScreenText(MemoryCategory category, int32_t creationMode) : ScreenElement(category, creationMode)
{
}

ScreenText::~ScreenText() = default;

void ScreenText::Reset()
{
    Super::Reset();
    m_Alignment = 0;
    m_Anchor = 0;
    m_LineSpacing = kTextUnit;
    m_TabSize = kDefaultTextTabSize;
    m_PixelCorrect = 1;
    m_PixelOffset = Vector2(0.0f, 0.0f);
}

// Looks at the font alone, which is enough for measuring; drawing goes through GetFontAndMaterial
// because it needs the pair.
Font* ScreenText::GetFont() const
{
    if (Font* font = ResolveFont(m_Font))
        return font;
    return GetDefaultTextFont();
}

void ScreenText::GetFontAndMaterial(Font*& font, Material*& material) const
{
    // The element's own font and material as resolved last, while no object
    // came or went and no reference changed.
    const uint64_t objects = GetObjectMapChangeCount();
    // The order of these tests matters: the kept font pointer may be dereferenced for its material
    // only after the change count has shown that no object went away since it was stored.
    if (m_Resolved.font != nullptr && m_Resolved.objects == objects && m_Resolved.fontRef == m_Font &&
        m_Resolved.materialRef == m_Material && m_Resolved.fontMaterialRef == m_Resolved.font->GetMaterial())
    {
        font = m_Resolved.font;
        material = m_Resolved.material;
        return;
    }
    // Cleared first, so that the returns through the default font below leave nothing to reuse and
    // the next call resolves again.
    m_Resolved.font = nullptr;
    font = ResolveFont(m_Font);
    material = ResolveMaterial(m_Material);
    // The default font is needed in two cases: the element has no font, or neither the element nor
    // its font has a usable material.
    if (font == nullptr || (material == nullptr && ResolveMaterial(font->GetMaterial()) == nullptr))
    {
        // Read before GetDefaultTextFont, which sets s_DefaultFont; afterwards the font would look
        // known and the message about its missing material would not be logged.
        const bool known = ResolveFont(s_DefaultFont) != nullptr;
        Font* fallback = GetDefaultTextFont();
        if (fallback == nullptr)
        {
            font = nullptr;
            material = nullptr;
            return;
        }
        if (!known && ResolveMaterial(fallback->GetMaterial()) == nullptr)
        {
            LogMessage("The built-in default font has no material: texts that take it are not drawn.", 0,
                       __FILE__, __LINE__, 4, fallback);
            font = nullptr;
            material = nullptr;
            return;
        }
        // Only the missing half is taken from the default font: an element with a font but no
        // material keeps its font and borrows the material.
        if (font == nullptr)
            font = fallback;
        if (material == nullptr)
            material = ResolveMaterial(fallback->GetMaterial());
        return;
    }
    if (material == nullptr)
        material = ResolveMaterial(font->GetMaterial());
    // Stores the change count read before the look-ups, so an object that appeared during them
    // makes the next call resolve again.
    m_Resolved = ResolvedReferences{objects, m_Font, m_Material, font->GetMaterial(), font, material};
}

Material* ScreenText::GetMaterial() const
{
    Font* font = nullptr;
    Material* material = nullptr;
    GetFontAndMaterial(font, material);
    return material;
}

// Leaves the layout valid, as the material plays no part in it; GetFontAndMaterial notices the new
// id by itself.
void ScreenText::SetMaterial(Material* material)
{
    m_Material = material ? material->GetInstanceId() : 0;
}

CachedTextMesh* ScreenText::RequestLayout(Font& font, Vector2& block) const
{
    // A remembered null layout fails this test, so a request that gave nothing is repeated on the
    // next call.
    if (!m_LayoutStale && m_Layout != nullptr && m_LayoutFont == &font.GetFontData() &&
        m_LayoutGeneration == GetCachedTextMeshGeneration())
    {
        // This path bypasses the cache's look-up, so the use of the layout is reported to the
        // cache here.
        TouchCachedTextMesh(m_Layout);
        block = m_LayoutBlock;
        return m_Layout;
    }
    const TextElementSettings settings{m_Anchor,      m_Alignment,     m_TabSize,
                                       m_LineSpacing, m_RichText != 0, m_PixelCorrect != 0,
                                       m_Color,       m_FontSize,      m_FontStyle};
    CachedTextMesh* cached = GetTextElementLayout(m_Text, &font.GetFontData(), settings);
    if (cached != nullptr)
        block = GetTextBlockOrigin(*cached, m_Alignment, m_PixelCorrect != 0);
    m_Layout = cached;
    m_LayoutFont = &font.GetFontData();
    m_LayoutBlock = block;
    // Read after the request: a generation raised by the request itself must not make the layout
    // just returned look outdated.
    m_LayoutGeneration = GetCachedTextMeshGeneration();
    m_LayoutStale = false;
    return cached;
}

// Leaves before touching the device state when there is no text, font, material, device or mesh
// with vertices. Otherwise it sets projection and world matrix for one of two modes, viewport
// units or whole pixels, and draws the mesh once per material pass.
void ScreenText::Draw(const Rect& cameraRect, ShaderGlobalState* passContext)
{
    if (m_Text.empty())
        return;
    Font* font = nullptr;
    Material* material = nullptr;
    GetFontAndMaterial(font, material);
    GraphicsDevice* device = GetGraphicsDevice();
    if (font == nullptr || material == nullptr || device == nullptr)
        return;
    Vector2 block;
    CachedTextMesh* cached = RequestLayout(*font, block);
    Mesh* mesh = cached ? cached->GetMesh() : nullptr;
    if (mesh == nullptr || mesh->GetVertexCount() == 0)
        return;

    // Constructed before the first matrix is set and alive until the method ends, including the
    // return for a missing global state.
    MatrixStateScope matrices(*device);
    Transform* transform = TransformOfElement(*this);
    Vector3 p = transform ? transform->GetWorldPosition() : Vector3(0, 0, 0);
    Matrix4x4 world;
    Matrix4x4 projection;
    if (m_PixelCorrect == 0)
    {
        projection.SetOrtho(0.0f, kTextUnit, 0.0f, kTextUnit, kTextNegativeUnit, kScreenTextFarPlane);
        device->SetProjectionMatrix(projection);
        const Vector3 s = transform ? transform->GetApproxWorldScale() : Vector3(1, 1, 1);
        const float grid = font->GetFontData().gridScale;
        const float sx = grid * kScreenTextUnitsX * s.x;
        const float sy = grid * kScreenTextUnitsY * s.y;
        // The block offset is scaled and its y negated before it is added. As sy is negative, p.y
        // 0.5, sy -0.01 and block.y 10 give 0.6.
        world.SetTranslate(Vector3(p.x + sx * block.x, p.y - sy * block.y, 0.0f));
        world.Scale(Vector3(sx, sy, kTextUnit));
    }
    else
    {
        projection.SetOrtho(0.0f, cameraRect.width, 0.0f, cameraRect.height, k2DProjectionNear,
                            kRectProjectionFar);
        device->SetProjectionMatrix(projection);
        static const Matrix4x4 kIdentity = []
        {
            Matrix4x4 m;
            m.SetIdentity();
            return m;
        }();
        device->SetViewMatrix(kIdentity);
        // The offset is added before rounding, so a fractional offset still ends on a whole pixel.
        // A width of 800, p.x 0.5 and an offset of 3 make 403 before rounding.
        const Vector3 position(RoundToPixel(cameraRect.width * p.x + m_PixelOffset.x),
                               RoundToPixel(cameraRect.height * p.y + m_PixelOffset.y), 0.0f);
        // translate(position) . scale(U, N, U) . translate(block x, -block y, 0),
        // folded into one translation: the scale turns -block y into +block y.
        world.SetTranslate(
            Vector3(position.x + kTextUnit * block.x, position.y + kTextNegativeUnit * -block.y, 0.0f));
        world.Scale(Vector3(kTextUnit, kTextNegativeUnit, kTextUnit));
    }
    device->SetWorldMatrix(world);
    ShaderGlobalState* global = passContext ? passContext : GetShaderGlobalState();
    if (global == nullptr)
        return;
    const int32_t passes = material->GetPassCount();
    for (int32_t i = 0; i < passes; ++i)
    {
        const uint32_t* channels = material->ApplyPass(i, *global, 0, true);
        // A pass that yields no channels is skipped; the remaining passes are still drawn.
        if (channels == nullptr)
            continue;
        // The mask limits the pass to channels that the text mesh provides.
        DrawMeshImmediate(*channels & GetTextMeshChannelBinding(), *mesh, nullptr);
    }
}

// Repeats Draw's placement but returns pixels, and needs no material. Empty text, no font or no
// layout gives a zero rectangle.
Rect ScreenText::ComputeScreenRect(const Rect& cameraRect)
{
    Font* font = m_Text.empty() ? nullptr : GetFont();
    if (font == nullptr)
        return Rect(0, 0, 0, 0);
    Vector2 block;
    CachedTextMesh* cached = RequestLayout(*font, block);
    if (cached == nullptr)
        return Rect(0, 0, 0, 0);
    const float w = cached->GetTextRect()[2], h = cached->GetTextRect()[3];
    // Centred and right-aligned lines start left of x = 0 in the layout (the
    // text rectangle's x); the block's shift makes up for it, so the
    // rectangle starts where the drawn lines do.
    const float left = block.x + cached->GetTextRect()[0];
    DisplayManager* display = GetDisplayManager();
    // Both sides must be positive; otherwise width and height both come from the camera rectangle,
    // never one from each.
    const bool hasDisplay = display && display->GetWidth() > 0 && display->GetHeight() > 0;
    const float screenWidth = hasDisplay ? float(display->GetWidth()) : cameraRect.width;
    const float screenHeight = hasDisplay ? float(display->GetHeight()) : cameraRect.height;
    Transform* transform = TransformOfElement(*this);
    const Vector3 p = transform ? transform->GetWorldPosition() : Vector3(0, 0, 0);
    Rect r;
    if (m_PixelCorrect == 0)
    {
        const Vector3 s = transform ? transform->GetApproxWorldScale() : Vector3(1, 1, 1);
        const float grid = font->GetFontData().gridScale;
        const float sx = grid * kScreenTextUnitsX * s.x;
        const float sy = grid * kScreenTextUnitsY * s.y;
        // Viewport units become pixels by the screen size: sx 0.01, a width of 50 and a screen of
        // 800 give 400 pixels.
        r = Rect((sx * left + p.x) * screenWidth, (-block.y * sy + p.y) * screenHeight, sx * w * screenWidth,
                 sy * h * screenHeight);
    }
    else
    {
        const float px = RoundToPixel(screenWidth * p.x + m_PixelOffset.x);
        const float py = RoundToPixel(screenHeight * p.y + m_PixelOffset.y);
        r = Rect(left + px, py + kTextFlipY * -block.y, w, kTextFlipY * h);
    }
    // The vertical flip makes the height negative. Height -20 at y 100 becomes height 20 at y 80,
    // covering the same area.
    if (r.height < 0.0f)
    {
        r.height = -r.height;
        r.y -= r.height;
    }
    return r;
}

// Also hands ForgetScreenTextDefaultFont to the type registry, so it serves more than tests.
void RegisterScreenTextClass()
{
    RegisterClass<ScreenText>(
        {kScreenTextClassId, "ScreenText", "", false, false, nullptr, nullptr, &ForgetScreenTextDefaultFont});
}
