#include "platform/windows/RegistryStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kStoreFolderName = "gannet-registry";
constexpr const char* kKeyFileSuffix = ".key";
constexpr const char* kStoreHeader = "gannet-registry 1\n";
constexpr const char* kLockFileSuffix = ".lock";

std::mutex s_RootLock;
String s_Root;

String StoreRoot()
{
    {
        std::lock_guard<std::mutex> lock(s_RootLock);
        if (!s_Root.empty())
            return s_Root;
    }
    // Tests point the whole store elsewhere so that they never touch the
    // user's own values.
    const char* override = std::getenv(kRegistryRootVariable);
    if (override && override[0] == '/')
        return String(override);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return String(config);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return String();
    String folder(home);
    folder.append("/.config");
    return folder;
}

// root/gannet-registry/<root number>/<key components>.key; empty when a key
// component could reach outside the store (empty, "." or "..").
String KeyFilePath(uint32_t root, const char* keyPath)
{
    const String base = StoreRoot();
    if (base.empty() || !keyPath || !keyPath[0])
        return String();
    char rootName[16];
    std::snprintf(rootName, sizeof(rootName), "%08X", root);
    String path = base;
    path.append("/").append(kStoreFolderName).append("/").append(rootName);
    const char* p = keyPath;
    while (*p)
    {
        const char* end = p;
        while (*end && *end != '\\' && *end != '/')
            ++end;
        const size_t length = size_t(end - p);
        if (length == 0 || (length == 1 && p[0] == '.') || (length == 2 && p[0] == '.' && p[1] == '.'))
            return String();
        path.append("/").append(p, length);
        p = *end ? end + 1 : end;
    }
    path.append(kKeyFileSuffix);
    return path;
}

void AppendHex(String& out, const char* text, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool DecodeHex(const char* text, size_t length, String& out)
{
    if (length % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < length; i += 2)
    {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(char(high * 16 + low));
    }
    return true;
}

bool ReadWholeFile(const char* path, String& out)
{
    out.clear();
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return errno == ENOENT;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = read(file, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            close(file);
            return got == 0;
        }
        if (out.size() + size_t(got) > String::kMaxSize)
        {
            close(file);
            return false;
        }
        out.append(buffer, size_t(got));
    }
}

// Calls visit(line, length) for each line from the offset on, without the
// line ends, until it answers false.
template <class Visit>
void ForEachLine(const String& content, size_t position, Visit visit)
{
    while (position < content.size())
    {
        size_t end = content.find('\n', position);
        if (end == String::npos)
            end = content.size();
        const char* line = content.data() + position;
        const size_t length = end - position;
        position = end + 1;
        if (!visit(line, length))
            return;
    }
}

// Walks the lines "<type> <hex name> <hex data>"; the callback sees each value
// and answers false to stop. Malformed lines are skipped.
template <class Visit>
void ForEachValue(const String& content, Visit visit)
{
    const size_t headerLength = std::strlen(kStoreHeader);
    if (content.compare(0, headerLength, kStoreHeader) != 0)
        return;
    String name;
    String data;
    ForEachLine(content, headerLength, [&](const char* line, size_t length) {
        const char* first = static_cast<const char*>(std::memchr(line, ' ', length));
        if (!first)
            return true;
        const char* second = static_cast<const char*>(std::memchr(first + 1, ' ', size_t(line + length - first - 1)));
        if (!second)
            return true;
        const int type = std::atoi(line);
        if (!DecodeHex(first + 1, size_t(second - first - 1), name) ||
            !DecodeHex(second + 1, size_t(line + length - second - 1), data))
            return true;
        return visit(type, name, data);
    });
}

// Key paths compare as the registry does: ignoring ASCII case, with '\\' and
// '/' alike.
bool SameKeyPath(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        char x = *a == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(*a)));
        char y = *b == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(*b)));
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

String s_CpuInfoPath("/proc/cpuinfo");

// The text after "field<spaces>:" of the first line that names the field.
bool FindCpuInfoField(const String& content, const char* field, String& value)
{
    const size_t fieldLength = std::strlen(field);
    bool found = false;
    ForEachLine(content, 0, [&](const char* line, size_t length) {
        if (length <= fieldLength || std::memcmp(line, field, fieldLength) != 0)
            return true;
        size_t i = fieldLength;
        while (i < length && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= length || line[i] != ':')
            return true;
        ++i;
        while (i < length && line[i] == ' ')
            ++i;
        value.assign(line + i, length - i);
        found = true;
        return false;
    });
    return found;
}

