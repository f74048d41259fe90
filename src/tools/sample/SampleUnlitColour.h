#pragma once

#include <cstdint>

struct VulkanPassPrograms;
struct D3D12PassPrograms;

// The sample's unlit pass, which its trees and the culling scene's boxes draw
// with: the material's colour, unlit, in its OpenGL program and its Vulkan and
// Direct3D 12 forms.
extern const char* const kSampleUnlitColourProgram;
constexpr uint32_t kSampleUnlitColourChannels = 1u << 0;
const VulkanPassPrograms& SampleUnlitColourVulkanPrograms();
const D3D12PassPrograms& SampleUnlitColourD3D12Programs();
