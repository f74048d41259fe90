/*
 * Tests how vertex layouts are matched with shader input signatures and how the results are
 * cached. A vertex program or raw bytecode is registered to get a signature, a channel layout
 * gives a declaration, and the declaration makes a runtime layout for a signature, a skinning flag
 * and a bone count. Equal inputs must lead back to the same pointers, so the tests compare
 * addresses and count creation calls in the fake runtime's log. Failed creations are cached like
 * successful ones, which matters to anyone who changes the lookup.
 */
#include "D3D11ProgramFixture.h"

#include "gfx/d3d11/D3D11InputLayouts.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "gfx/device/VertexFormat.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using D3D11InputLayoutTest = D3D11ProgramTest;

// Position (float3 at 0) and colour (four bytes at 12) in stream 0.
VertexChannelLayout PositionColorLayout()
{
    // Each channel lists stream, byte offset, value type and dimension. Three floats fill bytes 0
    // to 11, so the colour starts at 12 and the vertex is 16 bytes long. The other channels stay
    // zeroed, and a dimension of 0 means the channel is absent.
    VertexChannelLayout layout = {};
    layout.channels[kVertexChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
    layout.channels[kVertexChannelColor] = {0, 12, kVertexFormatUNorm8, 4};
    return layout;
}

// Counts from the start of the log, so tests take the number before a step and compare the
// difference.
size_t LayoutCreations()
{
    const auto& calls = FakeD3D11Calls();
    return size_t(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.rfind("device.CreateInputLayout(", 0) == 0;
    }));
}

// A one-element input signature chunk of the older ("ISG1") form.
std::vector<uint8_t> Isg1Chunk(const char* semantic)
{
    // The ten words fill 40 bytes, and the fourth word holds that same 40: the offset in the chunk
    // data at which the semantic name starts.
    std::vector<uint8_t> data = Words({1, 8, 0, 40, 0, 0, 3, 0, 0x0707, 0});
    const size_t nameAt = data.size();
    // Twelve zeroed bytes leave room for a name of up to 11 characters and its terminator; NORMAL
    // uses six, and strlen copies no terminator of its own.
    data.resize(nameAt + 12, 0);
    std::memcpy(data.data() + nameAt, semantic, std::strlen(semantic));
    return MakeChunk("ISG1", data);
}

TEST_F(D3D11InputLayoutTest, EqualSignaturesShareOneIdAndItsLayouts)
{
    const std::vector<uint8_t> data = MakeProgramData(AssembleProgram(kPositionColorVertexProgram));
    // Both programs are built from the same bytes, so their signatures have equal content and must
    // collapse into one cache entry.
    D3D11VertexProgram first(16, data.data(), data.size());
    D3D11VertexProgram second(16, data.data(), data.size());
    ASSERT_NE(first.GetInputSignature(), nullptr);
    EXPECT_EQ(first.GetInputSignature(), second.GetInputSignature());
    EXPECT_EQ(device->GetInputLayoutCache().GetSignatureCount(), 1u);

    // Declarations are shared by content as well: two separately built but equal channel layouts
    // give the same pointer.
    auto* declaration =
        reinterpret_cast<D3D11VertexDeclaration*>(device->GetVertexDeclaration(PositionColorLayout()));
    EXPECT_EQ(reinterpret_cast<D3D11VertexDeclaration*>(device->GetVertexDeclaration(PositionColorLayout())),
              declaration);
    const size_t before = LayoutCreations();
    ID3D11InputLayout* layout = declaration->GetInputLayout(first.GetInputSignature(), false, 0);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(declaration->GetInputLayout(second.GetInputSignature(), false, 0), layout);
    // Two requests, one creation: the second is answered from the declaration because the
    // signature pointer, the flag and the bone count are all the same.
    EXPECT_EQ(LayoutCreations(), before + 1);
    EXPECT_FALSE(FakeD3D11DebugName(layout).empty());
}

