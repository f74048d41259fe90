/*
 * Checks the lighting content hashes for environment, sky, materials and lights. Several tests
 * build a reference hash by hand with a SpookyHashChain, in the expected byte order, and compare
 * it with the function's result. Others change one scene value and look whether the hash moves or
 * stays. Quantisation is tested first because the placement and direction hashes are built on it,
 * so a failure there can explain later ones. ChainHash and ChainOf convert between a running chain
 * and a finished hash, which lets a reference continue from a part's hash.
 */
#include "LightingSceneFixture.h"

#include "core/hash/SpookyHash.h"
#include "lighting/integration/LightingContentHashes.h"
#include "math/Color.h"
#include "math/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Reads the chain's two words as they stand and leaves the chain unchanged, so a test can take a
// hash midway and go on adding. The word order must mirror ChainOf: hash[0] is the low word,
// hash[1] the high one.
Hash128 ChainHash(const SpookyHashChain& chain)
{
    return MakeContentHash(chain.hash[0], chain.hash[1]);
}

// Seeds a chain with a finished hash, so that later adds continue from it. This differs from
// adding the hash's 16 bytes to a new chain; both forms occur below and give different results.
SpookyHashChain ChainOf(const Hash128& hash)
{
    SpookyHashChain chain;
    chain.hash[0] = hash.Low();
    chain.hash[1] = hash.High();
    return chain;
}

// The environment hash from the ambient part's hash: the mode as a float, then the tag.
Hash128 ReferenceEnvironmentHash(const Hash128& part, int32_t mode)
{
    // The part's hash is the seed here, not data. The mode goes in as the bits of a float: mode 1
    // is added as 0x3F800000 and not as the integer 1. Swapping the two adds would change the
    // result too.
    SpookyHashChain chain = ChainOf(part);
    chain.AddValue(float(mode));
    chain.AddValue(uint32_t(0x0c02d526));
    return ChainHash(chain);
}

class LightingContentHashesTest : public LightingSceneFixture
{
protected:
    Material* MakeMaterial() { return MakeLoose<Material>(); }
    // Writes straight into the saved properties, so a second call with the same name replaces the
    // value. The sky test relies on this when it changes _Exposure.
    static void SetFloat(Material& material, const char* name, float value)
    {
        material.GetSavedProperties().floats[PropertyId(name)] = value;
    }
    static void SetColor(Material& material, const char* name, const Color& value)
    {
        material.GetSavedProperties().colors[PropertyId(name)] = value;
    }
    // Sets all three fields on each call. A caller that leaves out scale or offset therefore
    // resets them to (1, 1) and (0, 0), which is why the tests that vary one value repeat the
    // others.
    static void SetTexture(Material& material, const char* name, InstanceId texture, Vector2 scale = {1, 1},
                           Vector2 offset = {0, 0})
    {
        TextureEnv& env = material.GetSavedProperties().textures[PropertyId(name)];
        env.texture = texture;
        env.scale = scale;
        env.offset = offset;
    }
};

// ---- quantisation -------------------------------------------------------------------------------

TEST_F(LightingContentHashesTest, QuantisedHashesAgreeExactlyWhenTheIntegersAgree)
{
    const float scale = float(kLightingQuantScale);
    // Two values inside one quantisation step, and one just past it.
    const float a = 1.0f, b = 1.0f + 0.4f / scale, c = 1.0f + 1.0f / scale;
    // These two assertions are the premise of the test. If rounding moved b to the next integer,
    // or left c on the same one, the hash comparisons below would say nothing about quantisation.
    ASSERT_EQ(QuantizeLightingValue(a), QuantizeLightingValue(b));
    ASSERT_NE(QuantizeLightingValue(a), QuantizeLightingValue(c));
    EXPECT_EQ(HashQuantizedVector3(a, -a, 0.0f), HashQuantizedVector3(b, -a, 0.0f));
    EXPECT_NE(HashQuantizedVector3(a, -a, 0.0f), HashQuantizedVector3(c, -a, 0.0f));
    float m1[16], m2[16];
    for (int i = 0; i < 16; ++i)
        m1[i] = m2[i] = float(i) * 0.25f - 1.0f;
    // Element 9 starts at 9 * 0.25 - 1 = 1.25. The first nudge is 0.3 of a step and must vanish;
    // the second comes on top of it, 2.3 steps in total, and must show.
    m2[9] += 0.3f / scale;
    EXPECT_EQ(HashQuantizedMatrix(m1), HashQuantizedMatrix(m2));
    m2[9] += 2.0f / scale;
    EXPECT_NE(HashQuantizedMatrix(m1), HashQuantizedMatrix(m2));

    // The hash is SpookyHash over the 12 little-endian integers from (0, 0).
    const int32_t words[3] = {QuantizeLightingValue(a), QuantizeLightingValue(-a), QuantizeLightingValue(0.0f)};
    SpookyHashChain chain;
    chain.Add(words, sizeof(words));
    EXPECT_EQ(HashQuantizedVector3(a, -a, 0.0f), ChainHash(chain));
}

