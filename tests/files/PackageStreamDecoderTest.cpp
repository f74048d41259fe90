/*
 * Feeds archive packages to a PackageStreamDecoder in pieces and checks the archive file it
 * writes. The decoder calls back into the listener, which opens the output from the header
 * callback, so the test's code runs in the middle of decoding. Cases that succeed call Finish
 * before they read the output back, either byte for byte or through PackageArchive. Several cases
 * run twice, with decoding in the feed calls and in the background, because both ways must end in
 * the same result.
 */
#include "ArchiveTestSupport.h"
#include "files/FileData.h"
#include "files/PackageStreamDecoder.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Starts the output from OnHeader, as the package loader does.
struct RecordingListener : PackageStreamListener
{
    // Must be set before the first feed, since OnHeader hands it straight to BeginOutput.
    std::string outputPath;
    // The compression and block size asked of the output. A source that already matches them is
    // copied, another one is recompressed, so a test picks its path through these two fields.
    int32_t type = kCompressionLz4;
    uint32_t blockSize = 65536;
    bool answerHeader = true;
    int headers = 0;
    int directories = 0;
    size_t nodesSeen = 0;

    // With answerHeader false the && stops before BeginOutput, so a refusal also means that no
    // output was begun.
    bool OnHeader(PackageStreamDecoder& decoder, PackageArchive&) override
    {
        ++headers;
        return answerHeader && decoder.BeginOutput(outputPath.c_str(), type, blockSize);
    }
    bool OnDirectory(PackageStreamDecoder& decoder, PackageArchive&) override
    {
        ++directories;
        // Taken inside the callback, so it shows what the decoder knew at that moment. A missing
        // directory counts as 0 nodes.
        nodesSeen = decoder.GetDirectory() ? decoder.GetDirectory()->size() : 0;
        return true;
    }
};

class PackageStreamDecoderTest : public FileSystemTest
{
protected:
    // Feeds the package in pieces; the last feed result, or -1 at the first refusal.
    static int FeedAll(PackageStreamDecoder& decoder, const Bytes& bytes, size_t piece)
    {
        // An empty package skips the loop and returns this 1. The piece size must be above zero,
        // or the loop would not advance.
        int result = 1;
        for (size_t at = 0; at < bytes.size(); at += piece)
        {
            // The last piece is cut to what remains: 70000 bytes in pieces of 32768 are fed as
            // 32768, 32768 and 4464.
            result = decoder.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
            if (result < 0)
                return result;
        }
        return result;
    }

    // The data of an archive file and its node paths.
    static Bytes ReadArchiveFile(const std::string& path, std::vector<std::string>* nodes = nullptr,
                                 DynamicArray<ArchiveBlock>* blocks = nullptr)
    {
        PackageArchive* archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
        Bytes data;
        // OpenPath answers 0 on success. A file that cannot be opened gives empty data, which then
        // fails the caller's comparison.
        if (archive->OpenPath(path.c_str(), 0) == 0)
        {
            data = ReadAll(*archive);
            // Paths are appended, so the caller passes an empty vector; the block list below is
            // overwritten instead.
            if (nodes)
                for (const ArchiveNode& node : archive->GetNodes())
                    nodes->push_back(node.path.c_str());
            if (blocks)
                *blocks = archive->GetBlocks();
            // Release belongs to a successful open, while the reference to the object itself is
            // given back on both paths.
            archive->Release();
        }
        PackageArchive::ReleaseReference(archive);
        return data;
    }

    // A package of one streamed LZMA block, as downloads often come.
    Bytes LzmaPackage(const Bytes& data)
    {
        // The data must hold at least 1000 bytes, or the size of the second node would wrap
        // around. With 400000 bytes the nodes cover 1000 and 399000, leaving no gap.
        CurrentArchiveSpec spec;
        spec.blocks = {{LzmaEncode(data), uint32_t(data.size()), kCompressionLzma | ArchiveBlockFlags::Streamed}};
        spec.nodes = {{"first", 0, 1000}, {"second", 1000, data.size() - 1000}};
        return BuildCurrentArchive(spec);
    }
};

TEST_F(PackageStreamDecoderTest, FewBytesWaitAndABadSignatureNeverReachesTheListener)
{
    RecordingListener listener;
    listener.outputPath = PathOf("out.pak");
    {
        PackageStreamDecoder decoder(&listener, false);
        const Bytes start(BuildCurrentArchive(CurrentArchiveSpec()));
        // Twelve bytes are too few to judge the header, so the decoder asks for more with 1
        // instead of failing. Finish is what turns the missing rest into a failure.
        EXPECT_EQ(decoder.Feed(start.data(), 12), 1);
        uint32_t crc = 0;
        EXPECT_FALSE(decoder.Finish(crc));
    }
    {
        PackageStreamDecoder decoder(&listener, false);
        const Bytes garbage = RandomBytes(70000);
        EXPECT_EQ(FeedAll(decoder, garbage, 32768), -1);
        // The refusal is permanent: ten more bytes get -1 again, not the 1 that the short start
        // got above.
        EXPECT_EQ(decoder.Feed(garbage.data(), 10), -1);
    }
    // One listener served both decoders, so this covers the short start and the garbage together.
    EXPECT_EQ(listener.headers, 0);
}