TEST_F(D3D11InputLayoutTest, TheNewerSignatureChunkIsPreferred)
{
    D3D11InputLayoutCache& cache = device->GetInputLayoutCache();
    const std::vector<uint8_t> code = MakeChunk("SHDR", Words({0x10040, 2}));
    // This signature reads TANGENT while the hand-made chunk reads NORMAL, so it is plain which of
    // the two was chosen.
    const std::vector<uint8_t> newer = AssembleProgram("vs_4_0\ninput v0 TANGENT\noutput o0 SV_Position\nmov o0, v0\nret\n");
    const uint8_t* isgn = FindDxbcChunk(newer.data(), newer.size(), MakeDxbcTag('I', 'S', 'G', 'N'));
    ASSERT_NE(isgn, nullptr);
    // A chunk starts with a four-byte tag and a four-byte size that covers only the data. The
    // whole chunk is therefore 8 + size bytes, and the size is copied out with memcpy because the
    // byte array promises no alignment.
    uint32_t isgnSize;
    std::memcpy(&isgnSize, isgn + 4, 4);
    const std::vector<uint8_t> isgnChunk(isgn, isgn + 8 + isgnSize);

    // The chunk that should win stands second, so taking simply the first signature found would
    // fail the test.
    const std::vector<uint8_t> both = MakeContainer({Isg1Chunk("NORMAL"), isgnChunk, code});
    const std::vector<uint8_t> older = MakeContainer({Isg1Chunk("NORMAL"), code});
    const std::vector<uint8_t> none = MakeContainer({code});
    const D3D11InputSignature* fromBoth = cache.RegisterSignature(both.data(), both.size());
    const D3D11InputSignature* fromNewer = cache.RegisterSignature(newer.data(), newer.size());
    const D3D11InputSignature* fromOlder = cache.RegisterSignature(older.data(), older.size());
    ASSERT_NE(fromBoth, nullptr);
    // The two containers differ in their code, yet give one pointer: signatures are told apart by
    // the signature chunk alone.
    EXPECT_EQ(fromBoth, fromNewer);
    ASSERT_NE(fromOlder, nullptr);
    EXPECT_NE(fromOlder, fromBoth);
    // A container without an input signature gives null rather than an empty signature.
    EXPECT_EQ(cache.RegisterSignature(none.data(), none.size()), nullptr);
    // The stored signatures are whole containers the runtime accepts.
    auto* declaration = device->GetInputLayoutCache().GetDeclaration(PositionColorLayout());
    VertexChannelLayout withNormal = PositionColorLayout();
    // The normal follows the four colour bytes at 12 + 4 = 16, and the tangent follows its three
    // floats at 16 + 12 = 28.
    withNormal.channels[kVertexChannelNormal] = {0, 16, kVertexFormatFloat32, 3};
    withNormal.channels[kVertexChannelTangent] = {0, 28, kVertexFormatFloat32, 4};
    auto* full = device->GetInputLayoutCache().GetDeclaration(withNormal);
    EXPECT_NE(full->GetInputLayout(fromOlder, false, 0), nullptr);
    EXPECT_NE(full->GetInputLayout(fromBoth, false, 0), nullptr);
    // Without a signature creation fails; the null layout is kept.
    const size_t before = LayoutCreations();
    EXPECT_EQ(declaration->GetInputLayout(nullptr, false, 0), nullptr);
    EXPECT_EQ(declaration->GetInputLayout(nullptr, false, 0), nullptr);
    // The second request must not go back to the runtime. The null result takes up a cache entry
    // like any other, hence the count of one below.
    EXPECT_EQ(LayoutCreations(), before + 1);
    EXPECT_EQ(declaration->GetLayoutCount(), 1u);
}

