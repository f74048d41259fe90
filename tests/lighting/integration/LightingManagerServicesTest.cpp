/*
 * Checks the work LightingManager does around its update manager: pushing settings, handing over
 * the environment cube, deriving keys, releasing entries and running the frame step. The fixture
 * puts a RecordingLightingUpdateManager in the manager's updater, and TakeCalls returns the
 * recorded call names in order and empties the list, so a check sees just the calls since the last
 * one. Other tests call the cube fills and image face conversions directly on a plain float
 * buffer. The last test makes a large system allocation fail to see how the environment step
 * recovers.
 */
#include "LightingSceneFixture.h"
#include "RecordingLightingUpdateManager.h"

#include "core/hash/SpookyHash.h"
#include "core/memory/SystemMemory.h"
#include "support/ActiveMemoryManager.h"
#include "gfx/device/LightFalloff.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "images/Image.h"
#include "lighting/integration/LightingContentHashes.h"
#include "lighting/integration/LightingEnvironmentCube.h"
#include "math/Color.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
class LightingManagerServicesTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
    }
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
        manager = new LightingManager;
        manager->updater = &updater;
    }
    void TearDown() override
    {
        // The updater is a member of the fixture, lent to the manager. It is taken back first so
        // that deleting the manager cannot reach an object it does not own.
        manager->updater = nullptr;
        delete manager;
        SetManager(kBakedLightingSettingsSlot, nullptr);
        LightingSceneFixture::TearDown();
    }
    // The parameters ask for the environment's lighting or not.
    void UseEnvironmentLighting(bool on)
    {
        // The parameters are changed in place and nobody is told, so the manager has to notice at
        // its next call. flagB alone makes the difference here; the frame step test flips the same
        // flag to turn the whole step off.
        LightingParameters& parameters = settings->GetLightingParameters();
        parameters.flagB = on;
        parameters.mode = 0;
    }
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls = updater.calls;
        updater.calls.clear();
        return calls;
    }

    BakedLightingSettings* settings = nullptr;
    LightingManager* manager = nullptr;
    RecordingLightingUpdateManager updater;
};

TEST_F(LightingManagerServicesTest, TheWorkerCountIsTheShareOfTheProcessorsAndAtLeastOne)
{
    // The share is a percentage and the result is cut, not rounded: 99 of 8 is 7.92 and gives 7.
    // 25 of 3 is 0.75 and is lifted to 1, as are zero and negative shares, while 250 gives no more
    // than the 16 processors there are.
    struct Case
    {
        int32_t share;
        int32_t processors;
        int32_t expected;
    };
    const Case cases[] = {
        {25, 16, 4}, {25, 3, 1}, {0, 16, 1}, {-40, 16, 1}, {100, 16, 16}, {250, 16, 16}, {50, 1, 1}, {99, 8, 7},
    };
    for (const Case& c : cases)
    {
        settings->SetUpdateShare(c.share);
        EXPECT_EQ(manager->GetWorkerThreadCount(c.processors), c.expected) << c.share << " of " << c.processors;
    }
    SetManager(kBakedLightingSettingsSlot, nullptr);
    // 4 of 16 is what a share of 25 gives.
    EXPECT_EQ(manager->GetWorkerThreadCount(16), 4) << "the default share without settings";
}

