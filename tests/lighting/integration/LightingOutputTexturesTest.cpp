/*
 * Tests how the manager gives lighting systems their place in shared lightmap textures, from
 * preparing an output through publishing to freeing. The fixture describes four systems and three
 * lightmaps in the baked settings, and the manager looks up placements there by a system's first
 * hash. Preparing an output creates or finds the lightmap's texture set, counts a use on it and
 * returns the address of the system's first pixel. Releasing a system gives its uses back, but the
 * set stays until the manager releases unused sets or is deleted. Systems must therefore be
 * released before the manager in teardown, unless they have let go of their set.
 */
#include "LightingSceneFixture.h"

#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/textures/TexturePixelStorage.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "support/LogCapture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
class OutputTextureRuntimeAllocator : public LightingRuntimeAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char*, int32_t, const char*) override
    {
        // Raises small alignments to 16 and then rounds the size up to a multiple of the result,
        // as std::aligned_alloc requires. With alignment 4 and size 20 this gives 16 and 32; with
        // alignment 64 and size 100 it gives 64 and 128.
        const size_t align = alignment < 16 ? 16 : alignment;
        return std::aligned_alloc(align, (size + align - 1) / align * align);
    }
    void Free(void* block, bool, const char*, int32_t, const char*) override { std::free(block); }
    void* Reallocate(void*, uint32_t, uint32_t, const char*, int32_t, const char*) override { return nullptr; }
};

// Builds a hash whose first byte is the seed and whose other bytes run from 0x31 to 0x3f. Two of
// these hashes differ in the first byte alone, so distinct seeds are enough to make distinct ids.
Hash128 OutputTestHash(uint8_t seed)
{
    Hash128 h;
    for (int i = 0; i < 16; ++i)
        h.m_Bytes[i] = uint8_t(i == 0 ? seed : 0x30 + i);
    return h;
}

// Systems 0 and 1 sit in lightmap 0 (16 texels, designated by system 0) at
// (2, 3) and (8, 0); system 2 alone in lightmap 1 (size 8) at (0, 0); system 3
// in lightmap 2, whose size is 0.
const Hash128 kSystemIds[4] = {OutputTestHash(0x10), OutputTestHash(0x11), OutputTestHash(0x12),
                               OutputTestHash(0x13)};
// Each system has two hashes: placements are looked up by the id above, while auxiliary images,
// log messages and output queries use this key.
const Hash128 kSystemKeys[4] = {OutputTestHash(0x20), OutputTestHash(0x21), OutputTestHash(0x22),
                                OutputTestHash(0x23)};
const Hash128 kLightmapIds[3] = {OutputTestHash(0x30), OutputTestHash(0x31), OutputTestHash(0x32)};

