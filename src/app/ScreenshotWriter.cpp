#include "app/ScreenshotWriter.h"

#include "files/FileSystem.h"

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

ScreenshotWriterStop s_Stop = nullptr;

} // namespace

void StopScreenshotThread()
{
    if (s_Stop)
        s_Stop();
}

void SetScreenshotWriterStop(ScreenshotWriterStop stop)
{
    s_Stop = stop;
}

void RequestScreenshot(const char* path, int32_t superSize)
{
    PendingScreenshot& pending = Pending();
    // Resolved now, against the current directory of the request's frame, so
    // that the writer thread gets the file system's own view of the path.
    ResolvePath(pending.path, path ? path : "");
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

bool IsScreenshotPending()
{
    return Pending().pending;
}
