/*
 * Checks the text made from stack entries: which entries give a line, how a line is laid out, and
 * how it is stored in a string or a fixed buffer. The first tests feed hand-made entries to a
 * walker that collects its output. The last two capture the running stack through shared walkers,
 * including from several threads at once.
 */
#include "platform/windows/CallStackText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

class CollectingWalker : public LineCallStackWalker
{
public:
    // Stores one element per call, so the number of elements is the number of lines.
    void Output(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

CallStackEntry MakeEntry(uint64_t address, const char* module, const char* file, uint32_t line, const char* name)
{
    CallStackEntry entry;
    // Zeroing the entry first means that copying at most size - 1 characters leaves a closing zero
    // in place.
    std::memset(&entry, 0, sizeof(entry));
    entry.address = address;
    std::strncpy(entry.moduleName, module, sizeof(entry.moduleName) - 1);
    std::strncpy(entry.lineFileName, file, sizeof(entry.lineFileName) - 1);
    entry.lineNumber = line;
    std::strncpy(entry.fullUndecoratedName, name, sizeof(entry.fullUndecoratedName) - 1);
    return entry;
}

// Five frames as the reporter hands them over, then its report after the last.
std::vector<std::string> Walk(int32_t skipCount, int frames)
{
    CollectingWalker walker;
    walker.SetSkipCount(skipCount);
    const CallStackEntry entry = MakeEntry(0x1000, "module", "", 0, "Frame");
    for (int i = 0; i < frames; ++i)
        walker.OnEntry(i == 0 ? kCallStackFirstEntry : kCallStackNextEntry, entry);
    // Repeats a frame already given, as the reporter does, and must add no line.
    walker.OnEntry(kCallStackLastEntry, entry);
    return walker.lines;
}

} // namespace

TEST(CallStackTextTest, TheSkipCountDropsTheFirstReportsAndTheClosingReportAndZeroAddressesGiveNoLine)
{
    const struct
    {
        int32_t skip;
        int frames;
        // Lines left after skipping: 5 - 3 gives 2, and skipping 7 of 5 gives 0 rather than
        // wrapping around.
        size_t lines;
    } cases[] = {{0, 5, 5}, {3, 5, 2}, {5, 5, 0}, {7, 5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Walk(c.skip, c.frames).size(), c.lines) << c.skip;

    CollectingWalker walker;
    walker.OnEntry(kCallStackNextEntry, MakeEntry(0, "module", "a.cpp", 3, "Zero"));
    EXPECT_TRUE(walker.lines.empty());
}

TEST(CallStackTextTest, ALinePrintsTheWhole64BitAddressTheFileNamesLastPartAndAPlaceholderModule)
{
    CollectingWalker walker;
    walker.OnEntry(kCallStackFirstEntry,
                   MakeEntry(0x00007F1234567890ull, "libgame.so", "C:\\work\\src\\Game.cpp", 42, "Game::Update()"));
    // Has no file and no module: the file part disappears, while the module gets the placeholder.
    // The high address shows that no digits are lost.
    walker.OnEntry(kCallStackNextEntry, MakeEntry(0xFFFFFFFF00000010ull, "", "", 0, "Loose()"));
    ASSERT_EQ(walker.lines.size(), 2u);
    EXPECT_EQ(walker.lines[0], "0x00007f1234567890 (libgame.so) Game.cpp:42 Game::Update()\n");
    EXPECT_EQ(walker.lines[1], std::string("0xffffffff00000010 (") + kCallStackUnknownModuleText + ") Loose()\n");
}

TEST(CallStackTextTest, TheBufferWalkerCutsWhatDoesNotFitAndAlwaysEndsInAZero)
{
    BufferCallStackWalker walker;
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    // A capacity of 1 has room for the closing zero only, so the second byte keeps its 'x'.
    walker.SetBuffer(buffer, 1);
    walker.Output("abc");
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');

    std::memset(buffer, 'x', sizeof(buffer));
    walker.SetBuffer(buffer, 6);
    walker.Output("ab");
    // After "ab" four bytes are left, one of them for the zero, so only "cde" fits. The capacity
    // stays at 1 and the cursor rests on that zero.
    walker.Output("cdefg");
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(walker.GetCapacity(), 1);
    EXPECT_EQ(walker.GetCursor(), buffer + 5);

    // A null buffer is accepted whatever its size, and the output is discarded.
    walker.SetBuffer(nullptr, 6);
    walker.Output("dropped");
}

TEST(CallStackTextTest, ACaptureListsTheCallersFramesAndASkipBeyondTheStackGivesNothing)
{
    const String text = CaptureCallStackText(0);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(std::string(text.c_str()).find("CaptureCallStackText"), std::string::npos) << text.c_str();
    EXPECT_TRUE(CaptureCallStackText(100000).empty());
    EXPECT_NE(GetStringCallStackWalker(), nullptr);
    EXPECT_NE(GetBufferCallStackWalker(), nullptr);
    // The shared walker must not keep pointing at a string once the capture that used it has
    // ended.
    EXPECT_EQ(GetStringCallStackWalker()->GetTarget(), nullptr);
}

TEST(CallStackTextTest, CapturesFromEightThreadsAreSerialised)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so the elements stay in place and each thread writes only
    // its own.
    std::vector<size_t> lengths(8, 0);
    for (size_t i = 0; i < lengths.size(); ++i)
        threads.emplace_back([&lengths, i] {
            for (int n = 0; n < 4; ++n)
            {
                const String text = CaptureCallStackText(0);
                lengths[i] = text.size();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t length : lengths)
        EXPECT_GT(length, 0u);
}
