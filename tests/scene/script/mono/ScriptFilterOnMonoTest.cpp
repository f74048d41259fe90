// A script component whose script filters audio, over Mono: the audio
// manager runs on the capture output, the component's script filter sits in
// the listener group's chain and a constant tone plays into that group, so
// what the script did is heard in the engine's output blocks.

#include "MonoScriptFixture.h"

#include "app/ModuleInterfaces.h"
#include "audio/components/ScriptFilter.h"
#include "audio/engine/AudioManager.h"
#include "audio/engine/ScriptSampleBuffers.h"
#include "audio/module/AudioModule.h"
#include "core/containers/EventCallbackLists.h"
#include "object/managed/ScriptArrays.h"
#include "core/sync/ThreadIdentity.h"
#include "object/managed/ScriptThreads.h"
#include "platform/audio/AudioEngine.h"

#include <optional>
#include <thread>

namespace
{
// Mixes audio without waiting on a device: blocks are pulled on request and the script is judged
// by one captured sample, 0.25 when the tone passed untouched and 0.5 when the script doubled it.
// SetUp builds the audio manager and its module before the scripted component, and TearDown
// removes the component first and the Mono fixture last. FilterInListenerGroup wires filter and
// tone, HeardBlock mixes, and Static reads the script's own counters to confirm what was heard.
constexpr float kTone = 0.25f;

class ScriptFilterOnMono : public MonoScriptFixture
{
protected:
    void SetUp() override
    {
        MonoScriptFixture::SetUp();
        // Without a running Mono nothing below is created, which is why TearDown tests each piece
        // before removing it.
        if (!started || IsSkipped())
            return;
        // As the player at start-up: the mixer attaches only other threads.
        SetMainThreadId(CurrentThreadId());
        filterClass = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("AudioFilterScript"));
        ASSERT_NE(filterClass, nullptr);
        GetAudioEngineTestControls() = {};
        // The controls have to be in place before the audio manager is constructed; the reset
        // above drops whatever an earlier test left.
        GetAudioEngineTestControls().autoIsCapture = true;
        GetAudioEngineTestControls().driverCount = 1;
        audio.emplace(MemoryCategory::Default, 0);
        audio->Reset();
        audio->WakeAfterLoad(0);
        ASSERT_NE(audio->GetEngineSystem(), nullptr);
        system = audio->GetEngineSystem();
        CreateAudioModule();
        ASSERT_NE(GetAudioModule(), nullptr);

        filtered = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        filtered->SetName("filtered");
        filtered->Activate();
        filterScript = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        filtered->AddComponent(filterScript);
        filterScript->SetScriptClass(filterClass, nullptr);
        ASSERT_TRUE(filterScript->IsInstanceAlive());
    }
    void TearDown() override
    {
        // A non-null tone means FilterInListenerGroup got as far as creating it; the channel
        // playing it is stopped before the unit is released.
        if (tone != nullptr)
        {
            channel.stop();
            tone->release();
        }
        // The entity goes while the audio manager still lives, because the component's filter may
        // still sit in the listener group's chain.
        if (filtered)
            DestroySceneObject(filtered);
        if (GetAudioModule())
            DestroyAudioModule();
        if (audio)
            audio->Shutdown();
        audio.reset();
        GetAudioEngineTestControls() = {};
        MonoScriptFixture::TearDown();
    }

