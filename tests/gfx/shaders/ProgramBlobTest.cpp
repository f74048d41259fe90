/*
 * Checks the program blob reader against entries built in memory by BlobWriter, then the channel
 * bindings and the error list that go with it. FullEntry gives one entry that exercises the
 * sections; one test compares the parsed record with it field by field, and another cuts it at
 * each possible length. The remaining blob tests build small entries for single edges such as
 * padding, wrapping lengths and bad sources. Parsed variants are owned by VariantPointer and die
 * in the test body, before TearDown shuts the shader module down.
 */
#include "gfx/shaders/ProgramBlob.h"
#include "gfx/shaders/ShaderErrorList.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "ProgramBlobWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The reader hands back a raw owning pointer, so a variant has to go through its own destroy
// function, not plain delete. unique_ptr skips the call for null, so a failed read needs no
// special handling.
struct VariantDeleter
{
    void operator()(StoredProgramVariant* variant) const { DestroyStoredProgramVariant(variant); }
};
using VariantPointer = std::unique_ptr<StoredProgramVariant, VariantDeleter>;

class ProgramBlobTest : public ::testing::Test
{
protected:
    void SetUp() override { InitShaderModule(); }
    void TearDown() override { ShutdownShaderModule(); }

    // An entry using every section: two keywords, code with odd bytes, two
    // bindings, two blocks and one resource of each kind plus an unknown one.
    static BlobWriter FullEntry()
    {
        BlobWriter blob;
        blob.Header(7, {"BLOB_KEY_A", "BLOB_KEY_B"});
        // The explicit length keeps the embedded zero; building the string from the literal alone
        // would stop at "co".
        blob.Text(std::string("co\0de", 5));
        // Channel flags 0x100, then two bindings as source and target pairs: (0, 0) and (3, 14).
        // The reader adds a bit for each source, so the result is 0x100 | 1 | 8 = 0x109.
        blob.Word(0x100).Word(2).Word(0).Word(0).Word(3).Word(14);
        // Two parameter blocks follow. Each has a name, a size and a parameter count before its
        // parameters.
        blob.Word(2);
        blob.Text("$Globals").Word(0).Word(2);
        blob.Param("_Tint", 0, 1, 4, 0, 0, 16);
        blob.Param("_Matrix", 0, 4, 3, 1, 2, 32);
        blob.Text("Buffer").Word(20).Word(1);
        blob.Param("_Inside", 1, 1, 2, 0, 0, 4);
        // Six resources follow, each a name, a kind, an index and one extra word. The kind selects
        // the list that the resource lands in.
        blob.Word(6);
        // For a texture the extra word packs two values: the low byte is the dimension and the
        // upper 24 bits are a signed sampler index. 0xFFFFFF02 gives dimension 2 and sampler -1;
        // 0x00000302 gives dimension 2 and sampler 3.
        blob.Text("_MainTex").Word(0).Word(1).Word(0xFFFFFF02u);
        blob.Text("_Other").Word(0).Word(2).Word(0x00000302u);
        blob.Text("Buffer").Word(1).Word(5).Word(0);
        blob.Text("_Indexed").Word(2).Word(6).Word(0);
        blob.Text("_Target").Word(3).Word(7).Word(9);
        // Kind 9 matches no list. The entry must still parse, and the list sizes checked below
        // must not grow because of it.
        blob.Text("_Unknown").Word(9).Word(1).Word(1);
        return blob;
    }
};

