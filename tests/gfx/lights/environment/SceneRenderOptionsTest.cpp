#include "gfx/lights/environment/SceneRenderOptions.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/Texture2D.h"
#include "math/HiddenObjectHolder.h"
#include "gfx/lights/Light.h"
#include "registration/RegisterAllTypes.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LayoutTreeRead.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// The fields an older version stored, under the current names, plus the one
// ambient colour of version 1.
class OlderSceneRenderOptions : public PerSceneManager
{
    GANNET_CLASS(OlderSceneRenderOptions, PerSceneManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using PerSceneManager::PerSceneManager;
    // Writes the layout selected by the static version: one colour up to version 1, three colours
    // from version 2 on. The field name constants are those of the current class, so a read by
    // name can match them.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The version is recorded ahead of the fields because the reader chooses its upgrade steps
        // from it.
        pass.SetVersion(int16_t(version));
        if (version <= 1)
            TransferColor(pass, single, kSceneAmbientColorField);
        else
        {
            TransferColor(pass, sky, kSceneAmbientSkyField);
            TransferColor(pass, equator, kSceneAmbientEquatorField);
            TransferColor(pass, ground, kSceneAmbientGroundField);
        }
        TransferField(pass, intensity, kSceneAmbientIntensityField);
        TransferField(pass, mode, kSceneAmbientModeField);
        TransferField(pass, reflection, kSceneReflectionIntensityField);
    }
    // Static, so a test picks the layout for every instance by setting it before the object is
    // written. It keeps its last value, so each case has to set it anew.
    static int32_t version;
    // Written only for version 1 or lower. At the default intensity of 0.5 an upgrade turns it
    // into (0.1, 0.2, 0.3, 0.5).
    Color single{0.2f, 0.4f, 0.6f, 1.0f};
    // Sky, equator and ground differ, so an upgrade that takes one colour in place of another
    // shows in the result.
    Color sky{0.5f, 0.5f, 0.5f, 1.0f};
    Color equator{0.25f, 0.25f, 0.25f, 1.0f};
    Color ground{0.125f, 0.125f, 0.125f, 1.0f};
    float intensity = 0.5f;
    int32_t mode = 1;
    float reflection = 0.5f;
};
int32_t OlderSceneRenderOptions::version = 1;
GANNET_DEFINE_TRANSFER_ENTRIES(OlderSceneRenderOptions)

// Every reference the remapper is handed, in order.
struct RecordingRemap : ReferenceRemapFunction
{
    // Returns the id unchanged, so recording does not alter the object that is being walked. Null
    // ids are recorded as well.
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id;
    }
    std::vector<InstanceId> seen;
};

// Fills the 27 coefficients (9 for each of 3 colour channels) with rising values, such as 0.5,
// 0.51 up to 0.76 for a base of 0.5. As no two are equal, a coefficient that lands in the wrong
// place is noticed.
SphericalHarmonics9 Probe(float base)
{
    SphericalHarmonics9 sh;
    for (int i = 0; i < 27; ++i)
        sh.m_Coefficients[i] = base + 0.01f * float(i);
    return sh;
}

// Compares coefficient by coefficient and stops at the first difference above the tolerance. A
// tolerance of 0 demands equal values, which the round trip test uses because storing a float must
// not change it.
bool SameProbe(const SphericalHarmonics9& a, const SphericalHarmonics9& b, float tolerance = 1e-6f)
{
    for (int i = 0; i < 27; ++i)
    {
        if (std::fabs(a.m_Coefficients[i] - b.m_Coefficients[i]) > tolerance)
            return false;
    }
    return true;
}

