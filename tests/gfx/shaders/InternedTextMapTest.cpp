#include "gfx/shaders/InternedTextMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

int32_t InsertNext(InternedTextMap& map, const std::string& text)
{
    return map.Insert(text.c_str(), [](int32_t count) { return count; });
}

// Texts of every length up to past two words, and enough of them that the
// hash index grows several times: each is found with its own id, and texts
// that differ only in one byte (first, middle, last) stay apart.
TEST(InternedTextMapTest, EveryTextIsFoundWithItsIdAcrossGrowth)
{
    InternedTextMap map;
    std::vector<std::string> texts;
    for (int length = 0; length <= 20; ++length)
        for (char last : {'a', 'b'})
        {
            std::string text(size_t(length), 'x');
            if (length > 0)
                text.back() = last;
            else if (last == 'b')
                continue;
            texts.push_back(text);
            if (length > 2)
            {
                std::string first = text;
                first.front() = last == 'a' ? 'p' : 'q';
                texts.push_back(first);
                std::string middle = text;
                middle[size_t(length / 2)] = last == 'a' ? 'm' : 'n';
                texts.push_back(middle);
            }
        }
    for (int i = 0; i < 500; ++i)
        texts.push_back("_Property" + std::to_string(i));
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(InsertNext(map, texts[i]), int32_t(i)) << texts[i];
    EXPECT_EQ(map.Size(), int32_t(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
    {
        int32_t id = -1;
        ASSERT_TRUE(map.Find(texts[i].c_str(), id)) << texts[i];
        EXPECT_EQ(id, int32_t(i)) << texts[i];
        // A second insert answers the first id.
        EXPECT_EQ(InsertNext(map, texts[i]), int32_t(i));
    }
    int32_t id = -1;
    EXPECT_FALSE(map.Find("_Property500", id));
    EXPECT_FALSE(map.Find("xxxxxxxxxxxxxxxxxxxxxc", id));
}

// Readers look names up without the lock while a writer enters new ones and
// the index grows under them: every name entered before the readers started
// is always found, with its id.
TEST(InternedTextMapTest, ReadersFindEnteredTextsWhileTheIndexGrows)
{
    InternedTextMap map;
    std::vector<std::string> early, late;
    for (int i = 0; i < 40; ++i)
        early.push_back("_Early" + std::to_string(i));
    for (int i = 0; i < 4000; ++i)
        late.push_back("_Late" + std::to_string(i));
    for (const std::string& text : early)
        InsertNext(map, text);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done.load(std::memory_order_acquire))
                for (size_t i = 0; i < early.size(); ++i)
                {
                    int32_t id = -1;
                    if (!map.Find(early[i].c_str(), id) || id != int32_t(i))
                        wrong.fetch_add(1);
                }
        });
    for (const std::string& text : late)
        InsertNext(map, text);
    done.store(true, std::memory_order_release);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    int32_t id = -1;
    ASSERT_TRUE(map.Find(late.back().c_str(), id));
    EXPECT_EQ(id, int32_t(early.size() + late.size() - 1));
}

} // namespace
