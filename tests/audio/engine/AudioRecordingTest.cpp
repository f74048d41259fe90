/*
 * Drives AudioManager's microphone recording against an audio engine whose drivers, formats and
 * failures are set through a global block of test controls. The fixture resets those controls and
 * the user's grant around each test, and a test that needs an engine calls Start before it touches
 * one. Recording yields an object id, 0 meaning refusal, which the tests turn back into a clip to
 * inspect its format and samples. With the null device, time advances only as the test asks the
 * engine to mix blocks, so positions can be computed exactly; the ALSA test has to wait for a real
 * thread instead.
 */
#include "audio/engine/AudioManager.h"

#include "app/UserAuthorization.h"
#include "audio/engine/SoundClip.h"
#include "audio/engine/SoundRegistry.h"
#include "object/ObjectTestSupport.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"
#include "platform/audio/AudioEngine.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Counts captured records whose mode has bit 0 set, the bit these tests take as marking an error;
// other records are ignored. The records are read through a static call, so a LogCapture has to be
// alive in the calling test.
size_t ErrorCount()
{
    size_t count = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        count += (r.mode & 1) != 0;
    return count;
}

class AudioRecordingTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        // Order matters from here on: the base fixture comes first, both clip classes are
        // registered before the id tables are built, and the controls and the grant are settled
        // before the manager exists.
        ObjectSystemTest::SetUp();
        RegisterSoundClipClass(kSoundSampleClassId);
        RegisterSoundClipClass(kSoundClipClassId);
        GetTypeRegistry()->BuildIdTables();
        GetAudioEngineTestControls() = {};
        // The user allowed the microphone (nothing is granted at start).
        GetUserAuthorization().granted = kUserAuthorizationMicrophone;
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
    }
    void TearDown() override
    {
        // The manager is shut down and destroyed while the object system is still up, so the base
        // TearDown comes last. The controls and the grant are globals that outlive the test, so
        // they are put back for the next one.
        if (manager)
            manager->Shutdown();
        manager.reset();
        GetAudioEngineTestControls() = {};
        GetUserAuthorization().granted = 0;
        ObjectSystemTest::TearDown();
    }
    // The null capture device alone unless alsaDevice names an ALSA device
    // listed before it; the machine's cards are left out.
    void Start(const char* alsaDevice = nullptr)
    {
        // The controls are filled in before WakeAfterLoad, since that call brings the engine up
        // and the asserted system pointer is only expected afterwards.
        GetAudioEngineTestControls().autoIsCapture = true;
        GetAudioEngineTestControls().driverCount = 1;
        GetAudioEngineTestControls().alsaRecordDevices = alsaDevice != nullptr;
        GetAudioEngineTestControls().extraAlsaRecordDevice = alsaDevice;
        manager->WakeAfterLoad(0);
        ASSERT_NE(manager->GetEngineSystem(), nullptr);
    }
    // Record drivers of the given names and capability bits in place of the null device.
    void UseDrivers(std::initializer_list<AudioFakeRecordDriver> drivers)
    {
        AudioEngineTestControls& controls = GetAudioEngineTestControls();
        controls.recordDriverCount = 0;
        for (const AudioFakeRecordDriver& driver : drivers)
            controls.recordDrivers[controls.recordDriverCount++] = driver;
    }
    // Turns the id from StartRecording into its clip. The cast is unchecked, so pass only ids of
    // sound clips.
    SoundClip* Clip(int32_t id) { return static_cast<SoundClip*>(FindLiveObject(id)); }
    // Reads the mixer's sample rate, the first output of getSoftwareFormat. It dereferences the
    // engine system, so Start must have run.
    int32_t OutputRate()
    {
        int32_t rate = 0;
        manager->GetEngineSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
        return rate;
    }
    // Optional so that the manager's lifetime runs from SetUp to TearDown, inside that of the
    // object system, rather than matching the fixture object's.
    std::optional<AudioManager> manager;
};

