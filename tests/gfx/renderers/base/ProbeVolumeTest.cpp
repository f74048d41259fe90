/*
 * Checks how a probe volume works out its bounds and grid, fills its textures with harmonics
 * sampled from the light probes, and reaches renderers and draw nodes through the manager's
 * records. Each step feeds the next: bounds give the resolution, the resolution sizes the
 * textures, and a fill needs those textures. Some tests call the steps by hand, others let the
 * manager's update run them. The manager, the device caps and the baked probe settings are global,
 * so the fixture sets them up for each test. The last tests store a volume as bytes and read it
 * back in three ways.
 */
#include "RendererSupport.h"
#include "support/ProbeSettingsSlot.h"
#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "core/threads/Thread.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RenderableBase.h"
#include "object/Asset.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Probe volumes over renderers of a small hierarchy, with probe data whose one
// large cell holds every grid position, on a null device that supports volumes.
class ProbeVolumeTest : public RendererFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RendererFixture::RegisterMoreClasses();
        RegisterAssetClass();
        RegisterTextureClass();
        RegisterVolumeTextureClass();
        RegisterLightProbeDataClass();
        RegisterProbeVolumeClass();
    }
    void SetUp() override
    {
        RendererFixture::SetUp();
        FillNullDeviceCaps(GetGraphicsCaps());
        GraphicsCaps& caps = GetGraphicsCaps();
        // Without this cap the manager's update turns volumes off, and format slot 6 decides the
        // order in which harmonics are packed. Tests flip both, so they are set anew each time.
        caps.supports3DTextures = true;
        caps.textureFormatSupported[6] = true;
        caps.shaderLevel = 50;
        device = std::make_unique<NullGraphicsDevice>();
        SetMainGraphicsDevice(device.get());
        // Drops any reference to probe data, so a test starts without probes until it calls
        // MakeProbeData.
        GetBakedProbeSettings() = BakedProbeSettings();
        ProbeVolumeManager::Create();
    }
    void TearDown() override
    {
        for (ProbeVolume* volume : m_Volumes)
        {
            // A test may have destroyed the volume already. The pointer is only compared with what
            // its recorded id finds, and is used only when the two agree.
            if (FindLiveObject(m_VolumeIds[volume]) == volume)
                DestroySceneObject(volume);
        }
        if (m_ProbeData && FindLiveObject(m_ProbeDataId) == m_ProbeData)
            DestroySceneObject(m_ProbeData);
        UseLightProbeDataInSettings(0);
        // The manager goes after the volumes, because a live volume is in its list and leaves it
        // when destroyed.
        ProbeVolumeManager::Destroy();
        RendererFixture::TearDown();
        // The global pointer is cleared here, before the fixture's own destructor frees the device
        // it points to.
        SetMainGraphicsDevice(nullptr);
    }

    // Without an entity the volume gets a new active one of its own. The instance id is noted
    // beside the pointer because the teardown needs it to tell whether the volume still lives.
    ProbeVolume* MakeVolume(Entity* entity = nullptr)
    {
        if (!entity)
        {
            entity = MakeNode();
            entity->Activate();
        }
        auto* volume = Make<ProbeVolume>();
        volume->Reset();
        m_Volumes.push_back(volume);
        m_VolumeIds[volume] = volume->GetInstanceId();
        entity->AddComponent(volume);
        return volume;
    }
    // A probe-using renderer on a new active child of parent, at a local offset.
    TestRenderer* MakeProbeUser(Entity* parent, const Vector3& offset, uint32_t usage = 2)
    {
        Entity* child = MakeNode(parent);
        TransformOf(child)->SetLocalPosition(offset);
        child->Activate();
        TestRenderer* renderer = MakeRenderer(false);
        // Usage 2 makes the renderer a user of volumes, which counts for a volume's bounds. Usage
        // 1 takes interpolated probes and doesn't count.
        renderer->SetProbeUsage(usage);
        child->AddComponent(renderer);
        return renderer;
    }
    // Probes 0..2 on the axes 40 units from probe 3 at (-10, -10, -10); probe p's
    // coefficient i is 10 p + i.
    void MakeProbeData()
    {
        auto* data = Make<LightProbeData>();
        ProbeTetrahedralMesh& mesh = data->GetCells().mesh;
        const Vector3 origin(-10, -10, -10);
        const Vector3 positions[4] = {origin + Vector3(40, 0, 0), origin + Vector3(0, 40, 0),
                                      origin + Vector3(0, 0, 40), origin};
        ProbeTetrahedron cell{};
        for (int i = 0; i < 4; ++i)
        {
            cell.vertices[i] = i;
            // No neighbour on any side: the cell is the whole mesh, and a search can't walk on
            // from it.
            cell.neighbours[i] = -1;
            mesh.positions.PushBack(positions[i]);
            mesh.hullNormals.PushBack(Vector3(0, 0, 1));
            SphericalHarmonics9 sh;
            for (int c = 0; c < 27; ++c)
                sh.m_Coefficients[c] = float(10 * i + c);
            data->GetCoefficients().PushBack(sh);
        }
        // The edges from probe 3 run along the axes and are 40 long, so the inverse matrix is 1/40
        // on the diagonal. The point (0, 0, 0) gets 10/40 for each of probes 0 to 2 and the
        // remaining 0.25 for probe 3. The point (1, 1, 1) gets 11/40 three times and 7/40, so it
        // is still inside.
        cell.matrix[0] = cell.matrix[4] = cell.matrix[8] = 1.0f / 40.0f;
        mesh.tetrahedra.PushBack(cell);
        ASSERT_TRUE(data->Validate());
        m_ProbeData = data;
        m_ProbeDataId = data->GetInstanceId();
        UseLightProbeDataInSettings(m_ProbeDataId);
    }
    static ProbeVolumeManager& Manager() { return *GetProbeVolumeManager(); }
    VolumeTexture* Texture(const ProbeVolume& volume, int which)
    {
        // The volume keeps instance ids and not pointers, so a texture that was destroyed gives
        // null here.
        return static_cast<VolumeTexture*>(FindLiveObject(volume.GetTextureId(which)));
    }
    static const Vector4* Texels(VolumeTexture* texture)
    {
        return reinterpret_cast<const Vector4*>(texture->GetPixelData());
    }
    static void SetResolution(ProbeVolume& volume, uint32_t x, uint32_t y, uint32_t z)
    {
        // Sizing 1 takes the custom resolution as it stands instead of deriving one from the size
        // of the box.
        volume.gridSizing = 1;
        volume.customResolution[0] = x;
        volume.customResolution[1] = y;
        volume.customResolution[2] = z;
        // The bounds come first because the resolution is worked out from them in automatic
        // sizing; the manager's users rely on the same order.
        volume.UpdateBounds();
        volume.UpdateResolution();
    }

    std::unique_ptr<NullGraphicsDevice> device;
    std::vector<ProbeVolume*> m_Volumes;
    std::map<ProbeVolume*, InstanceId> m_VolumeIds;
    LightProbeData* m_ProbeData = nullptr;
    InstanceId m_ProbeDataId = 0;
};

