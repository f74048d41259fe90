/*
 * Checks how shader data is stored, read back and used: render states, program variants, whole
 * shaders, the choice of platform and the decompression of program data. Most tests fill a
 * structure in memory, write it through a transfer pass and compare the bytes with a list built by
 * hand, or read them back and compare fields. Byte order, field order and padding are therefore
 * part of what is fixed here. Property ids, tags and keywords live in registries, so the fixture
 * sets the shader classes up before each test and shuts the object system down after it.
 */
#include "ShaderFileFixture.h"

#include "../../support/LogCapture.h"
#include "app/FatalError.h"
#include "gfx/device/GraphicsCaps.h"
#include "object/serialize/ObjectStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Owns the shaders that a test creates through Make. Objects created in other ways, such as the
// two state objects further down, have to be destroyed by the test itself.
class StoredShaderTest : public ::testing::Test
{
protected:
    void SetUp() override { SetUpShaderClasses(); }
    void TearDown() override
    {
        // The shaders go first, while the object system they belong to still runs. Clearing the
        // main device also keeps a device set by one test from reaching the next.
        for (Shader* shader : made)
            DestroySceneObject(shader);
        SetMainGraphicsDevice(nullptr);
        ShutdownObjectSystem();
    }
    Shader* Make()
    {
        // The pointer is kept in the list so that TearDown destroys the shader. A test must not
        // destroy it too, or it would be destroyed twice.
        made.push_back(MakeShader());
        return made.back();
    }
    std::vector<Shader*> made;
};

// Expected stored bytes, put together field by field.
struct Bytes
{
    std::vector<uint8_t> data;
    // Appends the value's memory as it stands, in the host's byte order and with no alignment. The
    // width comes from T, which is why callers cast so often: Put(int8_t(3)) adds one byte,
    // Put(int32_t(3)) adds four. Returning the object allows the calls to be chained in stored
    // order.
    template <class T> Bytes& Put(T value)
    {
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
        data.insert(data.end(), raw, raw + sizeof(T));
        return *this;
    }
    Bytes& Pad()
    {
        // Fills with zeros up to the next multiple of four, counted from the start of the whole
        // buffer. Five bytes grow to eight, while eight stay eight.
        while (data.size() % 4)
            data.push_back(0);
        return *this;
    }
    // A text is a 32-bit length, the characters without a terminator, then padding. "Queue" takes
    // 4 + 5 = 9 bytes and is padded to 12, while "Main" takes exactly 8. The length counts the
    // characters only, not the padding.
    Bytes& Text(const std::string& text)
    {
        Put(uint32_t(text.size()));
        data.insert(data.end(), text.begin(), text.end());
        return Pad();
    }
    // A state value is stored as its float followed by the property's name as text, not by its id.
    // A value without a property (-1 in memory) still stores the text kShaderPropertyNoneText, so
    // the default argument covers the usual case.
    Bytes& Value(float value, const std::string& property = kShaderPropertyNoneText)
    {
        Put(value);
        return Text(property);
    }
};

// Turns a property id back into its text, so that checks compare names and do not depend on which
// number the registry handed out.
std::string Name(int32_t id)
{
    return ShaderPropertyName::GetName(id);
}

// ---- render state ----

TEST_F(StoredShaderTest, RenderStateDefaultsAreZeroWithoutPropertyExceptFactorsAndMask)
{
    StoredRenderState state;
    for (const StoredBlendTarget& target : state.blendTargets)
    {
        // The order is that of Values(), which is also the stored order. Entries 0 and 2 are
        // factors and start at one, and the last is the write mask, which starts with all channels
        // on. The rest start at zero.
        const float expected[7] = {kStateFactorOne, 0, kStateFactorOne, 0, 0, 0, kStateWriteMaskAll};
        for (int i = 0; i < 7; ++i)
        {
            // The cast is needed because the loop holds a const reference while Values() is called
            // on a mutable target. Nothing is changed through it.
            EXPECT_EQ(const_cast<StoredBlendTarget&>(target).Values()[i].value, expected[i]) << i;
            EXPECT_EQ(const_cast<StoredBlendTarget&>(target).Values()[i].property, -1) << i;
        }
    }
    // A sample from each group of fields: plain values, members of two stencil groups and a
    // component of the vector.
    for (const StoredStateValue* value : {&state.depthCompare, &state.depthWrite, &state.cullMode, &state.slopeBias,
                                          &state.depthBias, &state.alphaToCoverage, &state.stencilGeneric.compare,
                                          &state.stencilBack.stencilOpA, &state.stencilRef, &state.valueL,
                                          &state.stateVector.components[3]})
    {
        EXPECT_EQ(value->value, 0.0f);
        EXPECT_EQ(value->property, -1);
    }
    EXPECT_EQ(state.stateVector.property, -1);
    EXPECT_TRUE(state.tags.empty());
    EXPECT_FALSE(state.separateBlendTargets);
    EXPECT_FALSE(state.defaultModeFlag);
}

