/*
 * Drives the byte-order converters and the structure checks over whole lighting objects built in
 * memory. Each test attaches fixture blocks to an object's references, converts in one direction,
 * and compares raw bytes with the foreign and native forms the block writers supply; headers are
 * compared with a hand-listed set of reversed fields. For objects with a separate header call, the
 * block conversion runs first on the way to foreign order and the header first on the way back,
 * because the body reads header fields in machine order. Error reports gathered by the fixture's
 * base show whether a refusal was reported once and a success not at all.
 */
#include "DataBlockFixtures.h"
#include "LightingErrorReports.h"

#include "lighting/runtime/data/LightingDataByteOrder.h"
#include "lighting/runtime/data/LightingDataChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace DataBlockFixtures
{
namespace
{

// Blocks of one object, each in 16-byte aligned storage the test owns.
struct ObjectBlocks
{
    // Held by unique_ptr so that growth of the vector does not move an AlignedBlock; the data
    // pointers handed out by earlier Attach calls stay good.
    std::vector<std::unique_ptr<AlignedBlock>> storage;
    // The pointer leads back to the reference inside the tested object, so that object must stay
    // in place while this is used. The writer is a copy, taken as it was at Attach, so a patch has
    // to be made before attaching.
    std::vector<std::pair<DataBlockRef*, BlockWriter>> blocks;

    // Gives the reference a fresh copy of the writer's bytes, with size and type to match, and
    // remembers both so the Expect methods can compare later. The converters then work on the
    // copy, while the writer keeps the expected content.
    void Attach(DataBlockRef& ref, const BlockWriter& w)
    {
        storage.push_back(std::make_unique<AlignedBlock>(w.Bytes()));
        ref.data = storage.back()->Data();
        ref.byteSize = storage.back()->size;
        ref.blockType = w.type;
        blocks.emplace_back(&ref, w);
    }
    // Uses the size the reference holds now. A reference reset to {} yields an empty vector, so an
    // Expect call after such a reset would no longer match the writer.
    static std::vector<uint8_t> Bytes(const DataBlockRef& ref)
    {
        const uint8_t* p = static_cast<const uint8_t*>(ref.data);
        return std::vector<uint8_t>(p, p + ref.byteSize);
    }
    // Compares whole blocks, so bytes that must not turn are checked along with the fields that
    // must.
    void ExpectForeign() const
    {
        for (const auto& [ref, w] : blocks)
            EXPECT_EQ(Bytes(*ref), w.Foreign()) << "type " << ref->blockType;
    }
    // Serves for two claims: that a round trip restored the blocks, and that a refused conversion
    // changed nothing in them.
    void ExpectNative() const
    {
        for (const auto& [ref, w] : blocks)
            EXPECT_EQ(Bytes(*ref), w.Bytes()) << "type " << ref->blockType;
    }
};

// Copies the leading bytes of the object, so bytes must not exceed its size. Comparing raw bytes
// also covers flags and reserved areas that a comparison by named field could miss.
template <typename T>
std::vector<uint8_t> HeaderBytes(const T& object, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    std::memcpy(out.data(), &object, bytes);
    return out;
}

// The header bytes with each listed field (offset, width) reversed.
std::vector<uint8_t> Reversed(std::vector<uint8_t> bytes, const std::vector<std::pair<size_t, size_t>>& fields)
{
    // A field of width 4 at offset 16 swaps bytes 16 with 19 and 17 with 18. Bytes outside the
    // list stay as they were, which makes the result demand that a converter leaves them alone.
    for (const auto& [at, width] : fields)
        for (size_t i = 0; i < width / 2; ++i)
            std::swap(bytes[at + i], bytes[at + width - 1 - i]);
    return bytes;
}

// Lists count adjacent fields of one width: FieldRun(16, 6, 4) gives offsets 16, 20, 24, 28, 32
// and 36, each with width 4.
std::vector<std::pair<size_t, size_t>> FieldRun(size_t at, size_t count, size_t width)
{
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t k = 0; k < count; ++k)
        out.emplace_back(at + k * width, width);
    return out;
}

// All sixteen bytes differ, so a half that is left alone, turned in smaller pieces or exchanged
// with the other half gives a different value.
void SetId(SystemId& id)
{
    id.first = 0x0102030405060708ull;
    id.second = 0x1112131415161718ull;
}

struct DataObjectByteOrder : ErrorReports
{
};

// Goes through no swap, to foreign, a call in the wrong order, and back. The same blocks serve
// throughout, so each stage relies on the state the one before it left.
TEST_F(DataObjectByteOrder, RadiosityCoreConvertsHeaderAndBlocksAndReadsItsTexelCountInTheModesOrder)
{
    RadiosityCore object;
    SetId(object.id);
    object.width = 2, object.height = 3, object.field24 = 5, object.field28 = 6, object.layoutKey = 7;
    object.bounceFlag = 1;
    // A non-zero fill makes it visible if a conversion clears or overwrites the reserved bytes.
    std::memset(object.reserved, 0x5C, sizeof object.reserved);
    ObjectBlocks blocks;
    blocks.Attach(object.radiosityBlock, RadiosityLikeBlock(1));
    blocks.Attach(object.samplingBlock, TexelSamplingBlock());
    BlockWriter map;
    // Six words match width x height, 2 x 3. The converter has to take its count from there and
    // not from the block's size, which is 8 bytes larger.
    for (uint32_t k = 0; k < 6; ++k)
        map.U32(Word(k));
    map.Nc(8); // beyond width x height: not texels
    blocks.Attach(object.texelMap, map);
    const std::vector<uint8_t> header = HeaderBytes(object, RadiosityCore::kHeaderBytes);

    EXPECT_TRUE(ConvertRadiosityCore(kSwapNone, object));
    ConvertRadiosityCoreHeader(kSwapNone, object);
    blocks.ExpectNative();
    EXPECT_EQ(HeaderBytes(object, 48), header);

    // Machine to foreign: the body reads width x height before the header turns.
    EXPECT_TRUE(ConvertRadiosityCore(kSwapToForeign, object));
    ConvertRadiosityCoreHeader(kSwapToForeign, object);
    blocks.ExpectForeign();
    // The two id halves at 0 and 8, then six words at 16 to 39. Bytes 40 to 47 are not listed, so
    // they must come through unchanged.
    auto fields = FieldRun(0, 2, 8);
    for (auto f : FieldRun(16, 6, 4))
        fields.push_back(f);
    EXPECT_EQ(HeaderBytes(object, 48), Reversed(header, fields));

    // Foreign to machine before the header turns: the texel count reads as
    // 0x02000000 x 0x03000000, and the map is refused untouched.
    RadiosityCore early = object;
    // The copy shares its block pointers with object. Dropping the first two keeps this call from
    // turning them back, as the proper conversion below still needs them in foreign order.
    early.radiosityBlock = {};
    early.samplingBlock = {};
    const std::vector<uint8_t> foreignMap = ObjectBlocks::Bytes(object.texelMap);
    // The misread count is 3 x 2^49, which is 0 when cut to 32 bits; a count held that narrowly
    // would look like an empty map and not like one that is too large.
    EXPECT_FALSE(ConvertRadiosityCore(kSwapFromForeign, early));
    EXPECT_EQ(ObjectBlocks::Bytes(object.texelMap), foreignMap);
    EXPECT_EQ(Texts().size(), 1u);
    // The expected report is removed so that the final check can demand that the correct way back
    // adds none.
    Texts().clear();

    // The header goes first here, so width and height are 2 and 3 again by the time the body
    // counts texels.
    ConvertRadiosityCoreHeader(kSwapFromForeign, object);
    EXPECT_TRUE(ConvertRadiosityCore(kSwapFromForeign, object));
    blocks.ExpectNative();
    EXPECT_EQ(HeaderBytes(object, 48), header);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(DataObjectByteOrder, AbsentBlocksAreNotConverted)
{
    // A radiosity core without a texel map converts its first two blocks only;
    // a material whose extension has no bytes converts its id and core only.
    RadiosityCore radiosity;
    ObjectBlocks blocks;
    blocks.Attach(radiosity.radiosityBlock, RadiosityLikeBlock(1));
    blocks.Attach(radiosity.samplingBlock, TexelSamplingBlock());
    EXPECT_TRUE(ConvertRadiosityCore(kSwapToForeign, radiosity));
    blocks.ExpectForeign();

    MaterialData material;
    SetId(material.id);
    ObjectBlocks materialBlocks;
    materialBlocks.Attach(material.core, MaterialCoreBlock());
    // An extension block left with its bytes but a size of 0 is not touched.
    const BlockWriter extension = MaterialExtensionBlock();
    AlignedBlock extensionBytes(extension.Bytes());
    material.extension.data = extensionBytes.Data();
    material.extension.blockType = 8;
    // Unlike the radiosity, probe set and system input objects, a material has its id turned by
    // this same call, with no separate header step.
    EXPECT_TRUE(ConvertMaterialData(kSwapToForeign, material));
    materialBlocks.ExpectForeign();
    EXPECT_EQ(extensionBytes.Bytes(), extension.Bytes());
    EXPECT_EQ(material.id.first, 0x0807060504030201ull);
    EXPECT_EQ(material.id.second, 0x1817161514131211ull);
    EXPECT_TRUE(ConvertMaterialData(kSwapFromForeign, material));
    materialBlocks.ExpectNative();
}

TEST_F(DataObjectByteOrder, ProbeSetAndSystemInputRoundTripAndLeaveUnconvertedTypes)
{
    ProbeSetCore probes;
    SetId(probes.id);
    // A count of 3 suits all the attached blocks: the solve table writes probe 1 and so needs at
    // least 2, while the probe data has too few entries for 4.
    probes.probeCount = 3, probes.field20 = 4, probes.field40 = 9, probes.gridFlag = 1;
    probes.gridCells[0] = 2, probes.gridCells[1] = 3, probes.gridCells[2] = 4;
    std::memset(probes.reserved, 0x6D, sizeof probes.reserved);
    for (int k = 0; k < 4; ++k)
    {
        // The sixteen floats all differ, so an element converted into the wrong place shows in the
        // byte comparison.
        probes.origin[k] = 1.5f + float(k);
        for (int a = 0; a < 3; ++a)
            probes.axes[a][k] = float(a * 4 + k) + 0.25f;
    }
    ObjectBlocks blocks;
    blocks.Attach(probes.probeData, ProbeDataBlock());
    blocks.Attach(probes.solveTable, SolveTableBlock());
    blocks.Attach(probes.compressedData, ProbeOctreeBlock(true));
    blocks.Attach(probes.visibility, OctreeVisibilityBlock());
    BlockWriter fifth;
    fifth.type = 3; // a type without a conversion
    fifth.Nc(40);
    const std::vector<uint8_t> fifthBytes = fifth.Bytes();
    // Kept apart from blocks because it is compared with its original bytes after the conversion
    // to foreign order. The conversion must still return true with this block present.
    AlignedBlock fifthBlock(fifthBytes);
    probes.fifthBlock = {fifthBlock.Data(), 0, fifthBlock.size, 3, 0};
    const std::vector<uint8_t> header = HeaderBytes(probes, ProbeSetCore::kHeaderBytes);

    // The structure check reads machine order, so it runs before the conversion. A fault converts
    // to true, hence EXPECT_FALSE for a sound object.
    EXPECT_FALSE(CheckProbeSetStructure(probes));
    EXPECT_TRUE(ConvertProbeSetCore(kSwapToForeign, probes));
    ConvertProbeSetHeader(kSwapToForeign, probes);
    blocks.ExpectForeign();
    EXPECT_EQ(fifthBlock.Bytes(), fifthBytes);
    // Id halves at 0 and 8, words at 16 to 47, two-byte fields at 48 to 55, and sixteen words at
    // 64 to 127. Bytes 56 to 63 are left out and must not change.
    auto fields = FieldRun(0, 2, 8);
    for (auto list : {FieldRun(16, 8, 4), FieldRun(48, 4, 2), FieldRun(64, 16, 4)})
        fields.insert(fields.end(), list.begin(), list.end());
    EXPECT_EQ(HeaderBytes(probes, 128), Reversed(header, fields));
    ConvertProbeSetHeader(kSwapFromForeign, probes);
    EXPECT_TRUE(ConvertProbeSetCore(kSwapFromForeign, probes));
    blocks.ExpectNative();
    EXPECT_EQ(HeaderBytes(probes, 128), header);

    SystemInputData input;
    SetId(input.id);
    ObjectBlocks inputBlocks;
    inputBlocks.Attach(input.core, InputCoreBlock());
    inputBlocks.Attach(input.extra, IdTableBlock());
    inputBlocks.Attach(input.thirdBlock, VectorBlock(22));
    inputBlocks.Attach(input.fourthBlock, VectorBlock(23));
    EXPECT_FALSE(CheckSystemInputStructure(input));
    EXPECT_TRUE(ConvertSystemInputData(kSwapToForeign, input));
    ConvertSystemInputHeader(kSwapToForeign, input);
    inputBlocks.ExpectForeign();
    EXPECT_EQ(input.id.first, 0x0807060504030201ull);
    ConvertSystemInputHeader(kSwapFromForeign, input);
    EXPECT_TRUE(ConvertSystemInputData(kSwapFromForeign, input));
    inputBlocks.ExpectNative();
    EXPECT_TRUE(Texts().empty());
}

// Each part damages or undersizes one thing, then reads the member and the kind of fault from the
// result. The structure checks themselves convert nothing.
TEST_F(DataObjectByteOrder, StructureChecksNameTheDamagedMember)
{
    ProbeSetCore probes;
    probes.probeCount = 1; // the solve table writes probes 0 and 1
    ObjectBlocks blocks;
    blocks.Attach(probes.solveTable, SolveTableBlock());
    LightingStructureFault fault = CheckProbeSetStructure(probes);
    ASSERT_TRUE(fault);
    EXPECT_STREQ(fault.block, "solveTable");
    EXPECT_STREQ(fault.what, "probe output index");
    probes.probeCount = 2;
    EXPECT_FALSE(CheckProbeSetStructure(probes));

    // Probe i reads entry i and coefficient row i; node n its visibility record.
    ProbeSetCore rows;
    rows.probeCount = 4;
    ObjectBlocks rowBlocks;
    rowBlocks.Attach(rows.probeData, ProbeDataBlock());
    fault = CheckProbeSetStructure(rows);
    ASSERT_TRUE(fault);
    EXPECT_STREQ(fault.block, "probeData");
    // Without the probe data and with a count of 3, the remaining fault can come from the
    // visibility block alone. rowBlocks still remembers the emptied reference, so its Expect
    // methods no longer apply.
    rows.probeData = {};
    rows.probeCount = 3;
    rowBlocks.Attach(rows.compressedData, ProbeOctreeBlock(true));
    BlockWriter oneRecord = OctreeVisibilityBlock();
    // Byte 8 holds the record count; one record is fewer than the octree has nodes.
    oneRecord.Patch32(8, 1);
    rowBlocks.Attach(rows.visibility, oneRecord);
    fault = CheckProbeSetStructure(rows);
    ASSERT_TRUE(fault);
    EXPECT_STREQ(fault.block, "visibility");
    EXPECT_STREQ(fault.what, "node count");

    RadiosityCore radiosity;
    // 4 x 4 texels of 4 bytes need 64 bytes, and the map below holds 60, one texel short.
    radiosity.width = 4, radiosity.height = 4;
    BlockWriter map;
    map.Nc(60);
    ObjectBlocks radiosityBlocks;
    radiosityBlocks.Attach(radiosity.texelMap, map);
    fault = CheckRadiosityStructure(radiosity);
    ASSERT_TRUE(fault);
    EXPECT_STREQ(fault.block, "texelMap");
    // The conversion refuses the same map with one report and leaves it alone.
    EXPECT_FALSE(ConvertRadiosityCore(kSwapToForeign, radiosity));
    radiosityBlocks.ExpectNative();
    EXPECT_EQ(Texts().size(), 1u);

    // Sampled texels must lie inside the output: the fixture's reach x = 1 and
    // y = 2.
    for (const auto& [width, height, refused] : {std::tuple{2, 3, false}, std::tuple{1, 3, true}, std::tuple{2, 2, true}})
    {
        // Coordinates must be strictly below the size: x = 1 needs width 2 and y = 2 needs height
        // 3. So 2 x 3 is the smallest that passes, and each refused size is one short in a single
        // direction.
        RadiosityCore sampled;
        sampled.width = width, sampled.height = height;
        ObjectBlocks sampledBlocks;
        sampledBlocks.Attach(sampled.samplingBlock, TexelSamplingBlock());
        fault = CheckRadiosityStructure(sampled);
        EXPECT_EQ(bool(fault), refused) << width << " x " << height;
        if (refused)
        {
            EXPECT_STREQ(fault.what, "texel coordinates");
        }
    }

    MaterialData material;
    BlockWriter core = MaterialCoreBlock();
    core.Patch32(8, 100); // targets whose link counts run past the block
    ObjectBlocks materialBlocks;
    materialBlocks.Attach(material.core, core);
    fault = CheckMaterialStructure(material);
    ASSERT_TRUE(fault);
    EXPECT_STREQ(fault.block, "core");
}

// Two blocks are damaged and one report is expected, naming the probe data's type. That pins both
// the order of conversion and the stop at the first failure.
TEST_F(DataObjectByteOrder, AnObjectConversionStopsAtItsFirstDamagedBlockWithOneReport)
{
    ProbeSetCore probes;
    ObjectBlocks blocks;
    BlockWriter probeData = ProbeDataBlock();
    probeData.Patch32(8, 1000); // entries past the block
    BlockWriter visibility = OctreeVisibilityBlock();
    visibility.Patch32(8, 1000);
    blocks.Attach(probes.probeData, probeData);
    blocks.Attach(probes.visibility, visibility);
    EXPECT_FALSE(ConvertProbeSetCore(kSwapToForeign, probes));
    // The writers were patched before Attach, so native here means the damaged bytes exactly as
    // they were handed in.
    blocks.ExpectNative();
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("type 5"), std::string::npos) << Texts()[0];
}

// Each half is reversed on its own and keeps its place; the halves are not exchanged as they would
// be if the id were turned as one 16-byte value.
TEST_F(DataObjectByteOrder, SystemIdConversionReversesEachHalfInPlace)
{
    SystemId id;
    SetId(id);
    ConvertSystemId(kSwapNone, id);
    EXPECT_EQ(id.first, 0x0102030405060708ull);
    ConvertSystemId(kSwapToForeign, id);
    EXPECT_EQ(id.first, 0x0807060504030201ull);
    EXPECT_EQ(id.second, 0x1817161514131211ull);
}

} // namespace
} // namespace DataBlockFixtures
