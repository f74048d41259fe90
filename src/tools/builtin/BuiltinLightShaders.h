#pragma once

#include <cstdint>

// The GLSL programs of the built-in light shaders the deferred paths draw
// their lights with, and the resolve of the low-dynamic-range lighting.
//
// Every light program finds the lit point behind its fragment from the camera
// depth texture ("_CameraDepthTexture", the copy of the depth the geometry
// pass left) and the camera's inverse projection, and tells the light's kind
// by its texture matrix: a spot light's is a perspective (its bottom row is
// not (0, 0, 0, 1)), a directional light's flattens z, a point light's is its
// world-to-light matrix. Point and spot lights fall off through the built-in
// attenuation texture over the squared distance scaled by 1 / range²; spot
// lights are cut by their cookie's alpha and, when the pass binds a shadow
// map ("_LightShadows" 1), by their shadow under the light-shadow vector's
// strength floor.
//
// The light pre-pass reads the normals buffer ("_CameraNormalsTexture": the
// world normal as 0.5 n + 0.5, the specular power / 128 in alpha) and writes
// the light it adds: diffuse light in rgb, specular in alpha. Pass 0, for LDR
// cameras, stores exp2(-light) and multiplies it into the buffer cleared to
// white, so the buffer holds exp2(-sum of the lights): the final pass reads
// -log2 of it. Pass 1, for HDR cameras, adds the light itself.
//
// Deferred shading reads the four geometry buffers: 0 the diffuse colour (rgb)
// and occlusion, 1 the specular colour (rgb) and smoothness, 2 the world
// normal as 0.5 n + 0.5, 3 the emission and ambient light the geometry pass
// already added (HDR: linear; LDR: stored as exp2(-light)). Pass 0 adds each
// light's diffuse and specular light in the same encoding: the material's
// "_SrcBlend" float says which (1 HDR, added; 2 LDR, multiplied). Pass 1 is the
// LDR resolve: -log2 of the lighting buffer ("_LightBuffer") where the
// geometry pass wrote, nothing where it did not (alpha 0).
//
// The Vulkan and Direct3D 12 programs of the same passes (shaders/ and
// programs/) read their device's reversed depth, the shadow map's too.
extern const char* const kPrePassLightPrograms[2];
extern const char* const kDeferredLightProgram;
extern const char* const kLightingResolveProgram;

// The vertex channels the light programs read: position and first texture
// coordinates (screen quads place their viewport point there).
constexpr uint32_t kLightProgramChannels = (1u << 0) | (1u << 3);
constexpr uint32_t kLightingResolveChannels = 1u << 0;
