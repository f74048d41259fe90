/*
 * Makes, switches, presents and destroys the OpenGL contexts of the program's windows. The master
 * context comes first: it is built on a hidden window, loads the extension flags and settles the
 * achieved level. Window contexts are then built at that level and share the master's objects.
 * Both kinds go the same way, from drawable to pixel format to context. s_Master and s_Current
 * carry the state between calls, and s_Hooks lets the layers above join in at a switch, a present
 * or a destroy.
 */
#include "gfx/opengl/GLContext.h"

#include "app/FatalError.h"
#include "app/ModuleInterfaces.h"
#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsDevice.h"
#include "app/quality/QualityLevels.h"
#include "platform/window/WindowSystem.h"
#include "platform/windows/SystemServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kLogError = 1;
constexpr char kHiddenWindowTitle[] = "Gannet OpenGL";
// WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, and the class style
// CS_VREDRAW | CS_HREDRAW | CS_OWNDC.
constexpr uint32_t kHiddenWindowStyle = 0x06CF0000;
// 1 + 2 + 32. The CS_OWNDC part gives the hidden window a device context of its own for its whole
// life.
constexpr uint32_t kHiddenClassStyle = 35;

// Set once CreateMasterGLContext has fully succeeded; null means that no window context can be
// built.
GLWindowContext* s_Master = nullptr;
// A window context, the master, or null before the first window context. AcquireGLContextOnThread
// falls back to s_Master when this is null.
GLWindowContext* s_Current = nullptr;
// The level the master got, not the one asked for. Window contexts ask for this one, so that they
// match the context they share with.
int32_t s_AchievedLevel = 0;
bool s_ExtensionFlags[kGLExtensionFlagCount] = {};
bool s_ExtensionsLoaded = false;
// Used both to register and to unregister the class, so the name must stay the same from the
// master's creation to its destruction.
char s_HiddenClassName[128] = "GannetGLHiddenWindow";
GLContextHooks s_Hooks;

// Windows given a pixel format: a window takes one for its life.
DynamicArray<void*>& FormattedWindows()
{
    static DynamicArray<void*> windows(MemoryCategory::Default);
    return windows;
}
bool IsFormatted(void* window)
{
    for (void* w : FormattedWindows())
        if (w == window)
            return true;
    return false;
}

// Indexed by context level. The six rows here cover levels 0 to 5; levels 6 to 12 stay zero until
// GetContextLevelEntry fills them, so read the table through that function.
ContextLevelEntry s_LevelTable[kContextLevelCount] = {
    {1, 0, 0},
    {2, 0, kContextEmbeddedProfileBit},
    {3, 0, kContextEmbeddedProfileBit},
    {3, 1, kContextEmbeddedProfileBit},
    {3, 2, kContextEmbeddedProfileBit},
    {3, 2, 0},
};
bool s_LevelTableFilled = false;

intptr_t HiddenGLWindowProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Answering 1 tells Windows that the background is already erased, so nothing is painted into
    // the hidden window.
    if (message == WM_ERASEBKGND)
        return 1;
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

GLWindowSystem& System()
{
    // Dereferences without a check, so a window system must exist. Functions that may run without
    // one call GetGLWindowSystem and test the result.
    return *GetGLWindowSystem();
}

// Brackets window-system work with the device's ownership when the calling
// thread does not own the device.
class DeviceOwnership
{
public:
    explicit DeviceOwnership(bool take)
    {
        // m_Device stays null when ownership is not wanted or there is no device yet, as at
        // start-up, and the destructor then releases nothing.
        if (take && HasGraphicsDevice())
            if ((m_Device = GetGraphicsDeviceOrMain()))
                m_Device->AcquireThreadOwnership();
    }
    ~DeviceOwnership()
    {
        if (m_Device)
            m_Device->ReleaseThreadOwnership();
    }

private:
    GraphicsDevice* m_Device = nullptr;
};

bool NeedsOwnership()
{
    return !CurrentThreadOwnsGraphicsDevice();
}

int32_t CurrentSwapInterval()
{
    // The hook wins over the quality level. With neither a hook nor any quality levels the answer
    // is 0.
    if (s_Hooks.swapInterval)
        return s_Hooks.swapInterval();
    QualityLevels* levels = GetQualityLevels();
    return levels && !levels->GetLevels().empty() ? levels->GetCurrentLevel().vsyncCount : 0;
}

} // namespace

