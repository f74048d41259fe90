/*
 * Drives a LightingManager over one small system built in memory and checks how its input images
 * and buffers are made, sized, shown, filled with emission and handed over for upload. The fixture
 * hangs sampling data, an instance table and a radiosity header on the manager's record, and a
 * settings object links a renderer to that system. Input does not exist until something first
 * needs it, so tests either call GetAlbedoImage or set an emission to bring it about. The record
 * points at the fixture's own bytes, so a test changes or damages the data by writing over them in
 * place. Refused calls must also leave the upload queue empty.
 */
#include "../LightingDataBuilder.h"
#include "LightingSceneFixture.h"
#include "RecordingLightingUpdateManager.h"

#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingDebugView.h"
#include "lighting/integration/LightingInputLighting.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/kernels/ConstantEmission.h"
#include "lighting/runtime/data/LightingBlockMagics.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "math/Color.h"

#include <cstring>
#include <vector>

namespace system_input_test
{
using namespace lighting_data_builder;

// Joins the renderer to its surface: the instance table and the renderer record in SetUp must both
// use it. It has to fit in one byte, because the record stores it as the first byte of a hash.
constexpr uint64_t kInstanceLow = 0x41;
// The sampling entry and the leaf in the instance table share this key. Emission set on the
// instance reaches the texel only while the two agree.
constexpr uint32_t kLeafKey = 11;
// The shift binds before the or: 5 in the high half and 1 in the low half, 0x00050001.
constexpr uint32_t kOwner = 5u << 16 | 1u;

Hash128 InputTestId(uint8_t first)
{
    // Sets the first and last byte, so ids differ only in the first, and a 16-byte comparison has
    // something to match at both ends.
    Hash128 id{};
    id.m_Bytes[0] = first;
    id.m_Bytes[15] = 0x5a;
    return id;
}

// One system of 4 x 4 output texels (2 x 2 input texels) with one input
// texel whose one group samples entry 0, the surface of one instance.
class LightingSystemInputTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // SetUp makes two objects of the settings class, so it is registered along with the base
        // fixture's classes.
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
    }
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        StartLightingIntegration();
        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
        // A second settings object plays the renderer. The map record below refers to it by
        // instance id alone, so its class does not matter here.
        renderer = Make<BakedLightingSettings>();

        sampling = BuildInputSamplingData(1, {{{1, 0, {{1, 1, 1}}}}}, {{kLeafKey, kOwner}});
        // The last argument is the table's key count, 4 here; a later test declares 2^30 instead.
        instances = BuildSystemInstanceTable({{{kInstanceLow}, 0, 5}},
                                             {{{{{0x10}, 1, {{{0x100}, int32_t(kLeafKey)}}}}}}, 4);
        input.id = {};
        std::memcpy(&input.id, runtimeId.m_Bytes, sizeof(input.id));
        input.thirdBlock.blockType = kInputSamplingBlockType;
        // The block descriptors hold pointers into sampling and instances. Those members must
        // outlive the record's use of them, and writing over their bytes changes what the manager
        // reads.
        input.thirdBlock.data = sampling.data();
        input.thirdBlock.byteSize = int32_t(sampling.size);
        input.fourthBlock.blockType = kInstanceTableBlockType;
        input.fourthBlock.data = instances.data();
        input.fourthBlock.byteSize = int32_t(instances.size);
        radiosity.width = 4;
        radiosity.height = 4;
        // A radiosity block of its header only: "QXSG", version 37.
        std::memcpy(radiosityBlock, "QXSG", 4);
        const uint32_t version = RadiosityCore::kVersion;
        std::memcpy(radiosityBlock + 4, &version, 4);
        // The block's size word (width, then height in the high half) as the
        // radiosity data says it; the layout word at 24 stays 0, like the key.
        const uint32_t sizeWord = uint32_t(radiosity.width) | uint32_t(radiosity.height) << 16;
        // For 4 x 4 the word is 4 | 4 << 16 = 0x00040004. It must say the same size as the width
        // and height fields above.
        std::memcpy(radiosityBlock + 16, &sizeWord, 4);
        radiosity.radiosityBlock.data = radiosityBlock;
        radiosity.radiosityBlock.byteSize = int32_t(sizeof(radiosityBlock));
        radiosity.radiosityBlock.blockType = 1;
        // Indexing creates the record under the data key. The manager's functions that take a
        // runtime id reach it in two steps, through systemKeyBySystemId and then this registry.
        LightingSystemRecord& record = manager.dataSet.registry.systems[dataKey];
        record.input = &input;
        record.radiosity = &radiosity;
        manager.systemKeyBySystemId[runtimeId] = dataKey;

        PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
        PrecomputedLightingSystemRecord system;
        system.rendererCount = 1;
        system.firstHash = runtimeId;
        system.secondHash = dataKey;
        map.systems.PushBack(system);
        PrecomputedLightingRendererRecord object;
        object.renderer = renderer->GetInstanceId();
        object.instanceHash.m_Bytes[0] = uint8_t(kInstanceLow);
        map.renderers.PushBack(object);
        // Comes after the push, so that the lookup index covers the new renderer record.
        map.RebuildRendererIndex();
    }
    void TearDown() override
    {
        // The loaded objects are the test's; the record frees what it made.
        if (LightingSystemRecord* record = manager.dataSet.FindSystemRecord(dataKey))
        {
            // Both point at members of the fixture, which must not be freed as loaded data. The
            // lookup can find nothing, since one test erases the record.
            record->input = nullptr;
            record->radiosity = nullptr;
        }
        // The record's own images and buffers are released while the lighting integration is still
        // running.
        manager.dataSet.registry.UnloadAll();
        SetManager(kBakedLightingSettingsSlot, nullptr);
        StopLightingIntegration();
        LightingSceneFixture::TearDown();
    }
    // Valid only while the data key is registered; there is no null check.
    LightingSystemRecord& Record() { return *manager.dataSet.FindSystemRecord(dataKey); }
    std::vector<uint16_t> EmissionTexel()
    {
        std::vector<uint16_t> texel(4);
        // Copies the single texel, four 16-bit half floats or 8 bytes, from byte 32 of the buffer,
        // which begins with its header. The emission buffer must have been made first.
        std::memcpy(texel.data(), static_cast<uint8_t*>(Record().emissionInputBuffer) + 32, 8);
        return texel;
    }

    // The two ids differ, so handing over one where the other is wanted finds no system.
    Hash128 runtimeId = InputTestId(0x31);
    Hash128 dataKey = InputTestId(0x77);
    Block sampling;
    Block instances;
    SystemInputData input;
    RadiosityCore radiosity;
    // Zeroed, then filled in part by SetUp: the magic at byte 0, the version at 4 and the size
    // word at 16.
    alignas(16) uint8_t radiosityBlock[32] = {};
    BakedLightingSettings* settings = nullptr;
    BakedLightingSettings* renderer = nullptr;
    LightingManager manager;
};