TEST_F(StoredShaderTest, RenderStateStoresItsFieldsInOrderAndKeepsThemThroughReading)
{
    // The fields get distinct values so that two swapped fields change the bytes. Blend target t,
    // value i holds 100 + 10t + i: target 2 starts at 120 and target 7 ends at 176.
    StoredRenderState state;
    state.name = "Main";
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 7; ++i)
            state.blendTargets[t].Values()[i].value = float(100 + t * 10 + i);
    // A property keeps its constant; out-of-range constants stay as they are.
    state.blendTargets[2].srcColorFactor.property = GetShaderPropertyId("_SrcBlend");
    state.separateBlendTargets = true;
    // Negative and oversized numbers such as -7.5, 99 and 300 must come back unchanged, as the
    // transfer neither clamps nor rounds them.
    state.depthCompare = {-7.5f, -1};
    state.depthWrite = {1.0f, GetShaderPropertyId("_ZWrite")};
    state.cullMode.value = 99.0f;
    state.slopeBias.value = 4;
    state.depthBias.value = 5;
    state.alphaToCoverage.value = 6;
    state.stencilGeneric.compare.value = 20;
    state.stencilFront.stencilOpB.value = 21;
    state.stencilBack.stencilOpC.value = 22;
    state.stencilReadMask.value = 300;
    state.stencilWriteMask.value = 31;
    state.stencilRef = {2, GetShaderPropertyId("_Ref")};
    state.valueJ.value = 40;
    state.valueK.value = 41;
    state.valueL.value = 42;
    state.stateVector.components[1].value = 50;
    // The vector has one property for all four components, besides the property that each
    // component has of its own.
    state.stateVector.property = GetShaderPropertyId("_Vec");
    state.int1 = 60;
    state.variantBaseValue = 61;
    state.tags.emplace(ShaderTagRegistry::Intern("Queue"), ShaderTagRegistry::Intern("Geometry"));
    state.lod = 62;
    state.defaultModeFlag = true;

    // The stored order is written out by hand here instead of being taken from the code under
    // test. A field moved, added or dropped in the transfer shows up as a difference in the bytes.
    Bytes expected;
    expected.Text("Main");
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 7; ++i)
            expected.Value(float(100 + t * 10 + i), t == 2 && i == 0 ? "_SrcBlend" : kShaderPropertyNoneText);
    // A flag takes one byte and is then padded, so the float after it starts on a multiple of
    // four.
    expected.Put(uint8_t(1)).Pad();
    expected.Value(-7.5f).Value(1, "_ZWrite").Value(99).Value(4).Value(5).Value(6);
    // Each of the three stencil groups stores four values in the order of Values(). Only one value
    // in each was set above (20, 21 and 22), and the others are written as they stand by default.
    for (const StoredStencilOp* op : {&state.stencilGeneric, &state.stencilFront, &state.stencilBack})
        for (int i = 0; i < 4; ++i)
            expected.Value(const_cast<StoredStencilOp*>(op)->Values()[i].value);
    expected.Value(300).Value(31).Value(2, "_Ref").Value(40).Value(41).Value(42);
    // The four components each carry the none text, and the vector's own property follows them
    // once.
    expected.Value(0).Value(50).Value(0).Value(0).Text("_Vec");
    expected.Put(int32_t(60)).Put(int32_t(61));
    // A tag map is a count followed by key and value as texts. The interned ids are not stored,
    // since they need not be the same in another run.
    expected.Put(uint32_t(1)).Text("Queue").Text("Geometry");
    expected.Put(int32_t(62)).Put(uint8_t(1)).Pad();

    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { TransferStoredRenderState(w, state, "s"); });
    EXPECT_EQ(bytes, expected.data);

    // Reads into a fresh state, so each matching value must have come from the bytes. Properties
    // are compared by name, and target 3 shows that the none text turns back into -1.
    StoredRenderState read;
    ReadWith(bytes, [&](auto& r) { TransferStoredRenderState(r, read, "s"); });
    EXPECT_EQ(read.blendTargets[2].srcColorFactor.value, 120.0f);
    EXPECT_EQ(Name(read.blendTargets[2].srcColorFactor.property), "_SrcBlend");
    EXPECT_EQ(read.blendTargets[3].srcColorFactor.property, -1);
    EXPECT_EQ(read.depthCompare.value, -7.5f);
    EXPECT_EQ(read.cullMode.value, 99.0f);
    EXPECT_EQ(read.stencilReadMask.value, 300.0f);
    EXPECT_EQ(Name(read.stencilRef.property), "_Ref");
    EXPECT_EQ(Name(read.stateVector.property), "_Vec");
    EXPECT_TRUE(read.separateBlendTargets);
    EXPECT_EQ(read.tags, state.tags);
    // And the read state writes the same bytes again.
    EXPECT_EQ(WriteWith([&](auto& w) { TransferStoredRenderState(w, read, "s"); }), bytes);
}

