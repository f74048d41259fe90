/*
 * Supplies 16-bit mono samples at kSampleRate, either from ALSA's default capture device or from a
 * WAV file that turns into endless silence. Open must succeed before Read and writes the reason
 * for a failure into the caller's buffer. Read returns the number of samples, 0 when the
 * microphone has none to give yet, or -1 when the input cannot be read. Inputs live in tagged
 * memory and must be returned through DeleteSpeechAudioInput.
 */
#include "platform/speech/SpeechAudioInput.h"

#include "core/memory/Allocation.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr MemoryCategory kSpeechCategory = MemoryCategory(90);

template <typename T, typename... Args>
T* NewInput(Args... args)
{
    return new (AllocateTagged(sizeof(T), kSpeechCategory, 16, "", __LINE__)) T(args...);
}

// Without a card the default device is not opened at all, which spares the
// standard error ALSA's own complaints.
bool HasSoundCard()
{
    // Starting from -1 asks ALSA for the first card. With no cards the call still succeeds and
    // leaves -1, so both tests are needed.
    int card = -1;
    return snd_card_next(&card) == 0 && card >= 0;
}

class MicrophoneInput : public SpeechAudioInput
{
public:
    bool Open(char* why, size_t whySize) override
    {
        // Reopening drops the earlier handle first, which would otherwise leak.
        Close();
        if (!HasSoundCard())
        {
            std::snprintf(why, whySize, "no sound card");
            return false;
        }
        // Opened without waiting, so that a device another program holds is
        // refused instead of stalling the caller; reads then wait for samples.
        int status = snd_pcm_open(&m_Pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        // Each step runs only if the one before succeeded, so status holds the first error. The
        // last two arguments let ALSA resample for devices with other rates and ask for 100000
        // microseconds of latency, 1600 samples at 16 kHz.
        if (status >= 0)
            status = snd_pcm_set_params(m_Pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate,
                                        1, 100000);
        if (status >= 0)
            status = snd_pcm_nonblock(m_Pcm, 0);
        if (status < 0)
        {
            std::snprintf(why, whySize, "the capture device cannot be opened (%s)", snd_strerror(status));
            // A later step may have failed with the device already open.
            Close();
            return false;
        }
        return true;
    }

    int32_t Read(int16_t* samples, int32_t capacity) override
    {
        if (!m_Pcm)
            return -1;
        // ALSA counts frames, which equal samples here because there is one channel.
        snd_pcm_sframes_t got = snd_pcm_readi(m_Pcm, samples, snd_pcm_uframes_t(capacity));
        if (got == -EAGAIN)
            return 0;
        if (got < 0)
        {
            // An overrun after a slow decode: take up the recording again.
            if (snd_pcm_recover(m_Pcm, int(got), 1) < 0)
                return -1;
            return 0;
        }
        return int32_t(got);
    }

    void Close() override
    {
        if (m_Pcm)
            snd_pcm_close(m_Pcm);
        // Clearing the handle makes Close repeatable and lets a later Read answer -1.
        m_Pcm = nullptr;
    }

    ~MicrophoneInput() override { Close(); }

private:
    snd_pcm_t* m_Pcm = nullptr;
};

// Assembles little-endian bytes one by one, so host byte order and alignment do not matter: 80 3E
// 00 00 gives 0x3E80, 16000.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t ReadU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

class RecordingInput : public SpeechAudioInput
{
public:
    explicit RecordingInput(const char* path) { std::snprintf(m_Path, sizeof(m_Path), "%s", path); }