TEST_F(PackageStreamDecoderTest, ListenerRefusingTheHeaderStopsTheDecoding)
{
    RecordingListener listener;
    listener.outputPath = PathOf("out.pak");
    listener.answerHeader = false;
    const Bytes package = LzmaPackage(CompressibleBytes(100000));
    PackageStreamDecoder decoder(&listener, false);
    // Any result but 0 passes here. That decoding really stopped is shown by Finish failing and by
    // the directory callback not having run.
    EXPECT_NE(FeedAll(decoder, package, 40000), 0);
    uint32_t crc = 0;
    EXPECT_FALSE(decoder.Finish(crc));
    EXPECT_EQ(listener.headers, 1);
    EXPECT_EQ(listener.directories, 0);
}

TEST_F(PackageStreamDecoderTest, MatchingCompressionIsCopiedByteForByte)
{
    for (const bool background : {false, true})
    {
        SCOPED_TRACE(background ? "background" : "in the feed calls");
        const Bytes data = CompressibleBytes(300000);
        const std::string source = PathOf("source.pak");
        // The source is cut at 65536, the block size the listener asks for by default, so the
        // blocks can be taken over as they are.
        ASSERT_TRUE(WriteChunkedArchive(source, data, 65536, {{"all", 0, data.size()}}));
        const Bytes package = ReadBytesFromFile(source);

        RecordingListener listener;
        listener.outputPath = PathOf("copy.pak");
        PackageStreamDecoder decoder(&listener, background);
        EXPECT_NE(FeedAll(decoder, package, 10000), -1);
        // Starts at 1 so that the check for 0 below proves that Finish wrote the value.
        uint32_t crc = 1;
        ASSERT_TRUE(decoder.Finish(crc));
        EXPECT_EQ(crc, 0u);
        EXPECT_FALSE(decoder.IsRecompressing());
        EXPECT_EQ(ReadBytesFromFile(listener.outputPath), package);
        EXPECT_EQ(listener.directories, 1);
        EXPECT_EQ(listener.nodesSeen, 1u);
        EXPECT_FLOAT_EQ(decoder.GetProgress(), 1.0f);
    }
}

TEST_F(PackageStreamDecoderTest, StreamedLzmaIsRecompressedIntoChunkedLz4)
{
    for (const bool background : {false, true})
    {
        SCOPED_TRACE(background ? "background" : "in the feed calls");
        const Bytes data = CompressibleBytes(400000);
        const Bytes package = LzmaPackage(data);
        RecordingListener listener;
        listener.outputPath = PathOf("recompressed.pak");
        listener.blockSize = 131072;
        PackageStreamDecoder decoder(&listener, background);
        EXPECT_NE(FeedAll(decoder, package, 7000), -1);
        // In the background the header may still be waiting when the last feed returns, and the
        // listener's counters are plain fields. They are therefore read before Finish only when
        // decoding runs in the feed calls.
        if (!background)
        {
            EXPECT_EQ(listener.headers, 1);
        }
        uint32_t crc = 0;
        ASSERT_TRUE(decoder.Finish(crc));
        EXPECT_TRUE(decoder.IsRecompressing());
        if (background)
        {
            // (2 x max(3 x hint, block size)) / 32768 + 2, the hint being 65,536 over the block's ratio.
            uint64_t stored = package.size() - ArchiveHeader().GetSize() - (20 + 10 + 4 + 21 + 5 + 21 + 6);
            // For example, 400000 bytes stored in 100000 have a ratio of 0.25 and a hint of
            // 262144. Three times that is 786432, above the block size, so the limit is 1572864 /
            // 32768 + 2 = 50. The tolerance of 1 leaves room for rounding.
            const uint32_t hint = uint32_t(65536.0 / (double(stored) / data.size()));
            EXPECT_NEAR(double(decoder.GetIncomingBlockLimit()),
                        double((2ull * std::max<uint64_t>(3ull * hint, 131072)) / 32768 + 2), 1.0);
        }
        std::vector<std::string> nodes;
        DynamicArray<ArchiveBlock> blocks(kFileSystemCategory);
        EXPECT_EQ(ReadArchiveFile(listener.outputPath, &nodes, &blocks), data);
        EXPECT_EQ(nodes, (std::vector<std::string>{"first", "second"}));
        // 400000 bytes in blocks of 131072 make three full blocks, 393216 bytes, and a last one of
        // 6784.
        ASSERT_EQ(blocks.size(), 4u);
        EXPECT_EQ(blocks[0].uncompressedSize, 131072u);
        EXPECT_EQ(blocks[0].GetType(), kCompressionLz4);
        // What a recompressed copy takes at most: the data stored plain, one block, the same nodes.
        EXPECT_EQ(decoder.GetExpectedSize(), data.size() + ArchiveHeader().GetSize() + 20 + 10 + 4 + 26 + 27);
    }
}

