/*
 * Calls the script-facing functions of fonts, screen text, world text and the text generator
 * directly, passing script wrappers, and checks the results against the native objects behind
 * them. The fixtures build on one another: the first declares the script value classes and clears
 * the cached text types, and the generator fixture adds a wrapper that its tests initialise,
 * populate and finalise. Wrong use is checked by running a call and comparing the text of the
 * exception it raises. The last test stands on a separate table fixture and follows the cached
 * record of script classes through a script unload and reload.
 */
#include "SceneValueClasses.h"
#include "support/EngineClassFinder.h"

#include "../text/layout/TextElementTestSupport.h"
#include "bindings/ShaderBindings.h"
#include "bindings/TextBindings.h"
#include "core/memory/Allocation.h"
#include "object/managed/ScriptManagerImages.h"
#include "support/ScriptClassTableTest.h"
#include "text/fonts/FontFaces.h"
#include "text/layout/TextGenerator.h"
#include "text/layout/TextScriptTypes.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <limits>
#include <string>

namespace
{
// Texts and fonts reached as scripts reach them, on the test script runtime,
// with the text script types declared in its engine image.
class TextBindingsTest : public TextElementTest
{
protected:
    void SetUp() override
    {
        TextElementTest::SetUp();
        finder = std::make_unique<ScopedEngineClassFinder>(values.Engine());
        // These classes have to exist before a binding first asks for the text script types,
        // because the record built then looks them up and keeps the pointers.
        glyphClass = values.Value(kGlyphRecordScriptClass, 13);
        vertexClass = values.Value(kVertexScriptClass, 15);
        characterClass = values.Value(kCharacterInfoScriptClass, 3);
        lineClass = values.Value(kLineInfoScriptClass, 3);
        // Drops a record left from before, so the next use resolves the classes declared just
        // above and not those of an earlier runtime.
        FreeTextScriptTypes();
    }
    void TearDown() override
    {
        FreeTextScriptTypes();
        // Released by hand because members are otherwise destroyed only after TearDown has
        // returned, when the base fixture is already torn down.
        finder.reset();
        TextElementTest::TearDown();
    }
    ScriptObject* Wrap(SceneObject* object) { return scripts.Wrap(object); }
    // Raised exceptions read as class, colon, space, message. A plain null reference has an empty
    // message, so the expected text ends right after the separator.
    static std::string NullReference() { return std::string(kNullReferenceRaise) + ": "; }

