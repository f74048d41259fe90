/*
 * Tests the debug side of the lighting integration: picture sizes, composite cells, cached view
 * textures, the settled state of outputs and the read-back of texels from a running world. The
 * free helpers are checked with tables of plain numbers. The other tests use two stacked fixtures.
 * The first supplies a manager that counts texture requests and a list of host systems to release.
 * The second adds one system whose layout block feeds both the manager's registry and the runtime
 * world, so a request can travel from system id to key to input data and back as pixels.
 */
#include "../SystemLayoutWriter.h"
#include "LightingSceneFixture.h"
#include "RecordingLightingUpdateManager.h"

#include "gfx/lighting/BakedLightingSettings.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingDebugView.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingOutputElements.h"
#include "lighting/runtime/data/LightingBlockMagics.h"
#include "lighting/runtime/kernels/LightingOutputArrays.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
TEST(DebugPictureSizeTest, TexelPicturesAreRowsOfTheSquareRootsWidth)
{
    struct Case
    {
        int32_t count, width, height;
    };
    // The rows fit a width of the square root rounded down and a height of count / width + 1. For
    // 10 texels that is 3 and 10 / 3 + 1 = 4. An exact square still gets the extra row: 16 gives 4
    // by 5, so a picture can have more pixels than texels.
    for (const Case c : {Case{10, 3, 4}, Case{1, 1, 2}, Case{2, 1, 3}, Case{16, 4, 5}, Case{17, 4, 5}})
    {
        int32_t w = 0, h = 0;
        ASSERT_TRUE(GetTexelPictureSize(c.count, w, h)) << c.count;
        EXPECT_EQ(w, c.width) << c.count;
        EXPECT_EQ(h, c.height) << c.count;
    }
    int32_t w = 0, h = 0;
    // Zero and negative counts must be refused; they have no usable width to divide by.
    EXPECT_FALSE(GetTexelPictureSize(0, w, h));
    EXPECT_FALSE(GetTexelPictureSize(-1, w, h));

    // A terrain of 2 x 2 systems with outputs of 16 x 16 texels.
    w = 16;
    h = 16;
    // The size goes in as that of one system and comes out as that of the joined grid. Neighbours
    // share one line of texels, so each axis is 16 + 16 - 1 = 31, not 32.
    JoinGridOutputSize(2, 2, w, h);
    EXPECT_EQ(w, 31);
    EXPECT_EQ(h, 31);
}

TEST(DebugPictureSizeTest, ACellIsPlacedOnlyInsideTheComposite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        Vector4 scaleOffset;
        bool placed;
        uint32_t column, row;
    };
    // x and y are the scale, z and w the offset. The placed rows fit offset / scale rounded to the
    // nearest cell: 0.49 / 0.5 = 0.98 gives column 1 and 0.26 / 0.5 = 0.52 gives row 1, where
    // truncation would give 0 for both. Refused are zero or negative scales, NaN in scale or
    // offset, and cells outside the 2 x 2 grid, such as 1.0 / 0.5 = column 2. The tiny scale makes
    // a quotient near 1e30, far beyond what a uint32_t can hold.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.0f, 0.0f}, true, 0, 0},      {{0.5f, 0.5f, 0.5f, 0.0f}, true, 1, 0},
        {{0.5f, 0.5f, 0.5f, 0.5f}, true, 1, 1},      {{0.5f, 0.5f, 0.49f, 0.26f}, true, 1, 1},
        {{0.0f, 0.5f, 0.0f, 0.0f}, false, 0, 0},     {{0.5f, -0.5f, 0.0f, 0.0f}, false, 0, 0},
        {{0.5f, 0.5f, 1.0f, 0.0f}, false, 0, 0},     {{0.5f, 0.5f, 0.0f, -0.5f}, false, 0, 0},
        {{nan, 0.5f, 0.0f, 0.0f}, false, 0, 0},      {{0.5f, 0.5f, nan, 0.0f}, false, 0, 0},
        {{1.0e-30f, 0.5f, 1.0f, 0.0f}, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        uint32_t column = 99, row = 99;
        EXPECT_EQ(GetCompositeCell(c.scaleOffset, 2, 2, column, row), c.placed)
            << c.scaleOffset.x << " " << c.scaleOffset.z << " " << c.scaleOffset.w;
        if (c.placed)
        {
            EXPECT_EQ(column, c.column);
            EXPECT_EQ(row, c.row);
        }
    }
}

