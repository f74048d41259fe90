/*
 * Puts pixels on the device for one output of a generated material, from a one-pixel placeholder,
 * a stored image or an image the generator delivered. Waking chooses between the first two, and a
 * generated image later replaces what is there. m_Output.deviceFlags records whether a device
 * texture exists and m_Output.uploadState which source filled it, so code that overwrites m_Output
 * as a whole must put both back. Kept pixels are the source of a stored upload and also what
 * ReadPixels copies from. The owning material is reached through hooks; without them no output
 * counts as readable and no rebinding takes place.
 */
#include "gfx/textures/GeneratedTexture.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "images/Image.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

GANNET_DEFINE_TRANSFER_ENTRIES(GeneratedTexture)

namespace generated_texture
{

// Both pointers are null until SetGeneratedTextureOwnerHooks runs, so they are tested before being
// called.
GeneratedTextureOwnerHooks g_OwnerHooks;

constexpr uint8_t kPlaceholderPixel[4] = {0xff, 0x00, 0x00, 0xff};

const char* OwnerName(const SceneObject* owner)
{
    return owner ? owner->GetName() : "";
}

bool IsPowerOfTwoSide(int32_t side)
{
    // 256 passes and 100 does not. The sign test has to come first: the lowest int32_t becomes
    // 0x80000000 as unsigned, which has a single bit set and would pass.
    return side > 0 && std::has_single_bit(uint32_t(side));
}

} // namespace generated_texture

using namespace generated_texture;

void SetGeneratedTextureOwnerHooks(const GeneratedTextureOwnerHooks& hooks)
{
    // The whole set is replaced, so a hook left null in the new set is switched off.
    g_OwnerHooks = hooks;
}

GeneratedTexture::GeneratedTexture(MemoryCategory category, int32_t creationMode)
    : Texture(category, creationMode), m_KeptPixels(kGeneratedTexturePixelsCategory)
{
}

GeneratedTexture::~GeneratedTexture()
{
    m_KeptPixels.Free();
    // As the other texture classes: the id map must not keep a freed texture.
    ReleaseDeviceResources();
}

void GeneratedTexture::Register()
{
    RegisterGeneratedTextureClass();
}

void RegisterGeneratedTextureClass()
{
    RegisterClass<GeneratedTexture>({kGeneratedTextureClassId, "GeneratedTexture"});
}

// Translates the generator's own format codes, for example 17 to BC3. An unknown code is logged
// and treated as 8-bit RGBA, so the caller always gets a format it can compute sizes with.
TextureFormat GeneratedTexture::MapGeneratorFormat(int32_t code)
{
    switch (code)
    {
    case 0: return kTexFormatR8G8B8A8;
    case 1: return kTexFormatBC1;
    case 7: return kTexFormatPVRTC4RGBA;
    case 11: return kTexFormatCompressed34;
    case 17: return kTexFormatBC3;
    default:
    {
        const std::string message = "The generator delivered an image in the unknown format " + std::to_string(code);
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1);
        return kTexFormatR8G8B8A8;
    }
    }
}

int32_t GeneratedTexture::GetDeviceWidth() const
{
    // The two infos can differ: pixels just loaded are described by m_StoredInfo before any upload
    // has brought m_UploadedInfo into line.
    return !m_KeptPixels.empty() ? m_StoredInfo.width : m_UploadedInfo.width;
}

int32_t GeneratedTexture::GetDeviceHeight() const
{
    return !m_KeptPixels.empty() ? m_StoredInfo.height : m_UploadedInfo.height;
}

bool GeneratedTexture::OwnerWantsReadable() const
{
    // False without an owner or without the hook, in which case UploadGeneratedImage keeps no
    // pixels.
    return m_Owner && g_OwnerHooks.wantsReadableOutputs && g_OwnerHooks.wantsReadableOutputs(*m_Owner);
}

void GeneratedTexture::AttachOwner(SceneObject* material)
{
    if (!m_Owner)
        m_Owner = material;
}

void GeneratedTexture::AttachOwner(SceneObject& texture, InstanceId material)
{
    // The type test makes the cast below valid; an object of another class is left alone.
    if (!texture.IsDerivedFrom(GeneratedTexture::GetClassTypeInfo()))
        return;
    static_cast<GeneratedTexture&>(texture).AttachOwner(ObjectRef::Get(material));
}

