#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

// The module's frame hooks: before the fixed-step block (32), the simulate
// step inside it (40) and the results after it (44). Each returns at once
// while the world does not run this frame or the settings object is missing.
void PhysicsPreStepHook();
void PhysicsSimulateHook();
void PhysicsResultsHook();

// Below this angular speed a body does not turn.
constexpr float kAngularVelocityEpsilon = 1e-6f;

// The rotation an angular velocity (radians per second) makes in dt seconds.
Quaternion RotationFromAngularVelocity(const Vector3& angularVelocity, float dt);

// Hands the current camera to the visual debugger (after hook 44's poses),
// when a debugger is connected and a camera is current.
void SendCameraToVisualDebugger();
