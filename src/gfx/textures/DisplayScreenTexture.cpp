/*
 * Builds a texture object in tagged memory, and keeps its texel size in step with its width and
 * height whenever SetSize changes them.
 */
#include "gfx/textures/DisplayScreenTexture.h"

#include "resources/objects/ComponentCreation.h"
#include "core/memory/Allocation.h"

#include <new>

void DisplayScreenTexture::SetSize(int32_t width, int32_t height)
{
    m_Width = width;
    m_Height = height;
    // A width of 1920 gives kUnitTexelSize / 1920; the test for 0 avoids a division by zero.
    m_TexelSize[0] = width != 0 ? kUnitTexelSize / float(width) : kUnitTexelSize;
    m_TexelSize[1] = height != 0 ? kUnitTexelSize / float(height) : kUnitTexelSize;
}

DisplayScreenTexture* CreateDisplayScreenTexture()
{
    void* memory = AllocateTaggedWithFlags(uint32_t(sizeof(DisplayScreenTexture)), 16, kDisplayScreenTextureCategory,
                                           kAllocateNullOnFailure, __FILE__, __LINE__);
    // Tested before construction, because placement new must not be given a null pointer.
    if (!memory)
        return nullptr;
    auto* texture = new (memory) DisplayScreenTexture(kDisplayScreenTextureCategory, 0);
    RegisterNewObject(texture);
    texture->Reset();
    texture->WakeAfterLoad(kMadeInCodeWakeMode);
    return texture;
}
