/*
 * Builds a mixer's tree of channel groups, faders and effects inside the audio engine from
 * constant data, then feeds parameter values into it. Evaluate advances the transition,
 * interpolates from startValues to a snapshot or blend into outputValues, lays the exposed
 * overrides on top and hands ApplyToEngine what differs from appliedValues. The transition and
 * exposed-parameter setters only record a wish and clear settled, so their effect reaches the
 * engine with the next Evaluate. The root group's head fader state holds the keepAlive countdown
 * that decides when the mixer may be suspended. Create has to come first, and Destroy takes the
 * allocator that the memory came from.
 */
#include "audio/mixer/MixerRuntime.h"

#include "audio/engine/AudioManager.h"
#include "audio/engine/PluginEffects.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr int32_t kEngineInvalidFloat = 35;
// The engine's plain mixing unit.
constexpr int32_t kEngineMixingUnitType = 1;

void LogMixerError(const std::string& text)
{
    LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1, nullptr);
}

// Logs a failed engine call with the engine's text; answers whether it worked.
bool Check(AudioResult result, const char* what)
{
    if (result == kAudioOk)
        return true;
    LogMixerError(std::string("Mixer: ") + what + " failed: " + AudioEngineErrorText(result));
    return false;
}

// The block is zero-filled and no constructor runs, so T must be a type for which all-zero bytes
// are a valid start. A count of zero and a failed allocation both give null. Alignment is raised
// to at least 4, so a uint8_t array starts on a 4-byte boundary too.
template <class T> T* AllocateArray(BlobAllocator& allocator, uint32_t count)
{
    if (count == 0)
        return nullptr;
    void* block = allocator.Allocate(uint32_t(sizeof(T) * count), alignof(T) < 4 ? 4 : uint32_t(alignof(T)));
    if (block)
        std::memset(block, 0, sizeof(T) * count);
    return static_cast<T*>(block);
}

// Types from zero up can be bypassed at will by DecideBypass and get the muted flag in
// SetGroupSilenced. Negative types are left out of both, except that a send may be bypassed at
// level zero.
bool IsEngineTyped(int32_t type)
{
    return type >= 0;
}

// Answers whether an effect reads a side-chain slice. Receive and duck do by kind, a plug-in only
// if its definition carries the target flag; plugin may be null for the other types.
bool IsSideChainConsumer(int32_t type, const PluginEffectDefinitionRef* plugin)
{
    if (type == kMixerEffectReceive || type == kMixerEffectDuck)
        return true;
    return plugin != nullptr && (plugin->Definition().flags & GANNET_AUDIO_EFFECT_SIDE_CHAIN_TARGET) != 0;
}

// A plug-in type is kMixerEffectPluginBase plus an index into the name table, so base + 2 means
// the third name. The match is by name, which makes the order of the loaded definitions
// irrelevant. Null means the type is below the base, has no name or is not loaded.
PluginEffectDefinitionRef* FindPlugin(const MixerConstantData& data, int32_t type, const MixerPluginList& plugins)
{
    if (type < kMixerEffectPluginBase)
        return nullptr;
    const char* name = MixerNameAt(data.pluginNames.Get(), data.pluginNamesSize, uint32_t(type - kMixerEffectPluginBase));
    if (!name)
        return nullptr;
    for (uint32_t i = 0; i < plugins.count; ++i)
        if (plugins.definitions[i] && std::strcmp(plugins.definitions[i]->Name(), name) == 0)
            return plugins.definitions[i];
    return nullptr;
}

} // namespace

// Moves from a to b along the curve chosen by type. From 0 to 10 at t = 0.5, type 0 gives 5, type
// 2 gives 2.5 and type 3 about 7.07. Only types 1 and 3 guard t against values out of range.
float MixerInterpolate(uint32_t type, float a, float b, float t)
{
    // Equal ends skip the curve, so the result is exact, an unknown type still yields the value,
    // and two equal infinities do not turn into a NaN through b - a.
    if (a == b)
        return b;
    switch (type)
    {
    case 0: return a + (b - a) * t;
    case 1:
    {
        const float c = std::clamp(t, 0.0f, kMixerUnitLevel);
        return a + (b - a) * (kMixerSmoothstepK * c * c - 2.0f * c * c * c);
    }
    case 2: return a + (b - a) * t * t;
    // The clamp keeps a negative t from making the square root a NaN.
    case 3: return a + (b - a) * std::sqrt(std::max(t, 0.0f));
    // Types 4 and 5 are steps: 4 switches to b once t has passed the start threshold, 5 holds a
    // until t reaches one.
    case 4: return t > kMixerJumpStartThreshold ? b : a;
    case 5: return t < kMixerUnitLevel ? a : b;
    default: return 0.0f;
    }
}

