#include "resources/upload/TextureUploadQueue.h"

#include "../../images/TextureStreamWriter.h"
#include "files/FileSystem.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "images/BlockDecoder.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Upload
{
    TextureFormat format;
    uint32_t kind;
    int32_t width, height, mipCount, imageIndex;
    uint32_t faceBytes;
    std::vector<uint8_t> bytes;
};

// Records what the queue sends to the device.
class RecordingTarget : public TextureUploadTarget
{
public:
    bool Upload2D(const TextureUploadDescription& d, const uint8_t* pixels) override
    {
        uploads.push_back({d.format, d.kind, d.width, d.height, d.mipCount, d.imageIndex, 0,
                           std::vector<uint8_t>(pixels, pixels + d.dataSize)});
        ids.push_back(d.textureId);
        return true;
    }
    bool UploadCube(const TextureUploadDescription& d, const uint8_t* pixels, uint32_t faceBytes) override
    {
        uploads.push_back({d.format, d.kind, d.width, d.height, d.mipCount, d.imageIndex, faceBytes,
                           std::vector<uint8_t>(pixels, pixels + d.dataSize)});
        return true;
    }
    void SetTextureName(int32_t id, const char* name) override { names.push_back(std::to_string(id) + ":" + name); }

    std::vector<Upload> uploads;
    std::vector<int32_t> ids;
    std::vector<std::string> names;
};

std::vector<std::string>& PrintedLines()
{
    static std::vector<std::string> lines;
    return lines;
}

bool CaptureLine(int, const char* format, va_list args)
{
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    PrintedLines().push_back(line);
    return false;
}

std::vector<uint8_t> Bytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

class TextureUploadQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        CreateFileReadService();
        m_SavedServices = GetTextureUploadServices();
        GetTextureUploadServices() = TextureUploadServices{};
        m_Queue = TextureUploadQueue::Create();
        PrintedLines().clear();
        SetLogHook(&CaptureLine);
    }
    void TearDown() override
    {
        SetLogHook(nullptr);
        TextureUploadQueue::Destroy();
        GetTextureUploadServices() = m_SavedServices;
        DestroyFileReadService();
        DestroyFileSystem();
    }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = m_Dir / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }

    UploadRequest* Make(const std::string& path, uint32_t size, uint64_t offset = 0, uint32_t kind = kUploadKind2D,
                        TextureFormat format = kTexFormatR8G8B8A8, int32_t width = 4, int32_t height = 4,
                        int32_t mips = 1)
    {
        UploadRequest* r = m_Queue->AcquireRequest();
        r->textureId = ++m_NextId;
        r->width = width;
        r->height = height;
        r->format = format;
        r->mipCount = mips;
        r->flags = MakeUploadFlags(kind, mips);
        r->fileOffset = offset;
        r->dataSize = size;
        r->path = path.c_str();
        return r;
    }

    // Steps until every handle is done; the reads finish on the reader thread meanwhile.
    void StepUntilDone(const std::vector<PendingTextureUpload>& handles, int32_t stagingMiB = 4)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;)
        {
            bool done = true;
            for (const PendingTextureUpload& h : handles)
                done = done && TextureUploadQueue::IsDone(h);
            if (done)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            m_Queue->Step(1000, stagingMiB, nullptr, m_Target);
            std::this_thread::yield();
        }
    }

    TempDir m_Dir;
    TextureUploadQueue* m_Queue = nullptr;
    RecordingTarget m_Target;
    TextureUploadServices m_SavedServices;
    int32_t m_NextId = 100;
};

