/*
 * Writes materials to stored bytes and reads them back through the plain, the byte-swapping and
 * the by-name reader, then compares the saved form of both. Reading fills in the saved values,
 * keyword text and tags but builds nothing; that waits for the wake. Other tests fix the order of
 * the written arrays and the handling of duplicate names, missing states and references to the
 * wrong class.
 */
#include "MaterialFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The lambda takes any writer, so one transfer function serves each stored form and only the
// template argument changes.
template <class Writer = BinaryWriter> std::vector<uint8_t> WriteMaterial(Material& material)
{
    return WriteWith<Writer>([&material](auto& writer) { material.Transfer(writer); });
}

template <class Reader = BinaryReader> void ReadMaterial(Material& material, const std::vector<uint8_t>& bytes,
                                                         uint32_t flags = 0)
{
    ReadWith<Reader>(bytes, [&material](auto& reader) { material.Transfer(reader); }, flags);
}

// The byte offset of the first occurrence of a text in the stored bytes, or -1.
int64_t Find(const std::vector<uint8_t>& bytes, const char* text)
{
    // The end test adds to the index instead of subtracting from the size, because an unsigned
    // subtraction would wrap when the bytes are shorter than the text.
    const size_t length = std::strlen(text);
    for (size_t i = 0; i + length <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, text, length) == 0)
            return int64_t(i);
    return -1;
}

// Writes the length, the characters without a terminator, and zeros up to a multiple of four:
// "Dup" takes 4 + 3 + 1 = 8 bytes, an empty text only 4. The padding goes by the size of the whole
// buffer, so it suits a text that starts on such a boundary.
void PutString(StoredBytes& out, const char* text)
{
    const uint32_t length = uint32_t(std::strlen(text));
    out.Put(length);
    for (uint32_t i = 0; i < length; ++i)
        out.Put(uint8_t(text[i]));
    while (out.data.size() % 4)
        out.Put(uint8_t(0));
}

// Notes each id in the order visited and returns it unchanged, so recording leaves the material as
// it was.
struct MaterialReferenceRecorder : ReferenceRemapFunction
{
    std::vector<InstanceId> seen;
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id;
    }
};

} // namespace