// Owns everything a test needs: the device, the settings and the objects from Make. The managers
// and the global device hold plain pointers to these, so TearDown has to clear those pointers
// before the fixture goes away.
class SceneRenderOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from an empty object system, whatever ran earlier in the same process.
        ShutdownObjectSystem();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        // The test-only class joins the registry before the id tables are built, so that it is
        // part of them like the built-in types.
        RegisterClass<OlderSceneRenderOptions>({3401, "OlderSceneRenderOptions"});
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        // The shader state and the device come before the options object, because applying fog
        // writes keyword bits to the one and constants to the other.
        ShaderGlobalState::Create();
        SetMainGraphicsDevice(&device);
        SceneRenderOptions::InitClass();
        options = Make<SceneRenderOptions>();
        options->Reset();
    }
    void TearDown() override
    {
        // Both slots are emptied first: one may point at the settings member, the other at an
        // options object that the loop below destroys.
        SetManager(kApplicationSettingsSlot, nullptr);
        SetManager(kSceneRenderOptionsSlot, nullptr);
        // Objects go while the device, the shader state and the object system still exist.
        for (SceneObject* object : made)
            DestroySceneObject(object);
        SceneRenderOptions::CleanupClass();
        SetMainGraphicsDevice(nullptr);
        ShaderGlobalState::Destroy();
        ShutdownObjectSystem();
        DestroyFormerFieldNameRegistry();
    }
    // Creates an object through the type system and notes it for TearDown. The caller gets a
    // borrowed pointer that stays valid until the end of the test and must not destroy it itself.
    template <class T> T* Make()
    {
        auto* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    // Until this is called no settings object is registered, and colours reach the device
    // unconverted. Registering it does not push anything again, so a test has to reapply whatever
    // it wants converted.
    void UseLinearColorSpace()
    {
        settings.colorSpace = 1;
        SetManager(kApplicationSettingsSlot, &settings);
    }
    // Masks out all but the three fog bits, so other keywords in the same word cannot disturb a
    // comparison.
    uint32_t FogBits() const
    {
        return GetShaderGlobalState()->keywords.words[0] &
               (kFogLinearKeywordBit | kFogExponentialKeywordBit | kFogSquaredKeywordBit);
    }
    // Returns the serialised bytes as a standard vector, which gtest can compare and print. A
    // failed write is reported as a test failure but does not stop the test.
    std::vector<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, kTransferKeepOwner));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    NullGraphicsDevice device;
    ApplicationSettings settings;
    SceneRenderOptions* options = nullptr;
    std::vector<SceneObject*> made;
};

TEST_F(SceneRenderOptionsTest, ResetGivesTheDefaultsAndKeepsSkyReflectionAndSun)
{
    // 71 and 72 are bare ids with no object behind them, enough to see whether Reset leaves the
    // fields alone. The sky is a real material, because setting one that does not resolve would
    // clear the generated reflection.
    options->SetGeneratedReflection(71);
    options->SetSun(72);
    Material* sky = Make<Material>();
    options->SetSkyMaterial(sky);
    // Moves two ordinary fields off their defaults, so the checks below show that Reset really
    // writes them.
    options->SetFogEnd(5.0f);
    options->SetReflectionMode(2);
    options->Reset();
    EXPECT_EQ(options->GetAmbientIntensity(), 1.0f);
    EXPECT_EQ(options->GetAmbientMode(), kAmbientFromSky);
    EXPECT_EQ(options->GetFlareValue1(), 1.0f);
    EXPECT_FALSE(options->GetFogEnabled());
    EXPECT_EQ(options->GetFogMode(), kFogSquaredExponential);
    EXPECT_EQ(options->GetFogStart(), 0.0f);
    EXPECT_EQ(options->GetFogEnd(), kDefaultFogEnd);
    EXPECT_EQ(options->GetReflectionIntensity(), 1.0f);
    EXPECT_EQ(options->GetReflectionMode(), 0);
    EXPECT_EQ(options->GetReflectionSize(), 128);
    EXPECT_EQ(options->GetReflectionBounces(), 1);
    EXPECT_EQ(options->GetIndirectColor(), Color(0, 0, 0, 1));
    EXPECT_EQ(options->GetSkyMaterialId(), sky->GetInstanceId());
    EXPECT_EQ(options->GetGeneratedReflection(), 71);
    EXPECT_EQ(options->GetSunId(), 72);
}

