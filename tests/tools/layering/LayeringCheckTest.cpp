/*
 * Checks the rules on which folder may include or link which, by writing tiny source trees and
 * reading the reported problems. A test usually starts from WriteCleanTree, which gives no
 * problem, then adds or replaces files through LayeringTree so that a chosen rule is broken, and
 * expects just the reports of that rule. Some expected lines and messages point into the clean
 * files and kFloors, so a change there can upset later tests. One test also hands a floors text
 * straight to ReadFloorPlan, and the last checks the real source tree.
 */
#include "tools/layering/LayeringCheck.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// A tiny source tree: src/ with a floors file, folders and their files.
class LayeringTree
{
public:
    // Makes only the empty src folder. A tree without floors.txt is a case of its own, so that
    // file is left to the tests.
    LayeringTree() { fs::create_directories(Root()); }

    // The last part of this path shows up in the reports, which name files from src on, as in
    // src/base/Up.cpp.
    fs::path Root() const { return m_Dir.Path() / "src"; }

    void Write(const std::string& relative, const std::string& text) const
    {
        const fs::path path = Root() / relative;
        fs::create_directories(path.parent_path());
        // Opening the stream empties a file that is already there, so a second Write to a path
        // replaces the first. The temporary stream closes at the end of the statement, before a
        // Check can read the file.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::vector<LayeringProblem> Check() const { return CheckLayering(Root()); }

private:
    TempDir m_Dir;
};

// Ground: base; middle: left and right (right may use left); top: app.
const char kFloors[] = "# lowest first\n"
                       "[ground]\n"
                       "base\n"
                       "[middle]\n"
                       "left\n"
                       "right/\n"
                       "[top]\n"
                       "app\n";

// Besides plain downward use, the tree holds things that look like breaches and must not be
// reported, such as a library named in a comment and an include of vendor/Peer.h, whose folder is
// not in the tree.
void WriteCleanTree(const LayeringTree& tree)
{
    tree.Write("floors.txt", kFloors);
    tree.Write("base/Base.h", "#pragma once\n#include <cstdint>\n");
    tree.Write("base/Base.cpp", "#include \"base/Base.h\"\n#include \"Base.h\"\n");
    tree.Write("base/CMakeLists.txt", "gannet_library()\n");
    tree.Write("left/Left.h", "#pragma once\n#include \"base/Base.h\"\n");
    tree.Write("left/CMakeLists.txt", "# links gannet_app in a comment only\ngannet_library(DEPS gannet_base)\n");
    tree.Write("right/Right.h", "#pragma once\n#include \"left/Left.h\"\n#include \"vendor/Peer.h\"\n");
    // gannet_app stands above right, yet it passes because it comes after TEST_DEPS and not after
    // DEPS.
    tree.Write("right/CMakeLists.txt", "gannet_library(DEPS gannet_left gannet_base Threads::Threads\n"
                                       "               TEST_DEPS gannet_app)\n");
    // "../base/Base.h" is taken from app/, so it leads to base/Base.h, two floors down.
    tree.Write("app/App.cpp", "#include \"right/Right.h\"\n#include \"../base/Base.h\"\n");
    tree.Write("app/CMakeLists.txt", "gannet_library(DEPS gannet_right gannet_left)\n");
}

TEST(LayeringCheck, ADownwardTreePasses)
{
    LayeringTree tree;
    WriteCleanTree(tree);
    const std::vector<LayeringProblem> problems = tree.Check();
    EXPECT_TRUE(problems.empty()) << FormatLayeringProblems(problems);
}

// Each planted breach is reported once, at its file and line.
TEST(LayeringCheck, APlantedBreachIsReportedAtItsFileAndLine)
{
    const struct
    {
        const char* what;
        const char* file;
        const char* text;
        const char* reportedFile;
        int line;
        // A part of the message, which leaves the rest of its wording free.
        const char* words;
    } cases[] = {
        {"an upward include", "base/Up.cpp", "#include <vector>\n  #  include \"right/Right.h\"\n", "src/base/Up.cpp",
         2, "may not include folder 'right' on the higher floor 'middle'"},
        {"an upward include beside the file", "left/Climb.cpp", "\n\n#include \"../app/App.h\"\n",
         "src/left/Climb.cpp", 3, "may not include folder 'app'"},
        {"an upward link", "base/CMakeLists.txt", "gannet_library(\n    DEPS gannet_left)\n",
         "src/base/CMakeLists.txt", 2, "may not link folder 'left'"},
        {"an upward link of its own library", "left/CMakeLists.txt",
         "gannet_library()\ntarget_link_libraries(gannet_left PRIVATE gannet_app)\n", "src/left/CMakeLists.txt", 2,
         "may not link folder 'app'"},
        {"a second library", "right/CMakeLists.txt", "gannet_library()\ngannet_library(DEPS gannet_left)\n",
         "src/right/CMakeLists.txt", 2, "makes a second library"},
        {"a folder on no floor", "extra/Extra.h", "#pragma once\n", "src/extra", 0, "is on no floor"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LayeringTree tree;
        WriteCleanTree(tree);
        // The clean tree has App.cpp but no App.h, so the header that this case includes by a
        // relative path is added first.
        if (std::string(c.file) == "left/Climb.cpp")
            tree.Write("app/App.h", "#pragma once\n");
        // This may replace a clean file, as the CMakeLists.txt cases do; the library then has just
        // the links given in the case.
        tree.Write(c.file, c.text);
        const std::vector<LayeringProblem> problems = tree.Check();
        // An ASSERT, because problems[0] is read next. It leaves the whole test, so after a wrong
        // count the later cases do not run.
        ASSERT_EQ(problems.size(), 1u) << FormatLayeringProblems(problems);
        EXPECT_EQ(problems[0].file, c.reportedFile);
        EXPECT_EQ(problems[0].line, c.line);
        EXPECT_NE(problems[0].message.find(c.words), std::string::npos) << problems[0].message;
    }
}

TEST(LayeringCheck, FoldersOfOneFloorThatIncludeEachOtherAreACircle)
{
    LayeringTree tree;
    WriteCleanTree(tree);
    // One way is allowed; the way back closes the circle.
    tree.Write("left/Back.cpp", "#include \"right/Right.h\"\n");
    // left now reaches right through Back.cpp, and right reaches left through Right.h. One report
    // is expected, although the two are also top-level folders that include each other.
    const std::vector<LayeringProblem> problems = tree.Check();
    ASSERT_EQ(problems.size(), 1u) << FormatLayeringProblems(problems);
    EXPECT_EQ(problems[0].file, "src/left/Back.cpp");
    EXPECT_EQ(problems[0].line, 1);
    EXPECT_NE(problems[0].message.find("floor 'middle' include each other in a circle: left -> right "
                                       "(src/left/Back.cpp:1); right -> left (src/right/Right.h:2)"),
              std::string::npos)
        << problems[0].message;
}

TEST(LayeringCheck, ALongerCircleOnOneFloorAndALinkCircleAreReported)
{
    LayeringTree tree;
    WriteCleanTree(tree);
    // third joins left and right on the middle floor. The circle runs from left to third to right
    // and back to left; the last step comes from the clean tree, in right's header and its
    // CMakeLists.txt alike.
    tree.Write("floors.txt", "[ground]\nbase\n[middle]\nleft\nright\nthird\n[top]\napp\n");
    tree.Write("third/Third.h", "#include \"right/Right.h\"\n");
    tree.Write("left/Loop.cpp", "#include \"third/Third.h\"\n");
    tree.Write("third/CMakeLists.txt", "gannet_library(DEPS gannet_right)\n");
    tree.Write("left/CMakeLists.txt", "gannet_library(DEPS gannet_base gannet_third)\n");
    const std::vector<LayeringProblem> problems = tree.Check();
    // Links and includes are followed separately, so the same three folders give two reports, the
    // links first.
    ASSERT_EQ(problems.size(), 2u) << FormatLayeringProblems(problems);
    EXPECT_NE(problems[0].message.find("link each other in a circle: left -> third"), std::string::npos)
        << problems[0].message;
    EXPECT_NE(problems[1].message.find("include each other in a circle: left -> third (src/left/Loop.cpp:1); "
                                       "third -> right (src/third/Third.h:1); right -> left"),
              std::string::npos)
        << problems[1].message;
}

// A top-level folder is one part of the engine: its folders stand on floors
// next to each other, and two parts include each other one way only.
TEST(LayeringCheck, TopLevelFoldersStandOnNeighbouringFloorsAndIncludeOneWay)
{
    const struct
    {
        const char* what;
        const char* floors;
        const char* file;
        const char* text;
        const char* reportedFile;
        int line;
        const char* words;
    } cases[] = {
        {"two parts that include each other through other folders",
         "[ground]\nbase\n[middle]\nleft\nleft/inner\nright\n[top]\napp\n", "left/inner/Inner.cpp",
         "#include \"right/Right.h\"\n", "src/left/inner/Inner.cpp", 1,
         "top-level folders 'left' and 'right' include each other: left/inner includes \"right/Right.h\" here, "
         "and right includes \"left/Left.h\" (src/right/Right.h:2)"},
        {"a part with a floor left out", "[ground]\nbase\n[middle]\nleft\nright\n[top]\napp\nbase/high\n",
         "base/high/High.h", "#pragma once\n", "src/floors.txt", 8,
         "top-level folder 'base' leaves out floor 'middle' between 'base' (floor 'ground') and 'base/high' "
         "(floor 'top')"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LayeringTree tree;
        WriteCleanTree(tree);
        // Replaces the floors of the clean tree, so each case has to list base, left, right and
        // app again; a folder left out would add a report.
        tree.Write("floors.txt", c.floors);
        tree.Write(c.file, c.text);
        const std::vector<LayeringProblem> problems = tree.Check();
        ASSERT_EQ(problems.size(), 1u) << FormatLayeringProblems(problems);
        EXPECT_EQ(problems[0].file, c.reportedFile);
        EXPECT_EQ(problems[0].line, c.line);
        EXPECT_NE(problems[0].message.find(c.words), std::string::npos) << problems[0].message;
    }

    // Nested folders of one part may include each other across floors, and
    // one part may include another on its own floor, one way.
    LayeringTree tree;
    WriteCleanTree(tree);
    // right stands on middle and top, which are neighbours. right/top reaches down to right/inner,
    // and left includes nothing of right, so no two parts include each other both ways.
    tree.Write("floors.txt", "[ground]\nbase\n[middle]\nleft\nright\nright/inner\n[top]\napp\nright/top\n");
    tree.Write("right/inner/Inner.h", "#pragma once\n#include \"left/Left.h\"\n#include \"right/Right.h\"\n");
    tree.Write("right/top/Top.cpp", "#include \"right/inner/Inner.h\"\n#include \"base/Base.h\"\n");
    const std::vector<LayeringProblem> problems = tree.Check();
    EXPECT_TRUE(problems.empty()) << FormatLayeringProblems(problems);
}

// One level down the same: the folders under a second-level folder stand on
// floors next to each other, and two second-level folders of one part include
// each other one way only.
TEST(LayeringCheck, SecondLevelFoldersStandOnNeighbouringFloorsAndIncludeOneWay)
{
    // In the first case right/a/deep includes right/b, and right/b includes right/a, which is a
    // circle only when right/a/deep counts as part of right/a. In the second, left itself stands
    // on the middle floor, so the top-level folder has no gap, while left/low, on ground and top
    // only, has one.
    const struct
    {
        const char* what;
        const char* floors;
        const char* deepText;
        const char* reportedFile;
        int line;
        const char* words;
    } cases[] = {
        {"two second-level folders that include each other through other folders",
         "[ground]\nbase\n[middle]\nleft\nright\nright/a\n[top]\napp\nright/a/deep\nright/b\nleft/low\nleft/low/high\n",
         "#include \"right/b/B.h\"\n", "src/right/a/deep/Deep.h", 1,
         "second-level folders 'right/a' and 'right/b' include each other: right/a/deep includes \"right/b/B.h\" "
         "here, and right/b includes \"right/a/A.h\" (src/right/b/B.h:1)"},
        {"a second-level folder with a floor left out",
         "[ground]\nbase\nleft/low\n[middle]\nleft\nright\nright/a\nright/a/deep\nright/b\n[top]\napp\n"
         "left/low/high\n",
         "#pragma once\n", "src/floors.txt", 12,
         "second-level folder 'left/low' leaves out floor 'middle' between 'left/low' (floor 'ground') and "
         "'left/low/high' (floor 'top')"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LayeringTree tree;
        WriteCleanTree(tree);
        tree.Write("floors.txt", c.floors);
        // The same files serve both cases, since both lists of floors name these folders; only the
        // text of Deep.h differs.
        tree.Write("right/a/A.h", "#pragma once\n");
        tree.Write("right/b/B.h", "#include \"right/a/A.h\"\n");
        tree.Write("left/low/Low.h", "#pragma once\n");
        tree.Write("left/low/high/High.h", "#include \"left/low/Low.h\"\n");
        tree.Write("right/a/deep/Deep.h", c.deepText);
        const std::vector<LayeringProblem> problems = tree.Check();
        ASSERT_EQ(problems.size(), 1u) << FormatLayeringProblems(problems);
        EXPECT_EQ(problems[0].file, c.reportedFile);
        EXPECT_EQ(problems[0].line, c.line);
        EXPECT_NE(problems[0].message.find(c.words), std::string::npos) << problems[0].message;
    }
}

TEST(LayeringCheck, AFloorsFileThatCannotBeTrustedIsReported)
{
    std::vector<LayeringProblem> problems;
    // Reading goes on after a fault: orphan and the second a are dropped, while the floor with the
    // empty name is still opened. Floors are numbered from 0, so that one is floor 1, and b stands
    // on it.
    const FloorPlan plan = ReadFloorPlan("orphan\n[one]\na\n[]\nb\na\n", "floors.txt", problems);
    ASSERT_EQ(problems.size(), 3u) << FormatLayeringProblems(problems);
    EXPECT_EQ(problems[0].line, 1);
    EXPECT_NE(problems[0].message.find("before the first floor"), std::string::npos);
    EXPECT_EQ(problems[1].line, 4);
    EXPECT_EQ(problems[2].line, 6);
    EXPECT_NE(problems[2].message.find("listed twice (first on line 3)"), std::string::npos);
    EXPECT_EQ(plan.folders, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(plan.floorOfFolder.at("b"), 1);

    LayeringTree tree;
    // src exists but is empty here, and the lack of floors.txt must give a single report.
    const std::vector<LayeringProblem> missing = tree.Check();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].message.find("no floors file"), std::string::npos);

    WriteCleanTree(tree);
    tree.Write("floors.txt", std::string(kFloors) + "gone\n");
    const std::vector<LayeringProblem> gone = tree.Check();
    ASSERT_EQ(gone.size(), 1u) << FormatLayeringProblems(gone);
    EXPECT_EQ(gone[0].line, 9);
    EXPECT_NE(gone[0].message.find("folder 'gone' does not exist"), std::string::npos);
}

// The engine's own tree: every folder on a floor, every include and link pointing down.
TEST(LayeringCheck, TheSourceTreeKeepsItsFloors)
{
    const std::vector<LayeringProblem> problems = CheckLayering(GANNET_SOURCE_ROOT);
    EXPECT_TRUE(problems.empty()) << FormatLayeringProblems(problems);
}

} // namespace
