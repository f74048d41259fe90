/*
 * Checks how an instancing layout is derived from program parameters, how runs of objects are
 * split into batches, and how per-copy values reach the device. The fixture forces instancing on
 * and builds layouts from hand-made parameter lists. For explicit draws, a recording device copies
 * the sheet and world matrix in force at the time of the draw, so tests can read them back
 * afterwards. The support capability is cached separately, so a change to it takes effect after
 * CacheInstancingSupport or, once registered, after the capability event. The last two tests cover
 * this shared state and the layout of the current pass.
 */
#include "core/containers/EventCallbackLists.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

int32_t Id(const char* name)
{
    return GetShaderPropertyId(name);
}

// The x offset ends up in element 12 of m_Data, which is the element the tests read back to tell
// the copies apart.
Matrix4x4 Translation(float x)
{
    Matrix4x4 m;
    m.SetTranslate(Vector3(x, 0, 0));
    return m;
}

// One draw as the device received it: its instance count and the per-draw
// sheet in force, read back from the flat form.
struct RecordedDraw
{
    int32_t instances;
    // Runs parallel to sheetDescriptors: index p names the same entry in both. The sheet vectors
    // stay empty for a draw made without a sheet.
    std::vector<int32_t> sheetIds;
    std::vector<uint8_t> sheetValues;
    std::vector<uint32_t> sheetDescriptors;
    // Entries are grouped by kind: those of kind k occupy positions bounds[k] up to, but not
    // including, bounds[k + 1].
    std::vector<int32_t> bounds;
    Matrix4x4 world;
};

// Stands in for a real device and records draws instead of rendering. A draw takes its sheet and
// matrix from the latest SetDrawParameterSheet and SetWorldMatrix calls, so both must come before
// DrawBuffers.
class InstancedTestDevice : public NullGraphicsDevice
{
public:
    void SetDrawParameterSheet(const DeviceParameterSheet* sheet) override
    {
        // The flat form lives only for the call: kept here for the draw.
        current = std::make_unique<ParameterSheet>(MemoryCategory::Temporary);
        // With a null sheet the old bytes stay in flat, but current is reset below, so later draws
        // do not see them.
        if (sheet)
            flat.assign(sheet->GetValues(), sheet->GetValues() + sheet->byteSize);
        // The null test comes first, so AttachFlat is not tried without a sheet. A null sheet or a
        // failed attach leaves current empty, and the following draws record no values.
        if (!sheet || !current->AttachFlat(flat.data(), uint32_t(flat.size())))
            current.reset();
    }
    void SetWorldMatrix(const Matrix4x4& matrix) override { world = matrix; }
    void DrawBuffers(DeviceBuffer* const*, int32_t, const DeviceVertexStream*, int32_t rangeCount,
                     const DeviceDrawRange* ranges, const VertexChannelLayout*, int32_t) override
    {
        // A failed ASSERT_EQ returns from this function, so a call with another range count is not
        // recorded. The line below relies on there being a first range.
        ASSERT_EQ(rangeCount, 1);
        RecordedDraw draw{ranges[0].instanceCount, {}, {}, {}, {}, world};
        if (current)
        {
            for (int32_t p = 0; p < current->GetEntryCount(); ++p)
            {
                draw.sheetIds.push_back(current->GetId(p));
                draw.sheetDescriptors.push_back(current->GetDescriptor(p));
            }
            // The lookups read the bound after their kind as the end of the range, so the bounds
            // are kept along with the entries.
            for (int32_t k = 0; k < 6; ++k)
                draw.bounds.push_back(current->GetBound(k));
            // Copied rather than referenced, because the next SetDrawParameterSheet replaces
            // current while the recorded draws live on.
            draw.sheetValues.assign(current->GetValueBytes(), current->GetValueBytes() + current->GetValueByteCount());
        }
        draws.push_back(std::move(draw));
    }