// With one cell per unit the size is the wanted count. 5 lies nearer to 4 than to 8 and gives 4,
// while 3, 6 and 12 lie halfway and go up to 4, 8 and 16. A size of 0 still gives one probe, and
// 100 would give 128 but is held at 32.
TEST_F(ProbeVolumeTest, AutomaticResolutionTakesTheNearerPowerOfTwoAndTiesTakeTheLarger)
{
    ProbeVolume* volume = MakeVolume();
    volume->boundsMode = kProbeBoundsCustom;
    volume->cellsPerUnit = 1.0f;
    struct Case
    {
        Vector3 size;
        int32_t x, y, z;
    } cases[] = {{{3, 5, 6}, 4, 4, 8}, {{0, 1, 2}, 1, 1, 2}, {{4, 7, 12}, 4, 8, 16}, {{100, 31, 32}, 32, 32, 32}};
    for (const Case& c : cases)
    {
        volume->customSize = c.size;
        volume->UpdateBounds();
        volume->UpdateResolution();
        EXPECT_EQ(volume->GetResolution()[0], c.x) << c.size.x;
        EXPECT_EQ(volume->GetResolution()[1], c.y) << c.size.y;
        EXPECT_EQ(volume->GetResolution()[2], c.z) << c.size.z;
    }
    // The local scale counts in local modes: 3 × |-2| = 6 gives 8.
    TransformOf(volume->GetEntity())->SetLocalScale(Vector3(-2, 1, 1));
    volume->customSize = Vector3(3, 1, 1);
    volume->UpdateBounds();
    volume->UpdateResolution();
    EXPECT_EQ(volume->GetResolution()[0], 8);
}

// The new count is compared with the stored one before it is cut to the limit. Above the limit the
// two never agree, so such an automatic volume is dirtied by every update.
TEST_F(ProbeVolumeTest, ResolutionChangesDirtyAutomaticVolumesComparedBeforeTheLimit)
{
    ProbeVolume* volume = MakeVolume();
    volume->boundsMode = kProbeBoundsCustom;
    volume->customSize = Vector3(4, 4, 4);
    volume->UpdateBounds();
    volume->UpdateResolution();
    volume->SetDirty(false);
    volume->UpdateResolution();
    EXPECT_FALSE(volume->IsDirty()) << "the same resolution";
    volume->customSize = Vector3(8, 4, 4);
    volume->UpdateBounds();
    // The bigger box has already dirtied the volume through its world bounds. Clearing the mark
    // here leaves only the resolution as a cause for the check below.
    volume->SetDirty(false);
    volume->UpdateResolution();
    EXPECT_TRUE(volume->IsDirty()) << "a new resolution";
    // 100 rounds to 128, stored as 32: every update sees a change.
    volume->customSize = Vector3(100, 4, 4);
    volume->UpdateBounds();
    volume->UpdateResolution();
    volume->SetDirty(false);
    volume->UpdateResolution();
    EXPECT_TRUE(volume->IsDirty());
    EXPECT_EQ(volume->GetResolution()[0], kProbeVolumeMaxResolution);
    // Other policies are not dirtied by it.
    volume->updatePolicy = 2;
    volume->customSize = Vector3(2, 2, 2);
    volume->UpdateBounds();
    // Cleared for the same reason: the count drops with the smaller box, and only the policy keeps
    // the volume clean.
    volume->SetDirty(false);
    volume->UpdateResolution();
    EXPECT_FALSE(volume->IsDirty());
}

// The limits are 1 and 32 per axis. A 7 passes unchanged, so this check doesn't round to a power
// of two; such a resolution is turned down later, when the textures are made.
TEST_F(ProbeVolumeTest, ValidationClampsResolutionAndDensity)
{
    ProbeVolume* volume = MakeVolume();
    volume->customResolution[0] = 0;
    volume->customResolution[1] = 40;
    volume->customResolution[2] = 7;
    volume->cellsPerUnit = -1.0f;
    volume->CheckConsistency();
    EXPECT_EQ(volume->customResolution[0], 1u);
    EXPECT_EQ(volume->customResolution[1], 32u);
    EXPECT_EQ(volume->customResolution[2], 7u);
    EXPECT_EQ(volume->cellsPerUnit, kProbeVolumeMinDensity);
    volume->cellsPerUnit = 1e9f;
    volume->CheckConsistency();
    EXPECT_EQ(volume->cellsPerUnit, kProbeVolumeMaxDensity);
}

