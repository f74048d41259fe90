/*
 * Runs plug-in audio effects through a real engine system and checks what the plug-in saw. A test
 * library shares one probe record with the tests: they write to it to choose how many definitions
 * are offered and which calls fail, and read back counts and arguments. AudioManager turns the
 * offered definitions into refs, a ref's wrapper holds the description given to the engine, and
 * CreateInstance makes an effect that holds a reference to the wrapper. Some tests go through the
 * engine's effect calls, others call the wrapper's callbacks directly to get past the engine's own
 * checks.
 */
#include "audio/engine/PluginEffects.h"

#include "audio/engine/AudioManager.h"
#include "core/memory/NewTagged.h"
#include "gfx/plugins/NativePlugins.h"
#include "library/EffectPluginProbe.h"
#include "object/ObjectTestSupport.h"
#include "platform/audio/AudioEngine.h"
#include "platform/windows/NativeLibrary.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{

// The static initializer runs once per process, so the library is loaded and its exports bound a
// single time and all tests share one probe. A null result is kept too, and SetUp then fails for
// every test.
EffectPluginProbe* LoadTestPlugin()
{
    static EffectPluginProbe* s_Probe = [] {
        String error;
        void* library = LoadNativeLibrary(GANNET_TEST_EFFECT_PLUGIN, error);
        EXPECT_NE(library, nullptr) << error.c_str();
        BindPluginExports(library);
        auto probe = reinterpret_cast<EffectPluginProbe* (*)()>(GetNativeLibraryExport(library, "TestEffectPluginProbe"));
        return probe ? probe() : nullptr;
    }();
    return s_Probe;
}

class PluginEffectsTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        probe = LoadTestPlugin();
        ASSERT_NE(probe, nullptr);
        *probe = {};
        // The probe outlives the test, so its counters are zeroed first. Five definitions are then
        // on offer; two share a name, which leaves four refs.
        probe->offered = 5;
        GetAudioEngineTestControls() = {};
        GetAudioEngineTestControls().autoIsCapture = true;
        GetAudioEngineTestControls().driverCount = 1;
        // The engine system is fetched after Reset and WakeAfterLoad have run, with the test
        // controls already in place so that this start-up sees them.
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
        manager->WakeAfterLoad(0);
        ASSERT_NE(manager->GetEngineSystem(), nullptr);
        system = manager->GetEngineSystem();
    }
    void TearDown() override
    {
        // SetUp can stop at a failed assertion before the manager exists, hence the check. The
        // manager is shut down and destroyed before the controls are cleared and the object system
        // goes.
        if (manager)
            manager->Shutdown();
        manager.reset();
        GetAudioEngineTestControls() = {};
        ObjectSystemTest::TearDown();
    }

    // Asking for the definitions also brings the list up to date with what the plug-in offers now,
    // so a ref found earlier may be gone after this call. An unknown name gives null.
    PluginEffectDefinitionRef* Find(const char* name)
    {
        uint32_t count = 0;
        PluginEffectDefinitionRef** refs = manager->GetEffectDefinitions(count);
        for (uint32_t i = 0; i < count; ++i)
            if (std::strcmp(refs[i]->Name(), name) == 0)
                return refs[i];
        return nullptr;
    }
    // Refs with an engine effect type are listed as "built-in" whatever their name, which tells
    // them apart from refs that came from a plug-in. The order is that of the manager's list.
    std::vector<std::string> Names()
    {
        uint32_t count = 0;
        PluginEffectDefinitionRef** refs = manager->GetEffectDefinitions(count);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i)
            names.push_back(refs[i]->engineEffectType != 0 ? "built-in" : refs[i]->Name());
        return names;
    }
    // A tone of constant value played through a group that holds the effect;
    // the first sample of the master output after two blocks.
    float HeardThrough(AudioDsp* effect, float level)
    {
        AudioChannelGroup* group = nullptr;
        EXPECT_EQ(system->createChannelGroup("under test", &group), kAudioOk);
        EXPECT_EQ(group->addDSP(effect, 0), kAudioOk);
        AudioDspDescription tone;
        // Samples are interleaved, so one block holds length * channels floats. The input is
        // ignored, as a source makes its own signal.
        tone.read = [](AudioDspState* state, float*, float* out, uint32_t length, int32_t, int32_t channels) {
            const float value = *static_cast<float*>(state->pluginData);
            for (uint32_t i = 0; i < length * uint32_t(channels); ++i)
                out[i] = value;
            return kAudioOk;
        };
        // This is the address of a by-value parameter. It stays valid because the source is
        // stopped and released before the function returns.
        tone.userData = &level;
        AudioDsp* source = nullptr;
        EXPECT_EQ(system->createDSP(&tone, &source), kAudioOk);
        AudioChannel channel;
        // The channel starts paused so that nothing is mixed before it has been moved into the
        // group with the effect; otherwise the tone could reach the output unchanged.
        EXPECT_EQ(system->playDSP(-1, source, true, &channel), kAudioOk);
        EXPECT_EQ(channel.setChannelGroup(group), kAudioOk);
        EXPECT_EQ(channel.setPaused(false), kAudioOk);
        system->clearCaptured();
        EXPECT_EQ(system->captureBlocks(2), kAudioOk);
        // Earlier output was cleared, so the buffer holds just these two blocks, and the second
        // sample from the end lies in the last of them.
        const float heard = system->capturedSamples()[system->capturedSampleCount() - 2];
        channel.stop();
        source->release();
        effect->remove();
        group->release();
        return heard;
    }

    EffectPluginProbe* probe = nullptr;
    std::optional<AudioManager> manager;
    AudioSystem* system = nullptr;
};

