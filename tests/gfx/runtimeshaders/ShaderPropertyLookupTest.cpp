/*
 * Checks where the value of a shader property comes from: the material's sheet, the global sheet,
 * the device's built-in values or a default, and which source the lookup reports. The fixture
 * installs a null device whose built-in values the tests write directly, and two sheets that a
 * test fills before it calls a Resolve function. The value and the filled LookupSource are then
 * compared with the expected ones. The time tests use the same built-in values in the other
 * direction: UpdateTimeParameters writes them and the test reads them back.
 */
#include "app/TimeManager.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/runtimeshaders/ShaderPropertyLookup.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderFileFixture.h"
#include "gfx/shaders/ShaderStateConstants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// A built-in id joins the bits of its kind with an index, so this one stands for vectors[5] and
// the lookup reports source index 5.
constexpr int32_t kBuiltinVector5 = int32_t(ShaderPropertyName::kBuiltinVectorBits | 5);
constexpr int32_t kBuiltinMatrix2 = int32_t(ShaderPropertyName::kBuiltinMatrixBits | 2);
constexpr int32_t kBuiltinTexture3 = int32_t(ShaderPropertyName::kBuiltinTextureBits | 3);

class ShaderPropertyLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUpShaderClasses();
        SetMainGraphicsDevice(&m_Device);
        m_A = ShaderPropertyName("_LookupA").index;
        m_B = ShaderPropertyName("_LookupB").index;
        m_C = ShaderPropertyName("_LookupC").index;
    }
    // The device is a member of the fixture, so the global pointer to it has to be cleared before
    // the fixture is destroyed.
    void TearDown() override { SetMainGraphicsDevice(nullptr); }

    BuiltinShaderValues& Builtins() { return m_Device.GetBuiltinValues(); }
    void SetBuiltinTexture(int32_t index, int32_t texture, int32_t dimension)
    {
        // Just the first two words are written; the rest of the entry keeps what it held.
        BuiltinTextureEntry& entry = Builtins().textures[index];
        entry.words[0] = texture;
        entry.words[1] = dimension;
    }
    // A texture entry with its built-in fall-back id (the fifth word).
    static void SetTextureWithFallBack(ParameterSheet& sheet, int32_t id, int32_t texture, int32_t dimension,
                                       int32_t fallBack)
    {
        // The one dimension given fills both the second and the third word. A fallBack of -1
        // stands for no built-in fall-back.
        const int32_t words[5] = {texture, dimension, dimension, 0, fallBack};
        sheet.SetTextureEntryRaw(ShaderPropertyName(id), words);
    }

    NullGraphicsDevice m_Device;
    ParameterSheet m_Material{MemoryCategory(20)};
    ParameterSheet m_Global{MemoryCategory(20)};
    int32_t m_A = -1, m_B = -1, m_C = -1;
};

