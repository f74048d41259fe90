#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "object/MessageRegistry.h"

#include <cstdint>

// What an animator moved its entity by in one update; sent with
// kAnimationMotionMessage (the argument's value is a pointer to the record) to
// the components of the entity. The first body or mover that applies it sets
// handled, and the others leave it alone.
struct AnimationMotion
{
    Vector3 deltaPosition;
    Quaternion targetRotation;
    // How much of the body's own vertical motion (gravity) is kept: 1 all, 0 none.
    float gravityWeight = 1.0f;
    uint8_t handled = 0;
};

extern MessageDescriptor kAnimationMotionMessage;

// The message's argument for a record.
inline MessageData MakeAnimationMotionData(AnimationMotion& motion)
{
    MessageData data;
    data.value = reinterpret_cast<uintptr_t>(&motion);
    return data;
}
