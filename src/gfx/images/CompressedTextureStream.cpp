#include "gfx/images/CompressedTextureStream.h"

#include "core/log/LogMessage.h"

// The stream decoder itself is not written yet: every stream is refused with an error, so a
// texture of these formats fails its upload instead of sending undecoded bytes to the device.
void* DecompressTextureStream(const void*, uint32_t&, TextureFormat&, int32_t, int32_t, int32_t, int32_t,
                              MemoryCategory)
{
    LogMessage("Compressed texture streams cannot be decoded by this player", 0, __FILE__, __LINE__, 1);
    return nullptr;
}

void* TranscodeSupercompressed(const void* data, uint32_t& size, TextureFormat& format, int32_t mipCount,
                               int32_t width, int32_t height, int32_t imageCount, MemoryCategory category)
{
    return DecompressTextureStream(data, size, format, mipCount, width, height, imageCount, category);
}
