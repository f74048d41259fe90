/*
 * Gives scripts a heap-allocated margins record and access to screen elements. A managed margins
 * object holds a pointer to its RectMargins: MarginsConstruct attaches it, the accessors reach it
 * through Margins, and MarginsDestroy frees it. The element functions first resolve the managed
 * receiver to its native object and then forward the call, with CameraRect supplying the area
 * where one is needed. The two halves meet in the border functions, which carry four margins
 * between a screen texture and a margins object.
 */
#include "bindings/ScreenElementBindings.h"

#include "app/SharedOperations.h"
#include "gfx/camera/Camera.h"
#include "gfx/renderers/screen/ScreenElement.h"
#include "gfx/renderers/screen/ScreenTexture.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/textures/Texture.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"

const char kRectMarginsMissingText[] = "The margins object has no record behind it.";

namespace
{

// Raises both for a null object and for one whose record is not attached, such as after
// MarginsDestroy. The dereference at the end relies on the raise not returning.
RectMargins& Margins(ScriptObject* self)
{
    void* record = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!record)
        RaiseScriptException("%s", kRectMarginsMissingText);
    return *static_cast<RectMargins*>(record);
}

// With a camera its pixel rectangle, else the whole screen.
Rect CameraRect(ScriptObject* camera)
{
    if (Camera* native = GetNativeArgument<Camera>(camera))
        return native->GetViewportPixels();
    // Reached when the camera argument yields no native camera. If there is no display manager
    // either, the caller gets a default Rect instead of an error.
    DisplayManager* display = GetDisplayManager();
    return display ? Rect(0.0f, 0.0f, float(display->GetWidth()), float(display->GetHeight())) : Rect();
}

// One rounding from the double sums, so that remove undoes add exactly
// wherever the float sums would lose bits in between.
Rect Grown(const Rect& r, const RectMargins& m, double sign)
{
    // Left and top move the origin, while the size takes both sides. With left 2, right 3, top 4,
    // bottom 5 and sign 1, a rectangle at (10, 20) sized 100 by 50 becomes (8, 16) sized 105 by
    // 59; sign -1 turns that back into the first. Each pair of margins is summed as double, so two
    // large int32 values do not overflow.
    return Rect(float(double(r.x) - sign * m.left), float(double(r.y) - sign * m.top),
                float(double(r.width) + sign * (double(m.left) + m.right)),
                float(double(r.height) + sign * (double(m.top) + m.bottom)));
}

} // namespace

// The record starts with all four margins at 0, from the defaults in RectMargins.
void MarginsConstruct(ScriptObject* self)
{
    // The managed object owns the record; its destroy binding frees it.
    SetScriptWrapperTarget(self, new RectMargins());
}

// Accepts a null object, unlike the accessors, which raise for one.
void MarginsDestroy(ScriptObject* self)
{
    if (!self)
        return;
    delete static_cast<RectMargins*>(GetScriptWrapperTarget(self));
    // Clearing the pointer means a second call deletes null, which does nothing, and a later
    // accessor raises instead of reading freed memory.
    SetScriptWrapperTarget(self, nullptr);
}

int32_t MarginsGetLeft(ScriptObject* self)
{
    return Margins(self).left;
}
void MarginsSetLeft(ScriptObject* self, int32_t value)
{
    Margins(self).left = value;
}
int32_t MarginsGetRight(ScriptObject* self)
{
    return Margins(self).right;
}
void MarginsSetRight(ScriptObject* self, int32_t value)
{
    Margins(self).right = value;
}
int32_t MarginsGetTop(ScriptObject* self)
{
    return Margins(self).top;
}
void MarginsSetTop(ScriptObject* self, int32_t value)
{
    Margins(self).top = value;
}
int32_t MarginsGetBottom(ScriptObject* self)
{
    return Margins(self).bottom;
}
void MarginsSetBottom(ScriptObject* self, int32_t value)
{
    Margins(self).bottom = value;
}