GLContextHooks& GetGLContextHooks()
{
    return s_Hooks;
}

void ResetGLContextStateForTesting()
{
    // Drops the pointers without deleting contexts, windows or the window class, so live ones must
    // be destroyed beforehand. The hidden class name is kept.
    s_Master = nullptr;
    s_Current = nullptr;
    s_AchievedLevel = 0;
    s_ExtensionsLoaded = false;
    s_LevelTableFilled = false;
    for (bool& flag : s_ExtensionFlags)
        flag = false;
    FormattedWindows().Free();
    s_Hooks = GLContextHooks();
}

int32_t GetContextLevelOfDeviceType(int32_t deviceType)
{
    // Gives the highest level of the family, since CreateGLContextAtLevel walks down from it: 4 is
    // ES 3.2 and 12 is 4.5. Level 1, ES 2.0, has nothing below it to fall to.
    switch (deviceType)
    {
    case kDeviceTypeOpenGL2:
        return 1;
    case kDeviceTypeOpenGLES:
        return 4;
    case kDeviceTypeOpenGLCore:
        return 12;
    default:
        return 0;
    }
}

void SetHiddenGLWindowClassName(const char* name)
{
    // Cuts the name to 127 characters plus the terminator.
    std::snprintf(s_HiddenClassName, sizeof(s_HiddenClassName), "%s", name);
}

void LoadWGLExtensions()
{
    // Needs a current context, because WGL hands out its extension functions through one.
    // CreateGLContextAtLevel therefore makes the legacy context current first.
    const char* text = System().GetExtensionsString();
    for (int i = 0; i < kGLExtensionFlagCount; ++i)
    {
        // Without a text, each flag becomes false, which also clears what an earlier call had
        // found.
        s_ExtensionFlags[i] = text && std::strstr(text, kGLExtensionNames[i]) != nullptr;
        SetOpenGLExtensionFlag(i, s_ExtensionFlags[i]);
    }
    s_ExtensionsLoaded = true;
}

bool GetGLWindowExtensionFlag(int index)
{
    return index >= 0 && index < kGLExtensionFlagCount && s_ExtensionFlags[index];
}

bool HasGLColorspaceExtension()
{
    return s_ExtensionFlags[kGLExtensionColorspace];
}

const ContextLevelEntry& GetContextLevelEntry(int32_t level)
{
    // Looked up on each call, but the profile masks below are written on the first call alone and
    // stay until the state is reset.
    const bool compatibility = HasCommandLineOption(kOptionGLCompatibility);
    if (!s_LevelTableFilled)
    {
        static const int32_t kVersions[7][2] = {{3, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}};
        for (int i = 0; i < 7; ++i)
        {
            // Row 6 + i takes version i: i = 0 gives level 6 as 3.3, and i = 4 gives level 10 as
            // 4.3.
            s_LevelTable[6 + i].major = kVersions[i][0];
            s_LevelTable[6 + i].minor = kVersions[i][1];
        }
        // Starts at 5, the 3.2 row, so the embedded rows 1 to 4 keep their own profile.
        for (int i = 5; i < kContextLevelCount; ++i)
            s_LevelTable[i].profileMask =
                compatibility ? kContextCompatibilityProfileBit : kContextCoreProfileBit;
        s_LevelTableFilled = true;
    }
    // In compatibility mode the level is ignored and the 4.5 row answers for all of them.
    if (compatibility)
        return s_LevelTable[12];
    // Clamped, so a level below 0 reads row 0 and one above 12 reads row 12.
    return s_LevelTable[std::clamp(level, 0, kContextLevelCount - 1)];
}

