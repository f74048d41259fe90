#pragma once

// The native-method families of the audio script API (settings, listener
// and microphone; clip; emitter; reverb zone and filters; mixer; video
// texture; capture texture), each a pair of parallel tables (script-visible name, native
// function) ending in a null name. The bindings live above the module and
// hand their tables over at start-up; until then every family is empty.
constexpr int kAudioBindingFamilyCount = 7;
constexpr int kAudioSettingsBindingFamily = 0;
constexpr int kAudioClipBindingFamily = 1;
constexpr int kSoundEmitterBindingFamily = 2;
constexpr int kAudioZoneFilterBindingFamily = 3;
constexpr int kAudioMixerBindingFamily = 4;
constexpr int kVideoTextureBindingFamily = 5;
constexpr int kCaptureTextureBindingFamily = 6;

void SetAudioScriptBindingTables(int family, const char* const* names, const void* const* functions);
// The register-script-bindings callback: walks every family through
// RegisterNativeMethod.
void RegisterAudioBindings();
