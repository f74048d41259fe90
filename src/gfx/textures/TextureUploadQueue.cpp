/*
 * Tells whether an upload is still in flight: a null command counts as done, and so does a command
 * whose sequence differs from the recorded one.
 */
#include "gfx/textures/TextureUploadQueue.h"

PendingTextureUpload TextureUploadQueue::GetPendingUpload(SceneObject* object) const
{
    (void)object;
    return PendingTextureUpload{nullptr, 0};
}

bool TextureUploadQueue::IsDone(const PendingTextureUpload& upload)
{
    if (!upload.command)
        return true;
    return static_cast<const TextureUploadCommand*>(upload.command)->sequence != upload.sequence;
}

TextureUploadQueue* GetTextureUploadQueue()
{
    static TextureUploadQueue queue;
    return &queue;
}