    // The matrix element i of the id's array in a draw's sheet.
    static Matrix4x4 MatrixOf(const RecordedDraw& draw, int32_t id, uint32_t i)
    {
        // Searches the matrix range alone, so an entry of another kind with the same id is not
        // mistaken for a matrix. The masked descriptor gives the array's byte offset; element 1
        // then starts 64 bytes further on.
        for (size_t p = size_t(draw.bounds[kPropertyMatrix]); p < size_t(draw.bounds[kPropertyMatrix + 1]); ++p)
            if (draw.sheetIds[p] == id)
            {
                Matrix4x4 m;
                std::memcpy(&m, draw.sheetValues.data() + (draw.sheetDescriptors[p] & kDescriptorOffsetMask) + i * 64,
                            64);
                return m;
            }
        // ADD_FAILURE marks the test as failed but does not leave the function, so a value still
        // has to be returned.
        ADD_FAILURE() << "no matrix " << id;
        return Matrix4x4();
    }
    static Vector4 VectorOf(const RecordedDraw& draw, int32_t id, uint32_t i)
    {
        // Same lookup as for matrices, over the vector range and with a stride of 16 bytes:
        // element 2 lies 32 bytes after the array's start.
        for (size_t p = size_t(draw.bounds[kPropertyVector]); p < size_t(draw.bounds[kPropertyVector + 1]); ++p)
            if (draw.sheetIds[p] == id)
            {
                Vector4 v;
                std::memcpy(&v, draw.sheetValues.data() + (draw.sheetDescriptors[p] & kDescriptorOffsetMask) + i * 16,
                            16);
                return v;
            }
        ADD_FAILURE() << "no vector " << id;
        return Vector4();
    }

    std::vector<uint8_t> flat;
    std::unique_ptr<ParameterSheet> current;
    Matrix4x4 world;
    std::vector<RecordedDraw> draws;
};

// Turns instancing on for the test whatever the capabilities said before, and puts the old setting
// back afterwards. Property names are created if absent and are left in place for later tests.
class InstancingLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        savedInstancing = GetGraphicsCaps().supportsInstancing;
        GetGraphicsCaps().supportsInstancing = true;
        // The drawing code goes by a cached flag, so the cache is refreshed after the capability
        // is changed, here and in TearDown.
        CacheInstancingSupport();
        ids = GetInstancingPropertyIds();
    }
    void TearDown() override
    {
        GetGraphicsCaps().supportsInstancing = savedInstancing;
        CacheInstancingSupport();
    }

    // A vertex stage with a per-instance buffer of the given matrices and
    // vectors (array sizes), and an ordinary buffer and loose value besides.
    void AddInstancedBuffer(DeviceProgramParameters& parameters, const char* name,
                            std::vector<std::pair<const char*, int32_t>> matrices,
                            std::vector<std::pair<const char*, int32_t>> vectors, int32_t columns = 4)
    {
        // The returned index ties the parameters below to this per-instance buffer; parameters
        // added with -1 belong to no buffer.
        const int32_t buffer = parameters.AddConstantBuffer(name, 1024, 1, kConstantBufferPerInstance);
        // Arrays are packed one after another, matrices first. Two matrix arrays of 8 followed by
        // two vector arrays of 8 start at 0, 512, 1024 and 1152.
        int32_t offset = 0;
        for (auto& [matrix, size] : matrices)
        {
            parameters.AddMatrixParam(matrix, offset, size, kValueTypeFloat, 4, 4, buffer, kValueParameterMatrix,
                                      nullptr);
            offset += 64 * size;
        }
        for (auto& [vector, size] : vectors)
        {
            // With columns at 1 the values are read as floats, yet the arrays still advance by 16
            // bytes per element.
            parameters.AddVectorParam(vector, offset, size, kValueTypeFloat, columns, buffer, nullptr);
            offset += 16 * size;
        }
    }
    InstancingLayout Built(DeviceProgramParameters& vertex, DeviceProgramParameters* fragment = nullptr)
    {
        // The lists are finalised before Build reads them. The vertex list goes in slot 1 and the
        // fragment list in slot 2; null slots are allowed.
        vertex.Finalize();
        if (fragment)
            fragment->Finalize();
        const DeviceProgramParameters* lists[6] = {nullptr, &vertex, fragment, nullptr, nullptr, nullptr};
        InstancingLayout layout;
        layout.Build(lists);
        return layout;
    }

    InstancedDrawCall DrawCall()
    {
        InstancedDrawCall call;
        // The call points at the fixture's own range, so it must not outlive the fixture.
        call.ranges = &range;
        call.rangeCount = 1;
        return call;
    }

    bool savedInstancing = false;
    InstancingPropertyIds ids{};
    DeviceDrawRange range{0, 0, 6, 0, 0, 4, 0, 0};
};

