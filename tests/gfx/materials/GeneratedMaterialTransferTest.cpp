/*
 * Checks how a GeneratedMaterial is stored, read back and walked for references, byte by byte and
 * by field name. The expected bytes are put together by hand: the base part comes from the real
 * writer, the rest from a small byte builder, so a change of field order or width shows as a
 * mismatch. Two stand-alone classes store other shapes of the same fields, and their objects are
 * read into a GeneratedMaterial through the stored layout. Reading is not a plain copy: some flag
 * bits are dropped or set, and absent fields get replacement values. Many tests therefore give the
 * target other values first, to tell a field that was read from one left alone.
 */
#include "GeneratedMaterialFixture.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/ObjectBytes.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Expected stored bytes of the fields after the material part, in either byte order.
struct GeneratedTail
{
    StoredBytes out;
    // Set this before the first value is put, since bytes already in out are not turned round
    // later.
    bool swap = false;

    // Every four-byte value goes through here, so this is the one place where the byte order is
    // applied. With swap set, 3 is stored as 00 00 00 03 on a little-endian machine instead of 03
    // 00 00 00.
    void U32(uint32_t v) { out.Put(swap ? __builtin_bswap32(v) : v); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f)
    {
        // Copies the float's bit pattern, so that the swap works on the raw bits and not on a
        // converted number.
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    // Stores the length, then the characters, then padding. Only the length depends on the byte
    // order. "two" gives a length of 3, three characters and one byte of padding; an empty text is
    // just a length of zero.
    void Str(const char* s)
    {
        U32(uint32_t(std::strlen(s)));
        for (const char* c = s; *c; ++c)
            out.Put(uint8_t(*c));
        out.Pad();
    }
    // A reference without the object store: the id, and a zero path id.
    void Ref(int32_t id)
    {
        I32(id);
        // Zero reads the same in both byte orders, so this needs no swap. A reference takes 4 + 8
        // = 12 bytes in all.
        out.Put(uint64_t(0));
    }
};

// Notes each id in the order the pass visits it and changes just one, 16 to 61. A test can then
// tell from that id whether the pass stored the result back.
struct GeneratedRefRecorder : ReferenceRemapFunction
{
    std::vector<InstanceId> seen;
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        // The id is noted before it is mapped, so seen holds 16 and not 61.
        seen.push_back(id);
        return id == 16 ? 61 : id;
    }
};

// An older stored form of the class: which fields it holds is set per case.
class StoredOldGenerated : public Material
{
    GANNET_CLASS(StoredOldGenerated, Material)
    GANNET_TRANSFER_ENTRIES()
public:
    using Material::Material;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The version is stored with the object's data, so the reading class can choose how to
        // treat the size fields.
        pass.SetVersion(version);
        if (version <= 2)
        {
            // At version 2 or below there is one size for both sides, or none at all if hasSize is
            // off. Width and height are then not stored.
            if (hasSize)
                TransferField(pass, size, kGeneratedMaterialSizeFieldName);
        }
        else
        {
            TransferField(pass, width, "m_Width");
            TransferField(pass, height, "m_Height");
        }
        if (hasFlagSetting)
        {
            pass.TransferScalar(flagSetting, "m_FlagSetting", kBoolTypeName, 0);
            // The flag takes one byte, so the padding brings the next four-byte field back to its
            // boundary.
            pass.Align();
        }
        TransferField(pass, flags, "m_Flags");
        if (hasBehaviour)
            TransferField(pass, behaviour, "m_LoadBehaviour");
        // Stores a plain integer under the name that the current class uses for a Hash128. The
        // name matches and the type does not, which is the case a field converter is for.
        if (hashAsInt)
            TransferField(pass, hashSeed, "m_ContentHash");
    }

    // These values must be set before the object is written or its layout is built, because
    // Transfer branches on them and both have to describe the same fields.
    int16_t version = 6;
    bool hasSize = false, hasFlagSetting = false, hasBehaviour = false, hashAsInt = false;
    int32_t hashSeed = 0;
    int32_t size = 0, width = 0, height = 0, behaviour = 0;
    uint8_t flagSetting = 0;
    uint32_t flags = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredOldGenerated)