TEST_F(ProgramBlobTest, ReadsEverySectionOfAnEntry)
{
    const BlobWriter blob = FullEntry();
    VariantPointer variant(blob.Read());
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->programType, 7);
    // A parsed record is complete: it never refers to the blob again.
    EXPECT_EQ(variant->blobIndex, 0xFFFFFFFFu);

    // Keyword indices come from the registry, so the expected set is built by looking up the same
    // names instead of assuming numbers.
    KeywordSet expected;
    expected.Enable(GetKeywordIndex("BLOB_KEY_A"));
    expected.Enable(GetKeywordIndex("BLOB_KEY_B"));
    EXPECT_TRUE(variant->keywords == expected);
    ASSERT_EQ(variant->code.size(), 5u);
    EXPECT_EQ(std::memcmp(variant->code.data(), "co\0de", 5), 0);

    ASSERT_EQ(variant->channelBindings.bindings.size(), 2u);
    EXPECT_EQ(variant->channelBindings.bindings[0].source, 0);
    EXPECT_EQ(variant->channelBindings.bindings[1].target, 14);
    EXPECT_EQ(variant->channelBindings.channelFlags, 0x109u);

    // The first block's values are the program's own, the second is a buffer.
    ASSERT_EQ(variant->vectorParams.size(), 1u);
    EXPECT_EQ(std::string(variant->vectorParams[0].name.c_str()), "_Tint");
    EXPECT_EQ(variant->vectorParams[0].index, 16);
    EXPECT_EQ(variant->vectorParams[0].dimension, 4);
    EXPECT_EQ(variant->vectorParams[0].nameIndex, -1);
    ASSERT_EQ(variant->matrixParams.size(), 1u);
    EXPECT_EQ(variant->matrixParams[0].rowCount, 4);
    EXPECT_EQ(variant->matrixParams[0].arraySize, 2);
    EXPECT_EQ(variant->matrixParams[0].index, 32);
    ASSERT_EQ(variant->constantBuffers.size(), 1u);
    const StoredConstantBuffer& buffer = variant->constantBuffers[0];
    EXPECT_EQ(std::string(buffer.name.c_str()), "Buffer");
    EXPECT_EQ(buffer.size, 20);
    ASSERT_EQ(buffer.vectorParams.size(), 1u);
    EXPECT_EQ(buffer.vectorParams[0].type, 1);
    EXPECT_EQ(buffer.vectorParams[0].dimension, 2);

    ASSERT_EQ(variant->textureParams.size(), 2u);
    EXPECT_EQ(variant->textureParams[0].index, 1);
    EXPECT_EQ(variant->textureParams[0].samplerIndex, -1);
    EXPECT_EQ(variant->textureParams[0].dimension, 2);
    EXPECT_EQ(variant->textureParams[1].samplerIndex, 3);
    EXPECT_EQ(variant->textureParams[1].dimension, 2);
    ASSERT_EQ(variant->constantBufferBindings.size(), 1u);
    EXPECT_EQ(variant->constantBufferBindings[0].index, 5);
    ASSERT_EQ(variant->indexedParams.size(), 1u);
    EXPECT_EQ(variant->indexedParams[0].index, 6);
    ASSERT_EQ(variant->bufferParams.size(), 1u);
    EXPECT_EQ(variant->bufferParams[0].index, 7);
    EXPECT_EQ(variant->bufferParams[0].bufferValue, 9);
}

TEST_F(ProgramBlobTest, EveryTruncationFails)
{
    const BlobWriter blob = FullEntry();
    for (size_t length = 0; length < blob.bytes.size(); ++length)
    {
        // The copy is exactly as long as the cut, so a read past the end leaves the allocation
        // instead of landing on the rest of the entry.
        std::vector<uint8_t> cut(blob.bytes.begin(), blob.bytes.begin() + length);
        EXPECT_EQ(ReadProgramBlobVariant(cut.data(), cut.data() + cut.size()), nullptr) << length;
    }
}

TEST_F(ProgramBlobTest, HeaderEdges)
{
    BlobWriter header;
    header.Header(3, {});
    ASSERT_EQ(header.bytes.size(), 28u);
    // 28 bytes end before the code string; 27 end inside the keyword count.
    EXPECT_EQ(header.Read(), nullptr);
    EXPECT_EQ(ReadProgramBlobVariant(header.bytes.data(), header.bytes.data() + 27), nullptr);

    // The type needs only the first two words, 8 bytes. A shorter range or a wrong leading word
    // gives 0.
    EXPECT_EQ(ReadProgramBlobType(header.bytes.data(), header.bytes.data() + 8), 3u);
    EXPECT_EQ(ReadProgramBlobType(header.bytes.data(), header.bytes.data() + 7), 0u);
    BlobWriter other;
    other.Word(0x0C044BEBu).Word(3);
    EXPECT_EQ(ReadProgramBlobType(other.bytes.data(), other.bytes.data() + 8), 0u);
    EXPECT_EQ(other.Read(), nullptr);

    // The smallest whole entry: empty code and no sections.
    header.Text("").Word(0).Word(0).Word(0).Word(0);
    VariantPointer empty(header.Read());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->code.empty());
    EXPECT_EQ(empty->keywords.Count(), 0);
}

TEST_F(ProgramBlobTest, StringsConsumeTheirPaddingAndNeverWrap)
{
    BlobWriter blob;
    // The length word, 5 characters and 3 padding bytes make 12. The extra word after them shows
    // that the cursor stops there and not at the end of the data.
    blob.Text("abcde").Word(0xA5A5A5A5u);
    const uint8_t* cursor = blob.bytes.data();
    const uint8_t* end = blob.bytes.data() + blob.bytes.size();
    String text;
    ASSERT_TRUE(ReadBlobString(end, cursor, text));
    EXPECT_EQ(cursor - blob.bytes.data(), 12);
    EXPECT_EQ(std::string(text.c_str(), text.size()), "abcde");

    // Lengths whose rounding would wrap in 32 bits, and one just past the end.
    for (uint32_t length : {0xFFFFFFFFu, 0xFFFFFFFDu, 9u})
    {
        BlobWriter bad;
        // Only 8 bytes follow the length word, so 9 is one too many. Rounding 0xFFFFFFFD up to a
        // multiple of 4 in 32 bits would give 0 and seem to fit. On failure the cursor must not
        // move.
        bad.Word(length).Word(0).Word(0);
        const uint8_t* at = bad.bytes.data();
        EXPECT_FALSE(ReadBlobString(bad.bytes.data() + bad.bytes.size(), at, text)) << length;
        EXPECT_EQ(at, bad.bytes.data());
    }
}

