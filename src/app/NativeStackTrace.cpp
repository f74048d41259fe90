#include "app/NativeStackTrace.h"

void CaptureNativeStackTrace(String& text, int framesToSkip)
{
    (void)framesToSkip;
    text.clear();
}
