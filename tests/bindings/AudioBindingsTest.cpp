// The audio families' bindings over the test script runtime and the audio
// manager on the engine's capture output: settings, listener and microphone;
// clips; emitters.

#include "ServiceBindingsFixture.h"

#include "app/UserAuthorization.h"
#include "audio/engine/AudioEngineModule.h"
#include "audio/engine/AudioManager.h"
#include "audio/engine/SoundClip.h"
#include "audio/module/AudioBindingTables.h"
#include "bindings/AudioBindings.h"
#include "bindings/AudioClipBindings.h"
#include "bindings/AudioMixerBindings.h"
#include "bindings/AudioVideoTextureBindings.h"
#include "bindings/AudioZoneFilterBindings.h"
#include "audio/components/AudioFilters.h"
#include "audio/components/ReverbZone.h"
#include "audio/mixer/MixerRuntime.h"
#include "audio/mixer/SoundMixer.h"
#include "../audio/mixer/MixerTestSupport.h"
#include "core/hash/Crc32.h"
#include "bindings/SoundEmitterBindings.h"
#include "audio/components/SoundBehaviour.h"
#include "audio/components/SoundEmitter.h"
#include "core/memory/NewTagged.h"
#include "bindings/AudioSettingsBindings.h"
#include "object/Entity.h"
#include "object/managed/ScriptArrays.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptWrappers.h"
#include "platform/audio/AudioEngine.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Counts the records that share at least one bit with the mask, so a record carrying several bits
// counts for each of them. The tests below use 1 for errors and 512 for warnings, and open a new
// LogCapture where a count has to start from zero.
size_t CountMode(uint32_t mode)
{
    size_t count = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        count += (r.mode & mode) != 0;
    return count;
}

// Puts an audio manager into its slot over the script runtime, without an engine until a test
// calls Start. Objects from Make and curves listed in curves are freed in TearDown; anything a
// test creates in another way it has to destroy itself.
class AudioBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        // The controls and the authorization are process-wide, so both are set here and put back
        // in TearDown.
        GetAudioEngineTestControls() = {};
        GetUserAuthorization().granted = kUserAuthorizationMicrophone;
        // The audio module registers these once per process; the fixture
        // starts a new object system per test.
        if (FindTypeById(kAudioManagerClassId) == nullptr)
            RegisterAudioEngineClasses();
        // Looking up one class of a family tells whether the whole family is registered, so the
        // classes of a family have to be registered together.
        if (FindTypeById(kSoundClipClassId) == nullptr)
        {
            RegisterSoundClipClass(kSoundSampleClassId);
            RegisterSoundClipClass(kSoundClipClassId);
        }
        if (FindTypeById(kSoundEmitterClassId) == nullptr)
        {
            RegisterSoundBehaviourClass(kSoundBehaviourClassId);
            RegisterSoundBehaviourClass(kSoundEmitterClassId);
        }
        if (FindTypeById(kReverbZoneClassId) == nullptr)
        {
            for (int32_t id : kAudioFilterClassIds)
                RegisterAudioFilterClass(id);
        }
        if (FindTypeById(kSoundMixerClassId) == nullptr)
            for (int32_t id : {kSoundMixerClassId, kMixerGroupClassId, kMixerSnapshotClassId})
                RegisterMixerClasses(id);
        // Runs after the last registration and before the manager is created from its class id.
        GetTypeRegistry()->BuildIdTables();
        // Has to be set before the services are installed, because both callbacks, Wrap and
        // ClassOfType, read it.
        s_ObjectClass = runtime.EngineObjectClass();
        SetScriptClassServices(&kServices);
        manager = Install<AudioManager>(kAudioManagerSlot, kAudioManagerClassId);
    }
    void TearDown() override
    {
        // Curves and made objects go first, while the manager is still in its slot and the script
        // runtime still exists to read the wrappers.
        FreeCurves();
        DestroyMade();
        // The slot is emptied before the manager shuts down, so nothing that looks it up from here
        // on finds a manager that is being destroyed.
        SetManager(kAudioManagerSlot, nullptr);
        manager->Shutdown();
        DestroySceneObject(manager);
        GetAudioEngineTestControls() = {};
        GetUserAuthorization().granted = 0;
        SetScriptClassServices(nullptr);
        ServiceBindingsTest::TearDown();
    }
    // Brings up the engine on the capture output. It is kept out of SetUp because some tests check
    // the behaviour without an engine. The controls have to be set before WakeAfterLoad, after
    // which the engine system is expected to exist.
    void Start()
    {
        GetAudioEngineTestControls().autoIsCapture = true;
        GetAudioEngineTestControls().driverCount = 1;
        manager->WakeAfterLoad(0);
        ASSERT_NE(manager->GetEngineSystem(), nullptr);
    }
    ScriptObject* Floats(uint32_t count) { return NewScriptArray(runtime.CoreClass("Single"), 4, count); }
    // Objects get wrappers of the engine's object class.
    static ScriptObject* Wrap(SceneObject* object)
    {
        // Reuses the wrapper an object already has, so one native object keeps one script identity
        // however often a test wraps it.
        if (ScriptObject* cached = object->GetScriptObject())
            return cached;
        return BindScriptObject(NewScriptObject(s_ObjectClass), object);
    }
    // Mixer groups have a script class of their own (arrays of them are made).
    static ScriptClass* ClassOfType(const TypeInfo* type)
    {
        // Types other than the mixer group get null here, but their objects can still be wrapped,
        // because Wrap does not look at the type.
        return type == MixerGroup::GetClassTypeInfo() ? s_ObjectClass : nullptr;
    }
    // Static, so the address handed over in SetUp stays valid until TearDown replaces it with
    // null.
    static constexpr ScriptClassServices kServices{nullptr, nullptr, &ClassOfType, &Wrap};
    // Static because the callbacks are plain function pointers and have no fixture object to read
    // it from.
    static inline ScriptClass* s_ObjectClass = nullptr;
    // Creates an object, gives it its default values through Reset and records it for DestroyMade.
    // An object made here must not also be destroyed by the test or handed to an entity that
    // destroys its components.
    template <class T> T* Make(int32_t classId)
    {
        auto* object = static_cast<T*>(CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0));
        // An ASSERT cannot be used here, since the function returns a value.
        EXPECT_NE(object, nullptr);
        object->Reset();
        made.push_back(object);
        return object;
    }
    void DestroyMade()
    {
        // Newest first, so objects that refer to earlier ones go before them: a snapshot, for
        // example, before the mixer it was made for.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroySceneObject(*it);
        made.clear();
    }
    // Script curve objects keep their native curve in the wrapper pointer;
    // the ones a test makes or is handed are freed with it.
    void UseCurveClass()
    {
        // Saves the process-wide curve class for FreeCurves to restore. Call it once per test: a
        // second call would save the replacement as if it were the original.
        savedCurveClass = CoreScriptClasses().AnimationCurveClass;
        EditCoreScriptClasses().AnimationCurveClass = s_ObjectClass;
        curveClassSet = true;
    }
    // Builds a script curve around a new native curve and records it for FreeCurves. An empty list
    // still gives a native curve, only one with no keys, which is a different case from a wrapper
    // that has no native curve at all.
    ScriptObject* CurveObject(std::initializer_list<Keyframe> keys)
    {
        ScriptObject* object = NewScriptObject(s_ObjectClass);
        auto* native = NewTagged<KeyframeCurve>(MemoryCategory::Default);
        const std::vector<Keyframe> list(keys);
        native->SetKeys(list.data(), uint32_t(list.size()));
        SetScriptWrapperTarget(object, native);
        curves.push_back(object);
        return object;
    }
    // The cast is unchecked, so pass only wrappers known to hold a curve or nothing.
    static KeyframeCurve* NativeCurve(ScriptObject* object)
    {
        return static_cast<KeyframeCurve*>(GetScriptWrapperTarget(object));
    }
    void FreeCurves()
    {
        for (ScriptObject* curve : curves)
        {
            // The category has to match the one used in CurveObject. Curves returned by the
            // getters are freed here too, once a test has added them to the list.
            DeleteTagged(NativeCurve(curve), MemoryCategory::Default);
            // Keeps the wrapper from pointing at the curve just freed.
            ClearScriptWrapperTarget(curve);
        }
        curves.clear();
        // Restores only after UseCurveClass has run; otherwise the null in savedCurveClass would
        // overwrite the real class.
        if (curveClassSet)
            EditCoreScriptClasses().AnimationCurveClass = savedCurveClass;
        curveClassSet = false;
    }
    AudioManager* manager = nullptr;
    std::vector<SceneObject*> made;
    std::vector<ScriptObject*> curves;
    ScriptClass* savedCurveClass = nullptr;
    bool curveClassSet = false;
};

