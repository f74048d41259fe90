/*
 * Writes package archives, builds sound and damaged ones byte by byte, and opens them through
 * PackageArchive to check tables, data and refusals. Most tests take the same path: bytes go to a
 * file in the temporary folder, an archive object opens it with an expected result, ranges of the
 * uncompressed data are read, and the references are given back. Three layouts are covered: the
 * current one, the indexed one and the legacy one. Log records are part of what is tested, since
 * the reason for a refusal shows only there.
 */
#include "ArchiveTestSupport.h"
#include "core/hash/Crc32.h"
#include "files/MemoryFileSystem.h"
#include "files/PackageArchiveFuzz.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>
#include <thread>

namespace {

// Adds the opening and closing of archives to the temporary folder and file system of the base
// class.
class PackageArchiveTest : public FileSystemTest
{
protected:
    // Opens a file through a fresh archive; the caller releases it.
    PackageArchive* OpenFile(const std::string& path, int expected = 0)
    {
        PackageArchive* archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
        // OpenPath gives 0 for success, 1 when the file ends too early and -1 when the content is
        // invalid. The object is returned in each case, so the caller has to give up its reference
        // after a failure too.
        EXPECT_EQ(archive->OpenPath(path.c_str(), 0), expected);
        return archive;
    }
    PackageArchive* OpenBytes(const Bytes& bytes, int expected = 0)
    {
        // The name is the same for each call and the file is overwritten, so the tests let go of
        // one archive before they build the next.
        const std::string path = PathOf("archive.bin");
        WriteBytesToFile(path, bytes);
        return OpenFile(path, expected);
    }
    // Release undoes a successful open and ReleaseReference then gives up the object. After a
    // failed open the tests call only the second.
    static void Drop(PackageArchive* archive)
    {
        archive->Release();
        PackageArchive::ReleaseReference(archive);
    }
};

TEST_F(PackageArchiveTest, ChunkedWriteReadsBackWithStoredBlocksForIncompressibleChunks)
{
    // Two compressible chunks around an incompressible one, and a short tail.
    Bytes data = CompressibleBytes(65536);
    // Random bytes don't shrink under LZ4, so the writer has to store this chunk as it is, with
    // type none and its full 65536 bytes.
    const Bytes noise = RandomBytes(65536);
    data.insert(data.end(), noise.begin(), noise.end());
    const Bytes tail = CompressibleBytes(70000, 3);
    data.insert(data.end(), tail.begin(), tail.end());
    // The nodes pay no heed to the chunks: "a.bin" ends at 100000, in the middle of the second
    // one. The empty node sits exactly at the end of the data, which is allowed.
    const std::vector<TestNode> nodes = {{"a.bin", 0, 100000}, {"b/c.bin", 100000, data.size() - 100000},
                                         {"empty", data.size(), 0}};
    const std::string path = PathOf("out.pak");
    ASSERT_TRUE(WriteChunkedArchive(path, data, 65536, nodes));

    PackageArchive* archive = OpenFile(path);
    const ArchiveHeader& header = archive->GetHeader();
    EXPECT_EQ(header.flags, ArchiveFlags::BlockInfoAtEnd | ArchiveFlags::DirectoryInBlockInfo);
    EXPECT_EQ(header.totalSize, ReadBytesFromFile(path).size());
    // 20 bytes come before the block records, then 10 for each of the four blocks and 4 more, then
    // 21 plus the path length for each node: 20 + 40 + 4 + 26 + 28 + 26 = 144.
    EXPECT_EQ(header.blockInfoSize, 20 + 10 * 4 + 4 + (21 + 5) + (21 + 7) + (21 + 5));
    const DynamicArray<ArchiveBlock>& blocks = archive->GetBlocks();
    // 201072 bytes in chunks of 65536 make three full blocks and a tail of 4464.
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].GetType(), kCompressionLz4);
    EXPECT_EQ(blocks[1].GetType(), kCompressionNone);
    EXPECT_EQ(blocks[1].compressedSize, 65536u);
    EXPECT_EQ(blocks[3].uncompressedSize, 70000u - 65536u);
    ASSERT_EQ(archive->GetNodes().size(), 3u);
    EXPECT_EQ(archive->GetNodes()[1].path, "b/c.bin");
    EXPECT_EQ(ReadAll(*archive), data);

    // Across the LZ4 block and the stored one.
    Bytes part(1000);
    uint64_t got = 0;
    // The range from 65000 to 65999 takes 536 bytes from the first block and 464 from the second.
    ASSERT_TRUE(archive->ReadRange(65000, part.size(), part.data(), got));
    EXPECT_EQ(got, part.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin() + 65000));
    // At exactly the end, and past it.
    EXPECT_FALSE(archive->ReadRange(data.size(), 1, part.data(), got));
    EXPECT_EQ(got, 0u);
    Drop(archive);

    FileHandle handle;
    ASSERT_TRUE(handle.OpenPath(path.c_str(), 0, 0));
    EXPECT_TRUE(HasArchiveSignature(handle));
    handle.Close();
    WriteText(PathOf("text.txt"), "GannetPacked text");
    ASSERT_TRUE(handle.OpenPath(PathOf("text.txt").c_str(), 0, 0));
    // Text that merely begins like the signature is refused, because the name has to be closed by
    // a zero byte.
    EXPECT_FALSE(HasArchiveSignature(handle));
}

// One block that doesn't fit is enough to ask for recompression. LZ4HC passes where LZ4 is wanted,
// but not the other way round. A streamed compressed block is to be redone even if its type is
// right, while a streamed block of type none is plain data and stays.
TEST_F(PackageArchiveTest, NeedsRecompressionComparesEveryBlockWithTheWantedType)
{
    const uint16_t streamed = ArchiveBlockFlags::Streamed;
    const struct
    {
        std::vector<uint16_t> blockFlags;
        int32_t wanted;
        bool needs;
    } cases[] = {
        {{kCompressionLz4}, kCompressionLz4, false},
        {{kCompressionLz4HC}, kCompressionLz4, false},
        {{kCompressionLz4}, kCompressionLz4HC, true},
        {{kCompressionLz4HC}, kCompressionLz4HC, false},
        {{kCompressionLz4, kCompressionNone}, kCompressionLz4, true},
        {{uint16_t(kCompressionLzma | streamed)}, kCompressionLzma, true},
        {{uint16_t(kCompressionNone | streamed)}, kCompressionNone, false},
        {{kCompressionLz4}, kCompressionNone, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "first block " << c.blockFlags[0] << ", wanted " << c.wanted);
        CurrentArchiveSpec spec;
        // Sixteen zero bytes aren't meant to be decoded: the answer comes from the block records,
        // and the test reads no data.
        for (uint16_t flags : c.blockFlags)
            spec.blocks.push_back({Bytes(16, 0), 16, flags});
        PackageArchive* archive = OpenBytes(BuildCurrentArchive(spec));
        EXPECT_EQ(archive->NeedsRecompression(c.wanted), c.needs);
        Drop(archive);
    }
}

