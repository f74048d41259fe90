#include "web/analytics/DeviceReport.h"

#include "app/ShellServices.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "core/system/SystemInfo.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "network/WebRequest.h"
#include "object/ManagerTable.h"
#include "platform/common/CommandLine.h"
#include "platform/windows/SystemServices.h"
#include "web/analytics/AnalyticsMemory.h"
#include "web/analytics/AnalyticsSession.h"
#include "web/analytics/DeviceFacts.h"

#include <cstdio>

namespace devicereport_detail
{
DeviceReportHolder* s_Holder = nullptr;

// The keys carry their own separators.
constexpr const char* kKeys[27] = {
    "os=",       "&cpu=",    "&gfxname=", "&gfxvendor=", "&gfxver=",   "&gfxdriver=", "&shader=",
    "&gfxtype=", "&rtbits=", "&featbits=", "&capsbits=", "&cpucount=", "&cpumhz=",    "&mem=",
    "&vmem=",    "&res=",    "&dpi=",      "&platform=", "&lang=",     "&inputbits=", "&cpubits=",
    "&hash=",    "&app=",    "&flag12=",   "&version=",  "&settings=", "&project=",
};
constexpr const char* kGuidFormat = "&guid=%s";
constexpr const char* kInstallFormat = "&install=%s";
constexpr const char* kVrDeviceFormat = "&vr=%s";
constexpr const char* kVrModelFormat = "&vrmodel=%s";

void Piece(String& body, int key, const String& value)
{
    body += kKeys[key - 1];
    body += value;
}
} // namespace devicereport_detail

using devicereport_detail::Piece;

DeviceReportHolder* GetDeviceReportHolder()
{
    return devicereport_detail::s_Holder;
}

void CreateDeviceReportHolderOnce(void*)
{
    if (devicereport_detail::s_Holder)
        return;
    devicereport_detail::s_Holder = NewTagged<DeviceReportHolder>(kAnalyticsMemory);
    GetEventCallbackLists().lists[kGlobalManagersReadyList].Register(&DeviceReport::OnManagersReady, nullptr);
}

void DestroyDeviceReportHolder(void*)
{
    DeviceReportHolder* holder = devicereport_detail::s_Holder;
    if (!holder)
        return;
    GetEventCallbackLists().lists[kGlobalManagersReadyList].Unregister(&DeviceReport::OnManagersReady);
    if (holder->request)
        WebRequestOperation::ReleaseRequest(holder->request);
    holder->request = nullptr;
    DeleteTagged(holder, kAnalyticsMemory);
    devicereport_detail::s_Holder = nullptr;
}

void DeviceReport::OnManagersReady()
{
    if (DeviceReportHolder* holder = devicereport_detail::s_Holder)
        Send(*holder);
}

String DeviceReport::DeviceHash()
{
    String text(kDeviceHashPrefix);
    text += GetOperatingSystemText();
    text += GetProcessorNameText();
    text += GetGraphicsDeviceName();
    text += GetGraphicsDeviceVendor();
    text += GetGraphicsDeviceVersion();
    uint8_t digest[kMD5DigestSize] = {};
    if (!ComputeMD5(text.data(), text.size(), digest))
        std::fill(std::begin(digest), std::end(digest), uint8_t(0));
    String hex;
    for (uint8_t byte : digest)
        hex += FormatString("%02x", unsigned(byte));
    return hex;
}

String DeviceReport::BuildBody()
{
    String body;
    Piece(body, 1, FormEncode(GetOperatingSystemText()));
    Piece(body, 2, FormEncode(GetProcessorNameText()));
    Piece(body, 3, FormEncode(GetGraphicsDeviceName()));
    Piece(body, 4, FormEncode(GetGraphicsDeviceVendor()));
    Piece(body, 5, FormEncode(GetGraphicsDeviceVersion()));
    Piece(body, 6, FormEncode(GetGraphicsDriverVersion()));
    Piece(body, 7, IntToString(GetGraphicsCaps().shaderLevel));
    if (HasGraphicsDevice())
        Piece(body, 8, IntToString(GetGraphicsDeviceType()));
    Piece(body, 9, UIntToString(GetRenderTextureSupportBits()));
    Piece(body, 10, UIntToString(GetFeatureSupportBits()));
    Piece(body, 11, UIntToString(GetGraphicsCapabilityBits()));
    Piece(body, 12, IntToString(GetProcessorCount()));
    Piece(body, 13, IntToString(GetProcessorFrequency()));
    Piece(body, 14, IntToString(GetSystemMemoryMegabytes()));
    Piece(body, 15, IntToString(GetVideoMemoryMegabytes()));
    Piece(body, 16, FormEncode(GetDesktopResolutionText()));
    Piece(body, 17, IntToString(GetScreenDpi()));
    Piece(body, 18, IntToString(kAnalyticsPlatformNumber));
    Piece(body, 19, FormEncode(GetSystemLanguageName()));
    Piece(body, 20, UIntToString(GetInputCapabilityBits()));
    Piece(body, 21, UIntToString(GetProcessorFeatureBits()));
    Piece(body, 22, DeviceHash());
    Piece(body, 23, FormEncode(GetOrganisationAndProductText()));
    Piece(body, 24, IntToString(GetBuildFlag12() ? 1 : 0));
    // The texts from here on come from stored settings, the registry and VR
    // plug-ins: encoded too, so that none of them can split the form. Texts
    // of letters, digits and '-', '.', '_' come out as they are.
    Piece(body, 25, FormEncode(GetVersionText()));
    Piece(body, 26, FormEncode(GetFeatureSettingsText()));
    const String projectId = GetProjectIdText();
    if (!projectId.empty())
        Piece(body, 27, FormEncode(projectId));
    body += FormatString(devicereport_detail::kGuidFormat, FormEncode(GetProjectGuidText()).c_str());
    if (GetAnalyticsManager())
        body += FormatString(devicereport_detail::kInstallFormat, FormEncode(GetInstallIdText()).c_str());
    body += FormatString(devicereport_detail::kVrDeviceFormat, FormEncode(GetVrDeviceName()).c_str());
    body += FormatString(devicereport_detail::kVrModelFormat, FormEncode(GetVrDeviceModel()).c_str());
    return body;
}

void DeviceReport::Send(DeviceReportHolder& holder)
{
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!IsInteractiveRun() || !settings || !settings->usageReportsEnabled ||
        ReadRegistryFlag(kDeviceReportSentFlag, false))
        return;
    // Written first: a report that fails later is not repeated.
    WriteRegistryFlag(kDeviceReportSentFlag, true);
    const String body = BuildBody();
    WebHeaderMap headers;
    headers[String(kDeviceReportHeaderName)] = kDeviceReportHeaderValue;
    if (holder.request)
        WebRequestOperation::ReleaseRequest(holder.request);
    holder.request = StartAnalyticsWebRequest(GetAnalyticsEndpoint(kDeviceReportEndpoint), body, headers);
}