TEST_F(LightingManagerServicesTest, SettingsArePushedOnceUntilTheyChangeAndAlwaysWithANaN)
{
    LightingParameters& parameters = settings->GetLightingParameters();
    // Three different values show where each factor goes: factor2 lands in values[0], factor1 in
    // values[1] and factor4 in values[2].
    parameters.factor1 = 2.0f;
    parameters.factor2 = 3.0f;
    parameters.factor4 = 5.0f;
    manager->PushUpdateSettings(false);
    manager->PushUpdateSettings(false);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetUpdateSettings", "RequestFullUpdate -1"}));
    // The update manager gets the address of the manager's own member, not of a temporary, and the
    // same member is what later pushes are compared with.
    EXPECT_EQ(updater.settingsGiven, &manager->updateSettings);
    const LightingUpdateSettings& pushed = updater.settingsCopy;
    EXPECT_EQ(pushed.mode, kPushedUpdateSettingsMode);
    EXPECT_EQ(pushed.values[0], 3.0f);
    EXPECT_EQ(pushed.values[1], 2.0f);
    EXPECT_EQ(pushed.values[2], 5.0f);
    EXPECT_EQ(pushed.values[3], kUpdateSettingsFourthValue);
    EXPECT_EQ(pushed.flags[5], 0);

    // One push makes two calls, so a size of 2 below means one push and 4 means two.
    manager->PushUpdateSettings(true);
    EXPECT_EQ(TakeCalls().size(), 2u) << "forced";
    parameters.factor4 = 6.0f;
    manager->PushUpdateSettings(false);
    EXPECT_EQ(TakeCalls().size(), 2u) << "changed";
    // The flag is raised in the stored settings, not in the parameters. Freshly built settings
    // have 0 there, so the comparison finds a difference and pushes again.
    manager->updateSettings.flags[5] = 1;
    manager->PushUpdateSettings(false);
    EXPECT_EQ(TakeCalls().size(), 2u) << "the last flag raised";
    // This holds only while the settings are compared as floats. A comparison of their bytes would
    // find the second NaN equal to the first and skip that push.
    parameters.factor1 = std::numeric_limits<float>::quiet_NaN();
    manager->PushUpdateSettings(false);
    manager->PushUpdateSettings(false);
    EXPECT_EQ(TakeCalls().size(), 4u) << "a NaN never compares equal";

    SetManager(kBakedLightingSettingsSlot, nullptr);
    manager->PushUpdateSettings(false);
    // Without settings the three factors fall back to 1. The push happens unforced because the
    // stored settings still hold the NaN.
    EXPECT_EQ(updater.settingsCopy.values[0], 1.0f);
    EXPECT_EQ(updater.settingsCopy.values[1], 1.0f);
    EXPECT_EQ(updater.settingsCopy.values[2], 1.0f);

    // Before the first data load there is no update manager to call.
    manager->updater = nullptr;
    // Nothing is checked after these calls: the test passes if they return without touching the
    // null updater, even when forced.
    manager->PushUpdateSettings(true);
    manager->InvalidateEnvironment();
    manager->UpdateEnvironment();
}

TEST_F(LightingManagerServicesTest, TheEnvironmentIsHandedOverWhenItsKeyChangesOrWasInvalidated)
{
    UseEnvironmentLighting(true);
    options->SetAmbientMode(2);
    options->SetAmbientSkyColor(Color(0.5f, 0.25f, 1.0f, 0.75f));
    manager->UpdateEnvironment();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetEnvironment", "AfterEnvironmentUpdate"}));
    EXPECT_EQ(updater.environmentIdGiven, manager->environmentId);
    EXPECT_EQ(updater.resolutionGiven, manager->environmentResolution);
    // A texel is four floats, 16 bytes, and there are six faces, which makes 96 bytes for each
    // texel position of a face. A resolution of 8 needs 8 * 8 * 96 = 6144 bytes.
    EXPECT_EQ(manager->environmentBufferBytes, manager->environmentResolution * manager->environmentResolution * 96);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(manager->environmentBuffer) % 16, 0u);
    EXPECT_EQ(manager->environmentKey, ComputeEnvironmentHash());
    ASSERT_FALSE(updater.cubeCopy.empty());
    // Index 1 is the green of the first texel. Colour channels are converted to linear, while
    // alpha at index 3 passes unchanged and can be compared exactly.
    EXPECT_FLOAT_EQ(updater.cubeCopy[1], SrgbToLinear(0.25f));
    EXPECT_EQ(updater.cubeCopy[3], 0.75f);

    const void* buffer = manager->environmentBuffer;
    manager->UpdateEnvironment();
    EXPECT_TRUE(TakeCalls().empty()) << "unchanged key";
    // The ambient colours have not changed, so the key comes out the same; the invalidation alone
    // brings about the second hand-over.
    manager->InvalidateEnvironment();
    manager->UpdateEnvironment();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetEnvironment", "AfterEnvironmentUpdate"}));
    EXPECT_EQ(manager->environmentBuffer, buffer) << "same size: the buffer is kept";

    // The parameters stop asking for the environment: cleared once, then quiet.
    UseEnvironmentLighting(false);
    manager->UpdateEnvironment();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"ClearEnvironment", "AfterEnvironmentUpdate"}));
    manager->UpdateEnvironment();
    EXPECT_TRUE(TakeCalls().empty());
    // Invalidation also repeats the clearing, though the environment is already cleared, and again
    // just once.
    manager->InvalidateEnvironment();
    manager->UpdateEnvironment();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"ClearEnvironment", "AfterEnvironmentUpdate"}));
    manager->UpdateEnvironment();
    EXPECT_TRUE(TakeCalls().empty());

    // Forgetting the lights zeroes the key without a call.
    UseEnvironmentLighting(true);
    manager->UpdateEnvironment();
    // Drops the hand-over that switching the environment back on has caused, so that the list can
    // show whether ForgetLights makes calls of its own.
    TakeCalls();
    manager->ForgetLights();
    EXPECT_EQ(manager->environmentKey, Hash128{});
    EXPECT_TRUE(updater.calls.empty());
}