TEST_F(PackageArchiveTest, ArchivesAreWrittenAndReadInTheMemoryFileSystem)
{
    // The table is used between Acquire and Release, so the release comes after the last archive
    // has been dropped.
    MemoryFileSystem* table = GetFileSystem()->AcquireMountTable();
    const std::string path = std::string(table->GetPrefix().c_str()) + "/cache/package.pak";
    const Bytes data = CompressibleBytes(100000);
    // The second round writes to the same path and so replaces the archive of the first.
    for (const bool staged : {false, true})
    {
        ASSERT_TRUE(WriteChunkedArchive(path, data, 32768, {{"n", 0, data.size()}}, staged));
        PackageArchive* archive = OpenFile(path);
        EXPECT_EQ(ReadAll(*archive), data);
        Drop(archive);
    }
    GetFileSystem()->ReleaseMountTable();
}

TEST_F(PackageArchiveTest, StagedWriteGivesTheDataCrcAndPutsTheBlockInfoFirst)
{
    const Bytes data = CompressibleBytes(200000);
    const std::string path = PathOf("staged.pak");
    uint32_t crc = 0;
    ASSERT_TRUE(WriteChunkedArchive(path, data, 131072, {{"x", 0, data.size()}}, true, &crc));
    // The checksum covers the uncompressed data and not the stored bytes, so it can be computed
    // here from the input alone.
    EXPECT_EQ(crc, Crc32Complement(Crc32Update(Crc32Complement(0), data.data(), data.size())));
    // The staged write uses a temporary file beside the target, which has to be gone once the
    // archive is finished.
    EXPECT_FALSE(FileExists((path + kTemporaryListingSuffix).c_str()));
    PackageArchive* archive = OpenFile(path);
    // A clear flag means that the block info follows the header. The unstaged write in the first
    // test sets it and puts the block info at the end.
    EXPECT_EQ(archive->GetHeader().flags & ArchiveFlags::BlockInfoAtEnd, 0u);
    EXPECT_EQ(ReadAll(*archive), data);
    Drop(archive);
}

TEST_F(PackageArchiveTest, FinishingWithoutDataWritesAnEmptyArchive)
{
    const std::string path = PathOf("empty.pak");
    PackageArchiveWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), false));
    // Starts at 1, so the 0 must have been set by Finish.
    uint32_t crc = 1;
    ASSERT_TRUE(writer.Finish(crc));
    EXPECT_EQ(crc, 0u);
    // With no blocks and no nodes, the block info shrinks to its fixed parts, 20 + 4 bytes.
    EXPECT_EQ(ReadBytesFromFile(path).size(), ArchiveHeader().GetSize() + 24);
    PackageArchive* archive = OpenFile(path);
    EXPECT_TRUE(archive->GetBlocks().empty());
    EXPECT_EQ(archive->GetLastBlockEnd(), 0u);
    uint8_t byte;
    uint64_t got = 0;
    EXPECT_FALSE(archive->ReadRange(0, 1, &byte, got));
    Drop(archive);
}

TEST_F(PackageArchiveTest, WriterRefusesOverlappingAndRepeatedNodesAndDataWithoutSettings)
{
    LogCapture capture;
    PackageArchiveWriter writer;
    ASSERT_TRUE(writer.Open(PathOf("nodes.pak").c_str(), false));
    // Data needs compression settings first. The test tells the refusals apart by the line value
    // of the log record: 655 here, 272 for an overlap, 263 for a repeated path. These values are
    // fixed in the expectations and have to be kept in step with the writer.
    EXPECT_FALSE(writer.AddData("x", 1));
    EXPECT_EQ(capture.Records().back().line, 655);
    EXPECT_TRUE(writer.AddNode("a", 0, 0, 100));
    // Empty nodes at either end of "a" hold no bytes and so collide with nothing.
    EXPECT_TRUE(writer.AddNode("end", 0, 100, 0));
    EXPECT_TRUE(writer.AddNode("start", 0, 0, 0));
    EXPECT_FALSE(writer.AddNode("inside", 0, 50, 100));
    EXPECT_EQ(capture.Records().back().line, 272);
    // The range at 500 is free; the path alone is the reason for this refusal.
    EXPECT_FALSE(writer.AddNode("a", 0, 500, 1));
    EXPECT_EQ(capture.Records().back().line, 263);
    // Begins at 100, right where "a" ends. Ranges that touch don't overlap.
    EXPECT_TRUE(writer.AddNode("b", 0, 100, 10));
}