GLContextHandle CreateGLContextAtLevel(GLDrawable* drawable, GLContextHandle share, int32_t level,
                                       int32_t& achieved)
{
    // A legacy context comes first, because the attribute-based creation is itself an extension
    // that needs a current context. It is replaced by the first level the driver accepts, walking
    // down from the one asked for. On success the returned context is current on the calling
    // thread, which BuildWindowGLContext relies on.
    GLWindowSystem& system = System();
    GLContextHandle legacy = system.CreateLegacyContext(drawable);
    if (!legacy)
        return nullptr;
    if (!system.MakeCurrent(drawable, legacy))
    {
        system.DeleteContext(legacy);
        return nullptr;
    }
    // The master is created without a share and loads the flags; window contexts reuse them.
    if (!share)
        LoadWGLExtensions();

    int32_t v = level;
    // Without the embedded profile extension, levels 1 to 4 turn into a desktop request from 4.5
    // downwards.
    if (v >= 1 && v <= 4 && !s_ExtensionFlags[kGLExtensionEmbeddedProfile])
        v = 12;
    if (v >= 5 && v <= 12 && !s_ExtensionFlags[kGLExtensionCreateContextProfile])
    {
        // Desktop levels from 5 up cannot be requested without the profile extension, so the call
        // fails here instead of returning the legacy context. It is unbound before it is deleted.
        achieved = 0;
        system.MakeCurrent(nullptr, nullptr);
        system.DeleteContext(legacy);
        return nullptr;
    }
    achieved = v;
    // The walk stays within its family: an embedded request stops at 1, a desktop one at 5, so ES
    // never falls through to level 0 and 3.2 never turns into ES. Level 0 lies below the floor of
    // 5, skips the loop and keeps the legacy context.
    const int32_t floor = v >= 1 && v <= 4 ? 1 : 5;
    GLContextHandle context = legacy;
    // With level 12 and a driver that stops at 4.3, the requests for 4.5 and 4.4 are refused, 4.3
    // succeeds and achieved becomes 10.
    for (; v >= floor; --v)
    {
        const ContextLevelEntry& entry = GetContextLevelEntry(v);
        // Name and value pairs ended by a 0. The forward-compatible flag goes with the core
        // profile alone; compatibility and embedded requests send 0.
        const int32_t attributes[] = {
            kContextMajorVersion,
            entry.major,
            kContextMinorVersion,
            entry.minor,
            kContextFlags,
            entry.profileMask == kContextCoreProfileBit ? kContextForwardCompatibleBit : 0,
            kContextProfileMask,
            entry.profileMask,
            0};
        GLContextHandle made = system.CreateContextWithAttributes(drawable, share, attributes);
        if (!made)
            continue;
        achieved = v;
        // The legacy context has done its work once a real one exists. It is unbound and deleted
        // before the new one is bound, so the drawable never keeps both.
        system.MakeCurrent(nullptr, nullptr);
        system.DeleteContext(legacy);
        if (!system.MakeCurrent(drawable, made))
        {
            // The level existed but cannot be used on this drawable. Both contexts are gone by
            // now, so the caller has nothing to delete.
            achieved = 0;
            system.DeleteContext(made);
            return nullptr;
        }
        context = made;
        break;
    }
    // Every level refused: the legacy context stays, and the level reported
    // is the one asked for.
    if (system.HasSwapInterval())
        system.SetSwapInterval(CurrentSwapInterval());
    return context;
}