// Setters store values as given and CheckConsistency brings them into range afterwards, which is
// why it is called explicitly before the checks.
TEST_F(SceneRenderOptionsTest, CheckConsistencyHoldsValuesInRange)
{
    struct Case
    {
        float density, glow;
        int32_t size, bounces;
        float start, end;
        float wantDensity, wantGlow;
        int32_t wantSize, wantBounces;
        float wantEnd;
    };
    // Density and glow are held to 0..1, the size to at least 2 and the bounces to 1..5. The fog
    // end is moved only when it does not lie beyond the start: 10 and 5 give 10 plus the margin, 0
    // and 0 give the margin alone, while 1 and 50 stay as they are.
    const Case cases[] = {
        {2.0f, -1.0f, 1, 0, 10.0f, 5.0f, 1.0f, 0.0f, 2, 1, 10.0f + kFogEndMargin},
        {-0.5f, 3.0f, 2, 9, 0.0f, 0.0f, 0.0f, 1.0f, 2, 5, kFogEndMargin},
        {0.3f, 0.4f, 256, 3, 1.0f, 50.0f, 0.3f, 0.4f, 256, 3, 50.0f},
    };
    for (const Case& c : cases)
    {
        options->SetFogDensity(c.density);
        options->SetGlowStrength(c.glow);
        options->SetFogStart(c.start);
        options->SetFogEnd(c.end);
        options->SetReflectionSize(c.size);
        options->SetReflectionBounces(c.bounces);
        options->CheckConsistency();
        EXPECT_EQ(options->GetFogDensity(), c.wantDensity);
        EXPECT_EQ(options->GetGlowStrength(), c.wantGlow);
        EXPECT_EQ(options->GetReflectionSize(), c.wantSize);
        EXPECT_EQ(options->GetReflectionBounces(), c.wantBounces);
        EXPECT_FLOAT_EQ(options->GetFogEnd(), c.wantEnd);
    }
}

TEST_F(SceneRenderOptionsTest, FogModesSetTheirKeywordBitAndTheDeviceConstants)
{
    struct Case
    {
        bool enabled;
        int32_t mode;
        uint32_t bits;
    };
    // Enabled fog with mode 0 counts as no fog, just like a valid mode with fog disabled. Only a
    // valid mode that is also enabled sets a bit, and then exactly one.
    const Case cases[] = {
        {true, 0, 0u},
        {false, 1, 0u},
        {false, 3, 0u},
        {true, kFogLinear, kFogLinearKeywordBit},
        {true, kFogExponential, kFogExponentialKeywordBit},
        {true, kFogSquaredExponential, kFogSquaredKeywordBit},
    };
    options->SetFogStart(2.0f);
    options->SetFogEnd(12.0f);
    options->SetFogDensity(0.25f);
    for (const Case& c : cases)
    {
        options->SetFogMode(c.mode);
        options->SetFogEnabled(c.enabled);
        EXPECT_EQ(FogBits(), c.bits) << c.enabled << " " << c.mode;
        const DeviceSceneConstants& k = device.GetSceneConstants();
        const Vector4 params = device.GetBuiltinValues().vectors[kBuiltinFogParamsVector];
        // With fog off the device gets neutral constants in place of the stored start, end and
        // density, which remain in the object for the next time fog is on.
        if (c.bits == 0)
        {
            EXPECT_EQ(k.fogStart.x, kFogOffStart);
            EXPECT_EQ(k.fogEnd.w, kFogOffEnd);
            EXPECT_EQ(k.fogDensity.y, 0.0f);
            EXPECT_EQ(params.x, 0.0f);
            EXPECT_EQ(params.w, 0.0f);
        }
        else
        {
            EXPECT_EQ(k.fogStart.x, 2.0f);
            EXPECT_EQ(k.fogStart.w, 2.0f);
            EXPECT_EQ(k.fogEnd.z, 12.0f);
            EXPECT_EQ(k.fogDensity.y, 0.25f);
            EXPECT_FLOAT_EQ(params.x, 0.25f * kFogExponentFactor);
            EXPECT_FLOAT_EQ(params.y, 0.25f * kFogSquaredExponentFactor);
            // The linear terms come from start 2 and end 12: z is -1 / (12 - 2) = -0.1 and w is 12
            // / (12 - 2) = 1.2. A pixel at distance d then gets d * z + w, which is 1 at the start
            // and 0 at the end. The exponential modes leave both at 0.
            EXPECT_FLOAT_EQ(params.z, c.mode == kFogLinear ? -0.1f : 0.0f);
            EXPECT_FLOAT_EQ(params.w, c.mode == kFogLinear ? 1.2f : 0.0f);
        }
    }
    // Start = end: no inverse, and no division.
    options->SetFogMode(kFogLinear);
    // Fog is still enabled from the last case above, so this setter alone uploads the new
    // parameters.
    options->SetFogEnd(2.0f);
    const Vector4 params = device.GetBuiltinValues().vectors[kBuiltinFogParamsVector];
    EXPECT_EQ(params.z, 0.0f);
    EXPECT_EQ(params.w, 0.0f);
    // Other keyword bits stay.
    GetShaderGlobalState()->keywords.words[0] |= 1u;
    // Bit 0 is not a fog bit. Turning fog off must clear the linear bit and leave this one, so the
    // whole word is 1.
    options->SetFogEnabled(false);
    EXPECT_EQ(GetShaderGlobalState()->keywords.words[0], 1u);
}

