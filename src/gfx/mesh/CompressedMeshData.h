#pragma once

#include "gfx/mesh/PackedArrays.h"

#include <cstdint>

class Mesh;

// Bits per kind of data at one compression level of a mesh.
struct MeshCompressionSettings
{
    int32_t vertexBits;
    // Also the tangents'.
    int32_t normalBits;
    int32_t texCoordBits;
    int32_t colorBits;
};

// Levels 0 (off) to 3 (smallest); others answer level 0's row.
constexpr int kMeshCompressionLevelCount = 4;
extern const MeshCompressionSettings kMeshCompressionTable[kMeshCompressionLevelCount];
const MeshCompressionSettings& GetMeshCompressionSettings(int level);

// Bone weights are quantised to 1 / kCompressedWeightSteps.
constexpr uint32_t kCompressedWeightSteps = 31;

// Source line of the message for a record whose counts do not fit.
constexpr int kCompressedMeshBadCountsLine = 3730;

// The stored names, shared with the sample-project generator.
inline constexpr const char* kCompressedMeshTypeName = "CompressedMesh";
inline constexpr const char* kCompressedVerticesName = "m_Vertices";
inline constexpr const char* kCompressedTexCoordsName = "m_UV";
inline constexpr const char* kCompressedNormalsName = "m_Normals";
inline constexpr const char* kCompressedTangentsName = "m_Tangents";
inline constexpr const char* kCompressedWeightsName = "m_Weights";
inline constexpr const char* kCompressedNormalSignsName = "m_NormalSigns";
inline constexpr const char* kCompressedTangentSignsName = "m_TangentSigns";
inline constexpr const char* kCompressedColorsName = "m_FloatColors";
inline constexpr const char* kCompressedBoneIndicesName = "m_BoneIndices";
inline constexpr const char* kCompressedTrianglesName = "m_Triangles";
inline constexpr const char* kCompressedTexCoordInfoName = "m_UVInfo";

// A mesh's vertex channels, indices and skin quantised into packed arrays.
struct CompressedMeshData
{
    PackedFloatArray vertices;
    PackedFloatArray texCoords;
    PackedFloatArray normals;
    PackedIntArray normalSigns;
    PackedFloatArray tangents;
    PackedIntArray tangentSigns;
    PackedFloatArray colors;
    PackedIntArray boneWeights;
    PackedIntArray boneIndices;
    PackedIntArray triangles;
    // Set j in bits 4j..4j+3: bit 4j+2 present, bits 4j..4j+1 dimension - 1.
    uint32_t texCoordInfo = 0;

    void Clear();
    void Release() { Clear(); }
    void Compress(Mesh& mesh, const MeshCompressionSettings& settings);
    // The vertex count fits every per-vertex array.
    bool CheckCounts() const;
    // Replaces the mesh's vertex data, index data and skin. False, after
    // logging, with the mesh unchanged, when the record's arrays do not fit
    // one another, hold more indices than the mesh's sections use, or (at bit
    // size 0, which stores no bytes) more items than the record's stored
    // bytes could hold at one bit each.
    bool Decompress(Mesh& mesh) const;
    // The record's size in its stored form: every array's fixed fields and bytes.
    uint64_t StoredByteCount() const;

    // Stored in another order than held.
    template <class Pass> void Transfer(Pass& pass, const char* name, uint32_t metaFlags = 0)
    {
        if (!pass.BeginComposite(name, kCompressedMeshTypeName, this, metaFlags))
            return;
        vertices.Transfer(pass, kCompressedVerticesName);
        texCoords.Transfer(pass, kCompressedTexCoordsName);
        normals.Transfer(pass, kCompressedNormalsName);
        tangents.Transfer(pass, kCompressedTangentsName);
        boneWeights.Transfer(pass, kCompressedWeightsName);
        normalSigns.Transfer(pass, kCompressedNormalSignsName);
        tangentSigns.Transfer(pass, kCompressedTangentSignsName);
        colors.Transfer(pass, kCompressedColorsName);
        boneIndices.Transfer(pass, kCompressedBoneIndicesName);
        triangles.Transfer(pass, kCompressedTrianglesName);
        TransferField(pass, texCoordInfo, kCompressedTexCoordInfoName);
        pass.EndComposite();
    }
};
