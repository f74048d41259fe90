#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The check that keeps the source tree layered: every folder of src/ sits on
// one floor of src/floors.txt, and its includes and its library's links point
// to its own floor or below, never above and never in a circle. A build check
// over text files, not engine code: it uses the standard library throughout.

// One breach of the floors, at a file and line (0 when the problem is not on
// one line, such as an unlisted folder).
struct LayeringProblem
{
    std::string file;
    int line = 0;
    std::string message;
};

// The floors as floors.txt writes them, lowest first.
struct FloorPlan
{
    std::vector<std::string> floorNames;
    // Folders relative to src/ ("core/memory"), with the index of their floor.
    std::map<std::string, int> floorOfFolder;
    // In the order listed.
    std::vector<std::string> folders;
};

// The whole text of a file; false when it cannot be read.
bool ReadLayeringText(const std::filesystem::path& path, std::string& text);
// "gfx" for "gfx/camera/culling": the part of the engine a folder belongs to.
std::string TopLevelFolderOf(const std::string& folder);

// Reads the text of a floors file: "#" starts a comment line, "[name]" starts a
// floor, every other non-empty line names one folder of the floor above it.
// Problems (a folder outside any floor, a folder listed twice, an empty floor
// name) are appended, with fileName and the line.
FloorPlan ReadFloorPlan(const std::string& text, const std::string& fileName, std::vector<LayeringProblem>& problems);

// Checks the tree under sourceRoot against sourceRoot/floors.txt:
// - the floors file exists and reads cleanly, and names only existing folders;
// - every folder that holds sources (.h, .hpp, .inl, .c, .cpp) is on a floor;
// - no #include "..." of such a file names a file in a folder on a higher floor;
// - no folders of one floor include each other, directly or in a longer circle;
// - the folders under one top-level folder of sourceRoot stand on one floor or
//   on floors next to each other, leaving none out between them, and so do the
//   folders under one second-level folder ("gfx/camera" and its folders);
// - no two top-level folders include each other (one way only), and no two
//   second-level folders of one top-level folder do;
// - no folder's CMakeLists.txt makes more than one gannet_library() or links
//   (its DEPS, or target_link_libraries of its own library) a library of a
//   folder on a higher floor, and the links of one floor form no circle.
// An include is looked up beside the including file first, then under
// sourceRoot; one that resolves to neither (a system or peer header) is not ours.
// Problems come sorted by file and line.
std::vector<LayeringProblem> CheckLayering(const std::filesystem::path& sourceRoot);

// "file:line: message", one problem per line.
std::string FormatLayeringProblems(const std::vector<LayeringProblem>& problems);