// Counts the textures it is asked for.
class DebugTestManager : public LightingManager
{
public:
    Texture2D* CreateDebugTexture(const Hash128&, int32_t mode) override
    {
        // Counted before the mode is looked at, so a request that ends in null counts too.
        ++created;
        return mode == 5 ? nullptr : CreateTextureInCode(2, 2, mode, "debug");
    }
    int created = 0;
};

// Builds a zeroed output buffer of four texels in which one float differs: the one at byte 12 of
// texel 2. The returned vector owns the memory, so it must outlive each LightingBuffer pointer
// made from its data.
std::vector<uint8_t> OutputBufferWithChange(float change)
{
    constexpr int32_t count = 4;
    const uint32_t texelSize = GetOutputTexelSize(0);
    std::vector<uint8_t> bytes(sizeof(LightingBuffer) + count * texelSize + 16, 0);
    LightingBuffer* buffer = reinterpret_cast<LightingBuffer*>(bytes.data());
    buffer->texelFormat = 0;
    buffer->texelCount = count;
    buffer->byteSize = int32_t(sizeof(LightingBuffer) + count * texelSize);
    std::memcpy(buffer->Texels() + size_t(count - 2) * texelSize + 12, &change, sizeof(change));
    return bytes;
}

class LightingDebugServicesTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The base registers its classes first. The settings class has to be registered before
        // SetUp makes an object of it.
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
    }
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        StartLightingIntegration();
        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
    }
    void TearDown() override
    {
        // The map holds plain pointers to the systems released next, so it is emptied first. The
        // rest undoes SetUp in reverse: settings slot, integration, then the base fixture.
        manager.systemById.clear();
        for (HostLightingSystem* system : systems)
            HostLightingSystem::Release(system);
        SetManager(kBakedLightingSettingsSlot, nullptr);
        StopLightingIntegration();
        LightingSceneFixture::TearDown();
    }
    // The list keeps the pointer that TearDown releases, while the map is what the manager
    // searches. Seeds must differ within a test, since the seed is the only byte set in the id and
    // a repeated one would replace the earlier map entry.
    HostLightingSystem* AddSystem(uint8_t seed)
    {
        HostLightingSystem* system = HostLightingSystem::Create();
        systems.push_back(system);
        Hash128 id{};
        id.m_Bytes[0] = seed;
        manager.systemById[id] = system;
        return system;
    }

    BakedLightingSettings* settings = nullptr;
    DebugTestManager manager;
    std::vector<HostLightingSystem*> systems;
};

TEST_F(LightingDebugServicesTest, TheViewsTextureIsMadeAgainOnlyWhenWhatItShowsChanged)
{
    struct Case
    {
        int32_t mode;
        bool followsInputs;
    };
    // Modes 1 and 2 follow the count of input uploads; 3, 4 and 7 follow the count of texture
    // changes. Each case starts with a new view, so its first refresh has nothing cached and must
    // create a texture, and the second must reuse it.
    for (const Case c : {Case{1, true}, Case{2, true}, Case{3, false}, Case{4, false}, Case{7, false}})
    {
        LightingDebugView view;
        view.systemId.m_Bytes[0] = 4;
        view.mode = c.mode;
        manager.created = 0;
        RefreshDebugView(manager, view);
        RefreshDebugView(manager, view);
        EXPECT_EQ(manager.created, 1) << c.mode;
        ASSERT_NE(view.texture, nullptr);

        // The counter the mode does not follow changes nothing; the other
        // makes the texture again and destroys the old one.
        int32_t& ignored = c.followsInputs ? manager.textureChangeCount : manager.inputUploadCount;
        int32_t& followed = c.followsInputs ? manager.inputUploadCount : manager.textureChangeCount;
        ++ignored;
        RefreshDebugView(manager, view);
        EXPECT_EQ(manager.created, 1) << c.mode;
        // The id is taken before the refresh because the old pointer may not be used once its
        // texture is destroyed; looking up the id tells whether the object still lives.
        const InstanceId beforeId = InstanceIdOf(view.texture);
        ++followed;
        RefreshDebugView(manager, view);
        EXPECT_EQ(manager.created, 2) << c.mode;
        EXPECT_EQ(FindLiveObject(beforeId), nullptr) << "the old texture is destroyed";
        ASSERT_NE(view.texture, nullptr);
        ResetDebugView(view);
        EXPECT_EQ(view.texture, nullptr);
        EXPECT_EQ(view.cachedKey, Hash128{});
    }
}