// The machine root's processor description, answered from the kernel's
// processor table: the name as a string, the clock rate as a 32-bit number.
bool ReadProcessorDescription(const char* keyPath, const char* valueName, uint32_t& type, String& data)
{
    if (!keyPath || !SameKeyPath(keyPath, kProcessorDescriptionKey))
        return false;
    const bool name = std::strcmp(valueName, kProcessorNameValue) == 0;
    const bool clock = std::strcmp(valueName, kProcessorClockValue) == 0;
    if (!name && !clock)
        return false;
    String content;
    String path;
    {
        std::lock_guard<std::mutex> lock(s_RootLock);
        path = s_CpuInfoPath;
    }
    String value;
    if (!ReadWholeFile(path.c_str(), content) || content.empty() ||
        !FindCpuInfoField(content, name ? "model name" : "cpu MHz", value))
        return false;
    if (name)
    {
        type = kRegistryTypeString;
        data = value;
        return true;
    }
    const double megahertz = std::strtod(value.c_str(), nullptr);
    if (!(megahertz > 0.0 && megahertz < 4294967295.0))
        return false;
    const uint32_t number = uint32_t(megahertz + 0.5);
    type = kRegistryTypeDword;
    data.assign(reinterpret_cast<const char*>(&number), sizeof(number));
    return true;
}

bool MakeParentFolders(const String& path)
{
    for (size_t i = 1; i < path.size(); ++i)
    {
        if (path[i] != '/')
            continue;
        const String folder(path.data(), i);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool WriteAll(int file, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = write(file, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Rewrites one key's file under its lock: every stored value passes through
// keep(type, name, data) (false drops it), then add(appendValue) may append
// more. The new content replaces the file by rename, so a reader sees the old
// file or the new one, never a part.
template <class Keep, class Add>
bool UpdateKeyFile(const String& path, Keep keep, Add add)
{
    if (path.empty() || !MakeParentFolders(path))
        return false;
    // Writers queue on a lock file beside the key, so that a value written by
    // another process between our read and our rename is not dropped.
    const String lockPath = path + kLockFileSuffix;
    const int lockFile = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile < 0)
        return false;
    while (flock(lockFile, LOCK_EX) != 0)
    {
        if (errno != EINTR)
        {
            close(lockFile);
            return false;
        }
    }
    bool success = false;
    String content;
    if (ReadWholeFile(path.c_str(), content))
    {
        String updated(kStoreHeader);
        auto appendValue = [&](int type, const char* name, size_t nameLength, const char* value, size_t valueLength) {
            char typeText[16];
            std::snprintf(typeText, sizeof(typeText), "%d ", type);
            updated.append(typeText);
            AppendHex(updated, name, nameLength);
            updated.push_back(' ');
            AppendHex(updated, value, valueLength);
            updated.push_back('\n');
        };
        ForEachValue(content, [&](int type, const String& name, const String& value) {
            if (keep(type, name, value))
                appendValue(type, name.data(), name.size(), value.data(), value.size());
            return true;
        });
        add(appendValue);

        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), ".%d.tmp", int(getpid()));
        const String temporary = path + suffix;
        const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file >= 0)
        {
            const bool written = WriteAll(file, updated.data(), updated.size()) && fsync(file) == 0;
            close(file);
            success = written && rename(temporary.c_str(), path.c_str()) == 0;
            if (!success)
                unlink(temporary.c_str());
        }
    }
    flock(lockFile, LOCK_UN);
    close(lockFile);
    return success;
}

bool FindStoredValue(const String& path, const char* valueName, uint32_t& type, String& data)
{
    String content;
    if (path.empty() || !ReadWholeFile(path.c_str(), content))
        return false;
    bool found = false;
    ForEachValue(content, [&](int valueType, const String& name, const String& value) {
        if (name.compare(valueName) != 0)
            return true;
        type = uint32_t(valueType);
        data = value;
        found = true;
        return false;
    });
    return found;
}

} // namespace

bool ReadRegistryRawValue(uint32_t root, const char* keyPath, const char* valueName, uint32_t& type, String& data)
{
    type = 0;
    data.clear();
    if (!valueName)
        return false;
    if (root == kRegistryClassesRoot)
        return false;
    if (root == kRegistryLocalMachine && ReadProcessorDescription(keyPath, valueName, type, data))
        return true;
    if (root != kRegistryCurrentUser && root != kRegistryLocalMachine)
        return false;
    return FindStoredValue(KeyFilePath(root, keyPath), valueName, type, data);
}