bool SetupPixelFormat(bool& stereo, int32_t width, int32_t height, void* window, GLDrawable* drawable,
                      bool doubleBuffered, bool legacyOnly, int32_t samples, int32_t& grantedSamples)
{
    // Windows accepts one pixel format per window, so a second call succeeds without touching
    // stereo or grantedSamples. Callers must set both beforehand.
    if (IsFormatted(window))
        return true;
    GLWindowSystem& system = System();
    VrModuleInterface* vr = GetVrModule();
    const bool wantStereo = (vr && vr->IsStereoOutput()) || HasCommandLineOption(kOptionGLStereo);
    // Reports the wish for now; it is cleared below if the stereo search finds nothing.
    stereo = wantStereo;

    GLPixelFormatDescriptor descriptor;
    descriptor.flags = kPixelFormatFlagDrawToWindow | kPixelFormatFlagSupportOpenGL |
                       (doubleBuffered ? kPixelFormatFlagDoubleBuffer : 0) |
                       (wantStereo ? kPixelFormatFlagStereo : 0);
    descriptor.colorBits = 32;
    descriptor.depthBits = 24;
    descriptor.stencilBits = 8;

    // Name and value pairs. The unused tail of the 32 entries is zero, and that ends the list.
    int32_t attributes[32] = {kPixelFormatDrawToWindow, 1,
                              kPixelFormatAcceleration, kPixelFormatFullAcceleration,
                              kPixelFormatDoubleBuffer, doubleBuffered ? 1 : 0,
                              kPixelFormatRedBits,      8,
                              kPixelFormatGreenBits,    8,
                              kPixelFormatBlueBits,     8,
                              kPixelFormatAlphaBits,    8,
                              kPixelFormatDepthBits,    24,
                              kPixelFormatStencilBits,  8,
                              kPixelFormatStereo,       wantStereo ? 1 : 0,
                              kPixelFormatSrgbCapable,  1};
    // The eleven pairs above fill 22 entries, so optional pairs start at index 22. Adding a pair
    // to the list means moving this number too.
    int n = 22;
    if (s_ExtensionFlags[kGLExtensionColorspace])
    {
        attributes[n++] = kPixelFormatColorspace;
        attributes[n++] = kPixelFormatColorspaceSrgb;
    }
    // Index of the stereo value: nine pairs come before it, so its name is at 18 and its value at
    // 19. It must follow any reordering of the list.
    const int stereoValue = 19;
    grantedSamples = 0;

    int32_t chosen = 0;
    // The hidden window skips this search. Its format is chosen before the master context exists,
    // so it relies on the descriptor instead.
    if (!legacyOnly)
    {
        const int32_t count = system.CountPixelFormats(drawable);
        DynamicArray<int32_t> formats(MemoryCategory::Default);
        // At least one element, so the pointer passed on is valid even when the count is 0.
        formats.ResizeInitialized(uint32_t(std::max(count, 1)));
        uint32_t found = 0;
        int32_t ok = system.ChoosePixelFormats(drawable, attributes, count, formats.data(), &found);
        // Stereo is given up before multisampling: the search runs again without it, and the
        // caller learns of that through stereo.
        if ((ok != 1 || found == 0) && wantStereo)
        {
            attributes[stereoValue] = 0;
            stereo = false;
            ok = system.ChoosePixelFormats(drawable, attributes, count, formats.data(), &found);
        }
        // After a failed call the count means nothing, so the loop below must not read the list.
        if (ok != 1)
            found = 0;
        // The samples are first limited by video memory for this window size, then raised to at
        // least 1.
        const int32_t wanted = std::max(ClampAntiAliasingToVideoMemory(width, height, 4, 4, 4, samples), 1);
        int32_t best = 0xFFFF;
        for (uint32_t i = 0; i < found; ++i)
        {
            const int32_t formatSamples = system.GetPixelFormatSamples(drawable, formats[i]);
            const int32_t distance = std::abs(wanted - formatSamples);
            // Takes the format nearest in sample count. For a wanted 4 and formats with 0, 2 and 8
            // samples the distances are 4, 2 and 4, so the one with 2 wins. On a tie the earlier
            // format stays.
            if (distance < best)
            {
                best = distance;
                chosen = formats[i];
                grantedSamples = formatSamples;
            }
        }
    }
    // Pixel format indices start at 1 on Windows, so 0 can stand for no choice. This path leaves
    // grantedSamples at 0.
    if (chosen == 0)
    {
        chosen = system.ChooseLegacyPixelFormat(drawable, descriptor);
        if (chosen == 0)
        {
            AppendFatalErrorText("No pixel format fits the OpenGL drawable %p: %s",
                                 static_cast<void*>(drawable), system.GetLastErrorText());
            return false;
        }
    }
    if (!system.SetPixelFormat(drawable, chosen, descriptor, width, height))
    {
        AppendFatalErrorText("Pixel format %d cannot be set on the OpenGL drawable %p: %s", int(chosen),
                             static_cast<void*>(drawable), system.GetLastErrorText());
        return false;
    }
    // Recorded after success alone, so a window whose set-up failed can be tried again.
    FormattedWindows().PushBack(window);
    return true;
}

