/*
 * Tests the audio manager against an engine whose driver count, output choice and failures come
 * from one global control block. A test first sets the controls and the manager's fields, then
 * starts the engine, moves the DSP clock by hand with captureBlocks and lets queued events and
 * notifications take effect in Update. Emitters, mixers, clips, filters and a listener are small
 * recording classes; the manager holds pointers to them, so a test removes them or shuts the
 * manager down before these locals die. The controls, the event callback lists and the application
 * run state are global, so a change made there has to be undone before the next test.
 */
#include "audio/engine/AudioManager.h"

#include "app/FrameHooks.h"
#include "audio/engine/ScriptSampleBuffers.h"
#include "audio/engine/SoundRegistry.h"
#include "core/containers/EventCallbackLists.h"
#include "files/FileSystem.h"
#include "object/ObjectTestSupport.h"
#include "object/serialize/BinaryTestSupport.h"
#include "platform/audio/AudioEngine.h"
#include "support/LayoutTreeRead.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Runs the manager's own Transfer with a writing pass, so two managers can be compared through
// their stored bytes instead of field by field.
std::vector<uint8_t> Write(AudioManager& m)
{
    return WriteWith([&](auto& pass) { m.Transfer(pass); });
}

// Bit 0 of a record's mode marks an error. The comparison yields 0 or 1, so a record adds at most
// one, whatever other bits it carries. A LogCapture must be alive while the code under test runs.
size_t ErrorCount()
{
    size_t count = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        count += (r.mode & 1) != 0;
    return count;
}

// Works like ErrorCount, but on bit 0x200, which marks a warning. A record with mode 1 is
// therefore an error here and not a warning.
size_t WarningCount()
{
    size_t count = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        count += (r.mode & 0x200) != 0;
    return count;
}

// The manager sits in an optional so that table-driven tests can destroy it and make a new one
// between cases, and so that TearDown can end its life before the object system goes down.
class AudioManagerTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        // The controls are global, so they are cleared before the manager is made as well as after
        // it is gone; a failure left by one test would otherwise hit the next one's start.
        GetAudioEngineTestControls() = {};
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
    }
    void TearDown() override
    {
        // The manager goes first, while the object system it was made under is still up. Some
        // tests have already called Shutdown by now, so destruction has to work after that too.
        manager.reset();
        GetAudioEngineTestControls() = {};
        AudioMemoryInitialize(nullptr, nullptr, nullptr, 0);
        ObjectSystemTest::TearDown();
    }
    // Starts on the capture output, with one reported driver by default.
    bool StartOnCapture(int32_t drivers = 1)
    {
        // The controls must be in place before WakeAfterLoad, because that call starts the engine.
        // Fields not named here keep what the test put in them, which is how failures are injected
        // into this start.
        GetAudioEngineTestControls().autoIsCapture = true;
        GetAudioEngineTestControls().driverCount = drivers;
        manager->WakeAfterLoad(0);
        // A start that fails leaves no system, so the result is false. With zero drivers the start
        // still succeeds, on the no-sound output.
        return manager->GetEngineSystem() != nullptr;
    }
    int32_t Output()
    {
        // Needs a started engine, since the system pointer is used unchecked. The -1 stays visible
        // if the engine writes no output type.
        int32_t output = -1;
        manager->GetEngineSystem()->getOutput(&output);
        return output;
    }
    std::optional<AudioManager> manager;
};

// Pins the byte layout by building the expected image by hand, then reads that image back through
// several readers. The order of the Put calls is the file format: moving a field in Transfer would
// break stored data and this test.
TEST_F(AudioManagerTest, StoredFormIsTheElevenSettingsInOrderInEveryPass)
{
    manager->volume = 0.5f;
    manager->rolloffScale = 2.0f;
    manager->dopplerFactor = 3.0f;
    manager->speakerMode = 5;
    manager->sampleRate = 44100;
    manager->dspBufferSize = 512;
    manager->virtualVoiceCount = 100;
    manager->realVoiceCount = 16;
    manager->spatializerName = "spat";
    manager->audioDisabled = true;
    manager->virtualEffectsFlag = false;
    StoredBytes expected;
    // The numbers take 12 bytes of floats and 20 bytes of integers, and a four-byte length comes
    // before the name's characters. That makes 36 bytes in front of the text.
    expected.Put(0.5f).Put(2.0f).Put(3.0f).Put(int32_t(5)).Put(int32_t(44100)).Put(int32_t(512));
    expected.Put(int32_t(100)).Put(int32_t(16)).Put(uint32_t(4));
    for (char c : std::string("spat"))
        expected.Put(c);
    // Padding follows the name and again the two flag bytes. The flags are stored as 1 and 0,
    // opposite to the reset defaults, so a pass that skipped them would show.
    expected.Pad().Put(uint8_t(1)).Put(uint8_t(0)).Pad();
    const std::vector<uint8_t> image = Write(*manager);
    EXPECT_EQ(image, expected.data);

    // Reading into a new manager and writing that one again checks the stored settings together: a
    // field lost or read in the wrong order changes the second image.
    AudioManager binary(MemoryCategory::Default, 0);
    ReadWith(image, [&](auto& pass) { binary.Transfer(pass); });
    EXPECT_EQ(Write(binary), image);
    AudioManager swapped(MemoryCategory::Default, 0);
    // The image is written in mirrored byte order and read with the swapping reader. Writing the
    // result normally must give the first image again, so the swap has to cover the numbers and
    // leave the characters and flags alone.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { manager->Transfer(pass); });
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped.Transfer(pass); });
    EXPECT_EQ(Write(swapped), image);
    AudioManager tree(MemoryCategory::Default, 0);
    tree.Reset();
    // Here the values travel through the layout tree, which checks the layout Transfer describes
    // as well as the bytes it moves.
    ReadThroughLayoutTree(*manager, tree);
    EXPECT_EQ(Write(tree), image);
    // The last manager made holds the instance pointer until it shuts down.
    tree.Shutdown();
    swapped.Shutdown();
    binary.Shutdown();
}