TEST_F(PackageArchiveTest, NodeRangesAreHalfOpenAndComparedWithoutWrapping)
{
    // The last rows lie at the top of the number range, where offset + size comes close to
    // wrapping. For example, 0 + top covers byte top - 1 and overlaps it, while 0 + (top - 1) ends
    // just before it.
    constexpr uint64_t top = UINT64_MAX;
    const struct
    {
        uint64_t offset, size, otherOffset, otherSize;
        bool overlap;
    } ranges[] = {
        {150, 0, 100, 100, false}, // empty, strictly inside
        {100, 0, 100, 100, false}, // empty, at the start
        {100, 100, 150, 0, false}, // the other is empty
        {199, 1, 100, 100, true},  // the last byte
        {200, 5, 100, 100, false}, // right after
        {50, 51, 100, 100, true},  // reaching into it
        {50, 50, 100, 100, false}, // ending where it starts
        {top - 5, 2, top - 10, 10, true}, {top - 10, 10, top - 5, 5, true},
        {0, top, top - 1, 1, true},       {0, top - 1, top - 1, 1, false},
    };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE(testing::Message()
                     << r.offset << "+" << r.size << " against " << r.otherOffset << "+" << r.otherSize);
        EXPECT_EQ(PackageArchiveWriter::RangesOverlap(r.offset, r.size, r.otherOffset, r.otherSize),
                  r.overlap);
        // The same pair the other way round, since the answer must not depend on which node came
        // first.
        EXPECT_EQ(PackageArchiveWriter::RangesOverlap(r.otherOffset, r.otherSize, r.offset, r.size),
                  r.overlap);
    }

    LogCapture capture;
    PackageArchiveWriter writer;
    ASSERT_TRUE(writer.Open(PathOf("ranges.pak").c_str(), false));
    ASSERT_TRUE(writer.AddNode("a", 0, 100, 100));
    EXPECT_TRUE(writer.AddNode("empty inside", 0, 150, 0));
    EXPECT_TRUE(writer.AddNode("empty at the start", 0, 100, 0));
    // A range that would end past the largest offset holds bytes no data can have.
    EXPECT_FALSE(writer.AddNode("high", 0, top - 9, 10));
    EXPECT_EQ(capture.Records().back().line, PackageArchiveWriter::kNodeOutsideDataLine);
    EXPECT_NE(capture.Records().back().message.find("high"), std::string::npos);
    // Ends exactly at the largest offset and is accepted, although there is no data yet. Whether a
    // node lies within the data is settled in Finish.
    EXPECT_TRUE(writer.AddNode("highest", 0, top - 10, 10));
    EXPECT_FALSE(writer.AddNode("inside highest", 0, top - 5, 2));
    EXPECT_EQ(capture.Records().back().line, 272);
}

// A refused change of settings must have no effect at all. If it closed the open block or changed
// its type first, the data that follows would land under a record that doesn't describe it, and
// reading back would fail.
TEST_F(PackageArchiveTest, RefusedBlockSettingsLeaveTheOpenBlockAsItWas)
{
    const Bytes data = CompressibleBytes(3 * 20000);
    const struct
    {
        const char* name;
        int32_t type;
        bool streamed;
    } refusals[] = {
        {"streamed LZMA", kCompressionLzma, true},
        {"streamed LZ4", kCompressionLz4, true},
        {"chunked LZMA", kCompressionLzma, false},
        {"unknown type", 9, false},
    };
    for (const bool fromStreamed : {false, true})
    {
        for (const auto& refusal : refusals)
        {
            SCOPED_TRACE(testing::Message()
                         << refusal.name << (fromStreamed ? " after a streamed block" : ""));
            const std::string path = PathOf("refused.pak");
            PackageArchiveWriter writer;
            ASSERT_TRUE(writer.Open(path.c_str(), false));
            ASSERT_TRUE(fromStreamed ? writer.SetStreamedCompression(kCompressionNone, 1)
                                     : writer.SetChunkedCompression(kCompressionLz4, 1, 16384));
            // 20000 bytes fill one chunk of 16384 and leave 3616 waiting, so in the chunked case
            // the refusal arrives with a chunk half full.
            ASSERT_TRUE(writer.AddData(data.data(), 20000));
            {
                // The capture ends with this scope, before the writer goes on.
                LogCapture capture;
                EXPECT_FALSE(refusal.streamed ? writer.SetStreamedCompression(refusal.type, 1)
                                              : writer.SetChunkedCompression(refusal.type, 1, 8192));
                ASSERT_FALSE(capture.Records().empty());
                EXPECT_EQ(capture.Records().back().mode, 0x1u);
            }
            // The data that follows goes on in the block that was open, as its record says.
            ASSERT_TRUE(writer.AddData(data.data() + 20000, 20000));
            // An accepted change comes last, to show that the writer can still switch after a
            // refusal.
            ASSERT_TRUE(writer.SetChunkedCompression(kCompressionLz4, 1, 16384));
            ASSERT_TRUE(writer.AddData(data.data() + 40000, 20000));
            ASSERT_TRUE(writer.AddNode("all", 0, 0, data.size()));
            uint32_t crc = 0;
            ASSERT_TRUE(writer.Finish(crc));
            PackageArchive* archive = OpenFile(path);
            EXPECT_EQ(ReadAll(*archive), data);
            // Type none adds no bits, so a streamed block of that type has the Streamed flag
            // alone.
            const uint16_t first = fromStreamed ? ArchiveBlockFlags::Streamed : uint16_t(kCompressionLz4);
            EXPECT_EQ(archive->GetBlocks()[0].blockFlags, first);
            Drop(archive);
        }
    }
}

// A node can be added before its data, so only Finish can tell whether it reaches past the end.
// The archive that Finish accepts must also be one that the reader opens.
TEST_F(PackageArchiveTest, WriterRefusesAtFinishANodePastItsData)
{
    const Bytes data = CompressibleBytes(10);
    // With ten bytes of data, an empty node may stand at 10 but not at 11, and a node of one byte
    // may not begin at 10.
    const struct
    {
        uint64_t offset, size;
        bool written;
    } nodes[] = {
        {0, 10, true}, {10, 0, true}, {4, 6, true}, {0, 11, false}, {11, 0, false}, {10, 1, false},
    };
    for (const bool withData : {true, false})
    {
        for (const auto& node : nodes)
        {
            SCOPED_TRACE(testing::Message()
                         << node.offset << "+" << node.size << (withData ? "" : " without data"));
            const std::string path = PathOf("past.pak");
            PackageArchiveWriter writer;
            ASSERT_TRUE(writer.Open(path.c_str(), false));
            ASSERT_TRUE(writer.SetChunkedCompression(kCompressionLz4, 1, 4));
            // The node may come before its data.
            ASSERT_TRUE(writer.AddNode("node", 0, node.offset, node.size));
            if (withData)
            {
                ASSERT_TRUE(writer.AddData(data.data(), data.size()));
            }
            // Without data only an empty node at offset 0 fits.
            const bool written = withData ? node.written : node.offset == 0 && node.size == 0;
            LogCapture capture;
            uint32_t crc = 0;
            EXPECT_EQ(writer.Finish(crc), written);
            if (!written)
            {
                ASSERT_EQ(capture.Records().size(), 1u);
                EXPECT_EQ(capture.Records()[0].line, PackageArchiveWriter::kNodeOutsideDataLine);
                EXPECT_NE(capture.Records()[0].message.find("node"), std::string::npos);
                // Nothing was finished, so there is no archive to open.
                continue;
            }
            // What the writer finished, its reader opens.
            PackageArchive* archive = OpenFile(path);
            ASSERT_EQ(archive->GetNodes().size(), 1u);
            EXPECT_EQ(archive->GetNodes()[0].size, node.size);
            Drop(archive);
        }
    }
}

