// Replays saved inputs through a fuzz target's entry, for the normal build's
// test run: every file in the folders (and every file) given on the command
// line, in name order. A folder that does not exist is skipped (a target
// without saved crash inputs); the first must hold at least one input.
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    size_t replayed = 0;
    for (int a = 1; a < argc; ++a)
    {
        std::vector<fs::path> files;
        std::error_code error;
        if (fs::is_directory(argv[a], error))
        {
            for (const fs::directory_entry& entry : fs::directory_iterator(argv[a]))
            {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
        }
        else if (fs::is_regular_file(argv[a], error))
            files.push_back(argv[a]);
        if (a == 1 && files.empty())
        {
            std::fprintf(stderr, "no seed inputs in %s\n", argv[a]);
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
        {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return 0;
}