// Start is not called, so the manager is installed but has no engine system.
TEST_F(AudioBindingsTest, WithoutAnEngineTheSettingsAreNeutralAndTheObsoletePathsLog)
{
    {
        // The obsolete speaker mode setter: its own warning, and one for the
        // configuration the missing engine cannot take; nothing is stored.
        LogCapture log;
        const int32_t before = manager->speakerMode;
        AudioSettingsSetSpeakerMode(1);
        EXPECT_EQ(CountMode(512), 2u);
        EXPECT_EQ(manager->speakerMode, before);
    }
    {
        LogCapture log;
        AudioListenerSetVolume(0.25f);
        EXPECT_NE(AudioListenerGetVolume(), 0.25f) << "nothing stored without an engine";
        // The -1 values show whether the getter writes at all: without an engine it leaves both
        // outputs untouched.
        int32_t length = -1, count = -1;
        AudioSettingsGetDspBufferSize(&length, &count);
        EXPECT_EQ(AudioSettingsGetOutputSampleRate(), 0);
        EXPECT_EQ(length, -1);
        EXPECT_EQ(CountMode(1), 0u) << "audio is not disabled: no error";
    }
    // The same two queries that were silent above now log one error each, which makes the two
    // counted below.
    manager->audioDisabled = true;
    {
        LogCapture log;
        EXPECT_EQ(AudioSettingsGetOutputSampleRate(), 0);
        int32_t length = -1, count = -1;
        AudioSettingsGetDspBufferSize(&length, &count);
        EXPECT_EQ(CountMode(1), 2u);
        EXPECT_EQ(AudioSettingsIsAudioDisabled(), 1);
    }
    // Obsolete getters answer 0, setters do nothing; each logs one error.
    using Getter = int32_t (*)();
    using Setter = void (*)(int32_t);
    // Taking the addresses works because the functions in a list share one signature. The capture
    // sits inside the loop, so the count of one belongs to a single function.
    for (Getter getter : {&AudioSettingsGetHardwareVoices, &AudioSettingsGetOutputBufferCount,
                          &AudioSettingsGetDriverCapabilities})
    {
        LogCapture log;
        EXPECT_EQ(getter(), 0);
        EXPECT_EQ(CountMode(1), 1u);
    }
    for (Setter setter : {&AudioSettingsSetHardwareVoices, &AudioSettingsSetOutputBufferCount,
                          &AudioSettingsSetDriverCapabilities})
    {
        LogCapture log;
        setter(7);
        EXPECT_EQ(CountMode(1), 1u);
    }
    EXPECT_EQ(AudioSettingsGetScriptVisibleInteger(), 1);
    // No recording devices without an engine: null, false and 0.
    EXPECT_EQ(MicrophoneStart(Text(""), 0, 1, 8000), nullptr);
    EXPECT_EQ(MicrophoneIsRecording(Text("")), 0);
    EXPECT_EQ(MicrophoneGetPosition(Text("")), 0);
    // As with the buffer size, an unchanged -3 shows that the outputs were not written.
    int32_t low = -3, high = -3;
    MicrophoneGetDeviceCaps(Text(""), &low, &high);
    EXPECT_EQ(low, -3);
    EXPECT_EQ(high, -3);
}

