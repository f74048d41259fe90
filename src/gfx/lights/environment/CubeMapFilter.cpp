/*
 * Fills, blends and blurs cube maps by drawing one textured quad per face and mip level on the
 * graphics device. All of these draws end in DrawCubeFace, which sends the draw state's property
 * sheet and then empties it, so a caller sets its properties again before each face.
 * FilterCubeMipChain works back and forth between the cube and a scratch cube, so that with two
 * separate cubes a draw into one reads the other. BlendCubeTextures loads its inputs into the
 * blend material and lets RenderMaterialIntoCubeFaces do the drawing. The materials are made on
 * demand and remembered by id between calls.
 */
#include "gfx/lights/environment/CubeMapFilter.h"

#include "core/log/LogMessage.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "object/ManagerTable.h"

#include <climits>
#include <cmath>

const char kCubeBlendShaderName[] = "Hidden/CubeBlend";
const char kCubeMipFilterShaderName[] = "Hidden/CubeBlur";
const char kCubeCopyShaderName[] = "Hidden/CubeCopy";
const char kCubeBlendFactorName[] = "_CubeBlendFactor";
// sizeof counts the terminating zero, so 17 stands for the 16 characters of the first name and 16
// for the 15 of the other two.
static_assert(sizeof(kCubeBlendShaderName) == 17 && sizeof(kCubeMipFilterShaderName) == 16 &&
              sizeof(kCubeCopyShaderName) == 16);

// For face f with forward F, right R and up U: F - R - U, F + R - U, F + R + U, F - R + U.
const Vector3 kCubeFaceCornerDirections[6][4] = {
    {Vector3(1, 1, 1), Vector3(1, 1, -1), Vector3(1, -1, -1), Vector3(1, -1, 1)},
    {Vector3(-1, 1, -1), Vector3(-1, 1, 1), Vector3(-1, -1, 1), Vector3(-1, -1, -1)},
    {Vector3(-1, 1, -1), Vector3(1, 1, -1), Vector3(1, 1, 1), Vector3(-1, 1, 1)},
    {Vector3(-1, -1, 1), Vector3(1, -1, 1), Vector3(1, -1, -1), Vector3(-1, -1, -1)},
    {Vector3(-1, 1, 1), Vector3(1, 1, 1), Vector3(1, -1, 1), Vector3(-1, -1, 1)},
    {Vector3(1, 1, -1), Vector3(-1, 1, -1), Vector3(-1, -1, -1), Vector3(1, -1, -1)},
};

