/*
 * These tests drive the file convenience functions through real folders in a temporary directory,
 * and through a fake handler that supplies sizes, short writes and failed opens a real disk can't
 * give on demand. Relative names resolve against the current directory, which the tests expect to
 * be the temporary one, so a test that changes it puts it back. Paths starting with "fake:" go to
 * the handler that the fixture registers for the length of each test. The handler's counters then
 * show how often the code under test really opened or read.
 */
#include "files/FileConveniences.h"
#include "files/FileHandle.h"
#include "files/FileTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A handler for paths beginning with "fake:" whose answers the test sets.
class FakeHandler : public PrefixFileHandler
{
public:
    FakeHandler() : PrefixFileHandler("fake:") {}
    // Calls fail until the count passes failingOpens: with 2, the first and second fail and the
    // third succeeds.
    bool Open(FileEntry&, int, int) override
    {
        ++openCalls;
        return openCalls > failingOpens;
    }
    uint64_t GetSize(FileEntry&) override { return size; }
    // Reads fail and are counted, so a test can prove that no read was even attempted.
    bool ReadAt(FileEntry&, uint64_t, uint64_t, void*, uint64_t& bytesRead) override
    {
        ++readCalls;
        bytesRead = 0;
        return false;
    }
    // The limit applies to each call, not to a running total. With writeLimit 3, a write of 5
    // bytes reports 3 and returns false, while a later write of 2 succeeds in full.
    bool WriteAt(FileEntry&, uint64_t, uint64_t count, const void*, uint64_t& bytesWritten) override
    {
        bytesWritten = count < writeLimit ? count : writeLimit;
        return bytesWritten == count;
    }
    // The fake keeps no position of its own, so a position that a test sees through File was
    // worked out by File.
    bool Write(FileEntry& entry, uint64_t count, const void* buffer, uint64_t& bytesWritten) override
    {
        return WriteAt(entry, 0, count, buffer, bytesWritten);
    }

    int openCalls = 0;
    int failingOpens = 0;
    int readCalls = 0;
    uint64_t size = 0;
    // All bits set, so no count is cut until a test lowers the limit.
    uint64_t writeLimit = ~0ull;
};

class FileConveniencesTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        GetFileSystem()->RegisterHandler(&m_Fake);
    }
    void TearDown() override
    {
        // The file system was given the address of a fixture member, so the handler is taken out
        // before the base tears down and the member dies.
        GetFileSystem()->UnregisterHandler(&m_Fake);
        FileSystemTest::TearDown();
    }
    bool IsFolder(const std::string& name) const { return std::filesystem::is_directory(PathOf(name)); }

    FakeHandler m_Fake;
};

// The log hook is a plain function with no argument for caller state, so the text is gathered
// here. A test clears it before installing the hook.
std::string s_Formatted;
bool CollectFormatted(int, const char* format, va_list list)
{
    // A longer line is cut to 4,095 characters and still ends in a null.
    char line[4096];
    std::vsnprintf(line, sizeof(line), format, list);
    s_Formatted += line;
    return false;
}

TEST_F(FileConveniencesTest, CreatesFoldersWithTheirParents)
{
    std::filesystem::create_directory(PathOf("a"));
    EXPECT_TRUE(CreateDirectoryRecursive("a/b/c"));
    EXPECT_TRUE(IsFolder("a/b") && IsFolder("a/b/c"));
    // A chain that already exists counts as success, so callers needn't check first.
    EXPECT_TRUE(CreateDirectoryRecursive("a/b/c"));
    // A single name is made in the current directory, not merely reported as made.
    EXPECT_TRUE(CreateDirectoryRecursive("single"));
    EXPECT_TRUE(IsFolder("single"));
    EXPECT_TRUE(CreateDirectoryRecursive(PathOf("x/y/z").c_str()));
    EXPECT_TRUE(IsFolder("x/y/z"));

    WriteText(PathOf("file"), "data");
    // A regular file under the wanted name is a failure for each variant, whereas an existing
    // folder is a success.
    EXPECT_FALSE(CreateDirectoryAt("file", false));
    EXPECT_FALSE(CreateDirectoryAt("file", true));
    EXPECT_FALSE(CreateDirectoryRecursive("file"));
    EXPECT_FALSE(CreateDirectory("file"));
    EXPECT_TRUE(CreateDirectory("a"));
    EXPECT_TRUE(CreateDirectoryAt("d1", false));
    EXPECT_TRUE(CreateDirectoryAt("d2/e", true));
    // Without the parent flag a missing parent fails the call, and d3 must not be left behind.
    EXPECT_FALSE(CreateDirectoryAt("d3/e", false));
    EXPECT_TRUE(IsFolder("d1") && IsFolder("d2/e"));
    EXPECT_FALSE(IsFolder("d3"));
}

