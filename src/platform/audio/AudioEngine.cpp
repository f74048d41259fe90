/*
 * Holds the software mixer together with the public calls that steer it. Playing a sound or unit
 * takes a slot from a fixed table and hands back a handle. For each block the mixer runs MixBlock,
 * which ranks the voices, mixes the group tree from the leaves up to the master, adds the reverb
 * and moves the clock on. Calls and mixer share their state under one recursive lock per system,
 * while opening sounds, queued events and devices have their own locks or run outside it. Channel
 * callbacks are queued as events and delivered by update(), so a program has to call it regularly.
 * Buffer, format and output settings must come before init(), and init() before anything plays.
 */
#include "platform/audio/AudioEngineInternal.h"
#include "platform/audio/AudioResampler.h"

#include <algorithm>
#include <chrono>
#include <emmintrin.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace
{
// The allocation hooks a program may install for the whole process. With a null alloc the engine
// falls back on the C library's allocator, whatever the other members hold.
struct MemoryCallbacks
{
    AudioAllocCallback alloc = nullptr;
    AudioReallocCallback realloc = nullptr;
    AudioFreeCallback free = nullptr;
    // Bit mask of the memory kinds that go through the hooks; see UsesCallbacks for how normal
    // memory is treated.
    uint32_t types = 0;
};
// Read without a lock on each allocation. That works because AudioMemoryInitialize changes it only
// while no system exists, which also means a system's blocks go back to the allocator they came
// from.
MemoryCallbacks g_memory;
// Raised as soon as a system object exists and lowered as the last step of its release, so that
// the allocator cannot be swapped while a system still holds blocks.
std::atomic<int32_t> g_systemCount{0};
// Switches that make calls fail or pretend devices. A non-zero fail value is itself the result to
// return. Some are used up by the first call that meets them, such as failInit or failSetDriver,
// others stay in force, such as failCreate or failUpdate. Counts below zero mean that the real
// answer is used.
AudioEngineTestControls g_controls;

constexpr uint32_t kVersion = 0x00044456;
// A channel handle keeps the slot index in its low 12 bits and the slot's generation above them:
// slot 5 in generation 3 gives 3 * 4096 + 5 = 12293. Twelve bits are the reason init() takes no
// more than 4095 channels; widen them before raising that limit.
constexpr uint32_t kSlotBits = 12;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;

// Decides which allocator a block belongs to. EngineAllocate and EngineRelease both ask it, so a
// block must be released with the same type it was allocated with, or it may reach the wrong
// allocator.
bool UsesCallbacks(uint32_t type)
{
    if (g_memory.alloc == nullptr)
        return false;
    // Normal memory uses the hooks as soon as any kind was asked for; the other kinds need their
    // own bit in the mask.
    return type == kAudioMemoryNormal ? (g_memory.types != 0) : (g_memory.types & type) != 0;
}

// Removes all entries equal to the value and keeps the order of the rest, which matters for a
// group's chain, where the order is the processing order. A value that is not in the list changes
// nothing.
template <class T>
void EraseValue(EngineVector<T>& list, T value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// These four turn the public pointer into the engine's own type without a check at run time. A
// null pointer stays null, so callers may cast first and test afterwards.
SystemImpl* Sys(AudioSystem* s) { return static_cast<SystemImpl*>(s); }
SoundImpl* Snd(AudioSound* s) { return static_cast<SoundImpl*>(s); }
GroupImpl* Grp(AudioChannelGroup* g) { return static_cast<GroupImpl*>(g); }
DspImpl* Dsp(AudioDsp* d) { return static_cast<DspImpl*>(d); }

using Guard = std::lock_guard<std::recursive_mutex>;

bool Finite(float v) { return std::isfinite(v); }

// The rules every property accessor below follows, each written once. A
// getter answers through the caller's pointers: a null one is passed over, or
// refused where the answer is the whole point of the call. A setter stores
// its value; a number that is not finite is ignored, and one outside its
// range is held to it or refused.

// Each pointer that is not null gets the value after it.
template <class T, class V, class... More> AudioResult Answer(T* out, const V& value, const More&... more)
{
    if (out != nullptr)
        *out = value;
    // Each step uses up one pointer and one value and passes the rest on, so the arguments must
    // come in pairs. The result is kAudioOk even when all the pointers are null.
    if constexpr (sizeof...(More) != 0)
        return Answer(more...);
    else
        return kAudioOk;
}

template <class T, class V> AudioResult AnswerRequired(T* out, const V& value)
{
    if (out == nullptr)
        return kAudioErrInvalidParam;
    *out = value;
    return kAudioOk;
}

// The value's type is kept out of template deduction: T comes from the field alone and the value
// is converted to it. Without this, passing a pointer to a derived type or a literal of another
// type would not compile.
template <class T> AudioResult Store(T& field, std::type_identity_t<T> value)
{
    field = value;
    return kAudioOk;
}

// For values with no natural limits. The finite test matters because one NaN in a gain would turn
// all the samples it touches into NaN.
AudioResult StoreFinite(float& field, float value)
{
    if (!Finite(value))
        return kAudioErrIgnored;
    field = value;
    return kAudioOk;
}

// Holds an outside value to the nearest end: a volume of 1.7 under the limits 0 and 1 is stored as
// 1. The finite test has to come first, because std::clamp compares, and a NaN would pass through
// those comparisons unchanged.
AudioResult StoreHeld(float& field, float value, float low, float high)
{
    if (!Finite(value))
        return kAudioErrIgnored;
    field = std::clamp(value, low, high);
    return kAudioOk;
}

AudioResult StoreNotNegative(float& field, float value)
{
    if (!Finite(value))
        return kAudioErrIgnored;
    field = std::max(0.0f, value);
    return kAudioOk;
}

// Refuses where StoreHeld would adjust: a spread of 400 with limits 0 and 360 answers an invalid
// parameter and leaves the old value in place. Both ends of the range are allowed.
AudioResult StoreInRange(float& field, float value, float low, float high)
{
    if (!Finite(value))
        return kAudioErrIgnored;
    if (value < low || value > high)
        return kAudioErrInvalidParam;
    field = value;
    return kAudioOk;
}

bool FiniteVector(const AudioVector& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// An accessor that is nothing but one of the rules above, written as a row:
// the object's look-up (which names the object and may answer first), then
// the rule. Each kind of object has its own row form below.
#define GANNET_ACCESSOR(klass, lookup, name, parameters, rule)                                               \
    AudioResult klass::name parameters                                                                       \
    {                                                                                                        \
        lookup();                                                                                            \
        return rule;                                                                                         \
    }

// The slot a channel handle names, or null when the channel is gone.
ChannelSlot* FindSlot(SystemImpl* system, uint32_t handle, bool allowEnded = false)
{
    if (system == nullptr)
        return nullptr;
    // Splits the handle the way SlotHandle put it together. The index is checked against the table
    // because the table is empty before init() and after close().
    uint32_t index = handle & kSlotMask;
    if (index >= system->slots.size())
        return nullptr;
    ChannelSlot& slot = system->slots[index];
    // A differing generation means that the slot was freed, and perhaps taken again, since the
    // handle was given out. This is what keeps an old handle from steering somebody else's
    // channel.
    if (!slot.inUse || slot.generation != (handle >> kSlotBits))
        return nullptr;
    // An ended slot that is still in use is waiting for its end callback. To ordinary calls it is
    // already gone; update() and the user data calls ask for it with allowEnded.
    if (slot.ended && !allowEnded)
        return nullptr;
    return &slot;
}

// The reverse of FindSlot. The index comes from the slot's address, so the reference must be to an
// element of system->slots and not to a copy.
uint32_t SlotHandle(SystemImpl* system, const ChannelSlot& slot)
{
    uint32_t index = static_cast<uint32_t>(&slot - system->slots.data());
    return index | (slot.generation << kSlotBits);
}

// Takes the unit out of the one chain it can be in and clears its back pointer; a unit outside any
// chain is left as it is. The unit itself lives on.
void RemoveDspFromChain(DspImpl* dsp)
{
    if (dsp->group != nullptr)
    {
        EraseValue(dsp->group->chain, dsp);
        dsp->group = nullptr;
    }
}

// A connection is listed twice, in the inputs of the unit it feeds and in the outputs of the unit
// it comes from. Each is struck from the far unit's list and then deleted; the near list is
// cleared in one go after the loop, so that it does not change while it is walked.
void DisconnectDsp(DspImpl* dsp, bool inputs, bool outputs)
{
    if (inputs)
    {
        for (ConnectionImpl* c : dsp->inputs)
        {
            EraseValue(c->input->outputs, c);
            EngineDelete(c);
        }
        dsp->inputs.clear();
    }
    if (outputs)
    {
        for (ConnectionImpl* c : dsp->outputs)
        {
            EraseValue(c->output->inputs, c);
            EngineDelete(c);
        }
        dsp->outputs.clear();
    }
}

// Call it under the system's lock. The unit leaves its chain, its connections, the playing slots
// and the system's list before it is deleted, so that the next block finds no pointer to it.
void DestroyDsp(SystemImpl* system, DspImpl* dsp)
{
    RemoveDspFromChain(dsp);
    DisconnectDsp(dsp, true, true);
    for (ChannelSlot& slot : system->slots)
        if (slot.inUse && slot.dsp == dsp)
            slot.dsp = nullptr, slot.ended = true;
    EraseValue(system->dsps, dsp);
    // The release callback runs while the unit and its state still exist, and before the built-in
    // state goes.
    if (dsp->description.release != nullptr)
        dsp->description.release(&dsp->state);
    ReleaseBuiltinEffect(dsp->builtin);
    EngineDelete(dsp);
}

void DestroyGroup(SystemImpl* system, GroupImpl* group)
{
    // Channels and child groups move to the master group, as if the group had
    // never been there.
    GroupImpl* target = group == system->master ? nullptr : system->master;
    // When the master itself is destroyed the target is null. Slots left without a group are
    // passed over when MixBlock shares the slots out.
    for (ChannelSlot& slot : system->slots)
        if (slot.inUse && slot.group == group)
            slot.group = target;
    // Children are appended to the master's list, which is never the list being walked: for the
    // master the target is null and nothing is appended.
    for (GroupImpl* child : group->children)
    {
        child->parent = target;
        if (target != nullptr)
            target->children.push_back(child);
    }
    group->children.clear();
    if (group->parent != nullptr)
        EraseValue(group->parent->children, group);
    // Effects in the chain are only detached, since they were created apart from the group and
    // stay in the system's list of units. The head below was made by MakeGroup and goes with the
    // group.
    while (!group->chain.empty())
        RemoveDspFromChain(group->chain.front());
    if (group->head != nullptr)
        DestroyDsp(system, group->head);
    EraseValue(system->groups, group);
    EngineDelete(group);
}

// Makes a group and its head unit but gives the group no parent: createChannelGroup hangs it under
// the master, and AudioSystemCreate keeps the first one as the master. Null means out of memory;
// in that case nothing has been entered in the system's lists yet.
GroupImpl* MakeGroup(SystemImpl* system, const char* name)
{
    GroupImpl* group = EngineNew<GroupImpl>();
    if (group == nullptr)
        return nullptr;
    group->system = system;
    std::snprintf(group->name, sizeof group->name, "%s", name != nullptr ? name : "");
    group->head = EngineNew<DspImpl>();
    if (group->head == nullptr)
    {
        EngineDelete(group);
        return nullptr;
    }
    // The head marks the group's end for getDSPHead. It is not a member of the chain, so
    // getNumDSPs does not count it.
    group->head->system = system;
    group->head->type = kAudioDspMixer;
    std::snprintf(group->head->description.name, sizeof group->head->description.name, "group head");
    system->dsps.push_back(group->head);
    system->groups.push_back(group);
    return group;
}

// The usual way a channel ends, whether it was stopped, ran out, met its end clock or lost its
// sound. A second call on the same slot does nothing, so the end is announced once.
void EndSlot(SystemImpl* system, ChannelSlot& slot)
{
    if (!slot.inUse || slot.ended)
        return;
    slot.ended = true;
    // Lets the stream know that it is free again; playSound looks at this flag before it searches
    // the slots for an earlier play.
    if (slot.sound != nullptr && slot.sound->stream)
        slot.sound->playingStream = false;
    // With a callback the slot stays in use, marked ended, until update() has delivered the event,
    // so that the callback can still reach its user data. Without one the slot is free at once,
    // and the raised generation makes all handles to it invalid.
    if (slot.callback != nullptr)
        system->QueueEvent({false, kAudioChannelEnded, SlotHandle(system, slot), slot.callback, nullptr, nullptr});
    else
        slot.inUse = false, ++slot.generation;
}

// Puts all fields back to their defaults except the generation, which goes up by one so that
// handles to the finished channel no longer match.
void FreeEndedSlot(ChannelSlot& slot)
{
    slot = ChannelSlot{slot.generation + 1};
}

// ----- mixing -------------------------------------------------------------

// The stream's frame at index, read ahead through the decoder as needed.
// Answers false past the end of the data.
bool StreamFrame(SoundImpl* sound, uint64_t index, float* frame)
{
    // The window holds the decoded frames from windowStart on. An empty window misses for any
    // index, which is how playSound forces a fresh read.
    if (index < sound->windowStart || index >= sound->windowStart + sound->windowFrames)
    {
        // Reading straight on needs no seek: after a window of frames 1000 to 1399 the decoder
        // stands at 1400, so index 1400 just reads. A jump, such as the return to a loop's start,
        // moves the source first.
        if (index != sound->nextReadFrame)
        {
            if (sound->file != nullptr)
            {
                if (SeekFileStream(sound, index) != kAudioOk)
                    return false;
            }
            else if (sound->info.pcmSetPosition != nullptr)
                sound->info.pcmSetPosition(sound, 0, static_cast<uint32_t>(index), kAudioTimeUnitPcm);
            sound->nextReadFrame = index;
        }
        uint64_t frames = sound->decodeFrames;
        // Near the end of a known length less is asked for: with 1000 frames in all, index 900 and
        // a decode size of 400, 100 frames remain. The inner minimum keeps the unsigned
        // subtraction from wrapping when the index lies past the end. A length of 0 means unknown,
        // and the full size is asked for.
        if (sound->lengthFrames != 0)
            frames = std::min<uint64_t>(frames, sound->lengthFrames - std::min(sound->lengthFrames, index));
        if (frames == 0)
            return false;
        size_t samples = static_cast<size_t>(frames) * sound->channels;
        // The window grows when needed and is not shrunk, so a stream soon stops allocating while
        // it plays.
        if (sound->window.size() < samples)
            sound->window.resize(samples);
        // Stays 0 when the source fails or there is none. The caller then gets false and ends the
        // channel, the same as at the end of the data.
        uint64_t got = 0;
        if (sound->file != nullptr)
            got = ReadFileStream(sound, sound->window.data(), frames);
        else if (sound->info.pcmRead != nullptr)
        {
            int32_t bytes = FormatBytes(sound->sourceFormat);
            EngineVector<uint8_t, kAudioMemoryStreamDecode>& raw = sound->pcmBytes;
            raw.resize(samples * bytes);
            // The callback is taken to fill the whole buffer whenever it answers kAudioOk, as it
            // has no way to report a shorter read.
            if (sound->info.pcmRead(sound, raw.data(), static_cast<uint32_t>(raw.size())) == kAudioOk)
            {
                ConvertPcm(raw.data(), sound->window.data(), samples, sound->sourceFormat);
                got = frames;
            }
        }
        // Recorded even after an empty read: with windowFrames at 0 the next request misses again
        // and does not copy stale frames.
        sound->windowStart = index;
        sound->windowFrames = got;
        sound->nextReadFrame = index + got;
        if (got == 0)
            return false;
    }
    const float* src = sound->window.data() + (index - sound->windowStart) * sound->channels;
    std::memcpy(frame, src, sizeof(float) * sound->channels);
    return true;
}

// Copies one frame, all its channels, into the caller's array, which must have room for
// sound->channels values. False means that there is no such frame, and MixChannel ends the channel
// on it.
bool SoundFrame(SoundImpl* sound, uint64_t index, float* frame)
{
    if (sound->stream)
        return StreamFrame(sound, index, frame);
    if (index >= sound->lengthFrames)
        return false;
    std::memcpy(frame, sound->samples.data() + index * sound->channels, sizeof(float) * sound->channels);
    return true;
}

bool Loops(const ChannelSlot& slot) { return (slot.mode & kAudioModeLoopNormal) != 0; }

// Mixes frames [from, to) of the block from the channel into buffer.
void MixChannel(SystemImpl* system, ChannelSlot& slot, float* buffer, uint32_t from, uint32_t to, bool audible)
{
    // Adds to the buffer without clearing it, so several channels can share one. There are four
    // ways through: a unit played as a source, sample data into stereo read in place, a virtual
    // voice that just moves on, and the frame-by-frame loop for streams and other channel layouts.
    // Each of the last three stores the new position in the slot before it returns or as it goes.
    int32_t outChannels = system->outputChannels;
    if (slot.dsp != nullptr)
    {
        DspImpl* dsp = slot.dsp;
        // A virtual or inactive unit is not called at all, so a generator stands still for that
        // time and does not move on silently.
        if (!audible || dsp->description.read == nullptr || !dsp->active)
            return;
        uint32_t frames = to - from;
        // Buffers kept by the system: nothing is allocated per block under the lock.
        EngineVector<float, kAudioMemoryDspBuffer>& in = system->dspInput;
        EngineVector<float, kAudioMemoryDspBuffer>& out = system->dspOutput;
        // The unit gets silence as its input and a cleared output, so one that writes nothing adds
        // nothing. Only the slot's mute and volume are applied to the result; pan, frequency and
        // group pitch play no part for units.
        in.assign(static_cast<size_t>(frames) * outChannels, 0.0f);
        out.assign(in.size(), 0.0f);
        dsp->description.read(&dsp->state, in.data(), out.data(), frames, outChannels, outChannels);
        float gain = slot.mute ? 0.0f : slot.volume;
        for (size_t i = 0; i < out.size(); ++i)
            buffer[from * outChannels + i] += out[i] * gain;
        return;
    }
    SoundImpl* sound = slot.sound;
    if (sound == nullptr)
        return;
    int32_t inChannels = sound->channels;
    float frame0[16], frame1[16];
    // Source frames per output frame: a sound at 22050 Hz in a 44100 Hz mix moves by 0.5 each
    // time. The pitch of the slot's group and of all groups above it, the master included, is
    // multiplied in below.
    double step = slot.frequency / system->sampleRate;
    float pitch = 1.0f;
    for (GroupImpl* g = slot.group; g != nullptr; g = g->parent)
        pitch *= g->pitch;
    float gain = slot.mute ? 0.0f : slot.volume;
    float pan = slot.pan;
    if ((slot.mode & kAudioMode3D) != 0)
    {
        const ChannelSpatial spatial = SpatializeChannel(system, slot);
        gain *= spatial.gain;
        // The 3D pan replaces the channel's own pan to the degree of panLevel3D: at 0 the plain
        // pan stays, at 1 the spatial one counts alone.
        pan = Lerp(pan, spatial.pan, slot.panLevel3D);
        pitch *= spatial.pitch;
    }
    step *= pitch;
    // A balance, not a power-preserving pan: the side turned towards keeps full gain and the other
    // fades. Pan 0.5 gives left 0.5 and right 1; pan 0 leaves both at 1.
    float left = gain * std::min(1.0f, 1.0f - pan);
    float right = gain * std::min(1.0f, 1.0f + pan);
    uint64_t loopStart = sound->loopStart;
    // The end is one past the last frame played. 0 means that no end was set, and the length is
    // used; for a stream of unknown length it remains 0, which switches off the end tests below.
    uint64_t loopEnd = sound->loopEnd != 0 ? sound->loopEnd : sound->lengthFrames;
    // The last condition keeps the direct reads inside the data, since the frame after the current
    // one is limited by loopEnd and not by the length.
    if (!sound->stream && audible && outChannels == 2 && (inChannels == 1 || inChannels == 2) &&
        loopEnd <= sound->lengthFrames)
    {
        // The common case, sample data into stereo, reads the frames in place.
        const float* data = sound->samples.data();
        const uint64_t length = sound->lengthFrames;
        // A loop whose end does not lie past its start counts as no loop; its span would be 0 and
        // the position could not be brought back.
        const bool loops = Loops(slot) && loopEnd > loopStart;
        const bool cubic = system->resampler == kAudioResamplerCubic;
        // Worked on in a local variable and written back at each way out of the loop, so that
        // getPosition and the next block carry on from the right place.
        double position = slot.position;
        for (uint32_t f = from; f < to; ++f)
        {
            uint64_t index = static_cast<uint64_t>(position);
            // Catches a position that already lies past the data, for example after the sound's
            // loop points or the channel's position were changed, before a frame is read.
            if (index >= length)
            {
                slot.position = position;
                EndSlot(system, slot);
                return;
            }
            float frac = static_cast<float>(position - static_cast<double>(index));
            uint64_t next = index + 1;
            // The neighbour of the last frame is the loop's first frame, so that the seam is
            // interpolated like any other step. Without a loop the last frame is held.
            if (next >= loopEnd)
                next = loops ? loopStart : index;
            const float* p0 = data + index * inChannels;
            const float* p1 = data + next * inChannels;
            float* out = buffer + static_cast<size_t>(f) * 2;
            float v0, v1 = 0.0f;
            if (cubic)
            {
                // Catmull-Rom over the frames around the position.
                uint64_t before = index > loopStart || !loops ? (index > 0 ? index - 1 : 0) : loopEnd - 1;
                // The fourth frame wraps as well. With a loop from 100 to 200 and index 198, next
                // is 199 and after becomes 100; at index 100 the frame before is taken from 199.
                // Without a loop the edge frames are repeated.
                uint64_t after = next + 1 < loopEnd ? next + 1 : (loops ? loopStart : next);
                const float* pb = data + before * inChannels;
                const float* pa = data + after * inChannels;
                v0 = CatmullRom(pb[0], p0[0], p1[0], pa[0], frac);
                if (inChannels == 2)
                    v1 = CatmullRom(pb[1], p0[1], p1[1], pa[1], frac);
            }
            else
            {
                v0 = Lerp(p0[0], p1[0], frac);
                if (inChannels == 2)
                    v1 = Lerp(p0[1], p1[1], frac);
            }
            if (inChannels == 1)
            {
                out[0] += v0 * left;
                out[1] += v0 * right;
            }
            else
            {
                out[0] += v0 * left;
                out[1] += v1 * right;
            }
            position += step;
            if (loopEnd != 0 && position >= static_cast<double>(loopEnd))
            {
                if (!loops)
                {
                    slot.position = position;
                    EndSlot(system, slot);
                    return;
                }
                // Takes off the loop's span and not the whole position, so the fraction survives:
                // in a loop from 100 to 200 with step 1.5, 199.5 moves to 201 and comes back to
                // 101.
                position -= static_cast<double>(loopEnd - loopStart);
            }
        }
        slot.position = position;
        return;
    }
    if (!audible && !sound->stream && loopEnd <= sound->lengthFrames)
    {
        // A virtual voice over sample data only moves on: no frame is read.
        const bool loops = Loops(slot) && loopEnd > loopStart;
        double position = slot.position;
        if (static_cast<uint64_t>(position) >= sound->lengthFrames)
        {
            EndSlot(system, slot);
            return;
        }
        // The whole stretch is covered in one step, so the cost of a virtual voice does not depend
        // on the block's length.
        position += step * static_cast<double>(to - from);
        if (loopEnd != 0 && position >= static_cast<double>(loopEnd))
        {
            if (!loops)
            {
                slot.position = position;
                EndSlot(system, slot);
                return;
            }
            // One such step may pass the loop several times, which is why the remainder is taken:
            // with a loop from 100 to 200, position 460 becomes 100 + 360 mod 100 = 160.
            const double span = static_cast<double>(loopEnd - loopStart);
            position = static_cast<double>(loopStart) + std::fmod(position - static_cast<double>(loopStart), span);
        }
        slot.position = position;
        return;
    }
    for (uint32_t f = from; f < to; ++f)
    {
        uint64_t index = static_cast<uint64_t>(slot.position);
        float frac = static_cast<float>(slot.position - static_cast<double>(index));
        // A virtual stream comes through here too and is still decoded, since its end may be known
        // only from the reads failing.
        if (!SoundFrame(sound, index, frame0))
        {
            EndSlot(system, slot);
            return;
        }
        if (audible)
        {
            uint64_t nextIndex = index + 1;
            if (Loops(slot) && loopEnd != 0 && nextIndex >= loopEnd)
                nextIndex = loopStart;
            // On a whole position the second frame has no weight and is not fetched. When there is
            // no next frame, the current one is repeated, so the last frame does not fade towards
            // stale data.
            if (frac == 0.0f || !SoundFrame(sound, nextIndex, frame1))
                std::memcpy(frame1, frame0, sizeof(float) * inChannels);
            float* out = buffer + static_cast<size_t>(f) * outChannels;
            auto sample = [&](int32_t c) { return Lerp(frame0[c], frame1[c], frac); };
            if (inChannels == 1)
            {
                float v = sample(0);
                if (outChannels == 1)
                    out[0] += v * gain;
                else
                {
                    out[0] += v * left;
                    out[1] += v * right;
                    for (int32_t c = 2; c < outChannels; ++c)
                        out[c] += 0.0f;
                }
            }
            else
            {
                // In a mono mix the first two channels are averaged and any further ones are left
                // out. With more outputs, the first two channels follow the pan, and the others go
                // straight to the output of the same number, as far as both sides have one.
                if (outChannels == 1)
                    out[0] += (sample(0) + sample(1)) * 0.5f * gain;
                else
                {
                    out[0] += sample(0) * left;
                    out[1] += sample(1) * right;
                    for (int32_t c = 2; c < outChannels && c < inChannels; ++c)
                        out[c] += sample(c) * gain;
                }
            }
        }
        slot.position += step;
        if (loopEnd != 0 && slot.position >= static_cast<double>(loopEnd))
        {
            // A stream of unknown length that does not loop is not ended here; it plays until its
            // source has no more frames.
            if (Loops(slot) && loopEnd > loopStart)
                slot.position -= static_cast<double>(loopEnd - loopStart);
            else if (!sound->stream || sound->lengthFrames != 0)
            {
                EndSlot(system, slot);
                return;
            }
        }
    }
}

// What reaches the master of a group's mix: the volumes of the group and of
// every group above it below the master; 0 when one of them is muted.
float SendGain(const GroupImpl* group)
{
    // The master's volume is left out because MixBlock applies it to the whole mix, reverb
    // included; counting it here would apply it twice. Example: a group at 0.5 inside one at 0.8
    // sends 0.4.
    float gain = 1.0f;
    for (; group != nullptr && group->parent != nullptr; group = group->parent)
        gain *= group->mute ? 0.0f : group->volume;
    return gain;
}

// Answers whether the group's mix may hold a signal; a group without one
// (no channel mixed into it, no child with a signal, no effect) keeps its
// zeros from the block before and adds nothing to its parent.
bool MixGroup(SystemImpl* system, GroupImpl* group, uint64_t clock, bool audible)
{
    int32_t outChannels = system->outputChannels;
    uint32_t frames = system->blockLength;
    size_t samples = static_cast<size_t>(frames) * outChannels;
    // A group that was silent in the last block still holds zeros, so clearing is skipped. This
    // relies on mixSilent being false whenever anything was written into mix, which is why
    // MixBlock sets it after adding the reverb.
    if (!group->mixSilent || group->mix.size() != samples)
        group->mix.assign(samples, 0.0f);
    bool signal = false;
    bool groupAudible = audible && !group->mute;
    for (ChannelSlot* entry : group->blockSlots)
    {
        ChannelSlot& slot = *entry;
        // A paused channel is passed over before its clocks are looked at. If its end clock goes
        // by meanwhile, the channel ends in the first block after it is resumed.
        if (!slot.inUse || slot.ended || slot.group != group || slot.paused)
            continue;
        uint32_t from = 0, to = frames;
        // Start clocks are exact to the frame: with 1024 frames from clock 4096 and a start at
        // 4608, mixing begins at frame 512. A start beyond the block skips the channel, and one
        // already past has no effect.
        if (slot.hasStart && slot.startClock > clock)
        {
            if (slot.startClock >= clock + frames)
                continue;
            from = static_cast<uint32_t>(slot.startClock - clock);
        }
        bool endsHere = false;
        // An end that falls exactly on the block's last edge belongs to the next block, where the
        // range is empty and the channel ends without another frame. An end before the block gives
        // 0 in the same way.
        if (slot.hasEnd && slot.endClock < clock + frames)
        {
            to = slot.endClock > clock ? static_cast<uint32_t>(slot.endClock - clock) : 0;
            endsHere = true;
        }
        bool pausesHere = false;
        // Works like the end clock, and the earlier of the two cuts the range. If both fall into
        // the block, the channel ends and the pause is not carried out.
        if (slot.hasPause && slot.pauseClock < clock + frames)
        {
            to = std::min(to, slot.pauseClock > clock ? static_cast<uint32_t>(slot.pauseClock - clock) : 0u);
            pausesHere = true;
        }
        if (from < to)
        {
            // What this voice gives to the reverb: its own wet level times the volumes of its
            // groups. Virtual voices send nothing, and without a reverb in hearing the extra mix
            // is saved.
            const float send = system->reverbHeard && slot.isReal ? slot.reverbWet * SendGain(slot.group) : 0.0f;
            if (send > 0.0f)
            {
                // Mixed apart once, then into the group and the reverb's send.
                system->channelMix.assign(samples, 0.0f);
                // Mixed once into a buffer of its own because the samples are needed twice with
                // different gains; a second MixChannel call would move the position on twice.
                MixChannel(system, slot, system->channelMix.data(), from, to, true);
                for (size_t i = static_cast<size_t>(from) * outChannels; i < static_cast<size_t>(to) * outChannels;
                     ++i)
                {
                    group->mix[i] += system->channelMix[i];
                    system->reverbSend[i] += system->channelMix[i] * send;
                }
            }
            else
                MixChannel(system, slot, group->mix.data(), from, to, slot.isReal);
            slot.everMixed = true;
            // A virtual voice only moves on.
            signal = signal || slot.isReal;
        }
        // Done after mixing, so the frames up to the end are still heard. A pause clock works
        // once: it is cleared as it fires, and the channel then waits for setPaused.
        if (endsHere)
            EndSlot(system, slot);
        else if (pausesHere)
            slot.paused = true, slot.hasPause = false;
    }
    for (GroupImpl* child : group->children)
    {
        if (!MixGroup(system, child, clock, groupAudible))
            continue;
        signal = true;
        // The child's own volume is applied here, after its chain, so a fader change does not
        // alter what its effects are fed.
        float gain = child->mute ? 0.0f : child->volume;
        for (size_t i = 0; i < samples; ++i)
            group->mix[i] += child->mix[i] * gain;
    }
    // The chain runs from its tail to its head (index 0), which sees the
    // group's mix last.
    group->scratch.resize(samples);
    for (size_t i = group->chain.size(); i-- > 0;)
    {
        DspImpl* dsp = group->chain[i];
        if (!dsp->active || dsp->bypass || dsp->description.read == nullptr)
            continue;
        // The level set on the connection that getInput hands out for the chain. It scales what
        // goes into this unit, and therefore the dry part as well.
        if (const float level = dsp->chainInput.mix; level != 1.0f)
            for (size_t s = 0; s < samples; ++s)
                group->mix[s] *= level;
        // Cleared for each unit, so that one that writes nothing gives silence and not the output
        // of an earlier unit.
        std::fill(group->scratch.begin(), group->scratch.end(), 0.0f);
        dsp->description.read(&dsp->state, group->mix.data(), group->scratch.data(), frames, outChannels,
                              outChannels);
        // Wet 1 and dry 0 mean the unit's output alone, and the extra pass is skipped. Otherwise
        // the input still in mix is blended back in.
        if (dsp->wetMix != 1.0f || dsp->dryMix != 0.0f)
        {
            const float wet = dsp->wetMix, dry = dsp->dryMix;
            for (size_t s = 0; s < samples; ++s)
                group->scratch[s] = group->scratch[s] * wet + group->mix[s] * dry;
        }
        // The buffers change places and nothing is copied: mix now holds this unit's output and
        // serves as input to the next.
        group->mix.swap(group->scratch);
        // A running unit counts as a signal even on silent input, since an echo or reverb may
        // still be sounding.
        signal = true;
    }
    group->mixSilent = !signal;
    return signal;
}

// Voices ordered by priority (lower is more important), then by age; the
// first softwareChannels of them are real.
void AssignVoices(SystemImpl* system)
{
    // The list is kept in the system so that it keeps its storage from block to block.
    EngineVector<ChannelSlot*>& live = system->liveVoices;
    live.clear();
    for (ChannelSlot& slot : system->slots)
        if (slot.inUse && !slot.ended)
            live.push_back(&slot);
    // Priority 0 comes first, and among equals the older channel does. So a newcomer does not push
    // out a voice of the same priority that is already real. Paused channels take part too.
    std::stable_sort(live.begin(), live.end(), [](const ChannelSlot* a, const ChannelSlot* b) {
        if (a->priority != b->priority)
            return a->priority < b->priority;
        return a->playOrder < b->playOrder;
    });
    for (size_t i = 0; i < live.size(); ++i)
    {
        ChannelSlot& slot = *live[i];
        bool real = static_cast<int32_t>(i) < system->softwareChannels;
        // Only the change from real to virtual is announced. With 32 software channels, the voice
        // ranked 33rd turns virtual, and it becomes real again without an event once it moves up.
        if (slot.isReal && !real && slot.callback != nullptr)
            system->QueueEvent(
                {false, kAudioChannelVirtual, SlotHandle(system, slot), slot.callback, nullptr, nullptr});
        slot.isReal = real;
    }
}
} // namespace

// The size of one sample of one channel. 0 marks a format without a fixed sample size, and callers
// use it as a test: createSound refuses such user data, and LockFormat falls back to float.
int32_t FormatBytes(int32_t format)
{
    switch (format)
    {
    case kAudioFormatPcm8: return 1;
    case kAudioFormatPcm16: return 2;
    case kAudioFormatPcm24: return 3;
    case kAudioFormatPcm32:
    case kAudioFormatPcmFloat: return 4;
    default: return 0;
    }
}

namespace
{
float ReadPcm(const uint8_t* p, int32_t format)
{
    switch (format)
    {
    // 8-bit data is unsigned with its middle at 128: 0 gives -1, 128 gives 0 and 255 gives about
    // 0.992. As in the other integer formats, the top value stays just below 1.
    case kAudioFormatPcm8: return (static_cast<int32_t>(p[0]) - 128) / 128.0f;
    case kAudioFormatPcm16:
    {
        int16_t v;
        // Copied bytewise, as the sample may start at an address not aligned for its type.
        std::memcpy(&v, p, 2);
        return v / 32768.0f;
    }
    case kAudioFormatPcm24:
    {
        // The three bytes go to the top of the word so that the sample's sign bit becomes the
        // word's; shifting down then extends it. FF FF FF becomes 0xFFFFFF00, which is -256, and
        // after the shift -1.
        int32_t v = (p[0] << 8) | (p[1] << 16) | (p[2] << 24);
        return (v >> 8) / 8388608.0f;
    }
    case kAudioFormatPcm32:
    {
        int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v / 2147483648.0);
    }
    case kAudioFormatPcmFloat:
    {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: return 0.0f;
    }
}

} // namespace

void ConvertPcm(const uint8_t* in, float* out, uint64_t samples, int32_t format)
{
    int32_t bytes = FormatBytes(format);
    for (uint64_t i = 0; i < samples; ++i)
        out[i] = ReadPcm(in + i * bytes, format);
}


void* EngineAllocate(size_t size, uint32_t type, const char* source)
{
    if (UsesCallbacks(type))
        return g_memory.alloc(static_cast<uint32_t>(size), type, source);
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 20
    // bytes become 32. Blocks therefore start on a 16-byte border.
    return std::aligned_alloc(16, (size + 15) & ~size_t(15));
}

void EngineRelease(void* block, uint32_t type, const char* source)
{
    if (block == nullptr)
        return;
    if (UsesCallbacks(type))
        g_memory.free(block, type, source);
    else
        std::free(block);
}

void SystemImpl::QueueEvent(const PendingEvent& event)
{
    // Events have a lock of their own, so update() can fetch them without holding up the mixer.
    // This lock may be taken while the system's lock is held, as EndSlot's callers do; the other
    // way round would risk a deadlock.
    std::lock_guard<std::mutex> guard(eventLock);
    events.push_back(event);
}

void SystemImpl::MixBlock(float* out)
{
    // Expects the system's lock to be held, as captureBlocks does. The clock read here is the time
    // of the block's first frame, and all start, end and pause clocks are measured against it.
    uint64_t now = clock.load(std::memory_order_relaxed);
    AssignVoices(this);
    size_t samples = static_cast<size_t>(blockLength) * outputChannels;
    const bool wasHeard = reverbHeard;
    // Settled before the groups are mixed, because MixGroup looks at reverbHeard to decide whether
    // a channel also writes into the send buffer.
    reverbHeard = UpdateReverbUnit(this);
    if (reverbHeard)
        reverbSend.assign(samples, 0.0f);
    else if (wasHeard)
        reverbUnit.Clear();   // a tail left over from an earlier zone does not come back later
    // Each group visits only its own channels.
    for (GroupImpl* group : groups)
        group->blockSlots.clear();
    master->blockSlots.clear();
    // One pass over the table shares the slots out, so a group need not search all of them. The
    // lists are rebuilt for each block and hold pointers into the table, which keeps its size from
    // init() to close().
    for (ChannelSlot& slot : slots)
        if (slot.inUse && !slot.ended && slot.group != nullptr)
            slot.group->blockSlots.push_back(&slot);
    MixGroup(this, master, now, true);
    // The reverb joins the master's mix after its chain: the clock effect at
    // its head has counted the block already.
    if (reverbHeard)
    {
        reverbUnit.Process(reverbSend.data(), master->mix.data(), blockLength, outputChannels);
        // Something was written into the master's mix after its chain, so the next block has to
        // clear it.
        master->mixSilent = false;
    }
    // The master has no parent to apply its volume, so that is done here, on the reverb as well.
    float gain = master->mute ? 0.0f : master->volume;
    for (size_t i = 0; i < samples; ++i)
        out[i] = master->mix[i] * gain;
    if (!recordings.empty())
        AdvanceRecordings();
    // Moved on only once the block is complete, and stored with release order to match the acquire
    // in the clock getters, which read it without the lock. The clock therefore moves in whole
    // blocks.
    clock.store(now + blockLength, std::memory_order_release);
}

// The speaker mode alone fixes the width of the mix. Modes without a case of their own, raw among
// them, are mixed as stereo.
int32_t AudioSpeakerModeChannels(int32_t speakerMode)
{
    switch (speakerMode)
    {
    case kAudioSpeakerMono: return 1;
    case kAudioSpeakerQuad: return 4;
    case kAudioSpeakerSurround: return 5;
    case kAudioSpeaker5Point1: return 6;
    case kAudioSpeaker7Point1: return 8;
    default: return 2;
    }
}

AudioEngineTestControls& GetAudioEngineTestControls() { return g_controls; }

void RaiseAudioSystemEvent(AudioSystem* system, int32_t type, void* data1, void* data2)
{
    if (system != nullptr)
        Sys(system)->QueueEvent({true, type, 0, nullptr, data1, data2});
}

AudioResult AudioMemoryInitialize(AudioAllocCallback alloc, AudioReallocCallback realloc, AudioFreeCallback free,
                                  uint32_t memoryTypes)
{
    // Blocks already handed out would later be released through the wrong allocator, so the hooks
    // are fixed while a system exists.
    if (g_systemCount.load() != 0)
        return kAudioErrInitialized;
    // Alloc and free come together or not at all, since a block taken from one allocator cannot be
    // given back to another. Two nulls bring back the C library's allocator.
    if ((alloc == nullptr) != (free == nullptr))
        return kAudioErrInvalidParam;
    g_memory = {alloc, realloc, free, alloc != nullptr ? memoryTypes : 0};
    return kAudioOk;
}

AudioResult AudioSystemCreate(AudioSystem** system)
{
    if (system == nullptr)
        return kAudioErrInvalidParam;
    *system = nullptr;
    if (g_controls.failCreate != 0)
        return g_controls.failCreate;
    SystemImpl* impl = EngineNew<SystemImpl>();
    if (impl == nullptr)
        return kAudioErrMemory;
    // Counted before the master group is made, and taken back if that fails.
    ++g_systemCount;
    impl->master = MakeGroup(impl, "master");
    if (impl->master == nullptr)
    {
        EngineDelete(impl);
        --g_systemCount;
        return kAudioErrMemory;
    }
    *system = impl;
    return kAudioOk;
}

// ----- system -------------------------------------------------------------

#define GANNET_SYSTEM()                                                                                      \
    SystemImpl* s = Sys(this);                                                                               \
    Guard guard(s->lock);

// The same for the settings that only hold until the system is initialised.
#define GANNET_UNINITIALISED_SYSTEM()                                                                        \
    GANNET_SYSTEM();                                                                                         \
    if (s->initialised)                                                                                      \
        return kAudioErrInitialized;

#define GANNET_SYSTEM_ACCESSOR(...) GANNET_ACCESSOR(AudioSystem, GANNET_SYSTEM, __VA_ARGS__)

AudioResult AudioSystem::setFileSystem(AudioFileOpenCallback open, AudioFileCloseCallback close,
                                       AudioFileReadCallback read, AudioFileSeekCallback seek, int32_t blockAlign)
{
    GANNET_SYSTEM();
    // The four callbacks replace each other as a set: either all are given or all are null. A
    // mixed set is refused before anything is stored.
    if ((open == nullptr) != (close == nullptr) || (open == nullptr) != (read == nullptr) ||
        (open == nullptr) != (seek == nullptr))
        return kAudioErrInvalidParam;
    s->fileOpen = open, s->fileClose = close, s->fileRead = read, s->fileSeek = seek;
    s->blockAlign = blockAlign;
    return kAudioOk;
}

AudioResult AudioSystem::getVersion(uint32_t* version)
{
    return AnswerRequired(version, kVersion);
}

AudioResult AudioSystem::setStreamBufferSize(uint32_t size, uint32_t timeUnit)
{
    if (size == 0 || (timeUnit != kAudioTimeUnitMs && timeUnit != kAudioTimeUnitPcm &&
                      timeUnit != kAudioTimeUnitPcmBytes && timeUnit != kAudioTimeUnitRawBytes))
        return kAudioErrInvalidParam;
    GANNET_SYSTEM();
    s->streamBufferSize = size;
    s->streamBufferUnit = timeUnit;
    return kAudioOk;
}

// Each row becomes a whole method that runs under the system's lock. getOutput names the output
// chosen by init() once there is one, so an automatic choice can be read back; getSoftwareFormat
// works the channel count out from the speaker mode.
GANNET_SYSTEM_ACCESSOR(setCallback, (AudioSystemCallback callback), Store(s->systemCallback, callback))
GANNET_SYSTEM_ACCESSOR(set3DRolloffCallback, (AudioRolloffCallback callback),
                       Store(s->rolloffCallback, callback))
GANNET_SYSTEM_ACCESSOR(getDriver, (int32_t* driver), AnswerRequired(driver, s->driver))
GANNET_SYSTEM_ACCESSOR(getOutput, (int32_t* output),
                       AnswerRequired(output, s->initialised ? s->activeOutput : s->output))
GANNET_SYSTEM_ACCESSOR(getSpeakerMode, (int32_t* speakerMode),
                       AnswerRequired(speakerMode, s->speakerMode))
GANNET_SYSTEM_ACCESSOR(getDSPBufferSize, (uint32_t* length, int32_t* buffers),
                       Answer(length, s->blockLength, buffers, s->bufferCount))
GANNET_SYSTEM_ACCESSOR(getSoftwareFormat,
                       (int32_t* sampleRate, int32_t* format, int32_t* outputChannels,
                        int32_t* maxInputChannels, int32_t* resampler, int32_t* bits),
                       Answer(sampleRate, s->sampleRate, format, s->format,
                              outputChannels, AudioSpeakerModeChannels(s->speakerMode),
                              maxInputChannels, s->maxInputChannels, resampler, s->resampler,
                              bits, FormatBytes(s->format) * 8))
GANNET_SYSTEM_ACCESSOR(get3DSettings, (float* dopplerScale, float* distanceFactor, float* rolloffScale),
                       Answer(dopplerScale, s->dopplerScale, distanceFactor, s->distanceFactor,
                              rolloffScale, s->rolloffScale))

AudioResult AudioSystem::getNumDrivers(int32_t* count)
{
    if (count == nullptr)
        return kAudioErrInvalidParam;
    *count = 0;
    if (g_controls.failDriverCount != 0)
        return g_controls.failDriverCount;
    if (g_controls.driverCount >= 0)
    {
        *count = g_controls.driverCount;
        return kAudioOk;
    }
    GANNET_SYSTEM();
    // Outputs that need no device report one driver. With an automatic choice still open the ALSA
    // cards are counted, which may give 0.
    if (s->output == kAudioOutputNoSound || s->output == kAudioOutputCapture)
        *count = 1;
    else
        *count = CountAlsaCards();
    return kAudioOk;
}

AudioResult AudioSystem::getDriverInfo(int32_t id, char* name, int32_t nameLength, uint8_t guid[16])
{
    int32_t count = 0;
    // Goes through getNumDrivers so that the valid range, including a pretended count or failure,
    // is the same in both calls.
    AudioResult result = getNumDrivers(&count);
    if (result != kAudioOk)
        return result;
    if (id < 0 || id >= count)
        return kAudioErrInvalidParam;
    SystemImpl* s = Sys(this);
    if (name != nullptr && nameLength > 0)
    {
        if (s->output == kAudioOutputNoSound || s->output == kAudioOutputCapture || g_controls.driverCount >= 0)
            std::snprintf(name, static_cast<size_t>(nameLength), "%s",
                          s->output == kAudioOutputCapture ? "capture" : "no sound");
        else
            AlsaCardName(id, name, nameLength);
    }
    if (guid != nullptr)
    {
        // An identifier made up from the driver's number and the output kind; the number is raised
        // by one, so driver 0 does not give an all-zero identifier.
        std::memset(guid, 0, 16);
        guid[0] = static_cast<uint8_t>(id + 1);
        guid[1] = static_cast<uint8_t>(s->output);
    }
    return kAudioOk;
}

AudioResult AudioSystem::getDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency, int32_t* maxFrequency,
                                       int32_t* speakerMode)
{
    (void)id;
    // The same wide answer for any driver, whatever its number: the id is not checked and no
    // device is opened.
    if (caps != nullptr)
        *caps = 0;
    if (minFrequency != nullptr)
        *minFrequency = 8000;
    if (maxFrequency != nullptr)
        *maxFrequency = 192000;
    if (speakerMode != nullptr)
        *speakerMode = g_controls.driverSpeakerMode >= 0 ? g_controls.driverSpeakerMode : kAudioSpeakerStereo;
    return kAudioOk;
}

namespace
{
// How often update() looks at the output cards.
constexpr int64_t kCardCheckPeriodNs = 500000000;

// A steady clock, so that setting the wall clock neither delays the card check nor sets it off
// early.
int64_t MonotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t OutputCardSet()
{
    // The value serves for comparison only: when it differs from the last one, the set of cards
    // has changed.
    return g_controls.outputCards >= 0 ? uint64_t(g_controls.outputCards) : AlsaCardSet();
}

// The output of the system's active kind, not started; null for the capture
// output, which has no thread.
AudioOutputBackend* MakeOutput(SystemImpl* s)
{
    if (s->activeOutput == kAudioOutputNoSound)
        return CreateNoSoundOutput(s);
    if (s->activeOutput == kAudioOutputAlsa)
        return CreateAlsaOutput(s);
    return nullptr;
}

// Starts the output and installs it as the system's; on failure it is
// deleted. Runs outside the lock: the output's thread takes it itself.
AudioResult StartOutput(SystemImpl* s, AudioOutputBackend* backend)
{
    // Takes over the backend in either case: on success the system owns it, on failure it is gone
    // and the caller must not touch it again.
    AudioResult result = kAudioOk;
    if (g_controls.failOutputStart != 0)
    {
        result = g_controls.failOutputStart;
        g_controls.failOutputStart = 0;
    }
    else
        result = backend->Start();
    if (result != kAudioOk)
    {
        EngineDelete(backend);
        return result;
    }
    // Published only after it has started, so other calls do not see an output that may still
    // fail.
    Guard guard(s->lock);
    s->backend = backend;
    return kAudioOk;
}
} // namespace

AudioResult AudioSystem::setDriver(int32_t driver)
{
    SystemImpl* s = Sys(this);
    if (driver < -1)
        return kAudioErrInvalidParam;
    if (g_controls.failSetDriver != 0)
    {
        AudioResult result = g_controls.failSetDriver;
        g_controls.failSetDriver = 0;
        return result;
    }
    // -1 asks for the default device, which is driver 0.
    driver = driver < 0 ? 0 : driver;
    // Driver 0, the default device, is there also when no driver is listed.
    int32_t count = 0;
    if (AudioResult result = getNumDrivers(&count); result != kAudioOk)
        return result;
    if (driver != 0 && driver >= count)
        return kAudioErrInvalidParam;
    AudioOutputBackend* running = nullptr;
    int32_t previous = 0;
    {
        // Under the lock the new number is noted and the backend taken out of the system, so that
        // a close() at the same time does not stop it twice. Before init(), with no running output
        // or with the same number, noting it is all there is to do.
        Guard guard(s->lock);
        previous = s->driver;
        s->driver = driver;
        if (!s->initialised || s->backend == nullptr || driver == previous)
            return kAudioOk;
        running = s->backend;
        s->backend = nullptr;
    }
    // Stopped outside the lock: the output's thread takes that lock for its blocks and could
    // otherwise not come to its end.
    running->Stop();
    EngineDelete(running);
    AudioOutputBackend* moved = MakeOutput(s);
    if (moved != nullptr && StartOutput(s, moved) == kAudioOk)
        return kAudioOk;
    {
        Guard guard(s->lock);
        // The old number goes back before the second attempt, so that the output made next belongs
        // to the old driver again.
        s->driver = previous;
    }
    AudioOutputBackend* restored = MakeOutput(s);
    if (restored == nullptr || StartOutput(s, restored) != kAudioOk)
    {
        // Neither driver plays: the next update reports the output lost.
        s->outputFailed = true;
        return kAudioErrOutputInit;
    }
    // Not plain success, although sound goes on: the caller learns that the switch failed and the
    // former driver is playing.
    return kAudioErrOutputDriverRestored;
}

AudioResult AudioSystem::setOutput(int32_t output)
{
    GANNET_UNINITIALISED_SYSTEM();
    if (output != kAudioOutputAuto && output != kAudioOutputNoSound && output != kAudioOutputCapture &&
        output != kAudioOutputAlsa)
        return kAudioErrInvalidParam;
    s->output = output;
    return kAudioOk;
}

AudioResult AudioSystem::setSpeakerMode(int32_t speakerMode)
{
    GANNET_UNINITIALISED_SYSTEM();
    if (g_controls.failSpeakerMode != 0 && speakerMode != kAudioSpeakerStereo)
        return g_controls.failSpeakerMode;
    if (speakerMode < kAudioSpeakerRaw || speakerMode > kAudioSpeakerStereoEncoded)
        return kAudioErrInvalidParam;
    s->speakerMode = speakerMode;
    return kAudioOk;
}

AudioResult AudioSystem::setDSPBufferSize(uint32_t length, int32_t buffers)
{
    GANNET_UNINITIALISED_SYSTEM();
    // The length is in frames and need not be a power of two. These are the limits for the block
    // that all buffers are sized by.
    if (length < 16 || length > 16384 || buffers < 2 || buffers > 16)
        return kAudioErrInvalidParam;
    s->blockLength = length;
    s->bufferCount = buffers;
    return kAudioOk;
}

AudioResult AudioSystem::setSoftwareFormat(int32_t sampleRate, int32_t format, int32_t outputChannels,
                                           int32_t maxInputChannels, int32_t resampler)
{
    GANNET_UNINITIALISED_SYSTEM();
    if (g_controls.failSoftwareFormat != 0)
    {
        AudioResult result = g_controls.failSoftwareFormat;
        g_controls.failSoftwareFormat = 0;
        return result;
    }
    if (sampleRate < 8000 || sampleRate > 192000 || outputChannels < 0 || outputChannels > 8 ||
        maxInputChannels < 1 || maxInputChannels > 16 || resampler < 0 || resampler > 4)
        return kAudioErrInvalidParam;
    if (format != kAudioFormatPcmFloat && format != kAudioFormatPcm16)
        return kAudioErrFormat;
    s->sampleRate = sampleRate;
    s->format = format;
    s->maxInputChannels = maxInputChannels;
    s->resampler = resampler;
    (void)outputChannels;   // 0: the speaker mode decides
    return kAudioOk;
}

AudioResult AudioSystem::setSoftwareChannels(int32_t count)
{
    GANNET_UNINITIALISED_SYSTEM();
    // 0 is allowed and makes every voice virtual. The number limits how many channels are heard,
    // not how many may play; that is init()'s maxChannels.
    if (count < 0 || count > 4095)
        return kAudioErrInvalidParam;
    s->softwareChannels = count;
    return kAudioOk;
}

AudioResult AudioSystem::init(int32_t maxChannels, uint32_t flags, void* extraDriverData)
{
    (void)flags;
    (void)extraDriverData;
    SystemImpl* s = Sys(this);
    {
        Guard guard(s->lock);
        if (s->initialised)
            return kAudioErrInitialized;
        if (maxChannels < 1 || maxChannels > 4095)
            return kAudioErrInvalidParam;
        if (g_controls.failInit != 0)
        {
            AudioResult result = g_controls.failInit;
            g_controls.failInit = 0;
            return result;
        }
        // The automatic choice is settled here and kept in activeOutput; the setting itself stays
        // automatic, so a later init() chooses anew.
        int32_t output = s->output;
        if (output == kAudioOutputAuto)
            output = g_controls.autoIsCapture ? kAudioOutputCapture
                                              : (CountAlsaCards() > 0 ? kAudioOutputAlsa : kAudioOutputNoSound);
        s->activeOutput = output;
        s->maxChannels = maxChannels;
        // The table gets its full size here and does not grow afterwards. The mixer's lists and
        // the handles depend on that, since they hold pointers and indices into it.
        s->slots.assign(static_cast<size_t>(maxChannels), ChannelSlot{});
        s->outputChannels = AudioSpeakerModeChannels(s->speakerMode);
        s->outputBlock.assign(static_cast<size_t>(s->blockLength) * s->outputChannels, 0.0f);
        s->outputFailed = false;
        // Set before the output starts, as its thread may ask for the first block straight away.
        // If the start fails, this is taken back below.
        s->initialised = true;
    }
    // The cards the output starts with: only a later change is news.
    const uint64_t cards = OutputCardSet();
    {
        Guard guard(s->lock);
        s->outputCards = cards;
        s->nextCardCheckNs = MonotonicNs() + kCardCheckPeriodNs;
    }
    // The output's thread takes the lock itself, so it starts outside it.
    if (AudioOutputBackend* backend = MakeOutput(s); backend != nullptr && StartOutput(s, backend) != kAudioOk)
    {
        // Undoes what the first locked part did, so that init() can be tried again, perhaps with
        // another output.
        Guard guard(s->lock);
        s->initialised = false;
        s->slots.clear();
        return kAudioErrOutputInit;
    }
    return kAudioOk;
}

namespace
{
// Asks the roll-off callback for every playing 3D voice, without the lock:
// the callback may call back into the engine.
void UpdateRolloffGains(SystemImpl* s)
{
    AudioRolloffCallback callback;
    {
        // Works in three steps: collect the questions under the lock, ask without it, store the
        // answers under it again. With no callback the list is left empty and nothing follows.
        Guard guard(s->lock);
        callback = s->rolloffCallback;
        s->rolloffQueries.clear();
        if (callback == nullptr)
            return;
        for (uint32_t i = 0; i < s->slots.size(); ++i)
        {
            const ChannelSlot& slot = s->slots[i];
            // The generation goes along with the index, because by the time the answer arrives the
            // slot may belong to another channel.
            if (slot.inUse && !slot.ended && (slot.mode & kAudioMode3D) != 0)
                s->rolloffQueries.push_back({i, slot.generation, slot.userData, RolloffDistance(s, slot), 1.0f});
        }
    }
    for (SystemImpl::RolloffQuery& query : s->rolloffQueries)
    {
        const float gain = callback(query.userData, query.distance);
        // The answer comes from outside, so it is held to 0 to 1, and a value that is not finite
        // counts as silence.
        query.gain = std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
    }
    Guard guard(s->lock);
    // Answers for channels that ended meanwhile are dropped. The index is checked too, since a
    // callback may have closed the system and emptied the table.
    for (const SystemImpl::RolloffQuery& query : s->rolloffQueries)
        if (query.index < s->slots.size() && s->slots[query.index].generation == query.generation)
            s->slots[query.index].rolloffGain = query.gain;
}


// Looks at the output cards when their time has come and queues the device
// list change the system callback is told about. The cards are asked outside
// the lock: ALSA opens their control devices.
void WatchOutputCards(SystemImpl* s)
{
    const int64_t now = MonotonicNs();
    {
        Guard guard(s->lock);
        if (!s->initialised || now < s->nextCardCheckNs)
            return;
        // The next time is set before the cards are asked, so another update() running meanwhile
        // does not ask them again.
        s->nextCardCheckNs = now + kCardCheckPeriodNs;
    }
    const uint64_t cards = OutputCardSet();
    bool changed = false;
    {
        Guard guard(s->lock);
        changed = cards != s->outputCards;
        s->outputCards = cards;
    }
    if (changed)
        s->QueueEvent({true, kAudioSystemDeviceListChanged, 0, nullptr, nullptr, nullptr});
}
} // namespace

AudioResult AudioSystem::update()
{
    SystemImpl* s = Sys(this);
    if (g_controls.failUpdate != 0)
        return g_controls.failUpdate;
    // Comes before the events are fetched, so a change of cards found now is told in this same
    // update.
    WatchOutputCards(s);
    // The whole list is taken at once and worked through without any lock. Callbacks may call the
    // engine freely, and events they cause wait for the next update.
    EngineVector<PendingEvent> events;
    {
        std::lock_guard<std::mutex> guard(s->eventLock);
        events.swap(s->events);
    }
    for (const PendingEvent& event : events)
    {
        if (event.system)
        {
            AudioSystemCallback callback;
            {
                Guard guard(s->lock);
                // Read anew for each event, because an earlier handler may have replaced or
                // removed the callback.
                callback = s->systemCallback;
            }
            if (callback != nullptr)
                callback(s, event.type, event.data1, event.data2);
            continue;
        }
        // The channel's callback was stored in the event when it was queued, so it is still called
        // if the slot has lost it since. It receives a handle, not the slot.
        event.callback(AudioChannel(s, event.channelHandle), event.type, event.data1, event.data2);
        if (event.type == kAudioChannelEnded)
        {
            Guard guard(s->lock);
            // The slot was kept for this callback and is freed only now. The look-up may find
            // nothing, for example when the callback closed the system.
            ChannelSlot* slot = FindSlot(s, event.channelHandle, true);
            if (slot != nullptr)
                FreeEndedSlot(*slot);
        }
    }
    UpdateRolloffGains(s);
    // Recordings that filled their sound or lost their device end on their
    // own thread; that thread is joined here.
    s->FinishRetiredCaptures();
    // Reported last, so that events and roll-off are still served while the output is lost. The
    // flag is not cleared here but by the next init().
    if (s->outputFailed.load())
        return kAudioErrOutputFailed;
    return kAudioOk;
}

AudioResult AudioSystem::close()
{
    SystemImpl* s = Sys(this);
    AudioOutputBackend* backend = nullptr;
    {
        Guard guard(s->lock);
        if (!s->initialised)
            return kAudioOk;
        // Taken out under the lock and stopped outside it, for the same reason as in setDriver.
        // Closing a system that is not initialised is no error.
        backend = s->backend;
        s->backend = nullptr;
    }
    if (backend != nullptr)
    {
        backend->Stop();
        EngineDelete(backend);
    }
    {
        Guard guard(s->lock);
        for (ChannelSlot& slot : s->slots)
            slot = ChannelSlot{slot.generation + 1};
        s->slots.clear();
        s->EndRecordingsIf([](const SystemImpl::Recording&) { return true; });
        {
            // Pending events name channels that no longer exist, so they are dropped and their
            // callbacks do not run. Sounds, groups and units outlive close() and can be used after
            // another init().
            std::lock_guard<std::mutex> eventGuard(s->eventLock);
            s->events.clear();
        }
        s->initialised = false;
    }
    s->FinishRetiredCaptures();
    return kAudioOk;
}

AudioResult AudioSystem::release()
{
    SystemImpl* s = Sys(this);
    // Sounds still queued stay loading and are released below.
    s->StopOpenWorker();
    close();
    {
        Guard guard(s->lock);
        // Each release takes its object off the list, which is what ends the loop. It locks again
        // on the same thread, which the recursive lock allows.
        while (!s->sounds.empty())
            s->sounds.back()->release();
        while (!s->reverbs.empty())
            s->reverbs.back()->release();
        // Walks a copy of the list, because DestroyGroup removes entries from the original. The
        // master goes last, since the others hand their children to it.
        for (GroupImpl* group : EngineVector<GroupImpl*>(s->groups))
            if (group != s->master)
                DestroyGroup(s, group);
        DestroyGroup(s, s->master);
        s->master = nullptr;
        // What is left are units made by the program; the group heads went with their groups.
        while (!s->dsps.empty())
            DestroyDsp(s, s->dsps.back());
    }
    s->FinishRetiredCaptures();
    EngineDelete(s);
    --g_systemCount;
    return kAudioOk;
}

AudioResult AudioSystem::getMasterChannelGroup(AudioChannelGroup** group)
{
    if (group == nullptr)
        return kAudioErrInvalidParam;
    GANNET_SYSTEM();
    *group = s->master;
    return kAudioOk;
}

AudioResult AudioSystem::createChannelGroup(const char* name, AudioChannelGroup** group)
{
    if (group == nullptr)
        return kAudioErrInvalidParam;
    GANNET_SYSTEM();
    // A countdown: with 2, two groups are made and the third fails. After the failure it stands at
    // -1, which switches it off.
    if (g_controls.failChannelGroupAfter >= 0 && g_controls.failChannelGroupAfter-- == 0)
        return kAudioErrMemory;
    GroupImpl* made = MakeGroup(s, name);
    if (made == nullptr)
        return kAudioErrMemory;
    // A new group mixes into the master group until it is added elsewhere.
    made->parent = s->master;
    s->master->children.push_back(made);
    *group = made;
    return kAudioOk;
}

AudioResult AudioSystem::createSound(const char* nameOrData, uint32_t mode, const AudioCreateSoundInfo* info,
                                     AudioSound** sound)
{
    if (sound == nullptr)
        return kAudioErrInvalidParam;
    *sound = nullptr;
    GANNET_SYSTEM();
    SoundImpl* made = EngineNew<SoundImpl>();
    if (made == nullptr)
        return kAudioErrMemory;
    made->system = s;
    made->mode = mode;
    // Stands until the sound's own rate is known, either from the user description below or from
    // the opened file.
    made->frequency = static_cast<float>(s->sampleRate);
    if (info != nullptr)
        made->info = *info;
    made->userData = made->info.userData;
    made->stream = (mode & kAudioModeCreateStream) != 0;
    AudioResult result = kAudioOk;
    if ((mode & kAudioModeOpenUser) != 0)
    {
        // PCM comes from the read callback: whole at creation for a sample,
        // block by block from the mixer for a stream.
        const AudioCreateSoundInfo& i = made->info;
        int32_t bytes = FormatBytes(i.format);
        // The limit of 16 channels matches the frame buffers in MixChannel, so it must not be
        // raised alone. A stream may leave its length at 0 for unknown; a sample cannot, as its
        // storage is sized by it.
        if (bytes == 0 || i.channels < 1 || i.channels > 16 || i.defaultFrequency <= 0 ||
            (!made->stream && i.length == 0))
            result = kAudioErrInvalidParam;
        else
        {
            made->type = kAudioSoundTypeUser;
            made->sourceFormat = i.format;
            made->channels = i.channels;
            made->frequency = static_cast<float>(i.defaultFrequency);
            // The length arrives in bytes: 176400 bytes of 16-bit stereo are 176400 / 4 = 44100
            // frames. An incomplete last frame is dropped.
            made->lengthFrames = i.length / (static_cast<uint32_t>(bytes) * i.channels);
            made->decodeFrames = i.decodeBufferSize != 0 ? i.decodeBufferSize : 400;
            if (!made->stream)
            {
                // Read whole, one decode buffer at a time; without a read
                // callback the sample starts silent (a recording's target).
                uint64_t samples = made->lengthFrames * made->channels;
                EngineVector<uint8_t, kAudioMemorySampleData> raw(samples * bytes);
                made->samples.resize(samples);
                // The size of one request to the callback in bytes: 400 frames of 16-bit stereo
                // make 1600. The last request is cut to what is left, and the first failing one
                // ends the reading and with it the creation.
                const uint64_t chunk = static_cast<uint64_t>(made->decodeFrames) * made->channels * bytes;
                for (uint64_t at = 0; i.pcmRead != nullptr && at < raw.size() && result == kAudioOk; at += chunk)
                {
                    const uint64_t size = std::min<uint64_t>(chunk, raw.size() - at);
                    result = i.pcmRead(made, raw.data() + at, static_cast<uint32_t>(size));
                }
                if (result == kAudioOk && i.pcmRead != nullptr)
                    ConvertPcm(raw.data(), made->samples.data(), samples, i.format);
            }
        }
    }
    else if ((mode & kAudioModeNonBlocking) != 0 && (mode & kAudioModeOpenMemory) == 0 && nameOrData != nullptr &&
             made->info.fileOpen == nullptr)
    {
        // The caller's string may be gone when the worker gets to it, so a copy is kept with the
        // sound. Sounds from memory or with their own file callbacks are opened at once even when
        // the mode asks for non-blocking.
        size_t length = std::strlen(nameOrData) + 1;
        made->pendingName = static_cast<char*>(EngineAllocate(length, kAudioMemoryNormal, "name"));
        if (made->pendingName == nullptr)
            result = kAudioErrMemory;
        else
        {
            std::memcpy(made->pendingName, nameOrData, length);
            made->openState = kAudioOpenLoading;
        }
    }
    else
        result = OpenDecodedSound(s, made, nameOrData, mode, &made->info);
    // The sound is not on the system's list yet, so undoing it here leaves no trace.
    if (result != kAudioOk)
    {
        CloseFileStream(made);
        EngineRelease(made->pendingName, kAudioMemoryNormal, "name");
        EngineDelete(made);
        return result;
    }
    // One past the last frame, so that the loop is the whole sound. For a sound still loading this
    // is 0, and the worker sets it again once the length is known.
    made->loopEnd = made->lengthFrames;
    // Listed before it is queued: from here on the sound can be released, and release() takes it
    // back out of the queue.
    s->sounds.push_back(made);
    if (made->openState == kAudioOpenLoading)
        s->QueueOpen(made);
    *sound = made;
    return kAudioOk;
}

void SystemImpl::QueueOpen(SoundImpl* sound)
{
    std::lock_guard<std::mutex> guard(openLock);
    // The thread is made for the first non-blocking sound. It begins by taking openLock, so it
    // waits until the sound has been queued below.
    if (!openWorker.joinable())
    {
        openStop = false;
        openWorker = std::thread([this] { RunOpenWorker(); });
    }
    openQueue.push_back(sound);
    openWake.notify_all();
}

void SystemImpl::ForgetOpen(SoundImpl* sound)
{
    // Afterwards the worker holds no pointer to the sound: either it is struck from the queue or
    // its opening has finished. Do not call it with the system's lock held while the worker runs,
    // as the worker needs that lock before it can finish.
    std::unique_lock<std::mutex> guard(openLock);
    for (auto it = openQueue.begin(); it != openQueue.end(); ++it)
        if (*it == sound)
        {
            openQueue.erase(it);
            break;
        }
    openWake.wait(guard, [&] { return openingNow != sound; });
}

void SystemImpl::StopOpenWorker()
{
    {
        std::lock_guard<std::mutex> guard(openLock);
        openStop = true;
        openWake.notify_all();
    }
    // Joined without openLock, which the worker needs to notice the stop. An opening in progress
    // is completed first, and sounds still queued stay queued.
    if (openWorker.joinable())
        openWorker.join();
    openWorker = std::thread();
}

namespace
{
std::atomic<bool> g_holdOpens{false};
} // namespace

void HoldNonBlockingOpens(bool hold)
{
    g_holdOpens.store(hold);
}

void SystemImpl::RunOpenWorker()
{
    std::unique_lock<std::mutex> guard(openLock);
    for (;;)
    {
        // A held worker looks again now and then: the hold is process-wide.
        while (!openStop && (openQueue.empty() || g_holdOpens.load()))
            openWake.wait_for(guard, std::chrono::milliseconds(1));
        if (openStop)
            return;
        SoundImpl* sound = openQueue.front();
        openQueue.pop_front();
        // Set in the same locked stretch that takes the sound off the queue, so that ForgetOpen
        // finds it in one place or the other at any moment.
        openingNow = sound;
        char* name = sound->pendingName;
        // The worker now owns the name and releases it after the opening; the cleared pointer
        // keeps AudioSound::release from releasing it again.
        sound->pendingName = nullptr;
        // The queue's lock is dropped before the system's lock is taken. createSound takes the two
        // the other way round, so holding both here could deadlock.
        guard.unlock();
        uint32_t mode = 0;
        {
            Guard read(lock);
            mode = sound->mode & ~kAudioModeNonBlocking;
        }
        // Only the memory and file callbacks run here, as the interface allows.
        AudioResult result = OpenDecodedSound(this, sound, name, mode, &sound->info);
        EngineRelease(name, kAudioMemoryNormal, "name");
        {
            Guard published(lock);
            // Result, loop end and state change together under the lock, so a caller that sees the
            // sound ready also sees its length and loop.
            sound->openResult = result;
            sound->loopEnd = sound->lengthFrames;
            sound->openState = result == kAudioOk ? kAudioOpenReady : kAudioOpenError;
        }
        guard.lock();
        // Wakes a ForgetOpen that waits for this very sound; only then may the sound be deleted.
        openingNow = nullptr;
        openWake.notify_all();
    }
}

namespace
{
AudioResult TakeSlot(SystemImpl* s, int32_t priority, ChannelSlot** taken)
{
    if (!s->initialised)
        return kAudioErrUninitialized;
    ChannelSlot* free = nullptr;
    ChannelSlot* weakest = nullptr;
    for (ChannelSlot& slot : s->slots)
    {
        // The first free slot wins. On the way the weakest voice is remembered: the highest
        // priority number, and among equals the oldest. Ended slots that wait for their callback
        // are not candidates.
        if (!slot.inUse)
        {
            free = &slot;
            break;
        }
        if (slot.ended)
            continue;
        if (weakest == nullptr || slot.priority > weakest->priority ||
            (slot.priority == weakest->priority && slot.playOrder < weakest->playOrder))
            weakest = &slot;
    }
    if (free == nullptr)
    {
        // Steal only from a voice of lower priority than the new one.
        if (weakest == nullptr || weakest->priority <= priority)
            return kAudioErrChannelAlloc;
        EndSlot(s, *weakest);
        if (weakest->inUse)
        {
            // Its end callback is still due: the slot stays until update.
            for (ChannelSlot& slot : s->slots)
                if (!slot.inUse)
                {
                    free = &slot;
                    break;
                }
            if (free == nullptr)
                return kAudioErrChannelAlloc;
        }
        else
            free = weakest;
    }
    // The generation survives the reset; starting it over could make handles of earlier channels
    // fit this one.
    uint32_t generation = free->generation;
    *free = ChannelSlot{};
    free->generation = generation;
    free->inUse = true;
    free->group = s->master;
    // A running number that tells AssignVoices which of two channels is older.
    free->playOrder = ++s->playCounter;
    free->priority = priority;
    *taken = free;
    return kAudioOk;
}
} // namespace

AudioResult AudioSystem::playSound(int32_t channelIndex, AudioSound* sound, bool paused, AudioChannel* channel)
{
    (void)channelIndex;
    if (sound == nullptr || channel == nullptr)
        return kAudioErrInvalidParam;
    GANNET_SYSTEM();
    SoundImpl* snd = Snd(sound);
    // A sound still opening can be tried again later, while one that failed to open answers its
    // opening error each time.
    if (snd->openState == kAudioOpenLoading)
        return kAudioErrNotReady;
    if (snd->openState == kAudioOpenError)
        return snd->openResult;
    if (snd->stream && snd->playingStream)
    {
        // A stream has one position: a second play takes it over.
        for (ChannelSlot& slot : s->slots)
            if (slot.inUse && !slot.ended && slot.sound == snd)
                EndSlot(s, slot);
    }
    ChannelSlot* slot = nullptr;
    AudioResult result = TakeSlot(s, snd->priority, &slot);
    if (result != kAudioOk)
        return result;
    slot->sound = snd;
    slot->paused = paused;
    // The channel starts with copies of the sound's defaults. Later changes to either do not reach
    // the other, apart from the loop points and samples, which the mixer reads from the sound.
    slot->volume = snd->volume;
    slot->frequency = snd->frequency;
    slot->pan = snd->pan;
    slot->mode = snd->mode;
    if (snd->stream)
    {
        snd->playingStream = true;
        // An empty window makes the first read go back to the source, which still stands where the
        // previous play left it. Without this the new play could begin with old frames.
        snd->windowFrames = 0;
        snd->windowStart = 0;
    }
    // The new channel gets its voice now, so that it reports itself real or
    // virtual before the mixer first reaches it.
    AssignVoices(s);
    *channel = AudioChannel(s, SlotHandle(s, *slot));
    return kAudioOk;
}

AudioResult AudioSystem::playDSP(int32_t channelIndex, AudioDsp* dsp, bool paused, AudioChannel* channel)
{
    (void)channelIndex;
    if (dsp == nullptr || channel == nullptr)
        return kAudioErrInvalidParam;
    GANNET_SYSTEM();
    ChannelSlot* slot = nullptr;
    // Units carry no priority of their own and get 128, the middle of the range; setPriority can
    // change it afterwards.
    AudioResult result = TakeSlot(s, 128, &slot);
    if (result != kAudioOk)
        return result;
    slot->dsp = Dsp(dsp);
    slot->paused = paused;
    slot->frequency = static_cast<float>(s->sampleRate);
    // The new channel gets its voice now, so that it reports itself real or
    // virtual before the mixer first reaches it.
    AssignVoices(s);
    *channel = AudioChannel(s, SlotHandle(s, *slot));
    return kAudioOk;
}

AudioResult AudioSystem::createDSP(const AudioDspDescription* description, AudioDsp** dsp)
{
    // Units without their own parameter callbacks keep their values in the
    // unit, which holds 16.
    const bool ownParameters = description != nullptr && description->setParameter != nullptr &&
                               description->getParameter != nullptr;
    if (description == nullptr || dsp == nullptr || description->parameterCount < 0 ||
        (description->parameterCount > 16 && !ownParameters))
        return kAudioErrInvalidParam;
    GANNET_SYSTEM();
    DspImpl* made = EngineNew<DspImpl>();
    if (made == nullptr)
        return kAudioErrMemory;
    made->system = s;
    // The description is copied, so the caller's need not outlive the call. The last byte of the
    // name is forced to 0, as it may arrive without an end.
    made->description = *description;
    made->description.name[sizeof made->description.name - 1] = 0;
    // The built-in effects find their unit through this pointer; it is set before the create
    // callback so that the callback sees a complete state.
    made->state.instance = made;
    made->state.pluginData = description->userData;
    made->userData = description->userData;
    if (description->create != nullptr)
    {
        const AudioResult created = description->create(&made->state);
        if (created != kAudioOk)
        {
            // Nothing was made: the release callback does not run.
            EngineDelete(made);
            return created;
        }
    }
    // Listed only once the create callback has succeeded, so release() has no half-made unit to
    // destroy.
    s->dsps.push_back(made);
    *dsp = made;
    return kAudioOk;
}

AudioResult AudioSystem::createDSPByType(int32_t type, AudioDsp** dsp)
{
    if (dsp == nullptr)
        return kAudioErrInvalidParam;
    AudioDspDescription description;
    float parameters[16] = {};
    BuiltinEffect* state = nullptr;
    AudioResult result = PrepareBuiltinEffect(type, description, parameters, &state);
    if (result != kAudioOk)
        return result;
    // Goes the same way as a program's own unit. On failure no unit has taken over the built-in
    // state, so it is released here.
    result = createDSP(&description, dsp);
    if (result != kAudioOk)
    {
        ReleaseBuiltinEffect(state);
        return result;
    }
    // createDSP has let go of its lock, but the mixer does not reach the unit until it is played
    // or added to a chain, so it can be completed here.
    GANNET_SYSTEM();
    DspImpl* made = Dsp(*dsp);
    made->type = type;
    made->builtin = state;
    std::memcpy(made->parameters, parameters, sizeof parameters);
    return kAudioOk;
}

AudioResult AudioSystem::createReverb(AudioReverb** reverb)
{
    if (reverb == nullptr)
        return kAudioErrInvalidParam;
    GANNET_SYSTEM();
    ReverbImpl* made = EngineNew<ReverbImpl>();
    if (made == nullptr)
        return kAudioErrMemory;
    made->system = s;
    s->reverbs.push_back(made);
    *reverb = made;
    return kAudioOk;
}

AudioResult AudioSystem::getDSPClock(uint32_t* high, uint32_t* low)
{
    // Read without the lock. One load fetches all 64 bits before they are split, so the halves
    // belong together: 0x100000002 gives high 1 and low 2.
    uint64_t clock = Sys(this)->clock.load(std::memory_order_acquire);
    return Answer(high, static_cast<uint32_t>(clock >> 32), low, static_cast<uint32_t>(clock));
}

AudioResult AudioSystem::getDSPClock64(uint64_t* clock)
{
    if (clock == nullptr)
        return kAudioErrInvalidParam;
    *clock = Sys(this)->clock.load(std::memory_order_acquire);
    return kAudioOk;
}

AudioResult AudioSystem::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    if (!Finite(dopplerScale) || !Finite(distanceFactor) || !Finite(rolloffScale))
        return kAudioErrIgnored;
    // The distance factor must be above 0, while 0 is allowed for the other two and takes away
    // their effect.
    if (distanceFactor <= 0.0f || dopplerScale < 0.0f || rolloffScale < 0.0f)
        return kAudioErrInvalidParam;
    GANNET_SYSTEM();
    s->dopplerScale = dopplerScale, s->distanceFactor = distanceFactor, s->rolloffScale = rolloffScale;
    return kAudioOk;
}

