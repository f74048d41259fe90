/*
 * Answers size, count and id queries on a cube map, fills per-node arrays and matches lighting
 * buffers to the cube map's inputs. Queries on nodes or referenced systems go through
 * CheckCubeMapIndexBlock before a raw header word is read, while the input queries and the work
 * size need just ValidateCubeMapCore. Sizes are worked out in 64 bits and narrowed by FitSize as
 * the last step. The state of the input matching lives in the caller's changeState, which decides
 * whether a match is run at all.
 */
#include "lighting/kernels/CubeMapQueries.h"

#include "lighting/kernels/InputSystems.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/runtime/base/LightingReport.h"

#include <algorithm>
#include <cstring>

bool CheckCubeMapIndexBlock(const CubeMapCore* cubeMap, const char* op)
{
    if (!ValidateCubeMapCore(cubeMap, true, op))
        return false;
    // The header constant is cast to signed, so a negative byteSize is refused here too; an
    // unsigned comparison would take it for a huge block.
    if (cubeMap->indexBlock.byteSize < int32_t(cube_map_index::kHeaderBytes))
    {
        LightingReport(ReportSeverity::Error, "%s: the cube map index block holds %d bytes, fewer than its header",
                       op, cubeMap->indexBlock.byteSize);
        return false;
    }
    return true;
}

namespace cube_map_queries_detail
{
bool CheckCubeMapIndex(const CubeMapCore* cubeMap, const char* op)
{
    return CheckCubeMapIndexBlock(cubeMap, op);
}

// Reads without a bounds check. Callers must have passed CheckCubeMapIndex and use offsets inside
// the 80-byte header.
uint32_t CubeMapIndexWord(const CubeMapCore& cubeMap, uint32_t offset)
{
    return ReadBlockWord(cubeMap.indexBlock.data, offset);
}

// The 32-bit count is widened so that products with strides and record sizes do not wrap before
// FitSize sees them.
int64_t CubeMapNodes(const CubeMapCore& cubeMap)
{
    return CubeMapIndexWord(cubeMap, cube_map_index::kNodeCountOffset);
}

// (nodeCount + 7) / 8 + 1.
int64_t CubeMapNodeBitWords(const CubeMapCore& cubeMap)
{
    // With 10 nodes this is (17 >> 3) + 1 = 3; with none it is still 1.
    return ((CubeMapNodes(cubeMap) + 7) >> 3) + 1;
}

// The node count as an int32 byte count; beyond it the arrays cannot exist.
bool CubeMapNodeBytes(const CubeMapCore* cubeMap, const void* bytes, const char* what, const char* op,
                      int32_t* outCount)
{
    if (!CheckCubeMapIndex(cubeMap, op) || !CheckPointerArgument(bytes, what, op))
        return false;
    const int32_t count = FitSize(CubeMapNodes(*cubeMap), op);
    if (count < 0)
        return false;
    *outCount = count;
    return true;
}

// Gives each input the first candidate whose 16 id bytes are equal, so among duplicates the
// earlier one wins. Null candidates are passed over, and an input without a match gets null rather
// than a stale pointer. A count of -1 from a refused cube map writes nothing.
void MatchCubeMapInputs(int32_t inputs, int32_t candidateCount, LightingBuffer* const* candidates,
                        LightingBuffer** matchOutput, const CubeMapCore* cubeMap)
{
    for (int32_t i = 0; i < inputs; ++i)
    {
        matchOutput[i] = nullptr;
        SystemId id;
        GetCubeMapInputId(&id, cubeMap, i);
        for (int32_t c = 0; c < candidateCount; ++c)
            if (candidates[c] && std::memcmp(candidates[c]->id, &id, 16) == 0)
            {
                matchOutput[i] = candidates[c];
                break;
            }
    }
}
} // namespace cube_map_queries_detail

using namespace cube_map_queries_detail;

int32_t GetLightingBufferSize(const CubeMapCore* cubeMap, int32_t precision)
{
    const char* op = "GetLightingBufferSize";
    if (!CheckCubeMapIndex(cubeMap, op))
        return -1;
    return FitSize(CubeMapNodes(*cubeMap) * LightingBufferStride(precision) + 32, op);
}