namespace
{

// Taken once here, so the messages logged with this constant all report this line and are told
// apart by their text.
constexpr int kCubeFilterLine = __LINE__;
constexpr int32_t kFaceCount = 6;
// Bit f of a face mask stands for face f: 63 is binary 111111, all six.
constexpr uint32_t kAllFaces = 63;
constexpr uint32_t kLastFaceBit = 1u << 5;
constexpr int32_t kFilterPoint = 0;
constexpr int32_t kFilterTrilinear = 2;

// The filter's constants. The texel size at level 1 is kTexelNumerator over
// the level's width and doubles per level; the numerator is also how many
// levels above its target a draw samples.
constexpr int32_t kTexelNumerator = 1;
// For a cube 128 wide, level 1 is 64 wide and gets 1/64, level 2 gets 1/32, and so on up to 1 at
// the 1 x 1 level.
constexpr float kTexelFactorPerLevel = 2.0f;
constexpr float kFilterConstant = 0.75f;
constexpr float kStartZ = 0.5f;
// Taken off the depth after each face that DrawLevel draws, so the quads of one filter call lie at
// different depths.
constexpr float kZStep = 1.0e-4f;
// The glossy pass's filter radius, pow(g, kRadiusExponent) x 2 x width, with g
// growing per level.
constexpr float kRadiusStart = 0.0625f;
// With a width of 128, level 1 has g = 0.0625 and a radius of 0.015625 x 2 x 128 = 4 texels; level
// 2 has g = 0.125 and a radius of about 11.3.
constexpr float kRadiusStep = 0.0625f;
constexpr float kRadiusExponent = 1.5f;
constexpr float kSmallestLevelDetail = 7.0f;

// The filters' materials by id: the object system owns them and may destroy
// them (a scene unload), after which they are made again on next use.
struct FilterMaterials
{
    InstanceId blend = 0;
    InstanceId mipFilter = 0;
    InstanceId copy = 0;
};

// Returned by reference, because MaterialForShader writes new ids straight into this one shared
// set.
FilterMaterials& Materials()
{
    static FilterMaterials materials;
    return materials;
}

// Returns the material remembered in id while it can be found, else makes a new one and stores its
// id. Null when the options, the shader or the new material is missing.
Material* MaterialForShader(InstanceId& id, const char* name)
{
    // dynamic_cast gives null for a null pointer and for an object of another class, so both cases
    // go on to make a new material.
    if (Material* live = dynamic_cast<Material*>(FindLiveObject(id)))
        return live;
    // Cleared first, so a failure below leaves 0 and the next call tries again.
    id = 0;
    GraphicsOptions* options = GetGraphicsOptions();
    Shader* shader = options ? options->FindShader(name) : nullptr;
    Material* material = shader ? CreateMaterialForShader(shader, 0) : nullptr;
    if (material)
        id = material->GetInstanceId();
    return material;
}

// This and the name functions below build their name on the first call, not at start-up, and hand
// out the same object afterwards.
const ShaderPropertyName& SourceTexture()
{
    static const ShaderPropertyName name("_CubeSource");
    return name;
}
const ShaderPropertyName& SourceLevel()
{
    static const ShaderPropertyName name("_CubeSourceLevel");
    return name;
}
const ShaderPropertyName& TexelSize()
{
    static const ShaderPropertyName name("_CubeTexelSize");
    return name;
}
const ShaderPropertyName& One()
{
    static const ShaderPropertyName name("_CubeOne");
    return name;
}
const ShaderPropertyName& FilterValue()
{
    static const ShaderPropertyName name("_CubeFilterConstant");
    return name;
}
const ShaderPropertyName& BlendFirst()
{
    static const ShaderPropertyName name("_CubeBlendFirst");
    return name;
}
const ShaderPropertyName& BlendSecond()
{
    static const ShaderPropertyName name("_CubeBlendSecond");
    return name;
}
const ShaderPropertyName& BlendFactor()
{
    static const ShaderPropertyName name(kCubeBlendFactorName);
    return name;
}

// The 0 past the end of the chain is what ends the callers' loops: a width of 128 gives 1 at level
// 7 and 0 at level 8. The test on level keeps the shift count in range, as shifting a 32-bit value
// by 32 or more is undefined.
int32_t LevelSize(const RenderTexture& cube, int32_t level)
{
    return level < 31 ? cube.GetWidth() >> level : 0;
}

// One level of the masked faces drawn from source at sourceLevel into target.
void DrawLevel(CubeFaceDrawState& state, RenderTexture& source, float sourceLevel, RenderTexture& target,
               int32_t level, uint32_t faceMask, float& z)
{
    for (int32_t face = 0; face < kFaceCount; ++face)
    {
        if (!(faceMask & (1u << face)))
            continue;
        // Set again for each face, because DrawCubeFace empties the sheet after sending it.
        state.SetSourceTexture(SourceTexture(), &source);
        state.sheet.SetFloat(SourceLevel(), sourceLevel);
        DrawCubeFace(*state.device, state, target, level, face, z);
        z -= kZStep;
    }
}

} // namespace

// NaN fails both comparisons and comes back unchanged.
float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// Drops the ids without destroying anything; the next use of a filter makes a new material.
void ResetCubeFilterMaterials()
{
    Materials() = FilterMaterials();
}

// ---- the draw state ----------------------------------------------------------------------------------------

CubeFaceDrawState::CubeFaceDrawState() : sheet(MemoryCategory(20)), device(GetGraphicsDevice()) {}

// Applies pass 0 of a new material and keeps its binding for the draws that follow. Setting the
// current material again returns early, so a loop may call this per level without applying the
// pass again. Without a material or a global shader state the binding is null.
void CubeFaceDrawState::SetMaterial(Material* value)
{
    if (value == material)
        return;
    material = value;
    pass = 0;
    ShaderGlobalState* global = GetShaderGlobalState();
    binding = material && global ? material->ApplyPass(pass, *global, 0, true) : nullptr;
}

void CubeFaceDrawState::SetSourceTexture(const ShaderPropertyName& id, Texture* texture)
{
    sheet.SetTextureFromObjectNoScaleOffset(id, texture);
}

// The quad spans 0 to 1 in x and y, so the caller must have set the unit orthographic projection
// before.
void DrawCubeFace(GraphicsDevice& device, CubeFaceDrawState& state, RenderTexture& cube, int32_t level,
                  int32_t face, float z)
{
    RenderTexture::BindAsTarget(&cube, level, face, 0, 0);
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.clearsCubeFacesBeforeFilter || caps.clearsCubeMipsBeforeFilter)
        device.Clear(1, Color(1, 0, 0, 0), 1.0f, 0);
    SendSheetAsGlobal(device, state.sheet);
    // Emptied once sent, so that values of this face do not carry over into the next draw.
    state.sheet.Clear(true);

    static const float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // The quad runs (0, 0), (0, 1), (1, 1), (1, 0), while the direction table is ordered (0, 0),
    // (1, 0), (1, 1), (0, 1). This maps one onto the other: corner 1 at (0, 1) takes entry 3.
    static const int32_t kDirections[4] = {0, 3, 2, 1};
    device.ImmediateBegin(kPrimitiveQuads, state.binding);
    for (int32_t corner = 0; corner < 4; ++corner)
    {
        const Vector3& d = kCubeFaceCornerDirections[face][kDirections[corner]];
        device.ImmediateTexCoord(d.x, d.y, d.z);
        device.ImmediateVertex(kCorners[corner][0], kCorners[corner][1], z);
    }
    device.ImmediateEnd();
}

