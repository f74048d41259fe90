/*
 * Decides whether lighting data objects hold what an operation needs, testing each pointer before
 * anything behind it is read. Words inside a DataBlockRef go through ValidatedBlockWord, which is
 * bounded by byteSize, while raw records arrive as a bare pointer and are read by
 * ValidatedRecordWord with no bound. Refusals whose text needs only the operation name go through
 * RefuseValidation; those that carry further values call LightingReport themselves. No state is
 * kept between calls, so the validators can be called in any order.
 */
#include "lighting/runtime/data/LightingDataValidation.h"

#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/LightingBlockMagics.h"

#include <cstring>

namespace
{

constexpr const char* kDefaultValidatedOperation = "LightingRuntime";

// The name ends up behind a %s, which needs a real string, so null is replaced here and the
// validators can pass their operation argument on unchecked.
const char* ValidatedOperationName(const char* operation)
{
    return operation ? operation : kDefaultValidatedOperation;
}

// The u32 at offset, or nothing when the block does not hold it.
bool ValidatedBlockWord(const DataBlockRef& block, uint32_t offset, uint32_t& word)
{
    // The sign is tested before the cast, as a negative byteSize would turn into a huge unsigned
    // bound. The sum is formed in 64 bits so that an offset near the 32-bit limit can't wrap. With
    // byteSize 8, offset 4 is readable (8 > 8 is false) and offset 5 is not (9 > 8). On failure
    // word keeps its old value, which ValidateSystemInputData relies on.
    if (!block.data || block.byteSize < 0 || uint64_t(offset) + 4 > uint64_t(block.byteSize))
        return false;
    // Copied rather than dereferenced, so offset need not be a multiple of 4.
    std::memcpy(&word, static_cast<const uint8_t*>(block.data) + offset, 4);
    return true;
}

bool ValidatedBlockWordIs(const DataBlockRef& block, uint32_t offset, uint32_t expected)
{
    uint32_t word = 0;
    // The success of the read is tested first; otherwise an expected value of 0 would match the
    // initial 0 of a word that the block does not hold.
    return ValidatedBlockWord(block, offset, word) && word == expected;
}

// Nothing here limits the read: the caller must know that record is not null and has at least
// offset + 4 readable bytes.
uint32_t ValidatedRecordWord(const void* record, uint32_t offset)
{
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(record) + offset, 4);
    return word;
}

// The format must contain exactly one %s, for the operation name. The constant false lets a
// validator report and leave in a single return statement.
bool RefuseValidation(const char* format, const char* operation)
{
    LightingReport(ReportSeverity::Error, format, ValidatedOperationName(operation));
    return false;
}

// The probe-set blocks with a magic and a version: data, type, magic, version.
bool ValidateProbeSetBlock(const DataBlockRef& block, uint16_t type, const char* member, const char* operation)
{
    const char* name = ValidatedOperationName(operation);
    if (!block.data)
    {
        LightingReport(ReportSeverity::Error, "%s: the probe set has no %s block", name, member);
        return false;
    }
    // The type is compared before the payload is read, so a block of another kind is reported by
    // its type and not as a missing magic.
    if (block.blockType != type)
    {
        LightingReport(ReportSeverity::Error, "%s: the probe set's %s block has type %u, not %u", name, member,
                       unsigned(block.blockType), unsigned(type));
        return false;
    }
    if (!ValidatedBlockWordIs(block, 0, kProbeSetBlockMagic))
    {
        LightingReport(ReportSeverity::Error, "%s: the probe set's %s block does not start with its magic", name,
                       member);
        return false;
    }
    // Together with the magic this requires at least 8 payload bytes; a block of 4 to 7 bytes gets
    // past the magic test and is refused here.
    if (!ValidatedBlockWordIs(block, 4, kProbeSetBlockVersion))
    {
        LightingReport(ReportSeverity::Error, "%s: the probe set's %s block is not of version %u", name, member,
                       unsigned(kProbeSetBlockVersion));
        return false;
    }
    return true;
}

} // namespace

bool ValidatePointerArgument(const void* pointer, const char* argumentName, const char* operation)
{
    if (pointer)
        return true;
    // The argument name is replaced when null for the same reason as the operation name, as both
    // are printed with %s.
    LightingReport(ReportSeverity::Error, "%s: the argument %s is null", ValidatedOperationName(operation),
                   argumentName ? argumentName : "(unnamed)");
    return false;
}

