/*
 * Checks how a ParameterSheet stores textures with their companion vectors (scale and offset,
 * texel size, decode), and how sheets are blended, copied and exchanged with SavedProperties. The
 * fixture builds an object system, a name table and a settings object for each test, and installs
 * QueryFake so that texture facts come from plain fields. Tests write to a sheet by property name
 * and mostly read back through Entry, which returns the texture entry, and Companion, which finds
 * a vector by its suffixed name. The name table must exist before Name is used; the last test
 * takes it down on purpose.
 */
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/shaders/SavedProperties.h"
#include "gfx/shaders/SheetTextureSources.h"

#include "../../support/LogCapture.h"
#include "app/settings/ApplicationSettings.h"
#include "math/Color.h"
#include "object/ManagerTable.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr MemoryCategory kTestCategory = MemoryCategory(20);

// A texture as the sheet sees it: the facts come from its fields.
class FakeTexture : public SceneObject
{
    GANNET_CLASS(FakeTexture, SceneObject)
public:
    FakeTexture(MemoryCategory category, int32_t mode) : SceneObject(category, mode) {}
    // Filled by MakeTexture and handed out unchanged by QueryFake.
    SheetTextureFacts facts;
};

// Any other class; the query below would answer for it too.
class NotATexture : public SceneObject
{
    GANNET_CLASS(NotATexture, SceneObject)
public:
    NotATexture(MemoryCategory category, int32_t mode) : SceneObject(category, mode) {}
};

// Answers true even for an object that is no texture, with 99 as its ids. A sheet that skipped the
// class check would therefore show texture 99 where the tests expect 0.
bool QueryFake(const SceneObject& object, SheetTextureFacts& facts)
{
    if (const auto* texture = dynamic_cast<const FakeTexture*>(&object))
        facts = texture->facts;
    else
        facts = SheetTextureFacts{99, 99, 2, 0, 1, 1, 8, 8, 8, 8, 0, 0};
    return true;
}

class SheetTextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops whatever object system an earlier test in the process left behind before a new one
        // is made.
        ShutdownObjectSystem();
        InitObjectSystem();
        // FakeTexture is registered under the name and id of the texture class. NotATexture does
        // not derive from it, so a class check can tell the two apart.
        RegisterClass<FakeTexture>({27, "Texture"});
        RegisterClass<NotATexture>({300, "NotATexture"});
        GetTypeRegistry()->BuildIdTables();
        InitShaderPropertyNames();
        // The slot points at a member of the fixture, so TearDown has to clear it before the
        // fixture is destroyed.
        SetManager(kApplicationSettingsSlot, &m_Settings);
        SetSheetTextureQuery(&QueryFake);
    }
    // Undoes SetUp in reverse order, so the query and the settings are gone before the names and
    // the object system.
    void TearDown() override
    {
        SetSheetTextureQuery(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        CleanupShaderPropertyNames();
        ShutdownObjectSystem();
    }

    // Builds the holder from an id, not from the text, so a temporary holder is never put on the
    // pending list.
    static ShaderPropertyName Name(const char* text) { return ShaderPropertyName(GetShaderPropertyId(text)); }
    static int32_t VectorCount(const ParameterSheet& sheet)
    {
        // The entries of one kind lie between its bound and that of the next kind: bounds 4 and 7
        // mean positions 4, 5 and 6, so three vectors.
        return sheet.GetBound(kPropertyVector + 1) - sheet.GetBound(kPropertyVector);
    }
    // The name must already be on the sheet: FindPosition gives -1 for a missing one, and that is
    // not checked here.
    static TextureEntry Entry(const ParameterSheet& sheet, const char* name)
    {
        return sheet.GetTextureEntry(sheet.FindPosition(kPropertyTexture, Name(name).index));
    }
    // Finds the companion by its own name, such as the texture name plus kTexelSizeSuffix,
    // independently of the positions kept in the texture entry.
    static Vector4 Companion(const ParameterSheet& sheet, const char* name, const char* suffix)
    {
        const int32_t id = Name((std::string(name) + suffix).c_str()).index;
        return sheet.GetVector(sheet.FindPosition(kPropertyVector, id));
    }
    // The facts give the main texture the passed id and the auxiliary one id + 1, with extra word
    // 6, texel size 0.25 by 0.5, device size 4 by 2 and data size 3 by 1. The two sizes differ so
    // that a test can see which was used.
    FakeTexture* MakeTexture(int32_t id, int32_t dimension)
    {
        auto* texture = static_cast<FakeTexture*>(
            CreateObjectOfType(FakeTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        texture->facts = SheetTextureFacts{id, id + 1, dimension, 6, 0.25f, 0.5f, 4, 2, 3, 1, 0, 0};
        return texture;
    }

    // A new object for each test, so a test that switches colorSpace does not affect the next.
    ApplicationSettings m_Settings;
};

TEST_F(SheetTextureTest, PlainSetMakesNoCompanionsAndTheObjectSetMakesAllThree)
{
    ParameterSheet sheet(kTestCategory);
    sheet.SetTexture(Name("_Plain"), 5, 2, 3);
    const TextureEntry plain = Entry(sheet, "_Plain");
    EXPECT_EQ(plain.slot.texture, 5);
    EXPECT_EQ(plain.slot.extra, 3);
    // -1 stands for none, both for the default texture name and for the three companion positions.
    EXPECT_EQ(plain.defaultTextureName, -1);
    EXPECT_EQ(plain.scaleOffset, -1);
    EXPECT_EQ(plain.texelSize, -1);
    EXPECT_EQ(plain.decode, -1);
    EXPECT_EQ(VectorCount(sheet), 0);

    // A null object still makes a full entry: texture 0, identity scale and offset, and a texel
    // size of all ones.
    sheet.SetTextureFromObject(Name("_MainTex"), nullptr);
    const TextureEntry main = Entry(sheet, "_MainTex");
    EXPECT_EQ(main.slot.texture, 0);
    // Without a declaration the slot has 1, the value that accepts any dimension.
    EXPECT_EQ(main.slot.declaredDimension, 1);
    // Two textures are on the sheet, but the three vectors belong to _MainTex alone.
    EXPECT_EQ(VectorCount(sheet), 3);
    EXPECT_EQ(Companion(sheet, "_MainTex", kScaleOffsetSuffix), Vector4(1, 1, 0, 0));
    EXPECT_EQ(Companion(sheet, "_MainTex", kTexelSizeSuffix), Vector4(1, 1, 1, 1));
    EXPECT_EQ(Companion(sheet, "_MainTex", kDecodeSuffix), GetLightingSettingValue(0, nullptr));
    // The position stored in the entry must lead to the same vector as the look-up by name.
    EXPECT_EQ(sheet.GetCompanion(main.scaleOffset), Vector4(1, 1, 0, 0));
    // The derived mark is what later lets gathering tell companions from vectors that were set
    // directly.
    for (int32_t p = sheet.GetBound(kPropertyVector); p < sheet.GetBound(kPropertyVector + 1); ++p)
        EXPECT_TRUE(sheet.GetDescriptor(p) & kDescriptorDerivedBit);
}

TEST_F(SheetTextureTest, ScaleAndOffsetSnapToTheIdentity)
{
    struct Case
    {
        Vector4 given;
        Vector4 stored;
    };
    // Components snap one by one: in the fourth case the tiny offsets become 0 while the scale of
    // 2 stays. A scale off by about 1e-7 snaps to 1, but one off by 1e-4 is a real value and is
    // kept.
    const Case cases[] = {
        {{1.0000001f, 0.9999999f, 0.0f, 0.0f}, {1, 1, 0, 0}},
        {{1, 2, 0, 0}, {1, 2, 0, 0}},
        {{1, 1, 0, 0.5f}, {1, 1, 0, 0.5f}},
        {{2, 2, 1e-8f, -1e-8f}, {2, 2, 0, 0}},
        {{1.0001f, 1, 0, 0}, {1.0001f, 1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        ParameterSheet sheet(kTestCategory);
        // The sheet has no _T yet, so this call has to create the companion as well as fill it.
        sheet.SetTextureScaleOffset(Name("_T"), c.given.x, c.given.y, c.given.z, c.given.w);
        EXPECT_EQ(Companion(sheet, "_T", kScaleOffsetSuffix), c.stored) << c.given.x << " " << c.given.w;
    }
    // One component of a texture without the companion starts from the identity.
    ParameterSheet sheet(kTestCategory);
    sheet.SetTexture(Name("_T"), 1, 2, 0);
    // Component 2 is z, the first offset; the others keep their identity values.
    sheet.SetTextureScaleOffsetComponent(Name("_T"), 2, 0.75f);
    EXPECT_EQ(Companion(sheet, "_T", kScaleOffsetSuffix), Vector4(1, 1, 0.75f, 0));
    // Writing a single component snaps as well, and must leave the 0.75 written before it alone.
    sheet.SetTextureScaleOffsetComponent(Name("_T"), 0, 1.0000001f);
    EXPECT_EQ(Companion(sheet, "_T", kScaleOffsetSuffix), Vector4(1, 1, 0.75f, 0));
}

TEST_F(SheetTextureTest, ADimensionOtherThanTheDeclaredOneIsLoggedAndStillBound)
{
    LogCapture log;
    ParameterSheet sheet(kTestCategory);
    // A declaration is a dimension and a default texture name; dimension 1 accepts any texture.
    const ShaderTextureDeclaration flat{2, "white"};
    const ShaderTextureDeclaration any{1, nullptr};
    sheet.SetTextureDefault(Name("_Flat"), &flat);
    sheet.SetTextureDefault(Name("_Any"), &any);
    const TextureEntry declared = Entry(sheet, "_Flat");
    // Declaring binds nothing, so the bound dimension is still -1.
    EXPECT_EQ(declared.slot.dimension, -1);
    EXPECT_EQ(declared.slot.declaredDimension, 2);
    // The default is kept as the property id of its name, not as text.
    EXPECT_EQ(declared.defaultTextureName, GetShaderPropertyId("white"));

    // Three bindings that must stay quiet: no texture at all, a cube on a slot that takes any
    // dimension, and a 2D texture on a 2D slot.
    sheet.SetTexture(Name("_Flat"), 0, 0, 0);
    sheet.SetTexture(Name("_Any"), 7, 4, 0);
    sheet.SetTexture(Name("_Flat"), 7, 2, 0);
    EXPECT_TRUE(LogCapture::Records().empty());

    // Dimension 4 on a slot declared as 2 gives one message naming both dimensions and the
    // property, and the binding still goes ahead.
    sheet.SetTexture(Name("_Flat"), 8, 4, 5);
    // Stops the test here if the count is wrong, since the next lines read record 0.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const std::string& message = LogCapture::Records()[0].message;
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_NE(message.find("Cube"), std::string::npos);
    EXPECT_NE(message.find("2D"), std::string::npos);
    EXPECT_NE(message.find("_Flat"), std::string::npos);
    const TextureEntry bound = Entry(sheet, "_Flat");
    EXPECT_EQ(bound.slot.texture, 8);
    EXPECT_EQ(bound.slot.dimension, 4);
    EXPECT_EQ(bound.slot.extra, 5);
}

TEST_F(SheetTextureTest, SlotAssignStoresTheExtraWordInEveryCase)
{
    for (int32_t declared : {1, 2})
    {
        for (int32_t texture : {0, 3})
        {
            // The starting numbers differ from the expected ones, so a field left unwritten shows
            // up. The four rounds cover no texture and a texture of dimension 4, on a slot for any
            // dimension and on a 2D slot where 4 does not match.
            TexturePropertySlot slot{11, 12, declared, 13};
            slot.Assign(texture, texture ? 4 : 0, 42, -1);
            EXPECT_EQ(slot.extra, 42);
            EXPECT_EQ(slot.texture, texture);
        }
    }
}

TEST_F(SheetTextureTest, CompanionsStayReachableAfterFloatsAreAdded)
{
    ParameterSheet sheet(kTestCategory);
    sheet.SetTextureWithScaleOffset(Name("_Detail"), nullptr, 2, 3, 0.5f, 0.25f);
    // Entries are grouped by kind, so adding floats can shift the positions of the vectors. The
    // companion references must still resolve afterwards.
    for (int i = 0; i < 4; ++i)
        sheet.SetFloat(Name(("_Float" + std::to_string(i)).c_str()), float(i));
    // Read after the floats are added, because Entry returns a copy that later changes to the
    // sheet would not reach.
    const TextureEntry entry = Entry(sheet, "_Detail");
    EXPECT_EQ(sheet.GetCompanion(entry.scaleOffset), Vector4(2, 3, 0.5f, 0.25f));
    EXPECT_EQ(sheet.GetCompanion(entry.texelSize), Vector4(1, 1, 1, 1));
}

TEST_F(SheetTextureTest, ObjectBindingTakesDeviceOrDataSizes)
{
    FakeTexture* texture = MakeTexture(40, 2);
    ParameterSheet sheet(kTestCategory);
    sheet.SetTextureFromObject(Name("_Device"), texture);
    EXPECT_EQ(Entry(sheet, "_Device").slot.texture, 40);
    EXPECT_EQ(Entry(sheet, "_Device").slot.extra, 6);
    EXPECT_EQ(Companion(sheet, "_Device", kTexelSizeSuffix), Vector4(0.25f, 0.5f, 4, 2));

    // The auxiliary binding takes the second id, 40 + 1, and the data size 3 by 1; the texel size
    // stays 0.25 by 0.5.
    sheet.SetAuxTextureWithScaleOffset(Name("_Aux"), texture, 1, 1, 0, 0);
    EXPECT_EQ(Entry(sheet, "_Aux").slot.texture, 41);
    EXPECT_EQ(Companion(sheet, "_Aux", kTexelSizeSuffix), Vector4(0.25f, 0.5f, 3, 1));

    sheet.SetTextureFromObjectNoScaleOffset(Name("_NoST"), texture);
    // Leaving out scale and offset does not leave out the texel size.
    EXPECT_EQ(Entry(sheet, "_NoST").scaleOffset, -1);
    EXPECT_GE(Entry(sheet, "_NoST").texelSize, 0);

    // The arguments give the size first and the texel size after it, but the vector is stored the
    // other way round: (1/64, 1/32, 64, 32).
    sheet.SetTextureIdWithSize(Name("_Sized"), 12, 64, 32, 1.0f / 64, 1.0f / 32);
    EXPECT_EQ(Entry(sheet, "_Sized").slot.dimension, 2);
    EXPECT_EQ(Companion(sheet, "_Sized", kTexelSizeSuffix), Vector4(1.0f / 64, 1.0f / 32, 64, 32));
    // With texture id 0 the given 64 by 32 is ignored and the companion goes back to all ones.
    sheet.SetTextureIdWithSize(Name("_Sized"), 0, 64, 32, 1, 1);
    EXPECT_EQ(Entry(sheet, "_Sized").slot.texture, 0);
    EXPECT_EQ(Companion(sheet, "_Sized", kTexelSizeSuffix), Vector4(1, 1, 1, 1));

    const TextureBinding binding{77, 3, 1, Vector4(1, 2, 3, 4), Vector4(5, 6, 7, 8)};
    sheet.SetTextureFromBinding(Name("_Bound"), &binding);
    EXPECT_EQ(Entry(sheet, "_Bound").slot.dimension, 3);
    EXPECT_EQ(Companion(sheet, "_Bound", kDecodeSuffix), Vector4(5, 6, 7, 8));
    // A null binding replaces the earlier one, so neither texture 77 nor its texel size may
    // remain.
    sheet.SetTextureFromBinding(Name("_Bound"), nullptr);
    EXPECT_EQ(Entry(sheet, "_Bound").slot.texture, 0);
    EXPECT_EQ(Companion(sheet, "_Bound", kTexelSizeSuffix), Vector4(1, 1, 1, 1));
}

// A render surface binds its own texture and dimension with the size given;
// none (or a surface without a texture) binds no texture.
TEST_F(SheetTextureTest, SurfacesBindTheirTextureWithTheGivenSizes)
{
    ParameterSheet sheet(kTestCategory);
    RenderSurface surface{};
    surface.textureId = 31;
    surface.dimension = 4;
    // The negative texel height must arrive in the companion with its sign.
    sheet.SetTextureFromSurface(Name("_Depth"), &surface, 128, 64, 1.0f / 128, -1.0f / 64);
    EXPECT_EQ(Entry(sheet, "_Depth").slot.texture, 31);
    EXPECT_EQ(Entry(sheet, "_Depth").slot.dimension, 4);
    EXPECT_EQ(Companion(sheet, "_Depth", kTexelSizeSuffix), Vector4(1.0f / 128, -1.0f / 64, 128, 64));

    // A surface that exists but has no texture must clear the 31 bound before.
    surface.textureId = 0;
    sheet.SetTextureFromSurface(Name("_Depth"), &surface, 128, 64, 1, 1);
    EXPECT_EQ(Entry(sheet, "_Depth").slot.texture, 0);
    sheet.SetTextureFromSurface(Name("_Other"), nullptr, 8, 8, 1, 1);
    EXPECT_EQ(Entry(sheet, "_Other").slot.texture, 0);
    EXPECT_EQ(Companion(sheet, "_Other", kTexelSizeSuffix), Vector4(1, 1, 1, 1));
}

// Companion positions are this sheet's own: a raw entry from elsewhere keeps
// them, and copying a texture brings its companions along.
TEST_F(SheetTextureTest, RawEntriesAndCopiesKeepCompanionsConsistent)
{
    ParameterSheet source(kTestCategory);
    // The padding gives the source's companions other positions than the target's. Without it the
    // numbers could agree by chance and a wrongly taken position would go unnoticed.
    source.SetFloat(Name("_Pad"), 1.0f);
    source.SetVector(Name("_PadVector"), Vector4(9, 9, 9, 9));
    source.SetTextureWithScaleOffset(Name("_Tex"), nullptr, 2, 2, 0, 0);

    ParameterSheet target(kTestCategory);
    target.SetTextureScaleOffset(Name("_Tex"), 3, 3, 0, 0);
    const TextureEntry before = Entry(target, "_Tex");
    // This copy carries companion positions that are valid only in source, so the target may take
    // over the slot but must keep its own three positions.
    TextureEntry raw = Entry(source, "_Tex");
    raw.slot.texture = 55;
    target.SetTextureEntryRaw(Name("_Tex"), &raw);
    const TextureEntry after = Entry(target, "_Tex");
    EXPECT_EQ(after.slot.texture, 55);
    EXPECT_EQ(after.scaleOffset, before.scaleOffset);
    EXPECT_EQ(after.texelSize, before.texelSize);
    EXPECT_EQ(after.decode, before.decode);
    // Writing through the kept position shows that it still leads to the target's own companion.
    target.SetTextureScaleOffset(Name("_Tex"), 4, 4, 0, 0);
    EXPECT_EQ(Companion(target, "_Tex", kScaleOffsetSuffix), Vector4(4, 4, 0, 0));

    ParameterSheet copy(kTestCategory);
    copy.CopyTextureFrom(Name("_Tex"), source);
    EXPECT_EQ(Companion(copy, "_Tex", kScaleOffsetSuffix), Vector4(2, 2, 0, 0));
    // The copied companion must be marked as derived here too, or gathering would save it as a
    // colour.
    const int32_t copied = copy.FindPosition(kPropertyVector, Name((std::string("_Tex") + kScaleOffsetSuffix).c_str()).index);
    EXPECT_TRUE(copy.GetDescriptor(copied) & kDescriptorDerivedBit);
    // Only the companions come along: an unrelated vector of the source must not be copied with
    // them.
    EXPECT_EQ(copy.FindPosition(kPropertyVector, Name("_PadVector").index), -1);

    // Without a source entry nothing is read and nothing changes.
    ParameterSheet untouched(kTestCategory);
    // Earlier tests of the process may have left threads (the sanitizer's among them).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A debug build is expected to die here, in a child process. Elsewhere the call runs in this
    // process, and then the count below shows that nothing was added.
    EXPECT_DEBUG_DEATH(untouched.CopyTextureFrom(Name("_Missing"), source), "no texture entry");
    EXPECT_EQ(untouched.GetEntryCount(), 0);
}

TEST_F(SheetTextureTest, LerpBlendsFloatsAndVectorsOfTheFirstSheet)
{
    ParameterSheet a(kTestCategory), b(kTestCategory);
    a.SetFloat(Name("_Both"), 2.0f);
    a.SetFloat(Name("_OnlyA"), 4.0f);
    a.SetVector(Name("_Vec"), Vector4(1, 1, 1, 1));
    a.SetVector(Name("_VecOnlyA"), Vector4(2, 2, 2, 2));
    a.SetTexture(Name("_NotBlended"), 1, 2, 0);
    b.SetFloat(Name("_Both"), 6.0f);
    b.SetVector(Name("_Vec"), Vector4(3, 5, 7, 9));
    b.SetFloat(Name("_OnlyB"), 1.0f);

    struct Case
    {
        float t;
        float both, onlyA;
        Vector4 vec, vecOnlyA;
    };
    // A property missing from the second sheet blends towards zero: _OnlyA at 0.5 is 4 * 0.5 = 2,
    // and at 1 it is 0. One on both sheets blends normally: _Both at 0.5 is 2 + (6 - 2) * 0.5 = 4.
    const Case cases[] = {
        {0.0f, 2, 4, {1, 1, 1, 1}, {2, 2, 2, 2}},
        {1.0f, 6, 0, {3, 5, 7, 9}, {0, 0, 0, 0}},
        {0.5f, 4, 2, {2, 3, 4, 5}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        ParameterSheet out(kTestCategory);
        out.Lerp(a, b, c.t);
        EXPECT_EQ(out.GetFloat(out.FindPosition(kPropertyFloat, Name("_Both").index)), c.both) << c.t;
        EXPECT_EQ(out.GetFloat(out.FindPosition(kPropertyFloat, Name("_OnlyA").index)), c.onlyA) << c.t;
        EXPECT_EQ(out.GetVector(out.FindPosition(kPropertyVector, Name("_Vec").index)), c.vec) << c.t;
        EXPECT_EQ(out.GetVector(out.FindPosition(kPropertyVector, Name("_VecOnlyA").index)), c.vecOnlyA) << c.t;
        // The first sheet decides which floats and vectors the result has, and textures are not
        // carried over.
        EXPECT_FALSE(out.Contains(Name("_OnlyB").index));
        EXPECT_FALSE(out.Contains(Name("_NotBlended").index));
    }

    // Colour-like values blend as their stored linear values.
    m_Settings.colorSpace = 1;
    ParameterSheet ca(kTestCategory), cb(kTestCategory), out(kTestCategory);
    ca.SetVector(Name("_Tint"), Vector4(0, 0, 0, 0), kSheetColor);
    cb.SetVector(Name("_Tint"), Vector4(1, 1, 1, 1), kSheetColor);
    out.Lerp(ca, cb, 0.5f);
    // The tint is the only entry on the sheet, so it sits at position 0.
    const Vector4 mid = out.GetVector(0);
    EXPECT_TRUE(out.GetDescriptor(0) & kDescriptorColorBit);
    // 0 and 1 are the same in gamma and linear space, so the stored midpoint is linear 0.5.
    // Reading converts it back to gamma, about 0.735, while alpha is never converted and stays
    // 0.5.
    EXPECT_NEAR(mid.x, LinearToSrgb(0.5f), 1e-4f);
    EXPECT_NEAR(mid.w, 0.5f, 1e-6f);
}

TEST_F(SheetTextureTest, SavedPropertiesReachOnlyDeclaredIdsAndForeignObjectsBindNoTexture)
{
    FakeTexture* texture = MakeTexture(30, 2);
    auto* other =
        static_cast<NotATexture*>(CreateObjectOfType(NotATexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));

    ParameterSheet sheet(kTestCategory);
    // Saved values reach only properties already on the sheet, so these four lines act as the
    // declarations.
    sheet.SetFloat(Name("_Gloss"), 0.0f);
    sheet.SetVector(Name("_Tint"), Vector4());
    sheet.SetTextureFromObject(Name("_MainTex"), nullptr);
    sheet.SetTextureFromObject(Name("_Wrong"), nullptr);

    SavedProperties saved;
    saved.floats[Name("_Gloss").index] = 0.5f;
    saved.floats[Name("_Undeclared").index] = 9.0f;
    saved.colors[Name("_Tint").index] = Color(1, 2, 3, 4);
    // _Gloss is on the sheet as a float, so a saved colour under the same id has nowhere to go and
    // must not add a vector.
    saved.colors[Name("_Gloss").index] = Color(7, 7, 7, 7);
    TextureEnv env;
    env.texture = texture->GetInstanceId();
    env.scale = Vector2(2, 2);
    env.offset = Vector2(0.5f, 0);
    saved.textures[Name("_MainTex").index] = env;
    // Only the object changes; scale and offset stay in env, so _Wrong is saved with the same (2,
    // 2) and (0.5, 0).
    env.texture = other->GetInstanceId();
    saved.textures[Name("_Wrong").index] = env;

    const int32_t entries = sheet.GetEntryCount();
    ApplySavedProperties(saved, sheet);
    EXPECT_EQ(sheet.GetEntryCount(), entries) << "nothing undeclared is added";
    EXPECT_EQ(sheet.GetFloat(sheet.FindPosition(kPropertyFloat, Name("_Gloss").index)), 0.5f);
    EXPECT_EQ(sheet.GetVector(sheet.FindPosition(kPropertyVector, Name("_Tint").index)), Vector4(1, 2, 3, 4));
    EXPECT_EQ(Entry(sheet, "_MainTex").slot.texture, 30);
    // The saved scale and offset end up in one vector, scale in x and y, offset in z and w.
    EXPECT_EQ(Companion(sheet, "_MainTex", kScaleOffsetSuffix), Vector4(2, 2, 0.5f, 0));
    EXPECT_EQ(Entry(sheet, "_Wrong").slot.texture, 0) << "an object of another class is no texture";
    // Refusing the object does not drop the scale and offset saved with it.
    EXPECT_EQ(Companion(sheet, "_Wrong", kScaleOffsetSuffix), Vector4(2, 2, 0.5f, 0));
    DestroySceneObject(texture);
    DestroySceneObject(other);
}

TEST_F(SheetTextureTest, GatherAddsOnlyWhatIsMissingAndMergeKeepsTheTarget)
{
    // Turns on the conversion of colours, so that a value gathered in the wrong space would differ
    // from the one set.
    m_Settings.colorSpace = 1;
    ParameterSheet sheet(kTestCategory);
    sheet.SetFloat(Name("_Gloss"), 0.5f, kSheetColor);
    sheet.SetVector(Name("_Tint"), Vector4(0.5f, 0.5f, 0.5f, 1), kSheetColor);
    sheet.SetTextureWithScaleOffset(Name("_MainTex"), nullptr, 3, 3, 1, 0);
    // Has no companions, so gathering must supply the identity scale and offset itself.
    sheet.SetTexture(Name("_Bare"), 4, 2, 0);

    SavedProperties saved;
    // Already present with a value other than the sheet's 0.5, to show that gathering does not
    // overwrite.
    saved.floats[Name("_Gloss").index] = 0.9f;
    // True means that something was added, here the tint and the two textures.
    EXPECT_TRUE(GatherSavedProperties(saved, sheet));
    EXPECT_EQ(saved.floats[Name("_Gloss").index], 0.9f) << "existing entries stay";
    ASSERT_EQ(saved.colors.size(), 1u) << "derived companions are not gathered";
    // Gamma 0.5 is stored as about 0.214 in linear space, so a missing conversion back would fail
    // by far more than the tolerance.
    EXPECT_NEAR(saved.colors[Name("_Tint").index].r, 0.5f, 1e-5f) << "colours come back in gamma space";
    ASSERT_EQ(saved.textures.size(), 2u);
    const TextureEnv& main = saved.textures[Name("_MainTex").index];
    EXPECT_EQ(main.texture, 0);
    EXPECT_EQ(main.scale.x, 3.0f);
    EXPECT_EQ(main.offset.x, 1.0f);
    const TextureEnv& bare = saved.textures[Name("_Bare").index];
    EXPECT_EQ(bare.scale.x, 1.0f);
    EXPECT_EQ(bare.offset.x, 0.0f);

    const SavedProperties before = saved;
    // The second run finds each entry in place, so it returns false and changes nothing.
    EXPECT_FALSE(GatherSavedProperties(saved, sheet));
    EXPECT_EQ(saved.floats, before.floats);
    EXPECT_EQ(saved.textures.size(), before.textures.size());

    SavedProperties target;
    target.floats[Name("_Gloss").index] = 0.1f;
    // Fills in the colour and the two textures but keeps the target's own 0.1 for _Gloss.
    MergeMissingSavedProperties(target, saved);
    EXPECT_EQ(target.floats[Name("_Gloss").index], 0.1f);
    EXPECT_EQ(target.colors.size(), 1u);
    EXPECT_EQ(target.textures.size(), 2u);
}

TEST_F(SheetTextureTest, SavedEntriesSortByPropertyName)
{
    SavedProperties saved;
    // Interned as b, a, ab, so an order by id would differ from the order by name that is expected
    // below.
    saved.floats[Name("b").index] = 1;
    saved.floats[Name("a").index] = 2;
    saved.floats[Name("ab").index] = 3;
    SortedSavedEntries<float> sorted;
    SortSavedFloats(saved, sorted);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_STREQ(ShaderPropertyName::GetName(sorted[0].first), "a");
    // A name that is a prefix of another sorts before it.
    EXPECT_STREQ(ShaderPropertyName::GetName(sorted[1].first), "ab");
    EXPECT_STREQ(ShaderPropertyName::GetName(sorted[2].first), "b");
    EXPECT_TRUE(PropertyNameLess(Name("a").index, Name("b").index));
    // Equal names are not less than each other, the strict ordering that standard sorting
    // requires.
    EXPECT_FALSE(PropertyNameLess(Name("b").index, Name("b").index));
}

} // namespace

namespace
{

// With no name table, names wait for the next one only when their holder and
// text outlive the wait. The sheet's companion and default names and the id
// look-up live for one call: recorded, the next start-up would write through
// a dead holder and read a freed text.
TEST_F(SheetTextureTest, WithoutANameTableTheSheetsOwnLookUpsWaitForNothing)
{
    CleanupShaderPropertyNames();
    // Taken after the cleanup as a baseline, since names registered elsewhere in the process may
    // already be waiting.
    const int32_t pending = GetPendingPropertyNameCount();
    {
        const std::string text = "_Temporary";
        EXPECT_EQ(GetShaderPropertyId(text.c_str()), ShaderPropertyName::kNone);
        ParameterSheet sheet(kTestCategory);
        // The holder is made from a bare number, because Name would give -1 while there is no
        // table. The sheet still tries to look up its companion names, and those are the look-ups
        // that must not be recorded.
        sheet.SetTextureFromObject(ShaderPropertyName(7), nullptr);
    }
    EXPECT_EQ(GetPendingPropertyNameCount(), pending);
    // Runs after the text and the sheet are gone, so a wrongly recorded entry would be replayed
    // here. It also gives the name a table in which it can be interned normally.
    InitShaderPropertyNames();
    EXPECT_STREQ(ShaderPropertyName::GetName(GetShaderPropertyId("_Temporary")), "_Temporary");
}

} // namespace
