/*
 * Drives a material through its setters and checks what reaches two places: the saved properties,
 * which outlive a shader change, and the sheet in the material's state, which is built from the
 * shader's defaults with the saved values laid over them. States are reference counted, so several
 * tests hold one as a worker would and then change the material. A change can leave a state
 * unbuilt or its hashes stale, and acquiring brings it up to date. The log, the manager slot and
 * the default shader are shared between tests, so a test that sets one of the latter two puts it
 * back to null.
 */
#include "MaterialFixture.h"
#include "app/settings/ApplicationSettings.h"
#include "math/Color.h"
#include "object/ManagerTable.h"
#include "object/ObjectSweep.h"
#include "support/LogCapture.h"

#include <cstring>
#include <string>

TEST_F(MaterialTest, AChangeWhileAWorkerHoldsTheStateGoesToAPrivateCopy)
{
    Material* material = MakeMaterial(PropertyShader());
    MaterialState* held = material->AcquireProperties();
    ASSERT_NE(held, nullptr);
    // One reference is the material's own and the other came from the acquire. A count above one
    // is what makes the next setter copy the state instead of writing into it.
    EXPECT_EQ(held->GetReferenceCount(), 2);

    material->SetFloat(Id("_Gloss"), 0.9f);
    EXPECT_NE(material->GetState(), held);
    // The material moved its own reference to the copy, so only the one taken above is left on the
    // old state. A worker reading that sheet still sees 0.5, while the material already answers
    // 0.9.
    EXPECT_EQ(held->GetReferenceCount(), 1);
    EXPECT_FLOAT_EQ(held->sheet.GetFloat(held->sheet.FindPosition(kPropertyFloat, Id("_Gloss"))), 0.5f);
    EXPECT_FLOAT_EQ(material->GetFloat(Id("_Gloss")), 0.9f);
    EXPECT_EQ(material->GetState()->GetCachedPassCount(), 0u);
    // This gives up the last reference to the old state, since the material no longer points at
    // it.
    held->Release();
}

TEST_F(MaterialTest, BuildingStartsFromTheDefaultsAndTheSavedValues)
{
    Shader* shader = PropertyShader();
    Material* material = MakeMaterial(nullptr);
    // Both values go in before the shader is set, because the build lays saved values over the
    // shader's defaults. A value put here later would not reach a sheet that is already built.
    material->GetSavedProperties().floats[Id("_Gloss")] = 0.75f;
    material->GetSavedProperties().floats[Id("_Undeclared")] = 3.0f;
    material->SetShaderReference(shader);

    EXPECT_FLOAT_EQ(material->GetFloat(Id("_Gloss")), 0.75f);
    EXPECT_FALSE(material->HasProperty(Id("_Undeclared")));
    // A value the shader does not declare is kept out of the sheet but is not erased from the
    // saved form.
    EXPECT_EQ(material->GetSavedProperties().floats.count(Id("_Undeclared")), 1u);
    // The defaults entered the saved properties; entries already saved stay.
    EXPECT_EQ(material->GetSavedProperties().colors.count(Id("_Color")), 1u);
    EXPECT_EQ(material->GetSavedProperties().textures.count(Id("_MainTex")), 1u);
    EXPECT_FLOAT_EQ(material->GetSavedProperties().floats[Id("_Gloss")], 0.75f);
}

TEST_F(MaterialTest, ADeclaredValueSurvivesAShaderChangeAndAnUndeclaredOneIsLost)
{
    Material* material = MakeMaterial(PropertyShader("A"));
    material->SetFloat(Id("_Gloss"), 0.25f);
    // No saved entry exists for this name, so the setter writes only the sheet. The next build
    // starts from the saved properties and has nothing to restore it from.
    material->SetFloat(Id("_OnlyInSheet"), 7.0f);
    EXPECT_FLOAT_EQ(material->GetFloat(Id("_OnlyInSheet")), 7.0f);

    // The new shader's own default is 0.1, so reading 0.25 proves that the saved value won over
    // it.
    material->SetShaderReference(PropertyShader("B", {}, 0.1f));
    EXPECT_FLOAT_EQ(material->GetFloat(Id("_Gloss")), 0.25f);
    EXPECT_FALSE(material->HasProperty(Id("_OnlyInSheet")));
}

