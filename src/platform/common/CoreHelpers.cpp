#include "platform/common/CoreHelpers.h"

#include <atomic>

static const char* const kLanguageNames[40] = {
    "Afrikaans", "Arabic",    "Basque",     "Belarusian", "Bulgarian",      "Catalan",  "Chinese",
    "Czech",     "Danish",    "Dutch",      "English",    "Estonian",       "Faroese",  "Finnish",
    "French",    "German",    "Greek",      "Hebrew",     "Hungarian",      "Icelandic", "Indonesian",
    "Italian",   "Japanese",  "Korean",     "Latvian",    "Lithuanian",     "Norwegian", "Polish",
    "Portuguese", "Romanian", "Russian",    "SerboCroatian", "Slovak",      "Slovenian", "Spanish",
    "Swedish",   "Thai",      "Turkish",    "Ukrainian",  "Vietnamese",
};

// The number the platform gives a language it cannot map, and its name.
static constexpr int32_t kUnknownLanguage = 42;
static const char* const kUnknownLanguageName = "Unknown";

String SystemLanguageName(int32_t language)
{
    if (language == kUnknownLanguage)
        return String(kUnknownLanguageName);
    if (language < 0 || language >= 40)
        return String();
    return String(kLanguageNames[language]);
}

String DefaultLanguageName()
{
    return String("English");
}

int32_t GetCachedDefaultMode()
{
    static std::atomic<int32_t> mode{-1};
    int32_t expected = -1;
    mode.compare_exchange_strong(expected, 2);
    return mode.load();
}
