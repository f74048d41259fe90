/*
 * Draws a styled control from its ControlStyle: the background first, then any underline,
 * selection or cursor, then the text and image. The two entry points, DrawGuiStyle and
 * DrawGuiStyleWithTextState, settle the pixel rect and the StyleState once and hand both to the
 * step functions. Textured rects end in DrawRect and text in DrawStyleText, and both report to the
 * observer before they touch the device. The steps share the cached materials and the current GUI
 * clip matrix. A step that narrows the clip puts the visible rect back after drawing, because
 * later steps draw under whatever clip was set last.
 */
#include "ui/imgui/GuiStyleDrawing.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/screen/ScreenQuad.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture2D.h"
#include "object/ManagerTable.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "text/fonts/Font.h"
#include "text/layout/CachedTextMesh.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiShaders.h"
#include "ui/imgui/GuiState.h"
#include "ui/imgui/GuiStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
// Indexed by slot: 0 for textured rects, 1 for text, 2 for material A. Null means not made yet.
Material* s_Materials[3] = {};
GuiDrawObserver s_Observer = nullptr;
// What the text material's properties were last set to: a label drawn again
// with the same font leaves them, and the material's pass cache, as they are.
struct TextMaterialSetting
{
    const Material* material = nullptr;
    const MaterialState* properties = nullptr;
    InstanceId texture = 0;
};
// Compared in DrawStyleText and cleared together with s_Materials, since it holds a raw pointer to
// the text material.
TextMaterialSetting s_TextSetting;

// Returns the cached material of a slot or makes it from its shader. A missing shader leaves the
// slot null, so the lookup runs again on the next call and can succeed once the shader is
// available.
Material* MaterialFor(int32_t slot, const char* shaderName)
{
    if (s_Materials[slot] != nullptr)
        return s_Materials[slot];
    GraphicsOptions* options = GetGraphicsOptions();
    Shader* shader = options ? options->FindShader(shaderName) : nullptr;
    // The player's own GUI shaders come from the built-in resources file.
    ObjectStore* store = shader == nullptr ? GetObjectStore() : nullptr;
    if (store != nullptr)
    {
        // The slot is added to the first local id, so the slot numbers must keep the order of the
        // GUI shaders in the built-in resources file.
        shader = FindOrLoadShader(store->GetInstanceId(kBuiltinResourcesFileName, kGuiBuiltinShaderFirstLocalId + slot));
        if (shader != nullptr && shader->IsWaitingToBeBuilt())
            shader->EnsureBuilt();
    }
    if (shader == nullptr)
        return nullptr;
    s_Materials[slot] = CreateMaterialForShader(shader, kBuiltinMaterialVisibility);
    GetClipTexture();
    return s_Materials[slot];
}

// Gives null for id 0, for an id that no longer resolves and for an object of another type. The
// type check must come before the static_cast.
Texture* ResolveTexture(InstanceId id)
{
    SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
    return object && object->IsDerivedFrom(Texture::GetClassTypeInfo()) ? static_cast<Texture*>(object) : nullptr;
}

// Component by component. The output may be one of the inputs, since element i is written only
// after both elements i are read; DrawStyleUnderline depends on this.
void Multiply(float out[4], const float a[4], const float b[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] * b[i];
}

// The three tints of a state: background, content and the look's text.
struct Tints
{
    float background[4];
    float content[4];
    float text[4];
};
// Text goes through the content tint: with alphas of 0.5 for colour, 0.5 for contentColour and 1
// for textColour, content and text both get 0.25.
Tints MakeTints(const GuiState& state, const StyleState& look)
{
    Tints t;
    Multiply(t.background, state.colour, state.backgroundColour);
    Multiply(t.content, state.colour, state.contentColour);
    Multiply(t.text, look.textColour, t.content);
    // A disabled GUI fades alpha only. This must follow the products above: scaling content before
    // text is derived from it would fade the text twice.
    if (state.enabled == 0)
    {
        t.background[3] *= kGuiCentring;
        t.content[3] *= kGuiCentring;
        t.text[3] *= kGuiCentring;
    }
    return t;
}

// One collapsed side is enough, and negative sizes count as empty too.
bool IsEmpty(const GuiRect& r)
{
    return r.width <= kGuiEmptySize || r.height <= kGuiEmptySize;
}

