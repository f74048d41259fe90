#pragma once

#include "math/Color.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "bindings/ScriptBindingSupport.h"

// The margins record that scripts own (four pixel margins applied to
// rectangles), and the screen elements: hit tests, screen rectangles, and the
// textured element's texture, inset, colour and border.
extern const ScriptBindingTable kScreenElementBindings;
void RegisterScreenElementBindings();

// The native record of a managed margins object; the object owns it.
struct RectMargins
{
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};
// The message of a margins object without its record.
extern const char kRectMarginsMissingText[];

void MarginsConstruct(ScriptObject* self);
void MarginsDestroy(ScriptObject* self);
int32_t MarginsGetLeft(ScriptObject* self);
void MarginsSetLeft(ScriptObject* self, int32_t value);
int32_t MarginsGetRight(ScriptObject* self);
void MarginsSetRight(ScriptObject* self, int32_t value);
int32_t MarginsGetTop(ScriptObject* self);
void MarginsSetTop(ScriptObject* self, int32_t value);
int32_t MarginsGetBottom(ScriptObject* self);
void MarginsSetBottom(ScriptObject* self, int32_t value);
int32_t MarginsGetHorizontal(ScriptObject* self);
int32_t MarginsGetVertical(ScriptObject* self);
void MarginsAdd(ScriptObject* self, const Rect* rect, Rect* out);
void MarginsRemove(ScriptObject* self, const Rect* rect, Rect* out);

uint8_t ScreenElementHitTest(ScriptObject* self, const Vector2* point, ScriptObject* camera);
void ScreenElementGetScreenRect(ScriptObject* self, ScriptObject* camera, Rect* out);
void ScreenTextureGetPixelInset(ScriptObject* self, Rect* out);
void ScreenTextureSetPixelInset(ScriptObject* self, const Rect* inset);
ScriptObject* ScreenTextureGetTexture(ScriptObject* self);
void ScreenTextureSetTexture(ScriptObject* self, ScriptObject* texture);
void ScreenTextureGetColor(ScriptObject* self, Color* out);
void ScreenTextureSetColor(ScriptObject* self, const Color* color);
ScriptObject* ScreenTextureGetBorder(ScriptObject* self);
void ScreenTextureSetBorder(ScriptObject* self, ScriptObject* margins);
ScriptObject* ScreenLayerElementAt(ScriptObject* self, const Vector2* point);
