/*
 * Reads stored lighting objects from a stream, checks them and frees them again. One template
 * handles four object types: it tests magic and version, overlays the header on a new object,
 * loads or skips the blocks in file order, then converts and checks the result before handing it
 * out. The overloads of BlockSlots, ConvertReadHeader, ConvertReadObject, CheckReadObject and
 * KernelChecksPass supply what differs by type. Raw blobs, instance cube maps and value grids have
 * readers of their own further down. A reader that returns a pointer gives null on failure after
 * freeing what it had built; on success the caller owns the result and passes it to the matching
 * free function.
 */
#include "lighting/integration/LightingDataReaders.h"

#include "core/text/TextUtilities.h"
#include "lighting/kernels/ConstantEmission.h"
#include "lighting/kernels/CubeMapQueries.h"
#include "lighting/kernels/DirectionalVisibility.h"
#include "lighting/kernels/EntryDataQueries.h"
#include "lighting/kernels/GatherDataChecks.h"
#include "lighting/kernels/GatherRecords.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/kernels/SolveEntryPoints.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/data/LightingDataByteOrder.h"
#include "lighting/runtime/data/InstanceCubeMapFile.h"
#include "lighting/runtime/data/LightingBlockMagics.h"
#include "lighting/runtime/data/LightingDataChecks.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/data/SystemInputBlocks.h"

#include <cstring>
#include <new>

