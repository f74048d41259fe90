#pragma once

#include "core/script/ScriptRuntimeTypes.h"
#include "ui/imgui/GuiConstants.h"

#include <cstdint>

struct ControlStyle;
struct EdgeOffsets;
struct InputEvent;
struct Matrix4x4;
struct StyleState;

// The immediate-mode GUI's script API: six tables handed to the GUI module,
// which registers them from its bindings callback.
void InstallGuiScriptBindings();

// What a null receiver, or one whose native record is gone, raises.
extern const char kGuiMissingRecordText[];

// The script side's drawing records, in the script struct's own layout (the
// style pointer is pointer-sized, so the fields after it move with it).
struct DrawStyleArgs
{
    const ControlStyle* style;
    GuiRect rect;
    int32_t hover;
    int32_t active;
    int32_t on;
    int32_t keyboard;
};
struct DrawStyleWithTextStateArgs
{
    const ControlStyle* style;
    GuiRect rect;
    int32_t firstIndex;
    int32_t lastIndex;
    float cursorColour[4];
    float selectionColour[4];
    int32_t hover;
    int32_t active;
    int32_t on;
    int32_t keyboard;
    int32_t underline;
};
static_assert(sizeof(void*) != 8 || sizeof(DrawStyleArgs) == 40);
static_assert(sizeof(void*) != 8 || sizeof(DrawStyleWithTextStateArgs) == 88);

// Events.
void GuiEventCreate(ScriptObject* self, int32_t display);
void GuiEventDestroy(ScriptObject* self);
void GuiEventCopy(ScriptObject* self, ScriptObject* source);
void GuiEventSetAsCurrent(InputEvent* event);
int32_t GuiEventQueuedCount();
uint8_t GuiEventPopQueued(ScriptObject* self);
int32_t GuiEventGetRawType(ScriptObject* self);
int32_t GuiEventGetType(ScriptObject* self);
int32_t GuiEventGetTypeForControl(ScriptObject* self, int32_t id);
void GuiEventGetMousePosition(ScriptObject* self, GuiPoint* out);
void GuiEventSetMousePosition(ScriptObject* self, const GuiPoint* value);
void GuiEventGetDelta(ScriptObject* self, GuiPoint* out);
void GuiEventSetDelta(ScriptObject* self, const GuiPoint* value);
int32_t GuiEventGetModifiers(ScriptObject* self);
void GuiEventSetModifiers(ScriptObject* self, int32_t value);
float GuiEventGetPressure(ScriptObject* self);
void GuiEventSetPressure(ScriptObject* self, float value);
int32_t GuiEventGetClickCount(ScriptObject* self);
int32_t GuiEventGetKeyCode(ScriptObject* self);
void GuiEventSetKeyCode(ScriptObject* self, int32_t value);
int32_t GuiEventGetCharacter(ScriptObject* self);
void GuiEventSetCharacter(ScriptObject* self, int32_t value);
int32_t GuiEventGetDisplay(ScriptObject* self);
void GuiEventSetDisplay(ScriptObject* self, int32_t value);
ScriptObject* GuiEventGetCommandName(ScriptObject* self);
void GuiEventSetCommandName(ScriptObject* self, ScriptObject* name);
void GuiEventUse(ScriptObject* self);

// The current display's GUI state.
void GuiGetColour(float* out);
void GuiSetColour(const float* value);
void GuiGetBackgroundColour(float* out);
void GuiSetBackgroundColour(const float* value);
void GuiGetContentColour(float* out);
void GuiSetContentColour(const float* value);
uint8_t GuiGetChanged();
void GuiSetChanged(uint8_t value);
uint8_t GuiGetEnabled();
void GuiSetEnabled(uint8_t value);
int32_t GuiGetDepth();
void GuiSetDepth(int32_t value);
ScriptObject* GuiGetTooltip();
ScriptObject* GuiGetMouseTooltip();
void GuiSetTooltips(ScriptObject* text);
void GuiSetMouseTooltipOn(ScriptObject* receiver, ScriptObject* text);
void GuiSetNextControlName(ScriptObject* name);
ScriptObject* GuiGetFocusedControlName();
void GuiFocusNamedControl(ScriptObject* name);
int32_t GuiGetControlId(int32_t hint, int32_t focusType);
int32_t GuiGetControlIdWithRect(int32_t hint, int32_t focusType, const GuiRect* rect);
int32_t GuiNextSharedId();
int32_t GuiGetHotControl();
void GuiSetHotControl(int32_t id);
void GuiClearHotControl();
uint8_t GuiIsHotControl(int32_t id);
int32_t GuiGetKeyboardControl();
void GuiSetKeyboardControl(int32_t id);
uint8_t GuiGetMouseUsed();
void GuiSetMouseUsed(uint8_t value);
int32_t GuiGetNesting();
float GuiGetPixelsPerPoint();
uint8_t GuiHasModalWindow();
void GuiSetDisplayFlag(uint8_t flag);
float GuiGetLastInteractionTime();
uint8_t GuiGetKeyboardCapture();
void GuiSetKeyboardCapture(uint8_t value);

