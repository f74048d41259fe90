#pragma once

#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "bindings/ScriptBindingSupport.h"

// Materials for scripts: made from a shader or as a copy, their shader,
// queue, flags, passes, properties, keywords and tags read and changed, two
// materials blended, and a pass chosen for immediate drawing.
extern const ScriptBindingTable kMaterialBindings;
void RegisterMaterialBindings();

// Source lines of the family's messages.
constexpr int kMaterialFromSourceTextLine = 1;
constexpr int kMaterialBadPassLine = 2;
constexpr int kMaterialCopyFromNullLine = 3;

// What the last successful pass choice for immediate drawing left: the
// material's shader reference and the pass applied, and the vertex channels
// that pass reads (a copy: the program that holds them may go), which begin
// hands the device while the pass applied.
struct ImmediatePassSelection
{
    InstanceId shader = 0;
    // The material whose pass it was: immediate draws need it still alive.
    InstanceId material = 0;
    int32_t pass = -1;
    // The vertex channels the applied pass reads, when applying it succeeded.
    uint32_t channelMask = 0;
    bool hasChannelMask = false;
};
const ImmediatePassSelection& GetImmediatePassSelection();

void MaterialCreateFromSourceText(ScriptObject* self, ScriptObject* source);
void MaterialCreateWithShader(ScriptObject* self, ScriptObject* shader);
void MaterialCreateAsCopy(ScriptObject* self, ScriptObject* source);

ScriptObject* MaterialGetShader(ScriptObject* self);
void MaterialSetShader(ScriptObject* self, ScriptObject* shader);
int32_t MaterialGetRenderQueue(ScriptObject* self);
void MaterialSetRenderQueue(ScriptObject* self, int32_t queue);
int32_t MaterialGetFlags(ScriptObject* self);
void MaterialSetFlags(ScriptObject* self, int32_t flags);
int32_t MaterialGetPassCount(ScriptObject* self);
ScriptObject* MaterialGetPassName(ScriptObject* self, int32_t index);
int32_t MaterialFindPass(ScriptObject* self, ScriptObject* name);
uint8_t MaterialSetPass(ScriptObject* self, int32_t index);

void MaterialSetFloat(ScriptObject* self, int32_t id, float value);
float MaterialGetFloat(ScriptObject* self, int32_t id);
void MaterialSetVector(ScriptObject* self, int32_t id, const Vector4* value);
void MaterialGetVector(ScriptObject* self, int32_t id, Vector4* out);
void MaterialSetMatrix(ScriptObject* self, int32_t id, const Matrix4x4* value);
void MaterialGetMatrix(ScriptObject* self, int32_t id, Matrix4x4* out);
void MaterialSetTexture(ScriptObject* self, int32_t id, ScriptObject* texture);
ScriptObject* MaterialGetTexture(ScriptObject* self, int32_t id);
void MaterialSetBuffer(ScriptObject* self, int32_t id, ScriptObject* buffer);
void MaterialGetTextureScaleOffset(ScriptObject* self, ScriptObject* name, Vector4* out);
void MaterialSetTextureOffset(ScriptObject* self, ScriptObject* name, const Vector2* offset);
void MaterialSetTextureScale(ScriptObject* self, ScriptObject* name, const Vector2* scale);
uint8_t MaterialHasProperty(ScriptObject* self, int32_t id);
void MaterialSetFloatArray(ScriptObject* self, int32_t id, ScriptObject* array);
void MaterialSetVectorArray(ScriptObject* self, int32_t id, ScriptObject* array);
void MaterialSetMatrixArray(ScriptObject* self, int32_t id, ScriptObject* array);
void MaterialSetFloatList(ScriptObject* self, int32_t id, ScriptObject* list);
void MaterialSetVectorList(ScriptObject* self, int32_t id, ScriptObject* list);
void MaterialSetMatrixList(ScriptObject* self, int32_t id, ScriptObject* list);
void MaterialGetFloatList(ScriptObject* self, int32_t id, ScriptObject* list);
void MaterialGetVectorList(ScriptObject* self, int32_t id, ScriptObject* list);
void MaterialGetColorList(ScriptObject* self, int32_t id, ScriptObject* list);
void MaterialGetMatrixList(ScriptObject* self, int32_t id, ScriptObject* list);
ScriptObject* MaterialGetFloatArray(ScriptObject* self, int32_t id);
ScriptObject* MaterialGetVectorArray(ScriptObject* self, int32_t id);
ScriptObject* MaterialGetColorArray(ScriptObject* self, int32_t id);
ScriptObject* MaterialGetMatrixArray(ScriptObject* self, int32_t id);
void MaterialBlend(ScriptObject* self, ScriptObject* start, ScriptObject* end, float t);
void MaterialCopyPropertiesFrom(ScriptObject* self, ScriptObject* source);

void MaterialEnableKeyword(ScriptObject* self, ScriptObject* name);
void MaterialDisableKeyword(ScriptObject* self, ScriptObject* name);
uint8_t MaterialIsKeywordEnabled(ScriptObject* self, ScriptObject* name);
ScriptObject* MaterialGetKeywords(ScriptObject* self);
void MaterialSetKeywords(ScriptObject* self, ScriptObject* names);
ScriptObject* MaterialGetTag(ScriptObject* self, ScriptObject* tag, uint8_t searchFallbacks, ScriptObject* defaultValue);
void MaterialSetOverrideTag(ScriptObject* self, ScriptObject* tag, ScriptObject* value);
