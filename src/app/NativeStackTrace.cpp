#include "app/NativeStackTrace.h"

#include "platform/windows/CallStackText.h"

// Never inlined, so that its own frame is the one it skips.
__attribute__((noinline)) void CaptureNativeStackTrace(String& text, int framesToSkip)
{
    text = CaptureCallStackText(framesToSkip + 1);
}
