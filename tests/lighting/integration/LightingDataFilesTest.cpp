/*
 * Follows a lighting data file from its name to its loaded content. The name comes from a content
 * id and a suffix chosen by the data's variant; opening tries the given folder and then, under a
 * set prefix, a fallback folder. One test writes a real file and loads it through the stream,
 * while the others use in-memory file handlers that record the calls made to them. The last tests
 * cover LightingFileReader, which serves small reads from one buffered 4096-byte page and passes
 * other reads directly to the file.
 */
#include "lighting/integration/LightingDataFiles.h"

#include "core/text/PathUtilities.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "files/FileSystemHandler.h"
#include "lighting/LightingStoredDataBuilder.h"
#include "lighting/LoadableLightingData.h"
#include "lighting/integration/LightingDataReaders.h"
#include "lighting/runtime/base/RecordingAllocator.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{
// The bytes run 0x00, 0x11, 0x22 up to 0x11 * 15 = 0xFF, so a swapped or dropped byte shows in the
// hex text. The first byte is the caller's because it also names the subfolder.
Hash128 FileNameTestId(uint8_t first)
{
    Hash128 id;
    for (int i = 0; i < 16; ++i)
        id.m_Bytes[i] = uint8_t(0x11 * i);
    id.m_Bytes[0] = first;
    return id;
}

TEST(LightingDataFileNames, NamesAndSuffixes)
{
    const Hash128 id = FileNameTestId(0x0a);
    const std::string digits = "0a112233445566778899aabbccddeeff";
    // The first byte's two digits form the folder and are repeated in the file name, which holds
    // all 32. The separator belongs to the suffix: with an empty suffix, as in the next check, it
    // is left out too.
    EXPECT_EQ(std::string(MakeLightingDataFileName(id, String("inp")).c_str()),
              "0a/" + digits + kJoinSeparator + "inp");
    EXPECT_EQ(std::string(MakeLightingDataFileName(id, String()).c_str()), "0a/" + digits);

    // States which variants share a suffix, not how a suffix reads: -1 goes with 1, while -2 and
    // 65535 go with 2. The set built further down then proves that the suffixes of 0, 1, 5 and 2
    // differ.
    const struct
    {
        int32_t variant;
        const char* suffix;
    } suffixes[] = {{0, LightingDataSuffix(0)},    {1, LightingDataSuffix(1)}, {-1, LightingDataSuffix(1)},
                    {5, LightingDataSuffix(5)},    {2, LightingDataSuffix(2)}, {-2, LightingDataSuffix(2)},
                    {65535, LightingDataSuffix(2)}};
    for (const auto& s : suffixes)
    {
        EXPECT_STREQ(LightingDataSuffix(s.variant), s.suffix) << s.variant;
        EXPECT_LE(std::strlen(s.suffix), 3u);
    }
    // Four different suffixes.
    EXPECT_EQ(std::set<std::string>({LightingDataSuffix(0), LightingDataSuffix(1), LightingDataSuffix(5),
                                     LightingDataSuffix(2)})
                  .size(),
              4u);
    EXPECT_EQ(std::strlen(kLightingDataFallbackFolder), 9u);

    // The first block's variant read unsigned: 0xFFFF is not -1.
    SystemInputData input;
    RadiosityCore radiosity;
    ProbeSetCore probes;
    input.core.variant = 5;
    // As a signed 16-bit number this would be -1 and pick the suffix of variant 1. Read unsigned
    // it is 65535 and picks that of variant 2, as expected below.
    radiosity.radiosityBlock.variant = 0xFFFF;
    probes.probeData.variant = 1;
    EXPECT_STREQ(GetLightingDataSuffix(&input), LightingDataSuffix(5));
    EXPECT_STREQ(GetLightingDataSuffix(&radiosity), LightingDataSuffix(2));
    EXPECT_STREQ(GetLightingDataSuffix(&probes), LightingDataSuffix(1));
    // Null data falls back to the suffix of variant 0. The casts choose the overload, since a bare
    // nullptr would fit all three.
    EXPECT_STREQ(GetLightingDataSuffix(static_cast<const SystemInputData*>(nullptr)), LightingDataSuffix(0));
    EXPECT_STREQ(GetLightingDataSuffix(static_cast<const RadiosityCore*>(nullptr)), LightingDataSuffix(0));
    EXPECT_STREQ(GetLightingDataSuffix(static_cast<const ProbeSetCore*>(nullptr)), LightingDataSuffix(0));
}

