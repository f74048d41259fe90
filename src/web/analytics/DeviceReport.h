#pragma once

#include "core/containers/String.h"

class WebRequestOperation;

// The registry flag that keeps the report from going out twice.
constexpr const char* kDeviceReportSentFlag = "deviceReportSent";
// The text the device hash begins with (28 characters).
constexpr const char* kDeviceHashPrefix = "gannet-device-hash-prefix-v1";
constexpr const char* kDeviceReportHeaderName = "Content-Type";
constexpr const char* kDeviceReportHeaderValue = "application/x-www-form-urlencoded";

// The one pending request of the report, kept unread until the clean-up.
struct DeviceReportHolder
{
    WebRequestOperation* request = nullptr;
};

// Start-up initialiser and clean-up of the report's holder.
void CreateDeviceReportHolderOnce(void* unused);
void DestroyDeviceReportHolder(void* unused);
DeviceReportHolder* GetDeviceReportHolder();

namespace DeviceReport
{
// List 13 (global managers ready): sends the report once per user.
void OnManagersReady();
void Send(DeviceReportHolder& holder);
// The form body of the report.
String BuildBody();
// MD5 of the prefix and five facts, as 32 hexadecimal digits (zeros when the digest fails).
String DeviceHash();
} // namespace DeviceReport