TEST_F(FileConveniencesTest, SingleNameWithoutACurrentDirectoryIsCreated)
{
    // With no current directory the parent part of a single name is empty and
    // does not exist as a folder: the name must still be made, not reported made.
    const std::filesystem::path processFolder = std::filesystem::current_path();
    // With no current directory set, the name falls back on the process folder, so that is pointed
    // at the temporary one. The result is held in a variable and both settings are restored before
    // anything is checked.
    std::filesystem::current_path(m_Dir.Path());
    ResetCurrentDirectory();
    const bool created = CreateDirectoryRecursive("lonely");
    SetCurrentDirectory(m_Dir.Path().c_str());
    std::filesystem::current_path(processFolder);
    EXPECT_TRUE(created);
    EXPECT_TRUE(IsFolder("lonely"));
}

TEST_F(FileConveniencesTest, FailedCreateLogsTheResolvedPathAndFolders)
{
    WriteText(PathOf("file"), "data");
    s_Formatted.clear();
    SetLogHook(CollectFormatted);
    // The parent is a regular file, so the create has to fail. The hook is removed straight after,
    // so that later log lines don't reach it.
    EXPECT_FALSE(CreateDirectory("file/inner"));
    SetLogHook(nullptr);
    EXPECT_NE(s_Formatted.find(PathOf("file/inner")), std::string::npos) << s_Formatted;
    EXPECT_NE(s_Formatted.find("current folder " + m_Dir.Path().string()), std::string::npos) << s_Formatted;
    EXPECT_NE(s_Formatted.find(GetApplicationFolder().c_str()), std::string::npos) << s_Formatted;
}

TEST_F(FileConveniencesTest, UniqueFoldersAndTheirFailures)
{
    const String name = CreateUniqueDirectory("u-", 3);
    // Two characters of prefix plus 32 generated ones make 34.
    ASSERT_EQ(name.size(), 2u + 32u);
    EXPECT_TRUE(IsFolder(name.c_str()));
    EXPECT_NE(CreateUniqueDirectory("u-", 1), name);

    LogCapture capture;
    // Each failed attempt leaves one record: two for the missing parent and one for the name that
    // exists already, three in all. The recorded line tells the two kinds of failure apart.
    EXPECT_TRUE(CreateUniqueDirectory("missing/u-", 2).empty());
    // The fake handler says every name exists already.
    EXPECT_TRUE(CreateUniqueDirectory("fake:u-", 1).empty());
    const auto& records = LogCapture::Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].line, 336);
    EXPECT_EQ(records[1].line, 336);
    EXPECT_EQ(records[2].line, 329);
    for (const auto& record : records)
        EXPECT_EQ(record.mode, 512u);
    // This prefix worked above, so the empty result comes from the attempt count of zero alone.
    EXPECT_TRUE(CreateUniqueDirectory("u-", 0).empty());
}

