/*
 * Exercises a sound clip against an in-process audio engine, from its stored bytes to the samples
 * that reach the output. The fixture starts an audio manager only in the tests that call
 * StartAudio, so the others see a clip while audio is off. Clips get their sound from small WAV
 * files, from stream readers held in memory, from a movie source or from PCM callbacks, and the
 * tests follow it through reading, waking, playing and release. Log records are counted to show
 * that a failure is reported the expected number of times. A clip's sound must be released while
 * the manager still lives, which is why many tests call AboutToDestroy or DestroySceneObject
 * before they end.
 */
#include "audio/engine/SoundClip.h"

#include "audio/engine/AudioManager.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/SoundChannel.h"
#include "audio/engine/SoundClipServices.h"
#include "audio/engine/SoundRegistry.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "object/ObjectTestSupport.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "platform/audio/AudioEngine.h"
#include "support/LayoutTreeRead.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Builds a mono 16-bit PCM WAV in memory: a 44-byte header followed by two bytes per frame. The
// default rate makes 4800 frames last 0.1 seconds and fill 44 + 9600 = 9644 bytes.
std::vector<uint8_t> MakeWav(uint32_t frames, int32_t rate = 48000)
{
    std::vector<uint8_t> out;
    // Shifting byte by byte writes little-endian values, as RIFF requires, whatever the byte order
    // of the machine running the test.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto text = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
    const uint32_t data = frames * 2;
    // The RIFF size leaves out its own 8-byte chunk header, so it is the 36 remaining header bytes
    // plus the sample data.
    text("RIFF"); put32(36 + data); text("WAVE");
    // After the rate come the bytes per second (rate * 2), the bytes per frame (2) and the bits
    // per sample (16). They must agree with the one channel of 16-bit samples written below.
    text("fmt "); put32(16); put16(1); put16(1); put32(uint32_t(rate)); put32(uint32_t(rate) * 2); put16(2); put16(16);
    text("data"); put32(data);
    for (uint32_t i = 0; i < frames; ++i)
        put16(100);
    return out;
}

// Counts the captured log records whose mode shares a bit with modeBit. A record with several bits
// set still counts once, because the comparison yields 0 or 1.
size_t Count(uint32_t modeBit)
{
    size_t count = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        count += (r.mode & modeBit) != 0;
    return count;
}

// A reader over a byte vector of which `available` bytes have arrived.
class VectorReader : public SoundStreamReader
{
public:
    bool HasAllData() override { return available == bytes.size(); }
    // Lock and Unlock only keep a balance, so a test that finds locks at zero knows that each lock
    // taken by the code under test was given back.
    void Lock() override { ++locks; }
    void Unlock() override { --locks; }
    uint32_t TotalSize() override { return uint32_t(bytes.size()); }
    const uint8_t* Data() override { return bytes.data(); }
    uint32_t BytesAvailable() override { return available; }
    std::vector<uint8_t> bytes;
    // Tests raise this by hand to imitate a download. It must not exceed bytes.size(), since
    // Data() exposes the vector directly and HasAllData() compares the two for equality.
    uint32_t available = 0;
    int locks = 0;
};

class SoundClipTest : public ObjectSystemTest
{
protected:
    void TearDown() override
    {
        // Shutdown comes before the manager is destroyed, and both come before the file system and
        // the base fixture go. The check is needed because tests with audio off never fill the
        // optional.
        if (manager)
            manager->Shutdown();
        manager.reset();
        if (GetFileSystem() != nullptr)
            DestroyFileSystem();
        // The engine controls are global, so they are put back to their defaults here. Otherwise
        // the capture setting and driver count of one test would carry over into the next.
        GetAudioEngineTestControls() = {};
        ObjectSystemTest::TearDown();
    }
    // Brings audio up on a capturing output with one driver. The controls are set before
    // WakeAfterLoad so that they are in place when the manager wakes. A failed ASSERT in here
    // leaves only this helper, not the test that called it.
    void StartAudio()
    {
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
        GetAudioEngineTestControls().autoIsCapture = true;
        GetAudioEngineTestControls().driverCount = 1;
        manager->WakeAfterLoad(0);
        ASSERT_NE(manager->GetSoundRegistry(), nullptr);
    }
    // Empty until StartAudio runs, which lets a test look at a clip both before and after audio
    // exists.
    std::optional<AudioManager> manager;
};

