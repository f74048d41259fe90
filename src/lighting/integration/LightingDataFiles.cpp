/*
 * Names, opens and reads the lighting data files. An id and an extension become a relative file
 * name, which is tried under the data folder and, if that folder starts with the fallback prefix,
 * under a second folder as well. The opened handle can then be read through
 * LightingDataFileStream, which serves small reads from a buffered page. The stream keeps only a
 * pointer to the handle, so the handle must outlive it. Once a read fails the stream stays bad, so
 * a caller can make several reads and ask IsGood afterwards.
 */
#include "lighting/integration/LightingDataFiles.h"

#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "platform/common/Identifiers.h"

#include <cstring>

// An empty prefix turns the second attempt off.
String g_LightingDataFallbackPrefix("Library/");

namespace lighting_data_files
{
constexpr const char* kSuffixVariant0 = kLightingDataSuffixVariant0;
constexpr const char* kSuffixVariant1 = kLightingDataSuffixVariant1;
constexpr const char* kSuffixVariant5 = kLightingDataSuffixVariant5;
constexpr const char* kSuffixOther = kLightingDataSuffixOther;
constexpr int kReadMode = 0;
constexpr int kOpenFlags = 3;

bool OpenAt(FileHandle& handle, FileEntry& entry, const String& path)
{
    entry.SetPath(path.c_str());
    return handle.Open(entry, kReadMode, kOpenFlags);
}
} // namespace lighting_data_files

// The leading two hexadecimal digits name a subfolder, which spreads the files over at most 256
// folders.
String MakeLightingDataFileName(const Hash128& id, const String& extension)
{
    const String digits = Hash128ToHexString(id);
    const String prefix(digits.c_str(), digits.size() < 2 ? digits.size() : 2);
    return JoinWithSeparator(JoinPath(prefix, digits), extension);
}

String JoinAndResolvePath(const String& folder, const String& name)
{
    const String joined = JoinPath(folder, name);
    FileSystem* fileSystem = GetFileSystem();
    // The handler is asked about the folder, not the joined path. Without a file system the path
    // is resolved as well.
    if (fileSystem && fileSystem->PathIsHandled(folder.c_str()))
        return joined;
    String resolved;
    ResolvePath(resolved, joined.c_str());
    return resolved;
}

bool OpenLightingDataFile(FileHandle& handle, const String& folder, const String& fileName, bool quiet)
{
    FileEntry entry;
    if (lighting_data_files::OpenAt(handle, entry, JoinAndResolvePath(folder, fileName)))
        return true;
    const String& prefix = g_LightingDataFallbackPrefix;
    // With the prefix "Library/", the folder "Library/A/B" is taken two levels up to "Library", so
    // the second attempt looks under "Library/Lightmaps".
    if (!prefix.empty() && std::strncmp(folder.c_str(), prefix.c_str(), prefix.size()) == 0)
    {
        const String fallback =
            JoinPath(DirectoryOfPath(DirectoryOfPath(folder)), String(kLightingDataFallbackFolder));
        if (lighting_data_files::OpenAt(handle, entry, JoinAndResolvePath(fallback, fileName)))
            return true;
    }
    if (!quiet)
    {
        const String message = FormatString("Could not open the lighting data file '%s'", fileName.c_str());
        LogMessage(message.c_str(), 0, __FILE__, kLightingDataOpenLogLine, 1);
    }
    return false;
}

const char* LightingDataSuffix(int32_t variant)
{
    switch (variant)
    {
    case 0:
        return lighting_data_files::kSuffixVariant0;
    case 1:
    case -1:
        return lighting_data_files::kSuffixVariant1;
    case 5:
        return lighting_data_files::kSuffixVariant5;
    default:
        return lighting_data_files::kSuffixOther;
    }
}

// The variant 0 suffix acts as the switch for all variants: were it empty, every kind would keep
// its bare extension. Otherwise a suffixed "rad" with variant -1 is joined with "hq".
String LightingDataFileExtension(const char* extension, bool suffixed, int32_t variant)
{
    const String base(extension);
    if (!suffixed || LightingDataSuffix(0)[0] == '\0')
        return base;
    return JoinWithSeparator(base, String(LightingDataSuffix(variant)));
}

const char* GetLightingDataSuffix(const SystemInputData* object)
{
    return LightingDataSuffix(object ? int32_t(object->core.variant) : 0);
}
const char* GetLightingDataSuffix(const RadiosityCore* object)
{
    return LightingDataSuffix(object ? int32_t(object->radiosityBlock.variant) : 0);
}
const char* GetLightingDataSuffix(const ProbeSetCore* object)
{
    return LightingDataSuffix(object ? int32_t(object->probeData.variant) : 0);
}

LightingDataFileStream::LightingDataFileStream(FileHandle& file) : m_File(&file), m_Size(file.GetSize())
{
}

// Returns the number of whole elements read. An empty request returns 0 and leaves the stream
// good, so 0 alone does not mean failure.
uint32_t LightingDataFileStream::Read(void* destination, uint32_t elementSize, uint32_t count)
{
    // The byte count in 64 bits: a product past 32 bits is refused rather
    // than wrapped into a shorter read that looks whole.
    const uint64_t bytes = uint64_t(elementSize) * count;
    if (bytes == 0)
        return 0;
    if (bytes > kLargestRead)
    {
        m_Good = false;
        return 0;
    }
    const uint64_t end = m_Position + bytes;
    // Captures by reference, so the second call below sees the window as it stands after a refill.
    const auto inWindow = [&]
    { return m_Position >= m_WindowStart && end <= m_WindowStart + m_WindowLength; };
    if (!inWindow())
    {
        // Only a request that ends inside its own page goes through the
        // window; one that crosses a page boundary is read directly.
        const uint64_t page = m_Position & ~uint64_t(kWindowSize - 1);
        // From position 4000, 50 bytes end at 4050 and go through the window of page 0; 200 bytes
        // end at 4200, past 4096, and are read directly.
        if (end <= page + kWindowSize)
        {
            uint64_t got = 0;
            if (!m_File->ReadAt(page, kWindowSize, m_Window, got))
            {
                // The failed read may have overwritten part of the buffer, so the window is
                // emptied and no later read is served from it.
                m_WindowLength = 0;
                m_Good = false;
                return 0;
            }
            m_WindowStart = page;
            // Near the end of the file this is less than a page. A request past those bytes then
            // fails the next test and falls through to the direct read, which reports the short
            // count.
            m_WindowLength = got;
        }
    }
    if (inWindow())
    {
        std::memcpy(destination, m_Window + (m_Position - m_WindowStart), bytes);
        m_Position = end;
        return count;
    }
    uint64_t got = 0;
    if (!m_File->ReadAt(m_Position, bytes, destination, got))
        got = 0;
    if (got == bytes)
        m_Position = end;
    else
        m_Good = false;
    // A partial element is not counted: 10 bytes received for three 4-byte elements give 2, with
    // the position unmoved.
    return uint32_t(got / elementSize);
}
