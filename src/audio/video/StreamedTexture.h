#pragma once

#include "gfx/textures/Texture.h"

#include <cstdint>

constexpr int32_t kStreamedTextureClassId = 237;
// Pixels are four bytes, alpha, red, green, blue in memory order.
constexpr TextureFormat kStreamedTextureFormat = kTexFormatA8R8G8B8;
// The sampler word the streamed textures pass as the device call's last argument.
constexpr int32_t kStreamedTextureSamplerExtra = 2;
constexpr double kStreamedUnitLevel = 1.0;

// One decoded 4:2:0 picture: the planes, the picture's size and place inside
// the coded frame, and the row strides.
struct YuvFrame
{
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t yStride = 0;
    int32_t uvStride = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t uvStep = 1;
};

// The base of the textures whose pixels are made while the program runs
// (movies, camera pictures): a processor copy of the current frame, stored
// bottom row first with one spare row in front, sent to the device when a new
// frame arrives. Every woken one is kept in a registry the audio module walks.
class StreamedTexture : public Texture
{
    GANNET_CLASS(StreamedTexture, Texture)
public:
    StreamedTexture(MemoryCategory category, int32_t creationMode);
    ~StreamedTexture() override;

    virtual void AllocatePixels(int32_t width, int32_t height);
    virtual void FreePixels();
    virtual uint32_t* GetPixels() const { return m_Pixels; }
    virtual bool UploadPixels();
    virtual void Update() {}
    virtual void Play() { m_Playing = true; }
    virtual void Pause() { m_Playing = false; }
    virtual void Stop() { m_Playing = false; }
    virtual bool IsPlaying() const { return m_Playing; }
    // The two per-texture steps of the audio module's further walkers; no
    // streamed texture class gives them a body.
    virtual void WalkFirst() {}
    virtual void WalkSecond() {}
    // Two queries only the capture texture answers.
    virtual bool QueryFirst() const { return false; }
    virtual bool QuerySecond() const { return false; }
    virtual TextureFormat GetFormat() const { return kStreamedTextureFormat; }

    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDeviceWidth() const override { return m_Width; }
    int32_t GetDeviceHeight() const override { return m_Height; }
    TextureFormat GetTextureFormat() const override { return GetFormat(); }
    int32_t GetSamplerExtra() const override { return kStreamedTextureSamplerExtra; }
    uint32_t GetDataSize() const { return uint32_t(m_Width) * uint32_t(m_Height) * 4u; }
    void ApplySettings() override;
    bool ExtractImage(const ImageRef& destination, int32_t mode, bool flag, int32_t imageIndex) const override;
    void WakeAfterLoad(int32_t mode) override;

    // Joins the registry unless already listed (the wake step).
    void Register();
    void CreateDeviceTexture(const uint32_t* pixels);
    // The picture into the pixels, flipped vertically; alpha bytes stay.
    // Answers the texture's row bytes.
    int32_t ConvertYuvFrame(const YuvFrame& frame);

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    bool IsPlayingFlagSet() const { return m_Playing; }
    bool IsUploaded() const { return m_Uploaded; }
    void ClearUploaded() { m_Uploaded = false; }
    bool KeepsPixels() const { return m_KeepsPixels; }
    void SetKeepsPixels(bool keep) { m_KeepsPixels = keep; }

protected:
    // The sampler state every allocation and settings change sends.
    void SendSamplerState();

    uint32_t* m_Pixels = nullptr;
    int32_t m_Width = 16;
    int32_t m_Height = 16;
    bool m_Playing = false;
    bool m_Uploaded = false;
    bool m_KeepsPixels = true;
};

void RegisterStreamedTextureClass();

// The conversion tables, built on the first registration and kept.
struct YuvTables
{
    int32_t luma[256];
    int32_t redFromV[256];
    int32_t greenFromV[256];
    int32_t greenFromU[256];
    int32_t blueFromU[256];
    uint8_t clamp[1024];
    // Index -384 .. 639.
    const uint8_t* Clamp() const { return clamp + 384; }
};
void BuildYuvTables();
const YuvTables& GetYuvTables();

// Line numbers the log records carry, for tests.
enum StreamedTextureLogLine : int
{
    kStreamedNonPowerOfTwoLine = 1001,
    kStreamedHeightTooLargeLine = 1002,
    kStreamedPixelCountOverflowLine = 1003,
    kStreamedByteSizeOverflowLine = 1004,
    kStreamedAllocationFailedLine = 1005,
};
constexpr uint32_t kStreamedNonPowerOfTwoMode = 0x40200;