TEST_F(ShaderPropertyLookupTest, ValuesComeFromTheMaterialThenTheGlobalSheetThenTheDefault)
{
    // Padding entries put the looked-up ones away from the group start.
    m_Material.SetFloat(ShaderPropertyName("_LookupPad"), 9.0f);
    m_Material.SetFloat(ShaderPropertyName(m_A), 1.0f);
    m_Global.SetFloat(ShaderPropertyName(m_A), 2.0f);
    m_Global.SetFloat(ShaderPropertyName(m_B), 3.0f);
    // m_B is now a float and a vector in the same sheet. The float lookup has to give 3 and the
    // vector lookup w = 4, so the kinds are looked up apart from each other.
    m_Global.SetVector(ShaderPropertyName(m_B), {1, 2, 3, 4});

    struct Case
    {
        int32_t id;
        float value;
        int32_t source;
        // Place of the entry among the floats of its sheet, or -1 when no sheet supplied the
        // value.
        int32_t index;
    };
    // _LookupPad takes place 0 of the material's floats, so m_A is at 1 there. In the global sheet
    // m_A takes place 0 and m_B place 1.
    const Case cases[] = {
        {m_A, 1.0f, kLookupMaterial, 1},
        {m_B, 3.0f, kLookupGlobal, 1},
        {m_C, kDefaultPropertyFloat, kLookupMissing, -1},
        {ShaderPropertyName::kNone, kDefaultPropertyFloat, kLookupNoProperty, -1},
    };
    for (const Case& c : cases)
    {
        LookupSource source;
        const LookupResult<float> result = ResolvePropertyValue(&m_Material, m_Global, c.id, &source);
        EXPECT_EQ(*result.value, c.value) << c.id;
        EXPECT_EQ(result.count, 1) << c.id;
        EXPECT_EQ(source.kind, c.source) << c.id;
        EXPECT_EQ(source.index, c.index) << c.id;
    }

    LookupSource source;
    // A null material is allowed: the lookup goes straight to the global sheet.
    const LookupResult<Vector4> vector = ResolveVectorValue(nullptr, m_Global, m_B, &source);
    EXPECT_EQ(vector.value->w, 4.0f);
    EXPECT_EQ(source.kind, kLookupGlobal);
    // Both sheets hold m_A, but as a float, so the matrix lookup misses and gives an exact
    // identity.
    const LookupResult<Matrix4x4> matrix = ResolveMatrixValue(&m_Material, m_Global, m_A, &source);
    EXPECT_EQ(source.kind, kLookupMissing);
    EXPECT_TRUE(matrix.value->IsIdentity(0.0f));
}

TEST_F(ShaderPropertyLookupTest, BuiltinIdsReadTheDeviceEvenWhenASheetHoldsThem)
{
    Builtins().vectors[5] = {5, 6, 7, 8};
    Builtins().matrices[2].SetIdentity();
    // One element differs from the identity, because an identity is also what a missed matrix
    // lookup returns.
    Builtins().matrices[2][12] = 42.0f;
    // Both sheets hold the built-in id with the value 100, so a lookup that consulted them would
    // show up in the results below.
    m_Material.SetFloat(ShaderPropertyName(kBuiltinVector5), 100.0f);
    m_Global.SetVector(ShaderPropertyName(kBuiltinVector5), {100, 100, 100, 100});

    LookupSource source;
    // Read as a float, a built-in vector gives its x component, here 5.
    EXPECT_EQ(*ResolvePropertyValue(&m_Material, m_Global, kBuiltinVector5, &source).value, 5.0f);
    EXPECT_EQ(source.kind, kLookupBuiltin);
    EXPECT_EQ(source.index, 5);
    const LookupResult<Vector4> vector = ResolveVectorValue(&m_Material, m_Global, kBuiltinVector5, &source);
    EXPECT_EQ(vector.value->y, 6.0f);
    EXPECT_EQ(vector.count, uint16_t(GetBuiltinVectorArraySize(5)));
    const LookupResult<Matrix4x4> matrix = ResolveMatrixValue(&m_Material, m_Global, kBuiltinMatrix2, &source);
    EXPECT_EQ((*matrix.value)[12], 42.0f);
    EXPECT_EQ(matrix.count, uint16_t(GetBuiltinMatrixArraySize(2)));
    EXPECT_EQ(source.kind, kLookupBuiltin);
}

TEST_F(ShaderPropertyLookupTest, ArrayEntriesGiveTheirElementCount)
{
    const Vector4 values[3] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}};
    m_Material.SetArray(ShaderPropertyName(m_A), kPropertyVector, values, sizeof(Vector4), 3);
    const LookupResult<Vector4> result = ResolveVectorValue(&m_Material, m_Global, m_A);
    EXPECT_EQ(result.count, 3);
    // The result points at the first element and the others follow it, so count is the limit for
    // indexing value.
    EXPECT_EQ(result.value[2].x, 3.0f);
}