TEST_F(LightingDebugServicesTest, ModesThatShowNothingMakeNoTexture)
{
    LightingManager plain;
    // The plain manager has no systems or input data, so even modes 1 and 3, which name a picture
    // elsewhere, end in null here.
    for (int32_t mode : {5, 6, 7, 1, 3, -1})
        EXPECT_EQ(plain.CreateDebugTexture(Hash128{}, mode), nullptr) << mode;
    int32_t w = 0, h = 0;
    EXPECT_FALSE(plain.GetDebugViewSize(Hash128{}, 7, w, h)) << "no texels without data";
}

TEST_F(LightingDebugServicesTest, OutputsSettleWhenEverySystemConvergedAndNoLiveTextureWaits)
{
    EXPECT_TRUE(manager.AreOutputsSettled()) << "no systems";
    HostLightingSystem* first = AddSystem(1);
    HostLightingSystem* second = AddSystem(2);
    EXPECT_TRUE(manager.AreOutputsSettled()) << "no outputs yet";

    std::vector<uint8_t> busy = OutputBufferWithChange(0.5f);
    LightingBuffer* records[1] = {reinterpret_cast<LightingBuffer*>(busy.data())};
    // Only the second system gets an unconverged buffer, so a single busy system is enough to hold
    // back the whole answer. The records are taken away again so that the next part depends on the
    // texture set alone.
    second->SetOutputRecords(records, 1, 0);
    EXPECT_FALSE(manager.AreOutputsSettled());
    second->SetOutputRecords(nullptr, 0, 0);

    LightmapTextureSet set;
    set.extraCount.store(0);
    first->textureSet = &set;
    Texture2D* texture = CreateTextureInCode(2, 2, 0, "waiting");
    // Slot 1 names the texture by id rather than by pointer, which is how a destroyed texture can
    // later be told from a live one. Slot 0 keeps no valid id, so its changed flag must not count
    // as waiting.
    set.textureIds[1] = InstanceIdOf(texture);
    set.changed[0].store(1); // names no texture
    EXPECT_TRUE(manager.AreOutputsSettled());
    set.changed[1].store(1);
    EXPECT_FALSE(manager.AreOutputsSettled()) << "an upload still waits";
    DestroySceneObject(texture);
    EXPECT_TRUE(manager.AreOutputsSettled()) << "its texture is gone";
    // The set lives on this test's stack, while the system is released later in TearDown, so the
    // link must be cut before the test returns.
    first->textureSet = nullptr;
}

// A system of eight input texels in one cluster of the box (0..255)^3, whose
// runtime holds a colour per texel: the texel picture reads them through the
// world's data request.
class DebugTexelsTest : public LightingDebugServicesTest
{
protected:
    static constexpr int32_t kTexels = 8;

