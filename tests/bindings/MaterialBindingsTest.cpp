/*
 * Drives the script-facing material calls and checks the outcome both through the matching getters
 * and on the native material behind the wrapper. The tests share one shader built in SetUp, with
 * two passes, a colour, a float, a texture and a RenderType tag, and make their materials for it.
 * Script errors are read as the text that Raised returns, while refusals that do not raise are
 * counted through LogCapture. Tests that put a manager in a global slot empty the slot again
 * before that object goes away.
 */
#include "RenderingBindingsFixture.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/materials/MaterialState.h"
#include "app/quality/QualityLevels.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "bindings/MaterialBindings.h"

#include <cmath>

namespace
{

class MaterialBindingsTest : public RenderingBindingsTest
{
protected:
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        ShaderTagMap tags;
        tags[ShaderTagRegistry::Intern("RenderType")] = ShaderTagRegistry::Intern("Opaque");
        // The pass tests depend on this order and count: Base is pass 0 and Extra is pass 1. The
        // tag map is what makes RenderType answer Opaque as long as a material has no override.
        shader = BuildShader("Props", {{"Base", "Extra"}},
                             {Declared("_Color", 0, 1, 0.5f, 0.25f, 1), Declared("_Gloss", 2, 0.5f),
                              Declared("_MainTex", 4, 0)},
                             tags);
    }
    ScriptObject* NewMaterial(Shader* with)
    {
        // The managed wrapper exists first and the create call attaches the native material to it,
        // so Of only works on the wrapper after that call.
        ScriptObject* self = NewWrapper();
        MaterialCreateWithShader(self, Wrap(with));
        return self;
    }
    static Material* Of(ScriptObject* self) { return Native<Material>(self); }

    Shader* shader = nullptr;
};

