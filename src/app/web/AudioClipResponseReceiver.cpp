/*
 * Joins a download handler to the audio module: an installed factory makes a provider over the
 * handler, and the module turns that provider into the clip.
 */
#include "app/web/AudioClipResponseReceiver.h"

#include "app/ModuleInterfaces.h"

namespace
{

AudioClipProviderFactory s_AudioClipProviderFactory = nullptr;

} // namespace

void SetAudioClipProviderFactory(AudioClipProviderFactory factory)
{
    s_AudioClipProviderFactory = factory;
}

SoundClip* AudioClipResponseReceiver::GetAudioClip()
{
    // Held through the whole making, so two threads asking at once cannot make two clips.
    ScopedLock lock(m_ClipLock);
    if (m_Clip)
        return m_Clip;
    AudioModuleInterface* audio = GetAudioModule();
    if (!audio || !s_AudioClipProviderFactory)
        return nullptr;
    void* provider = s_AudioClipProviderFactory(*this);
    if (!provider)
        return nullptr;
    // The module owns the provider from here, also when it makes no clip.
    m_Clip = audio->CreateStreamedClip(provider, m_Url.c_str(), 0, 0, m_AudioType);
    return m_Clip;
}
