#pragma once

#include "platform/hid/HidDevices.h"

#include <cstdint>

// A device source of made-up HID devices: each has a path, a report
// descriptor, a product name and a queue of input reports, and can be
// unplugged, plugged in again or refuse to open. It installs itself while it
// lives (one at a time); machines without HID devices, and tests, use it.
class SyntheticHidDevices final : public HidDeviceSource
{
public:
    SyntheticHidDevices();
    ~SyntheticHidDevices() override;
    SyntheticHidDevices(const SyntheticHidDevices&) = delete;
    SyntheticHidDevices& operator=(const SyntheticHidDevices&) = delete;

    // The new device's number. An empty name makes a device without one.
    int Add(const char* path, const uint8_t* descriptor, uint32_t size, const char* productName);
    // One reading as the device gives it (its report-id byte first when it numbers its reports).
    void QueueReport(int device, const uint8_t* bytes, uint32_t size);
    // An unplugged device leaves the list, cannot be opened, and the files
    // opened before answer every read with 1167; plugging it in again makes a
    // new connection.
    void SetPresent(int device, bool present);
    // Opening answers this error (0 for none).
    void SetOpenError(int device, int error);
    // The next read answers this error once.
    void FailNextRead(int device, int error);
    uint32_t GetQueuedReportCount(int device) const;
    int GetOpenFileCount(int device) const;

    void ListDevices(HidArray<HidSourceDevice>& devices) override;
    int Open(const char* path, bool nonBlocking, intptr_t& handle) override;
    bool GetDescriptor(intptr_t handle, HidArray<uint8_t>& descriptor) override;
    bool GetProductName(intptr_t handle, String& name) override;
    int Read(intptr_t handle, void* buffer, uint32_t size, uint32_t& bytes) override;
    void Close(intptr_t handle) override;

private:
    struct Device
    {
        String path;
        HidArray<uint8_t> descriptor;
        String name;
        HidArray<HidArray<uint8_t>> reports;
        bool present = true;
        int openError = 0;
        int readError = 0;
        uint32_t connection = 1;
        int openFiles = 0;
    };
    // The device of a handle that belongs to its current connection, else null.
    Device* Find(intptr_t handle);

    HidArray<Device> m_Devices;
};