// Each case starts from the defaults, spoils one field and runs the check, so a failure points at
// one rule. The ranges shown are speaker mode 1 to 7, real voices 1 to 255, virtual voices up to
// 4095, rate 0 to 96000 and buffer 0 to 8192.
TEST_F(AudioManagerTest, ConsistencyCheckBringsEverySettingIntoRange)
{
    struct Case
    {
        const char* what;
        // The lambdas in the table capture nothing, so they convert to plain function pointers.
        void (*set)(AudioManager&);
        bool (*holds)(const AudioManager&);
    } cases[] = {
        {"speaker 0", [](AudioManager& m) { m.speakerMode = 0; }, [](const AudioManager& m) { return m.speakerMode == 1; }},
        {"speaker 8", [](AudioManager& m) { m.speakerMode = 8; }, [](const AudioManager& m) { return m.speakerMode == 7; }},
        {"real 256", [](AudioManager& m) { m.realVoiceCount = 256; }, [](const AudioManager& m) { return m.realVoiceCount == 255; }},
        {"real 0", [](AudioManager& m) { m.realVoiceCount = 0; }, [](const AudioManager& m) { return m.realVoiceCount == 1; }},
        {"virtual 5000", [](AudioManager& m) { m.virtualVoiceCount = 5000; }, [](const AudioManager& m) { return m.virtualVoiceCount == 4095; }},
        {"rate 100000", [](AudioManager& m) { m.sampleRate = 100000; }, [](const AudioManager& m) { return m.sampleRate == 96000; }},
        {"rate -1", [](AudioManager& m) { m.sampleRate = -1; }, [](const AudioManager& m) { return m.sampleRate == 0; }},
        {"buffer -5", [](AudioManager& m) { m.dspBufferSize = -5; }, [](const AudioManager& m) { return m.dspBufferSize == 0; }},
        {"buffer 9000", [](AudioManager& m) { m.dspBufferSize = 9000; }, [](const AudioManager& m) { return m.dspBufferSize == 8192; }},
        {"volume 2", [](AudioManager& m) { m.volume = 2.0f; }, [](const AudioManager& m) { return m.volume == kAudioUnitLevel; }},
        {"volume NaN", [](AudioManager& m) { m.volume = NAN; }, [](const AudioManager& m) { return m.volume == 0.0f; }},
        {"rolloff -1", [](AudioManager& m) { m.rolloffScale = -1.0f; }, [](const AudioManager& m) { return m.rolloffScale == 0.0f; }},
        {"rolloff big", [](AudioManager& m) { m.rolloffScale = 1e9f; }, [](const AudioManager& m) { return m.rolloffScale == kAudioSettingBound; }},
        {"doppler big", [](AudioManager& m) { m.dopplerFactor = 1e9f; }, [](const AudioManager& m) { return m.dopplerFactor == kAudioSettingBound; }},
        {"doppler -1", [](AudioManager& m) { m.dopplerFactor = -1.0f; }, [](const AudioManager& m) { return m.dopplerFactor == 0.0f; }},
    };
    for (const Case& c : cases)
    {
        // Without this reset the value spoiled by the case before would still be there when the
        // next one is checked.
        manager->Reset();
        c.set(*manager);
        // A NaN volume has to end at 0. Comparisons with NaN are false, so a clamp made of plain
        // less-than and greater-than tests could let it through unchanged.
        manager->CheckConsistency();
        EXPECT_TRUE(c.holds(*manager)) << c.what;
    }
}

TEST_F(AudioManagerTest, ResetAndConstructionDefaults)
{
    // Dirties a byte inside one identifier, the last byte of the other and the volume, so that the
    // checks below prove Reset writes them and does not merely find them at their first values.
    manager->outputDevice[3] = 7;
    manager->defaultRecordingDevice[15] = 1;
    manager->volume = 0.2f;
    manager->Reset();
    EXPECT_EQ(manager->volume, kAudioUnitLevel);
    EXPECT_EQ(manager->rolloffScale, kAudioUnitLevel);
    EXPECT_EQ(manager->dopplerFactor, kAudioUnitLevel);
    EXPECT_EQ(manager->speakerMode, 2);
    EXPECT_EQ(manager->sampleRate, 0);
    EXPECT_EQ(manager->dspBufferSize, 0);
    EXPECT_EQ(manager->virtualVoiceCount, 512);
    EXPECT_EQ(manager->realVoiceCount, 32);
    EXPECT_TRUE(manager->spatializerName.empty());
    EXPECT_FALSE(manager->audioDisabled);
    EXPECT_TRUE(manager->virtualEffectsFlag);
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(manager->outputDevice, zero, 16), 0);
    EXPECT_EQ(std::memcmp(manager->defaultRecordingDevice, zero, 16), 0);
    // The applied copies begin equal to the settings (2, 0, 0, 512 and 32), so a manager that has
    // just been reset shows no difference between what is wanted and what is in force.
    EXPECT_EQ(manager->appliedSpeakerMode, 2);
    EXPECT_EQ(manager->appliedSampleRate, 0);
    EXPECT_EQ(manager->appliedDspBufferSize, 0);
    EXPECT_EQ(manager->appliedVirtualVoices, 512);
    EXPECT_EQ(manager->appliedRealVoices, 32);
    EXPECT_EQ(manager->GetVolume(), kAudioUnitLevel);
    EXPECT_EQ(GetAudioManagerInstance(), &*manager);
    // The sample buffers allocate when made, and again at a script domain reload.
    ASSERT_EQ(manager->GetScriptSampleBuffers() != nullptr, true);
    EXPECT_EQ(manager->GetScriptSampleBuffers()->allocations, 1);
    // Invoking the list by hand plays the part of a script domain reload. The count goes from 1 to
    // 2, so the buffers are allocated again by the handler registered there.
    GetEventCallbackLists().lists[kScriptDomainReloadEventList].Invoke();
    EXPECT_EQ(manager->GetScriptSampleBuffers()->allocations, 2);
    manager->Shutdown();
    EXPECT_EQ(GetAudioManagerInstance(), nullptr);
}