// Requests reach the device in the order they were queued, each with its own bytes: a
// second image goes up as image 1, a cube map with its face size, a name is handed on.
// Once all are done and nothing is queued the ring is gone and the counters restart.
TEST_F(TextureUploadQueueTest, UploadsEveryRequestInOrderThenFreesTheRing)
{
    const std::vector<uint8_t> file = Bytes(6000, 1);
    const std::string path = Write("data", file);
    std::vector<PendingTextureUpload> handles;
    handles.push_back(m_Queue->Request(Make(path, 64, 0)));
    UploadRequest* named = Make(path, 64, 100);
    named->name = "Stone";
    handles.push_back(m_Queue->Request(named));
    UploadRequest* twoImages = Make(path, 64, 1000);
    twoImages->flags |= kUploadHasSecondImage;
    twoImages->secondDataSize = 30;
    handles.push_back(m_Queue->Request(twoImages));
    handles.push_back(m_Queue->Request(Make(path, 6 * 64, 2000, kUploadKindCube)));
    for (const PendingTextureUpload& h : handles)
        EXPECT_FALSE(TextureUploadQueue::IsDone(h));
    StepUntilDone(handles);

    const std::vector<Upload>& u = m_Target.uploads;
    ASSERT_EQ(u.size(), 5u);
    EXPECT_EQ(u[0].bytes, std::vector<uint8_t>(file.begin(), file.begin() + 64));
    EXPECT_EQ(u[1].bytes, std::vector<uint8_t>(file.begin() + 100, file.begin() + 164));
    EXPECT_EQ(u[2].bytes, std::vector<uint8_t>(file.begin() + 1000, file.begin() + 1064));
    EXPECT_EQ(u[3].imageIndex, 1);
    EXPECT_EQ(u[3].bytes, std::vector<uint8_t>(file.begin() + 1064, file.begin() + 1094));
    EXPECT_EQ(u[4].kind, kUploadKindCube);
    EXPECT_EQ(u[4].faceBytes, 64u);
    EXPECT_EQ(u[4].bytes, std::vector<uint8_t>(file.begin() + 2000, file.begin() + 2384));
    EXPECT_EQ(m_Target.names, std::vector<std::string>{std::to_string(named->textureId) + ":Stone"});

    EXPECT_EQ(m_Queue->GetStagingSize(), 0u);
    EXPECT_EQ(m_Queue->GetStartedCount(), 0u);
    EXPECT_EQ(m_Queue->GetUploadedCount(), 0u);
    EXPECT_EQ(m_Queue->GetQueuedCount(), 0u);
    EXPECT_EQ(m_Queue->GetLargestStagingSize(), 4u << 20);

    // A recycled record keeps old handles done.
    UploadRequest* again = m_Queue->AcquireRequest();
    for (const PendingTextureUpload& h : handles)
        EXPECT_TRUE(TextureUploadQueue::IsDone(h));
    m_Queue->Request(again);
}

// A step with no time polls and starts reads (one per slot, the slots taken in turn)
// but uploads nothing; the uploads follow in order once there is time.
TEST_F(TextureUploadQueueTest, ZeroTimeSliceReadsButUploadsNothing)
{
    const std::vector<uint8_t> file = Bytes(40 * 16, 2);
    const std::string path = Write("many", file);
    std::vector<PendingTextureUpload> handles;
    for (uint32_t i = 0; i < 40; ++i)
        handles.push_back(m_Queue->Request(Make(path, 16, 16 * i)));
    m_Queue->Step(0, 1, nullptr, m_Target);
    EXPECT_EQ(m_Queue->GetStartedCount(), uint32_t(TextureUploadQueue::kReadSlots));
    EXPECT_EQ(m_Queue->GetReadingSlotCount(), TextureUploadQueue::kReadSlots);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_Queue->GetStartedCount() < 40)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        m_Queue->Step(0, 1, nullptr, m_Target);
        std::this_thread::yield();
    }
    EXPECT_TRUE(m_Target.uploads.empty());
    EXPECT_EQ(m_Queue->GetUploadedCount(), 0u);

    StepUntilDone(handles, 1);
    ASSERT_EQ(m_Target.uploads.size(), 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(m_Target.uploads[i].bytes, std::vector<uint8_t>(file.begin() + 16 * i, file.begin() + 16 * (i + 1)));
}

// A request larger than the whole ring waits as the pending request, keeping the ones
// behind it waiting too, until the idle queue grows the ring to hold it.
TEST_F(TextureUploadQueueTest, ARequestLargerThanTheRingWaitsUntilTheRingGrows)
{
    const std::vector<uint8_t> file = Bytes(1536 * 1024 + 64, 3);
    const std::string path = Write("large", file);
    std::vector<PendingTextureUpload> handles;
    handles.push_back(m_Queue->Request(Make(path, 1536 * 1024, 0)));
    handles.push_back(m_Queue->Request(Make(path, 64, 1536 * 1024)));
    m_Queue->Step(1000, 1, nullptr, m_Target);
    EXPECT_TRUE(m_Queue->HasPendingRequest());
    EXPECT_EQ(m_Queue->GetStartedCount(), 0u);
    EXPECT_EQ(m_Queue->GetStagingSize(), 1u << 20);

    StepUntilDone(handles, 1);
    ASSERT_EQ(m_Target.uploads.size(), 2u);
    EXPECT_EQ(m_Target.uploads[0].bytes.size(), 1536u * 1024u);
    EXPECT_EQ(m_Target.uploads[1].bytes, std::vector<uint8_t>(file.end() - 64, file.end()));
    EXPECT_EQ(m_Queue->GetLargestStagingSize(), 2u << 20);
}