namespace lighting_data_readers
{
constexpr const char* kObjectLabel = "LightingData";
constexpr const char* kBlobLabel = "LightingRawBlob";
constexpr int32_t kErrorSeverity = 16;
constexpr int32_t kWarningSeverity = 8;
// Lies above the low eight bits that ReadStoredObject keeps of a selection, so a caller can
// neither set nor clear it.
constexpr uint32_t kAlwaysLoaded = 0x100;

// The blocks of each stored object in file order, with the selection bit that
// loads each (kAlwaysLoaded: read whatever the selection).
struct BlockSlot
{
    DataBlockRef* block;
    uint32_t bit;
};

// Fills the caller's array and returns how many slots are in use. The order must be the file's,
// since ReadStoredObject walks the stream by it. FreeObject uses the same list, so a block left
// out here would be neither read nor released.
inline int BlockSlots(SystemInputData& o, BlockSlot* slots)
{
    slots[0] = {&o.core, kAlwaysLoaded};
    slots[1] = {&o.extra, 0x02};
    slots[2] = {&o.thirdBlock, 0x08};
    slots[3] = {&o.fourthBlock, 0x10};
    return 4;
}
inline int BlockSlots(RadiosityCore& o, BlockSlot* slots)
{
    slots[0] = {&o.radiosityBlock, kAlwaysLoaded};
    slots[1] = {&o.samplingBlock, 0x04};
    slots[2] = {&o.texelMap, 0x01};
    return 3;
}
// No slot here is kAlwaysLoaded: a selection of 0 yields a probe set with its header and no loaded
// blocks. The bits do not ascend because the slots follow the file, not the bit values. This is
// the longest list, and the five-element arrays of the callers are sized for it; a sixth block
// means enlarging them too.
inline int BlockSlots(ProbeSetCore& o, BlockSlot* slots)
{
    slots[0] = {&o.probeData, 0x01};
    slots[1] = {&o.solveTable, 0x08};
    slots[2] = {&o.compressedData, 0x02};
    slots[3] = {&o.visibility, 0x04};
    slots[4] = {&o.fifthBlock, 0x10};
    return 5;
}
inline int BlockSlots(MaterialData& o, BlockSlot* slots)
{
    slots[0] = {&o.core, kAlwaysLoaded};
    slots[1] = {&o.extension, kAlwaysLoaded};
    return 2;
}

// Accepts null and objects that were only partly read, so the failure paths can call it at
// whatever point they stop.
template <class Object> void FreeObject(Object* object)
{
    if (!object)
        return;
    // The slots hold pointers into the object, so the blocks are released while it is still alive,
    // whether or not they were loaded.
    BlockSlot slots[5];
    const int count = BlockSlots(*object, slots);
    for (int i = 0; i < count; ++i)
        slots[i].block->Release();
    // The object was built with placement new in runtime memory, so its destructor is called by
    // hand and the memory is returned separately.
    object->~Object();
    LightingRuntimeFree(object, __FILE__, __LINE__, kObjectLabel);
}

// The header conversion right after the header, the object's after its last
// block; the files hold the machine's order, so the readers pass mode 0.
inline void ConvertReadHeader(SystemInputData& o)
{
    ConvertSystemInputHeader(kSwapNone, o);
}
inline void ConvertReadHeader(RadiosityCore& o)
{
    ConvertRadiosityCoreHeader(kSwapNone, o);
}
inline void ConvertReadHeader(ProbeSetCore& o)
{
    ConvertProbeSetHeader(kSwapNone, o);
}
// Material data needs no header conversion; the empty overload exists so that the template can
// make the same call for all four types.
inline void ConvertReadHeader(MaterialData&)
{
}
inline bool ConvertReadObject(SystemInputData& o)
{
    return ConvertSystemInputData(kSwapNone, o);
}
inline bool ConvertReadObject(RadiosityCore& o)
{
    return ConvertRadiosityCore(kSwapNone, o);
}
inline bool ConvertReadObject(ProbeSetCore& o)
{
    return ConvertProbeSetCore(kSwapNone, o);
}
inline bool ConvertReadObject(MaterialData& o)
{
    return ConvertMaterialData(kSwapNone, o);
}

// The result is tested as a condition by ReadStoredObject: a set fault refuses the object, and its
// what and block texts go into the report.
inline LightingStructureFault CheckReadObject(const SystemInputData& o)
{
    return CheckSystemInputStructure(o);
}
inline LightingStructureFault CheckReadObject(const RadiosityCore& o)
{
    return CheckRadiosityStructure(o);
}
inline LightingStructureFault CheckReadObject(const MaterialData& o)
{
    return CheckMaterialStructure(o);
}
inline LightingStructureFault CheckReadObject(const ProbeSetCore& o)
{
    return CheckProbeSetStructure(o);
}

// What the kernels read of a probe set: its entry count, coefficients per
// channel and entry-data word, the primary section when it is one (type 5)
// and the alternative one (layouts 17 and 18).
inline LightingDataSection KernelSection(const DataBlockRef& block)
{
    return {static_cast<uint8_t*>(block.data), block.byteSize, block.blockType, block.variant};
}

// The kernels' own checks, which report for themselves; other objects have
// none.
inline bool KernelChecksPass(const ProbeSetCore& o)
{
    // The braces zero the whole structure, so the primary section stays empty when the probe data
    // is of another block type, and skipped blocks pass on whatever their empty references hold.
    LightingDataV30Sections sections{};
    sections.entryCount = o.probeCount;
    sections.coefficientsPerChannel = o.field20;
    sections.entryDataWord = o.field24;
    if (o.probeData.blockType == entry_data::kPrimaryBlockType)
        sections.a = KernelSection(o.probeData);
    sections.b = KernelSection(o.solveTable);
    sections.c = KernelSection(o.compressedData);
    sections.e = KernelSection(o.fifthBlock);
    return CheckLightingDataV30Sections(&sections, "ReadLightingDataV30");
}
// A system input's sampling data and instance table (whichever of its third
// and fourth blocks carry their types), whose offsets, indices, groups and key
// count the input kernels follow without bounds. Blocks of other types are
// the structure checks' alone.
inline bool KernelChecksPass(const SystemInputData& o)
{
    // Either pointer may be null when no block carries the type; that part is then not checked and
    // does not count as damage.
    const DataBlockRef* sampling = InputSamplingBlock(o);
    const DataBlockRef* instances = InputInstanceTableBlock(o);
    const char* damaged = nullptr;
    // The instance table is looked at only if the sampling data passed, so one report names one
    // culprit, the sampling data first.
    if (sampling && !CheckInputSamplingData(sampling->data, uint32_t(sampling->byteSize), nullptr))
        damaged = "sampling data";
    else if (instances && !CheckSystemInstanceTable(instances->data, uint32_t(instances->byteSize)))
        damaged = "instance table";
    if (!damaged)
        return true;
    LightingReport(kErrorSeverity, "Lighting data file (version %d) is damaged: its %s leads outside it",
                   int(SystemInputData::kVersion), damaged);
    return false;
}
// Chosen for radiosity and material data. For the other two types the plain overloads above win,
// because a non-template function is preferred when both match equally well. A new type lands here
// silently unless it gets an overload.
template <class Object> bool KernelChecksPass(const Object&)
{
    return true;
}

// Returns a null of the object's type, so that a caller can report, free and leave in one return
// statement.
template <class Object> Object* Damaged(Object* object, int32_t version)
{
    LightingReport(kErrorSeverity, "Lighting data file (version %d) is damaged or cut short", int(version));
    FreeObject(object);
    return nullptr;
}

// zeroTail: the material data's form, which never tests the stream; a cut
// file is kept with zeros for what is missing.
template <class Object>
Object* ReadStoredObject(LightingReadStream& stream, uint32_t selection, bool zeroTail)
{
    // The results of these two reads are not tested; the variables start at zero, and whatever
    // they hold afterwards has to pass the comparisons below.
    uint32_t magic = 0;
    int32_t version = 0;
    stream.Read(&magic, 4, 1);
    stream.Read(&version, 4, 1);
    if (magic != LightingDataMagic)
    {
        LightingReport(kErrorSeverity, "Lighting data file has a wrong magic (0x%08x, expected 0x%08x)",
                       unsigned(magic), unsigned(LightingDataMagic));
        return nullptr;
    }
    // Another version gives null without a report, unlike a wrong magic.
    if (version != Object::kVersion)
        return nullptr;

    void* memory = LightingRuntimeAllocate(uint32_t(sizeof(Object)), Object::kAlignment, __FILE__, __LINE__,
                                           kObjectLabel);
    if (!memory)
        return nullptr;
    // Constructed before the header is copied in, since the constructor would otherwise overwrite
    // header fields. It also puts the block references into their initial state, which FreeObject
    // relies on if reading stops early.
    Object* object = new (memory) Object();

    // Read through a zeroed buffer, so a cut header leaves zeros in the missing bytes. The copy
    // covers the object's first kHeaderBytes bytes, so the members there must keep the file's
    // header layout: reordering them or adding one among them breaks reading.
    uint8_t header[Object::kHeaderBytes] = {};
    const uint32_t headerRead = stream.Read(header, 1, Object::kHeaderBytes);
    std::memcpy(static_cast<void*>(object), header, Object::kHeaderBytes);
    bool cut = headerRead != Object::kHeaderBytes;
    if (cut && !zeroTail)
        return Damaged(object, version);
    ConvertReadHeader(*object);

    BlockSlot slots[5];
    const int count = BlockSlots(*object, slots);
    // Example for radiosity data with selection 0x06: wanted becomes 0x106, so the radiosity block
    // (0x100) and the sampling block (0x04) are loaded while the texel map (0x01) is skipped.
    const uint32_t wanted = (selection & 0xFFu) | kAlwaysLoaded;
    for (int i = 0; i < count; ++i)
    {
        const bool load = (slots[i].bit & wanted) != 0;
        // An unwanted block must still be passed over in the stream, because the next one starts
        // right behind it. Its slot in the object stays as constructed.
        const BlockReadResult result =
            load ? slots[i].block->Read(stream, zeroTail) : DataBlockRef::Skip(stream);
        switch (result)
        {
        case BlockReadResult::Complete:
            break;
        // With zeroTail the loop goes on after a short block, so the later blocks are still
        // visited and come out short as well. Without it the first short block ends the read.
        case BlockReadResult::Short:
            if (!zeroTail)
                return Damaged(object, version);
            cut = true;
            break;
        // Refused even with zeroTail: that flag forgives missing bytes, not wrong ones.
        case BlockReadResult::Damaged:
            return Damaged(object, version);
        // Running out of memory is no fault of the file, so nothing is reported as damaged here.
        case BlockReadResult::NoMemory:
            FreeObject(object);
            return nullptr;
        }
    }
    // A last look at the stream before the contents are used; the zeroTail form leaves it out
    // because a cut file is acceptable there.
    if (!zeroTail && !stream.IsGood())
        return Damaged(object, version);
    // Every count, offset and index the kernels follow must stay inside its
    // block: a refused object is dropped like a failed stream.
    if (!ConvertReadObject(*object))
    {
        FreeObject(object);
        return nullptr;
    }
    // Runs after the conversion, so it sees the data in its final form, and before the kernel
    // checks, which look deeper into some of the blocks.
    if (const LightingStructureFault fault = CheckReadObject(*object))
    {
        LightingReport(kErrorSeverity,
                       "Lighting data file (version %d) is damaged: the %s of its %s leads outside it",
                       int(version), fault.what, fault.block);
        FreeObject(object);
        return nullptr;
    }
    if (!KernelChecksPass(*object))
    {
        FreeObject(object);
        return nullptr;
    }
    // Only the zeroTail form gets here with cut set, as the strict form has returned by then. The
    // warning waits until the checks have passed, so a refused object does not also get it. If the
    // header itself was cut, the id printed may be partly zeros.
    if (cut)
    {
        const String id = BytesToHexString(reinterpret_cast<const uint8_t*>(&object->id), sizeof(SystemId));
        LightingReport(kWarningSeverity,
                       "Lighting data file of %s (version %d) is cut short; the missing bytes read as zero",
                       id.c_str(), int(version));
    }
    return object;
}
} // namespace lighting_data_readers

