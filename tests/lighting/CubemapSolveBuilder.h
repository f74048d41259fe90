/*
 * Turns a small description into the packed word block the cube-map solve reads, and solves it
 * again in plain scalar code for comparison. A SolvePlan goes through BuildCubemapSolveData into a
 * Block; SolveRig takes the block over, allocates faces and mip scratch and points a context at
 * them. RefSolveSource walks the source, group, cluster and record ranges of that block, samples a
 * texture or a probe volume, and hands the radiance to RefShadeAndStore, which writes a face texel
 * and adds to the scratch. Whatever the context points to has to outlive the solve.
 */
#pragma once

// Cube-map solve data laid out from a plain description, a rig of guarded
// faces around it, and a scalar reference of the solve's shading stage, for
// the tests and the benchmarks.

#include "LightingDataBuilder.h"

#include "lighting/kernels/CubemapSolve.h"
#include "lighting/kernels/OutputTexelEncoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace cubemap_solve_builder
{
using lighting_data_builder::Block;
using lighting_data_builder::Quad;

// Faces are filled whole with this byte before a solve, so it marks untouched texels as well as
// the guard area.
constexpr uint8_t kFaceGuardByte = 0xC3;
// Header words 0 to 9 and 19, the per-source and per-group sections and the boxes the plan leaves
// out keep this value, so a result that depends on them stands out.
constexpr uint32_t kFillerWord = 0xDEADBEEFu;

// Entries i and i + 1 of a range table bound the children of item i, so a table has one entry more
// than it has items. groupRanges and clusterRanges need at least one entry, since the builder
// takes their size minus one as the group and cluster counts.
struct SolvePlan
{
    // Has to be a power of two: the shading stage splits stackedRow into face and row with a shift
    // and a mask.
    int32_t faceSize = 4;
    int32_t sourceCount = 0;
    std::vector<CubemapTexelRecord> records;
    // (column, stacked row) of the texels no source covers.
    std::vector<std::array<uint16_t, 2>> unsolved;
    // Indexes groups; groupRanges indexes clusters and clusterRanges indexes records. Two clusters
    // of 3 and 5 records give clusterRanges {0, 3, 8}.
    std::vector<int32_t> sourceRanges;
    std::vector<int32_t> groupRanges;
    std::vector<int32_t> clusterRanges;
    // Minimum then maximum corner, one per cluster.
    std::vector<std::array<float, 8>> boxes;
    // One per record; empty means -1 for all.
    std::vector<int32_t> transparencyIndex;
};

// Position and normal bytes stay zero, which RefSampleVolume decodes as the minimum corner of the
// cluster's box and the normal (-1, -1, -1). Volume tests that need other values have to set them
// afterwards.
inline CubemapTexelRecord MakeRecord(uint16_t column, uint16_t stackedRow, uint16_t u = 0, uint16_t v = 0)
{
    CubemapTexelRecord r{};
    r.column = column;
    r.stackedRow = stackedRow;
    r.sourceU = u;
    r.sourceV = v;
    // The bytes no kernel reads.
    r.unused0 = 0xEE;
    r.unused1 = 0xEE;
    return r;
}

// The words of the block, with filler in every section no kernel reads.
inline Block BuildCubemapSolveData(const SolvePlan& p)
{
    const int32_t recordCount = int32_t(p.records.size());
    const int32_t unsolvedCount = int32_t(p.unsolved.size());
    const int32_t groupCount = int32_t(p.groupRanges.size()) - 1;
    const int32_t clusterCount = int32_t(p.clusterRanges.size()) - 1;
    // Rounded up to four words so that the sections after it stay on 16-byte steps: 5 texels take
    // 8 words, the last three zero.
    const size_t unsolvedWords = (size_t(unsolvedCount) + 3) & ~size_t(3);
    // The terms stand in the order of the sections, and the cursor `at` below has to step through
    // the same sizes. A section changed here but not there shifts everything behind it.
    const size_t words = 20 + 4 * size_t(recordCount) + unsolvedWords + 12 * size_t(p.sourceCount) +
                         8 * size_t(groupCount) + 8 * size_t(clusterCount) + p.sourceRanges.size() +
                         p.groupRanges.size() + p.clusterRanges.size() + size_t(recordCount);
    Block b;
    b.Resize(4 * words);
    uint32_t* w = reinterpret_cast<uint32_t*>(b.data());
    for (size_t i = 0; i < words; ++i)
        w[i] = kFillerWord;
    w[10] = uint32_t(p.faceSize);
    w[11] = uint32_t(p.sourceCount);
    w[12] = uint32_t(recordCount);
    w[13] = uint32_t(unsolvedCount);
    w[14] = uint32_t(groupCount);
    w[15] = uint32_t(clusterCount);
    // Lengths of the tables, not counts of items: a single-cluster plan stores 2, 2 and 2 here.
    w[16] = uint32_t(p.sourceRanges.size());
    w[17] = uint32_t(p.groupRanges.size());
    w[18] = uint32_t(p.clusterRanges.size());
    size_t at = 20;
    std::memcpy(w + at, p.records.data(), 16 * p.records.size());
    at += 4 * size_t(recordCount);
    // Column in the low half, stacked row in the high half: (3, 9) becomes 0x00090003.
    for (size_t i = 0; i < unsolvedWords; ++i)
        w[at + i] = i < p.unsolved.size() ? uint32_t(p.unsolved[i][0]) | (uint32_t(p.unsolved[i][1]) << 16) : 0;
    // Steps over the per-source and per-group sections without writing them.
    at += unsolvedWords + 12 * size_t(p.sourceCount) + 8 * size_t(groupCount);
    for (int32_t c = 0; c < clusterCount; ++c)
        if (size_t(c) < p.boxes.size())
            std::memcpy(w + at + 8 * size_t(c), p.boxes[size_t(c)].data(), 32);
    at += 8 * size_t(clusterCount);
    for (const auto* table : {&p.sourceRanges, &p.groupRanges, &p.clusterRanges})
        for (int32_t v : *table)
            w[at++] = uint32_t(v);
    // A table that is not empty needs an entry for each record, as it is indexed unchecked. -1
    // means the record has no transparency to blend.
    for (int32_t r = 0; r < recordCount; ++r)
        w[at++] = uint32_t(p.transparencyIndex.empty() ? -1 : p.transparencyIndex[size_t(r)]);
    return b;
}

// One source, one group, one cluster holding every record.
inline SolvePlan SingleClusterPlan(int32_t faceSize, std::vector<CubemapTexelRecord> records)
{
    SolvePlan p;
    p.faceSize = faceSize;
    p.sourceCount = 1;
    p.records = std::move(records);
    p.sourceRanges = {0, 1};
    p.groupRanges = {0, 1};
    // Counts p.records, because the parameter was moved from above.
    p.clusterRanges = {0, int32_t(p.records.size())};
    // Corners (0, 0, 0) and (1, 1, 1), so a record's position bytes decode straight to 0..1.
    p.boxes = {{0, 0, 0, 1, 1, 1, 1, 1}};
    return p;
}

// Encoding 0 holds four half floats; the others pack a texel into 32 bits.
inline uint32_t FaceTexelBytes(uint32_t encoding)
{
    return encoding == 0 ? 8 : 4;
}

// Faces with their whole mip chain and guard bytes after each, a scratch,
// and the cube-map object over the data.
struct SolveRig
{
    explicit SolveRig(Block solveData, uint32_t encoding = 0) : data(std::move(solveData))
    {
        // Word 10 of the block. It is read from the member, since the parameter is already moved
        // from.
        faceSize = reinterpret_cast<const int32_t*>(data.data())[10];
        int64_t texels = 0;
        // Sums the mip chain down to 1x1: face size 4 gives 16 + 4 + 1 = 21 texels, which is 168
        // bytes in encoding 0 and 84 in the others.
        for (int32_t s = faceSize; s >= 1; s >>= 1)
            texels += int64_t(s) * s;
        faceBytes = size_t(texels) * FaceTexelBytes(encoding);
        for (auto& f : faces)
            f.assign(faceBytes + 64, kFaceGuardByte);
        const int32_t half = faceSize / 2;
        // One entry for each 2x2 texels of a face, so size 4 needs 6 * 2 * 2 = 24, plus 4 spare.
        // At size 1 half is 0 and the minimum of 6 applies. The entries start at zero because the
        // store stage adds to them.
        scratch.assign(size_t(std::max(6 * half * half, 6)) + 4, Quad{{0, 0, 0, 0}});
        object = CubemapDataObject{};
        object.kind = kCubemapDataObjectKind;
        object.faceSize = faceSize;
        object.solveData = data.data();
        InitCubemapSolveContext(&context);
        // The context points at this rig's own object and faces, so use the rig where it was
        // constructed; a copy's context would still refer to the first rig.
        context.cubemap = &object;
        context.encoding = encoding;
        context.channelOrder = 1;
        for (int i = 0; i < 6; ++i)
            context.faces[i] = faces[i].data();
    }
    // Compares the 64 bytes behind each face's last mip. A stray write that stays inside the mip
    // chain is not noticed here.
    bool GuardsKept() const
    {
        for (const auto& f : faces)
            for (size_t i = faceBytes; i < f.size(); ++i)
                if (f[i] != kFaceGuardByte)
                    return false;
        return true;
    }
    // Entries run face by face and row by row in the half-size faces: face * half * half + row *
    // half + column.
    std::array<float, 4> Scratch(int64_t entry) const
    {
        std::array<float, 4> out;
        std::memcpy(out.data(), scratch[size_t(entry)].f, 16);
        return out;
    }
    Block data;
    int32_t faceSize;
    size_t faceBytes;
    std::vector<uint8_t> faces[6];
    std::vector<Quad> scratch;
    CubemapDataObject object;
    CubemapSolveContext context;
};

// A transparency buffer of format 0 or 1 (or any other: no texels).
struct TransparencyStorage
{
    Block block;
    // The pointer leads into block and is good for as long as this storage lives and is not
    // resized.
    const CubemapTransparencyBuffer* get() const
    {
        return reinterpret_cast<const CubemapTransparencyBuffer*>(block.data());
    }
};
inline TransparencyStorage MakeTransparency(uint32_t format, const std::vector<std::array<float, 4>>& texels)
{
    TransparencyStorage t;
    // Format 0 keeps four floats per texel and format 1 four halves. For other formats the size is
    // 0, leaving just the 64-byte header.
    const size_t texelBytes = format == 0 ? 16 : format == 1 ? 8 : 0;
    t.block.Resize(64 + texelBytes * texels.size());
    uint32_t* header = reinterpret_cast<uint32_t*>(t.block.data());
    header[5] = format;
    for (size_t i = 0; i < texels.size(); ++i)
    {
        if (format == 0)
            std::memcpy(t.block.data() + 64 + 16 * i, texels[i].data(), 16);
        else if (format == 1)
        {
            const uint64_t h = texel_packing::PackHalf4(_mm_loadu_ps(texels[i].data()));
            std::memcpy(t.block.data() + 64 + 8 * i, &h, 8);
        }
    }
    return t;
}

// ---- The scalar reference, in single precision and the stage's order ----

struct Vec4
{
    float v[4];
};

// A format other than 0 and 1 reads as zero, so such a layer adds nothing to the sum. The index is
// not checked.
inline Vec4 RefLayerTexel(uint32_t format, const uint8_t* texels, int64_t index)
{
    Vec4 out{{0, 0, 0, 0}};
    if (format == 0)
        std::memcpy(out.v, texels + 16 * index, 16);
    else if (format == 1)
    {
        uint16_t h[4];
        std::memcpy(h, texels + 8 * index, 8);
        for (int i = 0; i < 4; ++i)
            out.v[i] = HalfBitsToFloat(h[i]);
    }
    return out;
}

// Base radiance of a texture source at a record, in the kernels' steps.
inline Vec4 RefSampleTexture(const CubemapSourceTexture& t, const CubemapTexelRecord& r)
{
    // Finds the two neighbours along one axis and the weight of the second. With size 4, a scaled
    // position of 0.5 gives x = 2.0 - 0.5 = 1.5, so texels 1 and 2 at weight 0.5. The operations
    // stay separate to keep the rounding of each step.
    const auto taps = [](uint16_t fraction, int32_t size, int32_t& i0, int32_t& i1, float& f) {
        float x = float(fraction) * lighting_kernels::kPositionScaleN16;
        x = x * float(size);
        x = x - 0.5f;
        // Without the clamp, x = -0.5 would truncate to texel 0 with a weight of -0.5 and
        // extrapolate.
        if (x < 0.0f)
            x = 0.0f;
        i0 = int32_t(x);
        f = x - float(i0);
        // At the far edge both taps are the last texel, so the weight no longer matters there.
        i1 = i0 + 1 < size - 1 ? i0 + 1 : size - 1;
    };
    int32_t x0, x1, y0, y1;
    float fx, fy;
    taps(r.sourceU, t.width, x0, x1, fx);
    taps(r.sourceV, t.height, y0, y1, fy);
    const int32_t s = t.encoding == 0 ? 8 : 4;
    const uint8_t* base = static_cast<const uint8_t*>(t.texels);
    const float rangeScale = 1.0f / t.decodeRange;
    const auto texel = [&](int32_t x, int32_t y) {
        // The row offset is cut down to whole texels: a pitch of 30 with 4-byte texels starts row
        // 1 at texel 7, byte 28, not byte 30.
        const uint8_t* p = base + s * (int64_t((y * t.rowPitch) / s) + x);
        Vec4 out{{0, 0, 0, 0}};
        if (t.encoding == 0)
            return RefLayerTexel(1, p, 0);
        if (t.encoding == 4 || t.encoding == 5)
        {
            uint32_t word;
            std::memcpy(&word, p, 4);
            alignas(16) float d[4];
            DecodeTexel(t.encoding, 0, word, 0, d);
            std::memcpy(out.v, d, 16);
            return out;
        }
        // Channel order 1 takes the bytes as stored; any other swaps the first and third.
        const bool table = t.channelOrder == 1;
        const float B8 = lighting_kernels::kByteScaleB8;
        const float b0 = float(p[table ? 0 : 2]) * B8, b1 = float(p[1]) * B8;
        const float b2 = float(p[table ? 2 : 0]) * B8, b3 = float(p[3]) * B8;
        if (t.encoding == 2)
        {
            // The first byte is the intensity and the fourth refines it. The middle two give the
            // red and blue shares and green takes the rest: shares of 0.25 and 0.25 leave 0.5, so
            // the three channels add up to i.
            const float i = (b0 + b3 * cubemap_solve::kIntensityLowByteW) * rangeScale;
            out = Vec4{{b1 * i, ((1.0f - b1) - b2) * i, b2 * i, 1.0f}};
        }
        else
        {
            // The fourth byte is a multiplier common to the three colours, so 0 there gives black.
            const float m = b3 * rangeScale;
            out = Vec4{{b0 * m, b1 * m, b2 * m, 1.0f}};
        }
        return out;
    };
    const Vec4 t00 = texel(x0, y0), t10 = texel(x1, y0), t01 = texel(x0, y1), t11 = texel(x1, y1);
    Vec4 b;
    for (int i = 0; i < 4; ++i)
    {
        const float top = t00.v[i] * (1.0f - fx) + t10.v[i] * fx;
        const float bottom = t01.v[i] * (1.0f - fx) + t11.v[i] * fx;
        b.v[i] = top * (1.0f - fy) + bottom * fy;
    }
    return b;
}

// The volume look-up with an exact square root (the kernels use an estimate).
inline float RefEvaluateChannel(const float* c, const float* n)
{
    // c[0] is the constant term and c[1] to c[3] the directional one. Leaving early here keeps a
    // vanishing c[0] out of the division below, and the next test does the same for len.
    if (c[0] < light_volume::kL0Threshold)
        return 0.0f;
    const double sq = double(c[1]) * c[1] + double(c[2]) * c[2] + double(c[3]) * c[3];
    if (sq < light_volume::kL1Threshold)
        return c[0];
    const double len = std::sqrt(sq);
    const double d = (c[1] * n[0] + c[2] * n[1] + c[3] * n[2]) / len;
    const double r = len / c[0];
    // Rounding can push d a little below -1, and pow of a negative base with a fractional exponent
    // is not a number; hence the limit at 0.
    const double q = std::max((d + 1.0) / 2.0, 0.0);
    const double p = 1.0 + light_volume::kSharpnessK * r;
    // The part that does not depend on direction: c = {1, 0, 0, 0.5} gives r = 0.5 and a = 0.5 /
    // 1.5 = 1/3. Above r = 1 it turns negative, so the caller clamps the result.
    const double a = (1.0 - r) / (1.0 + r);
    return float(c[0] * (a + (1.0 - a) * (p + 1.0) * std::pow(q, p)));
}

// Bytes 0 to 2 of the record place it inside the cluster's box and bytes 4 to 6 are its normal.
// The box therefore has to be that of the cluster holding the record.
inline Vec4 RefSampleVolume(const CubemapSourceVolume& vol, const CubemapTexelRecord& r, const float* box)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
    double p[3], g[3], n[3];
    for (int i = 0; i < 3; ++i)
    {
        p[i] = box[i] + (box[4 + i] - box[i]) * (bytes[i] / 255.0);
        n[i] = bytes[4 + i] / 255.0 * 2.0 - 1.0;
    }
    // Row vector times matrix, with the translation in elements 12 to 14. The result is a position
    // in the grid where 0..1 spans the first to the last cell centre.
    for (int i = 0; i < 3; ++i)
        g[i] = p[0] * vol.transform[i] + p[1] * vol.transform[4 + i] + p[2] * vol.transform[8 + i] +
               vol.transform[12 + i];
    const int32_t size[3] = {vol.sizeX, vol.sizeY, vol.sizeZ};
    int32_t i0[3], i1[3];
    double w[3];
    for (int a = 0; a < 3; ++a)
    {
        const double f = (size[a] - 1) * g[a];
        i0[a] = int32_t(f);
        // The weight is taken before the index is clamped. With size 4 and g = 0.5, f is 1.5:
        // cells 1 and 2 at weight 0.5. With g = 1.2, f is 3.6 and both ends are cell 3, so the
        // weight cancels out.
        w[a] = f - i0[a];
        i0[a] = std::min(std::max(i0[a], 0), size[a] - 1);
        i1[a] = std::min(i0[a] + 1, size[a] - 1);
    }
    float coeff[3][4] = {};
    for (int corner = 0; corner < 8; ++corner)
    {
        const int cx = corner & 1, cy = (corner >> 1) & 1, cz = (corner >> 2) & 1;
        double weight = (cx ? w[0] : 1 - w[0]) * (cy ? w[1] : 1 - w[1]) * (cz ? w[2] : 1 - w[2]);
        // A volume of one cell takes that cell whole, whatever the weights came to.
        if (int64_t(size[0]) * size[1] * size[2] == 1)
            weight = corner == 0 ? 1.0 : 0.0;
        const int64_t x = cx ? i1[0] : i0[0], y = cy ? i1[1] : i0[1], z = cz ? i1[2] : i0[2];
        const ProbeVolumeCell& cell = vol.cells[x + size[0] * (y + size[1] * z)];
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < 4; ++k)
                coeff[ch][k] += float(weight * cell.coefficients[ch][k]);
    }
    const float nf[3] = {float(n[0]), float(n[1]), float(n[2])};
    Vec4 out{{0, 0, 0, 1.0f}};
    for (int ch = 0; ch < 3; ++ch)
    {
        const float e = RefEvaluateChannel(coeff[ch], nf);
        // Written so that a negative value and a NaN both become 0.
        out.v[ch] = e > 0.0f ? e : 0.0f;
    }
    return out;
}

