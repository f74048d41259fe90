#pragma once

#include <cstdint>

// The audio module: its initialiser registers every audio and video class and
// three module callbacks (bindings, create and destroy the interface). While
// the interface exists it owns three frame hooks.

// Inside the fixed-step block: the manager's fixed update, only while the
// world runs.
constexpr int kAudioFixedUpdateHookSlot = 35;
// Every frame, also while the world does not run: the manager's update, then
// the sound registry's.
constexpr int kAudioUpdateHookSlot = 69;
// Every frame with graphics, when the device can render: the streamed textures.
constexpr int kStreamedTextureUpdateHookSlot = 78;

// The interface lives in the audio object category with this alignment.
constexpr uint32_t kAudioModuleAlignment = 16;

void RegisterModule_Audio();
// The twenty classes in their fixed order (children before some parents: the
// id tables are built afterwards).
void RegisterAudioClasses();
void CreateAudioModule();
void DestroyAudioModule();

void AudioFixedUpdateHook();
void AudioUpdateHook();
void StreamedTextureUpdateHook();

// The persistent class ids in registration order.
constexpr int32_t kAudioClassIds[] = {11,  81,  82,  83,  180, 271, 164, 165, 166, 167,
                                      168, 169, 170, 181, 240, 273, 272, 237, 152, 158};
constexpr int kAudioClassCount = 20;
