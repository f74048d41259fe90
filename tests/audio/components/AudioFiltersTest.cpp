/*
 * Checks the audio filter components and the reverb zone in three ways: the bytes they store, the
 * ranges and presets they keep, and the sound they make. Stored forms are compared with byte lists
 * written out by hand, then sent through the native, byte-swapped and layout-tree readers. The
 * listening tests build a signal in memory, save it as a WAV file and play it through an emitter.
 * They step the mixer by hand and measure the captured left channel by power at chosen
 * frequencies, by RMS or by peak position. StartAudio must come before anything that needs an
 * engine effect, while tests of fields and bytes run without it.
 */
#include "AudioComponentsFixture.h"
#include "audio/components/AudioFilters.h"
#include "audio/components/ReverbZone.h"
#include "audio/components/SoundEmitter.h"
#include "audio/components/SoundListener.h"
#include "audio/engine/AudioManager.h"
#include "audio/engine/SoundClip.h"
#include "core/memory/NewTagged.h"
#include "files/FileSystem.h"
#include "object/EntityTestSupport.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "platform/audio/AudioEngine.h"
#include "scene/transform/Transform.h"
#include "support/LayoutTreeRead.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace
{
// Shared by the WAV header, the frequency measurements and the conversions from time to sample
// index, so the numbers agree only while clips are made at this rate. A tenth of a second is 4800
// samples.
constexpr int32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// Builds a mono 16-bit PCM file image: a 44-byte header, then two bytes for each sample. The RIFF
// size counts what follows its own field, hence 36 + data: 16384 samples give 32768 data bytes and
// a RIFF size of 32804.
std::vector<uint8_t> MakeWav(const std::vector<float>& samples)
{
    std::vector<uint8_t> out;
    // Values are emitted byte by byte, lowest first, so the file is little-endian whatever the
    // host's byte order.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto text = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
    const uint32_t data = uint32_t(samples.size() * 2);
    text("RIFF"); put32(36 + data); text("WAVE");
    text("fmt "); put32(16); put16(1); put16(1); put32(kRate); put32(kRate * 2); put16(2); put16(16);
    text("data"); put32(data);
    // Clamping comes before the scaling because a value beyond 1 would not fit in 16 bits. An
    // input of 0.5 becomes 16383.5 and rounds to 16384, and -1 becomes -32767.
    for (float s : samples)
        put16(uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    return out;
}

// The power of the signal at a frequency (Goertzel).
double PowerAt(const std::vector<float>& x, double frequency)
{
    // w is the phase step for one sample: 600 Hz at 48000 gives about 0.0785 radians.
    const double w = 2.0 * kPi * frequency / kRate, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x)
    {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The last two states are enough for the squared magnitude. It is not divided by the length,
    // so results compare only between signals with the same number of samples.
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Adds up single probes 250 Hz apart, with the upper end included when a step lands on it. From
// 4000 to 20000 that is 65 probes, from 100 to 600 it is three: 100, 350 and 600. The sum is not a
// true band power, so use it only in ratios over the same band.
double PowerBetween(const std::vector<float>& x, double from, double to)
{
    double sum = 0.0;
    for (double f = from; f <= to; f += 250.0)
        sum += PowerAt(x, f);
    return sum;
}

// The from index skips the start of a signal, where a filter is still settling or the direct sound
// is playing. It must be below x.size(), because the divisor is the unsigned difference of the
// two.
double Rms(const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

// The low-pass filter's stored form of layout version 2: the curve's times
// were distances then.
class OldLowPassForm : public Behaviour
{
    GANNET_CLASS(OldLowPassForm, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    template <class Pass> void Transfer(Pass& pass)
    {
        // The version mark is what separates this image from a current one: after reading it, a
        // LowPassFilter is expected to report its upgrade flag.
        pass.SetVersion(2);
        Super::Transfer(pass);
        TransferField(pass, resonance, "m_LowpassResonanceQ");
        curve.Transfer(pass, "lowpassLevelCustomCurve");
    }
    // The upgrade test looks for this value in the filter that read the old form, which shows that
    // the plain field came across along with the curve.
    float resonance = 2.0f;
    KeyframeCurve curve;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldLowPassForm)

class AudioFiltersTest : public AudioComponentsFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The old form is registered under the name LowPassFilter, not its C++ name, so its data
        // goes by the name of the class that will read it.
        RegisterClass<OldLowPassForm>({333, "LowPassFilter"});
        for (int32_t id : kAudioFilterClassIds)
            RegisterAudioFilterClass(id);
        RegisterSoundClipClass(kSoundSampleClassId);
        RegisterSoundClipClass(kSoundClipClassId);
        RegisterSoundBehaviourClass(kSoundBehaviourClassId);
        RegisterSoundBehaviourClass(kSoundListenerClassId);
        RegisterSoundBehaviourClass(kSoundEmitterClassId);
    }
    // Makes a clip backed by a real file in the temporary directory. Frequency, channels and
    // length are set by hand here and have to agree with the header that MakeWav writes.
    SoundClip* MakeClip(const std::vector<float>& samples)
    {
        const std::vector<uint8_t> wav = MakeWav(samples);
        // The counter gives each clip a file of its own, so several Heard calls in one test do not
        // overwrite a file that an earlier clip still names.
        const std::string path = dir / ("clip" + std::to_string(++clips) + ".wav");
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before the clip is given its path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        SoundClip* clip = MakeLoose<SoundClip>();
        clip->Reset();
        clip->frequency = kRate;
        clip->channels = 1;
        clip->length = float(samples.size()) / kRate;
        clip->resource.path = path.c_str();
        return clip;
    }
    // Plays the samples once from an emitter on an entity that first gets
    // its filters from setup; the left channel of what the engine mixed.
    std::vector<float> Heard(const std::vector<float>& samples, const std::function<void(Entity*)>& setup)
    {
        Entity* entity = MakeEntity("speaker");
        entity->Activate();
        if (setup)
            setup(entity);
        SoundEmitter* emitter = AddTo<SoundEmitter>(entity);
        emitter->SetClip(MakeClip(samples));
        emitter->Play(0.0);
        // The manager is updated after Play and before any block is mixed, so that the new sound
        // can reach the engine first.
        manager->Update();
        AudioSystem* system = manager->GetEngineSystem();
        uint32_t block = 0;
        system->getDSPBufferSize(&block, nullptr);
        // Drops what earlier calls captured, so that index 0 of the result belongs to this
        // playback.
        system->clearCaptured();
        // The block count is rounded up to cover the whole signal. With blocks of 1024, 24000
        // samples need (24000 + 1023) / 1024 = 24 blocks, which is 24576 samples.
        EXPECT_EQ(system->captureBlocks(int32_t((samples.size() + block - 1) / block)), kAudioOk);
        std::vector<float> left(samples.size());
        // Captured samples are interleaved in pairs, so the left channel sits at the even indices.
        // If the capture is shorter than the input, the rest of the result stays at zero.
        for (size_t i = 0; i < left.size() && 2 * i < system->capturedSampleCount(); ++i)
            left[i] = system->capturedSamples()[2 * i];
        // Later calls in the same test mix on the same engine, so this emitter must not go on
        // sounding into their capture.
        emitter->Stop(true);
        return left;
    }
    // Reads a value back from the engine effect instead of the component's field, which proves
    // that a setter passed it on. A missing effect is recorded as a failure and NaN is returned.
    float Parameter(AudioFilter* filter, int32_t index)
    {
        // NaN compares unequal to everything, so a read that fails cannot match an expected value
        // by chance.
        float value = NAN;
        AudioDsp* effect = filter->GetStoredEffect();
        EXPECT_NE(effect, nullptr);
        if (effect != nullptr)
        {
            EXPECT_EQ(effect->getParameter(index, &value), kAudioOk) << index;
        }
        return value;
    }
    int clips = 0;
};

template <class T> std::vector<uint8_t> Stored(T& object)
{
    return WriteWith([&](auto& pass) { object.Transfer(pass); });
}
// Calls the base class's Transfer by its qualified name to get just the leading bytes. The tests
// then write out only the fields that the component itself adds.
template <class T> std::vector<uint8_t> BehaviourPart(T& object)
{
    return WriteWith([&](auto& pass) { object.Behaviour::Transfer(pass); });
}

// Reads the source's data back along three routes and writes each result again with the native
// writer, so all comparisons are against one image. The three targets must be separate objects: a
// field that one route failed to read would otherwise be hidden by the value another route left
// there.
template <class T> void ExpectEveryPassKeeps(T& source, T& binary, T& swapped, T& tree)
{
    const std::vector<uint8_t> image = Stored(source);
    ReadWith(image, [&](auto& pass) { binary.Transfer(pass); });
    EXPECT_EQ(Stored(binary), image);
    // The swapped reader needs input in the opposite byte order, so the source is written a second
    // time with the mirrored writer.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { source.Transfer(pass); });
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped.Transfer(pass); });
    EXPECT_EQ(Stored(swapped), image);
    ReadThroughLayoutTree(source, tree);
    EXPECT_EQ(Stored(tree), image);
}

TEST_F(AudioFiltersTest, StoredFormsFollowTheBehaviourFieldsInEveryPass)
{
    {
        auto* f = Make<EchoFilter>();
        f->Reset();
        f->delay = 250;
        f->decayRatio = 0.25f;
        f->wetMix = 0.75f;
        f->dryMix = 0.125f;
        StoredBytes expected;
        expected.data = BehaviourPart(*f);
        // Wet comes before dry in the stored form, whereas the engine effect takes dry at index 3
        // and wet at index 4. The two orders are independent and must not be aligned with each
        // other.
        expected.Put(uint32_t(250)).Put(0.25f).Put(0.75f).Put(0.125f);
        EXPECT_EQ(Stored(*f), expected.data) << "echo: delay, decay, wet, dry";
        ExpectEveryPassKeeps(*f, *Make<EchoFilter>(), *Make<EchoFilter>(), *Make<EchoFilter>());
    }
    {
        auto* f = Make<DistortionFilter>();
        f->Reset();
        f->level = 0.75f;
        StoredBytes expected;
        expected.data = BehaviourPart(*f);
        expected.Put(0.75f);
        EXPECT_EQ(Stored(*f), expected.data);
        ExpectEveryPassKeeps(*f, *Make<DistortionFilter>(), *Make<DistortionFilter>(), *Make<DistortionFilter>());
    }
    {
        auto* f = Make<HighPassFilter>();
        f->Reset();
        f->cutoff = 1200.0f;
        f->resonance = 3.0f;
        StoredBytes expected;
        expected.data = BehaviourPart(*f);
        expected.Put(1200.0f).Put(3.0f);
        EXPECT_EQ(Stored(*f), expected.data);
        ExpectEveryPassKeeps(*f, *Make<HighPassFilter>(), *Make<HighPassFilter>(), *Make<HighPassFilter>());
    }
    {
        auto* f = Make<ChorusFilter>();
        f->Reset();
        StoredBytes expected;
        expected.data = BehaviourPart(*f);
        // The seven values all differ, so two exchanged fields would change the bytes. The index
        // given to SetParameter is also the position in the stored form.
        const float values[7] = {0.1f, 0.2f, 0.3f, 0.4f, 50.0f, 1.5f, 0.25f};
        for (int i = 0; i < 7; ++i)
        {
            f->SetParameter(i, values[i]);
            expected.Put(values[i]);
        }
        EXPECT_EQ(Stored(*f), expected.data) << "chorus: dry, wet 1 to 3, delay, rate, depth";
        ExpectEveryPassKeeps(*f, *Make<ChorusFilter>(), *Make<ChorusFilter>(), *Make<ChorusFilter>());
    }
    {
        auto* f = Make<LowPassFilter>();
        f->Reset();
        f->resonance = 2.5f;
        const Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.25f)};
        f->cutoffCurve.SetKeys(keys, 2);
        StoredBytes expected;
        expected.data = BehaviourPart(*f);
        expected.Put(2.5f);
        // The expected curve bytes come from the curve's own Transfer, so this case checks where
        // the curve stands, not how a curve is encoded.
        const std::vector<uint8_t> curve =
            WriteWith([&](auto& pass) { f->cutoffCurve.Transfer(pass, "lowpassLevelCustomCurve"); });
        expected.data.insert(expected.data.end(), curve.begin(), curve.end());
        EXPECT_EQ(Stored(*f), expected.data) << "low-pass: resonance, then the curve";
        ExpectEveryPassKeeps(*f, *Make<LowPassFilter>(), *Make<LowPassFilter>(), *Make<LowPassFilter>());
    }
    {
        auto* f = Make<ReverbFilter>();
        f->Reset();
        StoredBytes expected;
        // The base part can be taken before the fields below are set, because it does not contain
        // them.
        expected.data = BehaviourPart(*f);
        f->dryLevel = -100.0f;
        f->room = -200.0f;
        f->roomHF = -300.0f;
        f->roomRolloff = -5.0f;
        f->decayTime = 2.0f;
        f->decayHFRatio = 0.75f;
        f->reflectionsLevel = -400.0f;
        f->reverbLevel = 100.0f;
        f->reverbDelay = 0.05f;
        f->diffusion = 90.0f;
        f->density = 80.0f;
        f->hfReference = 4000.0f;
        f->roomLF = -500.0f;
        f->lfReference = 200.0f;
        f->reflectionsDelay = 0.02f;
        f->preset = 27;
        expected.Put(-100.0f).Put(-200.0f).Put(-300.0f).Put(-5.0f).Put(2.0f).Put(0.75f).Put(-400.0f).Put(100.0f);
        expected.Put(0.05f).Put(90.0f).Put(80.0f).Put(4000.0f).Put(-500.0f).Put(200.0f).Put(0.02f).Put(int32_t(27));
        EXPECT_EQ(Stored(*f), expected.data);
        ExpectEveryPassKeeps(*f, *Make<ReverbFilter>(), *Make<ReverbFilter>(), *Make<ReverbFilter>());
    }
}

