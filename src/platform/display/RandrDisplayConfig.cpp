#include "core/memory/NewTagged.h"
#include "platform/display/DisplayConfig.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

namespace {

// The server's outputs as adapters (the output name is the device name),
// its monitors with their rectangles, and each output's modes. The tables are
// read again whenever the virtual screen is asked for, which is how the
// screen code refreshes its desktop metrics after a display change.
class RandrDisplayConfig : public StaticDisplayConfig
{
public:
    explicit RandrDisplayConfig(Display* display) : m_Display(display) { Load(); }
    ~RandrDisplayConfig() override { XCloseDisplay(m_Display); }

    void GetVirtualScreen(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override
    {
        const_cast<RandrDisplayConfig*>(this)->Load();
        StaticDisplayConfig::GetVirtualScreen(x, y, width, height);
    }

private:
    static int32_t RefreshOf(const XRRModeInfo& mode)
    {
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
        virtualX = virtualY = 0;
        virtualWidth = screenWidth = DisplayWidth(m_Display, screen);
        virtualHeight = screenHeight = DisplayHeight(m_Display, screen);
        screenBitsPerPixel = depth;
        screenPlanes = 1;
        const int widthMm = DisplayWidthMM(m_Display, screen);
        dotsPerInch = widthMm > 0 ? int32_t(double(screenWidth) * 25.4 / widthMm + 0.5) : 96;

        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_Display, root);
        if (!resources)
            return;
        for (int o = 0; o < resources->noutput; ++o)
        {
            XRROutputInfo* output = XRRGetOutputInfo(m_Display, resources, resources->outputs[o]);
            if (!output)
                continue;
            Adapter adapter;
            std::strncpy(adapter.info.deviceName, output->name, kDisplayNameLength - 1);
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
                    adapter.outputModes.push_back({int32_t(mode.width), int32_t(mode.height), uint32_t(mode.dotClock),
                                                   uint32_t(mode.hTotal) * uint32_t(mode.vTotal), kOutputFormatR8G8B8A8});
                    if (crtc && crtc->mode == mode.id)
                        adapter.current = settings;
                }
            if (crtc)
                XRRFreeCrtcInfo(crtc);
            XRRFreeOutputInfo(output);
            adapters.push_back(adapter);
        }

        int count = 0;
        XRRMonitorInfo* list = XRRGetMonitors(m_Display, root, True, &count);
        for (int i = 0; list && i < count; ++i)
        {
            if (list[i].noutput < 1)
                continue;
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
        XRRFreeScreenResources(resources);
    }

    Display* m_Display;
};

} // namespace

DisplayConfig* CreateRandrDisplayConfig()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 5))
    {
        XCloseDisplay(display);
        return nullptr;
    }
    return NewTagged<RandrDisplayConfig>(MemoryCategory::Default, display);
}

void DestroyRandrDisplayConfig(DisplayConfig* config)
{
    DeleteTagged(config, MemoryCategory::Default);
}
