/*
 * Checks the chunked texture format by writing a small texture, comparing bytes at known offsets,
 * and feeding intact, extended, damaged and cut copies back through the reader. WriteSampleTexture
 * supplies the 72-byte starting file, PutStreamWord changes single words in it, and ReadTexture
 * hands back both the result and the object, which the test releases even after a failed read. The
 * offsets used in the tests rest on that layout: FORM at 0, VERS at 12, BODY at 24 and the texels
 * from 48. Further tests cover the reader's lasting failure state and reading a stream to its end.
 */
#include "RecordingAllocator.h"

#include "lighting/runtime/base/LightingStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

class LightingStreamTest : public LightingRuntimeTest
{
};

// Goes through memcpy because an offset need not be a multiple of four. The caller keeps offset +
// 4 within the vector.
uint32_t StreamWord(const LightingVector<uint8_t>& bytes, int32_t offset)
{
    uint32_t word;
    std::memcpy(&word, bytes.Begin() + offset, 4);
    return word;
}

std::vector<uint8_t> StreamBytes(const LightingMemoryStream& stream)
{
    // A copy, so the bytes stay valid after the stream that produced them is destroyed.
    return std::vector<uint8_t>(stream.Bytes().Begin(), stream.Bytes().End());
}

void PutStreamWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Overwrites four bytes in place and never grows the vector, so offset + 4 must not exceed its
    // size.
    std::memcpy(bytes.data() + offset, &value, 4);
}

// A 3 x 2 texture written by our own writer.
std::vector<uint8_t> WriteSampleTexture()
{
    LightingTextureData* texture = LightingTextureData::Create();
    // A fatal ASSERT needs a function returning void, so the checks in this helper are EXPECTs.
    EXPECT_NE(texture, nullptr);
    // Has to precede the loop below, which writes the 3 * 2 = 6 texels this call makes room for.
    EXPECT_TRUE(texture->SetSize(3, 2));
    texture->further[0] = 0x11;
    texture->further[1] = 0x22;
    for (int i = 0; i < 6; ++i)
        texture->texels[i] = 0xA0000000u + uint32_t(i);
    LightingMemoryStream out;
    EXPECT_TRUE(texture->WriteTo(out));
    LightingTextureData::Release(texture);
    return StreamBytes(out);
}

// Creates the object before reading, so texture is set even when the result is false. The caller
// owns it in both cases.
bool ReadTexture(const std::vector<uint8_t>& bytes, LightingTextureData*& texture)
{
    LightingMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    texture = LightingTextureData::Create();
    return texture->ReadFrom(in);
}

