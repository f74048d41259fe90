// The disk cache's info files from untrusted bytes: an entry folder whose name
// and info file come from the input, read as an entry's and as a cache's info
// file, then indexed, touched, held in use and evicted by a cache. Names an
// entry file gives back must write and read back the same; a folder in use is
// never evicted; an indexed entry is deleted only when its file says it expired.
//
// Input: the entry folder's name (up to a zero byte), then the info file's bytes.
#include "FileFuzzSupport.h"
#include "FuzzSupport.h"

#include "core/text/PathUtilities.h"
#include "files/DiskCache.h"
#include "files/FileConveniences.h"
#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"

#include <string>

namespace
{

constexpr const char* kCacheFolder = "fuzzcache:/cache";
// Outside the cache folder, so that no input names it.
constexpr const char* kWrittenFolder = "fuzzcache:/written";

String FolderName(std::string name)
{
    if (name.size() > 40)
        name.resize(40);
    for (char& c : name)
    {
        if (c == '/' || c == '\\' || c == '\0')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        name = "entry";
    return String(name.c_str());
}

void CheckNamesWriteBack(const StringArray& names, int64_t time)
{
    const String other(kWrittenFolder);
    FUZZ_CHECK(CreateDirectoryRecursive(other.c_str()));
    FUZZ_CHECK(WriteEntryInfoFile(other, names, time) > 0);
    int64_t readTime = 0;
    StringArray readNames;
    FUZZ_CHECK(ReadEntryInfoFile(other, &readTime, &readNames));
    FUZZ_CHECK(readTime == time);
    FUZZ_CHECK(readNames == names);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    SetUpFuzzFiles("fuzzcache:");
    FuzzInput input(data, size);
    const String name = FolderName(input.Text());
    const std::string file = input.Rest();
    const String folder = JoinPath(String(kCacheFolder), name);
    FUZZ_CHECK(CreateDirectoryRecursive(folder.c_str()));
    FUZZ_CHECK(
        WriteBytesToFile(file.data(), file.size(), JoinPath(folder, String(kCacheInfoFileName)).c_str()));

    // Asking for the names is the stricter read; the time is the same either way.
    int64_t time = 0;
    int64_t timeWithNames = 0;
    StringArray names;
    const bool withNames = ReadEntryInfoFile(folder, &timeWithNames, &names);
    const bool valid = ReadEntryInfoFile(folder, &time, nullptr);
    FUZZ_CHECK(!withNames || valid);
    FUZZ_CHECK(time == timeWithNames);
    if (withNames && !names.empty())
        CheckNamesWriteBack(names, time);
    int64_t expiry = 0;
    int64_t oldest = 0;
    FUZZ_CHECK(ReadCacheInfoFile(folder, &expiry, &oldest) == ReadCacheInfoFile(folder, nullptr, nullptr));

    DiskCache cache;
    const int64_t folderSize = GetFolderSize(folder);
    FUZZ_CHECK(folderSize >= int64_t(file.size()));
    cache.AddEntry(folder, folderSize);
    DiskCache::EntrySet records;
    cache.CopyEntries(records);
    if (!DirectoryExists(folder.c_str()))
    {
        FUZZ_CHECK(records.empty() && cache.GetUsedBytes() == 0);
        FUZZ_CHECK(time > 0 && time < GetCacheTimeNow() - cache.GetExpirationDelay());
    }
    else
    {
        FUZZ_CHECK(records.size() == 1 && records.begin()->time == time &&
                   cache.GetUsedBytes() == folderSize);
        if (std::string(name.c_str()).find('@') == std::string::npos)
            FUZZ_CHECK(records.begin()->tag == 0);
        const int32_t tag = records.begin()->tag;
        cache.TouchEntry(folder, time + 1);
        cache.CopyEntries(records);
        FUZZ_CHECK(records.size() == 1 && records.begin()->time == time + 1 && records.begin()->tag == tag);

        // No room in the quota: what is in use stays, what is not goes.
        cache.SetQuota(folderSize);
        const uint64_t wanted = folderSize > 0 ? uint64_t(folderSize) : 1;
        cache.MarkInUse(folder);
        FUZZ_CHECK(!cache.ReserveSpace(wanted));
        FUZZ_CHECK(DirectoryExists(folder.c_str()));
        cache.ReleaseInUse(folder);
        FUZZ_CHECK(cache.ReserveSpace(wanted) == (folderSize > 0));
        FUZZ_CHECK(!DirectoryExists(folder.c_str()) && cache.GetUsedBytes() == 0);
    }
    DeletePath(kCacheFolder);
    DeletePath(kWrittenFolder);
    return 0;
}