// Another stored form whose output-texture references are of another shape:
// as ours, fixed-size but wider (a field after the ids), or of varying size
// (a text before the ids).
enum class StoredReferenceShape
{
    Same,
    Wider,
    Varying,
};
class StoredListGenerated : public Material
{
    GANNET_CLASS(StoredListGenerated, Material)
    GANNET_TRANSFER_ENTRIES()
public:
    using Material::Material;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // A copy, so that the lambda captures the value and does not need the object itself.
        const StoredReferenceShape stored = shape;
        TransferArray(pass, ids, "m_OutputTextures", 4, 0,
                      [stored](Pass& p, InstanceId& id)
                      {
                          // A pass may decline the element. EndComposite must then not be called,
                          // as nothing was opened.
                          if (!p.BeginComposite(kArrayElementFieldName, kGeneratedTextureReferenceType, &id, 0))
                              return;
                          if (stored == StoredReferenceShape::Varying)
                          {
                              // Texts of three lengths, so no element has a fixed place.
                              const char* const labels[3] = {"a", "bcde", "fghijklmn"};
                              // The label depends on the id: 12 % 3 is 0 and gives "a", 10 % 3 is
                              // 1 and gives "bcde", 14 % 3 is 2 and gives "fghijklmn".
                              // Neighbouring elements thus differ in size.
                              String label(labels[uint32_t(id) % 3]);
                              TransferString(p, label, "m_Label");
                          }
                          // The id is stored directly as the file id with a zero path id, the same
                          // form as GeneratedTail::Ref.
                          int32_t fileId = id;
                          int64_t pathId = 0;
                          p.TransferScalar(fileId, kFileIdFieldName, kSInt32TypeName, 1);
                          p.TransferScalar(pathId, kPathIdFieldName, kPathIdTypeName, 1);
                          if (stored == StoredReferenceShape::Wider)
                          {
                              // Four bytes more per element, 16 instead of 12. A reader that
                              // stepped by its own element size would take the second id from the
                              // wrong place.
                              int32_t extra = -1;
                              TransferField(p, extra, "m_Extra");
                          }
                          p.EndComposite();
                      });
    }

    StoredReferenceShape shape = StoredReferenceShape::Same;
    std::vector<InstanceId> ids;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredListGenerated)

} // namespace

// Holds the filled object, its expected bytes and the checks after a read. Filled(), Tail() and
// ExpectReadAsFilled() describe one and the same object, so a value changed in one of them has to
// be changed in the others too.
class GeneratedMaterialTransferTest : public GeneratedMaterialTest
{
protected:
    void SetUp() override
    {
        // The tests create both stored forms from their class type info, so the classes are
        // registered as part of the set-up.
        SetUpGenerated(
            []
            {
                RegisterClass<StoredOldGenerated>({99185, "StoredOldGenerated"});
                RegisterClass<StoredListGenerated>({99186, "StoredListGenerated"});
            });
    }

