#pragma once

// The module's frame hooks: before the fixed-step block (32), the simulate
// step inside it (40) and the results after it (44). Each returns at once
// while the engine is off or the settings object is missing.
void PhysicsPreStepHook();
void PhysicsSimulateHook();
void PhysicsResultsHook();
