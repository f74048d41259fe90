// Runs of mesh nodes drawn instanced by the batch callback on the recording
// device: one draw per copy group, batches of the pass's per-instance room,
// and nodes whose own values cannot be merged drawn alone.

#include "MeshTestSupport.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/InstancingBuffer.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/mesh/MeshInstancedDraw.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/DrawNode.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

class MeshInstancedDrawTest : public MeshOnRecordingDeviceTest
{
protected:
    void SetUp() override
    {
        MeshOnRecordingDeviceTest::SetUp();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        savedInstancing = GetGraphicsCaps().supportsInstancing;
        GetGraphicsCaps().supportsInstancing = true;
        CacheInstancingSupport();
        SetLayout(*mesh, 4, 1u << kVertexChannelPosition, kStream0);
        SetPositions(*mesh, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyTriangles, {0, 2, 3}}});
        mesh->UploadToGpu();
        MeshDrawData::Init(record, *mesh, nullptr, 0, nullptr, nullptr);
        // The pass reads four copies' matrices and tints per draw.
        const int32_t block = parameters.AddConstantBuffer(kPerInstanceBufferName, 320, 0, kConstantBufferPerInstance);
        parameters.AddMatrixParam(kInstanceObjectToWorldName, 0, 4, kValueTypeFloat, 4, 4, block,
                                  kValueParameterMatrix, nullptr);
        parameters.AddVectorParam("_Tint", 256, 4, kValueTypeFloat, 4, block, nullptr);
        parameters.Finalize();
        const DeviceProgramParameters* lists[6] = {nullptr, &parameters, nullptr, nullptr, nullptr, nullptr};
        NoteCurrentPassPrograms(lists, nullptr);
        buffer.active = true;
    }
    void TearDown() override
    {
        MeshDrawData::Release(record);
        ResetCurrentInstancingLayout();
        GetGraphicsCaps().supportsInstancing = savedInstancing;
        CacheInstancingSupport();
        MeshOnRecordingDeviceTest::TearDown();
    }
    void MakeNodes(size_t count, uint32_t (*section)(size_t) = [](size_t) { return 0u; })
    {
        nodes.assign(count, DrawNode{});
        items.clear();
        for (size_t i = 0; i < count; ++i)
        {
            DrawNode& node = nodes[i];
            node.customData = &record;
            node.drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
            node.drawCallback = &MeshDrawCallback;
            node.meshDrawKey = int32_t(mesh->GetDrawKey());
            node.worldMatrix.SetTranslate(Vector3(float(i), 0, 0));
            items.push_back({uint32_t(i), section(i)});
        }
    }
    size_t Draw(bool instanced = true)
    {
        device.ClearCalls();
        uint32_t mask = 1u << kVertexChannelPosition;
        const BatchDrawRequest request = {items.data(), int32_t(items.size()), false, instanced ? &buffer : nullptr};
        MeshDrawBatchCallback(nodes.data(), request, &mask);
        return device.Count("DrawBuffers");
    }

    MeshDrawData record{};
    DeviceProgramParameters parameters;
    InstancingBuffer buffer;
    std::vector<DrawNode> nodes;
    std::vector<BatchItem> items;
    bool savedInstancing = false;
};

TEST_F(MeshInstancedDrawTest, ARunDrawsOneCallPerCopyGroupWithinBatchesOfThePassRoom)
{
    MakeNodes(10);
    EXPECT_EQ(Draw(), 3u) << "4, 4 and 2 copies";
    EXPECT_EQ(Draw(false), 10u) << "a pass that is not instanced draws each node";

    // Alternating sections: a draw per node, batches still of four.
    MakeNodes(6, [](size_t i) { return uint32_t(i % 2); });
    EXPECT_EQ(Draw(), 6u);

    // A node with a texture of its own is drawn alone; the others go instanced.
    MakeNodes(5);
    ParameterSheet own(MemoryCategory::Temporary);
    own.SetTexture(ShaderPropertyName("_MainTex"), 3, 2, 0);
    nodes[2].propertyBlock = &own;
    EXPECT_EQ(Draw(), 2u) << "the alone node, then 4 copies in one batch";
}

} // namespace
