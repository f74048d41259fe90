/*
 * Tests shader programs and buffers as the device layer uses them: constant values, built-in
 * matrices, property sheets, deletion, vertex declarations and buffer locks. The fixture declares
 * the parameters of a vertex and a pixel program by hand, and Bind packs a value stream for each
 * and sets both programs. Constant buffer records are found by name and size, so the two stages
 * share the material record. The tests then read the records' memory directly and compare it with
 * what was set, while the binding tables and the requested pipeline state show what the next draw
 * would use.
 */
#include "gfx/d3d12/D3D12Buffers.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Programs.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Matrix4x4.h"

#include "D3D12TestSupport.h"

#include <cstring>
#include <vector>

namespace
{

// Both programs and the buffer count they announce come from this one layout; the argument is
// stored as the third byte.
std::vector<uint8_t> ProgramBlob(uint8_t constantBuffers)
{
    return {1, 0, constantBuffers, 0, 0, 0, 0x44, 0x58, 0x42, 0x43};
}

// The size is part of a record's key, so both stages must declare the same one to share the
// buffer. The colour sits at 16 and the pixel stage's world matrix at 64 to 127.
constexpr int32_t kMaterialSize = 256;
// Six matrices of 64 bytes take 384, which leaves room to spare.
constexpr int32_t kMatrixSize = 512;

// The device with a vertex and a pixel program: the vertex program reads
// every built-in matrix from one buffer, both read a material colour.
class D3D12DeviceProgramsTest : public D3D12GraphicsDeviceTestBase
{
protected:
    void SetUp() override
    {
        D3D12GraphicsDeviceTestBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::vector<uint8_t> blob = ProgramBlob(2);
        vertex = device->CreateGpuProgram(16, blob.data(), int32_t(blob.size()));
        pixel = device->CreateGpuProgram(18, blob.data(), int32_t(blob.size()));
        ASSERT_NE(vertex, nullptr);
        ASSERT_NE(pixel, nullptr);

        // The vertex program has the material in slot 0 and the matrices in slot 1.
        vertexParameters.AddConstantBuffer("TestMaterial", kMaterialSize, 0, kConstantBufferOrdinary);
        vertexParameters.AddConstantBuffer("TestMatrices", kMatrixSize, 1, kConstantBufferOrdinary);
        vertexParameters.AddVectorParam("TestColor", 16, 0, kValueTypeFloat, 4, 0, nullptr);
        // Entry n lies at 64 * n, so the world matrix, entry 2, is at 128. The tests read the
        // matrices back at these offsets.
        for (int32_t entry = 0; entry < 6; ++entry)
            vertexParameters.AddMatrixParam(GetBuiltinProgramParameterName(entry), 64 * entry, 0, kValueTypeFloat, 4,
                                            4, 1, kValueParameterMatrix, nullptr);
        vertexParameters.Finalize();
        // Slot 3 here against slot 0 in the vertex stage, so a binding that ignored the slot would
        // be noticed. The parameters below still name buffer 0, its place among this program's
        // declarations.
        pixelParameters.AddConstantBuffer("TestMaterial", kMaterialSize, 3, kConstantBufferOrdinary);
        pixelParameters.AddVectorParam("TestColor", 16, 0, kValueTypeFloat, 4, 0, nullptr);
        pixelParameters.AddMatrixParam(GetBuiltinProgramParameterName(2), 64, 0, kValueTypeFloat, 4, 4, 0,
                                       kValueParameterMatrix, nullptr);
        pixelParameters.Finalize();
    }
    void TearDown() override
    {
        // The device is null when the base SetUp stopped early. The programs are deleted before
        // the base TearDown, while the device still exists.
        if (device)
        {
            device->DeleteGpuProgram(vertex);
            device->DeleteGpuProgram(pixel);
        }
        D3D12GraphicsDeviceTestBase::TearDown();
    }