TEST_F(LightingSystemInputTest, TheRecordMakesItsInputOnFirstUseAtHalfTheOutputSize)
{
    LightingSystemRecord& record = Record();
    int32_t w = 0, h = 0;
    // Asking for the size does not make the input; it fails until GetAlbedoImage below has run.
    EXPECT_FALSE(manager.GetDebugViewSize(runtimeId, kDebugModeAlbedo, w, h));
    ASSERT_NE(record.GetAlbedoImage(), nullptr);
    ASSERT_NE(record.emissionImage, nullptr);
    ASSERT_NE(record.albedoInputBuffer, nullptr);
    ASSERT_NE(record.emissionInputBuffer, nullptr);
    ASSERT_NE(record.inputColourTable, nullptr);
    // Input buffers are stamped with the system's id and its texel count.
    const auto* header = static_cast<const InputBufferHeader*>(record.albedoInputBuffer);
    EXPECT_EQ(std::memcmp(header, runtimeId.m_Bytes, 16), 0);
    // The count is that of the sampling data, one texel, and not the 2 x 2 = 4 pixels of the
    // images.
    EXPECT_EQ(header->texelCount, 1u);

    for (int32_t mode : {kDebugModeAlbedo, kDebugModeEmission})
    {
        ASSERT_TRUE(manager.GetDebugViewSize(runtimeId, mode, w, h)) << mode;
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 2);
    }
    // These modes report the output size, twice the input images' 2 x 2 in each direction.
    for (int32_t mode : {0, kDebugModeOutput0, kDebugModeOutput1})
    {
        ASSERT_TRUE(manager.GetDebugViewSize(runtimeId, mode, w, h)) << mode;
        EXPECT_EQ(w, 4);
        EXPECT_EQ(h, 4);
    }
    // An unknown mode and an unknown system are both refused, even though the input now exists.
    EXPECT_FALSE(manager.GetDebugViewSize(runtimeId, 5, w, h));
    EXPECT_FALSE(manager.GetDebugViewSize(InputTestId(0x32), kDebugModeOutput0, w, h));

    // The debug pixels are the image's bytes, and need room for all of them.
    for (int i = 0; i < 16; ++i)
        record.albedoImage[i] = uint8_t(10 + i);
    PackedColor pixels[4] = {};
    // The image has 2 x 2 = 4 pixels, so room for 3 is turned down rather than filled in part.
    EXPECT_FALSE(manager.ReadDebugPixels(runtimeId, kDebugModeAlbedo, pixels, 3));
    ASSERT_TRUE(manager.ReadDebugPixels(runtimeId, kDebugModeAlbedo, pixels, 4));
    EXPECT_EQ(std::memcmp(pixels, record.albedoImage, 16), 0);
    // An output mode has a size but no pixels to read in this setup.
    EXPECT_FALSE(manager.ReadDebugPixels(runtimeId, kDebugModeOutput0, pixels, 4));
}

