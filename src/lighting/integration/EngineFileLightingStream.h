#pragma once

#include "lighting/integration/BufferedFileStream.h"
#include "lighting/runtime/base/LightingStream.h"

#include <cstdint>

class FileHandle;

// The extension of lighting texture files in the lighting data folder.
constexpr const char* kLightingTextureExtension = "ltx";

// A lighting stream over an open engine file that stays the caller's. Writes go
// through a 4,096-byte write-back window, so the chunk writer's back-patching
// seeks cost no file calls; reads flush the window first. A failed call clears
// the ok state for good.
class EngineFileLightingStream : public LightingStream
{
public:
    explicit EngineFileLightingStream(FileHandle& file);
    // Writes what the window still holds.
    ~EngineFileLightingStream() override;

    uint32_t Write(const void* source, uint32_t elementSize, uint32_t count) override;
    uint32_t Read(void* destination, uint32_t elementSize, uint32_t count) override;
    bool Flush() override;
    uint64_t Tell() override { return m_Window.GetPosition(); }
    bool Seek(uint32_t position, int32_t origin) override;
    bool AtEnd() override;
    bool IsOk() override { return m_Ok && m_Window.IsOk(); }

private:
    FileHandle* m_File;
    BufferedFileStream m_Window;
    bool m_Ok = true;
};

// Reads <folder>/<baseName>.<kLightingTextureExtension> into a new texture put
// in the slot. On failure the slot gets null and, unless quiet, the path is
// logged; false then.
bool LoadLightingTexture(LightingTextureData*& slot, const char* folder, const char* baseName, bool quiet);
