// The texture operations of the GL API object: storage with the whole mip
// chain, level uploads, region updates, copies between levels, mips,
// sampling parameters, sampler objects, sparse storage and deletion.

#include "gfx/opengl/GLApi.h"

#include "core/log/LogMessage.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLEnumTables.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr uint32_t kLogError = 1;

constexpr GLenum kTextureMinFilter = 0x2801;
constexpr GLenum kTextureMagFilter = 0x2800;
constexpr GLenum kTextureWrapS = 0x2802;
constexpr GLenum kTextureWrapT = 0x2803;
constexpr GLenum kTextureWrapR = 0x8072;
constexpr GLenum kTextureBaseLevel = 0x813C;
constexpr GLenum kTextureMaxLevel = 0x813D;
constexpr GLenum kTextureImmutableFormat = 0x912F;
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;
constexpr GLenum kTextureLodBias = 0x8501;
constexpr GLenum kTextureCompareMode = 0x884C;
constexpr GLenum kTextureCompareFunc = 0x884D;
constexpr GLenum kCompareRefToTexture = 0x884E;
constexpr GLenum kLequal = 0x0203;
constexpr GLenum kNone = 0;
constexpr GLenum kTextureSrgbDecode = 0x8A48;
constexpr GLenum kNearest = 0x2600;
constexpr GLenum kNearestMipmapNearest = 0x2700;
constexpr GLenum kCubeMapPositiveX = 0x8515;
constexpr GLenum kVirtualPageSizeX = 0x9195;
constexpr GLenum kVirtualPageSizeY = 0x9196;
constexpr GLenum kTextureSparse = 0x91A6;
constexpr GLenum kNumSparseLevels = 0x91AA;
constexpr GLenum kSwizzleR = 0x8E42;

// The values of the sRGB decode codes: decode, skip decoding.
constexpr GLenum kSrgbDecodeValues[2] = {0x8A49, 0x8A4A};

bool IsLayered(int32_t kind)
{
    return kind == kGLTextureKind2DArray || kind == kGLTextureKindCubeArray;
}

// The smallest square the mip chain of a row may reach.
int32_t SmallestMipBlock(int32_t row, int32_t kind, uint32_t flags)
{
    switch (row)
    {
    case 47:
    case 48:
    case 51:
    case 52:
        return kind == kGLTextureKind2D ? 8 : 16;
    case 45:
    case 46:
    case 49:
    case 50:
        return 16;
    default:
        return (flags & kGLFormatStopsAt4x4) ? 4 : 1;
    }
}

int32_t Log2(int32_t value)
{
    int32_t result = 0;
    while (value > 1)
    {
        value >>= 1;
        ++result;
    }
    return result;
}

void LogCompressedVolumeRefused(const char* what)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s: compressed three-dimensional texture data is not supported", what);
    LogMessage(text, 0, __FILE__, __LINE__, kLogError);
}

} // namespace

void GLApi::BindUnitRaw(int32_t unit, GLuint name, int32_t kind)
{
    const uintptr_t target = m_Tables->GetTarget(kind);
    if (unit < 0 || unit >= kGLTextureUnits || kind < kGLTextureKind2D || target == kNoGLTarget)
        return;
    m_TextureNames[unit] = name;
    m_TextureKinds[unit] = kind;
    gl.glBindTexture(GLenum(target), name);
}

GLApi::TextureBinding GLApi::BindForWork(GLuint name, int32_t kind)
{
    if (m_ActiveUnit < 0)
        SetActiveTextureUnit(0);
    TextureBinding binding = {m_ActiveUnit, m_TextureNames[m_ActiveUnit], m_TextureKinds[m_ActiveUnit]};
    if (!(m_Caching && binding.previous == name))
        BindUnitRaw(binding.unit, name, kind);
    return binding;
}

void GLApi::RestoreAfterWork(const TextureBinding& binding)
{
    if (m_Caching && m_TextureNames[binding.unit] == binding.previous)
        return;
    BindUnitRaw(binding.unit, binding.previous, binding.previousKind);
}

GLuint GLApi::GenTexture()
{
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    return name;
}

GLuint GLApi::GenAndCreateTexture(int32_t kind, int32_t row, int32_t mipCount, int32_t width, int32_t height,
                                  int32_t depth)
{
    const GLuint name = GenTexture();
    CreateTexture(name, kind, row, mipCount, width, height, depth);
    return name;
}

