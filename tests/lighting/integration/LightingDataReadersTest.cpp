/*
 * Builds stored lighting files in memory, reads them back and checks the objects, the allocations
 * and the reports. The numeric version of a file decides its object type, and small switch helpers
 * turn each into a common view of header and blocks so one loop can test them all. The first tests
 * use numbered blocks whose types have no layout and so test reading alone; the later ones use
 * laid-out blocks to reach the checks of their contents. Each test expects no live blocks at the
 * end, whether a read succeeded or failed.
 */
#include "lighting/integration/LightingDataReaders.h"

#include "lighting/LightingStoredDataBuilder.h"
#include "lighting/LoadableLightingData.h"
#include "lighting/kernels/LightVisibility.h"
#include "lighting/kernels/ProbeLighting.h"
#include "lighting/runtime/base/RecordingAllocator.h"
#include "lighting/runtime/data/SystemInputBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace stored = lighting_stored_data;

// The bytes are all different, so a shifted or cut id is noticed. In hex they read 0a0102 and so
// on, the text a later test looks for in a report.
const uint8_t kReaderTestId[16] = {0x0a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The payload of block i: 3 + i bytes counting from 16 x (i + 1). Their
// types have no layout, so the loader checks none of them.
std::vector<uint8_t> NumberedPayload(int32_t, int i)
{
    // Block 0 is the three bytes 16, 17, 18 and block 1 the four bytes 32, 33, 34, 35. The test of
    // cut material files depends on these values.
    return stored::Counting(size_t(3 + i), uint8_t(16 * (i + 1)));
}

// stored::Block i of a file: type 90 + i, variant 10 + i, NumberedPayload.
std::vector<stored::StoredBlock> NumberedStoredBlocks(int32_t version, int count)
{
    std::vector<stored::StoredBlock> blocks;
    // Type, variant, size and contents all differ from block to block, so a reader that fills the
    // wrong slot cannot pass.
    for (int i = 0; i < count; ++i)
        blocks.push_back(stored::Block(uint16_t(90 + i), uint16_t(10 + i), NumberedPayload(version, i)));
    return blocks;
}

// The default stands for radiosity, version 37, here and in the other switches on the version. A
// new version needs a case in each of them.
int StoredBlockCountOf(int32_t version)
{
    switch (version)
    {
    case 12:
        return 2;
    case 16:
        return 4;
    case 30:
        return 5;
    default:
        return 3;
    }
}

// One reader over one version, seen as its object's header and blocks.
struct ReaderResult
{
    void* object = nullptr;
    int32_t version = 0;
    // Points into the object itself and is no allocation of its own, so it is dead once the object
    // is freed. It stays null when the read failed.
    const DataBlockRef* blocks = nullptr;
    int blockCount = 0;
};

// With load set, the loader is called and the selection is not used; otherwise the reader is
// called with it. The block count is filled in even when the read fails, so callers must look at
// the object first.
ReaderResult ReadStoredVersion(int32_t version, LightingReadStream& stream, uint32_t selection, bool load)
{
    ReaderResult r;
    r.version = version;
    r.blockCount = StoredBlockCountOf(version);
    switch (version)
    {
    case 12:
    {
        // Material files have no selection: both ways read their two blocks.
        MaterialData* o = load ? LoadLightingDataV12(stream) : ReadLightingDataV12(stream);
        r.object = o;
        // The address of the first block serves as the start of an array. Callers index on from
        // it, so the blocks must lie side by side in the object in file order.
        r.blocks = o ? &o->core : nullptr;
        break;
    }
    case 16:
    {
        SystemInputData* o = load ? LoadLightingDataV16(stream) : ReadLightingDataV16(stream, selection);
        r.object = o;
        r.blocks = o ? &o->core : nullptr;
        break;
    }
    case 30:
    {
        ProbeSetCore* o = load ? LoadLightingDataV30(stream) : ReadLightingDataV30(stream, selection);
        r.object = o;
        r.blocks = o ? &o->probeData : nullptr;
        break;
    }
    default:
    {
        RadiosityCore* o = load ? LoadLightingDataV37(stream) : ReadLightingDataV37(stream, selection);
        r.object = o;
        r.blocks = o ? &o->radiosityBlock : nullptr;
        break;
    }
    }
    return r;
}

// The object is held as a plain pointer, so its version has to pick the type again and with it the
// right overload.
void FreeReaderResult(const ReaderResult& r)
{
    switch (r.version)
    {
    case 12:
        FreeLightingData(static_cast<MaterialData*>(r.object));
        break;
    case 16:
        FreeLightingData(static_cast<SystemInputData*>(r.object));
        break;
    case 30:
        FreeLightingData(static_cast<ProbeSetCore*>(r.object));
        break;
    default:
        FreeLightingData(static_cast<RadiosityCore*>(r.object));
        break;
    }
}

std::vector<uint8_t> NumberedStoredFile(int32_t version)
{
    std::vector<uint8_t> header = stored::HeaderWithId(version, kReaderTestId);
    if (version == 37)
    {
        // A 1 x 1 output, whose one texel value the third block holds.
        const int32_t size[2] = {1, 1};
        // The output size lies behind the 16-byte id in the header. It is set only for radiosity,
        // where the texel map has to cover it.
        std::memcpy(header.data() + 16, size, sizeof(size));
    }
    return stored::StoredObject(version, header, NumberedStoredBlocks(version, StoredBlockCountOf(version)));
}

class LightingDataReadersTest : public LightingRuntimeTest
{
protected:
    // The object is returned after the stream is gone, so it may not refer to the stream. The
    // position is kept because a test needs to know where reading stopped.
    ReaderResult Read(int32_t version, const std::vector<uint8_t>& bytes, uint32_t selection = 0,
                      bool load = false)
    {
        LightingMemoryReadStream stream(bytes.data(), bytes.size());
        ReaderResult r = ReadStoredVersion(version, stream, selection, load);
        endPosition = stream.Tell();
        return r;
    }
    uint64_t endPosition = 0;
};

TEST_F(LightingDataReadersTest, SelectionBitsLoadTheirBlocksAndPassOverTheRest)
{
    struct Case
    {
        int32_t version;
        uint32_t selection;
        bool load;
        // Bit i: block i is read.
        uint32_t readBlocks;
    };
    // The bits do not follow the block order: in version 30, 0x02 reads block 2 and 0x08 reads
    // block 1. Version 16 reads block 0 whatever the selection, so 0x10 gives 0b1001, and version
    // 30 reads nothing for 0. Loading version 37 gives 0b011, because it passes over the third
    // block.
    const Case cases[] = {
        {12, 0, false, 0b11},       {12, 0, true, 0b11},        {16, 0, false, 0b0001},
        {16, 0x01, false, 0b0001},  {16, 0x02, false, 0b0011},  {16, 0x04, false, 0b0001},
        {16, 0x08, false, 0b0101},  {16, 0x10, false, 0b1001},  {16, 0x100, false, 0b0001},
        {16, 0x110, false, 0b1001}, {16, 0, true, 0b1111},      {30, 0, false, 0},
        {30, 0x01, false, 0b00001}, {30, 0x02, false, 0b00100}, {30, 0x04, false, 0b01000},
        {30, 0x08, false, 0b00010}, {30, 0x10, false, 0b10000}, {30, 0, true, 0b11111},
        {37, 0, false, 0b001},      {37, 0x01, false, 0b101},   {37, 0x02, false, 0b001},
        {37, 0x04, false, 0b011},   {37, 0x08, false, 0b001},   {37, 0x10, false, 0b001},
        {37, 0, true, 0b011},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("version " + std::to_string(c.version) + " selection " + std::to_string(c.selection) +
                     (c.load ? " load" : ""));
        const std::vector<uint8_t> bytes = NumberedStoredFile(c.version);
        const ReaderResult r = Read(c.version, bytes, c.selection, c.load);
        ASSERT_NE(r.object, nullptr);
        // Skipped blocks were sought over: the stream ends behind the last one.
        EXPECT_EQ(endPosition, bytes.size());
        // The object starts with the header exactly as stored. In the file the header begins at
        // byte 8, behind the magic and the version.
        EXPECT_EQ(std::memcmp(r.object, bytes.data() + 8, stored::HeaderBytesOf(c.version)), 0);
        for (int i = 0; i < r.blockCount; ++i)
        {
            SCOPED_TRACE("block " + std::to_string(i));
            const DataBlockRef& b = r.blocks[i];
            if (c.readBlocks & (1u << i))
            {
                EXPECT_EQ(b.blockType, 90 + i);
                EXPECT_EQ(b.variant, 10 + i);
                const std::vector<uint8_t> payload = NumberedPayload(c.version, i);
                ASSERT_EQ(b.byteSize, int32_t(payload.size()));
                ASSERT_NE(b.data, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 16, 0u);
                EXPECT_EQ(std::memcmp(b.data, payload.data(), payload.size()), 0);
            }
            else
            {
                // A block passed over leaves its slot wholly zero, type and variant included. That
                // tells it apart from an empty block that was read, which keeps its type.
                EXPECT_EQ(b.data, nullptr);
                EXPECT_EQ(b.byteSize, 0);
                EXPECT_EQ(b.blockType, 0);
                EXPECT_EQ(b.variant, 0);
            }
            EXPECT_EQ(b.reserved, 0u);
        }
        FreeReaderResult(r);
        // Checked in each round, so a leak is traced to its version and selection.
        EXPECT_EQ(allocator.LiveBlocks(), 0);
    }
    EXPECT_EQ(RecordedReports::All().size(), 0u);
}

TEST_F(LightingDataReadersTest, ObjectsComeFromTheRuntimeAllocatorWithTheirAlignment)
{
    for (int32_t version : {12, 16, 30, 37})
    {
        SCOPED_TRACE(version);
        // Cleared so that entry 0 is the object and the entries behind it are the payloads.
        allocator.calls.clear();
        const ReaderResult r = Read(version, NumberedStoredFile(version), 0, true);
        ASSERT_NE(r.object, nullptr);
        ASSERT_FALSE(allocator.calls.empty());
        // The probe set object needs 16 bytes of alignment, the other three 8. Payloads get 16 in
        // every version.
        EXPECT_EQ(allocator.calls[0].alignment, version == 30 ? 16u : 8u);
        for (size_t i = 1; i < allocator.calls.size(); ++i)
            EXPECT_EQ(allocator.calls[i].alignment, 16u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r.object) % (version == 30 ? 16 : 8), 0u);
        FreeReaderResult(r);
    }
}

