/*
 * Creates uniquely named temporary folders and deletes them with their owner, and reads whole
 * files as text.
 */
#include "support/TempDir.h"

#include <fstream>
#include <sstream>

#include <atomic>
#include <random>
#include <stdexcept>

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto candidate = base / ("gannet-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        // False means the name already exists, so another attempt draws a new one; other failures
        // throw.
        if (std::filesystem::create_directory(candidate))
        {
            m_Path = candidate;
            return;
        }
    }
    throw std::runtime_error("TempDir: could not create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error-code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(m_Path, ignored);
}

std::filesystem::path FreshProcessFolder(const std::string& name)
{
    static TempDir base;
    const std::filesystem::path folder = base.Path() / name;
    // A second call with the same name wipes what the first one left there.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