// Controls and windows (styles by their native pointer).
void GuiDoLabel(const GuiRect* rect, ScriptObject* content, const ControlStyle* style);
uint8_t GuiDoButton(const GuiRect* rect, ScriptObject* content, const ControlStyle* style);
uint8_t GuiDoToggle(const GuiRect* rect, int32_t id, uint8_t value, ScriptObject* content,
                    const ControlStyle* style);
void GuiDrawControl(const ControlStyle* style, const GuiRect* rect, ScriptObject* content, int32_t id,
                    uint8_t on);
void GuiDrawControlSecond(const ControlStyle* style, const GuiRect* rect, ScriptObject* content, int32_t id,
                          uint8_t on);
void GuiDeclareWindow(int32_t id, const GuiRect* rect, ScriptObject* function, ScriptObject* content,
                      ScriptObject* style, ScriptObject* skin, uint8_t forceRect, GuiRect* out);
void GuiDeclareModalWindow(int32_t id, const GuiRect* rect, ScriptObject* function, ScriptObject* content,
                           ScriptObject* style, ScriptObject* skin, GuiRect* out);
void GuiDragWindow(const GuiRect* rect);
void GuiBringWindowToFront(int32_t id);
void GuiBringWindowToBack(int32_t id);
void GuiFocusWindow(int32_t id);
void GuiUnfocusWindows();
void GuiBeginWindows();
void GuiEndWindows();
void GuiGetWindowRect(int32_t id, GuiRect* out);
void GuiMoveWindow(int32_t id, const GuiRect* rect);
void GuiGetWindowsBounds(GuiRect* out);

// The clip stack and GUI matrix.
void GuiPushClip(const GuiRect* rect, const GuiPoint* scroll, const GuiPoint* renderOffset,
                 uint8_t scaleCompensated);
void GuiPopClip();
void GuiReapplyClip();
void GuiGetTopRect(GuiRect* out);
void GuiGetVisibleAbsoluteRect(GuiRect* out);
void GuiGetVisibleRect(GuiRect* out);
uint8_t GuiIsMouseInsideClip();
void GuiGetAbsoluteMousePosition(GuiPoint* out);
void GuiUnclipPoint(GuiPoint* point);
void GuiClipPoint(GuiPoint* point);
void GuiUnclipRect(GuiRect* rect);
void GuiClipRect(GuiRect* rect);
void GuiGetMatrix(Matrix4x4* out);
void GuiSetMatrix(const Matrix4x4* matrix);