TEST_F(LightingDataReadersTest, HeadersAreKeptByteForByte)
{
    // Radiosity: p0 x p1 is the texel map's size; the words stay as stored.
    std::vector<uint8_t> header = stored::HeaderWithId(37, kReaderTestId);
    // The six words fill offsets 16 to 39: width 2 at 16, height 3 at 20, -7 at 24, 41 at 32 and
    // -1 at 36. The negative and large values show that nothing is clamped or converted.
    const int32_t words37[6] = {2, 3, -7, 0x12345678, 41, -1};
    std::memcpy(header.data() + 16, words37, sizeof(words37));
    const std::vector<uint8_t> radiosityFile =
        stored::StoredObject(37, header,
                             {loadable_lighting_data::FixtureBlock(DataBlockFixtures::RadiosityLikeBlock(1)),
                              loadable_lighting_data::FixtureBlock(DataBlockFixtures::TexelSamplingBlock()),
                              stored::Block(3, 0, stored::Counting(24, 9))});
    RadiosityCore* radiosity = nullptr;
    {
        // The stream's scope closes before the checks, so the object is looked at without it.
        LightingMemoryReadStream stream(radiosityFile.data(), radiosityFile.size());
        radiosity = LoadLightingDataV37(stream);
    }
    ASSERT_NE(radiosity, nullptr);
    EXPECT_EQ(std::memcmp(&radiosity->id, kReaderTestId, 16), 0);
    EXPECT_EQ(radiosity->width, 2);
    EXPECT_EQ(radiosity->height, 3);
    EXPECT_EQ(radiosity->field24, -7);
    EXPECT_EQ(radiosity->layoutKey, 41);
    EXPECT_EQ(radiosity->field36, -1);
    // Offsets 40 to 47 were not set above and must still equal what the header builder put there.
    EXPECT_EQ(std::memcmp(&radiosity->bounceFlag, header.data() + 40, 8), 0);
    // The file does hold a third block, 24 bytes for 2 x 3 texels, but the loader passes over it,
    // so there is no data to use.
    EXPECT_EQ(radiosity->texelMap.data, nullptr);
    FreeLightingData(radiosity);

    // Probe sets: q, r, the 16-bit s words, the reserved bytes and four
    // float vectors; a block type the runtime does not know is read as any.
    std::vector<uint8_t> probeHeader = stored::HeaderWithId(30, kReaderTestId);
    // The four words start at offset 48: the first becomes the grid flag and the other three the
    // grid cells.
    const int16_t s[4] = {1, 3, 5, -2};
    std::memcpy(probeHeader.data() + 48, s, sizeof(s));
    const float vectors[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // 16 floats of 4 bytes from offset 64 end at 128, which is the length compared below.
    std::memcpy(probeHeader.data() + 64, vectors, sizeof(vectors));
    const std::vector<uint8_t> fullProbeFile =
        stored::StoredObject(30, probeHeader,
                             {stored::Block(99, 7, stored::Counting(5, 1)), stored::Block(24, 0, {}),
                              stored::Block(17, 0, {}), stored::Block(20, 0, {}), stored::Block(0, 0, {})});
    LightingMemoryReadStream full(fullProbeFile.data(), fullProbeFile.size());
    ProbeSetCore* probes = LoadLightingDataV30(full);
    ASSERT_NE(probes, nullptr);
    EXPECT_EQ(std::memcmp(probes, probeHeader.data(), 128), 0);
    EXPECT_EQ(probes->gridFlag, 1);
    // The cells are unsigned, so the stored -2 reads as 65534. The minus sign binds before the
    // mask, which gives the same number.
    EXPECT_EQ(probes->gridCells[2], -2 & 0xFFFF);
    // 16 is the last of the sixteen floats, so this also shows that the vectors are not shifted.
    EXPECT_FLOAT_EQ(probes->axes[2][3], 16.0f);
    EXPECT_EQ(probes->probeData.blockType, 99);
    EXPECT_EQ(probes->probeData.variant, 7);
    // Empty blocks keep their tags and have no payload.
    EXPECT_EQ(probes->solveTable.blockType, 24);
    EXPECT_EQ(probes->solveTable.data, nullptr);
    FreeLightingData(probes);
    EXPECT_EQ(RecordedReports::All().size(), 0u);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(LightingDataReadersTest, RefusedFilesReportAndFreeEverything)
{
    struct Case
    {
        std::string name;
        int32_t version;
        std::vector<uint8_t> bytes;
        // The reports expected from one read. Each file is read twice below, so the count there is
        // doubled.
        int errors;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", 16, {}, 1});
    // Three bytes are too few for the magic, which is an error. The case after it has a whole
    // magic and merely counts as a file of another version, which is refused without a report.
    cases.push_back({"three bytes", 37, {0x74, 0x51, 0x10}, 1});
    // The magic is whole but the version reads as 0: another version.
    cases.push_back({"seven bytes", 37, {0x74, 0x51, 0x10, 0xad, 37, 0, 0}, 0});
    // The builder is given a magic that is one higher than the bytes 74 51 10 ad of the cases
    // above, so the check must compare the whole word.
    cases.push_back({"wrong magic", 30, stored::StoredObject(30, {}, {}, 0xad105175u), 1});
    cases.push_back({"another version", 16, NumberedStoredFile(30), 0});
    cases.push_back({"another version (material)", 12, NumberedStoredFile(16), 0});
    // Material files are left out here: cutting one does not refuse it, as a later test shows.
    for (int32_t version : {16, 30, 37})
    {
        const std::vector<uint8_t> whole = NumberedStoredFile(version);
        // The cuts fall inside the header, four bytes into the eight-byte head of the first block,
        // and one byte before the end of the last payload.
        for (size_t cut : {size_t(12), size_t(8 + stored::HeaderBytesOf(version) + 4), whole.size() - 1})
            cases.push_back({"cut at " + std::to_string(cut), version,
                             std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)), 1});
    }
    for (int32_t version : {12, 16, 30, 37})
    {
        std::vector<stored::StoredBlock> blocks = NumberedStoredBlocks(version, StoredBlockCountOf(version));
        // Overrides the size written for the block while its payload stays as it is, so the head
        // and the contents disagree.
        blocks[1].sizeSet = true;
        blocks[1].declaredSize = -4;
        cases.push_back({"negative size", version, stored::StoredObject(version, {}, blocks), 1});
        // Read or passed over, a block may not claim more than the file holds.
        blocks[1].declaredSize = 0x7FFFFFF0;
        // A material block may run past the end of the file and is filled with zeros, so what
        // stops it is the limit tested below.
        if (version != 12)
            cases.push_back({"size beyond the file", version, stored::StoredObject(version, {}, blocks), 1});
    }
    // The material's zero tail is bounded.
    {
        std::vector<stored::StoredBlock> blocks = NumberedStoredBlocks(12, 2);
        blocks[1].sizeSet = true;
        // One more than the limit is the smallest size that has to be refused.
        blocks[1].declaredSize = DataBlockRef::kZeroTailLimit + 1;
        cases.push_back({"material block beyond its limit", 12, stored::StoredObject(12, {}, blocks), 1});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name + " version " + std::to_string(c.version));
        RecordedReports::All().clear();
        allocator.calls.clear();
        // With 0 some of the blocks are passed over and with 0xFF they are read. A bad size must
        // be found both ways, since seeking over a block uses the size as well.
        for (uint32_t selection : {0u, 0xFFu})
        {
            const ReaderResult r = Read(c.version, c.bytes, selection);
            EXPECT_EQ(r.object, nullptr);
            EXPECT_EQ(allocator.LiveBlocks(), 0);
            for (const RecordingAllocator::Call& call : allocator.calls)
                EXPECT_LE(call.size, 512u) << "nothing is allocated for a size the file cannot hold";
        }
        // Two reads per case, so a case with one error gives two reports and a file of another
        // version none.
        EXPECT_EQ(RecordedReports::Count(16), 2 * c.errors);
        // Reports counted under 8 belong to files that are kept in spite of a cut, so a refused
        // file must give none.
        EXPECT_EQ(RecordedReports::Count(8), 0);
    }
}