int32_t GLApi::CreateTexture(GLuint name, int32_t kind, int32_t row, int32_t mipCount, int32_t width,
                             int32_t height, int32_t depth)
{
    const GLFormatRow& format = m_Tables->GetFormatRow(row);
    int32_t levels = mipCount;
    if (mipCount > 1)
    {
        const int32_t steps = Log2(SmallestMipBlock(row, kind, format.flags));
        levels = steps < mipCount ? mipCount - steps : 1;
    }
    const GLenum target = GLenum(m_Tables->GetTarget(kind));
    const TextureBinding binding = BindForWork(name, kind);

    if (m_Caps->textureStorage)
    {
        GLint immutable = 0;
        gl.glGetTexParameteriv(target, kTextureImmutableFormat, &immutable);
        if (immutable == 1)
        {
            RestoreAfterWork(binding);
            return levels;
        }
    }

    gl.glTexParameteri(target, kTextureMinFilter, GLint(mipCount < 2 ? kNearest : kNearestMipmapNearest));
    gl.glTexParameteri(target, kTextureMagFilter, GLint(kNearest));
    if (m_Level > 1)
        gl.glTexParameteri(target, kTextureBaseLevel, 0);
    if (m_Caps->maxLevelControl)
        gl.glTexParameteri(target, kTextureMaxLevel, levels - 1);

    const bool volume = kind == kGLTextureKind3D || IsLayered(kind);
    if (format.flags & kGLFormatImmutableStorage)
    {
        if (volume)
            gl.glTexStorage3D(target, levels, format.internalFormat, width, height, depth);
        else
            gl.glTexStorage2D(target, levels, format.internalFormat, width, height);
    }
    else
    {
        const bool compressed = (format.flags & kGLFormatCompressed) != 0;
        const GLint internal = GLint(compressed || m_Level != 1 ? format.internalFormat : format.format);
        const int faces = kind == kGLTextureKindCube ? 6 : 1;
        if (volume)
        {
            if (compressed)
                gl.glCompressedTexImage3D(target, 0, format.internalFormat, width, height, depth, 0, 0, nullptr);
            else
                gl.glTexImage3D(target, 0, internal, width, height, depth, 0, format.format, format.type,
                                nullptr);
        }
        else
        {
            for (int face = 0; face < faces; ++face)
            {
                const GLenum faceTarget = kind == kGLTextureKindCube ? kCubeMapPositiveX + GLenum(face) : target;
                if (compressed)
                    gl.glCompressedTexImage2D(faceTarget, 0, format.internalFormat, width, height, 0, 0, nullptr);
                else
                    gl.glTexImage2D(faceTarget, 0, internal, width, height, 0, format.format, format.type,
                                    nullptr);
            }
        }
        if (mipCount > 1)
            gl.glGenerateMipmap(target);
    }
    RestoreAfterWork(binding);
    return levels;
}

void GLApi::UploadTextureLevel(GLuint name, int32_t kind, int32_t faceOrLayer, int32_t row, int32_t level,
                               int32_t width, int32_t height, int32_t depth, int32_t imageSize, const void* data)
{
    const GLFormatRow& format = m_Tables->GetFormatRow(row);
    const bool compressed = (format.flags & kGLFormatCompressed) != 0;
    // The compressed calls below are two-dimensional: a compressed volume
    // would be cut to its first slice, so it is refused whole.
    if (compressed && kind == kGLTextureKind3D)
    {
        LogCompressedVolumeRefused("Texture upload");
        return;
    }
    const GLenum kindTarget = GLenum(m_Tables->GetTarget(kind));
    const GLenum target = kind == kGLTextureKindCube ? kCubeMapPositiveX + GLenum(faceOrLayer) : kindTarget;
    const TextureBinding binding = BindForWork(name, kind);
    const bool layered = IsLayered(kind);
    if (format.flags & kGLFormatImmutableStorage)
    {
        if (compressed)
        {
            if (layered)
                gl.glCompressedTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth,
                                             format.internalFormat, imageSize, data);
            else
                gl.glCompressedTexSubImage2D(target, level, 0, 0, width, height, format.internalFormat, imageSize,
                                             data);
        }
        else if (kind == kGLTextureKind3D || layered)
            gl.glTexSubImage3D(target, level, 0, 0, layered ? faceOrLayer : 0, width, height, depth, format.format,
                               format.type, data);
        else
            gl.glTexSubImage2D(target, level, 0, 0, width, height, format.format, format.type, data);
    }
    else
    {
        const GLint internal = GLint(m_Level != 1 ? format.internalFormat : format.format);
        if (compressed)
        {
            if (layered)
                gl.glCompressedTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth,
                                             format.internalFormat, imageSize, data);
            else
                gl.glCompressedTexImage2D(target, level, format.internalFormat, width, height, 0, imageSize, data);
        }
        else if (kind == kGLTextureKind3D)
            gl.glTexImage3D(target, level, internal, width, height, depth, 0, format.format, format.type, data);
        else if (layered)
            gl.glTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth, format.format, format.type,
                               data);
        else
            gl.glTexImage2D(target, level, internal, width, height, 0, format.format, format.type, data);
    }
    RestoreAfterWork(binding);
}