int32_t GetWorkspaceSize(const CubeMapCore* cubeMap, int32_t kind)
{
    const char* op = "GetWorkspaceSize";
    const bool bitWords = kind == 0 || kind == 1 || kind == 4 || kind == 5;
    // Decided before the cube map is touched, so other kinds give 0 even for a null cube map.
    if (!bitWords && kind != 2)
        return 0;
    if (!CheckCubeMapIndex(cubeMap, op))
        return -1;
    return FitSize(bitWords ? CubeMapNodeBitWords(*cubeMap) : CubeMapNodes(*cubeMap), op);
}

int32_t GetInputWorkspaceSize(const CubeMapCore* cubeMap, int32_t kind)
{
    const char* op = "GetWorkspaceSize";
    // The check comes before the kind is looked at, so a refused cube map gives -1 even for kinds
    // whose size is 0.
    if (!CheckCubeMapIndex(cubeMap, op))
        return -1;
    if (kind == -1)
        return FitSize(CubeMapNodes(*cubeMap), op);
    if (kind == 0)
        return FitSize(CubeMapNodeBitWords(*cubeMap), op);
    return 0;
}

int32_t GetCubeMapWorkSize(const CubeMapCore* cubeMap)
{
    const char* op = "GetCubeMapWorkSize";
    if (!ValidateCubeMapCore(cubeMap, false, op))
        return -1;
    // In 64 bits: a face size beyond 2^16 or a large extra count must give -1,
    // not a wrapped small size.
    const int64_t face = cubeMap->faceSize;
    // Faces too small for a whole group still get one: face size 1 gives 1 / 4 = 0, raised to 1.
    // Face size 16 gives 64 groups and 6144 bytes.
    const int64_t groups = std::max<int64_t>(face * face / 4, 1);
    int64_t size = 96 * groups;
    if (cubeMap->cubeBlock.data)
    {
        // The block is rounded up to whole 8-byte words, then to 16 bytes so the extra records
        // start on a multiple of 16 within this part. A 100-byte block takes 13 words, 104 bytes,
        // rounded to 112.
        const int64_t coreWords = (int64_t(cubeMap->cubeBlock.byteSize) + 7) / 8;
        size += (8 * coreWords + 15) / 16 * 16 + 16 * int64_t(cubeMap->extraCount);
    }
    return FitSize(size, op);
}

int32_t GetCubeMapNodeCount(const CubeMapCore* cubeMap)
{
    const char* op = "GetCubeMapNodeCount";
    if (!CheckCubeMapIndex(cubeMap, op))
        return -1;
    return FitSize(CubeMapNodes(*cubeMap), op);
}

int32_t GetReferencedSystemCount(const CubeMapCore* cubeMap)
{
    const char* op = "GetReferencedSystemCount";
    if (!CheckCubeMapIndex(cubeMap, op))
        return -1;
    return FitSize(CubeMapIndexWord(*cubeMap, cube_map_index::kReferencedSystemCountOffset), op);
}

SystemId* GetReferencedSystemId(SystemId* out, const CubeMapCore* cubeMap, int32_t i)
{
    const char* op = "GetReferencedSystemId";
    *out = InvalidSystemId;
    if (!CheckCubeMapIndex(cubeMap, op))
        return out;
    const uint32_t count = CubeMapIndexWord(*cubeMap, cube_map_index::kReferencedSystemCountOffset);
    // The sign is tested first, since a negative i cast to unsigned would become a large index.
    // With a count of 0 every i is refused.
    if (i < 0 || uint32_t(i) >= count)
    {
        LightingReport(ReportSeverity::Error, "%s: the referenced system index %d is outside 0 .. %lld", op, i,
                       (long long)count - 1);
        return out;
    }
    const uint64_t texels = CubeMapIndexWord(*cubeMap, cube_map_index::kTexelRecordCountOffset);
    // The ids follow the header, the node records and the padded texel records. With 10 nodes, 5
    // texel records and i = 2 this is 80 + 160 + 4 * 8 + 32 = 304, so the block must hold at least
    // 320 bytes.
    const uint64_t at = cube_map_index::kHeaderBytes + cube_map_index::kNodeRecordBytes * uint64_t(CubeMapNodes(*cubeMap)) +
                        cube_map_index::kTexelRecordBytes * ((texels + 3) & ~uint64_t(3)) + 16 * uint64_t(i);
    // The index check vouches for the header alone, so the counts in it may describe arrays longer
    // than the block.
    if (at + 16 > uint64_t(cubeMap->indexBlock.byteSize))
    {
        LightingReport(ReportSeverity::Error, "%s: the id of referenced system %d lies beyond the index block", op,
                       i);
        return out;
    }
    std::memcpy(out, static_cast<const uint8_t*>(cubeMap->indexBlock.data) + at, 16);
    return out;
}