    // Two inputs: one with empty lists and an id set, one with a text and an item.
    GeneratedMaterial* Filled()
    {
        GeneratedMaterial* material = Blank();
        material->SetName("Filled");
        material->SetSizeSettings(3, 4);
        material->GetOutputTextures().push_back(10);
        material->GetOutputTextures().push_back(12);
        GeneratedMaterialData& data = material->GetData();
        // Bits 0, 2, 12 and 17. Bits 0 and 17 are there because reading drops them, and bits 2 and
        // 12 because they must survive.
        data.flags = 0x21005;
        data.loadBehaviour = 4;
        material->SetPackage(14);
        MaterialInput a = Input("rough");
        a.label = "Roughness";
        a.visibleIf = "x>1";
        a.presentation = 7;
        a.value = {0.5f, 1, 2, 3, 16};
        a.valueType = 4;
        a.inputIndex = 2;
        a.inputUid = 99;
        // This value is not stored: Tail() has no entry for it, and neither has the field list in
        // the layout test.
        a.runtimeUid = 5;
        a.maximum = 10;
        a.step = 0.5f;
        a.inputFlags = 0x14;
        // Given out of order on purpose. The ids are stored in ascending order, so Tail() expects
        // 3 and then 5.
        a.alteredOutputIds = {5, 3};
        MaterialInput b = Input("b");
        b.textList.push_back(String("a"));
        b.enumItems.push_back({2, String("two")});
        data.inputs.push_back(a);
        data.inputs.push_back(b);
        data.generatorName = "gen";
        for (uint8_t i = 0; i < 16; ++i)
            data.contentHash.m_Bytes[i] = i;
        return material;
    }
    // The stored bytes of Filled() after the base part, in field order. The flag setting 1 and the
    // interval 42 are not set in Filled(); they are the values the object already has.
    static std::vector<uint8_t> Tail(bool swap)
    {
        GeneratedTail t;
        t.swap = swap;
        t.I32(3);
        t.I32(4);
        // One byte and its padding, four bytes together.
        t.out.Put(uint8_t(1)).Pad();
        t.U32(2);
        t.Ref(10);
        t.Ref(12);
        // The flags are stored with bits 0 and 17 still set. Those bits go after the write or
        // during the read, not before the bytes are made.
        t.U32(0x21005);
        t.I32(4);
        t.Ref(14);
        t.U32(2);
        // rough
        t.Str("rough");
        t.Str("Roughness");
        t.Str("");
        t.Str("x>1");
        t.I32(7);
        for (float f : {0.5f, 1.0f, 2.0f, 3.0f})
            t.F32(f);
        t.Ref(16);
        t.I32(4);
        t.U32(2);
        t.U32(99);
        // The count of the empty text list. An empty list still takes its four bytes.
        t.U32(0);
        t.F32(0);
        t.F32(10);
        t.F32(0.5f);
        t.U32(0x14);
        t.U32(2);
        t.U32(3);
        t.U32(5);
        t.U32(0);
        // b
        t.Str("b");
        for (int i = 0; i < 3; ++i)
            t.Str("");
        t.I32(1);
        for (int i = 0; i < 4; ++i)
            t.F32(0);
        t.Ref(0);
        t.I32(0);
        t.U32(0);
        t.U32(0);
        t.U32(1);
        t.Str("a");
        t.F32(0);
        t.F32(1);
        t.F32(0);
        t.U32(8);
        t.U32(0);
        t.U32(1);
        t.I32(2);
        t.Str("two");
        t.Str("gen");
        t.I32(42);
        // The hash is stored byte by byte, so its order is the same whether or not the other
        // values are swapped.
        for (uint8_t i = 0; i < 16; ++i)
            t.out.Put(i);
        return t.out.data;
    }
    template <class Writer> static std::vector<uint8_t> MaterialPart(GeneratedMaterial& material)
    {
        // The qualified name runs the base class's Transfer alone, so the result stops just before
        // the width. Tests put it in front of hand-made bytes and so need not know how the base
        // part is laid out.
        return WriteWith<Writer>([&material](auto& w) { material.Material::Transfer(w); });
    }
    // Checks a read object against Filled(), allowing for what reading changes. The size checks
    // are ASSERTs because the lines after them index the lists; a failed one leaves this helper
    // but not the test that called it.
    static void ExpectReadAsFilled(GeneratedMaterial& read)
    {
        const GeneratedMaterialData& data = read.GetData();
        EXPECT_EQ(read.GetWidthSetting(), 3);
        EXPECT_EQ(read.GetHeightSetting(), 4);
        EXPECT_EQ(read.GetFlagSetting(), 1);
        EXPECT_EQ(read.GetOutputTextures(), (ProceduralVector<InstanceId>{10, 12}));
        // Bits 0 and 17 go; the stored behaviour replaces the legacy bit's.
        EXPECT_EQ(data.flags, 0x1004u);
        EXPECT_EQ(data.loadBehaviour, 4);
        EXPECT_EQ(read.GetPackage(), 14);
        ASSERT_EQ(data.inputs.size(), 2u);
        const MaterialInput& a = data.inputs[0];
        EXPECT_EQ(a.identifier, String("rough"));
        EXPECT_EQ(a.label, String("Roughness"));
        EXPECT_EQ(a.visibleIf, String("x>1"));
        EXPECT_EQ(a.presentation, 7);
        EXPECT_EQ(a.value.x, 0.5f);
        EXPECT_EQ(a.value.w, 3.0f);
        EXPECT_EQ(a.value.texture, 16);
        EXPECT_EQ(a.valueType, 4);
        EXPECT_EQ(a.inputIndex, 2u);
        EXPECT_EQ(a.inputUid, 99u);
        EXPECT_EQ(a.maximum, 10.0f);
        EXPECT_EQ(a.step, 0.5f);
        // Stored as 0x14, which is bits 2 and 4. Reading drops bit 2 and sets bit 3, and bit 4
        // stays, which gives 0x18.
        EXPECT_EQ(a.inputFlags, 0x18u);
        EXPECT_EQ(a.alteredOutputIds.size(), 2u);
        const MaterialInput& b = data.inputs[1];
        ASSERT_EQ(b.textList.size(), 1u);
        EXPECT_EQ(b.textList[0], String("a"));
        ASSERT_EQ(b.enumItems.size(), 1u);
        EXPECT_EQ(b.enumItems[0].value, 2);
        EXPECT_EQ(b.enumItems[0].label, String("two"));
        EXPECT_EQ(b.inputFlags, kInputResend);
        EXPECT_EQ(data.generatorName, String("gen"));
        EXPECT_EQ(read.GetAnimationInterval(), 42);
        EXPECT_EQ(data.contentHash, Filled_Hash());
    }
    static Hash128 Filled_Hash()
    {
        Hash128 hash{};
        for (uint8_t i = 0; i < 16; ++i)
            hash.m_Bytes[i] = i;
        return hash;
    }
};

