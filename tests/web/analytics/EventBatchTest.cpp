#include "web/analytics/EventBatch.h"

#include "core/hash/SpookyHash.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

EventEnvelope* MakeEnvelope(const char* text, int32_t eventClass = 0)
{
    EventEnvelope* envelope = EventEnvelope::Create();
    envelope->text = text;
    envelope->eventClass = eventClass;
    return envelope;
}

void AppendOwned(EventEnvelopeList& list, const char* text, int32_t eventClass = 0)
{
    EventEnvelope* envelope = MakeEnvelope(text, eventClass);
    list.Append(envelope);
    envelope->Release();
}

void WriteRaw(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadRaw(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class EventBatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        root = String(dir.Path().string().c_str());
        batch.root = root;
        SetAnalyticsSecondsClock(&Clock);
        s_Now = 1'700'000'000;
    }
    void TearDown() override
    {
        batch.Reset();
        SetAnalyticsSecondsClock(nullptr);
    }
    static uint32_t Clock() { return s_Now; }
    // Reads the file through the list with a buffer of the given size.
    bool ReadThrough(EventEnvelopeList& list, const fs::path& path, uint32_t bufferSize)
    {
        File file;
        if (!file.Open(path.string().c_str(), 0, 1))
            return false;
        std::vector<char> buffer(bufferSize + 1);
        const bool read = list.ReadFile(file, bufferSize ? buffer.data() : nullptr, bufferSize);
        file.Close();
        return read;
    }

    static inline uint32_t s_Now = 0;
    TempDir dir;
    String root;
    EventBatch batch;
};

TEST(EventEnvelopeListTest, AppendRemoveAndFlaggedCount)
{
    EventEnvelopeList list;
    EventEnvelope* kept = MakeEnvelope("a", 1);
    list.Append(kept);
    EXPECT_EQ(kept->refCount.load(), 2);
    for (int i = 0; i < 9; ++i)
        AppendOwned(list, std::to_string(i).c_str(), i & 1);
    EXPECT_EQ(list.Size(), 10u);
    EXPECT_EQ(list.flaggedCount, 5);
    EXPECT_GE(list.Capacity(), 10u);

    list.RemoveFirst(3); // "a"(1), "0"(0), "1"(1)
    EXPECT_EQ(kept->refCount.load(), 1);
    ASSERT_EQ(list.Size(), 7u);
    EXPECT_EQ(list.flaggedCount, 3);
    EXPECT_EQ(std::string(list[0]->text.c_str()), "2");
    EXPECT_EQ(std::string(list[6]->text.c_str()), "8");
    list.RemoveFirst(100);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.flaggedCount, 0);
    kept->Release();
}

TEST(EventEnvelopeListTest, ParseLineTable)
{
    struct Case
    {
        std::string line;
        bool parsed;
        int32_t eventClass;
        std::string text;
    };
    const Case cases[] = {
        {"", false, 0, ""},
        {"{\"a\":1}", true, 0, "{\"a\":1}"},
        {"@3:{\"b\":2}", true, 3, "{\"b\":2}"},
        {"@12:", true, 12, ""},
        {"@x:text", true, 0, "@x:text"},
        {"@5 no separator", true, 0, "@5 no separator"},
        {"@:empty class", true, 0, "@:empty class"},
        {"@2:a:b", true, 2, "a:b"},
    };
    for (const Case& c : cases)
    {
        EventEnvelopeList list;
        EXPECT_EQ(list.ParseLine(c.line.data(), c.line.size()), c.parsed) << c.line;
        if (!c.parsed)
        {
            EXPECT_TRUE(list.Empty());
            continue;
        }
        ASSERT_EQ(list.Size(), 1u);
        EXPECT_EQ(list[0]->eventClass, c.eventClass) << c.line;
        EXPECT_EQ(std::string(list[0]->text.c_str()), c.text) << c.line;
        EXPECT_EQ(list.flaggedCount, c.eventClass & 1);
    }
}