TEST_F(AudioBindingsTest, TheConfigurationRoundTripsAndTheMasterDataChecksItsChannel)
{
    Start();
    AudioConfiguration configuration{};
    AudioSettingsGetConfiguration(&configuration);
    EXPECT_EQ(configuration.sampleRate, AudioSettingsGetOutputSampleRate());
    // Changes one field only, so the comparison of the whole structure below also shows that
    // applying it altered no other field.
    configuration.realVoiceCount = 24;
    EXPECT_EQ(AudioSettingsSetConfiguration(&configuration), 1) << "the engine runs afterwards";
    AudioConfiguration again{};
    AudioSettingsGetConfiguration(&again);
    EXPECT_EQ(again.realVoiceCount, 24);
    // Compares raw bytes, padding included, which is why both structures start out
    // value-initialised.
    EXPECT_EQ(std::memcmp(&again, &configuration, sizeof again), 0);

    AudioListenerSetVolume(0.5f);
    EXPECT_EQ(AudioListenerGetVolume(), 0.5f);
    // The flag comes in as an integer, and any value other than zero counts as true: 2 goes in and
    // 1 comes out.
    AudioListenerSetPaused(2);
    EXPECT_EQ(AudioListenerIsPaused(), 1);

    int32_t channels = 0;
    // Asks the engine for its channel count instead of assuming one. Valid channels run from 0 to
    // the count minus one: with two channels, 1 passes while 2 and -1 raise.
    manager->GetEngineSystem()->getSoftwareFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
    ScriptObject* samples = Floats(64);
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioListenerGetOutputData)(samples, channels); }), "System.ArgumentException");
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioListenerGetOutputData)(samples, -1); }), "System.ArgumentException");
    // The spectrum reader applies the same upper limit as the output reader.
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioListenerGetSpectrumData)(samples, channels, 0); }),
              "System.ArgumentException");
    // An empty class name means that nothing was raised.
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioListenerGetOutputData)(samples, channels - 1); }), "");
}

TEST_F(AudioBindingsTest, MicrophonesListStartAndStopByTheirUniqueNames)
{
    Start();
    AudioEngineTestControls& controls = GetAudioEngineTestControls();
    controls.recordDriverCount = 2;
    // Both drivers report the same name on purpose. The list then has to tell them apart, and the
    // second becomes "Mic (1)".
    controls.recordDrivers[0] = {"Mic", 0x10};
    controls.recordDrivers[1] = {"Mic", 0x10};
    ScriptObject* names = MicrophoneGetDevices();
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(GetScriptArrayLength(names), 2u);
    EXPECT_EQ(TextOf(GetScriptArrayElementRef(names, 0)), "Mic");
    EXPECT_EQ(TextOf(GetScriptArrayElementRef(names, 1)), "Mic (1)");

    {
        LogCapture log;
        // A length of zero and then a frequency of zero are refused. Each returns null and logs
        // one error.
        EXPECT_EQ(MicrophoneStart(Text("Mic (1)"), 0, 0, 8000), nullptr);
        EXPECT_EQ(MicrophoneStart(Text("Mic (1)"), 0, 1, 0), nullptr);
        EXPECT_EQ(CountMode(1), 2u);
    }
    // Uses the second device, so the checks below also prove that the suffixed name leads to that
    // driver and not to the first "Mic".
    ScriptObject* clip = MicrophoneStart(Text("Mic (1)"), 1, 1, 8000);
    ASSERT_NE(clip, nullptr);
    EXPECT_NE(GetScriptWrapperTarget(clip), nullptr);
    EXPECT_EQ(MicrophoneIsRecording(Text("Mic (1)")), 1);
    EXPECT_EQ(MicrophoneIsRecording(Text("Mic")), 0);
    // Runs one block by hand, so the recording has moved on when its position is read.
    manager->GetEngineSystem()->captureBlocks(1);
    EXPECT_GT(MicrophoneGetPosition(Text("Mic (1)")), 0);
    int32_t low = 0, high = 0;
    MicrophoneGetDeviceCaps(Text("Mic (1)"), &low, &high);
    EXPECT_EQ(low, 8000);
    EXPECT_EQ(high, 192000);
    MicrophoneEnd(Text("Mic (1)"));
    EXPECT_EQ(MicrophoneIsRecording(Text("Mic (1)")), 0);
    // The clip did not come from Make, so it is destroyed here, after MicrophoneEnd has stopped
    // the recording that fills it.
    DestroySceneObject(static_cast<SceneObject*>(GetScriptWrapperTarget(clip)));

    // With the drivers gone the list is asked for again, and a name that was valid before no
    // longer starts a recording.
    controls.recordDriverCount = 0;
    MicrophoneGetDevices();
    EXPECT_EQ(MicrophoneStart(Text("Mic"), 0, 1, 8000), nullptr);
}

