#include "gfx/mesh/MeshInstancedDraw.h"

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/shaders/InstancingLayout.h"

int32_t DrawMeshSectionInstanced(GraphicsDevice& device, const MeshDrawData& record, uint32_t section,
                                 uint32_t channels, const ParameterSheet& instanceSheet)
{
    DrawBufferSet set;
    SectionDrawRange range;
    if (!record.GetSectionDrawRange(section, range, channels, set, false))
        return 0;
    DeviceBuffer* buffers[kMaxDrawBufferSetBuffers];
    DeviceVertexStream streams[kMaxDrawBufferSetBuffers];
    DeviceDrawRange deviceRange = ToDeviceDrawRange(range);
    InstancedDrawCall call;
    call.buffers = buffers;
    call.streams = streams;
    call.bufferCount = CollectDrawBuffers(set, buffers, streams);
    call.ranges = &deviceRange;
    call.rangeCount = 1;
    // The declaration handle is the device's own record of the layout; it reads it back.
    call.layout = reinterpret_cast<const VertexChannelLayout*>(set.declaration);
    call.channels = 0;
    return GetCurrentInstancingLayout().DrawWithInstanceSheet(device, instanceSheet, call);
}