TEST_F(FileConveniencesTest, FilesExistCreateDeleteAndSize)
{
    EXPECT_FALSE(PathExists(""));
    EXPECT_FALSE(PathExists("f"));
    EXPECT_TRUE(EnsureFile("f"));
    EXPECT_TRUE(PathExists("f"));
    // An existing file is a success here, but a folder under that name, as with "dir" below, is
    // not.
    EXPECT_TRUE(EnsureFile("f"));
    WriteText(PathOf("f"), "12345");
    EXPECT_EQ(GetFileSize("f"), 5u);
    std::filesystem::create_directories(PathOf("dir/sub"));
    EXPECT_FALSE(EnsureFile("dir"));
    // Nothing to delete gives false, so the result says whether something was removed.
    EXPECT_FALSE(DeleteIfExists("nothing", false));
    EXPECT_TRUE(DeleteIfExists("f", false));
    EXPECT_FALSE(PathExists("f"));
    EXPECT_TRUE(DeleteIfExists("dir", true));
    EXPECT_FALSE(PathExists("dir"));
    EXPECT_FALSE(QueryPath("nothing"));
}

TEST_F(FileConveniencesTest, WholeFileReadsAndWrites)
{
    String text("unchanged");
    // A file that can't be opened leaves the caller's text alone, while an empty file succeeds and
    // clears it.
    EXPECT_FALSE(ReadFileToString(text, "missing"));
    EXPECT_STREQ(text.c_str(), "unchanged");
    WriteText(PathOf("empty"), "");
    EXPECT_TRUE(ReadFileToString(text, "empty"));
    EXPECT_TRUE(text.empty());

    const std::string content(100000, 'q');
    EXPECT_TRUE(WriteBytesToFile(content.data(), content.size(), "big"));
    EXPECT_TRUE(ReadFileToString(text, "big"));
    EXPECT_EQ(std::string(text.c_str(), text.size()), content);
    char part[4] = {};
    // 99,996 + 4 ends exactly at the file's 100,000 bytes. The next read would end at 100,002, and
    // getting only part of the range counts as failure.
    EXPECT_TRUE(ReadFileAt("big", part, 99996, 4));
    EXPECT_FALSE(ReadFileAt("big", part, 99998, 4));
    EXPECT_FALSE(WriteBytesToFile("x", 1, "no-folder/f"));
    // The failed step and the system's reason.
    String failure;
    EXPECT_FALSE(WriteBytesToFile("x", 1, "no-folder/f", &failure));
    EXPECT_NE(std::string(failure.c_str()).find("opening for writing"), std::string::npos) << failure.c_str();
    EXPECT_NE(std::string(failure.c_str()).find("no-folder/f failed ("), std::string::npos) << failure.c_str();
    m_Fake.writeLimit = 3;
    EXPECT_FALSE(WriteBytesToFile("12345", 5, "fake:short", &failure));
    // rfind with position 0 can match only at the start, so the message must begin with the failed
    // step.
    EXPECT_EQ(std::string(failure.c_str()).rfind("writing fake:short failed (", 0), 0u) << failure.c_str();
}

TEST_F(FileConveniencesTest, SizesBeyondAStringAndShortWritesFail)
{
    // 4 GiB + 3 bytes: the low word alone would size the text to 3 bytes.
    m_Fake.size = (1ull << 32) + 3;
    String text("before");
    // The size is refused before any read is tried, and the text is emptied, unlike after a failed
    // open.
    EXPECT_FALSE(ReadFileToString(text, "fake:huge"));
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(m_Fake.readCalls, 0);

    m_Fake.writeLimit = 3;
    EXPECT_FALSE(WriteBytesToFile("12345", 5, "fake:full-disk"));
    File file;
    ASSERT_TRUE(file.Open("fake:file", 1, 0));
    // A short write fails but still moves the position by the 3 bytes that were taken, so the next
    // 2 bytes end at 5.
    EXPECT_FALSE(file.Write("12345", 5));
    EXPECT_EQ(file.GetPosition(), 3u);
    EXPECT_TRUE(file.Write("12", 2));
    EXPECT_EQ(file.GetPosition(), 5u);
}

TEST_F(FileConveniencesTest, OpenRetriesOnlyWhenAsked)
{
    m_Fake.failingOpens = 100;
    File file;
    EXPECT_FALSE(file.Open("fake:locked", 0, 0));
    EXPECT_EQ(m_Fake.openCalls, 1);
    m_Fake.openCalls = 0;
    EXPECT_FALSE(file.Open("fake:locked", 0, File::kRetryOpen));
    // The limit counts the first try too: five opens in all, not one plus five.
    EXPECT_EQ(m_Fake.openCalls, File::kOpenAttempts);
    EXPECT_EQ(File::kOpenAttempts, 5);
    m_Fake.openCalls = 0;
    m_Fake.failingOpens = 2;
    EXPECT_TRUE(file.Open("fake:locked", 0, File::kRetryOpen));
    // Retrying stops at the first success: two failures and one good open make 3.
    EXPECT_EQ(m_Fake.openCalls, 3);
}