TEST_F(AudioBindingsTest, TheModuleRegistersTheFamilyAndTheClipConstructorMakesAClip)
{
    InstallAudioScriptBindings();
    RegisterAudioBindings();
    // Names and functions are parallel arrays, and a null name ends the table. An entry added to
    // one array has to be added to the other at the same index.
    for (const ScriptBindingTable* table :
         {&kAudioSettingsBindings, &kAudioClipBindings, &kSoundEmitterBindings, &kAudioZoneFilterBindings,
          &kAudioMixerBindings, &kVideoTextureBindings})
        for (uint32_t i = 0; table->names[i] != nullptr; ++i)
            EXPECT_EQ(runtime.Control().FindNativeMethod(table->names[i]), table->functions[i]) << table->names[i];
    // The clip constructor makes a clip in the script objects' category.
    ScriptObject* wrapper = AudioSettingsNewClip();
    // A null wrapper becomes a null clip, so the assertion below reports the failure instead of
    // the lookup reading through null.
    SoundClip* clip = wrapper != nullptr ? static_cast<SoundClip*>(GetScriptWrapperTarget(wrapper)) : nullptr;
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetMemoryCategory(), MemoryCategory(50));
    DestroySceneObject(clip);
}

TEST_F(AudioBindingsTest, ClipDataMovesWholeFramesOfTheArrayAndChecksTheOffset)
{
    Start();
    // Recording is a short way to get a clip with real sample storage: one second at 8000 Hz on
    // one channel gives 8000 frames.
    SoundClip* clip = static_cast<SoundClip*>(GetScriptWrapperTarget(MicrophoneStart(Text(""), 0, 1, 8000)));
    ASSERT_NE(clip, nullptr);
    // Stops the recording before any data is written, so the device cannot overwrite the samples
    // under test.
    manager->StopRecording(0);
    ScriptObject* self = Wrap(clip);
    EXPECT_EQ(AudioClipGetSamples(self), 8000);
    EXPECT_EQ(AudioClipGetChannels(self), 1);
    EXPECT_EQ(AudioClipGetFrequency(self), 8000);
    EXPECT_FLOAT_EQ(AudioClipGetLength(self), 1.0f);
    EXPECT_EQ(AudioClipGetLoadState(self), 2) << "ready";

    ScriptObject* four = Floats(4);
    float* values = static_cast<float*>(ScriptArrayElementAddress(four, 0, 4));
    for (int i = 0; i < 4; ++i)
        values[i] = 0.25f * float(i);
    // Offsets run from 0 to 7999, so 8000 is the first one refused. A negative offset and an empty
    // array raise the same exception.
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioClipSetData)(self, four, 8000); }), "System.ArgumentException");
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioClipSetData)(self, four, -1); }), "System.ArgumentException");
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioClipSetData)(self, Floats(0), 0); }), "System.ArgumentException");
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioClipGetData)(self, four, 8000); }), "") << "get data checks no offset";
    // The last offset at which four frames still fit: 7996 + 4 = 8000.
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioClipSetData)(self, four, 7996); }), "");
    ScriptObject* back = Floats(4);
    EXPECT_EQ(AudioClipGetData(self, back, 7996), 1);
    const float* read = static_cast<const float*>(ScriptArrayElementAddress(back, 0, 4));
    // The tolerance of 1/16384 equals two steps of a 16-bit sample, so rounding to that format
    // passes while a shifted or missing sample, off by 0.25, fails.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(read[i], 0.25f * float(i), 1.0f / 16384) << i;

    AudioClipSetSubSoundIndex(self, 3);
    EXPECT_EQ(clip->subSoundIndex, 3);
    EXPECT_EQ(AudioClipGetLoadState(self), 2) << "the sound is not made again";
    DestroySceneObject(clip);
}

TEST_F(AudioBindingsTest, AClipWithoutChannelsRefusesItsDataAndANullReceiverRaises)
{
    Start();
    SoundClip* clip = static_cast<SoundClip*>(GetScriptWrapperTarget(AudioSettingsNewClip()));
    ASSERT_NE(clip, nullptr);
    // The name is set so that the logged error can be checked for naming the clip concerned.
    clip->SetName("empty");
    ScriptObject* self = Wrap(clip);
    // A new clip has no sound yet and reports 0, where the recorded clip in the previous test
    // reported 2.
    EXPECT_EQ(AudioClipGetLoadState(self), 0);
    for (auto call : {&AudioClipGetData, &AudioClipSetData})
    {
        LogCapture log;
        EXPECT_EQ(call(self, Floats(4), 0), 0);
        // An ASSERT, because the next line reads the first record and needs it to exist.
        ASSERT_EQ(CountMode(1), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("empty"), std::string::npos);
    }
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioClipGetSamples)(nullptr); }), "System.NullReferenceException");
    // A wrapper without a native object is treated like a null receiver.
    EXPECT_EQ(RaisedClass([&] { NATIVE(AudioClipSetData)(NewScriptObject(s_ObjectClass), Floats(4), 0); }),
              "System.NullReferenceException");
    DestroySceneObject(clip);
}