    // The values of each stage: the colour, no bindings.
    static std::vector<uint8_t> Values(const DeviceProgramParameters& parameters, float red)
    {
        // The first word is a placeholder for the size, filled in once the length is known.
        std::vector<uint32_t> words = {0, kValueBlockEnd};
        for (const ConstantBufferInfo& info : parameters.GetConstantBuffers())
        {
            // Picks the buffer that starts with the colour. A 4 x 4 matrix has four columns as
            // well, so the matrix check is needed to pass over the matrix buffer.
            if (info.values.size() && info.values[0].columnCount == 4 && !info.values[0].IsMatrix())
            {
                words.push_back(1u << 16);
                const float color[4] = {red, 0.5f, 0.25f, 1.0f};
                for (float value : color)
                {
                    uint32_t word;
                    // Copies the float's bits unchanged; a cast would convert the number to an
                    // integer.
                    std::memcpy(&word, &value, 4);
                    words.push_back(word);
                }
            }
            // Written for a buffer without values too, so the blocks stay in step with the
            // declared buffers.
            words.push_back(kValueBlockEnd);
        }
        words.push_back(0);
        words.push_back(kBufferBlockEnd);
        // The size leaves out its own word. The vertex stream has 2 + 6 + 1 + 2 = 11 words, or 44
        // bytes, so it stores 40.
        words[0] = uint32_t(words.size() * 4 - 4);
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return bytes;
    }
    void Bind(float red)
    {
        // Kept in members, so the streams stay alive after Bind returns and until the next Bind.
        vertexValues = Values(vertexParameters, red);
        pixelValues = Values(pixelParameters, red);
        // Stages beyond the first two are null in all three arrays, as the initializer zeroes the
        // rest.
        DeviceProgram* programs[kDeviceProgramStageCount] = {vertex, pixel};
        const void* parameters[kDeviceProgramStageCount] = {&vertexParameters, &pixelParameters};
        const uint8_t* data[kDeviceProgramStageCount] = {vertexValues.data(), pixelValues.data()};
        device->SetGpuPrograms(programs, parameters, data);
    }
    D3D12ConstantBufferRecord* Buffer(const char* name, int32_t size)
    {
        // Name and size together form the key; a buffer of the same name but another size would be
        // a different record.
        return device->GetConstantBuffers().Find(D3D12ConstantBufferSet::MakeKey(GetShaderPropertyId(name), size));
    }
    static Matrix4x4 Read(D3D12ConstantBufferRecord* record, uint32_t offset)
    {
        // Reads the record's own memory, not the GPU's copy. The offset counts bytes and must
        // leave 64 in the buffer.
        Matrix4x4 matrix;
        std::memcpy(&matrix, static_cast<const uint8_t*>(record->data) + offset, 64);
        return matrix;
    }
    static void ExpectNear(const Matrix4x4& a, const Matrix4x4& b, int line)
    {
        // The caller passes its line because a failure in here would otherwise point at this loop
        // for every call.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(a.m_Data[i], b.m_Data[i], 1e-5f) << "element " << i << ", line " << line;
    }

