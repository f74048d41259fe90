/*
 * Builds small lighting files, whole and damaged, and hands each to the caller's save with a
 * target name, a seed name and the bytes. One lambda puts the two selector bytes before a file,
 * another puts an extension after the identifier. The bytes are in a local vector, so save must
 * use or copy them before it returns.
 */
#pragma once

// Seeds of lighting_data_files (byte 0 the reader: 0 system input, 1
// radiosity, 2 probe set, 3 material, 4 raw blob, 5 value grid, 6 an
// instance's cube map; byte 1 the
// block selection; then the file) and of lighting_file_names (16 identifier
// bytes, then the extension), laid out by the stored lighting data builder.
#include "../tests/lighting/LightingStoredDataBuilder.h"
#include "lighting/writer/InstanceCubeMapWriter.h"

#include <cstdint>
#include <string>
#include <vector>

template <typename SaveSeed> void WriteLightingDataFileSeeds(SaveSeed save)
{
    using namespace lighting_stored_data;
    const auto emit =
        [&](const std::string& name, uint8_t reader, uint8_t selection, const std::vector<uint8_t>& file)
    {
        std::vector<uint8_t> bytes = {reader, selection};
        bytes.insert(bytes.end(), file.begin(), file.end());
        save("lighting_data_files", name, bytes.data(), bytes.size());
    };
    const uint8_t id[16] = {0x0a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Makes blocks that differ in number and length, so that a mix-up between them shows. For i =
    // 2 the call is Block(3, 2, Counting(10, 2)), and the lengths run 4, 7, 10, 13.
    const auto blocks = [](int count)
    {
        std::vector<StoredBlock> out;
        for (int i = 0; i < count; ++i)
            out.push_back(Block(uint16_t(i + 1), uint16_t(i), Counting(size_t(4 + 3 * i), uint8_t(i))));
        return out;
    };
    emit("input-all", 0, 0xFF, StoredObject(16, HeaderWithId(16, id), blocks(4)));
    emit("input-core-only", 0, 0, StoredObject(16, HeaderWithId(16, id), blocks(4)));
    emit("radiosity", 1, 0x04, StoredObject(37, HeaderWithId(37, id), blocks(3)));
    emit("probe-set", 2, 0xFF, StoredObject(30, HeaderWithId(30, id), blocks(5)));
    emit("material", 3, 0, StoredObject(12, HeaderWithId(12, id), blocks(2)));
    std::vector<uint8_t> cut = StoredObject(12, HeaderWithId(12, id), blocks(2));
    // Three bytes off the end leave a file that is shorter than its own layout says.
    cut.resize(cut.size() - 3);
    emit("material-cut", 3, 0, cut);
    // Only the third of the four blocks declares a negative size; those around it stay as built.
    std::vector<StoredBlock> negative = blocks(4);
    negative[2].sizeSet = true;
    negative[2].declaredSize = -9;
    emit("input-negative-size", 0, 0xFF, StoredObject(16, HeaderWithId(16, id), negative));
    emit("raw-blob", 4, 0, RawBlob(Counting(40, 7)));
    emit("value-grid", 5, 0, ValueGridFile(3, 2, {1, 2, 3, 4, 5, 6}));
    emit("value-grid-empty", 5, 0, ValueGridFile(0, 0, {}));
    // Differs from id in its first byte alone, so the instance and the system it refers to stay
    // distinct.
    const uint8_t systemId[16] = {0x51, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<uint8_t> cubeMap = instance_cube_map_writer::LitGroundInstanceCubeMapFile(id, systemId, 4);
    emit("instance-cube-map", 6, 0, cubeMap);
    // Reuses the file saved just before, cut to half its length.
    cubeMap.resize(cubeMap.size() / 2);
    emit("instance-cube-map-cut", 6, 0, cubeMap);
    // A few hundred bytes whose one texel claims faces of 4096 (past the
    // ceiling) and of 128 (under it, but far more texels than are listed).
    const auto oneTexel = [&](int32_t face)
    {
        namespace builder = lighting_data_builder;
        builder::GatherRecordPlan record;
        record.sampleWeight = {1};
        record.texelIndex = {0};
        record.inputSampleCount = {1};
        record.weights = {1};
        record.columns = {0};
        record.rows = {0};
        builder::Block block = builder::BuildCubemapGatherData(
            face, {record}, {std::vector<uint8_t>(systemId, systemId + 16)}, {3}, {3});
        // Written over the start of the finished block: the magic at byte 0, the version at byte
        // 4.
        builder::Put(block, 0, kCubeMapBlockMagic);
        builder::Put(block, 4, kCubeMapBlockVersion);
        return instance_cube_map_writer::InstanceCubeMapFile(
            id, face, loadable_lighting_data::BytesOf(block),
            instance_cube_map_writer::ReferencingIndexBlock({std::vector<uint8_t>(systemId, systemId + 16)}));
    };
    emit("instance-cube-map-face-4096-one-texel", 6, 0, oneTexel(4096));
    emit("instance-cube-map-face-128-one-texel", 6, 0, oneTexel(128));

    // The extension follows the 16 identifier bytes with no length or terminator, so "inp" gives
    // 19 bytes and an empty extension exactly 16.
    const auto name = [&](const std::string& seed, const std::string& extension)
    {
        std::vector<uint8_t> bytes(id, id + 16);
        bytes.insert(bytes.end(), extension.begin(), extension.end());
        save("lighting_file_names", seed, bytes.data(), bytes.size());
    };
    name("extension", "inp");
    name("no-extension", "");
    name("suffixed", "inp/hq");
}