TEST_F(MaterialTest, AcquiringBuildsAndTryingDoesNot)
{
    Material* material = MakeMaterial(PropertyShader());
    // Invalidating leaves a state object in place but unbuilt, which is why the state can still be
    // asked. Trying answers null here because it never starts a build itself.
    material->InvalidateProperties();
    EXPECT_FALSE(material->GetState()->IsBuilt());
    EXPECT_EQ(material->GetMemorySize(), 0u);
    EXPECT_EQ(material->TryAcquireProperties(), nullptr);

    MaterialState* state = material->AcquireProperties();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->IsBuilt());
    EXPECT_EQ(material->GetMemorySize(), state->sheet.GetFlatSize() + 96);
    MaterialState* again = material->TryAcquireProperties();
    EXPECT_EQ(again, state);
    // The three references are the material's, the acquire's and the try's. Both taken here must
    // be released before the keyword changes, or the change would go to a private copy.
    EXPECT_EQ(state->GetReferenceCount(), 3);
    again->Release();
    state->Release();

    // Stale hashes make the try answer null.
    material->EnableKeyword("FANCY");
    EXPECT_TRUE(material->GetState()->HashesStale());
    EXPECT_EQ(material->TryAcquireProperties(), nullptr);
}

TEST_F(MaterialTest, SettersUpdateTheSavedFormOnlyWhereAnEntryExists)
{
    Material* material = MakeMaterial(PropertyShader());
    const int32_t color = Id("_Color");
    material->SetVector(color, Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    // Component 3 is w, which the saved colour keeps as alpha; the other three components must
    // stay as the line before set them.
    material->SetVectorComponent(color, 3, 0.9f);
    material->SetFloat(Id("_NewFloat"), 2.0f);
    material->SetTextureScaleOffset(Id("_MainTex"), Vector2(2, 3), Vector2(0.5f, 0.25f));
    // Scale and offset are packed as scale x, scale y, offset x, offset y, so component 2 replaces
    // the offset's x: 0.5 becomes 0.75 and the scale stays (2, 3).
    material->SetTextureScaleOffsetComponent(Id("_MainTex"), 2, 0.75f);

    const SavedProperties& saved = material->GetSavedProperties();
    EXPECT_FLOAT_EQ(saved.colors.at(color).b, 0.3f);
    EXPECT_FLOAT_EQ(saved.colors.at(color).a, 0.9f);
    EXPECT_EQ(saved.floats.count(Id("_NewFloat")), 0u);
    EXPECT_FLOAT_EQ(material->GetFloat(Id("_NewFloat")), 2.0f);
    EXPECT_FLOAT_EQ(saved.textures.at(Id("_MainTex")).scale.y, 3.0f);
    EXPECT_FLOAT_EQ(saved.textures.at(Id("_MainTex")).offset.x, 0.75f);
    const Vector4 scaleOffset = material->GetTextureScaleOffset(Id("_MainTex"));
    EXPECT_FLOAT_EQ(scaleOffset.x, 2.0f);
    EXPECT_FLOAT_EQ(scaleOffset.z, 0.75f);
}

// A colour goes into the sheet in the project's colour space as it is at each
// set, also when the same colour is set again (the animated case, written in
// place); alpha and plain vectors are stored as given, and the saved form
// keeps the value given.
TEST_F(MaterialTest, ASetColourFollowsTheColourSpaceOfEachSet)
{
    // The shader is built by hand to declare one colour and one plain vector. The 0 and 1 after
    // the names select the kind, which the sheet reports back through its colour flag.
    StoredShader stored = StoredForm("Colours", {StoredSub({GrabPass("Grab")})});
    stored.properties.push_back(DeclaredProperty("_Color", 0, 1, 1, 1, 1));
    stored.properties.push_back(DeclaredProperty("_Offset", 1, 0, 0, 0, 0));
    Material* material = MakeMaterial(Build(stored));
    ApplicationSettings settings;
    struct Step
    {
        const char* what;
        int32_t colorSpace; // -1: no settings
        float given;
    };
    // The order matters, as each step starts from what the last one left. The second gives the
    // same 0.5 as the first, so a setter that skipped equal values would leave 0.5 in the sheet
    // instead of about 0.214. The last step follows a linear one, so without settings the value
    // must go back to being stored as given.
    const Step steps[] = {
        {"gamma", 0, 0.5f},
        {"linear", 1, 0.5f},
        {"linear, a new value", 1, 0.25f},
        {"gamma again", 0, 0.25f},
        {"linear again", 1, 0.75f},
        {"no settings", -1, 0.75f},
    };
    for (const char* name : {"_Color", "_Offset"})
    {
        const bool isColour = std::strcmp(name, "_Color") == 0;
        const int32_t id = Id(name);
        for (const Step& step : steps)
        {
            SCOPED_TRACE(std::string(name) + ", " + step.what);
            settings.colorSpace = step.colorSpace < 0 ? 0 : step.colorSpace;
            SetManager(kApplicationSettingsSlot, step.colorSpace < 0 ? nullptr : &settings);
            material->SetVector(id, Vector4(step.given, step.given, step.given, 0.5f));

            bool colour = false;
            const uint8_t* bytes = material->GetState()->sheet.FindVectorBytes(id, colour);
            // Asserted because the copy below reads through the pointer. The copy is used since
            // the sheet hands out plain bytes, not an aligned vector.
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(colour, isColour);
            Vector4 inSheet;
            std::memcpy(&inSheet, bytes, sizeof(inSheet));
            const float expected = isColour && step.colorSpace == 1 ? SrgbToLinear(step.given) : step.given;
            EXPECT_FLOAT_EQ(inSheet.x, expected);
            EXPECT_FLOAT_EQ(inSheet.z, expected);
            EXPECT_FLOAT_EQ(inSheet.w, 0.5f);
            // The getter answers in the space of the setter: 0.5 comes back although the sheet
            // holds about 0.214 in linear. The tolerance leaves room for the rounding of the
            // conversion.
            EXPECT_NEAR(material->GetVector(id).y, step.given, 1e-5f);
            if (isColour)
            {
                EXPECT_FLOAT_EQ(material->GetSavedProperties().colors.at(id).g, step.given);
            }
        }
    }
    // The slot is given the address of a local, so it must be null before the test returns.
    SetManager(kApplicationSettingsSlot, nullptr);
    DestroySceneObject(material);
}

TEST_F(MaterialTest, GettersAnswerNeutralValuesForAbsentProperties)
{
    Material* material = MakeMaterial(PropertyShader());
    const int32_t id = Id("_NeverSeen");
    EXPECT_EQ(material->GetFloat(id), 0.0f);
    const Vector4 vector = material->GetVector(id);
    EXPECT_EQ(vector.x + vector.y + vector.z + vector.w, 0.0f);
    Matrix4x4 identity;
    identity.SetIdentity();
    // A tolerance of zero asks for exactly the identity, not something close to it.
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(material->GetMatrix(id), identity, 0.0f));
    EXPECT_EQ(material->GetTexture(id), nullptr);
    const Vector4 scaleOffset = material->GetTextureScaleOffset(id);
    // The neutral scale and offset is (1, 1, 0, 0), which leaves texture coordinates unchanged;
    // all zeros would collapse them to one point.
    EXPECT_EQ(scaleOffset.x, 1.0f);
    EXPECT_EQ(scaleOffset.y, 1.0f);
    EXPECT_EQ(scaleOffset.z, 0.0f);
    EXPECT_EQ(scaleOffset.w, 0.0f);
    // Checked last, after all the getters have run, so it also shows that reading an absent
    // property does not create it.
    EXPECT_FALSE(material->HasProperty(id));
}