TEST_F(AudioFiltersTest, SettersAndTheConsistencyCheckClamp)
{
    auto* echo = Make<EchoFilter>();
    // The delay is held between 10 and 5000. Each value is tried twice, once through the setter
    // and once written straight into the field, since only CheckConsistency can correct the
    // second.
    const struct
    {
        uint32_t given, kept;
    } delays[] = {{5, 10}, {6000, 5000}, {10, 10}, {700, 700}};
    for (const auto& c : delays)
    {
        echo->SetDelay(c.given);
        EXPECT_EQ(echo->delay, c.kept) << c.given;
        echo->delay = c.given;
        echo->CheckConsistency();
        EXPECT_EQ(echo->delay, c.kept) << c.given;
    }
    auto* highPass = Make<HighPassFilter>();
    const struct
    {
        // NaN must end at the lower bound like any value that is too small. A plain clamp would
        // let it through, because comparisons with NaN are false.
        float given, kept;
    } resonances[] = {{0.5f, kAudioUnitLevel}, {-3.0f, kAudioUnitLevel}, {NAN, kAudioUnitLevel},
                      {1e9f, kAudioRolloffBound}, {2.5f, 2.5f}};
    for (const auto& c : resonances)
    {
        highPass->SetResonance(c.given);
        EXPECT_EQ(highPass->resonance, c.kept) << c.given;
    }
    auto* distortion = Make<DistortionFilter>();
    // The same constant that is the lower bound of the resonance is the upper bound here.
    distortion->level = 7.0f;
    distortion->CheckConsistency();
    EXPECT_EQ(distortion->level, kAudioUnitLevel);
    auto* reverb = Make<ReverbFilter>();
    reverb->reflectionsDelay = 123.0f;
    // The rolloff has its upper bound at 0, so 50 falls to 0, while the room level is raised to
    // its floor.
    reverb->roomRolloff = 50.0f;
    reverb->room = -20000.0f;
    reverb->CheckConsistency();
    EXPECT_EQ(reverb->reflectionsDelay, 123.0f) << "not clamped";
    EXPECT_EQ(reverb->roomRolloff, 0.0f);
    EXPECT_EQ(reverb->room, kAudioLevelFloor);

    // The low-pass cut-off is normalised between the base and base + scale.
    auto* lowPass = Make<LowPassFilter>();
    const struct
    {
        float hertz, normalised;
    } cutoffs[] = {{1.0f, 0.0f}, {float(kLowPassCutoffBase + kLowPassCutoffScale) + 100.0f, kAudioUnitLevel},
                   {float(kLowPassCutoffBase), 0.0f}};
    for (const auto& c : cutoffs)
    {
        lowPass->SetCutoffFrequency(c.hertz);
        // A fixed cut-off is kept as a curve with a single key, so setting a frequency replaces
        // whatever curve was there.
        ASSERT_EQ(lowPass->GetCutoffCurve().GetKeyCount(), 1u);
        EXPECT_EQ(lowPass->GetCutoffCurve().GetKey(0).value, c.normalised) << c.hertz;
    }
}

