#pragma once

#include "files/FileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// A fresh file system for each test, with a temporary folder as the current directory.
class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        m_Previous = GetFileSystem()->SetCurrentDirectory(m_Dir.Path().c_str());
    }
    void TearDown() override
    {
        GetFileSystem()->SetCurrentDirectory(m_Previous.c_str());
        DestroyFileSystem();
    }

    std::string PathOf(const std::string& name) const { return m_Dir / name; }

    static void WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir m_Dir;
    String m_Previous;
};

// Serves the paths that begin with its prefix: each is a file that exists and
// opens and closes; tests add the reads, writes and sizes they need.
class PrefixFileHandler : public FileSystemHandler
{
public:
    explicit PrefixFileHandler(const char* prefix) : m_Prefix(prefix) {}
    bool OwnsPath(const char* path) override { return std::strncmp(path, m_Prefix, std::strlen(m_Prefix)) == 0; }
    bool IsAbsolutePath(const char* path) override { return OwnsPath(path); }
    bool Exists(FileEntry&) override { return true; }
    bool IsDirectory(FileEntry&) override { return false; }
    bool Open(FileEntry&, int, int) override { return true; }
    bool Close(FileEntry&) override { return true; }

private:
    const char* m_Prefix;
};