// Claims "rec:" paths and records every open; the paths in `present` open.
class RecordingOpenHandler : public FileSystemHandler
{
public:
    struct OpenCall
    {
        std::string path;
        int mode;
        int flags;
    };
    bool OwnsPath(const char* path) override { return std::strncmp(path, "rec:", 4) == 0; }
    // Whatever the handler claims counts as absolute, which is why a "rec:" folder is joined with
    // the name and not resolved any further.
    bool IsAbsolutePath(const char* path) override { return OwnsPath(path); }
    bool Exists(FileEntry& entry) override { return present.count(std::string(entry.path)) != 0; }
    bool IsDirectory(FileEntry&) override { return false; }
    // Records the call before deciding, so failed attempts appear too, in the order they were
    // made. The fallback test depends on that order.
    bool Open(FileEntry& entry, int mode, int flags) override
    {
        opens.push_back({std::string(entry.path), mode, flags});
        return present.count(std::string(entry.path)) != 0;
    }
    bool Close(FileEntry&) override { return true; }

    std::set<std::string> present;
    std::vector<OpenCall> opens;
};

// Puts the recording handler into a newly created file system and points the global fallback
// prefix at a "rec:" folder. TearDown undoes this in reverse order, so the handler is unregistered
// while the file system still exists and later tests find the old prefix.
class LightingDataOpenTest : public LightingRuntimeTest
{
protected:
    void SetUp() override
    {
        LightingRuntimeTest::SetUp();
        CreateFileSystem();
        GetFileSystem()->RegisterHandler(&handler);
        // The prefix is a global, so the old value has to be saved before it is overwritten.
        previousPrefix = g_LightingDataFallbackPrefix;
        g_LightingDataFallbackPrefix = "rec:/Library/";
    }
    void TearDown() override
    {
        g_LightingDataFallbackPrefix = previousPrefix;
        GetFileSystem()->UnregisterHandler(&handler);
        DestroyFileSystem();
        LightingRuntimeTest::TearDown();
    }
    // Registered by address, so it must live until it is unregistered. As a fixture member it
    // does, because the fixture is destroyed after TearDown.
    RecordingOpenHandler handler;
    String previousPrefix;
};

TEST_F(LightingDataOpenTest, JoinAndResolvePathResolvesOnlyUnclaimedFolders)
{
    EXPECT_EQ(std::string(JoinAndResolvePath(String("rec:/data"), String("0a/x")).c_str()), "rec:/data/0a/x");
    String resolved;
    // An unclaimed folder must give what ResolvePath makes of the joined path. The expectation is
    // computed and not spelled out, so it doesn't depend on where the test runs.
    ResolvePath(resolved, "data/lighting/0a/x");
    EXPECT_EQ(std::string(JoinAndResolvePath(String("data/lighting"), String("0a/x")).c_str()),
              std::string(resolved.c_str()));
}