TEST_F(AudioFiltersTest, LowPassCurvesAreCopiedScaledAndUpgraded)
{
    auto* filter = Make<LowPassFilter>();
    filter->Reset();
    ASSERT_EQ(filter->GetCutoffCurve().GetKeyCount(), 1u) << "reset leaves the single default key";
    EXPECT_EQ(filter->GetCutoffCurve().GetKey(0).time, 0.0f);
    EXPECT_EQ(filter->GetCutoffCurve().GetKey(0).value, kLowPassDefaultLevel);
    EXPECT_EQ(filter->resonance, kAudioUnitLevel);

    // Another curve is stretched onto the unit time axis.
    KeyframeCurve curve;
    const Keyframe keys[3] = {Keyframe(0.0f, 1.0f), Keyframe(2.0f, 0.5f), Keyframe(4.0f, 0.25f)};
    curve.SetKeys(keys, 3);
    // Key times are divided by the time of the last key: 0, 2 and 4 become 0, 0.5 and 1. The
    // values are left alone.
    filter->SetCustomCutoffCurve(curve);
    ASSERT_EQ(filter->GetCutoffCurve().GetKeyCount(), 3u);
    EXPECT_FLOAT_EQ(filter->GetCutoffCurve().GetKey(1).time, 0.5f);
    EXPECT_FLOAT_EQ(filter->GetCutoffCurve().GetKey(2).time, 1.0f);
    // The same keys again change nothing (no second scaling).
    const KeyframeCurve& now = filter->GetCutoffCurve();
    KeyframeCurve same;
    same.SetKeys(now.GetKeys().data(), now.GetKeyCount());
    filter->SetCustomCutoffCurve(same);
    EXPECT_FLOAT_EQ(filter->GetCutoffCurve().GetKey(2).time, 1.0f);
    // A curve ending at time 0, or with non-finite keys, gives no NaN times.
    KeyframeCurve single;
    // The key with the NaN time is dropped, which leaves one key at time 0. Dividing by that last
    // time would be 0 / 0, so the scaling has to be skipped.
    const Keyframe odd[2] = {Keyframe(0.0f, 0.3f), Keyframe(NAN, 0.1f)};
    single.SetKeys(odd, 2);
    filter->SetCustomCutoffCurve(single);
    ASSERT_EQ(filter->GetCutoffCurve().GetKeyCount(), 1u);
    EXPECT_EQ(filter->GetCutoffCurve().GetKey(0).time, 0.0f);
    EXPECT_EQ(filter->GetCutoffCurve().GetKey(0).value, 0.3f);
    // The returned curve is a separate object that the caller must release, as done below with its
    // memory category.
    KeyframeCurve* copy = filter->GetCustomCutoffCurve();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetKeyCount(), 1u);
    DeleteTagged(copy, MemoryCategory(26));

    // A version-2 file: the curve's times were distances; an emitter with a
    // maximum distance of 500 divides them by 500, one of 0 leaves them.
    for (const float maxDistance : {500.0f, 0.0f})
    {
        auto* old = Make<OldLowPassForm>();
        const Keyframe distances[2] = {Keyframe(0.0f, 1.0f), Keyframe(250.0f, 0.5f)};
        old->curve.SetKeys(distances, 2);
        Entity* entity = MakeEntity("old");
        auto* emitter = Make<SoundEmitter>();
        emitter->Reset();
        emitter->SetMaxDistance(maxDistance);
        // The emitter has to be on the entity before the filter is added, because the filter's
        // after-load step takes the maximum distance from it. With 500, the key at 250 moves to
        // 0.5; with 0 there is nothing to divide by and it stays at 250.
        entity->AddComponent(emitter);
        auto* upgraded = Make<LowPassFilter>();
        upgraded->Reset();
        ReadThroughLayoutTree(*old, *upgraded);
        EXPECT_TRUE(upgraded->HasUpgradeFlag());
        entity->AddComponent(upgraded);   // runs the after-load step
        EXPECT_TRUE(upgraded->HasUpgradeFlag()) << "the flag stays";
        ASSERT_EQ(upgraded->GetCutoffCurve().GetKeyCount(), 2u);
        EXPECT_FLOAT_EQ(upgraded->GetCutoffCurve().GetKey(1).time, maxDistance > 0.0f ? 0.5f : 250.0f)
            << maxDistance;
        EXPECT_EQ(upgraded->resonance, 2.0f);
    }
}

