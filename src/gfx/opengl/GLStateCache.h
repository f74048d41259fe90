#pragma once

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/opengl/GLBuffer.h"
#include "gfx/opengl/GLTypes.h"

#include <cstdint>
#include <cstring>
#include <set>

class GLApi;
class GLContextRegistry;

// Equation flags of a blend target: the equation needs min/max blending, or
// is one of the advanced equations.
constexpr uint16_t kGLBlendNeedsMinMax = 1;
constexpr uint16_t kGLBlendAdvanced = 2;

// A blend description with its GL form: the factors and equations as GL
// enums, and whether GL blending must be on at all.
struct BlendStateGL
{
    BlendStateDescription description;
    struct Target
    {
        uint16_t sourceColor, destinationColor, sourceAlpha, destinationAlpha;
        uint16_t colorEquation, alphaEquation, equationFlags;
    };
    Target targets[8];
    bool blendingEnabled;

    explicit BlendStateGL(const BlendStateDescription& description);
    bool PerTarget() const { return description.separateTargets & 1; }
    bool AlphaToCoverage() const { return description.alphaToMask != 0; }
};

// A stencil description with its compare functions and operations as GL enums.
struct StencilStateGL
{
    StencilStateDescription description;
    struct Face
    {
        uint16_t function, pass, fail, depthFail;
    };
    Face front, back;

    explicit StencilStateGL(const StencilStateDescription& description);
};

struct DepthStateGL
{
    DepthStateDescription description;
    uint16_t function;

    explicit DepthStateGL(const DepthStateDescription& description);
};

struct RasterStateGL
{
    RasterStateDescription description;

    explicit RasterStateGL(const RasterStateDescription& d) : description(d) {}
};

// One texture unit as the cache last bound it.
struct TextureUnitRecord
{
    GLuint name = GLuint(-1);
    // 0 to 3: a sampler of the overrides; 4: none.
    int32_t samplerOverride = 4;
    int32_t kind = 0;
};

constexpr int32_t kNoSamplerOverride = 4;
// Built-in matrix dirty bits.
constexpr uint32_t kGLMatrixWorldDirty = 1;
constexpr uint32_t kGLMatrixViewDirty = 2;
constexpr uint32_t kGLMatrixProjectionDirty = 4;

// The device's cache above the GL API: the current program, per-unit texture
// and sampler bindings, and the interned state records with the current one
// of each kind. Equal descriptions share one record, so a record's address is
// a stable handle and comparing records is comparing pointers.
class GLStateCache
{
public:
    GLStateCache() = default;
    ~GLStateCache() = default;
    GLStateCache(const GLStateCache&) = delete;
    GLStateCache& operator=(const GLStateCache&) = delete;

    void SetApi(GLApi* api) { m_Api = api; }
    GLApi* GetApi() const { return m_Api; }

    // Interning: the record of the description, made once.
    const DepthStateGL* InternDepth(const DepthStateDescription& description);
    const StencilStateGL* InternStencil(const StencilStateDescription& description);
    const BlendStateGL* InternBlend(const BlendStateDescription& description);
    const RasterStateGL* InternRaster(const RasterStateDescription& description);
    size_t BlendRecordCount() const { return m_Blend.size(); }
    size_t RasterRecordCount() const { return m_Raster.size(); }

    void SetProgram(GLuint program, bool usesPatches, GLint patchVertexCount);
    void BindTexture(GLuint name, int32_t kind, int32_t unit, int32_t samplerOverride);
    // The default records become current after the API's full reset.
    void ApplyDefaultStates(GLContextRegistry& registry);
    // Forgets every binding, then applies the default states.
    void Reset(GLContextRegistry& registry);
    // The override samplers go back to the driver.
    void DeleteSamplers();

    const TextureUnitRecord& GetUnit(int32_t unit) const { return m_Units[unit]; }
    // The unit's record back to its initial value, without a GL call (its
    // texture is about to be deleted, which unbinds it in GL).
    void ForgetUnit(int32_t unit) { m_Units[unit] = TextureUnitRecord(); }
    GLuint GetOverrideSampler(int32_t index) const { return m_OverrideSamplers[index]; }

    // Current and default records.
    const DepthStateGL* currentDepth = nullptr;
    const StencilStateGL* currentStencil = nullptr;
    const BlendStateGL* currentBlend = nullptr;
    const RasterStateGL* currentRaster = nullptr;
    const DepthStateGL* defaultDepth = nullptr;
    const BlendStateGL* defaultBlend = nullptr;
    int32_t stencilReference = 0;
    uint32_t matrixDirtyBits = 0;
    // What must be sent again after a reset (the device's bookkeeping).
    uint32_t resendFlags = 0;
    // The device's target-flip winding flag: fronts are clockwise while it
    // equals the device's invert flag.
    bool faceWinding = false;
    ConstantBufferSet constantBuffers;

private:
    template <class Record> struct ByBytes
    {
        bool operator()(const Record& a, const Record& b) const
        {
            return std::memcmp(&a.description, &b.description, sizeof(a.description)) < 0;
        }
    };

    GLApi* m_Api = nullptr;
    TextureUnitRecord m_Units[32];
    int32_t m_ActiveUnit = -1;
    int32_t m_BoundUnitCount = 0;
    GLuint m_OverrideSamplers[4] = {};
    std::set<DepthStateGL, ByBytes<DepthStateGL>> m_Depth;
    std::set<StencilStateGL, ByBytes<StencilStateGL>> m_Stencil;
    std::set<BlendStateGL, ByBytes<BlendStateGL>> m_Blend;
    std::set<RasterStateGL, ByBytes<RasterStateGL>> m_Raster;
};

// Sends the differences between the cache's current blend record and this
// one; the record becomes current.
void ApplyBlendState(GLApi& api, GLStateCache& cache, const BlendStateGL* record, int32_t colorTargetCount);
void ApplyRasterState(GLApi& api, GLStateCache& cache, const RasterStateGL* record);

// Clears with the write masks the clear needs, through the process's state
// cache when it serves this API (the forced records stay current after);
// a plain clear otherwise.
void ClearWithStateOverrides(GLApi& api, bool color, bool depth, bool stencil, const float rgba[4], float depthValue,
                             int32_t stencilValue);

// The descriptions of the default records.
BlendStateDescription MakeDefaultGLBlendDescription();
StencilStateDescription MakeDefaultGLStencilDescription();
RasterStateDescription MakeDefaultGLRasterDescription();

// The cache of the initialised OpenGL device (null while there is none).
GLStateCache* GetGLStateCache();
void SetGLStateCache(GLStateCache* cache);
