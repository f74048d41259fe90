/*
 * Builds a small source tree in a temporary folder and checks what CheckFolderReadmes reports
 * about its README tables: missing READMEs, missing rows and rows that do not belong. One test
 * takes a tree from one fault to none and then to four by rewriting its files; the other runs the
 * same check on the real source tree.
 */
#include "tools/layering/FolderReadmes.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(FolderReadmes, EveryFolderOnAFloorHasOneRowInItsPartsReadme)
{
    TempDir dir;
    const fs::path root = dir.Path() / "src";
    Write(root / "floors.txt", "[ground]\ncore\ncore/memory\n[top]\napp\n");
    // core/old exists but stands on no floor, and the tree still has to come out clean without a
    // row for it.
    for (const char* folder : {"core/memory", "app", "core/old"})
        fs::create_directories(root / folder);
    Write(root / "core/README.md", "# `core/`\n\n| folder | what |\n|---|---|\n| `core/` | base |\n"
                                   "| `core/memory/` | heaps |\n");
    // app/ has no README yet; with one the tree is clean; then each kind of fault.
    EXPECT_EQ(CheckFolderReadmes(root).size(), 1u);
    Write(root / "app/README.md", "| `app/` | services |\n");
    EXPECT_TRUE(CheckFolderReadmes(root).empty()) << FormatLayeringProblems(CheckFolderReadmes(root));

    Write(root / "core/README.md", "| `core/` | base |\n| `core/gone/` | stale |\n| `core/` | again |\n"
                                   "| `app/` | another part's |\n");
    const std::vector<LayeringProblem> problems = CheckFolderReadmes(root);
    ASSERT_EQ(problems.size(), 4u) << FormatLayeringProblems(problems);
    const std::string text = FormatLayeringProblems(problems);
    EXPECT_NE(text.find("core/README.md:2: 'core/gone/' does not exist"), std::string::npos) << text;
    EXPECT_NE(text.find("core/README.md:3: 'core/' is described twice (first on line 1)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("core/README.md:4: 'app/' is not a folder of 'core/'"), std::string::npos) << text;
    EXPECT_NE(text.find("'core/memory/' is on a floor but has no row here"), std::string::npos) << text;

    fs::remove(root / "app/README.md");
    // Only the text is searched here, since the faults of core/README.md are still in the tree.
    EXPECT_NE(FormatLayeringProblems(CheckFolderReadmes(root)).find("the README of 'app/' is missing"),
              std::string::npos);
}

// The engine's own tree: every folder is described once, beside its code.
TEST(FolderReadmes, TheSourceTreeDescribesEveryFolderBesideItsCode)
{
    const std::vector<LayeringProblem> problems = CheckFolderReadmes(GANNET_SOURCE_ROOT);
    EXPECT_TRUE(problems.empty()) << FormatLayeringProblems(problems);
}

} // namespace
