#pragma once

#include "tools/layering/LayeringCheck.h"

#include <filesystem>
#include <string>
#include <vector>

// A unity build compiles the sources of a batch as one translation unit, so a
// helper one file keeps to itself (static, or in an unnamed namespace) is seen
// by the files after it in the batch. Two such helpers of one name either fail
// to compile or, worse, become overloads of each other, and a call then picks
// the other file's version without a word. This check reads the batches CMake
// generated (CMakeFiles/<target>.dir/Unity/unity_<n>_<lang>.<ext>) and reports
// every name of such a file-local function that two sources of one batch
// define in the same named namespace.

// The file-local functions one source defines at namespace scope: the named
// namespaces around it ("gannet::detail", empty at the top) and its name.
struct FileLocalFunction
{
    std::string namespacePath;
    std::string name;
    int line = 0;
};

// Reads C++ text well enough to find definitions of functions at namespace
// scope that have internal linkage; member definitions, class bodies, function
// bodies, macros named in capitals (TEST(...)) and operators are skipped.
std::vector<FileLocalFunction> FindFileLocalFunctions(const std::string& text);

// One generated batch: its sources, in the batch's order.
std::vector<std::string> ReadUnityBatchSources(const std::string& batchText);

// Checks every batch under buildRoot; each problem names the batch file and
// the two sources with their lines. A build without unity batches gives none.
std::vector<LayeringProblem> CheckUnityBatches(const std::filesystem::path& buildRoot);