class MaterialTransferTest : public MaterialTest
{
protected:
    // Makes a material that was never reset or woken and so has no state; a reader has to create
    // one.
    Material* Blank()
    {
        return static_cast<Material*>(
            CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // Compares what is stored, not what is built, so it works on a material that has not been
    // woken. Sizes are asserted before the loops, since a lookup of a missing key would throw and
    // the tags are paired by index. The second material is the one read, so its state is checked
    // before use.
    static void ExpectSame(Material& a, Material& b)
    {
        EXPECT_EQ(a.GetShaderReference(), b.GetShaderReference());
        EXPECT_EQ(a.GetKeywordText(), b.GetKeywordText());
        EXPECT_EQ(a.GetStoredFlags(), b.GetStoredFlags());
        EXPECT_EQ(a.GetCustomRenderQueue(), b.GetCustomRenderQueue());
        const SavedProperties& x = a.GetSavedProperties();
        const SavedProperties& y = b.GetSavedProperties();
        EXPECT_EQ(x.floats, y.floats);
        ASSERT_EQ(x.colors.size(), y.colors.size());
        for (const auto& [id, c] : x.colors)
            EXPECT_EQ(std::memcmp(&c, &y.colors.at(id), sizeof(Color)), 0);
        ASSERT_EQ(x.textures.size(), y.textures.size());
        for (const auto& [id, env] : x.textures)
            EXPECT_EQ(std::memcmp(&env, &y.textures.at(id), sizeof(TextureEnv)), 0);
        ASSERT_NE(b.GetState(), nullptr);
        ASSERT_EQ(a.GetState()->tagOverrides.size(), b.GetState()->tagOverrides.size());
        for (uint32_t i = 0; i < a.GetState()->tagOverrides.size(); ++i)
            EXPECT_EQ(a.GetState()->tagOverrides[i].valueId, b.GetState()->tagOverrides[i].valueId);
    }
    Material* Authored()
    {
        Material* material = MakeMaterial(PropertyShader());
        material->SetName("Authored");
        // Given out of order, so the stored text is the sorted one and not simply the input.
        material->SetKeywords(StringArray{"K_TWO", "K_ONE"});
        material->SetStoredFlags(9);
        material->SetRenderQueue(2450);
        material->SetTagOverrideByName("RenderType", "Cutout");
        material->SetTagOverrideByName("Alpha", "One");
        material->SetFloat(Id("_Gloss"), 0.3f);
        material->SetVector(Id("_Color"), Vector4(0.5f, 0.25f, 0.125f, 1));
        material->SetTextureScaleOffset(Id("_MainTex"), Vector2(2, 2), Vector2(0.5f, 0));
        // Written straight into the saved form, as the setter would not create an entry there. It
        // shows that a value the shader does not declare is stored too.
        material->GetSavedProperties().floats[Id("_Unknown")] = 8.0f;
        return material;
    }
};

TEST_F(MaterialTransferTest, WriteAndReadBackInEveryReader)
{
    Material* source = Authored();
    const std::vector<uint8_t> bytes = WriteMaterial(*source);

    Material* binary = Blank();
    ReadMaterial(*binary, bytes);
    ExpectSame(*source, *binary);
    // Nothing is parsed or built by reading.
    EXPECT_FALSE(binary->GetState()->IsBuilt());
    // The keyword text has been read, but it is parsed into enabled keywords only by the wake
    // below.
    EXPECT_FALSE(binary->IsKeywordEnabled("K_ONE"));
    binary->WakeAfterLoad(0);
    EXPECT_TRUE(binary->IsKeywordEnabled("K_ONE"));
    EXPECT_FLOAT_EQ(binary->GetFloat(Id("_Gloss")), 0.3f);

    Material* swapped = Blank();
    ReadMaterial<SwappedBinaryReader>(*swapped, WriteMaterial<MirroredWriter>(*source), kTransferSwapBytes);
    ExpectSame(*source, *swapped);

    // This blank material only supplies the layout; the values come from the bytes written above,
    // matched to the fields by name.
    Material* model = Blank();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*model, tree, 0);
    Material* byName = Blank();
    EXPECT_TRUE(ReadObjectByName(*byName, tree, ToArray(bytes)));
    ExpectSame(*source, *byName);
}

TEST_F(MaterialTransferTest, ArraysAreWrittenSortedByNameAndTagsByText)
{
    // No shader is set, so no declared properties mix with the names compared below.
    Material* material = MakeMaterial(nullptr);
    // Ids made in the opposite order of their names.
    material->GetSavedProperties().floats[Id("_Zulu")] = 1;
    material->GetSavedProperties().floats[Id("_Alpha")] = 2;
    material->SetTagOverrideByName("TagZ", "1");
    material->SetTagOverrideByName("TagA", "2");
    const std::vector<uint8_t> bytes = WriteMaterial(*material);
    EXPECT_LT(Find(bytes, "_Alpha"), Find(bytes, "_Zulu"));
    EXPECT_LT(Find(bytes, "TagA"), Find(bytes, "TagZ"));

    // No state: an empty tag map.
    Material* stateless = Blank();
    // Writing must cope with a null state, and reading the result must still create one, as the
    // last check uses it.
    const std::vector<uint8_t> empty = WriteMaterial(*stateless);
    Material* read = Blank();
    ReadMaterial(*read, empty);
    EXPECT_EQ(read->GetState()->tagOverrides.size(), 0u);
}

TEST_F(MaterialTransferTest, ANeverBuiltMaterialWritesEveryDeclaredProperty)
{
    Shader* shader = PropertyShader();
    Material* material = Blank();
    // Sets only the id, without a build, so the saved form still lacks the colour and the texture
    // when writing starts. They can only come from the shader's declarations, while the 0.9
    // already saved must not be replaced by the default.
    material->SetShaderReferenceId(shader->GetInstanceId());
    material->GetSavedProperties().floats[Id("_Gloss")] = 0.9f;
    Material* read = Blank();
    ReadMaterial(*read, WriteMaterial(*material));
    const SavedProperties& saved = read->GetSavedProperties();
    EXPECT_FLOAT_EQ(saved.floats.at(Id("_Gloss")), 0.9f);
    EXPECT_FLOAT_EQ(saved.colors.at(Id("_Color")).g, 0.5f);
    EXPECT_EQ(saved.textures.count(Id("_MainTex")), 1u);
}

TEST_F(MaterialTransferTest, DuplicateNamesKeepTheFirst)
{
    // The bytes are put together by hand because a map cannot hold a name twice. Fields carry no
    // names here, so their order and sizes must match what the reader takes, or everything after
    // the first difference is misread.
    StoredBytes file;
    PutString(file, "Dup");
    file.Put(int32_t(0)).Put(int64_t(0));
    PutString(file, "");
    file.Put(int32_t(5)).Put(int32_t(-1));
    // Tags: RenderType twice.
    file.Put(uint32_t(2));
    PutString(file, "RenderType");
    PutString(file, "First");
    PutString(file, "RenderType");
    PutString(file, "Second");
    file.Put(uint32_t(0)); // textures
    // The count covers both entries, so the reader has to consume the second one even though it
    // drops its value; otherwise the colour count after it would be read from the wrong place.
    file.Put(uint32_t(2));
    PutString(file, "_Gloss");
    file.Put(1.0f);
    PutString(file, "_Gloss");
    file.Put(2.0f);
    file.Put(uint32_t(0)); // colours

    Material* material = Blank();
    ReadMaterial(*material, file.data);
    EXPECT_EQ(std::string(material->GetName()), "Dup");
    EXPECT_FLOAT_EQ(material->GetSavedProperties().floats.at(Id("_Gloss")), 1.0f);
    EXPECT_EQ(material->GetSavedProperties().floats.size(), 1u);
    EXPECT_EQ(material->GetTag("RenderType", false, ""), "First");
}

TEST_F(MaterialTransferTest, TheLayoutTreeReaderCreatesTheState)
{
    Material* source = Authored();
    // With the tags emptied there is no element whose reading could bring the state into being, so
    // it has to be created regardless. This comes before the layout and the bytes are made, so
    // both describe the same material.
    source->GetState()->tagOverrides.ResizeUninitialized(0);
    LayoutTree full(MemoryCategory::Default);
    BuildLayoutTree(*source, full, 0);
    const std::vector<uint8_t> bytes = WriteMaterial(*source);
    Material* read = Blank();
    EXPECT_TRUE(ReadObjectByName(*read, full, ToArray(bytes)));
    ASSERT_NE(read->GetState(), nullptr);
    EXPECT_EQ(read->GetKeywordText(), "K_ONE K_TWO");
}

TEST_F(MaterialTransferTest, ReferencesAreTheShaderThenTheTextures)
{
    Shader* shader = PropertyShader();
    Material* material = MakeMaterial(shader);
    material->GetSavedProperties().textures.at(Id("_MainTex")).texture = 41;
    // The shader does not declare this name; its reference is visited all the same, which gives
    // three with the shader and "_MainTex".
    material->GetSavedProperties().textures[Id("_Another")].texture = 43;
    MaterialReferenceRecorder recorder;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&recorder);
    material->TransferReferences(remapper);
    ASSERT_EQ(recorder.seen.size(), 3u);
    // Only the shader's place is checked; the order of the two textures is left open.
    EXPECT_EQ(recorder.seen[0], shader->GetInstanceId());
}

TEST_F(MaterialTransferTest, ReferencesOfAnotherClassCountAsNone)
{
    // A live object of the wrong class stands in for both the shader and the texture, so the ids
    // do resolve and only the class can rule them out.
    Material* other = MakeMaterial(nullptr);
    Material* source = MakeMaterial(nullptr);
    source->SetShaderReferenceId(other->GetInstanceId());
    source->GetSavedProperties().textures[Id("_MainTex")].texture = other->GetInstanceId();
    Material* read = Blank();
    ReadMaterial(*read, WriteMaterial(*source));
    EXPECT_EQ(read->GetShaderReference(), 0);
    // The texture entry itself survives with a reference of 0; only the reference is dropped.
    EXPECT_EQ(read->GetSavedProperties().textures.at(Id("_MainTex")).texture, 0);
}
