#pragma once

#include "app/AnimationBindingKey.h"
#include "object/types/SceneObject.h"

#include <cstdint>

// A key of an object-reference curve.
struct ObjectKeyframe
{
    float time = 0.0f;
    InstanceId value = 0;
};

struct FloatPair
{
    float first = 0.0f;
    float second = 0.0f;
};