// Volume and rolloff are set before the start, so the checks show that starting passes them to the
// engine without a later SetVolume call.
TEST_F(AudioManagerTest, StartBuildsTheGroupTreeWithTheClockEffectOnTheMaster)
{
    LogCapture log;
    manager->volume = 0.5f;
    manager->rolloffScale = 3.0f;
    ASSERT_TRUE(StartOnCapture());
    EXPECT_EQ(Output(), kAudioOutputCapture);
    AudioChannelGroup* master = manager->GetMasterGroup();
    ASSERT_NE(master, nullptr);
    // The expected tree has two branches under the master: listener with its volume group below
    // it, and bypass with its own volume group below that.
    struct Link
    {
        AudioChannelGroup* group;
        AudioChannelGroup* parent;
    } links[] = {{manager->GetListenerGroup(), master},
                 {manager->GetListenerVolumeGroup(), manager->GetListenerGroup()},
                 {manager->GetBypassGroup(), master},
                 {manager->GetBypassVolumeGroup(), manager->GetBypassGroup()}};
    for (const Link& link : links)
    {
        ASSERT_NE(link.group, nullptr);
        AudioChannelGroup* parent = nullptr;
        link.group->getParentGroup(&parent);
        EXPECT_EQ(parent, link.parent);
    }
    // The volume sits on the lower group of both branches, so sound that bypasses the listener is
    // scaled by the same 0.5.
    float volume = 0;
    manager->GetListenerVolumeGroup()->getVolume(&volume);
    EXPECT_EQ(volume, 0.5f);
    manager->GetBypassVolumeGroup()->getVolume(&volume);
    EXPECT_EQ(volume, 0.5f);
    float doppler = -1, distance = -1, rolloff = -1;
    manager->GetEngineSystem()->get3DSettings(&doppler, &distance, &rolloff);
    // The engine is given a doppler scale of 0 although the manager's own dopplerFactor is at
    // kAudioUnitLevel after Reset; the rolloff of 3 is passed on as it is.
    EXPECT_EQ(doppler, 0.0f);
    EXPECT_EQ(distance, kAudioUnitLevel);
    EXPECT_EQ(rolloff, 3.0f);
    EXPECT_NE(manager->GetSoundRegistry(), nullptr);

    // The clock effect counts every mixed block.
    const uint64_t before = GetEngineHostInfo().dspClock;
    uint32_t length = 0;
    manager->GetEngineSystem()->getDSPBufferSize(&length, nullptr);
    // Capture mode mixes only when asked, which makes the clock exact: with a block length of
    // 1024, three blocks would move both clocks by 3072.
    ASSERT_EQ(manager->GetEngineSystem()->captureBlocks(3), kAudioOk);
    EXPECT_EQ(GetEngineHostInfo().dspClock - before, 3u * length);
    EXPECT_EQ(manager->GetDSPClock(), 3u * length);
    EXPECT_EQ(ErrorCount(), 0u);

    // Host flags: bit 0 from every update, bit 1 while the application does not run.
    GetEngineHostInfo().hostFlags = 0;
    manager->Update();
    EXPECT_EQ(GetEngineHostInfo().hostFlags, 1u);
    // Run state 2 adds bit 1 to bit 0, giving 3. Going back to state 0 must clear bit 1 again, so
    // the flag is worked out anew in Update and does not stick.
    SetApplicationRunState(2);
    manager->Update();
    EXPECT_EQ(GetEngineHostInfo().hostFlags, 3u);
    SetApplicationRunState(0);
    manager->Update();
    EXPECT_EQ(GetEngineHostInfo().hostFlags, 1u);
    // The stored sample rate is 0 here, which leaves the engine at its own 48000.
    EXPECT_EQ(GetEngineHostInfo().sampleRate, 48000u);
}

// Walks the steps of a start that can be refused and still end with a running engine. A refused
// speaker mode costs a warning, a failed start an error, and a refused rate logs neither.
TEST_F(AudioManagerTest, ConfigurationFallbacks)
{
    struct Case
    {
        const char* what;
        int32_t drivers;
        // Requested 5 with a driver at 3 gives 3. Requested 5 with a driver at 6 is not lowered,
        // so the set call is reached, is refused, and the mode ends at 2. Requested 7 is kept even
        // when the driver reports 2.
        int32_t requestedSpeakerMode;
        int32_t driverSpeakerMode;
        // In the three failure fields 0 lets the call succeed; another value is the result the
        // engine gives back for it.
        AudioResult speakerFailure;
        AudioResult formatFailure;
        AudioResult initFailure;
        int32_t expectedOutput;
        int32_t expectedSpeakerMode;
        size_t warnings;
        size_t errors;
    } cases[] = {
        {"no driver: no-sound output", 0, 2, 2, 0, 0, 0, kAudioOutputNoSound, 2, 0, 0},
        {"mode 7 stays above the driver", 1, 7, 2, 0, 0, 0, kAudioOutputCapture, 7, 0, 0},
        {"a higher mode drops to the driver's", 1, 5, 3, 0, 0, 0, kAudioOutputCapture, 3, 0, 0},
        {"a refused mode falls back to stereo", 1, 5, 6, kAudioErrInvalidParam, 0, 0, kAudioOutputCapture, 2, 1, 0},
        {"a refused rate is set again at the current one", 1, 2, 2, 0, kAudioErrInvalidParam, 0, kAudioOutputCapture, 2, 0, 0},
        {"a failed start retries on the no-sound output", 1, 2, 2, 0, 0, kAudioErrOutputInit, kAudioOutputNoSound, 2, 0, 1},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        manager.reset();
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
        manager->speakerMode = c.requestedSpeakerMode;
        // 44100 differs from the engine's own 48000, so the rate read back shows whether the
        // requested format was taken.
        manager->sampleRate = 44100;
        AudioEngineTestControls& controls = GetAudioEngineTestControls();
        // Clears what the case before injected. This has to come before the fields below are
        // filled and before StartOnCapture, which adds the output choice and the driver count.
        controls = {};
        controls.driverSpeakerMode = c.driverSpeakerMode;
        controls.failSpeakerMode = c.speakerFailure;
        controls.failSoftwareFormat = c.formatFailure;
        controls.failInit = c.initFailure;
        // The start counts as successful in the fallback cases too, since a system exists
        // afterwards, even if it is the no-sound one.
        ASSERT_TRUE(StartOnCapture(c.drivers)) << c.what;
        EXPECT_EQ(Output(), c.expectedOutput) << c.what;
        int32_t mode = -1;
        manager->GetEngineSystem()->getSpeakerMode(&mode);
        EXPECT_EQ(mode, c.expectedSpeakerMode) << c.what;
        int32_t rate = 0;
        manager->GetEngineSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
        // A refused format leaves 48000. Falling back to the no-sound output does not lose the
        // request: 44100 still holds there.
        EXPECT_EQ(rate, c.formatFailure != 0 ? 48000 : 44100) << c.what;
        EXPECT_EQ(WarningCount(), c.warnings) << c.what;
        EXPECT_EQ(ErrorCount(), c.errors) << c.what;
    }
}

// These failures have no fallback. The test checks that nothing half-built stays reachable and
// that a later attempt is refused even when the engine would work.
TEST_F(AudioManagerTest, AFailedStartDisablesAudioForGoodAndLeavesNoEngine)
{
    struct Case
    {
        const char* what;
        AudioResult formatFailure;
        // Counts the channel groups that may still be made before one fails: 0 fails the first, 3
        // lets three through and fails the fourth, and -1 injects no failure.
        int32_t groupFailureAfter;
        const char* lastError;
    } cases[] = {
        {"configuration", kAudioErrFormat, -1, nullptr},
        {"the first channel group", 0, 0, nullptr},
        {"the last channel group", 0, 3, nullptr},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        manager.reset();
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
        GetAudioEngineTestControls() = {};
        GetAudioEngineTestControls().failSoftwareFormat = c.formatFailure;
        GetAudioEngineTestControls().failChannelGroupAfter = c.groupFailureAfter;
        EXPECT_FALSE(StartOnCapture()) << c.what;
        EXPECT_TRUE(manager->IsAudioDisabled()) << c.what;
        // In the last case three groups had already been made, yet the getters return null, so a
        // failed start must clear pointers it had set.
        EXPECT_EQ(manager->GetListenerVolumeGroup(), nullptr);
        EXPECT_EQ(manager->GetMasterGroup(), nullptr);
        EXPECT_GE(ErrorCount(), 1u);
        if (c.formatFailure != 0)
        {
            EXPECT_EQ(manager->GetLastStartupError(), c.formatFailure);
        }
        // The injected failure is taken away first, so the refusal below can come only from the
        // disabled state and not from the engine.
        GetAudioEngineTestControls() = {};
        GetAudioEngineTestControls().autoIsCapture = true;
        EXPECT_FALSE(manager->StartEngine()) << "refused for the rest of the run";
        // Calls without an engine must be harmless. The 0.3 is not taken: GetVolume still gives
        // kAudioUnitLevel afterwards, and both clock and time read 0.
        manager->SetVolume(0.3f);
        manager->Update();
        EXPECT_EQ(manager->GetDSPClock(), 0u);
        EXPECT_EQ(manager->GetDSPTime(), 0.0);
        EXPECT_EQ(manager->GetVolume(), kAudioUnitLevel);
    }
}