TEST_F(LightingDataOpenTest, TheFallbackFolderIsTriedOnlyUnderThePrefix)
{
    const String name("0a/0a11/inp");
    // A null presentAt means that no path opens. The tried list holds the exact attempts in order,
    // so an extra attempt fails a case just as a missing one does.
    struct Case
    {
        const char* folder;
        const char* presentAt;
        bool quiet;
        bool opened;
        std::vector<std::string> tried;
    };
    // The fallback path is the prefix, then "Lightmaps", then the name; the "scenes/level" part is
    // dropped. It is tried after the first path has failed. In the last case the file does exist
    // in a Lightmaps folder, but under "rec:/Other/", outside the prefix, so it is never asked
    // for.
    const Case cases[] = {
        {"rec:/Other/scenes/level", nullptr, false, false, {"rec:/Other/scenes/level/0a/0a11/inp"}},
        {"rec:/Library/scenes/level",
         nullptr,
         false,
         false,
         {"rec:/Library/scenes/level/0a/0a11/inp", "rec:/Library/Lightmaps/0a/0a11/inp"}},
        {"rec:/Library/scenes/level",
         nullptr,
         true,
         false,
         {"rec:/Library/scenes/level/0a/0a11/inp", "rec:/Library/Lightmaps/0a/0a11/inp"}},
        {"rec:/Library/scenes/level",
         "rec:/Library/Lightmaps/0a/0a11/inp",
         false,
         true,
         {"rec:/Library/scenes/level/0a/0a11/inp", "rec:/Library/Lightmaps/0a/0a11/inp"}},
        {"rec:/Library/scenes/level",
         "rec:/Library/scenes/level/0a/0a11/inp",
         false,
         true,
         {"rec:/Library/scenes/level/0a/0a11/inp"}},
        {"rec:/Other/scenes/level",
         "rec:/Other/Lightmaps/0a/0a11/inp",
         true,
         false,
         {"rec:/Other/scenes/level/0a/0a11/inp"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.folder) + (c.presentAt ? std::string(" with ") + c.presentAt : ""));
        // The handler is shared by all cases, so its files and recorded calls are emptied before
        // each one.
        handler.present.clear();
        handler.opens.clear();
        if (c.presentAt)
            handler.present.insert(c.presentAt);
        LogCapture log;
        {
            FileHandle file;
            EXPECT_EQ(OpenLightingDataFile(file, String(c.folder), name, c.quiet), c.opened);
            if (c.opened)
            {
                EXPECT_TRUE(file.IsOpen());
            }
        }
        // Stops here if the counts differ, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(handler.opens.size(), c.tried.size());
        for (size_t i = 0; i < c.tried.size(); ++i)
        {
            EXPECT_EQ(handler.opens[i].path, c.tried[i]);
            EXPECT_EQ(handler.opens[i].mode, 0);
            EXPECT_EQ(handler.opens[i].flags, 3);
        }
        // A message is due only when nothing opened and the caller did not ask for quiet. It is
        // one message per request, even when two paths were tried.
        const bool logged = !c.opened && !c.quiet;
        ASSERT_EQ(LogCapture::Records().size(), logged ? 1u : 0u);
        if (logged)
        {
            const LogCapture::Record& r = LogCapture::Records()[0];
            EXPECT_EQ(r.line, kLightingDataOpenLogLine);
            EXPECT_EQ(r.mode, 1u);
            EXPECT_EQ(r.context, nullptr);
            // The name asked for, not the full path.
            EXPECT_NE(r.message.find("'0a/0a11/inp'"), std::string::npos) << r.message;
            EXPECT_EQ(r.message.find("rec:"), std::string::npos) << r.message;
        }
    }
}

TEST_F(LightingDataOpenTest, AFileWrittenUnderItsNameLoadsThroughTheFileStream)
{
    TempDir dir;
    const Hash128 id = FileNameTestId(0xc3);
    const String name = MakeLightingDataFileName(id, String("inp"));
    // Payloads on both sides of the read window's size, the last one across
    // a window boundary: sampling data of 250 texels (about 3000 bytes) and
    // an instance table.
    namespace stored = lighting_stored_data;
    const stored::StoredBlock sampling = loadable_lighting_data::InputSamplingStoredBlock(250);
    const stored::StoredBlock instances = loadable_lighting_data::InstanceTableStoredBlock();
    const std::vector<uint8_t> bytes = stored::StoredObject(
        16, stored::HeaderWithId(16, id.m_Bytes),
        {loadable_lighting_data::FixtureBlock(DataBlockFixtures::InputCoreBlock(), 1),
         stored::Block(9, 0, stored::Counting(9000, 2)), sampling, instances});
    const std::filesystem::path path = dir.Path() / name.c_str();
    // The name contains a subfolder, "c3" for this id, and an ofstream does not create missing
    // folders.
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner block closes the stream, which flushes its buffer to disk before the file is
        // opened for reading. Binary mode keeps newline bytes in the payload from being
        // translated.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    FileHandle file;
    ASSERT_TRUE(OpenLightingDataFile(file, String(dir.Path().string().c_str()), name, false));
    LightingDataFileStream stream(file);
    EXPECT_EQ(stream.Size(), bytes.size());
    SystemInputData* input = LoadLightingDataV16(stream);
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(stream.IsGood());
    // Ending exactly at the file's size shows that the loader consumed all blocks and left nothing
    // over.
    EXPECT_EQ(stream.Tell(), bytes.size());
    EXPECT_EQ(std::memcmp(&input->id, id.m_Bytes, 16), 0);
    // The size is asserted before the bytes are compared, so that memcmp never runs over a shorter
    // block. The same pattern guards the two blocks below.
    ASSERT_EQ(input->extra.byteSize, 9000);
    EXPECT_EQ(std::memcmp(input->extra.data, stored::Counting(9000, 2).data(), 9000), 0);
    ASSERT_EQ(input->thirdBlock.byteSize, int32_t(sampling.payload.size()));
    EXPECT_EQ(std::memcmp(input->thirdBlock.data, sampling.payload.data(), sampling.payload.size()), 0);
    ASSERT_EQ(input->fourthBlock.byteSize, int32_t(instances.payload.size()));
    EXPECT_EQ(std::memcmp(input->fourthBlock.data, instances.payload.data(), instances.payload.size()), 0);
    EXPECT_STREQ(GetLightingDataSuffix(input), LightingDataSuffix(1));
    // The loaded data belongs to the caller and is released here. The suffix check above reads it
    // and has to come first.
    FreeLightingData(input);

    // Reading past the end marks the stream bad for good.
    uint8_t scratch[8];
    EXPECT_EQ(stream.Read(scratch, 4, 2), 0u);
    EXPECT_FALSE(stream.IsGood());
}
} // namespace