TEST_F(LightingManagerServicesTest, TheFalloffTableIsBuiltOnceFromTheRenderersAttenuation)
{
    LightFalloffTable* table = manager->GetFalloffTable();
    ASSERT_NE(table, nullptr);
    // A second request returns the same table, so callers share one object.
    EXPECT_EQ(manager->GetFalloffTable(), table);
    EXPECT_EQ(table->values[0], 0.0f);
    EXPECT_EQ(table->values[1], 0.0f);
    for (int32_t i = 0; i < kLightFalloffSamples; ++i)
    {
        // LightFalloff takes a squared distance, so the sample distance is squared first, in
        // double, and narrowed to float last. The samples start at index 2, behind the two zeros
        // checked above.
        const double s = kLightFalloffSampleDistances[i];
        EXPECT_EQ(table->values[2 + i], LightFalloff(float(s * s))) << i;
    }
    EXPECT_EQ(table->values[15], LightFalloffTable().values[15]);
}

TEST_F(LightingManagerServicesTest, ResultKeysFollowTheCounterOfTheirKindsView)
{
    Hash128 id{};
    id.m_Bytes[3] = 9;
    struct Case
    {
        uint32_t kind;
        bool followsUploads;
        bool followsTextures;
    };
    const Case cases[] = {{1, true, false}, {2, true, false}, {3, false, true}, {4, false, true},
                          {7, false, true}, {5, false, false}, {0, false, false}};
    for (const Case& c : cases)
    {
        // Both counters go back to 0 for each kind, and below just one of them is raised at a
        // time. A key that changes can then be put down to that counter alone.
        manager->inputUploadCount = 0;
        manager->textureChangeCount = 0;
        const Hash128 base = manager->DeriveResultKey(id, c.kind);
        EXPECT_EQ(manager->DeriveResultKey(id, c.kind), base);
        manager->inputUploadCount = 1;
        EXPECT_EQ(manager->DeriveResultKey(id, c.kind) != base, c.followsUploads) << c.kind;
        manager->inputUploadCount = 0;
        manager->textureChangeCount = 1;
        EXPECT_EQ(manager->DeriveResultKey(id, c.kind) != base, c.followsTextures) << c.kind;
    }
    // Kind 5: only the id and the kind, hashed with the id's halves as seeds.
    uint64_t first = id.Low();
    uint64_t second = id.High();
    // The type matters, since sizeof(kind) decides how many bytes are hashed: four here.
    const uint32_t kind = 5;
    // The two halves go in as seeds and are overwritten with the hash, so afterwards they no
    // longer hold the id.
    SpookyHash128(&kind, sizeof(kind), &first, &second);
    EXPECT_EQ(manager->DeriveResultKey(id, 5), MakeContentHash(first, second));
}

TEST_F(LightingManagerServicesTest, SystemKeysAndTexelCountsAnswerAbsentIdsWithZeroAndMinusOne)
{
    Hash128 id{};
    id.m_Bytes[0] = 1;
    Hash128 key{};
    key.m_Bytes[0] = 2;
    EXPECT_EQ(manager->GetSystemKey(id), Hash128{});
    EXPECT_EQ(manager->GetSystemTexelCount(id), -1);
    // The id now has a key, but the data set has no record under that key. The count needs both
    // steps and stays at -1, which cannot be mistaken for a system of 0 texels.
    manager->systemKeyBySystemId[id] = key;
    EXPECT_EQ(manager->GetSystemKey(id), key);
    EXPECT_EQ(manager->GetSystemTexelCount(id), -1) << "no record loaded for the key";
}