TEST_F(PackageArchiveTest, StreamedTypeZeroDataIsAPlainCopy)
{
    const Bytes data = CompressibleBytes(100000);
    const std::string path = PathOf("streamed.pak");
    PackageArchiveWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), false));
    ASSERT_TRUE(writer.SetStreamedCompression(kCompressionNone, 1));
    // Two calls of different sizes must end up in one block, as streamed data isn't cut into
    // chunks.
    ASSERT_TRUE(writer.AddData(data.data(), 60000));
    ASSERT_TRUE(writer.AddData(data.data() + 60000, data.size() - 60000));
    // No compressor has a streaming step.
    LogCapture capture;
    EXPECT_FALSE(writer.SetStreamedCompression(kCompressionLz4, 1));
    // Accepted, but no data follows. The count of one block below shows that a change of settings
    // by itself adds no empty block.
    ASSERT_TRUE(writer.SetChunkedCompression(kCompressionLz4, 1, 65536));
    ASSERT_TRUE(writer.AddNode("n", 0, 0, data.size()));
    uint32_t crc = 0;
    ASSERT_TRUE(writer.Finish(crc));
    PackageArchive* archive = OpenFile(path);
    ASSERT_EQ(archive->GetBlocks().size(), 1u);
    EXPECT_EQ(archive->GetBlocks()[0].blockFlags, ArchiveBlockFlags::Streamed);
    // The block is streamed but not compressed, and both are needed for this to be true.
    EXPECT_FALSE(archive->HasStreamedCompressedBlock());
    EXPECT_FALSE(archive->NeedsRecompression(kCompressionNone));
    EXPECT_EQ(ReadAll(*archive), data);
    Drop(archive);
}

// Each case alters a sound archive in one respect and names the result and the reason it must
// give. Result -1 comes with exactly one logged refusal. Result 1 means that the file is too short
// for what it claims, and it comes without one.
TEST_F(PackageArchiveTest, DamagedHeadersAndTablesAreRefused)
{
    const Bytes data = CompressibleBytes(4000);
    auto base = [&] {
        CurrentArchiveSpec spec;
        spec.blocks = {{data, uint32_t(data.size()), 0}};
        spec.nodes = {{"file", 0, data.size()}};
        return spec;
    };
    // One whole compressed block of few stored bytes.
    auto compressed = [&](int32_t type, const Bytes& stored, uint32_t uncompressedSize)
    {
        CurrentArchiveSpec spec;
        spec.blocks = {{stored, uncompressedSize, uint16_t(type)}};
        return spec;
    };
    struct Case
    {
        const char* name;
        CurrentArchiveSpec spec;
        int expected;
        // For -1: what the logged reason says.
        const char* reason = "";
    };
    std::vector<Case> cases;
    // Proves that the base itself opens, so the failures below are due to the changes.
    cases.push_back({"sound", base(), 0});
    {
        Case c{"version 7", base(), -1, "unsupported version"};
        c.spec.version = 7;
        cases.push_back(c);
    }
    {
        Case c{"block-info size below stored", base(), -1, "block-info size below its stored size"};
        c.spec.blockInfoSizeDelta = -1;
        cases.push_back(c);
    }
    {
        // Block info at the end is located from the total size, and a total of zero gives no place
        // to look.
        Case c{"block info at the end without total", base(), -1, "block-info section outside the archive"};
        c.spec.flags |= ArchiveFlags::BlockInfoAtEnd;
        c.spec.zeroTotal = true;
        cases.push_back(c);
    }
    {
        Case c{"absurd block count", base(), -1, "more blocks than the block-info section holds"};
        // Records of 10 bytes in this number would take 10 GiB, while the section has a few dozen
        // bytes.
        c.spec.blockCountOverride = 0x40000000;
        cases.push_back(c);
    }
    {
        Case c{"absurd node count", base(), -1, "more nodes than the block-info section holds"};
        c.spec.nodeCountOverride = 0x10000000;
        cases.push_back(c);
    }
    {
        Case c{"node beyond the data", base(), -1, "node outside the data"};
        c.spec.nodes[0].size = data.size() + 1;
        cases.push_back(c);
    }
    {
        Case c{"node offset wraps", base(), -1, "node outside the data"};
        // The offset is 2^64 - 3. Adding the size of 4000 wraps to 3997, which looks as if it were
        // inside the data, so the check has to compare without adding.
        c.spec.nodes[0].offset = ~0ull - 2;
        cases.push_back(c);
    }
    {
        Case c{"unterminated path", base(), -1, "unterminated node path"};
        c.spec.unterminatedPath = true;
        cases.push_back(c);
    }
    {
        Case c{"stored block claims more than it stores", base(), -1, "stored block claims more"};
        c.spec.blocks[0].uncompressedSize += 10;
        // An empty node keeps the node check out of this case, which is about the block's two
        // sizes.
        c.spec.nodes[0].size = 0;
        cases.push_back(c);
    }
    {
        Case c{"streamed LZ4 block", base(), -1, "streamed LZ4 block"};
        c.spec.blocks[0].flags = kCompressionLz4 | ArchiveBlockFlags::Streamed;
        cases.push_back(c);
    }
    {
        Case c{"not an archive", base(), -1, "unknown signature"};
        c.spec.signature = "GannetPaX";
        cases.push_back(c);
    }
    // A whole block is decoded into a buffer of its uncompressed size: no more than
    // its stored bytes can give. A streamed one is decoded in pieces.
    const Bytes few(200, 0x5D);
    // 200 stored bytes may claim 200 * 255 = 51000 decoded ones. With 65 more the claim is
    // refused.
    cases.push_back({"LZ4 block within what it can give", compressed(kCompressionLz4, few, 200 * 255), 0});
    cases.push_back({"LZ4 block beyond what it can give", compressed(kCompressionLz4, few, 200 * 255 + 65),
                     -1, "block larger than its stored size can decode to"});
    cases.push_back({"LZMA block beyond what it can give", compressed(kCompressionLzma, few, 0xFFFFFFF0u), -1,
                     "block larger than its stored size can decode to"});
    cases.push_back({"streamed LZMA block of any size",
                     compressed(kCompressionLzma | ArchiveBlockFlags::Streamed, few, 0xFFFFFFF0u), 0});
    // Claims past the end of a file of known size are found at once.
    {
        // The tables are sound here; what is missing are bytes. The file may simply be incomplete,
        // hence 1 and not -1.
        Case c{"total size past the end of the file", base(), 1};
        c.spec.totalSizeOverride = 1ull << 40;
        cases.push_back(c);
    }
    {
        Case c{"total size past the end, block info at the end", base(), 1};
        c.spec.flags |= ArchiveFlags::BlockInfoAtEnd;
        c.spec.totalSizeOverride = 1ull << 40;
        cases.push_back(c);
    }
    {
        // Without a total size only the file's end bounds the blocks.
        Case c{"blocks past the end of the file", compressed(kCompressionLzma, few, 1000), 1};
        c.spec.zeroTotal = true;
        c.spec.blocks[0].stored.resize(100);
        cases.push_back(c);
    }
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes bytes = BuildCurrentArchive(c.spec);
        // The last case's block record keeps the size it had before its bytes were cut.
        if (std::string(c.name) == "blocks past the end of the file")
        {
            // Skips 16 bytes, the block count and the first block's uncompressed size to reach its
            // stored size. That is set close to 4 GiB, while 100 bytes are there.
            const uint64_t at = ArchiveHeader().GetSize() + 16 + 4 + 4;
            StoreBigEndian32(bytes.data() + at, 0xFFFFFFF0u);
        }
        LogCapture capture;
        PackageArchive* archive = OpenBytes(bytes, c.expected);
        std::vector<std::string> refusals;
        for (const LogCapture::Record& record : capture.Records())
        {
            // Other messages may be logged on the way; a record with this line value is the
            // refusal itself.
            if (record.line == 64)
                refusals.push_back(record.message);
        }
        EXPECT_EQ(refusals.size(), c.expected == -1 ? 1u : 0u);
        if (c.expected == -1 && !refusals.empty())
        {
            // The reason follows an opening bracket in the message. Searching for both pins the
            // start of the reason, and "()" would mean that none was given.
            EXPECT_NE(refusals[0].find(std::string("(") + c.reason), std::string::npos) << refusals[0];
            EXPECT_EQ(refusals[0].find("()"), std::string::npos) << refusals[0];
        }
        if (c.expected == 0)
            Drop(archive);
        else
            PackageArchive::ReleaseReference(archive);
    }

    // A short file is a read failure, not invalid content.
    Bytes cut = BuildCurrentArchive(base());
    // The data comes last in this layout. Cutting it off with ten bytes more makes the file end
    // inside the tables.
    cut.resize(cut.size() - data.size() - 10);
    LogCapture capture;
    PackageArchive::ReleaseReference(OpenBytes(cut, 1));
    EXPECT_TRUE(capture.Records().empty());
}