TEST_F(LightingContentHashesTest, QuantisationTruncatesAndSaturatesAndGivesNaNOneValue)
{
    // The product is formed in double, so the expectation has no float rounding of its own.
    // Truncation goes toward zero: a scaled value of -1.5 becomes -1, where rounding down would
    // give -2. The cast needs a result that fits int32_t, so infinities and huge values have a
    // table of literal results instead.
    const auto expected = [](float v) { return int32_t(std::trunc(double(v) * kLightingQuantScale + kLightingQuantBias)); };
    for (float v : {0.0f, 2.5f, -2.5f, 0.0004f, -0.0004f, 1234.567f, -98765.4f})
        EXPECT_EQ(QuantizeLightingValue(v), expected(v)) << v;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value;
        int32_t quantised;
    };
    // Out-of-range values stick to the nearest int32_t limit, and NaN of either sign maps to one
    // constant. No expectation here goes through a float-to-integer cast, which C++ leaves
    // undefined for such values.
    const Case cases[] = {
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {1e30f, INT32_MAX},
        {-1e30f, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), kLightingQuantizedNaN},
        {-std::numeric_limits<float>::quiet_NaN(), kLightingQuantizedNaN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuantizeLightingValue(c.value), c.quantised) << c.value;
    // The two NaNs may differ in sign and payload bits. Hashing the raw floats would tell them
    // apart; hashing the quantised integers must not.
    EXPECT_EQ(HashQuantizedVector3(std::nanf(""), 0, 0), HashQuantizedVector3(-std::nanf("1"), 0, 0));
}

// ---- environment --------------------------------------------------------------------------------

TEST_F(LightingContentHashesTest, FlatAmbientHasABlackShortcutAndTheGradientNone)
{
    options->SetAmbientMode(kAmbientFlat);
    options->SetAmbientSkyColor(Color(0, 0, 0, 1));
    // The zero hash belongs to the flat part alone. The environment hash still chains the mode and
    // the tag onto it, so it isn't zero even for black.
    EXPECT_TRUE(HashFlatAmbient() == MakeContentHash(0, 0));
    const Hash128 black = ComputeEnvironmentHash();
    EXPECT_FALSE(black == MakeContentHash(0, 0));
    EXPECT_EQ(black, ReferenceEnvironmentHash(MakeContentHash(0, 0), kAmbientFlat));
    // Black ignores its alpha; another colour does not.
    options->SetAmbientSkyColor(Color(0, 0, 0, 0.5f));
    EXPECT_EQ(ComputeEnvironmentHash(), black);
    options->SetAmbientSkyColor(Color(0.5f, 0.25f, 0, 1));
    const Hash128 coloured = ComputeEnvironmentHash();
    options->SetAmbientSkyColor(Color(0.5f, 0.25f, 0, 0.5f));
    EXPECT_NE(ComputeEnvironmentHash(), coloured);
    // The flat colour is the linear colour with its alpha, from (0, 0).
    const float linear[4] = {SrgbToLinear(0.5f), SrgbToLinear(0.25f), 0.0f, 0.5f};
    SpookyHashChain flat;
    flat.Add(linear, sizeof(linear));
    EXPECT_EQ(HashFlatAmbient(), ChainHash(flat));
    // The equator and ground colours are not flat ambient.
    options->SetAmbientGroundColor(Color(0.9f, 0.1f, 0.1f, 1));
    EXPECT_EQ(HashFlatAmbient(), ChainHash(flat));

    options->SetAmbientMode(kAmbientThreeColors);
    options->SetAmbientSkyColor(Color(0, 0, 0, 1));
    options->SetAmbientEquatorColor(Color(0, 0, 0, 1));
    options->SetAmbientGroundColor(Color(0, 0, 0, 1));
    // Three black colours still give a nonzero part, so the flat mode's shortcut must not be
    // shared with the gradient. Changing the alpha of a black ground colour below therefore does
    // count.
    EXPECT_FALSE(HashGradientAmbient() == MakeContentHash(0, 0));
    const Hash128 gradient = ComputeEnvironmentHash();
    EXPECT_EQ(gradient, ReferenceEnvironmentHash(HashGradientAmbient(), kAmbientThreeColors));
    options->SetAmbientGroundColor(Color(0, 0, 0, 0.5f));
    EXPECT_NE(ComputeEnvironmentHash(), gradient);
}

