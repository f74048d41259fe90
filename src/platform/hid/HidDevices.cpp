/*
 * Gives HID input a Windows-style interface on top of a replaceable device source, by default the
 * hidraw nodes. GetRawInputDeviceList hands out the device handles that GetRawInputDeviceInfo
 * turns into a name, and OpenHidDeviceFile takes that name and makes a table entry whose index is
 * the file number. Reads are polled: StartHidRead tries once, and CollectHidRead tries again while
 * the record is pending. Known devices and open files share one state, which SetHidDeviceSource
 * throws away.
 */
#include "platform/hid/HidDevices.h"

#include "core/memory/NewTagged.h"
#include "platform/windows/SystemServices.h"
#include "platform/windows/WideTextConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

constexpr int kErrorGeneralFailure = 31;
constexpr uint32_t kPathCapacity = 1024;
// Idle has to stay 0, because a new or cancelled HidReadRecord has state 0 and must count as
// holding no read.
constexpr uint32_t kReadIdle = 0;
constexpr uint32_t kReadPending = 1;
constexpr uint32_t kReadComplete = 2;

int ErrorOfErrno(int code)
{
    switch (code)
    {
    case ENOENT:
    case ENOTDIR: return kHidErrorFileNotFound;
    case EACCES:
    case EPERM: return kHidErrorAccessDenied;
    // The normal answer of a non-blocking node with no report waiting; StartHidRead turns it into
    // a pending read.
    case EAGAIN: return kHidErrorIoPending;
    case EINVAL: return kHidErrorInvalidParameter;
    // A hidraw node answers these once its device has been unplugged.
    case ENODEV:
    case ENXIO:
    case EIO: return kHidErrorDeviceNotConnected;
    default: return kErrorGeneralFailure;
    }
}

// The kernel's hidraw nodes; their report descriptors are readable by anyone
// through sysfs, so the list needs no access to the devices themselves.
class HidrawSource final : public HidDeviceSource
{
public:
    void ListDevices(HidArray<HidSourceDevice>& devices) override
    {
        devices.clear();
        DIR* folder = opendir("/sys/class/hidraw");
        if (!folder)
            return;
        while (dirent* entry = readdir(folder))
        {
            if (std::strncmp(entry->d_name, "hidraw", 6) != 0)
                continue;
            char path[300];
            std::snprintf(path, sizeof(path), "/dev/%s", entry->d_name);
            HidSourceDevice device;
            device.path = path;
            std::snprintf(path, sizeof(path), "/sys/class/hidraw/%s/device/report_descriptor", entry->d_name);
            // A node whose descriptor cannot be opened or read is left out of the list.
            const int file = open(path, O_RDONLY | O_CLOEXEC);
            if (file < 0)
                continue;
            uint8_t buffer[HID_MAX_DESCRIPTOR_SIZE];
            const ssize_t got = read(file, buffer, sizeof(buffer));
            close(file);
            if (got <= 0)
                continue;
            device.descriptor.assign(buffer, buffer + got);
            devices.push_back(std::move(device));
        }
        closedir(folder);
        // In node order: hidraw2 before hidraw10.
        std::sort(devices.begin(), devices.end(), [](const HidSourceDevice& a, const HidSourceDevice& b) {
            // "/dev/hidraw2" has 12 characters and "/dev/hidraw10" has 13, so the length decides;
            // by text alone the 10 would come first.
            return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
        });
    }
    int Open(const char* path, bool nonBlocking, intptr_t& handle) override
    {
        const int file = open(path, O_RDONLY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0));
        if (file < 0)
            return ErrorOfErrno(errno);
        handle = file;
        return 0;
    }
    bool GetDescriptor(intptr_t handle, HidArray<uint8_t>& descriptor) override
    {
        int size = 0;
        if (ioctl(int(handle), HIDIOCGRDESCSIZE, &size) < 0 || size <= 0)
            return false;
        hidraw_report_descriptor report = {};
        // The kernel takes size as the number of bytes wanted, so it must be set before the
        // HIDIOCGRDESC call.
        report.size = uint32_t(std::min(size, HID_MAX_DESCRIPTOR_SIZE));
        if (ioctl(int(handle), HIDIOCGRDESC, &report) < 0)
            return false;
        descriptor.assign(report.value, report.value + report.size);
        return true;
    }
    bool GetProductName(intptr_t handle, String& name) override
    {
        char buffer[256] = {};
        // Asks for one byte less than the zeroed buffer holds, so the text ends in a zero even
        // when it is cut.
        if (ioctl(int(handle), HIDIOCGRAWNAME(sizeof(buffer) - 1), buffer) < 0 || !buffer[0])
            return false;
        name = buffer;
        return true;
    }
    int Read(intptr_t handle, void* buffer, uint32_t size, uint32_t& bytes) override
    {
        for (;;)
        {
            const ssize_t got = read(int(handle), buffer, size);
            if (got > 0)
            {
                bytes = uint32_t(got);
                return 0;
            }
            // End of file counts as an unplugged device, not as an empty report.
            if (got == 0)
                return kHidErrorDeviceNotConnected;
            if (errno != EINTR)
                return ErrorOfErrno(errno);
        }
    }
    void Close(intptr_t handle) override { close(int(handle)); }
};

