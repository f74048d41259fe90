/*
 * Fills the display tables from the X server through RandR and switches modes by reconfiguring
 * CRTCs. Load rebuilds the tables at construction, after a mode change or restore, and when the
 * virtual screen is asked for; the other queries answer from the last load. Before a CRTC is first
 * changed its setup goes into the saved list, along with the screen size, and the restore replays
 * that list. The destructor restores too, so it needs the connection open until then. Requests
 * that reconfigure the screen run inside an error scope.
 */
#include "core/memory/NewTagged.h"
#include "platform/display/DisplayConfig.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>

namespace {

// X reports a refused request as an error event, whose default handler ends
// the process: a mode change catches them while it runs.
int s_RequestErrors = 0;

// Counting is all it does, and returning lets the process continue; Xlib ignores the returned
// value.
int CountRequestError(Display*, XErrorEvent*)
{
    ++s_RequestErrors;
    return 0;
}

// Routes X errors to the counter for its lifetime and then puts the previous handler back. The
// counter is shared and reset on entry, so scopes must not be nested: an inner one would wipe the
// outer one's count.
class RequestErrorScope
{
public:
    explicit RequestErrorScope(Display* display) : m_Display(display)
    {
        // Delivers errors of earlier requests to the previous handler, so they aren't counted
        // here.
        XSync(m_Display, False);
        s_RequestErrors = 0;
        m_Previous = XSetErrorHandler(CountRequestError);
    }
    ~RequestErrorScope()
    {
        // Errors arrive asynchronously. Without this sync, one caused inside the scope could reach
        // the previous handler after the switch.
        XSync(m_Display, False);
        XSetErrorHandler(m_Previous);
    }
    bool Failed()
    {
        // Requests may still be buffered, so the count means something only after a round trip to
        // the server.
        XSync(m_Display, False);
        return s_RequestErrors != 0;
    }

private:
    Display* m_Display;
    int (*m_Previous)(Display*, XErrorEvent*) = nullptr;
};

// The server's outputs as adapters (the output name is the device name),
// its monitors with their rectangles, and each output's modes. The tables are
// read again whenever the virtual screen is asked for, which is how the
// screen code refreshes its desktop metrics after a display change.
class RandrDisplayConfig : public StaticDisplayConfig
{
public:
    explicit RandrDisplayConfig(Display* display) : m_Display(display) { Load(); }
    ~RandrDisplayConfig() override
    {
        // Has to run before the connection closes, since the saved modes are put back through it.
        // In a destructor the call resolves to this class's own version.
        RestoreSettings();
        XCloseDisplay(m_Display);
    }

    bool ChangeSettings(const char* deviceName, const DisplaySettings& wanted) override
    {
        const Window root = DefaultRootWindow(m_Display);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_Display, root);
        if (!resources)
            return false;
        bool ok = false;
        XRROutputInfo* output = FindOutput(resources, deviceName);
        // An output that drives no CRTC has nothing to reconfigure, so the change is refused.
        XRRCrtcInfo* crtc = output && output->crtc ? XRRGetCrtcInfo(m_Display, resources, output->crtc) : nullptr;
        const XRRModeInfo* mode = output ? FindMode(resources, *output, wanted) : nullptr;
        if (crtc && mode)
        {
            // The screen size is taken with the first saved CRTC alone; by a second change the
            // screen may already have another size.
            if (m_Saved.empty())
                GetRootSize(m_SavedWidth, m_SavedHeight);
            // Each CRTC is saved once, so a second switch doesn't replace the desktop mode with
            // the first switch's mode.
            if (std::none_of(m_Saved.begin(), m_Saved.end(), [&](const SavedCrtc& c) { return c.crtc == output->crtc; }))
            {
                SavedCrtc saved;
                saved.crtc = output->crtc;
                saved.mode = crtc->mode;
                saved.x = crtc->x;
                saved.y = crtc->y;
                saved.rotation = crtc->rotation;
                // Copied, because the CRTC info that holds the array is freed below.
                saved.outputs.assign(crtc->outputs, crtc->outputs + crtc->noutput);
                m_Saved.push_back(saved);
            }
            // The CRTC keeps its position, rotation and complete set of outputs, so outputs that
            // mirror each other stay together; just the mode differs.
            DisplayList<RROutput> outputs(crtc->outputs, crtc->outputs + crtc->noutput);
            ok = SetCrtc(resources, output->crtc, mode->id, crtc->x, crtc->y, crtc->rotation, outputs);
        }
        if (crtc)
            XRRFreeCrtcInfo(crtc);
        if (output)
            XRRFreeOutputInfo(output);
        XRRFreeScreenResources(resources);
        // The tables are rebuilt after a failed attempt as well, so pointers into them don't
        // survive this call.
        Load();
        return ok;
    }

