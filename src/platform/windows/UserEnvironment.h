#pragma once

#include "core/containers/String.h"

#include <cstdint>

// What the engine asks of the user's environment: new identifiers, the
// interface language and the per-user folders.

// 16 random bytes laid out as a version-4 GUID; false (bytes zero) when the
// system gives no randomness.
bool NativeNewGuid(uint8_t bytes[16]);

// The program's language numbers 0..39 (Afrikaans 0 ... Vietnamese 39, in the
// English alphabetical order of the names); 42 for a language it does not know.
constexpr int32_t kUnknownPlatformLanguage = 42;
// The user's interface language from LANGUAGE, LC_ALL, LC_MESSAGES or LANG (the
// first one set), read as a locale name such as "de_DE.UTF-8".
int32_t GetPlatformLanguage();
// The language number of a locale or language name ("pt_BR", "sv", "nb:en").
int32_t PlatformLanguageOfLocaleName(const char* name);
// The system's primary language id of such a name, and of the user's interface
// language; 0 (neutral) when the language is not known here.
int32_t PrimaryLanguageOfLocaleName(const char* name);
int32_t GetUserPrimaryLanguage();

// The per-user local application data folder ($XDG_DATA_HOME, else
// ~/.local/share) and the temporary folder ($TMPDIR, else /tmp), each looked up
// until it is found once; empty when the environment names none.
String GetLocalAppDataFolder();
String GetTempFolder();
