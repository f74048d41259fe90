#include "bindings/AudioBindings.h"

#include "audio/module/AudioBindingTables.h"
#include "bindings/AudioClipBindings.h"
#include "bindings/AudioSettingsBindings.h"
#include "bindings/CaptureTextureBindings.h"
#include "bindings/SoundEmitterBindings.h"

namespace
{
// Reverb zone and filters; mixer; video texture: not written yet.
const char* const kNoAudioNames[] = {nullptr};
const void* const kNoAudioFunctions[] = {nullptr};
} // namespace

void InstallAudioScriptBindings()
{
    for (int family = 0; family < kAudioBindingFamilyCount; ++family)
        SetAudioScriptBindingTables(family, kNoAudioNames, kNoAudioFunctions);
    SetAudioScriptBindingTables(kAudioSettingsBindingFamily, kAudioSettingsBindings.names,
                                kAudioSettingsBindings.functions);
    SetAudioScriptBindingTables(kAudioClipBindingFamily, kAudioClipBindings.names, kAudioClipBindings.functions);
    SetAudioScriptBindingTables(kSoundEmitterBindingFamily, kSoundEmitterBindings.names,
                                kSoundEmitterBindings.functions);
    SetAudioScriptBindingTables(kCaptureTextureBindingFamily, kCaptureTextureBindings.names,
                                kCaptureTextureBindings.functions);
}