// One volume is taken through the modes in turn. The order matters, because the custom mode takes
// its first box from the local mode before it.
TEST_F(ProbeVolumeTest, BoundsPerModeAndWorldBoundsChangesDirtyAutomaticVolumes)
{
    Entity* root = MakeNode();
    TransformOf(root)->SetLocalPosition(Vector3(5, 6, 7));
    root->Activate();
    ProbeVolume* volume = MakeVolume(root);

    // World mode without probe users: a unit box around the entity.
    volume->boundsMode = kProbeBoundsWorld;
    volume->UpdateBounds();
    ExpectNear(volume->GetBounds().m_Center, Vector3(5, 6, 7));
    ExpectNear(volume->GetBounds().m_Extent, Vector3(0.5f, 0.5f, 0.5f));
    ExpectNear(volume->GetWorldBounds().m_Center, Vector3(5, 6, 7));

    // A probe user at local (2, 0, 0) with a unit box of half-size 1; a user
    // in mode 1 only (not a volume user) adds nothing.
    MakeProbeUser(root, Vector3(2, 0, 0));
    MakeProbeUser(root, Vector3(-20, 0, 0), 1);
    volume->UpdateBounds();
    // The user's centre is (5, 6, 7) + (2, 0, 0). Had the user at -20 counted as well, the box
    // would reach far to the left and its centre would move.
    ExpectNear(volume->GetBounds().m_Center, Vector3(7, 6, 7));
    ExpectNear(volume->GetBounds().m_Extent, Vector3(1, 1, 1));

    // Local mode: the renderer's corners in the volume's space.
    volume->boundsMode = kProbeBoundsLocal;
    volume->UpdateBounds();
    ExpectNear(volume->GetBounds().m_Center, Vector3(2, 0, 0));
    ExpectNear(volume->GetBounds().m_Extent, Vector3(1, 1, 1));
    ExpectNear(volume->GetWorldBounds().m_Center, Vector3(7, 6, 7));

    // Custom mode: the box starts as the local one while unset, then stays.
    volume->boundsMode = kProbeBoundsCustom;
    volume->UpdateBounds();
    // The size is the full width, twice the extent of 1. It is taken over only because no custom
    // size had been set.
    ExpectNear(volume->customSize, Vector3(2, 2, 2));
    ExpectNear(volume->customCenter, Vector3(2, 0, 0));
    // In custom mode this box is centred on zero, and the world bounds add the custom centre: (5,
    // 6, 7) + (2, 0, 0) = (7, 6, 7).
    ExpectNear(volume->GetBounds().m_Center, Vector3(0, 0, 0));
    ExpectNear(volume->GetWorldBounds().m_Center, Vector3(7, 6, 7));

    // Moving the volume changes the world bounds: an automatic volume is dirtied.
    volume->SetDirty(false);
    // A second update with nothing moved finds equal world bounds, so updating alone never dirties
    // the volume.
    volume->UpdateBounds();
    EXPECT_FALSE(volume->IsDirty());
    TransformOf(root)->SetLocalPosition(Vector3(0, 0, 0));
    volume->UpdateBounds();
    EXPECT_TRUE(volume->IsDirty());
    volume->updatePolicy = 2;
    // The world bounds change again, but with policy 2 the volume isn't an automatic one and keeps
    // its state.
    TransformOf(root)->SetLocalPosition(Vector3(1, 0, 0));
    volume->SetDirty(false);
    volume->UpdateBounds();
    EXPECT_FALSE(volume->IsDirty());
}

TEST_F(ProbeVolumeTest, ADeepHierarchyIsWalkedWithoutRecursion)
{
    Entity* root = MakeNode();
    root->Activate();
    ProbeVolume* volume = MakeVolume(root);
    Entity* parent = root;
    for (int i = 0; i < 4000; ++i)
    {
        parent = MakeNode(parent);
        parent->Activate();
    }
    // The only probe user sits below the deepest node, so the right centre also proves that the
    // walk got to the end. Every node between has a zero offset, which leaves (3, 0, 0).
    MakeProbeUser(parent, Vector3(3, 0, 0));
    volume->boundsMode = kProbeBoundsWorld;
    // On a 64 KiB stack: a walk that recursed per level would run off it.
    Thread thread;
    thread.Start(
        [](void* data) -> void* {
            static_cast<ProbeVolume*>(data)->UpdateBounds();
            return nullptr;
        },
        volume, 64 * 1024, 0);
    // 64 KiB over 4000 levels leaves about 16 bytes a level, too little for a call frame each. The
    // wait must end before the bounds are read, as the thread writes them.
    thread.WaitForExit(false);
    ExpectNear(volume->GetBounds().m_Center, Vector3(3, 0, 0));
}

// The box has extent 1. Two probes on its faces are 2 apart, so half a cell adds 1 and gives 2;
// five are 0.5 apart, which adds 0.25. A single probe adds nothing. With placement 1 the probes
// lie inside the box at the cell centres, so the box is used as it is.
TEST_F(ProbeVolumeTest, SamplingBoundsReachHalfACellBeyondProbesOnTheFaces)
{
    ProbeVolume* volume = MakeVolume();
    volume->boundsMode = kProbeBoundsCustom;
    volume->customSize = Vector3(2, 2, 2);
    SetResolution(*volume, 1, 2, 5);
    ExpectNear(volume->GetSamplingBounds().m_Extent, Vector3(1, 2, 1.25f));
    volume->probePlacement = 1;
    ExpectNear(volume->GetSamplingBounds().m_Extent, Vector3(1, 1, 1));
}

