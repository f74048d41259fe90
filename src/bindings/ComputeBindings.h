#pragma once

#include "bindings/ScriptBindingSupport.h"

struct Vector4;

// Compute buffers and compute shaders to scripts. A compute buffer's record
// is owned by its managed object (its native field), which is no engine
// object; a compute shader is an asset and a receiver like any other.
extern const ScriptBindingTable kComputeBindings;
extern const ScriptBindingTable kComputeExtraBindings;
void RegisterComputeBindings();
void RegisterComputeExtraBindings();

void ComputeBufferCreate(ScriptObject* self, int32_t count, int32_t stride, int32_t kind);
void ComputeBufferRelease(ScriptObject* self);
void ComputeBufferSetData(ScriptObject* self, ScriptObject* array, int32_t elementSize);
void ComputeBufferGetData(ScriptObject* self, ScriptObject* array, int32_t elementSize);
void ComputeBufferSetCounterValue(ScriptObject* self, uint32_t value);
void ComputeBufferCopyCount(ScriptObject* source, ScriptObject* destination, int32_t byteOffset);
intptr_t ComputeBufferGetNativeBufferPtr(ScriptObject* self, intptr_t* out);

int32_t ComputeShaderFindKernel(ScriptObject* self, ScriptObject* name);
uint8_t ComputeShaderHasKernel(ScriptObject* self, ScriptObject* name);
void ComputeShaderGetKernelThreadGroupSizes(ScriptObject* self, int32_t kernel, uint32_t* x, uint32_t* y,
                                            uint32_t* z);
uint8_t ComputeShaderSetFloat(ScriptObject* self, int32_t nameId, float value);
uint8_t ComputeShaderSetVector(ScriptObject* self, int32_t nameId, const Vector4* value);
uint8_t ComputeShaderSetFloatArray(ScriptObject* self, int32_t nameId, ScriptObject* values);
uint8_t ComputeShaderSetVectorArray(ScriptObject* self, int32_t nameId, ScriptObject* values);
uint8_t ComputeShaderSetBuffer(ScriptObject* self, int32_t kernel, int32_t nameId, ScriptObject* buffer);
uint8_t ComputeShaderDispatch(ScriptObject* self, int32_t kernel, int32_t x, int32_t y, int32_t z);
uint8_t ComputeShaderDispatchIndirect(ScriptObject* self, int32_t kernel, ScriptObject* argumentBuffer,
                                      uint32_t byteOffset);

// The small family: fixed answers.
int32_t ComputeQueryWithOut(ScriptObject* text, int64_t* out);
ScriptObject* ComputeListNames();