    void SetUp() override
    {
        LightingDebugServicesTest::SetUp();
        systemId.m_Bytes[0] = 0x31;
        key.m_Bytes[0] = 0x32;
        savedHooks = GetLightingIntegrationHooks();
        LightingIntegrationHooks hooks = savedHooks;
        // Reports the array header plus four bytes per texel, matching the stride of 4 * i at
        // which the colours are encoded below. The previous hooks are kept so that TearDown can
        // put them back.
        hooks.getColourOutputSize = [](const void*) { return kLightingOutputArrayHeaderSize + 4 * kTexels; };
        SetLightingIntegrationHooks(&hooks);

        using namespace system_layout_writer;
        LayoutPlan plan;
        CellPlan cell;
        cell.max[0] = cell.max[1] = cell.max[2] = 255.0f;
        for (int r = 0; r < kTexels / 4; ++r)
        {
            RecordPlan record;
            // Two records of four texels give x bytes 0 to 7. The box is 255 wide, so one byte
            // step is one unit and texel i lies at x = i, which the test checks.
            for (int k = 0; k < 4; ++k)
                record.x[k] = uint8_t(4 * r + k);
            cell.records.push_back(record);
        }
        plan.cells = {cell};
        layout = WriteLayout(plan);
        PutWord(layout, 32, kInputCoreMagic);
        PutWord(layout, 36, kTexels);
        input.id = SystemId{1, 2};
        // The input data points into the layout's memory instead of holding a copy, and the
        // runtime system is bound to the same block. The layout is therefore a fixture member that
        // lasts through TearDown.
        input.core.data = layout.data();
        input.core.byteSize = int32_t(layout.size);
        input.core.blockType = 4;
        // Two lookups lead to the input: system id to key, then key to registry entry. Leaving out
        // either makes the texel read fail.
        manager.systemKeyBySystemId[systemId] = key;
        manager.dataSet.registry.systems[key].input = &input;

        world = CreateLightingObject<RuntimeLightingWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
        // A failed assertion here leaves SetUp early, yet TearDown still runs, which is why it
        // checks the world and the system for null.
        ASSERT_NE(world, nullptr);
        updater.world = world;
        manager.updater = &updater;
        runtimeSystem = LightingSystem::Create(0);
        runtimeSystem->Bind(layout.data(), 0, 0);
        // The id must be set before the insert below, because the map is keyed by it.
        runtimeSystem->SetId(ToLightingObjectId(systemId));
        world->Map(LightingWorld::kSystemMap).Insert(runtimeSystem->Id(), runtimeSystem);
        LightingOutputBuffers* arrays = runtimeSystem->CreateOutputBuffers();
        ASSERT_NE(arrays, nullptr);
        arrays->SetSource(LightingOutputSource{nullptr, nullptr, layout.data(), nullptr, nullptr, 0},
                          runtimeSystem->Data());
        for (int32_t i = 0; i < kTexels; ++i)
        {
            // Texel i: red i / 7, green 1, blue 0; the element's own alpha is not shown.
            const float red = float(i) / float(kTexels - 1);
            EncodeColourElement({red, 1.0f, 0.0f, 0.25f}, OutputArrayElements(arrays->ColourArray()) + 4 * i);
        }
    }
    void TearDown() override
    {
        manager.updater = nullptr;
        // The input is a member of this derived fixture and is destroyed before the manager in the
        // base, so the registry must not keep its address.
        manager.dataSet.registry.systems[key].input = nullptr;
        int32_t index = 0;
        if (world && runtimeSystem)
            world->Map(LightingWorld::kSystemMap).Remove(runtimeSystem->Id(), index);
        if (runtimeSystem)
            LightingObject::Release(runtimeSystem);
        if (world)
            RuntimeLightingWorld::Destroy(world);
        SetLightingIntegrationHooks(&savedHooks);
        LightingDebugServicesTest::TearDown();
    }

    Hash128 systemId{}, key{};
    LightingIntegrationHooks savedHooks{};
    system_layout_writer::LayoutBlock layout;
    SystemInputData input;
    RuntimeLightingWorld* world = nullptr;
    LightingSystem* runtimeSystem = nullptr;
    RecordingLightingUpdateManager updater;
};