GeneratedTexture* GeneratedTexture::FromEntry(const MaterialOutput& entry)
{
    SceneObject* object = entry.textureId != 0 ? ObjectRef::Get(entry.textureId) : nullptr;
    return object && object->IsDerivedFrom(GeneratedTexture::GetClassTypeInfo()) ? static_cast<GeneratedTexture*>(object)
                                                                                 : nullptr;
}

// ---- device uploads ----------------------------------------------------------------------------------

void GeneratedTexture::DeleteDeviceTexture()
{
    // The flag makes repeated calls harmless: only the first after an upload reaches the device.
    if (!(m_Output.deviceFlags & kOutputDeviceTexture))
        return;
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        device->DeleteTexture(m_TextureId);
    // Cleared even without a device, so the texture then counts as not uploaded. The texture id
    // itself stays, and the next upload uses it again.
    m_Output.deviceFlags &= ~kOutputDeviceTexture;
    m_Output.uploadState = kUploadNone;
}

// Runs after each upload. It leaves uploadState alone, because only the caller knows which source
// it used; each caller sets the state itself.
void GeneratedTexture::FinishUpload()
{
    TextureIdMapAdd(m_TextureId, this);
    m_Output.deviceFlags |= kOutputDeviceTexture;
}

void GeneratedTexture::UploadPlaceholder()
{
    // Comes before the device test, so without a device the state ends at kUploadNone and a later
    // wake can try again.
    DeleteDeviceTexture();
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return;
    TextureUploadParameters parameters = {};
    parameters.format = kTexFormatA8R8G8B8;
    parameters.width = 1;
    parameters.height = 1;
    parameters.depth = 1;
    parameters.mipCount = 1;
    parameters.uploadFlags = 1;
    parameters.dataSize = sizeof(kPlaceholderPixel);
    parameters.colorSpace = 0;
    parameters.usage = m_UsageMode;
    device->UploadTexture2D(m_TextureId, parameters, kPlaceholderPixel);
    FinishUpload();
    m_Output.uploadState = kUploadPlaceholder;
    m_Sampler.Apply(m_TextureId, GetDimension(), false, 0, GetSamplerExtra(), false);
}

void GeneratedTexture::UploadStoredImage()
{
    const GeneratedImageInfo& info = m_StoredInfo;
    // Kept pixels shorter than the stored chain (a generated image keeps only
    // its top level) upload the levels they hold; the device builds the rest.
    // Bytes that hold not even the top level are dropped.
    const uint64_t top = CalculateMipLevelsByteSize64(info.width, info.height, info.format, 1);
    // The top level is the least that can be shown. For a 4x4 image in 8-bit RGBA that is 64
    // bytes, so 60 kept bytes end here with the placeholder.
    if (top == 0 || m_KeptPixels.size() < top)
    {
        const std::string message = "The stored image of the generated texture '" + std::string(GetName()) +
                                    "' holds fewer bytes than its size needs; it shows the placeholder";
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, this, GetInstanceId());
        m_KeptPixels.ResizeUninitialized(0);
        // A width of 0 marks that there is no stored image, which stops WakeAfterLoad and
        // RestoreDeviceTexture from trying these bytes again.
        m_StoredInfo = GeneratedImageInfo();
        UploadPlaceholder();
        return;
    }
    // Drops levels from the small end until the rest fits. A 4x4 image in 8-bit RGBA with 3 levels
    // needs 64 + 16 + 4 = 84 bytes; with 64 kept, 3 levels and then 2 levels (80 bytes) are too
    // many, and 1 is uploaded.
    int32_t levels = std::max(1, info.mipCount);
    while (levels > 1 && CalculateMipLevelsByteSize64(info.width, info.height, info.format, levels) > m_KeptPixels.size())
        --levels;
    DeleteDeviceTexture();
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    // Returns with the kept pixels untouched, so the image can still be uploaded once there is a
    // device.
    if (!device)
        return;
    m_TexelSize[0] = kUnitTexelSize / float(info.width);
    m_TexelSize[1] = kUnitTexelSize / float(info.height);
    const int32_t colorSpace = GetDeviceColorSpace();
    UploadTextureImage(m_TextureId, m_KeptPixels.data(), uint32_t(m_KeptPixels.size()), info.width, info.height,
                       levels, info.format, 0, m_UsageMode, colorSpace, GetGlobalMipLimit(), *device);
    FinishUpload();
    m_Output.uploadState = kUploadStored;
    // The mip argument follows the stored count rather than the reduced level count, as the chain
    // is meant to be complete on the device.
    m_Sampler.Apply(m_TextureId, GetDimension(), info.mipCount != 1, colorSpace, GetSamplerExtra(),
                    !IsPowerOfTwoSide(info.width) || !IsPowerOfTwoSide(info.height));
    // Must come before the pixels are emptied: from then on GetDeviceWidth and GetDeviceHeight
    // answer from m_UploadedInfo. m_StoredInfo keeps its size, which tells RestoreDeviceTexture
    // that there is an image to reload.
    m_UploadedInfo = m_StoredInfo;
    m_KeptPixels.ResizeUninitialized(0);
}