// Summed on each call, so it follows changes to left and right with no stored total to update.
int32_t MarginsGetHorizontal(ScriptObject* self)
{
    const RectMargins& m = Margins(self);
    return m.left + m.right;
}

int32_t MarginsGetVertical(ScriptObject* self)
{
    const RectMargins& m = Margins(self);
    return m.top + m.bottom;
}

// The grown rectangle is finished before it is stored, so `rect` and `out` may point to the same
// Rect. Negative margins shrink it.
void MarginsAdd(ScriptObject* self, const Rect* rect, Rect* out)
{
    *out = Grown(*rect, Margins(self), 1.0);
}

// The size is not clamped at zero: removing left 30 and right 30 from a width of 50 gives -10.
void MarginsRemove(ScriptObject* self, const Rect* rect, Rect* out)
{
    *out = Grown(*rect, Margins(self), -1.0);
}

// Takes its area from CameraRect, as ScreenElementGetScreenRect does, so for the same camera both
// work from the same rectangle.
uint8_t ScreenElementHitTest(ScriptObject* self, const Vector2* point, ScriptObject* camera)
{
    ScreenElement* element = GetNativeReceiver<ScreenElement>(self);
    return ScriptBoolResult(element->ContainsPoint(*point, CameraRect(camera)));
}

void ScreenElementGetScreenRect(ScriptObject* self, ScriptObject* camera, Rect* out)
{
    ScreenElement* element = GetNativeReceiver<ScreenElement>(self);
    *out = element->ComputeScreenRect(CameraRect(camera));
}

void ScreenTextureGetPixelInset(ScriptObject* self, Rect* out)
{
    *out = GetNativeReceiver<ScreenTexture>(self)->GetInsetPixels();
}

void ScreenTextureSetPixelInset(ScriptObject* self, const Rect* inset)
{
    GetNativeReceiver<ScreenTexture>(self)->SetInsetPixels(*inset);
}

ScriptObject* ScreenTextureGetTexture(ScriptObject* self)
{
    return ScriptObjectResult(GetNativeReceiver<ScreenTexture>(self)->GetTexture());
}

void ScreenTextureSetTexture(ScriptObject* self, ScriptObject* texture)
{
    ScreenTexture* element = GetNativeReceiver<ScreenTexture>(self);
    // Fetched as the base type first because static_cast checks nothing: the class test has to
    // pass before the pointer may be used as a Texture.
    SceneObject* object = GetNativeArgument<SceneObject>(texture);
    // Anything but a texture clears the reference.
    Texture* native = object && object->IsDerivedFrom(Texture::GetClassTypeInfo()) ? static_cast<Texture*>(object)
                                                                                   : nullptr;
    element->SetTexture(native);
}

void ScreenTextureGetColor(ScriptObject* self, Color* out)
{
    *out = GetNativeReceiver<ScreenTexture>(self)->GetColor();
}

void ScreenTextureSetColor(ScriptObject* self, const Color* color)
{
    GetNativeReceiver<ScreenTexture>(self)->SetColor(*color);
}

// Hands out a copy in a new margins object on each call. Changing that object leaves the element's
// border alone until the script passes it to ScreenTextureSetBorder.
ScriptObject* ScreenTextureGetBorder(ScriptObject* self)
{
    ScreenTexture* element = GetNativeReceiver<ScreenTexture>(self);
    ScriptObject* margins = NewScriptObject(CoreScriptClasses().RectOffsetClass);
    // Tested before the record is allocated, so this early return has nothing to free.
    if (!margins)
        return nullptr;
    // Made with new because MarginsDestroy releases it with delete. Once it is attached below, the
    // managed object owns it.
    auto* record = new RectMargins();
    record->left = element->GetBorderLeft();
    record->right = element->GetBorderRight();
    record->top = element->GetBorderTop();
    record->bottom = element->GetBorderBottom();
    SetScriptWrapperTarget(margins, record);
    return margins;
}