void GLApi::UpdateTextureRegion(GLuint name, int32_t kind, int32_t row, int32_t level, int32_t x, int32_t y,
                                int32_t z, int32_t width, int32_t height, int32_t depth, int32_t imageSize,
                                const void* data)
{
    const GLFormatRow& format = m_Tables->GetFormatRow(row);
    const bool compressed = (format.flags & kGLFormatCompressed) != 0;
    if (compressed && kind == kGLTextureKind3D)
    {
        LogCompressedVolumeRefused("Texture region update");
        return;
    }
    const GLenum target = GLenum(m_Tables->GetTarget(kind));
    const TextureBinding binding = BindForWork(name, kind);
    if (compressed)
        gl.glCompressedTexSubImage2D(target, level, x, y, width, height, format.internalFormat, imageSize, data);
    else if (kind == kGLTextureKind3D)
        gl.glTexSubImage3D(target, level, x, y, z, width, height, depth, format.format, format.type, data);
    else
        gl.glTexSubImage2D(target, level, x, y, width, height, format.format, format.type, data);
    RestoreAfterWork(binding);
}

void GLApi::CopyTextureLevels(const GLTextureCopyPoint& source, const GLTextureCopyPoint& destination,
                              int32_t sliceCount, int32_t levelCount, int32_t width, int32_t height, int32_t depth)
{
    if (!m_Caps->copyImage || !gl.glCopyImageSubData)
        return;
    const GLenum sourceTarget = GLenum(m_Tables->GetTarget(source.kind));
    const GLenum destinationTarget = GLenum(m_Tables->GetTarget(destination.kind));
    const int32_t sourceFirst = source.kind == kGLTextureKind3D ? source.z : source.layer;
    const int32_t destinationFirst = destination.kind == kGLTextureKind3D ? destination.z : destination.layer;
    for (int32_t s = 0; s < sliceCount; ++s)
        for (int32_t i = 0; i < levelCount; ++i)
        {
            const GLsizei d = destination.kind == kGLTextureKind3D ? std::max(1, depth >> i) : depth;
            gl.glCopyImageSubData(source.name, sourceTarget, source.level + i, source.x, source.y,
                                  sourceFirst + s, destination.name, destinationTarget, destination.level + i,
                                  destination.x, destination.y, destinationFirst + s, std::max(1, width >> i),
                                  std::max(1, height >> i), d);
        }
}

void GLApi::GenerateMipmaps(GLuint name, int32_t kind)
{
    const TextureBinding binding = BindForWork(name, kind);
    gl.glGenerateMipmap(GLenum(m_Tables->GetTarget(kind)));
    RestoreAfterWork(binding);
}

void GLApi::SetTextureSampling(int32_t kind, int32_t filter, int32_t wrap, int32_t anisotropy, float mipBias,
                               bool hasMips, int32_t compare, int32_t srgbDecode)
{
    const GLenum target = GLenum(m_Tables->GetTarget(kind));
    const GLint wrapMode = GLint(GetGLWrapMode(wrap));
    gl.glTexParameteri(target, kTextureWrapS, wrapMode);
    gl.glTexParameteri(target, kTextureWrapT, wrapMode);
    if (m_Caps->textures3D)
        gl.glTexParameteri(target, kTextureWrapR, wrapMode);
    gl.glTexParameteri(target, kTextureMagFilter, GLint(GetGLMagnificationFilter(filter)));
    gl.glTexParameteri(target, kTextureMinFilter, GLint(GetGLMinificationFilter(filter, hasMips)));
    if (m_Caps->maxAnisotropy > 1.0f && anisotropy > 0)
        gl.glTexParameterf(target, kTextureMaxAnisotropy, std::min(float(anisotropy), m_Caps->maxAnisotropy));
    if (IsDesktopContextLevel(m_Level))
        gl.glTexParameterf(target, kTextureLodBias, mipBias);
    if (m_Level > 1)
    {
        if (compare == 1)
            gl.glTexParameteri(target, kTextureCompareMode, GLint(kNone));
        else if (compare == 0)
        {
            gl.glTexParameteri(target, kTextureCompareMode, GLint(kCompareRefToTexture));
            gl.glTexParameteri(target, kTextureCompareFunc, GLint(kLequal));
        }
    }
    if (m_Caps->srgbDecode && srgbDecode >= 0 && srgbDecode < 2)
        gl.glTexParameteri(target, kTextureSrgbDecode, GLint(kSrgbDecodeValues[srgbDecode]));
}