// ---- whole-cube passes -------------------------------------------------------------------------------------

bool RenderMaterialIntoCubeFaces(Material* material, uint32_t faceMask, RenderTexture* cube)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device || !material || !cube)
        return false;
    {
        MatrixStateScope matrices(*device);
        SetUnitOrthoProjection(k2DProjectionNear, k2DProjectionFar, *device);
        device->SetInvertProjectionMatrix(cube->InvertsProjection());
        CubeFaceDrawState state;
        state.SetMaterial(material);
        for (int32_t level = 0; LevelSize(*cube, level) > 0; ++level)
        {
            for (int32_t face = 0; face < kFaceCount; ++face)
            {
                if (!(faceMask & (1u << face)))
                    continue;
                state.sheet.SetFloat(SourceLevel(), float(level));
                DrawCubeFace(*device, state, *cube, level, face, kStartZ);
            }
            // Tested after the faces are drawn, so a cube without mip maps still gets its level 0.
            if (!cube->GetUseMipMap() || !cube->HasMipMaps())
                break;
        }
        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
        state.sheet.Clear(false);
    }
    return false;
}

Material* GetCubeBlendMaterial()
{
    return MaterialForShader(Materials().blend, kCubeBlendShaderName);
}

bool BlendCubeTextures(Texture* first, Texture* second, float blendFactor, RenderTexture* target)
{
    if (!target)
    {
        LogMessage("Blending cube maps needs a target cube", 0, __FILE__, kCubeFilterLine, 1);
        return false;
    }
    Material* blend = GetCubeBlendMaterial();
    if (!blend)
    {
        LogMessage("The cube-map blend shader is missing", 0, __FILE__, kCubeFilterLine, 1);
        return false;
    }
    Material& material = *blend;
    // The inputs go into the material before RenderMaterialIntoCubeFaces applies its pass.
    material.SetTexture(BlendFirst().index, first);
    material.SetTexture(BlendSecond().index, second);
    material.SetFloat(BlendFactor().index, Clamp01(blendFactor));
    RenderMaterialIntoCubeFaces(&material, kAllFaces, target);
    return true;
}

// ---- the mip chain -----------------------------------------------------------------------------------------

float CubeFilterLevelOfDetail(float radius, bool smallestLevel)
{
    if (smallestLevel)
        return kSmallestLevelDetail;
    // Carries on from 7 at radius 256 by one level per 256 texels: 512 gives 8.
    if (radius >= 256.0f)
        return kSmallestLevelDetail + (radius - 256.0f) / 256.0f;
    int32_t exponent = 7;
    float unit = 128.0f;
    // Finds the largest power of two not above the radius, stopping at 1: radius 12 ends with unit
    // 8 and exponent 3.
    while (unit > radius && exponent > 0)
    {
        unit *= 0.5f;
        --exponent;
    }
    // Runs in a straight line between powers of two: radius 12 gives 2 + 4/8 = 2.5 and radius 16
    // gives 3. Towards 256 it approaches 7, where the branch above takes over. Radii below 2 give
    // negative levels.
    return float(exponent - 1) + (radius - unit) / unit;
}