TEST_F(D3D11InputLayoutTest, EveryChannelHasAnElement)
{
    auto* declaration = device->GetInputLayoutCache().GetDeclaration(PositionColorLayout());
    const D3D11_INPUT_ELEMENT_DESC* elements = declaration->GetElements();
    // The index is the channel number. Channels 3 to 6 share one semantic name.
    const char* names[8] = {"POSITION", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD", "TEXCOORD", "TEXCOORD", "TANGENT"};
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(elements[i].semanticName, names[i]);
        EXPECT_EQ(elements[i].inputSlotClass, D3D11_INPUT_PER_VERTEX_DATA);
        // Format 6 is three 32-bit floats and 28 is four normalised bytes, as in the DXGI_FORMAT
        // enumeration.
        if (i == kVertexChannelPosition)
            EXPECT_EQ(elements[i].format, 6u);
        else if (i == kVertexChannelColor)
        {
            EXPECT_EQ(elements[i].format, 28u);
            EXPECT_EQ(elements[i].alignedByteOffset, 12u);
        }
        else
        {
            // Absent channels get a harmless stand-by element, four normalised bytes at offset 0,
            // so a shader that reads one still finds its semantic.
            EXPECT_EQ(elements[i].format, 28u);
            EXPECT_EQ(elements[i].alignedByteOffset, 0u);
        }
    }
    const std::vector<uint8_t> data = MakeProgramData(AssembleProgram(kPositionColorVertexProgram));
    D3D11VertexProgram program(16, data.data(), data.size());
    ID3D11InputLayout* layout = declaration->GetInputLayout(program.GetInputSignature(), false, 0);
    std::vector<D3D11_INPUT_ELEMENT_DESC> passed;
    std::vector<std::string> passedNames;
    ASSERT_TRUE(FakeD3D11GetInputLayout(layout, passed, passedNames));
    // The runtime receives the elements of all eight channels, although the layout supplies only
    // position and colour.
    EXPECT_EQ(passed.size(), 8u);
}

