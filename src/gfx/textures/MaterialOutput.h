#pragma once

#include "object/types/SceneObject.h"

#include <cstdint>

// What a generated material knows of one of its outputs; the texture that
// shows the output stores its own copy. Entry i of a material's outputs
// belongs to element i of its output texture ids.
struct MaterialOutput
{
    InstanceId textureId = 0;
    uint32_t outputUid = 0;
    uint32_t deviceFlags = 0;
    uint32_t alphaSourceUid = 0;
    uint32_t packageOutputId = 0;
    int32_t effectiveFormat = 0;
    int32_t formatSetting = 0;
    uint8_t alphaChannel = 1;
    uint8_t remapSwitch = 0;
    int32_t linkerOption = 0;
    // Low half: the id in the linked generator binary; high half: in the package.
    uint64_t outputIdentifier = 0;
    uint64_t alphaSourceIdentifier = 0;
    int32_t uploadState = 0;
    uint8_t alive = 0;
    int32_t usageSnapshot = 0;

    // The entry the texture describes, or a fresh one without a texture.
    static void TakeFromTexture(MaterialOutput& entry, SceneObject* texture);
    static void SetCurrentId(MaterialOutput& entry, uint32_t value)
    {
        entry.outputIdentifier = (entry.outputIdentifier & 0xFFFFFFFF00000000ull) | value;
    }
};
