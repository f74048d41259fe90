#pragma once

#include <cstdint>

struct GraphicsCaps;
struct VulkanContext;

// Slots of random-write targets the back end's binding tables hold.
constexpr int32_t kVulkanRandomWriteSlots = 8;
// Source line of the missing depth-stencil format error.
constexpr int kVulkanLogNoDepthFormatLine = 1;

// Fills the capabilities block from the context's physical device in one
// pass: texts and ids, limits, features, memory heaps and the support of
// every texture and render-texture format.
void FillVulkanCaps(GraphicsCaps& caps, const VulkanContext& context);
// The name of a vendor id; null for ids the table lacks.
const char* FindVulkanVendorName(uint32_t vendorId);