TEST_F(PackageStreamDecoderTest, FinishingBeforeAllBytesArrivedFails)
{
    for (const bool background : {false, true})
    {
        SCOPED_TRACE(background ? "background" : "in the feed calls");
        const Bytes package = LzmaPackage(CompressibleBytes(200000));
        RecordingListener listener;
        listener.outputPath = PathOf("cut.pak");
        PackageStreamDecoder decoder(&listener, background);
        // The feeds themselves are not refused, because the decoder cannot tell a cut package from
        // one whose next piece is still to come. Only Finish knows that nothing more follows.
        EXPECT_NE(FeedAll(decoder, Bytes(package.begin(), package.end() - 5000), 30000), -1);
        uint32_t crc = 0;
        EXPECT_FALSE(decoder.Finish(crc));
    }
}

TEST_F(PackageStreamDecoderTest, LegacyPlainPackageCopiesItsWholeExtent)
{
    // Its header has no total size; the copy must still hold every byte.
    const Bytes package = BuildLegacyArchive(false, 3, {{"main", CompressibleBytes(50000)}});
    RecordingListener listener;
    listener.outputPath = PathOf("legacy.pak");
    // The package is built uncompressed, so asking for no compression makes source and target
    // match and selects the copying path.
    listener.type = kCompressionNone;
    PackageStreamDecoder decoder(&listener, false);
    EXPECT_NE(FeedAll(decoder, package, 16384), -1);
    uint32_t crc = 0;
    ASSERT_TRUE(decoder.Finish(crc));
    EXPECT_FALSE(decoder.IsRecompressing());
    EXPECT_EQ(ReadBytesFromFile(listener.outputPath), package);
}

TEST_F(PackageStreamDecoderTest, StoredTargetWritesOneStreamedPlainBlock)
{
    const Bytes data = CompressibleBytes(150000);
    const std::string chunkedPath = PathOf("chunked.pak");
    ASSERT_TRUE(WriteChunkedArchive(chunkedPath, data, 16384, {{"all", 0, data.size()}}));
    // One source is a single streamed block and the other has ten chunks (150000 / 16384, rounded
    // up). Both must come out as one block, so the chunks have to be joined.
    const Bytes packages[] = {LzmaPackage(data), ReadBytesFromFile(chunkedPath)};
    for (const Bytes& package : packages)
    {
        for (const bool background : {false, true})
        {
            SCOPED_TRACE(testing::Message() << package.size() << (background ? " background" : " in the feed calls"));
            RecordingListener listener;
            listener.outputPath = PathOf("stored.pak");
            listener.type = kCompressionNone;
            PackageStreamDecoder decoder(&listener, background);
            EXPECT_NE(FeedAll(decoder, package, 50000), -1);
            uint32_t crc = 0;
            ASSERT_TRUE(decoder.Finish(crc));
            DynamicArray<ArchiveBlock> blocks(kFileSystemCategory);
            EXPECT_EQ(ReadArchiveFile(listener.outputPath, nullptr, &blocks), data);
            ASSERT_EQ(blocks.size(), 1u);
            // The flags word also carries the compression type, so equality with Streamed alone
            // shows that no compression bit is set.
            EXPECT_EQ(blocks[0].blockFlags, ArchiveBlockFlags::Streamed);
        }
    }
}

TEST_F(PackageStreamDecoderTest, LegacyCompressedPackageAnnouncesItsDirectoryWhileDecoding)
{
    // Filled by the builder with the data as it is before compression, which the recompressed
    // output must reproduce.
    Bytes uncompressed;
    const Bytes package =
        BuildLegacyArchive(true, 4, {{"a", CompressibleBytes(90000)}, {"b.txt", CompressibleBytes(9000, 2)}},
                           &uncompressed);
    RecordingListener listener;
    listener.outputPath = PathOf("from-legacy.pak");
    PackageStreamDecoder decoder(&listener, true);
    EXPECT_NE(FeedAll(decoder, package, 4096), -1);
    uint32_t crc = 0;
    ASSERT_TRUE(decoder.Finish(crc));
    // Safe to read without a lock only because Finish has returned and background decoding is
    // over.
    EXPECT_EQ(listener.directories, 1);
    EXPECT_EQ(listener.nodesSeen, 2u);
    std::vector<std::string> nodes;
    EXPECT_EQ(ReadArchiveFile(listener.outputPath, &nodes), uncompressed);
    EXPECT_EQ(nodes, (std::vector<std::string>{"a", "b.txt"}));
}

} // namespace