    // Calls a static script method without parameters and unboxes its result: the value lies
    // directly behind the object header, so the method named here must return a 32-bit int.
    int Static(const char* name)
    {
        ScriptObject* boxed = ScriptCallContext(FindScriptMethod(filterClass, name, 0)).Invoke();
        int value = 0;
        std::memcpy(&value, reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
        return value;
    }
    void SetThrow(bool value)
    {
        // The lookup includes the parameter count, here 1, and the argument is pushed before the
        // call. The setting lasts until it is changed, so a test has to clear it again.
        ScriptCallContext context(FindScriptMethod(filterClass, "SetThrow", 1));
        context.PushBool(value);
        context.Invoke();
    }
    // Puts the script's filter at the head of the listener group and plays
    // the tone into the group.
    AudioDsp* FilterInListenerGroup()
    {
        AudioDsp* dsp = filterScript->GetAudioFilter();
        EXPECT_NE(dsp, nullptr);
        if (dsp == nullptr)
            return nullptr;
        EXPECT_EQ(audio->GetListenerGroup()->addDSP(dsp, 0), kAudioOk);
        AudioDspDescription source;
        // The lambda captures nothing, so it can serve as a plain callback. The output is
        // interleaved, hence frames times channels: 512 stereo frames would be 1024 samples to
        // fill.
        source.read = [](AudioDspState*, float*, float* out, uint32_t length, int32_t, int32_t channels) {
            for (uint32_t i = 0; i < length * uint32_t(channels); ++i)
                out[i] = kTone;
            return kAudioOk;
        };
        EXPECT_EQ(system->createDSP(&source, &tone), kAudioOk);
        // Started paused, so that no block is mixed before the channel has been moved into the
        // listener group.
        EXPECT_EQ(system->playDSP(-1, tone, true, &channel), kAudioOk);
        EXPECT_EQ(channel.setChannelGroup(audio->GetListenerGroup()), kAudioOk);
        EXPECT_EQ(channel.setPaused(false), kAudioOk);
        return dsp;
    }
    // The last output sample of one more mixed block.
    float HeardBlock()
    {
        // Dropping earlier samples makes the last one belong to the block mixed next. With a
        // constant tone a single sample is enough to tell the cases apart.
        system->clearCaptured();
        EXPECT_EQ(system->captureBlocks(1), kAudioOk);
        return system->capturedSamples()[system->capturedSampleCount() - 1];
    }

    ScriptClass* filterClass = nullptr;
    // Optional, so that construction can wait until the test controls are set and destruction can
    // precede the Mono fixture's end.
    std::optional<AudioManager> audio;
    // Borrowed from the audio manager and not to be used after its shutdown.
    AudioSystem* system = nullptr;
    Entity* filtered = nullptr;
    ScriptComponent* filterScript = nullptr;
    AudioDsp* tone = nullptr;
    AudioChannel channel;
};

TEST_F(ScriptFilterOnMono, BlocksGoThroughTheScriptAndAreHeard)
{
    // A script filter starts bypassed; the audio module switches the bypass
    // with the component's enabled state.
    ScriptFilter* fresh = CreateScriptFilterFor(filterScript);
    ASSERT_NE(fresh, nullptr);
    bool bypass = false;
    fresh->GetEffect()->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    // This filter was made only to see its initial state; the one used from here on is the
    // component's own.
    DestroyScriptFilterObject(fresh);

    AudioDsp* dsp = FilterInListenerGroup();
    ASSERT_NE(dsp, nullptr);
    dsp->getBypass(&bypass);
    EXPECT_FALSE(bypass) << "the enabled component cleared it";
    EXPECT_FLOAT_EQ(HeardBlock(), kTone * 2.0f);
    uint32_t blockLength = 0;
    system->getDSPBufferSize(&blockLength, nullptr);
    // The script's length counts samples over both channels, not frames: a 1024-frame block would
    // be reported as 2048.
    EXPECT_EQ(Static("LastLength"), int(blockLength * 2)) << "a stereo block is exchanged whole";
    EXPECT_EQ(Static("LastChannels"), 2);
    ScriptSampleBuffers* buffers = audio->ExistingScriptSampleBuffers();
    ASSERT_NE(buffers, nullptr);
    EXPECT_GE(buffers->FilterArrayCapacity(), blockLength * 2);

    // A block that raised passes through; the next block is filtered again.
    SetThrow(true);
    // Read before the raising block is mixed. That block is counted as well as the good one after
    // it, hence the difference of 2 below.
    const int before = Static("Blocks");
    EXPECT_FLOAT_EQ(HeardBlock(), kTone);
    SetThrow(false);
    EXPECT_FLOAT_EQ(HeardBlock(), kTone * 2.0f);
    EXPECT_EQ(Static("Blocks"), before + 2);

    // Disabled: bypassed, the script is not called and the tone is unchanged.
    filterScript->SetEnabled(false);
    dsp->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    const int whileDisabled = Static("Blocks");
    EXPECT_FLOAT_EQ(HeardBlock(), kTone);
    EXPECT_EQ(Static("Blocks"), whileDisabled);
    filterScript->SetEnabled(true);
}

TEST_F(ScriptFilterOnMono, MixerThreadAttachesToTheScriptDomain)
{
    ASSERT_NE(FilterInListenerGroup(), nullptr);
    // Both switches happen before the first block, so the mixer meets a filter whose bypass was
    // set and cleared again.
    filterScript->SetEnabled(false);
    filterScript->SetEnabled(true);
    float heard = 0.0f;
    // Another thread mixes, as the output's own thread does.
    std::thread mixer([&] {
        system->clearCaptured();
        system->captureBlocks(2);
        heard = system->capturedSamples()[system->capturedSampleCount() - 1];
    });
    // Joining first makes the write to heard visible here and keeps the script calls below from
    // running beside the mixer.
    mixer.join();
    EXPECT_FLOAT_EQ(heard, kTone * 2.0f);
    EXPECT_EQ(Static("Blocks"), 2);
    EXPECT_EQ(GetCurrentScriptThread() != nullptr, true) << "the main thread stays attached";
}

TEST_F(ScriptFilterOnMono, SampleBuffersAreRemadeAfterADomainReloadAndKeepTheirCapacity)
{
    // Asking for the filter is enough to bring the sample buffers into being; no block is mixed in
    // this test.
    ASSERT_NE(filterScript->GetAudioFilter(), nullptr);
    ScriptSampleBuffers* buffers = audio->ExistingScriptSampleBuffers();
    ASSERT_NE(buffers, nullptr);
    const int allocations = buffers->allocations;
    ScriptObject* clip = buffers->GetClipArray(100);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(GetScriptArrayLength(clip), 100u);
    EXPECT_EQ(GetScriptArrayLength(buffers->GetClipArray(5000)), kClipArrayCapacity) << "never beyond the capacity";
    // The same array object is handed out again with another length, so the clip obtained for 100
    // elements above has now grown too.
    EXPECT_EQ(buffers->GetClipArray(5000), clip) << "resized in place";
    const uint32_t capacity = buffers->FilterArrayCapacity();
    EXPECT_EQ(GetScriptArrayLength(buffers->GetFilterArray(capacity + 1)), capacity);

    // Fires the reload event alone, without reloading the domain. The buffers object stays the
    // same and allocates exactly once more.
    GetEventCallbackLists().lists[kScriptDomainReloadEventList].Invoke();
    EXPECT_EQ(audio->ExistingScriptSampleBuffers(), buffers);
    EXPECT_EQ(buffers->allocations, allocations + 1);
    EXPECT_NE(buffers->GetClipArray(10), nullptr);
}
} // namespace
