/*
 * Lets scripts read and change a particle system's modules and its particle store. A module or
 * store that is absent makes a setter do nothing and a count read zero. Trigger conditions are
 * held to 0 to 3 and custom data channels to 0 and 1 before they index an array. The custom data
 * methods size their channel before copying, so even a read can grow the store.
 */
#include "particles/system/ParticleSystemAccessors.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "math/Color.h"
#include "math/Random.h"
#include "particles/system/ParticleSystem.h"

#include <algorithm>

float RandomUnitFromSeed(uint32_t seed)
{
    RandomState state{};
    state.Seed(seed);
    return state.NextFloat01();
}

void EraseChildEmitterEntry(ChildEmitterModule& module, uint32_t index)
{
    if (index >= module.children.size())
        return;
    ChildEmitterEntry* entry = module.children.data() + index;
    // Erase takes a half-open range, so entry and entry + 1 remove exactly one child.
    module.children.Erase(entry, entry + 1);
}

void GetSpriteSheetTileCounts(const ParticleSystem& system, int32_t& tilesX, int32_t& tilesY)
{
    tilesX = tilesY = 1;
    if (!system.spriteSheet || !system.spriteSheet->enabled)
        return;
    tilesX = std::max(system.spriteSheet->tilesX, 1);
    tilesY = std::max(system.spriteSheet->tilesY, 1);
}

// The accessors that the script bindings call.

void ParticleSystem::SetDuration(float value)
{
    if (playback)
        playback->duration = value;
}

void ParticleSystem::SetAutoRandomSeed(bool value)
{
    if (playback)
        playback->autoRandomSeed = value;
}

void ParticleSystem::SetRandomSeed(uint32_t value)
{
    if (!playback)
        return;
    // Play replaces the seed with one from the scheduler while the automatic seed is on, so a
    // chosen seed has to switch it off to last.
    playback->autoRandomSeed = false;
    playback->randomSeed = value;
}

uint32_t ParticleSystem::GetParticleCount() const
{
    return particles ? particles->GetCount() : 0;
}

uint32_t ParticleSystem::GetCollisionEventCount() const
{
    return particles ? particles->collisionEvents.size() : 0;
}

uint32_t ParticleSystem::GetTriggerParticleCount(int32_t condition) const
{
    // The range test comes before GetAction and the list lookup. A condition whose action is not
    // the callback counts as zero even if its list holds entries.
    if (!particles || !trigger || condition < 0 || condition > 3 ||
        trigger->GetAction(condition) != kTriggerActionCallback)
        return 0;
    return particles->triggerLists[condition].size();
}

void ParticleSystem::EnsureAxisChannel()
{
    if (particles && !particles->hasAxis)
        particles->EnableAxis();
}

void ParticleSystem::SetTriggerParticles(int32_t condition, const ScriptParticle* records, int32_t first,
                                         int32_t count)
{
    if (!particles || condition < 0 || condition > 3 || !records || count <= 0)
        return;
    ParticleArrays& store = *particles;
    if (!store.hasAxis)
        store.EnableAxis();
    store.SetCustomFloatCount(2);
    const DynamicArray<int32_t>& list = store.triggerLists[condition];
    // Written particles keep their inside bits: the switch is off meanwhile.
    const bool inside = store.hasInsideTrigger;
    store.hasInsideTrigger = false;
    for (int32_t k = 0; k < count; ++k)
    {
        // A start before the list is as far outside it as one past its end.
        const int64_t position = int64_t(first) + k;
        // With a list of 5, first 3 and count 4, entries 3 and 4 are written, position 5 is logged
        // once and the last two records are dropped. Leaving by break, not return, lets the inside
        // switch be restored below.
        if (position < 0 || position >= int64_t(list.size()))
        {
            const String text = FormatString(
                "Setting the particles of a trigger list: position %lld is outside the list of %u particles.",
                static_cast<long long>(position), list.size());
            LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1, this);
            break;
        }
        const int32_t index = list[uint32_t(position)];
        // The list holds particle indices that may lie past the present count; such an entry is
        // skipped and its record is used up all the same.
        if (index >= 0 && uint32_t(index) < store.GetCount())
            store.WriteRecords(records + k, 1, uint32_t(index));
    }
    store.hasInsideTrigger = inside;
}

void ParticleSystem::SetStartColor(float r, float g, float b, float a)
{
    if (spawnValues)
        spawnValues->startColor.maxColor = PackedColor(uint8_t(FloatToByte(r)), uint8_t(FloatToByte(g)),
                                                       uint8_t(FloatToByte(b)), uint8_t(FloatToByte(a)));
}

void ParticleSystem::SetAutoPlayOnHierarchy(bool value)
{
    FindRootSystem()->SetAutoPlayInHierarchy(value);
}

namespace
{

// The custom data's length is the larger of the count and the particles, its
// storage a multiple of 32 elements; new elements are zero.
bool SizeCustomData(ParticleArrays& store, int32_t which, uint32_t count)
{
    if (which < 0 || which > 1)
        return false;
    DynamicArray<Vector4, kParticleChannelAlignment>& data = store.customData[which];
    // Rounds up to a multiple of 32: 33 becomes 64, and 32 stays 32.
    data.Reserve((count + 31u) & ~31u);
    return data.ResizeInitialized(std::max(count, store.GetCount()));
}

} // namespace

void ParticleSystem::SetCustomData(int32_t which, const Vector4* values, uint32_t count)
{
    // Sizing comes before the test of values, so a null pointer still sizes the channel but copies
    // nothing.
    if (particles && SizeCustomData(*particles, which, count) && values)
        particles->CopyCustomDataIn(which, values, count);
}

void ParticleSystem::GetCustomData(int32_t which, Vector4* out, uint32_t count)
{
    if (particles && SizeCustomData(*particles, which, count) && out)
        particles->CopyCustomDataOut(which, out, count);
}