TEST_F(AudioBindingsTest, EmitterPitchRefusesNonFiniteValuesAndTheChecksBeforeTheReceiverHold)
{
    // Created directly and not through Make, so the test destroys it at the end.
    auto* emitter =
        static_cast<SoundEmitter*>(CreateObjectOfType(FindTypeById(kSoundEmitterClassId), 0, MemoryCategory::Default, 0));
    ASSERT_NE(emitter, nullptr);
    emitter->Reset();
    ScriptObject* self = Wrap(emitter);
    // A known good value, which each refused value below must leave in place.
    SoundEmitterSetPitch(self, 1.5f);
    // Both infinities and NaN are tried, since a simple range comparison would treat the three
    // differently.
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()})
    {
        LogCapture log;
        SoundEmitterSetPitch(self, bad);
        EXPECT_EQ(CountMode(512), 1u) << bad;
        EXPECT_EQ(SoundEmitterGetPitch(self), 1.5f) << bad;
    }
    SoundEmitterSetUpdateMode(self, 2);
    EXPECT_EQ(SoundEmitterGetUpdateMode(self), 2);
    // The spread reads as degrees: its curve's first key times the range.
    SoundEmitterSetSpread(self, 90.0f);
    EXPECT_FLOAT_EQ(SoundEmitterGetSpread(self), 90.0f);
    SoundEmitterSetPanLevel(self, 0.25f);
    EXPECT_FLOAT_EQ(SoundEmitterGetPanLevel(self), 0.25f);
    SoundEmitterSetPriority(self, 7);
    EXPECT_EQ(SoundEmitterGetPriority(self), 7);
    // Another integer flag that is reduced to 0 or 1: 4 reads back as 1.
    SoundEmitterSetMute(self, 4);
    EXPECT_EQ(SoundEmitterGetMute(self), 1);

    // A null one-shot clip returns before the receiver is looked at; a
    // sample delay warns first, then the missing receiver raises.
    EXPECT_EQ(RaisedClass([&] { NATIVE(SoundEmitterPlayOneShot)(nullptr, nullptr, 1.0f); }), "");
    // Here self is an emitter passed as the clip merely to be non-null. That gets the call past
    // the clip check, so the missing receiver is what raises.
    EXPECT_EQ(RaisedClass([&] { NATIVE(SoundEmitterPlayOneShot)(nullptr, self, 1.0f); }),
              "System.NullReferenceException");
    {
        LogCapture log;
        EXPECT_EQ(RaisedClass([&] { NATIVE(SoundEmitterPlayWithSampleDelay)(nullptr, 5); }),
                  "System.NullReferenceException");
        // The warning is logged even though the call then raises, which fixes the order of the two
        // steps.
        EXPECT_EQ(CountMode(512), 1u);
    }
    EXPECT_EQ(RaisedClass([&] { NATIVE(SoundEmitterGetVolume)(NewScriptObject(s_ObjectClass)); }),
              "System.NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { NATIVE(SoundEmitterGetOutputData)(self, nullptr, 0); }), "System.ArgumentException");
    EXPECT_LT(kSampleDelayToSeconds, 0.0) << "a sample delay is a delay, not a time on the clock";
    DestroySceneObject(emitter);
}

// Ownership in both directions: the emitter keeps its own copy of a curve it is given, and the
// curve it returns belongs to the caller.
TEST_F(AudioBindingsTest, EmitterCurvesGoInAsCopiesAndComeOutAsOwnedCopiesByType)
{
    SoundEmitter* emitter = Make<SoundEmitter>(kSoundEmitterClassId);
    ScriptObject* self = Wrap(emitter);
    UseCurveClass();

    const struct
    {
        int32_t type;
        // Pairs each type number with the native getter for the same curve, so a binding that
        // mixed up two types would read back the wrong value.
        KeyframeCurve (SoundEmitter::*get)() const;
    } kTypes[] = {{kEmitterCustomRolloffCurve, &SoundEmitter::GetCustomRolloffCurve},
                  {kEmitterPanLevelCurve, &SoundEmitter::GetPanLevelCurve},
                  {kEmitterReverbSendCurve, &SoundEmitter::GetReverbSendCurve},
                  {kEmitterSpreadCurve, &SoundEmitter::GetSpreadCurve}};
    for (const auto& row : kTypes)
    {
        // Gives every type its own first value, 0.1 for type 0 up to 0.4 for type 3. The
        // single-value checks after the loop rely on these numbers.
        const float first = 0.1f * float(row.type + 1);
        ScriptObject* in = CurveObject({{0.0f, first}, {1.0f, 0.5f}});
        SoundEmitterSetCustomCurve(self, row.type, in);
        // Copied in: a later change of the script's curve does not reach the emitter.
        NativeCurve(in)->SetKeys(nullptr, 0);
        const KeyframeCurve stored = (emitter->*row.get)();
        ASSERT_EQ(stored.GetKeyCount(), 2u) << row.type;
        EXPECT_FLOAT_EQ(stored.GetKey(0).value, first) << row.type;

        ScriptObject* out = SoundEmitterGetCustomCurve(self, row.type);
        ASSERT_NE(out, nullptr) << row.type;
        // The returned native curve is the caller's to free, so it joins the list that FreeCurves
        // walks.
        curves.push_back(out);
        KeyframeCurve* copy = NativeCurve(out);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->GetKeyCount(), 2u);
        EXPECT_FLOAT_EQ(copy->GetKey(1).value, 0.5f);
        // Empties the returned copy, then reads the emitter again to show that its curve still has
        // two keys.
        copy->SetKeys(nullptr, 0);
        EXPECT_EQ((emitter->*row.get)().GetKeyCount(), 2u) << "the returned curve is the script's own copy";
    }
    // The single-value readers see the curve's first key.
    EXPECT_FLOAT_EQ(SoundEmitterGetPanLevel(self), 0.2f);
    EXPECT_FLOAT_EQ(SoundEmitterGetReverbSend(self), 0.3f);
    // The first key holds a fraction of the range, so 0.4 reads as 0.4 times kEmitterSpreadRange.
    EXPECT_FLOAT_EQ(SoundEmitterGetSpread(self), 0.4f * kEmitterSpreadRange);

    ScriptObject* good = CurveObject({{0.0f, 0.75f}});
    // The valid types are 0 to 3, and these are the nearest values outside. The two errors counted
    // are one from the setter and one from the getter.
    for (int32_t bad : {-1, 4})
    {
        LogCapture log;
        SoundEmitterSetCustomCurve(self, bad, good);
        EXPECT_EQ(SoundEmitterGetCustomCurve(self, bad), nullptr) << bad;
        EXPECT_EQ(CountMode(1), 2u) << bad;
    }
    EXPECT_FLOAT_EQ(SoundEmitterGetPanLevel(self), 0.2f) << "an unknown type changes nothing";

    // A curve without keys, a null curve and an object without a native curve
    // log and return before the receiver is looked at.
    ScriptObject* empty = CurveObject({});
    ScriptObject* hollow = NewScriptObject(s_ObjectClass);
    // The cast gives the null entry the same type as its neighbours, which the braced list needs
    // to deduce its element type.
    for (ScriptObject* curve : {empty, static_cast<ScriptObject*>(nullptr), hollow})
    {
        LogCapture log;
        // With no receiver either, an empty class name proves that the curve is checked first. The
        // second call has a receiver and logs as well, hence two errors.
        EXPECT_EQ(RaisedClass([&] { NATIVE(SoundEmitterSetCustomCurve)(nullptr, kEmitterPanLevelCurve, curve); }), "");
        SoundEmitterSetCustomCurve(self, kEmitterPanLevelCurve, curve);
        EXPECT_EQ(CountMode(1), 2u);
    }
    EXPECT_FLOAT_EQ(SoundEmitterGetPanLevel(self), 0.2f);
    // With a usable curve the call gets past that check, and the missing receiver now raises.
    EXPECT_EQ(RaisedClass([&] { NATIVE(SoundEmitterSetCustomCurve)(nullptr, kEmitterPanLevelCurve, good); }),
              "System.NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { NATIVE(SoundEmitterGetCustomCurve)(nullptr, kEmitterPanLevelCurve); }),
              "System.NullReferenceException");

}