TEST_F(MaterialTest, SetTextureWithoutARuntimeShaderOnlyEntersTheSavedProperties)
{
    Material* material = MakeMaterial(nullptr);
    // The entry is made by hand because the setter only updates entries that exist, and with no
    // shader there are no declared properties to create one.
    material->GetSavedProperties().textures[Id("_MainTex")] = TextureEnv{};
    // A material is passed as the texture on purpose. The setter records its instance id whatever
    // its class, and the class is checked only when the getter resolves that id.
    Material* notATexture = MakeMaterial(nullptr);
    material->SetTexture(Id("_MainTex"), notATexture);
    EXPECT_EQ(material->GetSavedProperties().textures.at(Id("_MainTex")).texture, notATexture->GetInstanceId());
    EXPECT_FALSE(material->GetState()->IsBuilt());
    // Only textures come back from the saved form.
    EXPECT_EQ(material->GetTexture(Id("_MainTex")), nullptr);
}

TEST_F(MaterialTest, RenderQueueFallsBackToTheShaders)
{
    Shader* shader = PropertyShader();
    Material* material = MakeMaterial(shader);
    const int32_t shaderQueue = shader->GetRuntimeShader()->GetRenderQueue();
    EXPECT_EQ(material->GetRenderQueue(), shaderQueue);
    material->SetRenderQueue(3000);
    EXPECT_EQ(material->GetRenderQueue(), 3000);
    // A queue of -1 means the material has none of its own, so the shader's answers again.
    material->SetRenderQueue(-1);
    EXPECT_EQ(material->GetRenderQueue(), shaderQueue);
}

