/*
 * Copies a mesh's geometry block, derives the smaller skin forms from the four-bone skin on
 * request and chooses which indices a section draws, with the derived forms living until
 * ClearSkinCaches frees them.
 */
#include "gfx/mesh/MeshSharedData.h"

SectionDrawRange MeshSection::GetDrawRange(bool stripsTriangulated) const
{
    // The flag works in opposite ways for the two: when it is set, strips use the copy and quads
    // go out as quads; when it is clear, it is the reverse.
    const bool useCopy = stripsTriangulated ? topology == kTopologyTriangleStrip : topology == kTopologyQuads;
    if (useCopy)
        return {kTopologyTriangles,
                triangulatedFirstByte,
                triangulatedIndexCount,
                0,
                firstVertex,
                vertexCount,
                {0, 0}};
    return {topology, firstIndexByte, indexCount, 0, firstVertex, vertexCount, {0, 0}};
}

BoneWeights2 MakeBoneWeights2(const BoneWeights4& weights)
{
    // Weights of 0.5 and 0.3 sum to 0.8 and become 0.625 and 0.375. The test below also keeps a
    // zero sum out of the division.
    const float sum = weights.weights[0] + weights.weights[1];
    BoneWeights2 out;
    if (sum > 0.0f)
    {
        out.weights[0] = weights.weights[0] / sum;
        out.weights[1] = weights.weights[1] / sum;
    }
    else
    {
        out.weights[0] = 1.0f;
        out.weights[1] = 0.0f;
    }
    out.boneIndices[0] = weights.boneIndices[0];
    out.boneIndices[1] = weights.boneIndices[1];
    return out;
}

MeshSharedData::MeshSharedData(MemoryCategory label)
    : bindPoses(label), skin(label), twoBoneSkin(label), oneBoneSkin(label)
{
}

MeshSharedData::~MeshSharedData() = default;

void MeshSharedData::CopyConstruct(const MeshSharedData& other)
{
    vertexData.CopyConstruct(other.vertexData, other.vertexData.GetChannelMask());
    indexData.Assign(other.indexData);
    sections.Assign(other.sections);
    bindPoses.Assign(other.bindPoses);
    skin.Assign(other.skin);
    twoBoneSkin.Assign(other.twoBoneSkin);
    oneBoneSkin.Assign(other.oneBoneSkin);
    blendShapes.CopyFrom(other.blendShapes);
}

const void* MeshSharedData::GetSkin(int kind)
{
    if (skin.empty())
        return nullptr;
    const uint32_t count = skin.size();
    switch (kind)
    {
    case kSkinFourBones:
        return skin.data();
    case kSkinTwoBones:
        // A cached form counts as current when its size matches the skin's. Editing the skin
        // without changing its size therefore needs ClearSkinCaches first, or the old values are
        // returned.
        if (twoBoneSkin.size() != count)
        {
            if (!twoBoneSkin.ResizeUninitialized(count))
                return nullptr;
            for (uint32_t i = 0; i < count; ++i)
                twoBoneSkin[i] = MakeBoneWeights2(skin[i]);
        }
        return twoBoneSkin.data();
    case kSkinOneBone:
        if (oneBoneSkin.size() != count)
        {
            if (!oneBoneSkin.ResizeUninitialized(count))
                return nullptr;
            for (uint32_t i = 0; i < count; ++i)
                oneBoneSkin[i] = uint32_t(skin[i].boneIndices[0]);
        }
        return oneBoneSkin.data();
    default:
        return nullptr;
    }
}

void MeshSharedData::ClearSkinCaches()
{
    twoBoneSkin.Free();
    oneBoneSkin.Free();
}
