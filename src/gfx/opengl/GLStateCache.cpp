/*
 * Remembers the GL state the device has sent, to save driver calls when a request repeats it.
 * Interning turns a description into a record of GL enums; the apply functions compare the wanted
 * record with the current one, send the differences and make it current. Texture units follow the
 * same idea, with the active unit and the sampler override remembered beside the texture name. The
 * shortcuts hold as long as GL and the cache agree, so GL state changed elsewhere calls for Reset.
 * Clears pass through the same records because GL applies its write masks to clears.
 */
#include "gfx/opengl/GLStateCache.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLEnumTables.h"

namespace
{

GLStateCache* s_StateCache = nullptr;

// With factors one and zero and the add equation the result is source * 1 + destination * 0, the
// source itself, so GL blending can stay off without changing a pixel.
bool IsIdentityBlend(const BlendStateGL::Target& t)
{
    return t.sourceColor == gl::kOne && t.destinationColor == gl::kZero && t.sourceAlpha == gl::kOne &&
           t.destinationAlpha == gl::kZero && t.colorEquation == gl::kFuncAdd && t.alphaEquation == gl::kFuncAdd;
}

// The flags describe the pair, not one channel: colour operation 0 with alpha operation 4 gives
// kGLBlendNeedsMinMax, and colour 3 with alpha 21 gives both flags, 1 | 2 = 3.
uint16_t EquationFlags(int32_t colorOperation, int32_t alphaOperation)
{
    uint16_t flags = 0;
    auto minMax = [](int32_t op) { return op == 3 || op == 4; };
    auto advanced = [](int32_t op) { return op >= 21 && op <= 35; };
    if (minMax(colorOperation) || minMax(alphaOperation))
        flags |= kGLBlendNeedsMinMax;
    if (advanced(colorOperation) || advanced(alphaOperation))
        flags |= kGLBlendAdvanced;
    return flags;
}

// The equation of one target (all targets when index is negative), as the
// capabilities allow it.
void SetBlendEquation(GLApi& api, int32_t index, const BlendStateGL::Target& t)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Returning here leaves the equation GL already has in force, while the caller's record still
    // becomes current.
    if ((t.equationFlags & kGLBlendNeedsMinMax) && !caps.supportsBlendMinMax)
        return;
    if (t.equationFlags & kGLBlendAdvanced)
    {
        if (!caps.supportsAdvancedBlendOps)
            return;
        // GL takes the advanced equations through the non-separate calls only, so the colour
        // equation serves alpha too.
        if (index < 0)
            api.gl.glBlendEquation(t.colorEquation);
        else
            api.gl.glBlendEquationi(GLuint(index), t.colorEquation);
        return;
    }
    if (index < 0)
        api.gl.glBlendEquationSeparate(t.colorEquation, t.alphaEquation);
    else
        api.gl.glBlendEquationSeparatei(GLuint(index), t.colorEquation, t.alphaEquation);
}

bool FactorsDiffer(const BlendStateGL::Target& a, const BlendStateGL::Target& b)
{
    return a.sourceColor != b.sourceColor || a.destinationColor != b.destinationColor ||
           a.sourceAlpha != b.sourceAlpha || a.destinationAlpha != b.destinationAlpha;
}

bool EquationsDiffer(const BlendStateGL::Target& a, const BlendStateGL::Target& b)
{
    return a.colorEquation != b.colorEquation || a.alphaEquation != b.alphaEquation;
}

} // namespace

BlendStateGL::BlendStateGL(const BlendStateDescription& d) : description(d), targets{}
{
    // Separate targets count as blending even when every target is an identity blend:
    // ApplyBlendState sends the per-target write masks in its blending branch, and the other
    // branch knows just the mask of target 0.
    blendingEnabled = (d.separateTargets & 1) != 0;
    for (int i = 0; i < 8; ++i)
    {
        const BlendStateDescription::Target& in = d.targets[i];
        Target& out = targets[i];
        out.sourceColor = uint16_t(GetGLBlendFactor(in.sourceColor));
        out.destinationColor = uint16_t(GetGLBlendFactor(in.destinationColor));
        out.sourceAlpha = uint16_t(GetGLBlendFactor(in.sourceAlpha));
        out.destinationAlpha = uint16_t(GetGLBlendFactor(in.destinationAlpha));
        out.colorEquation = uint16_t(GetGLBlendEquation(in.colorOperation));
        out.alphaEquation = uint16_t(GetGLBlendEquation(in.alphaOperation));
        out.equationFlags = EquationFlags(in.colorOperation, in.alphaOperation);
        // All eight targets are examined whether or not they are separate, so one non-identity
        // entry turns blending on for the whole record.
        if (!IsIdentityBlend(out))
            blendingEnabled = true;
    }
}

