/*
 * Checks the validators that guard runtime operations against null, missing, mistyped or damaged
 * data. A table of cases each takes a freshly built set of valid objects, breaks something in it
 * and calls one validator, which must return false and leave exactly one report that starts with
 * the operation name and contains a given piece of text. The remaining tests show what has to
 * pass, such as optional blocks that are absent, then the default operation name and the
 * arithmetic predicates for powers of two and alignment.
 */
#include "DataBlockFixtures.h"
#include "LightingErrorReports.h"

#include "lighting/runtime/data/LightingBlockMagics.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DataBlockFixtures
{
namespace
{

// Valid objects of every kind, their blocks in storage of their own; each
// case below copies them and breaks one thing.
struct ValidObjects
{
    // Owns the bytes behind the block references below, which hold plain pointers. The unique_ptr
    // keeps each block in place while later ones are added.
    std::vector<std::unique_ptr<AlignedBlock>> storage;
    SystemInputData input;
    RadiosityCore radiosity;
    ProbeSetCore probes;
    CubeMapCore cube;
    MaterialData material;
    // Word 0 is the magic, word 1 the version and word 7 the format; the defect cases overwrite
    // these by index.
    uint32_t visibility[8] = {kVisibilityMagic, kVisibilityVersion, 0, 0, 0, 0, 0, kVisibilityFormat};
    // The magic's offset is given in bytes, so it is divided by 4 to index these words.
    uint32_t visibilityBuffer[12] = {};
    // Points at the probes member of this same ValidObjects, so a change to probes is seen through
    // the instance. Moving the whole struct would leave the pointer at the old place.
    ProbeSetInstance instance;

    // Stores the writer's bytes and returns a reference with their size and type. The reference is
    // valid as long as this ValidObjects lives.
    DataBlockRef Block(const BlockWriter& w)
    {
        storage.push_back(std::make_unique<AlignedBlock>(w.Bytes()));
        return {storage.back()->Data(), 0, storage.back()->size, w.type, 0};
    }
    ValidObjects()
    {
        input.core = Block(InputCoreBlock());
        input.extra = Block(IdTableBlock());
        radiosity.radiosityBlock = Block(RadiosityLikeBlock(1));
        // These must equal the size and layout written inside the radiosity block, because the
        // validator compares the two. The cases with height 33 and layout 1 break that agreement.
        radiosity.width = 64, radiosity.height = 32, radiosity.layoutKey = 0x5A5A0001;
        probes.probeData = Block(ProbeDataBlock());
        probes.solveTable = Block(SolveTableBlock());
        probes.compressedData = Block(ProbeOctreeBlock(true));
        probes.fifthBlock = Block(VectorBlock(22));
        cube.cubeBlock = Block(RadiosityLikeBlock(10));
        cube.indexBlock = Block(IndexBlock());
        // The id must differ from InvalidSystemId, which the material validator refuses.
        material.id = {1, 2};
        material.core = Block(MaterialCoreBlock());
        material.extension = Block(MaterialExtensionBlock());
        visibilityBuffer[kVisibilityBufferMagicOffset / 4] = kVisibilityMagic;
        instance.probeSet = &probes;
    }
};

// A block with one word rewritten, in storage of the case's own.
struct Patched
{
    // A reference from Ref points into this member, so the Patched must outlive the validator
    // call. In the cases it is a local of the lambda, which lives until the return value has been
    // computed.
    AlignedBlock bytes;
    // Copies the source block first, so the original stays whole. The four bytes from at must lie
    // inside the block; nothing here checks that.
    Patched(const DataBlockRef& from, uint32_t at, uint32_t value)
        : bytes(std::vector<uint8_t>(static_cast<uint8_t*>(from.data), static_cast<uint8_t*>(from.data) + from.byteSize))
    {
        std::memcpy(bytes.Data() + at, &value, 4);
    }
    // Keeps the source's size and type, so the rewritten word is the one difference the validator
    // can see.
    DataBlockRef Ref(const DataBlockRef& from) { return {bytes.Data(), 0, from.byteSize, from.blockType, 0}; }
};

// One row of the table. The call receives the objects by reference, changes them as it needs and
// returns the validator's result.
struct Case
{
    const char* name;
    std::function<bool(ValidObjects&)> call;
    // A piece of the one report's text.
    const char* report;
};

// Reports are expected to begin with this text. The null argument case spells it out in its
// expected piece, so both must change together.
const char* kOp = "TestOperation";

// Every defect is made in otherwise valid data, so the report can be tied to the check under test.
// The expected pieces are kept short but specific enough to tell one check from its neighbours.
// The flag passed to the input, cube map and material validators states whether the optional block
// is required.
std::vector<Case> DefectCases()
{
    return {
        {"null input", [](ValidObjects&) { return ValidateSystemInputData(nullptr, true, kOp); }, "system input data is null"},
        {"input without core", [](ValidObjects& o) { o.input.core.data = nullptr; return ValidateSystemInputData(&o.input, false, kOp); }, "no core block"},
        {"core of type 5", [](ValidObjects& o) { o.input.core.blockType = 5; return ValidateSystemInputData(&o.input, false, kOp); }, "type 4"},
        {"core without its magic", [](ValidObjects& o) {
             // Writes the magic of another kind of block, so a check that accepted just any known
             // magic would fail here. The core's magic fills bytes 32 to 35, which is why a size
             // of 35 in the next case is one byte too short to read it.
             Patched p(o.input.core, 32, kInputExtraMagic);
             o.input.core = p.Ref(o.input.core);
             return ValidateSystemInputData(&o.input, false, kOp); }, "magic at byte 32"},
        {"core too short for its magic", [](ValidObjects& o) { o.input.core.byteSize = 35; return ValidateSystemInputData(&o.input, false, kOp); }, "magic at byte 32"},
        {"extra required, absent", [](ValidObjects& o) { o.input.extra = {}; return ValidateSystemInputData(&o.input, true, kOp); }, "no extra block"},
        {"extra required, no bytes", [](ValidObjects& o) { o.input.extra.byteSize = 0; return ValidateSystemInputData(&o.input, true, kOp); }, "no extra block"},
        {"extra of type 14", [](ValidObjects& o) { o.input.extra.blockType = 14; return ValidateSystemInputData(&o.input, true, kOp); }, "type 15"},
        {"extra without its magic", [](ValidObjects& o) {
             // In the extra block the magic is the first word, unlike the core, which carries its
             // own at byte 32.
             Patched p(o.input.extra, 0, kInputCoreMagic);
             o.input.extra = p.Ref(o.input.extra);
             return ValidateSystemInputData(&o.input, true, kOp); }, "extra block does not start with its magic"},
        {"extra of version 2", [](ValidObjects& o) {
             // The magic stays right, so the validator gets past it and must refuse the version
             // word at byte 4.
             Patched p(o.input.extra, 4, 2);
             o.input.extra = p.Ref(o.input.extra);
             return ValidateSystemInputData(&o.input, true, kOp); }, "version 1"},
        {"extra one byte short", [](ValidObjects& o) { o.input.extra.byteSize -= 1; return ValidateSystemInputData(&o.input, true, kOp); }, "needs 144 bytes but holds 143"},
        // 40 x 2^30 bytes wrap to 0 in 32 bits.
        {"extra count that wraps 32 bits", [](ValidObjects& o) {
             // The product is 42949672960, and the bytes ahead of the entries lift the total to
             // 42949673 followed by three digits, so the expected piece matches only a total
             // computed in more than 32 bits. With the wrap, the requirement would shrink to those
             // leading bytes and the block would pass.
             Patched p(o.input.extra, 8, 0x40000000u);
             o.input.extra = p.Ref(o.input.extra);
             return ValidateSystemInputData(&o.input, true, kOp); }, "needs 42949673"},
        {"null radiosity", [](ValidObjects&) { return ValidateRadiosityCore(nullptr, kOp); }, "radiosity data is null"},
        {"radiosity without block", [](ValidObjects& o) { o.radiosity.radiosityBlock.data = nullptr; return ValidateRadiosityCore(&o.radiosity, kOp); }, "no radiosity block"},
        {"radiosity block of type 10", [](ValidObjects& o) { o.radiosity.radiosityBlock.blockType = 10; return ValidateRadiosityCore(&o.radiosity, kOp); }, "type 1"},
        {"radiosity block without magic", [](ValidObjects& o) {
             // Radiosity and cube blocks come from the same fixture builder but differ in magic,
             // so one must not be taken for the other.
             Patched p(o.radiosity.radiosityBlock, 0, kCubeMapBlockMagic);
             o.radiosity.radiosityBlock = p.Ref(o.radiosity.radiosityBlock);
             return ValidateRadiosityCore(&o.radiosity, kOp); }, "start with its magic"},
        {"radiosity block of version 36", [](ValidObjects& o) {
             // One below the required 37; an older version is refused and not read as if it were
             // current.
             Patched p(o.radiosity.radiosityBlock, 4, 36);
             o.radiosity.radiosityBlock = p.Ref(o.radiosity.radiosityBlock);
             return ValidateRadiosityCore(&o.radiosity, kOp); }, "version 37"},
        {"radiosity height differs", [](ValidObjects& o) { o.radiosity.height = 33; return ValidateRadiosityCore(&o.radiosity, kOp); }, "size or layout"},
        {"radiosity layout differs", [](ValidObjects& o) { o.radiosity.layoutKey = 1; return ValidateRadiosityCore(&o.radiosity, kOp); }, "size or layout"},
        {"null probe set", [](ValidObjects&) { return ValidateProbeSetCore(nullptr, 0, kOp); }, "probe set is null"},
        {"probe data absent", [](ValidObjects& o) { o.probes.probeData = {}; return ValidateProbeSetCore(&o.probes, 0x1B, kOp); }, "no probe data block"},
        {"probe data of type 4", [](ValidObjects& o) { o.probes.probeData.blockType = 4; return ValidateProbeSetCore(&o.probes, 1, kOp); }, "probe data block has type 4"},
        {"probe data of version 29", [](ValidObjects& o) {
             // The second argument is a mask of the parts the operation needs: 1 asks for probe
             // data, 2 for compressed data, 8 for the solve table. The mask 0x1B is 1 + 2 + 8 +
             // 16, whose remaining bit 16 asks for the fifth block.
             Patched p(o.probes.probeData, 4, 29);
             o.probes.probeData = p.Ref(o.probes.probeData);
             return ValidateProbeSetCore(&o.probes, 1, kOp); }, "probe data block is not of version 30"},
        // Bit 3 is checked before bit 1.
        {"solve table and compressed data absent", [](ValidObjects& o) {
             // The mask 0x0A is 8 + 2, so both missing blocks are asked for. One report about the
             // solve table shows the order and that checking ends at the first failure.
             o.probes.solveTable = {}, o.probes.compressedData = {};
             return ValidateProbeSetCore(&o.probes, 0x0A, kOp); }, "no solve table block"},
        {"solve table without magic", [](ValidObjects& o) {
             // A real magic of the wrong kind again, this time the radiosity block's, with mask 8
             // so that the solve table is what gets examined.
             Patched p(o.probes.solveTable, 0, kRadiosityBlockMagic);
             o.probes.solveTable = p.Ref(o.probes.solveTable);
             return ValidateProbeSetCore(&o.probes, 8, kOp); }, "solve table block does not start"},
        {"compressed data absent", [](ValidObjects& o) { o.probes.compressedData = {}; return ValidateProbeSetCore(&o.probes, 2, kOp); }, "no compressed data"},
        {"octree of version 29", [](ValidObjects& o) {
             // Compressed data may be an octree or a grid, and the version matters for the octree.
             // The same 29 in a grid is accepted in the test of valid objects below.
             Patched p(o.probes.compressedData, 4, 29);
             o.probes.compressedData = p.Ref(o.probes.compressedData);
             return ValidateProbeSetCore(&o.probes, 2, kOp); }, "neither an octree"},
        {"fifth block absent", [](ValidObjects& o) { o.probes.fifthBlock = {}; return ValidateProbeSetCore(&o.probes, 0x1B, kOp); }, "no fifth block"},
        {"null cube map", [](ValidObjects&) { return ValidateCubeMapCore(nullptr, false, kOp); }, "cube map data is null"},
        {"cube map without blocks", [](ValidObjects& o) { o.cube = {}; return ValidateCubeMapCore(&o.cube, false, kOp); }, "neither a cube block"},
        {"cube block of type 11", [](ValidObjects& o) { o.cube.cubeBlock.blockType = 11; return ValidateCubeMapCore(&o.cube, false, kOp); }, "type 10"},
        {"index block of type 10", [](ValidObjects& o) { o.cube.indexBlock.blockType = 10; return ValidateCubeMapCore(&o.cube, false, kOp); }, "type 11"},
        {"index required, absent", [](ValidObjects& o) { o.cube.indexBlock = {}; return ValidateCubeMapCore(&o.cube, true, kOp); }, "no index block"},
        {"cube block of version 9", [](ValidObjects& o) {
             // The version has to be 10. The index block is present and intact, so it cannot make
             // up for a bad cube block.
             Patched p(o.cube.cubeBlock, 4, 9);
             o.cube.cubeBlock = p.Ref(o.cube.cubeBlock);
             return ValidateCubeMapCore(&o.cube, false, kOp); }, "version 10"},
        {"index block without magic", [](ValidObjects& o) {
             // The index block keeps its magic at byte 32, as the input core does, and not in its
             // first word.
             Patched p(o.cube.indexBlock, 32, 0);
             o.cube.indexBlock = p.Ref(o.cube.indexBlock);
             return ValidateCubeMapCore(&o.cube, false, kOp); }, "magic at byte 32"},
        {"null material", [](ValidObjects&) { return ValidateMaterialData(nullptr, false, kOp); }, "material data is null"},
        {"material of the invalid id", [](ValidObjects& o) { o.material.id = InvalidSystemId; return ValidateMaterialData(&o.material, false, kOp); }, "invalid system id"},
        {"material core of type 7", [](ValidObjects& o) { o.material.core.blockType = 7; return ValidateMaterialData(&o.material, false, kOp); }, "core block of type 6"},
        {"material extension required, absent", [](ValidObjects& o) { o.material.extension = {}; return ValidateMaterialData(&o.material, true, kOp); }, "extension block of type 8"},
        {"null visibility data", [](ValidObjects&) { return ValidateVisibilityData(nullptr, false, kOp); }, "visibility data is null"},
        {"visibility data without magic", [](ValidObjects& o) { o.visibility[0] = kProbeSetBlockMagic; return ValidateVisibilityData(o.visibility, false, kOp); }, "start with its magic"},
        {"visibility data of version 3", [](ValidObjects& o) { o.visibility[1] = 3; return ValidateVisibilityData(o.visibility, false, kOp); }, "version 4"},
        {"visibility data of format 7", [](ValidObjects& o) { o.visibility[7] = 7; return ValidateVisibilityData(o.visibility, true, kOp); }, "format 8"},
        {"null visibility buffer", [](ValidObjects&) { return ValidateVisibilityBuffer(nullptr, kOp); }, "visibility buffer is null"},
        {"visibility buffer without magic", [](ValidObjects& o) { o.visibilityBuffer[kVisibilityBufferMagicOffset / 4] = 0; return ValidateVisibilityBuffer(o.visibilityBuffer, kOp); }, "magic copy"},
        {"null instance", [](ValidObjects&) { return ValidateProbeSetInstance(nullptr, kOp); }, "instance is null"},
        {"instance without probe set", [](ValidObjects& o) { o.instance.probeSet = nullptr; return ValidateProbeSetInstance(&o.instance, kOp); }, "the probe set is null"},
        {"instance's probe set without coefficients", [](ValidObjects& o) {
             // The instance reaches these through its pointer to probes. Both blocks have to go,
             // since the report is about having neither source of coefficients.
             o.probes.probeData = {}, o.probes.compressedData = {};
             return ValidateProbeSetInstance(&o.instance, kOp); }, "neither probe data nor compressed data"},
        {"null texel sampling data", [](ValidObjects&) { return ValidateTexelSamplingData(nullptr, kOp); }, "texel sampling data is null"},
        // The version is checked before the magic.
        {"texel sampling of version 1", [](ValidObjects&) {
             // The record is just the magic and the version, eight bytes, so the validator must
             // not read past the second word.
             const uint32_t record[2] = {kTexelSamplingMagic, 1};
             return ValidateTexelSamplingData(record, kOp); }, "not of version 2"},
        {"texel sampling without magic", [](ValidObjects&) {
             // Version 2 is right here, so the validator goes on to the magic and has to refuse
             // that.
             const uint32_t record[2] = {kVisibilityMagic, 2};
             return ValidateTexelSamplingData(record, kOp); }, "start with its magic"},
        {"null argument", [](ValidObjects&) { return ValidatePointerArgument(nullptr, "workMemory", kOp); }, "TestOperation: the argument workMemory is null"},
    };
}

struct DataValidation : ErrorReports
{
};

// Runs the whole table. SCOPED_TRACE adds the case name to a failure, since all cases share the
// same lines of checks.
TEST_F(DataValidation, EachDefectGivesOneReportOfItsOwnCheckWithTheOperationsName)
{
    for (const Case& c : DefectCases())
    {
        SCOPED_TRACE(c.name);
        // Built anew for each case because the call alters the objects. They are not read after
        // the call, when a reference may still point into a Patched that is gone.
        ValidObjects objects;
        // Cleared per case so that the count below covers this call alone.
        Texts().clear();
        EXPECT_FALSE(c.call(objects));
        // An ASSERT, because the next lines index the first report. Its failure leaves the test,
        // so the cases after a failing one do not run.
        ASSERT_EQ(Texts().size(), 1u);
        // rfind with position 0 can match only at the very start, which makes this a test for a
        // prefix.
        EXPECT_EQ(Texts()[0].rfind(kOp, 0), 0u) << Texts()[0];
        EXPECT_NE(Texts()[0].find(c.report), std::string::npos) << Texts()[0];
    }
}

// The counterpart of the defect table: what must be accepted, ending with a check that none of
// these calls left a report.
TEST_F(DataValidation, ValidObjectsAndTheirOptionalPartsPass)
{
    ValidObjects o;
    EXPECT_TRUE(ValidateSystemInputData(&o.input, true, kOp));
    EXPECT_TRUE(ValidateRadiosityCore(&o.radiosity, kOp));
    // 0xFF asks for all the parts and also sets bits the defect cases do not use; those must not
    // cause a refusal.
    EXPECT_TRUE(ValidateProbeSetCore(&o.probes, 0xFF, kOp));
    EXPECT_TRUE(ValidateCubeMapCore(&o.cube, true, kOp));
    EXPECT_TRUE(ValidateMaterialData(&o.material, true, kOp));
    EXPECT_TRUE(ValidateVisibilityData(o.visibility, true, kOp));
    EXPECT_TRUE(ValidateVisibilityBuffer(o.visibilityBuffer, kOp));
    EXPECT_TRUE(ValidateProbeSetInstance(&o.instance, kOp));
    const BlockWriter sampling = TexelSamplingBlock();
    // The pointer is taken and used within one expression, so it stays valid even if Bytes()
    // returns a temporary.
    EXPECT_TRUE(ValidateTexelSamplingData(sampling.Bytes().data(), kOp));
    uint8_t pointer = 0;
    EXPECT_TRUE(ValidatePointerArgument(&pointer, "memory", kOp));

    // A larger extra block than required passes; the extra block is not
    // looked at unless asked for.
    o.input.extra.byteSize += 1;
    EXPECT_TRUE(ValidateSystemInputData(&o.input, true, kOp));
    o.input.extra = {};
    EXPECT_TRUE(ValidateSystemInputData(&o.input, false, kOp));

    // Parts 0 asks for nothing but the object.
    ProbeSetCore empty;
    EXPECT_TRUE(ValidateProbeSetCore(&empty, 0, kOp));
    // A grid passes whatever its version.
    BlockWriter grid = ProbeGridBlock();
    // Version 29 is refused for an octree in the defect table; for a grid, type 18, the version
    // word has no say.
    grid.Patch32(4, 29);
    AlignedBlock gridBytes(grid.Bytes());
    o.probes.compressedData = {gridBytes.Data(), 0, gridBytes.size, 18, 0};
    EXPECT_TRUE(ValidateProbeSetCore(&o.probes, 2, kOp));

    // Either cube map block alone is enough unless the index is required.
    CubeMapCore onlyIndex = o.cube, onlyCube = o.cube;
    onlyIndex.cubeBlock = {};
    onlyCube.indexBlock = {};
    EXPECT_TRUE(ValidateCubeMapCore(&onlyIndex, false, kOp));
    EXPECT_TRUE(ValidateCubeMapCore(&onlyCube, false, kOp));
    // The answer depends on the index block alone, so a missing cube block does not change it.
    EXPECT_TRUE(HasCubeMapIndex(onlyIndex));
    EXPECT_FALSE(HasCubeMapIndex(onlyCube));
    EXPECT_TRUE(Texts().empty());
}

// Compares the full text, which fixes the form of a report as operation name, colon, space,
// message. A null name must not be printed or dereferenced.
TEST_F(DataValidation, ANullOperationNameBecomesTheDefault)
{
    EXPECT_FALSE(ValidateRadiosityCore(nullptr, nullptr));
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], "LightingRuntime: the radiosity data is null");
}