// Rects that don't overlap give a zero size, not a negative one: x 0 width 10 against x 20 width 5
// has left 20 and right 10, so the width is 0.
GuiRect Intersect(const GuiRect& a, const GuiRect& b)
{
    const float left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const float right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

// The observer is told before the null checks, so a rect is recorded even with no device, material
// or texture (texture id 0 then). Borders run left, right, top, bottom.
void DrawRect(const GuiRect& rect, Texture* texture, const float tint[4], const int32_t borders[4])
{
    const uint32_t packed = PackGuiColour(tint);
    if (s_Observer)
    {
        GuiDrawRecord record;
        record.rect = rect;
        record.texture = texture ? texture->GetInstanceId() : 0;
        record.tint = packed;
        std::copy(borders, borders + 4, record.borders);
        s_Observer(record);
    }
    Material* material = GetGuiTextureMaterial();
    if (texture == nullptr || material == nullptr || GetGraphicsDevice() == nullptr)
        return;
    // Unpacked from the same value the observer received, so the recorded tint is the one drawn.
    const uint8_t colour[4] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16), uint8_t(packed >> 24)};
    DrawTextureWithBorders(Rect(rect.x, rect.y, rect.width, rect.height), texture, borders[0], borders[1], borders[2],
                           borders[3], colour, material, -1);
}

// For solid bars such as cursors, selections and underlines: the tint over the built-in default
// texture, without borders.
void DrawPlainRect(const GuiRect& rect, const float tint[4])
{
    const int32_t none[4] = {};
    DrawRect(rect, GetBuiltinDefaultTexture(), tint, none);
}

// The content rect for selections and underlines: cut to the visible rect and
// moved by the offsets when the style clips, with the clip matrix set from it.
GuiRect BeginTextDecoration(const ControlStyle& style, GuiState& state, const GuiRect& rect)
{
    // This clip stays in force when the style doesn't clip. The returned rect is more than a clip:
    // its left and right edges are also where multi-line selections and underlines begin and end.
    const GuiRect& visible = state.clipStack.GetVisibleRect();
    SetGuiClipMatrix(visible);
    GuiRect content = StyleContentRect(style, rect);
    if (style.clipping != 0)
    {
        content = Intersect(content, visible);
        content.x += style.contentOffset[0] + style.clipOffset[0];
        content.y += style.contentOffset[1] + style.clipOffset[1];
        SetGuiClipMatrix(content);
    }
    return content;
}

// Call with the same style as BeginTextDecoration; only a clipping style changed the matrix and
// needs it put back.
void EndTextDecoration(const ControlStyle& style, GuiState& state)
{
    if (style.clipping != 0)
        SetGuiClipMatrix(state.clipStack.GetVisibleRect());
}

// The cursor position with the style's clipOffset taken off: a position of x 50 with a clipOffset
// of 10 gives 40.
GuiPoint CursorAt(const ControlStyle& style, const GuiRect& rect, const ControlContent& content, int32_t index)
{
    const GuiPoint p = GetStyleCursorPixelPosition(style, rect, content, index);
    return {p.x - style.clipOffset[0], p.y - style.clipOffset[1]};
}

// A nonzero fixed size replaces the rect's own. The two modes differ in where the far edge lands:
// if kGuiRounding is 0.5, x 10.4 with width 20.4 gives width 20 when sizes are rounded alone, but
// 21 when the right edge 30.8 is rounded to 31. The second mode lets a neighbour that starts at
// 30.8 meet this rect without a gap.
GuiRect DrawRectOf(const ControlStyle& style, const GuiRect& rect, bool roundSizesAlone)
{
    const float w = style.fixedWidth != 0.0f ? style.fixedWidth : rect.width;
    const float h = style.fixedHeight != 0.0f ? style.fixedHeight : rect.height;
    const float x = RoundGui(rect.x), y = RoundGui(rect.y);
    if (roundSizesAlone)
        return {x, y, RoundGui(w), RoundGui(h)};
    return {x, y, RoundGui(rect.x + w) - x, RoundGui(rect.y + h) - y};
}
} // namespace

// Holds one observer at a time: a new one replaces the last, and null turns reporting off.
void SetGuiDrawObserver(GuiDrawObserver observer)
{
    s_Observer = observer;
}

Material* GetGuiTextureMaterial()
{
    return MaterialFor(0, kGuiTextureShaderName);
}

Material* GetGuiTextMaterial()
{
    return MaterialFor(1, kGuiTextShaderName);
}

Material* GetGuiMaterialA()
{
    return MaterialFor(2, kGuiMaterialAShaderName);
}

// The text setting has to go too: a later material could be given the old one's address and be
// taken for one whose properties are already set.
void ForgetGuiMaterials()
{
    std::fill(std::begin(s_Materials), std::end(s_Materials), nullptr);
    s_TextSetting = TextMaterialSetting{};
}

