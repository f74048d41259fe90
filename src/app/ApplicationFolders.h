#pragma once

#include "app/ShellServices.h"
#include "core/containers/String.h"

// Per-application folders named after the company and product names of the
// application settings. Earlier releases cleaned those names in different ways,
// so four variants of the folder name are looked for, in a fixed order; only
// the last (which replaces every character a file name cannot hold) is ever
// created, the others serve to find folders that exist already.

constexpr int kApplicationFolderVariants = 4;
constexpr int kCreatedFolderVariant = 3;
// The file GetDataFolderFile names inside the data folder.
constexpr const char* kDataFolderFileName = "player.settings";
// What BuildApplicationCacheName puts between the two names.
constexpr const char* kApplicationCacheNameSeparator = "-";

// One name cleaned by a variant's rule; isCompany tells the two names apart
// (variant 2 changes only the company name).
String SanitizeApplicationName(const String& name, int variant, bool isCompany);
// JoinPath(company', product').
String BuildApplicationFolderName(int variant);
// The first variant under base that is an existing folder (true); else false
// with path set to the variant that would be created.
bool FindApplicationFolder(const String& base, String& path);
// The existing folder under base, or the created one; empty when base is empty
// or the folder could not be made.
String FindOrCreateApplicationFolder(const String& base);
String GetPersistentDataFolder();
String GetTemporaryCacheFolder();

String GetDataFolderFile();
// company' + separator + product', no path joining.
String BuildApplicationCacheName(int variant);
String FindApplicationCacheName();
String AppendPath(const String& a, const String& b);

String GetApplicationSettingsTextA();
String GetApplicationSettingsTextB();
