// Replays saved inputs through fuzz targets' entries, for the normal build's
// test run: `fuzz_replay <target> <folder or file>...` gives every file in the
// folders (and every file) to the target's entry, in name order. A folder that
// does not exist is skipped (a target without saved crash inputs); the first
// must hold at least one input. Every target is linked in, its entry renamed to
// GannetFuzz_<target> (fuzz/CMakeLists.txt); the table lists them.
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define GANNET_FUZZ_TARGET(name) extern "C" int GannetFuzz_##name(const uint8_t* data, size_t size);
#include "FuzzReplayTargets.inc"
#undef GANNET_FUZZ_TARGET

namespace
{
struct ReplayTarget
{
    const char* name;
    int (*entry)(const uint8_t* data, size_t size);
};

#define GANNET_FUZZ_TARGET(name) {#name, GannetFuzz_##name},
const ReplayTarget kTargets[] = {
#include "FuzzReplayTargets.inc"
};
#undef GANNET_FUZZ_TARGET

void PrintTargets()
{
    std::fprintf(stderr, "targets:");
    for (const ReplayTarget& target : kTargets)
        std::fprintf(stderr, " %s", target.name);
    std::fprintf(stderr, "\n");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <target> <folder or file>...\n", argv[0]);
        PrintTargets();
        return 2;
    }
    const ReplayTarget* target = nullptr;
    for (const ReplayTarget& candidate : kTargets)
    {
        if (std::strcmp(candidate.name, argv[1]) == 0)
            target = &candidate;
    }
    if (target == nullptr)
    {
        std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
        PrintTargets();
        return 2;
    }

    namespace fs = std::filesystem;
    size_t replayed = 0;
    for (int a = 2; a < argc; ++a)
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
        if (a == 2 && files.empty())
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
            target->entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return 0;
}
