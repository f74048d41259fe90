#pragma once

#include "gfx/mesh/BoneWeights.h"
#include "gfx/vertex/VertexData.h"
#include "math/Matrix4x4.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ValueTransfers.h"
#include "gfx/mesh/MeshCollisionShapes.h"

#include <cstdint>

// The stored records of mesh data that other classes store too: bind poses,
// bone weights, arrays of 4-byte values and the baked collision data.

// The stored names, shared with the sample-project generator.
inline constexpr const char* kMatrix4x4TypeName = "Matrix4x4f";
inline constexpr const char* kMatrix4x4ElementNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                                          "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
inline constexpr const char* kBoneWeights4TypeName = "BoneWeights4";
inline constexpr const char* kBoneWeightNames[4] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
inline constexpr const char* kBoneIndexNames[4] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
inline constexpr const char* kBakedConvexMeshName = "m_BakedConvexCollisionMesh";
inline constexpr const char* kBakedTriangleMeshName = "m_BakedTriangleCollisionMesh";

// An array of records made of 4-byte words only: the binary passes move the words
// in one run, the layout-tree reader reads them at their stored positions when the
// stored element is this record as it is (same type, same fixed size), else
// element by element through body, with converters.
template <class Pass, class T, class Body>
void TransferWordRecordArray(Pass& pass, DynamicArray<T>& c, const char* name, const char* elementTypeName,
                             Body&& body)
{
    static_assert(sizeof(T) % 4 == 0);
    constexpr uint32_t kWords = sizeof(T) / 4;
    if constexpr (PassTraits<Pass>::kMovesBytes)
    {
        uint32_t count = c.size();
        if (!pass.BeginArrayField(name, kVectorTypeName, count, &c, uint32_t(sizeof(T)), 0))
            return;
        if constexpr (PassTraits<Pass>::kReads)
        {
            if (!ResizeForRead(pass, c, count))
                c.Free();
            count = c.size();
        }
        if (count)
            pass.TransferArrayElements(reinterpret_cast<uint32_t*>(c.data()), count * kWords, kUInt32TypeName);
        pass.EndArrayField();
    }
    else if constexpr (PassTraits<Pass>::kReadsByName)
    {
        uint32_t count = 0;
        if (!pass.BeginArray(name, kVectorTypeName, count))
            return;
        if (!ResizeForRead(pass, c, count))
            c.Free();
        count = c.size();
        uint32_t first = 0;
        if (count && pass.OpenFixedSizeElements(elementTypeName, count, uint32_t(sizeof(T)), first))
        {
            uint32_t* words = reinterpret_cast<uint32_t*>(c.data());
            for (uint32_t k = 0; k < count * kWords; ++k)
                pass.ReadValueAt(first + k * 4, words[k]);
        }
        else
        {
            for (uint32_t k = 0; k < count; ++k)
                body(pass, c[k]);
        }
        pass.EndArray();
    }
    else
        TransferArray(pass, c, name, uint32_t(sizeof(T)), 0, body);
}

// 16 floats in row-major file order; memory is column-major, so file element k
// is memory element (k % 4) x 4 + k / 4. A field missing from stored data keeps
// its value.
template <class Pass>
void TransferMatrix4x4(Pass& pass, Matrix4x4& m, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kMatrix4x4TypeName, &m, metaFlags))
        return;
    for (int k = 0; k < 16; ++k)
        pass.TransferScalar(m.m_Data[(k % 4) * 4 + k / 4], kMatrix4x4ElementNames[k], kFloatTypeName, 0);
    pass.EndComposite();
}

// Bind poses: new elements are zero matrices before they are read.
template <class Pass>
void TransferBindPoseArray(Pass& pass, DynamicArray<Matrix4x4>& poses, const char* name, uint32_t metaFlags = 0)
{
    TransferArray(pass, poses, name, 64, metaFlags,
                  [](Pass& p, Matrix4x4& m) { TransferMatrix4x4(p, m, kArrayElementFieldName); });
}

// Four float weights, then four signed bone indices: the memory order.
template <class Pass>
void TransferBoneWeights4(Pass& pass, BoneWeights4& w, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kBoneWeights4TypeName, &w, metaFlags))
        return;
    for (int i = 0; i < 4; ++i)
        pass.TransferScalar(w.weights[i], kBoneWeightNames[i], kFloatTypeName, 0);
    for (int i = 0; i < 4; ++i)
        pass.TransferScalar(w.boneIndices[i], kBoneIndexNames[i], kSInt32TypeName, 0);
    pass.EndComposite();
}

template <class Pass>
void TransferBoneWeightsArray(Pass& pass, DynamicArray<BoneWeights4>& skin, const char* name)
{
    TransferWordRecordArray(pass, skin, name, kBoneWeights4TypeName,
                            [](Pass& p, BoneWeights4& w) { TransferBoneWeights4(p, w, kArrayElementFieldName); });
}

// Arrays of 4-byte values (u32, i32, float): count, then the values; the
// byte-swapped reader swaps the count and every element once.
template <class Pass, class T>
void TransferFourByteArray(Pass& pass, DynamicArray<T>& values, const char* name, uint32_t metaFlags = 0)
{
    static_assert(sizeof(T) == 4);
    TransferPlainArray(pass, values, name, metaFlags);
}

// Packed colours, each its own record of one word.
template <class Pass>
void TransferPackedColorArray(Pass& pass, DynamicArray<PackedColor>& colors, const char* name,
                              uint32_t metaFlags = 0)
{
    TransferArray(pass, colors, name, 4, metaFlags,
                  [](Pass& p, PackedColor& c) { TransferPackedColor(p, c, kArrayElementFieldName); });
}

// The physics engine's cooked meshes of a mesh: non-empty bytes become engine
// meshes in the cache (convex kind 1, triangle kind 0), through the physics
// module when there is one. A slot that already holds a mesh gives it back first.
void CreateBakedCollisionMeshes(MeshCollisionShapes& cache, const DynamicArray<uint8_t>& convex,
                                const DynamicArray<uint8_t>& triangles);

// Convex bytes, then triangle bytes, each a byte array aligned after it. The
// writer stores two empty arrays (the player never cooks); readers read both into
// temporaries and build the engine meshes; the reference pass does nothing.
template <class Pass> void TransferBakedCollisionData(Pass& pass, MeshCollisionShapes& cache)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        DynamicArray<uint8_t> convex(MemoryCategory::Temporary);
        DynamicArray<uint8_t> triangles(MemoryCategory::Temporary);
        TransferByteArray(pass, convex, kBakedConvexMeshName);
        TransferByteArray(pass, triangles, kBakedTriangleMeshName);
        if constexpr (PassTraits<Pass>::kReads)
            CreateBakedCollisionMeshes(cache, convex, triangles);
    }
}

// A mesh's vertex-data field in a layout-tree read: the vertex data's own reader,
// or the field's converter when the stored field has another type; a missing
// field leaves the data as it is.
inline void TransferVertexDataField(LayoutTreeReader& pass, VertexData& data, const char* name)
{
    FieldConverter converter = nullptr;
    const int result = pass.BeginField(name, kVertexDataTypeName, &converter, false);
    if (result == kFieldMissing)
        return;
    if (result == kFieldOtherType)
    {
        if (converter)
            converter(&data, pass);
        pass.EndField();
        return;
    }
    pass.EndField();
    data.Transfer(pass, name);
}
