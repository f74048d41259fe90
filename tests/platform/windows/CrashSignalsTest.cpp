/*
 * Checks the crash handling helpers one at a time: turning signals into engine exception codes,
 * reading the process's own memory, finding the module of an address, and creating, copying and
 * removing crash files. The file tests work in a temporary folder and plant symbolic links there.
 * They then check that whatever lies behind a link is unchanged.
 */
#include "platform/windows/CrashSignals.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The signal alone does not settle the code. SIGBUS, SIGILL and SIGFPE are split by their signal
// code, and the same SIGSEGV becomes a stack overflow once the guard flag is set.
TEST(CrashSignalsTest, SignalsMapToTheEngineCodes)
{
    const struct
    {
        int signal, code;
        bool guard;
        uint32_t expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, kExceptionAccessViolation},
        {SIGSEGV, SEGV_MAPERR, true, kExceptionStackOverflow},
        {SIGBUS, BUS_ADRALN, false, kExceptionMisalignment},
        {SIGBUS, BUS_ADRERR, false, kExceptionInPageError},
        {SIGILL, ILL_ILLOPC, false, kExceptionIllegalInstruction},
        {SIGILL, ILL_PRVOPC, false, kExceptionPrivilegedInstruction},
        {SIGFPE, FPE_INTDIV, false, kExceptionIntegerDivideByZero},
        {SIGFPE, FPE_INTOVF, false, kExceptionIntegerOverflow},
        {SIGFPE, FPE_FLTDIV, false, kExceptionFloatDivideByZero},
        {SIGFPE, FPE_FLTINV, false, kExceptionFloatInvalid},
        {SIGTRAP, 0, false, kExceptionBreakpoint},
        {SIGABRT, 0, false, kExceptionFatalExit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashCodeOfSignal(c.signal, c.code, c.guard), c.expected) << c.signal << " " << c.code;
}

TEST(CrashSignalsTest, MemoryIsReadUpToTheFirstUnreadableByteAndModulesAreFound)
{
    const long page = sysconf(_SC_PAGESIZE);
    unsigned char buffer[32];
    // Address 0x10 lies in the unmapped first page, so the read has to return a count of 0 instead
    // of faulting.
    EXPECT_EQ(ReadOwnMemory(0x10, buffer, sizeof(buffer)), 0u);
    static const char text[] = "readable";
    // Nine bytes are the eight letters and the terminator, which lets the buffer be compared as a
    // string.
    EXPECT_EQ(ReadOwnMemory(reinterpret_cast<uintptr_t>(text), buffer, 9), 9u);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "readable");
    (void)page;

    CrashModule module{};
    ASSERT_TRUE(FindCrashModule(reinterpret_cast<uintptr_t>(&CrashCodeOfSignal), module));
    // The module found for a function's address has to start at or below that address.
    EXPECT_LE(module.base, reinterpret_cast<uintptr_t>(&CrashCodeOfSignal));
    EXPECT_FALSE(FindCrashModule(0x10, module));
    EXPECT_FALSE(IsDebuggerAttached());
}

TEST(CrashSignalsTest, RemovingATreeNeverFollowsALinkOutOfIt)
{
    TempDir dir;
    fs::create_directories(dir.Path() / "outside");
    fs::create_directories(dir.Path() / "tree/sub");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // removal runs.
    std::ofstream(dir / "outside/keep.txt") << "keep";
    std::ofstream(dir / "tree/sub/file.txt") << "go";
    // One link to a folder and one to a file, at different depths. Removal has to delete the links
    // themselves and leave keep.txt in place.
    fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "tree/link");
    fs::create_symlink(dir.Path() / "outside/keep.txt", dir.Path() / "tree/sub/filelink");
    EXPECT_TRUE(RemoveFolderTree((dir / "tree").c_str()));
    EXPECT_FALSE(fs::exists(dir.Path() / "tree"));
    EXPECT_TRUE(fs::exists(dir.Path() / "outside/keep.txt"));
    // The tree is already gone, and removing a missing folder counts as a failure.
    EXPECT_FALSE(RemoveFolderTree((dir / "tree").c_str()));
    // A link given as the tree itself is not a folder to empty.
    fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "alias");
    EXPECT_FALSE(RemoveFolderTree((dir / "alias").c_str()));
    EXPECT_TRUE(fs::exists(dir.Path() / "outside/keep.txt"));
}

TEST(CrashSignalsTest, CrashFilesAreOwnerOnlyAndNeverWrittenThroughALink)
{
    TempDir dir;
    ASSERT_TRUE(CrashCreateFolder((dir / "crash").c_str()));
    // The mask drops the special mode bits, leaving 0700 for the folder and 0600 for the file
    // below.
    EXPECT_EQ(fs::status(dir.Path() / "crash").permissions() & fs::perms::all, fs::perms::owner_all);
    const int file = CrashCreateFile((dir / "crash/report.txt").c_str());
    ASSERT_GE(file, 0);
    EXPECT_TRUE(CrashWriteFile(file, "abc", 3));
    CrashCloseFile(file);
    EXPECT_EQ(fs::status(dir.Path() / "crash/report.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(dir / "target.txt") << "mine";
    fs::create_symlink(dir.Path() / "target.txt", dir.Path() / "crash/dump.dmp");
    // A negative result means that no file was opened. The size check at the end shows that the
    // four bytes of target.txt were not truncated through the link.
    EXPECT_LT(CrashCreateFile((dir / "crash/dump.dmp").c_str()), 0);
    EXPECT_TRUE(CrashCopyFile((dir / "crash/report.txt").c_str(), (dir / "copy.txt").c_str()));
    EXPECT_EQ(fs::file_size(dir.Path() / "copy.txt"), 3u);
    EXPECT_EQ(fs::file_size(dir.Path() / "target.txt"), 4u);
}

} // namespace