// The first stored form: one target's values directly in the state.
class FirstFormState : public SceneObject
{
    GANNET_CLASS(FirstFormState, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // Writes the older layout under the type name of the current render state, with version 1. The
    // same function also describes the layout when the tree is built, so the bytes and the tree
    // agree. If BeginComposite returns false, nothing inside is transferred and EndComposite is
    // not called.
    template <class Pass> void Transfer(Pass& pass)
    {
        if (!pass.BeginComposite("m_State", kStoredRenderStateType, this, 0))
            return;
        pass.SetVersion(1);
        TransferString(pass, name, "m_Name");
        // The seven blend values sit directly in the state here, without a target of their own
        // around them and without a flag for separate targets.
        TransferStoredBlendValues(pass, target);
        TransferStoredStateValue(pass, depthCompare, "zTest");
        pass.EndComposite();
    }
    String name{"Old"};
    StoredBlendTarget target;
    StoredStateValue depthCompare{4.0f};
};
GANNET_DEFINE_TRANSFER_ENTRIES(FirstFormState)

class CurrentFormState : public SceneObject
{
    GANNET_CLASS(CurrentFormState, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // Stores the state under the same field name, "m_State", as the old class does. Reading by
    // name relies on this to find the old data.
    template <class Pass> void Transfer(Pass& pass) { TransferStoredRenderState(pass, state, "m_State"); }
    StoredRenderState state;
};
GANNET_DEFINE_TRANSFER_ENTRIES(CurrentFormState)

TEST_F(StoredShaderTest, FirstFormRenderStateFillsTargetZeroAndClearsTheSeparateFlag)
{
    // Runs the class set-up again, this time with a callback that registers the two test classes.
    // Both must be registered before objects of them can be created below.
    SetUpShaderClasses(
        []
        {
            RegisterClass<FirstFormState>({401, "FirstFormState"});
            RegisterClass<CurrentFormState>({402, "CurrentFormState"});
        });
    auto* old = static_cast<FirstFormState*>(
        CreateObjectOfType(FirstFormState::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    for (int i = 0; i < 7; ++i)
        old->target.Values()[i].value = float(10 + i);
    // One property is set as well, to show that reading the old form carries the property over and
    // not just the number.
    old->target.writeMask.property = GetShaderPropertyId("_Mask");
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *old, 0));
    LayoutTree tree(MemoryCategory::Default);
    // The tree describes the old object's fields, and the reader matches these by name against the
    // current class. Without it the bytes could not be interpreted, as the two layouts differ.
    BuildLayoutTree(*old, tree, 0);

    auto* current = static_cast<CurrentFormState*>(
        CreateObjectOfType(CurrentFormState::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // Set to true beforehand, so that the later check for false proves that reading the old form
    // clears the flag and does not merely leave a default alone.
    current->state.separateBlendTargets = true;
    EXPECT_TRUE(ReadObjectByName(*current, tree, bytes));

    const StoredRenderState& state = current->state;
    EXPECT_EQ(std::string(state.name.c_str()), "Old");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(const_cast<StoredRenderState&>(state).blendTargets[0].Values()[i].value, float(10 + i));
    EXPECT_EQ(Name(state.blendTargets[0].writeMask.property), "_Mask");
    // The old form holds values for one target only. Targets 1 to 7 must keep their defaults and
    // not receive copies of target 0.
    for (int t = 1; t < 8; ++t)
    {
        EXPECT_EQ(state.blendTargets[t].srcColorFactor.value, kStateFactorOne);
        EXPECT_EQ(state.blendTargets[t].writeMask.value, kStateWriteMaskAll);
    }
    EXPECT_FALSE(state.separateBlendTargets);
    EXPECT_EQ(state.depthCompare.value, 4.0f);
    // Both objects were created without Make, so TearDown does not know them.
    DestroySceneObject(old);
    DestroySceneObject(current);
}

// ---- program variants ----

TEST_F(StoredShaderTest, NewProgramVariantHasItsDefaultsAndReservedRoom)
{
    StoredProgramVariant variant;
    EXPECT_EQ(variant.apiKind, 3);
    EXPECT_EQ(variant.programType, 0);
    EXPECT_EQ(variant.blobIndex, 0xFFFFFFFFu);
    EXPECT_EQ(variant.keywords.Count(), 0);
    // Only room is reserved. The lists are still empty, as the zero counts in the bytes below
    // show.
    EXPECT_GE(variant.vectorParams.capacity(), 8u);
    EXPECT_GE(variant.matrixParams.capacity(), 4u);
    EXPECT_GE(variant.textureParams.capacity(), 4u);
    // Every list empty: counts of 0 after the fixed fields.
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { TransferStoredProgramVariant(w, variant, "v"); });
    Bytes expected;
    // In order: the blob index, the number of channel bindings, the channel flags and the number
    // of keyword indices. With the two padded bytes and the seven list counts that follow, an
    // empty variant takes 16 + 4 + 28 = 48 bytes.
    expected.Put(uint32_t(0xFFFFFFFF)).Put(uint32_t(0)).Put(uint32_t(0)).Put(uint32_t(0));
    expected.Put(int8_t(3)).Put(int8_t(0)).Pad();
    for (int i = 0; i < 7; ++i)
        expected.Put(uint32_t(0));
    EXPECT_EQ(bytes, expected.data);
}

TEST_F(StoredShaderTest, ProgramVariantStoresBytesPackedAndListsInStoredOrder)
{
    StoredProgramVariant variant;
    variant.blobIndex = 7;
    variant.channelBindings.bindings.PushBack({1, -1});
    variant.channelBindings.channelFlags = 0x12;
    for (uint16_t k : {5, 6, 9})
        variant.keywordIndices.PushBack(k);
    // Does not fit a signed byte. Stored as one byte it becomes 200 - 256 = -56, which is what the
    // checks below expect after reading.
    variant.apiKind = 200;
    variant.programType = 5;
    StoredVectorParam vector;
    vector.nameIndex = 1;
    vector.index = 2;
    vector.arraySize = 3;
    vector.type = -2;
    vector.dimension = 4;
    variant.vectorParams.push_back(vector);
    StoredTextureParam texture;
    texture.nameIndex = 8;
    texture.index = 9;
    texture.samplerIndex = 10;
    // Only the low byte is stored, so 300 becomes 300 - 256 = 44.
    texture.dimension = 300;
    variant.textureParams.push_back(texture);
    StoredConstantBuffer buffer;
    buffer.nameIndex = 11;
    StoredMatrixParam matrix;
    matrix.nameIndex = 12;
    matrix.rowCount = 4;
    buffer.matrixParams.push_back(matrix);
    buffer.vectorParams.push_back(vector);
    buffer.size = 64;
    variant.constantBuffers.push_back(buffer);
    StoredIndexedParam indexed;
    indexed.nameIndex = 13;
    indexed.index = 14;
    variant.indexedParams.push_back(indexed);
    StoredBufferParam uav;
    uav.nameIndex = 15;
    uav.bufferValue = 16;
    variant.bufferParams.push_back(uav);

    // The type is wider in memory than in the file, so it is cast to one byte. This helper is used
    // twice, because a vector has the same stored form in the variant's own list and inside a
    // constant buffer.
    const auto vectorBytes = [](Bytes& b, const StoredVectorParam& v)
    { b.Put(v.nameIndex).Put(v.index).Put(v.arraySize).Put(int8_t(v.type)).Put(v.dimension).Pad(); };
    Bytes expected;
    // Each channel binding is two signed bytes. The list is padded at its end, before the 32-bit
    // flags.
    expected.Put(uint32_t(7)).Put(uint32_t(1)).Put(int8_t(1)).Put(int8_t(-1)).Pad().Put(uint32_t(0x12));
    // Three 16-bit indices, then the two bytes at once, then the padding.
    expected.Put(uint32_t(3)).Put(uint16_t(5)).Put(uint16_t(6)).Put(uint16_t(9)).Put(int8_t(-56)).Put(int8_t(5));
    // Guards the hand-made bytes themselves: the three indices take 6 bytes and the two single
    // bytes bring them to 8, so no padding is due. The size here is 28.
    EXPECT_EQ(expected.data.size() % 4, 0u);
    expected.Put(uint32_t(1));
    vectorBytes(expected, vector);
    // The matrix list is empty but still stores its count. Leaving out an empty list would shift
    // what follows.
    expected.Put(uint32_t(0));
    expected.Put(uint32_t(1)).Put(int32_t(8)).Put(int32_t(9)).Put(int32_t(10)).Put(int8_t(44)).Pad();
    expected.Put(uint32_t(1)).Put(int32_t(13)).Put(int32_t(14));
    // A constant buffer: its matrices before its vectors.
    expected.Put(uint32_t(1)).Put(int32_t(11)).Put(uint32_t(1));
    expected.Put(int32_t(12)).Put(int32_t(0)).Put(int32_t(0)).Put(int8_t(0)).Put(int8_t(4)).Pad();
    expected.Put(uint32_t(1));
    vectorBytes(expected, vector);
    expected.Put(int32_t(64));
    expected.Put(uint32_t(0));
    // The buffer parameters come last.
    expected.Put(uint32_t(1)).Put(int32_t(15)).Put(int32_t(0)).Put(int32_t(16));

    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { TransferStoredProgramVariant(w, variant, "v"); });
    EXPECT_EQ(bytes, expected.data);

    StoredProgramVariant read;
    // Takes the other byte order through both directions: the mirrored writer stores swapped
    // values and the swapping reader turns them back. The 16-bit keyword indices and the single
    // bytes next to them are the delicate part, as each has to be swapped by its own width.
    ReadWith<SwappedBinaryReader>(WriteWith<MirroredWriter>([&](auto& w)
                                                            { TransferStoredProgramVariant(w, variant, "v"); }),
                                  [&](auto& r) { TransferStoredProgramVariant(r, read, "v"); }, kTransferSwapBytes);
    EXPECT_EQ(read.apiKind, -56) << "the low byte, sign-extended";
    EXPECT_EQ(read.programType, 5);
    EXPECT_EQ(read.textureParams[0].dimension, 44);
    EXPECT_EQ(read.vectorParams[0].type, -2);
    ASSERT_EQ(read.channelBindings.bindings.size(), 1u);
    EXPECT_EQ(read.channelBindings.bindings[0].target, -1);
    ASSERT_EQ(read.keywordIndices.size(), 3u);
    EXPECT_EQ(read.keywordIndices[2], 9);
    ASSERT_EQ(read.constantBuffers.size(), 1u);
    EXPECT_EQ(read.constantBuffers[0].matrixParams[0].rowCount, 4);
    EXPECT_EQ(read.constantBuffers[0].size, 64);
    EXPECT_EQ(read.bufferParams[0].bufferValue, 16);
}

// ---- name packing ----

StoredVectorParam Vector(const char* name)
{
    // Sets the name alone. The name index keeps its default of -1 until packing assigns one.
    StoredVectorParam param;
    param.name = name;
    return param;
}

TEST_F(StoredShaderTest, PackingSharesOneIndexPerNameAcrossKindsAndKeywords)
{
    StoredPass pass;
    // Bit k of the mask enables the program list of kind k. Bits 1 and 2 are set, so the list of
    // kind 3 filled below must be skipped.
    pass.programMask = (1u << 1) | (1u << 2);
    StoredProgramVariant first;
    first.vectorParams.push_back(Vector("_Color"));
    // The same text serves as a parameter name and as a keyword, to show that both end up with one
    // index.
    first.vectorParams.push_back(Vector("FOG_ON"));
    first.keywords.Enable(GetKeywordIndex("FOG_ON"));
    first.keywords.Enable(GetKeywordIndex("A_SHADOWS"));
    pass.programs[1].push_back(first);
    StoredProgramVariant second;
    StoredTextureParam texture;
    texture.name = "_MainTex";
    second.textureParams.push_back(texture);
    StoredConstantBuffer buffer;
    buffer.name = "Globals";
    buffer.vectorParams.push_back(Vector("_Color"));
    second.constantBuffers.push_back(buffer);
    // A leftover index in a variant without keywords. Packing has to rebuild the list and not
    // append to it, so this entry must be gone afterwards.
    second.keywordIndices.PushBack(77);
    pass.programs[2].push_back(second);
    // A kind without its mask bit is left alone.
    StoredProgramVariant ignored;
    ignored.vectorParams.push_back(Vector("_Hidden"));
    pass.programs[3].push_back(ignored);

    PackProgramVariantNames(pass);
    const PassNameTable::Map& map = pass.nameTable.GetMap();
    const auto indexOf = [&](const char* text) { return map.at(String(text)); };
    // Indices go up in the order in which names are first met, and the repeated "_Color" in the
    // constant buffer reuses 0. "Globals" gets 3 although the first variant has a keyword not seen
    // before, A_SHADOWS, so the parameters of all enabled variants are numbered before any
    // keyword.
    EXPECT_EQ(indexOf("_Color"), 0);
    EXPECT_EQ(indexOf("FOG_ON"), 1);
    EXPECT_EQ(indexOf("_MainTex"), 2);
    EXPECT_EQ(indexOf("Globals"), 3);
    EXPECT_EQ(map.count(String("_Hidden")), 0u);
    EXPECT_EQ(pass.programs[2][0].constantBuffers[0].vectorParams[0].nameIndex, 0);
    EXPECT_EQ(pass.programs[3][0].vectorParams[0].nameIndex, -1);
    // Keyword names follow in ascending bit order and share the parameters' indices.
    const DynamicArray<uint16_t>& keywords = pass.programs[1][0].keywordIndices;
    ASSERT_EQ(keywords.size(), 2u);
    // Which keyword comes first depends on the registry's numbering, so the test works out the
    // order instead of assuming it.
    const bool fogFirst = GetKeywordIndex("FOG_ON") < GetKeywordIndex("A_SHADOWS");
    EXPECT_EQ(keywords[fogFirst ? 0 : 1], 1);
    EXPECT_EQ(keywords[fogFirst ? 1 : 0], indexOf("A_SHADOWS"));
    EXPECT_EQ(pass.programs[2][0].keywordIndices.size(), 0u) << "no keyword bits, no indices";

    // Unpacking restores names and bits; unknown indices are skipped.
    pass.programs[1][0].vectorParams[0].name = "";
    // Clears the bits and the first name so that unpacking has to restore them from the indices.
    // The index 999 is in no table: as a keyword it must add no bit, and as a parameter index it
    // must leave the name "kept" untouched.
    pass.programs[1][0].keywords.Clear();
    pass.programs[1][0].keywordIndices.PushBack(999);
    pass.programs[1][0].vectorParams[1].nameIndex = 999;
    pass.programs[1][0].vectorParams[1].name = "kept";
    UnpackProgramVariantNames(pass);
    EXPECT_EQ(std::string(pass.programs[1][0].vectorParams[0].name.c_str()), "_Color");
    EXPECT_EQ(std::string(pass.programs[1][0].vectorParams[1].name.c_str()), "kept");
    EXPECT_EQ(pass.programs[1][0].keywords, first.keywords);
    EXPECT_EQ(pass.programs[1][0].keywordIndices.size(), 3u) << "the indices stay as read";
}

// A shader with one pass whose variants use keywords, as stored bytes.
std::vector<uint8_t> WriteKeywordShader()
{
    ShaderFile file;
    StoredSubShader subShader;
    StoredPass pass;
    pass.programMask = 1u << 1;
    // Covers two keywords, none at all, and a pair that shares FOG_OFF with the first variant.
    for (const char* keywords : {"LIGHT_ON FOG_OFF", "", "FOG_OFF SHADOWS_SOFT"})
    {
        StoredProgramVariant variant;
        KeywordSet::Parse(keywords, variant.keywords);
        variant.vectorParams.push_back(Vector("_Color"));
        pass.programs[1].push_back(variant);
    }
    subShader.passes.push_back(pass);
    file.parsed.subShaders.push_back(subShader);
    return file.Write();
}

TEST_F(StoredShaderTest, KeywordsSurviveWritingAndReadingWhenIndicesDifferBetweenRuns)
{
    // The bytes are made with this process's keyword numbering. EXPECT_EXIT runs its block in a
    // child process, so replacing the registry there does not disturb this one. The child asks for
    // other keywords first, which gives SHADOWS_SOFT and the rest new numbers, and it reports
    // through its exit code because a failed check in the child would not reach the parent.
    const std::vector<uint8_t> bytes = WriteKeywordShader();
    // Another run: a fresh registry that hands out other indices first.
    EXPECT_EXIT(
        {
            CleanupKeywordRegistry();
            InitKeywordRegistry();
            for (const char* other : {"OTHER_A", "OTHER_B", "SHADOWS_SOFT", "OTHER_C"})
                GetKeywordIndex(other);
            Shader* shader = MakeShader();
            ReadShader(*shader, bytes);
            const auto& variants = shader->GetParsedForm()->subShaders.at(0).passes.at(0).programs[1];
            String names[3];
            for (size_t i = 0; i < 3; ++i)
                variants.at(i).keywords.ToString(names[i]);
            const bool same = names[0] == "FOG_OFF LIGHT_ON" && names[1] == "" &&
                              names[2] == "FOG_OFF SHADOWS_SOFT" &&
                              std::string(variants[2].vectorParams.at(0).name.c_str()) == "_Color";
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- the shader ----

ShaderFile MakeFullShaderFile()
{
    // Builds a shader file with a value in nearly every kind of field, so that a field lost on one
    // reading path is noticed. ExpectFullShader holds the matching checks, and the two have to be
    // changed together.
    ShaderFile file;
    file.name = "Hidden/Full";
    StoredProperty property;
    property.name = "_Color";
    property.description = "Tint";
    property.attributes.push_back(String("HDR"));
    property.kind = 1;
    property.flags = 0x20;
    property.defaultValue[2] = 0.5f;
    property.textureDefault.name = "white";
    property.textureDefault.dimension = 2;
    file.parsed.properties.push_back(property);
    StoredSubShader subShader;
    subShader.lod = 300;
    subShader.tags.emplace(ShaderTagRegistry::Intern("RenderType"), ShaderTagRegistry::Intern("Opaque"));
    StoredPass pass;
    pass.kind = 2;
    pass.state.name = "FORWARD";
    pass.state.cullMode = {1, GetShaderPropertyId("_Cull")};
    pass.programMask = (1u << 0) | (1u << 1);
    StoredProgramVariant variant;
    variant.blobIndex = 1;
    variant.vectorParams.push_back(Vector("_Color"));
    KeywordSet::Parse("FULL_ON", variant.keywords);
    pass.programs[1].push_back(variant);
    // The mask enables kind 0 and the list is filled, yet the reader is expected to find it empty,
    // since that list is not part of the stored form.
    pass.programs[0].push_back(variant);
    pass.passFlag = true;
    pass.useName = "Other/PASS";
    pass.passName = "GRAB";
    pass.grabTextureName = "_GrabTex";
    // Added in the reverse of alphabetical order, which lets a later test show that tags are
    // written sorted by key.
    pass.tags.emplace(ShaderTagRegistry::Intern("Zeta"), ShaderTagRegistry::Intern("z"));
    pass.tags.emplace(ShaderTagRegistry::Intern("Alpha"), ShaderTagRegistry::Intern("a"));
    subShader.passes.push_back(pass);
    file.parsed.subShaders.push_back(subShader);
    file.parsed.name = "Hidden/Full";
    file.parsed.secondName = "Editor";
    file.parsed.fallbackName = "Diffuse";
    file.parsed.dependencies.push_back({String("Base"), String("Other")});
    file.parsed.quietWhenUnsupported = true;
    file.dependencies = {11, 13};
    file.authoritative = true;
    // The blob has two entries. Entry 1, with the bytes 4 to 7, is the one the checks fetch.
    file.AddPlatform(kShaderPlatformOpenGL, MakeProgramBlob({{1, 2, 3}, {4, 5, 6, 7}}));
    return file;
}

// Shared by the reading paths, with the path's name added to failure messages. A failed ASSERT
// leaves only this function, so the calling test goes on with its next path.
void ExpectFullShader(Shader& shader, const char* pass)
{
    SCOPED_TRACE(pass);
    EXPECT_STREQ(shader.GetName(), "Hidden/Full");
    const StoredShader& parsed = *shader.GetParsedForm();
    ASSERT_EQ(parsed.properties.size(), 1u);
    EXPECT_EQ(std::string(parsed.properties[0].attributes.at(0).c_str()), "HDR");
    EXPECT_EQ(parsed.properties[0].flags, 0x20u);
    EXPECT_EQ(parsed.properties[0].defaultValue[2], 0.5f);
    EXPECT_EQ(parsed.properties[0].textureDefault.dimension, 2);
    EXPECT_EQ(std::string(parsed.fallbackName.c_str()), "Diffuse");
    EXPECT_EQ(std::string(parsed.dependencies.at(0).shaderName.c_str()), "Other");
    EXPECT_TRUE(parsed.quietWhenUnsupported);
    ASSERT_EQ(parsed.subShaders.size(), 1u);
    const StoredSubShader& subShader = parsed.subShaders[0];
    EXPECT_EQ(subShader.lod, 300);
    EXPECT_EQ(ShaderTagRegistry::GetName(subShader.tags.at(ShaderTagRegistry::Intern("RenderType"))), "Opaque");
    ASSERT_EQ(subShader.passes.size(), 1u);
    const StoredPass& stored = subShader.passes[0];
    EXPECT_EQ(stored.kind, 2);
    EXPECT_EQ(Name(stored.state.cullMode.property), "_Cull");
    EXPECT_TRUE(stored.programs[0].empty()) << "the kind-0 list is not stored";
    ASSERT_EQ(stored.programs[1].size(), 1u);
    EXPECT_EQ(std::string(stored.programs[1][0].vectorParams.at(0).name.c_str()), "_Color");
    String keywords;
    stored.programs[1][0].keywords.ToString(keywords);
    EXPECT_EQ(keywords, "FULL_ON");
    EXPECT_TRUE(stored.passFlag);
    EXPECT_EQ(std::string(stored.grabTextureName.c_str()), "_GrabTex");
    EXPECT_EQ(stored.tags.size(), 2u);
    EXPECT_EQ((std::vector<InstanceId>(shader.GetDependencies().begin(), shader.GetDependencies().end())),
              (std::vector<InstanceId>{11, 13}));
    EXPECT_TRUE(shader.AreDependenciesAuthoritative());
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // Shows that the program data was decompressed and that its entry table can be read after each
    // path.
    ASSERT_TRUE(shader.GetProgramBlobEntry(1, &data, &size));
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), (std::vector<uint8_t>{4, 5, 6, 7}));
}

class CountingRemap : public ReferenceRemapFunction
{
public:
    // Records each id and returns a changed one, so the test can see both which references were
    // visited and that the results were written back.
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id + 100;
    }
    std::vector<InstanceId> seen;
};

TEST_F(StoredShaderTest, EveryPassTransfersTheShaderFields)
{
    ShaderFile file = MakeFullShaderFile();
    // The file holds programs for OpenGL only, so the device type is chosen to match before
    // anything is read.
    TypedDevice device(kDeviceTypeOpenGLCore);
    SetMainGraphicsDevice(&device);
    const std::vector<uint8_t> bytes = file.Write();

    Shader* binary = Make();
    ReadShader(*binary, bytes);
    ExpectFullShader(*binary, "binary");

    Shader* swapped = Make();
    ReadShader<SwappedBinaryReader>(*swapped, file.Write<MirroredWriter>(), kTransferSwapBytes);
    ExpectFullShader(*swapped, "swapped");

    Shader* byName = Make();
    EXPECT_TRUE(ReadShaderByName(*byName, bytes));
    ExpectFullShader(*byName, "layout tree");

    // The reference pass visits the dependencies alone.
    CountingRemap remap;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    binary->TransferReferences(remapper);
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{11, 13}));
    // The remapped id replaces the old one in the shader itself: 13 + 100 = 113. This is why the
    // step comes after the checks that expect 11 and 13.
    EXPECT_EQ(binary->GetDependencies()[1], 113);

