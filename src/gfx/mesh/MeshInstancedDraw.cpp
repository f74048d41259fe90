/*
 * Draws mesh sections instanced, either from an instance sheet the caller filled or from a run of
 * nodes it batches itself. For a run, nodes that cannot be merged are drawn at once, and the
 * others are described by keys and object data. The layout's splitter turns the keys into fill
 * groups, which load sheets, and draw groups, which issue calls. Both lists are walked in step,
 * one sheet per batch. Section buffers are prepared only when a draw group asks for a rebind and
 * are otherwise reused from the group before.
 */
#include "gfx/mesh/MeshInstancedDraw.h"

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/DrawNode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// The device call of one section of a draw record, in storage of its own.
struct SectionCall
{
    DeviceBuffer* buffers[kMaxDrawBufferSetBuffers];
    DeviceVertexStream streams[kMaxDrawBufferSetBuffers];
    DeviceDrawRange range;
    InstancedDrawCall call;

    bool Prepare(const MeshDrawData& record, uint32_t section, uint32_t channels)
    {
        DrawBufferSet set;
        SectionDrawRange sectionRange;
        if (!record.GetSectionDrawRange(section, sectionRange, channels, set, false))
            return false;
        range = ToDeviceDrawRange(sectionRange);
        // The call points into this object's own arrays and range, so a prepared SectionCall must
        // stay where it is: a copy would still refer to the original's storage.
        call.buffers = buffers;
        call.streams = streams;
        call.bufferCount = CollectDrawBuffers(set, buffers, streams);
        call.ranges = &range;
        call.rangeCount = 1;
        // The declaration handle is the device's own record of the layout; it reads it back.
        call.layout = reinterpret_cast<const VertexChannelLayout*>(set.declaration);
        call.channels = 0;
        return true;
    }
};

} // namespace

int32_t DrawMeshSectionInstanced(GraphicsDevice& device, const MeshDrawData& record, uint32_t section,
                                 uint32_t channels, const ParameterSheet& instanceSheet)
{
    SectionCall draw;
    if (!draw.Prepare(record, section, channels))
        return 0;
    return GetCurrentInstancingLayout().DrawWithInstanceSheet(device, instanceSheet, draw.call);
}

namespace
{

constexpr uint32_t kMirroredScaleClass = 4;

const ParameterSheet* OwnSheetOf(const DrawNode& node)
{
    return static_cast<const ParameterSheet*>(node.propertyBlock);
}

// One node on its own: its sheet, its matrix, its section.
void DrawAlone(GraphicsDevice& device, const DrawNode* nodes, const BatchItem& item, uint32_t channels)
{
    const DrawNode& node = nodes[item.nodeIndex];
    // The node's own values must be sent before its callback issues the draw; a node without a
    // sheet sends nothing.
    if (const ParameterSheet* sheet = OwnSheetOf(node))
        SendBlockForDraw(device, *sheet);
    SetDeviceWorldMatrix(device, node);
    if (node.drawCallback)
        node.drawCallback(nodes, item.nodeIndex, &channels, item.subset);
}

} // namespace

