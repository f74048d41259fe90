#pragma once

// Hands the window system's services to the input back end and the cursor:
// window and point queries and the dispatch of taken messages to their
// window procedures; raw input, touch and cursors from the display, and HID
// hot-plug from the device folder. Without a display the raw-input and touch
// registrations fail and no cursor can be made.
void InstallInputWindowServices();
