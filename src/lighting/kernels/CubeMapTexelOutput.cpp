/*
 * Lights and writes the texels of one row of a cube map's index block. The row names a range of
 * nodes and each node a range of texel records. Per node, the light volume sample and the input
 * buffers are summed; per texel, that sum is multiplied by albedo, emission is added, history is
 * optionally blended in, and the result is encoded into its face and added to the half-size level.
 * Both public writers share WriteTexels, which checks the request and the row's tables before
 * anything is written.
 */
#include "lighting/kernels/CubeMapTexelOutput.h"

#include "lighting/kernels/KernelFloatScope.h"
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstring>

namespace cube_map_texels_detail
{
// A word that does not lie wholly inside the block reads as 0 instead of running past the end. The
// copy through memcpy puts no alignment demand on the offset.
uint32_t IndexWord(const CubeMapCore& cubeMap, uint64_t byte)
{
    uint32_t v = 0;
    if (byte + 4 <= uint64_t(cubeMap.indexBlock.byteSize))
        std::memcpy(&v, static_cast<const uint8_t*>(cubeMap.indexBlock.data) + byte, 4);
    return v;
}

// Precision 0 is four floats (16 bytes), anything else four half floats (8 bytes). Neither form
// needs an aligned address.
__m128 LoadEntry(const uint8_t* at, int32_t precision)
{
    if (precision == 0)
        return _mm_loadu_ps(reinterpret_cast<const float*>(at));
    uint16_t h[4];
    std::memcpy(h, at, sizeof(h));
    return _mm_setr_ps(HalfBitsToFloat(h[0]), HalfBitsToFloat(h[1]), HalfBitsToFloat(h[2]), HalfBitsToFloat(h[3]));
}

// All four channels are squared, the fourth too, so the alpha used later as a blend weight is also
// a squared byte.
__m128 BytesSquared(const uint8_t* texel)
{
    const __m128 b = _mm_setr_ps(float(texel[0]), float(texel[1]), float(texel[2]), float(texel[3]));
    return _mm_mul_ps(_mm_mul_ps(b, b), _mm_set1_ps(cube_map_texels::kByteSquaredScale));
}

// Byte offsets from the start of the index block, and the row's half-open node range firstNode ..
// endNode - 1.
struct RowTables
{
    uint64_t rows;
    uint64_t nodeTable;
    uint64_t historyTable;
    uint32_t firstNode;
    uint32_t endNode;
};

// Returns null on success or the text of the problem, which WriteTexels reports. Once it succeeds,
// the row's node and texel ranges are known to lie inside their arrays, and the loops there rely
// on that.
const char* ReadRowTables(const CubeMapOutputRequest& request, const CubeMapTexelRow& row, RowTables& out)
{
    const CubeMapCore& cube = *request.cubeMap;
    // Has to come first: it proves that the three tables fit in the block, so the reads below do
    // not fall back to 0.
    const int64_t tables = GetCubeMapRowTablesOffset(cube);
    if (tables < 0)
        return "the index block's row tables do not fit in the block";
    const uint64_t rows = IndexWord(cube, cube_map_texels::kIndexRowCountByte);
    const uint64_t nodes = IndexWord(cube, environment_cube_maps::kIndexNodeCountByte);
    const uint64_t texels = IndexWord(cube, environment_cube_maps::kIndexTexelCountByte);
    if (row.row < 0 || uint64_t(row.row) >= rows)
        return "the row lies outside the index block's rows";
    out.rows = uint64_t(tables);
    // The row and node tables hold one entry more than their count, so entry i + 1 ends range i,
    // also for the last one. With the tables at 1000, 4 rows and 10 nodes, the node table starts
    // at 1000 + 20 = 1020 and the history table at 1020 + 44 = 1064.
    out.nodeTable = out.rows + 4 * (rows + 1);
    out.historyTable = out.nodeTable + 4 * (nodes + 1);
    out.firstNode = IndexWord(cube, out.rows + 4 * uint64_t(row.row));
    out.endNode = IndexWord(cube, out.rows + 4 * uint64_t(row.row) + 4);
    if (out.firstNode > out.endNode || out.endNode > nodes)
        return "the row's nodes lie outside the node records";
    // Tested for the whole row before the first texel is written, so a bad node leaves no
    // half-written row behind.
    for (uint32_t k = out.firstNode; k < out.endNode; ++k)
    {
        const uint32_t first = IndexWord(cube, out.nodeTable + 4 * uint64_t(k));
        const uint32_t end = IndexWord(cube, out.nodeTable + 4 * uint64_t(k) + 4);
        if (first > end || end > texels)
            return "a node's texels lie outside the texel records";
    }
    return nullptr;
}

bool WriteTexels(const CubeMapOutputRequest* request, const LightVolume* volume, float* halfLevel,
                 const CubeMapTexelRow* row, bool blended, const char* name)
{
    if (!ValidateCubeMapOutputRequest(request, halfLevel, name))
        return false;
    const char* problem = nullptr;
    RowTables tables{};
    // The order matters: row is tested for null before its history fields and before ReadRowTables
    // dereferences it.
    if (!volume || !volume->cells)
        problem = "no light volume";
    else if (!request->albedo || !request->emission)
        problem = "no albedo or emission texels";
    else if (!row)
        problem = "no row";
    else if (blended && (!row->history || row->historyCount < 0 || (row->historyPrecision != 0 && row->historyPrecision != 1)))
        problem = "no usable history buffer";
    else
        problem = ReadRowTables(*request, *row, tables);
    if (problem)
    {
        LightingReport(ReportSeverity::Error, "%s: %s", name, problem);
        return false;
    }
    KernelFloatScope floatScope;
    const CubeMapCore& cube = *request->cubeMap;
    const uint8_t* block = static_cast<const uint8_t*>(cube.indexBlock.data);
    const int32_t n = int32_t(IndexWord(cube, environment_cube_maps::kIndexFaceSizeByte));
    int32_t log2n = 0;
    // Finds the shift that splits the second record word into face and y, which relies on the face
    // size being a power of two.
    while ((1 << log2n) < n)
        ++log2n;
    const int32_t half = n / 2;
    const uint64_t nodes = IndexWord(cube, environment_cube_maps::kIndexNodeCountByte);
    const uint64_t texelRecords = environment_cube_maps::kIndexHeaderBytes + nodes * environment_cube_maps::kIndexNodeRecordBytes;
    float box[8];
    // The first 32 bytes of the index block are the eight floats SampleLightVolume takes as its
    // box.
    std::memcpy(box, block, sizeof(box));
    const __m128 scale = _mm_set1_ps(request->outputScale);
    const __m128 emissionScale = _mm_loadu_ps(request->emissionScale);
    const size_t historyStride = row && row->historyPrecision == 1 ? 8 : 16;
    uint64_t skipped = 0;

    for (uint32_t k = tables.firstNode; k < tables.endNode; ++k)
    {
        __m128 lighting = _mm_setzero_ps();
        // Each input has its own texel format, so the stride is chosen per buffer: entry 10 is at
        // byte 80 in Half4 and at byte 160 otherwise. Entries are indexed by node, not by texel.
        for (int32_t i = 0; i < request->inputCount; ++i)
        {
            const LightingBuffer& input = *request->inputs[i];
            const int32_t precision = input.texelFormat == uint32_t(LayerTexelFormat::Half4) ? 1 : 0;
            lighting = _mm_add_ps(lighting, LoadEntry(input.Texels() + size_t(k) * (precision ? 8 : 16), precision));
        }
        const uint8_t* record = block + environment_cube_maps::kIndexHeaderBytes + size_t(k) * environment_cube_maps::kIndexNodeRecordBytes;
        const __m128 lit = _mm_add_ps(SampleLightVolume(*volume, record, box), lighting);

        bool hasPrevious = false;
        __m128 previous = _mm_setzero_ps();
        float coverage = 0.0f;
        if (blended)
        {
            int32_t entry = 0;
            std::memcpy(&entry, block + tables.historyTable + 4 * uint64_t(k), 4);
            // -1 marks a node without history; its texels are written as in the unblended form.
            if (entry != -1)
            {
                // An entry outside the history buffer drops the whole node: none of its texels are
                // written, and it counts once in skipped.
                if (entry < 0 || entry >= row->historyCount)
                {
                    ++skipped;
                    continue;
                }
                hasPrevious = true;
                previous = LoadEntry(static_cast<const uint8_t*>(row->history) + cube_map_texels::kHistoryHeaderBytes +
                                         size_t(entry) * historyStride,
                                     row->historyPrecision);
                // Without a coverage array the coverage stays 0, and the history weight depends on
                // the albedo alpha alone.
                if (row->coverage)
                    coverage = float(row->coverage[k]) * cube_map_texels::kCoverageScale;
            }
        }

        const uint32_t first = IndexWord(cube, tables.nodeTable + 4 * uint64_t(k));
        const uint32_t end = IndexWord(cube, tables.nodeTable + 4 * uint64_t(k) + 4);
        for (uint32_t t = first; t < end; ++t)
        {
            uint16_t xr[2];
            std::memcpy(xr, block + texelRecords + 4 * uint64_t(t), 4);
            const int32_t x = xr[0];
            // With n = 8 the shift is 3, so a word of 43 gives face 43 >> 3 = 5 and y = 43 & 7 =
            // 3.
            const int32_t face = xr[1] >> log2n;
            const int32_t y = xr[1] & (n - 1);
            // Keeps the write inside the face and the index inside the six faces. y needs no test,
            // as the mask already holds it below n.
            if (x >= n || face > 5)
            {
                ++skipped;
                continue;
            }
            const __m128 albedo = BytesSquared(request->albedo + 4 * size_t(t));
            const uint8_t* e = request->emission + 4 * size_t(t);
            // The fourth byte multiplies every channel. The product of two bytes has the range of
            // a squared byte, hence the same scale as for albedo.
            const __m128 emission = _mm_mul_ps(
                _mm_mul_ps(_mm_setr_ps(float(e[0]), float(e[1]), float(e[2]), float(e[3])), _mm_set1_ps(float(e[3]))),
                _mm_mul_ps(_mm_set1_ps(cube_map_texels::kByteSquaredScale), emissionScale));
            alignas(16) float a[4];
            _mm_store_ps(a, albedo);
            alignas(16) float c[4];
            _mm_store_ps(c, _mm_add_ps(_mm_mul_ps(lit, albedo), emission));
            if (hasPrevious)
            {
                alignas(16) float p[4];
                _mm_store_ps(p, previous);
                // The weight of the new colour: alpha 1 and coverage 0.25 give 0.75, leaving 0.25
                // for the previous value. Alpha 0 keeps the previous value entirely.
                const float v = a[3] * (1.0f - coverage);
                for (int l = 0; l < 4; ++l)
                    c[l] = c[l] * v + (1.0f - v) * p[l];
                // Set before the scaling, so alpha comes out as outputScale here; the other branch
                // sets it afterwards and keeps the albedo alpha unscaled.
                c[3] = 1.0f;
                _mm_store_ps(c, _mm_mul_ps(_mm_load_ps(c), scale));
            }
            else
            {
                _mm_store_ps(c, _mm_mul_ps(_mm_load_ps(c), scale));
                c[3] = a[3];
            }
            const __m128 colour = _mm_load_ps(c);
            EncodeOutputTexel(colour, request->format, x + n * y, request->faces[face], request->channelOrder);
            // A face of size 1 has no half level, so nothing is accumulated.
            if (half > 0)
            {
                // Four texels share a cell and each adds a quarter, so the cell ends as their
                // average. The cells are added to, never cleared here, so they must be zero before
                // the first row. With n = 8, face 2, x = 5 and y = 3 the cell is 2 * 16 + 1 * 4 +
                // 2 = 38, at float 152.
                float* cell = halfLevel + 4 * (int64_t(face) * half * half + (y >> 1) * half + (x >> 1));
                _mm_storeu_ps(cell, _mm_add_ps(_mm_loadu_ps(cell), _mm_mul_ps(colour, _mm_set1_ps(0.25f))));
            }
        }
    }
    // One warning for the whole row instead of one per record; skipped records do not make the
    // call fail.
    if (skipped > 0)
        LightingReport(ReportSeverity::Warning, "%s: %llu texel records or history entries lie outside their faces or buffer and were skipped",
                       name, static_cast<unsigned long long>(skipped));
    return true;
}
} // namespace cube_map_texels_detail