// Computes 10^(dB / 20) as a power of two, the constant being log2(10): 0 dB gives 1, -20 dB gives
// 0.1. At or below the floor the result is exactly zero, which DecideBypass relies on when it
// compares a level with 0.
float DecibelsToGain(float decibels)
{
    if (decibels <= kMixerSilenceFloor)
        return 0.0f;
    return std::exp2(decibels * (3.321928094887362f / 20.0f));
}

// Works in passes, since later ones need the results of earlier ones: groups, their links,
// side-chain slices, effects, head faders, dry paths, parameters. A failed engine call is logged
// and does not stop the build; a unit that could not be made stays null and is skipped from then
// on. Returns null only when the runtime's own block cannot be allocated.
MixerRuntime* MixerRuntime::Create(const MixerConstantData& data, AudioSystem* system, BlobAllocator& allocator,
                                   int32_t initialSnapshot, bool measureOutput, const MixerPluginList& plugins)
{
    const uint32_t G = data.groupCount;
    const uint32_t E = data.effectCount;
    // Clamps to the existing snapshots: -1 becomes 0, and 7 out of 3 becomes 2. With no snapshots
    // the minimum is -1, which the next check lifts to 0.
    int32_t snapshot = initialSnapshot < 0 ? 0 : std::min<int32_t>(initialSnapshot, int32_t(data.snapshotCount) - 1);
    if (snapshot < 0)
        snapshot = 0;

    MixerRuntime* r = AllocateArray<MixerRuntime>(allocator, 1);
    if (!r)
        return nullptr;
    // Only the address is kept, so the constant data must outlive the runtime.
    r->data = &data;
    r->effectFaders = AllocateArray<FaderState>(allocator, G);
    r->headFaderStates = AllocateArray<FaderState>(allocator, G);
    r->groups = AllocateArray<AudioChannelGroup*>(allocator, G);
    r->headFaders = AllocateArray<AudioDsp*>(allocator, G);
    r->effects = AllocateArray<MixerEffectState>(allocator, E);
    r->silenced = AllocateArray<uint8_t>(allocator, G);
    // Both gains start at the unit level, because zero-filled states would be silent.
    for (uint32_t i = 0; i < G && r->effectFaders && r->headFaderStates; ++i)
    {
        r->effectFaders[i].targetGain = r->effectFaders[i].currentGain = kMixerUnitLevel;
        r->headFaderStates[i].targetGain = r->headFaderStates[i].currentGain = kMixerUnitLevel;
    }

    // The muted holding group is the root's parent until AttachOutput moves it, and the place
    // where GetGroupForOutput sends the output of silenced groups.
    if (Check(system->createChannelGroup(kMixerHoldingGroupName, &r->holdingGroup), "creating the holding group"))
        Check(r->holdingGroup->setMute(true), "muting the holding group");

    int32_t sampleRate = kMixerDefaultSampleRate, format = 0, outputChannels = kMixerDefaultOutputChannels,
            maxInput = 0, resampler = 0, bits = 0;
    if (system->getSoftwareFormat(&sampleRate, &format, &outputChannels, &maxInput, &resampler, &bits) != kAudioOk)
    {
        // A failed call may have left its outputs in any state, so the defaults are set again.
        sampleRate = kMixerDefaultSampleRate;
        outputChannels = kMixerDefaultOutputChannels;
    }
    if (outputChannels <= 0)
        outputChannels = kMixerDefaultOutputChannels;
    r->sampleRate = sampleRate;
    // This value stands if the engine cannot report its buffer size; the side-chain slices are
    // sized by it.
    uint32_t bufferLength = 1024;
    int32_t bufferCount = 0;
    Check(system->getDSPBufferSize(&bufferLength, &bufferCount), "reading the DSP buffer size");

    for (uint32_t i = 0; i < G; ++i)
    {
        FaderState& head = r->headFaderStates[i];
        // Only the root's head fader is given coefficients and metering here, as its state is the
        // one Evaluate consults for suspension. Every head fader begins by applying its group's
        // gain; a fader effect in the group may take that over below.
        if (i == 0)
        {
            head.Init(sampleRate);
            head.flags |= kFaderMetering;
        }
        head.flags |= kFaderApplyGain;
        const char* name = MixerNameAt(data.groupNames.Get(), data.groupNamesSize, i);
        Check(system->createChannelGroup(name ? name : "", &r->groups[i]), "creating a group");
    }
    // Linking needs a pass of its own, because a parent's group must exist before a child is added
    // to it.
    for (uint32_t i = 0; i < G; ++i)
    {
        AudioChannelGroup* parent = i == 0 ? r->holdingGroup : r->groups[uint32_t(data.groups[i].parentIndex)];
        if (parent && r->groups[i])
            Check(parent->addGroup(r->groups[i]), "connecting a group");
    }

    // One block-sized slice per side-chain consumer, in effect order.
    const uint32_t sliceFloats = bufferLength * uint32_t(outputChannels);
    // A slice holds one interleaved block: 1024 frames of 2 channels make 2048 floats, and three
    // slices 6144.
    r->sideChainBlock = AllocateArray<float>(allocator, data.sendBufferCount * sliceFloats);
    uint32_t nextSlice = 0;
    // Slices are dealt out before any unit is created, since a send may target an effect that
    // comes later in the list. Consumers beyond sendBufferCount keep a null sideChain.
    for (uint32_t e = 0; e < E; ++e)
    {
        const int32_t type = data.effects[e].effectType;
        if (IsSideChainConsumer(type, FindPlugin(data, type, plugins)) && nextSlice < data.sendBufferCount &&
            r->sideChainBlock)
            r->effects[e].sideChain = r->sideChainBlock + size_t(nextSlice++) * sliceFloats;
    }

    for (uint32_t e = 0; e < E; ++e)
    {
        const MixerEffectRecord& record = data.effects[e];
        MixerEffectState& state = r->effects[e];
        AudioChannelGroup* group = r->groups[record.groupIndex];
        AudioDsp* effect = nullptr;
        bool own = true;
        switch (record.effectType)
        {
        case kMixerEffectSend:
            // A send without a target that owns a slice is not created at all. Its effect stays
            // null, and the later loops pass over it.
            if (record.sendTarget == kMixerNoIndex || record.sendTarget >= E || !r->effects[record.sendTarget].sideChain)
                continue;
            // Send and target share one slice through this pointer. The send's unit is also given
            // the address of state, so the effects array must neither move nor be freed while the
            // unit lives.
            state.sideChain = r->effects[record.sendTarget].sideChain;
            effect = GetMixerEffectDefinition(MixerEffectKind::Send).CreateInstance(system, &state, state.sideChain,
                                                                                    nullptr);
            break;
        case kMixerEffectReceive:
            effect = GetMixerEffectDefinition(MixerEffectKind::Receive).CreateInstance(system, nullptr, state.sideChain,
                                                                                       nullptr);
            break;
        case kMixerEffectDuck:
            effect = GetMixerEffectDefinition(MixerEffectKind::Duck).CreateInstance(system, nullptr, state.sideChain,
                                                                                    nullptr);
            break;
        case kMixerEffectFader:
        {
            FaderState& fader = r->effectFaders[record.groupIndex];
            fader.Init(sampleRate);
            fader.flags |= kFaderApplyGain;
            // The group's gain now belongs to the fader effect at its place in the chain. If the
            // head fader kept applying it too, a volume of -6 dB would come out as -12 dB.
            r->headFaderStates[record.groupIndex].flags &= ~kFaderApplyGain;
            effect = GetMixerEffectDefinition(MixerEffectKind::Fader).CreateInstance(system, &fader, nullptr, nullptr);
            break;
        }
        case 0: continue;
        default:
            // Units that are not the mixer's own are neither bypassed during the build nor
            // reported by the general message below.
            own = false;
            if (record.effectType < kMixerEffectPluginBase)
                Check(system->createDSPByType(record.effectType == kMixerEffectMixingUnit ? kEngineMixingUnitType
                                                                                          : record.effectType,
                                              &effect),
                      "creating an effect");
            else if (PluginEffectDefinitionRef* plugin = FindPlugin(data, record.effectType, plugins))
                effect = plugin->CreateInstance(system, nullptr, state.sideChain, nullptr);
            else
            {
                const char* name = MixerNameAt(data.pluginNames.Get(), data.pluginNamesSize,
                                               uint32_t(record.effectType - kMixerEffectPluginBase));
                LogMixerError(std::string("Mixer: the effect plug-in \"") + (name ? name : "") +
                              "\" is not loaded");
                continue;
            }
            break;
        }
        if (!effect)
        {
            if (own)
                LogMixerError("Mixer: creating one of the mixer's own effects failed");
            continue;
        }
        // The mixer's own units stay bypassed until the graph is complete; the loop near the end
        // of Create switches them on.
        if (own)
            Check(effect->setBypass(true), "bypassing an effect");
        // The effect is recorded only once the group has taken it, otherwise it is released at
        // once. A non-null state.effect therefore means a unit that sits in a chain and that
        // Destroy has to release.
        if (group && Check(group->addDSP(effect, 0), "adding an effect"))
            state.effect = effect;
        else
            effect->release();
    }

    for (uint32_t i = 0; i < G; ++i)
    {
        FaderState& head = r->headFaderStates[i];
        // A group whose gain moved to a fader effect needs no head fader, unless it meters. The
        // root thus gets one in either case.
        if ((head.flags & (kFaderApplyGain | kFaderMetering)) == 0 || !r->groups[i])
            continue;
        AudioDsp* fader =
            GetMixerEffectDefinition(MixerEffectKind::Fader).CreateInstance(system, &head, nullptr, nullptr);
        if (!fader)
            continue;
        Check(fader->setBypass(true), "bypassing a head fader");
        if (Check(r->groups[i]->addDSP(fader, 0), "adding a head fader"))
            r->headFaders[i] = fader;
        else
            fader->release();
    }

    for (uint32_t e = 0; e < E; ++e)
    {
        const MixerEffectRecord& record = data.effects[e];
        MixerEffectState& state = r->effects[e];
        // An effect that was not created counts as level zero, a created one as full level until
        // its level parameter is applied. Sends start with a sendLevel of zero.
        state.level = state.effect ? kMixerUnitLevel : 0.0f;
        state.sendLevel = record.effectType == kMixerEffectSend ? 0.0f : state.level;
        if (!state.effect || record.levelParameter == kMixerNoIndex || record.effectType == kMixerEffectSend ||
            record.effectType == kMixerEffectReceive || record.effectType == kMixerEffectDuck)
            continue;
        // An effect inside a group's chain has no connections of its own (the
        // chain runs its units in order): its unit's wet and dry mix stand in
        // for the two paths.
        AudioDsp* input = nullptr;
        AudioDsp* output = nullptr;
        AudioDspConnection* inputConnection = nullptr;
        AudioDspConnection* outputConnection = nullptr;
        // With a neighbour on both sides, the effect's output connection becomes the wet path, and
        // a second connection from input straight to output becomes the dry path beside it.
        if (state.effect->getInput(0, &input, &inputConnection) == kAudioOk &&
            state.effect->getOutput(0, &output, &outputConnection) == kAudioOk && input && output)
        {
            state.wet = outputConnection;
            Check(output->addInput(input, &state.dry), "connecting an effect's dry path");
        }
        else
            state.inChain = true;
    }

    // The first snapshot sets the parameter count for the whole mixer. Every other snapshot must
    // hold at least as many values, since interpolation reads P of them from whichever is the
    // target.
    const uint32_t P = data.snapshotCount != 0 ? data.snapshotRecords[0].valueCount : 0;
    r->parameterCount = int32_t(P);
    r->startValues = AllocateArray<float>(allocator, P);
    r->outputValues = AllocateArray<float>(allocator, P);
    r->appliedValues = AllocateArray<float>(allocator, P);
    r->changed = AllocateArray<uint8_t>(allocator, P);
    r->blendTarget = AllocateArray<float>(allocator, P);
    r->exposedOverrides = AllocateArray<float>(allocator, data.exposedCount);
    // With the applied values unset, the first Evaluate sees the snapshot's values as changed and
    // pushes them to the engine.
    for (uint32_t k = 0; k < P; ++k)
    {
        r->startValues[k] = data.snapshotRecords[0].values[k];
        r->appliedValues[k] = kMixerUnsetValue;
    }
    for (uint32_t k = 0; k < data.exposedCount; ++k)
        r->exposedOverrides[k] = kMixerUnsetValue;
    // Full progress with no duration makes the first Evaluate land on the initial snapshot at once
    // instead of fading to it.
    r->progress = kMixerUnitLevel;
    r->duration = 0.0f;
    r->blendMode = 0;
    r->targetSnapshot = snapshot;

    // This has to precede Evaluate, whose DecideBypass may bypass an effect again for a zero
    // level; in the other order that decision would be undone.
    for (uint32_t e = 0; e < E; ++e)
        if (r->effects[e].effect)
            Check(r->effects[e].effect->setBypass(false), "un-bypassing an effect");
    for (uint32_t i = 0; i < G; ++i)
        if (r->headFaders[i])
            Check(r->headFaders[i]->setBypass(false), "un-bypassing a head fader");
    // Without this flag Evaluate never suspends the mixer by itself.
    if (measureOutput && G != 0)
        r->headFaderStates[0].flags |= kFaderMeasureOutput;
    // A new mixer runs for one second before it may be suspended.
    if (G != 0)
        r->headFaderStates[0].keepAlive = sampleRate;
    r->Evaluate(0.0f, system, kMixerDefaultSuspendThreshold);
    return r;
}

