#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "math/Color.h"
#include "math/Vector3.h"

// The renderer base's sorting layer and order, and the two strip renderers
// (polyline and streak): their shared style, which every setter unshares
// first so that renderers sharing it keep theirs, the polyline's positions
// and the streak's own settings.
extern const ScriptBindingTable kStripRendererBindings;
void RegisterStripRendererBindings();

extern const char kStripWidthCurveMissingText[];
extern const char kStripGradientMissingText[];
extern const char kStripPositionsMissingText[];

// ---- renderer base ----
void RendererSetSortingLayerName(ScriptObject* self, ScriptObject* name);
int32_t RendererGetSortingLayerId(ScriptObject* self);
void RendererSetSortingLayerId(ScriptObject* self, int32_t id);
int32_t RendererGetSortingOrder(ScriptObject* self);
void RendererSetSortingOrder(ScriptObject* self, int32_t order);

// ---- the style rows, once per renderer ----
#define GANNET_STRIP_STYLE_BINDINGS(Prefix)                                                                     \
    float Prefix##GetStartWidth(ScriptObject* self);                                                            \
    float Prefix##GetEndWidth(ScriptObject* self);                                                              \
    float Prefix##GetWidthMultiplier(ScriptObject* self);                                                       \
    void Prefix##SetWidthMultiplier(ScriptObject* self, float value);                                           \
    void Prefix##SetStartWidth(ScriptObject* self, float value);                                                \
    void Prefix##SetEndWidth(ScriptObject* self, float value);                                                  \
    ScriptObject* Prefix##GetWidthCurve(ScriptObject* self);                                                    \
    void Prefix##SetWidthCurve(ScriptObject* self, ScriptObject* curve);                                        \
    void Prefix##GetStartColor(ScriptObject* self, Color* out);                                                 \
    void Prefix##GetEndColor(ScriptObject* self, Color* out);                                                   \
    void Prefix##SetStartColor(ScriptObject* self, const Color* value);                                         \
    void Prefix##SetEndColor(ScriptObject* self, const Color* value);                                           \
    ScriptObject* Prefix##GetColorGradient(ScriptObject* self);                                                 \
    void Prefix##SetColorGradient(ScriptObject* self, ScriptObject* gradient);                                  \
    int32_t Prefix##GetCornerVertices(ScriptObject* self);                                                      \
    void Prefix##SetCornerVertices(ScriptObject* self, int32_t value);                                          \
    int32_t Prefix##GetCapVertices(ScriptObject* self);                                                         \
    void Prefix##SetCapVertices(ScriptObject* self, int32_t value);                                             \
    int32_t Prefix##GetTextureMode(ScriptObject* self);                                                         \
    void Prefix##SetTextureMode(ScriptObject* self, int32_t value);
GANNET_STRIP_STYLE_BINDINGS(Polyline)
GANNET_STRIP_STYLE_BINDINGS(Streak)
#undef GANNET_STRIP_STYLE_BINDINGS

// ---- polyline only ----
uint8_t PolylineGetUseWorldSpace(ScriptObject* self);
void PolylineSetUseWorldSpace(ScriptObject* self, uint8_t on);
int32_t PolylineGetPositionCount(ScriptObject* self);
void PolylineSetPositionCount(ScriptObject* self, int32_t count);
void PolylineGetPosition(ScriptObject* self, int32_t index, Vector3* out);
void PolylineSetPosition(ScriptObject* self, int32_t index, const Vector3* value);
int32_t PolylineGetPositions(ScriptObject* self, ScriptObject* positions);
void PolylineSetPositions(ScriptObject* self, ScriptObject* positions);

// ---- streak only ----
float StreakGetTime(ScriptObject* self);
void StreakSetTime(ScriptObject* self, float value);
float StreakGetMinVertexDistance(ScriptObject* self);
void StreakSetMinVertexDistance(ScriptObject* self, float value);
uint8_t StreakGetAutodestruct(ScriptObject* self);
void StreakSetAutodestruct(ScriptObject* self, uint8_t on);
void StreakClear(ScriptObject* self);