TEST_F(AudioBindingsTest, ZoneAndFilterSettersStoreWhatTheirRangesAllow)
{
    ReverbZone* zone = Make<ReverbZone>(kReverbZoneClassId);
    ScriptObject* z = Wrap(zone);
    // Out of range: the consistency check stores the clamped value.
    ReverbZoneSetRoom(z, 5000);
    EXPECT_EQ(ReverbZoneGetRoom(z), 0);
    // A value inside the range is stored as given. It also differs from what a preset load would
    // be expected to leave, which makes the next check meaningful.
    ReverbZoneSetRoom(z, -500);
    EXPECT_EQ(zone->room, -500);
    // The current preset again reloads nothing; another one loads its values.
    ReverbZoneSetPreset(z, ReverbZoneGetPreset(z));
    EXPECT_EQ(zone->room, -500);
    // Picks a preset that differs from the current one whatever the default is; setting the same
    // one again would load nothing.
    const int32_t other = ReverbZoneGetPreset(z) == 5 ? 6 : 5;
    ReverbZoneSetPreset(z, other);
    EXPECT_EQ(ReverbZoneGetPreset(z), other);
    EXPECT_EQ(zone->room, zone->ComputeProperties(other).room);

    EchoFilter* echo = Make<EchoFilter>(kEchoFilterClassId);
    ScriptObject* e = Wrap(echo);
    const struct
    {
        float in;
        // The delay is stored as a whole number between 10 and 5000. The fraction of 12.7 is
        // dropped to give 12, -3 and NaN both end at 10, and 1.0e20 ends at 5000.
        uint32_t stored;
    } kDelays[] = {{12.7f, 12}, {600.0f, 600}, {-3.0f, 10}, {std::numeric_limits<float>::quiet_NaN(), 10},
                   {1.0e20f, 5000}};
    for (const auto& row : kDelays)
    {
        EchoFilterSetDelay(e, row.in);
        EXPECT_EQ(echo->delay, row.stored) << row.in;
        EXPECT_EQ(EchoFilterGetDelay(e), float(row.stored)) << row.in;
    }

    LowPassFilter* lowPass = Make<LowPassFilter>(kLowPassFilterClassId);
    ScriptObject* l = Wrap(lowPass);
    LowPassFilterSetCutoffFrequency(l, 5000.0f);
    EXPECT_NEAR(LowPassFilterGetCutoffFrequency(l), 5000.0f, 0.01f);
    // The cut-off is held in a curve with a single key. -100 is stored there as 0, and the reader
    // raises the result to the minimum of 10.
    LowPassFilterSetCutoffFrequency(l, -100.0f);
    ASSERT_EQ(lowPass->cutoffCurve.GetKeyCount(), 1u);
    EXPECT_EQ(lowPass->cutoffCurve.GetKey(0).value, 0.0f);
    EXPECT_FLOAT_EQ(LowPassFilterGetCutoffFrequency(l), 10.0f) << "below the minimum reads the minimum";

    // The cut-off curve: refused without keys before the receiver; copies both ways.
    UseCurveClass();
    {
        LogCapture log;
        // Both arguments are null: the curve is refused with a logged error before the receiver
        // could raise.
        EXPECT_EQ(RaisedClass([&] { NATIVE(LowPassFilterSetCustomCutoffCurve)(nullptr, nullptr); }), "");
        EXPECT_EQ(CountMode(1), 1u);
    }
    ScriptObject* in = CurveObject({{0.0f, 0.8f}, {1.0f, 0.2f}});
    LowPassFilterSetCustomCutoffCurve(l, in);
    ScriptObject* out = LowPassFilterGetCustomCutoffCurve(l);
    ASSERT_NE(out, nullptr);
    curves.push_back(out);
    KeyframeCurve* copy = NativeCurve(out);
    ASSERT_NE(copy, nullptr);
    // Different addresses show that the getter hands out a copy. FreeCurves depends on it, since a
    // shared curve would be freed twice.
    EXPECT_NE(copy, NativeCurve(in));
    ASSERT_EQ(copy->GetKeyCount(), 2u);
    EXPECT_FLOAT_EQ(copy->GetKey(0).value, 0.8f);

    // Takes calls from each remaining component family and checks that a null receiver raises the
    // same exception. The lambdas have different types, so the list holds them as std::function.
    for (auto call : std::initializer_list<std::function<void()>>{
             [] { NATIVE(ReverbZoneSetRoom)(nullptr, 0); }, [] { NATIVE(EchoFilterGetDelay)(nullptr); },
             [] { NATIVE(ReverbFilterSetPreset)(nullptr, 3); }, [] { NATIVE(ChorusFilterGetDepth)(nullptr); },
             [] { NATIVE(VideoTextureSetLoop)(nullptr, 1); }, [] { NATIVE(VideoTextureGetAudioClip)(nullptr); },
             [] { NATIVE(MixerSnapshotTransitionTo)(nullptr, 1.0f); }, [] { NATIVE(MixerGroupGetMixer)(nullptr); }})
        EXPECT_EQ(RaisedClass(call), "System.NullReferenceException");
}