TEST_F(SoundClipTest, StoredFormIsByteExactAndReadsBackThroughEveryPass)
{
    // The fields get values that differ from one another where their types allow it, so two fields
    // stored in the wrong order change the bytes. The offset has eight different bytes, which also
    // exposes a wrong swap or a cut to 32 bits.
    SoundClip clip(MemoryCategory::Default, 0);
    clip.Reset();
    clip.SetName("Hit");
    clip.loadType = 2;
    clip.channels = 6;
    clip.frequency = 44100;
    clip.bitsPerSample = 16;
    clip.length = 1.5f;
    clip.accurateTime = true;
    clip.subSoundIndex = 3;
    clip.preloadAudioData = false;
    clip.loadInBackground = true;
    clip.legacy3D = true;
    clip.resource.path = "sounds";
    clip.resource.offset = 0x0102030405060708ull;
    clip.resource.size = 99;
    clip.compressionFormat = 7;

    StoredBytes expected;
    expected.Put<uint32_t>(3).Put('H').Put('i').Put('t').Pad();
    expected.Put<int32_t>(2).Put<int32_t>(6).Put<int32_t>(44100).Put<int32_t>(16).Put(1.5f);
    // accurateTime is padded on its own because an integer follows it, while the three flags after
    // subSoundIndex sit side by side and share one padding. Changing the order or the grouping of
    // these fields changes the stored format.
    expected.Put<uint8_t>(1).Pad().Put<int32_t>(3);
    expected.Put<uint8_t>(0).Put<uint8_t>(1).Put<uint8_t>(1).Pad();
    expected.Put<uint32_t>(6).Put('s').Put('o').Put('u').Put('n').Put('d').Put('s').Pad();
    expected.Put<uint64_t>(0x0102030405060708ull).Put<uint64_t>(99);
    expected.Put<int32_t>(7);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { clip.Transfer(pass); });
    EXPECT_EQ(bytes, expected.data);

    // Takes the base type so that the same checks serve the two SoundClip objects and the plain
    // SoundSample read through the layout tree.
    auto check = [&](const SoundSample& back) {
        EXPECT_STREQ(back.GetName(), "Hit");
        EXPECT_EQ(back.loadType, 2);
        EXPECT_EQ(back.channels, 6);
        EXPECT_EQ(back.frequency, 44100);
        EXPECT_EQ(back.bitsPerSample, 16);
        EXPECT_EQ(back.length, 1.5f);
        EXPECT_TRUE(back.accurateTime);
        EXPECT_EQ(back.subSoundIndex, 3);
        EXPECT_FALSE(back.preloadAudioData);
        EXPECT_TRUE(back.loadInBackground);
        EXPECT_TRUE(back.legacy3D);
        EXPECT_TRUE(StreamedResourceRecord::Equals(back.resource, clip.resource));
        EXPECT_EQ(back.compressionFormat, 7);
    };
    SoundClip plain(MemoryCategory::Default, 0);
    // The reader returns how many bytes it used. Equality with the whole size shows that the read
    // neither stopped early nor ran past the written fields.
    EXPECT_EQ(ReadWith(bytes, [&](auto& pass) { plain.Transfer(pass); }), bytes.size());
    check(plain);
    // The mirrored writer and the swapping reader form a pair for data of the other byte order.
    // Swapping changes the order of bytes within a value but not the layout, so the expected size
    // is still that of the plain bytes.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { clip.Transfer(pass); });
    SoundClip swapped(MemoryCategory::Default, 0);
    EXPECT_EQ(ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped.Transfer(pass); }), bytes.size());
    check(swapped);
    SoundSample tree(MemoryCategory::Default, 0);
    ReadThroughLayoutTree(clip, tree);
    check(tree);
}

TEST_F(SoundClipTest, OpenModesFollowFormatTimingAndEffectiveLoadType)
{
    struct Case
    {
        int32_t compression, channels, loadType;
        float length;
        bool accurate, background;
        uint32_t mode;
    };
    const uint32_t base = kAudioModeLoopNormal | kAudioMode3D;
    // Rows differ from a neighbour in few inputs, to show what decides the mode. With load type 0,
    // formats 4, 5 and 8 open in hardware and format 6 in software. With load type 1 and six
    // channels, format 6 becomes a stream while format 0 stays a compressed sample. With load type
    // 2, format 6 is a compressed sample at 1 second and a stream at 20.
    const Case cases[] = {
        {5, 2, 0, 20, false, false, base | kAudioModeHardware | kAudioModeCreateSample},
        {4, 2, 0, 20, false, false, base | kAudioModeHardware | kAudioModeCreateSample},
        {8, 2, 0, 20, false, false, base | kAudioModeHardware | kAudioModeCreateSample},
        {6, 2, 0, 20, false, false, base | kAudioModeSoftware | kAudioModeCreateSample},
        {0, 1, 1, 20, false, true, base | kAudioModeSoftware | kAudioModeNonBlocking | kAudioModeCreateCompressedSample},
        {6, 6, 1, 20, false, false, base | kAudioModeSoftware | kAudioModeCreateStream},
        {0, 6, 1, 20, false, false, base | kAudioModeSoftware | kAudioModeCreateCompressedSample},
        {6, 2, 2, 1, false, false, base | kAudioModeSoftware | kAudioModeCreateCompressedSample},
        {6, 2, 2, 20, false, false, base | kAudioModeSoftware | kAudioModeCreateStream},
        {6, 2, 0, 20, true, false, base | kAudioModeSoftware | kAudioModeAccurateTime | kAudioModeCreateSample},
    };
    for (const Case& c : cases)
    {
        SoundSample clip(MemoryCategory::Default, 0);
        clip.compressionFormat = c.compression;
        clip.channels = c.channels;
        clip.loadType = c.loadType;
        clip.length = c.length;
        clip.accurateTime = c.accurate;
        clip.loadInBackground = c.background;
        EXPECT_EQ(clip.ComputeOpenMode(), c.mode) << c.compression << " " << c.channels << " " << c.loadType;
    }

    // Accurate timing and background loading exclude each other: timing wins, the non-blocking bit
    // is dropped, and the conflict is logged once. The capture starts after the table so that the
    // count covers this one call.
    LogCapture capture;
    SoundSample clip(MemoryCategory::Default, 0);
    clip.accurateTime = true;
    clip.loadInBackground = true;
    const uint32_t mode = clip.ComputeOpenMode();
    EXPECT_EQ(mode & kAudioModeNonBlocking, 0u) << "opens blocking";
    EXPECT_NE(mode & kAudioModeAccurateTime, 0u);
    EXPECT_EQ(Count(1), 1u);
}