class LightingOutputTexturesTest : public LightingSceneFixture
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
        SetLightingRuntimeAllocator(&allocator);
        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
        PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
        const uint32_t origins[4][2] = {{2, 3}, {8, 0}, {0, 0}, {0, 0}};
        const uint32_t atlasOf[4] = {0, 0, 1, 2};
        for (int i = 0; i < 4; ++i)
        {
            PrecomputedLightingSystemRecord system;
            system.atlasIndex = atlasOf[i];
            system.value4 = origins[i][0];
            system.value5 = origins[i][1];
            system.firstHash = kSystemIds[i];
            system.secondHash = kSystemKeys[i];
            map.systems.PushBack(system);
        }
        // A lightmap record holds its size, its id and the index of its designated system, the one
        // whose absence makes publishing warn. System 1 is designated by none.
        map.atlases.PushBack(PrecomputedLightingAtlasRecord{16, kLightmapIds[0], 0});
        map.atlases.PushBack(PrecomputedLightingAtlasRecord{8, kLightmapIds[1], 2});
        map.atlases.PushBack(PrecomputedLightingAtlasRecord{0, kLightmapIds[2], 3});
        manager = new LightingManager;
    }
    void TearDown() override
    {
        // The systems go first because they still point at texture sets that the manager keeps.
        // The allocator is removed only after both, so that their blocks can still be returned to
        // it.
        for (HostLightingSystem* system : made)
            HostLightingSystem::Release(system);
        // A test may already have deleted the manager and set it to null, which makes this a
        // no-op.
        delete manager;
        SetManager(kBakedLightingSettingsSlot, nullptr);
        SetLightingRuntimeAllocator(nullptr);
        LightingSceneFixture::TearDown();
    }
    HostLightingSystem* NewSystem()
    {
        HostLightingSystem* system = HostLightingSystem::Create();
        made.push_back(system);
        return system;
    }
    void ReleaseSystem(HostLightingSystem* system)
    {
        // Taken off the list first, so that teardown does not release the system a second time.
        std::erase(made, system);
        HostLightingSystem::Release(system);
    }
    // Prepares both outputs of the system, as the system's creation does.
    HostLightingSystem* PrepareBoth(int index, int32_t size = 4)
    {
        // The default size of 4 fits each placement in lightmaps 0 and 1; for instance, system 1
        // at x = 8 ends at 12 of 16. The returned addresses are kept for the address test.
        // Preparing does not register the system with the manager; Register does that.
        HostLightingSystem* system = NewSystem();
        outputs[index][0] = manager->PrepareOutputTexture(kSystemIds[index], system, 0, size, size);
        outputs[index][1] = manager->PrepareOutputTexture(kSystemIds[index], system, 1, size, size);
        return system;
    }
    void Register(int index, HostLightingSystem* system)
    {
        // Publishing and output queries reach a system through its key and then its id, so both
        // containers need an entry.
        manager->systems.Append(SystemEntry{kSystemKeys[index], kSystemIds[index]});
        manager->systemById[kSystemIds[index]] = system;
    }
    LightmapTextureSet* SetOf(int lightmap)
    {
        // Uses find because operator[] would insert an empty entry and upset the tests that check
        // the map's size or emptiness.
        auto found = manager->textureSetByLightmapId.find(kLightmapIds[lightmap]);
        return found == manager->textureSetByLightmapId.end() ? nullptr : found->second;
    }
    static Texture2D* TextureOf(const LightmapTextureSet* set, int slot)
    {
        // The set stores instance ids, not pointers, so a destroyed texture shows up here as null.
        // The set itself must not be null.
        return static_cast<Texture2D*>(FindLiveObject(set->textureIds[slot]));
    }

    OutputTextureRuntimeAllocator allocator;
    BakedLightingSettings* settings = nullptr;
    LightingManager* manager = nullptr;
    std::vector<HostLightingSystem*> made;
    void* outputs[4][2] = {};
};

TEST_F(LightingOutputTexturesTest, SystemsOfOneLightmapShareOneSetThatOutlivesTheFirstOfThem)
{
    HostLightingSystem* first = PrepareBoth(0);
    HostLightingSystem* second = PrepareBoth(1);
    ASSERT_EQ(1u, manager->textureSetByLightmapId.size());
    LightmapTextureSet* set = SetOf(0);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(set, first->textureSet);
    EXPECT_EQ(set, second->textureSet);
    // Each prepared output counts as one use: two systems with two outputs each make 4. Releasing
    // the first system below takes back its two.
    EXPECT_EQ(4, set->userCount.load());
    EXPECT_EQ(0, set->extraCount.load());

    // Two outputs of the lightmap's size and an auxiliary texture, each of its kind.
    const struct
    {
        int slot;
        int32_t usage;
        int32_t colorSpace;
    } kinds[] = {{0, kLightingLinearTextureUsage, kLightingLinearTextureColorSpace},
                 {1, kLightingLinearTextureUsage, kLightingLinearTextureColorSpace},
                 {2, kLightingOtherTextureUsage, kLightingOtherTextureColorSpace}};
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.slot);
        Texture2D* texture = TextureOf(set, kind.slot);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(16, texture->GetWidth());
        EXPECT_EQ(16, texture->GetHeight());
        EXPECT_EQ(kind.usage, texture->GetUsageMode());
        EXPECT_EQ(kind.colorSpace, texture->GetColorSpace());
        // A newly made texture is already marked as changed, the auxiliary one included, although
        // no image was supplied for it.
        EXPECT_EQ(1, set->changed[kind.slot].load());
    }

    ReleaseSystem(first);
    EXPECT_EQ(2, set->userCount.load());
    EXPECT_EQ(set, SetOf(0));
    EXPECT_NE(nullptr, TextureOf(set, 0));
}