TEST_F(LightingManagerServicesTest, BookkeepingFinishesThePendingWorkFirst)
{
    IdSetChangeList<SystemEntry, SystemEntry> systems;
    // An empty change list must not make the manager wait for pending work.
    manager->ReleaseRemovedSystems(systems);
    EXPECT_TRUE(TakeCalls().empty());
    systems.toRemove.PushBack(SystemEntry{});
    systems.toRemove.PushBack(SystemEntry{});
    manager->ReleaseRemovedSystems(systems);
    // Pending work is finished once for each removed entry, not once for the list.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"FinishPendingWork", "FinishPendingWork"}));
    IdSetChangeList<ProbeSetEntry, ProbeSetEntry> probeSets;
    probeSets.toRemove.PushBack(ProbeSetEntry{});
    manager->ReleaseRemovedProbeSets(probeSets);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"FinishPendingWork"}));

    manager->ResizeProbeCoefficients(3);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"FinishPendingWork"}));
    ASSERT_EQ(manager->probeCoefficients.size(), 3u);
    // Fills the three elements with a nonzero pattern, so that zeros found later can only come
    // from the resize.
    std::memset(static_cast<void*>(manager->probeCoefficients.data()), 0x7f, 3 * sizeof(SphericalHarmonics9));
    // Growing from 3 to 40 keeps no old contents: the loop below expects zeros in the first three
    // elements as well as in the new ones.
    manager->ResizeProbeCoefficients(40);
    ASSERT_EQ(manager->probeCoefficients.size(), 40u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(manager->probeCoefficients.data());
    for (size_t i = 0; i < 40 * sizeof(SphericalHarmonics9); ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(manager->probeCoefficients.GetLabel(), MemoryCategory(68));

    LightmapTextureSet set;
    EXPECT_EQ(set.extraCount.load(), 0);
    EXPECT_EQ(set.userCount.load(), 1);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(set.textureIds[i], 0);
        EXPECT_EQ(set.changed[i].load(), 0);
    }
}

// The environment cube's fills.
TEST_F(LightingManagerServicesTest, TheFlatAndGradientCubesAreConstantPerFaceInFaceOrder)
{
    constexpr int32_t n = 8;
    // The size is counted in floats: 8 * 8 * 96 / 4 = 1536. No expected value is negative, so a
    // texel that a fill leaves out still shows its -1.
    std::vector<float> cube(size_t(EnvironmentCubeBytes(n)) / sizeof(float), -1.0f);
    // A null destination is refused with false by the general fill and by both special ones.
    EXPECT_FALSE(FillEnvironmentCube(n, nullptr));
    EXPECT_FALSE(FillFlatCube(n, nullptr));
    EXPECT_FALSE(FillGradientCube(n, nullptr));

    const Color sky(0.8f, 0.4f, 0.2f, 0.6f);
    const Color equator(0.1f, 0.5f, 0.9f, 1.0f);
    const Color ground(0.3f, 0.31f, 0.32f, 1.0f);
    options->SetAmbientSkyColor(sky);
    options->SetAmbientEquatorColor(equator);
    options->SetAmbientGroundColor(ground);

    // Mode 0 without a sky material: the flat colour.
    options->SetAmbientMode(kAmbientFromSky);
    options->SetSkyMaterial(nullptr);
    ASSERT_TRUE(FillEnvironmentCube(n, cube.data()));
    for (size_t t = 0; t < cube.size() / 4; ++t)
    {
        ASSERT_EQ(cube[t * 4 + 0], SrgbToLinear(sky.r)) << t;
        ASSERT_EQ(cube[t * 4 + 1], SrgbToLinear(sky.g));
        ASSERT_EQ(cube[t * 4 + 2], SrgbToLinear(sky.b));
        ASSERT_EQ(cube[t * 4 + 3], sky.a) << "alpha copied";
    }

    options->SetAmbientMode(kAmbientThreeColors);
    ASSERT_TRUE(FillEnvironmentCube(n, cube.data()));
    // Face 2 takes the sky colour, face 3 the ground colour and the four others the equator
    // colour.
    const Color* faces[6] = {&equator, &equator, &sky, &ground, &equator, &equator};
    for (int32_t face = 0; face < 6; ++face)
    {
        const Color& c = *faces[face];
        // Unlike the flat colour, the gradient rounds each channel to a byte before it is made
        // linear. The ground's green of 0.31 is 79.05 of 255, becomes 79 and so counts as about
        // 0.3098.
        const float expected[3] = {SrgbToLinear(float(FloatToByte(c.r)) / 255.0f),
                                   SrgbToLinear(float(FloatToByte(c.g)) / 255.0f),
                                   SrgbToLinear(float(FloatToByte(c.b)) / 255.0f)};
        for (int32_t t = 0; t < n * n; ++t)
        {
            // Faces lie one after another, n * n texels each: the ground face starts at texel 3 *
            // 64 = 192, which is float 768.
            const float* texel = &cube[(size_t(face) * n * n + size_t(t)) * 4];
            for (int32_t ch = 0; ch < 3; ++ch)
                ASSERT_FLOAT_EQ(texel[ch], expected[ch]) << "face " << face << " texel " << t;
            // The gradient writes an alpha of 1 everywhere, even on the sky face, whose colour has
            // 0.6; the flat fill copies that alpha.
            ASSERT_EQ(texel[3], 1.0f);
        }
    }
    // Quantised: 0.31 and 0.32 fall on neighbouring bytes, not on their own values.
    EXPECT_NE(cube[size_t(3) * n * n * 4 + 1], SrgbToLinear(0.31f));
}

