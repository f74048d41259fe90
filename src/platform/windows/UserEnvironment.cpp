#include "platform/windows/UserEnvironment.h"

#include "platform/windows/NativeFiles.h"
#include "platform/windows/SystemInformation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/random.h>

bool NativeNewGuid(uint8_t bytes[16])
{
    size_t filled = 0;
    while (filled < 16)
    {
        const ssize_t got = getrandom(bytes + filled, 16 - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            std::memset(bytes, 0, 16);
            return false;
        }
        filled += size_t(got);
    }
    // Version 4 (random) and the standard variant, as the system generator
    // marks its identifiers.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    return true;
}

namespace {

struct LanguageCode
{
    const char* code;         // ISO 639-1 (or -2 where there is none)
    int32_t primaryLanguage;  // the system's primary language id
};

// The languages the program names, and Hindi, which it does not.
const LanguageCode kLanguageCodes[] = {
    {"af", 54}, {"ar", 1},  {"eu", 45}, {"be", 35}, {"bg", 2},  {"ca", 3},  {"zh", 4},  {"cs", 5},
    {"da", 6},  {"nl", 19}, {"en", 9},  {"et", 37}, {"fo", 56}, {"fi", 11}, {"fr", 12}, {"de", 7},
    {"el", 8},  {"he", 13}, {"iw", 13}, {"hu", 14}, {"is", 15}, {"id", 33}, {"in", 33}, {"it", 16},
    {"ja", 17}, {"ko", 18}, {"lv", 38}, {"lt", 39}, {"no", 20}, {"nb", 20}, {"nn", 20}, {"pl", 21},
    {"pt", 22}, {"ro", 24}, {"ru", 25}, {"sr", 26}, {"hr", 26}, {"bs", 26}, {"sh", 26}, {"sk", 27},
    {"sl", 36}, {"es", 10}, {"sv", 29}, {"th", 30}, {"tr", 31}, {"uk", 34}, {"vi", 42}, {"hi", 57},
};

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

String CachedFolder(String& cache, bool& looked, std::mutex& lock, String (*lookUp)())
{
    std::lock_guard<std::mutex> guard(lock);
    // An empty answer is not kept: the environment may name the folder later.
    if (!looked)
    {
        cache = lookUp();
        looked = !cache.empty();
    }
    return cache;
}

String LookUpTempFolder()
{
    const char* folder = std::getenv("TMPDIR");
    if (folder && folder[0] == '/')
        return String(folder);
    return String("/tmp");
}

} // namespace

int32_t PrimaryLanguageOfLocaleName(const char* name)
{
    if (!name)
        return 0;
    // LANGUAGE may list several; the first one decides.
    size_t length = 0;
    while (IsLetter(name[length]))
        ++length;
    if (length < 2 || length > 3)
        return 0;
    char code[4] = {};
    for (size_t i = 0; i < length; ++i)
        code[i] = Lower(name[i]);
    for (const LanguageCode& entry : kLanguageCodes)
    {
        if (std::strcmp(entry.code, code) == 0)
            return entry.primaryLanguage;
    }
    return 0;
}

int32_t GetUserPrimaryLanguage()
{
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(variable);
        if (value && value[0])
            return PrimaryLanguageOfLocaleName(value);
    }
    return 0;
}

int32_t PlatformLanguageOfLocaleName(const char* name)
{
    return SystemLanguageOfPrimaryLanguage(PrimaryLanguageOfLocaleName(name));
}

int32_t GetPlatformLanguage()
{
    return SystemLanguageOfPrimaryLanguage(GetUserPrimaryLanguage());
}

String GetLocalAppDataFolder()
{
    static std::mutex lock;
    static String cache;
    static bool looked = false;
    return CachedFolder(cache, looked, lock, NativeUserDataFolder);
}

String GetTempFolder()
{
    static std::mutex lock;
    static String cache;
    static bool looked = false;
    return CachedFolder(cache, looked, lock, LookUpTempFolder);
}