TEST_F(SceneRenderOptionsTest, FogColourIsLinearisedInLinearColourSpace)
{
    // Without registered settings the colour is uploaded as it was given, hence the plain 0.25.
    options->SetFogColor(Color(0.5f, 0.25f, 1.0f, 0.3f));
    EXPECT_EQ(device.GetBuiltinValues().vectors[kBuiltinFogColorVector].y, 0.25f);
    UseLinearColorSpace();
    // The upload made by the setter predates the change of colour space, so the fog has to be
    // applied again. Alpha is not a colour channel and stays 0.3.
    options->ApplyFog();
    const Vector4 color = device.GetBuiltinValues().vectors[kBuiltinFogColorVector];
    EXPECT_FLOAT_EQ(color.x, SrgbToLinear(0.5f));
    EXPECT_FLOAT_EQ(color.y, SrgbToLinear(0.25f));
    EXPECT_FLOAT_EQ(color.w, 0.3f);
}

// Walks one object through the ambient modes and compares the resulting probe. The stored probe
// set at the start is not touched by the mode changes and is needed again in the last step.
TEST_F(SceneRenderOptionsTest, AmbientProbeFollowsTheMode)
{
    const SphericalHarmonics9 stored = Probe(0.5f);
    options->SetAmbientMode(kAmbientStoredProbe);
    options->SetStoredAmbientProbe(stored);
    EXPECT_TRUE(SameProbe(options->GetAmbientProbe(), stored));

    options->SetAmbientSkyColor(Color(0.8f, 0.6f, 0.4f, 1.0f));
    options->SetAmbientEquatorColor(Color(0.3f, 0.2f, 0.1f, 1.0f));
    options->SetAmbientGroundColor(Color(0.1f, 0.1f, 0.1f, 1.0f));
    options->SetAmbientMode(kAmbientFlat);
    // Kept as a copy, because later mode changes produce a new probe and this one serves as the
    // reference for them.
    const SphericalHarmonics9 flat = options->GetAmbientProbe();
    SphericalHarmonics9 one;
    one.SetZero();
    // The flat probe uses the sky colour alone, and converts it to linear even though no linear
    // colour space is set here.
    one.AddAmbient(Color(SrgbToLinear(0.8f), SrgbToLinear(0.6f), SrgbToLinear(0.4f), 1.0f));
    EXPECT_TRUE(SameProbe(flat, one));
    // Mode 0 without a sky is the one colour, too.
    options->SetAmbientMode(kAmbientFromSky);
    EXPECT_TRUE(SameProbe(options->GetAmbientProbe(), flat));
    // Three colours: the sky above, the ground below.
    options->SetAmbientMode(kAmbientThreeColors);
    const SphericalHarmonics9& three = options->GetAmbientProbe();
    EXPECT_FALSE(SameProbe(three, flat));
    float band1 = 0.0f;
    // Coefficients 1 to 3 of the red channel form the directional band. A uniform ambient would
    // leave them at 0, whereas the sky red of 0.8 against the ground red of 0.1 does not.
    for (int i = 1; i <= 3; ++i)
        band1 += std::fabs(three.Get(0, i));
    EXPECT_GT(band1, 0.0f) << "the sky and ground differences are directional";
    options->SetAmbientMode(2);
    EXPECT_TRUE(SameProbe(options->GetAmbientProbe(), three));

    // Mode 0 with a sky: the stored probe scaled by the linearised intensity.
    options->SetSkyMaterial(Make<Material>());
    options->SetAmbientMode(kAmbientFromSky);
    options->SetAmbientIntensity(0.5f);
    SphericalHarmonics9 scaled;
    scaled.SetZero();
    // The intensity of 0.5 is converted before scaling, so the factor is about 0.214 and not 0.5.
    scaled.AddScaled(stored, SrgbToLinear(0.5f));
    EXPECT_TRUE(SameProbe(options->GetAmbientProbe(), scaled));
}

