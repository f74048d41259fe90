/*
 * Ends a frame on Direct3D 11: draws each view's colour surface into the surface the swap chain
 * shows where the two differ, presents the extra displays and then the main chain, and holds the
 * CPU back when too many frames are queued. Present chooses the pass for the copy,
 * BlitAndPresentFrame draws with it, and PresentFrame shows the result and runs the limiter.
 * Fences and the limiter both rest on event queries, polled a bounded number of times. The hooks
 * and the upload counter are file-wide state; the captured pass is atomic because it passes from
 * the main thread to the render thread.
 */
#include "gfx/d3d11/D3D11Present.h"

#include "app/FatalError.h"
#include "app/ModuleInterfaces.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11Formats.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/d3d11/D3D11SwapChain.h"
#include "gfx/device/BlitQuad.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/MatrixStateScope.h"
#include "platform/windows/NativeFiles.h"

#include <atomic>

namespace
{

// Between polls of a query the GPU is given a millisecond.
constexpr uint32_t kPollSleepMilliseconds = 1;

uint32_t s_UploadBytes = 0;
D3D11PollSleep s_PollSleep = &SleepNativeMilliseconds;
D3D11WindowRectQuery s_WindowRect = nullptr;
D3D11PresentPassSource s_PresentPass = nullptr;
// The binding the main thread applied for a render-thread present, with bit 32
// set; 0 while there is none.
std::atomic<uint64_t> s_CapturedPass{0};

// Whether some view renders into a surface the swap chain does not show.
bool AnyViewNeedsCopy()
{
    for (int32_t view = 0; view < GetD3D11ViewCount(); ++view)
    {
        // The same surface test as in BlitAndPresentFrame: were they to differ, Present could
        // apply a pass for nothing or miss a copy that is due.
        const D3D11RenderSurface* source = GetMainColorSurface(view);
        const D3D11RenderSurface* destination = GetPresentSurface(view);
        if (source && destination && source != destination)
            return true;
    }
    return false;
}

} // namespace

void CountUploadBytes(uint32_t bytes)
{
    // Added in 64 bits, so a huge upload cannot wrap the sum. With 60 MiB counted, 3 MiB more is
    // just added; another 1 MiB reaches 64, which zeroes the counter and flushes.
    if (uint64_t(s_UploadBytes) + bytes < kD3D11UploadFlushBytes)
    {
        s_UploadBytes += bytes;
        return;
    }
    s_UploadBytes = 0;
    if (ID3D11DeviceContext* context = GetD3D11Context())
        context->Flush();
}

void ResetCountedUploadBytes()
{
    s_UploadBytes = 0;
}

uint32_t GetCountedUploadBytes()
{
    return s_UploadBytes;
}

void SetD3D11PollSleep(D3D11PollSleep sleep)
{
    s_PollSleep = sleep ? sleep : &SleepNativeMilliseconds;
}

void SetD3D11WindowRectQuery(D3D11WindowRectQuery query)
{
    s_WindowRect = query;
}

void SetD3D11PresentPassSource(D3D11PresentPassSource source)
{
    s_PresentPass = source;
}

void CaptureD3D11PresentPass(const uint32_t* binding)
{
    // Bit 32 tells a binding of 0 (stored as 0x100000000) from no binding at all. The release
    // pairs with the acquire in Present.
    s_CapturedPass.store(binding ? (uint64_t(1) << 32) | *binding : 0, std::memory_order_release);
}

RectInt GetD3D11WindowRect(int32_t width, int32_t height)
{
    RectInt window = {0, 0, width, height};
    // A query that answers false may already have written to the rectangle, so the default is set
    // again.
    if (s_WindowRect && !s_WindowRect(window))
        window = {0, 0, width, height};
    return window;
}

void D3D11GraphicsDevice::BeginFrame()
{
    SetInsideFrame(true);
}

void D3D11GraphicsDevice::EndFrame()
{
    SetInsideFrame(false);
}

void D3D11GraphicsDevice::FlushCommands()
{
    if (ID3D11DeviceContext* context = GetD3D11Context())
        context->Flush();
}