TEST_F(LightingManagerServicesTest, FaceConversionAppliesTheIntensityInGammaSpaceForBothInputs)
{
    constexpr int32_t n = 2;
    std::vector<float> cube(size_t(EnvironmentCubeBytes(n)) / sizeof(float), 0.0f);
    Image floats(n, n, kTexFormatA32R32G32B32F);
    Image bytes(n, n, kTexFormatA8R8G8B8);
    ASSERT_TRUE(floats.HasData());
    ASSERT_TRUE(bytes.HasData());
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            // The first float is the alpha, followed by red, green and blue. It is not expected
            // anywhere in the output, where alpha is always 1. Green varies with x here and with y
            // in the byte image, so swapped axes would show in one of the two.
            const float texel[4] = {0.1f, 0.5f, 0.25f * float(x + 1), -0.5f};
            std::memcpy(floats.GetRowPtr(y) + x * 16, texel, sizeof(texel));
            const uint8_t packed[4] = {7, 128, uint8_t(60 * (y + 1)), 0};
            std::memcpy(bytes.GetRowPtr(y) + x * 4, packed, sizeof(packed));
        }
    struct Case
    {
        bool gamma;
        float intensity;
    };
    for (const Case c : {Case{true, 1.0f}, Case{true, 1.5f}, Case{false, 1.0f}, Case{false, 0.5f}})
    {
        // Gamma input is scaled as it is and then made linear: 0.5 at intensity 1.5 gives
        // SrgbToLinear(0.75). Linear input is first taken to gamma space, so the intensity means
        // the same for both.
        auto expect = [&](float v) {
            return c.gamma ? SrgbToLinear(v * c.intensity) : SrgbToLinear(LinearToSrgb(v) * c.intensity);
        };
        // The two conversions write to different faces of one cube, 4 and 5, so neither may touch
        // texels outside its own face.
        ConvertFloatImageFace(floats, 4, cube.data(), 1.0f, c.intensity, c.gamma);
        ConvertByteImageFace(bytes, 5, cube.data(), kEnvironmentByteScale, c.intensity, c.gamma);
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
            {
                // Row y of the image is row y of the face, with no flip. With n = 2, face 4 starts
                // at texel 16, which is float 64.
                const float* f = &cube[(size_t(4) * n * n + size_t(y * n + x)) * 4];
                EXPECT_FLOAT_EQ(f[0], expect(0.5f));
                EXPECT_FLOAT_EQ(f[1], expect(0.25f * float(x + 1)));
                EXPECT_EQ(f[2], expect(-0.5f)) << "at or below 0";
                EXPECT_EQ(f[3], 1.0f);
                const float* b = &cube[(size_t(5) * n * n + size_t(y * n + x)) * 4];
                EXPECT_FLOAT_EQ(b[0], expect(128 * kEnvironmentByteScale));
                EXPECT_FLOAT_EQ(b[1], expect(float(60 * (y + 1)) * kEnvironmentByteScale));
                EXPECT_EQ(b[2], expect(0.0f));
                EXPECT_EQ(b[3], 1.0f);
            }
    }
}
} // namespace

