#pragma once

#include "core/containers/String.h"
#include "lighting/integration/LightingDataFileNames.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingReadStream.h"
#include "math/Hash128.h"

#include <cstdint>

class FileHandle;

// Data folders starting with this get the one fallback attempt.
extern String g_LightingDataFallbackPrefix;
// The source line the failed-open log record carries.
constexpr int kLightingDataOpenLogLine = 176;

// "<first two digits>/<32 digits>", then the separator and the extension
// unless it is empty.
String MakeLightingDataFileName(const Hash128& id, const String& extension);
// The folder joined with the name, resolved unless a file handler claims
// the folder as it is.
String JoinAndResolvePath(const String& folder, const String& name);
// Opens the file for reading under the folder, then once more two folder
// levels up under kLightingDataFallbackFolder when the folder starts with
// the fallback prefix. Unless quiet, a failure of both is logged with the
// file name. The handle stays the caller's.
bool OpenLightingDataFile(FileHandle& handle, const String& folder, const String& fileName, bool quiet);

// The file-name suffix of a block variant: 0; 1 and -1; 5; every other.
const char* LightingDataSuffix(int32_t variant);
// The kind's extension, joined with the variant's suffix for the kinds that
// take one (suffixed), as the loaders open it.
String LightingDataFileExtension(const char* extension, bool suffixed, int32_t variant);
// The suffix of the variant of the object's first block; variant 0 for null.
const char* GetLightingDataSuffix(const SystemInputData* object);
const char* GetLightingDataSuffix(const RadiosityCore* object);
const char* GetLightingDataSuffix(const ProbeSetCore* object);

// A read stream over an open file that stays the caller's, through a
// 4,096-byte read window: a read that ends inside the page it starts in fills
// the window with that page; longer reads and reads across a page boundary go
// straight to the file. A failed or short read marks it bad for good and
// leaves the position; so does a request of more than 2^32 - 1 bytes, which
// reads nothing.
class LightingDataFileStream : public LightingReadStream
{
public:
    static constexpr uint32_t kWindowSize = 4096;
    static constexpr uint64_t kLargestRead = UINT32_MAX;

    explicit LightingDataFileStream(FileHandle& file);

    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count) override;
    uint64_t Tell() override { return m_Position; }
    bool Seek(uint64_t position) override
    {
        m_Position = position;
        return true;
    }
    bool IsGood() override { return m_Good; }
    uint64_t Size() override { return m_Size; }
    // Never set by the stream.
    bool SecondStatus() const { return m_SecondStatus; }

private:
    FileHandle* m_File;
    uint64_t m_Size;
    uint64_t m_Position = 0;
    uint64_t m_WindowStart = 0;
    uint64_t m_WindowLength = 0;
    bool m_Good = true;
    bool m_SecondStatus = false;
    uint8_t m_Window[kWindowSize];
};

// The file reader of the lighting data loaders.
using LightingFileReader = LightingDataFileStream;