// The same limits for the two other layouts: counts, offsets and sizes are compared with the file
// before they are believed, and each refusal names its reason.
TEST_F(PackageArchiveTest, IndexedAndLegacyTablesAreHeldToTheFileAndSayWhyTheyAreRefused)
{
    const Bytes data = CompressibleBytes(3000);
    const Bytes packed = LzmaEncode(data);
    auto indexed = [&]
    {
        IndexedArchiveSpec spec;
        spec.stored = packed;
        spec.uncompressedSize = data.size();
        spec.type = kCompressionLzma;
        return spec;
    };
    struct Case
    {
        const char* name;
        Bytes bytes;
        int expected;
        const char* reason = "";
    };
    std::vector<Case> cases;
    {
        IndexedArchiveSpec spec = indexed();
        spec.version = 4;
        cases.push_back({"index version 4", BuildIndexedArchive(spec), -1, "unsupported index version"});
    }
    {
        IndexedArchiveSpec spec = indexed();
        spec.nodeCountOverride = 0x7FFFFFFF;
        cases.push_back(
            {"absurd node count", BuildIndexedArchive(spec), -1, "more nodes than the file holds"});
    }
    {
        IndexedArchiveSpec spec = indexed();
        // No LZMA data expands 9000 times, so the claim can be refused without decoding.
        spec.uncompressedSize = uint64_t(packed.size()) * 9000;
        cases.push_back({"whole LZMA block beyond what it can give", BuildIndexedArchive(spec), -1,
                         "block larger than its stored size can decode to"});
    }
    {
        IndexedArchiveSpec spec = indexed();
        spec.dataOffset = 1 << 20;
        Bytes bytes = BuildIndexedArchive(spec);
        // The index places the data at 1 MiB, but the file now ends after 4096 bytes plus the
        // packed size.
        bytes.resize(4096 + packed.size());
        cases.push_back({"data past the end of the file", bytes, 1});
    }
    {
        // The one streamed block of a legacy archive claims far more stored bytes than the file has.
        Bytes bytes = BuildLegacyArchive(false, 3, {{"main", data}});
        bytes.pop_back();
        cases.push_back({"legacy block past the end of the file", bytes, 1});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        PackageArchive::ReleaseReference(OpenBytes(c.bytes, c.expected));
        // Counts all records, so these refusals must come without any other message.
        EXPECT_EQ(capture.Records().size(), c.expected == -1 ? 1u : 0u);
        if (c.expected == -1 && capture.Records().size() == 1)
        {
            EXPECT_EQ(capture.Records()[0].line, 64);
            EXPECT_NE(capture.Records()[0].message.find(std::string("(") + c.reason), std::string::npos)
                << capture.Records()[0].message;
        }
    }
}