    // The layout declares the program arrays though memory holds none.
    LayoutTree tree(MemoryCategory::Default);
    // The tree comes from a shader that has already been read. The program arrays are written
    // empty from memory, but a reader by name still needs their fields in the layout.
    BuildLayoutTree(*binary, tree, 0);
    for (const char* field : {"m_Platforms", "m_Offsets", "m_CompressedLengths", "m_DecompressedLengths",
                              "m_CompressedBlob", "m_ParsedForm.m_SubShaders"})
        EXPECT_TRUE(LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), field)) << field;
}

TEST_F(StoredShaderTest, WrittenShaderCarriesNoProgramsAndSaysItsDependenciesAreComplete)
{
    ShaderFile file = MakeFullShaderFile();
    file.authoritative = false;
    Shader* shader = Make();
    ReadShader(*shader, file.Write());
    // Makes sure there was program data to begin with. Otherwise the empty blob after writing
    // would prove nothing.
    ASSERT_FALSE(shader->GetProgramBlob().empty());
    // Turned off in the file and again here, so a true flag after the round trip can only come
    // from the writing.
    shader->SetDependenciesAuthoritative(false);

    const std::vector<uint8_t> written = WriteWith([&](auto& w) { shader->Transfer(w); });
    Shader* again = Make();
    ReadShader(*again, written);
    EXPECT_TRUE(again->GetProgramBlob().empty());
    EXPECT_TRUE(again->AreDependenciesAuthoritative());
    // The variants' descriptions belong to the parsed form and survive, even though the program
    // data itself is not written.
    EXPECT_EQ(again->GetParsedForm()->subShaders.at(0).passes.at(0).programs[1].size(), 1u);
    // Tag maps go back as texts sorted by key.
    const StoredPass& pass = again->GetParsedForm()->subShaders[0].passes[0];
    StoredTagPairs texts;
    GetSortedTagTexts(pass.tags, texts);
    const std::vector<uint8_t> tagBytes =
        WriteWith([&](auto& w) { TransferShaderTagMap(w, const_cast<ShaderTagMap&>(pass.tags), "t"); });
    EXPECT_EQ(tagBytes, Bytes().Put(uint32_t(2)).Text("Alpha").Text("a").Text("Zeta").Text("z").data);
}