TEST_F(LightingDataReadersTest, ACutMaterialFileIsKeptWithAZeroTail)
{
    const std::vector<uint8_t> whole = NumberedStoredFile(12);
    // Inside the second block's payload, inside its head, and inside the header.
    for (size_t keep : {whole.size() - 2, whole.size() - 6, size_t(8 + 10)})
    {
        SCOPED_TRACE(keep);
        RecordedReports::All().clear();
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(keep));
        const ReaderResult r = Read(12, bytes);
        ASSERT_NE(r.object, nullptr);
        const MaterialData* material = static_cast<const MaterialData*>(r.object);
        EXPECT_EQ(RecordedReports::Count(8), 1);
        EXPECT_EQ(RecordedReports::Count(16), 0);
        if (keep == whole.size() - 2)
        {
            // The declared size stays; what the file lacks reads as zero.
            ASSERT_EQ(material->extension.byteSize, 4);
            const uint8_t* p = static_cast<const uint8_t*>(material->extension.data);
            // Block 1 holds 32, 33, 34, 35 and the file ends after 33, so the last two bytes have
            // to come out as zero.
            EXPECT_EQ(p[1], 33);
            EXPECT_EQ(p[2], 0);
            EXPECT_EQ(p[3], 0);
            // The report names the damaged file by its id in hex, which works here because the
            // whole header was read.
            EXPECT_NE(RecordedReports::All()[0].text.find("0a0102030405060708090a0b0c0d0e0f"),
                      std::string::npos)
                << RecordedReports::All()[0].text;
        }
        // Two of the four size bytes are left. The block then counts as having no payload and is
        // not filled with zeros up to a guessed size.
        if (keep == whole.size() - 6)
        {
            EXPECT_EQ(material->extension.data, nullptr);
        }
        // The header itself is cut: the ten bytes of the id that are there are kept, the other six
        // are zero, and no block is read.
        if (keep == 18)
        {
            EXPECT_EQ(std::memcmp(&material->id, kReaderTestId, 10), 0);
            const uint8_t zeros[6] = {};
            EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&material->id) + 10, zeros, 6), 0);
            EXPECT_EQ(material->core.data, nullptr);
        }
        FreeReaderResult(r);
        EXPECT_EQ(allocator.LiveBlocks(), 0);
    }
}