TEST_F(EventBatchTest, FilesRoundTripThroughEveryBufferSize)
{
    EventEnvelopeList list;
    AppendOwned(list, "{\"first\":1}");
    AppendOwned(list, "{\"second\":22222222222222}", 3);
    AppendOwned(list, "third", 2);
    const fs::path path = dir.Path() / "events";
    EXPECT_TRUE(list.WriteFile(String(path.string().c_str())));
    EXPECT_EQ(ReadRaw(path), "{\"first\":1}\n@3:{\"second\":22222222222222}\n@2:third\n");

    // Pieces smaller than one line, lines split across pieces, a piece as large as the file.
    for (uint32_t size : {1u, 2u, 5u, 7u, 64u, 2048u})
    {
        EventEnvelopeList read;
        ASSERT_TRUE(ReadThrough(read, path, size)) << size;
        ASSERT_EQ(read.Size(), 3u) << size;
        EXPECT_EQ(std::string(read[1]->text.c_str()), "{\"second\":22222222222222}");
        EXPECT_EQ(read[1]->eventClass, 3);
        EXPECT_EQ(std::string(read[2]->text.c_str()), "third");
        EXPECT_EQ(read.flaggedCount, 1);
    }
    EventEnvelopeList empty;
    EXPECT_FALSE(empty.WriteFile(String((dir.Path() / "none").string().c_str())));
}

TEST_F(EventBatchTest, ReadFileFailuresAndTheCutLastLine)
{
    const fs::path path = dir.Path() / "events";
    WriteRaw(path, "one\ntwo\nthree without feed");
    EventEnvelopeList list;
    AppendOwned(list, "kept");
    EXPECT_FALSE(ReadThrough(list, path, 0)) << "no buffer";
    EXPECT_EQ(list.Size(), 1u) << "the list is left as it was";
    ASSERT_TRUE(ReadThrough(list, path, 4));
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(std::string(list[1]->text.c_str()), "two");

    WriteRaw(path, "");
    EXPECT_FALSE(ReadThrough(list, path, 16));
    EXPECT_TRUE(list.Empty()) << "cleared before the empty file fails";
}

TEST_F(EventBatchTest, JoinsAndBodies)
{
    String out = "untouched";
    int32_t flagged = 7;
    EXPECT_EQ(batch.LinesBody(0, "common", out, flagged), 0u);
    EXPECT_EQ(batch.JsonBody(0, "common", "events", out, flagged), 0u);
    EXPECT_EQ(std::string(out.c_str()), "untouched");
    EXPECT_EQ(batch.events.JoinLines(0, out, flagged), 0u);
    EXPECT_EQ(batch.events.JoinArray(0, out, flagged), 0u);
    EXPECT_EQ(std::string(out.c_str()), "untouched");

    AppendOwned(batch.events, "{\"a\":1}", 1);
    AppendOwned(batch.events, "");
    AppendOwned(batch.events, "{\"b\":2}");
    AppendOwned(batch.events, "{\"c\":3}", 1);
    out.clear();
    EXPECT_EQ(batch.events.JoinLines(3, out, flagged), 2u) << "the empty text is skipped";
    EXPECT_EQ(std::string(out.c_str()), "{\"a\":1}\n{\"b\":2}\n");
    EXPECT_EQ(flagged, 1);

    EXPECT_EQ(batch.JsonBody(10, "common", "events", out, flagged), 3u);
    EXPECT_EQ(std::string(out.c_str()), "{\"events\":[{\"a\":1},{\"b\":2},{\"c\":3}]}");
    EXPECT_EQ(flagged, 2);
    EXPECT_EQ(batch.LinesBody(2, "common", out, flagged), 1u);
    EXPECT_EQ(std::string(out.c_str()), "{\"a\":1}\n");

    batch.commonText = "{\"device\":9}";
    EXPECT_EQ(batch.JsonBody(1, "common", "events", out, flagged), 1u);
    EXPECT_EQ(std::string(out.c_str()), "{\"common\":{\"device\":9},\"events\":[{\"a\":1}]}");
    EXPECT_EQ(batch.LinesBody(4, "common", out, flagged), 3u);
    EXPECT_EQ(std::string(out.c_str()), "{\"common\":{\"device\":9}}\n{\"a\":1}\n{\"b\":2}\n{\"c\":3}\n");
    // Nothing to join beyond the common part: no comma, no events member.
    batch.events.Clear();
    AppendOwned(batch.events, "");
    EXPECT_EQ(batch.JsonBody(1, "common", "events", out, flagged), 0u);
    EXPECT_EQ(std::string(out.c_str()), "{\"common\":{\"device\":9}}");
}