int32_t CreateMasterGLContext(int32_t level)
{
    // Tested here because this is the entry point where the window system may be absent.
    GLWindowSystem* system = GetGLWindowSystem();
    if (!system)
    {
        const char* reason = nullptr;
        IsEglAvailable(&reason);
        AppendFatalErrorText("OpenGL is unavailable: %s", reason ? reason : "no window system");
        return 0;
    }
    // Nothing may stay bound on this thread while the master is being built.
    system->MakeCurrent(nullptr, nullptr);
    if (!IsWindowClassRegistered(s_HiddenClassName))
    {
        WindowClassDescription description;
        description.name = s_HiddenClassName;
        description.procedure = &HiddenGLWindowProcedure;
        description.style = kHiddenClassStyle;
        if (RegisterWindowClass(description) == 0)
        {
            AppendFatalErrorText("The OpenGL window class %s cannot be registered (error %u)",
                                 s_HiddenClassName, unsigned(GetLastWindowError()));
            return 0;
        }
    }
    // The steps below report their errors and go on. A null context at the end is the single sign
    // of failure, and one branch then undoes what was made.
    GLWindowContext* record = NewTagged<GLWindowContext>(MemoryCategory::Default);
    WindowCreation creation;
    creation.className = s_HiddenClassName;
    creation.title = kHiddenWindowTitle;
    creation.style = kHiddenWindowStyle;
    creation.x = 0;
    creation.y = 0;
    creation.width = 32;
    creation.height = 32;
    record->window = CreateNativeWindow(creation);
    if (!record->window)
        AppendFatalErrorText("The hidden OpenGL window cannot be created (error %u)",
                             unsigned(GetLastWindowError()));
    record->drawable = system->GetDrawable(record->window);
    bool stereo = false;
    int32_t granted = 0;
    // Single-buffered and by the descriptor alone, since nothing is ever presented from the hidden
    // window.
    if (!record->drawable ||
        !SetupPixelFormat(stereo, 32, 32, record->window, record->drawable, false, true, 0, granted))
        AppendFatalErrorText("The hidden OpenGL window %p has no pixel format: %s", record->window,
                             system->GetLastErrorText());
    int32_t achieved = 0;
    GLContextHandle context =
        record->drawable ? CreateGLContextAtLevel(record->drawable, nullptr, level, achieved) : nullptr;
    if (!context)
    {
        AppendFatalErrorText("No OpenGL context of level %d can be made on %p: %s", int(level),
                             static_cast<void*>(record->drawable), system->GetLastErrorText());
        // Undone in reverse: the drawable before its window, and the window before its class,
        // because Windows refuses to unregister a class that still has windows.
        if (record->drawable)
            system->ReleaseDrawable(record->window, record->drawable);
        if (record->window)
        {
            ForgetGLWindow(record->window);
            DestroyNativeWindow(record->window);
        }
        // The class exists only for the master's hidden window: a failed start
        // leaves nothing registered, as DestroyMasterGLContext does.
        UnregisterWindowClass(s_HiddenClassName, nullptr);
        DeleteTagged(record, MemoryCategory::Default);
        return 0;
    }
    record->context = context;
    // Published at the very end, so that a failed start leaves the former state untouched.
    // s_Current is not set here.
    s_Master = record;
    s_AchievedLevel = achieved;
    return achieved;
}

GLWindowContext* BuildWindowGLContext(void* window, int32_t width, int32_t height, int32_t samples,
                                      int32_t& grantedSamples, bool& stereo)
{
    DeviceOwnership ownership(NeedsOwnership());
    GLWindowSystem* system = GetGLWindowSystem();
    // Without a master there is nothing to share with and no achieved level to ask for.
    if (!system || !s_Master)
        return nullptr;
    GLDrawable* drawable = system->GetDrawable(window);
    if (!drawable)
    {
        AppendFatalErrorText("The window %p has no OpenGL drawable: %s", window, system->GetLastErrorText());
        return nullptr;
    }
    int32_t granted = 0;
    if (!SetupPixelFormat(stereo, width, height, window, drawable, true, false, samples, granted))
    {
        AppendFatalErrorText("The window %p has no pixel format", window);
        system->ReleaseDrawable(window, drawable);
        return nullptr;
    }
    grantedSamples = granted;
    int32_t achieved = 0;
    // Asks for the level the master achieved, not the one first requested, as shared contexts
    // should be of one kind.
    if (!CreateGLContextAtLevel(drawable, s_Master->context, s_AchievedLevel, achieved))
    {
        AppendFatalErrorText("No OpenGL context can be made for the window %p: %s", window,
                             system->GetLastErrorText());
        system->ReleaseDrawable(window, drawable);
        return nullptr;
    }
    // The new context is current at this point, so the record is filled from what the window
    // system reports. The caller owns the record and gives it back through DestroyWindowGLContext.
    GLWindowContext* record = NewTagged<GLWindowContext>(MemoryCategory::Default);
    record->drawable = system->GetCurrentDrawable();
    record->context = system->GetCurrentContext();
    record->window = window;
    return record;
}

