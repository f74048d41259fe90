#pragma once

#include "audio/engine/AudioManager.h"
#include "platform/audio/AudioEngine.h"

class EngineSound;

// The proxy of one engine channel as the sound registry needs it: the
// settings it sends on start, its place in three lists and whether it was
// asked to stop. The channel keeps its settings while it waits for its sound.
class SoundChannel
{
public:
    SoundChannel(EngineSound* sound, bool paused) : sound(sound), paused(paused) {}
    ~SoundChannel();
    SoundChannel(const SoundChannel&) = delete;
    SoundChannel& operator=(const SoundChannel&) = delete;

    // Takes over an engine channel that plays this channel's sound.
    void Attach(AudioChannel channel);
    // Sends every cached setting to the engine channel.
    void Sync();
    void SendVolume();
    void SendPaused();
    // Positions asked for before the engine could take them; none yet.
    void RetryPendingPositions() {}
    void SetVolume(float value);
    void SetPaused(bool value);
    // Stops the engine channel; a channel still waiting is never started.
    void Stop();
    bool IsStopRequested() const { return stopRequested; }
    bool IsAttached() const { return !engineChannel.IsNull(); }
    AudioChannel GetEngineChannel() const { return engineChannel; }
    EngineSound* GetSound() const { return sound; }
    bool IsPaused() const { return paused; }
    float GetVolume() const { return volume; }

    AudioLinkNode<SoundChannel> soundNode{this};      // the sound's channels
    AudioLinkNode<SoundChannel> waitingNode{this};    // the sound's waiting channels
    AudioLinkNode<SoundChannel> registryNode{this};   // every channel of the registry

private:
    EngineSound* sound;
    AudioChannel engineChannel;
    float volume = kAudioUnitLevel;
    bool paused;
    bool stopRequested = false;
};
