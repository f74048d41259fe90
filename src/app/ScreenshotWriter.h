#pragma once

// Asks the screenshot writer thread to quit and joins it; nothing while none runs.
void StopScreenshotThread();
