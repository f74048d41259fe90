/*
 * Stands in for the window system and the display queries that the input back end calls through
 * two function tables. The constructor fills both tables with lambdas that capture nothing and
 * reach the living object through Instance(), then installs them. A test scripts answers by
 * setting the public fields or adding records, runs the back end, and reads what the calls left in
 * the lists and counters. The destructor takes both tables out again.
 */
#pragma once

#include "input/InputDisplay.h"
#include "platform/hid/SyntheticHidDevices.h"
#include "platform/windows/InputWindowSystem.h"

#include <cstring>
#include <deque>
#include <map>
#include <vector>

// One window system for the input back-end tests: a window at a screen
// position, a scripted cursor, raw-input and touch records handed out by
// handle, counted cursors and mouse captures, and made-up HID devices (none
// unless a test adds them). Installed while it lives (one at a time).
class FakeInputWindowSystem
{
public:
    struct Cursor
    {
        std::vector<uint32_t> pixels;
        int32_t width, height, hotspotX, hotspotY;
    };

    FakeInputWindowSystem()
    {
        // Set before the tables are installed, because the lambdas dereference it without a check.
        Instance() = this;
        table.isWindow = [](void* w) { return w == Instance()->window; };
        // With the window at (100, 50), screen point (110, 70) becomes client point (10, 20). The
        // coordinates are changed even when a scripted error is returned.
        table.screenToClient = [](void*, int32_t& x, int32_t& y) {
            x -= Instance()->windowX;
            y -= Instance()->windowY;
            return Instance()->screenToClientError;
        };
        table.clientToScreen = [](void*, int32_t& x, int32_t& y) {
            x += Instance()->windowX;
            y += Instance()->windowY;
            return Instance()->clientToScreenError;
        };
        // captures keeps the whole history of calls, while captured holds just the current owner
        // and is cleared by a release.
        table.setCapture = [](void* w) {
            Instance()->captures.push_back(w);
            Instance()->captured = w;
        };
        table.releaseCapture = [] {
            ++Instance()->captureReleases;
            Instance()->captured = nullptr;
        };
        // The position is written even if cursorError is set, so a caller has to look at the
        // result to notice the failure.
        table.getCursorPosition = [](int32_t& x, int32_t& y) {
            x = Instance()->cursorX;
            y = Instance()->cursorY;
            return Instance()->cursorError;
        };
        table.getClientRect = [](void*, WindowRect& rect) {
            rect = Instance()->clientRect;
            return 0;
        };
        table.getWindowStyle = [](void*) { return Instance()->style; };
        // A metric the test has not scripted reads as 0.
        table.getSystemMetric = [](int32_t index) {
            auto found = Instance()->metrics.find(index);
            return found == Instance()->metrics.end() ? 0 : found->second;
        };
        table.dispatchMessage = [](const WindowMessage& m) { Instance()->dispatched.push_back(m); };
        // Each call replaces the list, so registrations shows the latest call, including one
        // answered with an error.
        table.registerRawInputDevices = [](const RawInputDevice* devices, uint32_t count) {
            Instance()->registrations.assign(devices, devices + count);
            return Instance()->registrationError;
        };
        // Scripted errors are used up first, one per read, and records are served once that queue
        // is empty. A handle that was not added makes at() throw. Every call counts in rawReads,
        // failed ones included.
        table.getRawInputData = [](intptr_t handle, uint32_t, void* data, uint32_t& size, uint32_t) {
            FakeInputWindowSystem& self = *Instance();
            ++self.rawReads;
            if (!self.rawErrors.empty())
            {
                const int error = self.rawErrors.front();
                self.rawErrors.pop_front();
                // Just this error reports a size, taken from reportedSize, which lets a test
                // announce a size that differs from the real record. Other errors leave the
                // caller's size as it was.
                if (error == kErrorInsufficientBuffer)
                    size = self.reportedSize;
                return error;
            }
            const std::vector<uint8_t>& record = self.rawRecords.at(handle);
            // Returns the needed size before touching data, so a size query with a zero size may
            // pass a null buffer.
            if (size < record.size())
            {
                size = uint32_t(record.size());
                return kErrorInsufficientBuffer;
            }
            std::memcpy(data, record.data(), record.size());
            // On success the size becomes the number of bytes copied, which can be less than the
            // buffer offered.
            size = uint32_t(record.size());
            return 0;
        };
        // The window pointer itself serves as the registration handle.
        table.registerDeviceNotification = [](void* w) { return w; };
        table.unregisterDeviceNotification = [](void*) {};
        table.registerTouchWindow = [](void*, uint32_t) { return Instance()->touchRegistrationError; };
        // touchPointsRead records the count asked for, not the count copied. When the caller asks
        // for more points than the message holds, the extra entries stay untouched and the call
        // still succeeds.
        table.getTouchInputInfo = [](intptr_t handle, uint32_t count, TouchInput* points, int32_t) {
            const std::vector<TouchInput>& message = Instance()->touchMessages.at(handle);
            Instance()->touchPointsRead = count;
            for (uint32_t i = 0; i < count && i < message.size(); ++i)
                points[i] = message[i];
            return 0;
        };
        table.closeTouchInputHandle = [](intptr_t handle) { Instance()->closedTouchHandles.push_back(handle); };
        // The pixels are copied, so the caller may free its buffer. The handle is the cursor's
        // position plus one: the first cursor is 1, never null, and handle n is cursors[n - 1].
        table.createCursor = [](const uint32_t* pixels, int32_t w, int32_t h, int32_t hx, int32_t hy) -> void* {
            FakeInputWindowSystem& self = *Instance();
            self.cursors.push_back({std::vector<uint32_t>(pixels, pixels + w * h), w, h, hx, hy});
            return reinterpret_cast<void*>(uintptr_t(self.cursors.size()));
        };
        // Destroying only records the handle. The entry stays in cursors so that later handles do
        // not shift.
        table.destroyCursor = [](void* cursor) { Instance()->destroyedCursors.push_back(cursor); };
        table.loadArrowCursor = []() { return reinterpret_cast<void*>(uintptr_t(IDC_ARROW_HANDLE)); };
        table.setCursor = [](void* cursor) { Instance()->appliedCursors.push_back(cursor); };
        // The installed pointer refers to a member of this object, so the table must be removed
        // before the object dies.
        SetInputWindowSystem(&table);

        display.getHeight = [] { return Instance()->viewHeight; };
        display.getWidth = [] { return Instance()->viewWidth; };
        display.getDotsPerInch = [] { return 96.0f; };
        display.getViewOffset = [](int32_t& x, int32_t& y) {
            x = Instance()->offsetX;
            y = Instance()->offsetY;
        };
        display.getViewScale = [](float& x, float& y) {
            x = Instance()->scaleX;
            y = Instance()->scaleY;
        };
        display.shouldApplyCursor = [] { return Instance()->applyCursor; };
        display.getWindow = [] { return Instance()->window; };
        SetInputDisplayQueries(&display);
    }
    ~FakeInputWindowSystem()
    {
        // Both tables go before Instance() is cleared, since a call arriving in between would
        // dereference null.
        SetInputWindowSystem(nullptr);
        SetInputDisplayQueries(nullptr);
        Instance() = nullptr;
    }
    // A copy would not be the object that Instance() and the installed table pointers refer to.
    FakeInputWindowSystem(const FakeInputWindowSystem&) = delete;
    FakeInputWindowSystem& operator=(const FakeInputWindowSystem&) = delete;