SystemInputData* ReadLightingDataV16(LightingReadStream& stream, uint32_t selection)
{
    return lighting_data_readers::ReadStoredObject<SystemInputData>(stream, selection, false);
}
RadiosityCore* ReadLightingDataV37(LightingReadStream& stream, uint32_t selection)
{
    return lighting_data_readers::ReadStoredObject<RadiosityCore>(stream, selection, false);
}
ProbeSetCore* ReadLightingDataV30(LightingReadStream& stream, uint32_t selection)
{
    return lighting_data_readers::ReadStoredObject<ProbeSetCore>(stream, selection, false);
}
MaterialData* ReadLightingDataV12(LightingReadStream& stream)
{
    // Selection 0 still loads everything, since both material blocks are marked kAlwaysLoaded.
    return lighting_data_readers::ReadStoredObject<MaterialData>(stream, 0, true);
}

SystemInputData* LoadLightingDataV16(LightingReadStream& stream)
{
    return ReadLightingDataV16(stream, 0xFFFFFFFFu);
}
RadiosityCore* LoadLightingDataV37(LightingReadStream& stream)
{
    // Uses a named selection instead of all bits, so which radiosity blocks arrive depends on that
    // constant.
    return ReadLightingDataV37(stream, kLoadRadiositySelection);
}
ProbeSetCore* LoadLightingDataV30(LightingReadStream& stream)
{
    return ReadLightingDataV30(stream, 0xFFFFFFFFu);
}
MaterialData* LoadLightingDataV12(LightingReadStream& stream)
{
    return ReadLightingDataV12(stream);
}

