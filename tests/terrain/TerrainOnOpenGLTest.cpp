// Two linked 33 x 33 terrains drawn through the OpenGL device on llvmpipe:
// the west one at its finest level, the east one as one coarse patch, so the
// border between them is a 2:1 border the stitched edges must close.

#include "TerrainRendererTestSupport.h"

#include "gfx/opengl/GLSLProgram.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Color.h"
#include "support/OpenGLTestDevice.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr int32_t kSize = 128;
const void* const kWestCamera = &kSize;
const void* const kEastCamera = &kWestCamera;

// The device's surface is 32 x 32 pixels: the picture is drawn in tiles of it.
constexpr int32_t kTile = 32;
constexpr int32_t kTiles = kSize / kTile;

// A fixed oblique orthographic view, looking down at 35 degrees from the
// vertical towards -x, so that a gap along the x = 32 border shows the
// background; the terrain's x offset and the tile are baked in, the fragments
// are white.
std::string PatchProgramSource(float offsetX, int32_t tileX, int32_t tileY)
{
    const float scale = float(kTiles);
    const float shiftX = scale - 1.0f - 2.0f * float(tileX), shiftY = scale - 1.0f - 2.0f * float(tileY);
    return "#version 330\n"
           "#ifdef VERTEX\n"
           "in vec4 in_POSITION0;\n"
           "void main() {\n"
           "  vec3 p = in_POSITION0.xyz + vec3(" +
           std::to_string(offsetX) +
           ", 0.0, 0.0);\n"
           "  float v = 0.8191520 * p.x - 0.5735764 * p.y;\n"
           "  vec2 ndc = vec2((p.z - 16.0) / 18.0, (v - 24.0) / 30.0);\n"
           "  gl_Position = vec4(ndc * " +
           std::to_string(scale) + " + vec2(" + std::to_string(shiftX) + ", " + std::to_string(shiftY) +
           "), 0.0, 1.0);\n"
           "}\n"
           "#endif\n"
           "#ifdef FRAGMENT\n"
           "out vec4 fragColor;\n"
           "void main() { fragColor = vec4(1.0); }\n"
           "#endif\n";
}

struct PatchProgram
{
    explicit PatchProgram(const std::string& text)
        : source(text), program(6, source.c_str(), source.size(), pass)
    {
    }
    std::string source;
    GLSLPassInfo pass;
    GLSLProgram program;
};

class TerrainOnOpenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
        BeginOpenGLDeviceTest();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        VertexFormatCache::Destroy();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        CreateStitchStripCache();
        CreateTerrainPatchPool();
    }
    void TearDown() override
    {
        queue.Clear();
        RemoveCameraTransientList(kWestCamera);
        RemoveCameraTransientList(kEastCamera);
        delete west;
        delete east;
        west = east = nullptr;
        ShutdownObjectSystem();
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
    }

    // Heights of the world x and z, so that the two grids agree on their shared
    // column; steep along z (every second sample differs) and gentle along x.
    TerrainAsset* MakeTerrain(int32_t firstColumn)
    {
        auto* asset = static_cast<TerrainAsset*>(
            CreateObjectOfType(TerrainAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        Heightmap& map = asset->GetHeightmap();
        map.SetResolution(33);
        map.SetSize(Vector3(32, 8, 32));
        std::vector<float> heights(33 * 33);
        for (int32_t j = 0; j < 33; ++j)
            for (int32_t i = 0; i < 33; ++i)
                heights[size_t(j) * 33 + size_t(i)] =
                    0.5f + 0.2f * std::cos(float(j) * 2.3f) + 0.05f * std::sin(float(i + firstColumn) * 0.3f);
        map.SetHeights(0, 0, 33, 33, heights.data(), false);
        return asset;
    }

    // Selection, balance and submission of both terrains: the west one split
    // to its four finest patches, the east one a single leaf.
    void Select()
    {
        west->GetRoot().error = 1e6f;
        east->GetRoot().error = 0.0f;
        const Vector3 camera(-100, 0, 16);
        west->SelectLodAt(camera, 60.0f, float(kSize), -1, 5.0f, 1e6f);
        east->SelectLodAt(camera, 60.0f, float(kSize), -1, 5.0f, 1e6f);
        west->SetNeighbours(nullptr, nullptr, east, nullptr);
        east->SetNeighbours(west, nullptr, nullptr, nullptr);
        west->BalanceLevels();
        east->BalanceLevels();
        const InstanceId pass = 0;
        west->Submit(kWestCamera, 0, 0, 0, 0, &pass, 1, 0);
        east->Submit(kEastCamera, 0, 0, 0, 0, &pass, 1, 0);
    }

    // The camera list's patches as draw nodes at the end of the queue; their first index.
    uint32_t FillNodes(const void* camera)
    {
        TransientRenderableList& list = GetCameraTransientList(camera);
        const uint32_t first = queue.GetNodeCount();
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            EXPECT_GE(static_cast<TransientRenderable*>(list.GetEntry(i).renderable)->FillDrawNode(queue), 0);
        list.Shrink(0);
        return first;
    }

    void DrawNodes(uint32_t first, uint32_t end, GLSLProgram& program)
    {
        device->SetProgram(&program);
        const uint32_t channels = 1u << kVertexChannelPosition;
        for (uint32_t i = first; i < end; ++i)
            queue.GetNode(i).drawCallback(queue.nodes.data(), i, &channels, 0);
    }

    // Background pixels between the first and the last terrain pixel of each
    // column: the cracks.
    int32_t CountHoles(const std::vector<uint8_t>& pixels, int32_t& coveredColumns)
    {
        int32_t holes = 0;
        coveredColumns = 0;
        for (int32_t x = 0; x < kSize; ++x)
        {
            int32_t first = -1, last = -1;
            for (int32_t y = 0; y < kSize; ++y)
                if (pixels[size_t(y * kSize + x) * 4] > 128)
                {
                    if (first < 0)
                        first = y;
                    last = y;
                }
            if (first < 0)
                continue;
            ++coveredColumns;
            for (int32_t y = first; y <= last; ++y)
                holes += pixels[size_t(y * kSize + x) * 4] <= 128;
        }
        return holes;
    }

    // Draws one frame, tile by tile, and reads it back.
    std::vector<uint8_t> Render(bool fullEdges)
    {
        Select();
        if (fullEdges)
        {
            // The stitching undone: every west leaf draws all its edge vertices.
            for (PatchNode& node : west->GetNodes())
                if (node.state == PatchNodeState::Leaf)
                {
                    node.stitchMask = 15;
                    node.flags |= kPatchStitchChanged;
                }
        }
        const uint32_t westFirst = FillNodes(kWestCamera);
        const uint32_t eastFirst = FillNodes(kEastCamera);
        const uint32_t end = queue.GetNodeCount();
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
        std::vector<uint8_t> tile(size_t(kTile) * kTile * 4);
        for (int32_t ty = 0; ty < kTiles; ++ty)
            for (int32_t tx = 0; tx < kTiles; ++tx)
            {
                PatchProgram westProgram(PatchProgramSource(0.0f, tx, ty));
                PatchProgram eastProgram(PatchProgramSource(32.0f, tx, ty));
                EXPECT_TRUE(westProgram.program.IsSupported());
                device->BeginFrame();
                device->SetViewport(RectInt{0, 0, kTile, kTile});
                device->Clear(kClearColor | kClearDepth, Color(0, 0, 0, 1), 1.0f, 0);
                // Coverage only: both sides of every triangle.
                device->SetRasterState(device->CreateRasterState(RasterStateDescription{0, 0, 0.0f}));
                DrawNodes(westFirst, eastFirst, westProgram.program);
                DrawNodes(eastFirst, end, eastProgram.program);
                device->EndFrame();
                EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kTile, kTile, tile.data()));
                device->SetProgram(nullptr);
                for (int32_t y = 0; y < kTile; ++y)
                    std::memcpy(&pixels[(size_t(ty * kTile + y) * kSize + size_t(tx * kTile)) * 4],
                                &tile[size_t(y) * kTile * 4], size_t(kTile) * 4);
            }
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        queue.Clear();
        return pixels;
    }

    OpenGLDevice* device = nullptr;
    TerrainRenderer* west = nullptr;
    TerrainRenderer* east = nullptr;
    DrawNodeQueue queue;
};

TEST_F(TerrainOnOpenGLTest, AStitchedTwoToOneBorderLeavesNoCrack)
{
    west = new TerrainRenderer(0, MakeTerrain(0), Vector3(0, 0, 0));
    east = new TerrainRenderer(0, MakeTerrain(32), Vector3(32, 0, 0));
    const std::vector<uint8_t> stitched = Render(false);
    // The finest west patches along the border are stitched to the coarse east patch.
    for (int32_t z = 0; z < 2; ++z)
    {
        EXPECT_EQ(west->FindNode(1, z, 0)->state, PatchNodeState::Leaf);
        EXPECT_EQ(west->FindNode(1, z, 0)->stitchMask & 2, 0);
    }
    EXPECT_EQ(east->GetRoot().state, PatchNodeState::Leaf);
    EXPECT_EQ(east->GetRoot().stitchMask, 15);
    int32_t columns = 0;
    EXPECT_EQ(CountHoles(stitched, columns), 0);
    EXPECT_GT(columns, kSize * 3 / 4) << "the terrain was not drawn";

    // The same frame with full edges on the fine side shows the cracks this
    // check looks for.
    const std::vector<uint8_t> cracked = Render(true);
    EXPECT_GT(CountHoles(cracked, columns), 50);
}

} // namespace
