#pragma once

// The Direct3D 11 back end's part of the screen's mode changes: the swap
// chain's set-up, its resize with the window and the return to full screen;
// and the present's window rectangle (the screen's letterbox) and the pass it
// copies separate surfaces with (the built-in blit material's). Installed at start-up; every entry does nothing without the device's swap
// chain.
void InstallD3D11ScreenServices();