// The stored flag stops the start before any engine call. That is different from a failed start:
// no error is logged.
TEST_F(AudioManagerTest, StoredAudioDisabledNeverMakesAnEngine)
{
    manager->audioDisabled = true;
    GetAudioEngineTestControls().failCreate = kAudioErrMemory;   // would show an attempt as an error
    LogCapture log;
    manager->WakeAfterLoad(0);
    EXPECT_EQ(manager->GetEngineSystem(), nullptr);
    EXPECT_EQ(ErrorCount(), 0u);
    // Filled with non-zero numbers so that the zeros read below are seen to be written by
    // GetConfiguration and not left over.
    AudioConfiguration configuration{2, 512, 44100, 16, 64};
    EXPECT_FALSE(manager->SetConfiguration(configuration));
    manager->GetConfiguration(configuration);
    EXPECT_EQ(configuration.speakerMode, 0);
    EXPECT_EQ(configuration.sampleRate, 0);
    EXPECT_EQ(manager->GetDSPClock(), 0u);
    EXPECT_EQ(manager->UpdatePauseState(), 0);
}

// Follows the two ways to change the output, new settings followed by a wake and SetConfiguration,
// and counts change notifications to tell a restart from a plain update.
TEST_F(AudioManagerTest, ChangedOutputSettingsRestartAndConfigurationRoundTrips)
{
    ASSERT_TRUE(StartOnCapture());
    // The counter is static because the event list takes a plain function pointer, so the lambda
    // cannot capture it. It is set to 0 on its own line because a static keeps its value if the
    // test runs twice in one process.
    static int notifications = 0;
    notifications = 0;
    auto count = [] { ++notifications; };
    GetEventCallbackLists().lists[kAudioConfigurationChangedEventList].Register(+count, nullptr);
    AudioSystem* system = manager->GetEngineSystem();
    manager->virtualEffectsFlag = false;
    manager->WakeAfterLoad(0);
    EXPECT_EQ(notifications, 0) << "the virtual-effects flag alone restarts nothing";
    // The flag is still taken over, only without a restart; the applied copy follows the setting.
    EXPECT_FALSE(manager->appliedVirtualEffects);
    manager->sampleRate = 32000;
    manager->WakeAfterLoad(0);
    EXPECT_EQ(notifications, 1);
    // A restart reuses the same system object, so pointers to the system stay good across it.
    // Objects made from the system do not share that promise.
    EXPECT_EQ(manager->GetEngineSystem(), system) << "the system object stays";
    AudioConfiguration configuration{};
    manager->GetConfiguration(configuration);
    EXPECT_EQ(configuration.sampleRate, 32000);
    EXPECT_EQ(configuration.realVoiceCount, 32);
    EXPECT_EQ(configuration.virtualVoiceCount, 512);
    // 300 is above the limit of 255 for real voices. The request succeeds all the same, and the
    // configuration read back holds the clamped 255.
    configuration.realVoiceCount = 300;
    configuration.dspBufferSize = 256;
    EXPECT_TRUE(manager->SetConfiguration(configuration));
    EXPECT_EQ(notifications, 2);
    manager->GetConfiguration(configuration);
    EXPECT_EQ(configuration.realVoiceCount, 255);
    EXPECT_EQ(configuration.dspBufferSize, 256);
    // An update that fails in the engine makes the whole configuration change report false. The
    // control is put back to 0 so that it does not reach later calls.
    GetAudioEngineTestControls().failUpdate = kAudioErrOutputFailed;
    EXPECT_FALSE(manager->SetConfiguration(configuration));
    GetAudioEngineTestControls().failUpdate = 0;
    // The list is global and would keep calling the counter in later tests.
    GetEventCallbackLists().lists[kAudioConfigurationChangedEventList].Unregister(+count, nullptr);
}

// Listener pause and system pause overlap here. Two blocks play, one passes with only the listener
// paused, one with both, one with only the system, and one more plays: six blocks mixed, three
// paused, so the time ends at three.
TEST_F(AudioManagerTest, PausedSamplesCountOnceAndTheDspTimeStandsStill)
{
    ASSERT_TRUE(StartOnCapture());
    AudioSystem* system = manager->GetEngineSystem();
    uint32_t block = 0;
    system->getDSPBufferSize(&block, nullptr);
    int32_t rate = 0;
    system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    system->captureBlocks(2);
    manager->SetListenerPause(true);
    const double pausedAt = manager->GetDSPTime();
    EXPECT_DOUBLE_EQ(pausedAt, 2.0 * block / rate);
    system->captureBlocks(1);
    manager->SetSystemPause(true);
    system->captureBlocks(1);
    manager->SetListenerPause(false);
    // A second release must not count again; the system pause is still on, so the time stands
    // still through the next block as well.
    manager->SetListenerPause(false);   // unchanged: nothing
    system->captureBlocks(1);
    EXPECT_DOUBLE_EQ(manager->GetDSPTime(), pausedAt);
    manager->SetSystemPause(false);
    // The block during which both pauses were on is counted once. Adding up each pause by itself
    // would give four blocks instead of three.
    EXPECT_EQ(manager->pausedDspSamples, 3u * block);
    system->captureBlocks(1);
    EXPECT_DOUBLE_EQ(manager->GetDSPTime(), 3.0 * block / rate);

    struct Case
    {
        // The expected value is: system paused, or listener paused and the source not ignoring it.
        // Ignoring the listener pause never helps against a system pause.
        bool system, listener, ignores, paused;
    } cases[] = {{false, false, false, false}, {false, true, false, true}, {false, true, true, false},
                 {true, false, false, true},   {true, true, true, true},   {true, false, true, true}};
    for (const Case& c : cases)
    {
        manager->SetSystemPause(c.system);
        manager->SetListenerPause(c.listener);
        EXPECT_EQ(manager->IsSourcePaused(c.ignores), c.paused) << c.system << c.listener << c.ignores;
    }
}