void FreeLightingData(SystemInputData* object)
{
    lighting_data_readers::FreeObject(object);
}
void FreeLightingData(RadiosityCore* object)
{
    lighting_data_readers::FreeObject(object);
}
void FreeLightingData(ProbeSetCore* object)
{
    lighting_data_readers::FreeObject(object);
}
void FreeLightingData(MaterialData* object)
{
    lighting_data_readers::FreeObject(object);
}

// The format is a 32-bit size followed by that many bytes, with no magic or version. The result is
// one allocation, freed with FreeLightingRawBlob.
LightingRawBlob* ReadLightingRawBlob(LightingReadStream& stream)
{
    uint32_t size = 0;
    // The size is tested before anything is allocated: it may not exceed what the stream still
    // holds, and adding the slack may not wrap around 32 bits, which would give a buffer smaller
    // than the data read into it.
    if (stream.Read(&size, 4, 1) != 1 || size > stream.BytesLeft() ||
        size > UINT32_MAX - DataBlockRef::kPayloadSlack)
        return nullptr;
    auto* blob = static_cast<LightingRawBlob*>(LightingRuntimeAllocate(
        size + DataBlockRef::kPayloadSlack, 16, __FILE__, __LINE__, lighting_data_readers::kBlobLabel));
    if (!blob)
        return nullptr;
    const uint32_t got = stream.Read(blob, 1, size);
    // Clears the slack behind the payload along with any bytes that did not arrive. After a full
    // read of 100 bytes, only the slack from offset 100 on is cleared.
    std::memset(blob + got, 0, size - got + DataBlockRef::kPayloadSlack);
    if (got != size || !stream.IsGood())
    {
        FreeLightingRawBlob(blob);
        return nullptr;
    }
    // The blob is a directional visibility block, read in place by the
    // lookups: its tables must lie inside it (the check reports).
    if (!ConvertRawLightingBlob(kSwapNone, blob, size) ||
        !CheckDirectionalVisibilityData(blob, size, "ReadLightingRawBlob"))
    {
        FreeLightingRawBlob(blob);
        return nullptr;
    }
    return blob;
}