bool D3D11GraphicsDevice::QueryFenceEvent(void*, uint64_t query, bool wait)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    // Id 0 is what InsertFence stores when it could not make a query; it counts as reached.
    if (query == 0 || !context)
        return true;
    auto* event = reinterpret_cast<ID3D11Query*>(uintptr_t(query));
    // Only S_FALSE means the GPU has yet to get there. An error code counts as finished, so a lost
    // device does not hold up the caller.
    if (!wait)
        return context->GetData(event, nullptr, 0, 0) != S_FALSE;
    // A query the GPU never finishes ends the wait after the last poll.
    for (int32_t poll = 1; context->GetData(event, nullptr, 0, 0) == S_FALSE && poll < kD3D11MaxQueryPolls; ++poll)
        s_PollSleep(kPollSleepMilliseconds);
    // Also reached when the polls run out, after 1000 polls with 999 one-millisecond sleeps
    // between them, so true after a wait does not prove that the GPU got there.
    return true;
}

void D3D11GraphicsDevice::ReleaseFenceEvent(void*, uint64_t query)
{
    if (query != 0)
        reinterpret_cast<ID3D11Query*>(uintptr_t(query))->Release();
}

int32_t D3D11GraphicsDevice::InsertFence()
{
    ID3D11Device* device = GetD3D11Device();
    ID3D11DeviceContext* context = GetD3D11Context();
    ID3D11Query* query = nullptr;
    const D3D11_QUERY_DESC desc = {D3D11_QUERY_EVENT, 0};
    if (device && context && Succeeded(device->CreateQuery(&desc, &query)) && query)
    {
        context->End(query);
        // Flushed, so that the event is reached without this thread's help.
        context->Flush();
    }
    // The pointer is kept as a number, which QueryFenceEvent and ReleaseFenceEvent cast back; the
    // reference from CreateQuery stays held until the latter releases it.
    return m_Fences.Insert(uint64_t(uintptr_t(query)));
}

void D3D11GraphicsDevice::WaitForFence(int32_t fence)
{
    m_Fences.Wait(fence);
}

void D3D11GraphicsDevice::PollFences()
{
    m_Fences.Poll();
}

void D3D11GraphicsDevice::Present(uint32_t)
{
    m_Fences.Poll();
    if (IsRenderThreadOwned())
    {
        // The main thread applied the pass ahead of this present; its
        // programs and states are bound already.
        const uint64_t captured = s_CapturedPass.load(std::memory_order_acquire);
        // The cast drops the marker bit. The captured value is not cleared, so later presents use
        // it until the main thread stores another.
        const uint32_t binding = uint32_t(captured);
        BlitAndPresentFrame(captured != 0 ? &binding : nullptr);
        return;
    }
    // Applying the copy's pass changes the bound programs: only when a copy
    // is drawn.
    const uint32_t* pass =
        s_PresentPass && GetD3D11Context() && AnyViewNeedsCopy() ? s_PresentPass() : nullptr;
    BlitAndPresentFrame(pass);
}

void D3D11GraphicsDevice::BlitAndPresentFrame(const uint32_t* passBinding)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    for (int32_t view = 0; context && view < GetD3D11ViewCount(); ++view)
    {
        D3D11RenderSurface* source = GetMainColorSurface(view);
        D3D11RenderSurface* destination = GetPresentSurface(view);
        if (!source || !destination || source == destination || !passBinding)
            continue;
        if (source->samples > 1)
        {
            D3D11RenderSurface* target = GetResolveTarget(view);
            if (!target)
                continue;
            // A multisampled source is resolved before it is sampled. If the resolve target is the
            // destination itself, view 1 goes to subresource 1 and no draw follows; any other
            // target is written at subresource 0 and becomes the source of the draw.
            context->ResolveSubresource(target->texture, target == destination ? UINT(view) : 0, source->texture, 0,
                                        GetD3D11RenderTextureFormat(source->format, false));
            source = target;
            if (source == destination)
                continue;
        }
        const RectInt whole = {0, 0, destination->width, destination->height};
        const RectInt window = GetD3D11WindowRect(destination->width, destination->height);
        if (!(window == whole))
        {
            // The clear ignores the viewport, so the borders that the draw leaves outside the
            // window's rectangle keep no old pixels.
            const float transparent[4] = {0, 0, 0, 0};
            for (const D3D11RenderTargetViewEntry& entry : destination->views)
                if (entry.view)
                    context->ClearRenderTargetView(entry.view, transparent);
        }
        MatrixStateScope matrices(*this);
        RenderSurface* color = destination;
        // The target changes before the source is bound as a texture: Direct3D 11 binds null in
        // place of a shader view whose resource is still bound for output.
        SetD3D11RenderTargets(1, &color, nullptr, 0, -1, 0, m_TextureStore, false);
        const DeviceTextureBinding binding = {0, 0, source->textureId};
        SetProgramTextures(kProgramStageFragment, 1, &binding);
        SetViewport(window);
        SetUnitOrthoProjection(k2DProjectionNear, k2DProjectionFar, *this);
        DrawBlitQuad(*this, passBinding, true, Rect(0.0f, 0.0f, 1.0f, 1.0f));
        BindBackBuffer(0);
    }
    PresentFrame();
}