AudioResult AudioSystem::set3DListenerAttributes(int32_t listener, const AudioVector* position,
                                                 const AudioVector* velocity, const AudioVector* forward,
                                                 const AudioVector* up)
{
    if (listener < 0 || listener > 3)
        return kAudioErrInvalidParam;
    GANNET_SYSTEM();
    // Null leaves the stored value alone. The order here is the layout of the listener's array: 0
    // position, 1 velocity, 2 forward, 3 up.
    const AudioVector* given[4] = {position, velocity, forward, up};
    for (int i = 0; i < 4; ++i)
        if (given[i] != nullptr)
        {
            if (!FiniteVector(*given[i]))
                return kAudioErrIgnored;
            s->listener[listener][i] = *given[i];
        }
    return kAudioOk;
}

namespace
{
constexpr uint32_t kNullCaptureCaps = kAudioRecordCapsPcm8 | kAudioRecordCapsPcm16 | kAudioRecordCapsPcm24 |
                                      kAudioRecordCapsPcm32 | kAudioRecordCapsPcmFloat;
constexpr const char* kNullCaptureName = "null capture";

// The ALSA capture devices, listed now (outside the lock: ALSA asks the
// cards) when asked to or never yet listed.
void ListRecordDevices(SystemImpl* s, bool again)
{
    {
        Guard guard(s->lock);
        // The list is kept until somebody asks for a new one. Driver numbers are positions in it,
        // so listing again may give a device another number.
        if (s->recordDevicesListed && !again)
            return;
    }
    EngineVector<AlsaCaptureDevice> listed;
    if (g_controls.alsaRecordDevices)
        ListAlsaCaptureDevices(listed, g_controls.extraAlsaRecordDevice);
    Guard guard(s->lock);
    s->recordDevices.swap(listed);
    s->recordDevicesListed = true;
}

bool FakeRecordDrivers() { return g_controls.recordDriverCount >= 0; }

// Under the lock: the ALSA devices first, the null capture device last.
int32_t RecordDriverCount(const SystemImpl* s)
{
    if (FakeRecordDrivers())
        return std::min<int32_t>(g_controls.recordDriverCount, 4);
    // The null capture device comes after the ALSA ones, so there is at least one driver: with no
    // ALSA device the count is 1 and driver 0 is the null one.
    return int32_t(s->recordDevices.size()) + 1;
}

bool ValidRecordDriver(const SystemImpl* s, int32_t driver) { return driver >= 0 && driver < RecordDriverCount(s); }

// The ALSA device of the driver, or null for the null capture device and the fakes.
const AlsaCaptureDevice* AlsaRecordDevice(const SystemImpl* s, int32_t driver)
{
    if (FakeRecordDrivers() || driver < 0 || size_t(driver) >= s->recordDevices.size())
        return nullptr;
    return &s->recordDevices[size_t(driver)];
}

// There is at most one recording per driver, as recordStart ends an earlier one first. The pointer
// leads into a vector and holds only while the lock is kept and no recording is added or removed.
SystemImpl::Recording* FindRecording(SystemImpl* s, int32_t driver)
{
    for (SystemImpl::Recording& recording : s->recordings)
        if (recording.driver == driver)
            return &recording;
    return nullptr;
}

void StopRecordingsOf(SystemImpl* s, SoundImpl* sound)
{
    s->EndRecordingsIf([sound](const SystemImpl::Recording& r) { return r.sound == sound; });
}
} // namespace

