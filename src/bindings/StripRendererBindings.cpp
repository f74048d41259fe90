/*
 * Exposes polyline and streak renderers to scripts, together with the sorting layer and order of
 * their common renderer base. Both renderers carry the same kind of style, with a width curve, a
 * multiplier and a colour gradient, so one macro generates the style functions for each of them
 * over shared helpers. Getters read the style through StyleOf, and setters obtain a writable one
 * through UniqueStyleOf. Start and end widths and colours are not stored on their own but are
 * derived from the first and last keys of the curve and gradient. One list at the end feeds both
 * the name table and the function table.
 */
#include "bindings/StripRendererBindings.h"

#include "bindings/AudioScriptCurves.h"
#include "bindings/GradientBindings.h"
#include "core/memory/NewTagged.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/lines/PolylineRenderer.h"
#include "gfx/lines/StreakRenderer.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"

#include <vector>

// These texts are handed to the raise functions as arguments of a "%s" format and not as the
// format itself, so a percent sign in one of them would be printed as it is.
const char kStripWidthCurveMissingText[] = "The width curve is null or has no native curve.";
const char kStripGradientMissingText[] = "The colour gradient is null or has no native gradient.";
const char kStripPositionsMissingText[] = "The positions array is null.";

namespace
{

// Maps 0 to 255 onto 0 to 1, both ends exact: 255 gives 1 and 51 gives 0.2.
float ByteToUnit(uint8_t byte)
{
    return float(byte) / 255.0f;
}

Color Unpack(PackedColor packed)
{
    return Color(ByteToUnit(packed.r), ByteToUnit(packed.g), ByteToUnit(packed.b), ByteToUnit(packed.a));
}

// Stores a colour at 8 bits per channel, so a colour that a script sets may read back slightly
// changed. A channel of 0.5 has no exact byte, because 0.5 times 255 is 127.5.
PackedColor Pack(const Color& color)
{
    return PackedColor(uint8_t(FloatToByte(color.r)), uint8_t(FloatToByte(color.g)), uint8_t(FloatToByte(color.b)),
                       uint8_t(FloatToByte(color.a)));
}

// Rewrites the value of one key of the curve, keeping its time and slopes.
void SetKeyValue(KeyframeCurve& curve, uint32_t index, float value)
{
    // The keys are copied out, one is changed and the whole set is put back through SetKeys. The
    // index must be below the key count; SetStartWidth and SetEndWidth test the count before they
    // call this.
    std::vector<Keyframe> keys(curve.GetKeys().begin(), curve.GetKeys().end());
    keys[index].value = value;
    curve.SetKeys(keys.data(), uint32_t(keys.size()));
}

// The width at the start of the strip: the first key's value scaled by the multiplier, so a key of
// 0.5 with multiplier 4 gives 2. A curve without keys counts as width 0.
float StartWidth(const StripSettings& style)
{
    const KeyframeCurve& curve = style.widthCurve;
    return curve.GetKeyCount() ? curve.GetKey(0).value * style.widthMultiplier : 0.0f;
}

// As StartWidth, but from the last key. With a single key both functions read the same one and
// return the same width.
float EndWidth(const StripSettings& style)
{
    const KeyframeCurve& curve = style.widthCurve;
    const uint32_t count = curve.GetKeyCount();
    return count ? curve.GetKey(count - 1).value * style.widthMultiplier : 0.0f;
}

void SetStartWidth(StripSettings& style, float width)
{
    // The curve holds widths before scaling, so the multiplier is divided out to make StartWidth
    // return what was set. A width of 3 with multiplier 2 is stored as 1.5, and the multiplier
    // itself stays as it is.
    const float value = width / style.widthMultiplier;
    // An empty curve has no first key to rewrite, so one is added at time 0.
    if (style.widthCurve.GetKeyCount() == 0)
        style.widthCurve.AddKey(Keyframe(0.0f, value));
    else
        SetKeyValue(style.widthCurve, 0, value);
}

// Sets the width at the end of the strip while leaving its start alone. As in SetStartWidth, the
// multiplier is divided out before the value is stored.
void SetEndWidth(StripSettings& style, float width)
{
    const float value = width / style.widthMultiplier;
    const uint32_t count = style.widthCurve.GetKeyCount();
    // Only with two or more keys is the last key distinct from the first. Rewriting a lone key
    // would change the start width too, so a new key is added instead. With one key of value 1 at
    // time 0 and multiplier 2, an end width of 4 adds a key of value 2; the start stays 2 wide and
    // the end becomes 4.
    if (count > 1)
        SetKeyValue(style.widthCurve, count - 1, value);
    else
        style.widthCurve.AddKey(Keyframe(kStripUnit, value));
}

// Samples the gradient at its end, time 1, instead of reading the last key, since colour and alpha
// may end in different slots. The result is unpacked from bytes to floats.
Color EndColor(const StripSettings& style)
{
    const Gradient& gradient = style.colorGradient;
    // The samplers are given four times and fill four colours, so the one time wanted is repeated
    // and only the first result is used.
    const float times[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    PackedColor out[4];
    // A gradient with a mode other than 0 is sampled in steps, so that the colour reported follows
    // the gradient's own mode.
    if (gradient.mode != 0)
        Gradient::SampleStepped(gradient, times, out);
    else
        Gradient::Sample(gradient, times, out);
    return Unpack(out[0]);
}

// The end of the gradient: the last colour key's channels and the last alpha
// key's alpha (the keys share their packed slots).
void SetEndColor(StripSettings& style, PackedColor color)
{
    Gradient& gradient = style.colorGradient;
    // A gradient without colour keys falls back to slot 0, where the subtraction alone would give
    // -1. The alpha index below is treated the same way.
    const int colorLast = gradient.colorKeyCount ? gradient.colorKeyCount - 1 : 0;
    const int alphaLast = gradient.alphaKeyCount ? gradient.alphaKeyCount - 1 : 0;
    // Colour and alpha are written separately because their last keys may lie in different slots.
    // With 3 colour keys and 2 alpha keys, the colour goes to slot 2 and the alpha to slot 1; the
    // alpha in slot 2 and the colour in slot 1 are left as they were.
    gradient.keys[colorLast].r = color.r;
    gradient.keys[colorLast].g = color.g;
    gradient.keys[colorLast].b = color.b;
    gradient.keys[alphaLast].a = color.a;
}

// Unwraps a script curve, raising for a null argument and for a wrapper without a native curve, so
// the returned reference is usable as it is. The curve setters call this before they ask for a
// writable style, so a bad argument leaves the renderer's style untouched.
const KeyframeCurve& RequiredCurve(ScriptObject* curve)
{
    const auto* native = curve ? static_cast<const KeyframeCurve*>(GetScriptWrapperTarget(curve)) : nullptr;
    if (!native)
        RaiseScriptException("%s", kStripWidthCurveMissingText);
    return *native;
}

// The gradient counterpart of RequiredCurve, with the same two failing cases and the same place in
// the order of the gradient setters.
const Gradient& RequiredGradient(ScriptObject* gradient)
{
    const auto* native = gradient ? static_cast<const Gradient*>(GetScriptWrapperTarget(gradient)) : nullptr;
    if (!native)
        RaiseScriptException("%s", kStripGradientMissingText);
    return *native;
}

// Where each renderer keeps its style.
const StripSettings& StyleOf(PolylineRenderer& line)
{
    return line.GetStyle();
}
// Gives a style that may be written. Changes must come through here and not through StyleOf, whose
// result is const; the renderer's unshare call comes first, so that a change applies to this
// renderer's own style.
StripSettings& UniqueStyleOf(PolylineRenderer& line)
{
    return line.UnshareStyle();
}
// This overload and the next do for streaks what the pair above does for polylines. Having the
// same two names for both types is what lets one macro serve both renderers.
const StripSettings& StyleOf(StreakRenderer& streak)
{
    return streak.GetSettings();
}
StripSettings& UniqueStyleOf(StreakRenderer& streak)
{
    return streak.UnshareSettings();
}

// Converts the managed receiver to its native polyline. The style macro uses this function's name
// as its Receiver argument and also joins it with Type to name the class, so renaming it means
// renaming the PolylineType alias as well.
PolylineRenderer* Polyline(ScriptObject* self)
{
    return GetNativeReceiver<PolylineRenderer>(self);
}
// The streak's receiver, tied in the same way to the StreakType alias.
StreakRenderer* Streak(ScriptObject* self)
{
    return GetNativeReceiver<StreakRenderer>(self);
}

} // namespace

// ---- renderer base ----

void RendererSetSortingLayerName(ScriptObject* self, ScriptObject* name)
{
    Renderer* renderer = GetNativeReceiver<Renderer>(self);
    // The converted string is a temporary that lives until the end of this statement, so the
    // character pointer is valid for the call but must not be kept beyond it.
    renderer->SetDrawLayerByName(ScriptStringArg(name).AsString().c_str());
}

int32_t RendererGetSortingLayerId(ScriptObject* self)
{
    return GetNativeReceiver<Renderer>(self)->GetDrawLayerId();
}

void RendererSetSortingLayerId(ScriptObject* self, int32_t id)
{
    GetNativeReceiver<Renderer>(self)->SetDrawLayerId(id);
}

int32_t RendererGetSortingOrder(ScriptObject* self)
{
    return GetNativeReceiver<Renderer>(self)->GetDrawOrder();
}

void RendererSetSortingOrder(ScriptObject* self, int32_t order)
{
    // The order is narrowed to 16 bits here, so only values from -32768 to 32767 arrive unchanged.
    GetNativeReceiver<Renderer>(self)->SetDrawOrder(int16_t(order));
}

// ---- the style rows ----

#define GANNET_DEFINE_STRIP_STYLE_BINDINGS(Prefix, Receiver)                                                    \
    float Prefix##GetStartWidth(ScriptObject* self) { return StartWidth(StyleOf(*Receiver(self))); }           \
    float Prefix##GetEndWidth(ScriptObject* self) { return EndWidth(StyleOf(*Receiver(self))); }               \
    float Prefix##GetWidthMultiplier(ScriptObject* self) { return StyleOf(*Receiver(self)).widthMultiplier; }  \
    void Prefix##SetWidthMultiplier(ScriptObject* self, float value)                                            \
    {                                                                                                           \
        UniqueStyleOf(*Receiver(self)).widthMultiplier = value;                                                 \
    }                                                                                                           \
    void Prefix##SetStartWidth(ScriptObject* self, float value) { SetStartWidth(UniqueStyleOf(*Receiver(self)), value); } \
    void Prefix##SetEndWidth(ScriptObject* self, float value) { SetEndWidth(UniqueStyleOf(*Receiver(self)), value); } \
    ScriptObject* Prefix##GetWidthCurve(ScriptObject* self)                                                     \
    {                                                                                                           \
        return NewScriptCurveCopy(StyleOf(*Receiver(self)).widthCurve);                                         \
    }                                                                                                           \
    void Prefix##SetWidthCurve(ScriptObject* self, ScriptObject* curve)                                         \
    {                                                                                                           \
        Receiver##Type* renderer = Receiver(self);                                                              \
        const KeyframeCurve& source = RequiredCurve(curve);                                                     \
        UniqueStyleOf(*renderer).widthCurve.Assign(source);                                                     \
    }                                                                                                           \
    void Prefix##GetStartColor(ScriptObject* self, Color* out)                                                  \
    {                                                                                                           \
        *out = Unpack(StyleOf(*Receiver(self)).colorGradient.keys[0]);                                          \
    }                                                                                                           \
    void Prefix##GetEndColor(ScriptObject* self, Color* out) { *out = EndColor(StyleOf(*Receiver(self))); }    \
    void Prefix##SetStartColor(ScriptObject* self, const Color* value)                                          \
    {                                                                                                           \
        UniqueStyleOf(*Receiver(self)).colorGradient.keys[0] = Pack(*value);                                    \
    }                                                                                                           \
    void Prefix##SetEndColor(ScriptObject* self, const Color* value)                                            \
    {                                                                                                           \
        SetEndColor(UniqueStyleOf(*Receiver(self)), Pack(*value));                                              \
    }                                                                                                           \
    ScriptObject* Prefix##GetColorGradient(ScriptObject* self)                                                  \
    {                                                                                                           \
        return NewScriptGradientCopy(StyleOf(*Receiver(self)).colorGradient);                                   \
    }                                                                                                           \
    void Prefix##SetColorGradient(ScriptObject* self, ScriptObject* gradient)                                   \
    {                                                                                                           \
        Receiver##Type* renderer = Receiver(self);                                                              \
        const Gradient& source = RequiredGradient(gradient);                                                    \
        UniqueStyleOf(*renderer).colorGradient.Assign(source);                                                  \
    }                                                                                                           \
    int32_t Prefix##GetCornerVertices(ScriptObject* self) { return StyleOf(*Receiver(self)).cornerVertices; }  \
    void Prefix##SetCornerVertices(ScriptObject* self, int32_t value)                                           \
    {                                                                                                           \
        UniqueStyleOf(*Receiver(self)).cornerVertices = value;                                                  \
    }                                                                                                           \
    int32_t Prefix##GetCapVertices(ScriptObject* self) { return StyleOf(*Receiver(self)).endCapVertices; }     \
    void Prefix##SetCapVertices(ScriptObject* self, int32_t value)                                              \
    {                                                                                                           \
        UniqueStyleOf(*Receiver(self)).endCapVertices = value;                                                  \
    }                                                                                                           \
    int32_t Prefix##GetTextureMode(ScriptObject* self) { return StyleOf(*Receiver(self)).textureMode; }        \
    void Prefix##SetTextureMode(ScriptObject* self, int32_t value)                                              \
    {                                                                                                           \
        UniqueStyleOf(*Receiver(self)).textureMode = value;                                                     \
    }

namespace
{
using PolylineType = PolylineRenderer;
using StreakType = StreakRenderer;
} // namespace

// Generates the twenty style functions for each renderer, the first argument giving their name
// prefix and the second the receiver function. The start colour is slot 0 of the gradient's keys,
// read and written whole with its alpha, while the end colour goes through EndColor and
// SetEndColor. Curves and gradients are returned as copies, so a script that edits one must assign
// it back to change the renderer. A style function added to the macro also needs a row in
// STRIP_STYLE_ROWS before scripts can call it.
GANNET_DEFINE_STRIP_STYLE_BINDINGS(Polyline, Polyline)
GANNET_DEFINE_STRIP_STYLE_BINDINGS(Streak, Streak)
#undef GANNET_DEFINE_STRIP_STYLE_BINDINGS

// ---- polyline only ----

uint8_t PolylineGetUseWorldSpace(ScriptObject* self)
{
    return ScriptBoolResult(Polyline(self)->GetUseWorldSpace());
}

void PolylineSetUseWorldSpace(ScriptObject* self, uint8_t on)
{
    Polyline(self)->SetUseWorldSpace(ScriptBoolArgument(on));
}

int32_t PolylineGetPositionCount(ScriptObject* self)
{
    return Polyline(self)->GetPointCount();
}

void PolylineSetPositionCount(ScriptObject* self, int32_t count)
{
    Polyline(self)->SetPointCount(count);
}

void PolylineGetPosition(ScriptObject* self, int32_t index, Vector3* out)
{
    *out = Polyline(self)->GetPoint(index);
}

void PolylineSetPosition(ScriptObject* self, int32_t index, const Vector3* value)
{
    Polyline(self)->SetPoint(index, *value);
}

// Copies the line's points into the script's array and returns the number that GetPoints reports.
// A null array raises, but an empty one is accepted.
int32_t PolylineGetPositions(ScriptObject* self, ScriptObject* positions)
{
    PolylineRenderer* line = Polyline(self);
    if (!positions)
        RaiseArgumentException("%s", kStripPositionsMissingText);
    const uint32_t length = GetScriptArrayLength(positions);
    // An empty array has no element 0 whose address could be taken, so the call is made with null
    // and a size of 0, and its result is still returned.
    if (length == 0)
        return line->GetPoints(nullptr, 0);
    // The points are written straight into the script array's storage, with its length passed
    // along as the limit. This relies on the array's elements having the layout of the native
    // Vector3.
    auto* out = static_cast<Vector3*>(ScriptArrayElementAddress(positions, 0, int32_t(sizeof(Vector3))));
    return line->GetPoints(out, int32_t(length));
}

// Hands the script array's points to the line, all in one call. The receiver is resolved before
// the array is checked, as in PolylineGetPositions.
void PolylineSetPositions(ScriptObject* self, ScriptObject* positions)
{
    PolylineRenderer* line = Polyline(self);
    if (!positions)
        RaiseArgumentException("%s", kStripPositionsMissingText);
    const uint32_t length = GetScriptArrayLength(positions);
    // The array is read in place without a copy on this side; an empty one is passed on as null
    // with a count of 0.
    const auto* values = length ? static_cast<const Vector3*>(
                                      ScriptArrayElementAddress(positions, 0, int32_t(sizeof(Vector3))))
                                : nullptr;
    line->SetPoints(values, int32_t(length));
}

// ---- streak only ----

float StreakGetTime(ScriptObject* self)
{
    // What scripts call the streak's time is the native lifetime; StreakSetTime writes the same
    // value.
    return Streak(self)->GetLifetime();
}

void StreakSetTime(ScriptObject* self, float value)
{
    Streak(self)->SetLifetime(value);
}

float StreakGetMinVertexDistance(ScriptObject* self)
{
    return Streak(self)->GetMinVertexDistance();
}

void StreakSetMinVertexDistance(ScriptObject* self, float value)
{
    Streak(self)->SetMinVertexDistance(value);
}

uint8_t StreakGetAutodestruct(ScriptObject* self)
{
    return ScriptBoolResult(Streak(self)->GetAutodestruct());
}

void StreakSetAutodestruct(ScriptObject* self, uint8_t on)
{
    Streak(self)->SetAutodestruct(ScriptBoolArgument(on));
}

void StreakClear(ScriptObject* self)
{
    Streak(self)->Clear();
}

namespace
{

// Lists the style rows once for both renderers. Class must be a string literal, because it is
// joined to its neighbours to form the script name, while Prefix is pasted as a token to form the
// function name. For "StreakRenderer" and Streak, the first row pairs
// GannetCore.StreakRenderer::get_startWidth with StreakGetStartWidth.
#define STRIP_STYLE_ROWS(X, Class, Prefix)                                                                       \
    X("GannetCore." Class "::get_startWidth", Prefix##GetStartWidth)                                           \
    X("GannetCore." Class "::set_startWidth", Prefix##SetStartWidth)                                           \
    X("GannetCore." Class "::get_endWidth", Prefix##GetEndWidth)                                               \
    X("GannetCore." Class "::set_endWidth", Prefix##SetEndWidth)                                               \
    X("GannetCore." Class "::get_widthMultiplier", Prefix##GetWidthMultiplier)                                 \
    X("GannetCore." Class "::set_widthMultiplier", Prefix##SetWidthMultiplier)                                 \
    X("GannetCore." Class "::get_widthCurve", Prefix##GetWidthCurve)                                           \
    X("GannetCore." Class "::set_widthCurve", Prefix##SetWidthCurve)                                           \
    X("GannetCore." Class "::get_startColor_ByRef", Prefix##GetStartColor)                                  \
    X("GannetCore." Class "::set_startColor_ByRef", Prefix##SetStartColor)                                  \
    X("GannetCore." Class "::get_endColor_ByRef", Prefix##GetEndColor)                                      \
    X("GannetCore." Class "::set_endColor_ByRef", Prefix##SetEndColor)                                      \
    X("GannetCore." Class "::get_colorGradient", Prefix##GetColorGradient)                                     \
    X("GannetCore." Class "::set_colorGradient", Prefix##SetColorGradient)                                     \
    X("GannetCore." Class "::get_numCornerVertices", Prefix##GetCornerVertices)                                \
    X("GannetCore." Class "::set_numCornerVertices", Prefix##SetCornerVertices)                                \
    X("GannetCore." Class "::get_numCapVertices", Prefix##GetCapVertices)                                      \
    X("GannetCore." Class "::set_numCapVertices", Prefix##SetCapVertices)                                      \
    X("GannetCore." Class "::get_textureMode", Prefix##GetTextureMode)                                         \
    X("GannetCore." Class "::set_textureMode", Prefix##SetTextureMode)

// The full list of bindings, in which the shared style rows are expanded once for each renderer. X
// is passed on to those nested rows, so a single expansion covers them together with the rows
// written out here.
#define STRIP_RENDERER_BINDINGS(X)                                                                               \
    X("GannetCore.Renderer::set_sortingLayerName", RendererSetSortingLayerName)                                 \
    X("GannetCore.Renderer::get_sortingLayerID", RendererGetSortingLayerId)                                     \
    X("GannetCore.Renderer::set_sortingLayerID", RendererSetSortingLayerId)                                     \
    X("GannetCore.Renderer::get_sortingOrder", RendererGetSortingOrder)                                         \
    X("GannetCore.Renderer::set_sortingOrder", RendererSetSortingOrder)                                         \
    STRIP_STYLE_ROWS(X, "PolylineRenderer", Polyline)                                                           \
    X("GannetCore.PolylineRenderer::get_useWorldSpace", PolylineGetUseWorldSpace)                               \
    X("GannetCore.PolylineRenderer::set_useWorldSpace", PolylineSetUseWorldSpace)                               \
    X("GannetCore.PolylineRenderer::get_positionCount", PolylineGetPositionCount)                               \
    X("GannetCore.PolylineRenderer::set_positionCount", PolylineSetPositionCount)                               \
    X("GannetCore.PolylineRenderer::GetPosition_ByRef", PolylineGetPosition)                                 \
    X("GannetCore.PolylineRenderer::SetPosition_ByRef", PolylineSetPosition)                                 \
    X("GannetCore.PolylineRenderer::GetPositions", PolylineGetPositions)                                        \
    X("GannetCore.PolylineRenderer::SetPositions", PolylineSetPositions)                                        \
    STRIP_STYLE_ROWS(X, "StreakRenderer", Streak)                                                               \
    X("GannetCore.StreakRenderer::get_time", StreakGetTime)                                                     \
    X("GannetCore.StreakRenderer::set_time", StreakSetTime)                                                     \
    X("GannetCore.StreakRenderer::get_minVertexDistance", StreakGetMinVertexDistance)                           \
    X("GannetCore.StreakRenderer::set_minVertexDistance", StreakSetMinVertexDistance)                           \
    X("GannetCore.StreakRenderer::get_autodestruct", StreakGetAutodestruct)                                     \
    X("GannetCore.StreakRenderer::set_autodestruct", StreakSetAutodestruct)                                     \
    X("GannetCore.StreakRenderer::Clear", StreakClear)

// The two macros below each take one half of a row, the name or the function, and end it with a
// comma so that the closing null can follow the last row.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Both arrays come from the same list, so entry i of one always belongs to entry i of the other.
// The null entry marks the end, as no count is stored with them.
const char* const kStripRendererNames[] = {STRIP_RENDERER_BINDINGS(BINDING_NAME) nullptr};
const void* const kStripRendererFunctions[] = {STRIP_RENDERER_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kStripRendererBindings = {kStripRendererNames, kStripRendererFunctions};

// Hands the finished table to the binding registry. The table and its arrays have static storage,
// so they stay valid after this call returns.
void RegisterStripRendererBindings()
{
    RegisterScriptBindingTable(kStripRendererBindings);
}
