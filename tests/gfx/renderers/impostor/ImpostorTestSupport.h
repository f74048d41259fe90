/*
 * Gives the impostor tests a recording device, a quad outline and a fixture that owns hand-made
 * data blocks and draw nodes. A test builds a block with MakeData, queues it with AddNode and
 * draws it with DrawAllBatched; the device then copies the vertices and indices of each draw out
 * of the buffers for comparison. Each node holds a reference to its block, which ClearNodes
 * returns before the block's own reference is released. The device, job queue and shader property
 * names are in place before the impostor drawing starts.
 */
#pragma once

#include "../base/RendererSupport.h"
#include "app/GlobalJobQueue.h"
#include "gfx/renderers/impostor/ImpostorAsset.h"
#include "gfx/renderers/impostor/ImpostorDrawing.h"
#include "gfx/renderers/impostor/ImpostorRenderer.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/DrawNode.h"
#include "object/Asset.h"
#include "support/RecordingGraphicsDevice.h"

#include <cstring>
#include <vector>

// Stands in for a material: any live object does for the renderer's check.
class StandInMaterial : public Asset
{
    GANNET_CLASS(StandInMaterial, Asset)
public:
    using Asset::Asset;
};

// What one dynamic-buffer draw drew: its ranges and the x position of each
// instance (the first vertex of each outline copy).
struct RecordedImpostorDraw
{
    int32_t indexCount = 0;
    int32_t vertexCount = 0;
    std::vector<float> instanceX;
    std::vector<float> firstVertex;
    std::vector<uint16_t> indices;
};

// The recording device that also keeps what each draw of the dynamic buffer
// read and how many geometry jobs each schedule had.
class ImpostorRecordingDevice : public RecordingGraphicsDevice
{
public:
    void DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t instanceCount) override
    {
        RecordingGraphicsDevice::DrawBuffers(vertexBuffers, streamCount, streams, rangeCount, ranges, layout,
                                             instanceCount);
        // A call without a range or a first vertex buffer still reaches the base recorder but adds
        // no entry to draws.
        if (rangeCount < 1 || !vertexBuffers || !vertexBuffers[0])
            return;
        RecordedImpostorDraw draw;
        const DeviceDrawRange& range = ranges[0];
        // Just the first range is recorded, even when the call carries several.
        draw.indexCount = range.indexCount;
        draw.vertexCount = range.vertexCount;
        const auto* vertices = static_cast<RecordingBuffer*>(vertexBuffers[0]);
        const int32_t stride = streams[0].stride;
        const int32_t v = verticesPerInstance;
        // The instance count comes from the indices: 18 indices at 6 per instance make 3. Setting
        // verticesPerInstance to 0 turns off the reading of instance positions.
        const int32_t instances = v > 0 ? (range.indexCount / indicesPerInstance) : 0;
        for (int32_t i = 0; i < instances; ++i)
        {
            float x;
            // Instances lie one after another, so instance i begins at vertex baseVertex + i * v.
            // With 4 vertices each, instance 2 of a range based at 8 starts at vertex 16, and the
            // first float there is its x.
            std::memcpy(&x, vertices->contents.data() + size_t(range.baseVertex + i * v) * size_t(stride), 4);
            draw.instanceX.push_back(x);
        }
        if (range.baseVertex >= 0 && vertices->contents.size() >= size_t(range.baseVertex + 1) * size_t(stride))
        {
            // Keeps nine floats, 36 bytes, from the start of the range's first vertex.
            draw.firstVertex.resize(9);
            std::memcpy(draw.firstVertex.data(), vertices->contents.data() + size_t(range.baseVertex) * size_t(stride),
                        36);
        }
        if (streamCount > 1 && vertexBuffers[1])
        {
            const auto* indices = static_cast<RecordingBuffer*>(vertexBuffers[1]);
            // firstIndex is used as a byte offset, unlike baseVertex, which counts vertices and is
            // multiplied by the stride.
            const size_t first = size_t(range.firstIndex);
            // Stops at the end of the buffer's contents, so fewer recorded indices than indexCount
            // means that the buffer was shorter than the range.
            for (int32_t i = 0; i < range.indexCount && (first + size_t(i) * 2 + 2) <= indices->contents.size(); ++i)
            {
                uint16_t index;
                std::memcpy(&index, indices->contents.data() + first + size_t(i) * 2, 2);
                draw.indices.push_back(index);
            }
        }
        draws.push_back(draw);
    }
    void ScheduleDynamicGeometryJobs(JobIterationFunction function, JobFunction combine, DynamicGeometryJobData* data,
                                     int32_t count, int32_t topology, DynamicVertexChunk& outChunk) override
    {
        // Noted before the base call, so the count is on record whatever the base does with the
        // jobs.
        jobCounts.push_back(count);
        RecordingGraphicsDevice::ScheduleDynamicGeometryJobs(function, combine, data, count, topology, outChunk);
    }

    std::vector<RecordedImpostorDraw> draws;
    std::vector<int32_t> jobCounts;
    // These two must match the outline being drawn. The defaults fit FillQuadOutline, and a test
    // with another outline sets its own numbers before drawing.
    int32_t verticesPerInstance = 4;
    int32_t indicesPerInstance = 6;
};