void DrawGuiTextureWithBorders(const float tint[4], const GuiRect& rect, Texture* texture, int32_t left, int32_t right,
                               int32_t top, int32_t bottom)
{
    const int32_t borders[4] = {left, right, top, bottom};
    DrawRect(rect, texture, tint, borders);
}

// Sets the clip matrix even when there is no background to draw. Overflow grows the rect outwards:
// x 10 and width 100 with overflow left 3 and right 4 draws at x 7 with width 107.
void DrawStyleBackground(const ControlStyle& style, GuiState& state, const GuiRect& rect, const StyleState& look)
{
    SetGuiClipMatrix(state.clipStack.GetVisibleRect());
    Texture* texture = ResolveTexture(look.background);
    if (texture == nullptr)
        return;
    const EdgeOffsets& o = style.overflow;
    const float left = rect.x - float(o.left), top = rect.y - float(o.top);
    const float right = rect.x + rect.width + float(o.right), bottom = rect.y + rect.height + float(o.bottom);
    const Tints tints = MakeTints(state, look);
    DrawGuiTextureWithBorders(tints.background, {left, top, right - left, bottom - top}, texture, style.border.left,
                              style.border.right, style.border.top, style.border.bottom);
}

// Sets no clip itself, so the caller must have set the clip matrix first.
void DrawStyleText(const ControlStyle& style, const GuiRect& textRect, CachedTextMesh& mesh)
{
    const Vector2 at = mesh.GetAnchoredPosition(textRect.x, textRect.y, textRect.width, textRect.height);
    if (s_Observer)
    {
        GuiDrawRecord record;
        record.kind = GuiDrawRecord::kText;
        record.rect = {at.x, at.y, mesh.GetTextRect()[2], mesh.GetTextRect()[3]};
        const PackedColor c = mesh.GetSettings().color;
        // Taken from the mesh's settings because the colour is part of the mesh, not of the
        // material.
        record.tint = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
        s_Observer(record);
    }
    Material* material = GetGuiTextMaterial();
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* global = GetShaderGlobalState();
    Mesh* drawn = mesh.GetMesh();
    if (material == nullptr || device == nullptr || global == nullptr || drawn == nullptr)
        return;
    Font* font = GetStyleFont(style);
    const InstanceId fontTexture = font ? font->GetTexture() : 0;
    const MaterialState* properties = material->GetState();
    // Properties are left alone only when the material, its state object and a nonzero font
    // texture match the last call and the state is still built. A font texture of 0 sets them
    // every time.
    if (s_TextSetting.material != material || s_TextSetting.properties != properties || properties == nullptr ||
        !properties->IsBuilt() || s_TextSetting.texture != fontTexture || fontTexture == 0)
    {
        PrepareMaterialProperties(*material);
        // Kept between calls: every label of every repaint sets them.
        static int32_t s_Colour = ShaderPropertyName::kNone;
        static int32_t s_MainTexture = ShaderPropertyName::kNone;
        // The vertices carry the text colour.
        material->SetVector(CachedGuiPropertyId(s_Colour, kGuiColourProperty),
                            Vector4(kGuiUnit, kGuiUnit, kGuiUnit, kGuiUnit));
        if (font != nullptr)
            material->SetTexture(CachedGuiPropertyId(s_MainTexture, kGuiMainTextureProperty),
                                 ObjectRef::Get(fontTexture));
        // The state is read again here, because the setters may have left a different one from
        // that read above.
        s_TextSetting = {material, material->GetState(), fontTexture};
    }
    MatrixStateScope matrices(*device);
    Matrix4x4 view;
    // The mesh is placed through the view matrix, so a cached mesh can be drawn at another
    // position without being rebuilt.
    view.SetTranslate(Vector3(at.x, at.y, 0.0f));
    device->SetViewMatrix(view);
    const int32_t passes = material->GetPassCount();
    for (int32_t i = 0; i < passes; ++i)
    {
        const uint32_t* channels = material->ApplyPass(i, *global, 0, true);
        // The pass's channels are masked with the text mesh's binding, leaving only those in both.
        // A pass that gives no channels is skipped.
        if (channels != nullptr)
            DrawMeshImmediate(*channels & GetTextMeshChannelBinding(), *drawn, nullptr);
    }
}