TEST_F(SoundClipTest, ExtensionsMapToEngineSoundTypes)
{
    const char* const words[] = {"wav", "mid", "midi", "ogg", "aiff", "aif", "mp3", "flac"};
    const int32_t types[] = {14, 13, 13, 20, 10, 21, 17, 12};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(SoundSample::SoundTypeFromExtension(words[i]), types[i]) << words[i];
    // The mapping itself does not fold case; the name check below does. That is why "WAV" gives
    // type 0 here while "a/b/Shot.WAV" is accepted there.
    EXPECT_EQ(SoundSample::SoundTypeFromExtension("WAV"), 0) << "exact match on the lower-cased word";
    EXPECT_EQ(SoundSample::SoundTypeFromExtension("txt"), 0);
    EXPECT_TRUE(SoundSample::IsSupportedSoundName("a/b/Shot.WAV"));
    EXPECT_TRUE(SoundSample::IsSupportedSoundName("x.ogg"));
    // Having a sound type is not enough to be supported: "mid" maps to 13 in the table above and
    // is still turned down. A name with no extension and a null name are refused as well.
    EXPECT_FALSE(SoundSample::IsSupportedSoundName("song.mid")) << "type 13";
    EXPECT_FALSE(SoundSample::IsSupportedSoundName("notes.txt")) << "type 0";
    EXPECT_FALSE(SoundSample::IsSupportedSoundName("noextension"));
    EXPECT_FALSE(SoundSample::IsSupportedSoundName(nullptr));
}

TEST_F(SoundClipTest, EverythingIsNeutralWhileAudioIsOff)
{
    SoundClip clip(MemoryCategory::Default, 0);
    clip.Reset();
    clip.frequency = 8000;
    clip.channels = 2;
    clip.length = 2.0f;
    clip.resource.path = "nowhere.wav";
    // With audio off, loading reports success without making a sound, so callers need not treat
    // silence as a failure. The getters then answer from the stored fields: 8000 Hz times 2.0
    // seconds gives 16000 samples.
    EXPECT_TRUE(clip.LoadAudioData());
    EXPECT_FALSE(clip.HasEngineSound());
    EXPECT_EQ(clip.CreateChannel(false, 0, 0), nullptr);
    EXPECT_EQ(clip.GetFrequency(), 8000);
    EXPECT_EQ(clip.GetChannels(), 2);
    EXPECT_EQ(clip.GetSampleCount(), 16000u) << "stored frequency x length, channels not multiplied in";
    EXPECT_EQ(clip.GetLength(), 2.0f);
    // Even with a stream record in place both stream calls refuse, so here the refusal comes from
    // audio being off and not from a missing record.
    clip.EnsureStreamRecord();
    EXPECT_FALSE(clip.AppendStreamBytes(reinterpret_cast<const uint8_t*>("ab"), 2));
    EXPECT_FALSE(clip.LoadStreamSound());
}

TEST_F(SoundClipTest, TheStreamByteBufferStopsShortOf64KiBAndTakesOnlyWhatItHolds)
{
    StartAudio();
    SoundClip clip(MemoryCategory::Default, 0);
    LogCapture capture;
    const uint8_t one = 1;
    EXPECT_FALSE(clip.AppendStreamBytes(&one, 1)) << "no stream record";
    EXPECT_EQ(Count(1), 1u);
    clip.EnsureStreamRecord();
    // 0xFFFF bytes is the largest amount the buffer takes, since its fill must stay below 0x10000.
    // Each byte holds the low eight bits of its index, so a taken byte tells which position it
    // came from.
    std::vector<uint8_t> data(0xFFFF);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    EXPECT_TRUE(clip.AppendStreamBytes(data.data(), data.size()));
    EXPECT_FALSE(clip.AppendStreamBytes(&one, 1)) << "would reach 0x10000";
    EXPECT_EQ(clip.BufferedStreamBytes(), 0xFFFFu);
    std::vector<uint8_t> out(0x10000);
    // A request for more than is buffered fails as a whole: no partial amount is handed out and
    // the fill stays at 65535.
    EXPECT_FALSE(clip.TakeStreamBytes(out.data(), out.size()));
    EXPECT_EQ(clip.BufferedStreamBytes(), 0xFFFFu) << "unchanged";
    // Taking 10 bytes yields values 0 to 9, so the next take begins with 10. After the second
    // take, 65535 - 12 = 65523 bytes are left.
    ASSERT_TRUE(clip.TakeStreamBytes(out.data(), 10));
    EXPECT_EQ(out[9], 9);
    ASSERT_TRUE(clip.TakeStreamBytes(out.data(), 2));
    EXPECT_EQ(out[0], 10) << "the rest moved to the front";
    EXPECT_EQ(clip.BufferedStreamBytes(), 0xFFFFu - 12);
    clip.ClearStreamBytes();
    EXPECT_EQ(clip.BufferedStreamBytes(), 0u);
}

TEST_F(SoundClipTest, ReaderFileCallbacksAnswerNotReadyBadSeekAndShortReads)
{
    VectorReader reader;
    reader.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    // The open callback receives its file as a name, so the reader's address travels through the
    // name pointer. The callback turns it back into a reader, and the text behind the pointer is
    // never meant to be read as characters.
    const char* name = reinterpret_cast<const char*>(&reader);
    uint32_t size = 0;
    void* handle = nullptr;
    void* cursor = nullptr;
    EXPECT_EQ(SoundClip::ReaderFileOpen(nullptr, 0, &size, &handle, &cursor), 37);
    EXPECT_EQ(SoundClip::ReaderFileOpen(name, 0, &size, &handle, &cursor), kAudioErrNotReady) << "no byte yet";
    EXPECT_EQ(reader.locks, 0);
    // With 4 of 8 bytes arrived the open succeeds, and it reports the full size of 8 rather than
    // what is available. The handle it returns is the reader itself.
    reader.available = 4;
    ASSERT_EQ(SoundClip::ReaderFileOpen(name, 0, &size, &handle, &cursor), kAudioOk);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(handle, &reader);
    uint8_t buffer[8] = {};
    uint32_t read = 0;
    EXPECT_EQ(SoundClip::ReaderFileRead(handle, buffer, 3, &read, cursor), kAudioOk);
    EXPECT_EQ(read, 3u);
    // The first read moved the position from 0 to 3, and 4 bytes have arrived, so only one of the
    // three requested can be copied. The count and the byte, whose value is 4, are still delivered
    // along with the short-read code.
    EXPECT_EQ(SoundClip::ReaderFileRead(handle, buffer, 3, &read, cursor), 22) << "short read";
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(SoundClip::ReaderFileSeek(handle, 5, cursor), 20) << "beyond what arrived";
    // With everything arrived the limit becomes the 8 bytes of data: 9 is refused and 6 is
    // accepted.
    reader.available = 8;
    EXPECT_EQ(SoundClip::ReaderFileSeek(handle, 9, cursor), 20) << "beyond the data";
    EXPECT_EQ(SoundClip::ReaderFileSeek(handle, 6, cursor), kAudioOk);
    // Moving the available count back below the position of 6 gives the not-ready answer instead
    // of a short read. The reader must handle this case without computing a negative remainder.
    reader.available = 5;
    EXPECT_EQ(SoundClip::ReaderFileRead(handle, buffer, 1, &read, cursor), kAudioErrNotReady)
        << "fewer bytes than the position";
    EXPECT_EQ(SoundClip::ReaderFileRead(nullptr, buffer, 1, &read, cursor), 37);
    EXPECT_EQ(SoundClip::ReaderFileSeek(nullptr, 0, cursor), 37);
    EXPECT_EQ(reader.locks, 0) << "every lock was released";
    EXPECT_EQ(SoundClip::ReaderFileClose(nullptr, nullptr), 37);
    EXPECT_EQ(SoundClip::ReaderFileClose(handle, cursor), kAudioOk);
}