    DeviceProgram* vertex = nullptr;
    DeviceProgram* pixel = nullptr;
    DeviceProgramParameters vertexParameters;
    DeviceProgramParameters pixelParameters;
    std::vector<uint8_t> vertexValues;
    std::vector<uint8_t> pixelValues;
};

TEST_F(D3D12DeviceProgramsTest, ProgramsWriteTheirBuffersAndBindThem)
{
    Bind(0.75f);
    D3D12ConstantBufferRecord* material = Buffer("TestMaterial", kMaterialSize);
    D3D12ConstantBufferRecord* matrices = Buffer("TestMatrices", kMatrixSize);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(matrices, nullptr);
    float red;
    // Offset 16 is where both stages declare TestColor.
    std::memcpy(&red, static_cast<const uint8_t*>(material->data) + 16, 4);
    EXPECT_EQ(red, 0.75f);
    EXPECT_TRUE(material->changed);

    // Each stage's slots hold the records its program declares.
    const BindingTables& tables = device->GetBindingState().Tables();
    // Both stages point at the same material record, in slot 0 for the vertex stage and slot 3 for
    // the pixel stage. The pixel stage's slot 0 stays empty because its program declares nothing
    // there.
    EXPECT_EQ(tables.stages[0].constantBuffers[0], material);
    EXPECT_EQ(tables.stages[0].constantBuffers[1], matrices);
    EXPECT_EQ(tables.stages[1].constantBuffers[3], material);
    EXPECT_EQ(tables.stages[1].constantBuffers[0], nullptr);
    // The pipeline key names the programs' own bytecode.
    const GraphicsStateBlock& requested = device->GetRequestedState();
    EXPECT_EQ(requested.key.programs[0], &static_cast<D3D12GpuProgram*>(vertex)->GetBytecode());
    EXPECT_EQ(requested.key.programs[1], &static_cast<D3D12GpuProgram*>(pixel)->GetBytecode());
    EXPECT_EQ(requested.layout.constantBufferCounts[0], 2);

    // A new frame uploads every buffer again.
    material->changed = false;
    material->gpuAddress = 0x10000;
    device->PresentFrame();
    EXPECT_TRUE(material->changed);
    EXPECT_EQ(material->gpuAddress, 0u);
}

TEST_F(D3D12DeviceProgramsTest, APropertySheetReachesEveryBoundProgram)
{
    Bind(0.75f);
    D3D12ConstantBufferRecord* material = Buffer("TestMaterial", kMaterialSize);
    ASSERT_NE(material, nullptr);
    auto red = [&] {
        float value;
        std::memcpy(&value, static_cast<const uint8_t*>(material->data) + 16, 4);
        return value;
    };
    ParameterSheet empty(MemoryCategory::Temporary);
    // Bind has left the flag set, so it is cleared to show whether the sheet writes.
    material->changed = false;
    device->ApplyPropertySheet(empty);
    EXPECT_FALSE(material->changed) << "an empty sheet writes nothing";
    EXPECT_EQ(red(), 0.75f);

    ParameterSheet sheet(MemoryCategory::Temporary);
    // Green, blue and alpha repeat the values from Bind; red is what changes, from 0.75 to 0.125.
    sheet.SetVector(ShaderPropertyName("TestColor"), Vector4(0.125f, 0.5f, 0.25f, 1.0f));
    device->ApplyPropertySheet(sheet);
    EXPECT_TRUE(material->changed);
    EXPECT_EQ(red(), 0.125f);
}

TEST_F(D3D12DeviceProgramsTest, BuiltinMatricesReachEveryStageThatReadsThem)
{
    Bind(1.0f);
    Matrix4x4 world;
    world.SetTranslate(Vector3(1, 2, 3));
    // Scaling one axis makes the inverse, the transpose and the inverse transpose all differ from
    // the matrix itself, so a mix-up between entries is caught.
    world.Get(0, 0) = 2.0f;
    Matrix4x4 view;
    view.SetTranslate(Vector3(0, 0, -5));
    Matrix4x4 projection;
    projection.SetIdentity();
    projection.Get(1, 1) = 0.5f;
    // The view comes first: setting it starts the world over.
    device->SetViewMatrix(view);
    device->SetProjectionMatrix(projection);
    device->SetWorldMatrix(world);
    device->SetBuiltinMatrices();
    // Writing the matrices clears the change bits, so a later call can tell whether anything is
    // new.
    EXPECT_EQ(device->GetMatrixChangeBits() & (kWorldMatrixChanged | kViewMatrixChanged), 0u);

    // The expected values are worked out apart from the device. Here x is scaled by 2 and the
    // translation is (1, 2, 3) + (0, 0, -5) = (1, 2, -2).
    const Matrix4x4 worldView = view * world;
    Matrix4x4 inverseWorld;
    world.InvertAffine(inverseWorld);
    Matrix4x4 transposed = worldView;
    transposed.Transpose();
    Matrix4x4 inverseTransposed;
    worldView.Invert(inverseTransposed);
    inverseTransposed.Transpose();
    D3D12ConstantBufferRecord* matrices = Buffer("TestMatrices", kMatrixSize);
    ASSERT_NE(matrices, nullptr);
    // Uses the projection as the device keeps it, not the matrix passed in above.
    ExpectNear(Read(matrices, 0), device->GetDeviceProjectionMatrix() * worldView, __LINE__);
    ExpectNear(Read(matrices, 64), worldView, __LINE__);
    ExpectNear(Read(matrices, 128), world, __LINE__);
    // World maps x to 2x + 1, so its inverse scales x by 0.5 and moves it by -0.5.
    ExpectNear(Read(matrices, 192), inverseWorld, __LINE__);
    ExpectNear(Read(matrices, 256), transposed, __LINE__);
    ExpectNear(Read(matrices, 320), inverseTransposed, __LINE__);
    // The pixel stage reads the world matrix from its material buffer.
    ExpectNear(Read(Buffer("TestMaterial", kMaterialSize), 64), world, __LINE__);

    // A new world matrix is seen by the next draw.
    world.Get(0, 0) = 3.0f;
    device->SetWorldMatrix(world);
    device->SetBuiltinMatrices();
    // The same record is read again: both the world matrix and its product with the unchanged view
    // must follow.
    ExpectNear(Read(matrices, 128), world, __LINE__);
    ExpectNear(Read(matrices, 64), view * world, __LINE__);
}

TEST_F(D3D12DeviceProgramsTest, ADeletedProgramIsNoLongerBound)
{
    Bind(1.0f);
    device->DeleteGpuProgram(pixel);
    // Cleared so that TearDown does not pass the deleted program to the device a second time.
    pixel = nullptr;
    // Deletion has to clear both the stage's program and the pipeline key, or the next draw would
    // refer to bytecode that is gone.
    EXPECT_EQ(device->GetStageProgram(kProgramStageFragment), nullptr);
    EXPECT_EQ(device->GetRequestedState().key.programs[1], nullptr);
    // The frame slot deletes it once its frames are done (the leak check sees it).
    device->FinishAndWait();
    device->PresentFrame();
}

TEST_F(D3D12DeviceProgramsTest, FailedProgramsAndDeclarations)
{
    const std::vector<uint8_t> bad = {2, 0, 0, 0, 0, 0, 1, 2};
    DeviceProgram* failed = device->CreateGpuProgram(18, bad.data(), int32_t(bad.size()));
    // Creation still returns an object for a bad blob; callers learn of the failure from
    // IsSupported, not from null.
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->IsSupported());
    // A failed program gives its stage no bytecode: no pipeline is built from it.
    std::swap(failed, pixel);
    // Bind takes the pixel member, so the failed program was swapped into it for this call.
    Bind(1.0f);
    EXPECT_EQ(device->GetRequestedState().key.programs[1], nullptr);
    // Swapped back so that TearDown deletes the good program, while the failed one is deleted
    // here.
    std::swap(failed, pixel);
    device->DeleteGpuProgram(failed);