TEST_F(ShaderPropertyLookupTest, TexturesFallFromEntryToBuiltinFallBackToGlobalToDefault)
{
    // Built-in 3 has dimension 2 and fits the cases that want 2; built-in 4 has dimension 4 and
    // does not.
    SetBuiltinTexture(3, 77, 2);
    SetBuiltinTexture(4, 88, 4);
    const int32_t kBuiltinTexture4 = int32_t(ShaderPropertyName::kBuiltinTextureBits | 4);

    struct Case
    {
        const char* what;
        int32_t materialTexture, materialDimension, fallBack;
        int32_t globalTexture, globalDimension;
        int32_t wanted;
        int32_t texture, source;
    };
    // In the third case the material's texture 10 has dimension 3 while 2 is wanted. Its fall-back
    // names built-in 3, which holds texture 77 of dimension 2, so 77 is taken before the global
    // sheet's 20 is looked at.
    const Case cases[] = {
        {"the material's entry fits", 10, 2, -1, 20, 2, 2, 10, kLookupMaterial},
        {"wanted 1 takes any dimension", 10, 3, -1, 0, 0, 1, 10, kLookupMaterial},
        {"a wrong dimension falls to the fitting fall-back", 10, 3, kBuiltinTexture3, 20, 2, 2, 77, kLookupBuiltin},
        {"an unfitting fall-back goes on to the global sheet", 10, 3, kBuiltinTexture4, 20, 2, 2, 20, kLookupGlobal},
        {"no texture in the material entry", 0, 2, -1, 20, 2, 2, 20, kLookupGlobal},
        {"nothing fits: the default of the wanted dimension", 10, 3, kBuiltinTexture4, 20, 3, 2,
         GetDefaultTextureEntry(2).texture, kLookupMissing},
    };
    for (const Case& c : cases)
    {
        // New sheets for each case keep an entry of the case before from answering the lookup.
        ParameterSheet material(MemoryCategory(20));
        ParameterSheet global(MemoryCategory(20));
        SetTextureWithFallBack(material, m_A, c.materialTexture, c.materialDimension, c.fallBack);
        // A global texture of 0 in the table means that the global sheet gets no entry at all.
        if (c.globalTexture)
            SetTextureWithFallBack(global, m_A, c.globalTexture, c.globalDimension, -1);
        LookupSource source;
        const TexturePropertySlot& slot = ResolveTextureValue(&material, global, m_A, c.wanted, &source);
        EXPECT_EQ(slot.texture, c.texture) << c.what;
        EXPECT_EQ(source.kind, c.source) << c.what;
        if (c.source == kLookupMissing)
        {
            // The lookup returns a reference to the shared default entry, not a copy, so the
            // addresses are compared.
            EXPECT_EQ(&slot, &GetDefaultTextureEntry(c.wanted)) << c.what;
        }
    }

    LookupSource source;
    EXPECT_EQ(ResolveTextureValue(&m_Material, m_Global, kBuiltinTexture3, 2, &source).texture, 77);
    EXPECT_EQ(source.kind, kLookupBuiltin);
    // Built-in 3 has dimension 2. Wanting 4 therefore gives the default entry of dimension 4, and
    // the source is reported as missing.
    EXPECT_EQ(ResolveTextureValue(&m_Material, m_Global, kBuiltinTexture3, 4, &source).dimension, 4);
    EXPECT_EQ(source.kind, kLookupMissing);
    // The wanted dimension comes first and the index second; 1 accepts texture 88 although its
    // dimension is 4.
    EXPECT_EQ(GetBuiltinTextureSlot(1, 4)->texture, 88);
    EXPECT_EQ(GetBuiltinTextureSlot(2, 4), nullptr);
    // An index equal to the count is one past the end and gives null.
    EXPECT_EQ(GetBuiltinTextureSlot(2, kBuiltinTextureCount), nullptr);
}