// A new stored probe is taken only if it differs from the old one by more than a small epsilon.
// The indirect colour is derived from the probe's constant term, so it follows an accepted change.
TEST_F(SceneRenderOptionsTest, AStoredProbeWithinEpsilonChangesNothing)
{
    options->SetSkyMaterial(Make<Material>());
    const SphericalHarmonics9 stored = Probe(1.0f);
    options->SetStoredAmbientProbe(stored);
    const Color indirect = options->GetIndirectColor();
    // Coefficient 0 of channel 1 is the constant green term, which becomes the green of the
    // indirect colour after conversion for output.
    EXPECT_FLOAT_EQ(indirect.g, ConvertColorForOutput(Color(0, stored.Get(1, 0), 0, 1)).g);
    SphericalHarmonics9 near = stored;
    // Half the epsilon on one coefficient is too little, so the old value has to remain.
    near.m_Coefficients[5] += kAmbientProbeEpsilon * 0.5f;
    options->SetStoredAmbientProbe(near);
    EXPECT_EQ(options->GetStoredAmbientProbe().m_Coefficients[5], stored.m_Coefficients[5]);
    SphericalHarmonics9 far = stored;
    far.m_Coefficients[0] += 1.0f;
    options->SetStoredAmbientProbe(far);
    EXPECT_EQ(options->GetStoredAmbientProbe().m_Coefficients[0], far.m_Coefficients[0]);
    EXPECT_NE(options->GetIndirectColor().r, indirect.r);
}

// A bare material on the null device yields no rendered sky. The update must then leave the
// previous probe in place and not overwrite it with an empty one.
TEST_F(SceneRenderOptionsTest, ASkyThatCannotBeRenderedKeepsTheStoredProbe)
{
    options->SetSkyMaterial(Make<Material>());
    const SphericalHarmonics9 stored = Probe(0.75f);
    options->SetStoredAmbientProbe(stored);
    options->UpdateAmbientFromSky();
    EXPECT_TRUE(SameProbe(options->GetStoredAmbientProbe(), stored));
    EXPECT_FALSE(SameProbe(options->GetAmbientProbe(), SphericalHarmonics9{}));
}