TEST_F(LightingStreamTest, AWrittenTextureHasTheExactTableLayout)
{
    const std::vector<uint8_t> file = WriteSampleTexture();
    ASSERT_EQ(file.size(), 48u + 24u);
    // The form size leaves out its own tag and size word: 72 - 8 = 64. BODY holds four header
    // words and six texels of 4 bytes, 16 + 24 = 40.
    const uint32_t expected[] = {kLightingTagForm, 72 - 8, kLightingTagRtex, kLightingTagVers, 4, 1,
                                 kLightingTagBody, 16 + 4 * 6, 3, 2, 0x11, 0x22};
    for (size_t i = 0; i < 12; ++i)
    {
        uint32_t word;
        std::memcpy(&word, file.data() + 4 * i, 4);
        EXPECT_EQ(word, expected[i]) << "word " << i;
    }
    EXPECT_EQ(std::memcmp(file.data(), "FORM", 4), 0);
    EXPECT_EQ(std::memcmp(file.data() + 8, "RTEXVERS", 8), 0);
    uint32_t last;
    // Byte 68 is 48 + 4 * 5, the sixth and last texel.
    std::memcpy(&last, file.data() + 68, 4);
    EXPECT_EQ(last, 0xA0000005u);

    LightingTextureData* texture = nullptr;
    ASSERT_TRUE(ReadTexture(file, texture));
    EXPECT_EQ(texture->width, 3);
    EXPECT_EQ(texture->height, 2);
    EXPECT_EQ(texture->further[1], 0x22u);
    // The element count sits in a header found from the data pointer, so it can be checked against
    // width * height.
    EXPECT_EQ(CountedArrayHeader(texture->texels)->count, 6u);
    EXPECT_EQ(texture->texels[4], 0xA0000004u);
    LightingTextureData::Release(texture);
    LightingTextureData::Release(nullptr);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(LightingStreamTest, OddChunksArePaddedAndTheWriterClosesWhatIsOpen)
{
    LightingMemoryStream out;
    {
        ChunkWriter writer(out);
        writer.BeginChunk(LightingChunkTag('O', 'U', 'T', 'R'));
        writer.BeginChunk(LightingChunkTag('O', 'D', 'D', '1'));
        const uint8_t three[3] = {1, 2, 3};
        writer.Write(three, 1, 3);
        // Closes the innermost chunk, ODD1, so that OPEN becomes its sibling inside OUTR and not
        // its child.
        EXPECT_TRUE(writer.EndChunk());
        writer.BeginChunk(LightingChunkTag('O', 'P', 'E', 'N'));
        writer.WriteU32(7);
        EXPECT_EQ(writer.OpenChunks(), 2);
        // The destructor closes both.
    }
    const LightingVector<uint8_t>& bytes = out.Bytes();
    ASSERT_EQ(bytes.Count(), 8 + (8 + 4) + (8 + 4));
    // OUTR's size counts both children with their 8-byte headers: 12 + 12 = 24.
    EXPECT_EQ(StreamWord(bytes, 4), 24u);
    EXPECT_EQ(StreamWord(bytes, 12), 4u); // three bytes and the pad
    // The pad follows two headers and three data bytes: 8 + 8 + 3 = 19.
    EXPECT_EQ(bytes[19], 0);
    EXPECT_EQ(StreamWord(bytes, 20), LightingChunkTag('O', 'P', 'E', 'N'));
    EXPECT_EQ(StreamWord(bytes, 24), 4u);

    // A reader that skips the odd chunk lands exactly at the next tag.
    LightingMemoryStream in(bytes.Begin(), uint32_t(bytes.Count()));
    ChunkReader reader(in);
    EXPECT_EQ(reader.NextChunk(false), int64_t(LightingChunkTag('O', 'U', 'T', 'R')));
    // Passing true steps into OUTR's payload. The call with false after it passes over ODD1's four
    // stored bytes and finds OPEN at 20.
    EXPECT_EQ(reader.NextChunk(true), int64_t(LightingChunkTag('O', 'D', 'D', '1')));
    EXPECT_EQ(reader.NextChunk(false), int64_t(LightingChunkTag('O', 'P', 'E', 'N')));
    EXPECT_EQ(reader.Tell(), 28u);
    EXPECT_EQ(reader.ReadU32(), 7u);
    // The position is now 32, the end of the data. Here -1 means that no chunk follows, which is
    // not a failure, so IsOk stays true.
    EXPECT_EQ(reader.NextChunk(false), -1);
    EXPECT_TRUE(reader.IsOk());
}

TEST_F(LightingStreamTest, UnknownBodyChunksAreSkippedAndTheTextureLoads)
{
    std::vector<uint8_t> file = WriteSampleTexture();
    // Insert "NOTE" with 6 bytes between VERS and BODY; FORM grows by 14.
    const uint8_t note[14] = {'N', 'O', 'T', 'E', 6, 0, 0, 0, 9, 9, 9, 9, 9, 9};
    // VERS ends at 12 + 8 + 4 = 24, so the new chunk falls between two whole chunks. Its length of
    // 6 is even and needs no pad byte.
    file.insert(file.begin() + 24, note, note + 14);
    PutStreamWord(file, 4, 72 - 8 + 14);
    testing::internal::CaptureStdout();
    LightingTextureData* texture = nullptr;
    EXPECT_TRUE(ReadTexture(file, texture));
    // A skipped tag is named on standard output and not in a report of severity 16, as the count
    // at the end confirms.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("NOTE"), std::string::npos);
    EXPECT_EQ(texture->texels[5], 0xA0000005u);
    LightingTextureData::Release(texture);
    EXPECT_EQ(RecordedReports::Count(16), 0);
}

TEST_F(LightingStreamTest, DamagedFilesAreRefused)
{
    const std::vector<uint8_t> good = WriteSampleTexture();
    struct Case
    {
        const char* name;
        size_t offset; // word to change; cut: keep this many bytes
        uint32_t value;
        bool cut;
        // Expected number of severity 16 reports. A cut inside the texels is refused with none, so
        // the return value is what tells the caller.
        int errors;
    };
    // Three rows would wrap in plain 32-bit arithmetic: 0x40000000 * 2 * 4 is 2^33 with a low word
    // of 0, 32 + 0xFFFFFFF0 gives 16, and 8 + 0xFFFFFFF8 gives 0. With height 3 the grid needs 16
    // + 36 = 52 bytes, but the body has 40.
    const Case cases[] = {
        {"first tag not FORM", 0, LightingChunkTag('F', 'O', 'R', 'N'), false, 1},
        {"form type not RTEX", 8, LightingChunkTag('R', 'T', 'E', 'Y'), false, 1},
        {"cut inside the texels", 62, 0, true, 0},
        {"cut inside the header", 6, 0, true, 1},
        {"negative width", 32, 0xFFFFFFFFu, false, 1},
        {"grid larger than the body", 36, 3, false, 1},
        {"product that overflows", 32, 0x40000000u, false, 1},
        {"body past the form", 28, 16 + 4 * 6 + 8, false, 1},
        {"chunk size near 2^32", 28, 0xFFFFFFF0u, false, 1},
        {"form size near 2^32", 4, 0xFFFFFFF8u, false, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The report list is shared by the whole process, so it is emptied to make the count
        // belong to this case.
        RecordedReports::All().clear();
        std::vector<uint8_t> file = good;
        if (c.cut)
            file.resize(c.offset);
        else
            PutStreamWord(file, c.offset, c.value);
        LightingTextureData* texture = nullptr;
        EXPECT_FALSE(ReadTexture(file, texture));
        EXPECT_EQ(RecordedReports::Count(16), c.errors);
        LightingTextureData::Release(texture);
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0);

    // The version is not checked.
    std::vector<uint8_t> file = good;
    // Byte 20 is the payload of VERS, which the writer set to 1.
    PutStreamWord(file, 20, 77);
    LightingTextureData* texture = nullptr;
    EXPECT_TRUE(ReadTexture(file, texture));
    LightingTextureData::Release(texture);
}

TEST_F(LightingStreamTest, ASecondBodyReplacesTheFirstWithoutLeaking)
{
    std::vector<uint8_t> file = WriteSampleTexture();
    // The copy starts at the BODY tag, so the width, at 32 in the file, is at 8 here.
    const std::vector<uint8_t> body(file.begin() + 24, file.end());
    std::vector<uint8_t> second = body;
    PutStreamWord(second, 8, 1); // 1 x 2 in a body sized for 3 x 2
    file.insert(file.end(), second.begin(), second.end());
    // Patched after the insertion because it uses the new length: 72 + 48 = 120, so the form size
    // becomes 112.
    PutStreamWord(file, 4, uint32_t(file.size() - 8));
    LightingTextureData* texture = nullptr;
    EXPECT_TRUE(ReadTexture(file, texture));
    EXPECT_EQ(texture->width, 1);
    // 1 * 2 texels take 16 + 8 = 24 of the body's 40 bytes. The surplus does not make the file
    // invalid.
    EXPECT_EQ(CountedArrayHeader(texture->texels)->count, 2u);
    LightingTextureData::Release(texture);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
}

TEST_F(LightingStreamTest, AFailedReadOrSeekClearsTheReaderForGood)
{
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    LightingMemoryStream in(six, 6);
    ChunkReader reader(in);
    EXPECT_EQ(reader.ReadU32(), 0x04030201u);
    // A short read yields 0, not a value built from the two bytes that were left.
    EXPECT_EQ(reader.ReadU32(), 0u); // only two bytes left
    EXPECT_FALSE(reader.IsOk());
    // Moves the stream itself back to readable bytes, so the 0 from the next read comes from the
    // reader's failed state and not from a lack of data.
    in.Seek(4, 0);
    uint8_t byte = 0;
    EXPECT_EQ(reader.Read(&byte, 1, 1), 0u);

    LightingMemoryStream again(six, 6);
    ChunkReader seeker(again);
    // Position 7 lies beyond the six bytes. One refused seek is enough to stop later reads and
    // chunk searches.
    EXPECT_FALSE(seeker.Seek(7, 0));
    EXPECT_FALSE(seeker.IsOk());
    EXPECT_EQ(seeker.Read(&byte, 1, 1), 0u);
    EXPECT_EQ(seeker.NextChunk(false), -1);
}

// Reads nothing although it is not at its end: an error stream.
class StuckLightingStream : public LightingMemoryStream
{
public:
    uint32_t Read(void*, uint32_t, uint32_t) override { return 0; }
    // A loop that ended only on AtEnd would spin forever on this stream. Progress has to be judged
    // by the count that Read returns.
    bool AtEnd() override { return false; }
};

TEST_F(LightingStreamTest, ReadAllTakesTheWholeStreamAndStopsAtAnError)
{
    LightingMemoryStream empty;
    LightingVector<uint8_t> bytes;
    EXPECT_TRUE(empty.ReadAll(bytes));
    EXPECT_EQ(bytes.Count(), 0);

    std::vector<uint8_t> source(3000);
    // Neighbouring bytes differ by 7 modulo 256, so a copy shifted by one byte would not compare
    // equal.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 7);
    LightingMemoryStream full(source.data(), 3000);
    LightingVector<uint8_t> all;
    EXPECT_TRUE(full.ReadAll(all));
    ASSERT_EQ(all.Count(), 3000);
    EXPECT_EQ(std::memcmp(all.Begin(), source.data(), 3000), 0);

    StuckLightingStream stuck;
    LightingVector<uint8_t> none;
    stuck.ReadAll(none); // returns instead of looping
    EXPECT_EQ(none.Count(), 0);
}

} // namespace