// Measures text and image, lays them out as one block inside the padding, picks the clip, then
// draws the text and after it the image.
void DrawStyleContent(const ControlStyle& style, GuiState& state, const GuiRect& rect, const ControlContent& content,
                      const StyleState& look)
{
    const Tints tints = MakeTints(state, look);
    CachedTextMesh* mesh = nullptr;
    GuiPoint textSize;
    if (style.imagePosition != kImageOnly && !content.text.empty())
    {
        // The tint is packed into the mesh request, so the disabled fade and the GUI colours must
        // already be in it.
        mesh = GetStyleTextMeshWithColour(style, rect, content, PackGuiColour(tints.text));
        if (mesh)
            textSize = {mesh->GetTextRect()[2], mesh->GetTextRect()[3]};
    }
    Texture* image = style.imagePosition != kTextOnly ? ResolveTexture(content.image) : nullptr;
    const GuiPoint imageSize = image ? GuiPoint{float(image->GetDataWidth()), float(image->GetDataHeight())}
                                     : GuiPoint{};
    const GuiRect inner = StyleContentRect(style, rect);
    const StyleContentLayout layout =
        LayoutStyleContent(inner, imageSize, textSize, style.imagePosition, style.alignment,
                           {style.contentOffset[0], style.contentOffset[1]});
    const GuiRect& visible = state.clipStack.GetVisibleRect();
    bool clipped = false;
    // The narrower clip is used only when the block outgrows the padded rect on some axis: a 140
    // by 16 block in a 100 by 20 rect is clipped, a 90 by 16 one is not.
    if (style.clipping != 0 && (layout.block.x > inner.width || layout.block.y > inner.height))
    {
        GuiRect window = inner;
        window.x += style.contentOffset[0] + style.clipOffset[0];
        window.y += style.contentOffset[1] + style.clipOffset[1];
        // Cut after the move, so offsets can't push the window outside the visible rect. An empty
        // result means neither text nor image is drawn.
        window = Intersect(window, visible);
        if (window.width <= 0.0f || window.height <= 0.0f)
            return;
        SetGuiClipMatrix(window);
        clipped = true;
    }
    else
        SetGuiClipMatrix(visible);
    if (!IsEmpty(layout.text) && mesh != nullptr)
        DrawStyleText(style, layout.text, *mesh);
    if (!IsEmpty(layout.image))
    {
        const int32_t none[4] = {};
        // Images take the content tint, without the look's text colour.
        DrawRect(layout.image, image, tints.content, none);
    }
    if (clipped)
        SetGuiClipMatrix(visible);
}

// Draws one bar, kGuiUnit wide and a line high, under the clip already in force. Unlike
// DrawStyleSelection it doesn't set one. Nothing is drawn while the GUI is disabled.
void DrawStyleCursor(const ControlStyle& style, GuiState& state, const GuiRect& rect, const ControlContent& content,
                     int32_t index, const float colour[4])
{
    if (state.enabled == 0)
        return;
    const GuiPoint p = CursorAt(style, rect, content, index);
    float tint[4];
    Multiply(tint, state.colour, colour);
    DrawPlainRect({p.x, p.y, kGuiUnit, GetStyleLineHeight(style)}, tint);
}

// Equal indices draw a cursor, different ones a highlight; they may come in either order.
void DrawStyleSelection(const ControlStyle& style, GuiState& state, const GuiRect& rect,
                        const ControlContent& content, int32_t first, int32_t last, const float cursorColour[4],
                        const float selectionColour[4])
{
    if (state.enabled == 0)
        return;
    const GuiRect cr = BeginTextDecoration(style, state, rect);
    const float lh = GetStyleLineHeight(style);
    if (first == last)
    {
        GuiPoint p = CursorAt(style, rect, content, first);
        // A cursor after the last character can land on or past the right edge, so it is pulled
        // back by kGuiUnit to stay in view.
        if (uint32_t(first) == content.text.length && p.x >= rect.x + rect.width)
            p.x -= kGuiUnit;
        float tint[4];
        Multiply(tint, state.colour, cursorColour);
        DrawPlainRect({p.x, p.y, kGuiUnit, lh}, tint);
    }
    else
    {
        const int32_t a = std::min(first, last), b = std::max(first, last);
        float tint[4];
        Multiply(tint, state.colour, selectionColour);
        const GuiPoint p = CursorAt(style, rect, content, a);
        const GuiPoint q = CursorAt(style, rect, content, b);
        if (p.y == q.y)
            DrawPlainRect({p.x, p.y, q.x - p.x + kGuiUnit, lh}, tint);
        else
        {
            // Three parts: the first line from p to the right edge, a full-width block for the
            // lines between, and the last line up to q. With line height 16, p.y 0 and q.y 48, the
            // block starts at 16 and is 32 high; for adjacent lines its height is 0.
            DrawPlainRect({p.x, p.y, cr.x + cr.width - p.x, lh}, tint);
            DrawPlainRect({cr.x, p.y + lh, cr.width, q.y - p.y - lh}, tint);
            // A range ending at the very start of a line would otherwise leave a sliver kGuiUnit
            // wide there.
            if (q.x != cr.x)
                DrawPlainRect({cr.x, q.y, q.x - cr.x + kGuiUnit, lh}, tint);
        }
    }
    EndTextDecoration(style, state);
}