TEST_F(AudioFiltersTest, ReverbPresetsOverwriteTheirFieldsAtEveryApply)
{
    auto* reverb = Make<ReverbFilter>();
    reverb->Reset();
    reverb->room = -1234.0f;
    reverb->dryLevel = -50.0f;
    reverb->reflectionsDelay = 0.07f;
    reverb->roomRolloff = -3.0f;
    // No audio has been started in this test, so Apply must handle the fields without an engine
    // effect.
    reverb->Apply();
    EXPECT_EQ(reverb->room, -1234.0f) << "preset 27 keeps its own values";
    reverb->SetPreset(3);
    const ReverbProperties& p = GetReverbPreset(3);
    EXPECT_EQ(reverb->room, float(p.room));
    // Spoils a field that the preset owns, to show that Apply copies the preset again and not just
    // when SetPreset is called.
    reverb->room = -1234.0f;
    reverb->Apply();
    EXPECT_EQ(reverb->room, float(p.room)) << "every apply";
    EXPECT_EQ(reverb->roomHF, float(p.roomHF));
    EXPECT_EQ(reverb->decayTime, p.decayTime);
    EXPECT_EQ(reverb->reflectionsLevel, float(p.reflections));
    // The dry level, reflections delay and rolloff are outside what a preset overwrites, so the
    // values set at the start survive.
    EXPECT_EQ(reverb->dryLevel, -50.0f);
    EXPECT_EQ(reverb->reflectionsDelay, 0.07f);
    EXPECT_EQ(reverb->roomRolloff, -3.0f);
    reverb->SetPreset(-4);
    reverb->room = -1234.0f;
    reverb->Apply();
    EXPECT_EQ(reverb->room, -1234.0f) << "a negative preset is a user preset";
}

