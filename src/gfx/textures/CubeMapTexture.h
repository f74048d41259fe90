#pragma once

#include "gfx/textures/Texture2D.h"
#include "core/containers/StringArray.h"

#include <cstdint>
#include <vector>

using FaceSourceList = std::vector<InstanceId, StandardAllocator<InstanceId, MemoryCategory::Default>>;

constexpr int32_t kCubemapClassId = 89;
constexpr int32_t kCubeFaceCount = 6;

// What the device is told about a texture before its pixels arrive.
struct DeviceTextureDescription
{
    uint32_t imageBytes = 0;
    uint32_t totalBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    // In the upload flag layout.
    uint32_t flags = 0;
};

// A 2D texture whose pixel storage holds six square images, one per cube face
// in the device's face order, each with its own mip chain. Uploaded in one
// device call; clamped at the edges, where smoothing can hide the seams.
class CubeMapTexture : public Texture2D
{
    GANNET_CLASS(CubeMapTexture, Texture2D)
    GANNET_TRANSFER_ENTRIES()
public:
    CubeMapTexture(MemoryCategory category, int32_t creationMode);

    // Square power-of-two faces only; then six images of the size.
    bool Create(int32_t width, int32_t height, TextureFormat format, uint32_t flags, int32_t mipCount,
                void* native);
    // Rebuilds every face's levels below the top from the top level.
    void UpdateMipMaps();
    // Blends the faces' border texels so that neighbouring faces meet without a
    // seam, over edgeWidth texels inward (at most half a face), on every level.
    void SmoothEdges(int32_t edgeWidth);
    // All six faces in one device call; a non-readable cube map keeps no
    // processor copy afterwards.
    void UploadData() override;
    int32_t GetDimension() const override { return kTexDimCube; }
    // Sizes of the device texture, its flag word marked as a cube without a
    // second image or conversion; the texture clamps from then on.
    void DescribeForDevice(DeviceTextureDescription& description);

    FaceSourceList& GetFaceSources() { return m_FaceSources; }

    template <class Pass> void Transfer(Pass& pass);

private:
    // One object per face, kept for the tools that built the cube map.
    FaceSourceList m_FaceSources;
};

void RegisterCubeMapTextureClass();

// Six face records of d x d texels of `channels` floats, in the device's face
// order. Mode 0 or an edge width of 0 does nothing; 1 x 1 faces become their
// mean. Otherwise the three texels at each cube corner become their mean, the
// two texels facing each other across each cube edge their mean, and the change
// fades into both faces over min(d / 2, edgeWidth) texels: linearly in mode 1,
// along a smooth cubic in mode 2; modes 3 and 4 measure the change at each
// inner texel instead of at the edge. Modes 5..7 act only on 1 x 1 faces.
void FilterCubemapEdges(float* const faces[kCubeFaceCount], int32_t size, int32_t channels, int32_t mode,
                        int32_t edgeWidth);

template <class Pass> void CubeMapTexture::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferObjectRefArray(pass, m_FaceSources, "m_SourceTextures", "PPtr<Texture2D>");
    pass.Align();
}