// An emitter that records what the manager asks of it.
class TestEmitter : public AudioEmitterLink
{
public:
    void ReleaseEngineObjects() override { ++released; }
    void WakeAfterLoadAgain(int32_t mode) override { wokenMode = mode; }
    // Adds 1 for a forced update and 0 for an ordinary one, so unforced calls do not disturb the
    // count.
    void UpdateEffectActivity(bool force) override { effectsForced += force; }
    void ApplyPauseState() override { ++pauseApplied; }
    void UpdateAllChannels3D() override { ++updated3D; }
    void SetScheduledStart(uint64_t clock) override { start = clock; }
    void FixedUpdate() override {}
    void Update() override {}
    void RouteGroups() override { ++routed; }
    InstanceId OutputGroupId() const override { return outputGroup; }
    InstanceId outputGroup = 0;
    int routed = 0;
    // The wake mode starts at -1 because 0 is a mode the manager really passes, and the two must
    // be told apart.
    int released = 0, wokenMode = -1, effectsForced = 0, pauseApplied = 0, updated3D = 0;
    // Empty means that no start clock was handed over, which differs from a start at clock 0.
    std::optional<uint64_t> start;
};

// Checks how a scheduled time in seconds becomes a sample clock at 48000 samples a second, and
// that the sources then move from the waiting list to the playing list.
TEST_F(AudioManagerTest, ScheduledSourcesStartAtTheirClocks)
{
    ASSERT_TRUE(StartOnCapture());
    AudioSystem* system = manager->GetEngineSystem();
    system->captureBlocks(4);
    const uint64_t clock = manager->GetDSPClock();
    // A paused count other than 0 shows which times it is added to: a positive time of 2.0 gives
    // 100 + 96000 = 96100, while a negative time is a delay from the current clock, so -0.5 gives
    // the clock plus 24000.
    manager->pausedDspSamples = 100;
    struct Case
    {
        // Values too large for the clock end at the largest 64-bit number in both signs. Values
        // that are not finite get no start clock and are warned about, but their source still
        // starts.
        double time;
        std::optional<uint64_t> start;
        size_t warnings;
    } cases[] = {
        {kScheduleAtOnce, std::nullopt, 0},
        {2.0, 100 + 2 * 48000, 0},
        {-0.5, clock + 24000, 0},
        {1.0 / 3.0, 100 + 16000, 0},   // truncated
        {NAN, std::nullopt, 1},
        {INFINITY, std::nullopt, 1},
        {1e300, std::numeric_limits<uint64_t>::max(), 0},
        {-1e300, std::numeric_limits<uint64_t>::max(), 0},
    };
    // Sized once and never grown, because the manager keeps pointers to the elements and a
    // reallocation would leave them dangling.
    std::vector<TestEmitter> emitters(std::size(cases));
    for (size_t i = 0; i < emitters.size(); ++i)
        manager->ScheduleSource(&emitters[i], cases[i].time);
    LogCapture log;
    manager->StartScheduledSources();
    // One warning for NaN and one for infinity; the huge finite times are capped silently.
    EXPECT_EQ(WarningCount(), 2u);
    for (size_t i = 0; i < emitters.size(); ++i)
    {
        EXPECT_EQ(emitters[i].start, cases[i].start) << cases[i].time;
        EXPECT_EQ(emitters[i].scheduledStartSet, cases[i].start.has_value());
        // Position and pause state are brought up to date once for every source, also for those
        // that got no start clock.
        EXPECT_EQ(emitters[i].updated3D, 1);
        EXPECT_EQ(emitters[i].pauseApplied, 1);
    }
    // All moved to the playing list: a restart wakes them, a pause reaches them.
    manager->SetSystemPause(true);
    for (const TestEmitter& e : emitters)
        EXPECT_EQ(e.pauseApplied, 2);
    manager->StartScheduledSources();
    // A restart releases what an emitter holds in the engine and then wakes it with mode 0, so
    // that it can build its objects again.
    manager->RestartEngine();
    for (const TestEmitter& e : emitters)
    {
        EXPECT_EQ(e.released, 1);
        EXPECT_EQ(e.wokenMode, 0);
    }
    // Flipping the flag makes the next wake force an effect update. The count is exactly 1, so the
    // restart before it forced none.
    manager->virtualEffectsFlag = !manager->virtualEffectsFlag;
    manager->WakeAfterLoad(0);
    for (const TestEmitter& e : emitters)
        EXPECT_EQ(e.effectsForced, 1);
    // The vector dies at the end of this test and the manager only in TearDown, so the links are
    // taken out here.
    for (TestEmitter& e : emitters)
        manager->RemoveSource(&e);
}

// A mixer group asset: the manager asks it for its owning mixer.
class TestMixerGroup : public Probe, public AudioMixerGroupLink
{
public:
    TestMixerGroup() : Probe(MemoryCategory::Default, 0) {}
    InstanceId OwnerMixerId() const override { return owner; }
    InstanceId owner = 0;
};

class TestMixer : public AudioMixerLink
{
public:
    void ReleaseEngineGraph() override { ++graphsReleased; }
    void Advance(float) override {}
    bool UsesUnscaledTime() const override { return false; }
    InstanceId OutputGroupId() const override { return outputGroup; }
    void ReleaseRuntime() override { ++runtimesReleased; }
    InstanceId outputGroup = 0;
    int graphsReleased = 0, runtimesReleased = 0;
};