TEST_F(AudioFiltersTest, EachParameterReachesItsEffectIndex)
{
    StartAudio();
    Entity* entity = MakeEntity("filters");
    entity->Activate();
    auto* echo = AddTo<EchoFilter>(entity);
    echo->SetDelay(250);
    echo->SetDecayRatio(0.25f);
    echo->SetDryMix(0.5f);
    echo->SetWetMix(0.75f);
    // The four echo values go to indices 0, 1, 3 and 4, so index 2 must not be used for the dry
    // mix.
    EXPECT_EQ(Parameter(echo, 0), 250.0f);
    EXPECT_EQ(Parameter(echo, 1), 0.25f);
    EXPECT_EQ(Parameter(echo, 3), 0.5f);
    EXPECT_EQ(Parameter(echo, 4), 0.75f);
    auto* chorus = AddTo<ChorusFilter>(entity);
    const float values[7] = {0.1f, 0.2f, 0.3f, 0.4f, 50.0f, 1.5f, 0.25f};
    for (int i = 0; i < 7; ++i)
        chorus->SetParameter(i, values[i]);
    // Read back in a second loop, after all seven are set, so that a parameter landing on
    // another's index would show up.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Parameter(chorus, i), values[i]) << i;
    auto* highPass = AddTo<HighPassFilter>(entity);
    highPass->SetCutoffFrequency(800.0f);
    highPass->SetResonance(2.0f);
    EXPECT_EQ(Parameter(highPass, 0), 800.0f);
    EXPECT_EQ(Parameter(highPass, 1), 2.0f);
    auto* distortion = AddTo<DistortionFilter>(entity);
    distortion->SetLevel(0.8f);
    EXPECT_EQ(Parameter(distortion, 0), 0.8f);

    // Disabling bypasses the effect, enabling clears the bypass.
    bool bypass = true;
    echo->GetStoredEffect()->getBypass(&bypass);
    EXPECT_FALSE(bypass);
    echo->SetEnabled(false);
    echo->GetStoredEffect()->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    echo->SetEnabled(true);
    echo->GetStoredEffect()->getBypass(&bypass);
    EXPECT_FALSE(bypass);

    // While audio is disabled nothing is made or sent.
    manager->audioDisabled = true;
    // The flag is set before the component is added, so the filter gets no chance to make its
    // effect on joining the entity.
    auto* idle = AddTo<HighPassFilter>(entity);
    idle->SetCutoffFrequency(900.0f);
    EXPECT_EQ(idle->GetEffect(), nullptr);
    EXPECT_EQ(idle->GetStoredEffect(), nullptr);
    // Audio is enabled again before the abstract filter is tried, so its null effect comes from
    // having no effect type and not from the disabled state.
    manager->audioDisabled = false;

    // The abstract filter has no engine effect.
    AudioFilter abstract(MemoryCategory::Default, 0);
    EXPECT_EQ(abstract.GetEffectType(), kNoBuiltinEffectType);
    EXPECT_EQ(abstract.GetEffect(), nullptr);
}

