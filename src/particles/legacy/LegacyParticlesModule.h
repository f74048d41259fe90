#pragma once

#include <cstdint>

// The frame-hook slot of the older particle family: after audio, before the
// physics and device hook.
constexpr int kLegacyParticleFrameHookSlot = 70;
// A frame shorter than this advances no emitter.
constexpr float kLegacyMinFrameDelta = 1.0e-4f;

// The module initialiser: the classes and the module callbacks.
void RegisterModule_LegacyParticles();
// The classes alone, for a registry made after the initialiser ran.
void RegisterLegacyParticleClasses();
// The module's create callback: the frame hook and its run after a scene load.
void InstallLegacyParticleFrameHook();
// The frame hook: every active emitter, oldest link first.
void UpdateLegacyParticleEmitters();
// Every generator of the family back at its seed.
void ResetLegacyParticleGenerators();