// An emitter or mixer names its output by instance id only. The manager has to find the object,
// see whether it is a mixer group, and compare that group's owner with the mixer given.
TEST_F(AudioManagerTest, MixerChangesRerouteAndUnloadOnlyWhatFeedsTheMixer)
{
    RegisterProbeClasses();
    Probe* mixerA = NewProbe();
    Probe* mixerB = NewProbe();
    TestMixerGroup groupOfA, groupOfB;
    // Each group has a different owner, so a match on just being a mixer group would wrongly pick
    // the second entry as well.
    groupOfA.owner = mixerA->GetInstanceId();
    groupOfB.owner = mixerB->GetInstanceId();
    // The groups live on the stack and are registered by hand, which makes them findable by their
    // instance id.
    RegisterNewObject(&groupOfA);
    RegisterNewObject(&groupOfB);
    Probe* notAGroup = NewProbe();

    // Emitters and mixers into A's group, B's group, an object that is no
    // group, and no group at all.
    const InstanceId outputs[] = {groupOfA.GetInstanceId(), groupOfB.GetInstanceId(), notAGroup->GetInstanceId(),
                                  0};
    std::vector<TestEmitter> emitters(std::size(outputs));
    std::vector<TestMixer> mixers(std::size(outputs));
    for (size_t i = 0; i < std::size(outputs); ++i)
    {
        emitters[i].outputGroup = mixers[i].outputGroup = outputs[i];
        manager->AddPlayingSource(&emitters[i]);
        manager->AddMixer(&mixers[i]);
    }
    manager->RerouteSourcesOfMixer(mixerA);
    manager->UnloadDependentMixers(mixerA);
    // Only the first entry leads to mixer A. The others fail for different reasons: another owner,
    // an object that is not a group, and id 0.
    const int expected[] = {1, 0, 0, 0};
    for (size_t i = 0; i < std::size(outputs); ++i)
    {
        EXPECT_EQ(emitters[i].routed, expected[i]) << i;
        EXPECT_EQ(mixers[i].runtimesReleased, expected[i]) << i;
    }
    // Without a mixer every playing emitter is re-routed.
    manager->RerouteSourcesOfMixer(nullptr);
    // Null skips the filter, so the counts become 2, 1, 1 and 1; the entry with id 0 is included.
    for (size_t i = 0; i < std::size(outputs); ++i)
        EXPECT_EQ(emitters[i].routed, expected[i] + 1) << i;

    // Shuts down while the emitters, mixers and groups still exist. After that the stack groups
    // are only unregistered, while the probes from NewProbe are destroyed.
    manager->Shutdown();
    UnregisterObject(&groupOfA);
    UnregisterObject(&groupOfB);
    DestroySceneObject(mixerA);
    DestroySceneObject(mixerB);
    DestroySceneObject(notAGroup);
}

// A clip holding an engine sound.
class TestClip : public Probe, public AudioClipLink
{
public:
    TestClip() : Probe(MemoryCategory::Default, 0) {}
    void UnloadEngineSound() override { trace.push_back("unload"); }
    void LeaveStreamList() override { trace.push_back("leave streams"); }
    SceneObject& ClipObject() override { return *this; }
    // Kept as a list of steps and not as counters, because the order of the two calls is what the
    // restart test checks.
    std::vector<std::string> trace;
};

// A script component's filter: the listener releases and re-attaches its DSP,
// as the listener does for the filters of its entity.
class TestScriptFilter : public AudioScriptFilterLink
{
public:
    AudioDsp* GetFilterDsp() override { return dsp; }
    bool IsComponentEnabled() override { return enabled; }
    // Called again after a restart, when it makes a new DSP that knows nothing of the old one's
    // bypass. Bringing that state back is the manager's job.
    void Make(AudioSystem* system)
    {
        AudioDspDescription description;
        std::memcpy(description.name, "script filter", 13);
        ASSERT_EQ(system->createDSP(&description, &dsp), kAudioOk);
        // The user data is the link from a DSP to its record. A filter without it gives the
        // manager no place to keep the bypass over the restart.
        if (withRecord)
            dsp->setUserData(&record);
    }
    AudioDsp* dsp = nullptr;
    AudioDspUserRecord record;
    bool withRecord = true;
    bool enabled = true;
};

class TestListener : public AudioListenerLink
{
public:
    // The pointer is set to null along with the release, so nothing can use the old DSP before
    // ReattachFilters makes the next one.
    void ReleaseFilterDsps() override
    {
        for (TestScriptFilter* filter : filters)
        {
            filter->dsp->release();
            filter->dsp = nullptr;
        }
    }
    // Uses the system pointer saved before the restart, which works because a restart keeps the
    // system object.
    void ReattachFilters() override
    {
        for (TestScriptFilter* filter : filters)
            filter->Make(system);
    }
    void FixedUpdate() override {}
    void Update() override {}
    std::vector<TestScriptFilter*> filters;
    AudioSystem* system = nullptr;
};

// The listener destroys and remakes the filters' DSPs in the middle of the restart, so the manager
// has to read the bypass before and set it after.
TEST_F(AudioManagerTest, ARestartUnloadsClipsAndKeepsTheScriptFiltersBypass)
{
    ASSERT_TRUE(StartOnCapture());
    RegisterProbeClasses();
    TestClip clip;
    RegisterNewObject(&clip);
    manager->AddClip(&clip);

    // Bypass before the restart, record kept, component enabled -> bypass after.
    struct Case
    {
        // With a record, the state after equals the state before, whatever the component says.
        // Without one, the state before is lost and the result is the opposite of enabled.
        bool bypass, withRecord, enabled, after;
    } cases[] = {
        {true, true, true, true},
        {false, true, false, false},
        {true, false, true, false},   // no record: bypassed while the component is off
        {false, false, false, true},
    };
    std::vector<TestScriptFilter> filters(std::size(cases));
    TestListener listener;
    listener.system = manager->GetEngineSystem();
    for (size_t i = 0; i < filters.size(); ++i)
    {
        // Set before Make, because Make reads withRecord when it decides whether to attach the
        // record.
        filters[i].withRecord = cases[i].withRecord;
        filters[i].enabled = cases[i].enabled;
        filters[i].Make(manager->GetEngineSystem());
        filters[i].dsp->setBypass(cases[i].bypass);
        listener.filters.push_back(&filters[i]);
        manager->AddScriptFilter(&filters[i]);
    }
    manager->AddListener(&listener);

    manager->RestartEngine();
    ASSERT_NE(manager->GetEngineSystem(), nullptr);
    // The sound is unloaded first and the clip leaves the stream list second.
    EXPECT_EQ(clip.trace, (std::vector<std::string>{"unload", "leave streams"}));
    for (size_t i = 0; i < filters.size(); ++i)
    {
        ASSERT_NE(filters[i].dsp, nullptr);
        // Starts at the opposite of the expected value, so a getBypass that wrote nothing would
        // fail the check.
        bool bypass = !cases[i].after;
        filters[i].dsp->getBypass(&bypass);
        EXPECT_EQ(bypass, cases[i].after) << i;
        if (cases[i].withRecord)
        {
            // The record holds the bypass from before the restart, which shows where the manager
            // kept it.
            EXPECT_EQ(filters[i].record.bypass, cases[i].bypass) << i;
        }
    }
    // The clip, listener and filters are locals that the manager still points to, so it lets go of
    // them here.
    manager->Shutdown();
    UnregisterObject(&clip);
}

// The callback marks a change and notifies again from inside the notification. Calls one and two
// run, the third nested attempt is stopped with one error, and so the recursion ends.
TEST_F(AudioManagerTest, NestedNotificationsStopAtTheThird)
{
    static AudioManager* target = nullptr;
    static int calls = 0;
    target = &*manager;
    calls = 0;
    auto again = [] {
        ++calls;
        // The mark has to be set again on every round, because a notification with nothing pending
        // does nothing.
        target->MarkNotificationPending(false);
        target->NotifyConfigurationChanged();
    };
    GetEventCallbackLists().lists[kAudioConfigurationChangedEventList].Register(+again, nullptr);
    LogCapture log;
    manager->NotifyConfigurationChanged();
    EXPECT_EQ(calls, 0) << "nothing pending";
    manager->MarkNotificationPending(true);
    manager->NotifyConfigurationChanged();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ErrorCount(), 1u);
    GetEventCallbackLists().lists[kAudioConfigurationChangedEventList].Unregister(+again, nullptr);
}

