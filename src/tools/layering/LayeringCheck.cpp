/*
 * Holds the source tree against the floors file: where folders stand, what their sources include
 * and what their build files link. CheckLayering reads the plan first, since all later steps look
 * folders up in it, then fills one use graph per floor and a table of uses between larger folders.
 * ReportCircles and ReportTopLevelsBothWays search these once they are complete. Floors are
 * numbered from 0 in file order, and a use may go to the same or a lower number. Faults are added
 * to one shared list, which is sorted at the end.
 */
#include "tools/layering/LayeringCheck.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

bool ReadLayeringText(const fs::path& path, std::string& text)
{
    // Binary mode keeps the bytes as they are, so a carriage return can remain at the end of a
    // line. When the file cannot be opened, text is left as it was.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

std::string TopLevelFolderOf(const std::string& folder)
{
    // Without a slash, find gives npos and the whole name is returned: "core/memory" and "core"
    // both give "core".
    return folder.substr(0, folder.find('/'));
}

namespace {

constexpr const char* kFloorsFileName = "floors.txt";
constexpr const char* kBuildFileName = "CMakeLists.txt";

std::string Trim(const std::string& text)
{
    // The carriage return is in the set because the text was read in binary mode; otherwise a
    // folder name from a file with CRLF line ends would match nothing.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool IsSourceFile(const fs::path& path)
{
    static const std::set<std::string> kExtensions = {".h", ".hpp", ".inl", ".c", ".cpp"};
    return kExtensions.count(path.extension().string()) != 0;
}

// Where a use of one folder by another was seen first.
struct Use
{
    std::string file;
    int line = 0;
};

// Folder -> folder -> first use, for the folders of one floor.
using UseGraph = std::map<std::string, std::map<std::string, Use>>;

std::string Where(const Use& use)
{
    return use.file + ":" + std::to_string(use.line);
}

// Reports every circle among the folders of one floor: one problem per group of
// folders that reach each other, naming one circle through them with the line
// of each step.
void ReportCircles(const UseGraph& graph, const FloorPlan& plan, const char* what,
                   std::vector<LayeringProblem>& problems)
{
    // Tarjan's strongly connected components over the folders that use another.
    std::map<std::string, int> index;
    // The lowest visit number known to be reachable from a folder through folders still on the
    // stack. A folder whose low stays equal to its own index is the first visited of its group.
    std::map<std::string, int> low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> groups;
    int counter = 0;
    // Visits a folder and what it uses, depth first. For a -> b -> a, a gets index 0 and b index
    // 1; b finds a on the stack and takes low 0, so b returns without closing a group, and a then
    // pops b and itself as one group.
    std::function<void(const std::string&)> visit = [&](const std::string& folder) {
        index[folder] = low[folder] = counter++;
        stack.push_back(folder);
        onStack.insert(folder);
        const auto uses = graph.find(folder);
        if (uses != graph.end())
        {
            for (const auto& [next, use] : uses->second)
            {
                (void)use;
                if (!index.count(next))
                {
                    visit(next);
                    low[folder] = std::min(low[folder], low[next]);
                }
                else if (onStack.count(next))
                {
                    // Only folders still on the stack count. One that has left it belongs to a
                    // finished group, and taking its index would join groups that do not reach
                    // each other.
                    low[folder] = std::min(low[folder], index[next]);
                }
            }
        }
        // The folder belongs to the group of one visited earlier, so it stays on the stack for
        // that one to pop.
        if (low[folder] != index[folder])
            return;
        std::vector<std::string> group;
        for (;;)
        {
            const std::string member = stack.back();
            stack.pop_back();
            onStack.erase(member);
            group.push_back(member);
            if (member == folder)
                break;
        }
        // A group of one is no circle: CheckLayering leaves out uses of a folder by itself before
        // it fills the graphs.
        if (group.size() > 1)
            groups.push_back(group);
    };
    for (const auto& [folder, uses] : graph)
    {
        (void)uses;
        if (!index.count(folder))
            visit(folder);
    }

    for (std::vector<std::string>& group : groups)
    {
        // Sorting makes the circle start at the alphabetically first member, whatever order the
        // search popped them in. It must come before start is bound to the front element.
        std::sort(group.begin(), group.end());
        const std::set<std::string> members(group.begin(), group.end());
        // A shortest way back to the first member, through members only.
        const std::string& start = group.front();
        // The folder from which each member was first reached. The search goes outward one step at
        // a time, so the first way found is a shortest one. The start gets its entry only when the
        // circle closes.
        std::map<std::string, std::string> cameFrom;
        std::vector<std::string> frontier = {start};
        bool closed = false;
        while (!frontier.empty() && !closed)
        {
            std::vector<std::string> next;
            for (const std::string& folder : frontier)
            {
                // The lookup relies on each member having an entry in the graph; members of a
                // group of two or more have one because each uses another member.
                for (const auto& [target, use] : graph.at(folder))
                {
                    (void)use;
                    if (!members.count(target))
                        continue;
                    if (target == start)
                    {
                        cameFrom[start] = folder;
                        closed = true;
                        break;
                    }
                    if (!cameFrom.count(target))
                    {
                        cameFrom[target] = folder;
                        next.push_back(target);
                    }
                }
                if (closed)
                    break;
            }
            frontier = next;
        }
        std::vector<std::string> circle = {start};
        // Follows the steps backwards, so all but the start must be turned round. For a -> b -> c
        // -> a this collects a, c, b; the reversal gives a, b, c, and the start is added again to
        // close the circle.
        for (std::string at = cameFrom[start]; at != start; at = cameFrom[at])
            circle.push_back(at);
        std::reverse(circle.begin() + 1, circle.end());
        circle.push_back(start);

        std::string message = std::string("folders on floor '") + plan.floorNames[plan.floorOfFolder.at(start)] +
                              "' " + what + " each other in a circle:";
        for (size_t i = 0; i + 1 < circle.size(); ++i)
            message += " " + circle[i] + " -> " + circle[i + 1] + " (" +
                       Where(graph.at(circle[i]).at(circle[i + 1])) + ");";
        // Drops the semicolon after the last step.
        message.pop_back();
        // The problem is placed at the first step of the circle, while the message gives the place
        // of each step.
        const Use& first = graph.at(circle[0]).at(circle[1]);
        problems.push_back({first.file, first.line, message});
    }
}

// The text with CMake comments blanked out (line structure kept).
std::string WithoutCMakeComments(const std::string& text)
{
    // Comments are overwritten with spaces, not removed, so offsets into the result are also
    // offsets into the file and LineAt gives the right line.
    std::string out = text;
    bool quoted = false;
    for (size_t i = 0; i < out.size(); ++i)
    {
        if (out[i] == '"')
            quoted = !quoted;
        else if (out[i] == '#' && !quoted)
        {
            // Stops on the newline without overwriting it. The check below then sees that newline
            // and ends any open quote, so an odd quote mark affects no later line.
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        }
        if (i < out.size() && out[i] == '\n')
            quoted = false;
    }
    return out;
}

// One call found in a build file. Offsets count from the start of the whole text, so a fault can
// be reported at the line of a single argument rather than at the start of the call.
struct CMakeCall
{
    std::string name;
    size_t offset = 0;
    // Arguments with their offsets in the text.
    std::vector<std::pair<std::string, size_t>> arguments;
};

bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Every "name(" of the text with its arguments, nested calls included.
std::vector<CMakeCall> ReadCMakeCalls(const std::string& text)
{
    std::vector<CMakeCall> calls;
    for (size_t start = 0; start < text.size(); ++start)
    {
        // A name starts only where no name character stands before it, so "foo(" is not found
        // again as "oo(". The scan goes on just after the start of a call, not after its end,
        // which is how nested calls are found: "if(foo(a))" gives if with foo and a, then foo with
        // a.
        if (!IsNameStart(text[start]) || (start > 0 && IsNameChar(text[start - 1])))
            continue;
        size_t at = start;
        while (at < text.size() && IsNameChar(text[at]))
            ++at;
        const size_t nameEnd = at;
        while (at < text.size() && IsSpace(text[at]))
            ++at;
        if (at >= text.size() || text[at] != '(')
            continue;
        CMakeCall call;
        call.name = text.substr(start, nameEnd - start);
        call.offset = start;
        int depth = 1;
        std::string word;
        // Steps over the opening parenthesis, which depth already counts as 1.
        size_t wordStart = ++at;
        for (; at < text.size() && depth > 0; ++at)
        {
            const char c = text[at];
            if (IsSpace(c) || c == '(' || c == ')')
            {
                // White space and parentheses both end a word. The word is stored before depth
                // changes, so the last argument before the closing parenthesis is kept.
                if (!word.empty())
                    call.arguments.push_back({word, wordStart});
                word.clear();
                depth += c == '(' ? 1 : c == ')' ? -1 : 0;
                continue;
            }
            if (word.empty())
                wordStart = at;
            word += c;
        }
        calls.push_back(call);
    }
    return calls;
}

// The file named by an #include "..." line; empty for any other line.
std::string IncludedName(const std::string& line)
{
    // Blanks are allowed before and after the '#' and before the quote. A name in angle brackets
    // gives an empty result, so such includes take no part in the checks.
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return std::string();
    at = line.find_first_not_of(" \t", at + 1);
    const std::string keyword = "include";
    if (at == std::string::npos || line.compare(at, keyword.size(), keyword) != 0)
        return std::string();
    at = line.find_first_not_of(" \t", at + keyword.size());
    if (at == std::string::npos || line[at] != '"')
        return std::string();
    const size_t end = line.find('"', at + 1);
    // In #include "a/b.h" the quotes are at 9 and 15, so five characters from 10 are taken.
    // Without a closing quote the line counts as no include.
    return end == std::string::npos ? std::string() : line.substr(at + 1, end - at - 1);
}

int LineAt(const std::string& text, size_t offset)
{
    // Lines count from 1: the newlines before the offset plus one. The offset is cut to the text's
    // length so that the count cannot run past its end.
    return 1 + int(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

// Every line of a floors file as a folder entry (trimmed, without a trailing
// slash), with its line number.
void ForEachListedEntry(const std::string& floorsText, const std::function<void(const std::string&, int)>& visit)
{
    // Blank lines, comments and floor headings are passed on too, so the visitor must pick out the
    // folders itself. Trimming and slash removal match ReadFloorPlan, otherwise its lookups in the
    // plan would miss.
    std::istringstream in(floorsText);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw))
    {
        ++line;
        std::string entry = Trim(raw);
        while (entry.size() > 1 && entry.back() == '/')
            entry.pop_back();
        visit(entry, line);
    }
}

// "gfx/camera" for "gfx/camera/culling" and for "gfx/camera": the piece of its
// part a folder belongs to; empty for a top-level folder itself.
std::string SecondLevelOf(const std::string& folder)
{
    const size_t first = folder.find('/');
    if (first == std::string::npos)
        return std::string();
    // For "gfx/camera/culling" the second slash is at 10, which leaves "gfx/camera". For
    // "gfx/camera" there is no second slash and the whole name is kept.
    return folder.substr(0, folder.find('/', first + 1));
}

// The top-level folders are the parts, the second-level folders the pieces of
// one part; the same rules hold between the folders of either level.
struct Level
{
    // Gives the part a folder belongs to at this level; an empty result means that the folder has
    // none and is left out of the level's checks.
    std::string (*of)(const std::string& folder);
    const char* name;
};

// The order matters: CheckLayering uses the position as the depth, treats 0 as the top level and
// keeps its use tables in the same order.
const Level kLevels[] = {{&TopLevelFolderOf, "top-level"}, {&SecondLevelOf, "second-level"}};

// An include of a folder of one top-level (or second-level) folder from a
// folder of another.
struct TopLevelUse
{
    // Both are whole folder names, not the parts they belong to; the parts are the key in
    // LevelUses. The name is the include as written in the source.
    std::string from;
    std::string to;
    std::string name;
    Use use;
};

using LevelUses = std::map<std::pair<std::string, std::string>, std::vector<TopLevelUse>>;

// Top-level folders, and the second-level folders of one top-level folder,
// may include each other one way only. A circle of two folders is reported as
// a circle already; what is left is a pair whose includes run both ways
// through other folders.
void ReportTopLevelsBothWays(const LevelUses& uses, const char* level, std::vector<LayeringProblem>& problems)
{
    for (const auto& [pair, forth] : uses)
    {
        // A pair that runs both ways is in the map under both orders, so only the one with the
        // smaller name first is handled and the fault is reported once.
        if (pair.first > pair.second)
            continue;
        const auto back = uses.find({pair.second, pair.first});
        if (back == uses.end())
            continue;
        const TopLevelUse* one = nullptr;
        const TopLevelUse* other = nullptr;
        for (const TopLevelUse& a : forth)
        {
            for (const TopLevelUse& b : back->second)
            {
                // A use and its exact reverse are the circle of two folders that ReportCircles
                // names. With gfx/a -> core/b, the use core/b -> gfx/a is passed over here, while
                // core/c -> gfx/a is reported.
                if (a.from == b.to && a.to == b.from)
                    continue;
                one = &a;
                other = &b;
                break;
            }
            if (one)
                break;
        }
        if (!one)
            continue;
        problems.push_back({one->use.file, one->use.line,
                            std::string(level) + " folders '" + pair.first + "' and '" + pair.second +
                                "' include each other: " + one->from + " includes \"" + one->name + "\" here, and " +
                                other->from + " includes \"" + other->name + "\" (" + Where(other->use) +
                                "); one must stand below the other"});
    }
}

std::string LibraryOf(const std::string& folder)
{
    // "core/memory" becomes "gannet_core_memory", the name by which build files are searched for
    // the folder.
    std::string name = "gannet_" + folder;
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

} // namespace

FloorPlan ReadFloorPlan(const std::string& text, const std::string& fileName, std::vector<LayeringProblem>& problems)
{
    FloorPlan plan;
    // The line of each folder's first entry, named in the message when it is listed again.
    std::map<std::string, int> listedOn;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw))
    {
        ++line;
        const std::string entry = Trim(raw);
        if (entry.empty() || entry[0] == '#')
            continue;
        if (entry[0] == '[')
        {
            const size_t close = entry.find(']');
            const std::string name = Trim(entry.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (close == std::string::npos || name.empty())
                problems.push_back({fileName, line, "a floor needs a name in brackets: " + entry});
            // The floor is added even when its heading is faulty, so that the folders below it do
            // not fall to the floor before and floors further on keep their numbers.
            plan.floorNames.push_back(name);
            continue;
        }
        std::string folder = entry;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // A folder here would get floor -1, which no index into floorNames allows, so it is left
        // out of the plan.
        if (plan.floorNames.empty())
        {
            problems.push_back({fileName, line, "folder '" + folder + "' is listed before the first floor"});
            continue;
        }
        if (const auto first = listedOn.find(folder); first != listedOn.end())
        {
            problems.push_back({fileName, line,
                                "folder '" + folder + "' is listed twice (first on line " +
                                    std::to_string(first->second) + ")"});
            continue;
        }
        listedOn[folder] = line;
        // The folder belongs to the latest heading: below the second one floorNames has two
        // entries and the floor is 1. A repeated entry never gets here, so the first listing
        // decides.
        plan.floorOfFolder[folder] = int(plan.floorNames.size()) - 1;
        plan.folders.push_back(folder);
    }
    return plan;
}

std::vector<LayeringProblem> CheckLayering(const fs::path& sourceRoot)
{
    std::vector<LayeringProblem> problems;
    const fs::path root = sourceRoot.lexically_normal();
    // A path that ends in a separator has an empty filename, so "src/" takes its name from the
    // parent path and still gives "src".
    const std::string rootName = root.filename().empty() ? root.parent_path().filename().string()
                                                           : root.filename().string();
    // Shows a path from the root folder's own name on, with forward slashes, as in
    // "src/core/memory/a.h", so messages do not depend on where the tree lies.
    const auto shown = [&](const fs::path& path) {
        return (fs::path(rootName) / path.lexically_relative(root)).generic_string();
    };

    const fs::path floorsPath = root / kFloorsFileName;
    std::string floorsText;
    if (!ReadLayeringText(floorsPath, floorsText))
    {
        problems.push_back({shown(floorsPath), 0, "there is no floors file"});
        return problems;
    }
    const FloorPlan plan = ReadFloorPlan(floorsText, shown(floorsPath), problems);
    // The line of each listed folder's entry, to report it at.
    std::map<std::string, int> lineOfFolder;
    // Goes through the text a second time because the plan as filled here holds no line numbers.
    // Headings, comments and refused entries are not in the plan and drop out at the lookup.
    ForEachListedEntry(floorsText, [&](const std::string& entry, int line) {
        if (!plan.floorOfFolder.count(entry))
            return;
        lineOfFolder.emplace(entry, line);
        if (!fs::is_directory(root / entry))
            problems.push_back({shown(floorsPath), line, "folder '" + entry + "' does not exist"});
    });
    const auto floorName = [&](const std::string& folder) {
        return plan.floorNames[plan.floorOfFolder.at(folder)];
    };

    // A top-level folder holds folders of one floor or of floors next to each
    // other, so that the tree itself shows what may include what; so does a
    // second-level folder, one level down.
    for (const Level& level : kLevels)
    {
        // For each part, the floors its folders stand on in ascending order, with the first listed
        // folder of each floor as an example for the message.
        std::map<std::string, std::map<int, std::string>> floorsOfPart;
        for (const std::string& folder : plan.folders)
        {
            const std::string part = level.of(folder);
            if (!part.empty())
                floorsOfPart[part].emplace(plan.floorOfFolder.at(folder), folder);
        }
        for (const auto& [part, floors] : floorsOfPart)
        {
            // Compares neighbouring floors. With folders on floors 0, 1 and 3, the step from 1 to
            // 3 is reported with floor 2 missing. Taking the element after the first is valid
            // because a part is entered only together with a floor.
            for (auto below = floors.begin(), above = std::next(below); above != floors.end(); below = above++)
            {
                if (above->first == below->first + 1)
                    continue;
                std::string missing;
                for (int floor = below->first + 1; floor < above->first; ++floor)
                    missing += (missing.empty() ? "'" : ", '") + plan.floorNames[size_t(floor)] + "'";
                problems.push_back({shown(floorsPath), lineOfFolder[above->second],
                                    std::string(level.name) + " folder '" + part + "' leaves out floor " + missing +
                                        " between '" + below->second + "' (floor '" +
                                        plan.floorNames[size_t(below->first)] + "') and '" + above->second +
                                        "' (floor '" + plan.floorNames[size_t(above->first)] + "')"});
            }
        }
    }

    std::vector<fs::path> sources;
    std::error_code error;
    // With the error code, a failure to open or advance the walk ends it instead of throwing.
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error))
    {
        if (error)
            break;
        if (it->is_regular_file() && IsSourceFile(it->path()))
            sources.push_back(it->path());
    }
    // A directory walk has no fixed order. Sorting makes the first use kept for each pair of
    // folders, and so the messages, the same on each run.
    std::sort(sources.begin(), sources.end());

    std::set<std::string> unlisted;
    std::vector<UseGraph> includesOnFloor(plan.floorNames.size());
    LevelUses levelUses[std::size(kLevels)];
    for (const fs::path& source : sources)
    {
        const std::string folder = source.parent_path().lexically_relative(root).generic_string();
        if (!plan.floorOfFolder.count(folder))
        {
            // The set lets a folder be reported once, not once for each source in it.
            if (unlisted.insert(folder).second)
                problems.push_back({shown(source.parent_path()), 0,
                                    "folder '" + folder + "' holds sources but is on no floor"});
            continue;
        }
        std::ifstream in(source);
        std::string text;
        int line = 0;
        while (std::getline(in, text))
        {
            ++line;
            const std::string name = IncludedName(text);
            if (name.empty())
                continue;
            // A quoted name is tried beside the including file first, then from the source root. A
            // result that begins with ".." lies outside the root and is not accepted. An include
            // found in neither place is skipped, as it names nothing in this tree.
            fs::path target = (source.parent_path() / name).lexically_normal();
            const std::string beside = target.lexically_relative(root).generic_string();
            if (beside.rfind("..", 0) == 0 || !fs::is_regular_file(target))
            {
                target = (root / name).lexically_normal();
                if (target.lexically_relative(root).generic_string().rfind("..", 0) == 0 ||
                    !fs::is_regular_file(target))
                    continue;
            }
            const std::string targetFolder = target.parent_path().lexically_relative(root).generic_string();
            if (targetFolder == folder || !plan.floorOfFolder.count(targetFolder))
                continue;
            const int from = plan.floorOfFolder.at(folder);
            const int to = plan.floorOfFolder.at(targetFolder);
            // An include up a floor is a fault of its own, not counted twice.
            for (size_t depth = 0; depth < std::size(kLevels) && to <= from; ++depth)
            {
                const std::string fromPart = kLevels[depth].of(folder);
                const std::string toPart = kLevels[depth].of(targetFolder);
                // One level down, only the pieces of one part are compared.
                if (fromPart.empty() || toPart.empty() || fromPart == toPart ||
                    (depth > 0 && TopLevelFolderOf(folder) != TopLevelFolderOf(targetFolder)))
                    continue;
                // Keeps one use for each pair of folders, the first seen, since
                // ReportTopLevelsBothWays compares each use one way with each use the other way.
                std::vector<TopLevelUse>& seen = levelUses[depth][{fromPart, toPart}];
                const bool known = std::any_of(seen.begin(), seen.end(), [&](const TopLevelUse& use) {
                    return use.from == folder && use.to == targetFolder;
                });
                if (!known)
                    seen.push_back({folder, targetFolder, name, Use{shown(source), line}});
            }
            if (to > from)
            {
                problems.push_back({shown(source), line,
                                    "includes \"" + name + "\": folder '" + folder + "' (floor '" + floorName(folder) +
                                        "') may not include folder '" + targetFolder + "' on the higher floor '" +
                                        floorName(targetFolder) + "'"});
            }
            else if (to == from)
            {
                // emplace keeps the first include when a folder is used again. The line after it
                // gives the target an entry even if it uses nothing itself, so each folder named
                // in a graph can be looked up there.
                includesOnFloor[from][folder].emplace(targetFolder, Use{shown(source), line});
                includesOnFloor[from][targetFolder];
            }
        }
    }
    // Searching each floor alone is enough: a circle across floors must go up somewhere, and that
    // step has been reported already.
    for (const UseGraph& graph : includesOnFloor)
        ReportCircles(graph, plan, "include", problems);
    for (size_t depth = 0; depth < std::size(kLevels); ++depth)
        ReportTopLevelsBothWays(levelUses[depth], kLevels[depth].name, problems);

    // The libraries: one per folder, linked only downwards.
    std::map<std::string, std::string> folderOfLibrary;
    // The way back from a library's name to its folder. Words in a link list that are not in this
    // map, such as PRIVATE or an outside library, are ignored.
    for (const std::string& folder : plan.folders)
        folderOfLibrary[LibraryOf(folder)] = folder;
    std::vector<UseGraph> linksOnFloor(plan.floorNames.size());
    for (const std::string& folder : plan.folders)
    {
        const fs::path buildFile = root / folder / kBuildFileName;
        std::string rawText;
        if (!ReadLayeringText(buildFile, rawText))
            continue;
        const std::string text = WithoutCMakeComments(rawText);
        const std::string own = LibraryOf(folder);
        int libraries = 0;
        for (const CMakeCall& call : ReadCMakeCalls(text))
        {
            std::vector<std::pair<std::string, size_t>> links;
            if (call.name == "gannet_library")
            {
                // Testing for exactly 2 reports the folder once, even when it makes three
                // libraries.
                if (++libraries == 2)
                    problems.push_back({shown(buildFile), LineAt(text, call.offset),
                                        "folder '" + folder + "' makes a second library; a folder is one library"});
                // Only words in a DEPS list count as links. The other three keywords end such a
                // list and a later DEPS opens one again: "DEPS a TEST_DEPS b DEPS c" gives a and
                // c.
                bool inDeps = false;
                for (const auto& argument : call.arguments)
                {
                    const std::string& word = argument.first;
                    if (word == "DEPS" || word == "TEST_DEPS" || word == "BENCH_DEPS" || word == "EXCLUDE")
                        inDeps = word == "DEPS";
                    else if (inDeps)
                        links.push_back(argument);
                }
            }
            else if (call.name == "target_link_libraries" && !call.arguments.empty() &&
                     call.arguments[0].first == own)
            {
                // Takes everything after the target's name, keywords included; those drop out at
                // the library lookup below. Calls for a target other than the folder's own library
                // are not looked at.
                links.assign(call.arguments.begin() + 1, call.arguments.end());
            }
            for (const auto& [library, offset] : links)
            {
                const auto linked = folderOfLibrary.find(library);
                if (linked == folderOfLibrary.end() || linked->second == folder)
                    continue;
                const int from = plan.floorOfFolder.at(folder);
                const int to = plan.floorOfFolder.at(linked->second);
                // The offset is one into the blanked text, so the line must be counted in that
                // text too; its newlines stand where the file has them.
                const int line = LineAt(text, offset);
                if (to > from)
                    problems.push_back({shown(buildFile), line,
                                        "links " + library + ": folder '" + folder + "' (floor '" + floorName(folder) +
                                            "') may not link folder '" + linked->second + "' on the higher floor '" +
                                            floorName(linked->second) + "'"});
                else if (to == from)
                {
                    linksOnFloor[from][folder].emplace(linked->second, Use{shown(buildFile), line});
                    linksOnFloor[from][linked->second];
                }
            }
        }
    }
    for (const UseGraph& graph : linksOnFloor)
        ReportCircles(graph, plan, "link", problems);

    std::stable_sort(problems.begin(), problems.end(), [](const LayeringProblem& a, const LayeringProblem& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    return problems;
}

std::string FormatLayeringProblems(const std::vector<LayeringProblem>& problems)
{
    std::string text;
    for (const LayeringProblem& problem : problems)
    {
        text += problem.file;
        if (problem.line > 0)
            text += ":" + std::to_string(problem.line);
        text += ": " + problem.message + "\n";
    }
    return text;
}