// The shading and store stage of record r with base radiance b, as variant
// bits `variant` say; scratch may be null for variants 8 to 15.
inline void RefShadeAndStore(const CubemapSolveContext& c, int32_t variant, int32_t source, int32_t r, Vec4 b,
                             Quad* scratch)
{
    // Bit 1 of variant leaves out the transparency blend, 2 the emission, 4 the albedo and 8 the
    // mip scratch. Variant 15 stores base plus layers, scaled, with alpha 1.
    const uint8_t* data = static_cast<const uint8_t*>(c.cubemap->solveData);
    const cubemap_solve::Layout l = cubemap_solve::ReadLayout(data);
    const CubemapTexelRecord& rec = reinterpret_cast<const CubemapTexelRecord*>(data + 80)[r];
    const int32_t n = l.faceSize;
    // With face size 4, stacked row 9 is face 2, row 1. Column 3 there is cube texel 9 * 4 + 3 =
    // 39, the index into albedo and emission; layers are indexed by the record r instead.
    const int32_t face = rec.stackedRow >> l.log2FaceSize;
    const int32_t row = rec.stackedRow & (n - 1);
    const int64_t cube = int64_t(rec.stackedRow) * n + rec.column;
    Vec4 s{{0, 0, 0, 0}};
    for (uint32_t i = 0; i < c.layerCount; ++i)
    {
        const Vec4 t = RefLayerTexel(c.layers[i]->texelFormat, c.layers[i]->Texels(), r);
        for (int k = 0; k < 4; ++k)
            s.v[k] = s.v[k] + t.v[k];
    }
    Vec4 A{{1, 1, 1, 1}}, E{{0, 0, 0, 0}};
    const float k8 = cubemap_solve::kByteProductK;
    if (!(variant & 4))
        for (int i = 0; i < 4; ++i)
        {
            const float a = float(c.albedo[4 * cube + i]);
            // The byte is squared, alpha included, so 128 counts for about a quarter of 255.
            A.v[i] = (a * a) * k8;
        }
    if (!(variant & 2))
        for (int i = 0; i < 4; ++i)
        {
            const float e3 = float(c.emission[4 * cube + 3]);
            // Alpha scales the emission: a texel with alpha 0 emits nothing, whatever its colour.
            E.v[i] = ((e3 * float(c.emission[4 * cube + i])) * k8) * c.emissionIntensity[i];
        }
    Vec4 R;
    for (int i = 0; i < 4; ++i)
    {
        R.v[i] = b.v[i] + s.v[i];
        if (!(variant & 4))
            R.v[i] = R.v[i] * A.v[i];
        // Added after the albedo product, so emission is not tinted by the surface.
        if (!(variant & 2))
            R.v[i] = R.v[i] + E.v[i];
    }
    if (!(variant & 1))
    {
        const int32_t t = reinterpret_cast<const int32_t*>(data)[l.transparencyIndexWord + r];
        if (t != -1)
        {
            const float h = c.transparencyBytes
                                ? 1.0f - float(c.transparencyBytes[r]) * cubemap_solve::kTransparencyByteC
                                : 1.0f;
            // Opacity is the albedo alpha, or 1 when albedo is left out, reduced by the record's
            // transparency byte. At w = 0.25 the result is three quarters G and one quarter R. The
            // source needs a transparency buffer as soon as one of its records has an index.
            const float w = A.v[3] * h;
            const CubemapTransparencyBuffer* buffer = c.transparencyBuffers[source];
            const Vec4 G = RefLayerTexel(buffer->Format(), buffer->Texels(), t);
            for (int i = 0; i < 4; ++i)
                R.v[i] = (1.0f - w) * G.v[i] + w * R.v[i];
        }
    }
    Vec4 O;
    for (int i = 0; i < 4; ++i)
        O.v[i] = R.v[i] * c.outputScale;
    // Set after the scaling, so outputScale does not reach alpha.
    O.v[3] = (variant & 1) ? A.v[3] : 1.0f;
    EncodeOutputTexel(_mm_loadu_ps(O.v), c.encoding, rec.column + n * row, c.faces[face], c.channelOrder);
    if (!(variant & 8))
    {
        const int32_t half = n >> 1;
        // The four texels of a 2x2 block add to one entry: size 4, face 2, row 1, column 3 goes to
        // 2 * 4 + 0 * 2 + 1 = 9. The sum takes O as it was before encoding.
        Quad& e = scratch[size_t(face * half * half + (row >> 1) * half + (rec.column >> 1))];
        for (int i = 0; i < 4; ++i)
            e.f[i] = e.f[i] + O.v[i] * cubemap_solve::kMipWeightQ;
    }
}