TEST_F(LightingDataReadersTest, AllocationFailuresFreeWhatWasAllocated)
{
    for (int32_t version : {12, 16, 30, 37})
    {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = NumberedStoredFile(version);
        // The object, then one payload per block.
        for (int n = 1; n <= 1 + StoredBlockCountOf(version); ++n)
        {
            SCOPED_TRACE(n);
            // The failure is chosen by the running count, which therefore has to start again for
            // each n.
            allocator.allocations = 0;
            allocator.failAt = n;
            // 0xFF reads all blocks of each version, so every payload allocation is reached and
            // none of the failures goes unused.
            const ReaderResult r = Read(version, bytes, 0xFF);
            EXPECT_EQ(r.object, nullptr);
            EXPECT_EQ(allocator.LiveBlocks(), 0);
        }
        // Zero turns the failures off, so they do not carry over to the next version.
        allocator.failAt = 0;
    }
    // Without an allocator every reader has to return null instead of using one that is not there.
    SetLightingRuntimeAllocator(nullptr);
    for (int32_t version : {12, 16, 30, 37})
        EXPECT_EQ(Read(version, NumberedStoredFile(version), 0xFF).object, nullptr);
    // These four bytes would be refused as no visibility block if they were loaded. Here the
    // buffer cannot be had, so the load ends before that check.
    const std::vector<uint8_t> blob = stored::RawBlob(stored::Counting(4, 0));
    LightingMemoryReadStream stream(blob.data(), blob.size());
    EXPECT_EQ(LoadLightingRawBlob(stream), nullptr);
    // Running out of memory is not reported as a damaged file.
    EXPECT_EQ(RecordedReports::Count(16), 0);
}