HidrawSource s_HidrawSource;
HidDeviceSource* s_Source = &s_HidrawSource;

using WidePath = HidArray<uint16_t>;

// Devices seen by the list keep their handle for as long as the process runs.
struct KnownDevice
{
    WidePath name;
    // This and usage are 0 when the descriptor did not parse at the latest listing.
    uint16_t usagePage;
    uint16_t usage;
};

// One slot of the file table, its index being the HidFile. A closed slot stays in place with used
// false, so the numbers of the other files do not shift.
struct OpenFile
{
    bool used = false;
    bool overlapped = false;
    intptr_t handle = 0;
    HidPreparsedData description;
    // Readings of a device that does not number its reports lack the id byte.
    bool prependsReportId = false;
    // False when the descriptor could not be read or parsed; reads on such a file still work, but
    // without an added id byte or padding.
    bool described = false;
    uint32_t reportLength = 0;
};
// Made on first use and dropped with the source, so that nothing of the
// memory manager's is left for static destruction.
struct LayerState
{
    HidArray<KnownDevice> knownDevices;
    HidArray<OpenFile> files;
};
LayerState* s_State = nullptr;

LayerState& State()
{
    if (!s_State)
        s_State = NewTagged<LayerState>(kHidCategory);
    return *s_State;
}

WidePath ToWide(const String& text)
{
    uint16_t buffer[kPathCapacity];
    const uint32_t units = Utf8ToUtf16(text.c_str(), buffer, kPathCapacity);
    // A failed conversion gives a single zero unit, so the name is empty but still terminated.
    return units ? WidePath(buffer, buffer + units) : WidePath(1, 0);
}

// The pointer leads into the files array, so it must not be kept across an open, which may move
// the array, or a change of source.
OpenFile* FindFile(HidFile file)
{
    if (file < 0 || size_t(file) >= State().files.size() || !State().files[size_t(file)].used)
        return nullptr;
    return &State().files[size_t(file)];
}

// A reading as the engine expects it: the report-id byte first, padded to the
// device's input report length.
int ReadReport(OpenFile& file, HidReadRecord& read)
{
    uint32_t bytes = 0;
    uint8_t* target = file.prependsReportId ? read.buffer + 1 : read.buffer;
    // One byte is kept for the id. StartHidRead refuses sizes below 2, so at least one byte of
    // room remains.
    const uint32_t room = file.prependsReportId ? read.size - 1 : read.size;
    const int error = s_Source->Read(file.handle, target, room, bytes);
    if (error != 0)
        return error;
    if (file.prependsReportId)
    {
        read.buffer[0] = 0;
        ++bytes;
    }
    // For example, an unnumbered device with report length 8 that delivers 5 bytes has 6 with the
    // id byte, and 2 zeros follow. A smaller buffer limits the padding to its own size.
    const uint32_t whole = std::min(read.size, file.reportLength);
    if (bytes < whole)
    {
        std::memset(read.buffer + bytes, 0, whole - bytes);
        bytes = whole;
    }
    read.bytes = bytes;
    return 0;
}

} // namespace