TEST_F(MaterialTest, PassesByIndexAndByName)
{
    Material* material = MakeMaterial(PropertyShader());
    material->SetName("Mat");
    EXPECT_EQ(material->GetPassCount(), 1);
    EXPECT_EQ(material->GetPassName(0), "Grab");
    EXPECT_EQ(material->FindPass("Grab"), 0);
    // A shorter and a longer name than "Grab" are both tried, which rules out a comparison that
    // stops at the end of either string.
    EXPECT_EQ(material->FindPass("Gra"), -1);
    EXPECT_EQ(material->FindPass("GrabX"), -1);

    LogCapture log;
    // The shader has one pass, so only index 0 is valid. The message has to give the index asked
    // for, the material's name and the pass count.
    EXPECT_EQ(material->GetPassName(4), "");
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const LogCapture::Record& record = LogCapture::Records()[0];
    EXPECT_EQ(record.mode, 1u);
    EXPECT_NE(record.message.find("4"), std::string::npos);
    EXPECT_NE(record.message.find("Mat"), std::string::npos);
    EXPECT_NE(record.message.find("1 passes"), std::string::npos);

    // Neither a shader nor a default shader.
    Material* bare = MakeMaterial(nullptr);
    // The records are shared by all captures, so the earlier message is cleared to let the count
    // below start from zero.
    LogCapture::Records().clear();
    EXPECT_EQ(bare->GetPassName(0), "");
    EXPECT_EQ(bare->FindPass("Grab"), -1);
    // Each of the two calls logs once, in call order, so the second record belongs to the search
    // by name and quotes it.
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_NE(LogCapture::Records()[1].message.find("Grab"), std::string::npos);
}