TEST_F(AudioRecordingTest, EveryOperationIsNeutralWithoutAnEngine)
{
    LogCapture log;
    EXPECT_TRUE(manager->GetRecordDeviceNames().empty());
    EXPECT_EQ(manager->FindRecordDevice(String("null capture")), -1);
    EXPECT_EQ(manager->StartRecording(0, false, 1, 8000), 0);
    EXPECT_FALSE(manager->StopRecording(0));
    EXPECT_FALSE(manager->IsRecording(0));
    EXPECT_EQ(manager->GetRecordPosition(0), 0u);
    // The value -7 is a marker that no capability query would plausibly give, so finding it
    // afterwards shows the output was not written.
    int32_t low = -7, high = -7;
    manager->GetRecordDeviceCaps(0, low, high);
    EXPECT_EQ(low, -7);
    EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(AudioRecordingTest, SharedDriverNamesGetNumberedSuffixesAndUnknownNamesFallBack)
{
    Start();
    // The first holder of a name keeps it bare and later ones count from 1, whatever stands
    // between them: the Mics at 0, 2 and 3 become "Mic", "Mic (1)" and "Mic (2)".
    UseDrivers({{"Mic", 0x10}, {"Line", 0x10}, {"Mic", 0x10}, {"Mic", 0x10}});
    const std::vector<String> names = manager->GetRecordDeviceNames();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_STREQ(names[0].c_str(), "Mic");
    EXPECT_STREQ(names[1].c_str(), "Line");
    EXPECT_STREQ(names[2].c_str(), "Mic (1)");
    EXPECT_STREQ(names[3].c_str(), "Mic (2)");
    EXPECT_EQ(manager->FindRecordDevice(String("Mic (2)")), 3);
    EXPECT_EQ(manager->FindRecordDevice(String("Line")), 1);
    EXPECT_EQ(manager->FindRecordDevice(String("Headset")), 0) << "no default device";
    // The default device is identified by the driver's 16-byte id, not by its index or name.
    // Passing null later clears the default, and unknown names go back to driver 0.
    uint8_t line[16] = {};
    ASSERT_EQ(manager->GetEngineSystem()->getRecordDriverInfo(1, nullptr, 0, line), kAudioOk);
    manager->SetDefaultRecordDevice(line);
    EXPECT_EQ(manager->FindRecordDevice(String("Headset")), 1) << "the default device";
    manager->SetDefaultRecordDevice(nullptr);
    EXPECT_EQ(manager->FindRecordDevice(String("Headset")), 0);

    // The map follows the device list: it is rebuilt when found empty.
    UseDrivers({});
    // Listing with no drivers empties the name map. With nothing to fall back on, a lookup then
    // gives -1 rather than 0.
    manager->GetRecordDeviceNames();
    EXPECT_EQ(manager->FindRecordDevice(String("Mic")), -1);
    UseDrivers({{"Usb", 0x10}});
    // No listing call comes before this lookup, so the lookup itself has to refill the map.
    EXPECT_EQ(manager->FindRecordDevice(String("Usb")), 0);
}

TEST_F(AudioRecordingTest, WithoutTheMicrophoneGrantTheListIsEmptyAndRecordingIsRefusedSilently)
{
    Start();
    // The engine is running and has a device, and a different permission is granted, so the
    // missing microphone bit alone accounts for the refusal.
    GetUserAuthorization().granted = kUserAuthorizationWebcam;
    LogCapture log;
    EXPECT_TRUE(manager->GetRecordDeviceNames().empty());
    EXPECT_EQ(manager->StartRecording(0, false, 1, 8000), 0);
    EXPECT_EQ(ErrorCount(), 0u);
}

TEST_F(AudioRecordingTest, TheFormatIsTheFirstOfferedInTheManagersOrder)
{
    Start();
    // Each row pits a format against later ones in the order: 0x10 wins over 0x08 and 0x80, 0x08
    // over 0x20, 0x20 over 0x40, and 0x40 over 0x80. The last row offers none of these bits and
    // still gets 16-bit.
    struct
    {
        uint32_t caps;
        int32_t format;
    } table[] = {
        {0x08 | 0x20, kAudioFormatPcm8}, {0x10 | 0x08 | 0x80, kAudioFormatPcm16}, {0x20 | 0x40, kAudioFormatPcm24},
        {0x40 | 0x80, kAudioFormatPcm32}, {0x80, kAudioFormatPcmFloat},         {0x01, kAudioFormatPcm16},
    };
    for (const auto& row : table)
    {
        UseDrivers({{"Mic", row.caps}});
        const int32_t id = manager->StartRecording(0, false, 2, 8000);
        ASSERT_NE(id, 0) << row.caps;
        SoundClip* clip = Clip(id);
        ASSERT_NE(clip, nullptr);
        EngineSound* sound = clip->GetEngineSound();
        ASSERT_NE(sound, nullptr);
        int32_t type = 0, format = 0, channels = 0, bits = 0;
        ASSERT_EQ(sound->soundInUse->getFormat(&type, &format, &channels, &bits), kAudioOk);
        EXPECT_EQ(format, row.format) << row.caps;
        EXPECT_EQ(channels, 1);
        // Two seconds at 8000 Hz in one channel give 16000 samples.
        EXPECT_EQ(EngineSound::GetSampleCount(sound), 16000u) << "seconds x frequency";
        EXPECT_EQ(clip->GetFrequency(), 8000);
        EXPECT_STREQ(clip->GetName(), "Microphone recording");
        // Every row records on driver 0, so the recording is stopped and its clip destroyed before
        // the next row starts.
        manager->StopRecording(0);
        DestroySceneObject(clip);
    }
}

TEST_F(AudioRecordingTest, BadLengthsFrequenciesAndEngineFailuresLogOneErrorAndGiveNoClip)
{
    Start();
    struct
    {
        int32_t seconds;
        int32_t frequency;
        uint32_t caps;
        AudioResult failStart;
        AudioResult failCaps;
    } table[] = {
        {0, 8000, 0x10, 0, 0},
        {-3, 8000, 0x10, 0, 0},
        {1, 0, 0x10, 0, 0},
        {1, -8000, 0x10, 0, 0},
        // 4 bytes x 10,000 s x 192,000 Hz is beyond the open record's 32-bit length.
        {10000, 192000, 0x80, 0, 0},
        {1, 8000, 0x10, kAudioErrInternal, 0},
        {1, 8000, 0x10, 0, kAudioErrInternal},
    };
    for (const auto& row : table)
    {
        UseDrivers({{"Mic", row.caps}});
        // Both failure controls are written for every row, zeros included, so a failure set by one
        // row does not leak into the next.
        GetAudioEngineTestControls().failRecordStart = row.failStart;
        GetAudioEngineTestControls().failRecordCaps = row.failCaps;
        // A new capture for each row keeps the expected count at exactly one error instead of a
        // running total.
        LogCapture log;
        EXPECT_EQ(manager->StartRecording(0, false, row.seconds, row.frequency), 0) << row.seconds;
        EXPECT_EQ(ErrorCount(), 1u) << row.seconds << " " << row.frequency;
        EXPECT_FALSE(manager->IsRecording(0));
    }
    // A failed capability query leaves the outputs as they were.
    LogCapture log;
    // The last table row leaves failRecordCaps set, and this query relies on it. A row added after
    // that one would have to keep the failure on.
    int32_t low = -1, high = -1;
    manager->GetRecordDeviceCaps(0, low, high);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, -1);
    EXPECT_EQ(ErrorCount(), 1u);
    GetAudioEngineTestControls().failRecordCaps = 0;
    manager->GetRecordDeviceCaps(0, low, high);
    EXPECT_EQ(low, 8000);
    EXPECT_EQ(high, 192000);
}