// Coefficient i of channel c is i + 100 c, so each packed value shows where it came from. Both
// formats hold the same four values, but without format slot 6 the last one moves to the front.
TEST_F(ProbeVolumeTest, PackedHarmonicsFollowTheTextureFormat)
{
    SphericalHarmonics9 sh;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 9; ++i)
            sh.Get(c, i) = float(i) + 100.0f * float(c);
    struct Case
    {
        bool format6;
        float x, y, z, w;
    } cases[] = {{true, 3, 1, 2, -6}, {false, -6, 3, 1, 2}};
    for (const Case& c : cases)
    {
        GetGraphicsCaps().textureFormatSupported[6] = c.format6;
        Vector4 out[3];
        PackProbeSH(sh, out);
        for (int channel = 0; channel < 3; ++channel)
        {
            const float base = 100.0f * float(channel);
            // The value -6 is a difference of two coefficients of one channel, so the 100 per
            // channel cancels out. The other three are single coefficients and keep it.
            const float expected[4] = {c.x + (c.x == -6 ? 0 : base), c.y + (c.y == -6 ? 0 : base),
                                       c.z + (c.z == -6 ? 0 : base), c.w + (c.w == -6 ? 0 : base)};
            EXPECT_EQ(out[channel].x, expected[0]) << c.format6 << channel;
            EXPECT_EQ(out[channel].y, expected[1]) << c.format6 << channel;
            EXPECT_EQ(out[channel].z, expected[2]) << c.format6 << channel;
            EXPECT_EQ(out[channel].w, expected[3]) << c.format6 << channel;
        }
    }
}

TEST_F(ProbeVolumeTest, TexturesAreMadeToTheGridAndReplacedWhenItsSizeChanges)
{
    ProbeVolume* volume = MakeVolume();
    volume->boundsMode = kProbeBoundsCustom;
    volume->customSize = Vector3(2, 2, 2);
    SetResolution(*volume, 2, 4, 8);
    volume->EnsureTextures();
    for (int which = 0; which < 2; ++which)
    {
        VolumeTexture* texture = Texture(*volume, which);
        ASSERT_NE(texture, nullptr);
        // Four blocks of the grid's two probes lie side by side in x, so the width is 2 × 4 = 8.
        // Height and depth are those of the grid.
        EXPECT_EQ(texture->GetDeviceWidth(), 8);
        EXPECT_EQ(texture->GetDeviceHeight(), 4);
        EXPECT_EQ(texture->GetDepth(), 8);
        EXPECT_EQ(texture->GetTextureFormat(), kTexFormatA32R32G32B32F);
        EXPECT_EQ(texture->GetMipLevelCount(), 1);
        EXPECT_EQ(texture->GetSamplerSettings().filterMode, 1);
        EXPECT_EQ(texture->GetSamplerSettings().anisoLevel, 0);
        EXPECT_EQ(texture->GetSamplerSettings().wrapMode, 1);
        EXPECT_EQ(texture->GetVisibilityFlags(), kProbeVolumeTextureVisibility);
        EXPECT_STREQ(texture->GetName(), kProbeVolumeTextureName);
    }
    const InstanceId first = volume->GetTextureId(0), second = volume->GetTextureId(1);
    EXPECT_NE(first, second);
    volume->EnsureTextures();
    EXPECT_EQ(volume->GetTextureId(0), first) << "the right size is kept";

    // A texture that is gone is made again; a wrong size is replaced.
    DestroySceneObject(Texture(*volume, 1));
    // The size is the same as before, so only the missing texture is made; the first must keep its
    // id.
    SetResolution(*volume, 2, 4, 8);
    volume->EnsureTextures();
    EXPECT_EQ(volume->GetTextureId(0), first);
    EXPECT_NE(Texture(*volume, 1), nullptr);
    SetResolution(*volume, 4, 4, 8);
    volume->EnsureTextures();
    // The old texture is destroyed with the replacement and not left behind, since its id finds
    // nothing any more.
    EXPECT_EQ(FindLiveObject(first), nullptr);
    EXPECT_EQ(Texture(*volume, 0)->GetDeviceWidth(), 16);

    volume->DestroyTextures();
    EXPECT_EQ(volume->GetTextureId(0), 0);
    EXPECT_EQ(volume->GetTextureId(1), 0);
}