TEST_F(GeneratedMaterialTransferTest, StoredFormInBothByteOrders)
{
    for (const bool swap : {false, true})
    {
        // A new object for each byte order, because writing changes the flags and the second round
        // would no longer store 0x21005.
        GeneratedMaterial* material = Filled();
        std::vector<uint8_t> expected = swap ? MaterialPart<MirroredWriter>(*material) : MaterialPart<BinaryWriter>(*material);
        const std::vector<uint8_t> tail = Tail(swap);
        expected.insert(expected.end(), tail.begin(), tail.end());
        const std::vector<uint8_t> written =
            swap ? WriteWith<MirroredWriter>([&](auto& w) { material->Transfer(w); })
                 : WriteWith<BinaryWriter>([&](auto& w) { material->TransferWrite(w); });
        EXPECT_EQ(written, expected) << swap;
        // The write pass clears the values-modified bit after it wrote it.
        EXPECT_EQ(material->GetData().flags, 0x1005u);

        GeneratedMaterial* read = Blank();
        read->SetName("Filled");
        const uint32_t end =
            swap ? ReadWith<SwappedBinaryReader>(expected, [&](auto& r) { read->TransferReadSwapped(r); },
                                                 kTransferSwapBytes)
                 : ReadWith<BinaryReader>(expected, [&](auto& r) { read->TransferRead(r); });
        // The read must use up exactly the bytes written. A field skipped at the end would leave
        // the values before it correct and show only here.
        EXPECT_EQ(end, expected.size());
        ExpectReadAsFilled(*read);
    }
}

TEST_F(GeneratedMaterialTransferTest, LayoutDeclaresTheStoredOrder)
{
    GeneratedMaterial* material = Filled();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*material, tree, 0);
    LayoutTreeIterator root(&tree, 0);
    std::vector<std::string> fields;
    bool after = false;
    for (LayoutTreeIterator c = root.FirstChild(); c; c = c.NextSibling())
    {
        // Stays true once m_Width has been met, so the fields of the base part are passed over and
        // everything after them is compared.
        after = after || std::string(c.Name()) == "m_Width";
        if (!after)
            continue;
        fields.push_back(std::string(c.Name()) + ":" + c.TypeName());
        // The fields may carry alignment flags and no others.
        EXPECT_EQ(c.GetNode().metaFlags & ~(kMetaAlignAfter | kMetaContainsAlign), 0u) << c.Name();
    }
    EXPECT_EQ(fields, (std::vector<std::string>{
                          "m_Width:int", "m_Height:int", "m_FlagSetting:bool", "m_OutputTextures:vector",
                          "m_Flags:unsigned int", "m_LoadBehaviour:int", "m_Package:PPtr<ProceduralPackage>",
                          "m_Inputs:vector", "m_GeneratorName:string", "m_AnimationInterval:int",
                          "m_ContentHash:Hash128"}));

    LayoutTreeIterator input = LayoutTree::FindByPath(root, "m_Inputs.data");
    ASSERT_TRUE(input);
    EXPECT_STREQ(input.TypeName(), kMaterialInputType);
    std::vector<std::string> inputFields;
    for (LayoutTreeIterator c = input.FirstChild(); c; c = c.NextSibling())
        inputFields.push_back(c.Name());
    EXPECT_EQ(inputFields, (std::vector<std::string>{
                               "m_Identifier", "m_Label", "m_ExtraText", "m_VisibleIf", "m_Presentation", "m_Value",
                               "m_ValueType", "m_InputIndex", "m_InputUid", "m_TextList", "m_Minimum", "m_Maximum",
                               "m_Step", "m_InputFlags", "m_AlteredOutputIds", "m_EnumItems"}));
    LayoutTreeIterator item = LayoutTree::FindByPath(root, "m_Inputs.data.m_EnumItems.data");
    ASSERT_TRUE(item);
    EXPECT_STREQ(item.TypeName(), kMaterialInputEnumItemType);
    EXPECT_TRUE(LayoutTree::FindByPath(root, "m_Inputs.data.m_Value.m_Texture"));

    // Read back by name through its own layout: the same fields.
    GeneratedMaterial* read = Blank();
    read->SetName("Filled");
    // Puts bits 0 and 17 in the flags whatever the earlier pass left, so that the read has both of
    // them to drop.
    material->GetData().flags = 0x21005;
    ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*material, *read));
    ExpectReadAsFilled(*read);
}