TEST_F(AudioRecordingTest, TheNullDeviceRecordsItsToneWhileTheOutputMixes)
{
    Start();
    const std::vector<String> names = manager->GetRecordDeviceNames();
    ASSERT_EQ(names.size(), 1u);
    AudioSystem* system = manager->GetEngineSystem();
    const int32_t id = manager->StartRecording(manager->FindRecordDevice(names[0]), false, 1, 8000);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(manager->IsRecording(0));
    EXPECT_EQ(manager->GetRecordPosition(0), 0u);
    uint32_t block = 0;
    int32_t buffers = 0;
    system->getDSPBufferSize(&block, &buffers);
    ASSERT_EQ(system->captureBlocks(2), kAudioOk);
    const uint32_t recorded = manager->GetRecordPosition(0);
    // Output frames are scaled to the recording rate and truncated. With blocks of 1024 at 48000
    // Hz, for instance, 2 x 1024 x 8000 / 48000 = 341.3, so 341 samples.
    EXPECT_EQ(recorded, uint32_t(2.0 * block * 8000 / OutputRate()));

    // 16-bit samples of the tone, from its start.
    std::vector<float> samples(recorded);
    ASSERT_TRUE(Clip(id)->ReadSamples(samples.data(), int32_t(recorded), 0));
    // The tolerance of 1/16384 is two steps of a 16-bit sample, which leaves room for rounding in
    // the conversion.
    for (uint32_t i = 0; i < recorded; ++i)
        ASSERT_NEAR(samples[i], kAudioRecordToneLevel * std::sin(6.283185307179586 * kAudioRecordToneHz * i / 8000.0),
                    1.0 / 16384)
            << i;

    // Without the loop flag it stops at the clip's end; with it, it wraps.
    system->captureBlocks(int32_t(OutputRate() / block) + 1);
    EXPECT_FALSE(manager->IsRecording(0));
    const int32_t looping = manager->StartRecording(0, true, 1, 8000);
    ASSERT_NE(looping, 0);
    // One block more than the whole blocks in a second always passes the clip's end. At 48000 Hz
    // with blocks of 1024, 47 blocks make 48128 frames, or about 8021 recorded samples, so the
    // position wraps to around 21.
    system->captureBlocks(int32_t(OutputRate() / block) + 1);
    EXPECT_TRUE(manager->IsRecording(0));
    EXPECT_LT(manager->GetRecordPosition(0), 8000u);
    EXPECT_TRUE(manager->StopRecording(0));
    EXPECT_FALSE(manager->IsRecording(0));
    // A clip destroyed while recording ends the recording with its sound.
    const int32_t dropped = manager->StartRecording(0, true, 1, 8000);
    ASSERT_NE(dropped, 0);
    DestroySceneObject(Clip(dropped));
    manager->GetSoundRegistry()->Update();
    system->captureBlocks(1);
    EXPECT_FALSE(manager->IsRecording(0));
    // The other recordings' clips go while the manager runs, as a scene's
    // clips do before the audio manager shuts down, and give their sounds back.
    DestroySceneObject(Clip(id));
    DestroySceneObject(Clip(looping));
    manager->GetSoundRegistry()->Update();
}