TEST_F(StoredShaderTest, WritingAfterTheParsedFormIsGoneWritesAnEmptyOneAndLogsOnce)
{
    ShaderFile file = MakeFullShaderFile();
    Shader* shader = Make();
    ReadShader(*shader, file.Write());
    shader->ReleaseParsedForm();
    // The set remembers which messages have been logged. It must exist across both writes for the
    // second one to stay quiet, and is destroyed afterwards so it does not affect other tests.
    CreateLoggedOnceSet();
    LogCapture log;
    const std::vector<uint8_t> first = WriteWith([&](auto& w) { shader->Transfer(w); });
    WriteWith([&](auto& w) { shader->Transfer(w); });
    DestroyLoggedOnceSet();
    int errors = 0;
    for (const LogCapture::Record& record : LogCapture::Records())
        errors += record.mode == 1;
    EXPECT_EQ(errors, 1);
    Shader* again = Make();
    ReadShader(*again, first);
    EXPECT_TRUE(again->GetParsedForm()->subShaders.empty());
    // The name and the dependencies are still there because the shader keeps them outside the
    // parsed form.
    EXPECT_STREQ(again->GetName(), "Hidden/Full");
    EXPECT_EQ(again->GetDependencies().size(), 2u);
}

TEST_F(StoredShaderTest, ThePlatformComesFromTheDeviceType)
{
    struct Case
    {
        int32_t deviceType;
        int32_t featureLevel;
        std::vector<uint32_t> platforms;
        // The expected result is a position in the platform list, not a platform number. For {4,
        // 8} an index of 1 means platform 8.
        uint32_t index;
        int32_t loggedWanted; // -2: nothing logged
    };
    const Case cases[] = {
        {kDeviceTypeNull, 0, {4, 0}, 0, -2},
        {kDeviceTypeDirect3D11, 2, {4, 8}, 1, -2},
        {kDeviceTypeDirect3D11, 3, {8, 4}, 1, -2},
        {kDeviceTypeOpenGL2, 0, {2, 1}, 1, -2},
        {kDeviceTypeDirect3D9, 0, {4, 2}, 1, -2},
        {kDeviceTypeDirect3D12, 0, {6}, 0, -2},
        {kDeviceTypeVulkan, 0, {1, 4}, 0, kShaderPlatformVulkan},
    };
    // The two Direct3D 11 cases differ in feature level: level 2 picks platform 8 and level 3
    // picks platform 4, each placed second so that a plain fallback to 0 would fail. For Vulkan
    // the list has no match, so the result is index 0 together with one logged error that contains
    // the wanted platform's number.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.deviceType);
        TypedDevice device(c.deviceType);
        SetMainGraphicsDevice(&device);
        GetGraphicsCaps().direct3D11.featureLevelIndex = c.featureLevel;
        DynamicArray<uint32_t> platforms(MemoryCategory::Default);
        for (uint32_t p : c.platforms)
            platforms.PushBack(p);
        // A new capture for each case, started after the device is in place, so only messages from
        // the selection are counted.
        LogCapture log;
        EXPECT_EQ(SelectShaderPlatformIndex(platforms), c.index);
        if (c.loggedWanted == -2)
        {
            EXPECT_TRUE(LogCapture::Records().empty());
        }
        else
        {
            ASSERT_EQ(LogCapture::Records().size(), 1u);
            EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
            EXPECT_NE(LogCapture::Records()[0].message.find(std::to_string(c.loggedWanted)), std::string::npos);
        }
        // The device ends with this pass of the loop, so the global pointer must be cleared before
        // that.
        SetMainGraphicsDevice(nullptr);
    }
    // The capabilities are global and outlive the test, so the level is put back for the tests
    // that follow.
    GetGraphicsCaps().direct3D11.featureLevelIndex = 0;
}