void SetHidDeviceSource(HidDeviceSource* source)
{
    s_Source = source ? source : &s_HidrawSource;
    // Handles of the previous source mean nothing to the next one.
    DeleteTagged(s_State, kHidCategory);
    // The next State call makes an empty one, so device handles and file numbers given out before
    // must not be used again.
    s_State = nullptr;
}

HidDeviceSource& GetHidDeviceSource()
{
    return *s_Source;
}

int GetRawInputDeviceList(RawInputDeviceEntry* entries, uint32_t& count)
{
    HidArray<HidSourceDevice> devices;
    s_Source->ListDevices(devices);
    HidArray<intptr_t> handles;
    for (const HidSourceDevice& device : devices)
    {
        const WidePath name = ToWide(device.path);
        // Matching by name gives a device that returns at the same path its earlier handle.
        auto known = std::find_if(State().knownDevices.begin(), State().knownDevices.end(),
                                  [&](const KnownDevice& d) { return d.name == name; });
        HidPreparsedData description;
        const bool parsed = description.Parse(device.descriptor.data(), uint32_t(device.descriptor.size()));
        HidCaps caps;
        description.GetCaps(caps);
        if (known == State().knownDevices.end())
        {
            State().knownDevices.push_back({name, 0, 0});
            // The push may have moved the array, so the iterator is taken anew.
            known = State().knownDevices.end() - 1;
        }
        // Refreshed at each listing, because a different device may have taken over the path.
        known->usagePage = parsed ? caps.usagePage : 0;
        known->usage = parsed ? caps.usage : 0;
        // Position plus 1, so 0 is not a handle. Entries are not removed when a device goes, which
        // keeps the positions stable.
        handles.push_back(intptr_t(known - State().knownDevices.begin()) + 1);
    }
    // count brings the room in and takes the number of devices out, so the room is saved before it
    // is overwritten.
    const uint32_t room = count;
    count = uint32_t(handles.size());
    if (!entries)
        return 0;
    // Devices may have been added since the caller asked for the count; entries is left untouched
    // then.
    if (room < handles.size())
        return kHidErrorInsufficientBuffer;
    for (size_t i = 0; i < handles.size(); ++i)
        entries[i] = {handles[i], kRawInputTypeHid};
    return 0;
}

int GetRawInputDeviceInfo(intptr_t device, uint32_t command, void* data, uint32_t& size)
{
    if (device < 1 || size_t(device) > State().knownDevices.size())
        return kHidErrorInvalidHandle;
    const KnownDevice& known = State().knownDevices[size_t(device) - 1];
    if (command == RIDI_DEVICEINFO)
    {
        if (!data || size < sizeof(RawInputDeviceInfo))
        {
            size = sizeof(RawInputDeviceInfo);
            return kHidErrorInsufficientBuffer;
        }
        RawInputDeviceInfo info;
        info.type = kRawInputTypeHid;
        info.usagePage = known.usagePage;
        info.usage = known.usage;
        std::memcpy(data, &info, sizeof(info));
        return 0;
    }
    if (command == RIDI_DEVICENAME)
    {
        // Here size counts 16-bit units, not bytes: a name of 13 units fills 26 bytes.
        const uint32_t units = uint32_t(known.name.size());
        if (!data || size < units)
        {
            size = units;
            return kHidErrorInsufficientBuffer;
        }
        std::memcpy(data, known.name.data(), units * sizeof(uint16_t));
        size = units;
        return 0;
    }
    return kHidErrorInvalidParameter;
}

