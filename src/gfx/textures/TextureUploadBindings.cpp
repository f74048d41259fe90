/*
 * Connects the texture classes to the upload queue by filling four function pointers in its
 * service table. A registrar object with static lifetime records the start-up callback that does
 * this. The queue passes texture objects as untyped pointers or scene objects, and each function
 * here works out the class before it reads pixels, stream size or pending upload.
 */
#include "gfx/textures/TextureUploadBindings.h"

#include "core/threads/StartupCallbackTable.h"
#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/CubeMapTexture.h"
#include "gfx/textures/SparseTexture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/TextureCopy.h"
#include "gfx/textures/VolumeTexture.h"
#include "resources/upload/TextureUploadQueue.h"

#include <algorithm>

namespace {

// The queue hands back the texture object it was given with the request.
bool GetCpuImage(void* object, TextureCpuImage& image)
{
    // The result is reset first, so a call that returns false leaves a default image and not the
    // values of an earlier one.
    image = TextureCpuImage();
    auto* sceneObject = static_cast<SceneObject*>(object);
    if (!sceneObject)
        return false;
    if (Texture2D* texture = AsTexture2D(sceneObject))
    {
        TexturePixelStorage* storage = texture->GetPixelStorage();
        if (!storage || !storage->HasBytes() || storage->imageBytes <= 0)
            return false;
        image.data = storage->GetBytes();
        // The size covers all images while faceBytes covers one: 6 images of 1024 bytes give 6144
        // and 1024. A negative image count is taken as 0.
        image.size = uint32_t(uint64_t(storage->imageBytes) * uint64_t(std::max(storage->imageCount, 0)));
        image.faceBytes = uint32_t(storage->imageBytes);
        image.format = storage->format;
        return true;
    }
    if (sceneObject->IsDerivedFrom(CubeMapArrayTexture::GetClassTypeInfo()))
    {
        auto* texture = static_cast<CubeMapArrayTexture*>(sceneObject);
        if (!texture->GetPixelData() || texture->GetFaceBytes() <= 0)
            return false;
        // The texture only exposes its pixels as const, but the image needs a writable pointer
        // because software conversion writes into this copy.
        image.data = const_cast<uint8_t*>(texture->GetPixelData());
        image.size = texture->GetDataSize();
        image.faceBytes = uint32_t(texture->GetFaceBytes());
        image.format = texture->GetTextureFormat();
        return true;
    }
    return false;
}

// A 2D texture reads one block of pixels from its file.
void GetUploadSizes(SceneObject* object, uint32_t& first, uint32_t& second)
{
    first = second = 0;
    if (const Texture2D* texture = AsTexture2D(object))
        first = texture->GetStreamData().size;
}

PendingTextureUpload GetPendingUpload(SceneObject* object)
{
    if (const Texture2D* texture = AsTexture2D(object))
        return texture->GetPendingUpload();
    // A null command reads as finished in TextureUploadQueue::IsDone, so other classes never
    // appear to be waiting for an upload.
    return PendingTextureUpload{nullptr, 0};
}

} // namespace

void InstallTextureUploadBindings()
{
    TextureUploadServices& services = GetTextureUploadServices();
    services.getCpuImage = &GetCpuImage;
    services.getUploadSizes = &GetUploadSizes;
    services.getPendingUpload = &GetPendingUpload;
    services.buildDeviceCopies = &BuildDeviceCopiesOfStagedPixels;
}

namespace {

void InstallTextureServicesAtStartup(void*)
{
    InstallTextureUploadBindings();
}

const StartupCallbackRegistrar s_TextureServices(InstallTextureServicesAtStartup, nullptr, 0, nullptr);

} // namespace