TEST_F(PackageArchiveTest, AWholeBlockIsSizedOnlyAfterItsStoredBytesAreRead)
{
    // A file still arriving is not held to its present size, so a read meets the
    // claims: a block of 2 GiB stored and 4 GiB decoded in a file of a few hundred bytes.
    CurrentArchiveSpec spec;
    spec.blocks = {{Bytes(200, 0x5D), 0xFFFFFFF0u, kCompressionLzma}};
    spec.zeroTotal = true;
    Bytes bytes = BuildCurrentArchive(spec);
    // The stored size is overwritten after the build, because the builder takes it from the 200
    // bytes it is given.
    StoreBigEndian32(bytes.data() + ArchiveHeader().GetSize() + 16 + 4 + 4, 0x7FFFFFF0u);
    const std::string path = PathOf("arriving.pak");
    WriteBytesToFile(path, bytes);
    PackageArchive* archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    // Has to come before OpenPath. Otherwise the open compares the claims with the file's present
    // size and already fails there.
    archive->SetFileStillArriving(true);
    ASSERT_EQ(archive->OpenPath(path.c_str(), 0), 0);
    // glibc serves large allocations from mapped memory and counts it here. A buffer of 2 or 4 GiB
    // would show up at once, even if it were never touched.
    const size_t before = mallinfo2().hblkhd;
    uint8_t buffer[16];
    uint64_t got = 0;
    // The read must find out that the stored bytes aren't there before it sets up room for the
    // decoded ones.
    EXPECT_FALSE(archive->ReadRange(0, sizeof(buffer), buffer, got));
    // The block's buffers stay with its cache entry: they hold what was asked for.
    EXPECT_LT(mallinfo2().hblkhd, before + (16u << 20));
    Drop(archive);
}

TEST_F(PackageArchiveTest, CompressedBlockInfoIsFoundAtTheEndOrAfterTheHeader)
{
    // A directory small enough for the stack buffer and one that is not.
    for (const uint32_t nodeCount : {3u, 400u})
    {
        // Placement 0 puts the compressed block info right after the header, the flag puts it
        // behind the data. Both have to work for either size of directory.
        for (const uint32_t placement : {0u, ArchiveFlags::BlockInfoAtEnd})
        {
            SCOPED_TRACE(testing::Message() << nodeCount << " nodes, flags " << placement);
            // Ten bytes for each node, so that the nodes cover the data without gaps and node i
            // begins at i * 10.
            const Bytes data = CompressibleBytes(nodeCount * 10);
            CurrentArchiveSpec spec;
            spec.blocks = {{data, uint32_t(data.size()), 0}};
            for (uint32_t i = 0; i < nodeCount; ++i)
                spec.nodes.push_back({"folder/node" + std::to_string(i), i * 10ull, 10});
            spec.blockInfoType = kCompressionLz4;
            spec.flags |= placement;
            PackageArchive* archive = OpenBytes(BuildCurrentArchive(spec));
            ASSERT_EQ(archive->GetNodes().size(), nodeCount);
            EXPECT_EQ(archive->GetNodes()[nodeCount - 1].offset, (nodeCount - 1) * 10ull);
            EXPECT_EQ(ReadAll(*archive), data);
            Drop(archive);
        }
    }
}

TEST_F(PackageArchiveTest, StreamedLzmaBlockDecodesInPiecesFromItsStart)
{
    const Bytes data = CompressibleBytes(600000);
    const Bytes packed = LzmaEncode(data);
    CurrentArchiveSpec spec;
    spec.blocks = {{packed, uint32_t(data.size()), kCompressionLzma | ArchiveBlockFlags::Streamed}};
    spec.nodes = {{"big", 0, data.size()}};
    PackageArchive* archive = OpenBytes(BuildCurrentArchive(spec));
    EXPECT_TRUE(archive->HasStreamedCompressedBlock());
    // The type is already LZMA, but a streamed block can't be entered in the middle, so it is to
    // be recompressed all the same.
    EXPECT_TRUE(archive->NeedsRecompression(kCompressionLzma));
    const uint64_t before = archive->GetBytesRead();
    Bytes first(100);
    uint64_t got = 0;
    ASSERT_TRUE(archive->ReadRange(0, first.size(), first.data(), got));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), data.begin()));
    // A read near the start takes at most one input piece.
    EXPECT_LE(archive->GetBytesRead() - before, uint64_t(PackageArchive::kStreamPiece));
    // Forward, then backward (a new decode from the start), then across the end of the window.
    for (const uint64_t at : {400000ull, 1000ull, 65530ull, 599990ull})
    {
        Bytes piece(10);
        ASSERT_TRUE(archive->ReadRange(at, piece.size(), piece.data(), got));
        EXPECT_EQ(got, 10u);
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin() + at)) << at;
    }
    Drop(archive);
}

// The count of bytes read from the file shows whether a block came from the cache: it stands still
// for a cached block and grows for any other.
TEST_F(PackageArchiveTest, CachedBlocksAreServedWithoutReadingTheFileAgain)
{
    const Bytes data = CompressibleBytes(3 * 65536);
    const std::string path = PathOf("cache.pak");
    // An archive without nodes can still be read, as ranges refer to the data and not to nodes.
    ASSERT_TRUE(WriteChunkedArchive(path, data, 65536, {}));
    PackageArchive* archive = OpenFile(path);
    uint8_t bytes[16];
    uint64_t got = 0;
    ASSERT_TRUE(archive->ReadRange(10, 16, bytes, got));
    const uint64_t afterFirst = archive->GetBytesRead();
    // Offsets 10 and 1000 both lie in the first block of 65536, which is cached by now.
    ASSERT_TRUE(archive->ReadRange(1000, 16, bytes, got));
    EXPECT_EQ(archive->GetBytesRead(), afterFirst);
    // One entry serves one reader: the least recently used block makes room.
    ASSERT_TRUE(archive->ReadRange(65536 * 2, 16, bytes, got));
    EXPECT_GT(archive->GetBytesRead(), afterFirst);
    const uint64_t afterThird = archive->GetBytesRead();
    // The third block has pushed out the first, so this range, served before, costs another read
    // of the file.
    ASSERT_TRUE(archive->ReadRange(10, 16, bytes, got));
    EXPECT_GT(archive->GetBytesRead(), afterThird);
    Drop(archive);
}

