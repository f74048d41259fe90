#pragma once

#include "object/serialize/TransferEntries.h"
#include "object/types/SceneObject.h"
#include "vr/host/HostFrameBlock.h"

#include <cstddef>
#include <cstdint>

class DisplayManager;
class GraphicsDevice;
class InputManager;
class SharedFrameBuffer;

constexpr int32_t kHostFrameExchangeClassId = 280;
constexpr const char* kHostFrameExchangeTypeName = "HostFrameExchange";
// "-hostframe N" joins exchange N (text that is no number joins 0).
constexpr const char* kHostExchangeOption = "hostframe";
constexpr int kHostExchangeFrameHook = 10;
constexpr MemoryCategory kHostExchangeObjectCategory = MemoryCategory(50);
constexpr int32_t kHostExchangeWakeMode = 4;
constexpr uint32_t kHostExchangeVisibilityFlags = 61;

// What a frame's step did with the image.
enum class HostFrameCopy
{
    kCopied,
    // The device is not ready, or its read-back failed: nothing was written.
    kNotCopied,
    // The block asks for another screen size: a windowed change was requested.
    kResizeRequested,
    // The block's size is not positive or needs more than the pixel area.
    kSizeRefused,
};

// What a frame's step keeps for the next one.
struct HostFrameStepState
{
    int32_t previousMouseX = 0;
    int32_t previousMouseY = 0;
    // The last refused size that was logged, so each change logs one line.
    int32_t refusedWidth = 0;
    int32_t refusedHeight = 0;
    bool refusedLogged = false;
};

// The hidden object of a player started by a host process: it joins the
// host's shared block and, once per frame, copies the last image into it and
// takes the host's input from it. No stored fields.
class HostFrameExchange : public SceneObject
{
    GANNET_CLASS(HostFrameExchange, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    HostFrameExchange(MemoryCategory category, int32_t creationMode);
    ~HostFrameExchange() override;

    // Joins exchange number; false when the block cannot be opened (the
    // exchange then stays closed and its frame step does nothing).
    bool Open(int32_t number);
    // Safe to call again.
    void Close();
    // The frame step: under the block's lock, the image and the host's input.
    void ExchangeFrame();

    int32_t GetExchangeNumber() const { return m_ExchangeNumber; }
    SharedFrameBuffer* GetBuffer() const { return m_Buffer; }
    const HostFrameStepState& GetStepState() const { return m_Step; }

private:
    int32_t m_ExchangeNumber;
    SharedFrameBuffer* m_Buffer;
    int32_t m_Reserved[2];
    HostFrameStepState m_Step;
};

// The image part of the frame step: with the block's size equal to the
// screen's and the device ready, the frame is read into the pixel area and
// made opaque; a different size requests a windowed change instead.
HostFrameCopy CopyFrameIntoBlock(HostFrameHeader& header, uint8_t* pixels, uint32_t capacity, int32_t screenWidth,
                                 int32_t screenHeight, GraphicsDevice* device, DisplayManager* display,
                                 HostFrameStepState& state);
// Every fourth byte (the alpha of each RGBA pixel) of byteCount bytes to 255.
void ForceOpaqueAlpha(uint8_t* pixels, size_t byteCount);
// The input part: mouse button, key events (at most 32), the mouse position
// and its delta, and a requested reset. No input manager: the block is still
// consumed.
void ApplyHostInput(HostFrameHeader& header, InputManager* input, HostFrameStepState& state);

// ---- the module ----
void RegisterHostFrameExchangeClass();
// Registers the class and the bindings (empty), create and destroy callbacks.
void RegisterModule_HostExchange();
// Start-up: with the option on the command line, makes the exchange, joins
// the block and installs frame hook 10 and the quitting callback.
void CreateHostExchangeModule();
// Shutdown: closes and destroys the exchange, unless it was destroyed
// already (the module then forgot it, with its hook).
void DestroyHostExchangeModule();
// Null without the option.
HostFrameExchange* GetHostFrameExchange();