TEST_F(FileConveniencesTest, ListingsKeepTheAskedPartOfEachPath)
{
    std::filesystem::create_directories(PathOf("list/sub"));
    WriteText(PathOf("list/b"), "");
    WriteText(PathOf("list/sub/a"), "");
    const std::string base = PathOf("list");

    // Each call starts with a fresh set, so the vectors compare in the set's own sorted order.
    auto list = [&](bool recursive, int mode, const char* basePath) {
        SortedStringSet names;
        EXPECT_TRUE(ListDirectory("list", recursive, names, mode, basePath));
        std::vector<std::string> out;
        for (const String& name : names)
            out.emplace_back(name.c_str());
        return out;
    };
    EXPECT_EQ(list(false, kListRelativeToCurrentDirectory, ""), (std::vector<std::string>{"list/b", "list/sub"}));
    // A recursive listing holds the folder itself as well as what is inside it.
    EXPECT_EQ(list(true, kListRelativeToBasePath, base.c_str()), (std::vector<std::string>{"b", "sub", "sub/a"}));
    EXPECT_EQ(list(false, kListFullPaths, ""), (std::vector<std::string>{base + "/b", base + "/sub"}));
    // A base that is not a prefix keeps the full path, without its leading separators.
    EXPECT_EQ(list(false, kListRelativeToBasePath, "/elsewhere"),
              (std::vector<std::string>{base.substr(1) + "/b", base.substr(1) + "/sub"}));

    SortedStringSet names;
    EXPECT_TRUE(ListDirectory("list", names, kListRelativeToBasePath, base.c_str()));
    // Names are added to the caller's set, not put in place of it, and the repeated ones collapse,
    // so two listings still give 2.
    EXPECT_TRUE(ListDirectory("list", names, kListRelativeToBasePath, base.c_str()));
    EXPECT_EQ(names.size(), 2u);
    EXPECT_FALSE(ListDirectory("missing", names, kListFullPaths, ""));
}

TEST_F(FileConveniencesTest, CurrentDirectoryAndHandlerQuestions)
{
    EXPECT_STREQ(GetCurrentDirectory().c_str(), m_Dir.Path().c_str());
    const std::string tooLong(kFilePathCapacity, 'x');
    // A path that doesn't fit is refused whole and the earlier directory stays in force.
    EXPECT_FALSE(SetCurrentDirectory(tooLong.c_str()));
    EXPECT_STREQ(GetCurrentDirectory().c_str(), m_Dir.Path().c_str());
    // The slash plus kFilePathMaxLength - 1 letters is exactly the longest accepted path. The
    // folder was never made, so setting it doesn't require that it exists.
    const std::string longest = "/" + std::string(kFilePathMaxLength - 1, 'y');
    EXPECT_TRUE(SetCurrentDirectory(longest.c_str()));
    EXPECT_EQ(std::string(GetCurrentDirectory().c_str()), longest);
    ResetCurrentDirectory();
    EXPECT_TRUE(GetCurrentDirectory().empty());
    EXPECT_TRUE(SetCurrentDirectory(m_Dir.Path().c_str()));

    // A registered prefix and an absolute path both count as mounted; a plain relative name does
    // not.
    EXPECT_TRUE(IsMountedPath("fake:thing"));
    EXPECT_TRUE(IsMountedPath("/absolute"));
    EXPECT_FALSE(IsMountedPath("relative"));

    const String executable = GetExecutablePath();
    const String folder = GetApplicationFolder();
    EXPECT_FALSE(executable.empty());
    EXPECT_TRUE(executable.starts_with(std::string_view(folder.c_str(), folder.size())));
}

} // namespace