TEST_F(InstancingLayoutTest, BuildTakesTheSmallestArrayAndListsWhatIsReadPerCopy)
{
    DeviceProgramParameters vertex, fragment;
    AddInstancedBuffer(vertex, kPerInstanceBufferName, {{kInstanceObjectToWorldName, 500}, {kInstanceWorldToObjectName, 500}},
                       {{"_Tint", 250}});
    vertex.AddVectorParam(kInstanceFadeName, 0, 0, kValueTypeFloat, 1, -1, nullptr);
    // The fragment stage reads the tint per copy too, and a scale and a loose value otherwise.
    AddInstancedBuffer(fragment, "InstancedProps_More", {}, {{"_Tint", 300}, {"_Weight", 300}}, 1);
    fragment.AddVectorParam("_Tint", 0, 0, kValueTypeFloat, 4, -1, nullptr);
    fragment.AddVectorParam("_Loose", 1, 0, kValueTypeFloat, 4, -1, nullptr);
    const int32_t ordinary = fragment.AddConstantBuffer("Ordinary", 16, 2, kConstantBufferOrdinary);
    fragment.AddVectorParam("_Scale", 0, 0, kValueTypeFloat, 4, ordinary, nullptr);

    const InstancingLayout layout = Built(vertex, &fragment);
    // The smallest of the array sizes 500, 250 and 300 sets the limit, since a larger batch would
    // run past the tint array of the vertex stage.
    EXPECT_EQ(layout.maxInstances, 250u);
    EXPECT_EQ(layout.hasObjectToWorld, 1);
    EXPECT_EQ(layout.hasWorldToObject, 1);
    EXPECT_EQ(layout.hasFade, 0) << "the fade must sit in the per-instance buffer";
    // Tint (vector) and weight (float) per copy, the two matrices: 16 + 4 + 64 + 64.
    EXPECT_EQ(layout.instancedCount, 4);
    EXPECT_EQ(layout.perInstanceSize, 148);
    EXPECT_EQ(layout.FindType(Id("_Tint")), kInstancedVector) << "read per copy and otherwise: per copy wins";
    EXPECT_EQ(layout.FindType(Id("_Weight")), kInstancedFloat);
    EXPECT_EQ(layout.FindType(Id("_Loose")), kInstancedNone);
    EXPECT_EQ(layout.FindType(Id("_Scale")), kInstancedNone);
    // -1 means the programs do not read the id at all, while kInstancedNone means they read it,
    // but not per copy. Sheet compatibility depends on this difference.
    EXPECT_EQ(layout.FindType(Id("_Unread")), -1);
    for (size_t i = 1; i < layout.properties.size(); ++i)
        EXPECT_LT(layout.properties[i - 1].id, layout.properties[i].id) << "sorted, no two alike";

    // Without a per-instance buffer nothing is instanced, and nothing is listed.
    DeviceProgramParameters plain;
    plain.AddVectorParam("_Loose", 1, 0, kValueTypeFloat, 4, -1, nullptr);
    const InstancingLayout none = Built(plain);
    EXPECT_EQ(none.maxInstances, 0u);
    EXPECT_TRUE(none.properties.empty());
}

