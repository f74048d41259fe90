/*
 * Allocates and frees the plain records that tell the runtime where to write an output. A
 * descriptor is made first and then handed to a target, which owns it until ReleaseOutputTarget
 * frees both.
 */
#include "lighting/integration/LightingOutputTargets.h"

#include "lighting/runtime/base/LightingRuntimeAllocator.h"

namespace lighting_output_targets
{
constexpr const char* kDescriptorLabel = "LightingOutputDescriptor";
constexpr const char* kTargetLabel = "LightingOutputTarget";
constexpr uint32_t kOutputRecordAlignment = 4;
} // namespace lighting_output_targets

// The block arrives uninitialised, and the assignment fills each field. The pixel pointer is only
// stored, so the pixels must outlive the descriptor.
LightingOutputDescriptor* CreateOutputDescriptor(int32_t kind, int32_t rowBytes, void* pixels, int32_t width,
                                                 int32_t height, int32_t colorSpace, int32_t encoding,
                                                 int32_t index)
{
    void* block = LightingRuntimeAllocate(uint32_t(sizeof(LightingOutputDescriptor)),
                                          lighting_output_targets::kOutputRecordAlignment, __FILE__, __LINE__,
                                          lighting_output_targets::kDescriptorLabel);
    if (!block)
        return nullptr;
    auto* descriptor = static_cast<LightingOutputDescriptor*>(block);
    *descriptor = LightingOutputDescriptor{kind, rowBytes, width, height, pixels, colorSpace, encoding, index};
    return descriptor;
}

// Takes the descriptor over even when it fails: after a null result the caller must neither use
// nor free it.
LightingOutputTarget* CreateOutputTarget(LightingOutputDescriptor* descriptor)
{
    if (!descriptor)
        return nullptr;
    void* block = LightingRuntimeAllocate(uint32_t(sizeof(LightingOutputTarget)),
                                          lighting_output_targets::kOutputRecordAlignment, __FILE__, __LINE__,
                                          lighting_output_targets::kTargetLabel);
    if (!block)
    {
        LightingRuntimeFree(descriptor, __FILE__, __LINE__, lighting_output_targets::kDescriptorLabel);
        return nullptr;
    }
    auto* target = static_cast<LightingOutputTarget*>(block);
    target->descriptor = descriptor;
    return target;
}

void ReleaseOutputTarget(LightingOutputTarget* target)
{
    if (!target)
        return;
    // Freed before the target because its address is read from the target. The pixels it points to
    // are left alone.
    LightingRuntimeFree(target->descriptor, __FILE__, __LINE__, lighting_output_targets::kDescriptorLabel);
    LightingRuntimeFree(target, __FILE__, __LINE__, lighting_output_targets::kTargetLabel);
}
