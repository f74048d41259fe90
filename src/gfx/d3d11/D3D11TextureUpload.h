#pragma once

#include "gfx/d3d11/D3D11Formats.h"
#include "platform/d3d/D3D11Resources.h"

#include <cstdint>

// The initial data of a texture made in one call: face count x mip count
// entries, face by face and mip by mip, each pointing into the source with
// the row size of its mip. Null (the texture is then made empty and filled
// through staging copies) unless the device takes the engine format's bytes
// as they are and the row is the format's own. Free with
// FreeD3D11SubresourceData.
D3D11_SUBRESOURCE_DATA* BuildD3D11SubresourceData(int32_t faceCount, const uint8_t* source, int32_t width,
                                                  int32_t height, int32_t faceStride, TextureFormat format,
                                                  const D3D11TextureFormatEntry& row, int32_t mipCount);
void FreeD3D11SubresourceData(D3D11_SUBRESOURCE_DATA* data);

// Writes one mip through a staging texture of the DXGI format: decompressed,
// converted or copied on the processor side, then copied into the
// destination's subresource. Failures are logged and skip the mip.
void UploadD3D11MipThroughStaging(const uint8_t* data, TextureFormat format, int32_t width, int32_t height,
                                  bool mustDecompress, ID3D11Resource* destination, DXGI_FORMAT dxgiFormat,
                                  int32_t uploadMode, int32_t colorSpace, UINT destinationSubresource);