StencilStateGL::StencilStateGL(const StencilStateDescription& d) : description(d)
{
    auto face = [](const StencilStateDescription::Face& in) {
        return Face{uint16_t(GetGLCompareFunction(in.function)), uint16_t(GetGLStencilOperation(in.passOperation)),
                    uint16_t(GetGLStencilOperation(in.failOperation)),
                    uint16_t(GetGLStencilOperation(in.depthFailOperation))};
    };
    front = face(d.front);
    back = face(d.back);
}

DepthStateGL::DepthStateGL(const DepthStateDescription& d)
    : description(d), function(uint16_t(GetGLCompareFunction(d.depthFunction)))
{
}

// Fills all eight targets because the BlendStateGL constructor reads them all. Fields not named
// here stay zero from the braces, which matters because interning compares descriptions byte by
// byte.
BlendStateDescription MakeDefaultGLBlendDescription()
{
    BlendStateDescription d{};
    for (BlendStateDescription::Target& t : d.targets)
    {
        t.writeMask = 15;
        t.sourceColor = 1;
        t.destinationColor = 0;
        t.sourceAlpha = 1;
        t.destinationAlpha = 0;
    }
    return d;
}

StencilStateDescription MakeDefaultGLStencilDescription()
{
    // Both masks cover all eight stencil bits, so a stencil clear finds this record usable as it
    // is.
    StencilStateDescription d{};
    d.readMask = 255;
    d.writeMask = 255;
    d.front.function = 8;
    d.back.function = 8;
    return d;
}

RasterStateDescription MakeDefaultGLRasterDescription()
{
    return RasterStateDescription{2, 0, 0.0f};
}

GLStateCache* GetGLStateCache()
{
    return s_StateCache;
}

// Stores a borrowed pointer; nothing here deletes the cache. The owner has to set null before the
// cache goes away, since ClearWithStateOverrides reads the pointer at each call.
void SetGLStateCache(GLStateCache* cache)
{
    s_StateCache = cache;
}

// The set's key is the record itself, so a record is built and its enums converted before the
// lookup, even when an equal one exists and the new one is dropped. Set nodes do not move, which
// keeps the returned address valid for the life of the cache.
const DepthStateGL* GLStateCache::InternDepth(const DepthStateDescription& description)
{
    return &*m_Depth.emplace(description).first;
}

const StencilStateGL* GLStateCache::InternStencil(const StencilStateDescription& description)
{
    return &*m_Stencil.emplace(description).first;
}

const BlendStateGL* GLStateCache::InternBlend(const BlendStateDescription& description)
{
    return &*m_Blend.emplace(description).first;
}

const RasterStateGL* GLStateCache::InternRaster(const RasterStateDescription& description)
{
    return &*m_Raster.emplace(description).first;
}

void GLStateCache::SetProgram(GLuint program, bool usesPatches, GLint patchVertexCount)
{
    if (program != m_Api->GetCurrentProgram())
        m_Api->UseProgram(program, usesPatches);
    // Sent even when the program stays the same, since the patch size can differ between two uses
    // of one program.
    if (usesPatches && GetGLCaps().tessellation)
        m_Api->SetPatchVertices(patchVertexCount);
    // All three bits are set on every call (1 | 2 | 4 = 7), also when the program was already
    // current.
    matrixDirtyBits |= kGLMatrixWorldDirty | kGLMatrixViewDirty | kGLMatrixProjectionDirty;
}

void GLStateCache::BindTexture(GLuint name, int32_t kind, int32_t unit, int32_t samplerOverride)
{
    if (unit < 0 || unit >= 32)
        return;
    GLApi& api = *m_Api;
    // The unit is selected before the early return further down, so it is active afterwards even
    // if the texture was already bound. Callers in the device rely on that: they bind on unit 0
    // and then change the bound texture.
    if (unit != m_ActiveUnit)
    {
        api.SetActiveTextureUnit(unit);
        m_ActiveUnit = unit;
    }
    TextureUnitRecord& record = m_Units[unit];
    if (samplerOverride != record.samplerOverride && api.GetCaps().compute)
    {
        if (samplerOverride >= 0 && samplerOverride < 4)
        {
            GLuint& sampler = m_OverrideSamplers[samplerOverride];
            // Override samplers are made on first use and then shared by all units.
            if (sampler == 0)
            {
                // Overrides 0 to 3 give filter and wrap as (0, 1), (1, 1), (0, 0) and (1, 0).
                const int32_t filter = (samplerOverride == 1 || samplerOverride == 3) ? 1 : 0;
                const int32_t wrap = samplerOverride <= 1 ? 1 : 0;
                sampler = api.CreateSampler(filter, wrap, 0);
            }
            api.BindSampler(unit, sampler);
        }
        else
            api.BindSampler(unit, 0);
        record.samplerOverride = samplerOverride;
    }
    // m_BoundUnitCount is one past the highest unit bound since Reset; a unit at or above it is
    // bound even if its record shows the same name.
    if (unit < m_BoundUnitCount && record.name == name)
        return;
    if (unit + 1 > m_BoundUnitCount)
        m_BoundUnitCount = unit + 1;
    api.BindTextureToCurrentUnit(name, kind);
    record.name = name;
    record.kind = kind;
}