// Eight threads share one archive object and compare what they read with the source. Eight
// compressed blocks and a stored one are in play, so both ways of reading a block run side by
// side.
TEST_F(PackageArchiveTest, SeveralThreadsReadOneArchive)
{
    Bytes data = CompressibleBytes(8 * 32768);
    const Bytes noise = RandomBytes(32768);
    data.insert(data.end(), noise.begin(), noise.end());
    const std::string path = PathOf("threads.pak");
    ASSERT_TRUE(WriteChunkedArchive(path, data, 32768, {}));
    PackageArchive* archive = OpenFile(path);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([&, t] {
            // A seed for each thread gives it its own series of offsets, and the same one in each
            // run.
            uint32_t seed = 17 + t;
            Bytes piece(5000);
            for (int i = 0; i < 300; ++i)
            {
                // The multiplication is meant to wrap: unsigned arithmetic keeps the low 32 bits.
                seed = seed * 1664525u + 1013904223u;
                // The remainder keeps the whole piece inside the data. A piece of 5000 bytes often
                // crosses from one block of 32768 into the next.
                const uint64_t at = seed % (data.size() - piece.size());
                uint64_t got = 0;
                if (!archive->ReadRange(at, piece.size(), piece.data(), got) || got != piece.size() ||
                    !std::equal(piece.begin(), piece.end(), data.begin() + at))
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    Drop(archive);
}

TEST_F(PackageArchiveTest, LegacyLayoutsAndTheirDirectories)
{
    // The names matter: "main" and "level.assets" get the SerializedFile flag when the directory
    // is read, "notes.txt" doesn't.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"main", CompressibleBytes(70000)}, {"level.assets", CompressibleBytes(300, 5)}, {"notes.txt", {'h', 'i'}}};

    // Plain: the directory is read when the archive opens.
    PackageArchive* plain = OpenBytes(BuildLegacyArchive(false, 3, files));
    ASSERT_TRUE(plain->IsDirectoryReady());
    ASSERT_EQ(plain->GetNodes().size(), 3u);
    EXPECT_EQ(plain->GetNodes()[0].nodeFlags, ArchiveNodeFlags::SerializedFile);
    EXPECT_EQ(plain->GetNodes()[1].nodeFlags, ArchiveNodeFlags::SerializedFile);
    EXPECT_EQ(plain->GetNodes()[2].nodeFlags, 0u);
    EXPECT_FALSE(plain->NeedsRecompression(kCompressionNone));
    Bytes got(2);
    uint64_t count = 0;
    // A node's offset counts from the start of the uncompressed data, so it can be passed to
    // ReadRange as it is.
    ASSERT_TRUE(plain->ReadRange(plain->GetNodes()[2].offset, 2, got.data(), count));
    EXPECT_EQ(got, files[2].second);
    Drop(plain);

    // A directory count and data size from a damaged header reserve nothing up
    // front: the parse meets the end of the file or a bad record long before.
    Bytes damaged = BuildLegacyArchive(false, 3, files);
    // The header holds the start of the data at byte 25 (10 + 4 + 4 + 3 + 4). The two words 16 and
    // 12 bytes before that start and the directory count at the start itself are then replaced by
    // huge values.
    const size_t dataAt = LoadBigEndian32(damaged.data() + 10 + 4 + 4 + 3 + 4);
    StoreBigEndian32(damaged.data() + dataAt - 16, 0xFFFFFFF0u);
    StoreBigEndian32(damaged.data() + dataAt - 12, 0xFFFFFFF0u);
    StoreBigEndian32(damaged.data() + dataAt, 0x1C000000u);
    {
        LogCapture quiet;
        WriteBytesToFile(PathOf("damaged.bin"), damaged);
        PackageArchive* refused = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
        // Either failure will do, as it depends on the bytes whether the parse meets the end or a
        // bad record first.
        EXPECT_NE(refused->OpenPath(PathOf("damaged.bin").c_str(), 0), 0);
        PackageArchive::ReleaseReference(refused);
    }

    // Compressed: the stream carries the stand-alone LZMA length field, which
    // reads skip; the directory appears once the first bytes have been read.
    for (const uint32_t version : {2u, 4u})
    {
        SCOPED_TRACE(version);
        Bytes uncompressed;
        PackageArchive* archive = OpenBytes(BuildLegacyArchive(true, version, files, &uncompressed));
        // Opening decodes nothing, so the directory, which lies inside the compressed stream,
        // isn't known yet. That the block is streamed is known already.
        EXPECT_FALSE(archive->IsDirectoryReady());
        EXPECT_TRUE(archive->GetNodes().empty());
        EXPECT_TRUE(archive->HasStreamedCompressedBlock());
        Bytes start(10);
        // Ten bytes end in the middle of the directory, so it can't be complete yet.
        ASSERT_TRUE(archive->ReadRange(0, start.size(), start.data(), count));
        EXPECT_FALSE(archive->IsDirectoryReady());
        Bytes rest(200);
        // Goes on where the first read stopped. These bytes cover the rest of the directory, and
        // the nodes appear as a side effect of the read.
        ASSERT_TRUE(archive->ReadRange(10, rest.size(), rest.data(), count));
        ASSERT_TRUE(archive->IsDirectoryReady());
        ASSERT_EQ(archive->GetNodes().size(), 3u);
        EXPECT_EQ(archive->GetNodes()[1].path, "level.assets");
        EXPECT_EQ(ReadAll(*archive), uncompressed);
        Drop(archive);
    }
}

// The old signature doesn't settle the layout by itself: this archive opens as Current. The header
// keeps a flag for the signature it was found with.
TEST_F(PackageArchiveTest, LegacyCompressedVersionSixIsTheCurrentLayout)
{
    const Bytes data = CompressibleBytes(5000);
    CurrentArchiveSpec spec;
    spec.blocks = {{data, uint32_t(data.size()), 0}};
    spec.nodes = {{"file", 0, data.size()}};
    spec.signature = kLegacyCompressedSignature;
    spec.legacySignatureFlag = true;
    PackageArchive* archive = OpenBytes(BuildCurrentArchive(spec));
    EXPECT_EQ(archive->GetLayout(), ArchiveLayout::Current);
    EXPECT_EQ(archive->GetHeader().flags & ArchiveFlags::LegacySignature, ArchiveFlags::LegacySignature);
    // The header has no fixed size, as it contains two texts; the sections behind it are found
    // through this value.
    EXPECT_EQ(archive->GetHeader().GetSize(),
              10 + std::strlen(kArchiveEngineVersionText) + std::strlen(kArchiveRevisionText) + 26);
    EXPECT_EQ(ReadAll(*archive), data);
    Drop(archive);
}

// One LZMA block that isn't streamed, reached through an index that gives its place and sizes.
TEST_F(PackageArchiveTest, IndexedLayoutIsRead)
{
    const Bytes data = CompressibleBytes(3000);
    IndexedArchiveSpec spec;
    spec.stored = LzmaEncode(data);
    spec.uncompressedSize = data.size();
    spec.type = kCompressionLzma;
    PackageArchive* archive = OpenBytes(BuildIndexedArchive(spec));
    EXPECT_EQ(archive->GetLayout(), ArchiveLayout::Indexed);
    ASSERT_EQ(archive->GetNodes().size(), 1u);
    EXPECT_EQ(archive->GetNodes()[0].path, "only");
    EXPECT_EQ(ReadAll(*archive), data);
    Drop(archive);
}

// Whole blocks are decoded straight into the caller's buffer; one already in
// the cache is copied from there, and a corrupt one fails alone.
TEST_F(PackageArchiveTest, WholeBlockReadsDecodeIntoTheCallersBufferOrComeFromTheCache)
{
    const Bytes data = CompressibleBytes(3 * 65536);
    const std::string path = PathOf("whole.pak");
    ASSERT_TRUE(WriteChunkedArchive(path, data, 65536, {}));
    Bytes bytes = ReadBytesFromFile(path);
    const uint64_t dataStart = ArchiveHeader().GetSize();
    // An unstaged archive has its data right behind the header, so this damages the first block
    // and leaves the tables at the end intact.
    for (uint64_t i = dataStart + 10; i < dataStart + 200; ++i)
        bytes[i] ^= 0x5A;
    PackageArchive* archive = OpenBytes(bytes);
    std::vector<uint8_t> out(2 * 65536);
    uint64_t got = 0;
    EXPECT_FALSE(archive->ReadRange(0, 65536, out.data(), got));
    // Covers the second and third block exactly; the failure of the first has no effect on them.
    ASSERT_TRUE(archive->ReadRange(65536, 2 * 65536, out.data(), got));
    EXPECT_EQ(got, 2u * 65536);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 65536));

    uint8_t piece[16];
    // A read of 16 bytes needs only part of the second block, so the block is decoded into the
    // cache.
    ASSERT_TRUE(archive->ReadRange(65536 + 5, sizeof(piece), piece, got));
    const uint64_t cachedAfter = archive->GetBytesRead();
    // Cleared so that the comparison can't pass on bytes left from the earlier read.
    std::fill(out.begin(), out.end(), 0);
    ASSERT_TRUE(archive->ReadRange(65536, 65536, out.data(), got));
    EXPECT_EQ(archive->GetBytesRead(), cachedAfter) << "the cached block is not read again";
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 65536, data.begin() + 65536));
    Drop(archive);
}