TEST_F(InstancingLayoutTest, OnlySheetsOfPlainValuesOfTheListedKindsAreCompatible)
{
    DeviceProgramParameters vertex;
    AddInstancedBuffer(vertex, kPerInstanceBufferName, {{kInstanceObjectToWorldName, 64}}, {{"_Tint", 64}});
    // Added by hand because AddInstancedBuffer applies one column count to all its vectors, and
    // here a four-column tint and a one-column weight are needed together.
    const int32_t weightBuffer = vertex.AddConstantBuffer("InstancedProps_W", 256, 2, kConstantBufferPerInstance);
    vertex.AddVectorParam("_Weight", 0, 64, kValueTypeFloat, 1, weightBuffer, nullptr);
    vertex.AddVectorParam("_Loose", 1, 0, kValueTypeFloat, 4, -1, nullptr);
    const InstancingLayout layout = Built(vertex);

    struct Case
    {
        const char* what;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        void (*fill)(ParameterSheet&);
        bool compatible;
    };
    const Case cases[] = {
        {"per-copy vector and float of their kinds", [](ParameterSheet& s) {
             s.SetVector(ShaderPropertyName("_Tint"), Vector4(1, 0, 0, 1));
             s.SetFloat(ShaderPropertyName("_Weight"), 2.0f);
         }, true},
        {"an id the programs do not read", [](ParameterSheet& s) { s.SetFloat(ShaderPropertyName("_Other"), 1); }, true},
        {"a float read per copy as a vector", [](ParameterSheet& s) { s.SetFloat(ShaderPropertyName("_Tint"), 1); }, false},
        {"a value read but not per copy", [](ParameterSheet& s) { s.SetVector(ShaderPropertyName("_Loose"), Vector4()); }, false},
        {"an array", [](ParameterSheet& s) {
             // A plain float under this same unread id is accepted above, so the refusal here
             // comes from the value being an array.
             const Vector4 values[2] = {};
             s.SetArray(ShaderPropertyName("_Other"), kPropertyVector, values, 16, 2);
         }, false},
        {"a texture", [](ParameterSheet& s) { s.SetTexture(ShaderPropertyName("_MainTex"), 5, 2, 0); }, false},
    };
    for (const Case& c : cases)
    {
        // A fresh sheet per case keeps one case's values from deciding the next.
        ParameterSheet sheet(MemoryCategory::Temporary);
        c.fill(sheet);
        EXPECT_EQ(layout.IsSheetCompatible(sheet), c.compatible) << c.what;
    }
}

TEST_F(InstancingLayoutTest, SplitRunKeepsBatchesWithinTheLimitAndBreaksDrawsAtMeshChanges)
{
    std::vector<InstancedFillGroup> fills;
    std::vector<InstancedDrawGroup> draws;

    // 600 alike with room for 250: three batches of 250, 250 and 100.
    std::vector<InstancedRunKeys> same(600, InstancedRunKeys{1, 0, 7, 0});
    // Arguments are the keys, their count and the batch limit. The output vectors are reused by
    // the later calls, whose exact sizes show that earlier results are replaced and not appended
    // to.
    InstancingLayout::SplitRun(same.data(), 600, 250, fills, draws);
    ASSERT_EQ(draws.size(), 3u);
    const int32_t counts[3] = {250, 250, 100};
    for (int i = 0; i < 3; ++i)
    {
        // first counts within the whole run, giving 0, 250 and 500, while offset counts within the
        // batch and so returns to 0.
        EXPECT_EQ(draws[size_t(i)].first, 250 * i);
        EXPECT_EQ(draws[size_t(i)].count, counts[i]);
        EXPECT_EQ(draws[size_t(i)].offset, 0) << "each starts a batch";
        EXPECT_EQ(fills[size_t(i)].count, counts[i]);
    }
    EXPECT_EQ(draws[0].rebind, 1);
    EXPECT_EQ(draws[1].rebind, 0) << "the mesh stays bound";

    // Alternating sections: one draw per object, all in one batch, one filling.
    std::vector<InstancedRunKeys> alternating;
    for (uint32_t i = 0; i < 6; ++i)
        alternating.push_back({1, 0, 7, i % 2});
    InstancingLayout::SplitRun(alternating.data(), 6, 250, fills, draws);
    ASSERT_EQ(draws.size(), 6u);
    // Just the section differs between neighbours, which breaks draws but not fillings: the sheet
    // layout key is 0 throughout.
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].count, 6);
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(draws[size_t(i)].offset, i) << "copies follow each other in the batch";
        EXPECT_EQ(draws[size_t(i)].rebind, 1);
    }

    // A different sheet layout starts a new filling within the batch; the draw goes on.
    std::vector<InstancedRunKeys> sheets = {{1, 0, 7, 0}, {1, 0, 7, 0}, {1, 16, 7, 0}};
    InstancingLayout::SplitRun(sheets.data(), 3, 250, fills, draws);
    ASSERT_EQ(fills.size(), 2u);
    // first is a position in the run and offset a position in the batch. Both are 2 here because
    // the batch begins with the run.
    EXPECT_EQ(fills[1].first, 2);
    EXPECT_EQ(fills[1].offset, 2);
    EXPECT_EQ(draws.size(), 1u);
}

