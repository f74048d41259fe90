#pragma once

#include <string>
#include <vector>

// The folder the system font search uses when fontconfig names none (a bare
// container without its configuration).
inline constexpr const char* kFallbackSystemFontFolder = "/usr/share/fonts";

// The font folders fontconfig is configured with, in its order, without the
// ones that lie inside another listed folder (their caller lists each folder
// with its subfolders). Folders that do not exist are kept: listing them finds
// nothing. Never empty: without a configuration the fallback folder.
void ListSystemFontFolders(std::vector<std::string>& folders);