bool ValidateSystemInputData(const SystemInputData* object, bool requireExtra, const char* operation)
{
    if (!object)
        return RefuseValidation("%s: the system input data is null", operation);
    if (!object->core.data)
        return RefuseValidation("%s: the system input data has no core block", operation);
    if (object->core.blockType != 4)
        return RefuseValidation("%s: the system input data's core block is not of type 4", operation);
    // With the magic at byte 32, a core block shorter than 36 bytes is refused here too.
    if (!ValidatedBlockWordIs(object->core, 32, kInputCoreMagic))
        return RefuseValidation("%s: the system input data's core block lacks its magic at byte 32", operation);
    // Callers that don't need the extra block stop here, so a missing or malformed one does not
    // fail them.
    if (!requireExtra)
        return true;
    const DataBlockRef& extra = object->extra;
    if (!extra.data || extra.byteSize == 0)
        return RefuseValidation("%s: the system input data has no extra block", operation);
    if (extra.blockType != 15)
        return RefuseValidation("%s: the system input data's extra block is not of type 15", operation);
    if (!ValidatedBlockWordIs(extra, 0, kInputExtraMagic))
        return RefuseValidation("%s: the system input data's extra block does not start with its magic", operation);
    if (!ValidatedBlockWordIs(extra, 4, kInputExtraVersion))
        return RefuseValidation("%s: the system input data's extra block is not of version 1", operation);
    // In 64 bits: large counts must not wrap into a size the block holds.
    uint32_t w[6] = {};
    // The results are ignored on purpose: a count the block does not hold stays 0. The sum below
    // still includes 6 words, or 24 bytes, so a block too short to hold all four counts is refused
    // by the size test.
    for (uint32_t k = 2; k < 6; ++k)
        ValidatedBlockWord(extra, 4 * k, w[k]);
    // The size is counted in 4-byte words and then multiplied by 4. With w[2] = 10, w[3] = 4, w[4]
    // = 20 and w[5] = 2 it is 4 * (6 + 6 + 100 + 20 + 4) = 544 bytes. Trailing bytes beyond that
    // are accepted, since only a shortfall is refused.
    const int64_t required = 4 * (3 * int64_t(w[5]) + 6 + 10 * int64_t(w[2]) + int64_t(w[4]) + int64_t(w[3]));
    if (required > int64_t(extra.byteSize))
    {
        LightingReport(ReportSeverity::Error,
                       "%s: the system input data's extra block needs %lld bytes but holds %d",
                       ValidatedOperationName(operation), static_cast<long long>(required), int(extra.byteSize));
        return false;
    }
    return true;
}

bool ValidateRadiosityCore(const RadiosityCore* object, const char* operation)
{
    if (!object)
        return RefuseValidation("%s: the radiosity data is null", operation);
    const DataBlockRef& block = object->radiosityBlock;
    if (!block.data)
        return RefuseValidation("%s: the radiosity data has no radiosity block", operation);
    if (block.blockType != 1)
        return RefuseValidation("%s: the radiosity block is not of type 1", operation);
    if (!ValidatedBlockWordIs(block, 0, kRadiosityBlockMagic))
        return RefuseValidation("%s: the radiosity block does not start with its magic", operation);
    if (!ValidatedBlockWordIs(block, 4, kRadiosityBlockVersion))
        return RefuseValidation("%s: the radiosity block is not of version 37", operation);
    uint32_t size = 0, layout = 0;
    // The word at byte 16 packs the width in its low half and the height in its high half:
    // 0x00400080 stands for 128 x 64. Comparing it and the layout word with the header catches a
    // block paired with the header of another object. The reads come first in the condition, so
    // size and layout are compared only once both were filled.
    if (!ValidatedBlockWord(block, 16, size) || !ValidatedBlockWord(block, 24, layout) || int32_t(size & 0xFFFF) != object->width ||
        int32_t(size >> 16) != object->height || int32_t(layout) != object->layoutKey)
        return RefuseValidation("%s: the radiosity block's size or layout differs from its radiosity data", operation);
    return true;
}

bool ValidateProbeSetCore(const ProbeSetCore* object, uint32_t parts, const char* operation)
{
    if (!object)
        return RefuseValidation("%s: the probe set is null", operation);
    // Each part is looked at only when its bit is set, so a block that was deliberately not loaded
    // is no error as long as the caller leaves its bit out.
    if ((parts & kProbeSetPartProbeData) && !ValidateProbeSetBlock(object->probeData, 5, "probe data", operation))
        return false;
    if ((parts & kProbeSetPartSolveTable) && !ValidateProbeSetBlock(object->solveTable, 24, "solve table", operation))
        return false;
    if (parts & kProbeSetPartCompressedData)
    {
        const DataBlockRef& block = object->compressedData;
        if (!block.data)
            return RefuseValidation("%s: the probe set has no compressed data block", operation);
        // An octree must also carry the version at byte 4, whereas a grid is accepted by its type
        // alone. An octree of another version therefore ends in the same message as an unknown
        // type.
        const bool octree = block.blockType == 17 && ValidatedBlockWordIs(block, 4, kProbeSetBlockVersion);
        if (!octree && block.blockType != 18)
            return RefuseValidation("%s: the probe set's compressed data is neither an octree of version 30 nor a grid",
                          operation);
    }
    if ((parts & kProbeSetPartFifthBlock) && !object->fifthBlock.data)
        return RefuseValidation("%s: the probe set has no fifth block", operation);
    return true;
}