// First the callback is called directly, then events are raised on a running engine, where they
// wait until the manager's Update.
TEST_F(AudioManagerTest, SystemEventsOfTheEngine)
{
    // A bad connection event is accepted when its data pointer is null and refused when it carries
    // data. Another event type with the same data passes.
    EXPECT_EQ(OnEngineSystemEvent(nullptr, kAudioSystemBadDspConnection, nullptr, nullptr), kAudioOk);
    int data = 1;
    EXPECT_EQ(OnEngineSystemEvent(nullptr, kAudioSystemBadDspConnection, nullptr, &data), kAudioErrInvalidParam);
    EXPECT_EQ(OnEngineSystemEvent(nullptr, 3, nullptr, &data), kAudioOk);

    ASSERT_TRUE(StartOnCapture());
    static int notifications = 0;
    notifications = 0;
    auto count = [] { ++notifications; };
    GetEventCallbackLists().lists[kAudioConfigurationChangedEventList].Register(+count, nullptr);
    LogCapture log;
    // No stored device: the default driver is selected again and the change
    // is notified, without a restart.
    RaiseAudioSystemEvent(manager->GetEngineSystem(), kAudioSystemDeviceListChanged, nullptr, nullptr);
    // Raising the event only queues it; the notification comes from the Update on the next line.
    EXPECT_EQ(notifications, 0);
    manager->Update();
    EXPECT_EQ(WarningCount(), 0u);
    EXPECT_EQ(notifications, 1);
    // The engine's update delivers the event: the stored device is not found,
    // so a restart is requested, and the same manager update carries it out.
    manager->outputDevice[0] = 0x7F;
    RaiseAudioSystemEvent(manager->GetEngineSystem(), kAudioSystemDeviceListChanged, nullptr, nullptr);
    manager->Update();
    EXPECT_EQ(WarningCount(), 1u);
    EXPECT_EQ(notifications, 2);
    // A further update must stay quiet, or the restart request would repeat on every frame.
    manager->Update();
    EXPECT_EQ(notifications, 2);
    GetAudioEngineTestControls().driverCount = 0;
    RaiseAudioSystemEvent(manager->GetEngineSystem(), kAudioSystemDeviceListChanged, nullptr, nullptr);
    // Two updates, so that a notification put off to the following one would be noticed as well.
    manager->Update();
    manager->Update();
    EXPECT_EQ(notifications, 2) << "no driver: nothing to re-select";
    GetEventCallbackLists().lists[kAudioConfigurationChangedEventList].Unregister(+count, nullptr);
}

TEST_F(AudioManagerTest, OutputDriversAreSelectedByTheirIdentifier)
{
    uint8_t none[16] = {};
    // Without an engine even the request for the default driver is refused.
    EXPECT_FALSE(manager->SetOutputDriverByGuid(none)) << "no engine";
    ASSERT_TRUE(StartOnCapture(3));
    AudioSystem* system = manager->GetEngineSystem();
    // The two known identifiers are read from the engine below; the unknown one differs from zero
    // in its first byte and belongs to no driver.
    uint8_t second[16] = {}, third[16] = {}, unknown[16] = {0x7F};
    ASSERT_EQ(system->getDriverInfo(1, nullptr, 0, second), kAudioOk);
    ASSERT_EQ(system->getDriverInfo(2, nullptr, 0, third), kAudioOk);
    auto driver = [&] {
        int32_t index = -1;
        system->getDriver(&index);
        return index;
    };
    // Tells whether a change is pending by registering a counter, notifying once and taking the
    // counter out. It also uses up the pending mark, so a second call without a new change gives
    // 0.
    auto notified = [&] {
        static int calls;
        calls = 0;
        auto count = [] { ++calls; };
        GetEventCallbackLists().lists[kAudioConfigurationChangedEventList].Register(+count, nullptr);
        manager->NotifyConfigurationChanged();
        GetEventCallbackLists().lists[kAudioConfigurationChangedEventList].Unregister(+count, nullptr);
        return calls;
    };

    EXPECT_TRUE(manager->SetOutputDriverByGuid(third));
    EXPECT_EQ(driver(), 2);
    EXPECT_EQ(std::memcmp(manager->outputDevice, third, 16), 0);
    EXPECT_EQ(notified(), 1);
    // Selecting the current driver again is a success but no change, so no notification is left
    // pending.
    EXPECT_TRUE(manager->SetOutputDriverByGuid(third)) << "already the current driver";
    EXPECT_EQ(notified(), 0);
    // An unknown identifier changes nothing: driver 2 stays selected.
    EXPECT_FALSE(manager->SetOutputDriverByGuid(unknown));
    EXPECT_EQ(driver(), 2);

    // The engine brought the old driver back: it is selected again and the
    // identifier is not stored.
    GetAudioEngineTestControls().failSetDriver = kAudioErrOutputDriverRestored;
    {
        LogCapture log;
        EXPECT_FALSE(manager->SetOutputDriverByGuid(second));
    }
    EXPECT_EQ(driver(), 2);
    // The stored identifier still names the third driver and so agrees with the one in use, which
    // matters for the next search after a device list change.
    EXPECT_EQ(std::memcmp(manager->outputDevice, third, 16), 0);
    EXPECT_EQ(notified(), 0);

    // Null and the all-zero identifier both go back to the default driver.
    for (const uint8_t* reset : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(none)})
    {
        // Goes to driver 2 first, so that both rounds make a real change back to driver 0 and have
        // a stored identifier to clear.
        manager->SetOutputDriverByGuid(third);
        EXPECT_TRUE(manager->SetOutputDriverByGuid(reset));
        EXPECT_EQ(driver(), 0);
        EXPECT_EQ(std::memcmp(manager->outputDevice, none, 16), 0);
    }
}

