#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

class DisplayScreenTexture;
class Material;

// The shader that copies the screen texture to the display, found by name,
// and the property its material takes the screen texture in.
constexpr const char* kScreenBlitShaderName = "Hidden/ScreenBlit";
constexpr const char* kScreenBlitMainTextureName = "_MainTex";

// Screen orientations as scripts number them (0 unknown, 1 portrait, 2 portrait
// upside down, 3 landscape left, 4 landscape right, 5 automatic). A desktop
// screen does not turn: it is landscape.
constexpr int32_t kScreenOrientationLandscapeLeft = 3;
// The orientation-permission byte: bit n lets automatic rotation turn to
// orientation n + 1 (portrait, upside down, landscape left, landscape right).
constexpr uint8_t kOrientationPermissionMask = 0x0F;
// Sleep timeouts: the display never sleeps, or it follows the system setting.
constexpr int32_t kSleepTimeoutNever = -1;
constexpr int32_t kSleepTimeoutSystem = -2;

// A display resolution.
struct Resolution
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};

// The one object that knows the screen. The platform derives the concrete
// manager and implements the virtual operations that really change the
// display; this base holds the pending requests, the shared flags and what is
// built on the virtual operations.
class DisplayManager
{
public:
    DisplayManager() = default;
    // Destroys the screen texture.
    virtual ~DisplayManager();
    DisplayManager(const DisplayManager&) = delete;
    DisplayManager& operator=(const DisplayManager&) = delete;

    // What the platform's manager implements.
    virtual void ApplyResolutionNow(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) = 0;
    // False when no mode could be set.
    virtual bool SetResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) = 0;
    virtual void QueryCurrentResolution(Resolution& out) const = 0;
    // The state flags default to the requested cursor visibility (A), the
    // cursor-hiding permission (C) and its windowed counterpart (B).
    virtual bool GetCursorVisible() const { return m_StateFlagA; }
    virtual void SetCursorVisible(bool visible) { (void)visible; }
    virtual int32_t GetCursorLockMode() const { return 0; }
    virtual void SetCursorLockMode(int32_t mode) { (void)mode; }
    virtual void OnFocusLost(bool focused) { (void)focused; }
    virtual bool QueryState() const { return false; }
    virtual void ApplyState(bool on) { (void)on; }
    virtual int32_t QueryStateMode() const { return 0; }
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual bool IsFullScreen() const = 0;
    // Whether the display shows stereo images (both eyes) itself.
    virtual bool IsStereoDisplay() const { return false; }
    // The display's modes, each with its refresh rate; none for a manager
    // that knows no display.
    virtual void ListResolutions(DynamicArray<Resolution>& out) { out.ResizeUninitialized(0); }
    // A screen without a sleep setting of its own never lets the display sleep.
    virtual int32_t GetSleepTimeout() const { return kSleepTimeoutNever; }
    virtual void SetSleepTimeout(int32_t value) { (void)value; }
    // Pixels per inch; 0 when the screen does not know.
    virtual float GetDpi() const { return 0.0f; }
    // Screens that cannot turn keep landscape whatever is asked.
    virtual int32_t GetOrientation() const { return kScreenOrientationLandscapeLeft; }
    virtual void SetOrientation(int32_t orientation) { (void)orientation; }
    // bit: one bit of kOrientationPermissionMask; other bits change nothing.
    virtual void SetOrientationPermission(uint8_t bit, bool allowed);

    void RequestResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate);
    void RequestFullScreen(bool fullScreen);
    // False, calling nothing, when nothing is pending.
    bool ApplyPendingResolution();
    void ReapplyResolution();
    // The current quality level's back-buffer samples or vertical sync
    // changed: the back buffer is made again with the current resolution.
    virtual void ReapplyBackBuffer() { ReapplyResolution(); }
    void SetFullScreen(bool fullScreen);
    int32_t GetRequestedRefreshRate() const;
    Resolution GetCurrentResolution() const;
    Resolution GetScreenSize() const;
    void SetHasFocus(bool focused);
    bool HasFocus() const { return m_HasFocus; }
    void SetStateFlagB(bool flag);
    bool GetStateFlagB() const { return m_StateFlagB; }
    bool GetStateFlagA() const { return m_StateFlagA; }
    bool GetStateFlagC() const { return m_StateFlagC; }
    void SetFlags(uint32_t mask, bool on);
    uint32_t GetFlags() const { return m_Flags; }
    void SetIntegerOption(int32_t value) { m_IntegerOption = value; }
    int32_t GetIntegerOption() const { return m_IntegerOption; }
    void SetPointerOption(void* value) { m_PointerOption = value; }
    uint8_t GetOrientationPermissions() const { return m_OrientationPermissions; }
    void* GetPointerOption() const { return m_PointerOption; }

    // -1 with zero outputs for an empty list; else the first entry of the least
    // |dw| + |dh|.
    static int32_t FindClosestResolution(const Resolution* list, int32_t count, int32_t width, int32_t height,
                                         int32_t& outWidth, int32_t& outHeight);

    // Makes the screen texture on first use (with the screen's visibility
    // flags) and sizes it to the screen, makes the blit material once (the
    // shader named kScreenBlitShaderName, the screen texture as its main
    // texture) and applies its pass 0. Answers what applying the pass answers
    // (the vertex program's channel mask), null when there is no blit material.
    const uint32_t* PrepareScreenBlit();
    DisplayScreenTexture* GetScreenTexture() const { return m_ScreenTexture; }
    Material* GetScreenMaterial() const { return m_ScreenMaterial; }

    int32_t GetPendingWidth() const { return m_PendingWidth; }
    int32_t GetPendingHeight() const { return m_PendingHeight; }
    int32_t GetPendingFullScreen() const { return m_PendingFullScreen; }
    int32_t GetPendingRefreshRate() const { return m_PendingRefreshRate; }
    void ClearPendingRequest() { m_PendingWidth = m_PendingHeight = m_PendingFullScreen = m_PendingRefreshRate = -1; }