LightingRawBlob* LoadLightingRawBlob(LightingReadStream& stream)
{
    return ReadLightingRawBlob(stream);
}

void FreeLightingRawBlob(LightingRawBlob* blob)
{
    LightingRuntimeFree(blob, __FILE__, __LINE__, lighting_data_readers::kBlobLabel);
}

namespace lighting_data_readers
{
constexpr const char* kCubeMapLabel = "InstanceCubeMap";
constexpr uint16_t kCubeBlockType = 10;
constexpr uint16_t kIndexBlockType = 11;
// The index block's records start behind this many bytes; the size sum in ReadInstanceCubeMap
// begins with it.
constexpr uint32_t kIndexHeaderBytes = 80;

// Takes ownership of the map, which may be null when nothing has been allocated yet, and returns
// null so that callers can return its result directly.
CubeMapCore* RefuseCubeMap(CubeMapCore* cubeMap, const char* reason)
{
    LightingReport(kErrorSeverity, "Instance cube map file (version %d) is damaged: %s",
                   int(kInstanceCubeMapFileVersion), reason);
    FreeInstanceCubeMap(cubeMap);
    return nullptr;
}

// Reads one of the map's blocks; false, the map freed, when the block is cut
// short or of a negative size (refused with the reason) or finds no memory.
bool ReadCubeMapBlock(CubeMapCore* cubeMap, DataBlockRef& block, LightingReadStream& stream,
                      const char* reason)
{
    switch (block.Read(stream))
    {
    case BlockReadResult::Complete:
        return true;
    case BlockReadResult::NoMemory:
        FreeInstanceCubeMap(cubeMap);
        return false;
    // Covers both the short and the damaged result; a cube map has no zero-filled form as material
    // data does.
    default:
        RefuseCubeMap(cubeMap, reason);
        return false;
    }
}
} // namespace lighting_data_readers