// Margins raises for a null or recordless object before SetBorders is reached, so the element then
// keeps its old border.
void ScreenTextureSetBorder(ScriptObject* self, ScriptObject* margins)
{
    ScreenTexture* element = GetNativeReceiver<ScreenTexture>(self);
    const RectMargins& m = Margins(margins);
    // The order is left, right, top, bottom; all four are int32_t, so the compiler would not
    // notice a swap.
    element->SetBorders(m.left, m.right, m.top, m.bottom);
}

// Asks the whole layer for an element at the point, where ScreenElementHitTest tests one given
// element. No camera is involved.
ScriptObject* ScreenLayerElementAt(ScriptObject* self, const Vector2* point)
{
    return ScriptObjectResult(GetNativeReceiver<ScreenElementLayer>(self)->FindElementAt(*point));
}

namespace
{

// Rows whose name ends in _ByRef belong to functions that take or return a struct through a
// pointer; the others pass only integers and object references.
#define SCREEN_ELEMENT_BINDINGS(X)                                                                          \
    X("GannetCore.RectOffset::Init", MarginsConstruct)                                                      \
    X("GannetCore.RectOffset::Cleanup", MarginsDestroy)                                                     \
    X("GannetCore.RectOffset::get_left", MarginsGetLeft)                                                    \
    X("GannetCore.RectOffset::set_left", MarginsSetLeft)                                                    \
    X("GannetCore.RectOffset::get_right", MarginsGetRight)                                                  \
    X("GannetCore.RectOffset::set_right", MarginsSetRight)                                                  \
    X("GannetCore.RectOffset::get_top", MarginsGetTop)                                                      \
    X("GannetCore.RectOffset::set_top", MarginsSetTop)                                                      \
    X("GannetCore.RectOffset::get_bottom", MarginsGetBottom)                                                \
    X("GannetCore.RectOffset::set_bottom", MarginsSetBottom)                                                \
    X("GannetCore.RectOffset::get_horizontal", MarginsGetHorizontal)                                        \
    X("GannetCore.RectOffset::get_vertical", MarginsGetVertical)                                            \
    X("GannetCore.RectOffset::Add_ByRef", MarginsAdd)                                                    \
    X("GannetCore.RectOffset::Remove_ByRef", MarginsRemove)                                              \
    X("GannetCore.ScreenElement::HitTest_ByRef", ScreenElementHitTest)                                   \
    X("GannetCore.ScreenElement::GetScreenRect_ByRef", ScreenElementGetScreenRect)                       \
    X("GannetCore.ScreenTexture::get_pixelInset_ByRef", ScreenTextureGetPixelInset)                      \
    X("GannetCore.ScreenTexture::set_pixelInset_ByRef", ScreenTextureSetPixelInset)                      \
    X("GannetCore.ScreenTexture::get_texture", ScreenTextureGetTexture)                                     \
    X("GannetCore.ScreenTexture::set_texture", ScreenTextureSetTexture)                                     \
    X("GannetCore.ScreenTexture::get_color_ByRef", ScreenTextureGetColor)                                \
    X("GannetCore.ScreenTexture::set_color_ByRef", ScreenTextureSetColor)                                \
    X("GannetCore.ScreenTexture::get_border", ScreenTextureGetBorder)                                       \
    X("GannetCore.ScreenTexture::set_border", ScreenTextureSetBorder)                                       \
    X("GannetCore.ScreenElementLayer::HitTest_ByRef", ScreenLayerElementAt)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The closing nullptr is what ends the walk in RegisterScriptBindingTable, since the table carries
// no length.
const char* const kScreenElementNames[] = {SCREEN_ELEMENT_BINDINGS(BINDING_NAME) nullptr};
const void* const kScreenElementFunctions[] = {SCREEN_ELEMENT_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

// Defined outside the unnamed namespace because the header declares it extern. It lists no leaf
// entries, so its functions are registered as ordinary native methods.
const ScriptBindingTable kScreenElementBindings = {kScreenElementNames, kScreenElementFunctions};

void RegisterScreenElementBindings()
{
    RegisterScriptBindingTable(kScreenElementBindings);
}