TEST_F(LightingDataReadersTest, RawBlobsAreOneAlignedBuffer)
{
    const std::vector<uint8_t> file = loadable_lighting_data::VisibilityBlobFile();
    {
        LightingMemoryReadStream stream(file.data(), file.size());
        LightingRawBlob* blob = LoadLightingRawBlob(stream);
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blob) % 16, 0u);
        EXPECT_EQ(allocator.calls.back().alignment, 16u);
        // The returned pointer is the buffer itself, with no object in front. The file's first
        // four bytes are the size and are not part of it.
        EXPECT_EQ(std::memcmp(blob, file.data() + 4, file.size() - 4), 0);
        FreeLightingRawBlob(blob);
    }
    // Cut short, or a size beyond the file: null without a report.
    for (const std::vector<uint8_t>& bad :
         {std::vector<uint8_t>(file.begin(), file.end() - 1), std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 1},
          std::vector<uint8_t>{1, 0}})
    {
        // The number of allocations must not change: the size is compared with what the stream
        // holds before any memory is asked for.
        const int before = allocator.allocations;
        LightingMemoryReadStream stream(bad.data(), bad.size());
        EXPECT_EQ(ReadLightingRawBlob(stream), nullptr);
        EXPECT_EQ(allocator.allocations, before);
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0);
    EXPECT_EQ(RecordedReports::All().size(), 0u);
}

// The observer is a plain function without a context pointer, so its count has to be global. The
// test sets it to zero before installing the observer.
uint32_t g_ValueGridCategoryRequests = 0;
void CountValueGridRequests(uint32_t, MemoryCategory category)
{
    // Requests in other categories are left out, so unrelated allocations do not disturb the
    // count.
    if (category == kValueGridCategory)
        ++g_ValueGridCategoryRequests;
}