GLWindowContext* CreateWindowGLContext(GLWindowContext*& out, void* window, int32_t width, int32_t height,
                                       int32_t samples, int32_t& grantedSamples, bool& stereo)
{
    out = BuildWindowGLContext(window, width, height, samples, grantedSamples, stereo);
    if (!out)
        return nullptr;
    // The build released its own ownership on return, so it is taken again for the switch.
    DeviceOwnership ownership(NeedsOwnership());
    ActivateGLContext(out, false);
    s_Current = out;
    return out;
}

bool MakeGLContextCurrent(GLWindowContext* context)
{
    GLWindowSystem& system = System();
    // A null context passes two nulls, which unbinds whatever this thread had.
    if (!system.MakeCurrent(context ? context->drawable : nullptr, context ? context->context : nullptr))
    {
        char text[256];
        std::snprintf(text, sizeof(text), "The OpenGL context %p cannot be made current: %s",
                      context ? context->context : nullptr, system.GetLastErrorText());
        LogMessage(text, 0, __FILE__, __LINE__, kLogError);
        return false;
    }
    return true;
}

// Binds the context and tells the device through the switchContext hook. It leaves s_Current
// alone, so a caller that wants the change to last sets s_Current itself, and the hook still sees
// the former value.
bool ActivateGLContext(GLWindowContext* context, bool skipNotification)
{
    // The device hears of the switch while this thread still owns it: behind
    // a render thread it must select the new context's state before that
    // thread takes a context again and records anything into it.
    DeviceOwnership ownership(IsMainThread() && HasGraphicsDevice());
    const bool made = MakeGLContextCurrent(context);
    if (!skipNotification)
    {
        GraphicsDevice* device = IsMainThread() ? GetGraphicsDevice() : GetActiveGraphicsDevice();
        // The hook is for OpenGL devices, so a device of another type is not passed to it.
        if (device && IsOpenGLDeviceType(device->GetDeviceType()) && s_Hooks.switchContext)
            s_Hooks.switchContext(device, context);
    }
    return made;
}

bool ActivateMasterGLContext()
{
    if (!s_Master)
    {
        LogMessage("There is no master OpenGL context to activate", 0, __FILE__, __LINE__, kLogError);
        return false;
    }
    return ActivateGLContext(s_Master, false);
}

bool AcquireGLContextOnThread()
{
    // In mode 0 contexts are not handed between threads, so there is nothing to bind.
    if (GetGraphicsThreadingMode() == 0)
        return true;
    return MakeGLContextCurrent(s_Current ? s_Current : s_Master);
}

void ReleaseGLContextFromThread()
{
    // A context can be current on one thread at a time, so it must be let go here before another
    // thread can acquire it.
    if (GetGraphicsThreadingMode() != 0)
        System().MakeCurrent(nullptr, nullptr);
}

void SwapGLContextBuffers(GLWindowContext* context)
{
    DeviceOwnership ownership(NeedsOwnership());
    if (!context)
        return;
    // The hooks frame the swap in this order: the display's step while the frame is still in the
    // back buffer, the buffer pool's step after it is handed over.
    if (s_Hooks.beforePresent)
        s_Hooks.beforePresent();
    System().SwapBuffers(context->drawable);
    if (s_Hooks.afterPresent)
        s_Hooks.afterPresent();
}

void SwapCurrentGLContext()
{
    SwapGLContextBuffers(s_Current);
}

void ReturnToMasterGLContext()
{
    DeviceOwnership ownership(NeedsOwnership());
    if (s_Current == s_Master)
        return;
    if (s_Current)
    {
        GraphicsDevice* device = GetActiveGraphicsDevice();
        // Finishes the window's pending work while its context is still bound; after the switch
        // the call would reach the master instead.
        if (device && IsOpenGLDeviceType(device->GetDeviceType()) && s_Hooks.finish)
            s_Hooks.finish(device);
        ActivateGLContext(s_Master, false);
        // Destroyed through a local copy. Passing s_Current itself would alias the reference: it
        // would turn into the master halfway through, and the master would be deleted.
        GLWindowContext* window = s_Current;
        s_Current = s_Master;
        DestroyWindowGLContext(window);
    }
    s_Current = s_Master;
}