TEST_F(MaterialBindingsTest, MaterialsAreMadeForAShaderAsACopyOrForTheFallbackShader)
{
    Shader* fallback = BuildShader("Fallback", {{"P"}});
    // The default is a shader together with one of its passes, so both are handed over here. The
    // material made from source text below must end up with this shader and leave one log record.
    SetDefaultShaderForTesting(fallback, fallback->GetRuntimeShader()->GetSubShaders()[0]->passes[0]);
    {
        LogCapture log;
        ScriptObject* fromText = NewWrapper();
        MaterialCreateFromSourceText(fromText, Text("Shader \"X\" { }"));
        EXPECT_EQ(Of(fromText)->GetShader(), fallback);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    // A null reference and a wrapper without a native object behind it must raise the same error,
    // so the call has to look at the target and not just at the pointer.
    EXPECT_EQ(Raised([] { MaterialCreateWithShader(NewWrapper(), nullptr); }), kNullReference);
    EXPECT_EQ(Raised([] { MaterialCreateWithShader(NewWrapper(), NewWrapper()); }), kNullReference);
    EXPECT_EQ(Raised([] { MaterialCreateAsCopy(NewWrapper(), nullptr); }), kNullReference);

    ScriptObject* source = NewMaterial(shader);
    EXPECT_EQ(Of(source)->GetMemoryCategory(), MemoryCategory(50));
    // _Gloss is declared with 0.5 and SHINY starts off. Changing both means the copy passes only
    // if it takes over the source's own state as well as its shader.
    MaterialSetFloat(source, Id("_Gloss"), 0.75f);
    MaterialEnableKeyword(source, Text("SHINY"));
    ScriptObject* copy = NewWrapper();
    MaterialCreateAsCopy(copy, source);
    EXPECT_NE(Of(copy), Of(source));
    EXPECT_EQ(Native<Shader>(MaterialGetShader(copy)), shader);
    EXPECT_EQ(MaterialGetFloat(copy, Id("_Gloss")), 0.75f);
    EXPECT_TRUE(MaterialIsKeywordEnabled(copy, Text("SHINY")));
}

TEST_F(MaterialBindingsTest, TheQueueFollowsTheShaderUntilACustomOneIsSet)
{
    ScriptObject* self = NewMaterial(shader);
    // -1 means that no custom queue is set, and the getter then answers the runtime shader's
    // queue. A set value such as 3000 is answered as it stands.
    MaterialSetRenderQueue(self, -1);
    EXPECT_EQ(MaterialGetRenderQueue(self), shader->GetRuntimeShader()->GetRenderQueue());
    MaterialSetRenderQueue(self, 3000);
    EXPECT_EQ(MaterialGetRenderQueue(self), 3000);
    // The four bytes of this pattern all differ, so a setter or getter that narrowed or reordered
    // the value would be noticed.
    MaterialSetFlags(self, 0x12345678);
    EXPECT_EQ(MaterialGetFlags(self), 0x12345678);
    EXPECT_EQ(Raised([] { MaterialGetRenderQueue(nullptr); }), kNullReference);
}

TEST_F(MaterialBindingsTest, PassesAreNamedFoundAndSelectedWithinTheActiveSubShader)
{
    ScriptObject* self = NewMaterial(shader);
    EXPECT_EQ(MaterialGetPassCount(self), 2);
    EXPECT_EQ(ScriptStringToStdString(MaterialGetPassName(self, 1)), String("Extra"));
    EXPECT_EQ(MaterialFindPass(self, Text("Extra")), 1);
    // Pass names are compared with case, and a name that is not found gives -1 rather than an
    // exception.
    EXPECT_EQ(MaterialFindPass(self, Text("extra")), -1);
    {
        LogCapture log;
        EXPECT_EQ(ScriptStringToStdString(MaterialGetPassName(self, 2)), String(""));
        EXPECT_TRUE(Logged("2")) << "names the index";
        EXPECT_TRUE(Logged("Props")) << "names the material";
    }
    // The selection an earlier pass left (this process may have applied one).
    const ImmediatePassSelection before = GetImmediatePassSelection();
    // The valid indices are 0 and 1, so these are the nearest bad ones on each side. The ASSERT on
    // the record count also guards the reads of Records()[0] after it.
    for (int32_t index : {-1, 2})
    {
        LogCapture log;
        EXPECT_FALSE(MaterialSetPass(self, index)) << index;
        ASSERT_EQ(LogCapture::Records().size(), 1u) << index;
        EXPECT_NE(LogCapture::Records()[0].message.find(std::to_string(index)), std::string::npos);
        EXPECT_NE(LogCapture::Records()[0].message.find("2 passes"), std::string::npos);
    }
    EXPECT_EQ(GetImmediatePassSelection().pass, before.pass) << "nothing was applied";
    EXPECT_EQ(GetImmediatePassSelection().material, before.material) << "nothing was applied";

    // A pass that needs the quality level's lighting is refused while it is off.
    shader->GetRuntimeShader()->GetSubShaders()[0]->passes[1]->SetExtraFlag(1);
    auto* quality = static_cast<QualityLevels*>(
        CreateObjectOfType(FindTypeById(kQualityLevelsClassId), 0, MemoryCategory::Default, 0));
    quality->Reset();
    // Only the level that is current has its flag cleared; the others keep what Reset gave them.
    quality->GetLevels()[size_t(quality->GetCurrentLevelIndex())].lightingFlag = 0;
    SetManager(kQualityLevelsSlot, quality);
    EXPECT_FALSE(MaterialSetPass(self, 1));
    // The slot is emptied before the object is destroyed, so a later lookup cannot reach a dead
    // manager.
    SetManager(kQualityLevelsSlot, nullptr);
    DestroySceneObject(quality);
}

TEST_F(MaterialBindingsTest, BlendingClampsTheWeightAndBlendsColoursInLinearSpace)
{
    ScriptObject* start = NewMaterial(shader);
    ScriptObject* end = NewMaterial(shader);
    ScriptObject* target = NewMaterial(shader);
    MaterialSetFloat(start, Id("_Gloss"), 0.0f);
    MaterialSetFloat(end, Id("_Gloss"), 1.0f);
    // Without the clamp, 0 + 1.5 * (1 - 0) would store 1.5. In the same way the weight -0.2 below
    // has to act as 0.
    MaterialBlend(target, start, end, 1.5f);
    EXPECT_EQ(MaterialGetFloat(target, Id("_Gloss")), 1.0f);
    MaterialBlend(target, start, end, -0.2f);
    EXPECT_EQ(MaterialGetFloat(target, Id("_Gloss")), 0.0f);
    EXPECT_EQ(Raised([&] { MaterialBlend(target, start, nullptr, 0.5f); }), kNullReference);
    EXPECT_EQ(Raised([&] { MaterialBlend(nullptr, start, end, 0.5f); }), kNullReference);

    // This object lives on the stack, so the slot must be set back to null before the test body
    // ends.
    ApplicationSettings linear;
    linear.colorSpace = 1;
    SetManager(kApplicationSettingsSlot, &linear);
    const Vector4 black(0, 0, 0, 1), white(1, 1, 1, 1);
    MaterialSetVector(start, Id("_Color"), &black);
    MaterialSetVector(end, Id("_Color"), &white);
    // Black and white meet at 0.5 in linear light, and the sRGB curve turns that into 1.055 *
    // 0.5^(1/2.4) - 0.055, about 0.7354. Blending the stored values directly would give 0.5.
    MaterialBlend(target, start, end, 0.5f);
    Vector4 blended;
    MaterialGetVector(target, Id("_Color"), &blended);
    SetManager(kApplicationSettingsSlot, nullptr);
    // Half way in linear light, read back in gamma space: brighter than 0.5.
    EXPECT_NEAR(blended.x, 0.7354f, 0.002f);
    // Alpha is 1 at both ends, so the blend has to leave it at 1.
    EXPECT_NEAR(blended.w, 1.0f, 1e-6f);
}

TEST_F(MaterialBindingsTest, KeywordsChangeTheStateOnlyWhenABitChanges)
{
    ScriptObject* self = NewMaterial(shader);
    MaterialEnableKeyword(self, Text("RIM_ON"));
    Material* material = Of(self);
    // Acquiring the properties brings the hashes up to date, and the reference is dropped at once
    // because only that effect is wanted. If the hashes were stale already, the check after the
    // second enable would prove nothing.
    material->AcquireProperties()->Release();
    ASSERT_FALSE(material->GetState()->HashesStale());
    MaterialEnableKeyword(self, Text("RIM_ON"));
    EXPECT_FALSE(material->GetState()->HashesStale()) << "the second enable changed nothing";
    EXPECT_EQ(material->GetState()->keywords.Count(), 1);

    ScriptObject* names = MaterialGetKeywords(self);
    ASSERT_EQ(GetScriptArrayLength(names), 1u);
    EXPECT_EQ(ScriptStringToStdString(GetScriptArrayElementRef(names, 0)), String("RIM_ON"));
    // Two slots are made but only the first is filled, so the setter also meets a null element and
    // must get past it without raising.
    ScriptObject* replaced = NewScriptArray(runtime.CoreClass("String"), sizeof(void*), 2);
    SetScriptArrayElementRef(replaced, 0, Text("A_ON"));
    MaterialSetKeywords(self, replaced);
    EXPECT_FALSE(MaterialIsKeywordEnabled(self, Text("RIM_ON")));
    EXPECT_TRUE(MaterialIsKeywordEnabled(self, Text("A_ON")));
}

TEST_F(MaterialBindingsTest, TextureScaleAndOffsetAreSetHalfAtATime)
{
    ScriptObject* self = NewMaterial(shader);
    const Vector2 scale(2, 3), offset(0.5f, 0.25f);
    // One Vector4 holds both values, the scale in x and y and the offset in z and w. Each setter
    // may touch only its own half: an offset call that rewrote the whole vector would lose the (2,
    // 3) set just before.
    MaterialSetTextureScale(self, Text("_MainTex"), &scale);
    MaterialSetTextureOffset(self, Text("_MainTex"), &offset);
    Vector4 both;
    MaterialGetTextureScaleOffset(self, Text("_MainTex"), &both);
    EXPECT_EQ(both, Vector4(2, 3, 0.5f, 0.25f));
    EXPECT_TRUE(MaterialHasProperty(self, Id("_MainTex")));
    EXPECT_FALSE(MaterialHasProperty(self, Id("_NotDeclared")));
}

TEST_F(MaterialBindingsTest, CopyingPropertiesFromNothingIsLoggedBeforeTheReceiverIsChecked)
{
    {
        LogCapture log;
        // Both arguments are null here and the outcome is a log record. Once there is a source,
        // the same null receiver raises, which shows that the source is examined first.
        EXPECT_EQ(Raised([] { MaterialCopyPropertiesFrom(nullptr, nullptr); }), "");
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    ScriptObject* source = NewMaterial(shader);
    EXPECT_EQ(Raised([&] { MaterialCopyPropertiesFrom(nullptr, source); }), kNullReference);
    MaterialSetFloat(source, Id("_Gloss"), 0.125f);
    ScriptObject* target = NewMaterial(shader);
    MaterialCopyPropertiesFrom(target, source);
    EXPECT_EQ(MaterialGetFloat(target, Id("_Gloss")), 0.125f);
}

TEST_F(MaterialBindingsTest, TagsComeFromTheShaderUnlessOverridden)
{
    ScriptObject* self = NewMaterial(shader);
    // The default none differs from the tag values used here, so getting it back can only mean
    // that the tag was not found.
    const auto tag = [&](const char* name) {
        return ScriptStringToStdString(MaterialGetTag(self, Text(name), 0, Text("none")));
    };
    EXPECT_EQ(tag("RenderType"), String("Opaque"));
    EXPECT_EQ(tag("Queue"), String("none"));
    // The override belongs to this material and wins over the shader's value. The shader's Opaque
    // stays underneath and is what the last step gets back.
    MaterialSetOverrideTag(self, Text("RenderType"), Text("Cutout"));
    EXPECT_EQ(tag("RenderType"), String("Cutout"));
    MaterialSetOverrideTag(self, Text("RenderType"), Text(""));
    EXPECT_EQ(tag("RenderType"), String("Opaque"));
}

TEST_F(MaterialBindingsTest, ArrayPropertiesGoInAndComeBackWithColoursAsColours)
{
    ScriptObject* self = NewMaterial(shader);
    const std::vector<Vector4> values{{1, 0, 0, 1}, {0, 1, 0, 1}};
    // The shader does not declare _Tints, yet the material stores the array and gives it back.
    MaterialSetVectorArray(self, Id("_Tints"), Values(CoreScriptClasses().Vector4Class, values));
    ScriptObject* asColors = MaterialGetColorArray(self, Id("_Tints"));
    // The class compared is that of the array itself, a one-dimensional array of Color. The
    // elements can still be read as Vector4 because both hold four floats.
    EXPECT_EQ(GetScriptArrayClass(CoreScriptClasses().ColorClass, 1), runtime.Api().GetObjectClass(asColors));
    EXPECT_EQ(Elements<Vector4>(asColors), values);
    // A stored vector array is not reinterpreted as matrices; asking for the other kind gives
    // null.
    EXPECT_EQ(MaterialGetMatrixArray(self, Id("_Tints")), nullptr);
    ScriptObject* list = NewList(CoreScriptClasses().Vector4Class, 16, 1);
    MaterialGetVectorList(self, Id("_Tints"), list);
    EXPECT_EQ(ListCount(list), 2);
}

} // namespace