TEST(ValueGrid, ReadsItsSizeAndValues)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool startWithData;
        bool result;
        // Cells of the data afterwards; -1: the data it had, 0: none.
        int cells;
    };
    const std::vector<uint32_t> six = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> full = stored::ValueGridFile(3, 2, six);
    // 65536 x 65536 is 2^32, which becomes 0 in 32 bits and would pass for an empty grid, so both
    // such cases must fail. -3 x 2 gives a negative count and is treated like an empty grid: the
    // read succeeds and leaves the old data.
    const Case cases[] = {
        {"3 x 2", full, false, true, 6},
        {"replaces old data", full, true, true, 6},
        {"0 x 0", stored::ValueGridFile(0, 0, {}), false, true, 0},
        {"0 x 0 keeps old data", stored::ValueGridFile(0, 0, {}), true, true, -1},
        {"one negative side", stored::ValueGridFile(-3, 2, {}), true, true, -1},
        {"two negative sides", stored::ValueGridFile(-65536, -65536, {}), false, false, 0},
        {"values cut", std::vector<uint8_t>(full.begin(), full.end() - 1), false, false, 0},
        {"size beyond the file", stored::ValueGridFile(0x10000, 0x10000, six), false, false, 0},
        {"height cut", std::vector<uint8_t>(full.begin(), full.begin() + 6), false, false, 0},
        {"width cut", std::vector<uint8_t>(full.begin(), full.begin() + 3), false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A 1 x 1 grid starts with data and a 0 x 0 grid without, which gives the read something
        // to replace or nothing.
        ValueGrid* grid = ValueGrid::Create(c.startWithData ? 1 : 0, c.startWithData ? 1 : 0);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->data != nullptr, c.startWithData);
        // Kept to tell data left in place from data that was replaced.
        uint32_t* old = grid->data;
        LightingMemoryReadStream stream(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(ValueGrid::Read(grid, stream), c.result);
        if (c.cells == -1)
        {
            // The same pointer shows that a read without cells neither frees nor replaces the old
            // data.
            EXPECT_EQ(grid->data, old);
        }
        else if (c.cells == 0 && c.result)
        {
            EXPECT_EQ(grid->data, nullptr);
        }
        if (c.cells > 0)
        {
            ASSERT_NE(grid->data, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(grid->data) % 16, 0u);
            EXPECT_EQ(grid->width, 3);
            EXPECT_EQ(grid->height, 2);
            // Six values of 4 bytes make the 24 bytes compared.
            EXPECT_EQ(std::memcmp(grid->data, six.data(), 24), 0);
        }
        // The grid is the caller's to destroy after a failed read as well: a failure does not free
        // it.
        ValueGrid::Destroy(grid);
    }

    // Object and data in the grid category; no data without cells.
    g_ValueGridCategoryRequests = 0;
    SetAllocationObserver(&CountValueGridRequests);
    // A grid with one side of 0 asks for the object alone, which is one request. The 2 x 5 grid
    // asks for the object and its data, so the total is 1 + 2 = 3.
    ValueGrid::Destroy(ValueGrid::Create(0, 5));
    const uint32_t withoutData = g_ValueGridCategoryRequests;
    ValueGrid::Destroy(ValueGrid::Create(2, 5));
    // Removed before the checks, so the counter stands still while it is compared.
    SetAllocationObserver(nullptr);
    EXPECT_EQ(withoutData, 1u);
    EXPECT_EQ(g_ValueGridCategoryRequests, 3u);
}
} // namespace

namespace
{
namespace loadable = loadable_lighting_data;

// A stored object by its version and reader, loaded as the loaders do.
struct LoadedFile
{
    std::string name;
    // Picks the reader and not only the format: 0 means a raw blob, and kRadiosityWithTexelMap is
    // radiosity read with all its blocks.
    int32_t version;
    std::vector<uint8_t> bytes;
};

// Radiosity read with its texel map, which the loaders pass over.
constexpr int32_t kRadiosityWithTexelMap = 370;

// Goes through the loaders, which also check the contents of the blocks. The one exception is
// radiosity with its texel map, which has to be read with a selection because the loader passes
// over that block.
void* LoadStored(int32_t version, const std::vector<uint8_t>& bytes)
{
    LightingMemoryReadStream stream(bytes.data(), bytes.size());
    switch (version)
    {
    case 0:
        return LoadLightingRawBlob(stream);
    case 12:
        return LoadLightingDataV12(stream);
    case 16:
        return LoadLightingDataV16(stream);
    case 30:
        return LoadLightingDataV30(stream);
    case kRadiosityWithTexelMap:
        return ReadLightingDataV37(stream, 0xFF);
    default:
        return LoadLightingDataV37(stream);
    }
}

void FreeStored(int32_t version, void* object)
{
    // Version 0 is freed as a raw blob, which has its own function. The pseudo version is turned
    // back into 37, the version of the object it made.
    if (version == 0)
        FreeLightingRawBlob(static_cast<LightingRawBlob*>(object));
    else
        FreeReaderResult({object, version == kRadiosityWithTexelMap ? 37 : version, nullptr, 0});
}

// The stored file with the u32 at offset `at` of its first block's payload
// replaced.
std::vector<uint8_t> PatchFirstBlock(std::vector<uint8_t> file, int32_t version, size_t at, uint32_t value)
{
    // The payload of the first block starts behind 8 bytes of magic and version, the header and
    // the 8-byte block head. The offset must leave four bytes inside the payload. The file is a
    // copy, so the caller's stays whole.
    std::memcpy(file.data() + 8 + stored::HeaderBytesOf(version) + 8 + at, &value, 4);
    return file;
}

// The block with the u32 at offset `at` of its payload replaced.
stored::StoredBlock PatchedStoredBlock(stored::StoredBlock block, size_t at, uint32_t value)
{
    // Patches the payload before the file is put together. That suits later blocks, whose place in
    // the file depends on the sizes of those before them, and it leaves the block's size right.
    std::memcpy(block.payload.data() + at, &value, 4);
    return block;
}
} // namespace