TEST_F(MaterialTest, ContentHashFollowsTheSavedValues)
{
    // Never reset, read or woken: no state, and still a hash.
    Material* fresh = static_cast<Material*>(
        CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ASSERT_EQ(fresh->GetState(), nullptr);
    const uint32_t empty = fresh->ComputeContentHash();
    // Resetting saves no values, so the hash has to stay what it was without a state.
    fresh->Reset();
    EXPECT_EQ(fresh->ComputeContentHash(), empty);

    Material* material = MakeMaterial(PropertyShader());
    const uint32_t before = material->ComputeContentHash();
    material->SetFloat(Id("_OnlyInSheet"), 4.0f);
    // The float had no saved entry and reached only the sheet, which the hash does not cover.
    // "_Gloss" has one, so setting it does change the hash.
    EXPECT_EQ(material->ComputeContentHash(), before);
    material->SetFloat(Id("_Gloss"), 0.125f);
    EXPECT_NE(material->ComputeContentHash(), before);
}

TEST_F(MaterialTest, DependenciesAreTheShaderAndTheTextures)
{
    Shader* shader = PropertyShader();
    Material* material = MakeMaterial(shader);
    // The lookup needs an existing entry, which building over the shader has put there. No object
    // with id 77 is made here: dependencies are collected as ids.
    material->GetSavedProperties().textures.at(Id("_MainTex")).texture = 77;
    ObjectMarkingTable table;
    table.marks[shader->GetInstanceId()] = 0u;
    table.marks[77] = 0u;
    material->CollectDependencies(table);
    // The shader comes first and the textures after it, each queued once.
    ASSERT_EQ(table.walkQueue.size(), 2u);
    EXPECT_EQ(table.walkQueue[0], shader->GetInstanceId());
    EXPECT_EQ(table.walkQueue[1], 77);
}

TEST_F(MaterialTest, WakingParsesTheKeywordTextAndAShaderChangeDropsTheFixedTag)
{
    Material* material = MakeMaterial(PropertyShader());
    // Enabled in reverse order to show that the text is kept sorted.
    material->EnableKeyword("B_KEY");
    material->EnableKeyword("A_KEY");
    EXPECT_EQ(material->GetKeywordText(), "A_KEY B_KEY");
    material->SetTagOverrideByName(kMaterialShaderChangeTag, "Opaque");
    material->SetTagOverrideByName("Other", "Kept");
    material->WakeAfterLoad(0);
    EXPECT_TRUE(material->IsKeywordEnabled("A_KEY"));
    EXPECT_TRUE(material->GetState()->IsBuilt());

    // Only the one fixed tag is dropped with the old shader; other overrides and the keywords
    // carry over. The third argument of the tag getter is what it answers when nothing is found.
    material->SetShaderReference(PropertyShader("Other"));
    EXPECT_EQ(material->GetTag(kMaterialShaderChangeTag, false, "none"), "none");
    EXPECT_EQ(material->GetTag("Other", false, "none"), "Kept");
    EXPECT_TRUE(material->IsKeywordEnabled("B_KEY"));
}

// ---- keywords and tags ----

TEST_F(MaterialTest, EnablingAnEnabledKeywordChangesNothingButStillUnshares)
{
    Material* material = MakeMaterial(PropertyShader());
    material->EnableKeyword("ON");
    // Acquiring refreshes the hashes that enabling the keyword left stale, and the release at once
    // leaves the state unshared.
    material->AcquireProperties()->Release();
    EXPECT_FALSE(material->GetState()->HashesStale());
    MaterialState* held = material->AcquireProperties();
    // The state is shared again, so this call moves the material to a copy before it finds the
    // keyword already on. The copy keeps its hashes fresh because nothing was changed in it.
    material->EnableKeyword("ON");
    EXPECT_NE(material->GetState(), held);
    EXPECT_FALSE(material->GetState()->HashesStale());
    held->Release();

    material->DisableKeyword("ON");
    EXPECT_EQ(material->GetKeywordText(), "");
    EXPECT_TRUE(material->GetState()->HashesStale());
}

TEST_F(MaterialTest, SetKeywordsWritesEachNameOnceSorted)
{
    Material* material = MakeMaterial(PropertyShader());
    // Duplicates and order are settled when the names are set, so the text and the name list
    // agree: "ZED" is given twice and appears once, at the end.
    material->SetKeywords(StringArray{"ZED", "ALPHA", "ZED", "MID"});
    EXPECT_EQ(material->GetKeywordText(), "ALPHA MID ZED");
    StringArray names;
    material->GetKeywordNames(names);
    EXPECT_EQ(names, (StringArray{"ALPHA", "MID", "ZED"}));
    EXPECT_TRUE(material->GetState()->HashesStale());
}

TEST_F(MaterialTest, TagOverrides)
{
    Material* material = MakeMaterial(PropertyShader("S", Tags({{"Queue", "Geometry"}})));
    EXPECT_EQ(material->GetTag("Queue", true, "x"), "Geometry");
    material->SetTagOverrideByName("Queue", "Overlay");
    // A second override of the same tag replaces the value in its entry, so the list keeps one
    // element.
    material->SetTagOverrideByName("Queue", "Transparent");
    EXPECT_EQ(material->GetState()->tagOverrides.size(), 1u);
    EXPECT_EQ(material->GetTag("Queue", true, "x"), "Transparent");
    // An empty value removes the override instead of storing an empty text, which lets the
    // shader's own "Geometry" show through again.
    material->SetTagOverrideByName("Queue", "");
    EXPECT_EQ(material->GetTag("Queue", true, "x"), "Geometry");
    EXPECT_EQ(material->GetState()->tagOverrides.size(), 0u);

    // Overrides stay sorted by tag id whatever the order they come in.
    material->SetTagOverride(Tag("Zeta"), Tag("1"));
    material->SetTagOverride(Tag("Alpha"), Tag("2"));
    material->SetTagOverride(Tag("Mid"), Tag("3"));
    const DynamicArray<TagOverride>& overrides = material->GetState()->tagOverrides;
    ASSERT_EQ(overrides.size(), 3u);
    EXPECT_LT(overrides[0].tagId, overrides[1].tagId);
    EXPECT_LT(overrides[1].tagId, overrides[2].tagId);

    // Without a shader reference only the overrides answer; the default shader is not asked.
    Material* bare = MakeMaterial(nullptr);
    EXPECT_EQ(bare->GetTagValueId(Tag("Queue"), false), -1);
    bare->SetTagOverride(Tag("Queue"), Tag("Overlay"));
    EXPECT_EQ(bare->GetTagValueId(Tag("Queue"), false), Tag("Overlay"));
}

// A reference whose shader is gone, with no default shader to stand in: the
// build is refused with a message naming the material, once, at the first
// use after the wake (a load wakes its materials before the shader stored
// with them). An empty reference (a material made before the default shader
// exists) waits without one.
TEST_F(MaterialTest, BuildingOverAShaderThatIsGoneIsLoggedOnceAtTheFirstUse)
{
    Shader* gone = PropertyShader("Gone");
    // The id is read before the shader is destroyed, as the pointer cannot be used afterwards. The
    // material is then given the id alone, a reference that no longer resolves.
    const InstanceId goneId = gone->GetInstanceId();
    DestroySceneObject(gone);
    Material* orphan = MakeMaterial(nullptr);
    orphan->SetName("Orphan");
    orphan->SetShaderReferenceId(goneId);
    Material* bare = MakeMaterial(nullptr);
    const int32_t property = Id("_Gloss");

    LogCapture log;
    // The material with the empty reference goes through both the wake and a first use, and
    // neither may log.
    bare->WakeAfterLoad(0);
    bare->GetFloat(property);
    orphan->WakeAfterLoad(0);
    EXPECT_TRUE(LogCapture::Records().empty());
    orphan->GetFloat(property);
    // The second read finds the state still unbuilt, yet the refusal must not be logged again.
    orphan->GetFloat(property);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const LogCapture::Record& record = LogCapture::Records()[0];
    EXPECT_EQ(record.mode, 1u);
    EXPECT_EQ(record.context, orphan);
    EXPECT_NE(record.message.find("Material 'Orphan' cannot be drawn: its shader is missing"), std::string::npos)
        << record.message;
    EXPECT_FALSE(orphan->GetState()->IsBuilt());
}

// With a default shader to stand in, a material woken over a reference that
// does not resolve yet (a scene load wakes its materials before the shader
// stored with them) keeps no state built from the default: its first use
// builds it from its own shader, which resolves by then.
TEST_F(MaterialTest, AMaterialWokenBeforeItsShaderIsBuiltFromItAtTheFirstUse)
{
    Shader* own = PropertyShader("Own", {}, 0.75f);
    Shader* gone = PropertyShader("Gone");
    const InstanceId goneId = gone->GetInstanceId();
    DestroySceneObject(gone);
    // Made as a load makes it: nothing saved yet.
    Material* material = MakeMaterial(nullptr);
    material->SetShaderReferenceId(goneId);
    Shader* fallback = PropertyShader("Default", {}, 0.5f);
    SetDefaultShaderForTesting(fallback, nullptr);
    material->WakeAfterLoad(0);
    EXPECT_FALSE(material->GetState()->IsBuilt());
    material->SetShaderReferenceId(own->GetInstanceId());
    EXPECT_FLOAT_EQ(material->GetFloat(Id("_Gloss")), 0.75f);
    EXPECT_EQ(material->GetState()->shader, own);
    // The default shader is global, and other tests here count on there being none.
    SetDefaultShaderForTesting(nullptr, nullptr);
}