// The API's reset comes first, because the records made current here are meant to describe the
// state it leaves. defaultDepth is taken as it stands, so it has to be interned and assigned
// before this call.
void GLStateCache::ApplyDefaultStates(GLContextRegistry& registry)
{
    m_Api->ResetState(registry);
    currentDepth = defaultDepth;
    currentBlend = InternBlend(MakeDefaultGLBlendDescription());
    currentStencil = InternStencil(MakeDefaultGLStencilDescription());
    currentRaster = InternRaster(MakeDefaultGLRasterDescription());
}

void GLStateCache::Reset(GLContextRegistry& registry)
{
    for (TextureUnitRecord& unit : m_Units)
        unit = TextureUnitRecord();
    // No valid unit equals -1, so the next BindTexture selects its unit in GL.
    m_ActiveUnit = -1;
    m_BoundUnitCount = 0;
    constantBuffers.ClearBindings();
    ApplyDefaultStates(registry);
}

void GLStateCache::DeleteSamplers()
{
    for (GLuint& sampler : m_OverrideSamplers)
        if (sampler != 0)
        {
            m_Api->DeleteSampler(sampler);
            // Zero marks the slot as empty, so a later BindTexture makes the sampler anew and a
            // second call here deletes nothing twice.
            sampler = 0;
        }
}

void ApplyBlendState(GLApi& api, GLStateCache& cache, const BlendStateGL* record, int32_t colorTargetCount)
{
    const BlendStateGL* old = cache.currentBlend;
    if (record == old || !record)
        return;
    cache.currentBlend = record;
    // Without a record before, everything is sent.
    const bool known = old != nullptr;
    // The fallback gives the comparisons below something to read when there is no old record;
    // known stays false, so their outcome does not hold anything back.
    if (!old)
    {
        static const BlendStateGL fallback(MakeDefaultGLBlendDescription());
        old = &fallback;
    }
    // Factors and equations are not sent while blending is off, so GL may hold older ones than the
    // old record names. Turning blending on therefore resends them without comparing.
    const bool wasOff = !known || !old->blendingEnabled;
    const bool modeChange = !known || old->PerTarget() != record->PerTarget();
    if (record->blendingEnabled)
    {
        if (wasOff)
            api.Enable(kGLCapBlend);
        if (record->PerTarget())
        {
            // Clamped to 0..8, the size of the targets array: -1 gives 0 and 12 gives 8.
            const int32_t count = colorTargetCount < 0 ? 0 : (colorTargetCount > 8 ? 8 : colorTargetCount);
            for (int32_t i = 0; i < count; ++i)
            {
                const BlendStateGL::Target& n = record->targets[i];
                const BlendStateGL::Target& o = old->targets[i];
                // The mask holds red in bit 3 down to alpha in bit 0: mask 9 writes red and alpha,
                // mask 15 all four channels.
                const uint8_t mask = record->description.targets[i].writeMask;
                if (mask != old->description.targets[i].writeMask || modeChange)
                    api.gl.glColorMaski(GLuint(i), (mask >> 3) & 1, (mask >> 2) & 1, (mask >> 1) & 1, mask & 1);
                if (wasOff || modeChange || FactorsDiffer(n, o))
                    api.gl.glBlendFuncSeparatei(GLuint(i), n.sourceColor, n.destinationColor, n.sourceAlpha,
                                                n.destinationAlpha);
                if (wasOff || modeChange || EquationsDiffer(n, o))
                    SetBlendEquation(api, i, n);
            }
        }
        else
        {
            const BlendStateGL::Target& n = record->targets[0];
            const BlendStateGL::Target& o = old->targets[0];
            if (record->description.targets[0].writeMask != old->description.targets[0].writeMask || modeChange)
                api.SetColorMask(record->description.targets[0].writeMask);
            if (wasOff || modeChange || FactorsDiffer(n, o))
                api.gl.glBlendFuncSeparate(n.sourceColor, n.destinationColor, n.sourceAlpha, n.destinationAlpha);
            if (wasOff || modeChange || EquationsDiffer(n, o))
                SetBlendEquation(api, -1, n);
        }
    }
    else
    {
        // Skipped when the old record is known to have blending off already.
        if (!wasOff || !known)
            api.Disable(kGLCapBlend);
        if (record->description.targets[0].writeMask != old->description.targets[0].writeMask || modeChange)
            api.SetColorMask(record->description.targets[0].writeMask);
    }
    if (record->AlphaToCoverage())
        api.Enable(kGLCapAlphaToCoverage);
    else
        api.Disable(kGLCapAlphaToCoverage);
}

