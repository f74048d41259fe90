#pragma once

// The Direct3D 11 back end's part of the screen's mode changes: the swap
// chain's set-up, its resize with the window and the return to full screen.
// Installed at start-up; every entry does nothing without the device's swap
// chain.
void InstallD3D11ScreenServices();