TEST_F(GeneratedMaterialTransferTest, OlderStoredForms)
{
    struct Case
    {
        const char* what;
        int16_t version;
        bool hasSize, hasFlagSetting, hasBehaviour;
        uint32_t flags;
        int32_t behaviour;
        int32_t width, height;
        uint8_t flagSetting;
        int32_t loadBehaviour;
        uint32_t flagsAfter;
    };
    // The first values say what is stored, the last five what the read object must hold. With no
    // size stored, the target keeps its own 5 and 6. A missing flag setting becomes 1, although
    // the target had 0. A missing behaviour is taken from bit 0 of the flags: 0x1001 gives 1 and
    // 0x1000 gives 0, and the bit is cleared. A stored behaviour of 4 wins over the bit, which is
    // cleared all the same.
    const Case cases[] = {
        {"one size at version 2", 2, true, true, true, 0, 1, 7, 7, 0, 1, 0},
        {"no size at version 2", 2, false, true, true, 0, 1, 5, 6, 0, 1, 0},
        {"no flag setting", 6, false, false, true, 0, 1, 30, 40, 1, 1, 0},
        {"legacy bit, no behaviour", 6, false, true, false, 0x1001, 0, 30, 40, 0, 1, 0x1000},
        {"no legacy bit, no behaviour", 6, false, true, false, 0x1000, 0, 30, 40, 0, 0, 0x1000},
        {"stored behaviour wins", 6, false, true, true, 0x1, 4, 30, 40, 0, 4, 0},
    };
    for (const Case& c : cases)
    {
        auto* stored = static_cast<StoredOldGenerated*>(
            CreateObjectOfType(StoredOldGenerated::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        stored->Reset();
        stored->version = c.version;
        stored->hasSize = c.hasSize;
        stored->hasFlagSetting = c.hasFlagSetting;
        stored->hasBehaviour = c.hasBehaviour;
        stored->size = 7;
        stored->width = 30;
        stored->height = 40;
        stored->flagSetting = 0;
        stored->flags = c.flags;
        stored->behaviour = c.behaviour;

        GeneratedMaterial* read = Blank();
        // None of these values equals the stored 7, 30, 40 or the behaviours in the table, so a
        // value left untouched can be told from one that was read.
        read->SetSizeSettings(5, 6);
        read->SetFlagSetting(0);
        read->GetData().loadBehaviour = 3;
        ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*stored, *read)) << c.what;
        EXPECT_EQ(read->GetWidthSetting(), c.width) << c.what;
        EXPECT_EQ(read->GetHeightSetting(), c.height) << c.what;
        EXPECT_EQ(read->GetFlagSetting(), c.flagSetting) << c.what;
        EXPECT_EQ(read->GetLoadBehaviour(), c.loadBehaviour) << c.what;
        EXPECT_EQ(read->GetData().flags, c.flagsAfter) << c.what;
    }
}