TEST_F(ProbeVolumeTest, FillWritesThreeBlocksPerRowIntoTheOtherTextureAndJobsMatchASerialFill)
{
    MakeProbeData();
    ProbeVolume* volume = MakeVolume();
    volume->boundsMode = kProbeBoundsCustom;
    volume->customSize = Vector3(2, 2, 2);
    // 8 × 4 × 4 = 128 probes: two jobs.
    SetResolution(*volume, 8, 4, 4);
    volume->EnsureTextures();
    VolumeTexture* textures[2] = {Texture(*volume, 0), Texture(*volume, 1)};
    const uint32_t texelCount = 32 * 4 * 4;
    // A copy of the target before the fill. It is what the fourth block is compared with, so the
    // test needn't assume what a new texture holds.
    std::vector<uint8_t> before(textures[1]->GetPixelData(), textures[1]->GetPixelData() + texelCount * 16);

    EXPECT_EQ(volume->GetCurrentTexture(), 0);
    // A fill writes the texture that isn't current and then makes it the current one, so the
    // texture in use isn't touched while the jobs write.
    volume->FillTexture();
    EXPECT_EQ(volume->GetCurrentTexture(), 1);
    const Vector4* texels = Texels(textures[1]);

    LightingSnapshot snapshot;
    FillLightingSnapshot(snapshot, GetBakedProbeSettings(), GetSceneAmbientLighting());
    const AABB box = volume->GetSamplingBounds();
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
            {
                const Vector3 min = box.m_Center - box.m_Extent;
                // The extent is half the width, so a cell in x is 2 × extent / 8 = extent / 4, and
                // in y and z extent / 2. The box is 2 wide with its probes on the faces, which
                // makes the sampling extent 8/7: probe 0 lies at -8/7 + 1/7 = -1, on the face.
                const Vector3 local(min.x + box.m_Extent.x / 4.0f * (float(x) + 0.5f),
                                    min.y + box.m_Extent.y / 2.0f * (float(y) + 0.5f),
                                    min.z + box.m_Extent.z / 2.0f * (float(z) + 0.5f));
                ProbeCellRecord cell;
                ASSERT_TRUE(ComputeProbeCell(snapshot, local, -1, cell));
                SphericalHarmonics9 sh;
                SampleProbeCell(snapshot, cell, sh);
                Vector4 packed[3];
                PackProbeSH(sh, packed);
                // Rows follow y first, then z. Probe (1, 2, 3) is in row 3 × 4 + 2 = 14 and starts
                // at texel 32 × 14 + 1 = 449. The next two channels are at 457 and 465, and the
                // unused texel is at 473.
                const uint32_t row = uint32_t(z * 4 + y);
                for (int c = 0; c < 3; ++c)
                {
                    const Vector4& t = texels[32 * row + uint32_t(x + 8 * c)];
                    EXPECT_NEAR(t.x, packed[c].x, 1e-3f);
                    EXPECT_NEAR(t.w, packed[c].w, 1e-3f);
                }
                // The fourth block of the row is not written.
                const uint32_t spare = 32 * row + uint32_t(x + 24);
                EXPECT_EQ(std::memcmp(&texels[spare], before.data() + spare * 16, 16), 0);
            }

    // The next fill goes to the other texture; the jobs on workers write what a serial fill writes.
    std::vector<uint8_t> serial(textures[1]->GetPixelData(), textures[1]->GetPixelData() + texelCount * 16);
    StartDefaultJobQueue();
    // Two fills are needed to get back to texture 1: this one goes to texture 0, and only the next
    // overwrites the texture that the serial copy was taken from.
    volume->FillTexture();
    EXPECT_EQ(volume->GetCurrentTexture(), 0);
    volume->FillTexture();
    ShutdownDefaultJobQueue();
    EXPECT_EQ(std::memcmp(textures[1]->GetPixelData(), serial.data(), serial.size()), 0);
    EXPECT_EQ(ProbeVolume::GetFillJobCount(volume->GetResolution()), 2);
}

// The count is rounded up: 5 × 13 = 65 probes need a second job for the last one, while 64 fit
// into one. The largest grid has 32768 probes, which makes 512 jobs.
TEST_F(ProbeVolumeTest, FillJobsTakeSixtyFourProbesEach)
{
    struct Case
    {
        int32_t x, y, z, jobs;
    } cases[] = {{1, 1, 1, 1}, {4, 4, 4, 1}, {5, 13, 1, 2}, {32, 32, 32, 512}};
    for (const Case& c : cases)
    {
        const int32_t resolution[3] = {c.x, c.y, c.z};
        EXPECT_EQ(ProbeVolume::GetFillJobCount(resolution), c.jobs) << c.x << " " << c.y << " " << c.z;
    }
}

// A width of 3 gets no storage to write to. The volume asks again with each update but logs only
// the first time, and the message names the volume as its context.
TEST_F(ProbeVolumeTest, AResolutionThatIsNotAPowerOfTwoIsNeverWrittenAndLogsOnce)
{
    MakeProbeData();
    ProbeVolume* volume = MakeVolume();
    volume->boundsMode = kProbeBoundsCustom;
    volume->customSize = Vector3(2, 2, 2);
    volume->gridSizing = 1;
    volume->customResolution[0] = 3;
    LogCapture log;
    Manager().Update();
    Manager().Update();
    size_t noStorage = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
    {
        if (r.line == kProbeVolumeNoStorageLine)
        {
            ++noStorage;
            EXPECT_EQ(r.context, volume);
        }
    }
    EXPECT_EQ(noStorage, 1u);
    // It stays dirty because nothing was filled, which is why a later usable size is filled
    // without any other trigger.
    EXPECT_TRUE(volume->IsDirty());
    ASSERT_EQ(Manager().shaderData.records.size(), 1u);
    // The record is published all the same, so the record numbers still match the volumes'
    // indices. Texture 0 and a texel width of 1 are its defaults.
    EXPECT_EQ(Manager().shaderData.records[0].textureId, 0);
    EXPECT_EQ(Manager().shaderData.records[0].texelWidth, 1.0f);

    // A power-of-two size fills from then on.
    volume->customResolution[0] = 4;
    Manager().Update();
    EXPECT_FALSE(volume->IsDirty());
    EXPECT_NE(Manager().shaderData.records[0].textureId, 0);
}

