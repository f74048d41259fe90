#pragma once

#include "app/ModuleInterfaces.h"

#include <cstdint>

// The animation system's own names and numbers for bound properties, shared by
// every binder and by the sample-project writer.
namespace BindingConstants
{
// The attribute of an entity key that animates the entity's active state.
constexpr const char* kEntityActiveAttributeName = "m_IsActive";
// A two-state value is on above the upper or below the lower threshold.
constexpr float kBooleanUpperThreshold = kAnimatedTwoStateUpperThreshold;
constexpr float kBooleanLowerThreshold = kAnimatedTwoStateLowerThreshold;
// What a set two-state value reads back as.
constexpr float kBooleanFullValue = 1.0f;
} // namespace BindingConstants

// The persistent class ids the binder treats by themselves.
constexpr uint16_t kBindingEntityClassId = 1;
constexpr uint16_t kBindingTransformClassId = 4;
constexpr uint16_t kBindingAnimatorClassId = 95;
constexpr uint16_t kBindingScriptClassId = 114;

// Transform attributes of class-4 keys.
constexpr uint32_t kTransformPosition = 1;
constexpr uint32_t kTransformRotation = 2;
constexpr uint32_t kTransformScale = 3;
constexpr uint32_t kTransformEuler = 4;

// The custom kind of body-channel keys of the animator.
constexpr uint8_t kBodyChannelCustomKind = 8;

// Kinds of a bound value besides the handler slots.
constexpr int32_t kBoundFloat = 5;
constexpr int32_t kBoundBoolean = 6;
constexpr int32_t kBoundEntityActive = 7;
constexpr int32_t kBoundObjectReference = 9;

// Result value types of a bind.
constexpr int32_t kBoundBooleanType = kAnimatedTwoStateValue;
constexpr int32_t kBoundFloatType = kAnimatedFloatValue;