int32_t DrawInstancedRun(GraphicsDevice& device, const InstancingLayout& layout, const DrawNode* nodes,
                         const BatchItem* items, int32_t count, uint32_t channels)
{
    if (count <= 0)
        return 0;
    // What can be merged goes instanced, in run order; the rest alone.
    std::vector<BatchItem> merged;
    merged.reserve(size_t(count));
    int32_t calls = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const DrawNode& node = nodes[items[i].nodeIndex];
        const ParameterSheet* own = OwnSheetOf(node);
        // Merging needs a draw record in customData, which is read as MeshDrawData further down,
        // and either no own sheet or one the layout accepts. Lone nodes are drawn inside this
        // loop, so they come before every merged one: if only the second of three nodes is
        // refused, the order is second, then first and third.
        if (node.customData && (!own || layout.IsSheetCompatible(*own)))
            merged.push_back(items[i]);
        else
        {
            DrawAlone(device, nodes, items[i], channels);
            ++calls;
        }
    }
    if (merged.empty())
        return calls;
    const int32_t n = int32_t(merged.size());
    // Winding is set once for all merged draws, from the first merged node, and set back to false
    // at the end. A scaleClass of 5 has bit 4 set and counts as mirrored, 3 does not.
    device.SetMirroredWinding((nodes[merged[0].nodeIndex].scaleClass & kMirroredScaleClass) != 0);

    std::vector<InstancedRunKeys> keys(merged.size());
    std::vector<InstancedObjectData> objects(merged.size());
    for (int32_t i = 0; i < n; ++i)
    {
        const DrawNode& node = nodes[merged[size_t(i)].nodeIndex];
        const ParameterSheet* own = OwnSheetOf(node);
        keys[size_t(i)] = {node.scaleClass, own ? own->GetValueByteCount() : 0u, node.meshDrawKey,
                           merged[size_t(i)].subset};
        // Only pointers to the matrix and own sheet are kept, so the nodes must stay in place
        // until the sheets are filled.
        objects[size_t(i)] = {&node.worldMatrix, node.lodFade, own};
    }
    std::vector<InstancedFillGroup> fills;
    std::vector<InstancedDrawGroup> draws;
    InstancingLayout::SplitRun(keys.data(), n, layout.maxInstances, fills, draws);

    const ShaderPropertyName offsetName(GetInstancingPropertyIds().instanceOffset);
    ParameterSheet* sheet = nullptr;
    size_t nextFill = 0;
    SectionCall draw;
    bool bound = false;
    for (const InstancedDrawGroup& group : draws)
    {
        // Offset 0 marks the start of a batch. The first group has to have it, since no sheet
        // exists before this branch runs.
        if (group.offset == 0)
        {
            // A new batch: its copies' values in one sheet.
            if (sheet)
                sheet->Release(kInstanceSheetCategory);
            // group.first indexes the merged list, so the last batch gets only what is left: with
            // 100 merged nodes, a limit of 40 and first at 80, the sheet holds 20 copies.
            const uint32_t copies = uint32_t(std::min<int32_t>(int32_t(layout.maxInstances), n - group.first));
            sheet = layout.CreateInstanceSheet(copies);
            int32_t covered = 0;
            // nextFill carries on across batches, so fills must be in the same order as the draws.
            // For 40 copies, fills of 25 and 15 are taken here and the next one waits for the
            // following batch.
            while (nextFill < fills.size() && covered < int32_t(copies))
            {
                const InstancedFillGroup& fill = fills[nextFill++];
                layout.FillInstanceData(*sheet, uint32_t(fill.offset), objects.data() + fill.first,
                                        uint32_t(fill.count));
                covered += fill.count;
            }
            sheet->SetFloat(offsetName, 0.5f);
        }
        if (group.rebind)
        {
            const DrawNode& node = nodes[merged[size_t(group.first)].nodeIndex];
            bound = draw.Prepare(*static_cast<const MeshDrawData*>(node.customData), merged[size_t(group.first)].subset,
                                 channels);
        }
        // When preparing fails, the groups that would reuse those buffers are skipped too, until a
        // later rebind succeeds.
        if (!bound)
            continue;
        // The copies of this draw start at its offset in the batch's sheet;
        // the sheet goes with each draw, the offset in it.
        if (uint8_t* offset = sheet->FindPlainFloatBytes(offsetName.index))
        {
            // The offset is stored as a float plus one half, so a group starting at copy 3 writes
            // 3.5. It is patched into the sheet's bytes before each send, because groups of one
            // batch share the sheet and differ only here.
            const float value = float(group.offset) + 0.5f;
            std::memcpy(offset, &value, sizeof(value));
        }
        SendBlockForDraw(device, *sheet);
        draw.range.instanceCount = group.count;
        device.DrawBuffers(draw.call.buffers, draw.call.bufferCount, draw.call.streams, 1, &draw.range,
                           draw.call.layout, 0);
        ++calls;
    }
    // Earlier sheets were released when the next batch began, which leaves only the last one.
    if (sheet)
        sheet->Release(kInstanceSheetCategory);
    device.SetMirroredWinding(false);
    return calls;
}