// Every record of source s through the reference, in the walk's order.
inline void RefSolveSource(const CubemapSolveContext& c, int32_t variant, int32_t s, Quad* scratch)
{
    const uint8_t* data = static_cast<const uint8_t*>(c.cubemap->solveData);
    const cubemap_solve::Layout l = cubemap_solve::ReadLayout(data);
    const int32_t* w = reinterpret_cast<const int32_t*>(data);
    const CubemapSourceTexture* t = c.sourceTextures[s];
    // A texture takes precedence; the volume is looked up when there is none. A source with
    // neither leaves faces and scratch untouched.
    const CubemapSourceVolume* v = (!t && c.sourceVolumes) ? c.sourceVolumes[s] : nullptr;
    if (!t && !v)
        return;
    if (t && t->encoding != 0 && t->encoding != 2 && t->encoding != 4 && t->encoding != 5 && t->encoding != 6)
        return;
    // The three tables nest, and adjoining entries bound each level, so an empty range is simply
    // passed over.
    for (int32_t g = w[l.sourceRangeWord + s]; g < w[l.sourceRangeWord + s + 1]; ++g)
        for (int32_t cl = w[l.groupRangeWord + g]; cl < w[l.groupRangeWord + g + 1]; ++cl)
            for (int32_t r = w[l.clusterRangeWord + cl]; r < w[l.clusterRangeWord + cl + 1]; ++r)
            {
                const CubemapTexelRecord& rec = reinterpret_cast<const CubemapTexelRecord*>(data + 80)[r];
                const float* box = reinterpret_cast<const float*>(w + l.clusterBoxWord + 8 * cl);
                const Vec4 b = t ? RefSampleTexture(*t, rec) : RefSampleVolume(*v, rec, box);
                RefShadeAndStore(c, variant, s, r, b, scratch);
            }
}