int OpenHidDeviceFile(const uint16_t* path, bool overlapped, HidFile& file)
{
    // Set first, so that every failure below leaves the caller with an invalid number.
    file = kInvalidHidFile;
    if (!path || !path[0])
        return kHidErrorInvalidParameter;
    String name;
    WideToUtf8(path, name);
    intptr_t handle = 0;
    if (const int error = s_Source->Open(name.c_str(), overlapped, handle))
        return error;
    HidArray<uint8_t> descriptor;
    OpenFile entry;
    entry.used = true;
    entry.overlapped = overlapped;
    // The table entry now owns the source's handle, until CloseHidDeviceFile gives it back.
    entry.handle = handle;
    // A failure here does not fail the open; the entry just stays undescribed, and
    // GetHidPreparsedData refuses it.
    if (s_Source->GetDescriptor(handle, descriptor) &&
        entry.description.Parse(descriptor.data(), uint32_t(descriptor.size())))
    {
        HidCaps caps;
        entry.description.GetCaps(caps);
        entry.reportLength = caps.inputReportByteLength;
        entry.prependsReportId = !entry.description.UsesReportIds();
        entry.described = true;
    }
    // Closed slots are reused: with files 0, 1 and 2 open, closing 1 makes the next open answer 1
    // again. A caller must therefore forget a number once it has closed it.
    auto slot = std::find_if(State().files.begin(), State().files.end(), [](const OpenFile& f) { return !f.used; });
    if (slot == State().files.end())
    {
        State().files.push_back(std::move(entry));
        slot = State().files.end() - 1;
    }
    else
    {
        *slot = std::move(entry);
    }
    file = HidFile(slot - State().files.begin());
    return 0;
}

void CloseHidDeviceFile(HidFile file)
{
    if (OpenFile* entry = FindFile(file))
    {
        // Must come before the reset, which wipes the handle.
        s_Source->Close(entry->handle);
        *entry = OpenFile();
    }
}

int GetHidPreparsedData(HidFile file, HidPreparsedData*& data)
{
    data = nullptr;
    const OpenFile* entry = FindFile(file);
    if (!entry)
        return kHidErrorInvalidHandle;
    // A file whose descriptor could not be read or parsed is not a HID device.
    if (!entry->described)
        return kHidErrorInvalidParameter;
    // The caller gets its own copy, which does not depend on the file staying open.
    data = NewTagged<HidPreparsedData>(kHidCategory, entry->description);
    return 0;
}

void FreeHidPreparsedData(HidPreparsedData* data)
{
    DeleteTagged(data, kHidCategory);
}

bool GetHidProductString(HidFile file, uint16_t* buffer, uint32_t bytes)
{
    const OpenFile* entry = FindFile(file);
    String name;
    if (!entry || !buffer || bytes < 2 || !s_Source->GetProductName(entry->handle, name))
        return false;
    // The capacity is in whole units, so a buffer of 5 bytes counts as 2.
    return Utf8ToUtf16(name.c_str(), buffer, bytes / 2) != 0;
}

int StartHidRead(HidFile file, void* buffer, uint32_t size, HidReadRecord& read)
{
    OpenFile* entry = FindFile(file);
    if (!entry)
        return kHidErrorInvalidHandle;
    if (!entry->overlapped || !buffer || size < 2)
        return kHidErrorInvalidParameter;
    // The record keeps the caller's pointer, so the buffer must live until the read is collected
    // or cancelled.
    read.buffer = static_cast<uint8_t*>(buffer);
    read.size = size;
    read.bytes = 0;
    const int error = ReadReport(*entry, read);
    if (error == kHidErrorIoPending)
    {
        read.state = kReadPending;
        return kHidErrorIoPending;
    }
    // A failed read leaves the record idle, so CollectHidRead refuses it instead of reporting old
    // bytes.
    read.state = error == 0 ? kReadComplete : kReadIdle;
    return error;
}

int CollectHidRead(HidFile file, HidReadRecord& read, uint32_t& bytes)
{
    bytes = 0;
    OpenFile* entry = FindFile(file);
    if (!entry)
        return kHidErrorInvalidHandle;
    if (read.state == kReadPending)
    {
        // Nothing runs in the background; this call is what fetches the report for a pending read.
        const int error = ReadReport(*entry, read);
        if (error == kHidErrorIoPending)
            return kHidErrorIoIncomplete;
        // Any answer other than "none waiting" ends the read, so after an error a new StartHidRead
        // is needed.
        read.state = kReadIdle;
        if (error != 0)
            return error;
        bytes = read.bytes;
        return 0;
    }
    if (read.state == kReadComplete)
    {
        // StartHidRead has already filled the buffer. Going idle hands the result out once; a
        // second collect answers 87.
        read.state = kReadIdle;
        bytes = read.bytes;
        return 0;
    }
    return kHidErrorInvalidParameter;
}

void CancelHidRead(HidFile, HidReadRecord& read)
{
    // A pending read exists only in this record, so clearing it is enough and the file is not
    // needed.
    read = HidReadRecord();
}