// Styles.
void GuiStyleCreate(ScriptObject* self);
void GuiStyleDestroy(ScriptObject* self);
void GuiStyleCopy(ScriptObject* self, ScriptObject* source);
ScriptObject* GuiStyleGetName(ScriptObject* self);
void GuiStyleSetName(ScriptObject* self, ScriptObject* name);
void GuiStyleGetStateAddress(ScriptObject* self, int32_t index, StyleState** out);
void GuiStyleSetState(ScriptObject* self, int32_t index, const StyleState* state);
void GuiStyleGetOffsetsAddress(ScriptObject* self, int32_t index, EdgeOffsets** out);
void GuiStyleSetOffsets(ScriptObject* self, int32_t index, const EdgeOffsets* offsets);
int32_t GuiStyleGetImagePosition(ScriptObject* self);
void GuiStyleSetImagePosition(ScriptObject* self, int32_t value);
int32_t GuiStyleGetAlignment(ScriptObject* self);
void GuiStyleSetAlignment(ScriptObject* self, int32_t value);
uint8_t GuiStyleGetWordWrap(ScriptObject* self);
void GuiStyleSetWordWrap(ScriptObject* self, uint8_t value);
uint8_t GuiStyleGetRichText(ScriptObject* self);
void GuiStyleSetRichText(ScriptObject* self, uint8_t value);
int32_t GuiStyleGetClipping(ScriptObject* self);
void GuiStyleSetClipping(ScriptObject* self, int32_t value);
void GuiStyleGetContentOffset(ScriptObject* self, GuiPoint* out);
void GuiStyleSetContentOffset(ScriptObject* self, const GuiPoint* value);
void GuiStyleGetClipOffset(ScriptObject* self, GuiPoint* out);
void GuiStyleSetClipOffset(ScriptObject* self, const GuiPoint* value);
float GuiStyleGetFixedWidth(ScriptObject* self);
void GuiStyleSetFixedWidth(ScriptObject* self, float value);
float GuiStyleGetFixedHeight(ScriptObject* self);
void GuiStyleSetFixedHeight(ScriptObject* self, float value);
uint8_t GuiStyleGetStretchWidth(ScriptObject* self);
void GuiStyleSetStretchWidth(ScriptObject* self, uint8_t value);
uint8_t GuiStyleGetStretchHeight(ScriptObject* self);
void GuiStyleSetStretchHeight(ScriptObject* self, uint8_t value);
int32_t GuiStyleGetFontSize(ScriptObject* self);
void GuiStyleSetFontSize(ScriptObject* self, int32_t value);
int32_t GuiStyleGetFontStyle(ScriptObject* self);
void GuiStyleSetFontStyle(ScriptObject* self, int32_t value);
void GuiStyleSetFont(ScriptObject* self, ScriptObject* font);
ScriptObject* GuiStyleGetFont(ScriptObject* self);

// Style drawing and measuring (styles by their native pointer).
float GuiStyleLineHeight(const ControlStyle* style);
void GuiStyleDraw(ScriptObject* content, const DrawStyleArgs* args);
void GuiStyleDrawWithTextState(ScriptObject* content, const DrawStyleWithTextStateArgs* args);
void GuiStyleDrawCursor(const ControlStyle* style, const GuiRect* rect, ScriptObject* content, int32_t index,
                        const float* colour);
void GuiStyleCursorPixelPosition(const ControlStyle* style, const GuiRect* rect, ScriptObject* content,
                                 int32_t index, GuiPoint* out);
int32_t GuiStyleCursorStringIndex(const ControlStyle* style, const GuiRect* rect, ScriptObject* content,
                                  const GuiPoint* point);
void GuiStyleCalcSize(const ControlStyle* style, ScriptObject* content, GuiPoint* out);
void GuiStyleCalcSizeWithConstraints(const ControlStyle* style, ScriptObject* content,
                                     const GuiPoint* maximum, GuiPoint* out);
float GuiStyleCalcHeight(const ControlStyle* style, ScriptObject* content, float width);
void GuiStyleCalcMinMaxWidth(const ControlStyle* style, ScriptObject* content, float* minimum,
                             float* maximum);
int32_t GuiStyleCharactersInWidth(const ControlStyle* style, ScriptObject* text, float width);

// Style states, the skin and the GUI's services.
void GuiStyleStateCreate(ScriptObject* self);
void GuiStyleStateDestroy(ScriptObject* self);
void GuiStyleStateSetBackground(ScriptObject* self, ScriptObject* texture);
ScriptObject* GuiStyleStateGetBackground(ScriptObject* self);
void GuiStyleStateGetTextColour(ScriptObject* self, float* out);
void GuiStyleStateSetTextColour(ScriptObject* self, const float* value);
ScriptObject* GuiGetDefaultSkin();
ScriptObject* GuiGetBuiltinSkin(int32_t index);
void GuiSetSkinFont(ScriptObject* font);
ScriptObject* GuiMakeClipTexture();
ScriptObject* GuiGetTextureMaterial();
ScriptObject* GuiGetMaterialA();
ScriptObject* GuiGetClipboardText();
void GuiSetClipboardText(ScriptObject* text);
// The caret's flashes per second: the constant over the desktop's blink interval.
constexpr double kGuiIntervalRateConstant = 1000.0;
float GuiGetSystemIntervalRate();
