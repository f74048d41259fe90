// The lighting file reader against a plain reference: bytes 0 and 1 give the
// file's length N (at most the bytes that follow), the next N bytes are the
// file, and every 5 bytes after them are one step: a seek (kind byte even) to
// the u32 modulo N + 4096, or a read (odd) of count = the u32's upper 24 bits
// elements of a size picked by its low byte. Each read must return, copy and
// move to what the reference says, and clear good exactly when it does.
#include "FuzzSupport.h"
#include "files/FileHandle.h"
#include "files/FileSystemHandler.h"
#include "lighting/integration/LightingDataFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
class FuzzReadFile : public FileSystemHandler
{
public:
    bool ReadAt(FileEntry&, uint64_t position, uint64_t size, void* buffer, uint64_t& read) override
    {
        read = position < length ? std::min<uint64_t>(size, length - position) : 0;
        if (read)
            std::memcpy(buffer, bytes + position, read);
        return true;
    }
    uint64_t GetSize(FileEntry&) override { return length; }

    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
};

constexpr uint32_t kFileReaderElementSizes[8] = {1, 2, 4, 16, 3, 4096, 0x10000, 0x80000000u};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size < 2)
        return 0;
    const size_t length = std::min<size_t>(size_t(data[0]) | size_t(data[1]) << 8, size - 2);
    FuzzReadFile file;
    file.bytes = data + 2;
    file.length = length;
    FileHandle handle;
    handle.GetEntry().BindIoHandler(&file);
    LightingFileReader reader(handle);
    // A read never copies more than the file holds, or a window's worth.
    std::vector<uint8_t> destination(std::max<size_t>(length, 4096) + 16);
    uint64_t position = 0;
    bool good = true;
    for (size_t at = 2 + length; at + 5 <= size; at += 5)
    {
        uint32_t value;
        std::memcpy(&value, data + at + 1, 4);
        if ((data[at] & 1) == 0)
        {
            position = value % (length + 4096);
            FUZZ_CHECK(reader.Seek(position));
            continue;
        }
        const uint32_t elementSize = kFileReaderElementSizes[value & 7];
        const uint32_t count = value >> 8;
        const uint64_t bytes = uint64_t(elementSize) * count;
        uint32_t expected = 0;
        uint64_t copied = 0;
        if (bytes > UINT32_MAX)
            good = false;
        else if (bytes != 0)
        {
            copied = position < length ? std::min<uint64_t>(bytes, length - position) : 0;
            expected = uint32_t(copied / elementSize);
            if (copied == bytes)
                position += bytes;
            else
                good = false;
        }
        const uint64_t from = reader.Tell();
        FUZZ_CHECK(reader.Read(destination.data(), elementSize, count) == expected);
        FUZZ_CHECK(copied == 0 || std::memcmp(destination.data(), data + 2 + from, copied) == 0);
        FUZZ_CHECK(reader.Tell() == position);
        FUZZ_CHECK(reader.IsGood() == good);
    }
    return 0;
}