// Frees the record and nulls the caller's pointer; other copies of that pointer dangle. The window
// keeps its entry in FormattedWindows, because its pixel format outlives the context and a later
// build must not set one again.
void DestroyWindowGLContext(GLWindowContext*& context)
{
    if (context && context == s_Master)
    {
        LogMessage("The master OpenGL context is not destroyed with the window contexts", 0, __FILE__,
                   __LINE__, kLogError);
        return;
    }
    if (!context)
        return;
    DeviceOwnership ownership(NeedsOwnership());
    GLWindowSystem& system = System();
    if (context == s_Current)
    {
        // Moves to the master before the delete, so that neither s_Current nor this thread is left
        // with a dead context.
        s_Current = s_Master;
        if (s_Master)
            MakeGLContextCurrent(s_Master);
    }
    system.DeleteContext(context->context);
    system.ReleaseDrawable(context->window, context->drawable);
    DeleteTagged(context, MemoryCategory::Default);
    context = nullptr;
}

void DestroyMasterGLContext()
{
    DeviceOwnership ownership(NeedsOwnership());
    if (!s_Master)
        return;
    GLWindowSystem& system = System();
    // The order matters: unbind, delete the context, release the drawable, destroy the window,
    // then unregister the class, which must have no windows left.
    system.MakeCurrent(nullptr, nullptr);
    system.DeleteContext(s_Master->context);
    system.ReleaseDrawable(s_Master->window, s_Master->drawable);
    if (s_Master->window)
    {
        ForgetGLWindow(s_Master->window);
        DestroyNativeWindow(s_Master->window);
    }
    UnregisterWindowClass(s_HiddenClassName, nullptr);
    // s_Current is cleared if it is the master, since the record is freed next. A window context
    // stays as it is.
    if (s_Current == s_Master)
        s_Current = nullptr;
    DeleteTagged(s_Master, MemoryCategory::Default);
    s_Master = nullptr;
}

void ForgetGLWindow(void* window)
{
    DynamicArray<void*>& windows = FormattedWindows();
    for (uint32_t i = 0; i < windows.size(); ++i)
        if (windows[i] == window)
        {
            // One removal is enough, since SetupPixelFormat never adds a window twice. The loop
            // must stop here because the erase shifts the rest.
            windows.Erase(&windows[i], &windows[i] + 1);
            break;
        }
    if (GLWindowSystem* system = GetGLWindowSystem())
        system->ForgetWindow(window);
}

GLWindowContext* GetMasterGLWindowContext()
{
    return s_Master;
}

void SetMasterGLWindowContext(GLWindowContext* context)
{
    s_Master = context;
}

GLWindowContext* GetCurrentGLWindowContext()
{
    return s_Current;
}

void SetCurrentGLWindowContext(GLWindowContext* context)
{
    s_Current = context;
}

int32_t GetAchievedContextLevel()
{
    return s_AchievedLevel;
}

void SetAchievedContextLevel(int32_t level)
{
    s_AchievedLevel = level;
}

bool HasMasterGLContext()
{
    return s_Master != nullptr;
}

bool QueryMasterGLContext(bool& flag)
{
    flag = false;
    return s_Master != nullptr;
}

uintptr_t GetCurrentWGLContextHandle()
{
    GLWindowSystem* system = GetGLWindowSystem();
    GLContextHandle context = system ? system->GetCurrentContext() : nullptr;
    return context ? reinterpret_cast<uintptr_t>(context) : kNoGLContext;
}

const char* GetContextLevelName(int32_t level)
{
    // Both lists follow the level numbers of s_LevelTable, so level 10 is 4.3 in all three. The
    // strings are static and are not freed by the caller.
    static const char* const kNames[kContextLevelCount] = {
        "OpenGL (legacy context)", "OpenGL ES 2.0",   "OpenGL ES 3.0",   "OpenGL ES 3.1",   "OpenGL ES 3.2",
        "OpenGL 3.2 core",         "OpenGL 3.3 core", "OpenGL 4.0 core", "OpenGL 4.1 core", "OpenGL 4.2 core",
        "OpenGL 4.3 core",         "OpenGL 4.4 core", "OpenGL 4.5 core"};
    static const char* const kShortNames[kContextLevelCount] = {"legacy", "ES20", "ES30", "ES31", "ES32",
                                                                "GL32",   "GL33", "GL40", "GL41", "GL42",
                                                                "GL43",   "GL44", "GL45"};
    if (level == 0)
        return kNames[0];
    if (level < 0 || level >= kContextLevelCount)
        return "unknown OpenGL level";
    return HasCommandLineOption(kOptionGLShortLevelNames) ? kShortNames[level] : kNames[level];
}