int64_t GetCubeMapRowTablesOffset(const CubeMapCore& cubeMap)
{
    using cube_map_texels_detail::IndexWord;
    // A null or non-positive block counts as size 0 and is refused by the next test, before its
    // header is read.
    const uint64_t size = cubeMap.indexBlock.data && cubeMap.indexBlock.byteSize > 0 ? uint64_t(cubeMap.indexBlock.byteSize) : 0;
    if (size < environment_cube_maps::kIndexHeaderBytes)
        return -1;
    const uint64_t systems = IndexWord(cubeMap, cube_map_texels::kIndexSystemCountByte);
    const uint64_t nodes = IndexWord(cubeMap, environment_cube_maps::kIndexNodeCountByte);
    const uint64_t texels = IndexWord(cubeMap, environment_cube_maps::kIndexTexelCountByte);
    const uint64_t rows = IndexWord(cubeMap, cube_map_texels::kIndexRowCountByte);
    // Texel records padded to a multiple of four, then 16-byte ids and two
    // float vectors per referenced system.
    const uint64_t tables = environment_cube_maps::kIndexHeaderBytes + nodes * environment_cube_maps::kIndexNodeRecordBytes +
                            ((texels + 3) & ~uint64_t(3)) * 4 + systems * 48;
    // The end of the three tables: rows + 1 words, nodes + 1 words and one history word per node.
    // The 32-bit counts are held in 64 bits, so the sum cannot wrap and pass the size test.
    const uint64_t end = tables + 4 * (rows + 1) + 4 * (nodes + 1) + 4 * nodes;
    return end <= size ? int64_t(tables) : -1;
}

// The history fields of the row are not used for the result, so row->history may be null.
bool WriteCubeMapTexels(const CubeMapOutputRequest* request, const LightVolume* volume, float* halfLevel,
                        const CubeMapTexelRow* row)
{
    return cube_map_texels_detail::WriteTexels(request, volume, halfLevel, row, false, "WriteCubeMapTexels");
}

// Needs a history buffer, a count of at least 0 and precision 0 or 1, even if no node of the row
// refers to an entry.
bool WriteCubeMapTexelsBlended(const CubeMapOutputRequest* request, const LightVolume* volume, float* halfLevel,
                               const CubeMapTexelRow* row)
{
    return cube_map_texels_detail::WriteTexels(request, volume, halfLevel, row, true, "WriteCubeMapTexelsBlended");
}