TEST_F(SoundClipTest, InitStreamRefusesTypesItCannotStreamWithOneError)
{
    struct Case
    {
        const char* name;
        int32_t type;
        bool withoutCompleteData;
    };
    // The first three rows are refused although complete data is promised: two by their extension,
    // and "x.bin" by its explicit type 13. The other four formats are refused with the flag for
    // incomplete data set.
    const Case refused[] = {{"x.txt", 0, false}, {"x.mid", 0, false}, {"x.bin", 13, false},
                            {"x.aiff", 0, true}, {"x.flac", 0, true}, {"x.mp3", 0, true},
                            {"x.aif", 0, true}};
    for (const Case& c : refused)
    {
        LogCapture capture;
        SoundClip clip(MemoryCategory::Default, 0);
        // The reader lives on the stack, so a clip that kept it after a refusal would later try to
        // destroy memory it does not own. The null check below pins that ownership passes only on
        // success.
        VectorReader reader;
        EXPECT_FALSE(clip.InitStream(&reader, c.name, c.withoutCompleteData, false, c.type)) << c.name;
        EXPECT_EQ(Count(1), 1u) << c.name;
        EXPECT_EQ(clip.GetStreamRecord()->reader, nullptr) << "the caller keeps the reader";
    }
}

TEST_F(SoundClipTest, ClipsLoadThroughTheRegistryAndAStartClockDelaysTheChannel)
{
    CreateFileSystem();
    StartAudio();
    TempDir dir;
    const std::vector<uint8_t> wav = MakeWav(4800);
    std::ofstream((dir / "a.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    SoundClip clip(MemoryCategory::Default, 0);
    clip.Reset();
    clip.frequency = 48000;
    clip.channels = 1;
    clip.length = 0.1f;
    clip.resource.path = (dir / "a.wav").c_str();
    ASSERT_TRUE(clip.LoadAudioData());
    ASSERT_TRUE(clip.HasEngineSound());
    EXPECT_TRUE(clip.GetEngineSound()->IsReady());
    EXPECT_EQ(clip.GetEngineSound()->options & kSoundSingleUse, 0) << "a sample is shared";
    // A clip is on the registry's list while it has no preloaded sound, so list membership is the
    // opposite of HasEngineSound in this part of the test.
    EXPECT_FALSE(clip.registryClipNode.IsInList()) << "preloaded clips are not listed";

    // The start clock is passed low word first and read back high word first. The pair 1 and
    // 0x1234 stands for 0x100001234, or 4294971956, which would be cut off if only 32 bits were
    // kept.
    SoundChannel* channel = clip.CreateChannel(true, 0x1234, 1);
    ASSERT_NE(channel, nullptr);
    uint32_t high = 0, low = 0;
    ASSERT_EQ(channel->GetEngineChannel().getDelay(kAudioDelayDspClockStart, &high, &low), kAudioOk);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 0x1234u);
    channel->Stop();
    manager->GetEngineSystem()->update();

    // Unloading releases the clip's sounds and lists a preloading clip again.
    EXPECT_TRUE(clip.UnloadAudioDataNow());
    EXPECT_FALSE(clip.HasEngineSound());
    EXPECT_TRUE(clip.registryClipNode.IsInList());
    // The clip is taken off the list by hand, so the streamed part starts with a clip that is
    // neither listed nor holding a sound.
    clip.LeaveRegistryClipList();

    // A streamed clip opens single-use.
    clip.loadType = kSoundLoadStreaming;
    // The length takes part in choosing the open mode, as the mode table shows, so the clip is
    // declared long enough to be opened as a stream. The WAV file itself still holds 0.1 seconds.
    clip.length = 20.0f;
    clip.LoadFromPath();
    ASSERT_TRUE(clip.HasEngineSound());
    EXPECT_NE(clip.GetEngineSound()->options & kSoundSingleUse, 0);
    clip.AboutToDestroy();
    EXPECT_FALSE(clip.HasEngineSound());
}
} // namespace