TEST_F(AudioFiltersTest, FiltersAreHeardOnTheEngineOutput)
{
    StartAudio();
    AddTo<SoundListener>([&] {
        Entity* ear = MakeEntity("ear");
        ear->Activate();
        return ear;
    }());
    // The fixed seed repeats the same noise on each run, which keeps the thresholds below stable.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(16384);
    for (float& v : noise)
        v = uniform(random);

    // The low-pass filter at 1 kHz takes the noise above 4 kHz down by 20 dB.
    const std::vector<float> open = Heard(noise, nullptr);
    const std::vector<float> closed = Heard(noise, [&](Entity* e) { AddTo<LowPassFilter>(e)->SetCutoffFrequency(1000.0f); });
    const double highOpen = PowerBetween(open, 4000.0, 20000.0);
    const double highClosed = PowerBetween(closed, 4000.0, 20000.0);
    ASSERT_GT(highOpen, 0.0);
    // A drop of 20 dB means that at most a hundredth of the power is left.
    EXPECT_LT(10.0 * std::log10(highClosed / highOpen), -20.0);
    // Without this check a filter that silenced everything would pass the test above.
    EXPECT_GT(PowerBetween(closed, 100.0, 600.0), 0.3 * PowerBetween(open, 100.0, 600.0)) << "the low band stays";

    // The echo repeats an impulse after its delay.
    std::vector<float> impulse(kRate / 2, 0.0f);
    impulse[100] = 0.9f;
    const std::vector<float> echoed = Heard(impulse, [&](Entity* e) {
        auto* echo = AddTo<EchoFilter>(e);
        echo->SetDelay(100);
        echo->SetDecayRatio(0.5f);
    });
    // 100 ms at 48000 samples a second is 4800 samples, so the impulse at index 100 should return
    // at 4900.
    const size_t delay = kRate / 10;
    size_t peak = 0;
    // The search starts at 1000 to pass over the direct impulse. Later repeats are weaker because
    // of the decay ratio of 0.5, so the largest sample left is the first repeat.
    for (size_t i = 1000; i < echoed.size(); ++i)
        if (std::fabs(echoed[i]) > std::fabs(echoed[peak]))
            peak = i;
    EXPECT_NEAR(double(peak), double(100 + delay), 2.0) << "the repeat comes one delay later";
    EXPECT_GT(std::fabs(echoed[peak]), 0.1f);

    // A 200 Hz sine: the high-pass at 2 kHz takes it away, distortion adds
    // harmonics, the chorus changes it but keeps its loudness near.
    std::vector<float> sine(16384);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.4f * float(std::sin(2.0 * kPi * 200.0 * double(i) / kRate));
    const std::vector<float> plain = Heard(sine, nullptr);
    const std::vector<float> highPassed = Heard(sine, [&](Entity* e) { AddTo<HighPassFilter>(e)->SetCutoffFrequency(2000.0f); });
    // The first 2048 samples are skipped because the start of the tone is a transient that the
    // filter partly lets through.
    EXPECT_LT(Rms(highPassed, 2048), 0.1 * Rms(plain, 2048));
    const std::vector<float> distorted = Heard(sine, [&](Entity* e) { AddTo<DistortionFilter>(e)->SetLevel(0.9f); });
    // 600 Hz is three times the tone's 200 Hz. The plain signal has next to nothing there, so a
    // factor of 100 separates real distortion from measuring leakage.
    EXPECT_GT(PowerAt(distorted, 600.0), 100.0 * PowerAt(plain, 600.0)) << "a third harmonic appears";
    const std::vector<float> chorused = Heard(sine, [&](Entity* e) { AddTo<ChorusFilter>(e); });
    double difference = 0.0;
    for (size_t i = 4096; i < sine.size(); ++i)
        difference += std::fabs(chorused[i] - plain[i]);
    // The average difference per sample shows that the chorus did something; the wide loudness
    // band below allows for its delayed copies adding or cancelling.
    EXPECT_GT(difference / double(sine.size() - 4096), 0.01);
    EXPECT_NEAR(Rms(chorused, 4096), Rms(plain, 4096), 0.6 * Rms(plain, 4096));
}

