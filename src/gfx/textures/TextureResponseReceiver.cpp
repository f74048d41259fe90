/*
 * Turns a finished download into a texture. OnCompleted decodes the body, has the texture finished
 * by a queued job or directly, publishes the pointer and only then lets the base class complete.
 * TryGetTexture hands that pointer out once the receiver is done.
 */
#include "gfx/textures/TextureResponseReceiver.h"

#include "app/GlobalJobQueue.h"
#include "core/sync/Semaphore.h"
#include "gfx/textures/Texture2D.h"

namespace
{

struct TextureFinishJob
{
    Texture2D* texture;
    Semaphore done;
};

void RunTextureFinishJob(void* data)
{
    TextureFinishJob* job = static_cast<TextureFinishJob*>(data);
    FinishTextureFromImage(*job->texture);
    job->done.Signal();
}

} // namespace

void TextureResponseReceiver::OnCompleted()
{
    // A body without bytes leaves the handler never done.
    if (!m_Texture.load(std::memory_order_acquire))
    {
        if (GetDataLength() == 0)
            return;
        Texture2D* texture = CreateTextureFromDecodedImage(GetData(), GetDataLength(), m_MakeNonReadable);
        if (texture)
        {
            // The job lives on this stack frame, so the Wait below must not be skipped: the queued
            // function still reads the job through its pointer. Without a running queue or a
            // created semaphore, the texture is finished on this thread instead.
            TextureFinishJob job{texture, {}};
            JobQueue* queue = IsJobQueueRunning() ? GetJobQueue() : nullptr;
            if (queue && job.done.Create())
            {
                queue->ScheduleUnwaited(&RunTextureFinishJob, &job);
                job.done.Wait();
            }
            else
            {
                FinishTextureFromImage(*texture);
            }
            m_Texture.store(texture, std::memory_order_release);
        }
    }
    ResponseReceiver::OnCompleted();
}

bool TextureResponseReceiver::TryGetTexture(Texture2D*& texture) const
{
    texture = nullptr;
    if (!IsDone())
        return false;
    texture = m_Texture.load(std::memory_order_acquire);
    return true;
}