int32_t FilterCubeMipChain(RenderTexture* cube, RenderTexture* scratch, bool scratchReady, uint32_t faceMask,
                           int32_t firstLevel, int32_t lastLevel, bool finish)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!cube || !scratch || !device)
        return -1;
    Material* mipFilter = MaterialForShader(Materials().mipFilter, kCubeMipFilterShaderName);
    Material* copy = MaterialForShader(Materials().copy, kCubeCopyShaderName);
    if (!mipFilter || !copy)
    {
        LogMessage("A cube-map filter shader is missing", 0, __FILE__, kCubeFilterLine, 1);
        return -1;
    }
    // A negative end leaves the loop to stop at the chain's own last level.
    if (lastLevel < 0)
        lastLevel = INT_MAX;

    // Both cubes use point filtering while the levels are built, so a draw reads the one level it
    // asks for. The cube is set to trilinear at the end if this call returns 1.
    cube->SetFilterMode(kFilterPoint);
    scratch->SetFilterMode(kFilterPoint);
    DeviceFrameScope frame;
    frame.Begin(*device);
    int32_t result = 0;
    {
        MatrixStateScope matrices(*device);
        SetUnitOrthoProjection(k2DProjectionNear, k2DProjectionFar, *device);
        device->SetInvertProjectionMatrix(scratch->InvertsProjection());
        CubeFaceDrawState state;
        const bool separate = cube != scratch;

        // Odd levels are drawn into the scratch cube, even ones back into the
        // cube, each from the level above it.
        bool reachedSmallest = false;
        float texel = 0.0f;
        float z = kStartZ;
        int32_t levelCount = 1;
        // Levels outside the requested range are still walked: texel has to double at each one,
        // and levelCount has to cover the whole chain for the glossy pass.
        for (int32_t level = 1; LevelSize(*cube, level) > 0; ++level)
        {
            levelCount = level + 1;
            // Only a cube with a level 1 has a texel size to begin with.
            texel = level == 1 ? float(kTexelNumerator) / float(LevelSize(*cube, 1)) : texel * kTexelFactorPerLevel;
            if (level > lastLevel)
                continue;
            const bool odd = (level & 1) != 0;
            if (level >= firstLevel)
            {
                state.SetMaterial(mipFilter);
                for (int32_t face = 0; face < kFaceCount; ++face)
                {
                    if (!(faceMask & (1u << face)))
                        continue;
                    // The faces go to DrawLevel one at a time, since these three values are gone
                    // from the sheet after each draw.
                    state.sheet.SetFloat(TexelSize(), texel);
                    state.sheet.SetFloat(One(), 1.0f);
                    state.sheet.SetFloat(FilterValue(), kFilterConstant);
                    // Level 3 reads level 2 of the cube and goes to the scratch cube; level 4
                    // reads that level 3 and goes to the cube.
                    DrawLevel(state, odd ? *cube : *scratch, float(level - kTexelNumerator), odd ? *scratch : *cube,
                              level, 1u << face, z);
                }
                if (LevelSize(*cube, level) == 1)
                    reachedSmallest = true;
            }
            else if (level == firstLevel - 1 && odd && separate && !scratchReady)
            {
                // The first level drawn reads this one from the scratch cube.
                state.SetMaterial(copy);
                // With firstLevel 4, level 3 is copied because level 4 is even and reads the
                // scratch cube. With firstLevel 3, level 2 is read from the cube itself and
                // nothing is copied.
                DrawLevel(state, *cube, float(level), *scratch, level, faceMask, z);
            }
        }

        if (reachedSmallest && finish)
        {
            // The scratch cube takes the whole chain, then every level of the
            // cube samples it at its own level of detail.
            state.SetMaterial(copy);
            // Odd levels from firstLevel on were drawn into the scratch cube above and are
            // skipped. With firstLevel 1 and a width of 8, levels 0 and 2 are copied, while 1 and
            // 3 are there already.
            for (int32_t level = 0; level < levelCount; ++level)
                if (level < firstLevel || (level & 1) == 0)
                    DrawLevel(state, *cube, float(level), *scratch, level, faceMask, z);
            // Needed for fractional levels of detail: 2.5 mixes levels 2 and 3.
            scratch->SetFilterMode(kFilterTrilinear);
            float g = kRadiusStart;
            // Starts at 1, so level 0 keeps its sharp image.
            for (int32_t level = 1; level < levelCount; ++level)
            {
                const float radius = std::pow(g, kRadiusExponent) * 2.0f * float(cube->GetWidth());
                const float detail = CubeFilterLevelOfDetail(radius, LevelSize(*cube, level) == 1);
                DrawLevel(state, *scratch, detail, *cube, level, faceMask, z);
                g += kRadiusStep;
            }
            // A caller that works face by face gets 1 on the call whose mask holds face 5; the
            // other faces give 0 even though their chain is complete.
            result = (faceMask & kLastFaceBit) ? 1 : 0;
        }
        else
        {
            if (separate)
            {
                state.SetMaterial(copy);
                // The even levels were drawn into the cube directly, so just the odd ones have to
                // come back. Those below firstLevel were not drawn by this call.
                for (int32_t level = 1; level < levelCount && level <= lastLevel; level += 2)
                    if (level >= firstLevel)
                        DrawLevel(state, *scratch, float(level), *cube, level, faceMask, z);
            }
            result = reachedSmallest && (faceMask & kLastFaceBit) ? 1 : 0;
        }

        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
        if (result == 1)
            cube->SetFilterMode(kFilterTrilinear);
        state.sheet.Clear(false);
    }
    // Follows the block, so the matrix scope has ended while the frame is still open.
    frame.End();
    return result;
}
