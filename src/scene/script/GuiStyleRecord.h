#pragma once

#include "core/containers/String.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "object/serialize/ValueTransfers.h"
#include "object/types/SceneObject.h"

#include <cstdint>

// The native record behind the GUI's managed style class, and its stored form.
// The GUI draws with it; the script fields store styles (alone and in
// sequences) through the transfer below, so both reach it from here.

// The text colours' alpha in a new style (the GUI's full channel value).
constexpr float kStyleDefaultTextAlpha = 1.0f;

// Distances from a rect's edges, in this order. The managed offsets class
// wraps one of these too.
struct EdgeOffsets
{
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};
static_assert(sizeof(EdgeOffsets) == 16);

// One interaction state's look: its background texture (0 none) and text colour.
struct StyleState
{
    InstanceId background = 0;
    float textColour[4] = {0.0f, 0.0f, 0.0f, kStyleDefaultTextAlpha};
};

// The eight interaction states in the order a style keeps them.
enum StyleStateIndex : int32_t
{
    kStyleNormal = 0,
    kStyleHover,
    kStyleActive,
    kStyleFocused,
    kStyleOnNormal,
    kStyleOnHover,
    kStyleOnActive,
    kStyleOnFocused,
    kStyleStateCount
};

// The look of one kind of control. Scripts make and copy it member by member.
struct ControlStyle
{
    String name;
    StyleState states[kStyleStateCount];
    EdgeOffsets border;
    EdgeOffsets margin;
    EdgeOffsets padding;
    EdgeOffsets overflow;
    InstanceId font = 0;
    int32_t alignment = 0;
    uint8_t wordWrap = 0;
    uint8_t richText = 1;
    int32_t clipping = 0;
    int32_t imagePosition = 0;
    float contentOffset[2] = {0.0f, 0.0f};
    float clipOffset[2] = {0.0f, 0.0f};
    float fixedWidth = 0.0f;
    float fixedHeight = 0.0f;
    int32_t fontSize = 0;
    int32_t fontStyle = 0;
    uint8_t stretchWidth = 1;
    uint8_t stretchHeight = 0;
};

// The managed style class's method run after a style was read into it.
constexpr const char* kStyleRefreshMethodName = "OnStyleRead";

inline constexpr const char* kEdgeOffsetsTypeName = "RectOffset";
inline constexpr const char* kStyleStateTypeName = "GuiStyleState";
inline constexpr const char* kControlStyleTypeName = "GuiStyle";

template <class P> void TransferEdgeOffsets(P& pass, EdgeOffsets& value, const char* name, uint32_t metaFlags = 0)
{
    static const char* const names[4] = {"m_Left", "m_Right", "m_Top", "m_Bottom"};
    if (!pass.BeginComposite(name, kEdgeOffsetsTypeName, &value, metaFlags))
        return;
    int32_t* words[4] = {&value.left, &value.right, &value.top, &value.bottom};
    for (int i = 0; i < 4; ++i)
        pass.TransferScalar(*words[i], names[i], kSInt32TypeName, 0);
    pass.EndComposite();
}

template <class P> void TransferStyleState(P& pass, StyleState& state, const char* name)
{
    if (!pass.BeginComposite(name, kStyleStateTypeName, &state, 0))
        return;
    TransferObjectRef(pass, state.background, "m_Background", "PPtr<Texture2D>");
    Color colour(state.textColour[0], state.textColour[1], state.textColour[2], state.textColour[3]);
    TransferColor(pass, colour, "m_TextColor");
    if constexpr (PassTraits<P>::kReads)
    {
        state.textColour[0] = colour.r;
        state.textColour[1] = colour.g;
        state.textColour[2] = colour.b;
        state.textColour[3] = colour.a;
    }
    pass.EndComposite();
}

// Stored order: the name, the eight states, the four offsets records, the
// font, its size and style with the alignment, the two text flags, the
// clipping and image placement, the content offset, the fixed sizes, then the
// two stretch flags each on a word of its own. The clip offset is a drawing
// setting and is not stored. The remapper sees the nine references.
template <class P>
void TransferControlStyle(P& pass, ControlStyle& style, const char* name, uint32_t metaFlags = 0)
{
    static const char* const stateNames[kStyleStateCount] = {"m_Normal",   "m_Hover",   "m_Active",
                                                             "m_Focused",  "m_OnNormal", "m_OnHover",
                                                             "m_OnActive", "m_OnFocused"};
    if (!pass.BeginComposite(name, kControlStyleTypeName, &style, metaFlags))
        return;
    TransferString(pass, style.name, "m_Name");
    pass.Align();
    for (int32_t i = 0; i < kStyleStateCount; ++i)
        TransferStyleState(pass, style.states[i], stateNames[i]);
    TransferEdgeOffsets(pass, style.border, "m_Border");
    TransferEdgeOffsets(pass, style.margin, "m_Margin");
    TransferEdgeOffsets(pass, style.padding, "m_Padding");
    TransferEdgeOffsets(pass, style.overflow, "m_Overflow");
    TransferObjectRef(pass, style.font, "m_Font", "PPtr<Font>");
    pass.TransferScalar(style.fontSize, "m_FontSize", kSInt32TypeName, 0);
    pass.TransferScalar(style.fontStyle, "m_FontStyle", kSInt32TypeName, 0);
    pass.TransferScalar(style.alignment, "m_Alignment", kSInt32TypeName, 0);
    pass.TransferScalar(style.wordWrap, "m_WordWrap", kUInt8TypeName, 0);
    pass.TransferScalar(style.richText, "m_RichText", kUInt8TypeName, 0);
    pass.Align();
    pass.TransferScalar(style.clipping, "m_TextClipping", kSInt32TypeName, 0);
    pass.TransferScalar(style.imagePosition, "m_ImagePosition", kSInt32TypeName, 0);
    Vector2 contentOffset(style.contentOffset[0], style.contentOffset[1]);
    TransferVector2(pass, contentOffset, "m_ContentOffset");
    if constexpr (PassTraits<P>::kReads)
    {
        style.contentOffset[0] = contentOffset.x;
        style.contentOffset[1] = contentOffset.y;
    }
    pass.TransferScalar(style.fixedWidth, "m_FixedWidth", kFloatTypeName, 0);
    pass.TransferScalar(style.fixedHeight, "m_FixedHeight", kFloatTypeName, 0);
    // Each flag is followed by its alignment in the layout as in the bytes,
    // so that a reader by layout finds the second where the writer put it.
    pass.TransferScalar(style.stretchWidth, "m_StretchWidth", kUInt8TypeName, 0);
    pass.Align();
    pass.TransferScalar(style.stretchHeight, "m_StretchHeight", kUInt8TypeName, 0);
    pass.Align();
    pass.EndComposite();
}