    bool Open(char* why, size_t whySize) override
    {
        // Opening again keeps both samples and position, and Close does nothing, so a restarted
        // session hears the recording continue where it stopped.
        if (m_Loaded)
            return true;
        std::vector<uint8_t> bytes;
        if (FILE* file = std::fopen(m_Path, "rb"))
        {
            uint8_t block[4096];
            size_t n;
            while ((n = std::fread(block, 1, sizeof(block), file)) > 0)
                bytes.insert(bytes.end(), block, block + n);
            std::fclose(file);
        }
        else
        {
            std::snprintf(why, whySize, "the recording %s cannot be opened", m_Path);
            return false;
        }
        if (!Parse(bytes))
        {
            std::snprintf(why, whySize, "the recording %s is not 16 kHz mono 16-bit PCM WAV", m_Path);
            return false;
        }
        m_Loaded = true;
        return true;
    }

    // Returns what is left first, possibly a short block, then full blocks of silence. The pause
    // before silence is computed in 64 bits because capacities above 2147 would overflow 32; 1600
    // samples take 100 ms.
    int32_t Read(int16_t* samples, int32_t capacity) override
    {
        if (!m_Loaded || capacity <= 0)
            return -1;
        // Cannot wrap, since the position advances by no more than what is left.
        size_t left = m_Samples.size() - m_Position;
        if (left)
        {
            size_t n = left < size_t(capacity) ? left : size_t(capacity);
            std::memcpy(samples, m_Samples.data() + m_Position, n * 2);
            m_Position += n;
            return int32_t(n);
        }
        // The recording is over: the room goes quiet, as fast as a microphone would.
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t(capacity) * 1000000 / kSampleRate));
        std::memset(samples, 0, size_t(capacity) * 2);
        return capacity;
    }

    void Close() override {}

private:
    // Walks the chunks after the 12-byte header, skipping unknown ones. The format chunk must come
    // before the data, and the first data chunk ends the search.
    bool Parse(const std::vector<uint8_t>& bytes)
    {
        if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
            return false;
        bool format = false;
        size_t at = 12;
        while (at + 8 <= bytes.size())
        {
            const uint8_t* chunk = bytes.data() + at;
            uint32_t size = ReadU32(chunk + 4);
            size_t body = at + 8;
            // Compared with the bytes that remain rather than added to the offset, so a huge
            // declared size cannot overflow the sum.
            if (size > bytes.size() - body)
                return false;
            if (!std::memcmp(chunk, "fmt ", 4))
            {
                // The last field read below starts at byte 14 and takes two bytes.
                if (size < 16)
                    return false;
                const uint8_t* f = bytes.data() + body;
                format = ReadU16(f) == 1 && ReadU16(f + 2) == 1 && ReadU32(f + 4) == kSampleRate &&
                         ReadU16(f + 14) == 16;
                if (!format)
                    return false;
            }
            else if (!std::memcmp(chunk, "data", 4))
            {
                if (!format)
                    return false;
                // An odd last byte is dropped: 5 bytes make 2 samples.
                m_Samples.resize(size / 2);
                for (size_t i = 0; i < m_Samples.size(); ++i)
                    m_Samples[i] = int16_t(ReadU16(bytes.data() + body + i * 2));
                return true;
            }
            // Chunks are padded to an even length: one of 5 bytes with its body at 20 puts the
            // next at 26.
            at = body + size + (size & 1);
        }
        return false;
    }

    char m_Path[512];
    bool m_Loaded = false;
    std::vector<int16_t> m_Samples;
    size_t m_Position = 0;
};

} // namespace

SpeechAudioInput* NewMicrophoneInput()
{
    return NewInput<MicrophoneInput>();
}

SpeechAudioInput* NewRecordingInput(const char* path)
{
    return NewInput<RecordingInput>(path);
}

void DeleteSpeechAudioInput(SpeechAudioInput* input)
{
    if (!input)
        return;
    // The memory did not come from plain new, so destruction and release are separate steps, with
    // the category used to allocate it.
    input->~SpeechAudioInput();
    FreeTagged(input, kSpeechCategory);
}

// The device is given back at once, so success says only that it could be opened at that moment.
bool ProbeMicrophone(char* why, size_t whySize)
{
    MicrophoneInput microphone;
    bool opened = microphone.Open(why, whySize);
    microphone.Close();
    return opened;
}
