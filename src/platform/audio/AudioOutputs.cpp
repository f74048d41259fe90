// The outputs with a mixer thread: the no-sound output, paced by the
// monotonic clock, and ALSA.

#include "platform/audio/AudioEngineInternal.h"

#include <alsa/asoundlib.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace
{
// The ALSA card number of the card at index of the driver list, -1 when
// there is none.
int AlsaCardNumber(int32_t index)
{
    // snd_card_next takes -1 as "before the first card". Card numbers can have gaps, so an index
    // is not a number: with cards 0 and 2 present, index 1 answers 2.
    int card = -1;
    int32_t seen = 0;
    while (snd_card_next(&card) == 0 && card >= 0)
        if (seen++ == index)
            return card;
    return -1;
}

class NoSoundOutput : public AudioOutputBackend
{
public:
    explicit NoSoundOutput(SystemImpl* system) : system_(system) {}
    // A std::thread destroyed while still joinable ends the program, so the destructor has to join
    // even when nobody called Stop.
    ~NoSoundOutput() override { Stop(); }

    AudioResult Start() override
    {
        // Stop leaves the flag set; without this reset a restarted thread would leave its loop
        // before the first block.
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
        return kAudioOk;
    }

    void Stop() override
    {
        // The caller must not hold the system's lock: the mixer thread may be waiting for it to
        // mix a block, and the join would then never return. A second call finds nothing to join
        // and does no harm.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), "audio mixer");
        timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        // Widened to 64 bits before multiplying. 1024 frames at 48000 Hz give 21333333 ns. The
        // period is computed once, so a later change of block length or rate does not reach a
        // running thread.
        const int64_t periodNs =
            static_cast<int64_t>(system_->blockLength) * 1000000000LL / std::max(1, system_->sampleRate);
        while (!stop_.load())
        {
            {
                std::lock_guard<std::recursive_mutex> guard(system_->lock);
                system_->MixBlock(system_->outputBlock.data());
            }
            // The deadline moves on from the last deadline, not from the present time, so time
            // spent mixing adds no drift. After a late block the following sleeps return at once
            // until the thread has caught up.
            next.tv_nsec += periodNs;
            while (next.tv_nsec >= 1000000000L)
            {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            // The deadline is absolute, so a sleep cut short by a signal is simply repeated. The
            // call returns its error directly and does not set errno.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR)
            {
            }
        }
    }

    SystemImpl* system_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class AlsaOutput : public AudioOutputBackend
{
public:
    explicit AlsaOutput(SystemImpl* system) : system_(system) {}
    ~AlsaOutput() override { Stop(); }

    AudioResult Start() override
    {
        char device[32];
        const int card = system_->driver > 0 ? AlsaCardNumber(system_->driver) : -1;
        // The plughw device converts rate, format and channels where the card lacks them. Driver
        // 0, or an index with no card behind it, gets the default device.
        if (card >= 0)
            std::snprintf(device, sizeof device, "plughw:%d", card);
        else
            std::snprintf(device, sizeof device, "%s", "default");
        if (snd_pcm_open(&pcm_, device, SND_PCM_STREAM_PLAYBACK, 0) < 0)
        {
            pcm_ = nullptr;
            return kAudioErrOutputInit;
        }
        // In microseconds: 4 buffers of 1024 frames at 48000 Hz give 85333. The product before the
        // division is 4096000000, too large for a signed 32-bit int, hence the 64-bit cast.
        unsigned latency = static_cast<unsigned>(static_cast<uint64_t>(system_->blockLength) *
                                                 system_->bufferCount * 1000000ULL /
                                                 std::max(1, system_->sampleRate));
        if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                               static_cast<unsigned>(system_->outputChannels),
                               static_cast<unsigned>(system_->sampleRate), 1, latency) < 0)
        {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return kAudioErrOutputInit;
        }
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
        return kAudioOk;
    }

    void Stop() override
    {
        // The order matters: the thread writes to pcm_ until it is joined, so the device may only
        // be closed afterwards. Dropping discards what is still queued instead of playing it out.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (pcm_ != nullptr)
        {
            snd_pcm_drop(pcm_);
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
    }

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), "audio mixer");
        EngineVector<float, kAudioMemoryDspBuffer> block(
            static_cast<size_t>(system_->blockLength) * system_->outputChannels);
        while (!stop_.load())
        {
            {
                std::lock_guard<std::recursive_mutex> guard(system_->lock);
                system_->MixBlock(block.data());
            }
            // The lock is already released here, because the blocking write below is what paces
            // this thread; holding it would stall the other users of the system for that time.
            snd_pcm_uframes_t left = system_->blockLength;
            const float* data = block.data();
            while (left > 0 && !stop_.load())
            {
                snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, left);
                if (written < 0)
                {
                    // Recovery prepares the device again after an underrun or a suspend. The
                    // block's remaining frames are then retried, since left and data have not
                    // moved.
                    if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0)
                    {
                        // The device is gone: the next update reports it.
                        system_->outputFailed = true;
                        return;
                    }
                    continue;
                }
                // ALSA counts frames, the pointer counts samples: when 1000 of 1024 stereo frames
                // are taken, left becomes 24 and data moves by 2000 floats.
                left -= static_cast<snd_pcm_uframes_t>(written);
                data += written * system_->outputChannels;
            }
        }
    }

    SystemImpl* system_;
    snd_pcm_t* pcm_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
} // namespace

// Answers null when the allocation fails. The memory comes from EngineAllocate, so the object must
// go back through EngineDelete, not plain delete.
AudioOutputBackend* CreateNoSoundOutput(SystemImpl* system) { return EngineNew<NoSoundOutput>(system); }
AudioOutputBackend* CreateAlsaOutput(SystemImpl* system) { return EngineNew<AlsaOutput>(system); }

int32_t CountAlsaCards()
{
    int32_t count = 0;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0)
        ++count;
    return count;
}

uint64_t AlsaCardSet()
{
    // Cards 0 and 2 give binary 101, which is 5. Unlike a count, the set also changes when one
    // card replaces another under a different number.
    uint64_t set = 0;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0)
        set |= uint64_t(1) << std::min(card, 63);
    return set;
}

void AlsaCardName(int32_t index, char* name, int32_t length)
{
    int card = -1;
    int32_t seen = 0;
    while (snd_card_next(&card) == 0 && card >= 0)
    {
        if (seen++ == index)
        {
            char* text = nullptr;
            if (snd_card_get_name(card, &text) == 0 && text != nullptr)
            {
                std::snprintf(name, static_cast<size_t>(length), "%s", text);
                // ALSA allocates the name with malloc and leaves it to the caller to free.
                free(text);
                return;
            }
            break;
        }
    }
    // Reached when the index has no card or its name cannot be read; the number shown is the list
    // index, not the ALSA card number.
    std::snprintf(name, static_cast<size_t>(length), "card %d", index);
}