// A read that fails completes its request after a line with the path and the texture's
// name: a waiter returns, nothing reaches the device, and the next request still does.
TEST_F(TextureUploadQueueTest, AFailedReadCompletesItsRequestAfterLogging)
{
    const std::string path = Write("short", Bytes(32, 4));
    UploadRequest* missing = Make(m_Dir / "absent", 16);
    missing->name = "Lost";
    const PendingTextureUpload lost = m_Queue->Request(missing);
    const PendingTextureUpload tooShort = m_Queue->Request(Make(path, 64));
    const PendingTextureUpload fine = m_Queue->Request(Make(path, 32));
    m_Queue->Wait(missing, lost.sequence, 1000, 1, m_Target);
    EXPECT_TRUE(TextureUploadQueue::IsDone(lost));
    bool logged = false;
    for (const std::string& line : PrintedLines())
        logged = logged || (line.find("Lost") != std::string::npos && line.find("absent") != std::string::npos);
    EXPECT_TRUE(logged);
    StepUntilDone({tooShort, fine});
    ASSERT_EQ(m_Target.uploads.size(), 1u);
    EXPECT_EQ(m_Target.uploads[0].bytes.size(), 32u);
}

// Compressed streams are decoded before the upload; with a job system the job runs
// first and requests behind it wait their turn. A stream that does not decode is
// reported and kept off the device.
TEST_F(TextureUploadQueueTest, CompressedStreamsAreDecodedOnAJobBeforeTheUpload)
{
    static std::vector<std::pair<void (*)(void*), void*>> jobs;
    static bool jobsDone = false;
    jobs.clear();
    jobsDone = false;
    TextureUploadServices& services = GetTextureUploadServices();
    // Jobs wait for the test until it lets them run; later ones then run at once.
    services.scheduleJob = [](void (*function)(void*), void* data, UploadJobHandle& job) {
        if (jobsDone)
            return false;
        jobs.push_back({function, data});
        job.group = &jobs;
        return true;
    };
    services.isJobDone = [](const UploadJobHandle&) { return jobsDone; };

    const stream_writer::Content content = stream_writer::RandomContent(16, 16, 5, 1, 0, 6, 9);
    const std::vector<uint8_t> stream = stream_writer::Write(content);
    std::vector<uint8_t> broken = stream;
    broken[0] = 0;
    std::vector<uint8_t> file = stream;
    file.insert(file.end(), broken.begin(), broken.end());
    const std::vector<uint8_t> plain = Bytes(64, 5);
    file.insert(file.end(), plain.begin(), plain.end());
    const std::string path = Write("streams", file);

    const uint32_t size = uint32_t(stream.size());
    LogCapture log;
    std::vector<PendingTextureUpload> handles;
    handles.push_back(m_Queue->Request(Make(path, size, 0, kUploadKind2D, kTexFormatTranscodedRGB, 16, 16, 5)));
    handles.push_back(m_Queue->Request(Make(path, size, size, kUploadKind2D, kTexFormatTranscodedRGB, 16, 16, 5)));
    handles.push_back(m_Queue->Request(Make(path, 64, 2 * size)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (jobs.empty())
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        m_Queue->Step(1000, 1, nullptr, m_Target);
        std::this_thread::yield();
    }
    for (int i = 0; i < 3; ++i)
        m_Queue->Step(1000, 1, nullptr, m_Target);
    EXPECT_TRUE(m_Target.uploads.empty()); // the job has not finished
    for (const auto& job : jobs)
        job.first(job.second);
    jobsDone = true;
    StepUntilDone(handles, 1);

    ASSERT_EQ(m_Target.uploads.size(), 2u);
    EXPECT_EQ(m_Target.uploads[0].format, kTexFormatBC1);
    EXPECT_EQ(m_Target.uploads[0].bytes, stream_writer::Expected(content));
    EXPECT_EQ(m_Target.uploads[1].bytes, plain);
    bool logged = false;
    for (const LogCapture::Record& r : LogCapture::Records())
        logged = logged || (r.line == 330 && r.mode == 1);
    EXPECT_TRUE(logged);
}

// A texture that needs software conversion has its block levels decoded into its CPU
// copy, which is what goes to the device.
TEST_F(TextureUploadQueueTest, SoftwareConversionFillsTheCpuCopy)
{
    static std::vector<uint8_t> cpu;
    cpu.assign(size_t(CalculateFullMipChainByteSize(8, 8, kTexFormatR8G8B8A8)), 0);
    GetTextureUploadServices().getCpuImage = [](void*, TextureCpuImage& image) {
        image = TextureCpuImage{cpu.data(), uint32_t(cpu.size()), uint32_t(cpu.size()), kTexFormatR8G8B8A8};
        return true;
    };
    const uint32_t size = uint32_t(CalculateFullMipChainByteSize(8, 8, kTexFormatBC1));
    const std::vector<uint8_t> blocks = Bytes(size, 6);
    const std::string path = Write("blocks", blocks);
    UploadRequest* r = Make(path, size, 0, kUploadKind2D, kTexFormatBC1, 8, 8, 4);
    r->flags |= kUploadNeedsConversion;
    StepUntilDone({m_Queue->Request(r)});

    ASSERT_EQ(m_Target.uploads.size(), 1u);
    EXPECT_EQ(m_Target.uploads[0].format, kTexFormatR8G8B8A8);
    EXPECT_EQ(m_Target.uploads[0].bytes, cpu);
    std::vector<uint8_t> level0(8 * 8 * 4);
    ASSERT_TRUE(DecodeCompressedImage(kTexFormatBC1, kTexFormatR8G8B8A8, 8, 8, blocks.data(), 32, 8, level0.data(),
                                      level0.size()));
    EXPECT_EQ(std::vector<uint8_t>(cpu.begin(), cpu.begin() + 256), level0);
}

// A texture the device cannot sample at its own size has its device-size copies made
// from the staged bytes: the main one goes to its id, the auxiliary one to its own id
// as image 1, and nothing past the first image is read from the file.
TEST_F(TextureUploadQueueTest, DeviceSizeCopiesAreMadeFromTheStagedPixels)
{
    static std::vector<uint8_t> staged;
    GetTextureUploadServices().buildDeviceCopies = [](const UploadRequest& r, const uint8_t* pixels, uint32_t size,
                                                      uint8_t* out) {
        staged.assign(pixels, pixels + size);
        std::memset(out, 0x11, r.copies[0].byteSize);
        if (r.HasAuxCopy())
            std::memset(out + r.copies[0].byteSize, 0x22, r.copies[1].byteSize);
        return true;
    };
    const std::vector<uint8_t> file = Bytes(600, 9);
    const std::string path = Write("copies", file);
    const auto make = [&](bool aux) {
        UploadRequest* r = Make(path, 36, 500, kUploadKind2D, kTexFormatR8G8B8A8, 3, 3);
        r->flags |= kUploadNeedsConversion | (aux ? kUploadHasSecondImage : 0);
        r->copies[0] = {kTexFormatR8G8B8A8, 4, 4, 1, 64, true};
        r->copies[1] = {kTexFormatR8G8B8A8, 4, 4, 1, 64, false};
        r->auxTextureId = 900;
        return r;
    };
    UploadRequest* withAux = make(true);
    const int32_t mainId = withAux->textureId;
    StepUntilDone({m_Queue->Request(withAux)});
    EXPECT_EQ(staged, std::vector<uint8_t>(file.begin() + 500, file.begin() + 536));
    ASSERT_EQ(m_Target.uploads.size(), 2u);
    EXPECT_EQ(m_Target.uploads[0].width, 4);
    EXPECT_EQ(m_Target.uploads[0].bytes, std::vector<uint8_t>(64, 0x11));
    EXPECT_EQ(m_Target.uploads[1].imageIndex, 1);
    EXPECT_EQ(m_Target.uploads[1].bytes, std::vector<uint8_t>(64, 0x22));
    EXPECT_EQ(m_Target.ids, (std::vector<int32_t>{mainId, 900}));

    m_Target.uploads.clear();
    StepUntilDone({m_Queue->Request(make(false))});
    ASSERT_EQ(m_Target.uploads.size(), 1u) << "no auxiliary texture: the main copy only";

    m_Target.uploads.clear();
    GetTextureUploadServices().buildDeviceCopies = nullptr;
    LogCapture log;
    StepUntilDone({m_Queue->Request(make(true))});
    EXPECT_TRUE(m_Target.uploads.empty()) << "without copies nothing of the wrong size goes up";
    EXPECT_FALSE(LogCapture::Records().empty());
}

// The device's upload step runs the queue on the device that is stepped.
TEST_F(TextureUploadQueueTest, TheDeviceStepRunsTheQueue)
{
    NullGraphicsDevice device;
    const std::string path = Write("device", Bytes(64, 7));
    UploadRequest* r = Make(path, 64);
    const PendingTextureUpload handle = m_Queue->Request(r);
    device.WaitForTextureUpload(r, handle.sequence, 1000, 1);
    EXPECT_TRUE(TextureUploadQueue::IsDone(handle));
    EXPECT_EQ(m_Queue->GetStagingSize(), 0u);
}

} // namespace