TEST_F(DebugTexelsTest, TheRuntimesTexelsBecomeThePixelsOfTheTexelPicture)
{
    DynamicArray<DebugTexel> texels(MemoryCategory::Temporary);
    ASSERT_TRUE(manager.ReadSystemTexels(systemId, texels));
    EXPECT_EQ(std::count(updater.calls.begin(), updater.calls.end(), "FinishPendingWork"), 1)
        << "the request has run before the buffer is read";
    ASSERT_EQ(texels.size(), uint32_t(kTexels));
    for (int32_t i = 0; i < kTexels; ++i)
    {
        EXPECT_EQ(texels[i].status >> 24, 1u) << i;
        // The tolerance covers the loss from storing a colour in four bytes. Alpha must read 1
        // although 0.25 was encoded.
        EXPECT_NEAR(texels[i].colour[0], float(i) / 7.0f, 0.02f) << i;
        EXPECT_EQ(texels[i].colour[3], 1.0f) << i;
        EXPECT_NEAR(texels[i].position[0], float(i), 1e-3f) << i;
    }

    int32_t w = 0, h = 0;
    ASSERT_TRUE(manager.GetDebugViewSize(systemId, kDebugModeTexels, w, h));
    // Eight texels give a width of 2 and a height of 8 / 2 + 1 = 5, so ten pixels of which the
    // last two have no texel.
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 5);
    // The filler value 9 differs from the expected default colour, so the check also proves that
    // the two spare pixels are written.
    std::vector<PackedColor> pixels(size_t(w * h), PackedColor(9, 9, 9, 9));
    ASSERT_TRUE(manager.ReadDebugPixels(systemId, kDebugModeTexels, pixels.data(), uint32_t(pixels.size())));
    for (int32_t i = 0; i < w * h; ++i)
    {
        const PackedColor expected =
            i < kTexels ? PackedColor(uint8_t(FloatToByte(texels[i].colour[0])), 255, 0, 255) : PackedColor();
        EXPECT_EQ(pixels[i], expected) << i;
    }
    // A short capacity takes only what fits.
    PackedColor few[3];
    ASSERT_TRUE(manager.ReadDebugPixels(systemId, kDebugModeTexels, few, 3));
    EXPECT_EQ(few[2], pixels[2]);

    // The debug view's texture of the mode holds that picture.
    PrecomputedLightingSystemRecord placement;
    placement.firstHash = systemId;
    placement.secondHash = key;
    settings->GetPrecomputedLightingMap().systems.PushBack(placement);
    // The qualified name bypasses the counting override and runs the real texture creation. The
    // caller owns the result and destroys it below.
    Texture2D* texture = manager.LightingManager::CreateDebugTexture(systemId, kDebugModeTexels);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDataWidth(), w);
    EXPECT_EQ(texture->GetDataHeight(), h);
    std::vector<PackedColor> shown(pixels.size());
    ASSERT_TRUE(texture->GetPixels32(0, shown.data(), int32_t(shown.size())));
    EXPECT_EQ(shown, pixels);
    DestroySceneObject(texture);
    settings->GetPrecomputedLightingMap().systems.ResizeUninitialized(0);
}

TEST_F(DebugTexelsTest, TexelsNeedAKeyInputDataAnUpdateManagerAndTheRuntimesAnswer)
{
    DynamicArray<DebugTexel> texels(MemoryCategory::Temporary);
    Hash128 unknown{};
    unknown.m_Bytes[0] = 0x77;
    EXPECT_FALSE(manager.ReadSystemTexels(unknown, texels)) << "no data-set key";

    manager.updater = nullptr;
    EXPECT_FALSE(manager.ReadSystemTexels(systemId, texels)) << "no update manager";
    manager.updater = &updater;

    int32_t index = 0;
    world->Map(LightingWorld::kSystemMap).Remove(runtimeSystem->Id(), index);
    EXPECT_FALSE(manager.ReadSystemTexels(systemId, texels)) << "the runtime holds no such system";
    // Put back under the same id, so the later check fails for its own reason and TearDown finds
    // the system in the map.
    world->Map(LightingWorld::kSystemMap).Insert(runtimeSystem->Id(), runtimeSystem);

    manager.dataSet.registry.systems[key].input = nullptr;
    EXPECT_FALSE(manager.ReadSystemTexels(systemId, texels)) << "no input data";
    PackedColor pixel;
    EXPECT_FALSE(manager.ReadDebugPixels(systemId, kDebugModeTexels, &pixel, 1));
    EXPECT_EQ(texels.size(), 0u);
}
} // namespace
