#pragma once

// The Direct3D 12 back end's part of the screen's mode changes: the swap
// chain's set-up on the window and its resize with the window. Installed at
// start-up; both entries fail or do nothing without the Direct3D 12 device.
void InstallD3D12ScreenServices();
