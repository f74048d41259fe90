#pragma once

#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>

struct Rect;
struct Vector2;
struct Vector4;
class Material;
struct ScriptMethodRef;

// The UI canvas module's script API: the canvas, the element renderer, the
// element group and the static helpers (rectangles, pixel snapping, the
// vertex streams and the two default materials). Handed to the canvas
// module, which registers the four families from its bindings callback.
void InstallCanvasScriptBindings();

// Default materials: made on first request, kept for the program's life.
inline constexpr const char* kCanvasDefaultShaderName = "UI/CanvasImage";
inline constexpr const char* kCanvasLettersShaderName = "UI/Letters";
inline constexpr const char* kCanvasDefaultMaterialName = "Canvas Default Material";
inline constexpr const char* kCanvasLettersMaterialName = "Canvas Letters Material";
inline constexpr uint32_t kCanvasDefaultMaterialVisibility = 61;
Material* GetCanvasDefaultMaterial();
Material* GetCanvasLettersMaterial();

// The managed method the canvas manager calls before it prepares the canvases.
inline constexpr const char* kCanvasWillRenderClass = "Canvas";
inline constexpr const char* kCanvasWillRenderMethod = "SendWillRenderCanvases";
// The cached handle, found on first request; null while scripts have none.
const ScriptMethodRef* GetCanvasWillRenderMethod();
void FreeCanvasWillRenderMethod();

inline constexpr const char* kUiStreamNullListText = "A vertex stream list is null.";
inline constexpr const char* kUiStreamIndexText = "A vertex index lies outside an attribute list.";

// ---- Canvas ----
int32_t CanvasGetRenderMode(ScriptObject* self);
void CanvasSetRenderMode(ScriptObject* self, int32_t mode);
uint8_t CanvasIsRoot(ScriptObject* self);
ScriptObject* CanvasGetCamera(ScriptObject* self);
void CanvasSetCamera(ScriptObject* self, ScriptObject* camera);
ScriptObject* CanvasGetRootCanvas(ScriptObject* self);
void CanvasGetPixelRect(ScriptObject* self, Rect* out);
float CanvasGetScaleFactor(ScriptObject* self);
void CanvasSetScaleFactor(ScriptObject* self, float value);
float CanvasGetReferenceScale(ScriptObject* self);
void CanvasSetReferenceScale(ScriptObject* self, float value);
uint8_t CanvasGetPixelPerfect(ScriptObject* self);
void CanvasSetPixelPerfect(ScriptObject* self, uint8_t on);
uint8_t CanvasGetOverridePixelPerfect(ScriptObject* self);
void CanvasSetOverridePixelPerfect(ScriptObject* self, uint8_t on);
float CanvasGetPlaneDistance(ScriptObject* self);
void CanvasSetPlaneDistance(ScriptObject* self, float value);
int32_t CanvasGetTargetDisplay(ScriptObject* self);
void CanvasSetTargetDisplay(ScriptObject* self, int32_t display);
int32_t CanvasGetSortingLayerId(ScriptObject* self);
void CanvasSetSortingLayerId(ScriptObject* self, int32_t id);
ScriptObject* CanvasGetSortingLayerName(ScriptObject* self);
void CanvasSetSortingLayerName(ScriptObject* self, ScriptObject* name);
int32_t CanvasGetSortingLayerOrder(ScriptObject* self);
int32_t CanvasGetSortingOrder(ScriptObject* self);
void CanvasSetSortingOrder(ScriptObject* self, int32_t order);
uint8_t CanvasGetOverrideSorting(ScriptObject* self);
void CanvasSetOverrideSorting(ScriptObject* self, uint8_t on);
int32_t CanvasGetRenderOrder(ScriptObject* self);
float CanvasGetGridFraction(ScriptObject* self);
void CanvasSetGridFraction(ScriptObject* self, float value);
int32_t CanvasGetGridFractionInt(ScriptObject* self);
void CanvasSetGridFractionInt(ScriptObject* self, int32_t value);

// ---- CanvasElementRenderer ----
void ElementGetColor(ScriptObject* self, Vector4* out);
void ElementSetColor(ScriptObject* self, const Vector4* color);
float ElementGetAlpha(ScriptObject* self);
void ElementSetAlpha(ScriptObject* self, float alpha);
void ElementSetClipRect(ScriptObject* self, const Rect* rect);
void ElementDisableClipRect(ScriptObject* self);
uint8_t ElementHasClipping(ScriptObject* self);
uint8_t ElementGetCull(ScriptObject* self);
void ElementSetCull(ScriptObject* self, uint8_t on);
void ElementSetHasPopInstruction(ScriptObject* self, uint8_t on);
void ElementSetMesh(ScriptObject* self, ScriptObject* mesh);
void ElementClear(ScriptObject* self);
void ElementSetMaterialCount(ScriptObject* self, int32_t count);
int32_t ElementGetMaterialCount(ScriptObject* self);
void ElementSetMaterial(ScriptObject* self, ScriptObject* material, int32_t index);
ScriptObject* ElementGetMaterial(ScriptObject* self, int32_t index);
void ElementSetPopMaterialCount(ScriptObject* self, int32_t count);
int32_t ElementGetPopMaterialCount(ScriptObject* self);
void ElementSetPopMaterial(ScriptObject* self, ScriptObject* material, int32_t index);
ScriptObject* ElementGetPopMaterial(ScriptObject* self, int32_t index);
void ElementSetTexture(ScriptObject* self, ScriptObject* texture);
void ElementSetAlphaTexture(ScriptObject* self, ScriptObject* texture);
int32_t ElementGetRenderItemIndex(ScriptObject* self);
int32_t ElementGetDrawingOrder(ScriptObject* self);
uint8_t ElementHasPendingChanges(ScriptObject* self);

// ---- CanvasElementGroup ----
void GroupSetAlpha(ScriptObject* self, float alpha);
uint8_t GroupGetFirstFlag(ScriptObject* self);
void GroupSetFirstFlag(ScriptObject* self, uint8_t on);
void GroupSetSecondFlag(ScriptObject* self, uint8_t on);
uint8_t GroupGetStopsAlphaInheritance(ScriptObject* self);
void GroupSetStopsAlphaInheritance(ScriptObject* self, uint8_t on);

// ---- static helpers ----
ScriptObject* CanvasHelperDefaultMaterial();
ScriptObject* CanvasHelperLettersMaterial();
uint8_t CanvasHelperRectangleContainsScreenPoint(ScriptObject* element, const Vector2* point, ScriptObject* camera);
void CanvasHelperPixelAdjustPoint(const Vector2* point, ScriptObject* element, ScriptObject* canvas, Vector2* out);
void CanvasHelperPixelAdjustRect(ScriptObject* element, ScriptObject* canvas, Rect* out);
void UiStreamsSplit(ScriptObject* vertices, ScriptObject* positions, ScriptObject* colors, ScriptObject* uv0,
                    ScriptObject* uv1, ScriptObject* normals, ScriptObject* tangents);
void UiStreamsBuildSequentialIndices(ScriptObject* vertices, ScriptObject* indices);
void UiStreamsAssemble(ScriptObject* vertices, ScriptObject* positions, ScriptObject* colors, ScriptObject* uv0,
                       ScriptObject* uv1, ScriptObject* normals, ScriptObject* tangents, ScriptObject* indices);