TEST_F(StoredShaderTest, ProgramDataIsDecompressedOnlyFromAConsistentRange)
{
    const std::vector<uint8_t> good = MakeProgramBlob({{9, 8, 7}});
    struct Case
    {
        const char* what;
        // Damages the program arrays after they were filled correctly and before the file is
        // written, so each case differs from a good file in one respect.
        void (*spoil)(ShaderProgramData&);
        bool loaded;
        bool logged;
    };
    // Three outcomes are told apart. Missing entries, ranges that do not fit the blob and zero
    // sizes give no program data and no error. Once the range itself is plausible, an impossible
    // size or a failed decompression gives no data either, but is logged.
    const Case cases[] = {
        {"consistent", [](ShaderProgramData&) {}, true, false},
        {"no platforms",
         [](ShaderProgramData& p)
         {
             // All four arrays are emptied together, which is a shader without programs and not a
             // damaged one.
             p.platforms.Free();
             p.offsets.Free();
             p.compressedSizes.Free();
             p.decompressedSizes.Free();
         },
         false, false},
        {"index beyond an array", [](ShaderProgramData& p) { p.decompressedSizes.Free(); }, false, false},
        {"offset at the blob end", [](ShaderProgramData& p) { p.offsets[0] = p.blob.size(); }, false, false},
        {"range past the blob", [](ShaderProgramData& p) { p.compressedSizes[0] += 1; }, false, false},
        {"range wrapping 32 bits", [](ShaderProgramData& p) { p.compressedSizes[0] = 0xFFFFFFFFu; }, false, false},
        {"zero compressed size", [](ShaderProgramData& p) { p.compressedSizes[0] = 0; }, false, false},
        {"zero decompressed size", [](ShaderProgramData& p) { p.decompressedSizes[0] = 0; }, false, false},
        {"impossible expansion",
         [](ShaderProgramData& p) { p.decompressedSizes[0] = 255 * p.compressedSizes[0] + 17; }, false, true},
        {"fewer bytes than stated", [](ShaderProgramData& p) { p.decompressedSizes[0] += 4; }, false, true},
        {"truncated compressed data", [](ShaderProgramData& p) { p.compressedSizes[0] -= 2; }, false, true},
        {"match before any output",
         [](ShaderProgramData& p)
         {
             // A token of no literals whose match reaches before the start.
             p.blob[0] = 0x0F;
             // Read low byte first, these two bytes give a distance of 16, but no output exists
             // yet to go back into.
             p.blob[1] = 0x10;
             p.blob[2] = 0x00;
         },
         false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShaderFile file;
        // No main device is set in this test, and the consistent case shows that this platform
        // then loads without an error.
        file.AddPlatform(kShaderPlatformNone, good);
        c.spoil(file.programs);
        Shader* shader = Make();
        LogCapture log;
        ReadShader(*shader, file.Write());
        EXPECT_EQ(!shader->GetProgramBlob().empty(), c.loaded);
        if (c.loaded)
        {
            EXPECT_EQ(std::vector<uint8_t>(shader->GetProgramBlob().begin(), shader->GetProgramBlob().end()), good);
        }
        int errors = 0;
        // Only records with mode 1 count as errors, so other messages do not upset the result.
        for (const LogCapture::Record& record : LogCapture::Records())
            errors += record.mode == 1;
        EXPECT_EQ(errors > 0, c.logged);
    }
}

TEST_F(StoredShaderTest, BlobEntriesOutsideTheBlobCountAsAbsent)
{
    struct Case
    {
        const char* what;
        // The blob starts with a count, followed by an offset and a size for each entry. In the
        // first case entry 0 starts at 12 and is 4 long, which ends exactly at the blob's 16 bytes
        // and is still allowed.
        std::vector<uint32_t> words;
        uint32_t index;
        bool found;
    };
    const Case cases[] = {
        {"inside", {1, 12, 4, 0xAABBCCDD}, 0, true},
        {"index equal to the count", {1, 12, 4, 0xAABBCCDD}, 1, false},
        {"table longer than the blob", {3, 12, 4, 0}, 0, false},
        {"entry past the end", {1, 12, 5, 0}, 0, false},
        {"entry wrapping 32 bits", {1, 12, 0xFFFFFFF8u, 0}, 0, false},
        {"huge count", {0x80000000u, 12, 4, 0}, 5, false},
    };
    // The sums behind the failing cases: three entries need a table of 4 + 3 * 8 = 28 bytes, and
    // 12 + 5 = 17 is one past the end. In 32 bits, 12 + 0xFFFFFFF8 wraps to 4 and 0x80000000 * 8
    // wraps to 0, so both would look small enough unless the check avoids the overflow.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> blob(c.words.size() * 4);
        std::memcpy(blob.data(), c.words.data(), blob.size());
        ShaderFile file;
        file.AddPlatform(kShaderPlatformNone, blob);
        Shader* shader = Make();
        ReadShader(*shader, file.Write());
        // Starts from values that are neither null nor zero, so the checks prove that a failed
        // lookup sets both outputs.
        const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
        uint32_t size = 7;
        EXPECT_EQ(shader->GetProgramBlobEntry(c.index, &data, &size), c.found);
        EXPECT_EQ(data, c.found ? shader->GetProgramBlob().data() + 12 : nullptr);
        EXPECT_EQ(size, c.found ? 4u : 0u);
    }
    // A shader that was never read has no blob at all, and the lookup must fail before it tries to
    // read a count.
    Shader* empty = Make();
    const uint8_t* data;
    uint32_t size;
    EXPECT_FALSE(empty->GetProgramBlobEntry(0, &data, &size));
}

} // namespace
