#pragma once

#include <cstdint>

class SceneObject;

// An upload still in flight: the device's upload command and the sequence it had
// when the texture was queued.
struct PendingTextureUpload
{
    void* command;
    uint32_t sequence;
};

// The asynchronous texture-upload queue. No device uploads asynchronously yet, so
// no object ever has an upload in flight.
class TextureUploadQueue
{
public:
    // Hands the current quality level's upload settings to the device.
    void ApplyQualitySettings() {}
    // {null, 0} for an object without an upload in flight.
    PendingTextureUpload GetPendingUpload(SceneObject* object) const;
    // The command moved past the recorded sequence.
    static bool IsDone(const PendingTextureUpload& upload);
};

TextureUploadQueue* GetTextureUploadQueue();

// The command record an upload sequence lives in: its first word.
struct TextureUploadCommand
{
    uint32_t sequence;
};