TEST_F(EventBatchTest, IdsAndFolderNames)
{
    EventBatch::SetNextCounter(65535);
    EventBatch a, b;
    a.NewId();
    b.NewId();
    EXPECT_EQ(a.batchSeconds, s_Now);
    EXPECT_EQ(a.batchCounter, 65535);
    EXPECT_EQ(b.batchCounter, 0) << "the counter wraps at 16 bits";
    EXPECT_EQ(a.batchId, uint64_t(s_Now) * 100000 + 65535);
    EXPECT_NE(a.FolderName(), b.FolderName());

    // Same id, other common text: another name, with the hash's low 32 bits.
    b.batchId = a.batchId;
    b.commonText = "other";
    EXPECT_NE(a.FolderName(), b.FolderName());
    uint64_t h1 = 0x12345678, h2 = 0x12345678;
    SpookyHash128("other", 5, &h1, &h2);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "%llu-%08x", static_cast<unsigned long long>(a.batchId),
                  unsigned(uint32_t(h1)));
    EXPECT_EQ(std::string(b.FolderName().c_str()), expected);
    a.Reset();
    b.Reset();
}

TEST_F(EventBatchTest, SaveLoadAndSaveEvents)
{
    batch.commonText = "{\"device\":1}";
    AppendOwned(batch.events, "{\"e\":1}");
    AppendOwned(batch.events, "{\"e\":2}", 1);
    batch.dirty = true;
    ASSERT_TRUE(batch.Save());
    EXPECT_FALSE(batch.dirty);
    const fs::path folder = dir.Path() / batch.folderName.c_str();
    EXPECT_EQ(ReadRaw(folder / "events"), "{\"e\":1}\n@1:{\"e\":2}\n");
    EXPECT_EQ(ReadRaw(folder / "common"), "{\"device\":1}");
    EXPECT_FALSE(fs::exists(folder / "extra")) << "an empty extra text is not written";
    EXPECT_EQ(std::string(batch.folderName.c_str()).rfind(std::to_string(batch.batchId), 0), 0u);

    EXPECT_FALSE(batch.SaveEvents()) << "not dirty";
    batch.RemoveFirst(1);
    EXPECT_TRUE(batch.dirty);
    EXPECT_TRUE(batch.SaveEvents());
    EXPECT_EQ(ReadRaw(folder / "events"), "@1:{\"e\":2}\n");

    EventBatch loaded;
    loaded.root = root;
    char buffer[16];
    ASSERT_TRUE(loaded.Load(batch.folderName, buffer, sizeof(buffer)));
    EXPECT_EQ(loaded.batchId, batch.batchId);
    EXPECT_EQ(loaded.batchSeconds, batch.batchSeconds);
    EXPECT_EQ(loaded.batchCounter, batch.batchCounter);
    EXPECT_EQ(std::string(loaded.commonText.c_str()), "{\"device\":1}");
    ASSERT_EQ(loaded.events.Size(), 1u);
    EXPECT_EQ(loaded.events.flaggedCount, 1);
    loaded.Reset();

    EventBatch named;
    named.root = root;
    fs::create_directory(dir.Path() / "x123");
    EXPECT_FALSE(named.Load("x123", buffer, sizeof(buffer)));
    EXPECT_EQ(named.batchId, 0u);
}

