// The ALSA capture devices: listing them with their identifiers, reading
// their formats and rates, and the thread of a running recording.

#include "platform/audio/AudioEngineInternal.h"

#include <alsa/asoundlib.h>

#include <pthread.h>

#include <cstdio>
#include <cstring>

namespace
{
// Frames read at a time, and how long a wait for them lasts before the thread
// looks at its stop request again.
constexpr snd_pcm_uframes_t kCaptureChunkFrames = 512;
constexpr int kCaptureWaitMs = 20;
constexpr unsigned kCaptureLatencyUs = 100000;

// An identifier that stays the same for the same card and device across runs
// and device-list changes: two FNV-1a hashes of the device's name, with a last
// byte that no output driver's or the null device's identifier has.
void MakeCaptureIdentifier(const char* key, uint8_t guid[16])
{
    uint64_t first = 1469598103934665603ull;
    uint64_t second = 1099511628211ull ^ 0x5bd1e995ull;
    for (const char* c = key; *c != '\0'; ++c)
    {
        first = (first ^ uint8_t(*c)) * 1099511628211ull;
        second = (second ^ uint8_t(*c)) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    std::memcpy(guid, &first, 8);
    std::memcpy(guid + 8, &second, 7);
    guid[15] = 0xCB;
}

void AddDevice(EngineVector<AlsaCaptureDevice>& out, const char* name, const char* capsDevice,
               const char* recordDevice)
{
    AlsaCaptureDevice device{};
    std::snprintf(device.name, sizeof device.name, "%s", name);
    std::snprintf(device.capsDevice, sizeof device.capsDevice, "%s", capsDevice);
    std::snprintf(device.recordDevice, sizeof device.recordDevice, "%s", recordDevice);
    MakeCaptureIdentifier(capsDevice, device.guid);
    out.push_back(device);
}

void ListCardCaptureDevices(EngineVector<AlsaCaptureDevice>& out, int card)
{
    char control[32];
    std::snprintf(control, sizeof control, "hw:%d", card);
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, control, 0) < 0)
        return;
    snd_ctl_card_info_t* cardInfo = nullptr;
    snd_pcm_info_t* pcmInfo = nullptr;
    snd_ctl_card_info_malloc(&cardInfo);
    snd_pcm_info_malloc(&pcmInfo);
    if (cardInfo != nullptr && pcmInfo != nullptr && snd_ctl_card_info(ctl, cardInfo) >= 0)
    {
        const char* cardId = snd_ctl_card_info_get_id(cardInfo);
        const char* cardName = snd_ctl_card_info_get_name(cardInfo);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0)
        {
            snd_pcm_info_set_device(pcmInfo, unsigned(device));
            snd_pcm_info_set_subdevice(pcmInfo, 0);
            snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
            if (snd_ctl_pcm_info(ctl, pcmInfo) < 0)
                continue;   // a playback-only device
            char name[256], hw[96], plug[96];
            std::snprintf(name, sizeof name, "%s: %s", cardName, snd_pcm_info_get_name(pcmInfo));
            std::snprintf(hw, sizeof hw, "hw:CARD=%s,DEV=%d", cardId, device);
            std::snprintf(plug, sizeof plug, "plughw:CARD=%s,DEV=%d", cardId, device);
            AddDevice(out, name, hw, plug);
        }
    }
    snd_pcm_info_free(pcmInfo);
    snd_ctl_card_info_free(cardInfo);
    snd_ctl_close(ctl);
}

struct FormatCap
{
    snd_pcm_format_t format;
    uint32_t cap;
};
constexpr FormatCap kFormatCaps[] = {
    {SND_PCM_FORMAT_S8, kAudioRecordCapsPcm8},       {SND_PCM_FORMAT_U8, kAudioRecordCapsPcm8},
    {SND_PCM_FORMAT_S16_LE, kAudioRecordCapsPcm16},  {SND_PCM_FORMAT_S24_3LE, kAudioRecordCapsPcm24},
    {SND_PCM_FORMAT_S24_LE, kAudioRecordCapsPcm24},  {SND_PCM_FORMAT_S32_LE, kAudioRecordCapsPcm32},
    {SND_PCM_FORMAT_FLOAT_LE, kAudioRecordCapsPcmFloat},
};
} // namespace

void ListAlsaCaptureDevices(EngineVector<AlsaCaptureDevice>& out, const char* extra)
{
    out.clear();
    if (extra != nullptr && extra[0] != '\0')
        AddDevice(out, extra, extra, extra);
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0)
        ListCardCaptureDevices(out, card);
}