TEST_F(ShaderPropertyLookupTest, HandlesSkipZeroMaterialValues)
{
    // A handle of 0 in the material counts as not set, so the lookup goes on to the global sheet's
    // 33.
    m_Material.SetHandle(ShaderPropertyName(m_A), 0);
    // m_C exists as a float alone, so looking it up as a handle has to miss and give 0.
    m_Global.SetFloat(ShaderPropertyName(m_C), 1.0f);
    // The offset returned here is what the lookup later reports as its source index.
    const int32_t offset = m_Global.SetHandle(ShaderPropertyName(m_A), 33);
    m_Material.SetHandle(ShaderPropertyName(m_B), 44);

    LookupSource source;
    EXPECT_EQ(ResolveHandleValue(&m_Material, m_Global, m_A, &source), 33u);
    EXPECT_EQ(source.kind, kLookupGlobal);
    EXPECT_EQ(source.index, offset);
    EXPECT_EQ(ResolveHandleValue(&m_Material, m_Global, m_B, &source), 44u);
    EXPECT_EQ(source.kind, kLookupMaterial);
    EXPECT_EQ(ResolveHandleValue(&m_Material, m_Global, m_C, &source), 0u);
    EXPECT_EQ(source.kind, kLookupMissing);
    EXPECT_EQ(ResolveHandleValue(&m_Material, m_Global, -1, &source), 0u);
    EXPECT_EQ(source.kind, kLookupNoProperty);
}

TEST_F(ShaderPropertyLookupTest, TimeVectorsFollowTheGivenTime)
{
    const float t = 3.5f;
    UpdateTimeParameters(t);
    // The pointer leads into the device's own values, so it also shows what the second update
    // below writes.
    const Vector4* v = Builtins().vectors;
    EXPECT_EQ(v[kTimeVector].x, t * kTimeScale1);
    EXPECT_EQ(v[kTimeVector].y, t);
    EXPECT_EQ(v[kTimeVector].z, t * kTimeScale2);
    EXPECT_EQ(v[kTimeVector].w, t * kTimeScale3);
    EXPECT_FLOAT_EQ(v[kSinTimeVector].x, std::sin(t * kTimeScale4));
    EXPECT_FLOAT_EQ(v[kSinTimeVector].w, std::sin(t));
    EXPECT_FLOAT_EQ(v[kCosTimeVector].z, std::cos(t * kTimeScale6));
    EXPECT_EQ(v[kWrappedTimeVector].x, std::fmod(t, kTimeModulus));
    EXPECT_EQ(v[kWrappedTimeVector].w, std::fmod(t * kTimeScale7, kTimeModulus));

    // Two seconds past the modulus wrap around to 2.
    UpdateTimeParameters(kTimeModulus + 2.0f);
    EXPECT_FLOAT_EQ(v[kWrappedTimeVector].x, 2.0f);

    // Without a time manager both deltas are below the range and clamp to its minimum.
    EXPECT_EQ(v[kDeltaTimeVector].x, kMinimumFrameDelta);
    // y is a quotient by the clamped delta, so the minimum also limits how large it can get.
    EXPECT_EQ(v[kDeltaTimeVector].y, kDeltaNumerator / kMinimumFrameDelta);
    EXPECT_EQ(v[kDeltaTimeVector].z, kMinimumFrameDelta);
}

} // namespace

namespace
{

TEST_F(ShaderPropertyLookupTest, ATimeBelowTheThresholdTakesTheTimeManagers)
{
    TimeManager time(MemoryCategory::Default, 0);
    SetManager(kTimeManagerSlot, &time);
    // A negative time asks for the manager's time instead of being used as a time itself.
    UpdateTimeParameters(-1.0f);
    const Vector4* v = Builtins().vectors;
    EXPECT_EQ(v[kTimeVector].y, time.GetTimeSinceSceneLoad());
    const float delta = time.GetDeltaTime();
    // A delta above the maximum becomes the replacement value, not the maximum; one below the
    // minimum becomes the minimum.
    const float expected = delta < kMinimumFrameDelta ? kMinimumFrameDelta
                                                      : (delta > kMaximumFrameDelta ? kReplacementFrameDelta : delta);
    EXPECT_EQ(v[kDeltaTimeVector].x, expected);
    // The manager is a local object, so its slot is emptied before it goes out of scope.
    SetManager(kTimeManagerSlot, nullptr);
}

} // namespace