bool ValidateCubeMapCore(const CubeMapCore* object, bool requireIndex, const char* operation)
{
    if (!object)
        return RefuseValidation("%s: the cube map data is null", operation);
    const DataBlockRef& cube = object->cubeBlock;
    const DataBlockRef& index = object->indexBlock;
    // One block is enough, so the tests below apply to a block only when it is present. A cube
    // block alone passes unless requireIndex is set.
    if (!cube.data && !index.data)
        return RefuseValidation("%s: the cube map data has neither a cube block nor an index block", operation);
    if (cube.data && cube.blockType != 10)
        return RefuseValidation("%s: the cube block is not of type 10", operation);
    if (index.data && index.blockType != 11)
        return RefuseValidation("%s: the cube map index block is not of type 11", operation);
    if (requireIndex && !index.data)
        return RefuseValidation("%s: the cube map data has no index block", operation);
    if (cube.data && !ValidatedBlockWordIs(cube, 0, kCubeMapBlockMagic))
        return RefuseValidation("%s: the cube block does not start with its magic", operation);
    if (cube.data && !ValidatedBlockWordIs(cube, 4, kCubeMapBlockVersion))
        return RefuseValidation("%s: the cube block is not of version 10", operation);
    if (index.data && !ValidatedBlockWordIs(index, 32, kCubeMapIndexMagic))
        return RefuseValidation("%s: the cube map index block lacks its magic at byte 32", operation);
    return true;
}

bool ValidateMaterialData(const MaterialData* object, bool requireExtension, const char* operation)
{
    if (!object)
        return RefuseValidation("%s: the material data is null", operation);
    // A default-constructed object has this id, so one whose header was never filled is refused
    // before its blocks are considered.
    if (object->id == InvalidSystemId)
        return RefuseValidation("%s: the material data has the invalid system id", operation);
    if (!object->core.data || object->core.blockType != 6)
        return RefuseValidation("%s: the material data has no core block of type 6", operation);
    // Both material blocks are judged by presence and type only; their contents are not read.
    if (requireExtension && (!object->extension.data || object->extension.blockType != 8))
        return RefuseValidation("%s: the material data has no extension block of type 8", operation);
    return true;
}

bool ValidateVisibilityData(const void* record, bool requireFormat, const char* operation)
{
    if (!record)
        return RefuseValidation("%s: the visibility data is null", operation);
    if (ValidatedRecordWord(record, 0) != kVisibilityMagic)
        return RefuseValidation("%s: the visibility data does not start with its magic", operation);
    if (ValidatedRecordWord(record, 4) != kVisibilityVersion)
        return RefuseValidation("%s: the visibility data is not of version 4", operation);
    // The format word occupies bytes 28 to 31, so the record must have 32 readable bytes when
    // requireFormat is set and 8 otherwise.
    if (requireFormat && ValidatedRecordWord(record, 28) != kVisibilityFormat)
        return RefuseValidation("%s: the visibility data is not of format 8", operation);
    return true;
}

bool ValidateVisibilityBuffer(const void* buffer, const char* operation)
{
    if (!buffer)
        return RefuseValidation("%s: the visibility buffer is null", operation);
    // The buffer must be readable up to 4 bytes past kVisibilityBufferMagicOffset, as its size is
    // not known here.
    if (ValidatedRecordWord(buffer, kVisibilityBufferMagicOffset) != kVisibilityMagic)
        return RefuseValidation("%s: the visibility buffer lacks its magic copy", operation);
    return true;
}

bool ValidateProbeSetInstance(const ProbeSetInstance* object, const char* operation)
{
    if (!object)
        return RefuseValidation("%s: the probe set instance is null", operation);
    if (!object->probeSet)
        return RefuseValidation("%s: the probe set is null", operation);
    // Either store of probes is enough, and only its presence is tested; types and versions are
    // left to ValidateProbeSetCore.
    if (!object->probeSet->probeData.data && !object->probeSet->compressedData.data)
        return RefuseValidation("%s: the probe set has neither probe data nor compressed data", operation);
    return true;
}

bool ValidateTexelSamplingData(const void* record, const char* operation)
{
    if (!record)
        return RefuseValidation("%s: the texel sampling data is null", operation);
    // Both words are read from the first 8 bytes. When both are wrong, the version is the one
    // reported.
    if (ValidatedRecordWord(record, 4) != kTexelSamplingVersion)
        return RefuseValidation("%s: the texel sampling data is not of version 2", operation);
    if (ValidatedRecordWord(record, 0) != kTexelSamplingMagic)
        return RefuseValidation("%s: the texel sampling data does not start with its magic", operation);
    return true;
}

bool IsPowerOfTwo64(uint64_t value)
{
    // Clearing the lowest set bit leaves 0 only if there was at most one: 64 & 63 is 0, but 96 &
    // 95 is 64. For 0 the subtraction wraps to all ones and the result is still 0.
    return (value & (value - 1)) == 0;
}

bool IsAligned64(int64_t address, uint64_t alignment)
{
    // The mask keeps the remainder only for a power of two: with alignment 16, address 40 leaves 8
    // and 48 leaves 0. With 12 the mask is 11, and address 12 would be called unaligned. The
    // unsigned cast keeps the low bits of a negative address.
    return (uint64_t(address) & (alignment - 1)) == 0;
}

bool HasCubeMapIndex(const CubeMapCore& cubeMap)
{
    return cubeMap.indexBlock.data != nullptr;
}