TEST_F(AudioFiltersTest, ReverbZoneStoredFormClampsAndPresets)
{
    auto* zone = Make<ReverbZone>();
    zone->Reset();
    EXPECT_EQ(zone->preset, kReverbZoneDefaultPreset);
    EXPECT_EQ(zone->room, GetReverbPreset(1).room) << "the default preset's fields";
    EXPECT_EQ(zone->roomRolloff, 0.0f);
    zone->minDistance = 2.0f;
    zone->maxDistance = 12.0f;
    zone->preset = 27;
    zone->room = -100;
    zone->roomHF = -200;
    zone->decayTime = 1.5f;
    zone->decayHFRatio = 0.5f;
    zone->reflections = -300;
    zone->reflectionsDelay = 0.01f;
    zone->reverb = 150;
    zone->reverbDelay = 0.02f;
    zone->hfReference = 5000.0f;
    zone->roomRolloff = 0.0f;
    zone->diffusion = 100.0f;
    zone->density = 90.0f;
    zone->lfReference = 250.0f;
    zone->roomLF = -400;
    StoredBytes expected;
    expected.data = BehaviourPart(*zone);
    // The levels are stored as 32-bit integers here, unlike in ReverbFilter, where the matching
    // fields are floats. Changing either type would change the bytes of that component.
    expected.Put(2.0f).Put(12.0f).Put(int32_t(27)).Put(int32_t(-100)).Put(int32_t(-200)).Put(1.5f).Put(0.5f);
    expected.Put(int32_t(-300)).Put(0.01f).Put(int32_t(150)).Put(0.02f).Put(5000.0f).Put(0.0f).Put(100.0f);
    expected.Put(90.0f).Put(250.0f).Put(int32_t(-400));
    EXPECT_EQ(Stored(*zone), expected.data);
    ExpectEveryPassKeeps(*zone, *Make<ReverbZone>(), *Make<ReverbZone>(), *Make<ReverbZone>());

    // The user preset builds the engine record from the fields.
    const ReverbProperties user = zone->ComputeProperties(27);
    EXPECT_EQ(user.flags, 0x33Fu);
    EXPECT_EQ(user.environment, -1);
    EXPECT_EQ(user.modulationDepth, 0.0f);
    EXPECT_EQ(user.instance, 0);
    EXPECT_EQ(user.room, -100);
    EXPECT_EQ(user.reverb, 150);

    auto* clamped = Make<ReverbZone>();
    clamped->Reset();
    clamped->minDistance = -3.0f;
    clamped->maxDistance = -5.0f;
    clamped->reflections = 1500;
    clamped->reverb = -20000;
    clamped->room = 5;
    // The minimum is corrected before the maximum is held against it: -3 becomes 0, then -5 is
    // raised to that 0.
    clamped->CheckConsistency();
    EXPECT_EQ(clamped->minDistance, 0.0f);
    EXPECT_EQ(clamped->maxDistance, 0.0f) << "the maximum is at least the minimum";
    EXPECT_EQ(clamped->reflections, 1000);
    EXPECT_EQ(clamped->reverb, -10000);
    EXPECT_EQ(clamped->room, 0);

    // The rolloff serves as a marker: loading a preset sets it to 0, so its survival shows that
    // the call returned without loading.
    clamped->roomRolloff = -2.0f;
    clamped->SetPreset(clamped->preset);
    EXPECT_EQ(clamped->roomRolloff, -2.0f) << "the same preset again changes nothing";
    clamped->SetPreset(5);
    EXPECT_EQ(clamped->roomRolloff, 0.0f);
    EXPECT_EQ(clamped->room, GetReverbPreset(5).room);
}

