/*
 * Checks the file-backed registry store through its read and write calls, with a fresh temporary
 * folder as the root for each test. Values go in by root, key and name, and come back unchanged or
 * as the caller's default.
 */
#include "platform/windows/RegistryStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class RegistryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { SetRegistryStoreRoot(m_Dir.Path().c_str()); }
    void TearDown() override { SetRegistryStoreRoot(""); }
    TempDir m_Dir;
};

TEST_F(RegistryStoreTest, StoreKeepsAnyTextAndRefusesKeysOutsideItself)
{
    // The line break and the lone byte 0xE9, which is not valid UTF-8, have to survive storage.
    // The key is written with a slash and read with a backslash, so both spell the same key.
    const char* text = "line one\nline two \xE9 with spaces";
    EXPECT_TRUE(WriteRegistryValue(kRegistryCurrentUser, "Software/Test", "multi line", text));
    EXPECT_STREQ(ReadRegistryValue(kRegistryCurrentUser, "Software\\Test", "multi line", "").c_str(), text);
    EXPECT_STREQ(ReadRegistryValue(kRegistryCurrentUser, "Software\\Test", "absent", "fallback").c_str(), "fallback");

    // Empty keys, empty parts and dot parts are refused on writing, and reading them gives the
    // default.
    for (const char* key : {"", "Software\\..\\..\\escape", "Software\\\\Empty", "."})
    {
        EXPECT_FALSE(WriteRegistryValue(kRegistryCurrentUser, key, "v", "x")) << key;
        EXPECT_STREQ(ReadRegistryValue(kRegistryCurrentUser, key, "v", "d").c_str(), "d") << key;
    }
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNoValue)
{
    constexpr int kWriters = 4;
    constexpr int kValues = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
    {
        writers.emplace_back([w] {
            for (int v = 0; v < kValues; ++v)
            {
                // Names such as 2-17 are unique, so all 100 values must exist under the one shared
                // key afterwards.
                const std::string name = std::to_string(w) + "-" + std::to_string(v);
                WriteRegistryValue(kRegistryCurrentUser, "Software\\Shared", name.c_str(), name.c_str());
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    for (int w = 0; w < kWriters; ++w)
    {
        for (int v = 0; v < kValues; ++v)
        {
            const std::string name = std::to_string(w) + "-" + std::to_string(v);
            EXPECT_STREQ(ReadRegistryValue(kRegistryCurrentUser, "Software\\Shared", name.c_str(), "").c_str(),
                         name.c_str());
        }
    }
}

} // namespace