void DrawStyleUnderline(const ControlStyle& style, GuiState& state, const GuiRect& rect,
                        const ControlContent& content, int32_t first, int32_t last, const StyleState& look)
{
    if (state.enabled == 0)
        return;
    const GuiRect cr = BeginTextDecoration(style, state, rect);
    float tint[4];
    Multiply(tint, look.textColour, state.colour);
    // Gives the same product as the text tint in MakeTints; the disabled fade isn't needed, as a
    // disabled GUI has already returned.
    Multiply(tint, tint, state.contentColour);
    const int32_t a = std::min(first, last), b = std::max(first, last);
    const GuiPoint p = CursorAt(style, rect, content, a);
    const GuiPoint q = CursorAt(style, rect, content, b);
    const float lh = GetStyleLineHeight(style);
    const float thickness = std::max(lh * kGuiUnderlineThickness, kGuiUnit);
    // Puts the bar's lower edge at 0.95 of the line height whatever its thickness: a line height
    // of 20 gives thickness 1.6 and offset 17.4, ending at 19.
    const float offset = lh * kGuiUnderlineOffset - thickness;
    float x = p.x, y = p.y;
    // One rect per line; a zero line height cannot advance.
    while (lh > 0.0f && q.y - kGuiLineSlack > y)
    {
        DrawPlainRect({x, y + offset, cr.x + cr.width - x + kGuiUnit, thickness}, tint);
        // Steps by whole units, so y can pass q.y slightly: with line height 15.2 and the end one
        // line down, y goes from 0 to 16 and the loop stops.
        y += std::ceil(lh);
        x = cr.x;
    }
    // The last line, or the only one, ends at the end index instead of the right edge.
    DrawPlainRect({x, y + offset, q.x - x + kGuiUnit, thickness}, tint);
    EndTextDecoration(style, state);
}

void DrawGuiStyle(const ControlStyle* style, GuiState& state, const GuiRect& rect, const ControlContent& content,
                  const GuiStyleDrawFlags& flags)
{
    if (style == nullptr)
        return;
    const GuiRect r = DrawRectOf(*style, rect, false);
    // Culled only vertically: a control beside the visible area still draws.
    const GuiRect& visible = state.clipStack.GetVisibleRect();
    // Strict comparisons: a control that just touches the visible area still draws. The clip
    // matrix is set even for a culled control, as drawing it would have done.
    if (r.y + r.height < visible.y || r.y > visible.y + visible.height)
    {
        SetGuiClipMatrix(visible);
        return;
    }
    // Hover counts only while the shared state allows it; DrawGuiStyleWithTextState takes the flag
    // as given.
    const bool hover = flags.hover && state.shared != nullptr && state.shared->hoverAllowed != 0;
    const StyleState& look = SelectStyleState(*style, state, hover, flags.active, flags.on, flags.keyboard);
    DrawStyleBackground(*style, state, r, look);
    DrawStyleContent(*style, state, r, content, look);
}

// Underline and selection go between background and content, so the glyphs stay on top of the
// highlight. They are drawn only with keyboard focus, and there is no vertical culling here.
void DrawGuiStyleWithTextState(const ControlStyle* style, GuiState& state, const GuiRect& rect,
                               const ControlContent& content, const GuiStyleDrawFlags& flags,
                               const GuiTextStateDraw& text)
{
    if (style == nullptr)
        return;
    const GuiRect r = DrawRectOf(*style, rect, true);
    const StyleState& look = SelectStyleState(*style, state, flags.hover, flags.active, flags.on, flags.keyboard);
    DrawStyleBackground(*style, state, r, look);
    if (flags.keyboard)
    {
        int32_t first = text.firstIndex;
        if (text.drawUnderline)
        {
            DrawStyleUnderline(*style, state, r, content, first, text.lastIndex, look);
            // Collapses the range so that the underlined text gets a cursor at its end instead of
            // a highlight: indices 3 and 7 underline 3 to 7, then draw the cursor at 7.
            first = text.lastIndex;
        }
        DrawStyleSelection(*style, state, r, content, first, text.lastIndex, text.cursorColour,
                           text.selectionColour);
    }
    DrawStyleContent(*style, state, r, content, look);
}