    WrappedObjects scripts;
    // Built from the member above it, so the two must stay in this order: members are initialised
    // in the order they are declared.
    SceneValueClasses values{scripts};
    std::unique_ptr<ScopedEngineClassFinder> finder;
    ScriptClass* glyphClass = nullptr;
    ScriptClass* vertexClass = nullptr;
    ScriptClass* characterClass = nullptr;
    ScriptClass* lineClass = nullptr;
};

TEST_F(TextBindingsTest, CharacterInfoSetFromScriptReadsBackAndIsFoundAtTheDefaultScale)
{
    Font* font = MakeGridFont();
    ScriptObject* self = Wrap(font);
    // The first two records should survive the round trip unchanged. The third needs rewriting in
    // three fields: index -1 becomes 2, size 0 becomes the font size, and flipped 0x100 becomes 0.
    const ScriptGlyphRecord given[] = {
        {'x', {0.5f, 0.25f, 0.125f, -0.0625f}, {1, 7, 5, -7}, 6.5f, 10, 0, 1},
        {'y', {0.0f, 0.5f, 0.25f, 0.25f}, {0, 6, 4, -6}, 4.0f, 12, 2, 0},
        // Index -1 becomes its position, size 0 the font size.
        {-1, {0.75f, 0.0f, 0.125f, 0.125f}, {0, 3, 3, -3}, 3.0f, 0, 0, 0x100},
    };
    ScriptObject* array = NewScriptValueArray(glyphClass, int32_t(sizeof(ScriptGlyphRecord)), given, 3);
    // Replaces the font's whole list instead of adding to it, which is why exactly three records
    // are expected here and two after the second call below.
    FontSetCharacterInfo(self, array);
    ASSERT_EQ(font->GetFontData().characters.size(), 3u);
    for (const GlyphRecord& g : font->GetFontData().characters)
    {
        // The script records carry neither a scale nor a frame, so the setter has to fill in both.
        EXPECT_EQ(g.scale, kFontDefaultScale);
        EXPECT_EQ(g.lastUsedFrame, 0);
    }
    EXPECT_EQ(font->GetFontData().characters[2].flipped, 0) << "the low byte only";

    ScriptObject* back = FontGetCharacterInfo(self);
    const std::vector<ScriptGlyphRecord> read = SceneValueClasses::Elements<ScriptGlyphRecord>(back);
    ASSERT_EQ(read.size(), 3u);
    // The third record is left out because its stored form differs from what was given.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(std::memcmp(&read[i], &given[i], sizeof(ScriptGlyphRecord)), 0) << i;

    ScriptGlyphRecord info{};
    // A lookup matches on index, size and style together, so the size and style passed must be
    // those of the stored record.
    EXPECT_TRUE(FontGetCharacterInfoOf(self, 'x', &info, 10, 0) != 0);
    EXPECT_EQ(info.index, 'x');
    EXPECT_EQ(info.size, 10);
    EXPECT_EQ(info.style, 0);
    EXPECT_EQ(info.advance, 6.5f);
    EXPECT_EQ(info.flipped, 1);
    EXPECT_EQ(std::memcmp(info.vertexRect, given[0].vertexRect, 16), 0);
    EXPECT_EQ(std::memcmp(info.textureRect, given[0].textureRect, 16), 0);
    EXPECT_TRUE(FontGetCharacterInfoOf(self, 2, &info, kGridSize, 0) != 0)
        << "index -1 at position 2, font size";
    EXPECT_EQ(info.advance, 3.0f);
    // A miss is reported through the return value alone, without raising.
    EXPECT_FALSE(FontGetCharacterInfoOf(self, 'z', &info, 10, 0) != 0);

    // Equal keys are looked up once, the first in the list winning.
    const ScriptGlyphRecord twice[] = {
        {'q', {0, 0, 0, 0}, {0, 1, 1, -1}, 2.0f, 10, 0, 0},
        {'q', {0, 0, 0, 0}, {0, 1, 1, -1}, 9.0f, 10, 0, 0},
    };
    FontSetCharacterInfo(self, NewScriptValueArray(glyphClass, int32_t(sizeof(ScriptGlyphRecord)), twice, 2));
    // Both records stay in the list while the lookup holds one entry for their shared key, so 'q'
    // at size 10 yields an advance of 2 and not 9.
    EXPECT_EQ(font->GetFontData().characters.size(), 2u);
    EXPECT_EQ(font->GetFontData().characterLookup.size(), 1u);
    ASSERT_TRUE(FontGetCharacterInfoOf(self, 'q', &info, 10, 0) != 0);
    EXPECT_EQ(info.advance, 2.0f);
}

TEST_F(TextBindingsTest, FontValuesCrossAsTheBindingsSay)
{
    Font* font = MakeGridFont();
    font->lineSpacing = 12.9f;
    // A negative fraction tells truncation from rounding down: -7.8 becomes -7 here, where a floor
    // would give -8.
    font->GetFontData().ascent = -7.8f;
    ScriptObject* self = Wrap(font);
    EXPECT_EQ(FontGetLineSpacing(self), 12);
    EXPECT_EQ(FontGetAscent(self), -7) << "truncated toward zero";
    EXPECT_FALSE(FontIsDynamic(self) != 0);
    EXPECT_TRUE(FontHasCharacter(self, 'A') != 0);
    EXPECT_FALSE(FontHasCharacter(self, 0x4E00) != 0);
    Material* material = MakeMaterial();
    FontSetMaterial(self, Wrap(material));
    // The font refers to its material by instance id, and the getter turns that id back into the
    // object's wrapper. Wrapping the same object twice gives the same wrapper, so pointers can be
    // compared.
    EXPECT_EQ(font->defaultMaterial, material->GetInstanceId());
    EXPECT_EQ(FontGetMaterial(self), Wrap(material));
    FontSetMaterial(self, nullptr);
    EXPECT_EQ(FontGetMaterial(self), nullptr);

    // Two kinds of null must raise alike: no wrapper at all, and a wrapper with no native object
    // behind it.
    for (auto call :
         std::vector<std::function<void()>>{[] { FontGetAscent(nullptr); },
                                            [&] { FontHasCharacter(WrappedObjects::EmptyWrapper(), 'a'); },
                                            [] { FontGetCharacterInfo(nullptr); }})
        EXPECT_EQ(WrappedObjects::Raised(call), NullReference());
}

TEST_F(TextBindingsTest, TheDynamicFontConstructorNamesAndCharactersReachTheFontSystem)
{
    // Strings are references, so the element size is that of a reference and not of the text.
    ScriptObject* names = NewScriptArray(FindCoreLibraryClass("String"), kScriptReferenceSize, 1);
    SetScriptArrayElementRef(names, 0, NewScriptString("DejaVu Sans"));
    // The constructor binding fills in an existing wrapper, so this one starts without a native
    // object and gains its font in the call below.
    ScriptObject* self = WrappedObjects::EmptyWrapper();
    FontConstructDynamic(self, names, 16);
    Font* font = WrappedObjects::Native<Font>(self);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(FontIsDynamic(self) != 0);
    ScriptObject* back = FontGetFontNames(self);
    ASSERT_EQ(GetScriptArrayLength(back), 1u);
    EXPECT_EQ(ScriptStringToStdString(GetScriptArrayElementRef(back, 0)), String("DejaVu Sans"));

    // A dynamic font has glyph records only for characters requested at a given size and style.
    // 'Q' therefore has no record below, although the face can supply it.
    FontRequestCharacters(self, NewScriptString("Hi"), 16, 0);
    ScriptGlyphRecord info{};
    ASSERT_TRUE(FontGetCharacterInfoOf(self, 'H', &info, 16, 0) != 0);
    // Only the sign is checked, since the exact metrics depend on the font face.
    EXPECT_GT(info.advance, 0.0f);
    EXPECT_GT(info.vertexRect[2], 0.0f);
    EXPECT_FALSE(FontGetCharacterInfoOf(self, 'Q', &info, 16, 0) != 0) << "not requested";
    EXPECT_TRUE(FontHasCharacter(self, 'Q') != 0) << "the face has it";

    FontVector<String> listed;
    // The installed fonts differ between machines, so the expected names come from the native
    // listing and not from a fixed list.
    ListSystemFontNames(listed);
    ScriptObject* system = FontGetSystemFontNames();
    ASSERT_EQ(GetScriptArrayLength(system), uint32_t(listed.size()));
    for (uint32_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(ScriptStringToStdString(GetScriptArrayElementRef(system, i)), listed[i]);

    ScriptObject* made = WrappedObjects::EmptyWrapper();
    FontConstruct(made, NewScriptString("Mine"));
    Font* plain = WrappedObjects::Native<Font>(made);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->GetName(), "Mine");
    EXPECT_EQ(plain->GetMemoryCategory(), MemoryCategory(50));
}

TEST_F(TextBindingsTest, ScreenTextValuesConvertOnTheWayInAndOut)
{
    ScreenText* element = Make<ScreenText>();
    element->Reset();
    ScriptObject* self = Wrap(element);
    // One channel for each case of the conversion to 8 bits: 0.5 * 255 = 127.5 rounds to 128, 2
    // clamps to 255, -1 clamps to 0, and NaN becomes 0.
    const Color given(0.5f, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN());
    ScreenTextSetColor(self, &given);
    EXPECT_EQ(element->GetColor(), PackedColor(128, 255, 0, 0)) << "clamped, NaN to 0";
    Color back;
    ScreenTextGetColor(self, &back);
    // Reading back gives 128/255, about 0.502, and not the 0.5 that was set, because the element
    // stores the packed colour.
    EXPECT_EQ(back, Color(128.0f / 255.0f, 1.0f, 0.0f, 0.0f));
    ScreenTextSetAlignment(self, 0x10002);
    EXPECT_EQ(ScreenTextGetAlignment(self), 2) << "the low 16 bits";
    ScreenTextSetAnchor(self, -1);
    // The value must be read back as signed; read as unsigned 16 bits it would be 65535.
    EXPECT_EQ(ScreenTextGetAnchor(self), -1);
    ScreenTextSetRichText(self, 0);
    EXPECT_FALSE(element->GetRichText());
    ScreenTextSetRichText(self, 2);
    // Compared with exactly 1 because a nonzero input such as 2 is reduced to a plain flag.
    EXPECT_TRUE(ScreenTextGetRichText(self) == 1);
    // The accented letter takes two bytes in UTF-8, so the round trip covers the conversion to and
    // from script strings beyond plain ASCII.
    ScreenTextSetText(self, NewScriptString("t\xC3\xA9xt"));
    EXPECT_EQ(element->GetText(), String("t\xC3\xA9xt"));
    EXPECT_EQ(ScriptStringToStdString(ScreenTextGetText(self)), String("t\xC3\xA9xt"));
    const Vector2 offset(3, -4);
    ScreenTextSetPixelOffset(self, &offset);
    Vector2 readOffset;
    ScreenTextGetPixelOffset(self, &readOffset);
    EXPECT_EQ(readOffset, offset);

    Font* font = MakeGridFontWithMaterial();
    ScreenTextSetFont(self, Wrap(font));
    EXPECT_EQ(ScreenTextGetFont(self), Wrap(font));
    // Scripts get the element's own copy of the material it draws with (the
    // font's here), which it then keeps; asking again gives the same copy.
    auto* fontMaterial = static_cast<Material*>(ObjectRef::Get(font->GetMaterial()));
    ScriptObject* copy = ScreenTextGetMaterial(self);
    ASSERT_NE(element->GetMaterial(), nullptr);
    EXPECT_NE(element->GetMaterial(), fontMaterial);
    // The instance owner is what marks a material as the element's own copy.
    EXPECT_EQ(element->GetMaterial()->GetInstanceOwner(), element->GetInstanceId());
    EXPECT_EQ(copy, Wrap(element->GetMaterial()));
    EXPECT_EQ(ScreenTextGetMaterial(self), copy);
    Material* own = MakeMaterial();
    // Ownership is set before the material is assigned, so the getter hands back this very object.
    // The font's material above was not owned by the element and was therefore copied.
    own->SetInstanceOwner(element->GetInstanceId());
    ScreenTextSetMaterial(self, Wrap(own));
    EXPECT_EQ(ScreenTextGetMaterial(self), Wrap(own)) << "a material the element owns is its own";
    EXPECT_EQ(WrappedObjects::Raised([] { ScreenTextGetText(nullptr); }), NullReference());
}

TEST_F(TextBindingsTest, WorldTextSettersWithTheCurrentValueDoNotRebuild)
{
    Entity* entity = MakeNode();
    WorldText* text = Add<WorldText>(entity);
    text->SetFont(MakeGridFontWithMaterial()->GetInstanceId());
    ScriptObject* self = Wrap(text);
    WorldTextSetText(self, NewScriptString("AB"));
    // Sampled after the font and the first text are set, so the rebuilds they cause do not count
    // against the calls below.
    const uint32_t rebuilt = text->GetRebuildCount();
    const Color white(1, 1, 1, 1);
    WorldTextSetText(self, NewScriptString("AB"));
    WorldTextSetColor(self, &white);
    WorldTextSetCharacterSize(self, 1.0f);
    // Only the low 16 bits count, so 0x10000 means alignment 0, which is the current value.
    WorldTextSetAlignment(self, 0x10000);
    WorldTextSetAnchor(self, 0);
    // Any nonzero value means on, and rich text is already on, so 2 changes nothing.
    WorldTextSetRichText(self, 2);
    WorldTextSetTabSize(self, WorldTextGetTabSize(self));
    EXPECT_EQ(text->GetRebuildCount(), rebuilt);
    // From here each call makes a real change and costs exactly one rebuild.
    WorldTextSetRichText(self, 0);
    EXPECT_EQ(text->GetRebuildCount(), rebuilt + 1);
    const Color grey(0.5f, 0.5f, 0.5f, 1);
    WorldTextSetColor(self, &grey);
    EXPECT_EQ(text->GetRebuildCount(), rebuilt + 2);
    Color back;
    WorldTextGetColor(self, &back);
    EXPECT_EQ(back, Color(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1));
    EXPECT_EQ(WrappedObjects::Raised([] { WorldTextSetOffsetZ(nullptr, 1); }), NullReference());
}

// Adds one generator wrapper, which starts without a native record. Each test has to call
// TextGeneratorInit before using it.
class TextGeneratorBindingsTest : public TextBindingsTest
{
protected:
    void TearDown() override
    {
        // Runs before the base teardown, while the script side still stands. A test may have
        // finalised the generator already, so a repeated call has to be accepted.
        TextGeneratorFinalize(generator);
        TextBindingsTest::TearDown();
    }
    // Populates with fixed settings in a 200 by 50 area, leaving the font and text to the caller.
    // The return value is a success flag, and status receives the detailed result.
    uint8_t Populate(ScriptObject* font, const char* text, int32_t* status)
    {
        const Color white(1, 1, 1, 1);
        const Vector2 extents(200, 50), pivot(0, 0);
        return TextGeneratorPopulate(generator, NewScriptString(text), font, &white, 0, 1.0f, 1.0f, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, &extents, &pivot, 0, 0, status);
    }

