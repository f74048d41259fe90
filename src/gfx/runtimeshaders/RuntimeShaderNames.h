#pragma once

// The fixed texts of the run-time shader layer. Shader files name their tags,
// queues and fall-backs with these texts, so whatever writes shader files (the
// sample-project generator among them) takes them from here.

#include <cstdint>

// The pass-mode names: a pass's mode tag value is one of these (case ignored)
// and its mode index is the position. Entry 8 marks the pass a sub-shader
// offers for tagged drawing.
inline constexpr int32_t kPassModeCount = 13;
inline constexpr const char* const kPassModeNames[kPassModeCount] = {
    "Always",   "ForwardBase", "ForwardAdd", "PrePassBase",  "PrePassFinal",  "Deferred",    "ShadowCaster",
    "Vertex",   "Meta",        "VertexLM",   "VertexLMRGBM", "MotionVectors", "ScenePicking"};
inline constexpr int32_t kTaggedPassModeEntry = 8;

// The pass group of each mode: 0 to 5, or kNoPassGroup. Groups 0, 2 and 3 are
// the lit paths the renderers choose between.
inline constexpr int32_t kNoPassGroup = 6;
inline constexpr int32_t kPassGroupOfMode[kPassModeCount] = {6, 0, 0, 1, 1, 2, 6, 3, 6, 3, 3, 4, 5};

// Render-queue base names, in the order they are tried; texts are matched in
// upper case and may carry a signed offset ("Geometry+10").
struct RenderQueueName
{
    const char* name;
    int32_t value;
};
inline constexpr int32_t kRenderQueueNameCount = 5;
inline constexpr RenderQueueName kRenderQueueNames[kRenderQueueNameCount] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000}};
inline constexpr int32_t kDefaultRenderQueue = 2000;

// The sub-shader tag that chooses how the renderers treat a shader, and its
// two values that change anything.
inline constexpr const char* kRenderModeTagName = "RenderPipelines";
inline constexpr const char* kRenderModeSimpleValue = "Lite";
inline constexpr const char* kRenderModeDetailedValue = "Universal";

// A pass carrying this tag and value is only built when the device allows the
// third rendering path.
inline constexpr const char* kRenderPathTagName = "LightMode";
inline constexpr const char* kRenderPathTagValue = "Deferred";

// The built-in shaders, by their names in the built-in resource table.
inline constexpr const char* kDefaultShaderName = "Internal-ErrorShader.shader";
inline constexpr const char* kSecondBuiltinShaderName = "Internal-Flare.shader";

// Shaders that were renamed: files made before the rename still name them by
// the former text. Exact, case-sensitive texts.
struct FormerShaderName
{
    const char* formerName;
    const char* currentName;
};
inline constexpr int32_t kFormerShaderNameCount = 78;
extern const FormerShaderName kFormerShaderNames[kFormerShaderNameCount];