TEST_F(PluginEffectsTest, DefinitionsFollowTheLoadedPlugins)
{
    // Two definitions of one name make one ref.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Test Gain", "Test Bare", "Test Spatializer", "Test Side Chain"}));
    PluginEffectDefinitionRef* gain = Find("Test Gain");
    ASSERT_NE(gain, nullptr);
    const PluginEffectDefinition* wrapper = gain->Wrapper();
    EXPECT_EQ(std::string(wrapper->description.name), "Test Gain");
    ASSERT_EQ(wrapper->description.parameterCount, 1);
    const AudioDspParameterDescription& parameter = wrapper->engineParameters[0];
    EXPECT_EQ(std::string(parameter.name), "Gain");
    EXPECT_EQ(std::string(parameter.label), "x");
    EXPECT_EQ(parameter.minimum, 0.0f);
    EXPECT_EQ(parameter.maximum, 4.0f);
    EXPECT_EQ(parameter.defaultValue, 0.5f);
    EXPECT_EQ(std::string(parameter.description), "How loud the output is");
    EXPECT_NE(parameter.description, wrapper->parameters[0].description) << "the description is the wrapper's copy";
    EXPECT_EQ(Find("Test Bare")->Wrapper()->description.parameterCount, 0);

    // A built-in ref stays; refs nobody offers go, the last entry taking the place.
    PluginAudioEffectDefinition builtinDefinition = {};
    std::strcpy(builtinDefinition.name, "Built-in low-pass");
    auto* builtin = NewTagged<PluginEffectDefinitionRef>(MemoryCategory(26), builtinDefinition);
    // The non-zero type is what marks a ref as built in: it keeps the ref in the list when no
    // plug-in offers it, and makes CreateInstance ask the engine for its own effect.
    builtin->engineEffectType = kAudioDspLowPass;
    manager->effectDefinitions.PushBack(builtin);
    probe->offered = 2;
    // The first two definitions on offer share the name "Test Gain", so five refs shrink to two.
    // With none offered, the gain ref goes as well and the built-in one moves to index 0.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Test Gain", "built-in"}));
    probe->offered = 0;
    EXPECT_EQ(Names(), (std::vector<std::string>{"built-in"}));
    AudioDsp* lowPass = builtin->CreateInstance(system, nullptr, nullptr, nullptr);
    ASSERT_NE(lowPass, nullptr);
    char name[32] = {};
    lowPass->getInfo(name, nullptr);
    EXPECT_STRNE(name, "Built-in low-pass") << "a built-in type makes the engine's own effect";
    lowPass->release();

    manager->audioDisabled = true;
    // Starting from 7 shows that the call writes a zero count itself when audio is disabled, and
    // does not just return null.
    uint32_t count = 7;
    EXPECT_EQ(manager->GetEffectDefinitions(count), nullptr);
    EXPECT_EQ(count, 0u);
    manager->audioDisabled = false;
}

