// Recording from ALSA capture devices: ALSA's own "null" device stands in for
// a card (it delivers silence as fast as it is read), so the capture thread,
// the listing before the null capture device, the identifiers and the failures
// are checked on any machine; the cards' own devices are recorded from only
// where there are some.
#include "platform/audio/AudioEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace
{
constexpr int32_t kRecordRate = 8000;
constexpr uint32_t kRecordFrames = 2000;

class AlsaCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(AudioSystemCreate(&system), kAudioOk);
        ASSERT_EQ(system->setOutput(kAudioOutputCapture), kAudioOk);
        ASSERT_EQ(system->init(8, 0, nullptr), kAudioOk);
    }
    void TearDown() override
    {
        if (system != nullptr)
        {
            EXPECT_EQ(system->release(), kAudioOk);
        }
        GetAudioEngineTestControls() = AudioEngineTestControls{};
    }
    // A mono 16-bit user sample of kRecordFrames, every frame at value.
    AudioSound* Target(float value)
    {
        AudioCreateSoundInfo info;
        info.channels = 1;
        info.defaultFrequency = kRecordRate;
        info.format = kAudioFormatPcm16;
        info.length = kRecordFrames * 2;
        AudioSound* sound = nullptr;
        EXPECT_EQ(system->createSound(nullptr, kAudioModeOpenUser, &info, &sound), kAudioOk);
        if (sound == nullptr)
            return nullptr;
        void* data = nullptr;
        void* wrap = nullptr;
        uint32_t bytes = 0, wrapBytes = 0;
        EXPECT_EQ(sound->lock(0, kRecordFrames * 2, &data, &wrap, &bytes, &wrapBytes), kAudioOk);
        for (uint32_t i = 0; i < bytes / 2; ++i)
            static_cast<int16_t*>(data)[i] = int16_t(value * 32767.0f);
        sound->unlock(data, wrap, bytes, wrapBytes);
        return sound;
    }
    // Frames of the sound that are not silent.
    static uint32_t Loud(AudioSound* sound)
    {
        void* data = nullptr;
        void* wrap = nullptr;
        uint32_t bytes = 0, wrapBytes = 0;
        if (sound->lock(0, kRecordFrames * 2, &data, &wrap, &bytes, &wrapBytes) != kAudioOk)
            return ~0u;
        uint32_t loud = 0;
        for (uint32_t i = 0; i < bytes / 2; ++i)
            loud += static_cast<int16_t*>(data)[i] != 0 ? 1 : 0;
        sound->unlock(data, wrap, bytes, wrapBytes);
        return loud;
    }
    // Waits (updating the system, which joins finished captures) until the
    // driver stops recording; false when it still records after seconds.
    bool WaitUntilStopped(int32_t driver, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        bool recording = true;
        while (std::chrono::steady_clock::now() < end)
        {
            system->update();
            if (system->isRecording(driver, &recording) != kAudioOk || !recording)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::string Name(int32_t driver, uint8_t guid[16])
    {
        char name[256] = {};
        EXPECT_EQ(system->getRecordDriverInfo(driver, name, sizeof name, guid), kAudioOk) << driver;
        return name;
    }

    AudioSystem* system = nullptr;
};

TEST_F(AlsaCaptureTest, AnAlsaDeviceIsListedBeforeTheNullDeviceAndRecordsIntoItsSound)
{
    GetAudioEngineTestControls().extraAlsaRecordDevice = "null";
    int32_t drivers = 0;
    ASSERT_EQ(system->getRecordNumDrivers(&drivers), kAudioOk);
    ASSERT_GE(drivers, 2);
    uint8_t alsa[16] = {}, null[16] = {}, again[16] = {};
    EXPECT_EQ(Name(0, alsa), "null");
    EXPECT_EQ(Name(drivers - 1, null), "null capture");
    EXPECT_NE(std::memcmp(alsa, null, 16), 0);
    // The same device keeps its identifier when the list is made again.
    ASSERT_EQ(system->getRecordNumDrivers(&drivers), kAudioOk);
    Name(0, again);
    EXPECT_EQ(std::memcmp(alsa, again, 16), 0);
    uint32_t caps = 0;
    int32_t low = 0, high = 0;
    ASSERT_EQ(system->getRecordDriverCaps(0, &caps, &low, &high), kAudioOk);
    EXPECT_NE(caps & kAudioRecordCapsPcm16, 0u);
    EXPECT_LE(low, kRecordRate);
    EXPECT_GE(high, kRecordRate);

    // Once through: the thread overwrites every frame with the device's
    // silence and the recording ends at the sound's end.
    AudioSound* sound = Target(0.5f);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(Loud(sound), kRecordFrames);
    ASSERT_EQ(system->recordStart(0, sound, false), kAudioOk);
    ASSERT_TRUE(WaitUntilStopped(0, 5.0));
    EXPECT_EQ(Loud(sound), 0u);

    // Looping, it runs until stopped, and its sound's release ends it too.
    for (bool releaseSound : {false, true})
    {
        ASSERT_EQ(system->recordStart(0, sound, true), kAudioOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        bool recording = false;
        ASSERT_EQ(system->isRecording(0, &recording), kAudioOk);
        EXPECT_TRUE(recording) << releaseSound;
        if (releaseSound)
            ASSERT_EQ(sound->release(), kAudioOk);
        else
            ASSERT_EQ(system->recordStop(0), kAudioOk);
        ASSERT_EQ(system->isRecording(0, &recording), kAudioOk);
        EXPECT_FALSE(recording) << releaseSound;
    }

    // The null capture device, now last, still records its tone as the output mixes.
    AudioSound* tone = Target(0.0f);
    ASSERT_EQ(system->recordStart(drivers - 1, tone, false), kAudioOk);
    ASSERT_EQ(system->captureBlocks(4), kAudioOk);
    EXPECT_GT(Loud(tone), 0u);
    tone->release();
}

TEST_F(AlsaCaptureTest, ADeviceThatCannotBeOpenedFailsItsQueriesAndItsStart)
{
    GetAudioEngineTestControls().extraAlsaRecordDevice = "gannet_no_such_capture_device";
    int32_t drivers = 0;
    ASSERT_EQ(system->getRecordNumDrivers(&drivers), kAudioOk);
    uint32_t caps = 0;
    EXPECT_EQ(system->getRecordDriverCaps(0, &caps, nullptr, nullptr), kAudioErrRecord);
    AudioSound* sound = Target(0.5f);
    EXPECT_EQ(system->recordStart(0, sound, false), kAudioErrRecord);
    bool recording = true;
    ASSERT_EQ(system->isRecording(0, &recording), kAudioOk);
    EXPECT_FALSE(recording);
    EXPECT_EQ(Loud(sound), kRecordFrames) << "nothing was written";
    sound->release();
}

TEST_F(AlsaCaptureTest, TheCardsCaptureDevicesRecord)
{
    int32_t drivers = 0;
    ASSERT_EQ(system->getRecordNumDrivers(&drivers), kAudioOk);
    if (drivers < 2)
        GTEST_SKIP() << "no ALSA capture device on this machine";
    uint8_t guid[16] = {};
    SCOPED_TRACE(Name(0, guid));
    AudioSound* sound = Target(0.0f);
    const AudioResult started = system->recordStart(0, sound, false);
    if (started == kAudioErrRecord)
        GTEST_SKIP() << "the first capture device is busy or cannot record mono at " << kRecordRate << " Hz";
    ASSERT_EQ(started, kAudioOk);
    EXPECT_TRUE(WaitUntilStopped(0, 5.0)) << "a quarter second is recorded within five";
    sound->release();
}

} // namespace