bool SystemImpl::StoreRecordedFrames(Recording& r, const float* frames, uint64_t count)
{
    // Writes straight into the samples a channel may be playing. The sound needs a length above 0,
    // which recordStart checks; with 0 a looping recording would not leave this loop.
    SoundImpl* sound = r.sound;
    const uint64_t length = sound->lengthFrames;
    const size_t channels = size_t(sound->channels);
    while (count > 0)
    {
        // Copies up to the sound's end and then starts over if looping: with length 1000, position
        // 900 and 300 frames, 100 go to the end and 200 to the beginning. True means that a
        // recording without a loop is full.
        const uint64_t now = std::min(count, length - r.position);
        std::copy(frames, frames + now * channels, sound->samples.data() + r.position * channels);
        frames += now * channels;
        r.position += now;
        count -= now;
        if (r.position >= length)
        {
            if (!r.loop)
                return true;
            r.position = 0;
        }
    }
    return false;
}

void SystemImpl::FinishRetiredCaptures()
{
    EngineVector<AlsaCapture*> finished;
    {
        // The list is taken under the lock, but the captures are finished outside it, because that
        // waits for their threads.
        Guard guard(lock);
        finished.swap(retiredCaptures);
    }
    for (AlsaCapture* capture : finished)
        FinishAlsaCapture(capture);
}

