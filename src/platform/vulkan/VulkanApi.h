/*
 * Declares the handles, constants, records and command types needed to call a Vulkan driver
 * without the loader's own header. Callers fill a record, set its sType to the matching constant
 * and pass it by address to a command; the driver reads the bytes by position, so field order,
 * widths and constant values are a binary contract. The commands stand in X-macro lists, which are
 * expanded once at the end into one PFN_ pointer type per command. The lists stay defined after
 * that, so an including file can expand them again, for instance into a table of pointers that has
 * to follow the same order.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Our own declarations of the part of the Vulkan 1.0 interface the back end
// uses, with the surface, swap-chain, display and Xlib-surface extensions. The
// records keep the published layouts (VulkanLayoutCheck.cpp compares them with
// the loader's header at build time); enumerations are plain 32-bit integers.
// Records the back end does not fill yet are only named.

#define GANNET_VK_HANDLE(name) using name = struct name##_T*

// Each handle is a pointer to a struct that is never defined. The structs differ, so the compiler
// refuses a VkBuffer where a VkImage is wanted, and nobody can look inside one. A null pointer
// serves as the null handle.
GANNET_VK_HANDLE(VkInstance);
GANNET_VK_HANDLE(VkPhysicalDevice);
GANNET_VK_HANDLE(VkDevice);
GANNET_VK_HANDLE(VkQueue);
// Queues and command buffers, like instances and devices, are the handles a command dispatches on,
// so they come first in a command's parameters. The driver wants calls that record into one
// command buffer, or submit to one queue, kept from overlapping between threads.
GANNET_VK_HANDLE(VkCommandBuffer);
GANNET_VK_HANDLE(VkSemaphore);
GANNET_VK_HANDLE(VkFence);
GANNET_VK_HANDLE(VkDeviceMemory);
GANNET_VK_HANDLE(VkBuffer);
GANNET_VK_HANDLE(VkImage);
GANNET_VK_HANDLE(VkEvent);
GANNET_VK_HANDLE(VkQueryPool);
GANNET_VK_HANDLE(VkBufferView);
GANNET_VK_HANDLE(VkImageView);
GANNET_VK_HANDLE(VkShaderModule);
GANNET_VK_HANDLE(VkPipelineCache);
GANNET_VK_HANDLE(VkPipelineLayout);
GANNET_VK_HANDLE(VkRenderPass);
GANNET_VK_HANDLE(VkPipeline);
GANNET_VK_HANDLE(VkDescriptorSetLayout);
GANNET_VK_HANDLE(VkSampler);
GANNET_VK_HANDLE(VkDescriptorPool);
// A descriptor set comes out of a VkDescriptorPool and a command buffer out of a VkCommandPool;
// destroying the pool frees what was allocated from it, and such handles must not be used
// afterwards.
GANNET_VK_HANDLE(VkDescriptorSet);
GANNET_VK_HANDLE(VkFramebuffer);
GANNET_VK_HANDLE(VkCommandPool);
// The KHR handles belong to extensions. A surface is made from the instance and a swap chain from
// the device, so the swap chain has to be destroyed before its surface, and the surface before the
// instance.
GANNET_VK_HANDLE(VkSurfaceKHR);
GANNET_VK_HANDLE(VkSwapchainKHR);
GANNET_VK_HANDLE(VkDisplayKHR);
GANNET_VK_HANDLE(VkDisplayModeKHR);
#undef GANNET_VK_HANDLE

using VkBool32 = uint32_t;
using VkFlags = uint32_t;
using VkDeviceSize = uint64_t;
using VkSampleCountFlags = VkFlags;
using VkResult = int32_t;
using VkStructureType = int32_t;
using VkFormat = int32_t;
using VkImageTiling = int32_t;
using VkImageType = int32_t;
using VkImageLayout = int32_t;
using VkImageViewType = int32_t;
using VkSharingMode = int32_t;
using VkSampleCountFlagBits = uint32_t;

// The sign carries the meaning: negative values are failures, zero is plain success and positive
// values are successes with something to tell. A test for "not VK_SUCCESS" therefore also catches
// answers such as VK_TIMEOUT, while a test for "below zero" lets them pass.
constexpr VkResult VK_SUCCESS = 0;
// This is what vkGetFenceStatus answers for a fence that is not signaled yet; vkWaitForFences
// answers VK_TIMEOUT when its time runs out first. Neither one is an error.
constexpr VkResult VK_NOT_READY = 1;
constexpr VkResult VK_TIMEOUT = 2;
constexpr VkResult VK_EVENT_SET = 3;
constexpr VkResult VK_EVENT_RESET = 4;
// An enumeration answers this when the caller's array was too short: the array has been filled as
// far as it goes, and more entries exist. Because it is positive, a check for errors alone takes a
// cut-off list for a complete one.
constexpr VkResult VK_INCOMPLETE = 5;
constexpr VkResult VK_ERROR_OUT_OF_HOST_MEMORY = -1;
constexpr VkResult VK_ERROR_OUT_OF_DEVICE_MEMORY = -2;
constexpr VkResult VK_ERROR_INITIALIZATION_FAILED = -3;
// Once a device is lost it stays lost, and its objects can only be destroyed; going on means
// creating a new VkDevice.
constexpr VkResult VK_ERROR_DEVICE_LOST = -4;
constexpr VkResult VK_ERROR_MEMORY_MAP_FAILED = -5;
constexpr VkResult VK_ERROR_LAYER_NOT_PRESENT = -6;
constexpr VkResult VK_ERROR_EXTENSION_NOT_PRESENT = -7;
constexpr VkResult VK_ERROR_FEATURE_NOT_PRESENT = -8;
constexpr VkResult VK_ERROR_INCOMPATIBLE_DRIVER = -9;
constexpr VkResult VK_ERROR_TOO_MANY_OBJECTS = -10;
constexpr VkResult VK_ERROR_FORMAT_NOT_SUPPORTED = -11;
// Extension values are built from the extension's number: 1000000000 plus 1000 times (number less
// one) plus an offset, negated for errors. The surface extension is number 1 with offset 0, which
// gives -1000000000; the swap-chain extension is number 2, so its offset 4 below gives
// -1000001004.
constexpr VkResult VK_ERROR_SURFACE_LOST_KHR = -1000000000;
constexpr VkResult VK_ERROR_NATIVE_WINDOW_IN_USE_KHR = -1000000001;
// Positive, unlike its neighbours: the image was acquired or presented, but the swap chain no
// longer fits the surface exactly. After an acquire the image index is valid and the semaphore
// will be signaled, so the frame can still go on.
constexpr VkResult VK_SUBOPTIMAL_KHR = 1000001003;
// The surface has changed so that the swap chain can no longer present to it. Retrying with the
// same swap chain does not help; a new one has to be made from freshly read surface capabilities.
constexpr VkResult VK_ERROR_OUT_OF_DATE_KHR = -1000001004;
constexpr VkResult VK_ERROR_INCOMPATIBLE_DISPLAY_KHR = -1000003001;
constexpr VkResult VK_ERROR_VALIDATION_FAILED_EXT = -1000011001;
constexpr VkResult VK_ERROR_INVALID_SHADER_NV = -1000012000;

// Each value goes into the sType field at the head of the record it names, and the driver relies
// on it to know what it was handed. The compiler cannot catch a mismatch, since every one of them
// is a plain integer.
constexpr VkStructureType VK_STRUCTURE_TYPE_APPLICATION_INFO = 0;
constexpr VkStructureType VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO = 1;
constexpr VkStructureType VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO = 2;
constexpr VkStructureType VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO = 3;
constexpr VkStructureType VK_STRUCTURE_TYPE_SUBMIT_INFO = 4;
constexpr VkStructureType VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO = 5;
constexpr VkStructureType VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE = 6;
constexpr VkStructureType VK_STRUCTURE_TYPE_FENCE_CREATE_INFO = 8;
constexpr VkStructureType VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO = 12;
constexpr VkStructureType VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO = 14;
constexpr VkStructureType VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO = 39;
constexpr VkStructureType VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO = 40;
constexpr VkStructureType VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO = 42;
constexpr VkStructureType VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER = 45;
constexpr VkStructureType VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR = 1000004000;
// The list is not in numeric order, and further structure types follow beside later records, so
// search the whole header for a number before adding one; a name declared twice in one scope does
// not compile.
constexpr VkStructureType VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO = 9;
constexpr VkStructureType VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO = 37;
constexpr VkStructureType VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO = 38;
constexpr VkStructureType VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO = 15;
constexpr VkStructureType VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO = 31;
constexpr VkStructureType VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO = 41;
// The same extension scheme as for the results, without the sign: extension 2 with offset 0 gives
// 1000001000, and the present record takes offset 1.
constexpr VkStructureType VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR = 1000001000;
constexpr VkStructureType VK_STRUCTURE_TYPE_PRESENT_INFO_KHR = 1000001001;

// Zero, so a record cleared to zero names no format.
constexpr VkFormat VK_FORMAT_UNDEFINED = 0;
// In a PACK16 or PACK32 format the components are named from the highest bits of one integer down:
// here red has bits 12 to 15 and alpha bits 0 to 3. On a little-endian machine the byte that holds
// blue and alpha therefore comes first in memory.
constexpr VkFormat VK_FORMAT_R4G4B4A4_UNORM_PACK16 = 2;
constexpr VkFormat VK_FORMAT_B4G4R4A4_UNORM_PACK16 = 3;
constexpr VkFormat VK_FORMAT_R5G6B5_UNORM_PACK16 = 4;
// Alpha is the top bit, with five bits each for red, green and blue below it: 0x8000 is opaque
// black and 0x7C00 is red with alpha zero.
constexpr VkFormat VK_FORMAT_A1R5G5B5_UNORM_PACK16 = 8;
constexpr VkFormat VK_FORMAT_R8_UNORM = 9;
constexpr VkFormat VK_FORMAT_R8G8B8_UNORM = 23;
constexpr VkFormat VK_FORMAT_R8G8B8_SRGB = 29;
// Without PACK in the name, the components are named in memory order: byte 0 is red and byte 3 is
// alpha. The B8G8R8A8 formats hold the same data with bytes 0 and 2 exchanged, so picking the
// wrong one swaps red and blue.
constexpr VkFormat VK_FORMAT_R8G8B8A8_UNORM = 37;
// SRGB formats store the same bytes as their UNORM partners, but colour is converted to linear on
// a read and back on a write; alpha is left as it is. Copies move the raw bytes and convert
// nothing.
constexpr VkFormat VK_FORMAT_R8G8B8A8_SRGB = 43;
constexpr VkFormat VK_FORMAT_B8G8R8A8_UNORM = 44;
constexpr VkFormat VK_FORMAT_B8G8R8A8_SRGB = 50;
// Packed from the top down: alpha in bits 30 and 31, then blue, green and red, with red in bits 0
// to 9. Full red with zero alpha is 0x000003FF.
constexpr VkFormat VK_FORMAT_A2B10G10R10_UNORM_PACK32 = 64;
constexpr VkFormat VK_FORMAT_R16_UNORM = 70;
constexpr VkFormat VK_FORMAT_R16_SFLOAT = 76;
constexpr VkFormat VK_FORMAT_R16G16_UNORM = 77;
constexpr VkFormat VK_FORMAT_R16G16_SFLOAT = 83;
constexpr VkFormat VK_FORMAT_R16G16B16A16_UNORM = 91;
constexpr VkFormat VK_FORMAT_R16G16B16A16_SFLOAT = 97;
// Integer formats are read as whole numbers, without scaling and without linear filtering, and the
// shader has to declare a matching integer type.
constexpr VkFormat VK_FORMAT_R32_SINT = 99;
constexpr VkFormat VK_FORMAT_R32_SFLOAT = 100;
constexpr VkFormat VK_FORMAT_R32G32_SINT = 102;
constexpr VkFormat VK_FORMAT_R32G32_SFLOAT = 103;
constexpr VkFormat VK_FORMAT_R32G32B32_SFLOAT = 106;
constexpr VkFormat VK_FORMAT_R32G32B32A32_SINT = 108;
constexpr VkFormat VK_FORMAT_R32G32B32A32_SFLOAT = 109;
// Three small floats without sign bits: red in bits 0 to 10, green in bits 11 to 21 and blue in
// bits 22 to 31. Negative colours cannot be stored, and there is no alpha.
constexpr VkFormat VK_FORMAT_B10G11R11_UFLOAT_PACK32 = 122;
// The numbers from here to 130 are the depth and stencil formats. Images in them take the depth or
// stencil aspect bits instead of the colour one; a combined format such as D24_UNORM_S8_UINT has
// both.
constexpr VkFormat VK_FORMAT_D16_UNORM = 124;
constexpr VkFormat VK_FORMAT_X8_D24_UNORM_PACK32 = 125;
constexpr VkFormat VK_FORMAT_D32_SFLOAT = 126;
constexpr VkFormat VK_FORMAT_S8_UINT = 127;
constexpr VkFormat VK_FORMAT_D16_UNORM_S8_UINT = 128;
// A device need not offer this format as an attachment, so the format's features have to be asked
// for first; D32_SFLOAT_S8_UINT is the usual alternative.
constexpr VkFormat VK_FORMAT_D24_UNORM_S8_UINT = 129;
constexpr VkFormat VK_FORMAT_D32_SFLOAT_S8_UINT = 130;
// BC formats store blocks of 4 by 4 texels: 8 bytes a block for BC1 and BC4, 16 for BC2, BC3, BC5,
// BC6H and BC7. A 64 by 64 BC1 level is 16 by 16 blocks, or 2048 bytes. Smaller levels still take
// one whole block.
constexpr VkFormat VK_FORMAT_BC1_RGBA_UNORM_BLOCK = 133;
constexpr VkFormat VK_FORMAT_BC1_RGBA_SRGB_BLOCK = 134;
constexpr VkFormat VK_FORMAT_BC2_UNORM_BLOCK = 135;
constexpr VkFormat VK_FORMAT_BC2_SRGB_BLOCK = 136;
constexpr VkFormat VK_FORMAT_BC3_UNORM_BLOCK = 137;
constexpr VkFormat VK_FORMAT_BC3_SRGB_BLOCK = 138;
constexpr VkFormat VK_FORMAT_BC4_UNORM_BLOCK = 139;
constexpr VkFormat VK_FORMAT_BC5_UNORM_BLOCK = 141;
constexpr VkFormat VK_FORMAT_BC6H_UFLOAT_BLOCK = 143;
constexpr VkFormat VK_FORMAT_BC7_UNORM_BLOCK = 145;
constexpr VkFormat VK_FORMAT_BC7_SRGB_BLOCK = 146;
// ETC2 and EAC use 4 by 4 blocks too: 8 bytes for R8G8B8, R8G8B8A1 and R11, 16 bytes for R8G8B8A8
// and R11G11.
constexpr VkFormat VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK = 147;
constexpr VkFormat VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK = 148;
constexpr VkFormat VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK = 149;
constexpr VkFormat VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK = 150;
constexpr VkFormat VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK = 151;
constexpr VkFormat VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK = 152;
constexpr VkFormat VK_FORMAT_EAC_R11_UNORM_BLOCK = 153;
constexpr VkFormat VK_FORMAT_EAC_R11_SNORM_BLOCK = 154;
constexpr VkFormat VK_FORMAT_EAC_R11G11_UNORM_BLOCK = 155;
constexpr VkFormat VK_FORMAT_EAC_R11G11_SNORM_BLOCK = 156;
// ASTC blocks are 16 bytes whatever their footprint. Values 157 to 184 are 28 numbers, 14
// footprints with a UNORM and an SRGB form each; only the first and the last are named here, and
// those between are reached by counting.
constexpr VkFormat VK_FORMAT_ASTC_4x4_UNORM_BLOCK = 157;
constexpr VkFormat VK_FORMAT_ASTC_12x12_SRGB_BLOCK = 184;
// The core formats run from 0 to this one.
constexpr VkFormat kVulkanLastCoreFormat = 184;

// Zero stands for "leave this channel alone", so a zeroed VkComponentMapping changes nothing.
constexpr int32_t VK_COMPONENT_SWIZZLE_IDENTITY = 0;
constexpr int32_t VK_COMPONENT_SWIZZLE_ZERO = 1;
constexpr int32_t VK_COMPONENT_SWIZZLE_ONE = 2;
constexpr int32_t VK_COMPONENT_SWIZZLE_R = 3;
constexpr int32_t VK_COMPONENT_SWIZZLE_G = 4;
constexpr int32_t VK_COMPONENT_SWIZZLE_B = 5;
constexpr int32_t VK_COMPONENT_SWIZZLE_A = 6;

// Each field tells where the channel of that name is read from. With r set to
// VK_COMPONENT_SWIZZLE_B and b to VK_COMPONENT_SWIZZLE_R a view swaps red and blue; with r, g and
// b all set to R, a one-channel image reads as grey.
struct VkComponentMapping
{
    int32_t r;
    int32_t g;
    int32_t b;
    int32_t a;
};

constexpr uint32_t VK_QUEUE_GRAPHICS_BIT = 0x1;
// A fence made with this flag starts signaled, so the first wait on it returns at once even though
// nothing was ever submitted with it. Without the flag, a loop that waits before its first submit
// would wait for a signal that cannot come.
constexpr uint32_t VK_FENCE_CREATE_SIGNALED_BIT = 0x1;
// This bit belongs to VkMemoryHeap::flags. VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT below has the same
// value but belongs to VkMemoryType::propertyFlags.
constexpr uint32_t VK_MEMORY_HEAP_DEVICE_LOCAL_BIT = 0x1;
// VkPhysicalDeviceProperties::deviceType.
constexpr int32_t VK_PHYSICAL_DEVICE_TYPE_OTHER = 0;
// Device types are plain numbers, not bits, and their order is no ranking: the discrete kind is 2
// and the software kind 4.
constexpr int32_t VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU = 1;
constexpr int32_t VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU = 2;
constexpr int32_t VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU = 3;
constexpr int32_t VK_PHYSICAL_DEVICE_TYPE_CPU = 4;
constexpr uint32_t VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT = 0x1;
// Only memory of a type with this bit can be mapped with vkMapMemory.
constexpr uint32_t VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT = 0x2;
// Without this bit, writes through a mapping need vkFlushMappedMemoryRanges before the device sees
// them, and device writes need vkInvalidateMappedMemoryRanges before the processor reads them.
constexpr uint32_t VK_MEMORY_PROPERTY_HOST_COHERENT_BIT = 0x4;
// Cached memory makes reading back on the processor fast. A type can be cached without being
// coherent, so this bit says nothing about flushing.
constexpr uint32_t VK_MEMORY_PROPERTY_HOST_CACHED_BIT = 0x8;
// Memory of this kind may get its storage only when it is really needed. It is meant for images
// created with VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT and cannot be mapped.
constexpr uint32_t VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT = 0x10;
// Feature bits are what a device answers in VkFormatProperties; the usage bits below are what a
// caller asks for when it creates an image. The two sets have different numbers: sampling is 0x1
// here and 0x4 as a usage.
constexpr uint32_t VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT = 0x1;
constexpr uint32_t VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT = 0x2;
constexpr uint32_t VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT = 0x80;
constexpr uint32_t VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT = 0x200;
constexpr uint32_t VK_FORMAT_FEATURE_BLIT_SRC_BIT = 0x400;
constexpr uint32_t VK_FORMAT_FEATURE_BLIT_DST_BIT = 0x800;
// An image may be used only in the ways named at its creation, so an image that is uploaded to and
// then sampled needs TRANSFER_DST and SAMPLED together: 0x2 | 0x4 = 0x6.
constexpr uint32_t VK_IMAGE_USAGE_TRANSFER_SRC_BIT = 0x1;
constexpr uint32_t VK_IMAGE_USAGE_TRANSFER_DST_BIT = 0x2;
constexpr uint32_t VK_IMAGE_USAGE_SAMPLED_BIT = 0x4;
constexpr uint32_t VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT = 0x10;
constexpr uint32_t VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT = 0x20;
// Buffer usages are a number space of their own: 0x10 means a uniform buffer here and a colour
// attachment for an image. Both kinds travel as VkFlags, so the compiler does not notice a mix-up.
constexpr uint32_t VK_BUFFER_USAGE_TRANSFER_SRC_BIT = 0x1;
constexpr uint32_t VK_BUFFER_USAGE_TRANSFER_DST_BIT = 0x2;
constexpr uint32_t VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT = 0x10;
constexpr uint32_t VK_BUFFER_USAGE_INDEX_BUFFER_BIT = 0x40;
constexpr uint32_t VK_BUFFER_USAGE_VERTEX_BUFFER_BIT = 0x80;
constexpr uint32_t VK_IMAGE_ASPECT_COLOR_BIT = 0x1;
// Access bits say which kind of memory use a barrier makes finished or visible; stage bits say
// where in the pipeline that happens. The two go in pairs: a transfer write (0x1000) belongs to
// the transfer stage, which happens to have the same number.
constexpr uint32_t VK_ACCESS_TRANSFER_READ_BIT = 0x800;
constexpr uint32_t VK_ACCESS_TRANSFER_WRITE_BIT = 0x1000;
// As the source stage of a barrier this waits for nothing before it, which suits an image whose
// old content does not matter.
constexpr uint32_t VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT = 0x1;
constexpr uint32_t VK_PIPELINE_STAGE_TRANSFER_BIT = 0x1000;
// Promises that the recording is submitted once and then reset or recorded anew before it is
// submitted again.
constexpr uint32_t VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT = 0x1;
constexpr uint32_t VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT = 0x40;
// A depth and stencil image has two aspects, chosen by OR: 0x2 | 0x4 = 0x6 covers both. Naming the
// stencil aspect for a format without stencil is not allowed.
constexpr uint32_t VK_IMAGE_ASPECT_DEPTH_BIT = 0x2;
constexpr uint32_t VK_IMAGE_ASPECT_STENCIL_BIT = 0x4;
// Has to be set when the image is created if a cube view is to be made of it later; such an image
// needs square faces and at least 6 array layers.
constexpr uint32_t VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT = 0x10;
constexpr uint32_t VK_ACCESS_SHADER_READ_BIT = 0x20;
constexpr uint32_t VK_ACCESS_MEMORY_READ_BIT = 0x8000;
constexpr uint32_t VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT = 0x400;
// Covers the graphics stages only. Work done by transfers or compute shaders is not waited for;
// VK_PIPELINE_STAGE_ALL_COMMANDS_BIT covers those as well, at the price of more waiting.
constexpr uint32_t VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT = 0x8000;
constexpr uint32_t VK_PIPELINE_STAGE_ALL_COMMANDS_BIT = 0x10000;
// Marks a secondary command buffer that runs wholly inside a render pass. The pass, subpass and
// framebuffer then come from its VkCommandBufferInheritanceInfo, since it does not begin a pass
// itself.
constexpr uint32_t VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT = 0x2;
constexpr uint32_t VK_COMMAND_BUFFER_LEVEL_SECONDARY = 1;
// Composite-alpha values are bits because a surface reports the set it supports; a swap chain has
// to be given exactly one bit out of that set.
constexpr uint32_t VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR = 0x1;
constexpr uint32_t VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR = 0x8;
constexpr uint32_t VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR = 0x1;
// Immediate presents without waiting for the display and may tear. Mailbox keeps only the newest
// waiting image, and FIFO shows each image in turn; FIFO is the one mode every surface that can
// present has to support, which makes it the fallback.
constexpr int32_t VK_PRESENT_MODE_IMMEDIATE_KHR = 0;
constexpr int32_t VK_PRESENT_MODE_MAILBOX_KHR = 1;
constexpr int32_t VK_PRESENT_MODE_FIFO_KHR = 2;
constexpr int32_t VK_COLOR_SPACE_SRGB_NONLINEAR_KHR = 0;
constexpr int32_t VK_FILTER_NEAREST = 0;
constexpr int32_t VK_FILTER_LINEAR = 1;
constexpr int32_t VK_SAMPLER_MIPMAP_MODE_NEAREST = 0;
constexpr int32_t VK_SAMPLER_MIPMAP_MODE_LINEAR = 1;
constexpr int32_t VK_SAMPLER_ADDRESS_MODE_REPEAT = 0;
constexpr int32_t VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE = 2;
// Compare operations are split over two places in this header: NEVER and GREATER here, the others
// further down with the pipeline constants. Together they run from 0 to 7.
constexpr int32_t VK_COMPARE_OP_NEVER = 0;
constexpr int32_t VK_COMPARE_OP_GREATER = 4;
constexpr VkImageType VK_IMAGE_TYPE_3D = 2;
// Layouts are single states, not bits, and must not be combined. GENERAL permits every kind of
// access, often more slowly than the layout made for the purpose.
constexpr VkImageLayout VK_IMAGE_LAYOUT_GENERAL = 1;
constexpr VkImageLayout VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL = 2;
constexpr VkImageLayout VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL = 3;
constexpr VkImageLayout VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL = 4;
constexpr VkImageLayout VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL = 5;
// Keeps what the processor wrote into a linear image before its first transition. Starting from
// VK_IMAGE_LAYOUT_UNDEFINED instead allows the driver to throw the content away.
constexpr VkImageLayout VK_IMAGE_LAYOUT_PREINITIALIZED = 8;
// An image of a swap chain has to be in this layout when it is presented, so the last pass or
// barrier of a frame moves it here.
constexpr VkImageLayout VK_IMAGE_LAYOUT_PRESENT_SRC_KHR = 1000001002;
// Optimal tiling is arranged as the driver likes, so its texels are reached through copies. Linear
// tiling has rows at a known pitch, which vkGetImageSubresourceLayout tells, but supports fewer
// formats and uses.
constexpr VkImageTiling VK_IMAGE_TILING_OPTIMAL = 0;
constexpr VkImageTiling VK_IMAGE_TILING_LINEAR = 1;
constexpr VkImageType VK_IMAGE_TYPE_2D = 1;
constexpr VkImageLayout VK_IMAGE_LAYOUT_UNDEFINED = 0;
constexpr VkImageLayout VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL = 6;
constexpr VkImageLayout VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL = 7;
// View types and image types are numbered separately: 2D is 1 in both and 3D is 2 in both, but a
// cube exists only as a view, over layers of a 2D image.
constexpr VkImageViewType VK_IMAGE_VIEW_TYPE_2D = 1;
constexpr VkImageViewType VK_IMAGE_VIEW_TYPE_3D = 2;
constexpr VkImageViewType VK_IMAGE_VIEW_TYPE_CUBE = 3;
constexpr VkImageViewType VK_IMAGE_VIEW_TYPE_2D_ARRAY = 5;
constexpr VkImageViewType VK_IMAGE_VIEW_TYPE_CUBE_ARRAY = 6;
// Exclusive resources belong to one queue family at a time, and the queue family list of the
// create record is then not read.
constexpr VkSharingMode VK_SHARING_MODE_EXCLUSIVE = 0;
constexpr uint32_t VK_COMMAND_BUFFER_LEVEL_PRIMARY = 0;
// The bit's value is the sample count itself: 0x1 is one sample and 0x40 is 64. A mask of
// supported counts can thus be walked from 0x40 down by halving until a bit is found set.
constexpr VkSampleCountFlagBits VK_SAMPLE_COUNT_1_BIT = 0x1;
constexpr VkSampleCountFlagBits VK_SAMPLE_COUNT_64_BIT = 0x40;
// Stands for "from the offset to the end" in mapped ranges and descriptor ranges. It is all ones
// in 64 bits, so arithmetic on it must be avoided: adding an offset wraps around.
constexpr uint64_t VK_WHOLE_SIZE = ~0ull;
// Used for both queue families of a barrier that hands nothing over from one family to another.
// Zero would not do, since 0 is a real family index.
constexpr uint32_t VK_QUEUE_FAMILY_IGNORED = ~0u;
constexpr uint32_t VK_MAX_PHYSICAL_DEVICE_NAME_SIZE = 256;
constexpr uint32_t VK_UUID_SIZE = 16;
constexpr uint32_t VK_MAX_EXTENSION_NAME_SIZE = 256;
constexpr uint32_t VK_MAX_DESCRIPTION_SIZE = 256;
// These two size the arrays inside VkPhysicalDeviceMemoryProperties, so changing either would
// shift the fields behind them.
constexpr uint32_t VK_MAX_MEMORY_TYPES = 32;
constexpr uint32_t VK_MAX_MEMORY_HEAPS = 16;

// Packs a version into one number that compares in the right order: major from bit 22 up, minor in
// bits 12 to 21, patch in bits 0 to 11. Version 1.0.0 gives 4194304 and 1.2.3 gives 4194304 + 8192
// + 3 = 4202499. Nothing is masked, so minor must stay below 1024 and patch below 4096, or they
// run into the part above.
constexpr uint32_t VkMakeApiVersion(uint32_t major, uint32_t minor, uint32_t patch)
{
    return (major << 22) | (minor << 12) | patch;
}

// Only pointers to it are passed on; a null pointer leaves host memory to the driver's own
// allocator. An object created without callbacks must be destroyed without them too.
struct VkAllocationCallbacks;

// Sizes are unsigned and offsets signed throughout these records, so taking an offset from a size
// mixes signs; convert first.
struct VkExtent2D
{
    uint32_t width;
    uint32_t height;
};

// For a 2D image depth is 1, not 0: a zero in any dimension makes an empty extent, which image
// creation refuses.
struct VkExtent3D
{
    uint32_t width;
    uint32_t height;
    uint32_t depth;
};

struct VkOffset3D
{
    int32_t x;
    int32_t y;
    int32_t z;
};

// A record of this kind opens with sType and then pNext, a chain of extension records or null. On
// a 64-bit target pNext is aligned to 8, so four bytes of padding follow sType; clear the record
// before filling it.
struct VkApplicationInfo
{
    VkStructureType sType;
    const void* pNext;
    const char* pApplicationName;
    uint32_t applicationVersion;
    const char* pEngineName;
    uint32_t engineVersion;
    // Packed as VkMakeApiVersion does it. It is the highest version the program means to use, not
    // the version of the program.
    uint32_t apiVersion;
};

// Counts and arrays go in pairs here: each count says how many strings its array holds, and with a
// count of zero the array is not read. Naming a layer or extension the loader does not have makes
// vkCreateInstance fail, so the lists are checked against the enumerations first.
struct VkInstanceCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    const VkApplicationInfo* pApplicationInfo;
    uint32_t enabledLayerCount;
    const char* const* ppEnabledLayerNames;
    uint32_t enabledExtensionCount;
    const char* const* ppEnabledExtensionNames;
};

// Filled by the enumeration commands, which are called twice: once with a null array to learn the
// count, then with an array of that size. The name ends with a terminator inside its 256
// characters, so compare it as text and not as a whole array.
struct VkExtensionProperties
{
    char extensionName[VK_MAX_EXTENSION_NAME_SIZE];
    uint32_t specVersion;
};

struct VkLayerProperties
{
    char layerName[VK_MAX_EXTENSION_NAME_SIZE];
    uint32_t specVersion;
    uint32_t implementationVersion;
    char description[VK_MAX_DESCRIPTION_SIZE];
};

// The place of an entry in the enumerated array is the queue family index that other records ask
// for, so the entries must not be sorted or filtered without keeping that index.
struct VkQueueFamilyProperties
{
    VkFlags queueFlags;
    uint32_t queueCount;
    // Zero means that queues of this family cannot write timestamps at all. Otherwise only this
    // many low bits of a timestamp count, and differences have to be taken within them.
    uint32_t timestampValidBits;
    VkExtent3D minImageTransferGranularity;
};

// Asks for queueCount queues of one family. A device's records must name different families, so
// when graphics and presenting share a family there is one record and not two.
struct VkDeviceQueueCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t queueFamilyIndex;
    uint32_t queueCount;
    // Points to queueCount numbers from 0.0 to 1.0, one for each queue, even when there is only
    // one queue.
    const float* pQueuePriorities;
};

// Serves in both directions: vkGetPhysicalDeviceFeatures fills it with what the device can do, and
// VkDeviceCreateInfo hands it back with what should be switched on. It is 55 flags of four bytes,
// 220 bytes in all, read purely by position, so a flag left out or moved would silently switch on
// another feature.
struct VkPhysicalDeviceFeatures
{
    VkBool32 robustBufferAccess;
    VkBool32 fullDrawIndexUint32;
    VkBool32 imageCubeArray;
    VkBool32 independentBlend;
    VkBool32 geometryShader;
    VkBool32 tessellationShader;
    VkBool32 sampleRateShading;
    VkBool32 dualSrcBlend;
    VkBool32 logicOp;
    VkBool32 multiDrawIndirect;
    VkBool32 drawIndirectFirstInstance;
    VkBool32 depthClamp;
    VkBool32 depthBiasClamp;
    VkBool32 fillModeNonSolid;
    VkBool32 depthBounds;
    VkBool32 wideLines;
    VkBool32 largePoints;
    VkBool32 alphaToOne;
    VkBool32 multiViewport;
    VkBool32 samplerAnisotropy;
    // The three compression flags tell whether the whole ETC2, ASTC or BC family can be sampled;
    // while a flag is off, single formats still have to be asked about.
    VkBool32 textureCompressionETC2;
    VkBool32 textureCompressionASTC_LDR;
    VkBool32 textureCompressionBC;
    VkBool32 occlusionQueryPrecise;
    VkBool32 pipelineStatisticsQuery;
    VkBool32 vertexPipelineStoresAndAtomics;
    VkBool32 fragmentStoresAndAtomics;
    VkBool32 shaderTessellationAndGeometryPointSize;
    VkBool32 shaderImageGatherExtended;
    VkBool32 shaderStorageImageExtendedFormats;
    VkBool32 shaderStorageImageMultisample;
    VkBool32 shaderStorageImageReadWithoutFormat;
    VkBool32 shaderStorageImageWriteWithoutFormat;
    VkBool32 shaderUniformBufferArrayDynamicIndexing;
    VkBool32 shaderSampledImageArrayDynamicIndexing;
    VkBool32 shaderStorageBufferArrayDynamicIndexing;
    VkBool32 shaderStorageImageArrayDynamicIndexing;
    VkBool32 shaderClipDistance;
    VkBool32 shaderCullDistance;
    VkBool32 shaderFloat64;
    VkBool32 shaderInt64;
    VkBool32 shaderInt16;
    VkBool32 shaderResourceResidency;
    VkBool32 shaderResourceMinLod;
    VkBool32 sparseBinding;
    VkBool32 sparseResidencyBuffer;
    VkBool32 sparseResidencyImage2D;
    VkBool32 sparseResidencyImage3D;
    VkBool32 sparseResidency2Samples;
    VkBool32 sparseResidency4Samples;
    VkBool32 sparseResidency8Samples;
    VkBool32 sparseResidency16Samples;
    VkBool32 sparseResidencyAliased;
    VkBool32 variableMultisampleRate;
    VkBool32 inheritedQueries;
};

// The device gets only what is named here. An extension the physical device supports but this
// record leaves out cannot be used, and drawing to a window needs the swap-chain extension among
// them.
struct VkDeviceCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t queueCreateInfoCount;
    const VkDeviceQueueCreateInfo* pQueueCreateInfos;
    uint32_t enabledLayerCount;
    const char* const* ppEnabledLayerNames;
    uint32_t enabledExtensionCount;
    const char* const* ppEnabledExtensionNames;
    // Null switches every optional feature off. Asking for one that the device did not report
    // makes vkCreateDevice fail.
    const VkPhysicalDeviceFeatures* pEnabledFeatures;
};

// Filled by the driver and read by position, like the features. The 64-bit fields force padding:
// eleven 32-bit fields take 44 bytes, so bufferImageGranularity starts at 48. Changing the type of
// one field would move everything behind it.
struct VkPhysicalDeviceLimits
{
    uint32_t maxImageDimension1D;
    uint32_t maxImageDimension2D;
    uint32_t maxImageDimension3D;
    uint32_t maxImageDimensionCube;
    uint32_t maxImageArrayLayers;
    uint32_t maxTexelBufferElements;
    uint32_t maxUniformBufferRange;
    uint32_t maxStorageBufferRange;
    uint32_t maxPushConstantsSize;
    // Counts live vkAllocateMemory allocations, and devices may allow as few as 4096. That is why
    // many resources are usually placed inside a few large blocks.
    uint32_t maxMemoryAllocationCount;
    uint32_t maxSamplerAllocationCount;
    // When a linear resource and an optimally tiled one lie side by side in one allocation, they
    // must not share a page of this size. With 1024, a buffer ending at byte 1500 pushes a
    // following optimal image to 2048.
    VkDeviceSize bufferImageGranularity;
    VkDeviceSize sparseAddressSpaceSize;
    uint32_t maxBoundDescriptorSets;
    uint32_t maxPerStageDescriptorSamplers;
    uint32_t maxPerStageDescriptorUniformBuffers;
    uint32_t maxPerStageDescriptorStorageBuffers;
    uint32_t maxPerStageDescriptorSampledImages;
    uint32_t maxPerStageDescriptorStorageImages;
    uint32_t maxPerStageDescriptorInputAttachments;
    uint32_t maxPerStageResources;
    uint32_t maxDescriptorSetSamplers;
    uint32_t maxDescriptorSetUniformBuffers;
    uint32_t maxDescriptorSetUniformBuffersDynamic;
    uint32_t maxDescriptorSetStorageBuffers;
    uint32_t maxDescriptorSetStorageBuffersDynamic;
    uint32_t maxDescriptorSetSampledImages;
    uint32_t maxDescriptorSetStorageImages;
    uint32_t maxDescriptorSetInputAttachments;
    uint32_t maxVertexInputAttributes;
    uint32_t maxVertexInputBindings;
    uint32_t maxVertexInputAttributeOffset;
    uint32_t maxVertexInputBindingStride;
    uint32_t maxVertexOutputComponents;
    uint32_t maxTessellationGenerationLevel;
    uint32_t maxTessellationPatchSize;
    uint32_t maxTessellationControlPerVertexInputComponents;
    uint32_t maxTessellationControlPerVertexOutputComponents;
    uint32_t maxTessellationControlPerPatchOutputComponents;
    uint32_t maxTessellationControlTotalOutputComponents;
    uint32_t maxTessellationEvaluationInputComponents;
    uint32_t maxTessellationEvaluationOutputComponents;
    uint32_t maxGeometryShaderInvocations;
    uint32_t maxGeometryInputComponents;
    uint32_t maxGeometryOutputComponents;
    uint32_t maxGeometryOutputVertices;
    uint32_t maxGeometryTotalOutputComponents;
    uint32_t maxFragmentInputComponents;
    uint32_t maxFragmentOutputAttachments;
    uint32_t maxFragmentDualSrcAttachments;
    uint32_t maxFragmentCombinedOutputResources;
    uint32_t maxComputeSharedMemorySize;
    uint32_t maxComputeWorkGroupCount[3];
    uint32_t maxComputeWorkGroupInvocations;
    uint32_t maxComputeWorkGroupSize[3];
    uint32_t subPixelPrecisionBits;
    uint32_t subTexelPrecisionBits;
    uint32_t mipmapPrecisionBits;
    uint32_t maxDrawIndexedIndexValue;
    uint32_t maxDrawIndirectCount;
    float maxSamplerLodBias;
    float maxSamplerAnisotropy;
    uint32_t maxViewports;
    uint32_t maxViewportDimensions[2];
    float viewportBoundsRange[2];
    uint32_t viewportSubPixelBits;
    // The one size_t among these limits, so its width follows the pointer size of the target.
    size_t minMemoryMapAlignment;
    VkDeviceSize minTexelBufferOffsetAlignment;
    // Offsets of uniform buffers, dynamic ones included, have to be multiples of this. With 256,
    // data that would start at byte 300 has to move to 512.
    VkDeviceSize minUniformBufferOffsetAlignment;
    VkDeviceSize minStorageBufferOffsetAlignment;
    // Signed because the smallest offset is negative, while its partner maxTexelOffset is
    // unsigned; comparing the two directly would turn the negative one into a huge number.
    int32_t minTexelOffset;
    uint32_t maxTexelOffset;
    int32_t minTexelGatherOffset;
    uint32_t maxTexelGatherOffset;
    float minInterpolationOffset;
    float maxInterpolationOffset;
    uint32_t subPixelInterpolationOffsetBits;
    uint32_t maxFramebufferWidth;
    uint32_t maxFramebufferHeight;
    uint32_t maxFramebufferLayers;
    // Masks of VkSampleCountFlagBits. A pass with colour and depth may use only counts found in
    // both: 0x0F for colour and 0x05 for depth leave 0x05, so one or four samples.
    VkSampleCountFlags framebufferColorSampleCounts;
    VkSampleCountFlags framebufferDepthSampleCounts;
    VkSampleCountFlags framebufferStencilSampleCounts;
    VkSampleCountFlags framebufferNoAttachmentsSampleCounts;
    uint32_t maxColorAttachments;
    VkSampleCountFlags sampledImageColorSampleCounts;
    VkSampleCountFlags sampledImageIntegerSampleCounts;
    VkSampleCountFlags sampledImageDepthSampleCounts;
    VkSampleCountFlags sampledImageStencilSampleCounts;
    VkSampleCountFlags storageImageSampleCounts;
    uint32_t maxSampleMaskWords;
    VkBool32 timestampComputeAndGraphics;
    // Nanoseconds for one step of a timestamp: a difference of 1000 steps at a period of 52.0 is
    // 52 microseconds.
    float timestampPeriod;
    uint32_t maxClipDistances;
    uint32_t maxCullDistances;
    uint32_t maxCombinedClipAndCullDistances;
    uint32_t discreteQueuePriorities;
    float pointSizeRange[2];
    float lineWidthRange[2];
    float pointSizeGranularity;
    float lineWidthGranularity;
    VkBool32 strictLines;
    VkBool32 standardSampleLocations;
    VkDeviceSize optimalBufferCopyOffsetAlignment;
    VkDeviceSize optimalBufferCopyRowPitchAlignment;
    // Flushed and invalidated ranges have to start and end on multiples of this. With 64, a write
    // to bytes 100 to 149 is flushed from 64 to 192, so offset 64 and size 128.
    VkDeviceSize nonCoherentAtomSize;
};

struct VkPhysicalDeviceSparseProperties
{
    VkBool32 residencyStandard2DBlockShape;
    VkBool32 residencyStandard2DMultisampleBlockShape;
    VkBool32 residencyStandard3DBlockShape;
    VkBool32 residencyAlignedMipSize;
    VkBool32 residencyNonResidentStrict;
};

// Tells apart the devices that vkEnumeratePhysicalDevices lists. The record holds large arrays and
// the limits by value, so pass it by reference.
struct VkPhysicalDeviceProperties
{
    uint32_t apiVersion;
    // Each vendor packs this number in its own way, so it cannot be taken apart like apiVersion.
    uint32_t driverVersion;
    uint32_t vendorID;
    uint32_t deviceID;
    int32_t deviceType;
    char deviceName[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE];
    // Changes when the driver can no longer use older pipeline cache data, so stored cache data is
    // only good for a device with the same bytes.
    uint8_t pipelineCacheUUID[VK_UUID_SIZE];
    VkPhysicalDeviceLimits limits;
    VkPhysicalDeviceSparseProperties sparseProperties;
};

// Several types can point to the same heap, for instance one plain and one host-visible. Memory
// taken through one type then lessens what is left for the others.
struct VkMemoryType
{
    VkFlags propertyFlags;
    uint32_t heapIndex;
};

struct VkMemoryHeap
{
    VkDeviceSize size;
    VkFlags flags;
};

// Only the first memoryTypeCount and memoryHeapCount entries are filled. The arrays have a fixed
// size: 4 bytes of count and 32 types of 8 bytes put memoryHeapCount at 260 and the heaps at 264.
struct VkPhysicalDeviceMemoryProperties
{
    uint32_t memoryTypeCount;
    VkMemoryType memoryTypes[VK_MAX_MEMORY_TYPES];
    uint32_t memoryHeapCount;
    VkMemoryHeap memoryHeaps[VK_MAX_MEMORY_HEAPS];
};

// The same format can do different things by tiling, so test the field that goes with the tiling
// the image will have. A zero field means the format cannot be used that way at all.
struct VkFormatProperties
{
    VkFlags linearTilingFeatures;
    VkFlags optimalTilingFeatures;
    VkFlags bufferFeatures;
};

// Answers for one exact combination of format, type, tiling, usage and flags. When the combination
// is not supported the command answers VK_ERROR_FORMAT_NOT_SUPPORTED, so check the result before
// reading the fields.
struct VkImageFormatProperties
{
    VkExtent3D maxExtent;
    uint32_t maxMipLevels;
    uint32_t maxArrayLayers;
    VkSampleCountFlags sampleCounts;
    VkDeviceSize maxResourceSize;
};

struct VkFenceCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
};

// memoryTypeIndex is a position in VkPhysicalDeviceMemoryProperties::memoryTypes and not a mask of
// properties. The size should come from VkMemoryRequirements, which can be larger than what the
// resource was created with.
struct VkMemoryAllocateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkDeviceSize allocationSize;
    uint32_t memoryTypeIndex;
};

struct VkMemoryRequirements
{
    VkDeviceSize size;
    VkDeviceSize alignment;
    // Bit i set means that memory type i will do: 0x5 permits types 0 and 2. The search takes the
    // first type whose bit is set here and whose propertyFlags hold all the wanted bits.
    uint32_t memoryTypeBits;
};

// Names a part of memory that is mapped at the moment; offset counts from the start of the
// allocation, not from the mapped pointer.
struct VkMappedMemoryRange
{
    VkStructureType sType;
    const void* pNext;
    VkDeviceMemory memory;
    VkDeviceSize offset;
    VkDeviceSize size;
};

// The record makes a buffer without storage. Its requirements have to be read and memory bound
// with vkBindBufferMemory before it is used, and that binding cannot be changed later.
struct VkBufferCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    VkDeviceSize size;
    VkFlags usage;
    VkSharingMode sharingMode;
    uint32_t queueFamilyIndexCount;
    const uint32_t* pQueueFamilyIndices;
};

// Like a buffer, an image starts without memory and needs vkBindImageMemory before a view is made
// of it. Format, usage, tiling and flags are fixed from here on.
struct VkImageCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    VkImageType imageType;
    VkFormat format;
    VkExtent3D extent;
    // Counts all levels including the full-size one: 256 by 64 halves down to 1 by 1 in 9 levels.
    // Zero is not a valid count, and neither is zero arrayLayers.
    uint32_t mipLevels;
    uint32_t arrayLayers;
    VkSampleCountFlagBits samples;
    VkImageTiling tiling;
    VkFlags usage;
    VkSharingMode sharingMode;
    uint32_t queueFamilyIndexCount;
    const uint32_t* pQueueFamilyIndices;
    // Only VK_IMAGE_LAYOUT_UNDEFINED or VK_IMAGE_LAYOUT_PREINITIALIZED may stand here; a barrier
    // or a render pass makes the first real transition.
    VkImageLayout initialLayout;
};

// Buffers from this pool can be submitted only to queues of queueFamilyIndex. A pool and all its
// buffers must be used by one thread at a time.
struct VkCommandPoolCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t queueFamilyIndex;
};

struct VkCommandBufferAllocateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkCommandPool commandPool;
    int32_t level;
    uint32_t commandBufferCount;
};

// Named ahead because VkCommandBufferBeginInfo points to it; the full record follows further down,
// once its field types are known.
struct VkCommandBufferInheritanceInfo;

struct VkCommandBufferBeginInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    // Read for secondary command buffers only; for a primary one it may be null.
    const VkCommandBufferInheritanceInfo* pInheritanceInfo;
};

// One batch of work: it waits for its semaphores, runs its command buffers and then signals. The
// arrays are read during the call, but the command buffers must stay untouched until the fence
// given to vkQueueSubmit is signaled.
struct VkSubmitInfo
{
    VkStructureType sType;
    const void* pNext;
    uint32_t waitSemaphoreCount;
    const VkSemaphore* pWaitSemaphores;
    // Runs parallel to pWaitSemaphores, one stage mask for each semaphore: stages before the named
    // one may already run while the semaphore is still waited for.
    const VkFlags* pWaitDstStageMask;
    uint32_t commandBufferCount;
    const VkCommandBuffer* pCommandBuffers;
    uint32_t signalSemaphoreCount;
    const VkSemaphore* pSignalSemaphores;
};

struct VkBufferCopy
{
    VkDeviceSize srcOffset;
    VkDeviceSize dstOffset;
    VkDeviceSize size;
};

// Three views of the same 16 bytes. The image's format decides which is read: float32 for
// normalized and float formats, int32 or uint32 for integer ones. Writing 1.0f for an integer
// image would clear it to 1065353216.
union VkClearColorValue
{
    float float32[4];
    int32_t int32[4];
    uint32_t uint32[4];
};

struct VkImageSubresource
{
    VkFlags aspectMask;
    uint32_t mipLevel;
    uint32_t arrayLayer;
};

// Describes a linear image's level: the texel at (x, y) of layer n lies at offset + n * arrayPitch
// + y * rowPitch + x * texel size. rowPitch can exceed width times texel size, so rows are copied
// one at a time.
struct VkSubresourceLayout
{
    VkDeviceSize offset;
    VkDeviceSize size;
    VkDeviceSize rowPitch;
    VkDeviceSize arrayPitch;
    VkDeviceSize depthPitch;
};

// Covers a run of levels and a run of layers; views, barriers and clears take this form. The
// Layers record below covers one level only and serves copies, so a copy of five levels needs five
// regions.
struct VkImageSubresourceRange
{
    VkFlags aspectMask;
    uint32_t baseMipLevel;
    uint32_t levelCount;
    uint32_t baseArrayLayer;
    uint32_t layerCount;
};

struct VkImageSubresourceLayers
{
    VkFlags aspectMask;
    uint32_t mipLevel;
    uint32_t baseArrayLayer;
    uint32_t layerCount;
};

// bufferRowLength and bufferImageHeight count texels, not bytes, and zero means tightly packed by
// imageExtent. Rows padded to 1024 bytes in a four-byte format need a row length of 256.
struct VkBufferImageCopy
{
    VkDeviceSize bufferOffset;
    uint32_t bufferRowLength;
    uint32_t bufferImageHeight;
    VkImageSubresourceLayers imageSubresource;
    VkOffset3D imageOffset;
    VkExtent3D imageExtent;
};

// Orders accesses to an image and can change its layout in the same step. The stages are not here:
// they are arguments of vkCmdPipelineBarrier and apply to all barriers of the call.
struct VkImageMemoryBarrier
{
    VkStructureType sType;
    const void* pNext;
    VkFlags srcAccessMask;
    VkFlags dstAccessMask;
    // Has to be the layout the image is really in, or UNDEFINED, which permits any but lets the
    // content be lost.
    VkImageLayout oldLayout;
    VkImageLayout newLayout;
    uint32_t srcQueueFamilyIndex;
    uint32_t dstQueueFamilyIndex;
    VkImage image;
    VkImageSubresourceRange subresourceRange;
};

// The view may pick some levels, layers or channels of an image. It does not keep the image alive,
// so the view has to be destroyed first.
struct VkImageViewCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    VkImage image;
    VkImageViewType viewType;
    VkFormat format;
    VkComponentMapping components;
    VkImageSubresourceRange subresourceRange;
};

// Holds no image and can serve many. maxAnisotropy counts only with anisotropyEnable set, which in
// turn needs the samplerAnisotropy feature; compareOp counts only with compareEnable set.
struct VkSamplerCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    int32_t magFilter;
    int32_t minFilter;
    int32_t mipmapMode;
    int32_t addressModeU;
    int32_t addressModeV;
    int32_t addressModeW;
    float mipLodBias;
    VkBool32 anisotropyEnable;
    float maxAnisotropy;
    VkBool32 compareEnable;
    int32_t compareOp;
    // The chosen level is held between minLod and maxLod, so a maxLod of 0 keeps sampling on the
    // largest level even when the image has more.
    float minLod;
    float maxLod;
    int32_t borderColor;
    VkBool32 unnormalizedCoordinates;
};

struct VkImageCopy
{
    VkImageSubresourceLayers srcSubresource;
    VkOffset3D srcOffset;
    VkImageSubresourceLayers dstSubresource;
    VkOffset3D dstOffset;
    VkExtent3D extent;
};

// Each side is given as two opposite corners instead of an offset and a size. Source and target
// areas may differ, which scales; exchanging two coordinates on one side mirrors the picture.
struct VkImageBlit
{
    VkImageSubresourceLayers srcSubresource;
    VkOffset3D srcOffsets[2];
    VkImageSubresourceLayers dstSubresource;
    VkOffset3D dstOffsets[2];
};

// Averages or picks the samples of a multisampled source into a target with one sample; it cannot
// scale, hence a single extent for both sides.
struct VkImageResolve
{
    VkImageSubresourceLayers srcSubresource;
    VkOffset3D srcOffset;
    VkImageSubresourceLayers dstSubresource;
    VkOffset3D dstOffset;
    VkExtent3D extent;
};

struct VkClearDepthStencilValue
{
    float depth;
    uint32_t stencil;
};

// Tells a secondary command buffer what the primary one will have going on when it executes it.
// framebuffer may be null when it is not known yet, which can cost some speed.
struct VkCommandBufferInheritanceInfo
{
    VkStructureType sType;
    const void* pNext;
    VkRenderPass renderPass;
    uint32_t subpass;
    VkFramebuffer framebuffer;
    VkBool32 occlusionQueryEnable;
    VkFlags queryFlags;
    VkFlags pipelineStatistics;
};

struct VkSemaphoreCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
};

// Describes a surface at this moment; after a window changes size the values are stale, so read
// them again before each swap chain is made.
struct VkSurfaceCapabilitiesKHR
{
    uint32_t minImageCount;
    // Zero means no upper limit. Clamping a wanted count straight to this value would then ask for
    // no images, so test for zero first.
    uint32_t maxImageCount;
    // A width of 0xFFFFFFFF means the surface has no size of its own and takes that of the swap
    // chain; the caller then picks one between minImageExtent and maxImageExtent. Otherwise this
    // size is the one to use.
    VkExtent2D currentExtent;
    VkExtent2D minImageExtent;
    VkExtent2D maxImageExtent;
    uint32_t maxImageArrayLayers;
    VkFlags supportedTransforms;
    VkFlags currentTransform;
    VkFlags supportedCompositeAlpha;
    VkFlags supportedUsageFlags;
};

struct VkSurfaceFormatKHR
{
    VkFormat format;
    int32_t colorSpace;
};

// Fields have to agree with what the surface reported: format and colour space as one reported
// pair, a single supported transform and alpha bit, and an offered present mode.
struct VkSwapchainCreateInfoKHR
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    VkSurfaceKHR surface;
    // A minimum: the driver may create more, so the real number comes from vkGetSwapchainImagesKHR
    // and per-image arrays are sized by that.
    uint32_t minImageCount;
    VkFormat imageFormat;
    int32_t imageColorSpace;
    VkExtent2D imageExtent;
    uint32_t imageArrayLayers;
    VkFlags imageUsage;
    VkSharingMode imageSharingMode;
    uint32_t queueFamilyIndexCount;
    const uint32_t* pQueueFamilyIndices;
    VkFlags preTransform;
    VkFlags compositeAlpha;
    int32_t presentMode;
    VkBool32 clipped;
    // Handing over the swap chain being replaced lets the driver reuse its resources. The old one
    // is retired by this, even when creation fails, but still has to be destroyed by the caller.
    VkSwapchainKHR oldSwapchain;
};

// pSwapchains and pImageIndices run in parallel with swapchainCount entries. Presenting waits on
// the semaphores, which the drawing submit signals, so an unfinished image is not shown.
struct VkPresentInfoKHR
{
    VkStructureType sType;
    const void* pNext;
    uint32_t waitSemaphoreCount;
    const VkSemaphore* pWaitSemaphores;
    uint32_t swapchainCount;
    const VkSwapchainKHR* pSwapchains;
    const uint32_t* pImageIndices;
    // May be null; otherwise it receives one result for each swap chain, which matters when
    // several are presented in one call.
    VkResult* pResults;
};

// loadOp and storeOp act on colour or depth, the stencil pair on stencil alone. finalLayout is
// reached by the pass itself, so no barrier is needed for it afterwards.
struct VkAttachmentDescription
{
    VkFlags flags;
    VkFormat format;
    VkSampleCountFlagBits samples;
    int32_t loadOp;
    int32_t storeOp;
    int32_t stencilLoadOp;
    int32_t stencilStoreOp;
    VkImageLayout initialLayout;
    VkImageLayout finalLayout;
};

// attachment is a position in VkRenderPassCreateInfo::pAttachments, or VK_ATTACHMENT_UNUSED for an
// empty slot; layout is the one held during the subpass.
struct VkAttachmentReference
{
    uint32_t attachment;
    VkImageLayout layout;
};

// pResolveAttachments has no count of its own: it is null or holds colorAttachmentCount entries.
// pDepthStencilAttachment points to a single entry or is null.
struct VkSubpassDescription
{
    VkFlags flags;
    int32_t pipelineBindPoint;
    uint32_t inputAttachmentCount;
    const VkAttachmentReference* pInputAttachments;
    uint32_t colorAttachmentCount;
    const VkAttachmentReference* pColorAttachments;
    const VkAttachmentReference* pResolveAttachments;
    const VkAttachmentReference* pDepthStencilAttachment;
    uint32_t preserveAttachmentCount;
    const uint32_t* pPreserveAttachments;
};

struct VkSubpassDependency;

struct VkRenderPassCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t attachmentCount;
    const VkAttachmentDescription* pAttachments;
    uint32_t subpassCount;
    const VkSubpassDescription* pSubpasses;
    uint32_t dependencyCount;
    const VkSubpassDependency* pDependencies;
};

// pAttachments matches the render pass's attachments by position and count. No view may be smaller
// than width by height, and the framebuffer goes out of use with any of its views.
struct VkFramebufferCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    VkRenderPass renderPass;
    uint32_t attachmentCount;
    const VkImageView* pAttachments;
    uint32_t width;
    uint32_t height;
    uint32_t layers;
};

// Render passes recorded from secondary command buffers, and clears inside them.
using VkAttachmentLoadOp = int32_t;
using VkAttachmentStoreOp = int32_t;
// LOAD keeps what is there, CLEAR writes the clear value and DONT_CARE leaves the content
// undefined. LOAD with an initial layout of UNDEFINED keeps nothing, as the transition may drop
// the content first.
constexpr VkAttachmentLoadOp VK_ATTACHMENT_LOAD_OP_LOAD = 0;
constexpr VkAttachmentLoadOp VK_ATTACHMENT_LOAD_OP_CLEAR = 1;
constexpr VkAttachmentLoadOp VK_ATTACHMENT_LOAD_OP_DONT_CARE = 2;
constexpr VkAttachmentStoreOp VK_ATTACHMENT_STORE_OP_STORE = 0;
constexpr VkAttachmentStoreOp VK_ATTACHMENT_STORE_OP_DONT_CARE = 1;
constexpr int32_t VK_PIPELINE_BIND_POINT_GRAPHICS = 0;
constexpr int32_t VK_INDEX_TYPE_UINT16 = 0;
constexpr uint32_t VK_STENCIL_FACE_FRONT_AND_BACK = 0x3;
constexpr uint32_t VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT = 0x100;
// With this value the pass may contain only vkCmdExecuteCommands; drawing commands have to be in
// the secondary buffers.
constexpr int32_t VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS = 1;
constexpr VkStructureType VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO = 43;
constexpr uint32_t VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT = 0x100;
constexpr uint32_t VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT = 0x2000;
constexpr uint32_t VK_ACCESS_COLOR_ATTACHMENT_READ_BIT = 0x80;
constexpr uint32_t VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT = 0x100;
// All ones, because 0 is the first attachment. Zeroing a VkAttachmentReference therefore refers to
// attachment 0 and not to none.
constexpr uint32_t VK_ATTACHMENT_UNUSED = ~0u;

struct VkOffset2D
{
    int32_t x;
    int32_t y;
};

struct VkRect2D
{
    VkOffset2D offset;
    VkExtent2D extent;
};

// Holds either a colour or a depth and stencil pair in the same 16 bytes; which one is read
// depends on the attachment's format.
union VkClearValue
{
    VkClearColorValue color;
    VkClearDepthStencilValue depthStencil;
};

// colorAttachment counts within the current subpass's colour attachments, not within the whole
// pass, and is ignored when the aspect is depth or stencil.
struct VkClearAttachment
{
    VkFlags aspectMask;
    uint32_t colorAttachment;
    VkClearValue clearValue;
};

struct VkClearRect
{
    VkRect2D rect;
    uint32_t baseArrayLayer;
    uint32_t layerCount;
};

struct VkRenderPassBeginInfo
{
    VkStructureType sType;
    const void* pNext;
    VkRenderPass renderPass;
    VkFramebuffer framebuffer;
    VkRect2D renderArea;
    uint32_t clearValueCount;
    // Indexed by attachment number, including attachments that are not cleared. If only attachment
    // 2 is cleared, three values are needed and the first two are ignored.
    const VkClearValue* pClearValues;
};

struct VkDescriptorImageInfo
{
    VkSampler sampler;
    VkImageView imageView;
    VkImageLayout imageLayout;
};

struct VkDescriptorBufferInfo
{
    VkBuffer buffer;
    VkDeviceSize offset;
    VkDeviceSize range;
};

// Programs, descriptor sets and graphics pipelines.
constexpr VkStructureType VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO = 16;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO = 18;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO = 19;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO = 20;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO = 21;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO = 22;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO = 23;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO = 24;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO = 25;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO = 26;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO = 27;
constexpr VkStructureType VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO = 28;
constexpr VkStructureType VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO = 30;
constexpr VkStructureType VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO = 32;
constexpr VkStructureType VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO = 33;
constexpr VkStructureType VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO = 34;
constexpr VkStructureType VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET = 35;

constexpr int32_t VK_DESCRIPTOR_TYPE_SAMPLER = 0;
constexpr int32_t VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER = 1;
constexpr int32_t VK_DESCRIPTOR_TYPE_STORAGE_IMAGE = 3;
constexpr int32_t VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER = 6;
constexpr int32_t VK_DESCRIPTOR_TYPE_STORAGE_BUFFER = 7;
// A dynamic buffer's offset is completed at bind time by the list given to
// vkCmdBindDescriptorSets, so one set can serve many draws that differ only in where their data
// lies.
constexpr int32_t VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC = 8;
constexpr int32_t VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT = 10;
// Stages are bits, so a binding seen by vertex and fragment shaders has 0x1 | 0x10 = 0x11.
// Pipeline stage bits are numbered differently: the vertex shader is 0x8 there.
constexpr uint32_t VK_SHADER_STAGE_VERTEX_BIT = 0x1;
constexpr uint32_t VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT = 0x2;
constexpr uint32_t VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT = 0x4;
constexpr uint32_t VK_SHADER_STAGE_GEOMETRY_BIT = 0x8;
constexpr uint32_t VK_SHADER_STAGE_FRAGMENT_BIT = 0x10;
constexpr uint32_t VK_SHADER_STAGE_COMPUTE_BIT = 0x20;
constexpr uint32_t VK_BUFFER_USAGE_STORAGE_BUFFER_BIT = 0x20;
constexpr uint32_t VK_PIPELINE_STAGE_VERTEX_SHADER_BIT = 0x8;
constexpr uint32_t VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT = 0x80;
constexpr uint32_t VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT = 0x800;
constexpr uint32_t VK_ACCESS_UNIFORM_READ_BIT = 0x8;
constexpr uint32_t VK_ACCESS_SHADER_WRITE_BIT = 0x40;
constexpr int32_t VK_PIPELINE_BIND_POINT_COMPUTE = 1;
constexpr int32_t VK_VERTEX_INPUT_RATE_VERTEX = 0;
constexpr int32_t VK_VERTEX_INPUT_RATE_INSTANCE = 1;
constexpr int32_t VK_PRIMITIVE_TOPOLOGY_POINT_LIST = 0;
constexpr int32_t VK_PRIMITIVE_TOPOLOGY_LINE_LIST = 1;
constexpr int32_t VK_PRIMITIVE_TOPOLOGY_LINE_STRIP = 2;
constexpr int32_t VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST = 3;
constexpr int32_t VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP = 4;
// Patches are the only topology that works with tessellation shaders, and patchControlPoints then
// says how many vertices make one.
constexpr int32_t VK_PRIMITIVE_TOPOLOGY_PATCH_LIST = 10;
constexpr int32_t VK_POLYGON_MODE_FILL = 0;
constexpr int32_t VK_POLYGON_MODE_LINE = 1;
constexpr uint32_t VK_CULL_MODE_NONE = 0;
constexpr uint32_t VK_CULL_MODE_FRONT_BIT = 0x1;
constexpr uint32_t VK_CULL_MODE_BACK_BIT = 0x2;
constexpr int32_t VK_FRONT_FACE_COUNTER_CLOCKWISE = 0;
constexpr int32_t VK_FRONT_FACE_CLOCKWISE = 1;
constexpr int32_t VK_COMPARE_OP_LESS = 1;
constexpr int32_t VK_COMPARE_OP_EQUAL = 2;
constexpr int32_t VK_COMPARE_OP_LESS_OR_EQUAL = 3;
constexpr int32_t VK_COMPARE_OP_NOT_EQUAL = 5;
constexpr int32_t VK_COMPARE_OP_GREATER_OR_EQUAL = 6;
constexpr int32_t VK_COMPARE_OP_ALWAYS = 7;
constexpr int32_t VK_STENCIL_OP_KEEP = 0;
constexpr int32_t VK_BLEND_FACTOR_ZERO = 0;
constexpr int32_t VK_BLEND_FACTOR_ONE = 1;
constexpr int32_t VK_BLEND_OP_ADD = 0;
constexpr int32_t VK_LOGIC_OP_NO_OP = 5;
constexpr uint32_t VK_COLOR_COMPONENT_R_BIT = 0x1;
constexpr uint32_t VK_COLOR_COMPONENT_G_BIT = 0x2;
constexpr uint32_t VK_COLOR_COMPONENT_B_BIT = 0x4;
constexpr uint32_t VK_COLOR_COMPONENT_A_BIT = 0x8;
// A state listed as dynamic is ignored in the pipeline record and has to be set by command before
// drawing.
constexpr int32_t VK_DYNAMIC_STATE_VIEWPORT = 0;
constexpr int32_t VK_DYNAMIC_STATE_SCISSOR = 1;
constexpr int32_t VK_DYNAMIC_STATE_STENCIL_REFERENCE = 8;
constexpr VkFormat VK_FORMAT_R8G8B8A8_SNORM = 38;
constexpr VkFormat VK_FORMAT_R32_UINT = 98;
constexpr VkFormat VK_FORMAT_R32G32_UINT = 101;
constexpr VkFormat VK_FORMAT_R32G32B32_UINT = 104;
constexpr VkFormat VK_FORMAT_R32G32B32A32_UINT = 107;

struct VkSpecializationInfo;

constexpr VkStructureType VK_STRUCTURE_TYPE_MEMORY_BARRIER = 46;
// Covers all memory the access masks reach instead of one image, so it cannot change a layout.
struct VkMemoryBarrier
{
    VkStructureType sType;
    const void* pNext;
    VkFlags srcAccessMask;
    VkFlags dstAccessMask;
};

struct VkShaderModuleCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    // Counted in bytes although pCode points to 32-bit words: 5 words are 20. It has to be a
    // multiple of 4.
    size_t codeSize;
    const uint32_t* pCode;
};

struct VkPipelineShaderStageCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t stage;
    VkShaderModule module;
    // The name of the entry point inside the module, which may hold several.
    const char* pName;
    const VkSpecializationInfo* pSpecializationInfo;
};

struct VkComputePipelineCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    VkPipelineShaderStageCreateInfo stage;
    VkPipelineLayout layout;
    VkPipeline basePipelineHandle;
    int32_t basePipelineIndex;
};
constexpr VkStructureType VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO = 29;

// descriptorCount is above 1 for an array in the shader. pImmutableSamplers, when not null, has
// descriptorCount entries fixed in the layout for good.
struct VkDescriptorSetLayoutBinding
{
    uint32_t binding;
    int32_t descriptorType;
    uint32_t descriptorCount;
    VkFlags stageFlags;
    const VkSampler* pImmutableSamplers;
};

struct VkDescriptorSetLayoutCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t bindingCount;
    const VkDescriptorSetLayoutBinding* pBindings;
};

// offset and size are in bytes and have to be multiples of 4; the total is bound by
// maxPushConstantsSize.
struct VkPushConstantRange
{
    VkFlags stageFlags;
    uint32_t offset;
    uint32_t size;
};

struct VkPipelineLayoutCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t setLayoutCount;
    const VkDescriptorSetLayout* pSetLayouts;
    uint32_t pushConstantRangeCount;
    const VkPushConstantRange* pPushConstantRanges;
};

struct VkDescriptorPoolSize
{
    int32_t type;
    uint32_t descriptorCount;
};

// Two limits hold at once: maxSets sets in all, and the descriptors of each type in pPoolSizes.
// Allocation fails when either runs out.
struct VkDescriptorPoolCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t maxSets;
    uint32_t poolSizeCount;
    const VkDescriptorPoolSize* pPoolSizes;
};

struct VkDescriptorSetAllocateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkDescriptorPool descriptorPool;
    uint32_t descriptorSetCount;
    const VkDescriptorSetLayout* pSetLayouts;
};

// descriptorType decides which of the last three pointers is read: pImageInfo for images and
// samplers, pBufferInfo for uniform and storage buffers, pTexelBufferView for texel buffers. The
// set must not be in use by the device while it is updated.
struct VkWriteDescriptorSet
{
    VkStructureType sType;
    const void* pNext;
    VkDescriptorSet dstSet;
    uint32_t dstBinding;
    uint32_t dstArrayElement;
    uint32_t descriptorCount;
    int32_t descriptorType;
    const VkDescriptorImageInfo* pImageInfo;
    const VkDescriptorBufferInfo* pBufferInfo;
    const VkBufferView* pTexelBufferView;
};

// height may not be negative in plain Vulkan 1.0, and y grows downwards. Depth is mapped into
// minDepth to maxDepth, both from 0 to 1.
struct VkViewport
{
    float x;
    float y;
    float width;
    float height;
    float minDepth;
    float maxDepth;
};

struct VkVertexInputBindingDescription
{
    uint32_t binding;
    uint32_t stride;
    int32_t inputRate;
};

// offset counts from the start of one vertex within its binding: after a position of three floats
// the next attribute lies at 12. location matches the shader's input number.
struct VkVertexInputAttributeDescription
{
    uint32_t location;
    uint32_t binding;
    VkFormat format;
    uint32_t offset;
};

struct VkPipelineVertexInputStateCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t vertexBindingDescriptionCount;
    const VkVertexInputBindingDescription* pVertexBindingDescriptions;
    uint32_t vertexAttributeDescriptionCount;
    const VkVertexInputAttributeDescription* pVertexAttributeDescriptions;
};

struct VkPipelineInputAssemblyStateCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    int32_t topology;
    VkBool32 primitiveRestartEnable;
};

struct VkPipelineTessellationStateCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t patchControlPoints;
};

// The counts matter even when viewport and scissor are dynamic; only the pointers are ignored
// then.
struct VkPipelineViewportStateCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t viewportCount;
    const VkViewport* pViewports;
    uint32_t scissorCount;
    const VkRect2D* pScissors;
};

// lineWidth has to be 1.0 unless the wideLines feature is on, so a zeroed record is not valid
// here. depthClampEnable and VK_POLYGON_MODE_LINE need features of their own too.
struct VkPipelineRasterizationStateCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    VkBool32 depthClampEnable;
    VkBool32 rasterizerDiscardEnable;
    int32_t polygonMode;
    VkFlags cullMode;
    int32_t frontFace;
    VkBool32 depthBiasEnable;
    float depthBiasConstantFactor;
    float depthBiasClamp;
    float depthBiasSlopeFactor;
    float lineWidth;
};

struct VkPipelineMultisampleStateCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    VkSampleCountFlagBits rasterizationSamples;
    VkBool32 sampleShadingEnable;
    float minSampleShading;
    const uint32_t* pSampleMask;
    VkBool32 alphaToCoverageEnable;
    VkBool32 alphaToOneEnable;
};

// compareMask is applied to both the reference and the stored value before they are compared;
// writeMask chooses the stored bits that change.
struct VkStencilOpState
{
    int32_t failOp;
    int32_t passOp;
    int32_t depthFailOp;
    int32_t compareOp;
    uint32_t compareMask;
    uint32_t writeMask;
    uint32_t reference;
};

struct VkPipelineDepthStencilStateCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    VkBool32 depthTestEnable;
    VkBool32 depthWriteEnable;
    int32_t depthCompareOp;
    VkBool32 depthBoundsTestEnable;
    VkBool32 stencilTestEnable;
    VkStencilOpState front;
    VkStencilOpState back;
    float minDepthBounds;
    float maxDepthBounds;
};

// With blendEnable off the colour passes unblended, but colorWriteMask still applies: zero writes
// nothing, and 0xF writes all four channels.
struct VkPipelineColorBlendAttachmentState
{
    VkBool32 blendEnable;
    int32_t srcColorBlendFactor;
    int32_t dstColorBlendFactor;
    int32_t colorBlendOp;
    int32_t srcAlphaBlendFactor;
    int32_t dstAlphaBlendFactor;
    int32_t alphaBlendOp;
    VkFlags colorWriteMask;
};

struct VkPipelineColorBlendStateCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    VkBool32 logicOpEnable;
    int32_t logicOp;
    uint32_t attachmentCount;
    const VkPipelineColorBlendAttachmentState* pAttachments;
    float blendConstants[4];
};

struct VkPipelineDynamicStateCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t dynamicStateCount;
    const int32_t* pDynamicStates;
};

// Joins the records above into one object. pTessellationState is needed only with tessellation
// shaders, and pDynamicState may be null. The pipeline works only with render passes compatible
// with renderPass, in the given subpass.
struct VkGraphicsPipelineCreateInfo
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    uint32_t stageCount;
    const VkPipelineShaderStageCreateInfo* pStages;
    const VkPipelineVertexInputStateCreateInfo* pVertexInputState;
    const VkPipelineInputAssemblyStateCreateInfo* pInputAssemblyState;
    const VkPipelineTessellationStateCreateInfo* pTessellationState;
    const VkPipelineViewportStateCreateInfo* pViewportState;
    const VkPipelineRasterizationStateCreateInfo* pRasterizationState;
    const VkPipelineMultisampleStateCreateInfo* pMultisampleState;
    const VkPipelineDepthStencilStateCreateInfo* pDepthStencilState;
    const VkPipelineColorBlendStateCreateInfo* pColorBlendState;
    const VkPipelineDynamicStateCreateInfo* pDynamicState;
    VkPipelineLayout layout;
    VkRenderPass renderPass;
    uint32_t subpass;
    VkPipeline basePipelineHandle;
    int32_t basePipelineIndex;
};

// The Xlib surface's record; the display and window stay opaque here.
struct VkXlibSurfaceCreateInfoKHR
{
    VkStructureType sType;
    const void* pNext;
    VkFlags flags;
    // Declared as void* so that the Xlib headers, with their many macros, are not pulled in; a
    // Display pointer converts without a cast.
    void* dpy;
    unsigned long window;
};

// Records the back end only passes through, so far.
struct VkSparseImageMemoryRequirements;
// Names without a body are enough for pointer parameters in the lists below. Filling one of these
// needs its full definition first, and the compiler refuses a use without it.
struct VkSparseImageFormatProperties;
struct VkBindSparseInfo;
struct VkEventCreateInfo;
struct VkQueryPoolCreateInfo;
struct VkBufferViewCreateInfo;
struct VkPipelineCacheCreateInfo;
struct VkCopyDescriptorSet;
struct VkBufferMemoryBarrier;
struct VkDisplayPropertiesKHR;
struct VkDisplayPlanePropertiesKHR;
struct VkDisplayModePropertiesKHR;
struct VkDisplayModeCreateInfoKHR;
struct VkDisplayPlaneCapabilitiesKHR;
struct VkDisplaySurfaceCreateInfoKHR;

using PFN_vkVoidFunction = void (*)();
using VkAlloc = const VkAllocationCallbacks*;

// The commands the loader library exports by name, in look-up order; the last
// one is fetched but never called (the instance is never destroyed).
#define GANNET_VK_EXPORTED_COMMANDS(X)                                                                              \
    X(vkGetInstanceProcAddr, PFN_vkVoidFunction, (VkInstance instance, const char* name))                           \
    X(vkCreateInstance, VkResult, (const VkInstanceCreateInfo*, VkAlloc, VkInstance*))                              \
    X(vkEnumerateInstanceExtensionProperties, VkResult, (const char*, uint32_t*, VkExtensionProperties*))           \
    X(vkEnumerateInstanceLayerProperties, VkResult, (uint32_t*, VkLayerProperties*))                                \
    X(vkEnumeratePhysicalDevices, VkResult, (VkInstance, uint32_t*, VkPhysicalDevice*))                             \
    X(vkDestroyInstance, void, (VkInstance, VkAlloc))

// The commands fetched through vkGetInstanceProcAddr once the instance exists:
// the core commands in the published order, then the surface, swap-chain,
// display, shared swap-chain and Xlib-surface extensions, and one command that
// nothing calls. Device commands are called through these pointers as well.
#define GANNET_VK_CORE_COMMANDS(X)                                                                                  \
    X(vkGetPhysicalDeviceFeatures, void, (VkPhysicalDevice, VkPhysicalDeviceFeatures*))                             \
    X(vkGetPhysicalDeviceFormatProperties, void, (VkPhysicalDevice, VkFormat, VkFormatProperties*))                 \
    X(vkGetPhysicalDeviceImageFormatProperties, VkResult,                                                           \
      (VkPhysicalDevice, VkFormat, VkImageType, VkImageTiling, VkFlags, VkFlags, VkImageFormatProperties*))         \
    X(vkGetPhysicalDeviceProperties, void, (VkPhysicalDevice, VkPhysicalDeviceProperties*))                         \
    X(vkGetPhysicalDeviceQueueFamilyProperties, void, (VkPhysicalDevice, uint32_t*, VkQueueFamilyProperties*))      \
    X(vkGetPhysicalDeviceMemoryProperties, void, (VkPhysicalDevice, VkPhysicalDeviceMemoryProperties*))             \
    X(vkCreateDevice, VkResult, (VkPhysicalDevice, const VkDeviceCreateInfo*, VkAlloc, VkDevice*))                  \
    X(vkDestroyDevice, void, (VkDevice, VkAlloc))                                                                   \
    X(vkEnumerateDeviceExtensionProperties, VkResult,                                                               \
      (VkPhysicalDevice, const char*, uint32_t*, VkExtensionProperties*))                                           \
    X(vkEnumerateDeviceLayerProperties, VkResult, (VkPhysicalDevice, uint32_t*, VkLayerProperties*))                \
    X(vkGetDeviceQueue, void, (VkDevice, uint32_t, uint32_t, VkQueue*))                                             \
    X(vkQueueSubmit, VkResult, (VkQueue, uint32_t, const VkSubmitInfo*, VkFence))                                   \
    X(vkQueueWaitIdle, VkResult, (VkQueue))                                                                         \
    X(vkDeviceWaitIdle, VkResult, (VkDevice))                                                                       \
    X(vkAllocateMemory, VkResult, (VkDevice, const VkMemoryAllocateInfo*, VkAlloc, VkDeviceMemory*))                \
    X(vkFreeMemory, void, (VkDevice, VkDeviceMemory, VkAlloc))                                                      \
    X(vkMapMemory, VkResult, (VkDevice, VkDeviceMemory, VkDeviceSize, VkDeviceSize, VkFlags, void**))               \
    X(vkUnmapMemory, void, (VkDevice, VkDeviceMemory))                                                              \
    X(vkFlushMappedMemoryRanges, VkResult, (VkDevice, uint32_t, const VkMappedMemoryRange*))                        \
    X(vkInvalidateMappedMemoryRanges, VkResult, (VkDevice, uint32_t, const VkMappedMemoryRange*))                   \
    X(vkGetDeviceMemoryCommitment, void, (VkDevice, VkDeviceMemory, VkDeviceSize*))                                 \
    X(vkBindBufferMemory, VkResult, (VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize))                             \
    X(vkBindImageMemory, VkResult, (VkDevice, VkImage, VkDeviceMemory, VkDeviceSize))                               \
    X(vkGetBufferMemoryRequirements, void, (VkDevice, VkBuffer, VkMemoryRequirements*))                             \
    X(vkGetImageMemoryRequirements, void, (VkDevice, VkImage, VkMemoryRequirements*))                               \
    X(vkGetImageSparseMemoryRequirements, void, (VkDevice, VkImage, uint32_t*, VkSparseImageMemoryRequirements*))   \
    X(vkGetPhysicalDeviceSparseImageFormatProperties, void,                                                         \
      (VkPhysicalDevice, VkFormat, VkImageType, VkSampleCountFlagBits, VkFlags, VkImageTiling, uint32_t*,           \
       VkSparseImageFormatProperties*))                                                                             \
    X(vkQueueBindSparse, VkResult, (VkQueue, uint32_t, const VkBindSparseInfo*, VkFence))                           \
    X(vkCreateFence, VkResult, (VkDevice, const VkFenceCreateInfo*, VkAlloc, VkFence*))                             \
    X(vkDestroyFence, void, (VkDevice, VkFence, VkAlloc))                                                           \
    X(vkResetFences, VkResult, (VkDevice, uint32_t, const VkFence*))                                                \
    X(vkGetFenceStatus, VkResult, (VkDevice, VkFence))                                                              \
    X(vkWaitForFences, VkResult, (VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t))                          \
    X(vkCreateSemaphore, VkResult, (VkDevice, const VkSemaphoreCreateInfo*, VkAlloc, VkSemaphore*))                 \
    X(vkDestroySemaphore, void, (VkDevice, VkSemaphore, VkAlloc))                                                   \
    X(vkCreateEvent, VkResult, (VkDevice, const VkEventCreateInfo*, VkAlloc, VkEvent*))                             \
    X(vkDestroyEvent, void, (VkDevice, VkEvent, VkAlloc))                                                           \
    X(vkGetEventStatus, VkResult, (VkDevice, VkEvent))                                                              \
    X(vkSetEvent, VkResult, (VkDevice, VkEvent))                                                                    \
    X(vkResetEvent, VkResult, (VkDevice, VkEvent))                                                                  \
    X(vkCreateQueryPool, VkResult, (VkDevice, const VkQueryPoolCreateInfo*, VkAlloc, VkQueryPool*))                 \
    X(vkDestroyQueryPool, void, (VkDevice, VkQueryPool, VkAlloc))                                                   \
    X(vkGetQueryPoolResults, VkResult,                                                                              \
      (VkDevice, VkQueryPool, uint32_t, uint32_t, size_t, void*, VkDeviceSize, VkFlags))                            \
    X(vkCreateBuffer, VkResult, (VkDevice, const VkBufferCreateInfo*, VkAlloc, VkBuffer*))                          \
    X(vkDestroyBuffer, void, (VkDevice, VkBuffer, VkAlloc))                                                         \
    X(vkCreateBufferView, VkResult, (VkDevice, const VkBufferViewCreateInfo*, VkAlloc, VkBufferView*))              \
    X(vkDestroyBufferView, void, (VkDevice, VkBufferView, VkAlloc))                                                 \
    X(vkCreateImage, VkResult, (VkDevice, const VkImageCreateInfo*, VkAlloc, VkImage*))                             \
    X(vkDestroyImage, void, (VkDevice, VkImage, VkAlloc))                                                           \
    X(vkGetImageSubresourceLayout, void, (VkDevice, VkImage, const VkImageSubresource*, VkSubresourceLayout*))      \
    X(vkCreateImageView, VkResult, (VkDevice, const VkImageViewCreateInfo*, VkAlloc, VkImageView*))                 \
    X(vkDestroyImageView, void, (VkDevice, VkImageView, VkAlloc))                                                   \
    X(vkCreateShaderModule, VkResult, (VkDevice, const VkShaderModuleCreateInfo*, VkAlloc, VkShaderModule*))        \
    X(vkDestroyShaderModule, void, (VkDevice, VkShaderModule, VkAlloc))                                             \
    X(vkCreatePipelineCache, VkResult, (VkDevice, const VkPipelineCacheCreateInfo*, VkAlloc, VkPipelineCache*))     \
    X(vkDestroyPipelineCache, void, (VkDevice, VkPipelineCache, VkAlloc))                                           \
    X(vkGetPipelineCacheData, VkResult, (VkDevice, VkPipelineCache, size_t*, void*))                                \
    X(vkMergePipelineCaches, VkResult, (VkDevice, VkPipelineCache, uint32_t, const VkPipelineCache*))               \
    X(vkCreateGraphicsPipelines, VkResult,                                                                          \
      (VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo*, VkAlloc, VkPipeline*))             \
    X(vkCreateComputePipelines, VkResult,                                                                           \
      (VkDevice, VkPipelineCache, uint32_t, const VkComputePipelineCreateInfo*, VkAlloc, VkPipeline*))              \
    X(vkDestroyPipeline, void, (VkDevice, VkPipeline, VkAlloc))                                                     \
    X(vkCreatePipelineLayout, VkResult, (VkDevice, const VkPipelineLayoutCreateInfo*, VkAlloc, VkPipelineLayout*))  \
    X(vkDestroyPipelineLayout, void, (VkDevice, VkPipelineLayout, VkAlloc))                                         \
    X(vkCreateSampler, VkResult, (VkDevice, const VkSamplerCreateInfo*, VkAlloc, VkSampler*))                       \
    X(vkDestroySampler, void, (VkDevice, VkSampler, VkAlloc))                                                       \
    X(vkCreateDescriptorSetLayout, VkResult,                                                                        \
      (VkDevice, const VkDescriptorSetLayoutCreateInfo*, VkAlloc, VkDescriptorSetLayout*))                          \
    X(vkDestroyDescriptorSetLayout, void, (VkDevice, VkDescriptorSetLayout, VkAlloc))                               \
    X(vkCreateDescriptorPool, VkResult, (VkDevice, const VkDescriptorPoolCreateInfo*, VkAlloc, VkDescriptorPool*))  \
    X(vkDestroyDescriptorPool, void, (VkDevice, VkDescriptorPool, VkAlloc))                                         \
    X(vkResetDescriptorPool, VkResult, (VkDevice, VkDescriptorPool, VkFlags))                                       \
    X(vkAllocateDescriptorSets, VkResult, (VkDevice, const VkDescriptorSetAllocateInfo*, VkDescriptorSet*))         \
    X(vkFreeDescriptorSets, VkResult, (VkDevice, VkDescriptorPool, uint32_t, const VkDescriptorSet*))               \
    X(vkUpdateDescriptorSets, void,                                                                                 \
      (VkDevice, uint32_t, const VkWriteDescriptorSet*, uint32_t, const VkCopyDescriptorSet*))                      \
    X(vkCreateFramebuffer, VkResult, (VkDevice, const VkFramebufferCreateInfo*, VkAlloc, VkFramebuffer*))           \
    X(vkDestroyFramebuffer, void, (VkDevice, VkFramebuffer, VkAlloc))                                               \
    X(vkCreateRenderPass, VkResult, (VkDevice, const VkRenderPassCreateInfo*, VkAlloc, VkRenderPass*))              \
    X(vkDestroyRenderPass, void, (VkDevice, VkRenderPass, VkAlloc))                                                 \
    X(vkGetRenderAreaGranularity, void, (VkDevice, VkRenderPass, VkExtent2D*))                                      \
    X(vkCreateCommandPool, VkResult, (VkDevice, const VkCommandPoolCreateInfo*, VkAlloc, VkCommandPool*))           \
    X(vkDestroyCommandPool, void, (VkDevice, VkCommandPool, VkAlloc))                                               \
    X(vkResetCommandPool, VkResult, (VkDevice, VkCommandPool, VkFlags))                                             \
    X(vkAllocateCommandBuffers, VkResult, (VkDevice, const VkCommandBufferAllocateInfo*, VkCommandBuffer*))         \
    X(vkFreeCommandBuffers, void, (VkDevice, VkCommandPool, uint32_t, const VkCommandBuffer*))                      \
    X(vkBeginCommandBuffer, VkResult, (VkCommandBuffer, const VkCommandBufferBeginInfo*))                           \
    X(vkEndCommandBuffer, VkResult, (VkCommandBuffer))                                                              \
    X(vkResetCommandBuffer, VkResult, (VkCommandBuffer, VkFlags))                                                   \
    X(vkCmdBindPipeline, void, (VkCommandBuffer, int32_t, VkPipeline))                                              \
    X(vkCmdSetViewport, void, (VkCommandBuffer, uint32_t, uint32_t, const VkViewport*))                             \
    X(vkCmdSetScissor, void, (VkCommandBuffer, uint32_t, uint32_t, const VkRect2D*))                                \
    X(vkCmdSetLineWidth, void, (VkCommandBuffer, float))                                                            \
    X(vkCmdSetDepthBias, void, (VkCommandBuffer, float, float, float))                                              \
    X(vkCmdSetBlendConstants, void, (VkCommandBuffer, const float[4]))                                              \
    X(vkCmdSetDepthBounds, void, (VkCommandBuffer, float, float))                                                   \
    X(vkCmdSetStencilCompareMask, void, (VkCommandBuffer, VkFlags, uint32_t))                                       \
    X(vkCmdSetStencilWriteMask, void, (VkCommandBuffer, VkFlags, uint32_t))                                         \
    X(vkCmdSetStencilReference, void, (VkCommandBuffer, VkFlags, uint32_t))                                         \
    X(vkCmdBindDescriptorSets, void,                                                                                \
      (VkCommandBuffer, int32_t, VkPipelineLayout, uint32_t, uint32_t, const VkDescriptorSet*, uint32_t,            \
       const uint32_t*))                                                                                            \
    X(vkCmdBindIndexBuffer, void, (VkCommandBuffer, VkBuffer, VkDeviceSize, int32_t))                               \
    X(vkCmdBindVertexBuffers, void, (VkCommandBuffer, uint32_t, uint32_t, const VkBuffer*, const VkDeviceSize*))    \
    X(vkCmdDraw, void, (VkCommandBuffer, uint32_t, uint32_t, uint32_t, uint32_t))                                   \
    X(vkCmdDrawIndexed, void, (VkCommandBuffer, uint32_t, uint32_t, uint32_t, int32_t, uint32_t))                   \
    X(vkCmdDrawIndirect, void, (VkCommandBuffer, VkBuffer, VkDeviceSize, uint32_t, uint32_t))                       \
    X(vkCmdDrawIndexedIndirect, void, (VkCommandBuffer, VkBuffer, VkDeviceSize, uint32_t, uint32_t))                \
    X(vkCmdDispatch, void, (VkCommandBuffer, uint32_t, uint32_t, uint32_t))                                         \
    X(vkCmdDispatchIndirect, void, (VkCommandBuffer, VkBuffer, VkDeviceSize))                                       \
    X(vkCmdCopyBuffer, void, (VkCommandBuffer, VkBuffer, VkBuffer, uint32_t, const VkBufferCopy*))                  \
    X(vkCmdCopyImage, void,                                                                                         \
      (VkCommandBuffer, VkImage, VkImageLayout, VkImage, VkImageLayout, uint32_t, const VkImageCopy*))              \
    X(vkCmdBlitImage, void,                                                                                         \
      (VkCommandBuffer, VkImage, VkImageLayout, VkImage, VkImageLayout, uint32_t, const VkImageBlit*, int32_t))     \
    X(vkCmdCopyBufferToImage, void,                                                                                 \
      (VkCommandBuffer, VkBuffer, VkImage, VkImageLayout, uint32_t, const VkBufferImageCopy*))                      \
    X(vkCmdCopyImageToBuffer, void,                                                                                 \
      (VkCommandBuffer, VkImage, VkImageLayout, VkBuffer, uint32_t, const VkBufferImageCopy*))                      \
    X(vkCmdUpdateBuffer, void, (VkCommandBuffer, VkBuffer, VkDeviceSize, VkDeviceSize, const void*))                \
    X(vkCmdFillBuffer, void, (VkCommandBuffer, VkBuffer, VkDeviceSize, VkDeviceSize, uint32_t))                     \
    X(vkCmdClearColorImage, void,                                                                                   \
      (VkCommandBuffer, VkImage, VkImageLayout, const VkClearColorValue*, uint32_t, const VkImageSubresourceRange*))\
    X(vkCmdClearDepthStencilImage, void,                                                                            \
      (VkCommandBuffer, VkImage, VkImageLayout, const VkClearDepthStencilValue*, uint32_t,                          \
       const VkImageSubresourceRange*))                                                                             \
    X(vkCmdClearAttachments, void,                                                                                  \
      (VkCommandBuffer, uint32_t, const VkClearAttachment*, uint32_t, const VkClearRect*))                          \
    X(vkCmdResolveImage, void,                                                                                      \
      (VkCommandBuffer, VkImage, VkImageLayout, VkImage, VkImageLayout, uint32_t, const VkImageResolve*))           \
    X(vkCmdSetEvent, void, (VkCommandBuffer, VkEvent, VkFlags))                                                     \
    X(vkCmdResetEvent, void, (VkCommandBuffer, VkEvent, VkFlags))                                                   \
    X(vkCmdWaitEvents, void,                                                                                        \
      (VkCommandBuffer, uint32_t, const VkEvent*, VkFlags, VkFlags, uint32_t, const VkMemoryBarrier*, uint32_t,     \
       const VkBufferMemoryBarrier*, uint32_t, const VkImageMemoryBarrier*))                                        \
    X(vkCmdPipelineBarrier, void,                                                                                   \
      (VkCommandBuffer, VkFlags, VkFlags, VkFlags, uint32_t, const VkMemoryBarrier*, uint32_t,                      \
       const VkBufferMemoryBarrier*, uint32_t, const VkImageMemoryBarrier*))                                        \
    X(vkCmdBeginQuery, void, (VkCommandBuffer, VkQueryPool, uint32_t, VkFlags))                                     \
    X(vkCmdEndQuery, void, (VkCommandBuffer, VkQueryPool, uint32_t))                                                \
    X(vkCmdResetQueryPool, void, (VkCommandBuffer, VkQueryPool, uint32_t, uint32_t))                                \
    X(vkCmdWriteTimestamp, void, (VkCommandBuffer, VkFlags, VkQueryPool, uint32_t))                                 \
    X(vkCmdCopyQueryPoolResults, void,                                                                              \
      (VkCommandBuffer, VkQueryPool, uint32_t, uint32_t, VkBuffer, VkDeviceSize, VkDeviceSize, VkFlags))            \
    X(vkCmdPushConstants, void, (VkCommandBuffer, VkPipelineLayout, VkFlags, uint32_t, uint32_t, const void*))      \
    X(vkCmdBeginRenderPass, void, (VkCommandBuffer, const VkRenderPassBeginInfo*, int32_t))                         \
    X(vkCmdNextSubpass, void, (VkCommandBuffer, int32_t))                                                           \
    X(vkCmdEndRenderPass, void, (VkCommandBuffer))                                                                  \
    X(vkCmdExecuteCommands, void, (VkCommandBuffer, uint32_t, const VkCommandBuffer*))

// Each entry gives name, return type and a parenthesized parameter list; the parentheses keep its
// commas from splitting it into more macro arguments. The list mixes instance commands for
// surfaces with device commands for swap chains, and works only with both extensions enabled.
#define GANNET_VK_SURFACE_COMMANDS(X)                                                                               \
    X(vkDestroySurfaceKHR, void, (VkInstance, VkSurfaceKHR, VkAlloc))                                               \
    X(vkGetPhysicalDeviceSurfaceSupportKHR, VkResult, (VkPhysicalDevice, uint32_t, VkSurfaceKHR, VkBool32*))        \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR, VkResult,                                                          \
      (VkPhysicalDevice, VkSurfaceKHR, VkSurfaceCapabilitiesKHR*))                                                  \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR, VkResult,                                                               \
      (VkPhysicalDevice, VkSurfaceKHR, uint32_t*, VkSurfaceFormatKHR*))                                             \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR, VkResult, (VkPhysicalDevice, VkSurfaceKHR, uint32_t*, int32_t*))   \
    X(vkCreateSwapchainKHR, VkResult, (VkDevice, const VkSwapchainCreateInfoKHR*, VkAlloc, VkSwapchainKHR*))        \
    X(vkDestroySwapchainKHR, void, (VkDevice, VkSwapchainKHR, VkAlloc))                                             \
    X(vkGetSwapchainImagesKHR, VkResult, (VkDevice, VkSwapchainKHR, uint32_t*, VkImage*))                           \
    X(vkAcquireNextImageKHR, VkResult, (VkDevice, VkSwapchainKHR, uint64_t, VkSemaphore, VkFence, uint32_t*))       \
    X(vkQueuePresentKHR, VkResult, (VkQueue, const VkPresentInfoKHR*))

// Fetched like the others, but the loader answers them only where the display
// extensions are enabled, and nothing here depends on them.
#define GANNET_VK_OPTIONAL_COMMANDS(X)                                                                              \
    X(vkGetPhysicalDeviceDisplayPropertiesKHR, VkResult, (VkPhysicalDevice, uint32_t*, VkDisplayPropertiesKHR*))    \
    X(vkGetPhysicalDeviceDisplayPlanePropertiesKHR, VkResult,                                                       \
      (VkPhysicalDevice, uint32_t*, VkDisplayPlanePropertiesKHR*))                                                  \
    X(vkGetDisplayPlaneSupportedDisplaysKHR, VkResult, (VkPhysicalDevice, uint32_t, uint32_t*, VkDisplayKHR*))      \
    X(vkGetDisplayModePropertiesKHR, VkResult,                                                                      \
      (VkPhysicalDevice, VkDisplayKHR, uint32_t*, VkDisplayModePropertiesKHR*))                                     \
    X(vkCreateDisplayModeKHR, VkResult,                                                                             \
      (VkPhysicalDevice, VkDisplayKHR, const VkDisplayModeCreateInfoKHR*, VkAlloc, VkDisplayModeKHR*))              \
    X(vkGetDisplayPlaneCapabilitiesKHR, VkResult,                                                                   \
      (VkPhysicalDevice, VkDisplayModeKHR, uint32_t, VkDisplayPlaneCapabilitiesKHR*))                               \
    X(vkCreateDisplayPlaneSurfaceKHR, VkResult,                                                                     \
      (VkInstance, const VkDisplaySurfaceCreateInfoKHR*, VkAlloc, VkSurfaceKHR*))                                   \
    X(vkCreateSharedSwapchainsKHR, VkResult,                                                                        \
      (VkDevice, uint32_t, const VkSwapchainCreateInfoKHR*, VkAlloc, VkSwapchainKHR*))

// The window-system pair: on this platform the Xlib surface stands where the
// Win32 surface stands on Windows.
#define GANNET_VK_WINDOW_SYSTEM_COMMANDS(X)                                                                         \
    X(vkCreateXlibSurfaceKHR, VkResult, (VkInstance, const VkXlibSurfaceCreateInfoKHR*, VkAlloc, VkSurfaceKHR*))    \
    X(vkGetPhysicalDeviceXlibPresentationSupportKHR, VkBool32, (VkPhysicalDevice, uint32_t, void*, unsigned long))

#define GANNET_VK_UNUSED_COMMANDS(X) X(vkGetDeviceProcAddr, PFN_vkVoidFunction, (VkDevice, const char*))

// Turns one entry into a pointer type: vkQueueWaitIdle becomes using PFN_vkQueueWaitIdle =
// VkResult(*)(VkQueue). The look-up answers a PFN_vkVoidFunction, which has to be cast to exactly
// this type before the call.
#define GANNET_VK_DECLARE_PFN(name, ret, params) using PFN_##name = ret(*) params;
// Runs the macro over all six lists, so a command added to any of them gets its type without
// further work. A command placed in two lists would merely repeat the same alias here, but an
// including file that declares variables from them would get it twice.
GANNET_VK_EXPORTED_COMMANDS(GANNET_VK_DECLARE_PFN)
GANNET_VK_CORE_COMMANDS(GANNET_VK_DECLARE_PFN)
GANNET_VK_SURFACE_COMMANDS(GANNET_VK_DECLARE_PFN)
GANNET_VK_OPTIONAL_COMMANDS(GANNET_VK_DECLARE_PFN)
GANNET_VK_WINDOW_SYSTEM_COMMANDS(GANNET_VK_DECLARE_PFN)
GANNET_VK_UNUSED_COMMANDS(GANNET_VK_DECLARE_PFN)
#undef GANNET_VK_DECLARE_PFN