TEST_F(GeneratedMaterialTransferTest, ARecordFieldOfAnotherStoredTypeRunsItsConverter)
{
    // The converter is chosen by the pair of stored and wanted type names. It gets the address of
    // the field and must read the stored value itself.
    RegisterFieldConverter(kSInt32TypeName, "Hash128",
                           [](void* field, LayoutTreeReader& reader)
                           {
                               int32_t seed = 0;
                               reader.ReadValue(seed);
                               static_cast<Hash128*>(field)->m_Bytes[0] = uint8_t(seed);
                               return true;
                           });
    auto* stored = static_cast<StoredOldGenerated*>(
        CreateObjectOfType(StoredOldGenerated::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    stored->Reset();
    stored->hashAsInt = true;
    stored->hashSeed = 0x5A;
    GeneratedMaterial* read = Blank();
    // The converter writes byte 0 only. If byte 1 still holds 3 afterwards, nothing else wrote
    // over the hash.
    read->GetData().contentHash.m_Bytes[1] = 3;
    ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*stored, *read));
    EXPECT_EQ(read->GetData().contentHash.m_Bytes[0], 0x5A);
    EXPECT_EQ(read->GetData().contentHash.m_Bytes[1], 3);
}

TEST_F(GeneratedMaterialTransferTest, EmptyGeneratorNameBecomesTheObjectName)
{
    GeneratedMaterial* material = Blank();
    material->SetName("Named");
    material->GetOutputTextures().push_back(10);
    const std::vector<uint8_t> bytes = WriteWith<BinaryWriter>([&](auto& w) { material->TransferWrite(w); });
    const std::vector<uint8_t> prefix = MaterialPart<BinaryWriter>(*material);
    // Width, height, flag byte and padding, the one reference, flags, behaviour, package, no inputs.
    const size_t nameAt = prefix.size() + 4 + 4 + 4 + 4 + 12 + 4 + 4 + 12 + 4;
    ASSERT_GT(bytes.size(), nameAt + 4);
    // Starts at 1, so that the zero checked below must come from the stored bytes. Writing leaves
    // the empty name empty; it is filled in on reading.
    uint32_t length = 1;
    std::memcpy(&length, bytes.data() + nameAt, 4);
    EXPECT_EQ(length, 0u);

    // The name read with the object is the one it takes.
    GeneratedMaterial* read = Blank();
    // The target's old name must not be used: the stored name is read first, and the generator
    // name is then taken from it.
    read->SetName("Reader");
    ReadWith<BinaryReader>(bytes, [&](auto& r) { read->TransferRead(r); });
    EXPECT_EQ(read->GetData().generatorName, String("Named"));

    GeneratedMaterial* remapped = Blank();
    remapped->SetName("Remapped");
    ReferenceRemapper pass(0, false);
    GeneratedRefRecorder recorder;
    pass.SetFunction(&recorder);
    // A reference pass reads no bytes, yet it also fills an empty generator name, here from the
    // name the object already has.
    remapped->TransferReferences(pass);
    EXPECT_EQ(remapped->GetData().generatorName, String("Remapped"));
}

TEST_F(GeneratedMaterialTransferTest, ReferencePassOrder)
{
    GeneratedMaterial* material = Filled();
    material->GetData().inputs[1].value.texture = 20;
    const uint32_t flags = material->GetData().flags;
    // The round without writing back has to come first. The other one turns the stored 16 into 61,
    // and a later round would then see 61 in the list.
    for (const bool writeBack : {false, true})
    {
        GeneratedRefRecorder recorder;
        ReferenceRemapper pass(0, writeBack);
        pass.SetFunction(&recorder);
        material->TransferReferences(pass);
        // The material's own reference (its shader) comes first.
        ASSERT_EQ(recorder.seen.size(), 6u);
        EXPECT_EQ(std::vector<InstanceId>(recorder.seen.begin() + 1, recorder.seen.end()),
                  (std::vector<InstanceId>{10, 12, 14, 16, 20}));
        EXPECT_EQ(material->GetData().inputs[0].value.texture, writeBack ? 61 : 16);
        // Unlike a write or a read, a reference pass leaves bits 0 and 17 as they are.
        EXPECT_EQ(material->GetData().flags, flags);
    }
}