// Units go before the groups they sit in, and the memory goes last, because the units were given
// pointers into the fader states, the effect states and the side-chain slices. A null runtime is
// ignored, and null entries from a partly failed Create are skipped.
void MixerRuntime::Destroy(MixerRuntime* r, AudioSystem* system, BlobAllocator& allocator)
{
    if (!r)
        return;
    const MixerConstantData& data = *r->data;
    for (uint32_t e = 0; e < data.effectCount; ++e)
        if (r->effects[e].effect)
            Check(r->effects[e].effect->release(), "releasing an effect");
    for (uint32_t i = 0; i < data.groupCount; ++i)
        if (r->headFaders[i])
            Check(r->headFaders[i]->release(), "releasing a head fader");
    for (uint32_t i = 0; i < data.groupCount; ++i)
        if (r->groups[i])
            Check(r->groups[i]->release(), "releasing a group");
    if (r->holdingGroup)
        Check(r->holdingGroup->release(), "releasing the holding group");
    if (system)
        Check(system->update(), "updating the engine");
    allocator.Deallocate(r->silenced);
    allocator.Deallocate(r->headFaderStates);
    allocator.Deallocate(r->effectFaders);
    allocator.Deallocate(r->groups);
    allocator.Deallocate(r->headFaders);
    allocator.Deallocate(r->effects);
    allocator.Deallocate(r->startValues);
    allocator.Deallocate(r->outputValues);
    allocator.Deallocate(r->appliedValues);
    allocator.Deallocate(r->changed);
    allocator.Deallocate(r->blendTarget);
    allocator.Deallocate(r->exposedOverrides);
    allocator.Deallocate(r->sideChainBlock);
    allocator.Deallocate(r);
}

