/*
 * Measures and lays out styled GUI content: it picks a style's state, resolves its font, sizes
 * image and text together and places both in a rect. Textures, fonts and skins are held as
 * instance ids and resolved at each use, so one that no longer resolves counts as missing. The
 * measuring and cursor functions get their text through GetStyleTextMesh, or straight from
 * GetStyleTextLayout, which asks the text cache for a mesh. Scale and tint come from the current
 * display's GuiState when there is one, so results depend on the display stack.
 */
#include "ui/imgui/GuiStyle.h"

#include "app/ModuleInterfaces.h"
#include "gfx/textures/Texture.h"
#include "math/Color.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "text/fonts/Font.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/ScreenText.h"
#include "ui/imgui/GuiBuiltinSkin.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiState.h"

#include <algorithm>

namespace
{
// Kept as an id, not a pointer, so a font that has gone away makes GetStyleFont move on to the
// default.
InstanceId s_SkinFont = 0;
InstanceId s_BuiltinSkins[kGuiBuiltinSkinSlots] = {};
// The skin of the built-in resources file, loaded on first use.
InstanceId LookUpBuiltinGuiSkin()
{
    ObjectStore* store = GetObjectStore();
    if (store == nullptr)
        return 0;
    // The skin's stored fields name its script, font and textures: they are
    // loaded with it, since a read may not ask for objects not yet loaded.
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    ids.PushBack(store->GetInstanceId(kBuiltinResourcesFileName, kGuiBuiltinSkinScriptLocalId));
    for (int32_t i = 0; i < kGuiBuiltinFontObjectCount; ++i)
        ids.PushBack(store->GetInstanceId(kBuiltinResourcesFileName, kGuiBuiltinFontObjectsFirstLocalId + i));
    for (int32_t i = 0; i < kGuiBuiltinSkinTextureCount; ++i)
        ids.PushBack(store->GetInstanceId(kBuiltinResourcesFileName, kGuiBuiltinSkinTextureFirstLocalId + i));
    const InstanceId id = store->GetInstanceId(kBuiltinResourcesFileName, kGuiBuiltinSkinLocalId);
    ids.PushBack(id);
    // One call loads the whole list, in which the skin's id comes last, after the objects it
    // refers to.
    store->LoadObjects(ids.data(), int32_t(ids.size()), nullptr);
    // An id alone doesn't prove that the load worked, so it is returned only if it resolves; 0
    // makes GetGuiBuiltinSkin try again at its next request.
    return id != 0 && ResolveObjectId(id) != nullptr ? id : 0;
}

GuiSkinLookup s_SkinLookup = &LookUpBuiltinGuiSkin;

// Null for id 0, for an object that isn't found and for one of another type, so callers need a
// single check.
template <class T> T* Resolve(InstanceId id)
{
    SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

float Clamp01(float v)
{
    return std::clamp(v, 0.0f, kGuiUnit);
}

// Views the same 16-bit units under the type the text calls take. Nothing is copied, so the
// characters must outlive the call.
const uint16_t* Units(GuiTextView text)
{
    return reinterpret_cast<const uint16_t*>(text.chars);
}

// The image of a content as the image position lets it count.
GuiPoint ContentImageSize(const ControlStyle& style, const ControlContent& content)
{
    if (style.imagePosition == kTextOnly)
        return {};
    return GetGuiTextureSize(content.image);
}

// An image beside or above text under a maximum size: limited by the height
// when only that is exceeded, or when both are and the width leaves more room,
// else by the width; the limited side becomes the given room, the other keeps
// the image's proportions.
GuiPoint FitConstrainedImage(float iw, float ih, float mw, float mh, bool overHeight, bool overWidth,
                             float heightRoom, float widthRoom)
{
    // For example, a 200 by 100 image with no text beside it, under a maximum of 100 by 80, is too
    // wide and may be too high as well. The width allows a factor of 0.5 and the height 0.8, so
    // the width limits and the result is 100 by 50. Callers pass sizes above zero on the side they
    // tested, and a maximum of 0 never sets an over flag.
    int limit = 0; // 1 by height, 2 by width
    if (overHeight)
        limit = mw > 0.0f && overWidth ? (mw / iw > mh / ih ? 1 : 2) : 1;
    else if (overWidth)
        limit = 2;
    if (limit == 1)
        return {heightRoom / ih * iw, heightRoom};
    if (limit == 2)
        return {widthRoom, widthRoom / iw * ih};
    return {iw, ih};
}

float TextureWidth(InstanceId texture)
{
    return GetGuiTextureSize(texture).x;
}
} // namespace

// A missing texture measures 0 by 0, and the layout code below takes a width of 0 to mean that
// there is no image.
GuiPoint GetGuiTextureSize(InstanceId texture)
{
    Texture* found = Resolve<Texture>(texture);
    if (found == nullptr)
        return {};
    return {float(found->GetDataWidth()), float(found->GetDataHeight())};
}

bool IsGuiTextureUsable(InstanceId texture)
{
    return Resolve<Texture>(texture) != nullptr;
}

uint32_t PackGuiColour(const float colour[4])
{
    // Red is the lowest byte and alpha the highest; GetStyleTextLayout unpacks in the same order,
    // so the two must change together.
    return uint32_t(FloatToByte(colour[0])) | uint32_t(FloatToByte(colour[1])) << 8 |
           uint32_t(FloatToByte(colour[2])) << 16 | uint32_t(FloatToByte(colour[3])) << 24;
}

// Later tests override earlier ones: hover, then keyboard focus, then pressed, then disabled. A
// look counts only if its background texture resolves, so a style that sets just a text colour for
// hover doesn't get a hover look. The offsets 1, 2 and 3 from the base rely on the order of the
// states: hover, active, focused.
const StyleState& SelectStyleState(const ControlStyle& style, const GuiState& state, bool hover, bool active,
                                   bool on, bool keyboard)
{
    const int32_t base = on ? kStyleOnNormal : kStyleNormal;
    auto usable = [&](int32_t index) { return IsGuiTextureUsable(style.states[index].background); };
    const bool disabled = state.enabled == 0;
    int32_t candidate = -1;
    if (hover && usable(base + 1))
        candidate = base + 1;
    // A focused control without a focused background borrows the hover look, even when the pointer
    // is elsewhere.
    if (keyboard)
    {
        if (usable(base + 3))
            candidate = base + 3;
        else if (usable(base + 1))
            candidate = base + 1;
    }
    // Pressed shows only while the pointer is over the control, so dragging off it drops the
    // pressed look before the button is released.
    if (active && hover && usable(base + 2))
        candidate = base + 2;
    if (disabled)
        candidate = kStyleNormal;
    int32_t result = kStyleNormal;
    // An on control that is disabled, or has no usable candidate, takes the plain on look.
    if (on)
        result = candidate >= 0 && usable(candidate) && !disabled ? candidate : kStyleOnNormal;
    else if (candidate >= 0)
        result = candidate;
    // If even the chosen state has no background, the plain normal state is returned, for on
    // controls too, and its text colour comes with it.
    return usable(result) ? style.states[result] : style.states[kStyleNormal];
}

// Works in three steps: shrink the image to the room the text leaves, align the block of both
// parts in the rect, then place each part within the block. Take a 100 by 20 rect at the origin, a
// 40 by 40 image left of 30 by 16 text, and alignment 0. The scale is min(20/40, 70/40) = 0.5, the
// image becomes 20 by 20 and the block 50 by 20. A part that is absent or empty keeps its default
// rect.
StyleContentLayout LayoutStyleContent(const GuiRect& r, GuiPoint imageSize, GuiPoint textSize, int32_t imagePosition,
                                      int32_t alignment, GuiPoint offset)
{
    StyleContentLayout out;
    float iw = imageSize.x, ih = imageSize.y;
    const float tw = textSize.x, th = textSize.y;
    auto scale = [&](float s)
    {
        iw = RoundGui(s * iw);
        ih = RoundGui(ih * s);
    };
    GuiPoint block;
    switch (imagePosition)
    {
    // Text wider than the rect makes the second ratio negative; the clamp then turns the scale to
    // 0 and the image disappears instead of flipping.
    case kImageLeft:
        if (iw > 0.0f)
            scale(Clamp01(std::min(r.height / ih, (r.width - tw) / iw)));
        block = {tw + iw, std::max(th, ih)};
        break;
    case kImageAbove:
        if (iw > 0.0f)
            scale(Clamp01(std::min(r.width / iw, (r.height - th) / ih)));
        block = {std::max(tw, iw), th + ih};
        break;
    // No text is subtracted here, so only the upper limit is needed: the image may shrink but is
    // never enlarged.
    case kImageOnly:
        if (iw > 0.0f)
            scale(std::min(std::min(r.height / ih, r.width / iw), kGuiUnit));
        block = {iw, ih};
        break;
    case kTextOnly:
        block = {tw, th};
        break;
    default:
        break;
    }
    out.block = block;
    float fx = 0.0f, fy = 0.0f;
    // Alignments run row by row: the remainder by 3 gives the column and the quotient the row, so
    // 5 is the right column of the middle row. Any other value leaves both factors at 0, the top
    // left.
    if (alignment >= 0 && alignment <= 8)
    {
        const float factors[3] = {0.0f, kGuiAlignHalf, kGuiUnit};
        fx = factors[alignment % 3];
        fy = factors[alignment / 3];
    }
    // Nothing is clamped: a block larger than the rect sticks out on the side away from its
    // alignment. A block 120 wide, right-aligned in a rect 100 wide at x 0 without offset, starts
    // at -20.
    const float left = RoundGui((r.width - block.x) * fx + r.x + offset.x);
    const float top = RoundGui((r.height - block.y) * fy + r.y + offset.y);
    auto notEmpty = [](float w, float h) { return w > kGuiEmptySize && h > kGuiEmptySize; };
    switch (imagePosition)
    {
    case kImageLeft:
        if (iw > 0.0f)
            out.image = {left, (block.y - ih) * kGuiCentring + top, iw, ih};
        // The gap between image and text is added only when there is an image, and the block width
        // above doesn't include it.
        if (tw > 0.0f)
            out.text = {left + iw + (iw > 0.0f ? kGuiUnit : 0.0f), (block.y - th) * kGuiCentring + top, tw, th};
        break;
    // Each part is centred across the block by itself, and the text starts directly below the
    // scaled image, without a gap.
    case kImageAbove:
        if (notEmpty(iw, ih))
            out.image = {RoundGui((block.x - iw) * kGuiCentring + left), top, iw, ih};
        if (notEmpty(tw, th))
            out.text = {RoundGui((block.x - tw) * kGuiCentring + left), top + ih, tw, th};
        break;
    case kImageOnly:
        if (notEmpty(iw, ih))
            out.image = {RoundGui((block.x - iw) * kGuiCentring + left), top, iw, ih};
        break;
    case kTextOnly:
        if (notEmpty(tw, th))
            out.text = {left, top, tw, th};
        break;
    default:
        break;
    }
    return out;
}

// Padding is taken off without a lower limit: a rect 10 wide with 8 on both sides gives a width of
// -6.
GuiRect StyleContentRect(const ControlStyle& style, const GuiRect& r)
{
    const float left = r.x + float(style.padding.left);
    const float top = r.y + float(style.padding.top);
    const float right = r.x + r.width - float(style.padding.right);
    const float bottom = r.y + r.height - float(style.padding.bottom);
    return {left, top, right - left, bottom - top};
}

Font* GetGuiDefaultFont()
{
    // The built-in default font, cached; logged on every request while missing.
    return GetDefaultTextFont();
}

void SetGuiSkinFont(InstanceId font)
{
    s_SkinFont = font;
}

InstanceId GetGuiSkinFont()
{
    return s_SkinFont;
}

Font* GetStyleFont(const ControlStyle& style)
{
    // The style's own font wins, then the skin's, then the built-in default. The result can still
    // be null, so callers check it.
    if (Font* own = Resolve<Font>(style.font))
        return own;
    if (Font* skin = Resolve<Font>(s_SkinFont))
        return skin;
    return GetGuiDefaultFont();
}

void SetGuiBuiltinSkinLookup(GuiSkinLookup lookup)
{
    // A null lookup restores the built-in one. Clearing the slot makes the next request use the
    // new lookup instead of the cached skin.
    s_SkinLookup = lookup ? lookup : &LookUpBuiltinGuiSkin;
    s_BuiltinSkins[0] = 0;
}

InstanceId GetGuiBuiltinSkin(int32_t index)
{
    if (index < 0 || index >= kGuiBuiltinSkinSlots)
        return 0;
    // Only slot 0 is ever loaded; a destroyed skin is looked up again.
    if (index == 0 && (s_BuiltinSkins[0] == 0 || ObjectRef::Get(s_BuiltinSkins[0]) == nullptr))
        s_BuiltinSkins[0] = s_SkinLookup ? s_SkinLookup() : 0;
    // A slot other than 0 is valid to ask for but yields 0, as nothing here fills it.
    return s_BuiltinSkins[index];
}

InstanceId GetGuiDefaultSkin()
{
    return GetGuiBuiltinSkin(0);
}

CachedTextMesh* GetStyleTextLayout(const GuiRect& rect, const ControlContent& content, Font* font, int32_t alignment,
                                   bool wordWrap, bool richText, uint32_t packedColour, float pixelsPerPoint,
                                   int32_t fontSize, int32_t fontStyle, int32_t imagePosition)
{
    // Without the text module or a font there is no mesh; callers take null as text of no size.
    if (GetTextModule() == nullptr || font == nullptr)
        return nullptr;
    // Stays 0 when word wrap is off, whatever the width of the rect.
    float wrapWidth = 0.0f;
    if (wordWrap)
    {
        if (imagePosition == kImageOnly)
            return nullptr;
        wrapWidth = rect.width;
        const GuiPoint image = GetGuiTextureSize(content.image);
        // Text beside an image wraps in what the scaled image leaves. With a 200 by 20 rect and a
        // 40 by 40 image the scale is min(0.5, 5) = 0.5, so the text wraps at 180.
        // LayoutStyleContent also subtracts the text's width in its scale, which can't be known
        // here before wrapping.
        if (imagePosition == kImageLeft && image.x > 0.0f)
        {
            const float s = Clamp01(std::min(rect.height / image.y, rect.width / image.x));
            wrapWidth = rect.width - RoundGui(s * image.x);
        }
    }
    CachedTextSettings settings;
    settings.anchor = alignment;
    settings.alignment = kAlignmentFromAnchor;
    settings.wrapWidth = wrapWidth;
    settings.tabSize = kDefaultTextTabSize;
    settings.lineSpacing = kGuiUnit;
    settings.richText = richText;
    settings.pixelCorrect = true;
    settings.color = PackedColor(uint8_t(packedColour), uint8_t(packedColour >> 8), uint8_t(packedColour >> 16),
                                 uint8_t(packedColour >> 24));
    // Part of the settings handed to the cache, so the mesh is asked for at the scale of the
    // display whose event is running.
    settings.pixelScale = pixelsPerPoint;
    settings.fontSize = fontSize;
    settings.style = fontStyle;
    return GetCachedTextMesh(Units(content.text), int32_t(content.text.length), &font->GetFontData(), settings);
}

CachedTextMesh* GetStyleTextMeshWithColour(const ControlStyle& style, const GuiRect& rect,
                                           const ControlContent& content, uint32_t packedColour)
{
    // Outside any usable state the scale falls back to one unit, so text can be measured before
    // the states are made.
    GuiState* state = CurrentGuiState();
    const float pixelsPerPoint = state ? state->pixelsPerPoint : kGuiUnit;
    return GetStyleTextLayout(StyleContentRect(style, rect), content, GetStyleFont(style), style.alignment,
                              style.wordWrap != 0, style.richText != 0, packedColour, pixelsPerPoint, style.fontSize,
                              style.fontStyle, style.imagePosition);
}

CachedTextMesh* GetStyleTextMesh(const ControlStyle& style, const GuiRect& rect, const ControlContent& content)
{
    // Starts from the normal state's text colour whichever state is being drawn; a caller that
    // needs another colour passes it to GetStyleTextMeshWithColour.
    float colour[4];
    for (int i = 0; i < 4; ++i)
        colour[i] = style.states[kStyleNormal].textColour[i];
    if (GuiState* state = CurrentGuiState())
    {
        for (int i = 0; i < 4; ++i)
            colour[i] *= state->colour[i] * state->contentColour[i];
        // Disabled text only fades: alpha is scaled down while the colour channels stay as they
        // are.
        if (state->enabled == 0)
            colour[3] *= kGuiCentring;
    }
    return GetStyleTextMeshWithColour(style, rect, content, PackGuiColour(colour));
}

float GetStyleLineHeight(const ControlStyle& style)
{
    Font* font = GetStyleFont(style);
    if (font == nullptr)
        return 0.0f;
    // The font's line spacing is scaled by the size asked for. A font of size 16 with spacing 20,
    // used at 32, gives 40, provided the limit allows 32. A size of 0 on either side means the
    // font's own spacing, which also avoids a division by zero.
    const int32_t size = std::min(style.fontSize, kGuiLineHeightSizeLimit);
    if (size != 0 && font->fontSize != 0)
        return font->lineSpacing * float(size) / float(font->fontSize);
    return font->lineSpacing;
}

GuiPoint CalcStyleSizeWithConstraints(const ControlStyle& style, const ControlContent& content, GuiPoint maximum)
{
    // With both sides fixed nothing is measured, and padding isn't added, since fixed sizes
    // already cover the whole control.
    if (style.fixedWidth != 0.0f && style.fixedHeight != 0.0f)
        return {style.fixedWidth, style.fixedHeight};
    GuiPoint text;
    if (!content.text.empty() && style.imagePosition != kImageOnly)
    {
        // Measured against an empty rect, so the maximum limits the image below but never the
        // text.
        if (CachedTextMesh* mesh = GetStyleTextMesh(style, GuiRect{}, content))
            text = {mesh->GetTextRect()[2], mesh->GetTextRect()[3]};
    }
    const GuiPoint image = ContentImageSize(style, content);
    const float tw = text.x, th = text.y, iw = image.x, ih = image.y;
    const float mw = maximum.x, mh = maximum.y;
    GuiPoint size;
    switch (style.imagePosition)
    {
    // The width test counts text and image together, as they share the row, while the height test
    // looks at the image alone. The room handed over follows suit: the width loses the text, the
    // height only a margin.
    case kImageLeft:
    {
        GuiPoint fitted{iw, ih};
        if (iw > 0.0f)
            fitted = FitConstrainedImage(iw, ih, mw, mh, mh > 0.0f && ih > mh, mw > 0.0f && tw + iw > mw,
                                         mh - kGuiConstrainedMargin, mw - tw);
        size = {tw + fitted.x, std::max(fitted.y, th)};
        break;
    }
    // The mirror of the case above: here the text's height is shared and the width belongs to the
    // image alone.
    case kImageAbove:
    {
        GuiPoint fitted{iw, ih};
        if (ih > 0.0f)
            fitted = FitConstrainedImage(iw, ih, mw, mh, mh > 0.0f && th + ih > mh, mw > 0.0f && iw > mw, mh - th,
                                         mw - kGuiConstrainedMargin);
        size = {std::max(fitted.x, tw), th + fitted.y};
        break;
    }
    // The maximum has no effect on an image without text.
    case kImageOnly:
        size = {iw, ih};
        break;
    case kTextOnly:
        size = {tw, th};
        break;
    default:
        break;
    }
    // Empty content still gets the height of one line, so an empty text field doesn't collapse to
    // its padding.
    if (content.text.empty() && iw <= 0.0f && style.imagePosition != kImageOnly)
        size.y = GetStyleLineHeight(style);
    size.x += float(style.padding.left + style.padding.right);
    size.y += float(style.padding.top + style.padding.bottom);
    // A single fixed side replaces the measured one after padding was added, so padding doesn't
    // enlarge it.
    if (style.fixedWidth != 0.0f)
        size.x = style.fixedWidth;
    if (style.fixedHeight != 0.0f)
        size.y = style.fixedHeight;
    return size;
}

GuiPoint CalcStyleSize(const ControlStyle& style, const ControlContent& content)
{
    // A maximum of 0 by 0 means no limit on either side.
    return CalcStyleSizeWithConstraints(style, content, GuiPoint{});
}

float CalcStyleHeight(const ControlStyle& style, const ControlContent& content, float width)
{
    if (style.fixedHeight != 0.0f)
        return style.fixedHeight;
    // The image counts at its full height, not as scaled by LayoutStyleContent. It is read
    // whatever the image position, and the switch below leaves it out for text only.
    const float ih = GetGuiTextureSize(content.image).y;
    float th = 0.0f;
    // The width is that of the whole control, as GetStyleTextMesh takes the padding off itself:
    // 100 with 10 on both sides wraps at 80 when no image is beside the text.
    if (CachedTextMesh* mesh = GetStyleTextMesh(style, GuiRect{0.0f, 0.0f, width, kGuiMeasureHeight}, content))
        th = mesh->GetTextRect()[3];
    float height = 0.0f;
    switch (style.imagePosition)
    {
    case kImageLeft:
        height = std::max(ih, th);
        break;
    case kImageAbove:
        height = ih + th;
        break;
    case kImageOnly:
        height = ih;
        break;
    case kTextOnly:
        height = th;
        break;
    default:
        break;
    }
    return height + float(style.padding.top + style.padding.bottom);
}

GuiPoint CalcStyleMinMaxWidth(const ControlStyle& style, const ControlContent& content)
{
    // A fixed width leaves no range, so both ends are equal and padding isn't added.
    if (style.fixedWidth != kGuiEmptySize)
        return {style.fixedWidth, style.fixedWidth};
    float minimum = 0.0f, maximum = 0.0f;
    if (GetTextModule() != nullptr)
    {
        // Colour doesn't matter for measuring, so plain white is used and the state's tint stays
        // out of it.
        const float white[4] = {kGuiUnit, kGuiUnit, kGuiUnit, kGuiUnit};
        GuiState* state = CurrentGuiState();
        // Unwrapped: the widest the text can be.
        CachedTextMesh* mesh = GetStyleTextLayout(GuiRect{}, content, GetStyleFont(style), style.alignment, false,
                                                  style.richText != 0, PackGuiColour(white),
                                                  state ? state->pixelsPerPoint : kGuiUnit, style.fontSize,
                                                  style.fontStyle, style.imagePosition);
        const float w = mesh ? mesh->GetTextRect()[2] : 0.0f;
        maximum = w;
        // Wrapped text may be squeezed down to a fixed minimum, but text already narrower than
        // that keeps its own width. Without wrapping it can't shrink at all, so both ends are the
        // same.
        minimum = style.wordWrap ? std::min(w, kGuiWordWrapMinimum) : w;
    }
    const float iw = TextureWidth(content.image);
    if (iw > 0.0f)
    {
        // An image beside the text adds to both ends, one above it only widens them where it is
        // wider. With text 30 wide and an image of 20, the first gives 50 and the second stays at
        // 30.
        switch (style.imagePosition)
        {
        case kImageLeft:
            minimum += iw;
            maximum += iw;
            break;
        case kImageAbove:
            minimum = std::max(minimum, iw);
            maximum = std::max(maximum, iw);
            break;
        case kImageOnly:
            minimum = maximum = iw;
            break;
        default:
            break;
        }
    }
    const float padding = float(style.padding.left + style.padding.right);
    return {minimum + padding, maximum + padding};
}

GuiPoint GetStyleCursorPixelPosition(const ControlStyle& style, const GuiRect& rect, const ControlContent& content,
                                     int32_t index)
{
    CachedTextMesh* mesh = GetStyleTextMesh(style, rect, content);
    // Without a mesh there is no character to locate, so callers get a fixed marker position and
    // should compare with it before drawing.
    if (mesh == nullptr)
        return kGuiNoCursorPosition;
    const GuiRect inner = StyleContentRect(style, rect);
    const float r[4] = {inner.x, inner.y, inner.width, inner.height};
    const Vector2 p = mesh->GetCharacterPosition(r, index);
    // The content and clip offsets shift the drawn text but not the mesh, so they are added
    // afterwards. GetStyleCursorStringIndex subtracts the same two, and both must change together
    // or clicks would land on the wrong character.
    return {p.x + style.contentOffset[0] + style.clipOffset[0], p.y + style.contentOffset[1] + style.clipOffset[1]};
}

int32_t GetStyleCursorStringIndex(const ControlStyle& style, const GuiRect& rect, const ControlContent& content,
                                  GuiPoint point)
{
    CachedTextMesh* mesh = GetStyleTextMesh(style, rect, content);
    // With no mesh the cursor goes to the start of the text, which is a valid index even for an
    // empty one.
    if (mesh == nullptr)
        return 0;
    const GuiRect inner = StyleContentRect(style, rect);
    const float r[4] = {inner.x, inner.y, inner.width, inner.height};
    // Takes the point back to where the text would be without scrolling, as the mesh knows nothing
    // of the offsets.
    const Vector2 p(point.x - style.contentOffset[0] - style.clipOffset[0],
                    point.y - style.contentOffset[1] - style.clipOffset[1]);
    return mesh->GetCharacterIndexAt(r, p);
}

int32_t CountStyleCharactersInWidth(const ControlStyle& style, GuiTextView text, float width)
{
    // Counts straight from the font data, without a mesh, so neither wrapping nor the current
    // display's scale enters into it. The width passed in includes the padding, which is taken off
    // before counting.
    if (GetTextModule() == nullptr)
        return 0;
    Font* font = GetStyleFont(style);
    if (font == nullptr)
        return 0;
    return font->GetFontData().CountCharactersInWidth(Units(text), int32_t(text.length),
                                                      width - float(style.padding.left + style.padding.right),
                                                      style.fontSize, style.fontStyle);
}
