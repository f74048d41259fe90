#pragma once

// The stored cube map of an instance (the form InstanceCubeMapFile.h lays
// down) whose cube block gathers the lit ground's system result and whose
// index block names that system: the texels
// of faces 0 to 2 take its first leaf's light, those of faces 3 to 5 its
// second leaf's, each whole (a weight byte of 255 times a sample weight of
// 257), so the faces hold the light the system's solve gives its leaves.

#include "lighting/runtime/data/InstanceCubeMapFile.h"
#include "lighting/writer/LoadableLightingData.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace instance_cube_map_writer
{
namespace builder = lighting_data_builder;
namespace stored = lighting_stored_data;

constexpr uint16_t kCubeBlockType = 10;

// The system's result holds entryCount entries (its leaves and parents).
inline builder::Block LitGroundCubeBlock(const uint8_t systemId[16], int32_t faceSize,
                                         int32_t entryCount = int32_t(loadable_lighting_data::kLitLeafCount + 1))
{
    using namespace loadable_lighting_data;
    int32_t levels = 0;
    for (int32_t t = faceSize; t >= 2; t >>= 1)
        ++levels;
    std::vector<builder::GatherRecordPlan> records(kLitLeafCount);
    for (uint32_t leaf = 0; leaf < kLitLeafCount; ++leaf)
    {
        builder::GatherRecordPlan& record = records[leaf];
        record = WholeLeafRecord(leaf);
        for (int32_t face = 0; face < 6; ++face)
            if (uint32_t(face) * kLitLeafCount / 6 == leaf)
                for (int32_t y = 0; y < faceSize; ++y)
                    for (int32_t x = 0; x < faceSize; ++x)
                    {
                        record.columns.push_back(uint16_t(x));
                        record.rows.push_back(uint16_t((face << levels) | y));
                        record.weights.push_back(kLitFullTexelWeight);
                    }
    }
    const std::vector<uint8_t> id(systemId, systemId + 16);
    builder::Block block = builder::BuildCubemapGatherData(faceSize, records, {id}, {entryCount}, {entryCount});
    builder::Put(block, 0, kCubeMapBlockMagic);
    builder::Put(block, 4, kCubeMapBlockVersion);
    return block;
}

// An index block that names the systems and holds no nodes and no texel
// records: what the world reads to find the systems whose results the
// instance watches.
inline std::vector<uint8_t> ReferencingIndexBlock(const std::vector<std::vector<uint8_t>>& systemIds)
{
    std::vector<uint8_t> block(80 + 16 * systemIds.size(), 0);
    const uint32_t magic = kCubeMapIndexMagic;
    const uint32_t count = uint32_t(systemIds.size());
    std::memcpy(block.data() + 32, &magic, 4);
    std::memcpy(block.data() + 44, &count, 4);
    for (size_t i = 0; i < systemIds.size(); ++i)
        std::memcpy(block.data() + 80 + 16 * i, systemIds[i].data(), 16);
    return block;
}

template <class T> void AppendStoredBlock(std::vector<uint8_t>& out, uint16_t type, const std::vector<T>& payload)
{
    stored::Append(out, type);
    stored::Append(out, uint16_t(0));
    stored::Append(out, int32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

constexpr uint16_t kIndexBlockType = 11;

// The file: the header words, then the cube block and (when not empty) the
// index block as stored blocks.
inline std::vector<uint8_t> InstanceCubeMapFile(const uint8_t instanceId[16], int32_t faceSize,
                                                const std::vector<uint8_t>& cubeBlock,
                                                const std::vector<uint8_t>& indexBlock, int32_t extraCount = 0)
{
    std::vector<uint8_t> out;
    stored::Append(out, stored::kMagic);
    stored::Append(out, kInstanceCubeMapFileVersion);
    out.insert(out.end(), instanceId, instanceId + 16);
    stored::Append(out, faceSize);
    stored::Append(out, extraCount);
    AppendStoredBlock(out, kCubeBlockType, cubeBlock);
    if (!indexBlock.empty())
        AppendStoredBlock(out, kIndexBlockType, indexBlock);
    return out;
}

inline std::vector<uint8_t> LitGroundInstanceCubeMapFile(
    const uint8_t instanceId[16], const uint8_t systemId[16], int32_t faceSize,
    int32_t entryCount = int32_t(loadable_lighting_data::kLitLeafCount + 1))
{
    return InstanceCubeMapFile(instanceId, faceSize,
                               loadable_lighting_data::BytesOf(LitGroundCubeBlock(systemId, faceSize, entryCount)),
                               ReferencingIndexBlock({std::vector<uint8_t>(systemId, systemId + 16)}));
}
} // namespace instance_cube_map_writer