TEST_F(ProbeVolumeTest, UpdateFillsWhenDueAndAlwaysPublishesShaderData)
{
    ProbeVolume* first = MakeVolume();
    ProbeVolume* second = MakeVolume();
    first->boundsMode = second->boundsMode = kProbeBoundsCustom;
    first->customSize = second->customSize = Vector3(2, 2, 2);
    second->updatePolicy = kProbeUpdateEveryFrame;

    // No probe data: disabled, nothing made, but a default record per volume.
    Manager().Update();
    EXPECT_EQ(Manager().shaderData.enabled, 0);
    ASSERT_EQ(Manager().shaderData.records.size(), 2u);
    EXPECT_EQ(first->GetTextureId(0), 0);
    EXPECT_EQ(Manager().shaderData.records[1].textureId, 0);
    EXPECT_EQ(first->GetIndex(), 0);
    EXPECT_EQ(second->GetIndex(), 1);
    // The skipped update leaves the mark in place, so the fill isn't lost and happens once probe
    // data and device support are there.
    EXPECT_TRUE(first->IsDirty());

    // Without device support the same.
    MakeProbeData();
    GetGraphicsCaps().supports3DTextures = false;
    Manager().Update();
    EXPECT_EQ(Manager().shaderData.enabled, 0);
    EXPECT_EQ(first->GetTextureId(0), 0);
    GetGraphicsCaps().supports3DTextures = true;

    Manager().Update();
    EXPECT_EQ(Manager().shaderData.enabled, 1);
    EXPECT_FALSE(first->IsDirty());
    const ProbeVolumeShaderData& record = Manager().shaderData.records[0];
    VolumeTexture* current = Texture(*first, first->GetCurrentTexture());
    ASSERT_NE(current, nullptr);
    // Two kinds of id meet here: the volume's call gives the instance id of a texture object,
    // while the record holds the id that the texture itself reports.
    EXPECT_EQ(record.textureId, current->GetTextureId());
    EXPECT_FLOAT_EQ(record.texelWidth, 1.0f / float(current->GetDeviceWidth()));
    EXPECT_EQ(record.localSpace, 1);

    // The automatic volume refills only when dirty; policy 1 every frame.
    const int32_t firstCurrent = first->GetCurrentTexture(), secondCurrent = second->GetCurrentTexture();
    Manager().Update();
    // Since a fill flips the current texture, this number shows whether one took place: unchanged
    // means no fill, changed means one.
    EXPECT_EQ(first->GetCurrentTexture(), firstCurrent);
    EXPECT_NE(second->GetCurrentTexture(), secondCurrent);
    // Light or render data changed: automatic volumes are dirtied.
    second->updatePolicy = 2;
    // The event has to reach the volumes without an update. Only the automatic one takes the mark;
    // the other was just moved to policy 2.
    GetEventCallbackLists().lists[kProbeVolumeDirtyEvent].Invoke();
    EXPECT_TRUE(first->IsDirty());
    EXPECT_FALSE(second->IsDirty());
    Manager().Update();
    EXPECT_NE(first->GetCurrentTexture(), firstCurrent);
}

// The list stays dense but not in order: without volume 0 the list 0, 1, 2 becomes 2, 1. An index
// therefore holds only until the next detach, and -1 marks a volume that is out of the list.
TEST_F(ProbeVolumeTest, DetachMovesTheLastVolumeIntoTheHole)
{
    ProbeVolume* volumes[3] = {MakeVolume(), MakeVolume(), MakeVolume()};
    Manager().Update();
    ASSERT_EQ(Manager().volumes.size(), 3u);
    volumes[0]->SetEnabled(false);
    EXPECT_EQ(volumes[0]->GetIndex(), -1);
    ASSERT_EQ(Manager().volumes.size(), 2u);
    EXPECT_EQ(Manager().volumes[0], volumes[2]);
    EXPECT_EQ(Manager().volumes[1], volumes[1]);
}

// The volume on the renderer's own entity wins even when an override is set. The override must
// name an entity, not the volume on it, and with usage 1 neither is looked at.
TEST_F(ProbeVolumeTest, ARendererFindsItsOwnVolumeOrItsOverrideEntitysVolume)
{
    MakeProbeData();
    ProbeVolume* own = MakeVolume();
    ProbeVolume* other = MakeVolume();
    Entity* plain = MakeNode();
    plain->Activate();
    Manager().Update();
    ASSERT_EQ(Manager().shaderData.enabled, 1);
    const ProbeVolumeList& list = Manager().shaderData;

    TestRenderer* onVolume = MakeRenderer(false);
    own->GetEntity()->AddComponent(onVolume);
    TestRenderer* elsewhere = MakeRenderer(false);
    plain->AddComponent(elsewhere);
    struct Case
    {
        const char* what;
        TestRenderer* renderer;
        uint32_t usage;
        // The word is special only after a member function's declarator, so it can be the name of
        // a field here.
        InstanceId override;
        int32_t expected;
    } cases[] = {
        {"own entity's volume", onVolume, 2, other->GetEntity()->GetInstanceId(), own->GetIndex()},
        {"the override entity's volume", elsewhere, 2, other->GetEntity()->GetInstanceId(), other->GetIndex()},
        {"an override without volume", elsewhere, 2, plain->GetInstanceId(), -1},
        {"an override that is not an entity", elsewhere, 2, other->GetInstanceId(), -1},
        {"no override", elsewhere, 2, 0, -1},
        {"probe usage 1", onVolume, 1, 0, -1},
    };
    for (const Case& c : cases)
    {
        c.renderer->SetProbeUsage(c.usage);
        c.renderer->SetProbeVolumeOverride(c.override);
        EXPECT_EQ(FindRendererProbeVolume(list, *c.renderer), c.expected) << c.what;
    }
    // A list that was never filled by an update is disabled, so even the renderer with a volume of
    // its own finds none.
    ProbeVolumeList disabled;
    onVolume->SetProbeUsage(2);
    EXPECT_EQ(FindRendererProbeVolume(disabled, *onVolume), -1);
}