TEST_F(LightingContentHashesTest, SkyModeHashesTheSkyMaterialAndIntensityOnlyWithAMaterial)
{
    options->SetAmbientSkyColor(Color(0.2f, 0.3f, 0.4f, 1));
    options->SetAmbientMode(kAmbientFromSky);
    // Without a sky material, mode 0 is flat ambient.
    const Hash128 withoutSky = ComputeEnvironmentHash();
    // The part is the flat one, but the mode chained after it stays kAmbientFromSky; falling back
    // doesn't rewrite the mode.
    EXPECT_EQ(withoutSky, ReferenceEnvironmentHash(HashFlatAmbient(), kAmbientFromSky));
    options->SetAmbientIntensity(2.0f);
    EXPECT_EQ(ComputeEnvironmentHash(), withoutSky);

    Material* sky = MakeMaterial();
    SetFloat(*sky, "_Exposure", 1.5f);
    options->SetSkyMaterial(sky);
    // If the options did not hand the material back, the environment hash would take the flat
    // branch and the comparisons below would test the wrong path.
    ASSERT_EQ(options->GetSkyMaterial(), sky);
    const Hash128 withSky = ComputeEnvironmentHash();
    // The intensity is chained onto the sky's hash first, and the result is then the part that
    // mode and tag are chained onto. Adding it after the mode would give another hash.
    SpookyHashChain chain = ChainOf(HashSkyboxEnvironment(*sky));
    chain.AddValue(2.0f);
    EXPECT_EQ(withSky, ReferenceEnvironmentHash(ChainHash(chain), kAmbientFromSky));
    options->SetAmbientIntensity(1.0f);
    EXPECT_NE(ComputeEnvironmentHash(), withSky);
    // The sky material's values are part of it.
    const Hash128 before = ComputeEnvironmentHash();
    // The reference hash was taken again after the intensity change, so the exposure, going from
    // 1.5 to 1.25, is the one difference between the two hashes compared.
    SetFloat(*sky, "_Exposure", 1.25f);
    EXPECT_NE(ComputeEnvironmentHash(), before);
    // Another mode with a sky material set hashes its own ambient.
    options->SetAmbientMode(kAmbientFlat);
    // The mode decides, not the presence of a material: the sky material is still set here and
    // must leave no trace in the hash.
    EXPECT_EQ(ComputeEnvironmentHash(), ReferenceEnvironmentHash(HashFlatAmbient(), kAmbientFlat));
}