// Takes the root group out of the muted holding group and makes it audible under parent. With a
// null parent it stays where it is.
void MixerRuntime::AttachOutput(AudioChannelGroup* parent)
{
    if (parent && data->groupCount != 0 && groups[0])
        Check(parent->addGroup(groups[0]), "attaching the mixer's output");
}

// Compares only the CRC of the name, not its text; the first match wins, and -1 means none.
int32_t MixerRuntime::FindSnapshot(const MixerConstantData& data, const char* name)
{
    const uint32_t hash = CRC32OfString(name);
    for (uint32_t i = 0; i < data.snapshotCount; ++i)
        if (data.snapshotRecords[i].nameHash == hash)
            return int32_t(i);
    return -1;
}

int32_t MixerRuntime::FindExposedParameter(const MixerConstantData& data, const char* name)
{
    const uint32_t hash = CRC32OfString(name);
    for (uint32_t i = 0; i < data.exposedCount; ++i)
        if (data.exposedNameHashes[i] == hash)
            return int32_t(i);
    return -1;
}

int32_t MixerRuntime::FindGroupById(const MixerConstantData& data, const MixerId& id)
{
    for (uint32_t i = 0; i < data.groupCount; ++i)
        if (std::memcmp(data.groupIds[i].data, id.data, sizeof id.data) == 0)
            return int32_t(i);
    return -1;
}