// ---- what the draw nodes take ----

// The frame's render preparation publishes the volumes' records, and a draw
// node of a renderer lit from a volume finds its record through the node hooks.
TEST_F(ProbeVolumeTest, TheFramePreparationPublishesTheVolumesTheNodesLookUp)
{
    ASSERT_NE(GetProbeVolumeManager(), nullptr) << "made with the renderer class";
    MakeProbeData();
    ProbeVolume* volume = MakeVolume();
    // A second volume, so that the record count shows one record for each volume and not just for
    // the one in use.
    MakeVolume();
    TestRenderer* renderer = MakeRenderer(false);
    volume->GetEntity()->AddComponent(renderer);
    renderer->SetProbeUsage(2);

    PrepareRenderFrame();
    ASSERT_EQ(Manager().shaderData.records.size(), 2u);
    ASSERT_EQ(Manager().shaderData.enabled, 1);

    const RenderableNodeHooks& hooks = GetRenderableNodeHooks();
    ASSERT_NE(hooks.lookUpProbeVolume, nullptr);
    uint8_t data[kProbeRecordBytes] = {};
    // Neither result is 7, so the checks prove that the hook writes both places, also the one
    // without a volume.
    int16_t indices[2] = {7, 7};
    hooks.lookUpProbeVolume(*renderer, nullptr, AABB(), data, indices);
    EXPECT_EQ(indices[0], volume->GetIndex());
    EXPECT_EQ(indices[1], -1);
    renderer->SetProbeUsage(1);
    hooks.lookUpProbeVolume(*renderer, nullptr, AABB(), data, indices);
    EXPECT_EQ(indices[0], -1);
}

// The probe sample a node carries: the cell of the scene's probes that holds
// its position (weights first, the cell in the last word), the one probe of a
// renderer with fixed probe data, and the probe anchor's position.
TEST_F(ProbeVolumeTest, NodesTakeTheProbeCellThatHoldsThemOrTheirFixedProbe)
{
    const RenderableNodeHooks& hooks = GetRenderableNodeHooks();
    ASSERT_TRUE(hooks.interpolateProbe && hooks.copyFixedProbe && hooks.anchorPosition);
    auto cellOf = [](const uint8_t* sample, float weights[4])
    {
        int32_t cell;
        std::memcpy(weights, sample, 4 * sizeof(float));
        // The sample is a plain byte buffer, so the cell number is copied out and not read through
        // a cast pointer.
        std::memcpy(&cell, sample + kProbeRecordBytes - sizeof(int32_t), sizeof(cell));
        return cell;
    };
    uint8_t sample[kProbeRecordBytes];
    float weights[4];

    // Without probe data there is no cell.
    hooks.interpolateProbe(Vector3(0, 0, 0), -1, sample);
    EXPECT_EQ(cellOf(sample, weights), -1);

    // The one cell's corners are 40 apart from (-10, -10, -10): the origin lies a quarter along each edge.
    MakeProbeData();
    hooks.interpolateProbe(Vector3(0, 0, 0), -1, sample);
    EXPECT_EQ(cellOf(sample, weights), 0);
    for (float w : weights)
        EXPECT_NEAR(w, 0.25f, 1e-5f);

    TestRenderer* renderer = MakeProbeUser(MakeNode(), Vector3(1, 2, 3), 1);
    // For a fixed probe the same field holds the number of the probe itself. It goes into the cell
    // word as it is, and the weights stay zero because nothing is interpolated.
    renderer->SetProbeCellHint(2);
    hooks.copyFixedProbe(*renderer, sample);
    EXPECT_EQ(cellOf(sample, weights), 2);
    EXPECT_EQ(weights[0] + weights[1] + weights[2] + weights[3], 0.0f);

    // The renderer's node: its cell found from its bounds' centre and kept as its cache.
    DrawNode node;
    // The node is cleared as raw memory, then given just the flags and bounds that this test sets.
    // The cast to void pointer says that overwriting the object bytewise is intended.
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    node.typeWord = renderer->GetRenderableFlags();
    node.worldBounds = AABB(Vector3(0, 0, 0), Vector3(1, 1, 1));
    renderer->SetProbeCellHint(-1);
    // The hint of -1 means no known cell, so the search starts afresh. The cell it finds is
    // written to the node and also back to the renderer, as the start for the next search.
    RenderableBase::FillNodeLighting(*renderer, node);
    EXPECT_EQ(cellOf(node.probeSample, weights), 0);
    EXPECT_EQ(renderer->GetProbeCellHint(), 0);

    Entity* anchor = renderer->GetEntity();
    Vector3 position;
    EXPECT_TRUE(hooks.anchorPosition(anchor->GetTransform(), position));
    ExpectNear(position, TransformOf(anchor)->GetWorldPosition(), 0);
    // Cleared so that the second check can't pass on the value the first call left behind.
    position = Vector3::Zero;
    EXPECT_TRUE(hooks.anchorPosition(anchor, position));
    ExpectNear(position, TransformOf(anchor)->GetWorldPosition(), 0);
    // An anchor may be given as a transform or as an entity. Probe data is neither, so the hook
    // reports that it has no position.
    EXPECT_FALSE(hooks.anchorPosition(m_ProbeData, position));
}

// ---- stored form ----