void GeneratedTexture::UploadGeneratedImage(GeneratedImage& image)
{
    // Resolved before the shape and the byte size are computed, since both depend on the real
    // count; a 256x256 image gets 9 levels.
    if (image.mipCount == 0)
        image.mipCount = uint8_t(CalculateMipCount(image.width, image.height, 1));
    const TextureFormat format = MapGeneratorFormat(image.format);
    const GeneratedImageInfo shape{image.width, image.height, image.mipCount, format};
    // The device texture is reused only when the last generated image had the same size, mip count
    // and format. A placeholder or stored image is always deleted first, because
    // m_HasGeneratedImage is still false then, and ClearGenerated forces the same.
    if ((!m_HasGeneratedImage || !(shape == m_UploadedInfo)) && (m_Output.deviceFlags & kOutputDeviceTexture))
        DeleteDeviceTexture();
    const uint32_t bytes = uint32_t(CalculateMipLevelsByteSize64(image.width, image.height, format, image.mipCount));
    // An empty image keeps the previous texel size instead of dividing by zero.
    if (image.width > 0 && image.height > 0)
    {
        m_TexelSize[0] = kUnitTexelSize / float(image.width);
        m_TexelSize[1] = kUnitTexelSize / float(image.height);
    }
    const int32_t colorSpace = GetDeviceColorSpace();
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return;
    UploadTextureImage(m_TextureId, image.pixels, bytes, image.width, image.height, image.mipCount, format, 0,
                       m_UsageMode, colorSpace, GetGlobalMipLimit(), *device);
    FinishUpload();
    m_UploadedInfo = shape;
    m_HasGeneratedImage = image.width != 0;
    // Only the two uncompressed formats are kept, as the copy counts 4 bytes per pixel and
    // ReadPixels accepts no others.
    if (OwnerWantsReadable() && (format == kTexFormatR8G8B8A8 || format == kTexFormatA8R8G8B8) && image.pixels)
    {
        // Only level 0 is copied: 64x64 keeps 16384 bytes. The sides are widened before
        // multiplying so the product is not formed in 32-bit int.
        const size_t topBytes = size_t(image.width) * size_t(image.height) * 4;
        if (m_KeptPixels.ResizeUninitialized(uint32_t(topBytes)))
        {
            std::memcpy(m_KeptPixels.data(), image.pixels, topBytes);
            // The recorded shape still names the full mip count although one level is held;
            // UploadStoredImage lowers the count to what fits. If the resize fails, the old info
            // stays.
            m_StoredInfo = shape;
        }
    }
    // Set on a clone by CloneForMaterial, so its owner's properties are moved over once the first
    // generated image is on the device, not while it shows the placeholder.
    if (m_Output.deviceFlags & kOutputRebindPending)
        RebindMaterialTextures();
    m_Sampler.Apply(m_TextureId, GetDimension(), image.mipCount != 1, colorSpace, GetSamplerExtra(),
                    !IsPowerOfTwoSide(image.width) || !IsPowerOfTwoSide(image.height));
    m_Output.uploadState = kUploadGenerated;
}

void GeneratedTexture::RestoreDeviceTexture()
{
    // No image was ever stored or kept, so there is nothing to restore from.
    if (m_StoredInfo.width == 0)
        return;
    if (!m_KeptPixels.empty())
    {
        UploadStoredImage();
        return;
    }
    // The pixels were given up after an earlier upload, so the object is read again from its
    // store.
    if (ObjectStore* store = GetObjectStore())
        store->ReloadObject(*this);
}

void GeneratedTexture::UnloadFromDevice()
{
    DeleteDeviceTexture();
}

void GeneratedTexture::ReleaseDeviceResources()
{
    // The device texture goes first because deleting it needs the id that the next call gives up.
    DeleteDeviceTexture();
    ReleaseTextureId();
}

