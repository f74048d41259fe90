#include "audio/engine/SoundChannel.h"

SoundChannel::~SoundChannel()
{
    soundNode.Unlink();
    waitingNode.Unlink();
    registryNode.Unlink();
}

void SoundChannel::Attach(AudioChannel channel)
{
    engineChannel = channel;
}

void SoundChannel::Sync()
{
    SendVolume();
}

void SoundChannel::SendVolume()
{
    if (IsAttached())
        GANNET_CHECK_AUDIO(engineChannel.setVolume(volume));
}

void SoundChannel::SendPaused()
{
    if (IsAttached())
        GANNET_CHECK_AUDIO(engineChannel.setPaused(paused));
}

void SoundChannel::SetVolume(float value)
{
    volume = value;
    SendVolume();
}

void SoundChannel::SetPaused(bool value)
{
    paused = value;
    SendPaused();
}

void SoundChannel::Stop()
{
    stopRequested = true;
    if (IsAttached())
    {
        // A channel whose voice already ended answers an invalid handle.
        engineChannel.stop();
        engineChannel = AudioChannel();
    }
}