TEST_F(AudioBindingsTest, MixerTransitionsCheckTheirSnapshotsAndCountNonFiniteWeightsAsZero)
{
    Start();
    // Has to run before CRC32OfString is used for the snapshot names below.
    BuildCrc32Table();
    // A mixer of one group, "Master", whose volume is its one parameter, and
    // two snapshots holding -10 and -30 for it.
    SoundMixer* mixer = Make<SoundMixer>(kSoundMixerClassId);
    mixer->SetName("Main");
    // The data is built by hand in the mixer's own allocator and handed over by SetConstantData
    // once it is complete.
    MixerConstantData* d = AllocateMixerConstantData(GetMixerDataAllocator());
    MixerGroupRecord* g = Resize(d->groups, d->groupCount, 1);
    // A parent index of -1 marks the group as the root.
    g[0].parentIndex = -1;
    g[0].volumeParameter = 0;
    // The id array runs parallel to the groups and has no count of its own. Resize wants a count
    // to update, so this local takes it, and it has to be zero again before the next array is
    // made.
    uint32_t shared = 0;
    MixerId* groupIds = Resize(d->groupIds, shared, 1);
    auto* master = Make<MixerGroup>(kMixerGroupClassId);
    master->SetName("Master");
    master->mixer = mixer->GetInstanceId();
    master->WakeAfterLoad(4);
    groupIds[0] = master->id;
    mixer->masterGroup = master->GetInstanceId();
    // Seven bytes: the six letters of the name and its terminator.
    std::memcpy(Resize(d->groupNames, d->groupNamesSize, 7), "Master", 7);
    MixerSnapshotRecord* s = Resize(d->snapshotRecords, d->snapshotCount, 2);
    const char* names[2] = {"Calm", "Loud"};
    const float values[2] = {-10.0f, -30.0f};
    shared = 0;
    Resize(d->snapshotIds, shared, 2);
    ScriptObject* snapshots[2];
    for (int i = 0; i < 2; ++i)
    {
        s[i].nameHash = CRC32OfString(names[i]);
        // One value for the one parameter, so the group's volumeParameter of 0 picks -10 in the
        // first snapshot and -30 in the second.
        Resize(s[i].values, s[i].valueCount, 1)[0] = values[i];
        auto* snapshot = Make<MixerSnapshot>(kMixerSnapshotClassId);
        snapshot->SetName(names[i]);
        snapshot->mixer = mixer->GetInstanceId();
        // The ids are added in the order of the records, so an index means the same snapshot in
        // both; targetSnapshot is checked against that index below.
        mixer->snapshots.push_back(snapshot->GetInstanceId());
        snapshots[i] = Wrap(snapshot);
    }
    mixer->SetConstantData(d);
    mixer->CheckConsistency();
    mixer->WakeAfterLoad(4);
    // The runtime is built from the constant data, so this comes after the data is set, checked
    // and woken.
    ASSERT_TRUE(mixer->EnsureRuntime());
    ScriptObject* self = Wrap(mixer);

    // Builds a script array of object references. Null entries are allowed, and one of the refused
    // cases needs them.
    auto objects = [&](std::initializer_list<ScriptObject*> list) {
        ScriptObject* array = NewScriptArray(s_ObjectClass, kScriptReferenceSize, uint32_t(list.size()));
        uint32_t i = 0;
        for (ScriptObject* o : list)
            SetScriptArrayElementRef(array, i++, o);
        return array;
    };
    auto weights = [&](std::initializer_list<float> list) {
        ScriptObject* array = Floats(uint32_t(list.size()));
        std::copy(list.begin(), list.end(), static_cast<float*>(ScriptArrayElementAddress(array, 0, sizeof(float))));
        return array;
    };
    // Belongs to no mixer, so it is a real snapshot that this mixer does not know.
    auto* foreign = Make<MixerSnapshot>(kMixerSnapshotClassId);
    foreign->SetName("Elsewhere");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Every row breaks one rule and keeps the others, so a missing check shows up under its own
    // description.
    const struct
    {
        const char* what;
        ScriptObject* snapshots;
        ScriptObject* weights;
    } kRefused[] = {{"two snapshots, one weight", objects({snapshots[0], snapshots[1]}), weights({1.0f})},
                    {"a null snapshot", objects({snapshots[0], nullptr}), weights({1.0f, 1.0f})},
                    {"a foreign snapshot", objects({Wrap(foreign)}), weights({1.0f})},
                    {"a wrapper of no snapshot", objects({self}), weights({1.0f})}};
    for (const auto& row : kRefused)
        EXPECT_EQ(RaisedClass([&] { NATIVE(SoundMixerTransitionToSnapshots)(self, row.snapshots, row.weights, 1.0f); }),
                  "System.ArgumentException")
            << row.what;
    // Two null arrays are not an error: the call returns without raising.
    EXPECT_EQ(RaisedClass([&] { NATIVE(SoundMixerTransitionToSnapshots)(self, nullptr, nullptr, 1.0f); }), "");

    MixerRuntime* runtime = mixer->GetRuntime();
    ASSERT_NE(runtime, nullptr);
    for (float bad : {nan, inf, -inf})
    {
        SoundMixerTransitionToSnapshots(self, objects({snapshots[0], snapshots[1]}), weights({bad, 1.0f}), 1.0f);
        // The bad weight belongs to the first snapshot and counts as 0, so only the second
        // remains: (0 * -10 + 1 * -30) / 1 = -30.
        EXPECT_FLOAT_EQ(runtime->blendTarget[0], -30.0f) << bad;
    }
    SoundMixerTransitionToSnapshots(self, objects({snapshots[0], snapshots[1]}), weights({1.0f, 1.0f}), 1.0f);
    // The weights are divided by their sum: (-10 - 30) / 2 = -20. Without the division the target
    // would be -40.
    EXPECT_FLOAT_EQ(runtime->blendTarget[0], -20.0f);
    // A snapshot's own transition goes to its mixer.
    MixerSnapshotTransitionTo(snapshots[0], 0.5f);
    EXPECT_EQ(runtime->blendMode, 0);
    // The index of "Calm", the snapshot whose wrapper started the transition.
    EXPECT_EQ(runtime->targetSnapshot, 0);
    EXPECT_EQ(runtime->duration, 0.5f);
    EXPECT_EQ(GetScriptWrapperTarget(MixerSnapshotGetMixer(snapshots[1])), mixer);

    // Group search fills an array of the group class in the mixer's order.
    ScriptObject* found = SoundMixerFindMatchingGroups(self, ScriptStringResult(String("Master")));
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(GetScriptArrayLength(found), 1u);
    EXPECT_EQ(GetScriptWrapperTarget(GetScriptArrayElementRef(found, 0)), master);

    // A route back into the mixer itself is refused with one error.
    {
        LogCapture log;
        // The master group belongs to this same mixer, so the route would feed the mixer its own
        // output. The stored id stays 0, which reads back as null.
        SoundMixerSetOutputGroup(self, Wrap(master));
        EXPECT_EQ(mixer->outputGroup, 0);
        EXPECT_EQ(SoundMixerGetOutputGroup(self), nullptr);
        EXPECT_EQ(CountMode(1), 1u);
    }
    SoundMixerSetUpdateMode(self, 1);
    EXPECT_EQ(mixer->updateMode, 1);
}