TEST_F(SceneRenderOptionsTest, ReflectionChangesReachTheHiddenObjectHolder)
{
    HiddenObjectHolder* holder = GetHiddenObjectHolder();
    ASSERT_NE(holder, nullptr);
    // Only differences from this count matter, since setting up the fixture may already have
    // raised it.
    const int32_t before = holder->GetEnvironmentChangeCount();
    options->SetReflectionIntensity(0.5f);
    options->SetReflectionIntensity(0.5f);
    // The second call sets the same value and must not notify the holder again, so two calls add
    // one change.
    EXPECT_EQ(holder->GetEnvironmentChangeCount(), before + 1);
    EXPECT_EQ(holder->GetDefaultIntensity(), 0.5f);

    Texture2D* generated = Make<Texture2D>();
    options->SetGeneratedReflection(generated->GetInstanceId());
    // No object has id 55, yet the holder is handed it as it is. Mode 0 ignores the custom texture
    // until the mode becomes 1.
    options->SetCustomReflection(55);
    EXPECT_EQ(holder->GetDefaultTexture(), generated->GetInstanceId()) << "mode 0 selects the generated one";
    options->SetReflectionMode(1);
    EXPECT_EQ(holder->GetDefaultTexture(), 55);

    // A sky that does not resolve clears the generated reflection unless the mode is 1.
    options->SetSkyMaterial(nullptr);
    // The mode is still 1 here, so clearing the sky leaves the generated reflection alone.
    EXPECT_EQ(options->GetGeneratedReflection(), generated->GetInstanceId());
    options->SetReflectionMode(0);
    // A texture is passed where a material is expected. Its id is stored, but it does not resolve
    // to a material, so in mode 0 the generated reflection is dropped and the holder is told so.
    options->SetSkyMaterial(generated);
    EXPECT_EQ(options->GetSkyMaterialId(), generated->GetInstanceId());
    EXPECT_EQ(options->GetGeneratedReflection(), 0);
    EXPECT_EQ(holder->GetDefaultTexture(), 0);
}

TEST_F(SceneRenderOptionsTest, ApplyAndTheDeviceAmbient)
{
    UseLinearColorSpace();
    // The scene change callback is static and finds the options object through this slot.
    SetManager(kSceneRenderOptionsSlot, options);
    options->SetFogMode(kFogExponential);
    options->SetFogEnabled(true);
    // Wipes the bit that enabling fog has just set, so finding it again below proves that the
    // callback applied the fog.
    GetShaderGlobalState()->keywords.words[0] = 0;
    options->SetAmbientSkyColor(Color(0.5f, 0.25f, 0.75f, 1.0f));
    options->SetAmbientEquatorColor(Color(0.5f, 0.5f, 0.5f, 1.0f));
    options->SetGlowStrength(0.75f);
    // An id without an object, used to trigger the fallback during the callback.
    options->SetFirstTexture(987654);
    const int32_t handed = GetHiddenObjectHolder()->GetEnvironmentChangeCount();
    SceneRenderOptions::OnActiveSceneChanged(nullptr, nullptr);
    EXPECT_EQ(FogBits(), kFogExponentialKeywordBit);
    EXPECT_EQ(GetHiddenObjectHolder()->GetEnvironmentChangeCount(), handed + 1);
    EXPECT_EQ(GetLightSceneValues().glowStrength, 0.75f);
    EXPECT_NE(options->GetFirstTexture(), 987654) << "a dead first texture falls back to the built-in one";

    const Color ambient = options->GetDeviceAmbientColor();
    // The device ambient is the linearised sky colour times a fixed factor, and alpha is
    // multiplied by that factor too. The built-in sky and equator vectors checked below carry the
    // linear colour without it.
    EXPECT_FLOAT_EQ(ambient.g, SrgbToLinear(0.25f) * kDeviceAmbientFactor);
    EXPECT_FLOAT_EQ(ambient.a, kDeviceAmbientFactor);
    options->UploadAmbientToDevice();
    EXPECT_FLOAT_EQ(device.GetSceneConstants().ambient.x, SrgbToLinear(0.5f) * kDeviceAmbientFactor);
    EXPECT_FLOAT_EQ(device.GetBuiltinValues().vectors[kBuiltinAmbientSkyVector].z, SrgbToLinear(0.75f));
    EXPECT_FLOAT_EQ(device.GetBuiltinValues().vectors[kBuiltinAmbientEquatorVector].x, SrgbToLinear(0.5f));
    EXPECT_EQ(device.GetSceneConstants().indirectColor.w, 1.0f);

    // 10 * 0.1 = 1, squared 1, so the result is 1 - e^-1, about 0.632. With a zero in the product
    // the result is exactly 0.
    EXPECT_FLOAT_EQ(ComputeSquaredExponentialFog(10.0f, 0.1f), 1.0f - std::exp(-1.0f));
    EXPECT_EQ(ComputeSquaredExponentialFog(0.0f, 5.0f), 0.0f);
}

