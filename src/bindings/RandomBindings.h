#pragma once

#include "math/Quaternion.h"
#include "math/Random.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"

// The process-wide random generator to scripts: its seed and whole state,
// uniform floats and integers, points and rotations. None raises.
extern const ScriptBindingTable kRandomBindings;
void RegisterRandomBindings();

int32_t RandomGetSeed();
void RandomSetSeed(int32_t seed);
void RandomGetState(RandomState* out);
void RandomSetState(const RandomState* state);
float RandomGetValue();
float RandomRangeFloat(float min, float max);
int32_t RandomRangeInt(int32_t min, int32_t max);
void RandomGetPointInBall(Vector3* out);
void RandomGetPointInDisc(Vector2* out);
void RandomGetPointOnSphere(Vector3* out);
void RandomGetUniformRotation(Quaternion* out);
void RandomGetNormalisedRotation(Quaternion* out);
