#include "procedural/GenerationManager.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "images/Image.h"
#include "images/TextureFormat.h"

#include <cstring>
#include <limits>
#include <string>

namespace generation_images
{

struct RequestLayout
{
    TextureFormat decodedFormat = kTexFormatNone;
    uint32_t bytesPerPixel = 0;
    bool luminance = false;
    bool wide = false;
};

// False for a code the generator may not ask for.
bool DecodeRequestCode(uint8_t code, RequestLayout& layout)
{
    switch (code & ~16u)
    {
    case 0: layout = {kTexFormatR8G8B8A8, 4, false, false}; break;
    case 8: layout = {kTexFormatR8G8B8, 3, false, false}; break;
    case 12: layout = {kTexFormatR8G8B8, 1, true, false}; break;
    default: return false;
    }
    if (code & 16u)
    {
        layout.wide = true;
        layout.bytesPerPixel *= 2;
    }
    return true;
}

// The image record the generator reads from the start of the binding's bytes.
void PointImageRecord(ImageInputBinding& binding, uint8_t* pixels)
{
    GeneratedImage record;
    std::memcpy(&record, binding.generatorImage, sizeof(record));
    record.pixels = pixels;
    std::memcpy(binding.generatorImage, &record, sizeof(record));
}

} // namespace generation_images

using namespace generation_images;

void ConvertBindingPixels(ImageInputBinding& binding, bool luminance, bool wide, uint32_t wideBytesPerPixel)
{
    Image* decoded = binding.decoded;
    if (!decoded || !decoded->HasData())
        return;
    const int32_t width = decoded->GetWidth();
    const int32_t height = decoded->GetHeight();
    if (luminance && wide)
    {
        auto* out = reinterpret_cast<uint16_t*>(binding.wide);
        for (int32_t y = 0; y < height; ++y)
        {
            const uint8_t* row = decoded->GetRowPtr(y);
            for (int32_t x = 0; x < width; ++x, row += 3)
                *out++ = uint16_t(((uint32_t(row[0]) + row[1] + row[2]) * 256u) / 3u);
        }
    }
    else if (luminance)
    {
        Image* grey = NewTaggedWithFlags<Image>(kProceduralRecordCategory, kAllocateNullOnFailure, width, height, kTexFormatA8);
        if (!grey || !grey->HasData())
        {
            DeleteTagged(grey, kProceduralRecordCategory);
            return;
        }
        for (int32_t y = 0; y < height; ++y)
        {
            const uint8_t* row = decoded->GetRowPtr(y);
            uint8_t* out = grey->GetRowPtr(y);
            for (int32_t x = 0; x < width; ++x, row += 3)
                out[x] = uint8_t((uint32_t(row[0]) + row[1] + row[2]) / 3u);
        }
        binding.ReleaseDecoded();
        binding.decoded = grey;
        PointImageRecord(binding, grey->GetImageData());
    }
    else if (wide)
    {
        const uint32_t channels = (wideBytesPerPixel - 1) / 2 + 1;
        auto* out = reinterpret_cast<uint16_t*>(binding.wide);
        for (int32_t y = 0; y < height; ++y)
        {
            const uint8_t* row = decoded->GetRowPtr(y);
            for (uint32_t i = 0; i < uint32_t(width) * channels; ++i)
                *out++ = uint16_t(row[i] * 257u);
        }
    }
}

void GenerationManager::HandleImageInputRequest(GeneratedMaterialData& record, uint32_t inputIndex,
                                                const uint8_t* request)
{
    const MaterialInput* input = nullptr;
    uint32_t position = 0;
    for (const MaterialInput& candidate : record.inputs)
    {
        if (candidate.inputIndex == inputIndex)
        {
            input = &candidate;
            break;
        }
        if (candidate.valueType == kInputValueImage)
            ++position;
    }
    if (!input || position >= record.imageBindings.size())
    {
        PostError("the generator asked for an image input the material does not have", record.ownerId, 0);
        return;
    }
    ImageInputBinding& binding = record.imageBindings[position];
    int32_t width = 0;
    int32_t height = 0;
    std::memcpy(&width, request + kImageRequestWidth, sizeof(width));
    std::memcpy(&height, request + kImageRequestHeight, sizeof(height));
    const uint8_t code = request[kImageRequestCode];
    RequestLayout layout;
    if (!DecodeRequestCode(code, layout))
    {
        const std::string message = "The procedural generator asked for image input '" +
                                    std::string(input->identifier.c_str()) + "' in the unsupported layout " +
                                    std::to_string(code);
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, nullptr, record.ownerId);
        return;
    }
    // The image record holds 16-bit sides, and the generator's pixels are
    // sized in 32 bits: anything else would be cut short.
    if (width <= 0 || height <= 0 || width > kImageRequestMaxSide || height > kImageRequestMaxSide ||
        uint64_t(width) * uint64_t(height) * layout.bytesPerPixel > std::numeric_limits<uint32_t>::max())
    {
        PostError("the generator asked for an image input of an impossible size", record.ownerId, 0);
        return;
    }

    // A request whose wide pixels could not be had is made again, not reused.
    const bool reuse = binding.decoded && binding.requestWidth == width && binding.requestHeight == height &&
                       binding.requestCode == code && binding.decoded->GetFormat() == layout.decodedFormat &&
                       (!layout.wide || binding.wide);
    if (!reuse)
    {
        std::memcpy(binding.generatorImage, request, kGeneratorImageRequestBytes);
        binding.requestWidth = width;
        binding.requestHeight = height;
        binding.requestCode = code;
        GeneratedImage image;
        image.width = uint16_t(width);
        image.height = uint16_t(height);
        image.format = code;
        image.extra = 0;
        image.mipCount = request[kImageRequestExtra];
        std::memcpy(binding.generatorImage, &image, sizeof(image));
        if (!binding.decoded)
            binding.decoded = NewTaggedWithFlags<Image>(kProceduralRecordCategory, kAllocateNullOnFailure);
        if (!binding.decoded)
        {
            PostError("no memory for an image input", record.ownerId, 0);
            return;
        }
        binding.decoded->Reformat(width, height, layout.decodedFormat, true);
        binding.ReleaseWide();
        if (layout.wide)
        {
            binding.wide = static_cast<uint8_t*>(AllocateTaggedWithFlags(
                uint32_t(width) * uint32_t(height) * layout.bytesPerPixel, 16, kProceduralRecordCategory,
                kAllocateNullOnFailure, __FILE__, __LINE__));
            if (!binding.wide)
            {
                PostError("no memory for the wide pixels of an image input", record.ownerId, 0);
                return;
            }
            PointImageRecord(binding, binding.wide);
        }
        else
            PointImageRecord(binding, binding.decoded->GetImageData());
    }

    if (binding.textureId != 0)
    {
        RequestImageRead(record.ownerId, binding.textureId, *binding.decoded);
        ConvertBindingPixels(binding, layout.luminance, layout.wide, layout.bytesPerPixel);
    }
    else
    {
        Image& decoded = *binding.decoded;
        for (int32_t y = 0; y < decoded.GetHeight(); ++y)
            std::memset(decoded.GetRowPtr(y), 0, size_t(decoded.GetRowBytes()));
        if (binding.wide)
            std::memset(binding.wide, 0, size_t(width) * size_t(height) * layout.bytesPerPixel);
    }
    PostRegisterImageUser(record.generatorHandle ? record.generatorHandle->handle : 0, record.ownerId);
}
