/*
 * Holds the README of a top-level folder against the floors file in both directions. The plan's
 * folders are first grouped by top-level folder; then the table rows of each group's README are
 * checked one by one, and the rows found are compared with the folders the plan expects. Faults
 * are gathered in one list, and a missing README does not stop the others from being checked.
 */
#include "tools/layering/FolderReadmes.h"

#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

std::vector<LayeringProblem> CheckFolderReadmes(const fs::path& sourceRoot)
{
    std::vector<LayeringProblem> problems;
    std::string floorsText;
    if (!ReadLayeringText(sourceRoot / "floors.txt", floorsText))
    {
        problems.push_back({"floors.txt", 0, "there is no floors file"});
        return problems;
    }
    const FloorPlan plan = ReadFloorPlan(floorsText, "floors.txt", problems);

    std::map<std::string, std::vector<std::string>> foldersOfTop;
    for (const std::string& folder : plan.folders)
        foldersOfTop[TopLevelFolderOf(folder)].push_back(folder);

    for (const auto& [top, folders] : foldersOfTop)
    {
        const std::string readme = top + "/README.md";
        std::string readmeText;
        if (!ReadLayeringText(sourceRoot / readme, readmeText))
        {
            problems.push_back({readme, 0, "the README of '" + top + "/' is missing: it describes its folders"});
            continue;
        }
        // Holds the line of the first good row for each folder, both to find a second row and to
        // find folders without one.
        std::map<std::string, int> rowLine;
        std::istringstream lines(readmeText);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
        {
            if (line.rfind("| `", 0) != 0)
                continue;
            const size_t end = line.find('`', 3);
            if (end == std::string::npos)
                continue;
            // For "| `core/memory/` |" the closing backquote is at 15, so 12 characters from 3
            // give "core/memory/", and the slash goes so that the name matches the plan's
            // spelling.
            std::string named = line.substr(3, end - 3);
            if (!named.empty() && named.back() == '/')
                named.pop_back();
            if (TopLevelFolderOf(named) != top)
                problems.push_back({readme, number, "'" + named + "/' is not a folder of '" + top + "/'"});
            else if (!fs::is_directory(sourceRoot / named))
                problems.push_back({readme, number, "'" + named + "/' does not exist"});
            else if (const auto [at, added] = rowLine.emplace(named, number); !added)
                problems.push_back({readme, number,
                                    "'" + named + "/' is described twice (first on line " +
                                        std::to_string(at->second) + ")"});
        }
        for (const std::string& folder : folders)
            if (!rowLine.count(folder))
                problems.push_back({readme, 0, "'" + folder + "/' is on a floor but has no row here"});
    }
    return problems;
}