TEST(DataValidationPredicates, PowersOfTwoAndSignExtendedAlignment)
{
    // Zero counts as a power of two here, so a caller that cannot work with 0 has to test for it
    // separately. 6 is binary 110, with two bits set, and is refused, as is the value with all 64
    // bits set.
    EXPECT_TRUE(IsPowerOfTwo64(0));
    EXPECT_TRUE(IsPowerOfTwo64(1));
    EXPECT_TRUE(IsPowerOfTwo64(uint64_t(1) << 63));
    EXPECT_FALSE(IsPowerOfTwo64(6));
    EXPECT_FALSE(IsPowerOfTwo64(~uint64_t(0)));

    // The 32-bit value becomes -2^31 and extends to 0xFFFFFFFF80000000. Its low four bits are 0,
    // so it is a multiple of 16 despite the sign.
    EXPECT_TRUE(IsAligned64(int64_t(int32_t(0x80000000u)), 16));
    EXPECT_TRUE(IsAligned64(-16, 16));
    // -8 ends in the bits 1000, which leaves 8 below the next multiple of 16.
    EXPECT_FALSE(IsAligned64(-8, 16));
    // 0xFFFFFFF4 is -12 as a signed value. Its low three bits are 100, so it is 4 away from a
    // multiple of 8.
    EXPECT_FALSE(IsAligned64(int64_t(int32_t(0xFFFFFFF4u)), 8));
    EXPECT_TRUE(IsAligned64(12, 1));
}

} // namespace
} // namespace DataBlockFixtures
