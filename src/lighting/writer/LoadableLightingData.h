#pragma once

// Stored lighting data files whose blocks have real layouts, so that they pass
// the checks the readers run at load: built from the typed block writer, the
// entry-section writer and the visibility-block writer, for the sample
// generator, the loader tests and the fuzz seeds; and the whole file sets of a
// system and of a probe set.

#include "lighting/writer/EntrySectionWriter.h"
#include "lighting/writer/LightingDataBuilder.h"
#include "lighting/writer/LightingStoredDataBuilder.h"
#include "lighting/writer/VisibilityBlockWriter.h"
#include "lighting/writer/DataBlockWriter.h"
#include "lighting/writer/SystemCoreLayoutWriter.h"
#include "lighting/runtime/base/LightingStream.h"
#include "lighting/runtime/data/LightingBlockMagics.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace loadable_lighting_data
{
namespace stored = lighting_stored_data;

inline std::vector<uint8_t> BytesOf(const lighting_data_builder::Block& block)
{
    return std::vector<uint8_t>(block.data(), block.data() + block.size);
}

inline stored::StoredBlock FixtureBlock(const DataBlockFixtures::BlockWriter& w, uint16_t variant = 0)
{
    return stored::Block(w.type, variant, w.Bytes());
}

// The id, then the i32 words from offset 16 on; the rest zero.
inline std::vector<uint8_t> HeaderOf(int32_t version, const uint8_t id[16], const std::vector<int32_t>& words)
{
    std::vector<uint8_t> header(stored::HeaderBytesOf(version), 0);
    std::memcpy(header.data(), id, 16);
    if (!words.empty())
        std::memcpy(header.data() + 16, words.data(), 4 * words.size());
    return header;
}

inline std::vector<uint8_t> SystemInputFile(const uint8_t id[16], uint16_t variant = 1)
{
    return stored::StoredObject(16, HeaderOf(16, id, {}),
                                {FixtureBlock(DataBlockFixtures::InputCoreBlock(), variant),
                                 FixtureBlock(DataBlockFixtures::IdTableBlock()), stored::Block(0, 0, {}),
                                 stored::Block(0, 0, {})});
}

// Sampling data for the input core's sample points: texel t's one group
// samples entry t % 2 at (t % 8, t / 8); the last texel has no group. The
// entry keys are leaves 3 and 4 of instance number 2, sub-object 1.
inline stored::StoredBlock InputSamplingStoredBlock(uint32_t texels = 6)
{
    std::vector<lighting_data_builder::InputTexelPlan> plan(texels);
    for (uint32_t t = 0; t + 1 < texels; ++t)
        plan[t] = {{1, uint16_t(t % 2), {{uint16_t(t % 8), uint16_t(t / 8), 1}}}};
    return stored::Block(kInputSamplingBlockType, 0, BytesOf(lighting_data_builder::BuildInputSamplingData(
                                   2, plan, {{3, 2u << 16 | 1u}, {4, 2u << 16 | 1u}})));
}

// One instance (number 2) of one sub-object (number 1) with leaves 3 and 4.
inline stored::StoredBlock InstanceTableStoredBlock()
{
    return stored::Block(kInstanceTableBlockType, 0, BytesOf(lighting_data_builder::BuildSystemInstanceTable(
                                   {{{0x51}, 0, 2}}, {{{{{0x20}, 1, {{{0x200}, 3}, {{0x201}, 4}}}}}}, 4)));
}

// The system input with the given third and fourth blocks.
inline std::vector<uint8_t> SystemInputFile(const uint8_t id[16], const stored::StoredBlock& third,
                                            const stored::StoredBlock& fourth)
{
    return stored::StoredObject(16, HeaderOf(16, id, {}),
                                {FixtureBlock(DataBlockFixtures::InputCoreBlock(), 1),
                                 FixtureBlock(DataBlockFixtures::IdTableBlock()), third, fourth});
}

inline std::vector<uint8_t> SystemInputFileWithInputs(const uint8_t id[16])
{
    return SystemInputFile(id, InputSamplingStoredBlock(), InstanceTableStoredBlock());
}

// Sampling data of one surface that covers a width x height lightmap: one
// entry (leaf key `leafKey` of instance number `instanceNumber`, sub-object
// 1), and for each of the input core's points (six by default) one group sampling the
// surface at a lightmap texel spread over it (the input reads them at level
// 1, from its image of half the lightmap's size).
inline stored::StoredBlock SurfaceInputSamplingStoredBlock(uint16_t width, uint16_t height, uint32_t leafKey,
                                                           uint16_t instanceNumber, uint32_t texels = 6)
{
    // Three texels to a row, the rows spread over the surface.
    const uint32_t rows = (texels + 2) / 3;
    std::vector<lighting_data_builder::InputTexelPlan> plan(texels);
    for (uint32_t t = 0; t < texels; ++t)
    {
        const uint32_t x = (2 * (t % 3) + 1) * width / 6;
        const uint32_t y = (2 * (t / 3) + 1) * height / (2 * rows);
        plan[t] = {{1, 0, {{uint16_t(x), uint16_t(y), 1}}}};
    }
    return stored::Block(kInputSamplingBlockType, 0,
                         BytesOf(lighting_data_builder::BuildInputSamplingData(
                             1, plan, {{leafKey, uint32_t(instanceNumber) << 16 | 1u}})));
}

// The instance table of that surface: its instance (the 16-byte key, the
// number) of one sub-object (number 1) with the one leaf.
inline stored::StoredBlock SurfaceInstanceTableStoredBlock(const uint8_t instanceKey[16], uint16_t instanceNumber,
                                                           uint32_t leafKey)
{
    lighting_data_builder::InstanceIdPlan id;
    std::memcpy(&id.low, instanceKey, 8);
    std::memcpy(&id.high, instanceKey + 8, 8);
    return stored::Block(kInstanceTableBlockType, 0,
                         BytesOf(lighting_data_builder::BuildSystemInstanceTable(
                             {{id, 0, instanceNumber}}, {{{{{0x21}, 1, {{{0x210}, int32_t(leafKey)}}}}}}, 1)));
}

// Three cluster vectors (type 22) and three cluster points (type 23).
inline std::vector<uint8_t> SystemInputFileWithClusters(const uint8_t id[16])
{
    return SystemInputFile(id, FixtureBlock(DataBlockFixtures::VectorBlock(kClusterVectorsBlockType)),
                           FixtureBlock(DataBlockFixtures::VectorBlock(kClusterPointsBlockType)));
}

// An output of the given size (64 x 32 unless given) with the radiosity
// block's size and layout key, so that it also passes its validator; the
// texel map holds its values.
inline std::vector<uint8_t> RadiosityFile(const uint8_t id[16], uint16_t width = 64, uint16_t height = 32)
{
    return stored::StoredObject(37, HeaderOf(37, id, {width, height, 0, 0, 0x5A5A0001, 2}),
                                {FixtureBlock(DataBlockFixtures::RadiosityLikeBlock(1, width, height)),
                                 FixtureBlock(DataBlockFixtures::TexelSamplingBlock()),
                                 stored::Block(0, 0, stored::Counting(size_t(width) * height * 4, 5))});
}

inline std::vector<uint8_t> MaterialFile(const uint8_t id[16])
{
    return stored::StoredObject(12, HeaderOf(12, id, {}),
                                {FixtureBlock(DataBlockFixtures::MaterialCoreBlock()),
                                 FixtureBlock(DataBlockFixtures::MaterialExtensionBlock())});
}

// The environment (sky) input's id, and the entries of the sky's buffer for
// faces of n x n texels: every mip level of the six faces, the root (their
// average, at the index before the last) and the spare.
inline constexpr uint8_t kSkyInputId[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
constexpr int32_t SkyEntryCount(int32_t faceSize)
{
    return 8 * faceSize * faceSize;
}

// Two probes with b coefficients per channel, the second empty, one input,
// in a probe set that says so.
inline lighting_data_builder::Block ProbeEntrySection(uint8_t b, const uint8_t* systemId = nullptr,
                                                      int32_t systemEntries = 0, int32_t skyEntries = 0)
{
    entry_section_writer::SectionPlan plan;
    entry_section_writer::EntryPlan full;
    full.weightsPerItem = b;
    for (uint8_t i = 0; i < 2 * b; ++i)
        full.weights.push_back(uint8_t(i + 1));
    for (uint8_t i = 0; i < b; ++i)
        full.scales.push_back(uint16_t(100 * (i + 1)));
    full.coefficients = {0.5f, 0.25f, 0.125f};
    full.texelIndex = {0, 1};
    full.itemsPerInput = {2};
    entry_section_writer::EntryPlan missing;
    missing.missing = true;
    plan.entries = {full, missing};
    plan.inputIds = {std::vector<uint8_t>(16, 0x3C)};
    plan.expectedCounts = {4};
    // Named after a system, the probes gather its first two clusters.
    if (systemId)
    {
        plan.inputIds = {std::vector<uint8_t>(systemId, systemId + 16)};
        plan.expectedCounts = {systemEntries};
    }
    // The sky as the second input: the first probe sees its root too.
    if (systemId && skyEntries > 0)
    {
        plan.inputIds.push_back(std::vector<uint8_t>(kSkyInputId, kSkyInputId + 16));
        plan.expectedCounts.push_back(skyEntries - 1);
        entry_section_writer::EntryPlan& lit = plan.entries[0];
        for (uint8_t i = 0; i < b; ++i)
            lit.weights.push_back(255);
        lit.texelIndex.push_back(uint32_t(skyEntries - 2));
        lit.itemsPerInput.push_back(1);
    }
    return entry_section_writer::WriteShEntrySection(plan);
}

inline std::vector<uint8_t> ProbeSetFile(const uint8_t id[16], uint8_t coefficientsPerChannel,
                                         const uint8_t* systemId = nullptr, int32_t systemEntries = 0,
                                         int32_t skyEntries = 0)
{
    return stored::StoredObject(
        30, HeaderOf(30, id, {2, coefficientsPerChannel, 1}),
        {stored::Block(5, 0, BytesOf(ProbeEntrySection(coefficientsPerChannel, systemId, systemEntries, skyEntries))),
                                 stored::Block(24, 0, {}), stored::Block(18, 0, {}), stored::Block(19, 0, {}),
                                 stored::Block(0, 0, {})});
}

// Two probes of four coefficients per channel, the second empty, one input.
inline lighting_data_builder::Block ProbeEntrySection()
{
    return ProbeEntrySection(4);
}

inline std::vector<uint8_t> ProbeSetFile(const uint8_t id[16])
{
    return ProbeSetFile(id, 4);
}

inline lighting_data_builder::Block VisibilityBlock()
{
    using namespace visibility_block_writer;
    return WriteVisibilityBlock(
        PlanRings({2, 3, 2}, 2, 2, 5, [](uint32_t c, uint32_t i) { return (c * 3 + i) % 16; }));
}

inline std::vector<uint8_t> VisibilityBlobFile()
{
    return stored::RawBlob(BytesOf(VisibilityBlock()));
}
// The runtime's own texture object of a system: a "FORM" chunk of type "RTEX"
// with its "VERS" chunk and one "BODY" chunk (width, height, the two carried
// values, then width x height texels, zero where texels runs short).
inline std::vector<uint8_t> RuntimeTextureFile(int32_t width, int32_t height, std::vector<uint32_t> texels = {},
                                               uint32_t carried0 = 0, uint32_t carried1 = 0)
{
    texels.resize(width > 0 && height > 0 ? size_t(width) * size_t(height) : 0, 0);
    const uint32_t bodyBytes = uint32_t(16 + 4 * texels.size());
    std::vector<uint8_t> out;
    stored::Append(out, kLightingTagForm);
    stored::Append(out, uint32_t(4 + 12 + 8 + bodyBytes));
    stored::Append(out, kLightingTagRtex);
    stored::Append(out, kLightingTagVers);
    stored::Append(out, uint32_t(4));
    stored::Append(out, LightingTextureData::kVersion);
    stored::Append(out, kLightingTagBody);
    stored::Append(out, bodyBytes);
    stored::Append(out, width);
    stored::Append(out, height);
    stored::Append(out, carried0);
    stored::Append(out, carried1);
    for (uint32_t texel : texels)
        stored::Append(out, texel);
    return out;
}

// A probe set's records: the count, then count 16-byte records counting up
// from first.
inline std::vector<uint8_t> ProbeRecordsFile(uint32_t count, uint8_t first = 9)
{
    std::vector<uint8_t> out;
    stored::Append(out, count);
    const std::vector<uint8_t> body = stored::Counting(16 * size_t(count), first);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Every file of one system, each passing its reader's checks: the input
// (version 16), the radiosity output of the given size (version 37) and the
// material (version 12), each carrying the runtime id; the raw visibility
// blob, the runtime's texture object and the value grid, both of the output's
// size.
struct SystemFileSet
{
    std::vector<uint8_t> input;
    std::vector<uint8_t> radiosity;
    std::vector<uint8_t> material;
    std::vector<uint8_t> rawBlob;
    std::vector<uint8_t> runtimeObject;
    std::vector<uint8_t> valueGrid;
};

// A flat ground lit from above: two leaf clusters side by side, facing up,
// and one parent over both, laid out as the direct-light solve reads them.
constexpr uint32_t kLitLeafCount = 2;
constexpr float kLitGroundHalfExtent = 8.0f;
constexpr float kLitGroundHalfThickness = 0.1f;

inline system_core_layout::Plan LitGroundPlan()
{
    system_core_layout::Plan plan;
    plan.rootMin[0] = plan.rootMin[2] = -kLitGroundHalfExtent;
    plan.rootMax[0] = plan.rootMax[2] = kLitGroundHalfExtent;
    plan.rootMin[1] = -kLitGroundHalfThickness;
    plan.rootMax[1] = kLitGroundHalfThickness;
    plan.leaves.resize(kLitLeafCount);
    const float width = 2.0f * kLitGroundHalfExtent / float(kLitLeafCount);
    for (uint32_t i = 0; i < kLitLeafCount; ++i)
    {
        system_core_layout::Leaf& leaf = plan.leaves[i];
        leaf.box.min[0] = -kLitGroundHalfExtent + width * float(i);
        leaf.box.max[0] = leaf.box.min[0] + width;
        leaf.box.min[1] = -kLitGroundHalfThickness;
        leaf.box.max[1] = kLitGroundHalfThickness;
        leaf.box.min[2] = -kLitGroundHalfExtent;
        leaf.box.max[2] = kLitGroundHalfExtent;
        // Four points across the leaf. The solve's normal codes face the way
        // the light they take travels (it lights n . d > 0): a ground lit
        // from above stores -y.
        const uint8_t normal[4] = {128, 0, 128, 0};
        for (uint8_t k = 0; k < 4; ++k)
            leaf.records.push_back(system_core_layout::PointWord(uint8_t(32 + 64 * k), 128, uint8_t(32 + 64 * k), normal[k]));
    }
    system_core_layout::Parent parent;
    parent.weights.assign(kLitLeafCount, 255);
    plan.parents.push_back(parent);
    return plan;
}

// The lit ground's directional visibility: one byte per cluster (its leaves,
// then its parent), every direction open, so a directional light reaches all
// of it whatever way it falls.
inline std::vector<uint8_t> LitGroundVisibilityBlobFile()
{
    using namespace visibility_block_writer;
    return stored::RawBlob(BytesOf(WriteVisibilityBlock(
        PlanRings({2, 3, 2}, 1, 2, kLitLeafCount + 1, [](uint32_t, uint32_t) { return 255u; }))));
}

// The lit ground's sample points: four to each leaf.
constexpr uint32_t kLitPointCount = kLitLeafCount * 4;

// The lit ground's input, with the given third and fourth blocks.
inline std::vector<uint8_t> LitSystemInputFile(const uint8_t id[16], const stored::StoredBlock& third,
                                               const stored::StoredBlock& fourth)
{
    return stored::StoredObject(16, HeaderOf(16, id, {}),
                                {FixtureBlock(system_core_layout::Write(LitGroundPlan()), 1),
                                 FixtureBlock(DataBlockFixtures::IdTableBlock()), third, fourth});
}

inline std::vector<uint8_t> LitSystemInputFile(const uint8_t id[16])
{
    return LitSystemInputFile(id, stored::Block(0, 0, {}), stored::Block(0, 0, {}));
}

// The radiosity block of the lit ground: one input, the system's own result
// (its clusters and the spare behind them), and one gather record per leaf
// that gives each texel of its column band that leaf's light.
// The gather multiplies a texel's weight byte (0 to 255, not scaled) by its
// sample's weight over 65535: a full byte times 257 gives the leaf's light
// one to one, where a sample weight of 65535 would make it 255 times as bright.
constexpr int32_t kLitLayoutKey = int32_t(0x5A5A0001);
constexpr uint8_t kLitFullTexelWeight = 255;
constexpr uint16_t kLitFullSampleWeight = 65535 / kLitFullTexelWeight;

// A gather record of one input sample, the leaf's texel, taken whole (the
// sample weight that with a weight byte of 255 gives the texel's light whole).
inline lighting_data_builder::GatherRecordPlan WholeLeafRecord(uint32_t leaf)
{
    lighting_data_builder::GatherRecordPlan record;
    record.sampleWeight = {kLitFullSampleWeight};
    record.texelIndex = {leaf};
    record.inputSampleCount = {1};
    return record;
}

// With skyEntries above 0 the block lists the sky as its second input, and
// each record gathers the sky's root as well: the ground sees the whole sky.
inline lighting_data_builder::Block LitRadiosityBlock(const uint8_t id[16], uint16_t width, uint16_t height,
                                                      int32_t skyEntries = 0)
{
    namespace builder = lighting_data_builder;
    const bool sky = skyEntries > 0;
    std::vector<builder::GatherRecordPlan> records(kLitLeafCount);
    for (uint32_t leaf = 0; leaf < kLitLeafCount; ++leaf)
    {
        builder::GatherRecordPlan& record = records[leaf];
        record = WholeLeafRecord(leaf);
        if (sky)
        {
            record.sampleWeight.push_back(kLitFullSampleWeight);
            record.texelIndex.push_back(uint32_t(skyEntries - 2));
            record.inputSampleCount.push_back(1);
        }
        for (uint16_t y = 0; y < height; ++y)
            for (uint16_t x = 0; x < width; ++x)
                if (uint32_t(x) * kLitLeafCount / width == leaf)
                {
                    record.columns.push_back(x);
                    record.rows.push_back(y);
                    for (size_t k = 0; k < record.sampleWeight.size(); ++k)
                        record.weights.push_back(kLitFullTexelWeight);
                }
    }
    const int32_t inputs = sky ? 2 : 1;
    const size_t tableBytes = 16 * size_t(inputs) + builder::AlignTo(4 * size_t(inputs), 16);
    size_t tableAt = 0;
    const int32_t sizeWord = int32_t(uint32_t(width) | (uint32_t(height) << 16));
    builder::Block block = builder::LayOutGatherBlock(sizeWord, inputs, records, tableBytes, true, &tableAt);
    builder::Put(block, 0, kRadiosityBlockMagic);
    builder::Put(block, 4, uint32_t(37));
    builder::Put(block, 24, kLitLayoutKey);
    std::memcpy(block.data() + tableAt, id, 16);
    builder::Put(block, tableAt + 16 * size_t(inputs), int32_t(kLitLeafCount + 1));
    if (sky)
    {
        std::memcpy(block.data() + tableAt + 16, kSkyInputId, 16);
        builder::Put(block, tableAt + 16 * size_t(inputs) + 4, int32_t(skyEntries - 1));
    }
    return block;
}

inline std::vector<uint8_t> LitRadiosityFile(const uint8_t id[16], uint16_t width, uint16_t height,
                                             int32_t skyEntries = 0)
{
    return stored::StoredObject(37, HeaderOf(37, id, {width, height, 0, 0, kLitLayoutKey, 2}),
                                {stored::Block(1, 0, BytesOf(LitRadiosityBlock(id, width, height, skyEntries))),
                                 FixtureBlock(DataBlockFixtures::TexelSamplingBlock()),
                                 stored::Block(0, 0, stored::Counting(size_t(width) * height * 4, 5))});
}

// skyEntries above 0: the lightmap gathers the sky too (SkyEntryCount of
// the sky's face size).
inline SystemFileSet SystemFiles(const uint8_t systemId[16], uint16_t width, uint16_t height,
                                 int32_t skyEntries = 0)
{
    SystemFileSet files;
    files.input = LitSystemInputFile(systemId);
    files.radiosity = LitRadiosityFile(systemId, width, height, skyEntries);
    files.material = MaterialFile(systemId);
    files.rawBlob = LitGroundVisibilityBlobFile();
    files.runtimeObject = RuntimeTextureFile(width, height);
    files.valueGrid = stored::ValueGridFile(width, height, std::vector<uint32_t>(size_t(width) * height, 0));
    return files;
}

// The same files with the input's sampling data (for kLitPointCount points)
// and instance table.
inline SystemFileSet SystemFiles(const uint8_t systemId[16], uint16_t width, uint16_t height,
                                 const stored::StoredBlock& sampling, const stored::StoredBlock& instances)
{
    SystemFileSet files = SystemFiles(systemId, width, height);
    files.input = LitSystemInputFile(systemId, sampling, instances);
    return files;
}

// Both files of a probe set: its data (version 30, nine coefficients per
// channel, as the lighting manager asks of the runtime) and its records, one
// per probe the scene gives it.
struct ProbeSetFileSet
{
    std::vector<uint8_t> probeSet;
    std::vector<uint8_t> records;
};

// With a system id the probes gather the light of that system as
// SystemFiles lays it out.
inline ProbeSetFileSet ProbeSetFiles(const uint8_t probeSetId[16], uint32_t probeCount,
                                     const uint8_t* systemId = nullptr, int32_t skyEntries = 0)
{
    ProbeSetFileSet files;
    files.probeSet = ProbeSetFile(probeSetId, 9, systemId, int32_t(kLitLeafCount + 1), skyEntries);
    files.records = ProbeRecordsFile(probeCount);
    return files;
}
} // namespace loadable_lighting_data