TEST_F(AudioFiltersTest, ReverbZoneFollowsItsEntityAndIsHeardOnlyInside)
{
    StartAudio();
    Entity* ear = MakeEntity("ear");
    ear->Activate();
    AddTo<SoundListener>(ear);
    Entity* room = MakeEntity("room");
    room->Activate();
    auto* zone = AddTo<ReverbZone>(room);
    zone->SetPreset(14);
    zone->SetMinDistance(5.0f);
    zone->SetMaxDistance(10.0f);
    ASSERT_NE(zone->GetReverb(), nullptr);
    // Begins as false, so the check holds only if the reverb itself reports that it is active.
    bool active = false;
    zone->GetReverb()->getActive(&active);
    EXPECT_TRUE(active);

    std::vector<float> burst(kRate / 2, 0.0f);
    // The tone lasts 2400 samples, or 50 ms, which is exactly 22 periods of 440 Hz. It therefore
    // stops at a zero crossing, without a click that could be taken for a tail.
    for (size_t i = 0; i < 2400; ++i)
        burst[i] = 0.5f * float(std::sin(2.0 * kPi * 440.0 * double(i) / kRate));
    // The tail after the burst: silent without a reverb heard.
    auto tail = [&](const Vector3& zonePlace) {
        room->GetComponent<Transform>()->SetLocalPosition(zonePlace);
        // The zone is told to take up its new place after the move and before Heard mixes
        // anything.
        zone->RefreshPosition();
        const std::vector<float> heard = Heard(burst, nullptr);
        // Measuring from sample 9600, 0.2 s in, leaves 150 ms after the end of the burst, so the
        // direct sound does not count.
        return Rms(heard, 9600);
    };
    const double inside = tail(Vector3(0.0f, 0.0f, 0.0f));
    // The listener is never moved, so a zone 100 units away is far beyond its maximum distance of
    // 10. The result is judged against the inside tail, not against a fixed level.
    const double outside = tail(Vector3(100.0f, 0.0f, 0.0f));
    EXPECT_GT(inside, 1e-3) << "the reverb tail is heard inside the zone";
    EXPECT_LT(outside, inside * 0.01) << "nothing beyond the maximum distance";

    // Disabling must do both: take the zone out of its list and make the engine reverb inactive.
    zone->SetEnabled(false);
    EXPECT_FALSE(zone->zoneNode.IsInList());
    zone->GetReverb()->getActive(&active);
    EXPECT_FALSE(active);
}
} // namespace
