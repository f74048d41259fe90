/*
 * Hands the name and function arrays of each audio family to the audio module, one call per row of
 * a constant array.
 */
#include "bindings/AudioBindings.h"

#include "audio/module/AudioBindingTables.h"
#include "bindings/AudioClipBindings.h"
#include "bindings/AudioMixerBindings.h"
#include "bindings/AudioSettingsBindings.h"
#include "bindings/AudioVideoTextureBindings.h"
#include "bindings/AudioZoneFilterBindings.h"
#include "bindings/CaptureTextureBindings.h"
#include "bindings/SoundEmitterBindings.h"

namespace
{
// Holds the table's address, not its contents: the tables are defined in other source files, and
// their members are read only when the install function runs.
struct AudioFamily
{
    int family;
    const ScriptBindingTable* table;
};
const AudioFamily kAudioFamilies[] = {
    {kAudioSettingsBindingFamily, &kAudioSettingsBindings}, {kAudioClipBindingFamily, &kAudioClipBindings},
    {kSoundEmitterBindingFamily, &kSoundEmitterBindings},   {kAudioZoneFilterBindingFamily, &kAudioZoneFilterBindings},
    {kAudioMixerBindingFamily, &kAudioMixerBindings},       {kVideoTextureBindingFamily, &kVideoTextureBindings},
    {kCaptureTextureBindingFamily, &kCaptureTextureBindings}};
// Compares counts only, so a new family needs a row with its own number.
static_assert(sizeof kAudioFamilies / sizeof kAudioFamilies[0] == kAudioBindingFamilyCount, "every family has a table");
} // namespace

void InstallAudioScriptBindings()
{
    for (const AudioFamily& entry : kAudioFamilies)
        SetAudioScriptBindingTables(entry.family, entry.table->names, entry.table->functions);
}