// Reads magic, version, id, face size, extra count, a cube block and an optional index block, and
// requires the stream to end there. The tests are ordered so that a value is checked before a
// later step relies on it.
CubeMapCore* ReadInstanceCubeMap(LightingReadStream& stream)
{
    using namespace lighting_data_readers;
    uint32_t magic = 0;
    int32_t version = 0;
    // No map exists yet, so these first refusals pass null.
    if (stream.Read(&magic, 4, 1) != 1 || stream.Read(&version, 4, 1) != 1)
        return RefuseCubeMap(nullptr, "it is cut short");
    if (magic != LightingDataMagic)
        return RefuseCubeMap(nullptr, "it has a wrong magic");
    if (version != kInstanceCubeMapFileVersion)
        return RefuseCubeMap(nullptr, "it is of another version");
    void* memory =
        LightingRuntimeAllocate(uint32_t(sizeof(CubeMapCore)), 16, __FILE__, __LINE__, kCubeMapLabel);
    if (!memory)
        return nullptr;
    CubeMapCore* cubeMap = new (memory) CubeMapCore();
    if (stream.Read(&cubeMap->id, 1, 16) != 16 || stream.Read(&cubeMap->faceSize, 4, 1) != 1 ||
        stream.Read(&cubeMap->extraCount, 4, 1) != 1)
        return RefuseCubeMap(cubeMap, "it is cut short");
    const int32_t face = cubeMap->faceSize;
    // A power of two shares no bits with the number below it: 64 & 63 is 0, while 48 & 47 is 32
    // and is refused. Zero would pass that bit test, so the lower bound is needed as well.
    if (face < 1 || face > kInstanceCubeMapLargestFace || (face & (face - 1)) != 0)
        return RefuseCubeMap(cubeMap, "its face size is no power of two up to the largest");
    if (cubeMap->extraCount < 0)
        return RefuseCubeMap(cubeMap, "its count of extra records is negative");
    // On false the map has already been freed, so the only thing left to do is return; touching or
    // freeing cubeMap again would be a use after free.
    if (!ReadCubeMapBlock(cubeMap, cubeMap->cubeBlock, stream,
                          "its cube block is cut short or of a negative size"))
        return nullptr;
    const DataBlockRef& cube = cubeMap->cubeBlock;
    // The minimum size makes room for the header words read next and for the header copied further
    // down. The cast keeps the comparison signed, so a negative byteSize fails it instead of
    // turning into a huge unsigned value.
    if (!cube.data || cube.blockType != kCubeBlockType || cube.byteSize < int32_t(sizeof(GatherDataHeader)))
        return RefuseCubeMap(cubeMap, "it has no cube block of type 10");
    if (ReadBlockWord(cube.data, 0) != kCubeMapBlockMagic || ReadBlockWord(cube.data, 4) != kCubeMapBlockVersion)
        return RefuseCubeMap(cubeMap, "its cube block does not start with its magic and version");
    // The face size is stored twice, in the file header and at byte 16 of the block; they must
    // agree because the faces are sized from one and the records belong to the other.
    if (int32_t(ReadBlockWord(cube.data, 16)) != face)
        return RefuseCubeMap(cubeMap, "its cube block is of another face size");
    // Bounded before the count goes into InputSlotBytes below. The word is unsigned, so a negative
    // count would show up as a very large one and be refused.
    if (ReadBlockWord(cube.data, 12) > kInstanceCubeMapLargestInputCount)
        return RefuseCubeMap(cubeMap, "its cube block lists more inputs than its solve matches");
    // The solve follows the records without bounds: they must lie inside.
    int32_t samples = 0;
    // Also fills samples, which the work space test below needs.
    if (!CheckCubemapGatherData(cube.data, size_t(cube.byteSize), "ReadInstanceCubeMap", &samples))
    {
        // The check has said what leads outside.
        FreeInstanceCubeMap(cubeMap);
        return nullptr;
    }
    // The solve's work space is sized from the cube map; its gather takes 16
    // bytes a sample of a record behind the matched inputs.
    const uint64_t needed = solve_entry::InputSlotBytes(ReadBlockWord(cube.data, 12)) + 16ull * uint64_t(samples);
    const int32_t work = GetCubeMapWorkSize(cubeMap);
    // The sign is tested first, because a negative work size cast to unsigned would look like
    // ample space.
    if (work < 0 || needed > uint64_t(work))
        return RefuseCubeMap(cubeMap, "its cube block gathers more samples than its solve's work space holds");
    // The faces are made, cleared and solved at the size the file claims:
    // its records must list a texel for each of them, so that a few bytes
    // cannot claim faces of many megabytes. The check above has put the
    // records inside the block.
    GatherDataHeader header;
    // Header and records are copied out instead of being read through cast pointers, so their
    // place in the block need not suit their alignment. The records follow the header directly.
    std::memcpy(&header, cube.data, sizeof header);
    uint64_t listed = 0;
    for (int32_t r = 0; r < header.recordCount; ++r)
    {
        GatherRecord record;
        std::memcpy(&record, static_cast<const uint8_t*>(cube.data) + sizeof header + sizeof record * size_t(r),
                    sizeof record);
        listed += record.texelCount;
    }
    // Six square faces: a face size of 64 needs at least 6 * 64 * 64 = 24576 listed texels.
    if (listed < 6ull * uint64_t(face) * uint64_t(face))
        return RefuseCubeMap(cubeMap, "its cube block's texel records do not cover its faces");
    // The index block is optional, and bytes remaining in the stream are the only sign of it.
    // Without them indexBlock stays as constructed.
    if (stream.BytesLeft() > 0)
    {
        if (!ReadCubeMapBlock(cubeMap, cubeMap->indexBlock, stream,
                              "its index block is cut short or of a negative size"))
            return nullptr;
        const DataBlockRef& index = cubeMap->indexBlock;
        if (!index.data || index.blockType != kIndexBlockType || index.byteSize < int32_t(kIndexHeaderBytes) ||
            ReadBlockWord(index.data, 32) != kCubeMapIndexMagic)
            return RefuseCubeMap(cubeMap, "its index block is not one of type 11 with its magic");
        // The referenced ids come last: every record before them must fit.
        const uint64_t texels = ReadBlockWord(index.data, 52);
        // The sum adds the header, 16 bytes for each unit of word 48, four bytes a texel with the
        // texel count rounded up to a multiple of four, and 16 bytes for each referenced id (word
        // 44). With 3, 5 and 2 of them: 80 + 48 + 4 * 8 + 32 = 192 bytes. The 64-bit arithmetic
        // keeps large counts from wrapping below the block's size.
        const uint64_t end = kIndexHeaderBytes + 16ull * ReadBlockWord(index.data, 48) +
                             4ull * ((texels + 3) & ~uint64_t(3)) + 16ull * ReadBlockWord(index.data, 44);
        if (end > uint64_t(index.byteSize))
            return RefuseCubeMap(cubeMap, "its index block's records lead outside it");
    }
    uint8_t extra = 0;
    // Asking for one more byte must yield nothing, which proves the end of the stream. The
    // finished map then goes through the general validation, and failing either test refuses it.
    if (stream.Read(&extra, 1, 1) != 0 || !ValidateCubeMapCore(cubeMap, false, "ReadInstanceCubeMap"))
        return RefuseCubeMap(cubeMap, "bytes follow its blocks");
    return cubeMap;
}