TEST_F(D3D11InputLayoutTest, ElementFormatsByValueTypeAndDimension)
{
    struct Case
    {
        uint32_t type, dimension;
        DXGI_FORMAT format;
    };
    // Each row is value type, dimension and expected format. Type 0 has a format for one to four
    // floats, type 1 only for two or four halves, and types 2 and 3 use a four-byte format even
    // for fewer components. Pairs without a match, such as five floats or the types 4 and 9, give
    // 0, the unknown format.
    const Case cases[] = {
        {0, 1, 41}, {0, 2, 16}, {0, 3, 6}, {0, 4, 2}, {0, 5, 0}, {1, 2, 34}, {1, 4, 10}, {1, 1, 0},
        {1, 3, 0},  {2, 1, 28}, {2, 4, 28}, {3, 2, 31}, {3, 4, 31}, {4, 4, 0}, {9, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetD3D11ElementFormat(c.type, c.dimension), c.format) << c.type << " x " << c.dimension;
}

TEST_F(D3D11InputLayoutTest, SkinVariantsAreSeparateLayoutsMadeOnce)
{
    const std::vector<uint8_t> data = MakeProgramData(AssembleProgram(kPositionColorVertexProgram));
    D3D11VertexProgram program(16, data.data(), data.size());
    auto* declaration = device->GetInputLayoutCache().GetDeclaration(PositionColorLayout());
    struct Case
    {
        uint32_t bones;
        size_t elements;
    };
    std::vector<ID3D11InputLayout*> made;
    // The eight channel elements come first. Four or two bones add two more, which makes 10, and a
    // single bone adds one, which makes 9. BLENDINDICES is last in each case.
    for (const Case& c : {Case{4, 10}, Case{2, 10}, Case{1, 9}})
    {
        SCOPED_TRACE(c.bones);
        ID3D11InputLayout* layout = declaration->GetInputLayout(program.GetInputSignature(), true, c.bones);
        ASSERT_NE(layout, nullptr);
        std::vector<D3D11_INPUT_ELEMENT_DESC> passed;
        std::vector<std::string> names;
        ASSERT_TRUE(FakeD3D11GetInputLayout(layout, passed, names));
        EXPECT_EQ(passed.size(), c.elements);
        EXPECT_EQ(names.back(), "BLENDINDICES");
        // Four and two bones give equally many elements but must still be separate layouts, so the
        // cache key needs the bone count itself and not the element count.
        EXPECT_EQ(std::find(made.begin(), made.end(), layout), made.end());
        made.push_back(layout);
    }
    // Without the flag the bone count does not matter.
    ID3D11InputLayout* plain = declaration->GetInputLayout(program.GetInputSignature(), false, 4);
    EXPECT_EQ(declaration->GetInputLayout(program.GetInputSignature(), false, 2), plain);

    // A failed creation is kept too.
    FakeD3D11GetScript().failingCalls.insert("CreateInputLayout");
    const size_t before = LayoutCreations();
    // Three bones have not been asked for yet, so this request really reaches the failing call
    // instead of finding a cached layout.
    EXPECT_EQ(declaration->GetInputLayout(program.GetInputSignature(), true, 3), nullptr);
    FakeD3D11GetScript().failingCalls.clear();
    // The runtime would succeed now, but the null stored a moment ago is returned, and the
    // creation count rises by one only. A failure is final for that combination.
    EXPECT_EQ(declaration->GetInputLayout(program.GetInputSignature(), true, 3), nullptr);
    EXPECT_EQ(LayoutCreations(), before + 1);
}

TEST_F(D3D11InputLayoutTest, SkinningLayoutUsesTheSingleStreamFormatOfTheMask)
{
    const std::vector<uint8_t> bytecode = AssembleProgram(kPositionColorVertexProgram);
    // One bit per channel number; the mask says which channels the single stream holds.
    const uint32_t mask = 1u << kVertexChannelPosition | 1u << kVertexChannelColor;
    // Takes bytecode instead of a registered signature, so no program object is needed.
    ID3D11InputLayout* layout = GetD3D11SkinningInputLayout(device->GetInputLayoutCache(), mask, bytecode.data(),
                                                           bytecode.size(), true, 4);
    ASSERT_NE(layout, nullptr);
    std::vector<D3D11_INPUT_ELEMENT_DESC> passed;
    std::vector<std::string> names;
    ASSERT_TRUE(FakeD3D11GetInputLayout(layout, passed, names));
    // Eight channel elements and two for four-bone skinning, with the same offsets as the
    // hand-written layout: position at 0, colour straight after its 12 bytes.
    ASSERT_EQ(passed.size(), 10u);
    EXPECT_EQ(passed[kVertexChannelPosition].alignedByteOffset, 0u);
    EXPECT_EQ(passed[kVertexChannelPosition].format, 6u);
    EXPECT_EQ(passed[kVertexChannelColor].alignedByteOffset, 12u);
    EXPECT_EQ(passed[kVertexChannelColor].format, 28u);
    EXPECT_EQ(GetD3D11SkinningInputLayout(device->GetInputLayoutCache(), mask, bytecode.data(), bytecode.size(),
                                          true, 4),
              layout);
}

TEST_F(D3D11InputLayoutTest, ALayoutMissingAnInputIsRefusedByTheRuntime)
{
    // Absent channels still have elements, so only a semantic that no
    // element carries makes creation fail.
    const std::vector<uint8_t> bytecode =
        AssembleProgram("vs_4_0\ninput v0 BINORMAL\noutput o0 SV_Position\nmov o0, v0\nret\n");
    // Registering succeeds because it only stores the signature; the mismatch comes to light when
    // a layout is made from it.
    const D3D11InputSignature* signature =
        device->GetInputLayoutCache().RegisterSignature(bytecode.data(), bytecode.size());
    ASSERT_NE(signature, nullptr);
    auto* declaration = device->GetInputLayoutCache().GetDeclaration(PositionColorLayout());
    EXPECT_EQ(declaration->GetInputLayout(signature, false, 0), nullptr);
}

} // namespace
