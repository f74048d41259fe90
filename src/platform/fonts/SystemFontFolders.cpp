/*
 * Asks fontconfig for its configured font folders and keeps the outermost ones in their given
 * order, without empty or repeated names; when nothing is left, a fixed folder stands in.
 */
#include "platform/fonts/SystemFontFolders.h"

#include <fontconfig/fontconfig.h>

namespace
{
bool LiesInside(const std::string& folder, const std::string& outer)
{
    // A bare prefix test would put /usr/share/fonts2 inside /usr/share/fonts, so a slash must end
    // the outer path or follow it. Equal paths do not count as inside.
    if (folder.size() <= outer.size() || folder.compare(0, outer.size(), outer) != 0)
        return false;
    return outer.back() == '/' || folder[outer.size()] == '/';
}
} // namespace

void ListSystemFontFolders(std::vector<std::string>& folders)
{
    folders.clear();
    // Loading the configuration reads its files only; it scans no fonts.
    if (FcConfig* config = FcInitLoadConfig())
    {
        if (FcStrList* list = FcConfigGetFontDirs(config))
        {
            // Collected in full first, since an outer folder may be listed after one of its
            // subfolders.
            std::vector<std::string> all;
            while (FcChar8* dir = FcStrListNext(list))
                all.emplace_back(reinterpret_cast<const char*>(dir));
            FcStrListDone(list);
            for (const std::string& folder : all)
            {
                if (folder.empty())
                    continue;
                bool inner = false;
                bool seen = false;
                for (const std::string& other : all)
                    inner = inner || LiesInside(folder, other);
                for (const std::string& kept : folders)
                    seen = seen || kept == folder;
                if (!inner && !seen)
                    folders.push_back(folder);
            }
        }
        FcConfigDestroy(config);
    }
    if (folders.empty())
        folders.emplace_back(kFallbackSystemFontFolder);
}
