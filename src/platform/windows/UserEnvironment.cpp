#include "platform/windows/UserEnvironment.h"

#include "platform/windows/NativeFiles.h"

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
    const char* code; // ISO 639-1 (or -2 where there is none)
    int32_t language;
};

// The two-letter language codes of the forty languages the program names.
const LanguageCode kLanguageCodes[] = {
    {"af", 0},  {"ar", 1},  {"eu", 2},  {"be", 3},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"cs", 7},
    {"da", 8},  {"nl", 9},  {"en", 10}, {"et", 11}, {"fo", 12}, {"fi", 13}, {"fr", 14}, {"de", 15},
    {"el", 16}, {"he", 17}, {"iw", 17}, {"hu", 18}, {"is", 19}, {"id", 20}, {"in", 20}, {"it", 21},
    {"ja", 22}, {"ko", 23}, {"lv", 24}, {"lt", 25}, {"no", 26}, {"nb", 26}, {"nn", 26}, {"pl", 27},
    {"pt", 28}, {"ro", 29}, {"ru", 30}, {"sr", 31}, {"hr", 31}, {"bs", 31}, {"sh", 31}, {"sk", 32},
    {"sl", 33}, {"es", 34}, {"sv", 35}, {"th", 36}, {"tr", 37}, {"uk", 38}, {"vi", 39},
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
    if (!looked)
    {
        cache = lookUp();
        looked = true;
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

int32_t PlatformLanguageOfLocaleName(const char* name)
{
    if (!name)
        return kUnknownPlatformLanguage;
    // LANGUAGE may list several; the first one decides.
    size_t length = 0;
    while (IsLetter(name[length]))
        ++length;
    if (length < 2 || length > 3)
        return kUnknownPlatformLanguage;
    char code[4] = {};
    for (size_t i = 0; i < length; ++i)
        code[i] = Lower(name[i]);
    for (const LanguageCode& entry : kLanguageCodes)
    {
        if (std::strcmp(entry.code, code) == 0)
            return entry.language;
    }
    return kUnknownPlatformLanguage;
}

int32_t GetPlatformLanguage()
{
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(variable);
        if (value && value[0])
            return PlatformLanguageOfLocaleName(value);
    }
    return kUnknownPlatformLanguage;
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