TEST_F(InstancingLayoutTest, FadesAreMadePositiveOrQuantised)
{
    // A negative fade just loses its sign and keeps its exact size, while a positive one snaps to
    // fifteenths: 0.5 becomes 8/15, about 0.533.
    EXPECT_FLOAT_EQ(QuantizeInstanceFade(-0.3f), 0.3f);
    EXPECT_FLOAT_EQ(QuantizeInstanceFade(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(QuantizeInstanceFade(0.5f), 8.0f / 15.0f);
    EXPECT_FLOAT_EQ(QuantizeInstanceFade(1.0f), 1.0f) << "at most step 15";
    EXPECT_FLOAT_EQ(QuantizeInstanceFade(7.0f), 1.0f);
}

TEST_F(InstancingLayoutTest, FilledCopiesTakeTheirOwnValuesMatricesAndInverses)
{
    DeviceProgramParameters vertex;
    AddInstancedBuffer(vertex, kPerInstanceBufferName,
                       {{kInstanceObjectToWorldName, 8}, {kInstanceWorldToObjectName, 8}}, {{"_Tint", 8}, {"_Glow", 8}});
    // Buffer 0 is the per-instance buffer added just above, so unlike a loose fade this one counts
    // as instanced, as hasFade confirms.
    vertex.AddVectorParam(kInstanceFadeName, 0, 8, kValueTypeFloat, 1, 0, nullptr);
    InstancingLayout layout = Built(vertex);
    ASSERT_EQ(layout.hasFade, 1);
    ParameterSheet fallback(MemoryCategory::Temporary);
    fallback.SetVector(ShaderPropertyName("_Glow"), Vector4(9, 9, 9, 9));
    // The layout keeps a bare pointer, so the fallback sheet has to stay alive while the layout is
    // used for filling.
    layout.fallbackSheet = &fallback;

    ParameterSheet own[2] = {ParameterSheet(MemoryCategory::Temporary), ParameterSheet(MemoryCategory::Temporary)};
    own[0].SetVector(ShaderPropertyName("_Tint"), Vector4(1, 0, 0, 1));
    own[1].SetVector(ShaderPropertyName("_Tint"), Vector4(0, 1, 0, 1));
    const Matrix4x4 matrices[2] = {Translation(2), Translation(-3)};
    // The objects point into the arrays above, which must last until the filling is done. The
    // negative fade is chosen to arrive as exactly 0.25, which is no multiple of 1/15.
    const InstancedObjectData objects[2] = {{&matrices[0], -0.25f, &own[0]}, {&matrices[1], 0.0f, &own[1]}};

    ParameterSheet* sheet = layout.CreateInstanceSheet(4);
    // The sheet has room for 4 copies and filling starts at copy 1, so objects 0 and 1 land in
    // copies 1 and 2.
    layout.FillInstanceData(*sheet, 1, objects, 2);
    // Finds the id's array among the entries of the given kind, checks that it spans the 4 copies,
    // and copies out element i. If the id is missing, ASSERT_GE leaves the lambda and out keeps
    // its old contents.
    const auto element = [&](int32_t kind, int32_t id, uint32_t i, void* out, uint32_t size) {
        const int32_t p = sheet->FindPosition(kind, id);
        ASSERT_GE(p, 0);
        EXPECT_EQ((sheet->GetDescriptor(p) >> kDescriptorCountShift) & kDescriptorCountMask, 4u);
        std::memcpy(out, sheet->GetValueBytes() + sheet->GetValueOffset(p) + i * size, size);
    };
    Vector4 tint, glow;
    element(kPropertyVector, Id("_Tint"), 2, &tint, 16);
    EXPECT_EQ(tint.y, 1.0f) << "the second object's own tint in copy 2";
    element(kPropertyVector, Id("_Glow"), 1, &glow, 16);
    EXPECT_EQ(glow.x, 9.0f) << "no own value: the fallback's";
    float fade = 0;
    element(kPropertyFloat, ids.fade, 1, &fade, 4);
    EXPECT_FLOAT_EQ(fade, 0.25f);
    Matrix4x4 world, inverse;
    element(kPropertyMatrix, ids.objectToWorld, 2, &world, 64);
    element(kPropertyMatrix, ids.worldToObject, 2, &inverse, 64);
    EXPECT_EQ(world.m_Data[12], -3.0f);
    // The inverse of a move by -3 is a move by 3, so swapped or uninverted matrices would show
    // here.
    EXPECT_EQ(inverse.m_Data[12], 3.0f);
    // The sheet came from CreateInstanceSheet and is owned by the test, which gives it back under
    // the instance sheet category.
    sheet->Release(kInstanceSheetCategory);
}

TEST_F(InstancingLayoutTest, AnExplicitDrawGoesInBatchesOfTheLimitWithMissingValuesFromTheFallback)
{
    DeviceProgramParameters vertex;
    AddInstancedBuffer(vertex, kPerInstanceBufferName, {{kInstanceObjectToWorldName, 4}}, {{"_Tint", 4}});
    InstancingLayout layout = Built(vertex);
    ASSERT_EQ(layout.maxInstances, 4u);
    ParameterSheet fallback(MemoryCategory::Temporary);
    fallback.SetVector(ShaderPropertyName("_Tint"), Vector4(0.5f, 0.5f, 0.5f, 1));
    layout.fallbackSheet = &fallback;

    std::vector<Matrix4x4> matrices;
    for (int i = 0; i < 10; ++i)
        matrices.push_back(Translation(float(i)));
    ParameterSheet sheet(MemoryCategory::Temporary);
    sheet.SetArray(ShaderPropertyName(ids.objectToWorld), kPropertyMatrix, matrices.data(), 64, 10);
    InstancedTestDevice device;
    // The result is the number of draws: 10 matrices with a limit of 4 go out as 4, 4 and 2.
    EXPECT_EQ(layout.DrawWithInstanceSheet(device, sheet, DrawCall()), 3);
    ASSERT_EQ(device.draws.size(), 3u);
    const int32_t counts[3] = {4, 4, 2};
    for (size_t b = 0; b < 3; ++b)
    {
        EXPECT_EQ(device.draws[b].instances, counts[b]);
        // Copy 1 of batch b is object 4b + 1, that is 1, 5 and 9, and its x offset equals its
        // index.
        EXPECT_EQ(InstancedTestDevice::MatrixOf(device.draws[b], ids.objectToWorld, 1).m_Data[12], float(4 * b + 1))
            << "each batch reads its own copies from its start";
        EXPECT_EQ(InstancedTestDevice::VectorOf(device.draws[b], Id("_Tint"), 1).x, 0.5f);
    }

    // A sheet giving every copy of a single batch is handed over as it stands;
    // a tint array shorter than the copies is completed with the fallback.
    const Vector4 tints[2] = {Vector4(1, 0, 0, 1), Vector4(0, 1, 0, 1)};
    ParameterSheet few(MemoryCategory::Temporary);
    // Three copies stay below the limit of 4, so they fit in one batch.
    few.SetArray(ShaderPropertyName(ids.objectToWorld), kPropertyMatrix, matrices.data(), 64, 3);
    few.SetArray(ShaderPropertyName("_Tint"), kPropertyVector, tints, 16, 2);
    device.draws.clear();
    layout.DrawWithInstanceSheet(device, few, DrawCall());
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(InstancedTestDevice::VectorOf(device.draws[0], Id("_Tint"), 1).y, 1.0f);
    EXPECT_EQ(InstancedTestDevice::VectorOf(device.draws[0], Id("_Tint"), 2).x, 0.5f);

    // Without instancing, each copy is drawn at its own matrix.
    GetGraphicsCaps().supportsInstancing = false;
    // Without this refresh the cached flag would still say that instancing is available. TearDown
    // restores both the capability and the flag.
    CacheInstancingSupport();
    device.draws.clear();
    EXPECT_EQ(layout.DrawWithInstanceSheet(device, few, DrawCall()), 3);
    ASSERT_EQ(device.draws.size(), 3u);
    // The third copy's offset of 2 arrives through SetWorldMatrix and not through a sheet array;
    // the instance count of 0 marks an ordinary draw.
    EXPECT_EQ(device.draws[2].world.m_Data[12], 2.0f);
    EXPECT_EQ(device.draws[2].instances, 0);
}

TEST_F(InstancingLayoutTest, ThePassLayoutIsRebuiltOnlyWhenItsProgramsChange)
{
    DeviceProgramParameters vertex, other;
    AddInstancedBuffer(vertex, kPerInstanceBufferName, {{kInstanceObjectToWorldName, 16}}, {});
    vertex.Finalize();
    other.Finalize();
    const DeviceProgramParameters* lists[6] = {nullptr, &vertex, nullptr, nullptr, nullptr, nullptr};
    ParameterSheet material(MemoryCategory::Temporary);
    NoteCurrentPassPrograms(lists, &material);
    EXPECT_EQ(GetCurrentInstancingLayout().maxInstances, 16u);
    EXPECT_EQ(GetCurrentInstancingLayout().fallbackSheet, &material);
    // The array stays at the same address and just its contents change, so the rebuild has to
    // depend on the programs listed and not on the array pointer.
    lists[1] = &other;
    NoteCurrentPassPrograms(lists, nullptr);
    EXPECT_EQ(GetCurrentInstancingLayout().maxInstances, 0u);
    // The current layout is shared state that outlives this test, so it is reset before the local
    // programs go away.
    ResetCurrentInstancingLayout();
}

TEST_F(InstancingLayoutTest, TheCachedFlagFollowsTheCapabilitiesOnceRegistered)
{
    RegisterInstancingSupportCallback();
    // Takes the caller's request first and the pass's permission second; both must hold, along
    // with the cached support flag that the fixture turned on.
    EXPECT_TRUE(ShouldDrawInstanced(true, true));
    EXPECT_FALSE(ShouldDrawInstanced(false, true)) << "the caller did not ask";
    EXPECT_FALSE(ShouldDrawInstanced(true, false)) << "the pass does not allow it";
    GetGraphicsCaps().supportsInstancing = false;
    // Changing the capability alone does not touch the flag; invoking the list runs the registered
    // callback, which refreshes it.
    GetEventCallbackLists().lists[kGraphicsCapsSetList].Invoke();
    EXPECT_EQ(InstancingSupported.load(), 0);
    UnregisterInstancingSupportCallback();
    GetGraphicsCaps().supportsInstancing = true;
    GetEventCallbackLists().lists[kGraphicsCapsSetList].Invoke();
    // The capability is true again, so a flag still at 0 proves that the callback did not run.
    // TearDown refreshes the cache, which keeps the stale value from reaching later tests.
    EXPECT_EQ(InstancingSupported.load(), 0) << "no longer listening";
}

} // namespace