void GLApi::SetTextureSwizzle(int32_t kind, uint32_t swizzle)
{
    const GLenum target = GLenum(m_Tables->GetTarget(kind));
    const GLint* pattern = GetSwizzlePattern(swizzle);
    for (GLenum i = 0; i < 4; ++i)
        gl.glTexParameteri(target, kSwizzleR + i, pattern[i]);
}

GLuint GLApi::CreateSampler(int32_t filter, int32_t wrap, int32_t anisotropy)
{
    GLuint sampler = 0;
    gl.glGenSamplers(1, &sampler);
    const GLint wrapMode = GLint(GetGLWrapMode(wrap));
    gl.glSamplerParameteri(sampler, kTextureWrapS, wrapMode);
    gl.glSamplerParameteri(sampler, kTextureWrapT, wrapMode);
    if (m_Caps->textures3D)
        gl.glSamplerParameteri(sampler, kTextureWrapR, wrapMode);
    gl.glSamplerParameteri(sampler, kTextureMagFilter, GLint(GetGLMagnificationFilter(filter)));
    gl.glSamplerParameteri(sampler, kTextureMinFilter, GLint(GetGLMinificationFilter(filter, false)));
    if (m_Caps->maxAnisotropy > 1.0f && anisotropy > 0)
        gl.glSamplerParameterf(sampler, kTextureMaxAnisotropy, std::min(float(anisotropy), m_Caps->maxAnisotropy));
    return sampler;
}

void GLApi::DeleteSampler(GLuint& name)
{
    if (name == 0 || name == kDeletedGLName)
        return;
    gl.glDeleteSamplers(1, &name);
    name = kDeletedGLName;
}

void GLApi::DeleteTexture(GLuint& name)
{
    if (name == 0 || name == kDeletedGLName)
        return;
    const int32_t active = m_ActiveUnit;
    const int32_t units = std::min(kGLTextureUnits, m_Caps->textureUnits);
    for (int32_t unit = 0; unit < units; ++unit)
        if (m_TextureNames[unit] == name)
            BindTextureToUnit(unit, 0, m_TextureKinds[unit]);
    if (active >= 0)
        SetActiveTextureUnit(active);
    gl.glDeleteTextures(1, &name);
    name = kDeletedGLName;
}

bool GLApi::CreateSparseTexture(int32_t kind, int32_t row, int32_t mipCount, int32_t width, int32_t height,
                                GLint& pageWidth, GLint& pageHeight, GLint& sparseLevels)
{
    const GLFormatRow& format = m_Tables->GetFormatRow(row);
    const GLenum target = GLenum(m_Tables->GetTarget(kind));
    pageWidth = pageHeight = 0;
    sparseLevels = 0;
    gl.glGetInternalformativ(target, format.internalFormat, kVirtualPageSizeX, 1, &pageWidth);
    gl.glGetInternalformativ(target, format.internalFormat, kVirtualPageSizeY, 1, &pageHeight);
    // A driver that answers no page size has none for the format.
    if (pageWidth <= 0 || pageHeight <= 0 || width % pageWidth != 0 || height % pageHeight != 0)
    {
        char text[200];
        std::snprintf(text, sizeof(text),
                      "Sparse texture size must be a multiple of the page size (page %d x %d, texture %d x %d)",
                      int(pageWidth), int(pageHeight), int(width), int(height));
        LogMessage(text, 0, __FILE__, __LINE__, kLogError);
        return false;
    }
    gl.glTexParameteri(target, kTextureSparse, 1);
    gl.glTexStorage2D(target, mipCount, format.internalFormat, width, height);
    gl.glGetTexParameteriv(target, kNumSparseLevels, &sparseLevels);
    if (sparseLevels < mipCount && gl.glTexPageCommitment)
        gl.glTexPageCommitment(target, sparseLevels, 0, 0, 0, std::max(1, width >> sparseLevels),
                               std::max(1, height >> sparseLevels), 1, 1);
    return true;
}

void GLApi::SetTexturePageCommitment(int32_t kind, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width,
                                     int32_t height, int32_t depth, bool commit)
{
    if (gl.glTexPageCommitment)
        gl.glTexPageCommitment(GLenum(m_Tables->GetTarget(kind)), level, x, y, z, width, height, depth,
                               commit ? 1 : 0);
}
