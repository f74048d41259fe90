#pragma once

#include "lighting/runtime/kernels/RuntimeLights.h"

// A 4x4 transform of four columns: the first three a rotation R, the fourth
// the translation t. The inverse has R transposed and -R^T t; the result may
// be the input itself.
LightVector* InvertRigidTransform(LightVector* result, const LightVector* transform);

// True when every element of a - b is below the matrix tolerance in magnitude.
bool MatricesNearlyEqual(const LightVector* a, const LightVector* b);

// The record's mask word for visibility data (null already replaced by the default).
uint32_t LightVisibilityMaskWord(const void* visibility);