TEST_F(LightingSystemInputTest, RadiosityDataOfAnotherSizeMakesTheInputAnew)
{
    ASSERT_NE(Record().GetAlbedoImage(), nullptr);
    // A reload of the system's radiosity data at twice the size: the old
    // 2 x 2 images are neither shown nor read as 4 x 4 ones.
    radiosity.width = 8;
    radiosity.height = 8;
    // The block's word becomes 0x00080008, in step with the two fields, so the data is consistent
    // and only the images made earlier are out of date.
    const uint32_t sizeWord = 8u | 8u << 16;
    std::memcpy(radiosityBlock + 16, &sizeWord, 4);
    int32_t w = 0, h = 0;
    EXPECT_FALSE(manager.GetDebugViewSize(runtimeId, kDebugModeAlbedo, w, h));
    std::vector<PackedColor> pixels(16);
    EXPECT_FALSE(manager.ReadDebugPixels(runtimeId, kDebugModeAlbedo, pixels.data(), 16));
    // The next use notices the changed size and makes new images of 8 / 2 = 4 texels a side, which
    // need room for 16 pixels.
    ASSERT_NE(Record().GetAlbedoImage(), nullptr);
    ASSERT_TRUE(manager.GetDebugViewSize(runtimeId, kDebugModeAlbedo, w, h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    EXPECT_TRUE(manager.ReadDebugPixels(runtimeId, kDebugModeAlbedo, pixels.data(), 16));
}

TEST_F(LightingSystemInputTest, DamagedSamplingDataMakesNoInput)
{
    // The group's entry index past the entry count.
    const Block damaged = BuildInputSamplingData(1, {{{1, 3, {{1, 1, 1}}}}});
    // Overwritten in place, so the pointer and byte size in the input stay as they were; the
    // smaller of the two sizes keeps the copy inside both blocks. It has to happen before the
    // first use, which is when the data is read.
    std::memcpy(sampling.data(), damaged.storage.data(), std::min(sampling.size, damaged.size));
    EXPECT_EQ(Record().GetAlbedoImage(), nullptr);
    EXPECT_EQ(Record().inputColourTable, nullptr);
    void *albedo = nullptr, *emission = nullptr;
    // With no input made there are no buffers to give, so the upload and the emission call both
    // fail.
    EXPECT_FALSE(manager.PrepareSystemInputUpload(dataKey, albedo, emission));
    EXPECT_FALSE(manager.SetRendererEmission(renderer, Vector4(1, 1, 1, 1)));
    EXPECT_EQ(manager.inputUploadQueue.Size(), 0u);
}

TEST_F(LightingSystemInputTest, ARenderersEmissionColourIsLinearisedIntoTheBufferAndQueuesItsSystem)
{
    ASSERT_TRUE(manager.SetRendererEmission(renderer, Vector4(1.0f, 0.5f, 0.0f, 1.0f)));
    ASSERT_EQ(manager.inputUploadQueue.Size(), 1u);
    // The queue holds runtime ids, while PrepareSystemInputUpload below takes the data key.
    EXPECT_EQ(manager.inputUploadQueue.begin[0], runtimeId);
    const std::vector<uint16_t> texel = EmissionTexel();
    EXPECT_EQ(texel[0], 0x3C00); // 1.0
    // sRGB 0.5 is linear 0.214: below half 0.25 and above 0.125.
    EXPECT_GT(texel[1], 0x3000);
    // Positive half floats sort like their bit patterns, so integers can be compared: 0x3000 is
    // 0.125, 0x3400 is 0.25, and 0.214 lies between them at about 0x32D9.
    EXPECT_LT(texel[1], 0x3400);
    EXPECT_EQ(texel[2], 0);

    // The hand-over gives the record's buffers.
    void *albedo = nullptr, *emission = nullptr;
    ASSERT_TRUE(manager.PrepareSystemInputUpload(dataKey, albedo, emission));
    // The same pointers and not copies, so what the caller receives belongs to the record.
    EXPECT_EQ(albedo, Record().albedoInputBuffer);
    EXPECT_EQ(emission, Record().emissionInputBuffer);
}

TEST_F(LightingSystemInputTest, AnInstanceTablesKeyCountBeyondMemoryWritesNoEmission)
{
    // 2^30 keys of 8 bytes: a byte count that would wrap to 0 in 32 bits.
    const Block huge = BuildSystemInstanceTable(
        {{{kInstanceLow}, 0, 5}}, {{{{{0x10}, 1, {{{0x100}, int32_t(kLeafKey)}}}}}}, 0x40000000u);
    // The key count is only declared and adds no bytes, so the block has the same size and the
    // copy replaces the old table exactly.
    ASSERT_EQ(huge.size, instances.size);
    std::memcpy(instances.data(), huge.storage.data(), huge.size);
    EXPECT_FALSE(manager.SetRendererEmission(renderer, Vector4(1, 1, 1, 1)));
    EXPECT_EQ(manager.inputUploadQueue.Size(), 0u);
}

TEST_F(LightingSystemInputTest, EmissionWithoutTheSystemsDataQueuesNothing)
{
    // No renderer, a renderer of no record, a system whose data is not loaded.
    EXPECT_FALSE(manager.SetRendererEmission(nullptr, Vector4(1, 1, 1, 1)));
    EXPECT_FALSE(manager.SetRendererEmission(settings, Vector4(1, 1, 1, 1)));
    // The renderer and the system id are still known, but the data key now leads nowhere.
    manager.dataSet.registry.systems.erase(dataKey);
    EXPECT_FALSE(manager.SetRendererEmission(renderer, Vector4(1, 1, 1, 1)));
    EXPECT_EQ(manager.inputUploadQueue.Size(), 0u);
    void *albedo = nullptr, *emission = nullptr;
    EXPECT_FALSE(manager.PrepareSystemInputUpload(dataKey, albedo, emission));
}

TEST_F(LightingSystemInputTest, ARebuildNeedsAnUpdateManagerAndAFailedCaptureKeepsTheImages)
{
    // No updater is set yet, so the rebuild is refused before a capture can be tried.
    EXPECT_FALSE(manager.RebuildSystemInput(runtimeId, true, false));
    // The null device renders nothing.
    RecordingLightingUpdateManager updater;
    // The updater is a local, so the pointer is cleared at the end of the test; the manager
    // outlives it.
    manager.updater = &updater;
    ASSERT_NE(Record().GetAlbedoImage(), nullptr);
    // Fills the whole 2 x 2 image, 4 pixels of 4 bytes. The last byte still being 7 afterwards
    // shows that the failed capture did not clear or replace it.
    std::memset(Record().albedoImage, 7, 16);
    EXPECT_FALSE(manager.RebuildSystemInput(runtimeId, true, false));
    EXPECT_EQ(Record().albedoImage[15], 7);
    EXPECT_FALSE(manager.RebuildSystemInput(InputTestId(0x32), true, false));
    manager.updater = nullptr;
}
} // namespace system_input_test
