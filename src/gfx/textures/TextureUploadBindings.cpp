#include "gfx/textures/TextureUploadBindings.h"

#include "core/threads/StartupCallbackTable.h"
#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/CubeMapTexture.h"
#include "gfx/textures/SparseTexture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/TextureCopy.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/VolumeTexture.h"
#include "object/RegisterAllTypes.h"

#include <algorithm>

namespace {

// The queue hands back the texture object it was given with the request.
bool GetCpuImage(void* object, TextureCpuImage& image)
{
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

void InstallTextureClassBindings()
{
    // A class that registers itself, hooks included, at its row's place.
    static const CoreClassBinding texture = {Texture::GetClassTypeInfo(), nullptr, 0, nullptr, nullptr, nullptr,
                                             &RegisterTextureClass};
    static const CoreClassBinding texture2D = {Texture2D::GetClassTypeInfo(), nullptr, 0, nullptr, nullptr,
                                               nullptr, &RegisterTexture2DClass};
    static const CoreClassBinding cubemap = {CubeMapTexture::GetClassTypeInfo(), nullptr, 0, nullptr, nullptr,
                                             nullptr, &RegisterCubeMapTextureClass};
    static const CoreClassBinding cubemapArray = {CubeMapArrayTexture::GetClassTypeInfo(), nullptr, 0, nullptr,
                                                  nullptr, nullptr, &RegisterCubeMapArrayTextureClass};
    static const CoreClassBinding textureArray = {TextureArray::GetClassTypeInfo(), nullptr, 0, nullptr, nullptr,
                                                  nullptr, &RegisterTextureArrayClass};
    static const CoreClassBinding volume = {VolumeTexture::GetClassTypeInfo(), nullptr, 0, nullptr, nullptr, nullptr,
                                            &RegisterVolumeTextureClass};
    static const CoreClassBinding sparse = {SparseTexture::GetClassTypeInfo(), nullptr, 0, nullptr, nullptr, nullptr,
                                            &RegisterSparseTextureClass};
    SetLateCoreClassBinding(kTextureClassId, &texture);
    SetLateCoreClassBinding(kTexture2DClassId, &texture2D);
    SetLateCoreClassBinding(kCubemapClassId, &cubemap);
    SetLateCoreClassBinding(kCubemapArrayClassId, &cubemapArray);
    SetLateCoreClassBinding(kTextureArrayClassId, &textureArray);
    SetLateCoreClassBinding(kVolumeTextureClassId, &volume);
    SetLateCoreClassBinding(kSparseTextureClassId, &sparse);
}

namespace {

void BindTextureClassesAtStartup(void*)
{
    InstallTextureClassBindings();
    InstallTextureUploadBindings();
}

const StartupCallbackRegistrar s_TextureClassRows(BindTextureClassesAtStartup, nullptr, 0, nullptr);

} // namespace
