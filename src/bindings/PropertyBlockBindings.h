/*
 * Declares the entry points through which scripts fill and read a property block, with shader
 * properties picked by integer id. Each entry point takes the managed block as self;
 * PropertyBlockSheetOf is the step from that block to its native sheet. Floats travel by value,
 * while vectors and matrices travel by pointer.
 */
#pragma once

#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "bindings/ScriptBindingSupport.h"

// A forward declaration is enough, since this header handles the sheet by pointer alone.
class ParameterSheet;

// Property blocks for scripts: a managed block owns one reference-counted
// parameter sheet of shader properties that draws take as overrides of their
// materials' values.
extern const ScriptBindingTable kPropertyBlockBindings;
// The core family list calls this and pairs it with kPropertyBlockBindings, so the two must
// describe the same table.
void RegisterPropertyBlockBindings();

// What a block without its sheet raises.
extern const char kPropertyBlockUnusableText[];

// The block's sheet; raises with the family's text when it has none.
ParameterSheet* PropertyBlockSheetOf(ScriptObject* block);

void PropertyBlockCreate(ScriptObject* self);
void PropertyBlockRelease(ScriptObject* self);
uint8_t PropertyBlockIsEmpty(ScriptObject* self);
void PropertyBlockClear(ScriptObject* self);
void PropertyBlockSetFloat(ScriptObject* self, int32_t id, float value);
void PropertyBlockSetVector(ScriptObject* self, int32_t id, const Vector4* value);
// Colours share Vector4 with plain vectors but keep their own entry point; there is no matching
// colour getter here.
void PropertyBlockSetColor(ScriptObject* self, int32_t id, const Vector4* value);
void PropertyBlockSetMatrix(ScriptObject* self, int32_t id, const Matrix4x4* value);
void PropertyBlockSetTexture(ScriptObject* self, int32_t id, ScriptObject* texture);
void PropertyBlockSetBuffer(ScriptObject* self, int32_t id, ScriptObject* buffer);
float PropertyBlockGetFloat(ScriptObject* self, int32_t id);
void PropertyBlockGetVector(ScriptObject* self, int32_t id, Vector4* out);
void PropertyBlockGetMatrix(ScriptObject* self, int32_t id, Matrix4x4* out);
ScriptObject* PropertyBlockGetTexture(ScriptObject* self, int32_t id);
void PropertyBlockSetFloatArray(ScriptObject* self, int32_t id, ScriptObject* array);
void PropertyBlockSetFloatList(ScriptObject* self, int32_t id, ScriptObject* list);
void PropertyBlockSetVectorArray(ScriptObject* self, int32_t id, ScriptObject* array);
void PropertyBlockSetVectorList(ScriptObject* self, int32_t id, ScriptObject* list);
void PropertyBlockSetMatrixArray(ScriptObject* self, int32_t id, ScriptObject* array);
void PropertyBlockSetMatrixList(ScriptObject* self, int32_t id, ScriptObject* list);
// The array getters return an object of their own, whereas the list getters take the caller's list
// as an argument.
ScriptObject* PropertyBlockGetFloatArray(ScriptObject* self, int32_t id);
void PropertyBlockGetFloatList(ScriptObject* self, int32_t id, ScriptObject* list);
ScriptObject* PropertyBlockGetVectorArray(ScriptObject* self, int32_t id);
void PropertyBlockGetVectorList(ScriptObject* self, int32_t id, ScriptObject* list);
ScriptObject* PropertyBlockGetMatrixArray(ScriptObject* self, int32_t id);
void PropertyBlockGetMatrixList(ScriptObject* self, int32_t id, ScriptObject* list);
