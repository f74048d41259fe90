/*
 * Gives a Direct3D 12 queue a swap chain whose buffers are its own Vulkan images, wrapped as D3D12
 * resources. CreateSubstituteSwapChain checks the request and runs Initialize; then Present1 lets
 * ShowBuffer copy the current buffer into an image of the window's Vulkan swap chain and turns to
 * the next buffer. Without a usable surface, presents only rotate and count. A changed window
 * replaces the Vulkan swap chain, while the D3D12 buffers change only in ResizeBuffers. The Vulkan
 * queue is borrowed from vkd3d for each use, and WaitForQueue comes before anything it may still
 * use is destroyed.
 */
#include "platform/d3d12/DxgiSwapChain.h"

#include "core/log/LogMessage.h"
#include "platform/d3d12/DxgiObject.h"
#include "platform/d3d12/Vkd3dBridge.h"
#include "platform/vulkan/VulkanLoader.h"
#include "platform/vulkan/VulkanXlibSurface.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace
{

// Sizes m_Buffers and the barrier array in CreateBuffers, so every path that sets a buffer count
// checks against it first.
constexpr UINT kMaxBuffers = 16;
// Sizes the array that receives the image handles in CreateVulkanSwapchain; at most this many
// images get an entry in m_Images.
constexpr uint32_t kMaxSurfaceImages = 8;
// Two seconds in nanoseconds. It bounds each wait in ShowBuffer, so a stuck window system cannot
// block a present for ever.
constexpr uint64_t kAcquireTimeoutNs = 2000000000ull;
// This and the next three constants are the Vulkan bits MUTABLE_FORMAT (image creation),
// MEMORY_WRITE (access), BOTTOM_OF_PIPE (stage) and RESET_COMMAND_BUFFER (command pool).
constexpr uint32_t kImageCreateMutableFormat = 0x8;
constexpr uint32_t kAccessMemoryWrite = 0x10000;
constexpr uint32_t kStageBottomOfPipe = 0x2000;
constexpr uint32_t kPoolResetCommandBuffer = 0x2;

// Asked by the test queries for the object behind an interface pointer.
const GUID kSubstituteSwapChainId = {0x1d7c52e9, 0x83a0, 0x4f61, {0xb4, 0x2e, 0x5c, 0x90, 0x11, 0xd7, 0x3a, 0x6b}};

bool SameId(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The Vulkan commands of vkd3d's instance and device that presenting uses.
struct SwapChainCommands
{
    PFN_vkCreateXlibSurfaceKHR createSurface = nullptr;
    PFN_vkDestroySurfaceKHR destroySurface = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceSupportKHR surfaceSupport = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR surfaceCapabilities = nullptr;
    PFN_vkGetPhysicalDeviceSurfaceFormatsKHR surfaceFormats = nullptr;
    PFN_vkGetPhysicalDeviceSurfacePresentModesKHR presentModes = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties memoryProperties = nullptr;
    PFN_vkCreateSwapchainKHR createSwapchain = nullptr;
    PFN_vkDestroySwapchainKHR destroySwapchain = nullptr;
    PFN_vkGetSwapchainImagesKHR swapchainImages = nullptr;
    PFN_vkAcquireNextImageKHR acquire = nullptr;
    PFN_vkQueuePresentKHR present = nullptr;
    PFN_vkCreateImage createImage = nullptr;
    PFN_vkDestroyImage destroyImage = nullptr;
    PFN_vkGetImageMemoryRequirements imageRequirements = nullptr;
    PFN_vkAllocateMemory allocate = nullptr;
    PFN_vkFreeMemory free = nullptr;
    PFN_vkBindImageMemory bind = nullptr;
    PFN_vkCreateCommandPool createPool = nullptr;
    PFN_vkDestroyCommandPool destroyPool = nullptr;
    PFN_vkAllocateCommandBuffers allocateBuffers = nullptr;
    PFN_vkFreeCommandBuffers freeBuffers = nullptr;
    PFN_vkBeginCommandBuffer begin = nullptr;
    PFN_vkEndCommandBuffer end = nullptr;
    PFN_vkResetCommandBuffer reset = nullptr;
    PFN_vkCmdPipelineBarrier barrier = nullptr;
    PFN_vkCmdBlitImage blit = nullptr;
    PFN_vkQueueSubmit submit = nullptr;
    PFN_vkQueueWaitIdle waitIdle = nullptr;
    PFN_vkCreateFence createFence = nullptr;
    PFN_vkDestroyFence destroyFence = nullptr;
    PFN_vkWaitForFences waitFences = nullptr;
    PFN_vkResetFences resetFences = nullptr;
    PFN_vkCreateSemaphore createSemaphore = nullptr;
    PFN_vkDestroySemaphore destroySemaphore = nullptr;

    // False when a command is missing: only the surface commands may be (a
    // headless instance), which leaves the swap chain without a surface.
    bool Load(VkInstance instance, VkDevice device)
    {
        // Fails early without the loader's entry point, because every other command is looked up
        // through it.
        auto getInstance = vk().vkGetInstanceProcAddr;
        if (!getInstance)
            return false;
        auto getDevice = reinterpret_cast<PFN_vkGetDeviceProcAddr>(getInstance(instance, "vkGetDeviceProcAddr"));
        if (!getDevice)
            return false;
        // The cast takes its type from the member passed in, so one lambda serves all function
        // pointer types. The name must belong to that member, since the compiler cannot check the
        // pair.
        auto fromInstance = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(getInstance(instance, name));
        };
        // Also reports whether the command was found. The swapchain commands below ignore that
        // answer and leave the decision to CanPresent; the required ones are chained on it.
        auto fromDevice = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(getDevice(device, name));
            return slot != nullptr;
        };
        fromInstance(createSurface, "vkCreateXlibSurfaceKHR");
        fromInstance(destroySurface, "vkDestroySurfaceKHR");
        fromInstance(surfaceSupport, "vkGetPhysicalDeviceSurfaceSupportKHR");
        fromInstance(surfaceCapabilities, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
        fromInstance(surfaceFormats, "vkGetPhysicalDeviceSurfaceFormatsKHR");
        fromInstance(presentModes, "vkGetPhysicalDeviceSurfacePresentModesKHR");
        fromInstance(memoryProperties, "vkGetPhysicalDeviceMemoryProperties");
        fromDevice(createSwapchain, "vkCreateSwapchainKHR");
        fromDevice(destroySwapchain, "vkDestroySwapchainKHR");
        fromDevice(swapchainImages, "vkGetSwapchainImagesKHR");
        fromDevice(acquire, "vkAcquireNextImageKHR");
        fromDevice(present, "vkQueuePresentKHR");
        // The chain stops at the first missing command and leaves the later members null. The
        // destructor can run after such a failure, which is why WaitForQueue tests waitIdle before
        // it uses it.
        return memoryProperties && fromDevice(createImage, "vkCreateImage") &&
               fromDevice(destroyImage, "vkDestroyImage") &&
               fromDevice(imageRequirements, "vkGetImageMemoryRequirements") &&
               fromDevice(allocate, "vkAllocateMemory") && fromDevice(free, "vkFreeMemory") &&
               fromDevice(bind, "vkBindImageMemory") && fromDevice(createPool, "vkCreateCommandPool") &&
               fromDevice(destroyPool, "vkDestroyCommandPool") &&
               fromDevice(allocateBuffers, "vkAllocateCommandBuffers") &&
               fromDevice(freeBuffers, "vkFreeCommandBuffers") &&
               fromDevice(begin, "vkBeginCommandBuffer") && fromDevice(end, "vkEndCommandBuffer") &&
               fromDevice(reset, "vkResetCommandBuffer") && fromDevice(barrier, "vkCmdPipelineBarrier") &&
               fromDevice(blit, "vkCmdBlitImage") && fromDevice(submit, "vkQueueSubmit") &&
               fromDevice(waitIdle, "vkQueueWaitIdle") && fromDevice(createFence, "vkCreateFence") &&
               fromDevice(destroyFence, "vkDestroyFence") && fromDevice(waitFences, "vkWaitForFences") &&
               fromDevice(resetFences, "vkResetFences") && fromDevice(createSemaphore, "vkCreateSemaphore") &&
               fromDevice(destroySemaphore, "vkDestroySemaphore");
    }
    // All or nothing: ShowBuffer and CreateVulkanSwapchain call these without null checks, and
    // they are reached only with a surface, which Initialize makes only when this is true.
    bool CanPresent() const
    {
        return createSurface && destroySurface && surfaceSupport && surfaceCapabilities && surfaceFormats &&
               presentModes && createSwapchain && destroySwapchain && swapchainImages && acquire && present;
    }
};

// Covers the one mip level and one array layer that both the buffers and the window's images have.
// The queue families are ignored because an image stays with a single family.
VkImageMemoryBarrier ColorBarrier(VkImage image, VkImageLayout from, VkImageLayout to, VkFlags srcAccess,
                                  VkFlags dstAccess)
{
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

// The Vulkan form of the buffers' formats; the sRGB views of a UNORM buffer
// are allowed through the mutable-format flag.
VkFormat BufferVulkanFormat(DXGI_FORMAT format)
{
    switch (format)
    {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        return VK_FORMAT_B8G8R8A8_UNORM;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        return VK_FORMAT_R16G16B16A16_SFLOAT;
    // The bits are the same although the names run in opposite directions: DXGI lists the channels
    // from the lowest bits, Vulkan's packed formats from the highest.
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return VK_FORMAT_R8G8B8A8_UNORM;
    // Doubles as the test for a supported format: creation, ResizeBuffers and CreateBuffers all
    // refuse a format that ends here.
    default:
        return VK_FORMAT_UNDEFINED;
    }
}

// Two image sets live side by side: m_Buffers, which the application renders to, and m_Images,
// which the window shows. Their sizes, formats and counts may differ, and m_Current indexes only
// the first set.
class SubstituteSwapChain final : public ComObject<IDXGISwapChain3>
{
public:
    // Takes its own references to factory, queue and output, but takes over the caller's reference
    // to device without adding one. The destructor releases all four. A null output is allowed.
    SubstituteSwapChain(IDXGIFactory* factory, ID3D12CommandQueue* queue, ID3D12Device* device, void* window,
                        const DXGI_SWAP_CHAIN_DESC1& desc, bool fullScreen, IDXGIOutput* output)
        : m_Factory(factory), m_Queue(queue), m_Device(device), m_Window(window), m_Desc(desc),
          m_FullScreen(fullScreen), m_Output(output)
    {
        m_Factory->AddRef();
        m_Queue->AddRef();
        if (m_Output)
            m_Output->AddRef();
    }

    // Finds the Vulkan objects, makes the buffers and, when the window has a
    // surface, the Vulkan swap chain.
    HRESULT Initialize()
    {
        // Any early return leaves a half-built object. That is fine because the destructor tests
        // each handle, so the caller only has to release the object.
        Vkd3dDeviceHandles handles;
        if (!GetVkd3dDeviceHandles(m_Device, handles))
            return kD3D12Fail;
        m_Instance = static_cast<VkInstance>(handles.instance);
        m_Physical = static_cast<VkPhysicalDevice>(handles.physicalDevice);
        m_VkDevice = static_cast<VkDevice>(handles.device);
        // The command pool, the surface support test and all submissions must concern the same
        // family, the one of the application's queue.
        m_Family = GetVkd3dQueueFamily(m_Queue);
        if (!m_Vk.Load(m_Instance, m_VkDevice))
            return kD3D12Fail;
        VkCommandPoolCreateInfo pool = {};
        pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Lets ShowBuffer reset and record one command buffer again for each frame; without this
        // flag only the whole pool could be reset.
        pool.flags = kPoolResetCommandBuffer;
        pool.queueFamilyIndex = m_Family;
        if (m_Vk.createPool(m_VkDevice, &pool, nullptr, &m_Pool) != VK_SUCCESS)
            return kD3D12Fail;
        // Created unsignalled, because an acquire needs an unsignalled fence. ShowBuffer resets it
        // after each wait to keep it that way.
        VkFenceCreateInfo fence = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
        if (m_Vk.createFence(m_VkDevice, &fence, nullptr, &m_AcquireFence) != VK_SUCCESS)
            return kD3D12Fail;
        // Comes before the surface: the buffers are needed even when there is no window to show
        // them on.
        const HRESULT made = CreateBuffers();
        if (!D3D12Succeeded(made))
            return made;
        // A failure here is no error. m_Surface stays null, OnSurface reports false, and the swap
        // chain keeps working without showing anything.
        if (m_Vk.CanPresent() && CreateXlibWindowSurface(m_Vk.createSurface, m_Instance, m_Window, &m_Surface))
        {
            VkBool32 supported = 0;
            // Vulkan allows presenting only from a family that supports the surface. If the
            // queue's family does not, the surface is given up and the swap chain runs without
            // one.
            m_Vk.surfaceSupport(m_Physical, m_Family, m_Surface, &supported);
            if (!supported)
            {
                m_Vk.destroySurface(m_Instance, m_Surface, nullptr);
                m_Surface = nullptr;
            }
        }
        if (m_Surface && !CreateVulkanSwapchain())
            return kD3D12Fail;
        return kD3D12Ok;
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return kD3D12InvalidArgument;
        *object = nullptr;
        // The private id by which FindOurs tells this class from foreign swap chains.
        if (SameId(iid, kSubstituteSwapChainId))
        {
            *object = this; // not counted: asked only while the caller holds it
            return kD3D12Ok;
        }
        if (SameId(iid, __uuidof(IUnknown)) || SameId(iid, __uuidof(IDXGIObject)) ||
            SameId(iid, __uuidof(IDXGIDeviceSubObject)) || SameId(iid, __uuidof(IDXGISwapChain)) ||
            SameId(iid, __uuidof(IDXGISwapChain1)) || SameId(iid, __uuidof(IDXGISwapChain2)) ||
            SameId(iid, __uuidof(IDXGISwapChain3)))
            return Answer(object);
        return kD3D12NoInterface;
    }

    // IDXGIObject, IDXGIDeviceSubObject
    HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override
    {
        return m_Factory->QueryInterface(iid, parent);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override
    {
        return m_Queue->QueryInterface(iid, device);
    }

    // IDXGISwapChain
    HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override
    {
        return Present1(syncInterval, flags, nullptr);
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID iid, void** surface) override
    {
        if (!surface)
            return kD3D12InvalidArgument;
        *surface = nullptr;
        // The resource can be null after buffers could not be made, so a valid index alone is not
        // enough.
        if (index >= m_Desc.BufferCount || !m_Buffers[index].resource)
            return kDXGIInvalidCall;
        return m_Buffers[index].resource->QueryInterface(iid, surface);
    }
    HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override
    {
        // Recorded only: no display mode is ever switched here.
        m_FullScreen = fullscreen != 0;
        // The new output gains its reference before the old one is released. If both are the same
        // object, the other order could delete it in between.
        if (target)
            target->AddRef();
        ReleaseD3D12Object(m_Output);
        m_Output = target;
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override
    {
        if (fullscreen)
            *fullscreen = m_FullScreen ? 1 : 0;
        // The output is named only in full-screen state; in windowed state the caller gets null
        // even if an output is stored. A returned output carries a reference for the caller.
        if (target)
        {
            *target = m_FullScreen ? m_Output : nullptr;
            if (*target)
                (*target)->AddRef();
        }
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override
    {
        if (!desc)
            return kD3D12InvalidArgument;
        *desc = {};
        desc->BufferDesc.Width = m_Desc.Width;
        desc->BufferDesc.Height = m_Desc.Height;
        desc->BufferDesc.Format = m_Desc.Format;
        desc->SampleDesc = m_Desc.SampleDesc;
        desc->BufferUsage = m_Desc.BufferUsage;
        desc->BufferCount = m_Desc.BufferCount;
        desc->OutputWindow = m_Window;
        desc->Windowed = m_FullScreen ? 0 : 1;
        desc->SwapEffect = m_Desc.SwapEffect;
        desc->Flags = m_Desc.Flags;
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                            UINT flags) override
    {
        if (count > kMaxBuffers || (count == 1 && m_Desc.SwapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL))
            return kD3D12InvalidArgument;
        // A buffer someone else still holds cannot go.
        for (UINT i = 0; i < m_Desc.BufferCount; ++i)
            if (m_Buffers[i].resource)
            {
                // AddRef is used to read the count. Held by this swap chain alone, a buffer goes
                // from 1 to 2; one more holder makes it 3, and the resize is refused with nothing
                // changed.
                const ULONG held = m_Buffers[i].resource->AddRef();
                m_Buffers[i].resource->Release();
                if (held > 2)
                    return kDXGIInvalidCall;
            }
        // Still before the first destructive step, so a refused format leaves the old buffers in
        // place.
        if (format != DXGI_FORMAT_UNKNOWN && BufferVulkanFormat(format) == VK_FORMAT_UNDEFINED)
            return kD3D12InvalidArgument;
        // The queue may still be rendering to or copying from the old buffers, so it has to be
        // idle before they go.
        WaitForQueue();
        DestroyBuffers();
        // Zero, or DXGI_FORMAT_UNKNOWN for the format, keeps the current value. A call with count
        // 0, width 1280, height 720 and unknown format changes only the size. The flags have no
        // such value and are always replaced.
        if (count)
            m_Desc.BufferCount = count;
        if (width)
            m_Desc.Width = width;
        if (height)
            m_Desc.Height = height;
        if (format != DXGI_FORMAT_UNKNOWN)
            m_Desc.Format = format;
        m_Desc.Flags = flags;
        // Starts over at the first buffer, since the old index may lie beyond a smaller count.
        m_Current = 0;
        const HRESULT made = CreateBuffers();
        if (!D3D12Succeeded(made))
            return made;
        // The new flags may change the present mode, and the buffer size is the extent for
        // surfaces that leave it open, so the window's swap chain is made again too.
        if (m_Surface && !CreateVulkanSwapchain())
            return kD3D12Fail;
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* mode) override
    {
        // The window keeps its size and the display its mode.
        return mode ? kD3D12Ok : kD3D12InvalidArgument;
    }
    HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) override
    {
        if (!output)
            return kD3D12InvalidArgument;
        *output = m_Output;
        // No stored output is an error here, while GetRestrictToOutput answers the same case with
        // success and null.
        if (!m_Output)
            return kDXGINotFound;
        m_Output->AddRef();
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS*) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* count) override
    {
        if (!count)
            return kD3D12InvalidArgument;
        *count = m_PresentCount;
        return kD3D12Ok;
    }

    // IDXGISwapChain1
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) override
    {
        if (!desc)
            return kD3D12InvalidArgument;
        *desc = m_Desc;
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc) override
    {
        if (!desc)
            return kD3D12InvalidArgument;
        *desc = {};
        desc->Windowed = m_FullScreen ? 0 : 1;
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE GetHwnd(void** window) override
    {
        if (!window)
            return kD3D12InvalidArgument;
        *window = m_Window;
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE GetCoreWindow(REFIID, void** window) override
    {
        if (window)
            *window = nullptr;
        return kD3D12NotImplemented;
    }
    HRESULT STDMETHODCALLTYPE Present1(UINT syncInterval, UINT flags, const DXGI_PRESENT_PARAMETERS*) override
    {
        // DXGI knows sync intervals 0 to 4. ShowBuffer does not receive the interval; the pace
        // comes from the present mode chosen in CreateVulkanSwapchain.
        if (syncInterval > 4)
            return kDXGIInvalidCall;
        // Tearing is for windows only, and only for a swap chain made for it.
        if ((flags & DXGI_PRESENT_ALLOW_TEARING) &&
            (m_FullScreen || syncInterval != 0 || !(m_Desc.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING)))
            return kDXGIInvalidCall;
        // Set after the checks, so a refused present does not change what
        // GetSubstituteSwapChainLastPresentFlags reports.
        m_LastFlags = flags;
        HRESULT result = kD3D12Ok;
        if (m_Surface)
            result = ShowBuffer(m_Buffers[m_Current].image);
        // Moves on whether or not ShowBuffer succeeded or a surface exists, so the application's
        // buffer order stays regular. With three buffers the index runs 0, 1, 2, 0. CreateBuffers
        // refuses a count of zero, so the modulo has a divisor.
        m_Current = (m_Current + 1) % m_Desc.BufferCount;
        ++m_PresentCount;
        return result;
    }
    BOOL STDMETHODCALLTYPE IsTemporaryMonoSupported() override { return 0; }
    HRESULT STDMETHODCALLTYPE GetRestrictToOutput(IDXGIOutput** output) override
    {
        if (!output)
            return kD3D12InvalidArgument;
        *output = m_Output;
        if (m_Output)
            m_Output->AddRef();
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE SetBackgroundColor(const DXGI_RGBA*) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE GetBackgroundColor(DXGI_RGBA*) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE SetRotation(UINT) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE GetRotation(UINT*) override { return kD3D12NotImplemented; }

    // IDXGISwapChain2
    HRESULT STDMETHODCALLTYPE SetSourceSize(UINT, UINT) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE GetSourceSize(UINT*, UINT*) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT*) override { return kD3D12NotImplemented; }
    HANDLE STDMETHODCALLTYPE GetFrameLatencyWaitableObject() override { return nullptr; }
    HRESULT STDMETHODCALLTYPE SetMatrixTransform(const DXGI_MATRIX_3X2_F*) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE GetMatrixTransform(DXGI_MATRIX_3X2_F*) override { return kD3D12NotImplemented; }

    // IDXGISwapChain3
    UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override { return m_Current; }
    HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(UINT colorSpace, UINT* support) override
    {
        if (!support)
            return kD3D12InvalidArgument;
        // Only the standard sRGB space (DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709) presents.
        *support = colorSpace == 0 ? 1 : 0;
        return kD3D12Ok;
    }
    HRESULT STDMETHODCALLTYPE SetColorSpace1(UINT colorSpace) override
    {
        // Nothing is stored: the one accepted space is the one already in use, the same that
        // CheckColorSpaceSupport reports.
        return colorSpace == 0 ? kD3D12Ok : kD3D12InvalidArgument;
    }
    HRESULT STDMETHODCALLTYPE ResizeBuffers1(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags,
                                             const UINT*, IUnknown* const*) override
    {
        // The node masks and queues are ignored; all buffers stay with the queue given at
        // creation.
        return ResizeBuffers(count, width, height, format, flags);
    }

    bool OnSurface() const { return m_Surface != nullptr; }
    UINT LastFlags() const { return m_LastFlags; }

private:
    // An image of ours with its memory and the D3D12 resource wrapped around it. Null members mark
    // what was not made, and DestroyBuffers goes by them.
    struct Buffer
    {
        VkImage image = nullptr;
        VkDeviceMemory memory = nullptr;
        ID3D12Resource* resource = nullptr;
    };
    // One image of the window's swap chain with what is needed to copy into it. The image belongs
    // to the Vulkan swap chain and is not destroyed singly. The fence done guards the reuse of
    // commands; ready makes the present wait for the copy.
    struct SurfaceImage
    {
        VkImage image = nullptr;
        VkCommandBuffer commands = nullptr;
        VkFence done = nullptr;
        VkSemaphore ready = nullptr;
    };

    // Also runs for an object whose Initialize failed, so each step copes with parts that were
    // never made.
    ~SubstituteSwapChain() override
    {
        // Order matters from here: idle queue first, then the Vulkan swap chain before its
        // surface, and the command pool after the command buffers taken from it.
        WaitForQueue();
        DestroyVulkanSwapchain();
        DestroyBuffers();
        if (m_Surface)
            m_Vk.destroySurface(m_Instance, m_Surface, nullptr);
        if (m_AcquireFence)
            m_Vk.destroyFence(m_VkDevice, m_AcquireFence, nullptr);
        if (m_Pool)
            m_Vk.destroyPool(m_VkDevice, m_Pool, nullptr);
        // The COM references go last, because the Vulkan calls above still need the device and the
        // queue alive.
        ReleaseD3D12Object(m_Output);
        ReleaseD3D12Object(m_Device);
        ReleaseD3D12Object(m_Queue);
        ReleaseD3D12Object(m_Factory);
    }

    // Blocks until everything submitted to the Vulkan queue is done. It does nothing when the
    // commands were not loaded or vkd3d gives no queue.
    void WaitForQueue()
    {
        if (!m_Vk.waitIdle || !m_Queue)
            return;
        if (void* queue = AcquireVkd3dQueue(m_Queue))
        {
            m_Vk.waitIdle(static_cast<VkQueue>(queue));
            // Each successful AcquireVkd3dQueue needs this counterpart; keep both in the same
            // scope, with no return between them.
            ReleaseVkd3dQueue(m_Queue);
        }
    }

    // Runs one command buffer on the queue and waits for it.
    bool RunOnce(void (*record)(SubstituteSwapChain& self, VkCommandBuffer commands))
    {
        // The callback is a plain function pointer, so a lambda passed here cannot capture; it
        // reaches the swap chain through the self argument.
        VkCommandBufferAllocateInfo allocate = {};
        allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocate.commandPool = m_Pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        VkCommandBuffer commands = nullptr;
        if (m_Vk.allocateBuffers(m_VkDevice, &allocate, &commands) != VK_SUCCESS)
            return false;
        VkCommandBufferBeginInfo begin = {};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        m_Vk.begin(commands, &begin);
        record(*this, commands);
        m_Vk.end(commands);
        VkSubmitInfo submit = {};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        bool ran = false;
        // Submitting and waiting happen within one hold of the queue. Without a queue nothing runs
        // and the result is false.
        if (void* queue = AcquireVkd3dQueue(m_Queue))
        {
            ran = m_Vk.submit(static_cast<VkQueue>(queue), 1, &submit, nullptr) == VK_SUCCESS &&
                  m_Vk.waitIdle(static_cast<VkQueue>(queue)) == VK_SUCCESS;
            ReleaseVkd3dQueue(m_Queue);
        }
        // Reached on failure too, so the command buffer does not stay in the pool. The wait above
        // has ended its use after a successful run.
        m_Vk.freeBuffers(m_VkDevice, m_Pool, 1, &commands);
        return ran;
    }

    // Picks a memory type from the allowed bits: the first pass wants device-local memory, the
    // second takes any allowed type. With typeBits 0b1010 only types 1 and 3 count, and if just 3
    // is device-local the answer is 3. The result ~0u means none fits.
    uint32_t FindDeviceMemory(uint32_t typeBits)
    {
        VkPhysicalDeviceMemoryProperties memory = {};
        m_Vk.memoryProperties(m_Physical, &memory);
        for (uint32_t pass = 0; pass < 2; ++pass)
            for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
                if ((typeBits & (1u << i)) &&
                    (pass == 1 || (memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)))
                    return i;
        return ~0u;
    }

    // The buffers: images of ours in the presentation layout, each wrapped
    // as a resource that stands in state PRESENT.
    HRESULT CreateBuffers()
    {
        // Refuses bad sizes and formats before anything is made. A width or height of zero is
        // refused, not replaced by the window's size.
        const VkFormat format = BufferVulkanFormat(m_Desc.Format);
        if (format == VK_FORMAT_UNDEFINED || !m_Desc.Width || !m_Desc.Height || !m_Desc.BufferCount ||
            m_Desc.BufferCount > kMaxBuffers)
            return kD3D12InvalidArgument;
        for (UINT i = 0; i < m_Desc.BufferCount; ++i)
        {
            // Handles are written straight into m_Buffers, so after a failure halfway
            // DestroyBuffers finds and frees what exists.
            Buffer& buffer = m_Buffers[i];
            VkImageCreateInfo image = {};
            image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
            image.flags = kImageCreateMutableFormat;
            image.imageType = VK_IMAGE_TYPE_2D;
            image.format = format;
            image.extent = {m_Desc.Width, m_Desc.Height, 1};
            image.mipLevels = 1;
            image.arrayLayers = 1;
            image.samples = VK_SAMPLE_COUNT_1_BIT;
            image.tiling = VK_IMAGE_TILING_OPTIMAL;
            // Covers every use of a buffer: rendering, sampling, copies by the application, and
            // being the source of the blit in ShowBuffer.
            image.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
            image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
            image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            if (m_Vk.createImage(m_VkDevice, &image, nullptr, &buffer.image) != VK_SUCCESS)
                return kD3D12OutOfMemory;
            VkMemoryRequirements needs = {};
            m_Vk.imageRequirements(m_VkDevice, buffer.image, &needs);
            VkMemoryAllocateInfo allocate = {};
            allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
            allocate.allocationSize = needs.size;
            // An image needs bound memory before a command may use it, so all images are bound in
            // this loop before the transition is recorded.
            allocate.memoryTypeIndex = FindDeviceMemory(needs.memoryTypeBits);
            if (allocate.memoryTypeIndex == ~0u ||
                m_Vk.allocate(m_VkDevice, &allocate, nullptr, &buffer.memory) != VK_SUCCESS ||
                m_Vk.bind(m_VkDevice, buffer.image, buffer.memory, 0) != VK_SUCCESS)
                return kD3D12OutOfMemory;
        }
        // Into the presentation layout before vkd3d first sees them.
        if (!RunOnce([](SubstituteSwapChain& self, VkCommandBuffer commands) {
                // Only the first BufferCount entries are filled and passed on. UNDEFINED as the
                // old layout is right for new images, whose contents do not matter yet.
                VkImageMemoryBarrier barriers[kMaxBuffers];
                for (UINT i = 0; i < self.m_Desc.BufferCount; ++i)
                    barriers[i] = ColorBarrier(self.m_Buffers[i].image, VK_IMAGE_LAYOUT_UNDEFINED,
                                               VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0, VK_ACCESS_MEMORY_READ_BIT);
                self.m_Vk.barrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, kStageBottomOfPipe, 0, 0, nullptr,
                                  0, nullptr, self.m_Desc.BufferCount, barriers);
            }))
            return kD3D12Fail;
        for (UINT i = 0; i < m_Desc.BufferCount; ++i)
        {
            D3D12_RESOURCE_DESC desc = {};
            desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
            desc.Width = m_Desc.Width;
            desc.Height = m_Desc.Height;
            desc.DepthOrArraySize = 1;
            desc.MipLevels = 1;
            desc.Format = m_Desc.Format;
            desc.SampleDesc.Count = 1;
            desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
            desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
            // Wrapped only after the transition, since the state passed here tells vkd3d that the
            // image already stands in the PRESENT layout. ShowBuffer returns the image to that
            // layout after each copy to keep this true.
            const HRESULT made =
                CreateVkd3dImageResource(m_Device, reinterpret_cast<uint64_t>(m_Buffers[i].image), desc,
                                         D3D12_RESOURCE_STATE_PRESENT, &m_Buffers[i].resource);
            if (!D3D12Succeeded(made))
                return made;
        }
        return kD3D12Ok;
    }

    // Goes over the whole array, not just BufferCount, and can be called at any stage because
    // empty entries are skipped. The queue must be idle. The resource goes before the image it
    // wraps, and the image before its memory.
    void DestroyBuffers()
    {
        for (Buffer& buffer : m_Buffers)
        {
            ReleaseD3D12Object(buffer.resource);
            if (buffer.image)
                m_Vk.destroyImage(m_VkDevice, buffer.image, nullptr);
            if (buffer.memory)
                m_Vk.free(m_VkDevice, buffer.memory, nullptr);
            buffer = {};
        }
    }

    // Makes or replaces the window's Vulkan swap chain, fitted to the surface as it is now.
    // Success does not promise a swap chain: a surface without a size returns true and leaves
    // m_Recreate set, so callers look at m_Swapchain as well.
    bool CreateVulkanSwapchain()
    {
        VkSurfaceCapabilitiesKHR caps = {};
        if (m_Vk.surfaceCapabilities(m_Physical, m_Surface, &caps) != VK_SUCCESS)
            return false;
        // A width of 0xFFFFFFFF is Vulkan's sign that the surface takes its size from the swap
        // chain; the buffers' size is used then. Otherwise the window decides and ShowBuffer
        // scales.
        VkExtent2D extent = caps.currentExtent;
        if (extent.width == ~0u)
            extent = {m_Desc.Width, m_Desc.Height};
        if (!extent.width || !extent.height)
        {
            // A minimised window: nothing shows until it has a size again.
            m_Recreate = true;
            return true;
        }
        // The usual two calls, first for the number and then for the entries. The list must not be
        // empty, since its first entry is the fallback.
        uint32_t count = 0;
        m_Vk.surfaceFormats(m_Physical, m_Surface, &count, nullptr);
        std::vector<VkSurfaceFormatKHR> formats(count);
        if (count)
            m_Vk.surfaceFormats(m_Physical, m_Surface, &count, formats.data());
        if (formats.empty())
            return false;
        // Prefers an 8-bit UNORM format: a blit into an sRGB format would encode the colours once
        // more. If neither is offered, the surface's first format is taken and the blit converts
        // to it.
        VkSurfaceFormatKHR chosen = formats[0];
        for (const VkSurfaceFormatKHR& format : formats)
            if (format.format == VK_FORMAT_B8G8R8A8_UNORM || format.format == VK_FORMAT_R8G8B8A8_UNORM)
            {
                chosen = format;
                break;
            }
        // A swap chain made for tearing presents at once where the surface can.
        int32_t mode = VK_PRESENT_MODE_FIFO_KHR;
        // Other swap chains stay with FIFO, the one mode every Vulkan surface has to support; it
        // waits for the vertical blank.
        if (m_Desc.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING)
        {
            uint32_t modeCount = 0;
            m_Vk.presentModes(m_Physical, m_Surface, &modeCount, nullptr);
            std::vector<int32_t> modes(modeCount);
            if (modeCount)
                m_Vk.presentModes(m_Physical, m_Surface, &modeCount, modes.data());
            if (std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end())
                mode = VK_PRESENT_MODE_IMMEDIATE_KHR;
        }
        // At least two images, but within the surface's limits; a maximum of 0 means no limit. A
        // minimum of 3 with maximum 0 gives 3, and a minimum of 1 with maximum 1 gives 1.
        uint32_t images = std::max(caps.minImageCount, 2u);
        if (caps.maxImageCount)
            images = std::min(images, caps.maxImageCount);
        VkSwapchainCreateInfoKHR info = {};
        info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
        info.surface = m_Surface;
        info.minImageCount = images;
        info.imageFormat = chosen.format;
        info.imageColorSpace = chosen.colorSpace;
        info.imageExtent = extent;
        info.imageArrayLayers = 1;
        // The window's images are only ever the target of the blit, so no other usage is asked
        // for.
        info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
        // Opaque keeps the buffer's alpha from blending the window with what lies behind it;
        // inherit is the fallback where the surface does not offer opaque.
        info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                                  ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                                  : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
        info.presentMode = mode;
        info.clipped = 1;
        // Naming the old swap chain lets the driver take over its resources while both share the
        // surface. It is null the first time.
        info.oldSwapchain = m_Swapchain;
        WaitForQueue();
        VkSwapchainKHR made = nullptr;
        const VkResult result = m_Vk.createSwapchain(m_VkDevice, &info, nullptr, &made);
        // Vulkan retires the old swap chain even when making the new one fails, so it is destroyed
        // in both cases. This also empties m_Images and clears m_Swapchain, so the new handle is
        // stored only afterwards.
        DestroyVulkanSwapchain();
        if (result != VK_SUCCESS)
        {
            LogFormat("Direct3D 12: the window's Vulkan swap chain could not be made (%d)\n", int(result));
            return false;
        }
        m_Swapchain = made;
        m_Extent = extent;
        uint32_t imageCount = 0;
        m_Vk.swapchainImages(m_VkDevice, m_Swapchain, &imageCount, nullptr);
        // Vulkan may make more images than asked for, so the count is read back and then cut to
        // the size of the local array.
        imageCount = std::min(imageCount, kMaxSurfaceImages);
        VkImage handles[kMaxSurfaceImages] = {};
        m_Vk.swapchainImages(m_VkDevice, m_Swapchain, &imageCount, handles);
        VkCommandBufferAllocateInfo allocate = {};
        allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocate.commandPool = m_Pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        // Signalled from the start: ShowBuffer waits for this fence before an image's first copy,
        // when no submission exists yet that could signal it.
        VkFenceCreateInfo fence = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
        VkSemaphoreCreateInfo semaphore = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
        for (uint32_t i = 0; i < imageCount; ++i)
        {
            SurfaceImage surfaceImage;
            surfaceImage.image = handles[i];
            if (m_Vk.allocateBuffers(m_VkDevice, &allocate, &surfaceImage.commands) != VK_SUCCESS ||
                m_Vk.createFence(m_VkDevice, &fence, nullptr, &surfaceImage.done) != VK_SUCCESS ||
                m_Vk.createSemaphore(m_VkDevice, &semaphore, nullptr, &surfaceImage.ready) != VK_SUCCESS)
            {
                // The partly filled entry is stored first so that DestroyVulkanSwapchain frees the
                // pieces that were made.
                m_Images.push_back(surfaceImage);
                DestroyVulkanSwapchain();
                return false;
            }
            // The position in m_Images must equal Vulkan's image index, because ShowBuffer looks
            // entries up by the acquired index.
            m_Images.push_back(surfaceImage);
        }
        m_Recreate = false;
        return true;
    }

    // The old swap chain's images may still be shown: only called once the
    // queue is idle.
    void DestroyVulkanSwapchain()
    {
        // Null members are skipped, so entries left by a failed setup are handled too. The surface
        // stays, ready for the next swap chain.
        for (SurfaceImage& image : m_Images)
        {
            if (image.commands)
                m_Vk.freeBuffers(m_VkDevice, m_Pool, 1, &image.commands);
            if (image.done)
                m_Vk.destroyFence(m_VkDevice, image.done, nullptr);
            if (image.ready)
                m_Vk.destroySemaphore(m_VkDevice, image.ready, nullptr);
        }
        m_Images.clear();
        if (m_Swapchain)
            m_Vk.destroySwapchain(m_VkDevice, m_Swapchain, nullptr);
        m_Swapchain = nullptr;
    }

    // Copies the buffer into the next image of the window's swap chain and
    // shows it; a changed window gets a new swap chain.
    HRESULT ShowBuffer(VkImage source)
    {
        // Carries out a replacement that an earlier present or an unsized window left pending.
        if (m_Recreate && !CreateVulkanSwapchain())
            return kD3D12Fail;
        // No swap chain but also no failure, as with a minimised window: the frame is dropped and
        // the application goes on.
        if (!m_Swapchain)
            return kD3D12Ok;
        uint32_t index = 0;
        // Signals a fence, not a semaphore, so the CPU waits until the image is free. The
        // submission below therefore needs no wait semaphore of its own.
        VkResult acquired = m_Vk.acquire(m_VkDevice, m_Swapchain, kAcquireTimeoutNs, nullptr, m_AcquireFence, &index);
        if (acquired == VK_ERROR_OUT_OF_DATE_KHR)
        {
            if (!CreateVulkanSwapchain() || !m_Swapchain)
                return m_Swapchain ? kD3D12Fail : kD3D12Ok;
            acquired = m_Vk.acquire(m_VkDevice, m_Swapchain, kAcquireTimeoutNs, nullptr, m_AcquireFence, &index);
        }
        // A suboptimal image can still be shown, so the copy goes ahead and the swap chain is
        // replaced later. A timeout drops this frame but counts as success, so a window that shows
        // nothing for a while does not look like a lost device.
        if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR)
            return acquired == VK_TIMEOUT ? kD3D12Ok : kD3D12Fail;
        m_Vk.waitFences(m_VkDevice, 1, &m_AcquireFence, 1, kAcquireTimeoutNs);
        m_Vk.resetFences(m_VkDevice, 1, &m_AcquireFence);
        // m_Images holds at most kMaxSurfaceImages entries, so the index is checked before it
        // picks one.
        if (index >= m_Images.size())
            return kD3D12Fail;
        SurfaceImage& target = m_Images[index];
        // The last copy into this image may still be running, and its command buffer must not be
        // reset before that has ended.
        m_Vk.waitFences(m_VkDevice, 1, &target.done, 1, kAcquireTimeoutNs);
        m_Vk.resetFences(m_VkDevice, 1, &target.done);
        m_Vk.reset(target.commands, 0);
        VkCommandBufferBeginInfo begin = {};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        m_Vk.begin(target.commands, &begin);
        // Everything submitted before on this queue (the frame) is written
        // before the copy reads the buffer.
        VkImageMemoryBarrier before[2] = {
            ColorBarrier(source, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         kAccessMemoryWrite, VK_ACCESS_TRANSFER_READ_BIT),
            ColorBarrier(target.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                         VK_ACCESS_TRANSFER_WRITE_BIT)};
        // The window image comes from UNDEFINED, which discards its old content; the blit covers
        // the whole image, so nothing of it is needed.
        m_Vk.barrier(target.commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                     nullptr, 0, nullptr, 2, before);
        VkImageBlit region = {};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.srcOffsets[1] = {int32_t(m_Desc.Width), int32_t(m_Desc.Height), 1};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstOffsets[1] = {int32_t(m_Extent.width), int32_t(m_Extent.height), 1};
        // With equal sizes each pixel maps to itself and nearest filtering keeps it exact. If the
        // sizes differ, for example buffers of 1280 x 720 in a window of 1920 x 1080, the picture
        // is stretched with linear filtering, without keeping its aspect ratio.
        const bool sameSize = m_Extent.width == m_Desc.Width && m_Extent.height == m_Desc.Height;
        // A blit and not a plain copy, because it also converts between formats: a 16-bit float or
        // 10-bit buffer can go to an 8-bit window image.
        m_Vk.blit(target.commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.image,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
        VkImageMemoryBarrier after[2] = {
            ColorBarrier(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                         VK_ACCESS_TRANSFER_READ_BIT, 0),
            ColorBarrier(target.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                         VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT)};
        // Puts both images into the presentation layout: the window's for the present below, the
        // buffer because vkd3d takes it to be in state PRESENT when the application uses it again.
        m_Vk.barrier(target.commands, VK_PIPELINE_STAGE_TRANSFER_BIT, kStageBottomOfPipe, 0, 0, nullptr, 0, nullptr,
                     2, after);
        m_Vk.end(target.commands);

        VkSubmitInfo submit = {};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &target.commands;
        // The submission signals ready and the present waits for it, so the image is not shown
        // before the copy is finished. The queue order alone does not guarantee that.
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &target.ready;
        VkPresentInfoKHR present = {};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &target.ready;
        present.swapchainCount = 1;
        present.pSwapchains = &m_Swapchain;
        present.pImageIndices = &index;
        // Submit and present share one hold of the queue, released once after both whatever their
        // results.
        void* queue = AcquireVkd3dQueue(m_Queue);
        if (!queue)
            return kD3D12Fail;
        // The done fence is signalled when the copy ends, which frees this image's command buffer
        // for the next round. The present is skipped when the submission failed, as ready would
        // not be signalled.
        VkResult result = m_Vk.submit(static_cast<VkQueue>(queue), 1, &submit, target.done);
        if (result == VK_SUCCESS)
            result = m_Vk.present(static_cast<VkQueue>(queue), &present);
        ReleaseVkd3dQueue(m_Queue);
        // The window no longer matches the swap chain. That is not reported to the application;
        // the next ShowBuffer makes a new swap chain before it acquires.
        if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR || acquired == VK_SUBOPTIMAL_KHR)
        {
            m_Recreate = true;
            return kD3D12Ok;
        }
        return result == VK_SUCCESS ? kD3D12Ok : kD3D12Fail;
    }

    IDXGIFactory* m_Factory;
    ID3D12CommandQueue* m_Queue;
    ID3D12Device* m_Device;
    void* m_Window;
    // Kept up to date by ResizeBuffers; its size is that of the buffers, while m_Extent is that of
    // the window's images.
    DXGI_SWAP_CHAIN_DESC1 m_Desc;
    bool m_FullScreen;
    // Null, or an output this object holds a reference to.
    IDXGIOutput* m_Output;
    // The buffer the application renders to now and the next present shows; stays below
    // m_Desc.BufferCount.
    UINT m_Current = 0;
    UINT m_PresentCount = 0;
    UINT m_LastFlags = 0;

    SwapChainCommands m_Vk;
    VkInstance m_Instance = nullptr;
    VkPhysicalDevice m_Physical = nullptr;
    VkDevice m_VkDevice = nullptr;
    uint32_t m_Family = 0;
    VkCommandPool m_Pool = nullptr;
    VkFence m_AcquireFence = nullptr;
    Buffer m_Buffers[kMaxBuffers];
    // Null means that nothing is shown. It is decided once in Initialize and outlives each Vulkan
    // swap chain made for it.
    VkSurfaceKHR m_Surface = nullptr;
    VkSwapchainKHR m_Swapchain = nullptr;
    VkExtent2D m_Extent = {};
    std::vector<SurfaceImage> m_Images;
    // Asks the next ShowBuffer for a new Vulkan swap chain; cleared only when one has been made
    // completely.
    bool m_Recreate = false;
};

// Returns null for a null pointer or a foreign swap chain, which does not know the private id. The
// result carries no reference and is valid only while the caller holds swapChain.
SubstituteSwapChain* FindOurs(IUnknown* swapChain)
{
    void* object = nullptr;
    if (!swapChain || !D3D12Succeeded(swapChain->QueryInterface(kSubstituteSwapChainId, &object)))
        return nullptr;
    return static_cast<SubstituteSwapChain*>(object);
}

} // namespace

HRESULT CreateSubstituteSwapChain(IDXGIFactory* factory, IUnknown* queue, void* window,
                                  const DXGI_SWAP_CHAIN_DESC1* desc,
                                  const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc, IDXGIOutput* output,
                                  IDXGISwapChain1** swapChain)
{
    if (!swapChain)
        return kD3D12InvalidArgument;
    *swapChain = nullptr;
    // The window is required even though a swap chain may end up without a surface; output and
    // fullscreenDesc may be null.
    if (!factory || !queue || !window || !desc)
        return kD3D12InvalidArgument;
    // Flip-model swap chains of one sample only, as DXGI has them.
    if (desc->SampleDesc.Count != 1 || desc->BufferCount < 2 || desc->BufferCount > kMaxBuffers ||
        desc->Stereo || BufferVulkanFormat(desc->Format) == VK_FORMAT_UNDEFINED)
        return kD3D12InvalidArgument;
    // For Direct3D 12, DXGI passes the command queue where older versions pass the device, so
    // anything that is not a queue is refused.
    ID3D12CommandQueue* commandQueue = nullptr;
    if (!D3D12Succeeded(queue->QueryInterface(__uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&commandQueue))))
        return kD3D12InvalidArgument;
    ID3D12Device* device = nullptr;
    // The device comes from the queue, so the two always belong together. The reference gained
    // here passes to the swap chain.
    const HRESULT got = commandQueue->GetDevice(__uuidof(ID3D12Device), reinterpret_cast<void**>(&device));
    if (!D3D12Succeeded(got) || !device)
    {
        commandQueue->Release();
        return kD3D12InvalidArgument;
    }
    DXGI_SWAP_CHAIN_DESC1 sized = *desc;
    // Without a full-screen description the swap chain starts windowed.
    const bool fullScreen = fullscreenDesc && !fullscreenDesc->Windowed;
    auto* made = new (std::nothrow) SubstituteSwapChain(factory, commandQueue, device, window, sized, fullScreen, output);
    // The constructor took its own reference to the queue, so the local one goes in either case.
    // The device reference was taken over instead, and is released here only when no object was
    // made.
    commandQueue->Release();
    if (!made)
    {
        device->Release();
        return kD3D12OutOfMemory;
    }
    const HRESULT result = made->Initialize();
    if (!D3D12Succeeded(result))
    {
        // Drops the only reference, so the destructor cleans up whatever Initialize had made. The
        // caller's pointer is still null at this point.
        made->Release();
        return result;
    }
    *swapChain = made;
    return kD3D12Ok;
}

bool IsSubstituteSwapChainOnSurface(IUnknown* swapChain)
{
    // False for foreign objects as well as for a swap chain of ours that runs without a surface.
    const SubstituteSwapChain* ours = FindOurs(swapChain);
    return ours && ours->OnSurface();
}

UINT GetSubstituteSwapChainLastPresentFlags(IUnknown* swapChain)
{
    const SubstituteSwapChain* ours = FindOurs(swapChain);
    // Zero can mean a foreign object, no accepted present yet, or a last present without flags.
    return ours ? ours->LastFlags() : 0;
}
