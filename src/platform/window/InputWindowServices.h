#pragma once

// Hands the window system's services to the input back end and the cursor:
// window and point queries and the dispatch of taken messages to their
// window procedures. The raw-input, touch and cursor entries stay empty until
// the display provides them.
void InstallInputWindowServices();
