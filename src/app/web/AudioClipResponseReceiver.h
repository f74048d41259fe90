#pragma once

#include "core/containers/String.h"
#include "network/WebHandlers.h"

#include <cstdint>
#include <string_view>

class SoundClip;
class AudioClipResponseReceiver;

// The audio side's reader over a handler's growing bytes: it holds a
// reference to the handler and drops it when the audio module frees it. The
// audio code, which alone knows its reader type, installs the maker at start.
using AudioClipProviderFactory = void* (*)(AudioClipResponseReceiver& receiver);
void SetAudioClipProviderFactory(AudioClipProviderFactory factory);

// A download handler that keeps the body and streams it into an audio clip.
class AudioClipResponseReceiver final : public BufferResponseReceiver
{
public:
    AudioClipResponseReceiver(std::string_view url, int32_t audioType) : m_Url(url), m_AudioType(audioType) {}

    // Made once, through the audio module's streamed clip over a provider of
    // this handler, and kept; null while there is no audio module (or no
    // provider maker) or the module makes none.
    SoundClip* GetAudioClip();

    const String& GetUrl() const { return m_Url; }
    int32_t GetAudioType() const { return m_AudioType; }

private:
    ~AudioClipResponseReceiver() override = default;

    String m_Url;
    int32_t m_AudioType;
    SoundClip* m_Clip = nullptr;
    CriticalSection m_ClipLock;
};