namespace
{
TEST_F(SoundClipTest, WakingAPreloadingClipOpensItsSoundAndAStreamedOneWaits)
{
    CreateFileSystem();
    StartAudio();
    TempDir dir;
    const std::vector<uint8_t> wav = MakeWav(4800);
    std::ofstream((dir / "b.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    // A copy (mode 0) opens its sound as it wakes; a read clip (mode 3) made
    // it while it was read and the wake adopts it.
    for (int32_t wakeMode : {0, 3})
    {
        SoundClip clip(MemoryCategory::Default, 0);
        clip.Reset();
        clip.resource.path = (dir / "b.wav").c_str();
        // Mode 3 follows the order of a real read: AfterRead creates the pending sound, and
        // WakeAfterLoad then adopts it and leaves pendingSound null. Mode 0 skips AfterRead, so
        // the wake has to open the sound itself.
        if (wakeMode == 3)
            clip.AfterRead();
        clip.WakeAfterLoad(wakeMode);
        EXPECT_TRUE(clip.HasEngineSound()) << wakeMode;
        EXPECT_EQ(clip.pendingSound, nullptr);
        clip.loadType = kSoundLoadStreaming;
        // The first sound is let go before the same clip is woken again as a streamed one.
        // Otherwise HasEngineSound could still be answering for the earlier wake.
        clip.AboutToDestroy();
        if (wakeMode == 3)
            clip.AfterRead();
        EXPECT_EQ(clip.pendingSound, nullptr);
        clip.WakeAfterLoad(wakeMode);
        EXPECT_FALSE(clip.HasEngineSound()) << "a streamed clip opens when it plays";
    }
    // A load type that no file writes is said once and loads decompressed.
    SoundClip clip(MemoryCategory::Default, 0);
    clip.Reset();
    clip.resource.path = (dir / "b.wav").c_str();
    // The wake rewrites the unknown value in the clip itself, not just for one decision. That is
    // why the open mode computed afterwards asks for a decompressed sample and no second message
    // is logged.
    clip.loadType = 7;
    LogCapture capture;
    clip.WakeAfterLoad(0);
    EXPECT_EQ(clip.loadType, kSoundLoadDecompressed);
    EXPECT_NE(clip.ComputeOpenMode() & kAudioModeCreateSample, 0u);
    EXPECT_EQ(Count(1), 1u);
    EXPECT_TRUE(clip.HasEngineSound());
    clip.AboutToDestroy();
}
} // namespace

namespace
{
TEST_F(SoundClipTest, UserClipsDeclareTheirBytesAndReadSilenceWithoutAScriptReader)
{
    SoundClip clip(MemoryCategory::Default, 0);
    EXPECT_FALSE(clip.CreateUserClip("off", 1000, 2, 48000, true)) << "audio is off";
    StartAudio();
    struct Row
    {
        bool stream;
        uint32_t mode;
    } rows[] = {{true, kUserClipStreamMode}, {false, kUserClipSampleMode}};
    for (const Row& row : rows)
    {
        SoundClip user(MemoryCategory::Default, 0);
        ASSERT_TRUE(user.CreateUserClip("Generated", 1000, 2, 48000, row.stream));
        EngineSound* sound = user.GetEngineSound();
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->modeFlags, row.mode);
        EXPECT_EQ(user.bitsPerSample, 32);
        EXPECT_STREQ(user.GetName(), "Generated");
        uint32_t bytes = 0;
        // The clip declares 1000 frames of 2 channels with 4 bytes per float, so 1000 * 2 * 4 =
        // 8000 bytes. The read below asks for 5000 floats, or 20000 bytes, and so goes well past
        // that.
        ASSERT_EQ(sound->soundInUse->getLength(&bytes, kAudioTimeUnitPcmBytes), kAudioOk);
        EXPECT_EQ(bytes, 8000u);

        // A read larger than the clip array, into a buffer full of noise:
        // without a script reader every float comes back silent.
        std::vector<float> buffer(5000, 123.0f);
        EXPECT_EQ(SoundClip::OnClipPCMRead(sound->soundInUse, buffer.data(), uint32_t(buffer.size() * 4)), kAudioOk);
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0.0f), 5000);
        EXPECT_EQ(SoundClip::OnClipPCMSetPosition(sound->soundInUse, 0, 77, kAudioTimeUnitPcm), kAudioOk);
        user.AboutToDestroy();
    }
    float one = 1.0f;
    // Callbacks may arrive with no sound to find a clip by, and then answer with an error code
    // instead of touching the buffer's owner. Read and set-position use different codes.
    EXPECT_EQ(SoundClip::OnClipPCMRead(nullptr, &one, 4), 22) << "no clip";
    EXPECT_EQ(SoundClip::OnClipPCMSetPosition(nullptr, 0, 0, kAudioTimeUnitPcm), 20);
}
} // namespace

namespace
{
TEST_F(SoundClipTest, ReloadLeavesTheClipListAndReadsOnlyStoredClipsAgain)
{
    CreateFileSystem();
    StartAudio();
    SoundClip clip(MemoryCategory::Default, 0);
    clip.Reset();
    // With preloading off, LoadAudioData answers true and puts the clip on the registry's list.
    // The reload then has to take it off, or the list would keep a link to it.
    clip.preloadAudioData = false;
    clip.resource.path = "missing.wav";
    ASSERT_TRUE(clip.LoadAudioData());
    EXPECT_TRUE(clip.registryClipNode.IsInList());
    clip.Reload();
    EXPECT_FALSE(clip.registryClipNode.IsInList());
    EXPECT_FALSE(clip.IsPersistent()) << "made in code: nothing to read again";
    clip.AboutToDestroy();
}
} // namespace