void SystemImpl::AdvanceRecordings()
{
    constexpr double kTwoPi = 6.283185307179586;
    constexpr uint64_t kToneChunk = 256;
    // The index moves on only when the recording stays; after an erase the next one has slipped
    // into the same place.
    for (size_t i = 0; i < recordings.size();)
    {
        Recording& r = recordings[i];
        // A recording from a real device is filled by the capture itself. This function serves the
        // others with a tone.
        if (r.capture != nullptr)
        {
            ++i;
            continue;
        }
        SoundImpl* sound = r.sound;
        const size_t channels = size_t(std::max(sound->channels, 1));
        if (recordTone.size() < kToneChunk * channels)
            recordTone.resize(kToneChunk * channels);
        float* tone = recordTone.data();
        // Keeps the part of a frame left over so that the rates match in the long run: 1024 frames
        // at 48000 Hz are 940.8 at 44100, so 940 are due now and 0.8 is carried to the next block.
        r.pending += double(blockLength) * double(sound->frequency) / double(sampleRate);
        uint64_t due = static_cast<uint64_t>(r.pending);
        r.pending -= double(due);
        bool finished = false;
        while (due > 0 && !finished)
        {
            const uint64_t now = std::min(due, kToneChunk);
            // toneFrame runs on across chunks and blocks, so the sine has no jumps. All channels
            // get the same value.
            for (uint64_t f = 0; f < now; ++f, ++r.toneFrame)
            {
                const float value = kAudioRecordToneLevel *
                                    float(std::sin(kTwoPi * kAudioRecordToneHz * double(r.toneFrame) /
                                                   double(sound->frequency)));
                std::fill(tone + f * channels, tone + (f + 1) * channels, value);
            }
            finished = StoreRecordedFrames(r, tone, now);
            due -= now;
        }
        if (finished)
            recordings.erase(recordings.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

AudioResult AudioSystem::getRecordNumDrivers(int32_t* count)
{
    if (count == nullptr)
        return kAudioErrInvalidParam;
    SystemImpl* s = Sys(this);
    // Asking for the number refreshes the list; the other recording calls use the list as it
    // stands, so the numbers stay the same between two such requests.
    ListRecordDevices(s, true);
    Guard guard(s->lock);
    *count = RecordDriverCount(s);
    return kAudioOk;
}

AudioResult AudioSystem::getRecordDriverInfo(int32_t id, char* name, int32_t nameLength, uint8_t guid[16])
{
    SystemImpl* s = Sys(this);
    ListRecordDevices(s, false);
    Guard guard(s->lock);
    if (!ValidRecordDriver(s, id))
        return kAudioErrInvalidParam;
    const AlsaCaptureDevice* device = AlsaRecordDevice(s, id);
    if (name != nullptr && nameLength > 0)
    {
        const char* text = FakeRecordDrivers() ? g_controls.recordDrivers[id].name
                           : device != nullptr ? device->name
                                               : kNullCaptureName;
        std::snprintf(name, static_cast<size_t>(nameLength), "%s", text != nullptr ? text : "");
    }
    if (guid != nullptr && device != nullptr)
        std::memcpy(guid, device->guid, 16);
    else if (guid != nullptr)
    {
        std::memset(guid, 0, 16);
        guid[0] = static_cast<uint8_t>(FakeRecordDrivers() ? id + 1 : 1);
        guid[15] = 0xCA;   // apart from every output driver's identifier
    }
    return kAudioOk;
}

AudioResult AudioSystem::getRecordDriverCaps(int32_t id, uint32_t* caps, int32_t* minFrequency,
                                             int32_t* maxFrequency)
{
    SystemImpl* s = Sys(this);
    ListRecordDevices(s, false);
    AlsaCaptureDevice device{};
    bool alsa = false;
    {
        Guard guard(s->lock);
        if (!ValidRecordDriver(s, id))
            return kAudioErrInvalidParam;
        if (g_controls.failRecordCaps != 0)
            return g_controls.failRecordCaps;
        if (const AlsaCaptureDevice* listed = AlsaRecordDevice(s, id))
        {
            // Copied, because the card is asked after the lock is released and the list may have
            // been replaced by then.
            device = *listed;
            alsa = true;
        }
    }
    if (alsa)
        return ReadAlsaCaptureCaps(device, caps, minFrequency, maxFrequency);
    if (caps != nullptr)
        *caps = FakeRecordDrivers() ? g_controls.recordDrivers[id].caps : kNullCaptureCaps;
    if (minFrequency != nullptr)
        *minFrequency = 8000;
    if (maxFrequency != nullptr)
        *maxFrequency = 192000;
    return kAudioOk;
}

AudioResult AudioSystem::recordStart(int32_t driver, AudioSound* sound, bool loop)
{
    SystemImpl* s = Sys(this);
    // Starting has three parts: check and copy what is needed under the lock, open the device
    // without it, then check again and enter the recording.
    ListRecordDevices(s, false);
    s->FinishRetiredCaptures();
    AlsaCaptureDevice device{};
    bool alsa = false;
    int32_t frequency = 0, channels = 0;
    {
        Guard guard(s->lock);
        if (!ValidRecordDriver(s, driver) || sound == nullptr)
            return kAudioErrInvalidParam;
        if (g_controls.failRecordStart != 0)
        {
            const AudioResult result = g_controls.failRecordStart;
            g_controls.failRecordStart = 0;
            return result;
        }
        SoundImpl* target = Snd(sound);
        // Only a whole user sample has the room a recording writes into.
        if (target->type != kAudioSoundTypeUser || target->stream || target->lengthFrames == 0 ||
            target->samples.size() < target->lengthFrames * target->channels)
            return kAudioErrFormat;
        if (!s->initialised)
            return kAudioErrUninitialized;
        if (const AlsaCaptureDevice* listed = AlsaRecordDevice(s, driver))
        {
            device = *listed;
            alsa = true;
            // The device wants a whole rate, so the sound's is rounded, and a rate near 0 becomes
            // 1.
            frequency = std::max(1, int32_t(std::lround(target->frequency)));
            channels = target->channels;
        }
    }
    // The device opens outside the lock, so that the mixer does not wait on it.
    AlsaCapture* capture = nullptr;
    if (alsa)
        if (const AudioResult opened = OpenAlsaCapture(s, device, frequency, channels, &capture); opened != kAudioOk)
            return opened;
    bool started = false;
    {
        Guard guard(s->lock);
        // The sound may have gone, or the system closed, while the device opened.
        SoundImpl* target = Snd(sound);
        // The pointer is only compared with the list and not followed, since the sound may have
        // been deleted in the meantime.
        if (s->initialised && std::find(s->sounds.begin(), s->sounds.end(), target) != s->sounds.end())
        {
            // A driver serves one recording, so an earlier one on it ends here and the new one
            // takes its place.
            s->EndRecordingsIf([driver](const SystemImpl::Recording& r) { return r.driver == driver; });
            s->recordings.push_back(SystemImpl::Recording{driver, target, loop, 0, 0.0, 0, capture});
            // Started after the recording has been entered, so that the first frames already find
            // it.
            if (capture != nullptr)
                StartAlsaCapture(capture);
            started = true;
        }
        else if (capture != nullptr)
            s->retiredCaptures.push_back(capture);
    }
    s->FinishRetiredCaptures();
    return started ? kAudioOk : kAudioErrInvalidHandle;
}

AudioResult AudioSystem::recordStop(int32_t driver)
{
    SystemImpl* s = Sys(this);
    {
        Guard guard(s->lock);
        if (!ValidRecordDriver(s, driver))
            return kAudioErrInvalidParam;
        s->EndRecordingsIf([driver](const SystemImpl::Recording& r) { return r.driver == driver; });
    }
    s->FinishRetiredCaptures();
    return kAudioOk;
}

AudioResult AudioSystem::getRecordPosition(int32_t driver, uint32_t* position)
{
    if (position == nullptr)
        return kAudioErrInvalidParam;
    *position = 0;
    GANNET_SYSTEM();
    if (!ValidRecordDriver(s, driver))
        return kAudioErrInvalidParam;
    // A driver that is valid but not recording answers position 0.
    if (const SystemImpl::Recording* running = FindRecording(s, driver))
        *position = static_cast<uint32_t>(running->position);
    return kAudioOk;
}

AudioResult AudioSystem::isRecording(int32_t driver, bool* recording)
{
    if (recording == nullptr)
        return kAudioErrInvalidParam;
    *recording = false;
    GANNET_SYSTEM();
    if (!ValidRecordDriver(s, driver))
        return kAudioErrInvalidParam;
    *recording = FindRecording(s, driver) != nullptr;
    return kAudioOk;
}

AudioResult AudioSystem::getChannelsPlaying(int32_t* count)
{
    if (count == nullptr)
        return kAudioErrInvalidParam;
    GANNET_SYSTEM();
    *count = 0;
    // Paused and virtual channels count as playing; those that wait for their end callback do not.
    for (const ChannelSlot& slot : s->slots)
        if (slot.inUse && !slot.ended)
            ++*count;
    return kAudioOk;
}

AudioResult AudioSystem::captureBlocks(int32_t blocks)
{
    GANNET_SYSTEM();
    if (!s->initialised)
        return kAudioErrUninitialized;
    // The capture output has no thread of its own, so this call is what drives the mixer: each
    // block also moves the clock, the channels and the recordings on.
    if (s->activeOutput != kAudioOutputCapture || blocks < 0)
        return kAudioErrInvalidParam;
    size_t samples = static_cast<size_t>(s->blockLength) * s->outputChannels;
    for (int32_t i = 0; i < blocks; ++i)
    {
        s->MixBlock(s->outputBlock.data());
        // Blocks pile up until clearCaptured, all channels interleaved.
        s->captured.insert(s->captured.end(), s->outputBlock.begin(), s->outputBlock.begin() + samples);
    }
    return kAudioOk;
}

// The pointer holds until the next captureBlocks or clearCaptured, as either may change the
// storage. The count below is in single values: 1024 stereo frames are 2048.
const float* AudioSystem::capturedSamples() const { return static_cast<const SystemImpl*>(this)->captured.data(); }
uint64_t AudioSystem::capturedSampleCount() const { return static_cast<const SystemImpl*>(this)->captured.size(); }
void AudioSystem::clearCaptured()
{
    GANNET_SYSTEM();
    s->captured.clear();
}

#undef GANNET_SYSTEM_ACCESSOR
#undef GANNET_UNINITIALISED_SYSTEM
#undef GANNET_SYSTEM

// ----- channel ------------------------------------------------------------

namespace
{
// One trace for the whole process. Relaxed order is enough, since the pointer itself is all that
// passes between the threads.
std::atomic<AudioChannelCallTrace> channelCallTrace{nullptr};
} // namespace

void SetAudioChannelCallTrace(AudioChannelCallTrace trace)
{
    channelCallTrace.store(trace, std::memory_order_relaxed);
}

// The channel's slot under the system's lock, or the invalid-handle answer.
#define GANNET_CHANNEL_LOOKUP(allowEnded)                                                                    \
    SystemImpl* s = Sys(system_);                                                                            \
    if (s == nullptr)                                                                                        \
        return kAudioErrInvalidHandle;                                                                       \
    Guard guard(s->lock);                                                                                    \
    ChannelSlot* slot = FindSlot(s, handle_, allowEnded);                                                    \
    if (slot == nullptr)                                                                                     \
        return kAudioErrInvalidHandle;

// The same for a playing channel, with the call traced under its own name.
#define GANNET_CHANNEL_SLOT()                                                                                \
    if (AudioChannelCallTrace trace = channelCallTrace.load(std::memory_order_relaxed))                      \
        trace(__func__);                                                                                     \
    GANNET_CHANNEL_LOOKUP(false)

#define GANNET_CHANNEL_ACCESSOR(...) GANNET_ACCESSOR(AudioChannel, GANNET_CHANNEL_SLOT, __VA_ARGS__)

AudioResult AudioChannel::stop()
{
    GANNET_CHANNEL_SLOT();
    // Without an end callback the handle is invalid from here on. With one, ordinary calls fail
    // just the same, but the user data can be reached until update() has delivered the event.
    EndSlot(s, *slot);
    return kAudioOk;
}

// Each row reports its name to the trace, takes the lock and looks the channel up, so one that has
// ended answers an invalid handle. Volume, frequency and pan are held to their limits, while the
// 3D spread, pan level and Doppler level refuse values outside theirs. A null group puts the
// channel back into the master.
GANNET_CHANNEL_ACCESSOR(setPaused, (bool paused), Store(slot->paused, paused))
GANNET_CHANNEL_ACCESSOR(getPaused, (bool* paused), Answer(paused, slot->paused))
GANNET_CHANNEL_ACCESSOR(setVolume, (float volume), StoreHeld(slot->volume, volume, 0.0f, 1.0f))
GANNET_CHANNEL_ACCESSOR(getVolume, (float* volume), Answer(volume, slot->volume))
GANNET_CHANNEL_ACCESSOR(setFrequency, (float frequency),
                        StoreHeld(slot->frequency, frequency, 0.0f, 2000000.0f))
GANNET_CHANNEL_ACCESSOR(getFrequency, (float* frequency), Answer(frequency, slot->frequency))
GANNET_CHANNEL_ACCESSOR(setPan, (float pan), StoreHeld(slot->pan, pan, -1.0f, 1.0f))
GANNET_CHANNEL_ACCESSOR(setMute, (bool mute), Store(slot->mute, mute))
GANNET_CHANNEL_ACCESSOR(setChannelGroup, (AudioChannelGroup* group),
                        Store(slot->group, group != nullptr ? Grp(group) : s->master))
GANNET_CHANNEL_ACCESSOR(getChannelGroup, (AudioChannelGroup** group), Answer(group, slot->group))
GANNET_CHANNEL_ACCESSOR(setCallback, (AudioChannelCallback callback), Store(slot->callback, callback))
GANNET_CHANNEL_ACCESSOR(get3DAttributes, (AudioVector* position, AudioVector* velocity),
                        Answer(position, slot->position3D, velocity, slot->velocity3D))
GANNET_CHANNEL_ACCESSOR(get3DMinMaxDistance, (float* minDistance, float* maxDistance),
                        Answer(minDistance, slot->minDistance, maxDistance, slot->maxDistance))
GANNET_CHANNEL_ACCESSOR(get3DPanLevel, (float* level), AnswerRequired(level, slot->panLevel3D))
GANNET_CHANNEL_ACCESSOR(get3DSpread, (float* angle), AnswerRequired(angle, slot->spread))
GANNET_CHANNEL_ACCESSOR(get3DConeOrientation, (AudioVector* orientation),
                        AnswerRequired(orientation, slot->coneOrientation))
GANNET_CHANNEL_ACCESSOR(set3DSpread, (float angle), StoreInRange(slot->spread, angle, 0.0f, 360.0f))
GANNET_CHANNEL_ACCESSOR(set3DPanLevel, (float level), StoreInRange(slot->panLevel3D, level, 0.0f, 1.0f))
GANNET_CHANNEL_ACCESSOR(set3DDopplerLevel, (float level),
                        StoreInRange(slot->dopplerLevel, level, 0.0f, 5.0f))
GANNET_CHANNEL_ACCESSOR(isVirtual, (bool* isVirtual), Answer(isVirtual, !slot->isReal))

AudioResult AudioChannel::setDelay(int32_t type, uint32_t high, uint32_t low)
{
    GANNET_CHANNEL_SLOT();
    // The clock comes in two halves; a clock of 0 cancels the setting of that kind.
    uint64_t clock = (static_cast<uint64_t>(high) << 32) | low;
    if (type == kAudioDelayDspClockStart)
    {
        slot->startClock = clock;
        slot->hasStart = clock != 0;
    }
    else if (type == kAudioDelayDspClockEnd)
    {
        slot->endClock = clock;
        slot->hasEnd = clock != 0;
    }
    else if (type == kAudioDelayEndMs)
    {
        // Here the low half is a time in milliseconds, counted from the start clock or, without
        // one, from now: 500 at 48000 Hz puts the end 24000 output frames later. It is measured in
        // output time, so the channel's pitch does not matter. The high half is not used.
        uint64_t start = slot->hasStart ? slot->startClock : s->clock.load();
        slot->endClock = start + (static_cast<uint64_t>(low) * static_cast<uint64_t>(s->sampleRate)) / 1000;
        slot->hasEnd = low != 0;
    }
    else if (type == kAudioDelayDspClockPause)
    {
        slot->pauseClock = clock;
        slot->hasPause = clock != 0;
    }
    else
        return kAudioErrInvalidParam;
    return kAudioOk;
}

AudioResult AudioChannel::getDelay(int32_t type, uint32_t* high, uint32_t* low)
{
    GANNET_CHANNEL_SLOT();
    uint64_t clock = 0;
    // 0 stands for not set. An end given in milliseconds is read back as a clock through the end
    // type, since both share one field.
    if (type == kAudioDelayDspClockStart)
        clock = slot->hasStart ? slot->startClock : 0;
    else if (type == kAudioDelayDspClockEnd)
        clock = slot->hasEnd ? slot->endClock : 0;
    else if (type == kAudioDelayDspClockPause)
        clock = slot->hasPause ? slot->pauseClock : 0;
    else
        return kAudioErrInvalidParam;
    return Answer(high, static_cast<uint32_t>(clock >> 32), low, static_cast<uint32_t>(clock));
}

AudioResult AudioChannel::setPriority(int32_t priority)
{
    GANNET_CHANNEL_SLOT();
    // 0 is the most important. The new value counts from the next block, when the voices are
    // ranked again.
    if (priority < 0 || priority > 256)
        return kAudioErrInvalidParam;
    return Store(slot->priority, priority);
}

AudioResult AudioChannel::setPosition(uint32_t position, uint32_t timeUnit)
{
    GANNET_CHANNEL_SLOT();
    if (GetAudioEngineTestControls().positionNotReadyCount > 0)
    {
        --GetAudioEngineTestControls().positionNotReadyCount;
        return kAudioErrNotReady;
    }
    double frames;
    if (timeUnit == kAudioTimeUnitPcm)
        frames = position;
    else if (timeUnit == kAudioTimeUnitMs)
        frames = position * (slot->sound != nullptr ? slot->sound->frequency : s->sampleRate) / 1000.0;
    else
        return kAudioErrInvalidParam;
    if (slot->sound != nullptr && slot->sound->lengthFrames != 0 && frames >= slot->sound->lengthFrames)
        return kAudioErrInvalidParam;
    // A stream needs nothing more: the mixer's next read finds the index outside its window and
    // seeks.
    slot->position = frames;
    // A played unit is told the position too, as the slot's own position does not steer it.
    if (slot->dsp != nullptr && slot->dsp->description.setPosition != nullptr)
        return slot->dsp->description.setPosition(&slot->dsp->state, static_cast<uint32_t>(frames));
    return kAudioOk;
}

AudioResult AudioChannel::getPosition(uint32_t* position, uint32_t timeUnit)
{
    GANNET_CHANNEL_SLOT();
    if (position == nullptr)
        return kAudioErrInvalidParam;
    if (timeUnit == kAudioTimeUnitPcm)
        *position = static_cast<uint32_t>(slot->position);
    else if (timeUnit == kAudioTimeUnitMs)
        *position = static_cast<uint32_t>(
            slot->position * 1000.0 / (slot->sound != nullptr ? slot->sound->frequency : s->sampleRate));
    else
        return kAudioErrInvalidParam;
    return kAudioOk;
}

AudioResult AudioChannel::setReverbProperties(int32_t instance, float wet)
{
    GANNET_CHANNEL_SLOT();
    if (instance < 0 || instance > 3)
        return kAudioErrInvalidParam;
    // All four instances share the one wet level of the slot. The mixer sends nothing to the
    // reverb for a level of 0 or below.
    return StoreFinite(slot->reverbWet, wet);
}

AudioResult AudioChannel::set3DAttributes(const AudioVector* position, const AudioVector* velocity)
{
    GANNET_CHANNEL_SLOT();
    if (position != nullptr)
    {
        if (!FiniteVector(*position))
            return kAudioErrIgnored;
        slot->position3D = *position;
    }
    if (velocity != nullptr)
    {
        if (!FiniteVector(*velocity))
            return kAudioErrIgnored;
        slot->velocity3D = *velocity;
    }
    return kAudioOk;
}

AudioResult AudioChannel::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    GANNET_CHANNEL_SLOT();
    if (!Finite(minDistance) || !Finite(maxDistance))
        return kAudioErrIgnored;
    if (minDistance < 0.0f || maxDistance < minDistance)
        return kAudioErrInvalidParam;
    slot->minDistance = minDistance, slot->maxDistance = maxDistance;
    return kAudioOk;
}

AudioResult AudioChannel::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    GANNET_CHANNEL_SLOT();
    if (!Finite(insideAngle) || !Finite(outsideAngle) || !Finite(outsideVolume))
        return kAudioErrIgnored;
    // The angles must rise from 0 over the inner to the outer and up to 360. The volume outside
    // the cone is held to its range and not refused.
    if (insideAngle < 0.0f || outsideAngle < insideAngle || outsideAngle > 360.0f)
        return kAudioErrInvalidParam;
    slot->coneInside = insideAngle, slot->coneOutside = outsideAngle;
    slot->coneOutsideVolume = std::clamp(outsideVolume, 0.0f, 1.0f);
    return kAudioOk;
}

AudioResult AudioChannel::set3DConeOrientation(const AudioVector* orientation)
{
    GANNET_CHANNEL_SLOT();
    if (orientation == nullptr)
        return kAudioErrInvalidParam;
    if (!FiniteVector(*orientation))
        return kAudioErrIgnored;
    return Store(slot->coneOrientation, *orientation);
}

AudioResult AudioChannel::isPlaying(bool* playing)
{
    // Written before the look-up, which returns early for a channel that is gone; the caller then
    // still reads false. A paused channel counts as playing.
    if (playing != nullptr)
        *playing = false;
    GANNET_CHANNEL_SLOT();
    return Answer(playing, true);
}

AudioResult AudioChannel::setMode(uint32_t mode)
{
    GANNET_CHANNEL_SLOT();
    // Each group of flags (looping, 2D/3D) changes only when the mode names
    // one of its flags: a loop switch keeps the channel in 3D.
    constexpr uint32_t kLoopBits = kAudioModeLoopOff | kAudioModeLoopNormal;
    constexpr uint32_t kPositionBits = kAudioMode2D | kAudioMode3D;
    // Example: a mode with just the loop flag on a 3D channel replaces the loop bits and leaves
    // the position bits as they were.
    for (uint32_t group : {kLoopBits, kPositionBits})
        if ((mode & group) != 0)
            slot->mode = (slot->mode & ~group) | (mode & group);
    // If a mode names both flags of a pair, the off flag and 2D win.
    if ((mode & kAudioModeLoopOff) != 0)
        slot->mode &= ~kAudioModeLoopNormal;
    if ((mode & kAudioMode2D) != 0)
        slot->mode &= ~kAudioMode3D;
    return kAudioOk;
}

// The user data stays reachable on an ended channel, untraced: the end
// callback reads it to tell the owner, and clears it.
AudioResult AudioChannel::setUserData(void* userData)
{
    GANNET_CHANNEL_LOOKUP(true);
    return Store(slot->userData, userData);
}

AudioResult AudioChannel::getUserData(void** userData)
{
    GANNET_CHANNEL_LOOKUP(true);
    return Answer(userData, slot->userData);
}

#undef GANNET_CHANNEL_ACCESSOR
#undef GANNET_CHANNEL_SLOT
#undef GANNET_CHANNEL_LOOKUP

// ----- channel group ------------------------------------------------------

#define GANNET_GROUP()                                                                                       \
    GroupImpl* g = Grp(this);                                                                                \
    Guard guard(g->system->lock);

#define GANNET_GROUP_ACCESSOR(...) GANNET_ACCESSOR(AudioChannelGroup, GANNET_GROUP, __VA_ARGS__)

AudioResult AudioChannelGroup::release()
{
    GroupImpl* g = Grp(this);
    SystemImpl* s = g->system;
    Guard guard(s->lock);
    // The master belongs to the system and goes with it. Any other group leaves its channels and
    // children to the master.
    if (g == s->master)
        return kAudioErrInvalidParam;
    DestroyGroup(s, g);
    return kAudioOk;
}

// A group's volume and pitch have a floor of 0 but no upper limit, so a group may amplify. getName
// gives out the group's own storage, which lasts as long as the group, and the master answers a
// null parent.
GANNET_GROUP_ACCESSOR(setVolume, (float volume), StoreNotNegative(g->volume, volume))
GANNET_GROUP_ACCESSOR(getVolume, (float* volume), Answer(volume, g->volume))
GANNET_GROUP_ACCESSOR(setPitch, (float pitch), StoreNotNegative(g->pitch, pitch))
GANNET_GROUP_ACCESSOR(getPitch, (float* pitch), Answer(pitch, g->pitch))
GANNET_GROUP_ACCESSOR(setMute, (bool mute), Store(g->mute, mute))
GANNET_GROUP_ACCESSOR(getMute, (bool* mute), Answer(mute, g->mute))
GANNET_GROUP_ACCESSOR(getParentGroup, (AudioChannelGroup** group), Answer(group, g->parent))
GANNET_GROUP_ACCESSOR(getNumGroups, (int32_t* count),
                      Answer(count, static_cast<int32_t>(g->children.size())))
GANNET_GROUP_ACCESSOR(getDSPHead, (AudioDsp** dsp), AnswerRequired(dsp, g->head))
GANNET_GROUP_ACCESSOR(getNumDSPs, (int32_t* count),
                      AnswerRequired(count, static_cast<int32_t>(g->chain.size())))
GANNET_GROUP_ACCESSOR(getName, (const char** name), AnswerRequired(name, g->name))

AudioResult AudioChannelGroup::addGroup(AudioChannelGroup* group)
{
    GANNET_GROUP();
    GroupImpl* child = Grp(group);
    if (child == nullptr || child == g || child == g->system->master)
        return kAudioErrInvalidParam;
    // Walks from this group up to the root. If B lies in A, then B.addGroup(A) meets A on the way
    // and is refused; such a circle would make MixGroup call itself without end.
    for (GroupImpl* up = g; up != nullptr; up = up->parent)
        if (up == child)
            return kAudioErrInvalidParam;   // would close a circle
    // A group has one parent, so it leaves the old one first and is not mixed twice.
    if (child->parent != nullptr)
        EraseValue(child->parent->children, child);
    child->parent = g;
    g->children.push_back(child);
    return kAudioOk;
}

AudioResult AudioChannelGroup::getGroup(int32_t index, AudioChannelGroup** group)
{
    GANNET_GROUP();
    if (index < 0 || index >= static_cast<int32_t>(g->children.size()) || group == nullptr)
        return kAudioErrInvalidParam;
    *group = g->children[static_cast<size_t>(index)];
    return kAudioOk;
}

AudioResult AudioChannelGroup::getNumChannels(int32_t* count)
{
    GANNET_GROUP();
    if (count == nullptr)
        return kAudioErrInvalidParam;
    *count = 0;
    // Counts the channels directly in this group, not those in its children.
    for (const ChannelSlot& slot : g->system->slots)
        if (slot.inUse && !slot.ended && slot.group == g)
            ++*count;
    return kAudioOk;
}

AudioResult AudioChannelGroup::addDSP(AudioDsp* dsp, int32_t index)
{
    GANNET_GROUP();
    DspImpl* unit = Dsp(dsp);
    if (unit == nullptr || unit == g->head || index < 0)
        return kAudioErrInvalidParam;
    // Taken out before the index is limited, so when a unit moves within its own chain the index
    // refers to the chain without it.
    RemoveDspFromChain(unit);
    // An index past the end means the tail. The chain runs from the tail to index 0, so the unit
    // at the tail works first and the one at 0 last.
    index = std::min<int32_t>(index, static_cast<int32_t>(g->chain.size()));
    g->chain.insert(g->chain.begin() + index, unit);
    unit->group = g;
    // Clears what the unit still held from an earlier place, so that old echoes are not heard
    // here.
    if (unit->description.reset != nullptr)
        unit->description.reset(&unit->state);
    return kAudioOk;
}

AudioResult AudioChannelGroup::getDSP(int32_t index, AudioDsp** dsp)
{
    GANNET_GROUP();
    if (dsp == nullptr || index < 0 || index >= static_cast<int32_t>(g->chain.size()))
        return kAudioErrInvalidParam;
    *dsp = g->chain[static_cast<size_t>(index)];
    return kAudioOk;
}

AudioResult AudioChannelGroup::getWaveData(float* values, int32_t numValues, int32_t channelOffset)
{
    GANNET_GROUP();
    int32_t channels = g->system->outputChannels;
    if (values == nullptr || numValues < 0 || channelOffset < 0 || channelOffset >= channels)
        return kAudioErrInvalidParam;
    // Reads the last block as the chain left it, before the group's own volume. The samples are
    // interleaved, so one output channel is every channels-th value; past the block's end the
    // answer is 0.
    size_t frames = g->mix.size() / channels;
    for (int32_t i = 0; i < numValues; ++i)
        values[i] = static_cast<size_t>(i) < frames ? g->mix[static_cast<size_t>(i) * channels + channelOffset]
                                                    : 0.0f;
    return kAudioOk;
}

namespace
{
// The weight of sample `i` of `n` under the analysis window: rectangle, triangle, Hamming, Hann, Blackman and
// Blackman-Harris, in the order scripts number them.
float SpectrumWindow(int32_t window, size_t i, size_t n)
{
    // A single sample would divide by n - 1 = 0 below.
    if (n < 2)
        return 1.0f;
    // Runs from 0 to 1 with both ends included, so the triangle is 0 at either end and 1 in the
    // middle.
    const double x = static_cast<double>(i) / static_cast<double>(n - 1);
    const double twoPi = 2.0 * 3.14159265358979323846;
    switch (window)
    {
    case 1: return static_cast<float>(1.0 - std::fabs(2.0 * x - 1.0));
    case 2: return static_cast<float>(0.54 - 0.46 * std::cos(twoPi * x));
    case 3: return static_cast<float>(0.5 - 0.5 * std::cos(twoPi * x));
    case 4: return static_cast<float>(0.42 - 0.5 * std::cos(twoPi * x) + 0.08 * std::cos(2.0 * twoPi * x));
    case 5:
        return static_cast<float>(0.35875 - 0.48829 * std::cos(twoPi * x) + 0.14128 * std::cos(2.0 * twoPi * x) -
                                  0.01168 * std::cos(3.0 * twoPi * x));
    default: return 1.0f;
    }
}

// An in-place radix-2 transform of `re`/`im`, whose size is a power of two.
void TransformInPlace(float* re, float* im, size_t n)
{
    // Puts the values into bit-reversed order; j counts along with i but with its bits mirrored.
    // The test i < j swaps each pair once: of eight values, 1 changes with 4 and 3 with 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // Joins transforms of half the length into ones of double length until one covers all n
    // values.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * 3.14159265358979323846 / static_cast<double>(length);
        for (size_t start = 0; start < n; start += length)
            for (size_t k = 0; k < length / 2; ++k)
            {
                const float wr = static_cast<float>(std::cos(angle * static_cast<double>(k)));
                const float wi = static_cast<float>(std::sin(angle * static_cast<double>(k)));
                float* ar = re + start + k;
                float* ai = im + start + k;
                float* br = re + start + k + length / 2;
                float* bi = im + start + k + length / 2;
                // Both products are worked out first, as *br is overwritten next. The lower half
                // must be written before *ar changes, because it needs the old value.
                const float tr = *br * wr - *bi * wi;
                const float ti = *br * wi + *bi * wr;
                *br = *ar - tr;
                *bi = *ai - ti;
                *ar += tr;
                *ai += ti;
            }
    }
}
} // namespace

