// The README's table of the player's options names only options the player
// (or, for the one it says so of, the sample's script) reads: each name is a
// string in the sources under src/.
#include "tools/layering/LayeringCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::string text;
    ReadLayeringText(path, text);
    return text;
}

// The option names of the table's first column: every `-name ...` in backticks.
std::vector<std::string> TableOptions(const std::string& readme)
{
    std::vector<std::string> names;
    std::istringstream lines(readme);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line))
    {
        if (line.rfind("| option |", 0) == 0)
        {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        if (line.rfind("|", 0) != 0)
            break;
        const std::string first = line.substr(0, line.find('|', 1));
        for (size_t at = first.find("`-"); at != std::string::npos; at = first.find("`-", at + 1))
        {
            size_t end = at + 2;
            while (end < first.size() && first[end] != '`' && first[end] != ' ')
                ++end;
            names.push_back(first.substr(at + 2, end - at - 2));
        }
    }
    return names;
}

// Every quoted string of the sources, lowered.
std::set<std::string> SourceStrings(const fs::path& root)
{
    std::set<std::string> strings;
    for (const auto& entry : fs::recursive_directory_iterator(root))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".cs"))
            continue;
        const std::string text = ReadText(entry.path());
        for (size_t at = text.find('"'); at != std::string::npos;)
        {
            const size_t end = text.find('"', at + 1);
            if (end == std::string::npos)
                break;
            if (end - at < 64)
                strings.insert(text.substr(at + 1, end - at - 1));
            at = text.find('"', end + 1);
        }
    }
    return strings;
}

TEST(ReadmeOptions, EveryOptionOfTheReadmesTableIsOneThePlayerReads)
{
    const fs::path root = GANNET_SOURCE_ROOT;
    const std::vector<std::string> options = TableOptions(ReadText(root.parent_path() / "README.md"));
    ASSERT_GT(options.size(), 30u) << "the README's option table was not found";
    const std::set<std::string> strings = SourceStrings(root);
    for (const std::string& option : options)
    {
        // "-force-glcore-levelN" stands for the numbered options.
        const bool numbered = !option.empty() && option.back() == 'N';
        bool read = strings.count(option) > 0;
        if (!read && numbered)
            read = strings.count(option.substr(0, option.size() - 1) + "5") > 0;
        EXPECT_TRUE(read) << "-" << option << " is in the README's table, but no source reads it";
    }
}

} // namespace
