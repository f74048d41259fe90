/*
 * Sets up a fresh object system, vertex format cache and recording device for each terrain test,
 * and offers the steps the tests share. MakeAsset builds a terrain with one world unit per sample;
 * RunFrame takes a renderer through selection, balancing, submission and drawing in that order;
 * ExpectBalanced checks the resulting levels, also across linked terrains. Draws left in the queue
 * keep GPU buffers alive, so it matters when the queue is cleared.
 */
#pragma once

#include "support/RecordingGraphicsDevice.h"

#include "core/memory/NewTagged.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/DrawNode.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "terrain/StitchStripCache.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainRenderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

// The recording device that also keeps the last draw's range and buffers.
class TerrainRecordingDevice : public RecordingGraphicsDevice
{
public:
    void DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount,
                     const DeviceVertexStream* streams, int32_t rangeCount, const DeviceDrawRange* ranges,
                     const VertexChannelLayout* layout, int32_t flags) override
    {
        if (rangeCount > 0)
            lastRange = ranges[0];
        lastBuffers.assign(vertexBuffers, vertexBuffers + streamCount);
        lastStreams.assign(streams, streams + streamCount);
        RecordingGraphicsDevice::DrawBuffers(vertexBuffers, streamCount, streams, rangeCount, ranges, layout,
                                             flags);
    }
    DeviceDrawRange lastRange{};
    std::vector<DeviceBuffer*> lastBuffers;
    std::vector<DeviceVertexStream> lastStreams;
};

inline std::array<uint16_t, 3> Rotated(std::array<uint16_t, 3> t)
{
    // Turning by one corner at a time keeps the winding: {5, 9, 2} goes through {9, 2, 5} to {2,
    // 5, 9} and stays distinct from {2, 9, 5}, the same corners facing the other way.
    while (t[0] != std::min({t[0], t[1], t[2]}))
        t = {t[1], t[2], t[0]};
    return t;
}

class TerrainRendererFixture : public ::testing::Test
{
protected:
    // The camera whose transient list the patches go to.
    inline static const int kCameraKey = 0;
    static constexpr const void* kCamera = &kCameraKey;

    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        // The id tables are built after the last registration so that they include the terrain
        // types.
        GetTypeRegistry()->BuildIdTables();
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(&device);
        CreateStitchStripCache();
        CreateTerrainPatchPool();
    }
    void TearDown() override
    {
        // Draws and listed renderables hold references, so they go before the object system is
        // shut down and the device is detached.
        queue.Clear();
        RemoveCameraTransientList(kCamera);
        ShutdownObjectSystem();
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
    }

    // A terrain with bumps in every patch, or flat; a positive id stands for
    // data read from a file.
    TerrainAsset* MakeAsset(int32_t resolution, bool bumpy = true, InstanceId id = 0)
    {
        auto* asset = static_cast<TerrainAsset*>(
            CreateObjectOfType(TerrainAsset::GetClassTypeInfo(), id, MemoryCategory::Default, 0));
        Heightmap& map = asset->GetHeightmap();
        map.SetResolution(resolution);
        // One unit per sample makes a patch of 16 quads 16 units wide. Bumpy heights run from 0.25
        // to 0.75, so a height of 8 puts them between y = 2 and y = 6.
        map.SetSize(Vector3(float(resolution - 1), 8.0f, float(resolution - 1)));
        if (bumpy)
        {
            const int32_t n = map.GetSampleCountX();
            std::vector<float> heights(size_t(n) * size_t(n));
            for (int32_t j = 0; j < n; ++j)
                for (int32_t i = 0; i < n; ++i)
                    heights[size_t(j) * size_t(n) + size_t(i)] =
                        0.5f + 0.25f * std::sin(float(i) * 1.7f) * std::cos(float(j) * 2.3f);
            map.SetHeights(0, 0, n, n, heights.data(), false);
        }
        return asset;
    }

    // Selection, balance, submission and the draws of one frame; the queue
    // is cleared unless kept (its draws then hold their buffers).
    void RunFrame(TerrainRenderer& renderer, const Vector3& camera, bool keepQueue = false)
    {
        if (!keepQueue)
            queue.Clear();
        renderer.SelectLodAt(camera, 60.0f, 600.0f, -1, 5.0f, 1e9f);
        renderer.BalanceLevels();
        const InstanceId pass = 0;
        renderer.Submit(kCamera, 0, 0, 0, 0, &pass, 1, 0);
        TransientRenderableList& list = GetCameraTransientList(kCamera);
        const uint32_t channels = kPatchVertexChannels;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
        {
            const int32_t filled =
                static_cast<TransientRenderable*>(list.GetEntry(i).renderable)->FillDrawNode(queue, false);
            // A fatal assertion here leaves RunFrame only; the calling test goes on.
            ASSERT_GE(filled, 0);
        }
        // With a kept queue this repeats the draws of earlier frames too.
        for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
            queue.GetNode(i).drawCallback(queue.nodes.data(), i, &channels, 0);
        list.Shrink(0);
    }
    void EndFrame() { queue.Clear(); }

    // Every leaf's same-level neighbours are present or drawn one level coarser.
    static void ExpectBalanced(TerrainRenderer& renderer)
    {
        for (PatchNode& leaf : renderer.GetNodes())
        {
            if (leaf.state != PatchNodeState::Leaf)
                continue;
            for (int32_t direction = 0; direction < 4; ++direction)
            {
                TerrainRenderer* owner = nullptr;
                PatchNode* neighbour = renderer.FindNeighbour(leaf, direction, &owner);
                // A leaf neighbour at this level needs no check, and a split one has finer leaves
                // that are checked from their own side.
                if (!neighbour || neighbour->state != PatchNodeState::None)
                    continue;
                // The neighbour may belong to a linked terrain, where its coordinates count from
                // that terrain's corner, so the parent is looked up through the owner.
                PatchNode* parent = owner->FindNode(neighbour->x / 2, neighbour->z / 2, neighbour->level + 1);
                ASSERT_NE(parent, nullptr);
                EXPECT_EQ(parent->state, PatchNodeState::Leaf)
                    << "leaf " << leaf.x << "," << leaf.z << " level " << leaf.level << " direction "
                    << direction;
            }
        }
    }

    // Members are destroyed in reverse, so the queue goes while the device still exists.
    TerrainRecordingDevice device;
    DrawNodeQueue queue;
};