TEST_F(LightingDataReadersTest, WellFormedFilesLoadUnchangedThroughTheirChecks)
{
    const uint8_t* id = kReaderTestId;
    const LoadedFile files[] = {
        {"system input", 16, loadable::SystemInputFile(id)},
        {"system input with sampling data and instance table", 16, loadable::SystemInputFileWithInputs(id)},
        {"system input with cluster vectors and points", 16, loadable::SystemInputFileWithClusters(id)},
        // A vector array is no sampling data, in whichever slot.
        {"system input with points, then vectors", 16,
         loadable::SystemInputFile(id, loadable::FixtureBlock(DataBlockFixtures::VectorBlock(kClusterPointsBlockType)),
                                   loadable::FixtureBlock(DataBlockFixtures::VectorBlock(kClusterVectorsBlockType)))},
        {"system input with instance table, then sampling data", 16,
         loadable::SystemInputFile(id, loadable::InstanceTableStoredBlock(), loadable::InputSamplingStoredBlock())},
        {"radiosity", 37, loadable::RadiosityFile(id)},
        {"material", 12, loadable::MaterialFile(id)},
        {"probe set", 30, loadable::ProbeSetFile(id)},
    };
    for (const LoadedFile& f : files)
    {
        SCOPED_TRACE(f.name);
        void* object = LoadStored(f.version, f.bytes);
        ASSERT_NE(object, nullptr);
        // Header and first block as stored: the mode-0 conversion changes nothing.
        EXPECT_EQ(std::memcmp(object, f.bytes.data() + 8, stored::HeaderBytesOf(f.version)), 0);
        // In the object the first block's reference follows directly behind the header, so its
        // place can be computed from the version without knowing the type.
        const DataBlockRef& first = *reinterpret_cast<const DataBlockRef*>(static_cast<uint8_t*>(object) +
                                                                           stored::HeaderBytesOf(f.version));
        // The same sum as in PatchFirstBlock. The size is the second half of the block head and so
        // lies four bytes before the payload.
        const size_t payloadAt = 8 + stored::HeaderBytesOf(f.version) + 8;
        int32_t storedSize = 0;
        std::memcpy(&storedSize, f.bytes.data() + payloadAt - 4, 4);
        // An assert, because the comparison below would run past the loaded payload if the sizes
        // differed.
        ASSERT_EQ(first.byteSize, storedSize);
        EXPECT_EQ(std::memcmp(first.data, f.bytes.data() + payloadAt, size_t(storedSize)), 0);
        FreeStored(f.version, object);
    }
    // The sampling data and instance table are kept as stored.
    {
        void* object = LoadStored(16, loadable::SystemInputFileWithInputs(id));
        ASSERT_NE(object, nullptr);
        const SystemInputData& input = *static_cast<SystemInputData*>(object);
        const std::vector<uint8_t> sampling = loadable::InputSamplingStoredBlock().payload;
        const std::vector<uint8_t> instances = loadable::InstanceTableStoredBlock().payload;
        // The third block holds the sampling data and the fourth the instance table, as stored.
        // Sizes are asserted first, so the comparisons stay inside the blocks.
        ASSERT_EQ(input.thirdBlock.byteSize, int32_t(sampling.size()));
        ASSERT_EQ(input.fourthBlock.byteSize, int32_t(instances.size()));
        EXPECT_EQ(std::memcmp(input.thirdBlock.data, sampling.data(), sampling.size()), 0);
        EXPECT_EQ(std::memcmp(input.fourthBlock.data, instances.data(), instances.size()), 0);
        FreeStored(16, object);
    }
    // The kernels find the cluster vectors and points the file holds, and no
    // sampling data in them.
    {
        void* object = LoadStored(16, loadable::SystemInputFileWithClusters(id));
        ASSERT_NE(object, nullptr);
        const SystemInputData& input = *static_cast<SystemInputData*>(object);
        int32_t vectors = 0, points = 0;
        // The vectors are given from the start of the block, so the count includes the header
        // element: 1 + 3 = 4.
        EXPECT_EQ(GetClusterVectors(input, &vectors), input.thirdBlock.data);
        EXPECT_NE(GetClusterPoints(input, &points), nullptr);
        // The header element and three vectors; three points.
        EXPECT_EQ(vectors, 4);
        EXPECT_EQ(points, 3);
        // Both slots are filled here, but with cluster data. The lookup goes by block type and not
        // by slot, so it must find neither sampling data nor an instance table.
        EXPECT_EQ(InputSamplingBlock(input), nullptr);
        EXPECT_EQ(InputInstanceTableBlock(input), nullptr);
        FreeStored(16, object);
    }
    const std::vector<uint8_t> blob = loadable::VisibilityBlobFile();
    void* visibility = LoadStored(0, blob);
    ASSERT_NE(visibility, nullptr);
    EXPECT_EQ(std::memcmp(visibility, blob.data() + 4, blob.size() - 4), 0);
    FreeStored(0, visibility);
    EXPECT_EQ(RecordedReports::All().size(), 0u);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(LightingDataReadersTest, DamagedBlocksAreRefusedLikeAFailedStream)
{
    const uint8_t* id = kReaderTestId;
    std::vector<uint8_t> smallTexelMap = loadable::RadiosityFile(id);
    // The width is the first word behind the id, at file byte 8 + 16 = 24. Raising it makes the
    // output larger while the stored texel map stays as it was.
    const int32_t bigger = 65;
    std::memcpy(smallTexelMap.data() + 8 + 16, &bigger, 4);
    std::vector<uint8_t> cutMaterialCore = loadable::MaterialFile(id);
    {
        // Half of a valid core behind a matching block size: the stream is complete, so only the
        // check of the contents can find the damage.
        const std::vector<uint8_t> core = DataBlockFixtures::MaterialCoreBlock().Bytes();
        cutMaterialCore = stored::StoredObject(
            12, loadable::HeaderOf(12, id, {}),
            {stored::Block(6, 0, std::vector<uint8_t>(core.begin(), core.begin() + long(core.size() / 2))),
             stored::Block(8, 0, {})});
    }
    // More probes than the probe data holds; entries of nine coefficients
    // per channel where the header says four.
    std::vector<uint8_t> tooManyProbes = loadable::ProbeSetFile(id);
    const int32_t probes = 3;
    // Header offset 16 holds the probe count. It is raised to 3 while the probe data is left
    // alone.
    std::memcpy(tooManyProbes.data() + 8 + 16, &probes, 4);
    std::vector<uint8_t> otherCoefficients = loadable::ProbeSetFile(id);
    const int32_t nine = 9;
    // Header offset 20 holds the coefficient count. The header now says nine, and the entries keep
    // the count they were built with.
    std::memcpy(otherCoefficients.data() + 8 + 20, &nine, 4);
    // These files can be read to the end; what is wrong lies in their counts and offsets. Values
    // such as 0x7FFFFFF0 sit just below the largest 32-bit integer, so a check that added a length
    // to them in 32 bits would overflow. Input blocks are damaged in either slot, because the
    // check has to follow the block's type.
    const LoadedFile files[] = {
        {"input core offsets outside the block", 16,
         PatchFirstBlock(loadable::SystemInputFile(id), 16, 48, 0x7FFFFFF0u)},
        {"sampling groups outside the block", 16,
         loadable::SystemInputFile(id, PatchedStoredBlock(loadable::InputSamplingStoredBlock(), 20, 0x7FFFFF00u),
                                   loadable::InstanceTableStoredBlock())},
        {"sampling entry index beyond the entries", 16,
         loadable::SystemInputFile(id, PatchedStoredBlock(loadable::InputSamplingStoredBlock(), 0, 1),
                                   loadable::InstanceTableStoredBlock())},
        {"sampling data cut before its header ends", 16,
         loadable::SystemInputFile(id, stored::Block(kInputSamplingBlockType, 0, stored::Counting(20, 1)),
                                   loadable::InstanceTableStoredBlock())},
        {"instance records outside the table", 16,
         loadable::SystemInputFile(id, loadable::InputSamplingStoredBlock(),
                                   PatchedStoredBlock(loadable::InstanceTableStoredBlock(), 4, 0x7FFFFF00u))},
        {"sampling data in the fourth block, its groups outside it", 16,
         loadable::SystemInputFile(id, loadable::InstanceTableStoredBlock(),
                                   PatchedStoredBlock(loadable::InputSamplingStoredBlock(), 20, 0x7FFFFF00u))},
        {"instance table in the third block, its records outside it", 16,
         loadable::SystemInputFile(id, PatchedStoredBlock(loadable::InstanceTableStoredBlock(), 4, 0x7FFFFF00u),
                                   loadable::InputSamplingStoredBlock())},
        {"instance table key count below a selection", 16,
         loadable::SystemInputFile(id, loadable::InputSamplingStoredBlock(),
                                   PatchedStoredBlock(loadable::InstanceTableStoredBlock(), 32, 0))},
        {"radiosity entry count beyond the block", 37,
         PatchFirstBlock(loadable::RadiosityFile(id), 37, 8, 1000)},
        {"texel map smaller than the output", kRadiosityWithTexelMap, smallTexelMap},
        {"material core cut in half", 12, cutMaterialCore},
        {"probe count beyond the probe data", 30, tooManyProbes},
        {"entries of another coefficient count", 30, otherCoefficients},
        {"probe entry data outside the section", 30,
         PatchFirstBlock(loadable::ProbeSetFile(id), 30, 16 + 12, 0x10000)},
        {"raw blob that is no visibility block", 0, stored::RawBlob(stored::Counting(400, 3))},
        {"visibility chunk table outside the blob", 0,
         []
         {
             std::vector<uint8_t> b = loadable::VisibilityBlobFile();
             // The offset sits at byte 36 of the blob, which is file byte 40 behind the size. The
             // blob keeps its length, so just the table's place is wrong.
             const uint32_t far = 0x7FFFFF00u;
             std::memcpy(b.data() + 4 + 36, &far, 4);
             return b;
         }()},
    };
    for (const LoadedFile& f : files)
    {
        SCOPED_TRACE(f.name);
        RecordedReports::All().clear();
        // The loaders return null and not a partly usable object, so callers can treat a damaged
        // file like one that could not be read.
        EXPECT_EQ(LoadStored(f.version, f.bytes), nullptr);
        // One report per file, even though more than one part of it may no longer fit together. A
        // raw blob that is merely cut short gives none, but one with bad contents does.
        EXPECT_EQ(RecordedReports::Count(16), 1);
        EXPECT_EQ(RecordedReports::All().size(), 1u);
        // The contents can be checked only once they are in memory, so the object and its payloads
        // exist by then and must be freed on refusal.
        EXPECT_EQ(allocator.LiveBlocks(), 0);
    }
}
