/*
 * Keeps made-up HID devices in memory and serves them through the device source interface. The
 * setup calls use the number that Add returns, while Open hands out a handle that also carries the
 * connection it was made on. Find compares that connection with the current one, so unplugging a
 * device invalidates its older handles without any list of them.
 */
#include "platform/hid/SyntheticHidDevices.h"

#include <algorithm>
#include <cstring>

namespace
{

// A handle holds the device number and the connection it was opened on.
intptr_t MakeHandle(size_t device, uint32_t connection)
{
    // Device 2 on connection 3 gives 0x0000000200000003. Connections start at 1, so the first
    // handle of device 0 is 1, not 0.
    return intptr_t((uint64_t(device) << 32) | connection);
}

} // namespace

SyntheticHidDevices::SyntheticHidDevices()
{
    SetHidDeviceSource(this);
}

SyntheticHidDevices::~SyntheticHidDevices()
{
    SetHidDeviceSource(nullptr);
}

// The number is the index in m_Devices, which stays valid because no method removes a device.
int SyntheticHidDevices::Add(const char* path, const uint8_t* descriptor, uint32_t size, const char* productName)
{
    // Made in place: moving a filled record in drew a maybe-uninitialised
    // warning from the vector's move under the thread sanitizer.
    Device& device = m_Devices.emplace_back();
    device.path = path;
    device.descriptor.assign(descriptor, descriptor + size);
    device.name = productName ? productName : "";
    return int(m_Devices.size() - 1);
}

void SyntheticHidDevices::QueueReport(int device, const uint8_t* bytes, uint32_t size)
{
    m_Devices.at(size_t(device)).reports.emplace_back(bytes, bytes + size);
}

void SyntheticHidDevices::SetPresent(int device, bool present)
{
    Device& d = m_Devices.at(size_t(device));
    // Only the step from present to absent counts, so unplugging twice in a row ends one
    // connection. openFiles is kept, because the old handles are still to be closed.
    if (d.present && !present)
    {
        ++d.connection;
        d.reports.clear();
    }
    d.present = present;
}

void SyntheticHidDevices::SetOpenError(int device, int error)
{
    m_Devices.at(size_t(device)).openError = error;
}

void SyntheticHidDevices::FailNextRead(int device, int error)
{
    m_Devices.at(size_t(device)).readError = error;
}

uint32_t SyntheticHidDevices::GetQueuedReportCount(int device) const
{
    return uint32_t(m_Devices.at(size_t(device)).reports.size());
}

int SyntheticHidDevices::GetOpenFileCount(int device) const
{
    return m_Devices.at(size_t(device)).openFiles;
}

SyntheticHidDevices::Device* SyntheticHidDevices::Find(intptr_t handle)
{
    const size_t index = size_t(uint64_t(handle) >> 32);
    if (index >= m_Devices.size())
        return nullptr;
    Device& device = m_Devices[index];
    return device.present && device.connection == uint32_t(handle) ? &device : nullptr;
}

void SyntheticHidDevices::ListDevices(HidArray<HidSourceDevice>& devices)
{
    devices.clear();
    for (const Device& device : m_Devices)
    {
        if (device.present)
            devices.push_back({device.path, device.descriptor});
    }
}

int SyntheticHidDevices::Open(const char* path, bool, intptr_t& handle)
{
    for (size_t i = 0; i < m_Devices.size(); ++i)
    {
        Device& device = m_Devices[i];
        if (!device.present || device.path != path)
            continue;
        if (device.openError)
            return device.openError;
        ++device.openFiles;
        handle = MakeHandle(i, device.connection);
        return 0;
    }
    return kHidErrorFileNotFound;
}

bool SyntheticHidDevices::GetDescriptor(intptr_t handle, HidArray<uint8_t>& descriptor)
{
    const Device* device = Find(handle);
    if (!device)
        return false;
    descriptor = device->descriptor;
    return true;
}

bool SyntheticHidDevices::GetProductName(intptr_t handle, String& name)
{
    const Device* device = Find(handle);
    if (!device || device->name.empty())
        return false;
    name = device->name;
    return true;
}

int SyntheticHidDevices::Read(intptr_t handle, void* buffer, uint32_t size, uint32_t& bytes)
{
    Device* device = Find(handle);
    if (!device)
        return kHidErrorDeviceNotConnected;
    // Comes before the queue is looked at, so a failed read uses up no report.
    if (const int error = device->readError)
    {
        device->readError = 0;
        return error;
    }
    if (device->reports.empty())
        return kHidErrorIoPending;
    const HidArray<uint8_t>& report = device->reports.front();
    // A report longer than the buffer is cut and its rest is lost, since each successful read
    // takes one whole report off the queue. The copy has to come before the erase, which ends the
    // reference.
    bytes = std::min<uint32_t>(size, uint32_t(report.size()));
    if (bytes)
        std::memcpy(buffer, report.data(), bytes);
    device->reports.erase(device->reports.begin());
    return 0;
}

void SyntheticHidDevices::Close(intptr_t handle)
{
    // Does not go through Find, which would reject a handle from an ended connection and leave the
    // open count too high.
    const size_t index = size_t(uint64_t(handle) >> 32);
    if (index < m_Devices.size())
        --m_Devices[index].openFiles;
}
