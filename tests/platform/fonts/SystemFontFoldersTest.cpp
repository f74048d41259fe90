/*
 * Checks the list of system font folders, first with the machine's own fontconfig setup and then
 * with a configuration file that names no folder.
 */
#include "platform/fonts/SystemFontFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

TEST(SystemFontFoldersTest, ConfiguredFoldersHoldTheSystemFolderAndNoNestedOnes)
{
    std::vector<std::string> folders;
    ListSystemFontFolders(folders);
    ASSERT_FALSE(folders.empty());
    bool system = false;
    for (const std::string& folder : folders)
        system = system || folder == kFallbackSystemFontFolder;
    EXPECT_TRUE(system) << "Debian's configuration lists /usr/share/fonts";
    for (const std::string& a : folders)
        for (const std::string& b : folders)
        {
            // Addresses are compared so that an entry skips only itself.
            if (&a != &b)
            {
                // Searching at position 0 makes this a prefix test. The added slash keeps siblings
                // apart: /a/fonts2 does not lie inside /a/fonts.
                EXPECT_NE(a.rfind(b + "/", 0), 0u) << a << " lies inside " << b;
            }
        }
}

TEST(SystemFontFoldersTest, WithoutAConfigurationTheFallbackFolderIsUsed)
{
    const char* old = std::getenv("FONTCONFIG_FILE");
    const std::string saved = old ? old : "";
    // A configuration that names no folder, as a bare container's would.
    char path[] = "/tmp/gannet-fonts-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    // Fontconfig takes its configuration file from this variable, so it must be set before the
    // folders are listed.
    setenv("FONTCONFIG_FILE", path, 1);
    std::vector<std::string> folders;
    ListSystemFontFolders(folders);
    if (old)
        setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    std::remove(path);
    // The checks wait until the variable and the file are cleaned up, because a failed ASSERT
    // leaves the test at once.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], kFallbackSystemFontFolder);
}