AudioResult ReadAlsaCaptureCaps(const AlsaCaptureDevice& device, uint32_t* caps, int32_t* minFrequency,
                                int32_t* maxFrequency)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.capsDevice, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
        return kAudioErrRecord;
    snd_pcm_hw_params_t* params = nullptr;
    AudioResult result = kAudioErrRecord;
    if (snd_pcm_hw_params_malloc(&params) == 0 && snd_pcm_hw_params_any(pcm, params) >= 0)
    {
        uint32_t found = 0;
        for (const FormatCap& format : kFormatCaps)
            if (snd_pcm_hw_params_test_format(pcm, params, format.format) == 0)
                found |= format.cap;
        unsigned low = 0, high = 0;
        int direction = 0;
        if (snd_pcm_hw_params_get_rate_min(params, &low, &direction) < 0)
            low = 8000;
        if (snd_pcm_hw_params_get_rate_max(params, &high, &direction) < 0)
            high = 48000;
        if (caps != nullptr)
            *caps = found;
        if (minFrequency != nullptr)
            *minFrequency = int32_t(low);
        if (maxFrequency != nullptr)
            *maxFrequency = int32_t(std::min<unsigned>(high, unsigned(INT32_MAX)));
        result = kAudioOk;
    }
    snd_pcm_hw_params_free(params);
    snd_pcm_close(pcm);
    return result;
}

class AlsaCapture
{
public:
    AlsaCapture(SystemImpl* system, snd_pcm_t* pcm, int32_t channels)
        : system_(system), pcm_(pcm), channels_(channels)
    {
    }
    ~AlsaCapture()
    {
        if (thread_.joinable())
            thread_.join();
        snd_pcm_close(pcm_);
    }

    void Start() { thread_ = std::thread([this] { Run(); }); }
    void AskToStop() { stop_.store(true); }

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), "audio capture");
        EngineVector<float> frames(kCaptureChunkFrames * size_t(channels_));
        snd_pcm_start(pcm_);
        while (!stop_.load())
        {
            const int ready = snd_pcm_wait(pcm_, kCaptureWaitMs);
            if (stop_.load())
                break;
            snd_pcm_sframes_t read = ready < 0 ? ready : snd_pcm_readi(pcm_, frames.data(), kCaptureChunkFrames);
            if (read == -EAGAIN || read == 0)
                continue;
            if (read < 0)
            {
                // An overrun or a suspend is recovered; a device gone ends the recording.
                if (snd_pcm_recover(pcm_, int(read), 1) >= 0)
                    continue;
                std::lock_guard<std::recursive_mutex> guard(system_->lock);
                system_->EndRecordingsIf([this](const SystemImpl::Recording& r) { return r.capture == this; });
                break;
            }
            std::lock_guard<std::recursive_mutex> guard(system_->lock);
            if (stop_.load())
                break;
            bool full = true;
            for (SystemImpl::Recording& recording : system_->recordings)
                if (recording.capture == this)
                    full = SystemImpl::StoreRecordedFrames(recording, frames.data(), uint64_t(read));
            if (full)
            {
                system_->EndRecordingsIf([this](const SystemImpl::Recording& r) { return r.capture == this; });
                break;
            }
        }
    }

    SystemImpl* system_;
    snd_pcm_t* pcm_;
    int32_t channels_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

AudioResult OpenAlsaCapture(SystemImpl* system, const AlsaCaptureDevice& device, int32_t frequency,
                            int32_t channels, AlsaCapture** out)
{
    *out = nullptr;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.recordDevice, SND_PCM_STREAM_CAPTURE, 0) < 0)
        return kAudioErrRecord;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(channels),
                           unsigned(frequency), 1, kCaptureLatencyUs) < 0)
    {
        snd_pcm_close(pcm);
        return kAudioErrRecord;
    }
    *out = EngineNew<AlsaCapture>(system, pcm, channels);
    if (*out == nullptr)
    {
        snd_pcm_close(pcm);
        return kAudioErrMemory;
    }
    return kAudioOk;
}

void StartAlsaCapture(AlsaCapture* capture) { capture->Start(); }

void AskAlsaCaptureToStop(AlsaCapture* capture) { capture->AskToStop(); }

void FinishAlsaCapture(AlsaCapture* capture) { EngineDelete(capture); }