TEST_F(GeneratedMaterialTransferTest, IdSetsAndEmptyListsInStoredInputs)
{
    MaterialInput input;
    GeneratedTail t;
    for (int i = 0; i < 4; ++i)
        t.Str("");
    t.I32(1);
    for (int i = 0; i < 4; ++i)
        t.F32(0);
    t.Ref(0);
    t.I32(0);
    t.U32(0);
    t.U32(0);
    t.U32(0);
    t.F32(0);
    t.F32(1);
    t.F32(0);
    t.U32(0x4);
    // Three stored ids, 5, 3 and 5, of which the second 5 is a duplicate. The set keeps two, and
    // writing it again gives a count of 2 followed by 3 and 5.
    t.U32(3);
    t.U32(5);
    t.U32(3);
    t.U32(5);
    t.U32(0);
    // The duplicate is dropped from the set but its bytes are still read, so the position ends at
    // the last byte.
    EXPECT_EQ(ReadWith<BinaryReader>(t.out.data, [&](auto& r) { input.Transfer(r, kArrayElementFieldName); }),
              t.out.data.size());
    EXPECT_EQ(input.alteredOutputIds.size(), 2u);
    EXPECT_EQ(input.inputFlags, kInputResend);

    const std::vector<uint8_t> written =
        WriteWith<BinaryWriter>([&](auto& w) { input.Transfer(w, kArrayElementFieldName); });
    GeneratedTail expected;
    for (int i = 0; i < 4; ++i)
        expected.Str("");
    expected.I32(1);
    for (int i = 0; i < 4; ++i)
        expected.F32(0);
    expected.Ref(0);
    expected.I32(0);
    expected.U32(0);
    expected.U32(0);
    expected.U32(0);
    expected.F32(0);
    expected.F32(1);
    expected.F32(0);
    expected.U32(kInputResend);
    expected.U32(2);
    expected.U32(3);
    expected.U32(5);
    expected.U32(0);
    EXPECT_EQ(written, expected.out.data);
}

TEST_F(GeneratedMaterialTransferTest, DamagedCountsLeaveArraysEmpty)
{
    // A count whose elements cannot fit the bytes left: the reader fails and
    // nothing huge is allocated.
    GeneratedMaterial* material = Filled();
    std::vector<uint8_t> bytes = MaterialPart<BinaryWriter>(*material);
    GeneratedTail t;
    t.I32(3);
    t.I32(4);
    t.out.Put(uint8_t(1)).Pad();
    t.U32(0);
    t.U32(0);
    t.I32(1);
    t.Ref(0);
    // The data ends right after this count, so not even one input could follow.
    t.U32(0x7FFFFFFF);
    bytes.insert(bytes.end(), t.out.data.begin(), t.out.data.end());
    GeneratedMaterial* read = Blank();
    // The list starts with three inputs, so finding it empty afterwards shows that the failed read
    // cleared it.
    read->GetData().inputs.resize(3);
    DynamicArray<uint8_t> stored = ToArray(bytes);
    // The reader is given the address of the source, so the bytes and the source are declared
    // before it and outlive it.
    ByteArrayBlockSource source(stored);
    BinaryReader reader(0);
    reader.Init(&source, 0, stored.size());
    read->TransferRead(reader);
    EXPECT_TRUE(reader.HasError());
    EXPECT_TRUE(read->GetData().inputs.empty());
    reader.End();

    for (const int field : {0, 1, 2})
    {
        // One input whose text list, id set or item count is damaged.
        GeneratedTail in;
        for (int i = 0; i < 4; ++i)
            in.Str("");
        in.I32(1);
        for (int i = 0; i < 4; ++i)
            in.F32(0);
        in.Ref(0);
        in.I32(0);
        in.U32(0);
        in.U32(0);
        // 0x40000000 elements of four bytes would be 2^32 bytes, which wraps to 0 in 32 bits. A
        // size check has to hold for such a count too. Here only 24 bytes follow.
        in.U32(field == 0 ? 0x40000000u : 0);
        in.F32(0);
        in.F32(1);
        in.F32(0);
        in.U32(0);
        in.U32(field == 1 ? 0x40000000u : 0);
        in.U32(field == 2 ? 0x40000000u : 0);
        MaterialInput input;
        // Two texts to start with, so the list must be emptied in all three cases: by the damaged
        // count in the first, by a stored count of zero in the others.
        input.textList.resize(2);
        DynamicArray<uint8_t> data = ToArray(in.out.data);
        ByteArrayBlockSource inputSource(data);
        BinaryReader inputReader(0);
        inputReader.Init(&inputSource, 0, data.size());
        input.Transfer(inputReader, kArrayElementFieldName);
        EXPECT_TRUE(inputReader.HasError()) << field;
        EXPECT_TRUE(input.textList.empty() && input.alteredOutputIds.empty() && input.enumItems.empty()) << field;
        inputReader.End();
    }
}

