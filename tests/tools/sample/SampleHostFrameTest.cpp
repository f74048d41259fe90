// The player started by a host process: the sample's frames, drawn through
// OpenGL on llvmpipe, reach the block the host made, and the host's queued
// key events are taken.
#include "tools/sample/SamplePlayerRun.h"
#include "vr/host/HostFrameBlock.h"
#include "vr/host/SharedFrameBuffer.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

using namespace sample_run;

// Plays the host's part of the shared-memory frame exchange. The single test creates and maps a
// named block, fills in the frame size and one pressed key, then runs the player to its end with
// the block's number on its command line. Only after the player has exited does it read back the
// key count and the pixels, so nothing else is writing the block by then.
class SampleHostFrameTest : public SamplePlayerTest
{
};

TEST_F(SampleHostFrameTest, TheSampleDrawsIntoTheHostsBlockOpaqueAndTakesItsKeys)
{
    ASSERT_NO_FATAL_FAILURE(WriteSample());
    // The number follows the process id, so runs at the same time get separate blocks: process
    // 1000 uses 16009.
    const int32_t number = int32_t(getpid()) * 16 + 9;
    const std::string name = std::string(kHostFrameNamePrefix) + kHostFrameBaseName + std::to_string(number);
    // O_EXCL makes a name that already exists an error instead of reusing an old block's contents.
    const int descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0) << name;
    // A new block has no size until this call, and its bytes then read as zero.
    ASSERT_EQ(ftruncate(descriptor, kHostFrameMappingSize), 0);
    void* view = mmap(nullptr, kHostFrameMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    ASSERT_NE(view, MAP_FAILED);
    auto* header = static_cast<HostFrameHeader*>(view);
    header->width = kWidth;
    header->height = kHeight;
    header->mouseButtonAction = kHostMouseAfterReset;
    header->keyCodes[0] = 97;
    header->eventKinds[0] = kHostKeyPressedKind;
    header->keyEventCount = 1;

    const std::string log = (dir.Path() / "host.log").string();
    EXPECT_EQ(RunPlayer("-no-window -force-glcore -force-gfx-direct -hostframe " + std::to_string(number), log), 0)
        << ReadFileText(log);
    EXPECT_EQ(header->keyEventCount, 0) << "the player took the key event";
    // Pixels start right after the header, four bytes each with alpha last, rows unpadded.
    const uint8_t* pixels = static_cast<const uint8_t*>(view) + kHostFrameHeaderSize;
    int32_t opaque = 0, lit = 0;
    for (int32_t i = 0; i < kWidth * kHeight; ++i)
    {
        const uint8_t* p = pixels + 4 * i;
        opaque += p[3] == 255;
        lit += (p[0] | p[1] | p[2]) != 0;
    }
    EXPECT_EQ(opaque, kWidth * kHeight);
    EXPECT_EQ(lit, kWidth * kHeight) << "the scene's background and objects cover the frame";
    munmap(view, kHostFrameMappingSize);
    close(descriptor);
    shm_unlink(name.c_str());
}

} // namespace