AudioResult AudioChannelGroup::getSpectrum(float* values, int32_t numValues, int32_t channelOffset, int32_t window)
{
    GANNET_GROUP();
    const int32_t channels = g->system->outputChannels;
    if (values == nullptr || numValues < 0 || channelOffset < 0 || channelOffset >= channels || window < 0 ||
        window > 5)
        return kAudioErrInvalidParam;
    if (numValues == 0)
        return kAudioOk;
    // Bin k of `numValues` covers k * rate / size with a transform of at least twice as many samples, taken from
    // the group's last mixed block (zero beyond it). Magnitudes are scaled by the window's gain so that a sine
    // of amplitude a on a bin reads a.
    size_t size = 1;
    // The smallest power of two with at least twice the bins asked for: 100 values need 200
    // samples and get 256.
    while (size < 2 * static_cast<size_t>(numValues))
        size <<= 1;
    const size_t frames = std::min(g->mix.size() / static_cast<size_t>(channels), size);
    EngineVector<float, kAudioMemoryDspBuffer> re(size, 0.0f), im(size, 0.0f);
    double gain = 0.0;
    for (size_t i = 0; i < frames; ++i)
    {
        // The window spans the frames that are there, not the transform's size, so it fades out at
        // the block's end and zeros follow.
        const float weight = SpectrumWindow(window, i, frames);
        re[i] = g->mix[i * static_cast<size_t>(channels) + static_cast<size_t>(channelOffset)] * weight;
        gain += weight;
    }
    // No frames, or a window whose weights add up to 0, as a triangle over two frames does.
    // Dividing by that sum would give values that are not finite.
    if (gain <= 0.0)
    {
        std::fill(values, values + numValues, 0.0f);
        return kAudioOk;
    }
    TransformInPlace(re.data(), im.data(), size);
    // A sine's strength is shared between a bin and its mirror image, half of amplitude times gain
    // in each, so twice the inverse gain restores the amplitude. Bin 0 has no mirror image and
    // gets half that scale.
    const float scale = static_cast<float>(2.0 / gain);
    for (int32_t k = 0; k < numValues; ++k)
        values[k] = std::sqrt(re[static_cast<size_t>(k)] * re[static_cast<size_t>(k)] +
                              im[static_cast<size_t>(k)] * im[static_cast<size_t>(k)]) *
                    (k == 0 ? scale * 0.5f : scale);
    return kAudioOk;
}

