// The frame step's reading of the shared block: a header taken from the input
// (sizes, counts, key codes, kinds, mouse button and action, reset request),
// a screen whose size the input picks (the header's own, so that the copy
// runs, or another) and a fixed pixel area of the mapping's size. The null
// device writes every pixel it is asked for, so a copy past the area or a
// header field read out of the block is reported by the sanitizers.
#include "FuzzSupport.h"
#include "../tests/support/FixedDisplay.h"

#include "gfx/device/NullGraphicsDevice.h"
#include "input/InputManager.h"
#include "vr/host/HostFrameExchange.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    static std::vector<uint8_t>* pixels = new std::vector<uint8_t>(kHostFramePixelCapacity);
    static NullGraphicsDevice* device = new NullGraphicsDevice();
    static InputManager* input = [] {
        InputManager::InitType();
        return new InputManager(MemoryCategory::Default, 0);
    }();
    FuzzInput in(data, size);
    // The header alone in a block of its own size.
    auto header = std::make_unique<HostFrameHeader>();
    std::memset(header.get(), 0, sizeof(HostFrameHeader));
    const uint8_t screen = in.Byte();
    for (size_t i = 0; i < sizeof(HostFrameHeader) && !in.Empty(); ++i)
        reinterpret_cast<uint8_t*>(header.get())[i] = in.Byte();

    FixedDisplay display;
    display.width = screen & 1 ? header->width : int32_t(in.Word());
    display.height = screen & 1 ? header->height : int32_t(in.Word());
    HostFrameStepState state;
    for (int frame = 0; frame < 2; ++frame)
    {
        CopyFrameIntoBlock(*header, pixels->data(), uint32_t(pixels->size()), display.width, display.height, device,
                           &display, state);
        ApplyHostInput(*header, input, state);
        FUZZ_CHECK(header->keyEventCount == 0);
        FUZZ_CHECK(header->resetInputRequest == 0);
    }
    return 0;
}
