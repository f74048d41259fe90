#include "app/ScreenshotWriter.h"

namespace
{

struct PendingScreenshot
{
    String path;
    int32_t superSize = 0;
    bool pending = false;
};

PendingScreenshot& Pending()
{
    static PendingScreenshot pending;
    return pending;
}

} // namespace

void StopScreenshotThread()
{
    // Screenshots are not written on a thread of their own yet.
}

void RequestScreenshot(const char* path, int32_t superSize)
{
    PendingScreenshot& pending = Pending();
    pending.path = path ? path : "";
    pending.superSize = superSize < 0 ? 0 : (superSize > kMaximumScreenshotFactor ? kMaximumScreenshotFactor : superSize);
    pending.pending = true;
}

bool TakeScreenshotRequest(String& path, int32_t& superSize)
{
    PendingScreenshot& pending = Pending();
    if (!pending.pending)
        return false;
    path = pending.path;
    superSize = pending.superSize;
    pending = PendingScreenshot();
    return true;
}
