#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/shaders/ShaderTagMap.h"

#include <cstdint>

class Shader;
class ShaderPass;

// Sub-shaders live in the shader data category.
constexpr MemoryCategory kSubShaderCategory = MemoryCategory(20);

// One way of drawing a shader: its passes (one reference held per entry), its
// tags and level of detail, and what Summarize derives for the sub-shader
// choice. Passes are counted on the main thread only.
struct SubShader
{
    SubShader() = default;
    ~SubShader();
    SubShader(const SubShader&) = delete;
    SubShader& operator=(const SubShader&) = delete;

    // A new sub-shader with the same passes (each referenced once more), tags,
    // level of detail and tagged-pass answer; its summary is cleared and its
    // queue left to the shader (-1).
    static SubShader* CreateCopy(const SubShader& source);
    // Destroys and frees one made by new-tagged construction or CreateCopy.
    static void Destroy(SubShader* subShader);

    // Takes the caller's reference.
    void AppendPass(ShaderPass* pass);
    // Releases the pass at the index and erases it.
    void RemovePassAt(int32_t index);

    // Drops what the device cannot run. False when the sub-shader as a whole
    // is unusable: a pass without a mode, or of a mode the sub-shader cannot
    // do without, is unsupported, or no pass is left (logged).
    bool RemoveUnsupportedPasses(const char* shaderName);
    // The group mask, the summary bytes, the own tagged pass and the queue.
    void Summarize(const Shader* shader);
    // The first pass whose mode tag value is exactly that pass-mode name; -1.
    int32_t FindPassWithMode(int32_t modeEntry) const;

    DynamicArray<ShaderPass*> passes{MemoryCategory(68)};
    int32_t passCount = 0;
    ShaderTagMap tags;
    int32_t lod = 0;
    uint32_t passGroupMask = 0;
    uint8_t hasMode5Pass = 0;
    uint8_t hasFlaggedMode4Pass = 0;
    uint8_t mode5PassNeedsExtra = 0;
    uint8_t usesGroups023 = 0;
    uint8_t hasTaggedPass = 1;
    int32_t ownTaggedPassIndex = -1;
    int32_t renderQueue = -1;
};

// The pass-group of a mode index (6 for none or an index out of range).
int32_t GetPassGroupOfMode(int32_t modeIndex);
