// Reading stored blend shapes, bind poses and bone weights with every reading
// pass, checking the blend shapes against a vertex count taken from the input,
// and applying every channel at several weights to that many vertices, in the
// interleaved and the four-lane form. After the check, no application reads or
// writes outside the vertex records or the vertices.
#include "FuzzSupport.h"
#include "MeshRecordFuzzSupport.h"

#include "gfx/mesh/BlendShapeData.h"
#include "gfx/mesh/MeshRecords.h"

#include <cstring>
#include <vector>

namespace
{

struct MeshArrays
{
    BlendShapeData shapes;
    DynamicArray<Matrix4x4> bindPoses{MemoryCategory::Default};
    DynamicArray<BoneWeights4> skin{MemoryCategory::Default};
};

uint32_t g_VertexCount = 0;

void Check(MeshArrays& arrays)
{
    BlendShapeData& shapes = arrays.shapes;
    shapes.Validate(g_VertexCount, nullptr);
    FUZZ_CHECK(shapes.Validate(g_VertexCount, nullptr));
    // Position, normal, tangent: the interleaved form the application walks.
    std::vector<float> source(size_t(g_VertexCount) * 10 + 1, 1.0f), output(source.size());
    std::vector<float> weights(shapes.GetChannelCount() + 1);
    for (float weight : {0.0f, 1.0f, 49.0f, 100.0f, 1e9f})
    {
        std::fill(weights.begin(), weights.end(), weight);
        BlendShapeJob job;
        job.sourceVertices = reinterpret_cast<const uint8_t*>(source.data());
        job.sourceStride = 40;
        job.normalOffset = 12;
        job.tangentOffset = 24;
        job.hasNormals = 1;
        job.hasTangents = 1;
        job.vertexCount = g_VertexCount;
        job.channelWeights = weights.data();
        job.channelCount = uint32_t(weights.size());
        job.blendShapes = &shapes;
        ApplyBlendShapes(job, reinterpret_cast<uint8_t*>(output.data()));
        BlendShapeFourVertices block = {};
        for (uint32_t lane = 0; lane < 4; ++lane)
            block.vertex[lane] = lane;
        ApplyBlendShapesToFour(job, block);
    }
    for (uint32_t f = 0; f < shapes.frames.size() && g_VertexCount; ++f)
    {
        std::vector<Vector3> dense(g_VertexCount);
        shapes.GetFrameDeltas(dense.data(), dense.data(), dense.data(), shapes.frames[f], g_VertexCount);
    }
    for (uint32_t i = 0; i <= shapes.GetChannelCount(); ++i)
        (void)shapes.FindChannelByName(shapes.GetChannelName(int32_t(i)));
    WriteWith([&](auto& w) { shapes.Transfer(w, "m_Shapes"); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    // The first byte chooses the mesh's vertex count.
    g_VertexCount = size ? data[0] : 0;
    const std::vector<uint8_t> bytes(data + (size ? 1 : 0), data + size);
    ReadRecordEveryWay<MeshArrays>(
        bytes,
        [](auto& pass, MeshArrays& a)
        {
            a.shapes.Transfer(pass, "m_Shapes");
            TransferBindPoseArray(pass, a.bindPoses, "m_BindPose");
            TransferBoneWeightsArray(pass, a.skin, "m_Skin");
        },
        Check);
    return 0;
}
