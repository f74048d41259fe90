#pragma once

#include "tools/layering/LayeringCheck.h"

#include <filesystem>
#include <vector>

// Every top-level folder of src/ describes its folders in its own README.md,
// one table row each ("| `core/memory/` | what it holds |"). Checks, against
// sourceRoot/floors.txt, that each folder the floors name has its row in the
// README of its top-level folder, and that every row names a folder that
// exists under that top-level folder, once.
std::vector<LayeringProblem> CheckFolderReadmes(const std::filesystem::path& sourceRoot);