TEST_F(LightingContentHashesTest, TheSkyDirectionTurnsWithTheSun)
{
    Material* sky = MakeMaterial();
    // Taken once and reused for each expectation, which holds as long as nothing below writes to
    // this material.
    const Hash128 material = ComputeMaterialContentHash(sky);
    // Two levels of hashing: the direction is quantised and hashed by itself, then the 16 bytes of
    // that hash are added to a chain seeded with the material's hash.
    const auto expectedWith = [&](const Vector3& d) {
        const Hash128 direction = HashQuantizedVector3(d.x, d.y, d.z);
        SpookyHashChain chain = ChainOf(material);
        chain.Add(direction.m_Bytes, 16);
        return ChainHash(chain);
    };
    // No light at all: the unrotated direction.
    ASSERT_EQ(options->GetSun(), nullptr);
    EXPECT_EQ(HashSkyboxEnvironment(*sky), expectedWith(Vector3(0, 0, -1)));

    Entity* sunEntity = nullptr;
    MakeLight(kLightDirectional, Vector3(3, 4, 5), &sunEntity);
    // An unrotated light gives the same direction as no light, and its position (3, 4, 5) plays no
    // part.
    EXPECT_EQ(HashSkyboxEnvironment(*sky), expectedWith(Vector3(0, 0, -1)));
    const Quaternion turn = EulerToQuaternion(Vector3(0.5f, 1.0f, 0.0f));
    TransformOf(sunEntity)->SetLocalRotation(turn);
    const Vector3 turned = RotateVectorByQuaternion(turn, Vector3(0, 0, -1));
    // Guards against a turn too small to prove anything. The angles are in radians: z becomes
    // about -0.47, well away from -1. The same numbers in degrees would move z by only about
    // 0.0002 and fail here.
    ASSERT_GT(std::fabs(turned.z + 1.0f), 0.01f);
    EXPECT_EQ(HashSkyboxEnvironment(*sky), expectedWith(turned));

    // A sun the settings name wins over the list's pick.
    Entity* namedEntity = nullptr;
    // The named sun is an unrotated point light while the directional light stays turned. Getting
    // (0, 0, -1) back shows that the named light was used, and that it need not be directional.
    Light* named = MakeLight(kLightPoint, Vector3(), &namedEntity);
    options->SetSun(named->GetInstanceId());
    EXPECT_EQ(HashSkyboxEnvironment(*sky), expectedWith(Vector3(0, 0, -1)));
}

// ---- materials ----------------------------------------------------------------------------------

TEST_F(LightingContentHashesTest, MaterialHashSortsItsRecordsAndIgnoresTheOrderOfAdding)
{
    EXPECT_TRUE(ComputeMaterialContentHash(nullptr) == MakeContentHash(0, 0));
    Material* a = MakeMaterial();
    Material* b = MakeMaterial();
    // Both materials get the same three values, added in opposite order, so equal hashes depend on
    // the sorting and not on how the properties were stored.
    SetFloat(*a, "_Glossiness", 0.5f);
    SetColor(*a, "_Color", Color(1, 0.5f, 0.25f, 1));
    SetTexture(*a, "_MainTex", 0, {2, 2}, {0.5f, 0});
    SetTexture(*b, "_MainTex", 0, {2, 2}, {0.5f, 0});
    SetColor(*b, "_Color", Color(1, 0.5f, 0.25f, 1));
    SetFloat(*b, "_Glossiness", 0.5f);
    EXPECT_EQ(ComputeMaterialContentHash(a), ComputeMaterialContentHash(b));

    // The reference: one record per property from its name and values, the
    // records ascending in the identifier order, then the flags and the text.
    const auto record = [](const char* name, const void* values, size_t bytes) {
        SpookyHashChain chain;
        chain.Add(name, std::strlen(name));
        chain.Add(values, bytes);
        return ChainHash(chain);
    };
    const float gloss = 0.5f;
    const float color[4] = {1, 0.5f, 0.25f, 1};
    // The texture record can't use the lambda because it adds scale and offset separately, 8 bytes
    // each. The bound texture's id is not among the bytes.
    SpookyHashChain texture;
    texture.Add("_MainTex", 8);
    const float scale[2] = {2, 2}, offset[2] = {0.5f, 0};
    texture.Add(scale, 8);
    texture.Add(offset, 8);
    std::vector<Hash128> records = {record("_Glossiness", &gloss, 4), record("_Color", color, 16), ChainHash(texture)};
    // The order is that of the record hashes, not of the names or kinds, so floats, colours and
    // textures are mixed. Without this step the result would depend on the order in which the
    // records were collected.
    std::sort(records.begin(), records.end(), Hash128Order());
    SpookyHashChain whole;
    // Adds the three records as one run of 48 bytes, which requires Hash128 to be exactly 16 bytes
    // with no padding.
    whole.Add(records.data(), records.size() * 16);
    whole.AddValue(a->GetStoredFlags());
    whole.Add(a->GetKeywordText().c_str(), a->GetKeywordText().size());
    EXPECT_EQ(ComputeMaterialContentHash(a), ChainHash(whole));
}

