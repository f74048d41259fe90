#pragma once

// The names the camera's depth passes and the deferred paths share for the
// depth textures, and the depth-and-normals texture's clear value (the far
// plane with an upward normal).

inline constexpr const char* kDepthTextureName = "CameraDepthTexture";
// The global texture property the depth texture is bound as.
inline constexpr const char* kDepthTextureGlobal = "_CameraDepthTexture";
inline constexpr const char* kDepthNormalsTextureName = "CameraDepthNormalsTexture";
constexpr float kDepthNormalsClearValue = 0.5f;