    bool RestoreSettings() override
    {
        if (m_Saved.empty())
            return true;
        const Window root = DefaultRootWindow(m_Display);
        bool ok = true;
        {
            // The block ends the error scope before the tables are loaded again.
            RequestErrorScope errors(m_Display);
            int32_t width = 0, height = 0;
            GetRootSize(width, height);
            // Every saved mode fits the saved screen size: grow to it first,
            // put the modes back, then take the saved size itself.
            if (width < m_SavedWidth || height < m_SavedHeight)
                SetScreenSize(std::max(width, m_SavedWidth), std::max(height, m_SavedHeight));
            // Read after the possible growth, so the modes are set against the current
            // configuration.
            XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_Display, root);
            // A failure is noted but doesn't stop the loop, so the remaining CRTCs still get their
            // modes back.
            for (const SavedCrtc& saved : m_Saved)
                if (!resources ||
                    XRRSetCrtcConfig(m_Display, resources, saved.crtc, CurrentTime, saved.x, saved.y, saved.mode,
                                     saved.rotation, const_cast<RROutput*>(saved.outputs.data()),
                                     int(saved.outputs.size())) != RRSetConfigSuccess)
                    ok = false;
            if (resources)
                XRRFreeScreenResources(resources);
            SetScreenSize(m_SavedWidth, m_SavedHeight);
            if (errors.Failed())
                ok = false;
        }
        // The list is emptied even after a failure, so a later call has nothing to retry and
        // returns true.
        m_Saved.clear();
        Load();
        return ok;
    }

    // The saved list decides here, not the adapters' changed flags, which Load would reset by
    // rebuilding the adapters.
    bool HasChangedSettings() const override { return !m_Saved.empty(); }

    void GetVirtualScreen(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override
    {
        // The query is const but refreshes the tables, hence the cast. Pointers into adapters or
        // monitors are invalid afterwards.
        const_cast<RandrDisplayConfig*>(this)->Load();
        StaticDisplayConfig::GetVirtualScreen(x, y, width, height);
    }

private:
    struct SavedCrtc
    {
        RRCrtc crtc = 0;
        RRMode mode = 0;
        int x = 0, y = 0;
        Rotation rotation = RR_Rotate_0;
        DisplayList<RROutput> outputs;
    };

    // The root window's size now (the connection's own figures are those
    // of its opening).
    void GetRootSize(int32_t& width, int32_t& height) const
    {
        const int screen = DefaultScreen(m_Display);
        Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        // If the server gives no geometry, the size known from the opening of the connection is
        // used.
        if (!XGetGeometry(m_Display, RootWindow(m_Display, screen), &root, &x, &y, &w, &h, &border, &depth))
        {
            w = unsigned(DisplayWidth(m_Display, screen));
            h = unsigned(DisplayHeight(m_Display, screen));
        }
        width = int32_t(w);
        height = int32_t(h);
    }

    // A new screen size keeps the screen's density.
    void SetScreenSize(int32_t width, int32_t height) const
    {
        const int screen = DefaultScreen(m_Display);
        XRRSetScreenSize(m_Display, RootWindow(m_Display, screen), width, height,
                         Millimetres(width, DisplayWidth(m_Display, screen), DisplayWidthMM(m_Display, screen)),
                         Millimetres(height, DisplayHeight(m_Display, screen), DisplayHeightMM(m_Display, screen)));
    }

    // Scales the physical size in proportion to the pixels. A screen opened at 1920 pixels and 508
    // mm gives 338.67 for 1280 pixels, rounded to 339. Without usable opening figures 96 dots per
    // inch are assumed, and the result is at least 1.
    static int32_t Millimetres(int32_t pixels, int openedPixels, int openedMm)
    {
        if (openedPixels <= 0 || openedMm <= 0)
            return std::max(1, int32_t(double(pixels) * 25.4 / 96.0 + 0.5));
        return std::max(1, int32_t(double(pixels) * openedMm / openedPixels + 0.5));
    }

    // The named output, or the first one that drives a CRTC.
    XRROutputInfo* FindOutput(XRRScreenResources* resources, const char* deviceName) const
    {
        // The caller has to free the returned output; the ones passed over are freed here.
        for (int o = 0; o < resources->noutput; ++o)
        {
            XRROutputInfo* output = XRRGetOutputInfo(m_Display, resources, resources->outputs[o]);
            if (!output)
                continue;
            // Compares 31 characters, the length to which Load cuts device names, so a longer
            // output name is still found by its shortened form.
            const bool match = deviceName ? std::strncmp(output->name, deviceName, kDisplayNameLength - 1) == 0
                                          : output->connection == RR_Connected && output->crtc;
            if (match)
                return output;
            XRRFreeOutputInfo(output);
        }
        return nullptr;
    }

    // A mode the output offers with the settings' size (and rate).
    static const XRRModeInfo* FindMode(const XRRScreenResources* resources, const XRROutputInfo& output,
                                       const DisplaySettings& wanted)
    {
        // An output lists mode ids only; sizes and timings are in the resources, hence the inner
        // search. The first match in the output's own order wins, and the result points into the
        // resources, so it is valid until they are freed.
        for (int m = 0; m < output.nmode; ++m)
            for (int k = 0; k < resources->nmode; ++k)
            {
                const XRRModeInfo& mode = resources->modes[k];
                if (mode.id != output.modes[m])
                    continue;
                if ((wanted.fields & kDisplayFieldWidth) && int32_t(mode.width) != wanted.width)
                    continue;
                if ((wanted.fields & kDisplayFieldHeight) && int32_t(mode.height) != wanted.height)
                    continue;
                if ((wanted.fields & kDisplayFieldFrequency) && RefreshOf(mode) != wanted.frequency)
                    continue;
                return &mode;
            }
        return nullptr;
    }

    // Sets one CRTC to the mode, with the screen sized to the box of every
    // CRTC: grown before the change when the mode needs more room, shrunk
    // after it.
    bool SetCrtc(XRRScreenResources* resources, RRCrtc target, RRMode modeId, int x, int y, Rotation rotation,
                 DisplayList<RROutput>& outputs)
    {
        // Computes the screen size that holds the target in its new mode and the other CRTCs as
        // they are. With the target at (0,0) going to 1280x720 and another of 1280x1024 at
        // (1920,0), it is 3200x1024. Starting at 1 avoids a zero size.
        int32_t needWidth = 1, needHeight = 1;
        for (int c = 0; c < resources->ncrtc; ++c)
        {
            int32_t w = 0, h = 0, left = 0, top = 0;
            if (resources->crtcs[c] == target)
            {
                for (int k = 0; k < resources->nmode; ++k)
                    if (resources->modes[k].id == modeId)
                    {
                        w = int32_t(resources->modes[k].width);
                        h = int32_t(resources->modes[k].height);
                    }
                // Mode sizes are unrotated: 1920x1080 turned by 90 degrees covers 1080x1920 of the
                // screen.
                if (rotation & (RR_Rotate_90 | RR_Rotate_270))
                    std::swap(w, h);
                left = x;
                top = y;
            }
            else
            {
                XRRCrtcInfo* other = XRRGetCrtcInfo(m_Display, resources, resources->crtcs[c]);
                if (!other)
                    continue;
                // A CRTC that is switched off has no mode and adds nothing to the box.
                if (other->mode)
                {
                    w = int32_t(other->width);
                    h = int32_t(other->height);
                    left = other->x;
                    top = other->y;
                }
                XRRFreeCrtcInfo(other);
            }
            needWidth = std::max(needWidth, left + w);
            needHeight = std::max(needHeight, top + h);
        }

        RequestErrorScope errors(m_Display);
        int32_t width = 0, height = 0;
        GetRootSize(width, height);
        // A grown screen is a new configuration: the change is made against
        // resources read after it.
        XRRScreenResources* grown = nullptr;
        if (needWidth > width || needHeight > height)
        {
            // Neither side shrinks yet, since the old mode is still showing. Going from 1920x1080
            // to 1280x1440 on a single CRTC passes through 1920x1440 before the final size is set
            // below.
            SetScreenSize(std::max(width, needWidth), std::max(height, needHeight));
            grown = XRRGetScreenResourcesCurrent(m_Display, DefaultRootWindow(m_Display));
        }
        const Status status = XRRSetCrtcConfig(m_Display, grown ? grown : resources, target, CurrentTime, x, y,
                                               modeId, rotation, outputs.data(), int(outputs.size()));
        if (grown)
            XRRFreeScreenResources(grown);
        // A refusal can come back as a status or as an X error, so both are checked.
        if (status != RRSetConfigSuccess || errors.Failed())
            return false;
        // Read again because the growth above may have changed it; the screen now takes exactly
        // the size of the box.
        GetRootSize(width, height);
        if (width != needWidth || height != needHeight)
            SetScreenSize(needWidth, needHeight);
        return !errors.Failed();
    }

    static int32_t RefreshOf(const XRRModeInfo& mode)
    {
        // The refresh rate is the pixel clock divided by the pixels of a whole frame, blanking
        // included: 148500000 / (2200 * 1125) gives 60. Rounding turns 59.94 into 60, and a mode
        // without totals gives 0.
        const double dots = double(mode.hTotal) * double(mode.vTotal);
        return dots > 0 ? int32_t(double(mode.dotClock) / dots + 0.5) : 0;
    }

    void Load()
    {
        adapters.clear();
        monitors.clear();
        const int screen = DefaultScreen(m_Display);
        const Window root = RootWindow(m_Display, screen);
        const int32_t depth = DefaultDepth(m_Display, screen);
        // The virtual screen is the whole root window, starting at the origin, and isn't computed
        // from the monitors.
        virtualX = virtualY = 0;
        GetRootSize(screenWidth, screenHeight);
        virtualWidth = screenWidth;
        virtualHeight = screenHeight;
        screenBitsPerPixel = depth;
        screenPlanes = 1;
        const int widthMm = DisplayWidthMM(m_Display, screen);
        // Both figures date from the opening of the connection, so the density stays the same
        // across mode changes: 1920 pixels on 508 mm give 96.
        dotsPerInch = widthMm > 0 ? int32_t(double(DisplayWidth(m_Display, screen)) * 25.4 / widthMm + 0.5) : 96;

        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_Display, root);
        // Leaves the adapter and monitor lists empty, while the screen figures above are already
        // filled.
        if (!resources)
            return;
        for (int o = 0; o < resources->noutput; ++o)
        {
            XRROutputInfo* output = XRRGetOutputInfo(m_Display, resources, resources->outputs[o]);
            if (!output)
                continue;
            Adapter adapter;
            std::strncpy(adapter.info.deviceName, output->name, kDisplayNameLength - 1);
            // Attached takes both a connection and a CRTC. Other outputs are still listed, without
            // the flag.
            adapter.info.stateFlags = output->connection == RR_Connected && output->crtc ? kDisplayAdapterAttached : 0;
            XRRCrtcInfo* crtc = output->crtc ? XRRGetCrtcInfo(m_Display, resources, output->crtc) : nullptr;
            for (int m = 0; m < output->nmode; ++m)
                for (int k = 0; k < resources->nmode; ++k)
                {
                    const XRRModeInfo& mode = resources->modes[k];
                    if (mode.id != output->modes[m])
                        continue;
                    const int32_t rate = RefreshOf(mode);
                    const DisplaySettings settings = {
                        kDisplayFieldBitsPerPixel | kDisplayFieldWidth | kDisplayFieldHeight | kDisplayFieldFrequency,
                        depth, int32_t(mode.width), int32_t(mode.height), rate};
                    adapter.settings.push_back(settings);
                    adapter.adapterModes.push_back({int32_t(mode.width), int32_t(mode.height), rate, kAdapterFormatX8R8G8B8});
                    // The refresh rate stays an exact fraction here, pixel clock over frame total,
                    // unlike the rounded rate of the other two lists.
                    adapter.outputModes.push_back({int32_t(mode.width), int32_t(mode.height), uint32_t(mode.dotClock),
                                                   uint32_t(mode.hTotal) * uint32_t(mode.vTotal), kOutputFormatR8G8B8A8});
                    // An output without a CRTC matches no mode and keeps an all-zero current
                    // setting.
                    if (crtc && crtc->mode == mode.id)
                        adapter.current = settings;
                }
            if (crtc)
                XRRFreeCrtcInfo(crtc);
            XRRFreeOutputInfo(output);
            adapters.push_back(adapter);
        }

        int count = 0;
        // Passing True asks for active monitors only.
        XRRMonitorInfo* list = XRRGetMonitors(m_Display, root, True, &count);
        for (int i = 0; list && i < count; ++i)
        {
            if (list[i].noutput < 1)
                continue;
            // A monitor may span several outputs; the first one names it, which ties it to the
            // adapter of the same name.
            XRROutputInfo* output = XRRGetOutputInfo(m_Display, resources, list[i].outputs[0]);
            if (!output)
                continue;
            DisplayMonitorInfo monitor;
            monitor.left = list[i].x;
            monitor.top = list[i].y;
            monitor.right = list[i].x + list[i].width;
            monitor.bottom = list[i].y + list[i].height;
            std::strncpy(monitor.deviceName, output->name, kDisplayNameLength - 1);
            XRRFreeOutputInfo(output);
            monitors.push_back(monitor);
        }
        if (list)
            XRRFreeMonitors(list);
        // Freed last, because the monitor loop still looks up outputs through the resources.
        XRRFreeScreenResources(resources);
    }

    Display* m_Display;
    DisplayList<SavedCrtc> m_Saved;
    // Meaningful only while m_Saved has entries; the next first change overwrites it.
    int32_t m_SavedWidth = 0, m_SavedHeight = 0;
};

} // namespace

DisplayConfig* CreateRandrDisplayConfig()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The monitor list that Load reads came with RandR 1.5, so 1.4 is turned down and 1.5 or 2.0
    // accepted.
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 5))
    {
        XCloseDisplay(display);
        return nullptr;
    }
    // The new object takes over the connection and closes it in its destructor.
    return NewTagged<RandrDisplayConfig>(MemoryCategory::Default, display);
}

void DestroyRandrDisplayConfig(DisplayConfig* config)
{
    // Deleting through the base pointer reaches the derived destructor because the base one is
    // virtual, so changed modes are restored and the connection is closed.
    DeleteTagged(config, MemoryCategory::Default);
}