TEST_F(PluginEffectsTest, SpatializerIsFoundByItsExactName)
{
    EXPECT_EQ(manager->FindSpatializerDefinition(), nullptr) << "no name configured";
    EXPECT_FALSE(manager->HasSpatializerName());
    DynamicArray<PluginEffectDefinitionRef*> spatializers(MemoryCategory::Temporary);
    manager->GetSpatializerDefinitions(spatializers);
    ASSERT_EQ(spatializers.size(), 1u);
    EXPECT_STREQ(spatializers[0]->Name(), "Test Spatializer");
    // Neither a prefix of the name nor a longer name that begins with it may match. "Test Gain" is
    // an exact name, but of an effect that is no spatializer, so it is refused too.
    const struct
    {
        const char* name;
        bool found;
    } cases[] = {{"Test Spatializer", true}, {"Test Spatial", false}, {"Test Spatializer2", false},
                 {"Test Gain", false}};
    for (const auto& c : cases)
    {
        manager->spatializerName = c.name;
        EXPECT_TRUE(manager->HasSpatializerName());
        PluginEffectDefinitionRef* found = manager->FindSpatializerDefinition();
        EXPECT_EQ(found != nullptr, c.found) << c.name;
        if (found != nullptr)
        {
            EXPECT_EQ(found, spatializers[0]);
        }
    }
}