TEST_F(LightingOutputTexturesTest, TheOutputAddressIsTheSystemsOriginInTheLightmapsPixels)
{
    PrepareBoth(0);
    PrepareBoth(1);
    LightmapTextureSet* set = SetOf(0);
    ASSERT_NE(nullptr, set);
    const struct
    {
        int system;
        int slot;
        uint32_t x, y;
    } cases[] = {{0, 0, 2, 3}, {0, 1, 2, 3}, {1, 0, 8, 0}, {1, 1, 8, 0}};
    for (const auto& c : cases)
    {
        // The trace number joins system and slot: system 1 with slot 1 shows as 11.
        SCOPED_TRACE(c.system * 10 + c.slot);
        Texture2D* texture = TextureOf(set, c.slot);
        ASSERT_NE(nullptr, texture);
        // RGBA32: 4 bytes a pixel, rows of 64 bytes.
        uint8_t* base = texture->GetPixelStorage()->GetBytes();
        // For system 0 at (2, 3) the offset is 4 * 2 + 64 * 3 = 200 bytes; for system 1 at (8, 0)
        // it is 32. Both slots use the same origin, each in its own texture.
        EXPECT_EQ(base + 4 * c.x + 64 * c.y, outputs[c.system][c.slot]);
    }
}

TEST_F(LightingOutputTexturesTest, EveryOutputOneBlitsItsSystemsAuxiliaryImageAtItsOrigin)
{
    // 2 x 2 images, in the auxiliary texture's format.
    const uint8_t firstImage[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t secondImage[16] = {101, 102, 103, 104, 105, 106, 107, 108,
                                     109, 110, 111, 112, 113, 114, 115, 116};
    // The images have to be in place before PrepareBoth, since the copy happens while output 1 is
    // prepared. They are filed under the system's key, not the id passed to the manager.
    manager->dataSet.auxiliaryImages[kSystemKeys[0]] = LightingAuxiliaryImage{2, 2, firstImage};
    manager->dataSet.auxiliaryImages[kSystemKeys[1]] = LightingAuxiliaryImage{2, 2, secondImage};
    PrepareBoth(0);
    LightmapTextureSet* set = SetOf(0);
    ASSERT_NE(nullptr, set);
    Texture2D* auxiliary = TextureOf(set, 2);
    ASSERT_NE(nullptr, auxiliary);
    // Cleared so that a 1 seen after the next call can only come from the second system's copy,
    // not from the creation of the texture.
    set->changed[2].store(0);

    // The second system finds the auxiliary texture made and still copies its image.
    PrepareBoth(1);
    EXPECT_EQ(auxiliary, TextureOf(set, 2));
    EXPECT_EQ(1, set->changed[2].load());
    const uint8_t* pixels = auxiliary->GetPixelStorage()->GetBytes();
    const auto pixel = [&](int x, int y) { return pixels + 4 * x + 64 * y; };
    // An image row is 2 pixels, or 8 bytes, but a texture row is 64. The second image row thus
    // starts at byte 8 of the source and lands 64 bytes further on in the texture, at 264 instead
    // of 200.
    EXPECT_EQ(0, std::memcmp(pixel(2, 3), firstImage, 8));
    EXPECT_EQ(0, std::memcmp(pixel(2, 4), firstImage + 8, 8));
    EXPECT_EQ(0, std::memcmp(pixel(8, 0), secondImage, 8));
    EXPECT_EQ(0, std::memcmp(pixel(8, 1), secondImage + 8, 8));
    // The image covers x = 2 and 3, so its neighbours at x = 4 and x = 1 must still be zero. A
    // copy that ran too wide or began too early would show here.
    const uint8_t zero[4] = {};
    EXPECT_EQ(0, std::memcmp(pixel(4, 3), zero, 4));
    EXPECT_EQ(0, std::memcmp(pixel(1, 3), zero, 4));
}

TEST_F(LightingOutputTexturesTest, SystemsWithoutPlacementOrRoomGetNoPixels)
{
    // No placement: no textures, and the system forgets any set.
    HostLightingSystem* stranger = NewSystem();
    LightmapTextureSet dummy;
    // Starts with a set that is not null, so the check below proves that the call clears the
    // pointer.
    stranger->textureSet = &dummy;
    EXPECT_EQ(nullptr, manager->PrepareOutputTexture(OutputTestHash(0x7f), stranger, 0, 4, 4));
    EXPECT_EQ(nullptr, stranger->textureSet);
    EXPECT_TRUE(manager->textureSetByLightmapId.empty());

    // An output that would run past its lightmap, and a lightmap of size 0:
    // an error naming the system, no set taken.
    const struct
    {
        int system;
        int32_t width, height;
    } refused[] = {{0, 15, 4}, {0, 4, 14}, {1, 9, 1}, {2, 9, 9}, {3, 1, 1}};
    // Each case goes over by one: system 0 at (2, 3) gives 2 + 15 = 17 or 3 + 14 = 17 against 16,
    // system 1 gives 8 + 9 = 17, and system 2 gives 9 against 8. For system 3 even a single texel
    // exceeds size 0.
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.system * 1000 + c.width * 10 + c.height);
        LogCapture log;
        HostLightingSystem* system = NewSystem();
        EXPECT_EQ(nullptr, manager->PrepareOutputTexture(kSystemIds[c.system], system, 0, c.width, c.height));
        EXPECT_EQ(nullptr, system->textureSet);
        ASSERT_EQ(1u, LogCapture::Records().size());
        EXPECT_EQ(1u, LogCapture::Records()[0].mode);
        // The message must name the system by its key, although the call was given its id.
        EXPECT_NE(std::string::npos, LogCapture::Records()[0].message.find(kSystemKeys[c.system].ToText()));
    }
    EXPECT_TRUE(manager->textureSetByLightmapId.empty());

    // Exactly filling the lightmap is fine.
    HostLightingSystem* whole = NewSystem();
    // System 2 starts at (0, 0), so 0 + 8 equals the size of 8. The limit is inclusive.
    EXPECT_NE(nullptr, manager->PrepareOutputTexture(kSystemIds[2], whole, 0, 8, 8));
}