    // A raw record under a new handle.
    template <class Record> intptr_t AddRawRecord(const Record& record)
    {
        // Copies the raw object bytes, so Record has to be a plain, trivially copyable structure.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        rawRecords.emplace_back(bytes, bytes + sizeof(Record));
        // The handle is the index of the record, so the first one is 0. Records are not removed,
        // which keeps earlier handles valid.
        return intptr_t(rawRecords.size() - 1);
    }
    intptr_t AddTouchMessage(std::vector<TouchInput> points)
    {
        touchMessages.push_back(std::move(points));
        return intptr_t(touchMessages.size() - 1);
    }

    // Far above the small numbers given to created cursors, so a test can tell the arrow from its
    // own cursors.
    static constexpr uintptr_t IDC_ARROW_HANDLE = 0x7F00;

    InputWindowSystem table;
    InputDisplayQueries display;
    // An opaque value that is compared and passed around here, but not dereferenced.
    void* window = reinterpret_cast<void*>(uintptr_t(0x1000));
    int32_t windowX = 100, windowY = 50;
    int screenToClientError = 0;
    int clientToScreenError = 0;
    std::vector<void*> captures;
    int captureReleases = 0;
    // The window holding the capture now.
    void* captured = nullptr;
    SyntheticHidDevices hid;
    int32_t cursorX = 0, cursorY = 0;
    int cursorError = 0;
    WindowRect clientRect{0, 0, 640, 480};
    uint32_t style = WS_CAPTION;
    std::map<int32_t, int32_t> metrics;
    std::vector<WindowMessage> dispatched;
    std::vector<RawInputDevice> registrations;
    int registrationError = 0;
    std::vector<std::vector<uint8_t>> rawRecords;
    // Taken from the front, one per read. An entry of 0 would report success without copying
    // anything.
    std::deque<int> rawErrors;
    uint32_t reportedSize = 0;
    int rawReads = 0;
    int touchRegistrationError = 0;
    std::vector<std::vector<TouchInput>> touchMessages;
    uint32_t touchPointsRead = 0;
    std::vector<intptr_t> closedTouchHandles;
    std::vector<Cursor> cursors;
    std::vector<void*> destroyedCursors;
    std::vector<void*> appliedCursors;
    int32_t viewWidth = 640, viewHeight = 480;
    int32_t offsetX = 0, offsetY = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    bool applyCursor = true;

private:
    // Returns a reference so that the constructor and destructor can assign it. The static local
    // gives all sources that include the header the same pointer.
    static FakeInputWindowSystem*& Instance()
    {
        static FakeInputWindowSystem* instance = nullptr;
        return instance;
    }
};