TEST_F(PluginEffectsTest, CallbacksReachThePluginWithTheInstanceState)
{
    PluginEffectDefinitionRef* gain = Find("Test Gain");
    ASSERT_NE(gain, nullptr);
    // The ref already holds the wrapper, so the count is compared with this starting value and not
    // with a fixed number.
    const int32_t references = PluginEffectReferenceCount(gain->Wrapper());
    int hostData = 0;
    // A non-null start value proves that CreateInstance writes null for an effect that is not a
    // spatializer. The pointer is never dereferenced.
    PluginSpatializerData* spatializer = reinterpret_cast<PluginSpatializerData*>(1);
    AudioDsp* effect = gain->CreateInstance(system, &hostData, nullptr, &spatializer);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(spatializer, nullptr) << "not a spatializer";
    EXPECT_EQ(PluginEffectReferenceCount(gain->Wrapper()), references + 1);
    EXPECT_EQ(probe->creates, 1);
    EXPECT_EQ(probe->size, sizeof(PluginAudioEffectState));
    EXPECT_EQ(probe->version, 0x10300u);
    EXPECT_EQ(probe->hostData, &hostData);
    EXPECT_EQ(probe->hostRecord, &GetEngineHostInfo());
    EXPECT_EQ(probe->rate, GetEngineHostInfo().sampleRate);
    EXPECT_EQ(probe->bufferLength, GetEngineHostInfo().dspBufferLength);
    EXPECT_EQ(probe->flags & GANNET_AUDIO_STATE_IS_SIDE_CHAIN, 0u);

    // The host flags are refreshed before every callback.
    GetEngineHostInfo().hostFlags = 3;
    EXPECT_EQ(effect->setParameter(0, 2.0f), kAudioOk);
    EXPECT_EQ(probe->flags & 3u, 3u);
    EXPECT_EQ(probe->lastValue, 2.0f);
    float value = 0.0f;
    EXPECT_EQ(effect->getParameter(0, &value), kAudioOk);
    EXPECT_EQ(value, 2.0f);
    // The effect has one parameter, so index 0 is the last valid one. The engine refuses index 1
    // with its own error, unlike a refusal by the plug-in, which comes back as kAudioErrPlugin.
    EXPECT_EQ(effect->setParameter(1, 1.0f), kAudioErrInvalidParam) << "beyond the parameters";
    PluginEffectDefinitionRef* sideChain = Find("Test Side Chain");
    // One probe serves all definitions, so its flags now describe this newer instance. No
    // side-chain buffer was passed for either effect, so the flag follows the definition and not
    // the buffer.
    AudioDsp* second = sideChain->CreateInstance(system, nullptr, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(probe->flags & GANNET_AUDIO_STATE_IS_SIDE_CHAIN, GANNET_AUDIO_STATE_IS_SIDE_CHAIN);
    EXPECT_EQ(effect->reset(), kAudioOk);
    EXPECT_EQ(probe->resets, 1);

    // Heard: the plug-in's gain of 2 doubles the tone on the engine's output.
    EXPECT_NEAR(HeardThrough(effect, 0.25f), 0.5f, 1e-6f);
    EXPECT_GE(probe->processes, 2);
    EXPECT_EQ(probe->resets, 2) << "joining a chain resets the effect";

    // A channel that plays the effect passes its seeks on.
    AudioChannel channel;
    // HeardThrough has removed the effect from its group, so it can now be played directly as a
    // channel's source.
    ASSERT_EQ(system->playDSP(-1, effect, false, &channel), kAudioOk);
    EXPECT_EQ(channel.setPosition(480, kAudioTimeUnitPcm), kAudioOk);
    EXPECT_EQ(probe->positions, 1);
    EXPECT_EQ(probe->lastPosition, 480u);
    channel.stop();

    EXPECT_EQ(effect->release(), kAudioOk);
    EXPECT_EQ(second->release(), kAudioOk);
    // Both instances report to the same probe, so their releases add up to 2.
    EXPECT_EQ(probe->releases, 2);
    EXPECT_EQ(PluginEffectReferenceCount(gain->Wrapper()), references);
}

TEST_F(PluginEffectsTest, PluginFailuresAreResult80AndAFailedInstanceFreesItsState)
{
    PluginEffectDefinitionRef* bare = Find("Test Bare");
    ASSERT_NE(bare, nullptr);
    const int32_t references = PluginEffectReferenceCount(bare->Wrapper());
    // Any failure code from the plug-in's create callback makes CreateInstance return null. The
    // reference taken on the wrapper must be given back, or the wrapper would never be freed.
    probe->failCreate = 5;
    EXPECT_EQ(bare->CreateInstance(system, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(probe->creates, 1);
    EXPECT_EQ(probe->releases, 0) << "nothing was made, so nothing is released";
    EXPECT_EQ(PluginEffectReferenceCount(bare->Wrapper()), references);

    probe->failCreate = 0;
    AudioDsp* gain = Find("Test Gain")->CreateInstance(system, nullptr, nullptr, nullptr);
    ASSERT_NE(gain, nullptr);
    // The plug-in refuses index 1 of its getter: the engine sees 80.
    float value = 0.0f;
    auto* wrapper = Find("Test Gain")->Wrapper();
    // With a hand-made state the callbacks can be called directly, so an index the engine would
    // refuse reaches the plug-in code.
    AudioDspState state{gain, nullptr};
    EXPECT_EQ(wrapper->description.getParameter(&state, 1, &value, nullptr), kAudioErrPlugin);
    EXPECT_EQ(wrapper->description.setParameter(&state, 3, 1.0f), kAudioErrPlugin);
    // The plug-in's own code, 9 here, is not passed on: the engine gets kAudioErrPlugin. The
    // buffers of 4 floats hold 2 frames of 2 channels.
    probe->failProcess = 9;
    float in[4] = {1, 1, 1, 1}, out[4] = {};
    EXPECT_EQ(wrapper->description.read(&state, in, out, 2, 2, 2), kAudioErrPlugin);
    // A unit without its state answers 36 and calls nothing.
    void* instance = nullptr;
    gain->getUserData(&instance);
    // The engine unit's user data is the link to the instance. It is saved and put back before
    // release, because the release callback needs it to find and free the instance.
    gain->setUserData(nullptr);
    const int32_t processes = probe->processes;
    EXPECT_EQ(wrapper->description.read(&state, in, out, 2, 2, 2), kAudioErrInvalidHandle);
    EXPECT_EQ(gain->reset(), kAudioErrInvalidHandle);
    EXPECT_EQ(probe->processes, processes);
    gain->setUserData(instance);
    gain->release();

    // A definition without callbacks: each one counts as success.
    PluginAudioEffectDefinition empty = {};
    empty.structSize = sizeof empty;
    std::strcpy(empty.name, "No callbacks");
    // This ref is built without the manager or a loaded plug-in. Its callback pointers are all
    // null, so the wrapper has to test each before calling it.
    PluginEffectDefinitionRef ref(empty);
    AudioDsp* silent = ref.CreateInstance(system, nullptr, nullptr, nullptr);
    ASSERT_NE(silent, nullptr);
    AudioDspState silentState{silent, nullptr};
    EXPECT_EQ(silent->reset(), kAudioOk);
    EXPECT_EQ(ref.Wrapper()->description.read(&silentState, in, out, 2, 2, 2), kAudioOk);
    EXPECT_EQ(silent->release(), kAudioOk);
}

TEST_F(PluginEffectsTest, SideChainBufferIsClearedAfterProcessOrBeforeItAfterAGap)
{
    PluginEffectDefinitionRef* ref = Find("Test Side Chain");
    ASSERT_NE(ref, nullptr);
    // The test owns this buffer and the instance keeps its address, so it must live until the
    // release. Eight floats are one block of 4 frames with 2 channels.
    float sideChain[8];
    AudioDsp* effect = ref->CreateInstance(system, nullptr, sideChain, nullptr);
    ASSERT_NE(effect, nullptr);
    AudioDspState state{effect, nullptr};
    float in[8] = {}, out[8] = {};
    EngineHostInfo& host = GetEngineHostInfo();
    // A block follows on when the clock has advanced by exactly its length: 1004 - 1000 is 4, so
    // the buffer's content is kept for the plug-in. 2000 - 1008 is 992, a gap, so old content is
    // wiped before processing.
    const struct
    {
        uint64_t clock;
        float atEntry;   // what the plug-in finds in the buffer
    } steps[] = {
        {1000, 0.0f},   // the previous clock is 0: a gap, cleared first
        {1004, 1.0f},   // one block of 4 later: cleared only afterwards
        {1008, 1.0f},
        {2000, 0.0f},   // a gap again
    };
    for (const auto& step : steps)
    {
        // Ones play the part of signal written since the last block. What the plug-in finds tells
        // whether they were cleared before it ran; the zero checked afterwards holds in both
        // cases.
        std::fill(std::begin(sideChain), std::end(sideChain), 1.0f);
        host.dspClock = step.clock;
        EXPECT_EQ(ref->Wrapper()->description.read(&state, in, out, 4, 2, 2), kAudioOk);
        EXPECT_EQ(probe->sideChainAtEntry, step.atEntry) << step.clock;
        EXPECT_EQ(sideChain[7], 0.0f) << step.clock;
        // The expected previous clocks are 0, 1000, 1004 and 1008, which is 2000 - 992.
        EXPECT_EQ(probe->previousTick, step.clock == 1000 ? 0u : step.clock - (step.clock == 2000 ? 992 : 4));
    }
    effect->release();
}

TEST_F(PluginEffectsTest, SpatializerInstanceGetsItsDataBlock)
{
    PluginEffectDefinitionRef* ref = Find("Test Spatializer");
    ASSERT_NE(ref, nullptr);
    PluginSpatializerData* data = nullptr;
    AudioDsp* effect = ref->CreateInstance(system, nullptr, nullptr, &data);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(probe->spatializer, data) << "the plug-in's state holds the same block";
    // The block begins with two 4 by 4 matrices of 16 floats. Indices 0, 5, 10 and 15 of each are
    // the diagonal, so both must start as the identity.
    const auto* bytes = reinterpret_cast<const float*>(data);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(bytes[i], (i % 16) % 5 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(data->panLevel, 0.0f);
    EXPECT_EQ(data->spread, 0.0f);
    EXPECT_EQ(data->distanceAttenuation, nullptr);
    effect->release();
}

TEST_F(PluginEffectsTest, InstanceOutlivesAPluginDefinitionThatWentAway)
{
    PluginEffectDefinitionRef* ref = Find("Test Gain");
    ASSERT_NE(ref, nullptr);
    // The wrapper is fetched now because the ref leaves the manager's list at the next refresh and
    // is not used after that.
    PluginEffectDefinition* wrapper = ref->Wrapper();
    AudioDsp* effect = ref->CreateInstance(system, nullptr, nullptr, nullptr);
    ASSERT_NE(effect, nullptr);
    probe->offered = 0;
    // Names() does more than compare here: it triggers the refresh that drops the ref and its hold
    // on the wrapper, leaving the instance's reference as the last one.
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(PluginEffectReferenceCount(wrapper), 1) << "the instance keeps the wrapper";
    EXPECT_EQ(effect->setParameter(0, 3.0f), kAudioOk);
    EXPECT_NEAR(HeardThrough(effect, 0.1f), 0.3f, 1e-6f);
    EXPECT_EQ(effect->release(), kAudioOk);
}

TEST_F(PluginEffectsTest, ClockEffectIsADefinitionOfThePlayersOwn)
{
    AudioDsp* clock = manager->GetClockEffect();
    ASSERT_NE(clock, nullptr);
    char name[32] = {};
    clock->getInfo(name, nullptr);
    EXPECT_STREQ(name, "Gannet clk");
    PluginEffectInstance* instance = GetPluginEffectInstance(clock);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->visible.hostRecord, &GetEngineHostInfo());
    EXPECT_EQ(instance->wrapper->definition.structSize, sizeof(PluginAudioEffectDefinition));
    EXPECT_EQ(instance->wrapper->definition.parameterStructSize, sizeof(PluginAudioParameterDefinition));
    uint32_t length = 0;
    system->getDSPBufferSize(&length, nullptr);
    const uint64_t before = GetEngineHostInfo().dspClock;
    ASSERT_EQ(system->captureBlocks(3), kAudioOk);
    // The clock moves as blocks are mixed, by the block length each time, even though no sound is
    // playing: three blocks add 3 * length.
    EXPECT_EQ(GetEngineHostInfo().dspClock, before + 3 * length);
}
} // namespace