// The counterpart for reads smaller than a block. The archive opens in spite of the damage, the
// read of the first block fails, and the same object then serves the second one.
TEST_F(PackageArchiveTest, CorruptCompressedBlockFailsTheReadOnly)
{
    const Bytes data = CompressibleBytes(2 * 65536);
    const std::string path = PathOf("corrupt.pak");
    ASSERT_TRUE(WriteChunkedArchive(path, data, 65536, {}));
    Bytes bytes = ReadBytesFromFile(path);
    const uint64_t dataStart = ArchiveHeader().GetSize();
    for (uint64_t i = dataStart + 10; i < dataStart + 200; ++i)
        bytes[i] ^= 0x5A;
    PackageArchive* archive = OpenBytes(bytes);
    uint8_t buffer[64];
    uint64_t got = 0;
    EXPECT_FALSE(archive->ReadRange(0, sizeof(buffer), buffer, got));
    ASSERT_TRUE(archive->ReadRange(65536, sizeof(buffer), buffer, got));
    EXPECT_TRUE(std::equal(buffer, buffer + sizeof(buffer), data.begin() + 65536));
    Drop(archive);
}

} // namespace



namespace {

// Feeds damaged copies of four archives to the reader. The results aren't compared with anything;
// the test passes if each call returns.
TEST_F(PackageArchiveTest, DamagedBytesNeverCrashTheReaderOrTheDecoder)
{
    const Bytes data = CompressibleBytes(6000);
    const std::string chunked = PathOf("fuzz.pak");
    ASSERT_TRUE(WriteChunkedArchive(chunked, data, 2048, {{"a", 0, 3000}, {"b", 3000, 3000}}));
    CurrentArchiveSpec lzma;
    // Streamed LZMA data with block info packed by LZ4, so that damage can reach both decoders.
    lzma.blocks = {{LzmaEncode(data), uint32_t(data.size()), kCompressionLzma | ArchiveBlockFlags::Streamed}};
    lzma.nodes = {{"all", 0, data.size()}};
    lzma.blockInfoType = kCompressionLz4;
    const Bytes seeds[] = {ReadBytesFromFile(chunked), BuildCurrentArchive(lzma),
                           BuildLegacyArchive(true, 4, {{"x", data}}), BuildLegacyArchive(false, 2, {{"y", data}})};
    LogCapture quiet;
    // A fixed start makes each run damage the same bytes, so a crash can be repeated.
    uint32_t random = 2024;
    for (const Bytes& seed : seeds)
    {
        // Runs the undamaged archive first, to cover the full path that most damaged copies leave
        // early.
        FuzzPackageArchive(seed.data(), seed.size());
        for (int round = 0; round < 150; ++round)
        {
            Bytes bytes = seed;
            // Changes one to four bytes, depending on the round.
            for (int flips = 0; flips < 1 + round % 4; ++flips)
            {
                random = random * 1664525u + 1013904223u;
                // Mostly the header and tables, where sizes and counts live.
                const size_t at = (round % 3 ? random % std::min<size_t>(bytes.size(), 160) : random % bytes.size());
                // Takes the top byte, since the low bits of such a generator repeat after a short
                // period.
                bytes[at] = uint8_t(random >> 24);
            }
            // Every tenth round also cuts the copy at a random length, which may be zero.
            if (round % 10 == 9)
                bytes.resize(random % bytes.size());
            FuzzPackageArchive(bytes.data(), bytes.size());
        }
    }
}

} // namespace