void D3D11GraphicsDevice::PresentFrame()
{
    // The extra displays present first, without waiting for the vertical sync.
    for (D3D11DisplayOutput& output : m_DisplayOutputs)
        if (output.swapChain)
        {
            const HRESULT shown = output.swapChain->Present(0, 0);
            if (!Succeeded(shown))
                LogMessageOnce(FormatString("Direct3D 11: presenting display %d failed (0x%08x).",
                                            output.monitorIndex, uint32_t(shown)),
                               1, nullptr);
        }
    BindBackBuffer(0);
    VrModuleInterface* vr = GetVrModule();
    // When the headset presents each frame, the chain is shown with interval 0 and the limiter is
    // skipped, so neither the monitor's sync nor the queue limit delays it.
    const bool headsetPresents = vr && vr->PresentsEachFrame();
    IDXGISwapChain* chain = D3D11SwapChainSlot();
    if (!chain)
        return;
    const HRESULT result = chain->Present(headsetPresents ? 0 : UINT(GetD3D11SyncInterval()), 0);
    // A removed device goes on presenting; the log says so once.
    if (!Succeeded(result))
        LogMessageOnce(FormatString("Direct3D 11: presenting the swap chain failed (0x%08x).", uint32_t(result)), 1,
                       nullptr);
    // Runs from 0 to m_FramesInFlight - 1; the fallback of 1 avoids a division by zero.
    m_FrameIndex = (m_FrameIndex + 1) % (m_FramesInFlight > 0 ? m_FramesInFlight : 1);
    if (!headsetPresents)
        RunFrameLimiter();
}

void D3D11GraphicsDevice::RunFrameLimiter()
{
    // A negative limit turns the limiter off, and 0 waits for the frame just presented. With 2, a
    // third query makes the size 3, so the oldest is waited for and two stay queued.
    if (m_MaxBufferedFrames < 0)
        return;
    ID3D11Device* device = GetD3D11Device();
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!device || !context)
        return;
    const D3D11_QUERY_DESC desc = {D3D11_QUERY_EVENT, 0};
    ID3D11Query* query = nullptr;
    if (Succeeded(device->CreateQuery(&desc, &query)) && query)
    {
        context->End(query);
        m_FrameQueries.PushBack(query);
    }
    while (m_FrameQueries.size() != 0 && int64_t(m_FrameQueries.size()) > m_MaxBufferedFrames)
        WaitForOldestFrameQuery();
}

void D3D11GraphicsDevice::WaitForOldestFrameQuery()
{
    ID3D11Query* query = m_FrameQueries[0];
    if (ID3D11DeviceContext* context = GetD3D11Context())
    {
        // A query the GPU never finishes ends the wait after the last poll.
        for (int32_t poll = 1; context->GetData(query, nullptr, 0, 0) == S_FALSE && poll < kD3D11MaxQueryPolls;
             ++poll)
            s_PollSleep(kPollSleepMilliseconds);
    }
    // Done even when the polls ran out or there is no context: the loop in RunFrameLimiter ends
    // only because each call shortens the list.
    query->Release();
    m_FrameQueries.Erase(m_FrameQueries.begin(), m_FrameQueries.begin() + 1);
}

void D3D11GraphicsDevice::ReleaseFrameQueries()
{
    for (ID3D11Query* query : m_FrameQueries)
        query->Release();
    m_FrameQueries.ResizeUninitialized(0);
}

void D3D11GraphicsDevice::SetActiveDisplay(int32_t display)
{
    // Remembered even for a display without an output; the bound targets then stay as they are.
    m_ActiveDisplay = display;
    if (display < 0 || uint32_t(display) >= m_DisplayOutputs.size() || !m_DisplayOutputs[uint32_t(display)].window)
        return;
    D3D11DisplayOutput& output = m_DisplayOutputs[uint32_t(display)];
    RenderSurface* colour = output.colour;
    SetD3D11RenderTargets(1, &colour, output.depth, 0, 0, 0, m_TextureStore, true);
    SetViewport({0, 0, output.width, output.height});
    SetInvertProjectionMatrix(false);
}

bool D3D11GraphicsDevice::OpenDisplay(int32_t display)
{
    return CreateD3D11DisplayOutput(*this, display);
}