// An ALSA device (ALSA's "null", which delivers silence at once) records into
// the microphone clip from its own thread until the clip is full.
TEST_F(AudioRecordingTest, AnAlsaCaptureDeviceRecordsIntoTheClip)
{
    Start("null");
    const std::vector<String> names = manager->GetRecordDeviceNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], String("null"));
    EXPECT_EQ(names[1], String("null capture"));
    const int32_t driver = manager->FindRecordDevice(String("null"));
    ASSERT_EQ(driver, 0);
    int32_t low = 0, high = 0;
    manager->GetRecordDeviceCaps(driver, low, high);
    EXPECT_GT(high, 0);
    const int32_t id = manager->StartRecording(driver, false, 1, 8000);
    ASSERT_NE(id, 0);
    // The device's own thread does the recording, so the test polls, for at least four seconds at
    // worst (2000 x 2 ms), and leaves as soon as the clip is full.
    for (int i = 0; i < 2000 && manager->IsRecording(driver); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(manager->IsRecording(driver));
    // Filled with 1.0 beforehand, so the 8000 zeros counted below must have been written by
    // ReadSamples and not left over from the buffer.
    std::vector<float> samples(8000, 1.0f);
    ASSERT_TRUE(Clip(id)->ReadSamples(samples.data(), 8000, 0));
    EXPECT_EQ(std::count(samples.begin(), samples.end(), 0.0f), 8000);
    DestroySceneObject(Clip(id));
    manager->GetSoundRegistry()->Update();
}

} // namespace
