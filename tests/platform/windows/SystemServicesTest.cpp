/*
 * Covers the start-up clock, digests, text conversion, error texts, the clipboard, the monitor
 * table and opening files through the desktop's opener. Results are turned into hex or
 * length-counted strings first, so that a failure prints readable values and embedded zeros are
 * compared. The monitor count and PATH belong to the whole process, so the tests that change them
 * save the old value and put it back.
 */
#include "platform/windows/SystemServices.h"
#include "platform/windows/MonitorTable.h"
#include "platform/windows/ShellOpen.h"
#include "platform/windows/TextConversion.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The caller gives the count, so a terminator can be part of what is compared.
std::u16string Wide(const uint16_t* units, uint32_t count)
{
    return std::u16string(reinterpret_cast<const char16_t*>(units), count);
}

std::string Hex(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        // The high half of the byte comes first, so 0xAB gives "ab".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

TEST(TimeSinceStartup, StartsNearZeroAndNeverGoesBack)
{
    const double first = GetTimeSinceStartup();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 5.0);
    double previous = first;
    for (int i = 0; i < 1000; ++i)
    {
        const double now = GetTimeSinceStartup();
        // Equal readings are allowed, since two calls can fall within one tick of the clock.
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(TimeSinceStartup, ThreadsRacingTheFirstCallAgreeOnOneStart)
{
    // Every thread's answer lies on one clock: none is far ahead of the others.
    std::vector<double> times(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector that is already at full size, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < times.size(); ++i)
        threads.emplace_back([&, i] { times[i] = GetTimeSinceStartup(); });
    for (std::thread& thread : threads)
        thread.join();
    // Read after all joins, so on a single clock it cannot be less than any of the threads'
    // answers; a thread that had used an earlier start would exceed it.
    const double after = GetTimeSinceStartup();
    for (double t : times)
        EXPECT_LE(t, after);
}

TEST(Digests, PublishedValuesOfAbcAndTheEmptyInput)
{
    uint8_t md5[kMD5DigestSize];
    ASSERT_TRUE(ComputeMD5("abc", 3, md5));
    EXPECT_EQ(Hex(md5, sizeof md5), "900150983cd24fb0d6963f7d28e17f72");
    uint8_t sha1[kSha1DigestSize];
    ASSERT_TRUE(ComputeSystemDigest("abc", 3, false, sha1));
    EXPECT_EQ(Hex(sha1, sizeof sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A null pointer is accepted when the length is 0; with a length above 0 it is an error, as
    // the next test shows.
    ASSERT_TRUE(ComputeSystemDigest(nullptr, 0, false, sha1));
    EXPECT_EQ(Hex(sha1, sizeof sha1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Digests, FailureLeavesAZeroOutput)
{
    uint8_t digest[kSha1DigestSize];
    // The filler makes sure that zeros found afterwards were written by the failing call.
    std::fill(std::begin(digest), std::end(digest), uint8_t(0xAB));
    EXPECT_FALSE(ComputeSystemDigest(nullptr, 10, false, digest));
    EXPECT_EQ(Hex(digest, sizeof digest), std::string(40, '0'));
    std::fill(std::begin(digest), std::end(digest), uint8_t(0xAB));
    EXPECT_FALSE(ComputeMD5(nullptr, 1, digest));
    EXPECT_EQ(Hex(digest, kMD5DigestSize), std::string(32, '0'));
    // The buffer is 20 bytes long, so the filler at index 16 shows whether the MD5 call wrote past
    // its own output.
    EXPECT_EQ(digest[kMD5DigestSize], 0xAB) << "an MD5 output is 16 bytes";
}

TEST(TextConversion, Utf8ToUtf16CountsTheTerminatorAndFailsEmpty)
{
    uint16_t buffer[16];
    const uint32_t written = Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC", buffer, 16);
    // Six bytes hold three characters of one, two and three bytes; each becomes one unit, and the
    // terminator makes four.
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(Wide(buffer, 4), std::u16string(u"a\u00e9\u20ac\0", 4));

    buffer[0] = 'x';
    EXPECT_EQ(Utf8ToUtf16("abcdef", buffer, 4), 0u) << "no room for the text and its terminator";
    // On failure the buffer is ended at its first unit, so a caller that ignores the result finds
    // an empty text and not a cut one or old contents.
    EXPECT_EQ(buffer[0], 0);
    buffer[0] = 'x';
    EXPECT_EQ(Utf8ToUtf16(nullptr, buffer, 4), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(Utf8ToUtf16("", buffer, 4), 1u);
}

TEST(TextConversion, WindowsPathTurnsSlashesIntoBackslashes)
{
    uint16_t buffer[16];
    ASSERT_EQ(Utf8ToWindowsPath("a/b/c", buffer, 16), 6u);
    EXPECT_EQ(Wide(buffer, 5), u"a\\b\\c");
}

TEST(TextConversion, IllFormedInputBecomesReplacementCharacters)
{
    // The "a\xFF" literal is split before "b", which is a hex digit and would otherwise join the
    // escape. A lone lead byte gives one replacement character, and a three-byte sequence cut
    // after two bytes gives two.
    struct Case
    {
        const char* utf8;
        std::u16string expected;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},
        {"\xE2\x82", u"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases)
    {
        const int length = int(std::char_traits<char>::length(c.utf8));
        // A null output with size 0 asks for the number of units needed. No terminator is counted,
        // because the input length is given explicitly.
        const int needed = SystemMultiByteToWide(kCodePageUtf8, c.utf8, length, nullptr, 0);
        std::vector<uint16_t> out(size_t(needed) + 1);
        ASSERT_EQ(SystemMultiByteToWide(kCodePageUtf8, c.utf8, length, out.data(), needed), needed);
        EXPECT_EQ(Wide(out.data(), uint32_t(needed)), c.expected) << c.utf8;
    }
    // Characters beyond the Basic Multilingual Plane become surrogate pairs, as the system's conversion writes
    // them; a buffer with room for only the first half of a pair is too small.
    const char* emoji = "a\xF0\x9F\x98\x80z\xF4\x8F\xBF\xBF";
    uint16_t units[8] = {};
    // Ten bytes become six units: one each for "a" and "z" and two for each four-byte character.
    // The second of those is U+10FFFF, the highest code point there is.
    ASSERT_EQ(SystemMultiByteToWide(kCodePageUtf8, emoji, 10, nullptr, 0), 6);
    ASSERT_EQ(SystemMultiByteToWide(kCodePageUtf8, emoji, 10, units, 8), 6);
    EXPECT_EQ(Wide(units, 6), (std::u16string{u'a', 0xD83D, 0xDE00, u'z', 0xDBFF, 0xDFFF}));
    // The first five bytes are "a" and one pair, three units in all, so a buffer of two would end
    // in the middle of the pair.
    EXPECT_EQ(SystemMultiByteToWide(kCodePageUtf8, emoji, 5, units, 2), 0) << "output too small";
    // An unpaired surrogate becomes U+FFFD in UTF-8; a pair becomes one four-byte character.
    const uint16_t wide[] = {'x', 0xD800, 'y', 0xD83D, 0xDE00};
    char out[32];
    // 0xD800 stands alone because "y" follows it. The result takes 1 + 3 + 1 + 4 = 9 bytes, and
    // the call without a buffer must report the same number.
    const int bytes = SystemWideToMultiByte(kCodePageUtf8, wide, 5, out, sizeof out);
    EXPECT_EQ(std::string(out, size_t(bytes)), "x\xEF\xBF\xBDy\xF0\x9F\x98\x80");
    EXPECT_EQ(SystemWideToMultiByte(kCodePageUtf8, wide, 5, nullptr, 0), bytes);
    EXPECT_EQ(SystemWideToMultiByte(1252, wide, 5, nullptr, 0), 0) << "unknown code page";
    EXPECT_EQ(SystemWideToMultiByte(kCodePageUtf8, wide, 5, out, 4), 0) << "output too small";
}

TEST(TextConversion, LongTextsCountAcrossManyChunks)
{
    std::string text;
    // Builds 15000 bytes that make 10000 units. A cut between the two bytes of a character would
    // change the count, so a conversion done in pieces has to carry such characters over.
    for (int i = 0; i < 5000; ++i)
        text += "\xC3\xA9z";
    EXPECT_EQ(SystemMultiByteToWide(kCodePageUtf8, text.data(), int(text.size()), nullptr, 0), 10000);
    std::vector<uint16_t> wide(10000, 0x20AC);
    EXPECT_EQ(SystemWideToMultiByte(kCodePageUtf8, wide.data(), int(wide.size()), nullptr, 0), 30000);
}

TEST(ErrorTexts, KnownNumbersHaveTheirTextAndOthersTheFallback)
{
    const String missing = GetSystemErrorText(2);
    // The line break is part of the text, as in the Windows messages, so callers who want one line
    // must strip it.
    EXPECT_STREQ(missing.c_str(), "The system cannot find the file specified.\r\n");
    EXPECT_STREQ(GetSystemErrorText(987654).c_str(), "Unknown error (987654)");
    EXPECT_STREQ(GetSystemErrorMessage(5).c_str(), "Error 5: Access is denied.\r\n");
}

TEST(ErrorTexts, FormatWideMessageFillsNumberedInserts)
{
    const uint16_t pattern[] = {'%', '2', '-', '%', '1', ' ', '%', '%', ' ', '%', '3', 0};
    const uint16_t a[] = {'a', 0};
    const uint16_t b[] = {'b', 'b', 0};
    Utf16Array out(MemoryCategory::Temporary);
    // Inserts are numbered from 1 and may be used in any order; "%%" gives a single percent sign,
    // and "%3", with no third insert, adds nothing, which leaves the trailing space.
    FormatWideMessage(out, pattern, {a, b});
    EXPECT_EQ(Wide(out.data(), out.size()), u"bb-a % ");
}

TEST(Clipboard, TextRoundTripsAndOtherFormatsGiveNoText)
{
    SetClipboardText(String("caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_STREQ(GetClipboardText().c_str(), "caf\xC3\xA9 \xE2\x82\xAC");
    SetClipboardText(String(""));
    EXPECT_STREQ(GetClipboardText().c_str(), "");
    const uint8_t bitmap[] = {1, 2, 3, 4};
    ASSERT_TRUE(SetClipboardData(kClipboardBitmap, bitmap, sizeof bitmap));
    EXPECT_STREQ(GetClipboardText().c_str(), "");
}

TEST(Monitors, OutOfRangeIndicesGiveNull)
{
    MonitorTable& table = GetMonitorTable();
    const int saved = table.count;
    // The records themselves are not filled in: the lookups are compared by address, so their
    // contents do not matter.
    table.count = 2;
    EXPECT_EQ(GetMonitorCount(), 2);
    EXPECT_EQ(GetMonitorInfo(0), &table.records[0]);
    EXPECT_EQ(GetMonitorInfo(1), &table.records[1]);
    EXPECT_EQ(GetMonitorInfo(2), nullptr);
    EXPECT_EQ(GetMonitorInfo(-1), nullptr);
    table.count = saved;
    EXPECT_FALSE(GetOpenGLExtensionFlag());
}

TEST(ShellOpen, ThePathReachesTheOpenerAsOneArgumentAndIsNeverRun)
{
    // A stand-in opener on the search path records the arguments it was given.
    TempDir folder;
    const std::string opener = folder / "xdg-open";
    const std::string record = folder / "arguments.txt";
    {
        std::ofstream script(opener);
        // The arguments go to a ".part" file that is then renamed, so the record appears under its
        // final name complete. The wait below checks for existence alone and could otherwise read
        // half a file.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record << ".part'\nmv '"
               << record << ".part' '" << record << "'\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    // The folder goes in front so that this opener is found before an installed one; the old path
    // stays behind it because the script needs mv.
    setenv("PATH", (folder.Path().string() + ":" + savedPath).c_str(), 1);

    const std::string marker = folder / "pwned";
    // Either the ";" or the "$( )" would create the marker file if a shell ever interpreted the
    // path.
    const std::string hostile = "x.log; touch " + marker + " $(touch " + marker + ")";
    const bool started = ShellOpenFile("open", hostile.c_str());
    // Restored before the assertion, which could leave the test early.
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(started);
    // The opener runs on its own after the call returns. The limit turns an opener that never
    // records anything into a failed comparison instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(record);
    std::stringstream content;
    content << in.rdbuf();
    // The script prints one line per argument, so a path split at its spaces would show up as
    // several lines.
    EXPECT_EQ(content.str(), hostile + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(ShellOpenFile("open", ""));
}

} // namespace