TEST_F(ProgramBlobTest, BindingSourcesOutsideTheChannelsAreDropped)
{
    BlobWriter blob;
    blob.Header(1, {});
    blob.Text("");
    // Zero flags and three pairs with sources 40, 8 and -1. Such pairs are skipped without failing
    // the entry, and they leave no flag bit behind.
    blob.Word(0).Word(3).Word(40).Word(13).Word(8).Word(14).Word(uint32_t(-1)).Word(15);
    blob.Word(0).Word(0);
    VariantPointer variant(blob.Read());
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->channelBindings.bindings.size(), 0u);
    EXPECT_EQ(variant->channelBindings.channelFlags, 0u);
}

TEST(ChannelBindingTest, ValidationTableAndRebinding)
{
    // Validity depends on the pair, not on either number alone: target 1 accepts source 2 but
    // refuses 0 and 1. Target 27 is accepted and 28 is not, while -1 is a valid target.
    struct Case
    {
        int32_t source, target;
        bool valid;
    } cases[] = {{0, 0, true},   {1, 2, true},  {2, 1, true},  {1, 1, false}, {3, 3, true},
                 {7, 11, true},  {2, 3, false}, {0, 12, true}, {5, 27, true}, {5, 28, false},
                 {4, -1, true},  {0, 1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsValidChannelBinding(c.source, c.target, nullptr), c.valid) << c.source << "," << c.target;

    ShaderErrorList errors;
    StoredProgramVariant variant;
    EXPECT_FALSE(variant.AddChannelBinding(1, 1, true, &errors));
    ASSERT_EQ(errors.size(), 1u);
    const std::string message = errors[0].message.c_str();
    EXPECT_NE(message.find('1'), std::string::npos);
    EXPECT_EQ(variant.channelBindings.channelFlags, 0u);

    EXPECT_TRUE(variant.AddChannelBinding(3, 15, true, &errors));
    // Binding target 15 again replaces source 3 with source 4, yet the flag bit of source 3 stays
    // set. Target -1 sets the bit of source 6 without adding a binding.
    EXPECT_TRUE(variant.AddChannelBinding(4, 15, true, &errors));
    EXPECT_TRUE(variant.AddChannelBinding(6, -1, true, &errors));
    ASSERT_EQ(variant.channelBindings.bindings.size(), 1u);
    EXPECT_EQ(variant.channelBindings.bindings[0].source, 4);
    EXPECT_EQ(variant.channelBindings.channelFlags, (1u << 3) | (1u << 4) | (1u << 6));
}

TEST(ShaderErrorListTest, OrdersByItsFiveKeysAndDropsEqualRecords)
{
    ShaderErrorList errors;
    EXPECT_TRUE(errors.Add("b", 1, 2));
    EXPECT_FALSE(errors.Add("b", 1, 2));
    EXPECT_TRUE(errors.Add("a", 1, 2));
    EXPECT_TRUE(errors.Add("z", 5, 1));
    EXPECT_TRUE(errors.Add("y", 0, 2));
    ShaderError texted;
    texted.message.assign("x");
    texted.thirdText.assign("file");
    texted.value = -7;
    texted.order = 2;
    EXPECT_TRUE(errors.Insert(texted));
    ShaderError lined = texted;
    lined.line = 4;
    EXPECT_TRUE(errors.Insert(lined));
    // A record differing only in the second text or the second byte is a duplicate.
    lined.secondText.assign("other");
    lined.secondByte = 9;
    EXPECT_FALSE(errors.Insert(lined));

    std::vector<std::string> order;
    for (const ShaderError& error : errors)
        order.emplace_back(error.message.c_str() + std::to_string(error.line));
    // "z" leads through its last argument, 1, despite the larger 5 before it. "a" and "b" differ
    // only in message. The "x" records come last in spite of value -7 because their third text
    // outranks it, and line -1 sorts before 4.
    EXPECT_EQ(order, (std::vector<std::string>{"z-1", "y-1", "a-1", "b-1", "x-1", "x4"}));
}

} // namespace