uint8_t* ClearNodeBytes(uint8_t* bytes, const CubeMapCore* cubeMap)
{
    int32_t count = 0;
    if (!CubeMapNodeBytes(cubeMap, bytes, "bytes", "ClearNodeBytes", &count))
        return nullptr;
    std::memset(bytes, 0, size_t(count));
    return bytes;
}

bool FillNodeBytes(const CubeMapCore* cubeMap, uint8_t* bytes, float value)
{
    int32_t count = 0;
    if (!CubeMapNodeBytes(cubeMap, bytes, "bytes", "FillNodeBytes", &count))
        return false;
    // Written so that NaN takes the lower bound.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    // The cast truncates: a value of 0.5 gives 127.5 and stores 127.
    std::memset(bytes, int(uint8_t(clamped * 255.0f)), size_t(count));
    return true;
}

LightingBuffer* CreateNodeValueBuffer(void* memory, const CubeMapCore* cubeMap, int32_t precision)
{
    int32_t count = 0;
    if (!CubeMapNodeBytes(cubeMap, memory, "memory", "CreateNodeValueBuffer", &count))
        return nullptr;
    // No size is passed in, so the caller must provide room for one entry per node at this
    // precision.
    return InitValueBuffer(memory, cubeMap->id, count, precision);
}

int32_t GetCubeMapInputCount(const CubeMapCore* cubeMap)
{
    if (!ValidateCubeMapCore(cubeMap, false, "GetCubeMapInputCount"))
        return -1;
    return GetInputCount(&cubeMap->cubeBlock);
}

SystemId* GetCubeMapInputId(SystemId* out, const CubeMapCore* cubeMap, int32_t i)
{
    *out = InvalidSystemId;
    if (!ValidateCubeMapCore(cubeMap, false, "GetCubeMapInputId"))
        return out;
    if (cubeMap->cubeBlock.data)
        ReadBlockInputId(i, cubeMap->cubeBlock, out);
    return out;
}

// When UpdateInputHashWithPointers gives false, matchOutput is left untouched and still has to
// hold the earlier matches. A changeState therefore belongs with the one matchOutput array it was
// used to fill. The result is true on both paths and does not tell whether a match ran.
bool AssignCubeMapInputs(uint32_t* changeState, const CubeMapCore* cubeMap, LightingBuffer* const* candidates,
                         int32_t candidateCount, LightingBuffer** matchOutput)
{
    if (!UpdateInputHashWithPointers(candidates, candidateCount, changeState))
        return true;
    MatchCubeMapInputs(GetCubeMapInputCount(cubeMap), candidateCount, candidates, matchOutput, cubeMap);
    return true;
}

bool AssignCubeMapInputsValidated(uint32_t* changeState, const CubeMapCore* cubeMap,
                                  LightingBuffer* const* candidates, int32_t candidateCount,
                                  LightingBuffer** matchOutput)
{
    const char* op = "AssignCubeMapInputs";
    // The checks stop at the first refusal. Null candidates are accepted with a count of 0, where
    // the matching loop never reads them; matchOutput and changeState are required in any case.
    if (!ValidateCubeMapCore(cubeMap, false, op) ||
        (candidateCount != 0 && !ValidatePointerArgument(candidates, "candidates", op)) ||
        !ValidatePointerArgument(matchOutput, "matchOutput", op) ||
        !ValidatePointerArgument(changeState, "changeState", op))
        return false;
    return AssignCubeMapInputs(changeState, cubeMap, candidates, candidateCount, matchOutput);
}

MaterialColourHeader* CreateMaterialColours(const MaterialData* material, void* memory)
{
    if (!ValidateMaterialData(material, false, "CreateMaterialColours"))
        return nullptr;
    // A material without a core block, or null memory, gives null with no report from here.
    if (!material->core.data || !memory)
        return nullptr;
    return InitMaterialColours(*material, memory);
}