#undef GANNET_GROUP_ACCESSOR
#undef GANNET_GROUP

// ----- DSP units ----------------------------------------------------------

#define GANNET_DSP()                                                                                         \
    DspImpl* d = Dsp(this);                                                                                  \
    Guard guard(d->system->lock);

#define GANNET_DSP_ACCESSOR(...) GANNET_ACCESSOR(AudioDsp, GANNET_DSP, __VA_ARGS__)

AudioResult AudioDsp::release()
{
    DspImpl* d = Dsp(this);
    SystemImpl* s = d->system;
    Guard guard(s->lock);
    // A group's head is owned by the group and cannot be released alone.
    for (GroupImpl* g : s->groups)
        if (g->head == d)
            return kAudioErrInvalidParam;
    DestroyDsp(s, d);
    return kAudioOk;
}

AudioResult AudioDsp::addInput(AudioDsp* input, AudioDspConnection** connection)
{
    GANNET_DSP();
    DspImpl* in = Dsp(input);
    if (in == nullptr || in == d)
        return kAudioErrInvalidParam;
    // The connection is entered on both units, and a second call for the same pair makes a second
    // one. The mixer runs a group's chain and does not read these lists.
    ConnectionImpl* made = EngineNew<ConnectionImpl>();
    if (made == nullptr)
        return kAudioErrMemory;
    made->input = in;
    made->output = d;
    d->inputs.push_back(made);
    in->outputs.push_back(made);
    if (connection != nullptr)
        *connection = made;
    return kAudioOk;
}

