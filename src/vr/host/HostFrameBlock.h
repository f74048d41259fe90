#pragma once

#include <cstddef>
#include <cstdint>

// The block a host process shares with the player: a 304-byte header the host
// fills with its requested screen size and its input, then the frame image the
// player writes. Little-endian 32-bit fields at fixed offsets: the host reads
// and writes them, so the layout is byte-exact.
struct HostFrameHeader
{
    int32_t width;
    int32_t height;
    int32_t reserved0;
    // Non-zero: the player resets its input state this frame and clears it.
    int32_t resetInputRequest;
    int32_t mouseX;
    int32_t mouseY;
    int32_t mouseButton;
    // 0 pressed, 1 released, other values no change; the player writes 2 after a reset.
    int32_t mouseButtonAction;
    int32_t keyEventCount;
    int32_t keyCodes[32];
    int32_t eventKinds[32];
    // Where the Windows host kept its mutex handle; the player does not read
    // it (the lock is a flock on the object).
    int32_t lockHandle;
    int32_t reserved1[2];
};

static_assert(sizeof(HostFrameHeader) == 304);
static_assert(offsetof(HostFrameHeader, resetInputRequest) == 12);
static_assert(offsetof(HostFrameHeader, mouseX) == 16);
static_assert(offsetof(HostFrameHeader, mouseButtonAction) == 28);
static_assert(offsetof(HostFrameHeader, keyEventCount) == 32);
static_assert(offsetof(HostFrameHeader, keyCodes) == 36);
static_assert(offsetof(HostFrameHeader, eventKinds) == 164);
static_assert(offsetof(HostFrameHeader, lockHandle) == 292);

constexpr uint32_t kHostFrameHeaderSize = 304;
// 1280 x 720 pixels of 4 bytes.
constexpr uint32_t kHostFramePixelCapacity = 3686400;
constexpr uint32_t kHostFrameMappingSize = kHostFramePixelCapacity + kHostFrameHeaderSize;
constexpr int32_t kHostFrameMaxKeyEvents = 32;
constexpr int32_t kHostKeyPressedKind = 4;
constexpr int32_t kHostKeyReleasedKind = 5;
constexpr int32_t kHostMousePressed = 0;
constexpr int32_t kHostMouseReleased = 1;
constexpr int32_t kHostMouseAfterReset = 2;