private:
    int32_t m_PendingWidth = -1;
    int32_t m_PendingHeight = -1;
    int32_t m_PendingFullScreen = -1;
    int32_t m_PendingRefreshRate = -1;
    int32_t m_AuxWord = 0;

protected:
    bool m_StateFlagA = true;
    bool m_StateFlagC = true;
    bool m_HasFocus = true;
    bool m_StateFlagB = false;
    uint32_t m_Flags = 0;
    int32_t m_IntegerOption = 1;
    void* m_PointerOption = nullptr;
    // Every orientation is allowed until a script says otherwise.
    uint8_t m_OrientationPermissions = kOrientationPermissionMask;

private:
    DisplayScreenTexture* m_ScreenTexture = nullptr;
    Material* m_ScreenMaterial = nullptr;
};

// The screen manager of the shell is the display manager.
using ScreenManager = DisplayManager;

class Texture;

// The blit material belongs to the materials, which sit above the textures;
// they install how it is made, given its texture and applied.
struct ScreenBlitMaterialServices
{
    // The material of the shader of that name with the visibility flags; null
    // when no shader has the name.
    Material* (*create)(const char* shaderName, uint32_t visibility);
    void (*setTexture)(Material* material, const char* propertyName, Texture* texture);
    const uint32_t* (*applyFirstPass)(Material* material);
    void (*destroy)(Material* material);
};
// Null removes them; the blit then draws nothing.
void SetScreenBlitMaterialServices(const ScreenBlitMaterialServices* services);

// The platform's manager is made through a factory that the platform layer
// installs (it lives above the textures), with NewTagged in the default
// category; DestroyDisplayManager frees it the same way.
using DisplayManagerFactory = DisplayManager* (*)();
void SetDisplayManagerFactory(DisplayManagerFactory factory);
// Makes the global manager; false when no factory is installed or it made none.
bool CreateDisplayManager();
void DestroyDisplayManager();
