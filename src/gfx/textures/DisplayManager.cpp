/*
 * Holds requested display changes until they are applied, and prepares the texture and material
 * that copy the screen to the display. Requests collect in pending members where -1 means not
 * asked for; ApplyPendingResolution fills the gaps from the current state and passes the result to
 * the platform's virtual SetResolution. The material functions and the manager factory are
 * installed from outside through file-level pointers, and both may be null.
 */
#include "gfx/textures/DisplayManager.h"

#include "app/SharedOperations.h"
#include "core/memory/NewTagged.h"
#include "gfx/textures/DisplayScreenTexture.h"

#include <cstdlib>

namespace {

DisplayManagerFactory s_Factory = nullptr;

} // namespace

namespace
{

// Only the pointer is kept, so the table has to outlive its use here.
const ScreenBlitMaterialServices* s_BlitServices = nullptr;

} // namespace

void SetScreenBlitMaterialServices(const ScreenBlitMaterialServices* services)
{
    s_BlitServices = services;
}

DisplayManager::~DisplayManager()
{
    // The material goes first because it was given the screen texture as its main texture.
    if (m_ScreenMaterial && s_BlitServices)
        s_BlitServices->destroy(m_ScreenMaterial);
    DestroySceneObject(m_ScreenTexture);
}

const uint32_t* DisplayManager::PrepareScreenBlit()
{
    if (!m_ScreenTexture)
    {
        m_ScreenTexture = CreateDisplayScreenTexture();
        if (!m_ScreenTexture)
            return nullptr;
        m_ScreenTexture->SetVisibilityFlags(kDisplayScreenVisibilityFlags);
    }
    // Runs on each call, so the texture follows a change of screen size. The material needs its
    // texture set only once, since the texture object stays the same.
    m_ScreenTexture->SetSize(GetWidth(), GetHeight());
    if (!s_BlitServices)
        return nullptr;
    if (!m_ScreenMaterial)
    {
        m_ScreenMaterial = s_BlitServices->create(kScreenBlitShaderName, kDisplayScreenVisibilityFlags);
        if (!m_ScreenMaterial)
            return nullptr;
        s_BlitServices->setTexture(m_ScreenMaterial, kScreenBlitMainTextureName, m_ScreenTexture);
    }
    return s_BlitServices->applyFirstPass(m_ScreenMaterial);
}

void DisplayManager::RequestResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate)
{
    m_PendingWidth = width;
    m_PendingHeight = height;
    m_PendingFullScreen = fullScreen ? 1 : 0;
    m_PendingRefreshRate = refreshRate;
}

void DisplayManager::RequestFullScreen(bool fullScreen)
{
    // Leaves the other pending values alone, so an earlier size request survives.
    m_PendingFullScreen = fullScreen ? 1 : 0;
}

bool DisplayManager::ApplyPendingResolution()
{
    if (m_PendingWidth == -1 && m_PendingHeight == -1 && m_PendingFullScreen == -1 && m_PendingRefreshRate == -1)
        return false;
    // With only full screen requested on a 1280 x 720 window at 60 Hz, the call below becomes
    // SetResolution(1280, 720, true, 60).
    if (m_PendingRefreshRate == -1)
        m_PendingRefreshRate = GetCurrentResolution().refreshRate;
    if (m_PendingFullScreen == -1)
        m_PendingFullScreen = IsFullScreen() ? 1 : 0;
    if (m_PendingHeight == -1)
        m_PendingHeight = GetHeight();
    if (m_PendingWidth == -1)
        m_PendingWidth = GetWidth();
    SetResolution(m_PendingWidth, m_PendingHeight, m_PendingFullScreen != 0, m_PendingRefreshRate);
    m_PendingWidth = m_PendingHeight = m_PendingFullScreen = m_PendingRefreshRate = -1;
    return true;
}

void DisplayManager::ReapplyResolution()
{
    // Prefers pending values but does not clear them, so ApplyPendingResolution still hands them
    // on later.
    ApplyResolutionNow(m_PendingWidth != -1 ? m_PendingWidth : GetWidth(),
                       m_PendingHeight != -1 ? m_PendingHeight : GetHeight(),
                       m_PendingFullScreen != -1 ? m_PendingFullScreen != 0 : IsFullScreen(),
                       GetRequestedRefreshRate());
}

void DisplayManager::SetFullScreen(bool fullScreen)
{
    if (fullScreen == IsFullScreen())
        return;
    SetResolution(GetWidth(), GetHeight(), fullScreen, GetCurrentResolution().refreshRate);
}

int32_t DisplayManager::GetRequestedRefreshRate() const
{
    return m_PendingRefreshRate != -1 ? m_PendingRefreshRate : GetCurrentResolution().refreshRate;
}

Resolution DisplayManager::GetCurrentResolution() const
{
    Resolution resolution;
    QueryCurrentResolution(resolution);
    return resolution;
}

Resolution DisplayManager::GetScreenSize() const
{
    return {GetWidth(), GetHeight(), 0};
}

void DisplayManager::SetHasFocus(bool focused)
{
    // Stored before the callback, so an override of OnFocusLost already sees HasFocus() as false.
    m_HasFocus = focused;
    if (!focused)
        OnFocusLost(false);
}

void DisplayManager::SetStateFlagB(bool flag)
{
    m_StateFlagB = flag;
    // An override of ApplyState may change flag A, so its value is put back afterwards. Flag B is
    // stored first and is visible to that override.
    const bool savedA = m_StateFlagA;
    ApplyState(QueryState() && QueryStateMode() != 1);
    m_StateFlagA = savedA;
}

void DisplayManager::SetFlags(uint32_t mask, bool on)
{
    m_Flags = on ? m_Flags | mask : m_Flags & ~mask;
}

void DisplayManager::SetOrientationPermission(uint8_t bit, bool allowed)
{
    // Bits outside the mask are dropped first. Refusing 0x02 while all are allowed turns 0x0F into
    // 0x0D.
    bit &= kOrientationPermissionMask;
    m_OrientationPermissions = uint8_t(allowed ? m_OrientationPermissions | bit : m_OrientationPermissions & ~bit);
}

int32_t DisplayManager::FindClosestResolution(const Resolution* list, int32_t count, int32_t width, int32_t height,
                                              int32_t& outWidth, int32_t& outHeight)
{
    outWidth = outHeight = 0;
    if (!list || count <= 0)
        return -1;
    int32_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int32_t i = 0; i < count; ++i)
    {
        // Widened to 64 bits so the differences cannot overflow. For a wanted 1300 x 700, 1280 x
        // 720 scores 40 and beats 1366 x 768 with 134.
        const int64_t distance = std::llabs(int64_t(list[i].width) - width) + std::llabs(int64_t(list[i].height) - height);
        // The strict comparison keeps the earliest entry on a tie, such as one size listed at
        // several refresh rates.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    outWidth = list[best].width;
    outHeight = list[best].height;
    return best;
}

void SetDisplayManagerFactory(DisplayManagerFactory factory)
{
    s_Factory = factory;
}

bool CreateDisplayManager()
{
    // A start after a failed one makes the manager again: the old one goes.
    DestroyDisplayManager();
    DisplayManager* manager = s_Factory ? s_Factory() : nullptr;
    // Also stores null when no manager was made, so the global pointer and the returned answer
    // agree.
    SetDisplayManager(manager);
    return manager != nullptr;
}

void DestroyDisplayManager()
{
    // The global still points at the manager while its destructor runs and is cleared afterwards.
    DeleteTagged(GetDisplayManager(), MemoryCategory::Default);
    SetDisplayManager(nullptr);
}
