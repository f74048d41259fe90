#pragma once

#include "network/WebHandlers.h"

#include <atomic>

class Texture2D;

// A download handler that decodes its PNG or JPEG body into a new texture
// when the transfer completes. The texture is finished (registered, uploaded,
// woken) by a job on the job queue while the transfer's worker waits for it.
class TextureResponseReceiver final : public BufferResponseReceiver
{
public:
    // The creation flag is the negation of readable: an unreadable texture
    // keeps no pixels on the CPU side.
    explicit TextureResponseReceiver(bool readable) : m_MakeNonReadable(!readable) {}

    void OnCompleted() override;
    // False until the transfer is done (scripts then get an invalid-operation
    // error); then the texture, null when the body did not decode.
    bool TryGetTexture(Texture2D*& texture) const;
    bool GetMakeNonReadable() const { return m_MakeNonReadable; }

private:
    ~TextureResponseReceiver() override = default;

    std::atomic<Texture2D*> m_Texture{nullptr};
    bool m_MakeNonReadable;
};