AudioResult AudioDsp::disconnectAll(bool inputs, bool outputs)
{
    GANNET_DSP();
    DisconnectDsp(d, inputs, outputs);
    return kAudioOk;
}

AudioResult AudioDsp::remove()
{
    GANNET_DSP();
    // Detaches the unit from its chain and its connections but keeps it alive, so it can be added
    // again elsewhere.
    RemoveDspFromChain(d);
    DisconnectDsp(d, true, true);
    return kAudioOk;
}

// A unit in a chain shows one input and one output more than its own connections, which stand for
// its neighbours in the chain.
GANNET_DSP_ACCESSOR(getNumInputs, (int32_t* count),
                    Answer(count, static_cast<int32_t>(d->inputs.size()) + (d->group != nullptr ? 1 : 0)))
GANNET_DSP_ACCESSOR(getNumOutputs, (int32_t* count),
                    Answer(count, static_cast<int32_t>(d->outputs.size()) + (d->group != nullptr ? 1 : 0)))
GANNET_DSP_ACCESSOR(setActive, (bool active), Store(d->active, active))
GANNET_DSP_ACCESSOR(getActive, (bool* active), Answer(active, d->active))
GANNET_DSP_ACCESSOR(setBypass, (bool bypass), Store(d->bypass, bypass))
GANNET_DSP_ACCESSOR(getWetDryMix, (float* wet, float* dry), Answer(wet, d->wetMix, dry, d->dryMix))
GANNET_DSP_ACCESSOR(getBypass, (bool* bypass), Answer(bypass, d->bypass))
GANNET_DSP_ACCESSOR(setUserData, (void* userData), Store(d->userData, userData))
GANNET_DSP_ACCESSOR(getUserData, (void** userData), AnswerRequired(userData, d->userData))

AudioResult AudioDsp::getInput(int32_t index, AudioDsp** input, AudioDspConnection** connection)
{
    GANNET_DSP();
    if (d->group != nullptr && index >= 0 && size_t(index) == d->inputs.size())
    {
        // The chain's input: the unit before this one in the chain (the
        // next towards the tail), or none where the group's own mix comes in.
        const EngineVector<DspImpl*>& chain = d->group->chain;
        // The chain's input comes after the unit's own ones in number. In a chain of A, B, C the
        // input of A is B, and that of C is null, because the group's mix enters there.
        const auto at = std::find(chain.begin(), chain.end(), d);
        // The connection is part of the unit and is filled in on request. Its output must be set,
        // since setMix and getMix find the system's lock through it.
        d->chainInput.output = d;
        d->chainInput.input = at != chain.end() && at + 1 != chain.end() ? *(at + 1) : nullptr;
        if (input != nullptr)
            *input = d->chainInput.input;
        if (connection != nullptr)
            *connection = &d->chainInput;
        return kAudioOk;
    }
    const bool found = index >= 0 && size_t(index) < d->inputs.size();
    // For an index that does not exist the pointers are set to null, so the caller is not left
    // with old values beside the error.
    if (input != nullptr)
        *input = found ? d->inputs[size_t(index)]->input : nullptr;
    if (connection != nullptr)
        *connection = found ? d->inputs[size_t(index)] : nullptr;
    return found ? kAudioOk : kAudioErrInvalidParam;
}

AudioResult AudioDsp::getOutput(int32_t index, AudioDsp** output, AudioDspConnection** connection)
{
    GANNET_DSP();
    const bool found = index >= 0 && size_t(index) < d->outputs.size();
    if (output != nullptr)
        *output = found ? d->outputs[size_t(index)]->output : nullptr;
    if (connection != nullptr)
        *connection = found ? d->outputs[size_t(index)] : nullptr;
    return found ? kAudioOk : kAudioErrInvalidParam;
}

AudioResult AudioDsp::setWetDryMix(float wet, float dry)
{
    GANNET_DSP();
    if (!Finite(wet) || !Finite(dry))
        return kAudioErrInvalidParam;
    d->wetMix = wet;
    d->dryMix = dry;
    return kAudioOk;
}

AudioResult AudioDsp::setParameter(int32_t index, float value)
{
    GANNET_DSP();
    if (!Finite(value))
        return kAudioErrIgnored;
    // The count also guards the unit's own array: createDSP accepts more than 16 parameters only
    // from units that bring both parameter callbacks.
    if (index < 0 || index >= std::max(d->description.parameterCount, 0))
        return kAudioErrInvalidParam;
    if (d->description.setParameter != nullptr)
        return d->description.setParameter(&d->state, index, value);
    // Stored as given, without a range check. The built-in effects read the array at their next
    // block.
    d->parameters[index] = value;
    return kAudioOk;
}