namespace
{
// A file in memory that counts the positioned reads made of it.
class CountingReadFile : public FileSystemHandler
{
public:
    struct Call
    {
        uint64_t position;
        uint64_t size;
    };

    // Notes the request before the failure switch is looked at, so refused reads are counted as
    // well. Reading at or past the end is not a failure: it returns true with zero bytes. A read
    // that runs over the end is cut, so 4096 bytes asked for at 12288 of the 12388 give 100.
    bool ReadAt(FileEntry&, uint64_t position, uint64_t size, void* buffer, uint64_t& read) override
    {
        calls.push_back({position, size});
        if (fail)
            return false;
        read = position < bytes.size() ? std::min<uint64_t>(size, bytes.size() - position) : 0;
        if (read)
            std::memcpy(buffer, bytes.data() + position, read);
        return true;
    }
    uint64_t GetSize(FileEntry&) override { return bytes.size(); }

    std::vector<uint8_t> bytes;
    std::vector<Call> calls;
    bool fail = false;
};

// Binds a file handle to the in-memory file, so the tests can see both the bytes a reader delivers
// and the reads it makes to get them.
class LightingFileReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Three full pages and a short one of 100 bytes, 12388 in all, so that a page read at the
        // end comes back incomplete.
        file.bytes.resize(3 * 4096 + 100);
        // i * 7 alone repeats every 256 bytes and would make all pages look alike. The i / 251
        // term breaks that: byte 0 is 0, while byte 4096 is 16, so data from the wrong page is
        // noticed.
        for (size_t i = 0; i < file.bytes.size(); ++i)
            file.bytes[i] = uint8_t(i * 7 + i / 251);
        handle.GetEntry().BindIoHandler(&file);
    }
    // The range from at to at + n must lie inside the file, since nothing is checked here.
    bool Holds(const uint8_t* got, uint64_t at, size_t n) const
    {
        return std::memcmp(got, file.bytes.data() + at, n) == 0;
    }

    // Declared before the handle that is bound to it, so it is destroyed after the handle.
    CountingReadFile file;
    FileHandle handle;
};
} // namespace