String ReadRegistryValue(uint32_t root, const char* keyPath, const char* valueName, const char* defaultValue)
{
    uint32_t type = 0;
    String data;
    if (ReadRegistryRawValue(root, keyPath, valueName, type, data) && type == kRegistryTypeString)
        return data;
    return String(defaultValue ? defaultValue : "");
}

bool WriteRegistryRawValue(uint32_t root, const char* keyPath, const char* valueName, uint32_t valueType,
                           const void* bytes, size_t size)
{
    // The machine-wide and class roots are read-only here: only the user's
    // own store is written.
    if (root != kRegistryCurrentUser)
        return false;
    return UserKeyStore::WriteValue(keyPath, valueName, valueType, bytes, size);
}

bool WriteRegistryValue(uint32_t root, const char* keyPath, const char* valueName, const char* data)
{
    return data && WriteRegistryRawValue(root, keyPath, valueName, kRegistryTypeString, data, std::strlen(data));
}

bool UseAlternateRegistryKey()
{
    return false;
}

void SetRegistryStoreRoot(const char* folder)
{
    std::lock_guard<std::mutex> lock(s_RootLock);
    s_Root = folder ? folder : "";
}

String GetRegistryStoreRoot()
{
    return StoreRoot();
}

void SetProcessorTablePath(const char* path)
{
    std::lock_guard<std::mutex> lock(s_RootLock);
    s_CpuInfoPath = path && path[0] ? path : "/proc/cpuinfo";
}

bool UserKeyStore::KeyExists(const char* keyPath)
{
    const String path = KeyFilePath(kRegistryCurrentUser, keyPath);
    struct stat info;
    return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool UserKeyStore::CreateKey(const char* keyPath)
{
    if (KeyExists(keyPath))
        return true;
    return UpdateKeyFile(
        KeyFilePath(kRegistryCurrentUser, keyPath), [](int, const String&, const String&) { return true; },
        [](auto&) {});
}

int64_t UserKeyStore::GetKeyFileSize(const char* keyPath)
{
    const String path = KeyFilePath(kRegistryCurrentUser, keyPath);
    struct stat info;
    if (path.empty() || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return int64_t(info.st_size);
}

bool UserKeyStore::ReadValue(const char* keyPath, const char* valueName, uint32_t& type, String& data)
{
    type = 0;
    data.clear();
    return valueName && FindStoredValue(KeyFilePath(kRegistryCurrentUser, keyPath), valueName, type, data);
}

bool UserKeyStore::WriteValue(const char* keyPath, const char* valueName, uint32_t valueType, const void* bytes,
                              size_t size)
{
    if (!valueName || (!bytes && size))
        return false;
    const char* data = static_cast<const char*>(bytes);
    // Every older record of the name goes; the new one is appended.
    return UpdateKeyFile(
        KeyFilePath(kRegistryCurrentUser, keyPath),
        [&](int, const String& name, const String&) { return name.compare(valueName) != 0; },
        [&](auto& appendValue) { appendValue(int(valueType), valueName, std::strlen(valueName), data, size); });
}

bool UserKeyStore::DeleteValue(const char* keyPath, const char* valueName)
{
    if (!valueName || !KeyExists(keyPath))
        return false;
    bool found = false;
    const bool written = UpdateKeyFile(
        KeyFilePath(kRegistryCurrentUser, keyPath),
        [&](int, const String& name, const String&) {
            const bool match = name.compare(valueName) == 0;
            found = found || match;
            return !match;
        },
        [](auto&) {});
    return written && found;
}

bool UserKeyStore::DeleteTree(const char* keyPath, const char* subKey)
{
    String key(keyPath ? keyPath : "");
    if (subKey && subKey[0])
        key.append("/").append(subKey);
    const String path = KeyFilePath(kRegistryCurrentUser, key.c_str());
    if (path.empty())
        return false;
    // The key's values, its lock and the folder of its sub-keys; remove_all
    // takes a symbolic link away without following it.
    const String folder(path.data(), path.size() - std::strlen(kKeyFileSuffix));
    std::error_code error;
    bool any = std::filesystem::remove(path.c_str(), error);
    std::filesystem::remove((path + kLockFileSuffix).c_str(), error);
    any = std::filesystem::remove_all(folder.c_str(), error) > 0 || any;
    return any && !error;
}