AudioResult AudioDsp::getParameter(int32_t index, float* value)
{
    GANNET_DSP();
    if (index < 0 || index >= d->description.parameterCount || value == nullptr)
        return kAudioErrInvalidParam;
    if (d->description.getParameter != nullptr)
        return d->description.getParameter(&d->state, index, value, nullptr);
    *value = d->parameters[index];
    return kAudioOk;
}

AudioResult AudioDsp::reset()
{
    GANNET_DSP();
    return d->description.reset != nullptr ? d->description.reset(&d->state) : kAudioOk;
}

AudioResult AudioDsp::getInfo(char* name32, int32_t* channels)
{
    GANNET_DSP();
    if (name32 != nullptr)
        std::memcpy(name32, d->description.name, 32);
    return Answer(channels, d->description.channels);
}

#undef GANNET_DSP_ACCESSOR
#undef GANNET_DSP

AudioResult AudioDspConnection::setMix(float volume)
{
    ConnectionImpl* c = static_cast<ConnectionImpl*>(this);
    // A connection has no system pointer and borrows that of its receiving unit.
    Guard guard(c->output->system->lock);
    return StoreFinite(c->mix, volume);
}

AudioResult AudioDspConnection::getMix(float* volume)
{
    ConnectionImpl* c = static_cast<ConnectionImpl*>(this);
    Guard guard(c->output->system->lock);
    return Answer(volume, c->mix);
}

// ----- reverb -------------------------------------------------------------

#define GANNET_REVERB()                                                                                      \
    ReverbImpl* r = static_cast<ReverbImpl*>(this);                                                          \
    Guard guard(r->system->lock);

#define GANNET_REVERB_ACCESSOR(...) GANNET_ACCESSOR(AudioReverb, GANNET_REVERB, __VA_ARGS__)

AudioResult AudioReverb::release()
{
    ReverbImpl* r = static_cast<ReverbImpl*>(this);
    SystemImpl* s = r->system;
    Guard guard(s->lock);
    EraseValue(s->reverbs, r);
    EngineDelete(r);
    return kAudioOk;
}

AudioResult AudioReverb::set3DAttributes(const AudioVector* position, float minDistance, float maxDistance)
{
    GANNET_REVERB();
    if (!Finite(minDistance) || !Finite(maxDistance))
        return kAudioErrIgnored;
    if (position != nullptr)
        r->position = *position;
    r->minDistance = minDistance, r->maxDistance = maxDistance;
    return kAudioOk;
}

AudioResult AudioReverb::setProperties(const AudioReverbProperties* properties)
{
    if (properties == nullptr)
        return kAudioErrInvalidParam;
    GANNET_REVERB();
    return Store(r->properties, *properties);
}

GANNET_REVERB_ACCESSOR(getProperties, (AudioReverbProperties* properties),
                       AnswerRequired(properties, r->properties))
GANNET_REVERB_ACCESSOR(setActive, (bool active), Store(r->active, active))
GANNET_REVERB_ACCESSOR(getActive, (bool* active), Answer(active, r->active))

#undef GANNET_REVERB_ACCESSOR
#undef GANNET_REVERB

// ----- sound --------------------------------------------------------------

#define GANNET_SOUND()                                                                                       \
    SoundImpl* snd = Snd(this);                                                                              \
    Guard guard(snd->system->lock);

// The same for the calls a sound still opening cannot answer yet.
#define GANNET_OPENED_SOUND()                                                                                \
    GANNET_SOUND();                                                                                          \
    if (snd->openState == kAudioOpenLoading)                                                                 \
        return kAudioErrNotReady;

#define GANNET_SOUND_ACCESSOR(...) GANNET_ACCESSOR(AudioSound, GANNET_SOUND, __VA_ARGS__)
#define GANNET_OPENED_SOUND_ACCESSOR(...) GANNET_ACCESSOR(AudioSound, GANNET_OPENED_SOUND, __VA_ARGS__)

AudioResult AudioSound::release()
{
    // The order matters: the worker lets go first, then the channels and recordings, and only then
    // are file, samples and sound deleted.
    SoundImpl* snd = Snd(this);
    SystemImpl* s = snd->system;
    // Not under the lock: the worker takes it to publish what it opened.
    s->ForgetOpen(snd);
    Guard guard(s->lock);
    for (ChannelSlot& slot : s->slots)
        if (slot.inUse && slot.sound == snd)
        {
            // Ended while the pointer is still there, as EndSlot marks a stream as no longer
            // playing. The pointer is cleared afterwards because a slot that waits for its
            // callback outlives the sound.
            EndSlot(s, slot);
            slot.sound = nullptr;
        }
    // A recording writes straight into the samples, so it has to end before they go.
    StopRecordingsOf(s, snd);
    CloseFileStream(snd);
    // Still set only when the worker has not taken the name, that is, when the sound was never
    // opened.
    EngineRelease(snd->pendingName, kAudioMemoryNormal, "name");
    EraseValue(s->sounds, snd);
    EngineDelete(snd);
    return kAudioOk;
}

namespace
{
// The locked form of the samples. 8-bit locked data is signed. Values are
// held to the format's range (NaN gives 0) and truncated; the data came from
// that format, so it converts back exactly.
inline float HeldScaled(float value, float scale, float low, float high)
{
    // A NaN is the one value not equal to itself, so this turns it into 0.
    float v = value == value ? value * scale : 0.0f;
    v = v > low ? v : low;
    return v < high ? v : high;
}

template <class T> void ToIntegers(const float* in, T* out, uint64_t samples, float scale, float low, float high)
{
    for (uint64_t i = 0; i < samples; ++i)
        out[i] = T(HeldScaled(in[i], scale, low, high));
}

void ToLocked(const float* in, uint8_t* out, uint64_t samples, int32_t format)
{
    switch (format)
    {
    case kAudioFormatPcm8:
        // The source bytes were unsigned, but locked 8-bit data is signed, so ConvertPcm cannot
        // read it back and FromLocked has its own case.
        ToIntegers(in, reinterpret_cast<int8_t*>(out), samples, 128.0f, -128.0f, 127.0f);
        break;
    case kAudioFormatPcm16:
    {
        // Eight at a time: NaN to 0, scaled, held, truncated, packed.
        const __m128 scale = _mm_set1_ps(32768.0f);
        const __m128 low = _mm_set1_ps(-32768.0f);
        const __m128 high = _mm_set1_ps(32767.0f);
        auto convert = [&](const float* p) {
            __m128 v = _mm_loadu_ps(p);
            // The comparison gives all ones for numbers and all zeros for a NaN, so the mask turns
            // NaN into 0 without a branch.
            v = _mm_and_ps(_mm_mul_ps(v, scale), _mm_cmpord_ps(v, v));
            // Held before converting, since the instruction gives the lowest integer for anything
            // too large, which would turn a loud peak into its opposite.
            return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, low), high));
        };
        uint64_t i = 0;
        for (; i + 8 <= samples; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 2),
                             _mm_packs_epi32(convert(in + i), convert(in + i + 4)));
        // The lock buffer's storage is aligned for any sample type.
        ToIntegers(in + i, reinterpret_cast<int16_t*>(out) + i, samples - i, 32768.0f, -32768.0f, 32767.0f);
        break;
    }
    case kAudioFormatPcm24:
        for (uint64_t i = 0; i < samples; ++i)
        {
            int32_t v = 0;
            // The low three bytes of the word are then written from the lowest up, the order
            // ReadPcm expects.
            ToIntegers(in + i, &v, 1, 8388608.0f, -8388608.0f, 8388607.0f);
            out[i * 3] = uint8_t(v);
            out[i * 3 + 1] = uint8_t(v >> 8);
            out[i * 3 + 2] = uint8_t(v >> 16);
        }
        break;
    case kAudioFormatPcm32:
        for (uint64_t i = 0; i < samples; ++i)
        {
            // Done in double, because float cannot hold 2147483647; it would round up to
            // 2147483648, which does not fit the integer.
            double v = double(in[i]) * 2147483648.0;
            v = v != v ? 0.0 : v < -2147483648.0 ? -2147483648.0 : v > 2147483647.0 ? 2147483647.0 : v;
            const int32_t word = int32_t(v);
            std::memcpy(out + i * 4, &word, 4);
        }
        break;
    default: std::memcpy(out, in, samples * 4); break;
    }
}

void FromLocked(const uint8_t* in, float* out, uint64_t samples, int32_t format)
{
    switch (format)
    {
    case kAudioFormatPcm8:
        for (uint64_t i = 0; i < samples; ++i)
            out[i] = float(int8_t(in[i])) * (1.0f / 128.0f);
        break;
    case kAudioFormatPcm16:
    {
        const int16_t* values = reinterpret_cast<const int16_t*>(in);
        const __m128 factor = _mm_set1_ps(1.0f / 32768.0f);
        uint64_t i = 0;
        for (; i + 8 <= samples; i += 8)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 2));
            // Each value is doubled into both halves of a 32-bit lane, and the arithmetic shift
            // keeps the upper one with its sign: FFFE becomes FFFEFFFE and then -2.
            const __m128i lowHalf = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            const __m128i highHalf = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
            _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(lowHalf), factor));
            _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(highHalf), factor));
        }
        for (; i < samples; ++i)
            out[i] = float(values[i]) * (1.0f / 32768.0f);
        break;
    }
    case kAudioFormatPcmFloat: std::memcpy(out, in, samples * 4); break;
    // 24-bit and 32-bit data look the same locked as in the source, so the general conversion
    // reads them.
    default: ConvertPcm(in, out, samples, format); break;
    }
}
} // namespace

int32_t LockFormat(const SoundImpl* sound)
{
    // The format the program sees when it locks a sound. A source without a fixed sample size is
    // handed out as float.
    return FormatBytes(sound->sourceFormat) != 0 ? sound->sourceFormat : kAudioFormatPcmFloat;
}

AudioResult AudioSound::lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                             uint32_t* len2)
{
    GANNET_OPENED_SOUND();
    // A stream keeps just its current window, so there is nothing whole to lock.
    if (snd->stream)
        return kAudioErrUnsupported;
    // One lock at a time, as the buffer and its shadow copy exist once per sound.
    if (snd->locked)
        return kAudioErrInvalidParam;
    const int32_t format = LockFormat(snd);
    const uint64_t sampleBytes = uint64_t(FormatBytes(format));
    const uint64_t bytes = snd->samples.size() * sampleBytes;
    // Regions start on a sample and lie inside the sound; a region longer
    // than the sound is the whole sound, wrapped at its end.
    if (ptr1 == nullptr || length == 0 || offset >= bytes || offset % sampleBytes != 0)
        return kAudioErrInvalidParam;
    // Limited to the sound's size and rounded down to whole samples: 5 bytes of 16-bit data become
    // 4.
    const uint64_t take = std::min<uint64_t>(length, bytes) / sampleBytes * sampleBytes;
    if (take == 0)
        return kAudioErrInvalidParam;
    // The part up to the sound's end comes first and the rest from its beginning: of 1000 bytes,
    // offset 900 with length 300 gives 100 and 200. Both lie one after the other in a single
    // buffer.
    const uint64_t first = std::min<uint64_t>(take, bytes - offset);
    const uint64_t second = take - first;
    snd->lockBuffer.resize(take);
    snd->lockSampleOffset = offset / sampleBytes;
    ToLocked(snd->samples.data() + snd->lockSampleOffset, snd->lockBuffer.data(), first / sampleBytes, format);
    ToLocked(snd->samples.data(), snd->lockBuffer.data() + first, second / sampleBytes, format);
    // Kept to tell at unlock whether anything was written. The program works on the buffer and not
    // on the samples, so playback goes on with the old data until then.
    snd->lockShadow.assign(snd->lockBuffer.begin(), snd->lockBuffer.end());
    snd->locked = true;
    *ptr1 = snd->lockBuffer.data();
    if (len1 != nullptr)
        *len1 = uint32_t(first);
    if (ptr2 != nullptr)
        *ptr2 = second != 0 ? snd->lockBuffer.data() + first : nullptr;
    if (len2 != nullptr)
        *len2 = uint32_t(second);
    return kAudioOk;
}

AudioResult AudioSound::unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2)
{
    GANNET_SOUND();
    // The pointers must be the ones lock() gave out, and the second has to follow the first
    // directly. The lengths may be smaller than those locked.
    if (!snd->locked || ptr1 != snd->lockBuffer.data() || uint64_t(len1) + len2 > snd->lockBuffer.size() ||
        (len2 != 0 && ptr2 != snd->lockBuffer.data() + len1))
        return kAudioErrInvalidParam;
    snd->locked = false;
    // Most locks only read: unchanged data is not converted back.
    if (std::memcmp(snd->lockBuffer.data(), snd->lockShadow.data(), snd->lockBuffer.size()) == 0)
        return kAudioOk;
    const int32_t format = LockFormat(snd);
    const uint64_t sampleBytes = uint64_t(FormatBytes(format));
    FromLocked(snd->lockBuffer.data(), snd->samples.data() + snd->lockSampleOffset, len1 / sampleBytes, format);
    // The second part goes back to the start of the sound, where lock() took it from.
    if (len2 != 0)
        FromLocked(snd->lockBuffer.data() + len1, snd->samples.data(), len2 / sampleBytes, format);
    return kAudioOk;
}

// Outside, the loop's end is its last frame; inside, it is one past that. A sound of 1000 frames
// answers 0 and 999.
GANNET_OPENED_SOUND_ACCESSOR(getDefaults, (float* frequency, float* volume, float* pan, int32_t* priority),
                             Answer(frequency, snd->frequency, volume, snd->volume, pan, snd->pan,
                                    priority, snd->priority))
GANNET_OPENED_SOUND_ACCESSOR(getLoopPoints, (uint32_t* start, uint32_t* end),
                             Answer(start, static_cast<uint32_t>(snd->loopStart), end,
                                    snd->loopEnd != 0 ? static_cast<uint32_t>(snd->loopEnd - 1) : 0))

AudioResult AudioSound::getNumSubSounds(int32_t* count)
{
    return Answer(count, 0);
}

AudioResult AudioSound::getSubSound(int32_t, AudioSound** sound)
{
    if (sound != nullptr)
        *sound = nullptr;
    return kAudioErrInvalidParam;
}

AudioResult AudioSound::getLength(uint32_t* length, uint32_t timeUnit)
{
    GANNET_SOUND();
    if (length == nullptr)
        return kAudioErrInvalidParam;
    if (snd->openState == kAudioOpenLoading)
        return kAudioErrNotReady;
    switch (timeUnit)
    {
    case kAudioTimeUnitPcm: *length = static_cast<uint32_t>(snd->lengthFrames); break;
    case kAudioTimeUnitMs: *length = static_cast<uint32_t>(snd->lengthFrames * 1000.0 / snd->frequency); break;
    // Counted in the format lock() hands out, so the number can be passed on to it as a length.
    case kAudioTimeUnitPcmBytes:
        *length = static_cast<uint32_t>(snd->lengthFrames * snd->channels * FormatBytes(LockFormat(snd)));
        break;
    default: return kAudioErrInvalidParam;
    }
    return kAudioOk;
}

AudioResult AudioSound::getFormat(int32_t* type, int32_t* format, int32_t* channels, int32_t* bits)
{
    GANNET_OPENED_SOUND();
    // The data is kept as floats and locked in the format it was made from.
    const int32_t locked = LockFormat(snd);
    return Answer(type, snd->type, format, locked, channels, snd->channels, bits, FormatBytes(locked) * 8);
}

AudioResult AudioSound::getOpenState(int32_t* state, uint32_t* percentBuffered, bool* starving)
{
    GANNET_SOUND();
    // Meant for polling, so a sound still loading is answered and not refused. The percentage
    // knows just two steps, 0 and 100.
    Answer(state, snd->openState, percentBuffered, snd->openState == kAudioOpenReady ? 100u : 0u, starving, false);
    return snd->openState == kAudioOpenError ? snd->openResult : kAudioOk;
}

AudioResult AudioSound::setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit)
{
    GANNET_OPENED_SOUND();
    if (startUnit != kAudioTimeUnitPcm || endUnit != kAudioTimeUnitPcm || start > end ||
        (snd->lengthFrames != 0 && end >= snd->lengthFrames))
        return kAudioErrInvalidParam;
    snd->loopStart = start;
    // Turns the inclusive end into the exclusive one the mixer uses: 999 becomes 1000. Channels
    // already playing follow at their next block, since the points are read from the sound.
    snd->loopEnd = static_cast<uint64_t>(end) + 1;
    return kAudioOk;
}

AudioResult AudioSound::setMode(uint32_t mode)
{
    GANNET_SOUND();
    uint32_t bits = kAudioModeLoopOff | kAudioModeLoopNormal | kAudioMode2D | kAudioMode3D;
    // All four flags are replaced together, unlike in AudioChannel::setMode: a mode that names
    // only a loop flag also drops 3D. Channels already playing keep the mode they copied when they
    // started.
    snd->mode = (snd->mode & ~bits) | (mode & bits);
    if ((mode & kAudioModeLoopOff) != 0)
        snd->mode &= ~kAudioModeLoopNormal;
    return kAudioOk;
}

GANNET_SOUND_ACCESSOR(setUserData, (void* userData), Store(snd->userData, userData))
GANNET_SOUND_ACCESSOR(getUserData, (void** userData), AnswerRequired(userData, snd->userData))

#undef GANNET_OPENED_SOUND_ACCESSOR
#undef GANNET_SOUND_ACCESSOR
#undef GANNET_OPENED_SOUND
#undef GANNET_SOUND

#undef GANNET_ACCESSOR