TEST_F(LightingOutputTexturesTest, PublishingHandsEveryLightmapItsTexturesAndWarnsOfAFailedSystem)
{
    HostLightingSystem* first = PrepareBoth(0);
    Register(0, first);
    HostLightingSystem* second = PrepareBoth(1);
    Register(1, second);
    // Lightmap 1's designated system (2) was never registered; lightmap 2's failed too.
    LogCapture log;
    manager->PublishLightmapTextures();

    const DynamicArray<AtlasTextureTriple>& published = settings->GetTextureTable().atlasTextures;
    // The published table keeps one entry for each lightmap, in the order of the settings, even
    // where there is nothing to show. A failed lightmap holds three zeros, so the indices of the
    // others do not shift.
    ASSERT_EQ(3u, published.size());
    LightmapTextureSet* set = SetOf(0);
    for (int slot = 0; slot < 3; ++slot)
    {
        EXPECT_NE(0, published[0].textures[slot]);
        EXPECT_EQ(TextureOf(set, slot)->GetTextureId(), published[0].textures[slot]);
        EXPECT_EQ(0, published[1].textures[slot]);
        EXPECT_EQ(0, published[2].textures[slot]);
    }
    ASSERT_EQ(2u, LogCapture::Records().size());
    for (int i = 0; i < 2; ++i)
    {
        const LogCapture::Record& warning = LogCapture::Records()[size_t(i)];
        EXPECT_EQ(0x200u, warning.mode);
        // Warning 0 concerns system 2 and lightmap 1, warning 1 concerns system 3 and lightmap 2.
        // Each message names both.
        EXPECT_NE(std::string::npos, warning.message.find(kSystemKeys[2 + i].ToText()));
        EXPECT_NE(std::string::npos, warning.message.find(kLightmapIds[1 + i].ToText()));
    }

    // System 1 is not the designated system of its lightmap, yet the query reaches the shared set
    // through it. Slot 3 lies past the three textures, and system 2 was never registered, so both
    // of those give null.
    EXPECT_EQ(TextureOf(set, 1), manager->GetSystemOutputTexture(kSystemKeys[1], 1));
    EXPECT_EQ(nullptr, manager->GetSystemOutputTexture(kSystemKeys[1], 3));
    EXPECT_EQ(nullptr, manager->GetSystemOutputTexture(kSystemKeys[2], 0));
}