class ProbeVolumeTransferTest : public ProbeVolumeTest
{
protected:
    // The flag keeps the owner out of the bytes; a volume from MakeStored isn't on an entity
    // anyway. The result is a plain vector because the tests edit and compare it.
    static std::vector<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, kTransferKeepOwner));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    static DynamicArray<uint8_t> Bytes(const std::vector<uint8_t>& v)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        for (uint8_t b : v)
            bytes.PushBack(b);
        return bytes;
    }
    ProbeVolume* MakeStored()
    {
        auto* volume = Make<ProbeVolume>();
        volume->Reset();
        m_Volumes.push_back(volume);
        m_VolumeIds[volume] = volume->GetInstanceId();
        // From here on the values differ from field to field and mostly count up in stored order,
        // so two swapped fields can't go unnoticed. Some of them are no usable setting, which is
        // fine as long as the volume is only stored and read.
        volume->boundsMode = 2;
        volume->customResolution[0] = 3;
        volume->customResolution[1] = 4;
        volume->customResolution[2] = 5;
        volume->cellsPerUnit = 0.75f;
        volume->customSize = Vector3(6, 7, 8);
        volume->customCenter = Vector3(9, 10, 11);
        volume->gridSizing = 12;
        volume->probePlacement = 13;
        volume->updatePolicy = 14;
        return volume;
    }
    // Compares without tolerance, since storing a number must give back exactly the same bits.
    static void ExpectSame(const ProbeVolume& a, const ProbeVolume& b)
    {
        EXPECT_EQ(a.boundsMode, b.boundsMode);
        EXPECT_EQ(a.customResolution[0], b.customResolution[0]);
        EXPECT_EQ(a.customResolution[2], b.customResolution[2]);
        EXPECT_EQ(a.cellsPerUnit, b.cellsPerUnit);
        ExpectNear(a.customSize, b.customSize, 0);
        ExpectNear(a.customCenter, b.customCenter, 0);
        EXPECT_EQ(a.gridSizing, b.gridSizing);
        EXPECT_EQ(a.probePlacement, b.probePlacement);
        EXPECT_EQ(a.updatePolicy, b.updatePolicy);
    }
};

TEST_F(ProbeVolumeTransferTest, TheTenFieldsAreStoredInTheirOwnOrder)
{
    ProbeVolume* volume = MakeStored();
    const std::vector<uint8_t> bytes = Write(*volume);
    ASSERT_GE(bytes.size(), 56u);
    // The fields are the last 14 words, 56 bytes: the mode, three resolutions, the density, six
    // floats of size and centre, and three settings. Reading from the end makes the checks
    // independent of what the base class stores in front.
    const uint8_t* tail = bytes.data() + bytes.size() - 56;
    const auto word = [&](int i) {
        uint32_t w;
        std::memcpy(&w, tail + 4 * i, 4);
        return w;
    };
    const auto real = [&](int i) {
        float f;
        std::memcpy(&f, tail + 4 * i, 4);
        return f;
    };
    EXPECT_EQ(word(0), 2u);
    EXPECT_EQ(word(1), 3u);
    EXPECT_EQ(word(2), 4u);
    EXPECT_EQ(word(3), 5u);
    EXPECT_EQ(real(4), 0.75f);
    // Words 5 to 10 are the size 6, 7, 8 followed by the centre 9, 10, 11.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(real(5 + i), float(6 + i));
    EXPECT_EQ(word(11), 12u);
    EXPECT_EQ(word(12), 13u);
    EXPECT_EQ(word(13), 14u);

    // Binary read.
    auto* read = Make<ProbeVolume>();
    m_Volumes.push_back(read);
    m_VolumeIds[read] = read->GetInstanceId();
    ASSERT_TRUE(ReadObjectFromMemory(*read, Bytes(bytes), kTransferKeepOwner));
    ExpectSame(*read, *volume);

    // Byte-swapped read: every 4-byte value of the fields reversed.
    std::vector<uint8_t> swapped = bytes;
    for (size_t at = bytes.size() - 56; at < bytes.size(); at += 4)
        std::reverse(swapped.begin() + long(at), swapped.begin() + long(at) + 4);
    // Before them only the enabled byte and its padding (the owner is kept).
    EXPECT_EQ(bytes.size(), 60u);
    DynamicArray<uint8_t> swappedBytes = Bytes(swapped);
    ByteArrayBlockSource source(swappedBytes);
    SwappedBinaryReader reader(kTransferKeepOwner | kTransferSwapBytes, MemoryCategory::Default);
    reader.Init(&source, 0, swappedBytes.size());
    auto* swappedRead = Make<ProbeVolume>();
    m_Volumes.push_back(swappedRead);
    m_VolumeIds[swappedRead] = swappedRead->GetInstanceId();
    swappedRead->TransferReadSwapped(reader);
    // The reader has to end exactly behind the last byte; a field read too many or too few would
    // show here even if the values matched.
    EXPECT_EQ(reader.End(), bytes.size());
    ExpectSame(*swappedRead, *volume);
}

TEST_F(ProbeVolumeTransferTest, TheLayoutTreeReadFindsTheFieldsByName)
{
    ProbeVolume* volume = MakeStored();
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *volume, 0));
    LayoutTree tree(MemoryCategory::Default);
    // The tree describes the bytes, so it must be built with the same flags as the write above,
    // here 0 for both. Otherwise it would list other fields than the stream holds and the offsets
    // would be wrong.
    BuildLayoutTree(*volume, tree, 0);
    auto* read = Make<ProbeVolume>();
    m_Volumes.push_back(read);
    m_VolumeIds[read] = read->GetInstanceId();
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    read->TransferLayoutTreeRead(reader);
    reader.End();
    // A field that reads wrongly sets the reader's error state and doesn't stop the read, so it is
    // asked for before the values are compared.
    EXPECT_FALSE(reader.HasError());
    ExpectSame(*read, *volume);
}

} // namespace