// Writes once, then reads the same values back from native bytes, from swapped bytes and by field
// name, with one shared check for all three.
TEST_F(SceneRenderOptionsTest, StoredFormRoundTripsInEveryPass)
{
    options->SetFogEnabled(true);
    options->SetFogColor(Color(0.1f, 0.2f, 0.3f, 0.4f));
    options->SetFogMode(kFogLinear);
    options->SetFogStart(3.0f);
    options->SetAmbientMode(kAmbientFlat);
    options->SetReflectionBounces(4);
    options->SetStoredAmbientProbe(Probe(0.25f));
    const std::vector<uint8_t> bytes = Write(*options);
    EXPECT_EQ(bytes.size(), 316u) << "26 fields with two alignment steps";
    // The first byte is the fog flag, followed by padding up to the next 32-bit word.
    EXPECT_EQ(bytes[0], 1);

    auto check = [&](SceneRenderOptions& read)
    {
        EXPECT_TRUE(read.GetFogEnabled());
        EXPECT_EQ(read.GetFogColor(), Color(0.1f, 0.2f, 0.3f, 0.4f));
        EXPECT_EQ(read.GetFogMode(), kFogLinear);
        EXPECT_EQ(read.GetFogStart(), 3.0f);
        EXPECT_EQ(read.GetAmbientMode(), kAmbientFlat);
        EXPECT_EQ(read.GetReflectionBounces(), 4);
        EXPECT_TRUE(SameProbe(read.GetStoredAmbientProbe(), Probe(0.25f), 0.0f));
    };
    SceneRenderOptions* binary = Make<SceneRenderOptions>();
    DynamicArray<uint8_t> stored(MemoryCategory::Default);
    for (uint8_t b : bytes)
        stored.PushBack(b);
    ASSERT_TRUE(ReadObjectFromMemory(*binary, stored, kTransferKeepOwner));
    check(*binary);
    // Writing the copy again must give identical bytes, which also covers the fields that the
    // shared check does not look at.
    EXPECT_EQ(Write(*binary), bytes);

    // Byte-swapped: every 32-bit word reversed.
    DynamicArray<uint8_t> swapped(MemoryCategory::Default);
    // The flag is a single byte, so it keeps its place and only its padding is filled in.
    // Reversing this first word like the others would move it to byte 3. The remaining 312 bytes
    // are 78 words and are reversed one by one.
    swapped.PushBack(bytes[0]);
    for (int i = 1; i < 4; ++i)
        swapped.PushBack(0);
    for (size_t i = 4; i < bytes.size(); i += 4)
        for (int k = 3; k >= 0; --k)
            swapped.PushBack(bytes[i + size_t(k)]);
    SceneRenderOptions* swappedRead = Make<SceneRenderOptions>();
    ByteArrayBlockSource source(swapped);
    SwappedBinaryReader reader(kTransferKeepOwner | kTransferSwapBytes, MemoryCategory::Default);
    reader.Init(&source, 0, swapped.size());
    swappedRead->TransferReadSwapped(reader);
    check(*swappedRead);

    SceneRenderOptions* byName = Make<SceneRenderOptions>();
    ReadThroughLayoutTree(*options, *byName);
    check(*byName);
}