void GeneratedTexture::RebindMaterialTextures()
{
    if (m_Owner && g_OwnerHooks.rebindTextures)
        g_OwnerHooks.rebindTextures(*m_Owner, m_SourceTextureId, *this);
    // Cleared even when there is no owner or hook, so a pending rebind is attempted once and not
    // repeated at each upload.
    m_Output.deviceFlags &= ~kOutputRebindPending;
}

// ---- the description ----------------------------------------------------------------------------------

void GeneratedTexture::SetMaterialOutput(const MaterialOutput& output)
{
    // These two fields describe this texture's own device copy, not the output. Taking them from
    // the caller could make DeleteDeviceTexture skip an existing texture or delete one that is not
    // there.
    const uint32_t deviceFlags = m_Output.deviceFlags;
    const int32_t uploadState = m_Output.uploadState;
    m_Output = output;
    m_Output.deviceFlags = deviceFlags;
    m_Output.uploadState = uploadState;
    // Worked out from this texture's state, whatever the incoming description says.
    m_Output.alive = m_HasGeneratedImage && m_UploadedInfo.width != 0;
}

void GeneratedTexture::UpdateEffectiveFormat()
{
    static constexpr TextureFormat kBySetting[4] = {kTexFormatBC3, kTexFormatR8G8B8A8, kTexFormatBC1,
                                                    kTexFormatR8G8B8A8};
    // Settings outside the table's range 0 to 3 fall back to entry 0, which keeps the index valid.
    const int32_t setting = m_Output.formatSetting >= 0 && m_Output.formatSetting <= 3 ? m_Output.formatSetting : 0;
    TextureFormat format = kBySetting[setting];
    // Setting 2 gives BC1, but with a usage snapshot of 3 or 4 the result is BC3. The test reads
    // the snapshot as it stood before this call, as it is refreshed last.
    if ((m_Output.usageSnapshot == 3 || m_Output.usageSnapshot == 4) && format == kTexFormatBC1)
        format = kTexFormatBC3;
    m_Output.effectiveFormat = format;
    m_Output.usageSnapshot = m_UsageMode;
}

void GeneratedTexture::ResolveAlphaSourceIds(MaterialOutput* outputs, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        MaterialOutput& entry = outputs[i];
        // Entries that name no source, or whose high half is already filled, are left as they are,
        // so running this twice changes nothing more.
        if (entry.alphaSourceUid == 0 || (entry.alphaSourceIdentifier >> 32) != 0)
            continue;
        for (uint32_t j = 0; j < count; ++j)
            if (outputs[j].outputUid == entry.alphaSourceUid)
            {
                // Only the high half comes from the source. An entry holding 0x3 whose source has
                // 0x0000000500000009 ends with 0x0000000500000003. The first entry with the uid
                // wins, and without a match the identifier stays unresolved.
                entry.alphaSourceIdentifier = (outputs[j].outputIdentifier & 0xFFFFFFFF00000000ull) |
                                              (entry.alphaSourceIdentifier & 0xFFFFFFFFull);
                break;
            }
    }
}

// ---- pixels ----------------------------------------------------------------------------------------------

bool GeneratedTexture::ReadPixels(const ImageRef& destination) const
{
    // Format setting 1 is required in every case; the readable hook is asked only when there is an
    // owner, so a texture without one passes on its setting alone.
    if (m_Output.formatSetting != 1 || (m_Owner && !OwnerWantsReadable()))
    {
        const std::string message = std::string("The outputs of the generated material '") + OwnerName(m_Owner) +
                                    "' are not readable: set them readable and uncompressed to read their pixels";
        LogMessage(message.c_str(), 0, __FILE__, __LINE__, 0x200, this, GetInstanceId());
        return false;
    }
    // Also the case after UploadStoredImage, which empties the pixels once they are on the device.
    if (m_KeptPixels.empty())
        return false;
    const TextureFormat format = m_StoredInfo.format;
    if (format != kTexFormatR8G8B8A8 && format != kTexFormatA8R8G8B8)
        return false;
    const int32_t width = m_StoredInfo.width;
    const int32_t height = m_StoredInfo.height;
    // Checks the source bytes and the destination's sides before any pointer is wrapped, so a
    // failed read writes nothing.
    if (size_t(width) * size_t(height) * 4 > m_KeptPixels.size() || destination.GetWidth() < width ||
        destination.GetHeight() < height)
        return false;
    // The cast is needed because ImageRef takes a mutable pointer; this one serves only as the
    // source of the copy.
    const ImageRef kept(width, height, GetTextureRowBytes(width, format), format,
                        const_cast<uint8_t*>(m_KeptPixels.data()));
    const ImageRef into(width, height, GetTextureRowBytes(width, kTexFormatR8G8B8A8), kTexFormatR8G8B8A8,
                        destination.GetImageData());
    into.CopyPixelsFrom(kept, 0);
    return true;
}

