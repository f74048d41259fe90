#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return (m_Path / name).string(); }

private:
    std::filesystem::path m_Path;
};

// A folder of that name in one temporary folder the whole test program shares
// (removed at exit), emptied for each call: for paths the engine keeps once it
// has seen them, such as the script plugin folder under the data folder of the
// process's first script manager.
std::filesystem::path FreshProcessFolder(const std::string& name);

// The whole content of a file; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& path);