    VertexChannelLayout layout = {};
    layout.channels[0] = {0, 0, 0, 3};
    DeviceVertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    ASSERT_NE(declaration, nullptr);
    // An equal layout gives the same declaration again, so the pointer is shared and not the
    // caller's to delete.
    EXPECT_EQ(device->GetVertexDeclaration(layout), declaration);
    // The device layer reads the declaration as its channel layout.
    EXPECT_EQ(std::memcmp(declaration, &layout, sizeof layout), 0);
}

} // namespace

namespace
{

TEST_F(D3D12DeviceProgramsTest, BuffersThroughTheDeviceOperations)
{
    DeviceBuffer* vertices = device->CreateVertexBuffer();
    DeviceBuffer* indices = device->CreateIndexBuffer();
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    // The list head is not a buffer itself; its next link is the newest one, and owner leads from
    // the link back to the buffer.
    ASSERT_NE(device->GetBufferList(kDeviceBufferVertex)->next, nullptr);
    EXPECT_EQ(device->GetBufferList(kDeviceBufferVertex)->next->owner, vertices) << "tracked, most recent first";
    EXPECT_EQ(indices->kind, kDeviceBufferIndex);

    // Switched on before the updates, so that both uploads are counted.
    device->SetFrameStatsEnabled(true);
    const uint8_t data[48] = {1, 2, 3};
    device->UpdateBuffer(vertices, kD3D12BufferStatic, 0, 48, data, 0);
    device->UpdateBuffer(indices, kD3D12BufferDynamic, 0, 48, data, 0);
    // A reference to the running frame's counters. The static vertex upload and the dynamic index
    // upload are counted separately, each once.
    const GraphicsFrameStats& stats = device->GetCurrentFrameStats();
    EXPECT_EQ(stats.counterBlock[kStatsVertexUploads], 1);
    EXPECT_EQ(stats.counterBlock[kStatsVertexUploadBytes], 48);
    EXPECT_EQ(stats.counterBlock[kStatsIndexUploads], 1);

    auto* mapped = static_cast<uint8_t*>(device->LockBuffer(indices, 0, 0));
    ASSERT_NE(mapped, nullptr);
    // The third byte uploaded was 3, so the lock shows the buffer's existing contents.
    EXPECT_EQ(mapped[2], 3);
    device->UnlockBuffer(indices, 48);
    // A negative argument is refused with null, and there is no unlock to pair with it.
    EXPECT_EQ(device->LockBuffer(indices, -1, 4), nullptr);
    device->SetFrameStatsEnabled(false);

    // Saved before the deletion and afterwards compared as an address alone, never followed.
    DeviceBufferLink* link = &vertices->link;
    device->DeleteBuffer(vertices);
    device->DeleteBuffer(indices);
    // The list must have let go of the vertex buffer's link, or the next walk over it would reach
    // freed memory.
    EXPECT_NE(device->GetBufferList(kDeviceBufferVertex)->next, link);
}

} // namespace