bool GeneratedTexture::ExtractImage(const ImageRef& destination, int32_t mode, bool, int32_t) const
{
    // ReadPixels writes 8-bit RGBA, so a destination in that format is filled directly and mode
    // plays no part.
    if (destination.GetFormat() == kTexFormatR8G8B8A8)
    {
        if (!destination.HasData())
            return false;
        if (ReadPixels(destination))
            return true;
        LogMessage("The pixels of a generated texture could not be read", 0, __FILE__, __LINE__, 1, this,
                   GetInstanceId());
        return false;
    }
    // Other formats go through an RGBA image of the stored size, and the final copy converts it.
    // The temporary is deleted on each path below.
    Image* temporary = NewTaggedWithFlags<Image>(kGeneratedTextureExtractCategory, kAllocateNullOnFailure,
                                                 m_StoredInfo.width, m_StoredInfo.height, kTexFormatR8G8B8A8);
    if (!temporary || !temporary->HasData())
    {
        DeleteTagged(temporary, kGeneratedTextureExtractCategory);
        return false;
    }
    const bool read = ReadPixels(*temporary);
    if (read)
        destination.CopyPixelsFrom(*temporary, mode);
    else
        LogMessage("The pixels of a generated texture could not be read", 0, __FILE__, __LINE__, 1, this,
                   GetInstanceId());
    DeleteTagged(temporary, kGeneratedTextureExtractCategory);
    return read;
}

// ---- waking and cloning ----------------------------------------------------------------------------------

void GeneratedTexture::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    m_Output.textureId = GetInstanceId();
    // With bit 2 set in mode the owner reference is not resolved here and m_Owner stays as it was.
    if (!(mode & 2))
        AttachOwner(ObjectRef::Get(m_OwnerReference));
    if (m_StoredInfo.width != 0 && !m_KeptPixels.empty())
    {
        // Only nothing or the placeholder is replaced; a stored or generated image already on the
        // device survives another wake.
        if (m_Output.uploadState < 2)
            UploadStoredImage();
    }
    else if (m_Output.uploadState == kUploadNone)
        UploadPlaceholder();
    UpdateEffectiveFormat();
}

// The clone takes the source's description and settings but not its pixels, so it shows a
// placeholder until an image is uploaded to it. A null source gives a default description, and a
// failed allocation gives null.
GeneratedTexture* GeneratedTexture::CloneForMaterial(GeneratedTexture* source, SceneObject* material)
{
    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(GeneratedTexture)), 16, kGeneratedTextureCloneCategory,
                                          kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!block)
        return nullptr;
    auto* clone = new (block) GeneratedTexture(kGeneratedTextureCloneCategory, 0);
    RegisterNewObject(clone);
    clone->Reset();
    clone->WakeAfterLoad(4);
    clone->m_OwnerReference = material ? material->GetInstanceId() : 0;
    clone->m_Owner = material;
    // Waking has just uploaded the placeholder, and these fields record it. TakeFromTexture
    // overwrites the whole entry with the source's, so they are saved here and put back after it.
    const uint32_t deviceFlags = clone->m_Output.deviceFlags;
    const int32_t uploadState = clone->m_Output.uploadState;
    MaterialOutput::TakeFromTexture(clone->m_Output, source);
    clone->m_Output.deviceFlags = deviceFlags;
    clone->m_Output.uploadState = uploadState;
    // The copied description carries the source's id; the clone must name itself.
    clone->m_Output.textureId = clone->GetInstanceId();
    if (source)
    {
        // Remembered for RebindMaterialTextures, which hands it to the owner's hook as the id to
        // replace.
        clone->m_SourceTextureId = source->GetTextureId();
        clone->SetName(source->GetName());
        clone->SetUsageMode(source->GetUsageMode());
        clone->SetColorSpace(source->GetColorSpace());
    }
    // With the placeholder uploaded the flags go from 0x2 to 0x6, and the first generated image
    // then triggers the rebind.
    clone->m_Output.deviceFlags = (clone->m_Output.deviceFlags | kOutputRebindPending) & ~kOutputClearedByClone;
    return clone;
}