namespace
{

// Walks the groups depth first from those whose parent is -1, so a parent is reported before its
// children. As each path contains its parent's path, a match on a group also matches everything
// below it. Empty or null text matches each group visited. Results are appended to out, which is
// not cleared.
void VisitPaths(const MixerConstantData& data, int32_t parent, const std::string& parentPath, const char* text,
                std::vector<MixerId>& out)
{
    for (uint32_t i = 0; i < data.groupCount; ++i)
    {
        if (data.groups[i].parentIndex != parent)
            continue;
        const char* name = MixerNameAt(data.groupNames.Get(), data.groupNamesSize, i);
        const std::string path = parent < 0 ? std::string(name ? name : "")
                                            : parentPath + kMixerPathSeparator + (name ? name : "");
        if (path.find(text ? text : "") != std::string::npos)
            out.push_back(data.groupIds[i]);
        VisitPaths(data, int32_t(i), path, text, out);
    }
}

} // namespace

void MixerRuntime::FindGroupsByPath(const MixerConstantData& data, const char* text, std::vector<MixerId>& out)
{
    VisitPaths(data, -1, std::string(), text, out);
}

// The value takes the place of the snapshot's for this parameter until it is cleared. An index out
// of range changes no override. A value equal to kMixerUnsetValue counts as no override.
void MixerRuntime::SetExposedParameter(int32_t index, float value)
{
    settled = 0;
    if (index >= 0 && uint32_t(index) < data->exposedCount)
        exposedOverrides[index] = value;
}

void MixerRuntime::ClearExposedParameter(int32_t index)
{
    // Needed here above all: the override was written over outputValues, and only a new
    // interpolation brings the snapshot's value back.
    settled = 0;
    if (index >= 0 && uint32_t(index) < data->exposedCount)
        exposedOverrides[index] = kMixerUnsetValue;
}