TEST_F(SceneRenderOptionsTest, TheSixReferencesAreRemappedInTransferOrder)
{
    // The sky comes first because setting one that does not resolve in mode 0 can clear the
    // generated reflection, which would wipe out the 5 if it were set earlier.
    options->SetSkyMaterial(nullptr);
    options->SetSecondTexture(2);
    options->SetFirstTexture(3);
    options->SetCustomReflection(4);
    options->SetGeneratedReflection(5);
    options->SetSun(6);
    RecordingRemap remap;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    options->TransferReferences(remapper);
    // The ids differ, so the list proves the order as well as the count. The null sky is visited
    // too and appears as 0.
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{0, 2, 3, 4, 5, 6}));
}

TEST_F(SceneRenderOptionsTest, OlderDataIsUpgradedInOrder)
{
    struct Case
    {
        int32_t version;
        int32_t mode;
        bool linear;
        Color wantSky, wantGround;
        float wantIntensity, wantReflection;
        int32_t wantMode;
    };
    // About 0.735, the value that a stored 0.5 takes wherever an upgrade converts it.
    const float half = LinearToSrgb(0.5f);
    // The inputs are the defaults of the older class. Version 4 in flat mode takes the equator for
    // the sky: 0.25 * 0.5 = 0.125. Version 5 with the sky mode in linear space converts the
    // intensity first, so its colours are scaled by 0.735 and not 0.5; with three colours the
    // intensity stays 0.5 and the sky is 0.5 * 0.5 = 0.25. Version 6 no longer converts the
    // reflection but still scales the colours.
    const Case cases[] = {
        // One colour, three equal colours, mode 3; then version 4 takes the
        // equator (the same colour), version 5 converts the reflection and
        // version 6 scales the colours once.
        {1, 1, false, Color(0.1f, 0.2f, 0.3f, 0.5f), Color(0.1f, 0.2f, 0.3f, 0.5f), 0.5f, half, kAmbientFlat},
        {4, kAmbientFlat, false, Color(0.125f, 0.125f, 0.125f, 0.5f), Color(0.0625f, 0.0625f, 0.0625f, 0.5f), 0.5f,
         half, kAmbientFlat},
        {5, kAmbientFromSky, true, Color(0.5f * half, 0.5f * half, 0.5f * half, half), Color(0.125f * half, 0.125f * half, 0.125f * half, half), half, half,
         kAmbientFromSky},
        {5, kAmbientThreeColors, true, Color(0.25f, 0.25f, 0.25f, 0.5f), Color(0.0625f, 0.0625f, 0.0625f, 0.5f),
         0.5f, half, kAmbientThreeColors},
        {6, kAmbientThreeColors, false, Color(0.25f, 0.25f, 0.25f, 0.5f), Color(0.0625f, 0.0625f, 0.0625f, 0.5f),
         0.5f, 0.5f, kAmbientThreeColors},
    };
    for (const Case& c : cases)
    {
        // Set on both branches, because the slot would otherwise keep the choice of the previous
        // case.
        if (c.linear)
            UseLinearColorSpace();
        else
            SetManager(kApplicationSettingsSlot, nullptr);
        OlderSceneRenderOptions::version = c.version;
        OlderSceneRenderOptions* older = Make<OlderSceneRenderOptions>();
        older->mode = c.mode;
        SceneRenderOptions* read = Make<SceneRenderOptions>();
        // Gives defined values to the fields that the older layout does not contain and the read
        // therefore leaves alone.
        read->Reset();
        ReadThroughLayoutTree(*older, *read);
        SCOPED_TRACE(c.version);
        EXPECT_EQ(read->GetAmbientMode(), c.wantMode);
        EXPECT_FLOAT_EQ(read->GetAmbientIntensity(), c.wantIntensity);
        EXPECT_FLOAT_EQ(read->GetReflectionIntensity(), c.wantReflection);
        EXPECT_FLOAT_EQ(read->GetAmbientSkyColor().r, c.wantSky.r);
        EXPECT_FLOAT_EQ(read->GetAmbientSkyColor().a, c.wantSky.a);
        EXPECT_FLOAT_EQ(read->GetAmbientGroundColor().b, c.wantGround.b);
    }
}

} // namespace
