/*
 * Turns the company and product names into folder names under four cleaning rules and looks for
 * them on disk in the order 0 to 3. The first existing folder wins; if there is none, the path
 * left over from the last probe is the one that gets created. The persistent and temporary folders
 * share this search and differ only in their base. Names are read from the settings on each call
 * and are empty while no settings exist.
 */
#include "app/ApplicationFolders.h"

#include "app/settings/ApplicationSettings.h"
#include "core/text/PathUtilities.h"
#include "files/FileConveniences.h"
#include "files/FileSystem.h"
#include "files/NativeFileHandler.h"
#include "platform/windows/UserEnvironment.h"

#include <cstring>

namespace {

bool IsPlainCharacter(char c)
{
    // The unsigned cast makes bytes from 0x80 up testable; all of them are refused, so a two-byte
    // UTF-8 letter becomes two underscores under variant 1.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80)
        return false;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           (c >= '\t' && c <= '\r');
}

bool IsFileNameReserved(char c)
{
    return c == 0 || std::strchr("\"%*./:<>?\\|", c) != nullptr;
}

String CompanyName()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    return settings ? settings->publisherName : String();
}

String ProductName()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    return settings ? settings->titleName : String();
}

} // namespace

String SanitizeApplicationName(const String& name, int variant, bool isCompany)
{
    String result = name;
    const size_t length = result.size();
    switch (variant)
    {
    case 0:
        // The character after each offending one is replaced; scanning from the
        // end keeps a replacement from spreading.
        for (size_t i = length; i-- > 0;)
        {
            // A.Bcd becomes A._cd: the dot stays and the B is lost. An offending last character
            // has no successor, so a name like Acme. comes out unchanged.
            if (!IsPlainCharacter(result[i]) && i + 1 < length)
                result[i + 1] = '_';
        }
        break;
    case 1:
        for (size_t i = 0; i < length; ++i)
        {
            if (!IsPlainCharacter(result[i]))
                result[i] = '_';
        }
        break;
    case 2:
    case 3:
        // Variant 3 cleans both names, variant 2 the company alone: a product called A:B stays A:B
        // under 2 and becomes A_B under 3.
        if (variant == 3 || isCompany)
        {
            for (size_t i = 0; i < length; ++i)
            {
                if (IsFileNameReserved(result[i]))
                    result[i] = '_';
            }
        }
        break;
    default:
        break;
    }
    return result;
}

String BuildApplicationFolderName(int variant)
{
    return JoinPath(SanitizeApplicationName(CompanyName(), variant, true),
                    SanitizeApplicationName(ProductName(), variant, false));
}

bool FindApplicationFolder(const String& base, String& path)
{
    // Names made of letters and digits alone come out the same under all four rules, so the same
    // path is then probed four times.
    for (int variant = 0; variant < kApplicationFolderVariants; ++variant)
    {
        path = JoinPath(base, BuildApplicationFolderName(variant));
        if (DirectoryExists(path.c_str()))
            return true;
    }
    // path now holds the last variant, the only one that is created.
    return false;
}

String FindOrCreateApplicationFolder(const String& base)
{
    if (base.empty())
        return String();
    String path;
    if (FindApplicationFolder(base, path))
        return path;
    return CreateDirectoryRecursive(path.c_str()) ? path : String();
}

String GetPersistentDataFolder()
{
    return FindOrCreateApplicationFolder(GetLocalAppDataFolder());
}

String GetTemporaryCacheFolder()
{
    return FindOrCreateApplicationFolder(GetTempFolder());
}

String GetDataFolderFile()
{
    return JoinPath(GetDataFolder(), String(kDataFolderFileName));
}

String BuildApplicationCacheName(int variant)
{
    String name = SanitizeApplicationName(CompanyName(), variant, true);
    name.append(kApplicationCacheNameSeparator);
    name.append(SanitizeApplicationName(ProductName(), variant, false));
    return name;
}

String FindApplicationCacheName()
{
    // Variants 0 and 1 are the only ones probed. Otherwise the variant 3 name is returned
    // untested, so the result does not tell the caller whether the folder exists.
    for (int variant = 0; variant < 2; ++variant)
    {
        String name = BuildApplicationCacheName(variant);
        if (DirectoryExists(name.c_str()))
            return name;
    }
    return BuildApplicationCacheName(kCreatedFolderVariant);
}

// Plain concatenation without a separator: C:/x and y give C:/xy.
String AppendPath(const String& a, const String& b)
{
    String result = a;
    result.append(b);
    return result;
}

String GetApplicationSettingsTextA()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    const String text = settings ? settings->packageIdentifier : String();
    // Rebuilding from the C string drops whatever follows an embedded null character.
    return String(text.c_str());
}

String GetApplicationSettingsTextB()
{
    const ApplicationSettings* settings = GetApplicationSettings();
    const String text = settings ? settings->versionText : String();
    return String(text.c_str());
}
