#pragma once

#include "platform/d3d/D3D9Api.h"

#include <cstdint>

// Picks the back-buffer and depth formats, the presentation interval and the
// multisampling of a swap chain from the usable combinations: the candidate
// that matches the desktop, keeps alpha and has an alpha format best (the
// first of the best wins). Without a candidate the desktop format, D16, the
// immediate interval 0 and no multisampling (logged once).
void ChooseD3D9PresentFormats(int32_t renderWidth, int32_t renderHeight, D3DFORMAT desktopFormat, bool windowed,
                              int32_t vSyncCount, int32_t sampleRequest, D3DPRESENT_PARAMETERS& params);

// The identifier words, in memory order, under which native plug-ins find
// the Direct3D 9 interface table.
constexpr uint32_t kD3D9PluginInterfaceWords[4] = {0x23D53C4C, 0xE90746A5, 0xB6F82AC3, 0xAC825B19};

// What native plug-ins are handed: the Direct3D object and the device.
struct D3D9PluginInterface
{
    IDirect3D9* (*GetD3D)();
    IDirect3DDevice9* (*GetDevice)();
};
// Fills the table and registers its slot; the first registration holds.
void RegisterD3D9PluginInterface();
D3D9PluginInterface* GetD3D9PluginInterface();