namespace
{
TEST_F(GeneratedMaterialTransferTest, LayoutTreeArraysReadElementsAtTheStoredStrideOrByName)
{
    // Seven ids whose remainders by 3 cover 0, 1 and 2, so the varying shape uses all three label
    // lengths.
    const std::vector<InstanceId> ids = {10, 12, 14, 16, 18, 20, 22};
    for (const StoredReferenceShape shape :
         {StoredReferenceShape::Same, StoredReferenceShape::Wider, StoredReferenceShape::Varying})
    {
        auto* stored = static_cast<StoredListGenerated*>(
            CreateObjectOfType(StoredListGenerated::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        stored->Reset();
        stored->shape = shape;
        stored->ids = ids;
        GeneratedMaterial* read = Blank();
        // Nine elements of 5 before the read: the list must shrink to seven, and each old value
        // must be replaced.
        read->GetOutputTextures().assign(9, 5);
        ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*stored, *read)) << int(shape);
        EXPECT_EQ(std::vector<InstanceId>(read->GetOutputTextures().begin(), read->GetOutputTextures().end()), ids)
            << int(shape);
    }
    // Fixed-size identical elements of a stored id set are read as one block.
    GeneratedMaterial* material = Filled();
    GeneratedMaterial* read = Blank();
    ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*material, *read));
    ASSERT_EQ(read->GetData().inputs.size(), 2u);
    EXPECT_EQ(read->GetData().inputs[0].alteredOutputIds, material->GetData().inputs[0].alteredOutputIds);
}

// A converter from the stored root's type reads the whole object in place of
// the fields; it is set for one test only.
struct StoredRootConverter
{
    StoredRootConverter()
    {
        RegisterFieldConverter("StoredListGenerated", GeneratedMaterial::GetClassTypeInfo()->name,
                               [](void* object, LayoutTreeReader&)
                               {
                                   static_cast<GeneratedMaterial*>(object)->SetSizeSettings(77, 88);
                                   return true;
                               });
    }
    // Registering a null function for the same pair takes the converter away again. The second
    // read in the test below depends on this, and so does any other test that reads this stored
    // class by field name.
    ~StoredRootConverter()
    {
        RegisterFieldConverter("StoredListGenerated", GeneratedMaterial::GetClassTypeInfo()->name, nullptr);
    }
};

TEST_F(GeneratedMaterialTransferTest, ARootOfAnotherStoredTypeRunsItsConverterInsteadOfTheFields)
{
    auto* stored = static_cast<StoredListGenerated*>(
        CreateObjectOfType(StoredListGenerated::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    stored->Reset();
    stored->ids = {10, 12};
    {
        // Lives only in this block, so the read after it runs without the converter.
        StoredRootConverter converter;
        GeneratedMaterial* read = Blank();
        ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*stored, *read));
        EXPECT_EQ(read->GetWidthSetting(), 77);
        EXPECT_EQ(read->GetHeightSetting(), 88);
        EXPECT_TRUE(read->GetOutputTextures().empty()) << "the fields are not read by name as well";
    }
    // Without a converter the fields are found by name.
    GeneratedMaterial* read = Blank();
    ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*stored, *read));
    EXPECT_EQ(read->GetOutputTextures(), (ProceduralVector<InstanceId>{10, 12}));
    // The stored class has no width field, so the width stays as it was in the new object.
    EXPECT_EQ(read->GetWidthSetting(), 9);

    // No stored root: nothing is read and nothing changes.
    read->SetSizeSettings(3, 4);
    LayoutTreeReader reader;
    // An empty iterator stands for the missing root. The read has to return without touching the
    // fields and without reporting an error.
    reader.Init(LayoutTreeIterator(), 0, 0, 0, MemoryCategory::Default);
    read->TransferLayoutTreeRead(reader);
    EXPECT_EQ(read->GetWidthSetting(), 3);
    EXPECT_EQ(read->GetOutputTextures().size(), 2u);
    EXPECT_FALSE(reader.HasError());
}
} // namespace