    ScriptObject* generator = WrappedObjects::EmptyWrapper();
};

TEST_F(TextGeneratorBindingsTest, APopulatedGeneratorHandsOutItsArraysAndListsKeepALongerArray)
{
    TextGeneratorInit(generator);
    // An initialised but unpopulated generator reports zero counts and hands out empty arrays; it
    // does not raise.
    EXPECT_EQ(TextGeneratorGetVertexCount(generator), 0) << "not valid yet";
    EXPECT_EQ(TextGeneratorGetCharacterCount(generator), 0);
    EXPECT_EQ(TextGeneratorGetLineCount(generator), 0);
    EXPECT_EQ(GetScriptArrayLength(TextGeneratorGetVertices(generator)), 0u);

    // Starts at a value other than the expected 0, so the check below proves that the call wrote
    // it.
    int32_t status = -1;
    ASSERT_TRUE(Populate(Wrap(MakeGridFont()), "AB", &status) != 0);
    EXPECT_EQ(status, 0);
    // Refers to the record inside the generator, so it must not be used once the generator is
    // finalised.
    const GeneratedText& native = *WrappedObjects::Native<GeneratedText>(generator);
    Rect rect;
    TextGeneratorGetRect(generator, &rect);
    EXPECT_EQ(rect, Rect(0, 0, native.extents.x, native.extents.y));
    EXPECT_EQ(TextGeneratorGetVertexCount(generator), native.vertexCount);
    EXPECT_EQ(TextGeneratorGetCharacterCount(generator), int32_t(native.characters.size()));
    EXPECT_EQ(TextGeneratorGetLineCount(generator), 1);
    ScriptObject* vertices = TextGeneratorGetVertices(generator);
    // The length has to be confirmed before the bytes are compared, or the comparison could read
    // past the end of the script array.
    ASSERT_EQ(GetScriptArrayLength(vertices), uint32_t(native.vertexCount));
    EXPECT_EQ(std::memcmp(ScriptArrayElementAddress(vertices, 0, sizeof(UiMeshVertex)),
                          native.vertices.data(), sizeof(UiMeshVertex) * uint32_t(native.vertexCount)),
              0);

    // A list whose array is longer keeps it; count and version change.
    ScriptObject* list = values.NewList(lineClass, int32_t(sizeof(TextLineInfo)), 8);
    ScriptObject* items = SceneValueClasses::Items(list);
    const int32_t version = SceneValueClasses::Version(list);
    TextGeneratorGetLinesIntoList(generator, list);
    // The array has room for 8 lines and the text has one, so the same array object must remain,
    // with only the count falling to 1.
    EXPECT_EQ(SceneValueClasses::Items(list), items);
    EXPECT_EQ(SceneValueClasses::Count(list), 1);
    EXPECT_EQ(SceneValueClasses::Version(list), version + 1);
    // A shorter one gets a new array of the data's length.
    ScriptObject* small = values.NewList(vertexClass, int32_t(sizeof(UiMeshVertex)), 1);
    // The list's array holds one vertex and the text needs more, so the array is replaced and both
    // its length and the count equal the number of vertices.
    TextGeneratorGetVerticesIntoList(generator, small);
    EXPECT_EQ(GetScriptArrayLength(SceneValueClasses::Items(small)), native.vertices.size());
    EXPECT_EQ(SceneValueClasses::Count(small), int32_t(native.vertices.size()));
    // Starts from an empty array, the smallest case of growth.
    ScriptObject* characters = values.NewList(characterClass, int32_t(sizeof(TextCharacterInfo)), 0);
    TextGeneratorGetCharactersIntoList(generator, characters);
    EXPECT_EQ(SceneValueClasses::Count(characters), int32_t(native.characters.size()));
    EXPECT_EQ(GetScriptArrayLength(TextGeneratorGetCharacters(generator)), native.characters.size());
}

TEST_F(TextGeneratorBindingsTest, ANullFontAListOrAFinalisedRecordRaise)
{
    TextGeneratorInit(generator);
    int32_t status = 0;
    // The generator is initialised here, so the null font alone causes the raise, and the message
    // part stays empty.
    EXPECT_EQ(WrappedObjects::Raised([&] { Populate(nullptr, "AB", &status); }), NullReference());
    // A null list is reported as an argument error with its own text, not as a null reference.
    EXPECT_EQ(WrappedObjects::Raised([&] { TextGeneratorGetLinesIntoList(generator, nullptr); }),
              std::string(kArgumentRaise) + ": " + kTextGeneratorNullListText);
    TextGeneratorFinalize(generator);
    // Finalising detaches the native record from the wrapper, and that is how later calls notice
    // it is gone.
    EXPECT_EQ(WrappedObjects::Native<GeneratedText>(generator), nullptr);
    // The script exception carries the family's message; a plain null reference has none.
    const std::string gone = WrappedObjects::Raised([&] { TextGeneratorGetVertexCount(generator); });
    EXPECT_EQ(gone, NullReference() + kTextGeneratorMissingText);
    // The font is valid this time, so the raise comes from the missing record and carries the same
    // message as the getter's.
    EXPECT_EQ(WrappedObjects::Raised([&] { Populate(Wrap(MakeGridFont()), "AB", &status); }), gone);
    // A second finalise on the same wrapper must pass quietly; teardown then makes a third.
    TextGeneratorFinalize(generator);
}

using TextScriptTypesTest = ScriptClassTableTest<&BuildTextScriptTypes, &FreeTextScriptTypes, TextScriptTypes>;

TEST_F(TextScriptTypesTest, TheRecordIsBuiltOnFirstUseAndAgainAfterEachScriptLoad)
{
    // Declared before the first request for the record, since a class is looked up when the record
    // is built.
    ScriptClass* glyph =
        runtime.Class(engine, kEngineScriptNamespace, kGlyphRecordScriptClass, nullptr, kTestClassValueType);
    ScriptClass* vertex =
        runtime.Class(engine, kEngineScriptNamespace, kVertexScriptClass, nullptr, kTestClassValueType);
    // Peeking returns the record only if it exists and never builds it; the getter below does the
    // building.
    EXPECT_EQ(PeekTextScriptTypes(), nullptr);
    const TextScriptTypes* types = GetTextScriptTypes();
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->glyphRecordClass, glyph);
    EXPECT_EQ(types->vertexClass, vertex);
    // A class absent from the image leaves its entry null without making the whole build fail.
    EXPECT_EQ(types->textureRebuiltMethod.method, nullptr) << "no font class in this image";
    EXPECT_EQ(tableAllocations, 1);
    // The second request returns the same record, so nothing is resolved or allocated again.
    EXPECT_EQ(GetTextScriptTypes(), types);

    // The record holds pointers to classes of the loaded images, so it must be gone before those
    // are unloaded.
    GetScriptBeforeUnloadCallbacks().Invoke();
    EXPECT_EQ(PeekTextScriptTypes(), nullptr) << "freed before an unload";
    // The new image declares the glyph class but no vertex class. A null vertex entry below then
    // shows that the record was resolved afresh and kept nothing from the first image.
    engine = runtime.Image("Engine2");
    ScriptClass* glyphAgain =
        runtime.Class(engine, kEngineScriptNamespace, kGlyphRecordScriptClass, nullptr, kTestClassValueType);
    GetScriptAfterLoadCallbacks().Invoke();
    // Peeking is enough here because the after-load callback itself rebuilds the record, with no
    // call to the getter.
    ASSERT_NE(PeekTextScriptTypes(), nullptr);
    EXPECT_EQ(PeekTextScriptTypes()->glyphRecordClass, glyphAgain);
    EXPECT_EQ(PeekTextScriptTypes()->vertexClass, nullptr);
}
} // namespace
