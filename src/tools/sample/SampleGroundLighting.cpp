/*
 * Builds in memory the baked lighting data of a square ground lit past nine turned cubes, by
 * casting rays at the cubes rather than by a real bake. SystemFiles gathers the parts: GroundPlan
 * gives the clusters and their points, SamplingBlock the texel under each point, RadiosityFile the
 * lightmap texels each leaf lights, and VisibilityBlob a table of LeafVisibility over a sphere of
 * directions. These agree only through shared numbering: a leaf is its z row times 8 plus its x
 * column, and its four points follow one another in the order of kPointCodes. No state is kept
 * between calls.
 */
#include "tools/sample/SampleGroundLighting.h"

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "tools/sample/SampleSceneObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sample_ground_lighting
{
namespace
{
namespace loadable = loadable_lighting_data;
namespace builder = lighting_data_builder;

// The ground is flat, so its boxes get this small height to either side of y = 0; the points'
// height code of 128 falls near the middle of it.
constexpr float kLeafHalfThickness = 0.1f;
// The sample points' codes across a leaf's box, as the lit ground has them:
// four along its diagonal, facing up (their normal codes face the way the
// light they take travels).
constexpr uint8_t kPointCodes[4] = {32, 96, 160, 224};
constexpr uint8_t kPointNormals[4] = {128, 0, 128, 0};
// The visibility's sphere: rings 10 degrees apart, pole to pole.
constexpr uint32_t kRingCount = 19;
constexpr uint32_t kCellsRoundTheEquator = 36;
// Ground samples a leaf's visibility is the share of, a square of them.
constexpr uint32_t kVisibilitySamplesPerSide = 4;
// The default grid of cubes: three by three, two units apart, unit cubes
// centred one unit up, each turned 20 degrees more about the vertical.
constexpr int kCubeSide = 3;
constexpr float kCubeSpacing = 2.0f;
// With the half size below, the cubes reach from 0.5 to 1.5 above the ground. Rays starting on the
// ground therefore begin outside them, and low ones can pass underneath.
constexpr float kCubeCentreHeight = 1.0f;
constexpr float kCubeHalfSize = 0.5f;
constexpr float kCubeTurnDegrees = 20.0f;

// Serves x and z alike, as the ground is square and centred on the origin: index 0 gives -4, index
// 1 gives -3 and index 7 gives 3.
float LeafMin(uint32_t index)
{
    return -kGroundHalfSide + 2.0f * kGroundHalfSide * float(index) / float(kLeafSide);
}
float LeafWidth()
{
    return 2.0f * kGroundHalfSide / float(kLeafSide);
}

// Whether the ray from the point along the direction meets one of the cubes.
bool RayMeetsACube(const Vector3& from, const Vector3& direction)
{
    // Centres the grid on the origin: three cubes two units apart start at -2, so the centres lie
    // at -2, 0 and 2.
    const float start = -kCubeSpacing * float(kCubeSide - 1) * 0.5f;
    int index = 0;
    for (int row = 0; row < kCubeSide; ++row)
        for (int column = 0; column < kCubeSide; ++column, ++index)
        {
            const Vector3 centre(start + kCubeSpacing * float(column), kCubeCentreHeight,
                                 start + kCubeSpacing * float(row));
            // The ray is turned back by the cube's own turn, so that the cube can be tested as an
            // upright box around the origin. The turn grows with index, which must go on counting
            // across rows.
            const Quaternion undo = Conjugate(
                EulerToQuaternion(Vector3(0.0f, kCubeTurnDegrees * float(index), 0.0f) * kSampleDegrees));
            const Vector3 o = RotateVectorByQuaternion(undo, from - centre);
            const Vector3 d = RotateVectorByQuaternion(undo, direction);
            const float origin[3] = {o.x, o.y, o.z};
            const float step[3] = {d.x, d.y, d.z};
            // The part of the ray inside the slabs met so far. Starting at 0 keeps cubes behind
            // the ray's origin from counting.
            float nearest = 0.0f, farthest = 1e30f;
            bool missed = false;
            for (int k = 0; k < 3 && !missed; ++k)
            {
                // A ray running along a slab never crosses its faces, and dividing by its step
                // would blow up. It misses if it starts outside the slab; otherwise this axis sets
                // no limit.
                if (std::fabs(step[k]) < 1e-9f)
                {
                    missed = std::fabs(origin[k]) > kCubeHalfSize;
                    continue;
                }
                float a = (-kCubeHalfSize - origin[k]) / step[k];
                float b = (kCubeHalfSize - origin[k]) / step[k];
                if (a > b)
                    std::swap(a, b);
                // Going straight up from the ground's centre, the middle cube has origin y -1 and
                // step 1, so a = 0.5 and b = 1.5. The other two axes set no limit, the stretch
                // stays non-empty and the ray hits.
                nearest = std::max(nearest, a);
                farthest = std::min(farthest, b);
                missed = nearest > farthest;
            }
            if (!missed)
                return true;
        }
    return false;
}

uint32_t RingCells(uint32_t ring)
{
    const double polar = double(ring) * 3.14159265358979 / double(kRingCount - 1);
    return std::max<uint32_t>(1, uint32_t(std::lround(kCellsRoundTheEquator * std::sin(polar))));
}

// The direction of a visibility cell as the look-up places it: ring r at the
// polar angle r x 180 / (R - 1) degrees from up, cell j of n at the azimuth
// that makes atan2(z, -x) / 360 degrees + 1/2 equal j / n.
void CellDirection(uint32_t ring, uint32_t cell, uint32_t cells, float out[3])
{
    // Cell 0 has azimuth -180 degrees and so points towards +x; a quarter of the way round the
    // ring points towards -z. The minus sign on x is what makes the look-up's atan2(z, -x) return
    // this azimuth.
    const double pi = 3.14159265358979;
    const double polar = double(ring) * pi / double(kRingCount - 1);
    const double azimuth = (double(cell) / double(cells) - 0.5) * 2.0 * pi;
    out[0] = float(-std::sin(polar) * std::cos(azimuth));
    out[1] = float(std::cos(polar));
    out[2] = float(std::sin(polar) * std::sin(azimuth));
}

std::vector<uint8_t> VisibilityBlob()
{
    using namespace visibility_block_writer;
    std::vector<uint16_t> rings;
    for (uint32_t r = 0; r < kRingCount; ++r)
        rings.push_back(uint16_t(RingCells(r)));
    // Each cell's values: its leaves', then the parent's, their mean.
    std::vector<std::vector<uint8_t>> values;
    // Cells are appended ring by ring, and their place in values is the cell number c used by the
    // lambda below, so this loop order matters.
    for (uint32_t r = 0; r < kRingCount; ++r)
        for (uint32_t j = 0; j < rings[r]; ++j)
        {
            float direction[3];
            CellDirection(r, j, rings[r], direction);
            std::vector<uint8_t> cell(kEntryCount);
            uint32_t sum = 0;
            for (uint32_t leaf = 0; leaf < kLeafCount; ++leaf)
                sum += cell[leaf] = LeafVisibility(leaf, direction);
            // Adding half the leaf count rounds to nearest: 32 leaves at 255 and 32 at 0 sum to
            // 8160, and (8160 + 32) / 64 = 128.
            cell[kLeafCount] = uint8_t((sum + kLeafCount / 2) / kLeafCount);
            values.push_back(cell);
        }
    return loadable::stored::RawBlob(loadable::BytesOf(
        WriteVisibilityBlock(PlanRings(rings, 1, 4, uint32_t(kEntryCount),
                                       [&](uint32_t c, uint32_t i) { return uint32_t(values[c][i]); }))));
}

system_core_layout::Plan GroundPlan()
{
    system_core_layout::Plan plan;
    plan.rootMin[0] = plan.rootMin[2] = -kGroundHalfSide;
    plan.rootMax[0] = plan.rootMax[2] = kGroundHalfSide;
    plan.rootMin[1] = -kLeafHalfThickness;
    plan.rootMax[1] = kLeafHalfThickness;
    plan.leaves.resize(kLeafCount);
    // Leaves run along x first, then z. LeafAt, SamplingBlock and RadiosityFile count the same
    // way, so a change here has to be made there too.
    for (uint32_t leaf = 0; leaf < kLeafCount; ++leaf)
    {
        system_core_layout::Leaf& out = plan.leaves[leaf];
        out.box.min[0] = LeafMin(leaf % kLeafSide);
        out.box.max[0] = out.box.min[0] + LeafWidth();
        out.box.min[1] = -kLeafHalfThickness;
        out.box.max[1] = kLeafHalfThickness;
        out.box.min[2] = LeafMin(leaf / kLeafSide);
        out.box.max[2] = out.box.min[2] + LeafWidth();
        for (uint32_t k = 0; k < 4; ++k)
            out.records.push_back(
                system_core_layout::PointWord(kPointCodes[k], 128, kPointCodes[k], kPointNormals[k]));
    }
    system_core_layout::Parent parent;
    // Equal weights for the leaves match the plain mean that VisibilityBlob stores as the parent's
    // value.
    parent.weights.assign(kLeafCount, 255);
    plan.parents.push_back(parent);
    return plan;
}

// The lightmap texel (side x side over the ground) under a ground point.
uint16_t TexelAt(float coordinate, uint16_t side)
{
    // For a side of 64, coordinate 0.5 gives u = 0.5625 and texel 36. The clamp keeps the far
    // edge, where u is 1, on the last texel.
    const float u = (coordinate + kGroundHalfSide) / (2.0f * kGroundHalfSide);
    return uint16_t(std::clamp(int(u * float(side)), 0, int(side) - 1));
}

// One group a sample point: the ground's one entry at the texel under it.
loadable::stored::StoredBlock SamplingBlock(uint16_t side, uint16_t instanceNumber, uint32_t leafKey)
{
    std::vector<builder::InputTexelPlan> plan(kPointCount);
    for (uint32_t leaf = 0; leaf < kLeafCount; ++leaf)
        for (uint32_t k = 0; k < 4; ++k)
        {
            // Places the point in the leaf just as its code does, code / 255 of the way across, so
            // the texel sampled is the one under the point GroundPlan stored.
            const float share = float(kPointCodes[k]) / 255.0f;
            const float x = LeafMin(leaf % kLeafSide) + share * LeafWidth();
            const float z = LeafMin(leaf / kLeafSide) + share * LeafWidth();
            plan[4 * leaf + k] = {{1, 0, {{TexelAt(x, side), TexelAt(z, side), 1}}}};
        }
    // The instance number goes in the upper 16 bits and 1 in the lower. Widening before the shift
    // keeps large numbers out of the sign bit of an int.
    return loadable::stored::Block(kInputSamplingBlockType, 0,
                                   loadable::BytesOf(builder::BuildInputSamplingData(
                                       1, plan, {{leafKey, uint32_t(instanceNumber) << 16 | 1u}})));
}

// One gather record a leaf: every lightmap texel over it takes its light.
std::vector<uint8_t> RadiosityFile(const uint8_t id[16], uint16_t side)
{
    std::vector<builder::GatherRecordPlan> records(kLeafCount);
    for (uint32_t leaf = 0; leaf < kLeafCount; ++leaf)
    {
        builder::GatherRecordPlan& record = records[leaf];
        record.sampleWeight = {loadable::kLitFullSampleWeight};
        record.texelIndex = {leaf};
        record.inputSampleCount = {1};
    }
    for (uint16_t y = 0; y < side; ++y)
        for (uint16_t x = 0; x < side; ++x)
        {
            builder::GatherRecordPlan& record =
                records[uint32_t(y) * kLeafSide / side * kLeafSide + uint32_t(x) * kLeafSide / side];
            // The integer divisions must run left to right, since each drops to a whole row or
            // column. With a side of 64, texel (20, 9) is in column 2 and row 1, so record 10.
            record.columns.push_back(x);
            record.rows.push_back(y);
            record.weights.push_back(loadable::kLitFullTexelWeight);
        }
    // Room for the 16-byte id and then the entry count, padded to 16 bytes.
    const size_t tableBytes = 16 + builder::AlignTo(4, 16);
    size_t tableAt = 0;
    const int32_t sizeWord = int32_t(uint32_t(side) | (uint32_t(side) << 16));
    // The layout comes first because it creates the block and sets tableAt, which the writes below
    // rely on.
    builder::Block block = builder::LayOutGatherBlock(sizeWord, 1, records, tableBytes, true, &tableAt);
    builder::Put(block, 0, kRadiosityBlockMagic);
    builder::Put(block, 4, uint32_t(37));
    builder::Put(block, 24, loadable::kLitLayoutKey);
    std::memcpy(block.data() + tableAt, id, 16);
    builder::Put(block, tableAt + 16, kEntryCount);
    namespace stored = loadable::stored;
    return stored::StoredObject(37,
                                loadable::HeaderOf(37, id, {side, side, 0, 0, loadable::kLitLayoutKey, 2}),
                                {stored::Block(1, 0, loadable::BytesOf(block)),
                                 loadable::FixtureBlock(DataBlockFixtures::TexelSamplingBlock()),
                                 stored::Block(0, 0, stored::Counting(size_t(side) * side * 4, 5))});
}
} // namespace

int32_t LeafAt(float x, float z)
{
    // The edge itself counts as off the ground, so x = 4 gives -1.
    if (std::fabs(x) >= kGroundHalfSide || std::fabs(z) >= kGroundHalfSide)
        return -1;
    const auto index = [](float v) { return uint32_t((v + kGroundHalfSide) / LeafWidth()); };
    // Point (-2.5, 1.5) is in column 1 and row 5, so leaf 41. The minimum catches a coordinate
    // just under 4 whose sum rounds up to 8.
    return int32_t(std::min(index(z), kLeafSide - 1) * kLeafSide + std::min(index(x), kLeafSide - 1));
}

uint8_t LeafVisibility(uint32_t leaf, const float direction[3])
{
    if (direction[1] <= 0.0f)
        return 0;
    const Vector3 towards(direction[0], direction[1], direction[2]);
    uint32_t open = 0;
    for (uint32_t a = 0; a < kVisibilitySamplesPerSide; ++a)
        for (uint32_t b = 0; b < kVisibilitySamplesPerSide; ++b)
        {
            // Samples sit at the middles of a 4 x 4 grid, 0.125, 0.375, 0.625 and 0.875 across the
            // leaf, so none lies on a border shared with a neighbour.
            const float step = LeafWidth() / float(kVisibilitySamplesPerSide);
            const Vector3 at(LeafMin(leaf % kLeafSide) + (float(a) + 0.5f) * step, 0.0f,
                             LeafMin(leaf / kLeafSide) + (float(b) + 0.5f) * step);
            open += RayMeetsACube(at, towards) ? 0 : 1;
        }
    const uint32_t samples = kVisibilitySamplesPerSide * kVisibilitySamplesPerSide;
    // Rounds to nearest on the 0 to 255 scale: 8 open samples of 16 give (2040 + 8) / 16 = 128,
    // and 16 give 255.
    return uint8_t((open * 255 + samples / 2) / samples);
}

loadable::SystemFileSet SystemFiles(const uint8_t systemId[16], uint16_t side, const uint8_t instanceKey[16],
                                    uint16_t instanceNumber, uint32_t leafKey)
{
    namespace stored = loadable::stored;
    // The same id, side, instance number and leaf key go to each part that takes them, since the
    // parts refer to one another by these. Both id pointers must have 16 readable bytes.
    loadable::SystemFileSet files;
    // The input's header is its id alone.
    std::vector<uint8_t> header(stored::HeaderBytesOf(16), 0);
    std::memcpy(header.data(), systemId, 16);
    files.input = stored::StoredObject(
        16, header,
        {loadable::FixtureBlock(system_core_layout::Write(GroundPlan()), 1),
         loadable::FixtureBlock(DataBlockFixtures::IdTableBlock()),
         SamplingBlock(side, instanceNumber, leafKey),
         loadable::SurfaceInstanceTableStoredBlock(instanceKey, instanceNumber, leafKey)});
    files.radiosity = RadiosityFile(systemId, side);
    files.material = loadable::MaterialFile(systemId);
    files.rawBlob = VisibilityBlob();
    files.runtimeObject = loadable::RuntimeTextureFile(side, side);
    files.valueGrid = stored::ValueGridFile(side, side, std::vector<uint32_t>(size_t(side) * side, 0));
    return files;
}

loadable::ProbeSetFileSet ProbeSetFiles(const uint8_t probeSetId[16], uint32_t probeCount,
                                        const uint8_t systemId[16])
{
    loadable::ProbeSetFileSet files;
    // The system's id and entry count tie the probes to the files from SystemFiles, so kEntryCount
    // has to be the same in both.
    files.probeSet = loadable::ProbeSetFile(probeSetId, 9, systemId, kEntryCount);
    files.records = loadable::ProbeRecordsFile(probeCount);
    return files;
}
} // namespace sample_ground_lighting
