#include "app/ScreenshotWriter.h"

void StopScreenshotThread()
{
    // Screenshots are not written on a thread of their own yet.
}