// The callbacks handed to the engine are called directly here, so no engine is started.
TEST_F(AudioManagerTest, EngineCallbacksUseTheAudioCategoriesAndTheFileSystem)
{
    struct
    {
        uint32_t type;
        // The value 0x10004 must land in the same category as 4, so an unrelated high bit may not
        // hide the low ones. Types 0 and 16 match no entry and fall to 30.
        int32_t category;
    } table[] = {{1, 31}, {2, 31}, {4, 32}, {8, 33}, {0, 30}, {16, 30}, {0x10004, 32}};
    for (const auto& row : table)
        EXPECT_EQ(static_cast<int32_t>(EngineMemoryCategory(row.type)), row.category) << row.type;
    void* block = EngineAlloc(100, 4, "test");
    ASSERT_NE(block, nullptr);
    // The block must be aligned to 16 bytes even though the callback gets no alignment argument.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // Growing from 100 to 1000 bytes may move the block, so the old pointer is replaced. The same
    // type is passed to all three calls.
    block = EngineRealloc(block, 1000, 4, "test");
    ASSERT_NE(block, nullptr);
    EngineFree(block, 4, "test");

    // The file callbacks go through the engine's file system, so it must exist before the first
    // open and is destroyed after the last handle is closed.
    CreateFileSystem();
    TempDir dir;
    // The stream is a temporary and closes at the end of this statement, so the ten bytes are
    // written before the file is opened below.
    std::ofstream(dir / "f.bin", std::ios::binary) << "0123456789";
    uint32_t size = 0;
    void* handle = nullptr;
    EXPECT_EQ(EngineFileOpen((dir / "missing").c_str(), 0, &size, &handle, nullptr), kAudioErrFileNotFound);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(EngineFileOpen((dir / "f.bin").c_str(), 0, &size, &handle, nullptr), kAudioOk);
    EXPECT_EQ(size, 10u);
    char buffer[16] = {};
    uint32_t got = 0;
    EXPECT_EQ(EngineFileSeek(handle, 6, nullptr), kAudioOk);
    // From position 6 of 10 only four bytes remain, so asking for 8 returns the end-of-file result
    // together with the four bytes and their count.
    EXPECT_EQ(EngineFileRead(handle, buffer, 8, &got, nullptr), kAudioErrFileEndOfFile);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // Null handles are refused with a result instead of being used; read and seek give the
    // internal error, close gives the bad-file one.
    EXPECT_EQ(EngineFileRead(nullptr, buffer, 8, &got, nullptr), kAudioErrInternal);
    EXPECT_EQ(EngineFileSeek(nullptr, 0, nullptr), kAudioErrInternal);
    EXPECT_EQ(EngineFileClose(nullptr, nullptr), kAudioErrFileBad);
    EXPECT_EQ(EngineFileClose(handle, nullptr), kAudioOk);
    DestroyFileSystem();
}

// CheckAudioResult passes its result through, so a call can be wrapped without losing it. A
// success logs nothing.
TEST_F(AudioManagerTest, ResultChecksLogOnceAndKeepTheResult)
{
    LogCapture log;
    EXPECT_EQ(CheckAudioResult(kAudioOk, "a.cpp", 3, "x()"), kAudioOk);
    EXPECT_TRUE(LogCapture::Records().empty());
    EXPECT_EQ(CheckAudioResult(kAudioErrFormat, "a.cpp", 3, "x()"), kAudioErrFormat);
    // Must stop the test on failure, because the next line takes the first record.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const LogCapture::Record& record = LogCapture::Records()[0];
    EXPECT_EQ(record.mode, 1u);
    EXPECT_EQ(record.context, nullptr);
    EXPECT_NE(record.message.find("a.cpp"), std::string::npos);
    EXPECT_NE(record.message.find("x()"), std::string::npos);
    EXPECT_NE(record.message.find(AudioEngineErrorText(kAudioErrFormat)), std::string::npos);
    // CheckStartupResult turns a result into yes or no and remembers the failure, so that its code
    // and text can be asked for afterwards.
    EXPECT_TRUE(manager->CheckStartupResult(kAudioOk, "step"));
    EXPECT_FALSE(manager->CheckStartupResult(kAudioErrOutputInit, "step"));
    EXPECT_EQ(manager->GetLastStartupError(), kAudioErrOutputInit);
    EXPECT_STREQ(manager->GetLastStartupErrorText().c_str(), AudioEngineErrorText(kAudioErrOutputInit));
}

} // namespace

namespace
{
// Builds a small DSP graph around the master group's head and checks that the reverb units change
// their place while the other inputs stay where they were.
TEST_F(AudioManagerTest, RelinkMovesTheReverbUnitsBelowTheMastersFirstInput)
{
    ASSERT_TRUE(StartOnCapture());
    AudioSystem* system = manager->GetEngineSystem();
    // The units are made alike and differ only in name, so the name is what decides which of them
    // are moved.
    auto unit = [&](const char* name) {
        AudioDspDescription description;
        std::strncpy(description.name, name, sizeof description.name - 1);
        AudioDsp* dsp = nullptr;
        EXPECT_EQ(system->createDSP(&description, &dsp), kAudioOk);
        return dsp;
    };
    AudioDsp* head = nullptr;
    ASSERT_EQ(manager->GetMasterGroup()->getDSPHead(&head), kAudioOk);
    // Without the units around the head the relink stops quietly.
    LogCapture log;
    manager->RelinkEngineReverbUnit();
    EXPECT_EQ(ErrorCount(), 0u);

    AudioDsp* output = unit("output");
    AudioDsp* first = unit("first");
    AudioDsp* target = unit("target");
    AudioDsp* reverbA = unit("rvb a");
    AudioDsp* other = unit("other");
    AudioDsp* reverbB = unit("rvb b");
    // The head becomes the first input of the output unit, followed by a reverb, an unrelated unit
    // and another reverb.
    ASSERT_EQ(output->addInput(head, nullptr), kAudioOk);
    for (AudioDsp* input : {reverbA, other, reverbB})
        ASSERT_EQ(output->addInput(input, nullptr), kAudioOk);
    // Makes the chain that is followed downwards: first is the head's first input, and target is
    // the first input of first.
    ASSERT_EQ(head->addInput(first, nullptr), kAudioOk);
    ASSERT_EQ(first->addInput(target, nullptr), kAudioOk);
    manager->RelinkEngineReverbUnit();
    // Lists the inputs by index, because their order is part of what is checked.
    auto inputs = [](AudioDsp* dsp) {
        int32_t count = 0;
        dsp->getNumInputs(&count);
        std::vector<AudioDsp*> out;
        for (int32_t i = 0; i < count; ++i)
        {
            AudioDsp* input = nullptr;
            dsp->getInput(i, &input, nullptr);
            out.push_back(input);
        }
        return out;
    };
    EXPECT_EQ(inputs(output), (std::vector<AudioDsp*>{head, other}));
    // The reverbs arrive in reverse order, B before A, which fits a walk from the last input to
    // the first. Such a walk can take inputs out without shifting those still to be visited.
    EXPECT_EQ(inputs(target), (std::vector<AudioDsp*>{reverbB, reverbA}));
    EXPECT_EQ(ErrorCount(), 0u);
    // The head belongs to the master group and is not released here, so it is cut loose from the
    // test's units before they go.
    first->disconnectAll(false, true);
    head->disconnectAll(false, true);
    for (AudioDsp* dsp : {output, first, target, reverbA, other, reverbB})
        dsp->release();
}
} // namespace