TEST_F(LightingOutputTexturesTest, SetsInUseKeepTheirTexturesAndUnusedSetsAreFreed)
{
    HostLightingSystem* first = PrepareBoth(0);
    // Size 8 fills lightmap 1 completely, giving a second set whose one user stays alive through
    // the first clean-up.
    PrepareBoth(2, 8);
    LightmapTextureSet* shared = SetOf(0);
    LightmapTextureSet* own = SetOf(1);
    ASSERT_TRUE(shared && own);
    // The ids are copied out because the set is gone once the manager has released it, and its
    // fields can no longer be read then.
    const InstanceId sharedTextures[3] = {shared->textureIds[0], shared->textureIds[1], shared->textureIds[2]};
    const InstanceId ownTexture = own->textureIds[0];

    {
        LogCapture log;
        // A set with users refuses to give up its textures: it logs one error and leaves the three
        // of them alive.
        shared->ReleaseTextures();
        ASSERT_EQ(1u, LogCapture::Records().size());
        EXPECT_EQ(1u, LogCapture::Records()[0].mode);
        for (InstanceId id : sharedTextures)
            EXPECT_NE(nullptr, FindLiveObject(id));
    }

    // The first lightmap's system goes; the second's stays.
    ReleaseSystem(first);
    // Reaching zero users does not free the set by itself; it can still be read here and goes with
    // the next ReleaseAllTextureSets.
    EXPECT_EQ(0, shared->userCount.load());
    {
        LogCapture log;
        manager->ReleaseAllTextureSets();
        // The unused set is freed silently, so the single record comes from the set that was kept.
        EXPECT_EQ(1u, LogCapture::Records().size()) << "the set in use";
    }
    for (InstanceId id : sharedTextures)
        EXPECT_EQ(nullptr, FindLiveObject(id));
    EXPECT_EQ(nullptr, SetOf(0));
    EXPECT_EQ(own, SetOf(1));
    EXPECT_NE(nullptr, FindLiveObject(ownTexture));

    // The first system has been taken off the list, so the last element is the user of lightmap 1.
    ReleaseSystem(made.back());
    manager->ReleaseAllTextureSets();
    EXPECT_TRUE(manager->textureSetByLightmapId.empty());
    EXPECT_EQ(nullptr, FindLiveObject(ownTexture));
}

TEST_F(LightingOutputTexturesTest, SetsStillHeldWhenTheManagerGoesAreFreedAfterTheRuntime)
{
    PrepareBoth(0);
    const InstanceId texture = SetOf(0)->textureIds[0];
    LogCapture log;
    // The system outlives the clear; the set must too.
    manager->Clear();
    // Clear keeps a set that still has users, as freeing it would leave the system's pointer
    // dangling.
    ASSERT_NE(nullptr, SetOf(0));
    EXPECT_EQ(made.back()->textureSet, SetOf(0));
    EXPECT_NE(nullptr, FindLiveObject(texture));
    // As if the runtime's shutdown had released the system without its set.
    made.back()->textureSet = nullptr;
    delete manager;
    // Keeps teardown from deleting the manager again. The system's own pointer was nulled above,
    // so its later release does not reach the freed set.
    manager = nullptr;
    EXPECT_EQ(nullptr, FindLiveObject(texture));
}
} // namespace