// A quad outline: 4 vertices, two triangles.
inline void FillQuadOutline(ImpostorData& data)
{
    // The quad is centred on x and rises from y = 0 to 1, so it stands on its base point instead
    // of being centred on it.
    const Vector2 corners[4] = {{-0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {-0.5f, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // The arrays need their final size first, because memcpy writes straight into their storage.
    data.outlineVertices.ResizeUninitialized(4);
    data.outlineIndices.ResizeUninitialized(6);
    std::memcpy(data.outlineVertices.data(), corners, sizeof(corners));
    std::memcpy(data.outlineIndices.data(), indices, sizeof(indices));
}

// Renderers, assets and a recording device as the current device, with the job
// queue running and the impostor drawing started.
class ImpostorFixture : public RendererFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The base classes go first, and Asset is registered ahead of StandInMaterial, which
        // derives from it.
        RendererFixture::RegisterMoreClasses();
        RegisterAssetClass();
        RegisterImpostorAsset();
        RegisterImpostorRenderer();
        RegisterClass<StandInMaterial>({345, "StandInMaterial"});
    }
    void SetUp() override
    {
        // The job queue and the current device come before the base set-up, so they are already
        // there for whatever the base fixture creates.
        StartDefaultJobQueue();
        SetThreadGraphicsDevice(&device);
        RendererFixture::SetUp();
        // Kept for the whole program: the drawing's name holders keep their ids.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        // Comes after the property names, since the drawing's name holders take their ids from
        // them.
        InitImpostorDrawing();
    }
    void TearDown() override
    {
        // Must run before the records are deleted, because it reaches each block through the
        // node's pointer to its record.
        ClearNodes();
        for (ImpostorDrawData* data : m_Data)
            delete data;
        // Returns the reference each block has had since MakeData created it. The nodes'
        // references are already gone by now.
        for (ImpostorData* data : m_Blocks)
            data->Release();
        RendererFixture::TearDown();
        ShutdownImpostorDrawing();
        // The device is a member of this fixture and dies with it, so the thread must not keep
        // pointing at it.
        SetThreadGraphicsDevice(nullptr);
        ShutdownDefaultJobQueue();
    }

    // Gives back the nodes' references and forgets the nodes.
    void ClearNodes()
    {
        for (DrawNode& node : nodes)
            if (auto* data = static_cast<ImpostorDrawData*>(node.customData))
                if (data->data)
                {
                    data->data->Release();
                    // The record stays in m_Data until tear-down. The null pointer marks its
                    // reference as returned.
                    data->data = nullptr;
                }
        nodes.clear();
    }
    // A data block of its own (released by the fixture).
    ImpostorData* MakeData(bool quad = true)
    {
        ImpostorData* data = CreateImpostorData(MemoryCategory::Default);
        if (quad)
            FillQuadOutline(*data);
        m_Blocks.push_back(data);
        return data;
    }
    // A node of the data at x = offset, as a renderer or a terrain tree fills it.
    void AddNode(ImpostorData* data, float offset, float widthScale = 1.0f, float heightScale = 1.0f)
    {
        DrawNode node;
        // Starts every field of the node at zero, so those not set below, such as the callbacks,
        // have a known value.
        std::memset(static_cast<void*>(&node), 0, sizeof(node));
        node.worldMatrix.SetIdentity();
        // Element 12 is the x translation, which lets a test tell the instances apart by the x
        // positions the device records.
        node.worldMatrix[12] = offset;
        // Retain gives the node a reference of its own, separate from the one in m_Blocks. The
        // record itself belongs to m_Data.
        auto* record = new ImpostorDrawData{data->Retain(), widthScale, heightScale, 0.5f, 0.25f, 0};
        m_Data.push_back(record);
        node.customData = record;
        nodes.push_back(node);
    }
    void DrawAllBatched(uint32_t channels = kImpostorChannelMask)
    {
        // The request points into this vector, which has to live until the draw call returns.
        // Items follow the order in which the nodes were added.
        std::vector<BatchItem> items;
        for (uint32_t i = 0; i < nodes.size(); ++i)
            items.push_back({i, 0});
        BatchDrawRequest request{items.data(), int32_t(items.size()), false, nullptr};
        DrawImpostorNodes(nodes.data(), request, &channels);
    }
    ImpostorAsset* MakeAsset()
    {
        auto* asset = Make<ImpostorAsset>();
        m_Assets.push_back(asset);
        return asset;
    }

    ImpostorRecordingDevice device;
    std::vector<DrawNode> nodes;
    std::vector<ImpostorDrawData*> m_Data;
    std::vector<ImpostorData*> m_Blocks;
    std::vector<ImpostorAsset*> m_Assets;
};