void MixerRuntime::ClearExposedParameters()
{
    settled = 0;
    for (uint32_t i = 0; i < data->exposedCount; ++i)
        exposedOverrides[i] = kMixerUnsetValue;
}

// An override is returned at once, even before Evaluate has applied it. Otherwise the answer is
// the value of the last Evaluate, and an index out of range gives kMixerUnsetValue.
float MixerRuntime::GetExposedParameter(int32_t index) const
{
    if (index < 0 || uint32_t(index) >= data->exposedCount)
        return kMixerUnsetValue;
    if (exposedOverrides[index] != kMixerUnsetValue)
        return exposedOverrides[index];
    return outputValues[data->exposedTargets[index]];
}

// Null means an unknown id. The silenced state is looked up at the time of the call, so a later
// SetGroupSilenced does not change a group already handed out.
AudioChannelGroup* MixerRuntime::GetGroupForOutput(const MixerId& id) const
{
    const int32_t index = FindGroupById(*data, id);
    if (index < 0)
        return nullptr;
    return silenced[index] ? holdingGroup : groups[index];
}

// Records the state for GetGroupForOutput and tells the group's plug-in effects through their
// muted flag. Units without a plug-in instance are passed over, and playing channels are not
// moved.
void MixerRuntime::SetGroupSilenced(uint32_t group, bool value)
{
    if (group >= data->groupCount)
        return;
    silenced[group] = value ? 1 : 0;
    for (uint32_t e = 0; e < data->effectCount; ++e)
    {
        const MixerEffectRecord& record = data->effects[e];
        if (record.groupIndex != group || !IsEngineTyped(record.effectType) || !effects[e].effect)
            continue;
        if (PluginEffectInstance* instance = GetPluginEffectInstance(effects[e].effect))
        {
            if (value)
                instance->visible.flags |= GANNET_AUDIO_STATE_IS_MUTED;
            else
                instance->visible.flags &= ~GANNET_AUDIO_STATE_IS_MUTED;
        }
    }
}

// An effect is wanted off when its level is zero or when its group or record asks for it, but the
// mixer's own kinds mostly have to keep running. A receive ignores all three wishes, and a send
// gives way only to a level of zero. The engine's present state is read first, so that only a real
// change costs a set call.
void MixerRuntime::DecideBypass(uint32_t e)
{
    const MixerEffectRecord& record = data->effects[e];
    MixerEffectState& state = effects[e];
    if (!state.effect)
        return;
    const bool wanted = state.level == 0.0f || data->groups[record.groupIndex].bypassEffects || record.bypass;
    const bool allowed =
        IsEngineTyped(record.effectType) || (record.effectType == kMixerEffectSend && state.level == 0.0f);
    const bool bypass = wanted && allowed;
    bool current = false;
    if (!Check(state.effect->getBypass(&current), "reading an effect's bypass"))
        return;
    if (current != bypass)
        Check(state.effect->setBypass(bypass), "bypassing an effect");
}

void MixerRuntime::ApplyEffectBypass()
{
    for (uint32_t e = 0; e < data->effectCount; ++e)
        DecideBypass(e);
}

// Starts from the present output values, so a change of target in mid-fade does not jump. Asking
// again for the snapshot already under way keeps the progress and alters only the duration:
// halfway through, a new 4 seconds leaves 2 to go.
void MixerRuntime::TransitionToSnapshot(int32_t snapshot, float seconds)
{
    settled = 0;
    // A blend leaves targetSnapshot as it was, so blendMode must be tested as well, or going back
    // from a blend to that snapshot would be taken for a repeat.
    if (snapshot != targetSnapshot || blendMode)
    {
        std::memcpy(startValues, outputValues, sizeof(float) * size_t(parameterCount));
        progress = 0.0f;
        blendMode = 0;
        targetSnapshot = snapshot;
    }
    duration = seconds;
}

// Builds one target from several snapshots with weights scaled to a sum of one: weights 1 and 3
// become 0.25 and 0.75, so -20 and 0 blend to -5. The mix is made on the stored values, before any
// conversion from decibels. Unlike TransitionToSnapshot, each call restarts the fade.
void MixerRuntime::TransitionToBlend(const int32_t* snapshots, const float* weights, uint32_t count, float seconds)
{
    settled = 0;
    const uint32_t P = uint32_t(parameterCount);
    std::fill(blendTarget, blendTarget + P, 0.0f);
    double sum = 0.0;
    for (uint32_t j = 0; j < count; ++j)
        if (weights[j] > 0.0f)
            sum += weights[j];
    // Negative weights count as zero; the test avoids a division by zero when no weight is
    // positive.
    const double scale = sum > 0.0 ? kMixerUnitLevelD / sum : 0.0;
    for (uint32_t j = 0; j < count; ++j)
    {
        if (snapshots[j] < 0 || uint32_t(snapshots[j]) >= data->snapshotCount)
            continue;
        const float w = float(std::max(weights[j], 0.0f) * scale);
        const MixerSnapshotRecord& s = data->snapshotRecords[snapshots[j]];
        for (uint32_t k = 0; k < P; ++k)
            blendTarget[k] += s.values[k] * w;
    }
    std::memcpy(startValues, outputValues, sizeof(float) * P);
    progress = 0.0f;
    blendMode = 1;
    duration = seconds;
}

