#pragma once

#include "app/SharedOperations.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "images/Image.h"
#include "input/InputEventQueue.h"
#include "input/InputManager.h"
#include "input/MouseEventSynthesis.h"
#include "object/ObjectTestSupport.h"
#include "platform/sharedmemory/SharedMemory.h"
#include "support/FixedDisplay.h"
#include "vr/host/HostFrameExchange.h"
#include "vr/host/SharedFrameBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

// The block's fields at the offsets a host uses, written and read as raw bytes.
enum HostOffset : uint32_t
{
    kWidthAt = 0,
    kHeightAt = 4,
    kResetAt = 12,
    kMouseXAt = 16,
    kMouseYAt = 20,
    kMouseButtonAt = 24,
    kMouseActionAt = 28,
    kCountAt = 32,
    kKeyCodesAt = 36,
    kKindsAt = 164,
    kLockHandleAt = 292,
    kPixelsAt = 304,
};

// An exchange number no other test process uses at the same time.
inline int32_t UniqueExchangeNumber(int32_t n)
{
    return int32_t(getpid()) * 16 + n;
}

inline std::string ExchangeName(int32_t number)
{
    return std::string(kHostFrameNamePrefix) + kHostFrameBaseName + std::to_string(number);
}

// The host's side of a block: it makes the object, the player joins it.
struct TestHost
{
    SharedMemoryBlock block;

    bool Create(int32_t number)
    {
        int error = 0;
        return OpenSharedMemory(ExchangeName(number).c_str(), kHostFrameMappingSize, block, error) ==
               SharedMemoryResult::kOpened;
    }
    ~TestHost() { CloseSharedMemory(block); }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(block.view); }
    void Set(uint32_t offset, int32_t value) const { std::memcpy(Bytes() + offset, &value, 4); }
    int32_t Get(uint32_t offset) const
    {
        int32_t value;
        std::memcpy(&value, Bytes() + offset, 4);
        return value;
    }
    void SetKeyEvent(int32_t index, int32_t keyCode, int32_t kind) const
    {
        Set(kKeyCodesAt + 4 * uint32_t(index), keyCode);
        Set(kKindsAt + 4 * uint32_t(index), kind);
    }
};

// A device whose readiness and read-back the test sets; a successful read
// fills the image with one colour.
class ScriptedReadDevice : public NullGraphicsDevice
{
public:
    bool IsReadyToRender() override { return ready; }
    bool ReadPixels(intptr_t image, intptr_t, intptr_t, intptr_t width, intptr_t height) override
    {
        ++reads;
        if (duringRead)
            duringRead();
        if (!readSucceeds)
            return false;
        const auto* target = reinterpret_cast<const ImageRef*>(image);
        for (int32_t y = 0; y < int32_t(height); ++y)
            for (int32_t x = 0; x < int32_t(width); ++x)
                std::memcpy(target->GetRowPtr(y) + 4 * x, fill, 4);
        return true;
    }

    bool ready = true;
    bool readSucceeds = true;
    uint8_t fill[4] = {10, 20, 30, 40};
    int reads = 0;
    std::function<void()> duringRead;
};

// The object system with the exchange's class, an input manager in slot 1,
// the event queue, a display and a device.
class HostFrameExchangeTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterHostFrameExchangeClass();
        GetTypeRegistry()->BuildIdTables();
        InputManager::InitType();
        input.emplace(MemoryCategory::Default, 0);
        SetManager(kInputManagerSlot, &*input);
        CreateInputEventQueue();
        GetInputEventQueue()->Clear();
        ResetMouseSynthesisState();
        SetDisplayManager(&display);
        SetThreadGraphicsDevice(&device);
    }
    void TearDown() override
    {
        if (exchange)
            DestroySceneObject(exchange);
        exchange = nullptr;
        SetThreadGraphicsDevice(nullptr);
        SetDisplayManager(nullptr);
        GetInputEventQueue()->Clear();
        SetManager(kInputManagerSlot, nullptr);
        input.reset();
        ObjectSystemTest::TearDown();
    }
    // The player joins the block of exchange number, which the host made.
    void Join(int32_t number)
    {
        exchange = static_cast<HostFrameExchange*>(
            CreateObjectOfType(HostFrameExchange::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ASSERT_NE(exchange, nullptr);
        ASSERT_TRUE(exchange->Open(number));
    }
    // A host block of the display's size, joined.
    void HostAndJoin(int32_t n = 0)
    {
        const int32_t number = UniqueExchangeNumber(n);
        ASSERT_TRUE(host.Create(number));
        host.Set(kWidthAt, display.width);
        host.Set(kHeightAt, display.height);
        host.Set(kMouseActionAt, 2);
        Join(number);
    }

    FixedDisplay display{8, 4};
    ScriptedReadDevice device;
    std::optional<InputManager> input;
    TestHost host;
    HostFrameExchange* exchange = nullptr;
};