TEST_F(LightingFileReaderTest, SmallReadsShareOnePageAndLongOrStraddlingOnesGoStraightToTheFile)
{
    LightingFileReader reader(handle);
    uint8_t got[8192];
    // The first 4-byte read fetches the whole page from 0 to 4096, and the second is served from
    // memory. That leaves one recorded call for two reads.
    EXPECT_EQ(reader.Read(got, 4, 1), 1u);
    EXPECT_EQ(reader.Read(got + 4, 4, 1), 1u);
    ASSERT_EQ(file.calls.size(), 1u);
    EXPECT_EQ(file.calls[0].position, 0u);
    EXPECT_EQ(file.calls[0].size, 4096u);
    EXPECT_TRUE(Holds(got, 0, 8));

    // Back into the window: served from it.
    EXPECT_TRUE(reader.Seek(100));
    EXPECT_EQ(reader.Read(got, 16, 2), 2u);
    EXPECT_EQ(file.calls.size(), 1u);
    EXPECT_TRUE(Holds(got, 100, 32));

    // Sixteen bytes across the first page boundary: one direct read.
    reader.Seek(4090);
    // Covers bytes 4090 to 4105, six on the first page and ten on the second. The file is asked
    // for exactly these 16 bytes at 4090, not for a page starting at a multiple of 4096.
    EXPECT_EQ(reader.Read(got, 1, 16), 16u);
    ASSERT_EQ(file.calls.size(), 2u);
    EXPECT_EQ(file.calls[1].position, 4090u);
    EXPECT_EQ(file.calls[1].size, 16u);
    EXPECT_TRUE(Holds(got, 4090, 16));
    EXPECT_EQ(reader.Tell(), 4106u);

    // Longer than a page: direct, in whole elements.
    EXPECT_EQ(reader.Read(got, 4, 1500), 1500u);
    ASSERT_EQ(file.calls.size(), 3u);
    EXPECT_EQ(file.calls[2].size, 6000u);
    EXPECT_TRUE(Holds(got, 4106, 6000));

    // The last page is short; a request inside what it holds is whole.
    reader.Seek(3 * 4096 + 90);
    // The reader asks for the page at 12288 and gets 100 bytes. The request covers offsets 90 to
    // 99 in it, up to the last byte of the file, so the short page is no error.
    EXPECT_EQ(reader.Read(got, 2, 5), 5u);
    EXPECT_EQ(file.calls.back().position, 3u * 4096);
    EXPECT_TRUE(Holds(got, 3 * 4096 + 90, 10));
    EXPECT_TRUE(reader.IsGood());
    EXPECT_FALSE(reader.SecondStatus());
    // Elements of size zero give zero elements and leave the status alone, although the position
    // is already at the end of the file.
    EXPECT_EQ(reader.Read(got, 0, 7), 0u);
    EXPECT_TRUE(reader.IsGood());
}

TEST_F(LightingFileReaderTest, FailedShortAndOversizedReadsClearGood)
{
    uint8_t got[64];
    {
        // A failed page read: nothing read, good cleared.
        LightingFileReader reader(handle);
        file.fail = true;
        // The position stays at 0 as well, so a failed read does not skip data.
        EXPECT_EQ(reader.Read(got, 4, 1), 0u);
        EXPECT_FALSE(reader.IsGood());
        EXPECT_EQ(reader.Tell(), 0u);
        // The file is shared with the blocks below, so the failure must be switched off again.
        file.fail = false;
    }
    {
        // Past the end: the whole elements there are, the position stays.
        LightingFileReader reader(handle);
        reader.Seek(file.bytes.size() - 10);
        // Asks for 16 bytes where 10 are left. Two whole elements of 4 fit, and the remaining 2
        // bytes don't count as one. Unlike a full read, this one leaves the position where it was.
        EXPECT_EQ(reader.Read(got, 4, 4), 2u);
        EXPECT_FALSE(reader.IsGood());
        EXPECT_EQ(reader.Tell(), file.bytes.size() - 10);
    }
    {
        // 2^32 bytes and more (the 32-bit product would wrap to 0 or a small
        // size) read nothing and clear good; 2^32 - 1 is still asked for.
        LightingFileReader reader(handle);
        // Drops the calls of the earlier blocks, so that an empty list proves these requests never
        // reached the file.
        file.calls.clear();
        // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. The next product is 2^48 + 1 and
        // wraps to 1, which would pass for a harmless one-byte read. The size therefore has to be
        // judged before it is narrowed.
        EXPECT_EQ(reader.Read(got, 65536, 65536), 0u);
        EXPECT_EQ(reader.Read(got, 0x10001, 0xFFFF0001u), 0u);
        EXPECT_TRUE(file.calls.empty());
        EXPECT_FALSE(reader.IsGood());
    }
}