// Always computes from startValues, never from the previous output, so frames do not build on each
// other's rounding. A blend is linear throughout; a snapshot uses its default curve plus its
// overrides.
void MixerRuntime::InterpolateParameters()
{
    const uint32_t P = uint32_t(parameterCount);
    const float t = progress;
    if (blendMode)
    {
        for (uint32_t k = 0; k < P; ++k)
            outputValues[k] = startValues[k] == blendTarget[k] ? blendTarget[k]
                                                               : startValues[k] + (blendTarget[k] - startValues[k]) * t;
        return;
    }
    // Without a valid target the output values stay as they are.
    if (targetSnapshot < 0 || uint32_t(targetSnapshot) >= data->snapshotCount)
        return;
    const MixerSnapshotRecord& s = data->snapshotRecords[targetSnapshot];
    const float* target = s.values.Get();
    const uint32_t type = s.defaultInterpolation;
    if (type == 0)
        for (uint32_t k = 0; k < P; ++k)
            outputValues[k] = startValues[k] == target[k] ? target[k] : startValues[k] + (target[k] - startValues[k]) * t;
    else
        for (uint32_t k = 0; k < P; ++k)
            outputValues[k] = MixerInterpolate(type, startValues[k], target[k], t);
    // Overrides replace the result of the default curve, so they must run after it. They too start
    // from startValues.
    for (uint32_t o = 0; o < s.overrideCount; ++o)
    {
        const uint32_t k = s.overrideParameters[o];
        outputValues[k] = MixerInterpolate(s.overrideInterpolations[o], startValues[k], target[k], t);
    }
}

void MixerRuntime::ApplyExposedParameters()
{
    for (uint32_t i = 0; i < data->exposedCount; ++i)
        if (exposedOverrides[i] != kMixerUnsetValue)
            outputValues[data->exposedTargets[i]] = exposedOverrides[i];
}

// Relies on the changed flags that Evaluate has just made and calls the engine only for those
// parameters. Volumes become target gains in the fader states; pitch, mixes and effect parameters
// go to the engine directly.
void MixerRuntime::ApplyToEngine(AudioSystem* system)
{
    (void)system;
    const MixerConstantData& d = *data;
    for (uint32_t i = 0; i < d.groupCount; ++i)
    {
        const MixerGroupRecord& g = d.groups[i];
        if (changed[g.volumeParameter])
        {
            // The group's gain is the fader's: the head fader, or the group's own
            // fader effect when it has one.
            const float gain = DecibelsToGain(outputValues[g.volumeParameter]);
            if (headFaderStates[i].flags & kFaderApplyGain)
                headFaderStates[i].targetGain = gain;
            if (effectFaders[i].flags & kFaderApplyGain)
                effectFaders[i].targetGain = gain;
        }
        if (changed[g.pitchParameter] && groups[i])
            groups[i]->setPitch(outputValues[g.pitchParameter]);
    }
    for (uint32_t e = 0; e < d.effectCount; ++e)
    {
        const MixerEffectRecord& record = d.effects[e];
        MixerEffectState& state = effects[e];
        if (!state.effect)
            continue;
        if (record.levelParameter != kMixerNoIndex && changed[record.levelParameter])
        {
            state.level = DecibelsToGain(outputValues[record.levelParameter]);
            float dryLevel = 0.0f;
            if (record.dryGainEffect != kMixerNoIndex &&
                (effects[record.dryGainEffect].dry || effects[record.dryGainEffect].inChain))
                dryLevel = effects[record.dryGainEffect].level;
            const float dryMix = (kMixerUnitLevel - state.level) * DecibelsToGain(dryLevel);
            // Where the record names no dryGainEffect, dryLevel is 0 dB, a factor of one: a level
            // of 0.25 then gives 0.25 wet and 0.75 dry.
            if (state.wet)
            {
                Check(state.wet->setMix(state.level), "setting an effect's wet mix");
                if (state.dry)
                    Check(state.dry->setMix(dryMix), "setting an effect's dry mix");
            }
            else if (state.inChain)
                Check(state.effect->setWetDryMix(state.level, dryMix), "setting an effect's wet and dry mix");
            // Must follow the new state.level, since a level of zero is one of the grounds for
            // bypassing.
            DecideBypass(e);
        }
        for (uint32_t n = 0; n < record.parameterCount; ++n)
        {
            const uint32_t k = record.parameterIndices[n];
            if (!changed[k])
                continue;
            // The unit knows its parameter by its position n in the record, while the value lies
            // at the mixer-wide index k.
            const AudioResult result = state.effect->setParameter(int32_t(n), outputValues[k]);
            // This one result is passed over without a log line; other failures are reported.
            if (result != kAudioOk && result != kEngineInvalidFloat)
                Check(result, "setting an effect parameter");
        }
    }
    // Copied whatever the engine answered, so a refused value is not sent again until it changes.
    std::memcpy(appliedValues, outputValues, sizeof(float) * size_t(parameterCount));
}