// Accepts null and half-read maps, as the refusals above need. The blocks are released before the
// destructor runs, and the map's own memory goes last.
void FreeInstanceCubeMap(CubeMapCore* cubeMap)
{
    if (!cubeMap)
        return;
    cubeMap->cubeBlock.Release();
    cubeMap->indexBlock.Release();
    cubeMap->~CubeMapCore();
    LightingRuntimeFree(cubeMap, __FILE__, __LINE__, lighting_data_readers::kCubeMapLabel);
}

// Makes a grid of four-byte cells. If a side is zero or negative the grid is still returned, with
// those sides and no cell data, so a caller must not take a non-null grid to mean non-null data.
// The new cells are not cleared here.
ValueGrid* ValueGrid::Create(int32_t width, int32_t height)
{
    void* memory =
        AllocateTaggedWithFlags(uint32_t(sizeof(ValueGrid)), 16, kValueGridCategory, 0, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    ValueGrid* grid = new (memory) ValueGrid();
    grid->width = width;
    grid->height = height;
    const int64_t cells = int64_t(width) * int64_t(height);
    if (width > 0 && height > 0)
    {
        if (cells * 4 > int64_t(UINT32_MAX))
        {
            // The grid itself is already allocated, so it has to go too; Destroy copes with one
            // that has no data.
            Destroy(grid);
            return nullptr;
        }
        grid->data = static_cast<uint32_t*>(
            AllocateTaggedWithFlags(uint32_t(cells * 4), 16, kValueGridCategory, 0, __FILE__, __LINE__));
        if (!grid->data)
        {
            Destroy(grid);
            return nullptr;
        }
    }
    return grid;
}

// Fills an existing grid from two 32-bit sides, width first, followed by the cells. The grid stays
// the caller's on failure as well, and its sides may have changed by then.
bool ValueGrid::Read(ValueGrid* grid, LightingReadStream& stream)
{
    int32_t width = 0;
    int32_t height = 0;
    if (stream.Read(&width, 4, 1) != 1)
        return false;
    if (stream.Read(&height, 4, 1) != 1)
        return false;
    grid->width = width;
    grid->height = height;
    // Two negative sides multiply to a positive count of nothing.
    if (width < 0 && height < 0)
        return false;
    const int64_t cells = int64_t(width) * int64_t(height);
    // A zero side, or one negative side, means no cells follow: 0 by 7 succeeds without reading
    // further.
    if (cells <= 0)
        return true;
    // Compares the claimed cells with the bytes remaining before allocating: 1000 by 1000 needs
    // 4000000 bytes in the stream. A short file is thus refused without a large allocation.
    if (uint64_t(cells) * 4 > stream.BytesLeft())
        return false;
    // The old cells are dropped, not reused, since the new size may differ. Pointers taken to them
    // earlier are invalid from here on.
    if (grid->data)
        FreeTagged(grid->data, kValueGridCategory);
    grid->data = static_cast<uint32_t*>(
        AllocateTaggedWithFlags(uint32_t(cells * 4), 16, kValueGridCategory, 0, __FILE__, __LINE__));
    if (!grid->data)
        return false;
    // Counts whole cells, so a partial read gives false although the buffer is already attached to
    // the grid; Destroy frees it later.
    return stream.Read(grid->data, 4, uint32_t(cells)) == uint32_t(cells);
}

// Accepts null. The cells are freed before the destructor, while the grid's data pointer can still
// be read.
void ValueGrid::Destroy(ValueGrid* grid)
{
    if (!grid)
        return;
    if (grid->data)
        FreeTagged(grid->data, kValueGridCategory);
    grid->~ValueGrid();
    FreeTagged(grid, kValueGridCategory);
}
