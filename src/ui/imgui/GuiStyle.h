#pragma once

#include "core/containers/String.h"
#include "object/types/SceneObject.h"
#include "scene/script/GuiStyleRecord.h"
#include "ui/imgui/GuiConstants.h"
#include "ui/imgui/GuiState.h"

#include <cmath>
#include <cstdint>

class CachedTextMesh;
class Font;
struct ControlContent;
struct GuiState;

// Where a content's image goes beside its text.
enum StyleImagePosition : int32_t
{
    kImageLeft = 0,
    kImageAbove = 1,
    kImageOnly = 2,
    kTextOnly = 3,
};

// A new style's text colours start at the GUI's full channel value.
static_assert(kStyleDefaultTextAlpha == kGuiUnit);

// What the style layout and drawing share.
constexpr float kGuiCentring = kGuiRounding;
constexpr float kGuiAlignHalf = 0.5f;
// Sizes at or below this count as empty; a fixed width equal to it is unset.
constexpr float kGuiEmptySize = 0.0f;
// What a constrained image keeps clear of the limit.
constexpr float kGuiConstrainedMargin = 1.0f;
constexpr float kGuiWordWrapMinimum = 32.0f;
// The height text is laid out in when only its height is asked for.
constexpr float kGuiMeasureHeight = 100000.0f;
constexpr GuiPoint kGuiNoCursorPosition{0.0f, 0.0f};
// Font sizes above this measure line heights as this.
constexpr int32_t kGuiLineHeightSizeLimit = 500;
constexpr int32_t kGuiBuiltinSkinSlots = 3;

inline float RoundGui(float v)
{
    return std::floor(v + kGuiRounding);
}

// The state whose background and text colour a control draws with.
const StyleState& SelectStyleState(const ControlStyle& style, const GuiState& state, bool hover, bool active,
                                   bool on, bool keyboard);

struct StyleContentLayout
{
    GuiRect image;
    GuiRect text;
    GuiPoint block;
};
StyleContentLayout LayoutStyleContent(const GuiRect& rect, GuiPoint imageSize, GuiPoint textSize,
                                      int32_t imagePosition, int32_t alignment, GuiPoint contentOffset);

// The rect minus the style's padding.
GuiRect StyleContentRect(const ControlStyle& style, const GuiRect& rect);

// The style's own font, the skin font, else the GUI default font (null, logged
// each time, when that is missing).
Font* GetStyleFont(const ControlStyle& style);
Font* GetGuiDefaultFont();
void SetGuiSkinFont(InstanceId font);
InstanceId GetGuiSkinFont();
// Built-in skins: only slot 0 is ever loaded; others and a missing one are 0.
InstanceId GetGuiBuiltinSkin(int32_t index);
InstanceId GetGuiDefaultSkin();
// Where the built-in skin of slot 0 comes from: by default the skin object of
// the built-in resources file (none without an object store); tests put
// their own in, and null puts the default back.
using GuiSkinLookup = InstanceId (*)();
void SetGuiBuiltinSkinLookup(GuiSkinLookup lookup);

CachedTextMesh* GetStyleTextLayout(const GuiRect& rect, const ControlContent& content, Font* font, int32_t alignment,
                                   bool wordWrap, bool richText, uint32_t packedColour, float pixelsPerPoint,
                                   int32_t fontSize, int32_t fontStyle, int32_t imagePosition);
CachedTextMesh* GetStyleTextMesh(const ControlStyle& style, const GuiRect& rect, const ControlContent& content);
CachedTextMesh* GetStyleTextMeshWithColour(const ControlStyle& style, const GuiRect& rect,
                                           const ControlContent& content, uint32_t packedColour);

float GetStyleLineHeight(const ControlStyle& style);
GuiPoint CalcStyleSize(const ControlStyle& style, const ControlContent& content);
GuiPoint CalcStyleSizeWithConstraints(const ControlStyle& style, const ControlContent& content, GuiPoint maximum);
float CalcStyleHeight(const ControlStyle& style, const ControlContent& content, float width);
// (minimum, maximum) width.
GuiPoint CalcStyleMinMaxWidth(const ControlStyle& style, const ControlContent& content);
GuiPoint GetStyleCursorPixelPosition(const ControlStyle& style, const GuiRect& rect, const ControlContent& content,
                                     int32_t index);
int32_t GetStyleCursorStringIndex(const ControlStyle& style, const GuiRect& rect, const ControlContent& content,
                                  GuiPoint point);
int32_t CountStyleCharactersInWidth(const ControlStyle& style, GuiTextView text, float width);

// Width and height of an image texture; zero when it does not resolve.
GuiPoint GetGuiTextureSize(InstanceId texture);
bool IsGuiTextureUsable(InstanceId texture);
uint32_t PackGuiColour(const float colour[4]);