// Searches the group and its descendants and stops at the first one holding a channel. A failed
// engine query counts as nothing playing there.
bool MixerRuntime::AnyChannelPlays(AudioChannelGroup* group) const
{
    if (!group)
        return false;
    int32_t channels = 0;
    if (group->getNumChannels(&channels) == kAudioOk && channels > 0)
        return true;
    int32_t count = 0;
    if (group->getNumGroups(&count) != kAudioOk)
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        AudioChannelGroup* child = nullptr;
        if (group->getGroup(i, &child) == kAudioOk && AnyChannelPlays(child))
            return true;
    }
    return false;
}

// step and duration share one unit: a step of 0.016 in a fade of 0.5 adds 0.032 to the progress.
void MixerRuntime::Evaluate(float step, AudioSystem* system, float suspendThreshold)
{
    // Also keeps the division below from meeting a zero duration.
    if (duration <= 0.0f)
        progress = kMixerUnitLevel;
    else
        progress = std::min(progress + step / duration, kMixerUnitLevel);
    if (!settled)
    {
        InterpolateParameters();
        // Set only after the values at full progress have been computed, so the end of a fade is
        // never left out.
        settled = progress >= kMixerUnitLevel ? 1 : 0;
    }
    // Runs even when settled, and after the interpolation, which would otherwise overwrite the
    // overrides.
    ApplyExposedParameters();
    // The values are compared as bits, which also makes a value that is no
    // number count as changed once, not every frame. A steady mixer costs one
    // block compare; the per-parameter flags are made only when something
    // changed, for the engine calls to pick their parameters by.
    const int32_t count = parameterCount;
    if (count > 0 && std::memcmp(outputValues, appliedValues, sizeof(float) * size_t(count)) != 0)
    {
        const float* __restrict outputs = outputValues;
        const float* __restrict applied = appliedValues;
        uint8_t* __restrict flags = changed;
        for (int32_t k = 0; k < count; ++k)
            flags[k] = std::bit_cast<uint32_t>(outputs[k]) != std::bit_cast<uint32_t>(applied[k]);
        ApplyToEngine(system);
    }

    if (data->groupCount == 0 || !groups[0])
        return;
    FaderState& master = headFaderStates[0];
    // While the countdown runs the mixer cannot be suspended: the tree is
    // searched for playing channels once it has run out (or while suspended),
    // which keeps the steady per-frame cost free of engine calls.
    if (master.keepAlive > 0)
        return;
    AudioDsp* head = nullptr;
    // From here on the head unit's active state stands for the whole mixer's.
    if (groups[0]->getDSPHead(&head) != kAudioOk || !head)
        return;
    if (AnyChannelPlays(groups[0]))
    {
        // Read before the unit is activated: a sleeping mixer is only woken by this call, and the
        // next Evaluate, finding it active, starts the one-second countdown.
        bool active = false;
        if (head->getActive(&active) == kAudioOk && active)
            master.keepAlive = sampleRate;
        head->setActive(true);
    }
    else if ((master.flags & kFaderMeasureOutput) && suspendThreshold > master.outputPower && master.keepAlive == 0)
    {
        // The -1 marks a mixer suspended here. The test for exactly zero then fails, so the engine
        // is not told again each frame, while the search for playing channels goes on and can wake
        // it.
        master.keepAlive = -1;
        head->setActive(false);
    }
}

// Suspends or resumes at once, without regard to playing channels or output level. Resuming a
// mixer that is already active renews its second of grace; one that was asleep is just activated.
void MixerRuntime::SetSuspended(bool suspended)
{
    if (data->groupCount == 0 || !groups[0])
        return;
    AudioDsp* head = nullptr;
    if (groups[0]->getDSPHead(&head) != kAudioOk || !head)
        return;
    bool active = false;
    if (!suspended && head->getActive(&active) == kAudioOk && active)
        headFaderStates[0].keepAlive = sampleRate;
    head->setActive(!suspended);
}
