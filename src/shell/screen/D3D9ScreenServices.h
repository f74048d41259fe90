#pragma once

// The Direct3D 9 back end's part of the screen: its mode changes (the swap
// chain's parameters applied, the device created or reset), the window it
// presents into and the letterbox its intermediate target is stretched into.
// Installed at start-up; a change fails while no Direct3D 9 device exists.
void InstallD3D9ScreenServices();