void ApplyRasterState(GLApi& api, GLStateCache& cache, const RasterStateGL* record)
{
    const RasterStateGL* old = cache.currentRaster;
    if (record == old || !record)
        return;
    cache.currentRaster = record;
    const RasterStateDescription& n = record->description;
    if (!old || old->description.cullMode != n.cullMode)
        api.SetCullMode(n.cullMode);
    // The bias is compared as a float because that is the form glPolygonOffset receives; integers
    // that round to the same float need no new call.
    if (!old || old->description.slopeScaledDepthBias != n.slopeScaledDepthBias ||
        float(old->description.depthBias) != float(n.depthBias))
    {
        api.gl.glPolygonOffset(n.slopeScaledDepthBias, float(n.depthBias));
        if (n.slopeScaledDepthBias != 0.0f || n.depthBias != 0)
            api.Enable(kGLCapPolygonOffsetFill);
        else
            api.Disable(kGLCapPolygonOffsetFill);
    }
}

void ClearWithStateOverrides(GLApi& api, bool color, bool depth, bool stencil, const float rgba[4], float depthValue,
                             int32_t stencilValue)
{
    GLStateCache* cache = GetGLStateCache();
    GLbitfield bits = 0;
    if (color)
        bits |= gl::kColorBufferBit | (api.GetCaps().coverageClear ? 0x8000u : 0u);
    if (depth)
        bits |= gl::kDepthBufferBit;
    if (stencil)
        bits |= gl::kStencilBufferBit;
    // A cache serving another API object describes other state, so its records are left alone.
    if (!cache || cache->GetApi() != &api)
    {
        api.Clear(bits, rgba, false, depthValue, stencilValue);
        return;
    }
    // 1. Every channel written.
    if (color && cache->currentBlend)
    {
        const BlendStateGL* current = cache->currentBlend;
        BlendStateDescription description = current->description;
        bool changed = false;
        // If all masks are already 15, the current record is passed on and ApplyBlendState returns
        // at once.
        for (BlendStateDescription::Target& target : description.targets)
        {
            changed |= target.writeMask != 15;
            target.writeMask = 15;
        }
        ApplyBlendState(api, *cache, changed ? cache->InternBlend(description) : current, 1);
    }
    // 2. Depth writes on, the compare function kept.
    if (depth)
    {
        const DepthStateGL* current = cache->currentDepth;
        const DepthStateGL* writing = current;
        if (!current || current->description.depthWrite != 1)
        {
            // Without a current record the description starts from zeros, and the null checks
            // below then send both function and mask.
            DepthStateDescription description = current ? current->description : DepthStateDescription{0, 0, {0, 0}};
            description.depthWrite = 1;
            writing = cache->InternDepth(description);
        }
        if (writing != current)
        {
            cache->currentDepth = writing;
            if (!current || current->function != writing->function)
                api.gl.glDepthFunc(writing->function);
            if (!current || current->description.depthWrite != writing->description.depthWrite)
                api.gl.glDepthMask(1);
        }
    }
    // 3. Every stencil bit written, with the reference last set.
    if (stencil && cache->currentStencil)
    {
        const StencilStateGL* record = cache->currentStencil;
        if (record->description.writeMask != 255)
        {
            StencilStateDescription description = record->description;
            description.writeMask = 255;
            record = cache->InternStencil(description);
        }
        // The forced record becomes current, so the next stencil state is compared with what GL
        // really holds.
        cache->currentStencil = record;
        api.SetStencilState(*record, cache->stencilReference);
    }
    // 4.
    api.Clear(bits, rgba, false, depthValue, stencilValue);
}