TEST_F(EventBatchTest, EveryEnvelopeOfAStoredBatchSurvivesTheNextSave)
{
    // A stored batch whose events include an empty text and plain texts that
    // start like a class.
    const fs::path folder = dir.Path() / "1700000000000-1";
    fs::create_directory(folder);
    WriteRaw(folder / "events", "@0:\n{\"e\":1}\n@0:@3:x\n@1:\n@x:y\n");
    WriteRaw(folder / "common", "{\"d\":1}");
    char buffer[8];
    ASSERT_TRUE(batch.Load("1700000000000-1", buffer, sizeof(buffer)));
    const std::vector<std::pair<int32_t, std::string>> stored = {
        {0, ""}, {0, "{\"e\":1}"}, {0, "@3:x"}, {1, ""}, {0, "@x:y"}};
    batch.dirty = true;
    ASSERT_TRUE(batch.Save());
    EXPECT_EQ(ReadRaw(folder / "events"), "@0:\n{\"e\":1}\n@0:@3:x\n@1:\n@0:@x:y\n");

    EventBatch loaded;
    loaded.root = root;
    ASSERT_TRUE(loaded.Load(batch.folderName, buffer, sizeof(buffer)));
    std::vector<std::pair<int32_t, std::string>> read;
    for (uint32_t i = 0; i < loaded.events.Size(); ++i)
        read.emplace_back(loaded.events[i]->eventClass, loaded.events[i]->text.c_str());
    EXPECT_EQ(read, stored);
    EXPECT_EQ(loaded.events.flaggedCount, 1);
    loaded.Reset();
}

TEST_F(EventBatchTest, AnEmptyBatchStillMakesItsFolderAndExtraIsWritten)
{
    batch.extraText = "3:http://x";
    EXPECT_TRUE(batch.Save()) << "the common file counts";
    const fs::path folder = dir.Path() / batch.folderName.c_str();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::exists(folder / "events"));
    EXPECT_EQ(ReadRaw(folder / "events"), "");
    EXPECT_EQ(ReadRaw(folder / "extra"), "3:http://x");
}

TEST_F(EventBatchTest, AFolderThatCannotBeMadeWritesNothing)
{
    batch.root = String((dir.Path() / "missing" / "deeper").string().c_str());
    AppendOwned(batch.events, "x");
    batch.dirty = true;
    EXPECT_FALSE(batch.Save());
    EXPECT_TRUE(batch.dirty);
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

TEST_F(EventBatchTest, ARewriteKeepsTheOldFileUntilTheNewOneIsWhole)
{
    AppendOwned(batch.events, "{\"e\":1}");
    batch.dirty = true;
    ASSERT_TRUE(batch.Save());
    const fs::path events = dir.Path() / batch.folderName.c_str() / "events";
    // A write that stops half-way (a file-size limit binds every user, as a
    // full disk would) leaves the old events whole and the batch dirty.
    AppendOwned(batch.events, "{\"e\":2}");
    batch.dirty = true;
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = old;
    small.rlim_cur = 10;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = batch.SaveEvents();
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(batch.dirty);
    EXPECT_EQ(ReadRaw(events), "{\"e\":1}\n");
    EXPECT_TRUE(batch.SaveEvents());
    EXPECT_EQ(ReadRaw(events), "{\"e\":1}\n{\"e\":2}\n");
}

TEST_F(EventBatchTest, DeleteMarkerAndReport)
{
    batch.commonText = "{\"d\":1}";
    ASSERT_TRUE(batch.Save());
    EXPECT_FALSE(EventBatch::MarkerExists(root, batch.folderName));
    EXPECT_TRUE(EventBatch::CreateMarker(root, batch.folderName));
    EXPECT_TRUE(EventBatch::MarkerExists(root, batch.folderName));
    EXPECT_TRUE(batch.Delete(batch.folderName));
    EXPECT_FALSE(fs::exists(dir.Path() / batch.folderName.c_str()));
    EXPECT_TRUE(batch.Delete("never-there"));

    batch.deleteReport[1] = 1;
    batch.deleteReport[4] = 1;
    String text;
    batch.DeleteReportText("common", "deleteReport", text);
    const std::string expected = std::string("{\"common\":{\"d\":1},\"deleteReport\":{\"root\":\"") +
                                 root.c_str() + "\",\"folderName\":\"" + batch.folderName.c_str() +
                                 "\",\"events\":{\"deleted\":1,\"flag\":0},\"common\":{\"deleted\":0,\"flag\":1}"
                                 ",\"folderFlag\":0}}";
    EXPECT_EQ(std::string(text.c_str()), expected);
    batch.commonText.clear();
    batch.DeleteReportText("common", "deleteReport", text);
    EXPECT_EQ(std::string(text.c_str()).rfind("{\"deleteReport\":{", 0), 0u);
}

} // namespace