TEST_F(AudioBindingsTest, DelayedAndScheduledPlaysStartAtOnceForNonPositiveTimes)
{
    Start();
    auto* clip = static_cast<SoundClip*>(CreateObjectOfType(FindTypeById(kSoundClipClassId), 0, MemoryCategory::Default, 0));
    ASSERT_NE(clip, nullptr);
    clip->Reset();
    // 4800 frames at 48000 Hz on one channel, a tenth of a second.
    ASSERT_TRUE(clip->CreateUserClip("tone", 4800, 1, 48000, false));
    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(static_cast<Transform*>(
        CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
    // Not made through Make, because the entity takes the emitter and destroys it along with its
    // other components; the fixture would otherwise destroy it again.
    auto* emitter =
        static_cast<SoundEmitter*>(CreateObjectOfType(FindTypeById(kSoundEmitterClassId), 0, MemoryCategory::Default, 0));
    emitter->Reset();
    entity->AddComponent(emitter);
    entity->Activate();
    emitter->SetClip(clip);
    ScriptObject* self = Wrap(emitter);

    // A delay is a negative start time; a time on the clock is positive;
    // neither may reach the engine as anything but "at once" when not positive.
    const struct
    {
        const char* what;
        std::function<void()> play;
        // The value expected in scheduledTime: a delay of 0.5 is held as -0.5, a clock time of 3
        // as 3.0. A sample delay counts at 44100 per second, so 44100 gives -1.0 although the clip
        // runs at 48000 Hz.
        double scheduled;
    } kPlays[] = {{"delayed by -1", [&] { SoundEmitterPlayDelayed(self, -1.0f); }, kScheduleAtOnce},
                  {"scheduled at -5", [&] { SoundEmitterPlayScheduled(self, -5.0); }, kScheduleAtOnce},
                  {"delayed by 0.5", [&] { SoundEmitterPlayDelayed(self, 0.5f); }, -0.5},
                  {"scheduled at 3", [&] { SoundEmitterPlayScheduled(self, 3.0); }, 3.0},
                  {"44100 samples late", [&] { SoundEmitterPlayWithSampleDelay(self, 44100); }, -1.0},
                  {"no sample delay", [&] { SoundEmitterPlayWithSampleDelay(self, 0); }, kScheduleAtOnce}};
    for (const auto& row : kPlays)
    {
        // A value that no row expects, so a play call that left the time alone would fail.
        emitter->scheduledTime = 1234.0;
        row.play();
        EXPECT_TRUE(emitter->pendingStart) << row.what;
        EXPECT_DOUBLE_EQ(emitter->scheduledTime, row.scheduled) << row.what;
        // Stops the emitter, so the next row begins from a stopped one and not from this row's
        // pending start.
        SoundEmitterStop(self);
    }
    // The emitter goes with its entity before the clip it was given is destroyed.
    DestroyEntityWithComponents(entity);
    DestroySceneObject(clip);
}

} // namespace