TEST_F(LightingContentHashesTest, MaterialHashFollowsValuesButNotWhichTextureIsBound)
{
    Material* reference = MakeMaterial();
    // Texture id 77 is bound in the base, so both another id and no texture are real changes for
    // the first two cases, which expect the hash to stay.
    const auto fill = [&](Material& m) {
        SetFloat(m, "_Glossiness", 0.5f);
        SetColor(m, "_Color", Color(1, 0.5f, 0.25f, 1));
        SetTexture(m, "_MainTex", 77, {2, 2}, {0.5f, 0});
    };
    fill(*reference);
    const Hash128 base = ComputeMaterialContentHash(reference);
    struct Case
    {
        const char* what;
        std::function<void(Material&)> change;
        bool changes;
    };
    // Each case repeats the filled values and alters one thing. The extra _Metallic property is 0,
    // which shows that a property's presence counts even with a zero value. The flags are changed
    // by flipping a bit, so they differ whatever they held before.
    const Case cases[] = {
        {"another texture", [&](Material& m) { SetTexture(m, "_MainTex", 78, {2, 2}, {0.5f, 0}); }, false},
        {"no texture", [&](Material& m) { SetTexture(m, "_MainTex", 0, {2, 2}, {0.5f, 0}); }, false},
        {"texture scale", [&](Material& m) { SetTexture(m, "_MainTex", 77, {2, 3}, {0.5f, 0}); }, true},
        {"texture offset", [&](Material& m) { SetTexture(m, "_MainTex", 77, {2, 2}, {0.5f, 1}); }, true},
        {"a float", [&](Material& m) { SetFloat(m, "_Glossiness", 0.75f); }, true},
        {"a vector", [&](Material& m) { SetColor(m, "_Color", Color(1, 0.5f, 0.25f, 0.5f)); }, true},
        {"a property more", [&](Material& m) { SetFloat(m, "_Metallic", 0.0f); }, true},
        {"emission flags", [&](Material& m) { m.SetStoredFlags(m.GetStoredFlags() ^ 2); }, true},
        {"keyword text", [&](Material& m) { m.EnableKeyword("_EMISSION"); }, true},
    };
    for (const Case& c : cases)
    {
        // A fresh material per case keeps the changes from piling up; a case that must not change
        // the hash would otherwise fail because of an earlier one.
        Material* changed = MakeMaterial();
        fill(*changed);
        c.change(*changed);
        EXPECT_EQ(ComputeMaterialContentHash(changed) != base, c.changes) << c.what;
    }
}

// ---- lights -------------------------------------------------------------------------------------

TEST_F(LightingContentHashesTest, ADirectionalLightHashesItsTurnAndAPointLightItsPlace)
{
    Entity* directionalEntity = nullptr;
    Light* directional = MakeLight(kLightDirectional, Vector3(1, 2, 3), &directionalEntity);
    const Hash128 directionalBase = ComputeLightHash(*directional);
    TransformOf(directionalEntity)->SetLocalPosition(Vector3(-40, 7, 9));
    // Makes sure the move has reached the light's settings. Without this check an unchanged hash
    // could just mean that the new position had not arrived yet.
    ASSERT_EQ(directional->GetSettings().worldPose.GetPosition(), Vector3(-40, 7, 9));
    EXPECT_EQ(ComputeLightHash(*directional), directionalBase);
    TransformOf(directionalEntity)->SetLocalRotation(EulerToQuaternion(Vector3(0.3f, 0, 0)));
    EXPECT_NE(ComputeLightHash(*directional), directionalBase);

    Entity* pointEntity = nullptr;
    Light* point = MakeLight(kLightPoint, Vector3(1, 2, 3), &pointEntity);
    const Hash128 pointBase = ComputeLightHash(*point);
    TransformOf(pointEntity)->SetLocalPosition(Vector3(1, 2, 3.5f));
    EXPECT_NE(ComputeLightHash(*point), pointBase);
    // A movement below the quantisation step is no change.
    const Hash128 moved = ComputeLightHash(*point);
    // A tenth of a step disappears because it stays between the same two integers. Truncation has
    // no tolerance beyond that: a move just as small that crosses an integer boundary would change
    // the hash.
    TransformOf(pointEntity)->SetLocalPosition(Vector3(1, 2, 3.5f + 0.1f / float(kLightingQuantScale)));
    EXPECT_EQ(ComputeLightHash(*point), moved);
}