namespace
{
// A clip file read on a thread of its own, as the loader thread reads scenes:
// the sound is made and decoded there, without a main-thread-only registry
// call, and the main thread's wake puts it into the registry ready to play.
TEST_F(SoundClipTest, AClipReadOnTheLoaderThreadMakesItsSoundThereAndTheWakeAdoptsIt)
{
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    CreateFileSystem();
    CreateFileReadService();
    CreateObjectStore();
    // The thread running the test is declared the main one, because the test depends on telling it
    // apart from the loader thread. The previous id is kept and restored at the end.
    const uint32_t mainThread = MainThreadId();
    SetMainThreadId(CurrentThreadId());
    StartAudio();
    TempDir dir;
    const std::vector<uint8_t> wav = MakeWav(4800);
    std::ofstream((dir / "c.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    const std::string file = dir / "clips";
    {
        // Preloading, streamed, and preloading with a missing file.
        ObjectFileBuilder builder;
        std::vector<SoundClip*> clips;
        for (int32_t i = 0; i < 3; ++i)
        {
            auto* clip = static_cast<SoundClip*>(
                CreateObjectOfType(SoundClip::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            clip->Reset();
            clip->frequency = 48000;
            clip->channels = 1;
            clip->length = 0.1f;
            // Object 3 names a file that is never written and stores a size of 0, so its read
            // fails while the other two share one existing WAV.
            clip->resource.path = (dir / (i == 2 ? "none.wav" : "c.wav")).c_str();
            clip->resource.size = i == 2 ? 0 : wav.size();
            clip->loadType = i == 1 ? kSoundLoadStreaming : kSoundLoadDecompressed;
            clips.push_back(clip);
            ASSERT_TRUE(builder.Add(i + 1, *clip));
        }
        ASSERT_TRUE(builder.Save(file.c_str()));
        // The originals are destroyed once saved, so the clips examined below are the ones read
        // from the file and not the ones built here.
        for (SoundClip* clip : clips)
            DestroySceneObject(clip);
    }
    ObjectStore* store = GetObjectStore();
    const InstanceId ids[3] = {store->GetInstanceId(file.c_str(), 1), store->GetInstanceId(file.c_str(), 2),
                               store->GetInstanceId(file.c_str(), 3)};

    LogCapture capture;
    std::thread loader([&] { store->LoadObjects(ids, 3, nullptr); });
    // Joining first means the loader has finished with the clips before this thread looks at them.
    // FindReadObject then returns objects that were read but have not yet been woken.
    loader.join();
    auto* preloading = static_cast<SoundClip*>(store->FindReadObject(ids[0]));
    auto* streamed = static_cast<SoundClip*>(store->FindReadObject(ids[1]));
    auto* missing = static_cast<SoundClip*>(store->FindReadObject(ids[2]));
    ASSERT_NE(preloading, nullptr);
    ASSERT_NE(streamed, nullptr);
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(preloading->pendingSound, nullptr) << "made on the loader thread";
    EXPECT_FALSE(preloading->HasEngineSound()) << "not in the registry before the wake";
    EXPECT_EQ(streamed->pendingSound, nullptr);
    EXPECT_EQ(missing->pendingSound, nullptr);
    // The missing file is named once, and no call complained of its thread.
    ASSERT_EQ(Count(1), 1u);
    EXPECT_NE(capture.Records()[0].message.find("none.wav"), std::string::npos);

    // Loading each id on the main thread performs the wake. The clip with the missing file still
    // loads as an object; it just has no sound, and the error count stays at one because the
    // failure is not reported again.
    for (InstanceId id : ids)
        ASSERT_NE(store->LoadObject(id), nullptr);
    EXPECT_EQ(preloading->pendingSound, nullptr);
    ASSERT_TRUE(preloading->HasEngineSound());
    EXPECT_TRUE(preloading->GetEngineSound()->IsReady());
    EXPECT_STREQ(preloading->GetEngineSound()->key.text.c_str(), preloading->resource.path.c_str());
    SoundChannel* channel = preloading->CreateChannel(false, 0, 0);
    ASSERT_NE(channel, nullptr);
    channel->Stop();
    EXPECT_FALSE(streamed->HasEngineSound()) << "a streamed clip opens when it plays";
    EXPECT_FALSE(missing->HasEngineSound());
    EXPECT_EQ(Count(1), 1u);

    // The clips go first, then the engine is updated, and only then are the store and the read
    // service destroyed, so nothing still refers to them. The file system is left to TearDown.
    for (InstanceId id : ids)
        if (SceneObject* object = FindLiveObject(id))
            DestroySceneObject(object);
    manager->GetEngineSystem()->update();
    DestroyObjectStore();
    DestroyFileReadService();
    SetMainThreadId(mainThread);
}

// A clip read but destroyed before any wake lets its sound go.
TEST_F(SoundClipTest, AClipDestroyedBeforeItsWakeReleasesThePendingSound)
{
    CreateFileSystem();
    StartAudio();
    TempDir dir;
    const std::vector<uint8_t> wav = MakeWav(480);
    std::ofstream((dir / "d.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    SoundClip clip(MemoryCategory::Default, 0);
    clip.Reset();
    clip.resource.path = (dir / "d.wav").c_str();
    // AfterRead stands in for the loading step. No wake follows, so the sound is held only by
    // pendingSound and AboutToDestroy is the one call that can release it.
    clip.AfterRead();
    ASSERT_NE(clip.pendingSound, nullptr);
    SoundRegistry* registry = manager->GetSoundRegistry();
    clip.AboutToDestroy();
    EXPECT_EQ(clip.pendingSound, nullptr);
    // The clip's release went through the registry: the sound was released
    // and nothing of it stays ready.
    registry->Update();
    registry->Flush();
    EXPECT_EQ(registry->GetStatistics()[1], 0);
    EXPECT_EQ(registry->GetStatistics()[2], 0) << "nothing left to release";
}
} // namespace

namespace
{
// A reader the clip owns: what it saw lives outside it, so a test can look
// after the clip has destroyed it.
struct HeldReaderLog
{
    int destroyed = 0;
};

// Counts its own destruction through a log the test keeps. The log must outlive the clip, since
// the destructor writes to it when the clip lets the reader go.
class HeldReader : public VectorReader
{
public:
    explicit HeldReader(HeldReaderLog* seen) : log(seen) {}
    ~HeldReader() override { ++log->destroyed; }
    HeldReaderLog* log;
};

// A WAV of a half-scale constant, loud enough to find in the output.
std::vector<uint8_t> MakeLoudWav(uint32_t frames)
{
    std::vector<uint8_t> wav = MakeWav(frames);
    // Samples start at byte 44, right after the header MakeWav writes. The bytes 0x00 and 0x40
    // form the little-endian value 0x4000, and 16384 / 32768 is 0.5 of full scale.
    for (size_t at = 44; at + 1 < wav.size(); at += 2)
    {
        wav[at] = 0x00;
        wav[at + 1] = 0x40;
    }
    return wav;
}

// Returns the largest absolute sample of the newly captured blocks. Earlier output is cleared
// first, so sound played before the call cannot raise the result, and silence gives exactly 0.
float CapturedPeak(AudioSystem* system, int32_t blocks)
{
    system->clearCaptured();
    EXPECT_EQ(system->captureBlocks(blocks), kAudioOk);
    float peak = 0.0f;
    for (uint64_t i = 0; i < system->capturedSampleCount(); ++i)
        peak = std::max(peak, std::fabs(system->capturedSamples()[i]));
    return peak;
}

TEST_F(SoundClipTest, AClipFedByAStreamReaderOpensWhenItsDataAllowsAndPlays)
{
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    StartAudio();
    AudioSystem* system = manager->GetEngineSystem();
    const std::vector<uint8_t> wav = MakeLoudWav(48000);
    struct Row
    {
        bool streamWithoutCompleteData;
        bool openCompressed;
        uint32_t keeping;   // the mode bit of how the engine keeps the data
    } rows[] = {{false, false, kAudioModeCreateSample},
                {false, true, kAudioModeCreateCompressedSample},
                {true, false, kAudioModeCreateStream}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.keeping);
        HeldReaderLog log;
        // The reader is allocated from the tagged heap because the clip takes it over and destroys
        // it. The test keeps the raw pointer only to feed it, and must not use it once the clip is
        // gone.
        auto* reader = NewTagged<HeldReader>(kAudioObjectCategory, &log);
        reader->bytes = wav;
        // Half of the 96044 bytes covers the header and about half a second of sound. That is
        // enough for a stream to open but not for the two sample modes, which need the whole file.
        reader->available = uint32_t(wav.size() / 2);
        SoundClip* clip = CreateStreamedClipFromHolder(reader, "download.wav", row.streamWithoutCompleteData,
                                                       row.openCompressed, 0);
        ASSERT_NE(clip, nullptr);
        if (!row.streamWithoutCompleteData)
        {
            // A sample waits for all of its bytes, and says nothing meanwhile.
            LogCapture waiting;
            EXPECT_FALSE(clip->TryFinishLoading());
            EXPECT_EQ(clip->GetStreamRecord()->loadState, 3);
            EXPECT_EQ(Count(1), 0u);
            reader->available = uint32_t(wav.size());
            EXPECT_TRUE(clip->TryFinishLoading());
        }
        else
            EXPECT_TRUE(clip->TryFinishLoading()) << "a stream opens on the bytes that have come";
        EXPECT_EQ(clip->GetStreamRecord()->loadState, 0);
        EXPECT_EQ(reader->locks, 0);
        EngineSound* sound = clip->GetEngineSound();
        ASSERT_NE(sound, nullptr);
        manager->GetSoundRegistry()->Update();
        EXPECT_TRUE(sound->IsReady());
        EXPECT_EQ(clip->GetLoadState(), kSoundReady);
        EXPECT_EQ(SoundClip::ClipOfSound(sound->soundInUse), clip) << "the registry's sound like any other";
        EXPECT_EQ(clip->GetFrequency(), 48000);
        EXPECT_EQ(clip->GetChannels(), 1);

        SoundChannel* channel = clip->CreateChannel(false, 0, 0);
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(channel->IsAttached());
        EXPECT_NEAR(CapturedPeak(system, 4), 0.5f, 0.05f) << "the reader's samples reach the output";

        // The clip goes while its sound plays: the channel stops before the
        // reader is destroyed, and nothing reads through it afterwards.
        DestroySceneObject(clip);
        // Read from the log, because the reader no longer exists. The silent capture on the next
        // line shows that the channel did not go on playing.
        EXPECT_EQ(log.destroyed, 1);
        EXPECT_EQ(CapturedPeak(system, 2), 0.0f);
        manager->GetSoundRegistry()->Flush();
        system->update();
    }
}

TEST_F(SoundClipTest, AStreamReaderWhoseDataTheEngineRefusesIsSaidOnceAndLeftInTheLastError)
{
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    StartAudio();
    HeldReaderLog log;
    auto* reader = NewTagged<HeldReader>(kAudioObjectCategory, &log);
    // These bytes carry no WAV header, and all 4096 have arrived, so the refusal cannot be put
    // down to missing data. The clip stays in load state 3 and each retry fails again without
    // another message.
    reader->bytes.assign(4096, 0x5A);
    reader->available = 4096;
    LogCapture capture;
    SoundClip* clip = CreateStreamedClipFromHolder(reader, "broken.wav", 0, 0, 0);
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->TryFinishLoading());
    EXPECT_FALSE(clip->TryFinishLoading());
    EXPECT_EQ(Count(1), 1u) << "one error for the clip, whatever the retries";
    EXPECT_EQ(manager->GetLastStartupError(), kAudioErrFormat);
    EXPECT_EQ(clip->GetStreamRecord()->loadState, 3);
    EXPECT_FALSE(clip->HasEngineSound());
    DestroySceneObject(clip);
    EXPECT_EQ(log.destroyed, 1);

    // A stream that may open early says nothing while its header is still
    // incomplete, and opens once enough has come.
    const std::vector<uint8_t> wav = MakeLoudWav(4800);
    auto* early = NewTagged<HeldReader>(kAudioObjectCategory, &log);
    early->bytes = wav;
    // Eight bytes end inside the 44-byte header, so opening fails only for now and is not logged.
    // Half of the 9644 bytes, 4822, includes the header and lets the next attempt succeed.
    early->available = 8;
    SoundClip* stream = CreateStreamedClipFromHolder(early, "early.wav", 1, 0, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(stream->TryFinishLoading());
    EXPECT_EQ(Count(1), 1u) << "nothing more said";
    early->available = uint32_t(wav.size() / 2);
    EXPECT_TRUE(stream->TryFinishLoading());
    DestroySceneObject(stream);
}
} // namespace

namespace
{
// A movie's decoder as the clip sees it: a stereo sound of a given duration.
class MovieOfDuration : public VideoAudioSource
{
public:
    int32_t GetAudioRate() const override { return 48000; }
    int32_t GetAudioChannels() const override { return channels; }
    float GetDurationSeconds() const override { return duration; }
    void ForgetAudioClip(SoundClip*) override {}
    void SetChannel(SoundChannelHandle*) override {}
    // Changed between calls by the test, which works because the clip asks the movie each time
    // instead of keeping a copy.
    float duration = 0.0f;
    int32_t channels = 2;
};

TEST_F(SoundClipTest, AMoviesClipIsAsLongAsTheMovieAndCountsTheSamplesOfEveryChannel)
{
    StartAudio();
    // Declared before the clip so that it is destroyed after it; the clip refers to the movie
    // without owning it.
    MovieOfDuration movie;
    SoundClip clip(MemoryCategory::Default, 0);
    clip.Reset();
    ASSERT_TRUE(clip.InitStream(nullptr, nullptr, &movie, false, false, 0));
    // The count is duration times rate times channels: 2.5 * 48000 * 2 = 240000. A negative
    // duration gives 0, and 1.0e9 seconds would need 9.6e13 samples, so the count stops at the
    // largest 32-bit value. GetLength passes the duration on unchanged, even a negative one.
    struct Row
    {
        float duration;
        uint32_t samples;
    } rows[] = {{2.5f, 240000u}, {0.0f, 0u}, {-1.0f, 0u}, {1.0e9f, 0xFFFFFFFFu}};
    for (const Row& row : rows)
    {
        movie.duration = row.duration;
        EXPECT_EQ(clip.GetSampleCount(), row.samples) << row.duration;
        EXPECT_EQ(clip.GetLength(), row.duration);
    }
    clip.AboutToDestroy();

    // A stored clip's count is its frequency times its length, whatever its channels.
    SoundClip stored(MemoryCategory::Default, 0);
    stored.Reset();
    stored.frequency = 48000;
    stored.channels = 2;
    stored.length = 2.5f;
    EXPECT_EQ(stored.GetSampleCount(), 120000u);
    EXPECT_EQ(stored.GetLength(), 2.5f);
}

TEST_F(SoundClipTest, AMovieSoundTheEngineRefusesIsLeftInTheLastErrorLikeAStreamReadersSound)
{
    StartAudio();
    // More channels than the engine mixes: a Vorbis track may carry them.
    MovieOfDuration movie;
    movie.channels = 17;
    SoundClip clip(MemoryCategory::Default, 0);
    clip.Reset();
    LogCapture capture;
    // InitStream answers true although the engine refuses the sound, because the movie was
    // accepted as a source. The failure shows in load state 3, the log and the manager's last
    // error, so callers cannot rely on the return value alone.
    ASSERT_TRUE(clip.InitStream(nullptr, nullptr, &movie, false, false, 0));
    EXPECT_FALSE(clip.HasEngineSound());
    EXPECT_EQ(clip.GetStreamRecord()->loadState, 3);
    EXPECT_GE(Count(1), 1u) << "the refusal is said";
    EXPECT_EQ(manager->GetLastStartupError(), kAudioErrInvalidParam);
    EXPECT_STREQ(manager->GetLastStartupErrorText().c_str(), AudioEngineErrorText(kAudioErrInvalidParam));
    clip.AboutToDestroy();
}
} // namespace

namespace
{
TEST_F(SoundClipTest, AScriptFedClipsCallbacksAttachAnEngineThreadToTheClipsDomainForTheCall)
{
    ScriptTestRuntime runtime(GANNET_SCRIPT_RUNTIME_LIBRARY);
    ASSERT_TRUE(runtime.Start());
    const uint32_t mainThread = MainThreadId();
    SetMainThreadId(CurrentThreadId());
    StartAudio();
    {
        // The inner block ends the clip's life before the manager is shut down and before the
        // script runtime, declared first, is destroyed.
        SoundClip user(MemoryCategory::Default, 0);
        ASSERT_TRUE(user.CreateUserClip("Generated", 1000, 1, 48000, true));
        ASSERT_NE(user.GetStreamRecord()->scriptDomain, nullptr);
        AudioSound* sound = user.GetEngineSound()->soundInUse;
        float block[64] = {};
        // Makes one read and one set-position call, so a single run on a thread unknown to the
        // runtime should cost two attaches and two detaches.
        auto callBoth = [&] {
            EXPECT_EQ(SoundClip::OnClipPCMRead(sound, block, sizeof block), kAudioOk);
            EXPECT_EQ(SoundClip::OnClipPCMSetPosition(sound, 0, 10, kAudioTimeUnitPcm), kAudioOk);
        };
        // Creating the clip may already have used the runtime, so the counters are cleared to
        // cover the callbacks alone.
        runtime.Control().ResetCallCounts();
        callBoth();
        EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_AttachThread), 0u) << "the main thread is attached already";
        std::thread(callBoth).join();
        EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_AttachThread), 2u);
        EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_DetachThread), 2u) << "each call detaches what it attached";
        user.AboutToDestroy();
    }
    // The manager is shut down here instead of in TearDown, because TearDown runs after this
    // function's locals, including the script runtime, have been destroyed. TearDown then finds
    // the optional empty and skips its own shutdown.
    manager->Shutdown();
    manager.reset();
    SetMainThreadId(mainThread);
}
} // namespace
