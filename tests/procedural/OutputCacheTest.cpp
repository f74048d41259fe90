/*
 * Checks how generated images are written to a disk cache, read back and judged valid, and which
 * outputs still have to be generated. A record's content hash selects the folder and each output's
 * identifier the file in it, so records with equal hashes share files. StoreOutputsToCache fills a
 * folder, IsOutputCacheComplete only looks, and LoadOutputsFromCache returns images and drops bad
 * files. The later tests build on that: one runs whole jobs through the manager, another damages
 * files between the calls.
 */
#include "GeneratorPassFixture.h"
#include "core/compression/CompressionCodecs.h"
#include "files/CacheFolderManager.h"
#include "files/DiskCache.h"
#include "files/FileConveniences.h"
#include "files/FileSystem.h"
#include "procedural/OutputCache.h"
#include "support/LogCapture.h"
#include "support/TestCacheRoot.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Before anything reaches the disk cache in this process.
const std::string g_OutputCacheRoot = UseTestCacheRoot();

// A file that cannot be opened gives an empty vector and no error, so callers that index into the
// result check its size first.
std::vector<uint8_t> FileBytes(const String& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Truncation matters when a shorter file replaces a longer one, since no old tail may remain. The
// stream creates no folders and a failed open goes unreported, so the folder has to exist already.
void WriteFile(const String& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Stores the lowest byte first: 64 becomes 40 00 00 00 in hex. The vector must already reach at +
// 4 bytes, because nothing here grows it.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Adds a file system and image buffers to the generator fixture. Buffers have two owners: those
// made by Image belong to pixels, while those a cache read returns are held in read and must be
// freed by tag.
class OutputCacheTest : public GeneratorPassTest
{
protected:
    void SetUp() override
    {
        GeneratorPassTest::SetUp();
        // Remembers whether the file system was made here, so that TearDown leaves one that
        // existed before the test alone.
        ownsFileSystem = GetFileSystem() == nullptr;
        if (ownsFileSystem)
            CreateFileSystem();
    }
    void TearDown() override
    {
        // The order reverses SetUp: the cache folder manager goes while the file system still
        // exists, and the base fixture comes last.
        FreeAll(read);
        ShutdownCacheFolderManager();
        if (ownsFileSystem)
            DestroyFileSystem();
        GeneratorPassTest::TearDown();
    }
    // Only for images that a cache read allocated. The result of Images must not come here, since
    // its pixels point into vectors. Clearing the map makes a second call harmless and lets the
    // same map take the next read.
    static void FreeAll(OutputCacheImages& images)
    {
        for (auto& [texture, image] : images)
            if (image.pixels)
                FreeTagged(image.pixels, kProceduralRecordCategory);
        images.clear();
    }
    // A record of the behaviour with outputs of package ids 21, 22, ... on textures 501, 502, ...
    GeneratedMaterialData Record(int32_t behaviour, uint32_t outputs, uint8_t hashByte)
    {
        GeneratedMaterialData record;
        record.loadBehaviour = behaviour;
        // Each byte is one above the last, so a start of 1 gives 01, 02 up to 10 in hex. A
        // different start gives a different hash and therefore a separate folder.
        for (uint8_t& byte : record.contentHash.m_Bytes)
            byte = hashByte++;
        for (uint32_t i = 0; i < outputs; ++i)
        {
            MaterialOutput output;
            output.textureId = InstanceId(501 + i);
            // The package id sits in the upper 32 bits, and that half names the cache file: output
            // 0 has id 21 and file "21".
            output.outputIdentifier = (uint64_t(21 + i) << 32) | 7u;
            record.outputs.push_back(output);
        }
        return record;
    }
    // A 4 x 4 RGBA image of one level whose bytes start at seed.
    GeneratedImage Image(uint8_t seed)
    {
        // 4 x 4 pixels of 4 bytes make 64. When the outer vector grows it moves the inner ones,
        // which keep their buffers, so pointers in earlier images stay valid.
        pixels.emplace_back(64);
        for (size_t i = 0; i < 64; ++i)
            pixels.back()[i] = uint8_t(seed + i);
        GeneratedImage image;
        image.pixels = pixels.back().data();
        image.width = 4;
        image.height = 4;
        image.format = 0;
        image.extra = 3;
        image.mipCount = 1;
        return image;
    }
    // Keyed by texture, not by package id. The seed is raised before use, so the outputs start at
    // 60, 110 and so on, and no two images of a record are alike.
    OutputCacheImages Images(const GeneratedMaterialData& record)
    {
        OutputCacheImages images;
        uint8_t seed = 10;
        for (const MaterialOutput& output : record.outputs)
            images[output.textureId] = Image(seed += 50);
        return images;
    }
    // Reads the names recorded in the folder's entry info, not the files present, so a test can
    // compare the two.
    static StringArray Index(const String& folder)
    {
        StringArray names;
        ReadEntryInfoFile(folder, nullptr, &names);
        return names;
    }

    std::vector<std::vector<uint8_t>> pixels;
    // A member rather than a local, so TearDown frees the buffers even when an ASSERT leaves the
    // test early.
    OutputCacheImages read;
    bool ownsFileSystem = false;
};

} // namespace

// One good file is written and read back, then each bad file is derived from it with a single
// thing wrong, so a rejection points to one check.
TEST_F(OutputCacheTest, TheFileFormatAndWhatMakesAFileInvalid)
{
    GeneratedMaterialData record = Record(kLoadAtLoadCached, 1, 1);
    const String folder = GetOutputCacheFolder(record);
    ASSERT_FALSE(folder.empty());
    const String path = GetOutputCacheFilePath(folder, record.outputs[0]);
    EXPECT_EQ(std::string(path.c_str()), std::string(folder.c_str()) + kOutputCacheSeparator + "21");
    EXPECT_NE(std::string(folder.c_str()).find("0102030405060708090a0b0c0d0e0f10"), std::string::npos);

    GeneratedImage image = Image(1);
    ASSERT_TRUE(WriteCachedImage(image, 64, path));
    const std::vector<uint8_t> bytes = FileBytes(path);
    ASSERT_GT(bytes.size(), kOutputCacheHeaderBytes);
    // The first four bytes are the magic, then come width 4 and height 4 as two bytes each, lowest
    // first. Format 0, extra 3 and mip count 1 follow.
    const uint8_t header[12] = {0x01, 0x0D, 0x00, 0xF0, 4, 0, 4, 0, 0, 3, 1, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof(header)), 0);
    uint32_t compressed = 0, size = 0;
    std::memcpy(&compressed, bytes.data() + 12, 4);
    std::memcpy(&size, bytes.data() + 16, 4);
    // The stored compressed size plus the header must equal the file length exactly, which is why
    // one byte more or less makes a file invalid.
    EXPECT_EQ(compressed + kOutputCacheHeaderBytes, bytes.size());
    EXPECT_EQ(size, 64u);

    GeneratedImage back;
    ASSERT_TRUE(ReadCachedImage(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(back.extra, 3);
    EXPECT_EQ(back.mipCount, 1);
    EXPECT_EQ(std::memcmp(back.pixels, image.pixels, 64), 0);
    // A successful read allocates the pixels and leaves them to the caller.
    FreeTagged(back.pixels, kProceduralRecordCategory);

    // A block of 32 bytes under a header that says 64, and the same with U 32.
    std::vector<uint8_t> half(64, 9);
    std::vector<uint8_t> block(size_t(LZ4CompressBound(32)));
    // The buffer was sized for the worst case; this cuts it to the bytes the compressor really
    // produced.
    block.resize(size_t(LZ4CompressBlock(half.data(), block.data(), 32, int32_t(block.size()))));
    std::vector<uint8_t> shortBlock(kOutputCacheHeaderBytes);
    std::memcpy(shortBlock.data(), bytes.data(), 12);
    // Gives the true block length, so the file length agrees and only the unpacked size of 32
    // against 64 can fail.
    Put32(shortBlock, 12, uint32_t(block.size()));
    Put32(shortBlock, 16, 64);
    shortBlock.insert(shortBlock.end(), block.begin(), block.end());
    // Here the header and the block agree on 32 bytes, but a 4 x 4 image of 4 bytes a pixel needs
    // 64.
    std::vector<uint8_t> smallU = shortBlock;
    Put32(smallU, 16, 32);

    // Works on a copy, so changes do not add up. With width 8, for example, the image would need
    // 128 bytes while the header still says 64.
    auto with = [&](size_t at, uint8_t value)
    {
        std::vector<uint8_t> changed = bytes;
        changed[at] = value;
        return changed;
    };
    std::vector<uint8_t> damaged = bytes;
    // The header and the length stay correct, so only unpacking the block can reveal the damage.
    std::fill(damaged.begin() + kOutputCacheHeaderBytes, damaged.end(), uint8_t(0xFF));
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    const struct
    {
        const char* what;
        std::vector<uint8_t> file;
        bool valid;
    } cases[] = {
        {"one byte longer", longer, false},
        {"one byte shorter", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), false},
        {"header only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 19), false},
        {"wrong magic", with(3, 0xF1), false},
        {"pixel size below the image's", smallU, false},
        {"a block that gives fewer bytes", shortBlock, false},
        {"an unknown code", with(8, 5), false},
        {"another width", with(4, 8), false},
        {"damaged block", damaged, false},
    };
    // An output whose texture format differs from the image's is written in
    // the image's own format, which is what a read uploads.
    GeneratedMaterialData other = Record(kLoadAtLoadCached, 1, 0x81);
    // A 4 x 4 BC1 image would take 8 bytes, so the 64 found below shows that the image's format
    // was used and not the texture's.
    other.outputs[0].effectiveFormat = kTexFormatBC1;
    StoreOutputsToCache(other, Images(other), {});
    const std::vector<uint8_t> otherBytes = FileBytes(GetOutputCacheFilePath(GetOutputCacheFolder(other), other.outputs[0]));
    ASSERT_GT(otherBytes.size(), kOutputCacheHeaderBytes);
    std::memcpy(&size, otherBytes.data() + 16, 4);
    EXPECT_EQ(size, 64u);

    for (const auto& c : cases)
    {
        GeneratedImage none;
        const bool valid = ReadCachedImage(c.file.data(), c.file.size(), none);
        EXPECT_EQ(valid, c.valid) << c.what;
        // A refused file must leave no buffer behind, since a caller that sees false frees
        // nothing.
        EXPECT_EQ(none.pixels, nullptr) << c.what;
    }
}

// Each case is tried twice: first as the writer of an empty folder, then as the reader of a folder
// that another record has filled.
TEST_F(OutputCacheTest, OnlyCachedBehavioursWithoutChangedValuesReadAndWrite)
{
    const struct
    {
        int32_t behaviour;
        uint32_t flags;
        bool writes;
    } cases[] = {
        {kLoadAtLoadCached, 0, true},
        {kLoadOnRequestCached, 0, true},
        {kLoadAtLoad, 0, false},
        {kLoadOnRequest, 0, false},
        {kLoadBakedOnly, 0, false},
        {kLoadAtLoadCached, kGenerationValuesModified, false},
        {kLoadAtLoadCached, kGenerationCacheConsulted, false},
    };
    uint8_t hash = 40;
    for (const auto& c : cases)
    {
        // The hash moves on by 20 for each case, from 60 to 180, so files of an earlier case
        // cannot make a later one look complete.
        GeneratedMaterialData record = Record(c.behaviour, 2, hash += 20);
        record.flags = c.flags;
        const std::set<uint32_t> none;
        StoreOutputsToCache(record, Images(record), none);
        // A store that writes sets the flag. The last case starts with it set: nothing is written,
        // yet the flag stays.
        EXPECT_EQ((record.flags & kGenerationCacheConsulted) != 0, c.writes || (c.flags & kGenerationCacheConsulted))
            << c.behaviour;
        EXPECT_EQ(IsOutputCacheComplete(record), c.writes) << c.behaviour;

        // A filled cache is read only by the records that may read.
        GeneratedMaterialData filled = Record(kLoadAtLoadCached, 2, hash);
        StoreOutputsToCache(filled, Images(filled), none);
        GeneratedMaterialData reader = Record(c.behaviour, 2, hash);
        reader.flags = c.flags;
        std::set<uint32_t> cached;
        // The buffers of the previous case must go before the map is used again, or they would
        // leak.
        FreeAll(read);
        // Not the same as writes: a record that has already consulted the cache may not write but
        // may still read, while modified values rule out both.
        const bool reads = c.behaviour == kLoadAtLoadCached || c.behaviour == kLoadOnRequestCached
                               ? !(c.flags & kGenerationValuesModified)
                               : false;
        EXPECT_EQ(LoadOutputsFromCache(reader, cached, read), reads) << c.behaviour << " " << c.flags;
        EXPECT_EQ(cached.size(), reads ? 2u : 0u);
        EXPECT_EQ(read.size(), reads ? 2u : 0u);
    }
}

TEST_F(OutputCacheTest, AMissingFileIsGeneratedAndWrittenWhileTheOthersComeFromTheCache)
{
    // Graph makes an on-request material that does not cache, so this test does the same steps by
    // hand with the cached behaviour and a third texture.
    GeneratedMaterial* material = Linkable(kLoadOnRequestCached);
    material->GetOutputTextures().push_back(TextureStandIn());
    material->GetData().generatorName = "Stone";
    material->WakeAfterLoad(0);
    for (uint8_t& byte : material->GetData().contentHash.m_Bytes)
        byte = 0xA7;
    uint64_t id = 11;
    size_t index = 0;
    for (MaterialOutput& output : material->GetData().outputs)
    {
        output.outputIdentifier = (id++ << 32) | 77u;
        output.textureId = material->GetOutputTextures()[index++];
    }
    Linked(material);
    material->SetReadable(true);
    FakeGenerator& fake = FakeGenerator::Get();

    // The first run generates all three and writes them.
    generation->RunJob(GenerationManager::NewRecordOf(*material));
    EXPECT_EQ(PostedKinds(), (std::vector<int32_t>{kCommandApplyData, kCommandDeliverImage, kCommandDeliverImage,
                                                    kCommandDeliverImage}));
    StepUntilIdle();
    ASSERT_NE(material->GetData().flags & kGenerationCacheConsulted, 0u);
    const String folder = GetOutputCacheFolder(material->GetData());
    ASSERT_EQ(Index(folder).size(), 3u);
    EXPECT_TRUE(IsOutputCacheComplete(material->GetData()));

    // A later run whose third file went: two from the cache, the third generated.
    const String third = GetOutputCacheFilePath(folder, material->GetData().outputs[2]);
    ASSERT_TRUE(DeleteIfExists(third.c_str(), false));
    EXPECT_FALSE(IsOutputCacheComplete(material->GetData()));
    // With this flag still set the store would write nothing, and the third file would not come
    // back.
    material->GetData().flags &= ~kGenerationCacheConsulted;
    fake.requests.clear();
    // The count runs on over the whole test, so later checks compare against this value instead of
    // zero.
    const size_t fetches = fake.Count("fetchOutput");
    generation->RunJob(GenerationManager::NewRecordOf(*material));
    EXPECT_EQ(fake.Count("fetchOutput"), fetches + 1) << "only the missing output is generated";
    std::vector<uint32_t> requested;
    for (const auto& request : fake.requests)
        if (request.first == 2)
            requested.insert(requested.end(), request.second.begin(), request.second.end());
    EXPECT_EQ(requested.size(), 1u);
    // Cached images are delivered by the same commands as generated ones, so the list matches the
    // first run's.
    EXPECT_EQ(PostedKinds(), (std::vector<int32_t>{kCommandApplyData, kCommandDeliverImage, kCommandDeliverImage,
                                                    kCommandDeliverImage}));
    StepUntilIdle();
    EXPECT_EQ(Index(folder).size(), 3u);
    EXPECT_TRUE(PathExists(third.c_str()));

    // With every file there the cache answers alone: no run.
    material->GetData().flags |= kGenerationInputsChanged;
    generation->RunJob(GenerationManager::NewRecordOf(*material));
    EXPECT_EQ(fake.Count("fetchOutput"), fetches + 1);
    EXPECT_EQ(PostedKinds().size(), 4u);
    StepUntilIdle();
    EXPECT_EQ(material->GetData().flags & kGenerationInputsChanged, 0u);
}

// Each stage uses its own hash start (31, 51, 61 and 71 in hex), so the stages share no folder and
// their order does not matter.
TEST_F(OutputCacheTest, DropsDeletionsAndRefusedWrites)
{
    const std::set<uint32_t> none;
    // A file one byte longer than its header says is deleted; the index
    // keeps the other; the output comes from the generator.
    GeneratedMaterialData record = Record(kLoadAtLoadCached, 2, 0x31);
    StoreOutputsToCache(record, Images(record), none);
    const String folder = GetOutputCacheFolder(record);
    const String first = GetOutputCacheFilePath(folder, record.outputs[0]);
    std::vector<uint8_t> bytes = FileBytes(first);
    bytes.push_back(0);
    WriteFile(first, bytes);
    EXPECT_FALSE(IsOutputCacheComplete(record));
    EXPECT_TRUE(PathExists(first.c_str())) << "the check deletes nothing";
    std::set<uint32_t> cached;
    // False means not every output was found, but the hits are still handed over: package id 22 in
    // cached and its image in read.
    EXPECT_FALSE(LoadOutputsFromCache(record, cached, read));
    EXPECT_FALSE(PathExists(first.c_str()));
    EXPECT_EQ(cached, std::set<uint32_t>{22});
    EXPECT_EQ(read.size(), 1u);
    EXPECT_EQ(Index(folder).size(), 1u);

    // An index that the drops empty takes the folder with it.
    const String second = GetOutputCacheFilePath(folder, record.outputs[1]);
    // Three bytes cannot hold even the header. The first file is already gone, so dropping this
    // one leaves the index empty.
    WriteFile(second, {1, 2, 3});
    FreeAll(read);
    cached.clear();
    EXPECT_FALSE(LoadOutputsFromCache(record, cached, read));
    EXPECT_FALSE(PathExists(folder.c_str()));

    // A file whose texture already shows an image is not written again.
    GeneratedMaterialData shown = Record(kLoadAtLoadCached, 1, 0x51);
    const String shownPath = GetOutputCacheFilePath(GetOutputCacheFolder(shown), shown.outputs[0]);
    // The three bytes are a marker: any write would replace them, so finding them unchanged proves
    // that the output was skipped.
    WriteFile(shownPath, {7, 7, 7});
    shown.outputs[0].uploadState = kUploadGenerated;
    StoreOutputsToCache(shown, Images(shown), none);
    EXPECT_EQ(FileBytes(shownPath), (std::vector<uint8_t>{7, 7, 7}));

    // A compression that yields nothing fails with an error and removes the file.
    GeneratedMaterialData huge = Record(kLoadAtLoadCached, 1, 0x61);
    const String hugePath = GetOutputCacheFilePath(GetOutputCacheFolder(huge), huge.outputs[0]);
    WriteFile(hugePath, {7, 7, 7});
    OutputCacheImages images = Images(huge);
    // 32768 x 16384 x 4 is 2147483648 bytes, one more than a signed 32-bit size can hold and
    // beyond what LZ4 takes as one block. The buffer still has 64 bytes, so the store has to give
    // up before it reads the pixels.
    images.begin()->second.width = 32768;
    images.begin()->second.height = 16384;
    {
        LogCapture log;
        StoreOutputsToCache(huge, images, none);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    // The file planted above must go too, so that an old image is not later taken for the one that
    // failed.
    EXPECT_FALSE(PathExists(hugePath.c_str()));
    EXPECT_EQ(huge.flags & kGenerationCacheConsulted, 0u);

    // No room: nothing stored and nothing said.
    DiskCache* cache = GetCacheFolderManager()->GetCurrentCache();
    ASSERT_NE(cache, nullptr);
    const int64_t maximum = cache->GetMaximumBytes();
    // A limit of zero leaves no room for any file. The checks up to the restore are EXPECTs, which
    // do not leave the test, so the old limit is put back even when they fail.
    cache->SetMaximumBytes(0);
    GeneratedMaterialData full = Record(kLoadAtLoadCached, 1, 0x71);
    {
        LogCapture log;
        StoreOutputsToCache(full, Images(full), none);
        EXPECT_TRUE(LogCapture::Records().empty());
    }
    cache->SetMaximumBytes(maximum);
    EXPECT_FALSE(IsOutputCacheComplete(full));
    EXPECT_EQ(full.flags & kGenerationCacheConsulted, 0u);
}