// Random textures of every kind and size, and a random source layout.
struct RandomTexture
{
    // The descriptor's texel pointer leads into this vector. Moving the struct keeps it valid,
    // while a copy would still point at the first one's texels.
    std::vector<uint8_t> texels;
    CubemapSourceTexture texture;
};
inline RandomTexture MakeRandomTexture(std::mt19937& rng, uint32_t encoding, int32_t width, int32_t height,
                                       int32_t extraPitch = 0)
{
    RandomTexture t;
    const int32_t s = encoding == 0 ? 8 : 4;
    const int32_t pitch = width * s + extraPitch;
    // Sixteen zero bytes follow the last row, and extraPitch leaves zeros behind each row.
    t.texels.resize(size_t(pitch) * size_t(height) + 16);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t* p = t.texels.data() + size_t(y) * size_t(pitch) + size_t(x) * size_t(s);
            // C++ leaves the order of these four calls open, so one seed can give different
            // channels under another compiler.
            const __m128 c = _mm_setr_ps(value(rng), value(rng), value(rng), value(rng));
            if (encoding == 0)
            {
                const uint64_t h = texel_packing::PackHalf4(c);
                std::memcpy(p, &h, 8);
            }
            else if (encoding == 4 || encoding == 5)
            {
                const uint32_t word = encoding == 4 ? texel_packing::PackR11G11B10(c) : texel_packing::PackRgb9E5(c);
                std::memcpy(p, &word, 4);
            }
            else
                for (int i = 0; i < 4; ++i)
                    p[i] = uint8_t(rng());
        }
    t.texture = CubemapSourceTexture{width, height, pitch, t.texels.data(), encoding, 1, 1.0f};
    return t;
}
} // namespace cubemap_solve_builder