namespace
{
TEST_F(LightingManagerServicesTest, TheFrameStepBringsEnvironmentLightsAndSettingsUpToDateWhenRealtimeLightingIsOn)
{
    UseEnvironmentLighting(true);
    // The update manager's pool has the worker count the settings ask for.
    manager->workerThreadCount = manager->GetWorkerThreadCount(manager->processorCount);
    settings->GetLightingParameters().flagB = false;
    manager->Update();
    EXPECT_TRUE(TakeCalls().empty()) << "realtime lighting off";
    manager->updater = nullptr;
    settings->GetLightingParameters().flagB = true;
    manager->Update();
    manager->updater = &updater;
    EXPECT_TRUE(TakeCalls().empty()) << "no update manager";
    // This first complete step still makes every call, so the two steps that returned early
    // recorded nothing as done.
    manager->Update();
    // The order counts: the environment and the settings are brought up to date before Step runs,
    // so the step works with the current ones.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetEnvironment", "AfterEnvironmentUpdate", "SetUpdateSettings",
                                                     "RequestFullUpdate -1", "Step"}));
    manager->Update();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"Step"}) << "nothing changed";
}
} // namespace

namespace
{
// Large system blocks are refused; smaller ones come from the C run time.
constexpr size_t kRefusedSystemBlockBytes = 4u << 20;
void* RefuseLargeSystemBlocks(size_t size)
{
    if (size >= kRefusedSystemBlockBytes)
        return nullptr;
    // std::aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
    // up to 16: a request for 20 bytes takes 32.
    return std::aligned_alloc(16, (size + 15) & ~size_t(15));
}

TEST_F(LightingManagerServicesTest, AFailedEnvironmentBufferClearsTheEnvironmentAndStillRecordsTheKey)
{
    GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER();
    UseEnvironmentLighting(true);
    options->SetAmbientMode(2);
    // A normal hand-over comes first, so that there is an old buffer for the failing one to lose.
    manager->UpdateEnvironment();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetEnvironment", "AfterEnvironmentUpdate"}));
    ASSERT_NE(manager->environmentBuffer, nullptr);

    // A resolution whose buffer the heaps can only take from the system, which refuses it.
    constexpr int32_t kLarge = 256;
    // 256 * 256 * 96 is 6291456 bytes, above the limit of 4194304. If the two stopped fitting
    // together, the allocation would succeed and the test would no longer cover the failure, so
    // this is checked when compiling.
    static_assert(size_t(EnvironmentCubeBytes(kLarge)) > kRefusedSystemBlockBytes);
    manager->environmentResolution = kLarge;
    manager->InvalidateEnvironment();
    // The refusal is in force for the one call only and is lifted before the checks, which
    // allocate memory themselves.
    SetSystemAllocateForTest(&RefuseLargeSystemBlocks);
    manager->UpdateEnvironment();
    SetSystemAllocateForTest(nullptr);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"ClearEnvironment", "AfterEnvironmentUpdate"}));
    EXPECT_EQ(manager->environmentBuffer, nullptr) << "the old buffer of the other size is gone";
    EXPECT_EQ(manager->environmentBufferBytes, 0);
    EXPECT_EQ(manager->environmentKey, ComputeEnvironmentHash());
    // Because the key was recorded, a failed allocation is not tried again at every update. It
    // takes an invalidation or a changed key.
    manager->UpdateEnvironment();
    EXPECT_TRUE(TakeCalls().empty()) << "the key was recorded";

    // Once memory is there again the next change gets its buffer.
    manager->InvalidateEnvironment();
    manager->UpdateEnvironment();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetEnvironment", "AfterEnvironmentUpdate"}));
    EXPECT_NE(manager->environmentBuffer, nullptr);
    EXPECT_EQ(manager->environmentBufferBytes, EnvironmentCubeBytes(kLarge));
    EXPECT_EQ(updater.resolutionGiven, kLarge);
}
} // namespace