TEST_F(LightingContentHashesTest, EveryLightValueTheLightingSeesChangesTheHash)
{
    struct Case
    {
        const char* what;
        int32_t type;
        std::function<void(Light&)> change;
        bool changes;
    };
    // Each change must differ from what MakeLight sets up, or an expected difference can't show.
    // The type column matters for the range: the same edit changes a point light's hash and leaves
    // an area light's alone.
    const Case cases[] = {
        {"colour", kLightPoint, [](Light& l) { l.GetSettings().color.g = 0.5f; }, true},
        {"alpha", kLightPoint, [](Light& l) { l.GetSettings().color.a = 0.5f; }, true},
        {"intensity", kLightPoint, [](Light& l) { l.GetSettings().intensity = 2.0f; }, true},
        {"range", kLightPoint, [](Light& l) { l.GetSettings().range = 20.0f; }, true},
        {"spot angle", kLightSpot, [](Light& l) { l.GetSettings().coneAngle = 45.0f; }, true},
        {"indirect factor", kLightPoint, [](Light& l) { l.SetIndirectFactor(0.5f); }, true},
        {"shadow type", kLightPoint, [](Light& l) { l.GetSettings().shadows.shadowKind = 2; }, true},
        {"type", kLightPoint, [](Light& l) { l.GetSettings().type = kLightSpot; }, true},
        {"area range", kLightArea, [](Light& l) { l.GetSettings().areaRange = 7.0f; }, true},
        // An area light hashes its derived range in place of the range.
        {"area light's range", kLightArea, [](Light& l) { l.GetSettings().range = 20.0f; }, false},
        // Values the lighting does not read.
        {"shadow opacity", kLightPoint, [](Light& l) { l.GetSettings().shadows.shadowOpacity = 0.5f; }, false},
        {"bake mode", kLightPoint, [](Light& l) { l.GetSettings().bakeMode = kLightBakeMixed; }, false},
    };
    // Area lights are reported as not drawn in real time.
    LogCapture log;
    for (const Case& c : cases)
    {
        Light* light = MakeLight(c.type, Vector3(1, 1, 1));
        const Hash128 before = ComputeLightHash(*light);
        // Hashing twice without a change must agree, so that a difference after the change can be
        // put down to the change.
        EXPECT_EQ(ComputeLightHash(*light), before) << c.what;
        c.change(*light);
        EXPECT_EQ(ComputeLightHash(*light) != before, c.changes) << c.what;
    }
}

TEST_F(LightingContentHashesTest, LightHashMatchesItsByteSequence)
{
    Light* light = MakeLight(kLightSpot, Vector3(2, 0, -1));
    // A reference to the light's own settings, so the sequence below uses the very values that
    // ComputeLightHash reads.
    const LightSettings& s = light->GetSettings();
    SpookyHashChain chain;
    chain.AddValue(s.type);
    // A spot light's placement is its whole pose, quantised. The range, angle, colour and
    // intensity that follow are added as raw floats, so for them even the smallest change of bits
    // counts, unlike for a small move.
    const Hash128 placement = HashQuantizedMatrix(s.worldPose.m_Data);
    chain.Add(placement.m_Bytes, 16);
    chain.AddValue(s.range);
    chain.AddValue(s.coneAngle);
    const float color[4] = {s.color.r, s.color.g, s.color.b, s.color.a};
    chain.Add(color, 16);
    chain.AddValue(s.intensity);
    chain.AddValue(light->GetIndirectFactor());
    chain.AddValue(s.shadows.shadowKind);
    const uint8_t zeros[8] = {};
    // The sequence ends with 16 zero bytes, added in steps of 4, 4 and 8. Leaving them out, or
    // adding a light value anywhere in the sequence, would change the hash of every light.
    chain.Add(zeros, 4);
    chain.Add(zeros, 4);
    chain.Add(zeros, 8);
    EXPECT_EQ(ComputeLightHash(*light), ChainHash(chain));
}

} // namespace
