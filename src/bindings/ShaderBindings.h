#pragma once

#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "bindings/ScriptBindingSupport.h"

class ParameterSheet;

// Shaders for scripts: the global shader state every draw sees (properties,
// keywords, the level-of-detail limit), shader look-up, per-shader settings,
// variant sets compiled ahead of use, and the built-in shader choices.
extern const ScriptBindingTable kShaderBindings;
void RegisterShaderBindings();

// A class of the core library by name ("Single", "Byte", "String", ...):
// the script manager's common block first, else the runtime's look-up.
ScriptClass* FindCoreLibraryClass(const char* name);

// The global state's id rules: ids from 0x40000000 up to 0x7FFFFFFF are the
// device's built-in vectors, ids below -0x40000000 its built-in matrices.
bool IsBuiltinVectorId(int32_t id);
bool IsBuiltinMatrixId(int32_t id);

// Array properties of a sheet as scripts read them: kind 0 floats, 1 vectors
// (colour elements when asked), 2 matrices. Into a list (count 0 when
// missing) or into a new managed array (null when missing or empty).
int32_t CopySheetArrayToList(const ParameterSheet& sheet, int32_t id, int32_t kind, bool colors,
                             ScriptObject* list);
ScriptObject* NewSheetArray(const ParameterSheet& sheet, int32_t id, int32_t kind, bool colors);
// The elements of a script's array property value: the array's own length,
// or the list's count over its items.
struct ScriptArrayArgument
{
    const void* data = nullptr;
    uint32_t count = 0;
};
ScriptArrayArgument ArrayArgument(ScriptObject* array, int32_t elementSize);
ScriptArrayArgument ListArgument(ScriptObject* list, int32_t elementSize);

// ---- global state ----
void ShaderSetGlobalFloat(int32_t id, float value);
void ShaderSetGlobalVector(int32_t id, const Vector4* value);
void ShaderSetGlobalMatrix(int32_t id, const Matrix4x4* value);
void ShaderSetGlobalTexture(int32_t id, ScriptObject* texture);
void ShaderSetGlobalBuffer(int32_t id, ScriptObject* buffer);
void ShaderSetGlobalFloatArray(int32_t id, ScriptObject* array);
void ShaderSetGlobalVectorArray(int32_t id, ScriptObject* array);
void ShaderSetGlobalMatrixArray(int32_t id, ScriptObject* array);
void ShaderSetGlobalFloatList(int32_t id, ScriptObject* list);
void ShaderSetGlobalVectorList(int32_t id, ScriptObject* list);
void ShaderSetGlobalMatrixList(int32_t id, ScriptObject* list);
float ShaderGetGlobalFloat(int32_t id);
int32_t ShaderGetGlobalInt(int32_t id);
void ShaderGetGlobalVector(int32_t id, Vector4* out);
void ShaderGetGlobalMatrix(int32_t id, Matrix4x4* out);
ScriptObject* ShaderGetGlobalTexture(int32_t id);
void ShaderGetGlobalFloatList(int32_t id, ScriptObject* list);
void ShaderGetGlobalVectorList(int32_t id, ScriptObject* list);
void ShaderGetGlobalMatrixList(int32_t id, ScriptObject* list);
ScriptObject* ShaderGetGlobalFloatArray(int32_t id);
ScriptObject* ShaderGetGlobalVectorArray(int32_t id);
ScriptObject* ShaderGetGlobalMatrixArray(int32_t id);
int32_t ShaderPropertyToId(ScriptObject* name);
void ShaderEnableKeyword(ScriptObject* name);
void ShaderDisableKeyword(ScriptObject* name);
uint8_t ShaderIsKeywordEnabled(ScriptObject* name);
int32_t ShaderGetGlobalMaximumLOD();
void ShaderSetGlobalMaximumLOD(int32_t lod);
void ShaderWarmupAllShaders();
ScriptObject* ShaderFind(ScriptObject* name);
ScriptObject* ShaderFindBuiltin(ScriptObject* name);
void ShaderIgnoreText(ScriptObject* text);

// ---- shader instances ----
uint8_t ShaderIsSupported(ScriptObject* self);
void ShaderSetMaximumLOD(ScriptObject* self, int32_t lod);
int32_t ShaderGetMaximumLOD(ScriptObject* self);
int32_t ShaderGetRenderQueue(ScriptObject* self);
// The active sub-shader's render-mode tag: 0 none, 1 the simple value, 2 the
// detailed one.
int32_t ShaderGetRenderModeTag(ScriptObject* self);

// ---- variant sets ----
void VariantSetCreate(ScriptObject* self);
int32_t VariantSetGetVariantCount(ScriptObject* self);
uint8_t VariantSetAdd(ScriptObject* self, ScriptObject* shader, int32_t passType, ScriptObject* keywords);
uint8_t VariantSetRemove(ScriptObject* self, ScriptObject* shader, int32_t passType, ScriptObject* keywords);
uint8_t VariantSetContains(ScriptObject* self, ScriptObject* shader, int32_t passType, ScriptObject* keywords);
void VariantSetClear(ScriptObject* self);
uint8_t VariantSetIsWarmedUp(ScriptObject* self);
void VariantSetWarmUp(ScriptObject* self);

// ---- built-in shader settings ----
ScriptObject* ShaderSettingsGetObject();
int32_t ShaderSettingsGetBuiltinMode(int32_t kind);
void ShaderSettingsSetBuiltinMode(int32_t kind, int32_t mode);
ScriptObject* ShaderSettingsGetCustomShader(int32_t kind);
void ShaderSettingsSetCustomShader(int32_t kind, ScriptObject* shader);
