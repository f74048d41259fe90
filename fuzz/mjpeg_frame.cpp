// A webcam's MJPEG frame over untrusted bytes. The first two bytes are the
// width and the height the device negotiated (1 to 256 each); the rest is the
// frame. Whatever the bytes, the decoder writes only inside the width x height
// x 4 destination, answers true only with every pixel's padding byte set, and
// every library error comes back as false.
#include "FuzzSupport.h"
#include "GuardedFuzzBuffer.h"

#include "platform/capture/MjpegFrame.h"

namespace
{

constexpr uint8_t kGuard = 0x5A;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint32_t width = uint32_t(input.Byte()) + 1;
    const uint32_t height = uint32_t(input.Byte()) + 1;
    const uint8_t* frame = data + (size - input.Left());
    const size_t bytes = size_t(width) * height * 4;
    GuardedFuzzBuffer out(bytes, kGuard);
    const bool decoded = DecodeMjpegFrame(frame, input.Left(), width, height, out.data());
    FUZZ_CHECK(out.Intact());
    if (decoded)
        for (size_t i = 3; i < bytes; i += 4)
            FUZZ_CHECK(out.data()[i] == 0xFF);
    return 0;
}
